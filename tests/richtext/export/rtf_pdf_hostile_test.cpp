// Hostile RTF through the RTF to PDF road: every file gives a PDF or a clear error, never a
// crash or a hang, with time and memory bounded per file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/SysUtils.h"
#include "support/TestSupport.h"
#include "tests/richtext/RichTextTestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// A line of /proc/self/status ("VmRSS", "VmHWM") in bytes.
long StatusBytes(const char* Key) {
  long Kb = 0;
  if (FILE* F = std::fopen("/proc/self/status", "r")) {
    char Line[256];
    const size_t N = std::strlen(Key);
    while (std::fgets(Line, sizeof Line, F))
      if (std::strncmp(Line, Key, N) == 0 && Line[N] == ':') Kb = std::atol(Line + N + 1);
    std::fclose(F);
  }
  return Kb * 1024;
}

// Converts File in a child process. Answers how the child ended (0: a PDF, 1: a clear error
// and no PDF, anything else: a fault) and how far the child's peak memory rose over what it
// held when it began, in bytes.
std::pair<int, long> ConvertInChild(const std::string& File, const std::string& OutBase) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return {-1, 0};
  const pid_t Pid = fork();
  if (Pid == 0) {
    close(Pipe[0]);
    // The peak starts again from what the child holds now.
    if (FILE* F = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", F);
      std::fclose(F);
    }
    const long Start = StatusBytes("VmRSS");
    int Code = 3;
    try {
      app::ConvertRtfToPdf(File, OutBase);
      Code = std::filesystem::exists(OutBase + ".pdf") ? 0 : 2;
    } catch (const Exception& E) {
      Code = !std::string(E.what()).empty() && !std::filesystem::exists(OutBase + ".pdf") ? 1 : 2;
    } catch (...) {
    }
    const long Peak = StatusBytes("VmHWM") - Start;
    if (write(Pipe[1], &Peak, sizeof Peak) != sizeof Peak) Code = 4;
    _exit(Code);
  }
  close(Pipe[1]);
  long Peak = -1;
  if (Pid < 0 || read(Pipe[0], &Peak, sizeof Peak) != sizeof Peak) Peak = -1;
  close(Pipe[0]);
  int Status = 0;
  if (Pid < 0 || waitpid(Pid, &Status, 0) != Pid) return {-1, 0};
  const int Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : 100 + WTERMSIG(Status);
  return {Code, Peak};
}

// How far one conversion may raise the memory of its process. Under the sanitizer a file of
// a few pages takes about 25 MB, the 5000 columns about 110 MB and the word of 200,000 letters
// about 175 MB; a table grid or a picture allocated at its stated size would take gigabytes.
constexpr long kPeakBound = 300L << 20;

