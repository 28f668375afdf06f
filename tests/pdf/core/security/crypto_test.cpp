// MD5, RC4 and AES against published vectors (RFC 1321, the RC4 test vectors
// of RFC 6229, FIPS-197) and against the openssl command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pdf/core/security/kvAESCrypt.h"
#include "pdf/core/security/kvMD5.h"
#include "pdf/core/security/kvRC4.h"
#include "pdf/core/streams/StreamExceptions.h"

using namespace vellumo;

namespace {

using Bytes = std::vector<uint8_t>;

// Gives two lowercase digits a byte, high nibble first: 0xBB becomes "bb". The loop variable is
// unsigned char because a signed one would turn bytes from 0x80 up into negative indexes into the
// digit table.
std::string Hex(const std::string& S) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : S) {
    h.push_back(d[c >> 4]);
    h.push_back(d[c & 15]);
  }
  return h;
}
std::string Hex(const Bytes& B) { return Hex(std::string(B.begin(), B.end())); }

// Takes the digits in pairs, so the last digit of an odd-length string is dropped. std::stoi
// throws when a pair does not start with a hex digit.
Bytes Unhex(const std::string& H) {
  Bytes b;
  for (size_t i = 0; i + 1 < H.size(); i += 2)
    b.push_back(static_cast<uint8_t>(std::stoi(H.substr(i, 2), nullptr, 16)));
  return b;
}

