// JPEG pictures for the tests of documents written to PDF: a JPEG to embed, the same data
// with an orientation to be turned, the JPEG's own pixels as a PNG (what a page shows when
// the picture is decoded), and the images a written PDF holds.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pdf/components/kvPDFDoc.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"

namespace vellumo::testsupport {

// A JPEG of 160 x 120 pixels at quality 75: smooth gradients with a ripple, so that a
// picture coded again or shown wrongly differs visibly.
inline std::string TestJpeg() {
  TBitmap Source(160, 120, pf24bit);
  for (int Y = 0; Y < 120; ++Y)
    for (int X = 0; X < 160; ++X) {
      const int B = 128 + int(100 * std::sin(X * 0.3) * std::cos(Y * 0.2));
      Source.SetPixel(X, Y, TColor((X * 255 / 160) | (Y * 255 / 120) << 8 | B << 16));
    }
  TJPEGImage J;
  J.SetCompressionQuality(75);
  J.Assign(Source);
  const std::vector<uint8_t>& Data = J.GetData();
  return std::string(Data.begin(), Data.end());
}

// The JPEG AJpeg with an EXIF orientation of 6 (to be turned a quarter clockwise) after
// its start marker.
inline std::string WithTurningExif(const std::string& AJpeg) {
  const std::string Exif("\xFF\xE1\x00\x22" "Exif\0\0" "MM\x00\x2A\x00\x00\x00\x08"
                         "\x00\x01" "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                         "\x00\x00\x00\x00",
                         36);
  return AJpeg.substr(0, 2) + Exif + AJpeg.substr(2);
}

// The JPEG's own pixels as a PNG file, losslessly: what a page shows with the decoded
// picture.
inline std::string DecodedAsPng(const std::string& AJpeg) {
  TBitmap Decoded;
  {
    TMemoryStream S;
    S.WriteBuffer(AJpeg.data(), int64_t(AJpeg.size()));
    S.SetPosition(0);
    LoadPictureToBitmap(S, Decoded);
  }
  TMemoryStream PngOut;
  TPngImage::SaveBitmapToStream(Decoded, PngOut);
  return PngOut.DataString();
}

// The images of a PDF's first page as the project's PDF reader reads them: whether each is
// JPEG data, and its bytes.
inline std::vector<std::pair<bool, std::string>> PdfImages(const std::string& AFile) {
  std::vector<std::pair<bool, std::string>> Out;
  TkvPDFDocument Doc;
  if (!Doc.LoadFromFile(AFile, "")) return Out;
  auto L = Doc.GetPageElements(1, {etImage}, vellumo::muPoints);
  for (int32_t I = 0; L && I < L->GetCount(); ++I)
    if (auto* E = dynamic_cast<TkvPDFImageElement*>(L->GetItem(I))) {
      TMemoryStream* M = E->GetImage();
      Out.emplace_back(E->GetisJPEG(), std::string(reinterpret_cast<const char*>(M->Memory()),
                                                   size_t(M->GetSize())));
    }
  return Out;
}

// Whether one of Images (as PdfImages gives them) is JPEG data of exactly the bytes AJpeg.
inline bool HoldsJpeg(const std::vector<std::pair<bool, std::string>>& Images,
                      const std::string& AJpeg) {
  for (const auto& [IsJpeg, Bytes] : Images)
    if (IsJpeg && Bytes == AJpeg) return true;
  return false;
}

}  // namespace vellumo::testsupport
