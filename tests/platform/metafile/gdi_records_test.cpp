// The GDI records of masked, parallelogram and transparent blits, gradient fills and
// region frames and inversions: the canvas operations drawn directly (checked pixel by
// pixel), the same calls recorded and played back (compared with the direct drawing), the
// recorded files converted by LibreOffice where it draws the record, and damaged records.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <tuple>

#include "metafile_test_util.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

constexpr int kW = 120, kH = 90;
constexpr TCopyMode cmDstCopy = 0x00AA0029;

using TDraw = std::function<void(TCanvas&)>;

// A 20 x 20 picture: red on the left half, blue on the right, a black top row.
std::unique_ptr<TBitmap> Picture() {
  auto B = std::make_unique<TBitmap>(20, 20, pf24bit);
  B->Canvas().FillColorRect(Rect(0, 0, 10, 20), clRed);
  B->Canvas().FillColorRect(Rect(10, 0, 20, 20), clBlue);
  B->Canvas().FillColorRect(Rect(0, 0, 20, 1), clBlack);
  return B;
}

// A one-bit mask of 20 x 20: set (white) in the top-left and bottom-right quarters.
std::unique_ptr<TBitmap> Checker() {
  auto M = std::make_unique<TBitmap>(20, 20, pf24bit);
  M->Canvas().FillColorRect(Rect(0, 0, 20, 20), clBlack);
  M->Canvas().FillColorRect(Rect(0, 0, 10, 10), clWhite);
  M->Canvas().FillColorRect(Rect(10, 10, 20, 20), clWhite);
  M->SetMonochrome(true);
  return M;
}

// Every drawing starts from the same background: white with a green band.
void Background(TCanvas& C) {
  C.FillColorRect(Rect(0, 0, kW, kH), clWhite);
  C.FillColorRect(Rect(0, 40, kW, 60), clGreen);
}

void DrawMaskBlt(TCanvas& C) {
  static auto Pic = Picture();
  static auto Mask = Checker();
  // Source where the mask is set, the destination kept elsewhere.
  C.MaskBlt(10, 10, 20, 20, Pic.get(), 0, 0, Mask.get(), 0, 0, MakeRop4(cmSrcCopy, cmDstCopy));
  // Source where set, the brush elsewhere, over the green band.
  C.Brush().SetColor(clYellow);
  C.MaskBlt(50, 35, 20, 20, Pic.get(), 0, 0, Mask.get(), 0, 0, MakeRop4(cmSrcCopy, cmPatCopy));
  // The mask taken from (5, 5) onwards: inverted destination where set.
  C.MaskBlt(80, 10, 10, 10, nullptr, 0, 0, Mask.get(), 5, 5, MakeRop4(cmDstInvert, cmDstCopy));
}

void DrawPlgBlt(TCanvas& C) {
  static auto Pic = Picture();
  static auto Mask = Checker();
  // Turned a quarter clockwise: the source's x axis runs down, its y axis to the left.
  TPoint P[3] = {{40, 10}, {40, 30}, {30, 10}};
  C.PlgBlt(P, *Pic, 0, 0, 20, 10, nullptr, 0, 0);
  // Sheared, through the mask.
  TPoint Q[3] = {{60, 45}, {100, 45}, {70, 85}};
  C.PlgBlt(Q, *Pic, 0, 0, 20, 20, Mask.get(), 0, 0);
}

void DrawTransparentBlt(TCanvas& C) {
  // A magenta picture with a black square inside, doubled; the magenta stays out.
  static TBitmap Pic(10, 10, pf24bit);
  Pic.Canvas().FillColorRect(Rect(0, 0, 10, 10), clFuchsia);
  Pic.Canvas().FillColorRect(Rect(3, 3, 7, 7), clBlack);
  C.TransparentBlt(10, 30, 20, 20, Pic, 0, 0, 10, 10, clFuchsia);
  C.TransparentBlt(60, 10, 30, 30, Pic, 2, 2, 6, 6, clFuchsia);
}

TTriVertex Vertex(int32_t X, int32_t Y, TColor C) {
  return TTriVertex{X, Y, uint16_t(GetRValue(C) << 8), uint16_t(GetGValue(C) << 8), uint16_t(GetBValue(C) << 8), 0};
}

void DrawGradientFill(TCanvas& C) {
  TTriVertex V[4] = {Vertex(10, 5, clRed), Vertex(110, 25, clBlue), Vertex(10, 30, clBlack), Vertex(40, 70, clWhite)};
  uint32_t Rects[2] = {0, 1};
  C.GradientFill(V, 2, Rects, 1, GRADIENT_FILL_RECT_H);
  uint32_t VRect[2] = {2, 3};
  C.GradientFill(V, 4, VRect, 1, GRADIENT_FILL_RECT_V);
  TTriVertex T[3] = {Vertex(60, 30, clRed), Vertex(115, 30, clLime), Vertex(60, 85, clBlue)};
  uint32_t Tri[3] = {0, 1, 2};
  C.GradientFill(T, 3, Tri, 1, GRADIENT_FILL_TRIANGLE);
}

