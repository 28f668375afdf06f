// TrueType programs: the sfnt table directory, the tables the engine knows,
// the code-to-glyph maps of cmap, glyph names, and glyph outlines from glyf
// (simple and composite glyphs).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/text/fontprog/kvFontEngine.h"
#include "pdf/text/fontprog/kvFontReaders.h"

namespace vellumo {

struct TkvTruetypeTableDirectoryEntry {
  std::string FTag;
  uint32_t FCheckSum = 0, FOffset = 0, FLength = 0;
};

struct TkvTrueTypeTableDirectory {
  float FSfntVersion = 0;
  uint16_t FNumTables = 0, FSearchRange = 0, FEntrySelector = 0, FRangeShift = 0;
  std::vector<TkvTruetypeTableDirectoryEntry> FTableEntries;
};

struct TkvTrueTypeHeadTable {
  float FVersion = 0, FFontRevision = 0;
  uint32_t FCheckSumAdjustment = 0, FMagicNumber = 0;
  uint16_t FFlags = 0, FUnitsPerEm = 0;
  uint8_t FCreated[8] = {}, FModified[8] = {};
  int16_t FXMin = 0, FYMin = 0, FXMax = 0, FYMax = 0;
  uint16_t FMacStyle = 0, FLowestRecPPEM = 0;
  int16_t FFontDirectionHint = 0, FIndexToLocFormat = 0, FGlyphDataFormat = 0;
};

struct TkvTrueTypeHheaTable {
  float FVersion = 0;
  int16_t FAscender = 0, FDescender = 0, FLineGap = 0, FAdvanceWidthMax = 0,
          FMinLeftSideBearing = 0, FMinRightSideBearing = 0, FXMaxExtent = 0, FCaretSlopeRise = 0,
          FCaretSlopeRun = 0, FReserved1 = 0, FReserved2 = 0, FReserved3 = 0, FReserved4 = 0,
          FReserved5 = 0, FMetricDataFormat = 0;
  uint16_t FNumberOfHMetrics = 0;
};

struct TkvTrueTypeVheaTable {
  float FVersion = 0;
  int16_t FAscent = 0, FDescent = 0, FLineGap = 0, FAdvanceHeightMax = 0, FMinTopSideBearing = 0,
          FMinBottomSideBearing = 0, FYMaxExtent = 0, FCaretSlopeRise = 0, FCaretSlopeRun = 0,
          FCaretOffset = 0, FReserved1 = 0, FReserved2 = 0, FReserved3 = 0, FReserved4 = 0,
          FMetricDataFormat = 0;
  uint16_t FNumOfLongVerMetrics = 0;
};

struct TkvTrueTypeMaxpTable {
  float FVersion = 0;
  uint16_t FNumOfGlyphs = 0, FMaxPoints = 0, FMaxContours = 0, FMaxCompositePoints = 0,
           FMaxCompositeContours = 0, FMaxZones = 0, FMaxTwilightPoints = 0, FMaxStorage = 0,
           FMaxFunctionDefs = 0, FMaxInstructionDefs = 0, FMaxStackElements = 0,
           FMaxSizeOfInstructions = 0, FMaxComponentElements = 0, FMaxComponentDepth = 0;
};

struct TkvTrueTypeHmtxLongHorMetric {
  uint16_t FAdvanceWidth = 0;
  int16_t FLeftSideBearing = 0;
};

struct TkvTrueTypeNameRecord {
  TkvFontEncoding FEncoding = TkvFontEncoding::Unicode_1_0;
  uint16_t FPlatformID = 0, FSpecificEncodingID = 0, FLanguageID = 0, FNameID = 0, FLength = 0,
           FOffset = 0;
  std::string FData;
};

struct TkvTrueTypeNameTable {
  uint16_t FFormat = 0, FNumOfNameRecords = 0, FOffset = 0;
  std::vector<TkvTrueTypeNameRecord> FNameRecords;
};

struct TkvTrueTypePostTable {
  float FFormat = 0, FItalicAngle = 0;
  int16_t FUnderlinePosition = 0, FUnderlineThickness = 0;
  uint32_t FFixedPitch = 0, FMinMemType42 = 0, FMaxMemType42 = 0, FMinMemType1 = 0,
           FMaxMemType1 = 0;
  uint16_t FNumOfGlyphs = 0;
  std::vector<uint16_t> FGlyphNameIndex;
  std::vector<std::string> FGlyphNames;
};

struct TkvTrueTypeOS2Table {
  uint16_t FVersion = 0;
  int16_t FAvgCharWidth = 0;
  uint16_t FWeightClass = 0, FWidthClass = 0;
  int16_t FType = 0, FSubscriptXSize = 0, FSubscriptYSize = 0, FSubscriptXOffset = 0,
          FSubscriptYOffset = 0, FSuperscriptXSize = 0, FSuperscriptYSize = 0,
          FSuperscriptXOffset = 0, FSuperscriptYOffset = 0, FStrikeoutSize = 0,
          FStrikeoutPosition = 0, FFamilyClass = 0;
  uint8_t FPanose[10] = {};
  uint32_t FUnicodeRange1 = 0, FUnicodeRange2 = 0, FUnicodeRange3 = 0, FUnicodeRange4 = 0;
  std::string FVendID;
  uint16_t FSelection = 0, FFirstCharIndex = 0, FLastCharIndex = 0, FTypoAscender = 0,
           FTypoDescender = 0, FTypoLineGap = 0, FWinAscent = 0, FWinDescent = 0;
  uint32_t FCodePageRange1 = 0, FCodePageRange2 = 0;
};

// Codes below 65536 to glyph ids, in blocks of 256 codes made only where a
// code is mapped: an embedded subset maps a few dozen codes (often in the
// 0xF000 block of a symbolic font), a full Unicode face some thousands, so
// a flat array of every code would cost 128 KiB or more per table for little.
class TkvCmapCodeMap {
 public:
  // The glyph of ACode, or -1.
  int32_t Get(uint32_t ACode) const {
    if (ACode >= 0x10000 || FBlockOf.empty()) return -1;
    const uint16_t B = FBlockOf[ACode >> 8];
    if (B == 0) return -1;
    const uint16_t G = FGlyphs[size_t(B - 1) * 256 + (ACode & 255)];
    return G == KNone ? -1 : G;
  }
  // Maps ACode (below 65536) to AGlyph (0..65534), replacing an earlier
  // glyph only when AReplace is set.
  void Set(uint32_t ACode, int32_t AGlyph, bool AReplace) {
    if (ACode >= 0x10000 || AGlyph < 0 || AGlyph >= KNone) return;
    if (FBlockOf.empty()) FBlockOf.assign(256, 0);
    uint16_t& B = FBlockOf[ACode >> 8];
    if (B == 0) {
      FGlyphs.resize(FGlyphs.size() + 256, KNone);
      B = static_cast<uint16_t>(FGlyphs.size() / 256);
    }
    uint16_t& G = FGlyphs[size_t(B - 1) * 256 + (ACode & 255)];
    if (AReplace || G == KNone) G = static_cast<uint16_t>(AGlyph);
  }

