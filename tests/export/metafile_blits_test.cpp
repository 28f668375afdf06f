// Pictures blitted through a metafile onto PDF pages: raster operations other than a copy,
// runs of blits at one place, blits without a picture, pictures sent in bands, alpha
// blends, transparent and parallelogram blits. Records are written by hand; the pages,
// rendered by pdftoppm, are compared with LibreOffice's picture of the same metafile where
// LibreOffice (Debian 12) draws the operation as Windows does, and otherwise with the
// platform player's picture, whose canvas carries out the raster operations bit by bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>

#include "export/ExportTestSupport.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/metafile_test_util.h"
#include "support/PageRender.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

constexpr int kPageW = 120, kPageH = 70;

// A bottom-up 24-bit DIB of W x H pixels whose colours Rgb gives (0xRRGGBB, top row 0).
struct TDib {
  std::vector<uint8_t> Bmi, Bits;
};
TDib MakeDib(int W, int H, const std::function<uint32_t(int, int)>& Rgb) {
  TDib D;
  const int Stride = (W * 3 + 3) & ~3;
  for (int Y = H - 1; Y >= 0; --Y) {
    for (int X = 0; X < W; ++X) {
      const uint32_t C = Rgb(X, Y);
      D.Bits.push_back(uint8_t(C));
      D.Bits.push_back(uint8_t(C >> 8));
      D.Bits.push_back(uint8_t(C >> 16));
    }
    D.Bits.resize(D.Bits.size() + (Stride - W * 3));
  }
  TEmfWriter B;
  B.U32(40);
  B.I32(W);
  B.I32(H);
  B.U16(1);
  B.U16(24);
  B.Zeros(24);
  D.Bmi = B.Buffer();
  return D;
}

// Blocks of 20 x 20: red, green, blue, black over white, white, grey, grey.
uint32_t Picture(int X, int Y) {
  static const uint32_t Top[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000};
  static const uint32_t Bottom[] = {0xFFFFFF, 0xFFFFFF, 0x808080, 0x808080};
  const int Block = X < 60 ? X / 20 : 3;
  return Y < 20 ? Top[Block] : Bottom[Block];
}
// Its mask: black where the picture shows.
uint32_t Mask(int X, int Y) {
  static const bool Shows[2][4] = {{true, true, false, false}, {false, true, true, false}};
  const int Block = X < 60 ? X / 20 : 3;
  return Shows[Y < 20 ? 0 : 1][Block] ? 0x000000 : 0xFFFFFF;
}
// The picture, black where the mask is white (the half drawn with SRCPAINT or SRCINVERT).
uint32_t Masked(int X, int Y) { return Mask(X, Y) ? 0 : Picture(X, Y); }

// EMR_STRETCHDIBITS of D at (10, 10) in its own size.
void StretchDIBits(TEmfWriter& W, const TDib& D, int Width, int Height, uint32_t Rop) {
  const size_t R = W.BeginRecord(EMR_STRETCHDIBITS);
  const uint32_t Off = 80;
  W.I32(10), W.I32(10), W.I32(10 + Width - 1), W.I32(10 + Height - 1);  // bounds
  W.I32(10), W.I32(10), W.I32(0), W.I32(0), W.I32(Width), W.I32(Height);
  W.U32(Off), W.U32(uint32_t(D.Bmi.size()));
  W.U32(Off + uint32_t(D.Bmi.size())), W.U32(uint32_t(D.Bits.size()));
  W.U32(0), W.U32(Rop), W.I32(Width), W.I32(Height);
  W.Bytes(D.Bmi.data(), D.Bmi.size());
  W.Bytes(D.Bits.data(), D.Bits.size());
  W.EndRecord(R);
}

// A record of the stretch-blit layout without a picture, bounds (L, T) to (R, B).
void BlitWithout(TEmfWriter& W, uint32_t Type, int L, int T, int Rt, int B, uint32_t Rop) {
  const size_t R = W.BeginRecord(Type);
  W.I32(L), W.I32(T), W.I32(Rt), W.I32(B);
  if (Type == EMR_STRETCHDIBITS) {
    W.I32(L), W.I32(T), W.Zeros(16 + 20), W.U32(Rop), W.I32(Rt - L + 1), W.I32(B - T + 1);
  } else {
    W.I32(L), W.I32(T), W.I32(Rt - L + 1), W.I32(B - T + 1), W.U32(Rop);
    W.Zeros(8);
    W.F32(1), W.F32(0), W.F32(0), W.F32(1), W.F32(0), W.F32(0);
    W.Zeros(4 + 4 + 16);
    if (Type == EMR_STRETCHBLT) W.Zeros(8);
    if (Type == EMR_MASKBLT) W.Zeros(8 + 4 + 16);
  }
  W.EndRecord(R);
}

void SolidBrush(TEmfWriter& W, uint32_t ColorRef) {
  size_t R = W.BeginRecord(EMR_CREATEBRUSHINDIRECT);
  W.U32(1), W.U32(BS_SOLID), W.U32(ColorRef), W.U32(0);
  W.EndRecord(R);
  R = W.BeginRecord(EMR_SELECTOBJECT);
  W.U32(1);
  W.EndRecord(R);
}

// The page of a played metafile, its pictures stored losslessly so that pixels can be
// compared exactly.
TRendered PlayLossless(const TMetafile& M, const std::string& Path) {
  return PlayToPdf(M, Path, nullptr,
                   [](TkvPDFEngine& E) { E.ImageSettings.OutputImageFormat = ifBMP; });
}

testsupport::TRaster Raster(const TRendered& R) { return {R.Width, R.Height, R.Pixels}; }
testsupport::TRaster Raster(const TBitmap& B) {
  testsupport::TRaster T{B.GetWidth(), B.GetHeight(), {}};
  for (int Y = 0; Y < B.GetHeight(); ++Y)
    for (int X = 0; X < B.GetWidth(); ++X) {
      const TColor C = B.GetPixel(X, Y);
      T.Rgb.push_back(GetRValue(C)), T.Rgb.push_back(GetGValue(C)), T.Rgb.push_back(GetBValue(C));
    }
  return T;
}
TBitmap& ToBitmap(const TRendered& R, TBitmap& B) {
  B.SetPixelFormat(pf24bit);
  B.SetSize(R.Width, R.Height);
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0; X < R.Width; ++X) {
      const uint32_t C = R.At(X, Y);
      B.SetPixel(X, Y, TColor((C >> 16) | (C & 0xFF00) | ((C & 0xFF) << 16)));
    }
  return B;
}

