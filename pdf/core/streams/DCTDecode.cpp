#include "pdf/core/streams/DCTDecode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {

namespace {

// Natural (row-major) index of each zig-zag position.
struct TZigZag {
  int Natural[64 + 16];  // positions past 63 map to 63 so corrupt runs stay inside the block
  // The zig-zag bits of the nonzero columns (bits of a byte) of each row.
  uint64_t RowBits[8][256];
  TZigZag() {
    int k = 0;
    for (int s = 0; s < 15; ++s) {
      if (s % 2 == 0) {
        for (int y = std::min(s, 7); y >= 0 && s - y < 8; --y) Natural[k++] = y * 8 + (s - y);
      } else {
        for (int x = std::min(s, 7); x >= 0 && s - x < 8; --x) Natural[k++] = (s - x) * 8 + x;
      }
    }
    for (; k < 80; ++k) Natural[k] = 63;
    int ZigZagOf[64];
    for (int z = 0; z < 64; ++z) ZigZagOf[Natural[z]] = z;
    for (int r = 0; r < 8; ++r)
      for (int b = 0; b < 256; ++b) {
        uint64_t m = 0;
        for (int c = 0; c < 8; ++c)
          if (b >> c & 1) m |= uint64_t(1) << ZigZagOf[r * 8 + c];
        RowBits[r][b] = m;
      }
  }
};
const TZigZag ZigZag;

// Bit k set where the coefficient at zig-zag position k of Block is not zero.
inline uint64_t NonzeroZigZag(const int16_t* Block) {
  uint64_t rows = 0;  // bit 8r+c: row r, column c
#if defined(__x86_64__)
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Block + r * 8));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Block + r * 8 + 8));
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    rows |= uint64_t(~uint32_t(_mm_movemask_epi8(zeros)) & 0xFFFFu) << (r * 8);
  }
#else
  for (int i = 0; i < 64; ++i) rows |= uint64_t(Block[i] != 0) << i;
#endif
  uint64_t m = 0;
  for (int r = 0; r < 8; ++r) m |= ZigZag.RowBits[r][(rows >> (8 * r)) & 0xFF];
  return m;
}

// Bits From to To (inclusive, To at most 63); none when From > To.
inline uint64_t BitRange(int From, int To) {
  if (From > To) return 0;
  return (~uint64_t(0) >> (63 - To)) & (~uint64_t(0) << From);
}

inline uint8_t Clip(int32_t V) { return static_cast<uint8_t>(V < 0 ? 0 : (V > 255 ? 255 : V)); }

inline int16_t Sat16(int32_t V) {
  return static_cast<int16_t>(std::clamp<int32_t>(V, INT16_MIN, INT16_MAX));
}

// Integer inverse DCT constants, 12-bit fixed point: cos and sin of pi/16,
// 3pi/16 and 6pi/16, and cos(pi/4).
constexpr int32_t C1 = 4017, C7 = 799, C3 = 3406, C5 = 2276, C6 = 1567, C2 = 3784, C4 = 2896;

// Bound of the inputs of both passes: with |x| <= 65535 every sum below stays
// under 21641 * 65535 < 2^31, so 32-bit arithmetic cannot overflow. Real
// images stay far inside it; only damaged data is clamped.
constexpr int32_t kIDCTInputLimit = 65535;

// One 8-point pass over eight vectors at once: In[k][l] is frequency k of
// lane l, Out[n][l] sample n of lane l, both before rounding. Written lane by
// lane so that the compiler turns each statement into vector instructions.
inline void IDCTPass(const int32_t In[8][8], int32_t Out[8][8]) {
  for (int l = 0; l < 8; ++l) {
    const int32_t x0 = In[0][l], x1 = In[1][l], x2 = In[2][l], x3 = In[3][l];
    const int32_t x4 = In[4][l], x5 = In[5][l], x6 = In[6][l], x7 = In[7][l];
    const int32_t a0 = C4 * (x0 + x4), a1 = C4 * (x0 - x4);
    const int32_t b0 = C2 * x2 + C6 * x6, b1 = C6 * x2 - C2 * x6;
    const int32_t e0 = a0 + b0, e3 = a0 - b0, e1 = a1 + b1, e2 = a1 - b1;
    const int32_t o0 = C1 * x1 + C3 * x3 + C5 * x5 + C7 * x7;
    const int32_t o1 = C3 * x1 - C7 * x3 - C1 * x5 - C5 * x7;
    const int32_t o2 = C5 * x1 - C1 * x3 + C7 * x5 + C3 * x7;
    const int32_t o3 = C7 * x1 - C5 * x3 + C3 * x5 - C1 * x7;
    Out[0][l] = e0 + o0;
    Out[7][l] = e0 - o0;
    Out[1][l] = e1 + o1;
    Out[6][l] = e1 - o1;
    Out[2][l] = e2 + o2;
    Out[5][l] = e2 - o2;
    Out[3][l] = e3 + o3;
    Out[4][l] = e3 - o3;
  }
}

// YCbCr to RGB over one line of W pixels, interleaved into Out (3 bytes a
// pixel), or CMY and K (4 bytes a pixel, the converted values inverted) when
// K is given. Vectorised: each channel is computed for a stretch of pixels
// into a small buffer, then the stretch is interleaved.
__attribute__((target_clones("avx2", "default"))) void ConvertYCC(const uint8_t* Y,
                                                                  const uint8_t* Cb,
                                                                  const uint8_t* Cr,
                                                                  const uint8_t* K, uint8_t* Out,
                                                                  size_t W) {
  constexpr size_t kStretch = 256;
  uint8_t r[kStretch], g[kStretch], b[kStretch];
  for (size_t x0 = 0; x0 < W; x0 += kStretch) {
    const size_t n = std::min(kStretch, W - x0);
    for (size_t i = 0; i < n; ++i) {
      const int32_t y = Y[x0 + i], cb = Cb[x0 + i] - 128, cr = Cr[x0 + i] - 128;
      r[i] = uint8_t(std::clamp<int32_t>(y + ((cr * 91881 + 0x8000) >> 16), 0, 255));
      g[i] = uint8_t(std::clamp<int32_t>(y - ((cr * 46802 + cb * 22553 + 0x7FFF) >> 16), 0, 255));
      b[i] = uint8_t(std::clamp<int32_t>(y + ((cb * 116130 + 0x8000) >> 16), 0, 255));
    }
    if (!K) {
      for (size_t i = 0; i < n; ++i, Out += 3) {
        Out[0] = r[i];
        Out[1] = g[i];
        Out[2] = b[i];
      }
    } else {
      for (size_t i = 0; i < n; ++i, Out += 4) {
        Out[0] = uint8_t(255 - r[i]);
        Out[1] = uint8_t(255 - g[i]);
        Out[2] = uint8_t(255 - b[i]);
        Out[3] = K[x0 + i];
      }
    }
  }
}

