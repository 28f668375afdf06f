// Reading a zip archive held in memory: find an item by its name and extract its bytes.
// Only this layer includes the libzip header.
//
// Bad archives end with EZipError, never with a crash: the directory is read once when the
// archive is opened; the item count is capped; an item's inflated size is capped absolutely
// and relative to the archive's size, and an item that inflates to more (or fewer) bytes than
// its directory entry says, or whose CRC does not match, is an error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

struct zip;

namespace vellumo::platform {

// A zip archive that cannot be read, or an item whose data is damaged or too large.
class EZipError : public Exception {
 public:
  using Exception::Exception;
};

struct TZipLimits {
  // No item inflates to more than this many bytes.
  int64_t MaxItemSize = int64_t(1) << 30;
  // Nor to more than this many times the archive's size (with a floor of MinRatioBase
  // bytes, so that a tiny archive may still hold a reasonably large part).
  int64_t MaxRatio = 200;
  int64_t MinRatioBase = int64_t(1) << 20;
  int32_t MaxItems = 100000;
};

class TZipUnpacker {
 public:
  TZipUnpacker();
  ~TZipUnpacker();
  TZipUnpacker(const TZipUnpacker&) = delete;
  TZipUnpacker& operator=(const TZipUnpacker&) = delete;

  // Reads the archive's directory. The bytes are shared, not copied: several readers may
  // stand on one buffer. Raises EZipError "Not a zip archive" for data that is not one,
  // and EZipError with the library's reason for a damaged one.
  void Open(std::shared_ptr<const std::vector<uint8_t>> Bytes, const TZipLimits& Limits = {});
  // Reads the whole of Stream from its start into a buffer of its own, then opens it.
  void Open(TStream& Stream, const TZipLimits& Limits = {});
  const std::shared_ptr<const std::vector<uint8_t>>& Bytes() const { return FBytes; }

  int32_t Count() const { return static_cast<int32_t>(FNames.size()); }
  const std::string& Name(int32_t Index) const { return FNames.at(static_cast<size_t>(Index)); }
  // The index of the item of that exact name, or -1. With duplicate names the first serves.
  int32_t FindFile(const std::string& Name) const;
  // Appends the item's inflated bytes to Target; writes nothing and returns false for a
  // missing item. Raises EZipError for an item that is damaged or too large.
  bool ExtractToStream(const std::string& Name, TStream& Target) const;
  // The item's inflated bytes (empty for a missing item).
  std::vector<uint8_t> Extract(int32_t Index) const;

 private:
  void Close();
  std::shared_ptr<const std::vector<uint8_t>> FBytes;
  zip* FArchive = nullptr;
  TZipLimits FLimits;
  std::vector<std::string> FNames;
  std::unordered_map<std::string, int32_t> FIndex;
};

}  // namespace vellumo::platform
