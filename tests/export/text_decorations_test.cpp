// Underline, strike-out and double strike-out drawn on the text's own base line, for faces
// whose ascent differs (a monospaced face, a serif and a sans face of about nine tenths of
// the em, and a sans face taller than the em), on the Word road (DOCX to PDF).
// Each line is a row of "x": the glyphs' feet are the base line and their tops the
// x-height, so the rules are measured, on the page drawn at 288 dpi, against the glyphs'
// own pixel rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/export/kvmPDFEngine.h"
#include "convert/readers/docx/DocxBuilder.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

using namespace std::string_literals;
using namespace testsupport;

constexpr int kDpi = 288;
constexpr double kPx = kDpi / 72.0;  // pixels a point

const char* const kFaces[] = {"Courier New", "Times New Roman", "Arial", "Noto Sans"};
enum TKind { kPlain, kUnderline, kStrike, kDoubleStrike };
const TKind kKinds[] = {kPlain, kUnderline, kStrike, kDoubleStrike};
const char* const kWord = "xxxxxxxx xxxxxxxx";

// Where a line's ink lies: the glyphs' base line and x-height (points down the page), and
// the middle of each rule across the whole line (rows dark without a break over nine
// tenths of its width: the blank between the two words breaks the glyphs' rows).
struct TMeasured {
  double Base = 0, XTop = 0;
  std::vector<double> Rules;
};

TMeasured Measure(const TRaster& Page, const TPageWord& First, const TPageWord& Last) {
  auto Ink = [&](int X, int Y) {
    if (X < 0 || Y < 0 || X >= Page.Width || Y >= Page.Height) return 0;
    const uint8_t* P = &Page.Rgb[(size_t(Y) * Page.Width + X) * 3];
    return 255 - int(std::min({P[0], P[1], P[2]}));
  };
  const int Top = int(First.YMin * kPx), Bottom = int((First.YMax + 2.5) * kPx);
  TMeasured M;
  // The glyphs' rows, in the first word's columns: the x-height's top and the base line
  // are where the rows hold half the ink of the glyphs' fullest row, at the row's edge.
  std::vector<int> Glyph(size_t(Bottom - Top + 1));
  for (int Y = Top; Y <= Bottom; ++Y)
    for (int X = int(First.XMin * kPx); X <= int(First.XMax * kPx); ++X)
      Glyph[size_t(Y - Top)] += Ink(X, Y);
  // The rules in the blank between the two words, which holds nothing else: each band of
  // inked rows, at the middle of its ink.
  const int G0 = int(First.XMax * kPx) + 4, G1 = int(Last.XMin * kPx) - 4;
  std::vector<double> Gap(size_t(Bottom - Top + 1));
  for (int Y = Top; Y <= Bottom; ++Y)
    for (int X = G0; X <= G1; ++X) Gap[size_t(Y - Top)] += Ink(X, Y);
  double Sum = 0, Moment = 0;
  for (int Y = Top; Y <= Bottom + 1; ++Y) {
    const double V = Y <= Bottom ? Gap[size_t(Y - Top)] / std::max(1, G1 - G0 + 1) : 0;
    if (V > 8) {
      Sum += V;
      Moment += V * (Y + 0.5);
    } else if (Sum > 0) {
      M.Rules.push_back(Moment / Sum / kPx);
      Sum = Moment = 0;
    }
  }
  // Rows where a rule crosses the glyphs hold the rule too: they are left out of the
  // glyphs' fullest row, which the letters' strokes make.
  int Fullest = 0;
  for (int Y = Top; Y <= Bottom; ++Y)
    if (Gap[size_t(Y - Top)] == 0) Fullest = std::max(Fullest, Glyph[size_t(Y - Top)]);
  int GlyphTop = -1, GlyphBottom = -1;
  for (int Y = Top; Y <= int(First.YMax * kPx); ++Y)
    if (Gap[size_t(Y - Top)] == 0 && Glyph[size_t(Y - Top)] * 2 >= Fullest) {
      if (GlyphTop < 0) GlyphTop = Y;
      GlyphBottom = Y;
    }
  M.Base = (GlyphBottom + 1) / kPx;
  M.XTop = GlyphTop / kPx;
  return M;
}

