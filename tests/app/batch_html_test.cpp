// The HTML to PDF operation run by the real batch code, headless, on HTML files written
// here. The written PDF files are checked with qpdf, pdffonts and pdftotext, and their
// text is compared with LibreOffice's conversion of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using vellumo::TkvPDFDocument;
using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

bool HaveTools() {
  return HaveTool("qpdf") && HaveTool("pdftotext") && HaveTool("pdffonts") && HaveTool("pdfinfo");
}

#define NEED_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "qpdf or poppler-utils not found"

int Pages(const std::string& File) {
  return std::stoi(Shell(Tool("qpdf") + " --show-npages " + Quote(File)));
}

bool Check(const std::string& File) { return RunQuiet(Tool("qpdf") + " --check " + Quote(File)); }

std::string PdfText(const std::string& File, bool Layout = false) {
  return Shell(Tool("pdftotext") + (Layout ? " -layout " : " ") + Quote(File) + " -");
}

// Every run of white space (line ends and page ends too) as one blank, none at the ends.
std::string Normalise(const std::string& S) {
  std::string R;
  bool Blank = false;
  for (char C : S) {
    if (C == ' ' || C == '\n' || C == '\r' || C == '\t' || C == '\f') {
      Blank = true;
      continue;
    }
    if (Blank && !R.empty()) R += ' ';
    Blank = false;
    R += C;
  }
  return R;
}

// The lines of a text, without trailing blanks.
std::vector<std::string> Lines(const std::string& S) {
  std::vector<std::string> R;
  std::istringstream In(S);
  std::string L;
  while (std::getline(In, L)) {
    while (!L.empty() && (L.back() == ' ' || L.back() == '\f')) L.pop_back();
    size_t F = L.find_first_not_of(" \f");
    R.push_back(F == std::string::npos ? "" : L.substr(F));
  }
  return R;
}

struct TWordBox {
  double XMin = 0, YMin = 0, XMax = 0;
  std::string Text;
};

// The words of a PDF's first page as pdftotext -bbox places them, grouped into lines by
// their top; only the lines from the one holding the word From on.
std::vector<std::vector<TWordBox>> WordLines(const std::string& File, const std::string& From) {
  std::vector<std::vector<TWordBox>> R;
  const std::string X = Shell(Tool("pdftotext") + " -f 1 -l 1 -bbox " + Quote(File) + " -");
  static const std::regex Word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
      "yMax=\"[0-9.]+\">([^<]*)</word>");
  bool On = false;
  for (auto It = std::sregex_iterator(X.begin(), X.end(), Word); It != std::sregex_iterator();
       ++It) {
    TWordBox B{std::stod((*It)[1]), std::stod((*It)[2]), std::stod((*It)[3]), (*It)[4]};
    On = On || B.Text == From;
    if (!On) continue;
    if (R.empty() || std::abs(R.back().back().YMin - B.YMin) > 1) R.emplace_back();
    R.back().push_back(B);
  }
  return R;
}

// Words of a made-up text, so that long documents differ from line to line.
std::string Words(int Count, unsigned Seed) {
  static const char* W[] = {"archive", "record",  "council", "minutes", "reading",
                            "volume",  "clerk",   "page",    "year",    "copies",
                            "request", "weekday", "town",    "harbour", "ledger"};
  std::string S;
  for (int I = 0; I < Count; ++I) {
    Seed = Seed * 1103515245u + 12345u;
    S += W[(Seed >> 16) % 15];
    S += I % 12 == 11 ? ". " : " ";
  }
  return S;
}

// The fraction of a page's pixels (24 dpi) that may differ from LibreOffice's conversion
// of the same HTML.
constexpr double kLibreOfficeFloor = 0.12;

class BatchHtml : public TBatchTest {
 protected:
  void SetUp() override {
    Prepare();
    Options.Page = pgHTMLToPDF;
  }

  std::string Write(const std::string& Name, const std::string& Html) {
    const std::string P = In / Name;
    WriteFileBytes(P, std::vector<uint8_t>(Html.begin(), Html.end()));
    return P;
  }

  std::set<std::string> Written() { return TBatchTest::Written(true); }
};

