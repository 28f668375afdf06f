// The font and colour tables an RTF writer collects before it writes a document body, and
// the header groups ("\fonttbl", "\colortbl") made from them. Colour 0 is the automatic
// colour (window text and "no colour" map to it); fonts are told apart by name (ignoring
// case) and character set. Lookups go through hash maps, so a document with many runs
// never scans the tables.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Classes.h"
#include "richtext/model/routines/QLRTFTables.h"

namespace vellumo::rtf {

class TQLRTFTables : public TCustomQLRTFTables {
 public:
  TQLRTFTables() { ClearColors(); }

  void ClearColors() override;
  void ClearFonts() override;
  void AddColor(TColor Color) override;
  void AddFontFromStyle(const TCustomQLFontInfo& TextStyle) override;
  void AddFontFromStyleEx(const TCustomQLFontInfo& TextStyle,
                          TQLFontInfoProperties ValidProperties) override;
  void AddFont(const TFont& Font) override;
  // Colours never added count as the automatic colour (0).
  int32_t GetColorIndex(TColor Color) override;
  // Fonts never added count as font 0.
  int32_t GetFontStyleIndex(const TCustomQLFontInfo& TextStyle) override;
  int32_t GetFontIndex(const TFont& Font) override;

  int32_t ColorCount() const { return static_cast<int32_t>(FColors.size()); }
  int32_t FontCount() const { return static_cast<int32_t>(FFonts.size()); }
  // "{\fonttbl{\f0\fnil\fcharset0 Arial;}...}" with names in their character set's code page
  // (characters outside it as \uN), and "{\colortbl;\red0\green0\blue255;...}".
  void SaveFontTable(TStream& Stream) const;
  void SaveColorTable(TStream& Stream) const;

  // List paragraphs whose numbering starts again: each takes an override of its own, after
  // the one override of every list style.
  struct TListRestart {
    int32_t ListNo, Level, StartFrom;
  };
  std::vector<TListRestart> ListRestarts;

 private:
  struct TFontEntry {
    std::u16string Name;
    uint8_t Charset;
  };
  int32_t FindOrAddFont(const std::u16string& Name, uint8_t Charset, bool Add);
  static std::u16string FontKey(const std::u16string& Name, uint8_t Charset);

  std::vector<TColor> FColors;  // RGB values; entry 0 is the automatic colour
  std::unordered_map<TColor, int32_t> FColorIndex;
  std::vector<TFontEntry> FFonts;
  std::unordered_map<std::u16string, int32_t> FFontIndex;
};

}  // namespace vellumo::rtf
