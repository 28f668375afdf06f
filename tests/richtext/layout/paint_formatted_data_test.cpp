// Painting formatted documents onto bitmaps: paragraph and text backgrounds against the draw
// items, hidden text, list markers with the split of their width around the marker position,
// tiled document backgrounds, border lines, and the cost of painting one screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "richtext/layout/gi/QLWinGrIn.h"
#include "richtext/layout/paint/QLBackground.h"
#include "richtext/layout/paint/QLPaint.h"
#include "richtext/layout/viewer/QLControlData.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLMarkerDraw.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/routines/QLSymbols.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/styles/QLStyleEntries.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

constexpr TColor kParaBack = 0xF0D0A0;  // light blue
constexpr TColor kTextBack = 0x00FFFF;  // yellow

// UTF-16LE bytes of an ASCII string (the styles are Unicode).
std::string W(const std::string& s) {
  std::string r;
  for (char c : s) r += {c, '\0'};
  return r;
}

bool Dark(TColor c) { return (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 300; }

// Graphic interface that records bitmap placements and alpha fills.
struct TRecordingGI : TQLWinGraphicInterface {
  std::vector<TPoint> Bitmaps;
  std::vector<std::pair<TRect, uint8_t>> Fills;
  void DrawBitmap(TCanvas& Canvas, int32_t X, int32_t Y, TBitmap& bmp) override {
    Bitmaps.push_back({X, Y});
    TQLWinGraphicInterface::DrawBitmap(Canvas, X, Y, bmp);
  }
  void FillRectAlpha(TCanvas& Canvas, const TRect& R, TColor Color, uint8_t Opacity) override {
    Fills.push_back({R, Opacity});
    TQLWinGraphicInterface::FillRectAlpha(Canvas, R, Color, Opacity);
  }
};

struct TDoc : TCustomQLFormattedData {
  TQLStyle* GetQLStyle() override { return &Style; }
  void AddItem(const std::string& Text, int32_t StyleNo, int32_t ParaNo) {
    auto* Item = new TQLTextItemInfo;
    Item->StyleNo = StyleNo;
    Item->ParaNo = ParaNo;
    Item->ItemOptions.Include(qlioUnicode);
    Items().AddObject(W(Text), Item);
  }
  TQLDrawLineInfo& AddDrawItem(int32_t ItemNo, int32_t Left, int32_t Top, int32_t Width,
                               int32_t Height, bool NewLine, bool NewPara) {
    auto D = TQLDrawLineInfo::CreateEx(Left, Top, Width, Height, ItemNo, NewLine);
    D->FromNewPara = NewPara;
    const std::string& T = GetItemTextR(ItemNo);
    D->Offs = T.empty() ? 0 : 1;
    D->Length = static_cast<int32_t>(T.size() / 2);
    if (GetItem(ItemNo)->DrawItemNo < 0) GetItem(ItemNo)->DrawItemNo = DrawItems.Count();
    DrawItems.Add(std::move(D));
    return *DrawItems.Last();
  }
  TQLStyle Style;
};

void White(TBitmap& b) {
  b.Canvas().FillColorRect(Rect(0, 0, b.GetWidth(), b.GetHeight()), clWhite);
}

// A row with at least MinDark dark pixels between X1 and X2 somewhere in Y1..Y2.
bool HasLineRow(TBitmap& b, int X1, int X2, int Y1, int Y2, int MinDark) {
  for (int y = Y1; y <= Y2; ++y) {
    int n = 0;
    for (int x = X1; x < X2; ++x) n += Dark(b.GetPixel(x, y));
    if (n >= MinDark) return true;
  }
  return false;
}

}  // namespace

// "Hello" and "World" share a line of a paragraph with a background; "Secret" between them
// is hidden text. The paragraph background spans the text area from the left margin to the
// right edge of the area over the height of its draw items; the text background covers the
// draw item of the style that has one; hidden text has no draw item and draws nothing,
// until it is shown.
TEST(PaintFormattedData, HiddenTextAndBackgroundsFollowTheDrawItems) {
  for (bool ShowHidden : {false, true}) {
    SCOPED_TRACE(ShowHidden ? "hidden text shown" : "hidden text not shown");
    TDoc D;
    D.Style.TextStyles()[1].Options.Include(qlteoHidden);
    D.Style.TextStyles()[2].BackColor = kTextBack;
    D.Style.ParaStyles()[1].Background().Color = kParaBack;
    D.AddItem("Hello", 0, 1);
    D.AddItem("Secret", 1, 1);
    D.AddItem("World", 2, 1);
    D.AddItem("Next", 0, 0);
    D.AddDrawItem(0, 10, 10, 40, 20, true, true);
    if (ShowHidden) D.AddDrawItem(1, 120, 10, 50, 20, false, false);
    D.AddDrawItem(2, 60, 10, 50, 20, false, false);
    D.AddDrawItem(3, 10, 40, 40, 20, true, true);
    std::vector<std::string> Drawn;
    TQLStyleDrawing Drawing(D.Style);
    Drawing.OnDrawStyleText = [&](TQLStyle&, const TQLStyleTextRun& Run, TCanvas&, bool&) {
      std::string s;
      for (size_t k = 0; k < Run.Text.size(); k += 2) s += Run.Text[k];
      Drawn.push_back(s);
    };
    TQLPaintOptions Opt;
    Opt.LeftMargin = Opt.RightMargin = 5;
    Opt.AreaWidth = 200;
    TBitmap B(220, 70, pf32bit);
    White(B);
    TQLPainter(D, Drawing, Opt).Paint(B.Canvas());

    const std::vector<std::string> Want =
        ShowHidden ? std::vector<std::string>{"Hello", "Secret", "World", "Next"}
                   : std::vector<std::string>{"Hello", "World", "Next"};
    EXPECT_EQ(Drawn, Want);
    // Paragraph background: columns 5..194, rows 10..29.
    struct Probe {
      int x, y;
      TColor want;
    } Probes[] = {{5, 10, kParaBack},  {7, 29, kParaBack},   {194, 12, kParaBack},
                  {4, 12, clWhite},    {195, 12, clWhite},   {7, 9, clWhite},
                  {7, 30, clWhite},    {7, 45, clWhite},     {108, 28, kTextBack},
                  {60, 10, kTextBack}, {111, 28, kParaBack}, {59, 10, kParaBack}};
    for (const Probe& p : Probes)
      EXPECT_EQ(B.GetPixel(p.x, p.y), p.want) << "at " << p.x << "," << p.y;
    // Text was drawn in the first line.
    EXPECT_TRUE(HasLineRow(B, 10, 50, 10, 29, 3));
    // "Secret" leaves ink (its letters and the dotted hidden-text line) only when shown.
    EXPECT_EQ(HasLineRow(B, 120, 170, 10, 29, 10), ShowHidden);
  }
}

