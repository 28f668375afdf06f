// The viewer and its scrolling window without a display: scroll-bar state, positions, wheel
// and keys, the adaptive vertical step, vertical alignment, loading, buffered painting, and the
// display options (marks, page breaks, checkpoints, hidden text) and hyperlink hover it paints.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"
#include "platform/graphics/ImageList.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/layout/paint/QLPaint.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/RichTextTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ViewerPaint.h"

namespace vellumo::rtf {
namespace {

// A scroller with a window of the given client size, as a widget would make it.
struct TWindowedScroller : TQLScroller {
  TWindowedScroller(int32_t W, int32_t H) {
    CreateWnd();
    SetClientSize(W, H);
  }
};

TEST(ViewerScroller, UpdateScrollBarsSetsRangesPagesAndClampsPosition) {
  TWindowedScroller S(300, 200);
  ASSERT_EQ(S.GetVSmallStep(), 10);
  S.VPos = 45;
  S.UpdateScrollBars(900, 50, true, true);
  const TQLScrollBarInfo& H = S.ScrollBar(qlsbHorizontal);
  const TQLScrollBarInfo& V = S.ScrollBar(qlsbVertical);
  EXPECT_EQ(H.Min, 0);
  EXPECT_EQ(H.Max, 899);
  EXPECT_EQ(H.Page, 300);
  EXPECT_EQ(V.Min, 0);
  EXPECT_EQ(V.Max, 49);
  EXPECT_EQ(V.Page, 20);
  EXPECT_EQ(S.VPos, 30);
  EXPECT_EQ(V.Pos, 30);
  EXPECT_EQ(S.GetVScrollMax(), 30);
  EXPECT_EQ(S.GetHScrollMax(), 600);
}

TEST(ViewerScroller, NothingHappensWithoutAWindow) {
  TQLScroller S;
  S.SetClientSize(300, 200);
  S.VPos = 7;
  S.UpdateScrollBars(900, 50, true, true);
  EXPECT_EQ(S.YSize, 0);
  S.SetVPos(3, true);
  EXPECT_EQ(S.VPos, 7);
}

TEST(ViewerScroller, HiddenBarHasRangeZeroToOneAndPageTwo) {
  TWindowedScroller S(300, 200);
  S.UpdateScrollBars(900, 50, true, true);
  S.SetVScrollVisible(false);
  S.SetHScrollVisible(false);
  for (TQLScrollBarKind K : {qlsbVertical, qlsbHorizontal}) {
    const TQLScrollBarInfo& B = S.ScrollBar(K);
    EXPECT_EQ(B.Min, 0);
    EXPECT_EQ(B.Max, 1);
    EXPECT_EQ(B.Page, 2);
    EXPECT_EQ(B.Pos, 0);
  }
  // Without the bar the position is still clamped to the document.
  S.SetVPos(1000, true);
  EXPECT_EQ(S.VPos, 30);
  S.SetVPos(-5, true);
  EXPECT_EQ(S.VPos, 0);
}

TEST(ViewerScroller, LinesPagesKeysAndThumb) {
  TWindowedScroller S(300, 200);
  S.UpdateScrollBars(900, 50, true, true);
  int Scrolled = 0, ScrolledBy = 0;
  S.OnScrollWindow = [&](int32_t, int32_t DY) {
    ++Scrolled;
    ScrolledBy = DY;
  };
  S.WMVScroll(SB_LINEDOWN, 0);
  EXPECT_EQ(S.VPos, 1);
  EXPECT_EQ(ScrolledBy, -10);  // one step of 10 pixels: the content moves up
  S.WMHScroll(SB_LINERIGHT, 0);
  EXPECT_EQ(S.HPos, 10);
  S.WMVScroll(SB_PAGEDOWN, 0);
  EXPECT_EQ(S.VPos, 21);
  S.WMVScroll(SB_BOTTOM, 0);
  EXPECT_EQ(S.VPos, 30);
  uint16_t Key = VK_HOME;
  S.KeyDown(Key, 0);
  EXPECT_EQ(S.VPos, 0);
  S.SetTracking(false);
  S.WMVScroll(SB_THUMBTRACK, 12);
  EXPECT_EQ(S.VPos, 0);
  S.WMVScroll(SB_THUMBPOSITION, 12);
  EXPECT_EQ(S.VPos, 12);
  const int Before = Scrolled;
  S.WMVScroll(SB_THUMBPOSITION, 12);  // no change: no repaint
  EXPECT_EQ(Scrolled, Before);
  S.KeyboardScroll = false;
  Key = VK_END;
  S.KeyDown(Key, 0);
  EXPECT_EQ(S.VPos, 12);
}

TEST(ViewerScroller, WheelStepsAndSettings) {
  struct TCase {
    int32_t WheelStep, Lines;
    bool Consumed;
    int32_t Moved;
  };
  const TCase Cases[] = {
      {2, 3, true, 2},    // one notch: WheelStep steps
      {2, 1, true, 1},    // 2 x 1 / 3 rounds to 1
      {3, 1, true, 1},    // 1 exactly
      {2, -1, true, 20},  // a page per notch: client height / step
      {0, 3, false, 0},   // wheel scrolling off: not consumed
      {2, 0, false, 0},   // the desktop says no lines
  };
  for (const TCase& C : Cases) {
    TWindowedScroller S(300, 200);
    S.UpdateScrollBars(900, 50, true, true);
    S.SetVPos(5, true);
    S.SetWheelStep(C.WheelStep);
    S.WheelScrollLines = C.Lines;
    EXPECT_EQ(S.DoMouseWheelDown(), C.Consumed) << C.WheelStep << " " << C.Lines;
    EXPECT_EQ(S.VPos, 5 + C.Moved) << C.WheelStep << " " << C.Lines;
    S.DoMouseWheelUp();
    EXPECT_EQ(S.VPos, 5) << C.WheelStep << " " << C.Lines;
  }
}

// ---- the viewer

// A root document that counts its painting and may fail while painting.
struct TProbeData : TQuilletQLData {
  using TQuilletQLData::TQuilletQLData;
  void PaintTo(TCanvas& Canvas, const TRect& R) override {
    ++Paints;
    if (Fail) throw Exception("broken item");
    Canvas.FillColorRect(R, clYellow);
  }
  int Paints = 0;
  bool Fail = false;
};

struct TViewer : TQuillet {
  explicit TViewer(int32_t W = 300, int32_t H = 200)
      : TQuillet([](TCustomQuillet& Q) { return std::make_unique<TProbeData>(Q); }) {
    SetName("Quillet1");
    CreateWnd();
    SetClientSize(W, H);
  }
  TProbeData& Probe() { return static_cast<TProbeData&>(Data()); }
};

using testsupport::DarkPixels;

TEST(Viewer, AdaptiveVerticalStep) {
  struct TCase {
    int32_t FromHeight, ToHeight, Step;
  };
  const TCase Cases[] = {
      {0, 320000, 10},       // 32000 steps is not above the limit
      {0, 320011, 11},       // 320011 div 10 = 32001; div 10 still above
      {0, 700000, 22},       // div 32000 = 21, div 21 = 33333
      {700000, 300000, 10},  // shrinking back under the limit returns to 10
      {700000, 400000, 22},  // 400000 div 10 = 40000 is still above it
  };
  for (const TCase& C : Cases) {
    TViewer Q;
    if (C.FromHeight) {
      Q.Data().DocumentHeight = C.FromHeight;
      Q.Data().AdjustVScrollUnits();
    }
    Q.Data().DocumentHeight = C.ToHeight;
    Q.Data().AdjustVScrollUnits();
    EXPECT_EQ(Q.GetVSmallStep(), C.Step) << C.FromHeight << " -> " << C.ToHeight;
  }
}

TEST(Viewer, SetVSmallStepLimits) {
  TViewer Q;
  Q.SetVSmallStep(0);
  EXPECT_EQ(Q.GetVSmallStep(), 10);
  Q.SetVSmallStep(-3);
  EXPECT_EQ(Q.GetVSmallStep(), 10);
  Q.Data().DocumentHeight = 700000;
  Q.SetVSmallStep(20);  // 35000 positions with the bar shown: refused
  EXPECT_EQ(Q.GetVSmallStep(), 10);
  Q.SetVSmallStep(22);
  EXPECT_EQ(Q.GetVSmallStep(), 22);
  Q.SetVScrollVisible(false);
  Q.SetVSmallStep(5);  // without the bar the range is not a limit
  EXPECT_EQ(Q.GetVSmallStep(), 5);
}

TEST(Viewer, VerticalAlignmentMovesShortDocumentsOnly) {
  struct TCase {
    TTextLayout Align;
    int32_t Height, Extra;
  };
  const TCase Cases[] = {
      {tlCenter, 100, 100}, {tlCenter, 400, 0}, {tlBottom, 100, 200}, {tlTop, 100, 0}};
  for (const TCase& C : Cases) {
    TViewer Q(300, 300);
    Q.SetVAlign(C.Align);
    Q.Data().DocumentHeight = C.Height;
    EXPECT_EQ(Q.Data().GetQLDataExtraVOffs(), C.Extra) << int(C.Align) << " " << C.Height;
    EXPECT_EQ(Q.ClientToDocument(TPoint{0, C.Extra}).Y, 0);
  }
}

TEST(Viewer, AreaSizeRoundsHeightUpToWholeSteps) {
  TViewer Q;
  Q.Data().SetDocumentAreaSize(310, 1001, true, true);
  EXPECT_EQ(Q.YSize, 101);
  EXPECT_EQ(Q.XSize, 310);
  EXPECT_EQ(Q.Data().GetFullDocumentHeight(), 1010);
}

TEST(Viewer, ScrollToIsIgnoredWhileScrollingIsSuspended) {
  TViewer Q;
  Q.UpdateScrollBars(300, 100, true, true);
  Q.Data().ScrollTo(200, true);
  EXPECT_EQ(Q.VPos, 20);
  Q.Data().State.Include(qlstNoScroll);
  Q.Data().ScrollTo(500, true);
  Q.Data().HScrollTo(50);
  EXPECT_EQ(Q.VPos, 20);
  EXPECT_EQ(Q.HPos, 0);
}

TEST(Viewer, WithoutStylePaintsOnlyTheMessage) {
  TViewer Q;
  auto B = testsupport::PaintViewer(Q);
  EXPECT_EQ(Q.Probe().Paints, 0);
  // Text at the top left on the window colour; nothing below the two message lines.
  EXPECT_GT(DarkPixels(*B, Rect(0, 0, 300, 30)), 20);
  EXPECT_EQ(DarkPixels(*B, Rect(0, 60, 300, 200)), 0);
  EXPECT_EQ(B->GetPixel(299, 199), ColorToRGB(clWindow));
  // The text drawn is the message, recorded as written.
  {
    TMetafile M;
    {
      TMetafileCanvas MC(M);
      Q.Paint(MC);
    }
    std::u16string Drawn;
    for (const TEmfRecord& R : M.Records()) {
      if (R.Type != EMR_EXTTEXTOUTW || R.Size < 52) continue;
      uint32_t Chars = 0, Offs = 0;
      std::memcpy(&Chars, R.Data + 44, 4);
      std::memcpy(&Offs, R.Data + 48, 4);
      ASSERT_LE(uint64_t(Offs) + 2ull * Chars, R.Size);
      for (uint32_t i = 0; i < Chars; ++i) {
        char16_t Ch;
        std::memcpy(&Ch, R.Data + Offs + 2 * i, 2);
        Drawn += Ch;
      }
      Drawn += u' ';
    }
    EXPECT_EQ(Drawn.find(u"Style is not defined"), 0u) << WideToUtf8(Drawn);
  }

  TQLStyle Style;
  Q.SetStyle(&Style);
  Q.Format();
  testsupport::PaintViewer(Q);
  EXPECT_EQ(Q.Probe().Paints, 1);
}

TEST(Viewer, PaintingFailureShowsTheErrorLineOnly) {
  TViewer Q;
  TQLStyle Style;
  Q.SetStyle(&Style);
  Q.Probe().Fail = true;
  auto B = testsupport::PaintViewer(Q);
  EXPECT_GT(testsupport::ColorPixels(*B, Rect(0, 0, 150, 20), clRed), 10);
  // Below the error line the background, never a half-painted document.
  EXPECT_EQ(DarkPixels(*B, Rect(0, 40, 300, 200)), 0);
}

TEST(Viewer, LoadRTFKeepsWhatWasReadAndAppends) {
  namespace ts = vellumo::testsupport;
  ts::TTempDir Dir;
  const std::string Good = Dir / "good.rtf", Bad = Dir / "bad.rtf";
  testing::WriteFile(Good, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 First document\\par}");
  testing::WriteFile(Bad, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Read before\\par {\\b\\'");
  TViewer Q;
  TQLStyle Style;
  Q.SetStyle(&Style);
  EXPECT_FALSE(Q.LoadRTF(Dir / "missing.rtf"));
  EXPECT_EQ(Q.Data().ItemCount(), 0);
  ASSERT_TRUE(Q.LoadRTF(Good));
  const int32_t After1 = Q.Data().ItemCount();
  ASSERT_GT(After1, 0);
  EXPECT_EQ(Q.Data().GetItemTextW(0), u"First document");
  EXPECT_FALSE(Q.LoadRTF(Bad));
  ASSERT_GT(Q.Data().ItemCount(), After1);
  EXPECT_EQ(Q.Data().GetItemTextW(After1), u"Read before");
  Q.Clear();
  EXPECT_EQ(Q.Data().ItemCount(), 0);
}

TEST(Viewer, FormatOfEmptyDocumentSizesTheScrollRange) {
  TViewer Q(300, 200);
  TQLStyle Style;
  Q.SetStyle(&Style);
  int Invalidated = 0;
  Q.OnInvalidate = [&] { ++Invalidated; };
  Q.Format();
  EXPECT_EQ(Q.Data().DocumentHeight, 10);  // the two margins of 5
  EXPECT_EQ(Q.YSize, 1);
  EXPECT_GE(Invalidated, 1);
}


// A real viewer on a sheet that gives each mark a colour no text has: special characters red,
// page-break lines blue, checkpoints lime; text style 1 is a hyperlink that turns red under
// the mouse, text style 2 is hidden.
struct TMarkedViewer {
  TMarkedViewer() {
    while (Style.TextStyles().Count() < 3) Style.TextStyles().Add();
    Style.TextStyles()[1].Jump = true;
    Style.TextStyles()[1].HoverColor = clRed;
    Style.TextStyles()[2].Options.Include(qlteoHidden);
    Style.SpecialCharactersColor = clRed;
    Style.PageBreakColor = clBlue;
    Style.CheckpointColor = clLime;
    Q.SetName("Quillet1");
    Q.CreateWnd();
    Q.SetClientSize(300, 200);
    Q.SetStyle(&Style);
  }
  // Formats and paints (formatting forgets the hyperlink under the mouse).
  std::unique_ptr<TBitmap> FormatAndPaint() {
    Q.Format();
    return testsupport::PaintViewer(Q);
  }
  TQLStyle Style;
  TQuillet Q;
};

const TRect kWhole{0, 0, 300, 200};

bool Reddish(TColor C) {
  C = ColorToRGB(C);
  return (C & 0xFF) > 150 && ((C >> 8) & 0xFF) < 110 && ((C >> 16) & 0xFF) < 110;
}

TEST(ViewerPaint, DisplayOptionsReachThePainter) {
  struct TCase {
    const char* Name;
    TQLOptions Add, Remove;
    bool NoSpecialCharacters;  // the document hides the marks for itself
    bool Marks, PageBreak, Checkpoint;
  };
  const TCase Cases[] = {
      {"defaults: page breaks only", {}, {}, false, false, true, false},
      {"no page breaks", {}, {qloShowPageBreaks}, false, false, false, false},
      {"special characters", {qloShowSpecialCharacters}, {}, false, true, true, false},
      {"special characters hidden by the document", {qloShowSpecialCharacters}, {}, true, false,
       true, false},
      {"checkpoints", {qloShowCheckpoints}, {}, false, false, true, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMarkedViewer V;
    V.Q.AddNamedCheckpoint(u"top");
    V.Q.AddNL(u"First line", 0, 0);
    V.Q.AddNL(u"Second line", 0, 0);
    V.Q.GetItem(V.Q.ItemCount() - 1)->SetPageBreakBefore(true);
    for (int32_t o = 0; o < 32; ++o) {
      if (C.Add.Has(TQLOption(o))) V.Q.Options.Include(TQLOption(o));
      if (C.Remove.Has(TQLOption(o))) V.Q.Options.Exclude(TQLOption(o));
    }
    if (C.NoSpecialCharacters) V.Q.Data().State.Include(qlstNoSpecialCharacters);
    auto B = V.FormatAndPaint();
    EXPECT_EQ(testsupport::CountPixels(*B, kWhole, Reddish) > 0, C.Marks);
    EXPECT_EQ(testsupport::ColorPixels(*B, kWhole, clBlue) > 20, C.PageBreak);
    EXPECT_EQ(testsupport::ColorPixels(*B, kWhole, clLime) > 20, C.Checkpoint);
    // The text is there in every case.
    EXPECT_GT(DarkPixels(*B, kWhole), 30);
  }
}

TEST(ViewerPaint, HiddenTextIsPaintedOnlyWhenShown) {
  int Ink[2];
  for (bool Show : {false, true}) {
    TMarkedViewer V;
    V.Q.AddNL(u"Shown", 0, 0);
    V.Q.Add(u" and hidden words here", 2);
    if (Show) V.Q.Options.Include(qloShowHiddenText);
    auto B = V.FormatAndPaint();
    Ink[Show] = testsupport::CountPixels(*B, kWhole, [](TColor C) { return C != ColorToRGB(clWindow); });
  }
  EXPECT_GT(Ink[0], 20);
  EXPECT_GT(Ink[1], Ink[0] * 2);
}

// A viewer of TMarkedViewer's colours with a line of text and a 1 x 2 table whose cells hold
// a word each; the first cell's word has a checkpoint.
struct TTableViewer : TMarkedViewer {
  TTableViewer() {
    Q.AddNL(u"Above", 0, 0);
    auto Owned = std::make_unique<TQLTableItemInfo>(1, 2, &Q.Data());
    T = Owned.get();
    T->Inserting(&Q.Data());
    T->GetCell(0, 0)->AddNamedCheckpointExTag(u"in a cell", false, u"");
    T->GetCell(0, 0)->AddNL(u"one", 0, 0);
    T->GetCell(0, 1)->AddNL(u"two", 0, 0);
    Q.Data().AddItem(u"", std::move(Owned));
    Q.Format();
  }
  // Cell (0, Col) in client coordinates.
  TRect CellBox(int32_t Col) {
    TQuilletQLData& D = Q.Data();
    for (int32_t i = 0; i < D.DrawItems.Count(); ++i)
      if (D.DrawItems[i]->ItemNo == 1) {
        const TQLTableCellData& C = *T->GetCell(0, Col);
        const int32_t L = D.DrawItems[i]->Left + C.FLeft, Top = D.DrawItems[i]->Top + C.FTop;
        return TRect{L, Top, L + C.FWidth, Top + C.FHeight};
      }
    ADD_FAILURE() << "the table has no draw item";
    return TRect{};
  }
  TQLTableItemInfo* T = nullptr;
};

TEST(ViewerPaint, TableCellsShowTheMarksAndCheckpointsOfTheWindow) {
  struct TCase {
    const char* Name;
    bool Marks, Checkpoints;  // options of the viewer
    bool SecondHides;         // the second cell hides the marks for itself
    bool Want[2];             // marks in each cell
    bool WantCheckpoint;      // in the first cell
  };
  const TCase Cases[] = {
      {"nothing shown", false, false, false, {false, false}, false},
      {"marks", true, false, false, {true, true}, false},
      {"marks, one cell hides them", true, false, true, {true, false}, false},
      {"checkpoints", false, true, false, {false, false}, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTableViewer V;
    if (C.Marks) V.Q.Options.Include(qloShowSpecialCharacters);
    if (C.Checkpoints) V.Q.Options.Include(qloShowCheckpoints);
    if (C.SecondHides) V.T->GetCell(0, 1)->State.Include(qlstNoSpecialCharacters);
    auto B = testsupport::PaintViewer(V.Q);
    for (int32_t Col = 0; Col < 2; ++Col)
      EXPECT_EQ(testsupport::CountPixels(*B, V.CellBox(Col), Reddish) > 0, C.Want[Col]) << Col;
    EXPECT_EQ(testsupport::ColorPixels(*B, V.CellBox(0), clLime) > 5, C.WantCheckpoint);
    EXPECT_GT(DarkPixels(*B, V.CellBox(1)), 10);
  }
}

TEST(ViewerPaint, ASelectedCellTakesTheColoursOfTheWindowsFocus) {
  for (bool Focused : {false, true}) {
    SCOPED_TRACE(Focused);
    TTableViewer V;
    V.Style.SelColor = clYellow;
    V.Style.InactiveSelColor = clAqua;
    V.Style.SelTextColor = clBlue;
    V.Style.InactiveSelTextColor = clFuchsia;
    V.Q.SetFocused(Focused);
    V.T->GetCell(0, 0)->State.Include(qlstCompletelySelected);
    auto B = testsupport::PaintViewer(V.Q);
    const TRect Box = V.CellBox(0);
    const TColor Back = Focused ? clYellow : clAqua, Other = Focused ? clAqua : clYellow;
    const TColor Ink = Focused ? clBlue : clFuchsia, OtherInk = Focused ? clFuchsia : clBlue;
    EXPECT_GT(testsupport::ColorPixels(*B, Box, Back), 100);
    EXPECT_EQ(testsupport::ColorPixels(*B, kWhole, Other), 0);
    EXPECT_GT(testsupport::NearColorPixels(*B, Box, Ink, 40), 5);
    EXPECT_EQ(testsupport::NearColorPixels(*B, kWhole, OtherInk, 40), 0);
    // The other cell is not selected.
    EXPECT_EQ(testsupport::ColorPixels(*B, V.CellBox(1), Back), 0);
  }
}

TEST(ViewerPaint, CellsDrawnForPrintShowMarksOnlyWhenAskedFor) {
  for (bool InPrint : {false, true}) {
    SCOPED_TRACE(InPrint);
    TTableViewer V;
    V.Q.Options.Include(qloShowSpecialCharacters);
    QLShowSpecialCharactersInPrint = InPrint;
    TBitmap B(300, 200, pf32bit);
    B.Canvas().FillColorRect(kWhole, clWhite);
    TQLStyleDrawing Drawing(V.Style);
    V.T->PaintFullWidth(0, 0, B.Canvas(), TQLItemDrawStates{qlidsPrinting, qlidsPrintSimulation},
                        Drawing, TRect{}, false);
    QLShowSpecialCharactersInPrint = false;
    EXPECT_EQ(testsupport::CountPixels(B, kWhole, Reddish) > 0, InPrint);
    EXPECT_GT(DarkPixels(B, kWhole), 20);
  }
}

TEST(ViewerPaint, TheSpaceDroppedAtAWrapIsMarkedWhenAskedFor) {
  struct TCase {
    const char* Name;
    bool Marks, WrapSpaces, Want;
  };
  const TCase Cases[] = {
      {"marks only", true, false, false},
      {"marks and wrap spaces", true, true, true},
      {"wrap spaces without marks", false, true, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMarkedViewer V;
    V.Q.AddNL(u"wrapping words wrapping words wrapping words wrapping words wrapping words "
              u"wrapping words wrapping words",
              0, 0);
    if (C.Marks) V.Q.Options.Include(qloShowSpecialCharacters);
    V.Q.Format();
    const TQLDrawLines& D = V.Q.Data().DrawItems;
    ASSERT_GE(D.Count(), 2);
    ASSERT_TRUE(D[1]->FromNewLine);
    // The first line's run stops before the dropped space.
    ASSERT_GT(D[1]->Offs, D[0]->Offs + D[0]->Length);
    QLShowWrapSpaces = C.WrapSpaces;
    auto B = testsupport::PaintViewer(V.Q);
    QLShowWrapSpaces = false;
    const TPoint End = V.Q.DocumentToClient(TPoint{D[0]->Left + D[0]->Width, D[0]->Top});
    const int32_t Right = End.X, Top = End.Y;
    const TRect AfterLine{Right, Top, Right + 12, Top + D[0]->Height};
    EXPECT_EQ(testsupport::CountPixels(*B, AfterLine, Reddish) > 0, C.Want);
    // The line's own spaces are marked whenever marks are shown.
    EXPECT_EQ(testsupport::CountPixels(*B, Rect(0, Top, Right, Top + D[0]->Height), Reddish) > 0,
              C.Marks);
  }
}

TEST(ViewerPaint, AHyperlinkUnderTheMouseTakesItsHoverColours) {
  // The text background is drawn with the text, or before it as a pass of its own.
  for (TQLTextBackgroundKind Kind : {qltbkSimple, qltbkItems, qltbkLines}) {
    SCOPED_TRACE(int(Kind));
    TMarkedViewer V;
    V.Style.TextBackgroundKind = Kind;
    V.Style.TextStyles()[1].HoverBackColor = clYellow;
    V.Q.AddNL(u"Plain text", 0, 0);
    V.Q.AddNL(u"A hyperlink", 1, 0);
    auto Before = V.FormatAndPaint();
    EXPECT_EQ(testsupport::CountPixels(*Before, kWhole, Reddish), 0);
    EXPECT_EQ(testsupport::ColorPixels(*Before, kWhole, clYellow), 0);
    const TQLDrawLineInfo& Link = *V.Q.Data().DrawItems[1];
    const TRect LinkBox{Link.Left, Link.Top, Link.Left + Link.Width, Link.Top + Link.Height};
    // Over the hyperlink: it alone turns red on yellow.
    V.Q.MouseMove(0, (LinkBox.Left + LinkBox.Right) / 2, (LinkBox.Top + LinkBox.Bottom) / 2);
    ASSERT_TRUE(V.Q.Data().State.Has(qlstDrawHover));
    auto Over = testsupport::PaintViewer(V.Q);
    EXPECT_GT(testsupport::CountPixels(*Over, LinkBox, Reddish), 10);
    EXPECT_EQ(testsupport::CountPixels(*Over, kWhole, Reddish),
              testsupport::CountPixels(*Over, LinkBox, Reddish));
    EXPECT_GT(testsupport::ColorPixels(*Over, LinkBox, clYellow), 100);
    EXPECT_EQ(testsupport::ColorPixels(*Over, Rect(0, 0, 300, LinkBox.Top), clYellow), 0);
    // Away from it the colours go back.
    V.Q.MouseMove(0, 250, 150);
    auto After = testsupport::PaintViewer(V.Q);
    EXPECT_EQ(testsupport::CountPixels(*After, kWhole, Reddish), 0);
    EXPECT_EQ(testsupport::ColorPixels(*After, kWhole, clYellow), 0);
  }
}

TEST(ViewerPaint, AHotImageShowsItsHoverImageUnderTheMouseAndBlendsWhenSelected) {
  // Image 0 red, image 1 blue.
  TImageList List(6, 4);
  for (TColor c : {TColor(clRed), TColor(clBlue)}) {
    TBitmap Image(6, 4);
    Image.Canvas().FillColorRect(Rect(0, 0, 6, 4), c);
    List.Add(Image);
  }
  TMarkedViewer V;
  V.Q.AddNL(u"Before ", 0, 0);
  auto Hot = std::make_unique<TQLHotspotItemInfo>(0, 1, &List, qlvaBaseline);
  Hot->Spacing = 0;
  Hot->SetSameAsPrev(true);
  TQLHotspotItemInfo* Item = Hot.get();
  V.Q.Data().AddItemAsIsR("", std::move(Hot));
  auto Plain = V.FormatAndPaint();
  const TQLDrawLineInfo& D = *V.Q.Data().DrawItems[Item->DrawItemNo];
  const TRect Box{D.Left, D.Top, D.Left + D.Width, D.Top + D.Height};
  EXPECT_EQ(testsupport::ColorPixels(*Plain, Box, clRed), 24);
  EXPECT_EQ(testsupport::ColorPixels(*Plain, kWhole, clBlue), 0);
  V.Q.MouseMove(0, (Box.Left + Box.Right) / 2, (Box.Top + Box.Bottom) / 2);
  ASSERT_TRUE(V.Q.Data().State.Has(qlstDrawHover));
  auto Over = testsupport::PaintViewer(V.Q);
  EXPECT_EQ(testsupport::ColorPixels(*Over, Box, clBlue), 24);
  EXPECT_EQ(testsupport::ColorPixels(*Over, kWhole, clRed), 0);
  // A wholly selected document draws its images selected: blended, no longer pure red.
  V.Q.MouseMove(0, 250, 150);
  V.Q.Data().State.Include(qlstCompletelySelected);
  auto Selected = testsupport::PaintViewer(V.Q);
  EXPECT_EQ(testsupport::ColorPixels(*Selected, Box, clRed), 0);
}

TEST(ViewerPaint, TheFocusedHyperlinkIsFramed) {
  TMarkedViewer V;
  V.Q.AddNL(u"Plain text", 0, 0);
  V.Q.AddNL(u"First link", 1, 0);
  V.Q.AddNL(u"Second link", 1, 0);
  auto None = V.FormatAndPaint();
  TRect Box[2];
  for (int k = 0; k < 2; ++k) {
    const TQLDrawLineInfo& D = *V.Q.Data().DrawItems[1 + k];
    Box[k] = Rect(D.Left - 1, D.Top - 1, D.Left + D.Width + 1, D.Top + D.Height + 1);
  }
  // Pixels that differ from the unfocused picture, inside and outside the frame of a box.
  auto Changed = [&](TBitmap& B, const TRect& R, int& OnFrame, int& Elsewhere) {
    OnFrame = Elsewhere = 0;
    for (int y = 0; y < B.GetHeight(); ++y)
      for (int x = 0; x < B.GetWidth(); ++x) {
        if (B.GetPixel(x, y) == None->GetPixel(x, y)) continue;
        const bool Frame = x >= R.Left && x < R.Right && y >= R.Top && y < R.Bottom &&
                           (x == R.Left || x == R.Right - 1 || y == R.Top || y == R.Bottom - 1);
        ++(Frame ? OnFrame : Elsewhere);
      }
  };
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    V.Q.Data().DoTabNavigation(false, true);
    ASSERT_EQ(V.Q.Data().FocusedItemNo, 1 + k);
    auto Focused = testsupport::PaintViewer(V.Q);
    int OnFrame, Elsewhere;
    Changed(*Focused, Box[k], OnFrame, Elsewhere);
    // A dotted frame: every other pixel of its perimeter.
    const int Perimeter = 2 * (Box[k].Width() + Box[k].Height()) - 4;
    EXPECT_GE(OnFrame, Perimeter / 2 - 2);
    EXPECT_EQ(Elsewhere, 0);
    // Painting again over the same picture gives the same picture.
    TCanvas C(*Focused);
    V.Q.Paint(C);
    int Again, AgainElsewhere;
    Changed(*Focused, Box[k], Again, AgainElsewhere);
    EXPECT_EQ(Again, OnFrame);
    EXPECT_EQ(AgainElsewhere, 0);
  }
  // Deselecting takes the focus away, and its frame with it.
  V.Q.Deselect();
  EXPECT_EQ(V.Q.Data().FocusedItemNo, -1);
  auto After = testsupport::PaintViewer(V.Q);
  int OnFrame, Elsewhere;
  Changed(*After, Box[1], OnFrame, Elsewhere);
  EXPECT_EQ(OnFrame + Elsewhere, 0);
}

}  // namespace
}  // namespace vellumo::rtf
