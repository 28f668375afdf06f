// Document operations on the viewer: what each building call fixes, properties by code that
// read without creating, writes that do not format, unit conversion only when the units
// differ, hit testing over empty space, and Unicode text into 8-bit styles.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/graphics/Graphic.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLItem.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {
namespace {

// A root document that counts its formats.
struct TCountingData : TQuilletQLData {
  using TQuilletQLData::TQuilletQLData;
  bool Format_(bool OnlyResized, bool ForceFormat, bool NoScroll, int32_t depth, TCanvas& Canvas,
               bool OnlyTail, bool NoCaching, bool Reformatting, bool CallOnFormat,
               bool AbsRotation) override {
    ++Formats;
    return TQuilletQLData::Format_(OnlyResized, ForceFormat, NoScroll, depth, Canvas, OnlyTail,
                                   NoCaching, Reformatting, CallOnFormat, AbsRotation);
  }
  int Formats = 0;
};

struct TFixture {
  TFixture() : Q([](TCustomQuillet& V) { return std::make_unique<TCountingData>(V); }) {
    Q.CreateWnd();
    Q.SetClientSize(300, 200);
    Q.SetStyle(&Style);
  }
  TCountingData& D() { return static_cast<TCountingData&>(Q.Data()); }
  std::unique_ptr<TGraphic> Picture() {
    auto B = std::make_unique<TBitmapGraphic>();
    B->Bitmap().SetSize(3, 2);
    return B;
  }
  TQLStyle Style;
  TQuillet Q;
};

struct TCase {
  const char* Name;
  std::function<void(TFixture&)> Run;
};

const TCase kCases[] = {
    {"building calls fix their paragraph numbers and tags",
     [](TFixture& F) {
       F.Q.AddFromNewLine(u"first", 0);
       F.Q.Add(u" more", 0);
       F.Q.AddCenterLine(u"centred", 0);
       F.Q.AddPicture(F.Picture());
       F.Q.AddTag(u"tagged", 0, u"t1");
       F.Q.AddBreak();
       ASSERT_EQ(F.Q.ItemCount(), 6);
       EXPECT_TRUE(F.Q.IsFromNewLine(0));
       EXPECT_FALSE(F.Q.IsFromNewLine(1));  // continues the paragraph
       EXPECT_EQ(F.Q.GetItemPara(2), 1);
       EXPECT_EQ(F.Q.GetItemPara(3), 1);  // a picture goes into paragraph style 1
       EXPECT_TRUE(F.Q.IsFromNewLine(3));
       EXPECT_FALSE(F.Q.IsFromNewLine(4));
       EXPECT_EQ(F.Q.GetItemTag(4), u"t1");
       EXPECT_EQ(F.Q.GetItemStyle(5), qlsBreak);
       EXPECT_EQ(F.Q.LineCount(), F.Q.ItemCount());
       // A checkpoint attaches to the next item and is found by name and number.
       EXPECT_EQ(F.Q.AddNamedCheckpoint(u"cp"), 0);
       F.Q.AddFromNewLine(u"marked", 0);
       ASSERT_NE(F.Q.FindCheckpointByName(u"cp"), nullptr);
       EXPECT_EQ(F.Q.GetCheckpointItemNo(F.Q.FindCheckpointByName(u"cp")), 6);
       EXPECT_EQ(F.Q.GetCheckpointByNo(0), F.Q.FindCheckpointByName(u"cp"));
       // Positions need formatting.
       EXPECT_THROW(F.Q.GetCheckpointY(0), EQuilletError);
       F.Q.Format();
       int32_t L = 0, T = 0;
       ASSERT_TRUE(F.Q.GetItemCoords(6, L, T));
       EXPECT_EQ(F.Q.GetCheckpointY(0), T);
       // Breaks and pictures read and change their own properties, not other items'.
       uint8_t W = 0;
       TQLBreakStyle BS = qlbsLine;
       TColor BC = 0;
       std::u16string Tag, Name;
       EXPECT_FALSE(F.Q.GetBreakInfo(0, W, BS, BC, Tag));
       ASSERT_TRUE(F.Q.SetBreakInfo(5, 4, qlbsDashed, clRed, u"b"));
       ASSERT_TRUE(F.Q.GetBreakInfo(5, W, BS, BC, Tag));
       EXPECT_EQ(W, 4);
       EXPECT_EQ(BS, qlbsDashed);
       EXPECT_EQ(Tag, u"b");
       TGraphic* G = nullptr;
       TQLVAlign VA = qlvaMiddle;
       ASSERT_TRUE(F.Q.GetPictureInfo(3, Name, G, VA, Tag));
       EXPECT_EQ(VA, qlvaBaseline);
       EXPECT_EQ(F.Q.GetItemVAlign(3), qlvaBaseline);
       EXPECT_FALSE(F.Q.SetPictureInfo(3, u"same size", F.Picture(), qlvaBaseline, u""));
       auto Big = std::make_unique<TBitmapGraphic>();
       Big->Bitmap().SetSize(30, 20);
       EXPECT_TRUE(F.Q.SetPictureInfo(3, u"bigger", std::move(Big), qlvaBaseline, u"p"));
       ASSERT_TRUE(F.Q.GetPictureInfo(3, Name, G, VA, Tag));
       EXPECT_EQ(Name, u"bigger");
       EXPECT_EQ(G->GetWidth(), 30);
     }},
    {"document-parameter properties read defaults without creating them",
     [](TFixture& F) {
       EXPECT_EQ(F.Q.GetFloatProperty(qlfpDPLeftMargin), 1.25L);
       EXPECT_EQ(F.Q.GetFloatProperty(qlfpDPTopMargin), 1.0L);
       EXPECT_EQ(F.Q.GetFloatProperty(qlfpDPFooterY), 0.5L);
       EXPECT_EQ(F.Q.GetIntProperty(qlipDPTitlePage), 0);
       EXPECT_EQ(F.Q.GetStrProperty(qlspDPTitle), u"");
       EXPECT_FALSE(F.Q.DocParametersAssigned());
       F.Q.SetFloatProperty(qlfpDPLeftMargin, 2.0L);
       EXPECT_TRUE(F.Q.DocParametersAssigned());
       EXPECT_EQ(F.Q.GetFloatProperty(qlfpDPLeftMargin), 2.0L);
       F.Q.SetIntProperty(qlipDPFacingPages, 7);  // any value but 0 is true
       EXPECT_EQ(F.Q.GetIntProperty(qlipDPFacingPages), 1);
       F.Q.SetStrProperty(qlspDPAuthor, u"A. Writer");
       EXPECT_EQ(F.Q.GetStrProperty(qlspDPAuthor), u"A. Writer");
       F.Q.SetIntProperty(qlipLeftMargin, 17);
       EXPECT_EQ(F.Q.FLeftMargin, 17);
     }},
    {"writing the reading order by code does not format; setting it directly does",
     [](TFixture& F) {
       F.Q.AddFromNewLine(u"text", 0);
       F.Q.Format();
       const int Before = F.D().Formats;
       F.Q.SetIntProperty(qlipBiDiMode, qlbdRightToLeft);
       EXPECT_EQ(F.Q.GetBiDiMode(), qlbdRightToLeft);
       EXPECT_EQ(F.D().Formats, Before);
       EXPECT_FALSE(F.D().State.Has(qlstSkipFormatting));
       F.Q.SetBiDiMode(qlbdLeftToRight);
       EXPECT_GT(F.D().Formats, Before);
       const int AfterDirect = F.D().Formats;
       // A layout record carries margins, limits and reading order, applied without formatting.
       F.Q.FTopMargin = 11;
       F.Q.FMaxTextWidth = 400;
       const std::unique_ptr<TQLLayoutInfo> L = F.Q.CreateLayoutInfo();
       TQuillet Other;
       Other.ApplyLayoutInfo(*L);
       EXPECT_EQ(Other.FTopMargin, 11);
       EXPECT_EQ(Other.FMaxTextWidth, 400);
       EXPECT_EQ(Other.GetBiDiMode(), qlbdLeftToRight);
       EXPECT_EQ(F.D().Formats, AfterDirect);
     }},
    {"converting to the units the sheet already has does nothing",
     [](TFixture& F) {
       F.Q.AddBreakEx(3, qlbsLine, clNone);
       auto Width = [&] { return int(static_cast<TQLBreakItemInfo*>(F.Q.GetItem(0))->LineWidth); };
       F.Style.Units = qlstuTwips;
       F.Q.ConvertDocToTwips();
       EXPECT_EQ(Width(), 3);
       F.Style.Units = qlstuPixels;
       F.Q.ConvertDocToTwips();
       EXPECT_EQ(Width(), 3 * 1440 / F.Style.PixelsPerInch);
     }},
    {"the item at a point: over empty space there is none",
     [](TFixture& F) {
       F.Q.AddFromNewLine(u"short", 0);
       TCustomQLData* Data = nullptr;
       int32_t ItemNo = 0, Offs = 0;
       EXPECT_FALSE(F.Q.GetItemAt(10, 10, Data, ItemNo, Offs, true));  // not formatted
       F.Q.Format();
       EXPECT_FALSE(F.Q.GetItemAt(250, 150, Data, ItemNo, Offs, true));
       EXPECT_EQ(ItemNo, -1);
       int32_t L = 0, T = 0;
       ASSERT_TRUE(F.Q.GetItemClientCoords(0, L, T));
       EXPECT_TRUE(F.Q.GetItemAt(L + 1, T + 2, Data, ItemNo, Offs, true));
       EXPECT_EQ(ItemNo, 0);
       EXPECT_EQ(Data, &F.Q.Data());
       // Line numbers of positions.
       F.Q.Add(u" more", 0);
       F.Q.AddFromNewLine(u"next", 0);
       F.Q.Format();
       EXPECT_EQ(F.Q.GetLineNo(0, 1), 0);
       EXPECT_EQ(F.Q.GetLineNo(1, 2), 0);
       EXPECT_EQ(F.Q.GetLineNo(2, 1), 1);
       EXPECT_EQ(F.Q.GetLineNo(9, 1), -1);
     }},
    {"Unicode text goes into an 8-bit style in that style's code page",
     [](TFixture& F) {
       F.Style.TextStyles()[1].Unicode = false;
       F.Q.AddTextNLW(u"caf\u00e9", 1, 0, 0, false);
       F.Q.AddTextNLW(u"caf\u00e9", 0, 0, 0, false);
       ASSERT_EQ(F.Q.ItemCount(), 2);
       EXPECT_FALSE(F.Q.GetItem(0)->ItemOptions.Has(qlioUnicode));
       EXPECT_EQ(F.Q.GetItemTextR(0), "caf\xe9");
       EXPECT_TRUE(F.Q.GetItem(1)->ItemOptions.Has(qlioUnicode));
       EXPECT_EQ(F.Q.GetItemTextW(1), u"caf\u00e9");
       EXPECT_EQ(F.Q.GetItemTextW(0), u"caf\u00e9");
     }},
    {"a formatted line: the pattern filled in; a bad pattern adds nothing",
     [](TFixture& F) {
       const int Before = F.D().Formats;
       F.Q.AddFmt(u"%s has %d items", {u"list", 3}, 1, 0);
       F.Q.AddFmt(u"[%-4s]%%", {u"ab"}, 0, -1);
       ASSERT_EQ(F.Q.ItemCount(), 2);
       EXPECT_EQ(F.Q.GetItemTextW(0), u"list has 3 items");
       EXPECT_EQ(F.Q.GetItemStyle(0), 1);
       EXPECT_EQ(F.Q.GetItemTextW(1), u"[ab  ]%");
       EXPECT_FALSE(F.Q.IsFromNewLine(1));
       EXPECT_THROW(F.Q.AddFmt(u"%d", {u"text"}, 0, 0), EConvertError);
       EXPECT_THROW(F.Q.AddFmt(u"%s %s", {u"one"}, 0, 0), EConvertError);
       EXPECT_EQ(F.Q.ItemCount(), 2);
       EXPECT_EQ(F.D().Formats, Before);
     }},
    {"appending another viewer's items, and the viewer's own once",
     [](TFixture& F) {
       const int Before = F.D().Formats;
       TQuillet Src;
       Src.SetStyle(&F.Style);
       Src.AddNL(u"one", 0, 0);
       Src.AddNL(u" two", 1, -1);
       Src.AddNL(u"three", 0, 0);
       F.Q.AddNL(u"mine", 0, 0);
       F.Q.AppendFrom(Src);
       ASSERT_EQ(F.Q.ItemCount(), 4);
       EXPECT_EQ(F.Q.GetItemTextW(1), u"one");
       EXPECT_TRUE(F.Q.IsFromNewLine(1));
       EXPECT_FALSE(F.Q.IsFromNewLine(2));
       EXPECT_EQ(F.Q.GetItemStyle(2), 1);
       EXPECT_EQ(Src.ItemCount(), 3);  // the source keeps its items
       F.Q.AppendFrom(F.Q);
       ASSERT_EQ(F.Q.ItemCount(), 8);
       for (int32_t i = 0; i < 4; ++i) {
         EXPECT_EQ(F.Q.GetItemTextW(i + 4), F.Q.GetItemTextW(i)) << i;
         EXPECT_EQ(F.Q.IsFromNewLine(i + 4), F.Q.IsFromNewLine(i)) << i;
       }
       EXPECT_EQ(F.D().Formats, Before);
     }},
    {"list markers show the list's new format after a refresh; none are made without a list",
     [](TFixture& F) {
       const int Before = F.D().Formats;
       F.Q.RefreshListMarkers();
       EXPECT_EQ(F.D().GetMarkers(false), nullptr);
       TQLListInfo& List = F.Style.ListStyles().Add();
       TQLListLevel& Level = List.Levels().Add();
       Level.ListType = qllstDecimal;
       Level.FormatString = u"%s.";
       for (int k = 0; k < 2; ++k) {
         F.D().AddItemR("", std::make_unique<TQLMarkerItemInfo>(0, 0, 1, false), true);
         F.D().DoOnAddSpecialItem(F.D().ItemCount() - 1);
         F.Q.AddNL(u"item", 0, -1);
       }
       TQLMarkerList* Markers = F.D().GetMarkers(false);
       ASSERT_NE(Markers, nullptr);
       ASSERT_EQ(Markers->Count(), 2);
       EXPECT_EQ((*Markers)[1]->DisplayString, u"2.");
       Level.FormatString = u"(%s)";
       F.Q.RefreshListMarkers();
       EXPECT_EQ((*Markers)[0]->DisplayString, u"(1)");
       EXPECT_EQ((*Markers)[1]->DisplayString, u"(2)");
       EXPECT_EQ(F.D().Formats, Before);
     }},
};

TEST(ViewerDocOps, Cases) {
  for (const TCase& C : kCases) {
    SCOPED_TRACE(C.Name);
    TFixture F;
    C.Run(F);
  }
}

}  // namespace
}  // namespace vellumo::rtf
