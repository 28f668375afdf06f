// TkvPDImage: one PDF image, an image XObject or an inline image. Reads its
// dictionary lazily under the full key or the inline abbreviation and decodes
// the samples (already decoded by the filter chain of the stream) into a
// platform bitmap: opaque, stencil-masked with the fill colour, colour-key
// masked, masked by a stencil image, or with an alpha channel from a soft mask.
// SaveToStream writes BMP, a raw PBM for one-bit grey images, or the JPEG bytes
// of a DCT image unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdf/core/streams/PDStream.h"
#include "pdf/core/streams/Stream.h"
#include "pdf/page/graphics/PDColorSpace.h"
#include "pdf/page/graphics/PDImageColorMap.h"
#include "pdf/page/xobject/PDXObject.h"

namespace vellumo {

class TBitmap;
class TStream;
class TkvPDState;
class TkvPDStream;

enum TkvIntentType { itAbsoluteColorimetric, itRelativeColorimetric, itSaturation, itPerceptual };
enum TkvOutFormat { ofBMP, ofPPM, ofPBM, ofJPEG };

struct TkvColorKeyRange {
  double MinRange[4] = {};
  double MaxRange[4] = {};
};

class TkvPDImage : public TkvPDXObject {
 public:
  // Images whose Width × Height exceed this are not decoded (a hostile header
  // cannot make the decoder allocate without bound).
  static constexpr int64_t kMaxPixels = 256ll * 1024 * 1024;
  // The largest block side SetDecodeSize averages (the block sums stay within 32 bits).
  static constexpr int32_t kMaxReduction = 256;

  TkvPDImage(TkvPDDocIntf* AParentDoc, TkvPDElement* AResource, TkvPDBaseObject* ABaseObject);
  ~TkvPDImage() override;

  int32_t GetWidth();
  void SetWidth(int32_t V) { FWidth = V; }
  int32_t GetHeight();
  void SetHeight(int32_t V) { FHeight = V; }
  int32_t GetBitsPerComponent();
  void SetBitsPerComponent(int32_t V) { FBitsPerComponent = V; }
  TkvIntentType GetIntent() const { return FIntentType; }
  void SetIntent(TkvIntentType V) { FIntentType = V; }
  bool GetImageMask();
  // The image's colour space: made from /ColorSpace, or a named space of the
  // resources; nullptr for none.
  TkvPDColorSpace* GetColorSpace();
  TkvStreamType GetImageType();
  // nullptr when the Decode array disagrees with the colour space or the depth is unusable.
  TkvPDImageColorMap* GetColorMap();
  // Frees the colour map (its tables take some kilobytes): a drawer that is done with the
  // image gives it back, and the next decoding builds it again.
  void ReleaseColorMap() {
    FColorMap.reset();
    FColorMapRead = false;
  }
  bool GetIsInlineImage() const { return FIsInlineImage; }
  void SetIsInlineImage(bool V) { FIsInlineImage = V; }
  bool GetInterpolate() const { return false; }
  TkvPDImage* GetSoftMask();
  int32_t GetAlphaComp();
  TkvPDImage* GetMask();
  bool GetHasColorKeyMask();
  bool GetIsSMaskMatteColor() const { return FIsSMaskMatteColor; }
  void SetIsSMaskMatteColor(bool V) { FIsSMaskMatteColor = V; }
  const TkvColorKeyRange& GetColorKeyRange() const { return FColorKeyRange; }
  // The resources the image's named colour space is looked up in.
  void SetColorSpaceResources(TkvPDElement* R) { FColorSpaceResources = R; }

