/*
 * Turns formatted lines into bytes and back, keeps the list of draw items that form those lines,
 * and fits line widths around floating boxes. Draw items refer to their source text by item
 * number, 1-based offset and length, so text is cut from the item list on request. While a range
 * is marked for deletion its slots stay in place as nulls, so the list may be refilled from the
 * front of that range until DeleteMarked closes the gap. Floats above a line are found by walking
 * back from its draw item; the resulting list then feeds AdjustLineSize, which narrows the line or
 * moves it down.
 */
#include "richtext/layout/format/QLDrawLines.h"

#include <algorithm>

#include "richtext/model/documents/QLClasses.h"
#include "richtext/model/items/QLItem.h"

namespace vellumo::rtf {

namespace {

// The largest field block (a floating draw item).
constexpr int32_t kMaxFieldBlock = 76;
// The smallest saved draw item: the kind code and the base block.
constexpr int64_t kMinSavedDrawItem = 4 + 32;
// Both markers are negative because they occupy the same 4-byte position as the draw item kinds 0
// to 4, and the loader tells them apart by value alone.
constexpr int32_t kItemFormattingMarker = -1;
constexpr int32_t kEndMarker = -2;

// Writes the low byte first whatever the byte order of the machine, and moves P on so that
// successive calls lay fields end to end. For example, 0x01020304 becomes 04 03 02 01.
void PutInt(uint8_t*& P, int32_t V) {
  const auto U = static_cast<uint32_t>(V);
  P[0] = static_cast<uint8_t>(U);
  P[1] = static_cast<uint8_t>(U >> 8);
  P[2] = static_cast<uint8_t>(U >> 16);
  P[3] = static_cast<uint8_t>(U >> 24);
  P += 4;
}

int32_t GetInt(const uint8_t*& P) {
  const uint32_t U = static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) |
                     (static_cast<uint32_t>(P[2]) << 16) | (static_cast<uint32_t>(P[3]) << 24);
  P += 4;
  return static_cast<int32_t>(U);
}

[[noreturn]] void Corrupt(const std::string& What) {
  throw EQLDrawLinesError("Corrupt saved formatting (DLines): " + What);
}

bool ItemIsUnicode(const TCustomQLItemInfo& Item) { return Item.ItemOptions.Has(qlioUnicode); }

// Bytes [From, From + Len) of an item text by 1-based characters, cut to the text.
std::string CharRange(const TCustomQLItemInfo& Item, int64_t FromChar, int64_t LenChars) {
  // ItemText counts bytes while callers count characters, so positions are scaled by two for
  // Unicode items. A range starting before character 1 loses the part in front: FromChar -1 with 5
  // characters becomes characters 1 to 3. A range wholly outside the text gives an empty string.
  const int64_t Unit = ItemIsUnicode(Item) ? 2 : 1;
  const auto& Text = Item.ItemText;
  const int64_t TextChars = static_cast<int64_t>(Text.size()) / Unit;
  if (FromChar < 1) {
    LenChars += FromChar - 1;
    FromChar = 1;
  }
  if (LenChars <= 0 || FromChar > TextChars) return {};
  LenChars = std::min(LenChars, TextChars - FromChar + 1);
  return Text.substr(static_cast<size_t>((FromChar - 1) * Unit),
                     static_cast<size_t>(LenChars * Unit));
}

}  // namespace

void QLWriteFormattingInt(TStream& Stream, int32_t Value) {
  uint8_t B[4];
  uint8_t* P = B;
  PutInt(P, Value);
  Stream.WriteBuffer(B, 4);
}

int32_t QLReadFormattingInt(TStream& Stream) {
  uint8_t B[4];
  // Read may return fewer bytes than asked for without throwing, so a short count is turned into
  // the corruption error here.
  if (Stream.Read(B, 4) != 4) Corrupt("the stream ends early");
  const uint8_t* P = B;
  return GetInt(P);
}

// ----- TQLDrawLineInfo -----

