// Three places of the Word layout judged beside LibreOffice's conversion of the same
// hand-built DOCX (and, for the page border, Word 97 file): the text after a list number
// that runs past its hanging indent (it goes on to the next tab stop past the number), a
// page border that states some sides only (each stated side where LibreOffice draws it,
// as long as there, the missing side not drawn), and body text kept clear of a picture
// anchored in the header that stands over the body (on every page, also when the header is
// laid out again for each page's number). Then, on their own, the tops of drawings
// aligned within the page, its margins or its top or bottom margin.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/layout/kvWordLayoutManager.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc/word_file.h"
#include "convert/readers/doc_peer.h"
#include "convert/readers/docx/DocxConvertSuite.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;

std::string TextRun(const std::string& Text) {
  return "<w:r><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" w:hAnsi=\"Liberation Serif\"/>"
         "<w:sz w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">" +
         Text + "</w:t></w:r>";
}

std::string Para(const std::string& Runs, const std::string& PPr = "") {
  return "<w:p><w:pPr>" + PPr + "<w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr>" + Runs +
         "</w:p>";
}

// Letter pages, one-inch margins, header and footer half an inch from the page's edges.
std::string Section(const std::string& Extra = "") {
  return "<w:sectPr>" + Extra +
         "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
         "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
         "w:gutter=\"0\"/></w:sectPr>";
}

// ---------------------------------------------------------------- list numbers and tabs

// A list level: its number text, indents (twips) and what follows the number.
std::string Level(int ALevel, const std::string& AText, const std::string& AInd,
                  int AStart = 1, const std::string& AJc = "left") {
  return "<w:lvl w:ilvl=\"" + std::to_string(ALevel) + "\"><w:start w:val=\"" +
         std::to_string(AStart) +
         "\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"" + AText +
         "\"/><w:lvlJc w:val=\"" + AJc + "\"/><w:pPr>" + AInd +
         "</w:pPr><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" w:hAnsi=\"Liberation Serif\"/>"
         "<w:sz w:val=\"24\"/></w:rPr></w:lvl>";
}

std::string ListDefinition(int AId, const std::string& ALevels) {
  return "<w:abstractNum w:abstractNumId=\"" + std::to_string(AId) + "\">" + ALevels +
         "</w:abstractNum>";
}

std::string ListInstance(int AId) {
  return "<w:num w:numId=\"" + std::to_string(AId + 1) + "\"><w:abstractNumId w:val=\"" +
         std::to_string(AId) + "\"/></w:num>";
}

std::string ListPara(int AList, int ALevel, const std::string& AText,
                     const std::string& AExtra = "") {
  return Para(TextRun(AText), "<w:numPr><w:ilvl w:val=\"" + std::to_string(ALevel) +
                                  "\"/><w:numId w:val=\"" + std::to_string(AList + 1) +
                                  "\"/></w:numPr>" + AExtra);
}

TDocx ListTabsDocx() {
  TDocx D;
  // 0: a wide number ("Article 1.", about 50 points) at a quarter-inch hanging indent.
  // 1: "10.1.1" on its third level, at an indent of an inch less a quarter.
  // 2: a wide number at a first-line indent of half an inch, no hanging indent.
  // 3: a short number that ends before its indent (the text at the indent).
  // 4: a right-aligned number ending at its position.
  D.Numbering =
      ListDefinition(0, Level(0, "Article %1.", "<w:ind w:left=\"720\" w:hanging=\"360\"/>")) +
      ListDefinition(1, Level(0, "%1.", "<w:ind w:left=\"360\" w:hanging=\"360\"/>", 10) +
                            Level(1, "%1.%2.", "<w:ind w:left=\"720\" w:hanging=\"360\"/>") +
                            Level(2, "%1.%2.%3", "<w:ind w:left=\"1440\" w:hanging=\"360\"/>")) +
      ListDefinition(2, Level(0, "Article %1.", "<w:ind w:left=\"0\" w:firstLine=\"720\"/>")) +
      ListDefinition(3, Level(0, "%1.", "<w:ind w:left=\"1440\" w:hanging=\"720\"/>")) +
      ListDefinition(4, Level(0, "(%1)", "<w:ind w:left=\"1080\" w:hanging=\"360\"/>", 1,
                              "right")) +
      ListInstance(0) + ListInstance(1) + ListInstance(2) + ListInstance(3) + ListInstance(4);
  // Word's default stops, every half inch (LibreOffice's own default differs).
  D.Settings = "<w:defaultTabStop w:val=\"720\"/>";
  D.Body = ListPara(0, 0, "Alpha") + ListPara(0, 0, "Bravo words") + ListPara(1, 0, "Ten") +
           ListPara(1, 1, "Tenone") + ListPara(1, 2, "Charlie") +
           ListPara(0, 0, "Delta", "<w:tabs><w:tab w:val=\"left\" w:pos=\"2304\"/></w:tabs>") +
           ListPara(2, 0, "Echo") + ListPara(3, 0, "Foxtrot") + ListPara(4, 0, "Golf") +
           Section();
  return D;
}

