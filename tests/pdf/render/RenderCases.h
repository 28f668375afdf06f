// Hand-made one-page PDFs for the rasteriser's tests, and the pixel comparison with the
// reference renderers (pdftoppm, mutool draw).
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/render/raster/PDRenderPage.h"
#include "platform/graphics/Graphics.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::rendertest {

using namespace vellumo::testsupport;

// /Length counts the bytes of Data alone, so the newline put before endstream stays outside it: "0
// g" gives /Length 3. Data may hold zero bytes, since its size and not a terminator ends it.
inline std::string Stream(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
         "\nendstream";
}

// A one-page PDF: object 4 is the content, Extra objects are numbered from 5 on.
inline std::string OnePage(const std::string& Content, const std::string& Resources,
                           const std::vector<std::string>& Extra = {},
                           const std::string& MediaBox = "[0 0 200 200]", int Rotate = 0) {
  std::vector<std::string> O;
  // The order of these pushes fixes the object numbers that the literal references rely on: the
  // catalog must be 1, the page tree 2, the page 3 and the content 4. Anything new goes into
  // Extra, or those references point at the wrong objects.
  O.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  O.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  O.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + MediaBox + " /Rotate " +
              std::to_string(Rotate) + " /Resources " + Resources + " /Contents 4 0 R >>");
  O.push_back(Stream("", Content));
  O.insert(O.end(), Extra.begin(), Extra.end());
  return BuildPdf(O);
}

inline std::string BinaryString(const std::vector<uint8_t>& B) {
  return std::string(B.begin(), B.end());
}

// The bytes of a file as a PDF stream object with the given dictionary entries.
inline std::string FileStream(const std::string& Path, const std::string& Dict) {
  return Stream(Dict, BinaryString(ReadFileBytes(Path)));
}

// The 'CFF ' table of an OpenType font (a bare CFF program).
inline std::string CffTable(const std::string& OtfPath) {
  const std::vector<uint8_t> F = ReadFileBytes(OtfPath);
  // Both readers take big-endian values and give 0 past the end of the file, so a file too short
  // for its header yields no tables and an empty result.
  auto U16 = [&](size_t P) { return P + 2 <= F.size() ? (F[P] << 8) | F[P + 1] : 0; };
  auto U32 = [&](size_t P) {
    return P + 4 <= F.size()
               ? (uint32_t(F[P]) << 24) | (F[P + 1] << 16) | (F[P + 2] << 8) | F[P + 3]
               : 0u;
  };
  const int N = U16(4);
  for (int I = 0; I < N; ++I) {
    // The table records follow a 12-byte header, 16 bytes each, with the offset at byte 8 and the
    // length at byte 12: record 2 starts at 12 + 32 = 44.
    const size_t R = 12 + size_t(I) * 16;
    if (R + 16 > F.size()) break;
    if (std::string(F.begin() + R, F.begin() + R + 4) == "CFF ") {
      const uint32_t Off = U32(R + 8), Len = U32(R + 12);
      // Off is widened before the addition so that, with a 64-bit size_t, a large offset and
      // length cannot wrap round and pass the check.
      if (size_t(Off) + Len <= F.size()) return std::string(F.begin() + Off, F.begin() + Off + Len);
    }
  }
  return std::string();
}

// Our rendering of page 1 as an 8-bit RGB raster (over white).
inline TRaster RenderOurs(const std::string& File, double Dpi, int Page = 1) {
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  TBitmap B;
  if (!kvRenderPageToBitmap(Doc, Page, Dpi, Dpi, B)) return TRaster();
  TRaster R;
  R.Width = B.GetWidth();
  R.Height = B.GetHeight();
  R.Rgb.resize(size_t(R.Width) * R.Height * 3);
  for (int Y = 0; Y < R.Height; ++Y) {
    const uint8_t* L = B.ScanLine(Y);
    for (int X = 0; X < R.Width; ++X) {
      // The sum treats the samples as premultiplied, stored B, G, R, A: half-opaque red (128,
      // alpha 128) becomes 128 + 127 = 255 in red and 127 in green and blue. A channel above its
      // alpha would wrap in the cast.
      const int A = L[4 * X + 3];
      for (int C = 0; C < 3; ++C)
        R.Rgb[(size_t(Y) * R.Width + X) * 3 + C] =
            static_cast<uint8_t>(L[4 * X + 2 - C] + (255 - A));
    }
  }
  return R;
}

// Copies the colours as GetPixel gives them and drops alpha, so unlike RenderOurs it does no
// blending over white.
inline TRaster FromBitmap(TBitmap& B) {
  TRaster R;
  R.Width = B.GetWidth();
  R.Height = B.GetHeight();
  R.Rgb.resize(size_t(R.Width) * R.Height * 3);
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0; X < R.Width; ++X) {
      const TColor C = B.GetPixel(X, Y);
      uint8_t* D = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
      D[0] = GetRValue(C), D[1] = GetGValue(C), D[2] = GetBValue(C);
    }
  return R;
}

inline TRaster RenderMutool(const std::string& File, int Dpi, const std::string& Scratch) {
  // The hash is of the path, not the contents: the same path at the same resolution reuses one
  // output name in Scratch.
  const std::string Out = Scratch + "/mutool-" + std::to_string(Dpi) + "-" +
                          std::to_string(std::hash<std::string>()(File)) + ".ppm";
  // Draws page 1 only; a failed run gives a default raster instead of reading Out.
  if (!RunQuiet(Tool("mutool") + " draw -q -r " + std::to_string(Dpi) + " -o " + Quote(Out) + " " +
                Quote(File) + " 1"))
    return TRaster();
  return ReadPnm(ReadFileBytes(Out));
}

}  // namespace vellumo::rendertest