std::unique_ptr<TQLDrawLineInfo> TQLDrawLineInfo::CreateOfKind(int32_t Kind) {
  // These codes are part of the saved format and must agree with GetStreamKind of each class and
  // with the size table in StreamSizeOfKind. An unknown code gives null, which the list loader
  // reports as corrupt.
  switch (Kind) {
    case 0:
      return std::make_unique<TQLDrawLineInfo>();
    case 1:
      return std::make_unique<TQLJustifyDrawLineInfo>();
    case 2:
      return std::make_unique<TQLSimpleLineHeightDrawLineInfo>();
    case 3:
      return std::make_unique<TQLComplexLineHeightDrawLineInfo>();
    case 4:
      return std::make_unique<TQLFloatingDrawLineInfo>();
    default:
      return nullptr;
  }
}

// Sizes exclude the 4-byte kind code. The base has seven integers, three flags and one padding
// byte, 28 + 4 = 32; the later kinds add 16, 4, 4 and 20 bytes, the last being four integers plus
// the float side padded to 4. A field added to WriteFields must change this table, ReadFields and
// possibly kMaxFieldBlock as well.
int32_t TQLDrawLineInfo::StreamSizeOfKind(int32_t Kind) {
  static constexpr int32_t kSizes[] = {32, 48, 52, 56, 76};
  return Kind >= 0 && Kind <= 4 ? kSizes[Kind] : 0;
}

// Sets the position, item and new-line flag alone; size, offset, length and the other flags keep
// the values they had.
void TQLDrawLineInfo::SetData(int32_t ALeft, int64_t ATop, int32_t AItemNo, bool AFromNewLine) {
  Left = ALeft;
  Top = ATop;
  ItemNo = AItemNo;
  FromNewLine = AFromNewLine;
}

void TQLDrawLineInfo::WriteFields(uint8_t*& P) const {
  // Saved formatting keeps 32-bit fields: a top past their range is written at its limit.
  const int32_t SavedTop = static_cast<int32_t>(std::clamp<int64_t>(Top, INT32_MIN, INT32_MAX));
  // The order here is the file layout, and ReadFields must take the values in the same order.
  for (int32_t V : {Left, SavedTop, Width, Height, ItemNo, Offs, Length}) PutInt(P, V);
  // True is written as 255, the way formatted lines have always been saved.
  for (bool B : {FromNewLine, FromNewPara, FloatingAboveUsed}) *P++ = B ? 0xFF : 0;
  *P++ = 0;  // padding
}

void TQLDrawLineInfo::ReadFields(const uint8_t*& P) {
  Left = GetInt(P);
  Top = GetInt(P);
  for (int32_t* V : {&Width, &Height, &ItemNo, &Offs, &Length}) *V = GetInt(P);
  // Any nonzero byte counts as true, so 1 is accepted as well as the 255 written on saving.
  for (bool* B : {&FromNewLine, &FromNewPara, &FloatingAboveUsed}) *B = *P++ != 0;
  ++P;
}

// Derived classes write their parent's fields first, so the block grows by appending. The bytes
// written are 36 for the base kind and 80 for a floating one, which just fills Block.
void TQLDrawLineInfo::SaveToStream(TStream& Stream) const {
  uint8_t Block[4 + kMaxFieldBlock];
  uint8_t* P = Block;
  PutInt(P, GetStreamKind());
  WriteFields(P);
  Stream.WriteBuffer(Block, P - Block);
}

// Expects the kind code to have been read already, since the caller needs it to create the right
// class. Only the field block is taken from the stream here.
void TQLDrawLineInfo::LoadFromStream(TStream& Stream) {
  uint8_t Block[kMaxFieldBlock] = {};
  const int32_t Size = StreamSizeOfKind(GetStreamKind());
  Stream.ReadBuffer(Block, Size);
  const uint8_t* P = Block;
  ReadFields(P);
}

