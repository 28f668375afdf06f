// The recording canvas, the EMF file and the player: what is recorded plays back as the
// same calls draw directly, the records are the ones the format requires, and LibreOffice
// reads our files as we do.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "metafile_test_util.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafileInternal.h"
#include "platform/metafile/MetafilePlayer.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

// The pixel positions checked in the tests are points of this page, so the size, the shapes in
// DrawPage and those checks change together.
constexpr int PageW = 240, PageH = 180;

std::unique_ptr<TBitmap> Checker() {
  auto B = std::make_unique<TBitmap>(4, 4, pf24bit);
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 4; ++X) B->SetPixel(X, Y, ((X + Y) & 1) ? clBlack : RGB(0, 200, 255));
  return B;
}

// One page of drawing, through either canvas.
template <class TC>
void DrawPage(TC& C, TBitmap& Picture) {
  // Paints the whole page first, so the result does not depend on what the target held before;
  // Direct relies on this and does not clear its bitmap.
  C.Brush().SetColor(clWhite);
  C.FillRect(Rect(0, 0, PageW, PageH));
  C.Pen().SetColor(clBlue);
  C.Pen().SetWidth(3);
  C.Brush().SetColor(clYellow);
  C.Rectangle(10, 10, 90, 60);
  C.Brush().SetColor(clRed);
  C.Pen().SetColor(clBlack);
  C.Pen().SetWidth(1);
  C.Ellipse(100, 10, 190, 70);
  TPoint Tri[3] = {{20, 80}, {80, 150}, {10, 150}};
  C.Brush().SetColor(clNavy);
  C.Polygon(Tri, 3);
  C.Pen().SetColor(clGreen);
  C.Pen().SetWidth(2);
  C.MoveTo(100, 80);
  C.LineTo(200, 150);
  TPoint Bz[4] = {{100, 170}, {130, 90}, {170, 190}, {230, 100}};
  C.PolyBezier(Bz, 4);
  C.SaveDC();
  // Cuts the fill of 190,0 - 240,80 down to 200,20 - 230,60. The playback test checks a point on
  // each side of the lower edge, (215, 40) and (215, 70). RestoreDC then lifts the clip for the
  // shapes that follow.
  C.IntersectClipRect(200, 20, 230, 60);
  C.Brush().SetColor(clFuchsia);
  C.FillRect(Rect(190, 0, PageW, 80));
  C.RestoreDC(-1);
  C.Pen().SetStyle(psClear);
  C.Brush().SetColor(clOlive);
  // Between BeginPath and EndPath the calls only collect the outline; the triangle appears with
  // FillPath, in the olive brush.
  C.BeginPath();
  C.MoveTo(150, 110);
  C.LineTo(180, 110);
  C.LineTo(165, 135);
  C.CloseFigure();
  C.EndPath();
  C.FillPath();
  C.Pen().SetStyle(psSolid);
  C.StretchDraw(Rect(20, 160, 60, 176), Picture);
  TPoint Many[4] = {{60, 80}, {95, 80}, {95, 100}, {60, 100}};
  int32_t Counts[1] = {4};
  C.Brush().SetColor(clTeal);
  C.PolyPolygon(Many, Counts, 1);
  C.Font().SetName("Arial");
  // A negative height asks for the character height, a positive one for the cell height with its
  // internal leading.
  C.Font().SetHeight(-16);
  C.Font().SetColor(clMaroon);
  C.SetBkMode(TRANSPARENT);
  C.TextOut(110, 155, u"Vellumo");
}

TMetafile RecordPage() {
  TMetafile M;
  M.SetWidth(PageW);
  M.SetHeight(PageH);
  auto Pic = Checker();
  {
    // The block ends the canvas before M is returned, so no canvas is left attached to a metafile
    // that has moved. Pic outlives the canvas.
    TMetafileCanvas C(M);
    DrawPage(C, *Pic);
  }
  return M;
}

std::unique_ptr<TBitmap> Direct() {
  auto B = std::make_unique<TBitmap>(PageW, PageH, pf32bit);
  auto Pic = Checker();
  DrawPage(B->Canvas(), *Pic);
  return B;
}

std::unique_ptr<TBitmap> Played(const TMetafile& M, int W = PageW, int H = PageH, const TPlayOptions& O = {}) {
  auto B = std::make_unique<TBitmap>(W, H, pf32bit);
  // A white ground makes whatever playback leaves out read as white instead of the bitmap's
  // initial contents.
  B->Canvas().FillColorRect(Rect(0, 0, W, H), clWhite);
  PlayMetafile(M, B->Canvas(), Rect(0, 0, W, H), O);
  return B;
}

}  // namespace

