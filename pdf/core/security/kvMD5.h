// MD5 message digest (RFC 1321), used by the standard security handler for key
// derivation and by the writer for the file identifier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vellumo {

struct TkvMD5Context {
  uint32_t State[4];
  uint64_t Count;      // bytes hashed so far
  uint8_t Buffer[64];  // the block being filled
};

void MD5Init(TkvMD5Context& Context);
void MD5Update(TkvMD5Context& Context, const void* Data, size_t Size);
// Writes the 16-byte digest and leaves the context to be initialised anew.
void MD5Final(TkvMD5Context& Context, uint8_t Digest[16]);

// The 16-byte digest of Data, as a byte string.
std::string MD5Digest(const std::string& Data);

}  // namespace vellumo
