// TkvPDPage's form-field operations: writing a new field (its dictionary,
// widget, appearance streams and actions, and the AcroForm entries it
// needs), finding the page's fields, removing one, and rebuilding the
// appearances of changed fields.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "pdf/core/document/PDAction.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDPageAnnots.h"
#include "pdf/page/forms/PDAcroForm.h"
#include "pdf/page/forms/PDFieldAppearance.h"
#include "pdf/page/forms/PDFieldText.h"
#include "pdf/page/forms/PDFormFieldKinds.h"
#include "pdf/page/forms/PDXFADocument.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

// RemoveFromFields stops at this nesting depth. The value comes from the form class, so both share
// one limit.
constexpr int kMaxDepth = TkvPDAcroForm::kMaxFieldDepth;

// A missing object and one of the wrong type both give nullptr, so a lookup can be wrapped
// directly, as in AsArray(AF->LookUp("Fields")), and tested once.
TkvPDDictionary* AsDict(TkvPDBaseObject* O) {
  return O && O->IsDict() ? static_cast<TkvPDDictionary*>(O) : nullptr;
}
TkvPDArray* AsArray(TkvPDBaseObject* O) {
  return O && O->IsArray() ? static_cast<TkvPDArray*>(O) : nullptr;
}
TkvPDObjectPtr Name(const std::string& V) { return std::make_unique<TkvPDName>(V); }
// Narrows to 32 bits, so a caller must pass a value that fits an int32_t.
TkvPDObjectPtr Int(int64_t V) { return std::make_unique<TkvPDInteger>(static_cast<int32_t>(V)); }
TkvPDObjectPtr Real(double V) { return std::make_unique<TkvPDReal>(V); }
// The generation is written as 0, which matches the generation NewDict and AddFormField give the
// objects they create.
TkvPDObjectPtr Ref(uint32_t N) { return std::make_unique<TkvPDIndirectRef>(N, 0); }
TkvPDObjectPtr Str(const std::string& V) { return std::make_unique<TkvPDString>(V, false); }

// Gives nullptr when the page's store is not a TkvPDDocument. The public methods below test for
// that and then do nothing or report no fields.
TkvPDDocument* DocOf(TkvPDPage* P) { return dynamic_cast<TkvPDDocument*>(P->GetStore()); }

// Everything one AddFormField writes with.
struct TWriter {
  TkvPDDocument& Doc;
  TkvPDPage& Page;
  TkvPDDictionary* AcroForm;
  // Orientation of the page as shown. It turns the widget rectangle, picks the /MK rotation and
  // decides whether AP swaps width and height.
  TkvPDFormFieldOrientation O;
  double BoxLeft, BoxBottom, BoxWidth, BoxHeight;
  // Tag and object number of the font last obtained through Font(). DA builds its string from the
  // tag, so Font() has to run before DA(), and AddFormField reads both afterwards to register the
  // font in /DR. They stay empty and 0 when no font was asked for.
  std::string LastTag;
  uint32_t LastFont = 0;
  // Refers to AddFormField's local flag, which starts from the form's own flag and is stored back
  // once the field is written. AdditionalActions raises it for a calculate trigger, and Text
  // lowers it after handling the /CO entry.
  bool& CORequired;

  TkvPDDocIntf* DI() { return Doc.GetBaseDoc(); }

  // Creates an indirect dictionary, hands it to the document and returns its number in N. The
  // plain pointer is taken before the move, because D is empty afterwards; callers fill the
  // dictionary through it but do not own it.
  TkvPDDictionary* NewDict(uint32_t& N) {
    N = Doc.NewObjectNumber();
    auto D = std::make_unique<TkvPDDictionary>(N, 0, DI());
    D->SetIsChanged(true);
    TkvPDDictionary* R = D.get();
    Doc.AddToCollection(std::move(D));
    return R;
  }

  TkvPDObjectPtr RealArray(std::initializer_list<double> V) {
    auto A = std::make_unique<TkvPDArray>(DI());
    for (double X : V) A->Add(Real(X));
    return A;
  }

  // Writes the entries that the widgets of all field kinds share. RectOf supplies the rectangle
  // and F the rest: they are the same object except for a radio group, where RectOf is one item.
  // Item suppresses /T and /TU, since the group dictionary carries the names and its widgets are
  // reached through /Kids.
  void WidgetBase(TkvPDDictionary* D, TkvPDFormField& F, TkvPDFormField& RectOf, bool Item) {
    D->Add("Type", Name("Annot"));
    D->Add("Subtype", Name("Widget"));
    double R[4];
    kvOrientFieldRect(*RectOf.GetRect(), O, BoxLeft, BoxBottom, BoxWidth, BoxHeight, R);
    D->Add("Rect", RealArray({R[0], R[1], R[2], R[3]}));
    auto BS = std::make_unique<TkvPDDictionary>(DI());
    BS->Add("Type", Name("Border"));
    static const char* const Styles[] = {"S", "D", "B", "I", "U"};
    const TkvAnnotBorderStyle St = F.GetBorderStyle();
    // The names stand in the order of the border style enumeration. A style past absUnderline
    // falls back to "S" instead of reading beyond the table.
    BS->Add("S", Name(Styles[St <= absUnderline ? St : 0]));
    BS->Add("W", Real(F.GetBorderWidth()));
    D->Add("BS", std::move(BS));
    // /P is a reference, so it is written only when the page dictionary is an indirect object with
    // a number to refer to.
    if (Page.GetDict() && !Page.GetDict()->IsDirect())
      D->Add("P", Ref(Page.GetDict()->GetObjNumber()));
    if (!Item) {
      D->Add("T", kvTextStringObject(AnsiToWide(F.GetFieldName())));
      if (!F.GetAltFieldName().empty())
        D->Add("TU", kvTextStringObject(AnsiToWide(F.GetAltFieldName())));
    }
  }

