// The current view as one metafile: which part of which page is in view at a zoom and a
// scroll position, and the picture made of those parts looks like the kit's rendering of
// the same parts of the pages.
#include <gtest/gtest.h>

#include "pdf/components/viewer/core/kvViewMetafile.h"
#include "platform/metafile/MetafilePlayer.h"
#include "support/TestSupport.h"
#include "tests/pdf/components/ViewerTestSupport.h"

using namespace vellumo;
using vellumo::testsupport::TTempDir;

namespace {

// Two pages of 300 x 400 points (400 x 533 pixels at 100 %) in a 600 x 700 client area.
struct TShown : viewertest::TShownPages {
  TShown() : TShownPages({{300, 400}, {300, 400}}, 600, 700) {}
};

// Share of pixels of the W x H area at (X, Y) of A that differ from the area at (BX, BY)
// of B by more than 40 in a channel.
double Differing(const TBitmap& A, int X, int Y, const TBitmap& B, int BX, int BY, int W, int H) {
  long D = 0, N = 0;
  for (int J = 0; J < H; ++J)
    for (int I = 0; I < W; ++I) {
      const TColor P = A.GetPixel(X + I, Y + J), Q = B.GetPixel(BX + I, BY + J);
      ++N;
      for (int S = 0; S < 24; S += 8)
        if (std::abs(int((P >> S) & 0xFF) - int((Q >> S) & 0xFF)) > 40) {
          ++D;
          break;
        }
    }
  return N ? double(D) / N : 1;
}

}  // namespace

TEST(ViewerViewMetafile, ThePiecesAreTheVisiblePartsOfThePages) {
  TShown S;
  struct {
    double Zoom;
    int32_t VPos;
    TkvRotationAngle Angle;
    std::vector<std::pair<TPageIndex, TRect>> Pieces;
  } Cases[] = {
      // Page 1 whole (6 .. 539), page 2 from 545 to the bottom edge at 700.
      {100, 0, ra0, {{1, {0, 0, 400, 533}}, {2, {0, 0, 400, 155}}}},
      // Scrolled by 300: page 1 from 294 on, page 2 from 245 to 700.
      {100, 300, ra0, {{1, {0, 294, 400, 533}}, {2, {0, 0, 400, 455}}}},
      // At 200 % the page (800 wide) is wider than the client: the left 594 pixels and
      // the top 694 show, halved.
      {200, 0, ra0, {{1, {0, 0, 297, 347}}}},
      // Turned a quarter: pages lie 533 wide and 400 high, page 2 from 412 to 700; its
      // top 288 rows on the screen are its left 288 columns on the page.
      {100, 0, raCW90, {{1, {0, 0, 400, 533}}, {2, {0, 0, 288, 533}}}},
  };
  for (const auto& C : Cases) {
    S.M.SetRotationAngle(C.Angle);
    S.M.SetZoom(C.Zoom);
    S.M.SetHPos(0);
    S.M.ScrollViewer(C.VPos, 1);
    S.M.SetVPos(C.VPos);
    S.M.ScrollViewer(C.VPos, 1);
    const std::vector<TkvViewPiece> P = kvCurrentViewPieces(S.M);
    ASSERT_EQ(P.size(), C.Pieces.size()) << C.Zoom << " " << C.VPos;
    for (size_t I = 0; I < P.size(); ++I) {
      EXPECT_EQ(P[I].Page, C.Pieces[I].first);
      EXPECT_EQ(P[I].Visible, C.Pieces[I].second) << C.Zoom << " " << C.VPos << " " << I;
    }
  }
}

TEST(ViewerViewMetafile, ThePictureShowsThosePartsStacked) {
  TShown S;
  S.M.ScrollViewer(300, 1);
  std::unique_ptr<TMetafile> M = kvCurrentViewMetafile(S.M, S.Doc);
  ASSERT_NE(M, nullptr);
  // 239 rows of page 1, the border, 455 rows of page 2.
  EXPECT_EQ(M->GetWidth(), 400);
  EXPECT_EQ(M->GetHeight(), 239 + 6 + 455);
  TBitmap Pic(400, M->GetHeight(), pf32bit);
  Pic.Canvas().Brush().SetColor(clWhite);
  Pic.Canvas().FillRect({0, 0, 400, M->GetHeight()});
  PlayMetafile(*M, Pic.Canvas(), Rect(0, 0, 400, M->GetHeight()));
  std::unique_ptr<TBitmap> P1 = S.Doc.GetBitmap(1, 96, 96, 0);
  std::unique_ptr<TBitmap> P2 = S.Doc.GetBitmap(2, 96, 96, 0);
  ASSERT_TRUE(P1 && P2);
  // Page 1's lower part (with its "Page 1" text), then page 2's upper part.
  EXPECT_LT(Differing(Pic, 0, 0, *P1, 0, 294, 400, 239), 0.02);
  EXPECT_LT(Differing(Pic, 0, 245, *P2, 0, 0, 400, 455), 0.02);
  // Not simply page 1 from its top: its band would show at row 27.
  EXPECT_GT(Differing(Pic, 0, 0, *P1, 0, 0, 400, 239), 0.05);
  // Nothing in view, no picture.
  S.M.HideDocument();
  EXPECT_EQ(kvCurrentViewMetafile(S.M, S.Doc), nullptr);
}
