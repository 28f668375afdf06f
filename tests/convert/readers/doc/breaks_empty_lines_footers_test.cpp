// DOC files built here, through our Word to PDF, for these things of the page flow:
// - page breaks at the end of the body, in pieces of one and of two bytes a character: a
//   break followed by more of its paragraph and a break followed only by the body's last
//   paragraph mark each start a page (the mark then stands on a page of its own), while a
//   break whose paragraph run ends right after it, or one in the middle of the body, gives
//   no page more than its break;
// - empty paragraphs that run over a page before a paragraph that starts with a page
//   break: they fill a page of their own, as their lines do before any other paragraph;
// - a page break that begins the first paragraph of a page the page before ran over onto
//   breaks nothing more, and a section's mark at a page's foot stays on its page;
// - a page or column break in a table cell breaks nothing: the row stays whole;
// - a footer whose last paragraph has space after: the footer is set that much higher.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/doc/doc_convert.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc/word_file.h"
#include "convert/readers/doc_parsed.h"
#include "convert/readers/word_cell_breaks.h"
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

// The page (from 1) whose words hold Text, 0 when none does.
int PageOf(const std::string& Pdf, int Pages, const std::string& Text) {
  for (int P = 1; P <= Pages; ++P)
    if (FindWord(PageWords(Pdf, P), Text)) return P;
  return 0;
}

// A Letter page with margins of an inch, "Normal" of 12 points, and paragraph runs that
// end after each paragraph mark of Main (Ends, when given, instead).
TWordFile Body(const std::string& Main, std::vector<uint32_t> Ends = {}) {
  TWordFile F;
  F.Main = Main;
  if (Ends.empty())
    for (size_t K = 0; K < Main.size(); ++K)
      if (Main[K] == '\r') Ends.push_back(uint32_t(K + 1));
  for (uint32_t E : Ends) F.Paragraphs.push_back({E, 0, ""});
  F.Section = true;
  F.SectionSprms = wordfile::LetterPage(1440);
  F.Styles = wordfile::Sheet({});
  return F;
}

TEST(DocBodyEndBreaks, EachBreakStartsOnePageAndTheLastMarkKeepsItsPage) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler is missing";
  const struct {
    const char* Label;
    std::string Main;
    std::vector<uint32_t> Ends;  // the paragraph runs' ends, when not after each mark
    int Pages;
    const char* Last;  // a word on the last page
  } Cases[] = {
      {"a break, a tab and two empty paragraphs, then a break and the last mark",
       "Contents\r\r\x0c\tChapter\r\r\r\x0c\r", {}, 3, nullptr},
      {"the same without a word after the tab", "Contents\r\r\x0c\t\r\r\r\x0c\r", {}, 3, nullptr},
      {"a break whose run ends right after it", "Alpha\x0cOmega\r", {6, 12}, 2, "Omega"},
      // Word also writes each break as the end of a paragraph run of its own.
      {"both breaks each ending a run of their own", "Contents\r\r\x0c\tChapter\r\r\r\x0c\r",
       {9, 10, 11, 20, 21, 22, 23, 24}, 3, nullptr},
      {"a break and its mark in the middle of the body", "Alpha\x0c\rOmega\r", {}, 2, "Omega"},
  };
  for (const auto& C : Cases)
    for (const bool Wide : {false, true}) {
      SCOPED_TRACE(std::string(C.Label) + (Wide ? ", two bytes a character" : ", one byte"));
      const TTempDir Dir;
      TWordFile F = Body(C.Main, C.Ends);
      F.Wide[0] = Wide;
      const std::string Pdf = Convert(Dir, "breaks", F);
      ASSERT_FALSE(Pdf.empty());
      ASSERT_EQ(PdfPageCount(Pdf), C.Pages);
      if (C.Last) {
        EXPECT_EQ(PageOf(Pdf, C.Pages, C.Last), C.Pages);
        // The page break's mark stays with it: the next paragraph heads its page.
        const std::vector<TPageWord> Words = PageWords(Pdf, C.Pages);
        ASSERT_FALSE(Words.empty());
        EXPECT_LT(Words.front().YMin, 72 + 6) << "an empty line above " << C.Last;
      }
      if (std::string(C.Main).find("Chapter") != std::string::npos) {
        EXPECT_EQ(PageOf(Pdf, C.Pages, "Chapter"), 2);
      }
    }
}

