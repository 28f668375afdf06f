/*
 * Decodes the entropy-coded values of JBIG2 data: an adaptive arithmetic bit decoder, integers and
 * symbol IDs on top of it, prefix-code tables both standard and read from the stream, and the
 * two-dimensional run-length coding of MMR bitmaps. The arithmetic side keeps its learned
 * statistics in context objects that callers can carry from value to value, so values must be
 * decoded in the order they were encoded. The Huffman and MMR sides keep no statistics, just a bit
 * position that moves on with the codes read. Constant tables are built once and shared.
 */
#include "pdf/render/jbig2/JBIG2Entropy.h"

#include <algorithm>
#include <array>

namespace vellumo {

// ---------------------------------------------------------------------------------------
// Contexts and the MQ decoder

TkvCX::TkvCX(int ASize, int AIndex)
    : FInexRenamed(AIndex),
      Fcxrenamed(static_cast<size_t>(std::max(ASize, 1)), 0),
      FmpsRenamed(static_cast<size_t>(std::max(ASize, 1)), 0) {}

namespace {
// One row of the adaptive estimate: Qe is the share of the interval given to the less probable
// bit, NMPS and NLPS are the rows to go to after the more and the less probable bit, and a nonzero
// Switch also swaps which bit counts as more probable. Rows 0, 6 and 14 have it set, where the
// odds are near even.
struct TkvQe {
  uint16_t Qe;
  uint8_t NMPS, NLPS, Switch;
};
// Probability estimation states.
constexpr TkvQe QeTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0}};

// How far past its data a decoder may keep reading before the data counts as corrupt.
constexpr int64_t MaxPhantomBytes = int64_t(1) << 20;
}  // namespace

TkvArithmeticDecoder::TkvArithmeticDecoder(TkvIOStream& Aiis) {
  FData = Aiis.WindowBegin();
  FEnd = Aiis.GetLength();
  FStart = FPos = Aiis.GetStreamPos();
  // Loads the code register so that its high half lines up with the interval. Bytes 0x12 0x34 give
  // 0x123400, shifted by 7 to 0x091A0000, and leave Fct at 1, the number of bits left before the
  // next ByteIn.
  Fc = static_cast<uint32_t>(ByteAt(FPos)) << 16;
  ByteIn();
  Fc <<= 7;
  Fct -= 7;
  Fa = 0x8000;
}

void TkvArithmeticDecoder::ByteIn() {
  if (ByteAt(FPos) == 0xFF) {
    const uint8_t b1 = ByteAt(FPos + 1);
    if (b1 > 0x8F) {
      // A 0xFF followed by a byte above 0x8F is a marker that ends the data. FPos stays on it, so
      // further refills supply 1 bits.
      Fc += 0xFF00;
      Fct = 8;
      // Refills that look past the window are counted; beyond 1048576 of them the decoder gives
      // up, which stops a decode loop from running on nothing.
      if (FPos + 1 >= FEnd && ++FPhantom > MaxPhantomBytes)
        throw TkvJBIG2DataEnd("JBIG2 arithmetic data ends too early");
    } else {
      ++FPos;
      // After 0xFF the next byte carries a stuffed top bit and just 7 bits of data, hence the
      // shift by 9 and the count of 7.
      Fc += static_cast<uint32_t>(b1) << 9;
      Fct = 7;
    }
  } else {
    ++FPos;
    Fc += static_cast<uint32_t>(ByteAt(FPos)) << 8;
    Fct = 8;
  }
}

// Splits the interval Fa into a part of size Qe at the bottom and the rest above it, sees in which
// part Fc lies, and then adapts the context's row.
int TkvArithmeticDecoder::DecodeBit(uint8_t* AState, uint8_t* AMps) {
  const TkvQe& q = QeTable[*AState];
  const uint32_t qe = q.Qe;
  int d;
  Fa -= qe;
  if ((Fc >> 16) < qe) {
    // Conditional exchange: when the rest is smaller than Qe, the two parts swap meaning, so the
    // more probable bit keeps the larger one. With Fa at 0x8000 and Qe at 0x5601 the rest is
    // 0x29FF, and a code in the lower part decodes as the more probable bit.
    if (Fa < qe) {
      d = *AMps;
      *AState = q.NMPS;
    } else {
      d = 1 - *AMps;
      if (q.Switch) *AMps = static_cast<uint8_t>(1 - *AMps);
      *AState = q.NLPS;
    }
    Fa = qe;
  } else {
    Fc -= qe << 16;
    if (Fa & 0x8000) return *AMps;
    if (Fa < qe) {
      d = 1 - *AMps;
      if (q.Switch) *AMps = static_cast<uint8_t>(1 - *AMps);
      *AState = q.NLPS;
    } else {
      d = *AMps;
      *AState = q.NMPS;
    }
  }
  // Doubles the interval until bit 15 is set again. Fa is below 0x8000 here but never 0, so the
  // loop runs at least once and at most 15 times.
  do {
    if (Fct == 0) ByteIn();
    Fa <<= 1;
    Fc <<= 1;
    --Fct;
  } while ((Fa & 0x8000) == 0);
  return d;
}

