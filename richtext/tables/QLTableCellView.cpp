// A table cell seen as a document on the canvas: where its content is drawn, the order its
// lines are shown in, and what lies behind its items.
#include <algorithm>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/format/QLCoords.h"
#include "richtext/layout/gi/QLDrawRoutines.h"
#include "richtext/layout/graphics/QLGraphicHandler.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLBackLayers.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

namespace {

// The padding of the table in the pixels of the formatting in force (as the table draws).
void Padding(const TQLTableCellData& Cell, int32_t& H, int32_t& V) {
  H = V = 0;
  const TQLTableItemInfo* T = Cell.GetTable();
  const TQLStyle* S = T ? T->GetQLStyle() : nullptr;
  if (!S) return;
  H = S->GetAsDevicePixelsX(T->CellHPadding, T->cursad);
  V = S->GetAsDevicePixelsY(T->CellVPadding, T->cursad);
}

}  // namespace

int32_t TQLTableCellData::GetHOffs() {
  const TQLTableItemInfo* T = GetTable();
  if (!T) return 0;
  int32_t H, V;
  Padding(*this, H, V);
  return -(T->MyClientLeft + FLeft + H);
}

int32_t TQLTableCellData::GetVOffs() {
  const TQLTableItemInfo* T = GetTable();
  if (!T) return 0;
  int32_t H, V;
  Padding(*this, H, V);
  return -(T->MyClientTop + FTop + V + GetExtraVOffs());
}

TColor TQLTableCellData::GetColor() {
  TQLTableItemInfo* T = GetTable();
  int32_t Row, Col;
  if (!T || !T->GetCellPosition(this, Row, Col)) return Color;
  return T->GetCellColor(Row, Col, true, true);
}

int32_t TQLTableCellData::GetTransformedY(int32_t Y, int32_t LineTopY, int32_t LineBottomY) {
  if (!IsLineOrderReversed()) return Y;
  // The line keeps its height and its place from the bottom what it had from the top.
  const int64_t T =
      int64_t{DocumentHeight} + LastFormatArea.TopMargin - LastFormatArea.BottomMargin;
  return int32_t(std::clamp<int64_t>(T - LineTopY - LineBottomY + Y, INT32_MIN, INT32_MAX));
}

int32_t TQLTableCellData::GetTransformedDItemTop(int32_t DrawItemNo) {
  const int32_t Top = DrawItems[DrawItemNo]->Top;
  if (!IsLineOrderReversed()) return Top;
  int32_t LineTop, LineBottom, First, Last;
  GetLineVerticalBoundsOrigEx(DrawItemNo, LineTop, LineBottom, First, Last);
  return GetTransformedY(Top, LineTop, LineBottom);
}

int32_t TQLTableCellData::GetTransformedDItemObjectTop(int32_t DrawItemNo) {
  const TQLDrawLineInfo& D = *DrawItems[DrawItemNo];
  if (!IsLineOrderReversed()) return D.GetObjectTop();
  if (dynamic_cast<const TQLFloatingDrawLineInfo*>(&D)) {
    // A floating object is mirrored in the whole content height.
    const int64_t T =
        int64_t{DocumentHeight} + LastFormatArea.TopMargin - LastFormatArea.BottomMargin;
    return int32_t(
        std::clamp<int64_t>(T - D.GetObjectTop() - D.GetObjectHeight(), INT32_MIN, INT32_MAX));
  }
  return GetTransformedDItemTop(DrawItemNo);
}

