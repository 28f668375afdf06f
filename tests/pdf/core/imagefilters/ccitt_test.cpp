// CCITT fax decoding against fixtures made by libtiff's tools: a bilevel image
// drawn here is encoded by tiffcp (Group 3 one- and two-dimensional, with and
// without fill bits, Group 4) and tiff2pdf, and the decoded rows must be the
// image's own bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "ImageFilterTestUtil.h"
#include "pdf/core/streams/CCITTDecode.h"
#include "pdf/core/streams/CCITTStream.h"
#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {
namespace {

using namespace imagefilters_test;

// A bilevel test picture in PBM layout (1 = black): a disc, diagonal
// stripes, noise, bars, a black row, white rows, and runs longer than 2560.
TPnm MakePicture(int W, int H) {
  TPnm p;
  p.Kind = 4;
  p.Width = W;
  p.Height = H;
  // Each row takes whole bytes. For 2603 columns the stride is 326 bytes, or 2608 bits, so the
  // last byte of a row carries 5 padding bits that stay 0.
  const int stride = (W + 7) / 8;
  p.Data.assign(size_t(stride) * H, 0);
  // The fixed seed gives the same noise on every run, so a failing row can be reproduced.
  TRandom rnd(7);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      bool black = false;
      const int64_t dx = x - W / 4, dy = y - H / 2;
      if (dx * dx + dy * dy < int64_t(H / 3) * (H / 3)) black = true;
      // Stripes toggle the pixel instead of setting it, so they show white where they cross the
      // disc. They are 3 pixels wide, repeat every 97 columns and move 2 columns left per row.
      if (x < W / 2 && (x + 2 * y) % 97 < 3) black = !black;
      if (x > W * 6 / 10 && x < W * 7 / 10 && (rnd.Next() & 3) == 0) black = true;
      if (x > W * 8 / 10 && (x / 37) % 2 == 0 && y % 16 < 12) black = true;
      if (y == 5) black = true;
      // The order of these tests matters: the white rows must come after the disc, stripes, noise
      // and bars to wipe them out. With H = 6 there are no such rows, and the black row 5 is the
      // last one.
      if (y >= 10 && y < 14) black = false;
      if (y == H - 3 && x >= W - 5) black = true;  // a run to the right edge
      // Bits fill from the most significant end: x = 10 sets 0x20 in the second byte of the row.
      if (black) p.Data[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  return p;
}

// The strip data of a single-strip TIFF file (offsets and counts checked).
bool TiffStrip(const Bytes& T, Bytes& Out) {
  if (T.size() < 8) return false;
  const bool le = T[0] == 'I';
  auto u16 = [&](size_t o) -> uint32_t {
    return le ? T[o] | (T[o + 1] << 8) : (T[o] << 8) | T[o + 1];
  };
  // The top byte is widened to uint32_t before the shift, because a byte of 0x80 or more shifted
  // by 24 would not fit in a signed int.
  auto u32 = [&](size_t o) -> uint32_t {
    return le ? T[o] | (T[o + 1] << 8) | (T[o + 2] << 16) | (uint32_t(T[o + 3]) << 24)
              : (uint32_t(T[o]) << 24) | (T[o + 1] << 16) | (T[o + 2] << 8) | T[o + 3];
  };
  // Bytes 4 to 7 of the header hold the offset of the first image directory: a 16-bit entry count
  // followed by entries of 12 bytes each.
  size_t ifd = u32(4);
  if (ifd + 2 > T.size()) return false;
  uint32_t n = u16(ifd);
  uint32_t off = UINT32_MAX, cnt = UINT32_MAX;
  for (uint32_t i = 0; i < n; ++i) {
    size_t e = ifd + 2 + size_t(i) * 12;
    if (e + 12 > T.size()) return false;
    uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
    // Type 3 is a 16-bit SHORT, kept in the first two bytes of the value field. Read as 32 bits in
    // a big-endian file, a value of 100 would come out as 100 * 65536.
    uint32_t v = type == 3 ? u16(e + 8) : u32(e + 8);
    // Tags 273 (StripOffsets) and 279 (StripByteCounts) hold their value inside the entry only
    // when there is one strip. With more strips the field points to an array, which this reader
    // does not follow.
    if ((tag == 273 || tag == 279) && count != 1) return false;
    if (tag == 273) off = v;
    if (tag == 279) cnt = v;
  }
  // UINT32_MAX marks a tag that was not found. The sum is taken in size_t, so that where size_t is
  // 64 bits wide a large offset plus count cannot wrap round and pass the bounds check.
  if (off == UINT32_MAX || cnt == UINT32_MAX || size_t(off) + cnt > T.size()) return false;
  Out.assign(T.begin() + off, T.begin() + off + cnt);
  return true;
}

// Encoded forms of one picture. Ok turns true only after the last step has succeeded; until then
// some members may be filled and others empty, so tests must check it before they use the data.
struct TFixtures {
  TPnm Picture;
  Bytes G3, G3Fill, G3_2D, G3_2DFill, G4Tiff, G4Pdf;
  std::string G4PdfParms;
  bool Ok = false;
};

// Encodes the picture with every scheme once for the whole test program.
const TFixtures& Fixtures() {
  // The static initialiser runs on the first call only, and later calls return the same object. A
  // failed step is therefore not retried: Ok stays false and the tests that need the fixtures
  // skip.
  static TFixtures f = [] {
    TFixtures r;
    // At 2603 columns the all-black row is longer than 2560, the longest make-up code, so it needs
    // a make-up code and the terminating code for 43. The width is also no multiple of 8, which
    // brings the padding bits into play.
    r.Picture = MakePicture(2603, 120);
    TTempDir dir;
    if (!HaveTool("ppm2tiff") || !HaveTool("tiffcp") || !HaveTool("tiff2pdf") || !HaveTool("qpdf"))
      return r;
    WriteFileBytes(dir / "p.pbm", MakePnm(4, r.Picture.Width, r.Picture.Height, r.Picture.Data));
    if (!RunQuiet("ppm2tiff " + (dir / "p.pbm") + " " + (dir / "p.tif"))) return r;
    struct {
      const char* Scheme;
      Bytes* Out;
    } jobs[] = {{"g3", &r.G3},         {"g3:fill", &r.G3Fill}, {"g3:2d", &r.G3_2D},
                {"g3:2d:fill", &r.G3_2DFill}, {"g4", &r.G4Tiff}};
    for (auto& j : jobs) {
      std::string out = (dir / std::string("o_") + j.Scheme + ".tif");
      // Asking for 100000 rows per strip, far more than the picture has, puts the whole image into
      // one strip, as TiffStrip requires.
      if (!RunQuiet("tiffcp -r 100000 -c " + std::string(j.Scheme) + " " + (dir / "p.tif") + " " +
                    out))
        return r;
      if (!TiffStrip(ReadFileBytes(out), *j.Out)) return r;
    }
    // Group 4 inside a PDF, taken out raw with qpdf.
    std::string pdf = (dir / "g4.pdf");
    // This reads the file that the g4 job of the loop has left behind, so it must come after the
    // loop.
    if (!RunQuiet("tiff2pdf -o " + pdf + " " + (dir / "o_g4.tif"))) return r;
    std::string pages = Capture("qpdf --show-pages --with-images " + pdf);
    size_t at = pages.find("/Im1: ");
    if (at == std::string::npos) return r;
    // The offset of 6 skips the text "/Im1: " itself, and atoi stops at the space after the object
    // number.
    std::string obj = std::to_string(std::atoi(pages.c_str() + at + 6));
    r.G4PdfParms = Capture("qpdf --show-object=" + obj + " " + pdf);
    // With --raw-stream-data qpdf leaves the stream filter unapplied, so the file holds the Group
    // 4 bytes as they stand in the PDF.
    if (!RunQuiet("qpdf --show-object=" + obj + " --raw-stream-data " + pdf + " > " +
                  (dir / "raw")))
      return r;
    r.G4Pdf = ReadFileBytes(dir / "raw");
    r.Ok = !r.G4Pdf.empty();
    return r;
  }();
  return f;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so it must expand
// inside the test body, ahead of the first use of the fixture data.
#define REQUIRE_FIXTURES()                                                              \
  if (!Fixtures().Ok) GTEST_SKIP() << "libtiff-tools (ppm2tiff, tiffcp, tiff2pdf) or " \
                                      "qpdf missing: cannot make the CCITT fixtures";

// The test tables fill these members by position, so their order must stay as it is. A negative K
// selects Group 4, zero one-dimensional Group 3 and a positive K mixed one- and two-dimensional
// rows. The defaults are those PDF gives the CCITTFaxDecode parameters.
struct TParams {
  int32_t K = 0;
  bool EndOfLine = false;
  bool ByteAlign = false;
  int32_t Columns = 1728;
  int32_t Rows = 0;
  bool EndOfBlock = true;
  bool BlackIs1 = false;
};

// Limit caps the output, so that parameters which would yield gigabytes can be tested by their
// first bytes alone.
Bytes Decode(const Bytes& Data, const TParams& P, size_t Limit = size_t(1) << 30) {
  TkvCCITTStream s(NewSource(Data), P.K, P.EndOfLine, P.ByteAlign, P.Columns, P.Rows,
                   P.EndOfBlock, P.BlackIs1, true);
  return ReadAll(s, Limit);
}

// Number of leading rows of Out that equal the picture's rows (padding bits
// of each row's last byte are not compared).
int MatchingRows(const Bytes& Out, const TPnm& Pic, bool BlackIs1, int FirstRow = 0) {
  const size_t stride = size_t(Pic.Width + 7) / 8;
  // The mask keeps the valid bits of the last byte: a width of 2603 leaves 3 of them, so the shift
  // is 5 and the mask 0xE0. The outer % 8 turns the shift of 8 for a width divisible by 8 into 0,
  // which keeps the full byte.
  const uint8_t lastMask = uint8_t(0xFF << ((8 - Pic.Width % 8) % 8));
  int rows = 0;
  // Only complete rows count, and the loop ends with the picture. Surplus rows in Out go
  // unnoticed, so callers check the output size as well.
  for (size_t r = 0; (r + 1) * stride <= Out.size() && int(r) + FirstRow < Pic.Height; ++r) {
    for (size_t i = 0; i < stride; ++i) {
      uint8_t want = Pic.Data[(r + FirstRow) * stride + i];
      // The picture stores black as 1, while the decoder writes black as 0 unless BlackIs1 is set,
      // hence the inversion.
      if (!BlackIs1) want = uint8_t(~want);
      uint8_t got = Out[r * stride + i];
      uint8_t mask = i + 1 == stride ? lastMask : 0xFF;
      if ((want & mask) != (got & mask)) return rows;
    }
    ++rows;
  }
  return rows;
}

// Data is a pointer to a TFixtures member, so a case names its encoded form and the loop picks it
// from the shared fixtures with f.*c.Data.
struct TOracleCase {
  const char* Name;
  Bytes TFixtures::*Data;
  TParams Params;
};

TEST(CCITTDecodeTest, DecodesLibtiffDataToTheSourceBits) {
  REQUIRE_FIXTURES();
  const TFixtures& f = Fixtures();
  const int W = f.Picture.Width, H = f.Picture.Height;
  const TOracleCase cases[] = {
      {"G3 1-D", &TFixtures::G3, {0, true, false, W, H, true, false}},
      {"G3 1-D BlackIs1", &TFixtures::G3, {0, true, false, W, H, true, true}},
      {"G3 1-D without EndOfLine flag", &TFixtures::G3, {0, false, false, W, 0, true, false}},
      {"G3 1-D EncodedByteAlign", &TFixtures::G3Fill, {0, true, true, W, H, true, false}},
      {"G3 2-D", &TFixtures::G3_2D, {4, true, false, W, H, true, false}},
      {"G3 2-D EncodedByteAlign", &TFixtures::G3_2DFill, {4, true, true, W, H, true, false}},
      {"G4 from TIFF", &TFixtures::G4Tiff, {-1, false, false, W, H, true, false}},
      {"G4 from TIFF BlackIs1", &TFixtures::G4Tiff, {-1, false, false, W, H, true, true}},
      {"G4 from PDF", &TFixtures::G4Pdf, {-1, false, false, W, H, true, false}},
      {"G4 from PDF EndOfBlock false", &TFixtures::G4Pdf, {-1, false, false, W, H, false, false}},
  };
  const size_t stride = size_t(W + 7) / 8;
  for (const TOracleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes out = Decode(f.*c.Data, c.Params);
    EXPECT_EQ(out.size(), stride * H);
    EXPECT_EQ(MatchingRows(out, f.Picture, c.Params.BlackIs1), H);
    // Pixels past the right edge pad the last byte as black.
    uint8_t pad = uint8_t(0xFF >> (W % 8));
    // For 2603 columns pad is 0x1F, the low 5 bits. They must read as black: all 0 normally, all 1
    // with BlackIs1.
    EXPECT_EQ(out[stride - 1] & pad, c.Params.BlackIs1 ? pad : 0);
  }
  // Makes sure tiff2pdf really wrote Group 4, since the PDF cases above decode its data with K =
  // -1.
  EXPECT_NE(f.G4PdfParms.find("/K -1"), std::string::npos) << f.G4PdfParms;
}

TEST(CCITTDecodeTest, EndOfBlockFalseStopsAfterRows) {
  REQUIRE_FIXTURES();
  const TFixtures& f = Fixtures();
  const int W = f.Picture.Width;
  const size_t stride = size_t(W + 7) / 8;
  // The encoded data holds all 120 rows, so with EndOfBlock off it is the Rows value that must end
  // the output early.
  for (int32_t rows : {1, 10, 57}) {
    Bytes out = Decode(f.G4Tiff, {-1, false, false, W, rows, false, false});
    EXPECT_EQ(out.size(), stride * rows);
    EXPECT_EQ(MatchingRows(out, f.Picture, false), rows);
    out = Decode(f.G3, {0, true, false, W, rows, false, false});
    EXPECT_EQ(out.size(), stride * rows);
  }
}

TEST(CCITTDecodeTest, Group4EndsAtEOFBWithoutReadingFurther) {
  REQUIRE_FIXTURES();
  const TFixtures& f = Fixtures();
  const int W = f.Picture.Width, H = f.Picture.Height;
  Bytes data = f.G4Tiff;
  // libtiff closes Group 4 data with EOFB; what follows is not image data.
  Bytes tail(4000, 0x5A);
  data.insert(data.end(), tail.begin(), tail.end());
  // The raw pointer is kept to ask for the read position afterwards. It is used only while s is
  // still alive.
  auto* src = NewSource(data);
  // Rows is 0, so no row count can stop the decoder and the end-of-block code has to.
  TkvCCITTStream s(src, -1, false, false, W, 0, true, false, true);
  Bytes out = ReadAll(s);
  EXPECT_EQ(out.size(), size_t(W + 7) / 8 * H);
  EXPECT_EQ(MatchingRows(out, f.Picture, false), H);
  // The position shows how much input was fetched, not just decoded. A decoder that read its
  // source ahead in large blocks would produce the right rows and still fail here.
  EXPECT_LE(src->GetPosition(), int64_t(f.G4Tiff.size()));
}

// Writes T.4 codes bit by bit for hand-made data.
struct TBitWriter {
  Bytes Data;
  int Bits = 0;
  void Put(const char* Code) {
    for (const char* c = Code; *c; ++c) {
      // A zero byte is added at each byte boundary, so only the 1 bits have to be written.
      if (Bits % 8 == 0) Data.push_back(0);
      if (*c == '1') Data.back() |= uint8_t(0x80 >> (Bits % 8));
      ++Bits;
    }
  }
  // Moves the bit count up to the next multiple of 8 without adding a byte, for example from 11 to
  // 16. The next Put then sees a boundary and starts a fresh byte.
  void Align() { Bits = (Bits + 7) / 8 * 8; }
};

TEST(CCITTDecodeTest, WhiteRowsOf1728Columns) {
  TBitWriter w;
  for (int r = 0; r < 3; ++r) {
    w.Put("000000000001");  // EOL
    w.Put("010011011");     // white make-up 1728
    // A make-up code does not end a run; a terminating code must follow, even when nothing is left
    // to add.
    w.Put("00110101");      // white 0
  }
  for (bool blackIs1 : {false, true}) {
    Bytes out = Decode(w.Data, {0, false, false, 1728, 0, true, blackIs1});
    // One row of 1728 columns is 216 bytes. Rows is 0, so the three rows end where the data ends.
    ASSERT_EQ(out.size(), 3u * 216);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(),
                            [&](uint8_t b) { return b == (blackIs1 ? 0x00 : 0xFF); }));
  }
}

TEST(CCITTDecodeTest, ReturnToControlEndsTheData) {
  // Two white rows, the end-of-block sequence, then rows that must not show.
  for (int32_t k : {0, 2}) {
    SCOPED_TRACE(k);
    TBitWriter w;
    auto row = [&] {
      w.Put("000000000001");
      // With K above 0 a tag bit follows each EOL, and 1 says that the next row is coded in one
      // dimension. The six EOLs of the end-of-block sequence carry it too.
      if (k > 0) w.Put("1");  // one-dimensional row
      w.Put("010011011");
      w.Put("00110101");
    };
    row();
    row();
    for (int i = 0; i < 6; ++i) {
      w.Put("000000000001");
      if (k > 0) w.Put("1");
    }
    row();
    row();
    Bytes out = Decode(w.Data, {k, true, false, 1728, 0, true, false});
    EXPECT_EQ(out.size(), 2u * 216);
    // Without EndOfBlock the EOLs are only row separators and all four rows come out.
    out = Decode(w.Data, {k, true, false, 1728, 4, false, false});
    EXPECT_EQ(out.size(), 4u * 216);
  }
}

TEST(CCITTDecodeTest, EncodedByteAlignWithoutEOL) {
  // One-dimensional rows of 10 columns, each starting on a byte boundary:
  // white 3, black 4, white 3.
  TBitWriter w;
  // Each row has 4 + 3 + 4 = 11 code bits, which Align rounds up to 16, so every row starts two
  // bytes after the one before.
  for (int r = 0; r < 4; ++r) {
    w.Put("1000");  // white 3
    w.Put("011");   // black 4
    w.Put("1000");  // white 3
    w.Align();
  }
  Bytes out = Decode(w.Data, {0, false, true, 10, 4, false, false});
  ASSERT_EQ(out.size(), 8u);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(out[r * 2], 0xE1) << r;      // 111 0000 1
    EXPECT_EQ(out[r * 2 + 1], 0xC0) << r;  // 11 then black padding
  }
  // Without the flag the same bits misdecode after the first row.
  Bytes unaligned = Decode(w.Data, {0, false, false, 10, 4, false, false});
  // Without alignment the 5 fill bits left after the first row are taken as the start of the next
  // code.
  EXPECT_NE(unaligned, out);
}

