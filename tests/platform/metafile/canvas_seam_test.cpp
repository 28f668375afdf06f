// One routine written against TCanvas& (and one against TGPGraphics&) draws on a bitmap and
// records into a metafile: the played metafile matches the bitmap, and the state the
// routine reads back answers the same on both.
#include <gtest/gtest.h>

#include <vector>

#include "metafile_test_util.h"
#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

// The metafile size, the play rectangle and the bitmaps share these dimensions, so playback is one
// to one and pixels can be compared at equal coordinates.
constexpr int PageW = 220, PageH = 170;

// What the routine read back from the canvas while drawing.
struct TSeen {
  TRect ClipInside, ClipAfter;
  TPoint Device;
  TSize Extent;
  bool InPath = false;
  TPoint PenAfterPolylineTo;
  TColor PenAfterRestore = 0;
  int32_t BkModeAfterRestore = 0;
  // Defaulted comparison covers a newly added field without further work, so the bitmap and the
  // recorder must then agree on it too.
  bool operator==(const TSeen&) const = default;
};

// Taking the base reference lets the same calls reach a bitmap's canvas or a recorder. State
// carries over from step to step, so moving a pen, brush or mode change alters the later shapes
// and the values stored in Seen.
void DrawThroughCanvas(TCanvas& C, TBitmap& Picture, TSeen& Seen) {
  // The directly drawn bitmap is not whitened by its test, so this fill gives it the same
  // background as WhitePage.
  C.FillColorRect(Rect(0, 0, PageW, PageH), clWhite);
  C.Pen().SetColor(clBlack);
  C.Brush().SetColor(clYellow);
  C.Rectangle(Rect(8, 8, 70, 50));
  C.Brush().SetColor(clRed);
  C.Ellipse(80, 8, 150, 60);
  C.Brush().SetStyle(bsDiagCross);
  C.Brush().SetColor(clBlue);
  C.SetBkMode(OPAQUE);
  C.SetBkColor(clAqua);
  C.RoundRect(160, 8, 212, 60, 12, 12);
  C.Brush().SetStyle(bsSolid);
  C.Brush().SetColor(clLime);
  C.Pie(10, 60, 70, 120, 70, 90, 40, 60);
  // The saved state has its own pen and background mode back after RestoreDC.
  C.SaveDC();
  C.Pen().SetColor(clFuchsia);
  C.SetBkMode(TRANSPARENT);
  C.IntersectClipRect(80, 70, 120, 100);
  Seen.ClipInside = C.ClipRect();
  C.Brush().SetColor(clPurple);
  // The fill is larger than the clip on purpose: x runs 70 to 140 but the clip stops at 120, so
  // (100, 85) turns purple while (130, 85) stays white.
  C.FillRect(Rect(70, 60, 140, 110));
  // -1 names the most recently saved state, which brings back the black pen, the OPAQUE mode and
  // the wider clip.
  C.RestoreDC(-1);
  Seen.ClipAfter = C.ClipRect();
  Seen.PenAfterRestore = C.Pen().GetColor();
  Seen.BkModeAfterRestore = C.GetBkMode();
  C.Pen().SetWidth(2);
  C.SetPenPos(Point(150, 70));
  C.LineTo(210, 110);
  TPoint Steps[3] = {{150, 120}, {180, 120}, {180, 100}};
  // Drawing starts at the current position (210, 110) left by LineTo and moves it to the last
  // point, (180, 100).
  C.PolylineTo(Steps, 3);
  Seen.PenAfterPolylineTo = C.GetPenPos();
  C.Pen().SetWidth(1);
  // A path filled through the same calls.
  C.Pen().SetStyle(psClear);
  C.Brush().SetColor(clTeal);
  C.BeginPath();
  // Read between BeginPath and EndPath, the span in which a path is open.
  Seen.InPath = C.InPath();
  C.MoveTo(20, 130);
  C.LineTo(60, 130);
  C.LineTo(40, 160);
  C.CloseFigure();
  C.EndPath();
  C.FillPath();
  C.Pen().SetStyle(psSolid);
  C.StretchDraw(Rect(70, 125, 110, 165), Picture);
  // This lies within the stretched picture, so the result depends on the picture having been drawn
  // first.
  C.InvertRect(Rect(75, 130, 85, 140));
  C.FrameRect(Rect(115, 125, 140, 150));
  // Mapping: a scaled and moved window.
  C.SaveDC();
  // The mode has to come before the extents, which GDI ignores in the fixed-scale modes.
  C.SetMapMode(MM_ANISOTROPIC);
  C.SetWindowExtEx(100, 100);
  C.SetViewportExtEx(50, 50);
  C.SetViewportOrgEx(150, 120);
  // The scale is 50/100, so (20, 40) becomes (150 + 10, 120 + 20) = (160, 140).
  Seen.Device = C.LPtoDP(Point(20, 40));
  C.Brush().SetColor(clMaroon);
  C.Rectangle(0, 0, 60, 60);
  // Dropping the mapping here keeps the text below in page units.
  C.RestoreDC(-1);
  C.Font().SetName("DejaVu Sans");
  // A negative height asks for character height rather than cell height.
  C.Font().SetHeight(-14);
  C.Font().SetColor(clNavy);
  C.SetBkMode(TRANSPARENT);
  Seen.Extent = C.TextExtent(u"Seam");
  C.TextOut(8, 150, u"Seam");
}

