// The page driver: the document's items supplied in order, sections and their page set-up,
// columns, footnotes, and the flow of the body from page to page.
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

// ================================================================ element supply

TkvElementExtractor::TkvElementExtractor(TkvWordParser* AParser) : FParser(AParser) {}

void TkvElementExtractor::PopulateElements() {
  if (Finished) return;
  TkvMainDocumentParser* DP = FParser->GetDocumentParser();
  std::unique_ptr<std::vector<TkvSection*>> Secs = DP->Sections();
  std::vector<TkvDocItem*> Items = DP->GetEnumerator();
  if (Secs) {
    for (size_t I = 0; I < Secs->size(); ++I) {
      TkvLayoutEngineHelper(Canvas, &HeaderFooterFloatOffsets).LayoutSectionsHeaderAndFooter(
          (*Secs)[I], static_cast<int32_t>(I), &NumPagesFieldList);
      Sections.push_back((*Secs)[I]);
    }
    size_t Current = 0;
    for (TkvDocItem* It : Items) {
      Elements.push_back(It);
      if (Sections.empty()) continue;
      Sections[Current]->Add(It);
      if (auto* P = dynamic_cast<TkvParagraph*>(It)) {
        if (P->ContainsSection && Current + 1 < Sections.size()) ++Current;
        P->Parent = Sections[Current];
      }
    }
  } else {
    for (TkvDocItem* It : Items)
      if (auto* S = dynamic_cast<TkvSection*>(It)) {
        Sections.push_back(S);
        for (TkvDocItem* C : S->Items()) {
          Elements.push_back(C);
          C->Parent = S;
        }
      }
  }
  Finished = true;
}

// ================================================================ the page driver

TkvWordLayoutEngine::TkvWordLayoutEngine(TkvWordParser* AParser) : FParser(AParser) {
  if (DefaultCanvasClass)
    FCanvas = DefaultCanvasClass();
  else
    FCanvas = std::make_unique<TkvVCLCanvas>();
  FExtractor = std::make_unique<TkvElementExtractor>(AParser);
  FExtractor->Canvas = FCanvas.get();
  FExtractor->BufferCount = 250;
  FExtractor->PopulateElements();
}

TkvWordLayoutEngine::~TkvWordLayoutEngine() = default;

bool TkvWordLayoutEngine::ElementsExhausted() const {
  return FCurrentPos >= static_cast<int32_t>(FExtractor->Elements.size());
}

TRect TkvWordLayoutEngine::SectionBodyRegion() const {
  const TkvSection* S = CurrentSection();
  const TkvPageMargins& M = *S->PageMargin;
  const int32_t HeaderExtent = FCurrentHeaderTop == 0 ? 0 : std::max(FCurrentHeaderTop, M.Header);
  const int32_t Top = M.Top <= 0 ? -M.Top : std::max(M.Top, HeaderExtent);
  const int32_t FooterExtent =
      FCurrentFooterBottom == 0 ? 0 : std::max(FCurrentFooterBottom, M.Footer);
  const int32_t Bottom = M.Bottom < 0 ? -M.Bottom : std::max(M.Bottom, FooterExtent);
  return TRect(M.Left, Top, S->PageWidth - M.Right, S->PageHeight - Bottom - FFootnoteReserve);
}

namespace {

void CollectFootnotes(const TkvDocItem* AItem,
                      const std::map<const TkvRunProperties*, const TkvFootnote*>& ANotes,
                      std::vector<const TkvFootnote*>& AOut, int32_t ADepth) {
  if (ADepth > kMaxNesting) return;
  if (const auto* T = dynamic_cast<const TkvTextitem*>(AItem)) {
    auto It = ANotes.find(T->RunProperties);
    if (It != ANotes.end() && std::find(AOut.begin(), AOut.end(), It->second) == AOut.end())
      AOut.push_back(It->second);
  } else if (const auto* C = dynamic_cast<const TkvCompositeDocItem*>(AItem)) {
    for (const TkvDocItem* I : C->Items()) CollectFootnotes(I, ANotes, AOut, ADepth + 1);
  }
}

// Room between the body and the notes; the separator line is drawn in its middle.
constexpr int32_t kFootnoteGap = 16;

}  // namespace

