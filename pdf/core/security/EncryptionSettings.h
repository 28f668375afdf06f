// Settings of the standard security handler: level, passwords, permissions,
// file identifier and the values read from or written to an Encrypt dictionary.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace vellumo {

enum TkvPDFEncryptionLevel { elRC4_40Bit, elRC4_128Bit, elAES_128Bit };

enum TkvCryptAlgorithm { cryptRC4, cryptAES };

enum TkvUserPermissionsType {
  AllowCopy,
  AllowModify,
  AllowPrint,
  AllowAnnotation,
  AllowFormFill,
  AllowAccessibility,
  AllowDocAssembly,
  AllowHighResPrint
};

// A set of TkvUserPermissionsType values: bit N stands for the value N.
class TkvUserPermissions {
 public:
  constexpr TkvUserPermissions() = default;
  constexpr TkvUserPermissions(std::initializer_list<TkvUserPermissionsType> Items) {
    for (auto i : Items) FBits |= static_cast<uint8_t>(1u << i);
  }
  static constexpr TkvUserPermissions All() {
    TkvUserPermissions p;
    p.FBits = 0xFF;
    return p;
  }
  constexpr bool Has(TkvUserPermissionsType T) const { return (FBits >> T) & 1u; }
  constexpr void Include(TkvUserPermissionsType T) { FBits |= static_cast<uint8_t>(1u << T); }
  constexpr void Exclude(TkvUserPermissionsType T) { FBits &= static_cast<uint8_t>(~(1u << T)); }
  constexpr uint8_t Bits() const { return FBits; }
  constexpr bool operator==(const TkvUserPermissions&) const = default;

 private:
  uint8_t FBits = 0;
};

class TkvEncryptionSettings {
 public:
  bool IsOwner = true;
  bool Enabled = false;
  TkvPDFEncryptionLevel Level = elRC4_128Bit;
  // In settings filled from an Encrypt dictionary these hold the O and U
  // strings as PDF string text with their delimiters.
  std::string OwnerPassword;
  std::string UserPassword;
  TkvUserPermissions UserPermissions;
  std::string FileID;
  int32_t Permission = 0;
  // A save that keeps a file's own encryption keeps its O value (32 bytes)
  // and its P (Permission) instead of deriving them from the passwords and
  // permissions: the owner password of a file opened with the user password
  // is not known.
  std::string KeepOwnerKey;
  bool KeepPermission = false;
  TkvCryptAlgorithm Algorithm = cryptRC4;
  bool EncryptMetadata = false;
};

}  // namespace vellumo
