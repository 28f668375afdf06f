// The link between the decoder cores and the kit's decoder interface: a source
// that pulls blocks from a kit stream, and a TkvDecode that hands out the bytes
// of a core (optionally through a predictor).
#pragma once

#include <cstdint>
#include <memory>

#include "pdf/core/streams/DecodeBuffer.h"
#include "pdf/core/streams/DecodeIntf.h"
#include "pdf/core/streams/Stream.h"

namespace vellumo {

// Pulls encoded bytes in blocks from a kit stream (not owned); Rewind resets it.
class TkvStreamSource : public TkvFilterSource {
 public:
  explicit TkvStreamSource(TkvStream* AStream) : FStream(AStream) {}
  int32_t Pull(uint8_t* Buf, int32_t Max) override;
  void Rewind() override;
  TkvStream* GetStream() const { return FStream; }

 private:
  TkvStream* FStream;
};

// A decoder whose output comes from a core reading the kit stream it was
// created with. LookChar and GetChar go through the predictor when there is
// one; ReadRawChar always reads the core itself.
class TkvCoreDecode : public TkvDecode {
 public:
  int32_t LookChar() override { return FOut->LookChar(); }
  int32_t GetChar() override { return FOut->GetChar(); }
  int32_t ReadRawChar() override { return FRaw->GetChar(); }
  // Rewinds the source and starts decoding again.
  void Reset() override;
  void ReleaseBuffers() override;
  // Copies up to Count decoded bytes into Buffer; returns how many.
  int32_t Read(void* Buffer, int32_t Count);
  bool HasPredictor() const { return FPredictor != nullptr; }

 protected:
  // A missing source raises ExInvalidStream "Invalid Stream".
  explicit TkvCoreDecode(TkvStream* AStream);
  // Installs the core, and a predictor over it when APredictor is not 1 and
  // its parameters are usable.
  void Install(std::unique_ptr<TkvDecoderCore> ACore, int APredictor = 1, int AColumns = 1,
               int AColors = 1, int ABits = 8);

  TkvStreamSource FSource;
  std::unique_ptr<TkvDecoderCore> FRaw;
  std::unique_ptr<TkvDecoderCore> FPredictor;
  TkvDecoderCore* FOut = nullptr;
};

}  // namespace vellumo
