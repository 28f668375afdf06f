#include "richtext/model/items/QLItem.h"

#include <algorithm>
#include <charconv>
#include <typeinfo>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/MathUtils.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

const char* const kQLExtraItemPropertyNames[23] = {
    "",           "vshift",      "vshiftabs",       "width",         "height",    "transparent",
    "tmode",      "tcolor",      "minheightonpage", "spacing",       "resizable", "unremovable",
    "nohtmlsize", "ainterval",   "visible",         "hidden",        "shared",    "borderwidth",
    "color",      "bordercolor", "outerhspacing",   "outervspacing", "valign"};
const char* const kQLExtraItemStrPropertyNames[5] = {"", "hint", "alt", "filename", "tag"};

// ---------------------------------------------------------------------------------------
// Checkpoints

void TQLCPInfo::Assign(const TQLCPInfo& Source) {
  Name = Source.Name;
  RaiseEvent = Source.RaiseEvent;
  Tag = Source.Tag;
  Persistent = Source.Persistent;
}

std::unique_ptr<TQLCPInfo> TQLCPInfo::CreateCopy() const {
  auto copy = std::make_unique<TQLCPInfo>();
  copy->Assign(*this);
  return copy;
}

// ---------------------------------------------------------------------------------------
// Items

std::unique_ptr<TCustomQLItemInfo> TCustomQLItemInfo::CreateCopy(bool CopyCheckpoint) const {
  std::unique_ptr<TCustomQLItemInfo> copy = NewOfSameClass();
  copy->StyleNo = StyleNo;
  copy->Assign(*this);
  // A copied checkpoint belongs to the copy until a document takes it into its chain.
  if (CopyCheckpoint && Checkpoint) copy->Checkpoint = Checkpoint->CreateCopy().release();
  copy->Tag = Tag;
  return copy;
}

void TCustomQLItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (&Source == this) return;
  if (typeid(Source) == typeid(*this)) StyleNo = Source.StyleNo;
  ParaNo = Source.ParaNo;
  ItemOptions = Source.ItemOptions;
  Hint = Source.Hint;
}

bool TCustomQLItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  switch (Prop) {
    case qlbpValid:
    case qlbpRequiresQLFLines:
    case qlbpSwitchToAssStyleNo:
    case qlbpDocXInRun:
      return true;
    default:
      return Prop > qlbpIsPrintField;
  }
}

bool TCustomQLItemInfo::GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const {
  if (Prop == qlbpPrintToBMP) return true;
  if (Prop == qlbpPrintToBMPIfNoMetafiles) return GetBoolValueEx(qlbpPrintToBMP, Style);
  return false;
}

int32_t TCustomQLItemInfo::GetMinWidth(const TQLScreenAndDevice* Sad) const {
  return Sad ? MulDiv(5, Sad->ppixDevice, Sad->ppixScreen) : 5;
}

void TCustomQLItemInfo::Inserting(TCustomQLData* QLData, std::string& Text, bool /*Safe*/) {
  if (QLData) QLData->ItemAction(qliaInserting, this, Text, QLData);
}

void TCustomQLItemInfo::Inserted(TCustomQLData* QLData, int32_t /*ItemNo*/) {
  if (!QLData) return;
  UpdateAnimator(QLData);
  std::string none;
  QLData->ItemAction(qliaInserted, this, none, QLData);
}

int16_t TCustomQLItemInfo::GetHypertextCursor(const TQLStyle& Style) const {
  return Style.JumpCursor;
}

bool TCustomQLItemInfo::SetExtraIntPropertyEx(int32_t Prop, int32_t Value) {
  return Prop >= 0 && Prop <= qlepVAlign &&
         SetExtraIntProperty(static_cast<TQLExtraItemProperty>(Prop), Value);
}

bool TCustomQLItemInfo::GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const {
  return Prop >= 0 && Prop <= qlepVAlign &&
         GetExtraIntProperty(static_cast<TQLExtraItemProperty>(Prop), Value);
}

bool TCustomQLItemInfo::SetExtraStrProperty(TQLExtraItemStrProperty Prop,
                                            const std::u16string& Value) {
  if (Prop == qlespHint) return Hint = Value, true;
  if (Prop == qlespTag) return Tag = Value, true;
  return false;
}

bool TCustomQLItemInfo::GetExtraStrProperty(TQLExtraItemStrProperty Prop,
                                            std::u16string& Value) const {
  if (Prop == qlespHint) return Value = Hint, true;
  if (Prop == qlespTag) return Value = Tag, true;
  return false;
}

