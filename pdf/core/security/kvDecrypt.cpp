/*
 * Decrypts the streams and strings of an encrypted PDF once a password has given it the file key.
 * Setup stores the values of the Encrypt dictionary and CheckPassword turns them and a password
 * into the key; the copying constructor takes them over ready made for another object. Whole
 * buffers go through DecryptBytes, while LookChar, GetChar and Read serve FOut, which Refill fills
 * chunk by chunk from FStream. Without a key, data passes through unchanged in the streaming path
 * and in DecryptStreamData.
 */
#include "pdf/core/security/kvDecrypt.h"

#include <algorithm>
#include <ctime>

#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/security/StandardSecurity.h"
#include "pdf/core/security/kvAESCrypt.h"
#include "pdf/core/security/kvRC4.h"
#include "pdf/core/streams/BaseStream.h"
#include "pdf/core/streams/Stream.h"
#include "platform/rtl/Random.h"

namespace vellumo {

namespace {

// The generated owner password of a document opened with its user password:
// a fixed word, the date and time and a random number.
std::string GeneratedOwnerPassword() {
  std::time_t Now = std::time(nullptr);
  std::tm T{};
  localtime_r(&Now, &T);
  char Stamp[32];
  std::snprintf(Stamp, sizeof Stamp, "%04d%02d%02d%02d%02d%02d", T.tm_year + 1900, T.tm_mon + 1,
                T.tm_mday, T.tm_hour, T.tm_min, T.tm_sec);
  return std::string("Vellumkp") + Stamp + std::to_string(RandomBelow(2147483647u));
}

}  // namespace

std::string kvPDFStringTextBytes(const std::string& Text) {
  // The size test comes first because front() and back() need a non-empty string. Text without a
  // matching pair of delimiters is taken as raw bytes.
  if (Text.size() >= 2 && Text.front() == '<' && Text.back() == '>')
    return kvHexToBytes(Text.substr(1, Text.size() - 2));
  if (Text.size() >= 2 && Text.front() == '(' && Text.back() == ')')
    return Text.substr(1, Text.size() - 2);
  return Text;
}

// Takes the key and flags but none of the read state of AKeys, so the two can stand at different
// places. The object numbers are the caller's, as ObjectKey depends on them.
TkvDecrypt::TkvDecrypt(TkvStream* AStream, const TkvDecrypt& AKeys, uint32_t AObjNum,
                       uint32_t AGenNum)
    : FEncryptMetadata(AKeys.FEncryptMetadata),
      FKeyLength(AKeys.FKeyLength),
      FRevision(AKeys.FRevision),
      FFileID(AKeys.FFileID),
      FOwnerKey(AKeys.FOwnerKey),
      FUserKey(AKeys.FUserKey),
      FFileKey(AKeys.FFileKey),
      FUserPermissions(AKeys.FUserPermissions),
      FPermissions(AKeys.FPermissions),
      FIsOwner(AKeys.FIsOwner),
      FHasKey(AKeys.FHasKey),
      FStmIdentity(AKeys.FStmIdentity),
      FStrIdentity(AKeys.FStrIdentity),
      FStream(AStream),
      FObjNum(AObjNum),
      FGenNum(AGenNum),
      FAlgorithm(AKeys.FAlgorithm) {}

void TkvDecrypt::Setup(const TkvEncryptionSettings& Settings, int32_t ARevision,
                       int32_t AKeyLength) {
  FOwnerKey = kvPDFStringTextBytes(Settings.OwnerPassword).substr(0, 32);
  FUserKey = kvPDFStringTextBytes(Settings.UserPassword).substr(0, 32);
  FFileID = Settings.FileID;
  FPermissions = Settings.Permission;
  FAlgorithm = Settings.Algorithm;
  FEncryptMetadata = Settings.EncryptMetadata;
  FRevision = ARevision;
  FKeyLength = std::clamp(AKeyLength, 5, 16);
  // A key from earlier settings no longer fits the new values, so CheckPassword must run again
  // after this.
  FHasKey = false;
  FFileKey.clear();
}

TkvPDFEncryptionLevel TkvDecrypt::GetLevel() const {
  if (FAlgorithm == cryptAES) return elAES_128Bit;
  // An RC4 key of 10 bytes also reports elRC4_128Bit, which is why the key functions below pass
  // FRevision and FKeyLength and not this level.
  return FKeyLength <= 5 ? elRC4_40Bit : elRC4_128Bit;
}

std::string TkvDecrypt::ComputeKey(const std::string& UserPassword) const {
  return ComputeFileKey(UserPassword, FOwnerKey, FPermissions, FFileID, FRevision,
                        static_cast<size_t>(FKeyLength), FEncryptMetadata);
}

bool TkvDecrypt::CheckUser(const std::string& Password, std::string& Key) const {
  return CheckUserPassword(Password, FOwnerKey, FUserKey, FPermissions, FFileID, FRevision,
                           static_cast<size_t>(FKeyLength), FEncryptMetadata, Key);
}

bool TkvDecrypt::CheckOwner(const std::string& Password, std::string& UserPad,
                            std::string& Key) const {
  return CheckOwnerPassword(Password, FOwnerKey, FUserKey, FPermissions, FFileID, FRevision,
                            static_cast<size_t>(FKeyLength), FEncryptMetadata, UserPad, Key);
}

bool TkvDecrypt::CheckPassword(TkvEncryptionSettings* Settings, const std::string& Password) {
  std::string UserPad, Key;
  // The owner is tried first: when both passwords are the same, the user check would succeed too
  // and limit the permissions to those in P. If neither check passes, members and Settings stay
  // untouched.
  if (CheckOwner(Password, UserPad, Key)) {
    FIsOwner = true;
    FFileKey = Key;
    FHasKey = true;
    FUserPermissions = TkvUserPermissions::All();
    if (Settings) {
      Settings->Enabled = true;
      Settings->IsOwner = true;
      Settings->OwnerPassword = Password;
      // This is the 32-byte padded form, not the text a user typed; PasswordPadding leaves it
      // unchanged, so it yields the same file key.
      Settings->UserPassword = UserPad;
      Settings->UserPermissions = TkvUserPermissions::All();
      Settings->Level = GetLevel();
      Settings->Algorithm = FAlgorithm;
    }
    return true;
  }
  if (!CheckUser(Password, Key)) return false;
  FIsOwner = false;
  FFileKey = Key;
  FHasKey = true;
  FUserPermissions = PermissionsFromP(FPermissions, FRevision);
  if (Settings) {
    Settings->Enabled = true;
    Settings->UserPassword = Password;
    Settings->IsOwner = false;
    Settings->UserPermissions = FUserPermissions;
    Settings->Level = GetLevel();
    Settings->Algorithm = FAlgorithm;
    Settings->OwnerPassword = GeneratedOwnerPassword();
  }
  return true;
}

void TkvDecrypt::DecryptBytes(const std::vector<uint8_t>& AInputBytes,
                              std::vector<uint8_t>& AOutputBytes, uint32_t AObjNo,
                              uint32_t AGenNo) const {
  const std::string Key = ObjectKey(FFileKey, static_cast<int32_t>(AObjNo),
                                    static_cast<int32_t>(AGenNo), FAlgorithm == cryptAES);
  if (FAlgorithm == cryptAES) {
    const std::vector<uint8_t> K(Key.begin(), Key.end());
    TkvmAESCrypt::DecryptBytes(AInputBytes, AOutputBytes, K, 128, cmPDF);
    return;
  }
  AOutputBytes.resize(AInputBytes.size());
  if (AInputBytes.empty()) return;
  RC4Apply(Key.data(), Key.size(), AInputBytes.data(), AOutputBytes.data(), AInputBytes.size());
}

std::string TkvDecrypt::DecryptStreamData(const std::string& AInput, uint32_t AObjNo,
                                          uint32_t AGenNo) const {
  if (!FHasKey) return AInput;
  std::vector<uint8_t> In(AInput.begin(), AInput.end()), Out;
  DecryptBytes(In, Out, AObjNo, AGenNo);
  return std::string(Out.begin(), Out.end());
}

std::string TkvDecrypt::DecryptString(const std::string& AInputStr, uint32_t AObjNo,
                                      uint32_t AGenNo) const {
  if (FStrIdentity) return AInputStr;
  return DecryptStreamData(AInputStr, AObjNo, AGenNo);
}

TkvDecrypt::~TkvDecrypt() = default;

size_t TkvDecrypt::ReadSource(uint8_t* Out, size_t Count) {
  const int32_t N = FStream->Read(Out, static_cast<int32_t>(Count));
  if (N > 0) return static_cast<size_t>(N);
  // Streams that only hand out bytes one by one answer 0 to block reads.
  size_t Got = 0;
  for (int32_t C; Got < Count && (C = FStream->GetChar()) >= 0;) Out[Got++] = static_cast<uint8_t>(C);
  return Got;
}

void TkvDecrypt::Reset() {
  FOut.clear();
  FIn.clear();
  FPos = 0;
  FDelivered = 0;
  FHaveChain = false;
  FSourceDone = false;
  FLoaded = true;
  if (!FStream) {
    FSourceDone = true;
    return;
  }
  FStream->Reset();
  const bool Clear = FStmIdentity || !FHasKey;
  if (Clear) return;
  // The cipher starts over together with the source: the RC4 state advances with the bytes read,
  // so the two must stay in step.
  const std::string Key = ObjectKey(FFileKey, static_cast<int32_t>(FObjNum),
                                    static_cast<int32_t>(FGenNum), FAlgorithm == cryptAES);
  if (FAlgorithm == cryptAES)
    FCipher = std::make_unique<TkvAESCipher>(reinterpret_cast<const uint8_t*>(Key.data()),
                                             Key.size(), 128);
  else
    RC4Init(FRC4, Key.data(), Key.size());
}

void TkvDecrypt::ReleaseBuffers() {
  std::vector<uint8_t>().swap(FOut);
  std::vector<uint8_t>().swap(FIn);
  FCipher.reset();
  FPos = 0;
  FDelivered = 0;
  // The next read runs Reset through Refill and so starts again at the first byte, not where
  // reading stopped.
  FLoaded = false;
}

bool TkvDecrypt::Refill() {
  if (!FLoaded) Reset();
  FDelivered += static_cast<int64_t>(FOut.size());
  FOut.clear();
  FPos = 0;
  const bool Clear = FStmIdentity || !FHasKey;
  // One pass may yield nothing, as when only the vector or a single held-back block has arrived,
  // so it repeats until there is output or the source ends.
  while (FOut.empty() && !FSourceDone) {
    if (Clear || FAlgorithm != cryptAES) {
      FOut.resize(kChunk);
      const size_t N = ReadSource(FOut.data(), kChunk);
      FOut.resize(N);
      if (N == 0) FSourceDone = true;
      if (!Clear && N) RC4Crypt(FRC4, FOut.data(), FOut.data(), N);
      continue;
    }
    // AES in CBC mode: the first 16 bytes are the initialisation vector; each
    // block decrypts with the ciphertext block before it. The last whole block
    // waits for the end of the source, where its padding is removed when it
    // is valid; a trailing partial block is left out.
    const size_t Had = FIn.size();
    FIn.resize(Had + kChunk);
    const size_t N = ReadSource(FIn.data() + Had, kChunk);
    FIn.resize(Had + N);
    if (N == 0) FSourceDone = true;
    size_t Used = 0;
    if (!FHaveChain) {
      // Too few bytes for the vector stay in FIn for the next pass; at the end of the source they
      // are dropped, as no block can follow.
      if (FIn.size() < 16) {
        if (FSourceDone) FIn.clear();
        continue;
      }
      std::copy_n(FIn.data(), 16, FChain);
      FHaveChain = true;
      Used = 16;
    }
    size_t Blocks = (FIn.size() - Used) / 16;
    // With 100 bytes on the first pass, 16 are the vector and (100 - 16) / 16 = 5 blocks are
    // whole. One is held, 4 give 64 bytes, and the 20 bytes left in FIn join the next read.
    if (!FSourceDone && Blocks > 0) --Blocks;
    if (Blocks) {
      FOut.resize(Blocks * 16);
      FCipher->DecryptCBC(FChain, FIn.data() + Used, FOut.data(), Blocks * 16);
      std::copy_n(FIn.data() + Used + (Blocks - 1) * 16, 16, FChain);
      Used += Blocks * 16;
    }
    if (FSourceDone) {
      FIn.clear();
      if (!FOut.empty()) {
        const uint8_t Pad = FOut.back();
        if (Pad >= 1 && Pad <= 16 &&
            std::all_of(FOut.end() - Pad, FOut.end(), [Pad](uint8_t B) { return B == Pad; }))
          FOut.resize(FOut.size() - Pad);
      }
    } else {
      FIn.erase(FIn.begin(), FIn.begin() + static_cast<std::ptrdiff_t>(Used));
    }
  }
  // FLoaded and FSourceDone stay true, so further reads keep returning the end instead of starting
  // over.
  if (FOut.empty()) {
    // The end of the data: the buffers go until a Reset starts over.
    std::vector<uint8_t>().swap(FOut);
    std::vector<uint8_t>().swap(FIn);
    FCipher.reset();
    return false;
  }
  return true;
}

// Finds the decrypted length without decrypting the whole stream, or returns -1 when FStream is no
// TkvBaseStream or cannot supply the tail. It may move FStream, so FLoaded is cleared and the next
// read starts from the beginning.
int64_t TkvDecrypt::GetDecryptedSize(int64_t AStoredSize) {
  auto* Window = dynamic_cast<TkvBaseStream*>(FStream);
  if (!Window || AStoredSize < 0) return -1;
  FLoaded = false;
  if (FStmIdentity || !FHasKey || FAlgorithm != cryptAES) return AStoredSize;
  if (AStoredSize < 32) return 0;
  // For 100 stored bytes Size is 84 / 16 * 16 = 80 and the tail starts at 64, so it covers bytes
  // 64 to 95; the 4 bytes after them are a partial block. With 5 bytes of padding the result is
  // 75.
  const int64_t Size = (AStoredSize - 16) / 16 * 16;
  // The last whole block and the one before it (or the initialisation vector).
  uint8_t Tail[32];
  Window->Reset();
  Window->SetPosition(Window->GetStart() + Size - 16, soBeginning);
  size_t Got = 0;
  while (Got < sizeof Tail) {
    const int32_t N = Window->Read(Tail + Got, static_cast<int32_t>(sizeof Tail - Got));
    if (N <= 0) break;
    Got += static_cast<size_t>(N);
  }
  Window->Reset();
  if (Got < sizeof Tail) return -1;
  const std::string Key = ObjectKey(FFileKey, static_cast<int32_t>(FObjNum),
                                    static_cast<int32_t>(FGenNum), true);
  TkvAESCipher Cipher(reinterpret_cast<const uint8_t*>(Key.data()), Key.size(), 128);
  uint8_t Last[16];
  // In CBC a block needs only the ciphertext block before it, so these 32 bytes suffice.
  Cipher.DecryptCBC(Tail, Tail + 16, Last, 16);
  const uint8_t Pad = Last[15];
  // Same padding rule as in Refill, so that the size agrees with what Read delivers.
  if (Pad < 1 || Pad > 16) return Size;
  for (int K = 16 - Pad; K < 16; ++K)
    if (Last[K] != Pad) return Size;
  return Size - Pad;
}

int32_t TkvDecrypt::LookChar() {
  if ((!FLoaded || FPos >= FOut.size()) && !Refill()) return -1;
  return FOut[FPos];
}

int32_t TkvDecrypt::GetChar() {
  if ((!FLoaded || FPos >= FOut.size()) && !Refill()) return -1;
  return FOut[FPos++];
}

// Bypasses decryption but advances FStream, so bytes taken this way are missing from what Refill
// reads next.
int32_t TkvDecrypt::ReadRawChar() { return FStream ? FStream->GetChar() : -1; }

int32_t TkvDecrypt::Read(void* Buffer, int32_t Count) {
  auto* Out = static_cast<uint8_t*>(Buffer);
  int32_t Done = 0;
  while (Done < Count) {
    // Fewer than Count bytes come back only at the end of the data, since a short chunk just leads
    // to another Refill.
    if ((!FLoaded || FPos >= FOut.size()) && !Refill()) break;
    const size_t N = std::min(static_cast<size_t>(Count - Done), FOut.size() - FPos);
    std::copy_n(FOut.data() + FPos, N, Out + Done);
    FPos += N;
    Done += static_cast<int32_t>(N);
  }
  return Done;
}

}  // namespace vellumo