TEST(RtfPdfHostile, EveryFileGivesAPdfOrAClearError) {
  TTempDir Dir;
  std::string Deep;
  for (int i = 0; i < 200; ++i) Deep += "{\\b ";
  std::string Long(200000, 'x');  // one word far wider than the page
  std::string Tall;
  for (int i = 0; i < 3000; ++i) Tall += "\\line ";
  // Text boxes: many on one page, far off the paper, wider and taller than any page, in a
  // table cell, with a box inside a box.
  const std::string Box = "{\\shp{\\*\\shpinst\\shpleft100\\shptop100\\shpright900\\shpbottom400"
                          "{\\shptxt boxed\\par}}}";
  std::string ManyBoxes;
  for (int i = 0; i < 2000; ++i) ManyBoxes += Box;
  // Tables: a row of 5000 columns, 64 tables nested in each other's first cell, a table
  // nested deeper than the reader takes.
  std::string Wide = "\\trowd";
  for (int i = 1; i <= 5000; ++i) Wide += "\\cellx" + std::to_string(i * 2);
  Wide += "\\pard\\intbl ";
  for (int i = 0; i < 5000; ++i) Wide += "c\\cell ";
  Wide += "\\row after\\par";
  // Inner: what the innermost cell holds besides its word.
  auto Nested = [](int Levels, const std::string& Inner = "") {
    std::string S;
    for (int l = Levels; l >= 1; --l) {
      const std::string L = std::to_string(l);
      S += "\\pard\\intbl\\itap" + L + " level" + L + (l == Levels ? Inner : "") +
           (l == 1 ? "\\cell " : "\\nestcell ");
      S += l == 1 ? "\\trowd\\cellx5000\\row "
                  : "{\\*\\nesttableprops\\trowd\\cellx" + std::to_string(5000 - l * 20) +
                        "\\nestrow}";
    }
    return S + "\\pard after\\par";
  };
  const std::string Bodies[] = {
      "plain\\par",
      Deep + "deep text",
      "{\\pict\\pngblip\\picw0\\pich0\\picwgoal-500\\pichgoal99999999 00}\\par after\\par",
      "{\\pict\\wmetafile8\\picw100\\pich100 0100090000}\\par",
      Long + "\\par",
      "\\fs32000 huge\\par\\fs1 tiny\\par",
      "\\keep\\keepn " + Tall + "kept for ever\\par",
      "\\sb32767\\sa32767 spaced\\par\\sb-50 negative\\par",
      "\\li-99999\\ri99999 indents\\par\\fi99999 first\\par",
      "\\page\\page\\page \\pagebb\\par\\pagebb\\par",
      "{\\*\\pn\\pnlvlbody\\pndec\\pnindent-9999} listed\\par",
      "\\trowd\\cellx-5\\cellx999999 cell\\cell\\row text after\\par",
      ManyBoxes + "\\par",
      "{\\shp{\\*\\shpinst\\shpleft-2147483647\\shptop2147483647\\shpright2147483647"
      "\\shpbottom-2147483647\\shpbxpage\\shpbypage{\\shptxt far\\par}}}\\par",
      "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright99999999\\shpbottom99999999"
      "{\\sp{\\sn lineWidth}{\\sv 99999999999}}{\\sp{\\sn dxTextLeft}{\\sv -5}}"
      "{\\shptxt huge\\par}}}\\par",
      "{\\shp{\\*\\shpinst{\\sp{\\sn sizerelh}{\\sv 1}}{\\sp{\\sn pctHoriz}{\\sv 99999}}"
      "{\\sp{\\sn sizerelv}{\\sv 1}}{\\sp{\\sn pctVert}{\\sv 99999}}{\\shptxt wide\\par}}}\\par",
      "\\trowd\\cellx3000\\intbl " + Box + "\\cell\\row after\\par",
      "{\\shp{\\*\\shpinst{\\shptxt outer" + Box + "\\par}}}\\par",
      Wide,
      Nested(64),
      Nested(200),
      Nested(12, Box),
      Nested(100, Box),
      // Spans beyond the grid: merges without a first cell, across the row's end and below
      // the last row; zero and negative widths.
      "\\trowd\\clmrg\\cellx1000\\clmrg\\cellx2000\\clmgf\\cellx3000\\pard\\intbl a\\cell b"
      "\\cell c\\cell\\row\\trowd\\clvmrg\\cellx1000\\clvmgf\\cellx2000\\pard\\intbl d\\cell e"
      "\\cell f\\cell g\\cell\\row after\\par",
      "\\trowd\\cellx0\\cellx0\\cellx-3000\\clftsWidth3\\clwWidth-500\\cellx-1\\pard\\intbl a"
      "\\cell b\\cell c\\cell d\\cell\\row after\\par",
      "\\trowd\\trftsWidth2\\trwWidth-5000\\clftsWidth2\\clwWidth999999\\cellx1000\\pard"
      "\\intbl a\\cell\\row after\\par",
  };
  int No = 0;
  for (const std::string& Body : Bodies) {
    const std::string Name = "h" + std::to_string(No++);
    const std::string File = Dir / (Name + ".rtf");
    const std::string Text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0 " + Body + "}";
    WriteFileBytes(File, std::vector<uint8_t>(Text.begin(), Text.end()));
    const auto Start = std::chrono::steady_clock::now();
    try {
      app::ConvertRtfToPdf(File, Dir / Name);
      EXPECT_TRUE(std::filesystem::exists(Dir / (Name + ".pdf"))) << Body.substr(0, 60);
    } catch (const Exception& E) {
      EXPECT_FALSE(std::string(E.what()).empty());
      EXPECT_FALSE(std::filesystem::exists(Dir / (Name + ".pdf"))) << Body.substr(0, 60);
    }
    const double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    EXPECT_LT(Seconds, 60) << Body.substr(0, 60);  // a hang guard, not a speed goal
    // Again in a child, whose peak memory is its own.
    const auto [Code, Peak] = ConvertInChild(File, Dir / (Name + "c"));
    EXPECT_TRUE(Code == 0 || Code == 1) << Code << ": " << Body.substr(0, 60);
    EXPECT_LT(Peak, kPeakBound) << Body.substr(0, 60);
  }
}

