// Long tables through RTF to PDF: heading rows repeated on every page, cells in rows, no cell
// content repeated or lost, a row taller than a page cut and continued, a kept-together row
// moved whole. The PDFs are read back with pdftotext.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "export/kvPDFEngine.h"
#include "richtext/export/kvQuilletIntf.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

const char* const kHead = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs20 ";

std::string Num(int N) {
  char B[8];
  std::snprintf(B, sizeof B, "%03d", N);
  return B;
}

// The text of each page of a PDF, laid out.
std::vector<std::string> PagesOf(const std::string& Pdf) {
  std::vector<std::string> Pages;
  const std::string Info = Capture("pdfinfo " + Quote(Pdf));
  std::smatch M;
  const int N = std::regex_search(Info, M, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(M[1]) : 0;
  for (int p = 1; p <= N; ++p)
    Pages.push_back(Capture("pdftotext -layout -f " + std::to_string(p) + " -l " +
                            std::to_string(p) + " " + Quote(Pdf) + " -"));
  return Pages;
}

// Every match of Pattern in Text, in order.
std::vector<std::string> Tokens(const std::string& Text, const std::string& Pattern) {
  std::vector<std::string> V;
  const std::regex R(Pattern);
  for (auto It = std::sregex_iterator(Text.begin(), Text.end(), R); It != std::sregex_iterator();
       ++It)
    V.push_back(It->str());
  return V;
}

std::vector<std::string> Convert(const TTempDir& Dir, const std::string& Name,
                                 const std::string& Rtf) {
  const std::string File = Dir / (Name + ".rtf");
  WriteFileBytes(File, std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  EXPECT_EQ(app::ConvertRtfToPdf(File, Dir / Name), "");
  return PagesOf(Dir / (Name + ".pdf"));
}

// Checks a table whose heading row reads HeadA HeadB HeadC and whose body cells are the tokens
// R<nnn>C<k> for rows 1..Rows and columns 1..3. With Heading the heading row is repeated at
// the top of every page, else it stands once, on the first page.
void ExpectLongTable(const std::vector<std::string>& Pages, int Rows, bool Heading) {
  ASSERT_GE(Pages.size(), 2u);
  std::map<std::string, int> Seen;
  int LastRow = 0;
  for (size_t p = 0; p < Pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const std::string& T = Pages[p];
    const size_t Head = T.find("HeadA");
    const size_t FirstCell = T.find("R0");
    if (!Heading) {
      EXPECT_EQ(Head != std::string::npos, p == 0) << T;
    } else if (FirstCell != std::string::npos) {
      // The heading row stands above the page's first body row, its cells side by side.
      ASSERT_NE(Head, std::string::npos) << T;
      EXPECT_LT(Head, FirstCell);
      EXPECT_TRUE(std::regex_search(T, std::regex("HeadA +HeadB +HeadC"))) << T;
    }
    std::istringstream Lines(T);
    for (std::string L; std::getline(Lines, L);) {
      const auto Cells = Tokens(L, "R\\d{3}C\\d");
      for (const std::string& C : Cells) ++Seen[C];
      if (Cells.empty()) continue;
      // One row on one line, in column order; rows in order.
      ASSERT_EQ(Cells.size(), 3u) << L;
      const std::string R = Cells[0].substr(1, 3);
      EXPECT_EQ(Cells[0], "R" + R + "C1");
      EXPECT_EQ(Cells[1], "R" + R + "C2");
      EXPECT_EQ(Cells[2], "R" + R + "C3");
      EXPECT_EQ(std::stoi(R), LastRow + 1) << L;
      LastRow = std::stoi(R);
    }
  }
  EXPECT_EQ(LastRow, Rows);
  for (int r = 1; r <= Rows; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(Seen["R" + Num(r) + "C" + std::to_string(c)], 1) << r;
}

TEST(TablePagesPdf, HeadingRowOnEveryPageOfAHandWrittenTable) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  TTempDir Dir;
  const int Rows = 90;
  std::string Rtf = std::string(kHead) + "Before the table.\\par ";
  const std::string Cols = "\\cellx3000\\cellx6000\\cellx9000 ";
  Rtf += "\\trowd\\trhdr" + Cols + "\\pard\\intbl HeadA\\cell HeadB\\cell HeadC\\cell\\row ";
  for (int r = 1; r <= Rows; ++r) {
    const std::string n = Num(r);
    Rtf += "\\trowd" + Cols + "\\pard\\intbl R" + n + "C1\\cell R" + n + "C2\\cell R" + n +
           "C3\\cell\\row ";
  }
  Rtf += "\\pard After the table.\\par}";
  const auto Pages = Convert(Dir, "long", Rtf);
  ExpectLongTable(Pages, Rows, true);
  ASSERT_FALSE(Pages.empty());
  EXPECT_NE(Pages.back().find("After the table."), std::string::npos);
  EXPECT_NE(Pages.front().find("Before the table."), std::string::npos);
}

// Rows in the office program's own shape: row padding words, a fresh paragraph before every
// row and every cell, each cell's text in a group. A heading row marked with trhdr repeats on
// every page; the office program's RTF of a table whose heading row it keeps only in its own
// formats carries no such mark, and the row then stands once.
TEST(TablePagesPdf, HeadingRowInOfficeShapedRows) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  TTempDir Dir;
  const int Rows = 90;
  const std::string Def =
      "\\trql\\ltrrow\\trpaddft3\\trpaddt0\\trpaddfl3\\trpaddl0\\trpaddfb3\\trpaddb0"
      "\\trpaddfr3\\trpaddr0\\cellx3000\\cellx6000\\cellx9000";
  auto Row = [&](const std::string& Mark, const std::string& A, const std::string& B,
                 const std::string& C) {
    std::string R = "\\trowd" + Mark + Def;
    for (const std::string* T : {&A, &B, &C})
      R += "\\pard\\plain \\ltrpar\\f0\\fs20\\intbl\\ql{\\loch\n" + *T + "}\\cell";
    return R + "\\row\\pard";
  };
  for (const bool Marked : {true, false}) {
    SCOPED_TRACE(Marked ? "marked" : "unmarked");
    std::string Rtf = std::string(kHead) + "Before the table.\\par ";
    Rtf += Row(Marked ? "\\trhdr" : "", "HeadA", "HeadB", "HeadC");
    for (int r = 1; r <= Rows; ++r) {
      const std::string n = Num(r);
      Rtf += Row("", "R" + n + "C1", "R" + n + "C2", "R" + n + "C3");
    }
    Rtf += "\\pard After the table.\\par}";
    const auto Pages = Convert(Dir, Marked ? "marked" : "unmarked", Rtf);
    ExpectLongTable(Pages, Rows, Marked);
    ASSERT_FALSE(Pages.empty());
    EXPECT_NE(Pages.back().find("After the table."), std::string::npos);
  }
}

TEST(TablePagesPdf, LongTableWrittenByLibreOffice) {
  if (!HaveTool("soffice") || !HaveTool("pdftotext")) GTEST_SKIP() << "soffice is not installed";
  TTempDir Dir;
  const int Rows = 70;
  std::string Body;
  auto Cell = [](const std::string& T) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + T +
           "</text:p></table:table-cell>";
  };
  for (int r = 1; r <= Rows; ++r) {
    const std::string n = Num(r);
    Body += "<table:table-row>" + Cell("R" + n + "C1") + Cell("R" + n + "C2") +
            Cell("R" + n + "C3") + "</table:table-row>";
  }
  const std::string Fodt =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
      "<office:body><office:text><text:p>Before the table.</text:p>"
      "<table:table table:name=\"T\"><table:table-column table:number-columns-repeated=\"3\"/>"
      "<table:table-header-rows><table:table-row>" +
      Cell("HeadA") + Cell("HeadB") + Cell("HeadC") +
      "</table:table-row></table:table-header-rows>" + Body +
      "</table:table><text:p>After the table.</text:p></office:text></office:body>"
      "</office:document>";
  WriteFileBytes(Dir / "lo.fodt", std::vector<uint8_t>(Fodt.begin(), Fodt.end()));
  RunQuiet("cd " + Quote(Dir.Path()) + " && timeout 300 soffice -env:UserInstallation=file://" +
           Dir.Path() + "/profile --headless --convert-to rtf lo.fodt");
  ASSERT_TRUE(std::filesystem::exists(Dir / "lo.rtf"));
  // The office program does not always mark the heading row in RTF (it keeps it in its own
  // formats); the row then stands once, at the table's top.
  const std::string Rtf = Capture("cat " + Quote(Dir / "lo.rtf"));
  EXPECT_EQ(app::ConvertRtfToPdf(Dir / "lo.rtf", Dir / "lo"), "");
  ExpectLongTable(PagesOf(Dir / "lo.pdf"), Rows, Rtf.find("\\trhdr") != std::string::npos);
}

