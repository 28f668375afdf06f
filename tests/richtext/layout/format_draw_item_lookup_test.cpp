// Mapping between draw items and items, and finding draw items by vertical position.
#include <gtest/gtest.h>

#include <tuple>

#include "richtext/layout/format/QLFormattedData.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// Two items: "hello world" wrapped into two draw items ("hello " dropped to "hello" and
// "world"), then a tab (style -12); 20-pixel lines.
struct Doc : TCustomQLFormattedData {
  Doc() {
    Items().AddObject("hello world", new TQLTextItemInfo);
    auto* Tab = new TQLTextItemInfo;
    Tab->StyleNo = -12;
    Items().AddObject("", Tab);
    Add(0, 0, 0, 1, 5, true);
    Add(0, 0, 20, 7, 5, true);
    Add(1, 40, 20, 0, 0, false);
  }
  void Add(int32_t ItemNo, int32_t Left, int32_t Top, int32_t Offs, int32_t Len, bool NewLine) {
    auto D = TQLDrawLineInfo::CreateEx(Left, Top, 30, 18, ItemNo, NewLine);
    D->Offs = Offs;
    D->Length = Len;
    DrawItems.Add(std::move(D));
  }
};

}  // namespace

TEST(DrawItemLookup, PositionsMapBetweenDrawItemsAndItems) {
  Doc D;
  int32_t ItemNo = 0, Offs = 0;
  D.DrawItem2Item(1, 3, ItemNo, Offs);
  EXPECT_EQ(ItemNo, 0);
  EXPECT_EQ(Offs, 9);  // the "r" of "world"
  D.DrawItem2Item(2, 1, ItemNo, Offs);
  EXPECT_EQ(std::tie(ItemNo, Offs), std::make_tuple(1, 1));
  D.DrawItem2Item(3, 1, ItemNo, Offs);
  EXPECT_EQ(ItemNo, -1);
  EXPECT_EQ(D.GetOffsAfterDrawItem(0), 6);
  EXPECT_EQ(D.GetOffsAfterDrawItem(2), 1);
  // The end of "hello" does not continue directly (the space was dropped): it stays.
  int32_t No = 0, DOffs = 6;
  D.ShiftPosToTheNewLine(No, DOffs);
  EXPECT_EQ(std::tie(No, DOffs), std::make_tuple(0, 6));
  // A draw item that ends where the next one starts moves the caret to the next line.
  D.DrawItems[0]->Length = 6;
  DOffs = 7;
  D.ShiftPosToTheNewLine(No, DOffs);
  EXPECT_EQ(std::tie(No, DOffs), std::make_tuple(1, 1));
}

TEST(DrawItemLookup, ItemPositionsToDrawItems) {
  Doc D;
  D.GetItem(0)->DrawItemNo = 0;
  D.GetItem(1)->DrawItemNo = 2;
  // A third item, "end ", whose wrap space was dropped, and a hidden fourth item.
  D.Items().AddObject("end ", new TQLTextItemInfo);
  D.Items().AddObject("gone", new TQLTextItemInfo);
  D.Items().AddObject("next", new TQLTextItemInfo);
  D.Add(2, 0, 40, 1, 3, true);
  D.Add(4, 0, 60, 1, 4, true);
  D.GetItem(2)->DrawItemNo = 3;
  D.GetItem(4)->DrawItemNo = 4;
  struct Case {
    int32_t ItemNo, ItemOffs;
    TQLDrawItemPosition Pos;
    int32_t WantNo, WantOffs;
  } Cases[] = {
      {0, 1, qldpStrict, 0, 1},
      {0, 6, qldpStrict, 0, 6},  // end of "hello"
      {0, 7, qldpStrict, 1, 1},
      {0, 12, qldpStrict, 1, 6},
      {1, 1, qldpStrict, 2, 1},
      {2, 4, qldpStrict, 3, 4},
      {2, 5, qldpStrict, 4, 1},  // after the dropped space: the next
                                 // line's start
      {3, 2, qldpStrict, -1, 0},
      // A hidden item's position goes to the next shown draw item either way: the end of
      // "end " lies after its dropped space.
      {3, 2, qldpBetterAbove, 4, 1},
      {3, 2, qldpBetterBelow, 4, 1},
  };
  for (const auto& C : Cases) {
    int32_t No = 0, Offs = 0;
    D.Item2DrawItem(C.ItemNo, C.ItemOffs, No, Offs, C.Pos);
    EXPECT_EQ(No, C.WantNo) << C.ItemNo << ":" << C.ItemOffs;
    if (C.WantNo >= 0) { EXPECT_EQ(Offs, C.WantOffs) << C.ItemNo << ":" << C.ItemOffs; }
  }
}

TEST(DrawItemLookup, HiddenItemBetweenTwoShownOnes) {
  Doc D;
  D.GetItem(0)->DrawItemNo = 0;
  D.Items().AddObject("tail", new TQLTextItemInfo);
  D.DrawItems.Delete(2);  // the tab is hidden: no draw item
  D.Add(2, 0, 40, 1, 4, true);
  D.GetItem(2)->DrawItemNo = 2;
  int32_t No = 0, Offs = 0;
  D.Item2DrawItem(1, 0, No, Offs, qldpBetterAbove);
  EXPECT_EQ(std::tie(No, Offs), std::make_tuple(1, 6));  // after "world"
  D.Item2DrawItem(1, 0, No, Offs, qldpBetterBelow);
  EXPECT_EQ(std::tie(No, Offs), std::make_tuple(2, 1));  // before "tail"
}

TEST(DrawItemLookup, VerticalSearch) {
  TCustomQLFormattedData D;
  D.Items().AddObject("x", new TQLTextItemInfo);
  EXPECT_EQ(D.GetDrawItemNo(10, 0), -1);
  // 1000 lines of two draw items each, 20 pixels apart.
  for (int i = 0; i < 2000; ++i) {
    auto DI = TQLDrawLineInfo::CreateEx(0, (i / 2) * 20, 10, 18, 0, i % 2 == 0);
    D.DrawItems.Add(std::move(DI));
  }
  EXPECT_EQ(D.GetDrawItemNo(0, 0), 0);
  EXPECT_EQ(D.GetDrawItemNo(200, 0), 20);  // the first draw item of line 10
  EXPECT_EQ(D.GetDrawItemNo(195, 0), 20);
  EXPECT_EQ(D.GetDrawItemNo(200, 1), 17);  // about two lines above: the end of line 8
  EXPECT_EQ(D.GetDrawItemNo(30, 1), 1);
  EXPECT_EQ(D.GetDrawItemNo(100000, 3), 1999);
  EXPECT_EQ(D.GetDrawItemNo(100000, 0), 1999);
}