bool TCustomQLItemInfo::SetExtraStrPropertyEx(int32_t Prop, const std::u16string& Value) {
  return Prop >= 0 && Prop <= qlespTag &&
         SetExtraStrProperty(static_cast<TQLExtraItemStrProperty>(Prop), Value);
}

bool TCustomQLItemInfo::GetExtraStrPropertyEx(int32_t Prop, std::u16string& Value) const {
  return Prop >= 0 && Prop <= qlespTag &&
         GetExtraStrProperty(static_cast<TQLExtraItemStrProperty>(Prop), Value);
}

void TCustomQLItemInfo::SaveExtraProperties(TStream& Stream) const {
  if (!Hint.empty()) QLWriteItemPropertyLine(Stream, qlespHint, Hint);
}

std::u16string QLDecodePropertyValue(std::string Value, bool UTF8Strings) {
  for (char& c : Value) {
    if (c == '\x01') c = '\r';
    if (c == '\x02') c = '\n';
  }
  return UTF8Strings ? Utf8ToWide(Value) : AnsiToWide(Value);
}

void TCustomQLItemInfo::ReadExtraPropertyLine(const std::string& S, bool UTF8Strings) {
  const size_t eq = S.find('=');
  if (eq == std::string::npos) return;
  const std::string name = S.substr(0, eq), value = S.substr(eq + 1);
  for (int p = 1; p <= qlepVAlign; ++p)
    if (name == kQLExtraItemPropertyNames[p]) {
      int32_t v = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (ec != std::errc() || end != value.data() + value.size()) v = 0;
      SetExtraIntProperty(static_cast<TQLExtraItemProperty>(p), v);
      return;
    }
  for (int p = 1; p <= qlespTag; ++p)
    if (name == kQLExtraItemStrPropertyNames[p]) {
      SetExtraStrProperty(static_cast<TQLExtraItemStrProperty>(p),
                          QLDecodePropertyValue(value, UTF8Strings));
      return;
    }
  SetExtraCustomProperty(name, QLDecodePropertyValue(value, UTF8Strings));
}

void TCustomQLItemInfo::MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const {
  TQLDeleteUnusedStylesData::MarkUsed(Data.UsedParaStyles, ParaNo);
}

void TCustomQLItemInfo::UpdateStyles(const TQLDeleteUnusedStylesData& Data) {
  ParaNo = TQLDeleteUnusedStylesData::Shifted(Data.UsedParaStyles, ParaNo);
}

namespace {

// The renumbering step shared by text and paragraph styles.
int32_t Renumbered(int32_t Old, const TQLIntegerList* Map, const TQLIntegerList* NewIndices,
                   TQLIntegerList* OldIndices, int32_t& Index) {
  if (OldIndices) OldIndices->Add(Old);
  int32_t n = Map ? (*Map)[Old] : (*NewIndices)[Index];
  ++Index;
  return n;
}

}  // namespace

void TCustomQLItemInfo::ChangeTextStyles(const TQLIntegerList* TextMapList,
                                         const TQLIntegerList* NewIndices,
                                         TQLIntegerList* OldIndices, int32_t& Index) {
  const bool own = StyleNo >= 0;
  const int32_t old = own ? StyleNo : GetAssociatedTextStyleNo();
  if (old < 0 || old == kQLDefaultParaTextStyle) return;
  const int32_t n = Renumbered(old, TextMapList, NewIndices, OldIndices, Index);
  if (own)
    StyleNo = n;
  else
    SetAssociatedTextStyleNo(n);
}

void TCustomQLItemInfo::ChangeParagraphStyles(const TQLIntegerList* ParaMapList,
                                              const TQLIntegerList* NewIndices,
                                              TQLIntegerList* OldIndices, int32_t& Index) {
  if (ParaNo < 0) return;
  ParaNo = Renumbered(ParaNo, ParaMapList, NewIndices, OldIndices, Index);
}

void TCustomQLItemInfo::SetSameAsPrev(bool Value) {
  if (Value) {
    ItemOptions.Exclude(qlioPageBreakBefore);
    ItemOptions.Exclude(qlioBR);
    ItemOptions.Include(qlioSameAsPrev);
  } else {
    ItemOptions.Exclude(qlioSameAsPrev);
  }
}

