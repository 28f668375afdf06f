// Regions on viewer pages without a window: page rectangles shown on the page's surface at
// any zoom and rotation, drags turned back into page rectangles, snapshot rectangles and
// the part of a page picture they cover.
#include <gtest/gtest.h>

#include "pdf/components/viewer/core/kvRegions.h"
#include "support/TestSupport.h"
#include "tests/pdf/components/ViewerTestSupport.h"

using namespace vellumo;
using vellumo::testsupport::TTempDir;

namespace {

// Two pages of 600 x 750 points (800 x 1000 pixels at 100 %).
struct TShown : viewertest::TShownPages {
  TShown() : TShownPages({{600, 750}, {600, 750}}, 1000, 600) {}
};

}  // namespace

TEST(ViewerRegions, APageRectangleShowsWhereTheZoomAndRotationPutIt) {
  TShown S;
  const TRect R{100, 200, 300, 260};  // page coordinates
  struct {
    double Zoom;
    TkvRotationAngle Angle;
    TIntRect Shown;
  } Cases[] = {
      {100, ra0, {100, 200, 200, 60}},
      {50, ra0, {50, 100, 100, 30}},
      {200, ra0, {200, 400, 400, 120}},
      // A quarter turn clockwise: (x, y) -> (H - y, x) with H = 1000.
      {100, raCW90, {740, 100, 60, 200}},
      {100, raACW270, {740, 100, 60, 200}},
      // Half a turn: (W - x, H - y) with W = 800.
      {100, raCW180, {500, 740, 200, 60}},
      // Three quarters: (y, W - x).
      {100, raCW270, {200, 500, 60, 200}},
  };
  for (const auto& C : Cases) {
    S.M.SetRotationAngle(C.Angle);
    S.M.SetZoom(C.Zoom);
    EXPECT_EQ(kvPageRectToView(S.M, 1, R), C.Shown) << C.Zoom << " " << int(C.Angle);
    // The same rectangle given in the other corner order shows the same.
    EXPECT_EQ(kvPageRectToView(S.M, 1, {R.Right, R.Bottom, R.Left, R.Top}), C.Shown);
  }
}

TEST(ViewerRegions, ADragOnTheSurfaceGoesBackToThePageRectangle) {
  TShown S;
  for (TkvRotationAngle A : {ra0, raCW90, raCW180, raCW270}) {
    S.M.SetRotationAngle(A);
    S.M.SetZoom(150);
    const TRect Page{120, 240, 360, 480};
    const TIntRect V = kvPageRectToView(S.M, 2, Page);
    const TRect Back = kvNormalizedRect(
        kvViewRectToPage(S.M, 2, {V.Left, V.Top}, {V.Left + V.Width, V.Top + V.Height}));
    EXPECT_EQ(Back, Page) << int(A);
  }
}

TEST(ViewerRegions, ASnapshotRectangleIsTheSameDraggedEitherWay) {
  TShown S;
  S.M.SetZoom(200);
  // A drag from (40, 60) to (240, 160) on the surface at 200 %: page (20, 30) 100 x 50.
  const TRect Down = kvSnapshotRect(S.M, 1, {40, 60}, {240, 160});
  EXPECT_EQ(Down, (TRect{20, 30, 100, 50}));
  EXPECT_EQ(kvSnapshotRect(S.M, 1, {240, 160}, {40, 60}), Down);
  EXPECT_EQ(kvSnapshotRect(S.M, 1, {240, 60}, {40, 160}), Down);
}

TEST(ViewerRegions, TheSnapshotAreaIsCutToThePicture) {
  struct {
    TRect S;  // left, top, width, height
    TIntRect Area;
  } Cases[] = {
      {{10, 20, 100, 50}, {10, 20, 100, 50}},
      {{-10, -5, 30, 20}, {0, 0, 20, 15}},
      {{750, 980, 100, 100}, {750, 980, 50, 20}},
      {{900, 10, 20, 20}, {}},  // right of the page
      {{10, 10, 0, 20}, {}},    // no width
      {{10, 10, -40, 20}, {}},  // a negative width
      {{2147483000, 5, 2147483000, 5}, {}},
      {{-2147483647, 0, 2147483647, 10}, {}},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(kvSnapshotArea(C.S, 800, 1000), C.Area) << C.S.Left << "," << C.S.Top;
}

TEST(ViewerRegions, SelectedRegionsKeepTheirDragOrder) {
  TkvSelectedRegion R;
  R.ActualBoundsRect = {300, 260, 100, 200};  // dragged up and to the left
  EXPECT_EQ(R.StartPoint(), (TPoint{300, 260}));
  EXPECT_EQ(R.EndPoint(), (TPoint{100, 200}));
  EXPECT_EQ(R.Width(), -200);
  EXPECT_EQ(R.Height(), -60);
  EXPECT_EQ(kvRegionLabel(1), "Region 1");
  EXPECT_EQ(kvRegionLabel(12), "Region 12");
}
