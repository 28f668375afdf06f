/*
 * Derives and checks the keys and values of PDF password encryption from plain byte strings,
 * keeping no state between calls. For writing, O comes first, then the file key, which hashes O
 * and P, then U, which is made with that key. For reading, the owner check recovers the padded
 * user password from O and passes it to the user check, which rebuilds the file key and tests it
 * against U. ObjectKey then mixes an object's numbers into the file key.
 */
#include "pdf/core/security/StandardSecurity.h"

#include <algorithm>

#include "pdf/core/security/kvMD5.h"
#include "pdf/core/security/kvRC4.h"

namespace vellumo {

const uint8_t kPasswordPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

namespace {

std::string Padding() { return std::string(reinterpret_cast<const char*>(kPasswordPadding), 32); }

// With I = 0 the key comes back unchanged, which lets the checks run their twenty passes as one
// loop from 19 down to 0.
std::string XorKey(const std::string& Key, int I) {
  std::string k = Key;
  for (auto& c : k) c = static_cast<char>(static_cast<uint8_t>(c) ^ I);
  return k;
}

// Fifty further rounds of MD5 over the first n bytes (revision 3 and 4).
std::string Stretch(std::string Digest, int Revision, size_t N) {
  // N matters for short keys: the file key feeds back only its own n bytes each round, while
  // OwnerKey feeds back the whole 16-byte digest. Revision 2 keeps the single MD5.
  if (Revision >= 3)
    for (int i = 0; i < 50; ++i) Digest = MD5Digest(Digest.substr(0, N));
  return Digest;
}

// The RC4 key that encrypts O: from the owner password (or the user password). From
// revision 3 on, the digest is hashed 50 more times whole, then cut to the key length.
std::string OwnerKey(const std::string& Password, int Revision, size_t KeyLength) {
  const size_t n = std::clamp<size_t>(KeyLength, 5, 16);
  return Stretch(MD5Digest(PasswordPadding(Password)), Revision, 16).substr(0, n);
}

// The revision to compute with for a level. Only revision 4 can leave metadata in the
// clear, so a level of revision 3 that says so is a revision 4 file with RC4 keys.
int RevisionFor(TkvPDFEncryptionLevel Level, bool EncryptMetadata) {
  const int revision = RevisionOf(Level);
  // ComputeFileKey adds the four 0xFF bytes only from revision 4 on, so elRC4_128Bit with
  // EncryptMetadata false must be raised from 3 to 4. elRC4_40Bit stays at 2.
  return !EncryptMetadata && revision == 3 ? 4 : revision;
}

}  // namespace

int KeyLengthOf(TkvPDFEncryptionLevel Level) { return Level == elRC4_40Bit ? 5 : 16; }

int RevisionOf(TkvPDFEncryptionLevel Level) {
  switch (Level) {
    case elRC4_40Bit:
      return 2;
    case elRC4_128Bit:
      return 3;
    default:
      return 4;
  }
}

std::string PasswordPadding(const std::string& Password) {
  // A 5-byte password takes the first 27 padding bytes and an empty one all 32. A string that
  // already has 32 bytes is unchanged, so padding twice does no harm.
  std::string p = Password.substr(0, 32);
  return p + Padding().substr(0, 32 - p.size());
}

std::string ComputeFileKey(const std::string& UserPassword, const std::string& O, int32_t P,
                           const std::string& FileID, int Revision, size_t KeyLength,
                           bool EncryptMetadata) {
  const size_t n = std::clamp<size_t>(KeyLength, 5, 16);
  std::string data = PasswordPadding(UserPassword);
  // O enters the hash as exactly 32 bytes: a longer value is cut and a shorter one filled with
  // zeros, so the fields after it keep their places.
  std::string o = O.substr(0, 32);
  o.resize(32, '\0');
  data += o;
  uint32_t p = static_cast<uint32_t>(P);
  // P goes in low byte first whatever the byte order of the machine: -64 is 0xFFFFFFC0 and gives
  // C0 FF FF FF.
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((p >> (8 * i)) & 0xFF));
  data += FileID;
  if (Revision >= 4 && !EncryptMetadata) data += std::string(4, '\xFF');
  return Stretch(MD5Digest(data), Revision, n).substr(0, n);
}

