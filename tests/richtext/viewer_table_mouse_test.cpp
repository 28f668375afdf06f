// Tables in a viewer take the mouse: a click chooses a cell, a drag selects a rectangle of
// cells (also when the mouse leaves the table before the release), the cursor follows the
// table's edges, and rules are not dragged in a read-only viewer.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {
namespace {

// A formatted viewer 400 x 300: a line of text, a 3 x 3 table of 60-pixel columns, a line of
// text.
struct TFixture {
  TFixture() {
    Q.CreateWnd();
    Q.SetClientSize(400, 300);
    Style.Units = qlstuPixels;
    Q.SetStyle(&Style);
    Q.Data().AddNL(u"before the table", 0, 0);
    auto Owned = std::make_unique<TQLTableItemInfo>(3, 3, &Q.Data());
    T = Owned.get();
    T->Inserting(&Q.Data());
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 3; ++c) {
        T->GetCell(r, c)->AddNL(u"cell", 0, 0);
        T->GetCell(r, c)->BestWidth = 60;
      }
    Q.Data().AddItem(u"", std::move(Owned));
    Q.Data().AddNL(u"after the table", 0, 0);
    Q.Format();
  }
  // The table's top-left corner in client coordinates.
  TPoint Origin() {
    TQuilletQLData& D = Q.Data();
    for (int32_t i = 0; i < D.DrawItems.Count(); ++i)
      if (D.DrawItems[i]->ItemNo == 1)
        return Q.DocumentToClient(TPoint{D.DrawItems[i]->Left, D.DrawItems[i]->Top});
    ADD_FAILURE() << "the table has no draw item";
    return TPoint{};
  }
  // The client point in the middle of cell (Row, Col).
  TPoint Cell(int32_t Row, int32_t Col) {
    const TQLTableCellData* C = T->GetCell(Row, Col);
    const TPoint O = Origin();
    return TPoint{O.X + C->FLeft + C->FWidth / 2, O.Y + C->FTop + C->FHeight / 2};
  }
  // The client point on the rule after column Col (the gap before the next column).
  TPoint RuleAfter(int32_t Col) {
    const TPoint O = Origin();
    const TQLTableCellData* C = T->GetCell(1, Col);
    return TPoint{O.X + T->Fmt.ColStarts[Col + 1] - 1, O.Y + C->FTop + C->FHeight / 2};
  }
  std::string Selected() {
    std::string s;
    for (int32_t r = 0; r < 3; ++r) {
      for (int32_t c = 0; c < 3; ++c) s += T->IsCellSelected(r, c) ? 'x' : '.';
      s += '\n';
    }
    return s;
  }
  TQLOfflineWindow& W() { return Q.OfflineWindow(); }
  TQLStyle Style;
  TQuillet Q;
  TQLTableItemInfo* T = nullptr;
};

struct TCase {
  const char* Name;
  std::function<void(TFixture&)> Run;
};

void PrintTo(const TCase& C, std::ostream* Os) { *Os << C.Name; }