TEST(TablePagesPdf, ARowTallerThanAPageIsCutAndContinues) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  TTempDir Dir;
  const int Lines = 150;
  std::string Rtf =
      std::string(kHead) + "Before.\\par \\trowd\\cellx4500\\cellx9000 \\pard\\intbl ";
  for (int i = 1; i <= Lines; ++i) Rtf += "L" + Num(i) + (i < Lines ? "\\par " : "");
  Rtf += "\\cell SHORT\\cell\\row \\pard END\\par}";
  const auto Pages = Convert(Dir, "tall", Rtf);
  ASSERT_GE(Pages.size(), 3u);
  int Last = 0;
  for (size_t p = 0; p < Pages.size(); ++p) {
    const auto L = Tokens(Pages[p], "L\\d{3}");
    // Every page continues exactly where the one before stopped.
    for (const std::string& T : L) {
      EXPECT_EQ(std::stoi(T.substr(1)), Last + 1) << "page " << p + 1;
      Last = std::stoi(T.substr(1));
    }
    if (p + 1 < Pages.size()) { EXPECT_FALSE(L.empty()) << "page " << p + 1; }
  }
  EXPECT_EQ(Last, Lines);
  std::string All;
  for (const auto& P : Pages) All += P;
  EXPECT_EQ(Tokens(All, "SHORT").size(), 1u);
  EXPECT_NE(Pages.front().find("SHORT"), std::string::npos);
  EXPECT_EQ(Tokens(All, "END").size(), 1u);
}

