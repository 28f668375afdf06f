// Picture items: their settings as extra properties, transparency only on bitmap pictures,
// shared pictures left to the application, and copies that own their picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/metafile/MetafileGraphic.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/documents/QLThumbnailCache.h"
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
    if (C.OnBitmap) {
      EXPECT_EQ(V, C.Default) << C.Prop;
    }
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

std::unique_ptr<TBitmapGraphic> Bitmap(int W, int H) {
  auto B = std::make_unique<TBitmapGraphic>();
  B->Bitmap().SetSize(W, H);
  return B;
}

// Drawn on screen smaller than itself, a picture gets a thumbnail of the box's size, listed
// in the document's cache; a box of another size makes it again; a picture shown at its own
// size or larger gets none; a cache that may hold nothing makes none.
TEST(QLPictureItem, ThumbnailsForPicturesDrawnSmaller) {
  TCustomQLData Doc;
  TQLThumbnailCache& Cache = *Doc.GetThumbnailCache();
  TQLGraphicItemInfo Item(Bitmap(200, 100), qlvaBaseline);
  struct TCase {
    int32_t W, H;
    bool Thumbnail;
  };
  const TCase Cases[] = {{50, 25, true}, {100, 50, true}, {200, 100, false},
                         {60, 30, true}, {400, 200, false}, {0, 0, false}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.W) + "x" + std::to_string(C.H));
    const TGraphic* G = Item.ScreenImage(&Doc, C.W, C.H);
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(Item.HasThumbnail(), C.Thumbnail);
    EXPECT_EQ(Cache.Contains(&Item), C.Thumbnail);
    if (C.Thumbnail) {
      EXPECT_EQ(G, Item.GetImageCopy());
      EXPECT_EQ(G->GetWidth(), C.W);
      EXPECT_EQ(G->GetHeight(), C.H);
    } else if (C.W > 0) {
      EXPECT_EQ(G, Item.Image.get());
    }
  }
  // Drawn again at the same size, the thumbnail stays (the same object).
  const TGraphic* T = Item.ScreenImage(&Doc, 50, 25);
  EXPECT_EQ(Item.ScreenImage(&Doc, 50, 25), T);
  Item.FreeThumbnail();
  EXPECT_FALSE(Item.HasThumbnail());
  EXPECT_EQ(Item.GetImageCopy(), nullptr);
  // A cache that may hold nothing: no thumbnails at all.
  Cache.RemoveThumbnail(&Item);
  Cache.MaxCount = 0;
  EXPECT_EQ(Item.ScreenImage(&Doc, 50, 25), Item.Image.get());
  EXPECT_FALSE(Item.HasThumbnail());
}

// Palette copies: made once for a palette, kept unless forced, dropped by other actions; a
// JPEG's copy is a bitmap with the extended action; assigning gives the picture the palette.
TEST(QLPictureItem, PaletteCopies) {
  const TPalette Palette(16, TRGBQuad{});
  TQLGraphicItemInfo Item(Bitmap(8, 8), qlvaBaseline);
  static_cast<TBitmapGraphic&>(*Item.Image).Bitmap().SetPixelFormat(pf8bit);
  Item.UpdatePaletteInfo(qlpaCreateCopies, false, &Palette);
  ASSERT_TRUE(Item.HasPaletteCopy());
  EXPECT_FALSE(Item.HasThumbnail());
  const TGraphic* Copy = Item.GetImageCopy();
  EXPECT_NE(Copy, Item.Image.get());
  EXPECT_EQ(static_cast<const TBitmapGraphic*>(Copy)->Bitmap().GetPalette().size(), 16u);
  // Kept when asked again, made anew when forced.
  Item.UpdatePaletteInfo(qlpaCreateCopies, false, &Palette);
  EXPECT_EQ(Item.GetImageCopy(), Copy);
  Item.UpdatePaletteInfo(qlpaCreateCopies, true, &Palette);
  EXPECT_TRUE(Item.HasPaletteCopy());
  // Another action, or no palette, drops the copy.
  Item.UpdatePaletteInfo(qlpaDoNothing, false, &Palette);
  EXPECT_EQ(Item.GetImageCopy(), nullptr);
  Item.UpdatePaletteInfo(qlpaCreateCopies, false, nullptr);
  EXPECT_EQ(Item.GetImageCopy(), nullptr);
  // Assigning the palette gives it to the picture itself and keeps no copy.
  Item.UpdatePaletteInfo(qlpaAssignPalette, false, &Palette);
  EXPECT_EQ(Item.GetImageCopy(), nullptr);
  EXPECT_EQ(static_cast<TBitmapGraphic&>(*Item.Image).Bitmap().GetPalette().size(), 16u);
  // A picture of another class is copied as itself, or as a bitmap with the extended action
  // when it is a JPEG.
  TQLGraphicItemInfo Meta(std::make_unique<TMetafileGraphic>(), qlvaBaseline);
  Meta.UpdatePaletteInfo(qlpaCreateCopiesEx, false, &Palette);
  ASSERT_NE(Meta.GetImageCopy(), nullptr);
  EXPECT_STREQ(Meta.GetImageCopy()->ClassName(), Meta.Image->ClassName());
  // A palette copy is drawn on screen, and no thumbnail replaces it.
  TCustomQLData Doc;
  EXPECT_EQ(Item.ScreenImage(&Doc, 8, 8), Item.Image.get());
  Item.UpdatePaletteInfo(qlpaCreateCopies, false, &Palette);
  EXPECT_EQ(Item.ScreenImage(&Doc, 4, 4), Item.GetImageCopy());
  EXPECT_FALSE(Item.HasThumbnail());
}

}  // namespace
}  // namespace vellumo::rtf
