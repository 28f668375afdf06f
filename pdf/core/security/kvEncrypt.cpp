/*
 * Derives the file identifier, the O and P values, the file key and the U value once, in the
 * constructor, and encrypts from them without changing them. EncryptBuffer takes one object's data
 * whole, and EncryptStream and both Write overloads go through it; TkvEncryptWriter gives the same
 * layout for data that arrives in parts. Both routes turn the file key into a key for the object
 * through ObjectKey, so object and generation number must be those under which the data is stored.
 * FillEncryptDict puts the derived values into the dictionary from which a reader rebuilds the
 * key.
 */
#include "pdf/core/security/kvEncrypt.h"

#include <algorithm>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/security/StandardSecurity.h"
#include "pdf/core/security/kvAESCrypt.h"
#include "pdf/core/security/kvRC4.h"
#include "pdf/core/streams/Stream.h"
#include "pdf/core/streams/StreamExceptions.h"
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
  // A longer identifier is cut to its first 16 bytes and a shorter one is replaced by random
  // bytes. The file key depends on it, so the document has to carry the value of GetFileID.
  FFileID = AFileID.size() >= 16 ? AFileID.substr(0, 16) : RandomBytes(16);
  // A kept O value of exactly 32 bytes is taken over as it is, and the owner password of the
  // settings then has no influence on the key.
  FOwnerKey = ASettings.KeepOwnerKey.size() == 32
                  ? ASettings.KeepOwnerKey
                  : ComputeOwnerValue(FOwnerPassword, FUserPassword, FLevel);
  FPermissionValue =
      ASettings.KeepPermission ? ASettings.Permission : PermissionValue(FUserPermissions, FLevel);
  // The file key takes in the O value, the permissions and the identifier, so all three must be
  // final by now. The U value in turn needs the file key and comes last.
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
  // Padding is added even to data that fills its blocks, because the last byte tells the reader
  // how many bytes to drop. 20 bytes get 12 more and give 16 + 32 = 48 bytes; 32 bytes get 16 more
  // and give 64.
  const size_t Pad = 16 - ASrc.size() % 16;
  std::string Plain = ASrc;
  Plain.append(Pad, static_cast<char>(Pad));
  Out.resize(16 + Plain.size());
  auto* O = reinterpret_cast<uint8_t*>(Out.data());
  Cipher.EncryptCBC(O, reinterpret_cast<const uint8_t*>(Plain.data()), O + 16, Plain.size());
  return Out;
}

std::string TkvEncrypt::EncryptStream(TkvStream* AStream, int32_t ADataSize, uint32_t AObjNum,
                                      uint32_t AGenNum) const {
  std::string Data;
  if (!AStream || ADataSize <= 0) return Data;
  Data.resize(static_cast<size_t>(ADataSize));
  int32_t Got = AStream->Read(Data.data(), ADataSize);
  // A source that hands out nothing as a block is read byte by byte, up to ADataSize or the first
  // negative character.
  if (Got <= 0) {
    Got = 0;
    for (int32_t C; Got < ADataSize && (C = AStream->GetChar()) >= 0;)
      Data[static_cast<size_t>(Got++)] = static_cast<char>(C);
  }
  // Cuts off the zero bytes left by the first resize when the source was shorter than ADataSize,
  // so they are not encrypted as data.
  Data.resize(static_cast<size_t>(Got));
  return EncryptBuffer(Data, AObjNum, AGenNum);
}

TkvEncryptWriter::TkvEncryptWriter(const TkvEncrypt& AEncrypt, uint32_t AObjNum,
                                   uint32_t AGenNum, int64_t APlainSize)
    : FAES(AEncrypt.GetLevel() == elAES_128Bit), FPlainSize(std::max<int64_t>(APlainSize, 0)) {
  if (FPlainSize == 0) return;  // empty data stays empty
  const std::string Key = ObjectKey(AEncrypt.GetFileKey(), static_cast<int32_t>(AObjNum),
                                    static_cast<int32_t>(AGenNum), FAES);
  if (!FAES) {
    RC4Init(FRC4, Key.data(), Key.size());
    FSize = FPlainSize;
    return;
  }
  FCipher = std::make_unique<TkvAESCipher>(reinterpret_cast<const uint8_t*>(Key.data()),
                                           Key.size(), 128);
  FVector = RandomBytes(16);
  // The vector is needed twice: FVector goes out ahead of the first part, and FChain starts the
  // CBC chain.
  std::copy_n(FVector.data(), 16, FChain);
  // The same sum as in EncryptBuffer, known before any data: 20 bytes give 16 + (1 + 1) * 16 = 48,
  // and 32 bytes give 16 + (2 + 1) * 16 = 64.
  FSize = 16 + (FPlainSize / 16 + 1) * 16;
}

TkvEncryptWriter::~TkvEncryptWriter() = default;

