// Whole documents saved as HTML with CSS: the hand-written fixture is saved and checked by
// xmllint and tidy, and read back by the program's own HTML engine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <set>

#include "html/viewer/HtmlPane.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/CodePages.h"
#include "richtext/RTFLoadDoc.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/items/QLPictureItems.h"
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

// The text the program's HTML engine lays out for Html (over white, 642 pixels wide), with
// single spaces.
std::string ShownText(const std::string& Html) {
  html::THtmlPane pane;
  pane.SetDefBackground(clWhite);
  pane.LoadFromString(Html);
  return Squeezed(WideToUtf8(pane.LaidOutText(642)));
}

// xmllint reads the page at Path without a word.
void ExpectXmllintClean(const std::string& Path) {
  int status = -1;
  EXPECT_EQ(ts::Capture("xmllint --html --noout " + ts::Quote(Path) + " 2>&1", &status), "")
      << Path;
  EXPECT_EQ(status, 0) << Path;
}

// The page at Path passes xmllint and, where it is installed, tidy without an error or a
// warning.
void ExpectCleanHtml(const std::string& Path) {
  ExpectXmllintClean(Path);
  if (ts::HaveTool("tidy")) {
    int status = -1;
    const std::string report = ts::Capture("tidy -e -q " + ts::Quote(Path) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << report;
  }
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

    ExpectXmllintClean(path);
    if (ts::HaveTool("tidy")) {
      // tidy's exit status is 2 for errors (1 for warnings only).
      int status = -1;
      const std::string report = ts::Capture("tidy -e -q " + ts::Quote(path) + " 2>&1", &status);
      EXPECT_LT(status, 2) << report;
      EXPECT_EQ(report.find("Error:"), std::string::npos) << report;
    }

    // The program's HTML engine reads the same text: the body's, then the note's.
    const std::string read = ShownText(html);
    EXPECT_EQ(read,
              "Plain bold and italic at sixteen points. Centred red text with caf\xC3\xA9 and "
              "\xE2\x82\xAC and link here. 1. First item 2. Second item after a break Hidden "
              "tab and a note1. A1 B1 C1 A2 wide C2 After the table. 1 The note text.");
  }
}

TEST(QLDocHTMLWriterTest, CheckpointsAreAnchoredWithThePrefixAndTheirNumbers) {
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 First\\par Second {\\b bold}"
                     "\\par}"),
            rtf_ec_OK);
  int32_t bold = -1;
  for (int32_t i = 0; i < doc.ItemCount(); ++i)
    if (doc.GetItem(i)->StyleNo >= 0 && doc.GetItemTextW(i) == u"bold") bold = i;
  ASSERT_GE(bold, 0);
  doc.AddItem(u"", std::make_unique<TQLBreakItemInfo>(1, qlbsLine, clNone));
  const int32_t line = doc.ItemCount() - 1;
  // Checkpoints on the first item, the bold run, the line and after the last item.
  doc.SetCheckpointInfo(0, u"", u"top", false);
  doc.SetCheckpointInfo(bold, u"", u"", false);
  doc.SetCheckpointInfo(line, u"", u"", false);
  doc.AddNamedCheckpointExTag(u"end", false, u"");
  ASSERT_TRUE(doc.NotAddedCP);
  struct Case {
    const char* Prefix;
    std::vector<std::string> Want;  // in order in the page
  };
  const Case cases[] = {
      {"", {}},
      {"cp", {"\"><a id=\"cp0\"></a><span", "<a id=\"cp1\"></a><span class=\"qlts",
              "<a id=\"cp2\"></a><hr ", "<a id=\"cp3\"></a>\r\n</body>"}},
      {"a&b", {"<a id=\"a&amp;b0\"></a>"}},
  };
  ts::TTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Prefix);
    TQLHTMLSaveParams params;
    params.CPPrefix = c.Prefix;
    const std::string path = dir / "cp.html";
    {
      TFileStream file(path, fmCreate);
      ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTMLToStream(file, params));
    }
    const std::string html = ts::Capture("cat " + ts::Quote(path));
    if (c.Want.empty()) { EXPECT_EQ(html.find("<a id="), std::string::npos); }
    size_t at = 0;
    for (const std::string& w : c.Want) {
      const size_t found = html.find(w, at);
      ASSERT_NE(found, std::string::npos) << w << "\n" << html;
      at = found + w.size();
    }
    int status = -1;
    EXPECT_EQ(ts::Capture("xmllint --html --noout " + ts::Quote(path) + " 2>&1", &status), "");
    if (ts::HaveTool("tidy")) {
      const std::string report = ts::Capture("tidy -e -q " + ts::Quote(path) + " 2>&1", &status);
      EXPECT_LT(status, 2) << report;
    }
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
  // A text box has no number: its body follows the text, and no mark stands in its place.
  EXPECT_EQ(ShownText(out.DataString()), "anchor boxed");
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
  // Embedded, with the item's default spacing as padding.
  EXPECT_NE(html.find("<img src=\"data:image/bmp;base64,"), std::string::npos) << html;
  EXPECT_NE(html.find("\" width=\"5\" height=\"4\" alt=\"blue square\" style=\"padding : 1px;\">"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("\" width=\"5\" height=\"4\" alt=\"\" style=\"padding : 1px;\">"),
            std::string::npos)
      << html;
  ExpectXmllintClean(path);
  EXPECT_EQ(ShownText(html), "a b");
}