// Where pdftotext puts each word of a PDF: its page (from 1) and its box, in points.
struct TWordBox {
  std::string Text;
  int Page = 0;
  double X = 0, Y = 0;
};
struct TPdfWords {
  double PageWidth = 0, PageHeight = 0;
  std::vector<TWordBox> Words;
};
TPdfWords PdfWords(const std::string& Pdf) {
  TPdfWords R;
  const std::string Xml = Capture("pdftotext -bbox " + Quote(Pdf) + " -");
  static const std::regex Page(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
  static const std::regex Word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)"[^>]*>([^<]*)</word>)re");
  int PageNo = 0;
  std::istringstream In(Xml);
  std::string Line;
  std::smatch M;
  while (std::getline(In, Line)) {
    if (std::regex_search(Line, M, Page)) {
      ++PageNo;
      R.PageWidth = std::stod(M[1]);
      R.PageHeight = std::stod(M[2]);
    } else if (std::regex_search(Line, M, Word)) {
      R.Words.push_back({M[3], PageNo, std::stod(M[1]), std::stod(M[2])});
    }
  }
  return R;
}

// Numbers at the ends of the 32-bit range, their negatives and zero, in every kind of length
// a file gives (line spacing, indents, paragraph spacing, tab stops, font size, character
// spacing, row edge, gap, padding and spacing, cell boundaries, picture sizes and scaling,
// shape corners, numbering start and indent): each file converts, and the plain paragraph
// after each case stands at the left margin, on a page, below the one before.
TEST(RtfPdfHostile, ExtremeNumbersGiveSanePositions) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  TTempDir Dir;
  TBitmap Bmp(2, 2, pf24bit);
  for (int y = 0; y < 2; ++y) std::memset(Bmp.ScanLine(y), 0x40 * (y + 1), 6);
  TMemoryStream Png;
  TPngImage::SaveBitmapToStream(Bmp, Png);
  const std::string PngHex = rtf::testing::Hex(Png.DataString());
  const std::vector<std::string> Cases = {
      "\\sl#",
      "\\sl#\\slmult1",
      "\\li#\\ri#\\fi#",
      "\\sb#\\sa#",
      "\\tx# a\\tab",
      "\\fs#",
      "\\expndtw#",
      "{\\*\\pn\\pnlvlbody\\pndec\\pnstart#\\pnindent#\\pnsp#}",
      "\\trowd\\trgaph#\\trleft#\\trpaddl#\\trpaddfl3\\trpaddt#\\trpaddft3\\trspdl#\\trspdfl3"
      "\\trrh#\\cellx#\\cellx2147483647\\pard\\intbl a\\cell b\\cell\\row\\pard",
      "{\\pict\\pngblip\\picw#\\pich#\\picwgoal#\\pichgoal#\\picscalex#\\picscaley# " + PngHex +
          "}",
      "{\\shp{\\*\\shpinst\\shpleft#\\shptop#\\shpright#\\shpbottom#{\\shptxt boxed\\par}}}",
  };
  for (const char* Value :
       {"2147483647", "999999999", "-999999999", "0", "-2147483647", "-2147483648"}) {
    SCOPED_TRACE(Value);
    std::string Body;
    for (size_t i = 0; i < Cases.size(); ++i) {
      const std::string Case = std::regex_replace(Cases[i], std::regex("#"), Value);
      Body += "\\pard\\plain " + Case + " case\\par\\pard\\plain after" + std::to_string(i) +
              "\\par ";
    }
    const std::string Text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0 " + Body + "}";
    const std::string Name = std::string("x") + Value;
    WriteFileBytes(Dir / (Name + ".rtf"), std::vector<uint8_t>(Text.begin(), Text.end()));
    app::ConvertRtfToPdf(Dir / (Name + ".rtf"), Dir / Name);
    const TPdfWords W = PdfWords(Dir / (Name + ".pdf"));
    ASSERT_GT(W.PageWidth, 0);
    int LastPage = 1;
    double LastY = -1;
    for (size_t i = 0; i < Cases.size(); ++i) {
      const std::string Want = "after" + std::to_string(i);
      auto It = std::find_if(W.Words.begin(), W.Words.end(),
                             [&](const TWordBox& B) { return B.Text == Want; });
      ASSERT_NE(It, W.Words.end()) << Want << " is missing after " << Cases[i];
      // The page's left margin: the reader's default of 1.25 inches, 90 points.
      EXPECT_NEAR(It->X, 90, 2) << Want;
      EXPECT_GE(It->Y, 0) << Want;
      EXPECT_LT(It->Y, W.PageHeight) << Want;
      EXPECT_TRUE(It->Page > LastPage || (It->Page == LastPage && It->Y > LastY))
          << Want << " on page " << It->Page << " at " << It->Y;
      LastPage = It->Page;
      LastY = It->Y;
    }
    EXPECT_LT(W.Words.empty() ? 0 : W.Words.back().Page, 60);
  }
}