// A document of headings, paragraphs, inline styles and a style sheet over several pages.
std::string ReportHtml() {
  std::string H =
      "<html><head><title>Harbour report</title><style>\n"
      "h1 { font-size: 20pt; color: #003366 }\n"
      "p.note { font-style: italic; margin-left: 2em }\n"
      ".big { font-size: 14pt }\n"
      "</style></head><body>\n"
      "<h1>Harbour report</h1>\n"
      "<p>The <b>first</b> paragraph has <i>inline</i> styles and <span style='color:red'>a red "
      "span</span> in it.</p>\n"
      "<p class='note'>A note in italics from the style sheet.</p>\n"
      "<p>Costs (net) \\ gross &lt;b&gt; &amp; &#8364;5, &Alpha;&beta;&gamma; &#1046;.</p>\n";
  for (int S = 1; S <= 6; ++S) {
    H += "<h2>Section " + std::to_string(S) + "</h2>\n";
    for (int P = 0; P < 4; ++P)
      H += "<p" + std::string(P == 1 ? " class='big'" : "") + ">" + Words(110, S * 31 + P) +
           "</p>\n";
  }
  return H + "<p>The end.</p></body></html>\n";
}

}  // namespace

TEST_F(BatchHtml, ConvertsEachFileToItsOwnPdfWithEmbeddedFonts) {
  NEED_TOOLS();
  const std::string A = Write("report.html", ReportHtml());
  const std::string B = Write("Short.HTM", "<p>Only one line.</p>");
  // Other files of the list are left to their own pages.
  Write("picture.png", "x");
  ASSERT_TRUE(Run->Run({A, In / "picture.png", B}, Options)) << Host.Text();
  EXPECT_EQ(Written(), (std::set<std::string>{"new_report.pdf", "new_Short.pdf"}));
  const std::string F = Out + "/new_report.pdf";
  EXPECT_TRUE(Check(F));
  EXPECT_TRUE(Check(Out + "/new_Short.pdf"));
  EXPECT_GE(Pages(F), 3);
  EXPECT_EQ(Pages(Out + "/new_Short.pdf"), 1);
  // A4 pages.
  const std::string Info = Shell(Tool("pdfinfo") + " " + Quote(F));
  EXPECT_NE(Info.find("595.2"), std::string::npos) << Info;
  EXPECT_NE(Info.find("x 841.8"), std::string::npos) << Info;
  // Every font is embedded.
  std::istringstream Fonts(Shell(Tool("pdffonts") + " " + Quote(F)));
  std::string Line;
  int Rows = 0;
  for (int N = 0; std::getline(Fonts, Line); ++N) {
    if (N < 2) continue;
    ++Rows;
    EXPECT_NE(Line.find(" yes "), std::string::npos) << Line;
  }
  EXPECT_GE(Rows, 2);  // the regular and the bold or italic faces
  const std::string Text = Normalise(PdfText(F));
  EXPECT_EQ(
      Text.rfind("Harbour report The first paragraph has inline styles and a red span in "
                 "it. A note in italics from the style sheet. Costs (net) \\ gross <b> & \u20AC5, "
                 "\u0391\u03B2\u03B3 \u0416. Section 1",
                 0),
      0u)
      << Text.substr(0, 300);
  EXPECT_NE(Text.find("Section 6"), std::string::npos);
  EXPECT_EQ(Text.substr(Text.size() - 8), "The end.");
  // The log names each file it loads, and nothing is red.
  const std::string Log = Host.Text();
  // Conversions name each input without its folder.
  EXPECT_NE(Log.find("Loading file " + fs::path(A).filename().string() + "\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find("Loading file " + fs::path(B).filename().string() + "\n"), std::string::npos) << Log;
  EXPECT_EQ(Log.find("Loading file " + A), std::string::npos) << Log;
  EXPECT_TRUE(Host.InColor(vellumo::clRed).empty()) << Log;
}

TEST_F(BatchHtml, OutputNamesStayUniqueAndAFileWithoutContentIsReported) {
  NEED_TOOLS();
  // The overwrite question is answered no.
  const std::string A = Write("page.html", "<p>Hello</p>");
  WriteFileBytes(Out + "/new_page.pdf", {'x'});
  const std::string Empty = Write("empty.html", "<html><head><title>t</title></head></html>");
  EXPECT_FALSE(Run->Run({A, Empty, In / "missing.html"}, Options));
  // The existing file is kept, the new one gets a name of its own.
  std::set<std::string> W = Written();
  EXPECT_EQ(W.size(), 2u);
  EXPECT_EQ(Host.Questions.size(), 1u);
  EXPECT_TRUE(W.count("new_page.pdf"));
  std::string Other;
  for (const std::string& N : W)
    if (N != "new_page.pdf") Other = N;
  ASSERT_FALSE(Other.empty());
  EXPECT_EQ(Normalise(PdfText(Out + "/" + Other)), "Hello");
  // The empty document and the missing file write nothing and say so in red.
  EXPECT_EQ(Host.InColor(vellumo::clRed).size(), 3u) << Host.Text();  // two errors and the end
}

// Content past the reader's limits (blocks nested past 64, tables past 10, a table past
// its rows) is laid out flat or cut: the file is still written with its words, and the log
// says what was done under that file, once per kind of cut, in a blue warning line.
TEST_F(BatchHtml, ContentPastTheReadersLimitsIsWrittenWithAWarning) {
  NEED_TOOLS();
  struct TCase {
    const char* Name;
    std::string Html;
    const char* Warning;  // the start of the log's warning
  };
  const auto Nest = [](const std::string& Open, const std::string& Close, int Levels,
                       const std::string& Inner) {
    std::string S;
    for (int I = 0; I < Levels; ++I) S += Open;
    S += Inner;
    for (int I = 0; I < Levels; ++I) S += Close;
    return S;
  };
  const TCase Cases[] = {
      {"blocks", Nest("<div>", "</div>", 80, "<p>Deep words</p>") + "<p>After</p>",
       "Blocks, lists and tables nested more than 64 deep"},
      {"lists", Nest("<ul><li>", "</li></ul>", 80, "Deep words") + "<p>After</p>",
       "Blocks, lists and tables nested more than 64 deep"},
      {"tables", Nest("<table><tr><td>", "</td></tr></table>", 14, "Deep words") + "<p>After</p>",
       "Tables nested more than 10 deep"},
  };
  std::vector<std::string> Files;
  for (const TCase& C : Cases) Files.push_back(Write(std::string(C.Name) + ".html", C.Html));
  ASSERT_TRUE(Run->Run(Files, Options)) << Host.Text();
  const std::string Log = Host.Text();
  const std::vector<std::string> Blue = Host.InColor(vellumo::clBlue);
  for (size_t I = 0; I < std::size(Cases); ++I) {
    SCOPED_TRACE(Cases[I].Name);
    const std::string Pdf = Out + "/new_" + Cases[I].Name + ".pdf";
    ASSERT_TRUE(fs::exists(Pdf)) << Log;
    EXPECT_TRUE(Check(Pdf));
    EXPECT_EQ(Normalise(PdfText(Pdf)), "Deep words After");
    // The file's own log lines: from its "Loading file" to the next file's.
    const size_t From = Log.find("Loading file " + std::string(Cases[I].Name) + ".html");
    ASSERT_NE(From, std::string::npos) << Log;
    const size_t To = Log.find("Loading file", From + 1);
    const std::string Own = Log.substr(From, To == std::string::npos ? To : To - From);
    const std::string Warning = std::string("Warning: ") + Cases[I].Warning;
    size_t Count = 0;
    for (size_t At = Own.find(Warning); At != std::string::npos; At = Own.find(Warning, At + 1))
      ++Count;
    EXPECT_EQ(Count, 1u) << Own;
    EXPECT_TRUE(std::any_of(Blue.begin(), Blue.end(),
                            [&](const std::string& L) { return L.find(Warning) == 0; }))
        << "the warning is blue";
  }
  EXPECT_NE(Log.find("Successfully complete."), std::string::npos) << Log;
}

// pdftotext of our file equals pdftotext of LibreOffice's conversion of the same file,
// white space aside, and the page counts differ by at most one.
TEST_F(BatchHtml, TextMatchesLibreOfficeConversion) {
  NEED_TOOLS();
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice not installed";
  const std::string A = Write("report.html", ReportHtml());
  ASSERT_TRUE(Run->Run({A}, Options)) << Host.Text();
  const std::string Lo = In / "lo";
  fs::create_directories(Lo);
  Shell("HOME=" + Quote(In / "home") + " " + Tool("soffice") +
        " --headless --convert-to pdf:writer_web_pdf_Export --outdir " + Quote(Lo) + " " +
        Quote(A) + " > /dev/null 2>&1");
  const std::string Ref = Lo + "/report.pdf";
  if (!fs::exists(Ref)) GTEST_SKIP() << "LibreOffice did not convert the file";
  const std::string Ours = Out + "/new_report.pdf";
  EXPECT_EQ(Normalise(PdfText(Ours)), Normalise(PdfText(Ref)));
  EXPECT_LE(std::abs(Pages(Ours) - Pages(Ref)), 1) << Pages(Ours) << " " << Pages(Ref);
  // The first page drawn as LibreOffice draws it. Two layout engines: lines break at
  // other words and glyphs sit a pixel or two apart, so the floor only keeps a missing
  // heading, blank page or wrong page size out; the pages after it may break elsewhere.
  TRenderCheck Check;
  Check.Pages = {1};
  Check.PageCountsMustMatch = false;
  Check.ChannelSlack = 96;
  ExpectRendersLike(Ours, Ref, kLibreOfficeFloor, Check);
}

// Every page keeps a margin that printers do not cut: no word within 20 points of the
// paper's top or bottom edge or within 40 points of its sides, on the first page or later.
TEST_F(BatchHtml, PagesKeepPrintableMargins) {
  NEED_TOOLS();
  const std::string A = Write("report.html", ReportHtml());
  ASSERT_TRUE(Run->Run({A}, Options)) << Host.Text();
  const std::string F = Out + "/new_report.pdf";
  ASSERT_GE(Pages(F), 3);
  const std::string X = Shell(Tool("pdftotext") + " -bbox " + Quote(F) + " -");
  static const std::regex Word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">");
  int Words = 0;
  double Top = 1e9, Bottom = 0, Left = 1e9, Right = 0;
  for (auto It = std::sregex_iterator(X.begin(), X.end(), Word); It != std::sregex_iterator();
       ++It, ++Words) {
    Left = std::min(Left, std::stod((*It)[1]));
    Top = std::min(Top, std::stod((*It)[2]));
    Right = std::max(Right, std::stod((*It)[3]));
    Bottom = std::max(Bottom, std::stod((*It)[4]));
  }
  ASSERT_GT(Words, 500);
  EXPECT_GE(Top, 20.0);
  EXPECT_LE(Bottom, 841.8 - 20.0);
  EXPECT_GE(Left, 40.0);
  EXPECT_LE(Right, 595.2 - 40.0);
}

// Line breaking as pdftotext -layout sees it.
TEST_F(BatchHtml, LineBreaking) {
  NEED_TOOLS();
  const std::string A = Write(
      "lines.html",
      "<div style='width:220px;font-size:16px'>alpha  beta    gamma</div>\n"
      "<div style='width:150px;font-size:16px;margin-top:20px'>aaaa "
      "bbbbbbbbbb&shy;cccccccccc</div>\n"
      "<div style='width:120px;font-size:16px;margin-top:20px'>tiny "
      "Supercalifragilisticexpialidocious end</div>\n"
      "<p style='width:300px;text-align:justify;font-size:16px;margin-top:20px'>one two three "
      "four five six seven eight nine ten eleven twelve thirteen fourteen fifteen the end of "
      "it</p>\n");
  ASSERT_TRUE(Run->Run({A}, Options)) << Host.Text();
  const std::vector<std::string> L = Lines(PdfText(Out + "/new_lines.pdf", true));
  auto Has = [&](const std::string& S) { return std::find(L.begin(), L.end(), S) != L.end(); };
  std::string All;
  for (const std::string& S : L) All += S + "\n";
  // Runs of blanks in the source are one blank on the page.
  EXPECT_TRUE(Has("alpha beta gamma")) << All;
  // The soft hyphen is where the word breaks, and shows as a hyphen there only.
  EXPECT_TRUE(Has("aaaa bbbbbbbbbb-") || (Has("aaaa") && Has("bbbbbbbbbb-"))) << All;
  EXPECT_TRUE(Has("cccccccccc")) << All;
  // A word longer than the line is not cut: it overflows on a line of its own.
  EXPECT_TRUE(Has("tiny")) << All;
  EXPECT_TRUE(Has("Supercalifragilisticexpialidocious")) << All;
  EXPECT_TRUE(Has("end")) << All;
  // Justified lines reach the right edge, all but the last, whose blanks keep their width.
  const std::vector<std::vector<TWordBox>> J = WordLines(Out + "/new_lines.pdf", "one");
  ASSERT_EQ(J.size(), 3u);
  const double Right = J[0].back().XMax;
  EXPECT_NEAR(J[1].back().XMax, Right, 0.6);
  EXPECT_LT(J[2].back().XMax, Right - 100);
  auto Gap = [](const std::vector<TWordBox>& L) { return L[1].XMin - L[0].XMax; };
  ASSERT_GE(J[2].size(), 2u);
  EXPECT_LT(Gap(J[2]), 5.0);  // a blank of 12-point type
  EXPECT_GT(Gap(J[1]), Gap(J[2]) + 1);
}
