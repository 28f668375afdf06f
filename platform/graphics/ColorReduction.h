// Colour reduction: 24-bit pictures turned into 8-bit pictures with a palette (the
// 216-colour cube, the system's 20 static colours, the HTML engine's palette, or an
// optimised palette from an octree quantizer), each pixel mapped through a colour lookup,
// nearest or with Floyd-Steinberg error diffusion on serpentine rows. The HTML engine
// reduces pictures for palette screens with it; the GIF writer reduces pictures of more
// than 256 colours with the octree.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace vellumo {

enum TReductionMode : uint8_t {
  rdKeep24Bit = 0,         // a 24-bit copy
  rdSystemPalette = 1,     // the system's 20 static colours
  rdColorCube = 3,         // the 6 x 6 x 6 colour cube
  rdEnginePalette = 4,     // the engine palette
  rdOptimizedPalette = 5,  // 256 entries made by the octree quantizer
};
enum TDitherMode : uint8_t { dmNearest = 0, dmFloydSteinberg = 1 };

// A palette colour for a colour: the entry's index, and its colour in R, G, B.
class TColorLookup {
 public:
  virtual ~TColorLookup() = default;
  virtual int Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) = 0;
  int Colors() const { return FColors; }

 protected:
  int FColors = 0;
};

// Any palette of up to 256 entries. Colours are looked up in boxes of 8 x 8 x 8 (the top five
// bits of each channel): the first answer for a box (the entry with the smallest sum of
// channel differences, the earlier one on a tie) serves every colour in it.
class TFastColorLookup : public TColorLookup {
 public:
  explicit TFastColorLookup(const TPalette& Palette);
  int Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;

 private:
  TPalette FEntries;
  std::vector<int16_t> FInverse;  // 32768 boxes, -1 while not known
};

// Any palette of up to 256 entries, each colour to the entry at the smallest squared
// distance (the earlier one on a tie). Answers are kept in a fixed table of 65,536 slots, so
// memory stays bounded whatever the picture.
class TNearestColorLookup : public TColorLookup {
 public:
  explicit TNearestColorLookup(const TPalette& Palette);
  int Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;

 private:
  TPalette FEntries;
  std::vector<uint32_t> FCache;  // colour << 8 | index, with bit 31 set; 0 = empty
};

// The colour cube: each channel to the nearest of 0, 51, ..., 255 ((value + 3) / 51).
class TColorCubeLookup : public TColorLookup {
 public:
  TColorCubeLookup() { FColors = 216; }
  int Lookup(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
};

// Maps the pixels of a row one by one; rows alternate left to right and right to left
// (Column and Direction tell where the next pixel is).
class TDitherEngine {
 public:
  TDitherEngine(int Width, TColorLookup& Lookup) : FWidth(Width), FLookup(Lookup) {}
  virtual ~TDitherEngine() = default;
  virtual int Dither(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B);
  virtual void NextLine();
  int Column() const { return FColumn; }
  int Direction() const { return FDirection; }

 protected:
  int FWidth;
  TColorLookup& FLookup;
  int FDirection = 1, FColumn = 0;
};

// Floyd-Steinberg: each pixel's error (in sixteenths) goes 7 to the next pixel of the row,
// 3, 5 and 1 to the pixels below-behind, below and below-ahead.
class TFloydSteinbergEngine : public TDitherEngine {
 public:
  TFloydSteinbergEngine(int Width, TColorLookup& Lookup);
  int Dither(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) override;
  void NextLine() override;

 private:
  struct TChannel {
    std::vector<int> Errors;  // Width + 2 cells: cell k for column k - 1
    int Current = 0, Below = 0, BelowPrev = 0;
  };
  std::array<TChannel, 3> FCh;  // red, green, blue
  int FPos = 0;                 // the cell of the current pixel
};

// Octree colour quantizer: the pixels' colours in a tree of ColorBits levels, the deepest
// inner nodes folded into leaves while there are more than MaxColors leaves; each leaf
// gives the mean of its pixels.
class TColorQuantizer {
 public:
  TColorQuantizer(int MaxColors, int ColorBits);
  ~TColorQuantizer();
  TColorQuantizer(const TColorQuantizer&) = delete;
  TColorQuantizer& operator=(const TColorQuantizer&) = delete;
  // Adds the pixels of a bitmap (read at 24 bits).
  void ProcessImage(const TBitmap& Bitmap);
  void AddColor(uint8_t Red, uint8_t Green, uint8_t Blue);
  int ColorCount() const { return FLeafCount; }
  // The leaves' colours, depth first with children in index order.
  TPalette GetColorTable() const;

 private:
  struct TNode;
  TNode* FTree = nullptr;
  int FLeafCount = 0, FMaxColors, FColorBits;
  std::vector<TNode*> FReducible;  // per level: the head of its reducible inner nodes
  void Reduce();
};

// The 216-entry cube: entry R * 36 + G * 6 + B has the levels times 51.
TPalette CreateColorCubePalette();
// The system's default palette: 20 static colours (10 first, 10 last), black between.
TPalette SystemPalette();
// The engine palette: the system's colours around a 215-colour cube and 21 greys.
TPalette EnginePalette();
// A palette made by the quantizer from the bitmap: Colors entries, or with the system's
// colours kept 256 entries, the quantizer's Colors - 20 colours in entries 10 onwards.
TPalette BuildQuantizedPalette(const TBitmap& Bitmap, int Colors, int Bits, bool KeepSystemColors);
// A new 8-bit bitmap with the mode's palette (a 24-bit copy for rdKeep24Bit); the source
// is left as it is.
std::unique_ptr<TBitmap> ReduceBitmapColors(const TBitmap& Bitmap, TReductionMode Reduction, TDitherMode Dither);
// Reduces Width x Height pixels of three bytes each (red, green, blue) to a palette of at
// most MaxColors (1 to 256) entries made by the octree quantizer (8 levels), each pixel to
// the nearest entry or with Floyd-Steinberg. Skip, when not empty, holds one flag a pixel:
// those pixels give no colour to the palette and get index 0 (the caller gives them their
// own). Indexes receives one byte a pixel. Returns the palette (at least one entry).
TPalette QuantizePixels(const uint8_t* Rgb, int Width, int Height, const std::vector<bool>& Skip,
                        int MaxColors, TDitherMode Dither, uint8_t* Indexes);
// The bitmap as a screen of ScreenBits bits per pixel shows it: a copy on deeper screens
// (or a picture already 8-bit), else reduced with Floyd-Steinberg to the engine palette (8
// bits) or the system's colours. Null for an empty bitmap.
std::unique_ptr<TBitmap> ReduceBitmapForScreen(const TBitmap& Bitmap, int ScreenBits);

}  // namespace vellumo
