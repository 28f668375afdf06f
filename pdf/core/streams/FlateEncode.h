// Flate encoding through zlib's deflate at its fastest level (zlib level 1),
// giving an RFC 1950 zlib stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "pdf/core/streams/EncodeIntf.h"
#include "pdf/core/streams/Stream.h"

namespace vellumo {

// Compresses everything ReadInput yields (it fills a buffer and returns the
// count, 0 at the end) and hands each compressed block to WriteOutput.
// A zlib failure raises ExCompressionError with zlib's message.
void FlateCompress(const std::function<size_t(uint8_t*, size_t)>& ReadInput,
                   const std::function<void(const uint8_t*, size_t)>& WriteOutput);

// Compresses Size bytes of Data into a new zlib stream.
std::vector<uint8_t> FlateCompressBytes(const uint8_t* Data, size_t Size);

// The Flate encoder of the kit; FStream is the stream it was created with.
class TkvFlateEncode : public TkvEncode {
 public:
  explicit TkvFlateEncode(TkvStream* AStream) : FStream(AStream) {}
  // Compresses the whole content of the platform stream under FStream, from
  // its start, into the platform stream under OutStream at its position (Count
  // is not used). Returns the number of compressed bytes written.
  int32_t Write(TkvStream* OutStream, int32_t Count) override;
  // Compresses the first Count bytes of Buffer and writes them to FStream;
  // returns the number of compressed bytes written.
  int32_t Write(const void* Buffer, int32_t Count) override;

 private:
  TkvStream* FStream;
};

}  // namespace vellumo
