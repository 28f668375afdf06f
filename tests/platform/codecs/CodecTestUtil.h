// Shared helpers of the codec tests: a temporary folder, running the Debian image tools
// that serve as oracles and fixture makers, and PAM files (the plain pixel format those
// tools read and write) for exact pixel comparison.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

namespace vellumo::codectest {

namespace fs = std::filesystem;

using testsupport::HaveTool;
using testsupport::Quote;
using testsupport::ReadFileBytes;
using testsupport::Shell;
using testsupport::Tool;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

// Writes Image to memory with its own writer and reads that back into Copy.
template <class TImage>
void SaveAndLoad(TImage& Image, TImage& Copy) {
  TMemoryStream M;
  Image.SaveToStream(M);
  M.SetPosition(0);
  Copy.LoadFromStream(M);
}

// A picture as 0xAARRGGBB values, row by row.
struct TPixels {
  int Width = 0, Height = 0;
  std::vector<uint32_t> ARGB;
  uint32_t At(int X, int Y) const { return ARGB[size_t(Y) * size_t(Width) + size_t(X)]; }
};

// A test pattern with distinct colours in every row and column; with Alpha, a spread of
// alpha values including fully transparent and fully opaque pixels.
inline TPixels Pattern(int W, int H, bool Alpha = false, bool Gray = false) {
  TPixels P{W, H, {}};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint32_t R = uint32_t(x * 7 + y * 3) & 0xFF, G = uint32_t(y * 11 + 40) & 0xFF,
               B = uint32_t(x * y + 17) & 0xFF;
      if (Gray) G = B = R;
      uint32_t A = 255;
      if (Alpha) A = (x + y) % 5 == 0 ? 0 : (x % 3 == 0 ? 255 : uint32_t(x * 13 + y * 5) & 0xFF);
      P.ARGB.push_back((A << 24) | (R << 16) | (G << 8) | B);
    }
  return P;
}

// Writes a PAM file (RGB, RGB with alpha, or grey).
inline void WritePAM(const std::string& Path, const TPixels& P, bool Alpha, bool Gray = false) {
  std::ostringstream H;
  const int Depth = Gray ? (Alpha ? 2 : 1) : (Alpha ? 4 : 3);
  const char* Type =
      Gray ? (Alpha ? "GRAYSCALE_ALPHA" : "GRAYSCALE") : (Alpha ? "RGB_ALPHA" : "RGB");
  H << "P7\nWIDTH " << P.Width << "\nHEIGHT " << P.Height << "\nDEPTH " << Depth
    << "\nMAXVAL 255\nTUPLTYPE " << Type << "\nENDHDR\n";
  std::string S = H.str();
  std::vector<uint8_t> D(S.begin(), S.end());
  for (uint32_t C : P.ARGB) {
    if (Gray) {
      D.push_back(uint8_t(C >> 16));
    } else {
      D.push_back(uint8_t(C >> 16));
      D.push_back(uint8_t(C >> 8));
      D.push_back(uint8_t(C));
    }
    if (Alpha) D.push_back(uint8_t(C >> 24));
  }
  WriteFileBytes(Path, D);
}

// Reads a P7 (PAM), P6 or P5 file with MAXVAL 255.
inline TPixels ReadPNM(const std::string& Path) {
  std::vector<uint8_t> D = ReadFileBytes(Path);
  TPixels P;
  size_t Pos = 0;
  auto Line = [&]() {
    std::string L;
    while (Pos < D.size() && D[Pos] != '\n') L += char(D[Pos++]);
    ++Pos;
    return L;
  };
  int Depth = 0;
  if (D.size() > 2 && D[0] == 'P' && D[1] == '7') {
    Line();
    for (std::string L = Line(); L != "ENDHDR" && Pos < D.size(); L = Line()) {
      std::istringstream In(L);
      std::string K;
      In >> K;
      if (K == "WIDTH") In >> P.Width;
      if (K == "HEIGHT") In >> P.Height;
      if (K == "DEPTH") In >> Depth;
    }
  } else if (D.size() > 2 && D[0] == 'P' && (D[1] == '6' || D[1] == '5')) {
    Depth = D[1] == '6' ? 3 : 1;
    std::string Header;
    int Fields = 0;
    Pos = 2;
    int Vals[3] = {0, 0, 0};
    while (Fields < 3 && Pos < D.size()) {
      while (Pos < D.size() && std::isspace(D[Pos])) ++Pos;
      if (D[Pos] == '#') {
        Line();
        continue;
      }
      int V = 0;
      while (Pos < D.size() && std::isdigit(D[Pos])) V = V * 10 + (D[Pos++] - '0');
      Vals[Fields++] = V;
    }
    ++Pos;
    P.Width = Vals[0];
    P.Height = Vals[1];
  }
  const size_t N = size_t(P.Width) * size_t(P.Height);
  EXPECT_GE(D.size(), Pos + N * size_t(Depth)) << Path;
  if (D.size() < Pos + N * size_t(Depth)) return P;
  for (size_t i = 0; i < N; ++i) {
    const uint8_t* S = &D[Pos + i * size_t(Depth)];
    uint32_t R, G, B, A = 255;
    if (Depth <= 2) {
      R = G = B = S[0];
      if (Depth == 2) A = S[1];
    } else {
      R = S[0];
      G = S[1];
      B = S[2];
      if (Depth == 4) A = S[3];
    }
    P.ARGB.push_back((A << 24) | (R << 16) | (G << 8) | B);
  }
  return P;
}

