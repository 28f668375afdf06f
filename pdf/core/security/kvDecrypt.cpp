#include "pdf/core/security/kvDecrypt.h"

#include <algorithm>
#include <ctime>

#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/security/StandardSecurity.h"
#include "pdf/core/security/kvAESCrypt.h"
#include "pdf/core/security/kvRC4.h"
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
  if (Text.size() >= 2 && Text.front() == '<' && Text.back() == '>')
    return kvHexToBytes(Text.substr(1, Text.size() - 2));
  if (Text.size() >= 2 && Text.front() == '(' && Text.back() == ')')
    return Text.substr(1, Text.size() - 2);
  return Text;
}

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
  FHasKey = false;
  FFileKey.clear();
}

TkvPDFEncryptionLevel TkvDecrypt::GetLevel() const {
  if (FAlgorithm == cryptAES) return elAES_128Bit;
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
  if (CheckOwner(Password, UserPad, Key)) {
    FIsOwner = true;
    FFileKey = Key;
    FHasKey = true;
    FUserPermissions = TkvUserPermissions::All();
    if (Settings) {
      Settings->Enabled = true;
      Settings->IsOwner = true;
      Settings->OwnerPassword = Password;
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

void TkvDecrypt::Reset() {
  FBuffer.clear();
  FPos = 0;
  FLoaded = true;
  if (!FStream) return;
  FStream->Reset();
  std::string Raw;
  char Buf[16384];
  while (true) {
    const int32_t N = FStream->Read(Buf, static_cast<int32_t>(sizeof Buf));
    if (N > 0) {
      Raw.append(Buf, static_cast<size_t>(N));
      continue;
    }
    // Streams that only hand out bytes one by one answer 0 to block reads.
    int32_t C;
    while ((C = FStream->GetChar()) >= 0) Raw.push_back(static_cast<char>(C));
    break;
  }
  FBuffer = FStmIdentity ? std::move(Raw) : DecryptStreamData(Raw, FObjNum, FGenNum);
}

int32_t TkvDecrypt::LookChar() {
  if (!FLoaded) Reset();
  return FPos < FBuffer.size() ? static_cast<uint8_t>(FBuffer[FPos]) : -1;
}

int32_t TkvDecrypt::GetChar() {
  if (!FLoaded) Reset();
  return FPos < FBuffer.size() ? static_cast<uint8_t>(FBuffer[FPos++]) : -1;
}

int32_t TkvDecrypt::ReadRawChar() { return FStream ? FStream->GetChar() : -1; }

int32_t TkvDecrypt::Read(void* Buffer, int32_t Count) {
  if (!FLoaded) Reset();
  if (Count <= 0) return 0;
  const size_t N = std::min(static_cast<size_t>(Count), FBuffer.size() - FPos);
  std::copy_n(FBuffer.data() + FPos, N, static_cast<char*>(Buffer));
  FPos += N;
  return static_cast<int32_t>(N);
}

}  // namespace vellumo