// Tables nested in cells: the outer row is taller than a page because of what the nested
// table holds. Every word reaches the PDF once and in order; the row continues on the next
// pages as any broken row does.
TEST(TablePagesPdf, ANestedTableTallerThanAPageLosesNoText) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  // Levels tables nested in each other's only cell; each level's cell holds its word "Wnnn"
  // before the table nested in it, the innermost cell Lines paragraphs "Lnnn".
  auto Nested = [](int Levels, int Lines) {
    std::string S;
    for (int l = 1; l < Levels; ++l)
      S += "\\pard\\intbl\\itap" + std::to_string(l) + " W" + Num(l) + "\\par ";
    S += "\\pard\\intbl\\itap" + std::to_string(Levels) + " W" + Num(Levels);
    for (int i = 1; i <= Lines; ++i) S += "\\par L" + Num(i);
    for (int l = Levels; l >= 1; --l) {
      const std::string X = std::to_string(9000 - l * 20);
      S += l == 1 ? "\\cell \\trowd\\cellx9000\\row "
                  : "\\nestcell{\\*\\nesttableprops\\trowd\\cellx" + X + "\\nestrow}";
      if (l > 1) S += "\\pard\\intbl\\itap" + std::to_string(l - 1) + " ";
    }
    return S;
  };
  struct Case {
    const char* Name;
    int Levels, Lines;
  };
  const Case Cases[] = {
      {"one nested table", 2, 150},
      {"tables nested ten deep", 10, 150},
      {"tables nested 300 deep", 300, 20},
  };
  TTempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Rtf =
        std::string(kHead) + "Before.\\par " + Nested(C.Levels, C.Lines) + "\\pard END\\par}";
    const auto Pages = Convert(Dir, "nested" + std::to_string(C.Levels), Rtf);
    std::string All;
    for (const auto& P : Pages) All += P;
    std::vector<std::string> Want;
    for (int l = 1; l <= C.Levels; ++l) Want.push_back("W" + Num(l));
    for (int i = 1; i <= C.Lines; ++i) Want.push_back("L" + Num(i));
    Want.push_back("END");
    EXPECT_EQ(Tokens(All, "W\\d{3}|L\\d{3}|END"), Want) << All.substr(0, 4000);
  }
}

