// RTF to PDF of documents whose lines run over page edges: every line of the source is printed
// once, in order, whatever the page break falls on (a list entry, a line inside a paragraph of
// several lines, a paragraph kept whole, spacing before and after, exact line spacing).
// Each source word is unique, so the text pdftotext reads back is compared word by word.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// Paragraph Para of a document: Count words "pPPPwWW", each found nowhere else.
std::string Words(int Para, int Count) {
  std::string S;
  for (int w = 0; w < Count; ++w) {
    char Buf[32];
    std::snprintf(Buf, sizeof Buf, "p%03dw%02d ", Para, w);
    S += Buf;
  }
  return S;
}

std::vector<std::string> ExpectedWords(int Paras, int PerPara) {
  std::vector<std::string> V;
  for (int p = 0; p < Paras; ++p)
    for (int w = 0; w < PerPara; ++w) {
      char Buf[32];
      std::snprintf(Buf, sizeof Buf, "p%03dw%02d", p, w);
      V.push_back(Buf);
    }
  return V;
}

}  // namespace

TEST(RtfPdfPageEdge, EveryLineIsPrintedOnceInOrder) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  const std::string ListTable =
      "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1"
      "\\levelfollow0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
      "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}";
  struct TCase {
    const char* Name;
    std::string Head;  // after the font table
    std::string ParaStart;
    int Paras, PerPara;
  };
  const TCase Cases[] = {
      // One-line entries of a numbered list, three pages of them.
      {"list", ListTable, "\\pard\\ls1\\fi-360\\li720 ", 120, 1},
      // Paragraphs of several lines of a numbered list: entries split by the page edge.
      {"list-long", ListTable, "\\pard\\ls1\\fi-360\\li720 ", 30, 40},
      // Plain paragraphs of five to six lines, with and without widow control.
      {"paras", "", "\\pard ", 30, 60},
      {"widows", "\\widowctrl ", "\\pard\\widctlpar ", 30, 60},
      // Lines kept together, spacing before and after, exact and at-least line spacing.
      {"keep", "", "\\pard\\keep ", 25, 50},
      {"spacing", "", "\\pard\\sb240\\sa360 ", 30, 45},
      {"exact", "", "\\pard\\sl-400\\slmult0 ", 30, 45},
      {"atleast", "", "\\pard\\sl360\\slmult0 ", 30, 45},
  };
  TTempDir Dir;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}" + C.Head +
                      "\\paperw11906\\paperh16838\\f0\\fs24 ";
    for (int p = 0; p < C.Paras; ++p) Rtf += C.ParaStart + Words(p, C.PerPara) + "\\par ";
    Rtf += "}";
    const std::string In = Dir / (std::string(C.Name) + ".rtf");
    WriteFileBytes(In, std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    const std::string Out = Dir / C.Name;
    ASSERT_EQ(app::ConvertRtfToPdf(In, Out), "");
    const std::string Text = Capture(Tool("pdftotext") + " " + Quote(Out + ".pdf") + " -");
    std::vector<std::string> Got;
    const std::regex Word("p[0-9]{3}w[0-9]{2}");
    for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Word);
         It != std::sregex_iterator(); ++It)
      Got.push_back(It->str());
    const std::vector<std::string> Want = ExpectedWords(C.Paras, C.PerPara);
    // The first difference tells where a line went missing or came twice.
    size_t i = 0;
    while (i < Want.size() && i < Got.size() && Want[i] == Got[i]) ++i;
    EXPECT_EQ(Got.size(), Want.size());
    if (i < Want.size() || i < Got.size())
      ADD_FAILURE() << "first difference at word " << i << ": expected "
                    << (i < Want.size() ? Want[i] : "(end)") << ", printed "
                    << (i < Got.size() ? Got[i] : "(end)");
    const std::string Pages = Capture(Tool("pdfinfo") + " " + Quote(Out + ".pdf"));
    EXPECT_NE(Pages.find("Pages:"), std::string::npos);
    EXPECT_EQ(Pages.find("Pages:          1\n"), std::string::npos) << "no page edge crossed";
  }
}

// A numbered list running over page edges keeps its numbers: the first entry of every page
// shows the number after the last entry of the page before, never a list starting afresh.
TEST(RtfPdfPageEdge, AListKeepsItsNumbersOnEveryPagesFirstEntry) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  const std::string ListTable =
      "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1"
      "\\levelfollow0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}"
      "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}";
  std::string Rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}" + ListTable +
                    "\\paperw11906\\paperh16838\\f0\\fs24 ";
  // One-line entries, and entries of several lines so that a page may begin inside one.
  for (int p = 0; p < 150; ++p)
    Rtf += "\\pard\\ls1\\fi-360\\li720 " + Words(p, p % 10 == 5 ? 40 : 1) + "\\par ";
  Rtf += "}";
  TTempDir Dir;
  const std::string In = Dir / "list.rtf";
  WriteFileBytes(In, std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  ASSERT_EQ(app::ConvertRtfToPdf(In, Dir / "list"), "");
  const std::string Text = Capture(Tool("pdftotext") + " -layout " + Quote(Dir / "list.pdf") + " -");
  // Each page: its entries' numbers in order, each number with the entry it stands before.
  int Pages = 0, Entries = 0;
  size_t From = 0;
  // (A number of three digits is wider than the hanging indent, yet stands apart from its text.)
  const std::regex Entry("([0-9]+)\\.\\s+p([0-9]{3})w00");
  while (From <= Text.size()) {
    const size_t End = std::min(Text.find('\f', From), Text.size());
    const std::string Page = Text.substr(From, End - From);
    From = End + 1;
    bool First = true;
    for (auto It = std::sregex_iterator(Page.begin(), Page.end(), Entry);
         It != std::sregex_iterator(); ++It) {
      const int Number = std::stoi((*It)[1]), Para = std::stoi((*It)[2]);
      EXPECT_EQ(Number, Para + 1) << "page " << Pages + 1 << (First ? ", first entry" : "");
      First = false;
      ++Entries;
    }
    if (!First) ++Pages;
  }
  EXPECT_EQ(Entries, 150);
  EXPECT_GE(Pages, 3);
}
