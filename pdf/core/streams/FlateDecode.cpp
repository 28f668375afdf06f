#include "pdf/core/streams/FlateDecode.h"

#include <algorithm>
#include <cstring>

namespace vellumo {

namespace {

const uint16_t kLengthBase[31] = {3,  4,   5,   6,   7,   8,   9,   10,  11, 13, 15,
                                  17, 19,  23,  27,  31,  35,  43,  51,  59, 67, 83,
                                  99, 115, 131, 163, 195, 227, 258, 258, 258};
const uint8_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 0, 0};
const uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kCodeLenCodeMap[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                     11, 4,  12, 3, 13, 2, 14, 1, 15};

}  // namespace

TkvInflater::TkvInflater(TkvFilterSource* Source) : TkvDecoderCore(Source) {}

void TkvInflater::RestartDecoding() {
  FIndex = 0;
  FRemaining = 0;
  FTotalOut = 0;
  FCodeBuffer = 0;
  FCodeSize = 0;
  FHeaderRead = false;
  FCompressedBlock = false;
  FBlockLength = 0;
  FEndOfBlock = true;
  FEof = false;
  FLit = FDist = nullptr;
}

void TkvInflater::ReleaseWorkspace() {
  std::vector<uint8_t>().swap(FBuffer);
  FDynamic.reset();
  FLit = FDist = nullptr;
}

bool TkvInflater::Build(THuffman& Table, const uint8_t* Lengths, int Num) {
  Table.Fast.fill(0);
  Table.Count.fill(0);
  Table.MaxLength = 0;
  for (int i = 0; i < Num; ++i) {
    Table.Count[Lengths[i]]++;
    Table.MaxLength = std::max<int>(Table.MaxLength, Lengths[i]);
  }
  Table.Count[0] = 0;
  // An over-subscribed set of lengths is no prefix code; an incomplete one is
  // allowed, and input that reaches its unused codes is bad data.
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    left <<= 1;
    left -= Table.Count[len];
    if (left < 0) return false;
  }
  uint16_t offs[16];
  offs[1] = 0;
  for (int len = 1; len < 15; ++len) offs[len + 1] = offs[len] + Table.Count[len];
  for (int i = 0; i < Num; ++i)
    if (Lengths[i]) Table.Symbol[offs[Lengths[i]]++] = static_cast<uint16_t>(i);
  // Direct entries: a code of length n fills every slot whose low n bits are
  // the code with its bits reversed (the stream sends codes high bit first).
  uint32_t code = 0;
  int index = 0;
  for (int len = 1; len <= FastBits; ++len) {
    for (int k = 0; k < Table.Count[len]; ++k, ++index, ++code) {
      uint32_t rev = 0;
      for (int b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
      uint16_t entry = static_cast<uint16_t>(Table.Symbol[index] | (len << 9));
      for (uint32_t slot = rev; slot < (1u << FastBits); slot += 1u << len)
        Table.Fast[slot] = entry;
    }
    code <<= 1;
  }
  return true;
}

// The fixed codes of deflate, built once for the whole process.
struct TkvInflater::TFixedCodes {
  THuffman Lit, Dist;
  TFixedCodes() {
    uint8_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    Build(Lit, lengths, 288);
    std::fill(lengths, lengths + 32, 5);
    Build(Dist, lengths, 32);
  }
};

const TkvInflater::TFixedCodes& TkvInflater::FixedCodes() {
  static const TFixedCodes codes;
  return codes;
}

bool TkvInflater::GetBits(int N, uint32_t& Value) {
  if (FCodeSize < N) Refill();
  if (FCodeSize < N) return false;
  Value = static_cast<uint32_t>(FCodeBuffer & ((1ull << N) - 1));
  FCodeBuffer >>= N;
  FCodeSize -= N;
  return true;
}

