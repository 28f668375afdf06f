/*
 * Wraps the kit's form fields in component classes that convert colours, names and rectangles and
 * answer with defaults when the field is absent or of another kind. A wrapper starts out owning a
 * fresh kit field to be filled in and added to a document, or is turned by AttachDocumentField
 * into a view of a field the document keeps. Subclasses reach their own kit type through a checked
 * cast of the shared FFormField pointer. At the end, the document's lookups walk the pages, pick
 * fields by number or name and return new views of them.
 */
#include "pdf/components/kvPDFFormFields.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "pdf/components/kvComponentColors.h"
#include "pdf/components/kvPDFDoc.h"
#include "pdf/components/kvPDFOutline.h"
#include "pdf/components/kvPDFSignature.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/sign/PDSignatureField.h"
#include "pdf/page/PDPage.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

TColor ColorOf(const TkvPDColorValue& C) { return kvColorOfRecord(C); }

// System colours are resolved first.
TkvPDColorValue RecordOf(TColor Value) { return kvRecordOfColor(ColorToRGB(Value)); }

// Field names and alternate names are byte strings in the kit and pass through this pair, so
// characters the code page lacks do not survive. Values and default values are handed over as
// UTF-16 and skip it.
std::string Ansi(const std::u16string& S) { return WideToAnsi(S); }
std::u16string Wide(const std::string& S) { return AnsiToWide(S); }

// The cast to unsigned char is required because tolower is undefined for negative values, which a
// plain char above 127 may have. It works byte by byte, so it suits comparison of names and not
// display.
std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

}  // namespace

// The two enumerations use the same enumerator names, hence the qualified results. A value that
// matches no case is treated as a text field.
TkvPDFFormFieldType kvComponentFieldType(TkvFormFieldType AKitType) {
  switch (AKitType) {
    case ftText:
      return TkvPDFFormFieldType::ftText;
    case ftCheckBox:
      return TkvPDFFormFieldType::ftCheckBox;
    case ftRadio:
      return TkvPDFFormFieldType::ftRadio;
    case ftButton:
      return TkvPDFFormFieldType::ftButton;
    case ftSignature:
      return TkvPDFFormFieldType::ftSignature;
    case ftListBox:
      return TkvPDFFormFieldType::ftListBox;
    case ftComboBox:
      return TkvPDFFormFieldType::ftComboBox;
  }
  return TkvPDFFormFieldType::ftText;
}

// ---------------------------------------------------------------- the base

TkvPDFFormField::TkvPDFFormField(std::unique_ptr<TkvPDFormField> AOwned)
    : FOwned(std::move(AOwned)), FFormField(FOwned.get()) {}
TkvPDFFormField::~TkvPDFFormField() = default;

// Turns an owning wrapper into a view. FAction is dropped first because it may refer to an action
// inside the field that FOwned is about to destroy. From here on FFormField is borrowed, so the
// wrapper must not be used after the document has let go of the field.
void TkvPDFFormField::AttachDocumentField(TkvPDFormField* AField, int32_t APageNum) {
  FAction.reset();
  FOwned.reset();
  FFormField = AField;
  FPageNum = APageNum;
}

// More than a setter: the current rectangle and border width are read as numbers in the given unit
// and written back converted. It works on whatever is stored at that moment, so every further call
// converts again.
void TkvPDFFormField::SetMeasurementUnit(TkvMeasurementUnit Value) {
  FMeasurementUnit = Value;
  TkvRect R = GetRect();
  R.Left = UnitToPoints(Value, R.Left);
  R.Top = UnitToPoints(Value, R.Top);
  R.Right = UnitToPoints(Value, R.Right);
  R.Bottom = UnitToPoints(Value, R.Bottom);
  SetRect(R);
  if (FFormField) FFormField->SetBorderWidth(UnitToPoints(Value, FFormField->GetBorderWidth()));
  FIsSetMeasurementUnit = true;
}

// The view is made once and pointed at the current first action on each later call, so a pointer
// obtained earlier follows changes in the action list. It belongs to this wrapper and is replaced
// when AttachDocumentField clears it.
TkvPDFAction* TkvPDFFormField::GetAction() {
  if (!FFormField) return nullptr;
  auto& Actions = FFormField->GetActions();
  TkvPDAction* First = Actions.empty() ? nullptr : Actions.front().get();
  if (!FAction)
    FAction = TkvPDFAction::MakeView(First);
  else
    FAction->Wrap(First);
  return FAction.get();
}