// Peak signal-to-noise ratio in dB of A against B where each pixel is compared with the
// nearest in colour of the 3 x 3 pixels around its place in the other picture, both ways:
// pdftoppm puts a picture's edge a pixel further out than a bitmap has it, which a plain
// PSNR counts as a whole wrong row; a wrong colour or a missing part still counts in full.
double PlacementPsnr(const testsupport::TRaster& A, const testsupport::TRaster& B) {
  if (A.Width != B.Width || A.Height != B.Height || A.Rgb.empty()) return 0;
  auto Error = [](const testsupport::TRaster& P, const testsupport::TRaster& Q) {
    double Sum = 0;
    for (int Y = 0; Y < P.Height; ++Y)
      for (int X = 0; X < P.Width; ++X) {
        double Best = 1e18;
        for (int DY = -1; DY <= 1; ++DY)
          for (int DX = -1; DX <= 1; ++DX) {
            const int QX = X + DX, QY = Y + DY;
            if (QX < 0 || QY < 0 || QX >= Q.Width || QY >= Q.Height) continue;
            double E = 0;
            for (int C = 0; C < 3; ++C) {
              const double D = double(P.Rgb[(size_t(Y) * P.Width + X) * 3 + C]) -
                               Q.Rgb[(size_t(QY) * Q.Width + QX) * 3 + C];
              E += D * D;
            }
            Best = std::min(Best, E);
          }
        Sum += Best;
      }
    return Sum / (3.0 * P.Width * P.Height);
  };
  const double Mse = std::max(Error(A, B), Error(B, A));
  return Mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / Mse);
}

// Pixels within two levels a channel (pdftoppm's colour conversion rounds).
bool Near(uint32_t A, uint32_t B) {
  for (int Shift : {0, 8, 16})
    if (std::abs(int((A >> Shift) & 0xFF) - int((B >> Shift) & 0xFF)) > 2) return false;
  return true;
}

// The pictures pdfimages lists (soft masks left out).
int PictureRows(const std::string& List) {
  std::istringstream In(List);
  std::string Line;
  int N = 0;
  while (std::getline(In, Line)) {
    std::istringstream Row(Line);
    std::string Page, Num, Type;
    Row >> Page >> Num >> Type;
    N += Type == "image";
  }
  return N;
}

struct TProbe {
  int X, Y;
  uint32_t Rgb;    // what Windows leaves on a white page
  int Across = 0;  // found in one of the rows Y - Across .. Y + Across (a thin line)
};
// The picture the page is compared with: LibreOffice's where it draws the operation as
// Windows does, the platform player's where it does not; none where neither draws it.
enum TReference { rfLibreOffice, rfPlayer, rfNone };
struct TBlitCase {
  const char* Name;
  std::function<void(TEmfWriter&)> Records;
  TReference Reference;
  std::vector<TProbe> Probes;
};

const TDib& PictureDib() {
  static const TDib D = MakeDib(80, 40, Picture);
  return D;
}
const TDib& MaskDib() {
  static const TDib D = MakeDib(80, 40, Mask);
  return D;
}
const TDib& MaskedDib() {
  static const TDib D = MakeDib(80, 40, Masked);
  return D;
}

// Each probe at the centre of a block of the picture: (block x, block y).
TProbe At(int BX, int BY, uint32_t Rgb) { return {10 + BX * 20 + 10, 10 + BY * 20 + 10, Rgb}; }

const std::vector<TBlitCase>& BlitCases() {
  static const std::vector<TBlitCase> Cases = {
      {"SRCCOPY", [](TEmfWriter& W) { StretchDIBits(W, PictureDib(), 80, 40, cmSrcCopy); }, rfLibreOffice,
       {At(0, 0, 0xFF0000), At(3, 0, 0), At(2, 1, 0x808080)}},
      {"NOTSRCCOPY", [](TEmfWriter& W) { StretchDIBits(W, PictureDib(), 80, 40, cmNotSrcCopy); },
       rfLibreOffice, {At(0, 0, 0x00FFFF), At(3, 0, 0xFFFFFF), At(0, 1, 0)}},
      {"SRCAND mask, SRCPAINT picture",
       [](TEmfWriter& W) {
         StretchDIBits(W, MaskDib(), 80, 40, cmSrcAnd);
         StretchDIBits(W, MaskedDib(), 80, 40, cmSrcPaint);
       },
       rfLibreOffice, {At(0, 0, 0xFF0000), At(2, 0, 0xFFFFFF), At(2, 1, 0x808080), At(3, 1, 0xFFFFFF)}},
      {"SRCERASE", [](TEmfWriter& W) { StretchDIBits(W, PictureDib(), 80, 40, cmSrcErase); },
       rfPlayer, {At(0, 0, 0), At(0, 1, 0)}},
      {"NOTSRCERASE", [](TEmfWriter& W) { StretchDIBits(W, PictureDib(), 80, 40, cmNotSrcErase); },
       rfPlayer, {At(0, 0, 0), At(3, 0, 0)}},
      {"MERGEPAINT", [](TEmfWriter& W) { StretchDIBits(W, PictureDib(), 80, 40, cmMergePaint); },
       rfPlayer, {At(0, 0, 0xFFFFFF), At(3, 0, 0xFFFFFF)}},
      {"SRCINVERT, SRCAND mask, SRCINVERT",
       [](TEmfWriter& W) {
         StretchDIBits(W, PictureDib(), 80, 40, cmSrcInvert);
         StretchDIBits(W, MaskDib(), 80, 40, cmSrcAnd);
         StretchDIBits(W, PictureDib(), 80, 40, cmSrcInvert);
       },
       rfPlayer, {At(0, 0, 0xFF0000), At(2, 0, 0xFFFFFF), At(2, 1, 0x808080), At(0, 1, 0xFFFFFF)}},
      {"SRCCOPY, then SRCPAINT",
       [](TEmfWriter& W) {
         StretchDIBits(W, PictureDib(), 80, 40, cmSrcCopy);
         StretchDIBits(W, MaskDib(), 80, 40, cmSrcPaint);
       },
       rfPlayer, {At(0, 0, 0xFF0000), At(2, 0, 0xFFFFFF), At(3, 0, 0xFFFFFF), At(1, 1, 0xFFFFFF)}},
      {"STRETCHBLT without picture",
       [](TEmfWriter& W) {
         SolidBrush(W, 0x0000FF);
         BlitWithout(W, EMR_STRETCHBLT, 10, 10, 89, 49, cmPatCopy);
       },
       rfLibreOffice, {At(0, 0, 0xFF0000), At(3, 1, 0xFF0000), {5, 5, 0xFFFFFF}}},
      {"STRETCHBLT without picture, one row",
       [](TEmfWriter& W) {
         SolidBrush(W, 0xFF0000);
         BlitWithout(W, EMR_STRETCHBLT, 10, 30, 89, 30, cmPatCopy);
       },
       rfLibreOffice, {{50, 30, 0x0000FF, 1}, {50, 40, 0xFFFFFF}}},
      {"MASKBLT and STRETCHDIBITS without picture",
       [](TEmfWriter& W) {
         SolidBrush(W, 0x00FF00);
         BlitWithout(W, EMR_MASKBLT, 10, 10, 49, 49, cmPatCopy);
         BlitWithout(W, EMR_STRETCHDIBITS, 60, 10, 89, 49, cmPatCopy);
       },
       rfNone, {At(0, 0, 0x00FF00), At(3, 1, 0x00FF00), {55, 30, 0xFFFFFF}}},
  };
  return Cases;
}

