// Picture items: a graphic shown inline in the text, with an explicit size (0: the
// graphic's own), a vertical alignment, its file name and alternative text; and the
// hyperlinked picture, which differs only in being a jump. Drawing belongs to the layout.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Graphic.h"
#include "richtext/model/items/QLNonTextItems.h"

namespace vellumo::rtf {

enum TQLVAlign : uint8_t {
  qlvaBaseline,
  qlvaMiddle,
  qlvaAbsTop,
  qlvaAbsBottom,
  qlvaAbsMiddle,
  qlvaLeft,
  qlvaRight
};

class TQLGraphicItemInfo : public TQLSimpleRectItemInfo {
 public:
  TQLGraphicItemInfo() { StyleNo = qlsPicture; }
  TQLGraphicItemInfo(std::unique_ptr<TGraphic> AImage, TQLVAlign AVAlign)
      : Image(std::move(AImage)), VAlign(AVAlign) {
    StyleNo = qlsPicture;
  }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLGraphicItemInfo>();
  }
  // Copies the picture (a copy of the graphic), its size, alignment and names too.
  void Assign(const TCustomQLItemInfo& Source) override;
  bool SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) override;
  bool GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const override;
  bool SetExtraStrProperty(TQLExtraItemStrProperty Prop, const std::u16string& Value) override;
  bool GetExtraStrProperty(TQLExtraItemStrProperty Prop, std::u16string& Value) const override;
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Sheet, bool) override;
  // The size shown, in the sheet's unit: the explicit one, else the graphic's pixels.
  int32_t GetImageWidth(const TQLStyle& Sheet) const;
  int32_t GetImageHeight(const TQLStyle& Sheet) const;
  using TCustomQLItemInfo::GetMinWidth;
  int32_t GetMinWidth(const TQLScreenAndDevice* Sad, TCanvas* Canvas, TCustomQLData* Data) override;

  std::unique_ptr<TGraphic> Image;
  TQLVAlign VAlign = qlvaBaseline;
  TQLStyleLength ImageWidth = 0, ImageHeight = 0;
  TQLStyleLength Spacing = 1;
  // Above 0: printed pages may cut the picture, each slice at least this many screen pixels
  // high; 0: the picture always prints whole.
  int32_t MinHeightOnPage = 0;
  std::u16string ImageFileName, Alt;
};

// A picture that is a hyperlink.
class TQLHotGraphicItemInfo : public TQLGraphicItemInfo {
 public:
  TQLHotGraphicItemInfo() { StyleNo = qlsHotPicture; }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLHotGraphicItemInfo>();
  }
  bool GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const override;
};

}  // namespace vellumo::rtf
