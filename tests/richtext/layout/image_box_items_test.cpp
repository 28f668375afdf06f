// Items shown as a picture of themselves: image-list images and hotspots laid out in a line
// and painted into their box at the screen's and at a finer resolution, and printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/ImageList.h"
#include "platform/rtl/Classes.h"
#include "richtext/layout/paint/QLPaint.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLItemRegistry.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/styles/QLStyle.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

void White(TBitmap& B) { B.Canvas().FillColorRect(Rect(0, 0, B.GetWidth(), B.GetHeight()), clWhite); }

// Image 0 red, image 1 blue, 6 × 4 pixels.
void Fill(TImageList& List) {
  for (TColor c : {TColor(clRed), TColor(clBlue)}) {
    TBitmap image(6, 4);
    image.Canvas().FillColorRect(Rect(0, 0, 6, 4), c);
    List.Add(image);
  }
}

// Pixels of Colour inside and outside Box.
void CountIn(TBitmap& B, const TRect& Box, TColor Colour, int& Inside, int& Outside) {
  Inside = Outside = 0;
  for (int y = 0; y < B.GetHeight(); ++y)
    for (int x = 0; x < B.GetWidth(); ++x) {
      if (B.GetPixel(x, y) != Colour) continue;
      const bool In = x >= Box.Left && x < Box.Right && y >= Box.Top && y < Box.Bottom;
      ++(In ? Inside : Outside);
    }
}

}  // namespace

TEST(ImageBoxItems, CreatedByTypeNumber) {
  auto bullet = QLCreateItemByStyleNo(qlsBullet);
  auto hotspot = QLCreateItemByStyleNo(qlsHotspot);
  ASSERT_NE(dynamic_cast<TQLBulletItemInfo*>(bullet.get()), nullptr);
  ASSERT_NE(dynamic_cast<TQLHotspotItemInfo*>(hotspot.get()), nullptr);
  // Without a list an image-list item is not valid; a hotspot is a jump, hot-cold only when
  // its hover image differs.
  EXPECT_FALSE(bullet->GetBoolValue(qlbpValid));
  EXPECT_TRUE(hotspot->GetBoolValueEx(qlbpJump, nullptr));
  EXPECT_FALSE(hotspot->GetBoolValueEx(qlbpHotColdJump, nullptr));
  EXPECT_TRUE(hotspot->SetExtraIntPropertyEx(TQLHotspotItemInfo::kHotImageIndexProp, 1));
  EXPECT_TRUE(hotspot->GetBoolValueEx(qlbpHotColdJump, nullptr));
  int32_t v = 0;
  EXPECT_TRUE(bullet->SetExtraIntPropertyEx(TQLBulletItemInfo::kImageIndexProp, 4));
  EXPECT_TRUE(bullet->GetExtraIntPropertyEx(TQLBulletItemInfo::kImageIndexProp, v));
  EXPECT_EQ(v, 4);
  // A negative spacing is stored as 0.
  EXPECT_TRUE(bullet->SetExtraIntProperty(qlepSpacing, -4));
  EXPECT_EQ(static_cast<TQLBulletItemInfo&>(*bullet).Spacing, 0);
}

TEST(ImageBoxItems, LaidOutAndPaintedIntoTheirBox) {
  TImageList List(6, 4);
  Fill(List);
  TQuillet Q;
  Q.CreateWnd();
  Q.SetClientSize(300, 200);
  TQLStyle Style;
  Q.SetStyle(&Style);
  const std::string Rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0 Before\\par}";
  TMemoryStream In(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  ASSERT_TRUE(Q.LoadRTFFromStream(In));
  auto Item = std::make_unique<TQLBulletItemInfo>(1, &List, qlvaBaseline);
  Item->Spacing = 2;  // pixels: the sheet's units are pixels
  Item->SetSameAsPrev(true);
  TQLBulletItemInfo* Bullet = Item.get();
  Q.Data().AddItemAsIsR("", std::move(Item));
  Q.Format();
  {
    SCOPED_TRACE("viewer at 96 ppi");
    const TQLDrawLineInfo& d = *Q.Data().DrawItems[Bullet->DrawItemNo];
    EXPECT_EQ(d.Width, 6 + 2 * 2);
    EXPECT_EQ(d.Height, 4 + 2 * 2);
    TBitmap B(300, 200, pf32bit);
    White(B);
    Q.Paint(B.Canvas());
    int Inside = 0, Outside = 0;
    const TRect Image = Bounds(d.Left - Q.Data().GetHOffs() + 2, d.Top - Q.Data().GetVOffs() + 2, 6, 4);
    CountIn(B, Image, clBlue, Inside, Outside);
    EXPECT_EQ(Inside, 24);
    EXPECT_EQ(Outside, 0);
  }
  {
    SCOPED_TRACE("formatted and painted at 192 ppi");
    TBitmap B(600, 100, pf32bit);
    B.Canvas().Font().SetPixelsPerInch(192);
    TQLFormatArea A;
    A.Width = 580;
    A.LeftMargin = A.RightMargin = A.TopMargin = A.BottomMargin = 10;
    ASSERT_TRUE(Q.Data().FormatLines(B.Canvas(), A));
    const TQLDrawLineInfo& d = *Q.Data().DrawItems[Bullet->DrawItemNo];
    EXPECT_EQ(d.Width, 20);
    EXPECT_EQ(d.Height, 16);
    White(B);
    TQLStyleDrawing Drawing(Style);
    TQLPaintOptions Opt;
    Opt.LeftMargin = Opt.RightMargin = 10;
    Opt.AreaWidth = 600;
    TQLPainter(Q.Data(), Drawing, Opt).Paint(B.Canvas());
    int Inside = 0, Outside = 0;
    CountIn(B, Bounds(d.Left + 4, d.Top + 4, 12, 8), clBlue, Inside, Outside);
    EXPECT_EQ(Inside, 96);
    EXPECT_EQ(Outside, 0);
  }
}

TEST(ImageBoxItems, HotspotShowsItsHoverImageAndPrintsItsOwn) {
  TImageList List(6, 4);
  Fill(List);
  TQLStyle Style;
  TQLHotspotItemInfo Hot(0, 1, &List, qlvaBaseline);
  Hot.Spacing = 0;
  TBitmap B(6, 4, pf24bit);
  Hot.PaintBox(B.Canvas(), Bounds(0, 0, 6, 4), TQLItemDrawStates{qlidsHover}, Style);
  EXPECT_EQ(B.GetPixel(3, 2), TColor(clBlue));
  Hot.PaintBox(B.Canvas(), Bounds(0, 0, 6, 4), TQLItemDrawStates{}, Style);
  EXPECT_EQ(B.GetPixel(3, 2), TColor(clRed));
  // Printing draws the normal image over the background colour.
  Hot.BackgroundColor = clLime;
  TBitmap P(8, 6, pf24bit);
  White(P);
  EXPECT_TRUE(Hot.PrintToBitmap(P));
  EXPECT_EQ(P.GetPixel(2, 2), TColor(clRed));
  EXPECT_EQ(P.GetPixel(7, 5), TColor(clLime));
}
