// Painting a table inside a formatted document: cell colours and row banding, selected cells,
// the raised outer border's light and dark edges, and grid lines drawn on screen but not in print.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/paint/QLPaint.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/pages/QLReport.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/tables/TableTestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// A 2 x 2 table of empty cells on its own line, formatted 200 pixels wide, painted onto a
// white bitmap. The table's top-left corner is at (0, 0).
struct TPainted {
  // With Marks, the document is painted showing special characters, in red.
  explicit TPainted(const std::function<void(TQLTableItemInfo&)>& Setup, bool Print = false,
                    bool Marks = false) {
    auto T = std::make_unique<TQLTableItemInfo>(2, 2, &D);
    T->SetColor(qltcColor, clNone);
    T->BorderWidth = 0;
    Setup(*T);
    Table = T.get();
    std::string empty;
    D.AddItemAsIsR(empty, std::move(T));
    TBitmap F{1, 1, pf32bit};
    TQLFormatArea A;
    A.Width = 200;
    D.FormatLines(F.Canvas(), A);
    B.Canvas().FillColorRect(Rect(0, 0, B.GetWidth(), B.GetHeight()), clWhite);
    TQLStyleDrawing Drawing(D.Style);
    TQLPaintOptions Opt;
    Opt.PrintMode = Print;
    Opt.ShowSpecialCharacters = Marks;
    D.Style.SpecialCharactersColor = clRed;
    TQLPainter(D, Drawing, Opt).Paint(B.Canvas());
  }
  // The centre of cell (r, c).
  TColor Centre(int32_t r, int32_t c) {
    const TQLTableCellData* cell = Table->GetCell(r, c);
    return B.GetPixel(cell->FLeft + cell->FWidth / 2, cell->FTop + cell->FHeight - 2);
  }
  vellumo::rtf::testing::TTableDoc D{true};
  TQLTableItemInfo* Table = nullptr;
  TBitmap B{220, 120, pf32bit};
};

TEST(TablePaint, CellColoursAndBanding) {
  struct Case {
    const char* name;
    std::function<void(TQLTableItemInfo&)> setup;
    TColor want[2][2];
  };
  const Case cases[] = {
      {"own colour",
       [](TQLTableItemInfo& T) { T.GetCell(0, 1)->Color = clRed; },
       {{clWhite, clRed}, {clWhite, clWhite}}},
      {"row bands",
       [](TQLTableItemInfo& T) {
         T.SetColor(qltcOddRowsColor, clYellow);
         T.SetColor(qltcEvenRowsColor, clAqua);
       },
       {{clYellow, clYellow}, {clAqua, clAqua}}},
      {"heading row over bands",
       [](TQLTableItemInfo& T) {
         T.SetColor(qltcHeadingRowColor, clBlue);
         T.SetColor(qltcOddRowsColor, clYellow);
         T.SetColor(qltcEvenRowsColor, clAqua);
       },
       {{clBlue, clBlue}, {clYellow, clYellow}}},
      {"column bands, own colour first",
       [](TQLTableItemInfo& T) {
         T.SetColor(qltcOddColumnsColor, clLime);
         T.GetCell(1, 1)->Color = clRed;
       },
       {{clLime, clWhite}, {clLime, clRed}}},
      {"table colour behind cells",
       [](TQLTableItemInfo& T) { T.SetColor(qltcColor, clGreen); },
       {{clGreen, clGreen}, {clGreen, clGreen}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPainted P(c.setup);
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 2; ++k) EXPECT_EQ(P.Centre(r, k), c.want[r][k]) << r << "," << k;
  }
}

TEST(TablePaint, WhollySelectedCellsTakeTheSelectionColourOnScreen) {
  struct Case {
    const char* name;
    bool print;
    std::function<void(TQLTableItemInfo&)> setup;
    const char* want;  // row by row: s the selection colour, w white, r red
  };
  auto choose = [](TQLTableItemInfo& T, int32_t r, int32_t c) {
    T.GetCell(r, c)->State.Include(qlstCompletelySelected);
  };
  const Case cases[] = {
      {"one cell", false, [&](TQLTableItemInfo& T) { choose(T, 0, 1); }, "ws" "ww"},
      {"a column over own colours", false,
       [&](TQLTableItemInfo& T) {
         T.GetCell(0, 0)->Color = clRed;
         T.GetCell(0, 1)->Color = clRed;
         choose(T, 0, 0);
         choose(T, 1, 0);
       },
       "sr" "sw"},
      {"never in print", true,
       [&](TQLTableItemInfo& T) {
         T.GetCell(1, 1)->Color = clRed;
         choose(T, 0, 0);
         choose(T, 1, 1);
       },
       "ww" "wr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPainted P(c.setup, c.print);
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 2; ++k) {
        const char w = c.want[r * 2 + k];
        const TColor want = w == 's' ? ColorToRGB(P.D.Style.SelColor) : w == 'r' ? clRed : clWhite;
        EXPECT_EQ(P.Centre(r, k), want) << r << "," << k;
      }
  }
}

TEST(TablePaint, CellsOfADocumentWithoutAWindowShowTheMarksTheTableIsDrawnWith) {
  auto Red = [](TPainted& P, int32_t r, int32_t c) {
    const TQLTableCellData* cell = P.Table->GetCell(r, c);
    int N = 0;
    for (int y = cell->FTop; y < cell->FTop + cell->FHeight; ++y)
      for (int x = cell->FLeft; x < cell->FLeft + cell->FWidth; ++x) {
        const TColor C = ColorToRGB(P.B.GetPixel(x, y));
        N += (C & 0xFF) > 150 && ((C >> 8) & 0xFF) < 110 && ((C >> 16) & 0xFF) < 110;
      }
    return N;
  };
  struct Case {
    const char* name;
    bool marks;
    const char* want;  // row by row: m a cell with marks, . one without
  };
  const Case cases[] = {
      {"not shown", false, ".." ".."},
      {"shown, one cell hides them", true, "m." "mm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPainted P(
        [](TQLTableItemInfo& T) {
          for (int32_t r = 0; r < 2; ++r)
            for (int32_t k = 0; k < 2; ++k) T.GetCell(r, k)->AddNL(u"ab", 0, 0);
          T.GetCell(0, 1)->State.Include(qlstNoSpecialCharacters);
        },
        false, c.marks);
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 2; ++k)
        EXPECT_EQ(Red(P, r, k) > 0, c.want[r * 2 + k] == 'm') << r << "," << k;
  }
}

