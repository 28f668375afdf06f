/*
 * Packs named items into a zip archive in memory and copies the finished bytes to a stream. The
 * constructor opens an archive over a libzip buffer, AddFile hands it a copy of each item, and
 * Finish closes it, which does the packing, then reads the buffer back in chunks. A null FArchive
 * marks a closed packer, so after Finish, whether it succeeded or threw, AddFile and Finish throw.
 */
#include "platform/zip/ZipWriter.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vellumo::platform {

namespace {

std::string ArchiveError(zip_t* Archive) {
  zip_error_t* E = zip_get_error(Archive);
  return E ? zip_error_strerror(E) : "unknown zip error";
}

}  // namespace

TZipPacker::TZipPacker() {
  zip_error_t Err;
  zip_error_init(&Err);
  FBuffer = zip_source_buffer_create(nullptr, 0, 0, &Err);
  if (FBuffer) {
    // The buffer outlives the archive: closing the archive would free it otherwise.
    zip_source_keep(FBuffer);
    FArchive = zip_open_from_source(FBuffer, ZIP_TRUNCATE, &Err);
  }
  zip_error_fini(&Err);
  if (!FArchive) {
    // The destructor does not run when a constructor throws, so Discard is called by hand.
    Discard();
    throw EZipError("Cannot create a zip archive");
  }
}

TZipPacker::~TZipPacker() { Discard(); }

void TZipPacker::Discard() {
  if (FArchive) zip_discard(FArchive);
  FArchive = nullptr;
  if (FBuffer) zip_source_free(FBuffer);
  FBuffer = nullptr;
}

void TZipPacker::AddFile(const std::string& Name, const std::string& Data) {
  if (!FArchive) throw EZipError("The zip archive is closed");
  if (Name.empty()) throw EZipError("A zip item needs a name");
  // libzip takes ownership of a malloc'd copy, freed when the archive is closed or discarded.
  // An empty item has no buffer at all.
  void* Copy = nullptr;
  if (!Data.empty()) {
    Copy = std::malloc(Data.size());
    if (!Copy) throw EZipError("Out of memory for a zip item");
    std::memcpy(Copy, Data.data(), Data.size());
  }
  zip_source_t* Src = zip_source_buffer(FArchive, Copy, Data.size(), Copy ? 1 : 0);
  if (!Src) {
    // Without a source nothing owns the copy yet; free accepts the null of an empty item.
    std::free(Copy);
    throw EZipError("Cannot add \"" + Name + "\": " + ArchiveError(FArchive));
  }
  const zip_int64_t Index =
      zip_file_add(FArchive, Name.c_str(), Src, ZIP_FL_ENC_UTF_8);  // fails on a duplicate
  if (Index < 0) {
    // The archive owns the source only once the add succeeds. Until then it is freed here, and the
    // copied data with it.
    zip_source_free(Src);
    throw EZipError("Cannot add \"" + Name + "\": " + ArchiveError(FArchive));
  }
  zip_set_file_compression(FArchive, static_cast<zip_uint64_t>(Index), ZIP_CM_DEFLATE, 0);
  ++FCount;
}

void TZipPacker::AddFile(const std::string& Name, TMemoryStream& Data) {
  AddFile(Name, Data.DataString());
}

void TZipPacker::Finish(TStream& Target) {
  if (!FArchive) throw EZipError("The zip archive is closed");
  if (zip_close(FArchive) != 0) {
    // The text is copied first because Discard frees the archive that holds the error.
    const std::string Reason = ArchiveError(FArchive);
    Discard();
    throw EZipError("Cannot write the zip archive: " + Reason);
  }
  // A successful zip_close has freed the archive, so Discard must not see the old pointer.
  FArchive = nullptr;
  if (zip_source_open(FBuffer) != 0) {
    Discard();
    throw EZipError("Cannot read the packed zip archive");
  }
  std::vector<char> Chunk(1 << 16);
  bool Failed = false;
  std::string Reason;
  for (;;) {
    const zip_int64_t N = zip_source_read(FBuffer, Chunk.data(), Chunk.size());
    if (N < 0) {
      Failed = true;
      Reason = "Cannot read the packed zip archive";
      break;
    }
    if (N == 0) break;
    // Starting from 0 for each chunk makes a throwing Write look like a short one, as N is above 0
    // here. Both then leave by the same path, and the error is raised only after the source is
    // closed and released.
    int64_t Written = 0;
    try {
      Written = Target.Write(Chunk.data(), N);
    } catch (const std::exception& E) {
      Reason = E.what();
    }
    if (Written != N) {
      Failed = true;
      if (Reason.empty()) Reason = "The target refused the zip archive's bytes";
      break;
    }
  }
  zip_source_close(FBuffer);
  Discard();
  if (Failed) throw EZipError(Reason);
}

}  // namespace vellumo::platform
