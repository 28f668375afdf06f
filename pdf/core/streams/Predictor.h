// Row predictors that follow Flate and LZW decoding: TIFF horizontal
// differencing (Predictor 2) and the PNG row filters (Predictor 10 and above,
// one tag byte per row).
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/core/streams/DecodeBuffer.h"

namespace vellumo {

// Undoes prediction on the raw output of another decoder core, row by row.
// Usable (IsOk) only when width, components and bits are positive, a row of
// width times components times bits bits fits in a signed 32-bit count and a
// pixel takes at most MaxPixelBytes bytes. The row buffers grow with the data
// actually read, so absurd parameters on a short stream cost no memory.
class TkvStreamPredictor : public TkvDecoderCore {
 public:
  static constexpr int32_t MaxPixelBytes = 4096;
  // A row cut short by the end of the data is completed with zeros up to this length.
  static constexpr int32_t MaxPaddedRow = 16 << 20;

  // ARaw is the decoder whose unpredicted output is read; it is not owned and
  // its owner resets it together with the predictor.
  TkvStreamPredictor(TkvDecoderCore* ARaw, int APredictor, int AComponents, int AWidth, int ABits);

  bool IsOk() const { return FOk; }

 protected:
  int32_t Produce(uint8_t* Out, int32_t Max) override;
  void RestartDecoding() override;
  void ReleaseWorkspace() override;

 private:
  bool FillLine();
  void UndoPNG(int Tag, int32_t Count);
  void UndoTIFF(int32_t Count);
  void Grow(std::vector<uint8_t>& Line, size_t Size);

  TkvCoreSource FRawSource;
  int FPredictor;
  int FWidth;
  int FComps;
  int FBits;
  int64_t FValues = 0;             // components in one row
  int32_t FPixBytes = 0;           // bytes per pixel, at least 1
  int32_t FRowBytes = 0;           // zero margin plus the row's data bytes
  int32_t FLineIndex = 0;          // next byte of FLine to hand out
  int32_t FLineEnd = 0;            // end of the bytes of FLine to hand out
  std::vector<uint8_t> FLine;      // current row, FPixBytes zero bytes first (grows with the data)
  std::vector<uint8_t> FPrevLine;  // the row before it (PNG)
  bool FOk = false;
  bool FIsEOF = false;
};

}  // namespace vellumo
