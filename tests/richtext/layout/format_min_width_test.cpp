// Minimum widths of items, line sections and documents, and the hidden-item and
// visible-paragraph queries they stand on, on small documents built in code and measured
// with the same graphic interface the line breaker uses.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/format/QLCanvasResolution.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/gi/QLFontInfoCache.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/styles/QLStyle.h"
#include "tests/richtext/layout/FormattedDoc.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

using vellumo::rtf::layouttests::TDoc;

// Text style 0 in a monospaced face, style 1 the same but hidden; paragraph style 0 plain.
struct TFixture {
  TFixture() {
    Sheet.TextStyles()[0].FontName = u"Liberation Mono";
    Sheet.TextStyles()[0].SizeDouble = 20;
    while (Sheet.TextStyles().Count() < 2) Sheet.TextStyles().Add();
    Sheet.TextStyles()[1].FontName = u"Liberation Mono";
    Sheet.TextStyles()[1].SizeDouble = 20;
    Sheet.TextStyles()[1].Options.Include(qlteoHidden);
    Cache = std::make_unique<TQLFontInfoCacheFast>(nullptr, Sheet, Canvas, Canvas, false);
  }
  int32_t W(const std::u16string& T) {
    return Sheet.GraphicInterface()
        .TextSize(*Cache->GetItem(0).Canvas, T.data(), int32_t(T.size()), true, false)
        .cx;
  }
  int32_t AddPara(int32_t StyleNo = -1) {
    while (Sheet.ParaStyles().Count() < 2) Sheet.ParaStyles().Add();
    if (StyleNo >= 0) return StyleNo;
    Sheet.ParaStyles().Add();
    return Sheet.ParaStyles().Count() - 1;
  }
  static void AddTab(TDoc& D) {
    auto Tab = std::make_unique<TQLTabItemInfo>();
    Tab->ParaNo = -1;
    D.AddItem(u"", std::move(Tab));
  }
  int32_t Min(TDoc& D) { return D.CalculateMinDocWidthPlus(0, nullptr, &Canvas); }

  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
  TQLStyle Sheet;
  std::unique_ptr<TQLFontInfoCache> Cache;
};

TEST(FormatMinWidth, WrappingParagraphsNeedTheirWidestWordAndIndents) {
  TFixture F;
  const int32_t Indented = F.AddPara();
  TParaInfo& P = F.Sheet.ParaStyles()[Indented];
  P.LeftIndent = 10;
  P.RightIndent = 7;
  P.FirstIndent = 5;
  TDoc D(F.Sheet);
  D.AddNL(u"aa bbbbbb c", 0, 0);
  D.AddNL(u"dd eeee", 0, Indented);
  D.AddNL(u"ffffffff gg", 0, 0);
  EXPECT_EQ(F.Min(D), std::max({F.W(u"bbbbbb"), 22 + F.W(u"eeee"), F.W(u"ffffffff")}));
  // Without the 8-bit paragraph the indented one may decide.
  TDoc E(F.Sheet);
  E.AddNL(u"aa bb", 0, 0);
  E.AddNL(u"dd eeee", 0, Indented);
  EXPECT_EQ(F.Min(E), 22 + F.W(u"eeee"));
  // "f(x)" does not break; each item of a line counts on its own.
  TDoc G(F.Sheet);
  G.AddNL(u"a f(x)", 0, 0);
  G.AddNL(u"xxxxxxx", 0, -1);
  EXPECT_EQ(F.Min(G), F.W(u"xxxxxxx"));
  // The item-level minimum of a text item.
  EXPECT_EQ(D.GetItem(0)->GetMinWidth(nullptr, &F.Canvas, &D), F.W(u"bbbbbb"));
  EXPECT_EQ(G.GetItem(0)->GetMinWidth(nullptr, &F.Canvas, &G), F.W(u"f(x)"));
}