  // Builds the default appearance string, for example "/Tag size Tf colour rg" with the tag of the
  // last Font() call. Calling it before Font() would leave the font name empty.
  std::string DA(TkvPDFormField& F) {
    const TkvFont& Fo = *F.GetFont();
    return "/" + LastTag + " " + std::to_string(kvAPScaledSize(Fo.GetSize())) + " Tf " +
           kvAPFontColor(Fo) + " rg";
  }

  // Writes the appearance characteristics. For a radio widget the colours come from the item
  // (ColoursOf), while transparency and symbol come from the group (F).
  void MK(TkvPDDictionary* D, TkvPDFormField& F, TkvPDFormField& ColoursOf) {
    auto M = std::make_unique<TkvPDDictionary>(DI());
    // A colour given as "none" (components outside 0..1) is an empty array.
    auto Colour = [&](const TkvPDColorValue& C) -> TkvPDObjectPtr {
      // The range test is negated so that a NaN component also counts as "none"; one bad component
      // is enough to empty the whole colour.
      for (int I = 0; I < 3; ++I)
        if (!(C.Value[I] >= 0 && C.Value[I] <= 1)) return std::make_unique<TkvPDArray>(DI());
      return RealArray({C.Value[0], C.Value[1], C.Value[2]});
    };
    if (F.GetTransparent()) {
      M->Add("BG", std::make_unique<TkvPDArray>(DI()));
      // AddFormField sets NeedAppearances before any writer runs, so this value wins. It matters
      // for a transparent signature field, whose earlier value was false.
      if (AcroForm) AcroForm->SetKeyValue("NeedAppearances", std::make_unique<TkvPDBoolean>(true));
    } else {
      M->Add("BG", Colour(ColoursOf.GetBackGroundColor()));
    }
    M->Add("BC", Colour(ColoursOf.GetBorderColor()));
    static const int Angles[] = {0, 90, 180, 270};
    // O indexes the table directly, so the enumeration has to run ffo0, ffo90, ffo180, ffo270 from
    // 0; ffo180 gives 180.
    M->Add("R", Int(Angles[O]));
    if (auto* B = dynamic_cast<TkvPDFormPushButton*>(&F)) {
      M->Add("AC", Str(B->GetDownCaption()));
      M->Add("RC", Str(B->GetRollOverCaption()));
      M->Add("CA", Str(B->GetNormalCaption()));
      M->Add("TP", Int(B->GetPushButtonCaptionPosition()));
    } else if (auto* C = dynamic_cast<TkvPDFormCheckBox*>(&F)) {
      M->Add("CA", Str(kvSymbolChar(C->GetSymbol())));
    } else if (auto* R = dynamic_cast<TkvPDFormRadioButton*>(&F)) {
      M->Add("CA", Str(kvSymbolChar(R->GetSymbol())));
    }
    D->Add("MK", std::move(M));
  }

  // Writes two separate words: /Ff holds the field flags, collected from the preferences and the
  // concrete class, and /F holds the annotation flags. The radio group does not come through here;
  // Radio writes its own.
  void Flags(TkvPDDictionary* D, TkvPDFormField& F) {
    int32_t Ff = 0;
    const TkvAcroFieldPreferences P = F.GetPreferences();
    if (P.Has(afpdReadOnly) || F.GetIsReadOnly()) Ff |= kvFfReadOnly;
    if (P.Has(afpdRequired)) Ff |= kvFfRequired;
    if (P.Has(afpdNoExport)) Ff |= kvFfNoExport;
    if (dynamic_cast<TkvPDFormPushButton*>(&F)) Ff |= kvFfPushButton;
    if (auto* T = dynamic_cast<TkvPDFormTextField*>(&F)) {
      if (T->GetIsPasswordField()) Ff |= kvFfPassword;
      if (T->GetIsMultiLine()) Ff |= kvFfMultiLine;
      if (T->GetIsFileSelect()) Ff |= kvFfFileSelect;
      if (T->GetIsDoNotSpellCheck()) Ff |= kvFfDoNotSpellCheck;
      if (T->GetIsDoNotScroll()) Ff |= kvFfDoNotScroll;
      // In PDF the comb flag only has meaning with a /MaxLen and without multi-line, password and
      // file select. Those three bits are therefore cleared again here, after the tests above may
      // have set them, and a comb field without a positive length stays an ordinary text field.
      if (T->GetIsComb() && T->GetMaxLength() > 0) {
        Ff &= ~(kvFfMultiLine | kvFfPassword | kvFfFileSelect);
        Ff |= kvFfComb;
      }
    }
    if (auto* C = dynamic_cast<TkvPDFormComboBox*>(&F)) {
      // This bit alone tells a combo box from a list box, because Choice gives both the field type
      // /Ch.
      Ff |= kvFfCombo;
      if (C->GetIsSortedList()) Ff |= kvFfSort;
      if (C->GetIsEditable()) Ff |= kvFfEdit;
      if (C->GetIsDoNotSpellCheck()) Ff |= kvFfDoNotSpellCheck;
    } else if (auto* L = dynamic_cast<TkvPDFormListBox*>(&F)) {
      if (L->GetIsSortedList()) Ff |= kvFfSort;
      if (L->GetIsMultiSelect()) Ff |= kvFfMultiSelect;
      if (L->GetIsDoNotSpellCheck()) Ff |= kvFfDoNotSpellCheck;
    }
    if (auto* R = dynamic_cast<TkvPDFormRadioButton*>(&F)) {
      Ff |= kvFfRadio;
      if (R->GetAtleastOneSelectedItem()) Ff |= kvFfNoToggleToOff;
    }
    D->SetKeyValue("Ff", Int(Ff));
    // Every annotation flag but LockedContents; Print always.
    const uint32_t Fl = (F.GetFlags().Bits() & 0x1FF) | 4;
    // The mask keeps bits 0 to 8, and 4 is the Print bit. Flags of 0x202 come out as 6: 0x200 is
    // dropped, 2 is kept and 4 is added.
    D->SetKeyValue("F", Int(Fl));
  }