// Rows and groups made to exhaust time or memory: each converts in seconds within the
// memory bound. A row of 70,000 boundaries with a huge negative padding; a row of 70,000
// cells added below a one-cell row; 1,000 nested groups inside a row of 10,000 boundaries,
// idle or each changing the row and its last cell;
// the 37 bytes that once overflowed the table builder.
TEST(RtfPdfHostile, HugeRowsAndDeepGroupsEndQuickly) {
  TTempDir Dir;
  auto Boundaries = [](int N) {
    std::string S;
    for (int i = 1; i <= N; ++i) S += "\\cellx" + std::to_string(i);
    return S;
  };
  // N cells, the last of them holding "end".
  auto Cells = [](int N) {
    std::string S;
    for (int i = 1; i < N; ++i) S += "\\cell ";
    return S + "end\\cell ";
  };
  const std::string Groups = "{\\b " + std::string(999, '{') + std::string(1000, '}');
  // Groups that each change the row and its last cell, so that each level holds its own.
  std::string ChangingGroups;
  for (int i = 0; i < 1000; ++i) ChangingGroups += "{\\trpaddl" + std::to_string(i) + "\\clpadt5 ";
  ChangingGroups += std::string(1000, '}');
  const std::string Bodies[] = {
      "\\trowd\\trpaddl-999999999\\trpaddfl3\\trpaddr-999999999\\trpaddfr3" + Boundaries(70000) +
          "\\pard\\intbl first" + Cells(70000) + "\\row\\pard after\\par",
      "\\trowd\\cellx1000\\pard\\intbl one\\cell\\row\\trowd" + Boundaries(70000) +
          "\\pard\\intbl first" + Cells(70000) + "\\row\\pard after\\par",
      "\\trowd" + Boundaries(10000) + Groups + "\\pard\\intbl first" + Cells(10000) +
          "\\row\\pard after\\par",
      "\\trowd" + Boundaries(10000) + ChangingGroups + "\\pard\\intbl first" + Cells(10000) +
          "\\row\\pard after\\par",
  };
  std::vector<std::string> Files;
  for (const std::string& Body : Bodies)
    Files.push_back("{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0 " + Body + "}");
  Files.push_back("{\\rtf\\cellx2147483647\\p\\intbl a\\l\\row");
  ASSERT_EQ(Files.back().size(), 37u);
  for (size_t i = 0; i < Files.size(); ++i) {
    const std::string Name = "big" + std::to_string(i);
    WriteFileBytes(Dir / (Name + ".rtf"), std::vector<uint8_t>(Files[i].begin(), Files[i].end()));
    const auto Start = std::chrono::steady_clock::now();
    const auto [Code, Peak] = ConvertInChild(Dir / (Name + ".rtf"), Dir / Name);
    const double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    EXPECT_TRUE(Code == 0 || Code == 1) << Code << ": file " << i;
    EXPECT_LT(Peak, kPeakBound) << "file " << i;
    EXPECT_LT(Seconds, 30) << "file " << i;  // a hang guard, not a speed goal
    if (i < std::size(Bodies) && HaveTool("pdftotext")) {
      // The text after the row is kept.
      const std::string T = Capture("pdftotext " + Quote(Dir / (Name + ".pdf")) + " -");
      EXPECT_NE(T.find("after"), std::string::npos) << "file " << i;
    }
  }
}

