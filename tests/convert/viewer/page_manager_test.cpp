// The document viewer's page strip without windows: layout numbers, zoom limits and steps,
// rotation, the page controls kept around the view, scrolling and point mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "convert/viewer/core/kvDocPageManager.h"
#include "convert/viewer/core/kvScrollBar.h"
#include "convert/viewer/core/kvViewerClasses.h"

using namespace vellumo;
using namespace vellumo::kvconv;

namespace {

// Pages of given sizes in inches.
class TFakePage : public TkvBasePage {
 public:
  TFakePage(double W, double H, TkvBaseDocumentHandler* D) : FW(W), FH(H), FDoc(D) {}
  // Sizes are kept in inches and answered in the unit the document reports at the moment of the
  // call: unchanged for muInches, otherwise times 96, so 8.27 inches becomes 793.92. The height
  // comes first in TkvPageSize.
  TkvPageSize GetPageSize() override {
    const double F = FDoc->GetMeasurementUnit() == muInches ? 1 : 96;
    return TkvPageSize{FH * F, FW * F};
  }
  void Draw(TCanvas&, int32_t, int32_t, int32_t, int32_t, int32_t) override {}

 private:
  double FW, FH;
  TkvBaseDocumentHandler* FDoc;
};

const TkvDocumentClassInfo kFakeClass{"TFakeDocument", {ecOpen}, nullptr};

class TFakeDocument : public TkvBaseDocument {
 public:
  // Every page has the same size and a back pointer to this document, which it needs to look up
  // the unit, so the pages must not outlive it.
  TFakeDocument(int N, double W, double H) {
    for (int I = 0; I < N; ++I) FPages.push_back(std::make_unique<TFakePage>(W, H, this));
  }
  // Page numbers start at 1, hence the I - 1. Numbers outside 1 to the page count, 0 included,
  // give null instead of reading past the vector.
  TkvPage* GetPage(int32_t I) override {
    return I >= 1 && I <= int32_t(FPages.size()) ? FPages[size_t(I - 1)].get() : nullptr;
  }
  int32_t GetPageCount() override { return int32_t(FPages.size()); }
  void LoadFromFile(const std::string&, const std::string&) override {}
  void Assign(TkvBaseDocument&, const std::string&) override {}
  TkvDocumentClass ClassType() const override { return &kFakeClass; }

 private:
  std::vector<std::unique_ptr<TFakePage>> FPages;
};

// The two Post counters tally plugin notifications: Post48967 counts vnZoomChanged and Post48970
// counts vnPageCreated.
struct TCounts {
  int Zoom = 0, Page = 0, Post48967 = 0, Post48970 = 0;
};

// The callbacks hold C by reference, so the caller's own counters move as events arrive. Wiring
// before Activate lets the events of activation be counted too.
void Wire(TkvPageManager& M, TCounts& C) {
  M.OnZoomChanged = [&C] { ++C.Zoom; };
  M.OnPageChanged = [&C] { ++C.Page; };
  M.PostToPlugins = [&C](TkvViewerNotification N, TkvPageControl*) {
    if (N == vnZoomChanged) ++C.Post48967;
    if (N == vnPageCreated) ++C.Post48970;
  };
}

}  // namespace

TEST(DocPageManager, OneA4PageLaysOutAt100Percent) {
  TFakeDocument Doc(1, 8.27, 11.69);
  TkvPageManager M;
  M.Activate(&Doc, zmCustom);
  // 8.27 * 96 = 793.92 stays fractional in the page's layout, while the control gets whole pixels:
  // 794 wide, and 11.69 * 96 = 1122.24 gives 1122 high.
  EXPECT_NEAR(M.Page(1).ActualWidth, 793.92, 0.01);
  EXPECT_EQ(M.CachedPages().size(), 1u);
  const TkvControlBounds& B = M.CachedPages()[0]->Bounds();
  EXPECT_EQ(B.Width, 794);
  EXPECT_EQ(B.Height, 1122);
  EXPECT_EQ(B.Top, 6);
  // The totals include a 6-pixel border on both sides: 1122 + 12 = 1134 and 794 + 12 = 806.
  EXPECT_EQ(M.TotalHeight(), 1134);
  EXPECT_EQ(M.TotalWidth(), 806);
  M.SetRotationAngle(raCW90);
  EXPECT_EQ(M.CachedPages()[0]->Bounds().Width, 1122);
  EXPECT_EQ(M.CachedPages()[0]->Bounds().Height, 794);
  EXPECT_EQ(M.CachedPages()[0]->RotationAngle(), raCW90);
}

