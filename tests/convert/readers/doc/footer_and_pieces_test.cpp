// Two DOC files as Word writes them, through our Word to PDF:
// - a footer story closed by the extra paragraph mark Word writes after every header and
//   footer story, under a table that runs to the page's foot: the footer's last line ends
//   at the footer distance above the page's bottom edge, and no word or rule of the body
//   reaches into it;
// - text stored in two pieces with bytes between them that are no text: the formatting
//   found by stream position lands on the words it was given to, in the second piece too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc/doc_convert.h"
#include "convert/readers/doc/word_file.h"
#include "convert/readers/doc_parsed.h"
#include "convert/readers/doc_peer.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace std::string_literals;
using namespace testsupport;
using wordfile::TWordFile;
using wordfile::U16;

std::string Convert(const TTempDir& Dir, const std::string& Name, const TWordFile& F) {
  return wordfile::ConvertDocToPdf(Dir, Name, F);
}

// Section modifiers of an A4 page: left and right margins of 1134 twips, the top margin,
// the bottom margin and the footer's distance from the page's foot.
std::string A4Page(uint16_t Top, uint16_t Bottom, uint16_t Footer) {
  return "\x1F\xB0"s + U16(11906) + "\x20\xB0"s + U16(16838) + "\x21\xB0"s + U16(1134) +
         "\x22\xB0"s + U16(1134) + "\x23\x90"s + U16(Top) + "\x24\x90"s + U16(Bottom) +
         "\x18\xB0"s + U16(Footer);
}

constexpr double kA4Height = 16838 / 20.0;  // points

const std::string kInTable = "\x16\x24\x01"s;  // in a table
const std::string kRowEnd = "\x17\x24\x01"s;   // ends a row
// The row's two cells of 4500 twips.
std::string TwoCells() {
  std::string Op = "\x02"s + U16(0) + U16(4500) + U16(9000);
  return "\x08\xD6"s + U16(uint32_t(Op.size() + 1)) + Op;
}
// Single black rules of 1 point round the table and between its cells (six BRC80s).
std::string Rules() {
  std::string Op;
  for (int K = 0; K < 6; ++K) Op += "\x08\x01\x01\x00"s;
  return "\x05\xD6"s + char(Op.size()) + Op;
}

// Rows rows of two cells of Lines lines each (line breaks in one paragraph), after an
// opening paragraph, with the footer "Page N of M" (PAGE and NUMPAGES fields) closed by
// Word's extra paragraph mark.
TWordFile TableUnderFooter(int Rows, int Lines, const std::string& SectionSprms) {
  TWordFile F;
  F.Main = "Ledger for the harbour office\r";
  F.Paragraphs.push_back({uint32_t(F.Main.size()), 0, ""});
  for (int R = 1; R <= Rows; ++R) {
    for (int C = 1; C <= 2; ++C) {
      F.Main += "row" + std::to_string(R) + "cell" + std::to_string(C);
      for (int L = 2; L <= Lines; ++L) F.Main += "\x0Bline" + std::to_string(L);
      F.Main += '\x07';
      F.Paragraphs.push_back({uint32_t(F.Main.size()), 0, kInTable});
    }
    F.Main += '\x07';
    F.Paragraphs.push_back({uint32_t(F.Main.size()), 0, kInTable + kRowEnd + TwoCells() + Rules()});
  }
  F.Main += "Closing words\r";
  F.Paragraphs.push_back({uint32_t(F.Main.size()), 0, ""});
  F.Header =
      "Page \x13 PAGE \x14"s
      "1\x15 of \x13 NUMPAGES \x14"s
      "1\x15\r\r";
  const uint32_t L = uint32_t(F.Header.size());
  F.Paragraphs.push_back({uint32_t(F.Main.size() + L - 1), 0, ""});
  F.Paragraphs.push_back({uint32_t(F.Main.size() + L), 0, ""});
  // The fields' marks are special characters (sprmCFSpec), each a run of its own.
  wordfile::MarkHeaderFields(F);
  // The separators (none), then the default footer's story: the section's six ranges
  // and the end.
  F.HeaderPositions = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L, L, L, L};
  F.Section = true;
  F.SectionSprms = SectionSprms;
  F.Styles = wordfile::Sheet({});
  return F;
}

