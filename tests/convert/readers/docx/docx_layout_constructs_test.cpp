// Layout constructs of small hand-built DOCX files, converted to PDF by us and by
// LibreOffice and judged by what the pages show: percentage shading (pixel probes), symbol
// characters, a right tab past the margin in a footer, rows that start later in the grid,
// cell margins of a table without a style, a wide table on a narrow page, a framed page
// number and a drop cap (pdftotext -bbox positions); a section of many columns with an
// enormous gap converts (its sums stay in range under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "DocxConvertSuite.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/docx/kvDOCXSymbolFaces.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;

std::string TextRun(const std::string& Text, const std::string& Props = "") {
  std::string X;
  size_t Start = 0;
  for (size_t I = 0; I <= Text.size(); ++I)
    if (I == Text.size() || Text[I] == '\t') {
      if (I > Start) X += "<w:t xml:space=\"preserve\">" + Text.substr(Start, I - Start) + "</w:t>";
      if (I < Text.size()) X += "<w:tab/>";
      Start = I + 1;
    }
  return "<w:r><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" w:hAnsi=\"Liberation Serif\"/>" +
         Props + "<w:sz w:val=\"24\"/></w:rPr>" + X + "</w:r>";
}

std::string Para(const std::string& Runs, const std::string& PPr = "") {
  return "<w:p><w:pPr>" + PPr + "<w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr>" + Runs +
         "</w:p>";
}

std::string Section(int Width, int Margin, const std::string& Extra = "") {
  return "<w:sectPr>" + Extra + "<w:pgSz w:w=\"" + std::to_string(Width) +
         "\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"" + std::to_string(Margin) +
         "\" w:bottom=\"1440\" w:left=\"" + std::to_string(Margin) +
         "\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";
}

std::string Borders() {
  std::string B = "<w:tblBorders>";
  for (const char* S : {"top", "left", "bottom", "right", "insideH", "insideV"})
    B += std::string("<w:") + S + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>";
  return B + "</w:tblBorders>";
}

std::string Cell(int Twips, const std::string& Text, const std::string& TcPr = "") {
  return "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(Twips) + "\" w:type=\"dxa\"/>" + TcPr +
         "</w:tcPr>" + Para(TextRun(Text)) + "</w:tc>";
}