TMetafile CaseMetafile(const TBlitCase& C) {
  TEmfWriter W;
  C.Records(W);
  return WithRecords(W.Buffer(), kPageW, kPageH);
}

TEST(MetafileBlits, RasterOperationsAndBlitsWithoutPictureRenderAsTheReference) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const bool Soffice = vellumo::test::HaveSoffice();
  vellumo::test::TTempDir Dir;
  std::vector<std::string> Files;
  for (size_t I = 0; I < BlitCases().size(); ++I) {
    Files.push_back(Dir.File("blit" + std::to_string(I) + ".emf"));
    CaseMetafile(BlitCases()[I]).SaveToFile(Files.back());
  }
  // One LibreOffice start draws them all.
  const std::vector<std::string> Pngs =
      Soffice ? vellumo::test::ConvertAllWithSoffice(Dir, Files, "png")
              : std::vector<std::string>(Files.size());
  for (size_t I = 0; I < BlitCases().size(); ++I) {
    const TBlitCase& C = BlitCases()[I];
    SCOPED_TRACE(C.Name);
    const TMetafile M = CaseMetafile(C);
    const TRendered Ours = PlayLossless(M, ProcessTempPath("blit" + std::to_string(I)));
    ASSERT_EQ(Ours.Width, kPageW);
    for (const TProbe& P : C.Probes) {
      bool Found = false;
      for (int Y = P.Y - P.Across; Y <= P.Y + P.Across; ++Y) Found |= Near(Ours.At(P.X, Y), P.Rgb);
      EXPECT_TRUE(Found) << P.X << ", " << P.Y << ": " << std::hex << Ours.At(P.X, P.Y);
    }
    if (C.Reference == rfLibreOffice) {
      if (!Soffice) continue;
      ASSERT_FALSE(Pngs[I].empty()) << "LibreOffice did not convert " << Files[I];
      TBitmap Page, Mine;
      vellumo::test::LoadPicture(Pngs[I], Page);
      const auto Theirs = vellumo::test::AlignTo(Page, ToBitmap(Ours, Mine));
      EXPECT_GE(PlacementPsnr(Raster(Ours), Raster(*Theirs)), 25.0);
    } else if (C.Reference == rfPlayer) {
      EXPECT_GE(PlacementPsnr(Raster(Ours), Raster(PlayerPicture(M))), 25.0);
    }
  }
}

// EMR_SETDIBITSTODEVICE bands, bottom band first as Windows records a bottom-up picture.
void DIBitsBand(TEmfWriter& W, int X, int Y, int Width, int Height, int StartScan, int Scans,
                const std::function<uint32_t(int, int)>& Rgb) {
  // Rows StartScan.. from the bottom of the whole picture: its rows from the top are these.
  const TDib D = MakeDib(Width, Scans, [&](int PX, int PY) {
    return Rgb(PX, Height - StartScan - Scans + PY);
  });
  const size_t R = W.BeginRecord(EMR_SETDIBITSTODEVICE);
  const uint32_t Off = 76;
  W.I32(X), W.I32(Y), W.I32(X + Width - 1), W.I32(Y + Height - 1);
  W.I32(X), W.I32(Y), W.I32(0), W.I32(0), W.I32(Width), W.I32(Height);
  W.U32(Off), W.U32(uint32_t(D.Bmi.size()));
  W.U32(Off + uint32_t(D.Bmi.size())), W.U32(uint32_t(D.Bits.size()));
  W.U32(0), W.U32(uint32_t(StartScan)), W.U32(uint32_t(Scans));
  W.Bytes(D.Bmi.data(), D.Bmi.size());
  W.Bytes(D.Bits.data(), D.Bits.size());
  W.EndRecord(R);
}

// The picture as a platform bitmap.
void PictureBitmap(TBitmap& Pic) {
  Pic.SetSize(80, 40);
  Pic.SetPixelFormat(pf24bit);
  for (int Y = 0; Y < 40; ++Y)
    for (int X = 0; X < 80; ++X) {
      const uint32_t C = Picture(X, Y);
      Pic.SetPixel(X, Y, TColor((C >> 16) | (C & 0xFF00) | ((C & 0xFF) << 16)));
    }
}

uint32_t Gradient(int X, int Y) { return uint32_t((X * 6) << 16 | (Y * 8) << 8 | 0x80); }

