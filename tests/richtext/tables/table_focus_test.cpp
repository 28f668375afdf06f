// Tab and Shift+Tab in the viewer walk into table cells: the links inside the cells take the
// keyboard focus in the document's order, between the links before and after the table, and
// Enter on a link in a cell raises its jump. Headless, through the viewer's offline window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLWindowControl.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {
namespace {

constexpr int32_t kJump1 = 4, kJump2 = 5;  // the default sheet's hyperlink text styles

// A link, a 2 x 2 table (a link in its first cell, two links in its last, nested links in a
// table inside the second cell of the first row), then a last link.
struct TFixture {
  TFixture() {
    QLTableStartUp();
    Q.CreateWnd();
    Q.SetClientSize(400, 300);
    Q.SetStyle(&Style);
    TQuilletQLData& D = Q.Data();
    D.AddNL(u"first link", kJump1, 0);
    D.AddNL(u"plain text", 0, 0);
    auto Owned = std::make_unique<TQLTableItemInfo>(2, 2, &D);
    Table = Owned.get();
    D.AddItemR("", std::move(Owned), true);
    D.DoOnAddSpecialItem(D.ItemCount() - 1);
    Fill(*Table->GetCell(0, 0), {{u"cell link", kJump1}});
    Fill(*Table->GetCell(1, 0), {{u"plain cell", 0}});
    Fill(*Table->GetCell(1, 1), {{u"second cell link", kJump2}, {u"third cell link", kJump1}});
    // A table in a cell: its link comes between the first cell's and the last cell's.
    TQLTableCellData& Outer = *Table->GetCell(0, 1);
    Outer.Clear();
    auto Inner = std::make_unique<TQLTableItemInfo>(1, 1, &Outer);
    Nested = Inner.get();
    Outer.AddItemR("", std::move(Inner), true);
    Outer.DoOnAddSpecialItem(Outer.ItemCount() - 1);
    Fill(*Nested->GetCell(0, 0), {{u"nested link", kJump2}});
    D.AddNL(u"last link", kJump2, 0);
    Q.Format();
    Q.OnJump = [this](TCustomQuillet&, int32_t id) { Jumps.push_back(id); };
  }
  static void Fill(TQLTableCellData& Cell,
                   std::initializer_list<std::pair<std::u16string, int32_t>> Items) {
    Cell.Clear();
    for (const auto& [Text, Style] : Items) Cell.AddNL(Text, Style, 0);
  }
  // Where the focus stands: the document (by name) and the item there.
  std::string Where() {
    TCustomQLData* Top = Q.Data().TopLevelFocusedQLData;
    const int32_t Item = Q.Data().TopLevelFocusedItemNo;
    std::string Doc = "none";
    if (Top == &Q.Data()) Doc = "root";
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = 0; c < 2; ++c)
        if (Top == Table->GetCell(r, c)) Doc = "cell" + std::to_string(r) + std::to_string(c);
    if (Top == Nested->GetCell(0, 0)) Doc = "nested";
    return Doc + ":" + std::to_string(Item);
  }
  TQLStyle Style;
  TQuillet Q;
  TQLTableItemInfo* Table = nullptr;
  TQLTableItemInfo* Nested = nullptr;
  std::vector<int32_t> Jumps;
};

TEST(TableFocus, TabWalksThroughTheLinksOfTheCells) {
  TFixture F;
  uint16_t Tab = VK_TAB;
  const std::vector<std::string> Forward = {"root:0",   "cell00:0", "nested:0", "cell11:0",
                                            "cell11:1", "root:3"};
  std::vector<std::string> Seen;
  for (size_t i = 0; i < Forward.size(); ++i) {
    F.Q.KeyDown(Tab, 0);
    Seen.push_back(F.Where());
  }
  EXPECT_EQ(Seen, Forward);
  // While a cell's link holds the focus, the root document's focused item is the table.
  Seen.clear();
  for (size_t i = 0; i + 1 < Forward.size(); ++i) {
    F.Q.KeyDown(Tab, ssShift);
    Seen.push_back(F.Where());
    if (Seen.back() != "root:0") {
      EXPECT_EQ(F.Q.Data().FocusedItemNo, 2) << Seen.back();
    }
  }
  EXPECT_EQ(Seen, (std::vector<std::string>{"cell11:1", "cell11:0", "nested:0", "cell00:0",
                                            "root:0"}));
}