namespace {

// The list elements of a page in order, without their attributes ("<ol>", "<li>", "</li>"...).
std::string ListTags(const std::string& Html) {
  std::string out;
  for (size_t at = Html.find('<'); at != std::string::npos; at = Html.find('<', at + 1)) {
    size_t end = at + 1;
    if (end < Html.size() && Html[end] == '/') ++end;
    size_t name = end;
    while (end < Html.size() && std::isalpha(static_cast<unsigned char>(Html[end]))) ++end;
    const std::string tag = Html.substr(name, end - name);
    if (tag == "ol" || tag == "ul" || tag == "li") out += Html.substr(at, name - at) + tag + ">";
  }
  return out;
}

}  // namespace

// Lists are written as list elements: a deeper level nests inside the item before it, a list
// resumed after another paragraph says where its numbers go on, a list in a note has elements
// of its own. The page passes tidy, and the HTML engine shows the numbers the document shows.
TEST(QLDocHTMLWriterTest, ListsAreListElementsNestedAsTheirLevels) {
  const std::string lists =
      "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1"
      "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}{\\listlevel\\levelnfc4"
      "\\levelstartat1{\\leveltext\\'02\\'01.;}{\\levelnumbers\\'01;}\\fi-360\\li1440}\\listid1}"
      "{\\list\\listtemplateid2{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}"
      "{\\levelnumbers;}\\fi-360\\li720}\\listid2}}{\\*\\listoverridetable{\\listoverride"
      "\\listid1\\listoverridecount0\\ls1}{\\listoverride\\listid2\\listoverridecount0\\ls2}}";
  auto item = [](int Ls, int Level, const char* Text, bool Par = true) {
    return std::string("\\pard\\ls") + std::to_string(Ls) + "\\ilvl" + std::to_string(Level) +
           "\\fi-360\\li" + std::to_string(720 * (Level + 1)) + " " + Text +
           (Par ? "\\par " : "");
  };
  const std::string rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}" + lists + "\\f0 " + item(1, 0, "one") +
      item(1, 0, "two") + item(1, 1, "alpha") + item(1, 1, "beta") + item(1, 0, "three") +
      "\\pard between\\par " + item(1, 0, "four") + item(2, 0, "dot") +
      "\\pard note{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} body\\par " +
      item(2, 0, "inner", false) + "}\\par}";
  TDoc doc;
  ASSERT_EQ(doc.Load(rtf), rtf_ec_OK);
  ts::TTempDir dir;
  const std::string path = dir / "lists.html";
  ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTML(path, u"t"));
  const std::string html = ts::Capture("cat " + ts::Quote(path));
  EXPECT_EQ(ListTags(html),
            "<ol><li></li><li><ol><li></li><li></li></ol></li><li></li></ol>"  // one..three
            "<ol><li></li></ol><ul><li></li></ul>"                                // four, dot
            "<ul><li></li></ul>")                                                 // the note's
      << html;
  EXPECT_NE(html.find("<li value=\"4\""), std::string::npos) << html;
  ExpectCleanHtml(path);
  EXPECT_EQ(ShownText(html),
            "1. one 2. two a. alpha b. beta 3. three between 4. four dot note1 1 body inner")
      << html;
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
  ExpectXmllintClean(path);
  // The visible items' text (the engine does not hide inline "display: none" runs).
  const std::string read = ShownText(html);
  EXPECT_EQ(read.substr(0, read.find('?')), "beforeNote: <1>then xIVi");
}