  // /AA from the field's actions and their triggers; nullptr without actions.
  TkvPDObjectPtr AdditionalActions(TkvPDFormField& F) {
    auto& Actions = F.GetActions();
    if (Actions.empty()) return nullptr;
    auto AA = std::make_unique<TkvPDDictionary>(DI());
    const std::vector<int32_t>& Triggers = F.GetTriggers();
    for (size_t I = 0; I < Actions.size(); ++I) {
      if (!Actions[I]) continue;
      // Actions and triggers are parallel lists. An action beyond the end of the trigger list is
      // treated as having trigger 0, and one whose trigger has no key is skipped.
      const int32_t T = I < Triggers.size() ? Triggers[I] : 0;
      const char* Key = kvFieldTriggerKey(T);
      if (!Key) continue;
      if (T == fftCalculate) CORequired = true;
      const uint32_t N = kvMakeActionDictionary(*Actions[I], DI(), &Doc, true);
      // A zero object number means no action dictionary was made, so no key is written. If every
      // action is skipped, the caller still gets an empty dictionary, not nullptr.
      if (N) AA->SetKeyValue(Key, Ref(N));
    }
    return AA;
  }

  // A new appearance stream for content laid out in the field's box.
  uint32_t AP(TkvPDFormField& RectOf, const std::vector<TkvFieldFontRef>& Fonts,
              const std::string& Content) {
    // The absolute values allow a rectangle with swapped edges. A quarter turn exchanges the sides
    // for the geometry: a field 100 wide and 20 high goes in as 20 by 100 at ffo90. The content
    // itself has been laid out with the unswapped BoxW and BoxH.
    const TkvPDRect* R = RectOf.GetRect();
    const double W = std::fabs(R->GetRight() - R->GetLeft());
    const double H = std::fabs(R->GetBottom() - R->GetTop());
    const bool Turned = O == ffo90 || O == ffo270;
    const TkvFieldGeometry G = kvFieldGeometry(Turned ? H : W, Turned ? W : H, O);
    return kvMakeFieldAPStream(Doc, G, Fonts, Content);
  }

  TkvFieldFontRef Font(TkvPDFormField& F) {
    // Besides returning the font, this records it for DA and for the /DR entry. CheckBox and Radio
    // call it mainly for that effect, since their streams draw with the dingbats font.
    TkvFieldFontRef R = kvFieldFont(Doc, &Page, F, true);
    LastTag = R.Tag;
    LastFont = R.ObjNum;
    return R;
  }

  static double BoxW(TkvPDFormField& F) {
    return std::fabs(F.GetRect()->GetRight() - F.GetRect()->GetLeft());
  }
  static double BoxH(TkvPDFormField& F) {
    return std::fabs(F.GetRect()->GetBottom() - F.GetRect()->GetTop());
  }

  uint32_t Text(TkvPDFormTextField& F) {
    uint32_t N = 0;
    TkvPDDictionary* D = NewDict(N);
    WidgetBase(D, F, F, false);
    D->Add("Q", Int(F.GetJustification()));
    if (auto AA = AdditionalActions(F)) D->Add("AA", std::move(AA));
    MK(D, F, F);
    const TkvFieldFontRef Fo = Font(F);
    const bool Multi = F.GetIsMultiLine();
    auto APD = std::make_unique<TkvPDDictionary>(DI());
    // The list starts with the field's own font, and laying out the content may add more for
    // characters that need them. The stream must therefore be made after the content, from
    // X.Fonts, or it would lack resources its text refers to.
    TkvFieldExtraFonts X{&Doc, {Fo}};
    const std::string Content = kvTextWidgetContent(F, Fo.Tag, Multi, BoxW(F), BoxH(F), &X);
    APD->Add("N", Ref(AP(F, X.Fonts, Content)));
    if (X.Fonts.size() > 1) kvUpdateFieldUnicodeFonts(Doc);
    D->Add("AP", std::move(APD));
    D->Add("FT", Name("Tx"));
    D->Add("DA", Str(DA(F)));
    D->Add("V", kvTextStringObject(F.GetValue()));
    D->Add("DV", kvTextStringObject(F.GetDefaultValue()));
    // Without a positive limit the key is left out, which means unlimited length; a written 0
    // would not mean that.
    if (F.GetMaxLength() > 0) D->Add("MaxLen", Int(F.GetMaxLength()));
    Flags(D, F);
    // /CO lists the fields with calculations in the order they run. The new field goes to the end,
    // so it is calculated after those already listed. The array is made on first use; a /CO entry
    // of another type is left as it is.
    if (CORequired && AcroForm) {
      CORequired = false;
      TkvPDBaseObject* CO = AcroForm->LookUp("CO");
      if (!CO) {
        auto A = std::make_unique<TkvPDArray>(DI());
        A->Add(Ref(N));
        AcroForm->Add("CO", std::move(A));
      } else if (CO->IsArray()) {
        static_cast<TkvPDArray*>(CO)->Add(Ref(N));
        CO->SetIsChanged(true);
      }
    }
    return N;
  }

