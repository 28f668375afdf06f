// Word to PDF of ".rtf" files through the rich-text engine (switched on for these cases), tried
// as a user would: one run over a good file, a truncated one, a garbage one, one deleted after
// it was added and one with the extension in capitals (which takes the converter's road). Each file
// gets its own log lines, an error names its cause in red, and only files that give content leave a
// PDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
    EXPECT_NE(Log.find(std::string("Loading file ") + Name + "\n"), std::string::npos) << Name;
}

// Content past the reader's limits: tables nested past 64 are read as paragraphs of the
// deepest one kept, the file is written with every word and the log warns once under it;
// groups nested past 10,000 end the reading there, which the log says besides its error.
TEST_F(WordToPdfRichText, ContentPastTheReadersLimitsIsLogged) {
  // Each level's text opens the next level's cell; the cells and rows end innermost first.
  std::string Deep = kHead;
  for (int L = 1; L <= 70; ++L)
    Deep += "\\pard\\intbl\\itap" + std::to_string(L) + " Level" + std::to_string(L) + " ";
  for (int L = 70; L >= 1; --L)
    Deep += L == 1 ? "\\cell \\trowd\\cellx2000\\row "
                   : "\\nestcell {\\*\\nesttableprops\\trowd\\cellx2000\\nestrow}";
  Deep += "\\pard After.\\par}";
  const std::string Tables = In / "tables.rtf", Groups = In / "groups.rtf";
  std::ofstream(Tables, std::ios::binary) << Deep;
  std::ofstream(Groups, std::ios::binary)
      << kHead << "Before the groups.\\par " << std::string(10001, '{') << "lost"
      << std::string(10001, '}') << "}";
  Run->Run({Tables, Groups}, Options);
  const std::string Log = Host.Text();
  ASSERT_TRUE(fs::exists(Out + "/new_tables.pdf")) << Log;
  const std::string Words = Text(Out + "/new_tables.pdf");
  for (const char* W : {"Level1 ", "Level64 ", "Level65 ", "Level70 ", "After."})
    EXPECT_NE(Words.find(W), std::string::npos) << W << " in " << Words;
  ASSERT_TRUE(fs::exists(Out + "/new_groups.pdf")) << Log;
  EXPECT_NE(Text(Out + "/new_groups.pdf").find("Before the groups."), std::string::npos);
  const size_t Second = Log.find("Loading file groups.rtf");
  ASSERT_NE(Second, std::string::npos) << Log;
  const std::string First = Log.substr(0, Second), Rest = Log.substr(Second);
  EXPECT_EQ(Count(First, "Warning: Tables nested more than 64 deep"), 1) << First;
  EXPECT_EQ(Count(Rest, "Warning: The RTF groups nest more than 10000 deep"), 1) << Rest;
  EXPECT_EQ(Count(Rest, "Warning: Tables"), 0) << Rest;
  const auto Blue = Host.InColor(vellumo::clBlue);
  EXPECT_EQ(std::count_if(Blue.begin(), Blue.end(),
                          [](const std::string& L) { return L.rfind("Warning: ", 0) == 0; }),
            2);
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

TEST_F(WordToPdfRichText, LongDocumentBecomesLetterPages) {
  const std::string A = In / "long.rtf";
  std::string Body;
  for (int i = 1; i <= 120; ++i) Body += "Paragraph number " + std::to_string(i) + ".\\par ";
  std::ofstream(A, std::ios::binary) << kHead << Body << "}";
  ASSERT_TRUE(Run->Run({A}, Options)) << Host.Text();
  const std::string P = Out + "/new_long.pdf";
  ASSERT_TRUE(fs::exists(P));
  const std::string Info = Capture(Tool("pdfinfo") + " " + Quote(P));
  // A file that states no paper is a Letter page, as the reader's defaults say.
  EXPECT_NE(Info.find("612 x 792 pts"), std::string::npos) << Info;
  // 12-point lines on 9 inches of text height: three pages of 120 short paragraphs.
  EXPECT_NE(Info.find("Pages:           3"), std::string::npos) << Info;
  std::string Expected;
  for (int i = 1; i <= 120; ++i)
    Expected += (i > 1 ? " " : "") + ("Paragraph number " + std::to_string(i) + ".");
  EXPECT_EQ(Text(P), Expected);
}

// The road's page is the file's: its paper size and margins, the first word where the left
// and top margins put it. A file that states nothing is a Letter page with margins of 1.25
// inches left and right and 1 inch top and bottom (90 and 72 points); margins that leave no
// text fall back to those.
TEST_F(WordToPdfRichText, TheFilesOwnPageIsRead) {
  struct TCase {
    const char* Name;
    const char* Page;  // the file's page keywords
    double Width, Height, Left, Top;  // points
  };
  const TCase Cases[] = {
      {"none", "", 612, 792, 90, 72},
      {"letter", "\\paperw12240\\paperh15840 ", 612, 792, 90, 72},
      {"landscape", "\\landscape\\paperw16838\\paperh11906 ", 841.9, 595.3, 90, 72},
      {"margins", "\\margl200\\margr200\\margt200\\margb200 ", 612, 792, 10, 10},
      {"all", "\\paperw5000\\paperh5000\\margl2500\\margr2500\\margt2500\\margb2500 ", 250, 250,
       90, 72},
  };
  const auto Number = [](const std::string& S, const std::string& Key) {
    const size_t At = S.find(Key);
    return At == std::string::npos ? -1.0 : std::stod(S.substr(At + Key.size()));
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string A = In / (std::string(C.Name) + ".rtf");
    std::ofstream(A, std::ios::binary) << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}"
                                       << C.Page << "\\f0\\fs24 Firstword of the page.\\par}";
    ASSERT_TRUE(Run->Run({A}, Options)) << Host.Text();
    const std::string P = Out + "/new_" + C.Name + ".pdf";
    ASSERT_TRUE(fs::exists(P)) << Host.Text();
    const std::string Box = Capture(Tool("pdftotext") + " -bbox " + Quote(P) + " -");
    EXPECT_NEAR(Number(Box, "<page width=\""), C.Width, 0.5) << Box;
    EXPECT_NEAR(Number(Box, "height=\""), C.Height, 0.5) << Box;
    const size_t Word = Box.find("<word");
    ASSERT_NE(Word, std::string::npos) << Box;
    EXPECT_NEAR(Number(Box.substr(Word), "xMin=\""), C.Left, 1.0) << Box;
    // The first line's top at the top margin, give or take the room above the letters.
    EXPECT_NEAR(Number(Box.substr(Word), "yMin=\""), C.Top, 4.0) << Box;
  }
}

