#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <cairo.h>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

using namespace vellumo;

namespace {

// A picture with a few distinct colours that every pixel format can hold exactly: black,
// white, pure red, green and blue blocks.
void PaintBlocks(TBitmap& B) {
  const TColor Colors[] = {clBlack, clWhite, clRed, clLime, clBlue};
  int N = BitsPerPixel(B.GetPixelFormat()) == 1 ? 2 : 5;
  for (int y = 0; y < B.GetHeight(); ++y)
    for (int x = 0; x < B.GetWidth(); ++x) B.SetPixel(x, y, Colors[(x / 3 + y / 2) % N]);
}

// Each test process writes into its own folder, so parallel runs never share files.
std::string TempPath(const std::string& Name) { return testsupport::ProcessTempPath(Name); }

bool HaveConvert() { return testsupport::HaveTool("convert"); }

}  // namespace

TEST(Bitmap, SizeStrideAndDefaults) {
  TBitmap B(13, 7, pf24bit);
  EXPECT_EQ(B.GetWidth(), 13);
  EXPECT_EQ(B.GetHeight(), 7);
  EXPECT_EQ(B.BytesPerScanLine(), 40);  // 39 bytes padded to 40
  EXPECT_EQ(B.GetPixel(0, 0), clBlack);
  B.SetPixelFormat(pf1bit);
  EXPECT_EQ(B.BytesPerScanLine(), 4);
  EXPECT_TRUE(B.GetMonochrome());
  EXPECT_EQ(B.GetPalette().size(), 2u);
  B.SetPixelFormat(pf4bit);
  EXPECT_EQ(B.GetPalette().size(), 16u);
  EXPECT_THROW(B.ScanLine(7), EInvalidGraphic);
  EXPECT_THROW(B.ScanLine(-1), EInvalidGraphic);
  EXPECT_THROW(B.SetSize(-1, 3), EInvalidGraphic);
}

TEST(Bitmap, ScanLineBytesFollowBmpLayout) {
  TBitmap B(2, 1, pf24bit);
  B.SetPixel(1, 0, RGB(10, 20, 30));
  const uint8_t* L = B.ScanLine(0);
  EXPECT_EQ(L[3], 30);  // blue first
  EXPECT_EQ(L[4], 20);
  EXPECT_EQ(L[5], 10);
  B.SetPixelFormat(pf32bit);
  L = B.ScanLine(0);
  EXPECT_EQ(L[4], 30);
  EXPECT_EQ(L[6], 10);
  B.SetPixelFormat(pf8bit);
  B.SetPalette({TRGBQuad{0, 0, 0, 0}, TRGBQuad{1, 2, 3, 0}});
  B.ScanLine(0)[0] = 1;
  EXPECT_EQ(B.GetPixel(0, 0), RGB(3, 2, 1));
  B.SetPixelFormat(pf16bit);
  B.SetPixel(0, 0, RGB(255, 0, 0));
  EXPECT_EQ(B.ScanLine(0)[1], 0xF8);  // 5-6-5, red in the top bits
  B.SetPixelFormat(pf15bit);
  EXPECT_EQ(B.ScanLine(0)[1], 0x7C);  // 5-5-5
}

TEST(Bitmap, ResizeKeepsPixels) {
  TBitmap B(4, 4, pf8bit);
  PaintBlocks(B);
  TColor Before = B.GetPixel(3, 3);
  B.SetSize(10, 6);
  EXPECT_EQ(B.GetPixel(3, 3), Before);
  EXPECT_EQ(B.GetPixel(9, 5), B.GetPalette()[0].rgbRed);  // new pixels are index 0 (black)
}

