// Painting a table inside a formatted document: cell colours and row banding, the raised
// outer border's light and dark edges, and grid lines drawn on screen but not in print.
#include <gtest/gtest.h>

#include <string>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/paint/QLPaint.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/tables/TableTestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// A 2 x 2 table of empty cells on its own line, formatted 200 pixels wide, painted onto a
// white bitmap. The table's top-left corner is at (0, 0).
struct TPainted {
  explicit TPainted(const std::function<void(TQLTableItemInfo&)>& Setup, bool Print = false) {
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

}  // namespace