const TCase kCases[] = {
    {"a click on a cell chooses it and selects no rectangle",
     [](TFixture& F) {
       const TPoint P = F.Cell(1, 2);
       F.Q.MouseMove(0, P.X, P.Y);
       F.Q.MouseDown(mbLeft, ssLeft, P.X, P.Y);
       F.Q.MouseUp(mbLeft, 0, P.X, P.Y);
       EXPECT_EQ(F.T->ChosenCellRow, 1);
       EXPECT_EQ(F.T->ChosenCellCol, 2);
       // The cell is where a selection would start; one cell alone is no rectangle.
       EXPECT_EQ((std::array{F.T->FSelStartRow, F.T->FSelStartCol}), (std::array{1, 2}));
       int32_t r, c, ro, co;
       EXPECT_FALSE(F.T->GetSelectionBounds(r, c, ro, co));
       EXPECT_FALSE(F.T->PartiallySelected());
       EXPECT_FALSE(F.T->FMouseCaptured);
     }},
    {"a drag across cells selects the rectangle they span",
     [](TFixture& F) {
       const TPoint A = F.Cell(0, 1), B = F.Cell(1, 2), C = F.Cell(2, 2);
       F.Q.MouseDown(mbLeft, ssLeft, A.X, A.Y);
       F.Q.MouseMove(ssLeft, B.X, B.Y);
       F.Q.MouseMove(ssLeft, C.X, C.Y);
       F.Q.MouseUp(mbLeft, 0, C.X, C.Y);
       EXPECT_TRUE(F.T->PartiallySelected());
       EXPECT_EQ(F.Selected(), ".xx\n.xx\n.xx\n");
       // Dragging back over one cell shrinks the rectangle to it.
       F.Q.MouseDown(mbLeft, ssLeft, A.X, A.Y);
       F.Q.MouseMove(ssLeft, B.X, B.Y);
       F.Q.MouseMove(ssLeft, A.X, A.Y);
       F.Q.MouseUp(mbLeft, 0, A.X, A.Y);
       EXPECT_FALSE(F.T->PartiallySelected());
     }},
    {"the table holds the mouse until the release, also outside its draw item",
     [](TFixture& F) {
       const TPoint A = F.Cell(0, 0), B = F.Cell(2, 1);
       std::string Events;
       F.Q.OnQLMouseDown = [&](TCustomQuillet&, TMouseButton, TShiftState, int32_t ItemNo,
                               int32_t, int32_t) { Events += "down" + std::to_string(ItemNo); };
       F.Q.OnQLMouseUp = [&](TCustomQuillet&, TMouseButton, TShiftState, int32_t ItemNo,
                             int32_t, int32_t) { Events += " up" + std::to_string(ItemNo); };
       F.Q.SetSelectionBounds(0, 1, 0, 5);  // some text of the first line
       F.Q.MouseDown(mbLeft, ssLeft, A.X, A.Y);
       EXPECT_TRUE(F.T->FMouseCaptured);
       // The document's own selection moved to the place after the table.
       int32_t SNo, SOffs, ENo, EOffs;
       F.Q.GetSelectionBounds(SNo, SOffs, ENo, EOffs, true);
       EXPECT_EQ((std::array{SNo, SOffs, ENo, EOffs}), (std::array{1, 1, 1, 1}));
       F.Q.MouseMove(ssLeft, B.X, B.Y);
       // Out of the table, far below and over the text after it: the table keeps its
       // rectangle and the document starts no text selection of its own.
       F.Q.MouseMove(ssLeft, B.X, 290);
       F.Q.MouseMove(ssLeft, 5, 5);
       F.Q.MouseUp(mbLeft, 0, 5, 5);
       EXPECT_EQ(F.Selected(), "xx.\nxx.\nxx.\n");
       EXPECT_FALSE(F.T->FMouseCaptured);
       EXPECT_FALSE(F.Q.Data().SelectionExists(false, false));
       EXPECT_EQ(Events, "down1 up1");  // the release far from the table is still the table's
       // Released: a move over a cell no longer changes the rectangle.
       const TPoint C = F.Cell(2, 2);
       F.Q.MouseMove(ssLeft, C.X, C.Y);
       EXPECT_EQ(F.Selected(), "xx.\nxx.\nxx.\n");
       // Formatting anew drops the hold: a release far away is no longer the table's.
       F.Q.MouseDown(mbLeft, ssLeft, A.X, A.Y);
       F.Q.Format();
       Events.clear();
       F.Q.MouseUp(mbLeft, 0, 5, 5);
       EXPECT_EQ(Events, " up0");
     }},
    {"the cursor: normal over cells and column rules of a viewer, row selection on the left edge",
     [](TFixture& F) {
       const int16_t Normal = F.Q.Data().GetNormalCursor();
       const TPoint P = F.Cell(1, 1), R = F.RuleAfter(0);
       F.W().Cursor = 12345;
       F.Q.MouseMove(0, P.X, P.Y);
       EXPECT_EQ(F.W().Cursor, Normal);
       F.W().Cursor = 12345;
       F.Q.MouseMove(0, R.X, R.Y);
       // Column sizing needs an editor: a viewer never shows the resize cursor.
       EXPECT_EQ(F.W().Cursor, Normal);
       const TPoint L{F.Origin().X, P.Y};
       F.Q.MouseMove(0, L.X, L.Y);
       EXPECT_EQ(F.W().Cursor, 104);
       F.Q.MouseMove(0, P.X, P.Y);
       EXPECT_EQ(F.W().Cursor, Normal);
     }},
    {"a press on the left edge selects the row; a rule of a viewer is not dragged",
     [](TFixture& F) {
       const TPoint P = F.Cell(1, 1);
       F.Q.MouseDown(mbLeft, ssLeft, F.Origin().X, P.Y);
       F.Q.MouseUp(mbLeft, 0, F.Origin().X, P.Y);
       EXPECT_EQ(F.Selected(), "...\nxxx\n...\n");
       const int32_t Width = F.T->GetCell(1, 0)->FWidth;
       const TPoint R = F.RuleAfter(0);
       F.Q.MouseDown(mbLeft, ssLeft, R.X, R.Y);
       F.Q.MouseMove(ssLeft, R.X + 30, R.Y);
       EXPECT_EQ(F.T->DraggedRulePos(), -1);
       F.Q.MouseUp(mbLeft, 0, R.X + 30, R.Y);
       F.Q.Format();
       EXPECT_EQ(F.T->GetCell(1, 0)->FWidth, Width);
     }},
    {"a drag inside one cell selects text of that cell; the viewer's selection is it",
     [](TFixture& F) {
       // The cell holds an empty line and the line "cell" (its last draw item).
       const TQLTableCellData* C = F.T->GetCell(1, 1);
       ASSERT_GT(C->DrawItems.Count(), 0);
       const TQLDrawLineInfo& Line = *C->DrawItems[C->DrawItems.Count() - 1];
       const TPoint O = F.Origin();
       const int32_t y =
           O.Y + C->FTop + F.T->CellVPadding + Line.Top + Line.Height / 2;
       // Just inside the text's left edge (before its first character), its middle, and a
       // point right of it, all in the cell.
       const int32_t text = O.X + C->FLeft + F.T->CellHPadding + Line.Left + 2;
       const int32_t mid = text - 2 + Line.Width / 2;
       const int32_t right = O.X + C->FLeft + C->FWidth - 3;
       F.Q.MouseDown(mbLeft, ssLeft, text, y);
       F.Q.MouseMove(ssLeft, right, y);
       F.Q.MouseUp(mbLeft, 0, right, y);
       EXPECT_FALSE(F.T->PartiallySelected());
       EXPECT_TRUE(F.Q.GetSelText() == u"cell");
       // Back to the middle of the word: the part before it.
       F.Q.MouseDown(mbLeft, ssLeft, text, y);
       F.Q.MouseMove(ssLeft, mid, y);
       F.Q.MouseUp(mbLeft, 0, mid, y);
       const std::u16string Prefix = F.Q.GetSelText();
       EXPECT_FALSE(Prefix.empty());
       EXPECT_LT(Prefix.size(), 4u);
       EXPECT_TRUE(Prefix == std::u16string(u"cell").substr(0, Prefix.size()));
       // A click into another cell leaves nothing selected there or in the first cell.
       const TPoint P = F.Cell(0, 0);
       F.Q.MouseDown(mbLeft, ssLeft, P.X, P.Y);
       F.Q.MouseUp(mbLeft, 0, P.X, P.Y);
       EXPECT_TRUE(F.Q.GetSelText().empty());
       EXPECT_FALSE(F.T->GetCell(1, 1)->SelectionExists(false, false));
       // A drag on to the next cell selects whole cells, not text.
       F.Q.MouseDown(mbLeft, ssLeft, text, y);
       const TPoint N = F.Cell(1, 2);
       F.Q.MouseMove(ssLeft, N.X, N.Y);
       F.Q.MouseUp(mbLeft, 0, N.X, N.Y);
       EXPECT_EQ(F.Selected(), "...\n.xx\n...\n");
       EXPECT_EQ(F.Q.Data().GetChosenQLData(), nullptr);
       // Text selected inside a cell, then a drag over the line before the table: the
       // viewer's selection is that line's text, not the cell's.
       F.Q.MouseDown(mbLeft, ssLeft, text, y);
       F.Q.MouseMove(ssLeft, right, y);
       F.Q.MouseUp(mbLeft, 0, right, y);
       ASSERT_TRUE(F.Q.GetSelText() == u"cell");
       const TPoint O2 = F.Origin();
       F.Q.MouseDown(mbLeft, ssLeft, O2.X + 1, O2.Y - 8);
       F.Q.MouseMove(ssLeft, O2.X + 300, O2.Y - 8);
       F.Q.MouseUp(mbLeft, 0, O2.X + 300, O2.Y - 8);
       EXPECT_TRUE(F.Q.GetSelText() == u"before the table");
     }},
};

class ViewerTableMouse : public ::testing::TestWithParam<TCase> {};

TEST_P(ViewerTableMouse, Case) {
  TFixture F;
  ASSERT_NE(F.T->GetCell(1, 1)->FWidth, 0) << "the table is not formatted";
  GetParam().Run(F);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewerTableMouse, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& I) {
                           std::string s;
                           for (const char* p = I.param.Name; *p; ++p)
                             s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return s;
                         });

}  // namespace
}  // namespace vellumo::rtf
