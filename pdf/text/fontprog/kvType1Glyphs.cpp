/*
 * Interprets Type 1 and Type 2 charstrings and appends the resulting path commands and coordinates
 * to a TkvT1Path. RunType1 and RunType2 set up a TState and hand it to Run1 or Run2, which push
 * numbers on its stack until an operator uses them. Subroutines recurse with the same state, so
 * operands, current point and hint count carry across calls. Seac draws an accented character by
 * running two more charstrings, each with a fresh state. GetGraphicsPath then hands a finished
 * path over with its scale factor.
 */
#include "pdf/text/fontprog/kvType1Glyphs.h"

#include <cmath>
#include <cstring>

#include "pdf/text/fontprog/kvCFFStructures.h"

namespace vellumo {

namespace {

constexpr int KType2Stack = 48;
constexpr int KType1Stack = 24;
// The outermost charstring runs at depth 0, so up to ten nested subroutine calls are allowed. This
// also stops a subroutine that calls itself.
constexpr int KMaxSubrDepth = 10;
// Room for eight x, y pairs. A complete flex uses seven of them, or 14 values.
constexpr int KFlexValues = 16;

}  // namespace

// The state of one charstring run, shared by reference with the subroutines it calls. The pointers
// are borrowed and must stay valid until the run ends.
struct TkvType1Glyphs::TState {
  bool Type2 = true;
  double Stack[KType2Stack];
  int Sp = 0;
  int MaxStack = KType2Stack;
  double X = 0, Y = 0, Sx = 0, Sy = 0;
  // True between a moveto and the closepath that ends its subpath, while Sx and Sy hold the point
  // to return to.
  bool HaveStart = false;
  // Type 2: the hints declared so far, which decide how many mask bytes follow hintmask and
  // cntrmask.
  int Stems = 0;
  // Type 2: true until the first operator that calls Width, the one place where a leading width
  // operand may stand.
  bool WidthOpen = true;
  bool Started = false;  // Type 1: hsbw or sbw has run
  bool InFlex = false;
  double Flex[KFlexValues];
  int FlexN = 0;
  int32_t LastNumber = 0;  // Type 1: the last number read (callsubr, callothersubr)
  double Sbx = 0;          // Type 1: this glyph's left side bearing
  const TkvCFFIndex* G = nullptr;
  const TkvCFFIndex* L = nullptr;
  int32_t GBias = 0, LBias = 0;
  const TkvType1Subrs* Subrs = nullptr;
  int32_t LenIV = 4;
  const TStdCodeResolver* Std = nullptr;
  TkvT1Path* Out = nullptr;
  // Set by endchar and seac. It stops every nesting level, whereas a return ends just the current
  // subroutine.
  bool Ended = false;
  int SeacDepth = 0;