void TkvPDFFormField::AddAction(TkvPDFAction& AAction, TkvFormFieldActionTriggers ATrigger) {
  if (!FFormField || !AAction.GetAction()) return;
  auto& Actions = FFormField->GetActions();
  auto& Triggers = FFormField->GetTriggers();
  // On success the action moves from the caller's object to the field, and only then are the
  // action and its trigger appended, one entry to each list. A release that yields nothing leaves
  // both lists as they were.
  std::unique_ptr<TkvPDAction> Owned = AAction.ReleaseAction();
  if (!Owned) return;  // a view of an action someone else keeps: not taken twice
  Actions.push_back(std::move(Owned));
  Triggers.push_back(ATrigger);
}

// Reports the trigger of the first entry only. The kit's value is handled as a plain integer, so
// it is range checked before the cast: -1 or anything above fftCalculate reads as fftOnEnter.
TkvFormFieldActionTriggers TkvPDFFormField::GetTrigger() {
  if (!FFormField || FFormField->GetTriggers().empty()) return fftOnEnter;
  const int32_t T = FFormField->GetTriggers().front();
  return T >= 0 && T <= fftCalculate ? static_cast<TkvFormFieldActionTriggers>(T) : fftOnEnter;
}
// Replaces the first trigger and leaves later ones alone. With an empty list it adds the entry, so
// that GetTrigger reads the value back.
void TkvPDFFormField::SetTrigger(TkvFormFieldActionTriggers Value) {
  if (!FFormField) return;
  auto& T = FFormField->GetTriggers();
  if (T.empty())
    T.push_back(Value);
  else
    T.front() = Value;
}

