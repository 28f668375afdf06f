// A stream filter presented as a kit stream: reads come decoded from the
// decoder, writes go encoded through the encoder into the stream below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdf/core/streams/DecodeIntf.h"
#include "pdf/core/streams/EncodeIntf.h"
#include "pdf/core/streams/Stream.h"

namespace vellumo {

class TkvEncryptionSettings;

// Base of the concrete filter streams. A concrete stream creates its decoder
// over the source (and, where the filter has one, its encoder writing into the
// same stream) in its constructor and reports its own GetType.
//
// Ownership: the filter stream owns its decoder and encoder. When created
// owning its source (AStreamOwned), it drops its reference to the source when
// destroyed (after the decoder and encoder are gone), so freeing the top of a
// filter chain frees the whole chain.
class TkvFilterStream : public TkvStream {
 public:
  TkvFilterStream(TkvStream* AStream, bool AStreamOwned);
  ~TkvFilterStream() override;

  using TkvStream::Read;
  using TkvStream::Write;
  // Decoded bytes; -1 when there is no decoder.
  int32_t LookChar() override;
  int32_t GetChar() override;
  int32_t ReadRawChar() override;
  void Reset() override;
  // The decoder's working memory and that of the chain below.
  void ReleaseBuffers() override;
  int64_t GetPosition() override;
  TStream* GetTStream() override;
  TkvStream* GetBaseStream() override;
  TkvStream* GetUndecodedStream() override;
  void Close() override;
  // A filter stream cannot seek.
  void SetPosition(int64_t, TSeekOrigin) override {}
  // The decoded size is not known in advance.
  int64_t GetSize() override { return 0; }
  // Writes go through the encoder (0 when there is none).
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t Write(const std::string& Buffer) override;
  int32_t Write(TkvStream* OutStream, int32_t Count) override;
  virtual bool CheckPassword(TkvEncryptionSettings* Settings, const std::string& Password);

  // The stream below: the encoded data when reading, the destination when writing.
  TkvStream* GetNextStream() { return FStream; }
  TkvDecode* GetDecoder() { return FDecoder.get(); }
  TkvEncodeBase* GetEncoder() { return FEncoder.get(); }
  bool GetStreamOwned() const { return FStreamOwned; }

 protected:
  std::unique_ptr<TkvEncodeBase> FEncoder;
  std::unique_ptr<TkvDecode> FDecoder;
  TkvStream* FStream;
  bool FStreamOwned;
};

// The stream put in place of a filter that cannot be decoded: its data reads as
// empty (LookChar -1, block reads 0, size 0), while GetChar still passes the
// undecoded bytes of the source through.
class TkvEOFStream : public TkvFilterStream {
 public:
  // Normally never owns its source; AStreamOwned lets a chain builder hand the
  // chain below over to it, so that it is freed with the top.
  explicit TkvEOFStream(TkvStream* AStream, bool AStreamOwned = false);

  using TkvFilterStream::Read;
  using TkvFilterStream::Write;
  int32_t LookChar() override { return -1; }
  int32_t GetChar() override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t Write(const std::string& Buffer) override;
  int32_t Write(TkvStream* OutStream, int32_t Count) override;
  int32_t Write(uint8_t AByte) override;
  void Reset() override;
  TkvStreamType GetType() override { return stWeird; }
};

}  // namespace vellumo
