/*
 * Does the arithmetic of affine matrices: reading them from and writing them to PDF arrays,
 * multiplying and inverting. Products and determinants are formed in long double and rounded to
 * double when stored, which limits the error of chained transformations. PreMultiply and
 * GetInverse return new objects, whereas SetValues and Inverse change the matrix in place.
 */
#include "pdf/page/graphics/PDMatrix.h"

#include "pdf/core/objects/PDArray.h"

namespace vellumo {

namespace {
double ElementValue(const TkvPDBaseObject* E) {
  if (!E) return 0;
  if (E->IsReal()) return static_cast<double>(static_cast<const TkvPDReal*>(E)->GetValue());
  if (E->IsInteger()) return static_cast<double>(static_cast<const TkvPDInteger*>(E)->GetValue());
  return 0;
}
}  // namespace

TkvPDMatrix::TkvPDMatrix(const TkvPDBaseObject* ArrayObject) {
  if (!ArrayObject || !ArrayObject->IsArray()) return;
  auto* A = static_cast<const TkvPDArray*>(ArrayObject);
  // Returning early leaves the identity set by the member initialisers.
  if (A->GetLength() < 6) return;
  SetValues(ElementValue(A->Get(0)), ElementValue(A->Get(1)), ElementValue(A->Get(2)),
            ElementValue(A->Get(3)), ElementValue(A->Get(4)), ElementValue(A->Get(5)));
}

void TkvPDMatrix::SetValues(double AM11, double AM12, double AM21, double AM22, double ADx,
                            double ADy) {
  FM11 = AM11;
  FM12 = AM12;
  FM21 = AM21;
  FM22 = AM22;
  FDx = ADx;
  FDy = ADy;
}

TkvPDObjectPtr TkvPDMatrix::GetArray() const {
  auto A = std::make_unique<TkvPDArray>(nullptr);
  for (double V : {FM11, FM12, FM21, FM22, FDx, FDy}) A->Add(std::make_unique<TkvPDReal>(V));
  return A;
}

// Order matters. Scaling by 2 and then moving by 10 gives Dx = 0 * 2 + 10 = 10 in effect, while
// moving first gives 10 * 2 = 20.
TkvPDMatrix kvMultiply(const TkvPDMatrix& A, const TkvPDMatrix& S) {
  using L = long double;
  const L a11 = A.GetM11(), a12 = A.GetM12(), a21 = A.GetM21(), a22 = A.GetM22();
  const L adx = A.GetDx(), ady = A.GetDy();
  const L s11 = S.GetM11(), s12 = S.GetM12(), s21 = S.GetM21(), s22 = S.GetM22();
  return TkvPDMatrix(static_cast<double>(a11 * s11 + a12 * s21),
                     static_cast<double>(a11 * s12 + a12 * s22),
                     static_cast<double>(a21 * s11 + a22 * s21),
                     static_cast<double>(a21 * s12 + a22 * s22),
                     static_cast<double>(adx * s11 + ady * s21 + S.GetDx()),
                     static_cast<double>(adx * s12 + ady * s22 + S.GetDy()));
}

std::unique_ptr<TkvPDMatrix> TkvPDMatrix::PreMultiply(const TkvPDMatrix& AMatrix) const {
  return std::make_unique<TkvPDMatrix>(kvMultiply(AMatrix, *this));
}

std::unique_ptr<TkvPDMatrix> TkvPDMatrix::GetInverse() const {
  auto R = std::make_unique<TkvPDMatrix>(*this);
  const double Det = static_cast<double>(static_cast<long double>(FM11) * FM22 -
                                         static_cast<long double>(FM12) * FM21);
  // Tested here as well because Inverse leaves a singular matrix unchanged, which would hand back
  // the original instead of the identity.
  if (Det == 0) return std::make_unique<TkvPDMatrix>();
  R->Inverse();
  return R;
}

void TkvPDMatrix::Inverse() {
  using L = long double;
  const double Det = static_cast<double>(static_cast<L>(FM11) * FM22 - static_cast<L>(FM12) * FM21);
  // Only a determinant of exactly 0 counts as singular; a tiny one still divides and can give huge
  // elements.
  if (Det == 0) return;
  // The copy is needed because later lines use elements that earlier ones have already
  // overwritten, such as FM11 when FM22 is set.
  const TkvPDMatrix O = *this;
  FM11 = static_cast<double>(O.FM22 / static_cast<L>(Det));
  FM12 = static_cast<double>(-O.FM12 / static_cast<L>(Det));
  FM21 = static_cast<double>(-O.FM21 / static_cast<L>(Det));
  FM22 = static_cast<double>(O.FM11 / static_cast<L>(Det));
  // The offset is the old one sent through the inverted linear part and negated. For [2 0 0 4 10
  // 20], Det is 8 and Dx = (0 * 20 - 4 * 10) / 8 = -5.
  FDx = static_cast<double>((static_cast<L>(O.FM21) * O.FDy - static_cast<L>(O.FM22) * O.FDx) / Det);
  FDy = static_cast<double>(-(static_cast<L>(O.FM11) * O.FDy - static_cast<L>(O.FM12) * O.FDx) / Det);
}

// The comparison is exact, so a product that differs from the identity by rounding alone gives
// false.
bool TkvPDMatrix::IsIdentity() const {
  return FM11 == 1 && FM12 == 0 && FM21 == 0 && FM22 == 1 && FDx == 0 && FDy == 0;
}

}  // namespace vellumo