TEST(MetafileBlits, BandsOfOnePictureBecomeOneImage) {
  if (!HaveTool("pdfimages")) GTEST_SKIP() << "pdfimages missing";
  TEmfWriter Banded, Whole;
  for (int Start : {0, 10, 20}) DIBitsBand(Banded, 20, 15, 40, 30, Start, 10, Gradient);
  DIBitsBand(Whole, 20, 15, 40, 30, 0, 30, Gradient);
  const std::string Path = ProcessTempPath("bands");
  const TRendered FromBands = PlayLossless(WithRecords(Banded.Buffer(), kPageW, kPageH), Path);
  const TRendered FromWhole =
      PlayLossless(WithRecords(Whole.Buffer(), kPageW, kPageH), ProcessTempPath("bands-whole"));
  EXPECT_EQ(FromBands.Pixels, FromWhole.Pixels);
  // The rows stand in order, the top band at the top (green grows 8 a row; pdftoppm may
  // show a row's neighbour at the probe).
  for (int Row : {2, 12, 27}) {
    const int Green = (FromBands.At(25, 15 + Row) >> 8) & 0xFF;
    EXPECT_NEAR(Green, Row * 8, 10) << Row;
  }
  const std::string List = Shell(Tool("pdfimages") + " -list " + Quote(Path + ".pdf"));
  EXPECT_EQ(PictureRows(List), 1) << List;
  EXPECT_EQ(CountOf(List, " smask "), 0) << List;  // every pixel filled
  EXPECT_NE(List.find("   40    30 "), std::string::npos) << List;
}

TEST(MetafileBlits, AlphaTransparentAndParallelogramBlitsAreDrawn) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  TBitmap Pic;
  PictureBitmap(Pic);
  TMetafile M;
  M.SetWidth(300);
  M.SetHeight(200);
  {
    TMetafileCanvas C(M);
    C.FillColorRect(TRect{0, 0, 300, 200}, clYellow);
    C.AlphaBlend(10, 10, 80, 40, Pic, 0, 0, 80, 40, 128, 0);
    C.TransparentBlt(110, 10, 80, 40, Pic, 0, 0, 80, 40, clWhite);
    const TPoint Corners[3] = {{40, 80}, {140, 110}, {20, 160}};
    C.PlgBlt(Corners, Pic, 0, 0, 80, 40, nullptr, 0, 0);
  }
  const TRendered Ours = PlayLossless(M, ProcessTempPath("blends"));
  const TRendered Theirs = PlayerPicture(M);
  EXPECT_GE(PlacementPsnr(Raster(Ours), Raster(Theirs)), 24.0);
  // Red at half strength over yellow.
  EXPECT_EQ(Ours.Channel(20, 20, 0), 255);
  EXPECT_NEAR(Ours.Channel(20, 20, 1), 127, 4);
  EXPECT_EQ(Ours.Channel(20, 20, 2), 0);
  EXPECT_TRUE(Near(Ours.At(120, 40), 0xFFFF00u));  // the white left out: yellow shows
  EXPECT_TRUE(Near(Ours.At(120, 20), 0xFF0000u));
  EXPECT_TRUE(Near(Ours.At(5, 190), 0xFFFF00u));   // outside the parallelogram
  EXPECT_TRUE(Near(Ours.At(47, 104), 0xFF0000u));  // its red corner block
}

// A pattern fill laid over whole tiles inside a rectangle clip (as a page's tiled
// backgrounds are recorded) shows only inside the clip, with either way of keeping clips,
// and a box drawn after the restore inside the region set before shows. With clips of their
// own the region stays in force after the pattern (the red box beyond it stays unseen); the
// one clip state is closed whole by the saved state's restore, as that writer does.
TEST(MetafileBlits, PatternTilesStayInsideTheClipsInForce) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  TBitmap Tile(16, 16, pf24bit);
  Tile.Canvas().Brush().SetColor(clBlue);
  Tile.Canvas().FillRect(TRect{0, 0, 16, 16});
  TMetafile M;
  M.SetWidth(kPageW);
  M.SetHeight(kPageH);
  {
    TMetafileCanvas C(M);
    const TRegion Region(TRect{0, 0, 90, kPageH});
    C.SelectClipRgn(&Region);
    C.SaveDC();
    C.IntersectClipRect(10, 10, 50, 35);
    C.SetBrushOrgEx(10, 10);
    C.Brush().SetBitmap(&Tile);
    C.BitBlt(10, 10, 48, 32, nullptr, 0, 0, cmPatCopy);  // three by two whole tiles
    C.Brush().SetBitmap(nullptr);
    C.RestoreDC(-1);
    C.FillColorRect(TRect{60, 45, 80, 60}, clLime);   // inside the region
    C.FillColorRect(TRect{95, 10, 115, 30}, clRed);   // beyond it
  }
  const TRendered Player = PlayerPicture(M);
  for (bool Inserted : {true, false}) {
    SCOPED_TRACE(Inserted ? "clips of their own" : "one clip state");
    const TRendered Ours =
        PlayToPdf(M, ProcessTempPath(Inserted ? "patclip-own" : "patclip-one"), nullptr,
                  [&](TkvPDFEngine& E) {
                    E.ImageSettings.OutputImageFormat = ifBMP;
                    E.WriterOptions.InsertedClips = Inserted;
                  });
    ASSERT_EQ(Ours.Width, kPageW);
    const struct {
      int X, Y;
      uint32_t Rgb;
    } Probes[] = {{11, 11, 0x0000FF}, {48, 33, 0x0000FF}, {52, 20, 0xFFFFFF}, {56, 40, 0xFFFFFF},
                  {20, 37, 0xFFFFFF}, {20, 41, 0xFFFFFF}, {70, 52, 0x00FF00}, {105, 20, 0xFFFFFF}};
    for (const auto& P : Probes) {
      if (!Inserted && P.X == 105) continue;
      EXPECT_TRUE(Near(Ours.At(P.X, P.Y), P.Rgb)) << P.X << "," << P.Y << ": " << std::hex << Ours.At(P.X, P.Y);
      EXPECT_TRUE(Near(Player.At(P.X, P.Y), P.Rgb)) << "player " << P.X << "," << P.Y;
    }
  }
}

