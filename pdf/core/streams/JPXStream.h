// The JPXDecode filter as a kit stream: reads pass the JPEG 2000 codestream through
// unchanged; GetDecodedImage decodes it into pixels, GetDecodedStream into a 24-bit
// Windows bitmap file. Neither needs the graphics layer.
#pragma once

#include "pdf/core/streams/FilterStream.h"
#include "pdf/render/JPXDecoder.h"

namespace vellumo {

class TkvJPXStream : public TkvFilterStream {
 public:
  TkvJPXStream(TkvStream* AStream, bool AStreamOwned);

  TkvStreamType GetType() override { return stJPX; }
  int64_t GetSize() override { return 0; }
  // The whole image decoded (see kvDecodeJPX); raises EJpeg2000Error when it cannot be.
  TkvJPXImage GetDecodedImage();
  // Decodes the whole image into a 24-bit bitmap file written into AStream from its start;
  // AStream is left at position 0. A load failure is raised after the (empty or partial)
  // bitmap file has been written.
  void GetDecodedStream(TStream& AStream);
};

}  // namespace vellumo
