// Flate encoding through zlib's deflate at its fastest level (zlib level 1),
// giving an RFC 1950 zlib stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vellumo {

// Compresses everything ReadInput yields (it fills a buffer and returns the
// count, 0 at the end) and hands each compressed block to WriteOutput.
// A zlib failure raises ExCompressionError with zlib's message.
void FlateCompress(const std::function<size_t(uint8_t*, size_t)>& ReadInput,
                   const std::function<void(const uint8_t*, size_t)>& WriteOutput);

// Compresses Size bytes of Data into a new zlib stream.
std::vector<uint8_t> FlateCompressBytes(const uint8_t* Data, size_t Size);

}  // namespace vellumo