TkvAdditionalPreferences TkvPDFFormField::GetAdditionalPreferences() const {
  return FFormField ? TkvAdditionalPreferences::FromFlags(FFormField->GetFlags())
                    : TkvAdditionalPreferences();
}
void TkvPDFFormField::SetAdditionalPreferences(const TkvAdditionalPreferences& Value) {
  if (FFormField) FFormField->SetFlags(Value.ToFlags());
}
std::u16string TkvPDFFormField::GetAltFieldName() const {
  return FFormField ? Wide(FFormField->GetAltFieldName()) : std::u16string();
}
void TkvPDFFormField::SetAltFieldName(const std::u16string& Value) {
  if (FFormField) FFormField->SetAltFieldName(Ansi(Value));
}
TColor TkvPDFFormField::GetBackgroundColor() const {
  if (!FFormField) return clWhite;
  const TkvPDColorValue C = FFormField->GetBackGroundColor();
  // A background held in DeviceGray is reported as white without a look at its level; the other
  // colour spaces go through the conversion.
  if (C.ColorSpace == DeviceGray) return static_cast<TColor>(0x00FFFFFF);
  return ColorOf(C);
}
void TkvPDFFormField::SetBackgroundColor(TColor Value) {
  if (FFormField) FFormField->SetBackGroundColor(RecordOf(Value));
}
TColor TkvPDFFormField::GetBorderColor() const {
  return FFormField ? ColorOf(FFormField->GetBorderColor()) : clBlack;
}
void TkvPDFFormField::SetBorderColor(TColor Value) {
  if (FFormField) FFormField->SetBorderColor(RecordOf(Value));
}
// Width and style travel as a pair. The width is the kit's number as it stands, unlike the
// rectangle, which GetRect converts to pixels.
TkvBorderAttribute TkvPDFFormField::GetBorderAttribute() const {
  if (!FFormField) return {};
  return {FFormField->GetBorderWidth(), FFormField->GetBorderStyle()};
}
void TkvPDFFormField::SetBorderAttribute(const TkvBorderAttribute& Value) {
  if (!FFormField) return;
  FFormField->SetBorderWidth(Value.BorderWidth);
  FFormField->SetBorderStyle(Value.BorderStyle);
}
std::u16string TkvPDFFormField::GetDefaultValue() const {
  return FFormField ? FFormField->GetDefaultValue() : std::u16string();
}
void TkvPDFFormField::SetDefaultValue(const std::u16string& Value) {
  if (FFormField) FFormField->SetDefaultValue(Value);
}
std::u16string TkvPDFFormField::GetFieldName() const {
  return FFormField ? Wide(FFormField->GetFieldName()) : std::u16string();
}
void TkvPDFFormField::SetFieldName(const std::u16string& Value) {
  if (FFormField) FFormField->SetFieldName(Ansi(Value));
}
std::u16string TkvPDFFormField::GetQualifiedName() const {
  return FFormField ? Wide(FFormField->GetFullQualifiedName()) : std::u16string();
}
std::u16string TkvPDFFormField::GetValue() const {
  return FFormField ? FFormField->GetValue() : std::u16string();
}
void TkvPDFFormField::SetValue(const std::u16string& Value) {
  if (FFormField) FFormField->SetValue(Value);
}
// FFont is a copy refreshed from the kit on each call, so the returned reference stays valid with
// the wrapper but its contents can change at the next call.
const TFont& TkvPDFFormField::GetFont() {
  if (const TkvFont* F = FFormField ? FFormField->GetFont() : nullptr) {
    FFont.SetName(F->GetName());
    FFont.SetStyle(F->GetStyle());
    // A size of 0 or less is not copied, so FFont keeps the size it had before.
    if (F->GetSize() > 0) FFont.SetSize(F->GetSize());
    FFont.SetColor(F->GetColor());
  }
  return FFont;
}
void TkvPDFFormField::SetFont(const TFont& Value) {
  // The local copy is stored before the kit font is looked for, so a wrapper whose field has no
  // font still returns this value from GetFont.
  FFont = Value;
  TkvFont* F = FFormField ? FFormField->GetFont() : nullptr;
  if (!F) return;
  F->SetName(Value.GetName());
  F->SetStyle(Value.GetStyle());
  F->SetSize(Value.GetSize());
  F->SetColor(Value.GetColor());
}
TkvPDFFieldJustification TkvPDFFormField::GetJustification() const {
  return FFormField ? FFormField->GetJustification() : fjLeftJustified;
}
void TkvPDFFormField::SetJustification(TkvPDFFieldJustification Value) {
  if (FFormField) FFormField->SetJustification(Value);
}
TkvPDFormFieldOrientation TkvPDFFormField::GetOrientation() const {
  return FFormField ? FFormField->GetOrientation() : ffo0;
}
void TkvPDFFormField::SetOrientation(TkvPDFormFieldOrientation Value) {
  if (FFormField) FFormField->SetOrientation(Value);
}
bool TkvPDFFormField::GetReadOnly() const { return FFormField && FFormField->GetIsReadOnly(); }
void TkvPDFFormField::SetReadOnly(bool Value) {
  if (FFormField) FFormField->SetIsReadOnly(Value);
}
int32_t TkvPDFFormField::GetRotationAngle() const {
  return FFormField ? FFormField->GetRotationAngle() : 0;
}
void TkvPDFFormField::SetRotationAngle(int32_t Value) {
  if (FFormField) FFormField->SetRotationAngle(Value);
}
bool TkvPDFFormField::GetTransparent() const { return FFormField && FFormField->GetTransparent(); }
void TkvPDFFormField::SetTransparent(bool Value) {
  if (FFormField) FFormField->SetTransparent(Value);
}
TkvAcroFieldPreferences TkvPDFFormField::GetPreferences() const {
  TkvAcroFieldPreferences R;
  if (!FFormField) return R;
  const int32_t Ff = FFormField->GetFlag();
  if (Ff & kvFfReadOnly) R.Include(afpdReadOnly);
  if (Ff & kvFfRequired) R.Include(afpdRequired);
  if (Ff & kvFfNoExport) R.Include(afpdNoExport);
  return R;
}
// Read-only goes through its own setter, and Required is also set through a temporary TkvFormField
// when the field has a dictionary. The flag word is written last.
void TkvPDFFormField::SetPreferences(TkvAcroFieldPreferences Value) {
  if (!FFormField) return;
  FFormField->SetPreferences(Value);
  FFormField->SetIsReadOnly(Value.Has(afpdReadOnly));
  TkvFormField View(FFormField, FPageNum);
  if (FFormField->GetDict()) View.SetRequired(Value.Has(afpdRequired));
  // The word is read only now, after the setters above, so that whatever they changed in it is
  // carried along. Just the Required and NoExport bits are altered: with Required set before and
  // only afpdNoExport in Value, the first step clears Required, the second sets NoExport and every
  // other bit stays.
  int32_t Ff = FFormField->GetFlag();
  Ff = Value.Has(afpdRequired) ? (Ff | kvFfRequired) : (Ff & ~kvFfRequired);
  Ff = Value.Has(afpdNoExport) ? (Ff | kvFfNoExport) : (Ff & ~kvFfNoExport);
  FFormField->SetFlagWord(Ff);
}
// Converts the kit's points to pixels. A missing field, a missing rectangle and one marked invalid
// all give an empty rectangle, so callers cannot tell these cases apart.
TkvRect TkvPDFFormField::GetRect() const {
  TkvPDRect* R = FFormField ? FFormField->GetRect() : nullptr;
  if (!R || !R->GetIsValid()) return {};
  return MakeRect(PointsToUnit(muPixels, R->GetLeft()), PointsToUnit(muPixels, R->GetTop()),
                  PointsToUnit(muPixels, R->GetRight()), PointsToUnit(muPixels, R->GetBottom()));
}
// The inverse of GetRect: the input is in pixels and is stored in points. Without a rectangle
// object in the field nothing is written, even if the field has a dictionary.
void TkvPDFFormField::SetRect(const TkvRect& Value) {
  TkvPDRect* R = FFormField ? FFormField->GetRect() : nullptr;
  if (!R) return;
  TkvPDRect P(UnitToPoints(muPixels, Value.Left), UnitToPoints(muPixels, Value.Top),
              UnitToPoints(muPixels, Value.Right), UnitToPoints(muPixels, Value.Bottom));
  // A field backed by a dictionary takes the rectangle through its own setter. One without a
  // dictionary just has its rectangle object filled in place.
  if (FFormField->GetDict())
    FFormField->SetRect(P);
  else
    R->SetValues(P.GetLeft(), P.GetTop(), P.GetRight(), P.GetBottom());
}

