/*
 * Gives the form field kinds their behaviour on top of the field's PDF dictionary. While
 * FieldDict() returns a dictionary, getters read it and mostly refresh a member that serves as
 * cache; without one, the members alone hold the state. Options, radio items and check box states
 * are read once, on first use, so methods that touch those lists call their Build method first.
 * The WriteValue overrides turn a text into /V and bring the matching /I or /AS entries in line
 * with it.
 */
#include "pdf/page/forms/PDFormFieldKinds.h"

#include <algorithm>
#include <numeric>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/forms/PDFieldText.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

// Null and an object of another type both give null, so a chain of LookUp calls needs just one
// test per step.
TkvPDDictionary* AsDict(TkvPDBaseObject* O) {
  return O && O->IsDict() ? static_cast<TkvPDDictionary*>(O) : nullptr;
}
TkvPDArray* AsArray(TkvPDBaseObject* O) {
  return O && O->IsArray() ? static_cast<TkvPDArray*>(O) : nullptr;
}

// The keys of /AP /N of a widget dictionary, in order.
std::vector<std::string> NormalStates(TkvPDDictionary* W) {
  std::vector<std::string> R;
  TkvPDDictionary* AP = W ? AsDict(W->LookUp("AP")) : nullptr;
  TkvPDDictionary* N = AP ? AsDict(AP->LookUp("N")) : nullptr;
  // A missing /AP or /N, or one that is no dictionary, ends here as an empty list, which callers
  // read as "no states".
  if (!N) return R;
  const int32_t L = N->GetLength();
  R.reserve(static_cast<size_t>(L));
  for (int32_t I = 0; I < L; ++I) R.push_back(N->GetKey(I));
  return R;
}

// The first state in key order that is not "Off". An empty result means there is none; BuildItems
// stores that empty name and the searches by name skip it.
std::string FirstOnState(TkvPDDictionary* W) {
  for (const std::string& S : NormalStates(W))
    if (S != "Off") return S;
  return {};
}

// Compares exactly, letter case included, unlike SameIgnoringCase.
bool HasState(TkvPDDictionary* W, const std::string& State) {
  for (const std::string& S : NormalStates(W))
    if (S == State) return true;
  return false;
}

// A null dictionary is ignored, so callers may pass FieldDict() without testing it.
void PutName(TkvPDDictionary* D, const char* Key, const std::string& V) {
  if (!D) return;
  D->SetKeyValue(Key, std::make_unique<TkvPDName>(V));
  D->SetIsChanged(true);
}

// Gives an empty string for null and for a non-name, so a caller that must tell a missing entry
// from another one has to test the pointer itself.
std::string NameOf(TkvPDBaseObject* O) {
  return O && O->IsName() ? static_cast<TkvPDName*>(O)->GetValue() : std::string();
}

bool SameIgnoringCase(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  // Folds byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
  // negative values, which bytes above 127 can be as plain char.
  for (size_t I = 0; I < A.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(A[I])) !=
        std::tolower(static_cast<unsigned char>(B[I])))
      return false;
  return true;
}

// Text split at CR, LF or CR LF.
std::vector<std::u16string> SplitLines(const std::u16string& V) {
  std::vector<std::u16string> R;
  std::u16string Cur;
  for (size_t I = 0; I < V.size(); ++I) {
    const char16_t C = V[I];
    if (C == u'\r' || C == u'\n') {
      R.push_back(Cur);
      Cur.clear();
      // Steps over the LF of a CR LF pair so that the pair counts as one break: "A", CR, LF, "B"
      // gives two lines, while CR, CR between them gives an empty line in the middle.
      if (C == u'\r' && I + 1 < V.size() && V[I + 1] == u'\n') ++I;
    } else {
      Cur.push_back(C);
    }
  }
  // A break at the end adds no empty last line: "A" followed by LF is one line. Empty text still
  // gives one empty line, so the result has at least one element.
  if (!Cur.empty() || R.empty()) R.push_back(Cur);
  return R;
}

// Writes the caption character of Symbol into the widget's /MK /CA (made when missing).
void WriteSymbol(TkvPDDictionary* D, TkvSelectionSymbol Symbol) {
  if (!D) return;
  TkvPDDictionary* MK = AsDict(D->LookUp("MK"));
  if (!MK) {
    D->SetKeyValue("MK", std::make_unique<TkvPDDictionary>(D->GetParentDoc()));
    // Looked up again because the new dictionary was handed over by unique_ptr. An /MK that is not
    // a dictionary is replaced in the same way.
    MK = AsDict(D->LookUp("MK"));
  }
  MK->SetKeyValue("CA", std::make_unique<TkvPDString>(kvSymbolChar(Symbol), false));
  MK->SetIsChanged(true);
  D->SetIsChanged(true);
}

}  // namespace

