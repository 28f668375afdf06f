// CID-keyed CFF font programs (FontFile3 /CIDFontType0C): glyphs addressed by
// CID through the charset, each drawn with the local subroutines of the Font
// DICT that FDSelect gives it.
#pragma once

#include <memory>
#include <string>

#include "pdf/text/fontprog/kvCFFHandler.h"
#include "pdf/text/fontprog/kvFontEngine.h"

namespace vellumo {

class TkvCIDFontHandler : public TkvBaseFontHandler {
 public:
  TkvCIDFontHandler();
  ~TkvCIDFontHandler() override;

  TkvFontType GetFontType() override { return ftType1; }
  void SetKeepOutlines(bool AValue) override {
    TkvBaseFontHandler::SetKeepOutlines(AValue);
    if (FCIDLikeCFF) FCIDLikeCFF->SetKeepOutlines(AValue);
  }
  bool CheckData(const TkvFontBytes& AData) override;

  const TkvGlyphDrawingData* GetOutlineForGlyphName(const std::string& AGlyphName, float AFontsize,
                                                    int32_t Adpi,
                                                    TkvFontEncoding AEncoding) override;
  const TkvGlyphDrawingData* GetOutlineForCharCode(int32_t ACharCode, float AFontsize, int32_t Adpi,
                                                   TkvFontEncoding AEncoding) override;
  // By CID; nullptr for a CID the charset lacks.
  const TkvGlyphDrawingData* GetOutlineForGlyphID(int32_t AGlyphId, float AFontsize, int32_t Adpi,
                                                  TkvFontEncoding AEncoding) override;
  bool IsCharCodeAvailable(int32_t, TkvFontEncoding) override { return false; }
  TkvGlyphIdNameDict GetGlyphIdNameDict() override;
  // Drops the font data: no outline can be built afterwards.
  void Close() override;
  TkvFontProperties GetAllProperties() override;

  std::string FontName() const;
  int32_t NumGlyphs() const;
  int32_t Units_per_em() const;
  // The glyph index of a CID, -1 when none.
  int32_t GlyphOfCID(int32_t ACID) const;
  const TkvCFFDataLayout* Layout() const { return FCIDLikeCFF ? FCIDLikeCFF->Layout() : nullptr; }

 private:
  std::unique_ptr<TkvType1CFFHandler> FCIDLikeCFF;
};

}  // namespace vellumo
