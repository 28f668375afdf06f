#include "pdf/text/fontprog/kvFontEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "pdf/core/streams/Stream.h"
#include "pdf/text/fontprog/kvCFFHandler.h"
#include "pdf/text/fontprog/kvCIDFontHandler.h"
#include "pdf/text/fontprog/kvFontReaders.h"
#include "pdf/text/fontprog/kvOTFHandler.h"
#include "pdf/text/fontprog/kvTTFHandler.h"
#include "pdf/text/fontprog/kvType1PFBHandler.h"
#include "platform/fonts/FontFile.h"

namespace vellumo {

namespace {

const char* const KEncodingNames[] = {"Unicode_1_0",
                                      "Unicode_1_1",
                                      "Unicode_ISO_10646_1993",
                                      "Unicode_2_0_BMPonly",
                                      "Unicode_2_0_Full",
                                      "Macintosh_Roman",
                                      "Macintosh_Japanese",
                                      "Macintosh_Chinese_Traditional",
                                      "Macintosh_Korean",
                                      "Macintosh_Arabic",
                                      "Macintosh_Hebrew",
                                      "Macintosh_Greek",
                                      "Macintosh_Russian",
                                      "Macintosh_RSymbol",
                                      "Macintosh_Devanagari",
                                      "Macintosh_Gurmukhi",
                                      "Macintosh_Gujarati",
                                      "Macintosh_Oriya",
                                      "Macintosh_Bengali",
                                      "Macintosh_Tamil",
                                      "Macintosh_Telugu",
                                      "Macintosh_Kannada",
                                      "Macintosh_Malayalam",
                                      "Macintosh_Sinhalese",
                                      "Macintosh_Burmese",
                                      "Macintosh_Khmer",
                                      "Macintosh_Thai",
                                      "Macintosh_Laotian",
                                      "Macintosh_Georgian",
                                      "Macintosh_Armenian",
                                      "Macintosh_Chinese_Simplified",
                                      "Macintosh_Tibetan",
                                      "Macintosh_Mongolian",
                                      "Macintosh_Geez",
                                      "Macintosh_Slavic",
                                      "Macintosh_Vietnamese",
                                      "Macintosh_Sindhi",
                                      "Microsoft_Symbol",
                                      "Microsoft_Unicode_BMPonly",
                                      "Microsoft_ShiftJIS",
                                      "Microsoft_PRC",
                                      "Microsoft_Big5",
                                      "Microsoft_Wansung",
                                      "Microsoft_Johab",
                                      "Microsoft_Unicode_Full",
                                      "Standard",
                                      "Expert",
                                      "None"};

constexpr size_t KMaxProgramSize = size_t(256) << 20;

// Extremes of one cubic coordinate on [0, 1] added to Lo/Hi.
void CubicExtremes(double P0, double P1, double P2, double P3, double& Lo, double& Hi) {
  auto Take = [&](double V) {
    Lo = std::min(Lo, V);
    Hi = std::max(Hi, V);
  };
  Take(P0);
  Take(P3);
  // Derivative 3[(a) t^2 + (b) t + c]
  double A = -P0 + 3 * P1 - 3 * P2 + P3;
  double B = 2 * (P0 - 2 * P1 + P2);
  double C = P1 - P0;
  auto At = [&](double T) {
    if (T > 0 && T < 1) {
      double U = 1 - T;
      Take(U * U * U * P0 + 3 * U * U * T * P1 + 3 * U * T * T * P2 + T * T * T * P3);
    }
  };
  if (std::fabs(A) < 1e-12) {
    if (std::fabs(B) > 1e-12) At(-C / B);
    return;
  }
  double D = B * B - 4 * A * C;
  if (D < 0) return;
  double S = std::sqrt(D);
  At((-B + S) / (2 * A));
  At((-B - S) / (2 * A));
}

}  // namespace

const char* FontEncodingName(TkvFontEncoding AEncoding) {
  auto I = static_cast<size_t>(AEncoding);
  return I < std::size(KEncodingNames) ? KEncodingNames[I] : "";
}

// ---- TkvGlyphDrawingData ----

namespace {

using D = TkvGlyphDrawingData;

// Moves the pen past one stored instruction whose point values begin at P
// (floats, or packed 16-bit values: the pen is then in packed units).
template <class T>
inline void StepPen(uint8_t AOp, const T* P, float& X, float& Y, float& Sx, float& Sy) {
  switch (AOp) {
    case D::opMoveTo:
    case D::opCloseAt:
      X = Sx = float(P[0]);
      Y = Sy = float(P[1]);
      break;
    case D::opLineTo:
      X = float(P[0]);
      Y = float(P[1]);
      break;
    case D::opCurveTo:
      X = float(P[4]);
      Y = float(P[5]);
      break;
    case D::opQuadTo:
    case D::opLineFrom:
      X = float(P[2]);
      Y = float(P[3]);
      break;
    case D::opCurveFrom:
      X = float(P[6]);
      Y = float(P[7]);
      break;
    case D::opCloseFrom:
      X = float(P[0]);
      Y = float(P[1]);
      Sx = float(P[2]);
      Sy = float(P[3]);
      break;
    default:
      break;
  }
}

// One stored instruction as it reads in device units (S: device units per
// stored unit, y flipped); the pen moves past it.
template <class T>
void DecodeOne(uint8_t AOp, const T* P, double S, float& X, float& Y, float& Sx, float& Sy,
               TkvGlyphDrawingInstruction& I) {
  double* A = I.Arguments;
  std::fill(A, A + 8, 0.0);
  auto Put = [&](int K, double Fx, double Fy) {
    A[2 * K] = Fx * S;
    A[2 * K + 1] = -(Fy * S);
  };
  switch (AOp) {
    case D::opMoveTo:
      I.Command = otMoveTo;
      Put(0, P[0], P[1]);
      break;
    case D::opLineTo:
      I.Command = otLineTo;
      Put(0, X, Y);
      Put(1, P[0], P[1]);
      break;
    case D::opCurveTo:
      I.Command = otCurveTo;
      Put(0, X, Y);
      for (int K = 0; K < 3; ++K) Put(K + 1, P[2 * K], P[2 * K + 1]);
      break;
    case D::opQuadTo: {
      // The cubic that draws the same curve: control points two thirds of the
      // way from each end towards the quadratic's control point.
      I.Command = otCurveTo;
      const double X0 = X, Y0 = Y, Qx = P[0], Qy = P[1], X1 = P[2], Y1 = P[3];
      Put(0, X0, Y0);
      Put(1, X0 + 2.0 / 3.0 * (Qx - X0), Y0 + 2.0 / 3.0 * (Qy - Y0));
      Put(2, X1 + 2.0 / 3.0 * (Qx - X1), Y1 + 2.0 / 3.0 * (Qy - Y1));
      Put(3, X1, Y1);
      break;
    }
    case D::opClosePath:
      I.Command = otClosePath;
      Put(0, X, Y);
      Put(1, Sx, Sy);
      break;
    case D::opCloseAt:
      I.Command = otClosePath;
      Put(0, P[0], P[1]);
      Put(1, P[0], P[1]);
      break;
    case D::opTransform: {
      // Only in the float form: six doubles in twelve slots.
      I.Command = otTransform;
      double M[6];
      std::memcpy(M, P, sizeof M);
      A[0] = M[0];
      A[1] = -M[1];
      A[2] = -M[2];
      A[3] = M[3];
      A[4] = M[4] * S;
      A[5] = -M[5] * S;
      break;
    }
    case D::opAddShape:
      I.Command = otAddShape;
      break;
    case D::opLineFrom:
      I.Command = otLineTo;
      Put(0, P[0], P[1]);
      Put(1, P[2], P[3]);
      break;
    case D::opCurveFrom:
      I.Command = otCurveTo;
      for (int K = 0; K < 4; ++K) Put(K, P[2 * K], P[2 * K + 1]);
      break;
    case D::opCloseFrom:
      I.Command = otClosePath;
      Put(0, P[0], P[1]);
      Put(1, P[2], P[3]);
      break;
    default:
      break;
  }
  StepPen(AOp, P, X, Y, Sx, Sy);
}

// How many of the opcodes AOps[0 .. NOps) the NPoints values serve (ANOps),
// and the values they take: the list is cut at the first opcode that is
// unknown (or a transform, when ANoTransform) or whose values run short. The
// whole list is summed first, without branches, since it nearly always fits.
size_t ServedOps(const uint8_t* AOps, size_t NOps, size_t NPoints, bool ANoTransform,
                 size_t& ANOps) {
  // An unknown opcode (or a refused transform) counts more values than any list holds.
  constexpr uint64_t KRefused = uint64_t(1) << 40;
  static constexpr auto KSlots = [] {
    std::array<uint64_t, 256> T{};
    for (auto& V : T) V = KRefused;
    for (int Op = 0; Op < D::opCount; ++Op) T[size_t(Op)] = D::KOpSlots[Op];
    return T;
  }();
  const uint64_t TransformSlots = ANoTransform ? KRefused : KSlots[D::opTransform];
  uint64_t Need = 0, Transforms = 0;
  for (size_t K = 0; K < NOps; ++K) {
    Need += KSlots[AOps[K]];
    Transforms += AOps[K] == D::opTransform;
  }
  if (Need <= NPoints && Need < KRefused && !(ANoTransform && Transforms)) {
    ANOps = NOps;
    return size_t(Need);
  }
  size_t Point = 0, N = 0;
  for (; N < NOps; ++N) {
    const uint8_t Op = AOps[N];
    const uint64_t Slots = Op == D::opTransform ? TransformSlots : KSlots[Op];
    if (Slots >= KRefused || NPoints - Point < Slots) break;
    Point += size_t(Slots);
  }
  ANOps = N;
  return Point;
}

// The shift (0: whole units, 1: halves) with which every value of P fits a
// 16-bit integer exactly; -1 when none does. Branch-free, so that it runs
// over a glyph's points as fast as they can be read.
int PackShift(const float* P, size_t N) {
  bool Whole = true, Halves = true;
  for (size_t K = 0; K < N; ++K) {
    // Clamped first, so the conversion never overflows; NaN clamps to the
    // low end and then differs from itself.
    const float V = P[K], W = V * 2;
    const float Cv = V > -32768.0f ? (V < 32767.0f ? V : 32767.0f) : -32768.0f;
    const float Cw = W > -32768.0f ? (W < 32767.0f ? W : 32767.0f) : -32768.0f;
    Whole &= static_cast<float>(static_cast<int32_t>(Cv)) == V;
    Halves &= static_cast<float>(static_cast<int32_t>(Cw)) == W;
  }
  return Whole ? 0 : Halves ? 1 : -1;
}

}  // namespace

TkvGlyphDrawingData& TkvGlyphDrawingData::operator=(const TkvGlyphDrawingData& O) {
  if (this != &O) {
    FOps = O.FOps;
    FPoints = O.FPoints;
    FPacked = O.FPacked;
    FPackShift = O.FPackShift;
    FScale = O.FScale;
    FPen = O.FPen;
    FPenKnown = O.FPenKnown;
    Invalidate();
  }
  return *this;
}

void TkvGlyphDrawingData::DecodeAt(uint8_t AOp, size_t APoint, TPen& APen,
                                   TkvGlyphDrawingInstruction& AOut) const {
  if (Packed())
    DecodeOne(AOp, FPacked.data() + APoint, FPackShift ? FScale * 0.5 : FScale, APen.X, APen.Y,
              APen.Sx, APen.Sy, AOut);
  else
    DecodeOne(AOp, FPoints.data() + APoint, FScale, APen.X, APen.Y, APen.Sx, APen.Sy, AOut);
}

void TkvGlyphDrawingData::StepAt(uint8_t AOp, size_t APoint, TPen& APen) const {
  if (Packed())
    StepPen(AOp, FPacked.data() + APoint, APen.X, APen.Y, APen.Sx, APen.Sy);
  else
    StepPen(AOp, FPoints.data() + APoint, APen.X, APen.Y, APen.Sx, APen.Sy);
}

const TkvGlyphDrawingInstruction& TkvGlyphDrawingData::TIterator::operator*() const {
  if (!FDecoded) {
    TPen Pen = FPen;
    FData->DecodeAt(FData->FOps[FOp], FPoint, Pen, FCur);
    FDecoded = true;
  }
  return FCur;
}

TkvGlyphDrawingData::TIterator& TkvGlyphDrawingData::TIterator::operator++() {
  const uint8_t Op = FData->FOps[FOp];
  FData->StepAt(Op, FPoint, FPen);
  FPoint += KOpSlots[Op];
  ++FOp;
  FDecoded = false;
  return *this;
}

const TkvGlyphDrawingInstruction& TkvGlyphDrawingData::GetInstruction(int32_t Index) const {
  if (Index < 0 || size_t(Index) >= FOps.size())
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  if (!FCursor) FCursor = std::make_unique<TCursor>();
  TCursor& C = *FCursor;
  if (C.Index == Index) return C.Cur;
  if (C.Index > Index) C = TCursor();
  while (C.Index < Index) {
    const uint8_t Op = FOps[size_t(C.Index + 1)];
    DecodeAt(Op, C.Point, C.Pen, C.Cur);
    C.Point += KOpSlots[Op];
    ++C.Index;
  }
  return C.Cur;
}

void TkvGlyphDrawingData::Transform(double A, double B, double C, double D, double Dx, double Dy) {
  Invalidate();
  ReadyToBuild();
  FOps.push_back(opTransform);
  const double M[6] = {A, B, C, D, Dx, Dy};
  const size_t At = FPoints.size();
  FPoints.resize(At + KOpSlots[opTransform]);
  std::memcpy(FPoints.data() + At, M, sizeof M);
}

void TkvGlyphDrawingData::SetScale(double AScale) {
  Invalidate();
  FScale = AScale;
}

void TkvGlyphDrawingData::Clear() {
  Invalidate();
  FOps.clear();
  FPoints.clear();
  FPacked.clear();
  FPackShift = -1;
  FPen = TPen();
  FPenKnown = true;
}

void TkvGlyphDrawingData::Truncate(size_t ACount) {
  if (ACount >= FOps.size()) return;
  Invalidate();
  if (Packed()) Unpack();
  TPen Pen;
  size_t Point = 0;
  for (size_t K = 0; K < ACount; ++K) {
    StepPen(FOps[K], FPoints.data() + Point, Pen.X, Pen.Y, Pen.Sx, Pen.Sy);
    Point += KOpSlots[FOps[K]];
  }
  FOps.resize(ACount);
  FPoints.resize(Point);
  FPen = Pen;
  FPenKnown = true;
}

void TkvGlyphDrawingData::Unpack() {
  if (!Packed()) return;
  const float Unit = FPackShift ? 0.5f : 1.0f;
  FPoints.resize(FPacked.size());
  for (size_t K = 0; K < FPacked.size(); ++K) FPoints[K] = float(FPacked[K]) * Unit;
  FPacked.clear();
  FPacked.shrink_to_fit();
  FPackShift = -1;
}

void TkvGlyphDrawingData::Assign(const uint8_t* AOps, size_t NOps, const float* APoints,
                                 size_t NPoints, double AScale, int APackShift) {
  Invalidate();
  size_t N = 0;
  const size_t Point = ServedOps(AOps, NOps, NPoints, false, N);
  FOps.assign(AOps, AOps + N);
  FPacked.clear();
  FPackShift = -1;
  FScale = AScale;
  FPenKnown = false;  // found when the list is built on
  // Packed straight from the source when every value allows it, else floats.
  bool HasTransform = false;
  for (size_t K = 0; K < N && !HasTransform; ++K) HasTransform = AOps[K] == opTransform;
  const int Shift = HasTransform || Point == 0     ? -1
                    : APackShift != KFindPackShift ? APackShift
                                                   : PackShift(APoints, Point);
  if (Shift >= 0) {
    FPoints.clear();
    const float Mul = Shift ? 2.0f : 1.0f;
    FPacked.reserve(Point);  // one exact allocation
    for (size_t K = 0; K < Point; ++K) FPacked.push_back(static_cast<int16_t>(APoints[K] * Mul));
    FPackShift = static_cast<int8_t>(Shift);
  } else {
    FPoints.assign(APoints, APoints + Point);
  }
}

void TkvGlyphDrawingData::Assign(const uint8_t* AOps, size_t NOps, const int16_t* APacked,
                                 size_t NPacked, int AShift, double AScale) {
  Invalidate();
  size_t N = 0;
  const size_t Point = ServedOps(AOps, NOps, NPacked, true, N);
  FOps.assign(AOps, AOps + N);
  FPoints.clear();
  FPacked.assign(APacked, APacked + Point);
  FPackShift = static_cast<int8_t>(AShift == 1 ? 1 : 0);
  FScale = AScale;
  FPenKnown = false;
}

void TkvGlyphDrawingData::FindPen() {
  // The pen after the last instruction: from the last one that moves it and
  // the last one that sets the figure start, found walking backwards.
  if (Packed()) Unpack();
  FPen = TPen();
  FPenKnown = true;
  bool HavePen = false, HaveStart = false;
  size_t Point = FPoints.size();
  for (size_t K = FOps.size(); K-- > 0 && !(HavePen && HaveStart);) {
    const uint8_t Op = FOps[K];
    Point -= KOpSlots[Op];
    const bool Sets = Op == opMoveTo || Op == opCloseAt || Op == opCloseFrom;
    const bool Moves = KOpSlots[Op] != 0 && Op != opTransform;
    if (!(Sets && !HaveStart) && !(Moves && !HavePen)) continue;
    float X = 0, Y = 0, Sx = 0, Sy = 0;
    StepPen(Op, FPoints.data() + Point, X, Y, Sx, Sy);
    if (Moves && !HavePen) {
      FPen.X = X;
      FPen.Y = Y;
      HavePen = true;
    }
    if (Sets && !HaveStart) {
      FPen.Sx = Sx;
      FPen.Sy = Sy;
      HaveStart = true;
    }
  }
}

void TkvGlyphDrawingData::Assign(const TkvGlyphDrawingData& ASource, double AScale) {
  if (&ASource == this) {
    SetScale(AScale);
    return;
  }
  Invalidate();
  FOps.assign(ASource.FOps.begin(), ASource.FOps.end());
  FPoints.assign(ASource.FPoints.begin(), ASource.FPoints.end());
  FPacked.assign(ASource.FPacked.begin(), ASource.FPacked.end());
  FPackShift = ASource.FPackShift;
  FScale = AScale;
  FPen = ASource.FPen;
  FPenKnown = ASource.FPenKnown;
}

int32_t TkvGlyphDrawingData::Add(const TkvGlyphDrawingInstruction& Value) {
  // Device units back to font units, y upwards.
  const double S = FScale;
  auto Fx = [S](double V) { return S != 0 ? V / S : 0.0; };
  auto Fy = [S](double V) { return S != 0 ? -V / S : 0.0; };
  const double* A = Value.Arguments;
  float P[8];
  for (int K = 0; K < 4; ++K) {
    P[2 * K] = static_cast<float>(Fx(A[2 * K]));
    P[2 * K + 1] = static_cast<float>(Fy(A[2 * K + 1]));
  }
  ReadyToBuild();
  const bool FromPen = P[0] == FPen.X && P[1] == FPen.Y;
  switch (Value.Command) {
    case otMoveTo:
      MoveTo(P[0], P[1]);
      break;
    case otLineTo:
      if (FromPen) {
        LineTo(P[2], P[3]);
      } else {
        Invalidate();
        FOps.push_back(opLineFrom);
        FPoints.insert(FPoints.end(), P, P + 4);
        FPen.X = P[2];
        FPen.Y = P[3];
      }
      break;
    case otCurveTo:
      if (FromPen) {
        CurveTo(P[2], P[3], P[4], P[5], P[6], P[7]);
      } else {
        Invalidate();
        FOps.push_back(opCurveFrom);
        FPoints.insert(FPoints.end(), P, P + 8);
        FPen.X = P[6];
        FPen.Y = P[7];
      }
      break;
    case otClosePath:
      if (FromPen && P[2] == FPen.Sx && P[3] == FPen.Sy) {
        ClosePath();
      } else if (P[0] == P[2] && P[1] == P[3]) {
        CloseAt(P[0], P[1]);
      } else {
        Invalidate();
        FOps.push_back(opCloseFrom);
        FPoints.insert(FPoints.end(), P, P + 4);
        FPen = {P[0], P[1], P[2], P[3]};
      }
      break;
    case otTransform:
      Transform(A[0], -A[1], -A[2], A[3], Fx(A[4]), Fy(A[5]));
      break;
    case otAddShape:
      AddShape();
      break;
  }
  return Count() - 1;
}

void TkvGlyphDrawingData::Add(const TkvGlyphDrawingData& Value) {
  if (&Value == this) {
    const TkvGlyphDrawingData Copy(Value);
    Add(Copy);
    return;
  }
  ReadyToBuild();
  const bool AtOrigin = FPen.X == 0 && FPen.Y == 0 && FPen.Sx == 0 && FPen.Sy == 0;
  if (Value.FScale == FScale && AtOrigin && !Value.Packed()) {
    // Same scale and the pen where a new list begins: the stored form carries over.
    Invalidate();
    FOps.insert(FOps.end(), Value.FOps.begin(), Value.FOps.end());
    FPoints.insert(FPoints.end(), Value.FPoints.begin(), Value.FPoints.end());
    FPen = Value.FPen;
    FPenKnown = Value.FPenKnown;
    return;
  }
  for (const auto& I : Value.Items()) Add(I);
}

bool GetGlyphDrawingBounds(const TkvGlyphDrawingData& AData, double& XMin, double& YMin,
                           double& XMax, double& YMax) {
  return AData.GetBounds(XMin, YMin, XMax, YMax);
}

template <class T>
bool TkvGlyphDrawingData::BoundsOf(const T* P, double AScale, double& XMin, double& YMin,
                                   double& XMax, double& YMax) const {
  // In stored units (font units, y upwards): every segment's ends, and a
  // curve's extremes where a control point lies outside the box so far (else
  // the curve lies inside the box already). A linear scale and flip keep
  // extremes, so the box is mapped to device units at the end. The pen is
  // followed here rather than through StepPen, and a segment's start is
  // taken only when no segment has ended there (taking a point twice changes
  // nothing): this is the hot loop of every box.
  double M[6] = {1, 0, 0, 1, 0, 0};
  bool HaveMatrix = false;
  double X0 = INFINITY, Y0 = INFINITY, X1 = -INFINITY, Y1 = -INFINITY;
  auto Take = [&](double X, double Y) {
    X0 = std::min(X0, X);
    X1 = std::max(X1, X);
    Y0 = std::min(Y0, Y);
    Y1 = std::max(Y1, Y);
  };
  auto Inside = [&](double X, double Y) { return X >= X0 && X <= X1 && Y >= Y0 && Y <= Y1; };
  // Mapped by the sub-shape's matrix (outlines with a transform are never packed).
  auto Map = [&](double& X, double& Y) {
    if constexpr (std::is_same_v<T, float>) {
      if (HaveMatrix) {
        const double Mx = M[0] * X + M[2] * Y + M[4];
        Y = M[1] * X + M[3] * Y + M[5];
        X = Mx;
      }
    }
  };
  // A cubic from the pen, ends mapped and taken; the control points as stored.
  auto Cubic = [&](double Ax, double Ay, double Bx, double By, double Cx, double Cy, double Dx,
                   double Dy) {
    Map(Bx, By);
    Map(Cx, Cy);
    if (Inside(Bx, By) && Inside(Cx, Cy)) return;
    // Through copies: the box itself never has its address taken, so that it
    // stays in registers over the loop.
    double Lo = X0, Hi = X1;
    CubicExtremes(Ax, Bx, Cx, Dx, Lo, Hi);
    X0 = Lo;
    X1 = Hi;
    Lo = Y0;
    Hi = Y1;
    CubicExtremes(Ay, By, Cy, Dy, Lo, Hi);
    Y0 = Lo;
    Y1 = Hi;
  };
  bool Any = false;
  double Px = 0, Py = 0;  // the pen, stored units
  double Mx = 0, My = 0;  // the pen, mapped
  bool PenTaken = false;  // the mapped pen is in the box already
  auto Start = [&] {
    if (!PenTaken) {
      Mx = Px;
      My = Py;
      Map(Mx, My);
      Take(Mx, My);
    }
  };
  // The end of a segment becomes the pen, mapped and taken.
  auto End = [&](double X, double Y) {
    Px = X;
    Py = Y;
    Mx = X;
    My = Y;
    Map(Mx, My);
    Take(Mx, My);
    PenTaken = true;
    Any = true;
  };
  double Sx = 0, Sy = 0;  // the figure start, stored units
  const uint8_t* Op = FOps.data();
  const uint8_t* const OpEnd = Op + FOps.size();
  for (const T* Q = P; Op != OpEnd; Q += KOpSlots[*Op++]) {
    switch (*Op) {
      case opMoveTo:
      case opCloseAt:
        Px = Sx = Q[0];
        Py = Sy = Q[1];
        PenTaken = false;
        break;
      case opLineTo:
        Start();
        End(Q[0], Q[1]);
        break;
      case opLineFrom:
        Px = Q[0];
        Py = Q[1];
        PenTaken = false;
        Start();
        End(Q[2], Q[3]);
        break;
      case opCurveTo:
      case opCurveFrom: {
        if (*Op == opCurveFrom) {
          Px = Q[0];
          Py = Q[1];
          PenTaken = false;
          Q += 2;
        }
        Start();
        const double Ax = Mx, Ay = My;
        End(Q[4], Q[5]);
        Cubic(Ax, Ay, Q[0], Q[1], Q[2], Q[3], Mx, My);
        if (*Op == opCurveFrom) Q -= 2;
        break;
      }
      case opQuadTo: {
        Start();
        const double Ax = Mx, Ay = My, Sax = Px, Say = Py;
        End(Q[2], Q[3]);
        // The quadratic's control point inside the box puts both cubic
        // control points (two thirds of the way to it from each end) inside.
        const double Qx = Q[0], Qy = Q[1];
        if (!HaveMatrix && Inside(Qx, Qy)) break;
        const double Bx = Px, By = Py;
        Cubic(Ax, Ay, Sax + 2.0 / 3.0 * (Qx - Sax), Say + 2.0 / 3.0 * (Qy - Say),
              Bx + 2.0 / 3.0 * (Qx - Bx), By + 2.0 / 3.0 * (Qy - By), Mx, My);
        break;
      }
      case opClosePath:
        // Draws back to the figure start, which an earlier segment has taken.
        Px = Sx;
        Py = Sy;
        PenTaken = false;
        break;
      case opCloseFrom:
        Px = Q[0];
        Py = Q[1];
        Sx = Q[2];
        Sy = Q[3];
        PenTaken = false;
        break;
      case opTransform:
        if constexpr (std::is_same_v<T, float>) {
          std::memcpy(M, Q, sizeof M);
          HaveMatrix = true;
          PenTaken = false;
        }
        break;
      case opAddShape:
        HaveMatrix = false;
        PenTaken = false;
        break;
      default:
        break;
    }
  }
  if (!Any) return false;
  // Device units: x × scale, -(y × scale).
  const double Ax = X0 * AScale, Bx = X1 * AScale, Ay = -(Y0 * AScale), By = -(Y1 * AScale);
  XMin = std::min(Ax, Bx);
  XMax = std::max(Ax, Bx);
  YMin = std::min(Ay, By);
  YMax = std::max(Ay, By);
  return true;
}

bool TkvGlyphDrawingData::GetBounds(double& XMin, double& YMin, double& XMax, double& YMax) const {
  if (Packed())
    return BoundsOf(FPacked.data(), FPackShift ? FScale * 0.5 : FScale, XMin, YMin, XMax, YMax);
  return BoundsOf(FPoints.data(), FScale, XMin, YMin, XMax, YMax);
}

// ---- TkvFontProgramBytes ----

TkvFontProgramBytes::~TkvFontProgramBytes() { UnmapFontFile(FMap, FSize); }

std::shared_ptr<const TkvFontProgramBytes> TkvFontProgramBytes::FromFile(
    const std::string& FileName, uint64_t AMaxSize) {
  auto R = std::make_shared<TkvFontProgramBytes>();
  std::string Reason;
  switch (MapFontFile(FileName, AMaxSize, R->FMap, R->FSize, R->FOwned, Reason)) {
    case TFontFileResult::ffOpened:
      break;
    case TFontFileResult::ffCannotOpen:
      throw EFOpenError("Cannot open file \"" + FileName + "\". " + Reason);
    case TFontFileResult::ffCannotRead:
      throw EReadError("Cannot read file \"" + FileName + "\". " + Reason);
    case TFontFileResult::ffTooLarge:
      return std::make_shared<const TkvFontProgramBytes>();
  }
  if (R->FMap) {
    R->FData = static_cast<const uint8_t*>(R->FMap);
  } else {
    R->FData = R->FOwned.data();
    R->FSize = R->FOwned.size();
  }
  return R;
}

// ---- TkvBaseFontHandler ----

TkvBaseFontHandler::~TkvBaseFontHandler() {
  if (FFreeStream && FStream) ReleaseStream(FStream);
}

bool TkvBaseFontHandler::Check(TkvStream* AStream) {
  FStream = AStream;
  if (!AStream) return false;
  try {
    auto Bytes = MakeFontBytes(ReadWholeFontStream(AStream));
    AStream->Reset();
    return CheckData(Bytes);
  } catch (...) {
    return false;
  }
}

std::vector<uint8_t> ReadWholeFontStream(TkvStream* AStream) {
  std::vector<uint8_t> R;
  if (!AStream) return R;
  AStream->Reset();
  // The size, where the stream knows it, only spares the copies of a growing buffer.
  const int64_t Hint = AStream->GetSize();
  if (Hint > 0) R.reserve(static_cast<size_t>(std::min<int64_t>(Hint, KMaxProgramSize)));
  uint8_t Buf[65536];
  while (true) {
    int32_t N = AStream->Read(static_cast<void*>(Buf), static_cast<int32_t>(sizeof Buf));
    if (N <= 0) break;
    if (R.size() + static_cast<size_t>(N) > KMaxProgramSize) return {};
    R.insert(R.end(), Buf, Buf + N);
  }
  return R;
}

// ---- TkvFontEngine ----

TkvFontEngine::~TkvFontEngine() = default;

TkvBaseFontHandler* TkvFontEngine::Probe(const TkvFontBytes& AData, TkvStream* AStream) {
  if (!AData || AData->empty()) return nullptr;
  std::unique_ptr<TkvBaseFontHandler> Candidates[] = {
      std::make_unique<TkvOTFHandler>(), std::make_unique<TkvTTFHandler>(),
      std::make_unique<TkvType1PFBHandler>(), std::make_unique<TkvType1CFFHandler>(),
      std::make_unique<TkvCIDFontHandler>()};
  for (auto& H : Candidates) {
    bool Ok = false;
    try {
      H->SetStream(AStream);
      Ok = H->CheckData(AData);
    } catch (...) {
      Ok = false;
    }
    if (Ok) {
      FFontHandlers.push_back(std::move(H));
      return FFontHandlers.back().get();
    }
  }
  return nullptr;
}

TkvBaseFontHandler* TkvFontEngine::CreateFontFromStream(TkvStream* Stream) {
  if (!Stream) return nullptr;
  TkvFontBytes Data;
  try {
    Data = MakeFontBytes(ReadWholeFontStream(Stream));
    Stream->Reset();
  } catch (...) {
    return nullptr;
  }
  return Probe(Data, Stream);
}

TkvBaseFontHandler* TkvFontEngine::CreateFontFromBytes(std::vector<uint8_t> Data) {
  if (Data.size() > KMaxProgramSize) return nullptr;
  return Probe(MakeFontBytes(std::move(Data)), nullptr);
}

TkvBaseFontHandler* TkvFontEngine::CreateFontFromBytes(const TkvFontBytes& Data) {
  if (!Data || Data->size() > KMaxProgramSize) return nullptr;
  return Probe(Data, nullptr);
}

TkvBaseFontHandler* TkvFontEngine::CreateFontFromFile(const std::string& FileName) {
  // Mapped, not copied: the handler holds the mapping, and reading the program
  // touches only the tables and glyphs it reads.
  return Probe(TkvFontProgramBytes::FromFile(FileName, KMaxProgramSize), nullptr);
}

// ---- text helpers ----

std::string ReadStreamLine(TkvStream* AStream) {
  std::string R;
  if (!AStream) return R;
  while (true) {
    int32_t C = AStream->GetChar();
    if (C < 0 || C == 10) break;
    if (C == 13) {
      if (AStream->LookChar() == 10) AStream->GetChar();
      break;
    }
    R += static_cast<char>(C);
  }
  return R;
}

std::string ReadReaderLine(TkvBinaryReader& AReader) {
  std::string R;
  while (true) {
    int32_t C = AReader.ReadByte();
    if (C < 0) break;
    R += static_cast<char>(C);
    if (C == 10) break;
    if (C == 13) break;
  }
  return R;
}

bool ReaderAtEnd(TkvBinaryReader& AReader) {
  TStream* S = AReader.GetBaseStream();
  return !S || S->GetPosition() >= S->GetSize();
}

char DigitToChar(uint8_t AValue) {
  if (AValue <= 9) return static_cast<char>('0' + AValue);
  if (AValue <= 37) return static_cast<char>(AValue + 55);
  return '?';
}

std::string IntToBase(int64_t AValue, int32_t ABase) {
  if (AValue <= 0 || ABase < 2) return "0";
  std::string R;
  while (AValue > 0) {
    R.insert(R.begin(), DigitToChar(static_cast<uint8_t>(AValue % ABase)));
    AValue /= ABase;
  }
  return R;
}

int32_t OctalToInt(const std::string& AText) {
  int64_t R = 0;
  if (AText.empty()) throw EConvertError("'' is not a valid integer value");
  for (char C : AText) {
    if (C < '0' || C > '9') throw EConvertError("'" + AText + "' is not a valid integer value");
    R = R * 8 + (C - '0');
    if (R > INT32_MAX) throw EConvertError("'" + AText + "' is not a valid integer value");
  }
  return static_cast<int32_t>(R);
}

}  // namespace vellumo