// Dequantises and inverse-transforms one block into 8 x 8 samples: rows
// first, keeping 3 fractional bits (and the factor 2 of the transform), then
// columns, whose result is 2^17 times the sample value less 128. This is the
// portable form; IDCT8x8 below runs the same arithmetic in AVX2 registers where
// the processor has them.
void IDCT8x8Scalar(const int16_t* Coefs, const uint16_t* Quant, uint8_t* Out, int Stride) {
  int32_t in[8][8], pass[8][8], mid[8][8];
  int32_t ac = 0;
  // Transposed, so that the row pass runs one row per lane.
  for (int y = 0; y < 8; ++y)
    for (int k = 0; k < 8; ++k) {
      const int32_t v =
          std::clamp<int32_t>(Coefs[y * 8 + k] * int32_t(Quant[y * 8 + k]), -32768, 32767);
      in[k][y] = v;
      ac |= (y | k) ? v : 0;
    }
  if (ac == 0) {
    // Only a DC term (most blocks of smooth areas): one flat value, exactly
    // what the two passes give for it.
    const int32_t t =
        std::clamp<int32_t>((C4 * in[0][0] + 256) >> 9, -kIDCTInputLimit, kIDCTInputLimit);
    const uint8_t v = Clip(((C4 * t + 65536) >> 17) + 128);
    for (int y = 0; y < 8; ++y) std::memset(Out + size_t(y) * Stride, v, 8);
    return;
  }
  IDCTPass(in, pass);  // pass[x][y]: row y, column x
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y)
      mid[y][x] = std::clamp<int32_t>((pass[x][y] + 256) >> 9, -kIDCTInputLimit, kIDCTInputLimit);
  IDCTPass(mid, pass);  // pass[y][x]: row y, column x
  for (int y = 0; y < 8; ++y) {
    uint8_t* o = Out + size_t(y) * Stride;
    for (int x = 0; x < 8; ++x)
      o[x] = uint8_t(std::clamp<int32_t>(((pass[y][x] + 65536) >> 17) + 128, 0, 255));
  }
}

#if defined(__x86_64__)
// One 8-point pass as IDCTPass, each vector holding the eight lanes.
#define VELLUMO_AVX2 __attribute__((target("avx2"))) inline
VELLUMO_AVX2 __m256i Mul32(__m256i A, int32_t C) { return _mm256_mullo_epi32(A, _mm256_set1_epi32(C)); }
VELLUMO_AVX2 __m256i Add32(__m256i A, __m256i B) { return _mm256_add_epi32(A, B); }
VELLUMO_AVX2 __m256i Sub32(__m256i A, __m256i B) { return _mm256_sub_epi32(A, B); }
#undef VELLUMO_AVX2

__attribute__((target("avx2"))) inline void IDCTPassAvx2(const __m256i In[8], __m256i Out[8]) {
  const __m256i x0 = In[0], x1 = In[1], x2 = In[2], x3 = In[3];
  const __m256i x4 = In[4], x5 = In[5], x6 = In[6], x7 = In[7];
  const __m256i a0 = Mul32(Add32(x0, x4), C4), a1 = Mul32(Sub32(x0, x4), C4);
  const __m256i b0 = Add32(Mul32(x2, C2), Mul32(x6, C6)), b1 = Sub32(Mul32(x2, C6), Mul32(x6, C2));
  const __m256i e0 = Add32(a0, b0), e3 = Sub32(a0, b0), e1 = Add32(a1, b1), e2 = Sub32(a1, b1);
  const __m256i o0 = Add32(Add32(Mul32(x1, C1), Mul32(x3, C3)), Add32(Mul32(x5, C5), Mul32(x7, C7)));
  const __m256i o1 = Sub32(Sub32(Mul32(x1, C3), Mul32(x3, C7)), Add32(Mul32(x5, C1), Mul32(x7, C5)));
  const __m256i o2 = Add32(Sub32(Mul32(x1, C5), Mul32(x3, C1)), Add32(Mul32(x5, C7), Mul32(x7, C3)));
  const __m256i o3 = Sub32(Add32(Sub32(Mul32(x1, C7), Mul32(x3, C5)), Mul32(x5, C3)), Mul32(x7, C1));
  Out[0] = Add32(e0, o0);
  Out[7] = Sub32(e0, o0);
  Out[1] = Add32(e1, o1);
  Out[6] = Sub32(e1, o1);
  Out[2] = Add32(e2, o2);
  Out[5] = Sub32(e2, o2);
  Out[3] = Add32(e3, o3);
  Out[4] = Sub32(e3, o3);
}

// Transposes eight vectors of eight 32-bit lanes: lane l of R[k] becomes lane
// k of R[l].
__attribute__((target("avx2"))) inline void Transpose8x8(__m256i R[8]) {
  __m256i t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(R[i], R[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(R[i], R[i + 1]);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    R[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    R[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

// IDCT8x8Scalar in AVX2 registers: the same integer arithmetic, so the same
// samples, with the dequantisation, the transpositions and the final packing
// done eight lanes at a time.
__attribute__((target("avx2"))) void IDCT8x8Avx2(const int16_t* Coefs, const uint16_t* Quant,
                                                 uint8_t* Out, int Stride) {
  __m256i v[8];
  const __m256i lo16 = _mm256_set1_epi32(-32768), hi16 = _mm256_set1_epi32(32767);
  __m256i ac = _mm256_setzero_si256();
  for (int y = 0; y < 8; ++y) {
    const __m256i c = _mm256_cvtepi16_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(Coefs + y * 8)));
    const __m256i q = _mm256_cvtepu16_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(Quant + y * 8)));
    v[y] = _mm256_min_epi32(_mm256_max_epi32(_mm256_mullo_epi32(c, q), lo16), hi16);
    ac = _mm256_or_si256(ac, y ? v[y] : _mm256_blend_epi32(v[0], _mm256_setzero_si256(), 1));
  }
  if (_mm256_testz_si256(ac, ac)) {
    const int32_t t = std::clamp<int32_t>((C4 * _mm256_extract_epi32(v[0], 0) + 256) >> 9,
                                          -kIDCTInputLimit, kIDCTInputLimit);
    const uint8_t p = Clip(((C4 * t + 65536) >> 17) + 128);
    for (int y = 0; y < 8; ++y) std::memset(Out + size_t(y) * Stride, p, 8);
    return;
  }
  // v[y] lane k: row y, frequency k. The row pass wants frequency k of row y
  // in lane y of vector k.
  Transpose8x8(v);
  __m256i pass[8];
  IDCTPassAvx2(v, pass);  // pass[x] lane y: row y, column x
  const __m256i r9 = _mm256_set1_epi32(256);
  const __m256i lim = _mm256_set1_epi32(kIDCTInputLimit), nlim = _mm256_set1_epi32(-kIDCTInputLimit);
  for (int x = 0; x < 8; ++x)
    pass[x] = _mm256_min_epi32(
        _mm256_max_epi32(_mm256_srai_epi32(_mm256_add_epi32(pass[x], r9), 9), nlim), lim);
  Transpose8x8(pass);  // pass[y] lane x: vertical frequency y of column x
  IDCTPassAvx2(pass, v);  // v[y] lane x: row y, column x
  const __m256i r17 = _mm256_set1_epi32(65536), bias = _mm256_set1_epi32(128);
  for (int y = 0; y < 8; ++y) {
    const __m256i s = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(v[y], r17), 17), bias);
    const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + size_t(y) * Stride), _mm_packus_epi16(w, w));
  }
}