void TCustomQLItemInfo::SetBR(bool Value) {
  if (Value && !GetBoolValue(qlbpFullWidth)) {
    ItemOptions.Exclude(qlioSameAsPrev);
    ItemOptions.Include(qlioBR);
  } else {
    ItemOptions.Exclude(qlioBR);
  }
}

void TCustomQLItemInfo::SetPageBreakBefore(bool Value) {
  if (Value) {
    ItemOptions.Exclude(qlioSameAsPrev);
    ItemOptions.Exclude(qlioBR);
    ItemOptions.Include(qlioPageBreakBefore);
  } else {
    ItemOptions.Exclude(qlioPageBreakBefore);
  }
}

void TCustomQLItemInfo::SetClearLeft(bool Value) {
  if (!Value)
    ItemOptions.Exclude(qlioClearLeft);
  else if (!GetSameAsPrev())
    ItemOptions.Include(qlioClearLeft);
}

void TCustomQLItemInfo::SetClearRight(bool Value) {
  if (!Value)
    ItemOptions.Exclude(qlioClearRight);
  else if (!GetSameAsPrev())
    ItemOptions.Include(qlioClearRight);
}

void TCustomQLItemInfo::AssignParaProperties(const TCustomQLItemInfo& Source) {
  SetSameAsPrev(Source.GetSameAsPrev());
  SetBR(Source.GetBR());
  SetPageBreakBefore(Source.GetPageBreakBefore());
  SetClearLeft(Source.GetClearLeft());
  SetClearRight(Source.GetClearRight());
}

int32_t TCustomQLItemInfo::GetActualTextStyleNo(const TQLStyle* Style) const {
  const int32_t no = StyleNo >= 0 ? StyleNo : GetAssociatedTextStyleNo();
  if (!Style || no != kQLDefaultParaTextStyle) return no;
  const int32_t def = Style->ParaStyles()[ParaNo].DefStyleNo;
  return def < 0 ? 0 : def;
}

// ---------------------------------------------------------------------------------------
// Live-spelling marks

void TCustomQLItemInfo::DropEmptyPainters() {
  if (FWordPaintList && FWordPaintList->empty()) FWordPaintList.reset();
}

void TCustomQLItemInfo::ClearLiveSpellingResult() {
  ItemState.Exclude(qlisSpellChecked);
  if (!FWordPaintList) return;
  std::erase_if(*FWordPaintList, [](const TQLWordPainter& p) { return p.Misspelling; });
  DropEmptyPainters();
}

void TCustomQLItemInfo::ClearWordPainters(int32_t Index) {
  ItemState.Exclude(qlisSpellChecked);
  if (!FWordPaintList) return;
  if (Index <= 1) {
    FWordPaintList.reset();
    return;
  }
  std::erase_if(*FWordPaintList, [Index](const TQLWordPainter& p) {
    return Index < int64_t{p.StartOffs} + p.Length;
  });
  DropEmptyPainters();
}

void TCustomQLItemInfo::AddMisspelling(int32_t StartOffs, int32_t Length) {
  if (!FWordPaintList) FWordPaintList = std::make_unique<std::vector<TQLWordPainter>>();
  FWordPaintList->push_back({StartOffs, Length, true});
}

bool TCustomQLItemInfo::GetMisspelling(int32_t Offs, int32_t& MisOffs, int32_t& MisLength) const {
  if (!FWordPaintList) return false;
  for (auto it = FWordPaintList->rbegin(); it != FWordPaintList->rend(); ++it)
    if (it->Misspelling && it->StartOffs <= Offs && Offs <= int64_t{it->StartOffs} + it->Length) {
      MisOffs = it->StartOffs;
      MisLength = it->Length;
      return true;
    }
  return false;
}

bool TCustomQLItemInfo::IsMisspelled(int32_t Index) const {
  if (!FWordPaintList) return false;
  for (const TQLWordPainter& p : *FWordPaintList)
    if (p.Misspelling && p.StartOffs <= Index && Index < int64_t{p.StartOffs} + p.Length)
      return true;
  return false;
}

bool TCustomQLItemInfo::ValidateMisspelledWord(const std::u16string& AItemText,
                                               const std::u16string& AWord) {
  if (!FWordPaintList) return false;
  const size_t before = FWordPaintList->size();
  std::erase_if(*FWordPaintList, [&](const TQLWordPainter& p) {
    if (!p.Misspelling || p.StartOffs < 1 || p.Length < 0) return false;
    const size_t from = static_cast<size_t>(p.StartOffs - 1);
    return from <= AItemText.size() && AItemText.substr(from, p.Length) == AWord;
  });
  const bool removed = FWordPaintList->size() != before;
  DropEmptyPainters();
  return removed;
}

