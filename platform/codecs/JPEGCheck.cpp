// The structural check of JPEG data that are passed on untouched (into a PDF, for one).
// A full decode would find every fault but costs as much as showing the picture; what
// readers stumble on in real files is data cut short and headers that promise more than
// the data hold, and both show in the markers and the lengths of the scans.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/codecs/CodecCore.h"

namespace vellumo::codecs {

namespace {

struct TComponent {
  int Id = 0, H = 1, V = 1;
};

[[noreturn]] void Fail(const std::string& What) { throw EJPEG("JPEG error: " + What); }

uint64_t DivUp(uint64_t A, uint64_t B) { return (A + B - 1) / B; }

}  // namespace

void CheckJPEG(const uint8_t* D, size_t N) {
  if (D == nullptr || N < 4 || D[0] != 0xFF || D[1] != 0xD8) Fail("not a JPEG file");
  const char* const Cut = "the data end before the picture does (the file is cut short)";
  bool Frame = false, Countable = false, Progressive = false;
  uint64_t Width = 0, Height = 0;
  int HMax = 1, VMax = 1;
  TComponent Comps[4];
  int NComps = 0;
  int Scans = 0;
  // Progressive pictures: whether each component's first DC scan was seen.
  bool DCSeen[4] = {false, false, false, false};
  size_t P = 2;
  for (;;) {
    if (P + 2 > N) Fail(Cut);
    if (D[P] != 0xFF) {
      // Bytes between markers: readers skip them, so do we.
      const void* Next = std::memchr(D + P, 0xFF, N - P);
      if (!Next) Fail(Cut);
      P = size_t(static_cast<const uint8_t*>(Next) - D);
      continue;
    }
    const uint8_t M = D[P + 1];
    if (M == 0xFF) {  // fill byte
      ++P;
      continue;
    }
    if (M == 0xD9) break;  // end of image
    if (M == 0x01 || M == 0xD8 || (M >= 0xD0 && M <= 0xD7)) {
      P += 2;
      continue;
    }
    if (P + 4 > N) Fail(Cut);
    const size_t Len = size_t(D[P + 2]) << 8 | D[P + 3];
    if (Len < 2) Fail("a marker segment has a length below 2");
    if (Len > N - P - 2) Fail(Cut);
    const uint8_t* S = D + P + 4;
    const size_t SL = Len - 2;
    const bool IsSOF = M >= 0xC0 && M <= 0xCF && M != 0xC4 && M != 0xC8 && M != 0xCC;
    if (IsSOF && !Frame) {
      if (SL < 6) Fail("the frame header is too short");
      Height = uint64_t(S[1]) << 8 | S[2];
      Width = uint64_t(S[3]) << 8 | S[4];
      NComps = S[5];
      if (Width == 0 || NComps < 1 || NComps > 4 || SL < 6 + 3 * size_t(NComps))
        Fail("the frame header is damaged");
      for (int I = 0; I < NComps; ++I) {
        Comps[I].Id = S[6 + 3 * I];
        Comps[I].H = S[7 + 3 * I] >> 4;
        Comps[I].V = S[7 + 3 * I] & 15;
        if (Comps[I].H < 1 || Comps[I].H > 4 || Comps[I].V < 1 || Comps[I].V > 4)
          Fail("the frame header gives a sampling factor out of range");
        HMax = std::max(HMax, Comps[I].H);
        VMax = std::max(VMax, Comps[I].V);
      }
      Frame = true;
      Progressive = M == 0xC2 || M == 0xC6;
      // Huffman-coded DCT pictures whose height is known: every block costs at least one
      // bit of a Huffman code. Arithmetic coding (C9 and up) and lossless coding can do
      // with less, and a height of 0 comes later with a DNL marker.
      Countable = (M == 0xC0 || M == 0xC1 || M == 0xC2) && Height > 0;
    }
    P += 2 + Len;
    if (M != 0xDA) continue;
    // A scan: its header, then the entropy-coded data up to the next marker that is not
    // a restart marker (0xFF 0x00 is a stuffed byte, 0xFF 0xFF fill).
    if (!Frame) Fail("a scan comes before the frame header");
    ++Scans;
    const size_t Start = P;
    for (;;) {
      const void* Next = std::memchr(D + P, 0xFF, N - P);
      if (!Next) Fail(Cut);
      P = size_t(static_cast<const uint8_t*>(Next) - D);
      if (P + 1 >= N) Fail(Cut);
      const uint8_t B = D[P + 1];
      if (B == 0x00 || (B >= 0xD0 && B <= 0xD7)) {
        P += 2;
        continue;
      }
      if (B == 0xFF) {
        ++P;
        continue;
      }
      break;
    }
    if (!Countable || SL < 1) continue;
    // The fewest bits the scan's blocks can be coded in with Huffman codes: two a block
    // in a sequential scan (a DC code and an end-of-block code), one a block in a
    // progressive DC scan; progressive AC scans can end runs of blocks with one code.
    const int Ns = S[0];
    if (Ns < 1 || Ns > 4 || SL < 1 + 2 * size_t(Ns) + 3) Fail("a scan header is damaged");
    const int Ss = S[1 + 2 * Ns];
    if (Progressive && Ss != 0) continue;
    uint64_t Blocks = 0;
    for (int I = 0; I < Ns; ++I) {
      const int Id = S[1 + 2 * I];
      int C = 0;
      while (C < NComps && Comps[C].Id != Id) ++C;
      if (C == NComps) Fail("a scan names a component the frame does not have");
      if (Progressive) {
        if (DCSeen[C]) continue;  // a refinement scan
        DCSeen[C] = true;
      }
      if (Ns == 1) {
        const uint64_t CW = DivUp(Width * uint64_t(Comps[C].H), uint64_t(HMax));
        const uint64_t CH = DivUp(Height * uint64_t(Comps[C].V), uint64_t(VMax));
        Blocks += DivUp(CW, 8) * DivUp(CH, 8);
      } else {
        Blocks += DivUp(Width, 8 * uint64_t(HMax)) * DivUp(Height, 8 * uint64_t(VMax)) *
                  uint64_t(Comps[C].H * Comps[C].V);
      }
    }
    const uint64_t MinBits = Blocks * (Progressive ? 1 : 2);
    if (uint64_t(P - Start) * 8 < MinBits)
      Fail("the header declares " + std::to_string(Width) + " x " + std::to_string(Height) +
           " pixels, far more than the data hold");
  }
  if (!Frame) Fail("no frame header before the end of the picture");
  if (Scans == 0) Fail("no scan before the end of the picture");
}

}  // namespace vellumo::codecs
