// Tables: merges, column widths, cell layout and borders, rows and their heights, and the
// split of a table over pages (the cursors that say where each cell goes on).
#include "convert/core/layout/kvWordLayoutManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "convert/core/framework/kvmCanvas.h"
#include "platform/fonts/Shaping.h"
#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SafeMath.h"

#include "convert/core/layout/kvWordLayoutShared.h"

namespace vellumo::kvconv {

using namespace wordlayout;

void TkvTableLayoutEngine::NormaliseMerges(TkvTable* T) {
  if (T->Processed) return;
  T->Processed = true;
  auto* Tag = dynamic_cast<TkvTableTag*>(T->Tag.get());
  if (!Tag) {
    T->Tag = std::make_unique<TkvTableTag>(T);
    Tag = static_cast<TkvTableTag*>(T->Tag.get());
    for (size_t I = 0; I < T->Rows.size(); ++I)
      if (T->Rows[I]->TableRowProperties->IsHeader)
        Tag->HeaderRowIndices.push_back(static_cast<int32_t>(I));
    for (int32_t I : T->HeaderRowIndices)
      if (std::find(Tag->HeaderRowIndices.begin(), Tag->HeaderRowIndices.end(), I) ==
          Tag->HeaderRowIndices.end())
        Tag->HeaderRowIndices.push_back(I);
    std::sort(Tag->HeaderRowIndices.begin(), Tag->HeaderRowIndices.end());
  }
  if (!T->Rows.empty() && Tag->HeaderRowIndices.size() == T->Rows.size()) {
    Tag->HeaderRowIndices.clear();
    Tag->RenderHeaderRows = false;
    for (auto& R : T->Rows) R->TableRowProperties->IsHeader = false;
  }
  auto MergeOf = [](TkvTableCell* C) {
    return C && C->TableCellProperties ? C->TableCellProperties->VMergeCells : mcoNone;
  };
  const size_t N = T->Rows.size();
  for (size_t R = 0; R < N; ++R)
    for (size_t J = 0; J < T->Rows[R]->Cells.size(); ++J) {
      TkvTableCell* C = T->Rows[R]->Cells[J].get();
      if (MergeOf(C) != mcoRestart) continue;
      if (R + 1 == N) {
        C->TableCellProperties->VMergeCells = mcoEnd;
        continue;
      }
      TkvTableCell* LastCont = nullptr;
      for (size_t K = R + 1; K < N; ++K) {
        if (J >= T->Rows[K]->Cells.size()) continue;
        TkvTableCell* D = T->Rows[K]->Cells[J].get();
        if (MergeOf(D) != mcoContinue) break;
        LastCont = D;
      }
      if (LastCont) LastCont->TableCellProperties->VMergeCells = mcoEnd;
    }
}

namespace {
TkvMergeCellsOption MergeOf(const TkvTableCell* C) {
  return C && C->TableCellProperties ? C->TableCellProperties->VMergeCells : mcoNone;
}
const TkvBorder* BorderOf(const std::map<TkvBorderType, TkvBorder*>& M, TkvBorderType S) {
  auto It = M.find(S);
  return It == M.end() ? nullptr : It->second;
}
// The rule drawn along the top (ATop) or the bottom of cell C of row Row (RowIndex in its
// table), as CellBorders chooses it: the cell's own border of that side, else the table's
// inside rule between rows, else the table's top or bottom.
const TkvBorder* EdgeRuleOf(const TkvTable& T, const TkvTableRow& Row, const TkvTableCell& C,
                            int32_t RowIndex, bool ATop) {
  const TkvBorderType Side = ATop ? TkvBorderType::Top : TkvBorderType::Bottom;
  if (C.TableCellProperties) {
    const auto& Own = C.TableCellProperties->borders;
    if (auto It = Own.find(Side); It != Own.end() && It->second) return It->second.get();
  }
  if (!T.TableProperties) return nullptr;
  const auto& Src = Row.TablePropertiesException && !Row.TablePropertiesException->borders.empty()
                        ? Row.TablePropertiesException->borders
                        : T.TableProperties->borders;
  const bool Inside = ATop ? RowIndex > 0 : RowIndex + 1 < static_cast<int32_t>(T.Rows.size());
  if (Inside && BorderOf(Src, TkvBorderType::InsideH)) return BorderOf(Src, TkvBorderType::InsideH);
  return BorderOf(Src, Side);
}

// How far a rule of B drawn along a cell's edge reaches into the cell (pixels): half its
// width, the rule being centred on the edge.
int32_t RuleInside(const TkvBorder* B) {
  if (!B || B->BorderWidth <= 0) return 0;
  return std::max(1, RoundHalfEven(B->BorderWidth * 96.0 / 72.0)) / 2;
}

// Whether the paragraph holds nothing but inline pictures, each no wider than AWidth (and
// runs of empty text).
bool OnlyPicturesWithin(const TkvParagraph& P, int32_t AWidth) {
  bool Any = false;
  auto Fits = [&](const TkvDocItem* I) {
    if (const auto* T = dynamic_cast<const TkvTextitem*>(I))
      return T->Text.find_first_not_of(u"\r\n") == std::u16string::npos;
    const auto* Img = dynamic_cast<const TkvWordImage*>(I);
    if (!Img || !Img->IsInLine || Img->GetWidth() > AWidth) return false;
    Any = true;
    return true;
  };
  for (int32_t K = 0; K < P.GetCount(); ++K) {
    const TkvDocItem* I = P.GetItem(K);
    if (const auto* Run = dynamic_cast<const TkvRun*>(I)) {
      for (const TkvDocItem* J : Run->Items())
        if (!Fits(J)) return false;
    } else if (!Fits(I)) {
      return false;
    }
  }
  return Any;
}
}  // namespace

bool TkvTableLayoutEngine::LayoutCell(TkvTable* T, TkvTableRow* Row, TkvTableCell* Cell, int32_t X,
                                      int32_t Y, int32_t Width, int32_t Available,
                                      int32_t& ResumeRow, int32_t RowIndex, int32_t Depth) {
  Cell->startY = Y;
  Cell->PageNumber = FPageNum;
  Cell->CompletelyRendered = true;
  const TkvMargin* TM = T->TableProperties ? T->TableProperties->Margins.get() : nullptr;
  int32_t ML = TM ? TM->Left : 7, MR = TM ? TM->Right : 7, MT = TM ? TM->Top : 0;
  const TkvMargin* CM =
      Cell->TableCellProperties ? Cell->TableCellProperties->CellMargins.get() : nullptr;
  if (CM) {
    if (CM->Left > 0) ML = CM->Left;
    if (CM->Right > 0) MR = CM->Right;
    if (CM->Top > 0) MT = CM->Top;
  }
  ML = Length(ML);
  MR = Length(MR);
  MT = Length(MT);
  // A cell laid out at less than half its own width (its row scaled down to a region far
  // narrower than the table) keeps its side margins in the same proportion: margins of
  // full width would leave a cell scaled to a few pixels no room for a letter, and its
  // words would cover the cells beside.
  if (Width >= 0 && int64_t{Width} * 2 < Cell->Width) {
    ML = ClampTo<int32_t>(int64_t{std::max(0, ML)} * Width / Cell->Width);
    MR = ClampTo<int32_t>(int64_t{std::max(0, MR)} * Width / Cell->Width);
  }
  // The text starts below the part of the top rule that lies inside the cell, then its
  // padding, and the cell's height keeps the part of its bottom rule inside it: a thick rule
  // never covers the text. A cell that continues a merge above has no top rule of its own,
  // and one a merge continues below none at its bottom.
  if (MergeOf(Cell) != mcoContinue && MergeOf(Cell) != mcoEnd)
    MT = SatAdd(MT, RuleInside(EdgeRuleOf(*T, *Row, *Cell, RowIndex, true)));
  const int32_t BottomRule = MergeOf(Cell) != mcoRestart && MergeOf(Cell) != mcoContinue
                                 ? RuleInside(EdgeRuleOf(*T, *Row, *Cell, RowIndex, false))
                                 : 0;
  const int32_t TextLeft = SatAdd(X, ML), TextTop = SatAdd(Y, MT);
  const TRect Region(TextLeft, TextTop, SatAdd(TextLeft, std::max(1, SatSub(SatSub(Width, ML), MR))),
                     SatAdd(TextTop, std::max(0, SatSub(Available, MT))));
  FPl->SetDisplayRegion(Region);
  FPl->Restart();
  // A cell's first line may pass the region's foot only where nothing better can be had: in
  // a row at the top of its page (it would not fit on the next one either), or in a row of
  // exact height, which is cut at its height. A row lower on the page that reaches the foot
  // (the body's end above the footer) gives the lines that do not fit to the next page.
  FPl->FreshPage = FForceSplit || Row->TableRowProperties->HeightSpacingRule == srExact;
  const TkvPageLayoutEngine::TDrawingMark Floats = FPl->MarkDrawings();
  TkvCauseForCompletion Cause = cfcRegionEnd;
  int32_t Content = 0, LastAfter = 0;
  bool Unfinished = false;
  const int32_t First = Cell->ItemIndex;
  for (int32_t I = First; I < static_cast<int32_t>(Cell->DocItems.size()); ++I) {
    TkvDocItem* Item = Cell->DocItems[I];
    const int32_t RunIdx = I == First ? Cell->RunIndex : 0;
    const int32_t RunItemIdx = I == First ? Cell->RunItemIndex : 0;
    bool Full = false;
    if (auto* P = dynamic_cast<TkvParagraph*>(Item)) {
      FinalProps(P);
      P->OwnFinalParagraphProperties()->PageBreakBefore = false;
      const bool WasInCell = FPl->InTableCell;
      FPl->InTableCell = true;
      Full = FPl->ProcessParagraph(P, Cause, FNumPages, &Cell->InternalElements, RunIdx, -1,
                                   RunItemIdx, HFTag);
      FPl->InTableCell = WasInCell;
      FPl->FinalizeLayout();
      for (TkvDocItem* E : FPl->TakePageElements()) Cell->InternalElements.push_back(E);
      LastAfter = Length(FinalProps(P)->SpaceAfter);
      if (Full && FPl->PrevPara == P) {
        Unfinished = true;
        Cell->ItemIndex = I;
        Cell->RunIndex = FPl->LeftOverRunIndex;
        Cell->RunItemIndex = FPl->LeftOverRunItemIndex;
      } else if (Full && I + 1 < static_cast<int32_t>(Cell->DocItems.size())) {
        Unfinished = true;
        Cell->ItemIndex = I + 1;
        Cell->RunIndex = Cell->RunItemIndex = 0;
      }
    } else if (auto* Nested = dynamic_cast<TkvTable*>(Item)) {
      if (Depth + 1 < kMaxNesting) {
        if (!Nested->TableProperties->ShadeApplied) {
          if (Cell->TableCellProperties && Cell->TableCellProperties->ShadeApplied)
            Nested->TableProperties->SetFillColor(Cell->TableCellProperties->FillColor);
          else if (T->TableProperties->ShadeApplied)
            Nested->TableProperties->SetFillColor(T->TableProperties->FillColor);
        }
        const TRect Outer = FPl->DisplayRegion();
        // The cell's row index is 0 for a nested table not begun, else its resume row + 1.
        TkvPageStatus Inner(FPageState.InitialSectionIndex);
        Inner.LeftOverRowIndex = Cell->RowIndex - 1;
        TkvTableLayoutEngine TE(FSection, FPl, Inner, FPageTop);
        TE.HFTag = HFTag;
        Full = TE.ProcessTable(Nested, Cell->RowIndex > 0, FPageNum, FNumPages,
                               &Cell->InternalElements, false, Depth + 1);
        const int32_t EndY = FPl->Y();
        FPl->SetDisplayRegion(Outer);
        FPl->SetY(EndY);
        if (Full) {
          Unfinished = true;
          Cell->ItemIndex = I;
          Cell->RowIndex = std::max(0, Inner.LeftOverRowIndex) + 1;
        } else {
          Cell->RowIndex = 0;
        }
      }
    }
    Content = std::max(Content, SatSub(FPl->Y(), Y));
    Cell->endY = FPl->Y();
    if (Full) break;
  }
  if (!Unfinished) {
    Content = std::max(Content, SatSub(SatAdd(SatAdd(FPl->Y(), LastAfter), BottomRule), Y));
    Cell->ItemIndex = Cell->RunIndex = Cell->RunItemIndex = Cell->RowIndex = 0;
  }
  Cell->ContentHeight = Content;
  for (TkvDocItem* D : FPl->DrawingsSince(Floats)) FCellFloats.push_back({Cell, RowIndex, D});
  if (!Unfinished) return true;
  const TkvTableRowProperties& RP = *Row->TableRowProperties;
  if (RP.HeightSpacingRule == srExact) {
    // An exact row cuts what does not fit.
    Cell->ItemIndex = Cell->RunIndex = Cell->RunItemIndex = 0;
    return true;
  }
  if (RP.CantSplit && !FForceSplit) {
    Cell->CompletelyRendered = false;
    return false;
  }
  if (ResumeRow < 0) ResumeRow = RowIndex;
  Cell->CompletelyRendered = false;
  return MergeOf(Cell) == mcoRestart || MergeOf(Cell) == mcoContinue ? true : false;
}

void TkvTableLayoutEngine::CellBorders(TkvTable* T, int32_t RowIndex, int32_t CellIndex,
                                       int32_t Height, bool Overflow) {
  TkvTableRow* Row = T->Rows[RowIndex].get();
  TkvTableCell* C = Row->Cells[CellIndex].get();
  const int32_t X = C->StartX, Y = Row->startY, W = C->ActCellWidth;
  // Shading.
  const TkvTableCellProperties* CP = C->TableCellProperties.get();
  auto* Shade = new TkvGraphicRect(X, Y, W, Height);
  if (CP && CP->ShadeApplied)
    Shade->Brush.Color = CP->FillColor;
  else if (T->TableProperties->ShadeApplied)
    Shade->Brush.Color = T->TableProperties->FillColor;
  else
    Shade->IsFill = false;
  C->ShadingElements.push_back(Shade);
  const auto& Src = Row->TablePropertiesException && !Row->TablePropertiesException->borders.empty()
                        ? Row->TablePropertiesException->borders
                        : T->TableProperties->borders;
  const TkvMergeCellsOption M = MergeOf(C);
  const bool LastRow = RowIndex + 1 == static_cast<int32_t>(T->Rows.size());
  const bool LastCell = CellIndex + 1 == static_cast<int32_t>(Row->Cells.size());
  auto Own = [&](TkvBorderType S) -> const TkvBorder* {
    if (!CP) return nullptr;
    auto It = CP->borders.find(S);
    return It == CP->borders.end() ? nullptr : It->second.get();
  };
  auto Emit = [&](const TkvBorder* B, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    if (!B || B->BorderWidth <= 0) return;
    auto* L = new TkvLine(X1, Y1, X2, Y2);
    L->Pen.Color = B->Color;
    L->Pen.Width = std::max(1, RoundHalfEven(B->BorderWidth * 96.0 / 72.0));
    L->SetWidth(L->Pen.Width);
    C->BorderElements.push_back(L);
  };
  if ((M != mcoContinue && M != mcoEnd) || Row->startY == FOriginalDisplayRegion.Top) {
    const TkvBorder* B = Own(TkvBorderType::Top);
    if (!B)
      B = RowIndex > 0 && BorderOf(Src, TkvBorderType::InsideH)
              ? BorderOf(Src, TkvBorderType::InsideH)
              : BorderOf(Src, TkvBorderType::Top);
    Emit(B, X, Y, X + W, Y);
  }
  if ((M != mcoRestart && M != mcoContinue) || Overflow) {
    const TkvBorder* B = Own(TkvBorderType::Bottom);
    if (!B)
      B = !LastRow && BorderOf(Src, TkvBorderType::InsideH) ? BorderOf(Src, TkvBorderType::InsideH)
                                                            : BorderOf(Src, TkvBorderType::Bottom);
    Emit(B, X, Y + Height, X + W, Y + Height);
  }
  const TkvBorder* BL = Own(TkvBorderType::Left);
  if (!BL)
    BL = CellIndex > 0 && BorderOf(Src, TkvBorderType::InsideV)
             ? BorderOf(Src, TkvBorderType::InsideV)
             : BorderOf(Src, TkvBorderType::Left);
  Emit(BL, X, Y, X, Y + Height);
  const TkvBorder* BR = Own(TkvBorderType::Right);
  if (!BR)
    BR = !LastCell && BorderOf(Src, TkvBorderType::InsideV) ? BorderOf(Src, TkvBorderType::InsideV)
                                                            : BorderOf(Src, TkvBorderType::Right);
  Emit(BR, X + W, Y, X + W, Y + Height);
}

std::vector<int32_t> TkvTableLayoutEngine::RowWidths(TkvTable* T, TkvTableRow* Row, int32_t Left,
                                                     int32_t& ASkip) const {
  std::vector<int32_t> W(Row->Cells.size(), 0);
  const int32_t GridCount = static_cast<int32_t>(T->GridColumnWidths.size());
  const int32_t Before = std::max(0, Row->TableRowProperties->GridBefore);
  int32_t Grid = Before;
  // A row that starts later in the grid leaves the grid columns it skips empty.
  int64_t Skip = 0, GridTotal = 0;
  for (int32_t G = 0; G < GridCount; ++G) {
    GridTotal += std::max(0, T->GridColumnWidths[G]);
    if (G < Before) Skip += std::max(0, T->GridColumnWidths[G]);
  }
  int64_t Known = 0;
  int32_t Unknown = 0;
  for (size_t CI = 0; CI < Row->Cells.size(); ++CI) {
    TkvTableCell* C = Row->Cells[CI].get();
    int32_t V = C->ActCellWidth > 0 ? C->ActCellWidth : C->Width;
    const int32_t Span =
        C->TableCellProperties ? std::clamp(C->TableCellProperties->GridSpan, 1, 64) : 1;
    if (Grid < GridCount) {
      int64_t Sum = 0;
      for (int32_t G = Grid; G < std::min(GridCount, Grid + Span); ++G)
        Sum += std::max(0, T->GridColumnWidths[G]);
      if (Grid + Span > GridCount) Sum = std::max(0, T->GridColumnWidths[Grid]);
      // A grid column of no width says nothing: the cell's own width stands.
      if (Sum > 0) V = ClampTo<int32_t>(Sum);
    }
    Grid = SatAdd(Grid, Span);
    W[CI] = std::max(0, V);
    if (W[CI] > 0)
      Known += W[CI];
    else
      ++Unknown;
  }
  const int64_t Region = std::max(0, FOriginalDisplayRegion.Right - Left);
  // Known columns wider together than the region are cut at its edge. A little past it (a
  // table reaching into the margin) the last cell loses a little; further, the cells at the
  // edge would keep a sliver (a character a line) or nothing: then the table's columns are
  // scaled to the region, all rows by the same factor (that of the grid, when the grid is
  // the wider) so that they stay aligned. Cells of unknown width are not counted here.
  auto Slivers = [Region](int64_t AStart, const std::vector<int32_t>& AWidths, int64_t& ATotal) {
    bool R = false;
    ATotal = AStart;
    for (int32_t V : AWidths) {
      if (V > 0 && ATotal + V > Region && Region - ATotal < V / 2) R = true;
      ATotal += std::max(0, V);
    }
    return R;
  };
  int64_t Total = 0, Unused = 0;
  bool Sliver = Slivers(Skip, W, Total);
  if (GridTotal > 0)
    Sliver = Slivers(0, T->GridColumnWidths, Unused) || (Total > GridTotal && Sliver);
  const int64_t From = std::max(Total, GridTotal);
  // A centred table that stands on the page when centred keeps its columns (see
  // ProcessTable), unless this row reaches past its grid.
  if (FOwnWidth && Total <= GridTotal) Sliver = false;
  if (Sliver && From > Region && Region > 0) {
    Skip = Skip * Region / From;
    Known = 0;
    for (int32_t& V : W)
      if (V > 0) {
        V = ClampTo<int32_t>(std::max<int64_t>(1, int64_t{V} * Region / From));
        Known += V;
      }
  }
  if (Unknown > 0) {
    // Cells of unknown width share what the known ones leave of the region; when they
    // leave nothing, every cell of the row gets an equal share of it.
    int64_t Share = (Region - Known) / Unknown;
    if (Share < 8) Share = Region / static_cast<int64_t>(Row->Cells.size());
    for (int32_t& V : W)
      if (V == 0) V = ClampTo<int32_t>(std::max<int64_t>(Share, 1));
  }
  // Cells that come out narrower than their margins (boundaries a few twips apart in the
  // file, widths that round to nothing) leave their text no room: it would stand a letter
  // a line, spilling over the cells beside. When a cell holding text is that narrow and
  // the region has room for every cell, the table's width is shared along its grid: each
  // cell gets a share for every grid column it spans, so that the rows stay aligned. A
  // cell that holds only pictures no wider than itself (a spacer image of a pixel in a
  // hair-thin column) is not starved: its pictures fit it as they are.
  const int64_t Count = static_cast<int64_t>(W.size());
  if (Count > 0 && Region > 0) {
    const TkvMargin* TM = T->TableProperties ? T->TableProperties->Margins.get() : nullptr;
    bool Starved = false;
    for (size_t CI = 0; CI < W.size() && !Starved; ++CI) {
      const TkvTableCell* C = Row->Cells[CI].get();
      const TkvMargin* CM =
          C->TableCellProperties ? C->TableCellProperties->CellMargins.get() : nullptr;
      const int32_t ML = Length(CM && CM->Left > 0 ? CM->Left : TM ? TM->Left : 7);
      const int32_t MR = Length(CM && CM->Right > 0 ? CM->Right : TM ? TM->Right : 7);
      if (int64_t{W[CI]} - std::max(0, ML) - std::max(0, MR) > 1) continue;
      for (const TkvDocItem* I : C->DocItems)
        if (const auto* P = dynamic_cast<const TkvParagraph*>(I);
            P && P->GetCount() > 0 && !OnlyPicturesWithin(*P, W[CI])) {
          Starved = true;
          break;
        }
    }
    // Each cell's grid columns, and the width to share: the table's own, when it leaves
    // every grid column some room, else the region's.
    std::vector<int64_t> Spans(W.size(), 1);
    int64_t SpanTotal = 0;
    for (size_t CI = 0; CI < W.size(); ++CI) {
      const TkvTableCell* C = Row->Cells[CI].get();
      if (C->TableCellProperties) Spans[CI] = std::clamp(C->TableCellProperties->GridSpan, 1, 64);
      SpanTotal += Spans[CI];
    }
    int64_t Width = std::min<int64_t>(std::max(GridTotal, Total - Skip), Region);
    if (FOwnWidth && GridTotal >= Total) Width = GridTotal;
    if (Width < 16 * SpanTotal) Width = Region;
    if (Starved && Width / SpanTotal > 16) {
      Skip = 0;
      for (size_t CI = 0; CI < W.size(); ++CI)
        W[CI] = ClampTo<int32_t>(Width * Spans[CI] / SpanTotal);
    }
  }
  ASkip = ClampTo<int32_t>(Skip);
  return W;
}

void TkvTableCursors::SaveCell(TkvTableCell* C, int32_t ADepth) {
  FCells.push_back({C, C->CompletelyRendered, C->ItemIndex, C->RunIndex, C->RunItemIndex,
                    C->RowIndex});
  if (ADepth >= kMaxNesting) return;
  // Only the item the cell resumes at can be a table in progress: those before it are done
  // and no page touches them again, and those after it start afresh when they are reached.
  // Saving that one table's resume row (not every item and row of the cell) keeps a page's
  // save proportional to what the page lays out, however long the cell runs.
  if (C->ItemIndex < 0 || C->ItemIndex >= static_cast<int32_t>(C->DocItems.size())) return;
  auto* N = dynamic_cast<TkvTable*>(C->DocItems[C->ItemIndex]);
  if (!N || N->Rows.empty()) return;
  SaveRow(N, std::max(0, C->RowIndex - 1), ADepth + 1);
}

void TkvTableCursors::SaveRow(TkvTable* ATable, int32_t ARow, int32_t ADepth) {
  if (ARow >= static_cast<int32_t>(ATable->Rows.size())) return;
  FTables.push_back({ATable, ARow});
  for (auto& C : ATable->Rows[ARow]->Cells) SaveCell(C.get(), ADepth);
}

void TkvTableCursors::Save(TkvTable* ATable, int32_t ARow) {
  FCells.clear();
  FTables.clear();
  if (ATable) SaveRow(ATable, std::max(0, ARow), 0);
}

void TkvTableCursors::Restore() const {
  for (const TCell& C : FCells) {
    C.Cell->CompletelyRendered = C.Done;
    C.Cell->ItemIndex = C.Item;
    C.Cell->RunIndex = C.Run;
    C.Cell->RunItemIndex = C.RunItem;
    C.Cell->RowIndex = C.Row;
  }
  // The rows after a saved row were untouched when the page began: those the page reached
  // start again (the walk stops at the first row no page has begun).
  for (const auto& [Table, Row] : FTables)
    for (size_t R = static_cast<size_t>(Row) + 1; R < Table->Rows.size(); ++R) {
      bool Touched = false;
      for (auto& C : Table->Rows[R]->Cells) {
        Touched = Touched || C->CompletelyRendered || C->ItemIndex || C->RunIndex ||
                  C->RunItemIndex || C->RowIndex;
        C->CompletelyRendered = false;
        C->ItemIndex = C->RunIndex = C->RunItemIndex = C->RowIndex = 0;
      }
      if (!Touched) break;
    }
}

int32_t TkvTableLayoutEngine::MergedExactHeight(TkvTable* T, int32_t RowIndex, size_t CellIndex) {
  int64_t Sum = 0;
  for (size_t R = static_cast<size_t>(RowIndex); R < T->Rows.size(); ++R) {
    TkvTableRow* Row = T->Rows[R].get();
    // A row without this cell is stepped over, as the merge itself steps over it.
    if (CellIndex >= Row->Cells.size()) continue;
    const TkvMergeCellsOption M = MergeOf(Row->Cells[CellIndex].get());
    if (R > static_cast<size_t>(RowIndex) && M != mcoContinue && M != mcoEnd) break;
    const TkvTableRowProperties& RP = *Row->TableRowProperties;
    if (RP.HeightSpacingRule != srExact) return -1;
    Sum += std::max(0, RoundHalfEven(RP.Height * 96.0 / 1440.0));
    if (M == mcoEnd) break;
  }
  return ClampTo<int32_t>(std::min<int64_t>(Sum, kMaxLength));
}

int32_t TkvTableLayoutEngine::ExactCellClipHeight(TkvTable* T, int32_t RowIndex, size_t CellIndex) {
  TkvTableRow* Row = T->Rows[static_cast<size_t>(RowIndex)].get();
  if (Row->TableRowProperties->HeightSpacingRule != srExact || CellIndex >= Row->Cells.size())
    return -1;
  const TkvTableCell* C = Row->Cells[CellIndex].get();
  if (C->InternalElements.empty()) return -1;
  int32_t Height = Row->ActRowHeight;
  if (MergeOf(C) == mcoRestart) {
    // A cell merged down has the room of the rows it spans; it is cut only where every
    // one of them is exact.
    Height = MergedExactHeight(T, RowIndex, CellIndex);
    if (Height < 0) return -1;
  }
  // A cell whose content stays within the row needs no cut.
  return C->ContentHeight > Height ? std::max(0, Height) : -1;
}

TkvTableLayoutEngine::TRowResult TkvTableLayoutEngine::LayoutRow(TkvTable* T, int32_t RowIndex,
                                                                 int32_t Top, int32_t Left,
                                                                 bool FirstOnPage,
                                                                 int32_t& ResumeRow,
                                                                 int32_t Depth) {
  TRowResult Res;
  TkvTableRow* Row = T->Rows[RowIndex].get();
  Row->startY = Top;
  Row->PageNumber = FPageNum;
  const TkvTableRowProperties& RP = *Row->TableRowProperties;
  const bool IsHeader = RP.IsHeader;
  struct TSaved {
    bool Done;
    int32_t Item, Run, RunItem, RowI;
  };
  std::vector<TSaved> Saved;
  for (auto& C : Row->Cells)
    Saved.push_back(
        {C->CompletelyRendered, C->ItemIndex, C->RunIndex, C->RunItemIndex, C->RowIndex});
  auto Restore = [&] {
    for (size_t I = 0; I < Row->Cells.size(); ++I) {
      TkvTableCell* C = Row->Cells[I].get();
      C->CompletelyRendered = Saved[I].Done;
      C->ItemIndex = Saved[I].Item;
      C->RunIndex = Saved[I].Run;
      C->RunItemIndex = Saved[I].RunItem;
      C->RowIndex = Saved[I].RowI;
      FreeLayoutMade(C->InternalElements);
    }
  };
  // A row that must stay whole but is first on its page could go nowhere better: it splits.
  FForceSplit = FirstOnPage;
  const int32_t RowHeightPx = RoundHalfEven(RP.Height * 96.0 / 1440.0);
  const int32_t Bottom = FOriginalDisplayRegion.Bottom;
  int32_t Skip = 0;
  const std::vector<int32_t> Widths = RowWidths(T, Row, Left, Skip);
  int32_t X = SatAdd(Left, Skip);
  int32_t Height = 0;
  bool AnyLaid = false, Borders = false, AnyElements = false;
  for (size_t CI = 0; CI < Row->Cells.size(); ++CI) {
    TkvTableCell* C = Row->Cells[CI].get();
    int32_t W = Widths[CI];
    if (SatAdd(X, W) > FOriginalDisplayRegion.Right && X < FOriginalDisplayRegion.Right &&
        !FOwnWidth)
      W = FOriginalDisplayRegion.Right - X;
    C->ActCellWidth = std::max(0, W);
    C->StartX = X;
    FreeLayoutMade(C->InternalElements);
    FreeLayoutMade(C->ShadingElements);
    FreeLayoutMade(C->BorderElements);
    const TkvMergeCellsOption M = MergeOf(C);
    // A cell finished on an earlier page of a row that goes on is not laid out again; a
    // repeated header row is laid out whole on every page.
    if (!C->CompletelyRendered || IsHeader) {
      const bool LayThis = M != mcoContinue && M != mcoEnd;
      if (M != mcoRestart && M != mcoContinue) Borders = true;
      if (LayThis) {
        int32_t Avail = Bottom - FPl->Y();
        if (RP.HeightSpacingRule == srExact) {
          if (Bottom < SatAdd(Top, RowHeightPx) && !FirstOnPage) {
            Restore();
            Res.Overflow = true;
            return Res;
          }
          Avail = RowHeightPx;
          // A cell merged down over further rows has the room of all of them: the sum of
          // their heights when every one is exact (what passes that is cut), else what is
          // left of the region (a row of another rule grows to the cell's end).
          if (M == mcoRestart) {
            const int32_t Span = MergedExactHeight(T, RowIndex, CI);
            Avail = Span >= 0 ? std::max(RowHeightPx, std::min(Span, Bottom - Top)) : Bottom - Top;
          }
        } else {
          Avail = Bottom - Top;
        }
        const bool Done =
            LayoutCell(T, Row, C, X, Top, C->ActCellWidth, Avail, ResumeRow, RowIndex, Depth);
        AnyLaid = true;
        if (!C->InternalElements.empty()) AnyElements = true;
        if (!Done) {
          Res.Unfinished = true;
          if ((RP.CantSplit || T->CantSplit) && !FForceSplit) {
            Restore();
            Res.Overflow = true;
            return Res;
          }
        }
        if (M != mcoRestart) Height = std::max(Height, C->ContentHeight);
      }
    }
    X = SatAdd(X, C->ActCellWidth);
  }
  const TkvMargin* TM = T->TableProperties->Margins.get();
  if (TM && TM->Bottom > 0) Height = SatAdd(Height, TM->Bottom);
  // A cell ending a vertical merge stretches the row to the merged cell's end.
  for (size_t CI = 0; CI < Row->Cells.size(); ++CI) {
    if (MergeOf(Row->Cells[CI].get()) != mcoEnd) continue;
    for (int32_t R = RowIndex - 1; R >= 0; --R) {
      if (CI >= T->Rows[R]->Cells.size()) continue;
      TkvTableCell* Start = T->Rows[R]->Cells[CI].get();
      if (MergeOf(Start) == mcoRestart) {
        if (Start->PageNumber == FPageNum)
          Height = std::max(Height, SatSub(SatAdd(Start->startY, Start->ContentHeight), Top));
        if (!Start->CompletelyRendered) Res.Overflow = true;
        break;
      }
    }
  }
  if (RP.HeightSpacingRule == srExact) {
    Height = RowHeightPx;
  } else if (RP.HeightSpacingRule == srAtleast || RowHeightPx > 0) {
    Height = std::max(Height, std::min(RowHeightPx, Bottom - FPageTop));
  }
  if (SatAdd(Top, Height) > Bottom && !FirstOnPage &&
      (RP.HeightSpacingRule != srAuto || RowHeightPx > 0) && !Res.Unfinished) {
    if (ResumeRow < 0) ResumeRow = RowIndex;
    Restore();
    Res.Overflow = true;
    return Res;
  }
  Res.Height = Height;
  Row->ActRowHeight = Height;
  FPl->SetY(SatAdd(Top, Height));
  if (!AnyLaid && !Borders) return Res;
  if (Res.Unfinished && !AnyElements) return Res;
  for (size_t CI = 0; CI < Row->Cells.size(); ++CI)
    CellBorders(T, RowIndex, static_cast<int32_t>(CI), Height, Res.Unfinished);
  return Res;
}

void TkvTableLayoutEngine::DropRowFloats(int32_t ARow,
                                         const TkvPageLayoutEngine::TDrawingMark& AMark) {
  FPl->DropDrawingsSince(AMark);
  std::erase_if(FCellFloats, [ARow](const TCellFloat& F) { return F.Row >= ARow; });
}

void TkvTableLayoutEngine::MoveCellFloats(const TkvTableCell* ACell, int32_t ADx, int32_t ADy) {
  for (const TCellFloat& F : FCellFloats) {
    if (F.Cell != ACell) continue;
    TkvDrawingPlacement* Pl = PlacementOf(F.Drawing);
    if (!Pl) continue;
    // Only what is placed from the cell's text moves: from its column or a character
    // across, from its paragraph or line down; the page's and margins' places stay.
    const int32_t DX =
        Pl->HRelativePosition == hrpColumn || Pl->HRelativePosition == hrpCharacter ? ADx : 0;
    const int32_t DY =
        Pl->VRelativePosition == vrpParagraph || Pl->VRelativePosition == vrpLine ? ADy : 0;
    if (!DX && !DY) continue;
    F.Drawing->ShiftByOffset(DX, DY);
    for (auto& R : Pl->Region.PathItems) R->ShiftByOffset(DX, DY);
  }
}

bool TkvTableLayoutEngine::ProcessTable(TkvTable* ATable, bool ALeftOverTable, int32_t APageNum,
                                        TkvNumPagesFieldList* ANumPages,
                                        std::vector<TkvDocItem*>* ADestList, bool ANewSection,
                                        int32_t ADepth) {
  if (!ATable || ATable->Rows.empty()) return false;
  // The cells are laid out by the same page engine, which starts each cell afresh and frees
  // what it holds: the items it holds of the text before the table (a text box's or a
  // header's paragraphs, borders) are set aside and put back in front of the table's.
  struct THeld {
    TkvPageLayoutEngine* Pl;
    std::vector<TkvDocItem*> Items;
    ~THeld() {
      std::vector<TkvDocItem*>& Now = Pl->PageElements();
      Now.insert(Now.begin(), Items.begin(), Items.end());
    }
  } Held{FPl, FPl->TakePageElements()};
  FPageNum = APageNum;
  FNumPages = ANumPages;
  NormaliseMerges(ATable);
  auto* Tag = static_cast<TkvTableTag*>(ATable->Tag.get());
  auto Fresh = [&] {
    for (auto& Row : ATable->Rows)
      for (auto& C : Row->Cells) {
        C->CompletelyRendered = false;
        C->ItemIndex = C->RunIndex = C->RunItemIndex = C->RowIndex = 0;
      }
  };
  if (!ALeftOverTable) {
    ATable->PageNumber = APageNum;
    // A table begun afresh (again, when its page is laid out once more) starts every cell.
    Fresh();
  }
  FOriginalDisplayRegion = FPl->DisplayRegion();
  const int32_t StartY = FPl->Y();
  const TkvTableProperties& TP = *ATable->TableProperties;
  int32_t Left = FOriginalDisplayRegion.Left;
  if (TP.HorizontalAnchor == taMargin)
    Left += TP.XPos;
  else if (TP.HorizontalAnchor == taPage)
    Left = TP.XPos;
  if (TP.Indent != 0) Left += TP.Indent;
  {
    // A centred table wider than the text area of a page of one column, as a web page's
    // layout table: it is centred on the text area, reaching into both margins, when that
    // keeps it on the page. Tables in cells, text boxes and columns keep to their region.
    int64_t Grid = 0;
    for (int32_t G : ATable->GridColumnWidths) Grid += std::max(0, G);
    const TRect& R = FOriginalDisplayRegion;
    const int64_t Extra = Grid - (R.Right - R.Left);
    const int64_t Half = (Extra + 1) / 2;
    const bool PageWide = FSection && FSection->PageMargin && FSection->Columns.size() <= 1 &&
                          FSection->ColumnsCount <= 1 && R.Left == FSection->PageMargin->Left &&
                          R.Right == FSection->PageWidth - FSection->PageMargin->Right;
    FOwnWidth = ADepth == 0 && PageWide && TP.TableAlignment == haCenter &&
                !TP.IsFloatingTable && Left == R.Left && Extra > 0 && Half <= R.Left &&
                Half <= int64_t{FSection->PageWidth} - R.Right;
  }
  int32_t Y = StartY;
  if (!ALeftOverTable && TP.VerticalAnchor == taText && TP.IsFloatingTable) Y += TP.YPos;
  const bool RenderHeaders = Tag->RenderHeaderRows && !Tag->HeaderRowIndices.empty();
  int32_t Start = 0;
  if (ALeftOverTable) Start = std::max(0, FPageState.LeftOverRowIndex);
  std::vector<int32_t> Order;
  if (ALeftOverTable && RenderHeaders && Tag->HeaderRowIndices.front() < Start)
    for (int32_t H : Tag->HeaderRowIndices)
      if (H < Start) Order.push_back(H);
  for (int32_t R = Start; R < static_cast<int32_t>(ATable->Rows.size()); ++R) Order.push_back(R);
  int32_t ResumeRow = -1;
  bool Left_ = false;
  // Only a table at the top of its region places a row that is too tall (it could go
  // nowhere better); lower on a page the row moves on.
  bool FirstOnPage = ANewSection || ALeftOverTable || StartY <= FOriginalDisplayRegion.Top;
  std::vector<int32_t> Laid;
  const TkvPageLayoutEngine::TDrawingMark TableFloats = FPl->MarkDrawings();
  try {
    for (size_t K = 0; K < Order.size(); ++K) {
      const int32_t R = Order[K];
      TkvTableRow* Row = ATable->Rows[R].get();
      FPl->SetDisplayRegion(FOriginalDisplayRegion);
      FPl->SetY(Y);
      // A row that does not stay on this page starts again where it stood on the next.
      TkvTableCursors RowBefore;
      RowBefore.Save(ATable, R);
      const TkvPageLayoutEngine::TDrawingMark RowFloats = FPl->MarkDrawings();
      TRowResult RR = LayoutRow(ATable, R, Y, Left, FirstOnPage, ResumeRow, ADepth);
      const bool Over =
          RR.Overflow || (SatAdd(Y, RR.Height) > FOriginalDisplayRegion.Bottom && !FirstOnPage);
      if (Over && !(RR.Height > 0 && !RR.Overflow && FirstOnPage)) {
        if (Row->TableRowProperties->IsHeader && !ANewSection && !ALeftOverTable) {
          // The header does not fit: the whole table moves on.
          for (int32_t L : Laid)
            for (auto& C : ATable->Rows[L]->Cells) {
              FreeLayoutMade(C->InternalElements);
              FreeLayoutMade(C->ShadingElements);
              FreeLayoutMade(C->BorderElements);
            }
          Laid.clear();
          DropRowFloats(0, TableFloats);
          Fresh();
          FPageState.LeftOverTable = ATable;
          FPageState.LeftOverRowIndex = 0;
          FPl->SetDisplayRegion(FOriginalDisplayRegion);
          FPl->SetY(StartY);
          return true;
        }
        FPageState.LeftOverTable = ATable;
        FPageState.LeftOverRowIndex = ResumeRow >= 0 ? ResumeRow : R;
        if (RR.Unfinished && RR.Height > 0) {
          Laid.push_back(R);
        } else {
          RowBefore.Restore();
          DropRowFloats(R, RowFloats);
        }
        Left_ = true;
        Y = SatAdd(Y, RR.Unfinished ? RR.Height : 0);
        break;
      }
      Laid.push_back(R);
      Y = SatAdd(Y, RR.Height);
      if (RR.Height > 0) FirstOnPage = false;
      if (RR.Unfinished) {
        FPageState.LeftOverTable = ATable;
        FPageState.LeftOverRowIndex = ResumeRow >= 0 ? ResumeRow : R;
        Left_ = true;
        break;
      }
    }
  } catch (const std::exception&) {
    // A failure inside a row: what was laid stays, and the table goes on from the next row
    // on the next call rather than ending in silence.
    if (!Laid.empty() && Laid.back() + 1 < static_cast<int32_t>(ATable->Rows.size())) {
      FPageState.LeftOverTable = ATable;
      FPageState.LeftOverRowIndex = Laid.back() + 1;
      Left_ = true;
    } else {
      throw;
    }
  }
  // Vertical alignment in cells.
  for (int32_t R : Laid) {
    TkvTableRow* Row = ATable->Rows[R].get();
    for (auto& C : Row->Cells) {
      const TkvVAlignment VA =
          C->TableCellProperties ? C->TableCellProperties->CellVerticalAlignment : vaTop;
      if ((VA != vaCenter && VA != vaBottom) || C->InternalElements.empty()) continue;
      int32_t Span = Row->ActRowHeight;
      if (MergeOf(C.get()) == mcoRestart) {
        const size_t J = &C - &Row->Cells[0];
        for (size_t K = R + 1; K < ATable->Rows.size(); ++K) {
          if (J >= ATable->Rows[K]->Cells.size()) continue;
          Span += ATable->Rows[K]->ActRowHeight;
          if (MergeOf(ATable->Rows[K]->Cells[J].get()) == mcoEnd) break;
        }
      }
      int32_t Shift = Row->startY + Span - C->endY;
      if (VA == vaCenter) Shift = RoundHalfEven(Shift / 2.0);
      if (Shift <= 0) continue;
      MoveCellFloats(C.get(), 0, Shift);
      for (TkvDocItem* E : C->InternalElements) {
        if (auto* L = dynamic_cast<TkvTextLine*>(E)) {
          L->ShiftTextItems(0, Shift);
          L->ShiftByOffset(0, Shift);
        } else if (auto* Ln = dynamic_cast<TkvLine*>(E)) {
          Ln->ShiftLine(0, Shift);
        } else {
          E->ShiftByOffset(0, Shift);
        }
      }
    }
  }
  // Table alignment.
  if (TP.TableAlignment != haLeft) {
    int32_t RightEdge = Left;
    for (int32_t R : Laid)
      for (auto& C : ATable->Rows[R]->Cells)
        RightEdge = std::max(RightEdge, C->StartX + C->ActCellWidth);
    int32_t Off = FOriginalDisplayRegion.Right - RightEdge;
    if (TP.TableAlignment == haCenter) Off = RoundHalfEven(Off / 2.0);
    if (Off != 0)
      for (int32_t R : Laid)
        for (auto& C : ATable->Rows[R]->Cells) {
          for (auto* List : {&C->InternalElements, &C->ShadingElements, &C->BorderElements})
            for (TkvDocItem* E : *List) {
              if (auto* L = dynamic_cast<TkvTextLine*>(E)) {
                L->ShiftTextItems(Off, 0);
                L->ShiftByOffset(Off, 0);
              } else if (auto* Ln = dynamic_cast<TkvLine*>(E)) {
                Ln->ShiftLine(Off, 0);
              } else {
                E->ShiftByOffset(Off, 0);
              }
            }
          MoveCellFloats(C.get(), Off, 0);
          C->StartX += Off;
        }
  }
  // Output: shading, text, borders; header rows give copies (they repeat on later pages).
  std::vector<TkvDocItem*>& Out = ADestList ? *ADestList : FPl->PageElements();
  auto Emit = [&](std::vector<TkvDocItem*>& List, bool Header) {
    for (TkvDocItem* E : List) {
      if (Header) {
        if (auto Copy = E->Clone()) Out.push_back(Copy.release());
      } else {
        Out.push_back(E);
      }
    }
    if (Header)
      FreeLayoutMade(List);
    else
      List.clear();
  };
  for (auto Which : {0, 1, 2})
    for (int32_t R : Laid) {
      TkvTableRow* Row = ATable->Rows[R].get();
      const bool Header = Row->TableRowProperties->IsHeader;
      for (size_t CI = 0; CI < Row->Cells.size(); ++CI) {
        TkvTableCell* C = Row->Cells[CI].get();
        // A row of exact height cuts what its cells hold past it: the text of a cell that
        // reaches below the row is drawn within the cell's box only.
        const int32_t Cut = Which == 1 ? ExactCellClipHeight(ATable, R, CI) : -1;
        if (Cut >= 0) Out.push_back(new TkvClipRect(C->StartX, Row->startY, C->ActCellWidth, Cut, cmIntersect));
        Emit(Which == 0   ? C->ShadingElements
             : Which == 1 ? C->InternalElements
                          : C->BorderElements,
             Header);
        if (Cut >= 0) Out.push_back(new TkvResetClip());
      }
    }
  FPl->SetDisplayRegion(FOriginalDisplayRegion);
  FPl->SetY(std::max(Y, StartY));
  FPl->PrevPara = nullptr;
  if (!Left_) {
    if (FPageState.LeftOverTable == ATable) FPageState.LeftOverTable = nullptr;
    FPageState.LeftOverRowIndex = -1;
    Fresh();
  }
  return Left_;
}

}  // namespace vellumo::kvconv
