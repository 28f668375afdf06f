/*
 * Wraps a PDF form field for the component layer and gives the document class its form and
 * bookmark lookups. A wrapper passes each read or write through FFormField to the underlying
 * field; with no field behind it, getters answer a neutral default and setters do nothing.
 * Annotation flags travel as a preference set that is converted in both directions. The document
 * methods first check that a document is loaded, then walk pages and their fields, both counted
 * from 1, so a field number runs through the whole document in page order.
 */
#include "pdf/components/kvFormField.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "pdf/components/kvComponentColors.h"
#include "pdf/components/kvPDFDoc.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/forms/PDFormFieldKinds.h"
#include "platform/graphics/ColorNames.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

using P = TkvAdditionalPreferencesType;

// Preference and the annotation flag it stands for, both ways.
constexpr std::pair<P, TkvPDAnnotFlag> kDirect[] = {
    {P::afpInvisible, afInvisible},
    {P::afpHidden, afHidden},
    {P::afpPrint, afPrint},
    {P::afpNoZoom, afNoZoom},
    {P::afpNoRotate, afNoRotate},
    {P::afpNoView, afNoView},
    {P::afpReadOnlyAnnots, afReadOnly},
    {P::afpLocked, afLocked},
    {P::afpToggleNoView, afToggleNoView},
};

}  // namespace

// Turns a flag word into preferences through the kDirect table, then adds what the table cannot
// express. A flag word holding just afPrint and afLocked gives afpPrint and afpLocked; an empty
// one gives afpNoPrint alone, since that preference stands for the absence of afPrint.
TkvAdditionalPreferences TkvAdditionalPreferences::FromFlags(TkvPDAnnotFlags Flags) {
  TkvAdditionalPreferences R;
  for (const auto& [Pref, Flag] : kDirect)
    if (Flags.Has(Flag)) R.Include(Pref);
  if (Flags.Has(afLockedContents)) R.Include(P::afpLocked);
  if (!Flags.Has(afPrint)) R.Include(P::afpNoPrint);
  return R;
}

// Builds the flags from an empty set, so a preference missing from the set clears its flag.
// afpNoPrint is not consulted: leaving out afpPrint is what turns printing off.
TkvPDAnnotFlags TkvAdditionalPreferences::ToFlags() const {
  TkvPDAnnotFlags F;
  for (const auto& [Pref, Flag] : kDirect)
    if (Has(Pref)) F.Include(Flag);
  // One preference covers two flags: the table loop has already set afLocked, and this adds the
  // lock on the contents.
  if (Has(P::afpLocked)) F.Include(afLockedContents);
  return F;
}

TkvFormFieldType TkvFormField::GetFieldType() const {
  return FFormField ? FFormField->GetFormFieldType() : ftText;
}

std::string TkvFormField::GetFieldName() const {
  return FFormField ? FFormField->GetFieldName() : std::string();
}
void TkvFormField::SetFieldName(const std::string& Value) {
  if (FFormField) FFormField->SetFieldName(Value);
}
std::string TkvFormField::GetQualifiedName() const {
  return FFormField ? FFormField->GetFullQualifiedName() : std::string();
}
std::string TkvFormField::GetFieldDescription() const {
  return FFormField ? FFormField->GetAltFieldName() : std::string();
}
void TkvFormField::SetFieldDescription(const std::string& Value) {
  if (FFormField) FFormField->SetAltFieldName(Value);
}
std::u16string TkvFormField::GetFieldValue() const {
  return FFormField ? FFormField->GetValue() : std::u16string();
}
void TkvFormField::SetFieldValue(const std::u16string& Value) {
  if (FFormField) FFormField->SetValue(Value);
}
std::u16string TkvFormField::GetDefaultValue() const {
  return FFormField ? FFormField->GetDefaultValue() : std::u16string();
}
void TkvFormField::SetDefaultValue(const std::u16string& Value) {
  if (FFormField) FFormField->SetDefaultValue(Value);
}

