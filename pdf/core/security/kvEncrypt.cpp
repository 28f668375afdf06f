#include "pdf/core/security/kvEncrypt.h"

#include "pdf/core/security/StandardSecurity.h"
#include "pdf/core/security/kvAESCrypt.h"
#include "pdf/core/security/kvRC4.h"
#include "pdf/core/streams/Stream.h"
#include "platform/rtl/Random.h"

namespace vellumo {

TkvEncrypt::TkvEncrypt(TkvStream* AStream, const TkvEncryptionSettings& ASettings, uint32_t AObjNum,
                       uint32_t AGenNum, const std::string& AFileID)
    : FOwnerPassword(ASettings.OwnerPassword),
      FUserPassword(ASettings.UserPassword),
      FUserPermissions(ASettings.UserPermissions),
      FLevel(ASettings.Level),
      FObjNum(AObjNum),
      FGenNum(AGenNum),
      FStream(AStream) {
  FFileID = AFileID.size() >= 16 ? AFileID.substr(0, 16) : RandomBytes(16);
  FOwnerKey = ComputeOwnerValue(FOwnerPassword, FUserPassword, FLevel);
  FPermissionValue = PermissionValue(FUserPermissions, FLevel);
  FFileKey = ComputeFileKey(FUserPassword, FOwnerKey, FPermissionValue, FFileID, FLevel, true);
  FUserKey = ComputeUserValue(FFileKey, FFileID, FLevel);
}

std::string TkvEncrypt::EncryptBuffer(const std::string& ASrc, uint32_t AObjNum,
                                      uint32_t AGenNum) const {
  if (ASrc.empty()) return std::string();
  const bool AES = FLevel == elAES_128Bit;
  const std::string Key =
      ObjectKey(FFileKey, static_cast<int32_t>(AObjNum), static_cast<int32_t>(AGenNum), AES);
  if (!AES) return RC4Bytes(Key, ASrc);
  TkvAESCipher Cipher(reinterpret_cast<const uint8_t*>(Key.data()), Key.size(), 128);
  std::string Out = RandomBytes(16);
  const size_t Pad = 16 - ASrc.size() % 16;
  std::string Plain = ASrc;
  Plain.append(Pad, static_cast<char>(Pad));
  Out.resize(16 + Plain.size());
  auto* O = reinterpret_cast<uint8_t*>(Out.data());
  const auto* P = reinterpret_cast<const uint8_t*>(Plain.data());
  for (size_t B = 0; B < Plain.size(); B += 16) {
    uint8_t Block[16];
    for (int K = 0; K < 16; ++K) Block[K] = P[B + K] ^ O[B + K];
    Cipher.EncryptBlock(Block, O + 16 + B);
  }
  return Out;
}

std::string TkvEncrypt::EncryptStream(TkvStream* AStream, int32_t ADataSize, uint32_t AObjNum,
                                      uint32_t AGenNum) const {
  std::string Data;
  if (!AStream || ADataSize <= 0) return Data;
  Data.resize(static_cast<size_t>(ADataSize));
  int32_t Got = AStream->Read(Data.data(), ADataSize);
  if (Got <= 0) {
    Got = 0;
    for (int32_t C; Got < ADataSize && (C = AStream->GetChar()) >= 0;)
      Data[static_cast<size_t>(Got++)] = static_cast<char>(C);
  }
  Data.resize(static_cast<size_t>(Got));
  return EncryptBuffer(Data, AObjNum, AGenNum);
}

int32_t TkvEncrypt::Write(TkvStream* OutStream, int32_t Count) {
  try {
    if (!OutStream || !FStream) return 0;
    const std::string E = EncryptStream(FStream, Count, FObjNum, FGenNum);
    OutStream->Write(E);
    return Count;
  } catch (...) {
    return 0;
  }
}

int32_t TkvEncrypt::Write(const void* Buffer, int32_t Count) {
  if (!FStream || !Buffer || Count <= 0) return 0;
  const std::string E = EncryptBuffer(
      std::string(static_cast<const char*>(Buffer), static_cast<size_t>(Count)), FObjNum, FGenNum);
  FStream->Reset();
  return FStream->Write(E);
}

}  // namespace vellumo
