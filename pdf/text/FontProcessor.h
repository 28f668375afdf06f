// The glyph-outline processor: one font program (a file, an embedded program or an
// installed face) read through FreeType for outlines, text measuring and the face metrics
// that font descriptors are written with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/objects/kvObject.h"
#include "platform/fonts/FontTypes.h"
#include "platform/rtl/Classes.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct FTC_ManagerRec_* FTC_Manager;

namespace vellumo {

// Outline commands: op 1 move (x, y), 2 line (x, y), 3 conic (cx, cy, x, y), 4 cubic
// (c1x, c1y, c2x, c2y, x, y); points at the face's size in points, y pointing down.
using TkvPointsList = std::vector<double>;

// Receives one decomposed glyph: user value, points, even-odd flag, reverse-fill flag,
// horizontal and vertical advance.
using TkvOutlineCallback =
    std::function<void(void* UserValue, const TkvPointsList& Points, bool EvenOdd, bool Reverse,
                       double AdvanceX, double AdvanceY)>;

enum TkvDecomposeKind { dkByCode = 0, dkByGlyphIndex = 1, dkByGlyphName = 2 };

// Status codes of the processor besides FreeType's own error codes.
enum : uint8_t {
  fpsOK = 0,
  fpsNoFontData = 24,
  fpsNoGlyph = 25,
  fpsNotOutline = 26,
  fpsBadFace = 27,
  fpsNoLibrary = 33
};

class TFontProcessorCacheCollection;
class TFontFace;

struct TkvFaceBox {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;  // xMin, yMin, xMax, yMax
};

class TkvFontProcessor : public TkvObject {
 public:
  // The program is a file; reads the metrics of face 0.
  TkvFontProcessor(const std::string& AFileName, int32_t ASize, uint32_t AHorzRes,
                   uint32_t AVertRes, uint8_t& AStatus);
  // The program is the whole stream (from position 0); no metrics are read.
  TkvFontProcessor(TStream& AStream, int32_t ASize, uint32_t AHorzRes, uint32_t AVertRes,
                   uint8_t& AStatus);
  // The program of an installed font (found through the platform font services).
  TkvFontProcessor(const TFontDesc& AFont, uint8_t& AStatus);
  ~TkvFontProcessor() override;
  TkvFontProcessor(const TkvFontProcessor&) = delete;
  TkvFontProcessor& operator=(const TkvFontProcessor&) = delete;

  // One glyph at (X, Y) (the renderer's form); X advances by the glyph's advance.
  uint8_t DecomposeOutlineGlyph(const std::u16string& AText, int32_t ASize, double& X, double& Y,
                                bool AUseKerning, void* AUserValue,
                                const TkvOutlineCallback& ACallback, TkvDecomposeKind AKind);
  // Each character of a run, continuing from the pen position of the previous call.
  uint8_t DecomposeOutlineGlyph(const std::u16string& AText, int32_t ASize, TkvDecomposeKind AKind,
                                const TkvOutlineCallback& ACallback, void* AUserValue,
                                bool AUseKerning);
  // Each character of a run by code from (X, Y).
  uint8_t DecomposeOutlineGlyph(const std::u16string& AText, int32_t ASize,
                                const TkvOutlineCallback& ACallback, void* AUserValue, double& X,
                                double& Y);
  // The base: one glyph by code, glyph index or name.
  uint8_t DecomposeOutlineGlyph(uint32_t ACharCode, uint32_t AGlyphIndex,
                                const std::string& AGlyphName, int32_t ASize,
                                TkvDecomposeKind AKind, TkvPointsList& APoints, double& AAdvanceX,
                                double& AAdvanceY, bool& AEvenOdd, bool& AReverse);

  double GetTextWidth(const std::u16string& AText);
  double GetTextHeight(const std::string& AText);
  void SetEncodingType(uint32_t Value) { FEncodingType = Value; }
  // Glyph index of a character code through the charmaps (0: none).
  uint32_t GlyphIndexOf(uint32_t ACharCode);
  // Advance of a glyph in glyph units (1000 per em); -1 when it cannot be loaded.
  int32_t GlyphWidthUnits(uint32_t AGlyphIndex);
  // Kerning of a glyph pair in points at the processor's size.
  double Kerning(uint32_t ALeft, uint32_t ARight);

