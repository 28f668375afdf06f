// Printing a rich-text document through the print component to a target that takes drawing
// calls: the pages reach the job as vector pages, text as text in embedded fonts and no
// picture of the whole sheet, whether the job's document is kept in a file or sent to a
// CUPS printer (a scheduler of the test's own with the cups-pdf printer; skipped with a
// message where cupsd cannot start).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/print/Printers.h"
#include "platform/rtl/Classes.h"
#include "richtext/export/kvQuilletPrintTarget.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/pages/QLPrint.h"
#include "support/CupsScheduler.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// Three pages of text under a running header, on A5 at 300 dpi.
struct TDocument {
  TDocument() {
    P.Quillet().SetStyle(&Style);
    auto& R = P.Quillet().GetRTFReadProperties();
    R.TextStyleMode = R.ParaStyleMode = rtf::qlrsAddIfNeeded;
    const std::string Rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24"
        "{\\header \\pard\\f0\\fs20 Running head\\par}"
        "First page words\\par\\page Second page words\\par\\page Third page words\\par}";
    TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    EXPECT_TRUE(P.Quillet().LoadRTFFromStream(S));
    P.Paper = TPaperInfo{"A5", 419.53, 595.28, 0, 0, 0, 0};
    P.Dpi = 300;
  }
  rtf::TQLStyle Style;
  rtf::TQLPrint P;
};

// What pdfinfo, pdffonts and pdfimages say of a job's document.
void ExpectVectorPages(const std::string& Pdf, int Pages) {
  const std::string Info = Capture(Tool("pdfinfo") + " " + Quote(Pdf));
  const size_t At = Info.find("Pages:");
  ASSERT_NE(At, std::string::npos) << Info;
  EXPECT_EQ(std::atoi(Info.c_str() + At + 6), Pages) << Info;
  // Fonts are listed below the two header lines of pdffonts.
  const std::string Fonts = Capture(Tool("pdffonts") + " " + Quote(Pdf));
  EXPECT_GE(std::count(Fonts.begin(), Fonts.end(), '\n'), 3) << Fonts;
  EXPECT_NE(Fonts.find("Liberation"), std::string::npos) << Fonts;
  // No picture at all: the text and the header are not a raster of the sheet.
  const std::string Images = Capture(Tool("pdfimages") + " -list " + Quote(Pdf));
  EXPECT_EQ(std::count(Images.begin(), Images.end(), '\n'), 2) << Images;
  const char* Words[] = {"First page words", "Second page words", "Third page words"};
  for (int p = 1; p <= Pages && p <= 3; ++p) {
    const std::string Text = Capture(Tool("pdftotext") + " -f " + std::to_string(p) + " -l " +
                                     std::to_string(p) + " " + Quote(Pdf) + " -");
    EXPECT_NE(Text.find("Running head"), std::string::npos) << p << ": " << Text;
    EXPECT_NE(Text.find(Words[p - 1]), std::string::npos) << p << ": " << Text;
  }
}

}  // namespace

// Printing to a file: the job's document has the three pages as vector pages.
TEST(QLPrintVector, PagesGoToAFileAsDrawingCalls) {
  if (!HaveTool("pdffonts") || !HaveTool("pdfimages")) GTEST_SKIP() << "poppler-utils missing";
  TDocument D;
  ASSERT_EQ(D.P.FormatPages(), 3);
  TTempDir Dir;
  const std::string Out = Dir / "job.pdf";
  kvexport::TkvQLPDFPrintTarget Target("", Out);
  std::string Steps;
  D.P.OnSendingToPrinter = [&](rtf::TQLPrint&, int32_t PageNo, rtf::TQLPrintingStep Step) {
    Steps += std::to_string(Step) + ":" + std::to_string(PageNo) + " ";
  };
  ASSERT_TRUE(D.P.Print("Three pages", 1, true, Target)) << Target.LastError();
  EXPECT_EQ(Steps, "0:0 1:1 1:2 1:3 2:0 ");
  ASSERT_TRUE(fs::is_regular_file(Out));
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Out)));
  ExpectVectorPages(Out, 3);
  // A cancelled job leaves no document; a job never begun cannot end.
  kvexport::TkvQLPDFPrintTarget Dropped("", Dir / "dropped.pdf");
  ASSERT_TRUE(Dropped.Begin("x", D.P.Paper, 300));
  ASSERT_NE(Dropped.BeginCanvasPage(), nullptr);
  Dropped.Cancel();
  EXPECT_FALSE(fs::exists(Dir / "dropped.pdf"));
  kvexport::TkvQLPDFPrintTarget Idle("", Dir / "idle.pdf");
  EXPECT_FALSE(Idle.End());
  EXPECT_FALSE(Idle.LastError().empty());
  EXPECT_FALSE(Idle.Begin("x", TPaperInfo{"none", 0, 0}, 300));
}

