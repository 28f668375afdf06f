#include "pdf/core/streams/FlateDecode.h"

#include <algorithm>
#include <bit>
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

// Bytes of a little-endian 64-bit load, whatever the machine's order.
inline uint64_t LoadLE64(const uint8_t* P) {
  uint64_t V;
  std::memcpy(&V, P, 8);
  if constexpr (std::endian::native == std::endian::big) V = __builtin_bswap64(V);
  return V;
}

}  // namespace

TkvInflater::TkvInflater(TkvFilterSource* Source) : TkvDecoderCore(Source) {}

void TkvInflater::RestartDecoding() {
  FRead = FWrite = 0;
  FTotalOut = 0;
  FInPos = FInLen = 0;
  FInEof = false;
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
  FWindow.reset();
  std::vector<uint8_t>().swap(FIn);
  FDynamic.reset();
  FLit = FDist = nullptr;
}

namespace {

// The table entry of symbol Sym, whose code is Len bits long.
uint32_t MakeEntry(int Sym, int Len, bool Distance) {
  const uint32_t len = static_cast<uint32_t>(Len);
  if (Distance) {
    if (Sym >= 30) return 3u << 4 | len;  // codes 30 and 31 are never valid
    return 1u << 4 | uint32_t(kDistExtra[Sym]) << 8 | uint32_t(kDistBase[Sym]) << 16 | len;
  }
  if (Sym < 256) return uint32_t(Sym) << 16 | len;
  if (Sym == 256) return 2u << 4 | len;
  // 286 and 287 are reserved; they decode as length 258 without extra bits.
  const int l = Sym - 257;
  if (l >= 31) return 3u << 4 | len;
  return 1u << 4 | uint32_t(kLengthExtra[l]) << 8 | uint32_t(kLengthBase[l]) << 16 | len;
}

}  // namespace

bool TkvInflater::Build(THuffman& Table, const uint8_t* Lengths, int Num, bool Distance) {
  Table.Fast.fill(0);
  Table.Count.fill(0);
  Table.Distance = Distance;
  for (int i = 0; i < Num; ++i) Table.Count[Lengths[i]]++;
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
      const uint32_t entry = MakeEntry(Table.Symbol[index], len, Distance);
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
    Build(Lit, lengths, 288, false);
    std::fill(lengths, lengths + 32, 5);
    Build(Dist, lengths, 32, true);
  }
};

const TkvInflater::TFixedCodes& TkvInflater::FixedCodes() {
  static const TFixedCodes codes;
  return codes;
}

// Moves the unread input to the front of the buffer and fills the rest from
// the source; true when any input is left.
bool TkvInflater::FillIn() {
  if (FIn.empty()) FIn.resize(InputSize);
  const int32_t left = FInLen - FInPos;
  if (left > 0 && FInPos > 0) std::memmove(FIn.data(), FIn.data() + FInPos, size_t(left));
  FInPos = 0;
  FInLen = left;
  if (!FInEof && FInLen < InputSize) {
    const int32_t want = InputSize - FInLen;
    const int32_t got = InBlock(FIn.data() + FInLen, want);
    if (got < want) FInEof = true;
    FInLen += std::max(got, 0);
  }
  return FInPos < FInLen;
}

bool TkvInflater::GetBits(int N, uint32_t& Value) {
  if (FCodeSize < N) Refill();
  if (FCodeSize < N) return false;
  Value = static_cast<uint32_t>(FCodeBuffer & ((1ull << N) - 1));
  FCodeBuffer >>= N;
  FCodeSize -= N;
  return true;
}

