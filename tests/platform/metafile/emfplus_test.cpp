// EMF+ recorded from the GDI+-style graphics plays back as the same calls draw directly,
// in "EMF+ only" and "dual" files; the GDI records of a dual file alone still draw the
// picture; LibreOffice reads our EMF+ file as we do.
#include <gtest/gtest.h>

#include "metafile_test_util.h"
#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/EmfPlusFormat.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/MetafilePlayer.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

// Draws one fixed scene through the same template onto a bitmap and into a metafile, plays the
// metafile onto a second white bitmap and compares the two pictures. Because the calls are
// identical for both graphics classes, a difference comes from recording or playback. Playing with
// the EMF+ records switched off shows what the GDI records draw by themselves. One test walks the
// raw bytes of the comment records instead of playing them, and the last compares our picture with
// the one LibreOffice makes.
constexpr int W = 200, H = 160;

// Turned adds a turned and clipped shape.
template <class TG>
void DrawScene(TG& G, const TGPBitmap& Image, bool Turned = true) {
  G.SetSmoothingMode(SmoothingModeAntiAlias);
  TGPSolidBrush White(0xFFFFFFFFu), Red(0xFFE00000u), Blue(0xFF0030C0u), Half(0x8000A000u);
  G.FillRectangle(White, 0, 0, W, H);
  G.FillRectangle(Red, 10.5f, 10.25f, 70, 40);
  G.FillEllipse(Blue, 100, 10, 80, 50);
  TGPPen Pen(0xFF000000u, 3);
  Pen.SetLineJoin(LineJoinRound);
  TGPPointF Tri[3] = {{20, 70}, {90, 80}, {40, 140}};
  G.DrawPolygon(Pen, Tri, 3);
  G.FillPolygon(Half, Tri, 3);
  TGPGraphicsPath Path;
  Path.AddBezier(TGPPointF{100, 150}, TGPPointF{120, 70}, TGPPointF{160, 160}, TGPPointF{190, 80});
  TGPPen Green(0xFF008000u, 4);
  G.DrawPath(Green, Path);
  // Nearest neighbour keeps the edges of the 4 x 4 picture hard when it is enlarged eight times to
  // 32 x 32.
  G.SetInterpolationMode(InterpolationModeNearestNeighbor);
  G.DrawImage(Image, 110, 100, 32, 32);
  if (!Turned) return;
  TGPGraphicsState S = G.Save();
  G.TranslateTransform(150, 110);
  G.RotateTransform(30);
  // The clip is set after the turn, so it is a turned 40 x 20 rectangle around (150, 110). The
  // fill below is larger than the clip on all sides, so the clip alone gives the visible shape its
  // outline.
  G.SetClip(TGPRectF{-20, -10, 40, 20}, CombineModeReplace);
  TGPSolidBrush Orange(0xFFFF8000u);
  G.FillRectangle(Orange, -30, -30, 60, 60);
  G.Restore(S);
}

std::unique_ptr<TGPBitmap> Picture() {
  auto B = std::make_unique<TGPBitmap>(4, 4);
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 4; ++X) B->SetPixel(X, Y, (X < 2) == (Y < 2) ? 0xFF00C0FFu : 0xFF202020u);
  return B;
}

std::unique_ptr<TBitmap> DrawDirect() {
  auto B = std::make_unique<TBitmap>(W, H, pf32bit);
  B->Canvas().FillColorRect(Rect(0, 0, W, H), clWhite);
  auto Img = Picture();
  TGPGraphics G(*B);
  DrawScene(G, *Img);
  return B;
}

TMetafile Record(TEmfType Type, bool Turned = true) {
  TMetafile M;
  M.SetWidth(W);
  M.SetHeight(H);
  auto Img = Picture();
  {
    // The inner block ends the recording graphics before the metafile is handed to the caller.
    TGPMetafileGraphics G(M, Type);
    DrawScene(G, *Img, Turned);
  }
  return M;
}

std::unique_ptr<TBitmap> Play(const TMetafile& M, bool EmfPlus = true) {
  auto B = std::make_unique<TBitmap>(W, H, pf32bit);
  B->Canvas().FillColorRect(Rect(0, 0, W, H), clWhite);
  TPlayOptions O;
  O.EmfPlus = EmfPlus;
  TPlayResult R = PlayMetafile(M, B->Canvas(), Rect(0, 0, W, H), O);
  // A record the player had to skip fails the test here, even if the picture happens to look
  // right.
  EXPECT_EQ(R.Skipped, 0u);
  return B;
}

}  // namespace

TEST(MetafileEmfPlus, OnlyAndDualPlayAsDrawnDirectly) {
  auto Direct = DrawDirect();
  for (TEmfType Type : {EmfTypeEmfPlusOnly, EmfTypeEmfPlusDual}) {
    SCOPED_TRACE(Type == EmfTypeEmfPlusOnly ? "EMF+ only" : "dual");
    TMetafile M = Record(Type);
    EXPECT_TRUE(M.Header().EmfPlus);
    auto Played = Play(M);
    if (std::getenv("VELLUMO_DUMP")) {
      Direct->SaveToFile(std::string(std::getenv("VELLUMO_DUMP")) + "_direct.bmp");
      Played->SaveToFile(std::string(std::getenv("VELLUMO_DUMP")) + "_played.bmp");
    }
    EXPECT_LT(DifferingShare(*Direct, *Played, 12), 0.003) << MeanDiff(*Direct, *Played);
    EXPECT_LT(MeanDiff(*Direct, *Played), 1.0);
  }
}