std::vector<const TkvFootnote*> TkvWordLayoutEngine::FootnotesOn(
    const std::vector<TkvDocItem*>& AItems) {
  if (!FFootnotesRead) {
    FFootnotesRead = true;
    const std::vector<TkvFootnote>* Notes = nullptr;
    try {
      if (TkvMainDocumentParser* M = FParser ? FParser->GetDocumentParser() : nullptr)
        Notes = M->Footnotes();
    } catch (const EAbstractError&) {
    }
    if (Notes)
      for (const TkvFootnote& F : *Notes)
        if (F.Reference && !F.Items.empty()) FFootnotes.emplace(F.Reference, &F);
  }
  std::vector<const TkvFootnote*> Out;
  if (FFootnotes.empty()) return Out;
  for (const TkvDocItem* I : AItems)
    if (IsLayoutMade(I)) CollectFootnotes(I, FFootnotes, Out, 0);
  return Out;
}

int32_t TkvWordLayoutEngine::LayoutFootnotes(const std::vector<TFootnoteCursor>& ANotes,
                                             int32_t ALeft, int32_t ARight, int32_t ATop,
                                             int32_t ABottom, std::vector<TkvDocItem*>* AOut,
                                             std::vector<TFootnoteCursor>* ARest) {
  TkvPageLayoutEngine E(CurrentSection(), TRect(ALeft, ATop, ARight, ABottom), FpageNumber,
                        FCurrentSectionIndex, FCanvas.get());
  std::vector<TkvDocItem*> Lines;
  if (ARest) ARest->clear();
  for (size_t K = 0; K < ANotes.size(); ++K) {
    TFootnoteCursor C = ANotes[K];
    bool Full = false;
    for (; C.Item < C.Note->Items.size(); ++C.Item, C.Run = C.RunItem = 0) {
      auto* P = dynamic_cast<TkvParagraph*>(C.Note->Items[C.Item]);
      if (!P) continue;  // notes hold paragraphs only
      // A paragraph resumed where an earlier page stopped goes on without its first-line
      // indent and space before (a measuring pass may have laid it out whole since).
      ParaTag(P)->OverflowedParagraph = C.Run + C.RunItem > 0;
      TkvCauseForCompletion Cause = cfcRegionEnd;
      Full = E.ProcessParagraph(P, Cause, &FExtractor->NumPagesFieldList, &Lines, C.Run, -1,
                                C.RunItem, nullptr);
      if (E.PrevPara == P) {
        // Unfinished: the rest of this paragraph comes first on the next page.
        C.Run = E.LeftOverRunIndex;
        C.RunItem = E.LeftOverRunItemIndex;
        Full = true;
        break;
      }
      if (Full) {
        ++C.Item;
        C.Run = C.RunItem = 0;
        break;
      }
    }
    if (Full) {
      if (ARest) {
        if (C.Item < C.Note->Items.size()) ARest->push_back(C);
        ARest->insert(ARest->end(), ANotes.begin() + std::ptrdiff_t(K + 1), ANotes.end());
      }
      break;
    }
  }
  E.FinalizeLayout();
  for (TkvDocItem* I : E.TakePageElements()) Lines.push_back(I);
  const int32_t Bottom = E.Y();
  if (AOut)
    AOut->insert(AOut->end(), Lines.begin(), Lines.end());
  else
    FreeLayoutMade(Lines);
  return Bottom;
}

