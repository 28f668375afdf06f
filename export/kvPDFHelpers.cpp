#include "export/kvPDFHelpers.h"

#include <zlib.h>

#include <cstring>

#include "platform/codecs/JPEGImage.h"

namespace vellumo::kvexport {

std::string DeflateData(const uint8_t* Data, size_t Size) {
  uLongf Cap = compressBound(static_cast<uLong>(Size));
  std::string Out(Cap, '\0');
  if (compress2(reinterpret_cast<Bytef*>(Out.data()), &Cap, Data, static_cast<uLong>(Size),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    throw Exception("Compression failed");
  Out.resize(Cap);
  return Out;
}
std::string DeflateData(const std::string& S) {
  return DeflateData(reinterpret_cast<const uint8_t*>(S.data()), S.size());
}

// Rows of a bitmap as packed 8-bit RGB.
std::string BitmapToRGBStream(TBitmap& Source) {
  TBitmap B;
  B.Assign(Source);
  B.SetPixelFormat(pf24bit);
  int W = B.GetWidth(), H = B.GetHeight();
  std::string Out(size_t(W) * H * 3, '\0');
  for (int Y = 0; Y < H; ++Y) {
    const uint8_t* Row = B.ScanLine(Y);
    char* D = Out.data() + size_t(Y) * W * 3;
    for (int X = 0; X < W; ++X) {
      D[X * 3] = char(Row[X * 3 + 2]);
      D[X * 3 + 1] = char(Row[X * 3 + 1]);
      D[X * 3 + 2] = char(Row[X * 3]);
    }
  }
  return Out;
}

// Colour rows of a transparent picture composed over white, as 24-bit.
std::unique_ptr<TBitmap> OpaqueCopy(TBitmap& Source) {
  auto B = std::make_unique<TBitmap>(Source.GetWidth(), Source.GetHeight(), pf24bit);
  TBitmap Src;
  Src.Assign(Source);
  Src.SetPixelFormat(pf32bit);
  for (int Y = 0; Y < Src.GetHeight(); ++Y) {
    const uint8_t* S = Src.ScanLine(Y);
    uint8_t* D = B->ScanLine(Y);
    for (int X = 0; X < Src.GetWidth(); ++X) {
      unsigned A = S[X * 4 + 3];
      for (int C = 0; C < 3; ++C)
        D[X * 3 + C] = uint8_t((S[X * 4 + C] * A + 255 * (255 - A) + 127) / 255);
    }
  }
  return B;
}

std::vector<uint8_t> BitmapToJPEGStream(TBitmap& Source, int Quality) {
  TBitmap B;
  B.Assign(Source);
  if (B.GetPixelFormat() != pf24bit && B.GetPixelFormat() != pf8bit) B.SetPixelFormat(pf24bit);
  if (B.GetHeight() == 1) {  // a picture one pixel high is made two pixels high
    B.SetHeight(2);
    std::memcpy(B.ScanLine(1), B.ScanLine(0), B.BytesPerScanLine());
  }
  TJPEGImage J;
  J.SetCompressionQuality(Quality);
  J.Assign(B);
  return J.GetData();
}

// A 1-bit stencil from alpha: bit 1 (masked) where alpha is below one half.
std::string AlphaToStencil(TBitmap& Source) {
  TBitmap Src;
  Src.Assign(Source);
  Src.SetPixelFormat(pf32bit);
  int W = Src.GetWidth(), H = Src.GetHeight();
  size_t RowBytes = (size_t(W) + 7) / 8;
  std::string Out(RowBytes * H, '\0');
  for (int Y = 0; Y < H; ++Y) {
    const uint8_t* S = Src.ScanLine(Y);
    for (int X = 0; X < W; ++X)
      if (S[X * 4 + 3] < 128) Out[size_t(Y) * RowBytes + X / 8] |= char(0x80 >> (X % 8));
  }
  return Out;
}

}  // namespace vellumo::kvexport
