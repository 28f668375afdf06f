/*
 * Keeps a rich-text document as a list of items and works on it: appending, paragraph lookup, text
 * conversion, style upkeep, checkpoints, deleting and moving. Documents nest, so settings and
 * event hooks climb to a root document and fall back to a default when there is none. New text
 * passes through AdjustParaOfNewItem, which settles its paragraph and line, then AddItemR, which
 * attaches the pending checkpoint and hands the item to the list. GetActualStyle resolves an
 * item's style number and may rewrite the item. Items are freed through DestroyItem, which keeps
 * the checkpoint chain and the thumbnail cache in step.
 */
#include "richtext/model/documents/QLData.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/MathUtils.h"
#include "richtext/model/documents/QLThumbnailCache.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/routines/QLMarkup.h"
#include "richtext/model/routines/QLSymbols.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/rtf/RTFCodePages.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

// FItems is the list in use and FOwnItems the list owned; they differ only while another
// document's items are shown. FItems takes its pointer from FOwnItems, so FOwnItems must stay
// declared before it in the class.
TCustomQLData::TCustomQLData()
    : FOwnItems(std::make_unique<TQLItemList>()), FItems(FOwnItems.get()) {}

TCustomQLData::~TCustomQLData() {
  // Clear is virtual; here the document's own version runs, which frees what it owns.
  TCustomQLData::Clear();
}