 private:
  static constexpr uint16_t KNone = 0xFFFF;
  std::vector<uint16_t> FBlockOf;  // per high byte: 0, or the block's number + 1
  std::vector<uint16_t> FGlyphs;   // the blocks, KNone for a code without glyph
};

// One cmap encoding record with the code-to-glyph map of its subtable.
struct TkvTrueTypeCmapEncodingTable {
  uint16_t FPlatformID = 0, FEncodingID = 0;
  uint32_t FOffset = 0;
  TkvFontEncoding FEncoding = TkvFontEncoding::Unicode_1_0;
  uint16_t FFormat = 0;
  // Codes below 65536.
  TkvCmapCodeMap FCharacterCodeToGlyphId;
  // Format 12 groups: first code, last code, first glyph (sorted by code).
  struct TGroup {
    uint32_t First, Last, Glyph;
  };
  std::vector<TGroup> FGroups;
  // The glyph of ACode; false when the table does not map it.
  bool Lookup(uint32_t ACode, int32_t& AGlyph) const;
};

struct TkvTrueTypeCmapTable {
  uint16_t FVersion = 0, FNumOfEncodingTables = 0;
  std::vector<TkvTrueTypeCmapEncodingTable> FEncodingTables;
};

// The tables that outlines do not use, kept as read.
struct TkvTrueTypeGaspRangeRecord {
  uint16_t FRangeMaxPPEM = 0, FRangeGaspBehavior = 0;
};
struct TkvTrueTypeGaspTable {
  uint16_t FVersion = 0, FNumRanges = 0;
  std::vector<TkvTrueTypeGaspRangeRecord> FGaspRange;
};
struct TkvTrueTypeDeviceRecord {
  uint8_t FPixelSize = 0, FMaximumWidth = 0;
  std::vector<uint8_t> Fwidths;
};
struct TkvTrueTypeHdmxTable {
  uint16_t FVersion = 0;
  int16_t FNumOfDeviceRecords = 0;
  int32_t FSizeOfDeviceRecord = 0;
  std::vector<TkvTrueTypeDeviceRecord> FDeviceRecords;
};
struct TkvTrueTypeKernSubTable {
  uint16_t FCoverage = 0;
  int32_t Version = 0, Length = 0;
  bool isHorizontal = false, isMinimum = false, isCrossStream = false, isOverride = false;
  uint8_t Format = 0;
  // Format 0 header (the pairs are not read: nothing uses kerning from programs).
  uint16_t FNumOfKerningPairs = 0, FSearchRange = 0, FEntrySelector = 0, FRangeShift = 0;
};
struct TkvTrueTypeKernTable {
  uint16_t FVersion = 0, FNumOfSubTables = 0;
  std::vector<TkvTrueTypeKernSubTable> KernSubTables;
};
struct TkvTrueTypeLtshTable {
  uint16_t FVersion = 0, FNumOfGlyphs = 0;
  std::vector<uint8_t> FYPels;
};
struct TkvTrueTypePcltTable {
  float FVersion = 0;
  uint32_t FFontNumber = 0;
  uint16_t FPitch = 0, FXHeight = 0, FStyle = 0, FTypeFamily = 0, FCapHeight = 0, FSymbolSet = 0;
};
struct TkvTrueTypeVmtxLongVerMetric {
  uint16_t FAdvanceHeight = 0;
  int16_t FTopSideBearing = 0;
};

struct TkvTrueTypeGlyfInfo {
  int32_t FID = 0;
  uint32_t FOffset = 0;
  std::string FName;
  int32_t FNumberOfContour = 0, FXMin = 0, FYMin = 0, FXMax = 0, FYMax = 0;
  bool FIsComposite = false;
};

class TkvTTFHandler : public TkvBaseFontHandler {
 public:
  TkvTTFHandler();
  ~TkvTTFHandler() override;

