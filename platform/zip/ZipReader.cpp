/*
 * Opens a zip archive from a memory buffer through libzip and inflates single items into byte
 * vectors. Opening builds a name list in archive order and a map from name to index, so lookups
 * need no further libzip calls. Extraction by name goes through that map to extraction by index,
 * which checks the stated size against the limits before allocating. Failures are raised as
 * EZipError.
 */
#include "platform/zip/ZipReader.h"

#include <zip.h>

#include <algorithm>

namespace vellumo::platform {

namespace {

std::string ZipErrorText(int Code) {
  zip_error_t E;
  zip_error_init_with_code(&E, Code);
  std::string S = zip_error_strerror(&E);
  zip_error_fini(&E);
  return S;
}

}  // namespace

TZipUnpacker::TZipUnpacker() = default;
TZipUnpacker::~TZipUnpacker() { Close(); }

// The archive handle goes before the buffer, because libzip reads straight from FBytes and does
// not own it.
void TZipUnpacker::Close() {
  if (FArchive) zip_discard(FArchive);
  FArchive = nullptr;
  FNames.clear();
  FIndex.clear();
  FBytes.reset();
}

// An empty stream leaves the buffer empty, and the other Open then rejects it as no archive.
void TZipUnpacker::Open(TStream& Stream, const TZipLimits& Limits) {
  auto Bytes = std::make_shared<std::vector<uint8_t>>();
  const int64_t Size = Stream.GetSize();
  if (Size > 0) {
    Bytes->resize(static_cast<size_t>(Size));
    Stream.SetPosition(0);
    Stream.ReadBuffer(Bytes->data(), Size);
  }
  Open(std::move(Bytes), Limits);
}

void TZipUnpacker::Open(std::shared_ptr<const std::vector<uint8_t>> Bytes,
                        const TZipLimits& Limits) {
  // Bytes is held by value, so a caller may pass this object's own Bytes() and the buffer outlives
  // this call.
  Close();
  FLimits = Limits;
  FBytes = Bytes ? std::move(Bytes) : std::make_shared<const std::vector<uint8_t>>();
  // libzip refuses an empty buffer source in some versions; an empty file is no archive.
  if (FBytes->size() < 22) throw EZipError("Not a zip archive");
  zip_error_t Err;
  zip_error_init(&Err);
  zip_source_t* Src = zip_source_buffer_create(FBytes->data(), FBytes->size(), 0, &Err);
  if (!Src) {
    zip_error_fini(&Err);
    throw EZipError("Cannot read the zip archive");
  }
  FArchive = zip_open_from_source(Src, ZIP_RDONLY, &Err);
  if (!FArchive) {
    const int Code = zip_error_code_zip(&Err);
    zip_error_fini(&Err);
    // A successful open hands the source to the archive; after a failed one it still belongs to
    // this code and must be freed here.
    zip_source_free(Src);
    throw EZipError(Code == ZIP_ER_NOZIP ? std::string("Not a zip archive")
                                         : "Damaged zip archive: " + ZipErrorText(Code));
  }
  zip_error_fini(&Err);
  const zip_int64_t N = zip_get_num_entries(FArchive, 0);
  if (N < 0 || N > FLimits.MaxItems) {
    Close();
    throw EZipError("Zip archive holds too many items (" + std::to_string(N) + ")");
  }
  FNames.reserve(static_cast<size_t>(N));
  for (zip_int64_t I = 0; I < N; ++I) {
    const char* Name = zip_get_name(FArchive, static_cast<zip_uint64_t>(I), ZIP_FL_ENC_GUESS);
    // A missing name is stored as an empty string, so that positions in FNames stay equal to
    // libzip's item indices.
    FNames.emplace_back(Name ? Name : "");
    FIndex.emplace(FNames.back(), static_cast<int32_t>(I));  // the first of duplicates stays
  }
}

int32_t TZipUnpacker::FindFile(const std::string& Name) const {
  auto It = FIndex.find(Name);
  return It == FIndex.end() ? -1 : It->second;
}

std::vector<uint8_t> TZipUnpacker::Extract(int32_t Index) const {
  std::vector<uint8_t> Out;
  if (!FArchive || Index < 0 || Index >= Count()) return Out;
  const std::string& Name = FNames[static_cast<size_t>(Index)];
  zip_stat_t St;
  zip_stat_init(&St);
  if (zip_stat_index(FArchive, static_cast<zip_uint64_t>(Index), 0, &St) != 0 ||
      !(St.valid & ZIP_STAT_SIZE))
    throw EZipError("Damaged zip item \"" + Name + "\"");
  // With the default limits a 10,000-byte archive is raised to the 1 MiB floor, giving 200 MiB per
  // item; a 10 MiB archive would give 2000 MiB, so the 1 GiB maximum applies.
  const int64_t Cap =
      std::min(FLimits.MaxItemSize,
               FLimits.MaxRatio *
                   std::max<int64_t>(static_cast<int64_t>(FBytes->size()), FLimits.MinRatioBase));
  if (St.size > static_cast<zip_uint64_t>(Cap))
    throw EZipError("Zip item \"" + Name + "\" is too large (" + std::to_string(St.size) +
                    " bytes)");
  zip_file_t* F = zip_fopen_index(FArchive, static_cast<zip_uint64_t>(Index), 0);
  if (!F) throw EZipError("Cannot read zip item \"" + Name + "\": " + zip_strerror(FArchive));
  Out.resize(static_cast<size_t>(St.size));
  // Read what the directory states, then one byte more to see whether the item lies about
  // its size; libzip checks the CRC when the item's data ends.
  size_t Got = 0;
  // Holds a copy of the error text, since libzip's own string belongs to F, which is closed before
  // the throw.
  std::string Fault;
  while (Got < Out.size()) {
    const zip_int64_t R = zip_fread(F, Out.data() + Got, Out.size() - Got);
    if (R < 0) {
      Fault = zip_file_strerror(F);
      break;
    }
    if (R == 0) break;
    Got += static_cast<size_t>(R);
  }
  if (Fault.empty() && Got < Out.size()) Fault = "shorter than its directory entry";
  if (Fault.empty()) {
    // For an item of stated size zero the loop does not run, and this is the only read.
    uint8_t Extra;
    const zip_int64_t R = zip_fread(F, &Extra, 1);
    if (R > 0)
      Fault = "longer than its directory entry";
    else if (R < 0)
      Fault = zip_file_strerror(F);
  }
  zip_fclose(F);
  if (!Fault.empty()) throw EZipError("Damaged zip item \"" + Name + "\": " + Fault);
  return Out;
}

bool TZipUnpacker::ExtractToStream(const std::string& Name, TStream& Target) const {
  const int32_t I = FindFile(Name);
  if (I < 0) return false;
  // The item is inflated and checked in full first, so a damaged one throws before Target receives
  // a byte. An empty item writes nothing but still returns true.
  std::vector<uint8_t> Data = Extract(I);
  if (!Data.empty()) Target.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
  return true;
}

}  // namespace vellumo::platform