// ---------------------------------------------------------------- text fields

TkvPDFFormTextField::TkvPDFFormTextField()
    : TkvPDFFormField(std::make_unique<TkvPDFormTextField>()) {}
// The cast gives null both for an absent field and for one of another kind, which can happen
// because AttachDocumentField accepts any field. The accessors test the result and then return a
// default or do nothing.
TkvPDFormTextField* TkvPDFFormTextField::Kit() const {
  return dynamic_cast<TkvPDFormTextField*>(FFormField);
}
// Auto-fit is a property of the field's font, not of the field, so a field without a font reports
// false.
bool TkvPDFFormTextField::GetAutoFit() const {
  const TkvFont* F = FFormField ? FFormField->GetFont() : nullptr;
  return F && F->GetAutoSize();
}
// Each use defines one getter and setter pair. The kit's method names are passed separately
// because they do not always follow the component's, as with IsMultiline and GetIsMultiLine.
// Without a text field behind the wrapper the getter gives false and the setter does nothing.
#define KV_TEXT_FLAG(Name, KitGet, KitSet)      \
  bool TkvPDFFormTextField::Get##Name() const { \
    auto* K = Kit();                            \
    return K && K->KitGet();                    \
  }                                             \
  void TkvPDFFormTextField::Set##Name(bool V) { \
    if (auto* K = Kit()) K->KitSet(V);          \
  }
KV_TEXT_FLAG(IsComb, GetIsComb, SetIsComb)
KV_TEXT_FLAG(IsDoNotScroll, GetIsDoNotScroll, SetIsDoNotScroll)
KV_TEXT_FLAG(IsDoNotSpellCheck, GetIsDoNotSpellCheck, SetIsDoNotSpellCheck)
KV_TEXT_FLAG(IsFileSelect, GetIsFileSelect, SetIsFileSelect)
KV_TEXT_FLAG(IsMultiline, GetIsMultiLine, SetIsMultiLine)
KV_TEXT_FLAG(IsPassword, GetIsPasswordField, SetIsPasswordField)
#undef KV_TEXT_FLAG
int32_t TkvPDFFormTextField::GetMaxLength() const {
  auto* K = Kit();
  return K ? K->GetMaxLength() : 0;
}
void TkvPDFFormTextField::SetMaxLength(int32_t V) {
  if (auto* K = Kit()) K->SetMaxLength(V);
}

// ---------------------------------------------------------------- check boxes

TkvPDFFormCheckBox::TkvPDFFormCheckBox() : TkvPDFFormField(std::make_unique<TkvPDFormCheckBox>()) {}
TkvPDFormCheckBox* TkvPDFFormCheckBox::Kit() const {
  return dynamic_cast<TkvPDFormCheckBox*>(FFormField);
}
bool TkvPDFFormCheckBox::GetChecked() const {
  auto* K = Kit();
  return K && K->GetIsChecked();
}
void TkvPDFFormCheckBox::SetChecked(bool V) {
  if (auto* K = Kit()) K->SetIsChecked(V);
}
TkvPDFFormCheckboxSymbol TkvPDFFormCheckBox::GetSymbol() const {
  auto* K = Kit();
  // Converted by number, here and in SetSymbol, so the component's and the kit's symbol
  // enumerations must keep the same order. A change to one has to be made in the other.
  return K ? static_cast<TkvPDFFormCheckboxSymbol>(K->GetSymbol()) : pfcsCheck;
}
void TkvPDFFormCheckBox::SetSymbol(TkvPDFFormCheckboxSymbol V) {
  if (auto* K = Kit()) K->SetSymbol(static_cast<TkvSelectionSymbol>(V));
}

// ---------------------------------------------------------------- radio groups

