// Appending image-list images and controls to a document.
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLPictureItems.h"

namespace vellumo::rtf {

// Each method here builds one item around an image-list image or a control, gives it the caller's
// paragraph number and tag, and passes it to AddItemR under Name. Bullets and hotspots are fixed
// to baseline alignment, while a control takes the caller's VAlign.
void TCustomQLData::AddBulletExTag(const std::string& Name, int32_t ImageIndex,
                                   TImageList* ImageList, int32_t ParaNo,
                                   const std::u16string& Tag) {
  auto item = std::make_unique<TQLBulletItemInfo>(ImageIndex, ImageList, qlvaBaseline);
  // The fields are filled in before the call below, since item is null once it has been moved.
  item->ParaNo = ParaNo;
  item->Tag = Tag;
  AddItemR(Name, std::move(item), true);
}

void TCustomQLData::AddHotspotExTag(const std::string& Name, int32_t ImageIndex,
                                    int32_t HotImageIndex, TImageList* ImageList, int32_t ParaNo,
                                    const std::u16string& Tag) {
  auto item =
      std::make_unique<TQLHotspotItemInfo>(ImageIndex, HotImageIndex, ImageList, qlvaBaseline);
  item->ParaNo = ParaNo;
  item->Tag = Tag;
  AddItemR(Name, std::move(item), true);
}

void TCustomQLData::AddControlExTag(const std::string& Name,
                                    std::unique_ptr<TQLWindowControl> Control, int32_t ParaNo,
                                    TQLVAlign VAlign, const std::u16string& Tag) {
  auto item = std::make_unique<TQLControlItemInfo>(std::move(Control), VAlign);
  item->ParaNo = ParaNo;
  item->Tag = Tag;
  // The raw pointer is read before the move, because item can no longer reach the control
  // afterwards.
  TQLWindowControl* control = item->Control;
  AddItemR(Name, std::move(item), true);
  // A null control skips only this step; its item has gone to AddItemR all the same.
  if (control) control->Parent = GetParentControl();
}

}  // namespace vellumo::rtf
