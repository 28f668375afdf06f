// The table's property setters that keep undo records of their own (visible border sides,
// background pictures, the padding pair, the background layout, copying another table's
// properties): each change of a table inserted in an editor is one step that undo and redo
// take back and forth; values already set record nothing; outside an editor the values are
// written without records. Then the walks into the cells: unused-style deletion keeps and
// renumbers the styles cells use, unit conversion reaches the cells and the table's lengths,
// the soft page break offsets of rows, and the caret entering the table from its document.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/Graphic.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "richtext/tables/edit/QLEditQLData.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

class TEditDoc : public TQLEditQLData {
 public:
  TEditDoc() { Style.Units = qlstuPixels; }
  TQLStyle* GetQLStyle() override { return &Style; }
  TQLRTFReaderProperties* GetRTFReadProperties() override { return &Props; }
  TQLStyle Style;
  TQLRTFReaderProperties Props;
};

std::unique_ptr<TGraphic> Picture(int32_t W, int32_t H) {
  auto G = std::make_unique<TBitmapGraphic>();
  G->Bitmap().SetSize(W, H);
  return G;
}

std::string Sides(const TQLBooleanRect& B) {
  return std::string(B.Left ? "L" : "-") + (B.Top ? "T" : "-") + (B.Right ? "R" : "-") +
         (B.Bottom ? "B" : "-");
}

std::string PictureSize(const std::unique_ptr<TGraphic>& G) {
  return G ? std::to_string(G->GetWidth()) + "x" + std::to_string(G->GetHeight()) : "none";
}

// What the cases change, as one string.
std::string Props(const TQLTableItemInfo& T) {
  return Sides(T.VisibleBorders) + " " + Sides(T.GetCell(1, 0)->VisibleBorders) + " " +
         PictureSize(T.BackgroundImage) + " " + PictureSize(T.GetCell(0, 1)->BackgroundImage) +
         " pad " + std::to_string(T.CellHPadding) + "," + std::to_string(T.CellVPadding) +
         " bs " + std::to_string(T.BackgroundStyle) + " bw " + std::to_string(T.BorderWidth) +
         " c " + std::to_string(T.GetColor(qltcOddRowsColor));
}

struct TCase {
  const char* Name;
  std::function<void(TQLTableItemInfo&)> Set;
  const char* After;
  // Sets what is set already (none: Set again).
  std::function<void(TQLTableItemInfo&)> Again;
};

const std::string kBefore = "LTRB LTRB none none pad 1,1 bs 0 bw 0 c " + std::to_string(clNone);

}  // namespace

