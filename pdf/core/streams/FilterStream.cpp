/*
 * Routes reads to the decoder and writes to the encoder, while position, platform stream and
 * closing go to the stream below. Until a derived class sets FDecoder or FEncoder, reads give -1
 * and writes 0. The end-of-data variant sets neither and draws its single characters from the
 * undecoded source.
 */
#include "pdf/core/streams/FilterStream.h"

#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {

TkvFilterStream::TkvFilterStream(TkvStream* AStream, bool AStreamOwned)
    : FStream(AStream), FStreamOwned(AStreamOwned) {
  // The forwarding methods use FStream unchecked, so null is refused here.
  if (!FStream) throw ExInvalidStream();
}

TkvFilterStream::~TkvFilterStream() {
  // The decoder and encoder read from and write to FStream: they go first.
  FEncoder.reset();
  // Left to implicit member destruction, both would go only after the release below.
  FDecoder.reset();
  if (FStreamOwned) ReleaseStream(FStream);
}

int32_t TkvFilterStream::LookChar() { return FDecoder ? FDecoder->LookChar() : -1; }

int32_t TkvFilterStream::GetChar() { return FDecoder ? FDecoder->GetChar() : -1; }

int32_t TkvFilterStream::ReadRawChar() { return FDecoder ? FDecoder->ReadRawChar() : -1; }

// Without a decoder nothing happens: FStream is not reset from here.
void TkvFilterStream::Reset() {
  if (FDecoder) FDecoder->Reset();
}

void TkvFilterStream::ReleaseBuffers() {
  if (FDecoder) FDecoder->ReleaseBuffers();
  FStream->ReleaseBuffers();
}

// Counts encoded bytes below, not decoded ones, so a decoder that reads ahead moves it early.
int64_t TkvFilterStream::GetPosition() { return FStream->GetPosition(); }

TStream* TkvFilterStream::GetTStream() { return FStream->GetTStream(); }

TkvStream* TkvFilterStream::GetBaseStream() { return FStream->GetBaseStream(); }

TkvStream* TkvFilterStream::GetUndecodedStream() { return FStream->GetUndecodedStream(); }

void TkvFilterStream::Close() { FStream->Close(); }

int32_t TkvFilterStream::Write(const void* Buffer, int32_t Count) {
  return FEncoder ? FEncoder->Write(Buffer, Count) : 0;
}

// Calls the virtual buffer form, so a derived override of that serves strings too.
int32_t TkvFilterStream::Write(const std::string& Buffer) {
  return Write(static_cast<const void*>(Buffer.data()), static_cast<int32_t>(Buffer.size()));
}

int32_t TkvFilterStream::Write(TkvStream* OutStream, int32_t Count) {
  return FEncoder ? FEncoder->Write(OutStream, Count) : 0;
}

bool TkvFilterStream::CheckPassword(TkvEncryptionSettings* Settings, const std::string& Password) {
  return FDecoder ? FDecoder->CheckPassword(Settings, Password) : false;
}

// ---- TkvEOFStream ----

TkvEOFStream::TkvEOFStream(TkvStream* AStream, bool AStreamOwned)
    : TkvFilterStream(AStream, AStreamOwned) {}

int32_t TkvEOFStream::GetChar() { return GetUndecodedStream()->GetChar(); }

int32_t TkvEOFStream::Read(void*, int32_t) { return 0; }

int32_t TkvEOFStream::Write(const void*, int32_t) { return 0; }

int32_t TkvEOFStream::Write(const std::string&) { return 0; }

int32_t TkvEOFStream::Write(TkvStream*, int32_t) { return 0; }

int32_t TkvEOFStream::Write(uint8_t) { return 0; }

// With no decoder set, the inherited Reset would do nothing, so the stream below is reset
// directly.
void TkvEOFStream::Reset() { FStream->Reset(); }

}  // namespace vellumo