TEST(TablePagesPdf, AKeptTogetherRowMovesWholeAndAnotherIsCut) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  TTempDir Dir;
  for (const bool Keep : {true, false}) {
    SCOPED_TRACE(Keep ? "kept together" : "free");
    std::string Rtf = kHead;
    for (int i = 1; i <= 40; ++i) Rtf += "Filler paragraph " + std::to_string(i) + ".\\par ";
    Rtf += "\\trowd";
    if (Keep) Rtf += "\\trkeep";
    Rtf += "\\cellx4500\\cellx9000 \\pard\\intbl ";
    for (int i = 1; i <= 30; ++i) Rtf += "K" + Num(i) + (i < 30 ? "\\par " : "");
    Rtf += "\\cell side\\cell\\row \\pard END\\par}";
    const auto Pages = Convert(Dir, Keep ? "keep" : "free", Rtf);
    ASSERT_GE(Pages.size(), 2u);
    std::vector<size_t> PageOf;
    for (size_t p = 0; p < Pages.size(); ++p)
      for (const auto& T : Tokens(Pages[p], "K\\d{3}")) {
        EXPECT_EQ(std::stoi(T.substr(1)), int(PageOf.size()) + 1);
        PageOf.push_back(p);
      }
    ASSERT_EQ(PageOf.size(), 30u);
    if (Keep) {
      EXPECT_EQ(PageOf.front(), PageOf.back()) << "the kept row was cut";
      EXPECT_EQ(PageOf.front(), 1u);
    } else {
      EXPECT_LT(PageOf.front(), PageOf.back()) << "the free row was moved whole";
    }
  }
}

// Footnotes referenced in cells stand at the foot of the page that shows their cell, in number
// order with the main text's, each once (a heading row shown again on every page brings its
// note only once).
TEST(TablePagesPdf, FootnotesInCellsPrintAtTheFootOfTheirPage) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  auto Note = [](const std::string& Words) {
    return "{\\super\\chftn}{\\footnote\\pard\\plain\\f0\\fs20{\\super\\chftn} " + Words + ".}";
  };
  // A short table between two notes of the main text.
  {
    const std::string Rtf = std::string(kHead) + "\\pard Intro" + Note("main one") + ".\\par " +
                            "\\trowd\\cellx3000\\cellx6000\\pard\\intbl Cellx" + Note("cell two") +
                            "\\cell y\\cell\\row\\trowd\\cellx3000\\cellx6000\\pard\\intbl z\\cell "
                            "w" +
                            Note("cell three") + "\\cell\\row\\pard After" + Note("main four") +
                            ".\\par }";
    const std::vector<std::string> Pages = Convert(Dir, "short", Rtf);
    ASSERT_EQ(Pages.size(), 1u);
    const std::vector<std::string> Notes =
        Tokens(Pages[0], "[0-9] (main|cell) (one|two|three|four)\\.");
    EXPECT_EQ(Notes, (std::vector<std::string>{"1 main one.", "2 cell two.", "3 cell three.",
                                               "4 main four."}))
        << Pages[0];
    // The numbers stand in the cells' text.
    EXPECT_EQ(Tokens(Pages[0], "Cellx ?2|w ?3").size(), 2u) << Pages[0];
  }
  // A note in a table nested in a cell (such a cell prints whole).
  {
    const std::string Rtf = std::string(kHead) + "\\trowd\\cellx4000\\pard\\intbl\\itap2 inner" +
                            Note("nested one") +
                            "\\nestcell{\\*\\nesttableprops\\trowd\\cellx2000\\nestrow}"
                            "{\\nonesttables\\par}\\pard\\intbl\\itap1 outer\\cell\\row\\pard "
                            "End.\\par }";
    const std::vector<std::string> Pages = Convert(Dir, "nested", Rtf);
    ASSERT_EQ(Pages.size(), 1u);
    EXPECT_EQ(Tokens(Pages[0], "1 nested one\\.").size(), 1u) << Pages[0];
  }
  // A long table with a heading row over three pages: the heading's note once, on the first
  // page; the notes of rows 10, 45 and 120 on the pages of those rows, below the table's last
  // row there (the part leaves room for its notes).
  {
    const std::map<int, std::string> Notes = {
        {10, "note at ten"}, {45, "note at fortyfive"}, {120, "note at onetwenty"}};
    std::string Rtf = std::string(kHead) + "\\trowd\\trhdr\\cellx3000\\pard\\intbl Head" +
                      Note("heading note") + "\\cell\\row";
    for (int r = 1; r <= 150; ++r) {
      Rtf += "\\trowd\\cellx3000\\pard\\intbl Row " + Num(r);
      if (Notes.count(r)) Rtf += Note(Notes.at(r));
      Rtf += "\\cell\\row";
    }
    Rtf += "\\pard End.\\par }";
    const std::vector<std::string> Pages = Convert(Dir, "long", Rtf);
    ASSERT_GE(Pages.size(), 3u);
    std::map<std::string, int> Seen;  // note text: pages showing it
    for (size_t p = 0; p < Pages.size(); ++p) {
      for (const std::string& N : Tokens(Pages[p], "(heading note|note at [a-z]+)\\.")) ++Seen[N];
      for (const auto& [Row, Text] : Notes)
        if (Pages[p].find("Row " + Num(Row)) != std::string::npos) {
          EXPECT_NE(Pages[p].find(Text + "."), std::string::npos) << "page " << p + 1 << "\n"
                                                                  << Pages[p];
        }
    }
    EXPECT_NE(Pages[0].find("heading note."), std::string::npos) << Pages[0];
    EXPECT_EQ(Seen, (std::map<std::string, int>{{"heading note.", 1},
                                                {"note at ten.", 1},
                                                {"note at fortyfive.", 1},
                                                {"note at onetwenty.", 1}}));
    // On every page the notes stand below the table's last row.
    const std::string Boxes = Capture("pdftotext -bbox-layout " + Quote(Dir / "long.pdf") + " -");
    const std::regex Word(
        "<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" "
        "yMax=\"([0-9.]+)\">([^<]*)</word>");
    size_t From = 0;
    for (int p = 1; (From = Boxes.find("<page", From)) != std::string::npos; ++p) {
      const size_t To = Boxes.find("</page>", From);
      const std::string Page = Boxes.substr(From, To - From);
      From = To;
      double RowsEnd = 0, NotesStart = 1e9;
      for (auto It = std::sregex_iterator(Page.begin(), Page.end(), Word);
           It != std::sregex_iterator(); ++It) {
        const std::string W = (*It)[3];
        if (std::regex_match(W, std::regex("[0-9]{3}")))
          RowsEnd = std::max(RowsEnd, std::stod((*It)[2]));
        if (W == "note" || W == "heading") NotesStart = std::min(NotesStart, std::stod((*It)[1]));
      }
      EXPECT_LT(RowsEnd, NotesStart) << "page " << p;
    }
  }
}

