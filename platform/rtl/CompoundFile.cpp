/*
 * Opens a compound file held in memory and hands out its streams by index or by path. The
 * constructor validates the header, gathers the sector numbers of the allocation table, loads that
 * table, reads the directory through it and flattens the directory tree into FEntries. Each later
 * step leans on the ones before it, so their order is fixed. ReadChain does the sector following
 * for the directory, the mini stream, its table and the streams. ReadStream picks ordinary or mini
 * sectors by comparing a stream's size with FCutoff, and the mini stream is loaded only when a
 * small stream is first asked for.
 */
#include "platform/rtl/CompoundFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/rtl/CharCase.h"

namespace vellumo {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
// Shares its value with kFree but is compared with directory links, not with sector numbers.
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// Neither this nor Le32 checks bounds, so callers make sure beforehand that the bytes at At exist.
uint32_t Le16(std::string_view B, uint64_t At) {
  return uint32_t(uint8_t(B[At])) | uint32_t(uint8_t(B[At + 1])) << 8;
}
uint32_t Le32(std::string_view B, uint64_t At) { return Le16(B, At) | Le16(B, At + 2) << 16; }

[[noreturn]] void Fail(const std::string& What, const std::string& Why) {
  throw ECompoundFileError("Compound file: " + What + ": " + Why);
}

std::string Quoted(std::u16string_view Name) { return "\"" + CompoundNameUtf8(Name) + "\""; }

}  // namespace

// Control characters are spelled out to keep messages readable: U+0005 becomes the four characters
// \x05.
std::string CompoundNameUtf8(std::u16string_view Name) {
  std::string R;
  for (char16_t C : Name) {
    if (C < 0x20) {
      R += "\\x";
      R += "0123456789ABCDEF"[C >> 4];
      R += "0123456789ABCDEF"[C & 15];
    } else if (C < 0x80) {
      R += char(C);
    } else if (C < 0x800) {
      R += char(0xC0 | (C >> 6));
      R += char(0x80 | (C & 0x3F));
    } else {
      R += char(0xE0 | (C >> 12));
      R += char(0x80 | ((C >> 6) & 0x3F));
      R += char(0x80 | (C & 0x3F));
    }
  }
  return R;
}

bool TCompoundFile::HasSignature(std::string_view Bytes) {
  return Bytes.size() >= 8 && std::memcmp(Bytes.data(), kSignature, 8) == 0;
}

// The loop runs on bytes still wanted, not on the end marker, so a chain longer than Limit is
// simply left there, and a Limit of 0 reads nothing whatever Start holds.
void TCompoundFile::ReadChain(uint32_t Start, const std::vector<uint32_t>& Table, uint32_t Unit,
                              std::string_view Source, uint64_t Base, uint64_t Limit, bool Exact,
                              const std::string& What, std::string& Out) const {
  // One flag per table entry bounds the walk: a looping chain fails at its first repeated sector
  // instead of growing Out without end.
  std::vector<bool> Seen(Table.size(), false);
  uint64_t Got = 0;
  for (uint32_t S = Start; Got < Limit;) {
    if (S == kEndOfChain) {
      if (Exact)
        Fail(What, "its chain ends after " + std::to_string(Got) + " of " + std::to_string(Limit) +
                       " bytes");
      break;
    }
    if (S >= Table.size())
      Fail(What, "sector " + std::to_string(S) + " is not in the allocation table of " +
                     std::to_string(Table.size()) + " entries");
    if (Seen[S]) Fail(What, "sector " + std::to_string(S) + " is met twice in its chain");
    Seen[S] = true;
    const uint64_t At = Base + uint64_t(S) * Unit;
    // The last sector is cut to what is left: 1000 bytes in 512-byte sectors are taken as 512 and
    // then 488. Only the bytes taken must exist, so a file may end inside a stream's last sector.
    const uint64_t Take = std::min<uint64_t>(Unit, Limit - Got);
    // The first test keeps the subtraction in the second from wrapping below zero.
    if (At > Source.size() || Take > Source.size() - At)
      Fail(What, "sector " + std::to_string(S) + " at offset " + std::to_string(At) +
                     " lies beyond the end of the data (" + std::to_string(Source.size()) +
                     " bytes)");
    Out.append(Source.data() + At, size_t(Take));
    Got += Take;
    S = Table[S];
  }
}

