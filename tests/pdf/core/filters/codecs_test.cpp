// The decoding and encoding cores of the Flate, LZW, predictor, ASCIIHex,
// ASCII85 and RunLength filters, run over bytes in memory. zlib's own inflate
// and deflate are the oracle for Flate; hand-made vectors for the rest.
#include <gtest/gtest.h>

#include <bit>

#include "filter_test_util.h"
#include "pdf/core/streams/ASCII85Decode.h"
#include "pdf/core/streams/ASCII85Encode.h"
#include "pdf/core/streams/ASCIIHexDecode.h"
#include "pdf/core/streams/ASCIIHexEncode.h"
#include "pdf/core/streams/FlateDecode.h"
#include "pdf/core/streams/FlateEncode.h"
#include "pdf/core/streams/LZWDecode.h"
#include "pdf/core/streams/Predictor.h"
#include "pdf/core/streams/RunLengthDecode.h"
#include "pdf/core/streams/RunLengthEncode.h"
#include "pdf/core/streams/StreamExceptions.h"

using namespace vellumo;
using namespace filtertest;

namespace {

Bytes Inflate(const Bytes& In) {
  TkvBytesSource src(In);
  TkvInflater d(&src);
  return d.ReadAll();
}

Bytes LZWDecodeBytes(const Bytes& In, int Early) {
  TkvBytesSource src(In);
  TkvLZWDecoder d(&src, Early);
  return d.ReadAll();
}

template <class TCore>
Bytes DecodeWith(const Bytes& In) {
  TkvBytesSource src(In);
  TCore d(&src);
  return d.ReadAll();
}

Bytes Unpredict(const Bytes& Raw, int Predictor, int Colors, int Columns, int Bits) {
  // The raw core: an identity stream built from a stored-only zlib stream.
  Bytes z = ZlibCompress(Raw, 0);
  TkvBytesSource zsrc(z);
  TkvInflater raw(&zsrc);
  TkvStreamPredictor p(&raw, Predictor, Colors, Columns, Bits);
  EXPECT_TRUE(p.IsOk());
  return p.ReadAll();
}

}  // namespace

// ---------------------------------------------------------------- Flate

TEST(FlateDecode, MatchesZlibAtEveryLevelAndStrategy) {
  const Bytes inputs[] = {
      Bytes(),           B("a"), TextLike(200000, 1), RandomBytes(100000, 2), Bytes(300000, 0x41),
      TextLike(70000, 3)};
  for (const Bytes& in : inputs) {
    for (int level : {0, 1, 6, 9}) {
      EXPECT_EQ(Inflate(ZlibCompress(in, level)), in) << "level " << level << " size " << in.size();
    }
    EXPECT_EQ(Inflate(ZlibCompress(in, 6, Z_FIXED)), in) << "fixed codes, size " << in.size();
    EXPECT_EQ(Inflate(ZlibCompress(in, 6, Z_HUFFMAN_ONLY)), in);
    EXPECT_EQ(Inflate(ZlibCompress(in, 6, Z_RLE)), in);
  }
}

TEST(FlateDecode, StoredBlocksBetweenCodedOnesAndMatchesOfEveryDistance) {
  // One zlib stream whose blocks change kind many times (coded text, stored
  // random bytes, coded again), so that block boundaries fall at many bit
  // offsets, with long codes and short-distance runs (distances 1 to 9) that
  // overlap the bytes they copy; long enough for the window to move often.
  Bytes runs;
  for (int d = 1; d <= 9; ++d) {
    for (int k = 0; k < d; ++k) runs.push_back(static_cast<uint8_t>('a' + k));
    runs.insert(runs.end(), 3000, 0);
    for (size_t k = runs.size() - 3000; k < runs.size(); ++k) runs[k] = runs[k - size_t(d)];
  }
  // Bytes of very unequal frequencies: the rare ones get codes of up to 15 bits.
  Bytes skewed(60000);
  uint32_t seed = 12345;
  for (uint8_t& b : skewed) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(std::countr_zero((seed >> 8) | 0x800000u) * 11);
  }
  // zlib stores random bytes as they are (coding them would make them longer).
  Bytes in;
  std::vector<Bytes> parts = {TextLike(90000, 7), RandomBytes(50000, 8), runs, skewed};
  for (uint32_t k = 0; k < 24; ++k) {
    parts.push_back(TextLike(3000 + 1000 * k, 20 + k));
    parts.push_back(RandomBytes(1000 + 700 * k, 50 + k));
  }
  for (const Bytes& part : parts) in.insert(in.end(), part.begin(), part.end());
  const Bytes out = ZlibCompress(in, 6);
  EXPECT_EQ(Inflate(out), in);
  // Byte by byte through the same window.
  TkvBytesSource src(out);
  TkvInflater d(&src);
  Bytes got;
  for (int c; (c = d.GetChar()) >= 0;) got.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(got, in);
}