TkvPDFFormRadioItem::TkvPDFFormRadioItem() : TkvPDFFormField(std::make_unique<TkvPDRadioItem>()) {}
// Hands the item over once; a second call finds FOwned empty and returns null, as does a wrapper
// that is only a view. FFormField is not cleared, so the wrapper can still reach the item for as
// long as its new owner keeps it.
std::unique_ptr<TkvPDRadioItem> TkvPDFFormRadioItem::ReleaseItem() {
  auto* Item = dynamic_cast<TkvPDRadioItem*>(FOwned.get());
  if (!Item) return nullptr;
  // Released only after the cast has succeeded, so an object of another type stays owned here.
  FOwned.release();
  return std::unique_ptr<TkvPDRadioItem>(Item);
}

TkvPDFFormRadioButton::TkvPDFFormRadioButton()
    : TkvPDFFormField(std::make_unique<TkvPDFormRadioButton>()) {}
TkvPDFormRadioButton* TkvPDFFormRadioButton::Kit() const {
  return dynamic_cast<TkvPDFormRadioButton*>(FFormField);
}
// Moves the item into the group and returns the kit's answer, or -1 when nothing was added. The
// group is checked before ReleaseItem, so a call on a wrapper without a radio group leaves the
// item with its caller.
int32_t TkvPDFFormRadioButton::AddItem(TkvPDFFormRadioItem& RadioItem) {
  auto* K = Kit();
  if (!K) return -1;
  auto Item = RadioItem.ReleaseItem();
  if (!Item) return -1;
  return K->AddRadioItem(std::move(Item));
}
bool TkvPDFFormRadioButton::GetAtleastOneSelectedItem() const {
  auto* K = Kit();
  return K && K->GetAtleastOneSelectedItem();
}
void TkvPDFFormRadioButton::SetAtleastOneSelectedItem(bool V) {
  if (auto* K = Kit()) K->SetAtleastOneSelectedItem(V);
}
int32_t TkvPDFFormRadioButton::GetItemCount() const {
  auto* K = Kit();
  return K ? K->GetItemCount() : 0;
}
int32_t TkvPDFFormRadioButton::GetOptionCount() const {
  auto* K = Kit();
  return K ? K->OptionCount() : 0;
}
std::u16string TkvPDFFormRadioButton::GetOption(int32_t Index) const {
  std::u16string S;
  // The index is zero-based and checked against both ends; outside the range the result is the
  // empty string. An empty result therefore does not prove that the option exists.
  if (auto* K = Kit(); K && Index >= 0 && Index < K->OptionCount()) K->GetOption(Index, S);
  return S;
}
// Returns -1 when the wrapper has no radio group behind it.
int32_t TkvPDFFormRadioButton::GetSelectedItemIndex() const {
  auto* K = Kit();
  return K ? K->GetSelectedItemIndex() : -1;
}
void TkvPDFFormRadioButton::SetSelectedItemIndex(int32_t V) {
  if (auto* K = Kit()) K->SetSelectedItemIndex(V);
}
TkvPDFFormCheckboxSymbol TkvPDFFormRadioButton::GetSymbol() const {
  auto* K = Kit();
  return K ? static_cast<TkvPDFFormCheckboxSymbol>(K->GetSymbol()) : pfcsCheck;
}
void TkvPDFFormRadioButton::SetSymbol(TkvPDFFormCheckboxSymbol V) {
  if (auto* K = Kit()) K->SetSymbol(static_cast<TkvSelectionSymbol>(V));
}

// ---------------------------------------------------------------- list and combo boxes

TkvPDFormChoiceBox* TkvPDFFormChoiceField::Choice() const {
  // Shared by list and combo boxes. As with the other casts, null stands for an absent field or
  // one of another kind.
  return dynamic_cast<TkvPDFormChoiceBox*>(FFormField);
}
int32_t TkvPDFFormChoiceField::AddItem(const std::u16string& Item) {
  auto* C = Choice();
  return C ? C->AddItem(Item) : -1;
}
bool TkvPDFFormChoiceField::GetIsSortList() const {
  auto* C = Choice();
  return C && C->GetIsSortedList();
}
void TkvPDFFormChoiceField::SetIsSortList(bool V) {
  if (auto* C = Choice()) C->SetIsSortedList(V);
}
int32_t TkvPDFFormChoiceField::GetOptionCount() const {
  auto* C = Choice();
  return C ? C->OptionCount() : 0;
}
std::u16string TkvPDFFormChoiceField::GetOption(int32_t Index) const {
  std::u16string S;
  if (auto* C = Choice(); C && Index >= 0) C->GetOption(Index, S);
  return S;
}