// ---------------------------------------------------------------------------------------
// Integer decoders

int TkvArithmeticIntegerDecoder::DecodeBitPrev(TkvCX& Acx) {
  // Fprev holds the bits of the current integer behind a leading 1 and picks the context. From 256
  // on, the oldest bit drops out and bit 8 stays set: 0x123 followed by a 1 becomes 0x147. The
  // index thus stays within 511, which needs 512 contexts.
  const int d = Fdecoder->DecodeCtx(Acx, Fprev & 511);
  if (Fprev < 256)
    Fprev = (Fprev << 1) | d;
  else
    Fprev = (((Fprev << 1) | d) & 511) | 256;
  return d;
}

// Reads a sign, a prefix of up to five bits that picks the value range, and then the value bits.
// The ranges join up without gaps: 0 to 3, 4 to 19, 20 to 83, 84 to 339, 340 to 4435, and 4436
// upwards. Sign 1, prefix 10 and value bits 0101 give 5 + 4, so -9.
int64_t TkvArithmeticIntegerDecoder::Decode(TkvCX* AcxIAX) {
  std::unique_ptr<TkvCX> own;
  if (AcxIAX == nullptr) {
    own = std::make_unique<TkvCX>(512, 1);
    AcxIAX = own.get();
  }
  TkvCX& cx = *AcxIAX;
  Fprev = 1;
  const int s = DecodeBitPrev(cx);
  int bits, offset;
  if (!DecodeBitPrev(cx)) {
    bits = 2;
    offset = 0;
  } else if (!DecodeBitPrev(cx)) {
    bits = 4;
    offset = 4;
  } else if (!DecodeBitPrev(cx)) {
    bits = 6;
    offset = 20;
  } else if (!DecodeBitPrev(cx)) {
    bits = 8;
    offset = 84;
  } else if (!DecodeBitPrev(cx)) {
    bits = 12;
    offset = 340;
  } else {
    bits = 32;
    offset = 4436;
  }
  int64_t v = 0;
  for (int i = 0; i < bits; ++i) v = (v << 1) | DecodeBitPrev(cx);
  v += offset;
  if (s == 0) return v;
  if (v > 0) return -v;
  // Minus zero has no use as a number and stands for the out-of-band signal.
  return JBIG2OOB;
}

// Walks a binary tree: prev is a leading 1 followed by the bits so far and also selects the
// context. For a length of 3 and bits 1, 0, 1 it goes 1, 3, 6, 13, and taking off 8 leaves 5. A
// length of 0 gives ID 0 without reading a bit.
int64_t TkvArithmeticIntegerDecoder::DecodeIAID(TkvCX& AcxIAID, int AsymCodeLen) {
  if (AsymCodeLen <= 0) return 0;
  int64_t prev = 1;
  const int64_t size = AcxIAID.GetSize();
  for (int i = 0; i < AsymCodeLen; ++i) {
    const int ctx = static_cast<int>(prev < size ? prev : 0);
    prev = (prev << 1) | Fdecoder->DecodeCtx(AcxIAID, ctx);
  }
  return prev - (int64_t(1) << AsymCodeLen);
}

// ---------------------------------------------------------------------------------------
// Huffman tables

void TkvHuffmanTable::InitTree(std::vector<TkvCode> ALines) {
  // Canonical prefix codes follow from the lengths alone. A length is checked before it indexes
  // this array, and lines of length 0 get no code.
  int lenCount[33] = {};
  for (const TkvCode& c : ALines) {
    if (c.FPrefixlength < 0 || c.FPrefixlength > 32)
      throw TkvJBIG2Exception("JBIG2 Huffman table line with prefix length " +
                              std::to_string(c.FPrefixlength));
    if (c.FRangelen > 32) throw TkvJBIG2Exception("JBIG2 Huffman table range length too large");
    if (c.FPrefixlength > 0) ++lenCount[c.FPrefixlength];
    FMaxLen = std::max(FMaxLen, c.FPrefixlength);
  }
  int64_t first = 0;
  int64_t firstCode[33] = {};
  for (int n = 1; n <= 32; ++n) {
    // The first code of a length follows the last code of the previous length, extended by a 0
    // bit. Lengths 1, 2, 3, 3 give first codes 0, 2 and 6, so the codes are 0, 10, 110 and 111.
    first = (first + (n > 1 ? lenCount[n - 1] : 0)) * 2;
    firstCode[n] = first;
  }
  FLines.clear();
  int64_t next[33];
  std::copy(std::begin(firstCode), std::end(firstCode), std::begin(next));
  for (TkvCode c : ALines) {
    if (c.FPrefixlength == 0) continue;
    c.FCode = static_cast<int>(next[c.FPrefixlength]++);
    FLines.push_back(c);
  }
  // Must be stable: Decode finds a line by its code's distance from the first code of that length,
  // so code order within a length has to survive.
  std::stable_sort(FLines.begin(), FLines.end(), [](const TkvCode& a, const TkvCode& b) {
    return a.FPrefixlength < b.FPrefixlength;
  });
  int idx = 0;
  for (int n = 0; n <= 32; ++n) {
    FStart[n] = idx;
    FCount[n] = n > 0 ? lenCount[n] : 0;
    FFirstCode[n] = static_cast<int>(std::min<int64_t>(firstCode[n], INT32_MAX));
    idx += FCount[n];
  }
}

