// LZW decoding with variable code width (9 to 12 bits) and the EarlyChange
// parameter, optionally followed by a row predictor.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "pdf/core/streams/CoreDecode.h"
#include "pdf/core/streams/DecodeBuffer.h"

namespace vellumo {

// Decodes LZW codes pulled from a source, most significant bit first. Code 256
// clears the table, 257 ends the data; a code beyond the next free code is
// corrupt data and ends the output after the last good sequence. The table
// holds at most 4096 codes: once it is full, codes are still decoded against it
// but no entry is added until the next clear.
class TkvLZWDecoder : public TkvDecoderCore {
 public:
  TkvLZWDecoder(TkvFilterSource* Source, int AEarlyChange);

 protected:
  int32_t Produce(uint8_t* Out, int32_t Max) override;
  void RestartDecoding() override;
  void ReleaseWorkspace() override { FTables.reset(); }

 private:
  static constexpr int TableSize = 4097;

  struct TEntry {
    uint16_t Length;    // length of the sequence
    uint16_t Previous;  // code of the sequence without its last byte
    uint8_t Tail;       // last byte of the sequence
  };
  // The code table and the sequence being handed out, allocated on the first
  // read (a stream object that is never decoded does not pay for them).
  struct TTables {
    TTables();
    std::array<TEntry, TableSize> DecodeTable{};
    std::array<uint8_t, TableSize> SeqBuf{};
  };

  int ReadCode();
  void ClearTable();
  bool NextSequence();

  int FEarlyChange;
  bool FEof = false;
  uint32_t FInputBuf = 0;
  int FInputBits = 0;
  std::unique_ptr<TTables> FTables;
  int FNextCode = 258;
  int FNextBits = 9;
  int FPrevCode = 0;
  uint8_t FNewChar = 0;
  int FSeqLength = 0;
  int FSeqIndex = 0;
  bool FFirst = true;
};

// The LZW decoder of the kit, with the same predictor rule as Flate.
class TkvLZWDecode : public TkvCoreDecode {
 public:
  TkvLZWDecode(TkvStream* AStream, int APredictor, int AColumns, int AColor, int ABits,
               int AEarlyChange);
};

}  // namespace vellumo