// Text shown in capitals needs the room of its capitals: the longest word measured as it is
// drawn, in an item and in a line that may not wrap.
TEST(FormatMinWidth, CapitalsNeedTheRoomTheyAreDrawnIn) {
  TFixture F;
  // Text style 2: a proportional face shown in capitals.
  while (F.Sheet.TextStyles().Count() < 3) F.Sheet.TextStyles().Add();
  F.Sheet.TextStyles()[2].FontName = u"Liberation Sans";
  F.Sheet.TextStyles()[2].SizeDouble = 20;
  F.Sheet.TextStyles()[2].StyleEx.Include(qlfsAllCaps);
  F.Cache = std::make_unique<TQLFontInfoCacheFast>(nullptr, F.Sheet, F.Canvas, F.Canvas, false);
  auto W2 = [&](const std::u16string& T) {
    return F.Sheet.GraphicInterface()
        .TextSize(*F.Cache->GetItem(2).Canvas, T.data(), int32_t(T.size()), true, false)
        .cx;
  };
  ASSERT_GT(W2(u"WORDY"), W2(u"wordy"));
  TDoc D(F.Sheet);
  D.AddNL(u"ab wordy", 2, 0);
  EXPECT_EQ(D.GetItem(0)->GetMinWidth(nullptr, &F.Canvas, &D), W2(u"WORDY"));
  EXPECT_EQ(F.Min(D), W2(u"WORDY"));
  D.WordWrap = false;
  EXPECT_EQ(F.Min(D), W2(u"AB WORDY"));
}

// A paragraph that may not wrap needs its whole line: indents, the stops of its tabs and the
// text after them.
TEST(FormatMinWidth, NoWrapLinesWithTabsAndFloats) {
  TFixture F;
  const int32_t NoWrap = F.AddPara();
  F.Sheet.ParaStyles()[NoWrap].Options.Include(qlpaoNoWrap);
  F.Sheet.ParaStyles()[NoWrap].RightIndent = 6;
  struct Case {
    const char* Name;
    TQLTabAlign Align;
    const char16_t* After;
    int32_t Expected;  // beyond the stop at 200
  } Cases[] = {
      {"left stop", qltaLeft, u"second", F.W(u"second")},
      {"right stop, text narrower than the room", qltaRight, u"b", 0},
      {"centre stop", qltaCenter, u"bb", F.W(u"bb") - F.W(u"bb") / 2},
  };
  for (const Case& k : Cases) {
    SCOPED_TRACE(k.Name);
    TQLTabInfos& Tabs = F.Sheet.ParaStyles()[NoWrap].Tabs();
    Tabs.Clear();
    TQLTabInfo& T = Tabs.Add();
    T.SetPosition(200);
    T.Align = k.Align;
    TDoc D(F.Sheet);
    D.AddNL(u"word", 0, NoWrap);
    TFixture::AddTab(D);
    D.AddNL(k.After, 0, -1);
    EXPECT_EQ(F.Min(D), 6 + 200 + k.Expected);
  }
  // A floating picture wider than the rest of the line decides the minimum alone.
  TDoc D(F.Sheet);
  D.AddNL(u"ab", 0, NoWrap);
  auto Pic = std::make_unique<TQLGraphicItemInfo>();
  Pic->VAlign = qlvaLeft;
  Pic->ImageWidth = 300;
  Pic->ImageHeight = 20;
  Pic->ParaNo = -1;
  D.AddItem(u"", std::move(Pic));
  EXPECT_EQ(F.Min(D), 6 + 300);
  EXPECT_EQ(D.CalculateMinLineWidth(0, nullptr, &F.Canvas), F.W(u"ab"));
  // With word wrap off every paragraph is such a line.
  TDoc E(F.Sheet);
  E.AddNL(u"aa bbbbbb c", 0, 0);
  EXPECT_EQ(F.Min(E), F.W(u"bbbbbb"));
  E.WordWrap = false;
  EXPECT_EQ(F.Min(E), F.W(u"aa bbbbbb c"));
}

