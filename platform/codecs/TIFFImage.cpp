/*
 * Holds a TIFF document as a list of pages of two kinds: loaded ones, which are only a directory
 * offset into the kept file bytes, and added ones, which own their pixels. Loading lists the
 * directories without decoding; Decode turns either kind into a raw image for display or saving.
 * Page offsets refer to FData, so bytes and pages are replaced or cleared together.
 */
#include "platform/codecs/TIFFImage.h"

#include "platform/codecs/BitmapBridge.h"
#include "platform/codecs/StreamHelpers.h"

namespace vellumo {

TTIFFImage::TTIFFImage() = default;
TTIFFImage::~TTIFFImage() = default;

// Everything is built in locals and moved into the members at the end, so an exception on the way
// leaves the old image intact.
void TTIFFImage::LoadFromStream(TStream& Stream) {
  std::vector<uint8_t> Data = codecs::ReadRest(Stream);
  bool Truncated = false;
  const std::vector<codecs::TTIFFPageInfo> Infos =
      codecs::ReadTIFFPages(Data.data(), Data.size(), &Truncated);
  std::vector<TPage> Pages;
  Pages.reserve(Infos.size());
  for (size_t i = 0; i < Infos.size(); ++i) {
    const codecs::TTIFFPageInfo& I = Infos[i];
    if (I.Width <= 0 || I.Height <= 0)
      throw ETIFFError("TIFF error: page " + std::to_string(i + 1) +
                       " has no pixels or is too large");
    TPage P;
    P.FileIndex = int(i);
    P.Info = I;
    P.Width = I.Width;
    P.Height = I.Height;
    P.XDPI = I.XDPI;
    P.YDPI = I.YDPI;
    Pages.push_back(std::move(P));
  }
  FData = std::move(Data);
  FPages = std::move(Pages);
  FTruncated = Truncated;
}

// The page's own resolution replaces the one in the file, because SetPageResolution may have
// changed it.
TRawImage TTIFFImage::Decode(const TPage& P) const {
  if (P.FileIndex < 0) return P.Image;
  TRawImage R = codecs::DecodeTIFFPage(FData.data(), FData.size(), P.Info);
  R.XDPI = P.XDPI;
  R.YDPI = P.YDPI;
  return R;
}

void TTIFFImage::SaveToStream(TStream& Stream) {
  if (FPages.empty()) throw ETIFFError("TIFF error: no page to save");
  // Loaded pages are decoded for writing; added pages are written as they are.
  std::vector<TRawImage> Decoded(FPages.size());
  // Holds pointers into Decoded, which got its full size beforehand and so never moves its
  // elements.
  std::vector<const TRawImage*> Pages;
  for (size_t i = 0; i < FPages.size(); ++i) {
    const TPage& P = FPages[i];
    if (P.FileIndex >= 0) {
      Decoded[i] = Decode(P);
      Pages.push_back(&Decoded[i]);
    } else {
      Pages.push_back(&P.Image);
    }
  }
  const std::vector<uint8_t> Out = codecs::EncodeTIFF(Pages);
  Stream.WriteBuffer(Out.data(), int64_t(Out.size()));
}

void TTIFFImage::LoadFromFile(const std::string& FileName) {
  TFileStream S(FileName, fmOpenRead);
  LoadFromStream(S);
}

// Encodes into memory first, so a page that fails to decode or encode raises before the target
// file is touched.
void TTIFFImage::SaveToFile(const std::string& FileName) {
  TMemoryStream M;
  SaveToStream(M);
  M.SaveToFile(FileName);
}

void TTIFFImage::Clear() {
  FData.clear();
  FPages.clear();
  FTruncated = false;
}

// The new page is made and checked before Clear, so an empty bitmap leaves the current image as it
// was.
void TTIFFImage::Assign(const TBitmap& Source, double XDPI, double YDPI) {
  TPage P;
  P.Image = codecs::RawFromBitmap(Source, true);
  if (P.Image.Empty()) throw ETIFFError("TIFF error: cannot take an empty bitmap");
  Clear();
  P.Width = P.Image.Width;
  P.Height = P.Image.Height;
  P.XDPI = P.Image.XDPI = XDPI;
  P.YDPI = P.Image.YDPI = YDPI;
  FPages.push_back(std::move(P));
}

void TTIFFImage::AddPage(const TBitmap& Source, double XDPI, double YDPI) {
  TPage P;
  P.Image = codecs::RawFromBitmap(Source, true);
  if (P.Image.Empty()) throw ETIFFError("TIFF error: cannot take an empty bitmap");
  P.Width = P.Image.Width;
  P.Height = P.Image.Height;
  P.XDPI = P.Image.XDPI = XDPI;
  P.YDPI = P.Image.YDPI = YDPI;
  FPages.push_back(std::move(P));
}

const TTIFFImage::TPage& TTIFFImage::Page(int Index) const {
  if (Index < 0 || size_t(Index) >= FPages.size())
    throw ETIFFError("TIFF error: page index out of range");
  return FPages[size_t(Index)];
}

int TTIFFImage::GetPageWidth(int Index) const { return Page(Index).Width; }
int TTIFFImage::GetPageHeight(int Index) const { return Page(Index).Height; }
double TTIFFImage::GetPageXDPI(int Index) const { return Page(Index).XDPI; }
double TTIFFImage::GetPageYDPI(int Index) const { return Page(Index).YDPI; }

void TTIFFImage::SetPageResolution(int Index, double XDPI, double YDPI) {
  // Called only for its range check, which raises before the list is indexed.
  Page(Index);
  // Image is updated too because added pages are saved straight from it; for loaded pages Decode
  // applies P's values.
  TPage& P = FPages[size_t(Index)];
  P.XDPI = P.Image.XDPI = XDPI;
  P.YDPI = P.Image.YDPI = YDPI;
}

void TTIFFImage::PageToBitmap(int Index, TBitmap& Dest) const {
  codecs::RawToBitmap(Decode(Page(Index)), Dest);
}

}  // namespace vellumo
