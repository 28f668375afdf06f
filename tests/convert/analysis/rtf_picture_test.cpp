// Pictures of the RTF writer: the PNG file (its chunks, the 10240-byte data chunks, white as
// the transparent colour, pixels read back by the PNG loader), JPEG data passed through, and
// the shape text around the picture data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "convert/analysis/rtf/kvmRTFPicture.h"
#include "platform/codecs/PngImage.h"
#include "platform/rtl/Classes.h"

using namespace vellumo;
using namespace vellumo::kvconv::rtf;

namespace {

// Reads four bytes, most significant first, so 00 00 28 00 gives 10240. The cast to uint8_t comes
// first because a plain char may be signed, and 0xFF would then spread ones over the upper bits.
// The caller makes sure that At + 3 is inside S.
uint32_t BE32(const std::string& S, size_t At) {
  return static_cast<uint32_t>(static_cast<uint8_t>(S[At])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(S[At + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(S[At + 2])) << 8 |
         static_cast<uint8_t>(S[At + 3]);
}

struct TChunk {
  std::string Type, Data;
};

// The chunks of a PNG file; every CRC and length is checked on the way.
std::vector<TChunk> Chunks(const std::string& Png) {
  std::vector<TChunk> Out;
  EXPECT_EQ(Png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  size_t At = 8;
  // Twelve bytes are the least a chunk takes: four each for length, type and CRC. The condition
  // therefore also keeps the length read inside the string.
  while (At + 12 <= Png.size()) {
    const uint32_t Len = BE32(Png, At);
    EXPECT_LE(At + 12 + Len, Png.size());
    // The expectation above reports a bad length but does not stop the function, so this break
    // keeps the CRC from being read past the end.
    if (At + 12 + Len > Png.size()) break;
    // A PNG CRC covers the type and the data but not the length, hence the start at At + 4 and the
    // size 4 + Len.
    const uLong Crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(Png.data() + At + 4), 4 + Len);
    EXPECT_EQ(BE32(Png, At + 8 + Len), static_cast<uint32_t>(Crc));
    Out.push_back({Png.substr(At + 4, 4), Png.substr(At + 8, Len)});
    At += 12 + Len;
  }
  // Fails when stray bytes follow the last chunk or the loop stopped early.
  EXPECT_EQ(At, Png.size());
  return Out;
}

// A one-row bitmap: Noisy pseudo-random pixels, then white up to Width.
std::shared_ptr<TBitmap> NoiseRow(int Noisy, int Width) {
  auto B = std::make_shared<TBitmap>(Width, 1, pf24bit);
  // The fixed seed gives the same noise on every call, so a size measured once holds when the
  // bitmap is encoded later.
  std::mt19937 Rng(3);
  uint8_t* P = B->ScanLine(0);
  for (int x = 0; x < Width; ++x)
    for (int c = 0; c < 3; ++c) P[3 * x + c] = x < Noisy ? static_cast<uint8_t>(Rng()) : 255;
  return B;
}

// The size zlib at level 9 gives the rows of such a bitmap.
size_t CompressedRowSize(const TBitmap& B) {
  // The extra first byte stays 0, the PNG filter type for an unfiltered row.
  std::vector<uint8_t> Raw(1 + 3 * static_cast<size_t>(B.GetWidth()));
  const uint8_t* P = B.ScanLine(0);
  for (int x = 0; x < B.GetWidth(); ++x) {
    // The bitmap keeps blue, green, red; PNG rows hold red, green, blue.
    Raw[1 + 3 * x] = P[3 * x + 2];
    Raw[2 + 3 * x] = P[3 * x + 1];
    Raw[3 + 3 * x] = P[3 * x];
  }
  // N goes in as the room available, the worst case for this input, and compress2 replaces it with
  // the size really used.
  uLongf N = compressBound(static_cast<uLong>(Raw.size()));
  std::vector<uint8_t> Z(N);
  compress2(Z.data(), &N, Raw.data(), static_cast<uLong>(Raw.size()), 9);
  return N;
}

// A bitmap whose compressed rows are exactly Target bytes long.
std::shared_ptr<TBitmap> CompressingTo(size_t Target) {
  // Noise hardly compresses, so about Target / 3 pixels of three bytes come near the target; for
  // 10240 the search covers 3373 to 3452 noisy pixels. The white tail compresses well and moves
  // the size in small steps until it matches exactly.
  for (int Noisy = static_cast<int>(Target / 3) - 40; Noisy < static_cast<int>(Target / 3) + 40;
       ++Noisy)
    for (int White = 0; White < 200; ++White) {
      auto B = NoiseRow(Noisy, Noisy + White);
      if (CompressedRowSize(*B) == Target) return B;
    }
  return nullptr;
}

TEST(RtfPicture, PngChunksAndPixels) {
  struct TCase {
    const char* Name;
    std::shared_ptr<TBitmap> Bitmap;
    std::vector<size_t> DataChunks;  // IDAT lengths; 0 stands for "the rest, below 10240"
  };
  auto Exact = CompressingTo(kPngChunkSize);
  ASSERT_TRUE(Exact) << "no bitmap compresses to 10240 bytes";
  auto Twice = CompressingTo(2 * kPngChunkSize + 100);
  ASSERT_TRUE(Twice);
  // Column 2 is white and the others are red with the row number as green, so swapped channels or
  // rows in the wrong order would show up.
  auto Small = std::make_shared<TBitmap>(5, 3, pf24bit);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) Small->SetPixel(x, y, x == 2 ? 0xFFFFFF : 0x0000FF + y * 0x100);
  auto Grey = std::make_shared<TBitmap>(4, 4, pf8bit);  // an indexed bitmap goes through 24 bits
  // The first case sits on the boundary: data that fills one chunk exactly is still followed by a
  // shorter one. The second asks for 20580 bytes, which split into 10240, 10240 and 100.
  const TCase Cases[] = {
      {"exactly one chunk of data", Exact, {10240, 0}},
      {"two chunks and a rest", Twice, {10240, 10240, 100}},
      {"a small picture", Small, {0}},
      {"an 8-bit bitmap", Grey, {0}},
  };
  for (const TCase& C : Cases) {
    const std::string Png = BitmapToPng(*C.Bitmap, 0x1FFFFFFF);
    const auto Ch = Chunks(Png);
    ASSERT_GE(Ch.size(), 4u) << C.Name;
    EXPECT_EQ(Ch[0].Type, "IHDR") << C.Name;
    EXPECT_EQ(BE32(Ch[0].Data, 0), static_cast<uint32_t>(C.Bitmap->GetWidth())) << C.Name;
    EXPECT_EQ(BE32(Ch[0].Data, 4), static_cast<uint32_t>(C.Bitmap->GetHeight())) << C.Name;
    // Eight bits per sample, colour type 2 (RGB), then zeros for compression, filter and
    // interlace. The explicit length 5 is needed because the literal contains zero bytes.
    EXPECT_EQ(Ch[0].Data.substr(8), std::string("\x08\x02\0\0\0", 5)) << C.Name;
    EXPECT_EQ(Ch[1].Type, "tRNS") << C.Name;  // white is transparent
    EXPECT_EQ(Ch[1].Data, std::string("\0\xff\0\xff\0\xff", 6)) << C.Name;
    EXPECT_EQ(Ch.back().Type, "IEND") << C.Name;
    EXPECT_TRUE(Ch.back().Data.empty()) << C.Name;
    std::vector<size_t> Lengths;
    // Starts after IHDR and tRNS and stops before IEND, so anything but IDAT in between fails.
    for (size_t k = 2; k + 1 < Ch.size(); ++k) {
      EXPECT_EQ(Ch[k].Type, "IDAT") << C.Name;
      Lengths.push_back(Ch[k].Data.size());
    }
    ASSERT_EQ(Lengths.size(), C.DataChunks.size()) << C.Name;
    for (size_t k = 0; k < Lengths.size(); ++k)
      if (C.DataChunks[k])
        EXPECT_EQ(Lengths[k], C.DataChunks[k]) << C.Name << " chunk " << k;
      else
        EXPECT_LT(Lengths[k], kPngChunkSize) << C.Name;

    // The PNG loader reads the same pixels back.
    TMemoryStream S;
    S.Write(Png.data(), static_cast<int64_t>(Png.size()));
    // Writing leaves the position at the end; the loader has to start at the first byte.
    S.SetPosition(0);
    TPngImage Img;
    Img.LoadFromStream(S);
    ASSERT_EQ(Img.GetWidth(), C.Bitmap->GetWidth()) << C.Name;
    ASSERT_EQ(Img.GetHeight(), C.Bitmap->GetHeight()) << C.Name;
    // Small pictures are compared pixel by pixel; a row of 3500 pixels is sampled every 55 to keep
    // the test short.
    for (int y = 0; y < Img.GetHeight(); ++y)
      for (int x = 0; x < Img.GetWidth(); x += 1 + Img.GetWidth() / 64) {
        const TColor Want = C.Bitmap->GetPixel(x, y);  // 0x00BBGGRR
        const uint32_t Got = Img.GetPixelARGB(x, y);   // 0xAARRGGBB
        // Alpha is masked off because white is transparent. Red and blue change places: 0x0002FF
        // in the bitmap must come back as 0xFF0200.
        EXPECT_EQ(Got & 0xFFFFFF, (Want & 0xFF) << 16 | (Want & 0xFF00) | ((Want >> 16) & 0xFF))
            << C.Name << " at " << x << "," << y;
      }
  }
  auto Empty = std::make_shared<TBitmap>();
  EXPECT_THROW(BitmapToPng(*Empty, 0x1FFFFFFF), EInvalidGraphic);
}

TEST(RtfPicture, ShapeAndPictureData) {
  auto Small = std::make_shared<TBitmap>(2, 2, pf24bit);
  // Only markers and two filler bytes, not a decodable image, so the case passes only if the bytes
  // are copied untouched.
  const std::string Jpeg("\xff\xd8\xff\xe0\x01\x02\xff\xd9", 8);
  struct TCase {
    const char* Name;
    std::unique_ptr<TkvRTFPicture> Pic;
    const char* Data;  // how the picture data starts
  };
  // The last case names the pointer type so that the null picks the bitmap constructor; its
  // picture data is the bare keyword.
  TCase Cases[] = {
      {"png", std::make_unique<TkvRTFPicture>(Small), "\\pngblip 89504E470D0A1A0A"},
      {"jpeg passed through", std::make_unique<TkvRTFPicture>(Jpeg),
       "\\jpegblip FFD8FFE00102FFD9}"},
      {"no bitmap", std::make_unique<TkvRTFPicture>(std::shared_ptr<const TBitmap>()),
       "\\pngblip}"},
  };
  for (TCase& C : Cases) {
    // Coordinates are multiplied by 15, from pixels at 96 per inch to twips: 10 becomes 150 and
    // 110.5 becomes 1657.5, rounded to 1658. The picture is then 1508 wide and 750 high.
    C.Pic->Left = 10;
    C.Pic->Top = 20;
    C.Pic->Right = 110.5;
    C.Pic->Bottom = 70;
    const std::string S = C.Pic->Encode();
    // A search with rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(S.rfind("{\\shp{\\*\\shpinst\\shpleft150\\shptop300\\shpright1658\\shpbottom1050"
                      "\\shpfhdr0",
                      0),
              0u)
        << C.Name << ": " << S.substr(0, 120);
    EXPECT_NE(S.find("{\\pict\\picw1508\\pich750\\picwgoal1508\\pichgoal750" + std::string(C.Data)),
              std::string::npos)
        << C.Name;
    // Only Windows metafiles carry the bitmap keywords and the end record.
    EXPECT_EQ(S.find("\\picbmp"), std::string::npos) << C.Name;
    EXPECT_EQ(S.find("030000000000}"), std::string::npos) << C.Name;
    EXPECT_NE(S.find("\\shpfblwtxt0"), std::string::npos) << C.Name;
    // Braces balance.
    int Depth = 0;
    for (char Ch : S) Depth += Ch == '{' ? 1 : Ch == '}' ? -1 : 0;
    EXPECT_EQ(Depth, 0) << C.Name;
  }
}

