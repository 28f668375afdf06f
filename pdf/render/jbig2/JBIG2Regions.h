// The segment-data classes that turn coded segments into bitmaps: generic regions, generic
// refinement regions, text regions, symbol dictionaries, pattern dictionaries and halftone
// regions, and the decoding procedures they share.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pdf/render/jbig2/JBIG2Segments.h"

namespace vellumo {

// ---------------------------------------------------------------------------------------
// Decoding procedures

// Parameters of the generic region decoding procedure.
struct TkvGenericParams {
  bool MMR = false;
  int Template = 0;
  bool TPGDON = false;
  bool ExtTemplate = false;
  int Width = 0;
  int Height = 0;
  std::array<int, 12> ATX{};
  std::array<int, 12> ATY{};
};

// Arithmetic generic region decoding on ADecoder with the context set ACX (65536 contexts).
std::unique_ptr<TkvImageBitmap> JBIG2DecodeGeneric(const TkvGenericParams& AParams,
                                                   TkvArithmeticDecoder& ADecoder, TkvCX& ACX);
// MMR generic region decoding of the bytes [AData, AData + ALength); AConsumed (when given)
// receives the number of bytes used.
std::unique_ptr<TkvImageBitmap> JBIG2DecodeGenericMMR(int AWidth, int AHeight, const uint8_t* AData,
                                                      int64_t ALength, int64_t* AConsumed);

// Parameters of the generic refinement region decoding procedure.
struct TkvRefinementParams {
  int Template = 0;
  bool TPGRON = false;
  int Width = 0;
  int Height = 0;
  const TkvImageBitmap* Reference = nullptr;
  int64_t DX = 0;
  int64_t DY = 0;
  std::array<int, 2> ATX{-1, -1};
  std::array<int, 2> ATY{-1, -1};
};

std::unique_ptr<TkvImageBitmap> JBIG2DecodeRefinement(const TkvRefinementParams& AParams,
                                                      TkvArithmeticDecoder& ADecoder, TkvCX& ACX);

// Parameters of the text region decoding procedure.
struct TkvTextParams {
  bool SBHUFF = false;
  bool SBREFINE = false;
  int Width = 0;
  int Height = 0;
  int64_t SBNUMINSTANCES = 0;
  int LOGSBSTRIPS = 0;
  const TkvSymbolList* SBSYMS = nullptr;
  int SBSYMCODELEN = 0;
  int SBDEFPIXEL = 0;
  FCombinationOPerator SBCOMBOP = OROP;
  bool TRANSPOSED = false;
  int REFCORNER = 1;  // 0 bottom-left, 1 top-left, 2 bottom-right, 3 top-right
  int SBDSOFFSET = 0;
  int SBRTEMPLATE = 0;
  std::array<int, 2> SBRATX{-1, -1};
  std::array<int, 2> SBRATY{-1, -1};
  // Huffman tables (SBHUFF).
  const TkvHuffmanTable* FS = nullptr;
  const TkvHuffmanTable* DS = nullptr;
  const TkvHuffmanTable* DT = nullptr;
  const TkvHuffmanTable* RDW = nullptr;
  const TkvHuffmanTable* RDH = nullptr;
  const TkvHuffmanTable* RDX = nullptr;
  const TkvHuffmanTable* RDY = nullptr;
  const TkvHuffmanTable* RSIZE = nullptr;
  const TkvHuffmanTable* SymbolCodes = nullptr;
};

// The contexts of the arithmetic text region procedure.
struct TkvTextContexts {
  explicit TkvTextContexts(int ASymCodeLen);
  TkvCX IADT{512, 1}, IAFS{512, 1}, IADS{512, 1}, IAIT{512, 1}, IARI{512, 1}, IARDW{512, 1},
      IARDH{512, 1}, IARDX{512, 1}, IARDY{512, 1};
  TkvCX IAID;
};

// Decodes a text region. With SBHUFF the data comes from AStream; otherwise from ADecoder
// with the contexts AContexts and the refinement contexts ARefineCX.
std::unique_ptr<TkvImageBitmap> JBIG2DecodeText(const TkvTextParams& AParams, TkvIOStream* AStream,
                                                TkvArithmeticDecoder* ADecoder,
                                                TkvTextContexts* AContexts, TkvCX* ARefineCX);

// ---------------------------------------------------------------------------------------
// Segment-data classes

class TkvGenericRegion : public TkvIRegion {
 public:
  void Init(TkvSegmentHeader* AHeader, TkvIOStream& AIOStream) override;
  const TkvImageBitmap& GetRegionBitmap() override;

