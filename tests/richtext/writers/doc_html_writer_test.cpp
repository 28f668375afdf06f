// Whole documents saved as HTML with CSS: the hand-written fixture is saved and checked by
// xmllint and tidy, and read back by the program's own HTML engine.
#include <gtest/gtest.h>

#include <fstream>

#include "html/viewer/HtmlPane.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/CodePages.h"
#include "richtext/RTFLoadDoc.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/writers/QLDocHTMLWriter.h"
#include "richtext/model/writers/QLTextWriter.h"
#include "tests/richtext/writers/WriterTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;
namespace ts = vellumo::testsupport;
using vellumo::rtf::testing::kWritersFixture;
using TDoc = vellumo::rtf::testing::TWriterDoc;

namespace {

std::string Squeezed(std::string S) {
  std::string out;
  for (size_t i = 0; i < S.size(); ++i) {
    // No-break spaces and tabs count as spaces.
    if (S.compare(i, 2, "\xC2\xA0") == 0) {
      out += ' ';
      ++i;
    } else {
      out += S[i] == '\t' ? ' ' : S[i];
    }
  }
  return ts::SingleSpaced(out);
}

}  // namespace

TEST(QLDocHTMLWriterTest, FixtureIsValidAndReadsBack) {
  TDoc doc;
  ASSERT_EQ(doc.LoadRTF(kWritersFixture), rtf_ec_OK);
  ts::TTempDir dir;
  // The plain page, and one with a linked style sheet, extra styles and a background.
  TQLHTMLSaveParams extra;
  extra.Title = u"Round <trip>";
  extra.ExternalCSS = "a&b.css";
  extra.ExtraStyles = "p.x { margin: 0 }";
  extra.Color = clYellow;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const std::string path = dir / ("ours" + std::to_string(pass) + ".html");
    if (pass == 0) {
      ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTML(path, u"Round <trip>"));
    } else {
      TFileStream file(path, fmCreate);
      ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTMLToStream(file, extra));
    }
    const std::string html = ts::Capture("cat " + ts::Quote(path));
    if (pass == 1) {
      EXPECT_NE(html.find("<link rel=\"stylesheet\" type=\"text/css\" href=\"a&amp;b.css\">"),
                std::string::npos);
      EXPECT_NE(html.find("body { background-color: "), std::string::npos);
      EXPECT_NE(html.find("p.x { margin: 0 }\r\n</style>"), std::string::npos);
    }
    EXPECT_NE(html.find("<title>Round &lt;trip&gt;</title>"), std::string::npos);
    EXPECT_NE(html.find("<a class=\"qlts"), std::string::npos);
    EXPECT_NE(html.find("href=\"https://example.com/a\">link</a>"), std::string::npos);
    EXPECT_NE(html.find("colspan=\"2\""), std::string::npos);

    int status = -1;
    EXPECT_EQ(ts::Capture("xmllint --html --noout " + ts::Quote(path) + " 2>&1", &status), "");
    EXPECT_EQ(status, 0);
    if (ts::HaveTool("tidy")) {
      // tidy's exit status is 2 for errors (1 for warnings only).
      const std::string report = ts::Capture("tidy -e -q " + ts::Quote(path) + " 2>&1", &status);
      EXPECT_LT(status, 2) << report;
      EXPECT_EQ(report.find("Error:"), std::string::npos) << report;
    }

    // The program's HTML engine reads the same text: the body's, then the note's.
    html::THtmlPane pane;
    pane.SetDefBackground(clWhite);
    pane.LoadFromString(html);
    const std::string read = Squeezed(WideToUtf8(pane.LaidOutText(642)));
    EXPECT_EQ(read,
              "Plain bold and italic at sixteen points. Centred red text with caf\xC3\xA9 and "
              "\xE2\x82\xAC and link here. 1. First item 2. Second item after a break Hidden "
              "tab and a note1. A1 B1 C1 A2 wide C2 After the table. 1 The note text.");
  }
}

TEST(QLDocHTMLWriterTest, TabsRepeatTheirLeaderOverTheSpacesOfATab) {
  struct Case {
    const char* what;
    const char16_t* leader;
    int32_t spacesInTab;
    const char* rtf;  // the tab is the document's second item
    bool hidden;
    const char* expected;  // the paragraph's content
  } cases[] = {
      {"no leader: ' &nbsp;' for every two spaces", u"", 8, "{\\rtf1 a\\tab b\\par}", false,
       "a</span> &nbsp; &nbsp; &nbsp; &nbsp;<span"},
      {"spaces in a tab of 0 count as 8", u"", 0, "{\\rtf1 a\\tab b\\par}", false,
       "a</span> &nbsp; &nbsp; &nbsp; &nbsp;<span"},
      {"odd spaces round up", u"", 5, "{\\rtf1 a\\tab b\\par}", false,
       "a</span> &nbsp; &nbsp; &nbsp;<span"},
      {"a three-character leader, three times", u"-<-", 8, "{\\rtf1 a\\tab b\\par}", false,
       "a</span>-&lt;--&lt;--&lt;-<span"},
      {"a final space before a space becomes a non-breaking space", u". ", 4,
       "{\\rtf1 a\\tab  b\\par}", false, "a</span>.&nbsp;.&nbsp;<span"},
      {"a final space before other text stays a space", u". ", 4, "{\\rtf1 a\\tab b\\par}", false,
       "a</span>. . <span"},
      {"a hidden tab is kept but not shown", u"", 4, "{\\rtf1 a\\tab b\\par}", true,
       "a</span><span style=\"display: none\"> &nbsp; &nbsp;</span><span"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    ASSERT_EQ(doc.Load(c.rtf), rtf_ec_OK);
    doc.Style.SpacesInTab = c.spacesInTab;
    ASSERT_GE(doc.ItemCount(), 3);
    auto* tab = dynamic_cast<TQLTabItemInfo*>(doc.GetItem(1));
    ASSERT_NE(tab, nullptr);
    tab->Leader = c.leader;
    tab->Hidden = c.hidden;
    TMemoryStream out;
    ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTMLToStream(out, u"t"));
    EXPECT_NE(out.DataString().find(c.expected), std::string::npos) << out.DataString();
  }
}

TEST(QLDocHTMLWriterTest, TextBoxesAreWrittenAsNotes) {
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1 anchor\\par}"), rtf_ec_OK);
  auto box = std::make_unique<TQLTextBoxItemInfo>(&doc);
  box->Document->AddNL(u"boxed", 0, 0);
  doc.AddItem(u"", std::move(box));
  doc.GetItem(doc.ItemCount() - 1)->SetSameAsPrev(true);  // on the anchor's line
  TMemoryStream out;
  ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTMLToStream(out, u"t"));
  html::THtmlPane pane;
  pane.LoadFromString(out.DataString());
  EXPECT_EQ(Squeezed(WideToUtf8(pane.LaidOutText(642))), "anchor1 1 boxed");
}
