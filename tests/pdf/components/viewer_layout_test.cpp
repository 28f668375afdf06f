// The viewer's page manager without a window: page positions, zoom types and steps,
// rotation, scrolling and the current page, coordinates, and which surfaces are kept.
#include <gtest/gtest.h>

#include <cmath>

#include "pdf/components/viewer/core/kvPageManager.h"
#include "support/TestSupport.h"
#include "tests/pdf/components/ViewerTestSupport.h"

using namespace vellumo;
using vellumo::testsupport::TTempDir;

namespace {

// A manager showing a document of N pages of 600 x 750 points (800 x 1000 pixels).
struct TShown : viewertest::TShownPages {
  TShown(int N, int ClientW, int ClientH, TkvStdZoomType Type = sztCustom,
         std::vector<std::pair<int, int>> Sizes = {})
      : TShownPages(Sizes.empty() ? std::vector<std::pair<int, int>>(size_t(N), {600, 750}) : Sizes,
                    ClientW, ClientH, Type) {}
};

}  // namespace

TEST(ViewerLayout, PagesStackInOneColumnCentredInTheClientArea) {
  TShown S(3, 1000, 600);
  ASSERT_EQ(S.M.PageCount(), 3);
  EXPECT_DOUBLE_EQ(S.M.Page(1).Width, 800);
  EXPECT_DOUBLE_EQ(S.M.Page(1).Height, 1000);
  EXPECT_DOUBLE_EQ(S.M.Page(1).Top, 6);
  EXPECT_DOUBLE_EQ(S.M.Page(2).Top, 1012);
  EXPECT_DOUBLE_EQ(S.M.Page(3).Top, 2018);
  EXPECT_EQ(S.M.ContentHeight(), 3024);
  EXPECT_EQ(S.M.ContentWidth(), 812);
  EXPECT_EQ(S.M.VRange(), 3024);
  // Centred in the wider of content (812) and client (1000): (1000 - 800) / 2.
  TkvPageSurface* P1 = S.M.GetSurface(1);
  ASSERT_NE(P1, nullptr);
  EXPECT_EQ(P1->Bounds(), (TIntRect{100, 6, 800, 1000}));
  // First shown at an unchanged zoom: five pages kept after the last in view.
  EXPECT_EQ(S.M.FirstKeptPage(), 1);
  EXPECT_EQ(S.M.LastKeptPage(), 3);
}

TEST(ViewerLayout, MixedPageSizesAreEachCentred) {
  TShown S(0, 1000, 600, sztCustom, {{600, 750}, {300, 300}});
  EXPECT_EQ(S.M.GetSurface(2)->Bounds().Left, (1000 - 400) / 2);
  // Fit width takes the widest page, fit page also the tallest.
  EXPECT_NEAR(S.M.StandardZoomValue(sztFitWidth), 988.0 / 800 * 100, 1e-9);
  EXPECT_NEAR(S.M.StandardZoomValue(sztFitPage), 588.0 / 1000 * 100, 1e-9);
}

TEST(ViewerLayout, ScrollPositionDecidesTheCurrentPage) {
  TShown S(3, 1000, 600);
  // 720: 286 pixels of page 1 left, less than 600 - 286 - 6: page 2.
  // 700: 306 left, not less than 288: page 1.
  struct {
    int Pos;
    int Page;
  } Cases[] = {{0, 1}, {700, 1}, {720, 2}, {1006, 2}, {1800, 3}, {2424, 3}};
  for (const auto& C : Cases) {
    S.M.ScrollViewer(C.Pos, 1);
    EXPECT_EQ(S.M.CurrentPageIndex(), C.Page) << C.Pos;
    EXPECT_EQ(S.M.PageIndexFromScrollPos(C.Pos), C.Page) << C.Pos;
  }
  // Scrolled to page 3: pages 1 (current - 2) to 3 are kept, page 3's surface moved up.
  EXPECT_EQ(S.M.GetSurface(3)->Bounds().Top, 2018 - 2424);
  // Positions beyond the range stop at range - client height.
  S.M.ScrollViewer(100000, 1);
  EXPECT_EQ(S.M.VPos(), 3024 - 600);
}

