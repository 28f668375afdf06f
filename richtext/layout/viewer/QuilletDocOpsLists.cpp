// Document operations on the viewer for list markers and sequences, and the rectangles of
// items of any document of the tree in the coordinates of the top document.
#include "richtext/layout/format/QLCoords.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

// ---- list markers and sequences

int32_t TCustomQuillet::SetListMarkerInfo(int32_t AItemNo, int32_t AListNo, int32_t AListLevel,
                                          int32_t AStartFrom, int32_t AParaNo, bool AUseStartFrom) {
  return QLData->SetListMarkerInfo(AItemNo, AListNo, AListLevel, AStartFrom, AParaNo,
                                   AUseStartFrom);
}

void TCustomQuillet::RemoveListMarker(int32_t ItemNo) { QLData->RemoveListMarker(ItemNo); }

int32_t TCustomQuillet::GetListMarkerInfo(int32_t AItemNo, int32_t& AListNo, int32_t& AListLevel,
                                          int32_t& AStartFrom, bool& AUseStartFrom) {
  return QLData->GetListMarkerInfo(AItemNo, AListNo, AListLevel, AStartFrom, AUseStartFrom);
}

void TCustomQuillet::RefreshSequences() {
  if (!FStyle) return;
  if (TQLSeqList* Seqs = QLData->GetSeqList(false)) Seqs->RecalcDisplayStrings();
}

// ---- item rectangles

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
  if (ItemNo < 0 || D < 0 || D >= Parent->DrawItems.Count() ||
      Parent->DrawItems[D]->ItemNo != ItemNo)
    return false;
  DX = Parent->DrawItems[D]->Left + Cell.HPad() + Cell.FLeft;
  DY = Parent->GetTransformedDItemTop(D) + Cell.VPad() + Cell.FTop + Cell.GetExtraVOffs();
  return true;
}

}  // namespace

TRect TCustomQuillet::RotateRectFromDocToScreen(TCustomQLFormattedData& Data, const TRect& R) {
  TQLIntRect Out{R.Left, R.Top, R.Right, R.Bottom};
  TCustomQLFormattedData* D = &Data;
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
    Out = QLMapRectDocToDisplay(F, Out);
    if (!HasParent) break;
    Out.Left += DX;
    Out.Right += DX;
    Out.Top += DY;
    Out.Bottom += DY;
    D = Parent;
  }
  return TRect{Out.Left, Out.Top, Out.Right, Out.Bottom};
}

bool TCustomQuillet::GetItemCoordsAbsRoot(TCustomQLFormattedData& Data, int32_t ItemNo,
                                          int32_t Part, bool AllowFloating, TRect& R) {
  if (ItemNo < 0 || ItemNo >= Data.ItemCount() || Part < 0) return false;
  const int32_t First = Data.GetItem(ItemNo)->DrawItemNo;
  if (First < 0 || Part > Data.DrawItems.Count() - 1 - First) return false;
  const int32_t D = First + Part;
  const TQLDrawLineInfo& DI = *Data.DrawItems[D];
  if (DI.ItemNo != ItemNo) return false;
  TRect Doc;
  if (AllowFloating)
    Doc = Bounds(DI.GetObjectLeft(), Data.GetTransformedDItemObjectTop(D), DI.GetObjectWidth(),
                 DI.GetObjectHeight());
  else
    Doc = Bounds(DI.Left, Data.GetTransformedDItemTop(D), DI.Width, DI.Height);
  R = RotateRectFromDocToScreen(Data, Doc);
  return true;
}

bool TCustomQuillet::GetItemCoordsEx(TCustomQLFormattedData* Data, int32_t ItemNo, int32_t Part,
                                     bool AllowFloating, TRect& R) {
  return GetItemCoordsAbsRoot(Data ? *Data : *QLData, ItemNo, Part, AllowFloating, R);
}

}  // namespace vellumo::rtf