// One line of x's for each face and kind, at 12 points.
std::string Docx() {
  docxtest::TDocx D;
  const char* RPr[] = {"", "<w:u w:val=\"single\"/>", "<w:strike/>", "<w:dstrike/>"};
  for (const char* Face : kFaces)
    for (TKind K : kKinds)
      D.Body += "<w:p><w:r><w:rPr><w:rFonts w:ascii=\""s + Face + "\" w:hAnsi=\"" + Face +
                "\"/><w:sz w:val=\"24\"/>" + RPr[K] + "</w:rPr><w:t xml:space=\"preserve\">" +
                kWord + "</w:t></w:r></w:p>";
  D.Body +=
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
      "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\"/></w:sectPr>";
  return D.Build();
}

void ExpectRulesOnTheBaseLine(const TTempDir& Dir, const std::string& Pdf) {
  const std::vector<TPageWord> Words = PageWords(Pdf, 1);
  ASSERT_EQ(Words.size(), 2 * std::size(kFaces) * std::size(kKinds));
  const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), kDpi);
  ASSERT_FALSE(Page.Empty());
  for (size_t F = 0; F < std::size(kFaces); ++F)
    for (TKind K : kKinds) {
      const size_t Line = F * std::size(kKinds) + K;
      SCOPED_TRACE(std::string(kFaces[F]) + ", line " + std::to_string(Line + 1));
      const TMeasured M = Measure(Page, Words[2 * Line], Words[2 * Line + 1]);
      const double XHeight = M.Base - M.XTop;
      ASSERT_GT(XHeight, 4) << "no glyphs found";
      std::string Got = "base line at " + std::to_string(M.Base) + " pt, x-height " +
                        std::to_string(XHeight) + " pt; rules ";
      for (double R : M.Rules) Got += std::to_string(M.Base - R) + " pt above it; ";
      // Each rule's height above the base line, as a share of the x-height.
      std::vector<double> Up;
      for (double R : M.Rules) Up.push_back((M.Base - R) / XHeight);
      switch (K) {
        case kPlain:
          EXPECT_TRUE(M.Rules.empty()) << Got;
          break;
        case kUnderline:
          // Clear of the glyphs' feet and of the next line: 1.5 to 2.5 points below.
          ASSERT_EQ(M.Rules.size(), 1u) << Got;
          EXPECT_GE(M.Rules[0] - M.Base, 1.5) << Got;
          EXPECT_LE(M.Rules[0] - M.Base, 2.5) << Got;
          break;
        case kStrike:
          // Through the middle of the small letters.
          ASSERT_EQ(M.Rules.size(), 1u) << Got;
          EXPECT_GE(Up[0], 0.35) << Got;
          EXPECT_LE(Up[0], 0.65) << Got;
          break;
        case kDoubleStrike:
          // Two lines inside the small letters, about their middle.
          ASSERT_EQ(M.Rules.size(), 2u) << Got;
          EXPECT_GT(std::min(Up[0], Up[1]), 0.1) << Got;
          EXPECT_LT(std::max(Up[0], Up[1]), 0.9) << Got;
          EXPECT_NEAR((Up[0] + Up[1]) / 2, 0.5, 0.2) << Got;
          break;
      }
    }
}

TEST(TextDecorations, WordRulesLieOnTheTextsBaseLineInEveryFace) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  kvconv::kvmexport::RegisterPDFWritingEngine();  // the program's own writer
  kvconv::RegisterFrameworkDocuments();
  if (!kvconv::DocumentFramework().LookupDocument("x.docx"))
    kvconv::RegisterDOCXDocuments(kvconv::DocumentFramework());
  TTempDir Dir;
  std::ofstream(Dir / "rules.docx", std::ios::binary) << Docx();
  kvconv::TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(Dir / "rules.docx", ".pdf", Dir.Path(), "docx", "").has_value());
  ExpectRulesOnTheBaseLine(Dir, Dir / "docx.pdf");
}

}  // namespace
}  // namespace vellumo
