// TPngImage against ImageMagick: PNG files of every colour type that convert writes
// decode to the pixels ImageMagick itself reads from them, and what we write reads back
// in ImageMagick with the same size, depth, channels and pixels, alpha included.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <set>

#include "CodecTestUtil.h"
#include "platform/codecs/PngRows.h"
#include "platform/codecs/PngImage.h"

namespace vellumo {
namespace {

using namespace codectest;

struct TDecodeCase {
  const char* Name;
  bool SourceAlpha, SourceGray;
  int W, H;
  const char* Options;  // convert options and output prefix, e.g. "PNG24:"
  TPixelFormat Format;  // expected bitmap format
  bool Alpha;           // HasAlpha expected
};

class PNGDecode : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(PNGDecode, MatchesImageMagick) {
  VELLUMO_REQUIRE_TOOLS("convert");
  const TDecodeCase& C = GetParam();
  TTempDir Dir;
  WritePAM(Dir / "src.pam", Pattern(C.W, C.H, C.SourceAlpha, C.SourceGray), C.SourceAlpha,
           C.SourceGray);
  Shell(Tool("convert") + " " + Quote(Dir / "src.pam") + " " + C.Options + Quote(Dir / "in.png"));
  Shell(Tool("convert") + " " + Quote(Dir / "in.png") + " -depth 8 " +
        Quote("pam:" + (Dir / "ref.pam")));
  const TPixels Ref = ReadPNM(Dir / "ref.pam");