TEST(FlateDecode, StoredBlockOf70000Bytes) {
  Bytes in = RandomBytes(70000, 9);
  Bytes z = ZlibCompress(in, 0);
  TkvBytesSource src(z);
  TkvInflater d(&src);
  // Byte-at-a-time and bulk reads give the same bytes.
  Bytes got;
  for (int i = 0; i < 100; ++i) got.push_back(static_cast<uint8_t>(d.GetChar()));
  EXPECT_EQ(d.LookChar(), in[100]);
  Bytes rest = d.ReadAll();
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, in);
  EXPECT_EQ(d.GetChar(), -1);
  d.Reset();
  EXPECT_EQ(d.ReadAll(), in);
}

TEST(FlateDecode, HeaderAndTrailer) {
  Bytes in = TextLike(5000, 4);
  Bytes z = ZlibCompress(in, 6);
  Bytes badCheck = z;
  badCheck[1] ^= 1;  // header checksum no longer divides by 31
  EXPECT_TRUE(Inflate(badCheck).empty());
  Bytes badMethod = z;
  badMethod[0] = (badMethod[0] & 0xF0) | 7;
  EXPECT_TRUE(Inflate(badMethod).empty());
  Bytes dict = {0x78, 0xBB};  // preset dictionary bit set, checksum valid
  ASSERT_EQ((0x78 * 256 + 0xBB) % 31, 0);
  dict.insert(dict.end(), z.begin() + 2, z.end());
  EXPECT_TRUE(Inflate(dict).empty());
  Bytes badTrailer = z;
  badTrailer.back() ^= 0xFF;
  EXPECT_EQ(Inflate(badTrailer), in);
  Bytes noTrailer(z.begin(), z.end() - 4);
  EXPECT_EQ(Inflate(noTrailer), in);
}

TEST(FlateDecode, CutOffDataGivesWhatZlibGives) {
  Bytes in = TextLike(120000, 5);
  for (int level : {0, 1, 9}) {
    Bytes z = ZlibCompress(in, level);
    for (size_t cut :
         {size_t(1), size_t(2), size_t(3), size_t(10), z.size() / 3, z.size() / 2, z.size() - 5}) {
      Bytes part(z.begin(), z.begin() + cut);
      Bytes got = Inflate(part);
      Bytes want = ZlibInflatePartial(part);
      ASSERT_LE(got.size(), in.size());
      EXPECT_TRUE(std::equal(got.begin(), got.end(), in.begin())) << "cut " << cut;
      EXPECT_EQ(got.size(), want.size()) << "level " << level << " cut " << cut;
    }
  }
}