TEST(TableFocus, EnterOnALinkInACellJumps) {
  TFixture F;
  uint16_t Tab = VK_TAB, Enter = VK_RETURN;
  F.Q.KeyDown(Tab, 0);
  F.Q.KeyDown(Tab, 0);
  ASSERT_EQ(F.Where(), "cell00:0");
  F.Q.KeyDown(Enter, 0);
  F.Q.OfflineWindow().ProcessPosted();
  TQLTableCellData& Cell = *F.Table->GetCell(0, 0);
  ASSERT_EQ(F.Jumps.size(), 1u);
  EXPECT_EQ(F.Jumps[0], Cell.FirstJumpNo + Cell.GetItem(0)->JumpID);
  // The link of a table nested in a cell raises its own.
  F.Q.KeyDown(Tab, 0);
  ASSERT_EQ(F.Where(), "nested:0");
  F.Q.KeyDown(Enter, 0);
  F.Q.OfflineWindow().ProcessPosted();
  EXPECT_EQ(F.Jumps.size(), 2u);
}

// The links of the cells go on with the document's numbering, in the document's order: no
// cell's link shares the number of another link, so the number a jump raises finds that link.
TEST(TableFocus, OneLinkNumberingThroughTheCells) {
  TFixture F;
  TQuilletQLData& D = F.Q.Data();
  struct TLink {
    TCustomQLData* Doc;
    int32_t ItemNo;
  };
  const std::vector<TLink> Order = {{&D, 0},
                                    {F.Table->GetCell(0, 0), 0},
                                    {F.Nested->GetCell(0, 0), 0},
                                    {F.Table->GetCell(1, 1), 0},
                                    {F.Table->GetCell(1, 1), 1},
                                    {&D, 3}};
  for (size_t k = 0; k < Order.size(); ++k) {
    const TLink& L = Order[k];
    EXPECT_EQ(L.Doc->FirstJumpNo + L.Doc->GetItem(L.ItemNo)->JumpID, int32_t(k)) << "link " << k;
    TCustomQLData* Found = nullptr;
    int32_t Item = -1;
    D.GetJumpPointLocation(int32_t(k), Found, Item);
    EXPECT_EQ(Found, L.Doc) << "link " << k;
    EXPECT_EQ(Item, L.ItemNo) << "link " << k;
  }
  // With the document's numbering moved on, the cells follow it.
  F.Q.SetFirstJumpNo(100);
  F.Q.Format();
  TCustomQLData* Found = nullptr;
  int32_t Item = -1;
  D.GetJumpPointLocation(103, Found, Item);
  EXPECT_EQ(Found, F.Table->GetCell(1, 1));
  EXPECT_EQ(Item, 0);
  // Tab to the first cell's link and Enter: the jump raised is that link's, not the first one's.
  uint16_t Tab = VK_TAB, Enter = VK_RETURN;
  F.Q.KeyDown(Tab, 0);
  F.Q.KeyDown(Tab, 0);
  ASSERT_EQ(F.Where(), "cell00:0");
  F.Q.KeyDown(Enter, 0);
  F.Q.OfflineWindow().ProcessPosted();
  EXPECT_EQ(F.Jumps, std::vector<int32_t>{101});
}