void TQLTableCellData::GetItemBackground(int32_t ItemNo, const TRect& R, bool MakeImageRect,
                                         TColor& OutColor, std::unique_ptr<TBitmap>& Bmp,
                                         bool& UseBitmap, TQLGraphicInterface& GI,
                                         bool AllowThumbnails, bool Printing) {
  UseBitmap = false;
  TQLStyle* S = GetQLStyle();
  // 1. The paragraph's background: an opaque one is all that shows.
  const TQLBackgroundRect* PB = nullptr;
  if (S && ItemNo >= 0 && ItemNo < ItemCount()) {
    const int32_t ParaNo = GetItem(ItemNo)->ParaNo;
    if (ParaNo >= 0 && ParaNo < S->ParaStyles().Count()) PB = &S->ParaStyles()[ParaNo].Background();
  }
  if (PB && PB->Color != clNone && PB->Opacity >= kQLOpaque) {
    OutColor = PB->Color;
    return;
  }
  const bool ParaVisible = PB && PB->Color != clNone && PB->Opacity >= 1;
  TQLTableItemInfo* T = GetTable();
  int32_t Row = -1, Col = -1;
  if (!T || !T->GetCellPosition(this, Row, Col)) {
    OutColor = ParaVisible ? PB->Color : Color;
    return;
  }
  auto* Main = dynamic_cast<TCustomQLFormattedData*>(T->MainQLData());
  const int32_t TableItemNo = Main ? Main->GetItemNo(T) : -1;
  // 2. On screen a selected cell shows the selection colour.
  if (!Printing && S) {
    bool Selected = State.Has(qlstCompletelySelected);
    if (!Selected && Main && TableItemNo >= 0)
      Selected = Main->State.Has(qlstCompletelySelected) ||
                 (Main->Item_InsideSelection(TableItemNo, 0, true) &&
                  Main->Item_InsideSelection(TableItemNo, 1, true));
    if (Selected && S->SelColor != clNone) {
      OutColor = S->SelColor;
      return;
    }
  }
  // 3. The cell's own colour.
  const TColor CC = T->GetCellColor(Row, Col, false, false);
  OutColor = CC;
  // 4. The rectangle behind the item, in the cell's content coordinates, then in the
  // coordinates of the cell's box.
  TRect Rect = R;
  if (MakeImageRect && !GetItemImageRect(ItemNo, Rect)) return;
  const TQLDocRotation Rot = GetRotation();
  if (Rot != qlrotNone) Rect = {Rect.Left - 1, Rect.Top - 1, Rect.Right + 1, Rect.Bottom + 1};
  {
    TQLRotationFrame F;
    F.Rotation = Rot;
    GetPrerotatedSize(F.Width, F.Height);
    F.DocHeight = DocumentHeight;
    F.VAlign = Rot == qlrotNone ? qlcTop : GetVerticalAlign();
    const TQLIntRect Out = QLMapRectDocToDisplay(F, {Rect.Left, Rect.Top, Rect.Right, Rect.Bottom});
    int32_t H, V;
    Padding(*this, H, V);
    const int32_t DY = V + (Rot == qlrotNone ? GetExtraVOffs() : 0);
    Rect = TRect{Out.Left + H, Out.Top + DY, Out.Right + H, Out.Bottom + DY};
  }
  if (Rect.IsEmpty()) return;
  const bool CellPicture =
      BackgroundStyle != qlbsColor && BackgroundImage && !BackgroundImage->Empty();
  // 5. The cell layer: 0 nothing, 1 an opaque colour, 2 an opaque layer over a bitmap,
  // 3 a see-through layer over what lies behind.
  int32_t L;
  if (!CellPicture && !ParaVisible) {
    L = CC == clNone || Opacity <= 0 ? 0 : Opacity >= kQLOpaque ? 1 : 3;
  } else if (CC != clNone && Opacity >= kQLOpaque) {
    L = 2;
  } else {
    const bool SemiTransparent =
        !CellPicture || BackgroundStyle == qlbsCentered ||
        QLGlobalGraphicHandler().IsTransparent(*BackgroundImage);
    L = SemiTransparent ? 3 : 2;
  }
  const TRect All{0, 0, Rect.Width(), Rect.Height()};
  // 8. The bitmap of the rectangle's size, filled with the colour found so far.
  auto MakeBitmap = [&] {
    UseBitmap = true;
    if (!Bmp) Bmp = std::make_unique<TBitmap>();
    Bmp->SetPixelFormat(pf32bit);
    Bmp->SetSize(All.Width(), All.Height());
    Bmp->Canvas().Brush().SetStyle(bsSolid);
    if (OutColor != clNone) {
      Bmp->Canvas().Brush().SetColor(OutColor);
      GI.FillRect(Bmp->Canvas(), All);
    }
  };
  auto EnsureBitmap = [&] {
    if (!UseBitmap || !Bmp || Bmp->GetWidth() != All.Width() || Bmp->GetHeight() != All.Height())
      MakeBitmap();
  };
  // The layers this cell stacks behind its item: its picture (laid out on the cell's box) or
  // colour, then the paragraph's background.
  const TQLBackLayer CellLayer{
      CC, Opacity, CellPicture ? &BackgroundImage : nullptr, BackgroundStyle,
      TRect{-Rect.Left, -Rect.Top, -Rect.Left + FWidth, -Rect.Top + FHeight}};
  const TQLBackLayer ParaLayer{ParaVisible ? PB->Color : clNone, ParaVisible ? PB->Opacity : 0};
  // 9. The cell's picture or colour, then the paragraph's background, over the bitmap.
  auto CellLayers = [&] {
    EnsureBitmap();
    QLDrawBackLayers(Bmp->Canvas(), &GI, All, {CellLayer, ParaLayer});
  };
  if (L == 1) return;
  if (L == 2) {
    MakeBitmap();
    CellLayers();
    return;
  }
  // 6. The table's layer, for a cell that lets what lies behind it show.
  const TQLBackgroundRect* TB = nullptr;
  if (S && Main && TableItemNo >= 0) {
    const int32_t ParaNo = Main->GetItem(TableItemNo)->ParaNo;
    if (ParaNo >= 0 && ParaNo < S->ParaStyles().Count()) TB = &S->ParaStyles()[ParaNo].Background();
  }
  const TColor TC = T->GetColor(qltcColor);
  const int32_t TOp = T->Opacity;
  const TColor TBC = TB ? TB->Color : clNone;
  const int32_t TBOp = TB ? TB->Opacity : kQLOpaque;
  const bool TablePic = T->BackgroundImage && !T->BackgroundImage->Empty();
  // The table's layer: its picture, laid out on the whole table, over Under, else Under in
  // the table's opacity.
  auto TableLayer = [&](TColor Under) {
    return TQLBackLayer{
        Under, TOp, TablePic ? &T->BackgroundImage : nullptr, T->BackgroundStyle,
        TRect{-(Rect.Left + FLeft), -(Rect.Top + FTop), -(Rect.Left + FLeft) + T->Fmt.FWidth,
              -(Rect.Top + FTop) + T->Fmt.FHeight}};
  };
  int32_t M;
  if (TablePic) {
    const bool TableSemi = T->BackgroundStyle == qlbsCentered ||
                           QLGlobalGraphicHandler().IsTransparent(*T->BackgroundImage);
    M = (TC != clNone && TOp > 99999) || (TBC != clNone && TBOp > 99999) || !TableSemi ? 2 : 3;
  } else {
    const bool A = TC != clNone && TOp != 0, B = TBC != clNone && TBOp != 0;
    M = !(A || B) ? 0 : (TOp < kQLOpaque || TBOp < kQLOpaque) ? 3 : 1;
  }
  // 7. By the table's layer.
  if (M == 1 || M == 2) {
    OutColor = TC != clNone ? TC : TBC;
    if (M == 1) {
      if (L == 3) CellLayers();
      return;
    }
    MakeBitmap();
    if (L == 0)
      QLDrawBackLayers(Bmp->Canvas(), &GI, All, {TableLayer(OutColor), ParaLayer});
    else
      QLDrawBackLayers(Bmp->Canvas(), &GI, All, {TableLayer(OutColor), CellLayer, ParaLayer});
    return;
  }
  // What the document holding the table shows behind the table, at the cell's place.
  if (Main && TableItemNo >= 0) {
    const int32_t D = T->DrawItemNo;
    if (D >= 0 && D < Main->DrawItems.Count() && Main->DrawItems[D]->ItemNo == TableItemNo) {
      const int32_t DX = FLeft + Main->DrawItems[D]->Left;
      const int32_t DY = FTop + Main->GetTransformedDItemTop(D);
      const TRect InMain{Rect.Left + DX, Rect.Top + DY, Rect.Right + DX, Rect.Bottom + DY};
      Main->GetItemBackground(TableItemNo, InMain, false, OutColor, Bmp, UseBitmap, GI,
                              AllowThumbnails, Printing);
      if (UseBitmap && Bmp) {
        const TQLDocRotation MainRot = Main->GetRotation();
        if (MainRot != qlrotNone) {
          std::unique_ptr<TBitmap> Turned = std::move(Bmp);
          QLRotateBitmap(Turned, MainRot, GI);
          Bmp = std::move(Turned);
        }
      }
    }
  }
  if (M == 3) {
    EnsureBitmap();
    QLDrawBackLayers(Bmp->Canvas(), &GI, All, {TableLayer(TC)});
  }
  if (L == 3) CellLayers();
}

}  // namespace vellumo::rtf
