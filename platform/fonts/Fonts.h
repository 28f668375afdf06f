// Font services of the platform layer: the installed families, the resolution of a
// logical font (TFontDesc) to a face file and face index, opened faces with their
// font program, and a face at a size (TFontInstance) with its text metrics, extents,
// advances, kerning pairs and glyph outlines.
//
// Ownership: faces and instances are shared (std::shared_ptr) and cached by the
// process-wide font cache; a caller keeps a pointer as long as it draws or measures
// with it. Threads: the cache is safe to use from any thread; one face's FreeType
// object serves one thread at a time, which every operation here ensures by holding
// the face's mutex. A caller that uses the FreeType face itself takes a TFaceLock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/fonts/FontTypes.h"

typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_SizeRec_* FT_Size;

namespace vellumo {

// Where a logical font lands: the face file and index, what the face really is, and
// whether bold or italic must be drawn synthetically because the family lacks them.
struct TFontResolution {
  std::string FileName;
  int32_t FaceIndex = 0;
  std::string FamilyName;  // the family of the face found ("Liberation Sans")
  std::string StyleName;   // its style ("Bold Italic")
  bool SyntheticBold = false;
  bool SyntheticItalic = false;
  bool ExactFamily = false;  // the asked name (after the fixed substitutions) is installed
};

// The fixed name substitutions: Arial and Helvetica to Liberation Sans, Times New
// Roman and Times to Liberation Serif, Courier New and Courier to Liberation Mono,
// Symbol and the dingbat fonts to the nearest symbol faces. Other names are answered
// unchanged. Case does not matter.
std::string SubstituteFontName(const std::string& Name);

// The installed font families, sorted, each once (the first family name of each face).
std::vector<std::string> InstalledFontFamilies();
// Whether a family of this name (after the fixed substitutions) is installed.
bool IsFontInstalled(const std::string& Name);

// Resolves a logical font through the fixed substitutions and fontconfig.
TFontResolution ResolveFont(const TFontDesc& Desc);

// Faces, in the order of preference, that can show every character of Text and may
// stand in for Desc when its own face cannot (at most MaxCount entries).
std::vector<TFontResolution> FallbackFonts(const TFontDesc& Desc, std::u16string_view Text,
                                           size_t MaxCount = 8);

// One opened face of a font file: FreeType face plus access to the font program.
class TFontFace {
 public:
  ~TFontFace();
  TFontFace(const TFontFace&) = delete;
  TFontFace& operator=(const TFontFace&) = delete;

  // Opens a face of a file, or of bytes held in memory; raises EFontError with the
  // file name and the reason when the data is not a font FreeType can read.
  static std::shared_ptr<TFontFace> OpenFile(const std::string& FileName, int32_t FaceIndex = 0);
  static std::shared_ptr<TFontFace> OpenMemory(std::vector<uint8_t> Data, int32_t FaceIndex = 0);
  // The cached face of a file (opened once per process).
  static std::shared_ptr<TFontFace> Cached(const std::string& FileName, int32_t FaceIndex);

  const std::string& FileName() const { return FFileName; }
  int32_t FaceIndex() const { return FFaceIndex; }
  int32_t FaceCount() const { return FFaceCount; }
  const std::string& FamilyName() const { return FFamilyName; }
  const std::string& StyleName() const { return FStyleName; }
  std::string PostScriptName() const;
  uint32_t UnitsPerEm() const { return FUnitsPerEm; }
  int32_t GlyphCount() const { return FGlyphCount; }
  bool IsScalable() const { return FScalable; }
  bool IsSfnt() const { return FSfnt; }  // TrueType or OpenType
  bool IsFixedPitch() const { return FFixedPitch; }
  bool IsBold() const { return FBold; }
  bool IsItalic() const { return FItalic; }
  bool IsCollection() const;                     // the data starts with 'ttcf'
  bool IsSymbolFont() const { return FSymbol; }  // has a symbol (3,0) charmap only

