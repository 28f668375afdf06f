/*
 * Gives the analysis stages shared page storage, blank widths, rounding and bounding boxes.
 * Geometry flows upward: RectOf reads the stored rectangle of any item, UpdateLineGeometry builds
 * a line's from its runs, and UpdateGroupGeometry builds a group's from its lines. After a change
 * to the runs, lines must therefore be updated before their group.
 */
#include "convert/analysis/kvAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "convert/core/framework/kvmTextDocument.h"

namespace vellumo::kvconv {

void TkvAnalyzer::StorePage(const TkvPageMargins* APageMargin, double APageWidth,
                            double APageHight) {
  // A null margin leaves the previously stored margins in place, while the page size is
  // overwritten regardless.
  if (APageMargin) TkvPageMargins::Assign(*APageMargin, FPageMargin);
  FPageWidth = APageWidth;
  FPageHeight = APageHight;
}

namespace analysis {

double BlankWidth(const TkvFont* Font) {
  // Most runs of a page share a few fonts: the last answers are kept per thread, so the
  // shared cache (and its lock) is asked once per change of font.
  struct TLast {
    std::string Name;
    int32_t Size = -1;
    TkvFontStyles Style;
    bool Null = false;
    double Width = 0;
  };
  thread_local TLast Last[4];
  thread_local unsigned Next = 0;
  for (TLast& L : Last) {
    // Size -1 without Null marks a slot not yet filled; the null font is stored with Size 0, so
    // its flag tells it apart.
    if (L.Size < 0 && !L.Null) continue;
    if (!Font ? L.Null
              : (!L.Null && L.Size == Font->Size && L.Style == Font->Style && L.Name == Font->Name))
      return L.Width;
  }
  // Slots are refilled in turn, so a fifth distinct font replaces the oldest entry.
  TLast& L = Last[Next++ % 4];
  L.Null = Font == nullptr;
  L.Name = Font ? Font->Name : std::string();
  L.Size = Font ? Font->Size : 0;
  L.Style = Font ? Font->Style : TkvFontStyles();
  L.Width = textdoc::MeasuredSpaceWidth(Font);
  return L.Width;
}

// Halves go to even only under the default floating-point rounding mode: 2.5 gives 2, 3.5 gives 4.
double RoundEven(double V) { return std::nearbyint(V); }

const TkVRectF& RectOf(const TkvDocItem* Item) {
  // Shared fallback for a null item, another type or an unset rectangle, so callers can skip the
  // null check. Otherwise the reference points into the item and dies when its BoundingRect is
  // replaced.
  static const TkVRectF Empty;
  const TkVRectF* R = nullptr;
  if (auto* T = dynamic_cast<const TkvTextElement*>(Item))
    R = T->BoundingRect.get();
  else if (auto* L = dynamic_cast<const TkvFormatterLine*>(Item))
    R = L->BoundingRect.get();
  else if (auto* G = dynamic_cast<const TkvFormatterGroup*>(Item))
    R = G->BoundingRect.get();
  else if (auto* C = dynamic_cast<const TkvFormatterColumns*>(Item))
    R = C->BoundingRect.get();
  else if (auto* P = dynamic_cast<const TkvFormatterPathElements*>(Item))
    R = P->BoundingRect.get();
  else if (auto* I = dynamic_cast<const TkvFormatterImageElement*>(Item))
    R = I->BoundingRect.get();
  return R ? *R : Empty;
}

void UpdateLineGeometry(TkvFormatterLine& Line) {
  if (Line.DocItems.empty()) return;
  const TkVRectF& F = RectOf(Line.DocItems.front());
  const TkVRectF& L = RectOf(Line.DocItems.back());
  double H = 0;
  for (TkvDocItem* It : Line.DocItems) H = std::max(H, RectOf(It).Height);
  // Relies on items being ordered left to right: a first run at 50 and a last at 120, 30 wide,
  // give 100.
  const double W = L.X + L.Width - F.X;
  Line.BoundingRect = std::make_unique<TkVRectF>(F.X, F.Y, W, H);
  Line.Left = F.X;
  Line.Right = Line.Left + W;
  Line.Center = Line.Left + W / 2;
}

void UpdateGroupGeometry(TkvFormatterGroup& Group) {
  // Zero means unset; otherwise the old extent takes part, so repeated calls never shrink the
  // group. Reset Left and Right to 0 first after removing lines.
  double X = Group.Left == 0 ? kMinStart : Group.Left;
  double W = Group.Right - Group.Left == 0 ? kMaxStart : Group.Right - Group.Left;
  double Top = 0, Height = 0;
  for (TkvDocItem* It : Group.DocItems) {
    const TkVRectF& R = RectOf(It);
    X = std::min(X, R.X);
    W = std::max(W, R.Width);
  }
  if (!Group.DocItems.empty()) {
    const TkVRectF& F = RectOf(Group.DocItems.front());
    const TkVRectF& L = RectOf(Group.DocItems.back());
    // Y is a baseline, so the first line's height is added above it: baselines 100 and 130 with
    // height 12 give Top 88 and Height 42.
    Top = F.Y - F.Height;
    Height = L.Y - Top;
  }
  Group.BoundingRect = std::make_unique<TkVRectF>(X, Top, W, Height);
  Group.Left = X;
  Group.Right = X + W;
  Group.Center = X + W / 2;
}

}  // namespace analysis

}  // namespace vellumo::kvconv
