/*
 * Turns one font instance into the pieces a PDF needs to embed it: metrics, font dictionaries,
 * character maps and font program bytes. Measure runs in the constructor and fills FInfo, which
 * the dictionary writers read later. Text is then registered through AddUsedCharacters, for
 * single-byte codes, or AddUsedGlyphs, which returns the identifiers that stand for the glyphs.
 * FCID, FGID, FCharCode and FWidths are parallel arrays with one entry per identifier. The Get
 * methods read this accumulated state, so they belong after the last text is registered; otherwise
 * the maps, widths and subsets would lack later glyphs.
 */
#include "export/kvPDFFont3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "export/kvUtils3.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvexport {

namespace {

// Packs four characters big-endian, as sfnt tables store them, so "glyf" becomes 0x676C7966. The
// casts to uint8_t keep a char above 127 from sign-extending into the higher bytes. T must have at
// least four characters, which is why shorter names are padded, as in "CFF ".
uint32_t Tag(const char* T) {
  return uint32_t(uint8_t(T[0])) << 24 | uint32_t(uint8_t(T[1])) << 16 |
         uint32_t(uint8_t(T[2])) << 8 | uint8_t(T[3]);
}

// The mask keeps the result at exactly four digits, the width of a two-byte code: 500 gives
// "01F4".
std::string Hex4(uint32_t V) {
  char B[16];
  std::snprintf(B, sizeof B, "%04X", V & 0xFFFF);
  return B;
}

}  // namespace

TkvPDFFont::TkvPDFFont(TFontInstancePtr Font, const std::string& Name, bool Bold, bool Italic,
                       int32_t FontObjRef, TkvFontEncoding Encoding, bool Subset)
    : FFont(std::move(Font)),
      FName(Name),
      FBold(Bold),
      FItalic(Italic),
      FEncoding(Encoding),
      FSubset(Subset) {
  // The object number is stored first because SubsetTag derives its letters from it.
  FInfo.FfiFontObjRef = FontObjRef;
  FBaseFont.clear();
  for (char C : FName)
    if (C != ' ') FBaseFont += C;
  // Spaces are dropped and the style follows a comma, so "Times New Roman" in bold italic becomes
  // "TimesNewRoman,BoldItalic". Symbol keeps its bare name whatever the style.
  if (FName != "Symbol" && (Bold || Italic))
    FBaseFont += std::string(",") + (Bold ? "Bold" : "") + (Italic ? "Italic" : "");
  Measure();
}