void TQLJustifyDrawLineInfo::WriteFields(uint8_t*& P) const {
  TQLDrawLineInfo::WriteFields(P);
  for (int32_t V : {FTextWidth, FSpaceCount, FLeftNoExpandIndex, FRightNoExpandIndex}) PutInt(P, V);
}

void TQLJustifyDrawLineInfo::ReadFields(const uint8_t*& P) {
  TQLDrawLineInfo::ReadFields(P);
  for (int32_t* V : {&FTextWidth, &FSpaceCount, &FLeftNoExpandIndex, &FRightNoExpandIndex})
    *V = GetInt(P);
}

void TQLSimpleLineHeightDrawLineInfo::WriteFields(uint8_t*& P) const {
  TQLJustifyDrawLineInfo::WriteFields(P);
  PutInt(P, FExtraSpaceBelow);
}

void TQLSimpleLineHeightDrawLineInfo::ReadFields(const uint8_t*& P) {
  TQLJustifyDrawLineInfo::ReadFields(P);
  FExtraSpaceBelow = GetInt(P);
}

void TQLComplexLineHeightDrawLineInfo::WriteFields(uint8_t*& P) const {
  TQLSimpleLineHeightDrawLineInfo::WriteFields(P);
  PutInt(P, FExtraSpaceAbove);
}

void TQLComplexLineHeightDrawLineInfo::ReadFields(const uint8_t*& P) {
  TQLSimpleLineHeightDrawLineInfo::ReadFields(P);
  FExtraSpaceAbove = GetInt(P);
}

void TQLFloatingDrawLineInfo::WriteFields(uint8_t*& P) const {
  TQLComplexLineHeightDrawLineInfo::WriteFields(P);
  for (int32_t V : {FloatLeft, FloatTop, FloatWidth, FloatHeight}) PutInt(P, V);
  *P++ = static_cast<uint8_t>(FloatType);
  for (int i = 0; i < 3; ++i) *P++ = 0;
}

void TQLFloatingDrawLineInfo::ReadFields(const uint8_t*& P) {
  TQLComplexLineHeightDrawLineInfo::ReadFields(P);
  for (int32_t* V : {&FloatLeft, &FloatTop, &FloatWidth, &FloatHeight}) *V = GetInt(P);
  // The side takes one byte and is followed by three zero bytes, hence the step of 4 after reading
  // a single one.
  FloatType = *P != 0 ? qldifRight : qldifLeft;
  P += 4;
}

// ----- TQLDrawLines -----

TQLDrawLines::~TQLDrawLines() { Clear(); }

// May return null for an index inside a block that is pending deletion.
TQLDrawLineInfo* TQLDrawLines::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw EQLListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[static_cast<size_t>(Index)];
}

// Takes over Item even on failure: it is discarded before the throw, so the caller must not use or
// free it afterwards.
void TQLDrawLines::Add(TQLDrawLineInfo* Item) {
  if (FDeletedCount > 0) {
    Discard(Item);
    throw EQLDrawLinesError("Assertion failed (DLines): adding while a deletion is pending");
  }
  FItems.push_back(Item);
}

void TQLDrawLines::Insert(int32_t Index, std::unique_ptr<TQLDrawLineInfo> Item) {
  // With a deletion pending, the new item goes into the first empty slot instead of shifting the
  // tail. If slots 3 to 5 are marked, Insert(3) fills slot 3 and leaves 4 and 5 pending, so the
  // next insert must use 4. Once the block is full, normal inserting resumes.
  if (FDeletedCount > 0) {
    if (Index != FStartDeletedIndex)
      throw EQLDrawLinesError("Assertion failed (DLines): insert outside the deleted block");
    FItems[static_cast<size_t>(Index)] = Item.release();
    ++FStartDeletedIndex;
    if (--FDeletedCount == 0) FStartDeletedIndex = -1;
    return;
  }
  if (Index < 0 || Index > Count())
    throw EQLListError("List index out of bounds (" + std::to_string(Index) + ")");
  FItems.insert(FItems.begin() + Index, Item.release());
}

