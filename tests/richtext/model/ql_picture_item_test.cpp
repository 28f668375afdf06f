// Picture items: their settings as extra properties, transparency only on bitmap pictures,
// shared pictures left to the application, and copies that own their picture.
#include <gtest/gtest.h>

#include <memory>

#include "platform/graphics/Graphics.h"
#include "platform/metafile/MetafileGraphic.h"
#include "richtext/model/items/QLPictureItems.h"

namespace vellumo::rtf {
namespace {

std::unique_ptr<TBitmapGraphic> SmallBitmap() {
  auto B = std::make_unique<TBitmapGraphic>();
  B->Bitmap().SetSize(4, 3);
  return B;
}

TEST(QLPictureItem, SettingsAsExtraProperties) {
  struct TCase {
    TQLExtraItemProperty Prop;
    int32_t Value;
    bool OnBitmap, OnMetafile;
    int32_t Default;
  };
  const TCase Cases[] = {
      {qlepResizable, 0, true, true, 1},
      {qlepShared, 0, true, true, 0},
      {qlepNoHTMLImageSize, 1, true, true, 0},
      {qlepAnimationInterval, 120, true, true, 0},
      {qlepTransparent, 1, true, false, 0},
      {qlepTransparentMode, 1, true, false, 0},
      {qlepTransparentColor, 0x0000FF, true, false, 0},
  };
  for (const TCase& C : Cases) {
    TQLGraphicItemInfo Bitmap(SmallBitmap(), qlvaBaseline);
    TQLGraphicItemInfo Meta(std::make_unique<TMetafileGraphic>(), qlvaBaseline);
    int32_t V = -1;
    EXPECT_EQ(Bitmap.GetExtraIntProperty(C.Prop, V), C.OnBitmap) << C.Prop;
    if (C.OnBitmap) EXPECT_EQ(V, C.Default) << C.Prop;
    EXPECT_EQ(Bitmap.SetExtraIntProperty(C.Prop, C.Value), C.OnBitmap) << C.Prop;
    EXPECT_EQ(Meta.SetExtraIntProperty(C.Prop, C.Value), C.OnMetafile) << C.Prop;
    if (C.OnBitmap) {
      ASSERT_TRUE(Bitmap.GetExtraIntProperty(C.Prop, V));
      EXPECT_EQ(V, C.Value) << C.Prop;
    }
    // The copy takes every setting (a shared picture's copy is its own).
    TQLGraphicItemInfo Copy;
    Copy.Assign(Bitmap);
    if (C.Prop != qlepShared && C.OnBitmap) {
      ASSERT_TRUE(Copy.GetExtraIntProperty(C.Prop, V));
      EXPECT_EQ(V, C.Value) << C.Prop;
    }
  }
  // The transparent flag is the bitmap's own.
  TQLGraphicItemInfo P(SmallBitmap(), qlvaBaseline);
  P.SetExtraIntProperty(qlepTransparent, 1);
  EXPECT_TRUE(P.Image->GetTransparent());
  // Resizable only with a picture and while allowed.
  EXPECT_TRUE(P.GetBoolValue(qlbpResizable));
  P.Resizable = false;
  EXPECT_FALSE(P.GetBoolValue(qlbpResizable));
  TQLGraphicItemInfo Empty;
  EXPECT_FALSE(Empty.GetBoolValue(qlbpResizable));
}

// A shared picture stays the application's: the item neither frees it when it goes nor when
// the picture is replaced, and a copy of the item owns a copy of the picture.
TEST(QLPictureItem, SharedPicturesStayWithTheApplication) {
  // The application's picture, freed by the test at its end.
  std::unique_ptr<TGraphic> Application = SmallBitmap();
  TGraphic* Raw = Application.get();
  {
    auto Item = std::make_unique<TQLGraphicItemInfo>(std::unique_ptr<TGraphic>(Raw), qlvaBaseline);
    Item->Shared = true;  // from here the item never frees Raw
    TQLGraphicItemInfo Copy;
    Copy.Assign(*Item);
    ASSERT_NE(Copy.Image, nullptr);
    EXPECT_NE(Copy.Image.get(), Raw);
    EXPECT_FALSE(Copy.Shared);
    EXPECT_EQ(Copy.Image->GetWidth(), 4);
    // Replaced: the shared picture is let go, not freed.
    Item->SetImage(SmallBitmap());
    EXPECT_FALSE(Item->Shared);
    EXPECT_EQ(Raw->GetWidth(), 4);  // still alive (AddressSanitizer would see a freed one)
    Item->SetImage(std::unique_ptr<TGraphic>(Raw));
    Item->Shared = true;
  }
  // The item is gone; the picture is still the application's.
  EXPECT_EQ(Raw->GetHeight(), 3);
  // The same picture given again stays as it is.
  TQLGraphicItemInfo Item(SmallBitmap(), qlvaBaseline);
  TGraphic* Same = Item.Image.get();
  Item.SetImage(std::unique_ptr<TGraphic>(Same));
  EXPECT_EQ(Item.Image.get(), Same);
}

}  // namespace
}  // namespace vellumo::rtf
