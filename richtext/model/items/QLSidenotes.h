// Side notes and text boxes: notes whose body is shown in a box that floats beside or over
// the text. A side note shows its number in the text; a text box shows only an anchor mark.
// Both carry the box's look (TQLBoxProperties: size, border, background with padding, the
// vertical alignment of the content) and its place (TQLBoxPosition: what it is anchored to,
// how it is placed there, above or below the text). The page code places and draws the boxes
// from these objects.
#pragma once

#include <cstdint>
#include <string>

#include "richtext/model/items/QLNotes.h"
#include "richtext/model/styles/QLBorders.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

class TQLStyle;
// Vertical alignment of the content inside the box: 0 top, 1 centre, 2 bottom (declared
// with the viewer).
enum TTextLayout : uint8_t;

// The box's padding and border offsets: 10, 5, 10, 5 (left, top, right, bottom) in the
// style sheet's units until set.
class TQLBoxPaddingRect : public TQLRect {
 public:
  explicit TQLBoxPaddingRect(void* AOwner = nullptr) : TQLRect(AOwner) {
    Left = Right = 10;
    Top = Bottom = 5;
  }
};

// A single line in the window-text colour; offsets never negative.
class TQLBoxBorder : public TQLBorder {
 public:
  explicit TQLBoxBorder(void* AOwner = nullptr);
  bool AllowNegativeOffsets() const override { return false; }
};

// The window colour, opaque; the offsets are the box's padding, never negative.
class TQLBoxBackgroundRect : public TQLBackgroundRect {
 public:
  explicit TQLBoxBackgroundRect(void* AOwner = nullptr);
  bool AllowNegativeOffsets() const override { return false; }
};

enum TQLBoxWidthType : uint8_t {
  qlbwtAbsolute,
  qlbwtRelPage,
  qlbwtRelMainTextArea,
  qlbwtRelLeftMargin,
  qlbwtRelRightMargin,
  qlbwtRelInnerMargin,
  qlbwtRelOuterMargin
};
enum TQLBoxHeightType : uint8_t {
  qlbhtAbsolute,
  qlbhtRelPage,
  qlbhtRelMainTextArea,
  qlbhtRelTopMargin,
  qlbhtRelBottomMargin,
  qlbhtAuto  // the height follows the content
};
// A length in the style sheet's units, or a share of the reference area in thousandths of a
// percent (100000 = 100 %).
using TQLFloatSize = int32_t;
using TQLFloatPosition = int32_t;

// The box's look. Numbered properties 600 to 622; native-format keys "box..." (see the .cpp
// table). Every length follows the style sheet's units.
class TQLBoxProperties {
 public:
  TQLBoxProperties();
  TQLBoxProperties(const TQLBoxProperties& S) : TQLBoxProperties() { Assign(S); }
  TQLBoxProperties& operator=(const TQLBoxProperties& S) { return Assign(S), *this; }
  void Assign(const TQLBoxProperties& Source);

  TQLBoxBorder& Border() { return FBorder; }
  const TQLBoxBorder& Border() const { return FBorder; }
  void SetBorder(const TQLBoxBorder& Value) { FBorder.Assign(Value); }
  TQLBoxBackgroundRect& Background() { return FBackground; }
  const TQLBoxBackgroundRect& Background() const { return FBackground; }
  void SetBackground(const TQLBoxBackgroundRect& Value) { FBackground.Assign(Value); }