void TQLDrawLines::Delete(int32_t Index) {
  TQLDrawLineInfo* Item = GetItem(Index);
  // A pending block can only grow downwards, by the item just before it. With slots 3 to 5 marked,
  // Delete(2) makes the block 2 to 5, and no index after it changes.
  if (FDeletedCount > 0) {
    if (Index != FStartDeletedIndex - 1)
      throw EQLDrawLinesError("Assertion failed (DLines): delete outside the deleted block");
    Discard(Item);
    FItems[static_cast<size_t>(Index)] = nullptr;
    --FStartDeletedIndex;
    ++FDeletedCount;
    return;
  }
  Discard(Item);
  FItems.erase(FItems.begin() + Index);
}

// Discards the items at once but keeps their slots, so items behind Index2 keep their indexes
// while replacements are inserted. An invalid or reversed range is ignored without an error.
void TQLDrawLines::MarkForDelete(int32_t Index1, int32_t Index2) {
  if (FDeletedCount > 0)
    throw EQLDrawLinesError("Assertion failed (DLines): a deletion is already pending");
  if (Index1 < 0 || Index2 >= Count() || Index1 > Index2) return;
  for (int32_t i = Index1; i <= Index2; ++i) {
    Discard(FItems[static_cast<size_t>(i)]);
    FItems[static_cast<size_t>(i)] = nullptr;
  }
  FStartDeletedIndex = Index1;
  FDeletedCount = Index2 - Index1 + 1;
}

// Removes the slots that were not refilled, which shifts the tail down. Calling it with nothing
// pending is harmless.
void TQLDrawLines::DeleteMarked() {
  if (FDeletedCount > 0) {
    const auto First = FItems.begin() + FStartDeletedIndex;
    FItems.erase(First, First + FDeletedCount);
  }
  FStartDeletedIndex = -1;
  FDeletedCount = 0;
}

void TQLDrawLines::Clear() {
  for (TQLDrawLineInfo* Item : FItems) Discard(Item);
  FItems.clear();
  FStartDeletedIndex = -1;
  FDeletedCount = 0;
}

// Source ends up empty, because the swap hands it the vector that Clear has just emptied. The
// DrawItemNo values of the items are left for the caller to set.
void TQLDrawLines::TakeFrom(TQLDrawLines& Source) {
  Clear();
  FItems.swap(Source.FItems);
  Source.FStartDeletedIndex = -1;
  Source.FDeletedCount = 0;
}

// The pointers change owner without being discarded. Moved items get new indexes at the end of
// Dest, and DrawItemNo is not adjusted here. An index at or past the end moves nothing.
void TQLDrawLines::MoveTail(int32_t Index, TQLDrawLines& Dest) {
  if (FDeletedCount > 0 || Dest.FDeletedCount > 0)
    throw EQLDrawLinesError("Assertion failed (DLines): a deletion is pending");
  Index = std::clamp(Index, 0, Count());
  const auto First = FItems.begin() + Index;
  Dest.FItems.insert(Dest.FItems.end(), First, FItems.end());
  FItems.erase(First, FItems.end());
}

std::string TQLDrawLines::GetString(int32_t Index, const TQLItemList& AItems) const {
  const TQLDrawLineInfo* D = GetItem(Index);
  return CharRange(*AItems.GetItemObject(D->ItemNo), D->Offs, D->Length);
}

std::string TQLDrawLines::GetRightString(int32_t Index, const TQLItemList& AItems,
                                         int32_t AStartIndex) const {
  const TQLDrawLineInfo* D = GetItem(Index);
  // AStartIndex counts from 1 within the draw item: with a length of 10 and a start of 4, the last
  // 7 characters are returned.
  return GetSubString(Index, AItems, AStartIndex, D->Length - AStartIndex + 1);
}

