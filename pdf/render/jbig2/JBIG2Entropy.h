// The entropy decoders of the JBIG2 decoder: the MQ arithmetic decoder with its context
// sets and the arithmetic integer decoders, the Huffman tables (the fifteen standard tables
// and tables coded in the data), and the MMR (two-dimensional fax) decompressor.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "pdf/render/jbig2/JBIG2Bitmap.h"

namespace vellumo {

// The value the integer and Huffman decoders return for out-of-band.
constexpr int64_t JBIG2OOB = std::numeric_limits<int64_t>::max();

// A set of contexts: one probability state (0..46) and one MPS bit per context.
class TkvCX {
 public:
  TkvCX(int ASize, int AIndex);
  int Getcx() const { return Fcxrenamed[FInexRenamed]; }
  void Setcx(int AValue) { Fcxrenamed[FInexRenamed] = static_cast<uint8_t>(AValue & 0x7F); }
  int Mps() const { return FmpsRenamed[FInexRenamed]; }
  void Togglemps() { FmpsRenamed[FInexRenamed] ^= 1; }
  int Getindex() const { return FInexRenamed; }
  void Setindex(int AIndex) { FInexRenamed = AIndex; }
  int GetSize() const { return static_cast<int>(Fcxrenamed.size()); }
  // Direct access for the decoding loops.
  uint8_t* States() { return Fcxrenamed.data(); }
  uint8_t* Mpss() { return FmpsRenamed.data(); }

 private:
  int FInexRenamed = 0;
  std::vector<uint8_t> Fcxrenamed;
  std::vector<uint8_t> FmpsRenamed;
};

// The MQ decoder. Bytes past the end of its data read as 0xFF, which the decoder treats as
// a marker and feeds 1 bits; a stream that keeps asking far beyond its data is corrupt and
// ends with an error rather than running on.
class TkvArithmeticDecoder {
 public:
  // Starts decoding at the reader's current byte.
  explicit TkvArithmeticDecoder(TkvIOStream& Aiis);
  // Decodes one bit with the selected context of Acx.
  int Decode(TkvCX& Acx) {
    return DecodeBit(Acx.States() + Acx.Getindex(), Acx.Mpss() + Acx.Getindex());
  }
  // Decodes one bit with context ACtx of Acx (no selection needed).
  int DecodeCtx(TkvCX& Acx, int ACtx) { return DecodeBit(Acx.States() + ACtx, Acx.Mpss() + ACtx); }
  // Bytes consumed from the start of decoding.
  int64_t GetConsumed() const { return FPos - FStart; }

 private:
  int DecodeBit(uint8_t* AState, uint8_t* AMps);
  void ByteIn();
  uint8_t ByteAt(int64_t APos) const { return APos < FEnd ? FData[APos] : 0xFF; }

  const uint8_t* FData;
  int64_t FStart = 0;
  int64_t FPos = 0;  // position of B
  int64_t FEnd = 0;
  uint32_t Fa = 0;
  uint32_t Fc = 0;
  int Fct = 0;
  int64_t FPhantom = 0;
};

// Arithmetic integer decoding (IAx) and symbol-ID decoding (IAID).
class TkvArithmeticIntegerDecoder {
 public:
  explicit TkvArithmeticIntegerDecoder(TkvArithmeticDecoder* Adecoder) : Fdecoder(Adecoder) {}
  // A signed value, or JBIG2OOB.
  int64_t Decode(TkvCX* AcxIAX);
  // A symbol ID of AsymCodeLen bits.
  int64_t DecodeIAID(TkvCX& AcxIAID, int AsymCodeLen);

 private:
  int DecodeBitPrev(TkvCX& Acx);
  TkvArithmeticDecoder* Fdecoder;
  int Fprev = 1;
};

// One line of a Huffman table.
struct TkvCode {
  int FPrefixlength = 0;
  int FRangelen = 0;  // -1: the out-of-band line
  int64_t FRangelow = 0;
  bool FIslowerrange = false;
  int FCode = -1;
};

// A canonical Huffman table built from its lines.
class TkvHuffmanTable {
 public:
  TkvHuffmanTable() = default;
  explicit TkvHuffmanTable(std::vector<TkvCode> ALines) { InitTree(std::move(ALines)); }
  // Assigns the prefix codes and builds the lookup.
  void InitTree(std::vector<TkvCode> ALines);
  // The decoded value, JBIG2OOB for out-of-band; raises on an invalid code or the end of data.
  int64_t Decode(TkvIOStream& Aiis) const;

 private:
  std::vector<TkvCode> FLines;  // sorted by (prefix length, code)
  int FFirstCode[33] = {};
  int FCount[33] = {};
  int FStart[33] = {};  // index in FLines of the first line of each length
  int FMaxLen = 0;
};

// The code table segment (type 53) header.
struct TkvTableParams {
  bool FhtOutOfBand = false;
  int FhtPS = 0;
  int FhtRS = 0;
  int64_t FhtLow = 0;
  int64_t FhtHigh = 0;
};

namespace TkvStandardTables {
// Table B.ANumber (1..15), built once for the process.
const TkvHuffmanTable& GetTable(int ANumber);
}  // namespace TkvStandardTables

// Reads a table coded in a code table segment whose reader stands at its first byte.
std::unique_ptr<TkvHuffmanTable> JBIG2ParseCodeTable(TkvIOStream& AStream);

// MMR (T.6 two-dimensional) decompressor.
class TkvMMRDecompressor {
 public:
  // AData, ALength: the coded bytes.
  TkvMMRDecompressor(int Awidth, int Aheight, const uint8_t* AData, int64_t ALength);
  // Decodes the bitmap; data that ends early leaves the remaining rows white.
  std::unique_ptr<TkvImageBitmap> Uncompress();
  // Bytes consumed, including an end-of-block code that follows the last row.
  int64_t GetConsumedBytes() const { return (FBitPos + 7) / 8; }

 private:
  uint32_t Peek(int ABits) const;
  int DecodeRun(bool AWhite);  // -1 on a code that does not match
  int Fwidth, Fheight;
  const uint8_t* FData;
  int64_t FLength;
  int64_t FBitPos = 0;
};

}  // namespace vellumo
