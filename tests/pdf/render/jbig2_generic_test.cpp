// JBIG2 generic, MMR and refinement regions and page composition, decoded by our decoder
// and by jbig2dec on the same data.
#include <gtest/gtest.h>

#include "pdf/render/JBIG2TestSupport.h"
#include "pdf/render/jbig2/JBIG2Decoder.h"
#include "pdf/render/jbig2/JBIG2Entropy.h"

using namespace vellumo;
using namespace jbig2test;

namespace {

// Builds an empty end-of-page segment (type 49) for page 1. Its number, 99, is higher than that of
// the other segments in these tests, so it can close a page whatever the page holds.
Bytes EndOfPage() { return Segment(99, 49, 1, {}, {}); }

// Each case codes a known picture as one generic region, decodes it and compares the result twice.
// The source picture shows that coding and decoding are inverse; jbig2dec shows that both also
// follow the format, which a mistake shared by our encoder and decoder would hide. Many widths are
// not multiples of 8, so the last byte of a row is only partly used.
TEST(JBIG2Generic, ArithmeticTemplatesMatchSourceAndReference) {
  ASSERT_TRUE(HaveTool("jbig2dec"));
  struct Case {
    int Template;
    bool TPGDON;
    bool MovedAT;
    int W, H;
  } cases[] = {
      {0, false, false, 64, 40},  {0, true, false, 77, 53}, {1, false, false, 33, 29},
      {1, true, false, 120, 17},  {2, false, false, 9, 70}, {2, true, false, 64, 64},
      {3, false, false, 130, 21}, {3, true, false, 1, 5},   {0, false, true, 61, 45},
      {1, true, true, 40, 40},    {2, false, true, 23, 31}, {3, true, true, 50, 30},
  };
  // Goes up by one per case, so each picture differs yet is the same on every run.
  int seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE("template " + std::to_string(c.Template) + (c.TPGDON ? " TPGDON" : "") +
                 (c.MovedAT ? " moved AT" : "") + " " + std::to_string(c.W) + "x" +
                 std::to_string(c.H));
    const Bitmap pic = MakePicture(c.W, c.H, static_cast<uint64_t>(seed++));
    GenericOpts o;
    o.Template = c.Template;
    o.TPGDON = c.TPGDON;
    o.Nominal();
    // The move comes after Nominal(), which would otherwise be free to put the adaptive pixels
    // back. The standard gives template 0 four adaptive pixels and templates 1 to 3 a single one,
    // which is why ATX[2] and ATY[2] change for template 0 alone.
    if (c.MovedAT) {
      o.ATX[0] = -5;  // a pixel the fixed context bits do not cover
      o.ATY[0] = -1;
      if (c.Template == 0) {
        o.ATX[2] = 4;
        o.ATY[2] = -3;
      }
    }
    // The smallest complete page: page information (type 48), one immediate generic region (type
    // 38) at 0,0 with operator 0, and the end of the page.
    const Bytes page =
        Cat({Segment(0, 48, 1, {}, PageInfo(c.W, c.H)),
             Segment(1, 38, 1, {}, GenericRegionData(pic, 0, 0, 0, o)), EndOfPage()});
    const Decoded ours = DecodeOurs(page);
    // An ASSERT ends the whole test, not just this case, so a decoding error here also keeps the
    // later cases from running.
    ASSERT_TRUE(ours.Error.empty()) << ours.Error;
    EXPECT_TRUE(SameImage(ours, c.W, c.H, pic.Packed())) << "decoded image differs from the source";
    const Pbm ref = ReferenceDecode(page);
    ASSERT_GE(ref.W, 0) << "jbig2dec failed";
    EXPECT_TRUE(SameImage(ours, ref.W, ref.H, ref.Rows)) << "differs from jbig2dec";
    // The seed was already raised above, so it is 4, 8 and 12 for the third, seventh and eleventh
    // cases: templates 1, 3 and 2. The damage runs are thus limited to three of the twelve pages.
    if (seed % 4 == 0) ExpectSurvivesDamage(page, nullptr, static_cast<uint64_t>(seed), 40);
  }
}

