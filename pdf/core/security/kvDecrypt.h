// The reading side of the standard security handler (revisions 2 to 4): the
// password checks, the file key and the decryption of strings and stream data
// with per-object keys (RC4 or AES-128 CBC).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/security/EncryptionSettings.h"
#include "pdf/core/security/kvAESCrypt.h"
#include "pdf/core/security/kvRC4.h"
#include "pdf/core/streams/DecodeIntf.h"
#include "pdf/core/util/PDBaseExceptions.h"

namespace vellumo {

class TkvStream;

// A file protected by a security handler or revision the kit cannot open
// (AES-256, revisions 5 and 6, or a handler other than the standard one).
class ExUnsupportedEncryption : public EPDFProcessor {
 public:
  explicit ExUnsupportedEncryption(const std::string& What)
      : EPDFProcessor("Unsupported encryption: " + What) {}
};

class TkvDecrypt : public TkvDecode {
 public:
  // A decryptor without source, used to check passwords and as the key holder
  // of a document.
  TkvDecrypt() = default;
  // A decryptor of the data of object AObjNum/AGenNum read from AStream (not
  // owned), with the key material of AKeys (whose password check succeeded).
  TkvDecrypt(TkvStream* AStream, const TkvDecrypt& AKeys, uint32_t AObjNum, uint32_t AGenNum);
  ~TkvDecrypt() override;
  // The object whose data this decryptor reads.
  uint32_t GetObjNum() const { return FObjNum; }
  uint32_t GetGenNum() const { return FGenNum; }

  // Takes O, U (PDF string text with delimiters), P, the file identifier
  // (bytes), the algorithm and EncryptMetadata from Settings; ARevision is the
  // dictionary's R, AKeyLength the file key's length in bytes (5 to 16).
  void Setup(const TkvEncryptionSettings& Settings, int32_t ARevision, int32_t AKeyLength);
  // Streams or strings that the file's crypt filters leave in the clear.
  void SetIdentity(bool AStreams, bool AStrings) {
    FStmIdentity = AStreams;
    FStrIdentity = AStrings;
  }

  // True when Password is the owner or the user password; fills Settings and
  // keeps the file key (see the .cpp).
  bool CheckPassword(TkvEncryptionSettings* Settings, const std::string& Password) override;

  // Data of object AObjNo/AGenNo decrypted with its key.
  std::string DecryptString(const std::string& AInputStr, uint32_t AObjNo, uint32_t AGenNo) const;
  std::string DecryptStreamData(const std::string& AInput, uint32_t AObjNo, uint32_t AGenNo) const;
  void DecryptBytes(const std::vector<uint8_t>& AInputBytes, std::vector<uint8_t>& AOutputBytes,
                    uint32_t AObjNo, uint32_t AGenNo) const;

  // Decoder: the source is decrypted as it is read, a block of at most
  // kChunk bytes at a time (AES holds its last block back until the end of the
  // source shows whether it carries the padding), so a stream of any size
  // costs a few dozen KiB. Reset starts over from the first byte.
  int32_t LookChar() override;
  int32_t GetChar() override;
  int64_t GetPosition() override { return FDelivered + static_cast<int64_t>(FPos); }
  int32_t ReadRawChar() override;
  void Reset() override;
  void ReleaseBuffers() override;
  int32_t Read(void* Buffer, int32_t Count);
  // The number of bytes the decrypted data of AStoredSize stored bytes comes
  // to, where the source is a file or memory window that can be positioned:
  // for AES only the last block is decrypted (to read its padding). -1 when
  // the source is of another kind. The next read starts from the first byte.
  int64_t GetDecryptedSize(int64_t AStoredSize);

  bool GetIsOwner() const { return FIsOwner; }
  bool GetHasKey() const { return FHasKey; }
  const std::string& GetFileKey() const { return FFileKey; }
  TkvCryptAlgorithm GetAlgorithm() const { return FAlgorithm; }
  TkvPDFEncryptionLevel GetLevel() const;
  int32_t GetRevision() const { return FRevision; }
  int32_t GetKeyLength() const { return FKeyLength; }
  bool GetEncryptMetadata() const { return FEncryptMetadata; }
  bool GetStmIdentity() const { return FStmIdentity; }
  const std::string& GetFileID() const { return FFileID; }
  const std::string& GetOwnerKey() const { return FOwnerKey; }
  const std::string& GetUserKey() const { return FUserKey; }
  TkvUserPermissions GetUserPermissions() const { return FUserPermissions; }
  int32_t GetPermissions() const { return FPermissions; }

  // The file key from a (padded or plain) user password.
  std::string ComputeKey(const std::string& UserPassword) const;
  // Whether Password is the user password; on success Key holds the file key.
  bool CheckUser(const std::string& Password, std::string& Key) const;
  // Whether Password is the owner password; on success UserPad holds the
  // padded user password and Key the file key.
  bool CheckOwner(const std::string& Password, std::string& UserPad, std::string& Key) const;

 private:
  bool FEncryptMetadata = true;
  int32_t FKeyLength = 5;
  int32_t FRevision = 2;
  std::string FFileID;
  std::string FOwnerKey;
  std::string FUserKey;
  std::string FFileKey;
  TkvUserPermissions FUserPermissions = TkvUserPermissions::All();
  int32_t FPermissions = 0;
  bool FIsOwner = false;
  bool FHasKey = false;
  bool FStmIdentity = false;
  bool FStrIdentity = false;
  // Reads and decrypts the next block of the source into FOut; false at the
  // end of the data.
  bool Refill();
  // Up to Count bytes of the source into Out (blocks, else byte by byte for
  // sources that only hand out single bytes); the count.
  size_t ReadSource(uint8_t* Out, size_t Count);

  static constexpr size_t kChunk = 32768;
  std::vector<uint8_t> FOut;  // decrypted bytes, read from FPos
  size_t FPos = 0;
  int64_t FDelivered = 0;     // bytes of the data before FOut[0]
  std::vector<uint8_t> FIn;   // AES: source bytes not decrypted yet
  std::unique_ptr<TkvAESCipher> FCipher;
  uint8_t FChain[16] = {};    // AES: the ciphertext block before FIn
  bool FHaveChain = false;
  TkvRC4Context FRC4{};
  bool FSourceDone = false;
  bool FLoaded = false;
  TkvStream* FStream = nullptr;
  uint32_t FObjNum = 0;
  uint32_t FGenNum = 0;
  TkvCryptAlgorithm FAlgorithm = cryptRC4;
};

// The bytes of PDF string text with delimiters: "<" hex ">" or "(" bytes ")";
// anything else is taken as it stands.
std::string kvPDFStringTextBytes(const std::string& Text);

}  // namespace vellumo
