// Glyph outlines from fontTools (RecordingPen replayed into a pen that turns
// quadratic pieces into the exact cubics, BoundsPen for the boxes), and the
// comparison of our outlines with them in font units.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/text/fontprog/kvFontEngine.h"
#include "support/TestSupport.h"

namespace vellumo::fontoracle {

using namespace vellumo::testsupport;

inline const char* KPython = "/usr/bin/python3";

inline bool HaveFontTools() { return RunQuiet(std::string(KPython) + " -c 'import fontTools'"); }

// The oracle script: prints, for every glyph asked for, "G key", "B xmin ymin xmax ymax" (or
// "B none") and the segments "M x y", "L x y", "C x1 y1 x2 y2 x3 y3", "Z".
// Arguments: kind (sfnt, t1, cff), font path, then glyph names ("#N" asks for glyph index N).
inline const char* KOracleScript = R"PY(
import sys
from fontTools.pens.basePen import BasePen
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.recordingPen import RecordingPen

class Exact(BasePen):
    def __init__(self, gs):
        BasePen.__init__(self, gs)
        self.out = []
    def _moveTo(self, p): self.out.append('M %r %r' % p)
    def _lineTo(self, p): self.out.append('L %r %r' % p)
    def _curveToOne(self, a, b, c): self.out.append('C %r %r %r %r %r %r' % (a + b + c))
    def _closePath(self): self.out.append('Z')
    def _endPath(self): self.out.append('Z')

kind, path, names = sys.argv[1], sys.argv[2], sys.argv[3:]
if kind == 'sfnt':
    from fontTools.ttLib import TTFont
    f = TTFont(path, fontNumber=0, lazy=True)
    gs = f.getGlyphSet()
    order = f.getGlyphOrder()
elif kind == 't1':
    from fontTools.t1Lib import T1Font
    f = T1Font(path)
    f.parse()
    gs = f.getGlyphSet()
    order = list(gs.keys())
else:
    from fontTools.cffLib import CFFFontSet
    cff = CFFFontSet()
    cff.decompile(open(path, 'rb'), None)
    top = cff[cff.fontNames[0]]
    gs = top.CharStrings
    order = top.charset
for n in names:
    if n.startswith('#'):
        n = order[int(n[1:])]
    g = gs[n]
    print('G', n)
    rec = RecordingPen()
    g.draw(rec)
    pen = Exact(gs)
    rec.replay(pen)
    bp = BoundsPen(gs)
    rec.replay(bp)
    print('B none' if bp.bounds is None else 'B %r %r %r %r' % tuple(bp.bounds))
    for line in pen.out:
        print(line)
)PY";

struct TSeg {
  char Kind;  // 'L' or 'C'
  double P[6];
};
struct TContour {
  double Sx = 0, Sy = 0;
  std::vector<TSeg> Segs;
};
struct TGlyphOutline {
  bool HaveBounds = false;
  double Bounds[4] = {0, 0, 0, 0};
  std::vector<TContour> Contours;
};

// Runs the oracle; the result is keyed by glyph name.
inline std::map<std::string, TGlyphOutline> RunOracle(const std::string& Kind,
                                                      const std::string& Path,
                                                      const std::vector<std::string>& Names) {
  const std::string Script = ProcessTempPath("font_oracle.py");
  {
    std::ofstream F(Script);
    F << KOracleScript;
  }
  std::string Cmd = std::string(KPython) + " " + Quote(Script) + " " + Kind + " " + Quote(Path);
  for (const auto& N : Names) Cmd += " " + Quote(N);
  std::istringstream In(Shell(Cmd));
  std::map<std::string, TGlyphOutline> R;
  TGlyphOutline* G = nullptr;
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    std::string Op;
    L >> Op;
    if (Op == "G") {
      std::string N;
      L >> N;
      G = &R[N];
      *G = TGlyphOutline();  // a glyph asked for twice is described twice
    } else if (!G) {
      continue;
    } else if (Op == "B") {
      std::string First;
      L >> First;
      if (First != "none") {
        G->HaveBounds = true;
        G->Bounds[0] = std::stod(First);
        L >> G->Bounds[1] >> G->Bounds[2] >> G->Bounds[3];
      }
    } else if (Op == "M") {
      G->Contours.emplace_back();
      L >> G->Contours.back().Sx >> G->Contours.back().Sy;
    } else if (Op == "L" || Op == "C") {
      if (G->Contours.empty()) G->Contours.emplace_back();
      TSeg S{Op[0], {0, 0, 0, 0, 0, 0}};
      for (int K = 0; K < (Op == "L" ? 2 : 6); ++K) L >> S.P[K];
      if (Op == "L") {
        S.P[4] = S.P[0];
        S.P[5] = S.P[1];
      }
      G->Contours.back().Segs.push_back(S);
    }
  }
  return R;
}