const bool kHaveAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// One block through the AVX2 transform where the processor has it.
inline void IDCT8x8(const int16_t* Coefs, const uint16_t* Quant, uint8_t* Out, int Stride) {
#if defined(__x86_64__)
  if (kHaveAvx2) return IDCT8x8Avx2(Coefs, Quant, Out, Stride);
#endif
  IDCT8x8Scalar(Coefs, Quant, Out, Stride);
}

}  // namespace

TkvDCTDecode::TkvDCTDecode(TkvStream* AStream, int32_t AColorXForm)
    : FStream(AStream), FParamColorXForm(AColorXForm) {
  Reset();
}

TkvDCTDecode::~TkvDCTDecode() = default;

// ---- input ----

// The source is read in chunks as the decoder goes; bytes before the read
// position are dropped now and then, so that a sequential image needs only a
// little more memory than one MCU row whatever the size of its data.
bool TkvDCTDecode::Refill(size_t N) {
  if (FSourceDone) return false;
  try {
    if (FPos >= 65536) {
      FData.erase(FData.begin(), FData.begin() + std::ptrdiff_t(FPos));
      FPos = 0;
    }
    uint8_t buf[16384];
    while (FData.size() - FPos < N) {
      const int32_t n = FStream->Read(buf, int32_t(sizeof buf));
      if (n <= 0) {
        FSourceDone = true;
        break;
      }
      FData.insert(FData.end(), buf, buf + n);
    }
  } catch (const std::bad_alloc&) {
    throw ExOutofMemory();
  }
  return FData.size() - FPos >= N;
}

int TkvDCTDecode::ReadByte() { return Available(1) ? FData[FPos++] : -1; }

int TkvDCTDecode::ReadWord() {
  int a = ReadByte(), b = ReadByte();
  return (a < 0 || b < 0) ? -1 : (a << 8) | b;
}

int TkvDCTDecode::ReadMarker() {
  for (;;) {
    int c;
    do {
      c = ReadByte();
    } while (c >= 0 && c != 0xFF);
    if (c < 0) return -1;
    do {
      c = ReadByte();
    } while (c == 0xFF);
    if (c < 0) return -1;
    if (c != 0) return c;
  }
}

bool TkvDCTDecode::SkipSegment(int Length) {
  if (Length < 2 || !Available(size_t(Length - 2))) return false;
  FPos += size_t(Length - 2);
  return true;
}

bool TkvDCTDecode::ReadFrame(bool Progressive) {
  if (FHeaderOk) return false;  // a second frame header
  int length = ReadWord();
  if (length < 8 || !Available(size_t(length - 2))) return false;
  int precision = ReadByte();
  FHeight = ReadWord();
  FWidth = ReadWord();
  FNumComps = ReadByte();
  if (precision != 8 || FWidth <= 0 || FHeight <= 0 || FNumComps < 1 || FNumComps > 4 ||
      length < 8 + 3 * FNumComps)
    return false;
  FProgressive = Progressive;
  for (int i = 0; i < FNumComps; ++i) {
    TCompInfo& c = FCompInfo[i];
    c.Id = ReadByte();
    int hv = ReadByte();
    c.H = hv >> 4;
    c.V = hv & 15;
    c.QuantTable = ReadByte();
    if (c.H < 1 || c.H > 4 || c.V < 1 || c.V > 4 || c.QuantTable > 3) return false;
  }
  if (FNumComps == 1) FCompInfo[0].H = FCompInfo[0].V = 1;
  FPos += size_t(length - 8 - 3 * FNumComps);
  FHeaderOk = true;
  return true;
}

bool TkvDCTDecode::ReadHuffmanTables(int Length) {
  if (Length < 2 || !Available(size_t(Length - 2))) return false;
  const size_t end = FPos + size_t(Length - 2);
  while (FPos < end) {
    int tc = ReadByte();
    if ((tc & 0x0F) > 3 || (tc >> 4) > 1) return false;
    if (end - FPos < 16) return false;
    uint8_t counts[17] = {0};
    int total = 0;
    for (int l = 1; l <= 16; ++l) total += counts[l] = uint8_t(ReadByte());
    if (total > 256 || end - FPos < size_t(total)) return false;
    std::unique_ptr<THuffTable>& slot = (tc >> 4) ? FACHuffTables[tc & 15] : FDCHuffTables[tc & 15];
    if (!slot) slot = std::make_unique<THuffTable>();
    THuffTable& t = *slot;
    t = THuffTable{};
    for (int i = 0; i < total; ++i) t.Symbols[i] = uint8_t(ReadByte());
    // Canonical codes: lengths in order, each length's codes consecutive.
    int32_t code = 0;
    int k = 0;
    for (int l = 1; l <= 16; ++l) {
      t.ValOffset[l] = k - code;
      if (counts[l]) {
        for (int i = 0; i < counts[l]; ++i, ++k, ++code) {
          if (code >= (1 << l)) return false;  // more codes than the length allows
          if (l <= kLookBits) {
            const int shift = kLookBits - l;
            for (int j = 0; j < (1 << shift); ++j)
              t.Fast[(code << shift) | j] = uint16_t((l << 8) | t.Symbols[k]);
          }
        }
        t.MaxCode[l] = code - 1;
      } else {
        t.MaxCode[l] = -1;
      }
      code <<= 1;
    }
    t.MaxCode[17] = INT32_MAX;
    // DC tables too: their symbols are sizes (run 0), size 0 a difference of 0.
    const bool dc = (tc >> 4) == 0;
    for (int i = 0; i < (1 << kLookBits); ++i) {
      const int f = t.Fast[i];
      const int l = f >> 8, run = (f >> 4) & 15, size = f & 15;
      if (!f || l + size > kLookBits || (dc ? run != 0 : size == 0)) continue;
      int32_t v = 0;
      if (size) {
        v = (i >> (kLookBits - l - size)) & ((1 << size) - 1);
        if (v < (1 << (size - 1))) v -= (1 << size) - 1;
      }
      t.FastAC[i] = v * 256 + (run << 4) + (l + size);
    }
  }
  return true;
}