// Answers an empty rectangle both when there is no field and when the field has no rectangle of
// its own.
TkvRect TkvFormField::GetFieldRect() const {
  TkvPDRect* R = FFormField ? FFormField->GetRect() : nullptr;
  if (!R) return {};
  return MakeRect(R->GetLeft(), R->GetTop(), R->GetRight(), R->GetBottom());
}
TkvPDFormFieldOrientation TkvFormField::GetOrientation() const {
  return FFormField ? FFormField->GetOrientation() : ffo0;
}
TkvFieldJustification TkvFormField::GetJustification() const {
  return FFormField ? FFormField->GetJustification() : fjLeftJustified;
}
void TkvFormField::SetJustification(TkvFieldJustification Value) {
  if (FFormField) FFormField->SetJustification(Value);
}
bool TkvFormField::GetReadOnly() const { return FFormField && FFormField->GetIsReadOnly(); }
void TkvFormField::SetReadOnly(bool Value) {
  if (FFormField) FFormField->SetIsReadOnly(Value);
}
bool TkvFormField::GetTransparent() const { return FFormField && FFormField->GetTransparent(); }
void TkvFormField::SetTransparent(bool Value) {
  if (FFormField) FFormField->SetTransparent(Value);
}

// Reads the bit straight from the field dictionary's Ff entry. A missing entry, or one that is not
// an integer, counts as not required.
bool TkvFormField::GetRequired() const {
  TkvPDDictionary* D = FFormField ? FFormField->GetDict() : nullptr;
  TkvPDBaseObject* Ff = D ? D->LookUp("Ff") : nullptr;
  return Ff && Ff->IsInteger() && (static_cast<TkvPDInteger*>(Ff)->GetValue() & kvFfRequired);
}
// Changes one bit of the Ff entry and keeps the others, because the same word carries further
// field flags such as read-only.
void TkvFormField::SetRequired(bool Value) {
  TkvPDDictionary* D = FFormField ? FFormField->GetDict() : nullptr;
  if (!D) return;
  TkvPDBaseObject* Ff = D->LookUp("Ff");
  // A missing or non-integer entry starts from 0, so the word written below then holds the
  // required bit or nothing.
  int32_t Bits =
      Ff && Ff->IsInteger() ? static_cast<int32_t>(static_cast<TkvPDInteger*>(Ff)->GetValue()) : 0;
  Bits = Value ? (Bits | kvFfRequired) : (Bits & ~kvFfRequired);
  // The dictionary receives a newly made integer object rather than an edit of the old one, so Ff
  // should not be used after this call.
  D->SetKeyValue("Ff", std::make_unique<TkvPDInteger>(Bits));
  D->SetIsChanged(true);
  // The field is handed the same word as the dictionary, so that the two do not disagree about the
  // flags.
  FFormField->SetFlagWord(Bits);
}

TkvAdditionalPreferences TkvFormField::GetAdditionalPreferences() const {
  return FFormField ? TkvAdditionalPreferences::FromFlags(FFormField->GetFlags())
                    : TkvAdditionalPreferences();
}
// Replaces the flags as a whole instead of merging. To change a single preference, start from
// GetAdditionalPreferences, as SetPrintable and SetVisible do.
void TkvFormField::SetAdditionalPreferences(const TkvAdditionalPreferences& Value) {
  if (FFormField) FFormField->SetFlags(Value.ToFlags());
}
bool TkvFormField::GetPrintable() const { return GetAdditionalPreferences().Has(P::afpPrint); }
// Moves both print preferences together so the set never claims print and no-print at once. Only
// afpPrint reaches the flags when the set is converted back.
void TkvFormField::SetPrintable(bool Value) {
  TkvAdditionalPreferences A = GetAdditionalPreferences();
  if (Value) {
    A.Include(P::afpPrint);
    A.Exclude(P::afpNoPrint);
  } else {
    A.Exclude(P::afpPrint);
    A.Include(P::afpNoPrint);
  }
  SetAdditionalPreferences(A);
}
bool TkvFormField::GetVisible() const { return !GetAdditionalPreferences().Has(P::afpInvisible); }
// Showing a field has to clear both the invisible and the hidden preference, since either can keep
// it from view; hiding sets both.
void TkvFormField::SetVisible(bool Value) {
  TkvAdditionalPreferences A = GetAdditionalPreferences();
  for (P T : {P::afpInvisible, P::afpHidden}) {
    if (Value)
      A.Exclude(T);
    else
      A.Include(T);
  }
  SetAdditionalPreferences(A);
}