  // The room between the box's edge and its content on one side: the padding, but never
  // less than the border's offset plus the border's lines. Device pixels of PSaD (screen
  // pixels without one); negative paddings and offsets count as 0.
  int32_t GetTotalLeftPaddingSaD(const TQLStyle& Style, const TQLScreenAndDevice* PSaD) const;
  int32_t GetTotalRightPaddingSaD(const TQLStyle& Style, const TQLScreenAndDevice* PSaD) const;
  int32_t GetTotalTopPaddingSaD(const TQLStyle& Style, const TQLScreenAndDevice* PSaD) const;
  int32_t GetTotalBottomPaddingSaD(const TQLStyle& Style, const TQLScreenAndDevice* PSaD) const;
  int32_t GetTotalLeftPadding(const TQLStyle& Style) const {
    return GetTotalLeftPaddingSaD(Style, nullptr);
  }
  int32_t GetTotalRightPadding(const TQLStyle& Style) const {
    return GetTotalRightPaddingSaD(Style, nullptr);
  }
  int32_t GetTotalTopPadding(const TQLStyle& Style) const {
    return GetTotalTopPaddingSaD(Style, nullptr);
  }
  int32_t GetTotalBottomPadding(const TQLStyle& Style) const {
    return GetTotalBottomPaddingSaD(Style, nullptr);
  }
  int32_t GetMinWidth(const TQLStyle& Style) const {
    return GetTotalLeftPadding(Style) + GetTotalRightPadding(Style);
  }
  int32_t GetMinHeight(const TQLStyle& Style) const {
    return GetTotalTopPadding(Style) + GetTotalBottomPadding(Style);
  }
  // ExternalRect shrunk by the four total paddings.
  TRect GetInternalRect(const TRect& ExternalRect, const TQLStyle& Style) const;
  // Absolute sizes, the border's widths and offsets and the padding; relative sizes stay.
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits, const TQLStyle& Style);

  // Numbered properties: true for 600 to 622. Byte-sized values keep the low byte; the
  // visible-side flags take Value != 0.
  bool GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const;
  bool SetExtraIntPropertyEx(int32_t Prop, int32_t Value);
  // Colours, visible sides and opacity ask for a repaint, the rest for a reformat.
  bool GetExtraIntPropertyReformat(int32_t Prop, TQLReformatType& ReformatType) const;
  // Native-format lines: "box<key>=<decimal>" for every value that differs from its
  // default. A known key with a value that is not a decimal integer raises EConvertError.
  bool SetExtraCustomProperty(const std::string& PropName, const std::u16string& Value);
  int32_t GetChangedPropertyCount() const;
  void SaveQLFExtraProperties(TStream& Stream) const;

  TQLFloatSize Width = 100;
  TQLFloatSize Height = 100;
  TQLBoxWidthType WidthType = qlbwtAbsolute;
  TQLBoxHeightType HeightType = qlbhtAuto;
  TTextLayout VAlign = static_cast<TTextLayout>(0);

 private:
  TQLBoxBorder FBorder{this};
  TQLBoxBackgroundRect FBackground{this};
};

enum TQLHorizontalAnchor : uint8_t {
  qlhanCharacter,
  qlhanPage,
  qlhanMainTextArea,
  qlhanLeftMargin,
  qlhanRightMargin,
  qlhanInnerMargin,
  qlhanOuterMargin
};
enum TQLVerticalAnchor : uint8_t {
  qlvanLine,
  qlvanParagraph,
  qlvanPage,
  qlvanMainTextArea,
  qlvanTopMargin,
  qlvanBottomMargin
};
enum TQLFloatPositionKind : uint8_t { qlfpkAlignment, qlfpkAbsPosition, qlfpkPercentPosition };
enum TQLFloatHorizontalAlignment : uint8_t { qlfphalLeft, qlfphalCenter, qlfphalRight };
enum TQLFloatVerticalAlignment : uint8_t { qlfpvalTop, qlfpvalCenter, qlfpvalBottom };
enum TQLFloatPositionInText : uint8_t { qlpitAboveText, qlpitBelowText };

// The box's place. Numbered properties 500 to 509; native-format keys "box...".
class TQLBoxPosition {
 public:
  void Assign(const TQLBoxPosition& Source) { *this = Source; }
  // Offsets are converted only where they are lengths (absolute positions).
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits, const TQLStyle& Style);
  bool GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const;
  bool SetExtraIntPropertyEx(int32_t Prop, int32_t Value);
  bool GetExtraIntPropertyReformat(int32_t Prop, TQLReformatType& ReformatType) const;
  bool SetExtraCustomProperty(const std::string& PropName, const std::u16string& Value);
  int32_t GetChangedPropertyCount() const;
  void SaveQLFExtraProperties(TStream& Stream) const;

  TQLHorizontalAnchor HorizontalAnchor = qlhanCharacter;
  TQLVerticalAnchor VerticalAnchor = qlvanLine;
  TQLFloatPositionKind HorizontalPositionKind = qlfpkAbsPosition;
  TQLFloatPositionKind VerticalPositionKind = qlfpkAbsPosition;
  TQLFloatPosition HorizontalOffset = 0;
  TQLFloatPosition VerticalOffset = 0;
  TQLFloatHorizontalAlignment HorizontalAlignment = qlfphalLeft;
  TQLFloatVerticalAlignment VerticalAlignment = qlfpvalTop;
  TQLFloatPositionInText PositionInText = qlpitAboveText;
  // A box anchored inside a table cell is placed relative to the cell.
  bool RelativeToCell = true;
};