TkvPDFFormListBox::TkvPDFFormListBox()
    : TkvPDFFormChoiceField(std::make_unique<TkvPDFormListBox>()) {
  // This colours the field the constructor has just created. When WrapperFor builds a list box for
  // a document field, that created field is thrown away on attaching, so the document's own colour
  // is untouched.
  SetBackgroundColor(static_cast<TColor>(0x00FFFFFF));
}
bool TkvPDFFormListBox::GetIsMultiSelect() const {
  auto* C = Choice();
  return C && C->GetIsMultiSelect();
}
void TkvPDFFormListBox::SetIsMultiSelect(bool V) {
  if (auto* C = Choice()) C->SetIsMultiSelect(V);
}
// The list box keeps no index of its own: the index is that of the option its value
// names, so a value set elsewhere reads back as the right row.
int32_t TkvPDFFormListBox::GetSelectedItemIndex() const {
  // The first match wins: with options Red, Blue, Blue and the value Blue the result is 1. A value
  // that matches no option gives -1.
  const std::u16string V = GetValue();
  for (int32_t I = 0; I < GetOptionCount(); ++I)
    if (GetOption(I) == V) return I;
  return -1;
}
// Selecting a row means writing its text as the field's value. An index outside the options is
// ignored, so passing -1 does not clear the selection.
void TkvPDFFormListBox::SetSelectedItemIndex(int32_t V) {
  if (V >= 0 && V < GetOptionCount()) SetValue(GetOption(V));
}

TkvPDFFormComboBox::TkvPDFFormComboBox()
    : TkvPDFFormChoiceField(std::make_unique<TkvPDFormComboBox>()) {}
bool TkvPDFFormComboBox::GetIsEditable() const {
  auto* C = dynamic_cast<TkvPDFormComboBox*>(FFormField);
  return C && C->GetIsEditable();
}
void TkvPDFFormComboBox::SetIsEditable(bool V) {
  if (auto* C = dynamic_cast<TkvPDFormComboBox*>(FFormField)) C->SetIsEditable(V);
}
// Unlike the list box, the combo box asks the kit for its index instead of searching the options
// for the value.
int32_t TkvPDFFormComboBox::GetSelectedItemIndex() const {
  auto* C = dynamic_cast<TkvPDFormComboBox*>(FFormField);
  return C ? C->GetSelectedItemIndex() : -1;
}
void TkvPDFFormComboBox::SetSelectedItemIndex(int32_t V) {
  if (auto* C = dynamic_cast<TkvPDFormComboBox*>(FFormField)) C->SetSelectedItemIndex(V);
}

// ---------------------------------------------------------------- push buttons