  // Refusing the push at MaxStack fails the whole glyph. Type 1 uses the first 24 places of the
  // same array.
  bool Push(double V) {
    if (Sp >= MaxStack) return false;
    Stack[Sp++] = V;
    return true;
  }
  void Clear() { Sp = 0; }
  // Also opens a subpath by recording its start for CloseSubpath. X and Y stay double while the
  // stored coordinates are float, so rounding does not build up over relative moves.
  void MoveTo(double Nx, double Ny) {
    X = Nx;
    Y = Ny;
    Out->Commands.push_back(t1MoveTo);
    Out->Coords.push_back(X);
    Out->Coords.push_back(Y);
    Sx = X;
    Sy = Y;
    HaveStart = true;
  }
  void LineTo(double Nx, double Ny) {
    X = Nx;
    Y = Ny;
    Out->Commands.push_back(t1LineTo);
    Out->Coords.push_back(X);
    Out->Coords.push_back(Y);
  }
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
    Out->Commands.push_back(t1CurveTo);
    double P[6] = {X1, Y1, X2, Y2, X3, Y3};
    Out->Coords.insert(Out->Coords.end(), P, P + 6);
    X = X3;
    Y = Y3;
  }
  // Relative curve from the current point.
  void RCurve(double Dx1, double Dy1, double Dx2, double Dy2, double Dx3, double Dy3) {
    // Each point is relative to the one before it, not to the curve's start.
    double X1 = X + Dx1, Y1 = Y + Dy1, X2 = X1 + Dx2, Y2 = Y1 + Dy2;
    CurveTo(X1, Y1, X2, Y2, X2 + Dx3, Y2 + Dy3);
  }
  // The path operators both charstring kinds share, over the Sp operands on the stack.
  void RLines() {  // rlineto
    // Operands are taken in pairs, and an odd one at the end is ignored.
    for (int K = 0; K + 1 < Sp; K += 2) LineTo(X + Stack[K], Y + Stack[K + 1]);
  }
  // hlineto and vlineto: lines that turn between the two directions, the first as given.
  void AlternatingLines(bool Horizontal) {
    // From (0, 0), hlineto with 10 20 30 draws to (10, 0), (10, 20) and (40, 20).
    for (int K = 0; K < Sp; ++K, Horizontal = !Horizontal) {
      if (Horizontal)
        LineTo(X + Stack[K], Y);
      else
        LineTo(X, Y + Stack[K]);
    }
  }
  void RCurves() {  // rrcurveto
    for (int K = 0; K + 5 < Sp; K += 6)
      RCurve(Stack[K], Stack[K + 1], Stack[K + 2], Stack[K + 3], Stack[K + 4], Stack[K + 5]);
  }
  // hvcurveto and vhcurveto: curves that start horizontally and end vertically or the other
  // way round by turns, the first as given; a fifth operand of the last ends it askew.
  void AlternatingCurves(bool Horizontal) {
    for (int K = 0; K + 3 < Sp; K += 4, Horizontal = !Horizontal) {
      // Five operands can remain only in the last round. With nine operands, K = 0 leaves nine and
      // gives 0, while K = 4 leaves five and takes Stack[8].
      const double Last = (Sp - K == 5) ? Stack[K + 4] : 0;
      if (Horizontal)
        RCurve(Stack[K], 0, Stack[K + 1], Stack[K + 2], Last, Stack[K + 3]);
      else
        RCurve(0, Stack[K], Stack[K + 1], Stack[K + 2], Stack[K + 3], Last);
    }
  }
  void ClosePath() { Out->Commands.push_back(t1ClosePath); }
  // Type 1 closepath: a line back to the subpath's start. The current point
  // stays where the last segment ended: the next moveto is relative to it.
  void CloseSubpath() {
    // Without an open subpath there is nothing to close, so a second closepath in a row draws
    // nothing.
    if (!HaveStart) return;
    const double Cx = X, Cy = Y;
    LineTo(Sx, Sy);
    X = Cx;
    Y = Cy;
    HaveStart = false;
  }
  // Type 2 width rule: the first stack-clearing operator drops a leading
  // width operand when its operand count says there is one.
  void Width(bool AHasWidth) {
    if (!WidthOpen) return;
    WidthOpen = false;
    if (AHasWidth && Sp > 0) {
      // Shifting the operands down keeps A[0] the first real operand. For hmoveto, 50 10 leaves
      // just the move of 10.
      std::memmove(Stack, Stack + 1, sizeof(double) * (Sp - 1));
      --Sp;
    }
  }
};

// Type 2 stores subroutine numbers less this bias, so that small operands reach more of them. With
// 200 subroutines, operand -107 calls number 0.
int32_t TkvType1Glyphs::SubrBias(int32_t ACount) {
  if (ACount < 1240) return 107;
  if (ACount < 33900) return 1131;
  return 32768;
}