TEST(Bitmap, CanvasDrawsIntoEveryFormat) {
  for (TPixelFormat F : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(BitsPerPixel(F));
    TBitmap B(20, 10, F);
    B.Canvas().Brush().SetColor(clWhite);
    B.Canvas().FillRect(Rect(5, 2, 15, 8));
    EXPECT_EQ(B.GetPixel(5, 2), clWhite);
    EXPECT_EQ(B.GetPixel(14, 7), clWhite);
    EXPECT_EQ(B.GetPixel(4, 2), clBlack);
    EXPECT_EQ(B.GetPixel(15, 8), clBlack);
    // Rows written by hand are seen by the next drawing, and drawing by the rows.
    B.SetPixel(0, 0, clWhite);
    B.Canvas().Brush().SetColor(clBlack);
    B.Canvas().FillRect(Rect(6, 3, 7, 4));
    EXPECT_EQ(B.GetPixel(0, 0), clWhite);
    EXPECT_EQ(B.GetPixel(6, 3), clBlack);
  }
}

TEST(Bitmap, BmpRoundTripAtEveryDepth) {
  for (TPixelFormat F : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(BitsPerPixel(F));
    TBitmap B(17, 5, F);
    PaintBlocks(B);
    TMemoryStream M;
    B.SaveToStream(M);
    EXPECT_EQ(M.GetSize(), M.Memory()[2] | (M.Memory()[3] << 8));
    M.WriteString("trailing");
    M.SetPosition(0);
    TBitmap C;
    C.LoadFromStream(M);
    EXPECT_EQ(M.GetPosition(), M.GetSize() - 8);  // stops after the pixels
    EXPECT_EQ(C.GetPixelFormat(), F);
    ASSERT_EQ(C.GetWidth(), 17);
    ASSERT_EQ(C.GetHeight(), 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 17; ++x) ASSERT_EQ(C.GetPixel(x, y), B.GetPixel(x, y)) << x << "," << y;
  }
}

TEST(Bitmap, ReadsImageMagickFiles) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
  // A 6x4 picture: left half red, right half blue, bottom row green.
  std::string Src = TempPath("src.ppm");
  {
    FILE* F = std::fopen(Src.c_str(), "wb");
    ASSERT_TRUE(F);
    std::fprintf(F, "P6 6 4 255\n");
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) {
        unsigned char P[3] = {0, 0, 0};
        if (y == 3)
          P[1] = 255;
        else if (x < 3)
          P[0] = 255;
        else
          P[2] = 255;
        std::fwrite(P, 1, 3, F);
      }
    std::fclose(F);
  }
  struct Case {
    const char* Options;
    TPixelFormat Format;
  } Cases[] = {
      {"-type TrueColor BMP3:", pf24bit},
      {"-type TrueColor BMP:", pf24bit},
      {"-type TrueColor BMP2:", pf24bit},
      {"-type Palette BMP3:", pfCustom},  // indexed: 4 bits for three colours
      {"-type Palette -compress RLE BMP3:", pfCustom},
      {"-type TrueColorAlpha BMP:", pf32bit},
      {"-define bmp:subtype=RGB565 BMP:", pf16bit},
      {"-define bmp:subtype=RGB555 BMP:", pf15bit},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Options);
    std::string Out = TempPath("im.bmp");
    std::string Cmd = std::string("convert ") + Src + " " + C.Options + Out + " 2>/dev/null";
    ASSERT_EQ(std::system(Cmd.c_str()), 0);
    TBitmap B;
    B.LoadFromFile(Out);
    EXPECT_EQ(B.GetWidth(), 6);
    EXPECT_EQ(B.GetHeight(), 4);
    if (C.Format == pfCustom)
      EXPECT_LE(BitsPerPixel(B.GetPixelFormat()), 8);
    else
      EXPECT_EQ(B.GetPixelFormat(), C.Format);
    EXPECT_EQ(B.GetPixel(0, 0), clRed);
    EXPECT_EQ(B.GetPixel(5, 0), clBlue);
    EXPECT_EQ(B.GetPixel(2, 3), clLime);
    std::remove(Out.c_str());
  }
  // Two colours as a 1-bit file and a 4-bit file.
  for (const char* Opt : {"-monochrome BMP3:", "-colors 8 -define bmp:format=bmp3 -depth 4 BMP3:"}) {
    SCOPED_TRACE(Opt);
    std::string Out = TempPath("im.bmp");
    std::string Cmd = std::string("convert ") + Src + " " + Opt + Out + " 2>/dev/null";
    ASSERT_EQ(std::system(Cmd.c_str()), 0);
    TBitmap B;
    B.LoadFromFile(Out);
    EXPECT_EQ(B.GetWidth(), 6);
    EXPECT_LE(BitsPerPixel(B.GetPixelFormat()), 8);
    std::remove(Out.c_str());
  }
  std::remove(Src.c_str());
}