TEST(DocPageManager, ZoomIsClampedAndRounded) {
  // Each wanted value shows which limit wins. 0.1 is raised to the 0.25 floor and 33.333 is cut to
  // two decimals. The small page reaches the 3200 ceiling, but the taller one stops earlier
  // because no side may pass 32767 pixels: 32767 / 1122.24 gives 2919.79 %. For the 3000-pixel
  // square, 32767 / 3000 gives 1092.23 %.
  struct TCase {
    double W, H, Ask, Want;
  } Cases[] = {
      {8.27, 11.69, 0.1, 0.25},
      {8.27, 11.69, 33.333, 33.33},
      {5.83, 8.27, 5000, 3200},
      {8.27, 11.69, 5000, 2919.79},
      {3000 / 96.0, 3000 / 96.0, 3200, 1092.23},
  };
  for (const TCase& C : Cases) {
    TFakeDocument Doc(1, C.W, C.H);
    TkvPageManager M;
    M.Activate(&Doc, zmCustom);
    M.SetZoom(C.Ask);
    EXPECT_DOUBLE_EQ(M.Zoom(), C.Want) << C.W << "x" << C.H << " asked " << C.Ask;
    EXPECT_EQ(M.ZoomType(), zmCustom);
    for (auto& P : M.CachedPages()) {
      EXPECT_LE(P->Bounds().Height, 32767);
      EXPECT_LE(P->Bounds().Width, 32767);
    }
  }
}

TEST(DocPageManager, RepeatedZoomRaisesOnce) {
  TFakeDocument Doc(3, 8.27, 11.69);
  TkvPageManager M;
  TCounts C;
  Wire(M, C);
  M.Activate(&Doc, zmCustom);
  // The snapshot keeps whatever Activate raised out of the differences checked below.
  const TCounts Before = C;
  M.SetZoom(150);
  // Asking for the zoom already in force must raise neither the event nor the plugin notification.
  M.SetZoom(150);
  EXPECT_EQ(C.Zoom - Before.Zoom, 1);
  EXPECT_EQ(C.Post48967 - Before.Post48967, 1);
}

TEST(DocPageManager, ControlsOnlyAroundTheView) {
  TFakeDocument Doc(100, 8.27, 11.69);
  TkvPageManager M;
  TCounts C;
  Wire(M, C);
  M.SetClientSize(800, 600);
  M.Activate(&Doc, zmCustom);
  // The pages are 1122 pixels high, more than the 600-pixel view, so page 50 fills it alone.
  EXPECT_EQ(M.GoToPage(50, 0, 0), 50);
  // Page 50 at the top of a 600-pixel view: it is the only one visible.
  EXPECT_EQ(M.FirstPageIndex(), 47);
  // Controls reach three pages before the current one and two past the last visible one: 50 - 3 =
  // 47 to 50 + 2 = 52, which makes six.
  EXPECT_EQ(M.LastPageIndex(), 52);
  ASSERT_EQ(M.CachedPages().size(), 6u);
  for (size_t I = 0; I < M.CachedPages().size(); ++I)
    EXPECT_EQ(M.CachedPages()[I]->ConnectedPage(), 47 + int(I));
  // A control sits where its page is: page 50 at the top (below the border).
  EXPECT_EQ(M.ControlOf(50)->Bounds().Top, 6);
  EXPECT_GE(C.Post48970, 6);  // every creation posted
}

TEST(DocPageManager, GoToPageClamps) {
  TFakeDocument Doc(10, 8.27, 11.69);
  TkvPageManager M;
  M.SetClientSize(800, 600);
  M.Activate(&Doc, zmCustom);
  EXPECT_EQ(M.GoToPage(5, 0, 0), 5);
  EXPECT_EQ(M.GoToPage(0, 0, 0), 1);
  EXPECT_EQ(M.GoToPage(999, 0, 0), 10);
  // The last page is taller than the view, so the end of the scroll range lies below its top and
  // does not cut the jump short.
  EXPECT_EQ(M.VertScrollBar.Position(), M.PageScrollPos(10));
}