TEST(CCITTDecodeTest, ColumnsBelowOneBecomeOne) {
  TBitWriter w;
  // The two codes stand back to back, one row each. A row of one white pixel is a single 1 bit
  // followed by 7 black padding bits, which gives 0x80.
  w.Put("000111");  // white 1
  w.Put("000111");
  for (int32_t cols : {0, -5}) {
    Bytes out = Decode(w.Data, {0, false, false, cols, 2, false, false});
    EXPECT_EQ(out, (Bytes{0x80, 0x80})) << cols;
  }
}

TEST(CCITTDecodeTest, RowsWiderThan32767Columns) {
  // Changing-element positions beyond 16 bits.
  TTempDir dir;
  if (!HaveTool("ppm2tiff") || !HaveTool("tiffcp")) GTEST_SKIP() << "libtiff-tools missing";
  // In one-dimensional coding the black row of 70001 pixels takes repeated make-up codes: 27 *
  // 2560 = 69120, then 832 and a terminating 49.
  TPnm pic = MakePicture(70001, 6);
  WriteFileBytes(dir / "w.pbm", MakePnm(4, pic.Width, pic.Height, pic.Data));
  ASSERT_TRUE(RunQuiet("ppm2tiff " + (dir / "w.pbm") + " " + (dir / "w.tif")));
  for (const char* scheme : {"g4", "g3", "g3:2d"}) {
    SCOPED_TRACE(scheme);
    ASSERT_TRUE(RunQuiet("tiffcp -r 100000 -c " + std::string(scheme) + " " + (dir / "w.tif") +
                         " " + (dir / "o.tif")));
    Bytes strip;
    ASSERT_TRUE(TiffStrip(ReadFileBytes(dir / "o.tif"), strip));
    // Maps the scheme name to K: g4 gives -1, the two-character g3 gives 0 and g3:2d gives 4.
    // EndOfLine is then set for both Group 3 forms.
    const int32_t k = scheme[1] == '4' ? -1 : (std::strlen(scheme) > 2 ? 4 : 0);
    Bytes out = Decode(strip, {k, k >= 0, false, pic.Width, pic.Height, true, false});
    EXPECT_EQ(out.size(), size_t(pic.Width + 7) / 8 * pic.Height);
    EXPECT_EQ(MatchingRows(out, pic, false), pic.Height);
  }
}

