// The JBIG2Decode and JPXDecode filter streams over kit streams.
#include <gtest/gtest.h>

#include <cstring>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/streams/JBIG2Stream.h"
#include "pdf/core/streams/JPXStream.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/render/JBIG2TestSupport.h"
#include "platform/graphics/Graphics.h"

using namespace vellumo;
using namespace jbig2test;

namespace {

// A kit stream over a copy of the bytes (one reference, released by the caller or by an
// owning filter).
TkvStream* KitStream(const Bytes& b) {
  return new TkvMemoryStream(new TMemoryStream(b), 0, 0, false, true);
}

Bytes ReadAllChars(TkvStream& s) {
  Bytes out;
  for (int32_t c = s.GetChar(); c >= 0; c = s.GetChar()) out.push_back(static_cast<uint8_t>(c));
  return out;
}

// A page whose text region uses a symbol dictionary kept in the globals.
struct GlobalsFixture {
  Bytes Globals, Page;
  int W = 48, H = 24;
  GlobalsFixture() {
    std::vector<Bitmap> syms = {MakePicture(6, 8, 1, 3, 50), MakePicture(5, 8, 2, 3, 50),
                                MakePicture(7, 9, 3, 3, 50)};
    // Dictionary: one height class per height, exported whole.
    Bytes d;
    Put16(d, 0);
    for (int v : {3, -1, -3, -1, 2, -2, -2, -2})
      d.push_back(static_cast<uint8_t>(static_cast<int8_t>(v)));
    Put32(d, 3);
    Put32(d, 3);
    MQEncoder e;
    Contexts gcx(65536), iadh(512), iadw(512), iaex(512);
    GenericOpts o;
    o.Nominal();
    EncodeInt(e, iadh, 8);
    EncodeInt(e, iadw, 6);
    EncodeGeneric(e, gcx, syms[0], o);
    EncodeInt(e, iadw, -1);
    EncodeGeneric(e, gcx, syms[1], o);
    EncodeInt(e, iadw, 0, true);
    EncodeInt(e, iadh, 1);
    EncodeInt(e, iadw, 7);
    EncodeGeneric(e, gcx, syms[2], o);
    EncodeInt(e, iadw, 0, true);
    EncodeInt(e, iaex, 0);
    EncodeInt(e, iaex, 3);
    Bytes coded = e.Finish();
    d.insert(d.end(), coded.begin(), coded.end());
    Globals = Segment(0, 0, 0, {}, d);
    // Text region: three symbols on one strip at T = 10, S = 2, 12, 30.
    Bytes t = RegionInfo(W, H, 0, 0, 0);
    Put16(t, 1 << 4);  // top-left corner
    Put32(t, 3);
    MQEncoder te;
    Contexts dt(512), fs(512), ds(512), id(4);
    EncodeInt(te, dt, 0);
    EncodeInt(te, dt, 10);
    EncodeInt(te, fs, 2);
    EncodeIAID(te, id, 0, 2);
    EncodeInt(te, ds, 12 - (2 + 6 - 1));
    EncodeIAID(te, id, 1, 2);
    EncodeInt(te, ds, 30 - (12 + 5 - 1));
    EncodeIAID(te, id, 2, 2);
    EncodeInt(te, ds, 0, true);
    coded = te.Finish();
    t.insert(t.end(), coded.begin(), coded.end());
    Page = Cat({Segment(1, 48, 1, {}, PageInfo(W, H)), Segment(2, 6, 1, {0}, t),
                Segment(3, 49, 1, {}, {})});
  }
};

TEST(JBIG2Stream, DecodesWithTheGlobalSegmentsLikeTheReference) {
  ASSERT_TRUE(HaveTool("jbig2dec"));
  GlobalsFixture f;
  TkvStream* globals = KitStream(f.Globals);
  TkvJBIG2Stream s(KitStream(f.Page), globals, true, true);
  ReleaseStream(globals);  // the filter keeps its own reference
  EXPECT_EQ(s.GetType(), stJBIG2);
  EXPECT_FALSE(s.isWhiteHigh());
  const Bytes got = ReadAllChars(s);
  const Pbm ref = ReferenceDecode(f.Page, &f.Globals);
  ASSERT_EQ(ref.W, f.W);
  Decoded d;
  d.W = f.W;
  d.H = f.H;
  for (uint8_t b : got)
    d.Rows.push_back(static_cast<uint8_t>(b ^ 0xFF));  // delivered with 1 = white
  EXPECT_TRUE(SameImage(d, ref.W, ref.H, ref.Rows));
  bool anyBlack = false;
  for (uint8_t b : d.Rows) anyBlack = anyBlack || b != 0;
  EXPECT_TRUE(anyBlack);
  // Reset delivers the same bytes again; Stream() hands the undecoded source back.
  s.Reset();
  EXPECT_EQ(ReadAllChars(s), got);
  TkvStream* src = s.Stream();
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->GetChar(), f.Page[0]);
  EXPECT_NE(s.getGlobalCtx(), nullptr);
}