TRegion LShape() {
  TRegion A(Rect(10, 10, 60, 30)), B(Rect(10, 30, 30, 80)), R;
  R.Combine(A, B, RGN_OR);
  return R;
}

void DrawFrameRgn(TCanvas& C) {
  C.Brush().SetColor(clRed);
  C.FrameRgn(LShape(), 2, 3);
  TRegion Box(Rect(70, 10, 110, 50));
  C.Brush().SetColor(clBlue);
  C.FrameRgn(Box, 1, 1);
}

void DrawInvertRgn(TCanvas& C) {
  C.InvertRgn(LShape());
  TRegion Box(Rect(70, 30, 110, 70));
  C.InvertRgn(Box);
}

std::unique_ptr<TBitmap> Direct(const TDraw& Draw) {
  auto B = std::make_unique<TBitmap>(kW, kH, pf32bit);
  Background(B->Canvas());
  Draw(B->Canvas());
  return B;
}

std::unique_ptr<TMetafile> Record(const TDraw& Draw) {
  auto M = std::make_unique<TMetafile>();
  M->SetWidth(kW);
  M->SetHeight(kH);
  {
    TMetafileCanvas C(*M);
    Background(C);
    Draw(C);
  }
  return M;
}

std::unique_ptr<TBitmap> Played(const TMetafile& M, TPlayResult* Result = nullptr) {
  auto B = std::make_unique<TBitmap>(kW, kH, pf32bit);
  B->Canvas().FillColorRect(Rect(0, 0, kW, kH), clWhite);
  TPlayResult R = PlayMetafile(M, B->Canvas(), Rect(0, 0, kW, kH));
  if (Result) *Result = R;
  return B;
}

bool Near(TColor A, TColor B, int Tol) {
  return std::abs(GetRValue(A) - GetRValue(B)) <= Tol && std::abs(GetGValue(A) - GetGValue(B)) <= Tol &&
         std::abs(GetBValue(A) - GetBValue(B)) <= Tol;
}

uint32_t CountRecords(const TMetafile& M, uint32_t Type) {
  uint32_t N = 0;
  M.EnumRecords([&](const TEmfRecord& R) {
    N += R.Type == Type;
    return true;
  });
  return N;
}

struct TRecordCase {
  const char* Name;
  TDraw Draw;
  uint32_t Type;
  uint32_t Count;
};

const TRecordCase kRecords[] = {
    {"MaskBlt", DrawMaskBlt, EMR_MASKBLT, 3},
    {"PlgBlt", DrawPlgBlt, EMR_PLGBLT, 2},
    {"TransparentBlt", DrawTransparentBlt, EMR_TRANSPARENTBLT, 2},
    {"GradientFill", DrawGradientFill, EMR_GRADIENTFILL, 3},
    {"FrameRgn", DrawFrameRgn, EMR_FRAMERGN, 2},
    {"InvertRgn", DrawInvertRgn, EMR_INVERTRGN, 2},
};

}  // namespace

// --- the canvas operations on a bitmap ---

TEST(GdiRecordsCanvas, MaskBltChoosesTheOperationByTheMask) {
  auto B = Direct(DrawMaskBlt);
  EXPECT_EQ(B->GetPixel(15, 15), clRed);     // mask set: the source
  EXPECT_EQ(B->GetPixel(25, 15), clWhite);   // mask clear: the destination kept
  EXPECT_EQ(B->GetPixel(15, 25), clWhite);
  EXPECT_EQ(B->GetPixel(25, 25), clBlue);
  EXPECT_EQ(B->GetPixel(12, 10), clBlack);   // the source's top row
  EXPECT_EQ(B->GetPixel(55, 40), clRed);     // second blit: source where set
  EXPECT_EQ(B->GetPixel(65, 40), clYellow);  // brush where clear
  EXPECT_EQ(B->GetPixel(55, 50), clYellow);
  EXPECT_EQ(B->GetPixel(65, 50), clBlue);
  EXPECT_EQ(B->GetPixel(71, 40), clGreen);   // outside the blit
  // Mask from (5, 5): set in 5..9 x 5..9 and 10..14 x 10..14 of the mask.
  EXPECT_EQ(B->GetPixel(82, 12), clBlack);   // white inverted
  EXPECT_EQ(B->GetPixel(87, 12), clWhite);
  EXPECT_EQ(B->GetPixel(87, 17), clBlack);
}

TEST(GdiRecordsCanvas, MaskBltWithoutMaskIsABitBlt) {
  auto Pic = Picture();
  TBitmap B(30, 30, pf32bit);
  B.Canvas().FillColorRect(Rect(0, 0, 30, 30), clWhite);
  EXPECT_TRUE(B.Canvas().MaskBlt(5, 5, 20, 20, Pic.get(), 0, 0, nullptr, 0, 0, MakeRop4(cmSrcCopy, cmDstCopy)));
  EXPECT_EQ(B.GetPixel(6, 10), clRed);
  EXPECT_EQ(B.GetPixel(20, 10), clBlue);
  // A source operation without a source is refused.
  auto Mask = Checker();
  EXPECT_FALSE(B.Canvas().MaskBlt(0, 0, 5, 5, nullptr, 0, 0, Mask.get(), 0, 0, MakeRop4(cmSrcCopy, cmDstCopy)));
}