std::string TQLDrawLines::GetSubString(int32_t Index, const TQLItemList& AItems,
                                       int32_t AStartIndex, int32_t ALength) const {
  const TQLDrawLineInfo* D = GetItem(Index);
  // A start before 1 uses up part of the length, as in CharRange, but relative to the draw item.
  // Start -1 with length 5 gives Start 1 and Len 3. The second limit keeps the result from running
  // into the next draw item of the same text.
  const int64_t Start = std::max<int64_t>(AStartIndex, 1);
  const int64_t Len =
      std::min<int64_t>(int64_t{ALength} - (Start - AStartIndex), int64_t{D->Length} - Start + 1);
  return CharRange(*AItems.GetItemObject(D->ItemNo), int64_t{D->Offs} + Start - 1, Len);
}

template <typename F>
void TQLDrawLines::ForFloatsBefore(int32_t DItemNo, int32_t MinIndex, F&& Visit) const {
  // Visits floats from the nearest back to the farthest, skipping the null slots of a pending
  // deletion. The walk ends at an item that starts a line with no float above in use, as nothing
  // earlier can reach further down. The visit comes before that test, so a float which itself
  // starts such a line is still reported.
  for (int32_t i = std::min(DItemNo, Count()) - 1; i >= std::max(MinIndex, 0); --i) {
    const TQLDrawLineInfo* D = FItems[static_cast<size_t>(i)];
    if (!D) continue;
    if (D->GetStreamKind() == 4) Visit(i, static_cast<const TQLFloatingDrawLineInfo*>(D));
    if (D->FromNewLine && !D->FloatingAboveUsed) break;
  }
}

int32_t TQLDrawLines::FindFirstFloatingAboveDrawItem(int32_t Index, int32_t MinIndex,
                                                     int32_t Bottom, bool UseBottom) const {
  int32_t Y = Bottom;
  if (!UseBottom) Y = GetItem(Index)->Top;
  int32_t Result = -1;
  // Indexes arrive in descending order, so overwriting Result leaves the lowest match, or -1 if
  // there is none. A float must reach Y itself here, whereas AssignFloatingCrossingY also accepts
  // one that ends one unit higher.
  ForFloatsBefore(Index, MinIndex, [&](int32_t i, const TQLFloatingDrawLineInfo* F) {
    if (F->FloatBottom() >= Y) Result = i;
  });
  return Result;
}

// Matches go in front of what ResultList already holds. If the walk finds 7, 4 and 2 and the list
// holds 9, the result is 2, 4, 7, 9.
void TQLDrawLines::AssignFloatingCrossingY(int32_t Y, int32_t DItemNo,
                                           TQLIntegerList& ResultList) const {
  std::vector<int32_t> Found;
  ForFloatsBefore(DItemNo, 0, [&](int32_t i, const TQLFloatingDrawLineInfo* F) {
    if (F->FloatBottom() >= Y - 1) Found.push_back(i);
  });
  // Found is descending; putting each at the front of ResultList leaves it ascending.
  for (int32_t i = static_cast<int32_t>(Found.size()) - 1; i >= 0; --i)
    ResultList.Insert(static_cast<int32_t>(Found.size()) - 1 - i, Found[static_cast<size_t>(i)]);
}

void TQLDrawLines::AssignFloatingAboveDrawItem(int32_t DItemNo, TQLIntegerList& ResultList) const {
  AssignFloatingCrossingY(GetItem(DItemNo)->Top, DItemNo, ResultList);
}

// Writes the count, the draw items and an end marker. A null slot makes it throw, so DeleteMarked
// has to come first, and by then part of the data may already be in the stream.
void TQLDrawLines::SaveToStream(TStream& Stream, const TQLItemList& AItems) const {
  QLWriteFormattingInt(Stream, Count());
  int32_t PrevItemNo = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    const TQLDrawLineInfo* D = FItems[static_cast<size_t>(i)];
    if (!D) throw EQLDrawLinesError("Assertion failed (DLines): saving with a pending deletion");
    D->SaveToStream(Stream);
    // An item spread over several draw items has its own formatting saved once, after the first of
    // them. LoadFromStream recognises such a block by a leading kItemFormattingMarker, which
    // SaveFormattingToStream has to supply.
    if (D->ItemNo != PrevItemNo) {
      AItems.GetItemObject(D->ItemNo)->SaveFormattingToStream(Stream);
      PrevItemNo = D->ItemNo;
    }
  }
  QLWriteFormattingInt(Stream, kEndMarker);
}