TCompoundFile::TCompoundFile(std::string_view File) : FFile(File) {
  const std::string H = "header";
  // The fixed header reads below rely on this: the last of the 109 list entries starts at 76 + 108
  // * 4 = 508 and ends at byte 512.
  if (FFile.size() < 512)
    Fail(H, "the file has " + std::to_string(FFile.size()) + " bytes, fewer than a header");
  if (!HasSignature(FFile)) Fail(H, "no compound-file signature at offset 0");
  if (Le16(FFile, 28) != 0xFFFE) Fail(H, "byte-order mark at offset 28 is not 0xFFFE");
  const uint32_t Shift = Le16(FFile, 30), MiniShift = Le16(FFile, 32);
  if (Shift != 9 && Shift != 12)
    Fail(H, "sector shift " + std::to_string(Shift) + " at offset 30 is neither 9 nor 12");
  if (MiniShift != 6)
    Fail(H, "mini-sector shift " + std::to_string(MiniShift) + " at offset 32 is not 6");
  FSectorSize = 1u << Shift;
  FCutoff = Le32(FFile, 56);
  const bool Version4 = Shift == 12;
  const uint32_t PerSector = FSectorSize / 4;
  // With 4096-byte sectors the header takes up 4096 bytes, so the 512-byte test above is not
  // enough. Sector 0 starts right after it.
  if (FFile.size() < FSectorSize) Fail(H, "the file ends inside its header sector");
  // Sectors that lie, whole or in part, in the file.
  const uint64_t FileSectors = (FFile.size() - FSectorSize + FSectorSize - 1) / FSectorSize;

  // The sector numbers of the allocation table: the header's 109 entries, then the chain of
  // list sectors, each ending with the number of the next.
  const uint32_t FatCount = Le32(FFile, 44);
  std::vector<uint32_t> FatSectors;
  // A free entry ends the header's list, whereas the list sectors below merely skip free entries.
  for (uint32_t I = 0; I < 109 && FatSectors.size() < FatCount; ++I) {
    const uint32_t S = Le32(FFile, 76 + I * 4);
    if (S == kFree) break;
    FatSectors.push_back(S);
  }
  {
    std::vector<bool> Seen;
    uint32_t D = Le32(FFile, 68);
    while (D != kEndOfChain && D != kFree && FatSectors.size() < FatCount) {
      // Checked before Seen grows, so that a wild sector number cannot ask for a huge bitmap.
      if (D >= FileSectors)
        Fail("allocation list",
             "list sector " + std::to_string(D) + " lies beyond the end of the file");
      if (Seen.size() <= D) Seen.resize(size_t(D) + 1, false);
      if (Seen[D]) Fail("allocation list", "list sector " + std::to_string(D) + " is met twice");
      Seen[D] = true;
      const uint64_t At = SectorOffset(D);
      // FileSectors counts a partial last sector too, so a number below it can still name a sector
      // that is cut short.
      if (At + FSectorSize > FFile.size())
        Fail("allocation list", "list sector " + std::to_string(D) + " at offset " +
                                    std::to_string(At) + " is cut short by the end of the file");
      // The last slot is left out because it holds the next list sector's number: 127 table
      // sectors per 512-byte list sector, 1023 per 4096-byte one.
      for (uint32_t I = 0; I + 1 < PerSector && FatSectors.size() < FatCount; ++I) {
        const uint32_t S = Le32(FFile, At + uint64_t(I) * 4);
        if (S != kFree) FatSectors.push_back(S);
      }
      D = Le32(FFile, At + uint64_t(PerSector - 1) * 4);
    }
  }
  if (FatSectors.empty()) Fail("allocation table", "the header lists no allocation-table sector");
  // The file's own size caps the reservation, whatever number of table sectors was listed.
  FFat.reserve(
      std::min<uint64_t>(uint64_t(FatSectors.size()) * PerSector, FileSectors + PerSector));
  // The order of FatSectors matters: the entry for sector N comes from FatSectors[N / PerSector].
  for (uint32_t S : FatSectors) {
    const uint64_t At = SectorOffset(S);
    if (S >= FileSectors || At + FSectorSize > FFile.size())
      Fail("allocation table", "sector " + std::to_string(S) + " at offset " + std::to_string(At) +
                                   " lies beyond the end of the file (" +
                                   std::to_string(FFile.size()) + " bytes)");
    for (uint32_t I = 0; I < PerSector; ++I) FFat.push_back(Le32(FFile, At + uint64_t(I) * 4));
  }

  // The directory: 128-byte entries along its chain.
  std::string Dir;
  // No directory length is given here, so the chain's end marker decides. With an unlimited Limit
  // whole sectors are taken, which makes Dir a multiple of 128 bytes.
  ReadChain(Le32(FFile, 48), FFat, FSectorSize, FFile, FSectorSize,
            std::numeric_limits<uint64_t>::max(), false, "directory", Dir);
  const size_t Count = Dir.size() / 128;
  if (Count == 0 || uint8_t(Dir[66]) != 5) Fail("directory", "the first entry is not the root");
  struct TRaw {
    std::u16string Name;
    uint8_t Type;
    uint32_t Left, Right, Child, Start;
    uint64_t Size;
  };
  auto Raw = [&](size_t I) {
    const uint64_t P = uint64_t(I) * 128;
    TRaw R;
    // The length counts the closing zero and is capped at the 64-byte name field. "WordDocument"
    // has length 26, and the loop stops at the zero at byte 24.
    const uint32_t NameBytes = std::min<uint32_t>(Le16(Dir, P + 64), 64);
    for (uint32_t K = 0; K + 1 < NameBytes; K += 2) {
      const char16_t C = char16_t(Le16(Dir, P + K));
      if (C == 0) break;
      R.Name += C;
    }
    R.Type = uint8_t(Dir[P + 66]);
    R.Left = Le32(Dir, P + 68);
    R.Right = Le32(Dir, P + 72);
    R.Child = Le32(Dir, P + 76);
    R.Start = Le32(Dir, P + 116);
    // Version 3 files may leave garbage in the size's high half.
    R.Size =
        Version4 ? (uint64_t(Le32(Dir, P + 124)) << 32 | Le32(Dir, P + 120)) : Le32(Dir, P + 120);
    return R;
  };
  const TRaw Root = Raw(0);
  FRootStart = Root.Start;
  FRootSize = Root.Size;
  FMiniFatStart = Le32(FFile, 60);
  // The tree of every storage: left and right siblings, child of a storage. Each entry
  // may be reached once. A link outside the directory or back to an entry already met is
  // damage: it is not followed, and once the walk is done the streams it cut off are taken
  // in below the root (when no stream of that name is there), so that a file whose streams
  // are intact still opens.
  std::vector<bool> Seen(Count, false);
  Seen[0] = true;
  bool Damaged = false;
  struct TVisit {
    uint32_t Entry;
    std::u16string Prefix;
  };
  std::vector<TVisit> Stack;
  auto Push = [&](uint32_t Link, const std::u16string& Prefix) {
    if (Link == kNoStream) return;
    if (Link >= Count || Seen[Link]) {
      Damaged = true;
      return;
    }
    // Marked when pushed, not when popped, so an entry cannot wait on the stack twice.
    Seen[Link] = true;
    Stack.push_back({Link, Prefix});
  };
  Push(Root.Child, u"");
  while (!Stack.empty()) {
    TVisit V = std::move(Stack.back());
    Stack.pop_back();
    const TRaw E = Raw(V.Entry);
    // The siblings are pushed before the type test, so an entry of another type is left out of
    // FEntries but still leads on to its neighbours. Left goes last to be popped before right.
    Push(E.Right, V.Prefix);
    Push(E.Left, V.Prefix);
    if (E.Type != 1 && E.Type != 2) continue;
    TCompoundEntry Out;
    Out.Name = E.Name;
    Out.Path = V.Prefix + E.Name;
    Out.Type = E.Type;
    Out.StartSector = E.Start;
    Out.Size = E.Type == 2 ? E.Size : 0;
    // Pushed after both siblings, so a storage's contents are listed before the entries beside it.
    if (E.Type == 1) Push(E.Child, Out.Path + u"/");
    FEntries.push_back(std::move(Out));
  }
  if (Damaged)
    for (size_t I = 1; I < Count; ++I) {
      if (Seen[I]) continue;
      const TRaw E = Raw(I);
      // Find also sees streams added earlier in this loop, so of two cut-off streams with the same
      // name the one first in the directory is kept.
      if (E.Type != 2 || E.Name.empty() || Find(E.Name) >= 0) continue;
      FEntries.push_back({E.Name, E.Name, E.Type, E.Start, E.Size});
    }
}