// Fills FInfo from two sources: design units scaled by FUnitsToThousand, and the text metrics of a
// temporary 1000-point instance. FUnitsToThousand has to be set before the width loop, since
// GlyphWidth1000 multiplies by it and caches the result.
void TkvPDFFont::Measure() {
  const TFontFace& Face = *FFont->Face();
  // A face that reports no units per em is treated as having 1000, which also avoids dividing by
  // zero.
  uint32_t Upem = Face.UnitsPerEm() ? Face.UnitsPerEm() : 1000;
  FUnitsToThousand = 1000.0 / Upem;
  auto Tags = Face.TableTags();
  FInfo.FfiType =
      std::find(Tags.begin(), Tags.end(), Tag("glyf")) != Tags.end() ? ftTrueType : ftType1;
  // Chosen by table, not by file name: a face without glyf but with a CFF table takes the
  // CIDFontType0 and FontFile3 paths further down.
  FCff = FInfo.FfiType != ftTrueType &&
         std::find(Tags.begin(), Tags.end(), Tag("CFF ")) != Tags.end();
  FInfo.FfiIsFixedPitch = Face.IsFixedPitch();
  // Metrics of the face at 1000 points: pixel values become points (thousandths of an em).
  TFontDesc D = FFont->Desc();
  // A negative height asks for the em size instead of the cell height. At 96 pixels per inch this
  // is -1333, and Pt turns 1333 pixels back into 1000.
  D.Height = -static_cast<int32_t>(std::lround(1000.0 * ScreenPixelsPerInch / 72.0));
  auto Big =
      TFontInstance::ForFace(FFont->Face(), D, FFont->SyntheticBold(), FFont->SyntheticItalic());
  auto Pt = [](double Px) { return std::nearbyint(Px * 72.0 / ScreenPixelsPerInch); };
  const TTextMetric& TM = Big->TextMetric();
  auto M = Face.Metrics();
  FInfo.FfiAscent = std::nearbyint(M.Ascender * FUnitsToThousand);
  // Forces the descent negative, whichever sign the font uses for it.
  FInfo.FfiDescent = -std::fabs(std::nearbyint(M.Descender * FUnitsToThousand));
  FInfo.FfiCapHeight = FInfo.FfiAscent;
  FInfo.FfiAvgWidth = static_cast<int32_t>(Pt(TM.tmAveCharWidth));
  FInfo.FfiMaxWidth = static_cast<int32_t>(Pt(TM.tmMaxCharWidth));
  FInfo.FfiFontWeight = FBold ? 700 : 400;
  FInfo.BBoxLeft = static_cast<int32_t>(std::lround(M.BBox.left * FUnitsToThousand));
  FInfo.BBoxRight = static_cast<int32_t>(std::lround(M.BBox.right * FUnitsToThousand));
  FInfo.BBoxTop = static_cast<int32_t>(std::lround(M.BBox.top * FUnitsToThousand));
  FInfo.BBoxBottom = static_cast<int32_t>(std::lround(M.BBox.bottom * FUnitsToThousand));
  bool Symbol = Face.IsSymbolFont();
  // Bits of the PDF descriptor's Flags: 1 fixed pitch, 2 serif, 4 symbolic, 32 nonsymbolic, 64
  // italic. Symbolic and nonsymbolic exclude each other, so one of the two is set. A proportional
  // italic roman face gives 2 + 32 + 64 = 98.
  int32_t Flags = 0;
  if (FInfo.FfiIsFixedPitch) Flags |= 1;
  if ((TM.tmPitchAndFamily & 0xF0) == FF_ROMAN) Flags |= 2;
  Flags |= Symbol ? 4 : 32;
  if (FItalic) Flags |= 64;
  FInfo.FfiFlags = Flags;
  FInfo.FfiStemV = 78;
  TOutlineTextMetric OTM;
  if (Big->GetOutlineTextMetric(OTM)) {
    // The outline metrics hold the angle in tenths of a degree, so -120 becomes -12.
    FInfo.FfiItalicAngle = OTM.otmItalicAngle / 10;
    // Line sizes and positions are scaled from thousandths of an em to the real point size: a
    // thickness of 50 in a 12-point font is 0.6 points.
    double Size = FFont->PointSize();
    FInfo.FfiStrikeoutSize = Size * Pt(OTM.otmsStrikeoutSize) / 1000;
    FInfo.FfiStrikeoutPosition = Size * Pt(OTM.otmsStrikeoutPosition) / 1000;
    FInfo.FfiUnderscoreSize = Size * Pt(OTM.otmsUnderscoreSize) / 1000;
    FInfo.FfiUnderscorePosition = Size * Pt(OTM.otmsUnderscorePosition) / 1000 - 1;
  }
  // FfiWidths starts at code 32, so the width of code 65 sits at index 33.
  for (int C = 32; C < 256; ++C)
    FInfo.FfiWidths[C - 32] = GlyphWidth1000(GlyphOfCode(static_cast<uint8_t>(C)));
  // Uses the width of the space, index 0, in place of the measured maximum, as a fixed-pitch face
  // has one advance.
  if (FInfo.FfiIsFixedPitch && !FSubset)
    FInfo.FfiMaxWidth = static_cast<int32_t>(std::lround(FInfo.FfiWidths[0]));
}

// Goes through code page 1252, so byte 0x80 looks up the euro sign U+20AC, not U+0080. A code that
// converts to nothing yields glyph 0.
uint32_t TkvPDFFont::GlyphOfCode(uint8_t Code) const {
  std::u16string U = MultiByteToWide(1252, std::string(1, char(Code)));
  return U.empty() ? 0 : FFont->GlyphIndex(U[0]);
}

// Returns the advance in thousandths of an em, rounded to three decimals and cached by glyph. With
// 2048 units per em, an advance of 1229 gives 600.098.
double TkvPDFFont::GlyphWidth1000(uint32_t Glyph) const {
  auto It = FGlyphWidths.find(Glyph);
  if (It != FGlyphWidths.end()) return It->second;
  const double W =
      std::nearbyint(FFont->Face()->GlyphAdvanceUnits(Glyph) * FUnitsToThousand * 1000) / 1000;
  FGlyphWidths.emplace(Glyph, W);
  return W;
}

