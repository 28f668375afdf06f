// Hand-built DOCX files through our Word to PDF, for three things of the page flow:
// - empty paragraphs that run over a page fill the next page, before a page break too: a
//   page that holds only empty lines is kept;
// - a page break in a table cell breaks nothing: the row stays whole beside its caption;
// - a footer whose last paragraph has space after (below a bottom rule and its spacing,
//   as a centred page number over a bordered paragraph has it) is set that much higher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocxConvertSuite.h"
#include "convert/readers/word_cell_breaks.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;

class DocxEmptyLinesFooterSpace : public docxtest::TDocxConvertSuite {
 protected:
  // The PDF of D, empty when the conversion failed.
  std::string Convert(const TDocx& D, const std::string& Name) {
    const std::string Docx = Dir / (Name + ".docx");
    std::ofstream(Docx, std::ios::binary) << D.Build();
    TkvDocumentConverter Conv;
    if (!Conv.ConvertToFile(Docx, ".pdf", Dir.Path(), Name + "-ours", "")) return {};
    return Dir / (Name + "-ours.pdf");
  }
};

const std::string kFont =
    "<w:rPr><w:rFonts w:ascii=\"Liberation Serif\" w:hAnsi=\"Liberation Serif\"/>"
    "<w:sz w:val=\"24\"/></w:rPr>";
// Every paragraph of 12 points on single lines, no space after.
const std::string kStyles =
    "<w:docDefaults><w:rPrDefault>" + kFont +
    "</w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
    "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>";

std::string Para(const std::string& Text, const std::string& PPr = "") {
  return "<w:p><w:pPr>" + PPr + "</w:pPr><w:r><w:t xml:space=\"preserve\">" + Text +
         "</w:t></w:r></w:p>";
}

std::string Letter(const std::string& Extra = "") {
  return "<w:sectPr>" + Extra +
         "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
         "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"
         "</w:sectPr>";
}

// The page (from 1) whose words hold Text, 0 when none does.
int PageOf(const std::string& Pdf, int Pages, const std::string& Text) {
  for (int P = 1; P <= Pages; ++P)
    if (FindWord(PageWords(Pdf, P), Text)) return P;
  return 0;
}

TEST_F(DocxEmptyLinesFooterSpace, EmptyLinesThatRunOverAPageFillTheNextOne) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler is missing";
  // Thirty lines of text, forty empty paragraphs (a page holds some 47 lines), then the
  // tail given.
  const std::string Break = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  const std::string BreakThenText =
      "<w:p><w:r><w:br w:type=\"page\"/><w:t>Chapter</w:t></w:r></w:p>";
  const struct {
    const char* Label;
    std::string Tail;
    int Pages;
    const char* Word;  // a word of the tail and the page it stands on
    int On;
  } Cases[] = {
      {"a page break ends the body", Break, 2, nullptr, 0},
      {"a paragraph that starts with a page break", BreakThenText, 3, "Chapter", 3},
      {"a word, then a paragraph that starts with a page break", Para("x") + BreakThenText, 3,
       "x", 2},
      {"a paragraph of text", Para("After"), 2, "After", 2},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TDocx D;
    D.Styles = kStyles;
    for (int I = 1; I <= 30; ++I) D.Body += Para("Line " + std::to_string(I));
    for (int I = 0; I < 40; ++I) D.Body += "<w:p/>";
    D.Body += C.Tail + Letter();
    const std::string Pdf = Convert(D, "empty");
    ASSERT_FALSE(Pdf.empty());
    ASSERT_EQ(PdfPageCount(Pdf), C.Pages);
    if (!C.Word) continue;
    ASSERT_EQ(PageOf(Pdf, C.Pages, C.Word), C.On);
    // The empty lines that ran over stand above the word on its page.
    if (C.On == 2) {
      const std::vector<TPageWord> Words = PageWords(Pdf, 2);
      const TPageWord* W = FindWord(Words, C.Word);
      ASSERT_TRUE(W);
      EXPECT_GT(W->YMin, 72 + 10 * 12) << "the empty lines that ran over are not above it";
    }
  }
}

// A table row of two cells, the first holding First (runs), the second "Second"; a header
// row when Header is set.
std::string Row(const std::string& First, bool Header = false) {
  const std::string Cell = "<w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>";
  return std::string("<w:tr>") + (Header ? "<w:trPr><w:tblHeader/></w:trPr>" : "") + "<w:tc>" +
         Cell + "<w:p>" + First + "</w:p></w:tc><w:tc>" + Cell +
         "<w:p><w:r><w:t>Second</w:t></w:r></w:p></w:tc></w:tr>";
}