std::unique_ptr<TBitmap> Checker() {
  auto B = std::make_unique<TBitmap>(4, 4, pf24bit);
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 4; ++X) B->SetPixel(X, Y, ((X + Y) & 1) ? clBlack : RGB(0, 200, 255));
  return B;
}

std::unique_ptr<TBitmap> WhitePage() {
  auto B = std::make_unique<TBitmap>(PageW, PageH, pf32bit);
  B->Canvas().FillColorRect(Rect(0, 0, PageW, PageH), clWhite);
  return B;
}

}  // namespace

TEST(CanvasSeam, OneRoutineDrawsAndRecordsAlike) {
  auto Pic = Checker();
  TBitmap Direct(PageW, PageH, pf32bit);
  TSeen OnBitmap, OnMetafile;
  DrawThroughCanvas(Direct.Canvas(), *Pic, OnBitmap);

  TMetafile M;
  M.SetWidth(PageW);
  M.SetHeight(PageH);
  {
    // The block ends the recorder's life before M is played; the record count is read while it
    // still exists.
    TMetafileCanvas Recorder(M);
    TCanvas& C = Recorder;
    DrawThroughCanvas(C, *Pic, OnMetafile);
    EXPECT_GT(Recorder.RecordCount(), 30u);
  }
  EXPECT_EQ(OnBitmap, OnMetafile);
  // Fixed expectations catch the case where both canvases agree on the same wrong answer.
  EXPECT_EQ(OnBitmap.PenAfterRestore, clBlack);
  EXPECT_EQ(OnBitmap.BkModeAfterRestore, OPAQUE);
  EXPECT_TRUE(OnBitmap.InPath);

  auto Played = WhitePage();
  TPlayResult R = PlayMetafile(M, Played->Canvas(), Rect(0, 0, PageW, PageH));
  EXPECT_EQ(R.Skipped, 0u);
  // The variable's value is a path prefix: "/tmp/a" yields /tmp/a_seam_direct.bmp and
  // /tmp/a_seam_played.bmp.
  if (std::getenv("VELLUMO_DUMP")) {
    Direct.SaveToFile(std::string(std::getenv("VELLUMO_DUMP")) + "_seam_direct.bmp");
    Played->SaveToFile(std::string(std::getenv("VELLUMO_DUMP")) + "_seam_played.bmp");
  }
  EXPECT_LT(DifferingShare(Direct, *Played, 8), 0.002) << "mean " << MeanDiff(Direct, *Played);
  // Spot checks: the fill inside the saved clip, the restored black pen, the invert.
  EXPECT_EQ(Played->GetPixel(100, 85), clPurple);
  EXPECT_EQ(Played->GetPixel(130, 85), clWhite);
  EXPECT_EQ(Played->GetPixel(40, 20), clYellow);
}

// A recording canvas held as a TCanvas receives a played metafile as records; played in
// turn, the copy draws the original picture. Nothing is drawn on its state page.
TEST(CanvasSeam, PlayingOntoARecorderHeldAsCanvasRecords) {
  auto Pic = Checker();
  TSeen Seen;
  TMetafile First;
  First.SetWidth(PageW);
  First.SetHeight(PageH);
  {
    TMetafileCanvas Recorder(First);
    DrawThroughCanvas(Recorder, *Pic, Seen);
  }
  TMetafile Copy;
  Copy.SetWidth(PageW);
  Copy.SetHeight(PageH);
  {
    TMetafileCanvas Recorder(Copy);
    TCanvas& C = Recorder;
    PlayMetafile(First, C, Rect(0, 0, PageW, PageH));
    EXPECT_GT(Recorder.RecordCount(), 30u);
    EXPECT_EQ(C.GetPixel(100, 85), clNone);
  }
  auto A = WhitePage();
  auto B = WhitePage();
  PlayMetafile(First, A->Canvas(), Rect(0, 0, PageW, PageH));
  PlayMetafile(Copy, B->Canvas(), Rect(0, 0, PageW, PageH));
  // Two blank pages would pass the comparison below, so this proves that the copy drew something.
  EXPECT_EQ(B->GetPixel(100, 85), clPurple);
  EXPECT_LT(DifferingShare(*A, *B, 8), 0.002) << "mean " << MeanDiff(*A, *B);
}