// Decides whether this font can serve a request: same file, same face index within it, same style
// and encoding. Writing direction counts only outside WinAnsi, because the Identity-H or
// Identity-V choice is written just in the Type0 dictionary.
bool TkvPDFFont::IsEqual(const TFontFace& Face, bool Bold, bool Italic, TkvFontEncoding Encoding,
                         bool IdentityH) const {
  const TFontFace& Mine = *FFont->Face();
  return Mine.FileName() == Face.FileName() && Mine.FaceIndex() == Face.FaceIndex() &&
         FBold == Bold && FItalic == Italic && FEncoding == Encoding &&
         (Encoding == feWinAnsi || FIsIdentityH == IdentityH);
}

void TkvPDFFont::AddUsedCharacters(const std::string& Codes) {
  // The unsigned type matters: a plain char above 127 could be negative and index before the start
  // of FUsedCodes.
  for (unsigned char C : Codes) FUsedCodes[C] = true;
}

// Puts a glyph and text pair at the front of that glyph's chain. Links are indexes into FPairs,
// not pointers, so they survive its reallocation, and UINT32_MAX ends a chain. The old head must
// be copied into the new pair before it is overwritten.
void TkvPDFFont::AddPair(uint16_t Glyph, std::u16string_view Text, uint16_t Cid) {
  const uint32_t At = static_cast<uint32_t>(FPairs.size());
  auto [Head, New] = FPairHead.try_emplace(Glyph, At);
  FPairs.push_back({std::u16string(Text), Cid, New ? UINT32_MAX : Head->second});
  Head->second = At;
}

// Gives each glyph of a line an identifier that also fixes the text it reads back as. The first
// use of a glyph takes its own number; the same glyph with other text gets a fresh one. In a face
// of 500 glyphs, glyph 40 for "A" is 40, and glyph 40 for a Greek Alpha is then 500. Out keeps the
// length and order of Glyphs.
std::vector<uint16_t> TkvPDFFont::AddUsedGlyphs(const std::vector<uint16_t>& Glyphs,
                                                std::u16string_view Line,
                                                const std::vector<TGlyphText>& Spans) {
  std::vector<uint16_t> Out;
  Out.reserve(Glyphs.size());
  // Zero means not yet started. Extra identifiers begin at the glyph count so that they do not
  // collide with a glyph's own number.
  if (FNextCID == 0)
    FNextCID = std::max<uint32_t>(1, static_cast<uint32_t>(FFont->Face()->GlyphCount()));
  for (size_t K = 0; K < Glyphs.size(); ++K) {
    const uint16_t G = Glyphs[K];
    std::u16string_view Text;
    // A missing, negative, empty or overlong span leaves Text empty, so the glyph is still written
    // but maps to no characters.
    if (K < Spans.size() && Spans[K].Start >= 0 && Spans[K].Length > 0 &&
        size_t(Spans[K].Start) + size_t(Spans[K].Length) <= Line.size())
      Text = Line.substr(size_t(Spans[K].Start), size_t(Spans[K].Length));
    uint32_t Known = UINT32_MAX;
    if (auto Head = FPairHead.find(G); Head != FPairHead.end())
      for (uint32_t P = Head->second; P != UINT32_MAX; P = FPairs[P].Next)
        if (FPairs[P].Text == Text) {
          Known = P;
          break;
        }
    if (Known != UINT32_MAX) {
      Out.push_back(FPairs[Known].Cid);
      continue;
    }
    // FCIDIndex is keyed by identifier, so this asks whether the glyph's own number is already
    // taken.
    auto It = FCIDIndex.find(G);
    uint16_t Cid = G;
    if (It != FCIDIndex.end()) {
      size_t E = It->second;
      if (FCharCode[E].empty() && !Text.empty()) {
        // A glyph first met without characters takes those of this use.
        FCharCode[E] = Text;
        AddPair(G, Text, G);
        Out.push_back(G);
        continue;
      }
      // Identifiers are two bytes wide. Once they run out, the glyph's own number is reused: it
      // still draws correctly, but extracts as the text recorded earlier.
      if (FNextCID > 0xFFFF) {
        Out.push_back(G);
        continue;
      }
      // Also a glyph that stands for nothing here (the further glyph of a cluster whose
      // characters went with its first) needs an identifier that reads as nothing.
      Cid = static_cast<uint16_t>(FNextCID++);
    }
    // The index is taken before the push, so it points at the entry about to be added. The four
    // arrays must grow together.
    FCIDIndex[Cid] = FCID.size();
    FCID.push_back(Cid);
    FGID.push_back(G);
    FCharCode.emplace_back(Text);
    FWidths.push_back(static_cast<int32_t>(std::lround(GlyphWidth1000(G))));
    AddPair(G, Text, Cid);
    // These bounds size the map in GetCIDToGIDMap and give the code space in GetCMap.
    FFirstGlyph = std::min<uint32_t>(FFirstGlyph, Cid);
    FLastGlyph = std::max<uint32_t>(FLastGlyph, Cid);
    Out.push_back(Cid);
  }
  return Out;
}