TEST(DocPageManager, HugeDocumentScrollsWithBoundedControls) {
  TFakeDocument Doc(5000, 8.27, 11.69);
  TkvPageManager M;
  M.SetViewerSize(800, 600);
  M.SetClientSize(800, 600);
  M.Activate(&Doc, zmFitWidth);
  size_t Most = 0;
  int32_t Steps = 0;
  // The step is also shorter than a page, so the walk skips none while the view meets pages at
  // many different offsets.
  const int32_t Step = 977;  // not a multiple of a page
  // Running one step past the range makes the last SetPosition overshoot and be clamped to the
  // very end; without it the walk could stop short of the bottom.
  for (int32_t Pos = 0; Pos <= M.VertScrollBar.CalcRange() + Step; Pos += Step, ++Steps) {
    M.VertScrollBar.SetPosition(Pos);
    M.ScrollViewer(M.VertScrollBar.Position(), 2);
    // Pages that meet the view.
    int32_t Visible = 0;
    // The position is read back because SetPosition may have clamped Pos.
    const int32_t V = M.VertScrollBar.Position();
    for (int32_t P = std::max(1, M.CurrentPage() - 3); P <= M.PageCount(); ++P) {
      const auto& R = M.Page(P);
      // Pages lie in order from top to bottom, so the first one below the view ends the count.
      if (R.Top > V + M.ClientHeight()) break;
      if (R.Top + R.Height > V) ++Visible;
    }
    // Three before the current page and two after the last visible one at most.
    EXPECT_LE(M.CachedPages().size(), size_t(Visible + 5)) << "at " << V;
    Most = std::max(Most, M.CachedPages().size());
  }
  EXPECT_EQ(M.CurrentPage(), 5000);
  EXPECT_GT(Steps, 1000);
  // At fit width a page is still taller than the 600-pixel view, so at most two meet it and 2 + 5
  // = 7 controls are expected. The bound does not grow with the 5000 pages.
  EXPECT_LE(Most, 8u);
}

TEST(DocPageManager, ZoomStepsAroundFitValues) {
  // A 450-pixel control (438 inside the borders) and pages whose fit width is 120 %.
  TFakeDocument Doc(1, 438 / 1.2 / 96, 2);
  TkvPageManager M;
  M.SetViewerSize(450, 300);
  M.SetClientSize(450, 300);
  M.Activate(&Doc, zmCustom);
  M.SetZoom(100);
  // The steps below rest on this value: 438 / 1.2 is a 365-pixel page, and 438 / 365 = 120 %.
  ASSERT_NEAR(M.StandardZoomValue(zmFitWidth), 120, 1e-9);
  // Going up from 100, the fit width of 120 comes before the fixed step 150. Landing on it also
  // switches the zoom type, so it is more than a custom 120 %.
  EXPECT_TRUE(M.ZoomInStep());
  EXPECT_EQ(M.ZoomType(), zmFitWidth);
  EXPECT_NEAR(M.Zoom(), 120, 1e-9);
  EXPECT_TRUE(M.ZoomInStep());
  EXPECT_DOUBLE_EQ(M.Zoom(), 150);
  M.SetZoom(3200);
  // The 32767-pixel limit does not bite on this small page.
  EXPECT_DOUBLE_EQ(M.Zoom(), 3200);
  // At either end of the range a step changes nothing and answers false.
  EXPECT_FALSE(M.ZoomInStep());
  M.SetZoom(1);
  EXPECT_TRUE(M.ZoomOutStep());
  EXPECT_DOUBLE_EQ(M.Zoom(), 0.25);
  EXPECT_FALSE(M.ZoomOutStep());
}