// Works like the arithmetic test, but the region's data is Group 4 (MMR) coding from Group4(), so
// the convert tool must be there as well as jbig2dec. The 2600-pixel width exceeds 2560, the
// longest run one make-up code can stand for, and the one-pixel width is the opposite extreme.
TEST(JBIG2Generic, MMRRegionsMatchSourceAndReference) {
  ASSERT_TRUE(HaveTool("jbig2dec"));
  ASSERT_TRUE(HaveTool("convert"));
  const struct {
    int W, H, Shapes, Noise;
  } cases[] = {{64, 48, 10, 3},   {77, 31, 20, 0}, {1, 9, 2, 0},
               {300, 40, 30, 10}, {2600, 6, 4, 0}, {33, 120, 40, 50}};
  int seed = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
    const Bitmap pic = MakePicture(c.W, c.H, static_cast<uint64_t>(seed++), c.Shapes, c.Noise);
    const Bytes coded = Group4(pic);
    ASSERT_FALSE(coded.empty());
    // The region segment is put together by hand: region information, a flags byte, then the coded
    // data. With the MMR bit set no adaptive pixel bytes follow the flags, so the Group 4 data
    // must start at the very next byte.
    Bytes d = RegionInfo(c.W, c.H, 0, 0, 0);
    d.push_back(1);  // MMR
    d.insert(d.end(), coded.begin(), coded.end());
    const Bytes page =
        Cat({Segment(0, 48, 1, {}, PageInfo(c.W, c.H)), Segment(1, 38, 1, {}, d), EndOfPage()});
    const Decoded ours = DecodeOurs(page);
    ASSERT_TRUE(ours.Error.empty()) << ours.Error;
    EXPECT_TRUE(SameImage(ours, c.W, c.H, pic.Packed()));
    const Pbm ref = ReferenceDecode(page);
    ASSERT_GE(ref.W, 0);
    EXPECT_TRUE(SameImage(ours, ref.W, ref.H, ref.Rows));
    ExpectSurvivesDamage(page, nullptr, static_cast<uint64_t>(seed), 40);
  }
}

TEST(JBIG2Generic, MMRDataThatEndsEarlyLeavesTheRestWhite) {
  const Bitmap pic = MakePicture(40, 30, 7, 30, 0);
  const Bytes coded = Group4(pic);
  // Makes sure that the third kept below is at least 4 bytes (13 / 3), so that there is something
  // to decode before the data stops.
  ASSERT_GT(coded.size(), 12u);
  Bytes d = RegionInfo(40, 30, 0, 0, 0);
  d.push_back(1);
  // The data is cut before Segment() wraps it, so the fault lies in the MMR data and not in the
  // segment around it. The page has no end-of-page segment either, and decoding must still
  // succeed.
  d.insert(d.end(), coded.begin(), coded.begin() + static_cast<long>(coded.size() / 3));
  const Bytes page = Cat({Segment(0, 48, 1, {}, PageInfo(40, 30)), Segment(1, 38, 1, {}, d)});
  const Decoded ours = DecodeOurs(page);
  ASSERT_TRUE(ours.Error.empty()) << ours.Error;
  ASSERT_EQ(ours.H, 30);
  // The last rows are white; the first rows are those of the picture.
  const Bytes src = pic.Packed();
  // 40 pixels at 8 to a byte. Row 29, the last one, is therefore bytes 145 to 149, and a stored 0
  // bit is white.
  const int stride = 5;
  for (int x = 0; x < stride; ++x) EXPECT_EQ(ours.Rows[29 * stride + x], 0) << x;
  // Compares the first row only, since how many rows a third of the data reaches depends on how
  // the picture was coded.
  EXPECT_TRUE(std::equal(src.begin(), src.begin() + stride, ours.Rows.begin()));
}

