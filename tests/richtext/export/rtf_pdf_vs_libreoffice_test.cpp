// RTF to PDF through the batch core's rich-text road beside LibreOffice's conversion of the
// same files (one soffice run for the program, with a private profile). The fixtures are
// written here; each states the page the road uses (A4, 1875 twips left and right, 1515 top
// and bottom: the page margins plus the viewer's 5 pixels), so both sides lay out the same
// text column. Compared: the whole text, page counts, each page drawn at 50 dpi, the right
// edge of right-aligned and justified lines, qpdf's check and embedded fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/core/RtfToPdf.h"
#include "RtfPdfPairs.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

const char* const kPage =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}{\\f1 Liberation Sans;}}"
    "\\paperw11906\\paperh16838\\margl1875\\margr1875\\margt1515\\margb1515 ";

const char* const kSentence =
    "The quick brown fox jumps over the lazy dog while the patient reader follows every "
    "word of this sentence to its end. ";

std::string Body(int Sentences) {
  std::string S;
  for (int i = 0; i < Sentences; ++i) S += kSentence;
  return S;
}

// A short document: headings kept with their text, plain, right-aligned and justified
// paragraphs, and a page break.
std::string ShortDoc() {
  std::string S = kPage;
  S += "\\pard\\keepn\\sa120\\f1\\fs32\\b Heading one\\b0\\par ";
  for (int i = 0; i < 6; ++i) S += "\\pard\\sa120\\f0\\fs24 " + Body(3) + "\\par ";
  S += "\\pard\\qr\\sa120\\f0\\fs24 Flush right ends here.\\par ";
  S += "\\pard\\qj\\sa120\\f0\\fs24 " + Body(4) + "Justified closing.\\par ";
  S += "\\pard\\sa120\\f0\\fs24 Last words before the break.\\par ";
  S += "\\page\\pard\\keepn\\sa120\\f1\\fs32\\b Heading two\\b0\\par ";
  for (int i = 0; i < 3; ++i) S += "\\pard\\sa120\\f0\\fs24 " + Body(2) + "\\par ";
  return S + "}";
}

// A long document: tens of pages of plain paragraphs.
std::string LongDoc() {
  std::string S = kPage;
  for (int i = 1; i <= 300; ++i)
    S += "\\pard\\sa120\\f0\\fs24 Paragraph " + std::to_string(i) + ". " + Body(2) + "\\par ";
  return S + "}";
}

// A table of fixed column widths, a shaded cell and bordered cells between paragraphs.
std::string TableDoc() {
  std::string S = kPage;
  S += "\\pard\\sa120\\f0\\fs24 Before the table.\\par ";
  const std::string Cell = "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
                           "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
  const char* Words[2][3] = {{"Alpha", "Bravo", "Charlie"}, {"Delta", "Echo", "Foxtrot"}};
  for (auto& Row : Words) {
    S += "\\trowd\\trgaph108" + Cell + "\\cellx2000" + Cell + "\\cellx5000" + Cell +
         "\\cellx9000 ";
    for (const char* W : Row) S += std::string("\\pard\\intbl\\f0\\fs24 ") + W + "\\cell ";
    S += "\\row ";
  }
  S += "\\pard\\sa120\\f0\\fs24 After the table.\\par ";
  return S + "}";
}

// A numbered list between plain paragraphs.
std::string ListDoc() {
  std::string S = kPage;
  S += "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1"
       "\\levelfollow0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
       "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0"
       "\\ls1}}";
  S += "\\pard\\sa120\\f0\\fs24 Before the list.\\par ";
  for (const char* W : {"Kilo", "Lima", "Mike"})
    S += std::string("\\pard\\ls1\\fi-360\\li720\\f0\\fs24 ") + W + " item\\par ";
  S += "\\pard\\sa120\\f0\\fs24 After the list.\\par ";
  return S + "}";
}

// A numbered list of 120 entries under a hanging indent of a quarter inch: up to "99." the
// numbers fit the room before the text, from "100." on they are wider than it.
std::string WideListDoc() {
  std::string S = kPage;
  S += "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1"
       "\\levelfollow0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
       "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0"
       "\\ls1}}";
  for (int i = 1; i <= 120; ++i)
    S += "\\pard\\ls1\\fi-360\\li720\\f0\\fs24 entry k" + std::to_string(i) + "\\par ";
  return S + "}";
}

// Lists inside a footnote, an endnote, a text box and a table cell that breaks over a page:
// in each place a numbered list ("1.", "2."), a lettered one ("a)", "b)") and a bulleted
// one, each place with lists of its own so that no numbering runs on from another place.
// The words name the place: "fn", "en", "tb", "tc".
const char* const kNoteListPlaces[] = {"fn", "en", "tb", "tc"};
// Filler lines before the cell's lists put the page break between "two" and "alpha".
std::string NoteListsDoc(int Filler) {
  std::string S = kPage;
  S += "{\\*\\listtable";
  for (int Place = 0; Place < 4; ++Place) {
    const std::string Id = std::to_string(Place * 3 + 1), Id2 = std::to_string(Place * 3 + 2),
                      Id3 = std::to_string(Place * 3 + 3);
    S += "{\\list\\listtemplateid" + Id + "{\\listlevel\\levelnfc0\\levelstartat1\\levelfollow0"
         "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}\\listid" + Id + "}";
    S += "{\\list\\listtemplateid" + Id2 + "{\\listlevel\\levelnfc4\\levelstartat1\\levelfollow0"
         "{\\leveltext\\'02\\'00);}{\\levelnumbers\\'01;}\\fi-360\\li720}\\listid" + Id2 + "}";
    S += "{\\list\\listtemplateid" + Id3 + "{\\listlevel\\levelnfc23\\levelstartat1\\levelfollow0"
         "{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}\\fi-360\\li720}\\listid" + Id3 + "}";
  }
  S += "}{\\*\\listoverridetable";
  for (int Id = 1; Id <= 12; ++Id)
    S += "{\\listoverride\\listid" + std::to_string(Id) + "\\listoverridecount0\\ls" +
         std::to_string(Id) + "}";
  S += "}";
  auto Lists = [](int Place, const std::string& Para) {
    const std::string Tag = kNoteListPlaces[Place];
    std::string L;
    const int First = Place * 3 + 1;
    const char* Words[] = {"one", "two", "alpha", "beta", "dot"};
    for (int i = 0; i < 5; ++i)
      L += "\\pard" + Para + "\\ls" + std::to_string(First + (i < 2 ? 0 : i < 4 ? 1 : 2)) +
           "\\fi-360\\li720\\f0\\fs24 " + Tag + " " + Words[i] + (i < 4 ? "\\par " : "");
    return L;
  };
  S += "\\pard\\f0\\fs24 A footnote{\\super\\chftn}{\\footnote\\pard\\f0\\fs20{\\super\\chftn}"
       " Note head\\par " + Lists(0, "") + "} and an endnote{\\super\\chftn}{\\footnote\\ftnalt"
       "\\pard\\f0\\fs20{\\super\\chftn} End head\\par " + Lists(1, "") + "}.\\par ";
  S += "{\\shp{\\*\\shpinst\\shpleft0\\shptop4000\\shpright6000\\shpbottom7000\\shpbxmargin"
       "\\shpbymargin\\shpwr3{\\shptxt\\pard\\f0\\fs24 Box head\\par " + Lists(2, "") + "}}}"
       "\\pard\\f0\\fs24 Text before the box.\\page ";
  S += "\\trowd\\cellx8000 ";
  for (int i = 1; i <= Filler; ++i)
    S += "\\pard\\intbl\\f0\\fs24 Filler line " + std::to_string(i) + "\\par ";
  S += Lists(3, "\\intbl") + "\\cell\\row \\pard\\f0\\fs24 After the table.\\par ";
  return S + "}";
}