namespace {

std::string FileText(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

int Count(const std::string& S, const std::string& Part) {
  int n = 0;
  for (size_t at = S.find(Part); at != std::string::npos; at = S.find(Part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(QLDocHTMLWriterTest, ImageListImagesAreWrittenOnceAsNumberedFiles) {
  TImageList list(5, 4);
  vellumo::rtf::testing::FillImageList(list);
  TDoc doc;
  ASSERT_TRUE(vellumo::rtf::testing::LoadImageListItems(doc, list));
  // The blue image again, and once over another background (a file of its own).
  for (TColor back : {clNone, TColor(0x00FF00)}) {
    auto again = std::make_unique<TQLBulletItemInfo>(1, &list, qlvaBaseline);
    again->BackgroundColor = back;
    again->SetSameAsPrev(true);
    doc.AddItemAsIsR("", std::move(again));
  }
  ts::TTempDir dir;
  { std::ofstream(dir / "img1.jpg") << "kept"; }  // taken: the numbers go on from 2
  TQLDocHTMLWriter writer(doc);
  writer.ImagesPrefix = "img";
  const std::string path = dir / "page.html";
  ASSERT_TRUE(writer.SaveHTML(path, u"t"));
  const std::string html = FileText(path);
  EXPECT_EQ(html.find("data:"), std::string::npos) << html;
  EXPECT_EQ(Count(html, "<img src=\"img2.jpg\" width=\"5\" height=\"4\" alt=\"blue square\""), 1)
      << html;
  EXPECT_EQ(Count(html, "src=\"img2.jpg\""), 2) << html;  // written once, used twice
  EXPECT_EQ(Count(html, "src=\"img3.jpg\""), 1) << html;  // the hotspot's red image
  EXPECT_EQ(Count(html, "src=\"img4.jpg\""), 1) << html;  // blue over green
  EXPECT_EQ(FileText(dir / "img1.jpg"), "kept");
  EXPECT_FALSE(std::ifstream(dir / "img5.jpg").good());
  // Each file is a JPEG of the image list's size, of the image's colour.
  const struct {
    const char* Name;
    TColor Colour;
  } kFiles[] = {{"img2.jpg", TColor(0xFF0000)},
                {"img3.jpg", TColor(0x0000FF)},
                {"img4.jpg", TColor(0xFF0000)}};
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.Name);
    TJPEGImage jpeg;
    ASSERT_NO_THROW(jpeg.LoadFromFile(dir / f.Name));
    TBitmap bitmap;
    jpeg.AssignTo(bitmap);
    ASSERT_EQ(bitmap.GetWidth(), 5);
    ASSERT_EQ(bitmap.GetHeight(), 4);
    const TColor c = bitmap.Canvas().GetPixel(2, 2);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int((c >> shift) & 0xFF), int((f.Colour >> shift) & 0xFF), 24) << std::hex << c;
  }
  ExpectXmllintClean(path);

  // Overriding takes the numbers from 1 again, over the existing files.
  writer.OverrideFiles = true;
  ASSERT_TRUE(writer.SaveHTML(path, u"t"));
  const std::string again = FileText(path);
  EXPECT_EQ(Count(again, "src=\"img1.jpg\""), 2) << again;
  EXPECT_EQ(Count(again, "src=\"img3.jpg\""), 1) << again;
  EXPECT_EQ(FileText(dir / "img1.jpg").substr(0, 2), "\xFF\xD8");
}

TEST(QLDocHTMLWriterTest, PicturesAreWrittenAsFilesInThePrefixFolder) {
  TDoc doc;
  ASSERT_TRUE(vellumo::rtf::testing::LoadPictures(doc));
  ts::TTempDir dir;
  ASSERT_EQ(mkdir((dir / "pics").c_str(), 0755), 0);
  TQLDocHTMLWriter writer(doc);
  writer.ImagesPrefix = "pics/p";
  writer.ImagesPath = dir / "";
  TMemoryStream out;
  ASSERT_TRUE(writer.SaveHTMLToStream(out, u"t"));
  const std::string html = out.DataString();
  // The PNG as it is, the bitmap drawn over white as JPEG; the page links them by the
  // prefix's folder.
  EXPECT_EQ(Count(html, "<img src=\"pics/p1.png\" width=\"8\" height=\"2\""), 1) << html;
  EXPECT_EQ(Count(html, "<img src=\"pics/p2.jpg\" width=\"3\" height=\"2\""), 1) << html;
  std::string png;
  for (size_t i = 0; i + 1 < vellumo::rtf::testing::kSmallPngHex.size(); i += 2)
    png += char(std::stoi(vellumo::rtf::testing::kSmallPngHex.substr(i, 2), nullptr, 16));
  EXPECT_EQ(FileText(dir / "pics/p1.png"), png);
  EXPECT_EQ(FileText(dir / "pics/p2.jpg").substr(0, 2), "\xFF\xD8");

  // A picture that cannot be written fails the save, and no page is left behind.
  writer.ImagesPrefix = "missing/p";
  writer.ImagesPath.clear();
  EXPECT_FALSE(writer.SaveHTML(dir / "page.html", u"t"));
  EXPECT_FALSE(std::ifstream(dir / "page.html").good());
  EXPECT_TRUE(writer.ImagesPath.empty());
}

TEST(QLDocHTMLWriterTest, BoxCSSOfPictureItems) {
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1 a\\par}"), rtf_ec_OK);
  const TQLStyle& sheet = *doc.GetQLStyle();
  ASSERT_EQ(sheet.Units, qlstuPixels);
  const struct {
    TQLVAlign VAlign;
    int32_t VShift;
    bool VShiftAbs;
    int32_t Spacing, Border, OuterH, OuterV;
    TColor Background;
    bool Hidden;
    int32_t ImageHeight;
    const char* CSS;
  } kCases[] = {
      {qlvaBaseline, 0, false, 1, 0, 0, 0, clNone, false, 20, "padding : 1px;"},
      {qlvaBaseline, 0, false, 0, 0, 0, 0, clNone, false, 20, ""},
      {qlvaLeft, 0, false, 0, 0, 0, 0, clNone, false, 20, "float: left;"},
      {qlvaRight, 0, false, 0, 0, 0, 0, clNone, false, 20, "float: right;"},
      {qlvaAbsMiddle, 0, false, 0, 0, 0, 0, clNone, true, 20,
       "vertical-align: middle;display: none;"},
      {qlvaMiddle, 0, false, 0, 0, 0, 0, clNone, false, 20, "vertical-align: middle;"},
      {qlvaAbsTop, 0, false, 0, 0, 0, 0, clNone, false, 20, "vertical-align: text-top;"},
      {qlvaAbsBottom, 0, false, 0, 0, 0, 0, clNone, false, 20, "vertical-align: text-bottom;"},
      // A shift: a percentage of the picture's height, or a length; only on the baseline.
      {qlvaBaseline, 50, false, 0, 0, 0, 0, clNone, false, 20, "vertical-align : 10px;"},
      {qlvaBaseline, -25, false, 0, 0, 0, 0, clNone, false, 20, "vertical-align : -5px;"},
      {qlvaBaseline, 3, true, 0, 0, 0, 0, clNone, false, 20, "vertical-align : 3px;"},
      {qlvaBaseline, 50, false, 0, 0, 0, 0, clNone, false, 0, ""},
      {qlvaMiddle, 50, false, 0, 0, 0, 0, clNone, false, 20, "vertical-align: middle;"},
      {qlvaBaseline, 0, false, 2, 3, 4, 5, TColor(0xFF0000), false, 20,
       "padding : 2px;background-color : #0000ff;border : 3px solid #ff0000;margin : 5px 4px;"},
      {qlvaBaseline, 0, false, 0, 0, 0, 6, clNone, false, 20, "margin : 6px 0px;"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.CSS);
    TQLGraphicItemInfo item;
    item.VAlign = c.VAlign;
    item.VShift = c.VShift;
    item.VShiftAbs = c.VShiftAbs;
    item.Spacing = c.Spacing;
    item.BorderWidth = c.Border;
    item.BorderColor = TColor(0x0000FF);
    item.OuterHSpacing = c.OuterH;
    item.OuterVSpacing = c.OuterV;
    item.BackgroundColor = c.Background;
    EXPECT_EQ(QLGetRectItemCSS(item, sheet, c.ImageHeight, c.Hidden), c.CSS);
  }
}

TEST(QLDocHTMLWriterTest, LabelsAlignedLeftOrRightFloatInsideTheirParagraph) {
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1 before\\par}"), rtf_ec_OK);
  for (TQLVAlign align : {qlvaLeft, qlvaRight, qlvaMiddle}) {
    auto label = std::make_unique<TQLLabelItemInfo>();
    label->Text = align == qlvaLeft ? u"L" : align == qlvaRight ? u"R" : u"M";
    label->VAlign = align;
    label->SetSameAsPrev(true);
    doc.AddItemAsIsR("", std::move(label));
  }
  auto text = std::make_unique<TQLTextItemInfo>();
  text->SetSameAsPrev(true);
  doc.AddItemAsIsR(" after", std::move(text));
  ts::TTempDir dir;
  const std::string path = dir / "floats.html";
  ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTML(path, u"t"));
  const std::string html = FileText(path);
  EXPECT_NE(html.find("<span style=\"float: left;\"><span class=\"qlts0\">L</span></span>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<span style=\"float: right;\"><span class=\"qlts0\">R</span></span>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<span class=\"qlts0\">M</span><span"), std::string::npos) << html;
  // The paragraph holds all of it: the text after the floats keeps its paragraph.
  ExpectXmllintClean(path);
  const size_t p = html.find(">before</span>");
  ASSERT_NE(p, std::string::npos) << html;
  const std::string para = html.substr(p, html.find("</p>", p) - p);
  EXPECT_NE(para.find(" after</span>"), std::string::npos) << para;
  EXPECT_EQ(para.find("<div"), std::string::npos) << para;
}

