#include "richtext/pages/QLSidenotePages.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/paint/QLPaint.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/pages/QLMultiDrawItem.h"
#include "richtext/tables/QLTable.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/styles/QLStyleDrawing.h"

namespace vellumo::rtf {

namespace {

// Value thousandths of a percent of Base, rounded.
int32_t Share(int32_t Base, int32_t Value) {
  return static_cast<int32_t>(std::lround(static_cast<double>(Base) * Value / 100000.0));
}

int32_t RightMarginWidth(const TQLBoxPageGeometry& G) {
  return G.PrintableWidth + G.PhysRight - G.AreaLeft - G.TextWidth;
}
int32_t LeftMarginWidth(const TQLBoxPageGeometry& G) { return G.AreaLeft + G.PhysLeft; }

// Position of an extent of Size between the edges A and B, padded by PadA and PadB.
int32_t PlaceBetween(TQLFloatPositionKind Kind, int32_t Offset, int32_t Align, int32_t A,
                     int32_t B, int32_t PadA, int32_t PadB, int32_t Size) {
  switch (Kind) {
    case qlfpkAbsPosition:
      return A + Offset + PadA;
    case qlfpkPercentPosition:
      return A + Share(B - A, Offset) + PadA;
    case qlfpkAlignment:
    default: {
      const int32_t Free = B - A - PadA - PadB - Size;
      return Align == 0 ? A + PadA : Align == 1 ? A + Free / 2 + PadA : A + Free + PadA;
    }
  }
}

}  // namespace

int32_t QLBoxWidthForPage(const TQLBoxProperties& Box, const TQLStyle& Style,
                          const TQLScreenAndDevice& SaD, const TQLBoxPageGeometry& G,
                          const TQLBoxCell* Cell) {
  // The bases: the text area and the margins on either side, or the cell's.
  const int32_t Text = Cell ? Cell->Inner.Right - Cell->Inner.Left : G.TextWidth;
  const int32_t LeftM = Cell ? Cell->Inner.Left - Cell->Outer.Left : LeftMarginWidth(G);
  const int32_t RightM = Cell ? Cell->Outer.Right - Cell->Inner.Right : RightMarginWidth(G);
  switch (Box.WidthType) {
    case qlbwtAbsolute:
      return Style.GetAsDevicePixelsX(Box.Width, &SaD);
    case qlbwtRelPage:
      return Share(G.PrintableWidth + G.PhysLeft + G.PhysRight, Box.Width);
    case qlbwtRelMainTextArea:
      return Share(Text, Box.Width);
    case qlbwtRelLeftMargin:
      return Share(LeftM, Box.Width);
    case qlbwtRelRightMargin:
      return Share(RightM, Box.Width);
    case qlbwtRelInnerMargin:
      return Share(G.OddPage ? LeftM : RightM, Box.Width);
    case qlbwtRelOuterMargin:
      return Share(G.OddPage ? RightM : LeftM, Box.Width);
  }
  return 0;
}

int32_t QLBoxHeightForPage(const TQLBoxProperties& Box, const TQLStyle& Style,
                           const TQLScreenAndDevice& SaD, const TQLBoxPageGeometry& G,
                           const TQLBoxCell* Cell) {
  switch (Box.HeightType) {
    case qlbhtAbsolute:
      return Style.GetAsDevicePixelsY(Box.Height, &SaD);
    case qlbhtRelPage:
      return Share(G.PageHeight + G.PhysTop + G.PhysBottom, Box.Height);
    case qlbhtRelMainTextArea:
      return Share(Cell ? Cell->Inner.Bottom - Cell->Inner.Top : G.ContentHeight, Box.Height);
    case qlbhtRelTopMargin:
      return Share(Cell ? Cell->Inner.Top - Cell->Outer.Top : G.TopMargin + G.PhysTop,
                   Box.Height);
    case qlbhtRelBottomMargin:
      return Share(Cell ? Cell->Outer.Bottom - Cell->Inner.Bottom
                        : G.PageHeight - G.TopMargin - G.ContentHeight + G.PhysBottom,
                   Box.Height);
    case qlbhtAuto:
      break;
  }
  return 0;
}

// ---- TQLSidenotePtblQLData

TQLSidenotePtblQLData::TQLSidenotePtblQLData(TCustomQuillet& Q, TQLSidenoteItemInfo& ANote,
                                             TCustomMainPtblQLData& Main)
    : TRectPtblQLData(Q, ANote.Document.get(), Main, false, true), Sidenote(&ANote), FMain(Main) {
  // The box draws its own background, grown by its padding.
  const TQLBackgroundRect& Back = ANote.BoxProperties().Background();
  ParentDrawsBack = true;
  FColor = Back.Color;
  Transparent = Back.Color == clNone || Back.Opacity < 100000;
}

int32_t TQLSidenotePtblQLData::GetColorOpacity() {
  return Sidenote->BoxProperties().Background().Opacity;
}

void TQLSidenotePtblQLData::FormatAt(TCanvas& Canvas, int32_t Width) {
  FFormatWidth = std::max(Width, 0);
  TRectPtblQLData::Width = FFormatWidth;
  Format_(false, true, false, 0, Canvas, false, true, false, false, false);
}

void TQLSidenotePtblQLData::Place(const TQLBoxPageGeometry& G, bool HasAnchor,
                                  const TRect& Anchor, TCanvas& Canvas, const TQLBoxCell* Cell) {
  const TQLStyle* Style = GetQLStyle();
  if (!Style) return;
  const TQLScreenAndDevice SaD = FMain.PrnSad;
  const TQLBoxProperties& B = Sidenote->BoxProperties();
  const TQLBoxPosition& P = Sidenote->BoxPosition();
  const int32_t PadL = B.GetTotalLeftPaddingSaD(*Style, &SaD);
  const int32_t PadT = B.GetTotalTopPaddingSaD(*Style, &SaD);
  const int32_t PadR = B.GetTotalRightPaddingSaD(*Style, &SaD);
  const int32_t PadB = B.GetTotalBottomPaddingSaD(*Style, &SaD);
  // Width, then the body laid out at it, then the height.
  const int32_t Width = std::max(QLBoxWidthForPage(B, *Style, SaD, G, Cell) - PadL - PadR, 0);
  FormatAt(Canvas, Width);
  const int32_t DocH = DocumentHeight;
  int32_t Height = DocH, VOffs = 0;
  if (B.HeightType != qlbhtAuto) {
    Height = std::max(QLBoxHeightForPage(B, *Style, SaD, G, Cell) - PadT - PadB, 0);
    const int32_t Align = static_cast<int32_t>(B.VAlign);
    VOffs = Align == 1 ? (Height - DocH) / 2 : Align == 2 ? Height - DocH : 0;
    VOffs = std::max(VOffs, 0);
  }
  // The reference's rectangle serves the axis whose anchor is the reference itself: the
  // character horizontally, its line or paragraph vertically. An axis anchored to the page or
  // a margin keeps that area even when the other axis follows the reference.
  const bool ByCharacter = HasAnchor && P.HorizontalAnchor == qlhanCharacter;
  const bool ByLine = HasAnchor && (P.VerticalAnchor == qlvanLine ||
                                    P.VerticalAnchor == qlvanParagraph);
  const int32_t RightEdge = G.PrintableWidth + G.PhysRight;
  const int32_t TextRight = G.AreaLeft + G.TextWidth;
  int32_t A = 0, Bx = 0;
  if (ByCharacter) {
    A = Anchor.Left;
    Bx = Anchor.Right;
  } else {
    switch (P.HorizontalAnchor) {
      case qlhanPage: A = -G.PhysLeft; Bx = RightEdge; break;
      case qlhanLeftMargin: A = -G.PhysLeft; Bx = G.AreaLeft; break;
      case qlhanMainTextArea: A = G.AreaLeft; Bx = TextRight; break;
      case qlhanRightMargin: A = TextRight; Bx = RightEdge; break;
      case qlhanInnerMargin:
        A = G.OddPage ? -G.PhysLeft : TextRight;
        Bx = G.OddPage ? G.AreaLeft : RightEdge;
        break;
      case qlhanOuterMargin:
        A = G.OddPage ? TextRight : -G.PhysLeft;
        Bx = G.OddPage ? RightEdge : G.AreaLeft;
        break;
      case qlhanCharacter: A = Bx = 0; break;
    }
    // In a cell, the cell's padding stands for the margins and its content for the text area.
    if (Cell) {
      const TRect& I = Cell->Inner;
      const TRect& O = Cell->Outer;
      const bool LeftSide = P.HorizontalAnchor == qlhanLeftMargin ||
                            (P.HorizontalAnchor == qlhanInnerMargin && G.OddPage) ||
                            (P.HorizontalAnchor == qlhanOuterMargin && !G.OddPage);
      const bool RightSide = P.HorizontalAnchor == qlhanRightMargin ||
                             (P.HorizontalAnchor == qlhanInnerMargin && !G.OddPage) ||
                             (P.HorizontalAnchor == qlhanOuterMargin && G.OddPage);
      if (LeftSide) A = O.Left, Bx = I.Left;
      if (RightSide) A = I.Right, Bx = O.Right;
      if (P.HorizontalAnchor == qlhanMainTextArea) A = I.Left, Bx = I.Right;
    }
  }
  const int32_t HOffs = P.HorizontalPositionKind == qlfpkAbsPosition
                            ? Style->GetAsDevicePixelsX(P.HorizontalOffset, &SaD)
                            : P.HorizontalOffset;
  const int32_t X = PlaceBetween(P.HorizontalPositionKind, HOffs, P.HorizontalAlignment, A, Bx,
                                 PadL, PadR, Width);
  const int32_t TextBottom = G.TopMargin + G.ContentHeight;
  const int32_t PaperBottom = G.PageHeight + G.PhysBottom;
  int32_t T = 0, Bt = 0;
  if (ByLine) {
    T = Anchor.Top;
    Bt = Anchor.Bottom;
  } else {
    switch (P.VerticalAnchor) {
      case qlvanPage: T = -G.PhysTop; Bt = PaperBottom; break;
      case qlvanTopMargin: T = -G.PhysTop; Bt = G.TopMargin; break;
      case qlvanMainTextArea: T = G.TopMargin; Bt = TextBottom; break;
      case qlvanBottomMargin: T = TextBottom; Bt = PaperBottom; break;
      case qlvanLine:
      case qlvanParagraph: T = Bt = 0; break;
    }
    if (Cell) {
      const TRect& I = Cell->Inner;
      const TRect& O = Cell->Outer;
      if (P.VerticalAnchor == qlvanTopMargin) T = O.Top, Bt = I.Top;
      if (P.VerticalAnchor == qlvanMainTextArea) T = I.Top, Bt = I.Bottom;
      if (P.VerticalAnchor == qlvanBottomMargin) T = I.Bottom, Bt = O.Bottom;
    }
  }
  const int32_t VOffsPos = P.VerticalPositionKind == qlfpkAbsPosition
                               ? Style->GetAsDevicePixelsY(P.VerticalOffset, &SaD)
                               : P.VerticalOffset;
  const int32_t Y = PlaceBetween(P.VerticalPositionKind, VOffsPos, P.VerticalAlignment, T, Bt,
                                 PadT, PadB, Height);
  FullRect = TRect{X, Y, X + Width, Y + Height};
  TRectPtblQLData::Height = FullRect.Bottom - FullRect.Top;
  Left = X;
  Top = Y + VOffs;
}

void TQLSidenotePtblQLData::Draw(TCanvas& Canvas, int32_t GlobalPageNo, bool ForMetafile) {
  TQLStyle* Style = GetQLStyle();
  TQLStyleDrawing* Drawing = StyleDrawing();
  if (!Style || !Drawing) return;
  TQLGraphicInterface& GI = Style->GraphicInterface();
  const TQLScreenAndDevice SaD = FMain.PrnSad;
  const TQLBoxProperties& B = Sidenote->BoxProperties();
  // The background covers the content and the padding (right and bottom inclusive).
  TRect R = FullRect;
  B.Background().PrepareDrawSaD(R, *Style, &SaD);
  QLDrawBackgroundRect(B.Background(), TRect{R.Left, R.Top, R.Right - 1, R.Bottom - 1}, Canvas,
                       true, FMain.GetColorMode(), GI, true);
  if (DrawItems.Count() > 0) {
    TQLClipRgn Rgn;
    bool Valid = false;
    GI.IntersectClipRectEx(Canvas, R.Left, R.Top, R.Right, R.Bottom, Rgn, Valid);
    try {
      PaintItemsOnPage(Canvas, *Drawing, FMain.GetCanvas(), -Left, -Top, GlobalPageNo, ForMetafile);
    } catch (...) {
      GI.RestoreClipRgn(Canvas, Rgn, Valid);
      throw;
    }
    GI.RestoreClipRgn(Canvas, Rgn, Valid);
  }
  if (B.Border().Style != qlbNone)
    QLDrawBorderSaD(B.Border(),
                    TRect{FullRect.Left, FullRect.Top, FullRect.Right - 1, FullRect.Bottom - 1},
                    Canvas, *Style, &SaD, FMain.GetColorMode(), GI);
}

// ---- placement on a page

namespace {

// The rectangle of draw item DItemNo among draw items S..E of Data, in Data's coordinates, for
// the vertical anchor: its line, its paragraph within S..E (space before and after included
// where the paragraph starts and ends), or the draw item alone.
TRect AnchorExtent(TCustomQLFormattedData& Data, int32_t S, int32_t E, int32_t DItemNo,
                   uint8_t VerticalAnchor, const TQLScreenAndDevice& SaD) {
  // Paragraph spacing in device pixels: a printable document measures its own, a cell's
  // content is measured for the page's device.
  auto* Printable = dynamic_cast<TCustomPrintableQLData*>(&Data);
  auto Spacing = [&](int32_t ItemNo, bool Before) -> int32_t {
    if (Printable) return Before ? Printable->ParaSpaceBefore(ItemNo) : Printable->ParaSpaceAfter(ItemNo);
    TQLStyle* St = Data.GetQLStyle();
    if (!St || ItemNo < 0 || ItemNo >= Data.ItemCount()) return 0;
    const auto& Para = St->ParaStyles()[Data.GetItem(ItemNo)->ParaNo];
    return St->GetAsDevicePixelsY(Before ? Para.GetSpaceBefore() : Para.GetSpaceAfter(), &SaD);
  };
  TQLDrawLines& D = Data.DrawItems;
  // A paragraph starts at a line start whose item starts one (not a line wrapped inside it).
  auto ParaStart = [&](int32_t j) {
    return D[j]->FromNewLine && (j == 0 || D[j - 1]->ItemNo != D[j]->ItemNo) &&
           Data.GetItem(D[j]->ItemNo)->ParaStart(false);
  };
  int32_t First = DItemNo, Last = DItemNo;
  if (VerticalAnchor == qlvanLine || VerticalAnchor == qlvanParagraph) {
    const bool Para = VerticalAnchor == qlvanParagraph;
    while (First > S && !(Para ? ParaStart(First) : D[First]->FromNewLine)) --First;
    while (Last < E && !(Para ? ParaStart(Last + 1) : D[Last + 1]->FromNewLine)) ++Last;
  }
  int32_t Top = INT32_MAX, Bottom = INT32_MIN;
  for (int32_t j = First; j <= Last; ++j) {
    Top = ClampTo<int32_t>(std::min<int64_t>(Top, D[j]->Top - D[j]->GetExtraSpaceAbove()));
    Bottom = ClampTo<int32_t>(std::max<int64_t>(Bottom, D[j]->Top + D[j]->Height + D[j]->GetExtraSpaceBelow()));
  }
  if (VerticalAnchor == qlvanParagraph) {
    if (ParaStart(First)) Top -= Spacing(D[First]->ItemNo, true);
    if (Last == D.Count() - 1 || ParaStart(Last + 1)) Bottom += Spacing(D[Last]->ItemNo, false);
  }
  const TQLDrawLineInfo& Ref = *D[DItemNo];
  return TRect{Ref.Left, Top, Ref.Left + Ref.Width, Bottom};
}

// A side note in a nested document (a table cell): the document and the note's item there.
struct TNestedNote {
  TQLSidenoteItemInfo* Note;
  TCustomQLData* Doc;
  int32_t ItemNo;
};

// The side notes of an item's nested documents (table cells), in document order: those of
// its own cells in Direct, those of documents nested deeper in Deeper.
void CollectNested(TCustomQLItemInfo& Item, std::vector<TNestedNote>& Direct,
                   std::vector<TQLSidenoteItemInfo*>& Deeper, int32_t Depth) {
  if (Depth > 256) return;
  for (TCustomQLData* Sub = Item.GetSubQLData(nullptr); Sub; Sub = Item.GetSubQLData(Sub))
    for (int32_t i = 0; i < Sub->ItemCount(); ++i) {
      TCustomQLItemInfo* In = Sub->GetItem(i);
      if (auto* Note = dynamic_cast<TQLSidenoteItemInfo*>(In)) {
        if (Note->Hidden) continue;
        if (Depth == 0)
          Direct.push_back({Note, Sub, i});
        else
          Deeper.push_back(Note);
      } else {
        CollectNested(*In, Direct, Deeper, Depth + 1);
      }
    }
}

// A side note in a cell of split item M (its draw item's top-left corner at Corner on the
// page) stands on the page that shows its reference, by the reference's place in the cell
// (Part: the slice this page shows, -1 the item whole). Doc and RefItemNo: the printed
// document and its item that hold the note. False when the item cannot tell where the cell
// is; the note is then placed by the outermost item.
bool PlaceInCell(TCustomPrintableQLData& Doc, int32_t RefItemNo, TQLMultiDrawItemInfo& M,
                 int32_t Part, TPoint Corner, const TNestedNote& N,
                 TCustomMainPtblQLData& Geometry, const TQLBoxPageGeometry& G, TCanvas& Canvas,
                 TQLSidenoteList& Boxes) {
  int32_t PartNo = -1, LocalPage = 0, LocalCount = 0;
  TCustomPrintableQLData* Copy = nullptr;
  if (!M.GetPartNo(N.Doc, N.ItemNo, 0, PartNo, LocalPage, LocalCount, Copy)) return false;
  if (PartNo != Part) return true;  // another page shows the reference
  TQLBoxCell Cell;
  TCustomQLFormattedData* Printed = nullptr;
  TPoint Origin{};
  if (!M.GetNestedDocCoords(N.Doc, Part, Cell.Inner, Cell.Outer, Printed, Origin) || !Printed)
    return false;
  TQLDrawLines& D = Printed->DrawItems;
  int32_t Ref = -1;
  for (int32_t k = 0; k < D.Count() && Ref < 0; ++k)
    if (D[k]->ItemNo == N.ItemNo) Ref = k;
  if (Ref < 0) return false;
  // The cell's rectangles and the reference, moved onto the page: the item's corner, then
  // the cell's content corner, where the printed document's Origin lands.
  auto Move = [](TRect R, int32_t dx, int32_t dy) {
    return TRect{R.Left + dx, R.Top + dy, R.Right + dx, R.Bottom + dy};
  };
  Cell.Inner = Move(Cell.Inner, Corner.X, Corner.Y);
  Cell.Outer = Move(Cell.Outer, Corner.X, Corner.Y);
  const TRect Anchor = Move(
      AnchorExtent(*Printed, 0, D.Count() - 1, Ref, N.Note->BoxPosition().VerticalAnchor,
                   Geometry.PrnSad),
      Cell.Inner.Left - Origin.X, Cell.Inner.Top - Origin.Y);
  auto Box = std::make_unique<TQLSidenotePtblQLData>(Geometry.Quillet(), *N.Note, Geometry);
  Box->SidenoteItemQLData = &Doc;
  Box->SidenoteItemNo = RefItemNo;
  Box->Place(G, true, Anchor, Canvas, N.Note->BoxPosition().RelativeToCell ? &Cell : nullptr);
  Boxes.push_back(std::move(Box));
  return true;
}

// Tables nested deeper than this place their notes by the outermost item.
constexpr int32_t kMostNestedTables = 64;

// Places the side notes of Item's nested documents by their cells: Item is drawn by split item
// M, slice Part, its top-left corner at Corner on the page. A table inside a cell is followed
// into its own cells, placed where the cell shows it. Notes whose cell cannot be found go to
// Unplaced.
void PlaceNested(TCustomPrintableQLData& Doc, int32_t RefItemNo, TCustomQLItemInfo& Item,
                 TQLMultiDrawItemInfo& M, int32_t Part, TPoint Corner,
                 TCustomMainPtblQLData& Geometry, const TQLBoxPageGeometry& G, TCanvas& Canvas,
                 TQLSidenoteList& Boxes, std::vector<TQLSidenoteItemInfo*>& Unplaced,
                 int32_t Depth) {
  for (TCustomQLData* Sub = Item.GetSubQLData(nullptr); Sub; Sub = Item.GetSubQLData(Sub))
    for (int32_t i = 0; i < Sub->ItemCount(); ++i) {
      TCustomQLItemInfo* In = Sub->GetItem(i);
      if (auto* Note = dynamic_cast<TQLSidenoteItemInfo*>(In)) {
        if (Note->Hidden) continue;
        if (!PlaceInCell(Doc, RefItemNo, M, Part, Corner, {Note, Sub, i}, Geometry, G, Canvas,
                         Boxes))
          Unplaced.push_back(Note);
        continue;
      }
      std::vector<TNestedNote> Direct;
      std::vector<TQLSidenoteItemInfo*> Deeper;
      CollectNested(*In, Direct, Deeper, 0);
      if (Direct.empty() && Deeper.empty()) continue;
      const auto GiveUp = [&] {
        for (const TNestedNote& N : Direct) Unplaced.push_back(N.Note);
        Unplaced.insert(Unplaced.end(), Deeper.begin(), Deeper.end());
      };
      // The nested table: the cell that holds it on this slice, and its draw item there.
      int32_t PartNo = -1, LocalPage = 0, LocalCount = 0;
      TCustomPrintableQLData* Copy = nullptr;
      if (!M.GetPartNo(Sub, i, 0, PartNo, LocalPage, LocalCount, Copy)) {
        GiveUp();
        continue;
      }
      if (PartNo != Part) continue;  // another page shows it
      TRect Inner{}, Outer{};
      TCustomQLFormattedData* Printed = nullptr;
      TPoint Origin{};
      int32_t k = -1;
      if (Depth < kMostNestedTables &&
          M.GetNestedDocCoords(Sub, Part, Inner, Outer, Printed, Origin) && Printed)
        for (int32_t n = 0; n < Printed->DrawItems.Count() && k < 0; ++n)
          if (Printed->DrawItems[n]->ItemNo == i) k = n;
      if (k < 0) {
        GiveUp();
        continue;
      }
      const TQLDrawLineInfo& Drawn = *Printed->DrawItems[k];
      TQLMultiDrawItemInfo* Nested = QLAsMultiDrawItem(Printed->DrawItems[k]);
      // A cell printed through its printable copy shows the copy's table (its notes are the
      // copy's), and the slice of it on the copy's page that this part shows.
      TCustomQLItemInfo* Shown = In;
      int32_t Slice = -1;
      if (Nested && Printed != Sub) {
        if (Printed->ItemCount() != Sub->ItemCount()) {
          GiveUp();
          continue;
        }
        Shown = Printed->GetItem(i);
        if (auto* Pages = dynamic_cast<TCustomPrintableQLData*>(Printed)) {
          int32_t S = -1, E = -1, P = -1;
          Pages->GetDrawItemsRange(std::max(LocalPage, 1), S, E, P);
          Slice = k == S ? P : (k == E && Nested->FPartsList.Count() > 0 ? 0 : -1);
        }
      }
      // A table in a cell drawn whole from the cell's layout: its cells are found by a
      // printing draw item made for the purpose.
      std::unique_ptr<TQLDrawLineInfo> Made;
      if (!Nested)
        if (auto* Table = dynamic_cast<TQLTableItemInfo*>(In)) {
          Made = Table->CreatePrintingDrawItem(Doc, Geometry.PrnSad);
          Nested = QLAsMultiDrawItem(Made.get());
        }
      if (!Nested) {
        GiveUp();
        continue;
      }
      const TPoint At{Corner.X + Inner.Left - Origin.X + Drawn.GetObjectLeft(),
                      Corner.Y + Inner.Top - Origin.Y + Drawn.Top};
      PlaceNested(Doc, RefItemNo, *Shown, *Nested, Slice, At, Geometry, G, Canvas, Boxes,
                  Unplaced, Depth + 1);
    }
}

// Places the boxes of the side notes referenced among draw items S..E of Doc. ToPage(j) is
// the offset from Doc's coordinates to the page's for draw item j. A note inside a nested
// document (a table cell) stands by its cell; one whose cell cannot be found is placed by the
// draw item that holds it, on the page where that item starts (Continued: S is the rest of an
// item begun on an earlier page).
void PlaceIn(TCustomPrintableQLData& Doc, int32_t S, int32_t E, int32_t Part,
             const std::function<TPoint(int32_t)>& ToPage, TCustomMainPtblQLData& Geometry,
             const TQLBoxPageGeometry& G, TCanvas& Canvas,
             TQLSidenoteList& Boxes) {
  const bool Continued = Part >= 1;
  int32_t Min = 0, Max = -1;
  Doc.GetPrintableItemsRange(Min, Max);
  TCustomQuillet& Q = Geometry.Quillet();
  for (int32_t j = S; j <= E; ++j) {
    const int32_t ItemNo = Doc.DrawItems[j]->ItemNo;
    // A box stands on the page of its reference's first draw item.
    if (j > 0 && Doc.DrawItems[j - 1]->ItemNo == ItemNo) continue;
    if (ItemNo < Min || (Max >= 0 && ItemNo > Max)) continue;
    TCustomQLItemInfo* Item = Doc.GetItem(ItemNo);
    std::vector<TQLSidenoteItemInfo*> Notes;
    if (auto* Note = dynamic_cast<TQLSidenoteItemInfo*>(Item)) {
      if (!Note->Hidden) Notes.push_back(Note);
    } else {
      // The slice of a split item this page shows, as the page draws it.
      TQLMultiDrawItemInfo* M = QLAsMultiDrawItem(Doc.DrawItems[j]);
      std::vector<TQLSidenoteItemInfo*> Unplaced;
      if (M) {
        const int32_t Slice = j == S ? Part : (j == E && M->FPartsList.Count() > 0 ? 0 : -1);
        const TPoint Off = ToPage(j);
        const TQLDrawLineInfo& Drawn = *Doc.DrawItems[j];
        PlaceNested(Doc, ItemNo, *Item, *M, Slice,
                    TPoint{Off.X + Drawn.GetObjectLeft(), Off.Y + Drawn.Top}, Geometry, G, Canvas,
                    Boxes, Unplaced, 0);
      } else {
        std::vector<TNestedNote> Direct;
        CollectNested(*Item, Direct, Unplaced, 0);
        for (const TNestedNote& N : Direct) Unplaced.push_back(N.Note);
      }
      if (!(Continued && j == S)) Notes = std::move(Unplaced);
    }
    for (TQLSidenoteItemInfo* Note : Notes) {
      auto Box = std::make_unique<TQLSidenotePtblQLData>(Q, *Note, Geometry);
      Box->SidenoteItemQLData = &Doc;
      Box->SidenoteItemNo = ItemNo;
      TRect Anchor = AnchorExtent(Doc, S, E, j, Note->BoxPosition().VerticalAnchor, Geometry.PrnSad);
      const TPoint Off = ToPage(j);
      Anchor = TRect{Anchor.Left + Off.X, Anchor.Top + Off.Y, Anchor.Right + Off.X,
                     Anchor.Bottom + Off.Y};
      Box->Place(G, true, Anchor, Canvas);
      Boxes.push_back(std::move(Box));
    }
  }
}

}  // namespace

TQLSidenoteList PlaceSidenotes(TCustomMultiPagePtblQLData& Main, TCustomMainPtblQLData& Geometry,
                               int32_t PageNo, const TQLBoxPageGeometry& G, TCanvas& Canvas) {
  TQLSidenoteList Boxes;
  int32_t S = -1, E = -1, Part = -1;
  Main.GetDrawItemsRange(PageNo, S, E, Part);
  if (S < 0 || E < S || E >= Main.DrawItems.Count()) return Boxes;
  const int32_t AreaLeft = Main.GetPrintableAreaLeft(PageNo);
  const int64_t Origin = Main.GetPageOriginY(PageNo, PageNo);
  const int64_t Origin2 = Part >= 0 ? Main.GetPageOriginY2(PageNo, PageNo) : Origin;
  PlaceIn(
      Main, S, E, Part,
      [&](int32_t j) { return TPoint{AreaLeft, ClampTo<int32_t>(-(j > S ? Origin2 : Origin))}; }, Geometry, G,
      Canvas, Boxes);
  return Boxes;
}

void PlaceSidenotes(TCustomPrintableQLData& Doc, int32_t Left, int32_t Top,
                    TCustomMainPtblQLData& Geometry, const TQLBoxPageGeometry& G, TCanvas& Canvas,
                    TQLSidenoteList& Boxes) {
  if (Doc.DrawItems.Count() == 0) return;
  PlaceIn(
      Doc, 0, Doc.DrawItems.Count() - 1, -1, [&](int32_t) { return TPoint{Left, Top}; },
      Geometry, G, Canvas, Boxes);
}

void DrawSidenotes(TQLSidenoteList& Boxes, bool BelowText, TCanvas& Canvas, int32_t GlobalPageNo,
                   bool ForMetafile) {
  for (auto& Box : Boxes)
    if (Box->Sidenote->IsBelowText() == BelowText) Box->Draw(Canvas, GlobalPageNo, ForMetafile);
}

}  // namespace vellumo::rtf