// APath is appended to and not cleared first. After a false result it may hold part of a glyph, so
// the caller must discard it.
bool TkvType1Glyphs::RunType2(TkvCharString ACharString, const TkvCFFIndex* AGlobalSubrs,
                              const TkvCFFIndex* ALocalSubrs, const TStdCodeResolver& AStdCode,
                              TkvT1Path& APath) {
  TState S;
  S.Type2 = true;
  S.MaxStack = KType2Stack;
  S.G = AGlobalSubrs;
  S.L = ALocalSubrs;
  S.GBias = SubrBias(AGlobalSubrs ? AGlobalSubrs->Count() : 0);
  S.LBias = SubrBias(ALocalSubrs ? ALocalSubrs->Count() : 0);
  S.Std = &AStdCode;
  S.Out = &APath;
  S.Started = true;
  return Run2(S, ACharString, 0);
}

bool TkvType1Glyphs::RunType1(TkvCharString ACharString, int32_t ALenIV,
                              const TkvType1Subrs* ASubrs, const TStdCodeResolver& AStdCode,
                              TkvT1Path& APath) {
  TState S;
  S.Type2 = false;
  S.MaxStack = KType1Stack;
  S.Subrs = ASubrs;
  // A negative ALenIV becomes 0, since the value is used below as an unsigned size and as a
  // pointer offset.
  S.LenIV = ALenIV < 0 ? 0 : ALenIV;
  S.Std = &AStdCode;
  S.Out = &APath;
  if (ACharString.Size < size_t(S.LenIV)) return true;  // nothing after the random bytes
  return Run1(S, {ACharString.Data + S.LenIV, ACharString.Size - S.LenIV}, 0);
}

namespace {

// Reads one operand starting at byte B (already consumed) of a charstring.
// Type 2: 28 is a 16-bit integer, 255 a 16.16 number; Type 1: 255 is a 32-bit
// integer. False when the charstring ends inside the number.
bool ReadOperand(const uint8_t* P, size_t N, size_t& I, uint8_t B, bool AType2, double& V) {
  // One-byte numbers run from -107 (32) to 107 (246). The two-byte forms carry on from there: 247
  // 0 is 108, 250 255 is 1131, 251 0 is -108 and 254 255 is -1131.
  if (B >= 32 && B <= 246) {
    V = int(B) - 139;
  } else if (B >= 247 && B <= 250) {
    if (I >= N) return false;
    V = (int(B) - 247) * 256 + P[I++] + 108;
  } else if (B >= 251 && B <= 254) {
    if (I >= N) return false;
    V = -(int(B) - 251) * 256 - P[I++] - 108;
  } else if (B == 28) {
    if (N - I < 2) return false;
    V = static_cast<int16_t>(P[I] << 8 | P[I + 1]);
    I += 2;
  } else {  // 255
    if (N - I < 4) return false;
    int32_t W = static_cast<int32_t>(uint32_t(P[I]) << 24 | uint32_t(P[I + 1]) << 16 |
                                     uint32_t(P[I + 2]) << 8 | P[I + 3]);
    I += 4;
    // For Type 2 the upper 16 bits are the whole part: 0x00018000 reads as 1.5.
    V = AType2 ? W / 65536.0 : W;
  }
  return true;
}

}  // namespace

