// CFF font programs: bare CFF data (FontFile3 /Type1C) and the CFF table of
// OpenType programs. The CID-keyed handler builds on it.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/text/fontprog/kvCFFStructures.h"
#include "pdf/text/fontprog/kvFontEngine.h"
#include "pdf/text/fontprog/kvType1Glyphs.h"

namespace vellumo {

class TkvType1CFFHandler : public TkvBaseFontHandler {
 public:
  TkvType1CFFHandler();
  ~TkvType1CFFHandler() override;

  TkvFontType GetFontType() override { return ftCFF; }
  bool CheckData(const TkvFontBytes& AData) override;
  // The check over CFF data held in memory (the OpenType handler passes its
  // CFF table); AKeep keeps the bytes alive.
  bool CheckBytes(const TkvFontBytes& AKeep, const uint8_t* AData, size_t ASize);

  // By glyph name; an empty outline for a name without a charstring.
  const TkvGlyphDrawingData* GetOutlineForGlyphName(const std::string& AGlyphName, float AFontsize,
                                                    int32_t Adpi,
                                                    TkvFontEncoding AEncoding) override;
  // By the CFF program's own encoding.
  const TkvGlyphDrawingData* GetOutlineForCharCode(int32_t ACharCode, float AFontsize, int32_t Adpi,
                                                   TkvFontEncoding AEncoding) override;
  // By glyph index, or by CID in a CID-keyed font.
  const TkvGlyphDrawingData* GetOutlineForGlyphID(int32_t AGlyphId, float AFontsize, int32_t Adpi,
                                                  TkvFontEncoding AEncoding) override;
  bool IsCharCodeAvailable(int32_t, TkvFontEncoding) override { return false; }
  TkvGlyphIdNameDict GetGlyphIdNameDict() override;
  void Close() override {}
  TkvFontProperties GetAllProperties() override;

  // Accept CID-keyed data (set by the CID-keyed and OpenType handlers).
  bool GetIsCID() const { return FisCID1; }
  void SetIsCID(bool AValue) { FisCID1 = AValue; }

  // The outline of glyph index AGlyph (cached per glyph, size and resolution
  // while outlines are kept); an empty outline when it has none.
  const TkvGlyphDrawingData* OutlineOfGlyph(int32_t AGlyph, float AFontsize, int32_t Adpi);
  // The glyph of a CID (CID-keyed fonts), -1 when the charset lacks it.
  int32_t GlyphOfCID(int32_t ACID) const;

  const TkvCFFDataLayout* Layout() const {
    return FSet.FListCFFDataLayout.empty() ? nullptr : FSet.FListCFFDataLayout.front().get();
  }
  std::string FontName() const { return Layout() ? Layout()->FontName : std::string(); }
  int32_t NumGlyphs() const { return Layout() ? Layout()->CharStrings.Count() : 0; }
  int32_t Units_per_em() const;
  int32_t Ascender() const;
  int32_t Descender() const;
  size_t PointerAfterDSC() const { return FPointerAfterDSC; }

 protected:
  TkvFontBytes FData;
  TkvCFFFontSet FSet;
  bool FisCID1 = false;
  size_t FPointerAfterDSC = 0;

 private:
  struct TCacheKey {
    int32_t Glyph;
    float Size;
    int32_t Dpi;
    bool operator==(const TCacheKey& O) const {
      return Glyph == O.Glyph && Size == O.Size && Dpi == O.Dpi;
    }
  };
  struct TCacheKeyHash {
    size_t operator()(const TCacheKey& K) const;
  };
  // Outlines and their instructions: the instructions live in one arena per
  // handler, freed with it (outlines are kept for the handler's life anyway).
  std::pmr::monotonic_buffer_resource FArena{size_t(1) << 16};
  std::pmr::unordered_map<TCacheKey, TkvGlyphDrawingData, TCacheKeyHash> FCache{&FArena};
  TkvGlyphDrawingData FEmpty;
  TkvGlyphDrawingData FSlot;  // the one outline while outlines are not kept
  TkvT1Path FScratch;
};

}  // namespace vellumo