// The bitmap's pixels as 0xAARRGGBB (alpha from a 32-bit bitmap's fourth byte, else opaque).
inline TPixels FromBitmap(const TBitmap& B) {
  TPixels P{B.GetWidth(), B.GetHeight(), {}};
  for (int y = 0; y < P.Height; ++y) {
    const uint8_t* Row = B.GetPixelFormat() == pf32bit ? B.ScanLine(y) : nullptr;
    for (int x = 0; x < P.Width; ++x) {
      const TColor C = B.GetPixel(x, y);
      const uint32_t A = Row ? Row[4 * x + 3] : 255;
      P.ARGB.push_back((A << 24) | (uint32_t(GetRValue(C)) << 16) | (uint32_t(GetGValue(C)) << 8) |
                       GetBValue(C));
    }
  }
  return P;
}

// A pf24bit (or pf32bit with Alpha) bitmap holding the picture.
inline void ToBitmap(const TPixels& P, TBitmap& B, bool Alpha) {
  B.SetSize(0, 0);
  B.SetPixelFormat(Alpha ? pf32bit : pf24bit);
  B.SetSize(P.Width, P.Height);
  for (int y = 0; y < P.Height; ++y) {
    uint8_t* Row = B.ScanLine(y);
    for (int x = 0; x < P.Width; ++x) {
      const uint32_t C = P.At(x, y);
      uint8_t* Px = Row + (Alpha ? 4 : 3) * x;
      Px[0] = uint8_t(C);
      Px[1] = uint8_t(C >> 8);
      Px[2] = uint8_t(C >> 16);
      if (Alpha) Px[3] = uint8_t(C >> 24);
    }
  }
}

// Number of pixels that differ; transparent pixels compare by alpha only (their colour
// is undefined). With Tolerance, a channel may differ by that much.
inline size_t CountDifferences(const TPixels& A, const TPixels& B, int Tolerance = 0) {
  if (A.Width != B.Width || A.Height != B.Height || A.ARGB.size() != B.ARGB.size())
    return size_t(-1);
  size_t N = 0;
  for (size_t i = 0; i < A.ARGB.size(); ++i) {
    const uint32_t X = A.ARGB[i], Y = B.ARGB[i];
    if ((X >> 24) == 0 && (Y >> 24) == 0) continue;
    for (int S = 0; S < 32; S += 8)
      if (std::abs(int((X >> S) & 0xFF) - int((Y >> S) & 0xFF)) > Tolerance) {
        ++N;
        break;
      }
  }
  return N;
}

// Largest difference of any channel between the pictures (alpha included).
inline int MaxChannelDifference(const TPixels& A, const TPixels& B) {
  int M = 0;
  for (size_t i = 0; i < A.ARGB.size() && i < B.ARGB.size(); ++i)
    for (int S = 0; S < 32; S += 8)
      M = std::max(M, std::abs(int((A.ARGB[i] >> S) & 0xFF) - int((B.ARGB[i] >> S) & 0xFF)));
  return M;
}

inline TMemoryStream StreamOf(const std::vector<uint8_t>& Data) { return TMemoryStream(Data); }

#define VELLUMO_REQUIRE_TOOLS(...)                                                         \
  do {                                                                                     \
    for (const char* T : {__VA_ARGS__})                                                    \
      if (!::vellumo::codectest::HaveTool(T)) GTEST_SKIP() << "tool not installed: " << T; \
  } while (0)

}  // namespace vellumo::codectest