// Three pages (a page break before the second and third paragraphs) under a footer that is
// a table of one row: "Page" and a PAGE field in the first cell, "Folio" in the second.
TWordFile FooterTableFile() {
  TWordFile F;
  const std::string Break = "\x07\x24\x01"s;  // sprmPFPageBreakBefore
  F.Main = "First leaf\rSecond leaf\rThird leaf\r";
  F.Paragraphs = {{11, 0, ""}, {23, 0, Break}, {34, 0, Break}};
  F.Header = "Page \x13 PAGE \x14"s "1\x15\x07"s "Folio\x07\x07\r\r"s;
  const uint32_t M = uint32_t(F.Main.size()), L = uint32_t(F.Header.size());
  const uint32_t Cell1 = uint32_t(F.Header.find('\x07')) + 1, Cell2 = Cell1 + 6;
  F.Paragraphs.push_back({M + Cell1, 0, kInTable});
  F.Paragraphs.push_back({M + Cell2, 0, kInTable});
  F.Paragraphs.push_back({M + Cell2 + 1, 0, kInTable + kRowEnd + TwoCells()});
  F.Paragraphs.push_back({M + L - 1, 0, ""});
  F.Paragraphs.push_back({M + L, 0, ""});
  wordfile::MarkHeaderFields(F);
  F.HeaderPositions = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L, L, L, L};  // the default footer
  F.Section = true;
  F.SectionSprms = A4Page(1134, 1134, 567);
  F.Styles = wordfile::Sheet({});
  return F;
}

// A page number in a footer's table cell is the number of the page it is drawn on, as one
// in a footer's paragraph is.
TEST(DocFooterTable, APageFieldInACellShowsTheNumberOfItsPage) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler is missing";
  const TTempDir Dir;
  const std::string Pdf = Convert(Dir, "folio", FooterTableFile());
  ASSERT_FALSE(Pdf.empty());
  ASSERT_EQ(PdfPageCount(Pdf), 3);
  for (int N = 1; N <= 3; ++N) {
    SCOPED_TRACE("page " + std::to_string(N));
    const std::vector<TPageWord> Words = PageWords(Pdf, N);
    std::string After;
    for (size_t K = 0; K + 1 < Words.size(); ++K)
      if (Words[K].Text == "Page") After = Words[K + 1].Text;
    EXPECT_EQ(After, std::to_string(N));
    EXPECT_TRUE(FindWord(Words, "Folio"));
  }
}

// The longest run of dark pixels in row Y of the raster.
int LongestDarkRun(const TRaster& R, int Y) {
  int Best = 0, Run = 0;
  for (int X = 0; X < R.Width; ++X) {
    const auto P = testdoc::Pixel(R, X, Y);
    Run = P[0] + P[1] + P[2] < 3 * 128 ? Run + 1 : 0;
    Best = std::max(Best, Run);
  }
  return Best;
}

TEST(DocFooterDistance, TheFooterEndsAtItsDistanceAndTheTableStaysAboveIt) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm") || !HaveTool("pdfinfo"))
    GTEST_SKIP() << "poppler is missing";
  const struct {
    const char* Label;
    uint16_t Bottom, Footer;  // twips
  } Cases[] = {
      {"a small bottom margin under a footer 567 twips from the foot", 284, 567},
      {"a footer 1134 twips from the foot", 567, 1134},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    const TTempDir Dir;
    const std::string Pdf =
        Convert(Dir, "ledger", TableUnderFooter(7, 9, A4Page(1134, C.Bottom, C.Footer)));
    ASSERT_FALSE(Pdf.empty());
    ASSERT_GE(PdfPageCount(Pdf), 2) << "the table runs past the first page";
    const double FootAt = kA4Height - C.Footer / 20.0;
    const std::vector<TPageWord> Words = PageWords(Pdf, 1);
    const TPageWord* Page = FindWord(Words, "Page");
    const TPageWord* Of = FindWord(Words, "of");
    ASSERT_TRUE(Page && Of);
    const double FooterTop = std::min(Page->YMin, Of->YMin);
    const double FooterBottom = std::max(Page->YMax, Of->YMax);
    // The footer's one line ends at its distance from the page's foot (its letters' box
    // reaches a little below its base line, as LibreOffice's does).
    EXPECT_NEAR(FooterBottom, FootAt, 2.0);
    // The body's words end above the footer's top, and the table reaches down to it.
    double BodyBottom = 0;
    for (const TPageWord& W : Words) {
      if (&W == Page || &W == Of || W.YMin >= FooterTop - 0.01) {
        if (W.Text.rfind("row", 0) == 0 || W.Text.rfind("line", 0) == 0)
          ADD_FAILURE() << W.Text << " stands in the footer's line";
        continue;
      }
      BodyBottom = std::max(BodyBottom, W.YMax);
    }
    EXPECT_LE(BodyBottom, FooterTop);
    EXPECT_GT(BodyBottom, FooterTop - 60) << "the table stops short of the page's foot";
    // No rule of the table runs through the footer's line: no row of pixels from the
    // footer's top to its bottom holds a dark run longer than its words, while the
    // table's rules are found above it.
    const int Dpi = 144;
    const TRaster R = RenderPage(Pdf, 1, Dir.Path(), Dpi);
    ASSERT_FALSE(R.Empty());
    const double Px = Dpi / 72.0;
    for (int Y = int(FooterTop * Px); Y <= int(FooterBottom * Px) + 1; ++Y)
      EXPECT_LT(LongestDarkRun(R, Y), int(120 * Px)) << "a rule at " << Y / Px << " pt";
    bool RuleAbove = false;
    for (int Y = int((FooterTop - 80) * Px); Y < int(FooterTop * Px); ++Y)
      RuleAbove = RuleAbove || LongestDarkRun(R, Y) > int(400 * Px);
    EXPECT_TRUE(RuleAbove) << "the table's last rule above the footer";
  }
}