// The reader's own hostile set through the road: the reader's fixture cut short and with
// bytes changed at random, and inputs that lie about their sizes or nest without end. Each
// gives a PDF or a clear error, within the same memory bound.
TEST(RtfPdfHostile, ReaderHostileSetGivesAPdfOrAClearError) {
  TTempDir Dir;
  const std::string Fixture = rtf::testing::HostileReaderFixture("Liberation Serif");
  std::vector<std::string> Inputs;
  for (size_t n = 0; n < Fixture.size(); n += 61) Inputs.push_back(Fixture.substr(0, n));
  Inputs.push_back(Fixture);
  std::mt19937 Rng(2468);
  for (int Round = 0; Round < 24; ++Round) {
    std::string S = Fixture;
    const int Flips = 1 + int(Rng() % 8);
    for (int i = 0; i < Flips; ++i) S[Rng() % S.size()] = char(Rng() % 256);
    Inputs.push_back(S);
  }
  for (const char* S :
       {"{\\rtf1 a\\bin2000000000 xyz}", "{\\rtf1{\\pict\\pngblip\\bin2000000000 xyz}}",
        "{\\rtf1{\\pict\\wbitmap0\\picw2147483647\\pich2147483647\\wbmwidthbytes4"
        "\\wbmbitspixel1 00000000}}",
        "{\\rtf1{\\pict\\wbitmap0\\picw16\\pich16\\wbmwidthbytes2\\wbmbitspixel1 ffff}}",
        "{\\rtf1{\\pict\\dibitmap0 ff000000}}", "{\\rtf1{\\*\\pnseclvl99\\pndec}{\\pn\\pnlvl99\\pndec} x}",
        "{\\rtf1\\cf99\\f-5\\cs77\\s-1\\ls99 x}", "{\\rtf1\\itap100000 x\\par}"})
    Inputs.push_back(S);
  Inputs.push_back("{\\rtf1 " + std::string(1000000, '{'));
  int Pdfs = 0;
  for (size_t i = 0; i < Inputs.size(); ++i) {
    const std::string Name = "r" + std::to_string(i);
    WriteFileBytes(Dir / (Name + ".rtf"), std::vector<uint8_t>(Inputs[i].begin(), Inputs[i].end()));
    const auto [Code, Peak] = ConvertInChild(Dir / (Name + ".rtf"), Dir / Name);
    EXPECT_TRUE(Code == 0 || Code == 1) << Code << ": input " << i;
    EXPECT_LT(Peak, kPeakBound) << "input " << i;
    Pdfs += Code == 0;
  }
  EXPECT_GT(Pdfs, int(Inputs.size()) / 2);  // most of the damaged files still give a PDF
}

}  // namespace