TkvPDFFormPushButton::TkvPDFFormPushButton()
    : TkvPDFFormField(std::make_unique<TkvPDFormPushButton>()) {
  // Applies to the newly created field only, so attaching to a document button later does not
  // recolour it.
  SetBackgroundColor(clBtnFace);
}
TkvPDFormPushButton* TkvPDFFormPushButton::Kit() const {
  return dynamic_cast<TkvPDFormPushButton*>(FFormField);
}
// Besides returning the first action it points FPushButtonAction at it, and the setters below
// depend on that side effect. With an empty list the remembered pointer is left as it was. The
// pointer is borrowed; the action belongs to the field's list.
TkvPDAction* TkvPDFFormPushButton::FirstAction() {
  if (!FFormField) return nullptr;
  auto& A = FFormField->GetActions();
  if (!A.empty() && A.front()) FPushButtonAction = A.front().get();
  return A.empty() ? nullptr : A.front().get();
}
TkvPushButtonAction TkvPDFFormPushButton::GetButtonAction() {
  // The remembered action is preferred, and the list is consulted only when none is remembered
  // yet.
  TkvPDAction* A = FPushButtonAction ? FPushButtonAction : FirstAction();
  if (!A) return pbaNone;
  switch (A->GetActionType()) {
    case actionSubmitForm:
      return pbaSubmit;
    case actionResetForm:
      return pbaReset;
    case actionJavaScript:
      return pbaJavaScript;
    // Other kinds of action, such as a link, have no counterpart among the button actions and read
    // as pbaNone.
    default:
      return pbaNone;
  }
}
// Appends a new action and does not replace those already present. pbaNone changes nothing, so it
// cannot be used to remove an action.
void TkvPDFFormPushButton::SetButtonAction(TkvPushButtonAction Value) {
  if (!FFormField || Value == pbaNone) return;
  std::unique_ptr<TkvPDAction> A;
  if (Value == pbaSubmit) A = std::make_unique<TkvPDSubmitFormAction>();
  if (Value == pbaReset) {
    A = std::make_unique<TkvPDResetFormAction>();
    // GetButtonAction decides by the action type, so the type is set explicitly here for the reset
    // to be recognised.
    A->SetActionType(actionResetForm);
  }
  if (Value == pbaJavaScript) A = std::make_unique<TkvPDJavaScriptAction>();
  // Taken before the move, which leaves A empty. The object itself does not move, so the pointer
  // stays good while the field keeps the action.
  FPushButtonAction = A.get();
  FFormField->GetActions().push_back(std::move(A));
}
TkvPushButtonCaptionPosition TkvPDFFormPushButton::GetCaptionPosition() const {
  auto* K = Kit();
  return K ? K->GetPushButtonCaptionPosition() : apbpCaption;
}
void TkvPDFFormPushButton::SetCaptionPosition(TkvPushButtonCaptionPosition V) {
  if (auto* K = Kit()) K->SetPushButtonCaptionPosition(V);
}
std::string TkvPDFFormPushButton::GetDownCaption() const {
  auto* K = Kit();
  return K ? K->GetDownCaption() : std::string();
}
void TkvPDFFormPushButton::SetDownCaption(const std::string& V) {
  if (auto* K = Kit()) K->SetDownCaption(V);
}
std::string TkvPDFFormPushButton::GetNormalCaption() const {
  auto* K = Kit();
  return K ? K->GetNormalCaption() : std::string();
}
void TkvPDFFormPushButton::SetNormalCaption(const std::string& V) {
  if (auto* K = Kit()) K->SetNormalCaption(V);
}
std::string TkvPDFFormPushButton::GetRolloverCaption() const {
  auto* K = Kit();
  return K ? K->GetRollOverCaption() : std::string();
}
void TkvPDFFormPushButton::SetRolloverCaption(const std::string& V) {
  if (auto* K = Kit()) K->SetRollOverCaption(V);
}
// Reads the first action only; if that is not a submit action the answer is fsfHTML.
TkvFormSubmitFormat TkvPDFFormPushButton::GetFormSubmitFormat() {
  auto* S = dynamic_cast<TkvPDSubmitFormAction*>(FirstAction());
  return S ? S->GetFormat() : fsfHTML;
}
void TkvPDFFormPushButton::SetFormSubmitFormat(TkvFormSubmitFormat V) {
  // On a button with no action this creates a submit action; otherwise the call has already
  // remembered the first one. Either way FPushButtonAction is current for the cast below, which
  // fails and changes nothing if the first action is of another kind.
  if (!FirstAction()) SetButtonAction(pbaSubmit);
  if (auto* S = dynamic_cast<TkvPDSubmitFormAction*>(FPushButtonAction)) S->SetFormat(V);
}
std::string TkvPDFFormPushButton::GetJavaScript() {
  auto* J = dynamic_cast<TkvPDJavaScriptAction*>(FirstAction());
  return J ? J->GetJavaScript() : std::string();
}
void TkvPDFFormPushButton::SetJavaScript(const std::string& V) {
  // Works as in SetFormSubmitFormat: an empty button gains a JavaScript action, while one whose
  // first action is of another kind is left unchanged.
  if (!FirstAction()) SetButtonAction(pbaJavaScript);
  if (auto* J = dynamic_cast<TkvPDJavaScriptAction*>(FPushButtonAction)) J->SetJavaScript(V);
}
std::string TkvPDFFormPushButton::GetSubmitURL() {
  auto* S = dynamic_cast<TkvPDSubmitFormAction*>(FirstAction());
  return S ? S->GetURL() : std::string();
}
void TkvPDFFormPushButton::SetSubmitURL(const std::string& V) {
  // No action is created here, so a submit action must already be first in the list; otherwise the
  // URL is dropped. On a button without actions, SetFormSubmitFormat or SetButtonAction(pbaSubmit)
  // has to come first.
  if (auto* S = dynamic_cast<TkvPDSubmitFormAction*>(FirstAction())) S->SetURL(V);
}

// ---------------------------------------------------------------- the component's lookups

