/*
 * Finds, parses and caches CMap files, and uses them to turn the bytes of a string into CIDs.
 * MakeCMap works by name through kvFindCMapFile and CachedFile, while MakeCMapFromStream parses
 * its own data on each call; both bring in usecmap bases through ResolveUse. GetCID then only
 * reads the finished parsers. The chosen folder is guarded by GFolderMutex, the parsed files and
 * the folder index by GCacheMutex. Neither mutex is recursive, so a function holding one must not
 * call another that locks it.
 */
#include "pdf/text/PDCMap.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <unordered_map>

#include "pdf/core/streams/PDStream.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

namespace fs = std::filesystem;

namespace {

std::mutex GFolderMutex;
std::string GFolder;  // set by kvSetCMapFolder
// Kept apart from GFolder so that an empty folder can be a deliberate choice: it then turns off
// the environment and system lookups too.
bool GFolderSet = false;

// Depth starts at 0, so at most eight bases are merged into one CMap.
constexpr int kMaxUseDepth = 8;

// An empty path stays empty; adding a separator would turn it into the root folder.
std::string WithSeparator(std::string F) {
  if (!F.empty() && F.back() != '/') F += '/';
  return F;
}

// The name may come from the PDF and is joined to a folder path, so anything that could lead out
// of that folder is refused. A NUL would cut the path short in system calls.
bool SafeName(const std::string& Name) {
  return !Name.empty() && Name.find('/') == std::string::npos &&
         Name.find('\\') == std::string::npos && Name != "." && Name != ".." &&
         Name.find('\0') == std::string::npos;
}

// Parsed predefined files by path, shared for the life of the process.
std::mutex GCacheMutex;
std::unordered_map<std::string, std::shared_ptr<const TkvPDCMapParser>> GCache;

// Sub-folder index of a CMap folder: file name -> path, built once per folder.
std::unordered_map<std::string, std::unordered_map<std::string, std::string>> GIndex;

// F is destroyed on return, so the parser must do all its reading in its constructor.
std::shared_ptr<TkvPDCMapParser> ParseFile(const std::string& Path) {
  TFileStream F(Path, fmOpenRead);
  return std::make_shared<TkvPDCMapParser>(&F);
}

// Brings in the usecmap chain of a parser from the folder; a name met twice is a cycle
// and ends the chain, as does a chain deeper than kMaxUseDepth.
void ResolveUse(TkvPDCMapParser& P, const std::string& Folder, std::set<std::string>& Seen,
                int Depth) {
  const std::string Use = P.GetUseCMap();
  if (Use.empty() || Depth >= kMaxUseDepth || !Seen.insert(Use).second) return;
  const std::string Path = kvFindCMapFile(Folder, Use);
  // A base that cannot be found is left out, and P keeps just its own mappings.
  if (Path.empty()) return;
  // Parsed afresh instead of taken from GCache, because the merge below changes Base and cached
  // parsers are shared read-only.
  std::shared_ptr<TkvPDCMapParser> Base = ParseFile(Path);
  // The base is completed before it is merged: if P uses B and B uses C, C goes into B first, then
  // B into P.
  ResolveUse(*Base, Folder, Seen, Depth + 1);
  P.MergeBase(*Base);
}

std::shared_ptr<const TkvPDCMapParser> CachedFile(const std::string& Path,
                                                  const std::string& Folder,
                                                  const std::string& Name) {
  {
    std::lock_guard<std::mutex> L(GCacheMutex);
    auto It = GCache.find(Path);
    if (It != GCache.end()) return It->second;
  }
  // Parsing runs without the lock, since ResolveUse reaches kvFindCMapFile, which takes the same
  // mutex.
  std::shared_ptr<TkvPDCMapParser> P = ParseFile(Path);
  // Starting with the file's own name ends the chain at once if it names itself as its base.
  std::set<std::string> Seen{Name};
  ResolveUse(*P, Folder, Seen, 0);
  std::lock_guard<std::mutex> L(GCacheMutex);
  // Two threads may have parsed the same file meanwhile; emplace keeps the first result and both
  // return that one.
  return GCache.emplace(Path, std::move(P)).first->second;
}

}  // namespace

std::string kvGetCMapFolder() {
  {
    std::lock_guard<std::mutex> L(GFolderMutex);
    if (GFolderSet) return GFolder;
  }
  // Read again on each call until a folder is set; an empty variable counts as unset.
  if (const char* E = std::getenv("VELLUMO_CMAP_DIR"); E && *E) return WithSeparator(E);
  for (const char* D : {"/usr/share/poppler/cMap/", "/usr/local/share/poppler/cMap/"}) {
    std::error_code Ec;
    if (fs::is_directory(D, Ec)) return D;
  }
  return std::string();
}

// Affects later lookups only; CMaps already made keep their parsers.
void kvSetCMapFolder(const std::string& Folder) {
  std::lock_guard<std::mutex> L(GFolderMutex);
  GFolder = WithSeparator(Folder);
  GFolderSet = true;
}

