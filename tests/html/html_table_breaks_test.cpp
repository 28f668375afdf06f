// Page-break properties of table rows and cells in paged output: page-break-before starts a
// page at the row, page-break-after ends the page below it, page-break-inside: avoid keeps a
// row together with the rows its cells span into. Checked on the recorded pages, and through
// HTML to PDF beside LibreOffice's conversion of the same file (same words in the same
// order; LibreOffice moves the whole table to the break, so only ours is checked for where
// page 2 starts).
#include <gtest/gtest.h>

#include <fstream>

#include "HtmlPdfBeside.h"
#include "HtmlTestSupport.h"
#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

namespace {

std::vector<std::string> PageTexts(const std::string& Html, int32_t H) {
  auto P = LoadHtml(Html);
  auto Pages = P->MakePagedMetaFiles(PageWidth, H);
  std::vector<std::string> Out;
  if (Pages)
    for (auto& MF : *Pages) Out.push_back(Normalise(PageText(*MF)));
  return Out;
}

std::string Join(const std::vector<std::string>& V) {
  std::string S;
  for (size_t I = 0; I < V.size(); ++I) S += "--- page " + std::to_string(I + 1) + "\n" + V[I] + "\n";
  return S;
}

// Rows "RowN" From..To, the row named Special carrying RowAttr and its first cell CellAttr.
std::string Rows(int From, int To, int Special = -1, const std::string& RowAttr = "",
                 const std::string& CellAttr = "") {
  std::string S;
  for (int I = From; I <= To; ++I)
    S += std::string("<tr") + (I == Special ? " " + RowAttr : "") + "><td" + (I == Special ? " " + CellAttr : "") +
         ">Row" + std::to_string(I) + "</td><td>v" + std::to_string(I) + "</td></tr>";
  return S;
}

const std::string TableStart = "<table border=1 cellspacing=0 cellpadding=2>";

}  // namespace

TEST(HtmlTableBreaks, RowAndCellFlagsCutThePages) {
  struct TCase {
    const char* Name;
    std::string Html;
    std::vector<std::string> FirstWords;  // of each page
  } Cases[] = {
      {"no flags: one page", TableStart + Rows(1, 6) + "</table>", {"Row1"}},
      {"page-break-before on a row", TableStart + Rows(1, 6, 4, "style='page-break-before:always'") + "</table>",
       {"Row1", "Row4"}},
      {"page-break-before on a cell", TableStart + Rows(1, 6, 3, "", "style='page-break-before:always'") + "</table>",
       {"Row1", "Row3"}},
      {"page-break-before on the first row of the page adds no page",
       TableStart + Rows(1, 6, 1, "style='page-break-before:always'") + "</table>", {"Row1"}},
      {"page-break-after on a row", TableStart + Rows(1, 6, 2, "style='page-break-after:always'") + "</table>",
       {"Row1", "Row3"}},
      {"page-break-after on the last row: the table's end needs no page",
       TableStart + Rows(1, 6, 6, "style='page-break-after:always'") + "</table>", {"Row1"}},
      {"two breaks give three pages",
       TableStart + Rows(1, 2) + "<tr style='page-break-before:always'><td>Row3</td><td>v</td></tr>" + Rows(4, 4) +
           "<tr><td style='page-break-after:always'>Row5</td><td>v</td></tr>" + Rows(6, 7) + "</table>",
       {"Row1", "Row3", "Row6"}},
      {"a style sheet rule on a class of rows",
       "<style>tr.new { page-break-before: always }</style>" + TableStart +
           Rows(1, 6, 5, "class=new") + "</table>",
       {"Row1", "Row5"}},
  };
  for (const TCase& C : Cases) {
    const std::vector<std::string> Pages = PageTexts(C.Html, 400);
    ASSERT_EQ(Pages.size(), C.FirstWords.size()) << C.Name << "\n" << Join(Pages);
    for (size_t I = 0; I < Pages.size(); ++I)
      EXPECT_EQ(FirstWord(Pages[I]).substr(0, C.FirstWords[I].size()), C.FirstWords[I]) << C.Name << " page " << I + 1 << "\n" << Join(Pages);
    // Every row once, none lost or repeated (a row's two cells read as one word).
    std::string All;
    for (const std::string& P : Pages) All += " " + P + " ";
    for (int R = 1; R <= 6; ++R) {
      const std::string W = "Row" + std::to_string(R) + "v";
      EXPECT_EQ(All.find(W), All.rfind(W)) << C.Name << ": " << W;
    }
  }
}

