// List markers: counters and display strings across levels, legal numbering, resets, the
// counter texts, and the binary form of a marker list.
#include <gtest/gtest.h>

#include "platform/rtl/CodePages.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/styles/QLStyle.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// Numbers paragraphs in a small document that owns its style sheet, and checks the resulting
// marker texts and storage forms. AddList builds a list style and gives its index, which Number
// then uses to append marker items. Each marker must be reported to the document after it is
// added. The display strings are then read from the document's marker list, which covers the whole
// document and not just the latest call.
class TDoc : public TCustomQLData {
 public:
  TQLStyle* GetQLStyle() override { return &Style; }
  TQLStyle Style;
};

// A list style whose levels have the given types and format strings.
int32_t AddList(TQLStyle& Style, const std::vector<std::pair<TQLListType, std::u16string>>& Levels,
                bool LevelReset, bool Legal) {
  TQLListInfo& list = Style.ListStyles().Add();
  for (const auto& [type, format] : Levels) {
    TQLListLevel& l = list.Levels().Add();
    l.ListType = type;
    l.FormatString = format;
    // Level reset is among the default options of a level and so has to be taken out, while legal
    // numbering is not and has to be put in.
    if (!LevelReset) l.Options.Exclude(qlloLevelReset);
    if (Legal) l.Options.Include(qlloLegalStyleNumbering);
  }
  // The style just added is the last one, so this is the list number its markers need.
  return Style.ListStyles().Count() - 1;
}

// Appends one paragraph per level, each with a marker; gives the display strings.
std::vector<std::string> Number(TDoc& Doc, int32_t ListNo, const std::vector<int>& Levels) {
  for (int level : Levels) {
    // The arguments are list number, level, start value and the reset flag. With the flag off, the
    // start value of 1 does not restart a running count.
    auto m = std::make_unique<TQLMarkerItemInfo>(ListNo, level, 1, false);
    Doc.AddItemR("", std::move(m), true);
    // The marker is now the last item. This call follows the adding because it takes the item's
    // index in the document.
    Doc.DoOnAddSpecialItem(Doc.ItemCount() - 1);
    // Paragraph number -1 continues the marker's line, so marker and text form one paragraph.
    Doc.AddNL(u"text", 0, -1);
  }
  std::vector<std::string> out;
  // With false no list is made when there is none, so the result can be null and the loop has to
  // test for it.
  TQLMarkerList* list = Doc.GetMarkers(false);
  for (int32_t i = 0; list && i < list->Count(); ++i)
    out.push_back(WideToUtf8((*list)[i]->DisplayString));
  return out;
}

}  // namespace