// A refinement region refines either the intermediate region it refers to or, referring
// to none, the page under it. jbig2dec decodes neither form the way it decodes the same
// refinement procedure inside text regions (where the two decoders agree, see the text
// tests), so these are checked against the coded picture.
TEST(JBIG2Refinement, RefinementRegionsMatchTheSourceAndReference) {
  // The last two cases refine an intermediate region, the other five the page. Moved adaptive
  // pixels occur only with template 0, as refinement template 1 has none.
  const struct {
    int Template;
    bool TPGRON;
    bool MovedAT;
    bool OfPage;
  } cases[] = {{0, false, false, true}, {0, true, false, true}, {1, false, false, true},
               {1, true, false, true},  {0, false, true, true}, {0, true, false, false},
               {1, false, false, false}};
  int seed = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE("template " + std::to_string(c.Template) + (c.TPGRON ? " TPGRON" : "") +
                 (c.MovedAT ? " AT" : "") + (c.OfPage ? " of the page" : " of a region"));
    const int w = 57, h = 41, px = 5, py = 3;
    const Bitmap base = MakePicture(w, h, static_cast<uint64_t>(seed++), 8, 0);
    Bitmap target = base;
    // The target is the base picture with 60 random writes. A write may hit a pixel that already
    // has that value, so at most 60 pixels differ and the reference stays a close match, as
    // refinement coding expects.
    Rng r(static_cast<uint64_t>(seed));
    for (int i = 0; i < 60; ++i)
      target.Set(r.Range(0, w - 1), r.Range(0, h - 1), static_cast<int>(r.Next() & 1));
    GenericOpts go;
    go.Nominal();
    RefineOpts ro;
    ro.Template = c.Template;
    ro.TPGRON = c.TPGRON;
    if (c.MovedAT) {
      ro.ATX[0] = -2;
      ro.ATY[0] = -1;
      ro.ATX[1] = 1;
      ro.ATY[1] = 2;
    }
    Bytes rd = RegionInfo(w, h, px, py, 0);
    // Bit 0 of the flags is the template and bit 1 is TPGRON, so template 1 with TPGRON gives 3.
    rd.push_back(static_cast<uint8_t>(c.Template | (c.TPGRON ? 2 : 0)));
    // Template 0 alone is followed by its two adaptive pixels, as signed bytes in x, y order: -2
    // is written as 0xFE. For template 1 these four bytes must be left out, or the decoder would
    // take them for coded data.
    if (c.Template == 0)
      for (int i = 0; i < 2; ++i) {
        rd.push_back(static_cast<uint8_t>(static_cast<int8_t>(ro.ATX[i])));
        rd.push_back(static_cast<uint8_t>(static_cast<int8_t>(ro.ATY[i])));
      }
    // Rebuilds what the page holds once segment 1 is drawn: the base picture at (5, 3) on white.
    // The encoder needs the same reference as the decoder, including the white pixels around the
    // region, because contexts at the region's edge reach outside it.
    Bitmap pageBefore(70, 50);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pageBefore.Set(x + px, y + py, base.Get(x, y));
    MQEncoder e;
    // Refinement template 0 forms its context from 13 pixels, hence 2^13 = 8192 entries; template
    // 1 uses 10 and fits as well.
    Contexts cx(8192);
    // The reference is read at (x - DX, y - DY). With the whole page as reference, DX = -5 and DY
    // = -3 make region pixel (0, 0) look at page pixel (5, 3). An intermediate region has the same
    // origin as its refinement and needs no offset.
    if (c.OfPage) {
      ro.DX = -px;
      ro.DY = -py;
      EncodeRefinement(e, cx, target, pageBefore, ro);
    } else {
      EncodeRefinement(e, cx, target, base, ro);
    }
    const Bytes coded = e.Finish();
    rd.insert(rd.end(), coded.begin(), coded.end());
    // Type 38 draws the base on the page at once, and the refinement (type 42) then refers to
    // nothing. Type 36 keeps the base as an intermediate region that never reaches the page by
    // itself, and the refinement must name segment 1.
    const Bytes page =
        Cat({Segment(0, 48, 1, {}, PageInfo(70, 50)),
             Segment(1, c.OfPage ? 38 : 36, 1, {}, GenericRegionData(base, px, py, 0, go)),
             Segment(2, 42, 1, c.OfPage ? std::vector<uint32_t>{} : std::vector<uint32_t>{1}, rd),
             EndOfPage()});
    const Decoded ours = DecodeOurs(page);
    ASSERT_TRUE(ours.Error.empty()) << ours.Error;
    // Holds the target alone. In the page form a base pixel that the target clears must therefore
    // turn white, so the refined region has to take the place of what was under it.
    Bitmap expected(70, 50);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) expected.Set(x + px, y + py, target.Get(x, y));
    EXPECT_TRUE(SameImage(ours, 70, 50, expected.Packed()));
    if (c.OfPage) {
      ExpectSurvivesDamage(page, nullptr, static_cast<uint64_t>(seed), 40);
    }
  }
}

