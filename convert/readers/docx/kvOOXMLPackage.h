// A package of parts in a zip archive, tied together by relationships: the package-level
// relationships ("_rels/.rels") and each part's own ("<folder>/_rels/<name>.rels").
//
// The archive's directory is read once per package, and each part's relationships once;
// parts made later share both. Relationship targets are resolved by the packaging rules
// against the part that holds them: "media/a.png" of "word/document.xml" names
// "word/media/a.png", "../media/a.png" of "word/header1.xml" names "media/a.png", and
// "/word/a.png" names "word/a.png" from anywhere. Targets marked External name no part.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/framework/kvmClasses.h"
#include "platform/rtl/Classes.h"
#include "platform/zip/ZipReader.h"

namespace vellumo::kvconv {

enum TkvTargetMode { tmInternal, tmExternal };
enum TkvFileMode { tfCreated, tfOpened };

// A package that cannot be read as one: no package relationships, or a damaged archive.
class ExInvalidPackage : public ExkvException {
 public:
  using ExkvException::ExkvException;
};

struct TkvPackageRelationShip {
  std::string Id;
  std::string RelationshipType;
  // The archive item the target names (no leading "/"), or the target as written for an
  // external one.
  std::string TargetURI;
  TkvTargetMode TargetMode = tmInternal;
};

using TkvRelationList = std::vector<TkvPackageRelationShip>;

// The archive item that Target names when read from the part SourcePart ("" for the
// package itself): percent escapes decoded, "." and ".." resolved (never above the root).
std::string ResolvePartTarget(const std::string& SourcePart, const std::string& Target);
// The relationship file of a part: "word/_rels/document.xml.rels" for "word/document.xml",
// "_rels/.rels" for the package ("").
std::string RelationshipPartName(const std::string& PartName);

class TkvZipPackage;

class TkvPackagePart {
 public:
  TkvPackagePart(TkvZipPackage* APackage, const std::string& AURI);
  const std::string URI;  // the archive item, without a leading "/"
  // A new stream with the item's bytes; empty (not null) when the archive has no such item.
  // Its position is at its end.
  std::unique_ptr<TMemoryStream> GetStream() const;
  const TkvRelationList& Relations() const { return *FRelations; }
  // The last relationship of that Id or type, or nullptr.
  const TkvPackageRelationShip* GetRelationship(const std::string& AID) const;
  const TkvPackageRelationShip* GetRelationshipsByType(const std::string& AType) const;
  bool RelationshipExists(const std::string& AID) const { return GetRelationship(AID) != nullptr; }

 private:
  TkvZipPackage* FPackage;  // not owned; the package outlives its parts
  std::shared_ptr<const TkvRelationList> FRelations;
};

class TkvZipPackage {
 public:
  // Reads the whole file into memory.
  TkvZipPackage(const std::string& APackagePath, TkvFileMode AFileMode);
  // Copies the stream's bytes (the caller may free it afterwards). Raises ExInvalidPackage
  // when the archive cannot be read or has no package relationships.
  TkvZipPackage(TStream& AStream, TkvFileMode AFileMode);

  TkvFileMode FileMode() const { return FFileMode; }
  const TkvRelationList& Relations() const { return *FRelations; }
  const TkvPackageRelationShip* GetPackageRelationshipsByType(const std::string& AType) const;
  const TkvPackageRelationShip* GetRelationship(const std::string& AID) const;
  bool RelationshipExists(const std::string& AID) const { return GetRelationship(AID) != nullptr; }
  // Removes every package relationship of that Id.
  void DeleteRelationship(const std::string& AID);
  // A new part over the item (a leading "/" is dropped); the caller owns it.
  std::unique_ptr<TkvPackagePart> GetPart(const std::string& AURI);

  // The item's bytes appended to Target; false (nothing written) for a missing item.
  bool ExtractItem(const std::string& Name, TStream& Target) const;
  // The relationships of a part, read once and shared.
  std::shared_ptr<const TkvRelationList> PartRelations(const std::string& PartName);
  const platform::TZipUnpacker& Archive() const { return FZip; }

 private:
  void Open(std::shared_ptr<const std::vector<uint8_t>> Bytes);
  TkvRelationList LoadRelations(const std::string& PartName) const;
  platform::TZipUnpacker FZip;
  TkvFileMode FFileMode;
  std::shared_ptr<TkvRelationList> FRelations;
  std::map<std::string, std::shared_ptr<const TkvRelationList>> FPartRelations;
};

}  // namespace vellumo::kvconv