// A paragraph boxed by single borders (with padding) and a horizontal line: an empty
// paragraph with a bottom border, as horizontal lines are written to RTF.
std::string BordersDoc() {
  std::string S = kPage;
  S += "\\pard\\sa240\\f0\\fs24 Before the box.\\par ";
  std::string Box;
  for (const char* Side : {"t", "l", "b", "r"})
    Box += std::string("\\brdr") + Side + "\\brdrs\\brdrw20\\brsp80";
  S += "\\pard" + Box + "\\sa240\\f0\\fs24 " + Body(2) + "\\par ";
  S += "\\pard\\sa240\\f0\\fs24 Between the box and the line.\\par ";
  S += "\\pard\\brdrb\\brdrs\\brdrw15\\sa240\\f0\\fs6\\par ";
  S += "\\pard\\sa120\\f0\\fs24 After the line.\\par ";
  return S + "}";
}

// Notes, fields, tabs and tables with merged and nested cells: a tab stop, a page field in
// the body text, a footnote on the first page, a widow/orphan-controlled paragraph running
// over a page end, a table whose first row merges two cells across and whose first column
// merges two rows down, and a table nested in a cell.
std::string NotesDoc() {
  std::string S = kPage;
  S += "\\widowctrl\\pard\\tx3000\\sa120\\f0\\fs24 Left\\tab Tabbed on page "
       "{\\field{\\*\\fldinst PAGE}{\\fldrslt 9}}.\\par ";
  S += "\\pard\\sa120\\f0\\fs24 A sentence with a note{\\super\\chftn}{\\footnote\\pard\\f0\\fs20"
       "{\\super\\chftn} The footnote body.} and more words after it.\\par ";
  const std::string Cell = "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
                           "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
  S += "\\trowd\\trgaph108" + Cell + "\\clvmgf\\cellx3000" + Cell + "\\clmgf\\cellx6000" + Cell +
       "\\clmrg\\cellx9000 \\pard\\intbl\\f0\\fs24 Tall\\cell Wide\\cell \\cell \\row ";
  S += "\\trowd\\trgaph108" + Cell + "\\clvmrg\\cellx3000" + Cell + "\\cellx6000" + Cell +
       "\\cellx9000 \\pard\\intbl\\f0\\fs24 \\cell Golf\\cell "
       "\\pard\\intbl\\itap2 Inner\\nestcell{\\*\\nesttableprops\\trowd\\trgaph108" + Cell +
       "\\cellx7500" + Cell + "\\cellx8800\\nestrow}"
       "\\pard\\intbl\\itap2 Pair\\nestcell{\\*\\nesttableprops\\trowd\\trgaph108" + Cell +
       "\\cellx7500" + Cell + "\\cellx8800\\nestrow}\\pard\\intbl Hotel\\cell \\row ";
  for (int i = 1; i <= 7; ++i)
    S += "\\pard\\sa120\\f0\\fs24 Filler " + std::to_string(i) + ". " + Body(4) + "\\par ";
  S += "\\pard\\sa120\\f0\\fs24 Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 9}} ends here.\\par ";
  return S + "}";
}

// A blue picture between paragraphs (160 x 80 pixels shown at 2400 x 1200 twips, centred),
// and an endnote after the text.
std::string PictureDoc() {
  const char* Png =
      "89504e470d0a1a0a0000000d49484452000000a0000000500802000000113fe963000000954944415478daed"
      "d1410d000008c4b0538212fc075998e0459a4cc19aead1e3620160011660011660011660c0022cc0022cc002"
      "2cc0800558800558800558800518b0000bb0000bb0000b3060011660011660011660c0022cc0022cc0022cc0"
      "020c58800558800558800518b0000bb0000bb0000b306017000bb0000bb0000bb00003166001166001166001"
      "062cc0022cc002acab167c72a749baaefedf0000000049454e44ae426082";
  std::string S = kPage;
  S += "\\aenddoc\\pard\\sa120\\f0\\fs24 Above the picture.\\par ";
  S += std::string("\\pard\\qc\\sa120{\\pict\\pngblip\\picw160\\pich80\\picwgoal2400"
                   "\\pichgoal1200 ") + Png + "}\\par ";
  S += "\\pard\\sa120\\f0\\fs24 Below the picture, with an endnote{\\super\\chftn}"
       "{\\footnote\\ftnalt\\pard\\f0\\fs20{\\super\\chftn} The endnote body.} here.\\par ";
  return S + "}";
}

// A long table: a heading row repeated on every page over 70 rows, then a row taller than a
// page (one cell of 70 lines).
std::string LongTableDoc() {
  std::string S = kPage;
  const std::string Cell = "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
                           "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
  const std::string Row = "\\trowd\\trgaph108" + Cell + "\\cellx3000" + Cell + "\\cellx9000 ";
  S += "\\pard\\sa120\\f0\\fs24 Before the table.\\par ";
  S += "\\trowd\\trhdr\\trgaph108" + Cell + "\\cellx3000" + Cell +
       "\\cellx9000 \\pard\\intbl\\f0\\fs24 Heading\\cell Values\\cell \\row ";
  for (int i = 1; i <= 70; ++i)
    S += Row + "\\pard\\intbl\\f0\\fs24 Row" + std::to_string(i) + "\\cell Value " +
         std::to_string(i) + "\\cell \\row ";
  S += Row + "\\pard\\intbl\\f0\\fs24 Tall\\cell ";
  for (int i = 1; i <= 70; ++i) S += "Line" + std::to_string(i) + (i < 70 ? "\\par " : "");
  S += "\\cell \\row \\pard\\sa120\\f0\\fs24 After the table.\\par ";
  return S + "}";
}

// Paragraphs and a run that name styles and write nothing else: the style sheet's entries
// give the heading another font, size, weight and spacing, the quotation an indent, size
// and slant, and the character style a weight.
std::string StylesDoc() {
  std::string S =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}{\\f1 Liberation Sans;}}"
      "{\\stylesheet{\\s0\\f0\\fs24 Normal;}"
      "{\\s1\\sb480\\sa240\\keepn\\b\\f1\\fs48 Heading 1;}"
      "{\\s2\\li1440\\sa120\\i\\fs20 Quote;}{\\*\\cs10\\b Strong;}}";
  S += std::string(kPage).substr(std::string(kPage).find("\\paperw"));
  S += "\\pard\\s1 Title\\par\\pard\\s0 Body words {\\cs10 Strong} after.\\par "
       "\\pard\\s2 Quoted words.\\par\\pard\\s0 Last words.\\par}";
  return S;
}