  // Design metrics in font units (unscaled).
  struct TFaceMetrics {
    int32_t Ascender = 0, Descender = 0, Height = 0;  // Height: the line height
    int32_t MaxAdvanceWidth = 0;
    int32_t UnderlinePosition = 0, UnderlineThickness = 0;
    TFontRect BBox;  // left = xMin, top = yMax, right = xMax, bottom = yMin
  };
  TFaceMetrics Metrics() const;
  // PostScript facts of a Type 1 or CFF face: false (and nothing set) for other faces.
  bool GetPostScriptInfo(double& ItalicAngle, bool& ForceBold) const;

  // The face's charmaps, as stored: count, encoding (a four-letter tag such as 'unic',
  // 'symb', 'armn', 'ADOB', 'ADBC'), platform and encoding ids, and a code's glyph in
  // one of them (0 when it maps none). The face's current charmap is not changed.
  int32_t CharmapCount() const;
  uint32_t CharmapEncoding(int32_t Index) const;
  uint16_t CharmapPlatformID(int32_t Index) const;
  uint16_t CharmapEncodingID(int32_t Index) const;
  uint32_t GlyphIndexInCharmap(int32_t Index, uint32_t Code) const;
  // Every character the face's current charmap maps, with its glyph, in character order
  // (for tables from glyphs back to characters).
  std::vector<std::pair<char32_t, uint32_t>> CharacterMap() const;
  // Glyph by PostScript glyph name (0 when unknown), and a glyph's name ("" when none).
  uint32_t GlyphIndexByName(const std::string& Name) const;
  std::string GlyphName(uint32_t Glyph) const;
  // Advance of a glyph in font units (0 for a glyph that cannot be loaded).
  int32_t GlyphAdvanceUnits(uint32_t Glyph) const;

  // Glyph of a character (0 when the face has none). Symbol faces also map the
  // character through the private-use range U+F000.
  uint32_t GlyphIndex(char32_t Ch) const;
  bool HasChar(char32_t Ch) const { return GlyphIndex(Ch) != 0; }

  // The bytes of a face: a font file mapped into memory (only the pages read
  // become resident) or a program held in memory.
  class TBytes {
   public:
    explicit TBytes(std::vector<uint8_t> AData) : FVector(std::move(AData)) {
      FData = FVector.data();
      FSize = FVector.size();
    }
    // Maps FileName read-only; EFontError when it cannot be opened or read.
    explicit TBytes(const std::string& FileName);
    ~TBytes();
    TBytes(const TBytes&) = delete;
    TBytes& operator=(const TBytes&) = delete;
    const uint8_t* data() const { return FData; }
    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    std::vector<uint8_t> ToVector() const { return {FData, FData + FSize}; }

   private:
    std::vector<uint8_t> FVector;
    const uint8_t* FData = nullptr;
    size_t FSize = 0;
    void* FMapped = nullptr;
  };
  // The whole file as stored (the collection for a .ttc).
  const TBytes& FileData() const;
  // The font program the way the screen device hands it out, Length bytes from
  // Offset (Length 0: to the end):
  //   Table 0:             the face's own font (for a collection member a standalone
  //                        font made of its tables, so that offsets are valid);
  //   Table 'ttcf':        the whole collection (empty when the file is no collection);
  //   any other tag:       that table of this face (empty when absent).
  // Offset beyond the data gives an empty result.
  std::vector<uint8_t> FontData(uint32_t Table, uint32_t Offset = 0, uint32_t Length = 0) const;
  // The table tags of the face, in directory order.
  std::vector<uint32_t> TableTags() const;
  // Offset of this face's table directory inside the file (0 unless a collection).
  uint32_t DirectoryOffset() const { return FDirectoryOffset; }

  FT_Face Handle() const { return FFace; }  // use under a TFaceLock
  std::mutex& Mutex() const { return FMutex; }

 private:
  TFontFace() = default;
  void Load(int32_t FaceIndex);
  void ReadDirectory();