  uint32_t CheckBox(TkvPDFormCheckBox& F) {
    uint32_t N = 0;
    TkvPDDictionary* D = NewDict(N);
    WidgetBase(D, F, F, false);
    D->Add("Q", Int(F.GetJustification()));
    Flags(D, F);
    D->Add("FT", Name("Btn"));
    if (auto AA = AdditionalActions(F)) D->Add("AA", std::move(AA));
    D->Add("H", Name("N"));
    // One name has to serve /V, /AS and the keys under /AP: a viewer picks the stream whose key
    // equals /AS. Renaming "Yes" here means renaming it in both appearance dictionaries below.
    const std::string State = F.GetIsChecked() ? "Yes" : "Off";
    D->Add("V", Name(State));
    D->Add("AS", Name(State));
    D->Add("DV", Name(State));
    // A size of 0 would mean automatic sizing in the default appearance string. It is replaced in
    // the caller's own field, before Font and DA read it, and the copy made in AddFormField takes
    // over the new size too.
    if (F.GetFont()->GetSize() == 0) F.GetFont()->SetSize(16);
    const TkvFieldFontRef Fo = Font(F);
    const TkvFieldFontRef Z = kvDingbatsFont(Doc, &Page);
    const double W = BoxW(F), H = BoxH(F);
    auto Nd = std::make_unique<TkvPDDictionary>(DI());
    // The number selects the drawing: 0 is checked, 1 is unchecked, 2 is checked while pressed and
    // 3 is unchecked while pressed. /N takes the first two and /D the others.
    Nd->Add("Yes", Ref(AP(F, {Z}, kvCheckBoxWidgetContent(F, Z.Tag, 0, W, H))));
    Nd->Add("Off", Ref(AP(F, {Z}, kvCheckBoxWidgetContent(F, Z.Tag, 1, W, H))));
    auto Dd = std::make_unique<TkvPDDictionary>(DI());
    Dd->Add("Yes", Ref(AP(F, {Z}, kvCheckBoxWidgetContent(F, Z.Tag, 2, W, H))));
    Dd->Add("Off", Ref(AP(F, {Z}, kvCheckBoxWidgetContent(F, Z.Tag, 3, W, H))));
    auto APD = std::make_unique<TkvPDDictionary>(DI());
    APD->Add("N", std::move(Nd));
    APD->Add("D", std::move(Dd));
    D->Add("AP", std::move(APD));
    MK(D, F, F);
    D->Add("DA", Str(DA(F)));
    (void)Fo;
    return N;
  }

  uint32_t Choice(TkvPDFormChoiceBox& F, bool Combo) {
    // Sorting comes first because /Opt is written in the current order and /I refers to positions
    // in it. It reorders the options of the caller's field.
    if (F.GetIsSortedList()) F.SortOptions();
    uint32_t N = 0;
    TkvPDDictionary* D = NewDict(N);
    WidgetBase(D, F, F, false);
    D->Add("Q", Int(F.GetJustification()));
    if (auto AA = AdditionalActions(F)) D->Add("AA", std::move(AA));
    auto Opt = std::make_unique<TkvPDArray>(DI());
    const int32_t Count = F.OptionCount();
    for (int32_t I = 0; I < Count; ++I) {
      std::u16string Disp, Exp;
      F.GetOption(I, Disp);
      F.GetExportValue(I, Exp);
      // An option whose export value differs is written as a pair with the export value first:
      // export "DE" with text "Germany" gives [DE, Germany]. An empty or equal export value needs
      // only the text.
      if (Exp.empty() || Exp == Disp) {
        Opt->Add(kvTextStringObject(Disp));
      } else {
        auto P = std::make_unique<TkvPDArray>(DI());
        P->Add(kvTextStringObject(Exp));
        P->Add(kvTextStringObject(Disp));
        Opt->Add(std::move(P));
      }
    }
    D->Add("Opt", std::move(Opt));
    D->Add("FT", Name("Ch"));
    MK(D, F, F);
    const TkvFieldFontRef Fo = Font(F);
    auto APD = std::make_unique<TkvPDDictionary>(DI());
    TkvFieldExtraFonts X{&Doc, {Fo}};
    const std::string Content = Combo ? kvChoiceWidgetContent(F, Fo.Tag, BoxW(F), BoxH(F), &X)
                                      : kvListBoxWidgetContent(F, Fo.Tag, BoxW(F), BoxH(F), &X);
    APD->Add("N", Ref(AP(F, X.Fonts, Content)));
    if (X.Fonts.size() > 1) kvUpdateFieldUnicodeFonts(Doc);
    D->Add("AP", std::move(APD));
    D->Add("DA", Str(DA(F)));
    std::u16string V = F.GetValue();
    if (Combo) {
      auto* C = static_cast<TkvPDFormComboBox*>(&F);
      // A valid index replaces the field's value with that option's text. With no valid index V
      // keeps the value, so text typed into an editable combo box survives.
      const int32_t Sel = C->GetSelectedItemIndex();
      if (Sel >= 0 && Sel < Count) F.GetOption(Sel, V);
    }
    // The selection: one text, or for a multiple selection the array of
    // texts; /I lists the options chosen.
    std::vector<std::u16string> Lines;
    {
      std::u16string Cur;
      // Splits at CR or LF and drops empty pieces, so "A\r\nB" gives A and B: the CR ends A, and
      // the LF finds nothing collected.
      for (size_t I = 0; I < V.size(); ++I) {
        if (V[I] == u'\r' || V[I] == u'\n') {
          if (!Cur.empty()) Lines.push_back(Cur);
          Cur.clear();
        } else {
          Cur += V[I];
        }
      }
      if (!Cur.empty()) Lines.push_back(Cur);
    }
    auto Ind = std::make_unique<TkvPDArray>(DI());
    for (const std::u16string& L : Lines)
      for (int32_t I = 0; I < Count; ++I) {
        std::u16string Disp;
        F.GetOption(I, Disp);
        // The first option with the same text wins, so with duplicate texts only the lowest index
        // is listed. A text that matches no option adds no index.
        if (Disp == L) {
          Ind->Add(Int(I));
          break;
        }
      }
    // Only a list box with at least two texts gets an array. A combo box always writes a single
    // string, the first line of its value, and no selection writes an empty string.
    if (Lines.size() > 1 && !Combo) {
      auto A = std::make_unique<TkvPDArray>(DI());
      for (const std::u16string& L : Lines) A->Add(kvTextStringObject(L));
      D->Add("V", std::move(A));
    } else {
      D->Add("V", kvTextStringObject(Lines.empty() ? std::u16string() : Lines.front()));
    }
    // /I is left out when nothing matched, for instance for text typed into a combo box that is
    // not among its options.
    if (Ind->GetLength() > 0) D->Add("I", std::move(Ind));
    D->Add("DV", kvTextStringObject(F.GetDefaultValue()));
    Flags(D, F);
    return N;
  }