// White stands in when there is no field; otherwise the field's colour record is converted to a
// TColor, and the setter converts the other way.
TColor TkvFormField::GetBackgroundColor() const {
  if (!FFormField) return clWhite;
  return kvColorOfRecord(FFormField->GetBackGroundColor());
}
void TkvFormField::SetBackgroundColor(TColor Value) {
  if (!FFormField) return;
  FFormField->SetBackGroundColor(kvRecordOfColor(Value));
}
TkvBorderAttribute TkvFormField::GetBorderAttribute() const {
  if (!FFormField) return {};
  return {FFormField->GetBorderWidth(), FFormField->GetBorderStyle()};
}
void TkvFormField::SetBorderAttribute(const TkvBorderAttribute& Value) {
  if (!FFormField) return;
  FFormField->SetBorderWidth(Value.BorderWidth);
  FFormField->SetBorderStyle(Value.BorderStyle);
}
// Without a field or a font the result is a default-built TkvFontInfo. The colour is delivered as
// text through ColorToString, not as a number.
TkvFontInfo TkvFormField::GetDefaultFont() const {
  TkvFontInfo R;
  const TkvFont* F = FFormField ? FFormField->GetFont() : nullptr;
  if (!F) return R;
  R.Name = F->GetName();
  R.ActualSize = F->GetSize();
  R.Color = ColorToString(static_cast<TColor>(F->GetColor()));
  return R;
}

// A dynamic_cast of a null pointer gives null, so this one test covers both a missing field and a
// field that is not a text field. The other kind-specific members below rely on the same thing.
bool TkvFormField::GetIsComb() const {
  auto* T = dynamic_cast<TkvPDFormTextField*>(FFormField);
  return T && T->GetIsComb();
}
void TkvFormField::SetIsComb(bool Value) {
  if (auto* T = dynamic_cast<TkvPDFormTextField*>(FFormField)) T->SetIsComb(Value);
}
int32_t TkvFormField::GetMaxLen() const {
  auto* T = dynamic_cast<TkvPDFormTextField*>(FFormField);
  return T ? T->GetMaxLength() : 0;
}
void TkvFormField::SetMaxLen(int32_t Value) {
  if (auto* T = dynamic_cast<TkvPDFormTextField*>(FFormField)) T->SetMaxLength(Value);
}
bool TkvFormField::GetMultiLine() const {
  auto* T = dynamic_cast<TkvPDFormTextField*>(FFormField);
  return T && T->GetIsMultiLine();
}
void TkvFormField::SetMultiLine(bool Value) {
  if (auto* T = dynamic_cast<TkvPDFormTextField*>(FFormField)) T->SetIsMultiLine(Value);
}