bool TkvDCTDecode::ReadQuantTables(int Length) {
  if (Length < 2 || !Available(size_t(Length - 2))) return false;
  const size_t end = FPos + size_t(Length - 2);
  while (FPos < end) {
    int pq = ReadByte();
    const int id = pq & 15, prec = pq >> 4;
    if (id > 3 || prec > 1) return false;
    if (end - FPos < size_t(prec ? 128 : 64)) return false;
    for (int k = 0; k < 64; ++k) {
      int v = prec ? ReadWord() : ReadByte();
      FQuantTables[id][ZigZag.Natural[k]] = uint16_t(v);
    }
    FQuantDefined[id] = true;
  }
  return true;
}

bool TkvDCTDecode::ReadScanHeader(int Length) {
  if (!FHeaderOk || Length < 6 || !Available(size_t(Length - 2))) return false;
  const size_t end = FPos + size_t(Length - 2);
  TScanInfo s;
  s.NumComps = ReadByte();
  if (s.NumComps < 1 || s.NumComps > FNumComps || Length != 6 + 2 * s.NumComps) return false;
  for (int i = 0; i < s.NumComps; ++i) {
    int id = ReadByte(), tables = ReadByte();
    int idx = -1;
    for (int c = 0; c < FNumComps; ++c)
      if (FCompInfo[c].Id == id) idx = c;
    if (idx < 0) return false;
    for (int j = 0; j < i; ++j)
      if (s.Comp[j] == idx) return false;
    s.Comp[i] = idx;
    s.DCTable[i] = tables >> 4;
    s.ACTable[i] = tables & 15;
    if (s.DCTable[i] > 3 || s.ACTable[i] > 3) return false;
  }
  s.Ss = ReadByte();
  s.Se = ReadByte();
  int a = ReadByte();
  s.Ah = a >> 4;
  s.Al = a & 15;
  FPos = end;
  if (FProgressive) {
    if (s.Ss > s.Se || s.Se > 63 || s.Ah > 13 || s.Al > 13) return false;
    if (s.Ss == 0 && s.Se != 0) return false;
    if (s.Ss > 0 && s.NumComps != 1) return false;
  } else {
    s.Ss = 0;
    s.Se = 63;
    s.Ah = s.Al = 0;
  }
  for (int i = 0; i < s.NumComps; ++i) {
    const bool needDC = s.Ss == 0 && s.Ah == 0;
    const bool needAC = s.Se > 0;
    if (needDC && !FDCHuffTables[s.DCTable[i]]) return false;
    if (needAC && !FACHuffTables[s.ACTable[i]]) return false;
  }
  FScanInfo = s;
  return true;
}

// Reads markers up to the next scan header (GotScan) or to the end of the image.
bool TkvDCTDecode::ReadHeaders(bool& GotScan) {
  GotScan = false;
  for (;;) {
    const int m = ReadMarker();
    switch (m) {
      case -1:
      case 0xD9:
        return true;
      case 0xD8:
        break;
      case 0xC0:
      case 0xC1:
      case 0xC2:
        if (!ReadFrame(m == 0xC2)) return false;
        break;
      case 0xC4:
        if (!ReadHuffmanTables(ReadWord())) return false;
        break;
      case 0xDB:
        if (!ReadQuantTables(ReadWord())) return false;
        break;
      case 0xDD: {
        int length = ReadWord();
        if (length != 4) return false;
        int ri = ReadWord();
        if (ri < 0) return false;
        FRestartInterval = ri;
        break;
      }
      case 0xDA:
        if (!ReadScanHeader(ReadWord())) return false;
        GotScan = true;
        return true;
      case 0xE0: {
        int length = ReadWord();
        if (length >= 2 + 5 && Available(5) && std::memcmp(&FData[FPos], "JFIF\0", 5) == 0)
          FGotJFIFMarker = true;
        if (!SkipSegment(length)) return false;
        break;
      }
      case 0xEE: {
        int length = ReadWord();
        if (length > 13 && Available(12) && std::memcmp(&FData[FPos], "Adobe", 5) == 0) {
          FGotAdobeMarker = true;
          FColorXForm = FData[FPos + 11];
        }
        if (!SkipSegment(length)) return false;
        break;
      }
      default:
        if (m < 0xE0) return false;  // arithmetic, lossless, hierarchical or unknown
        if (!SkipSegment(ReadWord())) return false;
        break;
    }
  }
}

void TkvDCTDecode::DecideColorTransform() {
  if (FGotAdobeMarker) {
    FColorXForm = FColorXForm ? 1 : 0;
  } else if (FParamColorXForm >= 0) {
    FColorXForm = FParamColorXForm ? 1 : 0;
  } else if (FNumComps != 3) {
    FColorXForm = 0;
  } else if (FGotJFIFMarker) {
    FColorXForm = 1;
  } else if (FCompInfo[0].Id == 'R' && FCompInfo[1].Id == 'G' && FCompInfo[2].Id == 'B') {
    FColorXForm = 0;
  } else {
    FColorXForm = 1;
  }
  if (FNumComps < 3) FColorXForm = 0;
}

