// Floating drawings converted by us and by LibreOffice: overlapping drawings stacked by
// their z-order (DrawingML relative heights, VML z-indexes; those behind the text under the
// rest), drawings anchored in a table cell placed from the cell, and a vertically merged
// cell over rows of exact height that shows its text over all of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "DocxConvertSuite.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;

constexpr long long Inch = 914400;

const std::string SectPr =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
    "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"
    "</w:sectPr>";

std::string Para(const std::string& Runs) {
  return "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr>" + Runs + "</w:p>";
}

std::string TextRun(const std::string& Text) {
  return "<w:r><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" w:hAnsi=\"Liberation Serif\"/>"
         "<w:sz w:val=\"22\"/></w:rPr><w:t xml:space=\"preserve\">" +
         Text + "</w:t></w:r>";
}

// A filled DrawingML rectangle without text or outline, floating without wrap: placed from
// HFrom and VFrom by the offsets (EMU), with its relative height and behind-text flag.
std::string DrawnRect(const std::string& HFrom, long long X, const std::string& VFrom, long long Y,
                      long long W, long long H, const char* Fill, int Z, bool Behind) {
  const std::string Cx = std::to_string(W), Cy = std::to_string(H);
  return "<w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" "
         "simplePos=\"0\" relativeHeight=\"" + std::to_string(Z) + "\" behindDoc=\"" +
         (Behind ? "1" : "0") +
         "\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/>"
         "<wp:positionH relativeFrom=\"" + HFrom + "\"><wp:posOffset>" + std::to_string(X) +
         "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"" + VFrom +
         "\"><wp:posOffset>" + std::to_string(Y) +
         "</wp:posOffset></wp:positionV><wp:extent cx=\"" + Cx + "\" cy=\"" + Cy +
         "\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapNone/>"
         "<wp:docPr id=\"" + std::to_string(Z + 100) + "\" name=\"Panel\"/><wp:cNvGraphicFramePr/>"
         "<a:graphic><a:graphicData "
         "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
         "<wps:cNvSpPr/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + Cx + "\" cy=\"" +
         Cy + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:solidFill>"
         "<a:srgbClr val=\"" + Fill + "\"/></a:solidFill><a:ln><a:noFill/></a:ln></wps:spPr>"
         "<wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
}

// A filled VML rectangle placed on the page (points) with its z-index.
std::string VmlRect(int X, int Y, int Z, const char* Fill) {
  return "<w:r><w:pict><v:rect style=\"position:absolute;margin-left:" + std::to_string(X) +
         "pt;margin-top:" + std::to_string(Y) + "pt;width:108pt;height:54pt;z-index:" +
         std::to_string(Z) +
         ";mso-position-horizontal-relative:page;mso-position-vertical-relative:page\" "
         "fillcolor=\"" + Fill + "\" stroked=\"f\"/></w:pict></w:r>";
}

std::string Cell(int Twips, const std::string& Content, const std::string& Props = "") {
  return "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(Twips) + "\" w:type=\"dxa\"/>" + Props +
         "</w:tcPr>" + Content + "</w:tc>";
}

std::string Table(const std::string& Grid, const std::string& Rows) {
  return "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>"
         "<w:top w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
         "<w:left w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
         "<w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
         "<w:right w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
         "<w:insideH w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
         "<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>"
         "</w:tblBorders><w:tblCellMar><w:left w:w=\"108\" w:type=\"dxa\"/>"
         "<w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid>" +
         Grid + "</w:tblGrid>" + Rows + "</w:tbl>";
}

