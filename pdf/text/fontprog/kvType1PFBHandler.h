// Type 1 font programs: the binary PFB form (segments) and the plain form
// ("%!PS-AdobeFont" or "%!FontType" first line) with a binary or hexadecimal
// eexec part. The clear text gives the font information, matrix, box and
// encoding; the decrypted private part the lenIV, subroutines and
// charstrings.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/text/fontprog/kvFontEngine.h"
#include "pdf/text/fontprog/kvType1Glyphs.h"

namespace vellumo {

class TkvType1PFBHandler : public TkvBaseFontHandler {
 public:
  TkvType1PFBHandler();
  ~TkvType1PFBHandler() override;

  TkvFontType GetFontType() override { return ftType1; }
  bool CheckData(const TkvFontBytes& AData) override;

  // An empty outline for a name without a charstring, nullptr for an empty name.
  const TkvGlyphDrawingData* GetOutlineForGlyphName(const std::string& AGlyphName, float AFontsize,
                                                    int32_t Adpi,
                                                    TkvFontEncoding AEncoding) override;
  // ACharCode is a code of the font's encoding.
  const TkvGlyphDrawingData* GetOutlineForCharCode(int32_t ACharCode, float AFontsize, int32_t Adpi,
                                                   TkvFontEncoding AEncoding) override;
  // The same as by code.
  const TkvGlyphDrawingData* GetOutlineForGlyphID(int32_t AGlyphId, float AFontsize, int32_t Adpi,
                                                  TkvFontEncoding AEncoding) override;
  bool IsCharCodeAvailable(int32_t, TkvFontEncoding) override { return false; }
  TkvGlyphIdNameDict GetGlyphIdNameDict() override;
  // Drops the charstrings and subroutines; cached outlines stay.
  void Close() override;
  TkvFontProperties GetAllProperties() override { return FFontinfo; }

  // The glyph name of a code (explicit encoding, else the standard table,
  // negative codes included); empty when there is none.
  std::string GetGlyphName(int32_t AGlyphId) const;
  // The code of a glyph name as text ("-1" when the font lacks the glyph).
  std::string GetGlyphID(const std::string& AGlyphName) const;
  double Units_per_em() const;
  int32_t LenIV() const { return FLenIV; }
  size_t CharStringCount() const { return FCharStrings.size(); }
  size_t SubrCount() const { return FSubrs.size(); }
  const std::vector<double>& FontMatrix() const { return FFontMatrix; }
  const std::vector<std::string>& FontBBox() const { return FFontBBox; }
  bool HasExplicitEncoding() const { return FHasExplicitEncoding; }
  const std::string& EncodingName() const { return FEncodingName; }
  // The named glyph's decrypted charstring (lenIV bytes included), nullptr when none.
  const std::vector<uint8_t>* CharString(const std::string& AName) const;

 private:
  void ReadClearText(const uint8_t* P, size_t N, size_t& AEexecAt);
  void ReadPrivate(const std::vector<uint8_t>& APlain);
  const TkvGlyphDrawingData* Outline(const std::string& AName, float AFontsize, int32_t Adpi);

  TkvFontProperties FFontinfo;
  std::vector<double> FFontMatrix;
  std::vector<std::string> FFontBBox;
  std::map<int32_t, std::string> FEncodings;
  bool FHasExplicitEncoding = false;
  std::string FEncodingName;
  int32_t FLenIV = 4;
  TkvType1Subrs FSubrs;
  std::vector<std::string> FGlyphNames;
  std::vector<std::vector<uint8_t>> FCharStringData;
  std::unordered_map<std::string, size_t> FCharStrings;
  struct TCacheKey {
    size_t Glyph;
    float Size;
    int32_t Dpi;
    bool operator==(const TCacheKey& O) const {
      return Glyph == O.Glyph && Size == O.Size && Dpi == O.Dpi;
    }
  };
  struct TCacheKeyHash {
    size_t operator()(const TCacheKey& K) const;
  };
  std::unordered_map<TCacheKey, std::unique_ptr<TkvGlyphDrawingData>, TCacheKeyHash> FCache;
  TkvGlyphDrawingData FEmpty;
  TkvT1Path FScratch;
};

// eexec and charstring decryption: r = AKey at the start, plain = c xor (r >> 8),
// r = ((c + r) * 52845 + 22719) mod 65536.
std::vector<uint8_t> Type1Decrypt(const uint8_t* AData, size_t ASize, uint16_t AKey);

}  // namespace vellumo