TEST(TablePaint, RaisedBorderHasLightAndDarkEdges) {
  TPainted P([](TQLTableItemInfo& T) {
    T.BorderWidth = 2;
    T.BorderStyle = qltbRaised;
  });
  const int32_t W = P.Table->Fmt.FWidth, H = P.Table->Fmt.FHeight;
  ASSERT_GT(W, 20);
  // On the white page the light edge takes the face colour, so that it stays visible.
  EXPECT_EQ(ColorToRGB(P.B.GetPixel(W / 2, 0)), ColorToRGB(clBtnFace));
  EXPECT_EQ(ColorToRGB(P.B.GetPixel(0, H / 2)), ColorToRGB(clBtnFace));
  EXPECT_EQ(ColorToRGB(P.B.GetPixel(W / 2, H - 2)), ColorToRGB(clBtnShadow));
  EXPECT_EQ(ColorToRGB(P.B.GetPixel(W - 2, H / 2)), ColorToRGB(clBtnShadow));
}

TEST(TablePaint, RaisedBorderOnADarkTable) {
  TPainted P([](TQLTableItemInfo& T) {
    T.BorderWidth = 1;
    T.BorderStyle = qltbRaised;
    T.SetColor(qltcColor, clNavy);
  });
  EXPECT_EQ(ColorToRGB(P.B.GetPixel(P.Table->Fmt.FWidth / 2, 0)), ColorToRGB(clBtnHighlight));
}

TEST(TablePaint, GridLinesOnlyOnScreen) {
  auto gridPixels = [](bool Print, bool Hide) {
    TPainted P(
        [&](TQLTableItemInfo& T) {
          T.CellBorderWidth = 0;
          if (Hide) T.Options.Include(qltoHideGridLines);
        },
        Print);
    int n = 0;
    for (int y = 0; y < P.Table->Fmt.FHeight; ++y)
      for (int x = 0; x < P.Table->Fmt.FWidth; ++x)
        n += ColorToRGB(P.B.GetPixel(x, y)) == ColorToRGB(P.D.Style.GridColor);
    return n;
  };
  EXPECT_GT(gridPixels(false, false), 100);
  EXPECT_EQ(gridPixels(true, false), 0);
  EXPECT_EQ(gridPixels(false, true), 0);
}