TEST(HtmlTableBreaks, AvoidInsideKeepsASpannedGroupTogether) {
  // Filler puts the table's spanned group (Row5 with a cell three rows high) across the
  // page end. Without the flag the page ends inside the group; with it, below Row4.
  std::string Filler = "<p style='margin:0'>";
  for (int I = 1; I <= 14; ++I) Filler += "Fill" + std::to_string(I) + "<br>";
  Filler += "</p>";
  auto Html = [&](const std::string& Attr) {
    std::string S = Filler + TableStart + Rows(1, 4);
    S += "<tr><td>Row5</td><td rowspan=3 " + Attr + ">Group<br>of<br>three<br>rows</td></tr>";
    S += "<tr><td>Row6</td></tr><tr><td>Row7</td></tr>" + Rows(8, 9) + "</table>";
    return S;
  };
  const std::vector<std::string> Plain = PageTexts(Html(""), 400);
  const std::vector<std::string> Kept = PageTexts(Html("style='page-break-inside:avoid'"), 400);
  ASSERT_EQ(Plain.size(), 2u) << Join(Plain);
  ASSERT_EQ(Kept.size(), 2u) << Join(Kept);
  // The plain table is cut inside the group: Row5 stays on page 1.
  EXPECT_NE(Plain[0].find("Row5"), std::string::npos) << Join(Plain);
  // The kept group starts page 2 whole, its cell's text with it.
  EXPECT_EQ(Kept[0].find("Row5"), std::string::npos) << Join(Kept);
  EXPECT_NE(Kept[0].find("Row4"), std::string::npos) << Join(Kept);
  EXPECT_EQ(FirstWord(Kept[1]).substr(0, 4), "Row5") << Join(Kept);
  EXPECT_NE(Kept[1].find("Group of three rows"), std::string::npos) << Join(Kept);
  // A group taller than a page is cut: every line once.
  std::string Tall = Filler + TableStart + Rows(1, 2) + "<tr><td>Row3</td><td rowspan=2 style='page-break-inside:avoid'>";
  for (int I = 0; I < 40; ++I) Tall += "Long" + std::to_string(I) + "<br>";
  Tall += "</td></tr><tr><td>Row4</td></tr></table>";
  const std::vector<std::string> TallPages = PageTexts(Tall, 400);
  ASSERT_GE(TallPages.size(), 2u);
  std::string All;
  for (const std::string& P : TallPages) All += " " + P + " ";
  for (int I = 0; I < 40; ++I) {
    const std::string W = " Long" + std::to_string(I) + " ";
    EXPECT_NE(All.find(W), std::string::npos) << W << Join(TallPages);
    EXPECT_EQ(All.find(W), All.rfind(W)) << W << Join(TallPages);
  }
}

TEST(HtmlTableBreaks, PdfPageTwoStartsAtTheBreakingRowBesideLibreOffice) {
  using namespace vellumo::testsupport;
  for (const char* T : {"soffice", "pdfinfo", "pdftotext"})
    if (!HaveTool(T)) GTEST_SKIP() << T << " missing";
  TTempDir Dir;
  const std::string D = Dir.Path();
  std::string Html =
      "<html><head><style>td { border: 1px solid black; padding: 4px }</style></head><body>"
      "<p>Intro paragraph before the table.</p><table cellspacing=0>";
  const char* Names[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"};
  for (int I = 0; I < 6; ++I)
    Html += std::string(I == 2 ? "<tr style='page-break-before: always'>" : "<tr>") + "<td>" + Names[I] +
            " row</td><td>value " + std::to_string(I + 1) + "</td></tr>";
  Html += "</table><p>Closing words.</p></body></html>";
  std::ofstream(D + "/brk.htm", std::ios::binary) << Html;
  ASSERT_EQ(LibreOfficeHtmlToPdf(D, "brk.htm"), 0);
  OursHtmlToPdf(D, "brk.htm", "brk");
  auto Text = [](const std::string& Pdf, int Page) {
    std::string Range = Page > 0 ? " -f " + std::to_string(Page) + " -l " + std::to_string(Page) : "";
    return Normalise(Capture(Tool("pdftotext") + Range + " " + Quote(Pdf) + " -"));
  };
  const std::string Ours = D + "/brk.pdf", Theirs = D + "/lo/brk.pdf";
  // The same words in the same reading order.
  EXPECT_EQ(Text(Ours, 0), Text(Theirs, 0));
  EXPECT_NE(Capture(Tool("pdfinfo") + " " + Quote(Ours)).find("Pages:           2"), std::string::npos);
  EXPECT_EQ(Text(Ours, 1), "Intro paragraph before the table. Alpha row value 1 Bravo row value 2");
  EXPECT_EQ(Text(Ours, 2).rfind("Charlie row value 3", 0), 0u) << Text(Ours, 2);
}