// A pattern fill whose tile has an alpha channel (a 32-bit picture, straight alpha: its left
// half opaque blue, the right half red at alpha 128 above and clear below; or clear all
// over, as a spacer picture), laid over a yellow ground: the tiles show over the ground as
// blending them would (no ground of the brush's colour beneath them), in tiles placed as
// they are and in blocks of tiles, and the ground stays yellow just outside the fill. A brush
// picture stored top-down (a negative height, its rows in the other order) shows the same.
TEST(MetafileBlits, PatternTilesWithAlphaShowTheGroundBelow) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  struct TCase {
    const char* Name;
    int Side;
    bool Clear;
    bool TopDown = false;
  };
  for (const TCase& Case : {TCase{"tiles as they are", 16, false}, TCase{"blocks of tiles", 8, false},
                            TCase{"clear tiles", 8, true}, TCase{"a top-down picture", 16, false, true},
                            TCase{"blocks of a top-down picture", 8, false, true}}) {
    SCOPED_TRACE(Case.Name);
    const int Side = Case.Side;
    TBitmap Tile(Side, Side, pf32bit);  // blue, green, red, alpha
    for (int Y = 0; Y < Side; ++Y)
      for (int X = 0; X < Side; ++X) {
        static const uint8_t Blue[4] = {255, 0, 0, 255}, Red[4] = {0, 0, 255, 128},
                             Clear[4] = {0, 0, 0, 0};
        std::memcpy(Tile.ScanLine(Y) + X * 4,
                    Case.Clear ? Clear : X < Side / 2 ? Blue : Y < Side / 2 ? Red : Clear, 4);
      }
    TMetafile M;
    M.SetWidth(kPageW);
    M.SetHeight(kPageH);
    {
      TMetafileCanvas C(M);
      C.FillColorRect(TRect{0, 0, kPageW, kPageH}, clYellow);
      C.SetBrushOrgEx(4, 4);
      C.Brush().SetBitmap(&Tile);
      C.BitBlt(4, 4, 112, 48, nullptr, 0, 0, cmPatCopy);
      C.Brush().SetBitmap(nullptr);
    }
    if (Case.TopDown) {
      // The brush record's picture turned top-down: the height negated, the rows reversed.
      std::vector<uint8_t> Bytes = M.Data();
      auto U32 = [&](size_t At) {
        uint32_t V;
        std::memcpy(&V, &Bytes[At], 4);
        return V;
      };
      int Turned = 0;
      for (size_t At = 0; At + 8 <= Bytes.size() && U32(At + 4) >= 8; At += U32(At + 4)) {
        if (U32(At) != EMR_CREATEDIBPATTERNBRUSHPT) continue;
        const size_t Bmi = At + U32(At + 16), Bits = At + U32(At + 24);
        const int32_t H = int32_t(U32(Bmi + 8)), Minus = -H;
        ASSERT_EQ(H, Side);
        std::memcpy(&Bytes[Bmi + 8], &Minus, 4);
        const size_t Row = size_t(Side) * 4;
        for (int32_t Y = 0; Y < H / 2; ++Y)
          std::swap_ranges(Bytes.begin() + Bits + Row * Y, Bytes.begin() + Bits + Row * (Y + 1),
                           Bytes.begin() + Bits + Row * (H - 1 - Y));
        ++Turned;
      }
      ASSERT_EQ(Turned, 1);
      M.SetData(std::move(Bytes));
    }
    const TRendered Ours =
        PlayLossless(M, ProcessTempPath("alphapattern" + std::to_string(Side) + (Case.Clear ? "c" : "") +
                                        (Case.TopDown ? "t" : "")));
    ASSERT_EQ(Ours.Width, kPageW);
    const int Q = Side / 4;  // the middle of a quarter of the tile
    for (int TY = 4; TY < 52; TY += Side)
      for (int TX = 4; TX < 116; TX += Side) {
        SCOPED_TRACE(std::to_string(TX) + "," + std::to_string(TY));
        const uint32_t Left = Case.Clear ? 0xFFFF00u : 0x0000FFu;
        EXPECT_TRUE(Near(Ours.At(TX + Q, TY + Q), Left));
        EXPECT_TRUE(Near(Ours.At(TX + Q, TY + 3 * Q), Left));
        EXPECT_TRUE(Near(Ours.At(TX + 3 * Q, TY + 3 * Q), 0xFFFF00u))
            << std::hex << Ours.At(TX + 3 * Q, TY + 3 * Q);
        // Red at alpha 128 over yellow.
        EXPECT_EQ(Ours.Channel(TX + 3 * Q, TY + Q, 0), 255);
        EXPECT_NEAR(Ours.Channel(TX + 3 * Q, TY + Q, 1), Case.Clear ? 255 : 127, 4);
        EXPECT_LE(Ours.Channel(TX + 3 * Q, TY + Q, 2), 2);
      }
    for (int Y = 2; Y < kPageH - 2; Y += 3) {
      EXPECT_TRUE(Near(Ours.At(2, Y), 0xFFFF00u)) << Y;
      EXPECT_TRUE(Near(Ours.At(kPageW - 3, Y), 0xFFFF00u)) << Y;
    }
    for (int X = 2; X < kPageW - 2; X += 3) EXPECT_TRUE(Near(Ours.At(X, 54), 0xFFFF00u)) << X;
  }
}

// A picture of EMF+ records only (as GDI+ programs write OLE previews) is drawn from them:
// fills and lines as vector drawing, the picture as an image.
TEST(MetafileBlits, EmfPlusOnlyPicturesAreDrawn) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdfimages")) GTEST_SKIP() << "poppler-utils missing";
  TBitmap Pic;
  PictureBitmap(Pic);
  TMetafile M;
  M.SetWidth(200);
  M.SetHeight(120);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusOnly);
    TGPSolidBrush Blue(MakeColor(0, 0, 255));
    G.FillRectangle(Blue, 10, 10, 60, 40);
    TGPBitmap Image(Pic, false);
    G.DrawImage(Image, 100.0f, 10.0f, 80.0f, 40.0f);
    TGPPen Red(MakeColor(255, 0, 0), 4);
    G.DrawLine(Red, 10, 90, 190, 90);
    G.Close();
  }
  const std::string Path = ProcessTempPath("emfplus-only");
  const TRendered Ours = PlayLossless(M, Path);
  // The player smooths the edges of the fill and the line; pdftoppm here does not.
  EXPECT_GE(PlacementPsnr(Raster(Ours), Raster(PlayerPicture(M))), 22.0);
  EXPECT_TRUE(Near(Ours.At(40, 30), 0x0000FFu));
  EXPECT_TRUE(Near(Ours.At(110, 20), 0xFF0000u));
  EXPECT_TRUE(Near(Ours.At(170, 40), 0x808080u));
  EXPECT_TRUE(Near(Ours.At(100, 90), 0xFF0000u));
  EXPECT_TRUE(Near(Ours.At(100, 70), 0xFFFFFFu));
  // The fill and the line are drawn, not pictured: one picture on the page.
  const std::string List = Shell(Tool("pdfimages") + " -list " + Quote(Path + ".pdf"));
  EXPECT_EQ(PictureRows(List), 1) << List;
}

