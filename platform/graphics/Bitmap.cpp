/*
 * Keeps a bitmap's pixels in a byte vector and lends them to cairo for drawing, converting between
 * the two only when needed. A 32-bit bitmap and its cached surface share one buffer; for other
 * formats the surface is a separate 32-bit copy. FPixelsNewer and FSurfaceNewer record which side
 * holds the latest change: BeginDraw refreshes the surface and marks it newer, while pixel access
 * first calls SyncFromSurface. Code that replaces FPixels must drop the surface, and must sync
 * beforehand if drawing is to survive.
 */
#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/PixelRows.h"

namespace vellumo {

namespace {

// The classic Windows scheme, so that system colours look the same on every machine.
constexpr TColor kSystemColors[] = {
    0xC8C8C8,  // scroll bar
    0x000000,  // background
    0xD1B499,  // active caption
    0xDBCDBF,  // inactive caption
    0xF0F0F0,  // menu
    0xFFFFFF,  // window
    0x646464,  // window frame
    0x000000,  // menu text
    0x000000,  // window text
    0x000000,  // caption text
    0xB4B4B4,  // active border
    0xFCF7F4,  // inactive border
    0xABABAB,  // application workspace
    0xFF9933,  // highlight
    0xFFFFFF,  // highlight text
    0xF0F0F0,  // button face
    0xA0A0A0,  // button shadow
    0x6D6D6D,  // grey text
    0x000000,  // button text
    0x000000,  // inactive caption text
    0xFFFFFF,  // button highlight
    0x696969,  // 3D dark shadow
    0xE3E3E3,  // 3D light
    0x000000,  // info text
    0xE1FFFF,  // info background
};

constexpr int64_t kMaxPixelBytes = int64_t(1) << 30;

}  // namespace

// Resolves special colours to a plain value with red in the low byte. A system colour whose low
// byte is 13 gives 0xFF9933, that is red 0x33, green 0x99, blue 0xFF; an index past the table
// gives black.
TColor ColorToRGB(TColor Color) {
  if (Color == clNone) return clWhite;
  if (Color == clDefault) return clBlack;
  if (Color & clSystemColor) {
    unsigned Index = static_cast<unsigned>(Color) & 0xFF;
    if (Index < sizeof(kSystemColors) / sizeof(kSystemColors[0])) return kSystemColors[Index];
    return clBlack;
  }
  return Color & 0xFFFFFF;
}

int BitsPerPixel(TPixelFormat Format) {
  switch (Format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    // 15-bit pixels are stored in 16 bits, so sizes computed from this result stay right for them.
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    default: return 32;
  }
}

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int Width, int Height, TPixelFormat Format) {
  Allocate(Width, Height, Format == pfDevice ? pf32bit : Format);
}

TBitmap::TBitmap(int Width, int Height, TPixelFormat Format, TPixelsOnDemand) {
  Allocate(Width, Height, Format == pfDevice ? pf32bit : Format, true);
}

// Creates the zeroed buffer that an on-demand Allocate put off. It is const because readers reach
// it through SyncFromSurface; direct users of FPixels must pass through one of the two first.
void TBitmap::MakePixels() const {
  if (!FPixelsLater) return;
  auto* Self = const_cast<TBitmap*>(this);
  Self->FPixels.assign(static_cast<size_t>(FStride) * static_cast<size_t>(FHeight), 0);
  FPixelsLater = false;
}

TBitmap::~TBitmap() {
  FCanvas.reset();
  DropSurface();
}

// Discards drawing not yet synced. FGeneration rises both here and when a surface is created, so a
// remembered number that differs means the remembered surface is no longer current.
void TBitmap::DropSurface() {
  if (FSurface) {
    cairo_surface_destroy(FSurface);
    FSurface = nullptr;
    ++FGeneration;
  }
  FSurfaceNewer = false;
  FPixelsNewer = false;
}

