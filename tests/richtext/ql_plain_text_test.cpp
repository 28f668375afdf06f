// Blocks of many lines and plain-text files: line ends, page breaks, tabs, line and
// paragraph separators, byte-order marks, code pages and the add-paragraph mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/rtl/Classes.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLItemRegistry.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyle.h"
#include "tests/support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

class TTestData : public TCustomQLData {
 public:
  explicit TTestData(TQLStyle* Style) : FStyle(Style) {}
  TQLStyle* GetQLStyle() override { return FStyle; }
  // Fails the first running progress report, when asked to.
  bool FailProgress = false;
  bool IsAssignedOnProgress() override { return FailProgress; }
  void DoProgress(int, int Stage, int) override {
    if (FailProgress && Stage == qlpstgRunning) throw std::runtime_error("stop");
  }

 private:
  TQLStyle* FStyle;
};

// Every item as one word: "|" starts a paragraph, "/" a line, "+" continues the line, "^"
// marks a page break; then the paragraph style and the text ("<tab>" for a tab item).
std::string Layout(TCustomQLData& Data) {
  std::string s;
  for (int32_t i = 0; i < Data.ItemCount(); ++i) {
    const TCustomQLItemInfo* item = Data.GetItem(i);
    if (!s.empty()) s += ' ';
    if (item->GetPageBreakBefore()) s += '^';
    s += item->GetSameAsPrev() ? "+" : item->GetBR() ? "/" : "|";
    s += std::to_string(item->ParaNo);
    if (item->StyleNo == qlsTab) {
      s += "<tab>";
      continue;
    }
    for (char16_t c : Data.GetItemTextW(i)) {
      if (c < 0x80) {
        s += static_cast<char>(c);
      } else {
        char buf[12];
        std::snprintf(buf, sizeof buf, "<%04X>", static_cast<unsigned>(c));
        s += buf;
      }
    }
  }
  return s;
}

std::string Utf16(const std::u16string& S) { return QLUnicodeStringToRaw(S); }

}  // namespace

