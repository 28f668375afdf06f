// TkvPDMatrix: the 2-D affine transformation of the graphics model (CTM, text
// matrix, form, pattern and font matrices). Points are row vectors multiplied
// on the left, as in PDF: (x, y) maps to (x·M11 + y·M21 + Dx, x·M12 + y·M22 + Dy).
// Applying A first and then B is A × B.
#pragma once

#include <memory>

#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/kvObject.h"

namespace vellumo {

class TkvPDMatrix : public TkvObject {
 public:
  TkvPDMatrix() = default;
  TkvPDMatrix(double AM11, double AM12, double AM21, double AM22, double ADx, double ADy)
      : FM11(AM11), FM12(AM12), FM21(AM21), FM22(AM22), FDx(ADx), FDy(ADy) {}
  // From a PDF array of at least six numbers (elements 0 to 5); the identity for
  // anything else. A non-real element is read as an integer (0 when it is none).
  explicit TkvPDMatrix(const TkvPDBaseObject* ArrayObject);

  double GetM11() const { return FM11; }
  double GetM12() const { return FM12; }
  double GetM21() const { return FM21; }
  double GetM22() const { return FM22; }
  double GetDx() const { return FDx; }
  double GetDy() const { return FDy; }
  void SetM11(double V) { FM11 = V; }
  void SetM12(double V) { FM12 = V; }
  void SetM21(double V) { FM21 = V; }
  void SetM22(double V) { FM22 = V; }
  void SetDx(double V) { FDx = V; }
  void SetDy(double V) { FDy = V; }

  void SetValues(double AM11, double AM12, double AM21, double AM22, double ADx, double ADy);
  void Assign(const TkvPDMatrix& Value) { *this = Value; }
  std::unique_ptr<TkvPDMatrix> Copy() const { return std::make_unique<TkvPDMatrix>(*this); }
  // A new direct array of six reals.
  TkvPDObjectPtr GetArray() const;
  // AMatrix × Self: AMatrix applied first, then Self.
  std::unique_ptr<TkvPDMatrix> PreMultiply(const TkvPDMatrix& AMatrix) const;
  // The inverse; the identity when Self is singular.
  std::unique_ptr<TkvPDMatrix> GetInverse() const;
  // Replaces Self by its inverse; unchanged when singular.
  void Inverse();
  bool IsIdentity() const;

  // Helpers of this code base (no counterpart in the model above): the point
  // and the linear part through the matrix.
  void Apply(double X, double Y, double& OX, double& OY) const {
    OX = X * FM11 + Y * FM21 + FDx;
    OY = X * FM12 + Y * FM22 + FDy;
  }
  void ApplyDelta(double X, double Y, double& OX, double& OY) const {
    OX = X * FM11 + Y * FM21;
    OY = X * FM12 + Y * FM22;
  }

 private:
  double FM11 = 1, FM12 = 0, FM21 = 0, FM22 = 1, FDx = 0, FDy = 0;
};

// A × B (A applied first), computed in extended precision.
TkvPDMatrix kvMultiply(const TkvPDMatrix& A, const TkvPDMatrix& B);

}  // namespace vellumo
