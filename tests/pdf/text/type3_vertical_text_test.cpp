// Text of Type 3 fonts and of vertical writing, extracted as pdftotext extracts it: Type 3
// text from the ToUnicode map or the encoding's glyph names; vertical (WMode 1) text column
// by column, top to bottom, columns right to left, each character once. Pages written
// here, and a vertical Japanese page written by LibreOffice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/util/kvWidestrings.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/text/PDTextExportDev.h"
#include "platform/rtl/CodePages.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

using namespace testsupport;

std::string Stream(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
         "\nendstream";
}

// A ToUnicode map of single codes (Bytes wide) to UTF-16 units.
std::string ToUnicode(int Bytes, const std::vector<std::pair<int, std::u16string>>& Map) {
  char B[32];
  std::string S =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 "
      "def 1 begincodespacerange ";
  S += Bytes == 1 ? "<00> <FF>" : "<0000> <FFFF>";
  S += " endcodespacerange " + std::to_string(Map.size()) + " beginbfchar\n";
  for (const auto& [Code, Text] : Map) {
    std::snprintf(B, sizeof B, Bytes == 1 ? "<%02X> <" : "<%04X> <", Code);
    S += B;
    for (char16_t U : Text) {
      std::snprintf(B, sizeof B, "%04X", unsigned(U));
      S += B;
    }
    S += ">\n";
  }
  return S + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
}

// Page text by our plain text export, lines joined by "\n".
std::string OurText(const std::string& File, int Page = 1) {
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  TkvWideStringList Lines;
  {
    TkvTextExport Dev(&Lines, false);
    kvDisplayPage(Doc, Page, &Dev, 72, 72);
  }
  std::string S;
  for (int32_t I = 0; I < Lines.GetCount(); ++I) S += WideToUtf8(Lines.Get(I)) + "\n";
  return S;
}

// pdftotext's text of a page, form feeds and blank lines dropped.
std::string PopplerText(const std::string& File, int Page = 1) {
  const std::string T = Capture(Tool("pdftotext") + " -enc UTF-8 -f " + std::to_string(Page) +
                                " -l " + std::to_string(Page) + " " + Quote(File) + " -");
  std::string S, Line;
  for (char C : T) {
    if (C == '\f') continue;
    if (C == '\n') {
      if (!Line.empty()) S += Line + "\n";
      Line.clear();
    } else {
      Line += C;
    }
  }
  if (!Line.empty()) S += Line + "\n";
  return S;
}

std::string Write(const TTempDir& Dir, const std::string& Name, const std::string& Pdf) {
  const std::string P = Dir / Name;
  WriteFileBytes(P, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  return P;
}

// Three Type 3 fonts: T3 names its glyphs a, b, c and space (no map), T4 names them g1 to
// g3 with a ToUnicode map to X, Y, Z, and T5 gives codes 65 to 67 names of its own (a66,
// a67, zz: no character), which stand for the characters of their codes.
std::string Type3Page() {
  std::string Widths;
  for (int C = 32; C <= 99; ++C) Widths += C == 32 || C >= 97 ? "800 " : "0 ";
  const std::string Glyph = "800 0 0 0 700 700 d1 0 0 700 700 re f";
  return BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /T3 5 0 R"
       " /T4 7 0 R /T5 9 0 R >> >> /Contents 4 0 R >>",
       Stream("",
              "BT /T3 24 Tf 50 700 Td (abc cab) Tj 0 -40 Td /T4 24 Tf <010203> Tj ET\n"
              "BT /T3 12 Tf 0.5 0 0 0.5 300 500 cm 1 0 0 1 0 0 Tm (bca) Tj ET\n"
              "BT /T5 24 Tf 50 300 Td (ABC) Tj ET"),
       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
       " /CharProcs << /a 6 0 R /b 6 0 R /c 6 0 R /space 6 0 R >> /Encoding << /Type /Encoding"
       " /Differences [32 /space 97 /a /b /c] >> /FirstChar 32 /LastChar 99 /Widths [" +
           Widths + "] /Resources << >> >>",
       Stream("", Glyph),
       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
       " /CharProcs << /g1 6 0 R /g2 6 0 R /g3 6 0 R >> /Encoding << /Type /Encoding"
       " /Differences [1 /g1 /g2 /g3] >> /FirstChar 1 /LastChar 3 /Widths [800 800 800]"
       " /ToUnicode 8 0 R >>",
       Stream("", ToUnicode(1, {{1, u"X"}, {2, u"Y"}, {3, u"Z"}})),
       "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
       " /CharProcs << /a66 6 0 R /a67 6 0 R /zz 6 0 R >> /Encoding << /Type /Encoding"
       " /Differences [65 /a66 /a67 /zz] >> /FirstChar 65 /LastChar 67 /Widths [800 800 800] >>"});
}

TEST(Type3Text, ExtractedFromGlyphNamesAndToUnicode) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  TTempDir Dir;
  const std::string File = Write(Dir, "type3.pdf", Type3Page());
  const std::string Ref = PopplerText(File);
  EXPECT_EQ(Ref, "abc cab\nXYZ\nABC\nbca\n");
  EXPECT_EQ(OurText(File), Ref);
}