// Climbs parent by parent until some document answers with a sheet. The result may be null, which
// is why the callers below test it or take a default.
TQLStyle* TCustomQLData::GetQLStyle() {
  TCustomQLData* parent = GetParentData();
  return parent && parent != this ? parent->GetQLStyle() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Settings and hooks of the top of the tree

TQLOptions TCustomQLData::GetOptions() {
  TCustomQLData* root = GetRootData();
  // The test against this stops endless recursion in a document that is its own root. Such a
  // document, or one without a root, gets the empty set here, and the setter below then does
  // nothing. The other forwarding methods follow the same pattern.
  return root && root != this ? root->GetOptions() : TQLOptions();
}

void TCustomQLData::SetOptions(TQLOptions Value) {
  TCustomQLData* root = GetRootData();
  if (root && root != this) root->SetOptions(Value);
}

TQLFOptions TCustomQLData::GetQLFOptions() {
  TCustomQLData* root = GetRootData();
  return root && root != this ? root->GetQLFOptions() : TQLFOptions();
}

void TCustomQLData::SetQLFOptions(TQLFOptions Value) {
  TCustomQLData* root = GetRootData();
  if (root && root != this) root->SetQLFOptions(Value);
}

TQLRTFOptions TCustomQLData::GetRTFOptions() {
  TCustomQLData* root = GetRootData();
  // A document without a viewer writes every picture in its own form where RTF has one
  // (JPEG, PNG, metafiles) and any other as a bitmap.
  return root && root != this
             ? root->GetRTFOptions()
             : TQLRTFOptions{qlrtfSaveJpegAsJpeg, qlrtfSavePngAsPng, qlrtfSaveBitmapDefault};
}

void TCustomQLData::SetRTFOptions(TQLRTFOptions Value) {
  TCustomQLData* root = GetRootData();
  if (root && root != this) root->SetRTFOptions(Value);
}

TQLFWarnings TCustomQLData::GetQLFWarnings() {
  TCustomQLData* root = GetRootData();
  return root && root != this ? root->GetQLFWarnings() : TQLFWarnings();
}

void TCustomQLData::SetQLFWarnings(TQLFWarnings Value) {
  TCustomQLData* root = GetRootData();
  if (root && root != this) root->SetQLFWarnings(Value);
}

std::u16string TCustomQLData::GetNoteText() {
  TCustomQLData* root = GetAbsoluteRootData();
  return root && root != this ? root->GetNoteText() : std::u16string(u"?");
}

bool TCustomQLData::GetWordWrap() {
  TCustomQLData* root = GetAbsoluteRootData();
  return root && root != this ? root->GetWordWrap() : true;
}

int32_t TCustomQLData::GetMaxLength() {
  TCustomQLData* root = GetAbsoluteRootData();
  return root && root != this ? root->GetMaxLength() : 0;
}

TQLWindowControl* TCustomQLData::GetParentControl() {
  TCustomQLData* root = GetRootData();
  return root && root != this ? root->GetParentControl() : nullptr;
}

std::string TCustomQLData::GetExtraRTFCode(int32_t Area, TCustomQLItemInfo* Obj, int32_t Index1,
                                           int32_t Index2, bool InStyleSheet) {
  TCustomQLData* root = GetAbsoluteRootData();
  return root && root != this ? root->GetExtraRTFCode(Area, Obj, Index1, Index2, InStyleSheet)
                              : std::string();
}

std::string TCustomQLData::GetExtraDocXCode(int32_t Area, TCustomQLItemInfo* Obj, int32_t Index1,
                                            int32_t Index2) {
  TCustomQLData* root = GetAbsoluteRootData();
  return root && root != this ? root->GetExtraDocXCode(Area, Obj, Index1, Index2) : std::string();
}

std::string TCustomQLData::GetExtraHTMLCode(int32_t Area, bool CSSVersion) {
  TCustomQLData* root = GetAbsoluteRootData();
  return root && root != this ? root->GetExtraHTMLCode(Area, CSSVersion) : std::string();
}

void TCustomQLData::ItemAction(TQLItemAction Action, TCustomQLItemInfo* Item, std::string& Text,
                               TCustomQLData* QLData) {
  TCustomQLData* root = GetAbsoluteRootData();
  if (root && root != this) root->ItemAction(Action, Item, Text, QLData);
}

void TCustomQLData::ControlAction(TQLControlAction Action, int32_t ItemNo,
                                  TCustomQLItemInfo* Item) {
  // Items without a window control are ignored, so callers may pass any item, null included.
  auto* item = dynamic_cast<TQLControlItemInfo*>(Item);
  if (!item) return;
  TCustomQLData* root = GetAbsoluteRootData();
  // Unlike the other hooks this one still runs without a root: the document then handles the
  // action itself.
  if (!root) root = this;
  TQLWindowControl* control = item->Control;
  root->ControlAction2(this, Action, ItemNo, control);
}

// One cache serves the whole tree. It is made on first use in the absolute root, or in this
// document when it has no other root, so nested documents never create their own while a root
// exists.
TQLThumbnailCache* TCustomQLData::GetThumbnailCache() {
  TCustomQLData* root = GetAbsoluteRootData();
  if (root && root != this) return root->GetThumbnailCache();
  if (!FThumbnailCache) FThumbnailCache = std::make_unique<TQLThumbnailCache>();
  return FThumbnailCache.get();
}

// ---------------------------------------------------------------------------------------
// Sharing items

void TCustomQLData::ShareItemsFrom(TCustomQLData& Source) {
  if (!ShareItems() || &Source == this) return;
  // Must run before FItems is switched: Clear frees items only while FItems is the own list, so
  // afterwards the former items would stay allocated out of sight. The shared list still belongs
  // to Source, which has to outlive its use here.
  Clear();
  FItems = Source.FItems;
}

// Only redirects the pointer and frees nothing: items in the own list stay there and show again
// when null is passed.
void TCustomQLData::AssignItemsFrom(TCustomQLData* Source) {
  FItems = Source ? Source->FItems : FOwnItems.get();
}

void TCustomQLData::Inserting(TCustomQLData* QLData, bool Safe) {
  for (int32_t i = 0; i < ItemCount(); ++i) {
    TCustomQLItemInfo* item = GetItem(i);
    // The item gets a copy of its text that it may alter, for instance to suit the receiving
    // document, and the result is written back to the list.
    std::string text = item->ItemText;
    item->Inserting(QLData, text, Safe);
    FItems->SetItemText(i, text);
  }
}

// With 5 items, 9 becomes 4 and -3 becomes 0. In an empty document the result is 0 although no
// item 0 exists, so callers must still check ItemCount.
void TCustomQLData::AdjustInItemsRange(int32_t& ItemNo) const {
  if (ItemNo >= ItemCount()) ItemNo = ItemCount() - 1;
  if (ItemNo < 0) ItemNo = 0;
}

// ---------------------------------------------------------------------------------------
// Appending

void TCustomQLData::AdjustParaOfNewItem(TCustomQLItemInfo& Item) {
  const int32_t count = ItemCount();
  TCustomQLItemInfo* last = count > 0 ? GetItem(count - 1) : nullptr;
  // ParaNo -1 asks to continue the current line. That works only after an item that does not take
  // the full width; the new item then inherits the paragraph style of its neighbour.
  if (Item.ParaNo == -1 && last && !last->GetBoolValue(qlbpFullWidth)) {
    Item.SetSameAsPrev(true);
    Item.ParaNo = last->ParaNo;
    return;
  }
  if (last && last->StyleNo == qlsListMarker) {
    // A marker is always followed by an item on its own line.
    AddNLR("", 0, -1);
    // The empty text just appended is now the last item, so the earlier pointer must be replaced.
    last = GetItem(ItemCount() - 1);
  }
  Item.SetSameAsPrev(false);
  // A line break without a new paragraph needs something before it and is not given to full-width
  // items. When FAllowNewPara is off, each other item that starts a line gets one in place of a
  // new paragraph.
  const bool br = (Item.GetBR() || !FAllowNewPara) && !Item.GetBoolValue(qlbpFullWidth) && last;
  Item.SetBR(br);
  // Still -1 here means there was nothing to continue, so the item starts a paragraph in style 0.
  if (Item.ParaNo == -1) Item.ParaNo = 0;
}

// Creates a checkpoint that waits in NotAddedCP for the next item. Only one can wait: a second
// call keeps the first one's name and tag and returns its number. The waiting record is already
// counted in CPCount and has the last number.
int32_t TCustomQLData::AddNamedCheckpointExTag(const std::u16string& Name, bool RaiseEvent,
                                               const std::u16string& Tag) {
  if (NotAddedCP) return CPCount - 1;
  NotAddedCP = new TQLCPInfo();
  NotAddedCP->Name = Name;
  NotAddedCP->RaiseEvent = RaiseEvent;
  NotAddedCP->Tag = Tag;
  return CPCount++;
}

// Moves the waiting checkpoint to the end of the chain and ties it to Item. CPCount stays as it
// is, because the record was counted when it was created. Appending at the tail keeps the chain in
// item order only for an item that is about to become the last.
void TCustomQLData::LinkCheckpoint(TCustomQLItemInfo& Item) {
  if (!NotAddedCP) return;
  TQLCPInfo* cp = NotAddedCP;
  NotAddedCP = nullptr;
  cp->Prev = LastCP;
  cp->Next = nullptr;
  if (LastCP) LastCP->Next = cp;
  if (!FirstCP) FirstCP = cp;
  LastCP = cp;
  cp->ItemInfo = &Item;
  Item.Checkpoint = cp;
}

// Frees the record but leaves the item's Checkpoint pointer as it was, so the caller must reset
// that pointer or delete the item.
void TCustomQLData::UnlinkCheckpoint(TQLCPInfo* CP) {
  if (CP->Prev) CP->Prev->Next = CP->Next;
  if (CP->Next) CP->Next->Prev = CP->Prev;
  if (FirstCP == CP) FirstCP = CP->Next;
  if (LastCP == CP) LastCP = CP->Prev;
  delete CP;
  --CPCount;
}

// Pass AdjustPara as false when AdjustParaOfNewItem has already run on the item; the callers that
// need its paragraph to resolve a style do that first.
void TCustomQLData::AddItemR(const std::string& Text, std::unique_ptr<TCustomQLItemInfo> Item,
                             bool AdjustPara) {
  if (AdjustPara) AdjustParaOfNewItem(*Item);
  // The item hears of its move first: should it refuse (raise), it is freed with nothing of
  // this document pointing at it.
  std::string text = Text;
  Item->Inserting(this, text, !State.Has(qlstClearing));
  if (Item->Checkpoint) {
    // The item's own record becomes the pending checkpoint.
    std::unique_ptr<TQLCPInfo> own(Item->Checkpoint);
    Item->Checkpoint = nullptr;
    // If a checkpoint is already waiting, it wins and the item's own name and tag are dropped with
    // the old record.
    AddNamedCheckpointExTag(own->Name, own->RaiseEvent, own->Tag);
  }
  LinkCheckpoint(*Item);
  AppendInserted(text, std::move(Item));
}

// Ownership passes from the unique_ptr to the list here. Inserted is called only once the item is
// in place, so the index it receives is valid.
void TCustomQLData::AppendInserted(const std::string& Text, std::unique_ptr<TCustomQLItemInfo> Item) {
  TCustomQLItemInfo* item = Item.release();
  FItems->AddObject(Text, item);
  item->Inserted(this, ItemCount() - 1);
}

// Adds the item with its paragraph number and line flags untouched, so the caller must have set
// them to fit the items before it.
void TCustomQLData::AddItemAsIsR(const std::string& Text, std::unique_ptr<TCustomQLItemInfo> Item) {
  std::string text = Text;
  Item->Inserting(this, text, !State.Has(qlstClearing));
  if (Item->Checkpoint) {
    // The former record stays with whoever held it; the item takes the pending one.
    TQLCPInfo* former = Item->Checkpoint;
    Item->Checkpoint = nullptr;
    AddNamedCheckpointExTag(former->Name, former->RaiseEvent, former->Tag);
  }
  LinkCheckpoint(*Item);
  AppendInserted(text, std::move(Item));
}

// Resolves the style number that an item really uses: first the paragraph's default, then the
// style templates. This is more than a getter, since it can store the mapped number in the item
// and, through the templates, add a style to the sheet. A negative result means the item has no
// text style.
int32_t TCustomQLData::GetActualStyle(TCustomQLItemInfo& Item) {
  const int32_t resolved = Item.GetActualTextStyleNo(GetQLStyle());
  if (resolved < 0) return resolved;
  const int32_t mapped = GetStyleFromStyleTemplate(resolved, Item.ParaNo);
  const int32_t stored = Item.StyleNo >= 0 ? Item.StyleNo : Item.GetAssociatedTextStyleNo();
  // An item stored with the default-style placeholder keeps it, so it goes on following its
  // paragraph's default instead of being pinned to today's number.
  if (mapped != stored && stored != kQLDefaultParaTextStyle) ModifyStyleNoByTemplate(Item, mapped);
  return mapped;
}

void TCustomQLData::ModifyStyleNoByTemplate(TCustomQLItemInfo& Item, int32_t NewStyleNo) {
  if (Item.StyleNo >= 0)
    Item.StyleNo = NewStyleNo;
  else
    Item.SetAssociatedTextStyleNo(NewStyleNo);
}

void TCustomQLData::AddItem(const std::u16string& Text, std::unique_ptr<TCustomQLItemInfo> Item) {
  // Comes before the conversion because the code page depends on the style, and the style may
  // depend on the paragraph. AddItemR is then told not to adjust again.
  AdjustParaOfNewItem(*Item);
  std::string raw;
  if (Item->ItemOptions.Has(qlioUnicode)) {
    raw = QLUnicodeStringToRaw(Text);
  } else {
    // Code page 0 remains for items that are not text and for documents without a style sheet.
    uint32_t cp = 0;
    if (TQLStyle* sheet = GetQLStyle(); sheet && Item->StyleNo >= 0)
      cp = QLCharsetToCodePage(sheet->TextStyles()[GetActualStyle(*Item)].Charset);
    raw = QLRawUnicodeToAnsi(cp, QLUnicodeStringToRaw(Text));
  }
  AddItemR(raw, std::move(Item), false);
  // A sequence joins the document's sequence list and is numbered.
  AddSeqInList(ItemCount() - 1);
}

// Predicts whether text added with these arguments would be stored as Unicode, without adding
// anything. A throwaway item carries the numbers through the style lookup; ParaNo -1 stands for
// the last item's paragraph, or 0 in an empty document.
bool TCustomQLData::NewTextIsUnicode(int32_t StyleNo, int32_t ParaNo) {
  TQLStyle* sheet = GetQLStyle();
  if (!sheet) return false;
  if (StyleNo < 0) StyleNo = kQLDefaultParaTextStyle;
  if (ParaNo == -1) ParaNo = ItemCount() > 0 ? GetItem(ItemCount() - 1)->ParaNo : 0;
  TQLTextItemInfo probe;
  probe.StyleNo = StyleNo;
  probe.ParaNo = ParaNo;
  return sheet->TextStyles()[probe.GetActualTextStyleNo(sheet)].Unicode;
}

std::string TCustomQLData::ReplaceTabs(const std::string& S, bool Unicode) {
  TQLStyle* sheet = GetQLStyle();
  const int32_t n = sheet ? sheet->SpacesInTab : 8;
  if (sheet && n <= 0) return S;  // tabs stay; the multi-line operations make tab items
  // A quick way out that works for both forms. In raw Unicode a byte of 9 may also be half of
  // another character, but a real tab always contains one, so none is missed.
  if (S.find('\t') == std::string::npos) return S;
  return Unicode ? QLReplaceTabsWithSpacesW(S, n) : QLReplaceTabsWithSpacesA(S, n);
}

void TCustomQLData::AddNLRTag(const std::string& S, int32_t StyleNo, int32_t ParaNo,
                              const std::u16string& Tag) {
  AddNLRTagEx(S, StyleNo, ParaNo, Tag, false);
}

void TCustomQLData::AddNLRTagNoTabs(const std::string& S, int32_t StyleNo, int32_t ParaNo,
                                    const std::u16string& Tag) {
  AddNLRTagEx(S, StyleNo, ParaNo, Tag, true);
}

// The common end of the text-adding methods. S must already be in the form the resolved style
// wants, two bytes per character unit for a Unicode style and single-byte text otherwise; nothing
// is converted here except tabs.
void TCustomQLData::AddNLRTagEx(const std::string& S, int32_t StyleNo, int32_t ParaNo,
                                const std::u16string& Tag, bool KeepTabs) {
  auto item = std::make_unique<TQLTextItemInfo>();
  item->StyleNo = StyleNo < 0 ? kQLDefaultParaTextStyle : StyleNo;
  item->ParaNo = ParaNo;
  item->Tag = Tag;
  // The paragraph must be settled before GetActualStyle below, since both the default text style
  // and the templates are looked up through ParaNo.
  AdjustParaOfNewItem(*item);
  TQLStyle* sheet = GetQLStyle();
  if (sheet && sheet->TextStyles()[GetActualStyle(*item)].Unicode)
    item->ItemOptions.Include(qlioUnicode);
  const std::string text = KeepTabs ? S : ReplaceTabs(S, item->ItemOptions.Has(qlioUnicode));
  AddItemR(text, std::move(item), false);
}

void TCustomQLData::AddNLWTagRaw(const std::string& S, int32_t StyleNo, int32_t ParaNo,
                                 const std::u16string& Tag) {
  // Raw Unicode text holds two bytes per unit, so an odd length means a broken string.
  if (S.size() % 2 != 0) throw EQuilletError("Can't perform Unicode operation");
  // Returning here when there is no style sheet also protects the charset lookup below, which uses
  // the sheet without a test.
  if (NewTextIsUnicode(StyleNo, ParaNo) || !GetQLStyle()) return AddNLRTag(S, StyleNo, ParaNo, Tag);
  // The probe stands in for the item to come, so that its charset is known before the text is
  // converted. If GetActualStyle rewrites a style number, it is only the probe's.
  TQLTextItemInfo probe;
  probe.StyleNo = StyleNo < 0 ? kQLDefaultParaTextStyle : StyleNo;
  probe.ParaNo = ParaNo == -1 ? (ItemCount() > 0 ? GetItem(ItemCount() - 1)->ParaNo : 0) : ParaNo;
  const uint8_t charset = GetQLStyle()->TextStyles()[GetActualStyle(probe)].Charset;
  AddNLRTag(QLRawUnicodeToAnsi(QLCharsetToCodePage(charset), S), StyleNo, ParaNo, Tag);
}

void TCustomQLData::AddNLWTag(const std::u16string& S, int32_t StyleNo, int32_t ParaNo,
                              const std::u16string& Tag) {
  AddNLWTagRaw(QLUnicodeStringToRaw(S), StyleNo, ParaNo, Tag);
}

void TCustomQLData::AddNLATag(const std::string& S, int32_t StyleNo, int32_t ParaNo,
                              const std::u16string& Tag) {
  AddNLATagEx(S, StyleNo, ParaNo, Tag, false);
}

void TCustomQLData::AddNLATagNoTabs(const std::string& S, int32_t StyleNo, int32_t ParaNo,
                                    const std::u16string& Tag) {
  AddNLATagEx(S, StyleNo, ParaNo, Tag, true);
}

void TCustomQLData::AddNLATagEx(const std::string& S, int32_t StyleNo, int32_t ParaNo,
                                const std::u16string& Tag, bool KeepTabs) {
  // Going past this line implies a style sheet, because NewTextIsUnicode is false without one. The
  // text is then widened by the charset of the target style before it is added.
  if (!NewTextIsUnicode(StyleNo, ParaNo)) return AddNLRTagEx(S, StyleNo, ParaNo, Tag, KeepTabs);
  TQLTextItemInfo probe;
  probe.StyleNo = StyleNo < 0 ? kQLDefaultParaTextStyle : StyleNo;
  probe.ParaNo = ParaNo == -1 ? (ItemCount() > 0 ? GetItem(ItemCount() - 1)->ParaNo : 0) : ParaNo;
  const uint8_t charset = GetQLStyle()->TextStyles()[GetActualStyle(probe)].Charset;
  AddNLRTagEx(QLAnsiToRawUnicode(QLCharsetToCodePage(charset), S), StyleNo, ParaNo, Tag, KeepTabs);
}

// ---------------------------------------------------------------------------------------
// Paragraphs

int32_t TCustomQLData::GetFirstParaItem(int32_t ItemNo) const {
  while (ItemNo > 0 && !IsParaStart(ItemNo)) --ItemNo;
  return ItemNo;
}

// Stops at the nearest item that begins a line, where GetFirstParaItem goes on back to the start
// of the paragraph.
int32_t TCustomQLData::GetFirstParaSectionItem(int32_t ItemNo) const {
  while (ItemNo > 0 && !IsFromNewLine(ItemNo)) --ItemNo;
  return ItemNo;
}

// Widens a range to whole paragraphs. If paragraphs start at items 0, 3 and 6, the range 4 to 4
// becomes 3 to 5: the search runs forward to 6 and then steps back one.
void TCustomQLData::ExpandToPara(int32_t ItemNo1, int32_t ItemNo2, int32_t& FirstItemNo,
                                 int32_t& LastItemNo) const {
  FirstItemNo = GetFirstParaItem(ItemNo1);
  LastItemNo = ItemNo2 + 1;
  while (LastItemNo < ItemCount() && !IsParaStart(LastItemNo)) ++LastItemNo;
  --LastItemNo;
}

void TCustomQLData::ExpandToParaSection(int32_t ItemNo1, int32_t ItemNo2, int32_t& FirstItemNo,
                                        int32_t& LastItemNo) const {
  FirstItemNo = GetFirstParaSectionItem(ItemNo1);
  LastItemNo = ItemNo2 + 1;
  while (LastItemNo < ItemCount() && !IsFromNewLine(LastItemNo)) ++LastItemNo;
  --LastItemNo;
}

bool TCustomQLData::HasPageBreakBefore(int32_t ItemNo) const {
  if (ItemNo < 0 || ItemNo >= ItemCount()) throw EQuilletError("Item index is out of bounds");
  return GetItem(ItemNo)->GetPageBreakBefore();
}

void TCustomQLData::SetPageBreakBefore(int32_t ItemNo, bool Value) {
  if (ItemNo < 0 || ItemNo >= ItemCount()) throw EQuilletError("Item index is out of bounds");
  // A marker begins its paragraph: the break goes on it.
  if (ItemNo > 0 && GetItem(ItemNo - 1)->StyleNo == qlsListMarker) --ItemNo;
  GetItem(ItemNo)->SetPageBreakBefore(Value);
}

void TCustomQLData::SetParagraphStyleToAll(int32_t ParaNo) {
  // Break items keep their own paragraph number.
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (GetItem(i)->StyleNo != qlsBreak) GetItem(i)->ParaNo = ParaNo;
}

// Spreads the first item's paragraph style over the rest of its paragraph. An index out of range
// is pulled to the nearest item, and an empty document is left alone.
void TCustomQLData::UnifyParaStyleOfPara(int32_t ItemNo) {
  if (ItemCount() == 0) return;
  if (ItemNo >= ItemCount()) ItemNo = ItemCount() - 1;
  ItemNo = GetFirstParaItem(std::max(ItemNo, 0));
  const int32_t para = GetItem(ItemNo)->ParaNo;
  for (int32_t i = ItemNo + 1; i < ItemCount() && !IsParaStart(i); ++i) GetItem(i)->ParaNo = para;
}

// ---------------------------------------------------------------------------------------
// Item texts and properties

namespace {

bool IsTextItem(const TCustomQLItemInfo& I) { return I.StyleNo >= 0; }

}  // namespace

void TCustomQLData::SetItemTextR(int32_t ItemNo, const std::string& S) {
  TCustomQLItemInfo* item = GetItem(ItemNo);
  if (item->ItemOptions.Has(qlioUnicode) && S.size() % 2 != 0)
    throw EQuilletError("Can't perform Unicode operation");
  item->ItemText = S;
}

// SourceStr need not be the whole item text, but it must be in the item's stored form, since the
// item decides how it is decoded: as raw Unicode, as symbol bytes, or by the item's code page.
std::u16string TCustomQLData::GetItemTextExW(int32_t ItemNo, const std::string& SourceStr) {
  const TCustomQLItemInfo& item = *GetItem(ItemNo);
  if (IsTextItem(item) && item.ItemOptions.Has(qlioUnicode)) return QLRawToUnicodeString(SourceStr);
  if (IsTextItem(item) && IsSymbolCharset(ItemNo))
    return QLRawToUnicodeString(QLSymbolAnsiToRawUnicode(SourceStr));
  return QLRawToUnicodeString(QLAnsiToRawUnicode(GetItemCodePage(ItemNo), SourceStr));
}

// Text that is not stored as Unicode comes back unchanged, and CodePage plays no part in it.
std::string TCustomQLData::GetItemTextExA(int32_t ItemNo, uint32_t CodePage) {
  const TCustomQLItemInfo& item = *GetItem(ItemNo);
  if (!IsTextItem(item) || !item.ItemOptions.Has(qlioUnicode)) return item.ItemText;
  if (IsSymbolCharset(ItemNo)) {
    std::string bytes = QLRawToSymbolBytes(item.ItemText);
    // Symbol characters are first brought back to their single bytes. Code page 0 asks for exactly
    // those; for another page they are widened again and converted.
    return CodePage == 0 ? bytes : QLRawUnicodeToAnsi(CodePage, QLAnsiToRawUnicode(0, bytes));
  }
  return QLRawUnicodeToAnsi(CodePage, item.ItemText);
}

// The reverse of GetItemTextExW: turns S into the form the item stores, so that the result suits
// SetItemTextR. Characters that the item's code page lacks cannot survive in an item not stored as
// Unicode.
std::string TCustomQLData::GetTextInItemFormatW(int32_t ItemNo, const std::u16string& S) {
  const TCustomQLItemInfo& item = *GetItem(ItemNo);
  if (IsTextItem(item) && item.ItemOptions.Has(qlioUnicode)) return QLUnicodeStringToRaw(S);
  if (IsTextItem(item) && IsSymbolCharset(ItemNo))
    return QLRawToSymbolBytes(QLUnicodeStringToRaw(S));
  return QLRawUnicodeToAnsi(GetItemCodePage(ItemNo), QLUnicodeStringToRaw(S));
}

std::string TCustomQLData::GetTextInItemFormatA(int32_t ItemNo, const std::string& S) {
  const TCustomQLItemInfo& item = *GetItem(ItemNo);
  if (IsTextItem(item) && item.ItemOptions.Has(qlioUnicode))
    return QLAnsiToRawUnicode(GetItemCodePage(ItemNo), S);
  return S;
}

void TCustomQLData::SetItemTag(int32_t ItemNo, const std::u16string& ATag) {
  TCustomQLItemInfo* item = GetItem(ItemNo);
  if (item->Tag != ATag) item->Tag = ATag;
}

void TCustomQLData::SetGrouped(int32_t ItemNo, bool Grouped) {
  TCustomQLItemInfo* item = GetItem(ItemNo);
  if (Grouped)
    item->ItemOptions.Include(qlioGroupWithNext);
  else
    item->ItemOptions.Exclude(qlioGroupWithNext);
}

// Items that are not text answer with their associated text style, or with its negative number
// when they have none. Like GetActualStyle, this may rewrite the item.
int32_t TCustomQLData::GetActualTextStyle(TCustomQLItemInfo& Item) {
  if (IsTextItem(Item)) return GetActualStyle(Item);
  const int32_t assoc = Item.GetAssociatedTextStyleNo();
  return assoc < 0 ? assoc : GetActualStyle(Item);
}

// The same resolution for bare numbers, with no item to update. ParaNo must be a valid paragraph
// style when StyleNo is the default placeholder, because it indexes the sheet directly. A
// paragraph without a default text style gives style 0.
int32_t TCustomQLData::GetActualStyleEx(int32_t StyleNo, int32_t ParaNo) {
  if (StyleNo < 0) return StyleNo;
  if (StyleNo == kQLDefaultParaTextStyle) {
    TQLStyle* sheet = GetQLStyle();
    if (!sheet) return 0;
    const int32_t def = sheet->ParaStyles()[ParaNo].DefStyleNo;
    StyleNo = def < 0 ? 0 : def;
  }
  return GetStyleFromStyleTemplate(StyleNo, ParaNo);
}

// Falls back to style 0 when no text item qualifies, so the result alone does not show that one
// was found.
int32_t TCustomQLData::GetFirstTextStyleNo(bool OnlyWithEmptyTags) {
  for (int32_t i = 0; i < ItemCount(); ++i) {
    TCustomQLItemInfo& item = *GetItem(i);
    if (IsTextItem(item) && (!OnlyWithEmptyTags || item.Tag.empty())) return GetActualStyle(item);
  }
  return 0;
}

uint32_t TCustomQLData::GetDefaultCodePage() {
  TQLStyle* sheet = GetQLStyle();
  return sheet ? sheet->DefCodePage : 0;
}

uint32_t TCustomQLData::GetStyleCodePage(int32_t StyleNo) {
  TQLStyle* sheet = GetQLStyle();
  if (!sheet) return 0;
  if (StyleNo >= 0) {
    const uint8_t charset = sheet->TextStyles()[StyleNo].Charset;
    // A style with charset 1 takes the sheet's default code page, as a negative style number does.
    if (charset != 1) return QLCharsetToCodePage(charset);
  }
  return sheet->DefCodePage;
}

uint32_t TCustomQLData::GetItemCodePage(int32_t ItemNo) {
  TCustomQLItemInfo& item = *GetItem(ItemNo);
  if (!IsTextItem(item)) return GetDefaultCodePage();
  return GetStyleCodePage(GetActualStyle(item));
}

bool TCustomQLData::IsSymbolCharset(int32_t ItemNo) {
  TCustomQLItemInfo& item = *GetItem(ItemNo);
  TQLStyle* sheet = GetQLStyle();
  return IsTextItem(item) && sheet && sheet->TextStyles()[GetActualStyle(item)].IsSymbolCharset();
}

uint32_t TCustomQLData::GetStyleLocale(int32_t StyleNo) {
  TQLStyle* sheet = GetQLStyle();
  const uint16_t language =
      sheet && StyleNo >= 0 ? QLCharsetToLanguage(sheet->TextStyles()[StyleNo].Charset) : 0;
  // Sets the 0x400 bit on the language: 0x19, for example, becomes 0x419. Without a sheet or a
  // style the language is 0 and the locale is built from 0x400 alone.
  return QLMakeLCID(static_cast<uint16_t>(language | 0x400), 0);
}

// ---------------------------------------------------------------------------------------
// Styles in use

int32_t TCustomQLData::GetOrAddTextStyle(const TFontInfo& TextStyle) {
  TQLStyle* sheet = GetQLStyle();
  if (!sheet) return 0;
  // The count before and after tells whether the search had to add a style; only a new one is
  // announced through AfterAddStyle, never one that was found.
  const int32_t before = sheet->TextStyles().Count();
  const int32_t no = sheet->FindTextStyle(TextStyle);
  if (sheet->TextStyles().Count() > before) AfterAddStyle(sheet->TextStyles()[no]);
  return no;
}

int32_t TCustomQLData::GetOrAddParaStyle(const TParaInfo& ParaStyle) {
  TQLStyle* sheet = GetQLStyle();
  if (!sheet) return 0;
  const int32_t before = sheet->ParaStyles().Count();
  const int32_t no = sheet->FindParaStyle(ParaStyle);
  if (sheet->ParaStyles().Count() > before) AfterAddStyle(sheet->ParaStyles()[no]);
  return no;
}

void TCustomQLData::AfterAddStyle(TCustomQLInfo& StyleInfo) {
  TCustomQLData* root = GetAbsoluteRootData();
  if (root && root != this) root->AfterAddStyle(StyleInfo);
}

// Gives the text style to use in place of StyleNo when the paragraph follows another style
// template than the one the text style was made for. It may add a style to the sheet. StyleNo must
// not be negative, as it indexes the sheet.
int32_t TCustomQLData::GetStyleFromStyleTemplate(int32_t StyleNo, int32_t ParaNo) {
  TCustomQLData* root = GetAbsoluteRootData();
  if (!UseStyleTemplates() || (root && root->State.Has(qlstNoStyleTemplateAdustment)) || ParaNo < 0)
    return StyleNo;
  TQLStyle* sheet = GetQLStyle();
  if (!sheet) return StyleNo;
  const TFontInfo& t = sheet->TextStyles()[StyleNo];
  const TParaInfo& p = sheet->ParaStyles()[ParaNo];
  // The style fits already when both name the same paragraph template. The exception is a text
  // template equal to the paragraph's own: that style is rebuilt so the duplicate reference can be
  // dropped.
  if (t.ParaStyleTemplateId == p.StyleTemplateId &&
      !(t.StyleTemplateId >= 1 && t.StyleTemplateId == t.ParaStyleTemplateId))
    return StyleNo;
  TQLStyleTemplateCollection& templates = sheet->StyleTemplates();
  // Works on a copy, because other items may still use the original style.
  TFontInfo c;
  c.Assign(t);
  // Has to come before the paragraph template is replaced: the copy's own changes are measured
  // against the old pair of templates, so that applying the new pair can respect them.
  TQLStyleTemplate::UpdateModifiedTextStyleProperties(
      templates.FindItemById(c.StyleTemplateId), c, templates.FindItemById(c.ParaStyleTemplateId));
  c.ParaStyleTemplateId = p.StyleTemplateId;
  // A text template that repeats the paragraph's adds nothing. With text template 5 in a paragraph
  // that moves from template 2 to 5, the text template becomes -1.
  if (c.ParaStyleTemplateId == c.StyleTemplateId) c.StyleTemplateId = -1;
  TQLStyleTemplate::ApplyToTextStyle(templates.FindItemById(c.StyleTemplateId), c,
                                     templates.FindItemById(c.ParaStyleTemplateId));
  return GetOrAddTextStyle(c);
}

namespace {

// Keeps every style reachable from a used one through its references; a reference beyond
// the collection is cut to -1. Walks with a stack of its own, so long chains cannot exhaust
// the call stack.
template <typename Refs>
void CloseMarks(TQLIntegerList& Used, int32_t Count, Refs&& References) {
  std::vector<char> visited(static_cast<size_t>(Count), 0);
  std::vector<int32_t> stack;
  for (int32_t i = 0; i < Count && i < Used.Count(); ++i) {
    // The visited marks also end circular references: if 0 is based on 3 and 3 on 0, each is
    // handled once.
    if (Used[i] == 0 || visited[i]) continue;
    stack.push_back(i);
    while (!stack.empty()) {
      const int32_t s = stack.back();
      stack.pop_back();
      if (visited[s]) continue;
      visited[s] = 1;
      // Used must have an entry for each style that can be reached, since SetItem raises beyond
      // its end.
      Used.SetItem(s, 1);
      for (int32_t* ref : References(s)) {
        if (*ref < 0) continue;
        if (*ref >= Count)
          *ref = -1;
        else if (!visited[*ref])
          stack.push_back(*ref);
      }
    }
  }
}

}  // namespace

// Fills Data with the styles that must survive: those the items name, then those reached through
// references between styles. References that point beyond a collection are set to -1 in the sheet
// itself, so even this marking step can change the sheet.
void TCustomQLData::MarkStylesInUse(TQLDeleteUnusedStylesData& Data) {
  TQLStyle* sheet = GetQLStyle();
  if (!sheet) return;
  Data.Init(*sheet);
  for (int32_t i = 0; i < ItemCount(); ++i) GetItem(i)->MarkStylesInUse(Data);
  TParaInfos& paras = sheet->ParaStyles();
  TFontInfos& fonts = sheet->TextStyles();
  if (Data.ParaStyles)
    CloseMarks(Data.UsedParaStyles, paras.Count(), [&](int32_t s) {
      return std::vector<int32_t*>{&paras[s].BaseStyleNo, &paras[s].NextParaNo};
    });
  // Comes after the paragraph styles on purpose. A paragraph style kept only because another
  // refers to it also needs its default text style, and that mark must be set before the text
  // references are followed.
  if (Data.TextStyles) {
    for (int32_t i = 0; i < paras.Count() && i < Data.UsedParaStyles.Count(); ++i) {
      int32_t& def = paras[i].DefStyleNo;
      if (Data.UsedParaStyles[i] == 0 || def < 0) continue;
      // A default text style beyond the sheet is cut like every other reference.
      if (def >= fonts.Count())
        def = -1;
      else
        TQLDeleteUnusedStylesData::MarkUsed(Data.UsedTextStyles, def);
    }
    if (sheet->DefUnicodeStyle >= fonts.Count()) sheet->DefUnicodeStyle = -1;
    TQLDeleteUnusedStylesData::MarkUsed(Data.UsedTextStyles, sheet->DefUnicodeStyle);
    CloseMarks(Data.UsedTextStyles, fonts.Count(), [&](int32_t s) {
      return std::vector<int32_t*>{&fonts[s].BaseStyleNo, &fonts[s].NextStyleNo};
    });
  }
  if (Data.ListStyles) {
    TQLListInfos& lists = sheet->ListStyles();
    CloseMarks(Data.UsedListStyles, lists.Count(),
               [&](int32_t s) { return std::vector<int32_t*>{&lists[s].BaseStyleNo}; });
  }
}

// Second half of the removal; Data must come from MarkStylesInUse with no edits in between, or a
// style taken into use since then would not be marked.
void TCustomQLData::DeleteMarkedStyles(TQLDeleteUnusedStylesData& Data) {
  TQLStyle* sheet = GetQLStyle();
  if (!sheet) return;
  // Done once for the whole document, because every item's UpdateStyles below reads the converted
  // Data instead of the flags.
  Data.ConvertFlagsToShifts(*sheet);
  for (int32_t i = 0; i < ItemCount(); ++i) GetItem(i)->UpdateStyles(Data);
  AfterDeleteStyles(Data);
}

void TCustomQLData::DeleteUnusedStyles(bool TextStyles, bool ParaStyles, bool ListStyles) {
  TQLDeleteUnusedStylesData data(TextStyles, ParaStyles, ListStyles);
  MarkStylesInUse(data);
  DeleteMarkedStyles(data);
}

// Index is handed from item to item by reference, so the items share one running position and
// their order matters.
void TCustomQLData::ChangeTextStyles(const TQLIntegerList* TextMapList,
                                     const TQLIntegerList* NewIndices, TQLIntegerList* OldIndices,
                                     int32_t& Index) {
  for (int32_t i = 0; i < ItemCount(); ++i)
    GetItem(i)->ChangeTextStyles(TextMapList, NewIndices, OldIndices, Index);
}

void TCustomQLData::ChangeParagraphStyles(const TQLIntegerList* ParaMapList,
                                          const TQLIntegerList* NewIndices,
                                          TQLIntegerList* OldIndices, int32_t& Index) {
  for (int32_t i = 0; i < ItemCount(); ++i)
    GetItem(i)->ChangeParagraphStyles(ParaMapList, NewIndices, OldIndices, Index);
}

// Converts only what the items hold; Style is passed on to them and its own measurements are not
// converted here.
void TCustomQLData::ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Style,
                                            bool ConvertItems) {
  if (!ConvertItems) return;
  for (int32_t i = 0; i < ItemCount(); ++i)
    GetItem(i)->ConvertToDifferentUnits(NewUnits, Style, true);
}