TEST(QLDocHTMLWriterTest, TransparentPicturesAreWrittenOverTheirBackground) {
  // A 4 × 4 picture with straight alpha: clear on the left half, opaque blue on the right.
  auto graphic = std::make_unique<TBitmapGraphic>();
  TBitmap& b = graphic->Bitmap();
  b.SetPixelFormat(pf32bit);
  b.SetSize(4, 4);
  for (int y = 0; y < 4; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < 4; ++x) {
      const bool opaque = x >= 2;
      row[4 * x] = opaque ? 255 : 0;  // B
      row[4 * x + 1] = row[4 * x + 2] = 0;
      row[4 * x + 3] = opaque ? 255 : 0;
    }
  }
  graphic->SetTransparent(true);
  ts::TTempDir dir;
  int32_t no = 0;
  ASSERT_EQ(QLSavePicture(qlsfHTML, *graphic, "t", dir / "", no, false, TColor(0x00FF00)),
            "t1.jpg");
  TJPEGImage jpeg;
  ASSERT_NO_THROW(jpeg.LoadFromFile(dir / "t1.jpg"));
  TBitmap read;
  jpeg.AssignTo(read);
  ASSERT_EQ(read.GetWidth(), 4);
  const struct {
    int X;
    TColor Colour;
  } kPixels[] = {{0, TColor(0x00FF00)}, {3, TColor(0xFF0000)}};
  for (const auto& p : kPixels) {
    const TColor c = read.Canvas().GetPixel(p.X, 1);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int((c >> shift) & 0xFF), int((p.Colour >> shift) & 0xFF), 48)
          << p.X << " " << std::hex << c;
  }
}