// Regions land at their position with their operator on a page-sized bitmap, also when
// the page holds a single region.
TEST(JBIG2Page, RegionsAreComposedAtTheirPlaceWithTheirOperator) {
  ASSERT_TRUE(HaveTool("jbig2dec"));
  // One set of default options codes both pictures; only the position and the operator change
  // between cases.
  GenericOpts o;
  o.Nominal();
  const Bitmap a = MakePicture(21, 13, 5, 6, 0), b = MakePicture(30, 9, 6, 6, 0);
  // The operators are numbered 0 OR, 1 AND, 2 XOR, 3 XNOR and 4 REPLACE. AND is tried on a black
  // page, since on a white one the result would be white whatever the region held.
  const struct {
    const char* Name;
    int DefPixel;
    int Op;
    bool Two;
  } cases[] = {{"single OR", 0, 0, false},
               {"single on black page AND", 1, 1, false},
               {"two XOR", 0, 2, true},
               {"two XNOR", 1, 3, true},
               {"two REPLACE", 0, 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<Bytes> segs = {Segment(0, 48, 1, {}, PageInfo(64, 40, c.DefPixel)),
                               Segment(1, 38, 1, {}, GenericRegionData(a, 13, 7, c.Op, o))};
    // The first region covers columns 13 to 33 and rows 7 to 19, the second columns 20 to 49 and
    // rows 12 to 20. They share 14 x 8 pixels, where the operator and the order of drawing show.
    // Neither column is a multiple of 8, so source bytes straddle destination bytes.
    if (c.Two) segs.push_back(Segment(2, 38, 1, {}, GenericRegionData(b, 20, 12, c.Op, o)));
    segs.push_back(EndOfPage());
    Bytes page;
    for (const Bytes& s : segs) page.insert(page.end(), s.begin(), s.end());
    Bitmap expected(64, 40);
    for (auto& p : expected.P) p = static_cast<uint8_t>(c.DefPixel);
    // A plain pixel-by-pixel model of composition, to be compared with the decoder's result. It
    // touches only pixels under the source, so the rest of the page keeps its default value.
    auto put = [&](const Bitmap& src, int x0, int y0) {
      for (int y = 0; y < src.H; ++y)
        for (int x = 0; x < src.W; ++x) {
          const int t = expected.Get(x0 + x, y0 + y), s = src.Get(x, y);
          const int v = c.Op == 0   ? (t | s)
                        : c.Op == 1 ? (t & s)
                        : c.Op == 2 ? (t ^ s)
                        : c.Op == 3 ? 1 - (t ^ s)
                                    : s;
          expected.Set(x0 + x, y0 + y, v);
        }
    };
    put(a, 13, 7);
    if (c.Two) put(b, 20, 12);
    const Decoded ours = DecodeOurs(page);
    ASSERT_TRUE(ours.Error.empty()) << ours.Error;
    EXPECT_TRUE(SameImage(ours, 64, 40, expected.Packed()));
    const Pbm ref = ReferenceDecode(page);
    ASSERT_GE(ref.W, 0);
    EXPECT_TRUE(SameImage(ours, ref.W, ref.H, ref.Rows));
  }
}

// The height 0xFFFFFFFF means unknown, and 0x8000 | 16 marks the page as striped with stripes of
// at most 16 rows. Each end-of-stripe segment (type 50) carries the number of its last row, so the
// stripes are rows 0 to 9 and 10 to 24, and the page is 24 + 1 = 25 rows high. The second region
// ends at row 19; rows 20 to 24 must still exist and be white.
TEST(JBIG2Page, StripedPageOfUnknownHeightTakesItsEndRows) {
  GenericOpts o;
  o.Nominal();
  const Bitmap a = MakePicture(32, 10, 8, 5, 0), b = MakePicture(32, 10, 9, 5, 0);
  Bytes eos1, eos2;
  Put32(eos1, 9);
  Put32(eos2, 24);
  const Bytes page =
      Cat({Segment(0, 48, 1, {}, PageInfo(32, 0xFFFFFFFF, 0, 0, true, 0x8000 | 16)),
           Segment(1, 38, 1, {}, GenericRegionData(a, 0, 0, 0, o)), Segment(2, 50, 1, {}, eos1),
           Segment(3, 38, 1, {}, GenericRegionData(b, 0, 10, 0, o)), Segment(4, 50, 1, {}, eos2),
           EndOfPage()});
  const Decoded ours = DecodeOurs(page);
  ASSERT_TRUE(ours.Error.empty()) << ours.Error;
  EXPECT_EQ(ours.W, 32);
  EXPECT_EQ(ours.H, 25);
  Bitmap expected(32, 25);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 32; ++x) {
      expected.Set(x, y, a.Get(x, y));
      expected.Set(x, y + 10, b.Get(x, y));
    }
  EXPECT_TRUE(SameImage(ours, 32, 25, expected.Packed()));
  // jbig2dec ends such a page after its last region rather than its last end row: the
  // rows they share agree.
  if (HaveTool("jbig2dec")) {
    // jbig2dec's page is 10 + 10 = 20 rows high, so our image is cut to 20 rows of 4 bytes before
    // the two are compared.
    const Pbm ref = ReferenceDecode(page);
    ASSERT_EQ(ref.H, 20);
    Decoded top = ours;
    top.H = 20;
    top.Rows.resize(20 * 4);
    EXPECT_TRUE(SameImage(top, ref.W, ref.H, ref.Rows));
  }
}

