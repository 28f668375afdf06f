/*
 * Helpers for item ownership, paragraph records, drawing order, field text and run borders in the
 * Word layout. FinalProps and ParaTag create what a paragraph lacks on first request and store it
 * on the paragraph, so later calls return the same object. The list helpers take mixed items and
 * tell the kinds apart by dynamic cast.
 */
#include "convert/core/layout/kvWordLayoutShared.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "convert/core/framework/kvmCanvas.h"
#include "platform/fonts/Shaping.h"
#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SafeMath.h"

namespace vellumo::kvconv::wordlayout {

// A new kind of item the layout allocates must be added here, or FreeLayoutMade drops it from the
// list without deleting it.
bool IsLayoutMade(const TkvDocItem* I) {
  return dynamic_cast<const TkvTextLine*>(I) || dynamic_cast<const TkvVGraphics*>(I) ||
         dynamic_cast<const TkvColumn*>(I) || dynamic_cast<const TkvResetClip*>(I);
}

void FreeLayoutMade(std::vector<TkvDocItem*>& Items) {
  for (TkvDocItem* I : Items)
    if (IsLayoutMade(I)) delete I;
  Items.clear();
}

TkvParagraphProperties* FinalProps(TkvParagraph* P) {
  if (!P->GetFinalParagraphProperties()) {
    // An unresolved paragraph lays out with neutral settings.
    auto D = std::make_unique<TkvParagraphProperties>();
    for (int32_t* V : {&D->SpaceBefore, &D->SpaceAfter, &D->FirstLineIndent, &D->LeftIndent,
                       &D->RightIndent, &D->Hanging, &D->LineSpacing})
      *V = 0;
    // Of the paragraph's own record only these two settings carry over; its indents and spacing
    // stay 0.
    if (P->ParagraphProperties) {
      D->SetHAlignment(P->ParagraphProperties->GetHAlignment());
      D->PageBreakBefore = P->ParagraphProperties->PageBreakBefore;
    }
    P->SetFinalParagraphProperties(std::move(D));
  }
  return P->GetFinalParagraphProperties();
}

TkvparagraphTag* ParaTag(TkvParagraph* P) {
  auto* T = dynamic_cast<TkvparagraphTag*>(P->Tag.get());
  // A tag of another type is destroyed and replaced as well.
  if (!T) {
    P->Tag = std::make_unique<TkvparagraphTag>(P);
    T = static_cast<TkvparagraphTag*>(P->Tag.get());
  }
  return T;
}

TkvDrawingPlacement* PlacementOf(TkvDocItem* I) {
  if (auto* W = dynamic_cast<TkvWordImage*>(I)) return W;
  if (auto* B = dynamic_cast<TkvTextBox*>(I)) return B;
  return nullptr;
}

void SortByZOrder(std::vector<TkvDocItem*>& AItems) {
  std::stable_sort(AItems.begin(), AItems.end(), [](TkvDocItem* A, TkvDocItem* B) {
    const TkvDrawingPlacement* PA = PlacementOf(A);
    const TkvDrawingPlacement* PB = PlacementOf(B);
    // An item without a placement counts as 0, so z-orders 2, none, -1 sort to -1, none, 2.
    return (PA ? PA->ZOrder : 0) < (PB ? PB->ZOrder : 0);
  });
}

bool IsStyleRef(const TkvField& F) { return AnsiSameText(F.FieldCode->Instruction, u"STYLEREF"); }

std::u16string PageNumberText(int32_t APageNumber) {
  const std::string N = std::to_string(APageNumber);
  return std::u16string(N.begin(), N.end());
}

std::u16string PageCountGuess(const TkvField& F) {
  return F.KeptCount.empty() ? u"***" : F.KeptCount;
}

// Negative input gives 0; 2 points are 2.67 pixels, rounded to 3.
int32_t PointsToPixels(int32_t V) { return RoundHalfEven(std::max(0, V) * 96.0 / 72.0); }

bool SameRunBorder(const TkvBorder* A, const TkvBorder* B) {
  // Two absent borders match; an absent one never matches a present one.
  return A == B || (A && B && A->DoesBorderHaveSameProperties(*B));
}

// The border drawn round a run: its own record's, else its resolved record's.
const TkvBorder* RunBorderOf(TkvRun* R) {
  if (R->RunProperties && R->RunProperties->RunBorder) return R->RunProperties->RunBorder.get();
  const TkvRunProperties* F = R->GetFinalRunProperties();
  return F && F->RunBorder ? F->RunBorder.get() : nullptr;
}

}  // namespace vellumo::kvconv::wordlayout