  uint32_t PushButton(TkvPDFormPushButton& F) {
    uint32_t N = 0;
    TkvPDDictionary* D = NewDict(N);
    WidgetBase(D, F, F, false);
    D->Add("Q", Int(F.GetJustification()));
    D->Add("FT", Name("Btn"));
    Flags(D, F);
    auto& Actions = F.GetActions();
    // Only the first action is used, as /A, the action run when the button is activated; the
    // trigger list is not consulted.
    if (!Actions.empty() && Actions.front())
      if (const uint32_t A = kvMakeActionDictionary(*Actions.front(), DI(), &Doc, true))
        D->Add("A", Ref(A));
    MK(D, F, F);
    D->Add("H", Name("P"));
    const TkvFieldFontRef Fo = Font(F);
    const double W = BoxW(F), H = BoxH(F);
    auto APD = std::make_unique<TkvPDDictionary>(DI());
    // The appearance numbers do not follow the order of the keys: 0 is normal, 1 is rollover (/R)
    // and 2 is pressed (/D).
    APD->Add("N", Ref(AP(F, {Fo}, kvPushButtonWidgetContent(F, Fo.Tag, 0, W, H))));
    APD->Add("D", Ref(AP(F, {Fo}, kvPushButtonWidgetContent(F, Fo.Tag, 2, W, H))));
    APD->Add("R", Ref(AP(F, {Fo}, kvPushButtonWidgetContent(F, Fo.Tag, 1, W, H))));
    D->Add("AP", std::move(APD));
    D->Add("DA", Str(DA(F)));
    return N;
  }

  // Writes one group dictionary that holds name, value and /Kids, and one widget dictionary per
  // item that points back through /Parent. The group itself has no rectangle or appearance, so
  // only the widgets enter /Annots, and that happens here. The number returned is the group's.
  uint32_t Radio(TkvPDFormRadioButton& F) {
    const int32_t Count = F.GetItemCount();
    const int32_t Sel = F.GetSelectedItemIndex();
    const bool AnySel = Sel >= 0 && Sel < Count;
    std::string On;
    if (AnySel) On = WideToUtf8(F.GetRadioItem(Sel)->GetValue());
    uint32_t N = 0;
    TkvPDDictionary* D = NewDict(N);
    D->Add("DV", kvNameObject(F.GetDefaultValue().empty() ? std::u16string(u"Off")
                                                          : F.GetDefaultValue()));
    D->Add("V", Name(AnySel && !On.empty() ? On : "Off"));
    D->Add("FT", Name("Btn"));
    D->Add("T", kvTextStringObject(AnsiToWide(F.GetFieldName())));
    if (!F.GetAltFieldName().empty())
      D->Add("TU", kvTextStringObject(AnsiToWide(F.GetAltFieldName())));
    auto Kids = std::make_unique<TkvPDArray>(DI());
    // As for the check box, a zero size is replaced in the caller's field before the font and the
    // /DA string are made from it.
    if (F.GetFont()->GetSize() == 0) F.GetFont()->SetSize(12);
    const TkvFieldFontRef Fo = Font(F);
    const TkvFieldFontRef Z = kvDingbatsFont(Doc, &Page);
    TkvPDArray* Annots = PageAnnots();
    for (int32_t I = 0; I < Count; ++I) {
      TkvPDRadioItem* It = F.GetRadioItem(I);
      if (!It) continue;
      uint32_t KN = 0;
      TkvPDDictionary* K = NewDict(KN);
      WidgetBase(K, F, *It, true);
      // The widgets carry the annotation flags; the field flags are the group's.
      K->Add("F", Int((F.GetFlags().Bits() & 0x1FF) | 4));
      K->Add("Parent", Ref(N));
      MK(K, F, *It);
      if (auto AA = AdditionalActions(F)) K->Add("AA", std::move(AA));
      std::string State = WideToUtf8(It->GetValue());
      // "Off" is reserved for the unselected state, so an item with that value or none gets a name
      // from its position: the item at index 1 becomes "Choice2". The same State then names /AS
      // and the keys under /N and /D, which have to agree.
      if (State.empty() || State == "Off") State = "Choice" + std::to_string(I + 1);
      K->Add("AS", Name(I == Sel ? State : "Off"));
      K->Add("H", Name("P"));
      const double W = BoxW(*It), H = BoxH(*It);
      auto Nd = std::make_unique<TkvPDDictionary>(DI());
      Nd->Add(State, Ref(AP(*It, {Z}, kvRadioWidgetContent(F, *It, Z.Tag, true, false, W, H))));
      Nd->Add("Off", Ref(AP(*It, {}, kvRadioWidgetContent(F, *It, Z.Tag, false, false, W, H))));
      auto Dd = std::make_unique<TkvPDDictionary>(DI());
      Dd->Add(State, Ref(AP(*It, {Z}, kvRadioWidgetContent(F, *It, Z.Tag, true, true, W, H))));
      Dd->Add("Off", Ref(AP(*It, {}, kvRadioWidgetContent(F, *It, Z.Tag, false, true, W, H))));
      auto APD = std::make_unique<TkvPDDictionary>(DI());
      APD->Add("N", std::move(Nd));
      APD->Add("D", std::move(Dd));
      K->Add("AP", std::move(APD));
      K->Add("DA", Str(DA(F)));
      Kids->Add(Ref(KN));
      // The array was fetched once before the loop; without a page dictionary it is null and the
      // widgets are reached through /Kids only.
      if (Annots) Annots->Add(Ref(KN));
    }
    D->Add("Kids", std::move(Kids));
    D->Add("F", Int(4));
    D->Add("Ff", Int(F.GetAtleastOneSelectedItem() ? (kvFfRadio | kvFfNoToggleToOff) : kvFfRadio));
    (void)Fo;
    return N;
  }

