// OpenType programs with CFF outlines ("OTTO"): the sfnt tables of the
// TrueType handler, outlines from the CFF table.
#pragma once

#include <memory>

#include "pdf/text/fontprog/kvCFFHandler.h"
#include "pdf/text/fontprog/kvTTFHandler.h"

namespace vellumo {

class TkvOTFHandler : public TkvTTFHandler {
 public:
  TkvOTFHandler();
  ~TkvOTFHandler() override;

  bool CheckData(const TkvFontBytes& AData) override;

  // Passed to the CFF handler (codes through the CFF program's own encoding);
  // nullptr when the program has no CFF table.
  const TkvGlyphDrawingData* GetOutlineForGlyphName(const std::string& AGlyphName, float AFontsize,
                                                    int32_t Adpi,
                                                    TkvFontEncoding AEncoding) override;
  const TkvGlyphDrawingData* GetOutlineForCharCode(int32_t ACharCode, float AFontsize, int32_t Adpi,
                                                   TkvFontEncoding AEncoding) override;
  const TkvGlyphDrawingData* GetOutlineForGlyphID(int32_t AGlyphId, float AFontsize, int32_t Adpi,
                                                  TkvFontEncoding AEncoding) override;
  TkvGlyphIdNameDict GetGlyphIdNameDict() override;
  void SetKeepOutlines(bool AValue) override {
    TkvTTFHandler::SetKeepOutlines(AValue);
    if (FCFFHandler) FCFFHandler->SetKeepOutlines(AValue);
  }
  TkvFontProperties GetAllProperties() override;

  TkvType1CFFHandler* CFFHandler() const { return FCFFHandler.get(); }

 protected:
  void ReadTables() override;

 private:
  std::unique_ptr<TkvType1CFFHandler> FCFFHandler;
};

}  // namespace vellumo
