// The crypt stream: a filter stream whose reads decrypt the data of one
// object and whose writes encrypt it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pdf/core/security/EncryptionSettings.h"
#include "pdf/core/streams/FilterStream.h"

namespace vellumo {

class TkvDecrypt;
class TkvEncrypt;
class TkvPDDictionary;

class TkvCryptStream : public TkvFilterStream {
 public:
  // A stream over AStream (owned: its reference is taken over) for object
  // AObjNum/AGenNum. The decryptor starts without key (CheckPassword gives it
  // one); the encryptor derives its values from AEncryptSettings (none when
  // nullptr) and, when AFileID is empty, a random file identifier.
  TkvCryptStream(TkvStream* AStream, const TkvEncryptionSettings* AEncryptSettings,
                 uint32_t AObjNum, uint32_t AGenNum, const std::string& AFileID = std::string());
  // A decrypting stream over AStream (owned) with the key of AKeys, whose
  // password check has succeeded: no password is checked again.
  TkvCryptStream(TkvStream* AStream, const TkvDecrypt& AKeys, uint32_t AObjNum, uint32_t AGenNum);

  using TkvFilterStream::Read;
  int32_t Read(void* Buffer, int32_t Count) override;
  TkvStreamType GetType() override { return stCrypt; }

  TkvDecrypt* GetDecrypt();
  TkvEncrypt* GetEncrypt();
  // Whether a stream with dictionary ADict is stored in the clear although the
  // file is encrypted (metadata left in the clear, identity crypt filters).
  bool LeavesInClear(const TkvPDDictionary* ADict);
};

}  // namespace vellumo