TEST(DocPageManager, ZoomStepListAppendsUnmatchedFitValues) {
  // Fit width 87.6 % matches no step: offered as 88 between 75 and 100.
  TFakeDocument Doc(1, 438 / 0.876 / 96, 1);
  TkvPageManager M;
  // The very tall view leaves the width as the tighter dimension for this one-inch-high page.
  M.SetViewerSize(450, 10000);
  M.SetClientSize(450, 10000);
  M.Activate(&Doc, zmCustom);
  std::vector<double> S = M.GetZoomSteps();
  auto It = std::find(S.begin(), S.end(), 88.0);
  // This must stop the test on failure, since the neighbours of It are dereferenced next.
  ASSERT_NE(It, S.end());
  EXPECT_DOUBLE_EQ(*(It - 1), 75);
  EXPECT_DOUBLE_EQ(*(It + 1), 100);
  EXPECT_TRUE(std::is_sorted(S.begin(), S.end()));
  // Fit width 99.8 % rounds to the step 100: nothing is added for it.
  TFakeDocument Doc2(1, 438 / 0.998 / 96, 1);
  TkvPageManager M2;
  M2.SetViewerSize(450, 10000);
  M2.SetClientSize(450, 10000);
  M2.Activate(&Doc2, zmCustom);
  std::vector<double> S2 = M2.GetZoomSteps();
  // Only 100 may lie strictly between 75 and 150; an extra entry for 99.8 would make the count 2.
  EXPECT_EQ(std::count_if(S2.begin(), S2.end(), [](double V) { return V > 75 && V < 150; }), 1);
}

TEST(DocPageManager, RotationCycles) {
  TkvRotationAngle A = ra0;
  const TkvRotationAngle Cw[] = {raCW90, raCW180, raCW270, ra0};
  // The assignment inside the check carries each result into the next turn, and the fourth brings
  // A back to ra0 for the counterclockwise loop.
  for (TkvRotationAngle W : Cw) EXPECT_EQ(A = RotatedClockwise(A), W);
  // Counterclockwise angles turned clockwise unwind towards ra0 and keep their raACW form instead
  // of becoming the equal raCW angle.
  EXPECT_EQ(RotatedClockwise(raACW270), raACW180);
  EXPECT_EQ(RotatedClockwise(raACW180), raACW90);
  EXPECT_EQ(RotatedClockwise(raACW90), ra0);
  const TkvRotationAngle Ccw[] = {raACW90, raACW180, raACW270, ra0};
  for (TkvRotationAngle W : Ccw) EXPECT_EQ(A = RotatedCounterClockwise(A), W);
  EXPECT_EQ(RotatedCounterClockwise(raCW90), ra0);
  EXPECT_EQ(RotatedCounterClockwise(raCW270), raCW180);
  EXPECT_EQ(RotationDegrees(raCW270), 270);
  EXPECT_EQ(RotationDegrees(raACW90), -90);
}

TEST(DocPageManager, PageDisplayRoundTripForEveryRotation) {
  TFakeDocument Doc(1, 8.5, 11);
  for (int R = ra0; R <= raACW270; ++R) {
    TkvPageManager M;
    M.Rendering.DPIX = 120;
    M.Rendering.DPIY = 150;
    M.Activate(&Doc, zmCustom);
    M.SetRotationAngle(TkvRotationAngle(R));
    M.SetZoom(125);
    // The third point is the last pixel of the 816 x 1056 page. Both scales are above 1, so
    // rounding to display pixels loses nothing and the way back is exact.
    for (TPoint P : {TPoint{0, 0}, TPoint{100, 37}, TPoint{815, 1055}, TPoint{3, 900}}) {
      const TPoint D = M.PageToDisplay(P, 1);
      EXPECT_EQ(M.DisplayToPage(D, 1), P) << "rotation " << R << " point " << P.X << "," << P.Y;
    }
  }
  // The page point (100, 37) of an 816 x 1056 page at 125 %, DPIX 120 and DPIY 150: turned
  // first, then each display axis scaled by its own resolution (1.5625 and 1.953125).
  struct {
    TkvRotationAngle Rot;
    TPoint Display;
  } const Cases[] = {
      {ra0, {156, 72}},        {raCW90, {1592, 195}},   {raACW270, {1592, 195}},
      {raCW180, {1119, 1990}}, {raACW180, {1119, 1990}}, {raCW270, {58, 1398}},
      {raACW90, {58, 1398}},
  };
  // For raCW90 the point turns to (1056 - 37, 100) = (1019, 100), then 1019 * 1.5625 = 1592 and
  // 100 * 1.953125 = 195. For raCW180 it is (716, 1019), giving 1119 and 1990. Equal turns such as
  // raCW90 and raACW270 must agree.
  for (const auto& C : Cases) {
    TkvPageManager M;
    M.Rendering.DPIX = 120;
    M.Rendering.DPIY = 150;
    M.Activate(&Doc, zmCustom);
    M.SetRotationAngle(C.Rot);
    M.SetZoom(125);
    EXPECT_EQ(M.PageToDisplay(TPoint{100, 37}, 1), C.Display) << "rotation " << int(C.Rot);
  }
  // At ra0 the Y axis scales by DPIY alone.
  TkvPageManager M;
  M.Rendering.DPIX = 96;
  M.Rendering.DPIY = 192;
  M.Activate(&Doc, zmCustom);
  EXPECT_EQ(M.PageToDisplay(TPoint{10, 10}, 1), (TPoint{10, 20}));
  EXPECT_EQ(M.DisplayToPage(TPoint{10, 20}, 1), (TPoint{10, 10}));
}