// A paragraph's background starts at its left indent and its border is as wide as the sheet
// says, both in pixels of the canvas the document was formatted on: twice as far and twice as
// thick at 192 ppi as on the screen.
TEST(PaintFormattedData, ParagraphIndentAndBorderFollowTheCanvasResolution) {
  for (int32_t Ppi : {96, 192}) {
    SCOPED_TRACE(Ppi);
    const int32_t K = Ppi / 96;
    TDoc D;
    TParaInfo& PS = D.Style.ParaStyles()[1];
    PS.LeftIndent = 10;
    PS.Background().Color = kParaBack;
    PS.Border().Style = qlbSingle;
    PS.Border().Width = 2;
    PS.Border().Color = clBlack;
    D.AddItem("Hello", 0, 1);
    D.AddDrawItem(0, 5 + 10 * K, 20, 40 * K, 20, true, true);
    TQLStyleDrawing Drawing(D.Style);
    Drawing.OnDrawStyleText = [](TQLStyle&, const TQLStyleTextRun&, TCanvas&, bool&) {};
    TQLPaintOptions Opt;
    Opt.LeftMargin = Opt.RightMargin = 5;
    Opt.AreaWidth = 200 * K;
    TBitmap B(210 * K, 60, pf32bit);
    B.Canvas().Font().SetPixelsPerInch(Ppi);
    White(B);
    TQLPainter(D, Drawing, Opt).Paint(B.Canvas());
    std::string Row;
    for (int x = 0; x < 5 + 10 * K + 1; ++x)
      Row += B.GetPixel(x, 30) == clWhite ? '.' : B.GetPixel(x, 30) == kParaBack ? 'b' : '#';
    // White up to the border, 2 * K border columns, then the background from the indent.
    EXPECT_EQ(Row, std::string(size_t(5 + 8 * K), '.') + std::string(size_t(2 * K), '#') + "b");
  }
}