const char* kvSymbolChar(TkvSelectionSymbol Symbol) {
  switch (Symbol) {
    case csCheck: return "4";
    case csCircle: return "l";
    case csCross: return "8";
    case csDiamond: return "u";
    case csSquare: return "n";
    case csStar: return "H";
  }
  // Reached for a value outside the enumerators, which then shows as a check.
  return "4";
}

// Symbol is left as it was when the text is unknown, so callers set their default beforehand.
// Reading and writing are not symmetric: "6" is read as a cross, but a cross is written as "8".
bool kvSymbolOfChar(const std::string& Text, TkvSelectionSymbol& Symbol) {
  if (Text == "4") Symbol = csCheck;
  else if (Text == "l") Symbol = csCircle;
  else if (Text == "6" || Text == "8") Symbol = csCross;
  else if (Text == "u") Symbol = csDiamond;
  else if (Text == "n") Symbol = csSquare;
  else if (Text == "H") Symbol = csStar;
  else return false;
  return true;
}

// ---------------------------------------------------------------- text field

TkvPDFormTextField::TkvPDFormTextField() { FFormFieldType = ftText; }

TkvPDFormTextField::TkvPDFormTextField(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                                       TkvPDBaseObject* ABaseObject)
    : TkvPDFormField(AParentDoc, AParentElement, ABaseObject) {
  FFormFieldType = ftText;
}

// The clone is a new default-constructed field of the same kind; neither the dictionary nor the
// member values are passed on. The other kinds do the same.
std::unique_ptr<TkvPDFormField> TkvPDFormTextField::Clone() const {
  return std::make_unique<TkvPDFormTextField>();
}

int32_t TkvPDFormTextField::GetMaxLength() {
  if (TkvPDDictionary* D = FieldDict()) {
    TkvPDBaseObject* M = D->LookUp("MaxLen");
    if (M && M->IsInteger()) {
      const int64_t V = static_cast<TkvPDInteger*>(M)->GetValue();
      // Clamped before narrowing, so that 3000000000 becomes 2147483647 instead of wrapping to a
      // negative number. A missing or non-integer /MaxLen leaves the last stored length in force.
      FMaxLength = static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
    }
  }
  return FMaxLength;
}

void TkvPDFormTextField::SetMaxLength(int32_t Value) {
  FMaxLength = Value;
  SetIntEntry("MaxLen", Value);
}

bool TkvPDFormTextField::GetIsComb() {
  // The value -1 has all its bits set and would pass the bit test, so it is ruled out first. The
  // bit alone is not enough: with /MaxLen 0 the field reads as no comb. GetMaxLength also
  // refreshes FMaxLength here.
  if (FieldDict()) FIsComb = FFlag != -1 && (FFlag & kvFfComb) && GetMaxLength() > 0;
  return FIsComb;
}

// ---------------------------------------------------------------- choice fields

TkvPDFormChoiceBox::TkvPDFormChoiceBox() { FOptionsBuilt = true; }

TkvPDFormChoiceBox::TkvPDFormChoiceBox(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                                       TkvPDBaseObject* ABaseObject)
    : TkvPDFormField(AParentDoc, AParentElement, ABaseObject) {}

TkvPDArray* TkvPDFormChoiceBox::OptArray() const {
  TkvPDDictionary* D = FieldDict();
  return D ? AsArray(D->LookUp("Opt")) : nullptr;
}

void TkvPDFormChoiceBox::BuildOptions() {
  if (FOptionsBuilt) return;
  // Set before /Opt is looked up, so a field without options is not searched again; an /Opt put
  // into the dictionary after this point is not picked up by the lists.
  FOptionsBuilt = true;
  TkvPDArray* Opt = OptArray();
  if (!Opt) return;
  const int32_t N = Opt->GetLength();
  FValueList.reserve(static_cast<size_t>(N));
  FExportOptions.reserve(static_cast<size_t>(N));
  for (int32_t I = 0; I < N; ++I) {
    TkvPDBaseObject* E = Opt->Get(I);
    if (!E) continue;
    // A plain string serves as both display text and export value. Elements that are neither a
    // string nor an array of two or more are skipped in both lists, which keeps the two parallel.
    if (E->IsString()) {
      FValueList.push_back(kvFieldText(E));
      FExportOptions.push_back(FValueList.back());
    } else if (TkvPDArray* P = AsArray(E); P && P->GetLength() >= 2) {
      // In a pair the export value comes first: [(us) (United States)] shows "United States" and
      // exports "us".
      FExportOptions.push_back(kvFieldText(P->Get(0)));
      FValueList.push_back(kvFieldText(P->Get(1)));
    }
  }
}

int32_t TkvPDFormChoiceBox::OptionCount() {
  BuildOptions();
  return static_cast<int32_t>(FValueList.size());
}

