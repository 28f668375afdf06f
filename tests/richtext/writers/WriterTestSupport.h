// What the document writers' tests share: the hand-written fixture, documents that keep
// hidden text, LibreOffice with a profile of its own, a side note or text box to add, a
// document of pictures and a small old-style metafile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/ImageList.h"
#include "richtext/RTFLoadDoc.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/items/QLSidenotes.h"
#include "tests/support/TestSupport.h"

namespace vellumo::rtf::testing {

inline const std::string kWritersFixture =
    std::string(VELLUMO_FIXTURES_DIR) + "/richtext/writers_round_trip.rtf";

// Hidden text is kept, so that hidden items survive the round trip.
class TWriterDoc : public TLoadDoc {
 public:
  TWriterDoc() { Props.SkipHiddenText = false; }
};

// LibreOffice with a profile of its own in Dir, so that conversions running side by side do
// not meet in one profile.
inline std::string SofficeWithProfile(const std::string& Dir) {
  return testsupport::Tool("soffice") + " -env:UserInstallation=file://" + Dir + "/lo-profile";
}

// A text box (TextBox) or side note of Parent holding one paragraph of Text, placed at the
// end of the paragraph before it.
inline std::unique_ptr<TQLSidenoteItemInfo> NewBox(TCustomQLData* Parent, bool TextBox,
                                                   const std::u16string& Text) {
  std::unique_ptr<TQLSidenoteItemInfo> box;
  if (TextBox)
    box = std::make_unique<TQLTextBoxItemInfo>(Parent);
  else
    box = std::make_unique<TQLSidenoteItemInfo>(Parent);
  box->Document->AddNL(Text, 0, 0);
  box->SetSameAsPrev(true);
  return box;
}

// The bytes of a 4 × 2 PNG, in hexadecimal.
inline const std::string kSmallPngHex =
    "89504E470D0A1A0A0000000D4948445200000004000000020802000000F0CAEA3400000010494441547"
    "89C63F8CFC000470CC81C006FAA07F980DC00280000000049454E44AE426082";

// Loads "a", the small PNG shown at twice its width, "b", and adds a bitmap of 3 × 2 pixels
// at its natural size; false when the load fails.
inline bool LoadPictures(TLoadDoc& Doc) {
  if (Doc.Load("{\\rtf1 a{\\pict\\pngblip\\picscalex200\\picw4\\pich2 " + kSmallPngHex +
               "}b\\par}") != rtf_ec_OK)
    return false;
  auto bitmap = std::make_unique<TBitmapGraphic>();
  bitmap->Bitmap().SetSize(3, 2);
  Doc.AddItem(u"", std::make_unique<TQLGraphicItemInfo>(std::move(bitmap), qlvaBaseline));
  return true;
}

// A small old-style metafile without the placeable header, as RTF holds one: the
// anisotropic mapping, a window of 200 x 100 and a red rectangle.
inline std::string SmallWmf() {
  std::string W;
  auto U16 = [&](uint16_t v) {
    W += static_cast<char>(v & 0xFF);
    W += static_cast<char>(v >> 8);
  };
  auto U32 = [&](uint32_t v) {
    U16(static_cast<uint16_t>(v & 0xFFFF));
    U16(static_cast<uint16_t>(v >> 16));
  };
  U16(1);       // in memory
  U16(9);       // header words
  U16(0x0300);  // version
  U32(44);      // file words
  U16(1);       // objects
  U32(7);       // largest record, words
  U16(0);
  U32(4), U16(0x0103), U16(8);                   // SETMAPMODE anisotropic
  U32(5), U16(0x020B), U16(0), U16(0);           // SETWINDOWORG
  U32(5), U16(0x020C), U16(100), U16(200);       // SETWINDOWEXT y, x
  U32(7), U16(0x02FC), U16(0), U32(0xFF), U16(0);  // CREATEBRUSHINDIRECT solid red
  U32(4), U16(0x012D), U16(0);                   // SELECTOBJECT 0
  U32(7), U16(0x041B), U16(90), U16(190), U16(10), U16(10);  // RECTANGLE b, r, t, l
  U32(3), U16(0);                                // EOF
  return W;
}

// An image list of 5 × 4 images, red (0) and blue (1).
inline void FillImageList(TImageList& List) {
  for (TColor c : {TColor(0x0000FF), TColor(0xFF0000)}) {
    TBitmap image(5, 4);
    image.Canvas().Brush().SetColor(c);
    image.Canvas().FillRect(TRect{0, 0, 5, 4});
    List.Add(image);
  }
}

// Loads "a b" and puts image 1 of List, with the alternative text "blue square", and a
// hotspot showing image 0 between the two words; false when the load fails.
inline bool LoadImageListItems(TLoadDoc& Doc, TImageList& List) {
  if (Doc.Load("{\\rtf1 a\\par}") != rtf_ec_OK) return false;
  auto bullet = std::make_unique<TQLBulletItemInfo>(1, &List, qlvaBaseline);
  bullet->Alt = u"blue square";
  bullet->SetSameAsPrev(true);
  Doc.AddItemAsIsR("", std::move(bullet));
  auto hotspot = std::make_unique<TQLHotspotItemInfo>(0, 1, &List, qlvaBaseline);
  hotspot->SetSameAsPrev(true);
  Doc.AddItemAsIsR("", std::move(hotspot));
  auto text = std::make_unique<TQLTextItemInfo>();
  text->SetSameAsPrev(true);
  Doc.AddItemAsIsR(" b", std::move(text));
  return true;
}

}  // namespace vellumo::rtf::testing
