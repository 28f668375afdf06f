// Links inside the cells of a table read from an RTF file, as the preview reads it: Tab walks
// from the link above the table through every cell's link in reading order (a cell with two
// links gives both, a cell without one is passed over) to the link below, Shift+Tab walks
// back, and Enter on a cell's link raises the jump that finds that very link and its address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/layout/viewer/Quillet.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/layout/SelectionDocs.h"

namespace vellumo::rtf {
namespace {

using layouttests::LastTableItemNo;
using layouttests::TRTFViewer;

std::string Link(const std::string& Url, const std::string& Text) {
  return "{\\field{\\*\\fldinst {HYPERLINK \"" + Url + "\"}}{\\fldrslt {" + Text + "}}}";
}

// A link, a 2 x 3 table (links in the first cell, two in the third, one in the second row's
// middle cell; the others plain), then a link.
std::string LinksDocument() {
  const std::string Row = "\\trowd\\trgaph108\\cellx2880\\cellx5760\\cellx8640 ";
  std::string R = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs20 ";
  R += "Above " + Link("http://a.example/top", "top link") + ".\\par ";
  R += Row + "\\pard\\intbl " + Link("http://a.example/c1", "first") + "\\cell ";
  R += "plain\\cell ";
  R += Link("http://a.example/c3a", "one") + " and " + Link("http://a.example/c3b", "two") +
       "\\cell \\row ";
  R += Row + "\\pard\\intbl plain\\cell " + Link("http://a.example/c5", "fifth") +
       "\\cell plain\\cell \\row ";
  R += "\\pard Below " + Link("http://a.example/end", "last link") + ".\\par}";
  return R;
}

// The address of the link that holds the keyboard focus, or "" when none does.
std::u16string Focused(TRTFViewer& V) {
  TCustomQLData* Doc = V.Q.Data().TopLevelFocusedQLData;
  const int32_t Item = V.Q.Data().TopLevelFocusedItemNo;
  if (!Doc || Item < 0 || Item >= Doc->ItemCount()) return u"";
  return Doc->GetItem(Item)->Tag;
}

const std::vector<std::u16string> kOrder = {
    u"http://a.example/top", u"http://a.example/c1", u"http://a.example/c3a",
    u"http://a.example/c3b", u"http://a.example/c5", u"http://a.example/end"};

TEST(TableRtfLinksFocus, TabWalksTheCellsLinksInReadingOrderAndBack) {
  TRTFViewer V(LinksDocument());
  ASSERT_GE(LastTableItemNo(V.D()), 0);
  uint16_t Tab = VK_TAB;
  std::vector<std::u16string> Seen;
  for (size_t i = 0; i < kOrder.size(); ++i) {
    V.Q.KeyDown(Tab, 0);
    Seen.push_back(Focused(V));
  }
  EXPECT_EQ(Seen, kOrder);
  Seen.clear();
  for (size_t i = 0; i + 1 < kOrder.size(); ++i) {
    V.Q.KeyDown(Tab, ssShift);
    Seen.push_back(Focused(V));
  }
  EXPECT_EQ(Seen, (std::vector<std::u16string>(kOrder.rbegin() + 1, kOrder.rend())));
}

TEST(TableRtfLinksFocus, EnterOnACellsLinkRaisesThatLinksJump) {
  TRTFViewer V(LinksDocument());
  std::vector<int32_t> Jumps;
  V.Q.OnJump = [&](TCustomQuillet&, int32_t Id) { Jumps.push_back(Id); };
  uint16_t Tab = VK_TAB, Enter = VK_RETURN;
  // The second link of the third cell, then the second row's.
  for (int i = 0; i < 4; ++i) V.Q.KeyDown(Tab, 0);
  ASSERT_EQ(Focused(V), u"http://a.example/c3b");
  V.Q.KeyDown(Enter, 0);
  V.Q.OfflineWindow().ProcessPosted();
  V.Q.KeyDown(Tab, 0);
  ASSERT_EQ(Focused(V), u"http://a.example/c5");
  V.Q.KeyDown(Enter, 0);
  V.Q.OfflineWindow().ProcessPosted();
  ASSERT_EQ(Jumps.size(), 2u);
  const std::u16string Want[] = {u"http://a.example/c3b", u"http://a.example/c5"};
  for (size_t k = 0; k < 2; ++k) {
    TCustomQLData* Doc = nullptr;
    int32_t Item = -1;
    V.Q.Data().GetJumpPointLocation(Jumps[k], Doc, Item);
    ASSERT_NE(Doc, nullptr) << k;
    ASSERT_GE(Item, 0) << k;
    EXPECT_NE(Doc, &V.Q.Data()) << "a cell's link is found in its cell";
    EXPECT_EQ(Doc->GetItem(Item)->Tag, Want[k]);
  }
}

}  // namespace
}  // namespace vellumo::rtf