// Lists the options of a choice box or the items of a radio button. Null means the field is of
// neither kind, while an empty list means it is but has no entries. Options count from 0 here,
// unlike fields and pages.
std::unique_ptr<std::vector<std::u16string>> TkvFormField::GetAllowedValues() const {
  if (auto* C = dynamic_cast<TkvPDFormChoiceBox*>(FFormField)) {
    auto R = std::make_unique<std::vector<std::u16string>>();
    for (int32_t I = 0; I < C->OptionCount(); ++I) {
      std::u16string S;
      C->GetOption(I, S);
      R->push_back(S);
    }
    return R;
  }
  if (auto* Radio = dynamic_cast<TkvPDFormRadioButton*>(FFormField)) {
    auto R = std::make_unique<std::vector<std::u16string>>();
    for (int32_t I = 0; I < Radio->GetItemCount(); ++I) {
      std::u16string S;
      Radio->GetOption(I, S);
      R->push_back(S);
    }
    return R;
  }
  return nullptr;
}
// Writes values by position and removes no existing entry. A choice box is given every value in
// the list.
void TkvFormField::SetAllowedValues(const std::vector<std::u16string>& Values) {
  if (auto* C = dynamic_cast<TkvPDFormChoiceBox*>(FFormField)) {
    for (size_t I = 0; I < Values.size(); ++I) C->SetOption(static_cast<int32_t>(I), Values[I]);
  } else if (auto* Radio = dynamic_cast<TkvPDFormRadioButton*>(FFormField)) {
    // A radio button's item count is not changed here, so the shorter side sets the limit: with 3
    // items and 5 values, the first 3 are written and the last 2 ignored. Its options are set as
    // UTF-8, whereas a choice box takes the wide string.
    const int32_t N = std::min<int32_t>(Radio->GetItemCount(), static_cast<int32_t>(Values.size()));
    for (int32_t I = 0; I < N; ++I) Radio->SetOption(I, WideToUtf8(Values[static_cast<size_t>(I)]));
  }
}
// Counts radio button items only; every other kind of field, choice boxes included, answers 0.
int32_t TkvFormField::GetOptionCount() const {
  auto* Radio = dynamic_cast<TkvPDFormRadioButton*>(FFormField);
  return Radio ? Radio->GetItemCount() : 0;
}

bool TkvFormField::GetIsChecked() const {
  auto* C = dynamic_cast<TkvPDFormCheckBox*>(FFormField);
  return C && C->GetIsChecked();
}
void TkvFormField::SetIsChecked(bool Value) {
  if (auto* C = dynamic_cast<TkvPDFormCheckBox*>(FFormField)) C->SetIsChecked(Value);
}


// ---- the base layer's form operations

namespace {

// Calls Visit(page number, page, field index on the page, field) for every field in
// document order until it answers false.
template <class TVisit>
void EachField(TkvPDDocument& D, TVisit Visit) {
  // Inside this function P is the page number and hides the preference alias of the same name. A
  // page that cannot be fetched counts as having no fields, and the plain return below leaves both
  // loops at once.
  for (int32_t P = 1; P <= D.PageCount(); ++P) {
    TkvPDPage* Page = D.GetPage(P);
    const int32_t N = Page ? Page->GetFormFieldCount() : 0;
    for (int32_t I = 1; I <= N; ++I)
      if (TkvPDFormField* F = Page->GetFormField(I))
        if (!Visit(P, *Page, I, *F)) return;
  }
}

}  // namespace

// Gives the number of the first field with exactly this name, case included, or 0 if none matches
// or no document is loaded. With fields a, b, b in document order, asking for b gives 2.
int32_t TkvExPDFDocument::GetFieldIndexOf(const std::string& FieldName) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D) return 0;
  int32_t No = 0, Found = 0;
  EachField(*D, [&](int32_t, TkvPDPage&, int32_t, TkvPDFormField& F) {
    ++No;
    if (F.GetFieldName() != FieldName) return true;
    Found = No;
    return false;
  });
  return Found;
}

// Produces one name=value line per field with the value in UTF-8, the layout that SetFormFields
// takes apart. Null means no document is loaded; a document without fields gives an empty list.
std::unique_ptr<std::vector<std::string>> TkvExPDFDocument::GetFormFieldValues() {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D) return nullptr;
  auto R = std::make_unique<std::vector<std::string>>();
  EachField(*D, [&](int32_t, TkvPDPage&, int32_t, TkvPDFormField& F) {
    R->push_back(F.GetFieldName() + "=" + WideToUtf8(F.GetValue()));
    return true;
  });
  return R;
}

