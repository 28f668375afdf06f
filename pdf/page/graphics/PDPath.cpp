/*
 * Builds a path as a list of sub-paths, each held as parallel arrays of x, y and a control-point
 * flag. A move-to is only noted; the next line, curve or close creates its sub-path and then works
 * on the last one in the list. Copy and Append clone sub-paths, so paths share no points.
 */
#include "pdf/page/graphics/PDPath.h"

namespace vellumo {

TkvPDSubPath::TkvPDSubPath(double X1, double Y1) {
  FX.push_back(X1);
  FY.push_back(Y1);
  FCurve.push_back(false);
}

// FCount starts at 1, so the first segment only sets FIsIncreased: no segment or one gives 1,
// three give 3.
void TkvPDSubPath::CountSegment() {
  if (FIsIncreased) ++FCount;
  FIsIncreased = true;
}

void TkvPDSubPath::LineTo(double X1, double Y1) {
  FX.push_back(X1);
  FY.push_back(Y1);
  FCurve.push_back(false);
  CountSegment();
}

void TkvPDSubPath::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  FX.insert(FX.end(), {X1, X2, X3});
  FY.insert(FY.end(), {Y1, Y2, Y3});
  // Only the two control points are flagged, not the end point. A line then a curve store 5 points
  // flagged 0 0 1 1 0, with a count of 2.
  FCurve.insert(FCurve.end(), {true, true, false});
  CountSegment();
}

void TkvPDSubPath::ClosePath() {
  if (!(FX.back() == FX.front() && FY.back() == FY.front())) LineTo(FX.front(), FY.front());
  FClosed = true;
}

double TkvPDSubPath::X(int Index) const {
  // A negative index also gives the last point.
  return Index >= 0 && Index < GetPointCount() ? FX[Index] : FX.back();
}

double TkvPDSubPath::Y(int Index) const {
  return Index >= 0 && Index < GetPointCount() ? FY[Index] : FY.back();
}

bool TkvPDSubPath::Curve(int Index) const {
  return Index >= 0 && Index < GetPointCount() && FCurve[Index];
}

void TkvPDSubPath::AddOffset(double Dx, double Dy) {
  for (double& V : FX) V += Dx;
  for (double& V : FY) V += Dy;
}

// A second move-to before any drawing replaces the first and leaves no sub-path.
void TkvPDPath::MoveTo(double X, double Y) {
  FJustMoved = true;
  FFirstX = X;
  FFirstY = Y;
}

void TkvPDPath::StartPendingSubPath() {
  if (!FJustMoved) return;
  FSubPathList.push_back(std::make_unique<TkvPDSubPath>(FFirstX, FFirstY));
  FJustMoved = false;
}

void TkvPDPath::LineTo(double X, double Y) {
  StartPendingSubPath();
  // Without an earlier move-to the segment has no start point and is dropped.
  if (FSubPathList.empty()) return;
  FSubPathList.back()->LineTo(X, Y);
}

void TkvPDPath::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  StartPendingSubPath();
  if (FSubPathList.empty()) return;
  FSubPathList.back()->CurveTo(X1, Y1, X2, Y2, X3, Y3);
}

void TkvPDPath::Close() {
  if (FJustMoved) {
    // A close right after a move-to yields a closed sub-path of one point.
    StartPendingSubPath();
  } else if (!FSubPathList.empty() && LastX() == FFirstX && LastY() == FFirstY) {
    FSubPathList.push_back(std::make_unique<TkvPDSubPath>(FFirstX, FFirstY));
  }
  if (!FSubPathList.empty()) FSubPathList.back()->ClosePath();
}

std::unique_ptr<TkvPDPath> TkvPDPath::Copy() const {
  auto P = std::make_unique<TkvPDPath>();
  P->FJustMoved = FJustMoved;
  P->FFirstX = FFirstX;
  P->FFirstY = FFirstY;
  P->FSubPathList.reserve(FSubPathList.size());
  for (const auto& S : FSubPathList) P->FSubPathList.push_back(S->Copy());
  return P;
}

void TkvPDPath::Append(const TkvPDPath& Path) {
  for (const auto& S : Path.FSubPathList) FSubPathList.push_back(S->Copy());
  FJustMoved = false;
}

void TkvPDPath::AddOffset(double Dx, double Dy) {
  for (auto& S : FSubPathList) S->AddOffset(Dx, Dy);
}

}  // namespace vellumo