  TkvFontType GetFontType() override { return ftTrueType; }
  std::string GetFontName() override;
  bool CheckData(const TkvFontBytes& AData) override;
  // Reads the directory at AOffset (a font inside a collection) and, when
  // accepted, every known table.
  bool Check(const TkvFontBytes& AData, uint32_t AOffset);
  using TkvBaseFontHandler::Check;

  const TkvGlyphDrawingData* GetOutlineForGlyphName(const std::string& AGlyphName, float AFontsize,
                                                    int32_t Adpi,
                                                    TkvFontEncoding AEncoding) override;
  const TkvGlyphDrawingData* GetOutlineForCharCode(int32_t ACharCode, float AFontsize, int32_t Adpi,
                                                   TkvFontEncoding AEncoding) override;
  const TkvGlyphDrawingData* GetOutlineForGlyphID(int32_t AGlyphId, float AFontsize, int32_t Adpi,
                                                  TkvFontEncoding AEncoding) override;
  bool IsCharCodeAvailable(int32_t ACharCode, TkvFontEncoding AEncoding) override;
  TkvGlyphIdNameDict GetGlyphIdNameDict() override;
  void Close() override {}
  TkvFontProperties GetAllProperties() override;

  // Glyph of a code under an encoding (None: the first cmap record's), 0 when none.
  int32_t GetGlyphID(int32_t ACharCode, TkvFontEncoding AEncoding);
  // The smallest glyph id named AGlyphName, 0 when none.
  int32_t GetGlyphID(const std::string& AGlyphName);
  // The outline of a glyph (cached per glyph, size and resolution), or nullptr
  // when it has none. ACanAddShape ends every contour with otAddShape.
  const TkvGlyphDrawingData* GetShapeForGlyphIndex(int32_t AGlyphId, float AFontsize, int32_t Adpi,
                                                   bool ACanAddShape);
  TkvTrueTypeGlyfInfo GetGlyfInfo(int32_t AGlyphId);
  std::vector<TkvFontEncoding> GetSupportedEncodings();
  // The number of glyphs (maxp), 0 without maxp.
  int32_t NumGlyphs() const { return FMaxpTable ? FMaxpTable->FNumOfGlyphs : 0; }
  int32_t UnitsPerEm() const { return FHeadTable ? FHeadTable->FUnitsPerEm : 0; }

