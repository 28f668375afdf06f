// Every conversion road when its output cannot be written (the output folder's path names a
// file, which even a superuser cannot write into): each input gets a red line, the run
// ends with its error flag, and no " Done." is written for a file that does not exist.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/core/SheetExport.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"
#include "tests/app/QtTestSupport.h"
#include "tests/app/WorkbookFixtures.h"

using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// A 2 x 2 picture of 24-bit pixels, written byte by byte.
void WriteBmp(const std::string& Path) {
  std::string B = "BM";
  auto U32 = [&B](uint32_t V) {
    for (int I = 0; I < 4; ++I) B += char((V >> (8 * I)) & 0xFF);
  };
  auto U16 = [&B](uint16_t V) {
    B += char(V & 0xFF);
    B += char(V >> 8);
  };
  U32(70), U32(0), U32(54);
  U32(40), U32(2), U32(2), U16(1), U16(24), U32(0), U32(16), U32(2835), U32(2835), U32(0), U32(0);
  for (int Row = 0; Row < 2; ++Row) B += std::string("\x00\x00\xff\xff\x00\x00\x00\x00", 8);
  std::ofstream(Path, std::ios::binary) << B;
}

class ConversionFailures : public TBatchTest {
 protected:
  void SetUp() override {
    OffscreenApp();
    Prepare();
    Saved = TBatchRun::RtfThroughRichText;
  }
  void TearDown() override { TBatchRun::RtfThroughRichText = Saved; }
  bool Saved = false;
};

TEST_F(ConversionFailures, AnOutputThatCannotBeWrittenIsRedAndNeverDone) {
  std::ofstream(In / "notes.txt", std::ios::binary) << "First line\r\nSecond line\r\n";
  std::ofstream(In / "memo.rtf", std::ios::binary) << "{\\rtf1\\ansi Hello {\\b world}.\\par}";
  std::ofstream(In / "page.html", std::ios::binary)
      << "<html><body><p>A paragraph of text.</p></body></html>";
  WriteBmp(In / "dot.bmp");
  const std::string Pdf = Corpus("11-pages.pdf");
  const bool HavePdf = fs::exists(Pdf);
  const bool HaveCalc = !FindSpreadsheetConverter().empty() && WriteWorkbook(In / "book.xlsx");
  struct TCase {
    const char* Name;
    TOperationPage Page;
    std::string Input;
    bool RichText;
    bool Available;
  };
  const TCase Cases[] = {
      {"Images to PDF", pgImagesToPDF, In / "dot.bmp", false, true},
      {"HTML to PDF", pgHTMLToPDF, In / "page.html", false, true},
      {"text through the converter", pgWordToPDF, In / "notes.txt", false, true},
      {"RTF through the converter", pgWordToPDF, In / "memo.rtf", false, true},
      {"RTF through the rich-text engine", pgWordToPDF, In / "memo.rtf", true, true},
      {"PDF to Word", pgPDFToWord, Pdf, false, HavePdf},
      {"Excel to PDF", pgExcelToPDF, In / "book.xlsx", false, HaveCalc},
  };
  const std::string Blocked = In / "blocked";
  std::ofstream(Blocked) << "a file, not a folder";
  // The same inputs into a folder that exists: the roads themselves work (so the red lines
  // below come from the blocked folder alone).
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + ", writable folder");
    if (!C.Available) continue;
    TBatchRun::RtfThroughRichText = C.RichText;
    State.OutputFolder = Out;
    Host.Log.clear();
    Options.Page = C.Page;
    EXPECT_TRUE(Run->Run({C.Input}, Options)) << Host.Text();
    EXPECT_FALSE(Written(true).empty());
    Clear();
  }
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (!C.Available) continue;
    TBatchRun::RtfThroughRichText = C.RichText;
    State.OutputFolder = Blocked;
    Host.Log.clear();
    Options.Page = C.Page;
    EXPECT_FALSE(Run->Run({C.Input}, Options)) << Host.Text();
    EXPECT_EQ(Host.Text().find("Done."), std::string::npos) << Host.Text();
    const std::vector<std::string> Red = Host.InColor(app::clRed);
    ASSERT_GE(Red.size(), 2u) << Host.Text();  // the input's line and the end
    EXPECT_NE(Red.back().find("Process finished with errors."), std::string::npos);
  }
}

}  // namespace
