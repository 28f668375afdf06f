/*
 * Turns an embedded JBIG2 stream into the packed bytes of one page. The document constructor walks
 * the segment headers and files each under its page or among the globals; the contents are asked
 * for later, when Compose sizes the page and draws its regions. TkvJBIG2 builds the document on
 * demand, and the decoder class hands out the composed bitmap byte by byte. Globals must be in
 * place before the document is built, because references are resolved while headers are parsed.
 * Headers are owned by the document or by the globals that adopted them, while the lookup maps
 * hold plain pointers to them.
 */
#include "pdf/render/jbig2/JBIG2Decoder.h"

#include <algorithm>

#include "pdf/core/streams/Stream.h"
#include "pdf/render/jbig2/JBIG2Regions.h"

namespace vellumo {

namespace {
// Compose uses this one test both to measure a page of unknown height and to draw it, so the two
// passes agree on which segments count.
bool IsImmediateRegion(int AType) {
  switch (AType) {
    case 6:
    case 7:
    case 22:
    case 23:
    case 38:
    case 39:
    case 42:
    case 43:
      return true;
    default:
      return false;
  }
}

// A null stream gives an empty vector. The stream is rewound first, so earlier reads do not
// shorten the copy, and a read result of zero or less ends the loop.
std::vector<uint8_t> ReadAll(TkvStream* AStream) {
  std::vector<uint8_t> bytes;
  if (AStream == nullptr) return bytes;
  AStream->Reset();
  uint8_t buf[4096];
  for (;;) {
    const int32_t n = AStream->Read(static_cast<void*>(buf), static_cast<int32_t>(sizeof buf));
    if (n <= 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  return bytes;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Globals

TkvSegmentHeader* TkvJBIG2Globals::GetSegment(int64_t ASegmentNr) const {
  auto it = FglobalSegments.find(ASegmentNr);
  return it == FglobalSegments.end() ? nullptr : it->second;
}

void TkvJBIG2Globals::Adopt(std::vector<std::unique_ptr<TkvSegmentHeader>>&& AHeaders) {
  for (auto& h : AHeaders) FOwned.push_back(std::move(h));
  AHeaders.clear();
}

// ---------------------------------------------------------------------------------------
// Document

TkvJBIG2Document::TkvJBIG2Document(TkvJBIG2Data AData, std::shared_ptr<TkvJBIG2Globals> AGlobals)
    : FData(std::move(AData)),
      FglobalSegments(AGlobals ? std::move(AGlobals) : std::make_shared<TkvJBIG2Globals>()) {
  Parse();
}

TkvJBIG2Page* TkvJBIG2Document::GetPage(int64_t APageNumber) {
  auto it = FPages.find(APageNumber);
  return it == FPages.end() ? nullptr : it->second.get();
}

std::unique_ptr<TkvSegmentHeader> TkvJBIG2Document::ParseHeader(TkvIOStream& S) {
  auto h = std::make_unique<TkvSegmentHeader>();
  h->FData = FData;
  const int64_t start = S.GetStreamPos();
  // A negative read result means the data ran out. The exception type matters: Parse ends quietly
  // on TkvJBIG2DataEnd but turns other errors into a failure.
  auto need = [](int64_t v) {
    if (v < 0) throw TkvJBIG2DataEnd("JBIG2 segment header is truncated");
    return v;
  };
  h->FSegmentNr = need(S.ReadInt32());
  const int flags = static_cast<int>(need(S.ReadByte()));
  h->FRetainFlag = static_cast<uint8_t>((flags >> 7) & 1);
  h->FPageAssocoationFieldSize = static_cast<uint8_t>((flags >> 6) & 1);
  h->FSEgmentType = flags & 0x3F;
  const int rt = static_cast<int>(need(S.ReadByte()));
  // Counts 0 to 4 fit in the top three bits; 7 announces the long form, and 5 and 6 are rejected
  // below.
  int64_t count = (rt >> 5) & 7;
  if (count == 7) {
    // Steps back one byte, since the long form is a 32-bit field that starts with the byte just
    // read; its low 29 bits are the count.
    S.Seek(1, -1);
    const int64_t v = need(S.ReadInt32());
    count = v & 0x1FFFFFFF;
    // Skips one flag bit per referred-to segment plus one for this segment, rounded up to bytes: a
    // count of 5 skips 1 byte, a count of 8 skips 2.
    S.SkipBytes((count + 1 + 7) / 8);
  } else if (count > 4) {
    throw TkvJBIG2Exception("JBIG2 segment header has an invalid referred-to count");
  }
  // The width of a reference follows from this segment's own number, as references point to lower
  // numbers: segment 256 uses 1 byte, 257 uses 2 and 65537 uses 4.
  const int refSize = h->FSegmentNr <= 256 ? 1 : (h->FSegmentNr <= 65536 ? 2 : 4);
  // Must come before reserve: a count of up to 536870911 would otherwise allocate memory for
  // references the data cannot hold.
  if (count * refSize > S.GetLength() - S.GetStreamPos())
    throw TkvJBIG2DataEnd("JBIG2 segment header is truncated");
  h->FrtNumbers.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i)
    h->FrtNumbers.push_back(need(refSize == 1   ? S.ReadByte()
                                 : refSize == 2 ? S.ReadInt16()
                                                : S.ReadInt32()));
  h->FPageAssocoation = need(h->FPageAssocoationFieldSize ? S.ReadInt32() : S.ReadByte());
  // Referred-to segments are resolved now, so a segment can only refer to earlier ones.
  TkvJBIG2Page* page = h->FPageAssocoation != 0 ? GetPage(h->FPageAssocoation) : nullptr;
  // An unknown number is stored as null, which keeps FrtSegments parallel to FrtNumbers. Page
  // lookups fall back to the globals; the first segment of a page has no page object yet and
  // searches the globals alone.
  for (int64_t n : h->FrtNumbers)
    h->FrtSegments.push_back(page != nullptr ? page->GetSegment(n)
                                             : FglobalSegments->GetSegment(n));
  h->FsegmentDataLength = need(S.ReadInt32());
  h->FsegmentDataStartOffset = S.GetStreamPos();
  h->FsegmentHeaderLength = S.GetStreamPos() - start;
  return h;
}

// Collects headers without decoding their data. The loop ends after a segment of type 51, when
// fewer than 4 bytes remain, or at a length that is unknown or too large.
void TkvJBIG2Document::Parse() {
  TkvIOStream s(FData);
  int lastType = -1;
  const int64_t size = static_cast<int64_t>(FData->size());
  while (lastType != 51 && s.GetStreamPos() + 4 <= size) {
    std::unique_ptr<TkvSegmentHeader> h;
    try {
      h = ParseHeader(s);
    } catch (const TkvJBIG2DataEnd&) {
      break;  // a header cut off by the end of the data ends the parse
    } catch (const Exception&) {
      throw TkvJBIG2Exception("segment rendring error");
    }
    TkvSegmentHeader* raw = h.get();
    lastType = raw->GetSegmentType();
    if (raw->GetPageAssociation() != 0) {
      auto& page = FPages[raw->GetPageAssociation()];
      if (!page) page = std::make_unique<TkvJBIG2Page>(this, raw->GetPageAssociation());
      raw->FPage = page.get();
      page->Add(raw);
    } else {
      FglobalSegments->AddSegment(raw->GetSegmentNumber(), raw);
    }
    FHeaders.push_back(std::move(h));
    const int64_t len = raw->GetSegmentDataLength();
    if (len == 0xFFFFFFFF) break;  // unknown length: the data runs to the end
    // A segment that claims more data than there is ends the parse after it.
    if (len > size - s.GetStreamPos()) break;
    s.SetStreamPos(s.GetStreamPos() + len);
  }
}

// ---------------------------------------------------------------------------------------
// Page

TkvSegmentHeader* TkvJBIG2Page::GetSegment(int64_t AKey) const {
  auto it = FSegments.find(AKey);
  if (it != FSegments.end()) return it->second;
  return FDocument->GetGlobalSegment(AKey);
}

TkvSegmentHeader* TkvJBIG2Page::GetPageInformationSegment() const {
  for (const auto& [nr, h] : FSegments)
    if (h->GetSegmentType() == 48) return h;
  return nullptr;
}

TkvImageBitmap& TkvJBIG2Page::GetBitmap() {
  if (!FPageBitmap) Compose();
  return *FPageBitmap;
}

int64_t TkvJBIG2Page::GetWidth() { return GetBitmap().GetWidth(); }
int64_t TkvJBIG2Page::GetHeight() { return GetBitmap().GetHeight(); }

// Fixes the page size first, measuring the regions if the height is unknown, then draws them.
void TkvJBIG2Page::Compose() {
  TkvSegmentHeader* piHeader = GetPageInformationSegment();
  auto* pi = piHeader ? dynamic_cast<TkvPageInformation*>(piHeader->GetSegmentData()) : nullptr;
  if (pi == nullptr)
    throw TkvJBIG2Exception("JBIG2 page " + std::to_string(FPageNumber) +
                            " has no page information");
  // The page never grows beyond the image's known size or the decoder's limits.
  const int64_t maxW =
      FDocument->GetExpectedWidth() > 0 ? FDocument->GetExpectedWidth() : jbig2limits::MaxDimension;
  const int64_t maxH = FDocument->GetExpectedHeight() > 0 ? FDocument->GetExpectedHeight()
                                                          : jbig2limits::MaxDimension;
  const int64_t width = std::min(pi->GetWidth(), maxW);
  int64_t height = pi->GetHeight();
  const bool unknownHeight = height < 0;
  if (unknownHeight) {
    // The height is that of the end rows of its stripes and of the regions placed.
    int64_t h = 0;
    for (const auto& [nr, seg] : FSegments) {
      const int t = seg->GetSegmentType();
      if (t == 50) {
        if (auto* eos = dynamic_cast<TkvEndOfStripe*>(seg->GetSegmentData()))
          h = std::max(h, eos->GetLineNumber() + 1);
      } else if (IsImmediateRegion(t)) {
        // A region cut off by the end of the data adds nothing to the height, and the measuring
        // goes on.
        try {
          if (auto* r = dynamic_cast<TkvIRegion*>(seg->GetSegmentData()))
            h = std::max(
                h, r->GetRegionInfo()->GetYLocation() + r->GetRegionInfo()->GetBitmapHeight());
        } catch (const TkvJBIG2DataEnd&) {
        }
      }
      // The height is capped at maxH below, so further segments cannot change the result and need
      // not be decoded.
      if (h >= maxH) break;
    }
    height = h;
  }
  height = std::min(height, maxH);
  if (width * height > jbig2limits::MaxPixels)
    throw TkvJBIG2Exception("JBIG2 page size out of range (" + std::to_string(pi->GetWidth()) +
                            " x " + std::to_string(pi->GetHeight()) + ")");
  auto page = std::make_unique<TkvImageBitmap>(width, height);
  // This also sets any unused bits at the end of a row, which is why ClearPadding runs once the
  // regions are drawn.
  if (pi->GetDefaultPixelValue()) page->SetByteArray(0xFF);
  // Regions in ascending segment order, each at its own position with its operator.
  for (const auto& [nr, seg] : FSegments) {
    if (!IsImmediateRegion(seg->GetSegmentType())) continue;
    try {
      auto* r = dynamic_cast<TkvIRegion*>(seg->GetSegmentData());
      if (r == nullptr) continue;
      // A region far larger than its page cannot come from a sound encoder; decoding it
      // would only burn time on pixels that are dropped.
      const int64_t regionPixels =
          r->GetRegionInfo()->GetBitmapWidth() * r->GetRegionInfo()->GetBitmapHeight();
      // For a page of 100 by 100 the limit is 105536 pixels; the constant part leaves room for
      // regions on very small pages.
      if (regionPixels > width * height * 4 + 65536)
        throw TkvJBIG2Exception("JBIG2 region is larger than its page");
      auto* refinement = dynamic_cast<TkvGenericRefinementRegion*>(r);
      const bool refinesPage = refinement != nullptr && refinement->RefinesPage();
      // Must precede GetRegionBitmap: the region refines the pixels composed so far, so it needs
      // the page as its reference.
      if (refinesPage) refinement->SetPageReference(page.get());
      const TkvImageBitmap& bm = r->GetRegionBitmap();
      const TkvRegionSegmentInformation* info = r->GetRegionInfo();
      // A refinement of the page replaces the pixels it refined.
      const FCombinationOPerator op = refinesPage ? REPLACEOP
                                      : pi->IsCombinationOperatorOverrideAllowed()
                                          ? info->GetCombinationOperator()
                                          : pi->GetCombinationOperator();
      // Unless the page allows overrides, its own operator applies to every region that does not
      // refine it, whatever the region asks for.
      page->Blit(bm, info->GetXLocation(), info->GetYLocation(), op);
    } catch (const TkvJBIG2DataEnd&) {
      break;  // the data ends here: the page keeps what was composed
    }
  }
  page->ClearPadding();
  FPageBitmap = std::move(page);
}

// ---------------------------------------------------------------------------------------
// TkvJBIG2

std::shared_ptr<TkvJBIG2Globals> TkvJBIG2::ProcessGlobals(TkvJBIG2Data AGlobals) {
  auto globals = std::make_shared<TkvJBIG2Globals>();
  // The document files page-0 segments in globals but owns their headers and dies at return, so
  // Adopt takes the headers over first.
  TkvJBIG2Document doc(std::move(AGlobals), globals);
  globals->Adopt(doc.TakeHeaders());
  return globals;
}

TkvJBIG2Document& TkvJBIG2::Document() {
  if (!FDocument) {
    if (!FInput) throw TkvJBIG2Exception("JBIG2 decoder has no data");
    FDocument = std::make_unique<TkvJBIG2Document>(FInput, FGlobals);
    // The bounds may be set after parsing, because Compose is the first to read them. A size set
    // on TkvJBIG2 later does not reach a document that already exists.
    FDocument->SetExpectedSize(FExpectedWidth, FExpectedHeight);
  }
  return *FDocument;
}

TkvImageBitmap& TkvJBIG2::GetDecodedBitmap() {
  // FImageindex is matched against the page numbers in the data, so it is not a zero-based
  // position.
  TkvJBIG2Page* page = Document().GetPage(FImageindex);
  if (page == nullptr)
    throw TkvJBIG2Exception("JBIG2 data has no page " + std::to_string(FImageindex));
  return page->GetBitmap();
}

int64_t TkvJBIG2::GetWidth2() { return GetDecodedBitmap().GetWidth(); }
int64_t TkvJBIG2::GetHieght2() { return GetDecodedBitmap().GetHeight(); }
int TkvJBIG2::GetPageCount() { return Document().GetAmountOfPages(); }

// ---------------------------------------------------------------------------------------
// TkvJBIG2Decoder

TkvJBIG2Decoder::TkvJBIG2Decoder(TkvStream* JBIG2Stream, TkvStream* GlobalCTX, bool IsBlackHigh) {
  std::vector<uint8_t> globals = ReadAll(GlobalCTX);
  Setup(ReadAll(JBIG2Stream), GlobalCTX != nullptr ? &globals : nullptr, IsBlackHigh);
}

TkvJBIG2Decoder::TkvJBIG2Decoder(std::vector<uint8_t> AData, const std::vector<uint8_t>* AGlobals,
                                 bool IsBlackHigh) {
  Setup(std::move(AData), AGlobals, IsBlackHigh);
}

void TkvJBIG2Decoder::Setup(std::vector<uint8_t> AData, const std::vector<uint8_t>* AGlobals,
                            bool IsBlackHigh) {
  FIsBlackHigh = false;  // the delivered bytes are always inverted
  Fjbig.SetIsWHiteHigh(!IsBlackHigh);
  FJBIG2Stream = std::make_shared<const std::vector<uint8_t>>(std::move(AData));
  if (AGlobals != nullptr) {
    try {
      Fjbig.SetGlobals(
          Fjbig.ProcessGlobals(std::make_shared<const std::vector<uint8_t>>(*AGlobals)));
    } catch (const TkvJBIG2Exception& e) {
      // A broken globals stream is reported when the page is read.
      FGlobalsError = e.Message();
    }
  }
  Fjbig.SetIsWHiteHigh(IsBlackHigh);
  Fjbig.Load(FJBIG2Stream);
}

void TkvJBIG2Decoder::Decode() {
  if (FIsDecoded) return;
  if (!FGlobalsError.empty()) throw Exception(FGlobalsError);
  try {
    // Points into the bitmap owned by Fjbig, so it holds as long as Fjbig keeps its document; Load
    // and SetGlobals drop that.
    FbyteArray = &Fjbig.GetDecodedBitmap().GetByteArray();
    FIsDecoded = true;
  } catch (const TkvJBIG2Exception& e) {
    // Reported once; later reads deliver nothing rather than decoding again.
    FFailed = true;
    throw Exception(e.Message());
  }
}

int32_t TkvJBIG2Decoder::GetChar() {
  if (FFailed) return -1;
  Decode();
  if (FBytePos >= static_cast<int64_t>(FbyteArray->size())) return -1;
  const uint8_t b = (*FbyteArray)[static_cast<size_t>(FBytePos++)];
  // Decoded 1 bits are black and delivered ones white: a stored 0xF0 goes out as 0x0F.
  return FIsBlackHigh ? b : static_cast<uint8_t>(b ^ 0xFF);
}

int32_t TkvJBIG2Decoder::LookChar() {
  if (FFailed) return -1;
  Decode();
  if (FBytePos >= static_cast<int64_t>(FbyteArray->size())) return -1;
  return (*FbyteArray)[static_cast<size_t>(FBytePos)];
}

int32_t TkvJBIG2Decoder::ReadRawChar() {
  if (FRawPos >= static_cast<int64_t>(FJBIG2Stream->size())) return -1;
  return (*FJBIG2Stream)[static_cast<size_t>(FRawPos++)];
}

// A failed decode is remembered across a rewind, so reading still gives -1 afterwards.
void TkvJBIG2Decoder::Reset() {
  FBytePos = 0;
  FRawPos = 0;
}

int64_t TkvJBIG2Decoder::GetWidth() {
  Decode();
  return Fjbig.GetWidth2();
}

int64_t TkvJBIG2Decoder::GetHeight() {
  Decode();
  return Fjbig.GetHieght2();
}

}  // namespace vellumo