// Adds one bit at a time and checks whether the code falls into the block of codes of that length.
// In standard table 1 the bits 10 reach the second line, and 8 further bits with value 5 give 16 +
// 5 = 21.
int64_t TkvHuffmanTable::Decode(TkvIOStream& Aiis) const {
  int64_t code = 0;
  for (int len = 1; len <= FMaxLen; ++len) {
    const int bit = Aiis.ReadBit();
    if (bit < 0) throw TkvJBIG2DataEnd("JBIG2 Huffman data ends too early");
    code = (code << 1) | bit;
    if (FCount[len] > 0) {
      const int64_t k = code - FFirstCode[len];
      if (k >= 0 && k < FCount[len]) {
        const TkvCode& c = FLines[static_cast<size_t>(FStart[len] + k)];
        if (c.FRangelen < 0) return JBIG2OOB;
        int64_t v = 0;
        if (c.FRangelen > 0) {
          v = Aiis.ReadBits(c.FRangelen);
          if (v < 0) throw TkvJBIG2DataEnd("JBIG2 Huffman data ends too early");
        }
        // Lower-range lines count downwards: a low of -257 and an offset of 3 give -260.
        return c.FIslowerrange ? c.FRangelow - v : c.FRangelow + v;
      }
    }
  }
  throw TkvJBIG2Exception("JBIG2 Huffman code not in table");
}