void TkvWordLayoutEngine::PlaceFootnotes(const TRect& ARegion, std::vector<TkvDocItem*>& ABody,
                                         int32_t& AY, const std::function<void()>& ALayoutAgain) {
  // What the page before could not hold comes first, then the notes of this page's marks.
  std::vector<TFootnoteCursor> Carry = std::move(FFootnoteCarry);
  FFootnoteCarry.clear();
  auto WithPageNotes = [&](const std::vector<const TkvFootnote*>& ANotes) {
    std::vector<TFootnoteCursor> All = Carry;
    for (const TkvFootnote* N : ANotes) All.push_back(TFootnoteCursor{N});
    return All;
  };
  std::vector<TFootnoteCursor> Notes = WithPageNotes(FootnotesOn(ABody));
  if (Notes.empty()) return;
  // The room the notes want, at most half the body: the page again with it kept free.
  // Less room moves marks to the next page, never brings new ones, so one pass serves.
  const int32_t Height = LayoutFootnotes(Notes, ARegion.Left, ARegion.Right, 0,
                                         std::numeric_limits<int32_t>::max() / 4, nullptr, nullptr);
  const int32_t Wanted = std::max(0, Height) + kFootnoteGap;
  int32_t Reserve = std::clamp(Wanted, 0, std::max(0, (ARegion.Bottom - ARegion.Top) / 2));
  FFootnoteReserve = Reserve;
  ALayoutAgain();
  FFootnoteReserve = 0;
  // Once the body has ended, the notes may take everything below its last line.
  const bool BodyEnded =
      ElementsExhausted() && !FPageState.LeftOverParagraph && !FPageState.LeftOverTable;
  if (BodyEnded && Wanted > Reserve)
    Reserve = std::max(Reserve, std::min(Wanted, ARegion.Bottom - std::max(AY, ARegion.Top)));
  Notes = WithPageNotes(FootnotesOn(ABody));
  if (Notes.empty()) return;
  const bool NotesOnly = BodyEnded && ABody.empty();
  const int32_t NotesTop = ARegion.Bottom - Reserve;
  const int32_t RuleY = NotesTop + kFootnoteGap / 2;
  auto* Rule =
      new TkvLine(ARegion.Left, RuleY, ARegion.Left + (ARegion.Right - ARegion.Left) / 4, RuleY);
  Rule->Pen.Width = 1;
  Rule->SetWidth(1);
  ABody.push_back(Rule);
  // A note longer than the room goes on at the foot of the next page (pages of notes alone
  // follow the body's end until every note is out).
  LayoutFootnotes(Notes, ARegion.Left, ARegion.Right, NotesTop + kFootnoteGap, ARegion.Bottom,
                  &ABody, &FFootnoteCarry);
  // A page of notes alone that cannot take the next line of a note never will.
  if (NotesOnly && !FFootnoteCarry.empty() && FFootnoteCarry == Carry)
    throw ExLayoutError("A footnote holds content that does not fit on any page (page " +
                        std::to_string(FpageNumber) + ")");
}

bool TkvWordLayoutEngine::FillRegion(TkvPageLayoutEngine& E, std::vector<TkvDocItem*>& AOut,
                                     bool& ASectionBreak, bool& AInterrupted, int32_t /*AMaxItems*/,
                                     std::vector<TkvDocItem*>* ABegun) {
  TkvCauseForCompletion Cause = cfcRegionEnd;
  while (true) {
    if (FPageState.LeftOverTable) {
      TkvTable* T = FPageState.LeftOverTable;
      TkvTableLayoutEngine TE(CurrentSection(), &E, FPageState, E.DisplayRegion().Top);
      const bool More =
          TE.ProcessTable(T, true, FpageNumber, &FExtractor->NumPagesFieldList, &AOut, E.FreshPage);
      E.FreshPage = false;
      if (More) return true;
      continue;
    }
    TkvParagraph* P = FPageState.LeftOverParagraph;
    int32_t Run = FPageState.LeftOverRunIndex, RunItem = FPageState.LeftOverRunItemIndex;
    TkvDocItem* Item = P;
    if (!Item) {
      if (ElementsExhausted() || FExtractor->Stop) return false;
      Item = FExtractor->Elements[FCurrentPos++];
      Run = RunItem = 0;
      FPageRawItems.push_back(Item);
    }
    if (ABegun) ABegun->push_back(Item);
    if (auto* T = dynamic_cast<TkvTable*>(Item)) {
      E.TopAfterFullPage = false;
      E.SetY(E.Y() + std::max(E.PrevParaAfterSpace, 0));
      TkvTableLayoutEngine TE(CurrentSection(), &E, FPageState, E.DisplayRegion().Top);
      const bool More = TE.ProcessTable(T, false, FpageNumber, &FExtractor->NumPagesFieldList,
                                        &AOut, E.FreshPage);
      E.FreshPage = false;
      E.PrevParaAfterSpace = 0;
      if (More) return true;
      continue;
    }
    auto* Para = dynamic_cast<TkvParagraph*>(Item);
    if (!Para) continue;
    const bool Full = E.ProcessParagraph(Para, Cause, &FExtractor->NumPagesFieldList, &AOut, Run,
                                         -1, RunItem, nullptr);
    FPageBreakEncountered = E.PageBreakEncountered;
    if (Cause == cfcObstacleObject) {
      AInterrupted = true;
      return true;
    }
    if (E.PrevPara == Para) {
      FPageState.LeftOverParagraph = Para;
      FPageState.LeftOverRunIndex = E.LeftOverRunIndex;
      FPageState.LeftOverRunItemIndex = E.LeftOverRunItemIndex;
    } else {
      FPageState.LeftOverParagraph = nullptr;
      FPageState.LeftOverRunIndex = FPageState.LeftOverRunItemIndex = 0;
      if (Para->ContainsSection &&
          FCurrentSectionIndex + 1 < static_cast<int32_t>(FExtractor->Sections.size())) {
        ++FCurrentSectionIndex;
        FCurrentSectionPageNumber = 0;
        ASectionBreak = true;
        return true;
      }
    }
    if (Full) return true;
  }
}