  uint32_t Signature(TkvPDFormField& F) {
    uint32_t N = 0;
    TkvPDDictionary* D = NewDict(N);
    WidgetBase(D, F, F, false);
    // An invisible signature gets no /MK, font or appearance. LastTag then stays empty, and
    // AddFormField leaves /DR alone.
    if (F.GetSignatureVisible()) {
      MK(D, F, F);
      const TkvFieldFontRef Fo = Font(F);
      auto APD = std::make_unique<TkvPDDictionary>(DI());
      APD->Add("N", Ref(AP(F, {Fo}, kvSignatureWidgetContent(F, Fo.Tag, BoxW(F), BoxH(F)))));
      D->Add("AP", std::move(APD));
    }
    D->Add("FT", Name("Sig"));
    F.WriteSignatureValue(&Page, D);
    Flags(D, F);
    return N;
  }

  // The page's /Annots array (made when missing).
  TkvPDArray* PageAnnots() {
    TkvPDDictionary* PD = Page.GetDict();
    if (!PD) return nullptr;
    TkvPDArray* A = AsArray(PD->LookUp("Annots"));
    // A missing entry, or one that is not an array, is replaced by an empty array. It is looked up
    // again because ownership passed to the page dictionary. The page and the array are marked
    // changed on every call, so call this only when about to add an entry.
    if (!A) {
      PD->SetKeyValue("Annots", std::make_unique<TkvPDArray>(DI()));
      A = AsArray(PD->LookUp("Annots"));
    }
    PD->SetIsChanged(true);
    if (A) A->SetIsChanged(true);
    return A;
  }
};

// Removes from A the first entry naming Target (by object, resolved).
bool RemoveEntry(TkvPDArray* A, const TkvPDBaseObject* Target) {
  if (!A || !Target) return false;
  for (int32_t I = 0; I < A->GetLength(); ++I) {
    if (A->Get(I) == Target) {
      A->Remove(I);
      A->SetIsChanged(true);
      return true;
    }
  }
  return false;
}

// Finds Target in the field tree under Arr (last entry first) and removes it
// from its array; the page's /Annots lose Target's kids and Target.
bool RemoveFromFields(TkvPDArray* Arr, TkvPDDictionary* Target, TkvPDArray* Annots, int Depth,
                      std::unordered_set<const TkvPDBaseObject*>& Seen) {
  // Seen holds the arrays and dictionaries already visited, so a /Kids chain that loops back ends
  // instead of recursing for ever; the depth limit bounds long chains.
  if (!Arr || Depth > kMaxDepth || !Seen.insert(Arr).second) return false;
  for (int32_t I = Arr->GetLength() - 1; I >= 0; --I) {
    TkvPDBaseObject* E = Arr->Get(I);
    if (E == Target) {
      // The widgets leave /Annots while Target still gives access to its /Kids. Target is then
      // removed as well, which covers a field that is its own widget; for a radio group there is
      // simply nothing to find.
      if (TkvPDArray* Kids = AsArray(Target->LookUp("Kids")))
        for (int32_t K = Kids->GetLength() - 1; K >= 0; --K) RemoveEntry(Annots, Kids->Get(K));
      RemoveEntry(Annots, Target);
      Arr->Remove(I);
      Arr->SetIsChanged(true);
      return true;
    }
    if (TkvPDDictionary* D = AsDict(E); D && Seen.insert(D).second)
      if (RemoveFromFields(AsArray(D->LookUp("Kids")), Target, Annots, Depth + 1, Seen))
        return true;
  }
  return false;
}

}  // namespace