namespace {
struct TkvTableRow {
  int PrefLen, RangeLen;
  int64_t RangeLow;
  int Kind;  // 0 normal, 1 lower range, 2 upper range, 3 out-of-band
};

TkvHuffmanTable BuildStandard(std::initializer_list<TkvTableRow> ARows) {
  std::vector<TkvCode> lines;
  for (const TkvTableRow& r : ARows) {
    TkvCode c;
    c.FPrefixlength = r.PrefLen;
    c.FRangelen = r.Kind == 3 ? -1 : r.RangeLen;
    c.FRangelow = r.RangeLow;
    c.FIslowerrange = r.Kind == 1;
    lines.push_back(c);
  }
  return TkvHuffmanTable(std::move(lines));
}

// T is indexed by table number; T[0] stays unbuilt, and GetTable refuses it. The rows of a table
// must keep their order, because InitTree numbers equal-length codes in row order.
struct TkvStandardTableSet {
  TkvHuffmanTable T[16];
  TkvStandardTableSet() {
    T[1] = BuildStandard({{1, 4, 0, 0}, {2, 8, 16, 0}, {3, 16, 272, 0}, {3, 32, 65808, 2}});
    T[2] = BuildStandard({{1, 0, 0, 0},
                          {2, 0, 1, 0},
                          {3, 0, 2, 0},
                          {4, 3, 3, 0},
                          {5, 6, 11, 0},
                          {6, 32, 75, 2},
                          {6, 0, 0, 3}});
    T[3] = BuildStandard({{8, 8, -256, 0},
                          {1, 0, 0, 0},
                          {2, 0, 1, 0},
                          {3, 0, 2, 0},
                          {4, 3, 3, 0},
                          {5, 6, 11, 0},
                          {8, 32, -257, 1},
                          {7, 32, 75, 2},
                          {6, 0, 0, 3}});
    T[4] = BuildStandard(
        {{1, 0, 1, 0}, {2, 0, 2, 0}, {3, 0, 3, 0}, {4, 3, 4, 0}, {5, 6, 12, 0}, {5, 32, 76, 2}});
    T[5] = BuildStandard({{7, 8, -255, 0},
                          {1, 0, 1, 0},
                          {2, 0, 2, 0},
                          {3, 0, 3, 0},
                          {4, 3, 4, 0},
                          {5, 6, 12, 0},
                          {7, 32, -256, 1},
                          {6, 32, 76, 2}});
    T[6] = BuildStandard({{5, 10, -2048, 0},
                          {4, 9, -1024, 0},
                          {4, 8, -512, 0},
                          {4, 7, -256, 0},
                          {5, 6, -128, 0},
                          {5, 5, -64, 0},
                          {4, 5, -32, 0},
                          {2, 7, 0, 0},
                          {3, 7, 128, 0},
                          {3, 8, 256, 0},
                          {4, 9, 512, 0},
                          {4, 10, 1024, 0},
                          {6, 32, -2049, 1},
                          {6, 32, 2048, 2}});
    T[7] = BuildStandard({{4, 9, -1024, 0},
                          {3, 8, -512, 0},
                          {4, 7, -256, 0},
                          {5, 6, -128, 0},
                          {5, 5, -64, 0},
                          {4, 5, -32, 0},
                          {4, 5, 0, 0},
                          {5, 5, 32, 0},
                          {5, 6, 64, 0},
                          {4, 7, 128, 0},
                          {3, 8, 256, 0},
                          {3, 9, 512, 0},
                          {3, 10, 1024, 0},
                          {5, 32, -1025, 1},
                          {5, 32, 2048, 2}});
    T[8] = BuildStandard({{8, 3, -15, 0}, {9, 1, -7, 0},   {8, 1, -5, 0},   {9, 0, -3, 0},
                          {7, 0, -2, 0},  {4, 0, -1, 0},   {2, 1, 0, 0},    {5, 0, 2, 0},
                          {6, 0, 3, 0},   {3, 4, 4, 0},    {6, 1, 20, 0},   {4, 4, 22, 0},
                          {4, 5, 38, 0},  {5, 6, 70, 0},   {5, 7, 134, 0},  {6, 7, 262, 0},
                          {7, 8, 390, 0}, {6, 10, 646, 0}, {9, 32, -16, 1}, {9, 32, 1670, 2},
                          {2, 0, 0, 3}});
    T[9] = BuildStandard({{8, 4, -31, 0},   {9, 2, -15, 0}, {8, 2, -11, 0},   {9, 1, -7, 0},
                          {7, 1, -5, 0},    {4, 1, -3, 0},  {3, 1, -1, 0},    {3, 1, 1, 0},
                          {5, 1, 3, 0},     {6, 1, 5, 0},   {3, 5, 7, 0},     {6, 2, 39, 0},
                          {4, 5, 43, 0},    {4, 6, 75, 0},  {5, 7, 139, 0},   {5, 8, 267, 0},
                          {6, 8, 523, 0},   {7, 9, 779, 0}, {6, 11, 1291, 0}, {9, 32, -32, 1},
                          {9, 32, 3339, 2}, {2, 0, 0, 3}});
    T[10] = BuildStandard({{7, 4, -21, 0},   {8, 0, -5, 0},    {7, 0, -4, 0},   {5, 0, -3, 0},
                           {2, 2, -2, 0},    {5, 0, 2, 0},     {6, 0, 3, 0},    {7, 0, 4, 0},
                           {8, 0, 5, 0},     {2, 6, 6, 0},     {5, 5, 70, 0},   {6, 5, 102, 0},
                           {6, 6, 134, 0},   {6, 7, 198, 0},   {6, 8, 326, 0},  {6, 9, 582, 0},
                           {6, 10, 1094, 0}, {7, 11, 2118, 0}, {8, 32, -22, 1}, {8, 32, 4166, 2},
                           {2, 0, 0, 3}});
    T[11] = BuildStandard({{1, 0, 1, 0},
                           {2, 1, 2, 0},
                           {4, 0, 4, 0},
                           {4, 1, 5, 0},
                           {5, 1, 7, 0},
                           {5, 2, 9, 0},
                           {6, 2, 13, 0},
                           {7, 2, 17, 0},
                           {7, 3, 21, 0},
                           {7, 4, 29, 0},
                           {7, 5, 45, 0},
                           {7, 6, 77, 0},
                           {7, 32, 141, 2}});
    T[12] = BuildStandard({{1, 0, 1, 0},
                           {2, 0, 2, 0},
                           {3, 1, 3, 0},
                           {5, 0, 5, 0},
                           {5, 1, 6, 0},
                           {6, 1, 8, 0},
                           {7, 0, 10, 0},
                           {7, 1, 11, 0},
                           {7, 2, 13, 0},
                           {7, 3, 17, 0},
                           {7, 4, 25, 0},
                           {8, 5, 41, 0},
                           {8, 32, 73, 2}});
    T[13] = BuildStandard({{1, 0, 1, 0},
                           {3, 0, 2, 0},
                           {4, 0, 3, 0},
                           {5, 0, 4, 0},
                           {4, 1, 5, 0},
                           {3, 3, 7, 0},
                           {6, 1, 15, 0},
                           {6, 2, 17, 0},
                           {6, 3, 21, 0},
                           {6, 4, 29, 0},
                           {6, 5, 45, 0},
                           {7, 6, 77, 0},
                           {7, 32, 141, 2}});
    // The lengths 3, 3, 1, 3, 3 make the codes 100 for -2, 101 for -1, 0 for 0, 110 for 1 and 111
    // for 2.
    T[14] = BuildStandard({{3, 0, -2, 0}, {3, 0, -1, 0}, {1, 0, 0, 0}, {3, 0, 1, 0}, {3, 0, 2, 0}});
    T[15] = BuildStandard({{7, 4, -24, 0},
                           {6, 2, -8, 0},
                           {5, 1, -4, 0},
                           {4, 0, -2, 0},
                           {3, 0, -1, 0},
                           {1, 0, 0, 0},
                           {3, 0, 1, 0},
                           {4, 0, 2, 0},
                           {5, 1, 3, 0},
                           {6, 2, 5, 0},
                           {7, 4, 9, 0},
                           {7, 32, -25, 1},
                           {7, 32, 25, 2}});
  }
};
}  // namespace