bool TkvDCTDecode::PrepareFrame() {
  FMaxH = FMaxV = 1;
  for (int c = 0; c < FNumComps; ++c) {
    FMaxH = std::max(FMaxH, FCompInfo[c].H);
    FMaxV = std::max(FMaxV, FCompInfo[c].V);
  }
  for (int c = 0; c < FNumComps; ++c) {
    if (!FQuantDefined[FCompInfo[c].QuantTable]) return false;
  }
  FMCUWidth = FMaxH * 8;
  FMCUHeight = FMaxV * 8;
  FMCUsX = (FWidth + FMCUWidth - 1) / FMCUWidth;
  FMCUsY = (FHeight + FMCUHeight - 1) / FMCUHeight;
  FInterleaved = !FProgressive && FScanInfo.NumComps == FNumComps;

  // Whole-frame decoding keeps every block's coefficients; an image whose
  // data could not even code one bit per block is cut to the rows it can hold.
  int64_t blocksPerMCURow = 0;
  for (int c = 0; c < FNumComps; ++c)
    blocksPerMCURow += int64_t(FMCUsX) * FCompInfo[c].H * FCompInfo[c].V;
  if (!FInterleaved) {
    Refill(SIZE_MAX);  // every scan of the image is needed before the first row
    const int64_t maxBlocks = int64_t(FData.size() - FPos) * 8 + 65536;
    const int64_t rows = std::max<int64_t>(1, maxBlocks / blocksPerMCURow);
    if (rows < FMCUsY) FMCUsY = int(rows);
  }
  FOutHeight = std::min<int64_t>(FHeight, int64_t(FMCUsY) * FMCUHeight);

  try {
    for (int c = 0; c < FNumComps; ++c) {
      TCompInfo& ci = FCompInfo[c];
      const int64_t compW = (int64_t(FWidth) * ci.H + FMaxH - 1) / FMaxH;
      const int64_t compH = (int64_t(FHeight) * ci.V + FMaxV - 1) / FMaxV;
      ci.BlocksW = int((compW + 7) / 8);
      ci.BlocksH = int(std::min<int64_t>((compH + 7) / 8, int64_t(FMCUsY) * ci.V));
      ci.BufBlocksW = FMCUsX * ci.H;
      ci.PlaneStride = ci.BufBlocksW * 8;
      ci.Plane.assign(size_t(ci.PlaneStride) * ci.V * 8, 0);
      ci.XIndex.resize(size_t(FWidth));
      for (int32_t x = 0; x < FWidth; ++x) ci.XIndex[x] = int32_t(int64_t(x) * ci.H / FMaxH);
      if (!FInterleaved) ci.Coefs.assign(size_t(ci.BufBlocksW) * FMCUsY * ci.V * 64, 0);
      ci.PrevDC = 0;
    }
    FRowBuf.resize(size_t(FWidth) * FNumComps * FMCUHeight);
    FUpBuf.resize(size_t(FWidth) * FNumComps);
    FScale = FNextScale;  // the MCU height (8 or 16) is a whole number of squares
    if (FScale > 1) FSums.assign(size_t(GetOutWidth()) * FNumComps, 0);
  } catch (const std::bad_alloc&) {
    throw ExOutofMemory();
  }
  DecideColorTransform();
  return true;
}

// ---- entropy-coded data ----

void TkvDCTDecode::FillBits() {
  // Most of the time the next bytes hold no 0xFF: take as many as fit at once.
  if (FBitCount <= 56 && !FHitMarker && FData.size() - FPos >= 8) {
    uint64_t w;
    std::memcpy(&w, &FData[FPos], 8);
    const uint64_t x = ~w;  // a 0xFF byte is a zero byte of x
    if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0) {
      if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
      const int n = (64 - FBitCount) >> 3;  // 1 to 8 bytes
      FBitBuf = n == 8 ? w : (FBitBuf << (8 * n)) | (w >> (64 - 8 * n));
      FPos += size_t(n);
      FBitCount += 8 * n;
      return;
    }
  }
  while (FBitCount <= 56 && !FHitMarker && Available(1)) {
    const uint8_t b = FData[FPos];
    if (b == 0xFF) {
      if (Available(2) && FData[FPos + 1] == 0) {
        FPos += 2;
      } else {
        FHitMarker = true;  // a marker ends the bits of this segment
        break;
      }
    } else {
      ++FPos;
    }
    FBitBuf = (FBitBuf << 8) | b;
    FBitCount += 8;
  }
}

int32_t TkvDCTDecode::PeekBits(int N) {
  if (FBitCount < N) FillBits();
  if (FBitCount >= N) return int32_t((FBitBuf >> (FBitCount - N)) & ((1u << N) - 1));
  return int32_t((FBitBuf << (N - FBitCount)) & ((1u << N) - 1));
}

bool TkvDCTDecode::GetBits(int N, int32_t& Value) {
  if (N == 0) {
    Value = 0;
    return true;
  }
  if (FBitCount < N) FillBits();
  if (FBitCount < N) return false;
  FBitCount -= N;
  Value = int32_t((FBitBuf >> FBitCount) & ((1u << N) - 1));
  return true;
}

[[gnu::always_inline]] inline int TkvDCTDecode::DecodeHuff(const THuffTable& T) {
  const int32_t look = PeekBits(16);
  const uint16_t fast = T.Fast[look >> (16 - kLookBits)];
  int len;
  int sym;
  if (fast) {
    len = fast >> 8;
    sym = fast & 0xFF;
  } else {
    len = 10;
    int32_t code = look >> 6;
    while (code > T.MaxCode[len]) {
      if (++len > 16) return -1;
      code = look >> (16 - len);
    }
    const int idx = T.ValOffset[len] + code;
    if (idx < 0 || idx > 255) return -1;
    sym = T.Symbols[idx];
  }
  if (FBitCount < len) return -1;  // the code runs past the data
  FBitCount -= len;
  return sym;
}

bool TkvDCTDecode::Receive(int S, int32_t& Value) {
  if (S > 16) return false;
  if (!GetBits(S, Value)) return false;
  if (S && Value < (1 << (S - 1))) Value -= (1 << S) - 1;
  return true;
}

void TkvDCTDecode::ResetBits() {
  FBitBuf = 0;
  FBitCount = 0;
  FHitMarker = false;
}

bool TkvDCTDecode::ProcessRestart() {
  ResetBits();
  const int m = ReadMarker();
  if (m != FRestartMarker) return false;
  FRestartMarker = 0xD0 + ((FRestartMarker - 0xD0 + 1) & 7);
  for (int c = 0; c < FNumComps; ++c) FCompInfo[c].PrevDC = 0;
  FEobRun = 0;
  return true;
}

