// Plain-text output of documents and the services the document writers share.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>

#include "platform/rtl/Classes.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/writers/QLTextWriter.h"
#include "tests/richtext/writers/WriterTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// The smallest document the writer accepts: it supplies a style sheet and nothing more. The sheet
// is not owned and has to outlive the document, which is why the tests declare it first.
class TTestData : public TCustomQLData {
 public:
  explicit TTestData(TQLStyle* Style) : FStyle(Style) {}
  TQLStyle* GetQLStyle() override { return FStyle; }

 private:
  TQLStyle* FStyle;
};

// Returns what was written whether or not saving succeeded. A caller that cares about the result
// passes Ok, the others leave it null.
std::string Save(TCustomQLData& Data, const TQLTextSaveOptions& Options, bool* Ok = nullptr) {
  TMemoryStream stream;
  const bool ok = QLSaveTextToStream(Data, stream, Options);
  if (Ok) *Ok = ok;
  const auto& bytes = stream.Bytes();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(QLTextWriterTest, DocumentsAsTextOnATableOfCases) {
  TQLStyle sheet;
  // The count before Add is the index the new style will get, and the cases below use it as their
  // style number.
  const int32_t hidden = sheet.TextStyles().Count();
  sheet.TextStyles().Add().Options.Include(qlteoHidden);
  const int32_t eightBit = sheet.TextStyles().Count();
  sheet.TextStyles().Add().Unicode = false;

  // One row is a document to build, the options to save it with and the exact bytes expected. The
  // unicode field switches both UTF-16 output and its byte order mark, so the rows that set it
  // expect FF FE in front, except for the empty document. The code page matters to the 8-bit rows.
  struct Case {
    const char* what;
    std::function<void(TCustomQLData&)> build;
    bool textOnly, unicode;
    uint32_t codePage;
    std::string expected;
  } cases[] = {
      {"an empty document writes nothing, not even the mark", [](TCustomQLData&) {}, false, true, 0,
       ""},
      {"a line break inside the second paragraph makes three lines",
       [](TCustomQLData& d) {
         d.AddNL(u"One", 0, 0);
         d.AddNL(u"Two", 0, 0);
         // With paragraph mode off, the next item starts a new line inside the current paragraph.
         // In plain text this looks just like a paragraph end, CR LF. The mode is a setting of the
         // document, so it is switched back afterwards.
         d.SetAddParagraphMode(false);
         d.AddNL(u"Three", 0, 0);
         d.SetAddParagraphMode(true);
       },
       false, false, 1252, "One\r\nTwo\r\nThree"},
      {"text only leaves a hidden paragraph out, line end and all",
       [&](TCustomQLData& d) {
         d.AddNL(u"Shown", 0, 0);
         d.AddNL(u"Secret", hidden, 0);
         d.AddNL(u"Too", 0, 0);
       },
       true, false, 1252, "Shown\r\nToo"},
      {"without text only the hidden paragraph stays",
       [&](TCustomQLData& d) {
         d.AddNL(u"Shown", 0, 0);
         d.AddNL(u"Secret", hidden, 0);
       },
       false, false, 1252, "Shown\r\nSecret"},
      {"characters outside the code page become ?",
       [](TCustomQLData& d) { d.AddNL(u"caf\u00E9 \u0416\u4E2D", 0, 0); }, false, false, 1252,
       "caf\xE9 ??"},
      {"UTF-16 with the mark and CR LF as two code units",
       [](TCustomQLData& d) {
         // The expected string gives its length because it contains zero bytes, which would
         // otherwise end it early. Two bytes of mark and five code units (a, U+0416, CR, LF, b)
         // make 12, each with its low byte first, so U+0416 is 16 04.
         d.AddNL(u"a\u0416", 0, 0);
         d.AddNL(u"b", 0, 0);
       },
       false, true, 0,
       std::string("\xFF\xFE"
                   "a\0\x16\x04\r\0\n\0b\0",
                   12)},
      {"8-bit items decoded in their own code page for UTF-16",
       [&](TCustomQLData& d) { d.AddNLATag("\xE9", eightBit, 0, u""); }, false, true, 0,
       std::string("\xFF\xFE\xE9\0", 4)},
      {"a tab and a horizontal line",
       [](TCustomQLData& d) {
         d.AddNL(u"a", 0, 0);
         auto tab = std::make_unique<TQLTabItemInfo>();
         // A ParaNo of -1 continues the current paragraph, so a, the tab and b share one line. The
         // two lines after them use 0 and each start a paragraph of their own.
         tab->ParaNo = -1;
         d.AddItemR("", std::move(tab), true);
         d.AddNL(u"b", 0, -1);
         auto line = std::make_unique<TQLBreakItemInfo>(1, qlbsLine, clNone);
         line->ParaNo = 0;
         d.AddItemR("", std::move(line), true);
         // The thickness picks the character: a line of width 1 is drawn with hyphens, this one of
         // width 3 with equals signs.
         auto thick = std::make_unique<TQLBreakItemInfo>(3, qlbsLine, clNone);
         thick->ParaNo = 0;
         d.AddItemR("", std::move(thick), true);
       },
       false, false, 1252, "a\tb\r\n------\r\n======"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row fills a new document, while the sheet with its two extra styles is shared by all of
    // them.
    TTestData data(&sheet);
    c.build(data);
    TQLTextSaveOptions options;
    // Horizontal lines are drawn this many characters wide, hence the six hyphens and six equals
    // signs in the last row.
    options.LineWidth = 6;
    options.TextOnly = c.textOnly;
    options.Unicode = c.unicode;
    options.UnicodeWriteSignature = c.unicode;
    options.CodePage = c.codePage;
    bool ok = false;
    EXPECT_EQ(Save(data, options, &ok), c.expected);
    // An empty document counts as saved too: no bytes, but true.
    EXPECT_TRUE(ok);
  }
}

TEST(QLTextWriterTest, RangesCutTheirFirstAndLastItems) {
  TQLStyle sheet;
  TTestData data(&sheet);
  data.AddNL(u"Hello", 0, 0);
  data.AddNL(u"World", 0, 0);
  TMemoryStream stream;
  TQLTextSaveOptions options;
  options.SelectionOnly = true;
  // The range is first item, offset, last item, offset. Offsets count from 1 and stand before a
  // character, so 3 starts at the first l of Hello, and 4 ends World before its l, leaving "Wor".
  EXPECT_TRUE(QLSaveTextRangeToStream(data, stream, {0, 3, 1, 4}, options));
  EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "llo\r\nWor");
  // A range the document does not have writes nothing.
  TMemoryStream none;
  // The document has only items 0 and 1, so an end in item 5 does not exist. The call still
  // returns true, and only the empty stream shows that nothing was written.
  EXPECT_TRUE(QLSaveTextRangeToStream(data, none, {1, 1, 5, 1}, options));
  EXPECT_EQ(none.GetSize(), 0);
}

TEST(QLTextWriterTest, SavingToFiles) {
  TQLStyle sheet;
  TTestData data(&sheet);
  data.AddNL(u"Line", 0, 0);
  const vellumo::testsupport::TTempDir temp;
  const std::string dir = temp.Path();
  const std::string name = dir + "/out.txt";
  // Reading the file back makes sense only if it was written, so a failure ends the test here.
  ASSERT_TRUE(QLSaveText(data, name, 80, true, 0));
  std::ifstream in(name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Saving as Unicode through this call puts the mark in front without being asked: 2 bytes, then
  // 4 characters of 2 bytes each, make 10.
  EXPECT_EQ(bytes, std::string("\xFF\xFEL\0i\0n\0e\0", 10));
  // A folder that is a regular file cannot take the file: false, not an exception.
  EXPECT_FALSE(QLSaveText(data, name + "/inside.txt", 80, false, 0));
}

TEST(QLTextWriterTest, WriterServices) {
  // Not every # is a separator: a#b stays whole, while page.htm#top is cut. In a#b.htm#c the cut
  // is at the last one, and a target that starts with # leaves an empty file name.
  struct LinkCase {
    std::u16string in, target, anchor;
  } links[] = {{u"page.htm#top", u"page.htm", u"top"},
               {u"#top", u"", u"top"},
               {u"a#b", u"a#b", u""},
               {u"a#b.htm#c", u"a#b.htm", u"c"},
               {u"plain", u"plain", u""}};
  for (const LinkCase& c : links) {
    // The anchor starts with a leftover value to show that the call always sets it, to empty when
    // there is nothing to split off.
    std::u16string target = c.in, anchor = u"old";
    QLSplitLinkTarget(target, anchor);
    EXPECT_EQ(target, c.target);
    EXPECT_EQ(anchor, c.anchor);
  }

  const vellumo::testsupport::TTempDir temp;
  const std::string dir = temp.Path();
  for (const char* existing : {"/img1.bmp", "/img2.bmp"}) std::ofstream(dir + existing) << "x";
  // The number goes in as the last one used and comes out as the one chosen. From 0 the search
  // tries 1 and 2, finds both files there and settles on 3.
  int32_t no = 0;
  EXPECT_EQ(QLGetNextFileName("img", dir + "/", ".bmp", no, false), dir + "/img3.bmp");
  EXPECT_EQ(no, 3);
  // Overriding takes an existing file, but not a read-only one; an absolute prefix ignores
  // the path.
  chmod((dir + "/img1.bmp").c_str(), 0444);
  // Set back so that the search begins at img1 again and has to pass over it.
  no = 0;
  EXPECT_EQ(QLGetNextFileName(dir + "/img", "/elsewhere/", ".bmp", no, true), dir + "/img2.bmp");
  EXPECT_EQ(no, 2);

  // A style with neither code flag suits every format asked for here. Once a flag is set, the
  // style is for that format alone, and the other format's flag rules it out even when its own is
  // set as well, as the last check shows for RTF.
  TCustomQLFontInfo style;
  EXPECT_TRUE(QLIsTextStyleForFormat(style, qlteoHTMLCode));
  style.Options.Include(qlteoRTFCode);
  EXPECT_TRUE(QLIsTextStyleForFormat(style, qlteoRTFCode));
  EXPECT_FALSE(QLIsTextStyleForFormat(style, qlteoHTMLCode));
  style.Options.Include(qlteoHTMLCode);
  EXPECT_FALSE(QLIsTextStyleForFormat(style, qlteoRTFCode));

  // The flag chooses UTF-8, where the code page plays no part and the letter takes two bytes.
  // Without it the same letter is the single byte E9 of code page 1252.
  EXPECT_EQ(QLStringToOutputBytes(u"\u00E9", true, 1252), "\xC3\xA9");
  EXPECT_EQ(QLStringToOutputBytes(u"\u00E9", false, 1252), "\xE9");
}

// Notes, fields and lists in plain text: a footnote writes its body in brackets where it
// stands, an endnote its number (its body follows the text under the rule), a side note its
// body, sequences and page fields the number they show, list markers their numbers.
TEST(QLTextWriterTest, NotesFieldsAndListsAsText) {
  vellumo::rtf::testing::TWriterDoc doc;
  // The list has two levels, decimal with a period and lower-case letters with a parenthesis. The
  // fields carry stored results of 9 and 7 on purpose: the sequence must come out as 1 and 2, so a
  // writer that copied the stored text would fail.
  const std::string Rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}"
      "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1"
      "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}{\\listlevel\\levelnfc4"
      "\\levelstartat1{\\leveltext\\'02\\'01);}{\\levelnumbers\\'01;}\\fi-360\\li1440}\\listid1}}"
      "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
      "\\pard Foot{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} Foot body} and end"
      "{\\super\\chftn}{\\footnote\\ftnalt\\pard{\\super\\chftn} End body}.\\par "
      "\\pard Figure {\\field{\\*\\fldinst SEQ Figure \\\\* ARABIC}{\\fldrslt 9}} and "
      "{\\field{\\*\\fldinst SEQ Figure \\\\* ARABIC}{\\fldrslt 9}} on page "
      "{\\field{\\*\\fldinst PAGE}{\\fldrslt 7}}.\\par "
      "\\pard\\ls1\\ilvl0 First\\par \\pard\\ls1\\ilvl1 Inner\\par \\pard\\ls1\\ilvl1 Inner two\\par "
      "\\pard\\ls1\\ilvl0 Second\\par}";
  ASSERT_EQ(doc.Load(Rtf), rtf_ec_OK);
  TQLTextSaveOptions Options;
  Options.Unicode = false;
  const std::string Text = Save(doc, Options);
  // The parts starting with \n check that a marker opens its line. The outer list goes on with 2
  // after the inner items, and footnotes and endnotes count separately, 1 and i. The page number
  // itself is not checked.
  for (const char* Part : {"Foot [1 Foot body] and end[i].", "Figure 1 and 2 on page ",
                           "\n1. First", "\na) Inner", "\nb) Inner two", "\n2. Second", "i End body"})
    EXPECT_NE(Text.find(Part), std::string::npos) << Part << " in\n" << Text;
  // The endnote's body comes after the text, under the rule.
  EXPECT_LT(Text.find("2. Second"), Text.find("End body")) << Text;
}
