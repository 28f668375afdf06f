// The algorithms of the standard security handler (revisions 2 to 4) as
// functions over bytes: password padding, the file key, the O, U and P values,
// the password checks, per-object keys and the identifier of a written file.
// Byte strings are std::string holding 8-bit data.
#pragma once

#include <cstdint>
#include <string>

#include "pdf/core/security/EncryptionSettings.h"

namespace vellumo {

// The 32-byte padding string of the standard security handler.
extern const uint8_t kPasswordPadding[32];

// Key length in bytes (5, 16, 16) and revision (2, 3, 4) of a level.
int KeyLengthOf(TkvPDFEncryptionLevel Level);
int RevisionOf(TkvPDFEncryptionLevel Level);

// The first 32 bytes of Password, completed with the padding string.
std::string PasswordPadding(const std::string& Password);

// The file key of KeyLength bytes (5 to 16) at Revision (2 to 4) from a user password.
// EncryptMetadata false adds four 0xFF bytes at revision 4 (only files being read say so).
std::string ComputeFileKey(const std::string& UserPassword, const std::string& O, int32_t P,
                           const std::string& FileID, int Revision, size_t KeyLength,
                           bool EncryptMetadata);

// Whether Password is the user password of a file of Revision whose key has KeyLength
// bytes; on success FileKey receives the file key.
bool CheckUserPassword(const std::string& Password, const std::string& O, const std::string& U,
                       int32_t P, const std::string& FileID, int Revision, size_t KeyLength,
                       bool EncryptMetadata, std::string& FileKey);

// Whether Password is the owner password of such a file; on success UserPad receives the
// padded user password (32 bytes) and FileKey the file key.
bool CheckOwnerPassword(const std::string& Password, const std::string& O, const std::string& U,
                        int32_t P, const std::string& FileID, int Revision, size_t KeyLength,
                        bool EncryptMetadata, std::string& UserPad, std::string& FileKey);

// The same three for the key length and revision of a level.
std::string ComputeFileKey(const std::string& UserPassword, const std::string& O, int32_t P,
                           const std::string& FileID, TkvPDFEncryptionLevel Level,
                           bool EncryptMetadata = true);

// The 32-byte O value from the owner password (the user password when the
// owner password is empty).
std::string ComputeOwnerValue(const std::string& OwnerPassword, const std::string& UserPassword,
                              TkvPDFEncryptionLevel Level);

// The 32-byte U value from the file key.
std::string ComputeUserValue(const std::string& FileKey, const std::string& FileID,
                             TkvPDFEncryptionLevel Level);

// The P value written for a set of permissions.
int32_t PermissionValue(TkvUserPermissions Permissions, TkvPDFEncryptionLevel Level);

// The permissions a user open grants under P.
TkvUserPermissions PermissionsFromP(int32_t P, int Revision);

bool CheckUserPassword(const std::string& Password, const std::string& O, const std::string& U,
                       int32_t P, const std::string& FileID, TkvPDFEncryptionLevel Level,
                       bool EncryptMetadata, std::string& FileKey);

bool CheckOwnerPassword(const std::string& Password, const std::string& O, const std::string& U,
                        int32_t P, const std::string& FileID, TkvPDFEncryptionLevel Level,
                        bool EncryptMetadata, std::string& UserPad, std::string& FileKey);

// The key for one object: MD5 over the file key, three bytes of the object
// number and two of the generation (and "sAlT" for AES); RC4 keeps the first
// min(n + 5, 16) bytes, AES all 16.
std::string ObjectKey(const std::string& FileKey, int32_t ObjNum, int32_t GenNum, bool AES);

// The 16-byte identifier of a written file: MD5 of "Output1.pdf" followed by
// the document information's CreationDate text.
std::string NewFileIdentifier(const std::string& CreationDate);

}  // namespace vellumo