// An 8 x 8 picture: its left half Left (red), its right half Right (blue).
std::unique_ptr<TGraphic> HalfAndHalf(TColor Left = clRed, TColor Right = clBlue) {
  auto G = std::make_unique<TBitmapGraphic>();
  G->Bitmap().SetPixelFormat(pf32bit);
  G->Bitmap().SetSize(8, 8);
  G->Bitmap().Canvas().FillColorRect(Rect(0, 0, 4, 8), Left);
  G->Bitmap().Canvas().FillColorRect(Rect(4, 0, 8, 8), Right);
  return G;
}

// 'r' red, 'b' blue, 'w' white, '?' anything else.
char Kind(TColor C) {
  const TColor v = ColorToRGB(C);
  if (v == ColorToRGB(clRed)) return 'r';
  if (v == ColorToRGB(clBlue)) return 'b';
  if (v == ColorToRGB(clWhite)) return 'w';
  return '?';
}

// A picture pixel outside Box on B: the picture was not clipped to its cell.
int PictureOutside(TBitmap& B, const TRect& Box) {
  int n = 0;
  for (int32_t y = 0; y < B.GetHeight(); ++y)
    for (int32_t x = 0; x < B.GetWidth(); ++x) {
      const char k = Kind(B.GetPixel(x, y));
      const bool in = x >= Box.Left && x < Box.Right && y >= Box.Top && y < Box.Bottom;
      n += !in && (k == 'r' || k == 'b');
    }
  return n;
}