TEST(MetafileEmfPlus, DualGdiRecordsAloneDrawThePicture) {
  auto Direct = DrawDirect();
  TMetafile Only = Record(EmfTypeEmfPlusOnly);
  TMetafile Dual = Record(EmfTypeEmfPlusDual);
  // The EMF+-only file has no GDI drawing: without its EMF+ records nothing is drawn.
  auto Nothing = Play(Only, false);
  EXPECT_EQ(InkBox(*Nothing).IsEmpty(), true);
  auto Gdi = Play(Dual, false);
  if (std::getenv("VELLUMO_DUMP")) Gdi->SaveToFile(std::string(std::getenv("VELLUMO_DUMP")) + "_gdi.bmp");
  // GDI has no alpha and no anti-aliasing: the half-transparent triangle comes out solid.
  EXPECT_LT(MeanDiff(*Direct, *Gdi), 12);
  // The brush is 0x8000A000: over white its alpha would give about (127, 207, 127), while GDI
  // paints the plain colour (0, 160, 0).
  EXPECT_EQ(Gdi->GetPixel(45, 95), RGB(0, 0xA0, 0));
  EXPECT_EQ(Gdi->GetPixel(160, 112), RGB(0xFF, 0x80, 0));  // the turned, clipped square
  EXPECT_EQ(Gdi->GetPixel(40, 30), RGB(0xE0, 0, 0));
  EXPECT_EQ(Gdi->GetPixel(140, 35), RGB(0, 0x30, 0xC0));
}

TEST(MetafileEmfPlus, RecordsAreCommentsWithTheEmfPlusIdentifier) {
  TMetafile M = Record(EmfTypeEmfPlusOnly);
  std::vector<TEmfRecord> R = M.Records();
  ASSERT_GE(R.size(), 4u);
  EXPECT_EQ(R[0].Type, EMR_HEADER);
  EXPECT_EQ(R.back().Type, EMR_EOF);
  bool First = true;
  // The loop leaves out the first and last records, which are the header and end record checked
  // above; all between them must be comments.
  for (size_t I = 1; I + 1 < R.size(); ++I) {
    ASSERT_EQ(R[I].Type, EMR_GDICOMMENT);
    TEmfReader Rd(R[I].Data, R[I].Size);
    Rd.Seek(8);
    uint32_t Cb = Rd.U32();
    // Cb counts the identifier and the EMF+ data, but not the 12 bytes of type, size and count
    // before them. The data therefore starts at 16 and ends at 12 + Cb.
    EXPECT_LE(Cb + 12, R[I].Size);
    EXPECT_EQ(Rd.U32(), EMFPLUS_SIGNATURE);
    // Every EMF+ record inside fits its comment.
    size_t Pos = 16, End = 12 + Cb;
    while (Pos < End) {
      Rd.Seek(Pos);
      uint16_t Type = Rd.U16();
      Rd.U16();
      uint32_t Size = Rd.U32(), DataSize = Rd.U32();
      // First is declared outside both loops, so just the very first EMF+ record of the file has
      // to be the header, not the first one of each comment.
      if (First) {
        EXPECT_EQ(Type, EmfPlusHeader);
      }
      First = false;
      EXPECT_EQ(Size % 4, 0u);
      EXPECT_LE(DataSize + 12, Size);
      // This one is an assertion because the next step moves by Size; going on would read outside
      // the comment.
      ASSERT_LE(Pos + Size, End);
      Pos += Size;
    }
  }
}

TEST(MetafileEmfPlus, LibreOfficeReadsOurEmfPlus) {
  if (!HaveSoffice()) GTEST_SKIP() << "soffice (LibreOffice) is not installed; scripts/install-deps.sh installs it";
  // LibreOffice leaves out clips under a turned transform: the scene without them.
  TMetafile M = Record(EmfTypeEmfPlusDual, false);
  TTempDir Dir;
  M.SaveToFile(Dir.File("plus.emf"));
  TBitmap Page;
  ASSERT_TRUE(SofficePicture(Dir, Dir.File("plus.emf"), Page));
  auto Ours = Play(M);
  auto Theirs = AlignTo(Page, *Ours);
  if (std::getenv("VELLUMO_DUMP")) {
    Ours->SaveToFile(std::string(std::getenv("VELLUMO_DUMP")) + "_plus.bmp");
    Theirs->SaveToFile(std::string(std::getenv("VELLUMO_DUMP")) + "_plus_theirs.bmp");
  }
  // The bounds are much wider than for our own playback (a mean of 8 against 1), since another
  // renderer draws edges differently.
  EXPECT_LT(MeanDiff(*Theirs, *Ours), 8);
  EXPECT_LT(BlockDiff(*Theirs, *Ours, 16), 60);
}
