// What the units of the Word layout share: bounds on what the file gives, the helpers
// that more than one of them calls, and the paragraph engine's state while it lays out one
// paragraph. Internal to convert/core/layout.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "convert/core/layout/kvWordLayoutManager.h"

namespace vellumo::kvconv {

namespace wordlayout {

// Nesting bounds: tables in cells, text boxes in tables in text boxes.
constexpr int32_t kMaxNesting = 32;

inline int32_t Unset0(int32_t V) { return V == kUnset || V == -2147483647 - 1 ? 0 : V; }

// Lengths from the file (indents, spacing) are kept within this many pixels either way:
// far beyond any page, and sums of a few of them cannot overflow.
constexpr int32_t kMaxLength = 1 << 24;
inline int32_t Length(int32_t V) { return std::clamp(Unset0(V), -kMaxLength, kMaxLength); }

// Items the layout makes belong to the page they land on; model items (shared headers and
// footers, drawings) stay the model's.
bool IsLayoutMade(const TkvDocItem* I);
void FreeLayoutMade(std::vector<TkvDocItem*>& Items);
TkvParagraphProperties* FinalProps(TkvParagraph* P);
TkvparagraphTag* ParaTag(TkvParagraph* P);
TkvDrawingPlacement* PlacementOf(TkvDocItem* I);
// Floating drawings in their stacking order, lowest first: by z-order, drawings of equal
// z-order (and items without one) in the order given.
void SortByZOrder(std::vector<TkvDocItem*>& AItems);
bool IsStyleRef(const TkvField& F);
// The text a PAGE field shows on page APageNumber.
std::u16string PageNumberText(int32_t APageNumber);
// What a page count is measured at until the pages are counted: the count the file kept,
// else "***".
std::u16string PageCountGuess(const TkvField& F);

// Points to pixels; borders state their width and spacing in points.
int32_t PointsToPixels(int32_t V);
bool SameRunBorder(const TkvBorder* A, const TkvBorder* B);
// The border drawn round a run: its own record's, else its resolved record's.
const TkvBorder* RunBorderOf(TkvRun* R);

}  // namespace wordlayout

struct TkvPageLayoutEngine::TParaState {
  TkvParagraph* P = nullptr;
  TkvParagraphProperties* PP = nullptr;
  TkvparagraphTag* Tag = nullptr;
  std::vector<TkvTextLine*> Lines;
  std::vector<TkvDocItem*>* Out = nullptr;
  TkvCauseForCompletion* Cause = nullptr;
  TkvNumPagesFieldList* NumPages = nullptr;
  TkvHeaderFooterElementTag* HFTag = nullptr;
  bool Full = false;
  bool Recorded = false;
  // A page break met before anything else of the paragraph has its page already: the
  // paragraph heads a page that the page before ran over onto (see TopAfterFullPage).
  bool BreakHasItsPage = false;
  bool FirstItem = true;
  bool NeedNewLine = true;
  // The list label (the number run the style resolution put first) is placed next; it
  // is as wide as LabelWidth and LabelItems of its words are still to come.
  bool LabelNext = false;
  int32_t LabelItems = 0;
  // A label the reader wrote as the paragraph's first run (NumberInText) is placed next,
  // as wide as LabelWidth.
  bool TextLabelNext = false;
  int32_t LabelWidth = 0;
  int32_t L = 0, F = 0, RightEdge = 0;
  // The alignment a frame as wide as its text gives its lines (-1: the paragraph's own).
  int32_t FrameAlign = -1;
  int32_t StartX = 0, StartY = 0;
  int32_t LastLineHeight = 0;
  bool HasText = false;
  // The stop the last tab went to when it was an end (right) stop that aligned the text
  // to it; INT32_MIN otherwise.
  int32_t EndTabStop = INT32_MIN;
  // Where each text item of the current line comes from (child, item), in the order they
  // were placed: the part of a word before a change of run moves to the next line with the
  // rest of the word. Emptied for every line, its storage kept.
  struct TLineItem {
    const TkvDocItem* Item;
    std::pair<int32_t, int32_t> From;
  };
  std::vector<TLineItem> LineItems;
  // Run borders: the border of the group the last item belonged to, the pen's move right
  // still to make for a group that begins, and the placed items of bordered runs.
  const TkvBorder* GroupBorder = nullptr;
  int32_t BorderLead = 0;
  std::vector<std::pair<const TkvDocItem*, const TkvBorder*>> Bordered;
};

}  // namespace vellumo::kvconv