const TkvHuffmanTable& TkvStandardTables::GetTable(int ANumber) {
  // Built once, thread-safely, on first use; only read afterwards.
  static const TkvStandardTableSet tables;
  if (ANumber < 1 || ANumber > 15) throw TkvJBIG2Exception("JBIG2 standard table out of range");
  return tables.T[ANumber];
}

// Builds a table from a segment: a flags byte, the two signed bounds, and then bit-packed lines
// that fill the range between them. Lines for the values below, the values above and, if flagged,
// out-of-band close the list in that order.
std::unique_ptr<TkvHuffmanTable> JBIG2ParseCodeTable(TkvIOStream& AStream) {
  const int flags = AStream.ReadByte();
  const int64_t lowRaw = AStream.ReadInt32();
  const int64_t highRaw = AStream.ReadInt32();
  if (flags < 0 || lowRaw < 0 || highRaw < 0)
    throw TkvJBIG2Exception("JBIG2 code table segment too short");
  TkvTableParams p;
  p.FhtOutOfBand = (flags & 1) != 0;
  // Field widths are stored less one. Flags 0x35 mean an out-of-band line, prefix lengths of 3
  // bits and range lengths of 4 bits.
  p.FhtPS = ((flags >> 1) & 7) + 1;
  p.FhtRS = ((flags >> 4) & 7) + 1;
  // The raw value is non-negative at this point, so 0xFFFFFFFE has to be turned back into -2.
  p.FhtLow = static_cast<int32_t>(static_cast<uint32_t>(lowRaw));
  p.FhtHigh = static_cast<int32_t>(static_cast<uint32_t>(highRaw));
  if (p.FhtLow >= p.FhtHigh) throw TkvJBIG2Exception("JBIG2 code table has an empty range");
  std::vector<TkvCode> lines;
  auto bits = [&](int n) {
    const int64_t v = AStream.ReadBits(n);
    if (v < 0) throw TkvJBIG2Exception("JBIG2 code table segment too short");
    return static_cast<int>(v);
  };
  int64_t cur = p.FhtLow;
  while (cur < p.FhtHigh) {
    TkvCode c;
    c.FPrefixlength = bits(p.FhtPS);
    c.FRangelen = bits(p.FhtRS);
    c.FRangelow = cur;
    // Must precede the shift below: an 8-bit field can hold up to 255, and shifting by 64 or more
    // is undefined.
    if (c.FRangelen > 32) throw TkvJBIG2Exception("JBIG2 code table range length too large");
    lines.push_back(c);
    cur += int64_t(1) << c.FRangelen;
    // Each line holds at least one bit of data: a table with more lines than bits is corrupt.
    if (static_cast<int64_t>(lines.size()) > AStream.GetLength() * 8)
      throw TkvJBIG2Exception("JBIG2 code table segment too short");
  }
  TkvCode lower;
  lower.FPrefixlength = bits(p.FhtPS);
  lower.FRangelen = 32;
  lower.FRangelow = p.FhtLow - 1;
  lower.FIslowerrange = true;
  lines.push_back(lower);
  TkvCode upper;
  upper.FPrefixlength = bits(p.FhtPS);
  upper.FRangelen = 32;
  upper.FRangelow = p.FhtHigh;
  lines.push_back(upper);
  if (p.FhtOutOfBand) {
    TkvCode oob;
    oob.FPrefixlength = bits(p.FhtPS);
    oob.FRangelen = -1;
    lines.push_back(oob);
  }
  return std::make_unique<TkvHuffmanTable>(std::move(lines));
}

// ---------------------------------------------------------------------------------------
// MMR

