// DOC files built here, through our Word to PDF, for three things of the page flow:
// - page breaks at the end of the body, in pieces of one and of two bytes a character: a
//   break followed by more of its paragraph and a break followed only by the body's last
//   paragraph mark each start a page (the mark then stands on a page of its own), while a
//   break whose paragraph run ends right after it, or one in the middle of the body, gives
//   no page more than its break;
// - empty paragraphs that run over a page before a paragraph that starts with a page
//   break: they fill a page of their own, as their lines do before any other paragraph;
// - a footer whose last paragraph has space after: the footer is set that much higher.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc/doc_convert.h"
#include "convert/readers/doc/word_file.h"
#include "convert/readers/doc_parsed.h"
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