void TBitmap::Allocate(int Width, int Height, TPixelFormat Format, bool OnDemand) {
  // These checks precede every change, so a refused size or format leaves the old surface and
  // fields intact, and SetSize and SetPixelFormat then only have to put FPixels back.
  if (Width < 0 || Height < 0) throw EInvalidGraphic("Invalid bitmap size");
  if (Format == pfCustom) throw EInvalidGraphic("Invalid pixel format");
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so 16
  // bytes. The 64-bit arithmetic keeps wide rows from overflowing before the limit is tested.
  int64_t Stride = (int64_t(Width) * BitsPerPixel(Format) + 31) / 32 * 4;
  if (Stride * Height > kMaxPixelBytes) throw EInvalidGraphic("Bitmap too large");
  DropSurface();
  FWidth = Width;
  FHeight = Height;
  FStride = static_cast<int>(Stride);
  FPixelFormat = Format;
  FPixelsLater = OnDemand;
  if (OnDemand)
    FPixels.clear();
  else
    FPixels.assign(static_cast<size_t>(Stride * Height), 0);
  if (BitsPerPixel(Format) <= 8) {
    FPalette = DefaultPalette(Format);
  } else {
    FPalette.clear();
  }
}

// Hands the buffer to the caller and leaves an empty bitmap that keeps its pixel format. Read the
// size, stride and palette before calling, as they are cleared here.
std::vector<uint8_t> TBitmap::ReleasePixels() {
  SyncFromSurface();
  FCanvas.reset();
  DropSurface();
  std::vector<uint8_t> R = std::move(FPixels);
  FPixels.clear();
  FWidth = FHeight = FStride = 0;
  FPalette.clear();
  return R;
}

// Keeps the top-left part that fits both sizes; newly exposed pixels are zero bytes, which in a
// palette format means entry 0.
void TBitmap::SetSize(int Width, int Height) {
  if (Width == FWidth && Height == FHeight) return;
  if (Width < 0 || Height < 0) throw EInvalidGraphic("Invalid bitmap size");
  SyncFromSurface();
  std::vector<uint8_t> Old = std::move(FPixels);
  int OldW = FWidth, OldH = FHeight, OldStride = FStride;
  // Allocate resets the palette to the format's default, so the current one is saved and put back.
  TPalette Palette = FPalette;
  try {
    Allocate(Width, Height, FPixelFormat);
  } catch (...) {
    FPixels = std::move(Old);
    throw;
  }
  FPalette = Palette;
  // Rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes.
  int CopyBytes = static_cast<int>((int64_t(std::min(OldW, Width)) * BitsPerPixel(FPixelFormat) + 7) / 8);
  for (int y = 0; y < std::min(OldH, Height); ++y)
    std::memcpy(&FPixels[size_t(y) * FStride], &Old[size_t(y) * OldStride], CopyBytes);
  // A partly copied last byte of a packed row may carry pixels beyond the new width; they
  // are padding now and stay unseen.
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == pfDevice) Value = pf32bit;
  if (Value == pfCustom) throw EInvalidGraphic("Invalid pixel format");
  if (Value == FPixelFormat) return;
  SyncFromSurface();
  std::vector<uint8_t> Old = std::move(FPixels);
  TPixelFormat OldFormat = FPixelFormat;
  TPalette OldPalette = FPalette;
  int OldStride = FStride;
  try {
    Allocate(FWidth, FHeight, Value);
  } catch (...) {
    FPixels = std::move(Old);
    throw;
  }
  std::vector<uint32_t> Row(static_cast<size_t>(FWidth));
  // Built after Allocate, so it matches against the new format's palette, while the old rows are
  // still unpacked with OldPalette.
  TPaletteMatcher Matcher(FPalette);
  for (int y = 0; y < FHeight; ++y) {
    UnpackRow(&Old[size_t(y) * OldStride], OldFormat, OldPalette, FWidth, Row.data());
    PackRow(Row.data(), FPixelFormat, Matcher, FWidth, &FPixels[size_t(y) * FStride]);
  }
}