namespace {
struct TkvRunCode {
  int Code, Len, Run;
};

// Terminating and make-up codes of white runs.
constexpr TkvRunCode WhiteCodes[] = {
    {0x35, 8, 0},    {0x7, 6, 1},     {0x7, 4, 2},     {0x8, 4, 3},     {0xB, 4, 4},
    {0xC, 4, 5},     {0xE, 4, 6},     {0xF, 4, 7},     {0x13, 5, 8},    {0x14, 5, 9},
    {0x7, 5, 10},    {0x8, 5, 11},    {0x8, 6, 12},    {0x3, 6, 13},    {0x34, 6, 14},
    {0x35, 6, 15},   {0x2A, 6, 16},   {0x2B, 6, 17},   {0x27, 7, 18},   {0xC, 7, 19},
    {0x8, 7, 20},    {0x17, 7, 21},   {0x3, 7, 22},    {0x4, 7, 23},    {0x28, 7, 24},
    {0x2B, 7, 25},   {0x13, 7, 26},   {0x24, 7, 27},   {0x18, 7, 28},   {0x2, 8, 29},
    {0x3, 8, 30},    {0x1A, 8, 31},   {0x1B, 8, 32},   {0x12, 8, 33},   {0x13, 8, 34},
    {0x14, 8, 35},   {0x15, 8, 36},   {0x16, 8, 37},   {0x17, 8, 38},   {0x28, 8, 39},
    {0x29, 8, 40},   {0x2A, 8, 41},   {0x2B, 8, 42},   {0x2C, 8, 43},   {0x2D, 8, 44},
    {0x4, 8, 45},    {0x5, 8, 46},    {0xA, 8, 47},    {0xB, 8, 48},    {0x52, 8, 49},
    {0x53, 8, 50},   {0x54, 8, 51},   {0x55, 8, 52},   {0x24, 8, 53},   {0x25, 8, 54},
    {0x58, 8, 55},   {0x59, 8, 56},   {0x5A, 8, 57},   {0x5B, 8, 58},   {0x4A, 8, 59},
    {0x4B, 8, 60},   {0x32, 8, 61},   {0x33, 8, 62},   {0x34, 8, 63},   {0x1B, 5, 64},
    {0x12, 5, 128},  {0x17, 6, 192},  {0x37, 7, 256},  {0x36, 8, 320},  {0x37, 8, 384},
    {0x64, 8, 448},  {0x65, 8, 512},  {0x68, 8, 576},  {0x67, 8, 640},  {0xCC, 9, 704},
    {0xCD, 9, 768},  {0xD2, 9, 832},  {0xD3, 9, 896},  {0xD4, 9, 960},  {0xD5, 9, 1024},
    {0xD6, 9, 1088}, {0xD7, 9, 1152}, {0xD8, 9, 1216}, {0xD9, 9, 1280}, {0xDA, 9, 1344},
    {0xDB, 9, 1408}, {0x98, 9, 1472}, {0x99, 9, 1536}, {0x9A, 9, 1600}, {0x18, 6, 1664},
    {0x9B, 9, 1728}};

// Terminating and make-up codes of black runs.
constexpr TkvRunCode BlackCodes[] = {
    {0x37, 10, 0},    {0x2, 3, 1},      {0x3, 2, 2},      {0x2, 2, 3},      {0x3, 3, 4},
    {0x3, 4, 5},      {0x2, 4, 6},      {0x3, 5, 7},      {0x5, 6, 8},      {0x4, 6, 9},
    {0x4, 7, 10},     {0x5, 7, 11},     {0x7, 7, 12},     {0x4, 8, 13},     {0x7, 8, 14},
    {0x18, 9, 15},    {0x17, 10, 16},   {0x18, 10, 17},   {0x8, 10, 18},    {0x67, 11, 19},
    {0x68, 11, 20},   {0x6C, 11, 21},   {0x37, 11, 22},   {0x28, 11, 23},   {0x17, 11, 24},
    {0x18, 11, 25},   {0xCA, 12, 26},   {0xCB, 12, 27},   {0xCC, 12, 28},   {0xCD, 12, 29},
    {0x68, 12, 30},   {0x69, 12, 31},   {0x6A, 12, 32},   {0x6B, 12, 33},   {0xD2, 12, 34},
    {0xD3, 12, 35},   {0xD4, 12, 36},   {0xD5, 12, 37},   {0xD6, 12, 38},   {0xD7, 12, 39},
    {0x6C, 12, 40},   {0x6D, 12, 41},   {0xDA, 12, 42},   {0xDB, 12, 43},   {0x54, 12, 44},
    {0x55, 12, 45},   {0x56, 12, 46},   {0x57, 12, 47},   {0x64, 12, 48},   {0x65, 12, 49},
    {0x52, 12, 50},   {0x53, 12, 51},   {0x24, 12, 52},   {0x37, 12, 53},   {0x38, 12, 54},
    {0x27, 12, 55},   {0x28, 12, 56},   {0x58, 12, 57},   {0x59, 12, 58},   {0x2B, 12, 59},
    {0x2C, 12, 60},   {0x5A, 12, 61},   {0x66, 12, 62},   {0x67, 12, 63},   {0xF, 10, 64},
    {0xC8, 12, 128},  {0xC9, 12, 192},  {0x5B, 12, 256},  {0x33, 12, 320},  {0x34, 12, 384},
    {0x35, 12, 448},  {0x6C, 13, 512},  {0x6D, 13, 576},  {0x4A, 13, 640},  {0x4B, 13, 704},
    {0x4C, 13, 768},  {0x4D, 13, 832},  {0x72, 13, 896},  {0x73, 13, 960},  {0x74, 13, 1024},
    {0x75, 13, 1088}, {0x76, 13, 1152}, {0x77, 13, 1216}, {0x52, 13, 1280}, {0x53, 13, 1344},
    {0x54, 13, 1408}, {0x55, 13, 1472}, {0x5A, 13, 1536}, {0x5B, 13, 1600}, {0x64, 13, 1664},
    {0x65, 13, 1728}};

// Extended make-up codes shared by both colours.
constexpr TkvRunCode ExtendedCodes[] = {
    {0x8, 11, 1792},  {0xC, 11, 1856},  {0xD, 11, 1920},  {0x12, 12, 1984}, {0x13, 12, 2048},
    {0x14, 12, 2112}, {0x15, 12, 2176}, {0x16, 12, 2240}, {0x17, 12, 2304}, {0x1C, 12, 2368},
    {0x1D, 12, 2432}, {0x1E, 12, 2496}, {0x1F, 12, 2560}};

// The order matters: the vertical modes index the delta array in Uncompress, and mmPass has the
// value 0.
enum TkvMMRMode {
  mmPass,
  mmHorizontal,
  mmV0,
  mmVR1,
  mmVR2,
  mmVR3,
  mmVL1,
  mmVL2,
  mmVL3,
  mmExt,
  mmNone
};

// Lookup tables indexed by the next 13 bits (runs) and 7 bits (modes): (length << 16) | value.
struct TkvMMRTables {
  std::array<uint32_t, 8192> White{}, Black{};
  std::array<uint32_t, 128> Mode{};
  // Writes the entry at every 13-bit index that begins with the code. Black code 11 for a run of 2
  // fills 0x1800 to 0x1FFF. Indices no code reaches keep 0, and the length 0 tells DecodeRun that
  // nothing matched.
  static void Fill(std::array<uint32_t, 8192>& T, const TkvRunCode& c) {
    const int shift = 13 - c.Len;
    const int base = c.Code << shift;
    for (int i = 0; i < (1 << shift); ++i) T[base + i] = (uint32_t(c.Len) << 16) | uint32_t(c.Run);
  }
  TkvMMRTables() {
    for (const auto& c : WhiteCodes) Fill(White, c);
    for (const auto& c : BlackCodes) Fill(Black, c);
    for (const auto& c : ExtendedCodes) {
      Fill(White, c);
      Fill(Black, c);
    }
    const struct {
      int Code, Len;
      TkvMMRMode M;
    } modes[] = {{0x1, 4, mmPass}, {0x1, 3, mmHorizontal}, {0x1, 1, mmV0},  {0x3, 3, mmVR1},
                 {0x3, 6, mmVR2},  {0x3, 7, mmVR3},        {0x2, 3, mmVL1}, {0x2, 6, mmVL2},
                 {0x2, 7, mmVL3},  {0x1, 7, mmExt}};
    // Has to be set before the codes, since an untouched 0 would read as mmPass.
    for (auto& m : Mode) m = mmNone;
    for (const auto& m : modes) {
      const int shift = 7 - m.Len;
      for (int i = 0; i < (1 << shift); ++i)
        Mode[(m.Code << shift) + i] = (uint32_t(m.Len) << 16) | m.M;
    }
  }
};

// Sets pixels [x0, x1) of a packed row.
void FillRun(uint8_t* ARow, int x0, int x1) {
  if (x0 >= x1) return;
  const int b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
  // Pixels are packed with the leftmost in the top bit. For x0 = 3 and x1 = 13 the first byte gets
  // 0x1F and the second 0xF8. Bits are added by OR, so the row must start out cleared.
  const uint8_t m0 = static_cast<uint8_t>(0xFF >> (x0 & 7));
  const uint8_t m1 = static_cast<uint8_t>(0xFF << (7 - ((x1 - 1) & 7)));
  if (b0 == b1) {
    ARow[b0] |= m0 & m1;
    return;
  }
  ARow[b0] |= m0;
  for (int b = b0 + 1; b < b1; ++b) ARow[b] = 0xFF;
  ARow[b1] |= m1;
}

const TkvMMRTables& MMRTables() {
  static const TkvMMRTables tables;
  return tables;
}
}  // namespace