std::map<std::string, TDocx> Fixtures() {
  // Stacking: each pair overlaps by half; the drawing met first in the file is the one
  // that must come out on top (or, for those behind the text, under).
  TDocx Stack;
  Stack.Body =
      Para(TextRun("Drawings stacked by their order.")) +
      Para(
          // Red (relative height 20) over blue (10), though blue comes later.
          DrawnRect("page", Inch, "page", 2 * Inch, 2 * Inch, Inch, "FF0000", 20, false) +
          DrawnRect("page", 2 * Inch, "page", 2 * Inch + Inch / 2, 2 * Inch, Inch, "0000FF", 10,
                    false) +
          // Green is behind the text: under red, though its relative height is higher.
          DrawnRect("page", Inch / 2, "page", 3 * Inch / 2, Inch, Inch, "00FF00", 30, true) +
          // Two behind the text: magenta (8) over yellow (4).
          DrawnRect("page", Inch, "page", 4 * Inch, 2 * Inch, Inch, "FF00FF", 8, true) +
          DrawnRect("page", 2 * Inch, "page", 4 * Inch + Inch / 2, 2 * Inch, Inch, "FFFF00", 4,
                    true) +
          // VML: orange (z-index 3) over navy (1); grey (-5) over teal (-9), both behind.
          VmlRect(72, 432, 3, "#ff8000") + VmlRect(144, 468, 1, "#000080") +
          VmlRect(324, 432, -5, "#808080") + VmlRect(396, 468, -9, "#008080")) +
      SectPr;

  // A table 1.5 inches from the margin whose second column starts 2 inches further right;
  // its second row's cells hold drawings anchored to the column and paragraph (placed from
  // the cell: a DrawingML one and a VML one) and one anchored to the page (placed from the
  // page).
  TDocx InCell;
  const std::string Filler = Para(TextRun("First row.")) + Para(TextRun("Still the first row.")) +
                             Para(TextRun("The first row ends here."));
  InCell.Body =
      Para(TextRun("Drawings anchored in a cell.")) + Para(TextRun("Another line of text.")) +
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblInd w:w=\"2160\" "
      "w:type=\"dxa\"/><w:tblCellMar><w:left w:w=\"108\" w:type=\"dxa\"/><w:right w:w=\"108\" "
      "w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid><w:gridCol w:w=\"2880\"/>"
      "<w:gridCol w:w=\"4320\"/></w:tblGrid>"
      "<w:tr>" + Cell(2880, Filler) + Cell(4320, Para(TextRun("Top right."))) + "</w:tr>"
      "<w:tr>" +
      Cell(2880, Para(TextRun("Left.") +
                      "<w:r><w:pict><v:rect style=\"position:absolute;margin-left:36pt;"
                      "margin-top:18pt;width:72pt;height:18pt;z-index:2\" fillcolor=\"#00ff00\" "
                      "stroked=\"f\"/></w:pict></w:r>")) +
      Cell(4320, Para(TextRun("The anchor.") +
                      DrawnRect("column", Inch / 2, "paragraph", Inch / 4, Inch, Inch / 2,
                                "FF0000", 5, false) +
                      DrawnRect("page", 5 * Inch, "page", 8 * Inch, Inch, Inch / 2, "0000FF", 6,
                                false)) +
                 Para(TextRun("More text.")) + Para(TextRun("And more.")) +
                 Para(TextRun("The cell ends."))) +
      "</w:tr></w:tbl>" + Para(TextRun("After the table.")) + SectPr;

  // A centred table whose second cell sets its text at the bottom: the drawing anchored
  // to its paragraph moves right and down with that paragraph.
  TDocx Centred;
  Centred.Body =
      Para(TextRun("A centred table.")) +
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:jc w:val=\"center\"/>"
      "<w:tblCellMar><w:left w:w=\"108\" w:type=\"dxa\"/><w:right w:w=\"108\" "
      "w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid><w:gridCol w:w=\"2160\"/>"
      "<w:gridCol w:w=\"2880\"/></w:tblGrid>"
      "<w:tr>" + Cell(2160, Filler + Filler) +
      Cell(2880, Para(TextRun("Bottom.") +
                      DrawnRect("column", Inch / 2, "paragraph", Inch / 4, Inch, Inch / 4,
                                "FF0000", 5, false)),
           "<w:vAlign w:val=\"bottom\"/>") +
      "</w:tr></w:tbl>" + Para(TextRun("After the table.")) + SectPr;

  // A drawing without wrap anchored to the second paragraph, and a square wrapped by text
  // anchored to the fifth but standing over the second and third: met there, it makes the
  // page be laid out again, and the first drawing is placed a second time.
  TDocx Relayout;
  {
    std::string Square =
        DrawnRect("page", Inch, "page", Inch + Inch / 4, Inch, Inch / 2, "0000FF", 7, false);
    Square.replace(Square.find("<wp:wrapNone/>"), 14, "<wp:wrapSquare wrapText=\"bothSides\"/>");
    Relayout.Body = Para(TextRun("Line one of the page with some words.")) +
                    Para(TextRun("Anchor.") + DrawnRect("column", Inch * 3, "paragraph", Inch / 4,
                                                        Inch, Inch / 4, "FF0000", 5, false)) +
                    Para(TextRun("Line three of the page with some words.")) +
                    Para(TextRun("Line four of the page with some words.")) +
                    Para(TextRun("Line five.") + Square) + SectPr;
  }
  // A row that cannot be split and does not fit below forty lines moves to the next page,
  // with the drawing anchored in it.
  TDocx MovedRow;
  {
    std::string Lines, CellText = Para(TextRun("Moved.") + DrawnRect("column", Inch, "paragraph",
                                                                     0, Inch, Inch / 4, "FF0000",
                                                                     5, false));
    for (int K = 1; K <= 40; ++K) Lines += Para(TextRun("Filler line " + std::to_string(K) + "."));
    for (int K = 1; K <= 15; ++K) CellText += Para(TextRun("Cell line " + std::to_string(K) + "."));
    MovedRow.Body = Lines +
                    Table("<w:gridCol w:w=\"4320\"/>",
                          "<w:tr><w:trPr><w:cantSplit/></w:trPr>" + Cell(4320, CellText) +
                              "</w:tr>") +
                    SectPr;
  }

  // Three rows of exact height 0.3 inch; the first cell is merged over all three and holds
  // four lines, which need more than one row.
  TDocx Merged;
  const std::string Exact = "<w:trPr><w:trHeight w:val=\"432\" w:hRule=\"exact\"/></w:trPr>";
  auto Row = [&](const std::string& First, const std::string& Second) {
    return "<w:tr>" + Exact + First + Cell(2880, Para(TextRun(Second))) + "</w:tr>";
  };
  const std::string Restart = "<w:vMerge w:val=\"restart\"/>", Continue = "<w:vMerge/>";
  Merged.Body =
      Para(TextRun("A merged cell over exact rows.")) +
      Table("<w:gridCol w:w=\"2880\"/><w:gridCol w:w=\"2880\"/>",
            Row(Cell(2880,
                     Para(TextRun("Alpha")) + Para(TextRun("Bravo")) + Para(TextRun("Charlie")) +
                         Para(TextRun("Delta")),
                     Restart),
                "One") +
                Row(Cell(2880, Para(""), Continue), "Two") +
                Row(Cell(2880, Para(""), Continue), "Three")) +
      Para(TextRun("Below.")) + SectPr;
  return {{"stack", Stack}, {"incell", InCell}, {"centred", Centred}, {"relayout", Relayout}, {"movedrow", MovedRow}, {"merged", Merged}};
}