TEST(RtfPicture, PictureFilesByTheirData) {
  const std::string Jpeg("\xff\xd8\xff\xe0\x01\x02\xff\xd9", 8);
  auto Small = std::make_shared<TBitmap>(3, 2, pf24bit);
  const std::string Png = BitmapToPng(*Small, 0x1FFFFFFF);
  TMemoryStream Bmp;
  Small->SaveToStream(Bmp);
  struct TCase {
    const char* Name;
    std::string Data;
    TkvRTFPictureFormat Format;
    std::string Blip;  // how the picture data starts
  };
  const TCase Cases[] = {
      {"jpeg as it is", Jpeg, rpfJPEG, "\\jpegblip FFD8FFE00102FFD9"},
      {"png as it is", Png, rpfPNG, "\\pngblip 89504E47"},
      {"bmp decoded and written as png", Bmp.DataString(), rpfPNG, "\\pngblip 89504E47"},
  };
  for (const TCase& C : Cases) {
    // Only the bytes are passed in, so the format has to be recognised from the content.
    auto Pic = PictureOfFile(C.Data);
    EXPECT_EQ(Pic->Format, C.Format) << C.Name;
    const std::string D = Pic->EncodePictureData();
    EXPECT_EQ(D.rfind(C.Blip, 0), 0u) << C.Name << ": " << D.substr(0, 40);
  }
  // The PNG file is written byte for byte.
  static const char* kHex = "0123456789ABCDEF";
  std::string Hex;
  // The loop variable is unsigned because a negative char would index before kHex. High digit
  // first: 0x89 gives "89".
  for (unsigned char Ch : Png) {
    Hex += kHex[Ch >> 4];
    Hex += kHex[Ch & 15];
  }
  // Full equality also shows that EncodePictureData leaves out the closing brace, which Encode
  // adds.
  EXPECT_EQ(PictureOfFile(Png)->EncodePictureData(), "\\pngblip " + Hex);
  EXPECT_ANY_THROW(PictureOfFile("not a picture"));
}

// A picture that cannot be written leaves the rest of its paragraph in place.
TEST(RtfPicture, FailingPictureKeepsTheParagraphText) {
  struct TFailing : TkvRTFElement {
    std::string Encode() override { throw EInvalidGraphic("broken"); }
  };
  TkvRTFParagraph P(false);
  // The failing item comes first, so the text after it appears only if the paragraph catches the
  // exception and goes on to its next item.
  P.DocItems.push_back(std::make_unique<TFailing>());
  P.InsertTextItem().Text = u"kept";
  const std::string S = P.Encode();
  EXPECT_NE(S.find("kept\\par}"), std::string::npos) << S;
}

}  // namespace