// Horizontal lines say their thickness, colour and style: with CSS as declarations of the
// line's style attribute, without it (and for a page meant for old browsers) as the size,
// color and noshade attributes. Every page passes tidy without errors.
TEST(QLDocHTMLWriterTest, HorizontalLinesWithAndWithoutCSS) {
  const struct {
    TQLBreakStyle Style;
    int32_t Width;
    TColor Color;
    const char16_t* Hint;
    bool Hidden, UseCSS;
    const char* Element;
  } kCases[] = {
      {qlbsLine, 2, TColor(0x0000FF), u"", false, true,
       "<hr noshade style=\"height: 2px;color : #ff0000; background-color : #ff0000; "
       "border-width : 0px;\">"},
      // No colour of its own: text style 0's (black here).
      {qlbsLine, 1, clNone, u"", false, true,
       "<hr noshade style=\"height: 1px;color : #000000; background-color : #000000; "
       "border-width : 0px;\">"},
      {qlbsRectangle, 3, TColor(0x00FF00), u"", false, true,
       "<hr noshade style=\"height: 3px;color : #00ff00;background-color : transparent; "
       "border-style : solid; border-color : #00ff00;border-width : 1px;\">"},
      {qlbsDotted, 1, TColor(0x00FF00), u"", false, true,
       "<hr noshade style=\"height: 1px;color : #00ff00;background-color : transparent; "
       "border-style : dotted; border-color : #00ff00;\">"},
      {qlbsDashed, 1, TColor(0x00FF00), u"", true, true,
       "<hr noshade style=\"height: 1px;color : #00ff00;background-color : transparent; "
       "border-style : dashed; border-color : #00ff00;display: none;\">"},
      // A 3D line keeps the browser's shading and takes no colour.
      {qlbs3d, 4, TColor(0x0000FF), u"a \"rule\"", false, true,
       "<hr title=\"a &quot;rule&quot;\" style=\"height: 4px;\">"},
      {qlbsLine, 2, TColor(0x0000FF), u"", false, false, "<hr noshade size=2 color=#ff0000>"},
      {qlbs3d, 5, TColor(0x0000FF), u"rule", false, false,
       "<hr size=5 title=\"rule\" color=#ff0000>"},
      {qlbsDashed, 1, clNone, u"", true, false, "<hr noshade size=1 color=#000000>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Element);
    TDoc doc;
    ASSERT_EQ(doc.Load("{\\rtf1 before\\par}"), rtf_ec_OK);
    ASSERT_EQ(doc.GetQLStyle()->Units, qlstuPixels);
    auto line = std::make_unique<TQLBreakItemInfo>(0, c.Style, c.Color);
    line->LineWidth = c.Width;
    line->Hint = c.Hint;
    line->Hidden = c.Hidden;
    doc.AddItemAsIsR("", std::move(line));
    auto text = std::make_unique<TQLTextItemInfo>();
    doc.AddItemAsIsR("after", std::move(text));
    TQLHTMLSaveParams params;
    params.Title = u"t";
    params.UseCSS = c.UseCSS;
    TMemoryStream out;
    ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTMLToStream(out, params));
    const std::string html = out.DataString();
    EXPECT_EQ(Count(html, "<hr"), 1) << html;
    EXPECT_NE(html.find(std::string(c.Element) + "\r\n<p"), std::string::npos) << html;
    if (ts::HaveTool("tidy")) {
      ts::TTempDir dir;
      const std::string path = dir / "line.html";
      std::ofstream(path, std::ios::binary) << html;
      int status = -1;
      const std::string report = ts::Capture("tidy -e -q " + ts::Quote(path) + " 2>&1", &status);
      EXPECT_LT(status, 2) << report;
    }
  }
}

