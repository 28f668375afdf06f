#include "richtext/layout/input/QLDragDropCaret.h"

#include <algorithm>

#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/gi/QLInvertingPen.h"
#include "richtext/layout/viewer/QLControlData.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

namespace {

// The table draw item under the document point (DX, DY) of Root, the cell there and the
// point in that cell's document; false when the point lies on no unturned cell's content.
bool CellUnder(TQLControlData& Root, int32_t DX, int32_t DY, TQLTableCellData*& Cell,
               int32_t& CellLeft, int32_t& CellTop, int32_t& CX, int32_t& CY) {
  const int32_t D = Root.GetDrawItemAtPoint(DX, DY);
  if (D < 0 || D >= Root.DrawItems.Count()) return false;
  const TQLDrawLineInfo& Di = *Root.DrawItems[D];
  if (Di.ItemNo < 0 || Di.ItemNo >= Root.ItemCount()) return false;
  auto* T = dynamic_cast<TQLTableItemInfo*>(Root.GetItem(Di.ItemNo));
  if (!T) return false;
  int32_t r, c;
  if (!T->GetCellAt(DX - Di.Left, DY - Di.Top, r, c, false)) return false;
  Cell = T->GetCell(r, c);
  if (!Cell || Cell->GetRotation() != qlrotNone || Cell->DrawItems.Count() == 0) return false;
  CellLeft = Di.Left + Cell->FLeft + Cell->HPad();
  CellTop = Di.Top + Cell->FTop + Cell->VPad() + Cell->GetExtraVOffs();
  CX = DX - CellLeft;
  CY = DY - CellTop;
  return true;
}

// Where Doc lies in Root's coordinates: (0, 0) for Root, the content corner of a cell of a
// table among Root's items.
bool OriginOf(TQLControlData& Root, TCustomQLFormattedData& Doc, int32_t& OX, int32_t& OY) {
  OX = OY = 0;
  if (&Doc == &Root) return true;
  auto* Cell = dynamic_cast<TQLTableCellData*>(&Doc);
  TQLTableItemInfo* T = Cell ? Cell->GetTable() : nullptr;
  if (!T || T->MainQLData() != &Root) return false;
  const int32_t D = T->DrawItemNo;
  if (D < 0 || D >= Root.DrawItems.Count() || Root.GetItem(Root.DrawItems[D]->ItemNo) != T)
    return false;
  OX = Root.DrawItems[D]->Left + Cell->FLeft + Cell->HPad();
  OY = Root.DrawItems[D]->Top + Cell->FTop + Cell->VPad() + Cell->GetExtraVOffs();
  return true;
}

}  // namespace

TQLDragDropCaret::~TQLDragDropCaret() { Erase(); }

void TQLDragDropCaret::SetTo(int32_t ClientX, int32_t ClientY) {
  Erase();
  QLData = nullptr;
  ItemNo = ItemOffs = -1;
  TCanvas* Canvas = FRoot.GetFormatCanvas();
  if (!Canvas || !FRoot.IsFormatted() || FRoot.DrawItems.Count() == 0) return;
  const int32_t DX = ClientX + FRoot.GetHOffs(), DY = ClientY + FRoot.GetVOffs();
  TQLTableCellData* Cell = nullptr;
  int32_t CellLeft = 0, CellTop = 0, CX = 0, CY = 0;
  int32_t No = -1, Offs = -1, Item = -1, ItemOffset = -1;
  if (CellUnder(FRoot, DX, DY, Cell, CellLeft, CellTop, CX, CY)) {
    Cell->FindDrawItemForSel(*Canvas, CX, CY, No, Offs, false, false);
    if (No < 0) return;
    Cell->DrawItem2Item(No, Offs, Item, ItemOffset);
    if (Place(*Cell, Item, ItemOffset)) Draw();
    return;
  }
  FRoot.FindDrawItemForSel(*Canvas, DX, DY, No, Offs, false, false);
  if (No < 0) return;
  FRoot.DrawItem2Item(No, Offs, Item, ItemOffset);
  if (!Place(FRoot, Item, ItemOffset)) return;
  // Showing the caret may scroll the window, which paints it afresh: the line goes on the
  // window as it then stands.
  FRoot.ShowRectangle(X, Y, 1, Height);
  Draw();
}

void TQLDragDropCaret::Set(TCustomQLFormattedData& Doc, int32_t AItemNo, int32_t AOffs) {
  Erase();
  if (Place(Doc, AItemNo, AOffs)) Draw();
}

bool TQLDragDropCaret::Place(TCustomQLFormattedData& Doc, int32_t AItemNo, int32_t AOffs) {
  QLData = nullptr;
  ItemNo = ItemOffs = -1;
  TCanvas* Canvas = FRoot.GetFormatCanvas();
  int32_t OX = 0, OY = 0;
  if (!Canvas || AItemNo < 0 || AItemNo >= Doc.ItemCount() || Doc.DrawItems.Count() == 0 ||
      !OriginOf(FRoot, Doc, OX, OY))
    return false;
  int32_t CX = 0, Top = 0, Bottom = 0;
  Doc.GetCoordsOf(*Canvas, AItemNo, AOffs, CX, Top, Bottom);
  QLData = &Doc;
  ItemNo = AItemNo;
  ItemOffs = AOffs;
  X = CX + OX;
  Y = Top + OY;
  Height = std::max(Bottom - Top, 0);
  return true;
}

void TQLDragDropCaret::Remove() {
  Erase();
  QLData = nullptr;
  ItemNo = ItemOffs = -1;
}

void TQLDragDropCaret::Invert(int32_t CX, int32_t CY, int32_t H) {
  TCanvas* Canvas = FRoot.WindowCanvas;
  TQLStyle* S = FRoot.GetQLStyle();
  if (!Canvas || !S) return;
  const TQLInvertingPen Inverting(*Canvas);
  // From the bottom up, as the line is drawn over a caret's height.
  S->GraphicInterface().LineDragDropCaret(*Canvas, CX, CY, CY + H);
}

void TQLDragDropCaret::Draw() {
  if (FDrawn || !QLData || !FRoot.WindowCanvas) return;
  FDrawnHOffs = FRoot.GetHOffs();
  FDrawnVOffs = FRoot.GetVOffs();
  FDrawnX = X - FDrawnHOffs;
  FDrawnY = Y - FDrawnVOffs;
  FDrawnH = Height;
  Invert(FDrawnX, FDrawnY, FDrawnH);
  FDrawn = true;
}

void TQLDragDropCaret::Erase() {
  if (!FDrawn) return;
  FDrawn = false;
  // A window scrolled since was painted afresh: the line is gone with the old picture.
  if (FRoot.GetHOffs() != FDrawnHOffs || FRoot.GetVOffs() != FDrawnVOffs) return;
  Invert(FDrawnX, FDrawnY, FDrawnH);
}

}  // namespace vellumo::rtf
