// What lies behind an item of a table cell (the cell's GetItemBackground): one colour when one
// layer covers it, else a bitmap composed from the bottom of the document's colour and
// picture, the table's picture or colour, the cell's colour and the paragraph's background,
// each in its opacity.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/paint/QLBackground.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/tables/TableTestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// A document with a colour and, when given, a background picture of its own.
class TColouredDoc : public vellumo::rtf::testing::TTableDoc {
 public:
  TColouredDoc() : TTableDoc(true) {}
  TColor GetColor() override { return DocColor; }
  // Hands out a borrowed pointer: the document keeps ownership, and the result is null until a
  // case fills Back.
  TQLBackground* GetBackground() override { return Back.get(); }
  TColor DocColor = clNone;
  std::unique_ptr<TQLBackground> Back;
};

// The picture is a single colour, so stretching or tiling it gives the same pixel everywhere and
// one expected value serves the whole bitmap. The size is set before the fill, as an empty bitmap
// has no pixels to paint.
std::unique_ptr<TGraphic> Filled(TColor C) {
  auto G = std::make_unique<TBitmapGraphic>();
  G->Bitmap().SetPixelFormat(pf32bit);
  G->Bitmap().SetSize(8, 8);
  G->Bitmap().Canvas().FillColorRect(Rect(0, 0, 8, 8), C);
  return G;
}

// A 2 x 2 table of one-word cells, formatted 200 pixels wide. The cells' text is in paragraph
// style 1, the table's line in style 0.
struct TDoc {
  // Setup runs after the table has its plain defaults and before the document takes and formats
  // it, so a case only states the layers it needs.
  explicit TDoc(const std::function<void(TColouredDoc&, TQLTableItemInfo&)>& Setup) {
    D.Style.ParaStyles().Add();
    auto T = std::make_unique<TQLTableItemInfo>(2, 2, &D);
    // With no table colour and no border, the document's own layers can show through unless a case
    // covers them.
    T->SetColor(qltcColor, clNone);
    T->BorderWidth = 0;
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = 0; c < 2; ++c) {
        TQLTableCellData* Cell = T->GetCell(r, c);
        Cell->Clear();
        Cell->AddNL(u"word", 0, 1);
      }
    Setup(D, *T);
    // The raw pointer has to be taken before the move below, which leaves T null; from then on the
    // document owns the table.
    Table = T.get();
    std::string empty;
    D.AddItemAsIsR(empty, std::move(T));
    // This one-pixel bitmap only lends formatting a canvas; no test looks at its pixels.
    TBitmap F{1, 1, pf32bit};
    TQLFormatArea A;
    A.Width = 200;
    D.FormatLines(F.Canvas(), A);
  }
  TColouredDoc D;
  TQLTableItemInfo* Table = nullptr;
};

struct TResult {
  TColor Color = clNone;
  bool UseBitmap = false;
  std::unique_ptr<TBitmap> Bmp;
};

// Asks cell (0, 0) for what lies behind its first item and gathers the three outputs. The document
// must already be formatted, because the rectangle starts at the position of draw item 0.
TResult Behind(TDoc& Doc, bool Printing = false) {
  TQLTableCellData* Cell = Doc.Table->GetCell(0, 0);
  TResult R;
  const TQLDrawLineInfo& DI = *Cell->DrawItems[0];
  // The 20 x 10 size given here is the bitmap size the layer test expects back.
  Cell->GetItemBackground(0, Bounds(DI.Left, DI.Top, 20, 10), false, R.Color, R.Bmp, R.UseBitmap,
                          Doc.D.Style.GraphicInterface(), false, Printing);
  return R;
}

