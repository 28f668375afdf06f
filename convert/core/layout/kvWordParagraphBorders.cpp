// Borders of paragraphs and runs: the box round a group of bordered paragraphs and the
// boxes round runs with a border on a line.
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

namespace {
TkvLine* BorderLine(const TkvBorder& B, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                    int32_t AWidth = 0) {
  auto* L = new TkvLine(X1, Y1, X2, Y2);
  L->Pen.Color = B.Color;
  L->Pen.Width = AWidth > 0 ? AWidth : std::max(1, RoundHalfEven(B.BorderWidth * 96.0 / 72.0));
  L->SetWidth(L->Pen.Width);
  return L;
}

// One line of a paragraph rule: how far in from the rule's outer edge (the side away from the
// text) it starts, and how wide it is, in pixels.
struct TRuleLine {
  int32_t Offset = 0, Width = 0;
};

// The lines of border B's rule from its outer edge inwards; returns how many (1 or 2) and
// gives the rule's whole width. A double rule is two lines of the border's width with a gap
// as wide; a thin and thick pair has the thick line of the border's width, a thin line of
// 3/4 point and a gap of 3/4 point (small), half the thick line (medium, the thin line as
// wide) or the thick line's width (large).
int32_t RuleLines(const TkvBorder& B, TRuleLine (&AOut)[2], int32_t& AWidth) {
  const int32_t W = std::max(1, RoundHalfEven(B.BorderWidth * 96.0 / 72.0));
  const int32_t Half = std::max(1, RoundHalfEven(W / 2.0));
  int32_t Thin = 1, Gap = 1;
  bool ThinInside = true;
  switch (B.Lines) {
    case blSingle:
      AOut[0] = {0, W};
      AWidth = W;
      return 1;
    case blDouble:
      AOut[0] = {0, W};
      AOut[1] = {2 * W, W};
      AWidth = 3 * W;
      return 2;
    case blThinThickSmallGap:
      break;
    case blThinThickMediumGap:
      Thin = Gap = Half;
      break;
    case blThinThickLargeGap:
      Gap = W;
      break;
    case blThickThinSmallGap:
      ThinInside = false;
      break;
    case blThickThinMediumGap:
      Thin = Gap = Half;
      ThinInside = false;
      break;
    case blThickThinLargeGap:
      Gap = W;
      ThinInside = false;
      break;
  }
  const int32_t Outer = ThinInside ? W : Thin, Inner = ThinInside ? Thin : W;
  AOut[0] = {0, Outer};
  AOut[1] = {Outer + Gap, Inner};
  AWidth = Outer + Gap + Inner;
  return 2;
}

// The whole width of border B's rule, in pixels.
int32_t RuleWidth(const TkvBorder& B) {
  TRuleLine L[2];
  int32_t W = 0;
  RuleLines(B, L, W);
  return W;
}

// The lines of a rule of B whose outer edge is at AEdge, running from AFrom to ATo along the
// edge (across for a horizontal rule, down for a vertical one); the rule lies inward of that
// edge (AInward: below a top edge, right of a left edge) or outward (a bottom or right rule).
void AddRule(std::vector<TkvLine*>& AOut, const TkvBorder& B, int32_t AFrom, int32_t ATo,
             int32_t AEdge, bool AInward, bool AHorizontal) {
  TRuleLine L[2];
  int32_t W = 0;
  const int32_t N = RuleLines(B, L, W);
  for (int32_t I = 0; I < N; ++I) {
    // The line's middle, the odd half pixel of an odd width toward the outer edge.
    const int32_t At =
        AInward ? AEdge + L[I].Offset + L[I].Width / 2 : AEdge - L[I].Offset - L[I].Width / 2;
    AOut.push_back(AHorizontal ? BorderLine(B, AFrom, At, ATo, At, L[I].Width)
                               : BorderLine(B, At, AFrom, At, ATo, L[I].Width));
  }
}

// A horizontal rule between X1 and X2 below (ADown, a top rule) or above AEdge.
void AddHorizontalRule(std::vector<TkvLine*>& AOut, const TkvBorder& B, int32_t X1, int32_t X2,
                       int32_t AEdge, bool ADown) {
  AddRule(AOut, B, X1, X2, AEdge, ADown, true);
}

// A vertical rule from Y1 to Y2 right of (ARight, a left rule) or left of AEdge.
void AddVerticalRule(std::vector<TkvLine*>& AOut, const TkvBorder& B, int32_t Y1, int32_t Y2,
                     int32_t AEdge, bool ARight) {
  AddRule(AOut, B, Y1, Y2, AEdge, ARight, false);
}
}  // namespace

void TkvPageLayoutEngine::FlushBorders() {
  for (TkvLine* L : FParaBorderElements) FPageElements.push_back(L);
  FParaBorderElements.clear();
  for (TkvLine* L : FParaLeftBorder) FPageElements.push_back(L);
  for (TkvLine* L : FParaRightBorder) FPageElements.push_back(L);
  FParaLeftBorder.clear();
  FParaRightBorder.clear();
  FParaBorderStarted = false;
  FPrevParaBorder = nullptr;
}