// ---------------------------------------------------------------------------------------
// Checkpoints

void TCustomQLData::SetCheckpointInfo(int32_t ItemNo, const std::u16string& ATag,
                                      const std::u16string& AName, bool ARaiseEvent) {
  TCustomQLItemInfo* item = GetItem(ItemNo);
  // An existing record is changed in place, so its place in the chain and its number stay the
  // same.
  if (TQLCPInfo* cp = item->Checkpoint) {
    cp->Tag = ATag;
    cp->Name = AName;
    cp->RaiseEvent = ARaiseEvent;
    return;
  }
  auto* cp = new TQLCPInfo();
  cp->Tag = ATag;
  cp->Name = AName;
  cp->RaiseEvent = ARaiseEvent;
  cp->ItemInfo = item;
  item->Checkpoint = cp;
  ++CPCount;
  // In the chain after the last checkpoint of an earlier item.
  TQLCPInfo* after = nullptr;
  // Finds the last linked checkpoint at or before this item. With checkpoints on items 1, 4 and 9,
  // a new one on item 6 goes between 4 and 9. This order is what makes checkpoint numbers follow
  // the text.
  for (TQLCPInfo* c = FirstCP; c; c = c->Next)
    if (GetItemNo(c->ItemInfo) <= ItemNo) after = c;
  cp->Prev = after;
  cp->Next = after ? after->Next : FirstCP;
  if (cp->Next) cp->Next->Prev = cp;
  if (after)
    after->Next = cp;
  else
    FirstCP = cp;
  // Covers both a new tail and the first checkpoint of an empty chain, where after and LastCP are
  // both null.
  if (LastCP == after) LastCP = cp;
}

