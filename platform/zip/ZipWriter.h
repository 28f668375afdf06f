// Writing a zip archive: items are added in order, deflated, and the finished archive is
// copied into a stream. Only this layer includes the libzip header.
//
// The archive is built in memory and written out whole by Finish, so a target stream sees
// nothing until every item has been packed; a target that refuses bytes makes Finish raise
// EZipError (what reached the target before the refusal stays there).
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/zip/ZipReader.h"

struct zip;
struct zip_source;

namespace vellumo::platform {

class TZipPacker {
 public:
  TZipPacker();
  ~TZipPacker();
  TZipPacker(const TZipPacker&) = delete;
  TZipPacker& operator=(const TZipPacker&) = delete;

  // Adds an item after those already added. Raises EZipError for an empty or duplicate name
  // and after Finish.
  void AddFile(const std::string& Name, const std::string& Data);
  void AddFile(const std::string& Name, TMemoryStream& Data);
  int32_t Count() const { return FCount; }
  // Closes the archive and writes it to Target at its position. Raises EZipError when the
  // archive cannot be made or Target takes fewer bytes than it is given.
  void Finish(TStream& Target);

 private:
  void Discard();
  zip_source* FBuffer = nullptr;  // the archive's bytes (kept past the archive's close)
  zip* FArchive = nullptr;
  int32_t FCount = 0;
};

}  // namespace vellumo::platform
