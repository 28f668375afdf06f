/*
 * Connects a source stream, a decoder core and an optional predictor into one read path. Install
 * chooses the end of the chain that Read pulls from, so it must run before Read, Reset or
 * ReleaseBuffers.
 */
#include "pdf/core/streams/CoreDecode.h"

#include "pdf/core/streams/Predictor.h"
#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {

int32_t TkvStreamSource::Pull(uint8_t* Buf, int32_t Max) {
  if (!FStream) throw ExInvalidStream();
  return FStream->Read(static_cast<void*>(Buf), Max);
}

void TkvStreamSource::Rewind() {
  if (!FStream) throw ExInvalidStream();
  FStream->Reset();
}

TkvCoreDecode::TkvCoreDecode(TkvStream* AStream) : FSource(AStream) {
  if (!AStream) throw ExInvalidStream();
}

void TkvCoreDecode::Install(std::unique_ptr<TkvDecoderCore> ACore, int APredictor, int AColumns,
                            int AColors, int ABits) {
  FRaw = std::move(ACore);
  // FOut owns nothing; it points at the core unless a usable predictor takes its place below.
  FOut = FRaw.get();
  if (APredictor != 1) {
    auto pred =
        std::make_unique<TkvStreamPredictor>(FRaw.get(), APredictor, AColors, AColumns, ABits);
    // Unusable parameters: the decompressed bytes are delivered as they are.
    if (pred->IsOk()) {
      FPredictor = std::move(pred);
      FOut = FPredictor.get();
    }
  }
}

void TkvCoreDecode::Reset() {
  FRaw->Reset();
  // The predictor draws its input from FRaw, so both have to start over together.
  if (FPredictor) FPredictor->Reset();
}

void TkvCoreDecode::ReleaseBuffers() {
  FRaw->ReleaseBuffers();
  if (FPredictor) FPredictor->ReleaseBuffers();
}

int32_t TkvCoreDecode::Read(void* Buffer, int32_t Count) {
  // A null buffer or a count below 1 gives 0 without touching the decoder.
  if (Count <= 0 || !Buffer) return 0;
  return FOut->Read(static_cast<uint8_t*>(Buffer), Count);
}

}  // namespace vellumo
