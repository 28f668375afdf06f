// Side notes and text boxes on the report helper's pages: documents built in code with boxes
// anchored in each way (page, margins, text area, character, line, paragraph), drawn on a
// bitmap that stands for the whole sheet; each box's filled rectangle is found where its
// anchor and position put it, on the page of its reference, below or above the text; mirrored
// margins move even pages' text and boxes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/routines/QLDocParams.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/pages/QLReport.h"
#include "tests/richtext/pages/PagePixels.h"

using namespace vellumo;
using namespace vellumo::rtf;
using vellumo::rtf::pagetest::DarkPixels;

namespace {

constexpr TColor kBoxColor = 0x0000FF;  // red
constexpr int32_t kPaperLeft = 100, kPaperRight = 50, kPaperTop = 60, kPaperBottom = 40;
constexpr int32_t kTextWidth = 300;
// The viewer's left, right and top margins: the lines' area starts this far inside the area
// the page is drawn in.
constexpr int32_t kInset = 5;

using TSetBox = std::function<void(TQLSidenoteItemInfo&)>;

// A red box of W x H pixels without padding or border, and without text unless Text is given.
void PlainBox(TQLSidenoteItemInfo& B, int32_t W, int32_t H) {
  TQLBoxProperties& P = B.BoxProperties();
  P.Width = W;
  P.Height = H;
  P.HeightType = qlbhtAbsolute;
  P.Background().Color = kBoxColor;
  P.Background().BorderOffsets().SetAll(0);
  P.Border().Style = qlbNone;
  P.Border().BorderOffsets().SetAll(0);
}

// Lines paragraphs "Line n" on pages of LinesPerPage lines, a box after the text of line
// BoxAfterLine, the pages cut for a sheet with the margins above.
struct TBoxedReport {
  TBoxedReport(int Lines, int LinesPerPage, int BoxAfterLine, const TSetBox& Set,
               bool Mirror = false, const std::u16string& Body = u"", bool SideNote = false) {
    H.Quillet().SetStyle(&Style);
    auto& P = H.Quillet().GetRTFReadProperties();
    P.TextStyleMode = P.ParaStyleMode = qlrsAddIfNeeded;
    const std::string Text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 Line 1\\par}";
    TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
    EXPECT_TRUE(H.Quillet().LoadRTFFromStream(S));
    TReportQLData& D = H.ReportData();
    const int32_t StyleNo = D.GetItem(0)->StyleNo, ParaNo = D.GetItem(0)->ParaNo;
    for (int i = 1; i <= Lines; ++i) {
      if (i > 1) {
        const std::string N = std::to_string(i);
        D.AddNL(u"Line " + std::u16string(N.begin(), N.end()), StyleNo, ParaNo);
      }
      if (i == BoxAfterLine) {
        std::unique_ptr<TQLSidenoteItemInfo> Box;
        if (SideNote)
          Box = std::make_unique<TQLSidenoteItemInfo>(&D);
        else
          Box = std::make_unique<TQLTextBoxItemInfo>(&D);
        PlainBox(*Box, 50, 30);
        if (!Body.empty()) Box->Document->AddNL(Body, StyleNo, ParaNo);
        Set(*Box);
        Box->SetSameAsPrev(true);
        BoxItemNo = D.ItemCount();
        D.AddItem(u"", std::move(Box));
        D.GetItem(BoxItemNo)->SetSameAsPrev(true);  // on the line it follows
      }
    }
    if (Mirror) H.Quillet().GetDocParameters().MirrorMargins = true;
    H.PaperLeftMargin = kPaperLeft;
    H.PaperRightMargin = kPaperRight;
    H.PaperTopMargin = kPaperTop;
    H.PaperBottomMargin = kPaperBottom;
    H.Init(FormatCanvas, kTextWidth);
    EXPECT_EQ(H.Quillet().FLeftMargin, kInset);
    EXPECT_EQ(H.Quillet().FRightMargin, kInset);
    EXPECT_EQ(D.TmpTMPix, kInset);
    LineHeight = D.DrawItems[0]->Height;
    PageHeight = 10 + LinesPerPage * LineHeight + LineHeight / 2;
    while (H.FormatNextPage(PageHeight)) {
    }
  }
  int32_t SheetWidth() const { return kPaperLeft + kTextWidth + kPaperRight; }
  int32_t SheetHeight() const { return kPaperTop + PageHeight + kPaperBottom; }
  // Page PageNo drawn on a white sheet.
  std::unique_ptr<TBitmap> Sheet(int32_t PageNo) {
    auto B = std::make_unique<TBitmap>(SheetWidth(), SheetHeight(), pf32bit);
    B->Canvas().Brush().SetColor(clWhite);
    B->Canvas().FillRect(Rect(0, 0, SheetWidth(), SheetHeight()));
    H.DrawPageAt(kPaperLeft, kPaperTop, PageNo, B->Canvas(), true, PageHeight);
    return B;
  }
  // The box's reference draw item.
  const TQLDrawLineInfo* BoxDrawItem() const {
    const TReportQLData& D = H.ReportData();
    for (int32_t j = 0; j < D.DrawItems.Count(); ++j)
      if (D.DrawItems[j]->ItemNo == BoxItemNo) return D.DrawItems[j];
    return nullptr;
  }

