// Type 1 font programs: the binary PFB form (segments) and the plain form
// ("%!PS-AdobeFont" or "%!FontType" first line) with a binary or hexadecimal
// eexec part. The clear text gives the font information, matrix, box and
// encoding; the decrypted private part the lenIV, subroutines and
// charstrings.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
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
  // Font information as text; the text in the second column of each reader
  // when the program lacks the entry.
  std::string FontFullNameVa() const { return Info("FullName", "Key not found!"); }
  std::string FontTypeVa() const { return Info("FontType", "Key not Found"); }
  std::string FontVersionVa() const { return Info("version", "Key not Found"); }
  std::string FontWeightVa() const { return Info("Weight", "Key not Found"); }
  std::string FontisFixedVa() const { return Info("FixedPitch", "Key not Found"); }
  std::string FontItalicAngleVa() const { return Info("ItalicAngle", "key not found"); }
  std::string FontUnderlinePositionVa() const { return Info("UnderlinePosition", "Key not Found"); }
  std::string GetUnderlineThickness() const { return Info("UnderlineThickness", "Key not Found"); }
  std::string FontPaintTypeVa() const { return Info("PaintType", "Key not Found"); }
  std::string FontUniqueIDVa() const { return Info("UniqueID", "Key not Found"); }
  std::string FontEncodingTypeVa() const {
    return FEncodingName.empty() ? "Key not Found" : FEncodingName;
  }
  std::string FontBBoxVa() const;
  // FontName, else "/" and FullName; raises "Item not found" without either.
  std::string FontnameVa() const;
  std::string Fontascender() const { return FFontBBox.size() >= 4 ? FFontBBox[3] : " "; }
  std::string Fontdescender() const { return FFontBBox.size() >= 2 ? FFontBBox[1] : " "; }
  int32_t GetNumGlyph() { return static_cast<int32_t>(GetGlyphIdNameDict().size()); }

  // The named glyph's decrypted charstring (lenIV bytes included), nullptr when none.
  const std::vector<uint8_t>* CharString(const std::string& AName) const;

 private:
  std::string Info(const char* AKey, const char* AMissing) const {
    auto It = FFontinfo.find(AKey);
    return It == FFontinfo.end() ? AMissing : It->second;
  }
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
  // Outlines and their instructions: the instructions live in one arena per
  // handler, freed with it (outlines are kept for the handler's life anyway).
  std::pmr::monotonic_buffer_resource FArena{size_t(1) << 16};
  std::pmr::unordered_map<TCacheKey, TkvGlyphDrawingData, TCacheKeyHash> FCache{&FArena};
  TkvGlyphDrawingData FEmpty;
  TkvGlyphDrawingData FSlot;  // the one outline while outlines are not kept
  TkvT1Path FScratch;
};

// eexec and charstring decryption: r = AKey at the start, plain = c xor (r >> 8),
// r = ((c + r) * 52845 + 22719) mod 65536.
std::vector<uint8_t> Type1Decrypt(const uint8_t* AData, size_t ASize, uint16_t AKey);

}  // namespace vellumo