// A cell's background picture in each layout, on screen and printed for a device of twice
// the screen's resolution (the picture then covers 16 x 16 device pixels). Points are
// relative to the cell's box; "c" points are relative to where a centred picture starts.
TEST(TablePaint, CellBackgroundPictures) {
  struct Case {
    const char* name;
    TQLItemBackgroundStyle style;
    int scale;  // 1: screen, 2: printed at 192 dpi
    std::vector<std::pair<TPoint, char>> box, centred;
  };
  const Case cases[] = {
      {"stretched", qlbsStretched, 1, {{{1, 5}, 'r'}, {{-2, 5}, 'b'}}, {}},
      {"tiled", qlbsTiled, 1, {{{1, 1}, 'r'}, {{5, 1}, 'b'}, {{9, 1}, 'r'}, {{13, 9}, 'b'}}, {}},
      {"centred", qlbsCentered, 1, {{{0, 0}, 'w'}, {{-1, -1}, 'w'}}, {{{1, 1}, 'r'}, {{5, 7}, 'b'}}},
      {"colour only: the picture is not shown", qlbsColor, 1, {{{1, 1}, 'w'}, {{5, 1}, 'w'}}, {}},
      {"printed stretched", qlbsStretched, 2, {{{1, 5}, 'r'}, {{-2, 5}, 'b'}}, {}},
      {"printed tiled", qlbsTiled, 2, {{{1, 1}, 'r'}, {{7, 1}, 'r'}, {{9, 1}, 'b'}, {{17, 9}, 'r'}}, {}},
      {"printed centred", qlbsCentered, 2, {{{0, 0}, 'w'}}, {{{1, 1}, 'r'}, {{7, 15}, 'r'}, {{9, 1}, 'b'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto Setup = [&](TQLTableItemInfo& T) {
      T.CellBorderWidth = 0;
      T.Options.Include(qltoHideGridLines);
      T.GetCell(1, 1)->BackgroundImage = HalfAndHalf();
      T.GetCell(1, 1)->BackgroundStyle = c.style;
      T.GetCell(1, 1)->BestHeight = 40;
    };
    TPainted P(Setup);
    const TQLTableCellData* cell = P.Table->GetCell(1, 1);
    const TRect box = Bounds(cell->FLeft, cell->FTop, cell->FWidth, cell->FHeight);
    ASSERT_GT(box.Width(), 40);
    ASSERT_GE(box.Height(), 34);
    if (c.scale == 2) {
      // Printed: the table drawn for the device, with the screen's geometry.
      P.B.Canvas().FillColorRect(Rect(0, 0, P.B.GetWidth(), P.B.GetHeight()), clWhite);
      TQLScreenAndDevice sad;
      sad.ppixDevice = sad.ppiyDevice = 192;
      P.Table->cursad = &sad;
      TQLStyleDrawing Drawing(P.D.Style);
      TQLItemDrawStates State;
      State.Include(qlidsPrinting);
      P.Table->DrawTable(0, 0, P.B.Canvas(), State, Drawing, P.Table->Fmt, TRect{}, false);
      P.Table->cursad = nullptr;
    }
    auto at = [&](TPoint pt) {
      return TPoint{pt.X < 0 ? box.Right + pt.X : box.Left + pt.X,
                    pt.Y < 0 ? box.Bottom + pt.Y : box.Top + pt.Y};
    };
    for (auto& [pt, want] : c.box) {
      const TPoint q = at(pt);
      EXPECT_EQ(Kind(P.B.GetPixel(q.X, q.Y)), want) << pt.X << "," << pt.Y;
    }
    const int32_t side = 8 * c.scale;
    const TPoint origin{box.Left + (box.Width() - side) / 2, box.Top + (box.Height() - side) / 2};
    for (auto& [pt, want] : c.centred)
      EXPECT_EQ(Kind(P.B.GetPixel(origin.X + pt.X, origin.Y + pt.Y)), want) << pt.X << "," << pt.Y;
    EXPECT_EQ(PictureOutside(P.B, box), 0);
    // The cell keeps its picture after painting.
    ASSERT_NE(cell->BackgroundImage, nullptr);
    EXPECT_EQ(cell->BackgroundImage->GetWidth(), 8);
  }
}

// The table's picture lies behind cells without a colour and behind the spacing between
// them, but not behind a cell with its own colour; it stays inside the table.
TEST(TablePaint, TableBackgroundPicture) {
  TPainted P([](TQLTableItemInfo& T) {
    T.BackgroundImage = HalfAndHalf();
    T.BackgroundStyle = qlbsTiled;
    T.CellBorderWidth = 0;
    T.Options.Include(qltoHideGridLines);
    T.GetCell(0, 1)->Color = clLime;
  });
  const TRect table{0, 0, P.Table->Fmt.FWidth, P.Table->Fmt.FHeight};
  EXPECT_EQ(Kind(P.B.GetPixel(1, 1)), 'r');
  EXPECT_EQ(Kind(P.B.GetPixel(5, 1)), 'b');
  EXPECT_EQ(Kind(P.B.GetPixel(9, 9)), 'r');
  EXPECT_EQ(ColorToRGB(P.Centre(0, 1)), ColorToRGB(clLime));
  const char k = Kind(P.Centre(1, 0));
  EXPECT_TRUE(k == 'r' || k == 'b');
  EXPECT_EQ(PictureOutside(P.B, table), 0);
}

// What lies under a table or under the cell being printed, for a printable document that
// paints behind a see-through item: layer 0 nothing, layer 1 the table, layer 2 the table and
// then the printed cell. The area asked for need not start at the canvas's origin; the
// cell's picture is laid out on the cell's box within the table's full rectangle.
TEST(TablePaint, BackgroundForPrinting) {
  struct Case {
    const char* name;
    int layer;
    bool printCell, bitmaps;
    std::vector<std::pair<TPoint, char>> want;  // absolute canvas points
  };
  // Table at (20, 10), 100 x 60; the printed cell's box is (40, 20)-(80, 60) inside it, so
  // (60, 30) to (100, 70) on the canvas; its centred picture covers (76, 46)-(84, 54).
  // The area asked for is (50, 40)-(110, 65).
  const Case cases[] = {
      {"layer 0", 0, true, true, {{{60, 50}, 'w'}}},
      {"layer 1: the table only", 1, true, true, {{{60, 50}, 'g'}, {{79, 50}, 'g'}, {{45, 50}, 'w'}}},
      {"layer 2 without a printed cell", 2, false, true, {{{79, 50}, 'g'}}},
      {"layer 2: the cell's colour and picture",
       2,
       true,
       true,
       {{{60, 50}, 'y'}, {{77, 47}, 'r'}, {{82, 53}, 'b'}, {{45, 50}, 'w'}, {{60, 66}, 'w'}}},
      {"layer 2 without bitmaps: colours only", 2, true, false, {{{77, 47}, 'y'}, {{82, 53}, 'y'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vellumo::rtf::testing::TTableDoc D{true};
    TQLTableItemInfo T(2, 2, &D);
    T.SetColor(qltcColor, clGreen);
    TQLTableCellData* cell = T.GetCell(1, 1);
    cell->Color = clYellow;
    cell->BackgroundImage = HalfAndHalf();
    cell->BackgroundStyle = qlbsCentered;
    if (c.printCell) {
      T.FPrintCellRow = 1;
      T.FPrintCellCol = 1;
      T.FPrintCellRect = Rect(40, 20, 80, 60);
    }
    TBitmap B{140, 90, pf32bit};
    B.Canvas().FillColorRect(Rect(0, 0, 140, 90), clWhite);
    T.DrawBackgroundForPrinting(B.Canvas(), Rect(50, 40, 110, 65), Rect(20, 10, 120, 70),
                                qlcmColor, c.layer, D.Style.GraphicInterface(), c.bitmaps);
    for (auto& [pt, want] : c.want) {
      const TColor v = ColorToRGB(B.GetPixel(pt.X, pt.Y));
      const char k = v == ColorToRGB(clGreen)    ? 'g'
                     : v == ColorToRGB(clYellow) ? 'y'
                                                 : Kind(B.GetPixel(pt.X, pt.Y));
      EXPECT_EQ(k, want) << pt.X << "," << pt.Y;
    }
  }
}

// Printing a background picture: laid out on the full area in device pixels (the 8-pixel
// picture covers 16 at 192 dpi), only the part asked for printed, tiles continuing from the
// full area's corner (as on the second page of a table cut across pages), an opaque colour
// under a picture that does not cover the area and hidden under one that does.
TEST(TablePaint, PrintedBackgroundPictures) {
  struct Case {
    const char* name;
    TQLItemBackgroundStyle style;
    int scale;
    TColor color;
    TRect full, area;
    std::vector<std::pair<TPoint, char>> want;  // 'y' yellow
  };
  const TRect F{0, 0, 100, 40};
  const Case cases[] = {
      {"tiles continue into a later part", qlbsTiled, 1, clNone, F, {50, 0, 100, 40},
       {{{50, 5}, 'r'}, {{52, 5}, 'b'}, {{94, 39}, 'b'}, {{49, 5}, 'w'}}},
      {"device tiles", qlbsTiled, 2, clNone, F, {50, 0, 100, 40},
       {{{50, 5}, 'r'}, {{55, 5}, 'r'}, {{58, 5}, 'b'}, {{49, 5}, 'w'}}},
      {"stretched, lower half asked for", qlbsStretched, 1, clNone, {10, 10, 90, 50},
       {10, 30, 90, 50}, {{{12, 40}, 'r'}, {{85, 40}, 'b'}, {{12, 20}, 'w'}, {{5, 40}, 'w'}}},
      {"centred over its colour", qlbsCentered, 1, clYellow, F, F,
       {{{47, 17}, 'r'}, {{51, 17}, 'b'}, {{2, 2}, 'y'}, {{98, 38}, 'y'}}},
      {"centred at device size", qlbsCentered, 2, clYellow, F, F,
       {{{43, 13}, 'r'}, {{49, 25}, 'r'}, {{51, 13}, 'b'}, {{41, 11}, 'y'}}},
      {"an opaque tiled picture hides the colour", qlbsTiled, 1, clYellow, F, F,
       {{{1, 1}, 'r'}, {{6, 30}, 'b'}}},
      {"colour only", qlbsColor, 1, clYellow, F, {0, 0, 50, 40}, {{{1, 1}, 'y'}, {{60, 1}, 'w'}}},
  };
  vellumo::rtf::testing::TTableDoc D{true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap B{120, 60, pf32bit};
    B.Canvas().FillColorRect(Rect(0, 0, 120, 60), clWhite);
    TQLScreenAndDevice sad;
    sad.ppixDevice = sad.ppiyDevice = 96 * c.scale;
    std::unique_ptr<TGraphic> picture = HalfAndHalf();
    const TGraphic* before = picture.get();
    QLTablePaintBackground(B.Canvas(), D.Style.GraphicInterface(), c.area, c.full, picture, c.style,
                           c.color, kQLOpaque, &sad);
    EXPECT_EQ(picture.get(), before);
    for (auto& [pt, want] : c.want) {
      const TColor px = B.GetPixel(pt.X, pt.Y);
      const char k = ColorToRGB(px) == ColorToRGB(clYellow) ? 'y' : Kind(px);
      EXPECT_EQ(k, want) << pt.X << "," << pt.Y;
    }
  }
}

// A tiny tiled picture over a large printed area: every pixel is the picture's, and the
// tiles are few enough that the call returns at once.
TEST(TablePaint, TinyTiledPictureOverALargeArea) {
  vellumo::rtf::testing::TTableDoc D{true};
  for (int scale : {1, 3}) {
    SCOPED_TRACE(scale);
    auto G = std::make_unique<TBitmapGraphic>();
    G->Bitmap().SetPixelFormat(pf32bit);
    G->Bitmap().SetSize(2, 1);
    G->Bitmap().Canvas().SetPixel(0, 0, clRed);
    G->Bitmap().Canvas().SetPixel(1, 0, clBlue);
    std::unique_ptr<TGraphic> picture = std::move(G);
    TBitmap B{1500, 1200, pf32bit};
    B.Canvas().FillColorRect(Rect(0, 0, 1500, 1200), clWhite);
    TQLScreenAndDevice sad;
    sad.ppixDevice = sad.ppiyDevice = 96 * scale;
    const TRect full{0, 0, 1500, 1200};
    QLTablePaintBackground(B.Canvas(), D.Style.GraphicInterface(), full, full, picture, qlbsTiled,
                           clNone, kQLOpaque, &sad);
    int wrong = 0;
    for (int32_t y = 0; y < 1200; y += 7)
      for (int32_t x = 0; x < 1500; ++x)
        wrong += Kind(B.GetPixel(x, y)) != ((x / scale) % 2 == 0 ? 'r' : 'b');
    EXPECT_EQ(wrong, 0);
  }
}

// A table cut across pages by the report helper (as on the road to PDF) shows its tiled
// picture on every page, inside the table's width, continuing from its first page; a cell's
// stretched picture fills its box on the page that shows it.
TEST(TablePaint, PicturesOnEveryPageOfASplitTable) {
  TQLStyle Style;
  TQLReportHelper H;
  H.Quillet().SetStyle(&Style);
  auto& Props = H.Quillet().GetRTFReadProperties();
  Props.TextStyleMode = Props.ParaStyleMode = qlrsAddIfNeeded;
  std::string Rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs20 ";
  for (int r = 1; r <= 12; ++r)
    Rtf += "\\trowd\\cellx2000\\cellx4000\\pard\\intbl Row " + std::to_string(r) +
           "\\cell x\\cell\\row ";
  Rtf += "\\pard\\par}";
  TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  ASSERT_TRUE(H.Quillet().LoadRTFFromStream(S));
  TQLTableItemInfo* T = nullptr;
  for (int32_t i = 0; i < H.ReportData().ItemCount() && !T; ++i)
    T = dynamic_cast<TQLTableItemInfo*>(H.ReportData().GetItem(i));
  ASSERT_NE(T, nullptr);
  T->BackgroundImage = HalfAndHalf();
  T->BackgroundStyle = qlbsTiled;
  TQLTableCellData* Last = T->GetCell(11, 1);
  ASSERT_NE(Last, nullptr);
  Last->BackgroundImage = HalfAndHalf(clLime, clYellow);
  Last->BackgroundStyle = qlbsStretched;
  TBitmap FB{1, 1, pf32bit};
  H.Init(FB.Canvas(), 400);
  const int32_t PageHeight = 120;
  while (H.FormatNextPage(PageHeight)) {
  }
  ASSERT_GE(H.PagesCount(), 2);
  const int32_t W = T->Fmt.FWidth;
  ASSERT_GT(W, 40);
  for (int32_t p = 1; p <= H.PagesCount(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    TBitmap B{400, PageHeight, pf32bit};
    B.Canvas().FillColorRect(Rect(0, 0, 400, PageHeight), clWhite);
    H.DrawPage(p, B.Canvas(), true, PageHeight);
    int red = 0, blue = 0, outside = 0;
    for (int32_t y = 0; y < PageHeight; ++y)
      for (int32_t x = 0; x < 400; ++x) {
        const char k = Kind(B.GetPixel(x, y));
        red += k == 'r';
        blue += k == 'b';
        outside += x >= W + 10 && (k == 'r' || k == 'b');
      }
    EXPECT_GT(red, 200);
    EXPECT_GT(blue, 200);
    EXPECT_EQ(outside, 0);
  }
  // The last cell's own picture: its box is lime on the left, yellow on the right.
  TBitmap B{400, PageHeight, pf32bit};
  B.Canvas().FillColorRect(Rect(0, 0, 400, PageHeight), clWhite);
  H.DrawPage(H.PagesCount(), B.Canvas(), true, PageHeight);
  auto is = [&](int32_t x, int32_t yy, TColor C) {
    return ColorToRGB(B.GetPixel(x, yy)) == ColorToRGB(C);
  };
  int32_t y = -1;
  for (int32_t yy = 0; yy < PageHeight && y < 0; ++yy)
    if (is(Last->FLeft + Last->FWidth / 4, yy, clLime) &&
        is(Last->FLeft + 3 * Last->FWidth / 4, yy, clYellow))
      y = yy;
  // Stretched over the box and clipped to it: the row holds the box's width of the picture.
  int32_t across = 0;
  for (int32_t x = 0; y >= 0 && x < 400; ++x) across += is(x, y, clLime) || is(x, y, clYellow);
  EXPECT_GE(y, 0) << "no row shows the stretched picture across the last cell";
  EXPECT_LE(across, Last->FWidth);
  EXPECT_GE(across, Last->FWidth - 12);
  // Nothing of the table's picture is lost: the table keeps both pictures.
  EXPECT_NE(T->BackgroundImage, nullptr);
  EXPECT_NE(Last->BackgroundImage, nullptr);
}

// Printed cell and table colours follow the printable document's colour mode: red stays red
// in colour, turns grey in grey scale and white in black and white; on screen nothing changes.
TEST(TablePaint, PrintedColoursFollowTheColourMode) {
  struct Case {
    const char* name;
    TQLColorMode mode;
    bool grey, white;
  };
  const Case cases[] = {{"colour", qlcmColor, false, false},
                        {"printer colour", qlcmPrinterColor, false, false},
                        {"grey scale", qlcmGrayScale, true, false},
                        {"black and white", qlcmBlackAndWhite, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQLStyle Style;
    TQLReportHelper H;
    H.Quillet().SetStyle(&Style);
    auto& Props = H.Quillet().GetRTFReadProperties();
    Props.TextStyleMode = Props.ParaStyleMode = qlrsAddIfNeeded;
    const std::string Rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}{\\colortbl;\\red255\\green0\\blue0;}"
        "\\f0\\fs20 \\trowd\\clcbpat1\\cellx2000\\cellx4000\\pard\\intbl A\\cell B\\cell\\row "
        "\\pard\\par}";
    TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    ASSERT_TRUE(H.Quillet().LoadRTFFromStream(S));
    H.ReportData().ColorMode = c.mode;
    TBitmap FB{1, 1, pf32bit};
    H.Init(FB.Canvas(), 400);
    while (H.FormatNextPage(200)) {
    }
    ASSERT_EQ(H.PagesCount(), 1);
    TQLTableItemInfo* T = nullptr;
    for (int32_t i = 0; i < H.ReportData().ItemCount() && !T; ++i)
      T = dynamic_cast<TQLTableItemInfo*>(H.ReportData().GetItem(i));
    ASSERT_NE(T, nullptr);
    TBitmap B{400, 200, pf32bit};
    B.Canvas().FillColorRect(Rect(0, 0, 400, 200), clWhite);
    H.DrawPage(1, B.Canvas(), true, 200);
    // The red cell's lower right corner, clear of its text.
    const TQLTableCellData* cell = T->GetCell(0, 0);
    ASSERT_NE(cell, nullptr);
    const uint32_t px = ColorToRGB(B.GetPixel(5 + cell->FLeft + cell->FWidth - 4,
                                              5 + cell->FTop + cell->FHeight - 3));
    const int r = px & 0xFF, g = (px >> 8) & 0xFF, b = (px >> 16) & 0xFF;
    if (c.white) {
      EXPECT_EQ(px, 0xFFFFFFu);
    } else if (c.grey) {
      EXPECT_TRUE(r == g && g == b && r < 200) << std::hex << px;
    } else {
      EXPECT_EQ(px, ColorToRGB(clRed));
    }
    EXPECT_EQ(T->FPrintColorMode, qlcmColor);
  }
}

}  // namespace

// Rules between cells: a vertical rule of its width between the columns and a horizontal one
// between the rows, in their colours, and the outermost rules at the table's edges when the
// table asks for them.
TEST(TablePaint, RulesBetweenCells) {
  struct Case {
    const char* name;
    int vWidth, hWidth;
    bool outermost;
    int wantRed, wantBlue;  // across the first row's middle / down the first column's middle
  } cases[] = {
      {"thin", 1, 1, false, 1, 1},
      {"wide", 3, 2, false, 3, 2},
      {"outermost too", 3, 2, true, 9, 6},
      {"none", 0, 0, true, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TPainted p([&](TQLTableItemInfo& T) {
      T.CellBorderWidth = 0;
      T.Options.Include(qltoHideGridLines);
      T.VRuleWidth = k.vWidth;
      T.HRuleWidth = k.hWidth;
      T.SetColor(qltcVRuleColor, clRed);
      T.SetColor(qltcHRuleColor, clBlue);
      T.VOutermostRule = T.HOutermostRule = k.outermost;
      T.GetCell(0, 0)->BestHeight = 30;
      T.GetCell(1, 0)->BestHeight = 30;
    });
    const TQLTableCellData* c = p.Table->GetCell(0, 0);
    const int32_t y = c->FTop + c->FHeight / 2, x = c->FLeft + c->FWidth / 2;
    int red = 0, blue = 0;
    for (int32_t i = 0; i < p.B.GetWidth(); ++i) red += ColorToRGB(p.B.GetPixel(i, y)) == clRed;
    for (int32_t i = 0; i < p.B.GetHeight(); ++i) blue += ColorToRGB(p.B.GetPixel(x, i)) == clBlue;
    EXPECT_EQ(red, k.wantRed);
    EXPECT_EQ(blue, k.wantBlue);
    if (k.wantRed == 0) continue;
    // The rule between the columns stands in the gap between the cells' boxes.
    const TQLTableCellData* right = p.Table->GetCell(0, 1);
    int inGap = 0;
    for (int32_t i = c->FLeft + c->FWidth - k.vWidth; i < right->FLeft + k.vWidth; ++i)
      inGap += ColorToRGB(p.B.GetPixel(i, y)) == clRed;
    EXPECT_EQ(inGap, k.vWidth);
  }
}

// What an in-place editor shows behind a see-through cell: the part of the table's picture
// under that very cell (stretched over the table: red on the left half, blue on the right),
// the table's colour, or, for a table without one, the paragraph the table stands in.
TEST(TablePaint, BackgroundUnderCell) {
  struct Case {
    const char* Name;
    std::function<void(TQLTableItemInfo&)> Setup;
    TColor ParaColor;
    int32_t Row, Col;
    TColor Want;
  };
  const Case Cases[] = {
      {"picture, left cell",
       [](TQLTableItemInfo& T) {
         T.BackgroundImage = HalfAndHalf();
         T.BackgroundStyle = qlbsStretched;
       },
       clNone, 1, 0, ColorToRGB(clRed)},
      {"picture, right cell",
       [](TQLTableItemInfo& T) {
         T.BackgroundImage = HalfAndHalf();
         T.BackgroundStyle = qlbsStretched;
       },
       clNone, 0, 1, ColorToRGB(clBlue)},
      {"table colour", [](TQLTableItemInfo& T) { T.SetColor(qltcColor, clLime); }, clYellow, 0,
       0, ColorToRGB(clLime)},
      {"paragraph under a table without colour", [](TQLTableItemInfo&) {}, clYellow, 1, 1,
       ColorToRGB(clYellow)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPainted P([&](TQLTableItemInfo& T) { C.Setup(T); });
    P.D.Style.ParaStyles()[0].Background().Color = C.ParaColor;
    const TQLTableCellData* Cell = P.Table->GetCell(C.Row, C.Col);
    TBitmap B{Cell->FWidth, Cell->FHeight, pf32bit};
    B.Canvas().FillColorRect(Rect(0, 0, B.GetWidth(), B.GetHeight()), clWhite);
    P.Table->DrawBackgroundUnderCell(B.Canvas(), *Cell, Rect(5, 7, 5 + Cell->FWidth, 7 + Cell->FHeight),
                                     P.D.Style.GraphicInterface(), false);
    for (TPoint Pt : {TPoint{1, 1}, TPoint{B.GetWidth() / 2, B.GetHeight() / 2},
                      TPoint{B.GetWidth() - 2, B.GetHeight() - 2}})
      EXPECT_EQ(ColorToRGB(B.GetPixel(Pt.X, Pt.Y)), C.Want) << Pt.X << "," << Pt.Y;
    // The table keeps its picture.
    if (P.Table->BackgroundImage) { EXPECT_EQ(P.Table->BackgroundImage->GetWidth(), 8); }
  }
}
