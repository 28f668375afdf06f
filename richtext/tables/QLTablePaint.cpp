// Painting a formatted table: its background, the outer border, and every cell that meets
// the clip (background, content through the document painter, border).
#include <algorithm>
#include <functional>

#include "richtext/layout/gi/QLDrawRoutines.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/graphics/QLGraphicHandler.h"
#include "richtext/layout/paint/QLPaint.h"
#include "richtext/layout/viewer/QLControlData.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLBackLayers.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

// Fills R with Color at an opacity (100000 opaque, 0 nothing).
void QLTableFillArea(TCanvas& Canvas, TQLGraphicInterface& GI, const TRect& R, TColor Color,
                     int32_t Opacity) {
  // The brush set here stays on the canvas after an opaque fill; the alpha branch passes the
  // colour along and leaves the brush alone. An opacity of zero or less matches neither branch, so
  // nothing is drawn. The colour is not tested for clNone: both callers in this file rule that out
  // first.
  if (Opacity >= kQLOpaque) {
    Canvas.Brush().SetStyle(bsSolid);
    Canvas.Brush().SetColor(Color);
    GI.FillRect(Canvas, R);
  } else if (Opacity > 0) {
    GI.FillRectAlpha(Canvas, R, Color, QLOpacityToAlpha(Opacity));
  }
}

// Area is the part to cover and Full the rectangle the picture is laid out on. Keeping them apart
// lets a clipped repaint show the same piece of the picture as a whole one. Image is a reference
// to the owner's pointer because the picture is moved out for the call and then put back into the
// same place.
void QLTablePaintBackground(TCanvas& Canvas, TQLGraphicInterface& GI, const TRect& Area,
                            const TRect& Full, std::unique_ptr<TGraphic>& Image,
                            TQLItemBackgroundStyle Style, TColor Color, int32_t Opacity,
                            const TQLScreenAndDevice* Sad) {
  // The background object borrows the picture for the call and always gives it back.
  TQLBackground Bg(false);
  Bg.SetItemBackStyle(Style);
  Bg.AssignImage(std::move(Image));
  // Declared after Bg, so it is destroyed before it: the picture goes back while Bg still exists,
  // also when painting throws. Without this the table or cell would have lost its picture after
  // one paint.
  struct TGiveBack {
    std::unique_ptr<TGraphic>& Image;
    TQLBackground& Bg;
    ~TGiveBack() { Image = Bg.ReleaseImage(); }
  } GiveBack{Image, Bg};
  // A device description selects the printing path. The print functions that pass nullptr, and the
  // back layers, take the drawing path, which gets the layout rectangle as a corner and a size
  // instead of a TRect.
  if (Sad)
    Bg.Print(Canvas, Area, Full, *Sad, Color, Opacity, false, GI);
  else
    Bg.Draw(Canvas, Area, 0, 0, Full.Left, Full.Top, Full.Width(), Full.Height(), Color, Opacity,
            true, false, GI, false);
}

// The layers are painted in the order of the span, so a later one covers an earlier one. Area is
// the same for all of them, while each layer brings its own Full for laying out its picture.
void QLDrawBackLayers(TCanvas& Canvas, TQLGraphicInterface* GI, const TRect& Area,
                      std::span<const TQLBackLayer> Layers) {
  if (Area.IsEmpty()) return;
  for (const TQLBackLayer& L : Layers) {
    // Picture points at the owner's unique_ptr, which QLTablePaintBackground empties and refills.
    // Without a graphic interface a picture cannot be painted, and the layer falls back to its
    // plain colour.
    if (L.Picture && GI) {
      QLTablePaintBackground(Canvas, *GI, Area, L.Full, *L.Picture, L.Style, L.Color, L.Opacity,
                             nullptr);
    } else if (L.Color != clNone && L.Opacity > 0) {
      // The alpha fill needs the graphic interface. Without one, a half-transparent colour is
      // painted at full strength, since the canvas call takes no opacity.
      if (L.Opacity >= kQLOpaque || !GI)
        Canvas.FillColorRect(Area, ColorToRGB(L.Color));
      else
        GI->FillRectAlpha(Canvas, Area, ColorToRGB(L.Color), QLOpacityToAlpha(L.Opacity));
    }
  }
}