TEST_F(DocxEmptyLinesFooterSpace, ABreakInATableCellBreaksNothing) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler is missing";
  const std::string Page = "<w:r><w:br w:type=\"page\"/></w:r>";
  const std::string Text = "<w:r><w:t xml:space=\"preserve\">First cell</w:t></w:r>";
  const std::string Half = "<w:r><w:t xml:space=\"preserve\">First </w:t></w:r>";
  const std::string Rest = "<w:r><w:t xml:space=\"preserve\"> cell</w:t></w:r>";
  const struct {
    const char* Label;
    std::string FirstCell;
    bool Header;
    int Rows;  // rows of text after the first
  } Cases[] = {
      {"a page break that begins the row's first cell", Page + Text, false, 0},
      {"a page break inside a cell", Half + Page + Rest, false, 0},
      {"a page break that begins a repeated header row", Page + Text, true, 80},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TDocx D;
    D.Styles = kStyles;
    D.Body = Para("Caption") +
             "<w:tbl><w:tblPr><w:tblW w:w=\"8000\" w:type=\"dxa\"/></w:tblPr><w:tblGrid>"
             "<w:gridCol w:w=\"4000\"/><w:gridCol w:w=\"4000\"/></w:tblGrid>" +
             Row(C.FirstCell, C.Header);
    for (int K = 1; K <= C.Rows; ++K)
      D.Body += Row("<w:r><w:t>Row" + std::to_string(K) + "</w:t></w:r>");
    D.Body += "</w:tbl>" + Para("After") + Letter();
    const std::string Pdf = Convert(D, "cells");
    ASSERT_FALSE(Pdf.empty());
    testdoc::ExpectCellBreakBreaksNothing(Pdf, C.Rows);
  }
}

TEST_F(DocxEmptyLinesFooterSpace, TheFooterStandsAboveItsLastParagraphsSpaceAfter) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler is missing";
  // A centred page number in the footer, 720 twips from the foot of a Letter page.
  auto Footer = [](const std::string& PPr) {
    return "<w:ftr " + docxtest::W + "><w:p><w:pPr><w:jc w:val=\"center\"/>" + PPr +
           "</w:pPr><w:r><w:t xml:space=\"preserve\">Page </w:t></w:r><w:fldSimple "
           "w:instr=\" PAGE \"><w:r><w:t>1</w:t></w:r></w:fldSimple></w:p></w:ftr>";
  };
  auto Bottom = [&](const std::string& PPr, const std::string& Name) {
    TDocx D;
    D.Styles = kStyles;
    D.Parts.push_back({"rIdF1", "footer", "footer1.xml", Footer(PPr)});
    D.Body = Para("Body text") + Letter("<w:footerReference w:type=\"default\" r:id=\"rIdF1\"/>");
    const std::string Pdf = Convert(D, Name);
    const std::vector<TPageWord> Words = Pdf.empty() ? std::vector<TPageWord>{} : PageWords(Pdf, 1);
    const TPageWord* W = FindWord(Words, "Page");
    return W ? W->YMax : -1.0;
  };
  const double Plain = Bottom("", "plain");
  ASSERT_GT(Plain, 0);
  EXPECT_NEAR(Plain, 792 - 36, 3.0) << "the plain footer ends at its distance";
  const std::string Rule =
      "<w:pBdr><w:bottom w:val=\"single\" w:sz=\"8\" w:space=\"4\" w:color=\"000000\"/></w:pBdr>";
  const struct {
    const char* Label;
    std::string PPr;
    double Raise;  // points above the plain footer
  } Cases[] = {
      {"6 points after", "<w:spacing w:after=\"120\"/>", 6},
      {"10 points after", "<w:spacing w:after=\"200\"/>", 10},
      {"a bottom rule, then 8 points after", Rule + "<w:spacing w:after=\"160\"/>", 8 + 4 + 1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    const double B = Bottom(C.PPr, "spaced");
    ASSERT_GT(B, 0);
    EXPECT_NEAR(B, Plain - C.Raise, 1.0);
  }
}

}  // namespace
}  // namespace vellumo::kvconv
