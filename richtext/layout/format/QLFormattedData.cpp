/*
 * Holds the laid-out form of a document: the draw items, the overall sizes, and the selection and
 * caret indices that refer to them. Clearing drops this state before the items themselves go, and
 * saving and loading move it through a stream without a new layout pass. A factory picks the draw
 * item class that suits an item and its paragraph. The last part turns an item's draw item into a
 * rectangle in the outermost document, climbing through table cells and applying each level's
 * rotation.
 */
#include "richtext/layout/format/QLFormattedData.h"

#include "richtext/layout/format/QLCoords.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

// An item floats either through its own property or, for graphics only, through left or right
// vertical alignment.
bool QLIsFloatingItem(const TCustomQLItemInfo& Item) {
  if (Item.GetBoolValue(qlbpFloating)) return true;
  const auto* G = dynamic_cast<const TQLGraphicItemInfo*>(&Item);
  return G && (G->VAlign == qlvaLeft || G->VAlign == qlvaRight);
}

TCustomQLFormattedData::TCustomQLFormattedData() = default;

TCustomQLFormattedData::~TCustomQLFormattedData() { DrawItems.Clear(); }

// The fields reset here index into DrawItems or point at items, so they would dangle once the list
// is emptied. Item links are left alone when ShareItems() is true.
void TCustomQLFormattedData::ClearTemporal() {
  DrawItems.Clear();
  if (!ShareItems())
    for (int32_t i = 0; i < ItemCount(); ++i) GetItem(i)->DrawItemNo = -1;
  FSelStartNo = FSelEndNo = -1;
  FSelStartOffs = FSelEndOffs = 0;
  // The chosen cell and a partially selected item may be freed with the items.
  FChosenQLData = nullptr;
  FChosenItem = nullptr;
  FPartialSelectedItem = nullptr;
  FSelectingInfo.reset();
  LastDIMovedAbove = LastJumpDIDowned = FClickedDrawItemNo = -1;
  LastJumpDIMovedAboveFirst = LastJumpDIMovedAboveLast = -1;
}

// Calls may nest: only the call that found qlstClearing unset removes it, on success or on an
// exception. ClearTemporal runs before the inherited Clear because it still walks the items to
// reset their DrawItemNo.
void TCustomQLFormattedData::Clear() {
  const bool WasClearing = State.Has(qlstClearing);
  State.Include(qlstClearing);
  try {
    ClearSoftPageBreaks();
    ClearTemporal();
    TCustomQLData::Clear();
  } catch (...) {
    if (!WasClearing) State.Exclude(qlstClearing);
    throw;
  }
  if (!WasClearing) State.Exclude(qlstClearing);
  ResetFormatting();
}

void TCustomQLFormattedData::ResetFormatting() {
  LastItemFormatted = -1;
  DocumentWidth = -1;
  DocumentHeight = 0;
  TextWidth = -1;
}

// The order of the tests sets the priority: floating, then line spacing, then justification, then
// marker. A justified paragraph at 150 percent therefore gets the simple line height class, while
// at 100 percent it falls through to the justify class. With a style present, ParaNo must be a
// valid paragraph style index.
std::unique_ptr<TQLDrawLineInfo> TCustomQLFormattedData::NewStandardDrawLineInfo(
    const TCustomQLItemInfo& Item, int32_t ParaNo) {
  const TQLStyle* Style = GetQLStyle();
  if (QLIsFloatingItem(Item)) return std::make_unique<TQLFloatingDrawLineInfo>();
  const bool IsMarker = dynamic_cast<const TQLMarkerItemInfo*>(&Item) != nullptr;
  if (Style) {
    const TParaInfo& Para = Style->ParaStyles()[ParaNo];
    if (Para.LineSpacingType == qllsLineHeightAtLeast ||
        Para.LineSpacingType == qllsLineHeightExact)
      return std::make_unique<TQLComplexLineHeightDrawLineInfo>();
    if ((Para.LineSpacingType == qllsPercent && Para.LineSpacing != 100) ||
        (Para.LineSpacingType == qllsSpaceBetween && Para.LineSpacing != 0))
      return std::make_unique<TQLSimpleLineHeightDrawLineInfo>();
    if (Para.Alignment == qlaJustify || Para.Alignment == qlaDistribute)
      return std::make_unique<TQLJustifyDrawLineInfo>();
  }
  if (IsMarker) return std::make_unique<TQLJustifyDrawLineInfo>();
  return std::make_unique<TQLDrawLineInfo>();
}

// The four numbers and then the draw items must keep the order in which LoadFormattingFromStream
// reads them.
void TCustomQLFormattedData::SaveFormattingToStream(TStream& Stream) {
  for (int32_t V : {LastItemFormatted, DocumentWidth, DocumentHeight, TextWidth})
    QLWriteFormattingInt(Stream, V);
  DrawItems.SaveToStream(Stream, Items());
}