// The fixtures by name.
std::map<std::string, TDocx> Fixtures() {
  std::map<std::string, TDocx> F;
  {
    // A 5 % cell (automatic colours) beside a 50 % one of red over white, and a clear one.
    TDocx D;
    D.Body = "<w:tbl><w:tblPr><w:tblW w:w=\"7200\" w:type=\"dxa\"/>" + Borders() +
             "</w:tblPr><w:tblGrid><w:gridCol w:w=\"2400\"/><w:gridCol w:w=\"2400\"/>"
             "<w:gridCol w:w=\"2400\"/></w:tblGrid><w:tr><w:trPr><w:trHeight w:val=\"1440\"/>"
             "</w:trPr>" +
             Cell(2400, "Faint", "<w:shd w:val=\"pct5\" w:color=\"auto\" w:fill=\"auto\"/>") +
             Cell(2400, "Half", "<w:shd w:val=\"pct50\" w:color=\"FF0000\" w:fill=\"FFFFFF\"/>") +
             Cell(2400, "Clear", "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"auto\"/>") +
             "</w:tr></w:tbl>" + Para(TextRun("After")) + Section(12240, 1440);
    F["shading"] = D;
  }
  {
    // Symbol characters: two "or" signs, an arrow and a Wingdings check mark.
    TDocx D;
    auto Sym = [](const char* Font, const char* Code) {
      return std::string("<w:r><w:sym w:font=\"") + Font + "\" w:char=\"" + Code + "\"/></w:r>";
    };
    D.Body =
        Para(TextRun("Price ") + Sym("Symbol", "F0DA") + Sym("Symbol", "F0DA") + TextRun(" end")) +
        Para(TextRun("Arrow ") + Sym("Symbol", "F0AE") + TextRun(" tick ") +
             Sym("Wingdings", "F0FC")) +
        Para(TextRun("Pictos ") + Sym("Webdings", "F061") + Sym("Webdings", "F045") +
             "<w:r><w:rPr><w:rFonts w:ascii=\"Webdings\" w:hAnsi=\"Webdings\"/></w:rPr>"
             "<w:t>b</w:t></w:r>" + TextRun(" done")) +
        Section(12240, 1440);
    F["symbols"] = D;
  }
  {
    // A footer in Word's Footer style: centre stop 4680, right stop 9360, past the right
    // margin of a page with 1800-twip margins (text 8640 twips wide).
    TDocx D;
    const std::string Tabs =
        "<w:tabs><w:tab w:val=\"center\" w:pos=\"4680\"/><w:tab w:val=\"right\" "
        "w:pos=\"9360\"/></w:tabs>";
    auto Field = [](const char* Code) {
      return std::string("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>") +
             Code + "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
             TextRun("1") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    };
    D.Parts.push_back({"rIdF1", "footer", "footer1.xml",
                       "<w:ftr " + docxtest::W + ">" +
                           Para(TextRun("Left\tMiddle\tPage ") + Field(" PAGE ") + TextRun(" of ") +
                                    Field(" NUMPAGES "),
                                Tabs) +
                           "</w:ftr>"});
    D.Body = Para(TextRun("Body text")) +
             Section(12240, 1800, "<w:footerReference w:type=\"default\" r:id=\"rIdF1\"/>");
    F["footer"] = D;
  }
  {
    // Rows that start later in the grid, and a table without a style or cell margins.
    TDocx D;
    D.Body = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/>" + Borders() +
             "</w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"3000\"/>"
             "<w:gridCol w:w=\"3000\"/></w:tblGrid>"
             "<w:tr>" +
             Cell(2000, "Inset") + Cell(3000, "Second") + Cell(3000, "Third") +
             "</w:tr><w:tr><w:trPr><w:gridBefore w:val=\"1\"/><w:wBefore w:w=\"2000\" "
             "w:type=\"dxa\"/></w:trPr>" +
             Cell(3000, "Later") + Cell(3000, "Last") + "</w:tr></w:tbl>" + Para(TextRun("After")) +
             Section(12240, 1440);
    F["grid"] = D;
  }
  {
    // Cell margins stated in part: a table style of wide side margins, a style derived from
    // it that states only its top margin, and a table of the base style that states only
    // its right margin; the sides left out keep the base's 1440 twips. A table without a
    // style beside them.
    TDocx D;
    auto Mar = [](const std::string& Sides) { return "<w:tblCellMar>" + Sides + "</w:tblCellMar>"; };
    auto Side = [](const char* Name, int W) {
      return std::string("<w:") + Name + " w:w=\"" + std::to_string(W) + "\" w:type=\"dxa\"/>";
    };
    D.Styles =
        "<w:style w:type=\"table\" w:styleId=\"WideBase\"><w:name w:val=\"Wide Base\"/><w:tblPr>" +
        Mar(Side("top", 0) + Side("left", 1440) + Side("bottom", 0) + Side("right", 1440)) +
        "</w:tblPr></w:style><w:style w:type=\"table\" w:styleId=\"WideDerived\"><w:name "
        "w:val=\"Wide Derived\"/><w:basedOn w:val=\"WideBase\"/><w:tblPr>" +
        Mar(Side("top", 144)) + "</w:tblPr></w:style>";
    auto Table = [&](const std::string& TblPr, const std::string& Word) {
      return "<w:tbl><w:tblPr>" + TblPr + "<w:tblW w:w=\"6000\" w:type=\"dxa\"/>" + Borders() +
             "</w:tblPr><w:tblGrid><w:gridCol w:w=\"6000\"/></w:tblGrid><w:tr>" +
             Cell(6000, Word) + "</w:tr></w:tbl>" + Para(TextRun("Between"));
    };
    D.Body = Table("<w:tblStyle w:val=\"WideDerived\"/>", "Derived") +
             Table("<w:tblStyle w:val=\"WideBase\"/>" + Mar(Side("right", 0)), "Own") +
             Table("", "Plain") + Section(12240, 1440);
    F["cellmar"] = D;
  }
  {
    // Four columns of 3000 twips on a page 3200 twips wide (160 pt, text 2480 twips).
    TDocx D;
    std::string Rows;
    for (int R = 0; R < 3; ++R) {
      Rows += "<w:tr>";
      for (int C = 0; C < 4; ++C) Rows += Cell(3000, "alpha beta");
      Rows += "</w:tr>";
    }
    D.Body = "<w:tbl><w:tblPr><w:tblW w:w=\"12000\" w:type=\"dxa\"/>" + Borders() +
             "</w:tblPr><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/>"
             "<w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>" +
             Rows + "</w:tbl>" + Para(TextRun("After")) + Section(3200, 360);
    F["narrow"] = D;
  }
  {
    // A page number framed at the right margin above a footer line, and a drop cap of
    // three lines over a long paragraph.
    TDocx D;
    D.Parts.push_back(
        {"rIdF1", "footer", "footer1.xml",
         "<w:ftr " + docxtest::W +
             "><w:p><w:pPr><w:framePr w:wrap=\"around\" "
             "w:vAnchor=\"text\" w:hAnchor=\"margin\" w:xAlign=\"right\" w:y=\"1\"/></w:pPr>"
             "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE "
             "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
             TextRun("7") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>" +
             Para(TextRun("Footline")) + "</w:ftr>"});
    std::string Long;
    for (int I = 0; I < 30; ++I) Long += "lorem ipsum dolor sit amet consectetur ";
    D.Body =
        "<w:p><w:pPr><w:keepNext/><w:framePr w:dropCap=\"drop\" w:lines=\"3\" "
        "w:wrap=\"around\" w:vAnchor=\"text\" w:hAnchor=\"text\"/><w:spacing "
        "w:before=\"0\" w:after=\"0\" w:line=\"827\" w:lineRule=\"exact\"/>"
        "<w:textAlignment w:val=\"baseline\"/></w:pPr><w:r><w:rPr><w:rFonts "
        "w:ascii=\"Liberation Serif\" w:hAnsi=\"Liberation Serif\"/><w:position "
        "w:val=\"-8\"/><w:sz w:val=\"110\"/></w:rPr><w:t>W</w:t></w:r></w:p>" +
        Para(TextRun("Opening " + Long)) +
        Section(12240, 1440, "<w:footerReference w:type=\"default\" r:id=\"rIdF1\"/>");
    F["frames"] = D;
  }
  return F;
}