TEST(Bitmap, OurFilesReadByImageMagick) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
  for (TPixelFormat F : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(BitsPerPixel(F));
    TBitmap B(9, 3, F);
    PaintBlocks(B);
    std::string Out = TempPath("ours.bmp");
    B.SaveToFile(Out);
    std::string Txt = TempPath("ours.txt");
    std::string Cmd = "convert " + Out + " -format '%[pixel:p{0,0}] %[pixel:p{3,0}]' info: >" + Txt;
    ASSERT_EQ(std::system(Cmd.c_str()), 0);
    FILE* T = std::fopen(Txt.c_str(), "rb");
    ASSERT_TRUE(T);
    char Buf[200] = {};
    size_t N = std::fread(Buf, 1, sizeof(Buf) - 1, T);
    std::fclose(T);
    std::string S(Buf, N);
    EXPECT_NE(S.find("(0,0,0"), std::string::npos) << S;
    EXPECT_NE(S.find("(255,255,255"), std::string::npos) << S;
    std::remove(Out.c_str());
    std::remove(Txt.c_str());
  }
}

namespace {

std::vector<uint8_t> SmallBmp(TPixelFormat F) {
  TBitmap B(5, 3, F);
  PaintBlocks(B);
  TMemoryStream M;
  B.SaveToStream(M);
  return M.TakeBytes();
}

void Put32(std::vector<uint8_t>& D, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) D[At + i] = uint8_t(V >> (8 * i));
}

}  // namespace

TEST(Bitmap, HostileFilesEndWithClearError) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Data;
  };
  std::vector<Case> Cases;
  auto Good24 = SmallBmp(pf24bit);
  auto Good8 = SmallBmp(pf8bit);
  Cases.push_back({"empty", {}});
  Cases.push_back({"signature only", {'B', 'M'}});
  Cases.push_back({"not a bmp", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0}});
  for (size_t Cut : {size_t(14), size_t(20), size_t(54), Good24.size() - 20}) {
    auto D = Good24;
    D.resize(Cut);
    Cases.push_back({"truncated 24-bit", D});
  }
  {
    auto D = Good8;
    D.resize(60);
    Cases.push_back({"truncated colour table", D});
  }
  // The good 24-bit file with 32-bit fields set at the given offsets.
  auto Good24With = [&](const char* Name,
                        std::initializer_list<std::pair<size_t, uint32_t>> Fields) {
    auto D = Good24;
    for (const auto& [At, V] : Fields) Put32(D, At, V);
    Cases.push_back({Name, D});
  };
  Good24With("header size too big", {{14, 2000}});
  Good24With("huge width", {{18, 0x7FFFFFFF}});
  Good24With("most negative height", {{22, 0x80000000u}});
  Good24With("large size, little data", {{18, 60000}, {22, 60000}});
  {
    auto D = Good24;
    D[28] = 7;
    Cases.push_back({"odd bit count", D});
  }
  Good24With("embedded JPEG", {{30, 4}});
  Good24With("pixel offset past the end", {{10, 0x7FFFFFF0}});
  {
    // RLE8 data that stops without an end marker.
    auto D = Good8;
    Put32(D, 30, 1);
    D.resize(54 + 256 * 4 + 4);
    D[D.size() - 4] = 3;
    D[D.size() - 3] = 1;
    D[D.size() - 2] = 0;
    D[D.size() - 1] = 5;  // a literal run of 5 with no bytes behind it
    Cases.push_back({"truncated RLE8", D});
  }
  {
    auto D = Good24;
    Put32(D, 30, 3);  // bit fields on 24-bit data
    Cases.push_back({"bit fields with 24 bits", D});
  }
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBitmap B(2, 2, pf8bit);
    TMemoryStream M(C.Data);
    EXPECT_THROW(B.LoadFromStream(M), EInvalidGraphic);
    // The bitmap is as it was.
    EXPECT_EQ(B.GetWidth(), 2);
    EXPECT_EQ(B.GetPixelFormat(), pf8bit);
  }
}