TEST(JBIG2Page, PageSizeIsBoundedByTheImageAndALimit) {
  GenericOpts o;
  o.Nominal();
  const Bitmap a = MakePicture(16, 16, 3, 4, 0);
  // A page that claims 2^31 x 2^31 pixels fails cleanly instead of allocating.
  {
    const Bytes page = Cat({Segment(0, 48, 1, {}, PageInfo(0x7FFFFFFF, 0x7FFFFFFF)),
                            Segment(1, 38, 1, {}, GenericRegionData(a, 0, 0, 0, o))});
    const Decoded ours = DecodeOurs(page);
    EXPECT_FALSE(ours.Error.empty());
  }
  // With the image's size known the page is cut to it.
  {
    const Bytes page = Cat({Segment(0, 48, 1, {}, PageInfo(0x7FFFFFFF, 0x7FFFFFFF)),
                            Segment(1, 38, 1, {}, GenericRegionData(a, 0, 0, 0, o))});
    // The last two arguments give the image's size. The same page that fails above decodes here,
    // because 16 x 16 now bounds it.
    const Decoded ours = DecodeOurs(page, nullptr, 16, 16);
    ASSERT_TRUE(ours.Error.empty()) << ours.Error;
    EXPECT_TRUE(SameImage(ours, 16, 16, a.Packed()));
  }
  // A striped page of unknown height whose end row is huge stops at the image height.
  {
    Bytes eos;
    Put32(eos, 0xFFFFFFF0u);
    const Bytes page =
        Cat({Segment(0, 48, 1, {}, PageInfo(16, 0xFFFFFFFF, 0, 0, true, 0x8000 | 16)),
             Segment(1, 38, 1, {}, GenericRegionData(a, 0, 0, 0, o)), Segment(2, 50, 1, {}, eos)});
    // The region fills 16 rows and the image has 20, so the height must come from the image and
    // not from the last region or the end row.
    const Decoded ours = DecodeOurs(page, nullptr, 16, 20);
    ASSERT_TRUE(ours.Error.empty()) << ours.Error;
    EXPECT_EQ(ours.H, 20);
    const Decoded unbounded = DecodeOurs(page);
    // Without an image size either outcome is accepted: an error, or a page of no more than 2^24
    // rows.
    EXPECT_TRUE(!unbounded.Error.empty() || unbounded.H <= (1 << 24));
  }
}

TEST(JBIG2Page, DeliveryInvertsBytesAndResets) {
  // An all-white 16 x 2 page: every stored byte is 0, delivered as 255.
  const Bytes page = Cat({Segment(0, 48, 1, {}, PageInfo(16, 2))});
  TkvJBIG2Decoder d(page, nullptr, true);
  // Two bytes a row and two rows make four bytes. The read after them returns -1 and leaves the
  // position at 4.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.GetChar(), 255);
  EXPECT_EQ(d.GetChar(), -1);
  EXPECT_EQ(d.GetPosition(), 4);
  d.Reset();
  EXPECT_EQ(d.GetPosition(), 0);
  // LookChar is expected to give the stored byte, 0, where GetChar delivers the inverted 255 for
  // the same position.
  EXPECT_EQ(d.LookChar(), 0);
  EXPECT_EQ(d.GetChar(), 255);
  // Default pixel 1 and no regions: all black, delivered as 0.
  TkvJBIG2Decoder black(Cat({Segment(0, 48, 1, {}, PageInfo(9, 1, 1))}), nullptr, true);
  EXPECT_EQ(black.GetChar(), 0);
  // Nine black pixels are stored as 0xFF and 0x80, with seven zero padding bits. Inverted, they
  // become 0x00 and 0x7F.
  EXPECT_EQ(black.GetChar(), 0x7F);  // the padding bits after the ninth pixel are white
  EXPECT_EQ(black.GetChar(), -1);
}

