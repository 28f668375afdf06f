/*
 * Encrypts and decrypts with the same operation, an XOR with a key stream. RC4Init and RC4Crypt
 * work on a context that lasts over several calls, while RC4Apply and RC4Bytes start a fresh key
 * stream each time.
 */
#include "pdf/core/security/kvRC4.h"

#include <utility>

#include "pdf/core/streams/StreamExceptions.h"
#include "platform/crypto/Cipher.h"

namespace vellumo {

void RC4Init(TkvRC4Context& Context, const void* Key, size_t KeyLength) {
  if (KeyLength < 1 || KeyLength > 256 || !Key) throw ExInvalidKeyLen();
  const uint8_t* key = static_cast<const uint8_t*>(Key);
  for (int i = 0; i < 256; ++i) Context.S[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    // The sum wraps at 256 through the cast, and a short key is repeated over the 256 rounds.
    j = static_cast<uint8_t>(j + Context.S[i] + key[i % KeyLength]);
    std::swap(Context.S[i], Context.S[j]);
  }
  Context.I = Context.J = 0;
}

void RC4Crypt(TkvRC4Context& Context, const void* In, void* Out, size_t Size) {
  const uint8_t* in = static_cast<const uint8_t*>(In);
  uint8_t* out = static_cast<uint8_t*>(Out);
  uint8_t i = Context.I, j = Context.J;
  for (size_t k = 0; k < Size; ++k) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + Context.S[i]);
    std::swap(Context.S[i], Context.S[j]);
    out[k] = in[k] ^ Context.S[static_cast<uint8_t>(Context.S[i] + Context.S[j])];
  }
  // Storing both indices lets the next call continue the key stream where this one stopped.
  Context.I = i;
  Context.J = j;
}

void RC4Apply(const void* Key, size_t KeyLength, const void* In, void* Out, size_t Size) {
  // Checked before the size, so a bad key raises even for empty data.
  if (KeyLength < 1 || KeyLength > 256 || !Key) throw ExInvalidKeyLen();
  if (!Size) return;
  // A false result from the platform falls through to the portable loop.
  if (Rc4Apply(static_cast<const uint8_t*>(Key), KeyLength, static_cast<const uint8_t*>(In),
               static_cast<uint8_t*>(Out), Size))
    return;
  TkvRC4Context ctx;
  RC4Init(ctx, Key, KeyLength);
  RC4Crypt(ctx, In, Out, Size);
}

std::string RC4Bytes(const std::string& Key, const std::string& Data) {
  std::string out(Data.size(), '\0');
  RC4Apply(Key.data(), Key.size(), Data.data(), out.data(), Data.size());
  return out;
}

}  // namespace vellumo
