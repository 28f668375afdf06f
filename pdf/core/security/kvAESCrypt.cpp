#include "pdf/core/security/kvAESCrypt.h"

#include <cstring>

#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {

namespace {

uint8_t XTime(uint8_t X) { return static_cast<uint8_t>((X << 1) ^ ((X & 0x80) ? 0x1B : 0)); }

uint8_t Mul(uint8_t A, uint8_t B) {
  uint8_t r = 0;
  while (B) {
    if (B & 1) r ^= A;
    A = XTime(A);
    B >>= 1;
  }
  return r;
}

// The S-box and its inverse, derived once from the field inverse and the affine map.
struct TSBoxes {
  uint8_t Fwd[256];
  uint8_t Inv[256];
  TSBoxes() {
    for (int x = 0; x < 256; ++x) {
      uint8_t inv = 0;
      if (x)
        for (int y = 1; y < 256; ++y)
          if (Mul(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) {
            inv = static_cast<uint8_t>(y);
            break;
          }
      uint8_t s = inv;
      uint8_t r = inv;
      for (int k = 0; k < 4; ++k) {
        r = static_cast<uint8_t>((r << 1) | (r >> 7));
        s ^= r;
      }
      s ^= 0x63;
      Fwd[x] = s;
      Inv[s] = static_cast<uint8_t>(x);
    }
  }
};

const TSBoxes& Boxes() {
  static const TSBoxes boxes;
  return boxes;
}

void AddRoundKey(uint8_t S[16], const uint8_t* K) {
  for (int i = 0; i < 16; ++i) S[i] ^= K[i];
}

}  // namespace

TkvAESCipher::TkvAESCipher(const uint8_t* Key, size_t KeyLength, int KeyBits) {
  if ((KeyBits != 128 && KeyBits != 192 && KeyBits != 256) || !Key ||
      KeyLength < size_t(KeyBits / 8))
    throw ExInvalidBuffer();
  const uint8_t* sbox = Boxes().Fwd;
  const int nk = KeyBits / 32;
  FRounds = nk + 6;
  const int words = 4 * (FRounds + 1);
  std::memcpy(FRoundKeys, Key, nk * 4);
  uint8_t rcon = 1;
  for (int i = nk; i < words; ++i) {
    uint8_t t[4];
    std::memcpy(t, FRoundKeys + (i - 1) * 4, 4);
    if (i % nk == 0) {
      uint8_t first = t[0];
      t[0] = static_cast<uint8_t>(sbox[t[1]] ^ rcon);
      t[1] = sbox[t[2]];
      t[2] = sbox[t[3]];
      t[3] = sbox[first];
      rcon = XTime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      for (auto& b : t) b = sbox[b];
    }
    for (int k = 0; k < 4; ++k) FRoundKeys[i * 4 + k] = FRoundKeys[(i - nk) * 4 + k] ^ t[k];
  }
}

void TkvAESCipher::EncryptBlock(const uint8_t In[16], uint8_t Out[16]) const {
  const uint8_t* sbox = Boxes().Fwd;
  uint8_t s[16];
  std::memcpy(s, In, 16);
  AddRoundKey(s, FRoundKeys);
  for (int round = 1; round <= FRounds; ++round) {
    uint8_t t[16];
    // SubBytes and ShiftRows (the state is column-major: byte r + 4c).
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) t[r + 4 * c] = sbox[s[r + 4 * ((c + r) & 3)]];
    if (round != FRounds) {
      for (int c = 0; c < 4; ++c) {
        uint8_t* col = t + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        uint8_t all = a0 ^ a1 ^ a2 ^ a3;
        col[0] = static_cast<uint8_t>(a0 ^ all ^ XTime(a0 ^ a1));
        col[1] = static_cast<uint8_t>(a1 ^ all ^ XTime(a1 ^ a2));
        col[2] = static_cast<uint8_t>(a2 ^ all ^ XTime(a2 ^ a3));
        col[3] = static_cast<uint8_t>(a3 ^ all ^ XTime(a3 ^ a0));
      }
    }
    std::memcpy(s, t, 16);
    AddRoundKey(s, FRoundKeys + 16 * round);
  }
  std::memcpy(Out, s, 16);
}