using TConverted = docxtest::TDocxBesideLibreOffice;

const TConverted& Converted() {
  static const std::unique_ptr<TConverted> C =
      docxtest::ConvertBesideLibreOffice(Fixtures(), {"pdftoppm", "pdftotext"});
  return *C;
}

using docxtest::Pixel;

TEST(DocxFloatStacking, OverlappingDrawingsStackByZOrderAsLibreOfficeStacksThem) {
  const TConverted& C = Converted();
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;
  const TRaster Ours = RenderPage(C.Ours.at("stack"), 1, C.Dir.Path(), 72);
  const TRaster Theirs = RenderPage(C.Theirs.at("stack"), 1, C.Dir.Path(), 72);
  ASSERT_FALSE(Ours.Empty());
  ASSERT_FALSE(Theirs.Empty());
  const struct {
    const char* What;
    double X, Y;
    std::array<int, 3> Expected;
  } Cases[] = {
      {"red over blue", 162, 198, {255, 0, 0}},
      {"blue alone", 270, 234, {0, 0, 255}},
      {"red over green behind the text", 90, 162, {255, 0, 0}},
      {"green alone", 54, 126, {0, 255, 0}},
      {"magenta over yellow, both behind", 162, 342, {255, 0, 255}},
      {"yellow alone", 270, 378, {255, 255, 0}},
      {"VML orange over navy", 162, 477, {255, 128, 0}},
      {"VML navy alone", 234, 513, {0, 0, 128}},
      {"VML grey over teal, both behind", 414, 477, {128, 128, 128}},
      {"VML teal alone", 486, 513, {0, 128, 128}},
  };
  for (const auto& K : Cases) {
    const auto PO = Pixel(Ours, K.X, K.Y), PT = Pixel(Theirs, K.X, K.Y);
    for (int I = 0; I < 3; ++I) {
      EXPECT_NEAR(PO[I], K.Expected[I], 8) << K.What << " channel " << I;
      EXPECT_NEAR(PT[I], K.Expected[I], 8) << K.What << " channel " << I << " (LibreOffice)";
    }
  }
}