TEST(FlateDecode, DistanceBeforeTheFirstByteEndsTheData) {
  // Fixed-code block: literal 'a', then a match of length 3 at distance 2
  // (only one byte exists), then end of block. The output is the single 'a'.
  // Bits (LSB first): BFINAL 1, BTYPE 01; 'a' = 0x61 -> 8-bit code 0x30+0x61;
  // length 3 = symbol 257 -> 7-bit code 1; distance 2 = code 1 (5 bits).
  std::vector<int> bits;
  auto put = [&](uint32_t v, int n, bool msbFirst) {
    for (int i = 0; i < n; ++i) bits.push_back(msbFirst ? (v >> (n - 1 - i)) & 1 : (v >> i) & 1);
  };
  put(1, 1, false);
  put(1, 2, false);
  put(0x30 + 0x61, 8, true);
  put(1, 7, true);
  put(1, 5, true);
  put(0, 7, true);
  Bytes z = {0x78, 0x01};
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint8_t b = 0;
    for (size_t k = 0; k < 8 && i + k < bits.size(); ++k) b |= bits[i + k] << k;
    z.push_back(b);
  }
  EXPECT_EQ(Inflate(z), B("a"));
  EXPECT_TRUE(ZlibInflatePartial(z) == B("a"));
}

TEST(FlateEncode, Level1StreamThatZlibAndWeDecode) {
  for (const Bytes& in : {Bytes(), TextLike(300000, 6), RandomBytes(50000, 7)}) {
    Bytes z = FlateCompressBytes(in.data(), in.size());
    ASSERT_GE(z.size(), 2u);
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0x01);  // zlib's header for the fastest level
    EXPECT_EQ(z, ZlibCompress(in, 1));
    EXPECT_EQ(Inflate(z), in);
  }
}

// ---------------------------------------------------------------- LZW

TEST(LZWDecode, ReferenceExample) {
  // The classic example: "-----A---B" with EarlyChange 1.
  Bytes code = {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};
  EXPECT_EQ(LZWDecodeBytes(code, 1), B("-----A---B"));
  EXPECT_EQ(LZWEncode(B("-----A---B"), 1), code);
}

TEST(LZWDecode, RoundTripsWithBothEarlyChanges) {
  for (int early : {0, 1}) {
    for (const Bytes& in : {B("x"), TextLike(100000, 8), RandomBytes(30000, 9), Bytes(50000, 7)}) {
      EXPECT_EQ(LZWDecodeBytes(LZWEncode(in, early), early), in)
          << "early " << early << " size " << in.size();
    }
  }
}

TEST(LZWDecode, EarlyChangeMattersOnceCodesPass511) {
  Bytes in = TextLike(20000, 10);
  Bytes e0 = LZWEncode(in, 0), e1 = LZWEncode(in, 1);
  EXPECT_NE(e0, e1);
  // Decoding with the wrong setting goes wrong after the width switch, not before.
  Bytes wrong = LZWDecodeBytes(e0, 1);
  EXPECT_NE(wrong, in);
  size_t common = 0;
  while (common < wrong.size() && wrong[common] == in[common]) ++common;
  EXPECT_GT(common, 500u);
}

TEST(LZWDecode, FullTableWithoutClearKeepsDecoding) {
  // Random data fills the 4096-entry table quickly; the encoder then goes on
  // at 12 bits without a clear code. The table must neither grow nor overflow.
  for (int early : {0, 1}) {
    Bytes in = RandomBytes(60000, 11);
    EXPECT_EQ(LZWDecodeBytes(LZWEncode(in, early, false), early), in);
    Bytes text = TextLike(400000, 12);
    EXPECT_EQ(LZWDecodeBytes(LZWEncode(text, early, false), early), text);
  }
}

TEST(LZWDecode, CorruptCodesEndTheOutput) {
  // 9-bit codes: 'A' (65), then 300 (beyond the next free code 258) -> "A" only.
  auto pack = [](std::initializer_list<int> codes) {
    Bytes out;
    uint32_t acc = 0;
    int n = 0;
    for (int c : codes) {
      acc = (acc << 9) | c;
      n += 9;
      while (n >= 8) {
        out.push_back(static_cast<uint8_t>(acc >> (n - 8)));
        n -= 8;
      }
    }
    if (n) out.push_back(static_cast<uint8_t>(acc << (8 - n)));
    return out;
  };
  EXPECT_EQ(LZWDecodeBytes(pack({256, 65, 300, 66}), 1), B("A"));
  EXPECT_EQ(LZWDecodeBytes(pack({256, 258}), 1), Bytes());  // no previous sequence
  EXPECT_EQ(LZWDecodeBytes(pack({65, 66, 258, 257, 67}), 1),
            B("ABAB"));                                             // no clear first; 257 ends
  EXPECT_EQ(LZWDecodeBytes(pack({65, 65, 259}), 1), B("AAAA"));     // code == next free code
  EXPECT_EQ(LZWDecodeBytes(pack({65, 256, 256, 66}), 1), B("AB"));  // repeated clears
}