bool TkvDCTDecode::DecodeBlockBaseline(TCompInfo& C, int DCT, int ACT, int16_t* Block) {
  constexpr int lookMask = (1 << kLookBits) - 1;
  const THuffTable& dc = *FDCHuffTables[DCT];
  int32_t v;
  if (FBitCount < 16) FillBits();
  const int32_t de =
      FBitCount >= kLookBits ? dc.FastAC[(FBitBuf >> (FBitCount - kLookBits)) & lookMask] : 0;
  if (de) {
    FBitCount -= de & 15;
    v = de >> 8;
  } else {
    const int s = DecodeHuff(dc);
    if (s < 0 || !Receive(s, v)) return false;
  }
  C.PrevDC = std::clamp(C.PrevDC + v, -65536, 65536);
  Block[0] = Sat16(C.PrevDC);
  const THuffTable& ac = *FACHuffTables[ACT];
  for (int k = 1; k < 64;) {
    if (FBitCount < 16) FillBits();
    int rs;
    if (FBitCount >= kLookBits) {
      // Most coefficients: code and value in one probe of the lookahead.
      const int look = int((FBitBuf >> (FBitCount - kLookBits)) & lookMask);
      const int32_t e = ac.FastAC[look];
      if (e) {
        FBitCount -= e & 15;
        k += (e >> 4) & 15;
        if (k > 63) return false;
        Block[ZigZag.Natural[k++]] = int16_t(e >> 8);
        continue;
      }
      // The end of the block, a run of 16 zeros or a value too long for the probe.
      const uint16_t f = ac.Fast[look];
      if (f) {
        FBitCount -= f >> 8;
        rs = f & 0xFF;
      } else {
        rs = DecodeHuff(ac);
      }
    } else {
      rs = DecodeHuff(ac);
    }
    if (rs < 0) return false;
    const int r = rs >> 4;
    const int s = rs & 15;
    if (s == 0) {
      if (r != 15) break;
      k += 16;
      continue;
    }
    k += r;
    if (k > 63 || !Receive(s, v)) return false;
    Block[ZigZag.Natural[k++]] = Sat16(v);
  }
  return true;
}

bool TkvDCTDecode::DecodeDCFirst(TCompInfo& C, int DCT, int16_t* Block) {
  int s = DecodeHuff(*FDCHuffTables[DCT]);
  int32_t v;
  if (s < 0 || !Receive(s, v)) return false;
  C.PrevDC = std::clamp(C.PrevDC + v, -65536, 65536);
  Block[0] = Sat16(C.PrevDC * (1 << FScanInfo.Al));
  return true;
}

bool TkvDCTDecode::DecodeDCRefine(int16_t* Block) {
  int32_t bit;
  if (!GetBits(1, bit)) return false;
  if (bit) Block[0] = int16_t(Block[0] | (1 << FScanInfo.Al));
  return true;
}

bool TkvDCTDecode::DecodeACFirst(int ACT, int16_t* Block) {
  if (FEobRun > 0) {
    --FEobRun;
    return true;
  }
  const THuffTable& ac = *FACHuffTables[ACT];
  for (int k = FScanInfo.Ss; k <= FScanInfo.Se; ++k) {
    int rs = DecodeHuff(ac);
    if (rs < 0) return false;
    const int r = rs >> 4, s = rs & 15;
    if (s) {
      k += r;
      int32_t v;
      if (k > FScanInfo.Se || !Receive(s, v)) return false;
      Block[ZigZag.Natural[k]] = Sat16(v * (1 << FScanInfo.Al));
    } else if (r < 15) {
      int32_t extra = 0;
      if (!GetBits(r, extra)) return false;
      FEobRun = (1 << r) - 1 + extra;
      break;
    } else {
      k += 15;
    }
  }
  return true;
}

bool TkvDCTDecode::DecodeACRefine(int ACT, int16_t* Block) {
  const int32_t p1 = 1 << FScanInfo.Al, m1 = -p1;
  const int se = FScanInfo.Se;
  int k = FScanInfo.Ss;
  // The coefficients already nonzero take one correction bit each, in zig-zag
  // order; the zero ones are skipped over by their bits rather than one by one
  // (refining keeps a coefficient nonzero, so the set changes only where a new
  // coefficient is placed).
  uint64_t nonzero = NonzeroZigZag(Block);
  auto refine = [&](int16_t& Coef) {
    int32_t bit;
    if (!GetBits(1, bit)) return false;
    if (bit && (Coef & p1) == 0) Coef = Sat16(Coef + (Coef >= 0 ? p1 : m1));
    return true;
  };
  auto refineRange = [&](int From, int To) {
    for (uint64_t m = nonzero & BitRange(From, To); m; m &= m - 1)
      if (!refine(Block[ZigZag.Natural[std::countr_zero(m)]])) return false;
    return true;
  };
  if (FEobRun == 0) {
    const THuffTable& ac = *FACHuffTables[ACT];
    for (; k <= se; ++k) {
      int rs = DecodeHuff(ac);
      if (rs < 0) return false;
      int r = rs >> 4, s = rs & 15;
      int32_t value = 0;
      if (s) {
        int32_t bit;
        if (!GetBits(1, bit)) return false;
        value = bit ? p1 : m1;
      } else if (r != 15) {
        int32_t extra = 0;
        if (!GetBits(r, extra)) return false;
        FEobRun = (1 << r) + extra;
        break;
      }
      // Refine the nonzero coefficients on the way; stop at the (r+1)th zero
      // one (past the band when there are not that many).
      uint64_t zeros = ~nonzero & BitRange(k, se);
      for (int i = 0; i < r && zeros; ++i) zeros &= zeros - 1;
      const int stop = zeros ? std::countr_zero(zeros) : se + 1;
      if (!refineRange(k, stop - 1)) return false;
      k = stop;
      if (value) {
        if (k > se) return false;
        Block[ZigZag.Natural[k]] = int16_t(value);
        nonzero |= uint64_t(1) << k;
      }
    }
  }
  if (FEobRun > 0) {
    if (k <= se && !refineRange(k, se)) return false;
    --FEobRun;
  }
  return true;
}