// Our outline (device units at AScale device units per font unit) as
// contours in font units, y up, with every sub-shape's matrix applied.
inline TGlyphOutline FromDrawing(const TkvGlyphDrawingData& D, double AScale) {
  TGlyphOutline R;
  double M[6] = {1, 0, 0, 1, 0, 0};
  bool HaveM = false;
  auto Map = [&](double X, double Y, double& OX, double& OY) {
    double Tx = HaveM ? M[0] * X + M[2] * Y + M[4] : X;
    double Ty = HaveM ? M[1] * X + M[3] * Y + M[5] : Y;
    OX = Tx / AScale;
    OY = -Ty / AScale;
  };
  bool NewContour = true;
  double Ex = NAN, Ey = NAN;
  for (const auto& I : D.Items()) {
    const double* A = I.Arguments;
    switch (I.Command) {
      case otTransform:
        std::copy(A, A + 6, M);
        HaveM = true;
        NewContour = true;
        break;
      case otAddShape:
        HaveM = false;
        NewContour = true;
        break;
      case otClosePath:
        NewContour = true;
        break;
      case otMoveTo:
        R.Contours.emplace_back();
        Map(A[0], A[1], R.Contours.back().Sx, R.Contours.back().Sy);
        NewContour = false;
        Ex = R.Contours.back().Sx;
        Ey = R.Contours.back().Sy;
        break;
      case otLineTo:
      case otCurveTo: {
        double X0, Y0;
        Map(A[0], A[1], X0, Y0);
        if (NewContour || std::fabs(X0 - Ex) > 1e-6 || std::fabs(Y0 - Ey) > 1e-6) {
          R.Contours.emplace_back();
          R.Contours.back().Sx = X0;
          R.Contours.back().Sy = Y0;
          NewContour = false;
        }
        TSeg S{I.Command == otLineTo ? 'L' : 'C', {0, 0, 0, 0, 0, 0}};
        if (I.Command == otLineTo) {
          Map(A[2], A[3], S.P[4], S.P[5]);
          S.P[0] = S.P[4];
          S.P[1] = S.P[5];
        } else {
          for (int K = 0; K < 3; ++K) Map(A[2 + 2 * K], A[3 + 2 * K], S.P[2 * K], S.P[2 * K + 1]);
        }
        R.Contours.back().Segs.push_back(S);
        Ex = S.P[4];
        Ey = S.P[5];
        break;
      }
    }
  }
  double B[4];
  if (GetGlyphDrawingBounds(D, B[0], B[1], B[2], B[3])) {
    R.HaveBounds = true;
    R.Bounds[0] = B[0] / AScale;
    R.Bounds[2] = B[2] / AScale;
    R.Bounds[1] = -B[3] / AScale;
    R.Bounds[3] = -B[1] / AScale;
  }
  return R;
}

// Drops empty contours, zero-length lines and a last line back to the start
// (the closing line is implicit on both sides).
inline std::vector<TContour> Normalise(const std::vector<TContour>& In, double Tol) {
  std::vector<TContour> Out;
  for (auto C : In) {
    std::vector<TSeg> Segs;
    double Cx = C.Sx, Cy = C.Sy;
    for (const auto& S : C.Segs) {
      bool Zero = S.Kind == 'L' && std::fabs(S.P[4] - Cx) <= Tol && std::fabs(S.P[5] - Cy) <= Tol;
      if (!Zero) Segs.push_back(S);
      Cx = S.P[4];
      Cy = S.P[5];
    }
    if (!Segs.empty() && Segs.back().Kind == 'L' && std::fabs(Segs.back().P[4] - C.Sx) <= Tol &&
        std::fabs(Segs.back().P[5] - C.Sy) <= Tol)
      Segs.pop_back();
    if (Segs.empty()) continue;
    C.Segs = Segs;
    Out.push_back(C);
  }
  return Out;
}