bool TkvType1Glyphs::Run2(TState& S, TkvCharString ACs, int ADepth) {
  if (ADepth > KMaxSubrDepth) return false;
  const uint8_t* P = ACs.Data;
  const size_t N = ACs.Size;
  size_t I = 0;
  // The stack belongs to the shared state, so operands pushed before a call are visible inside the
  // subroutine, and its results after it.
  double* A = S.Stack;
  while (I < N && !S.Ended) {
    const uint8_t B = P[I++];
    if (B == 28 || B >= 32) {
      double V;
      if (!ReadOperand(P, N, I, B, true, V)) return false;
      if (!S.Push(V)) return false;
      continue;
    }
    int Op = B;
    if (B == 12) {
      if (I >= N) return false;
      // Escaped operators are numbered from 1200 to keep them apart from the one-byte ones: 12 35
      // becomes 1235.
      Op = 1200 + P[I++];
    }
    // This count is taken before Width may drop an operand. Cases that can lose a width must read
    // S.Sp afterwards; those calling Width(false) can go on using Sp.
    const int Sp = S.Sp;
    switch (Op) {
      case 1:   // hstem
      case 3:   // vstem
      case 18:  // hstemhm
      case 23:  // vstemhm
        // Stem hints come in pairs, so an odd count means that a width stands in front.
        S.Width(S.Sp % 2 == 1);
        S.Stems += S.Sp / 2;
        S.Clear();
        break;
      case 19:  // hintmask
      case 20:  // cntrmask
      {
        S.Width(S.Sp % 2 == 1);
        // Operands still on the stack here are stem hints given without their own operator, and
        // they must be counted before the mask is measured.
        S.Stems += S.Sp / 2;
        S.Clear();
        // One bit per stem, rounded up to bytes: 9 stems take 2 bytes. A wrong count would make
        // mask bytes run as operators.
        size_t Bytes = (size_t(S.Stems) + 7) / 8;
        if (N - I < Bytes) return false;
        I += Bytes;
        break;
      }
      case 21:  // rmoveto
        S.Width(Sp > 2);
        if (S.Sp < 2) return false;
        S.MoveTo(S.X + A[S.Sp - 2], S.Y + A[S.Sp - 1]);
        S.Clear();
        break;
      case 22:  // hmoveto
      case 4:   // vmoveto
        S.Width(Sp > 1);
        if (S.Sp < 1) return false;
        if (Op == 22)
          S.MoveTo(S.X + A[S.Sp - 1], S.Y);
        else
          S.MoveTo(S.X, S.Y + A[S.Sp - 1]);
        S.Clear();
        break;
      case 5:  // rlineto
        // A line or curve never carries a width, but the call still closes the window, so that a
        // later moveto or endchar does not lose an operand.
        S.Width(false);
        S.RLines();
        S.Clear();
        break;
      case 6:  // hlineto
      case 7:  // vlineto
        S.Width(false);
        S.AlternatingLines(Op == 6);
        S.Clear();
        break;
      case 8:  // rrcurveto
        S.Width(false);
        S.RCurves();
        S.Clear();
        break;
      case 24:  // rcurveline
      {
        S.Width(false);
        int K = 0;
        // The bound keeps two operands back for the final line. With 8 operands one curve uses
        // A[0] to A[5], and the line takes A[6] and A[7].
        for (; K + 7 < Sp; K += 6) S.RCurve(A[K], A[K + 1], A[K + 2], A[K + 3], A[K + 4], A[K + 5]);
        if (K + 1 < Sp) S.LineTo(S.X + A[K], S.Y + A[K + 1]);
        S.Clear();
        break;
      }
      case 25:  // rlinecurve
      {
        S.Width(false);
        int K = 0;
        // The bound keeps six operands back for the final curve. With 8 operands one line uses
        // A[0] and A[1], and the curve takes the rest.
        for (; K + 7 < Sp; K += 2) S.LineTo(S.X + A[K], S.Y + A[K + 1]);
        if (K + 5 < Sp) S.RCurve(A[K], A[K + 1], A[K + 2], A[K + 3], A[K + 4], A[K + 5]);
        S.Clear();
        break;
      }
      case 26:  // vvcurveto
      {
        S.Width(false);
        int K = 0;
        double Dx1 = 0;
        // An odd count means that a sideways start for the first curve comes first. It is reset
        // after that curve, so the later ones start vertically.
        if (Sp % 2 == 1) Dx1 = A[K++];
        for (; K + 3 < Sp; K += 4) {
          S.RCurve(Dx1, A[K], A[K + 1], A[K + 2], 0, A[K + 3]);
          Dx1 = 0;
        }
        S.Clear();
        break;
      }
      case 27:  // hhcurveto
      {
        S.Width(false);
        int K = 0;
        double Dy1 = 0;
        // The mirror case of vvcurveto: the extra operand tilts the start of the first curve only.
        if (Sp % 2 == 1) Dy1 = A[K++];
        for (; K + 3 < Sp; K += 4) {
          S.RCurve(A[K], Dy1, A[K + 1], A[K + 2], A[K + 3], 0);
          Dy1 = 0;
        }
        S.Clear();
        break;
      }
      case 30:  // vhcurveto
      case 31:  // hvcurveto
        S.Width(false);
        S.AlternatingCurves(Op == 31);
        S.Clear();
        break;
      case 10:  // callsubr
      case 29:  // callgsubr
      {
        const TkvCFFIndex* Subrs = Op == 10 ? S.L : S.G;
        if (S.Sp < 1) return false;
        const int32_t Count = Subrs ? Subrs->Count() : 0;
        const double Num = A[S.Sp - 1] + (Op == 10 ? S.LBias : S.GBias);
        if (Num < 0) return false;
        // Without an INDEX the count is 0, so this also keeps the null pointer from being used
        // below.
        if (Num >= Count) break;  // no such subroutine: the number stays
        --S.Sp;
        TkvCharString Sub;
        if (!Subrs->GetBytes(static_cast<int32_t>(Num), Sub.Data, Sub.Size)) return false;
        if (!Run2(S, Sub, ADepth + 1)) return false;
        break;
      }
      case 11:  // return
        return true;
      case 14:  // endchar
      {
        // endchar takes no operands, or four for an accented character, so one or five include a
        // width.
        S.Width(Sp == 1 || Sp == 5);
        if (S.Sp == 4) {
          if (!Seac(S, A[0], A[1], static_cast<int32_t>(std::lround(A[2])),
                    static_cast<int32_t>(std::lround(A[3])), false))
            return false;
        } else {
          // The accented form gets no closepath here, because Seac closes the open path itself and
          // each part ends with its own endchar.
          S.ClosePath();
        }
        S.Ended = true;
        return true;
      }
      case 1234:  // hflex
      {
        S.Width(false);
        if (Sp < 7) return false;
        const double Y0 = S.Y;
        // After this call S.X and S.Y are the joining point, from which the second curve goes back
        // to Y0. From (0, 0), 10 10 5 10 10 10 10 joins at (30, 5) and ends at (60, 0).
        S.RCurve(A[0], 0, A[1], A[2], A[3], 0);
        S.CurveTo(S.X + A[4], S.Y, S.X + A[4] + A[5], Y0, S.X + A[4] + A[5] + A[6], Y0);
        S.Clear();
        break;
      }
      case 1235:  // flex
        S.Width(false);
        // Twelve operands make the two curves. The flex depth that may follow is not read, so the
        // curves are drawn at any size.
        if (Sp < 12) return false;
        S.RCurve(A[0], A[1], A[2], A[3], A[4], A[5]);
        S.RCurve(A[6], A[7], A[8], A[9], A[10], A[11]);
        S.Clear();
        break;
      case 1236:  // hflex1
      {
        S.Width(false);
        if (Sp < 9) return false;
        const double Y0 = S.Y;
        // The join lies level with the point before it, and the second curve ends at the starting
        // height Y0.
        S.RCurve(A[0], A[1], A[2], A[3], A[4], 0);
        const double X1 = S.X + A[5], Y1 = S.Y, X2 = X1 + A[6], Y2 = Y1 + A[7];
        S.CurveTo(X1, Y1, X2, Y2, X2 + A[8], Y0);
        S.Clear();
        break;
      }
      case 1237:  // flex1
      {
        S.Width(false);
        if (Sp < 11) return false;
        const double X0 = S.X, Y0 = S.Y;
        double Dx = 0, Dy = 0;
        // The first five moves are added up to find the main direction. The last operand goes
        // along it, and the other coordinate returns to the start: sums of 50 and 5 end the flex
        // at Y0. A tie counts as vertical.
        for (int K = 0; K < 10; K += 2) {
          Dx += A[K];
          Dy += A[K + 1];
        }
        S.RCurve(A[0], A[1], A[2], A[3], A[4], A[5]);
        const double X1 = S.X + A[6], Y1 = S.Y + A[7], X2 = X1 + A[8], Y2 = Y1 + A[9];
        if (std::fabs(Dx) > std::fabs(Dy))
          S.CurveTo(X1, Y1, X2, Y2, X2 + A[10], Y0);
        else
          S.CurveTo(X1, Y1, X2, Y2, X0, Y2 + A[10]);
        S.Clear();
        break;
      }
      case 1212:  // div
        if (S.Sp < 2) return false;
        // The quotient replaces both operands. Division by zero gives 0, so no infinity or NaN
        // reaches the path.
        A[S.Sp - 2] = A[S.Sp - 1] != 0 ? A[S.Sp - 2] / A[S.Sp - 1] : 0;
        --S.Sp;
        break;
      case 1217:  // pop
        if (S.Sp > 0) --S.Sp;
        break;
      case 9:  // closepath (Type 1 meaning)
        S.CloseSubpath();
        S.Clear();
        break;
      case 13:  // hsbw (Type 1 meaning): the side bearing point, nothing drawn
        if (S.Sp >= 2) {
          S.X += A[0];
          S.Sbx = A[0];
        }
        S.Clear();
        break;
      case 0:
        break;
      default:  // the other escapes, and 2, 15, 16, 17
        S.Clear();
        break;
    }
  }
  return true;
}