TEST(GdiRecordsCanvas, PlgBltMapsTheSourceOntoTheParallelogram) {
  auto B = Direct(DrawPlgBlt);
  // Source (u, v) lands on pixel (39 - v, 10 + u): the black top row becomes column 39.
  EXPECT_EQ(B->GetPixel(39, 12), clBlack);
  EXPECT_EQ(B->GetPixel(35, 12), clRed);    // u = 2: the red half
  EXPECT_EQ(B->GetPixel(35, 25), clBlue);   // u = 15: the blue half
  EXPECT_EQ(B->GetPixel(41, 20), clWhite);  // right of the parallelogram
  EXPECT_EQ(B->GetPixel(29, 20), clWhite);  // left of it
  // The sheared one through the mask: its top-left quarter set, top-right clear.
  EXPECT_EQ(B->GetPixel(68, 52), clRed);
  EXPECT_EQ(B->GetPixel(90, 50), clGreen);
  EXPECT_EQ(B->GetPixel(95, 80), clBlue);   // bottom-right quarter: set, blue half
}

TEST(GdiRecordsCanvas, TransparentBltLeavesTheKeyColourOut) {
  auto B = Direct(DrawTransparentBlt);
  EXPECT_EQ(B->GetPixel(20, 40), clBlack);   // the square, doubled: 16..23
  EXPECT_EQ(B->GetPixel(12, 32), clWhite);   // magenta left out
  EXPECT_EQ(B->GetPixel(12, 45), clGreen);   // the band shows through
  EXPECT_EQ(B->GetPixel(75, 25), clBlack);   // part 2..7 stretched 5 times: the square 5..24
  EXPECT_EQ(B->GetPixel(62, 12), clWhite);
  TBitmap Small(4, 4, pf24bit);
  // A source rectangle outside the picture is refused.
  EXPECT_FALSE(B->Canvas().TransparentBlt(0, 0, 4, 4, Small, 2, 2, 4, 4, clWhite));
}

TEST(GdiRecordsCanvas, GradientFillShadesRectanglesAndTriangles) {
  auto B = Direct(DrawGradientFill);
  EXPECT_TRUE(Near(B->GetPixel(10, 10), clRed, 6));
  EXPECT_TRUE(Near(B->GetPixel(109, 10), clBlue, 6));
  EXPECT_TRUE(Near(B->GetPixel(60, 10), RGB(128, 0, 127), 6));
  EXPECT_EQ(B->GetPixel(110, 10), clWhite);  // right edge not covered
  EXPECT_EQ(B->GetPixel(50, 25), clWhite);   // bottom edge not covered
  // Vertical: black at the top, white at the bottom.
  EXPECT_TRUE(Near(B->GetPixel(20, 30), clBlack, 6));
  EXPECT_TRUE(Near(B->GetPixel(20, 69), clWhite, 8));
  EXPECT_TRUE(Near(B->GetPixel(20, 50), RGB(128, 128, 128), 8));
  // The triangle: its corners' colours, blended inside; nothing beyond the hypotenuse.
  EXPECT_TRUE(Near(B->GetPixel(60, 30), clRed, 8));
  EXPECT_TRUE(Near(B->GetPixel(112, 31), clLime, 20));
  EXPECT_TRUE(Near(B->GetPixel(61, 82), clBlue, 20));
  EXPECT_TRUE(Near(B->GetPixel(78, 48), RGB(85, 85, 85), 14));
  EXPECT_EQ(B->GetPixel(100, 75), clWhite);
  // Vertex indices beyond the vertices are refused.
  TTriVertex V[1] = {Vertex(0, 0, clRed)};
  uint32_t Bad[2] = {0, 1};
  EXPECT_FALSE(B->Canvas().GradientFill(V, 1, Bad, 1, GRADIENT_FILL_RECT_H));
}

TEST(GdiRecordsCanvas, FrameRgnDrawsInsideTheRegionEdges) {
  auto B = Direct(DrawFrameRgn);
  // The L shape: left edge 2 pixels wide, top edge 3 high.
  EXPECT_EQ(B->GetPixel(10, 50), clRed);
  EXPECT_EQ(B->GetPixel(11, 50), clRed);
  EXPECT_EQ(B->GetPixel(12, 50), clGreen);
  EXPECT_EQ(B->GetPixel(40, 12), clRed);
  EXPECT_EQ(B->GetPixel(40, 13), clWhite);
  EXPECT_EQ(B->GetPixel(40, 27), clRed);    // the inner bottom edge of the upper bar
  EXPECT_EQ(B->GetPixel(40, 26), clWhite);
  EXPECT_EQ(B->GetPixel(28, 50), clRed);    // the inner right edge of the stem
  EXPECT_EQ(B->GetPixel(27, 50), clGreen);
  EXPECT_EQ(B->GetPixel(20, 77), clRed);    // bottom edge: 3 high
  EXPECT_EQ(B->GetPixel(20, 76), clWhite);
  EXPECT_EQ(B->GetPixel(9, 50), clGreen);   // outside
  EXPECT_EQ(B->GetPixel(70, 30), clBlue);
  EXPECT_EQ(B->GetPixel(71, 30), clWhite);
  EXPECT_EQ(B->GetPixel(109, 30), clBlue);
}