// A document pandoc writes from Markdown (headings, emphasis, bullet and numbered lists, a
// table with a right-aligned column), with this road's page stated after its header; empty
// when pandoc is not installed.
std::string PandocDoc(const std::string& Folder) {
  if (!HaveTool("pandoc")) return "";
  const std::string Md = Folder + "/pandoc.md";
  const std::string Text =
      "# First heading\n\nPlain paragraph with *emphasis* and **strong** words. " + Body(3) +
      "\n\n- Apple item\n- Banana item\n\n1. One step\n2. Two step\n\n"
      "| Name | Count |\n|------|------:|\n| Pear | 3 |\n| Plum | 12 |\n\n"
      "## Second heading\n\nClosing paragraph. " + Body(2) + "\n";
  WriteFileBytes(Md, std::vector<uint8_t>(Text.begin(), Text.end()));
  std::string Rtf = Capture(Tool("pandoc") + " -s -t rtf " + Quote(Md));
  const size_t At = Rtf.find("\\widowctrl");
  if (At == std::string::npos) return "";
  return Rtf.insert(At, std::string(kPage).substr(std::string(kPage).find("\\paperw")));
}

// Lines of exactly 240 twips (16 pixels: line spacing is kept in whole pixels): the text
// column of 13808 twips holds 57 of them on either side, with half a line to spare, so both
// sides break lines and pages at the same places.
const char* const kExact = "\\pard\\sl-240\\slmult0\\sa0\\sb0\\f0\\fs24 ";

// Fillers of one line each, then a paragraph of four lines (broken by hand) with widow and
// orphan control on or off. After 56 fillers its first line is the page's last (an orphan);
// after 54 its last line is alone at the top of the next page (a widow).
std::string WidowDoc(int Fillers, bool Control) {
  std::string S = kPage;
  if (Control) S += "\\widowctrl";
  for (int i = 1; i <= Fillers; ++i) S += kExact + ("Filler " + std::to_string(i) + ".\\par ");
  S += std::string(kExact) + (Control ? "\\widctlpar " : "\\nowidctlpar ") +
       "Alpha one.\\line Bravo two.\\line Charlie three.\\line Delta four.\\par ";
  S += std::string(kExact) + "Closing line.\\par ";
  return S + "}";
}

// Text over two pages with two endnotes, collected at the end of the document and numbered
// 1, 2. With Fill the second page is full to its last line, so the first endnote cannot stand
// under the text.
std::string EndnotesDoc(bool Fill) {
  std::string S = kPage;
  S += "\\aenddoc\\aftnnar";
  auto Note = [](const char* Text) {
    return std::string("{\\super\\chftn}{\\footnote\\ftnalt\\pard\\f0\\fs20{\\super\\chftn} ") +
           Text + "}";
  };
  const int Lines = Fill ? 114 : 75;
  for (int i = 1; i <= Lines; ++i) {
    S += kExact + ("Body " + std::to_string(i));
    if (i == 3) S += Note("First endnote text.");
    if (i == 65) S += Note("Second endnote text.");
    S += ".\\par ";
  }
  return S + "}";
}

using TPair = TRtfPdfPair;

// Both conversions of every fixture, made once.
const std::map<std::string, TPair>& Conversions() {
  static const TTempDir Dir;
  static const std::map<std::string, TPair> Map = [] {
    std::map<std::string, std::string> Docs = {
        {"short", ShortDoc()},     {"long", LongDoc()},           {"table", TableDoc()},
        {"list", ListDoc()},       {"borders", BordersDoc()},     {"notes", NotesDoc()},
        {"picture", PictureDoc()}, {"longtable", LongTableDoc()}, {"styles", StylesDoc()},
        {"orphan", WidowDoc(56, true)}, {"orphanoff", WidowDoc(56, false)},
        {"widow", WidowDoc(54, true)}, {"widowoff", WidowDoc(54, false)},
        {"endnotes", EndnotesDoc(false)}, {"endnotesfull", EndnotesDoc(true)},
        {"notelists", NoteListsDoc(48)}, {"widelist", WideListDoc()}};
    if (std::string Pandoc = PandocDoc(Dir.Path()); !Pandoc.empty()) Docs["pandoc"] = Pandoc;
    return ConvertRtfBesideLibreOffice(Dir, Docs);
  }();
  return Map;
}

bool HaveTools() {
  return HaveTool("pdftotext") && HaveTool("pdftoppm") && HaveTool("qpdf") && HaveTool("pdffonts");
}
#define NEED_PAIR(Name)                                                           \
  if (!HaveTools()) GTEST_SKIP() << "poppler-utils or qpdf missing";              \
  const TPair& P = Conversions().at(Name);                                        \
  ASSERT_TRUE(std::filesystem::exists(P.Ours)) << "our conversion wrote nothing"; \
  if (P.Theirs.empty()) GTEST_SKIP() << "LibreOffice not available"

std::string AllText(const std::string& File) {
  return NoSpace(Capture(Tool("pdftotext") + " " + Quote(File) + " -"));
}

// The first word of each page.
std::vector<std::string> FirstWords(const std::string& File) {
  std::vector<std::string> R;
  for (const std::string& Page : PageTexts(File)) {
    std::istringstream In(Page);
    std::string W;
    In >> W;
    R.push_back(W);
  }
  return R;
}

// Largest page difference at 50 dpi: enough to catch a missing paragraph or picture, not
// glyph shapes and a line's worth of drift.
constexpr double kPageTolerance = 0.06;

TEST(RtfPdfBesideLibreOffice, ShortDocument) {
  NEED_PAIR("short");
  EXPECT_EQ(AllText(P.Ours), AllText(P.Theirs));
  EXPECT_EQ(PdfPageCount(P.Ours), PdfPageCount(P.Theirs));
  // The page break and the kept heading start the pages alike.
  EXPECT_EQ(FirstWords(P.Ours), FirstWords(P.Theirs));
  TTempDir Scratch;
  for (const TRaster& Page : RenderPages(P.Ours, Scratch.Path())) EXPECT_FALSE(IsBlank(Page));
}

TEST(RtfPdfBesideLibreOffice, ShortDocumentPagesLookAlike) {
  NEED_PAIR("short");
  TTempDir Scratch;
  const auto A = RenderPages(P.Ours, Scratch.Path()), B = RenderPages(P.Theirs, Scratch.Path());
  ASSERT_EQ(A.size(), B.size());
  for (size_t i = 0; i < A.size(); ++i)
    EXPECT_LE(DifferingFraction(B[i], A[i]), kPageTolerance) << "page " << i + 1;
}

TEST(RtfPdfBesideLibreOffice, LongDocument) {
  NEED_PAIR("long");
  EXPECT_EQ(AllText(P.Ours), AllText(P.Theirs));
  EXPECT_GT(PdfPageCount(P.Ours), 15);
}

TEST(RtfPdfBesideLibreOffice, LongDocumentPageCount) {
  NEED_PAIR("long");
  const int Ours = PdfPageCount(P.Ours), Theirs = PdfPageCount(P.Theirs);
  ASSERT_GT(Theirs, 20);
  EXPECT_LE(std::abs(Ours - Theirs), std::max(1, int(Theirs * 0.03 + 0.999)))
      << Ours << " beside " << Theirs;
}