// The box of the colour Rgb on the page: its left, top, right and bottom in points; all -1
// when the colour is nowhere.
std::array<int, 4> ColourBox(const TRaster& R, std::array<int, 3> Rgb) {
  std::array<int, 4> B = {-1, -1, -1, -1};
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0; X < R.Width; ++X) {
      const auto P = Pixel(R, X, Y);
      if (std::abs(P[0] - Rgb[0]) > 16 || std::abs(P[1] - Rgb[1]) > 16 ||
          std::abs(P[2] - Rgb[2]) > 16)
        continue;
      if (B[0] < 0) B = {X, Y, X, Y};
      B = {std::min(B[0], X), std::min(B[1], Y), std::max(B[2], X), std::max(B[3], Y)};
    }
  return B;
}

// Our table stands a cell margin right of LibreOffice's (where an indented table begins is
// read differently): places in a table are compared from a word of the same cell.
TEST(DocxFloatStacking, DrawingsAnchoredInACellArePlacedFromTheCellAsLibreOfficePlacesThem) {
  const TConverted& C = Converted();
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;
  const TRaster Ours = RenderPage(C.Ours.at("incell"), 1, C.Dir.Path(), 72);
  const TRaster Theirs = RenderPage(C.Theirs.at("incell"), 1, C.Dir.Path(), 72);
  ASSERT_FALSE(Ours.Empty());
  ASSERT_FALSE(Theirs.Empty());
  const auto O = PageWords(C.Ours.at("incell")), T = PageWords(C.Theirs.at("incell"));
  const TPageWord* Anchor = FindWord(O, "anchor.");
  const TPageWord* AnchorT = FindWord(T, "anchor.");
  const TPageWord* More = FindWord(O, "More");
  const TPageWord* MoreT = FindWord(T, "More");
  ASSERT_TRUE(Anchor && AnchorT && More && MoreT);
  EXPECT_NEAR(Anchor->YMin, AnchorT->YMin, 4);
  // Red: half an inch right of where the cell's text begins (the column) and a quarter
  // inch below the top of its paragraph.
  const auto Red = ColourBox(Ours, {255, 0, 0}), RedT = ColourBox(Theirs, {255, 0, 0});
  ASSERT_GE(Red[0], 0);
  ASSERT_GE(RedT[0], 0);
  EXPECT_NEAR(Red[0], More->XMin + 36, 3);
  EXPECT_NEAR(Red[1], Anchor->YMin + 18, 5);
  EXPECT_NEAR(Red[0] - More->XMin, RedT[0] - MoreT->XMin, 3);
  EXPECT_NEAR(Red[1] - Anchor->YMin, RedT[1] - AnchorT->YMin, 4);
  EXPECT_NEAR(Red[2] - Red[0], RedT[2] - RedT[0], 3);
  // Green, a VML shape in the first cell of the row placed by its margins alone: from the
  // column and paragraph, the cell's text and its paragraph.
  const TPageWord* Left = FindWord(O, "Left.");
  const TPageWord* LeftT = FindWord(T, "Left.");
  ASSERT_TRUE(Left && LeftT);
  const auto Green = ColourBox(Ours, {0, 255, 0}), GreenT = ColourBox(Theirs, {0, 255, 0});
  ASSERT_GE(Green[0], 0);
  ASSERT_GE(GreenT[0], 0);
  EXPECT_NEAR(Green[0], Left->XMin + 36, 3);
  EXPECT_NEAR(Green[1], Left->YMin + 18, 5);
  EXPECT_NEAR(Green[0] - Left->XMin, GreenT[0] - LeftT->XMin, 3);
  EXPECT_NEAR(Green[1] - Left->YMin, GreenT[1] - LeftT->YMin, 4);
  // Blue stays where the page puts it: five inches right, eight down. (LibreOffice keeps
  // a drawing laid out in its cell inside that cell, wherever it is placed from.)
  const auto Blue = ColourBox(Ours, {0, 0, 255});
  ASSERT_GE(Blue[0], 0);
  EXPECT_NEAR(Blue[0], 360, 2);
  EXPECT_NEAR(Blue[1], 576, 2);
}