// The words of page 1 with the font and size mutool's structured text gives their
// characters: a word ends at a blank, a new line or a change of font or size, so that a
// word drawn in two formats comes out as two pieces.
struct TFontWord {
  std::string Text, Font;
  double Size = 0;
};
std::vector<TFontWord> FontWords(const std::string& Pdf) {
  const std::string X =
      Capture(Tool("mutool") + " draw -F stext -o - " + Quote(Pdf) + " 1 2>/dev/null");
  std::vector<TFontWord> R;
  TFontWord Cur, Font;
  auto Flush = [&] {
    if (!Cur.Text.empty()) R.push_back(Cur);
    Cur = Font;
  };
  auto Attr = [](const std::string& Tag, const std::string& Name) {
    const size_t K = Tag.find(" " + Name + "=\"");
    if (K == std::string::npos) return std::string();
    const size_t V = K + Name.size() + 3;
    return Tag.substr(V, Tag.find('"', V) - V);
  };
  for (size_t At = X.find('<'); At != std::string::npos; At = X.find('<', At + 1)) {
    const std::string Tag = X.substr(At, X.find('>', At) - At);
    if (Tag.rfind("<font ", 0) == 0) {
      Font.Font = Attr(Tag, "name");
      Font.Size = std::atof(Attr(Tag, "size").c_str());
      Flush();
    } else if (Tag.rfind("<line ", 0) == 0 || Tag.rfind("</line", 0) == 0) {
      Flush();
    } else if (Tag.rfind("<char ", 0) == 0) {
      const std::string Ch = Attr(Tag, "c");
      if (Ch == " ") {
        Flush();
      } else {
        Cur.Text += Ch;
      }
    }
  }
  Flush();
  return R;
}

// Text of Words words named by their formatting ("plain", "bold" or "large", then their
// number, then "c" when their paragraph is centred), five to a paragraph, in groups of
// three words of one format; the character and paragraph runs that give it.
TWordFile NamedWords(int Words) {
  static const char* const Kinds[] = {"plain", "bold", "large"};
  static const std::string Grpprl[] = {"", "\x35\x08\x01"s, "\x43\x4A\x28\x00"s};
  TWordFile F;
  int Kind = -1;
  for (int W = 0; W < Words; ++W) {
    const int Para = W / 5;
    const bool Centred = Para % 3 == 2;
    const int K = (W / 3 + W / 7) % 3;
    if (K != Kind) {
      if (Kind >= 0) F.Runs.push_back({uint32_t(F.Main.size()), Grpprl[Kind]});
      Kind = K;
    }
    F.Main += Kinds[K] + std::to_string(W) + (Centred ? "c" : "");
    if (W % 5 == 4 || W + 1 == Words) {
      F.Main += '\r';
      F.Paragraphs.push_back({uint32_t(F.Main.size()), 0, Centred ? "\x03\x24\x01"s : ""});
    } else {
      F.Main += ' ';
    }
  }
  F.Runs.push_back({uint32_t(F.Main.size()), Grpprl[Kind]});
  F.Section = true;
  F.SectionSprms = A4Page(1134, 1134, 720);
  F.Styles = wordfile::Sheet({});  // "Normal": 12 points
  return F;
}

