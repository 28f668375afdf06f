// Character rectangles of fonts with embedded programs are the boxes of the glyph outlines
// (font-program engine): within 2 points of the word boxes of pdftotext -bbox-layout, and
// as tall as each glyph's ink rather than the font's ascent and descent. One page made
// here shows a Type 1 program (FontFile), a bare CFF program (FontFile3 /Type1C) and a
// TrueType program (FontFile2).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/text/PDSearchDev.h"
#include "pdf/text/PDTextExportDev.h"
#include "support/TestSupport.h"

using namespace vellumo;
namespace ts = vellumo::testsupport;

namespace {

// Builds a one-page PDF in memory from the installed fonts, writes it to a temporary directory and
// reads it twice: through pdftotext into a list of word boxes, and through the page display and
// text export into lines with character rectangles. The two results are then walked in step, line
// by line and word by word, so both must be in the same reading order. The helpers above the test
// produce the PDF objects as strings, and the order in which these are passed on fixes their
// object numbers.
const char* kType1 = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1";
const char* kOtf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
const char* kTtf = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

std::string ReadAll(const std::string& F) {
  const std::vector<uint8_t> B = ts::ReadFileBytes(F);
  return std::string(B.begin(), B.end());
}

// Each byte goes through uint8_t first: where char is signed, a byte such as 0xF0 would otherwise
// widen to 0xFFFFFFF0 and overwrite the higher bytes. The caller must make sure that P + 3 lies
// within S.
uint32_t Be32(const std::string& S, size_t P) {
  return (uint32_t(uint8_t(S[P])) << 24) | (uint32_t(uint8_t(S[P + 1])) << 16) |
         (uint32_t(uint8_t(S[P + 2])) << 8) | uint8_t(S[P + 3]);
}

// The CFF table of an OpenType program.
std::string CffOf(const std::string& Otf) {
  const unsigned N = (uint8_t(Otf[4]) << 8) | uint8_t(Otf[5]);
  for (unsigned I = 0; I < N; ++I) {
    // The table directory follows a 12-byte header in records of 16 bytes: tag, checksum, offset,
    // length. The third record (I = 2) thus starts at 44, with its offset at 52 and its length at
    // 56.
    const size_t R = 12 + 16 * I;
    if (Otf.compare(R, 4, "CFF ") == 0) return Otf.substr(Be32(Otf, R + 8), Be32(Otf, R + 12));
  }
  return {};
}

// Advance widths (1000 per em) of the codes 32..126 of an OpenType or TrueType program.
std::string Widths(const std::string& Font) {
  // Gives 95 numbers, as many as FontDict's FirstChar 32 to LastChar 126 call for; a code without
  // a glyph gives 0 so that later widths keep their places. An advance of 1024 in a font of 2048
  // units per em becomes 500.
  return ts::Shell(ts::Tool("python3") + " -c \"import sys\nfrom fontTools.ttLib import TTFont\n"
                   "f = TTFont(sys.argv[1]); c = f.getBestCmap(); m = f['hmtx'].metrics\n"
                   "u = f['head'].unitsPerEm\n"
                   "print(' '.join(str(round(m[c[i]][0] * 1000 / u)) if i in c else '0' "
                   "for i in range(32, 127)))\" " +
                   ts::Quote(Font));
}

// Length counts Data alone, not the line break put before endstream.
std::string Stream(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
         "\nendstream";
}

std::string FontDict(const std::string& Sub, const std::string& Base, int Descriptor,
                     const std::string& W) {
  return "<< /Type /Font /Subtype /" + Sub + " /BaseFont /" + Base +
         " /FirstChar 32 /LastChar 126 /Widths [" + W +
         "] /Encoding /WinAnsiEncoding /FontDescriptor " + std::to_string(Descriptor) + " 0 R >>";
}

// Ascent and Descent are the same for all three fonts: boxes taken from them would be (900 + 250)
// / 1000 * 20 = 23 points tall for every glyph at size 20, and the height check at the end of the
// test would fail.
std::string Descriptor(const std::string& Base, const std::string& Key, int Program, int Flags) {
  return "<< /Type /FontDescriptor /FontName /" + Base + " /Flags " + std::to_string(Flags) +
         " /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight "
         "700 /StemV 80 /" +
         Key + " " + std::to_string(Program) + " 0 R >>";
}

struct TWord {
  double X0, Y0, X1, Y1;
  std::string Text;
};

std::vector<TWord> BboxWords(const std::string& File) {
  const std::string Xml = ts::Shell(ts::Tool("pdftotext") + " -bbox-layout " + ts::Quote(File) + " -");
  std::vector<TWord> Words;
  for (size_t At = Xml.find("<word "); At != std::string::npos; At = Xml.find("<word ", At + 1)) {
    TWord W{};
    char Buf[256] = {};
    // %255 leaves room in Buf for the closing zero. A word counts only if all five fields are
    // read.
    if (std::sscanf(Xml.c_str() + At, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%255[^<]",
                    &W.X0, &W.Y0, &W.X1, &W.Y1, Buf) == 5) {
      W.Text = Buf;
      Words.push_back(W);
    }
  }
  return Words;
}

}  // namespace