// Storages never match, and the first match in Entries order wins.
int32_t TCompoundFile::Find(std::u16string_view Path) const {
  for (size_t I = 0; I < FEntries.size(); ++I)
    // Names compare without regard to case, as the format prescribes.
    if (FEntries[I].Type == 2 && FEntries[I].Path.size() == Path.size() &&
        AnsiSameText(FEntries[I].Path, Path))
      return int32_t(I);
  return -1;
}

void TCompoundFile::LoadMiniStream() const {
  if (FMiniLoaded) return;
  if (FRootSize > FFile.size())
    Fail("mini stream", "its size " + std::to_string(FRootSize) + " exceeds the file's " +
                            std::to_string(FFile.size()) + " bytes");
  std::string Mini, MiniFatBytes;
  // Both chains are read into locals and FMiniLoaded is set last, so a failure leaves the object
  // as it was and the next call tries again.
  ReadChain(FRootStart, FFat, FSectorSize, FFile, FSectorSize, FRootSize, true, "mini stream",
            Mini);
  ReadChain(FMiniFatStart, FFat, FSectorSize, FFile, FSectorSize,
            std::numeric_limits<uint64_t>::max(), false, "mini allocation table", MiniFatBytes);
  FMiniFat.resize(MiniFatBytes.size() / 4);
  for (size_t I = 0; I < FMiniFat.size(); ++I) FMiniFat[I] = Le32(MiniFatBytes, I * 4);
  FMiniStream = std::move(Mini);
  FMiniLoaded = true;
}