TEST(JBIG2Page, HeadersOfEveryShapeParse) {
  GenericOpts o;
  o.Nominal();
  const Bitmap a = MakePicture(8, 8, 11, 3, 0);
  // Four referred-to segments in the short form, an unknown segment type that is skipped,
  // and an end-of-file segment after which nothing is read.
  Bytes junk = {1, 2, 3, 4, 5};
  const Bytes page =
      Cat({Segment(0, 48, 1, {}, PageInfo(8, 8)), Segment(1, 62, 1, {}, junk),
           Segment(2, 52, 0, {}, {}), Segment(3, 53, 0, {}, {}), Segment(4, 52, 0, {}, {}),
           Segment(5, 38, 1, {}, GenericRegionData(a, 0, 0, 0, o)),
           Segment(6, 62, 1, {2, 3, 4, 1}, {}), Segment(7, 51, 0, {}, {}),
           Segment(8, 38, 1, {}, GenericRegionData(MakePicture(8, 8, 12), 0, 0, 2, o))});
  // Segment 8 would XOR another picture over the first, so the result equals the first picture
  // only if reading stops at the end-of-file segment (type 51) before it.
  const Decoded ours = DecodeOurs(page);
  ASSERT_TRUE(ours.Error.empty()) << ours.Error;
  EXPECT_TRUE(SameImage(ours, 8, 8, a.Packed()));
}

