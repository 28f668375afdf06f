/*
 * Computes MD5 digests over data that may arrive in pieces of any size. MD5Init sets the starting
 * state, MD5Update runs each full 64-byte block through Transform and keeps the rest in the
 * context's buffer, and MD5Final pads, adds the length and writes the digest. MD5Digest does all
 * three for one string.
 */
#include "pdf/core/security/kvMD5.h"

#include <cstring>

namespace vellumo {

namespace {

// N must lie between 1 and 31, because a shift by 32 is undefined; the amounts in kShift run from
// 4 to 23.
inline uint32_t Rot(uint32_t X, int N) { return (X << N) | (X >> (32 - N)); }

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotation for each step: every group of 16 steps repeats its own four amounts.
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// The compression function over one 64-byte block.
void Transform(uint32_t State[4], const uint8_t Block[64]) {
  uint32_t x[16];
  // The words are built little-endian from single bytes, so neither the machine's byte order nor
  // the alignment of Block matters: 01 02 03 04 becomes 0x04030201.
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(Block[i * 4]) | uint32_t(Block[i * 4 + 1]) << 8 |
           uint32_t(Block[i * 4 + 2]) << 16 | uint32_t(Block[i * 4 + 3]) << 24;
  uint32_t a = State[0], b = State[1], c = State[2], d = State[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each group visits all 16 words once, in its own order. Step 16 takes word 81 & 15 = 1 and
      // step 17 word 86 & 15 = 6.
      g = (5 * i + 1) & 15;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) & 15;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) & 15;
    }
    // The old d is saved before the registers move along, as it becomes the new a once the old a
    // has been used.
    uint32_t t = d;
    d = c;
    c = b;
    b = b + Rot(a + f + kSine[i] + x[g], kShift[i]);
    a = t;
  }
  State[0] += a;
  State[1] += b;
  State[2] += c;
  State[3] += d;
}

}  // namespace

void MD5Init(TkvMD5Context& Context) {
  Context.State[0] = 0x67452301;
  Context.State[1] = 0xefcdab89;
  Context.State[2] = 0x98badcfe;
  Context.State[3] = 0x10325476;
  Context.Count = 0;
  std::memset(Context.Buffer, 0, sizeof Context.Buffer);
}

void MD5Update(TkvMD5Context& Context, const void* Data, size_t Size) {
  const uint8_t* p = static_cast<const uint8_t*>(Data);
  // The fill level has to be taken before Count grows. With 60 bytes held and 10 new ones, 4
  // complete the block and 6 start the next.
  size_t fill = static_cast<size_t>(Context.Count & 63);
  Context.Count += Size;
  if (fill) {
    size_t n = 64 - fill;
    if (Size < n) {
      std::memcpy(Context.Buffer + fill, p, Size);
      return;
    }
    std::memcpy(Context.Buffer + fill, p, n);
    Transform(Context.State, Context.Buffer);
    p += n;
    Size -= n;
  }
  // Full blocks are hashed straight from the caller's memory; only a remainder is copied.
  for (; Size >= 64; p += 64, Size -= 64) Transform(Context.State, p);
  if (Size) std::memcpy(Context.Buffer, p, Size);
}

void MD5Final(TkvMD5Context& Context, uint8_t Digest[16]) {
  // Taken before the padding, because MD5Update counts the padding bytes too.
  uint64_t bits = Context.Count * 8;
  static const uint8_t kPad[64] = {0x80};
  size_t fill = static_cast<size_t>(Context.Count & 63);
  // Pads up to 8 bytes short of a block end, with at least one byte: a fill of 3 gets 53 bytes,
  // and a fill of 60 gets 60, running into another block. The length then completes the block, so
  // nothing stays buffered.
  MD5Update(Context, kPad, fill < 56 ? 56 - fill : 120 - fill);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
  MD5Update(Context, length, 8);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k)
      Digest[i * 4 + k] = static_cast<uint8_t>(Context.State[i] >> (8 * k));
  // Must follow the copying of the digest, as it overwrites State.
  MD5Init(Context);
}

std::string MD5Digest(const std::string& Data) {
  TkvMD5Context ctx;
  MD5Init(ctx);
  MD5Update(ctx, Data.data(), Data.size());
  uint8_t digest[16];
  MD5Final(ctx, digest);
  return std::string(reinterpret_cast<char*>(digest), 16);
}

}  // namespace vellumo
