// The building blocks of Compact Font Format reading: header, INDEX, DICT
// with its operator table, predefined and embedded encodings and charsets,
// the standard strings, FDSelect, and the data layout that holds what was
// read of one font of a FontSet.
//
// Everything is read through the strict reader (TkvFontView): offsets and
// lengths from the data are checked before use, an INDEX never reaches past
// the data, a DICT entry cut off by the end of its data is dropped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/text/fontprog/kvFontEngine.h"
#include "pdf/text/fontprog/kvFontReaders.h"

namespace vellumo {

struct TkvCFFHeader {
  int32_t FMinor = 0, FMajor = 0, FHdrsize = 0, FOffsize = 0;
};

// An INDEX: a count, offsets and the data they point into (a window over the
// font data, which the INDEX does not own).
class TkvCFFIndex {
 public:
  TkvCFFIndex() = default;
  // Reads the INDEX at the view's position and leaves the view after it. The
  // data is clipped to the view; objects past it are empty.
  static TkvCFFIndex Read(TkvFontView& V);

  int32_t Count() const { return static_cast<int32_t>(FCount); }
  int32_t OffSize() const { return FOffSize; }
  // Object i as a window; false when i is outside the INDEX or its offsets
  // point outside the data.
  bool GetBytes(int32_t i, const uint8_t*& AData, size_t& ASize) const;
  // Object i as bytes; empty for an object that does not exist.
  std::vector<uint8_t> GetBytes1(int32_t i) const;
  std::string GetString(int32_t i) const;

 private:
  uint32_t FCount = 0;
  int32_t FOffSize = 0;
  std::vector<uint32_t> FOffset;
  const uint8_t* FData = nullptr;
  size_t FDataSize = 0;
};

// The DICT operator table: operator key to name and back. The key of 12 b1
// is the decimal digits of 12 followed by those of b1 (12 1 is 121, 12 10 is
// 1210).
int32_t CFFOperatorKey(int32_t AB0, int32_t AB1);
// The name of an operator, nullptr for one the table lacks.
const char* CFFOperatorName(int32_t AKey);
// The key of a name, -1 for an unknown name.
int32_t CFFOperatorKeyOf(const std::string& AName);

struct TkvCFFDictEntry {
  std::vector<double> FOperands;
  int32_t FKey = -1;
  const char* FName = nullptr;  // nullptr when the table does not know the operator
  double GetOperand(size_t i, double ADefault = 0) const {
    return i < FOperands.size() ? FOperands[i] : ADefault;
  }
};

class TkvCFFData {
 public:
  // Reads every entry of one DICT's bytes.
  static TkvCFFData Read(const uint8_t* AData, size_t ASize);
  // The last entry of the operator with this name, nullptr when none.
  const TkvCFFDictEntry* GetEntry(const std::string& AName) const;
  const std::vector<TkvCFFDictEntry>& Entries() const { return FDictEntries; }

 private:
  std::vector<TkvCFFDictEntry> FDictEntries;
};

// The string of a SID: the standard strings below 391, then the String INDEX;
// empty for a SID the INDEX does not reach.
std::string CFFString(const TkvCFFIndex& AStrings, int32_t ASID);

// What was read of one font of a FontSet.
struct TkvCFFDataLayout {
  std::string FontName;
  bool IsCID = false;
  // Top DICT scalars (texts and numbers as text) and number lists, by the
  // names under which the properties are reported.
  std::map<std::string, std::string> TopDictOfPrimitives;
  std::map<std::string, std::vector<double>> TopDictOfObjects;
  std::map<std::string, std::string> PrivateDictOfPrimitives;
  std::map<std::string, std::vector<double>> PrivateDictOfObjects;
  std::vector<double> FontMatrix{0.001, 0, 0, 0.001, 0, 0};
  std::vector<double> FontBBox{0, 0, 0, 0};

  TkvCFFIndex CharStrings;
  TkvCFFIndex LocalSubrs;                    // of a font that is not CID-keyed
  const TkvCFFIndex* GlobalSubrs = nullptr;  // shared by the FontSet
  // CID-keyed fonts: the Font DICT of every glyph and each Font DICT's local
  // subroutines.
  std::vector<uint8_t> FDSelect;
  std::vector<TkvCFFIndex> FDLocalSubrs;

  // Charset: the key of every glyph (SID, or CID in a CID-keyed font);
  // glyph 0 has key 0.
  std::vector<int32_t> GlyphKeys;
  std::vector<std::string> GlyphNames;  // by glyph (fonts that are not CID-keyed)
  std::unordered_map<std::string, int32_t> GlyphByName;
  // Key to glyph, -1 for a key the charset lacks: a flat array, since keys are
  // 16-bit numbers (a range of a format 1 or 2 charset may run up to 2 x 65535).
  std::vector<int32_t> GlyphByKey;
  // Encoding: code to glyph, -1 when the code has none.
  int32_t CodeToGlyph[256];
  bool EncodingIsStandard = true;

  // The glyph of a key (SID or CID), -1 when none.
  int32_t GlyphOfKey(int32_t AKey) const {
    return AKey >= 0 && size_t(AKey) < GlyphByKey.size() ? GlyphByKey[size_t(AKey)] : -1;
  }
  int32_t GlyphOfName(const std::string& AName) const {
    auto It = GlyphByName.find(AName);
    return It == GlyphByName.end() ? -1 : It->second;
  }
  // The local subroutines a glyph's charstring calls.
  const TkvCFFIndex* LocalSubrsOf(int32_t AGlyph) const;
};

// Reads a whole CFF FontSet. Offsets inside count from the start of AData.
class TkvCFFFontSet {
 public:
  // False when the data is not CFF (header) or a font does not read;
  // AAcceptCID false refuses CID-keyed fonts.
  bool Read(const TkvFontBytes& AKeep, const uint8_t* AData, size_t ASize, bool AAcceptCID);

  TkvCFFHeader FHeader;
  TkvCFFIndex FNameIndex, FTopDictIndex, FStringIndex, FGlobalsubrindex;
  std::vector<std::unique_ptr<TkvCFFDataLayout>> FListCFFDataLayout;

  // True when the first Top DICT carries ROS.
  static bool FirstFontIsCID(const uint8_t* AData, size_t ASize);

 private:
  std::unique_ptr<TkvCFFDataLayout> ParseFont(int32_t AIndex, bool AAcceptCID);
  TkvFontBytes FKeep;
  TkvFontView FAll;
};

}  // namespace vellumo
