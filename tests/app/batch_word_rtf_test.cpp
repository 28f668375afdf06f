// Word to PDF of RTF files through the batch core: ".RTF" in capitals goes to the converter,
// which reads it into the Word model and writes its pages, ".rtf" through the rich-text
// engine's pages; a file that only claims to be RTF gives a red line and the run goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

namespace {

using namespace vellumo::app;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

class WordToPdfRtf : public vellumo::app::testing::TBatchTest {
 protected:
  void SetUp() override {
    if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
    Prepare();
    Options.Page = pgWordToPDF;
  }
};

TEST_F(WordToPdfRtf, CapitalExtensionConvertsThroughTheWordModel) {
  const std::string Src = In / "Letter.RTF";
  std::ofstream(Src, std::ios::binary)
      << "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Liberation Serif;}}"
         "\\paperw11906\\paperh16838\\margl1134\\margr1134\\margt1134\\margb1134"
         "\\pard\\plain\\fs24 Dear reader,\\par {\\b Caf\\'e9} and \\u233?t\\'e9 in "
         "RTF.\\par\\page Second page here.\\par}";
  const std::string Bad = In / "Broken.RTF";
  std::ofstream(Bad, std::ios::binary) << "not rich text at all";
  ASSERT_FALSE(Run->Run({Src, Bad}, Options)) << Host.Text();
  const std::string P = Out + "/new_Letter.pdf";
  ASSERT_TRUE(fs::exists(P)) << Host.Text();
  const std::string Text = Capture(Tool("pdftotext") + " " + Quote(P) + " -");
  EXPECT_NE(Text.find("Dear reader,"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Café and été in RTF."), std::string::npos) << Text;
  const std::string Info = Capture(Tool("pdfinfo") + " " + Quote(P));
  EXPECT_NE(Info.find("Pages:           2"), std::string::npos) << Info;
  EXPECT_NE(Info.find("595."), std::string::npos) << Info;  // A4 from \paperw
  EXPECT_NE(Host.Text().find(" Done."), std::string::npos) << Host.Text();
  EXPECT_NE(Host.Text().find("Broken.RTF"), std::string::npos) << Host.Text();
  EXPECT_FALSE(fs::exists(Out + "/new_Broken.pdf"));
}

TEST_F(WordToPdfRtf, LowerCaseExtensionConvertsToo) {
  const std::string Src = In / "memo.rtf";
  std::ofstream(Src, std::ios::binary)
      << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}\\pard\\plain A short memo.\\par}";
  ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
  const std::string P = Out + "/new_memo.pdf";
  ASSERT_TRUE(fs::exists(P)) << Host.Text();
  EXPECT_NE(Capture(Tool("pdftotext") + " " + Quote(P) + " -").find("A short memo."),
            std::string::npos);
  EXPECT_NE(Host.Text().find(" Done."), std::string::npos) << Host.Text();
}

}  // namespace