// ---------------------------------------------------------------- Predictors

namespace {

// PNG-filters Rows (each Columns*Bpp bytes) with the given tag per row.
Bytes PngFilter(const std::vector<Bytes>& Rows, const std::vector<int>& Tags, int Bpp) {
  Bytes out;
  Bytes prev(Rows[0].size(), 0);
  for (size_t r = 0; r < Rows.size(); ++r) {
    const Bytes& row = Rows[r];
    out.push_back(static_cast<uint8_t>(Tags[r]));
    for (size_t i = 0; i < row.size(); ++i) {
      int a = i >= size_t(Bpp) ? row[i - Bpp] : 0, b = prev[i],
          c = i >= size_t(Bpp) ? prev[i - Bpp] : 0;
      int pred = 0;
      switch (Tags[r]) {
        case 1:
          pred = a;
          break;
        case 2:
          pred = b;
          break;
        case 3:
          pred = (a + b) / 2;
          break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          break;
        }
        default:
          break;
      }
      out.push_back(static_cast<uint8_t>(row[i] - pred));
    }
    prev = row;
  }
  return out;
}

Bytes Concat(const std::vector<Bytes>& Rows) {
  Bytes out;
  for (const auto& r : Rows) out.insert(out.end(), r.begin(), r.end());
  return out;
}

}  // namespace

TEST(Predictor, PngRowFilters) {
  std::vector<Bytes> rows;
  for (int r = 0; r < 12; ++r) rows.push_back(RandomBytes(4 * 3, 100 + r));
  std::vector<int> tags = {0, 1, 2, 3, 4, 2, 1, 4, 3, 0, 9, 2};  // 9: unknown, bytes kept
  Bytes filtered = PngFilter(rows, tags, 3);
  // A row with an unknown tag stands as it is.
  Bytes want = Concat(rows);
  EXPECT_EQ(Unpredict(filtered, 12, 3, 4, 8), want);
  EXPECT_EQ(Unpredict(filtered, 15, 3, 4, 8), want);
}