TkvMMRDecompressor::TkvMMRDecompressor(int Awidth, int Aheight, const uint8_t* AData,
                                       int64_t ALength)
    : Fwidth(Awidth), Fheight(Aheight), FData(AData), FLength(std::max<int64_t>(0, ALength)) {}

// Looks ahead without consuming; bytes past the end read as 0. Of the 32 bits gathered at least 25
// remain after the shift by the bit offset, enough for the 13 that callers ask for at most. ABits
// must not be 0, which would shift by 32.
uint32_t TkvMMRDecompressor::Peek(int ABits) const {
  const int64_t byte = FBitPos >> 3;
  uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w = (w << 8) | (byte + i < FLength ? FData[byte + i] : 0);
  return (w << (FBitPos & 7)) >> (32 - ABits);
}

// Adds make-up codes until a terminating code below 64 closes the run: 200 white pixels are 192
// plus 8. Gives -1 when the data ends or no code matches.
int TkvMMRDecompressor::DecodeRun(bool AWhite) {
  const auto& t = AWhite ? MMRTables().White : MMRTables().Black;
  int64_t run = 0;
  for (;;) {
    if (FBitPos >= FLength * 8) return -1;
    const uint32_t e = t[Peek(13)];
    const int len = static_cast<int>(e >> 16);
    if (len == 0) return -1;
    FBitPos += len;
    const int r = static_cast<int>(e & 0xFFFF);
    run += r;
    if (run > Fwidth) run = Fwidth;  // keep sums bounded; runs past the row are clipped anyway
    if (r < 64) return static_cast<int>(run);
  }
}