void TQLDrawLines::LoadFromStream(TStream& Stream, TQLItemList& AItems) {
  // The old formatting is dropped before anything is read, so a failed load leaves this list empty
  // and the items with DrawItemNo -1.
  Clear();
  for (int32_t i = 0; i < AItems.Count(); ++i) AItems.GetItemObject(i)->DrawItemNo = -1;
  TQLDrawLines Loaded;
  std::vector<std::pair<int32_t, int32_t>> FirstDrawItems;  // item number, draw-item index
  try {
    const int32_t Count = QLReadFormattingInt(Stream);
    const int64_t Left = Stream.GetSize() - Stream.GetPosition();
    // Each draw item needs at least 36 bytes, so a count of 1000 requires 36000 remaining bytes.
    // This check bounds the reserve below, which a damaged count could otherwise make huge.
    if (Count < 0 || int64_t{Count} * kMinSavedDrawItem > Left)
      Corrupt("draw-item count " + std::to_string(Count) + " does not fit the stream");
    Loaded.FItems.reserve(static_cast<size_t>(Count));
    bool BlockRead = false;
    int32_t Marker = 0;
    while (true) {
      Marker = QLReadFormattingInt(Stream);
      // Tested before the count, because the last draw item may still be followed by its item's
      // formatting. The block belongs to the item of the draw item read last, and BlockRead allows
      // one block per draw item.
      if (Marker == kItemFormattingMarker) {
        if (Loaded.FItems.empty()) Corrupt("item formatting before the first draw item");
        if (BlockRead) Corrupt("item formatting read twice");
        BlockRead = true;
        AItems.GetItemObject(Loaded.FItems.back()->ItemNo)->LoadFormattingFromStream(Stream);
        continue;
      }
      if (Loaded.Count() == Count) break;
      // The kind is held in the low byte. An end marker that comes too early, -2, yields 254 here
      // and is rejected as an unknown kind.
      const int32_t Kind = Marker & 0xFF;
      auto D = TQLDrawLineInfo::CreateOfKind(Kind);
      if (!D) Corrupt("draw-item kind " + std::to_string(Kind));
      D->LoadFromStream(Stream);
      const int32_t PrevItemNo = Loaded.FItems.empty() ? -1 : Loaded.FItems.back()->ItemNo;
      // Item numbers may repeat but not go back. That order lets a change of number identify the
      // first draw item of an item, and the range check must precede any GetItemObject call with
      // this number.
      if (D->ItemNo < 0 || D->ItemNo >= AItems.Count() || D->ItemNo < PrevItemNo)
        Corrupt("item number " + std::to_string(D->ItemNo));
      if (D->Offs < 0 || D->Length < 0) Corrupt("negative offset or length");
      if (D->ItemNo != PrevItemNo) FirstDrawItems.emplace_back(D->ItemNo, Loaded.Count());
      BlockRead = false;
      // The reserve above covers Count entries, so this cannot reallocate and throw after the
      // pointer has been released.
      Loaded.FItems.push_back(D.release());
    }
    if (Marker != kEndMarker) Corrupt("no end marker");
  } catch (const EReadError&) {
    Corrupt("the stream ends early");
  }
  // The list and the DrawItemNo links are set after the end marker has been checked, so no item
  // points into a partly loaded list.
  TakeFrom(Loaded);
  for (const auto& [ItemNo, DItemNo] : FirstDrawItems)
    AItems.GetItemObject(ItemNo)->DrawItemNo = DItemNo;
}

