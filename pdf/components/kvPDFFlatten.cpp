#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDObjectStore.h"
#include "pdf/core/document/PDResource.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDAnnot.h"
#include "pdf/page/forms/PDAcroForm.h"
#include "pdf/page/forms/PDFormField.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/page/xobject/PDXObject.h"

namespace vellumo {

namespace {

std::string Num(double V) { return PDFFloatToStr(V); }

// A new content stream holding Text; the reference to it.
TkvPDObjectPtr NewContentStream(TkvPDDocIntf* Doc, TkvPDObjectStore& Store,
                                const std::string& Text) {
  const uint32_t N = Store.NewObjectNumber();
  auto Dict = std::make_unique<TkvPDDictionary>(Doc);
  Dict->Add("Length", std::make_unique<TkvPDInteger>(static_cast<int32_t>(Text.size())));
  auto* M = new TMemoryStream(std::vector<uint8_t>(Text.begin(), Text.end()));
  auto S = std::make_unique<TkvPDStream>(new TkvMemoryStream(M, 0, 0, false, true), std::move(Dict),
                                         N, 0);
  S->SetIsChanged(true);
  Store.AddToCollection(std::move(S));
  return std::make_unique<TkvPDIndirectRef>(N, 0);
}

// The page's content as "q", its own streams, then "Q" followed by Drawn, so
// that a graphics state the page leaves behind cannot move the drawn widgets.
void AppendContent(TkvPDPage& Page, const std::string& Drawn) {
  TkvPDDictionary* D = Page.GetDict();
  TkvPDObjectStore* Store = Page.GetStore();
  if (!D || !Store) return;
  auto A = std::make_unique<TkvPDArray>(D->GetParentDoc());
  A->Add(NewContentStream(D->GetParentDoc(), *Store, "q\n"));
  TkvPDBaseObject* C = D->LookupRefObj("Contents");
  TkvPDBaseObject* Resolved = D->LookUp("Contents");
  if (C && C->IsIndirectRef() && Resolved && Resolved->IsStream()) {
    A->Add(C->Clone());
  } else if (Resolved && Resolved->IsArray()) {
    auto* Arr = static_cast<TkvPDArray*>(Resolved);
    for (int32_t I = 0; I < Arr->GetLength(); ++I)
      if (TkvPDBaseObject* E = Arr->GetRefObj(I); E && E->IsIndirectRef()) A->Add(E->Clone());
  }
  A->Add(NewContentStream(D->GetParentDoc(), *Store, "\nQ\n" + Drawn));
  kvSetEntry(D, "Contents", std::move(A));
}

// N numbers of the array entry Key of D; false when it is missing, shorter or
// holds anything but numbers (a longer array is cut to N).
template <size_t N>
bool Numbers(const TkvPDDictionary* D, const char* Key, double (&Out)[N]) {
  const TkvPDArray* A = kvAsArray(kvLookUp(D, Key));
  if (!A || A->GetLength() < static_cast<int32_t>(N)) return false;
  for (size_t I = 0; I < N; ++I) {
    const TkvPDBaseObject* O = A->Get(static_cast<int32_t>(I));
    if (!kvIsNumber(O)) return false;
    Out[I] = kvNumber(O);
    if (!std::isfinite(Out[I])) return false;
  }
  return true;
}

// The drawing of one widget's normal appearance at its rectangle, or empty
// when it has none to draw. The appearance's bounding box, taken through its
// matrix, is fitted to the rectangle (all in the page's default space, as the
// file writes them); the form is named in the page's resources.
std::string DrawWidget(TkvPDPage& Page, TkvPDBaseObject* Widget) {
  TkvPDDictionary* WD = kvAsDict(Widget);
  // Bit 2 of /F: hidden.
  if (!WD || (static_cast<int64_t>(kvNumber(kvLookUp(WD, "F"))) & 2) != 0) return {};
  // The state shown is /AS; a widget without one shows the state its field's
  // value names (radio items and check boxes of forms that leave /AS to the
  // viewer), else "Off".
  std::string State;
  if (!kvNameOf(kvLookUp(WD, "AS"))) {
    const std::string* V = kvNameOf(kvLookUp(WD, "V"));
    if (!V) V = kvNameOf(kvLookUp(kvAsDict(kvLookUp(WD, "Parent")), "V"));
    if (V) State = *V;
  }
  TkvPDAppearanceStream AP(Page.GetParentDoc(), WD, State);
  TkvPDXObject* X = AP.GetFormXObject();
  if (!X || !X->IsForm()) return {};
  TkvPDBaseObject* Obj = X->GetBaseObject();
  TkvPDStream* S = kvAsStream(Obj);
  if (!S || Obj->GetObjNumber() == 0) return {};
  double R[4], B[4], M[6] = {1, 0, 0, 1, 0, 0};
  if (!Numbers(WD, "Rect", R) || !Numbers(S->GetDict(), "BBox", B)) return {};
  if (kvLookUp(S->GetDict(), "Matrix") && !Numbers(S->GetDict(), "Matrix", M)) return {};
  const double RL = std::min(R[0], R[2]), RR = std::max(R[0], R[2]);
  const double RB = std::min(R[1], R[3]), RT = std::max(R[1], R[3]);
  // The corners of the bounding box through the form matrix.
  double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  bool First = true;
  for (double PX : {B[0], B[2]})
    for (double PY : {B[1], B[3]}) {
      const double TX = M[0] * PX + M[2] * PY + M[4], TY = M[1] * PX + M[3] * PY + M[5];
      if (First) MinX = MaxX = TX, MinY = MaxY = TY, First = false;
      MinX = std::min(MinX, TX), MaxX = std::max(MaxX, TX);
      MinY = std::min(MinY, TY), MaxY = std::max(MaxY, TY);
    }
  const double BW = MaxX - MinX, BH = MaxY - MinY;
  if (!(BW > 1e-6) || !(BH > 1e-6) || !std::isfinite(BW) || !std::isfinite(BH)) return {};
  const double SX = (RR - RL) / BW, SY = (RT - RB) / BH;
  // A form drawn with Do needs its type; appearance streams may omit it.
  if (TkvPDDictionary* SD = S->GetDict(); SD && !SD->LookUp("Subtype")) {
    SD->Add("Type", std::make_unique<TkvPDName>("XObject"));
    SD->Add("Subtype", std::make_unique<TkvPDName>("Form"));
    Obj->SetIsChanged(true);
  }
  const std::string Name = "FlatAP" + std::to_string(Obj->GetObjNumber());
  Page.AddResource(resXObject, Name, Obj);
  return "q " + Num(SX) + " 0 0 " + Num(SY) + " " + Num(RL - SX * MinX) + " " +
         Num(RB - SY * MinY) + " cm /" + Name + " Do Q\n";
}

bool IsWidget(const TkvPDBaseObject* A) {
  const TkvPDBaseObject* Sub = kvLookUp(kvAsDict(A), "Subtype");
  return Sub && Sub->IsName("Widget");
}

// The field a widget belongs to (its group's field for a kid widget).
TkvPDFormField* OwnerField(TkvPDAcroForm& Form, TkvPDBaseObject* Widget) {
  TkvPDFormField* F = Form.GetAcroFormField(Widget);
  while (F && F->GetGroupParent() && F->GetGroupParent() != F) F = F->GetGroupParent();
  return F;
}

// Draws the widgets of Page that Keep accepts into its content.
template <typename TKeep>
void DrawWidgets(TkvPDAcroForm& Form, TkvPDPage& Page, TKeep Keep) {
  // The page's own /Annots: every widget dictionary, radio items included.
  const TkvPDArray* Annots = kvAsArray(kvLookUp(Page.GetDict(), "Annots"));
  if (!Annots) return;
  std::string Drawn;
  for (int32_t I = 0; I < Annots->GetLength(); ++I) {
    TkvPDBaseObject* A = Annots->Get(I);
    if (!IsWidget(A) || !Keep(OwnerField(Form, A))) continue;
    // A form that asks viewers to build the appearances may carry stale or empty
    // ones for its values: the filled text and choice widgets get theirs written anew.
    TkvPDFormField* F = Form.GetAcroFormField(A);
    if (F && F->GetNeedAppearances()) {
      const TkvFormFieldType K = F->GetFormFieldType();
      if ((K == ftText || K == ftListBox || K == ftComboBox) && !F->GetValue().empty())
        F->WriteAppearance(&Page);
    }
    Drawn += DrawWidget(Page, A);
  }
  if (!Drawn.empty()) AppendContent(Page, Drawn);
}

}  // namespace

void TkvExPDFDocument::FlattenFormFieldsOnPage(const std::string& APageRange) {
  if (!FIsLoaded) return;
  TkvPageNumbers Pages;
  ParsePageRange(APageRange, FPDDoc->PageCount(), Pages);
  TkvPDAcroForm* Form = FPDDoc->GetCatalog() ? FPDDoc->GetCatalog()->GetForm() : nullptr;
  if (!Form) return;
  Form->WriteMissingAppearances();
  for (int32_t P : Pages) {
    TkvPDPage* Page = FPDDoc->GetPage(P);
    if (!Page || Page->GetFormFieldCount() == 0) continue;
    DrawWidgets(*Form, *Page, [](TkvPDFormField*) { return true; });
    for (int32_t I = Page->GetFormFieldCount(); I >= 1; --I) Page->RemoveFormField(I);
  }
}

void TkvExPDFDocument::FlattenFormFields(int32_t FieldNo) {
  if (!FIsLoaded) return;
  TkvPDAcroForm* Form = FPDDoc->GetCatalog() ? FPDDoc->GetCatalog()->GetForm() : nullptr;
  if (!Form) return;
  const std::vector<TkvPDFormField*>& Fields = Form->GetFormFields();
  if (FieldNo < 1 || FieldNo > static_cast<int32_t>(Fields.size())) return;
  FlattenFormFields(Fields[FieldNo - 1]->GetFieldName());
}

void TkvExPDFDocument::FlattenFormFields(const std::string& FieldName) {
  if (!FIsLoaded) return;
  TkvPDAcroForm* Form = FPDDoc->GetCatalog() ? FPDDoc->GetCatalog()->GetForm() : nullptr;
  bool Found = false;
  if (Form)
    for (TkvPDFormField* F : Form->GetFormFields()) Found = Found || F->GetFieldName() == FieldName;
  if (!Found) throw EFieldNotFound("Field (" + FieldName + ") does not exist");
  Form->WriteMissingAppearances();
  for (int32_t P = 1; P <= FPDDoc->PageCount(); ++P) {
    TkvPDPage* Page = FPDDoc->GetPage(P);
    if (!Page || !Page->GetFormField(FieldName)) continue;
    DrawWidgets(*Form, *Page,
                [&](TkvPDFormField* F) { return F && F->GetFieldName() == FieldName; });
    Page->RemoveFormField(FieldName);
  }
}

}  // namespace vellumo