// Decodes row by row as a list of colour changes relative to the row above: even entries of cur
// start black runs, odd entries end them. The list is painted once the row ends and then becomes
// the reference for the next.
std::unique_ptr<TkvImageBitmap> TkvMMRDecompressor::Uncompress() {
  auto bitmap = std::make_unique<TkvImageBitmap>(Fwidth, Fheight);
  const int w = Fwidth;
  // Changing elements of the reference and current lines, each ended by sentinels at w.
  std::vector<int> ref(static_cast<size_t>(w) + 5, w), cur(static_cast<size_t>(w) + 5, w);
  int refCount = 0;
  const auto& modes = MMRTables().Mode;
  const int64_t endBit = FLength * 8;
  for (int y = 0; y < Fheight; ++y) {
    if (FBitPos >= endBit) break;  // data ended: the remaining rows stay white
    int curCount = 0;
    // Stands just before the first pixel, so a change at pixel 0 still lies to the right of a0.
    int a0 = -1;
    bool white = true;
    int i = 0;  // search start in ref
    bool endOfData = false;
    // Clamping keeps the changes from descending or leaving the row even for corrupt codes, which
    // the painting and the search for b1 rely on. The count limit stays inside the w + 5 entries.
    auto push = [&](int x) {
      x = std::clamp(x, curCount > 0 ? cur[curCount - 1] : 0, w);
      if (curCount < w + 2) cur[curCount++] = x;
    };
    while (a0 < w) {
      // b1: first changing element of the reference line right of a0 with the colour
      // opposite to a0's; elements at even indices start black runs.
      while (i > 0 && ref[i - 1] > a0) --i;
      // A white a0 needs a change to black at an even index, a black one an odd index; steps of 2
      // then keep the colour right.
      if ((i & 1) != (white ? 0 : 1)) ++i;
      while (i < refCount && ref[i] <= a0) i += 2;
      const int b1 = i < refCount ? ref[i] : w;
      const int b2 = i + 1 < refCount ? ref[i + 1] : w;
      if (FBitPos >= endBit) {
        endOfData = true;
        break;
      }
      const uint32_t e = modes[Peek(7)];
      const int len = static_cast<int>(e >> 16);
      const TkvMMRMode m = static_cast<TkvMMRMode>(e & 0xFFFF);
      if (m == mmNone || m == mmExt) {
        // Eleven 0 bits and a 1 are an end-of-line code, too long for the 7-bit mode table and so
        // checked separately.
        if (m == mmNone && Peek(12) == 1) {
          FBitPos += 12;
          break;
        }  // EOL ends the line
        if (m == mmExt) {
          FBitPos += len;
          break;
        }
        // Every turn of the loop uses up at least one bit or leaves, so corrupt data cannot make
        // it endless.
        FBitPos += 1;  // no code here: skip one bit
        continue;
      }
      FBitPos += len;
      switch (m) {
        case mmPass:
          a0 = b2;  // colour unchanged
          break;
        case mmHorizontal: {
          // Two runs are coded outright, the first in the current colour, which is the same again
          // afterwards. At the start of a row, white 5 and black 3 record the changes 5 and 8.
          const int r1 = DecodeRun(white);
          const int r2 = r1 < 0 ? -1 : DecodeRun(!white);
          if (r2 < 0) {
            endOfData = true;
            break;
          }
          const int start = std::max(a0, 0);
          const int a1 = static_cast<int>(std::min<int64_t>(int64_t(start) + r1, w));
          const int a2 = static_cast<int>(std::min<int64_t>(int64_t(a1) + r2, w));
          push(a1);
          push(a2);
          a0 = std::max(a2, std::max(a0, 0));
          break;
        }
        default: {
          // The change lies up to three pixels either side of b1: with b1 at 10, mmVL2 puts it at
          // 8. The first two entries belong to the modes handled above and are not used here.
          static constexpr int delta[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
          int a1 = b1 + delta[m];
          a1 = std::clamp(a1, std::max(a0, 0), w);
          push(a1);
          a0 = a1;
          white = !white;
          break;
        }
      }
      if (endOfData) break;
    }
    // Fill the row: runs alternate white and black starting with white.
    uint8_t* row = bitmap->Row(y);
    for (int k = 0; k + 1 <= curCount; k += 2) {
      const int x0 = cur[k];
      // An odd count means the line ended inside a black run, which reaches the row's end.
      const int x1 = k + 1 < curCount ? cur[k + 1] : w;
      FillRun(row, x0, std::min(x1, w));
    }
    // Comes after the painting, so the part of the row decoded before the data ran out is kept.
    if (endOfData) break;
    std::copy_n(cur.begin(), curCount, ref.begin());
    refCount = curCount;
    std::fill(ref.begin() + refCount, ref.end(), w);
  }
  // An end-of-block code (two EOLs) after the last row belongs to this data.
  for (int k = 0; k < 2 && FBitPos + 12 <= endBit && Peek(12) == 1; ++k) FBitPos += 12;
  return bitmap;
}

}  // namespace vellumo
