/*
 * Reads the alphas and the soft mask on first request and keeps what it finds, so a later change
 * to a found entry goes unseen.
 */
#include "pdf/page/graphics/PDGState.h"

#include "pdf/page/graphics/PDObjectUtil.h"

namespace vellumo {

long double TkvPDGState::ReadAlpha(const char* Key, long double& Cache) {
  // An absent or non-numeric entry leaves Cache at -1, so the next call looks it up again.
  if (Cache == -1) {
    if (const TkvPDBaseObject* V = kvLookUp(kvAsDict(FBaseObject), Key); kvIsNumber(V))
      Cache = V->IsReal() ? static_cast<const TkvPDReal*>(V)->GetValue()
                          : static_cast<long double>(static_cast<const TkvPDInteger*>(V)->GetValue());
  }
  return Cache;
}

long double TkvPDGState::GetStrokeAlpha() { return ReadAlpha("CA", FStrokeAlpha); }
long double TkvPDGState::GetNonStrokeAlpha() { return ReadAlpha("ca", FNonStrokeAlpha); }

TkvPDBaseObject* TkvPDGState::GetSMask() {
  if (!FSMask) {
    TkvPDBaseObject* V = kvLookUp(kvAsDict(FBaseObject), "SMask");
    if (V && V->IsDict()) FSMask = V;
  }
  return FSMask;
}

}  // namespace vellumo