TEST(QLPlainTextTest, LinesOnATableOfCases) {
  enum Form { kEightBit, kBlock, kUtf16, kUtf16Single };
  struct Case {
    const char* what;
    Form form;
    int32_t spacesInTab;
    std::u16string text;
    std::string expected;
  } cases[] = {
      {"CR LF, LF CR, CR and LF each end one line", kEightBit, 0, u"a\r\nb\n\rc\rd\ne",
       "|0a |1b |1c |1d |1e"},
      {"doubled line ends make an empty paragraph", kEightBit, 0, u"a\r\rb\n\nc",
       "|0a |1 |1b |1 |1c"},
      {"FF breaks the page", kEightBit, 0, u"a\fb", "|0a ^|1b"},
      // A line that begins with a tab begins with an empty run here, unlike in UTF-16.
      {"tab items", kEightBit, 0, u"a\tb\n\tc", "|0a +0<tab> +0b |1 +1<tab> +1c"},
      {"tabs as spaces", kEightBit, 4, u"a\tb", "|0a    b"},
      {"block: later lines are line breaks", kBlock, 0, u"a\nb\r\nc", "|0a /0b /0c"},
      {"UTF-16 line ends", kUtf16, 0, u"a\r\nb\n\nc", "|0a |1b |1 |1c"},
      {"UTF-16 separators", kUtf16, 0, u"a\u2028b\u2029c\vd\ne", "|0a /1b |1c /1d |1e"},
      {"UTF-16 page break", kUtf16, 0, u"a\fb", "|0a ^|1b"},
      {"UTF-16 tabs", kUtf16, 0, u"a\tb\n\tc", "|0a +0<tab> +0b |1<tab> +1c"},
      {"UTF-16 tab in text", kUtf16, 4, u"a\tb", "|0a    b"},
      {"UTF-16 single paragraph", kUtf16Single, 0, u"a\nb\u2029c\nd", "|0a /1b |1c /1d"},
      {"byte-order mark", kUtf16, 0, u"\uFEFFa\u00E9", "|0a<00E9>"},
      {"only a byte-order mark", kUtf16, 0, u"\uFEFF", "|0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TQLStyle sheet;
    sheet.SpacesInTab = c.spacesInTab;
    TTestData data(&sheet);
    switch (c.form) {
      case kEightBit:
        EXPECT_TRUE(data.AddTextNLA(std::string(c.text.begin(), c.text.end()), 0, 0, 1, u""));
        break;
      case kBlock:
        EXPECT_TRUE(data.AddTextBlockNLA(std::string(c.text.begin(), c.text.end()), 0, 0, u""));
        break;
      case kUtf16:
        data.AddTextNLWRaw(Utf16(c.text), 0, 0, 1, false);
        break;
      case kUtf16Single:
        data.AddTextNLWRaw(Utf16(c.text), 0, 0, 1, true);
        break;
    }
    EXPECT_EQ(Layout(data), c.expected);
    // The caller's mode comes back.
    EXPECT_TRUE(data.GetAddParagraphMode());
  }
}

TEST(QLPlainTextTest, ContinuingTheLineAndSwappedByteOrder) {
  TQLStyle sheet;
  TTestData data(&sheet);
  data.AddNL(u"x", 0, 0);
  EXPECT_TRUE(data.AddTextNLA("a\nb", 0, -1, 2, u""));
  // A mark U+FFFE: every unit is read with its bytes swapped.
  std::string swapped = Utf16(u"\uFFFE");
  for (char16_t c : std::u16string(u"c\nd")) {
    swapped += static_cast<char>(c >> 8);
    swapped += static_cast<char>(c & 0xFF);
  }
  data.AddTextNLWRaw(swapped, 0, -1, 3, false);
  EXPECT_EQ(Layout(data), "|0x +0a |2b +2c |3d");
}

TEST(QLPlainTextTest, StreamsFilesAndCodePages) {
  TQLStyle sheet;
  sheet.TextStyles()[0].Unicode = true;
  TTestData data(&sheet);
  TMemoryStream empty;
  EXPECT_TRUE(data.LoadTextFromStream(empty, 0, 0, false, 0));
  EXPECT_EQ(data.ItemCount(), 0);

  // Cyrillic bytes of code page 1251 into a Unicode style; a NUL byte reads as "?".
  TMemoryStream cyr(std::vector<uint8_t>{0xC0, 0x00, 'b', '\n', 0xE0});
  EXPECT_TRUE(data.LoadTextFromStream(cyr, 0, 0, false, 1251));
  EXPECT_EQ(Layout(data), "|0<0410>?b |0<0430>");

  EXPECT_FALSE(data.LoadText("/nonexistent/file.txt", 0, 0, false, 0));
  EXPECT_THROW(data.LoadTextW("/nonexistent/file.txt", 0, 0, false), std::exception);

  // An odd number of bytes adds nothing and reports failure.
  TMemoryStream odd(std::vector<uint8_t>{'a', 0, 'b'});
  data.Clear();
  EXPECT_FALSE(data.LoadTextFromStreamW(odd, 0, 0, false));
  EXPECT_EQ(data.ItemCount(), 0);
}

TEST(QLPlainTextTest, Utf16FilesMadeByIconv) {
  const std::string src = testsupport::ProcessTempPath("lines.txt");
  std::ofstream(src, std::ios::binary) << "one\r\ntwo\n\xc3\xa9t\xc3\xa9\n";
  struct Case {
    const char* encoding;
    const char* what;
  } cases[] = {{"UTF-16LE", "no mark"}, {"UTF-16", "with a mark"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dst = testsupport::ProcessTempPath(std::string(c.encoding) + ".txt");
    const std::string cmd = std::string("iconv -f UTF-8 -t ") + c.encoding + " " +
                            testsupport::Quote(src) + " > " + testsupport::Quote(dst);
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    TQLStyle sheet;
    TTestData data(&sheet);
    ASSERT_TRUE(data.LoadTextW(dst, 0, 0, false));
    EXPECT_EQ(Layout(data), "|0one |0two |0<00E9>t<00E9> |0");
  }
}

TEST(QLPlainTextTest, FailedUtf16LoadRestoresTheParagraphMode) {
  TQLStyle sheet;
  TTestData data(&sheet);
  // A vertical tab turns the mode off; the progress report then fails the load.
  std::u16string text = u"a\v";
  text.append(600000, u'x');
  TMemoryStream stream;
  const std::string raw = Utf16(text);
  stream.Write(raw.data(), static_cast<int64_t>(raw.size()));
  stream.SetPosition(0);
  data.FailProgress = true;
  EXPECT_FALSE(data.LoadTextFromStreamW(stream, 0, 0, false));
  EXPECT_TRUE(data.GetAddParagraphMode());
  EXPECT_GE(data.ItemCount(), 1);  // what was added before the failure stays
}

TEST(QLPlainTextTest, TabAndLineItemClasses) {
  auto tab = QLCreateItemByStyleNo(qlsTab);
  ASSERT_NE(dynamic_cast<TQLTabItemInfo*>(tab.get()), nullptr);
  auto* t = static_cast<TQLTabItemInfo*>(tab.get());
  t->TextStyleNo = 3;
  t->Hidden = true;
  EXPECT_EQ(t->GetAssociatedTextStyleNo(), 3);
  EXPECT_TRUE(t->GetBoolValue(qlbpSwitchToAssStyleNo));
  EXPECT_FALSE(t->GetBoolValue(qlbpFullWidth));
  auto copy = t->CreateCopy(false);
  int32_t hidden = 0;
  EXPECT_TRUE(copy->GetExtraIntProperty(qlepHidden, hidden));
  EXPECT_EQ(hidden, 1);

  // Deleting unused styles keeps the tab's text style and renumbers it.
  TQLStyle sheet;
  sheet.SpacesInTab = 0;
  for (int32_t i = 0; i < sheet.TextStyles().Count(); ++i) sheet.TextStyles()[i].Standard = false;
  sheet.TextStyles()[3].SizeDouble = 62;
  TTestData data(&sheet);
  data.AddTextNLW(u"\tx", 3, 0, 0, false);
  ASSERT_EQ(data.GetItem(0)->StyleNo, qlsTab);
  const int32_t before = sheet.TextStyles().Count();
  data.DeleteUnusedStyles(true, false, false);
  EXPECT_LT(sheet.TextStyles().Count(), before);
  const int32_t kept = static_cast<TQLTabItemInfo*>(data.GetItem(0))->TextStyleNo;
  EXPECT_EQ(sheet.TextStyles()[kept].SizeDouble, 62);
  EXPECT_EQ(data.GetItem(1)->StyleNo, kept);

  // The horizontal line: a line of its own, its properties by number, copies.
  auto line = QLCreateItemByStyleNo(qlsBreak);
  ASSERT_NE(dynamic_cast<TQLBreakItemInfo*>(line.get()), nullptr);
  EXPECT_TRUE(line->GetBoolValue(qlbpFullWidth));
  EXPECT_TRUE(line->GetBoolValue(qlbpIgnorePara));
  struct Prop {
    int32_t no, set, read;
  } props[] = {{200, 3, 3}, {201, qlbsDashed, qlbsDashed}, {201, 9, qlbsLine}, {202, 0xFF, 0xFF}};
  for (const Prop& p : props) {
    EXPECT_TRUE(line->SetExtraIntPropertyEx(p.no, p.set));
    auto c = line->CreateCopy(false);
    int32_t v = -1;
    EXPECT_TRUE(c->GetExtraIntPropertyEx(p.no, v));
    EXPECT_EQ(v, p.read) << p.no;
  }
  int32_t v = 0;
  EXPECT_FALSE(line->GetExtraIntPropertyEx(203, v));
  data.AddItemR("", std::move(line), true);
  data.AddNL(u"after", 0, -1);  // a line is never continued
  EXPECT_FALSE(data.GetItem(data.ItemCount() - 1)->GetSameAsPrev());
}