  const TkvTrueTypeTableDirectory& TableDirectory() const { return FTableDirectory; }
  const std::optional<TkvTrueTypeHeadTable>& HeadTable() const { return FHeadTable; }
  const std::optional<TkvTrueTypeHheaTable>& HheaTable() const { return FHheaTable; }
  const std::optional<TkvTrueTypeMaxpTable>& MaxpTable() const { return FMaxpTable; }
  const std::optional<TkvTrueTypePostTable>& PostTable() const {
    ReadPostNames();
    return FPostTable;
  }
  const std::optional<TkvTrueTypeOS2Table>& Os2Table() const { return FOs2Table; }
  const std::optional<TkvTrueTypeNameTable>& NameTable() const { return FNameTable; }
  const std::optional<TkvTrueTypeCmapTable>& CmapTable() const { return FCmapTable; }
  const std::vector<TkvTrueTypeHmtxLongHorMetric>& HMetrics() const { return FHMetrics; }
  const std::optional<TkvTrueTypeKernTable>& KernTable() const { return FKernTable; }
  const std::optional<TkvTrueTypeGaspTable>& GaspTable() const { return FGaspTable; }
  const std::vector<int16_t>& CvtValues() const { return FCvtControlValues; }

 protected:
  // Reads the directory; OpenType trims the tags. False when it is unusable.
  virtual bool ReadDirectory(TkvFontView& AView, bool ATrimTags);
  virtual void ReadTables();
  // Runs one table reader over the entry's bytes; a table that does not read
  // is left out (its dependants then see it missing).
  void ReadTable(const char* ATag, void (TkvTTFHandler::*AReader)(TkvFontView));
  std::string NameText(int32_t ANameID) const;
  TkvFontView TableView(const TkvTruetypeTableDirectoryEntry& AEntry) const;

  void ReadHeadTable(TkvFontView V);
  void ReadHheaTable(TkvFontView V);
  void ReadHmtxTable(TkvFontView V);
  void ReadLocaTable(TkvFontView V);
  void ReadMaxpTable(TkvFontView V);
  void ReadNameTable(TkvFontView V);
  void ReadPostTable(TkvFontView V);
  void ReadOs2Table(TkvFontView V);
  void ReadCmapTable(TkvFontView V);
  void ReadGlyfTable(TkvFontView V);
  void ReadVheaTable(TkvFontView V);
  void ReadVmtxTable(TkvFontView V);
  void ReadCvtTable(TkvFontView V);
  void ReadFpgmTable(TkvFontView V);
  void ReadPrepTable(TkvFontView V);
  void ReadGaspTable(TkvFontView V);
  void ReadHdmxTable(TkvFontView V);
  void ReadKernTable(TkvFontView V);
  void ReadLtshTable(TkvFontView V);
  void ReadPcltTable(TkvFontView V);