bool TkvType1Glyphs::Run1(TState& S, TkvCharString ACs, int ADepth) {
  if (ADepth > KMaxSubrDepth) return false;
  const uint8_t* P = ACs.Data;
  const size_t N = ACs.Size;
  size_t I = 0;
  double* A = S.Stack;
  while (I < N && !S.Ended) {
    const uint8_t B = P[I++];
    // Bytes below 32 are operators in Type 1, so 28 does not start a number here as it does in
    // Run2.
    if (B >= 32) {
      double V;
      if (!ReadOperand(P, N, I, B, false, V)) return false;
      if (!S.Push(V)) return false;
      S.LastNumber = static_cast<int32_t>(V);  // Type 1 numbers are integers
      continue;
    }
    int Op = B;
    if (B == 12) {
      if (I >= N) return false;
      Op = 1200 + P[I++];
    }
    if (Op == 0) continue;
    // Skipped operators leave the stack alone. Numbers are still pushed, as hsbw and sbw need
    // them.
    if (!S.Started && Op != 13 && Op != 1207) continue;  // nothing acts before hsbw or sbw
    const int Sp = S.Sp;
    switch (Op) {
      case 13:  // hsbw: the side bearing point; the width is not used
        if (Sp < 2) return false;
        // X starts at 0, in Seac's Type 1 parts as well, so adding the bearing places the first
        // point on it.
        S.X += A[0];
        S.Sbx = A[0];
        S.Y = 0;
        S.Started = true;
        S.Clear();
        break;
      case 1207:  // sbw
        if (Sp < 4) return false;
        // Unlike hsbw, this sets both coordinates outright and also the subpath start.
        S.X = A[0];
        S.Y = A[1];
        S.Sbx = A[0];
        S.Sx = S.X;
        S.Sy = S.Y;
        S.Started = true;
        S.Clear();
        break;
      case 21:  // rmoveto
      case 22:  // hmoveto
      case 4:   // vmoveto
      {
        double Dx = 0, Dy = 0;
        if (Op == 21) {
          if (Sp < 2) return false;
          Dx = A[Sp - 2];
          Dy = A[Sp - 1];
        } else {
          if (Sp < 1) return false;
          (Op == 22 ? Dx : Dy) = A[Sp - 1];
        }
        // Inside a flex a moveto collects its target instead of opening a subpath. Each point is
        // relative to the one before, so the current point has to move as well.
        if (S.InFlex) {
          S.X += Dx;
          S.Y += Dy;
          if (S.FlexN + 2 > KFlexValues) return false;
          S.Flex[S.FlexN++] = S.X;
          S.Flex[S.FlexN++] = S.Y;
        } else {
          S.MoveTo(S.X + Dx, S.Y + Dy);
        }
        S.Clear();
        break;
      }
      case 5:  // rlineto
        S.RLines();
        S.Clear();
        break;
      case 6:  // hlineto
      case 7:  // vlineto
        S.AlternatingLines(Op == 6);
        S.Clear();
        break;
      case 8:  // rrcurveto
        S.RCurves();
        S.Clear();
        break;
      case 30:  // vhcurveto
      case 31:  // hvcurveto
        S.AlternatingCurves(Op == 31);
        S.Clear();
        break;
      case 9:  // closepath
        S.CloseSubpath();
        S.Clear();
        break;
      case 14:  // endchar
        S.ClosePath();
        S.Ended = true;
        return true;
      case 10:  // callsubr: the index is the last number read
      {
        // LastNumber outlives the clearing done by callothersubr. After 5 1 3 callothersubr pop
        // callsubr the stack is empty and the index is 3.
        const int32_t Index = S.LastNumber;
        if (Index < 0) return false;
        // No such subroutine: nothing is called and the index stays.
        if (!S.Subrs || size_t(Index) >= S.Subrs->size() ||
            (*S.Subrs)[Index].size() <= size_t(S.LenIV))
          break;
        // The index leaves the stack before the call, so the subroutine sees just the operands
        // below it.
        if (S.Sp > 0) --S.Sp;
        const auto& Sub = (*S.Subrs)[Index];
        if (!Run1(S, {Sub.data() + S.LenIV, Sub.size() - S.LenIV}, ADepth + 1)) return false;
        break;
      }
      case 11:  // return
        return true;
      case 1216:  // callothersubr: flex start (1) and end (0); the others do nothing
      {
        const int32_t Other = S.LastNumber;
        // Outside a flex, 0, 1 and 2 all start one. Inside it only 0 has an effect, so the 2 that
        // follows each collected point merely clears the stack.
        if (Other >= 0 && Other <= 2 && !S.InFlex) {
          S.InFlex = true;
          S.FlexN = 0;
        } else if (Other == 0 && S.InFlex) {
          S.InFlex = false;
          // The first pair is the flex's reference point, which later moves are measured from but
          // which is not drawn. The other six points form two curves. With fewer than seven points
          // nothing is drawn.
          if (S.FlexN >= 14) {
            const double* F = S.Flex;
            S.CurveTo(F[2], F[3], F[4], F[5], F[6], F[7]);
            S.CurveTo(F[8], F[9], F[10], F[11], F[12], F[13]);
          }
          S.FlexN = 0;
        }
        S.Clear();
        break;
      }
      case 1217:  // pop
        if (S.Sp > 0) --S.Sp;
        break;
      case 1212:  // div
        if (S.Sp < 2) return false;
        A[S.Sp - 2] = A[S.Sp - 1] != 0 ? A[S.Sp - 2] / A[S.Sp - 1] : 0;
        --S.Sp;
        break;
      case 1233:  // setcurrentpoint: the flex already left the point there
        S.Clear();
        break;
      case 1206:  // seac
        if (Sp < 5) return false;
        {
          // With adx 100, a bearing of 50 here and an accent bearing of 20, the origin is 130. The
          // accent's hsbw adds 20, so it starts at 150, which is 50 + 100.
          const double Asb = A[0], Adx = A[1], Ady = A[2];
          const int32_t Base = static_cast<int32_t>(std::lround(A[3]));
          const int32_t Accent = static_cast<int32_t>(std::lround(A[4]));
          // The accent's origin: adx from the base origin, moved by this
          // glyph's side bearing less the accent's (which its hsbw adds back).
          if (!Seac(S, Adx + S.Sbx - Asb, Ady, Base, Accent, true)) return false;
        }
        S.Ended = true;
        return true;
      default:  // hstem, vstem, dotsection, vstem3, hstem3, the rest
        S.Clear();
        break;
    }
  }
  return true;
}