TEST(FormatMinWidth, HiddenParagraphsAndListMarkers) {
  TFixture F;
  // A hidden paragraph contributes nothing.
  TDoc D(F.Sheet);
  D.AddNL(u"ab", 0, 0);
  D.AddNL(u"wwwwwwwwwwwwwwww", 1, 0);
  EXPECT_EQ(F.Min(D), F.W(u"ab"));
  TDoc Hidden(F.Sheet);
  Hidden.AddNL(u"wwwwwwwwwwwwwwww", 1, 0);
  EXPECT_EQ(F.Min(Hidden), 0);

  // A list item needs at least the marker position plus the marker's width.
  TQLListLevel& L = F.Sheet.ListStyles().Add().Levels().Add();
  L.ListType = qllstPicture;
  L.LeftIndent = 30;
  L.FirstIndent = 0;
  L.MarkerIndent = 12;
  auto G = std::make_unique<TBitmapGraphic>();
  G->Bitmap().SetSize(40, 10);
  TPicture Pic;
  Pic.SetGraphic(std::move(G));
  L.SetPicture(&Pic);
  TDoc List(F.Sheet);
  auto Marker = std::make_unique<TQLMarkerItemInfo>(0, 0, 1, false);
  Marker->ParaNo = 0;
  List.AddItem(u"", std::move(Marker));
  List.AddNL(u"a", 0, -1);
  EXPECT_EQ(F.Min(List), 12 + 40 + F.W(u"a"));
  // A marker followed only by hidden text is hidden with its line.
  TDoc HiddenList(F.Sheet);
  Marker = std::make_unique<TQLMarkerItemInfo>(0, 0, 1, false);
  Marker->ParaNo = 0;
  HiddenList.AddItem(u"", std::move(Marker));
  HiddenList.AddNL(u"a", 1, -1);
  EXPECT_TRUE(HiddenList.IsItemHidden(0));
  EXPECT_EQ(F.Min(HiddenList), 0);
}

// The minimum follows the canvas: on a canvas of 100 times the screen's resolution text and
// the sheet's lengths both grow about a hundredfold; a record of equal screen and device
// resolutions is the same as none.
TEST(FormatMinWidth, FollowsTheResolution) {
  TFixture F;
  const int32_t Indented = F.AddPara();
  F.Sheet.ParaStyles()[Indented].LeftIndent = 20;
  TDoc D(F.Sheet);
  D.AddNL(u"abc defgh", 0, Indented);
  const int32_t Screen = F.Min(D);
  EXPECT_EQ(Screen, 20 + F.W(u"defgh"));
  TQLScreenAndDevice Same;
  Same.ppixDevice = Same.ppiyDevice = Same.ppixScreen;
  EXPECT_EQ(D.CalculateMinDocWidthPlus(0, &Same, &F.Canvas), Screen);

  TBitmap Fine(1, 1, pf32bit);
  TCanvas FineCanvas(Fine);
  FineCanvas.Font().SetPixelsPerInch(9600);
  const int32_t High = D.CalculateMinDocWidthPlus(0, nullptr, &FineCanvas);
  EXPECT_NEAR(High, Screen * 100, Screen * 5);
  const TQLScreenAndDevice SaD = QLCanvasScreenAndDevice(FineCanvas);
  EXPECT_EQ(D.CalculateMinDocWidthPlus(0, &SaD, &FineCanvas), High);
}

