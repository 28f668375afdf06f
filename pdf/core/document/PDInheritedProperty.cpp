#include "pdf/core/document/PDInheritedProperty.h"

namespace vellumo {

namespace {
// Every node's property is made by the tree walk, whose depth is bounded by
// the visited marks; this cap guards hand-made chains as well.
constexpr int kMaxAncestors = 4096;
}  // namespace

TkvPDBaseObject* TkvPDInheritedProperty::GetEntry(const char* Key) const {
  if (!FBaseObject || !FBaseObject->IsDict()) return nullptr;
  return static_cast<TkvPDDictionary*>(FBaseObject)->LookUp(Key);
}

TkvPDBaseObject* TkvPDInheritedProperty::GetEntryRefObj(const char* Key) const {
  if (!FBaseObject || !FBaseObject->IsDict()) return nullptr;
  return static_cast<TkvPDDictionary*>(FBaseObject)->LookupRefObj(Key);
}

int32_t TkvPDInheritedProperty::GetRotate() {
  TkvPDBaseObject* R = GetEntry("Rotate");
  if (R && R->IsInteger())
    FRotate = static_cast<int32_t>(static_cast<TkvPDInteger*>(R)->GetValue());
  return FRotate;
}

TkvPDBaseObject* TkvPDInheritedProperty::FindInherited(const char* Key, bool SkipRoot) const {
  const TkvPDInheritedProperty* P = this;
  for (int Level = 0; P && Level < kMaxAncestors; ++Level, P = P->GetParentProperty()) {
    if (SkipRoot && !P->GetParentProperty()) return nullptr;
    TkvPDBaseObject* V = P->GetEntryRefObj(Key);
    if (V && !V->IsNull()) return V;
  }
  return nullptr;
}

}  // namespace vellumo
