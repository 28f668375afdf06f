// A picture made ready for a page: JPEG data as they are, 8-bit RGB samples, or fax data.
#pragma once

#include <cstdint>
#include <string>

#include "pdf/page/draw/PDFaxEncoder.h"
#include "platform/codecs/RawImage.h"

namespace vellumo {

struct TkvImageData {
  enum TKind : uint8_t { ikRGB, ikJPEG, ikCCITT };
  TKind Kind = ikRGB;
  int32_t Width = 0;   // pixels
  int32_t Height = 0;
  uint8_t Components = 3;
  uint8_t Bits = 8;
  int32_t K = 0;                // /K of fax data
  bool AdobeInverted = false;   // a CMYK JPEG written by Adobe software (inverted samples)
  std::string Samples;          // the data as written (before Flate for RGB samples)
  // RGB samples of a picture that is not opaque everywhere: its alpha, one byte per pixel,
  // written as the image's soft mask. Empty for opaque pictures.
  std::string Alpha;
};

// The samples of a picture with alpha laid over white, as a page without transparency
// shows it; the alpha is dropped.
void kvFlattenOnWhite(TkvImageData& Img);

// Whether a picture has parts that are not opaque (it goes into a page with a soft mask).
bool kvHasTransparency(const TRawImage& Raw);

// The frame size and components of JPEG data; false when the data are no baseline or
// progressive 8-bit JPEG of 1, 3 or 4 components.
bool kvReadJPEGInfo(const std::string& Data, TkvImageData& Out);
// A PBM, PGM or PPM picture (plain or binary) as grey or RGB pixels; false when the data are
// no PNM file, EInvalidImage when they are a damaged one.
bool kvReadPNM(const std::string& Data, TRawImage& Out);
// The picture in Data, for the output format: JPEG data kept (iofBMP), other pictures
// decoded (EInvalidGraphic and its kinds when they cannot be) into RGB samples or fax data.
// RGB samples of a picture with transparent parts keep its alpha (Alpha); fax data are
// made from the picture laid over white.
TkvImageData kvPrepareImage(const std::string& Data, TkvImageOutFormat AOutFormat);

}  // namespace vellumo