// Hidden items, and paragraph and line starts seen through them.
TEST(FormatVisibleItems, QueriesThroughHiddenItems) {
  TFixture F;
  const int32_t Second = F.AddPara();
  TDoc D(F.Sheet);
  D.AddNL(u"visible", 0, 0);           // 0
  D.AddNL(u"hidden para", 1, Second);  // 1: starts a paragraph, hidden
  D.AddNL(u"tail", 0, -1);             // 2: continues item 1's line
  D.AddNL(u"next", 0, 0);              // 3
  EXPECT_FALSE(D.IsParaStart(2));
  EXPECT_TRUE(D.IsVisibleParaStart(2));
  EXPECT_TRUE(D.IsVisibleFromNewLine(2));
  EXPECT_EQ(D.GetVisibleParaNo(2), Second);
  EXPECT_EQ(D.GetVisibleParaStartItem(2), 2);
  EXPECT_EQ(D.GetPrevVisibleItem(2), 0);
  EXPECT_EQ(D.GetNextVisibleItem(0), 2);
  EXPECT_FALSE(D.IsItemHiddenToLineEnd(1));
  int32_t First = 2, Last = 2;
  D.ExpandToVisibleLines(First, Last);
  EXPECT_EQ(First, 2);
  EXPECT_EQ(Last, 2);
  // A hidden item goes back to the line start before it; the range ends before the next
  // visible line start, which item 2 is.
  First = 1, Last = 1;
  D.ExpandToVisibleLines(First, Last);
  EXPECT_EQ(First, 0);
  EXPECT_EQ(Last, 1);

  // A marker as the last item is hidden; with hidden text shown nothing is.
  struct TShown : TDoc {
    using TDoc::TDoc;
    bool ShowHiddenText() override { return true; }
  } Shown(F.Sheet);
  Shown.AddNL(u"x", 1, 0);
  Shown.AddNL(u"y", 0, -1);
  EXPECT_FALSE(Shown.IsItemHidden(0));
  EXPECT_FALSE(Shown.IsVisibleParaStart(1));
  auto Marker = std::make_unique<TQLMarkerItemInfo>(0, 0, 1, false);
  Marker->ParaNo = 0;
  D.AddItem(u"", std::move(Marker));
  EXPECT_TRUE(D.IsItemHidden(D.ItemCount() - 1));
}

// A draw item right after a list marker starts its line; the positions of draw items in
// their lines and paragraphs after formatting.
TEST(FormatVisibleItems, DrawItemPredicates) {
  TFixture F;
  TQLListLevel& L = F.Sheet.ListStyles().Add().Levels().Add();
  L.ListType = qllstBullet;
  L.LeftIndent = 30;
  L.MarkerIndent = 0;
  TDoc D(F.Sheet);
  auto Marker = std::make_unique<TQLMarkerItemInfo>(0, 0, 1, false);
  Marker->ParaNo = 0;
  D.AddItem(u"", std::move(Marker));
  D.AddNL(u"aaa bbb ccc", 0, -1);
  D.AddNL(u"ddd", 0, 0);
  TQLFormatArea A;
  A.Width = 30 + F.W(u"aaa b");
  ASSERT_TRUE(D.FormatLines(F.Canvas, A));
  // marker | "aaa" / "bbb" / "ccc" / "ddd"
  ASSERT_EQ(D.DrawItems.Count(), 5);
  EXPECT_TRUE(D.IsDrawItemFromNewLine(1));
  EXPECT_FALSE(D.DrawItems[1]->FromNewLine);
  EXPECT_TRUE(D.IsDrawItemLastOnWrappedLine(1));
  EXPECT_TRUE(D.IsSpaceDroppedAfterDrawItem(1));
  EXPECT_TRUE(D.IsDrawItemStartsTheSecondParaLine(2));
  EXPECT_FALSE(D.IsDrawItemStartsTheLastParaLine(2));
  EXPECT_TRUE(D.IsDrawItemStartsTheLastParaLine(3));
  EXPECT_TRUE(D.IsDrawItemParaEnd(3));
  EXPECT_FALSE(D.IsDrawItemLastOnWrappedLine(3));
  EXPECT_FALSE(D.IsSpaceDroppedAfterDrawItem(3));
  EXPECT_TRUE(D.IsDrawItemParaStart(4));
  EXPECT_FALSE(D.IsDrawItemParaStart(2));
}

}  // namespace