void TkvPDFormChoiceBox::GetOption(int32_t Index, std::u16string& Result) {
  BuildOptions();
  if (Index >= 0 && Index < static_cast<int32_t>(FValueList.size())) Result = FValueList[Index];
}

void TkvPDFormChoiceBox::GetExportValue(int32_t Index, std::u16string& Result) {
  BuildOptions();
  if (Index >= 0 && Index < static_cast<int32_t>(FExportOptions.size()))
    Result = FExportOptions[Index];
}

int32_t TkvPDFormChoiceBox::AddItem(const std::u16string& Item) { return AddItem(Item, Item); }

int32_t TkvPDFormChoiceBox::AddItem(const std::u16string& DisplayText,
                                    const std::u16string& ExportValue) {
  // Must run before /Opt is extended. Built afterwards, the lists would already contain the new
  // element and the push_back calls below would add it a second time.
  BuildOptions();
  if (TkvPDArray* Opt = OptArray()) {
    if (DisplayText == ExportValue) {
      Opt->Add(kvTextStringObject(DisplayText));
    } else {
      // Differing texts need the pair form, export value first, the order BuildOptions reads.
      auto Pair = std::make_unique<TkvPDArray>(Opt->GetParentDoc());
      Pair->Add(kvTextStringObject(ExportValue));
      Pair->Add(kvTextStringObject(DisplayText));
      Opt->Add(std::move(Pair));
    }
    Opt->SetIsChanged(true);
    if (TkvPDDictionary* D = FieldDict()) D->SetIsChanged(true);
  }
  FValueList.push_back(DisplayText);
  FExportOptions.push_back(ExportValue);
  FOptions.push_back(DisplayText);
  // Counts the items added through AddItem, not the whole list: on a field that came with five
  // options, the first call returns 1 although the item is the sixth.
  return static_cast<int32_t>(FOptions.size());
}

void TkvPDFormChoiceBox::SetOption(int32_t Index, const std::u16string& Text) {
  BuildOptions();
  if (Index < 0) return;
  if (TkvPDArray* Opt = OptArray()) {
    const int32_t N = Opt->GetLength();
    if (Index < N) {
      TkvPDBaseObject* E = Opt->Get(Index);
      if (TkvPDArray* P = AsArray(E); P && P->GetLength() >= 2) {
        // Element 1 of the pair is the display text; the export value in element 0 stays as it is.
        P->SetValue(kvTextStringObject(Text), 1);
        P->SetIsChanged(true);
      } else {
        Opt->SetValue(kvTextStringObject(Text), Index);
      }
      Opt->SetIsChanged(true);
    } else if (Index == N) {
      Opt->Insert(kvTextStringObject(Text), Index);
      Opt->SetIsChanged(true);
    } else {
      // A position past the end would leave a gap, so neither /Opt nor the lists change. With
      // three options, index 3 appends and index 4 ends here.
      return;
    }
  }
  if (Index < static_cast<int32_t>(FValueList.size())) {
    FValueList[Index] = Text;
  } else if (Index == static_cast<int32_t>(FValueList.size())) {
    FValueList.push_back(Text);
    FExportOptions.push_back(Text);
  }
}

// Sorts a list of positions rather than the texts, so that the export values can be moved along.
// Display texts b, a with exports 1, 2 give the order 1, 0 and so a, b with 2, 1. Texts compare by
// UTF-16 code unit, which puts "Z" before "a"; equal texts keep their order. The /Opt array itself
// is not reordered.
void TkvPDFormChoiceBox::SortOptions() {
  BuildOptions();
  std::vector<size_t> Order(FValueList.size());
  std::iota(Order.begin(), Order.end(), 0);
  std::stable_sort(Order.begin(), Order.end(),
                   [&](size_t A, size_t B) { return FValueList[A] < FValueList[B]; });
  std::vector<std::u16string> V, E;
  V.reserve(Order.size());
  E.reserve(Order.size());
  for (size_t I : Order) {
    V.push_back(FValueList[I]);
    E.push_back(I < FExportOptions.size() ? FExportOptions[I] : FValueList[I]);
  }
  FValueList = std::move(V);
  FExportOptions = std::move(E);
}

TkvPDFormListBox::TkvPDFormListBox() { FFormFieldType = ftListBox; }

TkvPDFormListBox::TkvPDFormListBox(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                                   TkvPDBaseObject* ABaseObject)
    : TkvPDFormChoiceBox(AParentDoc, AParentElement, ABaseObject) {
  FFormFieldType = ftListBox;
}

std::unique_ptr<TkvPDFormField> TkvPDFormListBox::Clone() const {
  return std::make_unique<TkvPDFormListBox>();
}