bool TCustomQLItemInfo::AdjustWordPaintersOnDelete(int32_t Index, int32_t Count) {
  if (!FWordPaintList) return false;
  bool deleted = false;
  for (size_t i = FWordPaintList->size(); i-- > 0;) {
    TQLWordPainter& p = (*FWordPaintList)[i];
    if (int64_t{p.StartOffs} + p.Length + 1 <= int64_t{Index} + Count - 1) continue;
    if (p.StartOffs > Index + 1) {
      p.StartOffs -= Count;
    } else {
      FWordPaintList->erase(FWordPaintList->begin() + static_cast<ptrdiff_t>(i));
      deleted = true;
    }
  }
  DropEmptyPainters();
  return deleted;
}

// ---------------------------------------------------------------------------------------
// Text items

bool TQLTextItemInfo::GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const {
  switch (Prop) {
    case qlbpJump:
    case qlbpAllowsFocus:
    case qlbpXORFocus:
      return Style && Style->TextStyles()[GetActualTextStyleNo(Style)].Jump;
    case qlbpHotColdJump: {
      if (!Style) return false;
      const int32_t no = GetActualTextStyleNo(Style);
      return Style->TextStyles()[no].Jump && Style->StyleHoverSensitive(no);
    }
    case qlbpActualPrintSize:
      return true;
    default:
      return TCustomQLItemInfo::GetBoolValueEx(Prop, Style);
  }
}

void TQLTextItemInfo::MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const {
  TCustomQLItemInfo::MarkStylesInUse(Data);
  TQLDeleteUnusedStylesData::MarkUsed(Data.UsedTextStyles, StyleNo);
}

void TQLTextItemInfo::UpdateStyles(const TQLDeleteUnusedStylesData& Data) {
  TCustomQLItemInfo::UpdateStyles(Data);
  StyleNo = TQLDeleteUnusedStylesData::Shifted(Data.UsedTextStyles, StyleNo);
}

bool TQLTextItemInfo::ReadQLFHeaderTail(const std::string& Tail, bool UTF8Strings) {
  size_t at = Tail.find('"');
  if (at == std::string::npos) return true;
  std::string hint;
  for (size_t i = at + 1; i < Tail.size(); ++i) {
    if (Tail[i] == '"') {
      if (i + 1 < Tail.size() && Tail[i + 1] == '"') {
        hint += '"';
        ++i;
        continue;
      }
      break;
    }
    hint += Tail[i];
  }
  Hint = QLDecodePropertyValue(hint, UTF8Strings);
  return true;
}

// ---------------------------------------------------------------------------------------
// The item list

TCustomQLItemInfo* TQLItemList::GetItemObject(int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw EQLListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)];
}

void TQLItemList::SetItemObject(int32_t Index, TCustomQLItemInfo* Item) {
  GetItemObject(Index);
  if (Item) Item->FInItemList = true;
  FItems[static_cast<size_t>(Index)] = Item;
}

void TQLItemList::AddObject(const std::string& ItemText, TCustomQLItemInfo* Item) {
  Item->ItemText = ItemText;
  Item->FInItemList = true;
  FItems.push_back(Item);
}

void TQLItemList::InsertObject(int32_t Index, const std::string& ItemText,
                               TCustomQLItemInfo* Item) {
  if (Index < 0 || Index > Count())
    throw EQLListError("List index out of bounds (" + std::to_string(Index) + ")");
  Item->ItemText = ItemText;
  Item->FInItemList = true;
  FItems.insert(FItems.begin() + Index, Item);
}