 private:
  TkvSegmentHeader* FHeader = nullptr;
  TkvGenericParams FParams;
  int64_t FdataOffset = 0;
  int64_t FdataLength = 0;
  std::unique_ptr<TkvImageBitmap> FregionBitmap;
};

class TkvGenericRefinementRegion : public TkvIRegion {
 public:
  void Init(TkvSegmentHeader* AHeader, TkvIOStream& AIOStream) override;
  const TkvImageBitmap& GetRegionBitmap() override;
  // Whether the region refines the page contents under it (it refers to no region).
  bool RefinesPage();
  // The page bitmap that a region refining the page reads; set before GetRegionBitmap.
  void SetPageReference(const TkvImageBitmap* APage) { FPageReference = APage; }

 private:
  TkvSegmentHeader* FsegmentHeader = nullptr;
  const TkvImageBitmap* FPageReference = nullptr;
  TkvRefinementParams FParams;
  int64_t FdataOffset = 0;
  std::unique_ptr<TkvImageBitmap> FregionBitmap;
};

class TkvTextRegion : public TkvIRegion {
 public:
  void Init(TkvSegmentHeader* AHeader, TkvIOStream& AIOStream) override;
  const TkvImageBitmap& GetRegionBitmap() override;

 private:
  TkvSegmentHeader* FSegmentHdr = nullptr;
  int FFlags = 0;
  int FHuffFlags = 0;
  TkvTextParams FParams;
  int64_t FdataOffset = 0;
  std::unique_ptr<TkvImageBitmap> FregionBitmap;
};

class TkvSymbolDictionary : public TkvIDictionary {
 public:
  void Init(TkvSegmentHeader* AHeader, TkvIOStream& AIOStream) override;
  const TkvSymbolList& GetDictionary() override;
  bool IsCodingContextRetained() const { return FIsCodingContextretained; }

 private:
  friend class TkvSymbolDictionaryAccess;
  void Decode();
  TkvSegmentHeader* FSegmentHdr = nullptr;
  bool FIsHuffmanEncoded = false;
  bool FuserefinementAggregation = false;
  int FsdHuffDecodeHieghtSelection = 0;
  int FsdHuffDecodeWidthSelection = 0;
  int FsdHuffBMSizeSelection = 0;
  int FsdHuffAggInstanceSelection = 0;
  bool FIsCodingContextUsed = false;
  bool FIsCodingContextretained = false;
  int FsdTemplate = 0;
  int Fsdrtemplate = 0;
  std::array<int, 4> FsdATX{}, FsdATY{};
  std::array<int, 2> FsdrATX{}, FsdrATY{};
  int64_t FAmountOfExportSymbolss = 0;
  int64_t FAmountOfNewSymbolss = 0;
  int64_t FdataOffset = 0;
  bool FDecoded = false;
  TkvSymbolList FExportSymbols;
  // The symbol-bitmap contexts, kept after decoding when they are retained.
  std::shared_ptr<TkvCX> FCX;
};

class TkvPatternDictionary : public TkvIDictionary {
 public:
  void Init(TkvSegmentHeader* AHeader, TkvIOStream& AIOStream) override;
  const TkvSymbolList& GetDictionary() override;

 private:
  TkvSegmentHeader* FHeader = nullptr;
  bool FisMMREncoded = false;
  int FhdTemplate = 0;
  int FhdpWidth = 0;
  int FhdpHeight = 0;
  int64_t FgrayMax = 0;
  int64_t FdataOffset = 0;
  bool FDecoded = false;
  TkvSymbolList Fpatterns;
};

class TkvHalftoneRegion : public TkvIRegion {
 public:
  void Init(TkvSegmentHeader* AHeader, TkvIOStream& AIOStream) override;
  const TkvImageBitmap& GetRegionBitmap() override;

 private:
  TkvSegmentHeader* FsegmentHeader = nullptr;
  bool FisMMREncoded = false;
  int FhTemplate = 0;
  bool FhSkipEnabled = false;
  FCombinationOPerator FhCombinationOperator = OROP;
  int FhDefaultPixel = 0;
  int64_t FhGridWidth = 0, FhGridHeight = 0, FhGridX = 0, FhGridY = 0;
  int FhRegionX = 0, FhRegionY = 0;
  int64_t FdataOffset = 0;
  std::unique_ptr<TkvImageBitmap> FhalftoneRegionBitmap;
};

}  // namespace vellumo