// The order of the entries counts: a 1-bit bitmap with white at 0 and black at 1 is not monochrome
// here.
bool TBitmap::GetMonochrome() const {
  return FPixelFormat == pf1bit && FPalette.size() == 2 &&
         FPalette[0] == TRGBQuad{0, 0, 0, 0} && FPalette[1] == TRGBQuad{255, 255, 255, 0};
}

void TBitmap::SetMonochrome(bool Value) {
  if (Value == GetMonochrome()) return;
  if (Value) {
    if (FPixelFormat == pf1bit) {
      // Re-map the pixels onto black and white.
      SetPixelFormat(pf24bit);
    }
    // The detour through 24 bits above is needed because SetPixelFormat returns at once when the
    // format is unchanged.
    SetPixelFormat(pf1bit);
  } else {
    SetPixelFormat(pf24bit);
  }
}

void TBitmap::SetPalette(const TPalette& Value) {
  int Bits = BitsPerPixel(FPixelFormat);
  if (Bits > 8) return;  // direct-colour bitmaps have no colour table
  SyncFromSurface();
  FPalette = Value;
  if (FPalette.size() > (size_t(1) << Bits)) FPalette.resize(size_t(1) << Bits);
  // Pixel indices stay as they are but now mean other colours, so an existing surface has to be
  // expanded again.
  FPixelsNewer = true;
}

// The caller may write through the pointer, so the pixels are marked newer in advance. The next
// surface refresh clears that mark; fetch the line again before writing after any drawing.
uint8_t* TBitmap::ScanLine(int Row) {
  if (Row < 0 || Row >= FHeight) throw EInvalidGraphic("Scan line index out of range");
  SyncFromSurface();
  FPixelsNewer = true;
  return &FPixels[size_t(Row) * FStride];
}

const uint8_t* TBitmap::ScanLine(int Row) const {
  if (Row < 0 || Row >= FHeight) throw EInvalidGraphic("Scan line index out of range");
  SyncFromSurface();
  return &FPixels[size_t(Row) * FStride];
}

TColor TBitmap::GetPixel(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return clNone;
  SyncFromSurface();
  uint32_t Px = ReadPixel(&FPixels[size_t(Y) * FStride], FPixelFormat, FPalette, X);
  // Swaps red and blue: a pixel 0xFF112233 becomes the colour 0x332211, and the top byte is
  // dropped.
  return static_cast<TColor>(((Px >> 16) & 0xFF) | (Px & 0xFF00) | ((Px & 0xFF) << 16));
}

void TBitmap::SetPixel(int X, int Y, TColor Color) {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return;
  // Going through ScanLine brings in pending drawing and marks the pixels newer, so the surface
  // will pick up this change.
  uint8_t* Line = ScanLine(Y);
  Color = ColorToRGB(Color);
  uint32_t Px = 0xFF000000u | (uint32_t(GetRValue(Color)) << 16) | (uint32_t(GetGValue(Color)) << 8) |
                GetBValue(Color);
  TPaletteMatcher Matcher(FPalette);
  WritePixel(Line, FPixelFormat, Matcher, X, Px);
}

TCanvas& TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(*this);
  return *FCanvas;
}

void TBitmap::Assign(const TBitmap& Source) {
  if (&Source == this) return;
  // Brings the source's pending drawing into its pixels, and creates them if they were put off,
  // which is why FPixelsLater can be cleared below.
  Source.SyncFromSurface();
  // Must come before FPixels is assigned: a 32-bit surface points into the old buffer, which the
  // assignment may free.
  DropSurface();
  FWidth = Source.FWidth;
  FHeight = Source.FHeight;
  FStride = Source.FStride;
  FPixelFormat = Source.FPixelFormat;
  FPalette = Source.FPalette;
  FPixels = Source.FPixels;
  FPixelsLater = false;
}