TEST(Metafile, RecordedPagePlaysAsDrawnDirectly) {
  TMetafile M = RecordPage();
  EXPECT_EQ(M.GetWidth(), PageW);
  EXPECT_EQ(M.GetHeight(), PageH);
  auto A = Direct();
  auto B = Played(M);
  if (std::getenv("VELLUMO_DUMP")) {
    A->SaveToFile(std::string(std::getenv("VELLUMO_DUMP")) + "_direct.bmp");
    B->SaveToFile(std::string(std::getenv("VELLUMO_DUMP")) + "_played.bmp");
  }
  EXPECT_LT(DifferingShare(*A, *B, 8), 0.002) << "mean " << MeanDiff(*A, *B);
  // Stretched to twice the size, the picture is the direct drawing scaled.
  auto Big = Played(M, PageW * 2, PageH * 2);
  // Points of the page doubled: (50, 35) in the middle of the yellow rectangle is looked up at
  // (100, 70).
  EXPECT_EQ(Big->GetPixel(2 * 50, 2 * 35), clYellow);
  EXPECT_EQ(Big->GetPixel(2 * 145, 2 * 40), clRed);
  EXPECT_EQ(Big->GetPixel(2 * 215, 2 * 40), clFuchsia);
  EXPECT_EQ(Big->GetPixel(2 * 215, 2 * 70), clWhite);  // outside the clip rectangle
}

TEST(Metafile, RotatedAndPlacedPlayback) {
  TMetafile M = RecordPage();
  // Half a turn about the centre: the top-left rectangle lands bottom right.
  TPlayOptions O;
  // Half a turn takes page pixel (x, y) to (239 - x, 179 - y), so (50, 35) is found at (189, 144).
  O.Angle = 180;
  auto B = Played(M, PageW, PageH, O);
  EXPECT_EQ(B->GetPixel(PageW - 1 - 50, PageH - 1 - 35), clYellow);
  // At a position in its own size.
  TBitmap C(PageW + 50, PageH + 30, pf32bit);
  // The bitmap is larger than the page by just the offset, so the page placed at (50, 30) fits
  // exactly.
  C.Canvas().FillColorRect(Rect(0, 0, C.GetWidth(), C.GetHeight()), clWhite);
  PlayMetafile(M, C.Canvas(), 50, 30);
  EXPECT_EQ(C.GetPixel(50 + 50, 30 + 35), clYellow);
  EXPECT_EQ(C.GetPixel(20, 10), clWhite);
  // The target's state is as it was before playing.
  EXPECT_EQ(C.Canvas().GetGraphicsMode(), GM_COMPATIBLE);
  // DrawPage leaves its brush teal, so a brush leaking out of playback would show here.
  EXPECT_EQ(C.Canvas().Brush().GetColor(), clWhite);
}

TEST(Metafile, ReplayOntoAnotherMetafile) {
  TMetafile M = RecordPage();
  TMetafile Copy;
  Copy.SetWidth(PageW * 2);
  Copy.SetHeight(PageH * 2);
  {
    TMetafileCanvas C(Copy);
    PlayMetafile(M, C, Rect(0, 0, PageW * 2, PageH * 2));
  }
  // Two ways to the same size: Copy was scaled while it was recorded again and plays at its own
  // size, while M is scaled as it plays.
  auto B = Played(Copy, PageW * 2, PageH * 2);
  auto A = Played(M, PageW * 2, PageH * 2);
  EXPECT_LT(DifferingShare(*A, *B, 8), 0.01);
}