using TWord = testsupport::TPageWord;

using TConverted = docxtest::TDocxBesideLibreOffice;

const TConverted& Converted() {
  static const std::unique_ptr<TConverted> C =
      docxtest::ConvertBesideLibreOffice(Fixtures(), {"pdftotext", "pdftoppm"});
  return *C;
}

using docxtest::Pixel;

#define NEED_FIXTURES()              \
  const TConverted& C = Converted(); \
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;

TEST(DocxLayoutConstructs, PercentageShadingMixesThePatternColourOverTheFill) {
  NEED_FIXTURES();
  const TRaster Ours = RenderPage(C.Ours.at("shading"), 1, C.Dir.Path(), 72);
  const TRaster Theirs = RenderPage(C.Theirs.at("shading"), 1, C.Dir.Path(), 72);
  ASSERT_FALSE(Ours.Empty());
  ASSERT_FALSE(Theirs.Empty());
  const auto WO = PageWords(C.Ours.at("shading")), WT = PageWords(C.Theirs.at("shading"));
  // Each cell is probed right of its word and below it, inside the cell.
  const struct {
    const char* Word;
    std::array<int, 3> Expected;  // 5 % black over white, 50 % red over white, white
  } Cases[] = {{"Faint", {242, 242, 242}}, {"Half", {255, 128, 128}}, {"Clear", {255, 255, 255}}};
  for (const auto& K : Cases) {
    const TWord* O = FindWord(WO, K.Word);
    const TWord* T = FindWord(WT, K.Word);
    ASSERT_TRUE(O && T) << K.Word << ": the cell's text is legible";
    const auto PO = Pixel(Ours, O->XMax + 20, O->YMax + 20);
    const auto PT = Pixel(Theirs, T->XMax + 20, T->YMax + 20);
    for (int I = 0; I < 3; ++I) {
      EXPECT_NEAR(PO[I], K.Expected[I], 6) << K.Word << " channel " << I;
      EXPECT_NEAR(PO[I], PT[I], 12) << K.Word << " channel " << I << " beside LibreOffice";
    }
  }
}

