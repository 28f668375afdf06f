// Copying a page, or an area of it, to the clipboard as a picture at 72 dots per inch
// (one pixel per point, so that an area given in page pixels is the same area in points).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "pdf/components/kvClipboard.h"
#include "pdf/components/kvPDFDoc.h"

namespace vellumo {

namespace {
std::atomic<TkvClipboard*> gClipboard{nullptr};

TkvClipboard& ClipboardOrRaise() {
  TkvClipboard* C = gClipboard.load();
  if (!C) throw EClipboardError("No clipboard is available");
  return *C;
}
}  // namespace

TkvClipboard* kvGetClipboard() { return gClipboard.load(); }
void kvSetClipboard(TkvClipboard* Clipboard) { gClipboard.store(Clipboard); }

std::unique_ptr<TBitmap> TkvExProPDFDocument::ClipboardPicture(int32_t aPageNumber) {
  std::unique_ptr<TBitmap> B = GetBitmap(aPageNumber, 72, 72, 0);
  if (!B) throw EInvalidPageError("Invalid page number (" + std::to_string(aPageNumber) + ")");
  return B;
}

void TkvExProPDFDocument::RenderToClipBoard(int32_t aPageNumber) {
  TkvClipboard& C = ClipboardOrRaise();
  C.SetBitmap(*ClipboardPicture(aPageNumber));
}

void TkvExProPDFDocument::RenderToClipBoard(int32_t aPageNumber, const TRect& aRegion) {
  TkvClipboard& C = ClipboardOrRaise();
  const std::unique_ptr<TBitmap> Page = ClipboardPicture(aPageNumber);
  // Left, top, width and height; the part outside the page is dropped.
  const int64_t L = std::max<int64_t>(aRegion.Left, 0), T = std::max<int64_t>(aRegion.Top, 0);
  const int64_t R = std::min<int64_t>(int64_t(aRegion.Left) + aRegion.Right, Page->GetWidth());
  const int64_t B = std::min<int64_t>(int64_t(aRegion.Top) + aRegion.Bottom, Page->GetHeight());
  if (aRegion.Right <= 0 || aRegion.Bottom <= 0 || R <= L || B <= T)
    throw EPDFException("The area lies outside page " + std::to_string(aPageNumber));
  TBitmap Part(static_cast<int>(R - L), static_cast<int>(B - T), pf32bit);
  for (int64_t Y = T; Y < B; ++Y)
    std::memcpy(Part.ScanLine(static_cast<int>(Y - T)), Page->ScanLine(static_cast<int>(Y)) + 4 * L,
                static_cast<size_t>(4 * (R - L)));
  C.SetBitmap(Part);
}

}  // namespace vellumo
