/*
 * Encrypts and decrypts AES in ECB and CBC mode and applies RC4 by driving OpenSSL's EVP contexts.
 * A TAesKey keys four contexts once, when it is made, and its methods push data through them, with
 * CBC setting a fresh IV first. Rc4Apply keys a context of its own for each call, from a cipher
 * fetched once per process. Both paths end in Run, which moves the bytes and throws on failure.
 */
#include "platform/crypto/Cipher.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include "platform/crypto/CryptoLibrary.h"

#include <climits>
#include <stdexcept>

namespace vellumo {

namespace {

[[noreturn]] void CipherFailed() { throw std::runtime_error("cipher failure"); }

// Runs Size bytes through an initialised context, in slices that fit the
// library's int lengths.
void Run(EVP_CIPHER_CTX* C, const uint8_t* In, uint8_t* Out, size_t Size) {
  // A slice is at most 2^30 bytes, a multiple of 16, so no AES block is split between slices: 2.5
  // GiB goes through as 1, 1 and 0.5 GiB.
  while (Size) {
    const int N = static_cast<int>(Size > (1u << 30) ? (1u << 30) : Size);
    int Done = 0;
    // With padding off, whole blocks come out as they go in. A trailing part of a block would stay
    // inside the context, so Done below N counts as a failure.
    if (EVP_CipherUpdate(C, Out, &Done, In, N) != 1 || Done != N) CipherFailed();
    In += N;
    Out += N;
    Size -= static_cast<size_t>(N);
  }
}

const EVP_CIPHER* AesCipher(size_t KeyLength, bool Cbc) {
  switch (KeyLength) {
    case 16:
      return Cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24:
      return Cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32:
      return Cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default:
      throw std::invalid_argument("AES key length");
  }
}

EVP_CIPHER_CTX* NewContext(const EVP_CIPHER* Cipher, const uint8_t* Key, int Encrypt) {
  EVP_CIPHER_CTX* C = EVP_CIPHER_CTX_new();
  if (!C) throw std::bad_alloc();
  if (EVP_CipherInit_ex(C, Cipher, nullptr, Key, nullptr, Encrypt) != 1) {
    EVP_CIPHER_CTX_free(C);
    CipherFailed();
  }
  // With padding on, decryption holds back the last block and the Done check in Run would fail.
  EVP_CIPHER_CTX_set_padding(C, 0);
  return C;
}

// RC4 lives in OpenSSL's legacy provider, loaded once into a library context
// of our own so that the process-wide default providers stay as they are.
struct TRc4Provider {
  OSSL_LIB_CTX* Context = nullptr;
  OSSL_PROVIDER* Legacy = nullptr;
  OSSL_PROVIDER* Default = nullptr;
  EVP_CIPHER* Cipher = nullptr;
  TRc4Provider() {
    Context = OSSL_LIB_CTX_new();
    if (!Context) return;
    Legacy = OSSL_PROVIDER_load(Context, "legacy");
    Default = OSSL_PROVIDER_load(Context, "default");
    if (Legacy && Default) Cipher = EVP_CIPHER_fetch(Context, "RC4", nullptr);
  }
  // The cipher comes from the legacy provider, so it is released before the providers, and the
  // context that holds them goes last.
  ~TRc4Provider() {
    EVP_CIPHER_free(Cipher);
    if (Default) OSSL_PROVIDER_unload(Default);
    if (Legacy) OSSL_PROVIDER_unload(Legacy);
    OSSL_LIB_CTX_free(Context);
  }
};

}  // namespace

struct TAesKey::TContexts {
  EVP_CIPHER_CTX* Enc[2] = {};  // ECB, CBC
  EVP_CIPHER_CTX* Dec[2] = {};
  ~TContexts() {
    for (EVP_CIPHER_CTX* C : {Enc[0], Enc[1], Dec[0], Dec[1]}) EVP_CIPHER_CTX_free(C);
  }
};

TAesKey::TAesKey(const uint8_t* Key, size_t KeyLength) : FContexts(std::make_unique<TContexts>()) {
  AesCipher(KeyLength, false);  // checks the length before anything is made
  for (int Cbc = 0; Cbc < 2; ++Cbc) {
    FContexts->Enc[Cbc] = NewContext(AesCipher(KeyLength, Cbc), Key, 1);
    FContexts->Dec[Cbc] = NewContext(AesCipher(KeyLength, Cbc), Key, 0);
  }
}

TAesKey::~TAesKey() = default;

void TAesKey::EncryptEcb(const uint8_t* In, uint8_t* Out, size_t Size) const {
  Run(FContexts->Enc[0], In, Out, Size);
}

void TAesKey::DecryptEcb(const uint8_t* In, uint8_t* Out, size_t Size) const {
  Run(FContexts->Dec[0], In, Out, Size);
}

void TAesKey::EncryptCbc(const uint8_t* Iv, const uint8_t* In, uint8_t* Out, size_t Size) const {
  // A new IV on the keyed context keeps its key schedule.
  if (EVP_CipherInit_ex(FContexts->Enc[1], nullptr, nullptr, nullptr, Iv, 1) != 1) CipherFailed();
  Run(FContexts->Enc[1], In, Out, Size);
}

void TAesKey::DecryptCbc(const uint8_t* Iv, const uint8_t* In, uint8_t* Out, size_t Size) const {
  // The 0 repeats the direction this context was keyed for. Setting the IV also drops the chaining
  // state the previous call left.
  if (EVP_CipherInit_ex(FContexts->Dec[1], nullptr, nullptr, nullptr, Iv, 0) != 1) CipherFailed();
  Run(FContexts->Dec[1], In, Out, Size);
}

bool Rc4Apply(const uint8_t* Key, size_t KeyLength, const uint8_t* In, uint8_t* Out, size_t Size) {
  // Without the library the caller runs its own RC4, as it does without the legacy provider.
  try {
    // Asked before Provider is built, because its constructor calls the library and would let
    // TUnavailable escape to the caller.
    crypto_library::Functions();
  } catch (const crypto_library::TUnavailable&) {
    return false;
  }
  static const TRc4Provider Provider;
  if (!Provider.Cipher || KeyLength < 1 || KeyLength > 256) return false;
  EVP_CIPHER_CTX* C = EVP_CIPHER_CTX_new();
  if (!C) throw std::bad_alloc();
  // The order is cipher, length, key: the library reads as many key bytes as the length says, so a
  // 5-byte key given first would be read as 16 bytes.
  bool Ok = EVP_CipherInit_ex2(C, Provider.Cipher, nullptr, nullptr, 1, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_key_length(C, static_cast<int>(KeyLength)) == 1 &&
            EVP_CipherInit_ex2(C, nullptr, Key, nullptr, 1, nullptr) == 1;
  if (Ok) {
    try {
      Run(C, In, Out, Size);
    } catch (...) {
      Ok = false;
    }
  }
  EVP_CIPHER_CTX_free(C);
  return Ok;
}

}  // namespace vellumo