// The right edge (points) of the word, from pdftotext's boxes.
double RightEdgeOf(const std::string& File, const std::string& Word) {
  const std::string X = Capture(Tool("pdftotext") + " -bbox-layout " + Quote(File) + " -");
  const size_t At = X.find(">" + Word + "</word>");
  if (At == std::string::npos) return -1;
  const size_t Start = X.rfind("<word", At);
  const size_t M = X.find("xMax=\"", Start);
  return std::stod(X.substr(M + 6));
}

TEST(RtfPdfBesideLibreOffice, AlignedLinesEndAtTheRightMargin) {
  NEED_PAIR("short");
  // 595.276 points less the right margin of 1875 twips (93.75 points).
  const double Margin = 595.276 - 93.75;
  for (const char* Word : {"here."}) {
    const double Right = RightEdgeOf(P.Ours, Word);
    EXPECT_NEAR(Right, Margin, 0.75) << Word;  // one pixel at 96 dpi
  }
}

// The left edge (points) of the word, from pdftotext's boxes.
double LeftEdgeOf(const std::string& File, const std::string& Word) {
  const std::string X = Capture(Tool("pdftotext") + " -bbox-layout " + Quote(File) + " -");
  const size_t At = X.find(">" + Word + "</word>");
  if (At == std::string::npos) return -1;
  const size_t Start = X.rfind("<word", At);
  const size_t M = X.find("xMin=\"", Start);
  return std::stod(X.substr(M + 6));
}

// The top edge (points from the page's top) of the word, from pdftotext's boxes.
double TopEdgeOf(const std::string& File, const std::string& Word) {
  const std::string X = Capture(Tool("pdftotext") + " -bbox-layout " + Quote(File) + " -");
  const size_t At = X.find(">" + Word + "</word>");
  if (At == std::string::npos) return -1;
  const size_t Start = X.rfind("<word", At);
  const size_t M = X.find("yMin=\"", Start);
  return std::stod(X.substr(M + 6));
}