bool TkvType1Glyphs::Seac(TState& S, double Adx, double Ady, int32_t ABase, int32_t AAccent,
                          bool AType1) {
  // A part may not be an accented character itself, which rules out endless recursion. An empty
  // resolver is refused as well, since calling it would throw.
  if (S.SeacDepth > 0 || !S.Std || !*S.Std) return false;
  TkvCharString BaseCs, AccentCs;
  // Both parts are looked up before anything is drawn, so a missing accent adds nothing to the
  // path.
  if (!(*S.Std)(ABase, BaseCs) || !(*S.Std)(AAccent, AccentCs)) return false;
  if (!AType1) S.ClosePath();
  auto RunPart = [&](TkvCharString Cs, double X0, double Y0) {
    // The part gets its own stack, hint count and width window, while subroutines and output are
    // shared. Run2 can then drop the part's own width.
    TState T;
    T.Type2 = S.Type2;
    T.MaxStack = S.MaxStack;
    T.G = S.G;
    T.L = S.L;
    T.GBias = S.GBias;
    T.LBias = S.LBias;
    T.Subrs = S.Subrs;
    T.LenIV = S.LenIV;
    T.Std = S.Std;
    T.Out = S.Out;
    T.SeacDepth = S.SeacDepth + 1;
    // Type 2 moves are all relative, so starting at the offset shifts the whole part. A Type 1
    // part may set its point outright with sbw, so it runs from 0 and is shifted afterwards.
    T.X = T.Type2 ? X0 : 0;
    T.Y = T.Type2 ? Y0 : 0;
    T.Started = T.Type2;
    if (T.Type2) return Run2(T, Cs, 0);
    if (Cs.Size < size_t(T.LenIV)) return true;
    // Type 1: the part's hsbw sets the point from its origin.
    TkvT1Path Part;
    // Drawing into a separate path lets the offset be added to this part alone.
    T.Out = &Part;
    if (!Run1(T, {Cs.Data + T.LenIV, Cs.Size - T.LenIV}, 0)) return false;
    size_t C = 0;
    for (auto Cmd : Part.Commands) {
      S.Out->Commands.push_back(Cmd);
      // The number of coordinates per command must match what MoveTo, LineTo, CurveTo and
      // ClosePath store, or C drifts out of step.
      const int K = Cmd == t1CurveTo ? 6 : Cmd == t1ClosePath ? 0 : 2;
      for (int J = 0; J < K; ++J) {
        const double V = Part.Coords[C++];
        S.Out->Coords.push_back(V + (J % 2 == 0 ? X0 : Y0));
      }
    }
    return true;
  };
  if (!RunPart(BaseCs, 0, 0)) return false;
  if (!RunPart(AccentCs, Adx, Ady)) return false;
  S.Clear();
  return true;
}

void TkvType1Glyphs::GetGraphicsPath(const TkvT1Path& APath, double AUnitsPerEm, double AScale,
                                     TkvGlyphDrawingData& AOut) {
  // The commands are passed on as raw bytes below, which holds only while both enumerations agree
  // in value and a command is one byte.
  static_assert(uint8_t(t1MoveTo) == TkvGlyphDrawingData::opMoveTo &&
                uint8_t(t1LineTo) == TkvGlyphDrawingData::opLineTo &&
                uint8_t(t1CurveTo) == TkvGlyphDrawingData::opCurveTo &&
                uint8_t(t1ClosePath) == TkvGlyphDrawingData::opClosePath);
  static_assert(sizeof(TkvT1Command) == 1);
  // The coordinates go over unscaled with this factor: 1000 units per em at scale 12 gives 0.012.
  // Zero units per em gives 0 instead of a division by zero.
  const double F = AUnitsPerEm != 0 ? AScale / AUnitsPerEm : 0;
  AOut.Assign(reinterpret_cast<const uint8_t*>(APath.Commands.data()), APath.Commands.size(),
              APath.Coords.data(), APath.Coords.size(), F);
}

}  // namespace vellumo
