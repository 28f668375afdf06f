// The writing side of the standard security handler: the O, U and P values,
// the file identifier and the file key of a document saved encrypted, and the
// encryption of strings and stream data with per-object keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdf/core/security/EncryptionSettings.h"
#include "pdf/core/security/kvAESCrypt.h"
#include "pdf/core/security/kvRC4.h"
#include "pdf/core/streams/EncodeIntf.h"

namespace vellumo {

class TkvPDDictionary;
class TkvStream;

class TkvEncrypt : public TkvEncode {
 public:
  // Derives everything from ASettings (level, passwords, permissions). The
  // file identifier is 16 random bytes unless AFileID (16 bytes or more) is
  // given. AStream (not owned, may be nullptr) is the data of object
  // AObjNum/AGenNum for the stream interface.
  TkvEncrypt(TkvStream* AStream, const TkvEncryptionSettings& ASettings, uint32_t AObjNum,
             uint32_t AGenNum, const std::string& AFileID = std::string());

  // Encrypted data of object AObjNum/AGenNum. Empty input stays empty. AES
  // output is a random 16-byte initialisation vector followed by the padded
  // data in CBC mode.
  std::string EncryptBuffer(const std::string& ASrc, uint32_t AObjNum, uint32_t AGenNum) const;
  // Reads ADataSize bytes of AStream and returns them encrypted.
  std::string EncryptStream(TkvStream* AStream, int32_t ADataSize, uint32_t AObjNum,
                            uint32_t AGenNum) const;

  // Reads Count bytes from the source, encrypts them and writes them to
  // OutStream; Count, or 0 on failure.
  int32_t Write(TkvStream* OutStream, int32_t Count) override;
  // Encrypts Buffer, rewinds the source and writes the result into it.
  int32_t Write(const void* Buffer, int32_t Count) override;

  // Puts this encryptor's values into an Encrypt dictionary. A new one gets
  // every entry (Filter, O, U, P, V, R, Length and, for AES, the crypt
  // filters); an existing one (AExisting) has its O, U, P and Length replaced
  // where present, and V and R set for the RC4 levels.
  void FillEncryptDict(TkvPDDictionary* ADict, bool AExisting) const;

  const std::string& GetOwnerKey() const { return FOwnerKey; }
  const std::string& GetUserKey() const { return FUserKey; }
  int32_t GetPermissionValue() const { return FPermissionValue; }
  const std::string& GetFileID() const { return FFileID; }
  const std::string& GetFileKey() const { return FFileKey; }
  TkvPDFEncryptionLevel GetLevel() const { return FLevel; }

 private:
  std::string FOwnerPassword;
  std::string FUserPassword;
  std::string FOwnerKey;
  std::string FUserKey;
  std::string FFileKey;
  TkvUserPermissions FUserPermissions;
  TkvPDFEncryptionLevel FLevel;
  std::string FFileID;
  int32_t FPermissionValue = 0;
  uint32_t FObjNum;
  uint32_t FGenNum;
  TkvStream* FStream;
};

// The encryption of one object's data handed over in parts, so that a stream
// of any size is encrypted without being held whole: the bytes written are
// those EncryptBuffer gives for the whole data (AES: a random initialisation
// vector, the data in CBC mode, the padding after the last part), and their
// number is known before the first part (GetSize), for the Length written
// ahead of the data.
class TkvEncryptWriter {
 public:
  // The writer of APlainSize bytes of object AObjNum/AGenNum. The AES vector
  // is drawn here, where EncryptBuffer would draw it.
  TkvEncryptWriter(const TkvEncrypt& AEncrypt, uint32_t AObjNum, uint32_t AGenNum,
                   int64_t APlainSize);
  ~TkvEncryptWriter();
  // The number of bytes written for the whole data (0 for empty data).
  int64_t GetSize() const { return FSize; }
  // Encrypts the next ASize bytes of the data and appends what is ready to
  // AOut (the caller writes it); the part that completes the data also adds
  // the padding. Parts beyond the announced size raise ExInvalidStream.
  void Encrypt(const uint8_t* AData, size_t ASize, std::string& AOut);

 private:
  bool FAES;
  int64_t FPlainSize;
  int64_t FSize = 0;
  int64_t FDone = 0;
  std::unique_ptr<TkvAESCipher> FCipher;
  uint8_t FChain[16] = {};
  std::string FCarry;  // AES: the bytes of an unfinished block
  std::string FVector; // AES: written before the first part
  TkvRC4Context FRC4{};
};

}  // namespace vellumo