// Rows of known bytes, undone: each case names what it shows.
TEST(Predictor, UndoesRowsOfKnownBytes) {
  struct Case {
    const char* What;
    Bytes Raw;
    int Predictor, Colors, Columns, Bits;
    Bytes Want;
  } Cases[] = {
      {"PNG, four columns: Up rows reproduce the rows, tag 0 rows pass unchanged",
       {2, 1, 2, 3, 4, 2, 1, 1, 1, 1, 0, 9, 9, 9, 9},
       12,
       1,
       4,
       8,
       {1, 2, 3, 4, 2, 3, 4, 5, 9, 9, 9, 9}},
      {"PNG: a second row of 2 of its 4 bytes is completed with zeros and undone whole",
       {0, 1, 2, 3, 4, 1, 5, 5},
       12,
       1,
       4,
       8,
       {1, 2, 3, 4, 5, 10, 10, 10}},
      {"PNG: an Up row cut short", {0, 1, 2, 3, 4, 2, 5}, 12, 1, 4, 8, {1, 2, 3, 4, 6, 2, 3, 4}},
      {"PNG: a tag alone still makes a row, Up repeats the row above",
       {0, 1, 2, 3, 4, 2},
       12,
       1,
       4,
       8,
       {1, 2, 3, 4, 1, 2, 3, 4}},
      {"PNG: 100 million columns and ten bytes of data; the row buffers grow with the data "
       "and a row cut short is handed out as far as it was read",
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       12,
       1,
       100000000,
       8,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"TIFF, 8-bit RGB: each sample adds the one three bytes to its left",
       {10, 20, 30, 1, 2, 3, 1, 1, 1, /*row 2*/ 5, 5, 5, 250, 10, 0, 0, 0, 0},
       2,
       3,
       3,
       8,
       {10, 20, 30, 11, 22, 33, 12, 23, 34, 5, 5, 5, 255, 15, 5, 255, 15, 5}},
      {"TIFF: 100 million columns and four bytes of data",
       {1, 1, 1, 1},
       2,
       1,
       100000000,
       8,
       {1, 2, 3, 4}},
      {"TIFF: a row cut short", {1, 1, 1, 1, 2, 2}, 2, 1, 4, 8, {1, 2, 3, 4, 2, 4, 4, 4}},
      {"TIFF, 1 bit, 16 columns: each bit is the xor of the bits so far",
       {0b10000000, 0b00000001},
       2,
       1,
       16,
       1,
       {0xFF, 0xFE}},
      {"TIFF, 4 bits, 3 columns: the bits that pad the row are cleared",
       {0x12, 0x11, 0xF1, 0x11},
       2,
       1,
       3,
       4,
       {0x13, 0x40, 0xF0, 0x10}},
      {"TIFF, 4 bits, 2 components, 3 columns: nibbles (1,2) (1,1) (15,1) give (1,2) (2,3) (1,4)",
       {0x12, 0x11, 0xF1},
       2,
       2,
       3,
       4,
       {0x12, 0x23, 0x14}},
      {"TIFF, 16 bits, 3 columns: 0x0100 + 0xFF00 wraps",
       {0x01, 0x00, 0xFF, 0x00, 0x00, 0x01},
       2,
       1,
       3,
       16,
       {0x01, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {"TIFF, 2 bits, 4 columns", {0b01010101}, 2, 1, 4, 2, {0b01101100}},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(Unpredict(C.Raw, C.Predictor, C.Colors, C.Columns, C.Bits), C.Want) << C.What;
}

TEST(Predictor, UnusableParameters) {
  Bytes z = ZlibCompress(B("abc"), 6);
  TkvBytesSource src(z);
  TkvInflater raw(&src);
  for (auto [cols, comps, bits] : {std::tuple{0, 1, 8},
                                   {1, 0, 8},
                                   {1, 1, 0},
                                   {-4, 1, 8},
                                   {1 << 20, 1 << 10, 16},
                                   {1, 5000, 8},
                                   {1, 1 << 28, 2},
                                   {1, 536870913, 8}}) {
    TkvStreamPredictor p(&raw, 12, comps, cols, bits);
    EXPECT_FALSE(p.IsOk()) << cols << " " << comps << " " << bits;
  }
}

// ---------------------------------------------------------------- ASCIIHex

TEST(ASCIIHexDecode, Cases) {
  struct {
    const char* In;
    Bytes Want;
  } cases[] = {
      {"48 65 6C 6c 6F>", B("Hello")},
      {"4>", {0x40}},
      {"7", {0x70}},      // no ">" at the end: no byte is added
      {"4865", B("He")},  // likewise
      {"", {}},
      {">", {}},
      {"\t4\n8\r\f65 \0006c>xyz", B("Hel")},
      {"G1zz>", {0x01, 0x00}},  // non-digits count as 0
      {"61>62", B("a")},
  };
  for (const auto& c : cases) {
    std::string in(c.In, c.In + std::char_traits<char>::length(c.In));
    if (std::string(c.In).find('\t') == 0) in = std::string("\t4\n8\r\f65 \0006c>xyz", 17);
    EXPECT_EQ(DecodeWith<TkvASCIIHexDecoder>(B(in)), c.Want) << c.In;
  }
}

TEST(ASCIIHexEncode, DigitsLineBreaksAndEnd) {
  EXPECT_EQ(ASCIIHexEncodeBytes(nullptr, 0), ">");
  Bytes in = {0x00, 0xAB, 0xFF};
  EXPECT_EQ(ASCIIHexEncodeBytes(in.data(), in.size()), "00ABFF>");
  Bytes big = RandomBytes(200, 13);
  std::string text = ASCIIHexEncodeBytes(big.data(), big.size());
  EXPECT_EQ(text.size(), 400u + 3 + 1);
  EXPECT_EQ(text[128], '\r');
  EXPECT_EQ(DecodeWith<TkvASCIIHexDecoder>(B(text)), big);
}

// ---------------------------------------------------------------- ASCII85

TEST(ASCII85Decode, Cases) {
  struct {
    std::string In;
    Bytes Want;
  } cases[] = {
      {"z", {0, 0, 0, 0}},
      {"87cURD]i,\"Ebo7~>", B("Hello World")},
      {"87cURD]i,\"Ebo7", B("Hello World")},  // end of data ends the last group too
      {"87~>", B("H")},                       // two characters: one byte
      {"8~>", {}},
      {"~>", {}},
      {"s8W-!", {0xFF, 0xFF, 0xFF, 0xFF}},
      {" 8 7 c U R \n z", {'H', 'e', 'l', 'l', 0, 0, 0, 0}},
      {"zz~zz", Bytes(8, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeWith<TkvASCII85Decoder>(B(c.In)), c.Want) << c.In;
  // Characters outside "!".."u" enter the sum with their codes (no exception, four bytes).
  EXPECT_EQ(DecodeWith<TkvASCII85Decoder>(B("{{{{{")).size(), 4u);
}

TEST(ASCII85Encode, RoundTripAndShape) {
  Bytes hello = B("Hello World");
  EXPECT_EQ(ASCII85EncodeBytes(hello.data(), hello.size()), "87cURD]i,\"Ebo7");
  Bytes zeros(8, 0);
  EXPECT_EQ(ASCII85EncodeBytes(zeros.data(), zeros.size()), "zz");
  for (size_t n : {0, 1, 2, 3, 4, 5, 1023, 1024, 5000}) {
    Bytes in = RandomBytes(n, 14 + static_cast<uint32_t>(n));
    std::string text = ASCII85EncodeBytes(in.data(), in.size());
    for (char ch : text) EXPECT_TRUE((ch >= '!' && ch <= 'u') || ch == 'z');
    EXPECT_EQ(DecodeWith<TkvASCII85Decoder>(B(text)), in) << n;
  }
}

// ---------------------------------------------------------------- RunLength

TEST(RunLengthDecode, Cases) {
  struct {
    Bytes In;
    Bytes Want;
  } cases[] = {
      {{2, 'a', 'b', 'c', 254, 'x', 128}, B("abcxxx")},
      {{2, 'a', 'b', 'c', 254, 'x'}, B("abcxxx")},
      {{2, 'a', 'b', 'c', 128, 0, 'z'}, B("abc")},
      {{4, 'a', 'b'}, B("ab")},  // literal run cut short: the bytes that are there
      {{129}, {}},               // repeat run without its byte
      {{129, 'q'}, Bytes(128, 'q')},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeWith<TkvRunLengthDecoder>(c.In), c.Want);
}

TEST(RunLengthEncode, RunsAndRoundTrip) {
  Bytes same(200, 'z');
  EXPECT_EQ(RunLengthEncodeBytes(same.data(), same.size()),
            (Bytes{129, 'z', 185, 'z'}));  // 128 + 72
  Bytes mixed = B("abccd");
  EXPECT_EQ(RunLengthEncodeBytes(mixed.data(), mixed.size()),
            (Bytes{1, 'a', 'b', 255, 'c', 0, 'd'}));
  for (const Bytes& in :
       {Bytes(), B("q"), RandomBytes(1000, 15), TextLike(3000, 16), Bytes(129, 3)}) {
    Bytes enc = RunLengthEncodeBytes(in.data(), in.size());
    EXPECT_EQ(DecodeWith<TkvRunLengthDecoder>(enc), in);
  }
}
