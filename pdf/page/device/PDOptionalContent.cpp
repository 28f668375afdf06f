#include "pdf/page/device/PDOptionalContent.h"

#include <vector>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/page/graphics/PDObjectUtil.h"

namespace vellumo {

namespace {

// Visibility expressions and membership dictionaries nest at most this deep, and one
// answer looks at most at this many operands (an expression that names one array twice at
// every level would otherwise take 2^depth steps); beyond either, content counts as visible.
constexpr int kMaxDepth = 32;
constexpr int kMaxOperands = 4096;

TkvPDBaseObject* Resolve(TkvPDDocIntf* Doc, TkvPDBaseObject* O) {
  if (O && O->IsIndirectRef()) return Doc ? Doc->GetObject(O->GetObjNumber()) : nullptr;
  return O;
}

void AddGroups(const TkvPDArray* A, std::unordered_set<uint32_t>& Set) {
  if (!A) return;
  for (int32_t I = 0; I < A->GetLength(); ++I)
    if (const TkvPDBaseObject* R = A->GetRefObj(I); R && R->IsIndirectRef())
      Set.insert(R->GetObjNumber());
}

}  // namespace

TkvPDOptionalContent::TkvPDOptionalContent(TkvPDDocIntf* Doc) : FDoc(Doc) {
  auto* Base = dynamic_cast<TkvPDBaseDoc*>(Doc);
  if (!Base) return;
  TkvPDDictionary* Root = nullptr;
  try {
    Root = Base->GetDocRoot();
  } catch (...) {
    return;
  }
  const TkvPDDictionary* Props = kvAsDict(kvLookUp(Root, "OCProperties"));
  if (!Props || !Props->IsDict()) return;
  FPresent = true;
  const TkvPDDictionary* D = kvAsDict(Props->LookUp("D"));
  if (!D || !D->IsDict()) return;
  if (const TkvPDBaseObject* B = D->LookUp("BaseState")) FBaseOff = B->IsName("OFF");
  AddGroups(kvAsArray(D->LookUp("ON")), FOn);
  AddGroups(kvAsArray(D->LookUp("OFF")), FOff);
}

bool TkvPDOptionalContent::IsHidden(TkvPDBaseObject* OC) const {
  if (!FPresent || !OC) return false;
  // One answer per object: pages mark many runs with the same few groups.
  const bool Numbered = OC->IsIndirectRef();
  if (Numbered)
    if (auto It = FHidden.find(OC->GetObjNumber()); It != FHidden.end()) return It->second;
  FBudget = kMaxOperands;
  const bool Hidden = !Visible(OC, 0);
  if (Numbered) FHidden.emplace(OC->GetObjNumber(), Hidden);
  return Hidden;
}

bool TkvPDOptionalContent::GroupOn(TkvPDBaseObject* Ref) const {
  if (Ref && Ref->IsIndirectRef()) {
    const uint32_t N = Ref->GetObjNumber();
    if (FOff.count(N)) return false;
    if (FOn.count(N)) return true;
  }
  return !FBaseOff;
}

bool TkvPDOptionalContent::Visible(TkvPDBaseObject* Ref, int Depth) const {
  if (Depth > kMaxDepth || --FBudget < 0) return true;
  const TkvPDDictionary* D = kvAsDict(Resolve(FDoc, Ref));
  if (!D || !D->IsDict()) return true;
  const TkvPDBaseObject* Type = D->LookUp("Type");
  if (Type && Type->IsName("OCG")) return GroupOn(Ref);
  if (!Type || !Type->IsName("OCMD")) return true;
  // A visibility expression, when there is one, decides alone.
  if (TkvPDBaseObject* VE = D->LookUp("VE"); VE && VE->IsArray())
    return ExpressionVisible(VE, Depth + 1);
  // The groups: one, or an array of them (null entries are no groups).
  TkvPDBaseObject* OCGs = D->LookupRefObj("OCGs");
  std::vector<TkvPDBaseObject*> Groups;
  if (const TkvPDArray* A = kvAsArray(Resolve(FDoc, OCGs))) {
    for (int32_t I = 0; I < A->GetLength(); ++I)
      if (TkvPDBaseObject* G = A->GetRefObj(I); G && kvAsDict(Resolve(FDoc, G)))
        Groups.push_back(G);
  } else if (OCGs && kvAsDict(Resolve(FDoc, OCGs))) {
    Groups.push_back(OCGs);
  }
  if (Groups.empty()) return true;
  int On = 0;
  for (TkvPDBaseObject* G : Groups) On += GroupOn(G) ? 1 : 0;
  const int N = static_cast<int>(Groups.size());
  const TkvPDBaseObject* P = D->LookUp("P");
  if (P && P->IsName("AllOn")) return On == N;
  if (P && P->IsName("AnyOff")) return On < N;
  if (P && P->IsName("AllOff")) return On == 0;
  return On > 0;  // AnyOn, the default
}

bool TkvPDOptionalContent::ExpressionVisible(TkvPDBaseObject* VE, int Depth) const {
  if (Depth > kMaxDepth || --FBudget < 0) return true;
  const TkvPDArray* A = kvAsArray(Resolve(FDoc, VE));
  if (!A) {
    // An operand that is a group.
    const TkvPDDictionary* G = kvAsDict(Resolve(FDoc, VE));
    return G && G->IsDict() ? GroupOn(VE) : true;
  }
  if (A->GetLength() < 1) return true;
  const TkvPDBaseObject* Op = A->Get(0);
  const bool And = Op && Op->IsName("And"), Not = Op && Op->IsName("Not");
  if (!And && !Not && !(Op && Op->IsName("Or"))) return true;
  if (Not) return A->GetLength() < 2 || !ExpressionVisible(A->GetRefObj(1), Depth + 1);
  bool Any = false, All = true;
  for (int32_t I = 1; I < A->GetLength(); ++I) {
    const bool V = ExpressionVisible(A->GetRefObj(I), Depth + 1);
    Any = Any || V;
    All = All && V;
  }
  if (A->GetLength() < 2) return true;
  return And ? All : Any;
}

}  // namespace vellumo
