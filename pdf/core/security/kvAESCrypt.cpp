/*
 * Wraps the platform's AES key and adds the layout of encrypted PDF data around it. TkvAESCipher
 * does the raw block work and checks its key once, on construction. TkvmAESCrypt builds such a
 * cipher for the call at hand and takes care of the vector and the padding.
 */
#include "pdf/core/security/kvAESCrypt.h"

#include <cstring>

#include "pdf/core/streams/StreamExceptions.h"
#include "platform/crypto/Cipher.h"

namespace vellumo {

TkvAESCipher::TkvAESCipher(const uint8_t* Key, size_t KeyLength, int KeyBits) {
  if ((KeyBits != 128 && KeyBits != 192 && KeyBits != 256) || !Key ||
      KeyLength < size_t(KeyBits / 8))
    throw ExInvalidBuffer();
  FKey = std::make_unique<TAesKey>(Key, size_t(KeyBits / 8));
}

// Defined here because the header only declares TAesKey, and unique_ptr needs the complete type to
// delete it.
TkvAESCipher::~TkvAESCipher() = default;

void TkvAESCipher::EncryptBlock(const uint8_t In[16], uint8_t Out[16]) const {
  FKey->EncryptEcb(In, Out, 16);
}

void TkvAESCipher::DecryptBlock(const uint8_t In[16], uint8_t Out[16]) const {
  FKey->DecryptEcb(In, Out, 16);
}

void TkvAESCipher::EncryptCBC(const uint8_t Iv[16], const uint8_t* In, uint8_t* Out,
                              size_t Size) const {
  FKey->EncryptCbc(Iv, In, Out, Size);
}

void TkvAESCipher::DecryptCBC(const uint8_t Iv[16], const uint8_t* In, uint8_t* Out,
                              size_t Size) const {
  FKey->DecryptCbc(Iv, In, Out, Size);
}

void TkvmAESCrypt::EncryptBytes(const std::vector<uint8_t>& AInputBytes,
                                std::vector<uint8_t>& AOutputBytes,
                                const std::vector<uint8_t>& AMD5Data, int AKeyBits,
                                TkvmCipherMode) {
  TkvAESCipher aes(AMD5Data.data(), AMD5Data.size(), AKeyBits);
  const size_t n = AInputBytes.size();
  // From 1 to 16, never 0, so a reader can rely on the last byte: 20 bytes get 12 more and the
  // output has 16 + 20 + 12 = 48.
  const size_t pad = 16 - n % 16;
  // Input and output must be different vectors, as this overwrites the output before the input is
  // copied.
  AOutputBytes.assign(16 + n + pad, 0);
  uint8_t zero[16] = {};
  aes.EncryptBlock(zero, AOutputBytes.data());
  uint8_t* out = AOutputBytes.data() + 16;
  if (n) std::memcpy(out, AInputBytes.data(), n);
  std::memset(out + n, static_cast<int>(pad), pad);
  aes.EncryptCBC(AOutputBytes.data(), out, out, n + pad);
}

void TkvmAESCrypt::DecryptBytes(const std::vector<uint8_t>& AInputBytes,
                                std::vector<uint8_t>& AOutputBytes,
                                const std::vector<uint8_t>& AMD5Data, int AKeyBits,
                                TkvmCipherMode) {
  AOutputBytes.clear();
  // The vector and one block make 32 bytes, the least that holds any data; below that the key is
  // not even looked at. The call of back() further down relies on this.
  if (AInputBytes.size() < 32) return;
  TkvAESCipher aes(AMD5Data.data(), AMD5Data.size(), AKeyBits);
  // A trailing partial block cannot be decrypted and is left out.
  const size_t blocks = (AInputBytes.size() - 16) / 16;
  AOutputBytes.resize(blocks * 16);
  aes.DecryptCBC(AInputBytes.data(), AInputBytes.data() + 16, AOutputBytes.data(), blocks * 16);
  // Checked padding: a wrong last byte must not cut into (or past) the data.
  uint8_t pad = AOutputBytes.back();
  if (pad < 1 || pad > 16) return;
  for (size_t k = AOutputBytes.size() - pad; k < AOutputBytes.size(); ++k)
    if (AOutputBytes[k] != pad) return;
  AOutputBytes.resize(AOutputBytes.size() - pad);
}

}  // namespace vellumo