void TkvWordLayoutEngine::LayoutRegion(int32_t& AY, std::vector<TkvDocItem*>& AOut,
                                       bool& AInterrupted) {
  for (int32_t Guard = 0; Guard < 1000; ++Guard) {
    TkvSection* S = CurrentSection();
    TRect Body = SectionBodyRegion();
    // A continuous section that begins below the top of the page does not begin a fresh
    // page: a page break before its first paragraph is made.
    const bool BelowTop = AY > Body.Top;
    Body.Top = std::max(Body.Top, AY);
    TkvPageLayoutEngine E(S, Body, FpageNumber, FCurrentSectionIndex, FCanvas.get());
    if (BelowTop) E.FreshPage = false;
    E.TopAfterFullPage = FTopAfterFullPage && !BelowTop;
    E.DrawingItems = FPageDrawings;
    for (TkvDocItem* D : FPageDrawings)
      if (dynamic_cast<TkvWordImage*>(D)) E.VisitedImages.insert(D);
    // Drawings of the header and footer that stand over the body push its text aside as
    // the body's own do; one larger than the body is left out (text avoidance passes over
    // such a drawing, and would then miss the body's own drawings after it).
    const size_t OwnDrawings = E.DrawingItems.size();
    for (TkvDocItem* D : FHeaderFooterFloats) {
      const TRect Room = PlacementOf(D)->Region.Bounds();
      if (D->GetWidth() <= Body.Right - Body.Left && D->GetHeight() <= Body.Bottom - Body.Top &&
          Room.Right - Room.Left <= Body.Right - Body.Left + 1000)
        E.DrawingItems.push_back(D);
    }
    const size_t HeaderFooterDrawings = E.DrawingItems.size() - OwnDrawings;
    E.ReportedObstacles = &FReportedObstacles;
    E.FloatOffsets = &FBodyFloatOffsets;
    E.PrevParaAfterSpace = FPrevAfterSpace;
    bool SectionBreak = false;
    const int32_t Columns =
        std::max<int32_t>(S->ColumnsCount, static_cast<int32_t>(S->Columns.size()));
    std::vector<TkvDocItem*> Region;
    if (Columns <= 1) {
      FillRegion(E, Region, SectionBreak, AInterrupted, 0, nullptr);
      E.FinalizeLayout();
      for (TkvDocItem* I : E.TakePageElements()) Region.push_back(I);
    } else {
      // Column widths: the section's own, or equal shares of the body.
      // Widths and gaps from the file are bounded here, once: the pen's sums across the
      // columns then stay in range whatever a reader let through.
      const int32_t Space =
          S->SpaceBetweenColumns >= 0 ? std::min(S->SpaceBetweenColumns, kMaxLength) : 48;
      std::vector<std::pair<int32_t, int32_t>> Cols;
      if (!S->Columns.empty() && !S->EqualWidthColumns) {
        for (const auto& C : S->Columns)
          Cols.push_back({std::clamp(C->Width, 1, kMaxLength), std::clamp(C->space, 0, kMaxLength)});
      } else {
        const int64_t Free = int64_t{Body.Right} - Body.Left - int64_t{Space} * (Columns - 1);
        const int32_t W = ClampTo<int32_t>(std::max<int64_t>(1, Free / Columns));
        for (int32_t I = 0; I < Columns; ++I) Cols.push_back({W, Space});
      }
      // Remember where the region began, to lay it out again balanced.
      const int32_t StartPos = FCurrentPos;
      const TkvPageStatus StartState = FPageState;
      TkvTableCursors StartCells;
      StartCells.Save(StartState.LeftOverTable, StartState.LeftOverRowIndex);
      const int32_t StartSection = FCurrentSectionIndex,
                    StartSectionPage = FCurrentSectionPageNumber;
      const size_t StartRaw = FPageRawItems.size();
      // Each laid-out column's left and right edges, the foot of its text and whether it
      // holds anything: the rules between columns are drawn from these.
      struct TColumnExtent {
        int32_t Left, Right, Bottom;
        bool Filled;
      };
      std::vector<TColumnExtent> Extents;
      // Total: the heights of the columns added up, in 64 bits (sixty-four columns of a
      // page of the largest height pass 32 bits).
      auto LayColumns = [&](int32_t Height, std::vector<TkvDocItem*>& Out, int64_t& Total,
                            int32_t& Count) {
        int32_t X = Body.Left;
        Total = Count = 0;
        Extents.clear();
        for (const auto& [W, Sp] : Cols) {
          const int32_t Bottom = Height > 0 ? Body.Top + Height : Body.Bottom;
          E.SetDisplayRegion(TRect(X, Body.Top, SatAdd(X, W), Bottom));
          E.Restart();
          if (BelowTop && X == Body.Left) E.FreshPage = false;
          if (X != Body.Left) E.TopAfterFullPage = false;
          auto* Col = new TkvColumn();
          std::vector<TkvDocItem*> Items;
          FillRegion(E, Items, SectionBreak, AInterrupted, 0, nullptr);
          E.FinalizeLayout();
          for (TkvDocItem* I : E.TakePageElements()) Items.push_back(I);
          Total += int64_t{E.Y()} - Body.Top;
          Count += static_cast<int32_t>(Items.size());
          Extents.push_back({X, SatAdd(X, W), E.Y(), !Items.empty()});
          for (TkvDocItem* I : Items) Col->Add(I);
          Out.push_back(Col);
          X = SatAdd(X, SatAdd(W, Sp));
          if (SectionBreak || AInterrupted) break;
        }
      };
      int64_t Total = 0;
      int32_t Count = 0;
      LayColumns(0, Region, Total, Count);
      const bool Balance = SectionBreak && !AInterrupted &&
                           (CurrentSection()->SectionType == stContinuous ||
                            CurrentSection()->SectionType == stColumnSection);
      if (Balance) {
        const int32_t F = RoundHalfEven(
            RoundHalfEven(Total + RoundHalfEven(Total / double(std::max(Count, 1))) * 1.5) /
            double(Columns));
        if (F < Body.Bottom - Body.Top) {
          FreeLayoutMade(Region);
          FCurrentPos = StartPos;
          FPageState = StartState;
          StartCells.Restore();
          FCurrentSectionIndex = StartSection;
          FCurrentSectionPageNumber = StartSectionPage;
          FPageRawItems.resize(StartRaw);
          SectionBreak = false;
          const TkvSection* Saved = S;
          (void)Saved;
          LayColumns(F, Region, Total, Count);
          E.SetY(Body.Top + F);
        }
      }
      // The rule between columns: a thin black line in the middle of each gap before a
      // column that holds text, from the region's top to the foot of its longest column.
      if (S->LineBetweenColumns && Extents.size() > 1) {
        int32_t Foot = Body.Top;
        for (const TColumnExtent& C : Extents) Foot = std::max(Foot, C.Bottom);
        for (size_t I = 1; I < Extents.size() && Foot > Body.Top; ++I) {
          if (!Extents[I].Filled) continue;
          const int32_t X =
              static_cast<int32_t>((int64_t{Extents[I - 1].Right} + Extents[I].Left) / 2);
          auto* Rule = new TkvLine(X, Body.Top, X, Foot);
          Rule->Pen.Color = TkvRGBColor{0, 0, 0};
          Rule->Pen.Width = 1;
          Rule->SetWidth(1);
          Region.push_back(Rule);
        }
      }
    }
    // The body's own drawings are the page's; those of the header and footer are theirs.
    for (size_t K = 0; K < E.DrawingItems.size(); ++K) {
      TkvDocItem* D = E.DrawingItems[K];
      if (K >= OwnDrawings && K < OwnDrawings + HeaderFooterDrawings) continue;
      if (std::find(FPageDrawings.begin(), FPageDrawings.end(), D) == FPageDrawings.end())
        FPageDrawings.push_back(D);
    }
    FRawPageTextItems.Insert(E.RawSearchItems);
    for (TkvDocItem* D : E.BackgroundItems) AOut.push_back(D);
    for (TkvDocItem* I : Region) AOut.push_back(I);
    for (TkvDocItem* D : E.ForegroundItems) AOut.push_back(D);
    AY = E.Y();
    FPrevAfterSpace = E.PrevParaAfterSpace;
    FPageEndedFull = !SectionBreak && !FPageBreakEncountered;
    if (AInterrupted) return;
    if (!SectionBreak) return;
    const TkvSectionType T = CurrentSection()->SectionType;
    if (T != stContinuous && T != stColumnSection) return;
    FCurrentSectionPageNumber = std::max(FCurrentSectionPageNumber, 1);
  }
}