// A page of a PDF rendered grey at 300 dots per inch.
struct TGreyPage {
  int W = 0, H = 0;
  std::vector<uint8_t> Px;
  bool Dark(int x, int y) const { return Px[static_cast<size_t>(y) * W + x] < 128; }
};

TGreyPage RenderGrey(const std::string& Pdf, const std::string& Stem) {
  Capture("pdftoppm -r 300 -gray -f 1 -l 1 -singlefile " + Quote(Pdf) + " " + Quote(Stem));
  const std::vector<uint8_t> B = ReadFileBytes(Stem + ".pgm");
  TGreyPage G;
  std::string Head(B.begin(), B.begin() + std::min<size_t>(B.size(), 64));
  std::istringstream In(Head);
  std::string Magic;
  int Max = 0;
  In >> Magic >> G.W >> G.H >> Max;
  const size_t Off = static_cast<size_t>(In.tellg()) + 1;
  if (Magic != "P5" || G.W <= 0 || G.H <= 0 || B.size() < Off + size_t(G.W) * G.H) return {};
  G.Px.assign(B.begin() + Off, B.begin() + Off + size_t(G.W) * G.H);
  return G;
}

// Thickness of the first band, from the top, of rows holding a dark run longer than MinRun;
// with Columns the same across columns from the left.
int FirstBand(const TGreyPage& G, bool Columns, int MinRun) {
  const int Lines = Columns ? G.W : G.H, Along = Columns ? G.H : G.W;
  int Band = 0;
  for (int i = 0; i < Lines; ++i) {
    int Run = 0, Best = 0;
    for (int j = 0; j < Along; ++j) {
      Run = (Columns ? G.Dark(i, j) : G.Dark(j, i)) ? Run + 1 : 0;
      Best = std::max(Best, Run);
    }
    if (Best > MinRun)
      ++Band;
    else if (Band > 0)
      break;
  }
  return Band;
}

// Stroke operators in the page content of a PDF, read uncompressed.
int StrokeCount(const std::string& Pdf, const std::string& Plain) {
  Capture("qpdf --qdf --object-streams=disable " + Quote(Pdf) + " " + Quote(Plain));
  const std::vector<uint8_t> B = ReadFileBytes(Plain);
  std::istringstream In(std::string(B.begin(), B.end()));
  int N = 0;
  for (std::string L; std::getline(In, L);)
    N += std::regex_search(L, std::regex("(^|\\s)[Ss]\\s*$")) ? 1 : 0;
  return N;
}