TEST(GdiRecordsCanvas, FrameRgnWiderThanTheRegionFillsIt) {
  TBitmap B(40, 40, pf32bit);
  B.Canvas().FillColorRect(Rect(0, 0, 40, 40), clWhite);
  B.Canvas().Brush().SetColor(clRed);
  B.Canvas().FrameRgn(TRegion(Rect(5, 5, 15, 35)), 100000000, 2);
  EXPECT_EQ(B.GetPixel(10, 20), clRed);
  EXPECT_EQ(B.GetPixel(16, 20), clWhite);
}

TEST(GdiRecordsCanvas, InvertRgnInvertsOnlyTheRegionInsideTheClip) {
  TBitmap B(60, 40, pf32bit);
  B.Canvas().FillColorRect(Rect(0, 0, 60, 40), clWhite);
  B.Canvas().FillColorRect(Rect(0, 0, 60, 10), clRed);
  B.Canvas().IntersectClipRect(0, 0, 30, 40);
  B.Canvas().InvertRgn(TRegion(Rect(10, 5, 50, 20)));
  EXPECT_EQ(B.GetPixel(15, 7), RGB(0, 255, 255));  // red inverted
  EXPECT_EQ(B.GetPixel(15, 15), clBlack);           // white inverted
  EXPECT_EQ(B.GetPixel(35, 15), clWhite);           // outside the clip
  EXPECT_EQ(B.GetPixel(5, 15), clWhite);            // outside the region
}

// --- recorded and played back ---

TEST(GdiRecordsPlayback, RecordedCallsPlayAsDrawnDirectly) {
  for (const TRecordCase& C : kRecords) {
    SCOPED_TRACE(C.Name);
    auto Want = Direct(C.Draw);
    auto M = Record(C.Draw);
    EXPECT_EQ(CountRecords(*M, C.Type), C.Count);
    TPlayResult R;
    auto Got = Played(*M, &R);
    EXPECT_EQ(R.Skipped, 0u);
    EXPECT_EQ(R.Unknown, 0u);
    EXPECT_LT(DifferingShare(*Want, *Got, 3), 0.002);
    // Saved and loaded, the records are the same.
    TMemoryStream S;
    M->SaveToStream(S);
    S.SetPosition(0);
    TMetafile L;
    L.LoadFromStream(S);
    auto Again = Played(L);
    EXPECT_EQ(DifferingShare(*Got, *Again, 0), 0.0);
  }
}

// Played onto a recording canvas the records are written again, and the copy plays as the
// original.
TEST(GdiRecordsPlayback, PlayedOntoARecorderRecordsThemAgain) {
  for (const TRecordCase& C : kRecords) {
    SCOPED_TRACE(C.Name);
    auto M = Record(C.Draw);
    TMetafile Copy;
    Copy.SetWidth(kW);
    Copy.SetHeight(kH);
    {
      TMetafileCanvas R(Copy);
      TPlayResult Res = PlayMetafile(*M, R, Rect(0, 0, kW, kH));
      EXPECT_EQ(Res.Skipped, 0u);
    }
    EXPECT_EQ(CountRecords(Copy, C.Type), C.Count);
    EXPECT_LT(DifferingShare(*Played(*M), *Played(Copy), 3), 0.002);
  }
}

// Played twice the size: the same as drawing at the bigger size through a world
// transform.
TEST(GdiRecordsPlayback, StretchedPlaybackFollowsTheMapping) {
  for (const TRecordCase& C : kRecords) {
    SCOPED_TRACE(C.Name);
    if (C.Type == EMR_FRAMERGN || C.Type == EMR_INVERTRGN) continue;  // device-pixel regions
    TBitmap Want(2 * kW, 2 * kH, pf32bit);
    Want.Canvas().SetGraphicsMode(GM_ADVANCED);
    Want.Canvas().SetWorldTransform(TXForm{2, 0, 0, 2, 0, 0});
    Background(Want.Canvas());
    C.Draw(Want.Canvas());
    auto M = Record(C.Draw);
    TBitmap Got(2 * kW, 2 * kH, pf32bit);
    TPlayResult R = PlayMetafile(*M, Got.Canvas(), Rect(0, 0, 2 * kW, 2 * kH));
    EXPECT_EQ(R.Skipped, 0u);
    EXPECT_LT(BlockDiff(Want, Got, 4), 12.0);
  }
}