// Without CSS a picture's box is said with the old img attributes: align, border, size,
// alternative text, hspace and vspace (spacing with the outer spacing) and the title; with
// the borders suppressed, pictures without a border get border=0.
TEST(QLDocHTMLWriterTest, PictureAttributesWithoutCSS) {
  const struct {
    TQLVAlign VAlign;
    int32_t Border, Spacing, OuterH, OuterV;
    const char16_t* Alt;
    const char16_t* Hint;
    bool NoBorders;
    const char* Element;  // what follows the source's file name
  } kCases[] = {
      {qlvaBaseline, 0, 0, 0, 0, u"", u"", false, "<img width=8 height=2 src=\"p1.png\">"},
      {qlvaMiddle, 2, 0, 0, 0, u"a <b>", u"", false,
       "<img align=middle border=2 width=8 height=2 alt=\"a &lt;b&gt;\" src=\"p1.png\">"},
      {qlvaAbsTop, 0, 3, 1, 2, u"", u"tip", false,
       "<img align=top width=8 height=2 hspace=4 vspace=5 title=\"tip\" src=\"p1.png\">"},
      {qlvaAbsBottom, 0, 0, 0, 0, u"", u"", true,
       "<img align=absbottom border=0 width=8 height=2 src=\"p1.png\">"},
      {qlvaAbsMiddle, 0, 0, 0, 0, u"", u"", false,
       "<img align=absmiddle width=8 height=2 src=\"p1.png\">"},
      {qlvaLeft, 0, 0, 0, 0, u"", u"", false, "<img align=left width=8 height=2 src=\"p1.png\">"},
      {qlvaRight, 0, 0, 0, 0, u"", u"", false,
       "<img align=right width=8 height=2 src=\"p1.png\">"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Element);
    TDoc doc;
    ASSERT_TRUE(vellumo::rtf::testing::LoadPictures(doc));
    TQLGraphicItemInfo* picture = nullptr;
    for (int32_t i = 0; i < doc.ItemCount() && !picture; ++i)
      picture = dynamic_cast<TQLGraphicItemInfo*>(doc.GetItem(i));
    ASSERT_NE(picture, nullptr);
    picture->VAlign = c.VAlign;
    picture->BorderWidth = c.Border;
    picture->Spacing = c.Spacing;
    picture->OuterHSpacing = c.OuterH;
    picture->OuterVSpacing = c.OuterV;
    picture->Alt = c.Alt;
    picture->Hint = c.Hint;
    ts::TTempDir dir;
    TQLHTMLSaveParams params;
    params.Title = u"t";
    params.ImagesPrefix = "p";
    params.Path = dir / "";
    params.UseCSS = false;
    params.NoHypertextImageBorders = c.NoBorders;
    TMemoryStream out;
    ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTMLToStream(out, params));
    const std::string html = out.DataString();
    EXPECT_NE(html.find(c.Element), std::string::npos) << html;
    EXPECT_EQ(html.find("style=\"padding"), std::string::npos) << html;
    if (ts::HaveTool("tidy")) {
      const std::string path = dir / "pictures.html";
      std::ofstream(path, std::ios::binary) << html;
      int status = -1;
      const std::string report = ts::Capture("tidy -e -q " + ts::Quote(path) + " 2>&1", &status);
      EXPECT_LT(status, 2) << report;
    }
  }
}

// Image-list images without CSS: border=0 only when borders are suppressed, the list's size,
// and the alternative text only when there is one.
TEST(QLDocHTMLWriterTest, ImageListImagesWithoutCSS) {
  TImageList list(5, 4);
  vellumo::rtf::testing::FillImageList(list);
  TDoc doc;
  ASSERT_TRUE(vellumo::rtf::testing::LoadImageListItems(doc, list));
  for (bool noBorders : {false, true}) {
    TQLHTMLSaveParams params;
    params.Title = u"t";
    params.UseCSS = false;
    params.NoHypertextImageBorders = noBorders;
    TMemoryStream out;
    ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTMLToStream(out, params));
    const std::string html = out.DataString();
    const std::string border = noBorders ? "border=0 " : "";
    EXPECT_EQ(Count(html, "<img " + border + "width=5 height=4 alt=\"blue square\" hspace=1 "
                          "vspace=1 src=\"data:image/bmp;base64,"),
              1)
        << html;
    EXPECT_EQ(Count(html, "<img " + border + "width=5 height=4 hspace=1 vspace=1 src=\"data:"), 1)
        << html;
  }
}

