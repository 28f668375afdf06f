// TkvPDFFont: the PDF writer's record of one font used in a document. It measures the
// font (widths of the codes 32 to 255, descriptor metrics), records the characters and
// glyphs the document uses with their widths and characters, and at the end gives the
// texts of the font's PDF objects, its ToUnicode map and its TrueType program, whole or
// as a subset of the used glyphs (TkvTrueTypeSubsetter); a face with CFF outlines (the CJK
// faces) goes in as a CFF subset of the used glyphs, never whole.
//
// A font is simple (feWinAnsi: one byte per character, Windows-1252) or a Unicode font
// (feCID: Type 0 over a CIDFontType2 with CID = glyph index, or for a CFF face over a
// CIDFontType0 whose subset program maps each CID to its glyph). A CFF face is always a
// Unicode font.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/text/fontprog/kvCFFSubset.h"
#include "pdf/text/fontprog/kvTTFSubset.h"
#include "platform/fonts/Fonts.h"

namespace vellumo::kvexport {

enum TkvFontType { ftTrueType, ftType1, ftStdType1 };
enum TkvFontEncoding { feWinAnsi, feCID };

struct TkvPDFFontInfo {
  int32_t FfiFontObjRef = 0;
  std::array<double, 224> FfiWidths{};  // codes 32..255, 1000 units per em
  int32_t FfiFlags = 0;
  int32_t BBoxLeft = -250, BBoxTop = 900, BBoxRight = 1000, BBoxBottom = -200;
  double FfiAscent = 800, FfiDescent = -200, FfiCapHeight = 700;
  int32_t FfiAvgWidth = 576, FfiMaxWidth = 576;
  int32_t FfiStemV = 0;
  int32_t FfiItalicAngle = 0;
  int32_t FfiFontWeight = 400;
  double FfiUnderscoreSize = 0, FfiUnderscorePosition = -1, FfiStrikeoutSize = 0,
         FfiStrikeoutPosition = 0;
  TkvFontType FfiType = ftTrueType;
  bool FfiIsFixedPitch = false;
};

// The TrueType subsetter is shared with the kit's written fonts (pdf/text/fontprog/).
using vellumo::HasTrueTypeOutlines;
using vellumo::SubsetTrueType;

class TkvPDFFont {
 public:
  // Font: the face at a size as resolved; Name: the name the document asked for (base
  // font name source); Style bold/italic as asked.
  TkvPDFFont(TFontInstancePtr Font, const std::string& Name, bool Bold, bool Italic,
             int32_t FontObjRef, TkvFontEncoding Encoding, bool Subset);

  TkvPDFFontInfo& FontInfo() { return FInfo; }
  const TkvPDFFontInfo& FontInfo() const { return FInfo; }
  const std::string& BaseFont() const { return FBaseFont; }
  TkvFontEncoding FontEncoding() const { return FEncoding; }
  bool Subset() const { return FSubset; }
  // The six capital letters and "+" that begin a subset font's name: each font object of a
  // document gets its own (taken from its object number), as readers tell subsets of one
  // face apart by them.
  std::string SubsetTag() const;
  // SubsetTag() for a subset font, nothing otherwise.
  std::string SubsetPrefix() const { return FSubset ? SubsetTag() : std::string(); }
  bool IsIdentityH() const { return FIsIdentityH; }
  void SetIsIdentityH(bool V) { FIsIdentityH = V; }
  const TFontInstancePtr& Instance() const { return FFont; }
  const std::string& Name() const { return FName; }
  bool Bold() const { return FBold; }
  bool Italic() const { return FItalic; }

  // Whether this record serves a font: the same face file and index, style and encoding.
  bool IsEqual(const TFontFace& Face, bool Bold, bool Italic, TkvFontEncoding Encoding,
               bool IdentityH) const;