void TCustomQLFormattedData::LoadFormattingFromStream(TStream& Stream) {
  ClearTemporal();
  ResetFormatting();
  // Values are read into locals first, so a failed read or check leaves the fields in their reset
  // state.
  const int32_t ALastItemFormatted = QLReadFormattingInt(Stream);
  const int32_t ADocumentWidth = QLReadFormattingInt(Stream);
  const int32_t ADocumentHeight = QLReadFormattingInt(Stream);
  const int32_t ATextWidth = QLReadFormattingInt(Stream);
  // With 5 items, -1 to 4 is accepted; -1 means that no item is formatted.
  if (ALastItemFormatted < -1 || ALastItemFormatted >= ItemCount())
    throw EQLDrawLinesError("Corrupt saved formatting (DLines): last formatted item " +
                            std::to_string(ALastItemFormatted));
  DrawItems.LoadFromStream(Stream, Items());
  LastItemFormatted = ALastItemFormatted;
  DocumentWidth = ADocumentWidth;
  DocumentHeight = ADocumentHeight;
  TextWidth = ATextWidth;
}

// ---------------------------------------------------------------------------------------
// Item rectangles in the absolute root's coordinates

namespace {

// Where a table cell's content stands in the document that holds the table: the table's
// first draw item, the cell's box inside the table, the padding and the shift of the
// vertical alignment. False when the cell is not in a formatted document or its table has
// no draw item there.
bool CellContentOffset(TQLTableCellData& Cell, TCustomQLFormattedData*& Parent, int32_t& DX,
                       int32_t& DY) {
  TQLTableItemInfo* Table = Cell.GetTable();
  TQLTableRow* Row = Cell.GetRow();
  Parent = Row ? dynamic_cast<TCustomQLFormattedData*>(Row->GetParentQLData()) : nullptr;
  if (!Table || !Parent) return false;
  const int32_t ItemNo = Parent->GetItemNo(Table);
  const int32_t D = Table->DrawItemNo;
  // The draw item must point back to the table, which rejects an index left from another layout.
  if (ItemNo < 0 || D < 0 || D >= Parent->DrawItems.Count() ||
      Parent->DrawItems[D]->ItemNo != ItemNo)
    return false;
  // A table at left 10 with padding 2 and a cell at 50 gives DX = 62.
  DX = Parent->DrawItems[D]->Left + Cell.HPad() + Cell.FLeft;
  DY = Parent->GetTransformedDItemTop(D) + Cell.VPad() + Cell.FTop + Cell.GetExtraVOffs();
  return true;
}

}  // namespace

// Maps R in place from this document's coordinates to the outermost one it can reach.
void TCustomQLFormattedData::RotateRectFromDocToScreen(TRect& R) {
  TQLIntRect Out{R.Left, R.Top, R.Right, R.Bottom};
  TCustomQLFormattedData* D = this;
  // Each step climbs to the document that holds the current one; table nesting is bounded by
  // what the reader builds, and the walk by the same bound.
  for (int Depth = 0; D && Depth < 256; ++Depth) {
    auto* Cell = dynamic_cast<TQLTableCellData*>(D);
    TCustomQLFormattedData* Parent = nullptr;
    int32_t DX = 0, DY = 0;
    const bool HasParent = Cell && CellContentOffset(*Cell, Parent, DX, DY);
    TQLRotationFrame F;
    F.Rotation = D->GetRotation();
    D->GetPrerotatedSize(F.Width, F.Height);
    F.DocHeight = D->DocumentHeight;
    // An unturned document inside another is aligned by its origin (the cell's shift),
    // not here.
    F.VAlign = F.Rotation == qlrotNone && HasParent ? qlcTop : D->GetVerticalAlign();
    // The rectangle is turned within its own document first, and only then shifted into the
    // parent's coordinates. The outermost document's rotation is applied too, since the loop ends
    // after this step.
    Out = QLMapRectDocToDisplay(F, Out);
    if (!HasParent) break;
    Out.Left += DX;
    Out.Right += DX;
    Out.Top += DY;
    Out.Bottom += DY;
    D = Parent;
  }
  R = TRect{Out.Left, Out.Top, Out.Right, Out.Bottom};
}

// Part counts from 0 over the draw items of one item. On false, R is left unchanged.
bool TCustomQLFormattedData::GetItemCoordsAbsRoot(int32_t ItemNo, int32_t Part, TRect& R,
                                                  bool AllowFloating) {
  if (ItemNo < 0 || ItemNo >= ItemCount() || Part < 0) return false;
  const int32_t First = GetItem(ItemNo)->DrawItemNo;
  // Subtracting instead of adding First and Part avoids overflow. With 10 draw items and First =
  // 7, Part may be at most 2; a First past the end makes the limit negative and fails as well.
  if (First < 0 || Part > DrawItems.Count() - 1 - First) return false;
  const int32_t D = First + Part;
  const TQLDrawLineInfo& DI = *DrawItems[D];
  // A Part beyond the item's last draw item lands on another item's, so it is refused.
  if (DI.ItemNo != ItemNo) return false;
  TRect Doc;
  // AllowFloating selects the box of the object itself rather than that of its draw item.
  if (AllowFloating)
    Doc = Bounds(DI.GetObjectLeft(), GetTransformedDItemObjectTop(D), DI.GetObjectWidth(),
                 DI.GetObjectHeight());
  else
    Doc = Bounds(DI.Left, GetTransformedDItemTop(D), DI.Width, DI.Height);
  RotateRectFromDocToScreen(Doc);
  R = Doc;
  return true;
}

}  // namespace vellumo::rtf
