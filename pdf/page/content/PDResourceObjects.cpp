/*
 * Turns the entries of a resource dictionary into usable objects on demand and keeps them by name.
 * Each lookup hands Cached a small maker function, which runs only when the name is not in that
 * kind's map yet. Entries are not removed, so a returned pointer stays good as long as this object
 * lives, and a failed lookup keeps answering nullptr. Resource dictionaries of forms and the like
 * get child objects, kept by dictionary address instead of name.
 */
#include "pdf/page/content/PDResourceObjects.h"

#include "pdf/page/device/PDFontIntf.h"
#include "pdf/page/device/PDPattern.h"
#include "pdf/page/graphics/PDColorSpace.h"
#include "pdf/page/graphics/PDGState.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/page/xobject/PDImage.h"
#include "pdf/page/xobject/PDXObject.h"

namespace vellumo {

// A value that is not a dictionary is treated like a missing one.
TkvPDResourceObjects::TkvPDResourceObjects(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                                           TkvPDBaseObject* ABaseObject)
    : TkvPDResource(AParentDoc, AParentElement,
                    ABaseObject && ABaseObject->IsDict() ? ABaseObject : nullptr) {}

TkvPDResourceObjects::~TkvPDResourceObjects() = default;

namespace {
// The cached object of Name, made by Make on the first lookup (a miss is
// remembered too, so repeated unknown names cost one map search).
template <class T, class F>
T* Cached(std::map<std::string, std::unique_ptr<T>>& Cache, const std::string& Name, F&& Make) {
  auto It = Cache.find(Name);
  if (It != Cache.end()) return It->second.get();
  // If Make throws, nothing has been stored yet, so the next lookup of the name tries again.
  auto Obj = Make();
  T* R = Obj.get();
  Cache.emplace(Name, std::move(Obj));
  return R;
}
}  // namespace

TkvPDFontIntf* TkvPDResourceObjects::LookUpFont(const std::string& Tag, TkvPDFontFactory AFactory) {
  // The name alone is the key: AFactory counts only at the first lookup, and a later call with
  // another factory still gets the first font.
  return Cached(FFonts, Tag, [&]() -> std::unique_ptr<TkvPDFontIntf> {
    TkvPDBaseObject* D = LookUp(resFont, Tag);
    if (!D) return nullptr;
    // Catching here, inside the maker, makes a font that fails to build a remembered miss instead
    // of a new attempt at each use.
    try {
      return kvMakeFont(AFactory, FParentDoc, this, Tag, D);
    } catch (...) {
      return nullptr;
    }
  });
}

TkvPDXObject* TkvPDResourceObjects::LookUpXObject(const std::string& Tag) {
  return Cached(FXObjects, Tag, [&]() -> std::unique_ptr<TkvPDXObject> {
    TkvPDBaseObject* S = LookUp(resXObject, Tag);
    if (!S) return nullptr;
    auto X = TkvPDXObject::MakeXObject(FParentDoc, this, S, Tag);
    if (X && X->GetSubType() == xtForm) {
      auto* F = static_cast<TkvPDForm*>(X.get());
      // The form sits in this object's own cache, so the resources it borrows here last as long as
      // it does.
      if (!kvLookUp(kvAsDict(S), "Resources")) F->SetResources(this);
    }
    return X;
  });
}

TkvPDColorSpace* TkvPDResourceObjects::LookUpColorSpace(const std::string& Name) {
  return Cached(FColorSpaces, Name, [&]() -> std::unique_ptr<TkvPDColorSpace> {
    TkvPDBaseObject* S = LookUp(resColorSpace, Name);
    if (!S) return nullptr;
    // A pattern space comes as the bare name /Pattern or as an array such as [/Pattern
    // /DeviceRGB]. The check of Get(0) also covers an empty array.
    if (S->IsName("Pattern") || (S->IsArray() && static_cast<TkvPDArray*>(S)->Get(0) &&
                                 static_cast<TkvPDArray*>(S)->Get(0)->IsName("Pattern"))) {
      auto P = std::make_unique<TkvPDPatternColorSpace>(FParentDoc, S);
      return P;
    }
    return TkvPDColorSpace::MakeColorSpace(S, Name);
  });
}

TkvPDGState* TkvPDResourceObjects::LookUpGState(const std::string& Tag) {
  return Cached(FGStates, Tag, [&]() -> std::unique_ptr<TkvPDGState> {
    TkvPDBaseObject* D = LookUp(resExtGState, Tag);
    if (!D || !D->IsDict()) return nullptr;
    return std::make_unique<TkvPDGState>(FParentDoc, Tag, D, this);
  });
}

TkvPDPattern* TkvPDResourceObjects::LookUpPattern(const std::string& Name, int APatternType) {
  // Shadings and patterns have separate maps because one name, say P1, may stand in both
  // dictionaries for different things.
  if (APatternType == ptShading)
    return Cached(FShadings, Name, [&]() -> std::unique_ptr<TkvPDPattern> {
      TkvPDBaseObject* D = LookUp(resShading, Name);
      return D ? TkvPDPattern::MakeShaddingPattern(FParentDoc, this, Name, D) : nullptr;
    });
  return Cached(FPatterns, Name, [&]() -> std::unique_ptr<TkvPDPattern> {
    TkvPDBaseObject* D = LookUp(resPattern, Name);
    return D ? TkvPDPattern::MakePattern(FParentDoc, this, Name, D) : nullptr;
  });
}

TkvPDResourceObjects* TkvPDResourceObjects::GetChildResources(TkvPDBaseObject* ADict) {
  if (!ADict || !ADict->IsDict()) return nullptr;
  // A form that points back to this same dictionary shares this object and its caches, which also
  // avoids a child that repeats its parent.
  if (ADict == FBaseObject) return this;
  // The key is the dictionary's address, so the dictionary must outlive this object; another one
  // placed at a freed address would be given the old child.
  auto It = FChildren.find(ADict);
  if (It != FChildren.end()) return It->second.get();
  auto R = std::make_unique<TkvPDResourceObjects>(FParentDoc, this, ADict);
  TkvPDResourceObjects* P = R.get();
  FChildren.emplace(ADict, std::move(R));
  return P;
}

}  // namespace vellumo