// One file's style sheet must not reach the next file of the same run: the second file, which
// names styles only the first one defines, comes out word for word and place for place as when
// it is converted alone.
TEST_F(WordToPdfRichText, StylesOfOneFileDoNotReachTheNext) {
  const std::string S = In / "styles.rtf", P = In / "plain.rtf";
  std::string Sheet = "{\\stylesheet";
  for (int i = 1; i <= 40; ++i)
    Sheet += "{\\s" + std::to_string(i) + "\\sb600\\li1440\\b\\fs" + std::to_string(40 + i) +
             " Big style " + std::to_string(i) + ";}";
  Sheet += "}";
  // Forty paragraphs, each with its own size and weight written out as well (as writers do),
  // so that the viewer gains a style for each.
  std::string Body;
  for (int i = 1; i <= 40; ++i)
    Body += "\\pard\\s" + std::to_string(i) + "\\sb600\\li1440\\b\\fs" + std::to_string(40 + i) +
            " Styled paragraph " + std::to_string(i) + ".\\par ";
  std::ofstream(S, std::ios::binary)
      << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}" << Sheet << "\\f0 " << Body
      << "}";
  std::ofstream(P, std::ios::binary) << kHead << "\\pard\\s3 First plain line.\\par\\pard\\s7 "
                                     << "Second plain line.\\par}";
  const auto Boxes = [&](const std::string& Pdf) {
    // Only the word boxes: the page head carries the creation time.
    const std::string All = Capture(Tool("pdftotext") + " -bbox " + Quote(Pdf) + " -");
    std::string Words;
    for (size_t At = All.find("<word"); At != std::string::npos; At = All.find("<word", At + 1))
      Words += All.substr(At, All.find('\n', At) - At) + "\n";
    return Words;
  };

  ASSERT_TRUE(Run->Run({P}, Options)) << Host.Text();
  const std::string Alone = Boxes(Out + "/new_plain.pdf");
  ASSERT_NE(Alone.find("First"), std::string::npos) << Alone;
  fs::remove(Out + "/new_plain.pdf");

  ASSERT_TRUE(Run->Run({S, P}, Options)) << Host.Text();
  ASSERT_TRUE(fs::exists(Out + "/new_styles.pdf")) << Host.Text();
  EXPECT_EQ(Boxes(Out + "/new_plain.pdf"), Alone);
  // The first file's formatting took effect there: its first word is taller than the plain one.
  const auto Height = [](const std::string& Words) {
    const auto Num = [&](const char* Key) {
      const size_t At = Words.find(Key);
      return At == std::string::npos ? 0.0 : std::stod(Words.substr(At + std::strlen(Key)));
    };
    return Num("yMax=\"") - Num("yMin=\"");
  };
  EXPECT_GT(Height(Boxes(Out + "/new_styles.pdf")), 1.5 * Height(Alone));
}

}  // namespace