bool TCustomQLData::RemoveCheckpoint(int32_t ItemNo) {
  TCustomQLItemInfo* item = GetItem(ItemNo);
  if (!item->Checkpoint) return false;
  UnlinkCheckpoint(item->Checkpoint);
  // The record has just been freed, so the item must not keep pointing at it.
  item->Checkpoint = nullptr;
  return true;
}

// The waiting checkpoint counts as the one after LastCP although it is not linked, so a walk with
// this method ends on it. GetPrevCheckpoint mirrors this and leads from it back to LastCP.
TQLCPInfo* TCustomQLData::GetNextCheckpoint(const TQLCPInfo* CP) const {
  if (!CP || CP == NotAddedCP) return nullptr;
  return CP->Next ? CP->Next : (CP == LastCP ? NotAddedCP : nullptr);
}

TQLCPInfo* TCustomQLData::GetPrevCheckpoint(const TQLCPInfo* CP) const {
  if (!CP) return nullptr;
  return CP == NotAddedCP ? LastCP : CP->Prev;
}

// With duplicate names the first in the chain wins, and the waiting checkpoint is considered last.
TQLCPInfo* TCustomQLData::FindCheckpointByName(const std::u16string& Name) const {
  for (TQLCPInfo* c = FirstCP; c; c = c->Next)
    if (c->Name == Name) return c;
  return NotAddedCP && NotAddedCP->Name == Name ? NotAddedCP : nullptr;
}