// The image objects a PDF's pages draw (soft masks left out), each counted once however
// often it is drawn.
size_t DistinctPictures(const std::string& List) {
  std::istringstream In(List);
  std::set<std::string> Objects;
  for (std::string Line; std::getline(In, Line);) {
    std::istringstream Row(Line);
    std::string Page, Num, Type, W, H, Color, Comp, Bpc, Enc, Interp, Object;
    Row >> Page >> Num >> Type >> W >> H >> Color >> Comp >> Bpc >> Enc >> Interp >> Object;
    if (Type == "image") Objects.insert(Object);
  }
  return Objects.size();
}

// One EMF+ picture played many times on each of three pages, each time a play of its own,
// as a picture shown again and again or one in a header on every page (the picture is
// decoded, rasterised and hashed once for all): every drawing shows it whole in its place,
// white around it. Where identical pictures are shared, the PDF keeps one image for all the
// drawings of one size, another for those of another size; where every drawing is an image
// of its own and pages are written as they end (the Word converter's save), each drawing is
// an image object, yet each size is rasterised at most twice for the whole document.
TEST(MetafileBlits, AnEmfPlusPictureDrawnOftenIsOneImage) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdfimages")) GTEST_SKIP() << "poppler-utils missing";
  TGPBitmap Halves(40, 20);
  for (int Y = 0; Y < 20; ++Y)
    for (int X = 0; X < 40; ++X)
      Halves.SetPixel(X, Y, X < 20 ? MakeColor(255, 0, 0) : MakeColor(0, 0, 255));
  // The picture at its size, and at twice its size (the same image object, drawn larger).
  auto Record = [&](int K) {
    TMetafile M;
    M.SetWidth(40 * K);
    M.SetHeight(20 * K);
    TGPMetafileGraphics G(M, EmfTypeEmfPlusOnly);
    G.SetInterpolationMode(InterpolationModeNearestNeighbor);
    G.DrawImage(Halves, 0.0f, 0.0f, 40.0f * K, 20.0f * K);
    G.Close();
    return M;
  };
  const TMetafile Picture = Record(1), Larger = Record(2);
  // Twelve drawings at the picture's size, on odd steps, and one at twice its size.
  std::vector<TRect> Places;
  for (int I = 0; I < 12; ++I) {
    const int X = 7 + (I % 4) * 61, Y = 5 + (I / 4) * 33;
    Places.push_back(TRect(X, Y, X + 40, Y + 20));
  }
  Places.push_back(TRect(20, 110, 100, 150));
  for (const bool Shared : {true, false}) {
    SCOPED_TRACE(Shared ? "identical pictures shared" : "every drawing an image of its own");
    const std::string Path = ProcessTempPath("emfplus-often");
    std::set<const TkvGraphic*> Rasterised;
    {
      TkvPDFEngine E;
      E.SetMeasurementUnit(muPixels);
      E.Preferences.OpenAfterCreate = false;
      E.Preferences.UseImagesAsResources = Shared;
      E.Preferences.ProcessAfterEachPage = !Shared;
      E.ImageSettings.OutputImageFormat = ifBMP;
      E.SetPageSize(260, 160);
      E.FileName = Path;
      E.BeginDoc();
      for (int P = 0; P < 3; ++P) {
        if (P > 0) E.NewPage();
        for (const TRect& R : Places)
          E.PlayMetafile(R.Left, R.Top, R.Right - R.Left > 40 ? Larger : Picture);
      }
      for (int32_t I = 0; I < E.ImageResourceCount(); ++I)
        Rasterised.insert(E.GetImageResource(I));
      E.EndDoc();
    }
    EXPECT_GE(Rasterised.size(), 2u);
    EXPECT_LE(Rasterised.size(), 4u);
    for (int P = 1; P <= 3; ++P) {
      const TRendered R = RenderPage(Path + ".pdf", P, 96);
      ASSERT_EQ(R.Width, 260);
      for (const TRect& Q : Places) {
        SCOPED_TRACE("page " + std::to_string(P) + " at " + std::to_string(Q.Left) + "," +
                     std::to_string(Q.Top));
        const int W = Q.Right - Q.Left, H = Q.Bottom - Q.Top, My = Q.Top + H / 2;
        EXPECT_TRUE(Near(R.At(Q.Left + W / 4, My), 0xFF0000u));
        EXPECT_TRUE(Near(R.At(Q.Left + 3 * W / 4, My), 0x0000FFu));
        EXPECT_TRUE(Near(R.At(Q.Left + 2, Q.Top + 2), 0xFF0000u));
        EXPECT_TRUE(Near(R.At(Q.Right - 3, Q.Bottom - 3), 0x0000FFu));
        EXPECT_TRUE(Near(R.At(Q.Left - 3, My), 0xFFFFFFu));
        EXPECT_TRUE(Near(R.At(Q.Right + 2, My), 0xFFFFFFu));
        EXPECT_TRUE(Near(R.At(Q.Left + W / 4, Q.Top - 3), 0xFFFFFFu));
        EXPECT_TRUE(Near(R.At(Q.Left + W / 4, Q.Bottom + 2), 0xFFFFFFu));
      }
    }
    const std::string List = Shell(Tool("pdfimages") + " -list " + Quote(Path + ".pdf"));
    EXPECT_EQ(DistinctPictures(List), Shared ? 2u : 3 * Places.size()) << List;
  }
}