// ----- TQLFloatingDrawItems -----

bool TQLFloatingDrawItems::Contains(const TQLDrawLineInfo* Item) const {
  return std::find(FItems.begin(), FItems.end(), Item) != FItems.end();
}

// Puts the floats in front of the existing entries, in ascending draw item order. The pointers
// still belong to Source and must not be used once Source has discarded those items.
void TQLFloatingDrawItems::FillFloatingCrossingY(int32_t Y, int32_t DItemNo,
                                                 const TQLDrawLines& Source) {
  TQLIntegerList Found;
  Source.AssignFloatingCrossingY(Y, DItemNo, Found);
  std::vector<TQLDrawLineInfo*> Front;
  Front.reserve(static_cast<size_t>(Found.Count()));
  for (int32_t i = 0; i < Found.Count(); ++i) Front.push_back(Source.GetItem(Found[i]));
  FItems.insert(FItems.begin(), Front.begin(), Front.end());
}

void TQLFloatingDrawItems::FillFloatingAboveDrawItem(int32_t DItemNo, const TQLDrawLines& Source) {
  FillFloatingCrossingY(Source.GetItem(DItemNo)->Top, DItemNo, Source);
}

// Drops floats that end above Y; one whose bottom equals Y stays. The cast requires that the list
// hold nothing but floating draw items.
void TQLFloatingDrawItems::RemoveNonOverlapping(TQLFloatingDrawItems* List, int32_t Y) {
  if (!List) return;
  auto& V = List->FItems;
  V.erase(std::remove_if(V.begin(), V.end(),
                         [Y](TQLDrawLineInfo* D) {
                           return static_cast<TQLFloatingDrawLineInfo*>(D)->FloatBottom() < Y;
                         }),
          V.end());
}

// Does the same test without changing List. Marks runs parallel to it by index, and entries are
// cleared but never set again.
void TQLFloatingDrawItems::MarkNonOverlapping(const TQLFloatingDrawItems* List, int32_t Y,
                                              std::vector<uint8_t>& Marks) {
  if (!List) return;
  for (int32_t i = 0; i < List->Count() && i < static_cast<int32_t>(Marks.size()); ++i)
    if (List->Float(i)->FloatBottom() < Y) Marks[static_cast<size_t>(i)] = 0;
}

int32_t TQLFloatingDrawItems::GetFloatBottom(const TQLFloatingDrawItems* List) {
  // Starting from 0 means that a null or empty list gives 0, as do floats that all end above 0.
  int32_t Result = 0;
  if (List)
    for (int32_t i = 0; i < List->Count(); ++i)
      Result = std::max(Result, List->Float(i)->FloatBottom());
  return Result;
}