void QLPaintCellContentTurned(TQLTableCellData& Cell, TCanvas& Canvas, TQLGraphicInterface& GI,
                              int32_t ContentLeft, int32_t ContentTop, int32_t Width,
                              int32_t Height, const std::function<void()>& Paint) {
  (void)GI;
  // The cell's own turn inside its content box, whose top-left corner is at (ContentLeft,
  // ContentTop); a cell that is not turned leaves the canvas alone.
  TQLStoreDocTransform Old;
  // The guard exists before the transform is prepared, so the canvas is put back both after a
  // normal return and when Paint throws. Old must be declared before it, because the destructor
  // still reads it.
  struct TRestore {
    TQLTableCellData& Cell;
    TCanvas& Canvas;
    TQLStoreDocTransform& Old;
    ~TRestore() { Cell.RestoreTransform(Canvas, Old); }
  } Restore{Cell, Canvas, Old};
  // The corner goes in negated, as an offset: a content box at (42, 12) is passed as -42 and -12.
  // Width and Height are the box without padding, and the document height and vertical alignment
  // go along with them.
  Cell.DoPrepareTransform(Canvas, Old, 0, 0, -ContentLeft, -ContentTop, Width, Height,
                          Cell.DocumentHeight, Cell.GetVerticalAlign(), qltrbLocal);
  Paint();
}

// ItemBackgroundLayer decides how deep the painting goes: 0 paints nothing, 1 the table's
// background alone, and other values the table's and then the printed cell's on top. The cell is
// the one in FPrintCellRow and FPrintCellCol; a negative row means that there is none, and the
// work ends after the table.
void TQLTableItemInfo::DrawBackgroundForPrinting(TCanvas& Canvas, const TRect& Rect,
                                                 const TRect& FullRect, TQLColorMode ColorMode,
                                                 int32_t ItemBackgroundLayer,
                                                 TQLGraphicInterface& GI, bool AllowBitmaps) {
  if (ItemBackgroundLayer == 0 || Rect.IsEmpty()) return;
  TQLTableCellData* Cell = FPrintCellRow >= 0 ? GetCell(FPrintCellRow, FPrintCellCol) : nullptr;
  // clNone has to pass through unchanged. If it were mapped like a colour, the white background
  // option would turn "no background" into a white fill and cover what lies beneath.
  auto BackColor = [&](TColor C) {
    if (C == clNone) return C;
    return PrintOptions.Has(qltoWhiteBackground) ? clWhite : QLGetBackColorForMode(C, ColorMode);
  };
  const TColor TableColor = BackColor(FColors[qltcColor]);
  if (AllowBitmaps && BackgroundImage)
    QLTablePaintBackground(Canvas, GI, Rect, FullRect, BackgroundImage, BackgroundStyle,
                           TableColor, Opacity, nullptr);
  else if (TableColor != clNone && Opacity > 0)
    GI.FillRectAlpha(Canvas, Rect, TableColor, QLOpacityToAlpha(Opacity));
  if (ItemBackgroundLayer == 1 || !Cell) return;
  // The printed cell's box, kept relative to the table's rectangle, in Rect's coordinates.
  const TRect C{FullRect.Left + FPrintCellRect.Left, FullRect.Top + FPrintCellRect.Top,
                FullRect.Left + FPrintCellRect.Right, FullRect.Top + FPrintCellRect.Bottom};
  const TColor CellColor = BackColor(GetCellColor(FPrintCellRow, FPrintCellCol, false, false));
  // The colour fills the whole of Rect, while the picture is laid out on C. With FullRect.Left at
  // 100 and a cell box from 30 to 80 inside the table, C runs from 130 to 180, and Rect shows the
  // part of the picture that falls within it.
  if (AllowBitmaps && Cell->BackgroundImage)
    QLTablePaintBackground(Canvas, GI, Rect, C, Cell->BackgroundImage, Cell->BackgroundStyle,
                           CellColor, Cell->Opacity, nullptr);
  else if (CellColor != clNone && Cell->Opacity > 0)
    GI.FillRectAlpha(Canvas, Rect, CellColor, QLOpacityToAlpha(Cell->Opacity));
}

// True when something behind the table may show through its picture. A table colour rules that out
// here, whatever its opacity. A centred picture counts even if it is opaque itself, because the
// area around it can stay uncovered.
bool TQLTableItemInfo::IsSemiTransparentBackground() const {
  if (FColors[qltcColor] != clNone || !BackgroundImage || BackgroundImage->Empty()) return false;
  return BackgroundStyle == qlbsCentered ||
         QLGlobalGraphicHandler().IsTransparent(*BackgroundImage);
}