// The parts must add up to the announced size, since only reaching it brings the padding. 20 bytes
// sent as 10 and 10: the first call gives just the 16-byte vector and carries 10 bytes; the second
// pads the carried 20 to 32 and gives 32, together the 48 of GetSize.
void TkvEncryptWriter::Encrypt(const uint8_t* AData, size_t ASize, std::string& AOut) {
  if (static_cast<int64_t>(ASize) > FPlainSize - FDone) throw ExInvalidStream();
  FDone += static_cast<int64_t>(ASize);
  const bool Last = FDone == FPlainSize;
  if (!FAES) {
    const size_t At = AOut.size();
    AOut.resize(At + ASize);
    // FRC4 keeps its place in the key stream between calls, so the parts join up as if encrypted
    // in one pass.
    RC4Crypt(FRC4, AData, AOut.data() + At, ASize);
    return;
  }
  if (!FVector.empty()) {
    AOut += FVector;
    FVector.clear();
  }
  // Whole blocks go out now; an unfinished one waits for the next part.
  FCarry.append(reinterpret_cast<const char*>(AData), ASize);
  if (Last) {
    const size_t Pad = 16 - FCarry.size() % 16;
    FCarry.append(Pad, static_cast<char>(Pad));
  }
  const size_t Whole = FCarry.size() / 16 * 16;
  if (!Whole) return;
  const size_t At = AOut.size();
  AOut.resize(At + Whole);
  auto* O = reinterpret_cast<uint8_t*>(AOut.data() + At);
  FCipher->EncryptCBC(FChain, reinterpret_cast<const uint8_t*>(FCarry.data()), O, Whole);
  // The last ciphertext block chains into the next call; without it the parts would not form one
  // continuous CBC run.
  std::copy_n(O + Whole - 16, 16, FChain);
  FCarry.erase(0, Whole);
}

// An exception from reading, encrypting or writing ends here and is reported as 0.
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

// Here FStream is the target and not the source. With AES the result is longer than Count by the
// vector and the padding.
int32_t TkvEncrypt::Write(const void* Buffer, int32_t Count) {
  if (!FStream || !Buffer || Count <= 0) return 0;
  const std::string E = EncryptBuffer(
      std::string(static_cast<const char*>(Buffer), static_cast<size_t>(Count)), FObjNum, FGenNum);
  FStream->Reset();
  return FStream->Write(E);
}

void TkvEncrypt::FillEncryptDict(TkvPDDictionary* ADict, bool AExisting) const {
  if (!ADict) return;
  auto Hex = [](const std::string& Bytes) {
    return std::make_unique<TkvPDString>(kvBytesToHex(Bytes), true);
  };
  auto Int = [](int32_t V) { return std::make_unique<TkvPDInteger>(V); };
  const int32_t Bits = FLevel == elRC4_40Bit ? 40 : 128;
  const int32_t V = FLevel == elRC4_40Bit ? 1 : FLevel == elRC4_128Bit ? 2 : 4;
  const int32_t R = RevisionOf(FLevel);
  // An existing dictionary has only the entries it already holds renewed, apart from V and R,
  // which the RC4 levels set in any case.
  if (AExisting) {
    if (ADict->LookupRefObj("U")) ADict->SetKeyValue("U", Hex(FUserKey));
    if (ADict->LookupRefObj("O")) ADict->SetKeyValue("O", Hex(FOwnerKey));
    if (ADict->LookupRefObj("P")) ADict->SetKeyValue("P", Int(FPermissionValue));
    if (ADict->LookupRefObj("Length")) ADict->SetKeyValue("Length", Int(Bits));
    if (FLevel != elAES_128Bit) {
      ADict->SetKeyValue("V", Int(V));
      ADict->SetKeyValue("R", Int(R));
    }
    return;
  }
  ADict->Add("Filter", std::make_unique<TkvPDName>("Standard"));
  ADict->Add("U", Hex(FUserKey));
  ADict->Add("O", Hex(FOwnerKey));
  ADict->Add("P", Int(FPermissionValue));
  ADict->Add("V", Int(V));
  ADict->Add("R", Int(R));
  if (FLevel == elAES_128Bit) {
    auto Std = std::make_unique<TkvPDDictionary>(ADict->GetParentDoc());
    // The crypt filter gives its length in bytes, while the Length of the dictionary itself, added
    // last, is in bits: 16 here and 128 there.
    Std->Add("Length", Int(16));
    Std->Add("AuthEvent", std::make_unique<TkvPDName>("DocOpen"));
    Std->Add("CFM", std::make_unique<TkvPDName>("AESV2"));
    auto CF = std::make_unique<TkvPDDictionary>(ADict->GetParentDoc());
    CF->Add("StdCF", std::move(Std));
    ADict->Add("CF", std::move(CF));
    // Streams and strings name the same filter, matching EncryptBuffer, which treats both alike.
    ADict->Add("StmF", std::make_unique<TkvPDName>("StdCF"));
    ADict->Add("StrF", std::make_unique<TkvPDName>("StdCF"));
  }
  ADict->Add("Length", Int(Bits));
}

}  // namespace vellumo