// The table moves the focus through its cells by itself, in the order Tab takes: forward from
// the first cell, backward from the last, into the table nested in a cell; past the last
// link it answers no and forgets the focused cell.
TEST(TableFocus, MoveFocusWalksTheCellsInReadingOrder) {
  TFixture F;
  TQLTableItemInfo& T = *F.Table;
  for (bool Forward : {true, false}) {
    SCOPED_TRACE(Forward ? "forward" : "backward");
    std::vector<std::string> Seen;
    TCustomQLData* Top = nullptr;
    int32_t Item = -1;
    while (T.MoveFocus(Forward, Top, Item)) {
      F.Q.Data().TopLevelFocusedQLData = Top;
      F.Q.Data().TopLevelFocusedItemNo = Item;
      Seen.push_back(F.Where());
      ASSERT_LT(Seen.size(), 10u);
    }
    std::vector<std::string> Want = {"cell00:0", "nested:0", "cell11:0", "cell11:1"};
    if (!Forward) Want = std::vector<std::string>(Want.rbegin(), Want.rend());
    EXPECT_EQ(Seen, Want);
    EXPECT_EQ(T.FocusedCellRow, -1);
    EXPECT_EQ(T.FocusedCellCol, -1);
  }
  // Focus on the nested link, then cleared: no cell of either table keeps a focused item.
  TCustomQLData* Top = nullptr;
  int32_t Item = -1;
  ASSERT_TRUE(T.MoveFocus(true, Top, Item));
  ASSERT_TRUE(T.MoveFocus(true, Top, Item));
  ASSERT_EQ(Top, F.Nested->GetCell(0, 0));
  EXPECT_EQ(T.FocusedCellRow, 0);
  EXPECT_EQ(T.FocusedCellCol, 1);
  T.ClearFocus();
  EXPECT_EQ(T.FocusedCellRow, -1);
  EXPECT_EQ(F.Nested->FocusedCellRow, -1);
  EXPECT_EQ(T.GetCell(0, 1)->FocusedItemNo, -1);
  EXPECT_EQ(F.Nested->GetCell(0, 0)->FocusedItemNo, -1);
}

TEST(TableFocus, MoveFocusThroughCellsWithoutLinksAnswersNo) {
  TQLStyle Style;
  TQLTableItemInfo T(2, 2, nullptr);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 2; ++c) T.GetCell(r, c)->AddNL(u"plain", 0, 0);
  T.FocusedCellRow = 5;  // a position outside the grid is forgotten first
  TCustomQLData* Top = nullptr;
  int32_t Item = -1;
  EXPECT_FALSE(T.MoveFocus(true, Top, Item));
  EXPECT_EQ(T.FocusedCellRow, -1);
  EXPECT_EQ(Top, nullptr);
}

// A control inside a cell (of a table nested in a cell) takes the focus: the cells on the way
// hold it, and the control's item is the top-level focused one.
TEST(TableFocus, AdjustFocusToAControlInACell) {
  TFixture F;
  TQLTableCellData& Inner = *F.Nested->GetCell(0, 0);
  auto Control = std::make_unique<TQLWindowControl>(qlckEdit);
  const TQLWindowControl* Edit = Control.get();
  Inner.AddControlExTag("edit1", std::move(Control), 0, qlvaBaseline, u"");
  TCustomQLData* Top = nullptr;
  int32_t Item = -1;
  ASSERT_TRUE(F.Table->AdjustFocusToControl(Edit, Top, Item));
  EXPECT_EQ(Top, &Inner);
  EXPECT_EQ(Item, 1);
  EXPECT_EQ(F.Table->FocusedCellRow, 0);
  EXPECT_EQ(F.Table->FocusedCellCol, 1);
  EXPECT_EQ(F.Nested->FocusedCellRow, 0);
  EXPECT_EQ(Inner.FocusedItemNo, 1);
  // From there Tab order goes on to the links after it.
  ASSERT_TRUE(F.Table->MoveFocus(true, Top, Item));
  EXPECT_EQ(Top, F.Table->GetCell(1, 1));
  // A control the table does not hold is not found, and nothing changes.
  TQLWindowControl Other(qlckEdit);
  EXPECT_FALSE(F.Table->AdjustFocusToControl(&Other, Top, Item));
  EXPECT_EQ(F.Table->FocusedCellRow, 1);
}

}  // namespace
}  // namespace vellumo::rtf