// Works in a fixed order: make sure the AcroForm entries exist, set the orientation, write the
// field through TWriter, link it into /Fields, /Annots and /DR, and finally register a bound copy
// with the form. Without a document, catalog or page dictionary it returns without doing anything.
void TkvPDPage::AddFormField(TkvPDFormField* AFormField) {
  TkvPDDocument* Doc = DocOf(this);
  TkvPDDictionary* PD = GetDict();
  if (!AFormField || !Doc || !PD || !Doc->GetCatalog()) return;
  TkvPDCatalog* Cat = Doc->GetCatalog();
  TkvPDDictionary* Root = Cat->GetRoot();
  if (!Root) return;
  TkvPDDictionary* AF = Cat->GetAcroForm();
  if (!AF) {
    const uint32_t N = Doc->NewObjectNumber();
    auto D = std::make_unique<TkvPDDictionary>(N, 0, Doc->GetBaseDoc());
    D->SetIsChanged(true);
    Doc->AddToCollection(std::move(D));
    // The form dictionary is a separate indirect object, so the catalog stores a reference. It is
    // then fetched through the catalog again, so the code goes on with what the catalog really
    // finds.
    Root->SetKeyValue("AcroForm", Ref(N));
    Root->SetIsChanged(true);
    AF = Cat->GetAcroForm();
    if (!AF) return;
  }
  // The field is laid out for the page as it is shown.
  switch (GetRotate()) {
    case 0:
      AFormField->SetOrientation(ffo0);
      break;
    case 90:
      AFormField->SetOrientation(ffo90);
      break;
    case 180:
      AFormField->SetOrientation(ffo180);
      break;
    case 270:
      AFormField->SetOrientation(ffo270);
      break;
    // Any other rotation keeps the orientation the caller gave the field.
    default:
      break;
  }
  const bool IsSig = AFormField->GetFormFieldType() == ftSignature;
  // In PDF, 1 says that signatures exist and 2 that the file should only be appended to; 3 is
  // both. A value already present is kept.
  if (IsSig && !AF->LookUp("SigFlags")) AF->Add("SigFlags", Int(3));
  TkvPDArray* Fields = AsArray(AF->LookUp("Fields"));
  if (!Fields) {
    AF->SetKeyValue("Fields", std::make_unique<TkvPDArray>(Doc->GetBaseDoc()));
    Fields = AsArray(AF->LookUp("Fields"));
  }
  // This asks viewers to rebuild appearances for ordinary fields but not when a signature field is
  // added. It has to precede the writer, because MK may set it to true again.
  AF->SetKeyValue("NeedAppearances", std::make_unique<TkvPDBoolean>(!IsSig));
  AF->SetIsChanged(true);

  // The page box the rectangle is measured in.
  double BL = 0, BB = 0, BW = 612, BH = 792;
  // The crop box is preferred, then the media box; with neither, a 612 by 792 box at the origin is
  // used. Minimum and absolute difference make the result independent of which corners the box
  // names.
  if (TkvPDRect* Box = GetCropbox() ? GetCropbox() : GetMediabox()) {
    BL = std::min(Box->GetLeft(), Box->GetRight());
    BB = std::min(Box->GetTop(), Box->GetBottom());
    BW = std::fabs(Box->GetRight() - Box->GetLeft());
    BH = std::fabs(Box->GetBottom() - Box->GetTop());
  }
  TkvPDAcroForm* Form = Cat->GetForm();
  bool CO = Form->GetCORequired();
  // The values are matched to TWriter's members by position, so the order of its fields must not
  // change without this line. The orientation is read here, after the rotation above has set it.
  TWriter W{*Doc, *this, AF, AFormField->GetOrientation(), BL, BB, BW, BH, {}, 0, CO};
  uint32_t N = 0;
  const bool IsRadio = dynamic_cast<TkvPDFormRadioButton*>(AFormField) != nullptr;
  // The concrete class selects the writer; a signature field is recognised by its type value
  // instead. N stays 0 when nothing matches.
  if (auto* B = dynamic_cast<TkvPDFormPushButton*>(AFormField))
    N = W.PushButton(*B);
  else if (auto* C = dynamic_cast<TkvPDFormCheckBox*>(AFormField))
    N = W.CheckBox(*C);
  else if (auto* R = dynamic_cast<TkvPDFormRadioButton*>(AFormField))
    N = W.Radio(*R);
  else if (auto* T = dynamic_cast<TkvPDFormTextField*>(AFormField))
    N = W.Text(*T);
  else if (auto* Co = dynamic_cast<TkvPDFormComboBox*>(AFormField))
    N = W.Choice(*Co, true);
  else if (auto* L = dynamic_cast<TkvPDFormListBox*>(AFormField))
    N = W.Choice(*L, false);
  else if (IsSig)
    N = W.Signature(*AFormField);
  Form->SetCORequired(CO);
  // With no matching kind no field is linked, though the AcroForm entries prepared above remain.
  if (!N) return;

  // Only the top-level field belongs in /Fields; radio widgets are reached through the group's
  // /Kids.
  Fields->Add(Ref(N));
  Fields->SetIsChanged(true);
  // Radio has already put its widgets into /Annots, and its group dictionary is not an annotation.
  if (!IsRadio)
    if (TkvPDArray* Annots = W.PageAnnots()) Annots->Add(Ref(N));

  // The font of the appearances goes into the form's default resources.
  if (!W.LastTag.empty() && W.LastFont) {
    TkvPDDictionary* DR = AsDict(AF->LookUp("DR"));
    if (!DR) {
      AF->SetKeyValue("DR", std::make_unique<TkvPDDictionary>(Doc->GetBaseDoc()));
      DR = AsDict(AF->LookUp("DR"));
    }
    TkvPDDictionary* Fonts = AsDict(DR->LookUp("Font"));
    if (!Fonts) {
      DR->SetKeyValue("Font", std::make_unique<TkvPDDictionary>(Doc->GetBaseDoc()));
      Fonts = AsDict(DR->LookUp("Font"));
    }
    // /DA names its font by tag and viewers resolve that tag in /DR. An entry already using the
    // tag is kept.
    if (!Fonts->LookUp(W.LastTag)) Fonts->Add(W.LastTag, Ref(W.LastFont));
    DR->SetIsChanged(true);
    Fonts->SetIsChanged(true);
  }

  // A field object of the same kind over the new dictionary joins the form.
  std::unique_ptr<TkvPDFormField> Copy = AFormField->Clone();
  if (!Copy) Copy = std::make_unique<TkvPDFormField>();
  // The copy is bound to the dictionary just written, and it is the copy that goes to the form,
  // not AFormField.
  TkvPDBaseObject* NewDict = Doc->GetBaseDoc()->GetObject(N);
  Copy->SetBaseObject(NewDict);
  Copy->SetParentElement(this);
  Copy->SetParentDoc(Doc->GetBaseDoc());
  Copy->SetDocument(Doc);
  Copy->SetFormFieldType(AFormField->GetFormFieldType());
  Copy->SetFullQualifiedName(AFormField->GetFieldName());
  const TkvFont& F = *AFormField->GetFont();
  // The copy gets a font object of its own, so later font changes on one field do not reach the
  // other.
  Copy->SetFont(std::make_unique<TkvFont>(F.GetName(), F.GetSize(), F.GetStyle(), F.GetColor()));
  Copy->SetFlagWord(AFormField->GetFormFieldType() == ftRadio ? (AFormField->GetFlag() | kvFfRadio)
                                                              : static_cast<int32_t>(0));
  // The /Ff value just written replaces the word set above, so the object's flags agree with its
  // dictionary.
  if (TkvPDDictionary* ND = AsDict(NewDict))
    if (TkvPDBaseObject* Ff = ND->LookUp("Ff"); Ff && Ff->IsInteger())
      Copy->SetFlagWord(static_cast<int32_t>(static_cast<TkvPDInteger*>(Ff)->GetValue()));
  TkvPDFormField* Bound = Form->AddFormObject(std::move(Copy));
  Form->InvalidatePage(this);
  // A page whose annotation list is built lists the new field at its end.
  if (FAnnotData && Bound) {
    FAnnotData->List.push_back(Bound);
    FAnnotData->Numbers.insert(N);
  }
}

