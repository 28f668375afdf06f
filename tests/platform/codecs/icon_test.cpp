// TIcon against ImageMagick: icon files that convert writes (32-bit entries with alpha,
// 1-bit palette entries with their mask, PNG entries) decode to ImageMagick's own
// pixels, cursors keep their hot spots, and the icons we write read back in ImageMagick.
#include "platform/codecs/Icon.h"

#include <gtest/gtest.h>

#include <cstring>

#include "CodecTestUtil.h"

namespace vellumo {
namespace {

using namespace codectest;

// Three pictures of different sizes: a gradient with graded alpha (a 32-bit entry), an
// opaque two-colour square (ImageMagick writes it as a 1-bit entry), and an opaque
// pattern.
void MakeIcon(const TTempDir& Dir, const std::string& Name, const std::string& Extra = "") {
  WritePAM(Dir / "a.pam", Pattern(16, 16, true), true);
  TPixels Two{32, 32, {}};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      Two.ARGB.push_back((x / 4 + y / 4) % 2 ? 0xFFFF0000u : 0xFF0000FFu);
  WritePAM(Dir / "b.pam", Two, false);
  WritePAM(Dir / "c.pam", Pattern(48, 48), false);
  Shell("cd " + Quote(Dir.Path()) + " && " + Tool("convert") +
        " a.pam \\( b.pam -colors 2 \\) c.pam " + Extra + " " + Quote(Name));
}

// Marks the top-left 8 x 8 pixels of the 32 x 32 1-bit entry transparent in its mask.
void MaskCorner(const TTempDir& Dir, const std::string& Name) {
  std::vector<uint8_t> D = ReadFileBytes(Dir / Name);
  const uint8_t* E = &D[6 + 16];
  const size_t Offset =
      size_t(E[12]) | size_t(E[13]) << 8 | size_t(E[14]) << 16 | size_t(E[15]) << 24;
  ASSERT_EQ(D[Offset + 14], 1) << "ImageMagick no longer writes this entry with 1 bit";
  const size_t Mask = Offset + 40 + 2 * 4 + 4 * 32;  // header, two colours, colour rows
  for (int y = 0; y < 8; ++y) D[Mask + 4 * size_t(31 - y)] = 0xFF;
  WriteFileBytes(Dir / Name, D);
}

TEST(Icon, DecodesEveryEntryOfAnImageMagickIcon) {
  VELLUMO_REQUIRE_TOOLS("convert");
  TTempDir Dir;
  MakeIcon(Dir, "in.ico");
  MaskCorner(Dir, "in.ico");
  TIcon I;
  I.LoadFromFile(Dir / "in.ico");
  ASSERT_EQ(I.GetEntryCount(), 3);
  EXPECT_FALSE(I.IsCursor());
  EXPECT_EQ(I.GetBestEntry(), 2);
  EXPECT_EQ(I.GetWidth(), 48);
  const int Sizes[3] = {16, 32, 48};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(I.GetEntryWidth(i), Sizes[i]);
    EXPECT_EQ(I.GetEntryHeight(i), Sizes[i]);
    Shell(Tool("convert") + " " + Quote((Dir / "in.ico") + "[" + std::to_string(i) + "]") +
          " -depth 8 " + Quote("pam:" + (Dir / "ref.pam")));
    TBitmap B;
    I.EntryToBitmap(i, B);
    EXPECT_EQ(B.GetPixelFormat(), pf32bit);
    EXPECT_EQ(CountDifferences(FromBitmap(B), ReadPNM(Dir / "ref.pam")), 0u) << "entry " << i;
  }
  // The 1-bit entry's transparency comes from its mask.
  EXPECT_EQ(I.GetEntryBitCount(1), 1);
  TBitmap B;
  I.EntryToBitmap(1, B);
  EXPECT_EQ(FromBitmap(B).At(2, 2) >> 24, 0u);
  EXPECT_EQ(FromBitmap(B).At(20, 20) >> 24, 255u);
}

TEST(Icon, ReadsPNGEntries) {
  VELLUMO_REQUIRE_TOOLS("convert");
  TTempDir Dir;
  WritePAM(Dir / "big.pam", Pattern(256, 256, true), true);
  Shell(Tool("convert") + " " + Quote(Dir / "big.pam") + " " + Quote(Dir / "big.ico"));
  TIcon I;
  I.LoadFromFile(Dir / "big.ico");
  ASSERT_EQ(I.GetEntryCount(), 1);
  EXPECT_TRUE(I.GetEntryIsPNG(0));
  EXPECT_EQ(I.GetWidth(), 256);
  TBitmap B;
  I.AssignTo(B);
  EXPECT_EQ(CountDifferences(FromBitmap(B), Pattern(256, 256, true)), 0u);
}

TEST(Icon, CursorsKeepTheirHotSpots) {
  VELLUMO_REQUIRE_TOOLS("convert");
  TTempDir Dir;
  MakeIcon(Dir, "in.ico");
  MaskCorner(Dir, "in.ico");
  // A cursor file is an icon file of type 2 whose entries hold the hot spot where an
  // icon keeps planes and bit count.
  std::vector<uint8_t> D = ReadFileBytes(Dir / "in.ico");
  D[2] = 2;
  for (int i = 0; i < 3; ++i) {
    uint8_t* E = &D[6 + 16 * size_t(i)];
    E[4] = uint8_t(3 + i);
    E[5] = 0;
    E[6] = uint8_t(7 + i);
    E[7] = 0;
  }
  WriteFileBytes(Dir / "in.cur", D);
  TIcon C;
  C.LoadFromFile(Dir / "in.cur");
  EXPECT_TRUE(C.IsCursor());
  EXPECT_EQ(C.GetHotSpotX(1), 4);
  EXPECT_EQ(C.GetHotSpotY(1), 8);
  EXPECT_EQ(C.GetEntryBitCount(1), 1);  // from the picture, not from the directory
  Shell(Tool("convert") + " " + Quote((Dir / "in.cur") + "[0]") + " -depth 8 " +
        Quote("pam:" + (Dir / "ref.pam")));
  TBitmap B;
  C.EntryToBitmap(0, B);
  EXPECT_EQ(CountDifferences(FromBitmap(B), ReadPNM(Dir / "ref.pam")), 0u);
  // Saved again, still a cursor with the same hot spots.
  TIcon Again;
  SaveAndLoad(C, Again);
  EXPECT_TRUE(Again.IsCursor());
  EXPECT_EQ(Again.GetHotSpotX(2), 5);
  EXPECT_EQ(Again.GetHotSpotY(2), 9);
}

TEST(Icon, WritesAnIconImageMagickReads) {
  VELLUMO_REQUIRE_TOOLS("convert", "identify");
  TTempDir Dir;
  const TPixels Src = Pattern(24, 20, true);
  TBitmap B;
  ToBitmap(Src, B, true);
  TIcon I;
  I.Assign(B);
  I.SaveToFile(Dir / "out.ico");
  EXPECT_EQ(Shell(Tool("identify") + " -format '%w %h %[channels]' " + Quote(Dir / "out.ico")),
            "24 20 srgba");
  Shell(Tool("convert") + " " + Quote(Dir / "out.ico") + " -depth 8 " +
        Quote("pam:" + (Dir / "back.pam")));
  EXPECT_EQ(CountDifferences(ReadPNM(Dir / "back.pam"), Src), 0u);
}

TEST(Icon, AnOpaqueBitmapBecomesAnOpaqueIcon) {
  const TPixels Src = Pattern(10, 10);
  TBitmap B;
  ToBitmap(Src, B, false);
  TIcon I;
  I.Assign(B);
  TIcon J;
  SaveAndLoad(I, J);
  TBitmap C;
  J.AssignTo(C);
  EXPECT_EQ(CountDifferences(FromBitmap(C), Src), 0u);
  TBitmap Big(257, 4, pf24bit);
  EXPECT_THROW(I.Assign(Big), EIconError);
}

}  // namespace
}  // namespace vellumo
