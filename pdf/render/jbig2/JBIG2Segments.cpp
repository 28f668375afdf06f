/*
 * Reads the fields of JBIG2 segments and creates the object that holds each segment's data.
 * GetSegmentData chooses a class by segment type, gives it a reader over the segment's own bytes,
 * runs Init once and keeps the object for later calls. Decoding code reaches other segments
 * through JBIG2ReferredSegment and can limit its recursion with the nesting guard. Input that ends
 * too early or refers to something absent is reported by exception.
 */
#include "pdf/render/jbig2/JBIG2Segments.h"

#include "pdf/render/jbig2/JBIG2Regions.h"

namespace vellumo {

namespace {
// Takes a negative read result as end of data. A full 32-bit value such as 4294967295 still
// passes, because it stays positive in 64 bits.
int64_t NeedValue(int64_t AValue) {
  if (AValue < 0) throw TkvJBIG2DataEnd("JBIG2 segment is truncated");
  return AValue;
}

// Counted per thread, so decoding on one thread does not use up the depth of another.
thread_local int GNesting = 0;
constexpr int MaxNesting = 64;
}  // namespace

TkvJBIG2NestingGuard::TkvJBIG2NestingGuard() {
  // No destructor runs for an object whose constructor throws, so the count is taken back here.
  // The 64th nested guard passes and the 65th throws.
  if (++GNesting > MaxNesting) {
    --GNesting;
    throw TkvJBIG2Exception("JBIG2 segments refer to each other too deeply");
  }
}

TkvJBIG2NestingGuard::~TkvJBIG2NestingGuard() { --GNesting; }

void TkvRegionSegmentInformation::ParseHeader(TkvIOStream& AStream) {
  FbitmapWidth = NeedValue(AStream.ReadInt32());
  FbitmapHeight = NeedValue(AStream.ReadInt32());
  FxLocation = NeedValue(AStream.ReadInt32());
  FyLocation = NeedValue(AStream.ReadInt32());
  FCombOPerator = JBIG2CombinationOperator(static_cast<int>(NeedValue(AStream.ReadByte())) & 7);
}

void TkvPageInformation::Init(TkvSegmentHeader*, TkvIOStream& S) {
  FbitmapWidth = NeedValue(S.ReadInt32());
  const int64_t h = NeedValue(S.ReadInt32());
  FbitmapHieght = h == 0xFFFFFFFF ? -1 : h;
  FresolutionX = NeedValue(S.ReadInt32());
  FresolutionY = NeedValue(S.ReadInt32());
  const int flags = static_cast<int>(NeedValue(S.ReadByte()));
  FisLossless = flags & 1;
  FmightContainRefinements = (flags >> 1) & 1;
  FdefaultPixelValue = (flags >> 2) & 1;
  FPageCombinationOperator = JBIG2CombinationOperator((flags >> 3) & 3);
  FrequiresAuxiliaryBuffer = (flags >> 5) & 1;
  FcombinationOperatorOverrideAllowed = (flags >> 6) & 1;
  // Read without NeedValue: a segment that ends here stays unstriped. A value of 0x8100 means
  // striped with a maximum stripe size of 256.
  const int64_t striping = S.ReadInt16();
  if (striping >= 0) {
    FisStriped = (striping >> 15) & 1;
    FmaxStripeSize = static_cast<int>(striping & 0x7FFF);
  }
}

void TkvEndOfStripe::Init(TkvSegmentHeader*, TkvIOStream& S) {
  FlineNumber_Renamed = NeedValue(S.ReadInt32());
}

void TkvTable::Init(TkvSegmentHeader*, TkvIOStream& S) {
  // S is a local of GetSegmentData, so the later parse needs its own reader.
  FsubInputStream = std::make_unique<TkvIOStream>(S);
}

const TkvHuffmanTable& TkvTable::GetHuffmanTable() {
  if (!FTable) {
    TkvIOStream s = *FsubInputStream;
    FTable = JBIG2ParseCodeTable(s);
  }
  return *FTable;
}

TkvIOStream TkvSegmentHeader::GetDataInputStream() const {
  return TkvIOStream(FData, FsegmentDataStartOffset, FsegmentDataLength);
}

TkvISegmentData* TkvSegmentHeader::GetSegmentData() {
  // The flag is set before Init runs, so after a failed Init later calls return null instead of
  // trying again.
  if (FDataTried) return FsegmentData.get();
  FDataTried = true;
  std::unique_ptr<TkvISegmentData> d;
  switch (FSEgmentType) {
    case 0:
      d = std::make_unique<TkvSymbolDictionary>();
      break;
    case 4:
    case 6:
    case 7:
      d = std::make_unique<TkvTextRegion>();
      break;
    case 16:
      d = std::make_unique<TkvPatternDictionary>();
      break;
    case 20:
    case 22:
    case 23:
      d = std::make_unique<TkvHalftoneRegion>();
      break;
    case 36:
    case 38:
    case 39:
      d = std::make_unique<TkvGenericRegion>();
      break;
    case 40:
    case 42:
    case 43:
      d = std::make_unique<TkvGenericRefinementRegion>();
      break;
    case 48:
      d = std::make_unique<TkvPageInformation>();
      break;
    case 50:
      d = std::make_unique<TkvEndOfStripe>();
      break;
    case 52:
      d = std::make_unique<TkvProfiles>();
      break;
    case 53:
      d = std::make_unique<TkvTable>();
      break;
    default:
      return nullptr;
  }
  TkvIOStream s = GetDataInputStream();
  d->Init(this, s);
  // Stored after Init returns; if Init throws, d frees the half-read object.
  FsegmentData = std::move(d);
  return FsegmentData.get();
}

TkvSegmentHeader& JBIG2ReferredSegment(TkvSegmentHeader& AHeader, size_t AIndex) {
  TkvSegmentHeader* s =
      AIndex < AHeader.GetRTSegments().size() ? AHeader.GetRTSegments()[AIndex] : nullptr;
  if (s == nullptr) {
    const auto& nums = AHeader.GetRTSegmentNumbers();
    const std::string n = AIndex < nums.size() ? std::to_string(nums[AIndex]) : "?";
    throw TkvJBIG2Exception("JBIG2 segment " + std::to_string(AHeader.GetSegmentNumber()) +
                            " refers to missing segment " + n);
  }
  return *s;
}

}  // namespace vellumo
