/*
 * Stores rendered page metafiles on disk and checks them before handing them back. The constructor
 * loads the index file into FIndex, or wipes the folder when the index cannot be used; from then
 * on FIndex decides which documents count. Push adds a document's folder and index line, after Pop
 * has evicted older ones, and then writes the page; LookupPage reads only documents that FIndex
 * lists. DeActivate empties both the disk and FIndex, and the next Push or Activate puts the
 * version line back.
 */
#include "pdf/components/viewer/core/kvPDFCacheManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/crypto/Signing.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo {

namespace fs = std::filesystem;

namespace {

// A page file larger than this is not a page the viewer wrote.
constexpr uint64_t kMaxPageFile = uint64_t(512) << 20;

// Puts the bytes together low byte first, so the result does not depend on the machine's byte
// order or on P being aligned. P must have four readable bytes.
uint32_t Le32(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

// The error_code form is used, so a folder that is missing or cannot be deleted raises nothing.
void RemoveTree(const fs::path& P) {
  std::error_code E;
  fs::remove_all(P, E);
}

}  // namespace

std::string TkvPDFCacheManager::DefaultBaseFolder() {
  if (const char* X = std::getenv("XDG_CACHE_HOME"); X && *X && fs::path(X).is_absolute()) return X;
  if (const char* H = std::getenv("HOME"); H && *H) return std::string(H) + "/.cache";
  return {};
}

std::string TkvPDFCacheManager::DocumentKeyOfFile(const std::string& FileName) {
  std::ifstream In(FileName, std::ios::binary);
  if (!In) return {};
  TDigest D(dkSha256);
  std::vector<char> Buf(1 << 16);
  uint64_t Size = 0;
  while (In) {
    In.read(Buf.data(), std::streamsize(Buf.size()));
    // The last read usually falls short and sets the fail state, yet its bytes still count: 150000
    // bytes arrive as 65536, 65536 and 18928.
    const std::streamsize N = In.gcount();
    if (N <= 0) break;
    D.Update(Buf.data(), size_t(N));
    Size += uint64_t(N);
  }
  if (In.bad()) return {};
  static const char* Hex = "0123456789abcdef";
  std::string K;
  for (uint8_t B : D.Final()) {
    K += Hex[B >> 4];
    K += Hex[B & 15];
  }
  return K + "-" + std::to_string(Size);
}

bool TkvPDFCacheManager::IsKey(const std::string& Line) {
  // 64 hex digits, the dash, then 1 to 21 digits make 66 to 86 characters. No slash or dot can
  // pass, so a key names just one folder under the root.
  if (Line.size() < 66 || Line.size() > 86 || Line[64] != '-') return false;
  for (size_t I = 0; I < 64; ++I)
    if (!((Line[I] >= '0' && Line[I] <= '9') || (Line[I] >= 'a' && Line[I] <= 'f'))) return false;
  for (size_t I = 65; I < Line.size(); ++I)
    if (Line[I] < '0' || Line[I] > '9') return false;
  return true;
}

bool TkvPDFCacheManager::IsWellFormedMetafile(const std::vector<uint8_t>& B) {
  // Header record: type 1, size, ..., signature " EMF" at 40, total bytes at 48.
  if (B.size() < 88 || Le32(&B[0]) != 1 || Le32(&B[40]) != 0x464D4520) return false;
  if (Le32(&B[48]) != B.size()) return false;
  size_t Pos = 0;
  while (Pos + 8 <= B.size()) {
    const uint32_t Type = Le32(&B[Pos]), Size = Le32(&B[Pos + 4]);
    // A size of at least 8 keeps the loop moving, and Pos never passes B.size(), so the
    // subtraction cannot wrap.
    if (Size < 8 || Size % 4 != 0 || Size > B.size() - Pos) return false;
    Pos += Size;
    if (Type == 14) return Pos == B.size();  // the end record closes the file
  }
  return false;
}

TkvPDFCacheManager::TkvPDFCacheManager(const std::string& Base)
    : FFolderPath((fs::path(Base) / "vellumo" / "pages").string()) {
  const fs::path Index = fs::path(FFolderPath) / "pdfcache";
  std::error_code E;
  // Stays false for a folder without an index file, an empty index or another version line; the
  // whole folder is then deleted below.
  bool Good = false;
  if (fs::is_regular_file(Index, E)) {
    std::ifstream In(Index, std::ios::binary);
    std::string Line;
    while (std::getline(In, Line)) {
      // WriteIndex ends its lines with CR LF, and getline takes off only the LF.
      if (!Line.empty() && Line.back() == '\r') Line.pop_back();
      if (FIndex.empty()) {
        FIndex.push_back(Line);
        Good = Line == kVersionLine;
        if (!Good) break;
      } else if (IsKey(Line) && std::find(FIndex.begin() + 1, FIndex.end(), Line) == FIndex.end()) {
        FIndex.push_back(Line);
      }
    }
  } else if (!fs::exists(FFolderPath, E)) {
    Good = true;  // nothing there yet: made on the first push
    FIndex = {kVersionLine};
  }
  if (!Good) {
    RemoveTree(FFolderPath);
    FIndex = {kVersionLine};
  }
}

std::vector<std::string> TkvPDFCacheManager::Documents() const {
  // After DeActivate FIndex is empty, so there may be no version line to skip.
  return std::vector<std::string>(FIndex.begin() + (FIndex.empty() ? 0 : 1), FIndex.end());
}

void TkvPDFCacheManager::WriteIndex() const {
  const fs::path Index = fs::path(FFolderPath) / "pdfcache";
  const fs::path Tmp = fs::path(FFolderPath) / "pdfcache.new";
  {
    std::ofstream Out(Tmp, std::ios::binary | std::ios::trunc);
    for (const std::string& L : FIndex) Out << L << "\r\n";
    if (!Out.flush()) throw EStreamError("Cannot write the page cache index");
  }
  fs::rename(Tmp, Index);
}

void TkvPDFCacheManager::Push(const std::string& Key, int32_t PageNum,
                              const TMemoryStream& PageEMF) {
  if (!IsKey(Key) || PageNum < 1) return;
  fs::create_directories(FFolderPath);
  if (FIndex.empty()) FIndex = {kVersionLine};
  const fs::path Dir = fs::path(FFolderPath) / Key;
  if (!fs::exists(Dir)) {
    // FIndex.size() counts the version line too: with 10 documents and a limit of 10 it is 11,
    // Pop(2) evicts one, and the new document makes 10 again.
    if (int32_t(FIndex.size()) >= FMaxDocuments) Pop(int32_t(FIndex.size()) - FMaxDocuments + 1);
    fs::create_directory(Dir);
    FIndex.push_back(Key);
    WriteIndex();
  }
  // Written beside and renamed: a reader never sees half a page.
  const fs::path File = Dir / (std::to_string(PageNum) + ".tmp");
  const fs::path Tmp = Dir / (std::to_string(PageNum) + ".part");
  {
    std::ofstream Out(Tmp, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(PageEMF.Memory()),
              std::streamsize(PageEMF.Bytes().size()));
    if (!Out.flush()) throw EStreamError("Cannot write the page cache");
  }
  fs::rename(Tmp, File);
}

std::unique_ptr<TMemoryStream> TkvPDFCacheManager::LookupPage(const std::string& Key,
                                                              int32_t PageNum) const {
  // A hit does not move the key within FIndex, so eviction follows the order of adding, not of
  // last use.
  if (!IsKey(Key) ||
      std::find(FIndex.begin() + (FIndex.empty() ? 0 : 1), FIndex.end(), Key) == FIndex.end())
    return nullptr;
  const fs::path File = fs::path(FFolderPath) / Key / (std::to_string(PageNum) + ".tmp");
  std::error_code E;
  const uint64_t Size = fs::file_size(File, E);
  if (E || Size == 0 || Size > kMaxPageFile) return nullptr;
  std::vector<uint8_t> Bytes(Size);
  std::ifstream In(File, std::ios::binary);
  if (!In.read(reinterpret_cast<char*>(Bytes.data()), std::streamsize(Size))) return nullptr;
  if (!IsWellFormedMetafile(Bytes)) return nullptr;  // damaged or foreign: render again
  return std::make_unique<TMemoryStream>(std::move(Bytes));
}

void TkvPDFCacheManager::Pop(int32_t Count) {
  size_t I = 1;
  for (int32_t Step = 0; Step < Count - 1 && I < FIndex.size(); ++Step) {
    const fs::path Dir = fs::path(FFolderPath) / FIndex[I];
    std::error_code E;
    if (fs::exists(Dir, E)) {
      RemoveTree(Dir);
      FIndex.erase(FIndex.begin() + std::ptrdiff_t(I));
    } else {
      ++I;
    }
  }
}

void TkvPDFCacheManager::Activate() {
  std::error_code E;
  fs::create_directories(FFolderPath, E);
  if (FIndex.empty()) FIndex = {kVersionLine};
}

void TkvPDFCacheManager::DeActivate() {
  RemoveTree(FFolderPath);
  FIndex.clear();
}

}  // namespace vellumo