inline std::string Describe(const std::vector<TContour>& Cs) {
  std::ostringstream S;
  for (const auto& C : Cs) {
    S << "  M " << C.Sx << " " << C.Sy;
    for (const auto& G : C.Segs) {
      S << " " << G.Kind;
      for (int K = G.Kind == 'L' ? 4 : 0; K < 6; ++K) S << " " << G.P[K];
    }
    S << "\n";
  }
  return S.str();
}

// True when the contours hold the same segments, in order up to where each
// contour starts, within Tol font units.
inline bool SameContours(const std::vector<TContour>& A0, const std::vector<TContour>& B0,
                         double Tol) {
  auto A = Normalise(A0, Tol), B = Normalise(B0, Tol);
  if (A.size() != B.size()) return false;
  auto Near = [&](double X, double Y) { return std::fabs(X - Y) <= Tol; };
  for (size_t I = 0; I < A.size(); ++I) {
    // Close each contour explicitly so that rotations compare segment for segment.
    auto Closed = [](const TContour& C) {
      std::vector<TSeg> S = C.Segs;
      const TSeg& L = S.back();
      if (L.P[4] != C.Sx || L.P[5] != C.Sy) S.push_back(TSeg{'L', {C.Sx, C.Sy, 0, 0, C.Sx, C.Sy}});
      return S;
    };
    auto SA = Closed(A[I]), SB = Closed(B[I]);
    auto Clean = [&](std::vector<TSeg> S) {
      std::vector<TSeg> R;
      for (size_t K = 0; K < S.size(); ++K) {
        const TSeg& P = S[(K + S.size() - 1) % S.size()];
        if (S[K].Kind == 'L' && Near(S[K].P[4], P.P[4]) && Near(S[K].P[5], P.P[5])) continue;
        R.push_back(S[K]);
      }
      return R;
    };
    SA = Clean(SA);
    SB = Clean(SB);
    if (SA.size() != SB.size()) return false;
    bool Found = false;
    for (size_t Rot = 0; Rot < SB.size() && !Found; ++Rot) {
      bool Ok = true;
      for (size_t K = 0; K < SA.size() && Ok; ++K) {
        const TSeg& X = SA[K];
        const TSeg& Y = SB[(K + Rot) % SB.size()];
        if (X.Kind != Y.Kind) Ok = false;
        for (int P = X.Kind == 'L' ? 4 : 0; P < 6 && Ok; ++P) Ok = Near(X.P[P], Y.P[P]);
      }
      Found = Ok;
    }
    if (!Found) return false;
  }
  return true;
}

// Checks one glyph of ours against the oracle's: same box (when the oracle
// has one) and the same segments, within half a font unit.
inline void ExpectSameGlyph(const std::string& Label, const TkvGlyphDrawingData* Ours,
                            double AScale, const TGlyphOutline& Oracle) {
  const double Tol = 0.5;
  if (!Oracle.HaveBounds) {
    if (Ours) {
      TGlyphOutline O = FromDrawing(*Ours, AScale);
      EXPECT_TRUE(Normalise(O.Contours, Tol).empty()) << Label << " should have no outline";
    }
    return;
  }
  ASSERT_NE(Ours, nullptr) << Label;
  TGlyphOutline O = FromDrawing(*Ours, AScale);
  ASSERT_TRUE(O.HaveBounds) << Label;
  for (int K = 0; K < 4; ++K)
    EXPECT_NEAR(O.Bounds[K], Oracle.Bounds[K], Tol) << Label << " bound " << K;
  EXPECT_TRUE(SameContours(O.Contours, Oracle.Contours, Tol))
      << Label << "\nours:\n"
      << Describe(Normalise(O.Contours, Tol)) << "oracle:\n"
      << Describe(Normalise(Oracle.Contours, Tol));
}

}  // namespace vellumo::fontoracle