// The paragraphs the reader finds, by their text: the last break of the body ends its
// paragraph, and its mark is the body's last paragraph, in either width of piece.
TEST(DocBodyEndBreaks, TheBodysLastMarkAfterABreakIsAParagraphOfItsOwn) {
  for (const bool Wide : {false, true}) {
    SCOPED_TRACE(Wide ? "two bytes a character" : "one byte");
    TWordFile F = Body("Contents\r\x0c\tChapter\r\x0c\r");
    F.Wide[0] = Wide;
    docparse::TDocParsed Doc(F.File());
    const auto& Story = Doc.Main->Stories->DocumentContent.at("MainDocument");
    std::vector<std::string> Got;
    for (const auto& P : Doc.Main->Stories->ParagraphInDocSections.at("MainDocument")) {
      std::string T;
      for (int64_t K = P.CP; K < P.End; ++K) T += char(Story[size_t(K)]);
      Got.push_back(T);
    }
    EXPECT_EQ(Got, (std::vector<std::string>{"Contents\r", "\x0c\tChapter\r", "\x0c", "\r"}));
  }
}

// A heading whose paragraph is a page break and the body's last mark: the paragraph split
// off for the break is none of the file's, so it takes neither the heading's style (its
// number) nor its rule nor its spacing; the mark's paragraph alone is the heading.
TEST(DocBodyEndBreaks, TheBreakSplitOffTheLastHeadingCarriesNoneOfItsFormats) {
  const std::string Rule = "\x26\x64\x08\x01\x01\x04"s;  // a bottom rule of 1 point
  const std::string Before = "\x13\xA4"s + U16(240) + "\x14\xA4"s + U16(120);  // 12 and 6 pt
  for (const bool Wide : {false, true}) {
    SCOPED_TRACE(Wide ? "two bytes a character" : "one byte");
    TWordFile F = Body("Intro\r\x0c\r");
    F.Wide[0] = Wide;
    F.Styles = wordfile::Sheet({wordfile::ParaStyle(1, 0, u"heading 1", Rule + Before, "")});
    F.Paragraphs = {{6, 0, ""}, {8, 1, ""}};
    docparse::TDocParsed Doc(F.File());
    const std::vector<std::string> Got = Doc.DescribeParagraphs([](const TkvParagraph& P) {
      const TkvParagraphProperties* PP = P.GetFinalParagraphProperties();
      if (!PP) return std::string("?");
      const bool Ruled =
          PP->ParaBorder && PP->ParaBorder->Bottom && PP->ParaBorder->Bottom->BorderWidth > 0;
      return "style " + PP->StyleID + (Ruled ? ", ruled" : "") + ", before " +
             std::to_string(PP->SpaceBefore) + ", after " + std::to_string(PP->SpaceAfter);
    });
    EXPECT_EQ(Got,
              (std::vector<std::string>{"style 0, before 0, after 0", "style 0, before 0, after 0",
                                        "style 1, ruled, before 16, after 8"}));
  }
}

// A cover line, then Empty empty paragraphs, then a paragraph that starts with a page
// break; with Before, a paragraph "x" stands before the break's paragraph.
TWordFile EmptyLinesThenBreak(int Empty, bool Before) {
  std::string Main = "Cover\r" + std::string(size_t(Empty), '\r');
  if (Before) Main += "x\r";
  Main += "\x0c" "Chapter\r";
  // One paragraph run for them all (a page of runs holds some thirty).
  return Body(Main, {uint32_t(Main.size())});
}

TEST(DocEmptyLines, EmptyLinesThatRunOverAPageFillAPageOfTheirOwn) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler is missing";
  // A page of 648 points holds some 47 lines of 12 points.
  const struct {
    const char* Label;
    int Empty;
    bool Before;
    int Pages;
  } Cases[] = {
      {"empty lines that fit on the first page", 30, false, 2},
      {"empty lines that run over the first page", 70, false, 3},
      {"empty lines that run over, then a word", 70, true, 3},
      {"empty lines that run over two pages", 120, false, 4},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    const TTempDir Dir;
    const std::string Pdf = Convert(Dir, "empty", EmptyLinesThenBreak(C.Empty, C.Before));
    ASSERT_FALSE(Pdf.empty());
    ASSERT_EQ(PdfPageCount(Pdf), C.Pages);
    EXPECT_EQ(PageOf(Pdf, C.Pages, "Chapter"), C.Pages);
    if (C.Before) {
      EXPECT_EQ(PageOf(Pdf, C.Pages, "x"), C.Pages - 1);
    }
  }
}

// The paragraph modifier of lines exactly 15 points apart (sprmPDyaLine, a negative height).
const std::string kExactLines = "\x12\x64"s + U16(0x10000 - 300) + U16(0);

