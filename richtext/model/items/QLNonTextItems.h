// Items that are not runs of text: the common base with its delete-protection and hidden
// flags, the base of inline items with a rectangle, and the tab item. Measuring and painting
// come with the layout's graphic interface.
#pragma once

#include <memory>
#include <string>

#include "richtext/model/items/QLItem.h"
#include "richtext/model/items/QLLayoutItem.h"
#include "richtext/model/items/QLWindowControl.h"

namespace vellumo::rtf {

class TQLNonTextItemInfo : public TCustomQLItemInfo {
 public:
  void Assign(const TCustomQLItemInfo& Source) override;
  bool SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) override;
  bool GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const override;

  bool DeleteProtect = false;
  bool Hidden = false;
};

class TQLSimpleRectItemInfo : public TQLNonTextItemInfo {};

enum TQLVAlign : uint8_t {
  qlvaBaseline,
  qlvaMiddle,
  qlvaAbsTop,
  qlvaAbsBottom,
  qlvaAbsMiddle,
  qlvaLeft,
  qlvaRight
};

// An inline item with a box: its vertical alignment, the gap between content and border,
// the border and a background. Lengths are in the style sheet's units.
class TQLRectItemInfo : public TQLSimpleRectItemInfo {
 public:
  void Assign(const TCustomQLItemInfo& Source) override;
  bool SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) override;
  bool GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const override;
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Sheet, bool) override;
  // What the box adds on each side of its content: spacing, border and outer spacing.
  TQLStyleLength GetBorderWidth() const { return Spacing + BorderWidth + OuterHSpacing; }
  TQLStyleLength GetBorderHeight() const { return Spacing + BorderWidth + OuterVSpacing; }
  // Paints the box of an item whose content is ContentWidth × ContentHeight screen pixels
  // into Box of Canvas (which may be larger than the screen size: every length scales with
  // it): the background inside the outer spacing, then the border. Returns the rectangle
  // left for the content.
  TRect PaintFrame(TCanvas& Canvas, const TRect& Box, const TQLStyle& Sheet, int32_t ContentWidth,
                   int32_t ContentHeight) const;

  TQLVAlign VAlign = qlvaBaseline;
  // Shift of a baseline-aligned item: a percentage of its height, or a length in style units
  // with VShiftAbs.
  int32_t VShift = 0;
  bool VShiftAbs = false;
  TQLStyleLength Spacing = 1;
  TQLStyleLength BorderWidth = 0;
  TQLStyleLength OuterHSpacing = 0, OuterVSpacing = 0;
  TColor BorderColor = 0;
  TColor BackgroundColor = clNone;
};

// An item that takes a whole line of its own.
class TQLFullLineItemInfo : public TQLNonTextItemInfo {
 public:
  bool GetBoolValue(TQLItemBoolProperty Prop) const override;
};

enum TQLBreakStyle : uint8_t { qlbsLine, qlbsRectangle, qlbs3d, qlbsDotted, qlbsDashed };

// A horizontal line across the page. Color none draws it in the colour of text style 0.
class TQLBreakItemInfo : public TQLFullLineItemInfo {
 public:
  // Numbers of its own properties, beyond the named ones.
  static constexpr int32_t kLineWidthProp = 200, kStyleProp = 201, kColorProp = 202;

  TQLBreakItemInfo() { StyleNo = qlsBreak; }
  TQLBreakItemInfo(uint8_t ALineWidth, TQLBreakStyle AStyle, TColor AColor)
      : LineWidth(ALineWidth), Style(AStyle), Color(AColor) {
    StyleNo = qlsBreak;
  }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLBreakItemInfo>();
  }
  void Assign(const TCustomQLItemInfo& Source) override;
  bool GetBoolValue(TQLItemBoolProperty Prop) const override;
  bool GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const override;
  bool SetExtraIntPropertyEx(int32_t Prop, int32_t Value) override;
  bool GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const override;
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Sheet, bool) override;

  TQLStyleLength LineWidth = 1;
  TQLBreakStyle Style = qlbsLine;
  TColor Color = clNone;
};

// A tab: its width comes from the paragraph's tab stops when lines are made; it is drawn
// in its associated text style.
class TQLTabItemInfo : public TQLSimpleRectItemInfo {
 public:
  TQLTabItemInfo() { StyleNo = qlsTab; }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLTabItemInfo>();
  }
  int32_t GetAssociatedTextStyleNo() const override { return TextStyleNo; }
  void SetAssociatedTextStyleNo(int32_t Value) override { TextStyleNo = Value; }
  bool GetBoolValue(TQLItemBoolProperty Prop) const override;
  bool GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const override;
  // The text style the tab is drawn in counts as used, and moves with the deletion.
  void MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const override;
  void UpdateStyles(const TQLDeleteUnusedStylesData& Data) override;

  int32_t TextStyleNo = 0;
  std::u16string Leader;
};

// An inserted control. The item owns its control unless Shared. It lays out at the control's
// size plus its box; it is painted as a picture of the control (printing, other resolutions)
// unless a live window shows the control on screen.
class TQLControlItemInfo : public TQLRectItemInfo, public TQLImageBoxItem {
 public:
  TQLControlItemInfo() { StyleNo = qlsComponent; }
  TQLControlItemInfo(std::unique_ptr<TQLWindowControl> AControl, TQLVAlign AVAlign)
      : Control(AControl.release()) {
    StyleNo = qlsComponent;
    VAlign = AVAlign;
  }
  ~TQLControlItemInfo() override;
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLControlItemInfo>();
  }
  // Copies the percentage width and the resizable and visible flags, not the control.
  void Assign(const TCustomQLItemInfo& Source) override;
  bool GetBoolValue(TQLItemBoolProperty Prop) const override;
  bool GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const override;
  bool SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) override;
  bool GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const override;
  // The control is hidden while it moves into QLData and takes the document's parent window
  // (none when QLData has none, or while QLData is being cleared); then the base reports it.
  void Inserting(TCustomQLData* QLData, std::string& Text, bool Safe) override;
  // Replaces the control (the old one is freed unless shared).
  void SetControl(std::unique_ptr<TQLWindowControl> AControl);
  void SetControlShared(TQLWindowControl* AControl);
  bool OwnsControl(const TQLWindowControl* AControl) const {
    return AControl && AControl == Control;
  }
  // Called by formatting when the control's line is placed: the control moves to (X, Y) plus
  // the box, and shows while the item is visible.
  void AdjustInserted(int32_t X, int32_t Y, const TQLStyle& Sheet);
  // With a PercentWidth of 1..100: the width of the box, that share of DocWidth (device
  // pixels); on screen the control is resized to fill the box inside its borders. 0 for a
  // control of its own width.
  int32_t ApplyPercentWidth(int32_t DocWidth, const TQLStyle& Sheet, bool Screen);

  TQLStyleLength GetBoxWidth(const TQLStyle& Sheet) const override;
  TQLStyleLength GetBoxHeight(const TQLStyle& Sheet) const override;
  void PaintBox(TCanvas& Canvas, const TRect& Box, TQLItemDrawStates State,
                const TQLStyle& Sheet) override;
  // For printing: false for a hidden item; otherwise the control's picture over
  // BackgroundColor centred on Bkgnd, which grows to hold it.
  bool PrintToBitmap(TBitmap& Bkgnd) const;

  TQLWindowControl* Control = nullptr;  // owned unless Shared
  bool Shared = false;
  bool Resizable = false;
  bool Visible = true;
  int32_t PercentWidth = 0;
  int32_t MinHeightOnPage = 0;
};

}  // namespace vellumo::rtf
