// Items shown as a picture of themselves: image-list images, hotspots and inserted controls
// laid out in a line, painted into their box at the screen's and at a finer resolution, and
// printed; controls drawn by hand as buttons, edits, memos and panels.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/graphics/ImageList.h"
#include "platform/rtl/Classes.h"
#include "richtext/layout/paint/QLControlImage.h"
#include "richtext/layout/paint/QLPaint.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLItemRegistry.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/styles/QLStyle.h"
#include "tests/support/ViewerPaint.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

void White(TBitmap& B) {
  B.Canvas().FillColorRect(Rect(0, 0, B.GetWidth(), B.GetHeight()), clWhite);
}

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

// A viewer window of the given client width (200 pixels tall) on Style, showing the one
// paragraph "Before".
static bool ShowOneParagraph(TQuillet& Q, TQLStyle& Style, int32_t Width) {
  Q.CreateWnd();
  Q.SetClientSize(Width, 200);
  Q.SetStyle(&Style);
  const std::string Rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0 Before\\par}";
  TMemoryStream In(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  return Q.LoadRTFFromStream(In);
}

TEST(ImageBoxItems, LaidOutAndPaintedIntoTheirBox) {
  TImageList List(6, 4);
  Fill(List);
  TQuillet Q;
  TQLStyle Style;
  ASSERT_TRUE(ShowOneParagraph(Q, Style, 300));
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
    auto B = testsupport::PaintViewer(Q);
    int Inside = 0, Outside = 0;
    const TRect Image =
        Bounds(d.Left - Q.Data().GetHOffs() + 2, d.Top - Q.Data().GetVOffs() + 2, 6, 4);
    CountIn(*B, Image, clBlue, Inside, Outside);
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

// ---- inserted controls

namespace {

TColor Rgb(TColor C) { return ColorToRGB(C) & 0xFFFFFF; }
bool Dark(TColor c) { return (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 300; }

// The box around the dark (text) pixels within R; empty when there are none.
TRect DarkBox(const TBitmap& B, const TRect& R) {
  TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int y = R.Top; y < R.Bottom; ++y)
    for (int x = R.Left; x < R.Right; ++x)
      if (Dark(B.GetPixel(x, y))) {
        box.Left = std::min(box.Left, x), box.Top = std::min(box.Top, y);
        box.Right = std::max(box.Right, x + 1), box.Bottom = std::max(box.Bottom, y + 1);
      }
  return box.Left == INT32_MAX ? TRect{} : box;
}

std::unique_ptr<TQLWindowControl> NewControl(TQLControlKind Kind, int W, int H,
                                             const std::u16string& Text) {
  auto c = std::make_unique<TQLWindowControl>(Kind);
  c->Width = W;
  c->Height = H;
  c->Text = Text;
  c->Color = clWhite;
  c->Font.SetName("Liberation Sans");
  c->Font.SetHeight(-13);
  return c;
}

}  // namespace

TEST(ControlImages, ButtonEditAndMemo) {
  {
    SCOPED_TRACE("button: raised frame, caption centred");
    auto button = NewControl(qlckButton, 80, 24, u"OK");
    auto B = QLGetControlImage(*button, clNone);
    ASSERT_EQ(B->GetWidth(), 80);
    ASSERT_EQ(B->GetHeight(), 24);
    EXPECT_EQ(B->GetPixel(0, 0), Rgb(clBtnHighlight));
    EXPECT_EQ(B->GetPixel(79, 23), Rgb(cl3DDkShadow));
    EXPECT_EQ(B->GetPixel(78, 22), Rgb(clBtnShadow));
    EXPECT_EQ(B->GetPixel(5, 12), Rgb(clBtnFace));
    const TRect text = DarkBox(*B, TRect{2, 2, 78, 22});
    ASSERT_FALSE(text.IsEmpty());
    EXPECT_NEAR((text.Left + text.Right) / 2.0, 40, 2);
    EXPECT_NEAR((text.Top + text.Bottom) / 2.0, 12, 3);
  }
  {
    SCOPED_TRACE("edit: sunken border over its colour, one line from the left");
    auto edit = NewControl(qlckEdit, 100, 22, u"abc\r\nsecond");
    auto B = QLGetControlImage(*edit, clNone);
    EXPECT_EQ(B->GetPixel(0, 0), Rgb(clBtnShadow));
    EXPECT_EQ(B->GetPixel(1, 1), Rgb(cl3DDkShadow));
    EXPECT_EQ(B->GetPixel(99, 21), Rgb(clBtnHighlight));
    EXPECT_EQ(B->GetPixel(95, 10), Rgb(clWhite));
    const TRect text = DarkBox(*B, TRect{2, 2, 98, 20});
    ASSERT_FALSE(text.IsEmpty());
    EXPECT_LE(text.Left, 6);
    EXPECT_LT(text.Right, 40);  // "abc" only
    edit->Ctl3D = false;
    B = QLGetControlImage(*edit, clNone);
    EXPECT_EQ(B->GetPixel(0, 0), Rgb(clWindowFrame));
    EXPECT_EQ(B->GetPixel(1, 1), Rgb(clWhite));
  }
  {
    SCOPED_TRACE("memo: its lines centred");
    auto memo = NewControl(qlckMemo, 120, 60, u"i\r\nwide line");
    memo->Alignment = qlcalCenter;
    auto B = QLGetControlImage(*memo, clNone);
    const TRect first = DarkBox(*B, TRect{3, 3, 117, 18});
    const TRect all = DarkBox(*B, TRect{3, 3, 117, 57});
    ASSERT_FALSE(first.IsEmpty());
    EXPECT_NEAR((first.Left + first.Right) / 2.0, 60, 2);
    EXPECT_NEAR((all.Left + all.Right) / 2.0, 60, 2);
    EXPECT_GT(all.Bottom, first.Bottom + 5);  // a second line below
    memo->Alignment = qlcalRight;
    B = QLGetControlImage(*memo, clNone);
    EXPECT_GT(DarkBox(*B, TRect{3, 3, 117, 57}).Right, 110);
  }
}

TEST(ControlImages, PanelWithAChildEditAndLabel) {
  auto panel = NewControl(qlckPanel, 120, 70, u"");
  panel->Color = clBtnFace;
  auto& label = panel->AddChild(NewControl(qlckGraphic, 40, 16, u"Name"));
  label.Left = 6;
  label.Top = 4;
  auto& edit = panel->AddChild(NewControl(qlckEdit, 60, 22, u"x"));
  edit.Left = 50;
  edit.Top = 40;
  auto B = QLGetControlImage(*panel, clRed);
  EXPECT_EQ(B->GetPixel(0, 0), Rgb(clBtnHighlight));
  EXPECT_EQ(B->GetPixel(119, 69), Rgb(clBtnShadow));
  EXPECT_EQ(B->GetPixel(30, 55), Rgb(clBtnFace));
  // The label through the panel's own painting, the edit by hand at its offset.
  const TRect text = DarkBox(*B, TRect{2, 2, 118, 38});
  ASSERT_FALSE(text.IsEmpty());
  EXPECT_GE(text.Left, 6);
  EXPECT_LE(text.Right, 46);
  EXPECT_EQ(B->GetPixel(50, 40), Rgb(clBtnShadow));
  EXPECT_EQ(B->GetPixel(51, 41), Rgb(cl3DDkShadow));
  EXPECT_EQ(B->GetPixel(105, 50), Rgb(clWhite));
}

TEST(ControlImages, ColourNoneLeavesTheBitmapUnfilled) {
  auto other = NewControl(qlckOther, 10, 10, u"");
  auto B = QLGetControlImage(*other, clRed);
  EXPECT_EQ(B->GetPixel(9, 9), Rgb(clRed));
  auto C = QLGetControlImage(*other, clNone);
  EXPECT_NE(C->GetPixel(9, 9), Rgb(clRed));
  EXPECT_EQ(C->GetPixel(9, 9), TBitmap(10, 10, pf24bit).GetPixel(9, 9));
}

TEST(ControlImages, ControlItemsPrintAsPicturesOfTheControl) {
  TQLControlItemInfo item(NewControl(qlckButton, 80, 24, u"Go"), qlvaBaseline);
  ASSERT_EQ(QLCreateItemByStyleNo(qlsComponent)->StyleNo, qlsComponent);
  EXPECT_TRUE(item.GetBoolValue(qlbpValid));
  EXPECT_TRUE(item.GetBoolValueEx(qlbpAllowsFocus, nullptr));
  // The bitmap grows to the control's size and shows it.
  TBitmap P(10, 10, pf24bit);
  ASSERT_TRUE(item.PrintToBitmap(P));
  EXPECT_EQ(P.GetWidth(), 80);
  EXPECT_EQ(P.GetHeight(), 24);
  EXPECT_EQ(P.GetPixel(0, 0), Rgb(clBtnHighlight));
  // A larger bitmap gets the picture centred.
  TBitmap Q(100, 44, pf24bit);
  White(Q);
  ASSERT_TRUE(item.PrintToBitmap(Q));
  EXPECT_EQ(Q.GetPixel(10, 10), Rgb(clBtnHighlight));
  EXPECT_EQ(Q.GetPixel(9, 9), Rgb(clWhite));
  // A hidden control prints nothing.
  item.SetExtraIntProperty(qlepVisible, 0);
  EXPECT_FALSE(item.PrintToBitmap(Q));
}

TEST(ControlImages, ControlItemsLaidOutAndPrintedInADocument) {
  TQuillet Q;
  TQLStyle Style;
  ASSERT_TRUE(ShowOneParagraph(Q, Style, 300));
  auto Item =
      std::make_unique<TQLControlItemInfo>(NewControl(qlckButton, 50, 20, u""), qlvaBaseline);
  Item->SetSameAsPrev(true);
  TQLControlItemInfo* Control = Item.get();
  Q.Data().AddItemAsIsR("", std::move(Item));
  // At twice the screen's resolution, as a printer page is laid out.
  TBitmap B(600, 200, pf32bit);
  B.Canvas().Font().SetPixelsPerInch(192);
  TQLFormatArea A;
  A.Width = 580;
  A.LeftMargin = A.RightMargin = A.TopMargin = A.BottomMargin = 10;
  ASSERT_TRUE(Q.Data().FormatLines(B.Canvas(), A));
  const TQLDrawLineInfo& d = *Q.Data().DrawItems[Control->DrawItemNo];
  EXPECT_EQ(d.Width, 2 * (50 + 2));
  EXPECT_EQ(d.Height, 2 * (20 + 2));
  White(B);
  TQLStyleDrawing Drawing(Style);
  TQLPaintOptions Opt;
  Opt.LeftMargin = Opt.RightMargin = 10;
  Opt.AreaWidth = 600;
  Opt.PrintMode = true;
  TQLPainter(Q.Data(), Drawing, Opt).Paint(B.Canvas());
  // The button face fills the box inside the spacing, its frame stretched with it.
  // The frame's top-left pixel (inside 2 pixels of spacing) covers 2 × 2 pixels.
  EXPECT_EQ(B.GetPixel(d.Left + 2, d.Top + 2), Rgb(clBtnHighlight));
  EXPECT_EQ(B.GetPixel(d.Left + 3, d.Top + 3), Rgb(clBtnHighlight));
  EXPECT_EQ(B.GetPixel(d.Left + 50, d.Top + 20), Rgb(clBtnFace));
  EXPECT_EQ(B.GetPixel(d.Left + d.Width - 3, d.Top + d.Height - 3), Rgb(cl3DDkShadow));
  EXPECT_EQ(B.GetPixel(d.Left + 1, d.Top + 1), Rgb(clWhite));
}

TEST(ImageBoxItems, BoxOfOuterSpacingBorderAndSpacing) {
  TQLStyle Style;  // units: pixels
  // Spacing 1, border 2, outer spacing 3 across: 6 on each side; 3 up and down.
  TQLControlItemInfo Control(NewControl(qlckButton, 100, 50, u""), qlvaBaseline);
  Control.BorderWidth = 2;
  EXPECT_TRUE(Control.SetExtraIntProperty(qlepOuterHSpacing, 3));
  EXPECT_TRUE(Control.SetExtraIntProperty(qlepOuterVSpacing, -5));
  EXPECT_EQ(Control.OuterVSpacing, 0);
  EXPECT_EQ(Control.GetBorderWidth(), 6);
  EXPECT_EQ(Control.GetBoxWidth(Style), 112);
  EXPECT_EQ(Control.GetBoxHeight(Style), 56);
  // Outside in: outer spacing untouched, the border, the background under the spacing, the
  // image.
  TImageList List(6, 4);
  Fill(List);
  TQLBulletItemInfo Bullet(1, &List, qlvaBaseline);
  Bullet.OuterHSpacing = Bullet.OuterVSpacing = 2;
  Bullet.BorderWidth = 1;
  Bullet.BorderColor = clBlack;
  Bullet.BackgroundColor = clLime;
  ASSERT_EQ(Bullet.GetBoxWidth(Style), 6 + 2 * 4);
  TBitmap B(14, 12, pf24bit);
  White(B);
  Bullet.PaintBox(B.Canvas(), Bounds(0, 0, 14, 12), TQLItemDrawStates{}, Style);
  EXPECT_EQ(B.GetPixel(1, 1), TColor(clWhite));
  EXPECT_EQ(B.GetPixel(2, 2), TColor(clBlack));
  EXPECT_EQ(B.GetPixel(11, 9), TColor(clBlack));
  EXPECT_EQ(B.GetPixel(3, 3), TColor(clLime));
  EXPECT_EQ(B.GetPixel(4, 4), TColor(clBlue));
  EXPECT_EQ(B.GetPixel(9, 7), TColor(clBlue));
  EXPECT_EQ(B.GetPixel(10, 8), TColor(clLime));
}

TEST(ControlImages, PercentWidthControlsTakeAShareOfTheDocumentAndMoveToTheirPlace) {
  TQuillet Q;
  TQLStyle Style;
  ASSERT_TRUE(ShowOneParagraph(Q, Style, 700));
  auto Add = [&](int32_t Percent) {
    auto Item =
        std::make_unique<TQLControlItemInfo>(NewControl(qlckEdit, 40, 20, u""), qlvaBaseline);
    Item->PercentWidth = Percent;
    Item->BorderWidth = 2;  // with the spacing of 1: 3 pixels each side
    TQLControlItemInfo* Control = Item.get();
    Q.Data().AddItemAsIsR("", std::move(Item));
    return Control;
  };
  TQLControlItemInfo* Half = Add(50);  // a line of its own
  TQLControlItemInfo* Own = Add(0);
  Own->SetSameAsPrev(true);
  TQLControlItemInfo* Over = Add(101);  // out of range: its own width
  Over->SetSameAsPrev(true);
  const struct {
    int Ppi;
    int32_t HalfWidth, OwnWidth, HalfControlWidth;
  } kCases[] = {
      // On screen the control itself fills the box inside its borders.
      {96, 300, 40 + 6, 300 - 6},
      // Laid out for a printer, the box is half the width of that page; the control keeps
      // the width it has on screen.
      {192, 300, 2 * (40 + 6), 300 - 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Ppi);
    Own->Control->SetVisible(false);
    TBitmap B(620, 200, pf32bit);
    B.Canvas().Font().SetPixelsPerInch(c.Ppi);
    TQLFormatArea A;
    A.Width = 600;
    A.LeftMargin = A.RightMargin = A.TopMargin = A.BottomMargin = 10;
    ASSERT_TRUE(Q.Data().FormatLines(B.Canvas(), A));
    const TQLDrawLineInfo& h = *Q.Data().DrawItems[Half->DrawItemNo];
    const TQLDrawLineInfo& o = *Q.Data().DrawItems[Own->DrawItemNo];
    EXPECT_EQ(h.Width, c.HalfWidth);
    EXPECT_EQ(o.Width, c.OwnWidth);
    EXPECT_EQ(Q.Data().DrawItems[Over->DrawItemNo]->Width, c.OwnWidth);
    EXPECT_EQ(Half->Control->Width, c.HalfControlWidth);
    EXPECT_EQ(Own->Control->Width, 40);
    // On screen each control stands inside its box, where its line put it, and shows.
    if (c.Ppi == 96) {
      EXPECT_EQ(Own->Control->Left, o.Left + 3);
      EXPECT_EQ(Own->Control->Top, o.Top + 3);
      EXPECT_EQ(Half->Control->Left, h.Left + 3);
      EXPECT_GT(o.Top, Q.Data().DrawItems[0]->Top);
      EXPECT_TRUE(Own->Control->Visible);
    } else {
      EXPECT_FALSE(Own->Control->Visible);  // a printing layout leaves controls alone
    }
  }
}