TQLCPInfo* TCustomQLData::FindCheckpointByTag(const std::u16string& Tag) const {
  for (TQLCPInfo* c = FirstCP; c; c = c->Next)
    if (c->Tag == Tag) return c;
  return NotAddedCP && NotAddedCP->Tag == Tag ? NotAddedCP : nullptr;
}

// Linked checkpoints are numbered from 0 along the chain, and a waiting one takes the last number.
// With three linked and one waiting, CPCount is 4 and number 3 is the waiting one. GetCheckpointNo
// is the reverse.
TQLCPInfo* TCustomQLData::GetCheckpointByNo(int32_t No) const {
  if (No < 0 || No >= CPCount)
    throw EQuilletError("Invalid checkpoint index - " + std::to_string(No));
  if (No == CPCount - 1 && NotAddedCP) return NotAddedCP;
  TQLCPInfo* c = FirstCP;
  for (int32_t i = 0; i < No && c; ++i) c = c->Next;
  return c;
}

// A waiting checkpoint belongs to no item yet, hence -1, the same answer as for null.
int32_t TCustomQLData::GetCheckpointItemNo(const TQLCPInfo* CP) const {
  if (!CP || CP == NotAddedCP) return -1;
  return GetItemNo(CP->ItemInfo);
}

int32_t TCustomQLData::GetCheckpointNo(const TQLCPInfo* CP) const {
  int32_t n = 0;
  for (const TQLCPInfo* c = FirstCP; c; c = c->Next, ++n)
    if (c == CP) return n;
  if (CP && CP == NotAddedCP) return n;
  // Reached for null and for a record that is not in this document.
  throw EQuilletError("Invalid checkpoint data");
}