  TkvFontBytes FData;
  uint32_t FTTCOffset = 0;
  TkvTrueTypeTableDirectory FTableDirectory;
  std::optional<TkvTrueTypeHeadTable> FHeadTable;
  std::optional<TkvTrueTypeHheaTable> FHheaTable;
  std::optional<TkvTrueTypeVheaTable> FVheaTable;
  std::optional<TkvTrueTypeMaxpTable> FMaxpTable;
  std::optional<TkvTrueTypeNameTable> FNameTable;
  // The glyph names of the post table are read on first use (ReadPostNames).
  mutable std::optional<TkvTrueTypePostTable> FPostTable;
  TkvFontView FPostNames;  // the table after its header
  mutable bool FPostNamesPending = false;
  void ReadPostNames() const;
  std::optional<TkvTrueTypeOS2Table> FOs2Table;
  std::optional<TkvTrueTypeCmapTable> FCmapTable;
  std::vector<TkvTrueTypeHmtxLongHorMetric> FHMetrics;
  std::vector<TkvTrueTypeVmtxLongVerMetric> FVMetrics;
  std::vector<int16_t> FVTopSideBearings;
  std::vector<int16_t> FCvtControlValues;
  std::vector<uint8_t> FFpgmInstructions, FPrepInstructions;
  std::optional<TkvTrueTypeGaspTable> FGaspTable;
  std::optional<TkvTrueTypeHdmxTable> FHdmxTable;
  std::optional<TkvTrueTypeKernTable> FKernTable;
  std::optional<TkvTrueTypeLtshTable> FLtshTable;
  std::optional<TkvTrueTypePcltTable> FPcltTable;
  std::vector<uint32_t> FLocaOffsets;
  bool FHaveLoca = false;
  bool FHaveGlyf = false;
  size_t FGlyfTableOffset = 0;
  size_t FGlyfTableLength = 0;
  // Glyph names (post, else "GlyphN") and the smallest glyph of each name,
  // made by NameGlyphs on first use.
  void NameGlyphs();
  bool FHaveGlyphNames = false;
  std::vector<std::string> FGlyphNames;
  std::unordered_map<std::string, int32_t> FGlyphByName;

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
  struct TAffine {
    double A = 1, B = 0, C = 0, D = 1, Dx = 0, Dy = 0;  // font units
  };
  // Appends the glyph's contours; false when the glyph cannot be drawn
  // (damaged data, a cycle, too deep a nesting).
  // The outline being built, in the stored form of TkvGlyphDrawingData (font
  // units): the buffers keep their size from glyph to glyph, so building
  // writes through plain pointers; NOps and NPoints say how much is used.
  struct TShapeBuffer {
    std::vector<uint8_t> Ops;
    std::vector<float> Points;
    std::vector<int16_t> Packed;  // doubled values, for a simple glyph within range
    size_t NOps = 0, NPoints = 0, NPacked = 0;
    // The glyph is written to Packed (a simple glyph whose coordinates lie
    // within ±16383, so that halves fit 16 bits doubled); false once a
    // transform or a float point is written.
    bool Halves = true;
    // Makes room for AOps more opcodes and APoints more floats.
    void Room(size_t AOps, size_t APoints) {
      if (Ops.size() - NOps < AOps) Ops.resize(std::max(NOps + AOps, 2 * Ops.size()));
      if (Points.size() - NPoints < APoints)
        Points.resize(std::max(NPoints + APoints, 2 * Points.size()));
    }
  };
  bool AppendGlyph(int32_t AGlyphId, const TAffine& AMatrix, bool AIsComponent, int ADepth,
                   bool ACanAddShape, std::vector<int32_t>& APath, TShapeBuffer& AOut,
                   bool& ADrewAnything);
  void AppendSimple(TkvFontView V, int32_t ANumContours, bool AAddShapes, TShapeBuffer& AOut,
                    bool& ADrewAnything);
  // A simple glyph drawn as a component (under a transform written before it).
  void AppendComponent(int32_t AGlyphId, TkvFontView V, int32_t ANumContours, TShapeBuffer& AOut,
                       bool& ADrewAnything);

  // Outlines and their instructions: the instructions live in one arena per
  // handler, freed with it (outlines are kept for the handler's life anyway).
  std::pmr::monotonic_buffer_resource FArena{size_t(1) << 16};
  std::pmr::unordered_map<TCacheKey, TkvGlyphDrawingData, TCacheKeyHash> FCache{&FArena};
  TkvGlyphDrawingData FSlot;  // the one outline while outlines are not kept
  std::vector<TkvFontEncoding> FEncodingList;
  std::vector<uint16_t> FEndPts;
  std::vector<uint8_t> FFlags;
  std::vector<int32_t> FX, FY;
  std::vector<uint8_t> FDeltaBytes;
  TShapeBuffer FShapeScratch;
  // Simple glyphs recently drawn as components, by glyph id modulo the count.
  struct TComponentShape {
    int32_t Glyph = -1;
    std::vector<uint8_t> Ops;
    std::vector<int16_t> Packed;  // doubled values
  };
  static constexpr size_t KComponentShapes = 64;
  std::array<TComponentShape, KComponentShapes> FComponentShapes;
  TShapeBuffer FComponentScratch;
  std::vector<int32_t> FCompositePath;  // the composites that lead to the glyph being built
};

}  // namespace vellumo