// The columns of a table stand where the file puts them: each cell's word starts where
// LibreOffice starts it (the column boundaries are lengths of the file, laid out at the page
// canvas's resolution). Within 3 points: the cells' borders and spacing set the text about
// 0.7 point further right a column than LibreOffice does; a width measured in the wrong
// unit is off by tens of points.
TEST(RtfPdfBesideLibreOffice, TableColumnsStandWhereLibreOfficePutsThem) {
  NEED_PAIR("table");
  EXPECT_EQ(AllText(P.Ours), AllText(P.Theirs));
  for (const char* Word : {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"}) {
    const double Ours = LeftEdgeOf(P.Ours, Word), Theirs = LeftEdgeOf(P.Theirs, Word);
    ASSERT_GE(Ours, 0) << Word;
    ASSERT_GE(Theirs, 0) << Word;
    EXPECT_NEAR(Ours, Theirs, 3) << Word;
  }
}

// List markers and their items stand where LibreOffice sets them, in the text's size.
TEST(RtfPdfBesideLibreOffice, ListMarkersAndItems) {
  NEED_PAIR("list");
  EXPECT_EQ(AllText(P.Ours), AllText(P.Theirs));
  for (const char* Word : {"1.", "3.", "Kilo", "Mike", "After"}) {
    const double Ours = LeftEdgeOf(P.Ours, Word), Theirs = LeftEdgeOf(P.Theirs, Word);
    ASSERT_GE(Ours, 0) << Word;
    ASSERT_GE(Theirs, 0) << Word;
    EXPECT_NEAR(Ours, Theirs, 1.5) << Word;
  }
  TTempDir Scratch;
  const auto A = RenderPages(P.Ours, Scratch.Path()), B = RenderPages(P.Theirs, Scratch.Path());
  ASSERT_EQ(A.size(), B.size());
  EXPECT_LE(DifferingFraction(B[0], A[0]), kPageTolerance);
}

// A number wider than the hanging indent is followed by the next tab stop, never touching
// its text: every entry reads as its number, then "entry", and the text of each entry stands
// where LibreOffice sets it, also where the number runs past the indent.
TEST(RtfPdfBesideLibreOffice, ListNumbersWiderThanTheirRoom) {
  NEED_PAIR("widelist");
  EXPECT_EQ(AllText(P.Ours), AllText(P.Theirs));
  // (pdftotext reads a wide gap as a column break unless it keeps the layout.)
  const std::string Text = Capture(Tool("pdftotext") + " -layout " + Quote(P.Ours) + " -");
  for (int i = 1; i <= 120; ++i) {
    const std::string N = std::to_string(i);
    EXPECT_TRUE(std::regex_search(Text, std::regex("(^|[\\n\\f]) *" + N + "\\. +entry k" + N + "\\n")))
        << "entry " << N;
  }
  // The text's words stand where LibreOffice's do, within three pixels at 50 dpi.
  for (int i : {1, 9, 10, 99, 100, 101, 111, 120}) {
    const std::string Word = "k" + std::to_string(i);
    const double Ours = LeftEdgeOf(P.Ours, Word), Theirs = LeftEdgeOf(P.Theirs, Word);
    ASSERT_GE(Ours, 0) << Word;
    ASSERT_GE(Theirs, 0) << Word;
    EXPECT_NEAR(Ours, Theirs, 4.3) << Word;
  }
}

// Lists in a footnote, an endnote, a text box and a table cell broken over a page show every
// marker beside its item, as LibreOffice does: copies of a document's items (the pages'
// notes, the cell's parts on each page) keep their list markers numbered.
TEST(RtfPdfBesideLibreOffice, ListsInNotesBoxesAndBrokenCells) {
  NEED_PAIR("notelists");
  const std::string Ours = AllText(P.Ours), Theirs = AllText(P.Theirs);
  const auto Pages = PageTexts(P.Ours);
  for (const char* Place : kNoteListPlaces) {
    const std::string T = Place;
    for (const std::string& Item : {"1." + T + "one", "2." + T + "two", "a)" + T + "alpha",
                                    "b)" + T + "beta", "\u2022" + T + "dot"}) {
      EXPECT_NE(Ours.find(Item), std::string::npos) << Item << " in " << Ours;
      // LibreOffice draws its bullets in a face of its own, which reads back as another
      // character: its numbered markers are compared.
      if (Item.rfind("\u2022", 0) != 0) {
        EXPECT_NE(Theirs.find(Item), std::string::npos) << Item << " in " << Theirs;
      }
    }
  }
  // The cell's list stands across the page break, on the same pages as LibreOffice's.
  const auto TheirPages = PageTexts(P.Theirs);
  auto PageOf = [](const std::vector<std::string>& Ps, const std::string& W) {
    for (size_t i = 0; i < Ps.size(); ++i)
      if (NoSpace(Ps[i]).find(W) != std::string::npos) return int(i);
    return -1;
  };
  for (const char* W : {"1.tcone", "b)tcbeta"}) {
    EXPECT_EQ(PageOf(Pages, W), PageOf(TheirPages, W)) << W;
  }
  EXPECT_LT(PageOf(Pages, "1.tcone"), PageOf(Pages, "b)tcbeta"));
}

// Tabs, fields, a footnote and tables with merged and nested cells read the same and break
// into pages at the same words.
TEST(RtfPdfBesideLibreOffice, NotesFieldsAndMergedTables) {
  NEED_PAIR("notes");
  const std::string Note = "1Thefootnotebody.";
  // The footnote's body stands at the foot of the page, so it falls between the words of the
  // page's last line: take it out of the reading order and find it on page 1 of both.
  auto Body = [&](std::string T) {
    const size_t At = T.find(Note);
    if (At != std::string::npos) T.erase(At, Note.size());
    return T;
  };
  EXPECT_EQ(Body(AllText(P.Ours)), Body(AllText(P.Theirs)));
  const auto Ours = PageTexts(P.Ours), Theirs = PageTexts(P.Theirs);
  ASSERT_EQ(Ours.size(), 2u);
  ASSERT_EQ(Theirs.size(), 2u);
  EXPECT_NE(NoSpace(Ours[0]).find(Note), std::string::npos);
  EXPECT_NE(NoSpace(Theirs[0]).find(Note), std::string::npos);
  // Page 1 ends within one line of LibreOffice's (a line holds about 70 letters).
  const int Letters = int(Body(NoSpace(Ours[0])).size()), TheirLetters = int(Body(NoSpace(Theirs[0])).size());
  EXPECT_LE(std::abs(Letters - TheirLetters), 70) << Ours[0];
  EXPECT_NE(NoSpace(Ours[1]).find("Page2endshere."), std::string::npos);
  // The tab stop places the text after the tab.
  EXPECT_NEAR(LeftEdgeOf(P.Ours, "Tabbed"), LeftEdgeOf(P.Theirs, "Tabbed"), 1.5);
  // Page 1 holds the tables, whose borders we draw thicker and hug the cell text (no cell
  // gap outside the text): a looser bound there, the usual one on page 2.
  TTempDir Scratch;
  const auto A = RenderPages(P.Ours, Scratch.Path()), B = RenderPages(P.Theirs, Scratch.Path());
  ASSERT_EQ(A.size(), B.size());
  EXPECT_LE(DifferingFraction(B[0], A[0]), 0.08);
  EXPECT_LE(DifferingFraction(B[1], A[1]), kPageTolerance);
}

// A picture stands where LibreOffice puts it, at its size; the endnote reads after the text.
TEST(RtfPdfBesideLibreOffice, PictureAndEndnote) {
  NEED_PAIR("picture");
  EXPECT_EQ(AllText(P.Ours), AllText(P.Theirs));
  TTempDir Scratch;
  const auto A = RenderPages(P.Ours, Scratch.Path(), 72), B = RenderPages(P.Theirs, Scratch.Path(), 72);
  ASSERT_FALSE(A.empty());
  ASSERT_FALSE(B.empty());
  // The blue picture's bounds on page 1, a pixel a point.
  auto Blue = [](const TRaster& R) {
    int L = R.Width, T = R.Height, Rt = -1, Bt = -1;
    for (int y = 0; y < R.Height; ++y)
      for (int x = 0; x < R.Width; ++x) {
        const uint8_t* Px = &R.Rgb[(size_t(y) * R.Width + x) * 3];
        if (Px[2] > 150 && Px[0] < 80 && Px[1] < 100)
          L = std::min(L, x), T = std::min(T, y), Rt = std::max(Rt, x), Bt = std::max(Bt, y);
      }
    return std::vector<int>{L, T, Rt, Bt};
  };
  const auto Ours = Blue(A[0]), Theirs = Blue(B[0]);
  ASSERT_GE(Theirs[2], 0) << "LibreOffice shows no picture";
  ASSERT_GE(Ours[2], 0) << "our page shows no picture";
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(Ours[size_t(i)], Theirs[size_t(i)], 3) << i;
  EXPECT_LE(DifferingFraction(B[0], A[0]), kPageTolerance);
}

// A long table with a heading row and a row taller than a page: the same text, the heading
// at the top of every page the table's rows continue on, and the pages within one of
// LibreOffice's.
TEST(RtfPdfBesideLibreOffice, LongTableWithHeadingAndTallRow) {
  NEED_PAIR("longtable");
  const auto Ours = PageTexts(P.Ours), Theirs = PageTexts(P.Theirs);
  EXPECT_LE(std::abs(int(Ours.size()) - int(Theirs.size())), 1);
  // The same words, each row's and each line's once (the text is read column by column, so
  // compare the words, not their order); heading cells shown again are left out.
  auto Words = [](const std::vector<std::string>& Pages) {
    std::vector<std::string> W;
    for (const std::string& Page : Pages) {
      std::istringstream In(Page);
      for (std::string Word; In >> Word;)
        if (Word != "Heading" && Word != "Values") W.push_back(Word);
    }
    std::sort(W.begin(), W.end());
    return W;
  };
  EXPECT_EQ(Words(Ours), Words(Theirs));
  // Every page the table continues on begins with its heading row. (LibreOffice shows this
  // file's heading row on the first page only, so its pages are not compared here.)
  for (size_t i = 0; i < Ours.size(); ++i) {
    const std::string& T = Ours[i];
    if (T.find("Row") == std::string::npos && T.find("Line") == std::string::npos) continue;
    EXPECT_TRUE(T.find("Heading") != std::string::npos && T.find("Values") != std::string::npos)
        << "page " << i + 1;
  }
  EXPECT_NE(NoSpace(Ours.back()).find("Afterthetable."), std::string::npos);
}

// pandoc's RTF: the same text, list labels included, the same pages alike.
TEST(RtfPdfBesideLibreOffice, DocumentWrittenByPandoc) {
  if (!HaveTool("pandoc")) GTEST_SKIP() << "pandoc is not installed";
  NEED_PAIR("pandoc");
  EXPECT_EQ(AllText(P.Ours), AllText(P.Theirs));
  EXPECT_EQ(PdfPageCount(P.Ours), PdfPageCount(P.Theirs));
  for (const char* Word : {"Apple", "One", "Pear", "Closing"})
    EXPECT_NEAR(LeftEdgeOf(P.Ours, Word), LeftEdgeOf(P.Theirs, Word), 3) << Word;
  // pandoc names Helvetica. LibreOffice sets it in Nimbus Sans; we set it in a metric-
  // compatible substitute with a smaller line gap, so the lines stand a little closer: the
  // last paragraph is still within a line of LibreOffice's, and the page a little looser.
  EXPECT_NEAR(TopEdgeOf(P.Ours, "Closing"), TopEdgeOf(P.Theirs, "Closing"), 16);
  TTempDir Scratch;
  const auto A = RenderPages(P.Ours, Scratch.Path()), B = RenderPages(P.Theirs, Scratch.Path());
  ASSERT_EQ(A.size(), B.size());
  for (size_t i = 0; i < A.size(); ++i)
    EXPECT_LE(DifferingFraction(B[i], A[i]), 0.08) << "page " << i + 1;
}

// The width (points) of the word's box, from pdftotext's boxes: it follows the size and the
// weight of the font (the box's height follows the ascent and descent each writer states).
double WidthOf(const std::string& File, const std::string& Word) {
  const std::string X = Capture(Tool("pdftotext") + " -bbox-layout " + Quote(File) + " -");
  const size_t At = X.find(">" + Word + "</word>");
  if (At == std::string::npos) return -1;
  const size_t Start = X.rfind("<word", At);
  return std::stod(X.substr(X.find("xMax=\"", Start) + 6)) -
         std::stod(X.substr(X.find("xMin=\"", Start) + 6));
}

// The faces a file uses, each as its family's kind and its style ("Serif", "Sans Bold",
// "Serif Italic"...), whatever each writer calls the font.
std::set<std::string> FaceKinds(const std::string& File) {
  std::set<std::string> R;
  std::istringstream In(Capture(Tool("pdffonts") + " " + Quote(File)));
  for (std::string Line; std::getline(In, Line);) {
    if (Line.rfind("name", 0) == 0 || Line.rfind("----", 0) == 0 || Line.empty()) continue;
    const std::string Name = Line.substr(0, Line.find(' '));
    std::string Kind = Name.find("Sans") != std::string::npos ? "Sans" : "Serif";
    if (Name.find("Bold") != std::string::npos) Kind += " Bold";
    if (Name.find("Italic") != std::string::npos) Kind += " Italic";
    R.insert(Kind);
  }
  return R;
}

// Where each page ends, counted in words of the whole text, and the most words a line of the
// file holds (from pdftotext's lines).
std::vector<size_t> PageEnds(const std::vector<std::string>& Pages) {
  std::vector<size_t> R;
  size_t N = 0;
  for (const std::string& Page : Pages) {
    std::istringstream In(Page);
    for (std::string W; In >> W;) ++N;
    R.push_back(N);
  }
  return R;
}

// Paragraphs and a run that name styles but write none of their formatting print as
// LibreOffice prints them: in the formatting written on the paragraph and the run (RTF
// requires a writer to repeat a style's formatting there), each word at the same place, as
// wide, in the same faces.
TEST(RtfPdfBesideLibreOffice, NamedStylesPrintAsTheirParagraphsSay) {
  NEED_PAIR("styles");
  EXPECT_EQ(AllText(P.Ours), AllText(P.Theirs));
  for (const char* Word : {"Title", "Body", "Strong", "Quoted", "Last"}) {
    SCOPED_TRACE(Word);
    const double Width = WidthOf(P.Theirs, Word);
    ASSERT_GT(Width, 0);
    EXPECT_NEAR(WidthOf(P.Ours, Word), Width, Width * 0.03);
    EXPECT_NEAR(LeftEdgeOf(P.Ours, Word), LeftEdgeOf(P.Theirs, Word), 1.5);
    EXPECT_NEAR(TopEdgeOf(P.Ours, Word), TopEdgeOf(P.Theirs, Word), 3);
  }
  EXPECT_EQ(FaceKinds(P.Ours), FaceKinds(P.Theirs));
}

size_t WordsInLongestLine(const std::vector<std::string>& Pages) {
  size_t Most = 0;
  for (const std::string& Page : Pages) {
    std::istringstream Lines(Page);
    for (std::string Line; std::getline(Lines, Line);) {
      std::istringstream In(Line);
      size_t N = 0;
      for (std::string W; In >> W;) ++N;
      Most = std::max(Most, N);
    }
  }
  return Most;
}

// The last words of every page lie within one line of LibreOffice's, on every short fixture
// whose pages both sides cut alike (endnotes have their own test below).
TEST(RtfPdfBesideLibreOffice, PagesEndWithinALineOfLibreOffices) {
  if (!HaveTools()) GTEST_SKIP() << "poppler-utils or qpdf missing";
  for (const char* Name : {"short", "table", "list", "borders", "notes", "pandoc", "orphan",
                           "orphanoff", "widow", "widowoff"}) {
    SCOPED_TRACE(Name);
    if (!Conversions().count(Name)) continue;  // pandoc not installed
    const TPair& P = Conversions().at(Name);
    if (P.Theirs.empty()) GTEST_SKIP() << "LibreOffice not available";
    const auto Ours = PageTexts(P.Ours), Theirs = PageTexts(P.Theirs);
    ASSERT_EQ(Ours.size(), Theirs.size());
    const auto O = PageEnds(Ours), T = PageEnds(Theirs);
    ASSERT_EQ(O.back(), T.back()) << "the same words on both sides";
    const size_t Line = WordsInLongestLine(Theirs);
    for (size_t p = 0; p < O.size(); ++p)
      EXPECT_LE(std::max(O[p], T[p]) - std::min(O[p], T[p]), Line) << "end of page " << p + 1;
  }
}

// Widow and orphan control: a first line alone at the foot of a page takes its paragraph to
// the next page, a last line alone at the top of a page takes the line before it along; with
// the control off the lone lines stay. LibreOffice's pages break at the same lines.
TEST(RtfPdfBesideLibreOffice, WidowAndOrphanControlBreakPagesAlike) {
  struct TCase {
    const char* Name;
    const char* SecondPageStarts;
  };
  for (const TCase& C : {TCase{"orphan", "Alpha"}, TCase{"orphanoff", "Bravo"},
                         TCase{"widow", "Charlie"}, TCase{"widowoff", "Delta"}}) {
    SCOPED_TRACE(C.Name);
    NEED_PAIR(C.Name);
    EXPECT_EQ(AllText(P.Ours), AllText(P.Theirs));
    const auto Ours = FirstWords(P.Ours), Theirs = FirstWords(P.Theirs);
    ASSERT_EQ(Theirs.size(), 2u);
    EXPECT_EQ(Theirs[1], C.SecondPageStarts) << "LibreOffice's page 2";
    ASSERT_EQ(Ours.size(), 2u);
    EXPECT_EQ(Ours[1], C.SecondPageStarts) << "our page 2";
  }
}

// Endnotes follow the text: under the text of its last page when the first endnote fits
// there, else from the top of a page of their own. LibreOffice always gives them a page of
// their own, so its pages are ours, with our last page's endnotes on a page after it.
TEST(RtfPdfBesideLibreOffice, EndnotesAfterTheText) {
  {
    NEED_PAIR("endnotes");
    const auto Ours = PageTexts(P.Ours), Theirs = PageTexts(P.Theirs);
    ASSERT_EQ(Theirs.size(), 3u);
    ASSERT_EQ(Ours.size(), 2u);
    EXPECT_EQ(NoSpace(Ours[0]), NoSpace(Theirs[0]));
    EXPECT_EQ(NoSpace(Ours[1]), NoSpace(Theirs[1]) + NoSpace(Theirs[2]));
    EXPECT_EQ(NoSpace(Theirs[2]), "1Firstendnotetext.2Secondendnotetext.");
  }
  {
    NEED_PAIR("endnotesfull");
    const auto Ours = PageTexts(P.Ours), Theirs = PageTexts(P.Theirs);
    ASSERT_EQ(Theirs.size(), 3u);
    ASSERT_EQ(Ours.size(), 3u);
    for (size_t p = 0; p < Ours.size(); ++p)
      EXPECT_EQ(NoSpace(Ours[p]), NoSpace(Theirs[p])) << "page " << p + 1;
  }
}

TEST(RtfPdfBesideLibreOffice, WellFormedWithEmbeddedFonts) {
  NEED_PAIR("short");
  // Every fixture: text, lists, tables, borders, notes, pictures, styles and pandoc's fonts.
  for (const auto& [Name, Pair] : Conversions()) {
    const std::string& F = Pair.Ours;
    ASSERT_TRUE(std::filesystem::exists(F)) << Name;
    int Status = -1;
    Capture(Tool("qpdf") + " --check " + Quote(F), &Status);
    EXPECT_EQ(Status, 0) << Name;
    std::istringstream In(Capture(Tool("pdffonts") + " " + Quote(F)));
    std::string Line;
    int Fonts = 0;
    while (std::getline(In, Line)) {
      if (Line.rfind("name", 0) == 0 || Line.rfind("----", 0) == 0 || Line.empty()) continue;
      ++Fonts;
      EXPECT_NE(Line.find(" yes "), std::string::npos) << Name << ": " << Line;
    }
    EXPECT_GT(Fonts, 0) << Name;
  }
}

}  // namespace