TEST(Bitmap, RleDeltaAndTopDown) {
  // 4x3 RLE8: row 0 (bottom) = 1 1 2 2, then a delta to row 2 column 1, one pixel of 3.
  std::vector<uint8_t> D(54 + 16, 0);
  D[0] = 'B';
  D[1] = 'M';
  Put32(D, 10, 54 + 16);
  Put32(D, 14, 40);
  Put32(D, 18, 4);
  Put32(D, 22, 3);
  D[26] = 1;
  D[28] = 8;
  Put32(D, 30, 1);
  Put32(D, 46, 4);
  uint32_t Colors[4] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};  // B, G, R in the low bytes
  for (int i = 0; i < 4; ++i) Put32(D, 54 + 4 * i, Colors[i]);
  std::vector<uint8_t> Rle = {2, 1, 2, 2, 0, 0, 0, 2, 1, 1, 1, 3, 0, 1};
  D.insert(D.end(), Rle.begin(), Rle.end());
  TMemoryStream M(D);
  TBitmap B;
  B.LoadFromStream(M);
  EXPECT_EQ(B.GetPixel(0, 2), clBlue);   // index 1: blue (0x0000FF as B,G,R bytes = blue)
  EXPECT_EQ(B.GetPixel(3, 2), clLime);   // index 2
  EXPECT_EQ(B.GetPixel(1, 0), clRed);    // index 3 on the top row
  EXPECT_EQ(B.GetPixel(0, 0), clBlack);  // untouched pixels are index 0

  // The same 24-bit file stored top-down.
  auto Good = SmallBmp(pf24bit);
  TMemoryStream G(Good);
  TBitmap Ref;
  Ref.LoadFromStream(G);
  // Flip the rows and negate the height.
  auto Flip = Good;
  int Stride = 16;
  for (int y = 0; y < 3; ++y)
    std::copy(Good.begin() + 54 + y * Stride, Good.begin() + 54 + (y + 1) * Stride,
              Flip.begin() + 54 + (2 - y) * Stride);
  Put32(Flip, 22, uint32_t(-3));
  TMemoryStream F(Flip);
  TBitmap Td;
  Td.LoadFromStream(F);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Td.GetPixel(x, y), Ref.GetPixel(x, y));
}

TEST(Bitmap, CoreHeaderAndBitFields) {
  // OS/2 core header: 12 bytes, 3-byte palette entries.
  std::vector<uint8_t> D = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 14 + 12 + 6, 0, 0, 0, 12, 0, 0, 0,
                            2, 0, 1, 0, 1, 0, 1, 0,
                            // palette: black, then (B,G,R) = (0,0,255) red
                            0, 0, 0, 0, 0, 255,
                            // one row: pixel 0 = 1, pixel 1 = 0
                            0x80, 0, 0, 0};
  TMemoryStream M(D);
  TBitmap B;
  B.LoadFromStream(M);
  EXPECT_EQ(B.GetPixelFormat(), pf1bit);
  EXPECT_EQ(B.GetPixel(0, 0), clRed);
  EXPECT_EQ(B.GetPixel(1, 0), clBlack);

  // 32-bit bit fields with unusual masks (R in the low byte): converted to B, G, R, A.
  std::vector<uint8_t> E(54 + 12 + 4, 0);
  E[0] = 'B';
  E[1] = 'M';
  Put32(E, 10, 66);
  Put32(E, 14, 40);
  Put32(E, 18, 1);
  Put32(E, 22, 1);
  E[26] = 1;
  E[28] = 32;
  Put32(E, 30, 3);
  Put32(E, 54, 0x000000FF);
  Put32(E, 58, 0x0000FF00);
  Put32(E, 62, 0x00FF0000);
  Put32(E, 66, 0x00102030);  // R 0x30, G 0x20, B 0x10
  TMemoryStream N(E);
  TBitmap C;
  C.LoadFromStream(N);
  EXPECT_EQ(C.GetPixel(0, 0), RGB(0x30, 0x20, 0x10));
}