// Tables nested far deeper than the reader keeps: the levels past its cap join the deepest
// kept level as paragraphs, not as 10,000 rows, and the file converts in seconds.
TEST(RtfPdfHostile, DeeplyNestedTablesEndQuickly) {
  TTempDir Dir;
  // Past the reader's cap of 64 levels every further level's word is one more paragraph of
  // the deepest cell, and every one of them is printed (in the cell and in its printable
  // copy): 3,000 levels give a cell of nearly 3,000 paragraphs over about 60 pages.
  const int Levels = 3000;
  std::string S = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0 ";
  for (int l = Levels; l >= 1; --l) {
    const std::string L = std::to_string(l);
    S += "\\pard\\intbl\\itap" + L + " w" + L + (l == 1 ? "\\cell " : "\\nestcell ");
    S += l == 1 ? "\\trowd\\cellx5000\\row " : "{\\*\\nesttableprops\\trowd\\cellx5000\\nestrow}";
  }
  S += "\\pard after\\par}";
  WriteFileBytes(Dir / "deep.rtf", std::vector<uint8_t>(S.begin(), S.end()));
  const auto Start = std::chrono::steady_clock::now();
  const auto [Code, Peak] = ConvertInChild(Dir / "deep.rtf", Dir / "deep");
  const double Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  EXPECT_TRUE(Code == 0 || Code == 1) << Code;
  EXPECT_LT(Peak, kPeakBound);
  EXPECT_LT(Seconds, 30);  // a hang guard, not a speed goal
  if (HaveTool("pdftotext")) {
    const std::string T = Capture("pdftotext " + Quote(Dir / "deep.pdf") + " -");
    // Every level's word once, in the order of the file (the deepest first), then the text
    // after the table: the row taller than many pages continues on each of them.
    std::vector<std::string> Want, Got;
    for (int l = Levels; l >= 1; --l) Want.push_back("w" + std::to_string(l));
    Want.push_back("after");
    const std::regex Word("w[0-9]+|after");
    for (auto It = std::sregex_iterator(T.begin(), T.end(), Word); It != std::sregex_iterator();
         ++It)
      Got.push_back(It->str());
    EXPECT_EQ(Got, Want);
  }
}

// Line bottoms past the 32-bit range, in 65 columns: a line spacing of the largest count at a
// negative multiple, the largest exact spacing at the largest multiple, the largest font
// size. Each file gives a PDF that holds the words around the hostile one, in order; nothing
// overflows on the way (the sanitizer build stops at a signed overflow).
TEST(RtfPdfHostile, LineBottomsPastThirtyTwoBits) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  TTempDir Dir;
  const struct {
    const char* Name;
    std::string Body;
  } Cases[] = {
      {"negative-multiple", "\\sl2147483647\\slmult-1 spaced\\par"},
      {"largest-multiple", "\\sl32767\\slmult2147483647 spaced\\par"},
      {"largest-size", "\\fs32767 huge\\par"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\sectd\\cols65 "
                             "\\pard before\\par\\pard " + C.Body + "\\pard\\plain after\\par}";
    const std::string Base = Dir / C.Name;
    WriteFileBytes(Base + ".rtf", std::vector<uint8_t>(Text.begin(), Text.end()));
    EXPECT_EQ(app::ConvertRtfToPdf(Base + ".rtf", Base), "");
    ASSERT_TRUE(std::filesystem::exists(Base + ".pdf"));
    std::istringstream Words(Capture(Tool("pdftotext") + " " + Quote(Base + ".pdf") + " -"));
    std::vector<std::string> Got;
    for (std::string W; Words >> W;)
      if (W == "before" || W == "after") Got.push_back(W);
    EXPECT_EQ(Got, (std::vector<std::string>{"before", "after"}));
  }
}
