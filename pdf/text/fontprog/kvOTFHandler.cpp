/*
 * Loads an OpenType program by reusing the TrueType directory and table readers, then hands the
 * CFF table to a separate handler that answers the outline, glyph-name and property requests.
 * CheckData must succeed first: it runs ReadTables, which creates that handler. Without an
 * accepted CFF table the requests give nullptr or empty results, yet the load itself can still
 * succeed.
 */
#include "pdf/text/fontprog/kvOTFHandler.h"

#include <cstring>

namespace vellumo {

TkvOTFHandler::TkvOTFHandler() = default;
TkvOTFHandler::~TkvOTFHandler() = default;

bool TkvOTFHandler::CheckData(const TkvFontBytes& AData) {
  FData = AData;
  FTTCOffset = 0;
  if (!AData || AData->size() < 4 || std::memcmp(AData->data(), "OTTO", 4) != 0) return false;
  TkvFontView V(AData->data(), AData->size());
  try {
    // Tags are trimmed here, so the table stored as "CFF" plus a space is found under "CFF" in
    // ReadTables.
    if (!ReadDirectory(V, true)) return false;
  } catch (const EFontFormatError&) {
    return false;
  }
  // Read as a 16.16 number the signature "OTTO" would give about 20308.33, so a fixed 2.0 takes
  // its place.
  FTableDirectory.FSfntVersion = 2.0f;
  bool Key = false;
  for (const auto& E : FTableDirectory.FTableEntries)
    if (E.FTag == "name" || E.FTag == "hhea" || E.FTag == "head" || E.FTag == "maxp") Key = true;
  if (!Key) return false;
  ReadTables();
  return true;
}

void TkvOTFHandler::ReadTables() {
  // The base class fills the shared sfnt tables before the CFF table is looked for.
  TkvTTFHandler::ReadTables();
  for (const auto& E : FTableDirectory.FTableEntries) {
    if (E.FTag != "CFF") continue;
    const TkvFontView V = TableView(E);
    auto H = std::make_unique<TkvType1CFFHandler>();
    // OpenType CJK faces carry CID-keyed CFF: accept it here too.
    H->SetIsCID(true);
    // The handler is kept only if it accepts the bytes; a refused table leaves FCFFHandler as it
    // was.
    if (H->CheckBytes(FData, V.Data(), V.Size())) FCFFHandler = std::move(H);
  }
}

const TkvGlyphDrawingData* TkvOTFHandler::GetOutlineForGlyphName(const std::string& AGlyphName,
                                                                 float AFontsize, int32_t Adpi,
                                                                 TkvFontEncoding AEncoding) {
  return FCFFHandler ? FCFFHandler->GetOutlineForGlyphName(AGlyphName, AFontsize, Adpi, AEncoding)
                     : nullptr;
}

const TkvGlyphDrawingData* TkvOTFHandler::GetOutlineForCharCode(int32_t ACharCode, float AFontsize,
                                                                int32_t Adpi,
                                                                TkvFontEncoding AEncoding) {
  return FCFFHandler ? FCFFHandler->GetOutlineForCharCode(ACharCode, AFontsize, Adpi, AEncoding)
                     : nullptr;
}

const TkvGlyphDrawingData* TkvOTFHandler::GetOutlineForGlyphID(int32_t AGlyphId, float AFontsize,
                                                               int32_t Adpi,
                                                               TkvFontEncoding AEncoding) {
  return FCFFHandler ? FCFFHandler->GetOutlineForGlyphID(AGlyphId, AFontsize, Adpi, AEncoding)
                     : nullptr;
}

TkvGlyphIdNameDict TkvOTFHandler::GetGlyphIdNameDict() {
  return FCFFHandler ? FCFFHandler->GetGlyphIdNameDict() : TkvGlyphIdNameDict();
}

TkvFontProperties TkvOTFHandler::GetAllProperties() {
  return FCFFHandler ? FCFFHandler->GetAllProperties() : TkvFontProperties();
}

}  // namespace vellumo
