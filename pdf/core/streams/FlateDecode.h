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
class TkvInflater : public TkvDecoderCore {
 public:
  explicit TkvInflater(TkvFilterSource* Source);

 protected:
  int32_t Produce(uint8_t* Out, int32_t Max) override;
  void RestartDecoding() override;
  void ReleaseWorkspace() override;

 private:
  static constexpr uint32_t WindowSize = 32768;
  static constexpr uint32_t WindowMask = WindowSize - 1;
  static constexpr int FastBits = 10;

  // A canonical Huffman code: a direct table for codes up to FastBits long
  // (entry = symbol | length << 9, 0 for none) and the per-length counts and
  // sorted symbols that decode the longer ones.
  struct THuffman {
    std::array<uint16_t, 1 << FastBits> Fast{};
    std::array<uint16_t, 16> Count{};
    std::array<uint16_t, 320> Symbol{};
    int MaxLength = 0;
  };

  static bool Build(THuffman& Table, const uint8_t* Lengths, int Num);
  struct TFixedCodes;
  static const TFixedCodes& FixedCodes();
  void Refill() {
    while (FCodeSize <= 56) {
      int b = InByte();
      if (b < 0) break;
      FCodeBuffer |= static_cast<uint64_t>(b) << FCodeSize;
      FCodeSize += 8;
    }
  }
  bool GetBits(int N, uint32_t& Value);
  int DecodeSymbol(const THuffman& Table);
  bool ReadZlibHeader();
  bool StartBlock();
  bool ReadDynamicTables();
  void DecodeHuffman();
  void DecodeStored();
  bool Step();
  void Fail() { FEof = FEndOfBlock = true; }

  // The codes of a dynamic block; allocated with the first such block.
  struct TDynamicCodes {
    THuffman Lit, Dist;
  };

  std::vector<uint8_t> FBuffer;  // circular output window, allocated on the first read
  uint32_t FIndex = 0;           // next byte to hand out
  uint32_t FRemaining = 0;       // decoded bytes not yet handed out
  uint64_t FTotalOut = 0;        // bytes decoded so far (limits match distances)
  uint64_t FCodeBuffer = 0;      // bit buffer, least significant bit first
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
