// RC4 stream cipher of the standard security handler: the standard key
// schedule and one pass over a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vellumo {

struct TkvRC4Context {
  uint8_t S[256];
  uint8_t I;
  uint8_t J;
};

// Key schedule. A key length outside 1 to 256 bytes raises ExInvalidKeyLen
// "RC4: Invalid key length".
void RC4Init(TkvRC4Context& Context, const void* Key, size_t KeyLength);
// Encrypts or decrypts Size bytes from In to Out (they may be the same buffer).
void RC4Crypt(TkvRC4Context& Context, const void* In, void* Out, size_t Size);

// Size bytes from In encrypted (or decrypted) into Out with Key, from the
// start of the key stream, at the machine's speed (platform/crypto; the
// loop above where the platform has no RC4). In and Out may be the same
// buffer. A key length outside 1 to 256 raises ExInvalidKeyLen.
void RC4Apply(const void* Key, size_t KeyLength, const void* In, void* Out, size_t Size);

// Data encrypted (or decrypted) with Key from the start of the key stream.
std::string RC4Bytes(const std::string& Key, const std::string& Data);

}  // namespace vellumo