void TkvPageLayoutEngine::StartParaBorder(TParaState& S) {
  // The resolved border: the paragraph style's chain with the paragraph's own on top.
  const TkvParaBorder* B = S.PP ? S.PP->ParaBorder.get() : nullptr;
  if (FParaBorderStarted && B && FPrevParaBorder &&
      B->DoesBorderHaveSameProperties(FPrevParaBorder)) {
    // The paragraph joins the group: the previous paragraph's bottom rule (the last lines
    // pending, when more than that rule is pending) goes.
    if (const TkvBorder* Bottom = FPrevParaBorder->Bottom.get()) {
      TRuleLine L[2];
      int32_t W = 0;
      const size_t N = static_cast<size_t>(RuleLines(*Bottom, L, W));
      if (FParaBorderElements.size() > N) {
        for (size_t I = 0; I < N; ++I) {
          delete FParaBorderElements.back();
          FParaBorderElements.pop_back();
        }
        FY -= PointsToPixels(Bottom->space);
      }
    }
    if (B->Between) FY += PointsToPixels(B->Between->space) + RuleWidth(*B->Between);
    return;
  }
  FlushBorders();
  if (B && (B->Top || B->Bottom || B->Left || B->Right)) {
    // The top rule and the space under it stand between the paragraph's top and its text.
    if (B->Top) FY += PointsToPixels(B->Top->space) + RuleWidth(*B->Top);
    FParaBorderStarted = true;
    FPrevParaBorder = B;
  }
}

void TkvPageLayoutEngine::EndParaBorder(TParaState& S) {
  if (!FParaBorderStarted || !FPrevParaBorder) return;
  const TkvParaBorder* B = FPrevParaBorder;
  // The side rules stand outside the text at their spacing; the top and bottom rules reach
  // over them.
  const int32_t LeftInner = std::max(0, S.L - (B->Left ? PointsToPixels(B->Left->space) : 0));
  const int32_t RightInner =
      std::max(0, Section ? Section->PageWidth - Section->PageMargin->Right +
                                (B->Right ? PointsToPixels(B->Right->space) : 0)
                          : FDisplayRegion.Right);
  const int32_t LeftX = std::max(0, LeftInner - (B->Left ? RuleWidth(*B->Left) : 0));
  const int32_t RightX = RightInner + (B->Right ? RuleWidth(*B->Right) : 0);
  // The outer edge of the top rule: above the text by the rule and its space (the text of
  // the group's first paragraph starts at S.StartY).
  const int32_t Top =
      B->Top ? S.StartY - PointsToPixels(B->Top->space) - RuleWidth(*B->Top) : S.StartY;
  int32_t Bottom = FY;
  if (B->Bottom) {
    Bottom = FY + PointsToPixels(B->Bottom->space) + RuleWidth(*B->Bottom);
    FY = Bottom;
  }
  if (B->Top && FParaBorderElements.empty())
    AddHorizontalRule(FParaBorderElements, *B->Top, LeftX, RightX, Top, true);
  if (B->Bottom) AddHorizontalRule(FParaBorderElements, *B->Bottom, LeftX, RightX, Bottom, false);
  if (B->Left) {
    if (FParaLeftBorder.empty())
      AddVerticalRule(FParaLeftBorder, *B->Left, Top, Bottom, LeftX, true);
    for (TkvLine* L : FParaLeftBorder) L->endY = Bottom;
  }
  if (B->Right) {
    if (FParaRightBorder.empty())
      AddVerticalRule(FParaRightBorder, *B->Right, Top, Bottom, RightX, false);
    for (TkvLine* L : FParaRightBorder) L->endY = Bottom;
  }
}

void TkvPageLayoutEngine::AddRunBorders(
    TParaState& S, TkvTextLine* L,
    const std::unordered_map<const TkvDocItem*, const TkvBorder*>& ABorders) {
  // Consecutive items of runs with the same border share one box, drawn round their final
  // places on the line at the border's spacing.
  const TkvBorder* Open = nullptr;
  TRect Box;
  auto Close = [&] {
    if (!Open) return;
    const int32_t Sp = PointsToPixels(Open->space);
    const int32_t X1 = Box.Left - Sp, Y1 = Box.Top - Sp, X2 = Box.Right + Sp, Y2 = Box.Bottom + Sp;
    S.Out->push_back(BorderLine(*Open, X1, Y1, X2, Y1));
    S.Out->push_back(BorderLine(*Open, X1, Y2, X2, Y2));
    S.Out->push_back(BorderLine(*Open, X1, Y1, X1, Y2));
    S.Out->push_back(BorderLine(*Open, X2, Y1, X2, Y2));
    Open = nullptr;
  };
  for (TkvDocItem* C : L->Items()) {
    if (!dynamic_cast<TkvTextitem*>(C)) continue;
    auto It = ABorders.find(C);
    const TkvBorder* B = It == ABorders.end() ? nullptr : It->second;
    if (!B || !SameRunBorder(B, Open)) Close();
    if (!B) continue;
    const TRect R = C->GetBoundingRect();
    if (!Open) {
      Open = B;
      Box = R;
    } else {
      Box = TRect(std::min(Box.Left, R.Left), std::min(Box.Top, R.Top),
                  std::max(Box.Right, R.Right), std::max(Box.Bottom, R.Bottom));
    }
  }
  Close();
}

}  // namespace vellumo::kvconv