TEST(CCITTDecodeTest, HugeColumnsCostNoMemoryUpFront) {
  REQUIRE_FIXTURES();
  // Rows of two billion columns: the output is produced as it is read, so
  // reading the first bytes is quick and the rest is never packed.
  for (int32_t cols : {INT_MAX, 2000000000}) {
    // One packed row of two billion columns would be 250 million bytes, so getting exactly 100000
    // bytes means that part of a row can be delivered.
    Bytes out = Decode(Fixtures().G4Tiff, {-1, false, false, cols, 0, true, false}, 100000);
    EXPECT_EQ(out.size(), 100000u);
  }
  // Without a source the decoder can still be built and asked for its adjusted parameters: the
  // column count is held to MaxColumns and negative Rows become 0. Only reading throws.
  TkvCCITTDecode d(nullptr, 0, false, false, INT_MAX, -7, true, false);
  EXPECT_EQ(d.GetColumns(), TkvCCITTDecode::MaxColumns);
  EXPECT_EQ(d.GetRows(), 0);
  EXPECT_THROW(d.GetChar(), ExInvalidStream);
}

TEST(CCITTDecodeTest, DamagedRowResynchronisesAtNextEOL) {
  REQUIRE_FIXTURES();
  const TFixtures& f = Fixtures();
  const int W = f.Picture.Width, H = f.Picture.Height;
  const size_t stride = size_t(W + 7) / 8;
  for (bool twoD : {false, true}) {
    SCOPED_TRACE(twoD ? "2-D" : "1-D");
    Bytes data = twoD ? f.G3_2D : f.G3;
    // Garbage over a few bytes in the middle of the data.
    const size_t at = data.size() / 2;
    // XOR with a non-zero value changes each of these bytes for certain, which overwriting with a
    // constant would not.
    for (size_t i = 0; i < 3; ++i) data[at + i] ^= 0xA5;
    Bytes out = Decode(data, {twoD ? 4 : 0, true, false, W, 0, true, false});
    // The damage may swallow an EOL and so merge two rows into one.
    ASSERT_EQ(out.size() % stride, 0u);
    const int rows = int(out.size() / stride);
    // These are ASSERTs because the tail taken below is cut out by row numbers derived from this
    // count.
    ASSERT_GE(rows, H - 2);
    ASSERT_LE(rows, H);
    const int good = MatchingRows(out, f.Picture, false);
    EXPECT_GT(good, H / 4);
    EXPECT_LT(good, H);
    // Rows after the damage come back once the decoder finds the next EOL
    // (in 2-D data, at the next one-dimensionally coded row).
    const int tailFrom = twoD ? good + 8 : good + 3;
    Bytes tail(out.begin() + tailFrom * stride, out.end());
    // Rows lost to the damage move all later output up, so the picture row is shifted by H - rows.
    // With H = 120, rows = 119 and good = 60 in 1-D data, output row 63 is compared with picture
    // row 64, and all 56 remaining rows must match.
    EXPECT_EQ(MatchingRows(tail, f.Picture, false, tailFrom + H - rows), rows - tailFrom);
  }
}

