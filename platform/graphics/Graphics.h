// Colours, pixel formats and the platform bitmap.
//
// TBitmap holds its pixels as device-independent rows in its own pixel format (top row
// first, each row padded to a multiple of 4 bytes), so that ScanLine gives the same bytes a
// BMP file stores: B, G, R (, A) for 24 and 32 bits, palette indices for 1, 4 and 8 bits,
// little-endian 5-5-5 or 5-6-5 words for 15 and 16 bits. Drawing goes through Canvas(),
// which paints with cairo: a 32-bit bitmap is drawn on in place (the fourth byte is left to
// the caller, as a device-independent bitmap's is), any other format through a 32-bit
// drawing copy that is folded back into the bitmap's own format the next time its rows are
// read or written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

typedef struct _cairo_surface cairo_surface_t;

namespace vellumo {

// A colour as 0x00BBGGRR. Values with the top bit set name a system colour (the low byte is
// the index); clNone and clDefault are the two special values.
using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;

// The RGB value of a colour: system colours resolve to the fixed classic scheme, clNone to
// white and clDefault to black.
TColor ColorToRGB(TColor Color);
constexpr TColor RGB(uint8_t R, uint8_t G, uint8_t B) {
  return static_cast<TColor>(R | (G << 8) | (B << 16));
}
constexpr uint8_t GetRValue(TColor C) { return static_cast<uint8_t>(C & 0xFF); }
constexpr uint8_t GetGValue(TColor C) { return static_cast<uint8_t>((C >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor C) { return static_cast<uint8_t>((C >> 16) & 0xFF); }

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// Bits per pixel of a pixel format (pfDevice and pfCustom count as 32).
int BitsPerPixel(TPixelFormat Format);

// One palette entry, laid out as in a BMP colour table.
struct TRGBQuad {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
  bool operator==(const TRGBQuad&) const = default;
};
using TPalette = std::vector<TRGBQuad>;

// Raised when image data cannot be read or a bitmap cannot hold what is asked of it.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

class TCanvas;

// Asks a bitmap to make its (zero) pixels only when they are first used: for a page whose
// size alone is asked, such as the page a recording canvas keeps its state on.
struct TPixelsOnDemand {};

class TBitmap {
 public:
  TBitmap();
  TBitmap(int Width, int Height, TPixelFormat Format = pf24bit);
  TBitmap(int Width, int Height, TPixelFormat Format, TPixelsOnDemand);
  virtual ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int GetWidth() const { return FWidth; }
  int GetHeight() const { return FHeight; }
  void SetWidth(int Value) { SetSize(Value, FHeight); }
  void SetHeight(int Value) { SetSize(FWidth, Value); }
  // Changes the size; the pixels that stay inside keep their values, new ones are zero.
  void SetSize(int Width, int Height);
  bool Empty() const { return FWidth == 0 || FHeight == 0; }

  TPixelFormat GetPixelFormat() const { return FPixelFormat; }
  // Converts the pixels to the new format (indexed formats take the nearest palette entry;
  // a bitmap that becomes indexed gets the format's default palette). pfDevice means
  // pf32bit; pfCustom is refused.
  void SetPixelFormat(TPixelFormat Value);
  // A monochrome bitmap is a 1-bit bitmap with a black and white palette.
  bool GetMonochrome() const;
  void SetMonochrome(bool Value);

  // The colour table of an indexed bitmap (2, 16 or 256 entries; may be shorter, never
  // longer). Setting a palette keeps the pixel indices.
  const TPalette& GetPalette() const { return FPalette; }
  void SetPalette(const TPalette& Value);

  // Bytes per row in the bitmap's own format, padded to 4 bytes.
  int BytesPerScanLine() const { return FStride; }
  // The row Row (0 = top). Raises EInvalidGraphic for a row outside the bitmap. The pointer
  // stays valid until the size or the pixel format changes or the canvas draws again.
  uint8_t* ScanLine(int Row);
  const uint8_t* ScanLine(int Row) const;

  // The colour of one pixel as 0x00BBGGRR (clNone outside the bitmap) and setting one.
  TColor GetPixel(int X, int Y) const;
  void SetPixel(int X, int Y, TColor Color);

  TCanvas& Canvas();

  // Copies size, format, palette and pixels of Source.
  virtual void Assign(const TBitmap& Source);
  // Hands over the pixel rows (BytesPerScanLine apart, top row first) and leaves the
  // bitmap empty, so that a large picture can change hands without a copy.
  std::vector<uint8_t> ReleasePixels();

  // BMP files: reads every header version (core, info, V2 to V5, OS/2 2.x) at 1, 4, 8, 16,
  // 24 and 32 bits with no compression, RLE4, RLE8 and bit fields, bottom-up and top-down;
  // raises EInvalidGraphic when the data are not a readable BMP (and leaves the bitmap as
  // it was). Writes a BITMAPINFOHEADER BMP in the bitmap's own format.
  virtual void LoadFromStream(TStream& Stream);
  virtual void SaveToStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

  // The cairo surface the canvas draws on (platform use only). Each call brings the
  // drawing surface up to date with the pixel rows and hands the surface over as the
  // newer copy.
  cairo_surface_t* BeginDraw();
  // A new reference to a surface for reading the pixels (platform use): for a 32-bit
  // bitmap a view of its own memory, as ARGB32 with premultiplied alpha when WithAlpha,
  // else as RGB24; for other formats the 32-bit drawing copy. The caller destroys it.
  cairo_surface_t* SourceSurface(bool WithAlpha);
  // Counts surface replacements, so that a canvas knows when to rebuild its context.
  uint32_t SurfaceGeneration() const { return FGeneration; }

 private:
  void Allocate(int Width, int Height, TPixelFormat Format, bool OnDemand = false);
  // Makes the zero pixels of a bitmap made with TPixelsOnDemand (once).
  void MakePixels() const;
  void DropSurface();
  // Creates the drawing surface and brings it up to date with the pixel rows.
  void RefreshSurface();
  // Folds the drawing copy back into the pixel rows when it is the newer one.
  void SyncFromSurface() const;
  void ReadBmp(const uint8_t* Data, size_t Size);

  int FWidth = 0;
  int FHeight = 0;
  int FStride = 0;
  TPixelFormat FPixelFormat = pf24bit;
  TPalette FPalette;
  std::vector<uint8_t> FPixels;
  mutable bool FPixelsLater = false;  // FPixels are not made yet (all zero when they are)
  // The drawing surface: over FPixels for 32 bits, a separate 32-bit copy otherwise.
  mutable cairo_surface_t* FSurface = nullptr;
  mutable bool FSurfaceNewer = false;  // the copy holds drawing not yet in FPixels
  mutable bool FPixelsNewer = false;   // FPixels were changed since the copy was made
  uint32_t FGeneration = 0;
  std::unique_ptr<TCanvas> FCanvas;
};

}  // namespace vellumo