int32_t TQLItemList::IndexOfObject(const TCustomQLItemInfo* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

void TQLItemList::Delete(int32_t Index) {
  GetItemObject(Index);
  FItems.erase(FItems.begin() + Index);
}

void TQLItemList::Pack() { std::erase(FItems, nullptr); }

// ---------------------------------------------------------------------------------------
// Unused-style deletion

void TQLDeleteUnusedStylesData::Init(TQLStyle& Style) {
  if (Initialized) return;
  UsedTextStyles.InitWith(TextStyles ? 0 : 1, Style.TextStyles().Count());
  UsedParaStyles.InitWith(ParaStyles ? 0 : 1, Style.ParaStyles().Count());
  UsedListStyles.InitWith(ListStyles ? 0 : 1, Style.ListStyles().Count());
  if (TextStyles && Style.DefUnicodeStyle >= 0) {
    if (Style.DefUnicodeStyle < Style.TextStyles().Count())
      MarkUsed(UsedTextStyles, Style.DefUnicodeStyle);
    else
      Style.DefUnicodeStyle = -1;
  }
  auto standard = [](bool Kind, TCustomQLInfos& Styles, TQLIntegerList& Used) {
    if (!Kind) return;
    for (int32_t i = 0; i < Styles.Count(); ++i)
      if (Styles.Entry(i).Standard) MarkUsed(Used, i);
  };
  standard(TextStyles, Style.TextStyles(), UsedTextStyles);
  standard(ParaStyles, Style.ParaStyles(), UsedParaStyles);
  standard(ListStyles, Style.ListStyles(), UsedListStyles);
  Initialized = true;
}

void TQLDeleteUnusedStylesData::ConvertFlagsToShifts(TQLStyle& Style) {
  if (ConvertedToShifts) return;
  auto shifts = [](TQLIntegerList& Used, TCustomQLInfos& Styles) {
    int32_t d = 1;
    for (int32_t i = 0; i < Used.Count(); ++i) {
      if (Used[i] != 0)
        Used.SetItem(i, d);
      else
        ++d;
    }
    for (int32_t i = std::min(Used.Count(), Styles.Count()) - 1; i >= 0; --i)
      if (Used[i] == 0) Styles.Delete(i);
  };
  // A reference to a style that is deleted, or that lies outside the list, becomes -1.
  auto ref = [](const TQLIntegerList& Used, int32_t& C) {
    if (C < 0) return;
    C = C < Used.Count() && Used[C] != 0 ? C - Used[C] + 1 : -1;
  };
  if (TextStyles) {
    shifts(UsedTextStyles, Style.TextStyles());
    for (int32_t i = 0; i < Style.TextStyles().Count(); ++i) {
      TFontInfo& f = Style.TextStyles()[i];
      ref(UsedTextStyles, f.BaseStyleNo);
      ref(UsedTextStyles, f.NextStyleNo);
    }
  }
  if (ParaStyles) {
    shifts(UsedParaStyles, Style.ParaStyles());
    for (int32_t i = 0; i < Style.ParaStyles().Count(); ++i) {
      TParaInfo& p = Style.ParaStyles()[i];
      ref(UsedParaStyles, p.BaseStyleNo);
      ref(UsedParaStyles, p.NextParaNo);
    }
  }
  if (TextStyles)
    for (int32_t i = 0; i < Style.ParaStyles().Count(); ++i)
      ref(UsedTextStyles, Style.ParaStyles()[i].DefStyleNo);
  if (ListStyles) {
    shifts(UsedListStyles, Style.ListStyles());
    for (int32_t i = 0; i < Style.ListStyles().Count(); ++i)
      ref(UsedListStyles, Style.ListStyles()[i].BaseStyleNo);
  }
  ConvertedToShifts = true;
}

// ---------------------------------------------------------------------------------------
// Property lines

namespace {

void WriteLine(TStream& Stream, const std::string& Line) { Stream.WriteString(Line + "\r\n"); }

std::string EncodeValue(const std::u16string& Value) {
  std::string s = WideToUtf8(Value);
  for (char& c : s) {
    if (c == '\r') c = '\x01';
    if (c == '\n') c = '\x02';
  }
  return s;
}

}  // namespace

void QLWriteItemIntPropertyLine(TStream& Stream, TQLExtraItemProperty Prop, int32_t Value) {
  WriteLine(Stream, std::string(kQLExtraItemPropertyNames[Prop]) + "=" + std::to_string(Value));
}

void QLWriteItemPropertyLine(TStream& Stream, TQLExtraItemStrProperty Prop,
                             const std::u16string& Value) {
  WriteLine(Stream, std::string(kQLExtraItemStrPropertyNames[Prop]) + "=" + EncodeValue(Value));
}

void QLWriteCustomPropertyLine(TStream& Stream, const std::string& Name,
                               const std::u16string& Value) {
  WriteLine(Stream, Name + "=" + EncodeValue(Value));
}

void QLWriteCustomIntPropertyLine(TStream& Stream, const std::string& Name, int32_t Value) {
  WriteLine(Stream, Name + "=" + std::to_string(Value));
}

}  // namespace vellumo::rtf
