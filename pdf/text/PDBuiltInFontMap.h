// The standard fonts: their names and aliases, their metrics (TkvBuiltInFont) and the
// glyph-name lookups of the glyph list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pdf/core/document/PDRect.h"
#include "pdf/core/objects/kvObject.h"
#include "pdf/text/PDFontTables.h"

namespace vellumo {

struct TkvStandardAlias {
  const char* Alias;
  const char* Standard;
};

// "StandardEncoding", "MacRomanEncoding", "WinAnsiEncoding", "PDFDocEncoding",
// "MacExpertEncoding", "CustomEncoding".
extern const char* const kvEncodingNames[6];
// The 14 standard fonts, then "Helv" and "TiRo".
extern const char* const kvStandardFontNames[16];
extern const TkvStandardAlias kvStandardAliases[49];

bool kvIsStandardFontName(std::string_view Name);

// The order of the glyph tables: letters without case first, then a lower-case letter
// before its capital ("a" < "A" < "aacute" < "Aacute"). Negative, 0 or positive.
int kvCompareGlyphNames(std::string_view A, std::string_view B);

class TkvBuiltInFont : public TkvObject {
 public:
  // The metrics of a standard name ("Helv" and "TiRo" included), or null.
  static std::unique_ptr<TkvBuiltInFont> MakeBuiltInFont(std::string_view FontName);

  const std::string& GetName() const { return FName; }
  double GetAscent() const { return FAscent; }
  double GetDescent() const { return FDescent; }
  // Left = left, Top = bottom, Right = right, Bottom = top, as a PDF array is read.
  const TkvPDRect& GetBBox() const { return FBBox; }
  const std::string& GetEncodingName() const { return FEncodingName; }
  const TkvEncodingArray& GetDefaultEncoding() const { return *FDefaultBaseEnc; }
  int32_t GetSize() const { return FSize; }
  // Width in glyph units of a glyph name, -1 for an empty or unknown name.
  double GetWidth(std::string_view AChar) const;

 private:
  TkvBuiltInFont() = default;

  std::string FName;
  double FAscent = 0;
  double FDescent = 0;
  TkvPDRect FBBox;
  int32_t FSize = 0;
  const TkvGlyphCode* FWidths = nullptr;  // shared constant table of FSize entries
  std::string FEncodingName;
  const TkvEncodingArray* FDefaultBaseEnc = nullptr;
};

// Unicode value of a glyph name in the glyph list (ADingbats: the dingbats list); 0 when
// the name is empty or not listed.
int32_t GlyphNameToUnicode(std::string_view AName, bool ADingbats);

// The Unicode value a glyph name stands for where the lists do not name it: "uniXXXX"
// (one or more groups of four hexadecimal digits; the first is taken), "uXXXX" to
// "uXXXXXX", and a name with a suffix after a period ("a.sc") by its base name. 0 when
// the name follows none of these forms.
int32_t GlyphNameToUnicodeByForm(std::string_view AName, bool ADingbats);

// Code of the Symbol font's built-in encoding for a Unicode value; 0 when it has none.
uint16_t UnicodeToSymbolCode(uint16_t AValue);

}  // namespace vellumo
