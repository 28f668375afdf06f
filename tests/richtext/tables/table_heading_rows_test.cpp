// Heading rows (\trhdr) repeat at the top of every page a table runs onto, unless a merged
// cell crosses the line under them: repeating them would cut that cell in two. The rule on
// tables read from RTF, and its effect on the pages of RTF to PDF.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "platform/rtl/Classes.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;
using namespace vellumo::testsupport;

namespace {

// One row of two cells; Heading marks it \trhdr, A and B are the cells' own words.
std::string Row(bool Heading, const std::string& A, const std::string& B,
                const std::string& CellA = "", const std::string& CellB = "") {
  return std::string("\\trowd\\trgaph108") + (Heading ? "\\trhdr" : "") + CellA + "\\cellx3000" +
         CellB + "\\cellx6000 \\pard\\intbl " + A + "\\cell " + B + "\\cell \\row ";
}

std::string Doc(const std::string& Rows) {
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}"
         "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440 \\f0\\fs24 " +
         Rows + "\\pard After.\\par}";
}

std::string Body(int From, int Count) {
  std::string S;
  for (int i = From; i < From + Count; ++i)
    S += Row(false, "Body" + std::to_string(i), "Cell" + std::to_string(i));
  return S;
}

// Whether Text holds the word W not followed by a further digit ("Body1" is not "Body10").
bool HasWord(const std::string& Text, const std::string& W) {
  for (size_t At = Text.find(W); At != std::string::npos; At = Text.find(W, At + 1)) {
    const size_t End = At + W.size();
    if (End >= Text.size() || !std::isdigit(static_cast<unsigned char>(Text[End]))) return true;
  }
  return false;
}

}  // namespace

TEST(TableHeadingRows, MergedCellsAcrossTheHeadingLineStopTheRepeat) {
  struct Case {
    const char* Name;
    std::string Rows;
    bool Usable;
    int Real;
  } Cases[] = {
      {"one heading row", Row(true, "Head1", "Head2") + Body(1, 2), true, 1},
      {"a merged cell from the heading into the body",
       Row(true, "Head1", "Head2", "", "\\clvmgf") + Row(false, "Body1", "", "", "\\clvmrg") +
           Body(2, 2),
       false, 0},
      {"a merged cell inside two heading rows",
       Row(true, "Head1", "Head2", "", "\\clvmgf") + Row(true, "Head3", "", "", "\\clvmrg") +
           Body(2, 2),
       true, 2},
      {"a merged cell crossing the second heading line",
       Row(true, "Head1", "Head2") + Row(true, "Head3", "Head4", "\\clvmgf") +
           Row(false, "", "Body1", "\\clvmrg") + Body(3, 1),
       false, 0},
      {"cells merged across the heading row", Row(true, "Head1", "", "\\clmgf", "\\clmrg") +
                                                  Body(1, 2),
       true, 1},
      {"no heading rows", Body(0, 3), false, 0},
      {"every row a heading row", Row(true, "Head1", "Head2") + Row(true, "Head3", "Head4"),
       true, 2},
  };
  QLTableStartUp();
  TQLStyle Style;
  TQuillet Q;
  Q.SetStyle(&Style);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Rtf = Doc(C.Rows);
    TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    Q.Clear();
    ASSERT_TRUE(Q.LoadRTFFromStream(S));
    TQLTableItemInfo* T = nullptr;
    for (int32_t i = 0; i < Q.Data().ItemCount() && !T; ++i)
      T = dynamic_cast<TQLTableItemInfo*>(Q.Data().GetItem(i));
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(T->CanUseHeadingRowCount(), C.Usable);
    EXPECT_EQ(T->GetRealHeadingRowCount(), C.Real);
  }
}

// A table of a heading row and 80 body rows runs over three pages: its heading stands on
// top of each, unless a merged cell hangs from it into the body.
TEST(TableHeadingRows, RtfToPdfRepeatsOnlyUsableHeadings) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  struct Case {
    const char* Name;
    std::string Rows;
    bool Repeats;
  } Cases[] = {
      {"plain", Row(true, "Heading", "Words") + Body(1, 80), true},
      {"merged", Row(true, "Heading", "Words", "", "\\clvmgf") +
                     Row(false, "Body0", "", "", "\\clvmrg") + Body(1, 80),
       false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Rtf = Doc(C.Rows);
    const std::string File = Dir / (std::string(C.Name) + ".rtf");
    WriteFileBytes(File, std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    ASSERT_EQ(app::ConvertRtfToPdf(File, Dir / C.Name), "");
    const std::string Pdf = Dir / (std::string(C.Name) + ".pdf");
    const std::string First =
        Capture(Tool("pdftotext") + " -f 1 -l 1 " + Quote(Pdf) + " -");
    const std::string Second =
        Capture(Tool("pdftotext") + " -f 2 -l 2 " + Quote(Pdf) + " -");
    ASSERT_NE(Second.find("Body"), std::string::npos) << "the table reaches page 2";
    EXPECT_NE(First.find("Heading"), std::string::npos);
    EXPECT_EQ(Second.find("Heading") != std::string::npos, C.Repeats) << Second;
    // Nothing is lost: every body row is on some page once.
    const std::string All = Capture(Tool("pdftotext") + " " + Quote(Pdf) + " -");
    for (int i : {1, 40, 80}) EXPECT_TRUE(HasWord(All, "Body" + std::to_string(i))) << i;
  }
}