TEST(Metafile, EnumerationReturnsEveryRecordInOrder) {
  TMetafile M;
  M.SetWidth(100);
  M.SetHeight(50);
  {
    TMetafileCanvas C(M);
    C.Pen().SetColor(clRed);
    C.Brush().SetColor(clBlue);
    TPoint P[3] = {{1, 2}, {30, 4}, {5, 40}};
    C.Polygon(P, 3);
    // 70000 does not fit in 16 bits, so this call needs the 32-bit EMR_POLYLINE, while the small
    // polygon above goes out as EMR_POLYGON16.
    TPoint Far[2] = {{0, 0}, {70000, 5}};
    C.Polyline(Far, 2);
    C.Rectangle(1, 1, 20, 20);  // same pen and brush: nothing new selected
    C.SetMapMode(MM_ANISOTROPIC);
    C.SetWindowExtEx(10, 10);
    C.ExtTextOut(5, 5, 0, nullptr, u"Hi", 2, nullptr);
  }
  std::vector<TEmfRecord> R = M.Records();
  std::vector<uint32_t> Types;
  size_t Total = 0;
  for (const TEmfRecord& X : R) {
    Types.push_back(X.Type);
    EXPECT_EQ(X.Size % 4, 0u);
    Total += X.Size;
  }
  // The sizes add up to the whole file, so no bytes lie between the records or after the last one.
  EXPECT_EQ(Total, M.Data().size());
  // Setting a pen or brush property writes nothing by itself: each object is created and selected
  // just before the first call that draws with it, and the font and text colour only before the
  // text.
  std::vector<uint32_t> Want = {EMR_HEADER,         EMR_CREATEPEN,    EMR_SELECTOBJECT,
                                EMR_CREATEBRUSHINDIRECT, EMR_SELECTOBJECT, EMR_POLYGON16,    EMR_POLYLINE,
                                EMR_RECTANGLE,      EMR_SETMAPMODE,      EMR_SETWINDOWEXTEX, EMR_EXTCREATEFONTINDIRECTW,
                                EMR_SELECTOBJECT,   EMR_SETTEXTCOLOR,    EMR_EXTTEXTOUTW,  EMR_EOF};
  ASSERT_EQ(Types, Want);
  std::map<uint32_t, uint32_t> Sizes;
  // A type that occurs more than once keeps the size of its last record; EMR_SELECTOBJECT is the
  // one repeated here.
  for (const TEmfRecord& X : R) Sizes[X.Type] = X.Size;
  EXPECT_EQ(Sizes[EMR_HEADER], 108u);
  EXPECT_EQ(Sizes[EMR_EOF], 20u);
  EXPECT_EQ(Sizes[EMR_CREATEPEN], 28u);
  EXPECT_EQ(Sizes[EMR_CREATEBRUSHINDIRECT], 24u);
  EXPECT_EQ(Sizes[EMR_SELECTOBJECT], 12u);
  // The fixed part is 28 bytes: type, size, a 16-byte bounds rectangle and the count. Three points
  // of two 16-bit values add 12; the polyline's two points of two 32-bit values add 16.
  EXPECT_EQ(Sizes[EMR_POLYGON16], 28u + 3 * 4);
  EXPECT_EQ(Sizes[EMR_POLYLINE], 28u + 2 * 8);
  EXPECT_EQ(Sizes[EMR_RECTANGLE], 24u);
  EXPECT_EQ(Sizes[EMR_EXTCREATEFONTINDIRECTW], 332u);
  // After the 76 fixed bytes come "Hi" in UTF-16, 4 bytes, and two 32-bit advances, 8 bytes: 88 in
  // all.
  EXPECT_EQ(Sizes[EMR_EXTTEXTOUTW], 76u + 4 + 2 * 4);
  TEmfHeader H = M.Header();
  EXPECT_EQ(H.Bytes, M.Data().size());
  EXPECT_EQ(H.Records, R.size());
  EXPECT_EQ(H.Handles, 4u);  // the reserved index and pen, brush, font
  // The frame is in hundredths of a millimetre: 100 pixels at 96 per inch are 100 / 96 * 2540 =
  // 2645.8, rounded to 2646.
  EXPECT_EQ(H.Frame.Right, 2646);
  // The text record carries the string and one advance per character.
  const TEmfRecord& T = R[R.size() - 2];
  TEmfReader Rd(T.Data, T.Size);
  // The character count is at byte 44, the string's offset at 48 and that of the advances at 72.
  // Both offsets count from the start of the record, so they index T.Data directly.
  Rd.Seek(44);
  EXPECT_EQ(Rd.U32(), 2u);
  uint32_t OffString = Rd.U32();
  EXPECT_EQ(T.Data[OffString], 'H');
  Rd.Seek(72);
  uint32_t OffDx = Rd.U32();
  Rd.Seek(OffDx);
  EXPECT_GT(Rd.I32(), 0);
}