// One document of footnotes, an endnote, a side note, sequences, a page field and nested
// lists, saved as plain text and as HTML: the text holds every note's body with its number
// and the numbers the fields and markers show; the HTML passes tidy, nests its lists as the
// levels go, and the HTML engine shows the same numbers.
TEST(QLDocHTMLWriterTest, NotesFieldsAndNestedListsAsTextAndHTML) {
  const std::string rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}"
      "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1"
      "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}{\\listlevel\\levelnfc4"
      "\\levelstartat1{\\leveltext\\'02\\'01);}{\\levelnumbers\\'01;}\\fi-360\\li1440}\\listid1}}"
      "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}\\f0 "
      "\\pard Foot{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} Foot body} and end"
      "{\\super\\chftn}{\\footnote\\ftnalt\\pard{\\super\\chftn} End body}.\\par "
      "\\pard Figure {\\field{\\*\\fldinst SEQ Figure \\\\* ARABIC}{\\fldrslt 9}} and "
      "{\\field{\\*\\fldinst SEQ Figure \\\\* ARABIC}{\\fldrslt 9}} on page "
      "{\\field{\\*\\fldinst PAGE}{\\fldrslt 7}}.\\par "
      "\\pard\\ls1\\ilvl0\\fi-360\\li720 First\\par \\pard\\ls1\\ilvl1\\fi-360\\li1440 Inner\\par "
      "\\pard\\ls1\\ilvl1\\fi-360\\li1440 Inner two\\par "
      "\\pard\\ls1\\ilvl0\\fi-360\\li720 Second\\par \\pard Aside\\par}";
  TDoc doc;
  ASSERT_EQ(doc.Load(rtf), rtf_ec_OK);
  doc.AddItem(u"", vellumo::rtf::testing::NewBox(&doc, false, u"Side body"));

  TQLTextSaveOptions options;
  options.Unicode = false;
  TMemoryStream textOut;
  ASSERT_TRUE(QLSaveTextToStream(doc, textOut, options));
  const std::string text = textOut.DataString();
  for (const char* part : {"Foot [1 Foot body]", "Figure 1 and 2 on page ", "\n1. First",
                           "\na) Inner", "\nb) Inner two", "\n2. Second", "i End body",
                           "Side body"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;

  ts::TTempDir dir;
  const std::string path = dir / "notes.html";
  ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTML(path, u"t"));
  const std::string html = ts::Capture("cat " + ts::Quote(path));
  // First holds the inner list; Second follows it in the outer one.
  EXPECT_NE(ListTags(html).find("<ol><li><ol><li></li><li></li></ol></li><li></li></ol>"),
            std::string::npos)
      << html;
  ExpectCleanHtml(path);
  const std::string shown = ShownText(html);
  // The engine shows the same numbers; an HTML ordered list writes its letters with a full
  // stop.
  for (const char* part : {"Figure 1 and 2 on page", "1. First a. Inner b. Inner two 2. Second",
                           "Foot body", "End body", "Side body"})
    EXPECT_NE(shown.find(part), std::string::npos) << part << " in\n" << shown;
}

// Every note's link in HTML shows the number the document shows, the number the plain text
// shows for it: footnotes and endnotes each counted in their own sequence and numbering, a
// file's own mark kept, side notes in theirs; a text box has no number. Each link goes to the
// block that holds its own note's body.
TEST(QLDocHTMLWriterTest, NotesShowTheNumbersOfTheDocument) {
  const std::string rtf =
      "{\\rtf1\\ansi "
      "\\pard One{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} Foot A} end"
      "{\\super\\chftn}{\\footnote\\ftnalt\\pard{\\super\\chftn} End A} two"
      "{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} Foot B} end"
      "{\\super\\chftn}{\\footnote\\ftnalt\\pard{\\super\\chftn} End B} mark"
      "{\\super <}{\\footnote\\pard{\\super <} Foot C}.\\par}";
  TDoc doc;
  ASSERT_EQ(doc.Load(rtf), rtf_ec_OK);
  for (const char16_t* side : {u"Side A", u"Side B"}) {
    auto note = vellumo::rtf::testing::NewBox(&doc, false, u"");
    note->Document->Clear();
    note->Document->AddItem(u"", std::make_unique<TQLNoteReferenceItemInfo>());
    note->Document->AddNL(std::u16string(u" ") + side, 0, -1);
    doc.AddItem(u"", std::move(note));
  }
  doc.AddItem(u"", vellumo::rtf::testing::NewBox(&doc, true, u"Boxed"));
  QLNumberNotes(doc);

  TQLTextSaveOptions options;
  options.Unicode = false;
  TMemoryStream textOut;
  ASSERT_TRUE(QLSaveTextToStream(doc, textOut, options));
  const std::string text = textOut.DataString();
  TMemoryStream htmlOut;
  ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTMLToStream(htmlOut, u"t"));
  const std::string html = htmlOut.DataString();

  struct TCase {
    const char* body;       // the note's body text
    const char* inText;     // what the plain text shows for the note (in its body or its place)
    const char* shown;      // the number shown in HTML, as markup ("" for none)
  };
  const TCase cases[] = {
      {"Foot A", "One [1 Foot A]", "1"},      {"End A", "end[i]", "i"},
      {"Foot B", "two [2 Foot B]", "2"},      {"End B", "end[ii]", "ii"},
      {"Foot C", "mark [< Foot C]", "&lt;"},  {"Side A", "[a Side A]", "a"},
      {"Side B", "[b Side B]", "b"},          {"Boxed", "[Boxed]", ""},
  };
  std::set<std::string> targets;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_NE(text.find(c.inText), std::string::npos) << text;
    // The block holding the body, and its target's number.
    const size_t body = html.find(c.body);
    ASSERT_NE(body, std::string::npos) << html;
    const size_t block = html.rfind("<div id=\"qlnote", body);
    ASSERT_NE(block, std::string::npos) << html;
    const size_t idEnd = html.find('"', block + 15);
    const std::string id = html.substr(block + 15, idEnd - block - 15);
    EXPECT_TRUE(targets.insert(id).second) << "target " << id << " used twice";
    const std::string blockText = html.substr(block, body - block);
    const std::string link = "<a id=\"qlref" + id + "\" href=\"#qlnote" + id + "\">";
    if (*c.shown) {
      const std::string sup = std::string("<sup>") + c.shown + "</sup></a>";
      EXPECT_NE(html.find(link + sup), std::string::npos) << html;
      EXPECT_NE(blockText.find("<a href=\"#qlref" + id + "\">" + sup), std::string::npos)
          << blockText;
    } else {
      EXPECT_EQ(html.find(link), std::string::npos) << html;
      EXPECT_EQ(blockText.find("<sup>"), std::string::npos) << blockText;
    }
  }
  // The HTML engine shows the same numbers in the text.
  const std::string shown = ShownText(html);
  EXPECT_EQ(shown.substr(0, shown.find('.') + 1), "One1 endi two2 endii mark<.") << shown;
}