// ---------------------------------------------------------------- page borders

std::string Side(const std::string& AName, int ASpace) {
  return "<w:" + AName + " w:val=\"single\" w:sz=\"12\" w:space=\"" + std::to_string(ASpace) +
         "\" w:color=\"FF0000\"/>";
}

TDocx BorderDocx(const std::string& AOffsetFrom, const std::vector<std::string>& ASides,
                 int ASpace) {
  TDocx D;
  std::string Sides;
  for (const std::string& S : ASides) Sides += Side(S, ASpace);
  D.Body = Para(TextRun("Bordered page")) +
           Section("<w:pgBorders w:offsetFrom=\"" + AOffsetFrom + "\">" + Sides +
                   "</w:pgBorders>");
  return D;
}

// ---------------------------------------------------------------- header picture

constexpr int64_t Inch = 914400;

std::string RedPng() {
  if (!HaveTool("convert")) return {};
  return Capture(Tool("convert") +
                 " -size 96x96 xc:red -define png:exclude-chunks=date,time png:-");
}

// A picture AW x AH (EMU) anchored at (AX, AY) from what AFromX and AFromY name, with the
// wrap given.
std::string AnchoredPicture(int64_t AX, int64_t AY, int64_t AW, int64_t AH,
                            const std::string& AWrap, const std::string& AFromX = "page",
                            const std::string& AFromY = "page") {
  return "<w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"114300\" "
         "distR=\"114300\" simplePos=\"0\" relativeHeight=\"3\" behindDoc=\"0\" locked=\"0\" "
         "layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/>"
         "<wp:positionH relativeFrom=\"" + AFromX + "\"><wp:posOffset>" + std::to_string(AX) +
         "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"" + AFromY +
         "\"><wp:posOffset>" +
         std::to_string(AY) + "</wp:posOffset></wp:positionV><wp:extent cx=\"" +
         std::to_string(AW) + "\" cy=\"" + std::to_string(AH) +
         "\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>" + AWrap +
         "<wp:docPr id=\"5\" name=\"Logo\"/><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr>"
         "<pic:cNvPr id=\"0\" name=\"red.png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
         "<a:blip r:embed=\"rIdImg\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
         "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
         std::to_string(AW) + "\" cy=\"" + std::to_string(AH) +
         "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
         "</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
}