// A numbered note whose body sits in a floating box. Counts in "@Sidenote@".
class TQLSidenoteItemInfo : public TCustomQLNoteItemInfo {
 public:
  explicit TQLSidenoteItemInfo(TCustomQLData* Parent = nullptr);
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLSidenoteItemInfo>(Document->MainQLData());
  }
  // Box and place are copied from another side note, then the note's fields and body.
  void Assign(const TCustomQLItemInfo& Source) override;

  TQLBoxProperties& BoxProperties() { return FBoxProperties; }
  const TQLBoxProperties& BoxProperties() const { return FBoxProperties; }
  void SetBoxProperties(const TQLBoxProperties& Value) { FBoxProperties.Assign(Value); }
  TQLBoxPosition& BoxPosition() { return FBoxPosition; }
  const TQLBoxPosition& BoxPosition() const { return FBoxPosition; }
  void SetBoxPosition(const TQLBoxPosition& Value) { FBoxPosition.Assign(Value); }

  bool IsFixedHeight() const { return FBoxProperties.HeightType != qlbhtAuto; }
  bool IsBelowText() const { return FBoxPosition.PositionInText == qlpitBelowText; }
  // The box background unless it is none; the body is shown on this colour.
  TColor GetSubDocColor() const override;
  TQLSeqType GetNumberType(const TQLStyle& Style) const;
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Style, bool Recursive) override;

  // Numbered properties: the box (600 to 622), then the place (500 to 509), then the
  // item's own.
  bool GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const override;
  bool SetExtraIntPropertyEx(int32_t Prop, int32_t Value) override;
  bool GetExtraIntPropertyReformatEx(int32_t Prop, TQLReformatType& ReformatType) const;
  // Native-format lines: the item's, then the box's, then the place's.
  int32_t CountExtraProperties() const override;
  void SaveExtraProperties(TStream& Stream) const override;
  bool SetExtraCustomProperty(const std::string& PropName, const std::u16string& Value) override;

 private:
  TQLBoxProperties FBoxProperties;
  TQLBoxPosition FBoxPosition;
};

// A side note without a number: only an anchor mark, of no width, stands in the text.
// Counts in "@TextBox@"; a note reference inside it shows "?".
class TQLTextBoxItemInfo : public TQLSidenoteItemInfo {
 public:
  explicit TQLTextBoxItemInfo(TCustomQLData* Parent = nullptr);
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLTextBoxItemInfo>(Document->MainQLData());
  }
  bool GetBoolValue(TQLItemBoolProperty Prop) const override;
  int32_t GetAssociatedTextStyleNo() const override { return -1; }
  void SetAssociatedTextStyleNo(int32_t) override {}
  std::u16string GetNoteText() const { return u"?"; }
};

// Height of a text box's anchor mark, and the least height of a line of floating items.
inline constexpr int32_t QLFloatingMarkSize = 5;

// The side notes of a document in order (text boxes, being side notes, among them).
inline TQLSidenoteItemInfo* QLGetFirstSidenoteInData(TCustomQLData& Data, bool HiddenToo) {
  return QLFindNextNote<TQLSidenoteItemInfo>(Data, nullptr, HiddenToo);
}
inline TQLSidenoteItemInfo* QLGetNextSidenoteInData(TCustomQLData& Data,
                                                    const TQLSidenoteItemInfo* After,
                                                    bool HiddenToo) {
  return QLFindNextNote<TQLSidenoteItemInfo>(Data, After, HiddenToo);
}

}  // namespace vellumo::rtf