TEST(CCITTDecodeTest, TruncatedDataEndsWithTheRowsItHas) {
  REQUIRE_FIXTURES();
  const TFixtures& f = Fixtures();
  const int W = f.Picture.Width, H = f.Picture.Height;
  const size_t stride = size_t(W + 7) / 8;
  struct {
    const Bytes* Data;
    TParams P;
  } kinds[] = {{&f.G3, {0, true, false, W, H, true, false}},
               {&f.G3_2DFill, {4, true, true, W, H, true, false}},
               {&f.G4Tiff, {-1, false, false, W, H, true, false}}};
  for (auto& k : kinds) {
    const Bytes& full = *k.Data;
    // Tries about a hundred cut points, starting with empty input. The lower bound of 1 keeps the
    // step from becoming 0, and the loop from running forever, on data shorter than 97 bytes.
    for (size_t cut = 0; cut < full.size(); cut += std::max<size_t>(1, full.size() / 97)) {
      Bytes part(full.begin(), full.begin() + cut);
      Bytes out = Decode(part, k.P);
      ASSERT_LE(out.size(), stride * H);
      ASSERT_EQ(out.size() % stride, 0u);
      const int rows = int(out.size() / stride);
      // Every row but the one cut short is intact.
      EXPECT_GE(MatchingRows(out, f.Picture, false), rows - 1) << "cut at " << cut;
    }
  }
}