// Collects the lines into a map first, then walks the fields once, so the order of the lines need
// not follow the document. Every field bearing a listed name gets the value, and fields not listed
// keep theirs.
void TkvExPDFDocument::SetFormFields(const std::vector<std::string>& Data) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D || Data.empty()) return;
  // The value of the first line of each name.
  std::map<std::string, std::u16string> Values;
  for (const std::string& Line : Data) {
    // The split is at the first equals sign, so a=b=c sets field a to b=c. A line without one is
    // skipped, and a= sets an empty value.
    const size_t Eq = Line.find('=');
    if (Eq == std::string::npos) continue;
    // emplace leaves an existing key alone, which is what makes the first line of a name win over
    // later ones.
    Values.emplace(Line.substr(0, Eq), Utf8ToWide(std::string_view(Line).substr(Eq + 1)));
  }
  EachField(*D, [&](int32_t, TkvPDPage&, int32_t, TkvPDFormField& F) {
    auto It = Values.find(F.GetFieldName());
    if (It == Values.end()) return true;
    if (auto* Box = dynamic_cast<TkvPDFormCheckBox*>(&F)) {
      // A check box takes only the name of its first or second appearance state.
      bool Named = false;
      for (int32_t I = 0; I < std::min(2, Box->OptionCount()); ++I) {
        std::u16string State;
        Box->GetOption(I, State);
        Named = Named || State == It->second;
      }
      // Returning true moves on to the next field, leaving this box as it was; the walk itself is
      // not stopped.
      if (!Named) return true;
    }
    F.SetValue(It->second);
    return true;
  });
}

// Translates the document-wide number into a page and an index on that page. A number below 1 or
// beyond the last field removes nothing.
void TkvExPDFDocument::RemoveFormField(int32_t FieldNo) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D || FieldNo < 1) return;
  int32_t No = 0, Page = 0, Index = 0;
  EachField(*D, [&](int32_t P, TkvPDPage&, int32_t I, TkvPDFormField&) {
    if (++No != FieldNo) return true;
    Page = P, Index = I;
    return false;
  });
  // The removal waits until the walk has ended, so the field list is not altered while EachField
  // is still going through it.
  if (Page > 0) D->RemoveFormField(Page, Index);
}

// Stops at the first page that holds a field with exactly this name; later pages are not touched.
// An unknown name is ignored without an error.
void TkvExPDFDocument::RemoveFormField(const std::string& FieldName) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D) return;
  for (int32_t P = 1; P <= D->PageCount(); ++P) {
    TkvPDPage* Page = D->GetPage(P);
    for (int32_t I = Page ? Page->GetFormFieldCount() : 0; I >= 1; --I) {
      TkvPDFormField* F = Page->GetFormField(I);
      if (F && F->GetFieldName() == FieldName) {
        // The loop must end here, because its index and the field pointer were taken before the
        // page's fields changed.
        D->RemoveFormField(P, FieldName);
        return;
      }
    }
  }
}

// Copies the outline into a tree of plain nodes. Each work item pairs the first bookmark of a
// sibling row with the list that row fills. The result is never empty: with no document or no
// bookmarks it holds one blank-titled node with page 0.
std::vector<TkvExPDFDocument::TkvBookmarkNode> TkvExPDFDocument::GetBookMarks() {
  std::vector<TkvBookmarkNode> R;
  TkvPDFOutline* Root = GetIsLoaded() ? GetBookmarkRoot() : nullptr;
  // Depth first without recursion; a damaged outline whose links run in a circle visits each
  // bookmark once.
  struct TWork {
    TkvPDFOutline* Node;
    std::vector<TkvBookmarkNode>* Into;
  };
  std::vector<TWork> Stack;
  std::set<const void*> Seen;
  if (Root)
    if (TkvPDFOutline* C = Root->GetChild()) Stack.push_back({C, &R});
  while (!Stack.empty()) {
    TWork W = Stack.back();
    Stack.pop_back();
    // Siblings first, so that the node's own children are walked before them: every
    // sibling's place in Into is taken now, in order.
    std::vector<std::pair<TkvPDFOutline*, size_t>> Row;
    for (TkvPDFOutline* N = W.Node; N; N = N->GetNext()) {
      // The underlying bookmark identifies a node where there is one, so two outline nodes
      // standing for the same bookmark count as one. Otherwise the node's own address is used.
      const void* Key = N->GetBookmark() ? static_cast<const void*>(N->GetBookmark()) : N;
      // A repeat ends the row instead of being skipped, since following the links further could go
      // round for ever.
      if (!Seen.insert(Key).second) break;
      W.Into->push_back({N->GetTitle(), N->GetPageNo(), {}});
      // The index is kept rather than a pointer, because a later push_back in this row may move
      // the nodes in memory.
      Row.emplace_back(N, W.Into->size() - 1);
    }
    // Pointers to the Children lists are taken only now that the row is complete. Each list is
    // filled by a single work item, so this one grows no more and the pointers stay valid. Pushing
    // in reverse lets the first sibling's children be popped first: for A and C, both with
    // children, A's are handled before C's.
    for (auto It = Row.rbegin(); It != Row.rend(); ++It)
      if (TkvPDFOutline* C = It->first->GetChild())
        Stack.push_back({C, &(*W.Into)[It->second].Children});
  }
  if (R.empty()) R.push_back({u" ", 0, {}});
  return R;
}

}  // namespace vellumo