// The bytes depend on N and Seed alone, so a failing case repeats exactly on the next run. Each
// generator output is cut to its low 8 bits.
std::string Random(size_t N, uint32_t Seed) {
  std::mt19937 rng(Seed);
  std::string s(N, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Returns what the command writes to standard output; standard error is not captured. Status is
// the exit code, or -1 when the pipe cannot be opened or the command did not exit normally. The
// output is read to its end before pclose, so a command with much to write is not stopped by a
// full pipe.
std::string RunCmd(const std::string& Cmd, int* Status) {
  std::string out;
  FILE* p = popen(Cmd.c_str(), "r");
  if (!p) {
    *Status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  *Status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// A shell that cannot find the program exits with a non-zero code, so a missing tool gives false
// and the comparisons with it are skipped.
bool HaveOpenSSL() {
  int st = 0;
  RunCmd("openssl version >/dev/null 2>&1", &st);
  return st == 0;
}

// The process id keeps test processes running side by side from sharing a file. Within one process
// a repeated Name overwrites the earlier file, and the caller removes it.
std::string TempFile(const std::string& Name, const std::string& Data) {
  const char* t = std::getenv("TMPDIR");
  std::string path = std::string(t && *t ? t : "/tmp") + "/vellumo_crypto_" +
                     std::to_string(getpid()) + "_" + Name;
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(Data.data(), 1, Data.size(), f);
  std::fclose(f);
  return path;
}

}  // namespace

TEST(MD5, Rfc1321Vectors) {
  struct {
    std::string In, Want;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(MD5Digest(c.In)), c.Want) << c.In;
}

TEST(MD5, PiecewiseUpdatesEqualOneUpdate) {
  std::string data = Random(1000, 1);
  // MD5 works on 64-byte blocks and keeps the last 8 bytes of the final one for the length, hence
  // the steps around 56 and 64. A step of 200 hands over several blocks at once. 1000 is no
  // multiple of 64, so a partial block is left for MD5Final.
  for (size_t step : {1, 3, 55, 56, 63, 64, 65, 200}) {
    TkvMD5Context ctx;
    MD5Init(ctx);
    for (size_t i = 0; i < data.size(); i += step)
      MD5Update(ctx, data.data() + i, std::min(step, data.size() - i));
    uint8_t d[16];
    MD5Final(ctx, d);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 16), MD5Digest(data)) << step;
  }
}

TEST(MD5, MatchesOpenSSL) {
  if (!HaveOpenSSL()) GTEST_SKIP() << "openssl is not installed";
  // 55 bytes is the most that fits in one block with the 0x80 marker and the 8-byte length; 56
  // needs a second block. 119 and 120 are the same edge one block later.
  for (size_t n : {0, 55, 56, 64, 119, 120, 4097, 100000}) {
    std::string data = Random(n, static_cast<uint32_t>(n) + 2);
    std::string path = TempFile("md5", data);
    int st = 0;
    std::string out = RunCmd("openssl dgst -md5 -binary '" + path + "'", &st);
    std::remove(path.c_str());
    // Checked after the file is removed, because ASSERT_EQ leaves the test at once and would leave
    // the file behind.
    ASSERT_EQ(st, 0);
    EXPECT_EQ(Hex(MD5Digest(data)), Hex(out)) << n;
  }
}

TEST(RC4, KnownVectors) {
  struct {
    std::string Key, Plain, Want;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
      // RFC 6229, 40-bit key 0102030405, key stream at offset 0.
      {std::string("\x01\x02\x03\x04\x05", 5), std::string(16, '\0'),
       "b2396305f03dc027ccc3524a0a1118a8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(RC4Bytes(c.Key, c.Plain)), c.Want);
    // RC4 XORs the data with a key stream, so a second pass with the same key restores the plain
    // text, provided each call starts from a fresh state.
    EXPECT_EQ(RC4Bytes(c.Key, RC4Bytes(c.Key, c.Plain)), c.Plain);
  }
}

TEST(RC4, KeyLengthIsChecked) {
  EXPECT_THROW(RC4Bytes("", "abc"), ExInvalidKeyLen);
  EXPECT_THROW(RC4Bytes(std::string(257, 'k'), "abc"), ExInvalidKeyLen);
  EXPECT_NO_THROW(RC4Bytes(std::string(256, 'k'), "abc"));
  // The throw itself is asserted above; this block is for the message text.
  try {
    RC4Bytes("", "x");
  } catch (const ExInvalidKeyLen& e) {
    EXPECT_EQ(e.Message(), "RC4: Invalid key length");
  }
}

TEST(AES, Fips197Vectors) {
  Bytes plain = Unhex("00112233445566778899aabbccddeeff");
  struct {
    int Bits;
    std::string Want;
  } cases[] = {{128, "69c4e0d86a7b0430d8cdb78070b4c55a"},
               {192, "dda97ca4864cdfe06eaf70a0ec0d7191"},
               {256, "8ea2b7ca516745bfeafc49904b496089"}};
  for (const auto& c : cases) {
    Bytes key;
    // The key is the bytes 00, 01, 02 and so on, up to 0f, 17 or 1f for the three sizes.
    for (int i = 0; i < c.Bits / 8; ++i) key.push_back(static_cast<uint8_t>(i));
    TkvAESCipher aes(key.data(), key.size(), c.Bits);
    uint8_t out[16], back[16];
    aes.EncryptBlock(plain.data(), out);
    EXPECT_EQ(Hex(Bytes(out, out + 16)), c.Want) << c.Bits;
    aes.DecryptBlock(out, back);
    EXPECT_EQ(Bytes(back, back + 16), plain);
  }
  Bytes shortKey(15, 1);
  EXPECT_THROW(TkvAESCipher(shortKey.data(), shortKey.size(), 128), ExInvalidBuffer);
  // 15 bytes would cover 100 bits, so here it is the bit count that must be refused, not the
  // length.
  EXPECT_THROW(TkvAESCipher(shortKey.data(), shortKey.size(), 100), ExInvalidBuffer);
}

TEST(AES, PdfModeShapes) {
  Bytes key = Unhex("000102030405060708090a0b0c0d0e0f");
  Bytes out, back;
  TkvmAESCrypt::EncryptBytes({}, out, key, 128, cmPDF);
  EXPECT_EQ(out.size(), 32u);  // IV and one block of padding
  TkvmAESCrypt::DecryptBytes(out, back, key, 128, cmPDF);
  EXPECT_TRUE(back.empty());
  Bytes sixteen(16, 'a');
  TkvmAESCrypt::EncryptBytes(sixteen, out, key, 128, cmPDF);
  // Data that fills its block still gets a whole block of padding: 16 for the IV, 16 of data, 16
  // of padding. The size also shows that out is replaced, not appended to.
  EXPECT_EQ(out.size(), 48u);
  TkvmAESCrypt::DecryptBytes(out, back, key, 128, cmPDF);
  EXPECT_EQ(back, sixteen);
  // The IV is the encryption of an all-zero block under the key.
  TkvAESCipher aes(key.data(), 16, 128);
  uint8_t zero[16] = {}, iv[16];
  aes.EncryptBlock(zero, iv);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), Bytes(iv, iv + 16));
  for (size_t n = 0; n < 70; ++n) {
    std::string s = Random(n, 50 + static_cast<uint32_t>(n));
    Bytes in(s.begin(), s.end());
    TkvmAESCrypt::EncryptBytes(in, out, key, 128, cmPDF);
    // n / 16 + 1 counts the blocks after the IV: 15 bytes give 32 in all, 16 bytes give 48.
    EXPECT_EQ(out.size(), 16 + (n / 16 + 1) * 16);
    TkvmAESCrypt::DecryptBytes(out, back, key, 128, cmPDF);
    EXPECT_EQ(back, in) << n;
  }
}

