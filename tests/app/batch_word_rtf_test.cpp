// Word to PDF of RTF files through the batch core: ".RTF" in capitals goes to the converter,
// which reads it into the Word model and writes its pages, ".rtf" through the rich-text
// engine's pages; a file that only claims to be RTF gives a red line and the run goes on.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/PageWords.h"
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

// Text shown in capitals by \caps takes the room of the capitals it is drawn in, on both
// roads: each paragraph with \caps is laid out word for word as the same text typed in
// capitals, and no word of a line runs into the next one.
TEST_F(WordToPdfRtf, CapitalsTakeTheRoomTheyAreDrawnIn) {
  // Each case: the paragraph as the file gives it, then the same text typed in capitals.
  struct TCase {
    const char* Shown;
    const char* Typed;
  } Cases[] = {
      {"Before {\\caps formatting words} after", "Before FORMATTING WORDS after"},
      {"{\\caps Caf\\'e9 wide words} and {\\b\\caps bold words} end",
       "CAF\\'c9 WIDE WORDS and {\\b BOLD WORDS} end"},
      {"\\caps all of it in capitals here", "ALL OF IT IN CAPITALS HERE"},
  };
  std::string Body;
  for (const TCase& C : Cases)
    Body += std::string("\\pard\\plain\\sa240\\fs24 ") + C.Shown +
            "\\par\\pard\\plain\\sa240\\fs24 " + C.Typed + "\\par\n";
  const std::string Rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Liberation Sans;}}"
      "\\paperw11906\\paperh16838\\margl1134\\margr1134\\margt1134\\margb1134\n" +
      Body + "}";
  // ".RTF" goes through the Word model, ".rtf" through the rich-text engine.
  for (const char* Name : {"Caps.RTF", "caps.rtf"}) {
    SCOPED_TRACE(Name);
    const std::string Src = In / Name;
    std::ofstream(Src, std::ios::binary) << Rtf;
    ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
    const std::string P = Out + "/new_" + fs::path(Name).stem().string() + ".pdf";
    ASSERT_TRUE(fs::exists(P)) << Host.Text();
    const std::vector<TPageWord> Words = PageWords(P);
    // The lines of the page, each its words from left to right.
    std::vector<std::vector<TPageWord>> Lines;
    for (const TPageWord& W : Words) {
      if (Lines.empty() || std::abs(Lines.back().back().YMin - W.YMin) > 3) Lines.emplace_back();
      Lines.back().push_back(W);
    }
    ASSERT_EQ(Lines.size(), 2 * std::size(Cases))
        << Capture(Tool("pdftotext") + " " + Quote(P) + " -");
    for (const auto& L : Lines)
      for (size_t I = 1; I < L.size(); ++I)
        EXPECT_GE(L[I].XMin, L[I - 1].XMax + 1) << L[I - 1].Text << " runs into " << L[I].Text;
    for (size_t C = 0; C < std::size(Cases); ++C) {
      const auto& Shown = Lines[2 * C];
      const auto& Typed = Lines[2 * C + 1];
      ASSERT_EQ(Shown.size(), Typed.size()) << Cases[C].Shown;
      for (size_t I = 0; I < Shown.size(); ++I) {
        EXPECT_EQ(Shown[I].Text, Typed[I].Text);
        EXPECT_NEAR(Shown[I].XMin, Typed[I].XMin, 1.0) << Shown[I].Text;
        EXPECT_NEAR(Shown[I].XMax, Typed[I].XMax, 1.0) << Shown[I].Text;
      }
    }
  }
}

}  // namespace