  TQLStyle Style;
  TQLReportHelper H;
  TBitmap FormatBitmap{1, 1, pf32bit};
  TCanvas FormatCanvas{FormatBitmap};
  int32_t LineHeight = 0, PageHeight = 0, BoxItemNo = -1;
};

bool IsBoxColor(TColor C) {
  return (C & 0xFF) > 200 && ((C >> 8) & 0xFF) < 60 && ((C >> 16) & 0xFF) < 60;
}

// The bounds of the box's colour (right and bottom exclusive); empty when there is none.
TRect BoxBounds(TBitmap& B) {
  TRect R{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int y = 0; y < B.GetHeight(); ++y)
    for (int x = 0; x < B.GetWidth(); ++x)
      if (IsBoxColor(B.GetPixel(x, y))) {
        R.Left = std::min(R.Left, x);
        R.Top = std::min(R.Top, y);
        R.Right = std::max(R.Right, x + 1);
        R.Bottom = std::max(R.Bottom, y + 1);
      }
  return R.Left == INT32_MAX ? TRect{} : R;
}

}  // namespace

// Boxes anchored to the sheet's areas, by offset, share and alignment, at the expected pixels
// of the sheet (the sheet's origin is the paper's top-left corner).
TEST(SidenotePages, BoxesAnchoredToAreasStandWhereTheirPositionsSay) {
  struct Case {
    const char* what;
    TSetBox set;
    TRect expected;  // on the sheet; PH stands for the page height, filled in below
    bool fromBottom;
  };
  const Case cases[] = {
      {"page, 20 and 30 pixels from the paper's corner",
       [](TQLSidenoteItemInfo& B) {
         B.BoxPosition().HorizontalAnchor = qlhanPage;
         B.BoxPosition().VerticalAnchor = qlvanPage;
         B.BoxPosition().HorizontalOffset = 20;
         B.BoxPosition().VerticalOffset = 30;
       },
       {20, 30, 70, 60},
       false},
      {"text area, right-aligned, at its top",
       [](TQLSidenoteItemInfo& B) {
         B.BoxPosition().HorizontalAnchor = qlhanMainTextArea;
         B.BoxPosition().HorizontalPositionKind = qlfpkAlignment;
         B.BoxPosition().HorizontalAlignment = qlfphalRight;
         B.BoxPosition().VerticalAnchor = qlvanMainTextArea;
         B.BoxPosition().VerticalPositionKind = qlfpkAlignment;
         B.BoxPosition().VerticalAlignment = qlfpvalTop;
       },
       {kPaperLeft + kTextWidth - kInset - 50, kPaperTop + kInset, kPaperLeft + kTextWidth - kInset,
        kPaperTop + kInset + 30},
       false},
      {"right margin, centred, 30 wide; top margin, centred",
       [](TQLSidenoteItemInfo& B) {
         B.BoxProperties().Width = 30;
         B.BoxPosition().HorizontalAnchor = qlhanRightMargin;
         B.BoxPosition().HorizontalPositionKind = qlfpkAlignment;
         B.BoxPosition().HorizontalAlignment = qlfphalCenter;
         B.BoxPosition().VerticalAnchor = qlvanTopMargin;
         B.BoxPosition().VerticalPositionKind = qlfpkAlignment;
         B.BoxPosition().VerticalAlignment = qlfpvalCenter;
       },
       // The right margin is 55 wide (the inset and the paper's margin), the top margin 65 high.
       {kPaperLeft + kTextWidth - kInset + 12, 17, kPaperLeft + kTextWidth - kInset + 42, 47},
       false},
      {"left margin (105 wide) at 40 % of its width; page at its top",
       [](TQLSidenoteItemInfo& B) {
         B.BoxPosition().HorizontalAnchor = qlhanLeftMargin;
         B.BoxPosition().HorizontalPositionKind = qlfpkPercentPosition;
         B.BoxPosition().HorizontalOffset = 40000;
         B.BoxPosition().VerticalAnchor = qlvanPage;
         B.BoxPosition().VerticalPositionKind = qlfpkPercentPosition;
         B.BoxPosition().VerticalOffset = 0;
       },
       {42, 0, 92, 30},
       false},
      {"bottom margin, at its bottom; half the page wide from the text area's left",
       [](TQLSidenoteItemInfo& B) {
         B.BoxProperties().WidthType = qlbwtRelPage;
         B.BoxProperties().Width = 50000;
         B.BoxPosition().HorizontalAnchor = qlhanMainTextArea;
         B.BoxPosition().HorizontalOffset = 0;
         B.BoxPosition().VerticalAnchor = qlvanBottomMargin;
         B.BoxPosition().VerticalPositionKind = qlfpkAlignment;
         B.BoxPosition().VerticalAlignment = qlfpvalBottom;
       },
       {kPaperLeft + kInset, -30, kPaperLeft + kInset + (kPaperLeft + kTextWidth + kPaperRight) / 2,
        0},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBoxedReport R(4, 10, 2, c.set);
    ASSERT_EQ(R.H.PagesCount(), 1);
    auto Sheet = R.Sheet(1);
    TRect Want = c.expected;
    if (c.fromBottom) {
      Want.Top += R.SheetHeight();
      Want.Bottom += R.SheetHeight();
    }
    EXPECT_EQ(BoxBounds(*Sheet), Want);
  }
}

// Boxes that follow their reference: at the character horizontally, at its line or its
// paragraph vertically. An axis anchored to the page keeps the page even when the other axis
// follows the reference.
TEST(SidenotePages, BoxesFollowTheirReference) {
  struct Case {
    const char* what;
    TSetBox set;
    bool byCharacter;  // else 20 pixels from the paper's left edge
    bool paragraph;    // else the line
  };
  const Case cases[] = {
      {"character and line, 4 and 6 pixels off",
       [](TQLSidenoteItemInfo& B) {
         B.BoxPosition().HorizontalOffset = 4;
         B.BoxPosition().VerticalOffset = 6;
       },
       true, false},
      {"page across, paragraph down",
       [](TQLSidenoteItemInfo& B) {
         B.BoxPosition().HorizontalAnchor = qlhanPage;
         B.BoxPosition().HorizontalOffset = 20;
         B.BoxPosition().VerticalAnchor = qlvanParagraph;
         B.BoxPosition().VerticalOffset = 6;
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBoxedReport R(5, 10, 3, c.set);
    const TQLDrawLineInfo* Ref = R.BoxDrawItem();
    ASSERT_NE(Ref, nullptr);
    // Line 3 stands below two lines and the page's top margin; one line per paragraph, no
    // paragraph spacing.
    const TReportQLData& D = R.H.ReportData();
    const int32_t LineTop = D.DrawItems[2]->Top - D.DrawItems[0]->Top + D.TmpTMPix;
    const int32_t X = c.byCharacter ? kPaperLeft + Ref->Left + 4 : 20;
    const TRect Want{X, kPaperTop + LineTop + 6, X + 50, kPaperTop + LineTop + 36};
    auto Sheet = R.Sheet(1);
    EXPECT_EQ(BoxBounds(*Sheet), Want);
  }
}

// A box on the last line of a page stands on that page and not on the next; a box taller than
// the page is drawn cut at the sheet's edge and changes no page of the text.
TEST(SidenotePages, BoxesOnTheLastLineAndTallerThanThePage) {
  const TSetBox AtLine = [](TQLSidenoteItemInfo& B) { B.BoxPosition().VerticalOffset = 0; };
  TBoxedReport R(6, 3, 3, AtLine);
  ASSERT_EQ(R.H.PagesCount(), 2);
  auto First = R.Sheet(1), Second = R.Sheet(2);
  const TRect OnFirst = BoxBounds(*First);
  EXPECT_FALSE(OnFirst.IsEmpty());
  EXPECT_GT(OnFirst.Top, kPaperTop + 2 * R.LineHeight);
  EXPECT_TRUE(BoxBounds(*Second).IsEmpty());

  const TSetBox Tall = [](TQLSidenoteItemInfo& B) {
    B.BoxProperties().Height = 5000;
    B.BoxPosition().HorizontalAnchor = qlhanPage;
    B.BoxPosition().VerticalAnchor = qlvanPage;
    B.BoxPosition().HorizontalOffset = 10;
    B.BoxPosition().VerticalOffset = 10;
  };
  TBoxedReport T(6, 3, 2, Tall);
  EXPECT_EQ(T.H.PagesCount(), 2);
  auto Sheet = T.Sheet(1);
  EXPECT_EQ(BoxBounds(*Sheet), (TRect{10, 10, 60, T.SheetHeight()}));
  EXPECT_TRUE(BoxBounds(*T.Sheet(2)).IsEmpty());
}

// A side note's box stands where a text box's would; the side note shows its number in the
// text, a text box's mark prints nothing.
TEST(SidenotePages, SideNotesShowTheirNumberTextBoxesNoMark) {
  for (bool SideNote : {true, false}) {
    SCOPED_TRACE(SideNote ? "side note" : "text box");
    TBoxedReport R(3, 10, 1, [](TQLSidenoteItemInfo& B) {
      B.BoxPosition().HorizontalAnchor = qlhanPage;
      B.BoxPosition().VerticalAnchor = qlvanPage;
      B.BoxPosition().HorizontalOffset = 20;
      B.BoxPosition().VerticalOffset = 30;
    }, false, u"", SideNote);
    QLNumberNotes(R.H.ReportData());
    R.H.Init(R.FormatCanvas, kTextWidth);
    while (R.H.FormatNextPage(R.PageHeight)) {
    }
    auto Sheet = R.Sheet(1);
    EXPECT_EQ(BoxBounds(*Sheet), (TRect{20, 30, 70, 60}));
    const TQLDrawLineInfo* Ref = R.BoxDrawItem();
    ASSERT_NE(Ref, nullptr);
    const int32_t X = kPaperLeft + Ref->Left, Y = kPaperTop + kInset;
    const int Ink = DarkPixels(*Sheet, Rect(X, Y, X + 12, Y + R.LineHeight));
    if (SideNote)
      EXPECT_GT(Ink, 5);
    else
      EXPECT_EQ(Ink, 0);
  }
}

// A box of automatic height is exactly as tall as its text; in a taller box the text stands at
// the top, the middle or the bottom as the box's content alignment says.
TEST(SidenotePages, BoxHeightAndContentAlignment) {
  const auto Page = [](TQLSidenoteItemInfo& B) {
    B.BoxProperties().Width = 200;
    B.BoxPosition().HorizontalAnchor = qlhanPage;
    B.BoxPosition().VerticalAnchor = qlvanPage;
    B.BoxPosition().HorizontalOffset = 10;
    B.BoxPosition().VerticalOffset = 10;
  };
  TBoxedReport Auto(3, 10, 1, [&](TQLSidenoteItemInfo& B) {
    Page(B);
    B.BoxProperties().HeightType = qlbhtAuto;
  }, false, u"Boxed");
  auto Sheet = Auto.Sheet(1);
  EXPECT_EQ(BoxBounds(*Sheet), (TRect{10, 10, 210, 10 + Auto.LineHeight}));
  // In a box 100 pixels high the ink of the one line lies in the top, middle or bottom band.
  for (int Align : {0, 1, 2}) {
    SCOPED_TRACE(Align);
    TBoxedReport R(3, 10, 1, [&](TQLSidenoteItemInfo& B) {
      Page(B);
      B.BoxProperties().Height = 100;
      B.BoxProperties().VAlign = static_cast<TTextLayout>(Align);
    }, false, u"Boxed");
    auto S = R.Sheet(1);
    ASSERT_EQ(BoxBounds(*S), (TRect{10, 10, 210, 110}));
    const int32_t Top = 10 + Align * (100 - R.LineHeight) / 2;
    EXPECT_GT(DarkPixels(*S, Rect(10, Top, 210, Top + R.LineHeight)), 10);
    EXPECT_EQ(DarkPixels(*S, Rect(10, 10, 210, Top)), 0);
    EXPECT_EQ(DarkPixels(*S, Rect(10, Top + R.LineHeight, 210, 110)), 0);
  }
}

// Below the text a box is covered by the text's ink; above it the box covers the text.
TEST(SidenotePages, BelowTheTextIsCoveredAboveTheTextCovers) {
  for (bool Below : {true, false}) {
    SCOPED_TRACE(Below ? "below" : "above");
    TBoxedReport R(3, 10, 1, [Below](TQLSidenoteItemInfo& B) {
      B.BoxProperties().Width = kTextWidth;
      B.BoxPosition().HorizontalAnchor = qlhanMainTextArea;
      B.BoxPosition().VerticalAnchor = qlvanMainTextArea;
      B.BoxPosition().PositionInText = Below ? qlpitBelowText : qlpitAboveText;
    });
    auto Sheet = R.Sheet(1);
    const TRect Box = BoxBounds(*Sheet);
    ASSERT_FALSE(Box.IsEmpty());
    if (Below)
      EXPECT_GT(DarkPixels(*Sheet, Box), 10);
    else
      EXPECT_EQ(DarkPixels(*Sheet, Box), 0);
  }
}

// A semi-transparent box above the text lets the page and the text show through it.
TEST(SidenotePages, SemiTransparentBoxShowsWhatIsBehind) {
  TBoxedReport R(3, 10, 1, [](TQLSidenoteItemInfo& B) {
    B.BoxProperties().Width = kTextWidth;
    B.BoxProperties().Background().Opacity = 50000;
    B.BoxPosition().HorizontalAnchor = qlhanMainTextArea;
    B.BoxPosition().VerticalAnchor = qlvanMainTextArea;
  });
  auto Sheet = R.Sheet(1);
  const TRect Area{kPaperLeft, kPaperTop, kPaperLeft + kTextWidth, kPaperTop + 40};
  int Paper = 0, Text = 0, Opaque = 0;
  for (int y = Area.Top; y < Area.Bottom; ++y)
    for (int x = Area.Left; x < Area.Right; ++x) {
      const TColor C = Sheet->GetPixel(x, y);
      const int Red = C & 0xFF, Green = (C >> 8) & 0xFF;
      if (IsBoxColor(C)) ++Opaque;
      if (Red > 200 && Green >= 100 && Green <= 160) ++Paper;  // white under half red
      if (Red < 160 && Green < 60) ++Text;                      // black under half red
    }
  EXPECT_EQ(Opaque, 0);
  EXPECT_GT(Paper, 5000);
  EXPECT_GT(Text, 10);
}

// Inner and outer margins swap sides between odd and even pages; with mirrored margins the
// even pages' text area starts where the odd pages' right margin was.
TEST(SidenotePages, InnerOuterAndMirroredMargins) {
  const TSetBox Inner = [](TQLSidenoteItemInfo& B) {
    B.BoxPosition().HorizontalAnchor = qlhanInnerMargin;
    B.BoxPosition().HorizontalOffset = 0;
    B.BoxPosition().VerticalAnchor = qlvanPage;
  };
  const TSetBox Outer = [](TQLSidenoteItemInfo& B) {
    B.BoxPosition().HorizontalAnchor = qlhanOuterMargin;
    B.BoxPosition().HorizontalOffset = 0;
    B.BoxPosition().VerticalAnchor = qlvanPage;
  };
  // Boxes after line 2 (page 1) and line 5 (page 2) would need two boxes; one box per report,
  // on page 1 or 2 by the line it follows.
  struct Case {
    TSetBox set;
    int line;
    bool mirror;
    int32_t left;
  };
  const int32_t RightMarginStart = kPaperLeft + kTextWidth - kInset;
  const Case cases[] = {
      {Inner, 2, false, 0},                // odd page: the left margin
      {Inner, 5, false, RightMarginStart},  // even page: the right margin
      {Outer, 2, false, RightMarginStart},
      {Outer, 5, false, 0},
      // Mirrored: the even page's left margin is the odd page's right one (50 pixels), so its
      // right margin starts 50 + 300 - the inset from the paper's edge.
      {Inner, 5, true, kPaperRight + kTextWidth - kInset},
      {Outer, 5, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << " mirror " << c.mirror);
    TBoxedReport R(6, 3, c.line, c.set, c.mirror);
    ASSERT_EQ(R.H.PagesCount(), 2);
    const int32_t Page = c.line <= 3 ? 1 : 2;
    auto Sheet = R.Sheet(Page);
    EXPECT_EQ(BoxBounds(*Sheet).Left, c.left);
  }
  // The text of a mirrored even page starts the margins' difference further left; odd pages
  // stay.
  for (bool Mirror : {false, true}) {
    TBoxedReport R(6, 3, 1, [](TQLSidenoteItemInfo& B) { B.BoxProperties().Background().Color = clNone; }, Mirror);
    for (int32_t Page : {1, 2}) {
      auto Sheet = R.Sheet(Page);
      int32_t FirstInk = -1;
      for (int x = 0; x < Sheet->GetWidth() && FirstInk < 0; ++x)
        if (DarkPixels(*Sheet, Rect(x, 0, x + 1, Sheet->GetHeight())) > 0) FirstInk = x;
      const int32_t AreaLeft = Mirror && Page == 2 ? kPaperRight : kPaperLeft;
      EXPECT_GE(FirstInk, AreaLeft) << "page " << Page << " mirror " << Mirror;
      EXPECT_LT(FirstInk, AreaLeft + 12) << "page " << Page << " mirror " << Mirror;
    }
  }
}

// Text boxes read from RTF shapes in a page header and in a table cell: the header's stands on
// every page, the cell's on the page where its table starts; both placed on the paper, their
// text printed inside them.
TEST(SidenotePages, HeaderAndTableCellBoxes) {
  // 567 twips (38 pixels) from the paper's corner, 567 twips square, red, no line.
  const std::string Shape =
      "{\\shp{\\*\\shpinst\\shpleft567\\shptop567\\shpright1134\\shpbottom1134"
      "\\shpbxpage\\shpbypage{\\sp{\\sn fillColor}{\\sv 255}}{\\sp{\\sn fLine}{\\sv 0}}"
      "{\\shptxt X\\par}}}";
  struct Case {
    const char* what;
    std::string before;  // RTF before the six lines of text
    bool everyPage;
  };
  const Case cases[] = {
      {"header", "{\\header Head\\par" + Shape + "}", true},
      {"table cell", "\\trowd\\cellx3000\\intbl A" + Shape + "\\cell\\row\\pard ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TQLStyle Style;
    TQLReportHelper H;
    H.Quillet().SetStyle(&Style);
    auto& P = H.Quillet().GetRTFReadProperties();
    P.TextStyleMode = P.ParaStyleMode = qlrsAddIfNeeded;
    std::string Text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 " + c.before;
    for (int i = 1; i <= 6; ++i) Text += "Line " + std::to_string(i) + "\\par ";
    Text += "}";
    TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
    ASSERT_TRUE(H.Quillet().LoadRTFFromStream(S));
    TBitmap FormatBitmap(1, 1, pf32bit);
    TCanvas FormatCanvas(FormatBitmap);
    H.PaperLeftMargin = kPaperLeft;
    H.PaperRightMargin = kPaperRight;
    H.PaperTopMargin = kPaperTop;
    H.PaperBottomMargin = kPaperBottom;
    H.Init(FormatCanvas, kTextWidth);
    const int32_t LH = H.ReportData().DrawItems.Count() > 1 ? H.ReportData().DrawItems[1]->Height : 17;
    const int32_t PageHeight = 10 + 3 * LH + LH / 2;
    while (H.FormatNextPage(PageHeight)) {
    }
    ASSERT_GE(H.PagesCount(), 2);
    for (int32_t Page = 1; Page <= H.PagesCount(); ++Page) {
      SCOPED_TRACE(Page);
      TBitmap B(kPaperLeft + kTextWidth + kPaperRight, kPaperTop + PageHeight + kPaperBottom,
                pf32bit);
      B.Canvas().Brush().SetColor(clWhite);
      B.Canvas().FillRect(Rect(0, 0, B.GetWidth(), B.GetHeight()));
      H.DrawPageAt(kPaperLeft, kPaperTop, Page, B.Canvas(), true, PageHeight);
      const TRect Box = BoxBounds(B);
      if (!c.everyPage && Page > 1) {
        EXPECT_TRUE(Box.IsEmpty());
        continue;
      }
      EXPECT_NEAR(Box.Left, 38, 1);
      EXPECT_NEAR(Box.Top, 38, 1);
      EXPECT_NEAR(Box.Right, 76, 1);
      EXPECT_NEAR(Box.Bottom, 76, 1);
      EXPECT_GT(DarkPixels(B, Box), 5);  // the box's "X"
    }
  }
}

namespace {

// Page 1 of an RTF document laid out by the report helper on the sheet above.
std::unique_ptr<TBitmap> DrawRtfPage(const std::string& Body, int32_t& LineHeight) {
  TQLStyle Style;
  TQLReportHelper H;
  H.Quillet().SetStyle(&Style);
  auto& P = H.Quillet().GetRTFReadProperties();
  P.TextStyleMode = P.ParaStyleMode = qlrsAddIfNeeded;
  const std::string Text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 " + Body + "}";
  TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
  EXPECT_TRUE(H.Quillet().LoadRTFFromStream(S));
  TBitmap FormatBitmap(1, 1, pf32bit);
  TCanvas FormatCanvas(FormatBitmap);
  H.PaperLeftMargin = kPaperLeft;
  H.PaperRightMargin = kPaperRight;
  H.PaperTopMargin = kPaperTop;
  H.PaperBottomMargin = kPaperBottom;
  H.Init(FormatCanvas, kTextWidth);
  // The height of the document's last line (a plain paragraph).
  const int32_t N = H.ReportData().DrawItems.Count();
  LineHeight = N > 0 ? H.ReportData().DrawItems[N - 1]->Height : 17;
  const int32_t PageHeight = 400;
  while (H.FormatNextPage(PageHeight)) {
  }
  auto B = std::make_unique<TBitmap>(kPaperLeft + kTextWidth + kPaperRight,
                                     kPaperTop + PageHeight + kPaperBottom, pf32bit);
  B->Canvas().Brush().SetColor(clWhite);
  B->Canvas().FillRect(Rect(0, 0, B->GetWidth(), B->GetHeight()));
  H.DrawPageAt(kPaperLeft, kPaperTop, 1, B->Canvas(), true, PageHeight);
  return B;
}

// The ink of the lowest run of dark rows at or right of x = FromX.
TRect LowestInk(TBitmap& B, int32_t FromX) {
  auto Dark = [&](int x, int y) {
    const TColor C = B.GetPixel(x, y);
    return (C & 0xFF) < 100 && ((C >> 8) & 0xFF) < 100 && ((C >> 16) & 0xFF) < 100;
  };
  int Bottom = -1, Top = -1;
  for (int y = B.GetHeight() - 1; y >= 0; --y) {
    bool Any = false;
    for (int x = FromX; x < B.GetWidth() && !Any; ++x) Any = Dark(x, y);
    if (Any && Bottom < 0) Bottom = y + 1;
    if (Bottom >= 0 && !Any) {
      Top = y + 1;
      break;
    }
  }
  TRect R{INT32_MAX, Top, INT32_MIN, Bottom};
  for (int y = std::max(Top, 0); y < Bottom; ++y)
    for (int x = FromX; x < B.GetWidth(); ++x)
      if (Dark(x, y)) R.Left = std::min(R.Left, x), R.Right = std::max(R.Right, x + 1);
  return R;
}

}  // namespace

// A box in a table cell stands by its reference inside the cell: by the character across
// and its paragraph down, or, kept to the cell, with the cell's content area for the text
// area; let out of the cell, the page's text area is the text area again.
TEST(SidenotePages, BoxesInTableCellsStandByTheirCell) {
  // Two rows of two 2000-twip cells; the box's reference opens the second row's second cell.
  auto Doc = [](const std::string& Shape) {
    const std::string Row = "\\trowd\\trgaph0\\cellx2000\\cellx4000";
    return Row + "\\intbl A\\cell B\\cell\\row" + Row + "\\intbl C\\cell " + Shape +
           "D\\cell\\row\\pard After\\par ";
  };
  auto Shape = [](int Offset, int PosRelH, int PosRelV, int InCell) {
    const std::string O = std::to_string(Offset), E = std::to_string(Offset + 300);
    return "{\\shp{\\*\\shpinst\\shpleft" + O + "\\shptop" + O + "\\shpright" + E + "\\shpbottom" +
           E + "{\\sp{\\sn posrelh}{\\sv " + std::to_string(PosRelH) + "}}{\\sp{\\sn posrelv}{\\sv " +
           std::to_string(PosRelV) + "}}{\\sp{\\sn fLayoutInCell}{\\sv " + std::to_string(InCell) +
           "}}{\\sp{\\sn fBehindDocument}{\\sv 1}}{\\sp{\\sn fillColor}{\\sv 255}}"
           "{\\sp{\\sn fLine}{\\sv 0}}{\\shptxt \\par}}}";
  };
  int32_t LH = 0;
  // Where the cell's "D" stands without a box.
  auto Plain = DrawRtfPage(Doc(""), LH);
  const int32_t Column2 = kPaperLeft + kInset + 120;
  const TRect D = LowestInk(*Plain, Column2);
  ASSERT_GT(D.Left, Column2);
  ASSERT_GT(D.Top, kPaperTop + LH);  // the second row

  // Character across, paragraph down: the box's corner at the reference's.
  auto ByRef = DrawRtfPage(Doc(Shape(0, 3, 2, 1)), LH);
  const TRect R = BoxBounds(*ByRef);
  ASSERT_FALSE(R.IsEmpty());
  EXPECT_GE(D.Left - R.Left, 0);
  EXPECT_LE(D.Left - R.Left, 3);
  EXPECT_GE(D.Top - R.Top, 0);
  EXPECT_LT(D.Top - R.Top, LH);

  // Kept to the cell, 10 pixels into its content area both ways.
  auto InCell = DrawRtfPage(Doc(Shape(150, 0, 0, 1)), LH);
  const TRect C = BoxBounds(*InCell);
  ASSERT_FALSE(C.IsEmpty());
  EXPECT_NEAR(C.Left, R.Left + 10, 1);
  EXPECT_NEAR(C.Top, R.Top + 10, 1);
  EXPECT_NEAR(C.Right - C.Left, 20, 1);

  // Let out of the cell: 10 pixels into the page's text area.
  auto OutOfCell = DrawRtfPage(Doc(Shape(150, 0, 0, 0)), LH);
  const TRect O = BoxBounds(*OutOfCell);
  ASSERT_FALSE(O.IsEmpty());
  EXPECT_NEAR(O.Left, kPaperLeft + kInset + 10, 1);
  EXPECT_NEAR(O.Top, kPaperTop + kInset + 10, 1);
}

// A box in a cell of a table nested in a cell stands by its reference inside the nested cell,
// as one in a table's own cell does, and, kept to its cell, by the nested cell's areas.
TEST(SidenotePages, BoxesInNestedTablesStandByTheirCell) {
  // One 4000-twip cell holding a line, then a table of two 2000-twip cells; the box's
  // reference opens the nested table's second cell.
  auto Doc = [](const std::string& Shape) {
    return "\\trowd\\trgaph0\\cellx4000\\pard\\intbl X\\par\\pard\\intbl\\itap2 C\\nestcell " +
           Shape +
           "D\\nestcell{\\*\\nesttableprops\\trowd\\trgaph0\\cellx2000\\cellx4000\\nestrow}"
           "{\\nonesttables\\par}\\pard\\intbl\\itap1 \\cell\\row\\pard A\\par ";
  };
  auto Shape = [](int Offset, int PosRel) {
    const std::string O = std::to_string(Offset), E = std::to_string(Offset + 300);
    const std::string R = std::to_string(PosRel);
    return "{\\shp{\\*\\shpinst\\shpleft" + O + "\\shptop" + O + "\\shpright" + E + "\\shpbottom" +
           E + "{\\sp{\\sn posrelh}{\\sv " + R + "}}{\\sp{\\sn posrelv}{\\sv " +
           (PosRel == 3 ? std::string("2") : R) +
           "}}{\\sp{\\sn fBehindDocument}{\\sv 1}}{\\sp{\\sn fillColor}{\\sv 255}}"
           "{\\sp{\\sn fLine}{\\sv 0}}{\\shptxt \\par}}}";
  };
  int32_t LH = 0;
  auto Plain = DrawRtfPage(Doc(""), LH);
  const int32_t Column2 = kPaperLeft + kInset + 120;
  const TRect D = LowestInk(*Plain, Column2);
  ASSERT_GT(D.Left, Column2);
  ASSERT_GT(D.Top, kPaperTop + LH);  // below the outer cell's first line

  // Character across, paragraph down: the box's corner at the reference's.
  auto ByRef = DrawRtfPage(Doc(Shape(0, 3)), LH);
  const TRect R = BoxBounds(*ByRef);
  ASSERT_FALSE(R.IsEmpty());
  EXPECT_GE(D.Left - R.Left, 0);
  EXPECT_LE(D.Left - R.Left, 3);
  EXPECT_GE(D.Top - R.Top, 0);
  EXPECT_LT(D.Top - R.Top, LH);

  // Kept to the nested cell, 10 pixels into its content area both ways.
  auto InCell = DrawRtfPage(Doc(Shape(150, 0)), LH);
  const TRect C = BoxBounds(*InCell);
  ASSERT_FALSE(C.IsEmpty());
  EXPECT_NEAR(C.Left, R.Left + 10, 1);
  EXPECT_NEAR(C.Top, R.Top + 10, 1);
  EXPECT_NEAR(C.Right - C.Left, 20, 1);
}

// A box kept to its cell takes shares of the text area from the cell's content area; let out
// of the cell it takes them from the page's text area.
TEST(SidenotePages, RelativeSizesInCellsAreSharesOfTheCell) {
  auto Doc = [](int Tenths, int InCell) {
    const std::string Row = "\\trowd\\trgaph0\\cellx2000\\cellx4000";
    const std::string Shape =
        "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright300\\shpbottom300"
        "{\\sp{\\sn posrelh}{\\sv 3}}{\\sp{\\sn posrelv}{\\sv 2}}{\\sp{\\sn fLayoutInCell}{\\sv " +
        std::to_string(InCell) + "}}{\\sp{\\sn sizerelh}{\\sv 0}}{\\sp{\\sn pctHoriz}{\\sv " +
        std::to_string(Tenths) +
        "}}{\\sp{\\sn fBehindDocument}{\\sv 1}}{\\sp{\\sn fillColor}{\\sv 255}}"
        "{\\sp{\\sn fLine}{\\sv 0}}{\\shptxt \\par}}}";
    return Row + "\\intbl A\\cell " + Shape + "B\\cell\\row\\pard After\\par ";
  };
  int32_t LH = 0;
  const auto Width = [&](int Tenths, int InCell) {
    auto Page = DrawRtfPage(Doc(Tenths, InCell), LH);
    const TRect R = BoxBounds(*Page);
    EXPECT_FALSE(R.IsEmpty());
    return R.Right - R.Left;
  };
  // A 2000-twip cell is 133 pixels wide, its content a little less.
  const int32_t Whole = Width(1000, 1);
  EXPECT_GT(Whole, 110);
  EXPECT_LE(Whole, 134);
  EXPECT_NEAR(Width(500, 1), Whole / 2, 1);
  // The page's text area: the text width less the viewer's margins.
  EXPECT_NEAR(Width(500, 0), (kTextWidth - 2 * kInset) / 2, 1);
}