// Goes depth first: Proc sees an item before the items of the documents nested in it. UserData1 is
// passed by reference through all levels, so Proc can keep a running count or a result in it.
bool TCustomQLData::EnumItems(const TQLEnumItemsProc& Proc, int32_t& UserData1,
                              const std::u16string& UserData2) {
  bool go = true;
  for (int32_t i = 0; i < ItemCount(); ++i) {
    Proc(*this, i, UserData1, UserData2, go);
    if (!go) break;
    TCustomQLItemInfo* item = GetItem(i);
    // Null asks for the item's first nested document, and each one found is passed back to get the
    // next.
    for (TCustomQLData* sub = item->GetSubQLData(nullptr); sub && go; sub = item->GetSubQLData(sub))
      go = sub->EnumItems(Proc, UserData1, UserData2);
  }
  return go;
}

// ---------------------------------------------------------------------------------------
// Progress

bool TCustomQLData::IsAssignedOnProgress() {
  TCustomQLData* root = GetAbsoluteRootData();
  return root && root != this && root->IsAssignedOnProgress();
}

void TCustomQLData::DoProgress(int Operation, int Stage, int PercentDone) {
  TCustomQLData* root = GetAbsoluteRootData();
  if (root && root != this) root->DoProgress(Operation, Stage, PercentDone);
}

