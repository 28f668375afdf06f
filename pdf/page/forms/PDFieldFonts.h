// What form-field appearances need of the font layer: a font object to name
// in an appearance stream, and text measurement in a field's font. The font
// layer (pdf/text) registers its services with kvRegisterFieldFonts; without
// them a built-in fallback writes standard Type 1 fonts (Helvetica, Times,
// Courier with WinAnsiEncoding) and measures with the kit's text measurer,
// else with an average glyph width of half the size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/document/kvFont.h"

namespace vellumo {

class TkvPDDocument;

// Type 0 fonts that show a form's text outside the 8-bit encoding of its
// field fonts, one per face; owned by the form and made by the services.
class TkvFieldUnicodeFonts {
 public:
  virtual ~TkvFieldUnicodeFonts() = default;
  // Writes the widths, ToUnicode maps and embedded subsets of the glyphs used so far.
  virtual void Update() = 0;
};

// One run of shaped text in one face: the Type 0 font that shows it and its
// two-byte glyph codes as hex digits.
struct TkvFieldGlyphRun {
  uint32_t FontObj = 0;
  std::string Hex;
  double Width = 0;  // advance in thousandths of an em
};

class TkvFieldFontServices {
 public:
  virtual ~TkvFieldFontServices() = default;
  // Writes a new simple font for AFont (WinAnsi encoded) into ADoc as an
  // indirect dictionary named ATag and returns its object number; 0 when
  // none could be made.
  virtual uint32_t MakeFieldFont(TkvPDDocument& ADoc, const TkvFont& AFont,
                                 const std::string& ATag) = 0;
  // Width and height in points of the 8-bit text AText in AFont's face at
  // ASize points; false when the face's program cannot be had (W and H are
  // then estimates).
  virtual bool MeasureText(const TkvFont& AFont, double ASize, const std::string& AText, double& W,
                           double& H) = 0;
  // Shapes AText in AFont's face (other installed faces where it lacks a
  // character) into runs shown through Type 0 fonts kept in AFonts (made on
  // first use); false when the text cannot be shaped.
  virtual bool ShapeText(TkvPDDocument& /*ADoc*/, std::unique_ptr<TkvFieldUnicodeFonts>& /*AFonts*/,
                         const TkvFont& /*AFont*/, const std::u16string& /*AText*/,
                         std::vector<TkvFieldGlyphRun>& /*Runs*/) {
    return false;
  }
  // The advance of AText shaped as above, in thousandths of an em; negative
  // when it cannot be shaped.
  virtual double MeasureUnicode(const TkvFont& /*AFont*/, const std::u16string& /*AText*/) {
    return -1;
  }
};

// Installs the services (not owned; nullptr restores the fallback).
void kvSetFieldFontServices(TkvFieldFontServices* AServices);
// The registered services, else the fallback.
TkvFieldFontServices& kvFieldFontServices();

}  // namespace vellumo
