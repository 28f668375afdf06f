// Word to PDF of files nested past the Word readers' limits, as a user runs it: a DOCX whose
// tables nest 40 deep and an RTF whose groups nest 300 deep are both converted, and the log
// says once under each file what its reader cut, in the same "Warning: ..." line the other
// readers use; a file within the limits gets no warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"
#include "tests/convert/readers/docx/DocxBuilder.h"

namespace {

using namespace vellumo::app;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

class WordNestingLog : public vellumo::app::testing::TBatchTest {
 protected:
  void SetUp() override {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
    Prepare();
    Options.Page = pgWordToPDF;
    // ".rtf" through the converter's own RTF reader, as Word's RTF goes there.
    Saved = TBatchRun::RtfThroughRichText;
    TBatchRun::RtfThroughRichText = false;
  }
  void TearDown() override { TBatchRun::RtfThroughRichText = Saved; }
  bool Saved = true;
  static int Count(const std::string& Where, const std::string& What) {
    int N = 0;
    for (size_t At = Where.find(What); At != std::string::npos; At = Where.find(What, At + 1)) ++N;
    return N;
  }
  std::string Text(const std::string& Pdf) {
    return SingleSpaced(Capture(Tool("pdftotext") + " " + Quote(Pdf) + " -"));
  }
};

std::string Repeat(const std::string& S, int N) {
  std::string R;
  for (int I = 0; I < N; ++I) R += S;
  return R;
}

TEST_F(WordNestingLog, EachCutIsLoggedOnceUnderItsFile) {
  // Tables 40 deep: every level's cell opens with a paragraph of its own.
  vellumo::docxtest::TDocx Deep;
  for (int L = 1; L <= 40; ++L)
    Deep.Body +=
        "<w:tbl><w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid><w:tr><w:tc><w:p><w:r>"
        "<w:t>Level" +
        std::to_string(L) + "</w:t></w:r></w:p>";
  for (int L = 40; L >= 1; --L) Deep.Body += "<w:p/></w:tc></w:tr></w:tbl>";
  Deep.Body += "<w:p><w:r><w:t>After the tables.</w:t></w:r></w:p>";
  vellumo::docxtest::TDocx Plain;
  Plain.Body = "<w:p><w:r><w:t>Plain words.</w:t></w:r></w:p>";
  const std::string Docx = In / "tables.docx", Flat = In / "plain.docx", Rtf = In / "groups.rtf";
  std::ofstream(Docx, std::ios::binary) << Deep.Build();
  std::ofstream(Flat, std::ios::binary) << Plain.Build();
  std::ofstream(Rtf, std::ios::binary)
      << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 Before the groups.\\par "
      << Repeat("{\\b ", 300) << "Deep words." << Repeat("}", 300) << "\\par}";
  Run->Run({Docx, Flat, Rtf}, Options);
  const std::string Log = Host.Text();
  ASSERT_TRUE(fs::exists(Out + "/new_tables.pdf")) << Log;
  const std::string Words = Text(Out + "/new_tables.pdf");
  for (const char* W : {"Level1 ", "Level30 ", "After the tables."})
    EXPECT_NE(Words.find(W), std::string::npos) << W << " in " << Words;
  ASSERT_TRUE(fs::exists(Out + "/new_groups.pdf")) << Log;
  EXPECT_NE(Text(Out + "/new_groups.pdf").find("Deep words."), std::string::npos);
  const size_t Second = Log.find("Loading file plain.docx"),
               Third = Log.find("Loading file groups.rtf");
  ASSERT_NE(Second, std::string::npos) << Log;
  ASSERT_NE(Third, std::string::npos) << Log;
  const std::string First = Log.substr(0, Second), Middle = Log.substr(Second, Third - Second),
                    Last = Log.substr(Third);
  EXPECT_EQ(Count(First,
                  "Warning: Tables, text boxes and content controls nested more than 32 "
                  "deep are left out of the DOCX document."),
            1)
      << First;
  EXPECT_EQ(Count(First, "Warning: "), 1) << First;
  EXPECT_EQ(Count(Middle, "Warning: "), 0) << Middle;
  EXPECT_EQ(Count(Last, "Warning: The RTF groups nest more than 200 deep"), 1) << Last;
  EXPECT_EQ(Count(Last, "Warning: "), 1) << Last;
}

}  // namespace
