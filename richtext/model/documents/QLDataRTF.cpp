// RTF loading into a document and the merging of adjacent text items that follows it.
#include <filesystem>
#include <string>
#include <vector>

#include "richtext/model/documents/QLData.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

namespace {

// Text runs carry a style number from zero up and every other kind of item a negative one; a null
// pointer counts as not text.
bool IsText(const TCustomQLItemInfo* I) { return I && I->StyleNo >= 0; }

}  // namespace

// A document that is its own root gets null, which also ends the recursion; the loaders below then
// answer rtf_ec_Assertion without reading.
TQLRTFReaderProperties* TCustomQLData::GetRTFReadProperties() {
  TCustomQLData* root = GetAbsoluteRootData();
  return root && root != this ? root->GetRTFReadProperties() : nullptr;
}

TQLBiDiMode TCustomQLData::GetBiDiMode() {
  TCustomQLData* parent = GetParentData();
  return parent && parent != this ? parent->GetBiDiMode() : qlbdUnspecified;
}

TQLBiDiMode TCustomQLData::GetParaBiDiMode(int32_t ParaNo) {
  TQLStyle* sheet = GetQLStyle();
  return sheet ? sheet->ParaStyles()[ParaNo].BiDiMode : qlbdUnspecified;
}

TQLRTFErrorCode TCustomQLData::LoadRTF(const std::string& FileName) {
  TQLRTFReaderProperties* props = GetRTFReadProperties();
  if (!props) return rtf_ec_Assertion;
  // Items from this index on are new. The merge starts one earlier so that the last old item can
  // join the first new one: with 5 items before and 8 after, it covers 4 to 7.
  const int32_t before = ItemCount();
  std::string folder = std::filesystem::path(FileName).parent_path().string();
  // The folder ends in a slash when there is one: "docs/a.rtf" gives "docs/", while a bare "a.rtf"
  // leaves it empty.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  props->BasePath = folder;
  const TQLRTFErrorCode result = props->ReadFromFile(FileName, *this, false);
  props->BasePath.clear();
  // This runs whatever the result, so items added by a read that failed part way are merged too.
  MassSimpleConcate(before - 1, ItemCount() - 1);
  return result;
}

TQLRTFErrorCode TCustomQLData::LoadRTFFromStream(TStream& Stream) {
  TQLRTFReaderProperties* props = GetRTFReadProperties();
  if (!props) return rtf_ec_Assertion;
  const int32_t before = ItemCount();
  const TQLRTFErrorCode result = props->ReadFromStream(Stream, *this, false);
  MassSimpleConcate(before - 1, ItemCount() - 1);
  return result;
}

namespace {

// Whether Item1 and Item2 (whose text, with what waits to be appended to it, is empty when
// Item2Empty) can become one item.
bool CanMerge(TCustomQLData& Data, TCustomQLItemInfo* Item1, TCustomQLItemInfo* Item2,
              bool Item2Empty, bool IgnoreParaBreaks, bool AllowNonText) {
  if (!Item1 || !Item2) return false;
  if (!AllowNonText && (!IsText(Item1) || !IsText(Item2))) return false;
  // Unless paragraph breaks are ignored, Item2 must continue the paragraph of Item1, or the merge
  // would join two paragraphs.
  const bool continues = IgnoreParaBreaks || Item2->GetSameAsPrev();
  const bool empty1 = IsText(Item1) && Item1->ItemText.empty();
  const bool empty2 = IsText(Item2) && Item2Empty;
  // An empty text item can go whatever the style of its neighbour, even beside a picture. The
  // exception is an empty text right after a list marker, which stays.
  if ((empty1 || (empty2 && Item1->StyleNo != qlsListMarker)) && continues) {
    // An empty item that goes away must not take a checkpoint with it: the survivor takes
    // it, and when both have one they stay apart.
    if (empty2 && !empty1 && Item2->Checkpoint && Item1->Checkpoint) return false;
    return true;
  }
  // From here both items have text to keep, so they must agree in everything a single item can
  // hold only once.
  if (!IsText(Item1) || !IsText(Item2) || Item1->StyleNo != Item2->StyleNo || !continues)
    return false;
  TQLStyle* sheet = Data.GetQLStyle();
  const int32_t s1 = Data.GetActualStyle(*Item1);
  const int32_t s2 = Data.GetActualStyle(*Item2);
  if (sheet && sheet->TextStyles()[s1].Unicode != sheet->TextStyles()[s2].Unicode) return false;
  // A checkpoint on Item2 would end up in the middle of the joined text, so it prevents the merge;
  // one on Item1 stays at the start and does no harm.
  if (Item1->Hint != Item2->Hint || Item1->Tag != Item2->Tag || Item2->Checkpoint) return false;
  if (Item1->ItemText.empty() || Item2Empty) return true;
  if (!sheet) return true;
  const TQLProtectOptions prot = sheet->TextStyles()[s1].Protection;
  return !prot.Has(qlprModifyProtect) && !prot.Has(qlprConcateProtect);
}

// Passing null asks for the first sub-document and passing the last one asks for the next, until
// null ends the walk.
void MergeInside(TCustomQLItemInfo* Item) {
  if (!Item) return;
  for (TCustomQLData* sub = Item->GetSubQLData(nullptr); sub; sub = Item->GetSubQLData(sub))
    sub->MassSimpleConcateAll();
}

}  // namespace

