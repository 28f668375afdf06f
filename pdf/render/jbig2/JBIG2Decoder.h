// The JBIG2 decoder of the kit: the document, page and segment model of an embedded JBIG2
// data stream (the form the JBIG2Decode filter carries, with optional global segments),
// page composition, and the byte-stream face that the JBIG2Decode filter reads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/streams/DecodeIntf.h"
#include "pdf/render/jbig2/JBIG2Segments.h"

namespace vellumo {

class TkvStream;
class TkvJBIG2Document;

// The segments with page association 0, by segment number.
class TkvJBIG2Globals {
 public:
  TkvSegmentHeader* GetSegment(int64_t ASegmentNr) const;
  // Adds or replaces.
  void AddSegment(int64_t ASegmentNr, TkvSegmentHeader* ASegment) {
    FglobalSegments[ASegmentNr] = ASegment;
  }
  // Keeps headers of another document alive as long as these globals.
  void Adopt(std::vector<std::unique_ptr<TkvSegmentHeader>>&& AHeaders);

 private:
  std::map<int64_t, TkvSegmentHeader*> FglobalSegments;
  std::vector<std::unique_ptr<TkvSegmentHeader>> FOwned;
};

// The segments of one page; composes the page bitmap.
class TkvJBIG2Page {
 public:
  TkvJBIG2Page(TkvJBIG2Document* ADocument, int64_t APageNumber)
      : FDocument(ADocument), FPageNumber(APageNumber) {}
  void Add(TkvSegmentHeader* ASegmentHeader) {
    FSegments[ASegmentHeader->GetSegmentNumber()] = ASegmentHeader;
  }
  // The page's own segment of that number, else the global one, else null.
  TkvSegmentHeader* GetSegment(int64_t AKey) const;
  TkvSegmentHeader* GetPageInformationSegment() const;
  // Composes the page on first call.
  TkvImageBitmap& GetBitmap();
  int64_t GetWidth();
  int64_t GetHeight();

 private:
  void Compose();
  std::map<int64_t, TkvSegmentHeader*> FSegments;
  TkvJBIG2Document* FDocument;
  int64_t FPageNumber;
  std::unique_ptr<TkvImageBitmap> FPageBitmap;
};

// Parses the segment headers of one data stream.
class TkvJBIG2Document {
 public:
  // Parses AData at once; AGlobals (may be null) are extended by the page-0 segments found.
  TkvJBIG2Document(TkvJBIG2Data AData, std::shared_ptr<TkvJBIG2Globals> AGlobals);
  // The page, or null.
  TkvJBIG2Page* GetPage(int64_t APageNumber);
  TkvSegmentHeader* GetGlobalSegment(int64_t ASegmentNr) const {
    return FglobalSegments->GetSegment(ASegmentNr);
  }
  const std::shared_ptr<TkvJBIG2Globals>& GetGlobalSegments() const { return FglobalSegments; }
  int GetAmountOfPages() const { return static_cast<int>(FPages.size()); }
  // Hands the parsed headers over (used when this document is the globals stream).
  std::vector<std::unique_ptr<TkvSegmentHeader>> TakeHeaders() { return std::move(FHeaders); }
  // Bounds of the page bitmap: the image's size when the caller knows it.
  void SetExpectedSize(int64_t AWidth, int64_t AHeight) {
    FExpectedWidth = AWidth;
    FExpectedHeight = AHeight;
  }
  int64_t GetExpectedWidth() const { return FExpectedWidth; }
  int64_t GetExpectedHeight() const { return FExpectedHeight; }

 private:
  void Parse();
  std::unique_ptr<TkvSegmentHeader> ParseHeader(TkvIOStream& AStream);
  TkvJBIG2Data FData;
  std::map<int64_t, std::unique_ptr<TkvJBIG2Page>> FPages;
  std::vector<std::unique_ptr<TkvSegmentHeader>> FHeaders;
  std::shared_ptr<TkvJBIG2Globals> FglobalSegments;
  int64_t FExpectedWidth = 0;
  int64_t FExpectedHeight = 0;
};

// Owner of the document and the globals; selects the page to deliver.
class TkvJBIG2 {
 public:
  void Load(TkvJBIG2Data AData) {
    FInput = std::move(AData);
    FDocument.reset();
  }
  // Parses a globals stream and returns its segments.
  std::shared_ptr<TkvJBIG2Globals> ProcessGlobals(TkvJBIG2Data AGlobals);
  void SetGlobals(std::shared_ptr<TkvJBIG2Globals> AGlobals) {
    FGlobals = std::move(AGlobals);
    FDocument.reset();
  }
  // The composed bitmap of page ImageIndex; raises TkvJBIG2Exception when there is none.
  TkvImageBitmap& GetDecodedBitmap();
  int64_t GetWidth2();
  int64_t GetHieght2();
  int GetPageCount();
  bool GetIsWhiteHigh() const { return FWhiteHigh; }
  void SetIsWHiteHigh(bool AValue) { FWhiteHigh = AValue; }
  int GetImageIndex() const { return FImageindex; }
  void SetImageIndex(int AValue) { FImageindex = AValue; }
  void SetExpectedSize(int64_t AWidth, int64_t AHeight) {
    FExpectedWidth = AWidth;
    FExpectedHeight = AHeight;
  }

 private:
  TkvJBIG2Document& Document();
  bool FWhiteHigh = false;
  std::unique_ptr<TkvJBIG2Document> FDocument;
  std::shared_ptr<TkvJBIG2Globals> FGlobals;
  TkvJBIG2Data FInput;
  int FImageindex = 1;
  int64_t FExpectedWidth = 0;
  int64_t FExpectedHeight = 0;
};

// The byte-stream face: copies the encoded data, decodes page 1 on the first read and
// delivers its packed rows inverted (1 bits white, 0 bits black).
class TkvJBIG2Decoder : public TkvDecode {
 public:
  // Reads JBIG2Stream (and GlobalCTX, may be null) completely; keeps no reference to them.
  TkvJBIG2Decoder(TkvStream* JBIG2Stream, TkvStream* GlobalCTX, bool IsBlackHigh);
  // The same over bytes already in memory.
  TkvJBIG2Decoder(std::vector<uint8_t> AData, const std::vector<uint8_t>* AGlobals,
                  bool IsBlackHigh);

  // The image's size from its dictionary (0 when unknown): the page is never made larger.
  void SetExpectedSize(int64_t AWidth, int64_t AHeight) { Fjbig.SetExpectedSize(AWidth, AHeight); }

  // Next byte of the decoded page (inverted), -1 after the last byte.
  int32_t GetChar() override;
  // The byte at the read position as stored, without advancing; -1 at the end.
  int32_t LookChar() override;
  // Bytes delivered since the last Reset.
  int64_t GetPosition() override { return FBytePos; }
  // Next byte of the copied encoded data.
  int32_t ReadRawChar() override;
  // Rewinds the output and the raw copy; the decoded page is kept.
  void Reset() override;
  // Width and height of the decoded page (decoding it when needed).
  int64_t GetWidth();
  int64_t GetHeight();

 private:
  void Decode();
  void Setup(std::vector<uint8_t> AData, const std::vector<uint8_t>* AGlobals, bool IsBlackHigh);
  TkvJBIG2Data FJBIG2Stream;
  int64_t FRawPos = 0;
  bool FIsBlackHigh = false;
  bool FIsDecoded = false;
  bool FFailed = false;
  std::string FGlobalsError;
  TkvJBIG2 Fjbig;
  const std::vector<uint8_t>* FbyteArray = nullptr;
  int64_t FBytePos = 0;
};

}  // namespace vellumo
