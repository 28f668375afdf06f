// What RTF writers ask of the font, colour and style-sheet tables a document collects before
// it writes its body: the numbers to put in font, colour and style references. Items and
// styles depend only on this interface; the document's tables implement it.
#pragma once

#include <cstdint>

#include "platform/graphics/Canvas.h"
#include "richtext/model/styles/QLTextStyles.h"

namespace vellumo::rtf {

class TCustomQLRTFTables {
 public:
  virtual ~TCustomQLRTFTables() = default;
  virtual void ClearColors() = 0;
  virtual void ClearFonts() = 0;
  // Adds a colour that is not in the table yet.
  virtual void AddColor(TColor Color) = 0;
  // The font (name and character set) of a text style.
  virtual void AddFontFromStyle(const TCustomQLFontInfo& TextStyle) = 0;
  // The same for a template's text style, whose font name may be one it does not define.
  virtual void AddFontFromStyleEx(const TCustomQLFontInfo& TextStyle,
                                  TQLFontInfoProperties ValidProperties) = 0;
  virtual void AddFont(const TFont& Font) = 0;
  virtual int32_t GetColorIndex(TColor Color) = 0;
  virtual int32_t GetFontStyleIndex(const TCustomQLFontInfo& TextStyle) = 0;
  virtual int32_t GetFontIndex(const TFont& Font) = 0;
  // Tables without a style sheet answer -1, and writers then write no style references.
  virtual void ClearStyleSheetMap() {}
  virtual void AddStyleSheetMap(int32_t) {}
  virtual int32_t GetStyleSheetIndex(int32_t /*StyleTemplateNo*/, bool /*CharStyle*/) { return -1; }
};

}  // namespace vellumo::rtf
