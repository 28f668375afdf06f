// What form-field appearances need of the font layer: a font object to name
// in an appearance stream, and text measurement in a field's font. The font
// layer (pdf/text) registers its services with kvRegisterFieldFonts; without
// them a built-in fallback writes standard Type 1 fonts (Helvetica, Times,
// Courier with WinAnsiEncoding) and measures with the kit's text measurer,
// else with an average glyph width of half the size.
#pragma once

#include <cstdint>
#include <string>

#include "pdf/core/document/kvFont.h"

namespace vellumo {

class TkvPDDocument;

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
  virtual bool MeasureText(const TkvFont& AFont, double ASize, const std::string& AText,
                           double& W, double& H) = 0;
};

// Installs the services (not owned; nullptr restores the fallback).
void kvSetFieldFontServices(TkvFieldFontServices* AServices);
// The registered services, else the fallback.
TkvFieldFontServices& kvFieldFontServices();

}  // namespace vellumo