// A vertical page: a Type 0 font with Identity-V over a CID font (not embedded: the text
// comes from the ToUnicode map); two columns at x 500 and 470, written right to left.
std::string VerticalPage(bool Shuffled) {
  const std::u16string Chars = u"日本語の縦書きです二行目";
  std::vector<std::pair<int, std::u16string>> Map;
  for (size_t I = 0; I < Chars.size(); ++I) Map.push_back({int(I) + 1, Chars.substr(I, 1)});
  auto Hex = [](int From, int To) {
    std::string S = "<";
    char B[8];
    for (int C = From; C < To; ++C) {
      std::snprintf(B, sizeof B, "%04X", C);
      S += B;
    }
    return S + ">";
  };
  // Shuffled: the second column first, the first one shown glyph by glyph.
  std::string Content = "BT /F1 20 Tf ";
  if (!Shuffled) {
    Content += "1 0 0 1 500 700 Tm " + Hex(1, 10) + " Tj 1 0 0 1 470 700 Tm " + Hex(10, 13) + " Tj";
  } else {
    Content += "1 0 0 1 470 700 Tm " + Hex(10, 13) + " Tj";
    for (int C = 1; C < 10; ++C)
      Content +=
          " 1 0 0 1 500 " + std::to_string(700 - 20 * (C - 1)) + " Tm " + Hex(C, C + 1) + " Tj";
  }
  Content += " ET";
  return BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >>"
       " >> /Contents 4 0 R >>",
       Stream("", Content),
       "<< /Type /Font /Subtype /Type0 /BaseFont /NotoSansCJKjp-Regular /Encoding /Identity-V"
       " /DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /NotoSansCJKjp-Regular /CIDSystemInfo"
       " << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 /FontDescriptor 8 0 R"
       " >>",
       Stream("", ToUnicode(2, Map)),
       "<< /Type /FontDescriptor /FontName /NotoSansCJKjp-Regular /Flags 4 /FontBBox [0 -120 1000"
       " 880] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>"});
}

TEST(VerticalText, ColumnsReadTopToBottomRightToLeft) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  TTempDir Dir;
  for (bool Shuffled : {false, true}) {
    SCOPED_TRACE(Shuffled ? "shown out of order" : "shown in order");
    const std::string File = Write(Dir, Shuffled ? "v2.pdf" : "v1.pdf", VerticalPage(Shuffled));
    const std::string Ref = PopplerText(File);
    EXPECT_EQ(Ref, "日本語の縦書きです\n二行目\n");
    EXPECT_EQ(OurText(File), Ref);
  }
}

TEST(VerticalText, LibreOfficeJapanesePageReadsColumnByColumn) {
  if (!HaveTool("pdftotext") || !HaveTool("soffice") || !HaveTool("fc-list"))
    GTEST_SKIP() << "pdftotext, soffice or fontconfig is not installed";
  if (Capture("fc-list :lang=ja family").find("Noto") == std::string::npos)
    GTEST_SKIP() << "fonts-noto-cjk is not installed";
  TTempDir Dir;
  // A page in vertical writing (tb-rl) with three paragraphs in a Noto CJK face.
  const std::string Fodt =
      R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:styles>
  <style:style style:name="Standard" style:family="paragraph">
   <style:text-properties style:font-name="Noto Serif CJK JP" fo:font-size="20pt"
    style:font-name-asian="Noto Serif CJK JP" style:font-size-asian="20pt"/>
  </style:style>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="pm1">
   <style:page-layout-properties fo:page-width="14.8cm" fo:page-height="10.5cm"
    style:writing-mode="tb-rl" fo:margin-top="1cm" fo:margin-bottom="1cm" fo:margin-left="1cm"
    fo:margin-right="1cm"/>
  </style:page-layout>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/>
 </office:master-styles>
 <office:body><office:text>
  <text:p text:style-name="Standard">日本語の縦書きです。</text:p>
  <text:p text:style-name="Standard">二行目の文章。</text:p>
  <text:p text:style-name="Standard">三行目。</text:p>
 </office:text></office:body>
</office:document>
)";
  WriteFileBytes(Dir / "vertical.fodt", std::vector<uint8_t>(Fodt.begin(), Fodt.end()));
  Shell("cd " + Quote(Dir.Path()) + " && soffice -env:UserInstallation=file://" + Dir.Path() +
        "/profile --headless --convert-to pdf vertical.fodt >/dev/null 2>&1");
  const std::string File = Dir / "vertical.pdf";
  ASSERT_TRUE(std::filesystem::exists(File));
  // LibreOffice sets each glyph upright on its own: read as columns, right to left, each
  // column top to bottom and once, as pdftotext -raw gives the page's characters.
  const std::string Ours = OurText(File);
  EXPECT_EQ(Ours, "日本語の縦書きです。\n二行目の文章。\n三行目。\n");
  std::string Raw = Capture(Tool("pdftotext") + " -raw -enc UTF-8 " + Quote(File) + " -"), Flat;
  for (char C : Raw)
    if (C != '\n' && C != '\f') Flat += C;
  std::string OursFlat;
  for (char C : Ours)
    if (C != '\n') OursFlat += C;
  EXPECT_EQ(OursFlat, Flat);
  // No character comes out more often than the page shows it.
  const std::u16string All = Utf8ToWide(Ours);
  for (char16_t C : std::u16string(u"縦書文章三"))
    EXPECT_EQ(std::count(All.begin(), All.end(), C), 1) << WideToUtf8(std::u16string(1, C));
}

}  // namespace
}  // namespace vellumo
