// Encoders and decoders between file bytes and TRawImage, one pair per format. The
// image classes are built on these; they work on whole buffers in memory, never on
// streams, so the libraries see no per-byte callbacks into our stream classes. The row
// encoders hand the file over in pieces of their own buffer, from code that catches what
// the receiver throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codecs/RawImage.h"

namespace vellumo {

class TBitmap;

namespace codecs {

// Where an encoder hands each piece of the file as it is made.
using TEncodedWrite = void (*)(void* Ctx, const uint8_t* Data, size_t Size);

// ---- JPEG ----
struct TJPEGDecodeOptions {
  int ScaleDenom = 1;        // 1, 2, 4 or 8: the picture is decoded at 1/ScaleDenom of its size
  bool Grayscale = false;    // decode colour pictures as grey
  bool Quantize256 = false;  // decode colour pictures to at most 256 palette colours
  bool Smoothing = true;     // fancy upsampling and block smoothing
};
struct TJPEGInfo {
  int32_t Width = 0, Height = 0;
  int Components = 0;  // 1 grey, 3 colour, 4 CMYK
  bool Progressive = false;
  double XDPI = 0, YDPI = 0;
};
TJPEGInfo ReadJPEGInfo(const uint8_t* Data, size_t Size);
// Checks the structure of JPEG data before they are passed on untouched, at the speed of
// a byte search (no Huffman decoding): the markers in order up to the end-of-image marker,
// a frame header, every scan's entropy-coded segment found, and each scan at least as long
// as the fewest bits its blocks can be coded in (so a header declaring far more pixels than
// the data hold is caught). Raises EJPEG naming the fault: data cut short, a header larger
// than its data, no frame or no scan.
void CheckJPEG(const uint8_t* Data, size_t Size);
TRawImage DecodeJPEG(const uint8_t* Data, size_t Size, const TJPEGDecodeOptions& Options);
// Quality 1..100; Grayscale writes one component. Alpha is dropped.
std::vector<uint8_t> EncodeJPEG(const TRawImage& Image, int Quality, bool Grayscale);
// The same from rows handed over one at a time, the file going to Write piece by piece as it
// is made (Write may throw; the encoding then fails with its exception), so that neither the
// picture nor the file is held whole.
void EncodeJPEG(const TRawRows& Rows, int Quality, bool Grayscale, TEncodedWrite Write, void* Ctx);

// ---- PNG ----
struct TPNGData {
  TRawImage Color;             // rpGray8, rpRGB24 or rpIndexed8 (palette may carry alpha)
  std::vector<uint8_t> Alpha;  // Width x Height alpha plane, empty when opaque
  int BitDepth = 8;            // bit depth of the file's samples (1, 2, 4, 8, 16)
};
TPNGData DecodePNG(const uint8_t* Data, size_t Size);
// Alpha: a Width x Height plane, or empty for an opaque picture.
std::vector<uint8_t> EncodePNG(const TRawImage& Color, const std::vector<uint8_t>& Alpha);
// A bitmap's colours as an opaque PNG, the rows of 24- and 32-bit bitmaps taken straight
// from the bitmap (the fourth byte is not taken as alpha).
std::vector<uint8_t> EncodeBitmapPNG(const TBitmap& Bitmap);
// The same, each piece of the file handed to Write as it is made (Write may throw; the
// encoding then fails), so that the whole file is never held.
using TPngWrite = TEncodedWrite;
void EncodeBitmapPNG(const TBitmap& Bitmap, TPngWrite Write, void* Ctx);

// ---- GIF ----
struct TGIFFrameData {
  int32_t Left = 0, Top = 0;
  TRawImage Image;   // rpIndexed8 with the frame's colour table (transparent entry alpha 0)
  int DelayCs = 0;   // hundredths of a second
  int Disposal = 0;  // 0 unspecified, 1 keep, 2 restore background, 3 restore previous
  int TransparentIndex = -1;
  bool Interlaced = false;
};
struct TGIFData {
  int32_t Width = 0, Height = 0;  // logical screen
  std::vector<uint32_t> GlobalPalette;
  int BackgroundIndex = 0;
  int LoopCount = -1;  // -1 no loop extension, 0 forever
  std::vector<TGIFFrameData> Frames;
};
TGIFData DecodeGIF(const uint8_t* Data, size_t Size);
std::vector<uint8_t> EncodeGIF(const TGIFData& Gif);
// Composes the frames onto the logical screen one after the other, applying each
// frame's disposal before the next: Next() gives frame 0, then 1, ... as rpRGBA32.
class TGIFComposer {
 public:
  explicit TGIFComposer(const TGIFData& Gif);
  bool AtEnd() const { return FNext >= FGif.Frames.size(); }
  const TRawImage& Next();

 private:
  const TGIFData& FGif;
  size_t FNext = 0;
  TRawImage FCanvas;
  TRawImage FSaved;
  int FPendingDisposal = 0;
};

// ---- TIFF ----
struct TTIFFPageInfo {
  uint64_t Offset = 0;            // file offset of the page's image directory
  int32_t Width = 0, Height = 0;  // -1 when beyond what we decode
  int BitsPerSample = 0, SamplesPerPixel = 0;
  double XDPI = 0, YDPI = 0;
};
// Every page (image directory) in one pass over the directory chain; raises ETIFFError
// for data that are no TIFF or hold no page. A damaged directory ends the list, and sets
// *ChainBroken when given (the file had more pages than could be read).
std::vector<TTIFFPageInfo> ReadTIFFPages(const uint8_t* Data, size_t Size,
                                         bool* ChainBroken = nullptr);
// Decodes the page whose directory ReadTIFFPages found.
TRawImage DecodeTIFFPage(const uint8_t* Data, size_t Size, const TTIFFPageInfo& Page);
// Writes every page as one image directory. Bilevel pages (a two-entry black and white
// palette) are written as 1 bit with CCITT group 4, all others with LZW.
std::vector<uint8_t> EncodeTIFF(const std::vector<const TRawImage*>& Pages);

}  // namespace codecs
}  // namespace vellumo
