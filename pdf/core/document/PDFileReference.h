// TkvPDFileSpec: a reference to a file (a string, or a dictionary with /F,
// /Desc, /EF, /FS, /V), as remote go-to, launch, embedded go-to and
// submit-form actions and file attachments name their file.
#pragma once

#include <string>

#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDElement.h"

namespace vellumo {

enum TkvPDFileSystem : uint8_t { fsNone, fsURL };

class TkvPDFileSpec : public TkvPDElement {
 public:
  // An empty file reference for writing.
  TkvPDFileSpec() = default;
  // Wraps a string or a dictionary (nullptr: as the empty one).
  explicit TkvPDFileSpec(TkvPDBaseObject* AFileSpecObj);

  std::string GetFileName();
  void SetFileName(const std::string& Value);
  std::string GetDescription();
  void SetDescription(const std::string& Value);
  TkvPDFileSystem GetFileSystem();
  void SetFileSystem(TkvPDFileSystem Value);
  bool GetIsEmbedded() const { return FBaseObject ? FEFObj != nullptr : FIsEmbedded; }
  void SetIsEmbedded(bool Value) { FIsEmbedded = Value; }
  bool GetIsVolatile();
  void SetIsVolatile(bool Value);
  // The /EF dictionary found when wrapping, or nullptr.
  TkvPDBaseObject* GetEFObj() const { return FEFObj; }

 private:
  TkvPDDictionary* Dict() const;

  std::string FFileName;
  std::string FDescription;
  bool FIsVolatile = false;
  bool FIsEmbedded = false;
  TkvPDBaseObject* FEFObj = nullptr;
  TkvPDFileSystem FFileSystem = fsNone;
};

// Sets Key of Dict to Value: an existing entry is replaced, never duplicated.
void kvSetEntry(TkvPDDictionary* Dict, const char* Key, TkvPDObjectPtr Value);
// The bytes of a string entry (hex strings decoded), or "" with Found false.
std::string kvStringEntry(const TkvPDDictionary* Dict, const char* Key, bool* Found = nullptr);

}  // namespace vellumo