// A PNG picture of an RTF file is painted into the box the layout gave it: on the screen at
// its stated size (16 by 12 pixels for 240 by 180 twips), and twice as large once the document
// is formatted and painted at 192 ppi. The picture is a red field: every pixel of the box is
// red, and none outside it.
TEST(PaintFormattedData, PicturesArePaintedIntoTheirBox) {
  TBitmap Red(8, 6, pf24bit);
  Red.Canvas().FillColorRect(Rect(0, 0, 8, 6), clRed);
  TMemoryStream Png;
  TPngImage::SaveBitmapToStream(Red, Png);
  std::string Hex;
  for (int64_t k = 0; k < Png.GetSize(); ++k) {
    static const char* Digits = "0123456789abcdef";
    Hex += Digits[Png.Memory()[k] >> 4];
    Hex += Digits[Png.Memory()[k] & 15];
  }
  const std::string Rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0 Before "
      "{\\pict\\pngblip\\picw8\\pich6\\picwgoal240\\pichgoal180 " +
      Hex + "} after\\par}";
  TQuillet Q;
  Q.CreateWnd();
  Q.SetClientSize(300, 200);
  TQLStyle Style;
  Q.SetStyle(&Style);
  TMemoryStream In(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  ASSERT_TRUE(Q.LoadRTFFromStream(In));
  Q.Format();
  auto* Pic = dynamic_cast<TQLGraphicItemInfo*>(Q.Data().GetItem(1));
  ASSERT_NE(Pic, nullptr);
  // Red inside Box, never outside it, on a white page.
  auto CheckBox = [](TBitmap& B, const TRect& Box) {
    int Inside = 0, Outside = 0;
    for (int y = 0; y < B.GetHeight(); ++y)
      for (int x = 0; x < B.GetWidth(); ++x) {
        const bool In = x >= Box.Left && x < Box.Right && y >= Box.Top && y < Box.Bottom;
        const bool IsRed = B.GetPixel(x, y) == TColor(clRed);
        if (In && !IsRed) ++Inside;
        if (!In && IsRed) ++Outside;
      }
    EXPECT_EQ(Inside, 0);
    EXPECT_EQ(Outside, 0);
  };
  {
    SCOPED_TRACE("viewer at 96 ppi");
    const TQLDrawLineInfo& d = *Q.Data().DrawItems[Pic->DrawItemNo];
    EXPECT_EQ(d.Width, 16);
    EXPECT_EQ(d.Height, 12);
    TBitmap B(300, 200, pf32bit);
    White(B);
    Q.Paint(B.Canvas());
    CheckBox(B, Bounds(d.Left - Q.Data().GetHOffs(), d.Top - Q.Data().GetVOffs(), 16, 12));
  }
  {
    SCOPED_TRACE("formatted and painted at 192 ppi");
    TBitmap B(600, 100, pf32bit);
    B.Canvas().Font().SetPixelsPerInch(192);
    TQLFormatArea A;
    A.Width = 580;
    A.LeftMargin = A.RightMargin = A.TopMargin = A.BottomMargin = 10;
    ASSERT_TRUE(Q.Data().FormatLines(B.Canvas(), A));
    const TQLDrawLineInfo& d = *Q.Data().DrawItems[Pic->DrawItemNo];
    EXPECT_EQ(d.Width, 32);
    EXPECT_EQ(d.Height, 24);
    White(B);
    TQLStyleDrawing Drawing(Style);
    TQLPaintOptions Opt;
    Opt.LeftMargin = Opt.RightMargin = 10;
    Opt.AreaWidth = 600;
    TQLPainter(Q.Data(), Drawing, Opt).Paint(B.Canvas());
    CheckBox(B, Bounds(d.Left, d.Top, 32, 24));
  }
}

// A screen of a long document visits only the draw items near it: the binary search on the
// tops starts a little above the window and the painting stops a line below it.
TEST(PaintFormattedData, PaintingAScreenTouchesOnlyVisibleDrawItems) {
  struct TViewDoc : TQLControlData {
    TQLStyle* GetQLStyle() override { return &Style; }
    int32_t GetVOffs() override { return VOffs; }
    int32_t GetWidth() override { return 300; }
    TQLStyle Style;
    int32_t VOffs = 0;
  } D;
  for (int i = 0; i < 1000; ++i) {
    auto* Item = new TQLTextItemInfo;
    Item->ItemOptions.Include(qlioUnicode);
    D.Items().AddObject(W("line " + std::to_string(i)), Item);
    auto DI = TQLDrawLineInfo::CreateEx(0, i * 20, 60, 20, i, true);
    DI->FromNewPara = true;
    DI->Offs = 1;
    DI->Length = static_cast<int32_t>(D.GetItemTextR(i).size() / 2);
    D.DrawItems.Add(std::move(DI));
  }
  D.DocumentHeight = 20000;
  std::set<int32_t> Items;
  D.StyleDrawing()->OnDrawStyleText = [&](TQLStyle& S, const TQLStyleTextRun&, TCanvas&, bool&) {
    Items.insert(S.ItemNo);
  };
  D.VOffs = 5010;  // lines 250 (half) to 260 (half) are visible in 200 pixels
  TBitmap B(300, 200, pf32bit);
  White(B);
  D.PaintBuffered(B.Canvas());
  ASSERT_FALSE(Items.empty());
  EXPECT_LE(*Items.begin(), 250);
  EXPECT_GE(*Items.begin(), 246);
  EXPECT_GE(*Items.rbegin(), 260);
  EXPECT_LE(*Items.rbegin(), 262);
  EXPECT_LE(Items.size(), 17u);
  // Line 251 ("line 251") lies at window row 10..29: it was drawn there.
  EXPECT_TRUE(HasLineRow(B, 0, 60, 12, 28, 3));
}

// List markers: the width splits around the marker position by the alignment (A before, B
// after); B grows to the first line's text; right-to-left lines move the marker inside its
// draw item instead. The marker is drawn at its draw item's left plus that offset.
TEST(PaintFormattedData, ListMarkersAreMeasuredAndDrawnWithTheirSplit) {
  struct Case {
    TQLMarkerAlignment Align;
    bool RTL;
    int PictureWidth, LeftIndent, MarkerIndent;
    int Width, HShift, MarkerOffset, MinWidth;
  } Cases[] = {
      {qlmaLeft, false, 20, 24, 0, 24, 0, 0, 24},     // B grows to the text at 24
      {qlmaRight, false, 20, 24, 30, 20, -20, 0, 0},  // all before the position
      {qlmaCenter, false, 21, 0, 0, 21, -11, 0, 10},  // B = 10, A = 11
      {qlmaLeft, true, 20, 24, 0, 24, 0, 4, 24},      // right-to-left: offset A + B - width
      {qlmaRight, true, 20, 24, 30, 20, 20, 0, 0},
  };
  for (const Case& k : Cases) {
    SCOPED_TRACE(testing::Message() << "alignment " << int(k.Align) << (k.RTL ? " rtl" : ""));
    TDoc D;
    TQLListLevel& L = D.Style.ListStyles().Add().Levels().Add();
    L.ListType = qllstPicture;
    L.MarkerAlignment = k.Align;
    L.LeftIndent = k.LeftIndent;
    L.FirstIndent = 0;
    L.MarkerIndent = k.MarkerIndent;
    auto G = std::make_unique<TBitmapGraphic>();
    G->Bitmap().SetSize(k.PictureWidth, 10);
    G->Bitmap().Canvas().FillColorRect(Rect(0, 0, k.PictureWidth, 10), clRed);
    TPicture Pic;
    Pic.SetGraphic(std::move(G));
    L.SetPicture(&Pic);
    if (k.RTL) D.Style.ParaStyles()[0].BiDiMode = qlbdRightToLeft;
    auto* M = new TQLMarkerItemInfo(0, 0, 1, false);
    D.Items().AddObject("", M);
    auto DI = TQLDrawLineInfo::CreateEx<TQLJustifyDrawLineInfo>(50, 5, 0, 0, 0, true);
    DI->FromNewPara = true;
    TBitmap B(120, 20, pf32bit);
    White(B);
    const TQLMarkerMetrics Got =
        QLMarkerOnDocWidthChange(*M, *DI, B.Canvas(), D.Style, nullptr, false, k.RTL);
    EXPECT_EQ(DI->Width, k.Width);
    EXPECT_EQ(DI->Height, 10);
    EXPECT_EQ(Got.HShift, k.HShift);
    EXPECT_EQ(DI->GetMarkerOffset(), k.MarkerOffset);
    EXPECT_EQ(Got.Overhang, k.HShift);
    EXPECT_EQ(Got.Desc, 0);
    EXPECT_EQ(QLMarkerGetMinWidth(*M, B.Canvas(), D.Style, nullptr, false, k.RTL), k.MinWidth);

    D.DrawItems.Add(std::move(DI));
    TQLStyleDrawing Drawing(D.Style);
    TQLPainter(D, Drawing, {}).Paint(B.Canvas());
    const int X0 = 50 + k.MarkerOffset;
    EXPECT_EQ(B.GetPixel(X0 - 1, 8), TColor(clWhite));
    EXPECT_EQ(B.GetPixel(X0, 8), TColor(clRed));
    EXPECT_EQ(B.GetPixel(X0 + k.PictureWidth - 1, 14), TColor(clRed));
    EXPECT_EQ(B.GetPixel(X0 + k.PictureWidth, 8), TColor(clWhite));
  }
  // A marker on a draw item without room for its offset is a programming error.
  TDoc D;
  TQLMarkerItemInfo M(0, 0, 1, false);
  auto Plain = TQLDrawLineInfo::CreateEx(0, 0, 0, 0, 0, true);
  TBitmap B(4, 4, pf32bit);
  White(B);
  try {
    QLMarkerOnDocWidthChange(M, *Plain, B.Canvas(), D.Style, nullptr, false, false);
    ADD_FAILURE() << "no error";
  } catch (const EQuilletError& E) {
    EXPECT_EQ(E.Message(), "Incorrect drawing item type for a marker");
  }
}

// Tiles of a 100 x 100 picture over the part (250, 30, 420, 130): rows 0 and 1, columns 2 to
// 4, placed relative to the painted part. Scrolling moves only the tiled-and-scrolled style;
// an opaque tiled picture covers the colour, a centred one does not.
TEST(PaintFormattedData, BackgroundTiles) {
  TQLBackground Back(true);
  auto Pic = std::make_unique<TBitmapGraphic>();
  Pic->Bitmap().SetSize(100, 100);
  Back.AssignImage(std::move(Pic));
  Back.Style = bsTiled;
  TBitmap B(200, 120, pf32bit);
  White(B);
  const TRect R = Rect(250, 30, 420, 130);
  {
    TRecordingGI GI;
    Back.Draw(B.Canvas(), R, 0, 0, 0, 0, 1000, 1000, clRed, 100000, false, false, GI, false);
    std::set<std::pair<int, int>> Tiles, Want;
    for (const TPoint& P : GI.Bitmaps) Tiles.insert({(P.X + 250) / 100, (P.Y + 30) / 100});
    for (int j = 0; j <= 1; ++j)
      for (int i = 2; i <= 4; ++i) Want.insert({i, j});
    EXPECT_EQ(Tiles, Want);
    EXPECT_EQ(GI.Bitmaps.size(), 6u);
    EXPECT_EQ(GI.Bitmaps.front(), (TPoint{-50, -30}));
    EXPECT_TRUE(GI.Fills.empty());  // the opaque tiles cover the colour
    // Scrolling does not move plain tiles.
    GI.Bitmaps.clear();
    Back.Draw(B.Canvas(), R, 0, 40, 0, 0, 1000, 1000, clNone, 0, false, false, GI, false);
    EXPECT_EQ(GI.Bitmaps.front(), (TPoint{-50, -30}));
  }
  {
    TRecordingGI GI;
    Back.Style = bsTiledAndScrolled;
    Back.Draw(B.Canvas(), R, 0, 40, 0, 0, 1000, 1000, clNone, 0, false, false, GI, false);
    EXPECT_EQ(GI.Bitmaps.front(), (TPoint{-50, -70}));  // (30 + 40) div 100 = 0: up by 40
  }
  {
    TRecordingGI GI;
    Back.Style = bsCentered;
    Back.Draw(B.Canvas(), R, 0, 0, 0, 0, 1000, 1000, clRed, 50000, false, false, GI, false);
    ASSERT_EQ(GI.Fills.size(), 1u);
    EXPECT_EQ(GI.Fills[0].first, Rect(0, 0, 170, 100));
    EXPECT_EQ(GI.Fills[0].second, 128);
    EXPECT_EQ(GI.Bitmaps, (std::vector<TPoint>{{450 - 250, 450 - 30}}));
  }
  Back.Style = bsTopRight;
  EXPECT_EQ(Back.GetItemBackStyle(), qlbsCentered);
  Back.SetItemBackStyle(qlbsTiled);
  EXPECT_EQ(Back.Style, bsTiled);
  EXPECT_TRUE(Back.ScrollRequiresFullRedraw());
}

// Border lines lie just outside the rectangle (right and bottom inclusive); a double border
// draws the inner line, then the outer one after the gap. A border without a colour of its
// own (RTF's automatic colour) is drawn, in the window-text colour.
TEST(PaintFormattedData, BorderLines) {
  TQLStyle S;
  struct Case {
    TQLBorderStyle Style;
    int Width, Gap;
    const char* Row;  // row 15, columns 0..31
    TColor Color = clBlack;
  } Cases[] = {
      {qlbSingle, 1, 1, ".........#...........#.........."},
      {qlbDouble, 1, 2, "......#..#...........#..#......."},
      {qlbThickInside, 1, 1, "......#.##...........##.#......."},
      {qlbThickOutside, 1, 1, "......##.#...........#.##......."},
      {qlbSingle, 2, 1, "........##...........##........."},
      {qlbSingle, 1, 1, ".........#...........#..........", clNone},
  };
  for (const Case& k : Cases) {
    TQLBorder Border;
    Border.Style = k.Style;
    Border.Width = k.Width;
    Border.InternalWidth = k.Gap;
    Border.Color = k.Color;
    TBitmap B(32, 32, pf32bit);
    White(B);
    QLDrawBorder(Border, Rect(10, 10, 20, 20), B.Canvas(), S, S.GraphicInterface());
    std::string Row;
    for (int x = 0; x < 32; ++x) Row += B.GetPixel(x, 15) == clWhite ? '.' : '#';
    EXPECT_EQ(Row, k.Row) << "border style " << int(k.Style);
  }
  // The single border's four fills: top (9, 9, 22, 10) and left (9, 9, 10, 22).
  TQLBorder Border;
  Border.Style = qlbSingle;
  Border.Color = clBlack;
  Border.VisibleBorders.SetValues(true, true, false, false);
  TBitmap B(32, 32, pf32bit);
  White(B);
  QLDrawBorder(Border, Rect(10, 10, 20, 20), B.Canvas(), S, S.GraphicInterface());
  int Count = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) Count += B.GetPixel(x, y) != clWhite;
  EXPECT_EQ(Count, 13 + 12);
  EXPECT_NE(B.GetPixel(21, 9), TColor(clWhite));
  EXPECT_NE(B.GetPixel(9, 21), TColor(clWhite));
  EXPECT_EQ(B.GetPixel(22, 9), TColor(clWhite));
}