// Repaints what lies behind one cell, on a canvas whose origin is the cell's corner. The layers go
// from back to front: the paragraph's background, then the table's picture or colour. The cell's
// own colour is not drawn here.
void TQLTableItemInfo::DrawBackgroundUnderCell(TCanvas& Canvas, const TQLTableCellData& Cell,
                                               const TRect& Rect, TQLGraphicInterface& GI,
                                               bool AllowThumbnails) {
  // Rect contributes its size alone; its position is dropped, because the drawing below is in the
  // cell's own coordinates.
  const TRect R{0, 0, Rect.Width(), Rect.Height()};
  if (R.IsEmpty()) return;
  const TColor Color = FColors[qltcColor];
  // A table without a colour of its own, or a see-through one, shows the paragraph it stands
  // in.
  if (Color == clNone || Opacity < kQLOpaque)
    if (auto* Main = dynamic_cast<TCustomQLFormattedData*>(MainQLData())) {
      TQLStyle* S = Main->GetQLStyle();
      int32_t ItemNo = -1;
      // The paragraph number is read through the document that holds the table, so the table first
      // looks itself up there by address. If it is not found, ItemNo stays -1 and the paragraph's
      // background is left out.
      for (int32_t i = 0; i < Main->ItemCount() && ItemNo < 0; ++i)
        if (Main->GetItem(i) == this) ItemNo = i;
      if (S && ItemNo >= 0) {
        const int32_t ParaNo = Main->GetItem(ItemNo)->ParaNo;
        if (ParaNo >= 0 && ParaNo < S->ParaStyles().Count()) {
          const TQLBackgroundRect& Back = S->ParaStyles()[ParaNo].Background();
          if (Back.Color != clNone && Back.Opacity > 0)
            GI.FillRectAlpha(Canvas, R, Back.Color, QLOpacityToAlpha(Back.Opacity));
        }
      }
    }
  if (BackgroundImage && !BackgroundImage->Empty()) {
    // The table's picture laid out on the whole table, whose corner lies up and left of the
    // cell's.
    const int32_t V = Cell.GetExtraVOffs();
    TQLBackground Bg(false);
    Bg.SetItemBackStyle(BackgroundStyle);
    Bg.AssignImage(std::move(BackgroundImage));
    // The same hand-back as in QLTablePaintBackground: the table's picture returns to
    // BackgroundImage before Bg goes, on an exception too.
    struct TGiveBack {
      std::unique_ptr<TGraphic>& Image;
      TQLBackground& Bg;
      ~TGiveBack() { Image = Bg.ReleaseImage(); }
    } GiveBack{BackgroundImage, Bg};
    // The picture's layout corner is the table's corner seen from the cell. For a cell at FLeft
    // 120 and FTop 40 with no extra offset it is (-120, -40), so neighbouring cells show adjoining
    // pieces of one picture.
    Bg.Draw(Canvas, R, 0, 0, -Cell.FLeft, -Cell.FTop - V, Fmt.FWidth, Fmt.FHeight, Color,
            Opacity, true, false, GI, AllowThumbnails);
  } else if (Color != clNone && Opacity > 0) {
    GI.FillRectAlpha(Canvas, R, Color, QLOpacityToAlpha(Opacity));
  }
}