// Makes the surface exist and show the current pixels. At most one side is newer at a time, so
// copying here does not overwrite unsynced drawing.
void TBitmap::RefreshSurface() {
  MakePixels();
  if (!FSurface) {
    if (FPixelFormat == pf32bit && !FPixels.empty()) {
      // cairo uses the vector's memory without owning it, so FPixels must not be reallocated while
      // this surface lives.
      FSurface = cairo_image_surface_create_for_data(FPixels.data(), CAIRO_FORMAT_RGB24, FWidth,
                                                     FHeight, FStride);
    } else {
      FSurface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, FWidth, FHeight);
      // The new surface starts blank, so the copy below has to run.
      FPixelsNewer = true;
    }
    if (cairo_surface_status(FSurface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(FSurface);
      FSurface = nullptr;
      throw EInvalidGraphic("Cannot draw on a bitmap of this size");
    }
    ++FGeneration;
  }
  if (!FPixelsNewer) return;
  // A 32-bit surface already sees the changed bytes and only needs the dirty mark, which makes
  // cairo drop anything it cached.
  if (FPixelFormat != pf32bit) {
    cairo_surface_flush(FSurface);
    uint8_t* Dst = cairo_image_surface_get_data(FSurface);
    int DstStride = cairo_image_surface_get_stride(FSurface);
    for (int y = 0; y < FHeight; ++y)
      UnpackRow(&FPixels[size_t(y) * FStride], FPixelFormat, FPalette, FWidth,
                reinterpret_cast<uint32_t*>(Dst + size_t(y) * DstStride));
  }
  cairo_surface_mark_dirty(FSurface);
  FPixelsNewer = false;
}

cairo_surface_t* TBitmap::BeginDraw() {
  RefreshSurface();
  // Set even if the caller then draws nothing; the next SyncFromSurface takes the surface as the
  // latest state.
  FSurfaceNewer = true;
  return FSurface;
}

// Gives the caller a reference to release with cairo_surface_destroy. With alpha, it is a new view
// of the same buffer, which cairo reads as premultiplied and which is valid only while that buffer
// stays in place.
cairo_surface_t* TBitmap::SourceSurface(bool WithAlpha) {
  if (FPixelFormat == pf32bit && WithAlpha) {
    SyncFromSurface();
    return cairo_image_surface_create_for_data(FPixels.empty() ? nullptr : FPixels.data(),
                                               CAIRO_FORMAT_ARGB32, FWidth, FHeight, FStride);
  }
  // Other formats skip this: a surface with newer drawing is already current, and packing it back
  // would be wasted work.
  if (FPixelFormat == pf32bit) SyncFromSurface();
  RefreshSurface();
  return cairo_surface_reference(FSurface);
}

// Packing reduces drawn colours to what the format can hold, and it rewrites every row, however
// little was drawn.
void TBitmap::SyncFromSurface() const {
  MakePixels();
  if (!FSurface || !FSurfaceNewer) return;
  cairo_surface_flush(FSurface);
  FSurfaceNewer = false;
  if (FPixelFormat == pf32bit) return;  // drawn in place
  const uint8_t* Src = cairo_image_surface_get_data(FSurface);
  int SrcStride = cairo_image_surface_get_stride(FSurface);
  TPaletteMatcher Matcher(FPalette);
  auto* Self = const_cast<TBitmap*>(this);
  for (int y = 0; y < FHeight; ++y)
    PackRow(reinterpret_cast<const uint32_t*>(Src + size_t(y) * SrcStride), FPixelFormat, Matcher,
            FWidth, &Self->FPixels[size_t(y) * FStride]);
}

// LoadFromStream decodes into a separate bitmap and takes it over at the end, so a malformed file
// leaves this one unchanged.
void TBitmap::LoadFromFile(const std::string& FileName) {
  TFileStream F(FileName, fmOpenRead);
  LoadFromStream(F);
}

void TBitmap::SaveToFile(const std::string& FileName) {
  TFileStream F(FileName, fmCreate);
  SaveToStream(F);
}

}  // namespace vellumo