// Takes one display text per line and writes the matches to /V with their positions in /I. With
// options A, B, C, the lines A and C give /V [(A) (C)] and /I [0 2], while B alone gives /V (B)
// and /I [1].
void TkvPDFormListBox::WriteValue(const std::u16string& Value) {
  TkvPDDictionary* D = FieldDict();
  if (!D) return;
  BuildOptions();
  // The first option of that text wins when several share it. Export values are not searched,
  // unlike in the combo box.
  auto IndexOf = [&](const std::u16string& Text) -> int32_t {
    for (size_t I = 0; I < FValueList.size(); ++I)
      if (FValueList[I] == Text) return static_cast<int32_t>(I);
    return -1;
  };
  if (Value.empty()) {
    // No selection.
    D->Remove("V");
    // Removed together with /V, or the old positions would still name a selection.
    D->Remove("I");
    D->SetIsChanged(true);
    return;
  }
  const std::vector<std::u16string> Lines = SplitLines(Value);
  auto V = std::make_unique<TkvPDArray>(D->GetParentDoc());
  auto I = std::make_unique<TkvPDArray>(D->GetParentDoc());
  std::u16string Single;
  for (const std::u16string& L : Lines) {
    const int32_t K = IndexOf(L);
    // Lines that match no option are dropped; the rest are still written.
    if (K < 0) continue;
    if (V->GetLength() == 0) Single = L;
    V->Add(kvTextStringObject(L));
    I->Add(std::make_unique<TkvPDInteger>(K));
  }
  // Leaves before the dictionary is touched, so earlier /V and /I entries stay.
  if (V->GetLength() == 0) return;  // no option of that text: nothing selected
  // The form of /V follows the number of lines asked for, not the number found: two lines with one
  // match still give an array, of one element.
  if (Lines.size() > 1) {
    D->SetKeyValue("V", std::move(V));
  } else {
    D->SetKeyValue("V", kvTextStringObject(Single));
  }
  D->SetKeyValue("I", std::move(I));
  D->SetIsChanged(true);
}

TkvPDFormComboBox::TkvPDFormComboBox() { FFormFieldType = ftComboBox; }

TkvPDFormComboBox::TkvPDFormComboBox(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                                     TkvPDBaseObject* ABaseObject)
    : TkvPDFormChoiceBox(AParentDoc, AParentElement, ABaseObject) {
  FFormFieldType = ftComboBox;
}

std::unique_ptr<TkvPDFormField> TkvPDFormComboBox::Clone() const {
  return std::make_unique<TkvPDFormComboBox>();
}

bool TkvPDFormComboBox::GetIsEditable() {
  // As with comb, -1 is ruled out before the bits are tested. When the field is no combo, the
  // stored value is returned unchanged.
  if (FieldDict() && FFlag != -1 && (FFlag & kvFfCombo)) FIsEditable = FFlag & kvFfEdit;
  return FIsEditable;
}

void TkvPDFormComboBox::SetIsEditable(bool Value) { SetFlagBit(kvFfEdit, FIsEditable, Value); }

void TkvPDFormComboBox::SetSelectedItemIndex(int32_t Value) {
  // Stored even when out of range, but the value then stays as it is: GetOption leaves Text empty,
  // and the range test below keeps that empty text from being set.
  FSelectedItemIndex = Value;
  std::u16string Text;
  GetOption(Value, Text);
  if (Value >= 0 && Value < OptionCount()) SetValue(Text);
}

// Writes /V exactly as given, even when it matched an export value, and /I as an array with the
// position of the matching option.
void TkvPDFormComboBox::WriteValue(const std::u16string& Value) {
  TkvPDDictionary* D = FieldDict();
  if (!D) return;
  BuildOptions();
  int32_t Found = -1;
  // The loop runs to the end, so the last match wins: for options A, B, A the value A gives
  // position 2.
  for (size_t I = 0; I < FValueList.size(); ++I)
    if (FValueList[I] == Value || (I < FExportOptions.size() && FExportOptions[I] == Value))
      Found = static_cast<int32_t>(I);
  D->SetKeyValue("V", kvTextStringObject(Value));
  if (Found >= 0) {
    auto I = std::make_unique<TkvPDArray>(D->GetParentDoc());
    I->Add(std::make_unique<TkvPDInteger>(Found));
    D->SetKeyValue("I", std::move(I));
  } else {
    // A value typed into an editable box selects no option.
    D->Remove("I");
  }
  D->SetIsChanged(true);
}

// ---------------------------------------------------------------- radio group

TkvPDRadioItem::TkvPDRadioItem() { FFormFieldType = ftRadio; }

TkvPDRadioItem::TkvPDRadioItem(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                               TkvPDBaseObject* ABaseObject)
    : TkvPDFormField(AParentDoc, AParentElement, ABaseObject) {
  FFormFieldType = ftRadio;
}

