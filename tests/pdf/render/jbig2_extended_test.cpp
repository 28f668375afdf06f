// JBIG2 generic regions coded with the extended template (template 0 with twelve adaptive
// pixels): encoded here, decoded by our decoder and by jbig2dec, and drawn on a page.
#include <gtest/gtest.h>

#include <algorithm>

#include "RenderCases.h"
#include "pdf/render/JBIG2TestSupport.h"
#include "pdf/render/jbig2/JBIG2Decoder.h"

using namespace jbig2test;

namespace {

// Template 0's sixteen pixels as T.88 numbers them in its context: bit k is the pixel at
// (kBitX[k], kBitY[k]); bits 4, 10, 11 and 15 are its four adaptive pixels.
constexpr int kBitX[16] = {-1, -2, -3, -4, 3, 2, 1, 0, -1, -2, -3, 2, 1, 0, -1, -2};
constexpr int kBitY[16] = {0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -2};
// The extended template's twelve adaptive pixels A1..A12 at their nominal places; the other
// four of the sixteen pixels are fixed.
constexpr int kNominalX[12] = {-2, 0, -2, -1, 1, 2, -3, -4, 2, 3, -2, -3};
constexpr int kNominalY[12] = {0, -2, -1, -2, -2, -1, 0, 0, -2, -1, -2, -1};

// The extended template's context, from the standard's rule: the pixels of template 0, each
// adaptive pixel Ai read at its given offset in place of the pixel of its nominal place.
uint32_t ExtendedContext(const Bitmap& b, int x, int y, const int* ATX, const int* ATY) {
  int ox[16], oy[16];
  std::copy(kBitX, kBitX + 16, ox);
  std::copy(kBitY, kBitY + 16, oy);
  for (int i = 0; i < 12; ++i)
    for (int k = 0; k < 16; ++k)
      if (kBitX[k] == kNominalX[i] && kBitY[k] == kNominalY[i]) ox[k] = ATX[i], oy[k] = ATY[i];
  uint32_t c = 0;
  for (int k = 0; k < 16; ++k)
    c |= static_cast<uint32_t>(b.Get(int64_t(x) + ox[k], int64_t(y) + oy[k])) << k;
  return c;
}

// A generic region segment's data coded with the extended template. With AsTemplate0 the
// same coded bytes are wrapped as an ordinary template 0 region whose four adaptive pixels
// are A10, A12, A9 and A11 (the extended pixels at template 0's adaptive places): when the
// other eight sit at their nominal places both read the same neighbourhood with the same
// numbering, so the coded bytes decode alike, and decoders without the extended template
// (jbig2dec) can be the reference.
Bytes ExtendedRegionData(const Bitmap& b, const int* ATX, const int* ATY, bool AsTemplate0) {
  Bytes d = RegionInfo(b.W, b.H, 0, 0, 0);
  if (AsTemplate0) {
    d.push_back(0x00);
    for (int i : {9, 11, 8, 10}) {
      d.push_back(static_cast<uint8_t>(static_cast<int8_t>(ATX[i])));
      d.push_back(static_cast<uint8_t>(static_cast<int8_t>(ATY[i])));
    }
  } else {
    d.push_back(0x10);  // arithmetic, template 0, no TPGDON, EXTTEMPLATE
    for (int i = 0; i < 12; ++i) {
      d.push_back(static_cast<uint8_t>(static_cast<int8_t>(ATX[i])));
      d.push_back(static_cast<uint8_t>(static_cast<int8_t>(ATY[i])));
    }
  }
  MQEncoder e;
  Contexts cx(65536);
  for (int y = 0; y < b.H; ++y)
    for (int x = 0; x < b.W; ++x) e.Encode(cx, ExtendedContext(b, x, y, ATX, ATY), b.Get(x, y));
  const Bytes coded = e.Finish();
  d.insert(d.end(), coded.begin(), coded.end());
  return d;
}

Bytes ExtendedPage(const Bitmap& pic, const int* ATX, const int* ATY, bool AsTemplate0 = false) {
  return Cat({Segment(0, 48, 1, {}, PageInfo(pic.W, pic.H)),
              Segment(1, 38, 1, {}, ExtendedRegionData(pic, ATX, ATY, AsTemplate0)),
              Segment(2, 49, 1, {}, {})});
}

// Adaptive pixel sets: the nominal places; the nominal places but for the four that
// template 0 also has, moved (jbig2dec reads these as template 0 with moved adaptive
// pixels); and a set spread far over the rows above and to the left.
constexpr const int* kNearX = kNominalX;
constexpr const int* kNearY = kNominalY;
constexpr int kMovedX[12] = {-2, 0, -2, -1, 1, 2, -3, -4, -5, 4, 1, -6};
constexpr int kMovedY[12] = {0, -2, -1, -2, -2, -1, 0, 0, -3, -2, -4, 0};
constexpr int kFarX[12] = {-8, 7, -5, 6, 0, -1, 3, -12, 12, -3, -6, 4};
constexpr int kFarY[12] = {0, -1, 0, -3, -4, -1, -2, -5, -2, -1, -6, -8};

TEST(JBIG2Extended, ExtendedTemplateMatchesSourceAndJbig2dec) {
  ASSERT_TRUE(HaveTool("jbig2dec"));
  // Set 0 nominal, 1 moved (both with a reference), 2 far.
  const struct {
    int Set;
    int W, H;
  } cases[] = {{0, 64, 40}, {2, 77, 53}, {2, 1, 9}, {0, 300, 30}, {0, 5, 70}, {1, 90, 45}};
  uint64_t seed = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE("set " + std::to_string(c.Set) + " " + std::to_string(c.W) + "x" +
                 std::to_string(c.H));
    const Bitmap pic = MakePicture(c.W, c.H, seed++);
    const int* X = c.Set == 0 ? kNearX : c.Set == 1 ? kMovedX : kFarX;
    const int* Y = c.Set == 0 ? kNearY : c.Set == 1 ? kMovedY : kFarY;
    const Bytes page = ExtendedPage(pic, X, Y);
    const Decoded ours = DecodeOurs(page);
    ASSERT_TRUE(ours.Error.empty()) << ours.Error;
    EXPECT_TRUE(SameImage(ours, c.W, c.H, pic.Packed())) << "decoded image differs from the source";
    if (c.Set != 2) {
      // jbig2dec reads the same coded bytes as an ordinary template 0 region.
      const Pbm ref = ReferenceDecode(ExtendedPage(pic, X, Y, true));
      ASSERT_GE(ref.W, 0) << "jbig2dec failed";
      EXPECT_TRUE(SameImage(ours, ref.W, ref.H, ref.Rows)) << "differs from jbig2dec";
    }
    ExpectSurvivesDamage(page, nullptr, seed, 20);
  }
}

