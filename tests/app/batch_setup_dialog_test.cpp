// The batch's PDF writers never show the engine's setup dialog, even with one registered
// for every PDF engine: HTML to PDF, RTF to PDF through the rich-text engine and Word to
// PDF through the converter each write their file without asking (the registered dialog
// here would cancel the document).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "export/kvPDFEngine.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

namespace {

using namespace vellumo::app;
namespace fs = std::filesystem;
namespace kve = vellumo::kvexport;

class BatchSetupDialog : public vellumo::app::testing::TBatchTest {
 protected:
  void SetUp() override {
    Prepare();
    Saved = TBatchRun::RtfThroughRichText;
    TBatchRun::RtfThroughRichText = true;
    kve::TkvCustomPDFEngine::SetDefaultSetupDialog([this](kve::TkvCustomPDFEngine&) {
      ++Shown;
      return int(kve::mrCancel);
    });
  }
  void TearDown() override {
    kve::TkvCustomPDFEngine::SetDefaultSetupDialog(nullptr);
    TBatchRun::RtfThroughRichText = Saved;
  }
  bool Saved = false;
  int Shown = 0;
};

TEST_F(BatchSetupDialog, NoBatchWriterShowsTheSetupDialog) {
  const char* const Rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}\\f0 Text.\\par}";
  const struct {
    const char* Name;
    TOperationPage Page;
    const char* Content;
  } Cases[] = {
      {"page.html", pgHTMLToPDF, "<html><body><p>Text.</p></body></html>"},
      {"rich.rtf", pgWordToPDF, Rtf},  // the rich-text engine
      {"conv.RTF", pgWordToPDF, Rtf},  // the converter's road
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = In / C.Name;
    std::ofstream(File, std::ios::binary) << C.Content;
    Options.Page = C.Page;
    EXPECT_TRUE(Run->Run({File}, Options)) << Host.Text();
    const std::string Pdf = Out + "/new_" + fs::path(C.Name).stem().string() + ".pdf";
    EXPECT_TRUE(fs::exists(Pdf)) << Host.Text();
  }
  EXPECT_EQ(Shown, 0);
}

}  // namespace