  void SetState(TkvPDState* State) { FState = State; }
  // Keeps the stream object of an inline image alive with the image.
  void TakeOwnedStream(std::unique_ptr<TkvPDStream> S);
  // Decodes into OutBitmap (32 bits per pixel, B G R A, straight alpha).
  void SaveToBitmap(TBitmap& OutBitmap);
  // Lets SaveToBitmap average the samples down to W x H pixels (0 or the image's own size:
  // not at all) where the image is drawn that much smaller than its size; each pixel is the
  // mean of a block of whole samples (at most kMaxReduction a side), and the image's own
  // size is never held. Applies to opaque images without masks, the ones a page holds large
  // (scans, photos, inline images); others decode at their own size.
  void SetDecodeSize(int32_t W, int32_t H) {
    FDecodeW = W;
    FDecodeH = H;
  }
  // Where DecodeRows puts the picture's rows: 32 bits a pixel, B G R A, straight alpha.
  class TRowSink {
   public:
    virtual ~TRowSink() = default;
    // The size of the picture, before any of its rows.
    virtual void Start(int32_t W, int32_t H) = 0;
    // Where row Y goes (W x 4 bytes): rows come in order from 0, each once.
    virtual uint8_t* Row(int32_t Y) = 0;
  };
  // Whether SaveToBitmap decodes this image without masks or colour keys (and not through
  // the JPEG 2000 decoder), so that DecodeRows gives the same picture.
  bool GetDecodesByRows();
  // The size DecodeRows makes for an image averaged down to W x H (0: its own size).
  void GetDecodedSize(int32_t W, int32_t H, int32_t& OutW, int32_t& OutH);
  // The picture SaveToBitmap makes (with SetDecodeSize(W, H)) for an image GetDecodesByRows
  // accepts, handed to Sink a row at a time as it is decoded: the whole picture is never
  // held, only what Sink keeps.
  void DecodeRows(int32_t W, int32_t H, TRowSink& Sink);
  // Decodes and writes a BMP file; nothing when the image has no stream.
  void SaveToStream(TStream& Stream);
  // Writes the JPEG bytes (DCT, JpegAsJpeg), a raw PBM (one-bit grey) or a
  // 24-bit BMP, and tells which in OutFormat.
  void SaveToStream(TStream& Stream, bool JpegAsJpeg, TkvOutFormat& OutFormat);

 private:
  TkvPDStream* Stream() const;
  bool SizeUsable();
  void DecodeGray8(TBitmap& B);
  // OW x OH: the size to average the samples down to (see SetDecodeSize).
  void DecodeOpaque(TBitmap& B, int32_t OW = 0, int32_t OH = 0);
  void DecodeOpaqueRows(int32_t OW, int32_t OH, TRowSink& Sink);
  void DecodeStencilMask(TBitmap& B);
  void DecodeColorKeyMasked(TBitmap& B);
  void DecodeWithMaskImage(TBitmap& B);
  void DecodeWithSoftMask(TBitmap& B);
  // The image decoded as B G R (A = 255) at its own size, through the JPX
  // decoder for JPEG 2000 data.
  void DecodeColour(TBitmap& B, int32_t OW = 0, int32_t OH = 0);
  bool IsJPX();

  int32_t FWidth = -1;
  int32_t FHeight = -1;
  int32_t FBitsPerComponent = -1;
  int32_t FImageMask = -1;
  bool FHasImageMask = false;
  std::unique_ptr<TkvPDColorSpace> FColorSpace;
  bool FColorSpaceRead = false;
  TkvPDColorSpace* FNamedColorSpace = nullptr;
  std::unique_ptr<TkvPDImageColorMap> FColorMap;
  bool FColorMapRead = false;
  TkvIntentType FIntentType = itRelativeColorimetric;
  TkvPDState* FState = nullptr;
  std::unique_ptr<TkvPDImage> FSoftMask;
  bool FSoftMaskRead = false;
  TkvStream* FSoftMaskStream = nullptr;
  bool FIsInlineImage = false;
  std::unique_ptr<TkvPDImage> FMask;
  bool FMaskRead = false;
  bool FHasColorKeyMask = false;
  TkvColorKeyRange FColorKeyRange;
  double FSMaskMatteColour[4] = {};
  bool FIsSMaskMatteColor = false;
  TkvPDElement* FColorSpaceResources = nullptr;
  std::unique_ptr<TkvPDStream> FOwnedStream;
  int32_t FDecodeW = 0;
  int32_t FDecodeH = 0;
};

}  // namespace vellumo