// An EMF+-only picture (a red left half and a blue right half) recorded into a page
// metafile, as a Word page records a picture standing in a paragraph: away from the page's
// origin and scaled, under a world transform of the page's, or turned. The page played
// onto a bitmap and written to PDF shows the picture filling its frame, white just outside
// it, and the GDI drawing recorded after it still shows.
TEST(MetafileBlits, AnEmfPlusPictureRecordedIntoAPageKeepsItsFrame) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  TMetafile Picture;
  Picture.SetWidth(40);
  Picture.SetHeight(20);
  {
    TGPMetafileGraphics G(Picture, EmfTypeEmfPlusOnly);
    TGPSolidBrush Red(MakeColor(255, 0, 0)), Blue(MakeColor(0, 0, 255));
    G.SetSmoothingMode(SmoothingModeNone);
    G.FillRectangle(Red, 0, 0, 20, 20);
    G.FillRectangle(Blue, 20, 0, 20, 20);
    G.Close();
  }
  struct TCase {
    const char* What;
    TRect Dest;    // as the page canvas is given it
    double Scale;  // the page canvas's world transform
    double Angle;  // the picture's turn, anticlockwise on the screen
    TRect Frame;   // where the picture stands on the page
    bool Turned;   // the left half below, the right half above
  };
  const TCase Cases[] = {
      {"away from the origin, twice as large", TRect(60, 40, 140, 80), 1, 0, TRect(60, 40, 140, 80),
       false},
      {"under the page's world transform", TRect(30, 20, 70, 40), 2, 0, TRect(60, 40, 140, 80),
       false},
      {"turned a quarter", TRect(60, 40, 140, 80), 1, 90, TRect(80, 20, 120, 100), true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TMetafile Page;
    Page.SetWidth(260);
    Page.SetHeight(160);
    {
      TMetafileCanvas Canvas(Page);
      if (C.Scale != 1) {
        Canvas.SetGraphicsMode(GM_ADVANCED);
        TXForm X;
        X.eM11 = X.eM22 = float(C.Scale);
        Canvas.SetWorldTransform(X);
      }
      TPlayOptions O;
      O.Angle = C.Angle;
      PlayMetafile(Picture, Canvas, C.Dest, O);
      Canvas.SetGraphicsMode(GM_ADVANCED);
      Canvas.SetWorldTransform(TXForm());
      Canvas.FillColorRect(TRect(200, 10, 220, 30), TColor(0x00FF00));
    }
    TBitmap Played(260, 160, pf24bit);
    Played.Canvas().FillColorRect(TRect(0, 0, 260, 160), clWhite);
    PlayMetafile(Page, Played.Canvas(), TRect(0, 0, 260, 160));
    const std::string Path = ProcessTempPath("emfplus-in-page");
    {
      TkvPDFEngine E;
      E.SetMeasurementUnit(muPixels);
      E.Preferences.OpenAfterCreate = false;
      E.SetPageSize(260, 160);
      E.FileName = Path;
      E.BeginDoc();
      E.PlayMetafile(0, 0, Page);
      E.EndDoc();
    }
    const TRendered Pdf = RenderPage(Path + ".pdf", 1, 96);
    ASSERT_EQ(Pdf.Width, 260);
    const std::function<uint32_t(int, int)> Targets[] = {
        [&](int X, int Y) {
          const TColor P = ColorToRGB(Played.GetPixel(X, Y));
          return uint32_t(GetRValue(P)) << 16 | uint32_t(GetGValue(P)) << 8 | GetBValue(P);
        },
        [&](int X, int Y) { return Pdf.At(X, Y); }};
    const char* Names[] = {"played", "PDF"};
    for (int T = 0; T < 2; ++T) {
      SCOPED_TRACE(Names[T]);
      const auto& At = Targets[T];
      const TRect& F = C.Frame;
      const int Mx = (F.Left + F.Right) / 2, My = (F.Top + F.Bottom) / 2;
      const int Qw = F.Width() / 4, Qh = F.Height() / 4;
      // Inside: each half in its place, up to the frame's corners.
      if (C.Turned) {
        EXPECT_TRUE(Near(At(Mx, My + Qh), 0xFF0000u)) << std::hex << At(Mx, My + Qh);
        EXPECT_TRUE(Near(At(Mx, My - Qh), 0x0000FFu)) << std::hex << At(Mx, My - Qh);
        EXPECT_TRUE(Near(At(F.Left + 2, F.Bottom - 3), 0xFF0000u))
            << std::hex << At(F.Left + 2, F.Bottom - 3);
        EXPECT_TRUE(Near(At(F.Right - 3, F.Top + 2), 0x0000FFu))
            << std::hex << At(F.Right - 3, F.Top + 2);
      } else {
        EXPECT_TRUE(Near(At(Mx - Qw, My), 0xFF0000u)) << std::hex << At(Mx - Qw, My);
        EXPECT_TRUE(Near(At(Mx + Qw, My), 0x0000FFu)) << std::hex << At(Mx + Qw, My);
        EXPECT_TRUE(Near(At(F.Left + 2, F.Top + 2), 0xFF0000u))
            << std::hex << At(F.Left + 2, F.Top + 2);
        EXPECT_TRUE(Near(At(F.Right - 3, F.Bottom - 3), 0x0000FFu))
            << std::hex << At(F.Right - 3, F.Bottom - 3);
      }
      // Just outside the frame on every side, and at the page's origin: white.
      EXPECT_TRUE(Near(At(F.Left - 2, My), 0xFFFFFFu)) << std::hex << At(F.Left - 2, My);
      EXPECT_TRUE(Near(At(F.Right + 1, My), 0xFFFFFFu)) << std::hex << At(F.Right + 1, My);
      EXPECT_TRUE(Near(At(Mx, F.Top - 2), 0xFFFFFFu)) << std::hex << At(Mx, F.Top - 2);
      EXPECT_TRUE(Near(At(Mx, F.Bottom + 1), 0xFFFFFFu)) << std::hex << At(Mx, F.Bottom + 1);
      EXPECT_TRUE(Near(At(5, 5), 0xFFFFFFu)) << std::hex << At(5, 5);
      // The GDI drawing recorded after the picture.
      EXPECT_TRUE(Near(At(210, 20), 0x00FF00u)) << std::hex << At(210, 20);
    }
  }
}

