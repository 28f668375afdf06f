// Rebuilt appearances of changed fields (TkvPDFormField::PrepareAP) and the
// line breaking of multi-line text.
#include <cmath>

#include "pdf/core/document/PDDocument.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/forms/PDFieldAppearance.h"
#include "pdf/page/forms/PDFieldFonts.h"
#include "pdf/page/forms/PDFormField.h"
#include "pdf/page/forms/PDFormFieldKinds.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

void TkvPDFormField::WrapFieldText(const std::string& Text, int32_t FontSize, std::string& Result,
                                   double Width) {
  Result.clear();
  TkvFieldFontServices& S = kvFieldFontServices();
  const TkvFont& F = *FFont;
  // Widths of the 256 codes at this size, measured once.
  double Widths[256];
  bool Known[256] = {};
  auto WidthOf = [&](unsigned char C) {
    if (!Known[C]) {
      double W = 0, H = 0;
      S.MeasureText(F, FontSize, std::string(1, static_cast<char>(C)), W, H);
      Widths[C] = W;
      Known[C] = true;
    }
    return Widths[C];
  };
  kvWrapText(Text, WidthOf, Width, Result);
}

void TkvPDFormField::PrepareAP(TkvPDPage* APage) {
  TkvPDDictionary* D = FieldDict();
  bool Changed = FIsChanged;
  if (!Changed && D && FFormFieldType == ftText && !D->LookUp("AP") && !GetValue().empty())
    Changed = true;
  if (!Changed) return;
  // A changed check box keeps the appearances it has: its state picks among them.
  if (FFormFieldType != ftCheckBox) {
    // A field read from the form's field tree knows its page by the caller or its /P only.
    TkvPDPage* Page = GetPage();
    if (!Page) Page = APage;
    if (!Page && FDocument && D)
      if (const TkvPDBaseObject* P = D->LookupRefObj("P"); P && P->IsIndirectRef()) {
        try {
          Page = FDocument->GetPageByIndRef(P);
        } catch (...) {
          Page = nullptr;  // a /P that names no page of the tree
        }
      }
    WriteAppearance(Page);
  }
  if (!GetNeedAppearances()) SetNeedAppearances(true);
  if (FDocument && FDocument->GetCatalog()) FDocument->GetCatalog()->RemoveXFA();
  FIsChanged = false;
}

bool TkvPDFormField::WriteAppearance(TkvPDPage* Page) {
  TkvPDDictionary* D = FieldDict();
  if (!Page || !D || !FDocument || FFormFieldType == ftRadio || FFormFieldType == ftSignature)
    return false;
  TkvPDRect* R = GetRect();
  const double PW = std::fabs(R->GetRight() - R->GetLeft());
  const double PH = std::fabs(R->GetBottom() - R->GetTop());
  const TkvFieldGeometry G = kvFieldGeometry(PW, PH, GetOrientation());
  if (FFormFieldType == ftCheckBox) {
    auto* C = dynamic_cast<TkvPDFormCheckBox*>(this);
    if (!C) return false;
    // The on state keeps the name the field's value gives it.
    const std::u16string V = GetValue();
    const std::string On = !V.empty() && V != u"Off" ? WideToUtf8(V) : "Yes";
    const bool Checked = C->GetIsChecked();
    const TkvFieldFontRef Z = kvDingbatsFont(*FDocument, Page);
    auto State = [&](int Kind) {
      return std::make_unique<TkvPDIndirectRef>(
          kvMakeFieldAPStream(*FDocument, G, {Z},
                              kvCheckBoxWidgetContent(*C, Z.Tag, Kind, G.CW, G.CH)),
          0);
    };
    auto N = std::make_unique<TkvPDDictionary>(D->GetParentDoc());
    N->Add(On, State(0));
    N->Add("Off", State(1));
    auto Down = std::make_unique<TkvPDDictionary>(D->GetParentDoc());
    Down->Add(On, State(2));
    Down->Add("Off", State(3));
    auto AP = std::make_unique<TkvPDDictionary>(D->GetParentDoc());
    AP->Add("N", std::move(N));
    AP->Add("D", std::move(Down));
    D->SetKeyValue("AP", std::move(AP));
    if (!D->LookUp("AS")) D->SetKeyValue("AS", std::make_unique<TkvPDName>(Checked ? On : "Off"));
    D->SetIsChanged(true);
    return true;
  }
  const TkvFieldFontRef Font = kvFieldFont(*FDocument, Page, *this, false);
  auto AP = std::make_unique<TkvPDDictionary>(D->GetParentDoc());
  TkvFieldExtraFonts Fonts{FDocument, {Font}};
  auto Put = [&](const char* Key, const std::string& Content) {
    const uint32_t N = kvMakeFieldAPStream(*FDocument, G, Fonts.Fonts, Content);
    AP->Add(Key, std::make_unique<TkvPDIndirectRef>(N, 0));
  };
  if (auto* T = dynamic_cast<TkvPDFormTextField*>(this)) {
    Put("N", kvTextWidgetContent(*T, Font.Tag, T->GetIsMultiLine(), G.CW, G.CH, &Fonts));
  } else if (auto* B = dynamic_cast<TkvPDFormPushButton*>(this)) {
    Put("N", kvPushButtonWidgetContent(*B, Font.Tag, 0, G.CW, G.CH));
    Put("D", kvPushButtonWidgetContent(*B, Font.Tag, 2, G.CW, G.CH));
    Put("R", kvPushButtonWidgetContent(*B, Font.Tag, 1, G.CW, G.CH));
  } else if (auto* L = dynamic_cast<TkvPDFormListBox*>(this)) {
    Put("N", kvListBoxWidgetContent(*L, Font.Tag, G.CW, G.CH, &Fonts));
  } else if (FFormFieldType == ftListBox || FFormFieldType == ftComboBox) {
    Put("N", kvChoiceWidgetContent(*this, Font.Tag, G.CW, G.CH, &Fonts));
  }
  if (Fonts.Fonts.size() > 1) kvUpdateFieldUnicodeFonts(*FDocument);
  D->SetKeyValue("AP", std::move(AP));
  D->SetIsChanged(true);
  return true;
}

}  // namespace vellumo
