// The platform ciphers against published test vectors.
#include "platform/crypto/Cipher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace vellumo;

namespace {

std::vector<uint8_t> Unhex(const std::string& H) {
  std::vector<uint8_t> B;
  for (size_t I = 0; I + 1 < H.size(); I += 2)
    B.push_back(uint8_t(std::stoi(H.substr(I, 2), nullptr, 16)));
  return B;
}

std::vector<uint8_t> Bytes(const std::string& S) {
  return std::vector<uint8_t>(S.begin(), S.end());
}

// NIST SP 800-38A, F.2.1 and F.2.5 (CBC), first two blocks.
TEST(AesKey, CbcMatchesTheNistVectors) {
  struct {
    const char* Key;
    const char* Cipher;
  } Cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
  };
  const auto Iv = Unhex("000102030405060708090a0b0c0d0e0f");
  const auto Plain = Unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Key);
    const auto Key = Unhex(C.Key);
    TAesKey K(Key.data(), Key.size());
    std::vector<uint8_t> Out(Plain.size());
    K.EncryptCbc(Iv.data(), Plain.data(), Out.data(), Out.size());
    EXPECT_EQ(Out, Unhex(C.Cipher));
    // In place, and a second call on the same key starts again from its own IV.
    K.DecryptCbc(Iv.data(), Out.data(), Out.data(), Out.size());
    EXPECT_EQ(Out, Plain);
    K.EncryptCbc(Iv.data(), Plain.data(), Out.data(), Out.size());
    EXPECT_EQ(Out, Unhex(C.Cipher));
  }
}

TEST(AesKey, EcbBlockMatchesFips197AndBadKeysAreRefused) {
  const auto Key = Unhex("000102030405060708090a0b0c0d0e0f");
  const auto Plain = Unhex("00112233445566778899aabbccddeeff");
  TAesKey K(Key.data(), Key.size());
  uint8_t Out[16], Back[16];
  K.EncryptEcb(Plain.data(), Out, 16);
  EXPECT_EQ(std::vector<uint8_t>(Out, Out + 16), Unhex("69c4e0d86a7b0430d8cdb78070b4c55a"));
  K.DecryptEcb(Out, Back, 16);
  EXPECT_EQ(std::vector<uint8_t>(Back, Back + 16), Plain);
  for (size_t Bad : {0, 15, 17, 33}) {
    std::vector<uint8_t> Short(Bad, 1);
    EXPECT_THROW(TAesKey(Short.data(), Short.size()), std::invalid_argument) << Bad;
  }
}

// Debian's libssl3 ships the legacy provider (ossl-modules/legacy.so) that holds RC4, so the
// library must not decline here: a decline would silently move every RC4 file onto the
// fallback and leave this path untested.
TEST(Rc4, MatchesKnownKeyStreams) {
  struct {
    const char* Key;
    const char* Plain;
    const char* Cipher;
  } Cases[] = {{"Key", "Plaintext", "bbf316e8d940af0ad3"},
               {"Wiki", "pedia", "1021bf0420"},
               {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"}};
  for (const auto& C : Cases) {
    const auto Key = Bytes(C.Key), Plain = Bytes(C.Plain);
    std::vector<uint8_t> Out(Plain.size());
    ASSERT_TRUE(Rc4Apply(Key.data(), Key.size(), Plain.data(), Out.data(), Out.size()))
        << C.Key << ": the library declined RC4 (is its legacy provider installed?)";
    EXPECT_EQ(Out, Unhex(C.Cipher)) << C.Key;
  }
  const auto Plain = Bytes("x");
  std::vector<uint8_t> Out(1), Long(257, 1);
  EXPECT_FALSE(Rc4Apply(Long.data(), Long.size(), Plain.data(), Out.data(), 1));
  EXPECT_FALSE(Rc4Apply(Long.data(), 0, Plain.data(), Out.data(), 1));
}

}  // namespace