// A horizontal line is drawn across its draw item's band (x 10..109, rows 20..30), centred on
// the band's middle row, as thick as its width in pixels of the format canvas, in its colour or
// the colour of text style 0; the rectangle style outlines the band of the line's thickness,
// and dots and dashes leave gaps along the line.
TEST(PaintFormattedData, HorizontalLines) {
  struct Case {
    TQLBreakStyle Style;
    int Width;
    TColor Color;
    int Ppi;
    const char* Column;  // column 50, rows 18..32: '#' the line's colour, '.' white
  } Cases[] = {
      {qlbsLine, 1, clRed, 96, ".......#......."},
      {qlbsLine, 3, clRed, 96, "......###......"},
      {qlbsLine, 1, clRed, 192, "......##......."},
      {qlbsLine, 2, clNone, 96, "......##......."},
      {qlbsRectangle, 4, clRed, 96, ".....#..#......"},
  };
  for (const Case& k : Cases) {
    SCOPED_TRACE(std::to_string(int(k.Style)) + " width " + std::to_string(k.Width) + " at " +
                 std::to_string(k.Ppi));
    TDoc D;
    D.Style.TextStyles()[0].Color = clBlue;
    const TColor Want = k.Color == clNone ? clBlue : k.Color;
    D.Items().AddObject("", new TQLBreakItemInfo(uint8_t(k.Width), k.Style, k.Color));
    D.AddDrawItem(0, 10, 20, 100, 11, true, true);
    TQLStyleDrawing Drawing(D.Style);
    TQLPaintOptions Opt;
    Opt.LeftMargin = Opt.RightMargin = 5;
    Opt.AreaWidth = 120;
    TBitmap B(130, 50, pf32bit);
    B.Canvas().Font().SetPixelsPerInch(k.Ppi);
    White(B);
    TQLPainter(D, Drawing, Opt).Paint(B.Canvas());
    std::string Column;
    for (int y = 18; y <= 32; ++y)
      Column += B.GetPixel(50, y) == Want ? '#' : B.GetPixel(50, y) == clWhite ? '.' : '?';
    EXPECT_EQ(Column, k.Column);
    // Nothing outside the band's columns.
    for (int y = 18; y <= 32; ++y) {
      EXPECT_EQ(B.GetPixel(8, y), TColor(clWhite)) << y;
      EXPECT_EQ(B.GetPixel(111, y), TColor(clWhite)) << y;
    }
  }
  // Dots and dashes leave gaps along the line.
  for (TQLBreakStyle Style : {qlbsDotted, qlbsDashed}) {
    TDoc D;
    D.Items().AddObject("", new TQLBreakItemInfo(2, Style, clRed));
    D.AddDrawItem(0, 10, 20, 100, 11, true, true);
    TQLStyleDrawing Drawing(D.Style);
    TQLPaintOptions Opt;
    TBitmap B(130, 50, pf32bit);
    White(B);
    TQLPainter(D, Drawing, Opt).Paint(B.Canvas());
    int Red = 0, Gaps = 0;
    for (int x = 10; x < 110; ++x) (B.GetPixel(x, 25) == clRed ? Red : Gaps) += 1;
    EXPECT_GT(Red, 20) << int(Style);
    EXPECT_GT(Gaps, 20) << int(Style);
  }
}