TEST(ViewerLayout, GoToPageScrollsThePageToTheTop) {
  TShown S(20, 1000, 600);
  EXPECT_EQ(S.M.GoToPage(7, 0, 0), 7);
  EXPECT_EQ(S.M.VPos(), S.M.ScrollPosFromPage(7));
  EXPECT_EQ(S.M.ScrollPosFromPage(7), 6 * 1006);
  // Only the pages around the view have surfaces: from current - 2 to the page after
  // the last in view.
  EXPECT_EQ(S.M.FirstKeptPage(), 5);
  EXPECT_EQ(S.M.LastKeptPage(), 8);
  EXPECT_EQ(S.M.Surfaces().size(), 4u);
  EXPECT_EQ(S.M.PagesInView(), (std::vector<TPageIndex>{7}));
  // Out of range pages are clamped; the last page becomes current even though the
  // scroll range ends before its top.
  EXPECT_EQ(S.M.GoToPage(99, 0, 0), 20);
  EXPECT_EQ(S.M.GoToPage(-3, 0, 0), 1);
  // A position inside the page.
  S.M.GoToPage(4, 300, 0);
  EXPECT_EQ(S.M.VPos(), S.M.ScrollPosFromPage(4) + 300 - 6);
}

TEST(ViewerLayout, ZoomTypesAndZoomValues) {
  struct {
    TkvStdZoomType Type;
    TkvRotationAngle Rot;
    double Zoom;
  } Cases[] = {
      {sztActualSize, ra0, 100},   {sztFitWidth, ra0, 123.5},  // 988 / 800
      {sztFitPage, ra0, 58.8},                                 // 588 / 1000
      {sztFitWidth, raCW90, 98.8},                             // turned: the page is 1000 wide
      {sztFitPage, raACW90, 73.5},                             // 588 / 800
  };
  for (const auto& C : Cases) {
    TShown S(2, 1000, 600);
    S.M.SetRotationAngle(C.Rot);
    S.M.SetZoomType(C.Type);
    EXPECT_DOUBLE_EQ(S.M.GetZoom(), C.Zoom) << int(C.Type) << " " << int(C.Rot);
    EXPECT_EQ(S.M.GetZoomType(), C.Type);
  }
  // Quarter turns exchange the displayed width and height.
  TShown S(2, 1000, 600);
  S.M.SetRotationAngle(raCW270);
  EXPECT_DOUBLE_EQ(S.M.Page(1).Width, 1000);
  EXPECT_DOUBLE_EQ(S.M.Page(1).Height, 800);
  EXPECT_EQ(S.M.GetSurface(1)->GetRotationAngle(), raCW270);
}

TEST(ViewerLayout, ZoomStepsVisitTheStandardZooms) {
  // Client 972 x 812: fit width 120 %, fit page 80 %.
  TShown S(2, 972, 812);
  S.M.SetZoom(90);
  int Events = 0;
  S.M.OnZoomChange = [&](double) { ++Events; };
  EXPECT_TRUE(S.M.ZoomIn());
  EXPECT_DOUBLE_EQ(S.M.GetZoom(), 100);
  EXPECT_TRUE(S.M.ZoomIn());
  EXPECT_DOUBLE_EQ(S.M.GetZoom(), 120);
  EXPECT_EQ(S.M.GetZoomType(), sztFitWidth);
  EXPECT_TRUE(S.M.ZoomIn());
  EXPECT_DOUBLE_EQ(S.M.GetZoom(), 150);
  EXPECT_EQ(S.M.GetZoomType(), sztCustom);
  EXPECT_EQ(Events, 3);
  EXPECT_TRUE(S.M.ZoomOut());
  EXPECT_DOUBLE_EQ(S.M.GetZoom(), 120);
  // Limits and rounding.
  S.M.SetZoom(10000);
  EXPECT_DOUBLE_EQ(S.M.GetZoom(), 3200);
  EXPECT_FALSE(S.M.ZoomIn());
  S.M.SetZoom(33.333);
  EXPECT_DOUBLE_EQ(S.M.GetZoom(), 33.33);
  Events = 0;
  S.M.SetZoom(33.33);
  EXPECT_EQ(Events, 0);
  S.M.SetZoom(0.5);
  EXPECT_TRUE(S.M.ZoomOut());
  EXPECT_DOUBLE_EQ(S.M.GetZoom(), 0.25);
  EXPECT_FALSE(S.M.ZoomOut());
  // From 1 % the next step down is the minimum, not 1 % again.
  S.M.SetZoom(1);
  EXPECT_TRUE(S.M.ZoomOut());
  EXPECT_DOUBLE_EQ(S.M.GetZoom(), 0.25);
}

TEST(ViewerLayout, ZoomKeepsNoPageSideOver32767Pixels) {
  TShown S(1, 1000, 600, sztCustom, {{2000, 2000}});  // 2667 pixels at 100 %
  S.M.SetZoom(3200);
  EXPECT_LE(S.M.Page(1).Width, 32767.5);
  EXPECT_GT(S.M.Page(1).Width, 32000);
}

