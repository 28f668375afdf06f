// Rebuilt appearances of changed fields (TkvPDFormField::PrepareAP) and the
// line breaking of multi-line text.
#include <cctype>
#include <cmath>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/forms/PDAcroForm.h"
#include "pdf/page/forms/PDFieldAppearance.h"
#include "pdf/page/forms/PDFieldFonts.h"
#include "pdf/page/forms/PDFieldText.h"
#include "pdf/page/forms/PDFormField.h"
#include "pdf/page/forms/PDFormFieldKinds.h"
#include "pdf/page/graphics/PDObjectUtil.h"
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
  if (auto* B = dynamic_cast<TkvPDFormPushButton*>(this)) {
    Put("N", kvPushButtonWidgetContent(*B, Font.Tag, 0, G.CW, G.CH));
    Put("D", kvPushButtonWidgetContent(*B, Font.Tag, 2, G.CW, G.CH));
    Put("R", kvPushButtonWidgetContent(*B, Font.Tag, 1, G.CW, G.CH));
  } else if (const std::string C = ValueContent(Font.Tag, G, &Fonts); !C.empty()) {
    Put("N", C);
  }
  if (Fonts.Fonts.size() > 1) kvUpdateFieldUnicodeFonts(*FDocument);
  D->SetKeyValue("AP", std::move(AP));
  D->SetIsChanged(true);
  return true;
}

std::string TkvPDFormField::ValueContent(const std::string& Tag, const TkvFieldGeometry& G,
                                         TkvFieldExtraFonts* Extra) {
  if (auto* T = dynamic_cast<TkvPDFormTextField*>(this))
    return kvTextWidgetContent(*T, Tag, T->GetIsMultiLine(), G.CW, G.CH, Extra);
  if (auto* L = dynamic_cast<TkvPDFormListBox*>(this))
    return kvListBoxWidgetContent(*L, Tag, G.CW, G.CH, Extra);
  if (FFormFieldType == ftListBox || FFormFieldType == ftComboBox)
    return kvChoiceWidgetContent(*this, Tag, G.CW, G.CH, Extra);
  return {};
}

namespace {

// Whether the widget's normal appearance draws nothing: an empty stream or the
// "/Tx BMC EMC" that office suites write for the viewer to fill in.
bool EmptyPlaceholder(TkvPDDictionary* Widget) {
  const TkvPDDictionary* AP = kvAsDict(Widget->LookUp("AP"));
  TkvPDStream* N = AP && AP->IsDict() ? kvAsStream(AP->LookUp("N")) : nullptr;
  if (!N) return false;
  // A placeholder is a few bytes; a longer stream is taken to draw something.
  const TkvPDBaseObject* Length = kvAsDict(N)->LookUp("Length");
  if (!Length || !Length->IsInteger() || kvNumber(Length) > 64) return false;
  std::string C;
  for (char Ch : N->ReadAll())
    if (!std::isspace(static_cast<unsigned char>(Ch))) C += Ch;
  return C.empty() || C == "/TxBMCEMC";
}

}  // namespace

std::unique_ptr<TkvPDStream> TkvPDFormField::BuildShownAppearance() {
  TkvPDDictionary* D = FieldDict();
  if (!D || !FDocument || !D->LookUp("Rect") || D->LookUp("Kids")) return nullptr;
  if (FFormFieldType != ftText && FFormFieldType != ftListBox && FFormFieldType != ftComboBox)
    return nullptr;
  // An empty field keeps what the file draws; a filled one is drawn from its value when the
  // form asks viewers to build appearances or the widget has none.
  const std::u16string Value = GetValue();
  if (Value.empty() || (D->LookUp("AP") && !GetNeedAppearances())) return nullptr;
  // Text outside the 8-bit encoding would show as "?" here: the file's own appearance
  // shows it better, unless it is an empty placeholder.
  if (D->LookUp("AP") && !kvIsAnsiText(Value) && !EmptyPlaceholder(D)) return nullptr;
  // The font the /DA names, from the form's resources (else the field's own); without it
  // the text is shown in Helvetica.
  std::u16string DA = kvFieldText(D->LookUp("DA"));
  if (DA.empty()) DA = GetFieldVals().DAValue;
  std::string Tag;
  TkvPDAcroForm::ParseDA(DA, nullptr, &Tag);
  TkvPDDictionary* AF = FDocument->GetCatalog() ? FDocument->GetCatalog()->GetAcroForm() : nullptr;
  TkvPDBaseObject* FontRef = nullptr;
  for (TkvPDDictionary* Holder : {AF, D}) {
    TkvPDDictionary* DR = Holder ? kvAsDict(Holder->LookUp("DR")) : nullptr;
    TkvPDDictionary* Fonts = DR ? kvAsDict(DR->LookUp("Font")) : nullptr;
    if (Fonts && !Tag.empty() && kvAsDict(Fonts->LookUp(Tag))) {
      FontRef = Fonts->LookupRefObj(Tag);
      break;
    }
  }
  if (Tag.empty()) Tag = "Helv";
  const TkvPDRect* R = GetRect();
  const TkvFieldGeometry G =
      kvFieldGeometry(std::fabs(R->GetRight() - R->GetLeft()),
                      std::fabs(R->GetBottom() - R->GetTop()), GetOrientation());
  if (!(G.CW > 0) || !(G.CH > 0)) return nullptr;
  std::vector<TkvFieldFontRef> Fonts;
  if (FontRef && FontRef->IsIndirectRef()) Fonts.push_back({Tag, FontRef->GetObjNumber()});
  std::unique_ptr<TkvPDStream> S =
      kvFieldAPStreamObject(FDocument->GetBaseDoc(), G, Fonts, ValueContent(Tag, G, nullptr), 0);
  if (Fonts.empty()) {
    // A direct font dictionary is copied; a missing one becomes standard Helvetica.
    TkvPDDictionary* Res = kvAsDict(S->GetDict()->LookUp("Resources"));
    auto FontDict = std::make_unique<TkvPDDictionary>(FDocument->GetBaseDoc());
    if (FontRef && FontRef->IsDict()) {
      FontDict->Add(Tag, FontRef->Clone());
    } else {
      auto Helv = std::make_unique<TkvPDDictionary>(FDocument->GetBaseDoc());
      Helv->Add("Type", std::make_unique<TkvPDName>("Font"));
      Helv->Add("Subtype", std::make_unique<TkvPDName>("Type1"));
      Helv->Add("BaseFont", std::make_unique<TkvPDName>("Helvetica"));
      Helv->Add("Encoding", std::make_unique<TkvPDName>("WinAnsiEncoding"));
      FontDict->Add(Tag, std::move(Helv));
    }
    Res->Add("Font", std::move(FontDict));
  }
  return S;
}

}  // namespace vellumo
