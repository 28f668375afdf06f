// A small JBIG2 encoder for the tests: it writes the fixtures that the decoder reads and
// that jbig2dec decodes as the reference. Written straight from the coding procedures
// (MQ encoder, integer coders, context templates), independently of the decoder's own
// incremental context code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace jbig2test {

using Bytes = std::vector<uint8_t>;

// A plain bitmap, one byte per pixel (1 black).
struct Bitmap {
  // Pixels lie row by row in P, so (x, y) is at index y * W + x; every stored value has to stay 0
  // or 1, because the context functions shift them into single bits.
  int W = 0, H = 0;
  std::vector<uint8_t> P;
  Bitmap() = default;
  Bitmap(int w, int h) : W(w), H(h), P(static_cast<size_t>(w) * h, 0) {}
  // Anything outside the bitmap reads as 0, which gives the context templates their white border
  // without special cases. The 64-bit coordinates let callers add offsets without overflow.
  int Get(int64_t x, int64_t y) const {
    return (x < 0 || y < 0 || x >= W || y >= H) ? 0 : P[static_cast<size_t>(y * W + x)];
  }
  void Set(int x, int y, int v) {
    // Writes outside are dropped, so shapes may hang over the edges.
    if (x >= 0 && y >= 0 && x < W && y < H)
      P[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(v);
  }
  // Packed rows, most significant bit first, padding 0.
  Bytes Packed() const {
    // Rows are rounded up to whole bytes: W = 9 gives a stride of 2, and pixel x = 9 lands in byte
    // 1 under mask 0x40.
    const int stride = (W + 7) / 8;
    Bytes out(static_cast<size_t>(stride) * H, 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (Get(x, y))
          out[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
    return out;
  }
  // The window may reach past the source; that part comes out 0.
  Bitmap Crop(int x0, int y0, int w, int h) const {
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.Set(x, y, Get(x0 + x, y0 + y));
    return b;
  }
};

// Deterministic pseudo-random numbers.
struct Rng {
  // The state advances modulo 2^64 by unsigned wraparound, so one seed gives one sequence on every
  // platform.
  uint64_t S;
  explicit Rng(uint64_t seed) : S(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
  uint32_t Next() {
    S = S * 6364136223846793005ULL + 1442695040888963407ULL;
    // Only the upper 31 bits are handed out, so a result is below 2^31.
    return static_cast<uint32_t>(S >> 33);
  }
  // Both ends are included: Range(3, 14) takes Next() % 12 and adds 3. hi must not be below lo,
  // since hi = lo - 1 would divide by zero.
  int Range(int lo, int hi) {
    return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1));
  }
};

// A test picture: filled rectangles, discs and a little noise, so that every context
// template meets varied neighbourhoods and long runs alike.
inline Bitmap MakePicture(int w, int h, uint64_t seed, int shapes = 12, int noisePermille = 4) {
  Bitmap b(w, h);
  Rng r(seed);
  for (int i = 0; i < shapes; ++i) {
    // The declarators are evaluated left to right, so the draws come in a fixed order. The max
    // keeps the range valid for tiny bitmaps: w = 3 gives Range(2, 3).
    const int x0 = r.Range(-10, w), y0 = r.Range(-10, h), rw = r.Range(2, std::max(3, w / 3)),
              rh = r.Range(2, std::max(3, h / 3));
    const bool disc = r.Next() & 1;
    for (int y = y0; y < y0 + rh; ++y)
      for (int x = x0; x < x0 + rw; ++x) {
        if (disc) {
          // The offsets are scaled to the half axes, so the test below is that of an ellipse
          // filling the rectangle; rw and rh are at least 2, so no division by zero.
          const double dx = (x - x0 - rw / 2.0) / (rw / 2.0), dy = (y - y0 - rh / 2.0) / (rh / 2.0);
          if (dx * dx + dy * dy > 1) continue;
        }
        // Inverting instead of setting keeps edges visible where shapes overlap.
        b.Set(x, y, b.Get(x, y) ^ 1);
      }
  }
  // One number is drawn for each pixel even when noisePermille is 0, so the noise level does not
  // change how many draws a picture uses.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (static_cast<int>(r.Next() % 1000) < noisePermille) b.Set(x, y, b.Get(x, y) ^ 1);
  return b;
}

// ---------------------------------------------------------------------------------------
// MQ encoder

struct Qe {
  // Q is the size given to the less probable symbol; NMPS and NLPS are the next table rows after a
  // more or less probable symbol, and SW = 1 swaps which symbol counts as more probable.
  uint16_t Q;
  uint8_t NMPS, NLPS, SW;
};
inline const Qe* QeTab() {
  static const Qe t[47] = {
      {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
      {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
      {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
      {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
      {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
      {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
      {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
      {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
      {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
      {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
      {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
      {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0}};
  return t;
}

struct Contexts {
  std::vector<uint8_t> I, M;
  explicit Contexts(size_t n) : I(n, 0), M(n, 0) {}
};

class MQEncoder {
 public:
  MQEncoder() { Out.push_back(0); }  // the byte before the data
  // Codes one decision by splitting the interval of size A at base C. The less probable symbol
  // normally gets the lower part of size Q, the other the rest above it. A fresh coder given d = 0
  // in a fresh context has A = 0x8000 - 0x5601 = 0x29FF, which is below Q, so the parts are
  // exchanged: A becomes 0x5601, C stays, and one shift makes A 0xAC02.
  void Encode(Contexts& cx, uint32_t ctx, int d) {
    uint8_t& I = cx.I.at(ctx);
    uint8_t& M = cx.M.at(ctx);
    const Qe& q = QeTab()[I];
    if (d == M) {
      A -= q.Q;
      if ((A & 0x8000) == 0) {
        if (A < q.Q)
          A = q.Q;
        else
          C += q.Q;
        I = q.NMPS;
        Renorm();
      } else {
        // A is still at least 0x8000, so neither a shift nor a state change is due.
        C += q.Q;
      }
    } else {
      A -= q.Q;
      // The same exchange as above seen from the other symbol: when the remainder is smaller than
      // Q, the less probable symbol takes that upper part.
      if (A < q.Q)
        C += q.Q;
      else
        A = q.Q;
      if (q.SW) M = static_cast<uint8_t>(1 - M);
      I = q.NLPS;
      Renorm();
    }
  }
  // Ends the stream and returns it without the dummy first byte. Call it once, after the last
  // Encode, because it shifts the registers out.
  Bytes Finish() {
    // Picks a value inside the final interval with as many low 1 bits as possible. With C = 0 and
    // A = 0x8000, C becomes 0xFFFF, is not below 0x8000, and drops to 0x7FFF.
    const uint32_t tempc = C + A;
    C |= 0xFFFF;
    if (C >= tempc) C -= 0x8000;
    // CT shifts are still missing before the next byte is in place; ByteOut then sets CT anew for
    // the second round.
    C <<= CT;
    ByteOut();
    C <<= CT;
    ByteOut();
    Bytes r(Out.begin() + 1, Out.end());
    // The data ends with the marker FF AC; a last byte that is already FF serves as the first half
    // of the marker.
    if (r.empty() || r.back() != 0xFF) r.push_back(0xFF);
    r.push_back(0xAC);
    return r;
  }

 private:
  // Doubles A until bit 15 is set again. Callers arrive with A below 0x8000, so the first shift is
  // unconditional; CT counts the shifts left until a byte is ready.
  void Renorm() {
    do {
      A <<= 1;
      C <<= 1;
      if (--CT == 0) ByteOut();
    } while ((A & 0x8000) == 0);
  }
  void ByteOut() {
    // B points into Out and may dangle after a push_back, so each branch finishes with B before it
    // appends.
    uint8_t& B = Out.back();
    // After an FF byte only 7 new bits follow, which leaves the top bit of the next byte free to
    // take a carry.
    if (B == 0xFF) {
      Out.push_back(static_cast<uint8_t>(C >> 20));
      C &= 0xFFFFF;
      CT = 7;
    } else if (C < 0x8000000) {
      Out.push_back(static_cast<uint8_t>(C >> 19));
      C &= 0x7FFFF;
      CT = 8;
    } else {
      // Bit 27 of C is a carry and goes into the previous byte. That may turn it into FF, in which
      // case the 7-bit rule applies here too.
      ++B;
      if (B == 0xFF) {
        // The carry is already in B, so it is cleared before the wider shift would copy it into
        // the new byte.
        C &= 0x7FFFFFF;
        Out.push_back(static_cast<uint8_t>(C >> 20));
        C &= 0xFFFFF;
        CT = 7;
      } else {
        Out.push_back(static_cast<uint8_t>(C >> 19));
        C &= 0x7FFFF;
        CT = 8;
      }
    }
  }
  // The interval starts at 0x8000 with base 0, and the first byte leaves after 12 shifts.
  uint32_t A = 0x8000, C = 0;
  int CT = 12;
  Bytes Out;
};

// Arithmetic integer coding (IAx): value or out-of-band.
inline void EncodeInt(MQEncoder& e, Contexts& cx, int64_t v, bool oob = false) {
  // cx needs 512 entries. prev holds the bits coded so far behind a leading 1; from 256 on it
  // keeps bit 8 set and only the last eight bits, so it stays below 512.
  uint32_t prev = 1;
  auto bit = [&](int d) {
    e.Encode(cx, prev & 511, d);
    prev = prev < 256 ? ((prev << 1) | d) : ((((prev << 1) | d) & 511) | 256);
  };
  // Out-of-band uses the pattern of minus zero (sign 1, prefix 0, value 00), which no number
  // produces because v = 0 is coded with sign 0.
  if (oob) {
    bit(1);
    bit(0);
    bit(0);
    bit(0);
    return;
  }
  // Sign, range prefix, then the distance from the start of the range: -5 gives sign 1, falls in 4
  // to 19 with prefix 10, and codes 5 - 4 as 0001.
  const int s = v < 0;
  const int64_t V = v < 0 ? -v : v;
  static const struct {
    int Prefix, PLen, Bits;
    int64_t Lo, Hi;
  } ranges[] = {{0, 1, 2, 0, 3},        {2, 2, 4, 4, 19},
                {6, 3, 6, 20, 83},      {14, 4, 8, 84, 339},
                {30, 5, 12, 340, 4435}, {31, 5, 32, 4436, 0xFFFFFFFFLL + 4436}};
  // The ranges join without gap or overlap, so at most one row matches. The magnitude must not
  // exceed 0xFFFFFFFF + 4436; beyond it no row matches and no bit is coded.
  for (const auto& r : ranges) {
    if (V < r.Lo || V > r.Hi) continue;
    bit(s);
    for (int i = r.PLen - 1; i >= 0; --i) bit((r.Prefix >> i) & 1);
    for (int i = r.Bits - 1; i >= 0; --i) bit(static_cast<int>(((V - r.Lo) >> i) & 1));
    return;
  }
}

// The context is the path of bits so far behind a leading 1, so cx needs 2^len entries. id 5 with
// len 3 codes 1, 0, 1 in contexts 1, 3 and 6; len 0 codes nothing.
inline void EncodeIAID(MQEncoder& e, Contexts& cx, int64_t id, int len) {
  uint32_t prev = 1;
  for (int i = len - 1; i >= 0; --i) {
    const int d = static_cast<int>((id >> i) & 1);
    e.Encode(cx, prev, d);
    prev = (prev << 1) | d;
  }
}

// Generic region coding with the context templates written out pixel by pixel.
struct GenericOpts {
  // Must be 0 to 3, as EncodeGeneric indexes a table with it. The adaptive pixel defaults below
  // suit template 0 only.
  int Template = 0;
  bool TPGDON = false;
  int ATX[4] = {3, -3, 2, -2};
  int ATY[4] = {-1, -1, -2, -2};
  // Call this after setting Template, since the positions depend on it. Templates 1 to 3 use only
  // the first pair, so the others are left alone.
  void Nominal() {
    if (Template == 0) {
      const int x[4] = {3, -3, 2, -2}, y[4] = {-1, -1, -2, -2};
      std::copy(x, x + 4, ATX);
      std::copy(y, y + 4, ATY);
    } else {
      ATX[0] = Template == 1 ? 3 : 2;
      ATY[0] = -1;
    }
  }
};

// Gathers the neighbours of (x, y) into a number, with the left neighbour in bit 0: 16 bits for
// template 0, 13 for template 1 and 10 for the others. The adaptive positions must point to pixels
// above or to the left, because a decoder knows no others yet.
inline uint32_t GenericContext(const Bitmap& b, int x, int y, const GenericOpts& o) {
  auto g = [&](int dx, int dy) {
    return static_cast<uint32_t>(b.Get(int64_t(x) + dx, int64_t(y) + dy));
  };
  switch (o.Template) {
    case 0:
      return g(-1, 0) | g(-2, 0) << 1 | g(-3, 0) << 2 | g(-4, 0) << 3 | g(o.ATX[0], o.ATY[0]) << 4 |
             g(2, -1) << 5 | g(1, -1) << 6 | g(0, -1) << 7 | g(-1, -1) << 8 | g(-2, -1) << 9 |
             g(o.ATX[1], o.ATY[1]) << 10 | g(o.ATX[2], o.ATY[2]) << 11 | g(1, -2) << 12 |
             g(0, -2) << 13 | g(-1, -2) << 14 | g(o.ATX[3], o.ATY[3]) << 15;
    case 1:
      return g(-1, 0) | g(-2, 0) << 1 | g(-3, 0) << 2 | g(o.ATX[0], o.ATY[0]) << 3 | g(2, -1) << 4 |
             g(1, -1) << 5 | g(0, -1) << 6 | g(-1, -1) << 7 | g(-2, -1) << 8 | g(2, -2) << 9 |
             g(1, -2) << 10 | g(0, -2) << 11 | g(-1, -2) << 12;
    case 2:
      return g(-1, 0) | g(-2, 0) << 1 | g(o.ATX[0], o.ATY[0]) << 2 | g(1, -1) << 3 | g(0, -1) << 4 |
             g(-1, -1) << 5 | g(-2, -1) << 6 | g(1, -2) << 7 | g(0, -2) << 8 | g(-1, -2) << 9;
    default:
      // Template 3 looks at the current row and the row above only, apart from its adaptive pixel.
      return g(-1, 0) | g(-2, 0) << 1 | g(-3, 0) << 2 | g(-4, 0) << 3 | g(o.ATX[0], o.ATY[0]) << 4 |
             g(1, -1) << 5 | g(0, -1) << 6 | g(-1, -1) << 7 | g(-2, -1) << 8 | g(-3, -1) << 9;
  }
}

// ASkip (optional): pixels that are not coded (they are 0 in b).
inline void EncodeGeneric(MQEncoder& e, Contexts& cx, const Bitmap& b, const GenericOpts& o,
                          const Bitmap* ASkip = nullptr) {
  // The context for the row-repeat flag, one per template. The flag shares cx with the pixels, so
  // both adapt the same entry.
  static const uint32_t sltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  int ltp = 0;
  for (int y = 0; y < b.H; ++y) {
    if (o.TPGDON) {
      bool same = true;
      // The row above row 0 reads as 0, so an all-white first row counts as a repeat.
      for (int x = 0; x < b.W && same; ++x) same = b.Get(x, y) == b.Get(x, y - 1);
      // The flag is coded as a change from the previous row's: rows that are same, same, different
      // give 1, 0, 1.
      e.Encode(cx, sltp[o.Template], (same ? 1 : 0) ^ ltp);
      ltp = same ? 1 : 0;
      if (ltp) continue;
    }
    // Skipped pixels are not coded but still enter the contexts of their neighbours, hence the
    // need for them to be 0 in b.
    for (int x = 0; x < b.W; ++x)
      if (ASkip == nullptr || !ASkip->Get(x, y))
        e.Encode(cx, GenericContext(b, x, y, o), b.Get(x, y));
  }
}

// Generic refinement coding.
struct RefineOpts {
  int Template = 0;
  bool TPGRON = false;
  // Position of the reference relative to the new bitmap: with DX = 2, column 5 is compared with
  // reference column 3.
  int64_t DX = 0, DY = 0;
  int ATX[2] = {-1, -1};
  int ATY[2] = {-1, -1};
};

// Combines already coded pixels of b with a neighbourhood of the reference r, which may lie on all
// sides because r is fully known. Template 0 gives 13 bits and template 1 gives 10. The first
// adaptive pixel is taken from b, the second from r; template 1 has neither.
inline uint32_t RefineContext(const Bitmap& b, const Bitmap& r, int x, int y, const RefineOpts& o) {
  auto g = [&](int dx, int dy) {
    return static_cast<uint32_t>(b.Get(int64_t(x) + dx, int64_t(y) + dy));
  };
  auto R = [&](int dx, int dy) {
    return static_cast<uint32_t>(r.Get(int64_t(x) - o.DX + dx, int64_t(y) - o.DY + dy));
  };
  if (o.Template == 0)
    return g(-1, 0) | g(1, -1) << 1 | g(0, -1) << 2 | g(o.ATX[0], o.ATY[0]) << 3 | R(1, 1) << 4 |
           R(0, 1) << 5 | R(-1, 1) << 6 | R(1, 0) << 7 | R(0, 0) << 8 | R(-1, 0) << 9 |
           R(1, -1) << 10 | R(0, -1) << 11 | R(o.ATX[1], o.ATY[1]) << 12;
  return g(-1, 0) | g(1, -1) << 1 | g(0, -1) << 2 | g(-1, -1) << 3 | R(1, 1) << 4 | R(0, 1) << 5 |
         R(1, 0) << 6 | R(0, 0) << 7 | R(-1, 0) << 8 | R(0, -1) << 9;
}

inline void EncodeRefinement(MQEncoder& e, Contexts& cx, const Bitmap& b, const Bitmap& ref,
                             const RefineOpts& o) {
  int ltp = 0;
  // True when the 3 by 3 reference pixels around the position are all equal, with that value in v.
  // Outside pixels read as 0, so a black pixel on the reference's edge is not uniform.
  auto uniform = [&](int x, int y, int& v) {
    const int64_t rx = x - o.DX, ry = y - o.DY;
    v = ref.Get(rx, ry);
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i)
        if (ref.Get(rx + i, ry + j) != v) return false;
    return true;
  };
  for (int y = 0; y < b.H; ++y) {
    if (o.TPGRON) {
      // A row is typical when every pixel over a uniform reference area has that area's value; the
      // other pixels have no say.
      bool typical = true;
      for (int x = 0; x < b.W && typical; ++x) {
        int v;
        if (uniform(x, y, v) && b.Get(x, y) != v) typical = false;
      }
      // Both numbers are the context in which only the centre reference pixel is set: bit 8 in
      // template 0, bit 7 in template 1.
      e.Encode(cx, o.Template == 0 ? 0x100 : 0x80, (typical ? 1 : 0) ^ ltp);
      ltp = typical ? 1 : 0;
    }
    for (int x = 0; x < b.W; ++x) {
      int v;
      // Unlike in generic coding, a typical row still codes its pixels over non-uniform areas.
      // Without TPGRON, ltp stays 0 and every pixel is coded.
      if (ltp && uniform(x, y, v)) continue;
      e.Encode(cx, RefineContext(b, ref, x, y, o), b.Get(x, y));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Huffman coding with table lines (prefix length, range length, range low, kind)

struct Line {
  // A PrefLen of 0 means that the line has no code. For a lower line, Low is its highest value and
  // the offset counts downwards.
  int PrefLen, RangeLen;
  int64_t Low;
  int Kind;  // 0 normal, 1 lower, 2 upper, 3 OOB
};

class BitWriter {
 public:
  // Writes the low n bits of v, highest first; n = 0 writes nothing, as for lines that stand for a
  // single value.
  void Put(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      Cur = static_cast<uint8_t>((Cur << 1) | ((v >> i) & 1));
      if (++N == 8) {
        Out.push_back(Cur);
        Cur = 0;
        N = 0;
      }
    }
  }
  void Align() {
    if (N) Put(0, 8 - N);
  }
  // Pads the last byte with zeros and moves the buffer out, so it belongs at the end of the
  // writing.
  Bytes Take() {
    Align();
    return std::move(Out);
  }
  // Byte data has to start on a byte boundary, so the pending bits are padded first.
  void Append(const Bytes& b) {
    Align();
    Out.insert(Out.end(), b.begin(), b.end());
  }

 private:
  Bytes Out;
  uint8_t Cur = 0;
  int N = 0;
};

class HuffEncoder {
 public:
  explicit HuffEncoder(std::vector<Line> lines) : L(std::move(lines)) {
    // Indexed by prefix length, which must therefore be below 40.
    int count[40] = {};
    for (const Line& l : L)
      if (l.PrefLen) ++count[l.PrefLen];
    int64_t first[40] = {};
    // Canonical codes: the first code of a length follows the last one of the length before, with
    // a 0 appended. Lengths 1, 2, 3, 3 give 0, 10, 110 and 111.
    for (int n = 1; n < 40; ++n) first[n] = (first[n - 1] + (n > 1 ? count[n - 1] : 0)) * 2;
    // Lines of equal length take consecutive codes in table order, so reordering a table changes
    // its codes.
    for (Line& l : L) Codes.push_back(l.PrefLen ? first[l.PrefLen]++ : -1);
  }
  // Writes the code of the first line that covers v, then the offset inside it. In table 1 the
  // value 20 matches the line starting at 16: code 10, then 4 in eight bits.
  void Put(BitWriter& w, int64_t v) const {
    for (size_t i = 0; i < L.size(); ++i) {
      const Line& l = L[i];
      bool ok = false;
      uint64_t off = 0;
      if (l.Kind == 0)
        ok = v >= l.Low && v < l.Low + (int64_t(1) << l.RangeLen),
        off = static_cast<uint64_t>(v - l.Low);
      // off may wrap when the line does not match, but it is used only if ok holds. In table 6,
      // -2050 is coded as offset 1 below -2049.
      if (l.Kind == 1) ok = v <= l.Low, off = static_cast<uint64_t>(l.Low - v);
      if (l.Kind == 2) ok = v >= l.Low, off = static_cast<uint64_t>(v - l.Low);
      if (!ok || l.PrefLen == 0) continue;
      w.Put(static_cast<uint64_t>(Codes[i]), l.PrefLen);
      w.Put(off, l.RangeLen);
      return;
    }
    // A value outside the table stops the test instead of yielding a broken fixture.
    std::abort();
  }
  // Of the tables in Std, only 2 and 8 have an out-of-band line; the others end in the abort.
  void PutOOB(BitWriter& w) const {
    for (size_t i = 0; i < L.size(); ++i)
      if (L[i].Kind == 3) {
        w.Put(static_cast<uint64_t>(Codes[i]), L[i].PrefLen);
        return;
      }
    std::abort();
  }

 private:
  std::vector<Line> L;
  std::vector<int64_t> Codes;
};

// The standard tables the fixtures use.
inline const HuffEncoder& Std(int n) {
  // Built on first use and kept until the program ends, so the returned references stay valid. A
  // number not listed here makes at() throw.
  static const std::map<int, HuffEncoder> t = {
      {1, HuffEncoder({{1, 4, 0, 0}, {2, 8, 16, 0}, {3, 16, 272, 0}, {3, 32, 65808, 2}})},
      {2, HuffEncoder({{1, 0, 0, 0},
                       {2, 0, 1, 0},
                       {3, 0, 2, 0},
                       {4, 3, 3, 0},
                       {5, 6, 11, 0},
                       {6, 32, 75, 2},
                       {6, 0, 0, 3}})},
      {4, HuffEncoder({{1, 0, 1, 0},
                       {2, 0, 2, 0},
                       {3, 0, 3, 0},
                       {4, 3, 4, 0},
                       {5, 6, 12, 0},
                       {5, 32, 76, 2}})},
      {6, HuffEncoder({{5, 10, -2048, 0},
                       {4, 9, -1024, 0},
                       {4, 8, -512, 0},
                       {4, 7, -256, 0},
                       {5, 6, -128, 0},
                       {5, 5, -64, 0},
                       {4, 5, -32, 0},
                       {2, 7, 0, 0},
                       {3, 7, 128, 0},
                       {3, 8, 256, 0},
                       {4, 9, 512, 0},
                       {4, 10, 1024, 0},
                       {6, 32, -2049, 1},
                       {6, 32, 2048, 2}})},
      {8, HuffEncoder({{8, 3, -15, 0}, {9, 1, -7, 0},   {8, 1, -5, 0},   {9, 0, -3, 0},
                       {7, 0, -2, 0},  {4, 0, -1, 0},   {2, 1, 0, 0},    {5, 0, 2, 0},
                       {6, 0, 3, 0},   {3, 4, 4, 0},    {6, 1, 20, 0},   {4, 4, 22, 0},
                       {4, 5, 38, 0},  {5, 6, 70, 0},   {5, 7, 134, 0},  {6, 7, 262, 0},
                       {7, 8, 390, 0}, {6, 10, 646, 0}, {9, 32, -16, 1}, {9, 32, 1670, 2},
                       {2, 0, 0, 3}})},
      {11, HuffEncoder({{1, 0, 1, 0},
                        {2, 1, 2, 0},
                        {4, 0, 4, 0},
                        {4, 1, 5, 0},
                        {5, 1, 7, 0},
                        {5, 2, 9, 0},
                        {6, 2, 13, 0},
                        {7, 2, 17, 0},
                        {7, 3, 21, 0},
                        {7, 4, 29, 0},
                        {7, 5, 45, 0},
                        {7, 6, 77, 0},
                        {7, 32, 141, 2}})},
      {15, HuffEncoder({{7, 4, -24, 0},
                        {6, 2, -8, 0},
                        {5, 1, -4, 0},
                        {4, 0, -2, 0},
                        {3, 0, -1, 0},
                        {1, 0, 0, 0},
                        {3, 0, 1, 0},
                        {4, 0, 2, 0},
                        {5, 1, 3, 0},
                        {6, 2, 5, 0},
                        {7, 4, 9, 0},
                        {7, 32, -25, 1},
                        {7, 32, 25, 2}})},
  };
  return t.at(n);
}

// ---------------------------------------------------------------------------------------
// Segments

inline void Put32(Bytes& b, uint32_t v) {
  // Highest byte first, as in all multi-byte fields of the format.
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

inline Bytes Segment(uint32_t number, int type, uint32_t page, const std::vector<uint32_t>& refs,
                     const Bytes& data) {
  Bytes b;
  Put32(b, number);
  // The mask leaves bit 6 clear, which announces a page number of one byte; page must fit in that.
  b.push_back(static_cast<uint8_t>(type & 0x3F));
  // The reference count sits in the top three bits, so two references give 0x40. This short form
  // holds at most four.
  b.push_back(static_cast<uint8_t>(refs.size() << 5));
  for (uint32_t r : refs) {
    // The width of a reference follows from this segment's own number, because it can only refer
    // to lower numbers: up to 256, one byte is enough.
    if (number <= 256)
      b.push_back(static_cast<uint8_t>(r));
    else if (number <= 65536)
      Put16(b, static_cast<uint16_t>(r));
    else
      Put32(b, r);
  }
  b.push_back(static_cast<uint8_t>(page));
  Put32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

inline Bytes PageInfo(uint32_t w, uint32_t h, int defPixel = 0, int defOp = 0,
                      bool overrideOp = true, uint16_t striping = 0) {
  Bytes d;
  Put32(d, w);
  Put32(d, h);
  // Horizontal and vertical resolution, where 0 means unknown.
  Put32(d, 0);
  Put32(d, 0);
  // Default pixel in bit 2, default operator from bit 3, permission to override it in bit 6: pixel
  // 1, operator 2 and override give 0x54.
  d.push_back(static_cast<uint8_t>((defPixel << 2) | (defOp << 3) | (overrideOp ? 0x40 : 0)));
  Put16(d, striping);
  return d;
}

// The 17 bytes that open generic, text and halftone region data alike; what follows depends on the
// segment type.
inline Bytes RegionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, int op) {
  Bytes d;
  Put32(d, w);
  Put32(d, h);
  Put32(d, x);
  Put32(d, y);
  d.push_back(static_cast<uint8_t>(op));
  return d;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

// An arithmetic generic region segment's data.
inline Bytes GenericRegionData(const Bitmap& b, uint32_t x, uint32_t y, int op,
                               const GenericOpts& o) {
  Bytes d = RegionInfo(b.W, b.H, x, y, op);
  // Bit 0 stays 0, which selects arithmetic coding. Template 2 with TPGDON gives 4 + 8 = 12.
  d.push_back(static_cast<uint8_t>((o.Template << 1) | (o.TPGDON ? 8 : 0)));
  // A decoder expects four adaptive pairs for template 0 and one otherwise, so a wrong count would
  // shift the start of the coded data.
  const int n = o.Template == 0 ? 4 : 1;
  for (int i = 0; i < n; ++i) {
    d.push_back(static_cast<uint8_t>(static_cast<int8_t>(o.ATX[i])));
    d.push_back(static_cast<uint8_t>(static_cast<int8_t>(o.ATY[i])));
  }
  MQEncoder e;
  // Room for the 16-bit contexts of template 0; the other templates use only the lower part.
  Contexts cx(65536);
  EncodeGeneric(e, cx, b, o);
  const Bytes coded = e.Finish();
  d.insert(d.end(), coded.begin(), coded.end());
  return d;
}

// ---------------------------------------------------------------------------------------
// Files and the reference decoder

inline void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A file that cannot be opened gives no bytes, which ParsePbm reports as W = -1.
inline Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A raw PBM (P4) as width, height and packed rows.
struct Pbm {
  int W = -1, H = -1;
  Bytes Rows;
};

inline Pbm ParsePbm(const Bytes& b) {
  Pbm p;
  size_t i = 0;
  // Returns the next word of the header, passing over white space and # comments. It stops on the
  // white space behind the word without consuming it.
  auto token = [&]() {
    std::string t;
    while (i < b.size()) {
      if (b[i] == '#') {
        while (i < b.size() && b[i] != '\n') ++i;
        continue;
      }
      if (isspace(b[i])) {
        if (!t.empty()) break;
        ++i;
        continue;
      }
      t += static_cast<char>(b[i++]);
    }
    return t;
  };
  if (token() != "P4") return p;
  p.W = std::atoi(token().c_str());
  p.H = std::atoi(token().c_str());
  ++i;  // the single white-space byte after the height
  // With a truncated header the step above may lead past the end; Rows then stays empty.
  if (i <= b.size()) p.Rows.assign(b.begin() + static_cast<long>(i), b.end());
  return p;
}

// A scratch folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/vellumo_jbig2_XXXXXX";
    Path = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + Path + "'").c_str()); }
  std::string Path;
};

// Decodes an embedded stream (and its globals) with jbig2dec; W = -1 when it fails.
inline Pbm ReferenceDecode(const Bytes& page, const Bytes* globals = nullptr) {
  // The folder lives until the function returns, on failure too; the result is read into memory
  // before it goes.
  TempDir dir;
  const std::string p = dir.Path + "/page.jb2", g = dir.Path + "/glob.jb2",
                    o = dir.Path + "/out.pbm";
  WriteFile(p, page);
  static int dumped = 0;
  // The variable is a path prefix: each call appends a running number and keeps a copy of the page
  // stream.
  if (const char* dump = std::getenv("JBIG2_TEST_DUMP"))
    WriteFile(dump + std::to_string(dumped++), page);
  std::string cmd;
  if (globals) {
    WriteFile(g, *globals);
    // Given two files, jbig2dec takes the first as globals and the second as the page, so their
    // order matters. A single headerless stream needs -e instead.
    cmd = "jbig2dec -q -t pbm -o '" + o + "' '" + g + "' '" + p + "' >/dev/null 2>&1";
  } else {
    cmd = "jbig2dec -q -e -t pbm -o '" + o + "' '" + p + "' >/dev/null 2>&1";
  }
  // A missing jbig2dec also ends here, so only HaveTool can tell that case from a rejected stream.
  if (std::system(cmd.c_str()) != 0) return Pbm{};
  return ParsePbm(ReadFile(o));
}

// The name goes into the shell command unquoted, so pass a plain program name.
inline bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace jbig2test
