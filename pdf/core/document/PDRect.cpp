#include "pdf/core/document/PDRect.h"

#include <cmath>

namespace vellumo {

double kvNumberOf(const TkvPDBaseObject* Obj) {
  if (!Obj) return 0.0;
  if (Obj->IsInteger())
    return static_cast<double>(static_cast<const TkvPDInteger*>(Obj)->GetValue());
  if (Obj->IsReal()) return static_cast<double>(static_cast<const TkvPDReal*>(Obj)->GetValue());
  return 0.0;
}

TkvPDRect::TkvPDRect(TkvPDArray* AArray) : FArray(AArray) {
  double* Sides[4] = {&FLeft, &FTop, &FRight, &FBottom};
  // A box read from a file is valid when it holds four numbers: callers that
  // only honour valid boxes (clipping to the crop box) must see it.
  bool AllNumbers = AArray != nullptr;
  for (int I = 0; I < 4; ++I) {
    const TkvPDBaseObject* E = AArray ? AArray->Get(I) : nullptr;
    AllNumbers = AllNumbers && E && (E->IsInteger() || E->IsReal());
    *Sides[I] = kvNumberOf(E);
  }
  FIsValid = AllNumbers;
}

TkvPDRect::TkvPDRect(double ALeft, double ATop, double ARight, double ABottom)
    : FLeft(ALeft), FTop(ATop), FRight(ARight), FBottom(ABottom), FIsValid(true) {}

void TkvPDRect::SetSide(int Index, double& Side, double X) {
  Side = X;
  FIsValid = true;
  if (!FArray) return;
  TkvPDBaseObject* E = FArray->Get(Index);
  if (!E) return;
  if (E->IsReal()) {
    static_cast<TkvPDReal*>(E)->SetValue(X);
  } else if (E->IsInteger()) {
    // Halves go to the even neighbour.
    static_cast<TkvPDInteger*>(E)->SetValue(static_cast<int64_t>(std::nearbyint(X)));
  }
}

void TkvPDRect::SetValues(double ALeft, double ATop, double ARight, double ABottom) {
  SetLeft(ALeft);
  SetTop(ATop);
  SetRight(ARight);
  SetBottom(ABottom);
}

void TkvPDRect::Assign(const TkvPDRect* Source) {
  if (!Source) return;
  SetValues(Source->FLeft, Source->FTop, Source->FRight, Source->FBottom);
}

}  // namespace vellumo