// Hand-made hostile headers: each ends with an error or an image, within bounded memory.
TEST(JBIG2Errors, HostileHeadersEndCleanly) {
  GenericOpts o;
  o.Nominal();
  const Bitmap a = MakePicture(8, 8, 11, 3, 0);
  // Wraps region data in a 64 x 64 page as segment 1. Type 38 is a generic region; the text cases
  // pass 6.
  auto withRegion = [&](const Bytes& regionData, int type = 38, std::vector<uint32_t> refs = {}) {
    return Cat({Segment(0, 48, 1, {}, PageInfo(64, 64)), Segment(1, type, 1, refs, regionData)});
  };
  // Flags 0 select template 0, so eight adaptive pixel bytes follow, and just two bytes of coded
  // data are left for a region of almost 2^62 pixels.
  Bytes hugeRegion = RegionInfo(0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0);
  hugeRegion.push_back(0);
  hugeRegion.insert(hugeRegion.end(), {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE, 0, 0});
  Bytes hugeMMR = RegionInfo(0x00FFFFFF, 64, 0, 0, 0);
  hugeMMR.push_back(1);
  // The adaptive pixels are (-128, -128), (127, -128), (-128, 127) and (127, 127). The last two
  // point 127 rows below the pixel being decoded, at rows that have no content yet.
  Bytes farAT = RegionInfo(16, 16, 0, 0, 0);
  farAT.push_back(0);
  farAT.insert(farAT.end(),
               {0x80, 0x80, 0x7F, 0x80, 0x80, 0x7F, 0x7F, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8});
  Bytes manyInstances = RegionInfo(32, 32, 0, 0, 0);
  Put16(manyInstances, 0);
  Put32(manyInstances, 0xFFFFFFFF);
  manyInstances.insert(manyInstances.end(), 16, 0x55);
  Bytes manySymbols;
  Put16(manySymbols, 0);
  manySymbols.insert(manySymbols.end(), {3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE});
  Put32(manySymbols, 0xFFFFFFFF);
  Put32(manySymbols, 0xFFFFFFFF);
  manySymbols.insert(manySymbols.end(), 32, 0xA5);
  // Patterns of 255 x 255 with a highest index of 2^32 - 1. Their number, 2^32, wraps to 0 in 32
  // bits, and the collective bitmap would be 255 * 2^32 pixels wide.
  Bytes hugePatterns = {0, 255, 255};
  Put32(hugePatterns, 0xFFFFFFFF);
  // A grid of 2^32 - 1 cells each way with a step of 256, which is one pixel as grid vectors count
  // in 1/256. It serves two cases: behind the huge dictionary, and behind the small valid one
  // below, where the grid itself is the problem.
  Bytes bigGrid = RegionInfo(64, 64, 0, 0, 0);
  bigGrid.push_back(0);
  Put32(bigGrid, 0xFFFFFFFF);
  Put32(bigGrid, 0xFFFFFFFF);
  Put32(bigGrid, 0);
  Put32(bigGrid, 0);
  Put16(bigGrid, 256);
  Put16(bigGrid, 0);
  Bytes patterns = {0, 4, 4};
  Put32(patterns, 1);
  patterns.insert(patterns.end(), 8, 0x33);
  Bytes huffText = RegionInfo(32, 32, 0, 0, 0);
  Put16(huffText, 1);
  Put16(huffText, 0x7FFF);  // every table a user table, none referred to
  Put32(huffText, 3);
  // A segment header written by hand, as the count is the point here. The top three bits set
  // choose the long form and the other 29 hold the count; its retention flags alone would take
  // 2^26 bytes, but 40 bytes follow.
  Bytes longRefs;
  Put32(longRefs, 5);
  longRefs.push_back(38);
  Put32(longRefs, 0xFFFFFFFF);  // long form, 2^29 - 1 referred-to segments
  longRefs.insert(longRefs.end(), 40, 0);
  Bytes table;
  table.push_back(0x77);  // HTPS 8, HTRS 8
  // The range runs from -2^31 to 2^31 - 1. Its width, 2^32 - 1, does not fit a signed 32-bit
  // value.
  Put32(table, 0x80000000u);
  Put32(table, 0x7FFFFFFF);
  table.insert(table.end(), 20, 0xFF);
  const struct {
    const char* Name;
    Bytes Page;
  } cases[] = {
      {"region of 2^31 x 2^31", withRegion(hugeRegion)},
      {"MMR region wider than its data", withRegion(hugeMMR)},
      {"AT pixels at the far corners", withRegion(farAT)},
      {"2^32 - 1 text instances", withRegion(manyInstances, 6)},
      {"2^32 - 1 new symbols",
       Cat({Segment(0, 48, 1, {}, PageInfo(64, 64)), Segment(1, 0, 1, {}, manySymbols)})},
      {"huge pattern dictionary",
       Cat({Segment(0, 48, 1, {}, PageInfo(64, 64)), Segment(1, 16, 1, {}, hugePatterns),
            Segment(2, 22, 1, {1}, bigGrid)})},
      {"huge halftone grid",
       Cat({Segment(0, 48, 1, {}, PageInfo(64, 64)), Segment(1, 16, 1, {}, patterns),
            Segment(2, 22, 1, {1}, bigGrid)})},
      {"Huffman text without its tables", withRegion(huffText, 6)},
      {"long-form referred-to count", Cat({Segment(0, 48, 1, {}, PageInfo(64, 64)), longRefs})},
      {"code table with a huge range",
       Cat({Segment(0, 48, 1, {}, PageInfo(64, 64)), Segment(1, 53, 1, {}, table),
            Segment(2, 6, 1, {1}, huffText)})},
      {"data length past the end",
       Cat({Segment(0, 48, 1, {}, PageInfo(16, 16)),
            Bytes{0, 0, 0, 1, 38, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2}})},
      {"page information cut short", Cat({Segment(0, 48, 1, {}, Bytes{0, 0, 1})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Decoded ours = DecodeOurs(c.Page);
    // Both an error and an image are acceptable, but an image must have all its rows: 512 bytes
    // for a 64 x 64 page, for instance.
    if (ours.Error.empty()) {
      EXPECT_EQ(ours.Rows.size(), static_cast<size_t>((ours.W + 7) / 8) * ours.H);
    }
  }
  (void)a;
}

// Unlike the hostile headers above, these pages have nothing that could be shown, so an error is
// required and an image would be a failure.
TEST(JBIG2Errors, StructuralFaultsFailTheImageWithAnError) {
  GenericOpts o;
  o.Nominal();
  const Bitmap a = MakePicture(8, 8, 11, 3, 0);
  Bytes rd = RegionInfo(8, 8, 0, 0, 0);
  rd.push_back(0);
  rd.insert(rd.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  const struct {
    const char* Name;
    Bytes Page;
  } cases[] = {
      {"no page information", Cat({Segment(1, 38, 1, {}, GenericRegionData(a, 0, 0, 0, o))})},
      {"refinement of a missing segment",
       Cat({Segment(0, 48, 1, {}, PageInfo(8, 8)), Segment(2, 42, 1, {1}, rd)})},
      {"no page 1", Cat({Segment(0, 48, 2, {}, PageInfo(8, 8))})},
      {"empty data", Bytes{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Decoded ours = DecodeOurs(c.Page);
    EXPECT_FALSE(ours.Error.empty());
  }
}

TEST(JBIG2Bitmap, BlitCombinesOnlyTheSourcePixels) {
  TkvImageBitmap src(8, 1);
  src.SetByte(0, 0xFF);
  // The source is eight black pixels. At column 3 they cover the low five bits of byte 0 and the
  // high three of byte 1, so REPLACE turns 0xAA, 0xAA into 0xBF, 0xEA. AND and XNOR show that
  // uncovered bits are left alone: treated as white source pixels, they would be cleared by AND
  // and set by XNOR. At -3 five pixels remain (0xF8), at 13 three (0x07).
  const struct {
    int64_t X;
    FCombinationOPerator Op;
    uint8_t Start0, Start1;
    uint8_t Want0, Want1;
  } cases[] = {
      {3, OROP, 0x00, 0x00, 0x1F, 0xE0},   {3, REPLACEOP, 0xAA, 0xAA, 0xBF, 0xEA},
      {3, ANDOP, 0xAA, 0x55, 0xAA, 0x55},  {3, XOROP, 0xFF, 0xFF, 0xE0, 0x1F},
      {3, XNOROP, 0x00, 0x00, 0x00, 0x00}, {-3, OROP, 0x00, 0x00, 0xF8, 0x00},
      {0, XOROP, 0x0F, 0x00, 0xF0, 0x00},  {13, OROP, 0x00, 0x00, 0x00, 0x07},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.X) + " op " + std::to_string(c.Op));
    TkvImageBitmap t(16, 2);
    t.SetByte(0, c.Start0);
    t.SetByte(1, c.Start1);
    t.Blit(src, c.X, 0, c.Op);
    EXPECT_EQ(t.GetByte(0), c.Want0);
    EXPECT_EQ(t.GetByte(1), c.Want1);
    EXPECT_EQ(t.GetByte(2), 0);  // the second row is untouched
  }
  TkvImageBitmap t(16, 2);
  t.Blit(src, 0, 2, OROP);   // below the last row: nothing
  t.Blit(src, -8, 0, OROP);  // left of column 0: nothing
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.GetByte(i), 0);
}

TEST(JBIG2Entropy, StandardHuffmanTables) {
  auto data = [](std::initializer_list<uint8_t> b) {
    return std::make_shared<const std::vector<uint8_t>>(b);
  };
  // B.1: 10 then 00000101 -> 16 + 5.
  TkvIOStream s1(data({0x81, 0x40}));
  EXPECT_EQ(TkvStandardTables::GetTable(1).Decode(s1), 21);
  // B.3 lower range (11111111 then 32 bits of 3) -> -257 - 3.
  TkvIOStream s3(data({0xFF, 0x00, 0x00, 0x00, 0x03}));
  EXPECT_EQ(TkvStandardTables::GetTable(3).Decode(s3), -260);
  // B.2 out-of-band line 111111.
  TkvIOStream s2(data({0xFC}));
  EXPECT_EQ(TkvStandardTables::GetTable(2).Decode(s2), JBIG2OOB);
  // B.15 code 0 -> 0; 100 -> -1.
  TkvIOStream s15(data({0x40}));
  EXPECT_EQ(TkvStandardTables::GetTable(15).Decode(s15), 0);
  // Reads on in the same stream. The byte 0x40 is 0, then 100, then padding, so -1 comes out only
  // if the first call consumed exactly one bit.
  EXPECT_EQ(TkvStandardTables::GetTable(15).Decode(s15), -1);
  // Data that ends inside a code raises.
  TkvIOStream se(data({}));
  EXPECT_THROW(TkvStandardTables::GetTable(1).Decode(se), TkvJBIG2Exception);
}

TEST(JBIG2Entropy, BitReaderEdges) {
  auto d = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{0xA5, 0x3C, 0x81});
  TkvIOStream s(d);
  // 0xA5 is 10100101: the first three bits, 101, give 5. The next read crosses the byte boundary
  // and joins 00101 with 001 into 0x29.
  EXPECT_EQ(s.ReadBits(3), 5);
  EXPECT_EQ(s.ReadBits(8), 0x29);  // last 5 bits of 0xA5, first 3 of 0x3C
  // Drops the five unread bits of 0x3C and moves to byte 2. The second call changes nothing, since
  // the reader is already at a byte boundary.
  s.SkipBits();
  EXPECT_EQ(s.GetStreamPos(), 2);
  s.SkipBits();
  EXPECT_EQ(s.GetStreamPos(), 2);
  EXPECT_EQ(s.ReadInt32(), 0x81FFFFFF);  // a missing byte reads as 0xFF
  EXPECT_EQ(s.ReadInt32(), -1);
  // A seek to 100 stops at 3, the length of the data.
  EXPECT_EQ(s.Seek(0, 100), 3);
}

}  // namespace