TEST(QLMarkerTest, CountersAndDisplayStrings) {
  // The index in the pattern picks the level whose counter is shown: %0:s is the top level, %1:s
  // the one below.
  const std::pair<TQLListType, std::u16string> dec{qllstDecimal, u"%0:s.%1:s."};
  struct Case {
    const char* what;
    std::vector<std::pair<TQLListType, std::u16string>> levels;
    bool reset, legal;
    std::vector<int> markers;
    std::vector<std::string> shown;
  };
  // Without level reset the second level counts on under a new parent: 1.1, 1.2, then 2.3 instead
  // of 2.1. A deeper first marker counts its absent parent as 1, so the next top-level marker is
  // 2. Legal numbering shows a Roman parent in decimal, 2.1 for II.1, but leaves the parent's own
  // marker Roman. In the bullet pattern %% gives the percent sign and %s gives nothing, as a
  // bullet has no counter text.
  const std::vector<Case> cases = {
      {"levels 0 1 1 0",
       {{qllstDecimal, u"%s."}, dec},
       true,
       false,
       {0, 1, 1, 0},
       {"1.", "1.1.", "1.2.", "2."}},
      {"level reset",
       {{qllstDecimal, u"%s."}, dec},
       true,
       false,
       {0, 1, 1, 0, 1},
       {"1.", "1.1.", "1.2.", "2.", "2.1."}},
      {"no level reset",
       {{qllstDecimal, u"%s."}, dec},
       false,
       false,
       {0, 1, 1, 0, 1},
       {"1.", "1.1.", "1.2.", "2.", "2.3."}},
      {"first marker deeper", {{qllstDecimal, u"%s."}, dec}, true, false, {1, 0}, {"1.1.", "2."}},
      {"roman parent",
       {{qllstUpperRoman, u"%s."}, dec},
       true,
       false,
       {0, 0, 1},
       {"I.", "II.", "II.1."}},
      {"legal numbering",
       {{qllstUpperRoman, u"%s."}, dec},
       true,
       true,
       {0, 0, 1},
       {"I.", "II.", "2.1."}},
      {"alpha and roman",
       {{qllstLowerAlpha, u"%s)"}, {qllstLowerRoman, u"(%1:s)"}},
       true,
       false,
       {0, 1, 1, 1, 1, 0},
       {"a)", "(i)", "(ii)", "(iii)", "(iv)", "b)"}},
      {"three levels",
       {{qllstDecimal, u"%s."}, dec, {qllstDecimal, u"%0:s.%1:s.%2:s"}},
       true,
       false,
       {0, 0, 1, 2, 2, 2},
       {"1.", "2.", "2.1.", "2.1.1", "2.1.2", "2.1.3"}},
      {"bullet with a percent sign", {{qllstBullet, u"50%%%s"}}, true, false, {0}, {"50%"}},
      {"bad pattern shown as it is", {{qllstDecimal, u"%q"}}, true, false, {0}, {"%q"}},
      {"list without levels", {}, true, false, {0}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new document for each case keeps counters from running over into the next one.
    TDoc doc;
    const int32_t list = AddList(doc.Style, c.levels, c.reset, c.legal);
    EXPECT_EQ(Number(doc, list, c.markers), c.shown);
  }
}

TEST(QLMarkerTest, ResetAndDeletion) {
  TDoc doc;
  const int32_t list = AddList(doc.Style, {{qllstDecimal, u"%s"}}, true, false);
  Number(doc, list, {0});
  // Built by hand because Number always passes a start of 1 without a reset. This marker restarts
  // the count at 5, and the ordinary one after it goes on with 6.
  auto m = std::make_unique<TQLMarkerItemInfo>(list, 0, 5, true);
  doc.AddItemR("", std::move(m), true);
  doc.DoOnAddSpecialItem(doc.ItemCount() - 1);
  EXPECT_EQ(Number(doc, list, {0}), (std::vector<std::string>{"1", "5", "6"}));
  // Deleting the markers leaves no list behind; the next marker makes one again.
  doc.DeleteItems(0, doc.ItemCount());
  EXPECT_EQ(doc.GetMarkers(false), nullptr);
  EXPECT_EQ(Number(doc, list, {0}), (std::vector<std::string>{"1"}));
}

TEST(QLMarkerTest, CounterTexts) {
  struct Case {
    int32_t value;
    TQLListType type;
    const char16_t* text;
  };
  // Letters count without a zero digit: 27 is 1 * 26 + 1, so AA; 52 is 1 * 26 + 26, so az; 703 is
  // 676 + 26 + 1, so AAA. Zero and negative values have no letter or Roman form and give "?",
  // while decimal keeps the sign. From 4000 on, Roman repeats M.
  const std::vector<Case> cases = {
      {1, qllstUpperAlpha, u"A"},
      {26, qllstUpperAlpha, u"Z"},
      {27, qllstUpperAlpha, u"AA"},
      {52, qllstLowerAlpha, u"az"},
      {703, qllstUpperAlpha, u"AAA"},
      {0, qllstUpperAlpha, u"?"},
      {-3, qllstLowerAlpha, u"?"},
      {1994, qllstUpperRoman, u"MCMXCIV"},
      {3999, qllstUpperRoman, u"MMMCMXCIX"},
      {4000, qllstLowerRoman, u"mmmm"},
      {0, qllstUpperRoman, u"?"},
      {-5, qllstDecimal, u"-5"},
      {7, qllstBullet, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(QLGetCounterText(c.value, c.type), c.text) << c.value;
}

TEST(QLMarkerTest, BinaryForm) {
  TDoc doc;
  const int32_t list = AddList(doc.Style, {{qllstDecimal, u"%s"}}, true, false);
  Number(doc, list, {0, 0});
  TMemoryStream s;
  doc.GetMarkers(false)->SaveToStream(s, 2, true);
  // The first four bytes hold the size of what follows, 42. Of these, 8 are the header with the
  // marker count, which leaves 34, or 17 for each of the two markers.
  ASSERT_EQ(s.GetSize(), 46);
  EXPECT_EQ(s.Bytes()[0], 42);
  TQLMarkerList copy;
  // Saving leaves the position at the end, so it must go back before loading.
  s.SetPosition(0);
  copy.LoadFromStream(s, true);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[1]->Counter, 2);
  EXPECT_EQ(copy[1]->ListNo, list);
  // The text form gives the same markers back.
  TMemoryStream text;
  doc.GetMarkers(false)->SaveTextToStream(text, 2);
  std::string line(text.Bytes().begin(), text.Bytes().end());
  ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
  TQLMarkerList fromText;
  // The loader gets the line without its CR LF, which the writer adds.
  fromText.LoadText(line.substr(0, line.size() - 2));
  EXPECT_EQ(fromText.Count(), 2);
  // A count the data cannot hold is refused before anything is reserved.
  std::string bad = std::string(4, '\0') + std::string("\xff\xff\xff\x7f", 4) + "short";
  TQLMarkerList refused;
  EXPECT_THROW(refused.LoadBinary(bad), EReadError);
  EXPECT_EQ(refused.Count(), 0);
  // The header tail of a marker reads back.
  TQLMarkerItemInfo m(3, 2, 7, true), back;
  // The fields are list number, level, start value and reset as 0 or 1. A tail with fewer fields
  // is refused, as the last check shows.
  EXPECT_EQ(m.QLFHeaderTail(), "3 2 7 1");
  EXPECT_TRUE(back.ReadQLFHeaderTail(m.QLFHeaderTail(), nullptr));
  EXPECT_EQ(back.StartFrom, 7);
  EXPECT_FALSE(back.ReadQLFHeaderTail("3 2", nullptr));
}