TEST(GdiRecordsPlayback, RegionRecordsScaleWithThePlacement) {
  auto M = Record(DrawFrameRgn);
  TBitmap B(2 * kW, 2 * kH, pf32bit);
  PlayMetafile(*M, B.Canvas(), Rect(0, 0, 2 * kW, 2 * kH));
  // The L shape's left edge: 2 logical units, 4 pixels at twice the size.
  EXPECT_EQ(B.GetPixel(20, 100), clRed);
  EXPECT_EQ(B.GetPixel(23, 100), clRed);
  EXPECT_EQ(B.GetPixel(24, 100), clGreen);
  EXPECT_EQ(B.GetPixel(80, 25), clRed);  // top edge: 3 units, 6 pixels
  EXPECT_EQ(B.GetPixel(80, 26), clWhite);
  auto I = Record(DrawInvertRgn);
  TBitmap C(2 * kW, 2 * kH, pf32bit);
  C.Canvas().FillColorRect(Rect(0, 0, 2 * kW, 2 * kH), clWhite);
  PlayMetafile(*I, C.Canvas(), Rect(0, 0, 2 * kW, 2 * kH));
  EXPECT_EQ(C.GetPixel(50, 30), clBlack);      // white inverted inside the bar
  EXPECT_EQ(C.GetPixel(30, 100), RGB(255, 127, 255));  // green inverted in the stem
  EXPECT_EQ(C.GetPixel(130, 30), clWhite);     // outside
}

// On a canvas whose world transform doubles everything, the region records (in device
// pixels) land as on a canvas twice the size: the transform counts once.
TEST(GdiRecordsPlayback, RegionRecordsOnATransformedCanvas) {
  for (TDraw Draw : {TDraw(DrawFrameRgn), TDraw(DrawInvertRgn)}) {
    auto M = Record(Draw);
    TBitmap Want(2 * kW, 2 * kH, pf32bit), Got(2 * kW, 2 * kH, pf32bit);
    PlayMetafile(*M, Want.Canvas(), Rect(0, 0, 2 * kW, 2 * kH));
    Got.Canvas().SetGraphicsMode(GM_ADVANCED);
    Got.Canvas().SetWorldTransform(TXForm{2, 0, 0, 2, 0, 0});
    PlayMetafile(*M, Got.Canvas(), Rect(0, 0, kW, kH));
    EXPECT_EQ(DifferingShare(Want, Got, 0), 0.0);
  }
}

// A file of the given size whose records after the header are written by Body, which
// counts them.
std::vector<uint8_t> HandWritten(int32_t W, int32_t H, const std::function<uint32_t(TEmfWriter&)>& Body) {
  TMetafile Base;
  Base.SetWidth(W);
  Base.SetHeight(H);
  { TMetafileCanvas C(Base); }
  const std::vector<uint8_t>& D = Base.Data();
  TEmfReader HR(D.data(), D.size());
  HR.Seek(4);
  size_t HeaderSize = HR.U32();
  TEmfWriter Out;
  Out.Bytes(D.data(), HeaderSize);
  uint32_t Records = 2 + Body(Out);  // the header and the end record
  size_t S = Out.BeginRecord(EMR_EOF);
  Out.U32(0), Out.U32(16), Out.U32(20);
  Out.EndRecord(S);
  Out.PatchU32(48, uint32_t(Out.Size()));
  Out.PatchU32(52, Records);
  return Out.Buffer();
}

// Loads the file and plays it over white onto the whole of B.
TPlayResult PlayOnWhite(const std::vector<uint8_t>& File, TBitmap& B) {
  TMetafile M;
  M.LoadFromBytes(File.data(), File.size());
  TRect All = Rect(0, 0, B.GetWidth(), B.GetHeight());
  B.Canvas().FillColorRect(All, clWhite);
  return PlayMetafile(M, B.Canvas(), All);
}