// Decodes the current scan into the coefficient frame.
bool TkvDCTDecode::DecodeScanToFrame() {
  const TScanInfo& s = FScanInfo;
  ResetBits();
  for (int c = 0; c < FNumComps; ++c) FCompInfo[c].PrevDC = 0;
  FEobRun = 0;
  FRestartCtr = FRestartInterval;
  FRestartMarker = 0xD0;
  auto decodeBlock = [&](int i, int16_t* Block) {
    TCompInfo& c = FCompInfo[s.Comp[i]];
    if (!FProgressive) return DecodeBlockBaseline(c, s.DCTable[i], s.ACTable[i], Block);
    if (s.Ss == 0) return s.Ah == 0 ? DecodeDCFirst(c, s.DCTable[i], Block) : DecodeDCRefine(Block);
    return s.Ah == 0 ? DecodeACFirst(s.ACTable[i], Block) : DecodeACRefine(s.ACTable[i], Block);
  };
  auto restart = [&] {
    if (FRestartInterval == 0) return true;
    if (FRestartCtr == 0) {
      if (!ProcessRestart()) return false;
      FRestartCtr = FRestartInterval;
    }
    --FRestartCtr;
    return true;
  };
  if (s.NumComps == 1) {
    TCompInfo& c = FCompInfo[s.Comp[0]];
    for (int by = 0; by < c.BlocksH; ++by) {
      for (int bx = 0; bx < c.BlocksW; ++bx) {
        if (!restart()) return false;
        if (!decodeBlock(0, &c.Coefs[(size_t(by) * c.BufBlocksW + bx) * 64])) return false;
      }
    }
    return true;
  }
  for (int my = 0; my < FMCUsY; ++my) {
    for (int mx = 0; mx < FMCUsX; ++mx) {
      if (!restart()) return false;
      for (int i = 0; i < s.NumComps; ++i) {
        TCompInfo& c = FCompInfo[s.Comp[i]];
        for (int v = 0; v < c.V; ++v) {
          for (int h = 0; h < c.H; ++h) {
            const size_t by = size_t(my) * c.V + v, bx = size_t(mx) * c.H + h;
            if (!decodeBlock(i, &c.Coefs[(by * c.BufBlocksW + bx) * 64])) return false;
          }
        }
      }
    }
  }
  return true;
}

bool TkvDCTDecode::DecodeFrameScans() {
  // A scan visits every block of its components however few bytes it has (an
  // end-of-band run covers thousands of blocks in a few bits), so a file made
  // of endless tiny scans would take unbounded time. Real encoders write a
  // few dozen scans at most; the work stops at 64 passes over every block.
  int64_t frameBlocks = 0;
  for (int c = 0; c < FNumComps; ++c)
    frameBlocks += int64_t(FCompInfo[c].BlocksW) * FCompInfo[c].BlocksH;
  const int64_t budget = 64 * frameBlocks;
  int64_t work = 0;
  for (;;) {
    for (int i = 0; i < FScanInfo.NumComps; ++i) {
      const TCompInfo& c = FCompInfo[FScanInfo.Comp[i]];
      work += int64_t(c.BlocksW) * c.BlocksH;
    }
    if (work > budget) return false;
    if (!DecodeScanToFrame()) return false;  // the rest stays as decoded so far
    bool gotScan = false;
    if (!ReadHeaders(gotScan) || !gotScan) return true;
  }
}

// ---- reconstruction ----

void TkvDCTDecode::IDCTBlock(const int16_t* Coefs, const uint16_t* Quant, uint8_t* Out,
                             int Stride) {
  IDCT8x8(Coefs, Quant, Out, Stride);
}

bool TkvDCTDecode::DecodeSequentialMCURow() {
  const TScanInfo& s = FScanInfo;
  int16_t block[64];
  for (int mx = 0; mx < FMCUsX; ++mx) {
    if (FRestartInterval) {
      if (FRestartCtr == 0) {
        if (!ProcessRestart()) return false;
        FRestartCtr = FRestartInterval;
      }
      --FRestartCtr;
    }
    for (int i = 0; i < s.NumComps; ++i) {
      TCompInfo& c = FCompInfo[s.Comp[i]];
      const uint16_t* q = FQuantTables[c.QuantTable];
      for (int v = 0; v < c.V; ++v) {
        for (int h = 0; h < c.H; ++h) {
          std::memset(block, 0, sizeof block);
          if (!DecodeBlockBaseline(c, s.DCTable[i], s.ACTable[i], block)) return false;
          IDCTBlock(block, q, &c.Plane[size_t(v) * 8 * c.PlaneStride + (size_t(mx) * c.H + h) * 8],
                    c.PlaneStride);
        }
      }
    }
  }
  return true;
}

void TkvDCTDecode::ReconstructFrameMCURow() {
  for (int ci = 0; ci < FNumComps; ++ci) {
    TCompInfo& c = FCompInfo[ci];
    const uint16_t* q = FQuantTables[c.QuantTable];
    for (int v = 0; v < c.V; ++v) {
      const size_t by = size_t(FMCURow) * c.V + v;
      for (int bx = 0; bx < c.BufBlocksW; ++bx) {
        IDCTBlock(&c.Coefs[(by * c.BufBlocksW + bx) * 64], q,
                  &c.Plane[size_t(v) * 8 * c.PlaneStride + size_t(bx) * 8], c.PlaneStride);
      }
    }
  }
}

// Upsamples and converts the current MCU row into FRowBuf, a line at a time:
// each component's line is widened first (a plain copy, a doubling or, for
// other ratios, a pick of the nearest sample), then the whole line converted.
void TkvDCTDecode::EmitMCURow() {
  const int lines = int(std::min<int64_t>(FMCUHeight, FOutHeight - int64_t(FMCURow) * FMCUHeight));
  const int nc = FNumComps;
  const size_t w = size_t(FWidth);
  uint8_t* out = FRowBuf.data();
  for (int y = 0; y < lines; ++y) {
    const uint8_t* src[4];
    for (int c = 0; c < nc; ++c) {
      const TCompInfo& ci = FCompInfo[c];
      const uint8_t* line = &ci.Plane[size_t(y * ci.V / FMaxV) * ci.PlaneStride];
      if (ci.H == FMaxH) {
        src[c] = line;
        continue;
      }
      uint8_t* up = FUpBuf.data() + size_t(c) * w;
      if (ci.H * 2 == FMaxH) {
        size_t x = 0;
#if defined(__x86_64__)
        // Sixteen samples doubled into 32 pixels at a time.
        for (; x + 32 <= w; x += 32) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + (x >> 1)));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(up + x), _mm_unpacklo_epi8(v, v));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(up + x + 16), _mm_unpackhi_epi8(v, v));
        }