// Builds the big-endian table of two bytes per identifier. If identifier 500 stands for glyph 40,
// bytes 1000 and 1001 hold 00 28. An empty result means no table is needed, and
// GetCIDFontDictionary relies on that.
std::string TkvPDFFont::GetCIDToGIDMap() const {
  // A CFF subset maps its identifiers to glyphs itself (its charset).
  if (FCff) return "";
  bool Identity = true;
  for (size_t I = 0; I < FCID.size(); ++I) Identity = Identity && FCID[I] == FGID[I];
  if (Identity) return "";
  // Sized by the highest identifier, so every index written below fits.
  std::string Map(size_t(FLastGlyph + 1) * 2, '\0');
  for (size_t I = 0; I < FCID.size(); ++I) {
    Map[size_t(FCID[I]) * 2] = char(FGID[I] >> 8);
    Map[size_t(FCID[I]) * 2 + 1] = char(FGID[I] & 0xFF);
  }
  // Identifiers below the glyph count that were never written stand for their glyphs.
  for (uint32_t C = 0; C <= FLastGlyph && C < static_cast<uint32_t>(FFont->Face()->GlyphCount());
       ++C)
    if (!FCIDIndex.count(static_cast<uint16_t>(C))) {
      Map[size_t(C) * 2] = char(C >> 8);
      Map[size_t(C) * 2 + 1] = char(C & 0xFF);
    }
  return Map;
}

std::string TkvPDFFont::SubsetTag() const {
  // Multiplying by a number prime to 26^6 is one-to-one below 26^6, so distinct object
  // numbers give distinct tags, and neighbouring numbers do not give neighbouring tags.
  constexpr uint64_t Span = 26ull * 26 * 26 * 26 * 26 * 26;
  // The product stays below 2^60, so it cannot overflow 64 bits. Object number 1 gives 183109553,
  // which in base 26 spells "PKSEDD".
  uint64_t V = (static_cast<uint64_t>(static_cast<uint32_t>(FInfo.FfiFontObjRef)) % Span) *
               2654435761ull % Span;
  std::string Tag(6, 'A');
  for (int I = 5; I >= 0; --I, V /= 26) Tag[I] = static_cast<char>('A' + V % 26);
  return Tag + "+";
}

std::string TkvPDFFont::GetType0FontDictionary(int32_t FontNo, const std::string& ToUnicodeRef,
                                               const std::string& DescRef) const {
  return "/Type/Font/Subtype/Type0/Name/F" + std::to_string(FontNo) + "/BaseFont/" +
         SubsetPrefix() + FBaseFont +
         (FIsIdentityH ? "/Encoding/Identity-H" : "/Encoding/Identity-V") + "/ToUnicode " +
         ToUnicodeRef + "/DescendantFonts [" + DescRef + "]" + "\r\n";
}

std::string TkvPDFFont::GetCIDFontDictionary(const std::string& DescriptorRef,
                                             const std::string& Registry,
                                             const std::string& Ordering) const {
  // Registry and Ordering are inserted as they come, so they must bring their own PDF string
  // delimiters.
  std::string S = std::string("/Type/Font/Subtype/") + (FCff ? "CIDFontType0" : "CIDFontType2") +
                  "/BaseFont/" + SubsetPrefix() + FBaseFont +
                  "/FontDescriptor " + DescriptorRef + "/CIDSystemInfo<</Registry" + Registry +
                  "/Ordering" + Ordering + "/Supplement 0>>";
  // Writes one array per identifier, such as 40[600]. Fixed-pitch faces skip the list and rely on
  // the default width below.
  if (!FInfo.FfiIsFixedPitch) {
    S += "/W [";
    for (size_t I = 0; I < FCID.size(); ++I)
      S += std::to_string(FCID[I]) + "[" + std::to_string(FWidths[I]) + "]";
    S += "]";
  }
  // For a fixed pitch the first registered glyph supplies the default width, unless it is zero, as
  // a combining mark's may be; then the maximum width serves.
  int32_t DW =
      FInfo.FfiIsFixedPitch && !FWidths.empty() && FWidths[0] != 0 ? FWidths[0] : FInfo.FfiMaxWidth;
  S += "/DW " + std::to_string(DW);
  // When the map is not the identity, no CIDToGIDMap entry is written here.
  if (!FCff && GetCIDToGIDMap().empty()) S += "/CIDToGIDMap/Identity";
  return S;
}