// Records written by hand the way other writers put them: a MASKBLT without a source
// (the operations use the destination only) and a one-colour GRADIENTFILL triangle.
TEST(GdiRecordsPlayback, HandWrittenRecords) {
  std::vector<uint8_t> File = HandWritten(40, 30, [](TEmfWriter& W) {
    // A mask of 8 x 8, top half set, one bit per pixel.
    size_t S = W.BeginRecord(EMR_MASKBLT);
    W.I32(0), W.I32(0), W.I32(7), W.I32(7);
    W.I32(2), W.I32(2), W.I32(8), W.I32(8);
    W.U32(MakeRop4(cmDstInvert, cmDstCopy));
    W.I32(0), W.I32(0);
    W.F32(1), W.F32(0), W.F32(0), W.F32(1), W.F32(0), W.F32(0);
    W.U32(0), W.U32(0);
    W.U32(0), W.U32(0), W.U32(0), W.U32(0);  // no source
    W.I32(0), W.I32(0), W.U32(0);
    size_t MaskFields = W.Size();
    W.U32(0), W.U32(0), W.U32(0), W.U32(0);
    size_t Bmi = W.Size();
    W.U32(40), W.I32(8), W.I32(8), W.U16(1), W.U16(1), W.U32(0), W.U32(32), W.I32(0), W.I32(0), W.U32(2), W.U32(0);
    W.U32(0), W.U32(0xFFFFFF);
    size_t Bits = W.Size();
    for (int Row = 7; Row >= 0; --Row) W.U32(Row < 4 ? 0xFF : 0);  // bottom-up rows
    W.PatchU32(MaskFields, uint32_t(Bmi - S));
    W.PatchU32(MaskFields + 4, uint32_t(Bits - Bmi));
    W.PatchU32(MaskFields + 8, uint32_t(Bits - S));
    W.PatchU32(MaskFields + 12, 32);
    W.EndRecord(S);
    S = W.BeginRecord(EMR_GRADIENTFILL);
    W.I32(20), W.I32(0), W.I32(39), W.I32(29);
    W.U32(3), W.U32(1), W.U32(GRADIENT_FILL_TRIANGLE);
    for (auto [X, Y] : {std::pair{20, 0}, std::pair{39, 0}, std::pair{20, 29}})
      W.I32(X), W.I32(Y), W.U16(0xFF00), W.U16(0), W.U16(0), W.U16(0);
    W.U32(0), W.U32(1), W.U32(2);
    W.EndRecord(S);
    return 2u;
  });
  TBitmap B(40, 30, pf32bit);
  TPlayResult R = PlayOnWhite(File, B);
  EXPECT_EQ(R.Skipped, 0u);
  EXPECT_EQ(R.Unknown, 0u);
  EXPECT_EQ(B.GetPixel(5, 3), clBlack);   // top half of the mask: inverted
  EXPECT_EQ(B.GetPixel(5, 8), clWhite);   // bottom half: kept
  EXPECT_EQ(B.GetPixel(1, 1), clWhite);   // outside the blit
  EXPECT_EQ(B.GetPixel(22, 2), clRed);    // the one-colour triangle
  EXPECT_EQ(B.GetPixel(37, 27), clWhite); // beyond its hypotenuse
}

namespace {

// POLYTEXTOUTW with two texts: "AB" at (10, 20) with a clip rectangle and advances of 12,
// "Cd" at (10, 50) without a rectangle (ETO_NO_RECT) and without advances.
std::vector<uint8_t> PolyText() {
  return HandWritten(80, 70, [](TEmfWriter& W) {
    size_t S = W.BeginRecord(EMR_POLYTEXTOUTW);
    W.I32(0), W.I32(0), W.I32(79), W.I32(69);
    W.U32(GM_COMPATIBLE), W.F32(0), W.F32(0);
    W.U32(2);
    W.I32(10), W.I32(20), W.U32(2), W.U32(104), W.U32(0);  // reference, count, string, options
    W.I32(0), W.I32(0), W.I32(-1), W.I32(-1);               // rectangle
    W.U32(108);                                             // advances
    W.I32(10), W.I32(50), W.U32(2), W.U32(116), W.U32(ETO_NO_RECT);
    W.U32(0);
    EXPECT_EQ(W.Size() - S, 104u);
    W.U16(u'A'), W.U16(u'B');
    W.I32(12), W.I32(12);
    W.U16(u'C'), W.U16(u'd');
    W.EndRecord(S);
    return 1u;
  });
}

}  // namespace

TEST(GdiRecordsPlayback, PolyTextOutDrawsEachText) {
  std::vector<uint8_t> File = PolyText();
  TBitmap Got(80, 70, pf32bit);
  TPlayResult R = PlayOnWhite(File, Got);
  EXPECT_EQ(R.Skipped, 0u);
  EXPECT_EQ(R.Unknown, 0u);
  TBitmap Want(80, 70, pf32bit);
  TCanvas& C = Want.Canvas();
  C.FillColorRect(Rect(0, 0, 80, 70), clWhite);
  C.Font() = TFont();
  C.Font().SetColor(clBlack);
  int32_t Dx[2] = {12, 12};
  C.ExtTextOut(10, 20, 0, nullptr, u"AB", 2, Dx);
  C.ExtTextOut(10, 50, 0, nullptr, u"Cd", 2, nullptr);
  EXPECT_EQ(DifferingShare(Want, Got, 0), 0.0);
  TRect Ink = InkBox(Got);
  // Both texts drew: ink from below the first line's top to the second line.
  EXPECT_GE(Ink.Top, 20);
  EXPECT_LT(Ink.Top, 30);
  EXPECT_GT(Ink.Bottom, 55);
  EXPECT_LT(Ink.Bottom, 70);
}

