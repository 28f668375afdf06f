// TGIFImage: a GIF picture with all its frames. Each frame keeps its own rectangle,
// colour table, delay, disposal and transparent colour; a frame drawn into a bitmap is
// composed onto the logical screen over the frames before it, as a viewer shows it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/codecs/CodecCore.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

enum TGIFDisposal { dmNone = 0, dmNoDisposal = 1, dmBackground = 2, dmPrevious = 3 };

class TGIFImage {
 public:
  TGIFImage();
  ~TGIFImage();
  TGIFImage(const TGIFImage&) = delete;
  TGIFImage& operator=(const TGIFImage&) = delete;

  // Reads a GIF from the stream's position; raises EGIFError for data that are not a
  // readable GIF or whose image data are cut off (the picture is then left as it was).
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);

  void Assign(const TGIFImage& Source);
  // Replaces the picture by one frame made from the bitmap (see AddFrame).
  void Assign(const TBitmap& Source);
  // Frame 0 composed onto the logical screen (see FrameToBitmap).
  void AssignTo(TBitmap& Dest);

  // Appends a frame at (Left, Top) made from the bitmap. A bitmap of at most 256
  // colours keeps them exactly; more colours are reduced to a 256-colour table. Fully
  // transparent pixels of a 32-bit bitmap with alpha become the transparent colour.
  // The logical screen grows to hold the frame.
  void AddFrame(const TBitmap& Source, int DelayMs = 0, TGIFDisposal Disposal = dmNone,
                int Left = 0, int Top = 0);
  void Clear();
  // Whether AddFrame diffuses the error when it reduces a picture's colours (off at first).
  bool GetDithering() const { return FDithering; }
  void SetDithering(bool Value) { FDithering = Value; }

  bool Empty() const { return FGif.Frames.empty(); }
  int GetWidth() const { return FGif.Width; }  // logical screen
  int GetHeight() const { return FGif.Height; }
  int GetFrameCount() const { return int(FGif.Frames.size()); }
  // -1: no loop extension (played once); 0: loop forever; n: repeat n times.
  int GetLoopCount() const { return FGif.LoopCount; }
  void SetLoopCount(int Value) { FGif.LoopCount = Value; }
  // True when some frame has a transparent colour.
  bool GetTransparent() const;

  // Frame queries; Index from 0, EGIFError outside.
  int GetFrameLeft(int Index) const { return Frame(Index).Left; }
  int GetFrameTop(int Index) const { return Frame(Index).Top; }
  int GetFrameWidth(int Index) const { return Frame(Index).Image.Width; }
  int GetFrameHeight(int Index) const { return Frame(Index).Image.Height; }
  int GetFrameDelayMs(int Index) const { return Frame(Index).DelayCs * 10; }
  TGIFDisposal GetFrameDisposal(int Index) const { return TGIFDisposal(Frame(Index).Disposal & 3); }
  int GetFrameTransparentIndex(int Index) const { return Frame(Index).TransparentIndex; }
  // The frame's own pixels (palette indices) with its colour table.
  const TRawImage& GetFrameImage(int Index) const { return Frame(Index).Image; }

  // Frame Index as the viewer shows it: the logical screen with the earlier frames'
  // disposal applied and this frame drawn over it. pf32bit with straight alpha when the
  // picture has transparent parts (pixels nothing has covered are transparent), pf24bit
  // otherwise. Walking the frames in order costs one composition per frame.
  void FrameToBitmap(int Index, TBitmap& Dest);

 private:
  const codecs::TGIFFrameData& Frame(int Index) const;

  codecs::TGIFData FGif;
  // Composition state kept between FrameToBitmap calls, so frames in order compose once.
  std::unique_ptr<codecs::TGIFComposer> FComposer;
  int FComposed = -1;  // index of the frame FComposer showed last
  bool FDithering = false;
};

}  // namespace vellumo