std::string ComputeFileKey(const std::string& UserPassword, const std::string& O, int32_t P,
                           const std::string& FileID, TkvPDFEncryptionLevel Level,
                           bool EncryptMetadata) {
  return ComputeFileKey(UserPassword, O, P, FileID, RevisionFor(Level, EncryptMetadata),
                        static_cast<size_t>(KeyLengthOf(Level)), EncryptMetadata);
}

std::string ComputeOwnerValue(const std::string& OwnerPassword, const std::string& UserPassword,
                              TkvPDFEncryptionLevel Level) {
  std::string key = OwnerKey(OwnerPassword.empty() ? UserPassword : OwnerPassword,
                             RevisionOf(Level), static_cast<size_t>(KeyLengthOf(Level)));
  std::string value = RC4Bytes(key, PasswordPadding(UserPassword));
  if (RevisionOf(Level) >= 3)
    for (int i = 1; i <= 19; ++i) value = RC4Bytes(XorKey(key, i), value);
  return value;
}

std::string ComputeUserValue(const std::string& FileKey, const std::string& FileID,
                             TkvPDFEncryptionLevel Level) {
  if (RevisionOf(Level) == 2) return RC4Bytes(FileKey, Padding());
  std::string value = RC4Bytes(FileKey, MD5Digest(Padding() + FileID));
  for (int i = 1; i <= 19; ++i) value = RC4Bytes(XorKey(FileKey, i), value);
  // Only the first 16 bytes carry the check value from revision 3 on; the zeros fill U up to 32
  // bytes and CheckUserPassword ignores them.
  return value + std::string(16, '\0');
}

int32_t PermissionValue(TkvUserPermissions Permissions, TkvPDFEncryptionLevel Level) {
  const bool wide = Level != elRC4_40Bit;
  // The starting values are 0xFFFFF0C0 and 0xFFFFFFC0. At 40 bits the four upper permissions are
  // not encoded, so their bits stay set. Print and copy at 128 bits give 0xFFFFF0C0 | 0x4 | 0x10 =
  // 0xFFFFF0D4, which is -3884.
  uint32_t p = wide ? static_cast<uint32_t>(-3904) : static_cast<uint32_t>(-64);
  if (Permissions.Has(AllowPrint)) p |= 0x4;
  if (Permissions.Has(AllowModify)) p |= 0x8;
  if (Permissions.Has(AllowCopy)) p |= 0x10;
  if (Permissions.Has(AllowAnnotation)) p |= 0x20;
  if (wide) {
    if (Permissions.Has(AllowFormFill)) p |= 0x100;
    if (Permissions.Has(AllowAccessibility)) p |= 0x200;
    if (Permissions.Has(AllowDocAssembly)) p |= 0x400;
    if (Permissions.Has(AllowHighResPrint) && Permissions.Has(AllowPrint)) p |= 0x800;
  }
  return static_cast<int32_t>(p);
}

TkvUserPermissions PermissionsFromP(int32_t P, int Revision) {
  TkvUserPermissions result = TkvUserPermissions::All();
  const uint32_t p = static_cast<uint32_t>(P);
  if (!(p & 0x4)) result.Exclude(AllowPrint);
  if (!(p & 0x8)) result.Exclude(AllowModify);
  if (!(p & 0x10)) result.Exclude(AllowCopy);
  if (!(p & 0x20)) result.Exclude(AllowAnnotation);
  // At revision 2 these bits are not consulted, so the four permissions remain granted from All().
  if (Revision >= 3) {
    if (!(p & 0x100)) result.Exclude(AllowFormFill);
    if (!(p & 0x200)) result.Exclude(AllowAccessibility);
    if (!(p & 0x400)) result.Exclude(AllowDocAssembly);
    if (!(p & 0x800)) result.Exclude(AllowHighResPrint);
  }
  return result;
}