TEST(DocxLayoutConstructs, SymbolCharactersShowTheSymbolsOfTheirFace) {
  NEED_FIXTURES();
  const std::string Ours =
      Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(C.Ours.at("symbols")) + " -");
  // Two "or" signs (U+2228), a right arrow (U+2192) and a check mark (U+2713).
  EXPECT_NE(Ours.find("\u2228\u2228"), std::string::npos) << Ours;
  EXPECT_NE(Ours.find("\u2192"), std::string::npos) << Ours;
  EXPECT_NE(Ours.find("\u2713"), std::string::npos) << Ours;
  EXPECT_EQ(Ours.find("\u00DA"), std::string::npos) << "the Latin letter of the code: " << Ours;
  // Webdings: a heavy check mark (U+2714) and a desert (U+1F3DC) drawn, not the letters of
  // their codes ("aE"); a "b" set in the face (missing here) is the bicycle it shows.
  EXPECT_NE(Ours.find("\u2714\U0001F3DC"), std::string::npos) << Ours;
  EXPECT_EQ(Ours.find("aE"), std::string::npos) << Ours;
  if (!WebdingsFaceInstalled()) {
    EXPECT_NE(Ours.find("\U0001F6B2"), std::string::npos) << Ours;
  }
  const auto P = PageWords(C.Ours.at("symbols"));
  const TWord* Pictos = FindWord(P, "Pictos");
  const TWord* Done = FindWord(P, "done");
  ASSERT_TRUE(Pictos && Done);
  EXPECT_NEAR(Pictos->YMax, Done->YMax, 1.5) << "the pictograms stand on the line";
  // The symbols stand on the line of the words beside them.
  const auto W = PageWords(C.Ours.at("symbols"));
  const TWord* Price = FindWord(W, "Price");
  const TWord* End = FindWord(W, "end");
  ASSERT_TRUE(Price && End);
  EXPECT_NEAR(Price->YMax, End->YMax, 1.5);
}

TEST(DocxLayoutConstructs, ARightTabPastTheMarginAlignsToTheMarginOnTheSameLine) {
  NEED_FIXTURES();
  const auto O = PageWords(C.Ours.at("footer")), T = PageWords(C.Theirs.at("footer"));
  const TWord* Left = FindWord(O, "Left");
  const TWord* Page = FindWord(O, "Page");
  const TWord* Of = FindWord(O, "of");
  ASSERT_TRUE(Left && Page && Of);
  // One line: "Left", "Middle", "Page 1 of 1".
  EXPECT_NEAR(Page->YMin, Left->YMin, 1.0);
  EXPECT_NEAR(Of->YMin, Left->YMin, 1.0);
  // The last word ends at the right margin (612 - 90 points).
  const TWord* Last = nullptr;
  for (const TWord& X : O)
    if (std::abs(X.YMin - Left->YMin) < 1.0) Last = &X;
  ASSERT_TRUE(Last);
  // At the margin at most (the page-count field's room is measured before its value).
  EXPECT_LE(Last->XMax, 522.5);
  EXPECT_GE(Last->XMax, 522.0 - 12.0);
  // The centred word stands where LibreOffice centres it.
  const TWord* MO = FindWord(O, "Middle");
  const TWord* MT = FindWord(T, "Middle");
  ASSERT_TRUE(MO && MT);
  EXPECT_NEAR((MO->XMin + MO->XMax) / 2, (MT->XMin + MT->XMax) / 2, 3.0);
  const TWord* PT = FindWord(T, "Page");
  ASSERT_TRUE(PT);
  EXPECT_NEAR(PT->YMin, FindWord(T, "Left")->YMin, 1.0) << "LibreOffice keeps one line too";
}

TEST(DocxLayoutConstructs, RowsStartingLaterInTheGridAndDefaultCellMargins) {
  NEED_FIXTURES();
  const auto O = PageWords(C.Ours.at("grid")), T = PageWords(C.Theirs.at("grid"));
  for (const char* Word : {"Inset", "Second", "Later", "Last"}) {
    const TWord* A = FindWord(O, Word);
    const TWord* B = FindWord(T, Word);
    ASSERT_TRUE(A && B) << Word;
    EXPECT_NEAR(A->XMin, B->XMin, 2.0) << Word;
  }
  // "Later" stands in the second grid column, under "Second".
  EXPECT_NEAR(FindWord(O, "Later")->XMin, FindWord(O, "Second")->XMin, 1.0);
}

TEST(DocxLayoutConstructs, CellMarginsStatedInPartKeepTheOtherSidesOfTheStyle) {
  NEED_FIXTURES();
  const auto O = PageWords(C.Ours.at("cellmar")), T = PageWords(C.Theirs.at("cellmar"));
  for (const char* Word : {"Derived", "Own", "Plain"})
    ASSERT_TRUE(FindWord(O, Word) && FindWord(T, Word)) << Word;
  // The base's left margin (1440 twips) stands in both styled tables: their text starts an
  // inch right of the plain table's (whose default margin is a tenth of that), where a
  // margin lost to a side stated alone would put it beside the plain table's.
  for (const char* Word : {"Derived", "Own"})
    EXPECT_NEAR(FindWord(O, Word)->XMin - FindWord(O, "Plain")->XMin, 72, 6.0) << Word;
}

