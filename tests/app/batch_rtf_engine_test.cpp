// Word to PDF of ".rtf" files through the rich-text engine (switched on for these cases), tried
// as a user would: one run over a good file, a truncated one, a garbage one, one deleted after
// it was added and one with the extension in capitals (which takes the converter's road). Each file
// gets its own log lines, an error names its cause in red, and only files that give content leave a
// PDF.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

namespace {

using namespace vellumo::app;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

class WordToPdfRichText : public vellumo::app::testing::TBatchTest {
 protected:
  void SetUp() override {
    if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
    Prepare();
    Options.Page = pgWordToPDF;
    Saved = TBatchRun::RtfThroughRichText;
    TBatchRun::RtfThroughRichText = true;
  }
  void TearDown() override { TBatchRun::RtfThroughRichText = Saved; }
  bool Saved = false;
  std::string Text(const std::string& Pdf) {
    return SingleSpaced(Capture(Tool("pdftotext") + " " + Quote(Pdf) + " -"));
  }
  int Count(const std::string& Where, const std::string& What) {
    int N = 0;
    for (size_t At = Where.find(What); At != std::string::npos; At = Where.find(What, At + 1)) ++N;
    return N;
  }
};

const char* const kHead = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 ";

TEST_F(WordToPdfRichText, EveryKindOfFileInOneRun) {
  const std::string A = In / "a.rtf", T = In / "t.rtf", E = In / "e.rtf", M = In / "m.rtf",
                    B = In / "b.RTF";
  std::ofstream(A, std::ios::binary) << kHead << "Alpha paragraph.\\par Beta paragraph.\\par}";
  std::ofstream(T, std::ios::binary) << kHead << "Read before the cut.\\par {\\b and th";
  std::ofstream(E, std::ios::binary) << std::string("\xff\xfe\x01\x02 garbage \x80\x81", 14);
  std::ofstream(M, std::ios::binary) << kHead << "Gone.\\par}";
  std::ofstream(B, std::ios::binary) << kHead << "Capital letters.\\par}";
  fs::remove(M);  // deleted after it was added to the list

  EXPECT_FALSE(Run->Run({A, T, E, M, B}, Options)) << Host.Text();
  const std::string Log = Host.Text();

  ASSERT_TRUE(fs::exists(Out + "/new_a.pdf")) << Log;
  EXPECT_EQ(Text(Out + "/new_a.pdf"), "Alpha paragraph. Beta paragraph.");
  // What the truncated file held before the cut is converted; the reader's error is logged.
  ASSERT_TRUE(fs::exists(Out + "/new_t.pdf")) << Log;
  EXPECT_NE(Text(Out + "/new_t.pdf").find("Read before the cut."), std::string::npos);
  EXPECT_FALSE(fs::exists(Out + "/new_e.pdf")) << Log;
  EXPECT_FALSE(fs::exists(Out + "/new_m.pdf")) << Log;
  // Capitals take the converter's road, which writes its own PDF.
  EXPECT_TRUE(fs::exists(Out + "/new_b.pdf")) << Log;

  // One red line for each of t, e and m, naming the file and the cause.
  const auto Red = Host.InColor(vellumo::clRed);
  std::string RedText;
  for (const std::string& R : Red) RedText += R;
  EXPECT_NE(RedText.find("t.rtf was read only in part"), std::string::npos) << RedText;
  EXPECT_NE(RedText.find("e.rtf is not an RTF document"), std::string::npos) << RedText;
  EXPECT_NE(RedText.find("m.rtf cannot be opened"), std::string::npos) << RedText;
  EXPECT_EQ(Count(RedText, ".rtf"), 3) << RedText;
  EXPECT_EQ(Count(RedText, "\n"), 3) << RedText;  // each on a line of its own
  EXPECT_NE(RedText.find("Process finished with errors."), std::string::npos) << RedText;
  // " Done." only for the files that left a PDF: a, t and b.
  EXPECT_EQ(Count(Log, " Done."), 3) << Log;
  for (const char* Name : {"a.rtf", "t.rtf", "e.rtf", "m.rtf", "b.RTF"})
    EXPECT_NE(Log.find("Loading file " + (In / Name)), std::string::npos) << Name;
}

TEST_F(WordToPdfRichText, EmptyDocumentLeavesNoFile) {
  const std::string A = In / "empty.rtf";
  std::ofstream(A, std::ios::binary) << "{\\rtf1\\ansi}";
  EXPECT_FALSE(Run->Run({A}, Options)) << Host.Text();
  EXPECT_FALSE(fs::exists(Out + "/new_empty.pdf"));
  std::string RedText;
  for (const std::string& R : Host.InColor(vellumo::clRed)) RedText += R;
  EXPECT_NE(RedText.find("empty.rtf has no content"), std::string::npos) << RedText;
  EXPECT_EQ(Count(Host.Text(), " Done."), 0) << Host.Text();
}

TEST_F(WordToPdfRichText, LongDocumentBecomesA4Pages) {
  const std::string A = In / "long.rtf";
  std::string Body;
  for (int i = 1; i <= 120; ++i) Body += "Paragraph number " + std::to_string(i) + ".\\par ";
  std::ofstream(A, std::ios::binary) << kHead << Body << "}";
  ASSERT_TRUE(Run->Run({A}, Options)) << Host.Text();
  const std::string P = Out + "/new_long.pdf";
  ASSERT_TRUE(fs::exists(P));
  const std::string Info = Capture(Tool("pdfinfo") + " " + Quote(P));
  EXPECT_NE(Info.find("595."), std::string::npos) << Info;  // A4, whatever the file says
  EXPECT_NE(Info.find("841.8"), std::string::npos) << Info;
  // 12-point lines on 9.7 inches of text height: three pages of 120 short paragraphs.
  EXPECT_NE(Info.find("Pages:           3"), std::string::npos) << Info;
  std::string Expected;
  for (int i = 1; i <= 120; ++i)
    Expected += (i > 1 ? " " : "") + ("Paragraph number " + std::to_string(i) + ".");
  EXPECT_EQ(Text(P), Expected);
}

}  // namespace