void TkvAESCipher::DecryptBlock(const uint8_t In[16], uint8_t Out[16]) const {
  const uint8_t* inv = Boxes().Inv;
  uint8_t s[16];
  std::memcpy(s, In, 16);
  AddRoundKey(s, FRoundKeys + 16 * FRounds);
  for (int round = FRounds - 1; round >= 0; --round) {
    uint8_t t[16];
    // Inverse ShiftRows and SubBytes.
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) t[r + 4 * ((c + r) & 3)] = inv[s[r + 4 * c]];
    AddRoundKey(t, FRoundKeys + 16 * round);
    if (round != 0) {
      for (int c = 0; c < 4; ++c) {
        uint8_t* col = t + 4 * c;
        uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        col[0] = Mul(a0, 14) ^ Mul(a1, 11) ^ Mul(a2, 13) ^ Mul(a3, 9);
        col[1] = Mul(a0, 9) ^ Mul(a1, 14) ^ Mul(a2, 11) ^ Mul(a3, 13);
        col[2] = Mul(a0, 13) ^ Mul(a1, 9) ^ Mul(a2, 14) ^ Mul(a3, 11);
        col[3] = Mul(a0, 11) ^ Mul(a1, 13) ^ Mul(a2, 9) ^ Mul(a3, 14);
      }
    }
    std::memcpy(s, t, 16);
  }
  std::memcpy(Out, s, 16);
}

void TkvmAESCrypt::EncryptBytes(const std::vector<uint8_t>& AInputBytes,
                                std::vector<uint8_t>& AOutputBytes,
                                const std::vector<uint8_t>& AMD5Data, int AKeyBits,
                                TkvmCipherMode) {
  TkvAESCipher aes(AMD5Data.data(), AMD5Data.size(), AKeyBits);
  const size_t n = AInputBytes.size();
  const size_t pad = 16 - n % 16;
  AOutputBytes.assign(16 + n + pad, 0);
  uint8_t zero[16] = {};
  aes.EncryptBlock(zero, AOutputBytes.data());
  uint8_t* out = AOutputBytes.data() + 16;
  if (n) std::memcpy(out, AInputBytes.data(), n);
  std::memset(out + n, static_cast<int>(pad), pad);
  const uint8_t* prev = AOutputBytes.data();
  for (size_t off = 0; off < n + pad; off += 16) {
    uint8_t block[16];
    for (int k = 0; k < 16; ++k) block[k] = out[off + k] ^ prev[k];
    aes.EncryptBlock(block, out + off);
    prev = out + off;
  }
}

void TkvmAESCrypt::DecryptBytes(const std::vector<uint8_t>& AInputBytes,
                                std::vector<uint8_t>& AOutputBytes,
                                const std::vector<uint8_t>& AMD5Data, int AKeyBits,
                                TkvmCipherMode) {
  AOutputBytes.clear();
  if (AInputBytes.size() < 32) return;
  TkvAESCipher aes(AMD5Data.data(), AMD5Data.size(), AKeyBits);
  // A trailing partial block cannot be decrypted and is left out.
  const size_t blocks = (AInputBytes.size() - 16) / 16;
  AOutputBytes.resize(blocks * 16);
  const uint8_t* prev = AInputBytes.data();
  for (size_t b = 0; b < blocks; ++b) {
    const uint8_t* in = AInputBytes.data() + 16 + b * 16;
    uint8_t* out = AOutputBytes.data() + b * 16;
    aes.DecryptBlock(in, out);
    for (int k = 0; k < 16; ++k) out[k] ^= prev[k];
    prev = in;
  }
  // Checked padding: a wrong last byte must not cut into (or past) the data.
  uint8_t pad = AOutputBytes.back();
  if (pad < 1 || pad > 16) return;
  for (size_t k = AOutputBytes.size() - pad; k < AOutputBytes.size(); ++k)
    if (AOutputBytes[k] != pad) return;
  AOutputBytes.resize(AOutputBytes.size() - pad);
}

}  // namespace vellumo