TEST(JBIG2Stream, WithoutGlobalsAndWithoutDecoder) {
  GlobalsFixture f;
  // The page refers to a dictionary that only the globals hold: reading fails cleanly.
  {
    TkvJBIG2Stream s(KitStream(f.Page), nullptr, true, true);
    EXPECT_THROW(s.GetChar(), Exception);
    EXPECT_EQ(s.GetChar(), -1);
  }
  // A stream without a decoder reads as empty.
  {
    TkvStream* src = KitStream(f.Page);
    TkvJBIG2Stream s(src, false);
    EXPECT_EQ(s.GetChar(), -1);
    EXPECT_TRUE(s.isWhiteHigh());
    ReleaseStream(src);
  }
  // A generic region page needs no globals.
  {
    GenericOpts o;
    o.Nominal();
    const Bitmap pic = MakePicture(20, 10, 4, 5, 0);
    const Bytes page = Cat({Segment(0, 48, 1, {}, PageInfo(20, 10)),
                            Segment(1, 38, 1, {}, GenericRegionData(pic, 0, 0, 0, o))});
    TkvJBIG2Stream s(KitStream(page), nullptr, true, true);
    const Bytes got = ReadAllChars(s);
    const Bytes want = pic.Packed();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(static_cast<uint8_t>(got[i] ^ 0xFF) & (i % 3 == 2 ? 0xF0 : 0xFF), want[i]);
  }
}

TEST(JBIG2Stream, DecodeArrayAndImageSize) {
  GlobalsFixture f;
  TkvJBIG2Stream plain(KitStream(f.Page), true);
  EXPECT_TRUE(plain.isWhiteHigh());
  TkvPDArray decode(nullptr);
  decode.Add(std::make_unique<TkvPDInteger>(1));
  decode.Add(std::make_unique<TkvPDInteger>(0));
  plain.SetDecodeArray(&decode);
  EXPECT_FALSE(plain.isWhiteHigh());
  // A page that claims 2^31 rows is cut to the image's /Height.
  GenericOpts o;
  o.Nominal();
  const Bitmap pic = MakePicture(16, 4, 4, 5, 0);
  const Bytes page = Cat({Segment(0, 48, 1, {}, PageInfo(16, 0x7FFFFFFF)),
                          Segment(1, 38, 1, {}, GenericRegionData(pic, 0, 0, 0, o))});
  TkvJBIG2Stream big(KitStream(page), nullptr, true, true);
  big.SetImageSize(16, 4);
  EXPECT_EQ(ReadAllChars(big).size(), 8u);
}

TEST(JPXStream, PassesTheCodestreamAndWritesABitmapFile) {
  Bytes j2k;
  {
    char tmpl[] = "/tmp/vellumo_jpxf_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    Bytes ppm;
    const std::string header = "P6\n24 16\n255\n";
    ppm.assign(header.begin(), header.end());
    for (int i = 0; i < 24 * 16 * 3; ++i) ppm.push_back(static_cast<uint8_t>(i * 7));
    WriteFile(dir + "/a.ppm", ppm);
    ASSERT_EQ(
        std::system(("opj_compress -n 2 -i " + dir + "/a.ppm -o " + dir + "/a.j2k >/dev/null 2>&1")
                        .c_str()),
        0);
    j2k = ReadFile(dir + "/a.j2k");
    std::system(("rm -rf " + dir).c_str());
  }
  {
    TkvJPXStream s(KitStream(j2k), true);
    EXPECT_EQ(s.GetType(), stJPX);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(ReadAllChars(s), j2k);  // the codestream bytes unchanged
    TMemoryStream bmp;
    bmp.WriteString("stale bytes that must go");
    s.GetDecodedStream(bmp);
    EXPECT_EQ(bmp.GetPosition(), 0);
    ASSERT_GT(bmp.GetSize(), 54);
    EXPECT_EQ(bmp.Bytes()[0], 'B');
    EXPECT_EQ(bmp.Bytes()[1], 'M');
    TBitmap back;
    back.LoadFromStream(bmp);
    EXPECT_EQ(back.GetWidth(), 24);
    EXPECT_EQ(back.GetHeight(), 16);
    EXPECT_EQ(back.GetPixelFormat(), pf24bit);
  }
  // Data that is no JPEG 2000: the bitmap file is still written, then the error is raised.
  {
    TkvJPXStream s(KitStream(Bytes{'n', 'o', 't', ' ', 'j', 'p', 'x', '!', '!'}), true);
    TMemoryStream bmp;
    EXPECT_THROW(s.GetDecodedStream(bmp), EInvalidGraphic);
    EXPECT_EQ(bmp.GetPosition(), 0);
    ASSERT_GE(bmp.GetSize(), 2);
    EXPECT_EQ(bmp.Bytes()[0], 'B');
  }
}

}  // namespace