int32_t TkvPDPage::GetFormFieldCount() {
  TkvPDDocument* Doc = DocOf(this);
  if (!Doc || !Doc->GetCatalog()) return 0;
  return static_cast<int32_t>(Doc->GetCatalog()->GetForm()->PageFields(this).size());
}

TkvPDFormField* TkvPDPage::GetFormField(int32_t Index) {
  TkvPDDocument* Doc = DocOf(this);
  if (!Doc || !Doc->GetCatalog()) return nullptr;
  const auto& L = Doc->GetCatalog()->GetForm()->PageFields(this);
  // Positions count from 1: with three fields, 1 to 3 are valid, while 0 and 4 give nullptr.
  if (Index < 1 || Index > static_cast<int32_t>(L.size())) return nullptr;
  return L[Index - 1];
}

TkvPDFormField* TkvPDPage::GetFormField(const std::string& AFieldName) {
  TkvPDDocument* Doc = DocOf(this);
  if (!Doc || !Doc->GetCatalog()) return nullptr;
  // The comparison is exact, and the first field on the page with this name is returned when
  // several share it.
  for (TkvPDFormField* F : Doc->GetCatalog()->GetForm()->PageFields(this))
    if (F->GetFieldName() == AFieldName) return F;
  return nullptr;
}

namespace {

void RemoveField(TkvPDPage* Page, TkvPDFormField* F, bool FromXFA) {
  TkvPDDocument* Doc = DocOf(Page);
  if (!F || !Doc || !Doc->GetCatalog()) return;
  TkvPDCatalog* Cat = Doc->GetCatalog();
  // A widget of a field stands for the field.
  TkvPDFormField* Field = F->GetGroupParent() ? F->GetGroupParent() : F;
  // For a widget of a group this is the group's dictionary, so removing one radio button removes
  // the whole group.
  TkvPDDictionary* Target = Field->GetDict();
  TkvPDDictionary* PD = Page->GetDict();
  TkvPDArray* Annots = PD ? AsArray(PD->LookUp("Annots")) : nullptr;
  TkvPDDictionary* AF = Cat->GetAcroForm();
  TkvPDArray* Fields = AF ? AsArray(AF->LookUp("Fields")) : nullptr;
  std::unordered_set<const TkvPDBaseObject*> Seen;
  if (Target && RemoveFromFields(Fields, Target, Annots, 0, Seen)) {
    if (PD) PD->SetIsChanged(true);
    if (AF) AF->SetIsChanged(true);
  }
  // Only removal by name also deletes the matching nodes from the XFA template and data. The name
  // is used without its index part starting at '[', and it has to be read before the form forgets
  // the field.
  if (FromXFA)
    if (TkvPDXFADocument* X = Cat->GetPDXFADoc()) {
      const std::string Name = TkvPDFormField::StripNameIndex(Field->GetFieldName(), '[');
      X->DeleteNodeInTemplate(X->GetTempRootNode(), Name);
      X->DeleteNodeInDataSets(X->GetDataRootNode(), Name);
    }
  // This comes last because the steps above still read F and Field. When F is a widget, its group
  // is forgotten as well.
  Cat->GetForm()->ForgetField(F);
  if (Field != F) Cat->GetForm()->ForgetField(Field);
}

}  // namespace

void TkvPDPage::RemoveFormField(int32_t Index) {
  TkvPDFormField* F = GetFormField(Index);
  if (!F) return;
  // The page's list is cleaned first, while the field and its link to the group can still be read.
  DropFromAnnotList(F);
  RemoveField(this, F, false);
}

void TkvPDPage::RemoveFormField(const std::string& AFieldName) {
  TkvPDFormField* F = GetFormField(AFieldName);
  if (!F) return;
  DropFromAnnotList(F);
  RemoveField(this, F, true);
}

void TkvPDPage::DropFromAnnotList(TkvPDFormField* F) {
  if (!FAnnotData) return;
  // The field, and the widgets of its group, leave the page's list (the
  // objects stay the form's).
  TkvPDFormField* Group = F->GetGroupParent() ? F->GetGroupParent() : F;
  std::erase_if(FAnnotData->List, [&](TkvPDAnnot* A) {
    auto* AF = dynamic_cast<TkvPDFormField*>(A);
    // Group is never null here, so unrelated fields without a group parent do not match. Removing
    // one button of a group of three drops all three and the group itself.
    return AF && (AF == F || AF == Group || AF->GetGroupParent() == Group);
  });
}

void TkvPDPage::UpdateFormFieldChanges() {
  TkvPDDocument* Doc = DocOf(this);
  if (!Doc || !Doc->GetCatalog()) return;
  // A copy: rebuilding an appearance does not change the list, but stays safe if it did.
  const std::vector<TkvPDFormField*> L = Doc->GetCatalog()->GetForm()->PageFields(this);
  // Each field on the page is asked in turn; this loop does not itself test which ones have
  // changed.
  for (TkvPDFormField* F : L) F->PrepareAP(this);
}

}  // namespace vellumo