TkvPDFormRadioButton::TkvPDFormRadioButton() {
  FFormFieldType = ftRadio;
  // A group made without a dictionary has no /Kids to read; its items come from AddRadioItem.
  FItemsBuilt = true;
}

TkvPDFormRadioButton::TkvPDFormRadioButton(TkvPDDocIntf* AParentDoc,
                                           TkvPDElement* AParentElement,
                                           TkvPDBaseObject* ABaseObject)
    : TkvPDFormField(AParentDoc, AParentElement, ABaseObject) {
  FFormFieldType = ftRadio;
}

TkvPDFormRadioButton::~TkvPDFormRadioButton() = default;

std::unique_ptr<TkvPDFormField> TkvPDFormRadioButton::Clone() const {
  return std::make_unique<TkvPDFormRadioButton>();
}

TkvPDArray* TkvPDFormRadioButton::KidsArray() const {
  TkvPDDictionary* D = FieldDict();
  return D ? AsArray(D->LookUp("Kids")) : nullptr;
}

// Fills three parallel lists: the items, their on-state names and their positions in /Kids. Code
// that adds to one must add to the others.
void TkvPDFormRadioButton::BuildItems() {
  if (FItemsBuilt) return;
  FItemsBuilt = true;
  TkvPDArray* Kids = KidsArray();
  if (!Kids) return;
  const int32_t N = Kids->GetLength();
  // Every widget dictionary among the kids is an item, with or without /P
  // (which widgets need not carry); the group's own dictionary is none.
  for (int32_t I = 0; I < N; ++I) {
    TkvPDDictionary* K = AsDict(Kids->Get(I));
    if (!K || K == FieldDict()) continue;
    auto Item = std::make_unique<TkvPDRadioItem>(FParentDoc, this, K);
    Item->SetDocument(FDocument);
    Item->SetGroupParent(this);
    // A kid without an on state still gets an entry, an empty name, to keep the lists parallel.
    FOptions.push_back(kvNameText(FirstOnState(K)));
    FRadioItemList.push_back(std::move(Item));
    // The position in /Kids, which can run ahead of the item's own index: for a dictionary, a
    // number and another dictionary the entries are 0 and 2.
    FItemKidIndex.push_back(I);
  }
}

int32_t TkvPDFormRadioButton::GetItemCount() {
  BuildItems();
  return static_cast<int32_t>(FRadioItemList.size());
}

TkvPDRadioItem* TkvPDFormRadioButton::GetRadioItem(int32_t Index) {
  BuildItems();
  if (Index < 0 || Index >= static_cast<int32_t>(FRadioItemList.size())) return nullptr;
  return FRadioItemList[Index].get();
}

int32_t TkvPDFormRadioButton::OptionCount() {
  BuildItems();
  return static_cast<int32_t>(FOptions.size());
}

void TkvPDFormRadioButton::GetOption(int32_t Index, std::u16string& Result) {
  BuildItems();
  if (Index >= 0 && Index < static_cast<int32_t>(FOptions.size())) Result = FOptions[Index];
}

int32_t TkvPDFormRadioButton::AddRadioItem(std::unique_ptr<TkvPDRadioItem> AItem) {
  // Reads the kids first so that the new item lands after them.
  BuildItems();
  if (!AItem) return -1;
  // The value has to be taken before the move below, which leaves AItem null.
  FOptions.push_back(AItem->GetValue());
  FRadioItemList.push_back(std::move(AItem));
  // Marks an item with no entry in /Kids; SetSelectedItemIndex skips it when writing states.
  FItemKidIndex.push_back(-1);
  return static_cast<int32_t>(FRadioItemList.size()) - 1;
}

// Index is a position in /Kids, not an item index. Of the group's own entries just /V is written.
void TkvPDFormRadioButton::SetOption(int32_t Index, const std::string& AState) {
  TkvPDArray* Kids = KidsArray();
  TkvPDDictionary* K = Kids ? AsDict(Kids->Get(Index)) : nullptr;
  if (!K) return;
  TkvPDBaseObject* AS = K->LookUp("AS");
  // A kid without /AS gets one when it has the appearance state to show.
  if (!AS && !HasState(K, AState) && AState != "Off") return;
  if (NameOf(AS) != AState || !AS) PutName(K, "AS", AState);
  // Switching a kid off must leave /V alone; otherwise the kids handled after the selected one
  // would wipe the value it has just set.
  if (AState != "Off") {
    PutName(FieldDict(), "V", AState);
  }
}

int32_t TkvPDFormRadioButton::GetSelectedItemIndex() {
  BuildItems();
  const std::u16string V = GetValue();
  for (size_t I = 0; I < FOptions.size(); ++I)
    if (!FOptions[I].empty() && FOptions[I] == V) return static_cast<int32_t>(I);
  // With a dictionary, a value that names no item means no selection; without one, the stored
  // index is the answer.
  return FieldDict() ? -1 : FSelectedItemIndex;
}