int TkvInflater::DecodeSymbol(const THuffman& Table) {
  if (FCodeSize < 15) Refill();
  uint16_t entry = Table.Fast[FCodeBuffer & ((1u << FastBits) - 1)];
  if (entry) {
    int len = entry >> 9;
    if (len > FCodeSize) return -1;
    FCodeBuffer >>= len;
    FCodeSize -= len;
    return entry & 0x1FF;
  }
  // Longer codes: walk the canonical code one bit at a time.
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= 15; ++len) {
    if (len > FCodeSize) return -1;
    code |= static_cast<int>((FCodeBuffer >> (len - 1)) & 1u);
    int count = Table.Count[len];
    if (code - first < count) {
      FCodeBuffer >>= len;
      FCodeSize -= len;
      return Table.Symbol[index + code - first];
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

bool TkvInflater::ReadZlibHeader() {
  int cmf = InByte();
  int flg = InByte();
  if (cmf < 0 || flg < 0) return false;
  if ((cmf & 0x0F) != 8) return false;
  if ((cmf * 256 + flg) % 31 != 0) return false;
  if (flg & 0x20) return false;
  return true;
}

bool TkvInflater::StartBlock() {
  uint32_t header;
  if (!GetBits(3, header)) return false;
  if (header & 1) FEof = true;
  switch (header >> 1) {
    case 0: {
      // Stored: skip to a byte boundary, then LEN and NLEN, low byte first.
      FCodeBuffer >>= FCodeSize & 7;
      FCodeSize -= FCodeSize & 7;
      uint32_t len, nlen;
      if (!GetBits(16, len) || !GetBits(16, nlen)) return false;
      FCompressedBlock = false;
      FBlockLength = len;
      break;
    }
    case 1:
      FLit = &FixedCodes().Lit;
      FDist = &FixedCodes().Dist;
      FCompressedBlock = true;
      break;
    case 2:
      if (!ReadDynamicTables()) return false;
      FLit = &FDynamic->Lit;
      FDist = &FDynamic->Dist;
      FCompressedBlock = true;
      break;
    default:
      return false;
  }
  FEndOfBlock = false;
  return true;
}

bool TkvInflater::ReadDynamicTables() {
  uint32_t hlit, hdist, hclen;
  if (!GetBits(5, hlit) || !GetBits(5, hdist) || !GetBits(4, hclen)) return false;
  hlit += 257;
  hdist += 1;
  hclen += 4;
  if (hlit > 288 || hdist > 30 || hclen > 19) return false;
  uint8_t lengths[318] = {};
  for (uint32_t i = 0; i < hclen; ++i) {
    uint32_t v;
    if (!GetBits(3, v)) return false;
    lengths[kCodeLenCodeMap[i]] = static_cast<uint8_t>(v);
  }
  THuffman lenCode;
  if (!Build(lenCode, lengths, 19)) return false;
  std::memset(lengths, 0, sizeof lengths);
  uint32_t total = hlit + hdist;
  uint32_t i = 0;
  uint8_t previous = 0;
  bool havePrevious = false;
  while (i < total) {
    int sym = DecodeSymbol(lenCode);
    if (sym < 0) return false;
    if (sym < 16) {
      lengths[i++] = static_cast<uint8_t>(sym);
      previous = static_cast<uint8_t>(sym);
      havePrevious = true;
      continue;
    }
    uint32_t repeat, extra;
    uint8_t value = 0;
    if (sym == 16) {
      if (!havePrevious) return false;  // nothing to repeat
      if (!GetBits(2, extra)) return false;
      repeat = 3 + extra;
      value = previous;
    } else if (sym == 17) {
      if (!GetBits(3, extra)) return false;
      repeat = 3 + extra;
      previous = 0;
    } else {
      if (!GetBits(7, extra)) return false;
      repeat = 11 + extra;
      previous = 0;
    }
    if (i + repeat > total) return false;
    std::memset(lengths + i, value, repeat);
    i += repeat;
  }
  if (!FDynamic) FDynamic = std::make_unique<TDynamicCodes>();
  return Build(FDynamic->Lit, lengths, hlit) && Build(FDynamic->Dist, lengths + hlit, hdist);
}

void TkvInflater::DecodeHuffman() {
  uint8_t* window = FBuffer.data();
  uint32_t w = (FIndex + FRemaining) & WindowMask;
  // Stop while a longest match still fits without touching bytes not yet handed out.
  while (FRemaining <= WindowSize - 258) {
    int sym = DecodeSymbol(*FLit);
    if (sym < 0) return Fail();
    if (sym < 256) {
      window[w] = static_cast<uint8_t>(sym);
      w = (w + 1) & WindowMask;
      ++FRemaining;
      ++FTotalOut;
      continue;
    }
    if (sym == 256) {
      FEndOfBlock = true;
      return;
    }
    sym -= 257;
    if (sym >= 31) return Fail();
    uint32_t extra = 0;
    if (kLengthExtra[sym] && !GetBits(kLengthExtra[sym], extra)) return Fail();
    uint32_t length = kLengthBase[sym] + extra;
    int dsym = DecodeSymbol(*FDist);
    if (dsym < 0 || dsym >= 30) return Fail();
    extra = 0;
    if (kDistExtra[dsym] && !GetBits(kDistExtra[dsym], extra)) return Fail();
    uint32_t distance = kDistBase[dsym] + extra;
    if (distance > FTotalOut) return Fail();  // reaches before the first byte
    uint32_t src = (w - distance) & WindowMask;
    if (distance >= length && src + length <= WindowSize && w + length <= WindowSize) {
      std::memcpy(window + w, window + src, length);
      w = (w + length) & WindowMask;
    } else {
      for (uint32_t k = 0; k < length; ++k) {
        window[w] = window[src];
        w = (w + 1) & WindowMask;
        src = (src + 1) & WindowMask;
      }
    }
    FRemaining += length;
    FTotalOut += length;
  }
}

void TkvInflater::DecodeStored() {
  uint8_t* window = FBuffer.data();
  while (FBlockLength > 0 && FRemaining < WindowSize) {
    uint32_t w = (FIndex + FRemaining) & WindowMask;
    uint32_t n = std::min({FBlockLength, WindowSize - FRemaining, WindowSize - w});
    uint32_t got = 0;
    // Whole bytes still in the bit buffer come first.
    while (got < n && FCodeSize >= 8) {
      window[w + got++] = static_cast<uint8_t>(FCodeBuffer & 0xFF);
      FCodeBuffer >>= 8;
      FCodeSize -= 8;
    }
    if (got < n)
      got += static_cast<uint32_t>(InBlock(window + w + got, static_cast<int32_t>(n - got)));
    FRemaining += got;
    FTotalOut += got;
    FBlockLength -= got;
    if (got < n) return Fail();  // the data ends inside the block
  }
  if (FBlockLength == 0) FEndOfBlock = true;
}

bool TkvInflater::Step() {
  if (!FHeaderRead) {
    FHeaderRead = true;
    if (!ReadZlibHeader()) Fail();
  }
  while (FRemaining == 0) {
    if (FEndOfBlock) {
      if (FEof) return false;
      if (!StartBlock()) {
        Fail();
        return false;
      }
      continue;
    }
    if (FCompressedBlock)
      DecodeHuffman();
    else
      DecodeStored();
  }
  return true;
}

int32_t TkvInflater::Produce(uint8_t* Out, int32_t Max) {
  if (FBuffer.empty()) FBuffer.resize(WindowSize);
  int32_t done = 0;
  while (done < Max) {
    if (FRemaining == 0 && !Step()) break;
    uint32_t n = std::min({static_cast<uint32_t>(Max - done), FRemaining, WindowSize - FIndex});
    std::memcpy(Out + done, FBuffer.data() + FIndex, n);
    FIndex = (FIndex + n) & WindowMask;
    FRemaining -= n;
    done += static_cast<int32_t>(n);
  }
  return done;
}

TkvFlateDecode::TkvFlateDecode(TkvStream* AStream, int APredictor, int AColumns, int AColors,
                               int ABits)
    : TkvCoreDecode(AStream) {
  Install(std::make_unique<TkvInflater>(&FSource), APredictor, AColumns, AColors, ABits);
}

}  // namespace vellumo
