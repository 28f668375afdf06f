// TGif: the HTML engine's own GIF decoder. It reads GIF87a and GIF89a data, decodes every
// image with its LZW coder and composes all frames into one wide strip bitmap, frame i in
// the i-th cell of the logical-screen width, with a matching transparency mask. It is
// forgiving: once an image's pixels exist, a later error ends reading and keeps what was
// read. Errors are raised as EInvalidGraphicOperation "TGif: <text>"; the last one raised
// is kept (GifLastError).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace vellumo::html {

class EInvalidGraphicOperation : public EInvalidGraphic {
 public:
  EInvalidGraphicOperation(int32_t Number, std::string Message)
      : EInvalidGraphic(std::move(Message)), FNumber(Number) {}
  int32_t Number() const { return FNumber; }

 private:
  int32_t FNumber;
};

// The text of an error number (0 to 27); "" outside.
const char* GifErrorText(int32_t Number);
// The number and the whole message of the last error a TGif raised (0 and "" after a load
// that raised none).
int32_t GifLastErrorNumber();
const std::string& GifLastErrorText();

class TGif {
 public:
  struct TColorTable {
    int32_t Size = 0;
    std::array<uint32_t, 256> Colors{};  // red in the lowest byte, then green, then blue
  };
  struct TExtension {
    uint8_t Label = 0;
    // Graphic control (0xF9).
    uint8_t Disposal = 0;
    bool UserInput = false, TransparentFlag = false;
    uint16_t Delay = 0;
    uint8_t TransparentIndex = 0;
  };
  struct TImageDescriptor {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    bool LocalColorValid = false, Interlaced = false, Sorted = false;
    int32_t LocalColorTable = -1;  // the colour table the image uses (its own or the global one)
    int32_t LZWSize = 0;
    std::vector<TExtension> Extensions;
    std::vector<uint8_t> Pixels;  // Width x Height colour indices, row by row
  };

  TGif();
  ~TGif();
  TGif(const TGif&) = delete;
  TGif& operator=(const TGif&) = delete;

  // Reads a whole GIF from the stream's position 0.
  void LoadFromStream(TStream& Source);
  void LoadFromBytes(const uint8_t* Data, size_t Size);
  void FreeImage();

  std::string Signature() const { return FSignature; }
  int32_t ImageCount() const { return int32_t(FImages.size()); }
  int32_t ColorTableCount() const { return int32_t(FColorTables.size()); }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t LoopCount() const { return FLoopCount; }  // -1 when the data give none
  bool Transparent() const;
  static constexpr uint32_t TransparentColor = 1509157;

  // Per image, from 0; error 15 for an index out of range.
  const TImageDescriptor& ImageDescriptorAt(int32_t I) const;
  int32_t ImageLeft(int32_t I) const { return ImageDescriptorAt(I).Left; }
  int32_t ImageTop(int32_t I) const { return ImageDescriptorAt(I).Top; }
  int32_t ImageWidth(int32_t I) const { return ImageDescriptorAt(I).Width; }
  int32_t ImageHeight(int32_t I) const { return ImageDescriptorAt(I).Height; }
  // Hundredths of a second; 1 when the image has no delay or 0.
  int32_t ImageDelay(int32_t I) const;
  int32_t ImageDisposal(int32_t I) const;
  // -1 when the image has no transparent colour.
  int32_t ImageTransparentIndex(int32_t I) const;

  // The strip: Width x ImageCount wide, Height high, pf24bit, frame i in cell i, each frame
  // drawn over the picture before it. Mask (same size, pf24bit): white where transparent,
  // black where opaque; null when no image is transparent. Error 25 when the strip would
  // need more than 200,000,000 bytes (100,000,000 when transparent).
  // Frames, when given, limits the strip to that many first frames (1: the still picture).
  std::unique_ptr<TBitmap> GetStripBitmap(std::unique_ptr<TBitmap>& Mask, int32_t Frames = -1) const;

 private:
  std::string FSignature = "------";
  int32_t FWidth = 0, FHeight = 0;
  bool FGlobalColorValid = false;
  int32_t FGlobalColorTable = -1;
  std::vector<TColorTable> FColorTables;
  std::vector<TImageDescriptor> FImages;
  std::vector<TExtension> FPending;
  int32_t FLoopCount = -1;
};

}  // namespace vellumo::html
