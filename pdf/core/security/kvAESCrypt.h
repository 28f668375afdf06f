// AES (FIPS-197) in the chaining the standard security handler uses for
// AES-128 (crypt filter AESV2): CBC with a 16-byte initialisation vector in
// front of the data and RFC 2898 padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellumo {

enum TkvmCipherMode { cmPDF };

// One AES key schedule (128-, 192- or 256-bit keys) with single-block operations.
class TkvAESCipher {
 public:
  // Key holds KeyBits / 8 bytes; KeyBits is 128, 192 or 256. Anything else, or
  // a shorter key, raises ExInvalidBuffer "Invalid Buffer".
  TkvAESCipher(const uint8_t* Key, size_t KeyLength, int KeyBits);
  void EncryptBlock(const uint8_t In[16], uint8_t Out[16]) const;
  void DecryptBlock(const uint8_t In[16], uint8_t Out[16]) const;

 private:
  int FRounds;
  uint8_t FRoundKeys[240];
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