// A note never numbered (added after the document was numbered) still shows a link to its
// body: the link's own count.
TEST(QLDocHTMLWriterTest, ANoteNeverNumberedShowsItsLinkCount) {
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1 text\\par}"), rtf_ec_OK);
  doc.AddItem(u"", vellumo::rtf::testing::NewBox(&doc, false, u"Aside"));
  TMemoryStream out;
  ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTMLToStream(out, u"t"));
  EXPECT_NE(out.DataString().find("<a id=\"qlref1\" href=\"#qlnote1\"><sup>1</sup></a>"),
            std::string::npos)
      << out.DataString();
}

// A note whose body holds a mark of its own as text (as word processors write a note marked
// "*") shows that mark once: the link back to the note stands in place of the mark's text.
// A body without its mark, or with a note reference, shows the mark once where the writer
// puts the link. Each note's block is read back by the HTML engine and compared whole.
TEST(QLDocHTMLWriterTest, EachNoteShowsItsMarkOnce) {
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24 "
      "Starred{\\super *}{\\footnote\\pard\\plain\\f0\\fs20{\\super *} The starred note.}\\par "
      "Numbered{\\super\\chftn}{\\footnote\\pard\\plain\\f0\\fs20{\\super\\chftn} The numbered "
      "note.}\\par "
      "Daggered{\\super \\u8224\\'86}{\\footnote\\ftnalt\\pard\\plain\\f0\\fs20{\\super "
      "\\u8224\\'86} The dagger note.}\\par "
      "Hashed{\\super #}{\\footnote\\pard\\plain\\f0\\fs20 # One run with its mark.}\\par "
      "Plussed{\\super +}{\\footnote\\pard\\plain\\f0\\fs20 A body without its mark.}\\par }";
  TDoc doc;
  ASSERT_EQ(doc.Load(rtf), rtf_ec_OK);
  TMemoryStream out;
  ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTMLToStream(out, u"t"));
  const std::string html = out.DataString();
  struct TCase {
    const char* Word;   // the word before the note in the text
    const char* Mark;   // the mark as markup
    const char* Shown;  // the body as the HTML engine shows it
  };
  const TCase cases[] = {
      {"Starred", "*", "* The starred note."},
      {"Numbered", "2", "2 The numbered note."},
      {"Daggered", "\xE2\x80\xA0", "\xE2\x80\xA0 The dagger note."},
      {"Hashed", "#", "# One run with its mark."},
      {"Plussed", "+", "+ A body without its mark."},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Word);
    const std::string id = std::to_string(i + 1);
    // The note's place in the text: its word, then the link to its body showing the mark.
    EXPECT_NE(html.find(std::string(c.Word) + "</span><a id=\"qlref" + id + "\" href=\"#qlnote" +
                        id + "\"><sup>" + c.Mark + "</sup></a>"),
              std::string::npos)
        << html;
    const std::string open = "<div id=\"qlnote" + id + "\">";
    const size_t from = html.find(open);
    ASSERT_NE(from, std::string::npos) << html;
    const size_t to = html.find("</div>", from);
    ASSERT_NE(to, std::string::npos) << html;
    const std::string block = html.substr(from + open.size(), to - from - open.size());
    // The body starts with the one link back to the note's place, showing the mark.
    const std::string back = "<a href=\"#qlref" + id + "\"><sup>" + c.Mark + "</sup></a>";
    const size_t link = block.find(back);
    EXPECT_NE(link, std::string::npos) << block;
    EXPECT_EQ(block.find("<sup>"), block.rfind("<sup>")) << block;
    EXPECT_EQ(block.find("<p"), block.rfind("<p")) << block;
    EXPECT_EQ(ShownText("<html><head><meta charset=\"utf-8\"></head><body>" + block +
                        "</body></html>"),
              c.Shown)
        << block;
  }
}
