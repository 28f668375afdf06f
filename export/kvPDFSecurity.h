// The writer's side of the standard security handler: the settings a caller fills in,
// and TkvPDFEncryption, which fixes the file identifier, the O, U and P values and the
// file key once per document and then encrypts each string and stream with the key of
// the object that holds it. The key algorithms are the kit's (pdf/core/security), so a
// file written here opens with the same code that reads the kit's own encrypted saves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pdf/core/security/EncryptionSettings.h"

namespace vellumo {
class TkvEncrypt;
}

namespace vellumo::kvexport {

struct TkvPDFEncryptionSettings {
  bool Enabled = false;
  // RC4 40-bit (revision 2), RC4 128-bit (revision 3) or AES 128-bit (revision 4).
  TkvPDFEncryptionLevel Level = elRC4_128Bit;
  // At most 32 bytes count; an empty owner password makes the user password serve.
  std::string OwnerPassword;
  std::string UserPassword;
  TkvUserPermissions UserPermissions = TkvUserPermissions::All();
};

class TkvPDFEncryption {
 public:
  // The identifier is the MD5 digest of AFileName followed by ACreationTime.
  TkvPDFEncryption(const std::string& AFileName, const std::string& ACreationTime,
                   const TkvPDFEncryptionSettings& Settings);
  ~TkvPDFEncryption();
  TkvPDFEncryption(const TkvPDFEncryption&) = delete;
  TkvPDFEncryption& operator=(const TkvPDFEncryption&) = delete;

  const std::string& FileID() const;
  const std::string& OwnerKey() const;
  const std::string& UserKey() const;
  int32_t PermissionValue() const;
  TkvPDFEncryptionLevel Level() const { return FLevel; }

  // Data encrypted for object AObjNo, generation AGenNo (RC4 keeps the size; AES adds its
  // vector and padding).
  std::string EncryptBuffer(const std::string& ASrc, int32_t AObjNo, int32_t AGenNo) const;
  // The body of the encryption dictionary (without "<<" and ">>").
  std::string EncryptionDictionary() const;

 private:
  TkvPDFEncryptionLevel FLevel;
  std::unique_ptr<TkvEncrypt> FEncrypt;
};

// Every string of an object's text (literal or hexadecimal, at any depth of arrays and
// dictionaries) passed through Encrypt and written back as a hexadecimal string; names,
// numbers and delimiters are kept as they are. A string left open at the end of the text
// is taken to its end.
std::string EncryptStringsOfObject(const std::string& Text,
                                   const std::function<std::string(const std::string&)>& Encrypt);

}  // namespace vellumo::kvexport