TEST(AES, PaddingIsCheckedBeforeItIsRemoved) {
  Bytes key(16, 7);
  TkvAESCipher aes(key.data(), 16, 128);
  // Build IV + one CBC block whose decrypted last byte is a chosen value.
  auto cipherFor = [&](Bytes Plain) {
    Bytes iv(16, 0x33), out = iv;
    uint8_t x[16], c[16];
    // CBC XORs the first block with the IV before encrypting, so decryption gives back exactly
    // Plain, whatever its last bytes are.
    for (int k = 0; k < 16; ++k) x[k] = Plain[k] ^ iv[k];
    aes.EncryptBlock(x, c);
    out.insert(out.end(), c, c + 16);
    return out;
  };
  struct {
    uint8_t Last;
    uint8_t Fill;
    size_t WantSize;
  } cases[] = {
      {0x00, 0x00, 16},  // 0 is no padding: everything is kept
      {0x11, 0x11, 16},  // 17 is larger than a block
      {0xFF, 0xFF, 16},  // would reach before the data
      {0x04, 0x05, 16},  // last byte 4 but the bytes before differ
      {0x04, 0x04, 12},  // valid: four bytes of 4
      {0x10, 0x10, 0},   // valid: a whole block of padding
  };
  for (const auto& c : cases) {
    // Fill sets the first 15 bytes and Last the final one. With 5 and 4, the last byte asks for
    // four bytes of 4 but finds 5 before it, so all 16 stay.
    Bytes plain(16, c.Fill);
    plain[15] = c.Last;
    Bytes back;
    TkvmAESCrypt::DecryptBytes(cipherFor(plain), back, key, 128, cmPDF);
    EXPECT_EQ(back.size(), c.WantSize) << int(c.Last);
  }
  // Too short, and a trailing partial block.
  Bytes back;
  // 31 bytes hold the IV and only 15 more, so there is no whole block to decrypt.
  TkvmAESCrypt::DecryptBytes(Bytes(31, 1), back, key, 128, cmPDF);
  EXPECT_TRUE(back.empty());
  Bytes out;
  TkvmAESCrypt::EncryptBytes(Bytes(20, 'x'), out, key, 128, cmPDF);
  // 20 bytes encrypt to 48; cutting 5 leaves the IV, one whole block and 11 stray bytes, which are
  // dropped. The block that remains ends in 'x' (120), too large for padding, so its 16 bytes
  // stay.
  out.erase(out.end() - 5, out.end());
  TkvmAESCrypt::DecryptBytes(out, back, key, 128, cmPDF);
  EXPECT_EQ(back.size(), 16u);
  EXPECT_EQ(back, Bytes(16, 'x'));
}

TEST(AES, CbcMatchesOpenSSL) {
  if (!HaveOpenSSL()) GTEST_SKIP() << "openssl is not installed";
  for (int bits : {128, 256}) {
    std::string k = Random(bits / 8, 60 + bits);
    Bytes key(k.begin(), k.end());
    for (size_t n : {0, 1, 15, 16, 17, 1000}) {
      std::string s = Random(n, 70 + static_cast<uint32_t>(n));
      Bytes in(s.begin(), s.end()), out;
      TkvmAESCrypt::EncryptBytes(in, out, key, bits, cmPDF);
      std::string path = TempFile("aes", s);
      int st = 0;
      // openssl is given the IV that EncryptBytes put at the front of out, and it adds the same
      // kind of padding by default. Its output has no IV, so the comparison below skips the first
      // 16 bytes of ours.
      std::string want =
          RunCmd("openssl enc -aes-" + std::to_string(bits) + "-cbc -K " + Hex(key) + " -iv " +
                     Hex(Bytes(out.begin(), out.begin() + 16)) + " -in '" + path + "'",
                 &st);
      std::remove(path.c_str());
      ASSERT_EQ(st, 0);
      EXPECT_EQ(Hex(Bytes(out.begin() + 16, out.end())), Hex(want)) << bits << " " << n;
    }
  }
}