// A tall floating picture anchored in the first line reaches down beside nine more lines. A
// window scrolled so that the anchor line lies more than two lines above it still shows the
// part of the picture that reaches into it; the anchor line itself is not painted.
TEST(PaintFormattedData, FloatAnchoredAboveTheWindowStillShows) {
  TDoc D;
  D.AddItem("A", 0, 0);
  auto Image = std::make_unique<TBitmapGraphic>();
  Image->Bitmap().SetSize(4, 20);
  Image->Bitmap().Canvas().FillColorRect(Rect(0, 0, 4, 20), clRed);
  auto* Pic = new TQLGraphicItemInfo(std::move(Image), qlvaBaseline);
  Pic->ParaNo = 0;
  D.Items().AddObject("", Pic);
  D.AddDrawItem(0, 10, 0, 20, 20, true, true);
  auto F = std::make_unique<TQLFloatingDrawLineInfo>();
  F->ItemNo = 1;
  F->Left = 100, F->Top = 0;
  F->FloatLeft = 100, F->FloatTop = 0, F->FloatWidth = 40, F->FloatHeight = 200;
  Pic->DrawItemNo = D.DrawItems.Count();
  D.DrawItems.Add(std::move(F));
  for (int32_t k = 1; k < 10; ++k) {
    D.AddItem("Line", 0, 0);
    D.AddDrawItem(D.Items().Count() - 1, 10, 20 * k, 40, 20, true, true).FloatingAboveUsed = true;
  }
  int32_t TextRuns = 0;
  TQLStyleDrawing Drawing(D.Style);
  Drawing.OnDrawStyleText = [&](TQLStyle&, const TQLStyleTextRun&, TCanvas&, bool&) {
    ++TextRuns;
  };
  TQLPaintOptions Opt;
  Opt.UseClip = true;
  Opt.DocClip = {0, 150, 300, 220};
  Opt.YOffs = 150;
  Opt.AreaWidth = 300;
  TBitmap B(300, 70, pf32bit);
  White(B);
  TQLPainter P(D, Drawing, Opt);
  P.Paint(B.Canvas());
  ASSERT_GT(P.FirstDrawItem(), 1);
  // Canvas rows 0..49 are document rows 150..199, the lower part of the picture's box.
  int InsideNotRed = 0, OutsideRed = 0;
  for (int y = 0; y < 70; ++y)
    for (int x = 0; x < 300; ++x) {
      const bool IsRed = B.GetPixel(x, y) == TColor(clRed);
      const bool In = x >= 100 && x < 140 && y < 50;
      if (In && !IsRed) ++InsideNotRed;
      if (!In && IsRed) ++OutsideRed;
    }
  EXPECT_EQ(InsideNotRed, 0);
  EXPECT_EQ(OutsideRed, 0);
  EXPECT_EQ(TextRuns, 10 - P.FirstDrawItem() + 1);
}

namespace {

// A canvas that records each text it draws with its font and the bottom of its box.
struct TMarkCanvas : TCanvas {
  struct TText {
    int32_t X, Bottom;
    std::u16string Text;
    std::string Font;
    TColor Color;
  };
  explicit TMarkCanvas(TBitmap& b) : TCanvas(b) {}
  bool ExtTextOut(int32_t X, int32_t Y, uint32_t Options, const TRect* R, const char16_t* Text,
                  int32_t Count, const int32_t* Dx) override {
    // The canvas draws characters again as glyphs: only the characters are recorded.
    if (Options & ETO_GLYPH_INDEX) return TCanvas::ExtTextOut(X, Y, Options, R, Text, Count, Dx);
    TSize Size{};
    GetTextExtentExPoint(Text, Count, -1, nullptr, nullptr, Size);
    Texts.push_back({X, Y + Size.cy, std::u16string(Text, static_cast<size_t>(Count)),
                     Font().GetName(), Font().GetColor()});
    return TCanvas::ExtTextOut(X, Y, Options, R, Text, Count, Dx);
  }
  std::vector<TText> Texts;
};

}  // namespace

// With special characters shown, a paragraph end gets a pilcrow and a line break a return
// arrow (with the alternative marks: the return arrow and a downward arrow), right of the
// draw item and on its bottom. A heading is followed by its level's mark. A mark in a symbol
// face is drawn in a text face, so that it shows the mark and not the face's own glyph; the
// colour for special characters wins over the text colour.
TEST(PaintFormattedData, ParagraphAndLineBreakMarks) {
  const char16_t Pilcrow = u'\u00B6', Return = u'\u21B5', Down = u'\u2193';
  const char16_t Heading2 = QLWingdingsToUnicode(141);
  struct Case {
    const char* Name;
    bool Show, Alternative;
    std::string Face;
    TColor MarkColor;
    std::vector<std::u16string> Want;
    std::string WantFace;
    TColor WantColor;
  } Cases[] = {
      {"hidden", false, false, "Liberation Sans", clNone, {}, "", clNone},
      {"shown",
       true,
       false,
       "Liberation Sans",
       clNone,
       {{Return}, {Pilcrow}, {Pilcrow}, {Heading2}},
       "Liberation Sans",
       clBlack},
      {"alternative",
       true,
       true,
       "Liberation Sans",
       clRed,
       {{Down}, {Return}, {Return}, {Heading2}},
       "Liberation Sans",
       clRed},
      {"symbol face", true, false, "Symbol", clBlue,
       {{Return}, {Pilcrow}, {Pilcrow}, {Heading2}}, "Arial", clBlue},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDoc D;
    // The plain interface hands characters to the canvas, the shaping one glyphs.
    D.Style.SetTextEngine(qlteWindows);
    D.Style.TextStyles()[0].FontName = std::u16string(C.Face.begin(), C.Face.end());
    D.Style.TextStyles()[0].Color = clBlack;
    D.Style.SpecialCharactersColor = C.MarkColor;
    D.Style.ParaStyles()[1].OutlineLevel = 2;
    D.AddItem("Hello", 0, 0);
    D.AddItem("World", 0, 0);
    D.GetItem(1)->ItemOptions.Include(qlioBR);
    D.AddItem("Next", 0, 1);
    D.AddDrawItem(0, 10, 0, 40, 20, true, true);
    D.AddDrawItem(1, 10, 20, 40, 20, true, false);
    D.AddDrawItem(2, 10, 40, 30, 20, true, true);
    TQLStyleDrawing Drawing(D.Style);
    Drawing.OnDrawStyleText = [](TQLStyle&, const TQLStyleTextRun&, TCanvas&, bool& Default) {
      Default = false;
    };
    TQLPaintOptions Opt;
    Opt.ShowSpecialCharacters = C.Show;
    Opt.AreaWidth = 200;
    TBitmap B(200, 60, pf32bit);
    White(B);
    TMarkCanvas Canvas(B);
    QLAlternativeParagraphMarks = C.Alternative;
    TQLPainter(D, Drawing, Opt).Paint(Canvas);
    QLAlternativeParagraphMarks = false;
    std::vector<std::u16string> Got;
    for (const auto& T : Canvas.Texts) Got.push_back(T.Text);
    EXPECT_EQ(Got, C.Want);
    if (Canvas.Texts.size() != 4) continue;
    const int32_t WantX[] = {50, 50, 40}, WantBottom[] = {20, 40, 60};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(Canvas.Texts[k].X, WantX[k]) << k;
      EXPECT_EQ(Canvas.Texts[k].Bottom, WantBottom[k]) << k;
      EXPECT_EQ(Canvas.Texts[k].Font, C.WantFace) << k;
      EXPECT_EQ(Canvas.Texts[k].Color, C.WantColor) << k;
    }
    // The heading mark follows the paragraph mark.
    EXPECT_GT(Canvas.Texts[3].X, Canvas.Texts[2].X);
    EXPECT_EQ(Canvas.Texts[3].Bottom, 60);
  }
}