std::string PageField() {
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE "
         "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
         TextRun("1") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// A header holding APicture (after "Letterhead" and, when APageField, the page number)
// over two pages of body text.
TDocx HeaderPictureDocx(const std::string& APng, const std::string& APicture,
                        bool APageField = false) {
  TDocx D;
  D.Parts.push_back({"rIdH1", "header", "header1.xml",
                     "<w:hdr " + docxtest::W + ">" +
                         Para(TextRun("Letterhead ") + (APageField ? PageField() : "") +
                              APicture) +
                         "</w:hdr>"});
  D.PartRels["word/_rels/header1.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rIdImg\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
      "Target=\"media/red.png\"/></Relationships>";
  D.Media["word/media/red.png"] = APng;
  std::string Body;
  const std::string Words =
      "Body text runs across the page from margin to margin and wraps round the picture "
      "that the header holds, line after line, ";
  for (int K = 0; K < 2; ++K) {
    for (int P = 0; P < 4; ++P) Body += Para(TextRun(Words + Words + "end" + std::to_string(P)));
    if (K == 0) Body += Para("<w:r><w:br w:type=\"page\"/></w:r>");
  }
  D.Body = Body + Section("<w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>");
  return D;
}

// ---------------------------------------------------------------- conversions

std::map<std::string, TDocx> Fixtures() {
  std::map<std::string, TDocx> F;
  F["listtabs"] = ListTabsDocx();
  F["border_page"] = BorderDocx("page", {"top", "left", "right"}, 24);
  F["border_text"] = BorderDocx("text", {"top", "left", "right"}, 4);
  F["border_notop"] = BorderDocx("page", {"left", "bottom", "right"}, 24);
  F["border_toponly"] = BorderDocx("page", {"top"}, 24);
  const std::string Png = RedPng();
  if (!Png.empty()) {
    // A picture an inch and a half square, its left edge 5.5 inches from the page's left
    // (an inch inside the right margin), its top 1.25 inches from the page's top: over the
    // body's first lines. Placed from the page; from the margin and the header's
    // paragraph (half an inch from the page's top) in a header laid out again for every
    // page.
    const std::string Square = "<wp:wrapSquare wrapText=\"bothSides\"/>";
    F["header_square"] = HeaderPictureDocx(
        Png, AnchoredPicture(11 * Inch / 2, 5 * Inch / 4, 3 * Inch / 2, 3 * Inch / 2, Square));
    F["header_square_relative"] = HeaderPictureDocx(
        Png,
        AnchoredPicture(9 * Inch / 2, 3 * Inch / 4, 3 * Inch / 2, 3 * Inch / 2, Square, "margin",
                        "paragraph"),
        true);
    // Wrapped top and bottom at the margin's left, three quarters of an inch tall: the
    // body begins below it.
    F["header_topbottom"] = HeaderPictureDocx(
        Png, AnchoredPicture(Inch, 5 * Inch / 4, 3 * Inch / 2, 3 * Inch / 4, "<wp:wrapTopAndBottom/>"));
  }
  return F;
}

using TConverted = docxtest::TDocxBesideLibreOffice;

const TConverted& Converted() {
  static const std::unique_ptr<TConverted> C =
      docxtest::ConvertBesideLibreOffice(Fixtures(), {"pdftotext", "pdftoppm"});
  return *C;
}

#define NEED_FIXTURES()              \
  const TConverted& C = Converted(); \
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;

// ---------------------------------------------------------------- list numbers and tabs

TEST(WordListTabsBordersHeaderWrap, TextAfterANumberPastItsIndentGoesToTheNextStop) {
  NEED_FIXTURES();
  const auto O = PageWords(C.Ours.at("listtabs"), 1), T = PageWords(C.Theirs.at("listtabs"), 1);
  // The first word after each number (points from the page's left; the margin is at 72),
  // with where it stands.
  struct TCase {
    const char* Word;
    double X;
    const char* Why;
  };
  const TCase Cases[] = {
      {"Alpha", 144, "\"Article 1.\" ends past the quarter-inch indent: the next half inch"},
      {"Bravo", 144, "likewise; the label stays one, its words together"},
      {"Ten", 90, "\"10.\" ends before its indent: the text at the indent"},
      {"Tenone", 144, "\"10.1.\" ends past its indent: the next default stop"},
      {"Charlie", 180, "\"10.1.1\" ends past its indent: the next default stop"},
      {"Delta", 187.2, "a stop of the paragraph's own past the number"},
      {"Echo", 180, "a number at a first-line indent, no hanging: the next default stop"},
      {"Foxtrot", 144, "a short number: the text at its indent"},
      {"Golf", 126, "a right-aligned number ending at its position"},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(std::string(K.Word) + ": " + K.Why);
    const TPageWord* WO = FindWord(O, K.Word);
    const TPageWord* WT = FindWord(T, K.Word);
    ASSERT_TRUE(WO && WT);
    EXPECT_NEAR(WO->XMin, WT->XMin, 1.5);
    EXPECT_NEAR(WO->XMin, K.X, 1.5);
  }
  // A label of two words stands whole at its position, its second word where it follows
  // the first (not pushed on as if the label had ended).
  std::vector<const TPageWord*> Numbers;
  for (const TPageWord& W : O)
    if (W.Text == "1." || W.Text == "2." || W.Text == "3.") Numbers.push_back(&W);
  ASSERT_GE(Numbers.size(), 3u);
  for (const TPageWord* N : {Numbers[0], Numbers[1], Numbers[2]}) {
    SCOPED_TRACE(N->Text);
    EXPECT_NEAR(N->XMin, 126.4, 1.5);
  }
}

// ---------------------------------------------------------------- page borders

// The long red lines of a page at 50 dpi: the rows (horizontal lines) and columns
// (vertical lines) where they run, and their extent.
struct TBorderLines {
  std::vector<int> Rows, Cols;
  std::array<int, 4> Box{-1, -1, -1, -1};
};

TBorderLines RedLines(const TRaster& R) {
  TBorderLines L;
  auto Red = [&](int X, int Y) { return testdoc::Near(R, X, Y, {255, 0, 0}, 110); };
  auto Cluster = [](const std::vector<int>& AAt) {
    std::vector<int> Out;
    for (size_t K = 0; K < AAt.size(); ++K)
      if (K == 0 || AAt[K] > AAt[K - 1] + 1) Out.push_back(AAt[K]);
    return Out;
  };
  std::vector<int> Rows, Cols;
  for (int Y = 0; Y < R.Height; ++Y) {
    int N = 0;
    for (int X = 0; X < R.Width; ++X) N += Red(X, Y);
    if (N > R.Width / 3) Rows.push_back(Y);
  }
  for (int X = 0; X < R.Width; ++X) {
    int N = 0;
    for (int Y = 0; Y < R.Height; ++Y) N += Red(X, Y);
    if (N > R.Height / 4) Cols.push_back(X);
  }
  L.Rows = Cluster(Rows);
  L.Cols = Cluster(Cols);
  L.Box = testdoc::ColourBox(R, {255, 0, 0}, 110);
  return L;
}

void ExpectSameLines(const TBorderLines& AOurs, const TBorderLines& ATheirs) {
  ASSERT_EQ(AOurs.Rows.size(), ATheirs.Rows.size());
  ASSERT_EQ(AOurs.Cols.size(), ATheirs.Cols.size());
  for (size_t K = 0; K < AOurs.Rows.size(); ++K) EXPECT_NEAR(AOurs.Rows[K], ATheirs.Rows[K], 2);
  for (size_t K = 0; K < AOurs.Cols.size(); ++K) EXPECT_NEAR(AOurs.Cols[K], ATheirs.Cols[K], 2);
  // The lines' lengths: the box of all the red.
  for (int K = 0; K < 4; ++K) EXPECT_NEAR(AOurs.Box[K], ATheirs.Box[K], 2) << "box side " << K;
}

TEST(WordListTabsBordersHeaderWrap, PageBorderSidesEndAtTheMarginOfAMissingSide) {
  NEED_FIXTURES();
  // At 50 dpi a Letter page is 425 x 550 pixels; its one-inch margins lie at 50 from
  // each edge, 24 points of space at about 17.
  struct TCase {
    const char* Name;
    size_t Rows, Cols;
    int Top, Bottom;  // where the vertical lines run (-1: none)
  };
  const TCase Cases[] = {
      {"border_page", 1, 2, 17, 500},    // no bottom: the sides end at the bottom margin
      {"border_text", 1, 2, 47, 500},    // from the text, likewise
      {"border_notop", 1, 2, 50, 533},   // no top: the sides begin at the top margin
      {"border_toponly", 1, 0, -1, -1},  // the top alone, from margin to margin
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    const TRaster Me = RenderPage(C.Ours.at(K.Name), 1, C.Dir.Path(), 50),
                  Them = RenderPage(C.Theirs.at(K.Name), 1, C.Dir.Path(), 50);
    ASSERT_FALSE(Me.Empty() || Them.Empty());
    const TBorderLines O = RedLines(Me), T = RedLines(Them);
    EXPECT_EQ(O.Rows.size(), K.Rows);
    EXPECT_EQ(O.Cols.size(), K.Cols);
    if (K.Top >= 0) {
      EXPECT_NEAR(O.Box[1], K.Top, 3);
      EXPECT_NEAR(O.Box[3], K.Bottom, 3);
    } else {
      EXPECT_NEAR(O.Box[0], 50, 3) << "the top line begins at the left margin";
      EXPECT_NEAR(O.Box[2], 375, 3) << "and ends at the right one";
    }
    ExpectSameLines(O, T);
  }
}

// A Word 97 file's section border of three sides (top, left, right; 1.5 points, red, 20
// points from the page's edges): the sides end at the bottom margin, nothing is drawn at
// the foot, beside LibreOffice's PDF of the same file.
TEST(WordListTabsBordersHeaderWrap, DocPageBorderWithoutBottomBesideLibreOffice) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler is missing";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  using namespace wordfile;
  TWordFile F;
  F.Main = "Three sides\r";
  F.Section = true;
  std::string Sides;
  // sprmSBrcTop, sprmSBrcLeft, sprmSBrcRight: 12 eighths of a point, single, red (6), 20
  // points of space; measured from the page's edges (sprmSPgbProp, offset from page).
  for (const char* S : {"\x2B\x70", "\x2C\x70", "\x2E\x70"})
    Sides += std::string(S, 2) + std::string("\x0C\x01\x06\x14", 4);
  F.SectionSprms = LetterPage(1440) + Sides + std::string("\x2F\x52\x20\x00", 4);
  TTempDir Dir;
  const std::string File = F.File();
  WriteFileBytes(Dir / "three.doc", std::vector<uint8_t>(File.begin(), File.end()));
  TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(Dir / "three.doc", ".pdf", Dir.Path(), "ours", "").has_value());
  const TRaster Me = RenderPage(Dir / "ours.pdf", 1, Dir.Path(), 50);
  ASSERT_FALSE(Me.Empty());
  const TBorderLines O = RedLines(Me);
  EXPECT_EQ(O.Rows.size(), 1u) << "the top only";
  ASSERT_EQ(O.Cols.size(), 2u);
  EXPECT_NEAR(O.Box[1], 14, 3) << "20 points from the top";
  EXPECT_NEAR(O.Box[3], 500, 3) << "the sides end at the bottom margin";
  const std::string Peer = PeerPdf(Dir, Dir / "three.doc");
  if (Peer.empty()) GTEST_SKIP() << "LibreOffice wrote no PDF";
  const TRaster Them = RenderPage(Peer, 1, Dir.Path(), 50);
  ASSERT_FALSE(Them.Empty());
  ExpectSameLines(O, RedLines(Them));
}

