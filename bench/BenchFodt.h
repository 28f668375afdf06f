// Word documents of the benchmarks: a Flat ODT text that LibreOffice turns into DOC or
// DOCX, about one page of content per step (a heading, paragraphs, a bulleted list and a
// table, and a picture every ten pages when one is given), with a header and a footer
// carrying the page number.
#pragma once

#include <cstdint>
#include <string>

#include "convert/analysis/rtf/kvmRTFPicture.h"
#include "platform/graphics/Graphics.h"

namespace vellumo::bench {

// A 320 by 240 PNG picture of colour bands (about what a chart or a screenshot holds).
inline std::string Picture() {
  TBitmap B(320, 240, pf24bit);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      B.SetPixel(x, y, TColor(((x * 255 / 320) << 16) | ((y * 255 / 240) << 8) | ((x + y) & 255)));
  return kvconv::rtf::BitmapToPng(B, 0x1FFFFFFF);
}

inline std::string Base64(const std::string& Bytes) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string R;
  for (size_t I = 0; I < Bytes.size(); I += 3) {
    uint32_t V = uint32_t(uint8_t(Bytes[I])) << 16;
    if (I + 1 < Bytes.size()) V |= uint32_t(uint8_t(Bytes[I + 1])) << 8;
    if (I + 2 < Bytes.size()) V |= uint8_t(Bytes[I + 2]);
    R += kDigits[V >> 18];
    R += kDigits[(V >> 12) & 63];
    R += I + 1 < Bytes.size() ? kDigits[(V >> 6) & 63] : '=';
    R += I + 2 < Bytes.size() ? kDigits[V & 63] : '=';
  }
  return R;
}

// About one page of content per step; APicture (a PNG file's bytes), when given, stands as
// a 6 by 4 cm picture at the start of every tenth step.
inline std::string Fodt(int Pages, const std::string& APicture = "") {
  const std::string Picture = APicture.empty() ? "" : Base64(APicture);
  std::string S = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout></office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">
<style:header><text:p>Benchmark report</text:p></style:header>
<style:footer><text:p>Page <text:page-number text:select-page="current">1</text:page-number></text:p></style:footer>
</style:master-page></office:master-styles><office:body><office:text>
)";
  for (int P = 0; P < Pages; ++P) {
    S += "<text:h text:outline-level=\"1\">Section " + std::to_string(P + 1) + "</text:h>\n";
    if (!Picture.empty() && P % 10 == 0)
      S += "<text:p><draw:frame draw:name=\"Picture" + std::to_string(P) +
           "\" text:anchor-type=\"as-char\" svg:width=\"6cm\" svg:height=\"4cm\"><draw:image>"
           "<office:binary-data>" +
           Picture + "</office:binary-data></draw:image></draw:frame></text:p>\n";
    for (int K = 0; K < 21; ++K)
      S += "<text:p>The quick brown fox jumps over the lazy dog while the farmer watches from the "
           "porch; "
           "pack my box with five dozen liquor jugs, said the grocer to his patient "
           "assistant.</text:p>\n";
    S += "<text:list><text:list-item><text:p>First point</text:p></text:list-item>"
         "<text:list-item><text:p>Second point</text:p></text:list-item></text:list>\n";
    S += "<table:table><table:table-column table:number-columns-repeated=\"3\"/>";
    for (int R = 0; R < 3; ++R) {
      S += "<table:table-row>";
      for (int C = 0; C < 3; ++C)
        S += "<table:table-cell><text:p>Cell " + std::to_string(R) + "." + std::to_string(C) +
             "</text:p></table:table-cell>";
      S += "</table:table-row>";
    }
    S += "</table:table>\n";
  }
  return S + "</office:text></office:body></office:document>\n";
}

}  // namespace vellumo::bench
