/*
 * Turns PDF streams and dictionaries into typed XObjects and reads form attributes on first use,
 * keeping each result in the object that was asked. An appearance stream goes from an annotation's
 * dictionary through /AP and /N to one stream, then hands that to the factory with itself as the
 * resource element, which is what lets a stream without /Subtype become a form. Returned pointers
 * stay owned by the object asked, except resources set from outside.
 */
#include "pdf/page/xobject/PDXObject.h"

#include "pdf/page/content/PDResourceObjects.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/page/xobject/PDImage.h"

namespace vellumo {

std::unique_ptr<TkvPDXObject> TkvPDXObject::MakeXObject(TkvPDDocIntf* AParentDoc,
                                                        TkvPDElement* AResourceElement,
                                                        TkvPDBaseObject* AXObjectDict,
                                                        const std::string& ATagName) {
  const TkvPDDictionary* D =
      AXObjectDict && (AXObjectDict->IsStream() || AXObjectDict->IsDict()) ? kvAsDict(AXObjectDict)
                                                                           : nullptr;
  const TkvPDBaseObject* Sub = kvLookUp(D, "Subtype");
  std::unique_ptr<TkvPDXObject> R;
  if (!Sub) {
    // FindIn passes its appearance stream here; for any other resource element a missing /Subtype
    // means no object.
    if (!dynamic_cast<TkvPDAppearanceStream*>(AResourceElement)) return nullptr;
    R = std::make_unique<TkvPDForm>(AParentDoc, AResourceElement, AXObjectDict);
    R->FSubType = xtForm;
    return R;
  }
  if (Sub->IsName("Image")) {
    R = std::make_unique<TkvPDImage>(AParentDoc, AResourceElement, AXObjectDict);
    R->FSubType = xtImage;
  } else if (Sub->IsName("Form")) {
    R = std::make_unique<TkvPDForm>(AParentDoc, AResourceElement, AXObjectDict);
    R->FSubType = xtForm;
  } else if (Sub->IsName("PS")) {
    R = std::make_unique<TkvPDPostScript>(AParentDoc, AResourceElement, AXObjectDict);
    R->FSubType = xtPostScript;
  } else {
    return nullptr;
  }
  R->FTagName = ATagName;
  return R;
}

TkvPDGroup::TkvPDGroup(TkvPDDocIntf* AParentDoc, TkvPDElement* AResourceElement,
                       TkvPDBaseObject* ABase)
    : TkvPDElement(ABase, AParentDoc, AResourceElement) {
  const TkvPDDictionary* D = kvAsDict(ABase);
  if (const TkvPDBaseObject* I = kvLookUp(D, "I"); I && I->IsBoolean())
    FIsIsolatedGroup = static_cast<const TkvPDBoolean*>(I)->GetValue();
  if (const TkvPDBaseObject* K = kvLookUp(D, "K"); K && K->IsBoolean())
    FIsKnockoutGroup = static_cast<const TkvPDBoolean*>(K)->GetValue();
}

TGrouptype TkvPDGroup::GetGroupSubtype() {
  // The value none stands both for "not looked up yet" and for "not a transparency group", so a
  // group of the second kind is looked up again on each call.
  if (FGroupSubtype == none)
    if (const TkvPDBaseObject* S = kvLookUp(kvAsDict(FBaseObject), "S"); S && S->IsName("Transparency"))
      FGroupSubtype = transparency;
  return FGroupSubtype;
}

TkvPDForm::TkvPDForm(TkvPDDocIntf* AParentDoc, TkvPDElement* AResourceElement,
                     TkvPDBaseObject* ABase)
    : TkvPDXObject(AParentDoc, AResourceElement, ABase) {}

TkvPDForm::~TkvPDForm() = default;

int32_t TkvPDForm::GetFormType() {
  // A missing or non-integer /FormType also gives -1, so the flag, not the value, tells that the
  // lookup is done.
  if (!FFormTypeRead && FBaseObject && FBaseObject->IsStream()) {
    FFormTypeRead = true;
    const TkvPDBaseObject* T = kvLookUp(kvAsDict(FBaseObject), "FormType");
    FFormType = T && T->IsInteger()
                    ? static_cast<int32_t>(static_cast<const TkvPDInteger*>(T)->GetValue())
                    : -1;
  }
  return FFormType;
}

TkvPDRect* TkvPDForm::GetBBox() {
  if (!FBBox && FBaseObject && FBaseObject->IsStream()) {
    TkvPDBaseObject* B = kvLookUp(kvAsDict(FBaseObject), "BBox");
    if (B && B->IsArray()) FBBox = std::make_unique<TkvPDRect>(static_cast<TkvPDArray*>(B));
  }
  return FBBox.get();
}

TkvPDMatrix* TkvPDForm::GetMatrix() {
  // A null matrix is a valid answer, so the flag stops repeated lookups. GetBBox has no such flag
  // and searches again while /BBox is missing.
  if (!FMatrixRead && FBaseObject && FBaseObject->IsStream()) {
    FMatrixRead = true;
    TkvPDBaseObject* M = kvLookUp(kvAsDict(FBaseObject), "Matrix");
    if (M && M->IsArray()) FMatrix = std::make_unique<TkvPDMatrix>(M);
  }
  return FMatrix.get();
}

TkvPDElement* TkvPDForm::GetResources() {
  // Resources set from outside are found here first and so win over the form's own /Resources.
  if (FResources) return FResources;
  if (!FBaseObject || !FBaseObject->IsStream()) return nullptr;
  TkvPDBaseObject* R = kvLookUp(kvAsDict(FBaseObject), "Resources");
  if (!R || !R->IsDict()) return nullptr;
  FOwnResources = std::make_unique<TkvPDResourceObjects>(FParentDoc, this, R);
  FResources = FOwnResources.get();
  return FResources;
}

void TkvPDForm::SetResources(TkvPDElement* Value) {
  // The form does not own Value: it must outlive every use through GetResources.
  FResources = Value;
  FResourcesInherited = true;
}

TkvPDGroup* TkvPDForm::GetGroup() {
  if (!FGroup && FBaseObject && FBaseObject->IsStream()) {
    TkvPDBaseObject* G = kvLookUp(kvAsDict(FBaseObject), "Group");
    if (G && G->IsDict()) FGroup = std::make_unique<TkvPDGroup>(FParentDoc, FParentElement, G);
  }
  return FGroup.get();
}

TkvPDRect* TkvPDAppearanceStream::GetDestRect() {
  if (!FDestRect) {
    TkvPDBaseObject* R = kvLookUp(kvAsDict(FBaseObject), "Rect");
    if (!R || !R->IsArray()) return nullptr;
    FDestRect = std::make_unique<TkvPDRect>(static_cast<TkvPDArray*>(R));
  }
  // Both edges are read before either is set: Left 100 and Right 20 become 20 and 100. Top and
  // bottom are not reordered.
  if (FDestRect->GetLeft() > FDestRect->GetRight()) {
    const double L = FDestRect->GetLeft(), Rt = FDestRect->GetRight();
    FDestRect->SetLeft(Rt);
    FDestRect->SetRight(L);
  }
  return FDestRect.get();
}

TkvPDXObject* TkvPDAppearanceStream::FindIn(TkvPDBaseObject* Dict) {
  TkvPDDictionary* D = kvAsDict(Dict);
  TkvPDDictionary* AP = kvAsDict(kvLookUp(D, "AP"));
  if (!AP || !kvLookUp(D, "AP")->IsDict()) return nullptr;
  TkvPDBaseObject* N = AP->LookUp("N");
  if (!N) return nullptr;
  TkvPDBaseObject* S = N;
  if (N->IsDict()) {
    // When /N is a dictionary of states, the state comes from FValue, else from the annotation's
    // own /AS, even if Dict is the parent. With /AS "Yes" the entry "Yes" is tried first, then
    // "Off".
    std::string Value = FValue;
    if (Value.empty())
      if (const std::string* AS = kvNameOf(kvLookUp(kvAsDict(FBaseObject), "AS"))) Value = *AS;
    TkvPDDictionary* ND = static_cast<TkvPDDictionary*>(N);
    S = ND->LookUp(Value);
    if (!S) S = ND->LookUp("Off");
  }
  if (!S || !S->IsStream()) return nullptr;
  // FXObject keeps the result alive and lets GetFormXObject skip the search next time; a failed
  // search is repeated.
  FXObject = TkvPDXObject::MakeXObject(FParentDoc, this, S, "");
  return FXObject.get();
}

TkvPDXObject* TkvPDAppearanceStream::GetFormXObject() {
  if (FXObject) return FXObject.get();
  TkvPDDictionary* D = kvAsDict(FBaseObject);
  // An /AP entry on the annotation itself settles the matter: if it yields nothing, the parent is
  // not tried.
  if (kvLookUp(D, "AP")) return FindIn(FBaseObject);
  const TkvPDBaseObject* Sub = kvLookUp(D, "Subtype");
  if (Sub && !Sub->IsName("Widget")) return nullptr;
  // This flag blocks only the appearance inherited from /Parent; the annotation's own /AP was
  // handled above.
  if (FNeedAppearances) return nullptr;
  TkvPDBaseObject* Parent = kvLookUp(D, "Parent");
  if (!Parent || !Parent->IsDict()) return nullptr;
  return FindIn(Parent);
}

}  // namespace vellumo