// Lines "Line 1" .. "Line N" of exactly spaced paragraphs (a page of 648 points takes 41),
// the first with After twips of space after, then the paragraphs of Tail. A section's mark
// ends a paragraph where Marks says.
TWordFile LinesThen(int N, const std::string& Tail, uint16_t After = 0,
                    const std::string& Marks = "\r") {
  TWordFile F = Body("");
  for (int K = 1; K <= N; ++K) {
    F.Main += "Line " + std::to_string(K) + "\r";
    F.Paragraphs.push_back(
        {uint32_t(F.Main.size()), 0, kExactLines + (K == 1 ? "\x14\xA4"s + U16(After) : "")});
  }
  for (char C : Tail) {
    F.Main += C;
    if (Marks.find(C) != std::string::npos)
      F.Paragraphs.push_back({uint32_t(F.Main.size()), 0, ""});
  }
  return F;
}

// The file's paragraph runs stored on pages of 20 runs each (a page holds some thirty).
TWordFile Paged(TWordFile F) {
  uint32_t From = 0;
  for (size_t K = 0; K < F.Paragraphs.size(); K += 20) {
    std::vector<TWordFile::TPara> Runs(
        F.Paragraphs.begin() + std::ptrdiff_t(K),
        F.Paragraphs.begin() + std::ptrdiff_t(std::min(K + 20, F.Paragraphs.size())));
    F.PapxPages.push_back({From, Runs.back().End, From, Runs});
    From = Runs.back().End;
  }
  F.Paragraphs.clear();
  return F;
}

// The pages (from 1) that hold no word.
std::vector<int> WordlessPages(const std::string& Pdf) {
  std::vector<int> Empty;
  for (int P = 1; P <= PdfPageCount(Pdf); ++P)
    if (PageWords(Pdf, P).empty()) Empty.push_back(P);
  return Empty;
}

TEST(DocBreakAtPageTop, ABreakWhoseParagraphHeadsAPageBreaksNothingMore) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler is missing";
  const struct {
    const char* Label;
    int Lines;
    std::string Tail;
    uint16_t After;  // twips after the first line
    int Pages, ChapterOn;
  } Cases[] = {
      // Forty lines and 10 pixels after the first leave 14 pixels at the foot: the empty
      // line passes the foot by less than 10 pixels and ends the page, and the break
      // paragraph heads the next one.
      {"a page ended by an empty line at its foot", 40, "\r\fChapter\r", 150, 2, 2},
      {"a page ended by a paragraph of text running over", 41, "Over\r\fChapter\r", 0, 3, 3},
      {"a page begun by a break", 3, "\f\r\fChapter\r", 0, 3, 3},
      {"a break at the document's start", 0, "\fChapter\r", 0, 2, 2},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TWordFile F = LinesThen(C.Lines, C.Tail, C.After);
    const TTempDir Dir;
    const std::string Pdf = Convert(Dir, "top", Paged(F));
    ASSERT_FALSE(Pdf.empty());
    ASSERT_EQ(PdfPageCount(Pdf), C.Pages);
    EXPECT_EQ(PageOf(Pdf, C.Pages, "Chapter"), C.ChapterOn);
    if (C.Lines >= 40) {
      EXPECT_EQ(PageOf(Pdf, C.Pages, std::to_string(C.Lines)), 1);
    }
  }
}

TEST(DocBreakAtPageTop, ASectionsMarkAtThePagesFootStaysOnItsPage) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler is missing";
  // A full page of lines, then the first section's mark alone in its paragraph (its line
  // of 12 points passes the page's foot by more than 10 pixels), then a second section.
  const std::string Continuous = "\x09\x30\x00"s;  // sprmSBkc: the section runs on
  const struct {
    const char* Label;
    std::string Second;  // the second section's modifiers
    int Pages;
  } Cases[] = {
      {"a section that begins a page", "", 2},
      {"a section that runs on", Continuous, 2},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TWordFile F = LinesThen(41, "\x0cNext\r", 0, "\r\x0c");
    const uint32_t Mark = uint32_t(F.Main.find('\x0c') + 1);
    F.Section = false;
    F.Sections = {{Mark, wordfile::LetterPage(1440)},
                  {uint32_t(F.Main.size()), wordfile::LetterPage(1440) + C.Second}};
    const TTempDir Dir;
    const std::string Pdf = Convert(Dir, "mark", Paged(F));
    ASSERT_FALSE(Pdf.empty());
    ASSERT_EQ(PdfPageCount(Pdf), C.Pages);
    EXPECT_EQ(PageOf(Pdf, C.Pages, "Next"), 2);
    EXPECT_EQ(WordlessPages(Pdf), std::vector<int>{});
  }
}

const std::string kInTable = "\x16\x24\x01"s;  // sprmPFInTable
const std::string kRowEnd = "\x17\x24\x01"s;   // sprmPFTtp
const std::string kHeader = "\x04\x34\x01"s;   // sprmTTableHeader
// sprmTDefTable: two cells of 4000 twips, no cell descriptors.
const std::string kTwoCells =
    "\x08\xD6"s + U16(1 + 1 + 6) + "\x02"s + U16(0) + U16(4000) + U16(8000);