// ---- the component's lookups

namespace vellumo {

namespace {

std::string Lower(std::string S) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of non-ASCII text can be where char is signed.
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

}  // namespace

// Sums the fields of all pages, which is also the highest number that GetFormField accepts.
// Answers 0 when no document is loaded.
int32_t TkvExPDFDocument::GetFormFieldCount() {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D) return 0;
  int32_t N = 0;
  for (int32_t P = 1; P <= D->PageCount(); ++P)
    if (TkvPDPage* Page = D->GetPage(P)) N += Page->GetFormFieldCount();
  return N;
}

// Finds a field by its document-wide number, skipping whole pages by their counts. With 3 fields
// on page 1 and 2 on page 2, number 4 passes page 1, leaving Seen at 3, and becomes index 1 on
// page 2. Numbers outside the range give null.
std::unique_ptr<TkvFormField> TkvExPDFDocument::GetFormField(int32_t FieldNo) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D || FieldNo < 1) return nullptr;
  int32_t Seen = 0;
  for (int32_t P = 1; P <= D->PageCount(); ++P) {
    TkvPDPage* Page = D->GetPage(P);
    const int32_t N = Page ? Page->GetFormFieldCount() : 0;
    // FieldNo is greater than Seen whenever a page is reached, so a missing page with its count of
    // 0 can never pass this test and Page is not null in the next line.
    if (FieldNo <= Seen + N)
      return std::make_unique<TkvFormField>(Page->GetFormField(FieldNo - Seen), P);
    Seen += N;
  }
  return nullptr;
}

// Finds the first field in document order whose name matches without regard to case, unlike
// GetFieldIndexOf and the removal by name. Callers must tell two failures apart: null means no
// document is loaded, while an unknown name throws EFieldNotFound.
std::unique_ptr<TkvFormField> TkvExPDFDocument::GetFormField(const std::string& FieldName) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  if (!D) return nullptr;
  const std::string Want = Lower(FieldName);
  for (int32_t P = 1; P <= D->PageCount(); ++P) {
    TkvPDPage* Page = D->GetPage(P);
    const int32_t N = Page ? Page->GetFormFieldCount() : 0;
    for (int32_t I = 1; I <= N; ++I) {
      TkvPDFormField* F = Page->GetFormField(I);
      if (F && Lower(F->GetFieldName()) == Want) return std::make_unique<TkvFormField>(F, P);
    }
  }
  throw EFieldNotFound("Field (" + FieldName + ") does not exist");
}

// Answers false without trying to write when no document is loaded; otherwise the result is that
// of the export itself.
bool TkvExPDFDocument::ExportFDFDataTo(const std::string& AFileName) {
  TkvPDDocument* D = GetIsLoaded() ? GetPDDocument() : nullptr;
  return D && D->ExportToFDF(AFileName);
}


}  // namespace vellumo