// Gives the chosen kid its on state and the others Off. With on states a, b, c and Value 1 the
// kids get Off, b, Off and the group's /V becomes b. A Value of -1 turns the kids off but leaves
// /V, which WriteValue sets itself.
void TkvPDFormRadioButton::SetSelectedItemIndex(int32_t Value) {
  BuildItems();
  FSelectedItemIndex = Value;
  if (!FieldDict()) return;
  for (size_t I = 0; I < FRadioItemList.size(); ++I) {
    const int32_t Kid = FItemKidIndex[I];
    if (Kid < 0) continue;
    const std::string On = WideToUtf8(FOptions[I]);
    SetOption(Kid, static_cast<int32_t>(I) == Value && !On.empty() ? On : std::string("Off"));
  }
}

void TkvPDFormRadioButton::WriteValue(const std::u16string& Value) {
  TkvPDDictionary* D = FieldDict();
  if (!D) return;
  BuildItems();
  int32_t Selected = -1;
  for (size_t I = 0; I < FOptions.size(); ++I)
    if (!FOptions[I].empty() && FOptions[I] == Value) {
      Selected = static_cast<int32_t>(I);
      break;
    }
  SetSelectedItemIndex(Selected);
  // Written after the kids are set, so the requested name is what stays in /V, even when no item
  // carries it. An empty value is stored as Off.
  D->SetKeyValue("V", kvNameObject(Value.empty() ? std::u16string(u"Off") : Value));
  D->SetIsChanged(true);
}

TkvSelectionSymbol TkvPDFormRadioButton::GetSymbol() {
  if (!FieldDict()) return FSymbol;
  // Stays a circle when the first kid has no /MK /CA string or one that kvSymbolOfChar does not
  // know. The result replaces the stored symbol.
  TkvSelectionSymbol S = csCircle;
  TkvPDArray* Kids = KidsArray();
  TkvPDDictionary* K = Kids ? AsDict(Kids->Get(0)) : nullptr;
  TkvPDDictionary* MK = K ? AsDict(K->LookUp("MK")) : nullptr;
  TkvPDBaseObject* CA = MK ? MK->LookUp("CA") : nullptr;
  if (CA && CA->IsString()) kvSymbolOfChar(kvStringBytes(CA), S);
  FSymbol = S;
  return FSymbol;
}

void TkvPDFormRadioButton::SetSymbol(TkvSelectionSymbol Value) {
  FSymbol = Value;
  WriteSymbol(FieldDict(), Value);
}

bool TkvPDFormRadioButton::GetAtleastOneSelectedItem() {
  return FlagBit(kvFfNoToggleToOff, FAtleastOneSelectedItem);
}

void TkvPDFormRadioButton::SetAtleastOneSelectedItem(bool Value) {
  SetFlagBit(kvFfNoToggleToOff, FAtleastOneSelectedItem, Value);
}

// ---------------------------------------------------------------- push button

TkvPDFormPushButton::TkvPDFormPushButton() { FFormFieldType = ftButton; }

TkvPDFormPushButton::TkvPDFormPushButton(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                                         TkvPDBaseObject* ABaseObject)
    : TkvPDFormField(AParentDoc, AParentElement, ABaseObject) {
  FFormFieldType = ftButton;
}

std::unique_ptr<TkvPDFormField> TkvPDFormPushButton::Clone() const {
  return std::make_unique<TkvPDFormPushButton>();
}

// Reading and writing differ when the field has no /MK of its own: a read falls back to
// GetKidsMK(), a write creates one on the field. From then on the field's own dictionary answers
// the reads.
TkvPDDictionary* TkvPDFormPushButton::MK(bool Make) {
  TkvPDDictionary* D = FieldDict();
  if (!D) return nullptr;
  if (TkvPDDictionary* Own = AsDict(D->LookUp("MK"))) return Own;
  if (!Make) return GetKidsMK();
  D->SetKeyValue("MK", std::make_unique<TkvPDDictionary>(D->GetParentDoc()));
  D->SetIsChanged(true);
  return AsDict(D->LookUp("MK"));
}

// Cache is the member for this caption. It is refreshed when /MK holds a string under Key;
// otherwise its last content is returned, which starts out as "Button".
std::string TkvPDFormPushButton::Caption(const char* Key, std::string& Cache) {
  if (TkvPDDictionary* M = MK(false)) {
    TkvPDBaseObject* C = M->LookUp(Key);
    if (C && C->IsString()) Cache = WideToAnsi(kvFieldText(C));
  }
  return Cache;
}