namespace {

// A 3x2 32-bit file with a V5 header and bit fields (alpha in the top byte).
std::vector<uint8_t> V5Bmp() {
  std::vector<uint8_t> D(14 + 124 + 24, 0);
  D[0] = 'B';
  D[1] = 'M';
  Put32(D, 2, uint32_t(D.size()));
  Put32(D, 10, 14 + 124);
  Put32(D, 14, 124);
  Put32(D, 18, 3);
  Put32(D, 22, 2);
  D[26] = 1;
  D[28] = 32;
  Put32(D, 30, 3);
  Put32(D, 54, 0x00FF0000);
  Put32(D, 58, 0x0000FF00);
  Put32(D, 62, 0x000000FF);
  Put32(D, 66, 0xFF000000u);
  for (int i = 0; i < 6; ++i) Put32(D, 138 + 4 * i, 0x80102030u + uint32_t(i));
  return D;
}

// A 4x3 RLE8 file with a delta.
std::vector<uint8_t> Rle8Bmp() {
  std::vector<uint8_t> D(54 + 16, 0);
  D[0] = 'B';
  D[1] = 'M';
  Put32(D, 10, 54 + 16);
  Put32(D, 14, 40);
  Put32(D, 18, 4);
  Put32(D, 22, 3);
  D[26] = 1;
  D[28] = 8;
  Put32(D, 30, 1);
  Put32(D, 46, 4);
  std::vector<uint8_t> Rle = {2, 1, 2, 2, 0, 0, 0, 2, 1, 1, 1, 3, 0, 3, 1, 2, 3, 0, 0, 1};
  D.insert(D.end(), Rle.begin(), Rle.end());
  return D;
}

}  // namespace

TEST(Bitmap, ReadsV5BitFields) {
  TMemoryStream M(V5Bmp());
  TBitmap B;
  B.LoadFromStream(M);
  EXPECT_EQ(B.GetPixelFormat(), pf32bit);
  EXPECT_EQ(B.GetPixel(0, 1), RGB(0x10, 0x20, 0x30));  // the first stored row is the bottom one
  EXPECT_EQ(B.ScanLine(1)[3], 0x80);                     // alpha kept in the fourth byte
}

TEST(Bitmap, DrawingOnAnOversizedBitmapFailsCleanly) {
  TBitmap B(40000, 1, pf1bit);  // fine as rows, too wide for the drawing surface
  EXPECT_THROW(B.Canvas().FillRect(Rect(0, 0, 10, 1)), EInvalidGraphic);
  EXPECT_EQ(B.GetPixel(0, 0), clBlack);
}

