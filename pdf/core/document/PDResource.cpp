/*
 * Reads and extends a resource dictionary by kind, with one sub-dictionary per kind. Lookups and
 * counts go through GetKindDict, so a missing or non-dictionary sub-dictionary reads as nullptr or
 * 0. GetResourceName only proposes a free name; it is taken once AddEntry stores it.
 */
#include "pdf/core/document/PDResource.h"

#include <random>

#include "pdf/core/document/PDFileReference.h"

namespace vellumo {

namespace {
// Indexed by TkvPDResourceType, as is kPrefixes: both must keep the enum's order.
const char* const kKeys[] = {"ExtGState", "ColorSpace", "Pattern", "Shading",
                             "XObject",   "Font",       "ProcSet", "Properties"};
const char* const kPrefixes[] = {"PPGS", "PPCS", "PPPtrn", "PPShd", "PPXbj", "PPFnt", "PPProS", "PPProp"};

std::minstd_rand& Generator() {
  static std::minstd_rand G(1);
  return G;
}
}  // namespace

const char* kvResourceKey(TkvPDResourceType Type) { return kKeys[Type]; }

TkvPDDictionary* TkvPDResource::GetKindDict(TkvPDResourceType Type) const {
  auto* D = GetDict();
  TkvPDBaseObject* K = D ? D->LookUp(kKeys[Type]) : nullptr;
  return K && K->IsDict() ? static_cast<TkvPDDictionary*>(K) : nullptr;
}

TkvPDBaseObject* TkvPDResource::LookUp(TkvPDResourceType Type, const std::string& Name) const {
  auto* K = GetKindDict(Type);
  return K ? K->LookUp(Name) : nullptr;
}

int32_t TkvPDResource::Count(TkvPDResourceType Type) const {
  auto* K = GetKindDict(Type);
  return K ? K->GetLength() : 0;
}

void TkvPDResource::AddEntry(TkvPDResourceType Type, const std::string& Name,
                             const TkvPDBaseObject* Obj) {
  auto* D = GetDict();
  // A reference needs an object number, so a direct object is silently skipped.
  if (!D || !Obj || Obj->IsDirect()) return;
  TkvPDDictionary* K = GetKindDict(Type);
  if (!K) {
    kvSetEntry(D, kKeys[Type], std::make_unique<TkvPDDictionary>(D->GetParentDoc()));
    // Ownership of the new dictionary was moved away, so its pointer is looked up again.
    K = GetKindDict(Type);
  }
  kvSetEntry(K, Name.c_str(),
             std::make_unique<TkvPDIndirectRef>(Obj->GetObjNumber(), Obj->GetGenNumber()));
}

std::string TkvPDResource::GetResourceName(TkvPDResourceType Type) {
  TkvPDDictionary* K = GetKindDict(Type);
  for (;;) {
    // From the initial seed of 1 the first draw is 48271, giving PPFnt48271 for a font.
    std::string Name = kPrefixes[Type] + std::to_string(Generator()() % 2147483647u);
    if (!K || !K->LookupRefObj(Name)) return Name;
  }
}

void TkvPDResource::SeedResourceNames(uint32_t Seed) { Generator().seed(Seed); }

}  // namespace vellumo
