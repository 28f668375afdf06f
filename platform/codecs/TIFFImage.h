// TTIFFImage: a TIFF file of one or more pages. Loaded pages are decoded one at a time
// when asked for; pages added from bitmaps carry their own resolution. Saving writes
// every page, loaded and added, into one file (one image directory per page).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/codecs/CodecCore.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TTIFFImage {
 public:
  TTIFFImage();
  ~TTIFFImage();
  TTIFFImage(const TTIFFImage&) = delete;
  TTIFFImage& operator=(const TTIFFImage&) = delete;

  // Reads a TIFF from the stream's position and counts its pages; raises ETIFFError for
  // data that are not a readable TIFF (the image is then left as it was). The pixels of
  // a page are decoded when the page is asked for.
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

  void Clear();
  // Replaces the image by one page made from the bitmap.
  void Assign(const TBitmap& Source, double XDPI = 0, double YDPI = 0);
  // Page 0 into the bitmap.
  void AssignTo(TBitmap& Dest) const { PageToBitmap(0, Dest); }
  // Appends a page made from the bitmap with the given resolution (0: none written).
  // A monochrome bitmap is written as 1 bit (CCITT group 4); others as 8 bits per
  // sample (grey, palette, RGB or RGB with alpha) with LZW.
  void AddPage(const TBitmap& Source, double XDPI = 0, double YDPI = 0);

  bool Empty() const { return FPages.empty(); }
  // True when the loaded file's chain of pages broke off: it had more pages than the
  // ones read (a file cut short or damaged).
  bool GetTruncated() const { return FTruncated; }
  int GetPageCount() const { return int(FPages.size()); }
  // Page queries; Page from 0, ETIFFError outside.
  int GetPageWidth(int Page) const;
  int GetPageHeight(int Page) const;
  // Resolution in dots per inch (0 when the page gives none).
  double GetPageXDPI(int Page) const;
  double GetPageYDPI(int Page) const;
  void SetPageResolution(int Page, double XDPI, double YDPI);
  int GetWidth() const { return Empty() ? 0 : GetPageWidth(0); }
  int GetHeight() const { return Empty() ? 0 : GetPageHeight(0); }

  // Decodes page Page into the bitmap: a 1-bit page as pf1bit, grey as pf8bit with a
  // grey palette, colour as pf24bit, with alpha as pf32bit (straight alpha).
  void PageToBitmap(int Page, TBitmap& Dest) const;

 private:
  struct TPage {
    int FileIndex = -1;          // page number in FData, or -1 for a page added from a bitmap
    codecs::TTIFFPageInfo Info;  // where the loaded page's directory is
    TRawImage Image;             // the added page's pixels
    int32_t Width = 0, Height = 0;
    double XDPI = 0, YDPI = 0;
  };
  const TPage& Page(int Index) const;
  TRawImage Decode(const TPage& P) const;

  std::vector<uint8_t> FData;  // the loaded file
  std::vector<TPage> FPages;
  bool FTruncated = false;
};

}  // namespace vellumo
