// The path under construction while a content stream runs: sub-paths of points
// with line and cubic Bézier segments. Devices walk a sub-path with a point index
// from 0 for NumPoints steps: when the point after the index is a curve point
// they take a Bézier from points index..index+3 and advance by 3, otherwise a
// line to index+1 and advance by 1. Point queries clamp the index, so a
// sub-path without segments gives one line of zero length at its start.
#pragma once

#include <memory>
#include <vector>

#include "pdf/core/objects/kvObject.h"

namespace vellumo {

class TkvPDSubPath : public TkvObject {
 public:
  TkvPDSubPath(double X1, double Y1);

  void LineTo(double X1, double Y1);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  // Closes the sub-path: a line back to the first point unless the last point
  // already is the first point.
  void ClosePath();
  // Coordinates of point Index; an index at or past the end gives the last point.
  double X(int Index) const;
  double Y(int Index) const;
  // Whether point Index is a Bézier control point; false past the end.
  bool Curve(int Index) const;
  double LastX() const { return FX.back(); }
  double LastY() const { return FY.back(); }
  // The segment count (1 with no segment or one segment).
  int GetNumPoints() const { return FCount; }
  // The number of points stored.
  int GetPointCount() const { return static_cast<int>(FX.size()); }
  bool IsClosed() const { return FClosed; }
  std::unique_ptr<TkvPDSubPath> Copy() const { return std::make_unique<TkvPDSubPath>(*this); }
  void AddOffset(double Dx, double Dy);

 private:
  void CountSegment();

  std::vector<double> FX, FY;
  std::vector<bool> FCurve;
  bool FClosed = false;
  int FCount = 1;
  bool FIsIncreased = false;
};

class TkvPDPath {
 public:
  TkvPDPath() = default;
  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3);
  void Close();
  bool IsCurrentPoint() const { return !FSubPathList.empty() || FJustMoved; }
  bool IsPath() const { return !FSubPathList.empty(); }
  // Last point of the last sub-path; (first point) when there is none.
  double LastX() const { return FSubPathList.empty() ? FFirstX : FSubPathList.back()->LastX(); }
  double LastY() const { return FSubPathList.empty() ? FFirstY : FSubPathList.back()->LastY(); }
  double GetFirstX() const { return FFirstX; }
  double GetFirstY() const { return FFirstY; }
  TkvPDSubPath* GetSubPath(int Index) const {
    return Index >= 0 && Index < GetSubPathCount() ? FSubPathList[Index].get() : nullptr;
  }
  int GetSubPathCount() const { return static_cast<int>(FSubPathList.size()); }
  std::unique_ptr<TkvPDPath> Copy() const;
  // Appends copies of Path's sub-paths and clears the pending move-to.
  void Append(const TkvPDPath& Path);
  void AddOffset(double Dx, double Dy);

 private:
  void StartPendingSubPath();

  bool FJustMoved = false;
  double FFirstX = 0, FFirstY = 0;
  std::vector<std::unique_ptr<TkvPDSubPath>> FSubPathList;
};

}  // namespace vellumo
