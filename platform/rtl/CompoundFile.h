// Compound (OLE structured storage) files: the container of Word 97-2003 documents, Excel
// workbooks and document property sets. The reader takes the whole file in memory, checks
// its header, builds the sector allocation tables from the header's list and the chain of
// further list sectors, walks the directory tree and hands out streams cut to their
// directory sizes. Every sector number, chain and directory link is checked: a chain that
// meets a sector twice, leaves its table or ends early and a file cut short raise
// ECompoundFileError naming the stream and the offset. A damaged directory link (out of
// range, or back to an entry already met) is not followed; the streams it cut off are
// still found by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace vellumo {

class ECompoundFileError : public Exception {
 public:
  using Exception::Exception;
};

struct TCompoundEntry {
  std::u16string Name;  // the entry's own name
  std::u16string Path;  // names from the root's child down, joined by "/"
  uint8_t Type = 0;     // 1 storage, 2 stream, 5 root
  uint32_t StartSector = 0;
  uint64_t Size = 0;
};

class TCompoundFile {
 public:
  // Reads the header, allocation tables and directory of File (the whole file's bytes,
  // copied). Raises ECompoundFileError when File is not a compound file or is damaged.
  explicit TCompoundFile(std::string_view File);

  // True when Bytes begin with the compound-file signature.
  static bool HasSignature(std::string_view Bytes);

  // The streams and storages below the root, in directory-tree order (parents first,
  // then children in name order of the tree).
  const std::vector<TCompoundEntry>& Entries() const { return FEntries; }
  // Index into Entries of the stream with this path ("WordDocument", "ObjectPool/_1/x"),
  // names compared without regard to case; -1 when absent.
  int32_t Find(std::u16string_view Path) const;
  // The stream's bytes, exactly its directory size. Raises ECompoundFileError for a
  // broken chain; an index outside Entries or a storage raises too.
  std::string ReadStream(int32_t Index) const;
  // The stream at Path, or empty with Found false when there is none.
  std::string ReadStream(std::u16string_view Path, bool& Found) const;

  uint32_t SectorSize() const { return FSectorSize; }
  uint32_t MiniStreamCutoff() const { return FCutoff; }

 private:
  std::string FFile;
  uint32_t FSectorSize = 512;
  uint32_t FCutoff = 4096;
  std::vector<uint32_t> FFat;
  std::vector<TCompoundEntry> FEntries;
  uint32_t FRootStart = 0, FMiniFatStart = 0;
  uint64_t FRootSize = 0;
  // The mini stream (the root's data) and its table, read when a small stream is first read.
  mutable bool FMiniLoaded = false;
  mutable std::vector<uint32_t> FMiniFat;
  mutable std::string FMiniStream;

  void LoadMiniStream() const;

  // Appends the sectors of a chain of Table (Unit bytes each, the N-th at Base + N ×
  // Unit of Source) to Out until Limit bytes are there (Exact: a chain that ends sooner is
  // an error). What names the chain in errors.
  void ReadChain(uint32_t Start, const std::vector<uint32_t>& Table, uint32_t Unit,
                 std::string_view Source, uint64_t Base, uint64_t Limit, bool Exact,
                 const std::string& What, std::string& Out) const;
  uint64_t SectorOffset(uint32_t Sector) const { return uint64_t(Sector + 1ull) * FSectorSize; }
};

// The UTF-16 name of an entry or path in UTF-8, for messages.
std::string CompoundNameUtf8(std::u16string_view Name);

}  // namespace vellumo