// Progress is reported only for more than 1000 steps and only when someone listens. The result
// tells the caller whether to go on with SaveProgressRun.
bool TCustomQLData::SaveProgressInit(int& Progress, int32_t Max, int Operation) {
  Progress = 0;
  const bool used = Max > 1000 && IsAssignedOnProgress();
  if (used) DoProgress(Operation, 0, 0);
  return used;
}

void TCustomQLData::SaveProgressRun(int& Progress, int32_t Position, int32_t Max, int Operation) {
  const int32_t percent = MulDiv(Position, 100, Max);
  // Calls the handler only when the whole percentage changes. Position 500 of 2000 gives 25, and
  // the following positions stay silent while the result is still 25. Max must not be 0, as it is
  // the divisor.
  if (percent == Progress) return;
  Progress = percent;
  DoProgress(Operation, 1, percent);
}

// ---------------------------------------------------------------------------------------
// Deleting

void TCustomQLData::DestroyItem(TCustomQLItemInfo* Item, bool Clearing) {
  if (!Item) return;
  // Runs first, while the item is still whole and its checkpoint is still linked.
  DoOnDeleteSpecialItem(Item, Clearing);
  // The chain must lose the record before the item goes, or it would keep a pointer to a freed
  // item.
  if (Item->Checkpoint) UnlinkCheckpoint(Item->Checkpoint);
  // A thumbnail's owner leaves the cache before it goes, or the cache would later free the
  // thumbnail of a freed item.
  if (Item->StyleNo < 0 && Item->HasThumbnail())
    if (TQLThumbnailCache* cache = GetThumbnailCache()) cache->RemoveThumbnail(Item);
  delete Item;
}

