// The segment model of an embedded JBIG2 data stream: segment headers, the segment-data
// base classes, and the small segments (page information, end of stripe, profiles, tables,
// region segment information).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "pdf/render/jbig2/JBIG2Bitmap.h"
#include "pdf/render/jbig2/JBIG2Entropy.h"

namespace vellumo {

class TkvSegmentHeader;
class TkvJBIG2Page;

// A bitmap shared between the dictionary that made it and the regions that draw it.
using TkvSymbolBitmap = std::shared_ptr<const TkvImageBitmap>;
using TkvSymbolList = std::vector<TkvSymbolBitmap>;

// Abstract base of every segment-data class.
class TkvISegmentData {
 public:
  virtual ~TkvISegmentData() = default;
  // Parses the segment's own header fields from AIOStream (positioned at the first byte of
  // the segment's data); heavy decoding waits for the first bitmap or dictionary request.
  virtual void Init(TkvSegmentHeader* AHeader, TkvIOStream& AIOStream) {
    (void)AHeader;
    (void)AIOStream;
  }
};

// Base of the dictionaries.
class TkvIDictionary : public TkvISegmentData {
 public:
  // The bitmaps the dictionary exports (decoded on first call).
  virtual const TkvSymbolList& GetDictionary() = 0;
};

// The region segment information field.
class TkvRegionSegmentInformation {
 public:
  // Reads width, height, X, Y (4 bytes each) and the external combination operator.
  void ParseHeader(TkvIOStream& AStream);
  FCombinationOPerator GetCombinationOperator() const { return FCombOPerator; }
  int64_t GetXLocation() const { return FxLocation; }
  int64_t GetYLocation() const { return FyLocation; }
  int64_t GetBitmapWidth() const { return FbitmapWidth; }
  int64_t GetBitmapHeight() const { return FbitmapHeight; }
  void SetBitmapWidth(int64_t AValue) { FbitmapWidth = AValue; }
  void SetBitmapHeight(int64_t AValue) { FbitmapHeight = AValue; }

 private:
  FCombinationOPerator FCombOPerator = OROP;
  int64_t FbitmapWidth = 0;
  int64_t FbitmapHeight = 0;
  int64_t FxLocation = 0;
  int64_t FyLocation = 0;
};

// Base of the regions.
class TkvIRegion : public TkvISegmentData {
 public:
  // The decoded region bitmap (decoded on first call).
  virtual const TkvImageBitmap& GetRegionBitmap() = 0;
  TkvRegionSegmentInformation* GetRegionInfo() { return &FregionInfo; }

 protected:
  TkvRegionSegmentInformation FregionInfo;
};

// Page information segment (type 48).
class TkvPageInformation : public TkvISegmentData {
 public:
  void Init(TkvSegmentHeader* AHeader, TkvIOStream& AIOStream) override;
  int64_t GetWidth() const { return FbitmapWidth; }
  // -1 when the height is unknown (0xFFFFFFFF).
  int64_t GetHeight() const { return FbitmapHieght; }
  int64_t GetResolutionX() const { return FresolutionX; }
  int64_t GetResolutionY() const { return FresolutionY; }
  int GetDefaultPixelValue() const { return FdefaultPixelValue; }
  bool IsCombinationOperatorOverrideAllowed() const { return FcombinationOperatorOverrideAllowed; }
  FCombinationOPerator GetCombinationOperator() const { return FPageCombinationOperator; }
  bool IsStriped() const { return FisStriped; }
  int GetMaxStripeSize() const { return FmaxStripeSize; }
  bool IsAuxiliaryBufferRequired() const { return FrequiresAuxiliaryBuffer; }
  bool MightContainRefinements() const { return FmightContainRefinements; }
  bool IsLossless() const { return FisLossless; }