TEST(Bitmap, RandomCorruptionNeverCrashes) {
  std::mt19937 Rng(12345);
  std::vector<std::vector<uint8_t>> Seeds = {SmallBmp(pf1bit),  SmallBmp(pf4bit),  SmallBmp(pf8bit), SmallBmp(pf16bit),
                                             SmallBmp(pf24bit), SmallBmp(pf32bit), V5Bmp(),          Rle8Bmp()};
  int Errors = 0, Loaded = 0;
  for (int i = 0; i < 3000; ++i) {
    auto D = Seeds[i % Seeds.size()];
    int Flips = 1 + Rng() % 6;
    for (int k = 0; k < Flips; ++k) D[Rng() % D.size()] = static_cast<uint8_t>(Rng());
    if (Rng() % 4 == 0) D.resize(Rng() % D.size());
    TMemoryStream M(D);
    TBitmap B;
    try {
      B.LoadFromStream(M);
      ++Loaded;
      // Whatever was read must be usable.
      TMemoryStream Out;
      B.SaveToStream(Out);
    } catch (const EInvalidGraphic&) {
      ++Errors;
    }
  }
  EXPECT_GT(Errors, 0);
  EXPECT_GT(Loaded, 0);
}

// A bitmap whose pixels are made on first use answers every operation as one made with its
// pixels at once: zero pixels read back, and drawing, resizing, converting, copying, saving
// and handing the rows over all start from them.
TEST(Bitmap, PixelsMadeOnDemandBehaveAsPixelsMadeAtOnce) {
  struct TCase {
    const char* Name;
    std::function<std::string(TBitmap&)> Run;  // answers what the operation shows
  };
  auto Rows = [](TBitmap& B) {
    std::string S;
    for (int y = 0; y < B.GetHeight(); ++y)
      S.append(reinterpret_cast<const char*>(static_cast<const TBitmap&>(B).ScanLine(y)),
               size_t(B.BytesPerScanLine()));
    return S;
  };
  const TCase Cases[] = {
      {"rows", Rows},
      {"pixel", [](TBitmap& B) { return std::to_string(B.GetPixel(5, 3)); }},
      {"set pixel",
       [&](TBitmap& B) {
         B.SetPixel(2, 1, clWhite);
         return Rows(B);
       }},
      {"write a row",
       [&](TBitmap& B) {
         B.ScanLine(2)[0] = 0xA5;
         return Rows(B);
       }},
      {"canvas",
       [&](TBitmap& B) {
         B.Canvas().Brush().SetColor(clWhite);
         B.Canvas().FillRect(TRect{3, 2, 9, 5});
         return Rows(B);
       }},
      {"resize",
       [&](TBitmap& B) {
         B.SetSize(40, 9);
         return Rows(B);
       }},
      {"format",
       [&](TBitmap& B) {
         B.SetPixelFormat(pf24bit);
         return Rows(B);
       }},
      {"copy",
       [&](TBitmap& B) {
         TBitmap C;
         C.Assign(B);
         return Rows(C);
       }},
      {"copied into",
       [&](TBitmap& B) {
         TBitmap C(4, 4, pf1bit);
         C.SetPixel(1, 1, clWhite);
         B.Assign(C);
         return Rows(B);
       }},
      {"save",
       [](TBitmap& B) {
         TMemoryStream S;
         B.SaveToStream(S);
         return S.DataString();
       }},
      {"release",
       [](TBitmap& B) {
         std::vector<uint8_t> P = B.ReleasePixels();
         return std::string(P.begin(), P.end()) + "|" + std::to_string(B.GetWidth());
       }},
      {"source surface",
       [](TBitmap& B) {
         cairo_surface_t* S = B.SourceSurface(false);
         const int W = cairo_image_surface_get_width(S);
         cairo_surface_destroy(S);
         return std::to_string(W);
       }},
  };
  for (const TPixelFormat Format : {pf1bit, pf8bit, pf32bit}) {
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Name) + " at " + std::to_string(BitsPerPixel(Format)) + " bits");
      TBitmap Later(37, 6, Format, TPixelsOnDemand{});
      TBitmap AtOnce(37, 6, Format);
      EXPECT_EQ(Later.GetWidth(), 37);
      EXPECT_EQ(Later.BytesPerScanLine(), AtOnce.BytesPerScanLine());
      EXPECT_EQ(Later.GetPalette(), AtOnce.GetPalette());
      EXPECT_EQ(C.Run(Later), C.Run(AtOnce));
    }
  }
}