// Printed cell borders are drawn as one line per side, as thick as the border: not hundreds of
// hairlines per side that the output widens into a band about twice too thick.
TEST(TablePagesPdf, CellBordersAreOneLineOfTheirWidth) {
  if (!HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  struct Case {
    const char* Name;
    int Twips;   // \brdrw
    int Pixels;  // the border's width in screen pixels (96 per inch)
  };
  const Case Cases[] = {{"thin", 10, 1}, {"thick", 45, 3}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTempDir Dir;
    const std::string B = "\\brdrs\\brdrw" + std::to_string(C.Twips);
    const std::string Cell = "\\clbrdrt" + B + "\\clbrdrl" + B + "\\clbrdrb" + B + "\\clbrdrr" + B;
    const std::string Row = "\\trowd\\trrh600" + Cell + "\\cellx4000" + Cell + "\\cellx8000 ";
    const std::string Rtf = std::string(kHead) + Row + "\\pard\\intbl A\\cell B\\cell\\row " +
                            Row + "\\pard\\intbl C\\cell D\\cell\\row \\pard\\par}";
    const std::string File = Dir / "borders.rtf";
    WriteFileBytes(File, std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    ASSERT_EQ(app::ConvertRtfToPdf(File, Dir / "borders"), "");
    const std::string Pdf = Dir / "borders.pdf";
    // Four cells of four sides: a few strokes each, not one per device pixel of width.
    const int Strokes = StrokeCount(Pdf, Dir / "plain.pdf");
    EXPECT_GE(Strokes, 16);
    EXPECT_LE(Strokes, 48);
    // The drawn thickness, at 300 dots per inch, within half a screen pixel of the width.
    const TGreyPage G = RenderGrey(Pdf, Dir / "page");
    ASSERT_GT(G.W, 0);
    const double Want = C.Pixels * 300.0 / 96, Slack = 0.5 * 300.0 / 96;
    const int Top = FirstBand(G, false, 600), Left = FirstBand(G, true, 200);
    EXPECT_NEAR(Top, Want, Slack);
    EXPECT_NEAR(Left, Want, Slack);
  }
}

// The RTF road's page set-up, with a style sheet measuring in Units: the RTF file File printed
// into OutBase + ".pdf".
void PrintRtf(const std::string& File, const std::string& OutBase, rtf::TQLStyleUnits Units) {
  rtf::TQLStyle Style;
  Style.ResetTextStyles();
  Style.ResetParaStyles();
  Style.ConvertToDifferentUnits(Units);
  rtf::TQLReportHelper Helper;
  rtf::TReportQuillet& Q = Helper.Quillet();
  Q.SetStyle(&Style);
  Q.Flags.Include(rtf::qlflUseExternalLeading);
  Q.GetRTFReadProperties().TextStyleMode = rtf::qlrsAddIfNeeded;
  Q.GetRTFReadProperties().ParaStyleMode = rtf::qlrsAddIfNeeded;
  Q.Clear();
  ASSERT_EQ(Q.Data().LoadRTF(File), rtf::rtf_ec_OK);
  kvexport::TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muInches);
  Engine.SetPaperSize(kvexport::A4);
  Engine.SetPageMargins(1.25, 1, 1.25, 1);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.Preferences.ShowSetupDialog = false;
  Engine.FileName = OutBase;
  kvexport::TkvQuilletInterface Interface;
  Interface.SetEngine(&Engine);
  Interface.RenderDocument(Helper);
}

// The width set before each stroke of the page content, in drawing order.
std::vector<double> StrokeWidths(const std::string& Pdf, const std::string& Plain) {
  Capture("qpdf --qdf --object-streams=disable " + Quote(Pdf) + " " + Quote(Plain));
  const std::vector<uint8_t> B = ReadFileBytes(Plain);
  std::istringstream In(std::string(B.begin(), B.end()));
  static const std::regex Stroke("(^|\\s)([0-9.]+) w\\s.*\\sS\\s*$");
  std::vector<double> Widths;
  std::smatch M;
  for (std::string L; std::getline(In, L);)
    if (std::regex_search(L, M, Stroke)) Widths.push_back(std::stod(M[2]));
  return Widths;
}

// A fine border prints at its own width when the style sheet keeps it: a 10-twip border of a
// style sheet in twips is one half-point stroke per side, not widened to the 0.75-point unit of
// the output; a style sheet in screen pixels holds it as one whole pixel. The program's RTF
// road measures in screen pixels, so its borders are whole pixels, at least one.
TEST(TablePagesPdf, FineCellBordersPrintAtTheirOwnWidth) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  struct Case {
    const char* Name;
    std::optional<rtf::TQLStyleUnits> Units;  // none: through the program's RTF road
    int Twips;                                // \brdrw
    double Points;                            // every stroke's width
  };
  const Case Cases[] = {
      {"twips, 10", rtf::qlstuTwips, 10, 0.5},
      {"twips, 30", rtf::qlstuTwips, 30, 1.5},
      {"pixels, 10", rtf::qlstuPixels, 10, 0.75},
      {"the road, 10", std::nullopt, 10, 0.75},
      {"the road, 20", std::nullopt, 20, 0.75},
      {"the road, 40", std::nullopt, 40, 2.25},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTempDir Dir;
    const std::string B = "\\brdrs\\brdrw" + std::to_string(C.Twips);
    const std::string Cell = "\\clbrdrt" + B + "\\clbrdrl" + B + "\\clbrdrb" + B + "\\clbrdrr" + B;
    const std::string Row = "\\trowd\\trgaph108" + Cell + "\\cellx2000" + Cell + "\\cellx5000 ";
    const std::string Rtf = std::string(kHead) + Row +
                            "\\pard\\intbl Alpha\\cell Beta\\cell\\row " + Row +
                            "\\pard\\intbl Gamma\\cell Delta\\cell\\row \\pard\\par}";
    const std::string File = Dir / "fine.rtf";
    WriteFileBytes(File, std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    if (C.Units)
      PrintRtf(File, Dir / "fine", *C.Units);
    else
      ASSERT_EQ(app::ConvertRtfToPdf(File, Dir / "fine"), "");
    // Four cells of four sides, one stroke each, all of the border's width.
    const std::vector<double> Widths = StrokeWidths(Dir / "fine.pdf", Dir / "plain.pdf");
    EXPECT_EQ(Widths.size(), 16u);
    for (double W : Widths) EXPECT_NEAR(W, C.Points, 0.01);
  }
}

// The positions of the vertical (x) and of the horizontal (y) strokes of the page content, each
// position once: strokes within Slack points of one another are one line.
struct TStrokeLines {
  std::vector<double> X, Y;
};
TStrokeLines StrokeLines(const std::string& Pdf, const std::string& Plain, double Slack) {
  Capture("qpdf --qdf --object-streams=disable " + Quote(Pdf) + " " + Quote(Plain));
  const std::vector<uint8_t> B = ReadFileBytes(Plain);
  std::istringstream In(std::string(B.begin(), B.end()));
  static const std::regex Stroke(
      "([-0-9.]+) ([-0-9.]+) m ([-0-9.]+) ([-0-9.]+) l S\\s*$");
  TStrokeLines Lines;
  auto Add = [Slack](std::vector<double>& V, double P) {
    for (double Q : V)
      if (std::abs(Q - P) <= Slack) return;
    V.push_back(P);
  };
  std::smatch M;
  for (std::string L; std::getline(In, L);) {
    if (!std::regex_search(L, M, Stroke)) continue;
    const double X1 = std::stod(M[1]), Y1 = std::stod(M[2]), X2 = std::stod(M[3]),
                 Y2 = std::stod(M[4]);
    if (std::abs(X1 - X2) <= Slack) Add(Lines.X, X1);
    if (std::abs(Y1 - Y2) <= Slack) Add(Lines.Y, Y1);
  }
  return Lines;
}

// Each cell draws its own four sides; where cells share a side, their two strokes lie on one
// line, so the shared side prints as one border, not two side by side.
TEST(TablePagesPdf, SharedCellSidesPrintOnOneLine) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  struct Case {
    const char* Name;
    std::optional<rtf::TQLStyleUnits> Units;  // none: through the program's RTF road
    int Twips;                                // \brdrw
    std::vector<int> Bounds;                  // \cellx
  };
  const std::vector<Case> Cases = {
      {"the road, thin, two columns", std::nullopt, 10, {2000, 5000}},
      {"the road, thick, three columns", std::nullopt, 45, {1500, 4000, 7000}},
      {"twips, thin, two columns", rtf::qlstuTwips, 10, {2000, 5000}},
      {"twips, thick, three columns", rtf::qlstuTwips, 30, {1500, 4000, 7000}},
  };
  const int Rows = 3;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTempDir Dir;
    const std::string B = "\\brdrs\\brdrw" + std::to_string(C.Twips);
    std::string Row = "\\trowd\\trgaph108", Text = "\\pard\\intbl ";
    for (size_t k = 0; k < C.Bounds.size(); ++k) {
      Row += "\\clbrdrt" + B + "\\clbrdrl" + B + "\\clbrdrb" + B + "\\clbrdrr" + B +
             "\\cellx" + std::to_string(C.Bounds[k]);
      Text += "Word\\cell ";
    }
    std::string Rtf = kHead;
    for (int r = 0; r < Rows; ++r) Rtf += Row + " " + Text + "\\row ";
    Rtf += "\\pard\\par}";
    const std::string File = Dir / "shared.rtf";
    WriteFileBytes(File, std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    if (C.Units)
      PrintRtf(File, Dir / "shared", *C.Units);
    else
      ASSERT_EQ(app::ConvertRtfToPdf(File, Dir / "shared"), "");
    // A tenth of a point apart is one line; the borders are at least half a point apart.
    const TStrokeLines L = StrokeLines(Dir / "shared.pdf", Dir / "plain.pdf", 0.1);
    EXPECT_EQ(L.X.size(), C.Bounds.size() + 1);
    EXPECT_EQ(L.Y.size(), size_t(Rows + 1));
  }
}

