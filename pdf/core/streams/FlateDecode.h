// Flate decoding: the kit's own inflater for zlib streams (RFC 1950) carrying
// deflate data (RFC 1951), optionally followed by a row predictor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pdf/core/streams/CoreDecode.h"
#include "pdf/core/streams/DecodeBuffer.h"

namespace vellumo {

// Inflates a zlib stream pulled from a source. The two-byte header is checked
// (method 8, header checksum, no preset dictionary); a bad header gives no
// output at all. The checksum trailer is not read. Corrupt data never raises:
// the output ends after the last byte that decoded correctly.
//
// Decoding runs over a linear window that keeps the last 32 KB of output
// behind the bytes being produced, so that matches copy in blocks without
// wrapping; codes of up to FastBits bits (nearly all) decode in one table
// probe that also gives the length or distance base and its extra bits.
// While at least 8 input bytes are buffered the bit buffer is refilled 8
// bytes at a time and a whole literal or match is decoded per refill; near
// the end of the input every code is read bit-exactly, so cut-off data still
// yields every byte decoded before the cut.
class TkvInflater : public TkvDecoderCore {
 public:
  explicit TkvInflater(TkvFilterSource* Source);

 protected:
  int32_t Produce(uint8_t* Out, int32_t Max) override;
  void RestartDecoding() override;
  void ReleaseWorkspace() override;

 private:
  static constexpr uint32_t HistorySize = 32768;
  // The window: the history, then room for new output; matches may write a
  // few bytes past their end (block copies), hence the margin.
  static constexpr uint32_t WindowSize = 4 * HistorySize;
  static constexpr uint32_t CopyMargin = 16;
  static constexpr uint32_t MaxMatch = 258;
  static constexpr int FastBits = 10;
  static constexpr int32_t InputSize = 8192;

  // One direct-table entry: code length in bits 0-3 (0: no code of at most
  // FastBits bits starts here), kind in bits 4-5, extra-bit count in bits
  // 8-12, and the literal, length base or distance base in bits 16-31.
  enum : uint32_t { kLiteral = 0, kLength = 1 << 4, kEndOfBlock = 2 << 4, kBad = 3 << 4 };

  // A canonical Huffman code: the direct table and the per-length counts and
  // sorted symbols that decode the longer codes.
  struct THuffman {
    std::array<uint32_t, 1 << FastBits> Fast{};
    std::array<uint16_t, 16> Count{};
    std::array<uint16_t, 320> Symbol{};
    bool Distance = false;
  };

  // Distance tables are built with Distance true: their entries carry
  // distance bases; literal/length tables carry literals and length bases.
  static bool Build(THuffman& Table, const uint8_t* Lengths, int Num, bool Distance);
  struct TFixedCodes;
  static const TFixedCodes& FixedCodes();

  // Input, bit-exact.
  int NextByte() {
    if (FInPos == FInLen && !FillIn()) return -1;
    return FIn[size_t(FInPos++)];
  }
  bool FillIn();
  void Refill() {
    while (FCodeSize <= 56) {
      int b = NextByte();
      if (b < 0) break;
      FCodeBuffer |= static_cast<uint64_t>(b) << FCodeSize;
      FCodeSize += 8;
    }
  }
  bool GetBits(int N, uint32_t& Value);
  // The table entry of the next code (any length), or 0 for a bad code or
  // one that runs past the data; the code's bits are consumed.
  uint32_t DecodeEntry(const THuffman& Table);
  bool ReadZlibHeader();
  bool StartBlock();
  bool ReadDynamicTables();
  // Decodes into the window up to FLimit; false at the end of the block or on bad data.
  void DecodeHuffman();
  void DecodeHuffmanFast();
  bool DecodeOneCareful();
  void DecodeStored();
  bool Step();
  void Fail() { FEof = FEndOfBlock = true; }

  // The codes of a dynamic block; allocated with the first such block.
  struct TDynamicCodes {
    THuffman Lit, Dist;
  };

  // Allocated on the first read and not zeroed: the decoder reads only bytes
  // it wrote (a match reaching before the first byte is bad data).
  std::unique_ptr<uint8_t[]> FWindow;
  uint32_t FRead = 0;            // next byte to hand out
  uint32_t FWrite = 0;           // end of the decoded bytes
  uint64_t FTotalOut = 0;        // bytes decoded so far (limits match distances)
  std::vector<uint8_t> FIn;      // encoded bytes taken from the source
  int32_t FInPos = 0, FInLen = 0;
  bool FInEof = false;
  uint64_t FCodeBuffer = 0;  // bit buffer, least significant bit first
  int FCodeSize = 0;
  bool FHeaderRead = false;
  bool FCompressedBlock = false;
  uint32_t FBlockLength = 0;
  bool FEndOfBlock = true;
  bool FEof = false;
  std::unique_ptr<TDynamicCodes> FDynamic;
  const THuffman* FLit = nullptr;
  const THuffman* FDist = nullptr;
};

// The Flate decoder of the kit: inflates the kit stream it was created with,
// then undoes the predictor when APredictor is not 1 and its parameters are usable.
class TkvFlateDecode : public TkvCoreDecode {
 public:
  TkvFlateDecode(TkvStream* AStream, int APredictor, int AColumns, int AColors, int ABits);
};

}  // namespace vellumo
