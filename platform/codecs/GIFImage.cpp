/*
 * Keeps a GIF as decoded frames and turns bitmaps into frames and frames into bitmaps. Loading and
 * saving go through the codec on whole buffers in memory. A frame is shown by composing all frames
 * up to it, and the composer is kept between calls so that playing forward does not start over.
 * That composer refers to the stored frames, so code that changes them must drop it and set
 * FComposed back to -1.
 */
#include "platform/codecs/GIFImage.h"

#include <gif_lib.h>

#include <cstring>
#include <unordered_map>

#include "platform/codecs/BitmapBridge.h"
#include "platform/codecs/StreamHelpers.h"
#include "platform/graphics/ColorReduction.h"

namespace vellumo {

TGIFImage::TGIFImage() = default;
TGIFImage::~TGIFImage() = default;

const codecs::TGIFFrameData& TGIFImage::Frame(int Index) const {
  if (Index < 0 || size_t(Index) >= FGif.Frames.size())
    throw EGIFError("GIF error: frame index out of range");
  return FGif.Frames[size_t(Index)];
}

void TGIFImage::Clear() {
  FComposer.reset();
  FComposed = -1;
  FGif = codecs::TGIFData();
}

void TGIFImage::LoadFromStream(TStream& Stream) {
  const std::vector<uint8_t> Data = codecs::ReadRest(Stream);
  codecs::TGIFData Gif = codecs::DecodeGIF(Data.data(), Data.size());
  // Decoding comes first, so data that cannot be read leaves the present picture in place.
  Clear();
  FGif = std::move(Gif);
}

void TGIFImage::SaveToStream(TStream& Stream) {
  const std::vector<uint8_t> Out = codecs::EncodeGIF(FGif);
  Stream.WriteBuffer(Out.data(), int64_t(Out.size()));
}

void TGIFImage::LoadFromFile(const std::string& FileName) {
  TFileStream S(FileName, fmOpenRead);
  LoadFromStream(S);
}

void TGIFImage::SaveToFile(const std::string& FileName) {
  // Encoded before the file is created, so a failed encoding does not overwrite an existing file.
  const std::vector<uint8_t> Out = codecs::EncodeGIF(FGif);
  TFileStream S(FileName, fmCreate);
  S.WriteBuffer(Out.data(), int64_t(Out.size()));
}

void TGIFImage::Assign(const TGIFImage& Source) {
  // Clear would otherwise empty the source before it is copied.
  if (&Source == this) return;
  Clear();
  FGif = Source.FGif;
}

void TGIFImage::Assign(const TBitmap& Source) {
  Clear();
  AddFrame(Source);
}

bool TGIFImage::GetTransparent() const {
  for (const auto& F : FGif.Frames)
    if (F.TransparentIndex >= 0) return true;
  return false;
}

// Palette bitmaps are taken as they are. Others get an exact palette if their colours fit, or a
// quantized one if not, and fully transparent pixels are then pointed at an entry of their own.
void TGIFImage::AddFrame(const TBitmap& Source, int DelayMs, TGIFDisposal Disposal, int Left,
                         int Top) {
  TRawImage Raw = codecs::RawFromBitmap(Source, true);
  if (Raw.Empty()) throw EGIFError("GIF error: cannot take an empty bitmap");
  if (Left < 0 || Top < 0 || int64_t(Left) + Raw.Width > 65535 || int64_t(Top) + Raw.Height > 65535)
    throw EGIFError("GIF error: frame does not fit a GIF's logical screen");
  codecs::TGIFFrameData F;
  F.Left = Left;
  F.Top = Top;
  // Rounded to hundredths of a second: 25 ms gives 3, 4 ms gives 0.
  F.DelayCs = DelayMs > 0 ? (DelayMs + 5) / 10 : 0;
  F.Disposal = int(Disposal);
  const size_t N = size_t(Raw.Width) * size_t(Raw.Height);
  // Fully transparent pixels share one colour-table entry; the rest keep their colour.
  std::vector<bool> Hidden;
  if (Raw.Format == rpRGBA32) {
    Hidden.resize(N);
    // Only alpha 0 counts as transparent; a half-transparent pixel becomes opaque.
    for (size_t i = 0; i < N; ++i) Hidden[i] = Raw.Pixels[4 * i + 3] == 0;
  }
  // An empty Rgb marks the case where the indexed picture is used directly.
  TRawImage Rgb = Raw.Format == rpIndexed8 && Raw.Palette.size() <= 256 ? TRawImage()
                                                                        : Raw.ConvertedTo(rpRGB24);
  TRawImage& Out = F.Image;
  if (Rgb.Empty()) {
    Out = std::move(Raw);
    for (uint32_t& C : Out.Palette) C |= 0xFF000000u;
  } else {
    std::unordered_map<uint32_t, uint8_t> Index;
    Out.Allocate(Rgb.Width, Rgb.Height, rpIndexed8, "GIF error");
    const size_t Limit = Hidden.empty() ? 256 : 255;  // keep one entry for transparency
    bool Fits = true;
    for (size_t i = 0; i < N && Fits; ++i) {
      if (!Hidden.empty() && Hidden[i]) continue;
      const uint32_t C = 0xFF000000u | (uint32_t(Rgb.Pixels[3 * i]) << 16) |
                         (uint32_t(Rgb.Pixels[3 * i + 1]) << 8) | Rgb.Pixels[3 * i + 2];
      auto It = Index.find(C);
      if (It == Index.end()) {
        // Without hidden pixels 256 colours still fit; the 257th sends the picture to the
        // quantizer.
        if (Out.Palette.size() == Limit) {
          Fits = false;
          break;
        }
        It = Index.emplace(C, uint8_t(Out.Palette.size())).first;
        Out.Palette.push_back(C);
      }
      Out.Pixels[i] = It->second;
    }
    if (!Fits) {
      // More colours than a table holds: the octree's palette; hidden pixels take no entry.
      TPalette Table = QuantizePixels(Rgb.Pixels.data(), Rgb.Width, Rgb.Height, Hidden, int(Limit),
                                      FDithering ? dmFloydSteinberg : dmNearest, Out.Pixels.data());
      // The quantizer has rewritten the pixels, so the partly built palette no longer matches
      // them.
      Out.Palette.clear();
      for (const TRGBQuad& Q : Table)
        Out.Palette.push_back(0xFF000000u | (uint32_t(Q.rgbRed) << 16) | (uint32_t(Q.rgbGreen) << 8) |
                              Q.rgbBlue);
    }
    if (!Hidden.empty()) {
      for (bool C : Hidden)
        if (C) {
          // Added last and only if some pixel is hidden. Limit was 255, so the index is at most
          // 255 and fits a byte.
          F.TransparentIndex = int(Out.Palette.size());
          Out.Palette.push_back(0x00000000u);
          break;
        }
      if (F.TransparentIndex >= 0)
        for (size_t i = 0; i < N; ++i)
          if (Hidden[i]) Out.Pixels[i] = uint8_t(F.TransparentIndex);
    }
  }
  // The logical screen only grows: a frame 100 wide at Left 20 needs at least 120.
  FGif.Width = std::max(FGif.Width, Left + Out.Width);
  FGif.Height = std::max(FGif.Height, Top + Out.Height);
  // The first frame makes the GIF loop forever unless a count is already set.
  if (FGif.Frames.empty() && FGif.LoopCount < 0) FGif.LoopCount = 0;
  FGif.Frames.push_back(std::move(F));
  FComposer.reset();
  FComposed = -1;
}

void TGIFImage::FrameToBitmap(int Index, TBitmap& Dest) {
  Frame(Index);  // range check
  // After frame 5, asking for 7 composes just 6 and 7, while asking for 5 or 3 starts again from
  // 0. Restarting on an equal index also ensures that the loop below runs and sets Canvas.
  if (!FComposer || FComposed >= Index) {
    FComposer = std::make_unique<codecs::TGIFComposer>(FGif);
    FComposed = -1;
  }
  const TRawImage* Canvas = nullptr;
  while (FComposed < Index) {
    Canvas = &FComposer->Next();
    ++FComposed;
  }
  const TRawImage& C = *Canvas;
  bool Opaque = true;
  // Looks at every fourth byte, the alpha. A fully opaque canvas goes out as 24-bit, without an
  // alpha channel.
  for (size_t i = 3; i < C.Pixels.size(); i += 4)
    if (C.Pixels[i] != 255) {
      Opaque = false;
      break;
    }
  if (Opaque)
    codecs::RawToBitmap(C.ConvertedTo(rpRGB24), Dest);
  else
    codecs::RawToBitmap(C, Dest);
  // The composer keeps its canvas for the next frame; a later call for an earlier frame
  // starts it again.
}

void TGIFImage::AssignTo(TBitmap& Dest) {
  if (Empty()) throw EGIFError("GIF error: no picture");
  FrameToBitmap(0, Dest);
}

}  // namespace vellumo