// The left edge (points) of each word of the first page, from pdftotext's boxes, by word.
std::map<std::string, double> WordLefts(const std::string& Pdf) {
  const std::string X = Capture("pdftotext -bbox -f 1 -l 1 " + Quote(Pdf) + " -");
  static const std::regex Word("<word xMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
  std::map<std::string, double> Lefts;
  for (auto It = std::sregex_iterator(X.begin(), X.end(), Word); It != std::sregex_iterator(); ++It)
    Lefts.emplace((*It)[2], std::stod((*It)[1]));
  return Lefts;
}

// Cells start where LibreOffice starts them: the text of every cell within half a point of
// LibreOffice's, the cell borders (centred on the boundaries there) not widening the columns.
// LibreOffice's page margin is set to ours (1.25 inches and the viewer's 5 pixels).
TEST(TablePagesPdf, CellTextStandsWhereLibreOfficePutsIt) {
  if (!HaveTool("soffice") || !HaveTool("pdftotext"))
    GTEST_SKIP() << "soffice or pdftotext missing";
  struct Case {
    const char* Name;
    int Gap, Twips;                  // \trgaph, \brdrw
    std::vector<int> Bounds;         // \cellx
    std::vector<std::string> Words;  // one per cell
  };
  const std::vector<Case> Cases = {
      {"thin borders, two columns", 108, 10, {2000, 5000}, {"Alpha", "Beta"}},
      {"thick borders, three columns", 72, 30, {1500, 4000, 7000}, {"One", "Two", "Three"}},
  };
  TTempDir Dir;
  std::string Files;
  for (size_t i = 0; i < Cases.size(); ++i) {
    const Case& C = Cases[i];
    const std::string B = "\\brdrs\\brdrw" + std::to_string(C.Twips);
    std::string Row = "\\trowd\\trgaph" + std::to_string(C.Gap), Text = "\\pard\\intbl ";
    for (size_t k = 0; k < C.Bounds.size(); ++k) {
      Row += "\\clbrdrt" + B + "\\clbrdrl" + B + "\\clbrdrb" + B + "\\clbrdrr" + B + "\\cellx" +
             std::to_string(C.Bounds[k]);
      Text += C.Words[k] + "\\cell ";
    }
    const std::string Rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\paperw11906\\paperh16838\\margl1875"
        "\\margr1875\\margt1440\\margb1440 " +
        Row + " " + Text + "\\row \\pard\\par}";
    const std::string File = Dir / ("t" + std::to_string(i) + ".rtf");
    WriteFileBytes(File, std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    ASSERT_EQ(app::ConvertRtfToPdf(File, Dir / ("ours" + std::to_string(i))), "");
    Files += " " + Quote(File);
  }
  Capture("cd " + Quote(Dir.Path()) + " && timeout 300 soffice -env:UserInstallation=file://" +
          Dir.Path() + "/profile --headless --convert-to pdf" + Files);
  for (size_t i = 0; i < Cases.size(); ++i) {
    SCOPED_TRACE(Cases[i].Name);
    const auto Ours = WordLefts(Dir / ("ours" + std::to_string(i) + ".pdf"));
    const auto Theirs = WordLefts(Dir / ("t" + std::to_string(i) + ".pdf"));
    for (const std::string& W : Cases[i].Words) {
      ASSERT_TRUE(Ours.count(W) && Theirs.count(W)) << W;
      EXPECT_NEAR(Ours.at(W), Theirs.at(W), 0.5) << W;
    }
  }
}

}  // namespace