uint32_t TkvInflater::DecodeEntry(const THuffman& Table) {
  if (FCodeSize < 15) Refill();
  const uint32_t entry = Table.Fast[FCodeBuffer & ((1u << FastBits) - 1)];
  if (entry) {
    const int len = static_cast<int>(entry & 15);
    if (len > FCodeSize) return 0;
    FCodeBuffer >>= len;
    FCodeSize -= len;
    return entry;
  }
  // Longer codes: walk the canonical code one bit at a time.
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= 15; ++len) {
    if (len > FCodeSize) return 0;
    code |= static_cast<int>((FCodeBuffer >> (len - 1)) & 1u);
    const int count = Table.Count[len];
    if (code - first < count) {
      FCodeBuffer >>= len;
      FCodeSize -= len;
      return MakeEntry(Table.Symbol[index + code - first], len, Table.Distance);
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return 0;
}

bool TkvInflater::ReadZlibHeader() {
  int cmf = NextByte();
  int flg = NextByte();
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
  if (!Build(lenCode, lengths, 19, false)) return false;
  std::memset(lengths, 0, sizeof lengths);
  uint32_t total = hlit + hdist;
  uint32_t i = 0;
  uint8_t previous = 0;
  bool havePrevious = false;
  while (i < total) {
    const uint32_t e = DecodeEntry(lenCode);
    if (!e) return false;
    const uint32_t sym = e >> 16;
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
  return Build(FDynamic->Lit, lengths, int(hlit), false) &&
         Build(FDynamic->Dist, lengths + hlit, int(hdist), true);
}

// The bulk of the data: while 8 input bytes are buffered, one refill of the
// bit buffer covers a whole literal or match (at most 15 + 5 + 15 + 13 bits),
// and matches are copied 8 bytes at a time where they do not overlap within
// 8 bytes. Returns when the window is full, the block ends, the data is bad
// or fewer than 8 input bytes are left.
void TkvInflater::DecodeHuffmanFast() {
  uint8_t* const window = FWindow.get();
  uint8_t* const start = window + FWrite;
  uint8_t* out = start;
  uint8_t* const limit = window + (WindowSize - MaxMatch);
  const uint8_t* in = FIn.data() + FInPos;
  const uint8_t* inEnd = FIn.data() + FInLen;
  uint64_t bits = FCodeBuffer;
  int nb = FCodeSize;
  const uint32_t* lit = FLit->Fast.data();
  const uint32_t* dist = FDist->Fast.data();
  constexpr uint64_t mask = (1u << FastBits) - 1;
  // Hands the local state to the bit-exact readers and back, for codes longer
  // than FastBits.
  // The refill below may leave the next stream bits above the nb counted
  // ones (they are read again later); the bit-exact readers need zeros there.
  auto counted = [&] { return nb >= 64 ? bits : bits & ((uint64_t(1) << nb) - 1); };
  auto slow = [&](const THuffman& Table) {
    FCodeBuffer = counted();
    FCodeSize = nb;
    FInPos = static_cast<int32_t>(in - FIn.data());
    const uint32_t e = DecodeEntry(Table);
    bits = FCodeBuffer;
    nb = FCodeSize;
    in = FIn.data() + FInPos;
    inEnd = FIn.data() + FInLen;
    return e;
  };
  bool bad = false;
  while (out < limit && inEnd - in >= 8) {
    if (nb <= 56) {
      bits |= LoadLE64(in) << nb;
      in += (63 - nb) >> 3;
      nb |= 56;
    }
    uint32_t e = lit[bits & mask];
    if (e) {
      bits >>= e & 15;
      nb -= static_cast<int>(e & 15);
    } else if (!(e = slow(*FLit))) {
      bad = true;
      break;
    }
    const uint32_t kind = e & 0x30;
    if (kind == kLiteral) {
      *out++ = static_cast<uint8_t>(e >> 16);
      continue;
    }
    if (kind == kEndOfBlock) {
      FEndOfBlock = true;
      break;
    }
    if (kind == kBad) {
      bad = true;
      break;
    }
    uint32_t extra = (e >> 8) & 31;
    const uint32_t length = (e >> 16) + static_cast<uint32_t>(bits & ((1u << extra) - 1));
    bits >>= extra;
    nb -= static_cast<int>(extra);
    uint32_t d = dist[bits & mask];
    if (d) {
      bits >>= d & 15;
      nb -= static_cast<int>(d & 15);
    } else if (!(d = slow(*FDist))) {
      bad = true;
      break;
    }
    if ((d & 0x30) == kBad) {
      bad = true;
      break;
    }
    extra = (d >> 8) & 31;
    const uint32_t distance = (d >> 16) + static_cast<uint32_t>(bits & ((1u << extra) - 1));
    bits >>= extra;
    nb -= static_cast<int>(extra);
    if (distance > FTotalOut + static_cast<uint64_t>(out - start)) {
      bad = true;  // reaches before the first byte
      break;
    }
    const uint8_t* src = out - distance;
    if (distance >= 8) {
      // Each 8-byte chunk reads only bytes already written; the last may
      // write up to 7 bytes past the match, inside the window's margin.
      for (uint32_t k = 0; k < length; k += 8) std::memcpy(out + k, src + k, 8);
    } else if (distance == 1) {
      std::memset(out, *src, length);
    } else {
      for (uint32_t k = 0; k < length; ++k) out[k] = src[k];
    }
    out += length;
  }
  FTotalOut += static_cast<uint64_t>(out - start);
  FWrite = static_cast<uint32_t>(out - window);
  FCodeBuffer = counted();
  FCodeSize = nb;
  FInPos = static_cast<int32_t>(in - FIn.data());
  if (bad) Fail();
}

// One literal or match read bit-exactly, for the last bytes of the input;
// false at the end of the block or on bad data (then the decoding ends).
bool TkvInflater::DecodeOneCareful() {
  uint8_t* const window = FWindow.get();
  const uint32_t e = DecodeEntry(*FLit);
  const uint32_t kind = e & 0x30;
  if (e && kind == kLiteral) {
    window[FWrite++] = static_cast<uint8_t>(e >> 16);
    ++FTotalOut;
    return true;
  }
  if (e && kind == kEndOfBlock) {
    FEndOfBlock = true;
    return false;
  }
  uint32_t extra = 0, d = 0;
  if (!e || kind == kBad || !GetBits(static_cast<int>((e >> 8) & 31), extra) ||
      !(d = DecodeEntry(*FDist)) || (d & 0x30) == kBad) {
    Fail();
    return false;
  }
  const uint32_t length = (e >> 16) + extra;
  if (!GetBits(static_cast<int>((d >> 8) & 31), extra)) {
    Fail();
    return false;
  }
  const uint32_t distance = (d >> 16) + extra;
  if (distance > FTotalOut) {
    Fail();
    return false;
  }
  uint8_t* out = window + FWrite;
  const uint8_t* src = out - distance;
  for (uint32_t k = 0; k < length; ++k) out[k] = src[k];
  FWrite += length;
  FTotalOut += length;
  return true;
}

void TkvInflater::DecodeHuffman() {
  while (FWrite < WindowSize - MaxMatch && !FEndOfBlock) {
    if (FInLen - FInPos < 8 && !FInEof) FillIn();
    if (FInLen - FInPos >= 8) {
      DecodeHuffmanFast();
      continue;
    }
    if (!DecodeOneCareful()) return;
  }
}

void TkvInflater::DecodeStored() {
  uint8_t* const window = FWindow.get();
  while (FBlockLength > 0 && FWrite < WindowSize) {
    const uint32_t n = std::min(FBlockLength, WindowSize - FWrite);
    uint32_t got = 0;
    // Whole bytes still in the bit buffer come first, then the buffered input.
    while (got < n && FCodeSize >= 8) {
      window[FWrite + got++] = static_cast<uint8_t>(FCodeBuffer & 0xFF);
      FCodeBuffer >>= 8;
      FCodeSize -= 8;
    }
    const uint32_t buffered = std::min(n - got, static_cast<uint32_t>(FInLen - FInPos));
    if (buffered) {
      std::memcpy(window + FWrite + got, FIn.data() + FInPos, buffered);
      FInPos += static_cast<int32_t>(buffered);
      got += buffered;
    }
    if (got < n && !FInEof) {
      const int32_t want = static_cast<int32_t>(n - got);
      const int32_t more = InBlock(window + FWrite + got, want);
      if (more < want) FInEof = true;
      got += static_cast<uint32_t>(std::max(more, 0));
    }
    FWrite += got;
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
  while (FRead == FWrite) {
    if (FEndOfBlock) {
      if (FEof) return false;
      if (!StartBlock()) {
        Fail();
        return false;
      }
      continue;
    }
    // Everything decoded has been handed out: keep the last 32 KB as history
    // and make room behind it.
    if (FWrite >= WindowSize - MaxMatch) {
      const uint32_t keep = std::min(FWrite, HistorySize);
      std::memmove(FWindow.get(), FWindow.get() + FWrite - keep, keep);
      FRead = FWrite = keep;
    }
    if (FCompressedBlock)
      DecodeHuffman();
    else
      DecodeStored();
  }
  return true;
}

int32_t TkvInflater::Produce(uint8_t* Out, int32_t Max) {
  if (!FWindow) FWindow.reset(new uint8_t[WindowSize + CopyMargin]);
  if (FIn.empty()) FIn.resize(InputSize);
  int32_t done = 0;
  while (done < Max) {
    if (FRead == FWrite && !Step()) break;
    const uint32_t n = std::min(static_cast<uint32_t>(Max - done), FWrite - FRead);
    std::memcpy(Out + done, FWindow.get() + FRead, n);
    FRead += n;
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
