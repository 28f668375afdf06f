#include "export/kvPDFHelpers.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pdf/page/draw/PDFaxEncoder.h"
#include "platform/codecs/JPEGImage.h"

namespace vellumo::kvexport {

namespace {

// One whole-buffer compressor per thread and level: a document writes thousands of small
// streams, and making and freeing the compressor's tables for each of them cost more than
// compressing the data. Every stream the writer deflates is whole in memory, so a
// whole-buffer compressor serves them all, in the zlib format and at the zlib level asked
// for, and about three times as fast as the streaming deflate.
class TDeflater {
 public:
  ~TDeflater() {
    if (FCompressor) libdeflate_free_compressor(FCompressor);
  }
  libdeflate_compressor* For(int Level) {
    if (FCompressor && FLevel == Level) return FCompressor;
    if (FCompressor) libdeflate_free_compressor(FCompressor);
    FCompressor = libdeflate_alloc_compressor(Level);
    if (!FCompressor) throw Exception("Compression failed");
    FLevel = Level;
    return FCompressor;
  }

 private:
  libdeflate_compressor* FCompressor = nullptr;
  int FLevel = -100;
};

}  // namespace

std::string DeflateData(const uint8_t* Data, size_t Size, int Level) {
  // zlib's levels: -1 is its default, 6; anything outside -1..9 takes the default.
  if (Level < 0 || Level > 9) Level = 6;
  thread_local TDeflater Deflater;
  libdeflate_compressor* C = Deflater.For(Level);
  std::string Out(libdeflate_zlib_compress_bound(C, Size), '\0');
  const size_t N = libdeflate_zlib_compress(C, Data, Size, Out.data(), Out.size());
  if (N == 0) throw Exception("Compression failed");
  Out.resize(N);
  return Out;
}
std::string DeflateData(const std::string& S, int Level) {
  return DeflateData(reinterpret_cast<const uint8_t*>(S.data()), S.size(), Level);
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

// Colour rows of a transparent picture composed over a solid colour, as 24-bit.
std::unique_ptr<TBitmap> OpaqueCopy(TBitmap& Source, TColor Under) {
  const uint32_t U = uint32_t(ColorToRGB(Under));
  // The colour's bytes in the rows' order: blue, green, red.
  const unsigned UnderBytes[3] = {(U >> 16) & 0xFF, (U >> 8) & 0xFF, U & 0xFF};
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
        D[X * 3 + C] = uint8_t((S[X * 4 + C] * A + UnderBytes[C] * (255 - A) + 127) / 255);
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

std::string AlphaToSoftMask(TBitmap& Source) {
  TBitmap Src;
  Src.Assign(Source);
  Src.SetPixelFormat(pf32bit);
  const int W = Src.GetWidth(), H = Src.GetHeight();
  std::string Out(size_t(W) * size_t(H), '\0');
  for (int Y = 0; Y < H; ++Y) {
    const uint8_t* S = Src.ScanLine(Y);
    char* D = Out.data() + size_t(Y) * size_t(W);
    for (int X = 0; X < W; ++X) D[X] = char(S[X * 4 + 3]);
  }
  return Out;
}

std::vector<uint8_t> MaskRows(TBitmap& Source) {
  TBitmap Copy;
  Copy.Assign(Source);
  Copy.SetPixelFormat(pf24bit);
  const int W = Copy.GetWidth(), H = Copy.GetHeight();
  const size_t RowBytes = (size_t(W) + 7) / 8;
  std::vector<uint8_t> Rows(RowBytes * size_t(H), 0);
  for (int Y = 0; Y < H; ++Y) {
    const uint8_t* In = Copy.ScanLine(Y);
    uint8_t* Out = Rows.data() + size_t(Y) * RowBytes;
    for (int X = 0; X < W; ++X)
      if (In[X * 3] + In[X * 3 + 1] + In[X * 3 + 2] > 3 * 127)
        Out[X >> 3] |= uint8_t(0x80 >> (X & 7));
  }
  return Rows;
}

std::string BilevelImage(TBitmap& Source, std::vector<uint8_t>& Data, int Fax, bool PadAlignedEnd) {
  const int W = Source.GetWidth(), H = Source.GetHeight();
  TPalette Pal = Source.GetPalette();
  while (Pal.size() < 2) Pal.push_back(TRGBQuad{255, 255, 255, 0});
  const size_t RowBytes = (size_t(W) + 7) / 8;
  // The rows as they are (bit = palette index, first pixel in the high bit), padding
  // bits cleared.
  std::string Rows(RowBytes * size_t(H), '\0');
  for (int Y = 0; Y < H; ++Y) {
    std::memcpy(Rows.data() + size_t(Y) * RowBytes, Source.ScanLine(Y), RowBytes);
    if (W % 8) Rows[size_t(Y) * RowBytes + RowBytes - 1] &= char(0xFF00 >> (W % 8));
  }
  // The fax coder: a pixel with index 0 is coded black, so the decoded sample is the
  // index either way.
  const TkvImageOutFormat Code = Fax == 3 ? iofCCITT3 : iofCCITT4;
  std::vector<uint8_t> FaxData = kvEncodeCCITT(
      W, H,
      [&](int32_t X, int32_t Y) {
        return ((uint8_t(Rows[size_t(Y) * RowBytes + size_t(X >> 3)]) >> (7 - (X & 7))) & 1) == 0;
      },
      Code);
  // The end-of-block closes with a 1 bit: it sits in the lowest bit of the last byte exactly
  // when the code ends on a byte boundary.
  if (PadAlignedEnd && Code == iofCCITT4 && !FaxData.empty() && (FaxData.back() & 1))
    FaxData.push_back(0);
  // Deflated rows only compete with the fax code when no fax code was asked for.
  std::string Packed = Fax == 0 || FaxData.empty() ? DeflateData(Rows) : std::string();
  auto Same = [](const TRGBQuad& A, uint8_t V) {
    return A.rgbRed == V && A.rgbGreen == V && A.rgbBlue == V;
  };
  std::string CS;
  if (Same(Pal[0], 0) && Same(Pal[1], 255)) {
    CS = "/ColorSpace/DeviceGray";
  } else if (Same(Pal[0], 255) && Same(Pal[1], 0)) {
    CS = "/ColorSpace/DeviceGray/Decode [1 0]";
  } else {
    static const char Hex[] = "0123456789ABCDEF";
    std::string Lookup;
    for (int I = 0; I < 2; ++I)
      for (uint8_t V : {Pal[I].rgbRed, Pal[I].rgbGreen, Pal[I].rgbBlue}) {
        Lookup += Hex[V >> 4];
        Lookup += Hex[V & 15];
      }
    CS = "/ColorSpace [/Indexed /DeviceRGB 1 <" + Lookup + ">]";
  }
  std::string Dict = "/BitsPerComponent 1" + CS;
  if (!FaxData.empty() && (Fax != 0 || FaxData.size() <= Packed.size())) {
    Data = std::move(FaxData);
    Dict += std::string("/Filter/CCITTFaxDecode/DecodeParms <</K ") +
            (Code == iofCCITT3 ? "0" : "-1") + "/Columns " + std::to_string(W) + "/Rows " +
            std::to_string(H) + ">>";
  } else {
    Data.assign(Packed.begin(), Packed.end());
    Dict += "/Filter/FlateDecode";
  }
  return Dict;
}

// Characters that the writer's name token can carry as they are.
std::string EscapeName(const std::string& Name) {
  static const std::string Special = "()<>[]{}/%#";
  std::string S;
  for (unsigned char C : Name) {
    if (Special.find(char(C)) != std::string::npos || C < 0x21 || C > 0x7E) {
      char B[4];
      std::snprintf(B, sizeof B, "#%02X", C);
      S += B;
    } else {
      S += char(C);
    }
  }
  return S;
}

}  // namespace vellumo::kvexport