  TPngImage P;
  P.LoadFromFile(Dir / "in.png");
  EXPECT_EQ(P.GetWidth(), C.W);
  EXPECT_EQ(P.GetHeight(), C.H);
  EXPECT_EQ(P.HasAlpha(), C.Alpha) << C.Name;
  TBitmap B;
  P.AssignTo(B);
  EXPECT_EQ(B.GetPixelFormat(), C.Format) << C.Name;
  EXPECT_EQ(CountDifferences(FromBitmap(B), Ref), 0u) << C.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, PNGDecode,
    ::testing::Values(
        TDecodeCase{"rgb8", false, false, 41, 29, "PNG24:", pf24bit, false},
        TDecodeCase{"rgba8", true, false, 41, 29, "PNG32:", pf32bit, true},
        TDecodeCase{"rgb16", false, false, 23, 17, "-depth 16 PNG48:", pf24bit, false},
        TDecodeCase{"rgba16", true, false, 23, 17, "-depth 16 PNG64:", pf32bit, true},
        TDecodeCase{"grey8", false, true, 33, 21, "-define png:color-type=0 PNG:", pf8bit, false},
        TDecodeCase{"grey alpha", true, true, 33, 21, "-define png:color-type=4 PNG:", pf32bit,
                    true},
        TDecodeCase{"palette", false, false, 16, 16, "PNG8:", pf8bit, false},
        TDecodeCase{"bilevel", false, true, 19, 13, "-threshold 50% -type bilevel PNG:", pf1bit,
                    false},
        TDecodeCase{"interlaced", false, false, 41, 29, "-interlace PNG PNG24:", pf24bit, false}),
    [](const auto& Info) {
      std::string N = Info.param.Name;
      for (char& Ch : N)
        if (!std::isalnum(static_cast<unsigned char>(Ch))) Ch = '_';
      return N;
    });

TEST(PngImage, PaletteTransparencyBecomesAlpha) {
  VELLUMO_REQUIRE_TOOLS("convert");
  TTempDir Dir;
  // Few colours and binary alpha: ImageMagick writes a palette with a tRNS chunk.
  TPixels Src{12, 8, {}};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x)
      Src.ARGB.push_back((x + y) % 3 == 0 ? 0x00000000u : (x < 6 ? 0xFFFF0000u : 0xFF0000FFu));
  WritePAM(Dir / "src.pam", Src, true);
  Shell(Tool("convert") + " " + Quote(Dir / "src.pam") + " PNG8:" + Quote(Dir / "in.png"));
  TPngImage P;
  P.LoadFromFile(Dir / "in.png");
  TBitmap B;
  P.AssignTo(B);
  EXPECT_EQ(B.GetPixelFormat(), pf32bit);
  EXPECT_EQ(CountDifferences(FromBitmap(B), Src), 0u);
}

struct TEncodeCase {
  const char* Name;
  bool Alpha;
  bool Gray;
  const char* Identify;  // "%z %[channels]"
};

class PNGEncode : public ::testing::TestWithParam<TEncodeCase> {};

TEST_P(PNGEncode, ImageMagickReadsBackTheSamePixels) {
  VELLUMO_REQUIRE_TOOLS("convert", "identify", "compare");
  const TEncodeCase& C = GetParam();
  TTempDir Dir;
  const TPixels Src = Pattern(45, 31, C.Alpha, C.Gray);
  TBitmap B;
  ToBitmap(Src, B, C.Alpha);
  if (C.Gray) B.SetPixelFormat(pf8bit);  // a grey palette bitmap
  TPngImage P;
  if (C.Alpha)
    P.AssignWithAlpha(B);
  else
    P.Assign(B);
  P.SaveToFile(Dir / "out.png");
  EXPECT_EQ(Shell(Tool("identify") + " -format '%w %h %z' " + Quote(Dir / "out.png")), "45 31 8");
  EXPECT_EQ(Shell(Tool("identify") + " -format '%[channels]' " + Quote(Dir / "out.png")),
            C.Identify);
  Shell(Tool("convert") + " " + Quote(Dir / "out.png") + " -depth 8 " +
        Quote("pam:" + (Dir / "back.pam")));
  const TPixels Back = ReadPNM(Dir / "back.pam");
  if (C.Gray) {
    // The bitmap's own conversion to 8 bits decides the grey values; compare with it.
    EXPECT_EQ(CountDifferences(Back, FromBitmap(B)), 0u);
  } else {
    EXPECT_EQ(CountDifferences(Back, Src), 0u);
    // And ImageMagick's own comparison: no pixel differs from the source picture.
    WritePAM(Dir / "src.pam", Src, C.Alpha);
    EXPECT_EQ(Shell(Tool("compare") + " -metric AE " + Quote(Dir / "out.png") + " " +
                    Quote(Dir / "src.pam") + " null:"),
              "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PNGEncode,
                         ::testing::Values(TEncodeCase{"rgb", false, false, "srgb"},
                                           TEncodeCase{"rgba", true, false, "srgba"},
                                           TEncodeCase{"palette", false, true, "srgb"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PngImage, AlphaWrittenRowByRowReachesTheFile) {
  VELLUMO_REQUIRE_TOOLS("convert");
  TTempDir Dir;
  TBitmap B;
  ToBitmap(Pattern(20, 10), B, false);
  TPngImage P;
  P.Assign(B);
  EXPECT_FALSE(P.HasAlpha());
  EXPECT_EQ(P.AlphaScanline(0), nullptr);
  P.CreateAlpha();
  ASSERT_TRUE(P.HasAlpha());
  for (int y = 0; y < 10; ++y) {
    uint8_t* A = P.AlphaScanline(y);
    for (int x = 0; x < 20; ++x) A[x] = uint8_t(x * 12 + y);
  }
  EXPECT_THROW(P.AlphaScanline(10), EPNGError);
  P.SaveToFile(Dir / "a.png");
  Shell(Tool("convert") + " " + Quote(Dir / "a.png") + " -depth 8 " +
        Quote("pam:" + (Dir / "a.pam")));
  const TPixels Back = ReadPNM(Dir / "a.pam");
  ASSERT_EQ(Back.Width, 20);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      ASSERT_EQ(Back.At(x, y) >> 24, uint32_t(x * 12 + y)) << x << "," << y;
  P.RemoveTransparency();
  EXPECT_FALSE(P.HasAlpha());
}

TEST(PngImage, AssignIgnoresTheFourthByteAssignWithAlphaKeepsIt) {
  TBitmap B;
  ToBitmap(Pattern(6, 4, true), B, true);
  TPngImage P;
  P.Assign(B);
  EXPECT_FALSE(P.HasAlpha());
  P.AssignWithAlpha(B);
  EXPECT_TRUE(P.HasAlpha());
  EXPECT_EQ(P.GetPixelARGB(0, 0) >> 24, 0u);  // (0 + 0) % 5 == 0: transparent
}

TEST(PngImage, RoundTripThroughOurOwnReaderIsExact) {
  const TPixels Src = Pattern(33, 17, true);
  TBitmap B;
  ToBitmap(Src, B, true);
  TPngImage P;
  P.AssignWithAlpha(B);
  TPngImage Q;
  SaveAndLoad(P, Q);
  TBitmap C;
  Q.AssignTo(C);
  EXPECT_EQ(CountDifferences(FromBitmap(C), Src), 0u);
}

// A page-like picture: blank rows, rows of sparse "text", rows of noise and a gradient,
// so that both kinds of row filtering the writer chooses between meet in one file.
TPixels PageLike(int W, int H) {
  TPixels P{W, H, {}};
  uint32_t Seed = 12345;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint32_t C = 0xFFFFFFFF;
      const int Band = (y / 8) % 4;
      if (Band == 1 && (x / 3) % 5 == 0) C = 0xFF000000u | uint32_t(x * 5 % 256) << 8;
      if (Band == 2) {
        Seed = Seed * 1103515245u + 12345u;
        C = 0xFF000000u | ((Seed >> 8) & 0xFFFFFF);
      }
      if (Band == 3) C = 0xFF000000u | uint32_t(x * 255 / W) << 16 | uint32_t(y % 256);
      P.ARGB.push_back(C);
    }
  return P;
}

TEST(PngImage, BitmapsWrittenRowByRowReadBackExactly) {
  const TPixels Src = PageLike(301, 64);
  for (bool ThirtyTwo : {false, true}) {
    TBitmap B;
    ToBitmap(Src, B, ThirtyTwo);
    // Straight from the bitmap and through Assign: the same file.
    TMemoryStream Direct, Assigned;
    TPngImage::SaveBitmapToStream(B, Direct);
    TPngImage P;
    P.Assign(B);
    P.SaveToStream(Assigned);
    EXPECT_EQ(Direct.Bytes(), Assigned.Bytes()) << ThirtyTwo;
    Direct.SetPosition(0);
    TPngImage Q;
    Q.LoadFromStream(Direct);
    EXPECT_FALSE(Q.HasAlpha());
    TBitmap C;
    Q.AssignTo(C);
    EXPECT_EQ(CountDifferences(FromBitmap(C), Src), 0u) << ThirtyTwo;
  }
  TBitmap Empty;
  TMemoryStream M;
  EXPECT_THROW(TPngImage::SaveBitmapToStream(Empty, M), EPNGError);
}

// The file goes to the stream piece by piece as it is encoded: a stream that stops taking
// bytes part of the way (a full disc) fails the write instead of leaving a short file
// reported as written.
TEST(PngImage, StreamThatStopsTakingBytesFailsTheWrite) {
  struct TFullStream : TMemoryStream {
    int64_t Room;
    explicit TFullStream(int64_t R) : Room(R) {}
    int64_t Write(const void* Buffer, int64_t Count) override {
      const int64_t N = std::min(Count, Room);
      Room -= N;
      return N > 0 ? TMemoryStream::Write(Buffer, N) : 0;
    }
  };
  const TPixels Src = PageLike(301, 64);
  TBitmap B;
  ToBitmap(Src, B, true);
  TMemoryStream Whole;
  TPngImage::SaveBitmapToStream(B, Whole);
  for (int64_t Room : {int64_t(0), int64_t(8), Whole.GetSize() / 2, Whole.GetSize() - 1}) {
    TFullStream S(Room);
    EXPECT_THROW(TPngImage::SaveBitmapToStream(B, S), EPNGError) << Room;
  }
  TFullStream Enough(Whole.GetSize());
  TPngImage::SaveBitmapToStream(B, Enough);
  EXPECT_EQ(Enough.Bytes(), Whole.Bytes());
}

TEST(PngImage, FilteredRowsDecodeInImageMagickToTheSourcePixels) {
  VELLUMO_REQUIRE_TOOLS("convert");
  TTempDir Dir;
  const TPixels Src = PageLike(257, 96);
  TBitmap B;
  ToBitmap(Src, B, false);
  TPngImage::SaveBitmapToFile(B, Dir / "page.png");
  Shell(Tool("convert") + " " + Quote(Dir / "page.png") + " -depth 8 " +
        Quote("pam:" + (Dir / "page.pam")));
  EXPECT_EQ(CountDifferences(ReadPNM(Dir / "page.pam"), Src), 0u);
}

// What a written PNG file says about how it was compressed: the zlib header's level class
// (1: a fast level, 2: the default level 6) and the filter byte of every row.
struct TCompression {
  int LevelClass = -1;
  std::vector<uint8_t> RowFilters;
};

TCompression ReadCompression(const std::vector<uint8_t>& File, size_t RowBytes, size_t Rows) {
  TCompression C;
  std::vector<uint8_t> Idat;
  for (size_t P = 8; P + 12 <= File.size();) {
    const size_t Len = size_t(File[P]) << 24 | size_t(File[P + 1]) << 16 |
                       size_t(File[P + 2]) << 8 | File[P + 3];
    if (P + 12 + Len > File.size()) break;
    if (std::memcmp(&File[P + 4], "IDAT", 4) == 0)
      Idat.insert(Idat.end(), File.begin() + long(P + 8), File.begin() + long(P + 8 + Len));
    P += 12 + Len;
  }
  if (Idat.size() < 2) return C;
  C.LevelClass = Idat[1] >> 6;
  std::vector<uint8_t> Raw(Rows * (RowBytes + 1));
  uLongf N = Raw.size();
  if (uncompress(Raw.data(), &N, Idat.data(), Idat.size()) != Z_OK || N != Raw.size()) return C;
  for (size_t Y = 0; Y < Rows; ++Y) C.RowFilters.push_back(Raw[Y * (RowBytes + 1)]);
  return C;
}

// A scanner's or camera's grain: a bell-shaped 0 to 60 from the generator's next value.
uint32_t Grain(uint32_t& Seed) {
  Seed = Seed * 1103515245u + 12345u;
  return ((Seed >> 8) & 15) + ((Seed >> 12) & 15) + ((Seed >> 16) & 15) + ((Seed >> 20) & 15);
}

// A scanned sheet: grey paper with grain in every pixel and bands of dark strokes.
TPixels ScanLike(int W, int H) {
  TPixels P{W, H, {}};
  uint32_t Seed = 777;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint32_t V = 200 + Grain(Seed) / 2;
      if (y % 40 < 6) {
        Seed = Seed * 1103515245u + 12345u;
        if ((Seed >> 24) < 110) V -= 150;
      }
      P.ARGB.push_back(0xFF000000u | V << 16 | V << 8 | V);
    }
  return P;
}

// A photograph: smooth shades with grain.
TPixels PhotoLike(int W, int H) {
  TPixels P{W, H, {}};
  uint32_t Seed = 99;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint32_t N = Grain(Seed) / 4;
      P.ARGB.push_back(0xFF000000u | ((x * 5 / 7 + y * 3 / 5 + N) & 255) << 16 |
                       ((x * 2 / 5 + y * 4 / 7 + N) & 255) << 8 | ((x / 3 + y / 4 + 128 + N) & 255));
    }
  return P;
}

// A text page: white paper and rows of sparse black strokes.
TPixels TextLike(int W, int H) {
  TPixels P{W, H, {}};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      P.ARGB.push_back(y % 24 < 10 && (x * 7 + y) % 13 < 3 ? 0xFF000000u : 0xFFFFFFFFu);
  return P;
}

// Each picture is compressed its own way: text pages at the default level with flat rows
// unfiltered, scans and photos at a fast level with one filter for every row (none for
// noise, a predicting one for smooth shades); every file reads back to the same pixels.
TEST(PngImage, CompressionIsChosenPerPicture) {
  struct TCase {
    const char* Name;
    TPixels Src;
    int LevelClass;
    bool OneFilter;
    int Filter;  // the one filter expected; -1: any but none
  };
  const TCase Cases[] = {
      {"text", TextLike(320, 120), 2, false, 0},
      {"scan", ScanLike(320, 120), 1, true, 0},
      {"photo", PhotoLike(320, 120), 1, true, -1},
  };
  for (const TCase& C : Cases) {
    TBitmap B;
    ToBitmap(C.Src, B, false);
    TMemoryStream M;
    TPngImage::SaveBitmapToStream(B, M);
    const TCompression Z = ReadCompression(M.Bytes(), 3 * size_t(C.Src.Width), size_t(C.Src.Height));
    EXPECT_EQ(Z.LevelClass, C.LevelClass) << C.Name;
    ASSERT_EQ(Z.RowFilters.size(), size_t(C.Src.Height)) << C.Name;
    const std::set<uint8_t> Used(Z.RowFilters.begin(), Z.RowFilters.end());
    if (C.OneFilter) {
      EXPECT_EQ(Used.size(), 1u) << C.Name;
      if (C.Filter >= 0)
        EXPECT_EQ(*Used.begin(), C.Filter) << C.Name;
      else
        EXPECT_NE(*Used.begin(), 0) << C.Name;
    } else {
      // Blank paper rows go unfiltered.
      EXPECT_EQ(Z.RowFilters[12], 0) << C.Name;
    }
    M.SetPosition(0);
    TPngImage Q;
    Q.LoadFromStream(M);
    TBitmap Back;
    Q.AssignTo(Back);
    EXPECT_EQ(CountDifferences(FromBitmap(Back), C.Src), 0u) << C.Name;
  }
}

// A picture of no more rows than the sample takes (a scan cut into bands of a few rows,
// each its own picture) is written at the default level without sampling; one row more and
// the sample chooses again. Both read back exactly.
TEST(PngImage, PicturesNoTallerThanTheSampleAreNotSampled) {
  struct TCase {
    int Rows;
    int LevelClass;
  };
  for (const TCase C : {TCase{3, 2}, TCase{24, 2}, TCase{25, 1}, TCase{120, 1}}) {
    const TPixels Src = ScanLike(320, C.Rows);
    TBitmap B;
    ToBitmap(Src, B, false);
    TMemoryStream M;
    TPngImage::SaveBitmapToStream(B, M);
    const TCompression Z = ReadCompression(M.Bytes(), 3 * size_t(Src.Width), size_t(Src.Height));
    EXPECT_EQ(Z.LevelClass, C.LevelClass) << C.Rows;
    ASSERT_EQ(Z.RowFilters.size(), size_t(C.Rows)) << C.Rows;
    M.SetPosition(0);
    TPngImage Q;
    Q.LoadFromStream(M);
    TBitmap Back;
    Q.AssignTo(Back);
    EXPECT_EQ(CountDifferences(FromBitmap(Back), Src), 0u) << C.Rows;
  }
}

// Rows handed over one at a time by the caller: grey, colour and colour with alpha, each
// written with its own colour type and read back to the same samples; the rows may be
// asked for more than once and out of order (the sample of a tall picture).
TEST(PngRows, EachKindReadsBackExactly) {
  struct TSource {
    int W, H, Channels;
    std::vector<uint8_t> Samples;
    static const uint8_t* Row(const void* Ctx, uint32_t Y, uint8_t* Scratch) {
      const auto* S = static_cast<const TSource*>(Ctx);
      const size_t N = size_t(S->W) * S->Channels;
      std::memcpy(Scratch, S->Samples.data() + Y * N, N);  // through the scratch row
      return Scratch;
    }
  };
  struct TCase {
    const char* Name;
    bool Grey, Alpha;
    int Channels, ColourType, Rows;
  };
  const TCase Cases[] = {
      {"grey band", true, false, 1, 0, 3},      {"grey page", true, false, 1, 0, 90},
      {"colour band", false, false, 3, 2, 3},   {"colour page", false, false, 3, 2, 90},
      {"alpha band", false, true, 4, 6, 3},     {"alpha page", false, true, 4, 6, 90},
      {"grey asked with alpha", true, true, 4, 6, 5},
  };
  for (const TCase& C : Cases) {
    TSource S{77, C.Rows, C.Channels, {}};
    uint32_t Seed = 5;
    for (size_t I = 0; I < size_t(S.W) * S.H * S.Channels; ++I) {
      Seed = Seed * 1103515245u + 12345u;
      S.Samples.push_back(uint8_t(Seed >> 16));
    }
    codecs::TPngRowSource Src;
    Src.Width = S.W;
    Src.Height = S.H;
    Src.Grey = C.Grey;
    Src.Alpha = C.Alpha;
    Src.Row = TSource::Row;
    Src.Ctx = &S;
    std::vector<uint8_t> File;
    codecs::EncodePNGRows(
        Src,
        [](void* Ctx, const uint8_t* D, size_t N) {
          auto* F = static_cast<std::vector<uint8_t>*>(Ctx);
          F->insert(F->end(), D, D + N);
        },
        &File);
    ASSERT_GT(File.size(), 33u) << C.Name;
    EXPECT_EQ(File[25], C.ColourType) << C.Name;  // the IHDR colour type
    const codecs::TPNGData Back = codecs::DecodePNG(File.data(), File.size());
    ASSERT_EQ(Back.Color.Width, S.W) << C.Name;
    ASSERT_EQ(Back.Color.Height, S.H) << C.Name;
    size_t Wrong = 0;
    for (int Y = 0; Y < S.H; ++Y)
      for (int X = 0; X < S.W; ++X) {
        const uint8_t* Want = S.Samples.data() + (size_t(Y) * S.W + X) * S.Channels;
        const uint8_t* Got = Back.Color.Row(Y) + size_t(X) * (C.Channels == 1 ? 1 : 3);
        for (int K = 0; K < std::min(C.Channels, 3); ++K) Wrong += Got[K] != Want[K];
        if (C.Channels == 4) Wrong += Back.Alpha[size_t(Y) * S.W + X] != Want[3];
      }
    EXPECT_EQ(Wrong, 0u) << C.Name;
  }
  codecs::TPngRowSource Empty;
  EXPECT_THROW(codecs::EncodePNGRows(Empty, [](void*, const uint8_t*, size_t) {}, nullptr), EPNGError);
}

}  // namespace
}  // namespace vellumo