  double GetAscent() const { return FAscent; }
  double GetDescent() const { return FDescent; }
  double GetLeading() const { return FLeading; }
  double GetUnitsPerEm() const { return FunitsPerEm; }
  const TkvFaceBox& GetGlobalBBox() const { return FBBox; }
  double GetUnderscorePosition() const { return FunderscorePosition; }
  double GetUnderscoreSize() const { return FunderscoreSize; }
  const std::string& GetFamilyName() const { return FFamilyName; }
  const std::string& GetStyleName() const { return FstyleName; }
  const std::string& GetPostscriptName() const { return FpsName; }
  int32_t GetFaceCount() const { return FFaceCount; }
  int32_t GetCharacterMapCount() const { return FCharMapCount; }
  int32_t GetGlyphCount() const { return FGlyphCount; }
  // The program bytes as a memory stream (made on first use); null without bytes.
  TMemoryStream* GetFontStream();
  // The program bytes (for an installed face copied from its file on first use: a
  // processor that only draws reads the mapped file and holds the pages it touches).
  const std::vector<uint8_t>& GetFontBytes() const;
  const std::string& GetFontFileName() const { return FFontFileName; }
  const std::vector<double>& GetGlyphWidths() const { return FGlyphWidths; }
  int32_t GetFirstCharCode() const { return FFirstCharCode; }
  int32_t GetLastCharCode() const { return FLastCharCode; }
  double GetCapHeight() const { return FCapHeight; }
  double GetStemV() const { return FStemV; }
  int32_t GetMaxWidth() const { return FMaxWidth; }
  int32_t GetItalicAngle() const { return FItalicAngle; }
  double GetAvgWidth() const { return FAvgWidth; }
  int32_t GetFlag() const { return FFlag; }
  uint32_t GetHorzRes() const { return FHorzRes; }
  void SetHorzRes(uint32_t V) { FHorzRes = V; }
  uint32_t GetVertRes() const { return FVertRes; }
  void SetVertRes(uint32_t V) { FVertRes = V; }
  uint32_t GetFontSize() const { return FFontSize; }

 private:
  FT_Face OperationFace();  // the face at FFontSize, or null
  uint8_t FindGlyph(FT_Face Face, uint32_t Code, uint32_t& Glyph);
  uint8_t ReadMetrics();

  double FAscent = 0;
  int32_t FCharMapCount = 0;
  double FDescent = 0;
  int32_t FFaceCount = 0;
  std::string FFontFileName;
  std::string FFamilyName;
  mutable std::vector<uint8_t> FFontStreamArray;
  std::unique_ptr<TMemoryStream> FFontStream;
  // An installed face: its file stays mapped, FreeType reads the face from the mapping.
  std::shared_ptr<TFontFace> FInstalledFace;
  TkvFaceBox FBBox;
  int32_t FGlyphCount = 0;
  double FLeading = 0;
  bool FUseKerning = false;
  std::string FpsName;
  std::string FstyleName;
  double FunderscorePosition = 0, FunderscoreSize = 0;
  double FunitsPerEm = 0;
  uint32_t FEncodingType = 0;
  uint32_t FPreviousGlyphIndex = 0;
  std::vector<double> FGlyphWidths;
  int32_t FFirstCharCode = 0, FLastCharCode = 0;
  uint32_t FHorzRes = 0, FVertRes = 0;
  double FCapHeight = 0;
  double FStemV = 0;
  int32_t FMaxWidth = 0;
  double FAvgWidth = 0;
  int32_t FItalicAngle = 0;
  int32_t FFlag = 0;
  uint32_t FFontSize = 0;
  long FCBoxXMin = 0, FCBoxYMin = 0, FCBoxXMax = 0, FCBoxYMax = 0;  // whole pixels
  double FNextXPos = 0;
  double FKerningValue = 0;
  FT_Library FlibPtr = nullptr;
  // The face cache of this processor; faces are opened once and reused by every operation.
  std::unique_ptr<TFontProcessorCacheCollection> FFontCache;
  int32_t FCacheItem = -1;
};

// FreeType's cache manager over faces given by file name or by bytes.
class TFontProcessorCacheCollection {
 public:
  TFontProcessorCacheCollection(FT_Library AFTLibrary, int32_t AMaxFaces, int32_t AMaxSizes,
                                int32_t AMaxBytes);
  ~TFontProcessorCacheCollection();
  TFontProcessorCacheCollection(const TFontProcessorCacheCollection&) = delete;
  TFontProcessorCacheCollection& operator=(const TFontProcessorCacheCollection&) = delete;

  int32_t AddFile(const std::string& AFileName);  // the item of that file (made once)
  // A new item of face FaceIndex of the program at Data (not copied: it must outlive the
  // collection).
  int32_t AddMemory(const uint8_t* Data, size_t Size, int32_t FaceIndex = 0);
  FT_Face GetItemFace(int32_t AItem);
  FT_Face GetItemFaceSize(int32_t AItem, int32_t ASizeX, int32_t ASizeY);
  FT_Face GetFileFace(const std::string& AFileName) { return GetItemFace(AddFile(AFileName)); }
  FT_Face GetFileFaceSize(const std::string& AFileName, int32_t ASizeX, int32_t ASizeY) {
    return GetItemFaceSize(AddFile(AFileName), ASizeX, ASizeY);
  }

  struct TItem {
    std::string FileName;
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    int32_t FaceIndex = 0;
  };

 private:
  FT_Library FFTLibrary;
  FTC_Manager FFTCacheManager = nullptr;
  std::vector<std::unique_ptr<TItem>> FItems;
};

}  // namespace vellumo
