// A long table in a DOC file another office suite wrote, under a footer of two lines (a
// title, then "Page N of M"): on every page the table's rows end above the footer, so that
// no word of the body overprints a word of the footer, and nothing of the table is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc_peer.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

// An A4 page with a bottom margin of 1 cm under a footer that grows with its two lines, and
// a table of Rows rows of three bordered, padded cells of one to three paragraphs.
std::string LongTableFodt(int Rows) {
  std::string S = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="T" style:family="table"><style:table-properties style:width="17cm" table:align="left"/></style:style>
 <style:style style:name="C" style:family="table-column"><style:table-column-properties style:column-width="5.6cm"/></style:style>
 <style:style style:name="B" style:family="table-cell"><style:table-cell-properties fo:border="0.02cm solid #000000" fo:padding="0.1cm"/></style:style>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="1cm" fo:margin-left="2cm" fo:margin-right="2cm"/>
 <style:footer-style><style:header-footer-properties fo:min-height="0cm" fo:margin-top="0.3cm"/></style:footer-style></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">
 <style:footer><text:p>Quarterly ledger harbour office</text:p><text:p>Page <text:page-number text:select-page="current">1</text:page-number> of <text:page-count>3</text:page-count></text:p></style:footer>
</style:master-page></office:master-styles>
<office:body><office:text>
<text:p>A long table follows.</text:p>
<table:table table:name="Long" table:style-name="T"><table:table-column table:style-name="C" table:number-columns-repeated="3"/>
)";
  for (int R = 1; R <= Rows; ++R) {
    S += "<table:table-row>";
    for (int C = 1; C <= 3; ++C) {
      // One to three paragraphs a cell: rows of different heights, which split.
      S += "<table:table-cell table:style-name=\"B\"><text:p>row" + std::to_string(R) + " cell" +
           std::to_string(C) + " entry</text:p>";
      for (int K = 0; K < (R + C) % 3; ++K) S += "<text:p>more</text:p>";
      S += "</table:table-cell>";
    }
    S += "</table:table-row>\n";
  }
  return S + "</table:table>\n<text:p>After it.</text:p>\n</office:text></office:body></office:document>\n";
}

bool Overlap(const TPageWord& A, const TPageWord& B) {
  return A.XMin < B.XMax && B.XMin < A.XMax && A.YMin < B.YMax && B.YMin < A.YMax;
}

TEST(DocTableUnderFooter, RowsEndAboveATwoLineFooterOnEveryPage) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler is missing";
  constexpr int kRows = 120;
  const TTempDir Dir;
  const testdoc::TPeerDoc F = testdoc::DocBesideLibreOffice(Dir, "ledger", LongTableFodt(kRows));
  if (F.Doc.empty() || F.PeerPdf.empty()) GTEST_SKIP() << "LibreOffice is not installed";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(F.Doc, ".pdf", Dir.Path(), "ours", "").has_value());
  const std::string Ours = Dir / "ours.pdf";
  const int Pages = PdfPageCount(Ours);
  ASSERT_GE(Pages, 3);
  EXPECT_LE(std::abs(Pages - PdfPageCount(F.PeerPdf)), 1);
  const std::set<std::string> FooterWords = {"Quarterly", "ledger", "harbour", "office",
                                             "Page", "of"};
  std::set<std::string> Cells;
  for (int P = 1; P <= Pages; ++P) {
    SCOPED_TRACE("page " + std::to_string(P));
    std::vector<TPageWord> Footer, Body;
    const std::vector<TPageWord> Words = PageWords(Ours, P);
    for (const TPageWord& W : Words) {
      if (FooterWords.count(W.Text)) Footer.push_back(W);
      if (W.Text.rfind("row", 0) == 0 || W.Text.rfind("cell", 0) == 0 || W.Text == "entry" ||
          W.Text == "more")
        Body.push_back(W);
      if (W.Text.rfind("row", 0) == 0) Cells.insert(W.Text);
    }
    ASSERT_EQ(Footer.size(), FooterWords.size()) << "the footer's words";
    double FooterTop = 1e9;
    for (const TPageWord& W : Footer) FooterTop = std::min(FooterTop, W.YMin);
    for (const TPageWord& B : Body) {
      for (const TPageWord& W : Footer) EXPECT_FALSE(Overlap(B, W)) << B.Text << " over " << W.Text;
      EXPECT_LE(B.YMax, FooterTop + 0.5) << B.Text << " runs under the footer";
    }
  }
  // Every row on some page (three cells of a row name it thrice; once is enough here).
  EXPECT_EQ(Cells.size(), size_t(kRows));
}

}  // namespace
}  // namespace vellumo::kvconv