std::string TkvPDFFont::GetFontDescriptor(const std::string& FontFileRef) const {
  char Box[96];
  std::snprintf(Box, sizeof Box, "/FontBBox [%d %d %d %d]", FInfo.BBoxLeft, FInfo.BBoxBottom,
                FInfo.BBoxRight, FInfo.BBoxTop);
  std::string S =
      "/Type/FontDescriptor/FontName/" + SubsetPrefix() + FBaseFont + "/Flags " +
      std::to_string(FInfo.FfiFlags) + Box + "/Ascent " + FloatToTextGeneral(FInfo.FfiAscent) +
      "/Descent " + FloatToTextGeneral(FInfo.FfiDescent) + "/CapHeight " +
      FloatToTextGeneral(FInfo.FfiCapHeight) + "/AvgWidth " + std::to_string(FInfo.FfiAvgWidth) +
      "/MaxWidth " + std::to_string(FInfo.FfiMaxWidth) + "/MissingWidth " +
      std::to_string(FInfo.FfiMaxWidth) + "/StemV " + std::to_string(FInfo.FfiStemV) +
      "/ItalicAngle " + std::to_string(FInfo.FfiItalicAngle) + "/FontWeight " +
      std::to_string(FInfo.FfiFontWeight);
  // An empty reference leaves the font program out, giving a descriptor for a font that is not
  // embedded.
  if (!FontFileRef.empty()) S += (FCff ? "/FontFile3 " : "/FontFile2 ") + FontFileRef;
  return S + "\r\n";
}

namespace {

// The frame of a ToUnicode CMap round its sections: the code space given as "<lo><hi>".
std::string ToUnicodePrologue(const std::string& CodeSpace) {
  // The count of one range is fixed in the text, so CodeSpace must hold exactly one pair.
  return "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n/CIDSystemInfo\r\n"
         "<</Registry(Adobe)/Ordering(UCS)/Supplement 0>> def\r\n/CMapName /Adobe-Identity-UCS "
         "def\r\n/CMapType 2 def\r\n1 begincodespacerange\r\n" +
         CodeSpace + "\r\nendcodespacerange\r\n";
}
const char* const kToUnicodeEpilogue =
    "endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend end";

}  // namespace

// Maps identifiers back to text for searching and copying. Entries without text are left out, but
// as long as some glyph was registered the frame is still returned, even with no sections in it.
std::string TkvPDFFont::GetCMap() const {
  std::vector<size_t> Entries;
  for (size_t I = 0; I < FCID.size(); ++I)
    if (!FCharCode[I].empty()) Entries.push_back(I);
  if (FCID.empty()) return "";
  std::string S = ToUnicodePrologue("<" + Hex4(FFirstGlyph) + "><" + Hex4(FLastGlyph) + ">");
  // Sections of at most 100 entries each, as the CMap format allows; one code, one bfchar
  // entry (some readers, Ghostscript's own PDF interpreter among them, take the destination
  // of a bfrange apart byte by byte).
  for (size_t From = 0; From < Entries.size(); From += 100) {
    // 250 entries come out as sections of 100, 100 and 50; the count before beginbfchar must match
    // the lines that follow.
    size_t To = std::min(Entries.size(), From + 100);
    S += std::to_string(To - From) + " beginbfchar\r\n";
    for (size_t K = From; K < To; ++K) {
      size_t I = Entries[K];
      S += "<" + Hex4(FCID[I]) + "><" + WideToHexText(FCharCode[I]) + ">\r\n";
    }
    S += "endbfchar\r\n";
  }
  return S + kToUnicodeEpilogue;
}