#endif
        for (; x + 1 < w; x += 2) up[x] = up[x + 1] = line[x >> 1];
        if (w & 1) up[w - 1] = line[(w - 1) >> 1];
      } else {
        const int32_t* xi = ci.XIndex.data();
        for (size_t x = 0; x < w; ++x) up[x] = line[xi[x]];
      }
      src[c] = up;
    }
    if (nc == 1) {
      std::memcpy(out, src[0], w);
      out += w;
    } else if (FColorXForm && (nc == 3 || nc == 4)) {
      ConvertYCC(src[0], src[1], src[2], nc == 4 ? src[3] : nullptr, out, w);
      out += w * size_t(nc);
    } else {
      for (size_t x = 0; x < w; ++x)
        for (int c = 0; c < nc; ++c) *out++ = src[c][x];
    }
  }
  FRowPos = 0;
  FRowLen = size_t(out - FRowBuf.data());
  if (FScale > 1) ScaleMCURow(lines);
}

// Averages the MCU row's Lines full-size rows in FRowBuf down by FScale, in place: each
// scaled row is written where the rows it was made from began (never past a row still
// to be read).
void TkvDCTDecode::ScaleMCURow(int Lines) {
  const int s = FScale, nc = FNumComps;
  const size_t w = size_t(FWidth), ow = size_t(GetOutWidth()), rowBytes = w * nc;
  uint8_t* out = FRowBuf.data();
  for (int y0 = 0; y0 < Lines; y0 += s) {
    const int rows = std::min(s, Lines - y0);
    std::fill(FSums.begin(), FSums.end(), 0u);
    for (int j = 0; j < rows; ++j) {
      const uint8_t* in = FRowBuf.data() + size_t(y0 + j) * rowBytes;
      uint32_t* sum = FSums.data();
      for (size_t x0 = 0; x0 < w; x0 += size_t(s), sum += nc) {
        const size_t x1 = std::min(w, x0 + size_t(s));
        for (size_t x = x0; x < x1; ++x)
          for (int c = 0; c < nc; ++c) sum[c] += in[x * nc + c];
      }
    }
    const uint32_t* sum = FSums.data();
    for (size_t ox = 0; ox < ow; ++ox) {
      const uint32_t n = uint32_t(std::min<size_t>(size_t(s), w - ox * s) * rows);
      for (int c = 0; c < nc; ++c, ++sum) *out++ = uint8_t((*sum + n / 2) / n);
    }
  }
  FRowLen = size_t(out - FRowBuf.data());
}

bool TkvDCTDecode::FillOutput() {
  if (!FStarted && !Start()) return false;
  while (FRowPos >= FRowLen) {
    if (FFailed || !FHeaderOk || FMCURow >= FMCUsY || int64_t(FMCURow) * FMCUHeight >= FOutHeight)
      return false;
    if (FInterleaved) {
      if (!DecodeSequentialMCURow()) {
        // The data ends at the last complete MCU row.
        FFailed = true;
        return false;
      }
    } else {
      ReconstructFrameMCURow();
    }
    EmitMCURow();
    ++FMCURow;
  }
  return true;
}

// ---- stream interface ----

void TkvDCTDecode::Reset() {
  if (!FStream) throw ExInvalidStream();
  Close();
  FStarted = false;
  FWidth = FHeight = FOutHeight = 0;
  FNumComps = 0;
  FColorXForm = -1;
}

bool TkvDCTDecode::Start() {
  FStarted = true;
  Close();
  FData.clear();
  FPos = 0;
  FHeaderOk = FProgressive = FInterleaved = false;
  FWidth = FHeight = FOutHeight = 0;
  FNumComps = 0;
  FColorXForm = -1;
  FGotJFIFMarker = FGotAdobeMarker = false;
  FRestartInterval = 0;
  for (bool& q : FQuantDefined) q = false;
  FMCURow = 0;
  FMCUsY = 0;
  FFailed = false;
  if (!FStream) throw ExInvalidStream();
  FStream->Reset();
  FSourceDone = false;

  bool gotScan = false;
  if (!ReadHeaders(gotScan) || !gotScan || !FHeaderOk || !PrepareFrame()) {
    FHeaderOk = false;
    return false;
  }
  if (FInterleaved) {
    ResetBits();
    for (int c = 0; c < FNumComps; ++c) FCompInfo[c].PrevDC = 0;
    FRestartCtr = FRestartInterval;
    FRestartMarker = 0xD0;
  } else {
    DecodeFrameScans();
    FData.clear();
    FData.shrink_to_fit();
  }
  return true;
}

void TkvDCTDecode::ReleaseBuffers() {
  Close();
  FStarted = false;
  FWidth = FHeight = FOutHeight = 0;
  FNumComps = 0;
  FColorXForm = -1;
}

void TkvDCTDecode::SetScale(int Denom) {
  FNextScale = (Denom == 2 || Denom == 4 || Denom == 8) ? Denom : 1;
}

void TkvDCTDecode::Close() {
  for (TCompInfo& c : FCompInfo) {
    std::vector<int16_t>().swap(c.Coefs);
    std::vector<uint8_t>().swap(c.Plane);
    std::vector<int32_t>().swap(c.XIndex);
  }
  std::vector<uint8_t>().swap(FRowBuf);
  std::vector<uint8_t>().swap(FUpBuf);
  std::vector<uint32_t>().swap(FSums);
  std::vector<uint8_t>().swap(FData);
  FPos = 0;
  for (auto& t : FDCHuffTables) t.reset();
  for (auto& t : FACHuffTables) t.reset();
  FRowPos = FRowLen = 0;
  FHeaderOk = false;
}

int32_t TkvDCTDecode::LookChar() {
  if (FRowPos >= FRowLen && !FillOutput()) return -1;
  return FRowBuf[FRowPos];
}

int32_t TkvDCTDecode::GetChar() {
  if (FRowPos >= FRowLen && !FillOutput()) return -1;
  return FRowBuf[FRowPos++];
}

int32_t TkvDCTDecode::ReadBlock(uint8_t* Buffer, int32_t Count) {
  int32_t done = 0;
  while (done < Count) {
    if (FRowPos >= FRowLen && !FillOutput()) break;
    const size_t n = std::min<size_t>(FRowLen - FRowPos, size_t(Count - done));
    std::memcpy(Buffer + done, FRowBuf.data() + FRowPos, n);
    FRowPos += n;
    done += int32_t(n);
  }
  return done;
}

int64_t TkvDCTDecode::GetPosition() { return FStream ? FStream->GetPosition() : -1; }

}  // namespace vellumo