std::string kvFindCMapFile(const std::string& Folder, const std::string& Name) {
  if (Folder.empty() || !SafeName(Name)) return std::string();
  std::error_code Ec;
  const std::string Direct = WithSeparator(Folder) + Name;
  // Checked on each call, before the index, so a file directly in Folder wins over one of the same
  // name in a sub-folder.
  if (fs::is_regular_file(Direct, Ec)) return Direct;
  std::lock_guard<std::mutex> L(GCacheMutex);
  auto It = GIndex.find(Folder);
  // The index is not refreshed: files added to sub-folders after this scan are not found. A folder
  // that cannot be opened gets an empty index, which is kept as well.
  if (It == GIndex.end()) {
    std::unordered_map<std::string, std::string> Index;
    for (const auto& Sub : fs::directory_iterator(Folder, Ec)) {
      if (!Sub.is_directory(Ec)) continue;
      // If two sub-folders hold the same file name, emplace keeps the one met first, and the
      // iteration order is unspecified.
      for (const auto& F : fs::directory_iterator(Sub.path(), Ec))
        if (F.is_regular_file(Ec)) Index.emplace(F.path().filename().string(), F.path().string());
    }
    It = GIndex.emplace(Folder, std::move(Index)).first;
  }
  auto Found = It->second.find(Name);
  return Found == It->second.end() ? std::string() : Found->second;
}

// A null stream is treated as empty data. FUCSParser stays null here, so GetCID returns the CID
// unconverted even without an embedded program.
std::unique_ptr<TkvPDCMap> TkvPDCMap::MakeCMapFromStream(TkvPDStream* AStream,
                                                         const std::string& aCollection,
                                                         const std::string& acMapName) {
  std::unique_ptr<TkvPDCMap> R(new TkvPDCMap());
  R->FCollection = aCollection;
  R->FcMapName = acMapName;
  const std::string Data = AStream ? AStream->ReadAll() : std::string();
  TMemoryStream M(std::vector<uint8_t>(Data.begin(), Data.end()));
  auto P = std::make_shared<TkvPDCMapParser>(&M);
  std::set<std::string> Seen;
  ResolveUse(*P, kvGetCMapFolder(), Seen, 0);
  R->FWMode = P->GetWMode() == 1 ? wmVertical : wmHorizontal;
  R->FCMapParser = std::move(P);
  return R;
}

std::unique_ptr<TkvPDCMap> TkvPDCMap::MakeCMap(const std::string& aCollection,
                                               const std::string& acMapName,
                                               const std::string& acMapPath) {
  std::string Name = acMapName == "IdentityH" ? std::string("Identity-H") : acMapName;
  const bool Identity = Name == "Identity-H" || Name == "Identity-V" || Name == "Identity";
  std::unique_ptr<TkvPDCMap> R(new TkvPDCMap());
  R->FCollection = aCollection;
  R->FcMapName = Name;
  // Identity CMaps need no file: FCMapParser stays null, and GetCID takes that as "the code is the
  // CID".
  if (!Identity) {
    const std::string Path = kvFindCMapFile(acMapPath, Name);
    if (Path.empty()) return nullptr;
    R->FCMapParser = CachedFile(Path, acMapPath, Name);
    R->FWMode = R->FCMapParser->GetWMode() == 1 ? wmVertical : wmHorizontal;
    // Built from the CMap's own registry and ordering, not from aCollection. The file is optional;
    // without it CIDs are not converted.
    const std::string Ucs =
        R->FCMapParser->GetRegistry() + "-" + R->FCMapParser->GetOrdering() + "-UCS2";
    const std::string UcsPath = kvFindCMapFile(acMapPath, Ucs);
    if (!UcsPath.empty()) R->FUCSParser = CachedFile(UcsPath, acMapPath, Ucs);
    return R;
  }
  R->FWMode = Name == "Identity-V" ? wmVertical : wmHorizontal;
  if (!aCollection.empty()) {
    // A collection's code-to-Unicode file kept under the Identity name.
    const std::string Path = kvFindCMapFile(acMapPath, Name);
    if (!Path.empty()) R->FUCSParser = CachedFile(Path, acMapPath, Name);
  }
  return R;
}

uint16_t TkvPDCMap::GetCID(const std::string& Str, int32_t Index, int32_t& Processed,
                           bool IsEmbeded) const {
  // An Index of 0 or less is read as the first byte.
  const size_t I = static_cast<size_t>(Index > 0 ? Index - 1 : 0);
  if (I >= Str.size()) {
    Processed = 1;
    return 0;
  }
  const int32_t B1 = static_cast<uint8_t>(Str[I]);
  const bool Last = I + 1 >= Str.size();
  const int32_t B2 = Last ? 0 : static_cast<uint8_t>(Str[I + 1]);
  int32_t Cid;
  if (FCMapParser) {
    // One-byte ranges are tried before a second byte is taken. A lone byte at the end of the
    // string is looked up by itself, so reading never passes the end.
    if (FCMapParser->IsSingleByteCodeRange(B1) || Last) {
      Processed = 1;
      Cid = FCMapParser->CodeToCID(B1);
    } else {
      Processed = 2;
      Cid = FCMapParser->CodeToCID(B1 * 256 + B2);
    }
  } else {
    // Identity joins two bytes, high byte first: 0x12 0x34 gives 18 * 256 + 52 = 4660. A lone last
    // byte is its own CID.
    Processed = Last ? 1 : 2;
    Cid = Last ? B1 : B1 * 256 + B2;
  }
  if (!IsEmbeded && FUCSParser) Cid = FUCSParser->CodeToCID(Cid);
  return static_cast<uint16_t>(Cid);
}

// False for Identity CMaps, which have no parser and read codes in pairs of bytes.
bool TkvPDCMap::IsSingleByteCodeRange(int32_t Code) const {
  return FCMapParser && FCMapParser->IsSingleByteCodeRange(Code);
}

}  // namespace vellumo