void TQLFloatingDrawItems::AdjustLineSize(TQLFloatingDrawItems* List, int32_t MinLeftIndent,
                                          int32_t MinWidth, const TQLFloatingDrawItems* ClearIgnore,
                                          bool ClearRight, bool ClearLeft, bool AllowDelete,
                                          int32_t& LineWidth, int32_t& LeftIndent, int32_t& Y,
                                          int32_t MaxRightSide) {
  // Without a list, width, indent and Y all stay as given, and the minimum indent and right side
  // are not applied.
  if (!List) return;
  // With AllowDelete, passed floats leave the list itself and Marks stays empty; Alive then never
  // indexes it. Otherwise the list is kept whole and a zero mark stands for a removed float.
  std::vector<uint8_t> Marks(AllowDelete ? 0 : static_cast<size_t>(List->Count()), 1);
  auto Drop = [&] {
    if (AllowDelete)
      RemoveNonOverlapping(List, Y);
    else
      MarkNonOverlapping(List, Y, Marks);
  };
  auto Alive = [&](int32_t i) { return AllowDelete || Marks[static_cast<size_t>(i)] != 0; };
  auto Ignored = [&](const TQLDrawLineInfo* F) { return ClearIgnore && ClearIgnore->Contains(F); };
  // Puts the line below float I, which then no longer reaches it (also at the Int32 end).
  auto MoveBelow = [&](int32_t I) {
    const TQLFloatingDrawLineInfo* F = List->Float(I);
    // Y can only grow: a float with bottom 200 moves the line to 201. Removing the float
    // explicitly matters at the Int32 limit, where Drop would keep it because its bottom is not
    // below Y.
    Y = std::max(Y, TQLFloatingDrawLineInfo::SatSum(F->FloatBottom(), 1));
    if (AllowDelete)
      List->FItems.erase(List->FItems.begin() + I);
    else
      Marks[static_cast<size_t>(I)] = 0;
  };
  // Each pass restarts from these values, since narrowing caused by a float that has been passed
  // must not carry over.
  const int32_t GivenLeft = LeftIndent, GivenWidth = LineWidth;
  int32_t L = GivenLeft, W = GivenWidth;
  Drop();
  // Every move drops the float the line went below, so the loop runs at most once per float.
  while (true) {
    L = GivenLeft;
    W = GivenWidth;
    int32_t LastLeft = -1, LastRight = -1;
    for (int32_t i = 0; i < List->Count(); ++i) {
      if (!Alive(i)) continue;
      (List->Float(i)->FloatType == qldifRight ? LastRight : LastLeft) = i;
    }
    // A side with no float left falls back to the outer limit. The indent must be settled first,
    // because the width is measured from it.
    if (LastLeft < 0) L = MinLeftIndent;
    if (LastRight < 0) W = MaxRightSide - L;
    if (LastLeft < 0 && LastRight < 0) break;
    bool Moved = false;
    if (LastLeft >= 0) {
      const TQLFloatingDrawLineInfo* F = List->Float(LastLeft);
      // The left edge moves and the right edge stays: indent 0 and width 500 with a float ending
      // at 120 become 120 and 380.
      if (L < F->FloatRight()) {
        W -= F->FloatRight() - L;
        L = F->FloatRight();
      }
      // The line stays beside this float if clearing does not apply to it and enough width
      // remains. Even then, an earlier left float that reaches further right is still in the way,
      // so the line goes below that one and the pass is repeated.
      if ((!ClearLeft || Ignored(F)) && W >= MinWidth) {
        for (int32_t i = LastLeft - 1; i >= 0; --i) {
          const TQLFloatingDrawLineInfo* E = List->Float(i);
          if (Alive(i) && E->FloatType == qldifLeft && E->FloatRight() > F->FloatRight()) {
            MoveBelow(i);
            Moved = true;
            break;
          }
        }
      } else {
        MoveBelow(LastLeft);
        Moved = true;
      }
    }
    if (!Moved && LastRight >= 0) {
      const TQLFloatingDrawLineInfo* F = List->Float(LastRight);
      // Cuts the right edge at the float: indent 120 and width 380 with a float starting at 400
      // leave 280. A float starting left of the indent gives -1, which is too narrow for any
      // minimum of 0 or more. The 64-bit sum avoids overflow.
      if (F->FloatLeft < int64_t{L} + W) W = F->FloatLeft < L ? -1 : F->FloatLeft - L;
      if ((!ClearRight || Ignored(F)) && W >= MinWidth) {
        for (int32_t i = LastRight - 1; i >= 0; --i) {
          const TQLFloatingDrawLineInfo* E = List->Float(i);
          if (Alive(i) && E->FloatType == qldifRight && E->FloatLeft < F->FloatLeft) {
            MoveBelow(i);
            Moved = true;
            break;
          }
        }
      } else {
        MoveBelow(LastRight);
        Moved = true;
      }
    }
    if (!Moved) break;
    // The new Y may have passed other floats too, so they are dropped before the next pass picks
    // the last float on each side.
    Drop();
  }
  LeftIndent = L;
  LineWidth = W;
}

}  // namespace vellumo::rtf