TEST(DocCellBreaks, ABreakInATableCellBreaksNothing) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler is missing";
  // A caption, then a table whose first row holds a break, then a paragraph: all on one
  // page (with Rows rows of text after the first, the first page holds the caption and the
  // table's start).
  const struct {
    const char* Label;
    std::string FirstCell;
    bool Header;
    int Rows;
  } Cases[] = {
      {"a page break that begins the row's first cell", "\fFirst cell", false, 0},
      {"a page break inside a cell", "First \f cell", false, 0},
      {"a column break inside a cell", "First \x0e cell", false, 0},
      {"a page break that begins a repeated header row", "\fFirst cell", true, 80},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TWordFile F = Body("Caption\r");
    auto Row = [&](const std::string& A, const std::string& B, bool AHeader) {
      F.Main += A + "\x07";
      F.Paragraphs.push_back({uint32_t(F.Main.size()), 0, kInTable});
      F.Main += B + "\x07";
      F.Paragraphs.push_back({uint32_t(F.Main.size()), 0, kInTable});
      F.Main += "\x07";
      F.Paragraphs.push_back(
          {uint32_t(F.Main.size()), 0, kInTable + kRowEnd + kTwoCells + (AHeader ? kHeader : "")});
    };
    Row(C.FirstCell, "Second", C.Header);
    for (int K = 1; K <= C.Rows; ++K) Row("Row" + std::to_string(K), "Value", false);
    F.Main += "After\r";
    F.Paragraphs.push_back({uint32_t(F.Main.size()), 0, ""});
    const TTempDir Dir;
    const std::string Pdf = Convert(Dir, "cells", Paged(F));
    ASSERT_FALSE(Pdf.empty());
    testdoc::ExpectCellBreakBreaksNothing(Pdf, C.Rows);
  }
}

// A footer of one paragraph "Page N" (a PAGE field), closed by Word's extra paragraph
// mark, with the paragraph modifiers Sprms, 720 twips from the foot of a Letter page.
TWordFile FooterWith(const std::string& Sprms) {
  TWordFile F = Body("Body text\r");
  F.Header = "Page \x13 PAGE \x14" "1\x15\r\r"s;
  const uint32_t M = uint32_t(F.Main.size()), L = uint32_t(F.Header.size());
  F.Paragraphs.push_back({M + L - 1, 0, Sprms});
  F.Paragraphs.push_back({M + L, 0, ""});
  wordfile::MarkHeaderFields(F);
  F.HeaderPositions = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L, L, L, L};
  F.SectionSprms += "\x18\xB0"s + U16(720);  // the footer's distance
  return F;
}

TEST(DocFooterSpaceAfter, TheFooterStandsAboveItsLastParagraphsSpaceAfter) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler is missing";
  const std::string Centred = "\x03\x24\x01"s;
  const std::string Rule = "\x26\x64\x08\x01\x01\x04"s;  // a bottom rule of 1 point, 4 points off
  auto After = [](uint16_t Twips) { return "\x14\xA4"s + U16(Twips); };
  // The text's bottom with no space after and no rule: the reference the others are set
  // from (the letters' box reaches a little below the base line).
  const TTempDir Dir;
  const std::string Plain = Convert(Dir, "plain", FooterWith(Centred));
  ASSERT_FALSE(Plain.empty());
  const std::vector<TPageWord> Words0 = PageWords(Plain, 1);
  const TPageWord* P0 = FindWord(Words0, "Page");
  ASSERT_TRUE(P0);
  const double Foot = 792 - 36;
  EXPECT_NEAR(P0->YMax, Foot, 2.0) << "the plain footer ends at its distance";
  const struct {
    const char* Label;
    std::string Sprms;
    double Raise;  // points above the plain footer's place
  } Cases[] = {
      {"6 points after", Centred + After(120), 6},
      {"10 points after", Centred + After(200), 10},
      {"a bottom rule, then 8 points after", Centred + Rule + After(160), 8 + 4 + 1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    const std::string Pdf = Convert(Dir, "spaced", FooterWith(C.Sprms));
    ASSERT_FALSE(Pdf.empty());
    const std::vector<TPageWord> Words = PageWords(Pdf, 1);
    const TPageWord* W = FindWord(Words, "Page");
    ASSERT_TRUE(W);
    EXPECT_NEAR(W->YMax, P0->YMax - C.Raise, 1.0);
  }
}

}  // namespace
}  // namespace vellumo::kvconv