void TkvWordLayoutEngine::LayoutPage(std::vector<TkvDocItem*>& AList, std::vector<bool>& AOwned) {
  PrepareHeaderFooter();
  FRawPageTextItems = TkvRawPageTextItems();
  if (FHeader && FHeader->RawPageTextItems) FRawPageTextItems.Insert(*FHeader->RawPageTextItems);
  std::vector<TkvDocItem*> Body;
  const int32_t StartSection = FCurrentSectionIndex, StartSectionPage = FCurrentSectionPageNumber;
  const int32_t StartPos = FCurrentPos;
  const TkvPageStatus StartState = FPageState;
  // The cells of a table the page goes on with move on as the page is laid out: laid out
  // again, the page starts them where they stood.
  TkvTableCursors StartCells;
  StartCells.Save(StartState.LeftOverTable, StartState.LeftOverRowIndex);
  const TRect Region = SectionBodyRegion();
  int32_t Y = Region.Top;
  bool Interrupted = false;
  FPrevAfterSpace = 0;
  auto Again = [&] {
    FreeLayoutMade(Body);
    FCurrentPos = StartPos;
    FPageState = StartState;
    StartCells.Restore();
    FCurrentSectionIndex = StartSection;
    FCurrentSectionPageNumber = StartSectionPage;
    FPageRawItems.clear();
    Interrupted = false;
    Y = Region.Top;
    FPrevAfterSpace = 0;
    FRawPageTextItems = TkvRawPageTextItems();
    if (FHeader && FHeader->RawPageTextItems) FRawPageTextItems.Insert(*FHeader->RawPageTextItems);
    LayoutRegion(Y, Body, Interrupted);
  };
  LayoutRegion(Y, Body, Interrupted);
  // A floating drawing that landed on text already placed: the page again, text flowing
  // round the drawings met so far. Each drawing interrupts at most once, so this ends.
  for (int32_t Pass = 0; Interrupted && Pass < 16; ++Pass) Again();
  // Footnotes of the marks on the page (and those the page before left over) at its foot.
  PlaceFootnotes(Region, Body, Y, [&] {
    Again();
    for (int32_t Pass = 0; Interrupted && Pass < 16; ++Pass) Again();
  });
  ShowStyleRefs(StartSection);
  // Header, page border behind, drawings, body, footer, border in front. A header or
  // footer with page fields is laid out again for other pages: unless the page is drawn
  // before the next is made, it holds copies of its items.
  auto Push = [&](TkvDocItem* I, bool Owned) {
    AList.push_back(I);
    AOwned.push_back(Owned);
  };
  TkvSection* S = FExtractor->Sections[StartSection];
  (void)S;
  if (FHeader) {
    auto* Tag = dynamic_cast<TkvHeaderFooterElementTag*>(FHeader->Tag.get());
    if (Tag && !Tag->PageFieldList.empty() && !FPagesDrawnOneByOne) {
      for (TkvDocItem* I : FHeader->layoutedElements())
        if (auto C = I->Clone()) Push(C.release(), true);
    } else {
      Push(FHeader, false);
    }
  }
  std::vector<TkvDocItem*> Back;
  AddBorderLines(Back, pbzBack);
  for (TkvDocItem* I : Back) Push(I, true);
  // The floating drawings stack as Word stacks them: those behind the text under it, the
  // rest over it, each layer by its z-order (a higher one over a lower one; equal ones in
  // the order they were met).
  std::vector<TkvDocItem*> Behind, InFront, Text;
  auto Float = [&](TkvDocItem* D) {
    const TkvDrawingPlacement* Pl = PlacementOf(D);
    (Pl && Pl->BehindDoc ? Behind : InFront).push_back(D);
  };
  for (TkvDocItem* D : FPageDrawings)
    if (std::find(Body.begin(), Body.end(), D) == Body.end()) Float(D);
  for (TkvDocItem* I : Body) {
    const TkvDrawingPlacement* Pl = PlacementOf(I);
    if (Pl && !Pl->IsInLine)
      Float(I);
    else
      Text.push_back(I);
  }
  SortByZOrder(Behind);
  SortByZOrder(InFront);
  for (TkvDocItem* D : Behind) Push(D, false);
  for (TkvDocItem* I : Text) Push(I, IsLayoutMade(I));
  for (TkvDocItem* D : InFront) Push(D, false);
  if (FFooter) {
    auto* Tag = dynamic_cast<TkvHeaderFooterElementTag*>(FFooter->Tag.get());
    if (Tag && !Tag->PageFieldList.empty() && !FPagesDrawnOneByOne) {
      for (TkvDocItem* I : FFooter->layoutedElements())
        if (auto C = I->Clone()) Push(C.release(), true);
    } else {
      Push(FFooter, false);
    }
    if (FFooter->RawPageTextItems) FRawPageTextItems.Insert(*FFooter->RawPageTextItems);
  }
  std::vector<TkvDocItem*> Front;
  AddBorderLines(Front, pbzFront);
  for (TkvDocItem* I : Front) Push(I, true);
}