TEST(GlyphBoxes, EmbeddedProgramsGiveOutlineBoxesInsidePdftotextWords) {
  for (const char* F : {kType1, kOtf, kTtf})
    if (!ts::fs::exists(F)) GTEST_SKIP() << F << " missing (fonts-urw-base35, fonts-liberation2)";
  if (!ts::HaveTool("pdftotext") || !ts::RunQuiet(ts::Tool("python3") + " -c 'import fontTools'"))
    GTEST_SKIP() << "pdftotext or python3-fonttools missing";
  ts::TTempDir Dir;
  const std::string T1 = ReadAll(kType1), Cff = CffOf(ReadAll(kOtf)), Ttf = ReadAll(kTtf);
  ASSERT_FALSE(Cff.empty());
  // TTFont does not read a bare Type 1 program, so the widths come from the OpenType font of the
  // same face.
  const std::string RomanW = Widths("/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf");
  const std::string Content =
      "BT /F1 20 Tf 72 700 Td (Type one glyph boxes) Tj ET\n"
      "BT /F2 20 Tf 72 600 Td (Compact font boxes) Tj ET\n"
      "BT /F3 20 Tf 1.2 0 0 1.1 72 500 Tm (TrueType quality) Tj ET\n";
  // Objects: 1 catalog, 2 pages, 3 page, 4 content, 5-7 fonts, 8-10 descriptors, 11-13 programs.
  const std::string Pdf = ts::BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
       "/Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >> >> >>",
       Stream("", Content), FontDict("Type1", "NimbusRoman-Regular", 8, RomanW),
       FontDict("Type1", "NimbusSans-Regular", 9, Widths(kOtf)),
       FontDict("TrueType", "LiberationSerif", 10, Widths(kTtf)),
       Descriptor("NimbusRoman-Regular", "FontFile", 11, 34),
       Descriptor("NimbusSans-Regular", "FontFile3", 12, 32),
       Descriptor("LiberationSerif", "FontFile2", 13, 34),
       Stream("/Length1 " + std::to_string(T1.size()) + " /Length2 0 /Length3 0", T1),
       Stream("/Subtype /Type1C", Cff),
       Stream("/Length1 " + std::to_string(Ttf.size()), Ttf)});
  const std::string File = Dir / "fonts.pdf";
  ts::WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));

  const std::vector<TWord> Words = BboxWords(File);
  // Four, three and two words in the three lines shown.
  ASSERT_EQ(Words.size(), 9u);
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  TkvWideStringList Lines;
  {
    TkvTextExport Dev(&Lines, false);
    // At 72 dots per inch one device unit is one point, the unit of pdftotext's boxes.
    kvDisplayPage(Doc, 1, &Dev, 72, 72);
  }
  ASSERT_EQ(Lines.GetCount(), 3);
  size_t Word = 0;
  for (int32_t L = 0; L < 3; ++L) {
    const std::u16string Text = Lines.Get(L);
    auto* Line = dynamic_cast<TkvLine*>(Lines.GetObject(L));
    ASSERT_TRUE(Line);
    // With one rectangle per character, an index into Text also serves for GetRect below.
    ASSERT_EQ(static_cast<int32_t>(Text.size()), Line->GetRectSize());
    size_t Pos = 0;
    // If no word of the line is found, the difference stays at -1e9 and the height check fails.
    double Tallest = 0, Shortest = 1e9;
    for (; Word < Words.size(); ++Word) {
      const TWord& W = Words[Word];
      const std::u16string T(W.Text.begin(), W.Text.end());
      const size_t At = Text.find(T, Pos);
      // The word is kept for the next line, since Word is not advanced.
      if (At == std::u16string::npos) break;
      Pos = At + T.size();
      for (size_t I = At; I < At + T.size(); ++I) {
        const TkvPDRect* R = Line->GetRect(static_cast<int32_t>(I));
        SCOPED_TRACE(W.Text + " char " + std::to_string(I - At));
        // These checks only bound the box from outside; a box much smaller than its word passes
        // them.
        EXPECT_GE(R->GetLeft(), W.X0 - 2);
        EXPECT_LE(R->GetRight(), W.X1 + 2);
        EXPECT_GE(R->GetTop(), W.Y0 - 2);
        EXPECT_LE(R->GetBottom(), W.Y1 + 2);
        Tallest = std::max(Tallest, R->GetBottom() - R->GetTop());
        Shortest = std::min(Shortest, R->GetBottom() - R->GetTop());
      }
    }
    // "y", "T" and "o" are not equally tall: the boxes are the glyphs' own.
    EXPECT_GT(Tallest - Shortest, 3) << "line " << L;
  }
  // A word that is never found stops the walk there in every later line too, so Word ends short of
  // the count.
  EXPECT_EQ(Word, Words.size()) << "every word found in our lines";
}