TEST(TableCellBackground, LayersBehindAnItemOfACell) {
  struct Case {
    const char* Name;
    std::function<void(TColouredDoc&, TQLTableItemInfo&)> Setup;
    bool WantBitmap;
    TColor Want;  // the colour, or every pixel of the bitmap
  };
  const Case Cases[] = {
      {"an opaque paragraph colour hides the cell and the table",
       [](TColouredDoc& D, TQLTableItemInfo& T) {
         D.Style.ParaStyles()[1].Background().Color = clYellow;
         T.SetColor(qltcColor, clBlue);
         T.GetCell(0, 0)->Color = clRed;
       },
       false, clYellow},
      {"an opaque cell colour",
       [](TColouredDoc&, TQLTableItemInfo& T) {
         T.SetColor(qltcColor, clBlue);
         T.GetCell(0, 0)->Color = clRed;
       },
       false, clRed},
      {"a transparent cell over the table's colour",
       [](TColouredDoc& D, TQLTableItemInfo& T) {
         // Lime differs from the wanted blue, so a document colour showing through the table would
         // fail the case.
         D.DocColor = clLime;
         T.SetColor(qltcColor, clBlue);
       },
       false, clBlue},
      {"a half see-through cell over the table's colour",
       [](TColouredDoc&, TQLTableItemInfo& T) {
         T.SetColor(qltcColor, clBlue);
         T.GetCell(0, 0)->Color = clRed;
         // 50000 is half opacity: red 255 and blue 255 each come to about 127.5, hence 0x80 in
         // both bytes and 0 in green.
         T.GetCell(0, 0)->Opacity = 50000;
       },
       true, TColor(0x800080)},
      {"the table's picture under a transparent cell",
       [](TColouredDoc& D, TQLTableItemInfo& T) {
         D.DocColor = clYellow;
         T.BackgroundImage = Filled(clLime);
         T.BackgroundStyle = qlbsStretched;
       },
       true, ColorToRGB(clLime)},
      {"the document's colour under a transparent table",
       [](TColouredDoc& D, TQLTableItemInfo&) { D.DocColor = clAqua; }, false, clAqua},
      {"the document's picture under a transparent table",
       [](TColouredDoc& D, TQLTableItemInfo&) {
         D.DocColor = clWhite;
         D.Back = std::make_unique<TQLBackground>(false);
         D.Back->AssignImage(Filled(clFuchsia));
         // An 8 x 8 picture has to repeat to fill the 20 x 10 rectangle.
         D.Back->Style = bsTiled;
       },
       true, ColorToRGB(clFuchsia)},
      {"a half see-through paragraph over the document's picture",
       [](TColouredDoc& D, TQLTableItemInfo&) {
         D.DocColor = clWhite;
         D.Back = std::make_unique<TQLBackground>(false);
         D.Back->AssignImage(Filled(clBlack));
         D.Back->Style = bsTiled;
         D.Style.ParaStyles()[1].Background().Color = clWhite;
         // Half white over the black picture gives about 127.5 per channel, so 0x80; over the
         // document's white it would stay 255.
         D.Style.ParaStyles()[1].Background().Opacity = 50000;
       },
       true, TColor(0x808080)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A fresh document for each case keeps one case's colours and pictures out of the next.
    TDoc Doc(C.Setup);
    TResult R = Behind(Doc);
    ASSERT_EQ(R.UseBitmap, C.WantBitmap);
    if (!C.WantBitmap) {
      EXPECT_EQ(ColorToRGB(R.Color), ColorToRGB(C.Want));
      continue;
    }
    ASSERT_NE(R.Bmp, nullptr);
    ASSERT_EQ(R.Bmp->GetWidth(), 20);
    ASSERT_EQ(R.Bmp->GetHeight(), 10);
    // Two opposite corners and the middle: a layer that covers only part of the rectangle shows up
    // at one of them.
    for (TPoint Pt : {TPoint{0, 0}, TPoint{10, 5}, TPoint{19, 9}}) {
      const TColor P = ColorToRGB(R.Bmp->GetPixel(Pt.X, Pt.Y));
      // Each colour byte is compared by itself with a tolerance of 2, so a blend rounded to 127
      // still matches 128.
      for (int Shift : {0, 8, 16})
        EXPECT_NEAR(int((P >> Shift) & 0xFF), int((C.Want >> Shift) & 0xFF), 2)
            << Pt.X << "," << Pt.Y << " shift " << Shift;
    }
  }
}

// A wholly selected cell shows the selection colour on screen, its own colour in print.
TEST(TableCellBackground, SelectionOnScreenOnly) {
  TDoc Doc([](TColouredDoc& D, TQLTableItemInfo& T) {
    D.Style.SelColor = clNavy;
    T.GetCell(0, 0)->Color = clRed;
  });
  // The state is set by hand, and the same document is then asked twice, with only the printing
  // flag differing.
  Doc.Table->GetCell(0, 0)->State.Include(qlstCompletelySelected);
  EXPECT_EQ(Behind(Doc).Color, clNavy);
  EXPECT_EQ(Behind(Doc, true).Color, clRed);
}

}  // namespace
