/*
 * Converts rectangles between a page's surface and page coordinates by mapping two opposite
 * corners through the page manager, and cuts snapshot rectangles to a picture. Nothing is stored
 * here, so results follow the manager's current layout.
 */
#include "pdf/components/viewer/core/kvRegions.h"

#include <algorithm>

namespace vellumo {

TRect kvNormalizedRect(const TRect& R) {
  return {std::min(R.Left, R.Right), std::min(R.Top, R.Bottom), std::max(R.Left, R.Right),
          std::max(R.Top, R.Bottom)};
}

TRect kvViewRectToPage(const TkvPageManager& Pages, TPageIndex Page, TPoint A, TPoint B) {
  const TPoint P = Pages.ViewToPage(A, Page);
  const TPoint Q = Pages.ViewToPage(B, Page);
  // Left or Top may exceed Right or Bottom here, as the corners keep the order of A and B.
  return {P.X, P.Y, Q.X, Q.Y};
}

TIntRect kvPageRectToView(const TkvPageManager& Pages, TPageIndex Page, const TRect& R) {
  const TPoint A = Pages.PageToView({R.Left, R.Top}, Page);
  const TPoint B = Pages.PageToView({R.Right, R.Bottom}, Page);
  // Normalise after mapping: a quarter turn clockwise sends the top-left corner to the top right.
  const TRect N = kvNormalizedRect({A.X, A.Y, B.X, B.Y});
  return {N.Left, N.Top, N.Width(), N.Height()};
}

TRect kvSnapshotRect(const TkvPageManager& Pages, TPageIndex Page, TPoint Origin, TPoint Dest) {
  const TRect N = kvNormalizedRect(kvViewRectToPage(Pages, Page, Origin, Dest));
  return {N.Left, N.Top, N.Width(), N.Height()};
}

TIntRect kvSnapshotArea(const TRect& S, int32_t W, int32_t H) {
  // 64-bit sums: the rectangle's fields come from callers and may be anything.
  const int64_t L = std::max<int64_t>(0, S.Left);
  const int64_t T = std::max<int64_t>(0, S.Top);
  // A negative width counts as 0. With Left -10, width 50 and W 100, L is 0 and R is 40, so 40
  // columns remain.
  const int64_t R = std::min<int64_t>(W, int64_t(S.Left) + std::max<int64_t>(0, S.Right));
  const int64_t B = std::min<int64_t>(H, int64_t(S.Top) + std::max<int64_t>(0, S.Bottom));
  if (R <= L || B <= T) return {};
  return {int32_t(L), int32_t(T), int32_t(R - L), int32_t(B - T)};
}

std::string kvRegionLabel(size_t N) { return "Region " + std::to_string(N); }

}  // namespace vellumo