// Announces the end of the item, frees it and leaves an empty slot, so the indexes of the other
// items do not shift. The caller removes the slot afterwards. The text passed to ItemAction is a
// copy whose changes are dropped.
void TCustomQLData::FreeItem(int32_t ItemNo, bool Clearing) {
  TCustomQLItemInfo* item = GetItem(ItemNo);
  if (item) {
    std::string text = item->ItemText;
    ItemAction(qliaDestroying, item, text, this);
    ControlAction(qlcaDestroy, ItemNo, item);
  }
  DestroyItem(item, Clearing);
  FItems->SetItemObject(ItemNo, nullptr);
}

// Empties the document but keeps it usable. While qlstClearing is set, items being added are told
// through Inserting that the move is not a safe one.
void TCustomQLData::Clear() {
  const bool wasClearing = State.Has(qlstClearing);
  State.Include(qlstClearing);
  State.Exclude(qlstFirstParaAborted);
  State.Exclude(qlstLastParaAborted);
  FirstParaListNo = FirstParaLevel = -1;
  // Lowers the flag on every way out, an exception included. If the flag was already set on entry,
  // it is left for the outer call to lower.
  struct TRestore {
    TCustomQLData& D;
    bool Was;
    ~TRestore() {
      if (!Was) D.State.Exclude(qlstClearing);
    }
  } restore{*this, wasClearing};
  // Items in the document's own list are its own, also in a document that shows another's
  // items once sharing begins; a list shown from another document is never freed here.
  if (FItems == FOwnItems.get()) {
    // The top document drops its whole marker and sequence lists at once rather than item by
    // item.
    const bool ownLists = !GetListsParent();
    if (FMarkers && ownLists) DestroyMarkers();
    if (FSeqList && ownLists) DestroySeqList();
    // A document counting in its parent's lists (a table cell) leaves them item by item, and
    // what follows it there is counted again.
    for (int32_t i = 0; i < ItemCount(); ++i) FreeItem(i, ownLists);
    FItems->Clear();
  }
  // The waiting checkpoint belongs to no item, so freeing the items has not removed it or its
  // share of CPCount.
  if (NotAddedCP) {
    delete NotAddedCP;
    NotAddedCP = nullptr;
    --CPCount;
  }
  FirstCP = LastCP = nullptr;
  if (std::vector<std::u16string>* props = GetDocProperties()) props->clear();
}

void TCustomQLData::DeleteItems(int32_t FirstItemNo, int32_t Count) {
  // Shared items belong to another document and are never deleted from here. A Count that runs
  // past the end is cut to the items that exist.
  if (ItemsShared() || FirstItemNo >= ItemCount() || FirstItemNo < 0 || Count <= 0) return;
  Count = std::min(Count, ItemCount() - FirstItemNo);
  // Frees all items first and removes the slots afterwards, so that indexes stay steady while the
  // deletion hooks run.
  for (int32_t i = FirstItemNo; i < FirstItemNo + Count; ++i) FreeItem(i, false);
  for (int32_t i = 0; i < Count; ++i) FItems->Delete(FirstItemNo);
}

// Deletes from the first checkpoint named CpName up to the next one that has a name, or to the end
// of the document. Unnamed checkpoints on the way do not end the section: with the name at item 2,
// an unnamed one at 5 and another name at 8, items 2 to 7 go. A waiting checkpoint is not
// considered.
void TCustomQLData::DeleteSection(const std::u16string& CpName) {
  if (ItemsShared()) return;
  TQLCPInfo* cp = FirstCP;
  while (cp && cp->Name != CpName) cp = cp->Next;
  if (!cp) return;
  const int32_t first = GetItemNo(cp->ItemInfo);
  TQLCPInfo* next = cp->Next;
  while (next && next->Name.empty()) next = next->Next;
  const int32_t end = next ? GetItemNo(next->ItemInfo) : ItemCount();
  if (first >= 0 && end > first) DeleteItems(first, end - first);
}

// ---------------------------------------------------------------------------------------
// Moving items

void TCustomQLData::DrainFrom(TCustomQLData* Victim) {
  // Moves all items of Victim to the end of this document without copying them. Victim stays alive
  // but empty, and the caller still owns it.
  if (!Victim) return;
  for (int32_t i = 0; i < Victim->ItemCount(); ++i) {
    TCustomQLItemInfo* item = Victim->GetItem(i);
    // Emptied before the item is handed on, so that the two documents never both hold it.
    Victim->FItems->SetItemObject(i, nullptr);
    // The -1 asks AddItemR to continue the line, so items that shared a line in the victim share
    // it here too.
    if (item->GetSameAsPrev()) item->ParaNo = -1;
    // Its checkpoint record becomes a pending checkpoint here and is freed (AddItemR); the
    // victim's chain is dropped below without being walked.
    const std::string text = item->ItemText;
    AddItemR(text, std::unique_ptr<TCustomQLItemInfo>(item), true);
  }
  if (Victim->NotAddedCP) {
    // Only one checkpoint can wait, and this document's own takes precedence. A record taken over
    // has to be counted here, because it was counted in the victim until now.
    if (NotAddedCP) {
      delete Victim->NotAddedCP;
    } else {
      NotAddedCP = Victim->NotAddedCP;
      ++CPCount;
    }
    Victim->NotAddedCP = nullptr;
  }
  // The slots are all null by now, so this drops the list entries without freeing an item.
  // Resetting the chain and the count before Clear keeps it from working on records that have
  // gone.
  Victim->FItems->Clear();
  Victim->FirstCP = Victim->LastCP = nullptr;
  Victim->CPCount = 0;
  const bool preserve = Victim->State.Has(qlstPreserveSoftPageBreaks);
  // Raised only for the Clear below, then put back to what it was.
  Victim->State.Include(qlstPreserveSoftPageBreaks);
  Victim->Clear();
  if (!preserve) Victim->State.Exclude(qlstPreserveSoftPageBreaks);
}

void TCustomQLData::AppendFrom(TCustomQLData& Source) {
  // Source keeps its items. It must be another document, because its item count is read again on
  // each pass and would grow along with this one.
  for (int32_t i = 0; i < Source.ItemCount(); ++i) {
    const TCustomQLItemInfo& src = *Source.GetItem(i);
    std::unique_ptr<TCustomQLItemInfo> copy = src.CreateCopy(true);
    // A copy that reports itself invalid is destroyed and left out, so fewer items may arrive than
    // Source holds.
    if (!copy->GetBoolValue(qlbpValid)) {
      DestroyItem(copy.release(), false);
      continue;
    }
    // As in DrainFrom, a copy that continued a line asks to continue one here; the adjustment in
    // AddItemR then gives it the paragraph of the item before it.
    if (copy->GetSameAsPrev()) copy->ParaNo = -1;
    AddItemR(src.ItemText, std::move(copy), true);
    // Copied list markers, sequences and page fields join this document's lists, so that
    // they are numbered and drawn as in the source.
    DoOnAddSpecialItem(ItemCount() - 1);
  }
}

}  // namespace vellumo::rtf