TEST(DocxFloatStacking, ADrawingInACellMovesWithTheCellWhenTheTableIsCentred) {
  const TConverted& C = Converted();
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;
  const TRaster Ours = RenderPage(C.Ours.at("centred"), 1, C.Dir.Path(), 72);
  const TRaster Theirs = RenderPage(C.Theirs.at("centred"), 1, C.Dir.Path(), 72);
  ASSERT_FALSE(Ours.Empty());
  ASSERT_FALSE(Theirs.Empty());
  const auto O = PageWords(C.Ours.at("centred")), T = PageWords(C.Theirs.at("centred"));
  const TPageWord* Bottom = FindWord(O, "Bottom.");
  const TPageWord* BottomT = FindWord(T, "Bottom.");
  ASSERT_TRUE(Bottom && BottomT);
  EXPECT_NEAR(Bottom->XMin, BottomT->XMin, 3);
  const auto Red = ColourBox(Ours, {255, 0, 0}), RedT = ColourBox(Theirs, {255, 0, 0});
  ASSERT_GE(Red[0], 0);
  ASSERT_GE(RedT[0], 0);
  // Across: half an inch from the cell's text, where LibreOffice puts it.
  EXPECT_NEAR(Red[0], Bottom->XMin + 36, 3);
  EXPECT_NEAR(Red[0], RedT[0], 3);
  // Down: a quarter inch below its paragraph, which the cell sets at its bottom.
  // (LibreOffice leaves a cell's text at its top when a drawing is anchored in it.)
  EXPECT_NEAR(Red[1], Bottom->YMin + 18, 5);
}

TEST(DocxFloatStacking, ADrawingPlacedAgainWhenThePageIsLaidOutAgainKeepsItsPlace) {
  const TConverted& C = Converted();
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;
  const TRaster Ours = RenderPage(C.Ours.at("relayout"), 1, C.Dir.Path(), 72);
  const TRaster Theirs = RenderPage(C.Theirs.at("relayout"), 1, C.Dir.Path(), 72);
  ASSERT_FALSE(Ours.Empty());
  ASSERT_FALSE(Theirs.Empty());
  const auto O = PageWords(C.Ours.at("relayout")), T = PageWords(C.Theirs.at("relayout"));
  const TPageWord* Anchor = FindWord(O, "Anchor.");
  const TPageWord* AnchorT = FindWord(T, "Anchor.");
  ASSERT_TRUE(Anchor && AnchorT);
  // The blue square, met below text it stands over, makes the page be laid out again.
  const TPageWord* Three = FindWord(O, "three");
  ASSERT_TRUE(Three);
  const auto Blue = ColourBox(Ours, {0, 0, 255});
  ASSERT_GE(Blue[0], 0);
  EXPECT_GE(Three->XMin, Blue[2]) << "the text flows round the square";
  // Red, anchored above it, is placed from its offsets again: three inches from the column,
  // a quarter inch below its paragraph, not those offsets twice.
  const auto Red = ColourBox(Ours, {255, 0, 0}), RedT = ColourBox(Theirs, {255, 0, 0});
  ASSERT_GE(Red[0], 0);
  ASSERT_GE(RedT[0], 0);
  EXPECT_NEAR(Red[0], 72 + 216, 2);
  EXPECT_NEAR(Red[1], Anchor->YMin + 18, 5);
  EXPECT_NEAR(Red[1] - Anchor->YMin, RedT[1] - AnchorT->YMin, 4);
}