// Binary search in an ascending list for the last entry below Value. With {0, 20, 50, 90}, a Value
// of 50 tries 20, then 50, and gives 1, the row before the one that starts at 50. From the last
// entry on, the last index is returned: 90 gives 3. A Value below everything, or a list shorter
// than two, gives 0, so the result can serve as a starting row.
int32_t TQLTableItemInfo::FindIndexBefore(int32_t Value, const TQLIntegerList& List) {
  const int32_t n = List.Count();
  if (n < 2) return 0;
  if (Value >= List[n - 1]) return n - 1;
  int32_t lo = 0, hi = n - 2, found = 0;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    if (List[mid] < Value) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

void TQLTableItemInfo::PaintFullWidth(int32_t Left, int32_t Top, TCanvas& Canvas,
                                      TQLItemDrawStates State, TQLStyleDrawing& Drawing,
                                      const TRect& ClipRect, bool ForMetafile) {
  DrawTable(Left, Top, Canvas, State, Drawing, Fmt, ClipRect, ForMetafile);
}

// Draws the frame of the table, with Row and Col at -1, or of one cell. Right and Bottom come in
// exclusive, one pixel past the box. LightColor and Color are used as given or replaced by system
// colours, depending on Style.
void TQLTableItemInfo::DrawBorder(TCanvas& Canvas, int32_t Left, int32_t Top, int32_t Right,
                                  int32_t Bottom, TQLStyleLength Width, TColor LightColor,
                                  TColor Color, TQLTableBorderStyle Style, bool DrawGrid,
                                  bool Printing, const TQLBooleanRect& Visible, int32_t Row,
                                  int32_t Col, TColor BackgroundColor) {
  TQLStyle* S = GetQLStyle();
  if (!S) return;
  // The handler runs before anything is drawn and may paint the frame itself. Clearing DoDefault
  // then skips the rest, the grid lines included.
  if (OnDrawBorder) {
    bool DoDefault = true;
    OnDrawBorder(*this, Canvas, Left, Top, Right, Bottom, Width, LightColor, Color,
                 BackgroundColor, Style, Printing, Visible, Row, Col, DoDefault);
    if (!DoDefault) return;
  }
  TQLGraphicInterface& GI = S->GraphicInterface();
  const bool grid = DrawGrid && !Printing && S->GridColor != clNone;
  auto hline = [&](int32_t x1, int32_t x2, int32_t y) {
    GI.MoveTo(Canvas, x1, y);
    GI.LineTo(Canvas, x2, y);
  };
  auto vline = [&](int32_t x, int32_t y1, int32_t y2) {
    GI.MoveTo(Canvas, x, y1);
    GI.LineTo(Canvas, x, y2);
  };
  Canvas.Pen().SetWidth(1);
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Brush().SetStyle(bsClear);
  // One thickness serves all four sides, taken from the vertical resolution. A width that rounds
  // to no pixels is treated like no border at all and leaves room for the grid lines.
  const int32_t w = S->GetAsDevicePixelsY(Width, cursad);
  if (Width == 0 || w <= 0) {
    if (grid) {
      Canvas.Pen().SetColor(S->GridColor);
      hline(Left, Right, Top);
      hline(Left, Right, Bottom - 1);
      vline(Left, Top, Bottom);
      vline(Right - 1, Top, Bottom);
    }
    return;
  }
  // A visible border with some sides hidden gets grid lines on just those sides. This has to come
  // before Right and Bottom are decremented, as it subtracts the one pixel itself.
  if (grid && !Visible.IsAllEqual(true)) {
    Canvas.Pen().SetColor(S->GridColor);
    if (!Visible.Top) hline(Left, Right, Top);
    if (!Visible.Bottom) hline(Left, Right, Bottom - 1);
    if (!Visible.Left) vline(Left, Top, Bottom);
    if (!Visible.Right) vline(Right - 1, Top, Bottom);
  }
  // From here on Right and Bottom are the last column and row inside the box, so the loops below
  // can count inwards from them.
  --Right;
  --Bottom;
  TColor tl, br;
  // A light edge the colour of what lies behind would vanish: it takes the face colour then.
  // Behind the table lies its own colour, else the (white) page.
  const TColor behind = FColors[qltcColor] != clNone ? FColors[qltcColor] : clWhite;
  const bool lightIsFace = ColorToRGB(clBtnHighlight) == ColorToRGB(behind);
  // tl colours the top and left sides, br the bottom and right ones. Raised styles put the light
  // colour at the top left and lowered styles swap the two; the plain style uses one colour
  // throughout. A side whose colour is clNone is later left out.
  switch (Style) {
    case qltbRaised:
      tl = lightIsFace ? clBtnFace : clBtnHighlight;
      br = clBtnShadow;
      break;
    case qltbLowered:
      tl = clBtnShadow;
      br = lightIsFace ? clBtnFace : clBtnHighlight;
      break;
    case qltbRaisedColor:
      tl = LightColor;
      br = Color;
      break;
    case qltbLoweredColor:
      tl = Color;
      br = LightColor;
      break;
    default:
      tl = br = Color;
      break;
  }
  // A printout's colour mode: grey or black and white borders on grey or plain paper.
  if (tl != clNone) tl = QLGetTextColorForMode(tl, FPrintColorMode);
  if (br != clNone) br = QLGetTextColorForMode(br, FPrintColorMode);
  if (Printing && PrintOptions.Has(qltoHalftoneBorders)) {
    // On paper the border is one line as wide as the border, inset by half its width, rather
    // than w one-pixel lines: a device far finer than the screen would otherwise get hundreds
    // of hairline strokes per side, each widened by the output to its smallest line.
    const int32_t h = w / 2;
    // The centre line moves inwards by half the width so that the thick pen stays inside the box.
    // For a box from 0 to 99 with w at 5, h is 2 and the lines run at 2 and 97.
    const int32_t L = Left + h, T = Top + h, R = Right - h, B = Bottom - h;
    Canvas.Pen().SetWidth(w);
    if (tl != clNone) {
      Canvas.Pen().SetColor(tl);
      if (Visible.Top) hline(L, R + 1, T);
      if (Visible.Left) vline(L, B + 1, T);
    }
    if (br != clNone) {
      Canvas.Pen().SetColor(br);
      if (Visible.Bottom) hline(L, R + 1, B);
      if (Visible.Right) vline(R, B + 1, T);
    }
    // The wide pen must not outlive this branch, since later drawing on the canvas counts on
    // one-pixel lines.
    Canvas.Pen().SetWidth(1);
    return;
  }
  if (Style == qltbColor && Options.Has(qltoOverlappingCorners)) {
    // Each side runs the whole length of the box: where two sides meet, the later one covers
    // the corner, instead of the corners being mitred.
    if (tl == clNone) return;
    Canvas.Pen().SetColor(tl);
    for (int32_t k = 0; k < w; ++k) {
      if (Visible.Left) vline(Left + k, Top, Bottom + 1);
      if (Visible.Right) vline(Right - k, Top, Bottom + 1);
      if (Visible.Top) hline(Left, Right + 1, Top + k);
      if (Visible.Bottom) hline(Left, Right + 1, Bottom - k);
    }
    return;
  }
  // Each pass draws one frame, one pixel thick and inset by k. For a box from 0 to 9 with w at 2,
  // the top side covers 0 to 9 in the first pass and 1 to 8 in the second; this shortening forms
  // the slanted corners.
  for (int32_t k = 0; k < w; ++k) {
    if (tl != clNone) {
      Canvas.Pen().SetColor(tl);
      if (Visible.Top) hline(Left + k, Right - k + 1, Top + k);
      if (Visible.Left) vline(Left + k, Bottom - k + 1, Top + k);
    }
    if (br != clNone) {
      Canvas.Pen().SetColor(br);
      if (Visible.Bottom) hline(Left + k, Right - k + 1, Bottom - k);
      if (Visible.Right) vline(Right - k, Bottom - k + 1, Top + k);
    }
  }
}

// Rules stand in the middle of the gaps between cells, and the outermost ones in the middle of the
// spacing inside the table's border. An empty ClipRect means no clipping here. RowTops must be
// ascending, because the loop over it stops at the first rule below the clip.
void TQLTableItemInfo::DrawRules(TCanvas& Canvas, TQLStyle& S,
                                 const TQLTableItemFormattingInfo& Info, const TRect& Table,
                                 const std::vector<int32_t>& RowTops, bool TopRule,
                                 const TRect& ClipRect) {
  TQLGraphicInterface& GI = S.GraphicInterface();
  const bool clipping = !ClipRect.IsEmpty();
  const bool vRules = VRuleWidth != 0 && FColors[qltcVRuleColor] != clNone;
  const bool hRules = HRuleWidth != 0 && FColors[qltcHRuleColor] != clNone;
  if (!vRules && !hRules) return;
  const int32_t bwX = S.GetAsDevicePixelsX(BorderWidth, cursad);
  const int32_t bwY = S.GetAsDevicePixelsY(BorderWidth, cursad);
  const int32_t bhs = S.GetAsDevicePixelsX(BorderHSpacing, cursad);
  const int32_t bvs = S.GetAsDevicePixelsY(BorderVSpacing, cursad);
  const int32_t chs = S.GetAsDevicePixelsX(CellHSpacing, cursad);
  const int32_t cvs = S.GetAsDevicePixelsY(CellVSpacing, cursad);
  const int32_t cbwX = S.GetAsDevicePixelsX(CellBorderWidth, cursad);
  const int32_t cbwY = S.GetAsDevicePixelsY(CellBorderWidth, cursad);
  Canvas.Pen().SetWidth(1);
  Canvas.Pen().SetStyle(psSolid);
  // A rule of width w at x (y) is w one-pixel lines from x - w div 2 on.
  if (vRules) {
    const int32_t a = std::max(S.GetAsDevicePixelsX(VRuleWidth, cursad), 1);
    // Half the distance between two neighbouring cell boxes, rounded up: the spacing plus one
    // border on either side. With a spacing of 4 and borders of 1 the gap is 6 pixels, hv is 7 / 2
    // = 3, and the rule lies 3 pixels before the next column's start.
    const int32_t hv = (chs + 2 * cbwX + 1) / 2;
    // When there are outermost horizontal rules, the vertical ones end at them instead of running
    // on to the border. The amount matches the position of the top and bottom rule further down.
    const int32_t e = hRules && HOutermostRule ? bwY + bvs / 2 : 0;
    int32_t y1 = Table.Top + e, y2 = Table.Bottom - e;
    if (clipping) y1 = std::max(y1, ClipRect.Top - 1), y2 = std::min(y2, ClipRect.Bottom + 1);
    Canvas.Pen().SetColor(QLGetTextColorForMode(FColors[qltcVRuleColor], FPrintColorMode));
    auto rule = [&](int32_t x) {
      for (int32_t k = 0; k < a; ++k) GI.Line(Canvas, x - a / 2 + k, y1, x - a / 2 + k, y2);
    };
    if (VOutermostRule) rule(Table.Left + bwX + bhs / 2);
    for (int32_t i = 1; i < Info.ColStarts.Count(); ++i) {
      const int32_t x = Info.ColStarts[i] + Table.Left - hv;
      if (clipping && x - a > ClipRect.Right) break;
      rule(x);
    }
    // The remainder makes the right rule mirror the left one. In a table from 0 to 100 with a
    // border of 1 and a spacing of 4, a one-pixel rule lies at 3 on the left and at 100 - 1 - 2 -
    // 1 = 96 on the right, each with three pixels outside it.
    if (VOutermostRule) rule(Table.Right - bwX - bhs / 2 - (a % 2));
  }
  if (hRules) {
    const int32_t d = std::max(S.GetAsDevicePixelsY(HRuleWidth, cursad), 1);
    const int32_t hh = (cvs + 2 * cbwY + 1) / 2;
    const int32_t f = vRules && VOutermostRule ? bwX + bhs / 2 : 0;
    Canvas.Pen().SetColor(QLGetTextColorForMode(FColors[qltcHRuleColor], FPrintColorMode));
    auto rule = [&](int32_t y) {
      for (int32_t k = 0; k < d; ++k)
        GI.Line(Canvas, Table.Left + f, y - d / 2 + k, Table.Right - f, y - d / 2 + k);
    };
    if (HOutermostRule && TopRule) rule(Table.Top + bwY + bvs / 2);
    for (int32_t top : RowTops) {
      const int32_t y = top - hh;
      if (clipping && y - d > ClipRect.Bottom) break;
      rule(y);
    }
    if (HOutermostRule) rule(Table.Bottom - bwY - bvs / 2 - (d % 2));
  }
}

// Paints one cell in a fixed order: background, content, border. The border comes last and lies
// outside Box, so content cannot cover it. Content is a callback, which lets the caller decide
// what fills the box while clipping and frame stay here; an empty one gives a cell without
// content.
void TQLTableItemInfo::DrawCellBox(TQLTableCellData& Cell, int32_t Row, int32_t Col,
                                   const TRect& Box, TCanvas& Canvas, TQLItemDrawStates DrawState,
                                   TQLStyle& S, const std::function<void()>& Content) {
  TQLGraphicInterface& GI = S.GraphicInterface();
  const bool printing = DrawState.Has(qlidsPrinting);
  const int32_t cbwX = S.GetAsDevicePixelsX(CellBorderWidth, cursad);
  const int32_t cbwY = S.GetAsDevicePixelsY(CellBorderWidth, cursad);
  // Background. On screen a cell shows the selection colour when the whole table is
  // selected or when the cell itself is wholly selected (a block of chosen cells): the
  // active one while the window holds the keyboard focus, else the inactive one.
  const bool selected =
      !printing && (DrawState.Has(qlidsSelected) || Cell.State.Has(qlstCompletelySelected));
  const TColor selColor =
      DrawState.Has(qlidsControlFocused) ? S.SelColor : S.InactiveSelColor;
  TColor color = selected ? selColor : clNone;
  int32_t opacity = kQLOpaque;
  // The cell's own colour and opacity come in when there is no selection colour. A selected cell
  // keeps the full opacity set above, so a see-through cell still shows its selection clearly.
  if (color == clNone) {
    color = GetCellColor(Row, Col, false, false);
    opacity = Cell.Opacity;
  }
  // A cell coloured as selected shows no picture.
  const bool picture = Cell.BackgroundImage && !selected;
  if (color != clNone || picture) {
    if (color != clNone && printing)
      color = PrintOptions.Has(qltoWhiteBackground) ? clWhite
                                                    : QLGetBackColorForMode(color, FPrintColorMode);
    // With qltoCellBelowBorders the fill reaches under the border on all sides. The picture is
    // still laid out on Box, so the option does not shift or stretch it.
    TRect r = Box;
    if (Options.Has(qltoCellBelowBorders))
      r = {r.Left - cbwX, r.Top - cbwY, r.Right + cbwX, r.Bottom + cbwY};
    if (picture)
      QLTablePaintBackground(Canvas, GI, r, Box, Cell.BackgroundImage, Cell.BackgroundStyle,
                             color, opacity, printing ? cursad : nullptr);
    else
      QLTableFillArea(Canvas, GI, r, color, opacity);
  }
  // Content, clipped to the box.
  if (Content) {
    // The clip must be undone on both ways out. If it stayed after an exception, whatever is drawn
    // next on this canvas would be cut to this cell; on the normal way, the border outside Box
    // would be missing.
    const int32_t saved = Canvas.SaveDC();
    GI.IntersectClipRect(Canvas, Box.Left, Box.Top, Box.Right, Box.Bottom);
    try {
      Content();
    } catch (...) {
      Canvas.RestoreDC(saved);
      throw;
    }
    Canvas.RestoreDC(saved);
  }
  // Border.
  DrawBorder(
      Canvas, Box.Left - cbwX, Box.Top - cbwY, Box.Right + cbwX, Box.Bottom + cbwY, CellBorderWidth,
      Cell.BorderLightColor != clNone ? Cell.BorderLightColor : FColors[qltcCellBorderLightColor],
      Cell.BorderColor != clNone ? Cell.BorderColor : FColors[qltcCellBorderColor], CellBorderStyle,
      !Options.Has(qltoHideGridLines), printing, Cell.VisibleBorders, Row, Col,
      GetCellColor(Row, Col, true, false));
}

void TQLTableItemInfo::DrawCell(TQLTableCellData& Cell, int32_t Row, int32_t Col, int32_t X,
                                int32_t Y, TCanvas& Canvas, TQLItemDrawStates DrawState,
                                TQLStyleDrawing& Drawing, bool ForMetafile) {
  TQLStyle& S = Drawing.Style();
  const int32_t hpad = S.GetAsDevicePixelsX(CellHPadding, cursad);
  const int32_t vpad = S.GetAsDevicePixelsY(CellVPadding, cursad);
  // Padding can be larger than a narrow cell, so the content box is held at zero instead of
  // turning negative.
  const int32_t W = std::max(Cell.FWidth - 2 * hpad, 0), H = std::max(Cell.FHeight - 2 * vpad, 0);
  DrawCellBox(
      Cell, Row, Col, TRect{X, Y, X + Cell.FWidth, Y + Cell.FHeight}, Canvas, DrawState, S, [&] {
        QLPaintCellContentTurned(Cell, Canvas, S.GraphicInterface(), X + hpad, Y + vpad, W, H, [&] {
          // A content callback replaces the document painter but gets the same offsets, and runs
          // inside the same clip and turn. The frame and background of the cell are drawn as
          // usual.
          if (PrintCellContent) {
            (*PrintCellContent)(Cell, Canvas, -(X + hpad), -(Y + vpad + Cell.GetExtraVOffs()),
                                Cell.FWidth - 2 * hpad, ForMetafile);
            return;
          }
          TQLPaintOptions opt;
          // The offsets take canvas positions to document positions by addition. With X at 40 and
          // a padding of 2, XOffs is -42, so a clip starting at 50 on the canvas starts at 8 in
          // the cell's document.
          opt.XOffs = -(X + hpad);
          opt.YOffs = -(Y + vpad + Cell.GetExtraVOffs());
          opt.PrintMode = DrawState.Has(qlidsPrinting);
          opt.ForMetafile = ForMetafile;
          opt.AreaWidth = Cell.FWidth - 2 * hpad;
          // The cell shows the marks, checkpoints and focus colours of the window that
          // holds the table; without a window, what the table was drawn with.
          if (!TQLControlData::TakeDisplayOptions(Cell, opt)) {
            opt.ShowSpecialCharacters = DrawState.Has(qlidsShowSpecialCharacters) &&
                                        !Cell.State.Has(qlstNoSpecialCharacters);
            opt.ControlFocused = DrawState.Has(qlidsControlFocused);
            opt.ControlDisabled = DrawState.Has(qlidsControlDisabled);
          }
          // The clip of a turned cell is not in its content's coordinates: it is drawn
          // whole (the cell box clips it).
          const TRect clip = Canvas.ClipRect();
          if (!clip.IsEmpty() && Cell.Rotation == qlrotNone) {
            opt.UseClip = true;
            opt.DocClip = {clip.Left + opt.XOffs, clip.Top + opt.YOffs, clip.Right + opt.XOffs,
                           clip.Bottom + opt.YOffs};
          }
          TQLPainter(Cell, Drawing, opt).Paint(Canvas);
        });
      });
}

// Draws the table with the measurements in Info, which need not be the table's own Fmt. The order
// matters: background, rules, outer border, then cells, so that cells lie above the table's own
// parts. A ClipRect of four zeros means draw everything.
void TQLTableItemInfo::DrawTable(int32_t Left, int32_t Top, TCanvas& Canvas,
                                 TQLItemDrawStates DrawState, TQLStyleDrawing& Drawing,
                                 const TQLTableItemFormattingInfo& Info, const TRect& ClipRect,
                                 bool ForMetafile) {
  TQLStyle& S = Drawing.Style();
  TQLGraphicInterface& GI = S.GraphicInterface();
  MyClientLeft = Left;
  MyClientTop = Top;
  const bool clipping =
      !(ClipRect.Left == 0 && ClipRect.Top == 0 && ClipRect.Right == 0 && ClipRect.Bottom == 0);
  const int32_t rows = GetRowCount(), cols = GetColCount();
  // Info must describe the present grid before its starts are used as indexes. If it does not, for
  // example because the table was not laid out since rows were added, the background and outer
  // border are still drawn and the cells are left out.
  const bool formatted =
      Info.RowStarts.Count() == rows && Info.ColStarts.Count() == cols && rows > 0 && cols > 0;
  const int32_t bwY = S.GetAsDevicePixelsY(BorderWidth, cursad);
  const TRect table{Left, Top, Left + Info.FWidth, Top + Info.FHeight};
  // Background.
  TColor color = FColors[qltcColor];
  if (color != clNone || BackgroundImage) {
    if (color != clNone && DrawState.Has(qlidsPrinting))
      color = PrintOptions.Has(qltoWhiteBackground) ? clWhite
                                                    : QLGetBackColorForMode(color, FPrintColorMode);
    // Only the fill is cut to the clip; the picture still gets the whole table as its layout
    // rectangle, so partial repaints line up.
    TRect area = table;
    if (clipping) {
      area.Left = std::max(area.Left, ClipRect.Left);
      area.Top = std::max(area.Top, ClipRect.Top);
      area.Right = std::min(area.Right, ClipRect.Right);
      area.Bottom = std::min(area.Bottom, ClipRect.Bottom);
    }
    if (area.IsEmpty()) {
    } else if (BackgroundImage) {
      QLTablePaintBackground(Canvas, GI, area, table, BackgroundImage, BackgroundStyle, color,
                             Opacity, DrawState.Has(qlidsPrinting) ? cursad : nullptr);
    } else {
      QLTableFillArea(Canvas, GI, area, color, Opacity);
    }
  }
  // Rules between the cells, above every row but the first.
  if (formatted) {
    std::vector<int32_t> tops;
    for (int32_t r = 1; r < rows; ++r) tops.push_back(Top + Info.RowStarts[r]);
    DrawRules(Canvas, S, Info, table, tops, true, clipping ? ClipRect : TRect{});
  }
  // Outer border.
  DrawBorder(Canvas, table.Left, table.Top, table.Right, table.Bottom, BorderWidth,
             FColors[qltcBorderLightColor], FColors[qltcBorderColor], BorderStyle,
             !Options.Has(qltoHideGridLines), DrawState.Has(qlidsPrinting), VisibleBorders, -1, -1,
             FColors[qltcColor]);
  if (!formatted) return;
  int32_t first = clipping ? FindIndexBefore(ClipRect.Top - Top - bwY, Info.RowStarts) : 0;
  // Merged cells that reach into the first drawn row from above appear whole.
  if (first > 0)
    for (int32_t c = cols - 1; c >= 0; --c) {
      int32_t mr, mc;
      TQLTableCellData* m = Rows().GetMainCell(first, c, mr, mc);
      if (m && mr < first)
        DrawCell(*m, mr, mc, Left + m->FLeft, Top + m->FTop, Canvas, DrawState, Drawing,
                 ForMetafile);
      if (m) c = mc;
    }
  // On screen, a window that shows page breaks marks the rows that start a page.
  auto* Window = DrawState.Has(qlidsPrinting) ? nullptr : dynamic_cast<TQLControlData*>(MainQLData());
  const bool marks = Window && Window->ShowPageBreaks();
  // Starts at the row found above and stops at the first one below the clip. A position without an
  // item is covered by a merged cell, which is drawn from its own starting position or by the loop
  // before this one.
  for (int32_t r = first; r < rows; ++r) {
    if (clipping && Top + Info.RowStarts[r] > ClipRect.Bottom) break;
    for (int32_t c = 0; c < cols; ++c) {
      TQLTableCellData* cell = (*FRows)[r]->GetItem(c);
      if (!cell) continue;
      if (clipping && Left + cell->FLeft > ClipRect.Right) break;
      DrawCell(*cell, r, c, Left + cell->FLeft, Top + cell->FTop, Canvas, DrawState, Drawing,
               ForMetafile);
    }
    if (marks && r > 0 && (*FRows)[r]->PageBreakBefore)
      Drawing.DrawPageBreak(Canvas, Top + Info.RowStarts[r] - 1, Window->GetHOffs(), qlpbPageBreak,
                            Window->GetWidth(), MainQLData(), MainQLData()->GetItemNo(this));
  }
  Canvas.Pen().SetWidth(1);
}

}  // namespace vellumo::rtf
