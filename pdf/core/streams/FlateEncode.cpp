/*
 * Deflates data in a pull and push loop: one callback supplies input, another takes output, and
 * the loop itself works with two 65536-byte buffers whatever the total size. The stream-to-stream
 * Write plugs its reads and writes straight into that loop. The buffer Write gathers the whole
 * result through FlateCompressBytes first and then passes it to FStream in one call.
 */
#include "pdf/core/streams/FlateEncode.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {

namespace {

// zlib leaves msg null for some failures, so the general text for Code stands in.
std::string ZlibMessage(const z_stream& Z, int Code) {
  if (Z.msg) return Z.msg;
  const char* text = zError(Code);
  return text ? text : "";
}

// Ends the zlib stream however the block is left.
struct TDeflateGuard {
  z_stream* Z;
  ~TDeflateGuard() { deflateEnd(Z); }
};

}  // namespace

void FlateCompress(const std::function<size_t(uint8_t*, size_t)>& ReadInput,
                   const std::function<void(const uint8_t*, size_t)>& WriteOutput) {
  constexpr size_t Chunk = 65536;
  z_stream z;
  std::memset(&z, 0, sizeof z);
  int rc = deflateInit(&z, 1);
  if (rc != Z_OK) throw ExCompressionError(ZlibMessage(z, rc));
  // Set up only after deflateInit has succeeded; from here on an exception from either callback
  // also frees zlib's state.
  TDeflateGuard guard{&z};
  std::vector<uint8_t> in(Chunk), out(Chunk);
  bool finished = false;
  while (!finished) {
    size_t n = ReadInput(in.data(), Chunk);
    // An empty read is the sole end signal, so ReadInput must not return 0 while more data is to
    // come.
    int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(Chunk);
      rc = deflate(&z, flush);
      // Z_BUF_ERROR means no progress was possible, not failure: it comes up when the previous
      // round filled the output exactly and nothing is left to do.
      if (rc == Z_STREAM_ERROR || (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR))
        throw ExCompressionError(ZlibMessage(z, rc));
      size_t produced = Chunk - z.avail_out;
      if (produced) WriteOutput(out.data(), produced);
    } while (z.avail_out == 0);
    finished = rc == Z_STREAM_END;
  }
}

std::vector<uint8_t> FlateCompressBytes(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> result;
  result.reserve(Size / 2 + 64);
  size_t pos = 0;
  FlateCompress(
      [&](uint8_t* Buf, size_t Max) {
        // The last block is cut to what remains: with Size 70000 the reads give 65536, 4464 and
        // then 0, which ends the stream.
        size_t n = std::min(Max, Size - pos);
        if (n) std::memcpy(Buf, Data + pos, n);
        pos += n;
        return n;
      },
      [&](const uint8_t* Buf, size_t N) { result.insert(result.end(), Buf, Buf + N); });
  return result;
}

int32_t TkvFlateEncode::Write(TkvStream* OutStream, int32_t) {
  if (!FStream || !OutStream) throw ExInvalidStream();
  TStream* in = FStream->GetTStream();
  TStream* out = OutStream->GetTStream();
  if (in)
    in->Seek(0, soBeginning);
  else
    FStream->Reset();
  int64_t written = 0;
  FlateCompress(
      [&](uint8_t* Buf, size_t Max) -> size_t {
        // The platform stream is read directly when there is one; otherwise the kit stream's own
        // Read serves.
        int32_t n = in ? static_cast<int32_t>(in->Read(Buf, static_cast<int64_t>(Max)))
                       : FStream->Read(static_cast<void*>(Buf), static_cast<int32_t>(Max));
        return n > 0 ? static_cast<size_t>(n) : 0;
      },
      [&](const uint8_t* Buf, size_t N) {
        if (out)
          out->WriteBuffer(Buf, static_cast<int64_t>(N));
        else
          OutStream->Write(Buf, static_cast<int32_t>(N));
        written += static_cast<int64_t>(N);
      });
  // The count saturates: 3000000000 bytes written are reported as 2147483647.
  return static_cast<int32_t>(std::min<int64_t>(written, INT32_MAX));
}

int32_t TkvFlateEncode::Write(const void* Buffer, int32_t Count) {
  if (!FStream) throw ExInvalidStream();
  // A null Buffer is accepted with Count 0, which still writes a complete zlib stream holding no
  // data.
  if (Count < 0 || (!Buffer && Count > 0)) throw ExInvalidBuffer();
  std::vector<uint8_t> z =
      FlateCompressBytes(static_cast<const uint8_t*>(Buffer), static_cast<size_t>(Count));
  return FStream->Write(z.data(), static_cast<int32_t>(z.size()));
}

}  // namespace vellumo