TEST(DocxFloatStacking, ADrawingInARowThatMovesOnMovesWithIt) {
  const TConverted& C = Converted();
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;
  const std::string& Ours = C.Ours.at("movedrow");
  const std::string& Theirs = C.Theirs.at("movedrow");
  // The row begins the second page, in LibreOffice's conversion as in ours.
  for (const std::string* Pdf : {&Ours, &Theirs}) {
    EXPECT_FALSE(FindWord(PageWords(*Pdf, 1), "Moved.")) << *Pdf;
    EXPECT_TRUE(FindWord(PageWords(*Pdf, 2), "Moved.")) << *Pdf;
  }
  // Red stands on the second page only, an inch right of the cell's text at its paragraph.
  const TRaster First = RenderPage(Ours, 1, C.Dir.Path(), 72);
  const TRaster Second = RenderPage(Ours, 2, C.Dir.Path(), 72);
  const TRaster SecondT = RenderPage(Theirs, 2, C.Dir.Path(), 72);
  ASSERT_FALSE(First.Empty() || Second.Empty() || SecondT.Empty());
  EXPECT_LT(ColourBox(First, {255, 0, 0})[0], 0) << "nothing is left on the first page";
  const auto Red = ColourBox(Second, {255, 0, 0}), RedT = ColourBox(SecondT, {255, 0, 0});
  ASSERT_GE(Red[0], 0);
  ASSERT_GE(RedT[0], 0);
  const auto Words = PageWords(Ours, 2), WordsT = PageWords(Theirs, 2);
  const TPageWord* Moved = FindWord(Words, "Moved.");
  const TPageWord* MovedT = FindWord(WordsT, "Moved.");
  ASSERT_TRUE(Moved && MovedT);
  EXPECT_NEAR(Red[0], Moved->XMin + 72, 3);
  EXPECT_NEAR(Red[0] - Moved->XMin, RedT[0] - MovedT->XMin, 3);
  EXPECT_NEAR(Red[1] - Moved->YMin, RedT[1] - MovedT->YMin, 4);
}

TEST(DocxFloatStacking, AMergedCellOverExactRowsShowsItsTextOverAllOfThemAsLibreOfficeDoes) {
  const TConverted& C = Converted();
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;
  const auto O = PageWords(C.Ours.at("merged")), T = PageWords(C.Theirs.at("merged"));
  const TPageWord* Alpha = FindWord(O, "Alpha");
  const TPageWord* AlphaT = FindWord(T, "Alpha");
  ASSERT_TRUE(Alpha && AlphaT && FindWord(O, "Below."));
  // Four lines of 11 points fit in the three rows of 0.3 inch (64.8 points), not in one.
  for (const char* W : {"Bravo", "Charlie", "Delta", "One", "Two", "Three", "Below."}) {
    const TPageWord* A = FindWord(O, W);
    const TPageWord* B = FindWord(T, W);
    ASSERT_TRUE(A) << W << " is drawn";
    ASSERT_TRUE(B) << W << " is drawn by LibreOffice";
    if (A->YMin < FindWord(O, "Below.")->YMin)
      EXPECT_NEAR(A->XMin - Alpha->XMin, B->XMin - AlphaT->XMin, 3) << W;
    else
      EXPECT_NEAR(A->XMin, B->XMin, 3) << W;
    EXPECT_NEAR(A->YMin, B->YMin, 4) << W;
  }
  // The rows keep their exact heights: the text after the table stands 0.9 inch below
  // the first row's text, the merged cell's lines above it.
  const TPageWord* One = FindWord(O, "One");
  const TPageWord* Delta = FindWord(O, "Delta");
  const TPageWord* Below = FindWord(O, "Below.");
  EXPECT_LT(Delta->YMax, Below->YMin);
  EXPECT_NEAR(Below->YMin - One->YMin, 64.8, 4);
}

}  // namespace
}  // namespace vellumo::kvconv