// EMF+ clips: a rectangle, a hole cut from it, an ellipse that replaces it, and a clip set
// inside a saved state that ends with it. Each fill covers the whole picture; only what the
// clip lets through shows, as the platform player draws it.
TEST(MetafileBlits, EmfPlusClipsCombine) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  TMetafile M;
  M.SetWidth(200);
  M.SetHeight(120);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusOnly);
    TGPSolidBrush Blue(MakeColor(0, 0, 255)), Red(MakeColor(255, 0, 0)),
        Green(MakeColor(0, 255, 0)), Black(MakeColor(0, 0, 0));
    G.SetClip(TGPRectF{10, 10, 80, 50});
    G.FillRectangle(Blue, 0, 0, 200, 120);
    G.SetClip(TGPRectF{30, 20, 20, 20}, CombineModeExclude);
    G.FillRectangle(Red, 0, 0, 200, 120);
    TGPGraphicsPath Oval;
    Oval.AddEllipse(100.0f, 60.0f, 90.0f, 50.0f);
    G.SetClip(Oval, CombineModeReplace);
    G.FillRectangle(Green, 0, 0, 200, 120);
    const TGPGraphicsState S = G.Save();
    G.SetClip(TGPRectF{0, 0, 5, 5}, CombineModeIntersect);
    G.Restore(S);
    G.FillRectangle(Black, 140, 80, 10, 10);
    G.ResetClip();
    G.FillRectangle(Black, 190, 0, 10, 10);
    G.Close();
  }
  const std::string Path = ProcessTempPath("emfplus-clips");
  const TRendered Ours = PlayLossless(M, Path);
  const struct {
    int X, Y;
    uint32_t Color;
  } Probes[] = {
      {15, 15, 0xFF0000},    // inside the first clip, outside the hole: red over blue
      {40, 30, 0x0000FF},    // the hole keeps the blue
      {150, 30, 0xFFFFFF},   // outside every clip
      {5, 115, 0xFFFFFF},    // outside the ellipse
      {102, 62, 0xFFFFFF},   // the ellipse's corner
      {120, 85, 0x00FF00},   // inside the ellipse
      {145, 85, 0x000000},   // drawn after the restore: the ellipse clip again, not the corner
      {195, 5, 0x000000},    // after the reset: anywhere
  };
  for (const auto& P : Probes)
    EXPECT_TRUE(Near(Ours.At(P.X, P.Y), P.Color))
        << P.X << "," << P.Y << ": " << std::hex << Ours.At(P.X, P.Y);
  EXPECT_GE(PlacementPsnr(Raster(Ours), Raster(PlayerPicture(M))), 22.0);
}

// EMF+ text drawn glyph by glyph at given places (as GDI+ programs write it) goes on as
// text, drawn where the platform player draws it.
TEST(MetafileBlits, EmfPlusDriverStringIsText) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  TMetafile M;
  M.SetWidth(300);
  M.SetHeight(80);
  const std::u16string Text = u"Quarterly results";
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusOnly);
    // (a face of fixed pitch: every glyph 0.6 em across)
    TGPFont Font("Courier New", 24, FontStyleRegular, UnitPixel);
    TGPSolidBrush Black(MakeColor(0, 0, 0));
    std::vector<TGPPointF> At;
    float X = 20;
    for (size_t I = 0; I < Text.size(); ++I) {
      At.push_back({X, 50});
      X += 14.4f;
    }
    G.DrawDriverString(reinterpret_cast<const uint16_t*>(Text.data()), int32_t(Text.size()), Font,
                       Black, At.data(), 1, nullptr);
    G.Close();
  }
  const std::string Path = ProcessTempPath("emfplus-text");
  const TRendered Ours = PlayLossless(M, Path);
  const std::string Found = PdfToText(Path + ".pdf");
  EXPECT_NE(Found.find("Quarterly"), std::string::npos) << Found;
  EXPECT_NE(Found.find("results"), std::string::npos) << Found;
  // Where the ink lies: the same box of dark pixels as the player's, within two pixels.
  auto InkBox = [](const TRendered& R) {
    int L = 1 << 30, T = 1 << 30, Rt = -1, B = -1;
    for (int Y = 0; Y < 80; ++Y)
      for (int X = 0; X < 300; ++X)
        if ((R.At(X, Y) & 0xFF) < 128) L = std::min(L, X), T = std::min(T, Y), Rt = std::max(Rt, X), B = std::max(B, Y);
    return std::vector<int>{L, T, Rt, B};
  };
  const std::vector<int> Mine = InkBox(Ours), Player = InkBox(PlayerPicture(M));
  ASSERT_GE(Player[2], 0);
  for (int K = 0; K < 4; ++K) EXPECT_NEAR(Mine[K], Player[K], 2) << K;
}

// The apostrophe keeps its own character in the text layer.
TEST(MetafileBlits, RightSingleQuoteStaysInTheText) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  TMetafile M;
  M.SetWidth(300);
  M.SetHeight(60);
  {
    TMetafileCanvas C(M);
    C.Font().SetName("Arial");
    C.Font().SetSize(14);
    C.TextOut(10, 10, u"it\u2019s Anna\u2019s");
  }
  const std::string Path = ProcessTempPath("quote");
  PlayLossless(M, Path);
  const std::string Text = PdfToText(Path + ".pdf");
  EXPECT_NE(Text.find("it\u2019s Anna\u2019s"), std::string::npos) << Text;
}

// Many alpha blends of one small picture: one image object, every placement drawn.
TEST(MetafileBlits, HundredThousandAlphaBlends) {
  TEmfWriter W;
  const TDib D = MakeDib(2, 2, [](int X, int Y) { return (X + Y) % 2 ? 0xFF0000u : 0x0000FFu; });
  for (int I = 0; I < 100000; ++I) {
    const size_t R = W.BeginRecord(EMR_ALPHABLEND);
    const int X = (I % 100) * 2, Y = (I / 100 % 50) * 2;
    W.I32(X), W.I32(Y), W.I32(X + 1), W.I32(Y + 1);
    W.I32(X), W.I32(Y), W.I32(2), W.I32(2), W.U32(0x00800000);
    W.I32(0), W.I32(0);
    W.F32(1), W.F32(0), W.F32(0), W.F32(1), W.F32(0), W.F32(0);
    W.U32(0), W.U32(0), W.U32(108), W.U32(uint32_t(D.Bmi.size()));
    W.U32(108 + uint32_t(D.Bmi.size())), W.U32(uint32_t(D.Bits.size()));
    W.I32(2), W.I32(2);
    W.Bytes(D.Bmi.data(), D.Bmi.size());
    W.Bytes(D.Bits.data(), D.Bits.size());
    W.EndRecord(R);
  }
  const std::string Path = ProcessTempPath("blends100k");
  TkvPDFEngine E;
  E.SetMeasurementUnit(muPixels);
  E.Preferences.OpenAfterCreate = false;
  E.SetPageSize(200, 100);
  E.FileName = Path;
  E.ImageSettings.OutputImageFormat = ifBMP;
  E.BeginDoc();
  E.PlayMetafile(0, 0, WithRecords(W.Buffer(), 200, 100));
  E.EndDoc();
  const std::string Pdf = Uncompressed(Path + ".pdf");
  EXPECT_EQ(CountOf(Pdf, "/Subtype /Image"), 2);  // the picture and its soft mask
  EXPECT_EQ(CountOf(Pdf, " Do"), 100000);
}

}  // namespace
}  // namespace vellumo::kvexport