std::string TCompoundFile::ReadStream(int32_t Index) const {
  if (Index < 0 || size_t(Index) >= FEntries.size() || FEntries[size_t(Index)].Type != 2)
    Fail("stream " + std::to_string(Index), "there is no such stream");
  const TCompoundEntry& E = FEntries[size_t(Index)];
  const std::string What = "stream " + Quoted(E.Path);
  std::string Out;
  // An empty stream returns before its start sector is looked at.
  if (E.Size == 0) return Out;
  if (E.Size > FFile.size())
    Fail(What, "its size " + std::to_string(E.Size) + " exceeds the file's " +
                   std::to_string(FFile.size()) + " bytes");
  Out.reserve(size_t(E.Size));
  // With a cutoff of 4096, a stream of 4095 bytes lies in mini sectors and one of 4096 in ordinary
  // ones. Mini sectors count from offset 0 of the mini stream, as no header precedes them.
  if (E.Size < FCutoff) {
    LoadMiniStream();
    ReadChain(E.StartSector, FMiniFat, 64, FMiniStream, 0, E.Size, true, What, Out);
  } else {
    ReadChain(E.StartSector, FFat, FSectorSize, FFile, FSectorSize, E.Size, true, What, Out);
  }
  return Out;
}

std::string TCompoundFile::ReadStream(std::u16string_view Path, bool& Found) const {
  const int32_t I = Find(Path);
  Found = I >= 0;
  return Found ? ReadStream(I) : std::string();
}

}  // namespace vellumo