void TkvPDFormPushButton::SetCaption(const char* Key, std::string& Cache,
                                     const std::string& Value) {
  // Stored before the dictionary is tried, so the caption also holds for a field without one.
  Cache = Value;
  if (TkvPDDictionary* M = MK(true)) {
    M->SetKeyValue(Key, kvTextStringObject(AnsiToWide(Value)));
    M->SetIsChanged(true);
  }
}

TkvAcroPushButtonCaptionPosition TkvPDFormPushButton::GetPushButtonCaptionPosition() {
  if (TkvPDDictionary* M = MK(false)) {
    TkvPDBaseObject* T = M->LookUp("TP");
    if (T && T->IsInteger()) {
      const int64_t V = static_cast<TkvPDInteger*>(T)->GetValue();
      // The enumerators run from 0 to 6; another number, such as 7, is ignored and the stored
      // position stays.
      if (V >= 0 && V <= 6) FCaptionPosition = static_cast<TkvAcroPushButtonCaptionPosition>(V);
    }
  }
  return FCaptionPosition;
}

void TkvPDFormPushButton::SetPushButtonCaptionPosition(TkvAcroPushButtonCaptionPosition Value) {
  FCaptionPosition = Value;
  if (TkvPDDictionary* M = MK(true)) {
    M->SetKeyValue("TP", std::make_unique<TkvPDInteger>(static_cast<int32_t>(Value)));
    M->SetIsChanged(true);
  }
}

// ---------------------------------------------------------------- check box

TkvPDFormCheckBox::TkvPDFormCheckBox() {
  FFormFieldType = ftCheckBox;
  FStatesBuilt = true;
}

TkvPDFormCheckBox::TkvPDFormCheckBox(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                                     TkvPDBaseObject* ABaseObject)
    : TkvPDFormField(AParentDoc, AParentElement, ABaseObject) {
  FFormFieldType = ftCheckBox;
}

std::unique_ptr<TkvPDFormField> TkvPDFormCheckBox::Clone() const {
  return std::make_unique<TkvPDFormCheckBox>();
}

void TkvPDFormCheckBox::BuildStates() {
  if (FStatesBuilt) return;
  FStatesBuilt = true;
  TkvPDDictionary* D = FieldDict();
  if (!D) return;
  // The presence of /AP decides: a box with its own /AP is not searched for kids, even when that
  // /AP yields no states.
  if (D->LookUp("AP")) {
    FOption = NormalStates(D);
    return;
  }
  TkvPDArray* Kids = AsArray(D->LookUp("Kids"));
  const int32_t N = Kids ? Kids->GetLength() : 0;
  for (int32_t I = 0; I < N; ++I) {
    TkvPDDictionary* K = AsDict(Kids->Get(I));
    if (!K || K == D) continue;
    // Names are appended as they come, repeats included: two kids with Yes and Off each give four
    // entries.
    for (std::string& S : NormalStates(K)) FOption.push_back(std::move(S));
  }
}

int32_t TkvPDFormCheckBox::OptionCount() {
  BuildStates();
  return static_cast<int32_t>(FOption.size());
}

void TkvPDFormCheckBox::GetOption(int32_t Index, std::u16string& Result) {
  BuildStates();
  if (Index >= 0 && Index < static_cast<int32_t>(FOption.size()))
    Result = kvNameText(FOption[Index]);
}

bool TkvPDFormCheckBox::GetIsChecked() {
  TkvPDDictionary* D = FieldDict();
  if (!D) return FIsChecked;
  const std::u16string V = GetValue();
  // The value goes before the appearance state: /AS is consulted just when the value is empty, and
  // a box with neither is unchecked.
  if (!V.empty()) {
    FIsChecked = V != u"Off";
  } else if (TkvPDBaseObject* AS = D->LookUp("AS")) {
    FIsChecked = NameOf(AS) != "Off";
  } else {
    FIsChecked = false;
  }
  return FIsChecked;
}

