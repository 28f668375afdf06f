// Decoder of the CCITTFaxDecode filter: bilevel images coded as T.4
// one-dimensional (Modified Huffman), T.4 two-dimensional (Modified READ) or
// T.6 (MMR), decoded row by row into packed pixels, 8 per byte, most
// significant bit first, each row starting on a byte boundary.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/core/streams/DecodeIntf.h"
#include "pdf/core/streams/Stream.h"

namespace vellumo {

class TkvCCITTDecode : public TkvDecode {
 public:
  // The largest /Columns honoured: positions of changing elements are 32-bit
  // and a row needs a few entries past its width.
  static constexpr int32_t MaxColumns = 2147483643;

  // AEncoding is /K (below 0: T.6, 0: one-dimensional, above 0: mixed).
  // AColumns below 1 becomes 1, above MaxColumns becomes MaxColumns; ARows
  // below 0 becomes 0 (no row limit). The source is not owned.
  TkvCCITTDecode(TkvStream* AStream, int32_t AEncoding, bool AEndOfLine, bool AByteAlign,
                 int32_t AColumns, int32_t ARows, bool AEndOfBlock, bool ABlack);

  int32_t LookChar() override;
  int32_t GetChar() override;
  int64_t GetPosition() override;
  void Reset() override;
  // Frees the row and output buffers; the next read starts over from the
  // first byte.
  void ReleaseBuffers() override;

  // Copies up to Count decoded bytes into Buffer; returns the number copied
  // (less than Count only at the end of the data).
  int32_t ReadBlock(uint8_t* Buffer, int32_t Count);

  int32_t GetColumns() const { return FColumns; }
  int32_t GetRows() const { return FRows; }

 private:
  // Bit input, most significant bit first.
  int32_t LookBits(int32_t N);  // -1 when no bit is left
  void SkipBits(int32_t N);
  bool SkipZeroBitsToCode();  // false at the end of the data
  bool AtEOL();

  bool DecodeRow();
  bool Decode1DRow(bool& Damaged);
  bool Decode2DRow(bool& Damaged);
  // Sum of make-up codes ended by a terminating code; -1 at the end of data;
  // -2 when an EOL code starts here (the row is cut short).
  int64_t ReadRun(bool White, bool& Damaged);
  void AddChange(int64_t Position);

  bool FillOutput();
  void PackChunk();

  TkvStream* FStream;
  int32_t FEncoding;
  bool FEndOfLine;
  bool FByteAlign;
  int32_t FColumns;
  int32_t FRows;
  bool FEndOfBlock;
  bool FBlack;

  bool FEof = false;
  bool FNextLine2D = false;
  int32_t FRow = 0;
  bool FSourceEnded = false;

  uint64_t FInputBuf = 0;
  int32_t FInputBits = 0;

  // Changing elements: entry 0 is where the first black run starts, entry 1
  // where it ends, and so on; a row holds at most one entry per coded bit, so
  // its size follows the data, not /Columns.
  std::vector<int32_t> FRefLine;
  std::vector<int32_t> FCodingLine;

  // Output of the current row, packed on demand in chunks.
  int64_t FRowBytes = 0;
  int64_t FRowBytePos = 0;  // next row byte to pack
  size_t FRunIndex = 0;     // first black run not yet fully packed
  bool FRowReady = false;
  std::vector<uint8_t> FChunk;  // taken on the first row
  size_t FChunkPos = 0;
  size_t FChunkLen = 0;
  bool FReleased = false;       // buffers given back: the next read resets
};

}  // namespace vellumo