// The files our recorder writes open in LibreOffice, which reads past the new records to
// the drawing after them. It draws none of these records (the version in Debian 12):
// its picture is then ours without them; should it draw one, it must be drawn as ours.
TEST(GdiRecordsPlayback, LibreOfficeReadsTheFiles) {
  if (!HaveSoffice())
    GTEST_SKIP() << "soffice (LibreOffice) is not installed; scripts/install-deps.sh installs it";
  TTempDir Dir;
  auto After = [](TCanvas& C) { C.FillColorRect(Rect(95, 70, 115, 85), clNavy); };
  std::vector<std::unique_ptr<TMetafile>> Files;
  std::vector<std::string> Names;
  for (const TRecordCase& C : kRecords) {
    Files.push_back(Record([&](TCanvas& X) {
      C.Draw(X);
      After(X);
    }));
    Names.push_back(Dir.File(std::string(C.Name) + ".emf"));
    Files.back()->SaveToFile(Names.back());
  }
  // One LibreOffice start converts them all.
  const std::vector<std::string> Pngs = ConvertAllWithSoffice(Dir, Names, "png");
  for (size_t I = 0; I < std::size(kRecords); ++I) {
    const TRecordCase& C = kRecords[I];
    SCOPED_TRACE(C.Name);
    ASSERT_FALSE(Pngs[I].empty()) << "LibreOffice did not convert " << Names[I];
    TBitmap Page;
    LoadPicture(Pngs[I], Page);
    const auto& M = Files[I];
    auto Ours = Played(*M);
    auto Without = Direct(After);
    // Block averages: LibreOffice may place edges a pixel apart.
    double WithRecord = BlockDiff(*Ours, *AlignTo(Page, *Ours), 8);
    double WithoutRecord = BlockDiff(*Without, *AlignTo(Page, *Without), 8);
    EXPECT_LT(std::min(WithRecord, WithoutRecord), 48.0);
    EXPECT_EQ(AlignTo(Page, *Without)->GetPixel(105, 77), clNavy);
  }
}

// --- damaged records ---

namespace {

// The offset of the first record of a type in a file.
size_t FindRecord(const std::vector<uint8_t>& D, uint32_t Type) {
  size_t At = 0;
  EnumEmfRecords(D.data(), D.size(), [&](const TEmfRecord& R) {
    if (R.Type != Type) return true;
    At = size_t(R.Data - D.data());
    return false;
  });
  return At;
}

TPlayResult PlayBytes(const std::vector<uint8_t>& Bytes) {
  TMetafile M;
  try {
    M.LoadFromBytes(Bytes.data(), Bytes.size());
  } catch (const EMetafileError&) {
    return {};
  }
  TBitmap B(kW, kH, pf32bit);
  TPlayResult R = PlayMetafile(M, B.Canvas(), Rect(0, 0, kW, kH));
  B.Canvas().FillColorRect(Rect(0, 0, 2, 2), clLime);
  EXPECT_EQ(B.GetPixel(1, 1), clLime);
  return R;
}

}  // namespace

// One field of the first record of each kind set to a value the player must refuse: the
// record is skipped and counted, the rest plays.
TEST(GdiRecordsHostile, DamagedFieldsAreSkippedAndCounted) {
  struct TCase {
    const char* Name;
    TDraw Draw;
    uint32_t Type;
    size_t Field;  // offset from the record's start
    uint32_t Value;
  };
  const TCase Cases[] = {
      {"maskblt source header past the record", DrawMaskBlt, EMR_MASKBLT, 84, 0x7FFFFFF0u},
      {"maskblt source header too short", DrawMaskBlt, EMR_MASKBLT, 88, 4},
      {"maskblt source bits too many", DrawMaskBlt, EMR_MASKBLT, 96, 0xFFFFFFFFu},
      {"maskblt mask bits past the record", DrawMaskBlt, EMR_MASKBLT, 120, 0xFFFFFF00u},
      {"maskblt mask header past the record", DrawMaskBlt, EMR_MASKBLT, 116, 0x10000u},
      {"plgblt source width zero", DrawPlgBlt, EMR_PLGBLT, 56, 0},
      {"plgblt source bits offset huge", DrawPlgBlt, EMR_PLGBLT, 104, 0x80000000u},
      {"plgblt mask header size past the record", DrawPlgBlt, EMR_PLGBLT, 128, 0x7FFFFFFFu},
      {"plgblt without a source", DrawPlgBlt, EMR_PLGBLT, 100, 0},
      {"transparentblt header size tiny", DrawTransparentBlt, EMR_TRANSPARENTBLT, 88, 8},
      {"transparentblt bits past the record", DrawTransparentBlt, EMR_TRANSPARENTBLT, 92, 0x7FFFFFFFu},
      {"transparentblt source height zero", DrawTransparentBlt, EMR_TRANSPARENTBLT, 104, 0},
      {"gradientfill vertex count huge", DrawGradientFill, EMR_GRADIENTFILL, 24, 0x10000000u},
      {"gradientfill object count overflowing", DrawGradientFill, EMR_GRADIENTFILL, 28, 0x40000000u},
      {"gradientfill object count one too many", DrawGradientFill, EMR_GRADIENTFILL, 28, 2},
      {"gradientfill unknown mode", DrawGradientFill, EMR_GRADIENTFILL, 32, 3},
      {"gradientfill no vertices", DrawGradientFill, EMR_GRADIENTFILL, 24, 0},
      {"gradientfill index past the vertices", DrawGradientFill, EMR_GRADIENTFILL, 36 + 2 * 16, 2},
      {"framergn region size past the record", DrawFrameRgn, EMR_FRAMERGN, 24, 0x00FFFFFFu},
      {"framergn unknown brush", DrawFrameRgn, EMR_FRAMERGN, 28, 1234},
      {"framergn zero width", DrawFrameRgn, EMR_FRAMERGN, 32, 0},
      {"framergn negative height", DrawFrameRgn, EMR_FRAMERGN, 36, 0xFFFFFFFEu},
      {"framergn rectangle count huge", DrawFrameRgn, EMR_FRAMERGN, 48, 0x10000000u},
      {"framergn region header short", DrawFrameRgn, EMR_FRAMERGN, 40, 8},
      {"invertrgn region size past the record", DrawInvertRgn, EMR_INVERTRGN, 24, 0x7FFFFFF0u},
      {"invertrgn region size under a header", DrawInvertRgn, EMR_INVERTRGN, 24, 16},
      {"invertrgn rectangle count huge", DrawInvertRgn, EMR_INVERTRGN, 36, 0xFFFFFFFFu},
      {"invertrgn header size past the data", DrawInvertRgn, EMR_INVERTRGN, 28, 0x1000u},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<uint8_t> D = Record(C.Draw)->Data();
    size_t At = FindRecord(D, C.Type);
    ASSERT_GT(At, 0u);
    Put32(D, At + C.Field, C.Value);
    TPlayResult R = PlayBytes(D);
    EXPECT_EQ(R.Skipped, 1u);
  }
}