// The counterpart of GetCMap for single-byte text: codes are one byte, and the text comes from
// code page 1252 instead of the spans.
std::string TkvPDFFont::GetSimpleCMap() const {
  std::vector<std::pair<int, std::u16string>> Entries;
  for (int C = 0; C < 256; ++C) {
    if (!FUsedCodes[C]) continue;
    std::u16string U = MultiByteToWide(1252, std::string(1, char(C)));
    if (!U.empty()) Entries.emplace_back(C, U);
  }
  if (Entries.empty()) return "";
  std::string S = ToUnicodePrologue("<00><FF>");
  // Room for two hex digits and the terminator; it suffices because codes stop at 255.
  char Code[3];
  for (size_t From = 0; From < Entries.size(); From += 100) {
    size_t To = std::min(Entries.size(), From + 100);
    S += std::to_string(To - From) + " beginbfchar\r\n";
    for (size_t K = From; K < To; ++K) {
      std::snprintf(Code, sizeof Code, "%02X", Entries[K].first);
      S += std::string("<") + Code + "><" + WideToHexText(Entries[K].second) + ">\r\n";
    }
    S += "endbfchar\r\n";
  }
  return S + kToUnicodeEpilogue;
}

std::vector<uint8_t> TkvPDFFont::GetFontFile2() const {
  if (FInfo.FfiType != ftTrueType) return {};
  return FFont->Face()->FontData(0);
}

// Collects glyphs from both ways of registering text. A glyph can occur more than once, since
// several identifiers may share it. GetCIDToGIDMap writes the face's own glyph numbers, so the
// subset has to keep them.
std::vector<uint8_t> TkvPDFFont::GetFontFile2Subset() const {
  std::vector<uint8_t> Whole = GetFontFile2();
  if (Whole.empty()) return Whole;
  std::vector<uint32_t> Glyphs(FGID.begin(), FGID.end());
  for (int C = 32; C < 256; ++C)
    if (FUsedCodes[C]) Glyphs.push_back(GlyphOfCode(static_cast<uint8_t>(C)));
  std::vector<uint8_t> Sub = SubsetTrueType(Whole, Glyphs);
  // An empty subset, or one no smaller than the font, is dropped in favour of the whole font.
  if (!Sub.empty() && Sub.size() < Whole.size()) return Sub;
  return Whole;
}

std::vector<uint8_t> TkvPDFFont::GetFontFile3Subset() const {
  if (!FCff) return {};
  // Read in place from the mapped font file: a CJK face's table is megabytes, of which the
  // subset reads the indexes and the used glyphs only.
  const TFontFace& Face = *FFont->Face();
  const TFontFace::TBytes& File = Face.FileData();
  const uint8_t* Cff = nullptr;
  size_t Size = 0;
  // In a font collection the directory of this face need not start at byte 0, while the table
  // offsets in it count from the start of the file.
  const uint64_t Dir = Face.DirectoryOffset();
  if (Dir + 12 <= File.size()) {
    const uint8_t* D = File.data() + Dir;
    // The directory has a 12-byte header with the table count at bytes 4 and 5, then 16-byte
    // records: tag, checksum, offset, length. The loop stops at a record that would run past the
    // file.
    const uint32_t Count = uint32_t(D[4]) << 8 | D[5];
    for (uint32_t I = 0; I < Count && Dir + 12 + 16ull * (I + 1) <= File.size(); ++I) {
      const uint8_t* E = D + 12 + 16 * I;
      auto U32 = [](const uint8_t* P) { return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]; };
      // Held in 64 bits so that the sum of two large 32-bit values cannot wrap and pass the bounds
      // check.
      const uint64_t Offset = U32(E + 8), Length = U32(E + 12);
      if (U32(E) == Tag("CFF ") && Offset + Length <= File.size()) {
        Cff = File.data() + Offset;
        Size = size_t(Length);
        break;
      }
    }
  }
  if (!Cff) return {};
  std::vector<TCffSubsetGlyph> Glyphs;
  Glyphs.reserve(FCID.size());
  // Passes identifier and glyph together so that the subset can carry the mapping itself, which is
  // why GetCIDToGIDMap returns nothing for these faces.
  for (size_t I = 0; I < FCID.size(); ++I) Glyphs.push_back({FCID[I], FGID[I]});
  return SubsetCff(Cff, Size, Glyphs);
}

}  // namespace vellumo::kvexport