// The rows (or columns, with Vertical) of a page crossed by a dark line at least MinRun
// pixels long, grouped into bands of neighbouring rows: the middle of each band.
std::vector<double> LineBands(const TRaster& R, int MinRun, bool Vertical) {
  const int Across = Vertical ? R.Width : R.Height, Along = Vertical ? R.Height : R.Width;
  std::vector<double> Bands;
  int BandStart = -1;
  for (int a = 0; a <= Across; ++a) {
    int Run = 0, Longest = 0;
    for (int b = 0; a < Across && b < Along; ++b) {
      const int x = Vertical ? a : b, y = Vertical ? b : a;
      const uint8_t* P = &R.Rgb[(size_t(y) * R.Width + x) * 3];
      Run = P[0] + P[1] + P[2] < 3 * 128 ? Run + 1 : 0;
      Longest = std::max(Longest, Run);
    }
    const bool Hit = a < Across && Longest >= MinRun;
    if (Hit && BandStart < 0) BandStart = a;
    if (!Hit && BandStart >= 0) {
      Bands.push_back((BandStart + a - 1) / 2.0);
      BandStart = -1;
    }
  }
  return Bands;
}

// Paragraph borders and the horizontal line are drawn where LibreOffice draws them: the
// same long horizontal and vertical lines on the page (72 dpi, a pixel a point), and the
// boxed text stands where LibreOffice sets it inside its border and padding. Horizontal lines
// are measured from the top of the text they belong to: the space after a bordered paragraph
// holds its bottom border and padding (it is raised to them, not added to them), so the
// paragraphs below the box stand about 7 points higher than in LibreOffice, which adds them.
TEST(RtfPdfBesideLibreOffice, BordersAndHorizontalLines) {
  NEED_PAIR("borders");
  EXPECT_EQ(AllText(P.Ours), AllText(P.Theirs));
  TTempDir Scratch;
  const auto A = RenderPages(P.Ours, Scratch.Path(), 72), B = RenderPages(P.Theirs, Scratch.Path(), 72);
  ASSERT_EQ(A.size(), 1u);
  ASSERT_EQ(B.size(), 1u);
  struct TCase {
    bool Vertical;
    int MinRun;
    std::vector<const char*> Anchors;  // the word each line is measured from; none: the page
  };
  // Three horizontal lines (the box's top and bottom, the line); two vertical (the box's sides).
  for (const TCase& C : {TCase{false, 300, {"The", "The", "Between"}}, TCase{true, 25, {"", ""}}}) {
    const auto Theirs = LineBands(B[0], C.MinRun, C.Vertical);
    const auto Ours = LineBands(A[0], C.MinRun, C.Vertical);
    ASSERT_EQ(Theirs.size(), C.Anchors.size()) << "LibreOffice's page, vertical " << C.Vertical;
    ASSERT_EQ(Ours.size(), Theirs.size()) << "vertical " << C.Vertical;
    for (size_t i = 0; i < Ours.size(); ++i) {
      const std::string W = C.Anchors[i];
      const double O = W.empty() ? 0 : TopEdgeOf(P.Ours, W), T = W.empty() ? 0 : TopEdgeOf(P.Theirs, W);
      ASSERT_GE(O, 0) << W;
      ASSERT_GE(T, 0) << W;
      EXPECT_NEAR(Ours[i] - O, Theirs[i] - T, 2.5) << "vertical " << C.Vertical << ", line " << i;
    }
  }
  for (const char* Word : {"Before", "The", "Between", "After"}) {
    const double Ours = LeftEdgeOf(P.Ours, Word), Theirs = LeftEdgeOf(P.Theirs, Word);
    EXPECT_NEAR(Ours, Theirs, 1.5) << Word;
  }
  EXPECT_NEAR(TopEdgeOf(P.Ours, "The") - TopEdgeOf(P.Ours, "Before"),
              TopEdgeOf(P.Theirs, "The") - TopEdgeOf(P.Theirs, "Before"), 2.5);
}

