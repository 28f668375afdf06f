// Word documents of the benchmarks: a Flat ODT text that LibreOffice turns into DOC or
// DOCX, about one page of content per step (a heading, paragraphs, a bulleted list and a
// table), with a header and a footer carrying the page number.
#pragma once

#include <string>

namespace vellumo::bench {

// About one page of content per step.
inline std::string Fodt(int Pages) {
  std::string S = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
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
    for (int K = 0; K < 5; ++K)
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