TEST(DocxLayoutConstructs, AWideTableOnANarrowPageKeepsItsWordsWhole) {
  NEED_FIXTURES();
  const int Ours = PdfPageCount(C.Ours.at("narrow"));
  const int Theirs = PdfPageCount(C.Theirs.at("narrow"));
  ASSERT_GT(Ours, 0);
  EXPECT_LE(Ours, std::max(1, Theirs)) << "no character-per-line cells";
  const auto O = PageWords(C.Ours.at("narrow"));
  int Whole = 0;
  for (const TWord& X : O) Whole += X.Text == "alpha" || X.Text == "beta";
  EXPECT_EQ(Whole, 24) << "every word of the twelve cells on the page, whole";
  for (const TWord& X : O) EXPECT_LE(X.XMax, 160.5) << X.Text << " inside the page";
}

TEST(DocxLayoutConstructs, ManyColumnsWithAnEnormousGapEndQuickly) {
  TkvHigherRegistrations Higher;
  Higher.WordDocuments = RegisterDOCXDocuments;
  RegisterFrameworkDocuments(Higher);
  TTempDir Dir;
  for (const char* Cols : {"<w:cols w:num=\"45\" w:space=\"2147483647\"/>",
                           "<w:cols w:num=\"16\" w:space=\"-2147483648\"/>",
                           "<w:cols w:num=\"3\" w:equalWidth=\"0\"><w:col w:w=\"2147483647\" "
                           "w:space=\"2147483647\"/><w:col w:w=\"-5\"/><w:col/></w:cols>"}) {
    TDocx D;
    D.Body = Para(TextRun("Columns")) + Section(12240, 1440, Cols);
    const std::string Docx = Dir / "cols.docx";
    std::ofstream(Docx, std::ios::binary) << D.Build();
    const auto Start = std::chrono::steady_clock::now();
    TkvDocumentConverter Conv;
    Conv.ConvertToFile(Docx, ".pdf", Dir.Path(), "cols", "");
    const double S =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    // Well under a second as a rule; the bound only tells an end from a hang.
    EXPECT_LT(S, 20.0) << Cols;
    EXPECT_GE(PdfPageCount(Dir / "cols.pdf"), 1) << Cols;
  }
}

TEST(DocxLayoutConstructs, FramedParagraphsStandWhereTheirFramesDo) {
  NEED_FIXTURES();
  const auto O = PageWords(C.Ours.at("frames")), T = PageWords(C.Theirs.at("frames"));
  // The framed page number ends at the right margin (612 - 72 points), as LibreOffice
  // puts it; the footer line stays at the left.
  const TWord* NO = FindWord(O, "1");
  const TWord* NT = FindWord(T, "1");
  ASSERT_TRUE(NO && NT);
  EXPECT_NEAR(NO->XMax, 540.0, 3.0);
  EXPECT_NEAR(NO->XMax, NT->XMax, 3.0);
  const TWord* FO = FindWord(O, "Footline");
  ASSERT_TRUE(FO);
  EXPECT_NEAR(FO->XMin, 72.0, 2.0);
  // The drop cap stands at the left margin beside the paragraph's first lines: the first
  // word starts right of it, level with its top, where LibreOffice starts it.
  const TWord* CapO = FindWord(O, "W");
  const TWord* OpenO = FindWord(O, "Opening");
  const TWord* OpenT = FindWord(T, "Opening");
  ASSERT_TRUE(CapO && OpenO && OpenT);
  EXPECT_NEAR(CapO->XMin, 72.0, 3.0);
  EXPECT_GE(OpenO->XMin, CapO->XMax - 1.0);
  EXPECT_NEAR(OpenO->XMin, OpenT->XMin, 6.0);
  EXPECT_LT(OpenO->YMin, CapO->YMax) << "the first line beside the cap, not below it";
  // Below the cap the lines start at the margin again.
  double Lowest = 0;
  for (const TWord& X : O)
    if (X.Text != "W" && X.Text != "Footline" && X.Text != "1" && X.XMin < 80)
      Lowest = std::max(Lowest, X.YMin);
  // Three lines of 12 points (about 14 points apart) stand beside the cap.
  EXPECT_GT(Lowest, OpenO->YMin + 2.5 * 13.8) << "lines below the cap return to the margin";
}

}  // namespace
}  // namespace vellumo::kvconv