// LibreOffice converts File, a file of the folder Dir, to Format there, with its own
// profile in that folder.
void LibreOfficeIn(const TTempDir& Dir, const std::string& Format, const std::string& File) {
  RunQuiet("cd " + Quote(Dir.Path()) + " && HOME=" + Quote(Dir / "home") + " " + Tool("soffice") +
           " -env:UserInstallation=file://" + Dir.Path() + "/profile --headless --convert-to " +
           Format + " " + File);
}

// A Flat ODT document written out as RTF by LibreOffice: filler paragraphs bring a paragraph
// with widow and orphan control to the page end and a heading kept with the paragraph after
// it. Each page of ours starts and ends with the same words as LibreOffice's page.
TEST(RtfPdfBesideLibreOffice, FlatOdtWithWidowsAndKeptHeading) {
  if (!HaveTools()) GTEST_SKIP() << "poppler-utils or qpdf missing";
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice not available";
  TTempDir Dir;
  std::string Body;
  const std::string Filler = "Filler words fill the line until it wraps to the next one here.";
  for (int i = 1; i <= 31; ++i)
    Body += "<text:p text:style-name=\"P\">F" + std::to_string(i) + " " + Filler + "</text:p>";
  Body += "<text:p text:style-name=\"W\">Widow";
  for (int i = 0; i < 6; ++i) Body += " " + Filler;
  Body +=
      " Endwidow.</text:p><text:h text:style-name=\"H\" text:outline-level=\"1\">Kept "
      "heading</text:h>";
  for (int i = 41; i <= 60; ++i)
    Body += "<text:p text:style-name=\"P\">G" + std::to_string(i) + " " + Filler + "</text:p>";
  const std::string Fodt =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
      "<office:font-face-decls><style:font-face style:name=\"Liberation Serif\" "
      "svg:font-family=\"'Liberation Serif'\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"/>"
      "</office:font-face-decls><office:automatic-styles>"
      "<style:style style:name=\"P\" style:family=\"paragraph\"><style:paragraph-properties "
      "fo:margin-top=\"0in\" fo:margin-bottom=\"0.0835in\"/><style:text-properties "
      "style:font-name=\"Liberation Serif\" fo:font-size=\"12pt\"/></style:style>"
      "<style:style style:name=\"W\" style:family=\"paragraph\" style:parent-style-name=\"P\">"
      "<style:paragraph-properties fo:widows=\"3\" fo:orphans=\"3\" fo:margin-bottom=\"0.0835in\"/>"
      "<style:text-properties style:font-name=\"Liberation Serif\" "
      "fo:font-size=\"12pt\"/></style:style>"
      "<style:style style:name=\"H\" style:family=\"paragraph\"><style:paragraph-properties "
      "fo:keep-with-next=\"always\" fo:margin-bottom=\"0.0835in\"/><style:text-properties "
      "style:font-name=\"Liberation Serif\" fo:font-size=\"16pt\" "
      "fo:font-weight=\"bold\"/></style:style>"
      "<style:page-layout style:name=\"L\"><style:page-layout-properties "
      "fo:page-width=\"8.2681in\" "
      "fo:page-height=\"11.6929in\" fo:margin-top=\"1in\" fo:margin-bottom=\"1in\" "
      "fo:margin-left=\"1.25in\" fo:margin-right=\"1.25in\"/></style:page-layout>"
      "</office:automatic-styles><office:master-styles><style:master-page style:name=\"Standard\" "
      "style:page-layout-name=\"L\"/></office:master-styles>"
      "<office:body><office:text>" +
      Body + "</office:text></office:body></office:document>";
  WriteFileBytes(Dir / "lo.fodt", std::vector<uint8_t>(Fodt.begin(), Fodt.end()));
  LibreOfficeIn(Dir, "rtf", "lo.fodt");
  ASSERT_TRUE(std::filesystem::exists(Dir / "lo.rtf"));
  std::filesystem::create_directories(Dir / "ours");
  EXPECT_EQ(app::ConvertRtfToPdf(Dir / "lo.rtf", Dir / "ours/lo"), "");
  LibreOfficeIn(Dir, "pdf", "lo.rtf");
  ASSERT_TRUE(std::filesystem::exists(Dir / "lo.pdf"));
  const auto Ours = PageTexts(Dir / "ours/lo.pdf"), Theirs = PageTexts(Dir / "lo.pdf");
  ASSERT_EQ(Ours.size(), Theirs.size());
  // Where each page starts and ends, counted in words of the whole text: equal text on both
  // sides, so a page end within one line (a filler line is 14 words) of LibreOffice's is a match.
  const auto Ends = [](const std::vector<std::string>& Pages) {
    std::vector<size_t> R;
    size_t N = 0;
    for (const std::string& Page : Pages) {
      std::istringstream In(Page);
      std::string W;
      while (In >> W) ++N;
      R.push_back(N);
    }
    return R;
  };
  EXPECT_EQ(AllText(Dir / "ours/lo.pdf"), AllText(Dir / "lo.pdf"));
  const auto O = Ends(Ours), T = Ends(Theirs);
  for (size_t p = 0; p < O.size(); ++p)
    EXPECT_LE(std::max(O[p], T[p]) - std::min(O[p], T[p]), 14u) << "end of page " << p + 1;
}

