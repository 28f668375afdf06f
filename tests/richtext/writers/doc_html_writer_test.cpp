// Whole documents saved as HTML with CSS: the hand-written fixture is saved and checked by
// xmllint and tidy, and read back by the program's own HTML engine.
#include <gtest/gtest.h>

#include <fstream>

#include "html/viewer/HtmlPane.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/CodePages.h"
#include "richtext/RTFLoadDoc.h"
#include "richtext/model/items/QLLabels.h"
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
  const std::string path = dir / "ours.html";
  ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTML(path, u"Round <trip>"));
  const std::string html = ts::Capture("cat " + ts::Quote(path));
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

TEST(QLDocHTMLWriterTest, ImageListItemsWithAltText) {
  TImageList list(5, 4);
  vellumo::rtf::testing::FillImageList(list);
  TDoc doc;
  ASSERT_TRUE(vellumo::rtf::testing::LoadImageListItems(doc, list));
  ts::TTempDir dir;
  const std::string path = dir / "images.html";
  ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTML(path, u"t"));
  const std::string html = ts::Capture("cat " + ts::Quote(path));
  EXPECT_NE(html.find("\" width=\"5\" height=\"4\" alt=\"blue square\">"), std::string::npos)
      << html;
  EXPECT_NE(html.find("\" width=\"5\" height=\"4\" alt=\"\">"), std::string::npos) << html;
  int status = -1;
  EXPECT_EQ(ts::Capture("xmllint --html --noout " + ts::Quote(path) + " 2>&1", &status), "");
  EXPECT_EQ(status, 0);
  html::THtmlPane pane;
  pane.LoadFromString(html);
  EXPECT_EQ(Squeezed(WideToUtf8(pane.LaidOutText(642))), "a b");
}

TEST(QLDocHTMLWriterTest, LabelsSequencesAndPageFieldsShowTheirText) {
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1 before\\par}"), rtf_ec_OK);
  auto add = [&](std::unique_ptr<TCustomQLItemInfo> Item, bool Hidden = false) {
    Item->SetSameAsPrev(true);
    if (Hidden) static_cast<TQLNonTextItemInfo&>(*Item).Hidden = true;
    doc.AddItemAsIsR("", std::move(Item));
  };
  auto label = std::make_unique<TQLLabelItemInfo>();
  label->Text = u"Note: <1>";
  add(std::move(label));
  auto trailing = std::make_unique<TQLLabelItemInfo>();
  trailing->Text = u"then ";
  add(std::move(trailing));
  auto text = std::make_unique<TQLTextItemInfo>();
  text->SetSameAsPrev(true);
  doc.AddItemAsIsR(" x", std::move(text));
  auto seq = std::make_unique<TQLSeqItemInfo>(u"Figure", qlseqUpperRoman, 0, 4, true);
  seq->Text = u"IV";
  add(std::move(seq));
  auto page = std::make_unique<TQLPageNumberItemInfo>();
  page->NumberType = qlpntLowerRoman;
  add(std::move(page));
  add(std::make_unique<TQLPageCountItemInfo>(), true);
  ts::TTempDir dir;
  const std::string path = dir / "fields.html";
  ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTML(path, u"t"));
  const std::string html = ts::Capture("cat " + ts::Quote(path));
  EXPECT_NE(html.find(">Note: &lt;1&gt;</span>"), std::string::npos) << html;
  // The space before " x" is kept.
  EXPECT_NE(html.find(">then\xC2\xA0</span>"), std::string::npos) << html;
  EXPECT_NE(html.find(" style=\"display: none\">?</span>"), std::string::npos) << html;
  int status = -1;
  EXPECT_EQ(ts::Capture("xmllint --html --noout " + ts::Quote(path) + " 2>&1", &status), "");
  EXPECT_EQ(status, 0);
  html::THtmlPane pane;
  pane.LoadFromString(html);
  // The visible items' text (the engine does not hide inline "display: none" runs).
  const std::string read = Squeezed(WideToUtf8(pane.LaidOutText(642)));
  EXPECT_EQ(read.substr(0, read.find('?')), "beforeNote: <1>then xIVi");
}
