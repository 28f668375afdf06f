#include "pdf/page/draw/PDFaxEncoder.h"

#include <algorithm>
#include <cstring>

#include "pdf/core/streams/CCITTCodes.h"

namespace vellumo {

namespace {

using namespace ccitt;

// A code as bits (right-aligned) and length.
struct TBits {
  uint32_t Value = 0;
  uint8_t Len = 0;
};

TBits ToBits(const char* S) {
  TBits B;
  for (; *S; ++S) {
    B.Value = (B.Value << 1) | static_cast<uint32_t>(*S == '1');
    ++B.Len;
  }
  return B;
}

// The code tables by run length, made once.
struct TEncodeTables {
  TBits Term[2][64];     // [black][run 0..63]
  TBits MakeUp[2][41];   // [black][run / 64], 1..40 (1792 on from the shared codes)
  TBits Modes[9];        // by TMode
  TEncodeTables() {
    for (const auto& C : WhiteCodes) {
      if (C.Value < 64) Term[0][C.Value] = ToBits(C.Bits);
      else MakeUp[0][C.Value / 64] = ToBits(C.Bits);
    }
    for (const auto& C : BlackCodes) {
      if (C.Value < 64) Term[1][C.Value] = ToBits(C.Bits);
      else MakeUp[1][C.Value / 64] = ToBits(C.Bits);
    }
    for (const auto& C : ExtendedCodes) MakeUp[0][C.Value / 64] = MakeUp[1][C.Value / 64] = ToBits(C.Bits);
    for (const auto& C : ModeCodes) Modes[C.Value] = ToBits(C.Bits);
  }
};

const TEncodeTables& Tables() {
  static const TEncodeTables T;
  return T;
}

class TBitWriter {
 public:
  void Put(TBits B) {
    FAcc = (FAcc << B.Len) | B.Value;
    FCount += B.Len;
    while (FCount >= 8) {
      FCount -= 8;
      FOut.push_back(static_cast<uint8_t>(FAcc >> FCount));
    }
    FAcc &= (uint64_t(1) << FCount) - 1;
  }
  std::vector<uint8_t> Finish() {
    if (FCount > 0) FOut.push_back(static_cast<uint8_t>(FAcc << (8 - FCount)));
    FCount = 0;
    return std::move(FOut);
  }

 private:
  uint64_t FAcc = 0;
  int FCount = 0;
  std::vector<uint8_t> FOut;
};

// A run of Length pixels of one colour: extended make-up codes of 2560 while it is longer
// than 2559, then one make-up code for the multiple of 64, then the terminating code.
void PutRun(TBitWriter& W, int64_t Length, bool Black) {
  const TEncodeTables& T = Tables();
  const int C = Black ? 1 : 0;
  while (Length > 2559) {
    W.Put(T.MakeUp[C][40]);
    Length -= 2560;
  }
  if (Length > 63) W.Put(T.MakeUp[C][Length / 64]);
  W.Put(T.Term[C][Length % 64]);
}

// The changing elements of a row: positions whose colour differs from the pixel before
// (the pixel before the row is white), followed by Width twice as end marks.
void ChangingElements(const std::vector<uint8_t>& Row, int32_t Width, std::vector<int32_t>& Out) {
  Out.clear();
  uint8_t Prev = 0;
  for (int32_t X = 0; X < Width; ++X)
    if (Row[static_cast<size_t>(X)] != Prev) {
      Out.push_back(X);
      Prev = Row[static_cast<size_t>(X)];
    }
  Out.push_back(Width);
  Out.push_back(Width);
}

void EncodeRows(TBitWriter& W, int32_t Width, int32_t Height,
                const std::function<bool(int32_t, int32_t)>& IsBlack, bool TwoD) {
  const TEncodeTables& T = Tables();
  std::vector<uint8_t> Row(static_cast<size_t>(Width));
  std::vector<int32_t> Ref{Width, Width}, Cur;
  for (int32_t Y = 0; Y < Height; ++Y) {
    for (int32_t X = 0; X < Width; ++X) Row[static_cast<size_t>(X)] = IsBlack(X, Y) ? 1 : 0;
    ChangingElements(Row, Width, Cur);
    if (!TwoD) {
      int32_t Pos = 0;
      bool Black = false;
      for (int32_t C : Cur) {
        PutRun(W, C - Pos, Black);
        Pos = C;
        Black = !Black;
        if (C >= Width) break;
      }
      continue;
    }
    // Two-dimensional coding against the reference row. Element k of a list changes to
    // black when k is even, to white when it is odd.
    int32_t A0 = -1;
    bool Black = false;
    size_t CI = 0, RI = 0;
    while (A0 < Width) {
      while (Cur[CI] <= A0 && Cur[CI] < Width) ++CI;
      const int32_t A1 = Cur[CI];
      // b1: the first element of the reference row right of a0 that changes to the colour
      // opposite a0's.
      while (RI > 0 && Ref[RI - 1] > A0) --RI;
      while (Ref[RI] < Width && (Ref[RI] <= A0 || ((RI % 2 == 0) == Black))) ++RI;
      const int32_t B1 = Ref[RI];
      const int32_t B2 = B1 < Width ? Ref[RI + 1] : Width;
      if (B2 < A1) {
        W.Put(T.Modes[mdPass]);
        A0 = B2;
        continue;
      }
      const int32_t D = A1 - B1;
      if (D >= -3 && D <= 3) {
        static constexpr TMode Vertical[] = {mdVL3, mdVL2, mdVL1, mdV0, mdVR1, mdVR2, mdVR3};
        W.Put(T.Modes[Vertical[D + 3]]);
        A0 = A1;
        Black = !Black;
        continue;
      }
      const int32_t A2 = A1 < Width ? Cur[CI + 1] : Width;
      W.Put(T.Modes[mdHorizontal]);
      PutRun(W, A1 - std::max(A0, 0), Black);
      PutRun(W, A2 - A1, !Black);
      A0 = A2;
    }
    std::swap(Ref, Cur);
  }
  if (TwoD) {
    const TBits Eol = ToBits("000000000001");
    W.Put(Eol);
    W.Put(Eol);
  }
}

}  // namespace

std::vector<uint8_t> kvEncodeCCITT(int32_t Width, int32_t Height,
                                   const std::function<bool(int32_t, int32_t)>& IsBlack,
                                   TkvImageOutFormat Format) {
  if (Format == iofBMP || Width <= 0 || Height <= 0) return {};
  TBitWriter W;
  EncodeRows(W, Width, Height, IsBlack, Format == iofCCITT4);
  return W.Finish();
}

std::vector<uint8_t> kvEncodeCCITT(const uint8_t* Grey, int32_t Width, int32_t Height,
                                   TkvImageOutFormat Format) {
  const size_t Stride = static_cast<size_t>(std::max(Width, 0));
  return kvEncodeCCITT(
      Width, Height,
      [&](int32_t X, int32_t Y) { return Grey[static_cast<size_t>(Y) * Stride + X] == 0; }, Format);
}

}  // namespace vellumo