// Headings of the style sheet as LibreOffice writes them to RTF (a Flat ODT document with two
// heading styles and body text, converted by LibreOffice): each word is set at the same
// place, as wide and in the same faces as in LibreOffice's PDF of that RTF file. The page
// is the road's own (A4, 1875 twips left and right, 1515 top and bottom).
TEST(RtfPdfBesideLibreOffice, HeadingsWrittenByLibreOffice) {
  if (!HaveTools()) GTEST_SKIP() << "poppler-utils or qpdf missing";
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice not available";
  TTempDir Dir;
  const auto Heading = [](const char* Name, const char* Level, const char* Size,
                          const char* Before) {
    return std::string("<style:style style:name=\"") + Name +
           "\" style:family=\"paragraph\" style:parent-style-name=\"Standard\" "
           "style:default-outline-level=\"" +
           Level + "\"><style:paragraph-properties fo:margin-top=\"" + Before +
           "\" fo:margin-bottom=\"0.1in\" fo:keep-with-next=\"always\"/><style:text-properties "
           "style:font-name=\"Liberation Sans\" fo:font-size=\"" +
           Size + "\" fo:font-weight=\"bold\"/></style:style>";
  };
  const std::string Para = "<text:p text:style-name=\"Standard\">";
  const std::string Fodt =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
      "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
      "<office:font-face-decls><style:font-face style:name=\"Liberation Serif\" "
      "svg:font-family=\"'Liberation Serif'\"/><style:font-face style:name=\"Liberation Sans\" "
      "svg:font-family=\"'Liberation Sans'\"/></office:font-face-decls><office:styles>"
      "<style:style style:name=\"Standard\" style:family=\"paragraph\"><style:paragraph-properties "
      "fo:margin-top=\"0in\" fo:margin-bottom=\"0.0835in\"/><style:text-properties "
      "style:font-name=\"Liberation Serif\" fo:font-size=\"12pt\"/></style:style>" +
      Heading("Heading_20_1", "1", "24pt", "0.25in") +
      Heading("Heading_20_2", "2", "16pt", "0.17in") +
      "</office:styles><office:automatic-styles><style:page-layout style:name=\"L\">"
      "<style:page-layout-properties fo:page-width=\"8.2681in\" fo:page-height=\"11.6929in\" "
      "fo:margin-top=\"1.0521in\" fo:margin-bottom=\"1.0521in\" fo:margin-left=\"1.3021in\" "
      "fo:margin-right=\"1.3021in\"/></style:page-layout></office:automatic-styles>"
      "<office:master-styles><style:master-page style:name=\"Standard\" "
      "style:page-layout-name=\"L\"/></office:master-styles><office:body><office:text>"
      "<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">Title</text:h>" +
      Para +
      "Opening words of the body.</text:p>"
      "<text:h text:style-name=\"Heading_20_2\" text:outline-level=\"2\">Section</text:h>" +
      Para + "Closing words.</text:p></office:text></office:body></office:document>";
  WriteFileBytes(Dir / "heads.fodt", std::vector<uint8_t>(Fodt.begin(), Fodt.end()));
  LibreOfficeIn(Dir, "rtf", "heads.fodt");
  ASSERT_TRUE(std::filesystem::exists(Dir / "heads.rtf"));
  std::filesystem::create_directories(Dir / "ours");
  EXPECT_EQ(app::ConvertRtfToPdf(Dir / "heads.rtf", Dir / "ours/heads"), "");
  LibreOfficeIn(Dir, "pdf", "heads.rtf");
  ASSERT_TRUE(std::filesystem::exists(Dir / "heads.pdf"));
  const std::string Ours = Dir / "ours/heads.pdf", Theirs = Dir / "heads.pdf";
  EXPECT_EQ(AllText(Ours), AllText(Theirs));
  ASSERT_EQ(FaceKinds(Theirs), (std::set<std::string>{"Sans Bold", "Serif"}));
  for (const char* Word : {"Title", "Opening", "Section", "Closing"}) {
    SCOPED_TRACE(Word);
    const double Width = WidthOf(Theirs, Word);
    ASSERT_GT(Width, 0);
    EXPECT_NEAR(WidthOf(Ours, Word), Width, Width * 0.03);
    EXPECT_NEAR(LeftEdgeOf(Ours, Word), LeftEdgeOf(Theirs, Word), 1.5);
    EXPECT_NEAR(TopEdgeOf(Ours, Word), TopEdgeOf(Theirs, Word), 3);
  }
  EXPECT_EQ(FaceKinds(Ours), FaceKinds(Theirs));
}