TEST(ViewerLayout, PageAndViewCoordinates) {
  TShown S(1, 1000, 600);
  struct {
    TkvRotationAngle Rot;
    double Zoom;
    TPoint Page, View;
  } Cases[] = {
      {ra0, 100, {10, 20}, {10, 20}},      {ra0, 200, {10, 20}, {20, 40}},
      {raCW90, 100, {10, 20}, {980, 10}},  {raCW180, 100, {10, 20}, {790, 980}},
      {raCW270, 100, {10, 20}, {20, 790}}, {raACW90, 100, {10, 20}, {20, 790}},
      {raACW270, 50, {10, 20}, {490, 5}},
  };
  for (const auto& C : Cases) {
    S.M.SetRotationAngle(C.Rot);
    S.M.SetZoom(C.Zoom);
    EXPECT_EQ(S.M.PageToView(C.Page, 1), C.View) << int(C.Rot) << " " << C.Zoom;
    EXPECT_EQ(S.M.ViewToPage(C.View, 1), C.Page) << int(C.Rot) << " " << C.Zoom;
  }
}

TEST(ViewerLayout, RotationCyclesAndHiddenSettingsAreKept) {
  TkvPageManager M;
  EXPECT_EQ(M.RotateClockwise90(), raCW90);
  EXPECT_EQ(M.RotateClockwise90(), raCW180);
  EXPECT_EQ(M.RotateClockwise90(), raCW270);
  EXPECT_EQ(M.RotateClockwise90(), ra0);
  EXPECT_EQ(M.RotateAntiClockwise90(), raACW90);
  EXPECT_EQ(M.RotateClockwise90(), ra0);
  // Not showing: the page is stored unclamped, the zoom type only stored.
  EXPECT_EQ(M.GoToPage(40, 0, 0), 40);
  M.SetZoomType(sztFitPage);
  EXPECT_EQ(M.GetZoomType(), sztFitPage);
  EXPECT_DOUBLE_EQ(M.GetZoom(), 100);
  EXPECT_TRUE(M.Surfaces().empty());
}

TEST(ViewerLayout, ResizingReappliesAFitZoom) {
  TShown S(3, 1000, 600, sztFitWidth);
  EXPECT_DOUBLE_EQ(S.M.GetZoom(), 123.5);
  S.M.Resized(412, 600);
  EXPECT_DOUBLE_EQ(S.M.GetZoom(), 50);
  EXPECT_EQ(S.M.GetSurface(1)->Bounds().Width, 400);
}

TEST(ViewerLayout, AFiveHundredPageDocumentKeepsOnlyAFewSurfaces) {
  TShown S(500, 1000, 600, sztFitWidth);
  EXPECT_LE(S.M.Surfaces().size(), 8u);
  for (int Pos = 0; Pos < S.M.VRange(); Pos += 7919) {
    S.M.ScrollViewer(Pos, 1);
    EXPECT_LE(S.M.Surfaces().size(), 6u);
    EXPECT_FALSE(S.M.PagesInView().empty());
  }
}

TEST(ViewerLayout, ZoomKeepsTheSearchMarkerAtTheViewsCorner) {
  // Client 1000 x 600, pages 800 x 1000 at 100 %: the marker's corner (100, 400) on page 2
  // lands one border in from the left and two from the top at every zoom.
  TShown S(3, 1000, 600);
  S.M.SetSearchAnchor(2, {100, 400});
  for (double Z : {200.0, 400.0, 150.0}) {
    SCOPED_TRACE(Z);
    S.M.SetZoom(Z);
    const TkvPageSurface* P2 = S.M.GetSurface(2);
    ASSERT_NE(P2, nullptr);
    const TPoint At = S.M.PageToView({100, 400}, 2);
    EXPECT_EQ(P2->Bounds().Left + At.X, 6);
    EXPECT_EQ(P2->Bounds().Top + At.Y, 12);
  }
  // Without a marker the view keeps its place on the current page instead: zooming in
  // from the top of page 1 stays at the top of page 1.
  S.M.ClearSearchAnchor();
  S.M.GoToPage(1, 0, 0);
  S.M.SetZoom(200);
  EXPECT_EQ(S.M.VPos(), 0);
  EXPECT_EQ(S.M.CurrentPageIndex(), 1);
  // A marker is forgotten with the shown document.
  S.M.SetSearchAnchor(2, {100, 400});
  S.M.HideDocument();
  EXPECT_EQ(S.M.SearchAnchorPage(), 0);
}
