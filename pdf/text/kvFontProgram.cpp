/*
 * Opens an embedded font program and measures the outlines of its glyphs. The engine picks a
 * handler for the bytes, and each box request is sent to the handler's lookup by name, code or
 * glyph identifier.
 */
#include "pdf/text/kvFontProgram.h"

#include "pdf/text/fontprog/kvFontEngine.h"

namespace vellumo {

class TkvFontProgram {
 public:
  TkvFontEngine Engine;  // owns Handler
  TkvBaseFontHandler* Handler = nullptr;
};

// Defined here because deleting needs the complete type, which the header only declares.
void TkvFontProgramDeleter::operator()(TkvFontProgram* P) const { delete P; }

TkvFontProgramPtr kvOpenFontProgram(std::vector<uint8_t> Bytes) {
  TkvFontProgramPtr P(new TkvFontProgram);
  P->Handler = P->Engine.CreateFontFromBytes(std::move(Bytes));
  // The early return also destroys the engine, through the deleter of P.
  if (!P->Handler) return nullptr;
  return P;
}

bool kvFontProgramGlyphBox(TkvFontProgram& P, TkvProgramLookup Lookup, int32_t Code,
                           const std::string& Name, float Size, double& X0, double& Y0,
                           double& X1, double& Y1) {
  TkvBaseFontHandler* H = P.Handler;
  if (!H) return false;
  // Stays null for a lookup value outside the cases, which then reports no box.
  const TkvGlyphDrawingData* D = nullptr;
  switch (Lookup) {
    case plName:
      D = H->GetOutlineForGlyphName(Name, Size, 72, TkvFontEncoding::None);
      break;
    case plCodeUnicode:
      D = H->GetOutlineForCharCode(Code, Size, 72, TkvFontEncoding::Microsoft_Unicode_BMPonly);
      break;
    case plCodeMacRoman:
      D = H->GetOutlineForCharCode(Code, Size, 72, TkvFontEncoding::Macintosh_Roman);
      break;
    case plCode:
      D = H->GetOutlineForCharCode(Code, Size, 72, TkvFontEncoding::None);
      break;
    case plGlyphID:
      D = H->GetOutlineForGlyphID(Code, Size, 72, TkvFontEncoding::None);
      break;
  }
  return D && GetGlyphDrawingBounds(*D, X0, Y0, X1, Y1);
}

}  // namespace vellumo