bool TCustomQLData::CanMergeAdjacentItems(int32_t, TCustomQLItemInfo* Item1,
                                          TCustomQLItemInfo* Item2, bool IgnoreParaBreaks,
                                          bool AllowNonText) {
  return CanMerge(*this, Item1, Item2, Item2 && Item2->ItemText.empty(), IgnoreParaBreaks,
                  AllowNonText);
}

// Item1 must stand at ItemNo and Item2 right after it, neither of them null. Whether they may
// merge is not tested here; ask CanMergeAdjacentItems first.
void TCustomQLData::MergeAdjacentItems(int32_t ItemNo, TCustomQLItemInfo* Item1,
                                       TCustomQLItemInfo* Item2) {
  if (IsText(Item2) && Item2->ItemText.empty()) {
    if (Item2->Checkpoint && !Item1->Checkpoint) {
      Item1->Checkpoint = Item2->Checkpoint;
      // The checkpoint points back to its item, so both directions have to change together.
      Item1->Checkpoint->ItemInfo = Item1;
      Item2->Checkpoint = nullptr;
    }
    // FreeItem goes by index, so it must run before Delete moves the later items down.
    FreeItem(ItemNo + 1, false);
    FItems->Delete(ItemNo + 1);
  } else if (IsText(Item1) && Item1->ItemText.empty()) {
    // Item2 takes over the position of Item1, so it also needs the paragraph properties held
    // there.
    Item2->AssignParaProperties(*Item1);
    if (!Item2->Checkpoint && Item1->Checkpoint) {
      Item2->Checkpoint = Item1->Checkpoint;
      Item2->Checkpoint->ItemInfo = Item2;
      Item1->Checkpoint = nullptr;
    }
    FreeItem(ItemNo, false);
    FItems->Delete(ItemNo);
  } else {
    TQLStyle* sheet = GetQLStyle();
    const int32_t s1 = GetActualStyle(*Item1), s2 = GetActualStyle(*Item2);
    if (!sheet || sheet->TextStyles()[s1].Unicode == sheet->TextStyles()[s2].Unicode)
      Item1->ItemText += Item2->ItemText;
    FreeItem(ItemNo + 1, false);
    FItems->Delete(ItemNo + 1);
  }
}

// The pass goes from the end to the start, as merging pair by pair from the end would, but
// removes the merged items from the list once at the end, and appends the texts of a chain
// of merged runs to its first item once, so that the work stays linear.
void TCustomQLData::MassSimpleConcate(int32_t FirstItemNo, int32_t LastItemNo) {
  // The loaders pass -1 as the first index when the document was empty before the read.
  if (FirstItemNo < 0) FirstItemNo = 0;
  if (LastItemNo > ItemCount() - 1) LastItemNo = ItemCount() - 1;
  if (FirstItemNo > LastItemNo) return;
  // The survivor is the item that the neighbours to its left are tested against; survNo is its
  // index in the list that has not been packed yet.
  TCustomQLItemInfo* surv = GetItem(LastItemNo);
  int32_t survNo = LastItemNo;
  std::vector<std::string> pending;  // texts to append to surv, the last one first
  bool removed = false;
  // Texts were collected from right to left, so they are appended in reverse: for "a", "b", "c"
  // the vector holds "c", "b" and the survivor "a" becomes "abc".
  auto flush = [&] {
    if (pending.empty()) return;
    size_t total = surv->ItemText.size();
    for (const std::string& s : pending) total += s.size();
    surv->ItemText.reserve(total);
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) surv->ItemText += *it;
    pending.clear();
  };
  for (int32_t d = LastItemNo; d > FirstItemNo; --d) {
    // Nested documents are merged while the item still exists, before it can be freed below.
    MergeInside(surv);
    TCustomQLItemInfo* left = GetItem(d - 1);
    const bool survEmpty = IsText(surv) && surv->ItemText.empty() && pending.empty();
    if (!CanMerge(*this, left, surv, survEmpty, false, true)) {
      // The waiting texts belong to the old survivor and must reach it before surv changes.
      flush();
      surv = left;
      survNo = d - 1;
      continue;
    }
    removed = true;
    if (survEmpty) {
      if (surv->Checkpoint && !left->Checkpoint) {
        left->Checkpoint = surv->Checkpoint;
        left->Checkpoint->ItemInfo = left;
        surv->Checkpoint = nullptr;
      }
      // Only the item is freed and its slot stays in the list, so d and survNo remain valid until
      // Pack.
      FreeItem(survNo, false);
      surv = left;
      survNo = d - 1;
    } else if (IsText(left) && left->ItemText.empty()) {
      // The survivor keeps its own slot here, so survNo can be greater than d: if item 3 is empty
      // and item 4 holds "x", the next round compares item 2 with item 4.
      surv->AssignParaProperties(*left);
      if (!surv->Checkpoint && left->Checkpoint) {
        surv->Checkpoint = left->Checkpoint;
        surv->Checkpoint->ItemInfo = surv;
        left->Checkpoint = nullptr;
      }
      FreeItem(d - 1, false);
    } else {
      // The text is moved out before its item is freed; CanMerge has already refused a survivor
      // with a checkpoint in this case.
      pending.push_back(std::move(surv->ItemText));
      FreeItem(survNo, false);
      surv = left;
      survNo = d - 1;
    }
  }
  // A chain that reaches FirstItemNo meets no refused merge, so its texts are still waiting.
  flush();
  // The loop handles a survivor only at the start of a round, so the last one, or the only item of
  // a range of one, is done here. It must come before Pack, which shifts the indices.
  MergeInside(GetItem(survNo));
  if (removed) FItems->Pack();
}

}  // namespace vellumo::rtf