// ---------------------------------------------------------------- header picture

// The picture's box on a page at 50 dpi (the red), ours where LibreOffice has it.
std::array<int, 4> PictureBox(const std::string& APdf, int APage, const std::string& AScratch) {
  const TRaster R = RenderPage(APdf, APage, AScratch, 50);
  if (R.Empty()) return {-1, -1, -1, -1};
  return testdoc::ColourBox(R, {255, 0, 0}, 60);
}

TEST(WordListTabsBordersHeaderWrap, BodyTextWrapsRoundAPictureOfTheHeaderOnEveryPage) {
  NEED_FIXTURES();
  if (!C.Ours.count("header_square")) GTEST_SKIP() << "ImageMagick is missing";
  struct TCase {
    const char* Name;
    double Left, Top, Right, Bottom;  // the picture (points)
    bool Beside;                      // text stands beside it (else only above and below)
  };
  const TCase Cases[] = {
      {"header_square", 396, 90, 504, 198, true},
      {"header_square_relative", 396, 90, 504, 198, true},
      {"header_topbottom", 72, 90, 180, 144, false},
  };
  for (const TCase& K : Cases) {
    for (int Page : {1, 2}) {
      SCOPED_TRACE(std::string(K.Name) + " page " + std::to_string(Page));
      // The picture where the header puts it, every page alike, as LibreOffice has it.
      const auto Mine = PictureBox(C.Ours.at(K.Name), Page, C.Dir.Path());
      const auto Theirs = PictureBox(C.Theirs.at(K.Name), Page, C.Dir.Path());
      ASSERT_GE(Mine[0], 0);
      ASSERT_GE(Theirs[0], 0);
      for (int S = 0; S < 4; ++S) EXPECT_NEAR(Mine[S], Theirs[S], 2) << "side " << S;
      EXPECT_NEAR(Mine[0], K.Left * 50 / 72, 2);
      EXPECT_NEAR(Mine[1], K.Top * 50 / 72, 2);
      // No word of the body on the picture (or within its distance from the text, 9
      // points either side of a square wrap); beside a square one, words on its left.
      const auto O = PageWords(C.Ours.at(K.Name), Page), T = PageWords(C.Theirs.at(K.Name), Page);
      int Beside = 0;
      for (const TPageWord& W : O) {
        if (W.Text == "Letterhead" || W.YMax <= K.Top || W.YMin >= K.Bottom) continue;
        SCOPED_TRACE(W.Text);
        EXPECT_TRUE(W.XMax <= K.Left - 8 || W.XMin >= K.Right + 8)
            << "at " << W.XMin << ".." << W.XMax << ", " << W.YMin;
        ++Beside;
      }
      EXPECT_EQ(Beside > 0, K.Beside);
      // The paragraphs end on the lines where LibreOffice ends them.
      for (const char* End : {"end0", "end1", "end2", "end3"}) {
        SCOPED_TRACE(End);
        const TPageWord* WO = FindWord(O, End);
        const TPageWord* WT = FindWord(T, End);
        ASSERT_TRUE(WO && WT);
        EXPECT_NEAR(WO->YMin, WT->YMin, 4.0);
        EXPECT_NEAR(WO->XMin, WT->XMin, 6.0);
      }
    }
  }
}