bool CheckUserPassword(const std::string& Password, const std::string& O, const std::string& U,
                       int32_t P, const std::string& FileID, int Revision, size_t KeyLength,
                       bool EncryptMetadata, std::string& FileKey) {
  if (U.size() < (Revision <= 2 ? 32u : 16u)) return false;
  std::string key = ComputeFileKey(Password, O, P, FileID, Revision, KeyLength, EncryptMetadata);
  bool ok;
  if (Revision <= 2) {
    ok = RC4Bytes(key, U.substr(0, 32)) == Padding();
  } else {
    std::string value = U.substr(0, 16);
    // RC4 XORs a keystream onto the data, so applying the twenty keys of ComputeUserValue again
    // cancels them and leaves the MD5 that was encrypted.
    for (int i = 19; i >= 0; --i) value = RC4Bytes(XorKey(key, i), value);
    ok = value == MD5Digest(Padding() + FileID);
  }
  // FileKey is written only on success, so a failed attempt leaves the caller's key as it was.
  if (ok) FileKey = key;
  return ok;
}

bool CheckOwnerPassword(const std::string& Password, const std::string& O, const std::string& U,
                        int32_t P, const std::string& FileID, int Revision, size_t KeyLength,
                        bool EncryptMetadata, std::string& UserPad, std::string& FileKey) {
  if (O.empty()) return false;
  std::string key = OwnerKey(Password, Revision, KeyLength);
  std::string value = O.substr(0, 32);
  if (Revision <= 2) {
    value = RC4Bytes(key, value);
  } else {
    for (int i = 19; i >= 0; --i) value = RC4Bytes(XorKey(key, i), value);
  }
  // The result is the user password, which must open the file.
  if (!CheckUserPassword(value, O, U, P, FileID, Revision, KeyLength, EncryptMetadata, FileKey))
    return false;
  UserPad = PasswordPadding(value);
  return true;
}

bool CheckUserPassword(const std::string& Password, const std::string& O, const std::string& U,
                       int32_t P, const std::string& FileID, TkvPDFEncryptionLevel Level,
                       bool EncryptMetadata, std::string& FileKey) {
  return CheckUserPassword(Password, O, U, P, FileID, RevisionFor(Level, EncryptMetadata),
                           static_cast<size_t>(KeyLengthOf(Level)), EncryptMetadata, FileKey);
}

bool CheckOwnerPassword(const std::string& Password, const std::string& O, const std::string& U,
                        int32_t P, const std::string& FileID, TkvPDFEncryptionLevel Level,
                        bool EncryptMetadata, std::string& UserPad, std::string& FileKey) {
  return CheckOwnerPassword(Password, O, U, P, FileID, RevisionFor(Level, EncryptMetadata),
                            static_cast<size_t>(KeyLengthOf(Level)), EncryptMetadata, UserPad,
                            FileKey);
}

std::string ObjectKey(const std::string& FileKey, int32_t ObjNum, int32_t GenNum, bool AES) {
  std::string data = FileKey;
  uint32_t o = static_cast<uint32_t>(ObjNum), g = static_cast<uint32_t>(GenNum);
  // Low byte first: object 258, generation 0 adds 02 01 00 00 00. Bits above the 24 of the object
  // number and the 16 of the generation are dropped.
  data.push_back(static_cast<char>(o & 0xFF));
  data.push_back(static_cast<char>((o >> 8) & 0xFF));
  data.push_back(static_cast<char>((o >> 16) & 0xFF));
  data.push_back(static_cast<char>(g & 0xFF));
  data.push_back(static_cast<char>((g >> 8) & 0xFF));
  if (AES) data += "sAlT";
  std::string digest = MD5Digest(data);
  // A 5-byte file key gives a 10-byte RC4 key; a 16-byte one would give 21 and is held to the 16
  // bytes MD5 yields.
  return AES ? digest : digest.substr(0, std::min<size_t>(FileKey.size() + 5, 16));
}

std::string NewFileIdentifier(const std::string& CreationDate) {
  return MD5Digest("Output1.pdf" + CreationDate);
}

}  // namespace vellumo