// Printing to the CUPS printer: the scheduler receives one PDF document of vector pages.
TEST(QLPrintVector, CupsPrinterReceivesVectorPages) {
  if (!HaveTool("pdffonts") || !HaveTool("pdfimages")) GTEST_SKIP() << "poppler-utils missing";
  if (!TCups::Get().Ok()) GTEST_SKIP() << "CUPS test printer unavailable: " << TCups::Get().Why();
  TDocument D;
  ASSERT_EQ(D.P.FormatPages(), 3);
  kvexport::TkvQLPDFPrintTarget Target;
  ASSERT_TRUE(D.P.Print("Three pages", 1, true, Target)) << Target.LastError();
  // The document of the newest job in the spool folder (d<job>-001, numbered in order).
  std::string Job;
  for (int Try = 0; Try < 50 && Job.empty(); ++Try) {
    for (const auto& E : fs::directory_iterator(TCups::Get().Dir() + "/spool")) {
      const std::string Name = E.path().filename().string();
      if (Name.rfind("d", 0) == 0 && (Job.empty() || Name > fs::path(Job).filename().string()))
        Job = E.path().string();
    }
    if (Job.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string Listing;
  for (const auto& E : fs::recursive_directory_iterator(TCups::Get().Dir()))
    Listing += E.path().string() + "\n";
  ASSERT_FALSE(Job.empty()) << "no document in the spool folder:\n" << Listing;
  ExpectVectorPages(Job, 3);
}

// Words of one page of a PDF with their boxes, in points from the page's top left corner.
struct TWord {
  std::string Text;
  double X = 0, Y = 0, X2 = 0, Y2 = 0;
};

std::vector<TWord> PageWords(const std::string& Pdf, int Page) {
  const std::string N = std::to_string(Page);
  const std::string Xml =
      Capture(Tool("pdftotext") + " -bbox -f " + N + " -l " + N + " " + Quote(Pdf) + " -");
  std::vector<TWord> Words;
  const auto Attr = [](const std::string& Tag, const char* Name) {
    const size_t At = Tag.find(std::string(Name) + "=\"");
    return At == std::string::npos ? -1e9 : std::atof(Tag.c_str() + At + std::strlen(Name) + 2);
  };
  for (size_t At = Xml.find("<word "); At != std::string::npos; At = Xml.find("<word ", At + 1)) {
    const size_t Close = Xml.find('>', At), End = Xml.find("</word>", At);
    if (Close == std::string::npos || End == std::string::npos) break;
    const std::string Tag = Xml.substr(At, Close - At);
    Words.push_back({Xml.substr(Close + 1, End - Close - 1), Attr(Tag, "xMin"),
                     Attr(Tag, "yMin"), Attr(Tag, "xMax"), Attr(Tag, "yMax")});
  }
  return Words;
}

// A numbered list of 60 entries on two A5 pages with 20 mm margins, printed to a PDF at several
// job resolutions: every entry printed once, in order, its number before it; the text stands
// at the margins on the sheet. (The job's margins, in its own pixels, were once applied beyond
// the target's scaling to the job's resolution: the text moved right and down by three times
// the margin at 300 dpi, and the last lines of each page fell off the sheet.)
TEST(QLPrintVector, ANumberedListPrintsEveryEntryOnceAtTheMargins) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  for (const int Dpi : {96, 300, 600}) {
    SCOPED_TRACE("dpi " + std::to_string(Dpi));
    rtf::TQLStyle Style;
    rtf::TQLPrint P;
    P.Quillet().SetStyle(&Style);
    auto& R = P.Quillet().GetRTFReadProperties();
    R.TextStyleMode = R.ParaStyleMode = rtf::qlrsAddIfNeeded;
    std::string Rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}"
        "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1"
        "\\levelfollow0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
        "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
        "\\f0\\fs24 ";
    for (int i = 1; i <= 60; ++i)
      Rtf += "\\pard\\ls1\\fi-360\\li720 Entry" + std::to_string(i) + "\\par ";
    Rtf += "}";
    TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    ASSERT_TRUE(P.Quillet().LoadRTFFromStream(S));
    P.Paper = TPaperInfo{"A5", 419.53, 595.28, 0, 0, 0, 0};
    P.Dpi = Dpi;
    ASSERT_GE(P.FormatPages(), 2);
    TTempDir Dir;
    const std::string Out = Dir / "list.pdf";
    kvexport::TkvQLPDFPrintTarget Target("", Out);
    ASSERT_TRUE(P.Print("List", 1, true, Target)) << Target.LastError();
    std::vector<int> Seen;
    for (int p = 1; p <= P.PagesCount(); ++p) {
      const std::vector<TWord> Words = PageWords(Out, p);
      ASSERT_FALSE(Words.empty()) << "page " << p;
      // The first line's number stands at the left margin (20 mm, 56.7 pt, plus the list's
      // hanging position, 18 pt) and its top just under the top margin.
      EXPECT_NEAR(Words[0].X, 56.7 + 18, 6) << "page " << p << ": " << Words[0].Text;
      EXPECT_NEAR(Words[0].Y, 56.7, 8) << "page " << p << ": " << Words[0].Text;
      for (size_t w = 0; w < Words.size(); ++w) {
        const TWord& W = Words[w];
        EXPECT_LE(W.Y2, 595.28 - 56.7 + 2) << "page " << p << ": " << W.Text << " in the margin";
        const size_t At = W.Text.find("Entry");
        if (At == std::string::npos) continue;
        const int i = std::atoi(W.Text.c_str() + At + 5);
        Seen.push_back(i);
        // Its number stands before it on the same line: the word before, or the front of the
        // same word where the number runs up to the text.
        const std::string Number = std::to_string(i) + ".";
        if (At > 0) {
          EXPECT_EQ(W.Text.substr(0, At), Number) << "page " << p;
        } else {
          ASSERT_GT(w, 0u);
          EXPECT_EQ(Words[w - 1].Text, Number) << "page " << p;
          EXPECT_NEAR(Words[w - 1].Y, W.Y, 1) << "page " << p << ": " << W.Text;
        }
      }
    }
    std::string All;
    for (int v : Seen) All += std::to_string(v) + " ";
    ASSERT_EQ(Seen.size(), 60u) << All << " pages " << P.PagesCount();
    for (int i = 0; i < 60; ++i) EXPECT_EQ(Seen[size_t(i)], i + 1) << All;
  }
}