std::unique_ptr<TkvWordPage> TkvWordLayoutEngine::GetNextPage() {
  if (FExtractor->Stop || FExtractor->Sections.empty()) return nullptr;
  if (ElementsExhausted() && !FPageState.LeftOverParagraph && !FPageState.LeftOverTable &&
      FFootnoteCarry.empty())
    return nullptr;
  ++FpageNumber;
  FPageDrawings.clear();
  FReportedObstacles.clear();
  FPageRawItems.clear();
  FPageBreakEncountered = false;
  FTopAfterFullPage = FPageEndedFull;
  FPageEndedFull = false;
  FPageState.InitialSectionIndex = FCurrentSectionIndex;
  if (FCurrentSectionPageNumber < 1) FCurrentSectionPageNumber = 1;
  TkvSection* S = CurrentSection();
  const int32_t Width = S->PageWidth, Height = S->PageHeight;
  std::vector<TkvDocItem*> List;
  std::vector<bool> Owned;
  const int32_t PosBefore = FCurrentPos;
  const TkvParagraph* LeftBefore = FPageState.LeftOverParagraph;
  const int32_t RunBefore = FPageState.LeftOverRunIndex,
                ItemBefore = FPageState.LeftOverRunItemIndex;
  const TkvTable* TableBefore = FPageState.LeftOverTable;
  const int32_t RowBefore = FPageState.LeftOverRowIndex;
  TkvTableCursors CellsBefore;
  CellsBefore.Save(FPageState.LeftOverTable, FPageState.LeftOverRowIndex);
  const std::vector<TFootnoteCursor> NotesBefore = FFootnoteCarry;
  LayoutPage(List, Owned);
  auto Page = std::make_unique<TkvWordPage>(Width, Height, S->PageMargin->Left, S->PageMargin->Top,
                                            S->PageMargin->Right, S->PageMargin->Bottom);
  for (size_t I = 0; I < List.size(); ++I) {
    TkvDocItem* It = List[I];
    if (auto* L = dynamic_cast<TkvTextLine*>(It)) {
      L->PageNumber = FpageNumber - 1;
      for (TkvDocItem* C : L->Items()) C->PageNumber = FpageNumber - 1;
    }
    Page->AddElement(It, Owned[I]);
  }
  Page->WordPageSearchItems = FRawPageTextItems;
  Page->SetRawElements(FPageRawItems);
  ++FCurrentSectionPageNumber;
  for (TkvField* F : FExtractor->NumPagesFieldList)
    if (F->TextItem) {
      const std::string N = std::to_string(FpageNumber);
      F->TextItem->SetText(std::u16string(N.begin(), N.end()));
    }
  // A page that took nothing from the document (no item, no line of a paragraph, no line
  // of any cell of a table row, no line of a note), several times in a row, means content
  // no page can hold: stop with an error rather than make pages for ever. What a page
  // holds besides does not count: headers and borders come back on every page.
  bool NoProgress =
      FCurrentPos == PosBefore && FPageState.LeftOverParagraph == LeftBefore &&
      FPageState.LeftOverRunIndex == RunBefore && FPageState.LeftOverRunItemIndex == ItemBefore &&
      FPageState.LeftOverTable == TableBefore && FPageState.LeftOverRowIndex == RowBefore &&
      FFootnoteCarry == NotesBefore;
  if (NoProgress) {
    TkvTableCursors CellsAfter;
    CellsAfter.Save(FPageState.LeftOverTable, FPageState.LeftOverRowIndex);
    NoProgress = CellsAfter == CellsBefore;
  }
  const bool Ended = ElementsExhausted() && !FPageState.LeftOverParagraph &&
                     !FPageState.LeftOverTable && FFootnoteCarry.empty();
  FConsecutiveBlankPagesCount = NoProgress && !Ended ? FConsecutiveBlankPagesCount + 1 : 0;
  if (FConsecutiveBlankPagesCount >= 3)
    throw ExLayoutError("The document holds content that does not fit on any page (page " +
                        std::to_string(FpageNumber) + ")");
  return Page;
}