  // Characters of a simple font (Windows-1252 codes 32..255).
  void AddUsedCharacters(const std::string& Codes);
  // Glyphs of a shaped run with the characters they stand for (from the cluster map):
  // the text of glyph k is Text.substr(Spans[k].Start, Spans[k].Length) (empty for the
  // further glyphs of a cluster). Answers the character identifiers to write: the glyph
  // index itself, unless the glyph was met before standing for other characters (a glyph
  // of a conjunct in another cluster), when it gets an identifier of its own above the
  // glyph count, mapped back to the glyph by the font's CIDToGIDMap, so that every
  // identifier reads back as the characters it was drawn for. A glyph met before with the
  // same text is found without copying its text.
  struct TGlyphText {
    int32_t Start = 0, Length = 0;
  };
  std::vector<uint16_t> AddUsedGlyphs(const std::vector<uint16_t>& Glyphs, std::u16string_view Text,
                                      const std::vector<TGlyphText>& Spans);
  // The CIDToGIDMap stream data, or empty when every identifier is its glyph index.
  std::string GetCIDToGIDMap() const;

  // Object texts (see the writer for numbering).
  std::string GetType0FontDictionary(int32_t FontNo, const std::string& ToUnicodeRef,
                                     const std::string& DescRef) const;
  std::string GetCIDFontDictionary(const std::string& DescriptorRef, const std::string& Registry,
                                   const std::string& Ordering) const;
  // FontFileRef: the program's stream (FontFile3 for a CFF face, else FontFile2).
  std::string GetFontDescriptor(const std::string& FontFileRef) const;
  // The ToUnicode CMap (empty when no glyph was used); sections of at most 100 entries.
  std::string GetCMap() const;
  // The ToUnicode CMap of a simple font: each used code with its Windows-1252 character
  // (empty when no code was used); sections of at most 100 entries.
  std::string GetSimpleCMap() const;
  // The whole program, or the subset of the used glyphs when that is smaller.
  std::vector<uint8_t> GetFontFile2() const;
  std::vector<uint8_t> GetFontFile2Subset() const;
  // Whether the face has CFF outlines (no TrueType ones): it is written as a CIDFontType0
  // with the program GetFontFile3Subset gives (a CID-keyed CFF of the used glyphs).
  bool IsCff() const { return FCff; }
  std::vector<uint8_t> GetFontFile3Subset() const;
  // Width of a glyph in 1000 units per em.
  double GlyphWidth1000(uint32_t Glyph) const;
  // Glyph of a Windows-1252 code of a simple font.
  uint32_t GlyphOfCode(uint8_t Code) const;

 private:
  void Measure();
  TFontInstancePtr FFont;
  std::string FName, FBaseFont;
  bool FBold, FItalic;
  TkvFontEncoding FEncoding;
  bool FSubset;
  bool FIsIdentityH = true;
  bool FCff = false;
  TkvPDFFontInfo FInfo;
  double FUnitsToThousand = 1;
  // Used glyphs in order of first use, with their characters and widths.
  std::vector<uint16_t> FCID;  // identifiers written
  std::vector<uint16_t> FGID;  // their glyphs
  std::vector<std::u16string> FCharCode;
  std::vector<int32_t> FWidths;
  std::map<uint16_t, size_t> FCIDIndex;  // identifier -> entry
  // Glyph and text -> identifier: per glyph a chain of the texts it was written for.
  struct TPair {
    std::u16string Text;
    uint16_t Cid = 0;
    uint32_t Next = UINT32_MAX;  // next pair of the same glyph
  };
  std::unordered_map<uint16_t, uint32_t> FPairHead;  // glyph -> its first pair
  std::vector<TPair> FPairs;
  void AddPair(uint16_t Glyph, std::u16string_view Text, uint16_t Cid);
  // Widths of the glyphs asked for, in 1000 units per em (the face is asked once a glyph).
  mutable std::unordered_map<uint32_t, double> FGlyphWidths;
  uint32_t FNextCID = 0;
  std::vector<bool> FUsedCodes = std::vector<bool>(256);
  uint32_t FFirstGlyph = 0xFFFFFFFF, FLastGlyph = 0;
};

}  // namespace vellumo::kvexport
