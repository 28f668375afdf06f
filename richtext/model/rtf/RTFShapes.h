// Drawing shapes of RTF ("{\shp{\*\shpinst ...}{\shprslt ...}}") as the rich-text reader sees
// them. A shape with text ("{\shptxt ...}" inside its instructions) becomes a text box item
// whose body is the shape's text; its place and look come from the shape's position words
// (\shpleft, \shptop, \shpright, \shpbottom, \shpbx..., \shpby..., \shpfblwtxt) and
// its named properties ("{\sp{\sn name}{\sv value}}"). The shape's result group, the picture
// or text a reader without shapes would show instead, is then passed over, so the text is
// read once. A picture shape shows its picture (the "pib" property's \pict) where the shape is
// anchored, and then the pictures of its result, which stand in for that one, are not shown
// again; nor is a second picture of a SHAPE field whose result holds the shape. Other shapes
// stay as the reader treats them otherwise: instructions skipped, result read.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vellumo::rtf {

class TQLSidenoteItemInfo;
class TQLStyle;

enum TQLRTFShapeRelH : uint8_t { rtf_shp_bx_None, rtf_shp_bx_Page, rtf_shp_bx_Margin, rtf_shp_bx_Column };
enum TQLRTFShapeRelV : uint8_t { rtf_shp_by_None, rtf_shp_by_Page, rtf_shp_by_Margin, rtf_shp_by_Para };

// What one shape's instructions said, in twips where lengths.
class TQLRTFShape {
 public:
  // The value of the named property, when the shape gives it as a whole number.
  bool GetInt(const std::string& Name, int64_t& Value) const;
  int64_t IntOr(const std::string& Name, int64_t Default) const {
    int64_t V = 0;
    return GetInt(Name, V) ? V : Default;
  }
  // Keeps a named property; past MaxProperties, or with a name or value too long to be a
  // whole number or a short word, nothing is kept (a shape's pictures and paths are not
  // needed for a text box).
  void AddProperty(const std::string& Name, const std::string& Value);

  static constexpr size_t MaxProperties = 256;
  static constexpr size_t MaxWordLength = 64;

  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool HasRight = false, HasBottom = false;
  TQLRTFShapeRelH RelH = rtf_shp_bx_None;
  TQLRTFShapeRelV RelV = rtf_shp_by_None;
  bool BelowText = false;    // \shpfblwtxt1
  bool TextMade = false;     // the shape's text became a text box
  bool PictureMade = false;  // the shape's picture ("pib") was shown
  bool Background = false;   // the document's page background ({\*\background ...})
  int32_t GroupLevel = 0;    // group depth of the \shp group

 private:
  std::vector<std::pair<std::string, std::string>> FProps;
};

// Gives Box the place and look Shape states, lengths converted to Style's units. Anything the
// shape leaves unsaid takes RTF's defaults: a white box with a 0.75-point black line, text
// insets of 0.1 inch left and right and 0.05 inch top and bottom, absolute position.
void QLRTFShapeToBox(const TQLRTFShape& Shape, TQLSidenoteItemInfo& Box, const TQLStyle& Style);

}  // namespace vellumo::rtf
