// AES (FIPS-197) in the chaining the standard security handler uses for
// AES-128 (crypt filter AESV2): CBC with a 16-byte initialisation vector in
// front of the data and RFC 2898 padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vellumo {

class TAesKey;

enum TkvmCipherMode { cmPDF };

// One AES key (128-, 192- or 256-bit) with single-block and whole-buffer CBC
// operations. The cipher itself is the platform's (platform/crypto), which
// uses the processor's AES instructions where there are any.
class TkvAESCipher {
 public:
  // Key holds KeyBits / 8 bytes; KeyBits is 128, 192 or 256. Anything else, or
  // a shorter key, raises ExInvalidBuffer "Invalid Buffer".
  TkvAESCipher(const uint8_t* Key, size_t KeyLength, int KeyBits);
  ~TkvAESCipher();
  TkvAESCipher(const TkvAESCipher&) = delete;
  TkvAESCipher& operator=(const TkvAESCipher&) = delete;

  void EncryptBlock(const uint8_t In[16], uint8_t Out[16]) const;
  void DecryptBlock(const uint8_t In[16], uint8_t Out[16]) const;
  // CBC over Size bytes (a multiple of 16) chained from Iv; In and Out may be
  // the same buffer.
  void EncryptCBC(const uint8_t Iv[16], const uint8_t* In, uint8_t* Out, size_t Size) const;
  void DecryptCBC(const uint8_t Iv[16], const uint8_t* In, uint8_t* Out, size_t Size) const;

 private:
  std::unique_ptr<TAesKey> FKey;
};

class TkvmAESCrypt {
 public:
  // Writes 16 bytes of initialisation vector (the encryption of an all-zero
  // block under the key), then the input padded to whole blocks (n bytes of
  // value n; a full block of 16 when already whole) encrypted in CBC mode.
  static void EncryptBytes(const std::vector<uint8_t>& AInputBytes,
                           std::vector<uint8_t>& AOutputBytes, const std::vector<uint8_t>& AMD5Data,
                           int AKeyBits, TkvmCipherMode ACipherMode);
  // Takes the first 16 bytes as the initialisation vector and decrypts the
  // whole blocks after it in CBC mode. The padding is removed only when it is
  // valid (a last byte n from 1 to 16 and n bytes of value n); otherwise every
  // decrypted byte is kept. Input shorter than 32 bytes decrypts to nothing.
  static void DecryptBytes(const std::vector<uint8_t>& AInputBytes,
                           std::vector<uint8_t>& AOutputBytes, const std::vector<uint8_t>& AMD5Data,
                           int AKeyBits, TkvmCipherMode ACipherMode);
};

}  // namespace vellumo