TEST(TableProps, EachSetterIsOneUndoStep) {
  const std::string None = std::to_string(clNone);
  const std::unique_ptr<TGraphic> Pic = Picture(3, 2);
  TQLTableItemInfo Source(1, 1, nullptr);
  Source.BorderWidth = 4;
  Source.CellHPadding = Source.CellVPadding = 5;
  Source.SetColor(qltcOddRowsColor, 0x123456);
  Source.BackgroundStyle = qlbsTiled;
  const TCase Cases[] = {
      {"table sides", [](TQLTableItemInfo& T) { T.SetTableVisibleBorders(false, true, true, false); },
       "-TR- LTRB none none pad 1,1 bs 0 bw 0 c ", nullptr},
      {"cell sides",
       [](TQLTableItemInfo& T) { T.SetCellVisibleBorders(true, false, true, true, 1, 0); },
       "LTRB L-RB none none pad 1,1 bs 0 bw 0 c ", nullptr},
      {"table picture", [&](TQLTableItemInfo& T) { T.SetBackgroundImage(Pic.get()); },
       "LTRB LTRB 3x2 none pad 1,1 bs 0 bw 0 c ",
       [](TQLTableItemInfo& T) { T.SetBackgroundImage(T.BackgroundImage.get()); }},
      {"cell picture", [&](TQLTableItemInfo& T) { T.SetCellBackgroundImage(Pic.get(), 0, 1); },
       "LTRB LTRB none 3x2 pad 1,1 bs 0 bw 0 c ",
       [](TQLTableItemInfo& T) {
         T.SetCellBackgroundImage(T.GetCell(0, 1)->BackgroundImage.get(), 0, 1);
       }},
      {"both paddings", [](TQLTableItemInfo& T) { T.SetCellPadding(6); },
       "LTRB LTRB none none pad 6,6 bs 0 bw 0 c ", nullptr},
      {"picture layout", [](TQLTableItemInfo& T) { T.SetBackgroundStyle(qlbsCentered); },
       "LTRB LTRB none none pad 1,1 bs 3 bw 0 c ", nullptr},
      {"another table's properties", [&](TQLTableItemInfo& T) { T.AssignProperties(Source); },
       "LTRB LTRB none none pad 5,5 bs 2 bw 4 c 1193046", nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEditDoc D;
    auto T = std::make_unique<TQLTableItemInfo>(2, 2, &D);
    T->Inserting(&D);
    const std::string Before = Props(*T);
    ASSERT_EQ(Before, kBefore);
    std::string Want = C.After;
    if (Want.back() == ' ') Want += None;
    C.Set(*T);
    EXPECT_EQ(Props(*T), Want);
    EXPECT_EQ(D.UndoList.UndoCount(), 1);
    // The same value again records nothing.
    (C.Again ? C.Again : C.Set)(*T);
    EXPECT_EQ(D.UndoList.UndoCount(), 1);
    EXPECT_EQ(Props(*T), Want);
    ASSERT_TRUE(D.Undo());
    EXPECT_EQ(Props(*T), Before);
    ASSERT_TRUE(D.Redo());
    EXPECT_EQ(Props(*T), Want);
    ASSERT_TRUE(D.Undo());
    EXPECT_EQ(Props(*T), Before);
  }
}

TEST(TableProps, OutsideAnEditorTheValuesAreWritten) {
  TEditDoc D;
  TQLTableItemInfo T(2, 2, &D);  // not inserted
  const std::unique_ptr<TGraphic> Pic = Picture(4, 4);
  T.SetTableVisibleBorders(false, false, true, true);
  T.SetCellVisibleBorders(false, true, true, true, 1, 0);
  T.SetBackgroundImage(Pic.get());
  T.SetCellBackgroundImage(Pic.get(), 0, 1);
  T.SetCellPadding(7);
  EXPECT_EQ(Props(T), "--RB -TRB 4x4 4x4 pad 7,7 bs 0 bw 0 c " + std::to_string(clNone));
  // The table keeps a copy: the caller's picture may go.
  EXPECT_NE(T.BackgroundImage.get(), Pic.get());
  EXPECT_EQ(D.UndoList.UndoCount(), 0);
  // An empty picture, or none, removes the picture.
  TBitmapGraphic Empty;
  T.SetBackgroundImage(&Empty);
  T.SetCellBackgroundImage(nullptr, 0, 1);
  EXPECT_EQ(T.BackgroundImage, nullptr);
  EXPECT_EQ(T.GetCell(0, 1)->BackgroundImage, nullptr);
  EXPECT_THROW(T.SetCellVisibleBorders(true, true, true, true, 2, 0), EQuilletError);
  EXPECT_THROW(T.SetCellBackgroundImage(Pic.get(), 0, -1), EQuilletError);
}

TEST(TableProps, CellPaddingReadsTheMeanHalvesToEven) {
  struct {
    int32_t H, V, Mean;
  } Cases[] = {{1, 3, 2}, {2, 3, 2}, {3, 4, 4}, {5, 5, 5}, {0, 1, 0}};
  for (const auto& C : Cases) {
    TQLTableItemInfo T(1, 1, nullptr);
    T.CellHPadding = C.H;
    T.CellVPadding = C.V;
    EXPECT_EQ(T.GetCellPadding(), C.Mean) << C.H << "," << C.V;
  }
}

TEST(TableProps, SoftPageBreakOffsetsAreRowTops) {
  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
  TEditDoc D;
  TQLTableItemInfo T(3, 1, &D);
  for (int32_t r = 0; r < 3; ++r) T.GetCell(r, 0)->AddNL(u"row", 0, 0);
  T.FormatTable(300, T.Fmt, Canvas, true);
  ASSERT_EQ(T.Fmt.RowStarts.Count(), 3);
  for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(T.GetSoftPageBreakDY(r), T.Fmt.RowStarts[r]);
  EXPECT_GT(T.GetSoftPageBreakDY(2), T.GetSoftPageBreakDY(1));
  EXPECT_EQ(T.GetSoftPageBreakDY(3), T.Fmt.FHeight);
  EXPECT_EQ(T.GetSoftPageBreakDY(-1), T.Fmt.FHeight);
}

// Deleting unused styles keeps the styles only the cells use and renumbers the cells' items;
// renumbering through a map reaches them too.
TEST(TableProps, StyleUpkeepReachesTheCells) {
  TEditDoc D;
  TQLStyle& S = D.Style;
  ASSERT_GE(S.TextStyles().Count(), 6);
  S.TextStyles()[3].StyleName = u"only in a cell";
  S.TextStyles()[5].StyleName = u"only in a nested cell";
  D.AddNL(u"before", 0, 0);
  auto Owned = std::make_unique<TQLTableItemInfo>(1, 2, &D);
  TQLTableItemInfo* T = Owned.get();
  T->GetCell(0, 0)->Clear();
  T->GetCell(0, 0)->AddNL(u"cell", 3, 0);
  TQLTableCellData& Outer = *T->GetCell(0, 1);
  Outer.Clear();
  auto Inner = std::make_unique<TQLTableItemInfo>(1, 1, &Outer);
  TQLTableItemInfo* Nested = Inner.get();
  Nested->GetCell(0, 0)->Clear();
  Nested->GetCell(0, 0)->AddNL(u"nested", 5, 0);
  Outer.AddItem(u"", std::move(Inner));
  D.AddItem(u"", std::move(Owned));
  ASSERT_EQ(T->GetCell(0, 0)->GetItem(0)->StyleNo, 3);
  ASSERT_EQ(Nested->GetCell(0, 0)->GetItem(0)->StyleNo, 5);
  D.DeleteUnusedStyles(true, false, false);
  const int32_t A = T->GetCell(0, 0)->GetItem(0)->StyleNo;
  const int32_t B = Nested->GetCell(0, 0)->GetItem(0)->StyleNo;
  ASSERT_LT(A, S.TextStyles().Count());
  ASSERT_LT(B, S.TextStyles().Count());
  EXPECT_EQ(S.TextStyles()[A].StyleName, u"only in a cell");
  EXPECT_EQ(S.TextStyles()[B].StyleName, u"only in a nested cell");
  // A map from old numbers to new ones renumbers the cells' items as well.
  TQLIntegerList Map;
  for (int32_t i = 0; i < S.TextStyles().Count(); ++i) Map.Add(S.TextStyles().Count() - 1 - i);
  int32_t Index = 0;
  D.ChangeTextStyles(&Map, nullptr, nullptr, Index);
  EXPECT_EQ(T->GetCell(0, 0)->GetItem(0)->StyleNo, S.TextStyles().Count() - 1 - A);
  EXPECT_EQ(Nested->GetCell(0, 0)->GetItem(0)->StyleNo, S.TextStyles().Count() - 1 - B);
  // Paragraph styles likewise.
  const int32_t Paras = S.ParaStyles().Count();
  ASSERT_GE(Paras, 2);
  TQLIntegerList ParaMap;
  for (int32_t i = 0; i < Paras; ++i) ParaMap.Add((i + 1) % Paras);
  Index = 0;
  D.ChangeParagraphStyles(&ParaMap, nullptr, nullptr, Index);
  EXPECT_EQ(T->GetCell(0, 0)->GetItem(0)->ParaNo, 1);
  EXPECT_EQ(Nested->GetCell(0, 0)->GetItem(0)->ParaNo, 1);
}

TEST(TableProps, UnitConversionReachesCellsAndLengths) {
  TEditDoc D;
  TQLTableItemInfo T(1, 2, &D);
  T.BorderWidth = 2;
  T.CellHPadding = 4;
  T.VRuleWidth = 1;
  T.BestWidth = -50;  // a percentage stays
  T.GetCell(0, 0)->BestWidth = 100;
  T.GetCell(0, 0)->BestHeight = 20;
  T.GetCell(0, 1)->BestWidth = 0;  // automatic stays
  const int32_t Tw = D.Style.GetAsDifferentUnits(2, qlstuTwips);
  ASSERT_GT(Tw, 2);
  T.ConvertToDifferentUnits(qlstuTwips, D.Style, true);
  EXPECT_EQ(T.BorderWidth, Tw);
  EXPECT_EQ(T.CellHPadding, 2 * Tw);
  EXPECT_EQ(T.VRuleWidth, D.Style.GetAsDifferentUnits(1, qlstuTwips));
  EXPECT_EQ(T.BestWidth, -50);
  EXPECT_EQ(T.GetCell(0, 0)->BestWidth, D.Style.GetAsDifferentUnits(100, qlstuTwips));
  EXPECT_EQ(T.GetCell(0, 0)->BestHeight, 10 * Tw);
  EXPECT_EQ(T.GetCell(0, 1)->BestWidth, 0);
  // Nothing was recorded for undo.
  EXPECT_EQ(D.UndoList.UndoCount(), 0);
}

// The caret comes into the table from the line above (below): the editor opens in the cell of
// the first (last) row under the caret's horizontal place; from the left (right) in the first
// (last) cell.
TEST(TableProps, EnterItemOpensTheEditorOnTheCellItComesTo) {
  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
  TEditDoc D;
  auto T = std::make_unique<TQLTableItemInfo>(2, 3, &D);
  T->Inserting(&D);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 3; ++c) {
      T->GetCell(r, c)->Clear();
      T->GetCell(r, c)->AddNL(u"some words", 0, 0);
      T->GetCell(r, c)->BestWidth = 80;
    }
  T->FormatTable(1000, T->Fmt, Canvas, true);
  auto Edited = [&] {
    int32_t r, c;
    return T->GetEditedCell(r, c) ? std::to_string(r) + "," + std::to_string(c) : "none";
  };
  const int32_t Mid1 = T->Fmt.ColStarts[1] + 10, Mid2 = T->Fmt.ColStarts[2] + 10;
  struct {
    TQLEnterDirection From;
    int32_t Coord;
    bool Result;
    const char* Cell;
  } Cases[] = {{qledLeft, 0, true, "0,0"},        {qledRight, 0, true, "1,2"},
               {qledTop, Mid1, true, "0,1"},      {qledBottom, Mid2, true, "1,2"},
               {qledTop, T->Fmt.FWidth + 50, false, "none"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::to_string(C.From) + " at " + std::to_string(C.Coord));
    T->CloseInplaceEditor(true);
    EXPECT_EQ(T->EnterItem(C.From, C.Coord), C.Result);
    EXPECT_EQ(Edited(), C.Cell);
  }
  // From above or below the caret stands in the text under the place it came from: an
  // empty selection past the first characters and before the last, left of a place further
  // right.
  int32_t Prev = 0;
  for (int32_t dx : {2, 30, 60}) {
    T->CloseInplaceEditor(true);
    ASSERT_TRUE(T->EnterItem(dx == 30 ? qledBottom : qledTop, T->Fmt.ColStarts[0] + dx));
    int32_t r, c, s, e, so, eo;
    TQLTableInplaceEdit* Ed = T->GetEditedCell(r, c);
    ASSERT_NE(Ed, nullptr);
    Ed->GetSelection(s, e, so, eo);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(so, eo) << dx;
    if (dx == 2) {
      EXPECT_EQ(so, 1);
    } else {
      EXPECT_GT(so, Prev) << dx;
      EXPECT_LT(so, 11) << dx;
    }
    Prev = so;
  }
  // Without editing allowed the caret stays out.
  T->CloseInplaceEditor(true);
  T->Options.Exclude(qltoEditing);
  EXPECT_FALSE(T->EnterItem(qledLeft, 0));
  EXPECT_EQ(Edited(), "none");
}