// Soft page breaks are marked one pixel above the top of the line where the page starts, or
// at the offset the item gives for a break inside it; the start of the document gets none,
// nor do breaks outside the draw items asked for, nor any while page breaks are not shown.
TEST(PaintFormattedData, SoftPageBreaksAreMarkedAboveTheirLines) {
  struct Case {
    const char* Name;
    bool Show;
    int32_t ClipTop;
    int32_t MinDItemNo, MaxDItemNo;
    std::vector<int32_t> Want;  // canvas Y of each mark
  } Cases[] = {
      {"not shown", false, 0, 0, -1, {}},
      {"whole document", true, 0, 0, -1, {19, 72, 99}},
      // The painting starts two lines above the clip: the mark of line 1 is drawn too.
      {"scrolled", true, 40, 0, -1, {-21, 32, 59}},
      {"draw items 3 and 4 only", true, 0, 3, 4, {72}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDoc D;
    for (int32_t k = 0; k < 6; ++k) D.AddItem("Line", 0, 0);
    // Line 1 has two draw items; the second is taller and reaches higher: the line's top is
    // its top.
    for (int32_t k = 0; k < 6; ++k) {
      D.AddDrawItem(k, 10, k == 1 ? 22 : 20 * k, 40, 20, true, true);
      if (k == 1) D.AddDrawItem(1, 50, 20, 30, 22, false, false);
    }
    D.AddSoftPageBreak(0, 1, -1);  // the top of the document
    D.AddSoftPageBreak(1, 1, -1);
    D.AddSoftPageBreak(3, 1, 13);  // inside item 3, 13 pixels below its top
    D.AddSoftPageBreak(5, 1, -1);
    std::vector<int32_t> Marks;
    TQLStyleDrawing Drawing(D.Style);
    Drawing.OnDrawStyleText = [](TQLStyle&, const TQLStyleTextRun&, TCanvas&, bool& Default) {
      Default = false;
    };
    Drawing.OnDrawPageBreak = [&](TQLStyle&, TCanvas&, int32_t Y, int32_t, TQLPageBreakType T,
                                  bool& Default) {
      EXPECT_EQ(T, qlpbSoftPageBreak);
      Marks.push_back(Y);
      Default = false;
    };
    TQLPaintOptions Opt;
    Opt.ShowPageBreaks = C.Show;
    Opt.AreaWidth = 200;
    Opt.MinDItemNo = C.MinDItemNo;
    Opt.MaxDItemNo = C.MaxDItemNo;
    if (C.ClipTop > 0) {
      Opt.UseClip = true;
      Opt.DocClip = {0, C.ClipTop, 200, C.ClipTop + 40};
      Opt.YOffs = C.ClipTop;
    }
    TBitmap B(200, 140, pf32bit);
    TQLPainter(D, Drawing, Opt).Paint(B.Canvas());
    EXPECT_EQ(Marks, C.Want);
  }
}

// A checkpoint is marked at the left and top of its item's first draw item, and the one
// waiting after the last item at the bottom margin, with no item; none are marked in print
// mode, when they are not shown, or when the painting stops before the last draw item.
TEST(PaintFormattedData, CheckpointsAtTheirItemsAndAtTheEnd) {
  struct Case {
    const char* Name;
    bool Show, Print;
    int32_t MaxDItemNo;
    std::vector<std::vector<int32_t>> Want;  // X, Y, item, raises an event
  } Cases[] = {
      {"shown", true, false, -1, {{60, 15, 1, 1}, {0, 75, -1, 0}}},
      {"up to draw item 1", true, false, 1, {{60, 15, 1, 1}}},
      {"not shown", false, false, -1, {}},
      {"print mode", true, true, -1, {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDoc D;
    D.AddItem("One", 0, 0);
    D.AddItem("Two", 0, 0);
    D.AddItem("Three", 0, 0);
    D.AddDrawItem(0, 10, 0, 50, 20, true, true);
    D.AddDrawItem(1, 10, 20, 20, 20, true, true);
    D.AddDrawItem(1, 30, 20, 20, 20, false, false);
    D.AddDrawItem(2, 10, 40, 40, 20, true, true);
    // The drawing offsets item 1's draw item by (-50, 5): its box is at (60, 15).
    D.DrawItems[1]->Left = 110;
    D.DocumentHeight = 100;
    D.SetCheckpointInfo(1, u"", u"middle", true);
    D.AddNamedCheckpointExTag(u"end", false, u"");
    ASSERT_NE(D.NotAddedCP, nullptr);
    std::vector<std::vector<int32_t>> Got;
    TQLStyleDrawing Drawing(D.Style);
    Drawing.OnDrawStyleText = [](TQLStyle&, const TQLStyleTextRun&, TCanvas&, bool& Default) {
      Default = false;
    };
    Drawing.OnDrawCheckpoint = [&](TQLStyle&, TCanvas&, int32_t X, int32_t Y, int32_t ItemNo,
                                   int32_t, bool RaiseEvent, bool&) {
      Got.push_back({X, Y, ItemNo, RaiseEvent});
    };
    TQLPaintOptions Opt;
    Opt.ShowCheckpoints = C.Show;
    Opt.PrintMode = C.Print;
    Opt.MaxDItemNo = C.MaxDItemNo;
    Opt.XOffs = 50;
    Opt.YOffs = 5;
    Opt.BottomMargin = 20;
    Opt.AreaWidth = 200;
    TBitmap B(200, 100, pf32bit);
    TQLPainter(D, Drawing, Opt).Paint(B.Canvas());
    EXPECT_EQ(Got, C.Want);
  }
}

// With the line selection style, a selected run is backed by the selection colour over the
// whole height of its line (from the highest top to the lowest bottom of the line's draw
// items), and a partly selected run only behind its selected characters. Runs outside the
// selection get no band.
TEST(PaintFormattedData, LineSelectionBandSpansTheLine) {
  constexpr TColor kSel = 0x00C08040;
  for (bool Focused : {true, false}) {
    SCOPED_TRACE(Focused ? "focused" : "not focused");
    TDoc D;
    D.Style.SelectionStyle = qlssLines;
    D.Style.SelColor = kSel;
    D.Style.InactiveSelColor = clNone;
    D.AddItem("Hello", 0, 0);
    D.AddItem("World", 0, 0);
    D.AddItem("Next", 0, 0);
    D.AddDrawItem(0, 10, 5, 50, 20, true, true);
    D.AddDrawItem(1, 60, 0, 50, 25, false, false);
    D.AddDrawItem(2, 10, 30, 40, 20, true, true);
    // From the start of "Hello" to after "Wo".
    D.FSelStartNo = 0, D.FSelStartOffs = 1, D.FSelEndNo = 1, D.FSelEndOffs = 3;
    TQLStyleDrawing Drawing(D.Style);
    Drawing.OnDrawStyleText = [](TQLStyle&, const TQLStyleTextRun&, TCanvas&, bool& Default) {
      Default = false;
    };
    TQLPaintOptions Opt;
    Opt.ControlFocused = Focused;
    Opt.AreaWidth = 200;
    TBitmap B(200, 60, pf32bit);
    White(B);
    TQLPainter(D, Drawing, Opt).Paint(B.Canvas());
    const TColor Band = Focused ? kSel : TColor(clWhite);
    struct Probe {
      int x, y;
      TColor want;
    } Probes[] = {{10, 0, Band},     {59, 24, Band},    {30, 25, clWhite}, {9, 12, clWhite},
                  {61, 0, Band},     {61, 24, Band},    {108, 12, clWhite}, {20, 40, clWhite},
                  {111, 12, clWhite}};
    for (const Probe& p : Probes)
      EXPECT_EQ(B.GetPixel(p.x, p.y), p.want) << "at " << p.x << "," << p.y;
  }
}

// While special characters are shown, a floating object's anchor is marked by a line along
// its left edge and a connector from the anchor's nearest corner to the object's, in the
// sheet's colour for them: here from (101, 20) to (150, 40). Nothing is drawn otherwise.
TEST(PaintFormattedData, AnchorLinesOfFloatingObjects) {
  constexpr TColor kLine = 0x00207040;
  for (bool Show : {true, false}) {
    SCOPED_TRACE(Show ? "special characters shown" : "not shown");
    TDoc D;
    D.Style.FloatingLineColor = kLine;
    D.AddItem("A", 0, 0);
    auto* Pic = new TQLGraphicItemInfo;
    Pic->ParaNo = 0;
    D.Items().AddObject("", Pic);
    D.AddDrawItem(0, 10, 0, 20, 20, true, true);
    auto F = std::make_unique<TQLFloatingDrawLineInfo>();
    F->ItemNo = 1;
    F->Left = 100, F->Top = 0, F->Width = 1, F->Height = 20;
    F->FloatLeft = 150, F->FloatTop = 40, F->FloatWidth = 30, F->FloatHeight = 30;
    Pic->DrawItemNo = D.DrawItems.Count();
    D.DrawItems.Add(std::move(F));
    TQLStyleDrawing Drawing(D.Style);
    Drawing.OnDrawStyleText = [](TQLStyle&, const TQLStyleTextRun&, TCanvas&, bool& Default) {
      Default = false;
    };
    TQLPaintOptions Opt;
    Opt.ShowSpecialCharacters = Show;
    Opt.AreaWidth = 200;
    TBitmap B(200, 80, pf32bit);
    White(B);
    TQLPainter(D, Drawing, Opt).Paint(B.Canvas());
    auto Column = [&](int x, int Y1, int Y2) {
      int n = 0;
      for (int y = Y1; y <= Y2; ++y) n += B.GetPixel(x, y) == kLine;
      return n;
    };
    int Total = 0;
    for (int x = 0; x < 200; ++x) Total += Column(x, 0, 79);
    if (!Show) {
      EXPECT_EQ(Total, 0);
      continue;
    }
    EXPECT_GE(Column(100, 0, 19), 19);  // along the anchor
    EXPECT_EQ(Column(100, 22, 79), 0);
    EXPECT_GE(Column(125, 28, 32), 1);  // the connector's middle
    EXPECT_EQ(Column(125, 0, 26) + Column(125, 34, 79), 0);
    EXPECT_EQ(Column(160, 0, 79), 0);  // nothing beyond the object's corner
  }
}

// A paragraph kept with the next one is marked by a filled square after its paragraph mark,
// two fifths of the mark's height, in the colour for special characters; a paragraph without
// such an option gets none.
TEST(PaintFormattedData, KeepOptionsAreMarkedBySquare) {
  constexpr TColor kMark = 0x002080F0;
  for (bool Keep : {true, false}) {
    SCOPED_TRACE(Keep ? "kept with next" : "no option");
    TDoc D;
    D.Style.SetTextEngine(qlteWindows);
    D.Style.SpecialCharactersColor = kMark;
    if (Keep) D.Style.ParaStyles()[0].Options.Include(qlpaoKeepWithNext);
    D.AddItem("Hello", 0, 0);
    D.AddDrawItem(0, 10, 0, 40, 20, true, true);
    TQLStyleDrawing Drawing(D.Style);
    Drawing.OnDrawStyleText = [](TQLStyle&, const TQLStyleTextRun&, TCanvas&, bool& Default) {
      Default = false;
    };
    TQLPaintOptions Opt;
    Opt.ShowSpecialCharacters = true;
    Opt.AreaWidth = 200;
    TBitmap B(200, 40, pf32bit);
    White(B);
    TMarkCanvas Canvas(B);
    TQLPainter(D, Drawing, Opt).Paint(Canvas);
    ASSERT_EQ(Canvas.Texts.size(), 1u);
    TSize Size{};
    const char16_t Pilcrow = u'\u00B6';
    Canvas.Font().SetColor(kMark);
    Canvas.GetTextExtentExPoint(&Pilcrow, 1, -1, nullptr, nullptr, Size);
    // Count mark-coloured pixels right of the pilcrow's box.
    const int32_t From = Canvas.Texts[0].X + Size.cx;
    int n = 0, MinX = 200, MaxX = -1;
    for (int y = 0; y < 40; ++y)
      for (int x = From; x < 200; ++x)
        if (B.GetPixel(x, y) == kMark) ++n, MinX = std::min(MinX, x), MaxX = std::max(MaxX, x);
    if (!Keep) {
      EXPECT_EQ(n, 0);
      continue;
    }
    const int h = std::max(static_cast<int>(Size.cy) * 2 / 5, 1);
    EXPECT_EQ(n, h * h);
    EXPECT_EQ(MinX, From + 1);
    EXPECT_EQ(MaxX - MinX + 1, h);
  }
}

// A text box stands in the text as a placeholder: it is painted only on screen, while the
// special characters shown include placeholders, as a line down its draw item with a 5 by 5
// square at its top left, in the colour of special characters, else of anchor lines, else
// the shadow colour. A side note shows its number instead and is no placeholder.
TEST(PaintFormattedData, TextBoxAnchorsArePlaceholders) {
  constexpr TColor kSpecial = 0x00207040, kFloating = 0x00406020;
  struct Case {
    const char* Name;
    bool Show;
    uint8_t Marks;
    bool Print;
    TColor Special, Floating, Want;
  } Cases[] = {
      {"special characters' colour", true, 0x40, false, kSpecial, kFloating, kSpecial},
      {"anchor lines' colour", true, 0x40, false, clNone, kFloating, kFloating},
      {"shadow colour", true, 0x40, false, clNone, clNone, ColorToRGB(clBtnShadow)},
      {"special characters hidden", false, 0x40, false, kSpecial, kFloating, clNone},
      {"placeholders not among the marks", true, 0x80, false, kSpecial, kFloating, clNone},
      {"printing", true, 0x40, true, kSpecial, kFloating, clNone},
  };
  const uint8_t Saved = QLVisibleSpecialCharacters;
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    QLVisibleSpecialCharacters = c.Marks;
    TDoc D;
    D.Style.SpecialCharactersColor = c.Special;
    D.Style.FloatingLineColor = c.Floating;
    D.AddItem("A", 0, 0);
    auto* Box = new TQLTextBoxItemInfo(&D);
    Box->ParaNo = 0;
    Box->SetSameAsPrev(true);
    D.Items().AddObject("", Box);
    D.AddDrawItem(0, 10, 20, 20, 20, true, true);
    D.AddDrawItem(1, 60, 20, 0, 20, false, false);
    TQLStyleDrawing Drawing(D.Style);
    Drawing.OnDrawStyleText = [](TQLStyle&, const TQLStyleTextRun&, TCanvas&, bool& Default) {
      Default = false;
    };
    TQLPaintOptions Opt;
    Opt.ShowSpecialCharacters = c.Show;
    Opt.PrintMode = c.Print;
    Opt.AreaWidth = 200;
    TBitmap B(200, 60, pf32bit);
    White(B);
    TQLPainter(D, Drawing, Opt).Paint(B.Canvas());
    std::vector<TPoint> Marked;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200; ++x)
        if (B.GetPixel(x, y) != clWhite) Marked.push_back({x, y});
    if (c.Want == clNone) {
      EXPECT_TRUE(Marked.empty()) << Marked.size() << " pixels painted";
      continue;
    }
    // The square: columns 55..59, rows 15..19; the line: column 60 from row 15 to the
    // draw item's bottom.
    for (int y = 15; y < 20; ++y)
      for (int x = 55; x < 60; ++x) EXPECT_EQ(B.GetPixel(x, y), c.Want) << x << "," << y;
    for (int y = 15; y < 40; ++y) EXPECT_EQ(B.GetPixel(60, y), c.Want) << "row " << y;
    for (const TPoint& p : Marked) {
      EXPECT_TRUE((p.X >= 55 && p.X <= 60 && p.Y >= 15 && p.Y <= 40)) << p.X << "," << p.Y;
      EXPECT_EQ(B.GetPixel(p.X, p.Y), c.Want);
    }
  }
  QLVisibleSpecialCharacters = Saved;
}

// The anchor of a text box is a placeholder: it is drawn, after the other draw items, only
// while the marks with placeholders are shown or while it is the active item, in the marks'
// colour (the floating-line colour when the marks have none), or in the current item's
// colour when it is active and that colour is set.
TEST(PaintFormattedData, TextBoxAnchorsAreShownWithTheMarksOrWhenActive) {
  struct Case {
    const char* name;
    bool marks;
    uint8_t visible;  // QLVisibleSpecialCharacters
    bool active;
    TColor marksColor, currentColor;
    TColor want;  // clNone: no anchor mark
  };
  const Case cases[] = {
      {"no marks", false, 0xFF, false, clRed, clLime, clNone},
      {"marks", true, 0xFF, false, clRed, clLime, clRed},
      {"marks without placeholders", true, 0xFF & ~(1u << 6), false, clRed, clLime, clNone},
      {"marks without their own colour", true, 0xFF, false, clNone, clLime, 0x00BDA28A},
      {"active", false, 0xFF, true, clRed, clLime, clLime},
      {"active without a current colour", false, 0xFF, true, clRed, clNone, clRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDoc D;
    D.Style.SpecialCharactersColor = c.marksColor;
    D.Style.CurrentItemColor = c.currentColor;
    // The anchor starts the paragraph; the text after it ends it (and takes its mark).
    auto* Box = new TQLTextBoxItemInfo(&D);
    D.Items().AddObject("", Box);
    D.AddItem("Hello", 0, 0);
    D.AddDrawItem(0, 20, 20, 0, 20, true, true);
    D.AddDrawItem(1, 30, 20, 40, 20, false, false);
    TQLStyleDrawing Drawing(D.Style);
    TQLPaintOptions Opt;
    Opt.AreaWidth = 200;
    Opt.ShowSpecialCharacters = c.marks;
    if (c.active) Opt.ActiveItem = Box;
    const uint8_t Saved = QLVisibleSpecialCharacters;
    QLVisibleSpecialCharacters = c.visible;
    TBitmap B(200, 60, pf32bit);
    White(B);
    TQLPainter(D, Drawing, Opt).Paint(B.Canvas());
    QLVisibleSpecialCharacters = Saved;
    // The square left of the anchor's top and the line down its place.
    const TColor Square = ColorToRGB(B.GetPixel(17, 17)), Line = ColorToRGB(B.GetPixel(20, 30));
    if (c.want == clNone) {
      EXPECT_EQ(Square, ColorToRGB(clWhite));
      EXPECT_EQ(Line, ColorToRGB(clWhite));
    } else {
      EXPECT_EQ(Square, ColorToRGB(c.want));
      EXPECT_EQ(Line, ColorToRGB(c.want));
    }
    // Between the line and the text nothing is drawn.
    EXPECT_EQ(ColorToRGB(B.GetPixel(24, 30)), ColorToRGB(clWhite));
  }
}