namespace {

// A new wrapper of the component's kind for a document field (a view; the field
// stays the document's).
std::unique_ptr<TkvPDFFormField> WrapperFor(TkvPDFormField* F, int32_t PageNum) {
  // F must not be null. W is used straight after the switch, so a new field type needs its own
  // case here.
  std::unique_ptr<TkvPDFFormField> W;
  switch (F->GetFormFieldType()) {
    case ftText:
      W = std::make_unique<TkvPDFFormTextField>();
      break;
    case ftCheckBox:
      W = std::make_unique<TkvPDFFormCheckBox>();
      break;
    case ftRadio:
      W = std::make_unique<TkvPDFFormRadioButton>();
      break;
    case ftButton:
      W = std::make_unique<TkvPDFFormPushButton>();
      break;
    case ftSignature:
      // The signature wrapper is built from the document's field itself and receives null if the
      // object is not of the signature class.
      W = std::make_unique<TkvPDFFormSignature>(dynamic_cast<TkvPDSignatureField*>(F));
      break;
    case ftListBox:
      W = std::make_unique<TkvPDFFormListBox>();
      break;
    case ftComboBox:
      W = std::make_unique<TkvPDFFormComboBox>();
      break;
  }
  // The wrappers made by default constructors still own a blank field; attaching destroys it and
  // puts the document's field in its place.
  W->AttachDocumentField(F, PageNum);
  return W;
}

// Calls Visit(field, page) for every field in document order until it answers true.
template <class F>
void WalkFields(TkvPDDocument& D, F&& Visit) {
  // Pages and fields both count from 1. A page that cannot be had counts as having no fields, and
  // a field listed by several pages is visited once for each listing. Returning from inside the
  // inner loop ends the whole walk.
  for (int32_t P = 1; P <= D.PageCount(); ++P) {
    TkvPDPage* Page = D.GetPage(P);
    const int32_t N = Page ? Page->GetFormFieldCount() : 0;
    for (int32_t I = 1; I <= N; ++I)
      if (TkvPDFormField* Fld = Page->GetFormField(I))
        if (Visit(Fld, P)) return;
  }
}

// Want must already be in lower case, as only the field's side is lowered here: a field named City
// matches "city" but not "City". Either the field's own name or its fully qualified name may
// match.
bool NameMatches(TkvPDFormField* F, const std::string& Want) {
  return Lower(F->GetFieldName()) == Want || Lower(F->GetFullQualifiedName()) == Want;
}

}  // namespace

// Gives code outside this unit access to WrapperFor, with the null check that function leaves to
// its callers.
std::unique_ptr<TkvPDFFormField> kvFormFieldWrapper(TkvPDFormField* AField, int32_t APageNum) {
  return AField ? WrapperFor(AField, APageNum) : nullptr;
}

void TkvExPDFDocument::AddFormField(TkvPDFFormField& AFormField, int32_t APageNumber) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D || !AFormField.GetLowLevelField()) return;
  // Comes before the hand-over so that the document receives the rectangle and border width as
  // this step rewrites them.
  AFormField.SetMeasurementUnit(muPoints);
  D->AddFormField(AFormField.GetLowLevelField(), APageNumber);
}

// FieldNo counts from 1 through all pages in order. With two fields on the first page, FieldNo 3
// is the first field of the next page that has any. A number past the last field gives null.
std::unique_ptr<TkvPDFFormField> TkvExPDFDocument::GetPDFFormField(int32_t FieldNo) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D || FieldNo < 1) return nullptr;
  std::unique_ptr<TkvPDFFormField> R;
  int32_t Seen = 0;
  try {
    WalkFields(*D, [&](TkvPDFormField* F, int32_t P) {
      if (++Seen < FieldNo) return false;
      R = WrapperFor(F, P);
      return true;
    });
  } catch (const std::exception&) {
    return nullptr;
  }
  return R;
}

// Returns the first match in page order, ignoring case. An unloaded document gives null, but a
// name that is not found throws, so callers have to handle both.
std::unique_ptr<TkvPDFFormField> TkvExPDFDocument::GetPDFFormField(const std::string& FieldName) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D) return nullptr;
  const std::string Want = Lower(FieldName);
  std::unique_ptr<TkvPDFFormField> R;
  WalkFields(*D, [&](TkvPDFormField* F, int32_t P) {
    if (!NameMatches(F, Want)) return false;
    R = WrapperFor(F, P);
    return true;
  });
  // The message carries the name as the caller spelled it, not the lowered form used for matching.
  if (!R) throw EFieldNotFound("Field (" + FieldName + ") does not exist");
  return R;
}

std::unique_ptr<std::vector<std::unique_ptr<TkvPDFFormField>>>
TkvExPDFDocument::GetPDFFormFieldsByName(const std::string& FieldName) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D) return nullptr;
  const std::string Want = Lower(FieldName);
  auto R = std::make_unique<std::vector<std::unique_ptr<TkvPDFFormField>>>();
  // The visitor always answers false, so the walk covers every page and collects all matches in
  // document order. Each wrapper records the page its field was found on.
  WalkFields(*D, [&](TkvPDFormField* F, int32_t P) {
    if (NameMatches(F, Want)) R->push_back(WrapperFor(F, P));
    return false;
  });
  // A returned vector therefore holds at least one wrapper; null is kept for the case of no loaded
  // document.
  if (R->empty()) throw EFieldNotFound("Field (" + FieldName + ") does not exist");
  return R;
}

}  // namespace vellumo