void TkvPDFormCheckBox::SetIsChecked(bool Value) {
  FIsChecked = Value;
  TkvPDDictionary* D = FieldDict();
  if (!D) {
    if (OnValueChange) OnValueChange(this);
    return;
  }
  if (!Value) {
    // Unchecking also resets the default value /DV, as checking sets it further down.
    for (const char* Key : {"AS", "V", "DV"}) PutName(D, Key, "Off");
    SetValue(u"Off");
    return;
  }
  // Boxes of one name on this page act as one: the others are unchecked.
  if (FGroupParent && FDocument && GetPage() && !FBroadcastLock) {
    const std::string Name = GetFieldName();
    const int32_t PageNo = GetPage()->GetPageNum();
    for (TkvPDFormField* F : FDocument->PageFormFields(PageNo)) {
      auto* Box = dynamic_cast<TkvPDFormCheckBox*>(F);
      // Skips boxes that share this dictionary as well as this object itself, since unchecking
      // them would write Off into the box being checked.
      if (!Box || Box == this || Box->GetDict() == D || Box->GetFieldName() != Name) continue;
      // While the lock is set, a nested SetIsChecked(true) on that box, for instance from its
      // change handler, does not uncheck the others in turn.
      Box->SetBroadcastLock(true);
      try {
        Box->SetIsChecked(false);
      } catch (...) {
        // The lock is released on a throw too, or that box would stop unchecking its namesakes for
        // good.
        Box->SetBroadcastLock(false);
        throw;
      }
      Box->SetBroadcastLock(false);
    }
  }
  BuildStates();
  std::string On;
  for (const std::string& S : FOption)
    if (S != "Off") {
      On = S;
      break;
    }
  // Without a named on state the field name stands in, and "Yes" if that is empty too, so the name
  // written is not empty. States Off, Yes, 2 would have given Yes above.
  if (On.empty()) On = GetFieldName();
  if (On.empty()) On = "Yes";
  for (const char* Key : {"AS", "V", "DV"}) PutName(D, Key, On);
  if (TkvPDArray* Kids = AsArray(D->LookUp("Kids"))) {
    const int32_t N = Kids->GetLength();
    for (int32_t I = 0; I < N; ++I) {
      TkvPDDictionary* K = AsDict(Kids->Get(I));
      if (!K || K == D) continue;
      for (const char* Key : {"AS", "V", "DV"})
        if (K->LookUp(Key)) PutName(K, Key, On);
    }
  }
  // This path writes the names directly and does not go through SetValue, so the stored value, the
  // changed mark and the notification are handled here.
  FValue = kvNameText(On);
  FIsChanged = true;
  if (OnValueChange) OnValueChange(this);
}

TkvSelectionSymbol TkvPDFormCheckBox::GetSymbol() {
  TkvPDDictionary* D = FieldDict();
  if (!D) return FSymbol;
  TkvPDDictionary* Source = D;
  bool Own = true;
  if (TkvPDArray* Kids = AsArray(D->LookUp("Kids")); Kids && Kids->GetLength() > 0) {
    Source = AsDict(Kids->Get(0));
    // Records that the symbol comes from the first kid rather than from the field itself, which
    // matters for "8" below. An unknown or missing character keeps the stored symbol.
    Own = false;
  }
  TkvPDDictionary* MK = Source ? AsDict(Source->LookUp("MK")) : nullptr;
  TkvPDBaseObject* CA = MK ? MK->LookUp("CA") : nullptr;
  if (CA && CA->IsString()) {
    const std::string C = kvStringBytes(CA);
    // "8" is read as a cross only on the box's own widget.
    if (C != "8" || Own) kvSymbolOfChar(C, FSymbol);
  }
  return FSymbol;
}

void TkvPDFormCheckBox::SetSymbol(TkvSelectionSymbol Value) {
  FSymbol = Value;
  WriteSymbol(FieldDict(), Value);
}

void TkvPDFormCheckBox::WriteValue(const std::u16string& Value) {
  TkvPDDictionary* D = FieldDict();
  if (!D) return;
  BuildStates();
  std::string ToWrite;
  if (Value == u"Off") {
    ToWrite = "Off";
  } else {
    const std::string Wanted = WideToUtf8(Value);
    for (const std::string& S : FOption)
      if (S != "Off" && SameIgnoringCase(S, Wanted)) {
        // Takes the spelling of the state, not of the request: "yes" finds the state "Yes" and
        // writes that, because /AS has to equal a key of /AP /N to select its appearance.
        ToWrite = S;
        break;
      }
    if (ToWrite.empty()) {
      // No such state: a box without states takes the value as it is; a box
      // with states cannot show it and keeps what it shows.
      if (!FOption.empty()) return;
      ToWrite = Wanted;
    }
  }
  // A field that merely holds kids, with no appearance and no /AS of its own, gets /V but no /AS.
  if ((!FOption.empty() && D->LookUp("AP")) || D->LookUp("AS")) PutName(D, "AS", ToWrite);
  PutName(D, "V", ToWrite);
  // Widget kids show the state when they have it, else Off.
  if (TkvPDArray* Kids = AsArray(D->LookUp("Kids"))) {
    const int32_t N = Kids->GetLength();
    for (int32_t I = 0; I < N; ++I) {
      TkvPDDictionary* K = AsDict(Kids->Get(I));
      if (!K || K == D || !K->LookUp("AP")) continue;
      // With kids having the states A, Off and B, Off, the value B sets the first to Off and the
      // second to B.
      PutName(K, "AS", HasState(K, ToWrite) ? ToWrite : std::string("Off"));
    }
  }
  // Reached just when something was written, so a refused value leaves the stored one alone. It
  // holds the state's spelling rather than the caller's.
  FValue = kvNameText(ToWrite);
}

}  // namespace vellumo