TEST(GdiRecordsHostile, DamagedPolyTextOut) {
  struct TCase {
    const char* Name;
    size_t Field;  // offset from the record's start
    uint32_t Value;
  };
  const TCase Cases[] = {
      {"text count huge", 36, 0x08000000u},
      {"text count one too many", 36, 3},
      {"first string past the record", 52, 0x7FFFFFF0u},
      {"first character count huge", 48, 0x40000000u},
      {"second character count past the record", 88, 200},
      {"second string offset huge", 92, 0xFFFFFFFFu},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<uint8_t> D = PolyText();
    size_t At = FindRecord(D, EMR_POLYTEXTOUTW);
    ASSERT_GT(At, 0u);
    Put32(D, At + C.Field, C.Value);
    EXPECT_EQ(PlayBytes(D).Skipped, 1u);
  }
  // Damaged advances are left out rather than refused.
  std::vector<uint8_t> D = PolyText();
  Put32(D, FindRecord(D, EMR_POLYTEXTOUTW) + 76, 0x7FFFFFFFu);
  EXPECT_EQ(PlayBytes(D).Skipped, 0u);
  for (size_t N = 108; N < D.size(); ++N) PlayBytes(std::vector<uint8_t>(D.begin(), D.begin() + N));
}

// Every four-byte field of each new record set to awkward values, and the files cut at
// every length through the records: no crash, no read out of bounds (the sanitizers
// watch), the canvas still draws afterwards.
TEST(GdiRecordsHostile, EveryFieldAndTruncation) {
  const uint32_t Values[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0u, 0x10000u, 3u};
  for (const TRecordCase& C : kRecords) {
    SCOPED_TRACE(C.Name);
    std::vector<uint8_t> D = Record(C.Draw)->Data();
    std::vector<std::pair<size_t, size_t>> Spans;
    EnumEmfRecords(D.data(), D.size(), [&](const TEmfRecord& R) {
      if (R.Type == C.Type) Spans.emplace_back(size_t(R.Data - D.data()), R.Size);
      return true;
    });
    ASSERT_FALSE(Spans.empty());
    auto [Start, Size] = Spans.front();
    for (size_t Off = 4; Off < std::min<size_t>(Size, 200); Off += 4)
      for (uint32_t V : Values) {
        std::vector<uint8_t> X = D;
        Put32(X, Start + Off, V);
        SCOPED_TRACE("field " + std::to_string(Off) + " = " + std::to_string(V));
        PlayBytes(X);
      }
    for (size_t N = Start; N < Start + Size; N += 5) PlayBytes(std::vector<uint8_t>(D.begin(), D.begin() + N));
  }
}

TEST(GdiRecordsHostile, DeterministicRandomDamage) {
  std::mt19937 Rng(7121226);
  for (const TRecordCase& C : kRecords) {
    std::vector<uint8_t> D = Record(C.Draw)->Data();
    for (int I = 0; I < 60; ++I) {
      std::vector<uint8_t> X = D;
      int Flips = 1 + int(Rng() % 6);
      for (int F = 0; F < Flips; ++F) X[108 + Rng() % (X.size() - 108)] = uint8_t(Rng());
      PlayBytes(X);
    }
  }
}