TEST(Metafile, SavesAndLoadsFilesAndStreams) {
  TMetafile M = RecordPage();
  TTempDir Dir;
  M.SaveToFile(Dir.File("page.emf"));
  TMetafile L;
  L.LoadFromFile(Dir.File("page.emf"));
  EXPECT_EQ(L.Data(), M.Data());
  EXPECT_EQ(L.GetWidth(), PageW);
  TMemoryStream S;
  M.SaveToStream(S);
  // Loading reads from the current position, which saving has left at the end.
  S.SetPosition(0);
  TMetafile F;
  F.LoadFromStream(S);
  EXPECT_EQ(F.Data(), M.Data());
  TMemoryStream Junk(std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'm', 'e', 't', 'a'});
  // F still holds the page from the load above, so the next check can tell whether a failed load
  // destroys earlier contents.
  EXPECT_THROW(F.LoadFromStream(Junk), EMetafileError);
  EXPECT_EQ(F.Data(), M.Data());  // left as it was
}

TEST(Metafile, LibreOfficeDrawsOurFileAsWeDo) {
  if (!HaveSoffice()) GTEST_SKIP() << "soffice (LibreOffice) is not installed; scripts/install-deps.sh installs it";
  TMetafile M = RecordPage();
  TTempDir Dir;
  std::string Emf = Dir.File("page.emf");
  M.SaveToFile(Emf);
  if (std::getenv("VELLUMO_KEEP_EMF")) M.SaveToFile(std::getenv("VELLUMO_KEEP_EMF"));
  std::string Png = ConvertWithSoffice(Dir, Emf, "png");
  ASSERT_FALSE(Png.empty()) << "LibreOffice did not convert the file";
  TBitmap Page;
  LoadPicture(Png, Page);
  ASSERT_GT(Page.GetWidth(), 10);
  auto Ours = Played(M);
  // Extents are compared before pixels: a wrong scale then shows up as a difference in size
  // instead of only as a large colour difference.
  TRect TheirBox = InkBox(Page), OurBox = InkBox(*Ours);
  EXPECT_NEAR(TheirBox.Width(), OurBox.Width(), 2);
  EXPECT_NEAR(TheirBox.Height(), OurBox.Height(), 2);
  auto Theirs = AlignTo(Page, *Ours);
  EXPECT_LT(BlockDiff(*Theirs, *Ours, 8), 48);
  EXPECT_LT(MeanDiff(*Theirs, *Ours), 6);
  // And both match the direct drawing.
  auto D = Direct();
  EXPECT_LT(MeanDiff(*Theirs, *D), 6);
  EXPECT_LT(DifferingShare(*Ours, *D, 8), 0.002);
}

// Records that only other programs write: POLYDRAW16 and ANGLEARC, filled as paths.
TEST(Metafile, PlaysPolyDrawAndAngleArc) {
  TEmfWriter W;
  WriteEmfHeader(W, TRect{0, 0, 99, 99}, TRect{0, 0, PixelsToHiMetric(100), PixelsToHiMetric(100)});
  // Starts at 1 for the header; Begin adds one per record, and the total goes to FinishEmf along
  // with the handle count, 2 for the reserved index 0 and the brush.
  uint32_t Records = 1;
  auto Begin = [&](uint32_t T) { ++Records; return W.BeginRecord(T); };
  size_t S = Begin(EMR_CREATEBRUSHINDIRECT);
  W.U32(1), W.U32(BS_SOLID), W.U32(0x0000FF), W.U32(0);
  W.EndRecord(S);
  S = Begin(EMR_SELECTOBJECT);
  W.U32(1);
  W.EndRecord(S);
  S = Begin(EMR_SELECTOBJECT);
  W.U32(STOCK_NULL_PEN);
  W.EndRecord(S);
  W.EndRecord(Begin(EMR_BEGINPATH));
  S = Begin(EMR_POLYDRAW16);
  W.I32(0), W.I32(0), W.I32(0), W.I32(0);
  W.U32(4);
  for (int16_t V : {10, 10, 40, 10, 40, 40, 10, 40}) W.I16(V);
  // One type byte per point: 6 moves, 2 draws a line, and 3 is a line that also closes the figure,
  // which makes the four points a square.
  for (uint8_t T : {6, 2, 2, 3}) W.U8(T);
  W.EndRecord(S);
  S = Begin(EMR_MOVETOEX);
  W.I32(60), W.I32(60);
  W.EndRecord(S);
  S = Begin(EMR_ANGLEARC);
  // Centre (60, 60), radius 30, from 0 degrees counterclockwise through 90. ANGLEARC first draws a
  // line from the current position, here the centre, to the arc's start at (90, 60); closing the
  // figure then gives a quarter disc up to (60, 30).
  W.I32(60), W.I32(60), W.U32(30), W.F32(0), W.F32(90);
  W.EndRecord(S);
  W.EndRecord(Begin(EMR_CLOSEFIGURE));
  W.EndRecord(Begin(EMR_ENDPATH));
  S = Begin(EMR_FILLPATH);
  W.I32(0), W.I32(0), W.I32(-1), W.I32(-1);
  W.EndRecord(S);
  FinishEmf(W, Records, 2);
  TMetafile M;
  M.LoadFromBytes(W.Buffer().data(), W.Size());
  auto B = Played(M, 100, 100);
  EXPECT_EQ(B->GetPixel(25, 25), clRed);  // the square of the POLYDRAW
  EXPECT_EQ(B->GetPixel(75, 50), clRed);  // the quarter above and right of the centre
  EXPECT_EQ(B->GetPixel(50, 75), clWhite);
  EXPECT_EQ(B->GetPixel(5, 5), clWhite);
}

