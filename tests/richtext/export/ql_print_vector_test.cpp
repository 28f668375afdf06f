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

// A numbered list running over a page break keeps counting on the next page in print: the
// printed document's second page shows the numbers that follow those of the first.
// Disabled: the numbers are right, but entries 32-35 (the last lines that pagination gives
// page 1) are missing from the printed document; the fault is open.
TEST(QLPrintVector, DISABLED_ANumberedListKeepsItsNumbersOverAPageBreak) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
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
  ASSERT_GE(P.FormatPages(), 2);
  TTempDir Dir;
  const std::string Out = Dir / "list.pdf";
  kvexport::TkvQLPDFPrintTarget Target("", Out);
  ASSERT_TRUE(P.Print("List", 1, true, Target)) << Target.LastError();
  // Every entry's number stands before its words, on whichever page it is printed, and the
  // second page goes on from the first.
  std::vector<int> Seen;
  for (int p = 1; p <= P.PagesCount(); ++p) {
    const std::string Text = Capture(Tool("pdftotext") + " -layout -f " + std::to_string(p) +
                                     " -l " + std::to_string(p) + " " + Quote(Out) + " -");
    size_t From = 0;
    while (From < Text.size()) {
      size_t To = Text.find('\n', From);
      if (To == std::string::npos) To = Text.size();
      const std::string Line = Text.substr(From, To - From);
      From = To + 1;
      const size_t At = Line.find("Entry");
      if (At == std::string::npos) continue;
      const int i = std::atoi(Line.c_str() + At + 5);
      Seen.push_back(i);
      EXPECT_NE(Line.substr(0, At).find(std::to_string(i) + "."), std::string::npos)
          << "page " << p << ": " << Line;
    }
  }
  std::string All;
  for (int v : Seen) All += std::to_string(v) + " ";
  ASSERT_EQ(Seen.size(), 60u) << All << " pages " << P.PagesCount();
  for (int i = 0; i < 60; ++i) EXPECT_EQ(Seen[size_t(i)], i + 1);
}