TEST(CCITTDecodeTest, HostileInputs) {
  const struct {
    const char* Name;
    Bytes Data;
    TParams P;
  } cases[] = {
      {"empty", {}, {0, false, false, 1728, 0, true, false}},
      {"all zero bits", Bytes(500, 0), {-1, false, false, 1728, 0, true, false}},
      {"all one bits", Bytes(500, 0xFF), {-1, false, false, 1728, 0, true, false}},
      {"all one bits 1-D", Bytes(500, 0xFF), {0, true, false, 1728, 0, true, false}},
      {"endless EOLs", {0x00, 0x10, 0x01, 0x00, 0x10, 0x01}, {1, true, false, 100, 0, false, false}},
      {"only pass modes", Bytes(300, 0x11), {-1, false, false, 50000, 0, true, false}},
      {"only VL3", Bytes(300, 0x04), {-1, false, false, 1000, 0, true, false}},
      {"only VR3", Bytes(300, 0x06), {-1, false, false, 1000, 0, true, false}},
      {"zero-length runs", Bytes(300, 0x35), {0, false, false, 1000, 0, true, false}},
      {"make-up codes only", Bytes(400, 0x01), {0, false, false, INT_MAX, 3, false, false}},
      {"horizontal then junk", {0x20, 0xFF, 0x00, 0x01, 0x80}, {-1, false, true, 64, 0, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The rows produced are not compared with anything; each case has to return without an
    // exception, and the 4 MiB limit bounds those that could go on producing output.
    Bytes out = Decode(c.Data, c.P, 1 << 22);
    EXPECT_LE(out.size(), size_t(1) << 22);
  }
}

TEST(CCITTDecodeTest, RandomCorruptionEndsCleanly) {
  REQUIRE_FIXTURES();
  const TFixtures& f = Fixtures();
  const Bytes* sources[] = {&f.G3, &f.G3_2D, &f.G3_2DFill, &f.G4Tiff};
  TRandom rnd(2024);
  for (int run = 0; run < 120; ++run) {
    Bytes data = *sources[run % 4];
    const int flips = 1 + int(rnd.Below(20));
    // Overwrites 1 to 20 bytes at random places; a third of the runs, on average, then cut the
    // data short as well.
    for (int i = 0; i < flips; ++i) data[rnd.Below(uint32_t(data.size()))] = uint8_t(rnd.Next());
    if (rnd.Below(3) == 0) data.resize(rnd.Below(uint32_t(data.size())));
    TParams p;
    // K is drawn from -1, 0 and 1 whatever scheme the source was encoded with, so data and
    // parameters often disagree.
    p.K = int32_t(rnd.Below(3)) - 1;
    p.EndOfLine = rnd.Below(2);
    p.ByteAlign = rnd.Below(2);
    p.Columns = rnd.Below(4) == 0 ? int32_t(rnd.Below(100000)) : f.Picture.Width;
    // Ranges from -20 to 179, which covers negative, zero, too few and too many rows for a picture
    // of 120.
    p.Rows = int32_t(rnd.Below(200)) - 20;
    p.EndOfBlock = rnd.Below(2);
    p.BlackIs1 = rnd.Below(2);
    Bytes out = Decode(data, p, 1 << 21);
    EXPECT_LE(out.size(), size_t(1) << 21);
  }
}

TEST(CCITTStreamTest, IsACCITTFilterWithoutEncoder) {
  TkvCCITTStream s(NewSource({}), 0, false, false, 1728, 0, true, false, true);
  EXPECT_EQ(s.GetType(), stCCITTFax);
  // The stream takes no data: Write reports 0 bytes written.
  EXPECT_EQ(s.Write(std::string("abc")), 0);
  EXPECT_EQ(s.LookChar(), -1);
  EXPECT_EQ(s.GetSize(), 0);
}

TEST(CCITTStreamTest, ResetDecodesAgainFromTheStart) {
  REQUIRE_FIXTURES();
  const TFixtures& f = Fixtures();
  TkvCCITTStream s(NewSource(f.G4Tiff), -1, false, false, f.Picture.Width, 0, true, false, true);
  // 5000 bytes end inside the sixteenth row of 326 bytes, so Reset has to drop a row that is
  // partly delivered.
  Bytes first = ReadAll(s, 5000);
  s.Reset();
  Bytes again;
  // The second pass reads byte by byte where the first used block reads, so the two ways of
  // reading are checked against each other too.
  for (int i = 0; i < 5000; ++i) again.push_back(uint8_t(s.GetChar()));
  EXPECT_EQ(first, again);
}

// Released buffers (a save gives them back) mean the next read starts over
// from the first row, wherever the decoder stood.
TEST(CCITTStreamTest, ReleasedBuffersStartOverFromTheFirstRow) {
  REQUIRE_FIXTURES();
  const TFixtures& f = Fixtures();
  TkvCCITTStream s(NewSource(f.G4Tiff), -1, false, false, f.Picture.Width, 0, true, false, true);
  const Bytes whole = ReadAll(s);
  s.Reset();
  // Stops inside the tenth row, so the release below happens with the decoder in the middle of a
  // row.
  for (int i = 0; i < 3000; ++i) s.GetChar();
  s.ReleaseBuffers();
  EXPECT_EQ(ReadAll(s), whole);
  s.ReleaseBuffers();
  // A second release in a row must change nothing.
  s.ReleaseBuffers();
  // LookChar only peeks: the full read that follows must still begin with this byte.
  EXPECT_EQ(s.LookChar(), whole[0]);
  EXPECT_EQ(ReadAll(s), whole);
}

}  // namespace
}  // namespace vellumo