TEST(DocPieceGap, EveryWordKeepsItsFormattingInBothPieces) {
  if (!HaveTool("mutool") || !HaveTool("pdftotext")) GTEST_SKIP() << "mutool or poppler is missing";
  const struct {
    const char* Label;
    bool Wide0, Wide1;
  } Cases[] = {
      {"two pieces of two bytes a character", true, true},
      {"two pieces of one byte a character", false, false},
      {"one byte a character, then two", false, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TWordFile F = NamedWords(60);
    // The second piece from the middle of a word on, 162 bytes after the first one ends.
    F.Split = uint32_t(F.Main.size() / 2 + 3);
    F.Gap = 162;
    F.Wide[0] = C.Wide0;
    F.Wide[1] = C.Wide1;
    const TTempDir Dir;
    const std::string Pdf = Convert(Dir, "pieces", F);
    ASSERT_FALSE(Pdf.empty());
    const std::vector<TFontWord> Words = FontWords(Pdf);
    // Every word whole, in its own weight and size.
    std::map<std::string, int> Seen;
    for (const TFontWord& W : Words) {
      ++Seen[W.Text];
      const bool Bold = W.Text.rfind("bold", 0) == 0, Large = W.Text.rfind("large", 0) == 0;
      if (!Bold && !Large && W.Text.rfind("plain", 0) != 0) {
        ADD_FAILURE() << "a piece of a word: " << W.Text << " in " << W.Font;
        continue;
      }
      EXPECT_EQ(W.Font.find("Bold") != std::string::npos, Bold) << W.Text << " in " << W.Font;
      EXPECT_NEAR(W.Size, Large ? 20 : 12, 0.01) << W.Text;
    }
    for (int W = 0; W < 60; ++W) {
      const std::string Number = std::to_string(W) + (W / 5 % 3 == 2 ? "c" : "");
      EXPECT_EQ(Seen["plain" + Number] + Seen["bold" + Number] + Seen["large" + Number], 1)
          << "word " << W;
    }
    // A centred paragraph's first word stands away from the left margin (56.7 points); the
    // others start on it.
    for (const TPageWord& W : PageWords(Pdf, 1)) {
      const size_t Digit = W.Text.find_first_of("0123456789");
      if (Digit == std::string::npos) continue;
      const int N = std::atoi(W.Text.c_str() + Digit);
      if (N % 5 != 0) continue;
      if (W.Text.back() == 'c')
        EXPECT_GT(W.XMin, 56.7 + 10) << W.Text << " is not centred";
      else
        EXPECT_NEAR(W.XMin, 56.7, 1.5) << W.Text << " is not on the left margin";
    }
  }
}

// A page break ends its paragraph where the paragraph's formatted run ends right after it,
// one character on, whatever the width of its piece's characters; where the run goes on
// to the next mark, the break stands inside the paragraph.
TEST(DocPieceGap, APageBreakEndsAParagraphOnlyWhereItsRunEndsAfterIt) {
  const struct {
    const char* Label;
    std::string Main;
    std::vector<uint32_t> Ends;  // the paragraph runs' ends
    std::vector<std::string> Paragraphs;
  } Cases[] = {
      {"a run that ends after the break", "Alpha\fOmega\r", {6, 12}, {"Alpha\f", "Omega\r"}},
      {"a run that ends at the next mark", "Alpha\f\rOmega\r", {7, 13}, {"Alpha\f\r", "Omega\r"}},
  };
  for (const auto& C : Cases)
    for (const bool Wide : {false, true}) {
      SCOPED_TRACE(std::string(C.Label) + (Wide ? ", two bytes a character" : ", one byte"));
      TWordFile F;
      F.Main = C.Main;
      for (uint32_t E : C.Ends) F.Paragraphs.push_back({E, 0, ""});
      F.Wide[0] = Wide;
      docparse::TDocParsed Doc(F.File());
      const auto& Story = Doc.Main->Stories->DocumentContent.at("MainDocument");
      std::vector<std::string> Got;
      for (const auto& P : Doc.Main->Stories->ParagraphInDocSections.at("MainDocument")) {
        std::string T;
        for (int64_t K = P.CP; K < P.End; ++K) T += char(Story[size_t(K)]);
        Got.push_back(T);
      }
      EXPECT_EQ(Got, C.Paragraphs);
    }
}

}  // namespace
}  // namespace vellumo::kvconv