// A SMALLTEXTOUT record of one-byte characters, as other programs write it.
TEST(Metafile, PlaysSmallTextOut) {
  TEmfWriter W;
  WriteEmfHeader(W, TRect{0, 0, 99, 49}, TRect{0, 0, PixelsToHiMetric(100), PixelsToHiMetric(50)});
  uint32_t Records = 1;
  auto Begin = [&](uint32_t T) { ++Records; return W.BeginRecord(T); };
  size_t S = Begin(EMR_EXTCREATEFONTINDIRECTW);
  W.U32(1);
  W.I32(-36), W.I32(0), W.I32(0), W.I32(0), W.I32(700);
  W.Zeros(8);
  for (char16_t C : std::u16string(u"Arial")) W.U16(C);
  // Fills the 64-byte face name after the 10 bytes of "Arial", then the rest of the 320-byte font
  // data behind the 92-byte LOGFONTW. With type, size and handle the record has 332 bytes, the
  // size our own canvas writes.
  W.Zeros(64 - 10 + 320 - 92);
  W.EndRecord(S);
  S = Begin(EMR_SELECTOBJECT);
  W.U32(1);
  W.EndRecord(S);
  S = Begin(EMR_SETTEXTCOLOR);
  W.U32(0x0000FF);
  W.EndRecord(S);
  S = Begin(EMR_SETBKMODE);
  W.U32(TRANSPARENT);
  W.EndRecord(S);
  S = Begin(EMR_SMALLTEXTOUT);
  // Position, count, options, graphics mode and two scales; the characters follow at once as
  // single bytes, with no rectangle in between.
  W.I32(5), W.I32(5), W.U32(2), W.U32(0x100 | 0x200), W.U32(GM_COMPATIBLE), W.F32(1), W.F32(1);
  W.U8('W'), W.U8('W');
  W.EndRecord(S);
  FinishEmf(W, Records, 2);
  TMetafile M;
  M.LoadFromBytes(W.Buffer().data(), W.Size());
  auto B = Played(M, 100, 50);
  // Counts pure red only, so blended pixels at the edges of the letters do not add to it.
  int Red = 0;
  for (int Y = 0; Y < 50; ++Y)
    for (int X = 0; X < 100; ++X) Red += B->GetPixel(X, Y) == clRed;
  EXPECT_GT(Red, 100);
  TRect Ink = InkBox(*B);
  EXPECT_GE(Ink.Left, 5);
  EXPECT_GE(Ink.Top, 5);
}

