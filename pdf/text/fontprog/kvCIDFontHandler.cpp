/*
 * Puts a CID-keyed face on top of a CFF handler that it owns and to which it forwards nearly every
 * call. CheckData must succeed first, since it creates that inner handler; before it, and again
 * after Close, queries give fallback values and outline requests give nullptr. The one step added
 * here is the lookup from CID to glyph index before an outline is drawn.
 */
#include "pdf/text/fontprog/kvCIDFontHandler.h"

namespace vellumo {

TkvCIDFontHandler::TkvCIDFontHandler() = default;
TkvCIDFontHandler::~TkvCIDFontHandler() = default;

// The new handler replaces the held one only after it accepts the data, so a failed check leaves
// an earlier program in place.
bool TkvCIDFontHandler::CheckData(const TkvFontBytes& AData) {
  if (!AData || AData->empty()) return false;
  auto H = std::make_unique<TkvType1CFFHandler>();
  H->SetIsCID(true);
  if (!H->CheckData(AData)) return false;
  FCIDLikeCFF = std::move(H);
  return true;
}

std::string TkvCIDFontHandler::FontName() const {
  return FCIDLikeCFF ? FCIDLikeCFF->FontName() : std::string();
}

int32_t TkvCIDFontHandler::NumGlyphs() const { return FCIDLikeCFF ? FCIDLikeCFF->NumGlyphs() : 0; }

int32_t TkvCIDFontHandler::Units_per_em() const {
  return FCIDLikeCFF ? FCIDLikeCFF->Units_per_em() : 1000;
}

int32_t TkvCIDFontHandler::GlyphOfCID(int32_t ACID) const {
  return FCIDLikeCFF ? FCIDLikeCFF->GlyphOfCID(ACID) : -1;
}

const TkvGlyphDrawingData* TkvCIDFontHandler::GetOutlineForGlyphName(const std::string& AGlyphName,
                                                                     float AFontsize, int32_t Adpi,
                                                                     TkvFontEncoding AEncoding) {
  if (!FCIDLikeCFF) return nullptr;
  return FCIDLikeCFF->GetOutlineForGlyphName(AGlyphName, AFontsize, Adpi, AEncoding);
}

const TkvGlyphDrawingData* TkvCIDFontHandler::GetOutlineForCharCode(int32_t ACharCode,
                                                                    float AFontsize, int32_t Adpi,
                                                                    TkvFontEncoding AEncoding) {
  if (!FCIDLikeCFF) return nullptr;
  return FCIDLikeCFF->GetOutlineForCharCode(ACharCode, AFontsize, Adpi, AEncoding);
}

// With a CID-keyed program, if the charset pairs CID 500 with glyph 3, id 500 draws glyph 3;
// otherwise id 500 means glyph 500 itself.
const TkvGlyphDrawingData* TkvCIDFontHandler::GetOutlineForGlyphID(int32_t AGlyphId,
                                                                   float AFontsize, int32_t Adpi,
                                                                   TkvFontEncoding) {
  if (!FCIDLikeCFF || !Layout()) return nullptr;
  // A font that is not CID-keyed: the id is the glyph index.
  const int32_t G = Layout()->IsCID ? GlyphOfCID(AGlyphId) : AGlyphId;
  // Stops both the -1 of an unmapped CID and a raw id beyond the glyph count.
  if (G < 0 || G >= NumGlyphs()) return nullptr;
  return FCIDLikeCFF->OutlineOfGlyph(G, AFontsize, Adpi);
}

TkvGlyphIdNameDict TkvCIDFontHandler::GetGlyphIdNameDict() {
  return FCIDLikeCFF ? FCIDLikeCFF->GetGlyphIdNameDict() : TkvGlyphIdNameDict();
}

void TkvCIDFontHandler::Close() { FCIDLikeCFF.reset(); }

// With no program loaded this still fills all three entries: "0", an empty name and "1000".
TkvFontProperties TkvCIDFontHandler::GetAllProperties() {
  TkvFontProperties P;
  P["Glyph Count"] = std::to_string(NumGlyphs());
  P["FontName"] = FontName();
  P["Units_per_em"] = std::to_string(Units_per_em());
  return P;
}

}  // namespace vellumo