 private:
  int64_t FbitmapWidth = 0;
  int64_t FbitmapHieght = 0;
  int64_t FresolutionX = 0;
  int64_t FresolutionY = 0;
  bool FcombinationOperatorOverrideAllowed = false;
  FCombinationOPerator FPageCombinationOperator = OROP;
  bool FrequiresAuxiliaryBuffer = false;
  int FdefaultPixelValue = 0;
  bool FmightContainRefinements = false;
  bool FisLossless = false;
  bool FisStriped = false;
  int FmaxStripeSize = 0;
};

// End of stripe segment (type 50).
class TkvEndOfStripe : public TkvISegmentData {
 public:
  void Init(TkvSegmentHeader* AHeader, TkvIOStream& AIOStream) override;
  int64_t GetLineNumber() const { return FlineNumber_Renamed; }

 private:
  int64_t FlineNumber_Renamed = 0;
};

// Profiles segment (type 52): nothing is read.
class TkvProfiles : public TkvISegmentData {};

// Code table segment (type 53).
class TkvTable : public TkvISegmentData {
 public:
  void Init(TkvSegmentHeader* AHeader, TkvIOStream& AIOStream) override;
  // The table coded in the segment, parsed on first use.
  const TkvHuffmanTable& GetHuffmanTable();

 private:
  std::unique_ptr<TkvIOStream> FsubInputStream;
  std::unique_ptr<TkvHuffmanTable> FTable;
};

// One parsed segment header.
class TkvSegmentHeader {
 public:
  int64_t GetSegmentNumber() const { return FSegmentNr; }
  int GetSegmentType() const { return FSEgmentType; }
  int64_t GetPageAssociation() const { return FPageAssocoation; }
  int64_t GetSegmentDataLength() const { return FsegmentDataLength; }
  int64_t GetSegmentDataStartOffset() const { return FsegmentDataStartOffset; }
  int64_t GetSegmentHeaderLength() const { return FsegmentHeaderLength; }
  bool GetRetainFlag() const { return FRetainFlag != 0; }
  // The referred-to headers (an entry is null when its number was not found).
  const std::vector<TkvSegmentHeader*>& GetRTSegments() const { return FrtSegments; }
  const std::vector<int64_t>& GetRTSegmentNumbers() const { return FrtNumbers; }
  // The data object, created and initialised on first call; null for types without data.
  TkvISegmentData* GetSegmentData();
  // A new reader over the segment's data.
  TkvIOStream GetDataInputStream() const;
  // The page this segment belongs to while it is composed (null otherwise).
  TkvJBIG2Page* GetPage() const { return FPage; }

 private:
  friend class TkvJBIG2Document;
  friend class TkvJBIG2Page;
  int64_t FSegmentNr = 0;
  int FSEgmentType = 0;
  uint8_t FRetainFlag = 0;
  int64_t FPageAssocoation = 0;
  uint8_t FPageAssocoationFieldSize = 0;
  std::vector<TkvSegmentHeader*> FrtSegments;
  std::vector<int64_t> FrtNumbers;
  int64_t FsegmentHeaderLength = 0;
  int64_t FsegmentDataLength = 0;
  int64_t FsegmentDataStartOffset = 0;
  std::unique_ptr<TkvISegmentData> FsegmentData;
  bool FDataTried = false;
  TkvJBIG2Data FData;
  TkvJBIG2Page* FPage = nullptr;
};

// Guards the nesting of segments that decode the segments they refer to.
class TkvJBIG2NestingGuard {
 public:
  TkvJBIG2NestingGuard();
  ~TkvJBIG2NestingGuard();
  TkvJBIG2NestingGuard(const TkvJBIG2NestingGuard&) = delete;
  TkvJBIG2NestingGuard& operator=(const TkvJBIG2NestingGuard&) = delete;
};

// The referred-to segment at AIndex, raising a clear error when it is missing.
TkvSegmentHeader& JBIG2ReferredSegment(TkvSegmentHeader& AHeader, size_t AIndex);

}  // namespace vellumo