TEST(JBIG2Extended, ImageIsDrawnOnThePage) {
  using namespace vellumo::rendertest;
  if (!HaveTool("mutool")) GTEST_SKIP() << "mutool is not installed";
  const Bitmap pic = MakePicture(100, 80, 99, 16, 2);
  TTempDir Dir;
  auto PagePdf = [&](const Bytes& page, const std::string& Name) {
    const std::string Pdf =
        OnePage("q 100 0 0 80 0 0 cm /Im Do Q", "<< /XObject << /Im 5 0 R >> >>",
                {Stream("/Type /XObject /Subtype /Image /Width 100 /Height 80 /ColorSpace"
                        " /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode",
                        std::string(page.begin(), page.end()))},
                "[0 0 100 80]");
    const std::string File = Dir / Name;
    WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
    return File;
  };
  for (bool Near : {true, false}) {
    SCOPED_TRACE(Near ? "near" : "far");
    const int* X = Near ? kNearX : kFarX;
    const int* Y = Near ? kNearY : kFarY;
    const TRaster Ours = RenderOurs(PagePdf(ExtendedPage(pic, X, Y), "ext.pdf"), 72);
    ASSERT_EQ(Ours.Width, 100);
    ASSERT_EQ(Ours.Height, 80);
    // Each picture pixel is one page pixel: black where the picture is black.
    int Wrong = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 100; ++x) {
        const bool Black = Ours.Rgb[(size_t(y) * 100 + x) * 3] < 128;
        if (Black != (pic.Get(x, y) == 1)) ++Wrong;
      }
    EXPECT_EQ(Wrong, 0);
    if (Near) {
      // mutool (over jbig2dec) draws the same picture from its ordinary template 0 form.
      // (pdftoppm's own JBIG2 decoder reads these bytes differently, also in the ordinary
      // form, so it is no reference here.)
      const TRaster Ref =
          RenderMutool(PagePdf(ExtendedPage(pic, X, Y, true), "std.pdf"), 72, Dir.Path());
      EXPECT_GE(Psnr(Ref, Ours), 40);
    }
  }
}

}  // namespace