  std::string FFileName;
  std::shared_ptr<const TBytes> FData;  // whole file
  FT_Face FFace = nullptr;
  int32_t FFaceIndex = 0;
  int32_t FFaceCount = 1;
  std::string FFamilyName, FStyleName;
  uint32_t FUnitsPerEm = 0;
  int32_t FGlyphCount = 0;
  bool FScalable = false, FSfnt = false, FFixedPitch = false, FBold = false, FItalic = false;
  bool FSymbol = false;
  uint32_t FDirectoryOffset = 0;
  struct TTableEntry {
    uint32_t Tag, CheckSum, Offset, Length;
  };
  std::vector<TTableEntry> FTables;  // checked against the data size
  mutable std::mutex FMutex;
};

using TFontFacePtr = std::shared_ptr<TFontFace>;

// Holds a face's mutex for direct use of its FreeType object.
class TFaceLock {
 public:
  explicit TFaceLock(const TFontFace& Face) : FLock(Face.Mutex()), FFace(Face.Handle()) {}
  FT_Face Face() const { return FFace; }

 private:
  std::lock_guard<std::mutex> FLock;
  FT_Face FFace;
};

// One point of a glyph outline; Kind: 1 move to, 2 line to, 3 conic (control, end),
// 4 cubic (control 1, control 2, end). Coordinates in pixels, y downwards.
struct TOutlineCommand {
  uint8_t Kind = 0;
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, X3 = 0, Y3 = 0;
};

struct TGlyphOutline {
  std::vector<TOutlineCommand> Commands;
  double AdvanceX = 0;  // pixels
  double AdvanceY = 0;
  bool EvenOdd = false;
};

// A face at a size: a logical font made real, as a font selected into a screen
// device context. Metrics and extents in whole pixels at 96 per inch.
class TFontInstance {
 public:
  // The cached instance for a logical font (resolved through ResolveFont).
  static std::shared_ptr<TFontInstance> Get(const TFontDesc& Desc);
  // An instance of a given face (for fallback faces and embedded programs).
  static std::shared_ptr<TFontInstance> ForFace(TFontFacePtr Face, const TFontDesc& Desc,
                                                bool SyntheticBold = false,
                                                bool SyntheticItalic = false);
  ~TFontInstance();
  TFontInstance(const TFontInstance&) = delete;
  TFontInstance& operator=(const TFontInstance&) = delete;

  const TFontDesc& Desc() const { return FDesc; }
  const TFontFacePtr& Face() const { return FFace; }
  bool SyntheticBold() const { return FSyntheticBold; }
  bool SyntheticItalic() const { return FSyntheticItalic; }
  double PixelSize() const { return FPixelSize; }  // the em in pixels (may be fractional)
  double PointSize() const { return FPixelSize * 72.0 / ScreenPixelsPerInch; }
  // The horizontal stretch of the glyphs that the description's Width asks for (1 when it
  // asks for none): advances, extents, kerning and outlines of this instance include it.
  double WidthScale() const { return FWidthScale; }
  // The face's average character width at this size before any stretch, in pixels,
  // unrounded (the width a Width of the description is measured against).
  double NaturalAveCharWidth() const { return FNaturalAveCharWidth; }

  const TTextMetric& TextMetric() const { return FTextMetric; }
  // False (and no change to Metric) for a face that is not scalable.
  bool GetOutlineTextMetric(TOutlineTextMetric& Metric) const;

  // The character the face is asked for in place of Ch. For a stand-in of a symbol
  // font (Symbol, Wingdings) the symbol font's codes (U+F020..U+F0FF, and U+0020..U+00FF
  // as a symbol font is addressed) are translated: to the symbols' Unicode places when
  // the stand-in has them there, else to the low byte when the stand-in keeps its
  // symbols at the Latin-1 codes. Every other character is answered unchanged.
  char32_t MapChar(char32_t Ch) const;
  bool HasCharMap() const { return FCharMap != nullptr; }
  // Glyph of a character in this font (after MapChar); 0 when the face lacks it.
  uint32_t GlyphIndex(char32_t Ch) const { return FFace->GlyphIndex(MapChar(Ch)); }

