// Lines and paragraphs: one region filled with paragraphs; items placed on lines, tabs,
// breaks, fields and inline items, lines aligned and justified, drop caps and frames.
#include "convert/core/layout/kvWordLayoutManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "convert/core/framework/kvmCanvas.h"
#include "platform/fonts/Fonts.h"
#include "platform/fonts/Shaping.h"
#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SafeMath.h"

#include "convert/core/layout/kvWordLayoutShared.h"

namespace vellumo::kvconv {

using namespace wordlayout;

namespace {

// How far below its top a text item's base line is drawn, in pixels (see FontDrawnAscent).
double DrawnAscent(const TkvFont& AFont) { return FontDrawnAscent(AFont); }

// Whether a line may break after the item, and before it.
bool BreaksAfter(const TkvTextitem* T) {
  if (T->Text.empty()) return false;
  const TkvTextItemTag* Tag = TextItemTagOf(T);
  const char16_t C = T->Text.back();
  return C == u' ' || C == 0xF020 || C == u'-' || IsIdeograph(C) ||
         (Tag && Tag->SoftHyphenEnd);
}
bool BreaksBefore(const TkvTextitem* T) {
  return T->Text.empty() || T->Text[0] == u' ' || IsIdeograph(T->Text[0]);
}

// East Asian punctuation that never starts a line: closing brackets and quotes, the
// ideographic comma and full stop and their full-width and half-width forms, small kana,
// iteration and prolonged-sound marks, the middle dot, and full-width ! ? : ;.
bool NeverStartsLine(char16_t C) {
  static constexpr std::u16string_view Chars =
      u"\u3001\u3002\u3009\u300B\u300D\u300F\u3011\u3015\u3017\u3019\u301B\u301E\u301F"  // closing
      u"\uFF09\uFF3D\uFF5D\uFF60\uFF63\uFF0C\uFF0E\uFF61\uFF64"  // full and half width
      u"\u3005\u303B\u309D\u309E\u30FB\u30FC\u30FD\u30FE\uFF65"  // iteration, dot, long
      u"\uFF01\uFF1F\uFF1A\uFF1B"                                // ! ? : ;
      u"\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u308E\u3095\u3096"   // small
      u"\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3\u30E5\u30E7\u30EE\u30F5\u30F6";  // kana
  return Chars.find(C) != std::u16string_view::npos;
}

// East Asian opening brackets and quotes, which never end a line.
bool NeverEndsLine(char16_t C) {
  static constexpr std::u16string_view Chars =
      u"\u3008\u300A\u300C\u300E\u3010\u3014\u3016\u3018\u301A\u301D\uFF08\uFF3B\uFF5B\uFF5F\uFF62";
  return Chars.find(C) != std::u16string_view::npos;
}

// Whether a line may not end between A and B (A may be nullptr: not a text item) for
// the punctuation of East Asian text.
bool HeldTogether(const TkvTextitem* A, const TkvTextitem* B) {
  return (B && !B->Text.empty() && NeverStartsLine(B->Text[0])) ||
         (A && !A->Text.empty() && NeverEndsLine(A->Text.back()));
}

// Places the items of a laid-out line in display order. The line was laid out left to
// right in reading order; a line with right-to-left text is then reordered by the
// bidirectional levels of its characters: from the highest level down to the lowest odd
// one, every stretch of items at that level or above is turned round inside the space it
// takes (each item's ink mirrored about the stretch's middle), so that the gaps and
// justification between items stay with them. An item takes the level of its first
// character that is not a blank; pictures and text boxes count as neutral objects.
// ABlanks: the width of each item's trailing blanks. In the reading-order layout a word's
// ink is followed by its blanks; a word drawn right to left shows its blanks on its left,
// so its box starts that much before its ink. AParagraphDirection: 1 right to left, 0 left
// to right, -1 that of the line's first strong character.
void OrderLineByLevels(const std::vector<TkvDocItem*>& AItems, const std::vector<int32_t>& ABlanks,
                       int32_t AParagraphDirection) {
  std::u16string Text;
  std::vector<std::pair<size_t, size_t>> Spans;  // each item's code units in Text
  for (TkvDocItem* C : AItems) {
    const size_t From = Text.size();
    if (auto* T = dynamic_cast<TkvTextitem*>(C))
      Text += T->Text.empty() ? std::u16string(1, u' ') : T->Text;
    else
      Text += u'\uFFFC';
    Spans.emplace_back(From, Text.size());
  }
  const int32_t LineDirection = FirstStrongDirection(Text);
  bool AnyRTL = false;
  for (char16_t Ch : Text)
    if (FirstStrongDirection(std::u16string_view(&Ch, 1)) == 1) {
      AnyRTL = true;
      break;
    }
  if (!AnyRTL || AItems.size() < 2 || ABlanks.size() != AItems.size()) return;
  const bool RTLParagraph = (AParagraphDirection >= 0 ? AParagraphDirection : LineDirection) == 1;
  std::vector<uint8_t> UnitLevel(Text.size(), RTLParagraph ? 1 : 0);
  for (const TScriptItem& I : ItemizeText(Text, RTLParagraph))
    for (int32_t U = std::max(0, I.Start); U < I.End && U < int32_t(Text.size()); ++U)
      UnitLevel[size_t(U)] = I.Level;
  struct TPlaced {
    TkvDocItem* Item;
    uint8_t Level;
    int32_t InkLeft, InkRight;  // the word without its trailing blanks
    bool DrawnRTL;              // its blanks stand on its left
  };
  std::vector<TPlaced> Line;
  uint8_t Highest = 0, LowestOdd = 0xFF;
  for (size_t K = 0; K < AItems.size(); ++K) {
    const auto [From, To] = Spans[K];
    size_t At = From;
    while (At + 1 < To && Text[At] == u' ') ++At;
    const uint8_t L = UnitLevel[At];
    const int32_t X = AItems[K]->GetX();
    const int32_t Ink = std::max(0, AItems[K]->GetWidth() - std::max(0, ABlanks[K]));
    auto* T = dynamic_cast<TkvTextitem*>(AItems[K]);
    Line.push_back({AItems[K], L, X, X + Ink, T && FirstStrongDirection(T->Text) == 1});
    Highest = std::max(Highest, L);
    if (L & 1) LowestOdd = std::min(LowestOdd, L);
  }
  if (LowestOdd == 0xFF) return;
  for (int32_t Level = Highest; Level >= LowestOdd; --Level)
    for (size_t K = 0; K < Line.size();) {
      if (Line[K].Level < Level) {
        ++K;
        continue;
      }
      size_t E = K;
      while (E < Line.size() && Line[E].Level >= Level) ++E;
      if (E - K > 1) {
        int32_t Left = Line[K].InkLeft, Right = Line[K].InkRight;
        for (size_t J = K; J < E; ++J) {
          Left = std::min(Left, Line[J].InkLeft);
          Right = std::max(Right, Line[J].InkRight);
        }
        for (size_t J = K; J < E; ++J) {
          TPlaced& P = Line[J];
          const int32_t NewLeft = Left + Right - P.InkRight;
          P.InkRight = Left + Right - P.InkLeft;
          P.InkLeft = NewLeft;
        }
        std::reverse(Line.begin() + std::ptrdiff_t(K), Line.begin() + std::ptrdiff_t(E));
      }
      K = E;
    }
  // Each item's box where its ink now stands: a word drawn right to left has its blanks
  // before its ink.
  for (const TPlaced& P : Line) {
    const int32_t Blank = P.Item->GetWidth() - (P.InkRight - P.InkLeft);
    const int32_t X = P.DrawnRTL ? P.InkLeft - Blank : P.InkLeft;
    P.Item->ShiftByOffset(X - P.Item->GetX(), 0);
  }
}

TSize MeasurePilcrow(TkvBaseCanvas* C, TkvParagraphProperties* PP) {
  TkvFont F;
  F.Name = "Times New Roman";
  F.Size = 10;
  if (PP && PP->RunProperties) {
    if (!PP->RunProperties->GetFontName().empty()) F.Name = PP->RunProperties->GetFontName();
    if (PP->RunProperties->FontSize != kUnset)
      F.Size = PP->RunProperties->FontSize;
    else
      PP->RunProperties->FontSize = 10;
  }
  return MeasureTextInFont(C, F, u"\u00B6");
}

}  // namespace

TkvPageLayoutEngine::TkvPageLayoutEngine(TkvSection* ACurrentSection, const TRect& ADisplayRegion,
                                         int32_t APageNum, int32_t ACurrentSectionIndex,
                                         TkvBaseCanvas* ACanvas)
    : Section(ACurrentSection),
      PageNumber(APageNum),
      SectionIndex(ACurrentSectionIndex),
      Canvas(ACanvas),
      FDisplayRegion(ADisplayRegion),
      FX(ADisplayRegion.Left),
      FY(ADisplayRegion.Top),
      FPrevY(ADisplayRegion.Top) {}

TkvPageLayoutEngine::~TkvPageLayoutEngine() {
  FlushBorders();
  FreeLayoutMade(FPageElements);
}

std::vector<TkvDocItem*> TkvPageLayoutEngine::TakePageElements() {
  std::vector<TkvDocItem*> R = std::move(FPageElements);
  FPageElements.clear();
  return R;
}

void TkvPageLayoutEngine::SetDisplayRegion(const TRect& R) {
  FDisplayRegion = R;
  FX = R.Left;
  FY = R.Top;
  FPrevY = R.Top;
}

void TkvPageLayoutEngine::Restart() {
  PrevParaAfterSpace = 0;
  FPrevY = FY;
  PrevPara = nullptr;
  LeftOverRunIndex = LeftOverRunItemIndex = 0;
  FPrevParaStyleID.clear();
  FreeLayoutMade(FPageElements);
  FreshPage = true;
  RawSearchItems = TkvRawPageTextItems();
}

int32_t TkvPageLayoutEngine::GetLineSpacing(const TkvParagraphProperties* APP, int32_t H) const {
  if (!APP || APP->LineSpacing == kUnset || APP->LineSpacing <= 0) return H;
  const double Twips = APP->LineSpacing * 96.0 / 1440.0;
  int32_t R;
  switch (APP->LineSpacingRule) {
    case srExact:
      R = RoundHalfEven(Twips);
      break;
    case srAtleast:
      R = RoundHalfEven(std::max<double>(H, Twips));
      break;
    default:
      R = RoundHalfEven(H * static_cast<double>(APP->LineSpacing) / 240.0);
      break;
  }
  // A spacing from the file far beyond any page still leaves positions room to add up.
  return std::min(R, kMaxLength);
}

void TkvPageLayoutEngine::FinalizeLayout() { FlushBorders(); }

void TkvPageLayoutEngine::RecordResume(TParaState& S, int32_t AChildIndex, int32_t AItemIndex) {
  S.Full = true;
  if (S.Recorded) return;
  S.Recorded = true;
  PrevPara = S.P;
  LeftOverRunIndex = AChildIndex;
  LeftOverRunItemIndex = AItemIndex;
}

TkvTextLine* TkvPageLayoutEngine::NewLine(TParaState& S, int32_t AHeight) {
  auto* Line = new TkvTextLine();
  Line->SpacingRule = S.PP->LineSpacingRule;
  Line->SetY(FY);
  Line->SetX(FX);
  Line->SetLineHeight(AHeight);
  S.Lines.push_back(Line);
  S.NeedNewLine = false;
  S.LineItems.clear();
  return Line;
}

bool TkvPageLayoutEngine::AvoidObstacles(TParaState& S, int32_t AW, int32_t AH) {
  for (TkvDocItem* D : DrawingItems) {
    TkvDrawingPlacement* Pl = PlacementOf(D);
    if (!Pl || Pl->Region.IsEmpty()) continue;
    const TRect Box = Pl->Region.Bounds();
    if (Box.Right - Box.Left > FDisplayRegion.Right - FDisplayRegion.Left + 1000 ||
        D->GetWidth() > FDisplayRegion.Right - FDisplayRegion.Left ||
        D->GetHeight() > FDisplayRegion.Bottom - FDisplayRegion.Top)
      break;
    const bool Square = dynamic_cast<TkvWrapSquare*>(Pl->Wrap.get()) != nullptr;
    int32_t Step = 5;
    if (Square) Step = std::max(Step, Box.Right + 1);
    // Bounded: every round moves the pen right or down.
    for (int32_t Guard = 0; Guard < 10000; ++Guard) {
      const int32_t Sp = GetLineSpacing(S.PP, AH);
      if (FY + Sp > FDisplayRegion.Bottom) break;
      const TRect Item(FX, FY, FX + AW, FY + AH);
      const bool Hit = Item.Left < Box.Right && Item.Right > Box.Left && Item.Top < Box.Bottom &&
                       Item.Bottom > Box.Top;
      if (!Hit) break;
      if (dynamic_cast<TkvWrapTopAndBottom*>(Pl->Wrap.get())) {
        // Nothing stands beside a drawing wrapped top and bottom: the text goes on right
        // below it (and its distance from text), after the line it had begun.
        const bool Begun = !S.NeedNewLine && !S.Lines.empty() && S.Lines.back()->GetCount() > 0;
        FY = std::max(Box.Bottom, Begun ? FY + GetLineSpacing(S.PP, S.Lines.back()->LineHeight)
                                        : FY + 1);
        S.NeedNewLine = true;
        FX = S.FirstItem ? S.F : S.L;
        if (FY + GetLineSpacing(S.PP, AH) > FDisplayRegion.Bottom) return false;
        continue;
      }
      if (Square) {
        FX = std::max(FX + 1, Step);
        Step += 5;
      } else {
        FX += Step;
      }
      if (FX > S.RightEdge || FX + AW > S.RightEdge) {
        FY += GetLineSpacing(S.PP, S.Lines.empty() ? AH : S.Lines.back()->LineHeight);
        S.NeedNewLine = true;
        FX = S.FirstItem ? S.F : S.L;
        if (FY + GetLineSpacing(S.PP, AH) > FDisplayRegion.Bottom) return false;
      }
    }
  }
  // Frames and drop caps: the item goes on right of a box it would overlap, or a line
  // lower where no room is left for it beside them. Bounded: every round moves the pen
  // right or down.
  for (int32_t Guard = 0; FrameRoom.Active() && Guard < 10000; ++Guard) {
    const int32_t X = FrameRoom.Clear(FX, AW, FY, SatAdd(FY, AH));
    if (X == FX) break;
    FX = X;
    if (SatAdd(FX, AW) > S.RightEdge) {
      const bool Begun = !S.NeedNewLine && !S.Lines.empty();
      FY += GetLineSpacing(S.PP, Begun ? S.Lines.back()->LineHeight : AH);
      S.NeedNewLine = true;
      FX = S.FirstItem ? S.F : S.L;
      if (FY + GetLineSpacing(S.PP, AH) > FDisplayRegion.Bottom) return false;
    }
  }
  return true;
}

int32_t TkvPageLayoutEngine::TabPosition(TParaState& S, TkvTextitem* AItem, bool AEmptyText) {
  TkvTextLine* Line = S.Lines.empty() || S.NeedNewLine ? nullptr : S.Lines.back();
  const int32_t Counter = Line ? Line->TabCounter : 0;
  if (Line) Line->TabCounter = Counter + 1;
  const int32_t X = FX;
  const int32_t LeftIndent = Length(S.PP->LeftIndent);
  if (LeftIndent > 0 && X < FDisplayRegion.Left + LeftIndent)
    return FDisplayRegion.Left + LeftIndent;
  // A tab followed straight by another tab aligns no text; otherwise it aligns the text up
  // to the next tab or the line's end.
  TkvTextItemTag* Tag = TextItemTagOf(AItem);
  const int32_t A = AEmptyText                        ? 0
                    : Tag && Tag->TabSegmentWidth > 0 ? Tag->TabSegmentWidth
                                                      : AItem->GetWidth();
  const int32_t D = Tag && !AEmptyText ? Tag->Tab_SpaceBeforeDecimal : 0;
  if (S.PP->HasTabs()) {
    std::vector<const TkvTab*> Stops;
    for (const auto& T : S.PP->GetTabs())
      if (T->TabStopValue != tsvClear && T->TabStopValue != tsvBar) Stops.push_back(T.get());
    std::stable_sort(Stops.begin(), Stops.end(), [](const TkvTab* A1, const TkvTab* B1) {
      return A1->Position < B1->Position;
    });
    for (const TkvTab* T : Stops) {
      int32_t Abs = SatAdd(FDisplayRegion.Left, Length(T->Position));
      if (Abs <= X) continue;
      // A right or centre stop at or beyond the right margin aligns its text's end to the
      // margin, on the same line.
      const bool PastMargin =
          Abs >= S.RightEdge && (T->TabStopValue == tsvEnd || T->TabStopValue == tsvCenter);
      if (PastMargin) Abs = std::max(X, S.RightEdge);
      switch (PastMargin ? tsvEnd : T->TabStopValue) {
        case tsvCenter:
          return std::max(X, RoundHalfEven(Abs - A / 2.0));
        case tsvEnd:
          if (Abs - A >= X) S.EndTabStop = Abs;
          return std::max(X, Abs - A);
        case tsvDecimal:
          return std::max(X, D > 0 ? Abs - D : Abs - A);
        default:
          return Abs;
      }
    }
  }
  // Past the explicit stops the pen goes to the next default stop: the next multiple of
  // the default step from the region's left edge, so tabbed text on different lines lines
  // up on the same stops.
  const int32_t Default = S.PP->DefaultTabStop;
  if (Default <= 0) return X;
  const int64_t Off = static_cast<int64_t>(X) - FDisplayRegion.Left;
  const int64_t Floor = Off >= 0 ? Off / Default : -((-Off + Default - 1) / Default);
  const int64_t Steps = Floor + 1;
  const int64_t Pos = FDisplayRegion.Left + Steps * Default;
  return static_cast<int32_t>(std::min<int64_t>(Pos, 2147483647));
}

namespace {

// The pen position of the first tab stop right of X: an explicit stop of the paragraph,
// else the next default stop (a multiple of the default step from the region's left
// edge ALeft); without either, a small gap.
int32_t NextStopAfter(TkvParagraphProperties& PP, int32_t ALeft, int32_t X) {
  int64_t Best = INT64_MAX;
  if (PP.HasTabs())
    for (const auto& T : PP.GetTabs()) {
      if (T->TabStopValue == tsvClear || T->TabStopValue == tsvBar) continue;
      const int64_t Abs = int64_t(ALeft) + Length(T->Position);
      if (Abs > X) Best = std::min(Best, Abs);
    }
  if (Best == INT64_MAX) {
    const int32_t Default = PP.DefaultTabStop;
    if (Default <= 0) return SatAdd(X, 10);
    const int64_t Off = int64_t(X) - ALeft;
    const int64_t Floor = Off >= 0 ? Off / Default : -((-Off + Default - 1) / Default);
    Best = ALeft + (Floor + 1) * Default;
  }
  return int32_t(std::min<int64_t>(Best, INT32_MAX));
}

// Where a list label of width W starts when its level aligns it at the number position F:
// a left label starts there, a right one ends there, a centred one stands across it.
int32_t LabelStart(int32_t F, int32_t W, TkvHAlignment AAlign) {
  if (AAlign == haRight) return SatSub(F, W);
  if (AAlign == haCenter) return SatSub(F, W / 2);
  return F;
}

// The width of the label run a reader put at the paragraph's start (its first child): the
// words of its text, without the blank that may follow them.
int32_t TextLabelWidth(TkvParagraph* AP) {
  auto* R = AP->GetCount() > 0 ? dynamic_cast<TkvRun*>(AP->GetItem(0)) : nullptr;
  if (!R) return 0;
  std::vector<TkvTextitem*> Words;
  for (TkvDocItem* I : R->Items())
    if (auto* T = dynamic_cast<TkvTextitem*>(I)) Words.push_back(T);
  while (!Words.empty() &&
         Words.back()->Text.find_first_not_of(u' ') == std::u16string::npos)
    Words.pop_back();
  int32_t W = 0;
  for (TkvTextitem* T : Words) W = SatAdd(W, std::max(0, T->GetWidth()));
  return W;
}

// The fields of a text box that show the page they are on (PAGE, STYLEREF) and the page
// count (NUMPAGES), in its paragraphs, its tables' cells and the boxes inside it. A box in
// a header or footer is laid out with them, so its fields are the header's: they must take
// each page's number as the header's own fields do.
void CollectBoxPageFields(const std::vector<TkvDocItem*>& AItems,
                          std::vector<TkvField*>& APageFields, std::vector<TkvField*>& ACountFields,
                          int32_t ADepth) {
  if (ADepth > kMaxNesting) return;
  auto Field = [&](TkvField* F) {
    if (!F->FieldCode) return;
    const TkvFieldInstruction FI = F->FieldCode->FieldInstruction;
    if (FI == fiPage || IsStyleRef(*F)) APageFields.push_back(F);
    if (FI == fiNumPages) ACountFields.push_back(F);
  };
  auto Inner = [&](TkvDocItem* I) {
    if (auto* Box = dynamic_cast<TkvTextBox*>(I))
      CollectBoxPageFields(Box->Items(), APageFields, ACountFields, ADepth + 1);
  };
  for (TkvDocItem* C : AItems) {
    if (auto* P = dynamic_cast<TkvParagraph*>(C)) {
      for (TkvDocItem* Child : P->Items()) {
        if (auto* F = dynamic_cast<TkvField*>(Child)) {
          Field(F);
          for (TkvRun* R : F->Result())
            for (TkvDocItem* I : R->Items()) Inner(I);
        } else if (auto* R = dynamic_cast<TkvRun*>(Child)) {
          for (TkvDocItem* I : R->Items()) Inner(I);
        } else {
          Inner(Child);
        }
      }
    } else if (auto* T = dynamic_cast<TkvTable*>(C)) {
      for (auto& Row : T->Rows)
        for (auto& Cell : Row->Cells)
          CollectBoxPageFields(Cell->DocItems, APageFields, ACountFields, ADepth + 1);
    } else {
      Inner(C);
    }
  }
}

}  // namespace

bool TkvPageLayoutEngine::PlaceText(TParaState& S, TkvTextitem* AItem, int32_t AChildIndex,
                                    int32_t AItemIndex) {
  // Every item is placed: one wider than its line (a word in a cell narrower than its first
  // letter, which measuring left whole) starts a line of its own and reaches past the edge.
  // An optional hyphen shows only where a line ends after it (decided below, and again
  // when the item is laid out anew).
  if (TkvTextItemTag* T = TextItemTagOf(AItem)) T->ShowHyphen(false);
  const int32_t W = AItem->GetWidth(), H = AItem->GetHeight();
  // A line is as tall as its highest ascent (with the gap its font asks for above it) plus
  // its deepest descent; superscripts and subscripts add how far they leave the baseline.
  const TkvFont ItemFont = MeasuringFont(AItem->RunProperties);
  // The item's descent is what its box holds below the base line it is drawn on: its
  // height less the ascent it is drawn with, so that MoveToBaseLine, which stands every box
  // on the line's base line by its descent, puts the text of every font and size on it.
  const double Drawn = DrawnAscent(ItemFont);
  // (A face whose ascent reaches past the measured height stands its box's top on the
  // line's ascent: no descent.)
  AItem->Descent = std::clamp(Drawn > 0 ? H - RoundHalfEven(Drawn) : FontDescent(Canvas, ItemFont),
                              0, std::max(0, H));
  // Such a face still counts towards the line's height by its measured ascent and descent:
  // its box reaches above the line's ascent, but the line is no taller for it.
  const int32_t MetricDescent =
      Drawn > 0 && Drawn >= H
          ? std::clamp(FontDescent(Canvas, ItemFont), 0, std::max(0, H))
          : AItem->Descent;
  const TkvTextAlignment Align =
      AItem->RunProperties ? AItem->RunProperties->TextAlignment : taBaseline;
  const int32_t Ascent = H - MetricDescent + FontLineGap(Canvas, ItemFont) +
                         (Align == taSuperscript ? TkvTextLine::SuperscriptRise(*AItem) : 0);
  const int32_t Descent =
      MetricDescent + (Align == taSubscript ? TkvTextLine::SubscriptDrop(*AItem) : 0);
  const int32_t LineH = Ascent + Descent;
  const bool Label = S.LabelNext;
  int32_t AfterLabel = -1;
  if (S.FirstItem) {
    FX = S.F;
    if (Label)
      FX = LabelStart(S.F, S.LabelWidth, S.Tag->NumberAlignment);
    else if (S.TextLabelNext && AChildIndex == 0 && AItemIndex == 0)
      FX = LabelStart(S.F, S.LabelWidth, S.Tag->NumberAlignment);
  }
  S.TextLabelNext = false;
  TkvTextItemTag* Tag = TextItemTagOf(AItem);
  const bool Tabbed = Tag && Tag->IsTabbed;
  int32_t JumpStart = FX, Jump = 0;
  const TkvTab* LeaderStop = nullptr;
  const int32_t Tabs = Tabbed ? std::max<int32_t>(1, Tag->TabCount) : 0;
  auto DoTab = [&] {
    JumpStart = FX;
    S.EndTabStop = INT32_MIN;
    // Each tab character in front of the item moves the pen on to the next stop.
    for (int32_t K = 0; K < Tabs; ++K) {
      const int32_t Pos = TabPosition(S, AItem, K + 1 < Tabs);
      if (Pos <= FX && K > 0) break;  // no further stop: the rest of the tabs do nothing
      FX = Pos;
    }
    const int32_t Pos = FX;
    Jump = Pos - JumpStart;
    LeaderStop = nullptr;
    // The stop the text was aligned to (a stop past the margin aligns at the margin).
    const int32_t Aligned = SatAdd(Pos, Tag->TabSegmentWidth > 0 ? Tag->TabSegmentWidth : W);
    if (S.PP->HasTabs())
      for (const auto& T : S.PP->GetTabs()) {
        const int32_t At =
            std::min(SatAdd(FDisplayRegion.Left, T->Position), std::max(Pos, S.RightEdge));
        if (At >= Pos && T->LeadingChar != tscNone && At <= Aligned + 1) LeaderStop = T.get();
      }
  };
  if (Tabbed) DoTab();
  FX += S.BorderLead;
  // Text an end tab stop aligns (every item up to the next tab) may reach the stop, which
  // is at the right margin at most (the page numbers of a table of contents): it stays on
  // its line.
  const int32_t Right = S.EndTabStop != INT32_MIN && FX + W <= S.EndTabStop
                            ? std::max(S.RightEdge, S.EndTabStop + 2)
                            : S.RightEdge;
  // A blank between words of an aligned paragraph (an item of its own there) that reaches
  // past the edge stays at the end of its line, where it is folded into the word before
  // it: a wrapped line never starts with a blank.
  const bool Blank = !Tabbed && !AItem->Text.empty() &&
                     AItem->Text.find_first_not_of(u' ') == std::u16string::npos;
  // Blanks after a word may hang past the edge: the word fits when its ink does.
  auto InkWidth = [&] {
    const std::u16string& T = AItem->Text;
    size_t N = 0;
    while (N < T.size() && T[T.size() - 1 - N] == u' ') ++N;
    if (N == 0 || N == T.size()) return W;
    return std::max(0, W - MeasureTextInFont(Canvas, MeasuringFont(AItem->RunProperties),
                                             std::u16string(N, u' '))
                               .cx);
  };
  // Wrap to a new line.
  if (!Blank && !S.NeedNewLine && !S.Lines.empty() && S.Lines.back()->GetCount() > 0 &&
      (FX > Right - 2 || (FX + W > Right - 2 && FX + InkWidth() > Right - 2))) {
    TkvTextLine* Ending = S.Lines.back();
    // A word whose run changes inside it is one word: its start goes to the next line with
    // it, unless it is all the line holds.
    std::vector<std::pair<TkvTextitem*, std::pair<int32_t, int32_t>>> Carry;
    const auto* LastText =
        Ending->GetCount() > 0
            ? dynamic_cast<const TkvTextitem*>(Ending->GetItem(Ending->GetCount() - 1))
            : nullptr;
    if (!Tabbed && !Label && (!BreaksBefore(AItem) || HeldTogether(LastText, AItem))) {
      int32_t K = Ending->GetCount();
      // The item the one looked at stands before.
      const TkvTextitem* Next = AItem;
      // The line's items are walked from its end and were placed in that order, so each is
      // looked for below the one found before: one pass over the placed items at most.
      size_t Below = S.LineItems.size();
      for (; K > 0; --K) {
        auto* Prev = dynamic_cast<TkvTextitem*>(Ending->GetItem(K - 1));
        const TParaState::TLineItem* Pos = nullptr;
        if (Prev)
          for (size_t J = Below; J > 0; --J)
            if (S.LineItems[J - 1].Item == Prev) {
              Pos = &S.LineItems[J - 1];
              Below = J - 1;
              break;
            }
        if (!Pos || (BreaksAfter(Prev) && !HeldTogether(Prev, Next))) break;
        const TkvTextItemTag* PT = TextItemTagOf(Prev);
        if ((PT && PT->IsTabbed) || (Pos->From.first == 0 && S.Tag->IsNumRunAdded)) {
          Carry.clear();
          K = Ending->GetCount();
          break;
        }
        Carry.push_back({Prev, Pos->From});
        Next = Prev;
      }
      std::reverse(Carry.begin(), Carry.end());
      if (K == 0) Carry.clear();
      for (const auto& C : Carry) Ending->Remove(C.first);
      // The carried items were the last placed on the line.
      if (!Carry.empty()) S.LineItems.resize(Below);
    }
    // The line ends here: a word cut at an optional hyphen shows its hyphen.
    if (Ending->GetCount() > 0)
      if (TkvTextItemTag* T = TextItemTagOf(Ending->GetItem(Ending->GetCount() - 1)))
        T->ShowHyphen(true);
    S.EndTabStop = INT32_MIN;
    if (!Carry.empty()) {
      FY += GetLineSpacing(S.PP, Ending->LineHeight);
      FX = S.L;
      S.NeedNewLine = true;
      const int32_t Lead = S.BorderLead;  // the lead of this item's border group
      S.BorderLead = 0;
      for (const auto& [Item, Pos] : Carry)
        if (PlaceText(S, Item, Pos.first, Pos.second)) return true;
      S.BorderLead = Lead;
      return PlaceText(S, AItem, AChildIndex, AItemIndex);
    }
    FY += GetLineSpacing(S.PP, S.Lines.back()->LineHeight);
    FX = S.L;
    S.NeedNewLine = true;
    if (Tabbed) DoTab();
    FX += S.BorderLead;
  }
  if (S.NeedNewLine) {
    const int32_t Sp = GetLineSpacing(S.PP, LineH);
    const bool FreshTop = FreshPage && S.Lines.empty();
    // A line taller than the region goes at the top of a fresh region (and is cut there).
    if (FDisplayRegion.Bottom < SatAdd(FY, Sp) && !FreshTop) {
      RecordResume(S, AChildIndex, AItemIndex);
      return true;
    }
    if ((!DrawingItems.empty() || FrameRoom.Active()) && !AvoidObstacles(S, W, H)) {
      RecordResume(S, AChildIndex, AItemIndex);
      return true;
    }
    if (FDisplayRegion.Bottom < SatAdd(FY, Sp) && !FreshTop) {
      RecordResume(S, AChildIndex, AItemIndex);
      return true;
    }
    const int32_t KeepX = FX;
    NewLine(S, LineH);
    FX = KeepX;
  } else if (!DrawingItems.empty() || FrameRoom.Active()) {
    const int32_t OldY = FY;
    if (!AvoidObstacles(S, W, H)) {
      RecordResume(S, AChildIndex, AItemIndex);
      return true;
    }
    if (S.NeedNewLine || FY != OldY) {
      const int32_t KeepX = FX;
      NewLine(S, LineH);
      FX = KeepX;
    }
  }
  TkvTextLine* Line = S.Lines.back();
  if (Jump > 0 && LeaderStop) {
    const char16_t Ch = LeaderStop->LeadingChar == tscHyphen       ? u'-'
                        : LeaderStop->LeadingChar == tscUnderscore ? u'_'
                                                                   : u'.';
    // One character's advance, from ten of them: a single one rounded to whole pixels is
    // up to half a pixel off, which over a hundred characters drew the leader far past
    // the jump, across the page number at its end and over the margin.
    const TkvFont LeaderFont = MeasuringFont(AItem->RunProperties);
    const TSize Ten = MeasureTextInFont(Canvas, LeaderFont, std::u16string(10, Ch));
    const double Each = Ten.cx / 10.0;
    if (Each > 0) {
      // Characters are added while they and two more stay narrower than the jump: the
      // leader ends one to two characters short of the text it leads to.
      const double Fit = std::ceil(Jump / Each) - 2;
      std::u16string Lead(static_cast<size_t>(std::clamp(Fit, 0.0, 4096.0)), Ch);
      // The text is drawn as wide as it measures whole: it stays clear of what follows.
      for (int32_t Guard = 0;
           Guard < 8 && !Lead.empty() && MeasureTextInFont(Canvas, LeaderFont, Lead).cx >= Jump;
           ++Guard)
        Lead.pop_back();
      if (!Lead.empty()) {
        auto* Leader = new TkvTextitem(Lead, AItem->RunProperties);
        Leader->SetBoundingRect(TRect(JumpStart, FY, FX, FY + Ten.cy));
        Leader->Descent = AItem->Descent;
        Line->AddOwned(Leader);
        Line->SetLineHeight(Ten.cy);
        Line->SetTextHeight(Ten.cy);
      }
    }
  }
  AItem->SetBoundingRect(TRect(FX, FY, FX + W, FY + H));
  AItem->PageNumber = PageNumber;
  Line->Add(AItem);
  S.LineItems.push_back({AItem, {AChildIndex, AItemIndex}});
  S.BorderLead = 0;
  Line->SetLineAscent(Ascent);
  Line->SetLineDescent(Descent);
  Line->SetLineHeight(std::max(LineH, Line->LineAscent + Line->LineDescent));
  Line->SetTextHeight(H);
  S.LastLineHeight = Line->LineHeight;
  FX += W;
  if (Label && --S.LabelItems <= 0) {
    // The label's last word: the tab after it takes the text to the hanging indent's
    // position, or, when the label reaches that far (a long number, a narrow hanging
    // indent), on to the next tab stop past the label, as any tab would.
    const int32_t Hang = Unset0(S.PP->Hanging);
    AfterLabel = S.F + Hang;
    if (FX >= AfterLabel && S.LabelWidth > 0)
      AfterLabel = NextStopAfter(*S.PP, FDisplayRegion.Left, FX);
    FX = AfterLabel;
    S.LabelNext = false;
  }
  S.FirstItem = false;
  S.HasText = true;
  return false;
}

bool TkvPageLayoutEngine::PlaceInline(TParaState& S, TkvDocItem* AItem, int32_t W, int32_t H,
                                      int32_t AChildIndex, int32_t AItemIndex) {
  if (S.FirstItem) FX = S.F;
  // Sizes and offsets come from the file: sums saturate instead of wrapping round.
  W = std::max(0, W);
  H = std::max(0, H);
  if (!S.NeedNewLine && !S.Lines.empty() && S.Lines.back()->GetCount() > 0 &&
      SatAdd(FX, W) > S.RightEdge - 2) {
    FY = SatAdd(FY, GetLineSpacing(S.PP, S.Lines.back()->LineHeight));
    FX = S.L;
    S.NeedNewLine = true;
  }
  const bool FreshFirst = FreshPage && S.Lines.empty();
  if (SatAdd(FY, H) > FDisplayRegion.Bottom && !FreshFirst) {
    RecordResume(S, AChildIndex, AItemIndex);
    return true;
  }
  if (S.NeedNewLine) NewLine(S, 0);
  TkvTextLine* Line = S.Lines.back();
  const TkvDrawingPlacement* Pl = PlacementOf(AItem);
  const int32_t Left = SatAdd(FX, Pl ? Pl->EffectRectangle.Left : 0);
  AItem->SetBoundingRect(TRect(Left, FY, SatAdd(Left, W), SatAdd(FY, H)));
  AItem->PageNumber = PageNumber;
  Line->Add(AItem);
  Line->SetLineHeight(H);
  FX = SatAdd(FX, W);
  S.FirstItem = false;
  return false;
}

void TkvPageLayoutEngine::FitTextBoxWidth(TkvTextBox* ABox) {
  const TkvBodyProperties& BP = *ABox->BodyProperties;
  const int32_t Room = std::max(1, FDisplayRegion.Right - FDisplayRegion.Left);
  ABox->SetWidth(SatAdd(SatAdd(Room, BP.LeftInset), BP.RightInset));
  LayoutTextBoxContent(ABox);
  // The extent of each line's items, and the least room any line keeps before its text.
  const int32_t Left = SatAdd(ABox->GetX(), BP.LeftInset);
  int32_t Widest = 0, Lead = INT32_MAX;
  for (TkvDocItem* I : ABox->LayoutedDocItems()) {
    auto* Line = dynamic_cast<TkvTextLine*>(I);
    if (!Line || Line->GetCount() == 0) continue;
    int32_t L = INT32_MAX, R = INT32_MIN;
    for (int32_t K = 0; K < Line->GetCount(); ++K) {
      const TkvDocItem* C = Line->GetItem(K);
      L = std::min(L, C->GetX());
      R = std::max(R, SatAdd(C->GetX(), C->GetWidth()));
    }
    if (R <= L) continue;
    Widest = std::max(Widest, SatSub(R, L));
    Lead = std::min(Lead, std::max(0, SatSub(L, Left)));
  }
  if (Lead == INT32_MAX) Lead = 0;
  // A few pixels more: the line breaking keeps a little room before the right edge.
  const int32_t Text = SatAdd(SatAdd(Widest, Lead), 4);
  ABox->SetWidth(std::max(1, SatAdd(SatAdd(Text, BP.LeftInset), BP.RightInset)));
}

bool TkvPageLayoutEngine::LayoutItems(TParaState& S, TkvDocItem* AChild, int32_t AChildIndex,
                                      int32_t AFirstItem) {
  // The items of the child: a run's, or those of a field's result runs.
  std::vector<TkvDocItem*> Items;
  std::vector<TkvRun*> OwnRun;
  const std::vector<TkvRun*>* RunList = &OwnRun;
  // A field whose result runs the layout leaves as they are (a page number's, a page
  // count's or a heading's are given new text).
  bool Steady = false;
  if (auto* F = dynamic_cast<TkvField*>(AChild)) {
    const TkvFieldInstruction FI = F->FieldCode->FieldInstruction;
    Steady = FI != fiPage && FI != fiNumPages && !IsStyleRef(*F);
    if (IsStyleRef(*F)) {
      // A header shows the heading of its own page: laid out again for every page, with the
      // value the page driver found.
      if (S.HFTag && std::find(S.HFTag->PageFieldList.begin(), S.HFTag->PageFieldList.end(),
                               F) == S.HFTag->PageFieldList.end())
        S.HFTag->PageFieldList.push_back(F);
      if (F->PageValue) {
        F->Update(*F->PageValue);
        for (TkvRun* R : F->Result())
          for (TkvDocItem* I : R->Items())
            if (auto* T = dynamic_cast<TkvTextitem*>(I)) {
              T->Tag = std::make_unique<TkvTextItemTag>(T);
              static_cast<TkvTextItemTag*>(T->Tag.get())
                  ->Measure(FDisplayRegion, R->GetFinalRunProperties(), Canvas);
            }
      }
    }
    if (FI == fiPage || FI == fiNumPages) {
      bool First = true;
      // Until the pages are counted a page count shows "***", unless the file kept the
      // count it last showed: that takes the room the final count will (mostly) take, so
      // that the text around it stands where it will be drawn. Three stars are wider than
      // a count of one or two digits, and a line ending in them at a right tab at the
      // margin would push the count onto a line of its own.
      std::u16string Kept;
      if (FI == fiNumPages && !F->TextItem) {
        for (TkvRun* R : F->Result())
          for (TkvDocItem* I : R->Items())
            if (auto* T = dynamic_cast<TkvTextitem*>(I)) Kept += T->Text;
        const bool Digits = !Kept.empty() && Kept.size() <= 6 &&
                            std::all_of(Kept.begin(), Kept.end(),
                                        [](char16_t C) { return C >= u'0' && C <= u'9'; });
        if (!Digits) Kept.clear();
        F->KeptCount = Kept;
      }
      for (TkvRun* R : F->Result()) {
        // A page-count item stays the same object: copies of it show its final text.
        if (FI == fiNumPages && F->TextItem && R->GetIndexOf(F->TextItem) >= 0) {
          First = false;
          continue;
        }
        std::u16string Text = First && !Kept.empty() ? Kept : u"***";
        if (FI == fiPage && PageNumber != 0) Text = PageNumberText(PageNumber);
        for (TkvDocItem* Old : R->Items()) delete Old;
        R->Clear();
        auto* T = new TkvTextitem(Text, R->GetFinalRunProperties());
        T->Tag = std::make_unique<TkvTextItemTag>(T);
        static_cast<TkvTextItemTag*>(T->Tag.get())
            ->Measure(FDisplayRegion, R->GetFinalRunProperties(), Canvas);
        T->IsPageCount = FI == fiNumPages;
        R->Add(T);
        if (First) F->TextItem = T;
        First = false;
      }
      if (FI == fiPage && S.HFTag &&
          std::find(S.HFTag->PageFieldList.begin(), S.HFTag->PageFieldList.end(), F) ==
              S.HFTag->PageFieldList.end())
        S.HFTag->PageFieldList.push_back(F);
      if (FI == fiNumPages && S.NumPages &&
          std::find(S.NumPages->begin(), S.NumPages->end(), F) == S.NumPages->end())
        S.NumPages->push_back(F);
    }
    RunList = &F->Result();
  } else if (auto* R = dynamic_cast<TkvRun*>(AChild)) {
    OwnRun.push_back(R);
  } else {
    Items.push_back(AChild);
  }
  const std::vector<TkvRun*>& Runs = *RunList;
  // The child's items are read in place, a field's result runs one after the other, and
  // counted as one list: a paragraph that runs over many pages resumes in the middle of
  // them on each page, and copying them (or counting a field's runs from its first) every
  // time would cost time growing with the square of their number. Run Part is read; Base
  // is the index of its first item in that count.
  const int32_t First = std::max(0, AFirstItem);
  size_t Part = 0;
  int32_t Base = 0;
  if (Runs.size() > 1 && Steady) {
    TkvparagraphTag::TFieldCursor& C = S.Tag->FieldCursor;
    if (C.Field == AChild && C.Child == AChildIndex && C.Run < Runs.size()) {
      Part = C.Run;
      Base = C.Base;
    }
    // Back to the run holding item First when the layout goes on from an earlier place (a
    // page laid out again from where it began), else on to it.
    while (Part > 0 && Base > First) {
      --Part;
      Base = SatSub(Base, static_cast<int32_t>(Runs[Part]->Items().size()));
    }
    if (Part == 0) Base = 0;
    while (Part + 1 < Runs.size() &&
           SatAdd(Base, static_cast<int32_t>(Runs[Part]->Items().size())) <= First) {
      Base = SatAdd(Base, static_cast<int32_t>(Runs[Part]->Items().size()));
      ++Part;
    }
    C = {AChild, AChildIndex, Part, Base};
  }
  const std::vector<TkvDocItem*>* All = Runs.empty() ? &Items : &Runs[Part]->Items();
  const TkvBorder* Border = Runs.empty() ? nullptr : RunBorderOf(Runs[Part]);
  int32_t Count = static_cast<int32_t>(All->size());
  // On to the first item of the next result run that has one; false after the last.
  auto NextRun = [&](int32_t& J) {
    while (Part + 1 < Runs.size()) {
      Base = SatAdd(Base, Count);
      All = &Runs[++Part]->Items();
      Border = RunBorderOf(Runs[Part]);
      Count = static_cast<int32_t>(All->size());
      J = 0;
      if (Count > 0) return true;
    }
    return false;
  };
  for (int32_t J = std::max(0, First - Base); J < Count || NextRun(J); ++J) {
    TkvDocItem* I = (*All)[J];
    const int32_t K = SatAdd(Base, J);
    // A bordered run that does not continue the group before it opens a group of its own:
    // its first item moves right by the border's spacing and width.
    if (Border && !SameRunBorder(Border, S.GroupBorder))
      S.BorderLead = PointsToPixels(Border->space) + PointsToPixels(Border->BorderWidth);
    S.GroupBorder = Border;
    auto* B = dynamic_cast<TkvBreak*>(I);
    if (!B || B->BreakType != btPage) S.BreakHasItsPage = false;
    if (B) {
      if (B->BreakType == btPage || B->BreakType == btColumn) {
        // A table cell breaks nothing: its row stays whole on its page, as Word keeps it.
        if (InTableCell) continue;
        // One that begins the first paragraph of a page the page before ran over onto has
        // its page already.
        if (B->BreakType == btPage && S.BreakHasItsPage) {
          S.BreakHasItsPage = false;
          continue;
        }
        B->BreakApplied = true;
        PageBreakEncountered = true;
        S.Full = true;
        // Resume after the break when anything follows it in the paragraph: in this run, in
        // a later run of the field, or in a later child.
        bool Later = J + 1 < Count;
        for (size_t R = Part + 1; !Later && R < Runs.size(); ++R) Later = !Runs[R]->Items().empty();
        if (Later)
          RecordResume(S, AChildIndex, K + 1);
        else if (AChildIndex + 1 < S.P->GetCount())
          RecordResume(S, AChildIndex + 1, 0);
        return true;
      }
      if (B->BreakType == btLine) {
        int32_t H = S.LastLineHeight;
        if (H == 0) H = MeasurePilcrow(Canvas, S.PP).cy;
        if (S.Lines.empty() || S.NeedNewLine) {
          // A break at the start of a line leaves an empty line behind.
          if (S.FirstItem) FX = S.F;
        }
        FY += GetLineSpacing(S.PP, H);
        FX = S.L;
        S.NeedNewLine = true;
        S.EndTabStop = INT32_MIN;
        S.FirstItem = false;
        if (FY + GetLineSpacing(S.PP, H) > FDisplayRegion.Bottom) {
          RecordResume(S, AChildIndex, K + 1);
          return true;
        }
      }
      continue;
    }
    if (auto* T = dynamic_cast<TkvTextitem*>(I)) {
      if (PlaceText(S, T, AChildIndex, K)) return true;
      if (Border) S.Bordered.push_back({T, Border});
      continue;
    }
    if (auto* Img = dynamic_cast<TkvWordImage*>(I)) {
      if (Img->IsInLine) {
        if (PlaceInline(S, Img, Img->GetWidth(), Img->GetHeight(), AChildIndex, K)) return true;
      } else if (S.Full) {
        RecordResume(S, AChildIndex, K);
        return true;
      } else if (!VisitedImages.count(Img) || !Img->Wrap) {
        if (PlaceFloating(S, Img, *Img, false)) return true;
      }
      continue;
    }
    if (auto* Box = dynamic_cast<TkvTextBox*>(I)) {
      const bool HasParagraphs =
          std::any_of(Box->Items().begin(), Box->Items().end(),
                      [](TkvDocItem* C) { return dynamic_cast<TkvParagraph*>(C) != nullptr; });
      if (Box->GetWidth() <= 0 && HasParagraphs) {
        FitTextBoxWidth(Box);
      } else if (!Box->BodyProperties->WrapText && HasParagraphs && Box->RotationAngle % 360 == 0) {
        // Text that does not wrap in its box runs on to its longest line: the box is as
        // wide as that line when it is narrower (an upright box: a turned one keeps the
        // frame its anchor turns).
        const int32_t Own = Box->GetWidth();
        FitTextBoxWidth(Box);
        if (Box->GetWidth() < Own) Box->SetWidth(Own);
      }
      LayoutTextBoxContent(Box);
      if (S.HFTag || S.NumPages) {
        // The box was laid out with this region's page number; its page fields join the
        // header's, so that the header is laid out again for every page with them.
        std::vector<TkvField*> PageFields, CountFields;
        CollectBoxPageFields(Box->Items(), PageFields, CountFields, 0);
        auto Join = [](std::vector<TkvField*>& AList, TkvField* F) {
          if (std::find(AList.begin(), AList.end(), F) == AList.end()) AList.push_back(F);
        };
        if (S.HFTag)
          for (TkvField* F : PageFields) Join(S.HFTag->PageFieldList, F);
        if (S.NumPages)
          for (TkvField* F : CountFields) Join(*S.NumPages, F);
      }
      if (Box->IsInLine) {
        if (PlaceInline(S, Box, Box->GetWidth(), Box->GetHeight(), AChildIndex, K)) return true;
      } else if (PlaceFloating(S, Box, *Box, true)) {
        return true;
      }
      continue;
    }
  }
  return false;
}

// Where the room of a line ends on the right: at ARight, or at the left side of a drawing
// with a wrap that stands beside the line (between ATop and ABottom) right of its last
// item's end AEnd. The items were placed clear of such a drawing; a centred, right-aligned
// or justified line must stay clear of it too, not move or stretch under it.
int32_t TkvPageLayoutEngine::RoomRightOf(int32_t ATop, int32_t ABottom, int32_t AEnd,
                                         int32_t ARight) const {
  int32_t Right = ARight;
  for (TkvDocItem* D : DrawingItems) {
    TkvDrawingPlacement* Pl = PlacementOf(D);
    if (!Pl || Pl->Region.IsEmpty()) continue;
    const TRect Box = Pl->Region.Bounds();
    if (Box.Top < ABottom && Box.Bottom > ATop && Box.Left >= AEnd && Box.Left < Right)
      Right = Box.Left;
  }
  return FrameRoom.RoomRightOf(ATop, ABottom, AEnd, Right);
}

void TkvPageLayoutEngine::CommitLines(TParaState& S) {
  std::vector<TkvTextLine*> Lines;
  for (TkvTextLine* L : S.Lines) {
    if (L->GetCount() == 0)
      delete L;
    else
      Lines.push_back(L);
  }
  S.Lines.clear();
  const std::unordered_map<const TkvDocItem*, const TkvBorder*> Borders(S.Bordered.begin(),
                                                                        S.Bordered.end());
  int32_t LastRight = S.StartX;
  // The paragraph reads in the direction it states, else in that of its first strong
  // character (of its lines here).
  int32_t Direction = S.PP->BiDi >= 0 ? S.PP->BiDi : -1;
  for (size_t I = 0; I < Lines.size() && Direction < 0; ++I)
    for (TkvDocItem* C : Lines[I]->Items())
      if (auto* T = dynamic_cast<TkvTextitem*>(C))
        if ((Direction = FirstStrongDirection(T->Text)) >= 0) break;
  int32_t LastLineY = FY, LastSpacing = 0;
  for (size_t I = 0; I < Lines.size(); ++I) {
    TkvTextLine* L = Lines[I];
    FreshPage = false;
    if (L->SpacingRule == srExact || L->SpacingRule == srAtleast) {
      L->ActualLineHeight = GetLineSpacing(S.PP, 0);
      // A line taller than the whole region (it begins a fresh one) is cut at the
      // region's foot: its text stands in the part that shows, not below the page.
      const int64_t Region = int64_t(FDisplayRegion.Bottom) - FDisplayRegion.Top,
                    Room = int64_t(FDisplayRegion.Bottom) - L->GetY();
      if (L->ActualLineHeight > Region && Room > 0 && L->LineHeight <= Room)
        L->ActualLineHeight = int32_t(Room);
    } else {
      L->ActualLineHeight = L->LineHeight;
    }
    L->Parent = S.P;
    int32_t EndY = L->GetY();
    const int32_t LineTop = EndY,
                  LineBottom = SatAdd(EndY, std::max({L->LineHeight, L->ActualLineHeight, 1}));
    L->MoveToBaseLine(EndY);
    std::vector<TkvDocItem*> Texts;
    for (TkvDocItem* C : L->Items())
      if (dynamic_cast<TkvTextitem*>(C) || dynamic_cast<TkvDocImage*>(C) ||
          dynamic_cast<TkvTextBox*>(C))
        Texts.push_back(C);
    if (!Texts.empty()) {
      TkvDocItem* Last = Texts.back();
      auto LastRightEdge = [&] { return Texts.back()->GetX() + Texts.back()->GetWidth(); };
      auto FoldTrailing = [&] {
        if (Texts.size() < 2) return;
        auto* A = dynamic_cast<TkvTextitem*>(Texts[Texts.size() - 2]);
        auto* B = dynamic_cast<TkvTextitem*>(Texts.back());
        if (!A || !B || B->Text.empty() || B->Text.back() != u' ' || B->Text != u" ") return;
        // A lone trailing blank does not push the line's text away from the edge.
        if (S.HFTag) S.Tag->FoldedWords.push_back({A, A->Text, A->GetWidth()});
        A->SetText(A->Text + u" ");
        A->SetWidth(B->GetX() + B->GetWidth() - A->GetX());
        L->Remove(B);
        Texts.pop_back();
        B->SetWidth(0);
      };
      // Left and right alignment name the start and end sides: in a paragraph stated right
      // to left they swap.
      TkvHAlignment Align = S.FrameAlign >= 0 ? TkvHAlignment(S.FrameAlign) : S.PP->GetHAlignment();
      if (S.PP->BiDi == 1 && (Align == haLeft || Align == haRight))
        Align = Align == haLeft ? haRight : haLeft;
      const int32_t Right =
          Align == haLeft ? S.RightEdge
                          : RoomRightOf(LineTop, LineBottom, LastRightEdge(), S.RightEdge);
      switch (Align) {
        case haCenter: {
          // A blank hanging at the end of a wrapped line is not centred with the text.
          int32_t Edge = LastRightEdge();
          if (auto* B = dynamic_cast<TkvTextitem*>(Texts.back());
              B && Texts.size() > 1 && I + 1 < Lines.size() &&
              B->Text.find_first_not_of(u' ') == std::u16string::npos)
            Edge = B->GetX();
          L->ShiftTextItemsHorizontally(RoundHalfEven((Right - Edge) / 2.0));
          break;
        }
        case haRight:
          FoldTrailing();
          L->ShiftTextItemsHorizontally(Right - LastRightEdge());
          break;
        case haJustify:
          FoldTrailing();
          if (I + 1 < Lines.size()) {
            // Trailing blank of a word does not count as text to the edge.
            int32_t Edge = LastRightEdge();
            if (auto* T = dynamic_cast<TkvTextitem*>(Texts.back());
                T && T->Text.size() > 1 && T->Text.back() == u' ')
              Edge -= MeasureTextInFont(Canvas, MeasuringFont(T->RunProperties), u" ").cx;
            if (Right - Edge > 0) L->JustifyTextLine(Right - Edge);
          } else if (S.PP->BiDi == 1) {
            // The last line stands at the start side.
            L->ShiftTextItemsHorizontally(Right - LastRightEdge());
          }
          break;
        default:
          break;
      }
      (void)Last;
      LastRight = LastRightEdge();
      std::vector<int32_t> Blanks(Texts.size(), 0);
      for (size_t K = 0; K < Texts.size(); ++K)
        if (auto* T = dynamic_cast<TkvTextitem*>(Texts[K])) {
          size_t N = 0;
          while (N < T->Text.size() && T->Text[T->Text.size() - 1 - N] == u' ') ++N;
          if (N > 0 && N < T->Text.size())
            Blanks[K] =
                MeasureTextInFont(Canvas, MeasuringFont(T->RunProperties), std::u16string(N, u' '))
                    .cx;
        }
      OrderLineByLevels(Texts, Blanks, Direction);
    }
    for (TkvDocItem* C : L->Items())
      if (auto* T = dynamic_cast<TkvTextitem*>(C)) {
        RawSearchItems.TextBuilder += T->Text;
        RawSearchItems.Items.push_back(T);
        RawSearchItems.BoundingRects.push_back(T->GetBoundingRect());
      }
    RawSearchItems.TextBuilder += u"\r\n";
    LastLineY = L->GetY();
    LastSpacing = GetLineSpacing(S.PP, L->LineHeight);
    LastLineSpacing = LastSpacing;
    L->SetHeight(std::max(L->GetHeight(), L->LineHeight));
    S.Out->push_back(L);
    if (!Borders.empty()) AddRunBorders(S, L, Borders);
  }
  if (!Lines.empty()) {
    FY = std::max(FY, LastLineY + LastSpacing);
    PrevParaAfterSpace = Length(S.PP->SpaceAfter);
  }
  S.P->SetBoundingRect(TRect(S.StartX, S.StartY, std::max(S.StartX, LastRight), FY));
}

void TkvPageLayoutEngine::PlaceDropCap(const std::vector<TkvTextLine*>& ALines,
                                       const TkvParagraphFrame& AFrame, int32_t ATop) {
  int32_t Left = INT32_MAX, Right = INT32_MIN;
  for (TkvTextLine* L : ALines)
    for (TkvDocItem* I : L->Items())
      if (dynamic_cast<TkvTextitem*>(I)) {
        Left = std::min(Left, I->GetX());
        Right = std::max(Right, SatAdd(I->GetX(), I->GetWidth()));
      }
  if (Left > Right) return;
  // The cap stands on the base line of the last text line it spans: its exact line is as
  // tall as those lines together (the writer lowers the letter that far), and a text line
  // keeps about a fifth of its height below its base line. The letter's top then stands at
  // its paragraph's top, level with the first line beside it.
  if (ALines.size() == 1 && ALines[0]->SpacingRule == srExact && AFrame.Lines > 1) {
    TkvTextLine* L = ALines[0];
    const int32_t Tall = L->ActualLineHeight;
    int32_t Base = INT32_MIN;
    for (TkvDocItem* I : L->Items())
      if (auto* T = dynamic_cast<TkvTextitem*>(I))
        Base = std::max(Base, SatSub(SatAdd(T->GetY(), T->GetHeight()), std::max(0, T->Descent)));
    const int32_t Want =
        SatAdd(ATop, Tall - RoundHalfEven(Tall / 5.0 / std::clamp(AFrame.Lines, 1, 10)));
    if (Base != INT32_MIN && Tall > 0 && Want > Base)
      for (TkvDocItem* I : L->Items())
        if (dynamic_cast<TkvTextitem*>(I)) I->ShiftByOffset(0, Want - Base);
  }
  const int32_t Gap = std::max(AFrame.HSpace, 0);
  if (AFrame.InMargin) {
    // A cap in the margin ends left of the text, which keeps its place.
    const int32_t Shift = SatSub(SatSub(FDisplayRegion.Left, Gap), Right);
    for (TkvTextLine* L : ALines) L->ShiftTextItemsHorizontally(Shift);
  } else {
    // The cap spans its number of lines: a line that starts past the middle of the last
    // of them (the lines beside it a little shorter than the cap's exact line) is below it.
    int32_t Bottom = FY;
    if (ALines.size() == 1 && ALines[0]->SpacingRule == srExact && AFrame.Lines > 1) {
      const int32_t Each = ALines[0]->ActualLineHeight / std::clamp(AFrame.Lines, 1, 10);
      Bottom = std::clamp(SatSub(SatAdd(ATop, ALines[0]->ActualLineHeight), Each / 2), ATop, FY);
    }
    FrameRoom.AddDropCap(Right, Gap, ATop, Bottom);
  }
  // The paragraphs after it begin at its top, beside it.
  FY = ATop;
  PrevParaAfterSpace = 0;
}

namespace {

// Set while a framed paragraph is laid out at its own place.
thread_local bool GInPlacedFrame = false;

// Moves an item laid out for a region by (ADX, ADY), with what it holds.
void ShiftLaidOut(TkvDocItem* AItem, int32_t ADX, int32_t ADY) {
  if (auto* Ln = dynamic_cast<TkvLine*>(AItem)) {
    Ln->ShiftLine(ADX, ADY);
  } else if (auto* TL = dynamic_cast<TkvTextLine*>(AItem)) {
    TL->ShiftTextItems(ADX, ADY);
    TL->ShiftByOffset(ADX, ADY);
  } else {
    AItem->ShiftByOffset(ADX, ADY);
  }
}

// A framed paragraph with a vertical place of its own: laid out where its frame stands, out
// of the flow; the text after it goes on beside it or below it.
bool PlaceFramedParagraph(TkvPageLayoutEngine& E, TkvParagraph* AP, const TkvParagraphFrame& AFrame,
                          TkvCauseForCompletion& ACause, TkvNumPagesFieldList* ANumPages,
                          std::vector<TkvDocItem*>* AList, int32_t AStartIndex, int32_t AEndIndex,
                          int32_t AStartRunItemIndex, TkvHeaderFooterElementTag* AHFTag) {
  const TRect Region = E.DisplayRegion();
  const int32_t FlowY = E.Y(), FlowAfter = E.PrevParaAfterSpace;
  const TkvSection* Section = E.Section;
  const int32_t PageHeight =
      Section && Section->PageHeight > 0 ? Section->PageHeight : Region.Bottom;
  // The anchor's extent down the page: the page, the margins, or the text from where the
  // paragraph would have stood.
  int32_t AnchorTop = FlowY, AnchorBottom = Region.Bottom;
  if (AFrame.VAnchor == TkvParagraphFrame::faPage) {
    AnchorTop = 0;
    AnchorBottom = PageHeight;
  } else if (AFrame.VAnchor == TkvParagraphFrame::faMargin) {
    AnchorTop = Region.Top;
    AnchorBottom = Region.Bottom;
    if (Section && Section->PageMargin) {
      AnchorTop = std::abs(Length(Section->PageMargin->Top));
      AnchorBottom = SatSub(PageHeight, std::abs(Length(Section->PageMargin->Bottom)));
    }
  }
  // Laid out from the anchor's top (in a region as tall as the page, so that it does not
  // end at the foot of the region the flow is in), then moved to its place.
  E.FinalizeLayout();
  std::vector<TkvDocItem*>& Out = AList ? *AList : E.PageElements();
  const size_t OutAt = Out.size(), PageAt = E.PageElements().size();
  const int32_t Top0 = std::clamp(AnchorTop, -kMaxLength, kMaxLength);
  E.SetDisplayRegion(TRect(Region.Left, Top0, Region.Right,
                           SatAdd(Top0, std::max({Region.Bottom - Region.Top, PageHeight, 1}))));
  E.PrevParaAfterSpace = 0;
  GInPlacedFrame = true;
  const bool Full = E.ProcessParagraph(AP, ACause, ANumPages, AList, AStartIndex, AEndIndex,
                                       AStartRunItemIndex, AHFTag);
  GInPlacedFrame = false;
  E.FinalizeLayout();
  const int32_t Height = std::max(0, E.Y() - Top0);
  int32_t Top = FrameTop(AFrame, AnchorTop, AnchorBottom, Height);
  // The next paragraph of a frame stands below the one before.
  if (const TkvFrameRoom::TBox* Before = E.FrameRoom.Continuing(AFrame)) Top = Before->Bottom;
  // A frame stays on its page.
  if (Section && PageHeight > 0) Top = std::clamp(Top, 0, std::max(0, PageHeight - Height));
  const int32_t DY = SatSub(Top, Top0);
  int32_t Left = INT32_MAX, Right = INT32_MIN;
  auto Move = [&](std::vector<TkvDocItem*>& AItems, size_t AFrom) {
    for (size_t K = AFrom; K < AItems.size(); ++K) {
      if (DY) ShiftLaidOut(AItems[K], 0, DY);
      if (auto* TL = dynamic_cast<TkvTextLine*>(AItems[K]))
        for (TkvDocItem* I : TL->Items()) {
          Left = std::min(Left, I->GetX());
          Right = std::max(Right, SatAdd(I->GetX(), I->GetWidth()));
        }
    }
  };
  Move(Out, OutAt);
  if (&Out != &E.PageElements()) Move(E.PageElements(), PageAt);
  // The flow goes on where it was, clear of the frame: beside it where the frame lets
  // text run beside it, else below a frame that stands where the next line would go.
  E.SetDisplayRegion(Region);
  E.SetY(FlowY);
  E.PrevParaAfterSpace = FlowAfter;
  const int32_t Bottom = SatAdd(Top, Height);
  if (Left <= Right) {
    E.FrameRoom.AddFrame(AFrame,
                         FrameBox(AFrame, Region.Left, Region.Right,
                                  Section ? Section->PageWidth : Region.Right, E.PageNumber % 2 == 1),
                         Left, Right, Top, Bottom, Region.Left, Region.Right);
    if (!AFrame.TextBeside() && Top <= FlowY && Bottom > FlowY && Left < Region.Right &&
        Right > Region.Left) {
      E.SetY(std::min(Bottom, std::max(Region.Bottom, FlowY)));
      E.PrevParaAfterSpace = 0;
    }
  }
  return Full;
}

}  // namespace

bool TkvPageLayoutEngine::ProcessParagraph(TkvParagraph* AP, TkvCauseForCompletion& ACause,
                                           TkvNumPagesFieldList* ANumPages,
                                           std::vector<TkvDocItem*>* AList, int32_t AStartIndex,
                                           int32_t AEndIndex, int32_t AStartRunItemIndex,
                                           TkvHeaderFooterElementTag* AHFTag) {
  PageBreakEncountered = false;
  const bool TopOfFullPage = TopAfterFullPage;
  TopAfterFullPage = false;
  if (const TkvParagraphFrame* Fr = AP->ParagraphProperties && !InTableCell
                                        ? AP->ParagraphProperties->Frame.get()
                                        : nullptr;
      Fr && !GInPlacedFrame && PlacedVertically(*Fr) &&
      !(ParaTag(AP)->OverflowedParagraph && AStartIndex + AStartRunItemIndex > 0))
    return PlaceFramedParagraph(*this, AP, *Fr, ACause, ANumPages, AList, AStartIndex, AEndIndex,
                                AStartRunItemIndex, AHFTag);
  TParaState S;
  S.P = AP;
  S.PP = FinalProps(AP);
  S.Tag = ParaTag(AP);
  S.Out = AList ? AList : &FPageElements;
  S.Cause = &ACause;
  S.NumPages = ANumPages;
  S.HFTag = AHFTag;
  const bool Continuing = S.Tag->OverflowedParagraph && AStartIndex + AStartRunItemIndex > 0;
  if (!Continuing) AP->PageNumber = PageNumber;
  // A framed paragraph in the flow: the text after it runs beside its frame where the
  // frame lets it (the flow goes on at the frame's top); the next paragraph of the same
  // frame stands below it.
  const TkvParagraphFrame* Frame =
      AP->ParagraphProperties && !InTableCell ? AP->ParagraphProperties->Frame.get() : nullptr;
  // A frame aligned inline with the text has no place apart from it: the lines after it go
  // on below it, as after any paragraph.
  const bool Beside = Frame && !Frame->DropCap && !GInPlacedFrame && Frame->TextBeside() &&
                      Frame->YAlign != TkvParagraphFrame::fyInline;
  if (!Beside && !GInPlacedFrame) FrameRoom.EndFrame();
  if (Beside && !Continuing)
    if (const TkvFrameRoom::TBox* Before = FrameRoom.Continuing(*Frame)) {
      FY = Before->Bottom;
      PrevParaAfterSpace = 0;
    }
  // Space before and the previous paragraph's space after collapse into the larger.
  if (!Continuing) {
    int32_t Before = Length(S.PP->SpaceBefore);
    int32_t After = PrevParaAfterSpace;
    const std::string StyleID = AP->ParagraphProperties ? AP->ParagraphProperties->StyleID : "";
    const bool SameStyle = StyleID == FPrevParaStyleID;
    if (S.PP->ContextualSpace && SameStyle) Before = 0;
    if ((S.PP->ContextualSpace || FPrevParaContSpace) && SameStyle) After = 0;
    if (After > 0 || Before > 0) FY = SatAdd(FY, std::clamp(std::max(Before, After), 0, kMaxLength));
  }
  PrevParaAfterSpace = 0;
  S.StartY = FY;
  StartParaBorder(S);
  S.StartY = FY;
  const size_t ShadeAt = S.Out->size();  // the shading goes under the paragraph's lines
  const int32_t LeftIndent = Length(S.PP->LeftIndent);
  S.L = SatAdd(FDisplayRegion.Left, LeftIndent);
  const int32_t Hanging = Length(S.PP->Hanging);
  const int32_t FirstLine = Continuing ? 0 : Length(S.PP->FirstLineIndent);
  S.F = Hanging > 0 ? SatSub(S.L, Hanging) : SatAdd(S.L, FirstLine);
  if (Continuing) S.F = S.L;
  S.RightEdge = SatSub(FDisplayRegion.Right, Length(S.PP->RightIndent));
  // A framed paragraph stands across the page where its frame does.
  TkvFrameBox B;
  if (Frame && !Frame->DropCap) {
    B = FrameBox(*Frame, FDisplayRegion.Left, FDisplayRegion.Right,
                 Section ? Section->PageWidth : FDisplayRegion.Right, PageNumber % 2 == 1);
    S.L = SatAdd(B.Left, LeftIndent);
    S.F = Continuing ? S.L : Hanging > 0 ? SatSub(S.L, Hanging) : SatAdd(S.L, FirstLine);
    S.RightEdge = std::max(SatAdd(S.L, 1), SatSub(B.Right, Length(S.PP->RightIndent)));
    if (B.HasAlign) S.FrameAlign = B.Align;
  }
  S.StartX = S.F;
  FX = S.F;
  // A label followed by a blank or by nothing (NumberInText) runs on into its text.
  S.LabelNext = S.Tag->IsNumParagraph && S.Tag->IsNumRunAdded && !S.Tag->NumberInText &&
                AStartIndex == 0 && AStartRunItemIndex == 0;
  // A header's or footer's paragraph is laid out again from its start for another page,
  // its lines of the last layout let go.
  if (AHFTag && !Continuing) {
    for (auto It = S.Tag->FoldedWords.rbegin(); It != S.Tag->FoldedWords.rend(); ++It) {
      It->Word->SetText(It->Text);
      It->Word->SetWidth(It->Width);
    }
    S.Tag->FoldedWords.clear();
  }
  if (!S.Tag->ItemsBroken) {
    // Fields whose value the system knows take it before their text is broken into words.
    for (TkvDocItem* C : AP->Items())
      if (auto* F = dynamic_cast<TkvField*>(C))
        if (F->FieldCode->FieldInstruction == fiNone) F->UpdateFieldForViewer();
    S.Tag->BreakTextRuns();
    S.Tag->NeedRecalculation = true;
  }
  // A page number laid out again for another page (a header's or footer's) may have more
  // digits than the last: it takes its new text before the paragraph is measured, so that
  // text a tab aligns ("Page 10 of 12" at a right stop) is measured as it will stand.
  // The page count beside it holds the count of the pages laid out so far, which may have
  // fewer digits than the final one ("2" on page 3 of 12): measured so, the line would be
  // set too narrow and the final count pushed past the margin. Until the pages are counted
  // it is measured at the count the file kept, else at "***" (as when first laid out), or
  // at the running count once that is longer.
  if (PageNumber != 0 && !S.Tag->NeedRecalculation) {
    // The page fields are found once: a paragraph going on over many pages (a page break
    // per run) comes here once a page, and walking all its items each time would make its
    // layout quadratic in them.
    TkvparagraphTag& Tag = *S.Tag;
    if (Tag.PageFieldsOf != AP || Tag.PageFieldsOfCount != AP->GetCount()) {
      Tag.PageFields.clear();
      for (TkvDocItem* C : AP->Items())
        if (auto* F = dynamic_cast<TkvField*>(C);
            F && F->FieldCode && (F->FieldCode->FieldInstruction == fiPage ||
                                  F->FieldCode->FieldInstruction == fiNumPages))
          Tag.PageFields.push_back(F);
      Tag.PageFieldsOf = AP;
      Tag.PageFieldsOfCount = AP->GetCount();
    }
    const std::u16string Number = PageNumberText(PageNumber);
    // Changed: a number took new text; Wider: some text changed width, so that the
    // paragraph is measured again. A number of as many digits as the last mostly keeps its
    // width: it is measured alone, and a header of many words is not measured again on
    // every page for it.
    bool Changed = false, Wider = false;
    for (TkvField* F : Tag.PageFields)
      if (F->FieldCode->FieldInstruction == fiPage)
        for (TkvRun* R : F->Result())
          if (R->GetCount() == 1)
            if (auto* T = dynamic_cast<TkvTextitem*>(R->GetItem(0)); T && T->Text != Number) {
              const int32_t Was = T->GetWidth();
              T->SetText(Number);
              Changed = true;
              TkvTextItemTag* TT = TextItemTagOf(T);
              if (!TT) {
                Wider = true;
                continue;
              }
              // The text as typed is the new number (capitals are shown from it).
              TT->FActualString.clear();
              TT->Measure(TT->FbackupDisplayRgn, R->GetFinalRunProperties(), Canvas);
              if (T->GetWidth() != Was) Wider = true;
            }
    if (Changed) {
      for (TkvField* F : Tag.PageFields)
        if (F->FieldCode->FieldInstruction == fiNumPages && F->TextItem) {
          const std::u16string Guess = PageCountGuess(*F);
          if (F->TextItem->Text.size() < Guess.size()) {
            F->TextItem->SetText(Guess);
            Wider = true;
          }
        }
      if (Wider) Tag.NeedRecalculation = true;
    }
  }
  if (S.Tag->NeedRecalculation) {
    // Measuring may split wide words: the items of a field's result are counted afresh.
    S.Tag->FieldCursor = {};
    S.Tag->Measure(
        TRect(S.L, FDisplayRegion.Top, std::max(S.L + 1, S.RightEdge), FDisplayRegion.Bottom),
        Canvas);
  }
  S.TextLabelNext = S.Tag->NumberInText && !S.LabelNext && AStartIndex == 0 &&
                    AStartRunItemIndex == 0 && S.Tag->NumberAlignment != haLeft;
  S.LabelWidth = S.TextLabelNext || S.LabelNext ? TextLabelWidth(AP) : 0;
  if (S.LabelNext)
    if (auto* R = AP->GetCount() > 0 ? dynamic_cast<TkvRun*>(AP->GetItem(0)) : nullptr)
      for (TkvDocItem* I : R->Items())
        if (dynamic_cast<TkvTextitem*>(I)) ++S.LabelItems;
  // The first paragraph of a page the page before ran over onto: a page break that begins
  // it already has its page.
  S.BreakHasItsPage = TopOfFullPage && FreshPage && !Continuing && !InTableCell && !AHFTag;
  if (S.PP->PageBreakBefore && !FreshPage && !Continuing) {
    S.Full = true;
    RecordResume(S, 0, 0);
    S.Tag->OverflowedParagraph = false;
    return true;
  }
  const int32_t End = AEndIndex < 0 ? AP->GetCount() : std::min(AEndIndex, AP->GetCount());
  bool HasTextRun = false;
  const size_t Drawings = DrawingItems.size(), Behind = BackgroundItems.size(),
               InFront = ForegroundItems.size();
  for (int32_t I = std::max(0, AStartIndex); I < End && !S.Full; ++I) {
    TkvDocItem* C = AP->GetItem(I);
    // The label is the number run (the first item) only: an empty label gives no word, and
    // the text's first word must not be set apart from the next as if it were the label.
    if (I > 0) S.LabelNext = false;
    if (dynamic_cast<TkvRun*>(C)) HasTextRun = true;
    if (LayoutItems(S, C, I, I == AStartIndex ? AStartRunItemIndex : 0)) {
      S.Full = true;
      break;
    }
  }
  // A paragraph none of whose text fits in the region takes the drawings it anchors along
  // to the next one: they stand beside their paragraph, and left here they would stand
  // alone (a picture wrapped top and bottom pushing its text off the page would be drawn
  // over the region's foot). Not on a fresh region, where the paragraph can go no further,
  // nor in a header, a footer or a text box, whose text ends where they end.
  if (TextGoesOn && !AHFTag && S.Full && S.Recorded && !Continuing &&
      !(FreshPage && S.Lines.empty()) &&
      *S.Cause != cfcObstacleObject &&
      (DrawingItems.size() > Drawings || BackgroundItems.size() > Behind ||
       ForegroundItems.size() > InFront) &&
      std::all_of(S.Lines.begin(), S.Lines.end(),
                  [](TkvTextLine* L) { return L->GetCount() == 0; })) {
    auto GiveBack = [this](std::vector<TkvDocItem*>& AList, size_t AFrom) {
      for (auto It = AList.begin() + std::ptrdiff_t(AFrom); It != AList.end(); ++It) {
        VisitedImages.erase(*It);
        if (const auto At = FDrawingOffsets.find(*It); At != FDrawingOffsets.end()) {
          (*It)->SetX(At->second.first);
          (*It)->SetY(At->second.second);
          FDrawingOffsets.erase(At);
        }
      }
      AList.resize(AFrom);
    };
    GiveBack(DrawingItems, Drawings);
    GiveBack(BackgroundItems, Behind);
    GiveBack(ForegroundItems, InFront);
    LeftOverRunIndex = std::max(0, AStartIndex);
    LeftOverRunItemIndex = AStartRunItemIndex;
  }
  if (!S.Full && !HasTextRun && AP->GetCount() > 0 && S.Lines.empty()) {
    const int32_t H = MeasurePilcrow(Canvas, S.PP).cy;
    if (H < FDisplayRegion.Bottom - FDisplayRegion.Top && FY + H > FDisplayRegion.Bottom) {
      S.Full = true;
      if (FY + H > FDisplayRegion.Bottom + 10) RecordResume(S, 0, 0);
    } else {
      FY += H;
    }
  }
  const bool HadLines = !S.Lines.empty();
  // A drop cap's or a frame's lines (those with items: CommitLines frees the empty ones).
  std::vector<TkvTextLine*> CapLines;
  if (Frame && (Frame->DropCap || Beside) && !Continuing)
    for (TkvTextLine* L : S.Lines)
      if (L->GetCount() > 0) CapLines.push_back(L);
  CommitLines(S);
  if (!HadLines && !S.Full && !S.HasText) {
    // An empty paragraph still takes the height of its mark.
    PrevParaAfterSpace = Length(S.PP->SpaceAfter);
    if (AP->GetCount() == 0 || !HasTextRun || true) {
      bool AnyText = false;
      for (TkvDocItem* C : AP->Items())
        if (dynamic_cast<TkvRun*>(C) || dynamic_cast<TkvField*>(C)) AnyText = true;
      const int32_t Mark = !AnyText || AP->GetCount() == 0
                               ? MeasurePilcrow(Canvas, S.PP).cy
                               : GetLineSpacing(S.PP, MeasurePilcrow(Canvas, S.PP).cy);
      // In the body's flow an empty paragraph's line goes where a line of text would: one
      // that passes the region's foot ends the region, and one well past it goes on to the
      // next region. Empty lines that run over a page so fill the next page (a page of only
      // empty lines before a page break is kept) instead of piling up below the foot. A
      // paragraph of items without text was measured above. A section's closing mark stays
      // on its page, below the foot if need be: on the next page it would stand alone, the
      // next section beginning a page of its own (or the document ending there).
      const bool Measured = !HasTextRun && AP->GetCount() > 0;
      const auto* Next = dynamic_cast<const TkvSection*>(AP->Parent);
      const bool MarkStays =
          AP->ContainsSection &&
          !(Next && Next != Section &&
            (Next->SectionType == stContinuous || Next->SectionType == stColumnSection));
      if (TextGoesOn && !AHFTag && !InTableCell && !Frame && !GInPlacedFrame && !Continuing &&
          !Measured && Mark < FDisplayRegion.Bottom - FDisplayRegion.Top &&
          SatAdd(FY, Mark) > FDisplayRegion.Bottom) {
        S.Full = true;
        if (SatAdd(FY, Mark) > FDisplayRegion.Bottom + 10 && !MarkStays) {
          RecordResume(S, 0, 0);
          PrevParaAfterSpace = 0;
        }
      }
      if (!S.Recorded) FY = SatAdd(FY, Mark);
    }
    if (!S.Recorded) AP->SetBoundingRect(TRect(S.StartX, S.StartY, S.StartX, FY));
  }
  // Shading fills the paragraph's part of this page from indent to indent, under its text.
  if (S.PP->ShadeApplied && FY > S.StartY && S.RightEdge > S.L &&
      ShadeAt <= S.Out->size()) {
    auto* Shade = new TkvGraphicRect(S.L, S.StartY, S.RightEdge - S.L, FY - S.StartY);
    Shade->Brush.Color = S.PP->ShadingColor;
    S.Out->insert(S.Out->begin() + std::ptrdiff_t(ShadeAt), Shade);
  }
  EndParaBorder(S);
  if (!CapLines.empty() && !S.Full) {
    if (Frame->DropCap) {
      PlaceDropCap(CapLines, *Frame, S.StartY);
    } else {
      int32_t InkLeft = INT32_MAX, InkRight = INT32_MIN;
      InkExtent(CapLines, InkLeft, InkRight);
      FY = FrameRoom.AddFrame(*Frame, B, InkLeft, InkRight, S.StartY, FY, FDisplayRegion.Left,
                              FDisplayRegion.Right);
      PrevParaAfterSpace = 0;
    }
  }
  FPrevParaStyleID = AP->ParagraphProperties ? AP->ParagraphProperties->StyleID : "";
  FPrevParaContSpace = S.PP->ContextualSpace;
  LaidOutParagraphs.push_back(AP);
  if (S.Recorded) {
    S.Tag->OverflowedParagraph = true;
  } else {
    S.Tag->OverflowedParagraph = false;
    if (PrevPara == AP) PrevPara = nullptr;
  }
  return S.Full;
}

}  // namespace vellumo::kvconv
