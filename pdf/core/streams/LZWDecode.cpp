/*
 * Turns variable-width codes into byte sequences and hands them out in blocks of the size asked
 * for. Produce copies from the current sequence and calls NextSequence when it runs out; that
 * reads a code, rebuilds its bytes and adds one table entry. Code width, next free code and
 * previous code must change in step with the encoder, or all later codes are misread.
 */
#include "pdf/core/streams/LZWDecode.h"

#include <algorithm>
#include <cstring>

namespace vellumo {

TkvLZWDecoder::TkvLZWDecoder(TkvFilterSource* Source, int AEarlyChange)
    : TkvDecoderCore(Source), FEarlyChange(AEarlyChange ? 1 : 0) {
  ClearTable();
}

TkvLZWDecoder::TTables::TTables() {
  // The 256 single bytes are the roots at which each chain of Previous links ends.
  for (int i = 0; i < 256; ++i) DecodeTable[i] = {1, 0, static_cast<uint8_t>(i)};
}

void TkvLZWDecoder::RestartDecoding() {
  FEof = false;
  FInputBuf = 0;
  FInputBits = 0;
  FSeqLength = FSeqIndex = 0;
  // The table's old entries can stay, since codes at or above FNextCode are never looked up.
  ClearTable();
}

void TkvLZWDecoder::ClearTable() {
  FNextCode = 258;
  FNextBits = 9;
  FFirst = true;
}

int TkvLZWDecoder::ReadCode() {
  while (FInputBits < FNextBits) {
    int b = InByte();
    if (b < 0) return -1;
    FInputBuf = (FInputBuf << 8) | static_cast<uint32_t>(b);
    FInputBits += 8;
  }
  // The surplus low bits wait for the next code. With 9-bit codes, bytes 0x80 0x0B give 0x800B;
  // shifted right by 7 that is 256, and 7 bits remain. At most 19 bits are pending, so 32 are
  // enough.
  FInputBits -= FNextBits;
  return static_cast<int>((FInputBuf >> FInputBits) & ((1u << FNextBits) - 1));
}

bool TkvLZWDecoder::NextSequence() {
  if (FEof) return false;
  if (!FTables) FTables = std::make_unique<TTables>();
  auto& table = FTables->DecodeTable;
  auto& seq = FTables->SeqBuf;
  int code = ReadCode();
  while (code == 256) {
    ClearTable();
    code = ReadCode();
  }
  if (code < 0 || code == 257) {
    FEof = true;
    return false;
  }
  if (FFirst) {
    // The first code after a clear has no previous sequence to build on.
    if (code > 255) {
      FEof = true;
      return false;
    }
    FFirst = false;
    seq[0] = static_cast<uint8_t>(code);
    FSeqLength = 1;
    FSeqIndex = 0;
    FPrevCode = code;
    FNewChar = static_cast<uint8_t>(code);
    return true;
  }
  int length;
  if (code < FNextCode) {
    length = table[code].Length;
    int c = code;
    // The links run from last byte to first, so the buffer is filled backwards.
    for (int i = length - 1; i > 0; --i) {
      seq[i] = table[c].Tail;
      c = table[c].Previous;
    }
    seq[0] = static_cast<uint8_t>(c);
  } else if (code == FNextCode) {
    // The sequence being defined: the previous one followed by its own first byte.
    length = table[FPrevCode].Length + 1;
    int c = FPrevCode;
    for (int i = length - 2; i > 0; --i) {
      seq[i] = table[c].Tail;
      c = table[c].Previous;
    }
    seq[0] = static_cast<uint8_t>(c);
    seq[length - 1] = seq[0];
  } else {
    FEof = true;
    return false;
  }
  FNewChar = seq[0];
  // Stops at 4096 entries, beyond what a 12-bit code can reach. The new entry is the previous
  // sequence plus the first byte of the current one.
  if (FNextCode < TableSize - 1) {
    table[FNextCode] = {static_cast<uint16_t>(table[FPrevCode].Length + 1),
                        static_cast<uint16_t>(FPrevCode), FNewChar};
    ++FNextCode;
    // With early change the width grows one code sooner: to 10 bits when FNextCode reaches 511
    // instead of 512.
    int reach = FNextCode + FEarlyChange;
    if (reach >= 2048)
      FNextBits = 12;
    else if (reach >= 1024)
      FNextBits = 11;
    else if (reach >= 512)
      FNextBits = 10;
  }
  FPrevCode = code;
  FSeqLength = length;
  FSeqIndex = 0;
  return true;
}

int32_t TkvLZWDecoder::Produce(uint8_t* Out, int32_t Max) {
  int32_t done = 0;
  while (done < Max) {
    if (FSeqIndex >= FSeqLength && !NextSequence()) break;
    // A sequence longer than the space left is continued by the next call through FSeqIndex.
    int32_t n = std::min(Max - done, FSeqLength - FSeqIndex);
    std::memcpy(Out + done, FTables->SeqBuf.data() + FSeqIndex, n);
    FSeqIndex += n;
    done += n;
  }
  return done;
}

TkvLZWDecode::TkvLZWDecode(TkvStream* AStream, int APredictor, int AColumns, int AColor, int ABits,
                           int AEarlyChange)
    : TkvCoreDecode(AStream) {
  Install(std::make_unique<TkvLZWDecoder>(&FSource, AEarlyChange), APredictor, AColumns, AColor,
          ABits);
}

}  // namespace vellumo