  // Advance of a character in whole pixels (the glyph's advance at this size, rounded);
  // a character the face lacks takes the advance of glyph 0.
  int32_t CharWidth(char32_t Ch) const;
  int32_t GlyphWidth(uint32_t Glyph) const;
  // Advance of a glyph in 1/64 pixel, unrounded (for shaping and layout).
  int32_t GlyphAdvance64(uint32_t Glyph) const;
  TABCWidth GlyphABCWidth(uint32_t Glyph) const;

  // Size of a text: the sum of its characters' advances, and the font's height.
  // Surrogate pairs count as one character; no kerning (as the screen measures).
  TTextSize TextExtent(std::u16string_view Text) const;
  // Extent with fitting: Fit receives the number of UTF-16 code units from the start
  // that fit in MaxExtent (a pair is never split); PartialExtents, when given, receives
  // for every code unit of the text the extent up to and including it. Returns the
  // extent of the whole text.
  TTextSize TextExtentEx(std::u16string_view Text, int32_t MaxExtent, int32_t* Fit,
                         std::vector<int32_t>* PartialExtents) const;

  // Kerning pairs of the characters the face maps, amounts in pixels (non-zero only).
  std::vector<TKerningPair> KerningPairs() const;
  // Kerning of a glyph pair in 1/64 pixel.
  int32_t GlyphKerning64(uint32_t Left, uint32_t Right) const;

  // Outline of a glyph at this size; false when the glyph cannot be loaded or is no
  // outline (a bitmap glyph). Hinted: fitted to the pixel grid as the screen draws small
  // text; otherwise the exact scaled outline.
  bool GlyphOutline(uint32_t Glyph, TGlyphOutline& Outline, bool Hinted = false) const;

  // The FreeType face with this instance's size active; the face's mutex is held.
  class TSizedLock {
   public:
    explicit TSizedLock(const TFontInstance& Instance);
    FT_Face Face() const { return FFace; }

   private:
    std::lock_guard<std::mutex> FLock;
    FT_Face FFace;
  };

 private:
  TFontInstance() = default;
  static std::shared_ptr<TFontInstance> GetUncached(const TFontDesc& Desc);
  void Init();
  int32_t CachedAdvance(uint32_t Glyph) const;  // whole pixels; FCacheMutex held
  int32_t CachedCharWidth(char32_t Ch) const;   // likewise

  TFontDesc FDesc;
  TFontFacePtr FFace;
  bool FSyntheticBold = false, FSyntheticItalic = false;
  double FPixelSize = 16;
  double FWidthScale = 1;
  double FNaturalAveCharWidth = 0;
  FT_Size FSize = nullptr;
  const char16_t* FCharMap = nullptr;  // 224 entries for the codes 0x20..0xFF, or none
  bool FCharMapLowByte = false;        // the stand-in keeps its symbols at 0x20..0xFF
  TTextMetric FTextMetric;
  mutable std::mutex FCacheMutex;
  mutable std::unordered_map<uint32_t, int32_t> FAdvanceCache;  // glyph -> whole pixels
  mutable std::array<int32_t, 256> FLatinWidths;                // -1: not measured yet
  mutable std::unordered_map<char32_t, int32_t> FCharWidths;    // other characters
};

using TFontInstancePtr = std::shared_ptr<TFontInstance>;

// Whether the family is installed as a TrueType or OpenType font (not only as a
// Type 1 or bitmap font).
bool IsTrueTypeFamily(const std::string& Name);

// Character sets a face can serve (ANSI_CHARSET, RUSSIAN_CHARSET, ...), judged by its
// character coverage; empty when the name is not installed.
std::vector<uint8_t> GetFontCharsets(const std::string& Name);
// Whether the face of a logical font maps the Basic Latin letters.
bool HasBasicLatin(const TFontDesc& Desc);

}  // namespace vellumo
