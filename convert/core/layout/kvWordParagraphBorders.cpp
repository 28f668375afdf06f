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
TkvLine* BorderLine(const TkvBorder& B, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  auto* L = new TkvLine(X1, Y1, X2, Y2);
  L->Pen.Color = B.Color;
  L->Pen.Width = std::max(1, RoundHalfEven(B.BorderWidth * 96.0 / 72.0));
  L->SetWidth(L->Pen.Width);
  return L;
}
}  // namespace

void TkvPageLayoutEngine::FlushBorders() {
  if (FParaBorderElements.size() > 1 || (FParaBorderElements.size() == 1 && !FParaBorderStarted)) {
    for (TkvLine* L : FParaBorderElements) FPageElements.push_back(L);
  } else {
    for (TkvLine* L : FParaBorderElements) FPageElements.push_back(L);
  }
  FParaBorderElements.clear();
  if (FParaLeftBorder) FPageElements.push_back(FParaLeftBorder);
  if (FParaRightBorder) FPageElements.push_back(FParaRightBorder);
  FParaLeftBorder = FParaRightBorder = nullptr;
  FParaBorderStarted = false;
  FPrevParaBorder = nullptr;
}

void TkvPageLayoutEngine::StartParaBorder(TParaState& S) {
  // The resolved border: the paragraph style's chain with the paragraph's own on top.
  const TkvParaBorder* B = S.PP ? S.PP->ParaBorder.get() : nullptr;
  if (FParaBorderStarted && B && FPrevParaBorder &&
      B->DoesBorderHaveSameProperties(FPrevParaBorder)) {
    if (FParaBorderElements.size() > 1 && FPrevParaBorder->Bottom) {
      delete FParaBorderElements.back();
      FParaBorderElements.pop_back();
      FY -= FPrevParaBorder->Bottom->space;
    }
    if (B->Between) FY += B->Between->space + B->Between->BorderWidth;
    return;
  }
  FlushBorders();
  if (B && (B->Top || B->Bottom || B->Left || B->Right)) {
    if (B->Top) FY += B->Top->space + B->Top->BorderWidth;
    FParaBorderStarted = true;
    FPrevParaBorder = B;
  }
}

void TkvPageLayoutEngine::EndParaBorder(TParaState& S) {
  if (!FParaBorderStarted || !FPrevParaBorder) return;
  const TkvParaBorder* B = FPrevParaBorder;
  const int32_t LeftX = std::max(0, S.L - (B->Left ? B->Left->space : 0));
  const int32_t RightX = std::max(0, Section ? Section->PageWidth - Section->PageMargin->Right +
                                                   (B->Right ? B->Right->space : 0)
                                             : FDisplayRegion.Right);
  int32_t Bottom = FY;
  if (B->Bottom) {
    Bottom = FY + B->Bottom->space;
    FY += B->Bottom->space + B->Bottom->BorderWidth;
  }
  if (B->Top && FParaBorderElements.empty())
    FParaBorderElements.push_back(BorderLine(*B->Top, LeftX, S.StartY, RightX, S.StartY));
  if (B->Bottom)
    FParaBorderElements.push_back(BorderLine(*B->Bottom, LeftX, Bottom, RightX, Bottom));
  if (B->Left) {
    if (!FParaLeftBorder) FParaLeftBorder = BorderLine(*B->Left, LeftX, S.StartY, LeftX, Bottom);
    FParaLeftBorder->endY = Bottom;
  }
  if (B->Right) {
    if (!FParaRightBorder)
      FParaRightBorder = BorderLine(*B->Right, RightX, S.StartY, RightX, Bottom);
    FParaRightBorder->endY = Bottom;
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