TEST(ViewerClasses, TransferedRect) {
  // The input counts 72 units to the inch: 72 * 96 / 72 = 96 and 36 * 96 / 72 = 48. Swapped left
  // and right edges give the same rectangle, and 200 % at 192 DPI turns the 36 into 192.
  EXPECT_EQ(GetTransferedRect(TRect{0, 0, 72, 36}, 100, 96, 96), (TRect{0, 0, 96, 48}));
  EXPECT_EQ(GetTransferedRect(TRect{72, 0, 0, 36}, 100, 96, 96), (TRect{0, 0, 96, 48}));
  EXPECT_EQ(GetTransferedRect(TRect{0, 0, 72, 36}, 200, 96, 192), (TRect{0, 0, 192, 192}));
  TkvZoom Z;
  EXPECT_EQ(Z.GetZoomMode(), zmFitWidth);
  EXPECT_EQ(Z.GetPercent(), 100);
  Z.SetPercent(150);
  EXPECT_EQ(Z.GetZoomMode(), zmCustom);
}

namespace {
// Time moves only when SleepMs is called, so smooth scrolling runs without real waiting and its
// pauses can be checked exactly.
class TTestClock : public TkvStepClock {
 public:
  int64_t NowMs() override { return Now; }
  void SleepMs(int64_t Ms) override {
    Slept.push_back(Ms);
    Now += Ms;
  }
  int64_t Now = 1000;
  std::vector<int64_t> Slept;
};
}  // namespace

TEST(ScrollBar, RangesIncrementsAndSmoothSteps) {
  TControlScrollBar B(sbVertical);
  B.SetRange(1000);
  B.Update(300);
  // Only the part outside the view can be scrolled: 1000 - 300 = 700, and positions are clamped to
  // 0..700.
  EXPECT_EQ(B.CalcRange(), 700);
  B.SetPosition(900);
  EXPECT_EQ(B.Position(), 700);
  B.SetPosition(-5);
  EXPECT_EQ(B.Position(), 0);
  EXPECT_EQ(B.PageIncrement(), 270);
  B.Smooth = true;
  B.Update(300);
  EXPECT_EQ(B.Increment(), 27);
  TTestClock Clock;
  B.Clock = &Clock;
  std::vector<std::pair<int32_t, int64_t>> Steps;
  B.OnStep = [&] { Steps.push_back({B.Position(), Clock.Now}); };
  B.LineStep(+1);
  ASSERT_EQ(Steps.size(), 5u);
  // The 27-pixel line step is split into moves of 6 with the remaining 3 last.
  const int32_t Want[] = {6, 12, 18, 24, 27};
  for (size_t I = 0; I < 5; ++I) EXPECT_EQ(Steps[I].first, Want[I]);
  for (size_t I = 1; I < 4; ++I) EXPECT_GE(Steps[I].second - Steps[I - 1].second, 10);
  // The first four moves are separated by three pauses, which use up all the sleeps, so the short
  // last move follows without one.
  EXPECT_EQ(Clock.Slept.size(), 3u);
  // A page step without smoothing moves by the visible extent.
  B.Smooth = false;
  B.PageStep(+1);
  // 27 + 300 = 327, a full view and not the 270 of PageIncrement. Two more steps would reach 927
  // and stop at 700.
  EXPECT_EQ(B.Position(), 327);
  B.PageStep(+1);
  B.PageStep(+1);
  EXPECT_EQ(B.Position(), 700);
  // Thumb tracking keeps the tracked position even without tracking on.
  B.Tracking = false;
  B.ThumbTrack(100);
  EXPECT_EQ(B.TrackingPos(), 100);
  EXPECT_EQ(B.Position(), 700);
}