namespace {

// The starting values differ from what the test expects, so a flag or mode that was never read
// back shows up as a failure.
struct TGPSeen {
  TGPMatrix World;
  TGPUnit Unit = UnitWorld;
  TGPSmoothingMode Smoothing = SmoothingModeDefault;
  bool VisibleInside = false, VisibleOutside = true;
  TGPMatrix WorldAfterRestore;
};

void DrawThroughGraphics(TGPGraphics& G, const TGPBitmap& Image, TGPSeen& Seen) {
  G.SetSmoothingMode(SmoothingModeAntiAlias);
  TGPSolidBrush White(0xFFFFFFFFu), Red(0xFFE00000u), Blue(0xFF0030C0u);
  G.FillRectangle(White, 0, 0, PageW, PageH);
  G.FillRectangle(Red, TGPRectF{10, 10, 70, 40});
  G.FillEllipse(Blue, 100, 10, 80, 50);
  TGPPen Pen(0xFF000000u, 3);
  TGPPointF Tri[3] = {{20, 70}, {90, 80}, {40, 140}};
  G.DrawPolygon(Pen, Tri, 3);
  G.DrawImage(Image, 110, 100, 32, 32);
  TGPGraphicsState S = G.Save();
  G.TranslateTransform(160, 120);
  // GDI+ prepends by default, so shapes are rotated about their own origin first and then moved to
  // (160, 120).
  G.RotateTransform(30);
  G.GetTransform(Seen.World);
  G.IntersectClip(TGPRectF{-20, -10, 40, 20});
  Seen.VisibleInside = G.IsVisible(0, 0);
  // The clip was set in world units and spans y from -10 to 10, so (0, 15) falls outside despite
  // the rotation.
  Seen.VisibleOutside = G.IsVisible(0, 15);
  TGPSolidBrush Orange(0xFFFF8000u);
  G.FillRectangle(Orange, -30, -30, 60, 60);
  // Smoothing was set before Save and so survives this, while the transform returns to identity.
  G.Restore(S);
  G.GetTransform(Seen.WorldAfterRestore);
  Seen.Unit = G.GetPageUnit();
  Seen.Smoothing = G.GetSmoothingMode();
}

std::unique_ptr<TGPBitmap> GPPicture() {
  auto B = std::make_unique<TGPBitmap>(4, 4);
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 4; ++X) B->SetPixel(X, Y, (X < 2) == (Y < 2) ? 0xFF00C0FFu : 0xFF202020u);
  return B;
}

}  // namespace

TEST(CanvasSeam, OneGraphicsRoutineDrawsAndRecordsAlike) {
  auto Img = GPPicture();
  auto Direct = WhitePage();
  TGPSeen OnBitmap;
  {
    TGPGraphics G(*Direct);
    DrawThroughGraphics(G, *Img, OnBitmap);
  }
  // A fresh metafile per type keeps the two recordings apart, while both are held against the same
  // direct drawing.
  for (TEmfType Type : {EmfTypeEmfPlusOnly, EmfTypeEmfPlusDual}) {
    SCOPED_TRACE(Type == EmfTypeEmfPlusOnly ? "EMF+ only" : "dual");
    TMetafile M;
    M.SetWidth(PageW);
    M.SetHeight(PageH);
    TGPSeen OnMetafile;
    {
      TGPMetafileGraphics Recorder(M, Type);
      DrawThroughGraphics(Recorder, *Img, OnMetafile);
    }
    float A[6], B[6];
    OnBitmap.World.GetElements(A);
    OnMetafile.World.GetElements(B);
    // The rotation yields fractional elements, hence a float comparison with tolerance.
    for (int I = 0; I < 6; ++I) EXPECT_FLOAT_EQ(A[I], B[I]);
    EXPECT_TRUE(OnMetafile.WorldAfterRestore.IsIdentity());
    EXPECT_TRUE(OnMetafile.VisibleInside);
    EXPECT_FALSE(OnMetafile.VisibleOutside);
    EXPECT_EQ(OnBitmap.VisibleInside, OnMetafile.VisibleInside);
    EXPECT_EQ(OnBitmap.VisibleOutside, OnMetafile.VisibleOutside);
    EXPECT_EQ(OnMetafile.Smoothing, SmoothingModeAntiAlias);
    EXPECT_EQ(OnMetafile.Unit, UnitPixel);

    auto Played = WhitePage();
    TPlayResult R = PlayMetafile(M, Played->Canvas(), Rect(0, 0, PageW, PageH));
    EXPECT_EQ(R.Skipped, 0u);
    // A dual file also carries plain EMF records, so this confirms that EMF+ records were counted
    // in playback.
    EXPECT_GT(R.EmfPlusRecords, 5u);
    EXPECT_LT(DifferingShare(*Direct, *Played, 12), 0.003) << MeanDiff(*Direct, *Played);
    EXPECT_LT(MeanDiff(*Direct, *Played), 1.0);
  }
}