// A multiplied world transform is recorded once and so applied once on playback: the
// played picture matches the same calls drawn straight onto a bitmap.
TEST(Metafile, ModifiedWorldTransformPlaysOnce) {
  struct TCase {
    const char* Name;
    // A left multiply applies By before the world already set, a right multiply after it. With a
    // scale of 2 and a shift of (20, 10), point (10, 10) goes to (60, 40) or to (40, 30).
    // MWT_IDENTITY ignores By and resets the world.
    int32_t Mode;
    TXForm By;
    TPoint Inside;   // a pixel of the square under the expected transform
    // For the left shift the square lands on 60,40 - 80,60, and applied twice on 100,60 - 120,80,
    // which holds (110, 70). For the identity case the point would be red if the scale by 2 stayed
    // or By were used.
    TPoint Outside;  // where the square would land if the product were applied twice
  };
  // The world starts as a scale by 2; the square is (10,10)-(20,20).
  const TCase Cases[] = {
      {"left shift", MWT_LEFTMULTIPLY, TXForm{1, 0, 0, 1, 20, 10}, {70, 50}, {110, 70}},
      {"right shift", MWT_RIGHTMULTIPLY, TXForm{1, 0, 0, 1, 20, 10}, {50, 35}, {70, 50}},
      {"left scale", MWT_LEFTMULTIPLY, TXForm{1.5f, 0, 0, 1.5f, 0, 0}, {35, 35}, {80, 80}},
      {"identity", MWT_IDENTITY, TXForm{3, 0, 0, 3, 0, 0}, {15, 15}, {35, 35}},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    auto Draw = [&](TCanvas& C) {
      C.Brush().SetColor(clWhite);
      C.FillRect(Rect(0, 0, PageW, PageH));
      // World transforms need the advanced mode, so it is set first. The white fill comes earlier
      // still, while page coordinates are plain pixels.
      C.SetGraphicsMode(GM_ADVANCED);
      ASSERT_TRUE(C.SetWorldTransform(TXForm{2, 0, 0, 2, 0, 0}));
      ASSERT_TRUE(C.ModifyWorldTransform(K.By, K.Mode));
      C.Brush().SetColor(clRed);
      C.FillRect(Rect(10, 10, 20, 20));
    };
    TMetafile M;
    M.SetWidth(PageW);
    M.SetHeight(PageH);
    {
      TMetafileCanvas C(M);
      Draw(C);
    }
    int Transforms = 0;
    for (const TEmfRecord& R : M.Records())
      Transforms += R.Type == EMR_SETWORLDTRANSFORM || R.Type == EMR_MODIFYWORLDTRANSFORM;
    // Either record type counts. A third one would mean that the modification was written both as
    // a product and as a new transform.
    EXPECT_EQ(Transforms, 2);  // the first set and the one modification
    auto Direct = std::make_unique<TBitmap>(PageW, PageH, pf32bit);
    Draw(Direct->Canvas());
    auto B = Played(M);
    EXPECT_EQ(Direct->GetPixel(K.Inside.X, K.Inside.Y), clRed);
    EXPECT_EQ(B->GetPixel(K.Inside.X, K.Inside.Y), clRed);
    EXPECT_EQ(B->GetPixel(K.Outside.X, K.Outside.Y), clWhite);
    int Differ = 0;
    // Every second pixel in both directions is enough, as the square is at least 10 pixels wide.
    // Its edges fall on whole pixels, so the two pictures must agree exactly.
    for (int Y = 0; Y < PageH; Y += 2)
      for (int X = 0; X < PageW; X += 2) Differ += B->GetPixel(X, Y) != Direct->GetPixel(X, Y);
    EXPECT_EQ(Differ, 0);
  }
}

TEST(Metafile, RestoreRecordsCountBackFromTheLatestState) {
  // A restore named by the number SaveDC gave is recorded counting back (-1 the latest,
  // -2 the one before), as readers of the file take it; a relative one as it is.
  TMetafile M;
  M.SetWidth(PageW);
  M.SetHeight(PageH);
  {
    TMetafileCanvas C(M);
    const int32_t First = C.SaveDC();
    C.SetMapMode(MM_HIENGLISH);
    // First is level 1 with one state saved, so it counts back as 1 - 2 = -1.
    C.RestoreDC(First);  // back out of one level: -1
    const int32_t Outer = C.SaveDC();
    C.SaveDC();
    C.SaveDC();
    // The earlier restore emptied the stack, so Outer is level 1 again, now with three states
    // saved: 1 - 4 = -3. The two inner states are dropped with it.
    C.RestoreDC(Outer);  // three levels: -3
    C.SaveDC();
    C.RestoreDC(-1);
    // The refused call must leave no record either: the list compared below has only three
    // restores.
    EXPECT_FALSE(C.RestoreDC(1)) << "no state is saved any more";
  }
  std::vector<int32_t> Restores;
  for (const TEmfRecord& R : M.Records())
    if (R.Type == EMR_RESTOREDC) {
      int32_t V = 0;
      // The level follows the record's type and size, four bytes each; memcpy reads it without
      // requiring alignment.
      std::memcpy(&V, R.Data + 8, 4);
      Restores.push_back(V);
    }
  EXPECT_EQ(Restores, (std::vector<int32_t>{-1, -3, -1}));
}
