// A web page's layout table as Word writes it: wider than the text area and centred, cell
// margins of nothing, a grid of a wide column, a narrower one and a hair-thin third column
// that holds only one-pixel spacer pictures, every cell width automatic, the text in a cell
// spanning the first two columns. Converted by us and by LibreOffice: the text's lines run
// the table's whole width, the table stays on the page, and the page counts agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "DocxConvertSuite.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;

// A white picture of one pixel.
std::string SpacerPng() {
  TBitmap B(1, 1, pf32bit);
  uint8_t* Row = B.ScanLine(0);
  Row[0] = Row[1] = Row[2] = Row[3] = 255;
  TPngImage Png;
  Png.AssignWithAlpha(B);
  TMemoryStream S;
  Png.SaveToStream(S);
  return S.DataString();
}

// An inline picture of 9525 EMU (one pixel) square.
std::string Spacer(int N) {
  const std::string No = std::to_string(N);
  return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
         "<wp:extent cx=\"9525\" cy=\"9525\"/><wp:docPr id=\"" + No + "\" name=\"Picture " + No +
         "\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/"
         "2006/picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"0\" name=\"spacer.png\"/>"
         "<pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rIdSpacer\"/><a:stretch>"
         "<a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
         "<a:ext cx=\"9525\" cy=\"9525\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
         "</a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline>"
         "</w:drawing></w:r>";
}

const char* const kWords[] = {"the",   "harbour", "office", "keeps", "a",     "ledger",
                              "of",    "every",   "vessel", "that",  "enters", "port",
                              "with",  "its",     "cargo",  "and",   "crew",   "daily"};

// Rows rows: a long paragraph in the cell over grid columns 1 and 2, a spacer in column 3
// (or, with TextInHairColumn, a word there instead: a cell truly too narrow for its text).
TDocx LayoutTable(int Rows, bool TextInHairColumn) {
  TDocx D;
  D.Styles =
      "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" "
      "w:hAnsi=\"Liberation Serif\" w:cs=\"Liberation Serif\"/><w:sz w:val=\"24\"/></w:rPr>"
      "</w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
      "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults><w:style "
      "w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
      "</w:style>";
  D.Parts.push_back({"rIdSpacer", "image", "media/spacer.png", SpacerPng()});
  std::string B =
      "<w:tbl><w:tblPr><w:tblW w:w=\"11055\" w:type=\"dxa\"/><w:jc w:val=\"center\"/>"
      "<w:tblCellMar><w:left w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"0\" w:type=\"dxa\"/>"
      "</w:tblCellMar></w:tblPr><w:tblGrid><w:gridCol w:w=\"10350\"/><w:gridCol w:w=\"705\"/>"
      "<w:gridCol w:w=\"15\"/></w:tblGrid>";
  const int N = int(std::size(kWords));
  for (int R = 0; R < Rows; ++R) {
    std::string Text;
    for (int K = 0; K < 160; ++K) Text += std::string(K ? " " : "") + kWords[(R * 7 + K) % N];
    B += "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/><w:gridSpan w:val=\"2\"/>"
         "</w:tcPr><w:p><w:r><w:t xml:space=\"preserve\">" + Text +
         "</w:t></w:r></w:p></w:tc><w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/></w:tcPr>"
         "<w:p>" + (TextInHairColumn ? "<w:r><w:t>hair</w:t></w:r>" : Spacer(R + 1)) +
         "</w:p></w:tc></w:tr>";
  }
  B += "</w:tbl><w:p/><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
       "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
       "w:gutter=\"0\"/></w:sectPr>";
  D.Body = B;
  return D;
}

// The lines of a page: for each run of words sharing a top, its left and right ends.
std::vector<std::pair<double, double>> Lines(const std::vector<TPageWord>& Words) {
  std::map<long, std::pair<double, double>> ByTop;
  for (const TPageWord& W : Words) {
    auto [It, New] = ByTop.try_emplace(std::lround(W.YMin), W.XMin, W.XMax);
    if (!New) {
      It->second.first = std::min(It->second.first, W.XMin);
      It->second.second = std::max(It->second.second, W.XMax);
    }
  }
  std::vector<std::pair<double, double>> R;
  for (const auto& [Top, Ends] : ByTop) R.push_back(Ends);
  return R;
}

TEST(DocxWideLayoutTable, TextOfASpacerPictureTableRunsTheTablesWidthAsLibreOfficesDoes) {
  const std::map<std::string, TDocx> Files = {{"spacers", LayoutTable(12, false)}};
  const auto C = docxtest::ConvertBesideLibreOffice(Files, {"pdftotext", "pdfinfo"});
  if (!C->Error.empty()) GTEST_SKIP() << C->Error;
  const std::string Ours = C->Ours.at("spacers"), Theirs = C->Theirs.at("spacers");
  const int OurPages = PdfPageCount(Ours), TheirPages = PdfPageCount(Theirs);
  ASSERT_GT(TheirPages, 1);
  EXPECT_LE(std::abs(OurPages - TheirPages), 1) << "ours " << OurPages << ", LibreOffice's "
                                                << TheirPages;
  // Grid columns 1 and 2: 11055 twips, 552.75 points. The text's widest line on each page
  // but the last fills at least 95 % of it, and every word stays on the page.
  const double Span = 11055 / 20.0;
  for (int P = 1; P < std::max(2, OurPages); ++P) {
    SCOPED_TRACE("page " + std::to_string(P));
    const std::vector<TPageWord> Words = PageWords(Ours, P);
    ASSERT_FALSE(Words.empty());
    double Widest = 0;
    for (const auto& [L, R] : Lines(Words)) Widest = std::max(Widest, R - L);
    EXPECT_GE(Widest, 0.95 * Span) << "the text stands in a narrower column";
    for (const TPageWord& W : Words) {
      EXPECT_GE(W.XMin, 0) << W.Text;
      EXPECT_LE(W.XMax, 612) << W.Text;
    }
  }
}

// A word in the hair-thin column is a cell too narrow for its text: the row's width is
// shared along the grid, the word whole and on the page, the long text still wide.
TEST(DocxWideLayoutTable, ATextCellInTheHairColumnStillGetsRoomAndStaysOnThePage) {
  const std::map<std::string, TDocx> Files = {{"hair", LayoutTable(2, true)}};
  const auto C = docxtest::ConvertBesideLibreOffice(Files, {"pdftotext", "pdfinfo"});
  if (!C->Error.empty()) GTEST_SKIP() << C->Error;
  const std::vector<TPageWord> Words = PageWords(C->Ours.at("hair"), 1);
  int Hair = 0;
  for (const TPageWord& W : Words) {
    Hair += W.Text == "hair";
    EXPECT_GE(W.XMin, 0) << W.Text;
    EXPECT_LE(W.XMax, 612) << W.Text;
  }
  EXPECT_EQ(Hair, 2) << "each row's word whole";
  double Widest = 0;
  for (const auto& [L, R] : Lines(Words)) Widest = std::max(Widest, R - L);
  // Shared along the grid (two of three columns) rather than half the area each.
  EXPECT_GE(Widest, 0.6 * 468);
}

}  // namespace
}  // namespace vellumo::kvconv
