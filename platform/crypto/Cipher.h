// Symmetric ciphers at the machine's speed: AES (128-, 192- and 256-bit keys,
// through the processor's AES instructions where it has them) and RC4, over
// OpenSSL's EVP interface. Only what the PDF security handler needs: whole
// blocks in ECB and CBC mode without padding, and RC4 from the start of its
// key stream. The caller pads and checks lengths. The library is loaded the
// first time a key is made; when it cannot be, TAesKey throws
// std::runtime_error naming it and Rc4Apply answers false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vellumo {

// One AES key, usable for any number of calls (one thread at a time).
class TAesKey {
 public:
  // KeyLength is 16, 24 or 32 bytes; anything else throws std::invalid_argument.
  TAesKey(const uint8_t* Key, size_t KeyLength);
  ~TAesKey();
  TAesKey(const TAesKey&) = delete;
  TAesKey& operator=(const TAesKey&) = delete;

  // Size is a multiple of 16; In and Out may be the same buffer. CBC chains
  // from Iv (16 bytes).
  void EncryptEcb(const uint8_t* In, uint8_t* Out, size_t Size) const;
  void DecryptEcb(const uint8_t* In, uint8_t* Out, size_t Size) const;
  void EncryptCbc(const uint8_t* Iv, const uint8_t* In, uint8_t* Out, size_t Size) const;
  void DecryptCbc(const uint8_t* Iv, const uint8_t* In, uint8_t* Out, size_t Size) const;

 private:
  struct TContexts;
  std::unique_ptr<TContexts> FContexts;
};

// RC4 with Key (1 to 256 bytes) over Size bytes, from the start of the key
// stream; In and Out may be the same buffer. False when the library offers
// no RC4 (its legacy provider is not installed): the caller then runs its own.
bool Rc4Apply(const uint8_t* Key, size_t KeyLength, const uint8_t* In, uint8_t* Out, size_t Size);

}  // namespace vellumo
