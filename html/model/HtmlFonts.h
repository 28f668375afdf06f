// Fonts of the HTML engine: a font with its cached screen metrics and character advances
// (TMyFont), and the font runs of a text section (TFontObj).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "html/parser/StyleEngine.h"
#include "platform/graphics/Canvas.h"

namespace vellumo { class TFontInstance; }

namespace vellumo::html {

class TMyFont {
 public:
  // The font of a description, shared between all runs that describe the same font.
  static std::shared_ptr<const TMyFont> Make(const ThtFontInfo& FI);

  TFont Font;  // name, height (negative: em), style, colour, charset
  TColor bgColor = NoColor;
  int32_t tmHeight = 0, tmDescent = 0, tmExternalLeading = 0, tmAveCharWidth = 0, tmMaxCharWidth = 0;
  int32_t CharExtra = 0;

  // Advance of one UTF-16 unit in pixels at 96 per inch, character extra included (a
  // surrogate pair advances once, on its first unit).
  int32_t CharWidth(char16_t C) const;
  // Width of N characters.
  int32_t TextWidth(const char16_t* S, int32_t N) const;
  // How many of the N characters fit into MaxExtent, and their extent.
  int32_t FitCharacters(const char16_t* S, int32_t N, int32_t MaxExtent, int32_t& Extent) const;
  // Selects the font into a canvas.
  void AssignToCanvas(TCanvas& Canvas) const;

 private:
  std::shared_ptr<TFontInstance> FInstance;
  mutable std::vector<int16_t> FAdvance;  // -1: not measured yet
};

// What a link keeps besides its address: its TARGET and its attributes, one "NAME=value"
// line each, as written. Every run of one link shares the same object, which tells links
// apart.
struct TLinkData {
  std::string Target;
  int32_t TabIndex = 0;  // TABINDEX (1 or more), 0 without one
  std::vector<std::string> Attributes;
  // The colour of the link's text while the pointer is over it (a:hover of a style sheet),
  // NoColor when the link does not change.
  uint32_t HoverColor = 0x1FFFFFFF;
  // The rest of that look: the font styles (weight, slant, decoration) and the text's
  // background colour (NoColor: none); HoverStyle applies only with HoverStyled.
  uint8_t HoverStyle = 0;
  bool HoverStyled = false;
  uint32_t HoverBackground = 0x1FFFFFFF;
};

// One font run of a text section.
struct TFontObj {
  int32_t Pos = 0;
  std::shared_ptr<const TMyFont> TheFont;
  int32_t FontHeight = 0, tmHeight = 0, tmMaxCharWidth = 0, Overhang = 0, Descent = 0;
  AlignmentType SScript = ANone;
  std::string URL;
  std::shared_ptr<const TLinkData> Link;  // with URL: the link's target and attributes
  TSharedText Title;  // shared with the element's property set
  // A run of a link: its two looks (normal and visited) and which one it shows. The
  // visited look differs from the normal one only where the run has the link's colour.
  std::shared_ptr<const TMyFont> NormalFont, VisitedFont;
  TColor LinkColor = NoColor, LinkVisitedColor = NoColor;
  bool Visited = false;
  int32_t InlineBox = -1;  // the innermost bordered inline element the run is in

  void SetFont(std::shared_ptr<const TMyFont> F);
  // Makes the run a link run drawn with Prop's font, and in VisitedC where it has the link
  // colour LinkC once the link is visited.
  void SetLinkLooks(const TProperties& Prop, TColor LinkC, TColor VisitedC);
  // Shows the visited look or the normal one (metrics taken again); nothing for a run
  // that is not part of a link.
  void SetVisited(bool Value);
  int32_t GetHeight(int32_t& Desc) const {
    Desc = Descent;
    return FontHeight;
  }
};

}  // namespace vellumo::html