namespace {

void JoinItem(TkvDocItem* AItem, int32_t ADepth) {
  if (ADepth > kMaxNesting) return;
  if (auto* P = dynamic_cast<TkvParagraph*>(AItem)) {
    if (auto* Tag = dynamic_cast<TkvparagraphTag*>(P->Tag.get())) Tag->JoinTextRuns();
  } else if (auto* T = dynamic_cast<TkvTable*>(AItem)) {
    for (auto& Row : T->Rows)
      for (auto& Cell : Row->Cells)
        for (TkvDocItem* I : Cell->DocItems) JoinItem(I, ADepth + 1);
  }
}

}  // namespace

void TkvWordLayoutEngine::ReleaseFinishedItems() {
  const auto& Elements = FExtractor->Elements;
  const int32_t End = std::min(FCurrentPos, static_cast<int32_t>(Elements.size()));
  for (; FReleasedUpTo < End; ++FReleasedUpTo) {
    TkvDocItem* I = Elements[FReleasedUpTo];
    // The item the next page goes on with is still in use.
    if (I == FPageState.LeftOverParagraph || I == FPageState.LeftOverTable) break;
    JoinItem(I, 0);
  }
}

void DrawWordPage(TkvWordPage& APage, TCanvas& ACanvas, int32_t AWidth, int32_t AHeight) {
  ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
  TkvVCLCanvas Canvas(ACanvas);
  APage.DrawItems(&Canvas);
}

}  // namespace vellumo::kvconv
