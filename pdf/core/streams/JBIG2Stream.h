// The JBIG2Decode filter as a kit stream: reads yield the decoded page bitmap, packed
// rows of 1-bit pixels with 1 meaning white, decoded with the global segments of the
// image's JBIG2Globals stream.
#pragma once

#include <cstdint>

#include "pdf/core/streams/FilterStream.h"

namespace vellumo {

class TkvPDArray;

class TkvJBIG2Stream : public TkvFilterStream {
 public:
  // A stream without a decoder: reading gives no data.
  TkvJBIG2Stream(TkvStream* Astream, bool StreamOwned);
  // A stream that decodes Astream with the global segments of globalCtx (may be null).
  // The decoder copies both streams at once.
  TkvJBIG2Stream(TkvStream* Astream, TkvStream* globalCtx, bool isWhiteHigh, bool StreamOwned);
  ~TkvJBIG2Stream() override;

  TkvStreamType GetType() override { return stJBIG2; }
  // The decoder's next byte, or -1 without a decoder.
  int32_t GetChar() override;
  int32_t LookChar() override;
  // Resets the source, then the decoder.
  void Reset() override;
  // Resets the source and returns it (undecoded).
  TkvStream* Stream();
  // A Decode array whose first element is 1 clears the white-high flag.
  void SetDecodeArray(TkvPDArray* ADecodeArray);
  bool isWhiteHigh() const { return FIsWhiteHigh; }
  TkvStream* getGlobalCtx() const { return FGlobalCtx; }
  // Keeps a reference of its own to AGlobalCtx.
  void setGlobalCtx(TkvStream* AGlobalCtx);
  // The image's /Width and /Height: the decoded page is never made larger than this.
  void SetImageSize(int64_t AWidth, int64_t AHeight);

 private:
  TkvStream* FGlobalCtx = nullptr;  // one reference held
  bool FIsWhiteHigh = true;
};

}  // namespace vellumo