// ---------------------------------------------------------------- vertical alignment

TEST(WordListTabsBordersHeaderWrap, DrawingsAlignWithinTheirBandOfThePage) {
  // A Letter page 1056 tall, top margin 96, bottom margin 120; drawings 100 tall (101 for
  // a centre that falls on a half, which goes to the even neighbour).
  TkvSection S;
  S.PageMargin->Top = 96;
  S.PageMargin->Bottom = 120;
  struct TCase {
    TkvVRelativePosition From;
    TkvDrawingVAlignment Align;
    int32_t Height, Odd, Even;  // the top on an odd and on an even page
  };
  const TCase Cases[] = {
      {vrpPage, dvaTop, 100, 0, 0},
      {vrpPage, dvaCenter, 100, 478, 478},
      {vrpPage, dvaCenter, 101, 478, 478},
      {vrpPage, dvaBottom, 100, 956, 956},
      {vrpPage, dvaInside, 100, 0, 956},
      {vrpPage, dvaOutside, 100, 956, 0},
      {vrpMargin, dvaTop, 100, 96, 96},
      {vrpMargin, dvaCenter, 100, 466, 466},
      {vrpMargin, dvaCenter, 101, 466, 466},
      {vrpMargin, dvaBottom, 100, 836, 836},
      {vrpMargin, dvaInside, 100, 96, 836},
      {vrpMargin, dvaOutside, 100, 836, 96},
      {vrpTopMargin, dvaTop, 100, 0, 0},
      {vrpTopMargin, dvaCenter, 100, -2, -2},
      {vrpTopMargin, dvaBottom, 100, -4, -4},
      {vrpTopMargin, dvaInside, 100, 0, -4},
      {vrpTopMargin, dvaOutside, 100, -4, 0},
      {vrpBottomMargin, dvaTop, 100, 936, 936},
      {vrpBottomMargin, dvaCenter, 100, 946, 946},
      {vrpBottomMargin, dvaCenter, 101, 946, 946},
      {vrpBottomMargin, dvaBottom, 100, 956, 956},
      {vrpBottomMargin, dvaInside, 100, 936, 956},
      {vrpBottomMargin, dvaOutside, 100, 956, 936},
      {vrpInsideMargin, dvaTop, 100, 0, 936},
      {vrpOutsideMargin, dvaCenter, 100, -2, 946},
      {vrpInsideMargin, dvaBottom, 100, -4, 956},
      {vrpInsideMargin, dvaInside, 100, 7, 7},  // keeps its offset
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(std::to_string(K.From) + "/" + std::to_string(K.Align) + "/" +
                 std::to_string(K.Height));
    for (int32_t Page : {1, 2}) {
      TkvWordImage I(static_cast<TStream*>(nullptr));
      I.SetWidth(50);
      I.SetHeight(K.Height);
      I.SetY(7);
      I.VRelativePosition = K.From;
      I.VAlignment = K.Align;
      TkvDrawingLayoutEngine E;
      E.PageNumber = Page;
      E.PositionDrawing(&I, I, &S, TRect(96, 96, 720, 936), false);
      EXPECT_EQ(I.GetY(), Page == 1 ? K.Odd : K.Even) << "page " << Page;
    }
  }
}

}  // namespace
}  // namespace vellumo::kvconv
