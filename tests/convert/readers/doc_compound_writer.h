// A small compound-file writer for the tests: streams in the root storage, 512- or
// 4096-byte sectors, small streams in the mini stream, and optionally the sectors laid out
// in a shuffled order (chains and allocation-table sectors scattered over the file). The
// layout it returns lets a test break one link on purpose.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vellumo::testcf {

// Builds a whole compound file in memory from named streams. BuildCompound packs streams under
// 4096 bytes into a mini stream, then gives the directory, the mini allocation table, the mini
// stream and the big streams a sector chain apiece. The directory, allocation table and header are
// filled last, since they record sector numbers known only after that. The layout keeps those
// numbers beside the bytes, so a caller can ask it for the offset of a link and overwrite it with
// Put32.
struct TStreamSpec {
  std::u16string Name;
  std::string Data;
};

struct TLayout {
  std::string Bytes;
  uint32_t SectorSize = 512;
  std::vector<uint32_t> FatSectors, DifatSectors, DirSectors;
  // Keyed by stream name; streams under 4096 bytes have no entry here, so at() throws for them.
  std::map<std::u16string, std::vector<uint32_t>> Chains;  // big streams' sectors
  // The header takes up one full sector, so sector 0 starts at byte 512, or at 4096 with the
  // larger sectors.
  uint64_t SectorOffset(uint32_t S) const { return uint64_t(S + 1) * SectorSize; }
  // With 512-byte sectors a table sector holds 128 entries: the entry of sector 130 is at byte 8
  // of the second table sector, wherever that one was placed.
  uint64_t FatEntryOffset(uint32_t S) const {
    const uint32_t Per = SectorSize / 4;
    return SectorOffset(FatSectors[S / Per]) + (S % Per) * 4;
  }
  // Offset of directory entry I (entry 0 is the root; stream k is entry k + 1).
  uint64_t DirEntryOffset(uint32_t I) const {
    // Four 128-byte entries fit a 512-byte sector, so entry 5 is at byte 128 of the second
    // directory sector.
    const uint32_t Per = SectorSize / 128;
    return SectorOffset(DirSectors[I / Per]) + (I % Per) * 128;
  }
};

// Little-endian, written in place: the string must already reach At + 2, as nothing here grows it.
inline void Put16(std::string& B, uint64_t At, uint32_t V) {
  B[At] = char(V & 0xFF);
  B[At + 1] = char((V >> 8) & 0xFF);
}
inline void Put32(std::string& B, uint64_t At, uint32_t V) {
  Put16(B, At, V & 0xFFFF);
  Put16(B, At + 2, V >> 16);
}

inline TLayout BuildCompound(uint32_t Shift, const std::vector<TStreamSpec>& Streams,
                             bool Scatter = false) {
  const uint32_t Sec = 1u << Shift, Per = Sec / 4;
  constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD,
                     kDifSect = 0xFFFFFFFC;
  // Small streams go to the mini stream in 64-byte pieces.
  std::string Mini;
  std::vector<uint32_t> MiniFat;
  // Stays at the end mark for empty and big streams.
  std::vector<uint32_t> MiniStart(Streams.size(), kEnd);
  for (size_t I = 0; I < Streams.size(); ++I) {
    const std::string& D = Streams[I].Data;
    // The limit must agree with the cut-off stored at header offset 56: 4095 bytes go to the mini
    // stream, 4096 get sectors of their own.
    if (D.empty() || D.size() >= 4096) continue;
    const uint32_t First = uint32_t(Mini.size() / 64), N = uint32_t((D.size() + 63) / 64);
    MiniStart[I] = First;
    // A 100-byte stream starting at piece 3 takes two pieces: entry 3 holds 4 and entry 4 the end
    // mark.
    for (uint32_t K = 0; K < N; ++K) MiniFat.push_back(K + 1 < N ? First + K + 1 : kEnd);
    Mini += D;
    // Padding to a whole piece keeps the next stream's First, computed from the size, on a 64-byte
    // boundary.
    Mini.resize(size_t(First + N) * 64, '\0');
  }
  std::string MiniFatBytes(MiniFat.size() * 4, '\0');
  for (size_t I = 0; I < MiniFat.size(); ++I) Put32(MiniFatBytes, I * 4, MiniFat[I]);
  auto SectorsOf = [&](size_t Bytes) { return uint32_t((Bytes + Sec - 1) / Sec); };
  // Objects laid into sectors: 0 directory, 1 mini FAT, 2 mini stream, 3.. big streams.
  std::vector<std::string> Objects;
  const uint32_t Entries = uint32_t(Streams.size() + 1);
  Objects.push_back(std::string(size_t(SectorsOf(Entries * 128)) * Sec, '\0'));
  Objects.push_back(MiniFatBytes);
  Objects.push_back(Mini);
  for (const TStreamSpec& S : Streams) Objects.push_back(S.Data.size() >= 4096 ? S.Data : "");
  uint32_t DataSectors = 0;
  for (const std::string& O : Objects) DataSectors += SectorsOf(O.size());
  uint32_t Fat = 1, Difat = 0;
  // The table also has to cover its own sectors and the list sectors, so the counts are repeated
  // until they settle. With 512-byte sectors, 127 data sectors fit one table sector, while 128
  // need two.
  for (;;) {
    const uint32_t D = Fat > 109 ? (Fat - 109 + Per - 2) / (Per - 1) : 0;
    const uint32_t F = (DataSectors + Fat + D + Per - 1) / Per;
    if (F == Fat && D == Difat) break;
    Fat = F;
    Difat = D;
  }
  const uint32_t Total = DataSectors + Fat + Difat;
  // Slot order: sector numbers handed out in order, or shuffled (a fixed LCG).
  std::vector<uint32_t> Order(Total);
  for (uint32_t I = 0; I < Total; ++I) Order[I] = I;
  if (Scatter) {
    // The fixed seed gives the same shuffle on every run.
    uint64_t R = 12345;
    for (uint32_t I = Total; I > 1; --I) {
      R = R * 6364136223846793005ull + 1442695040888963407ull;
      std::swap(Order[I - 1], Order[uint32_t((R >> 33) % I)]);
    }
  }
  uint32_t Next = 0;
  TLayout L;
  L.SectorSize = Sec;
  // Entries past the last sector of the file stay marked free.
  std::vector<uint32_t> FatTable(size_t(Fat) * Per, kFree);
  std::vector<std::string> SectorData(Total, std::string(Sec, '\0'));
  for (uint32_t I = 0; I < Fat; ++I) L.FatSectors.push_back(Order[Next++]);
  for (uint32_t I = 0; I < Difat; ++I) L.DifatSectors.push_back(Order[Next++]);
  for (uint32_t S : L.FatSectors) FatTable[S] = kFatSect;
  for (uint32_t S : L.DifatSectors) FatTable[S] = kDifSect;
  std::vector<uint32_t> Starts(Objects.size(), kEnd);
  for (size_t O = 0; O < Objects.size(); ++O) {
    const uint32_t N = SectorsOf(Objects[O].size());
    std::vector<uint32_t> Chain;
    for (uint32_t K = 0; K < N; ++K) Chain.push_back(Order[Next++]);
    for (uint32_t K = 0; K < N; ++K) {
      FatTable[Chain[K]] = K + 1 < N ? Chain[K + 1] : kEnd;
      const size_t From = size_t(K) * Sec;
      // The last piece may be short; the rest of its sector stays zero. The directory is still all
      // zeros here and only reserves its chain.
      SectorData[Chain[K]].replace(0, std::min<size_t>(Sec, Objects[O].size() - From), Objects[O],
                                   From, Sec);
    }
    if (N) Starts[O] = Chain[0];
    if (O == 0) L.DirSectors = Chain;
    if (O >= 3 && N) L.Chains[Streams[O - 3].Name] = Chain;
  }
  // Directory entries: the root, then the streams as a chain of right siblings.
  std::string& DirFirst = Objects[0];
  auto Entry = [&](uint32_t I, const std::u16string& Name, uint8_t Type, uint32_t Right,
                   uint32_t Child, uint32_t Start, uint64_t Size) {
    std::string E(128, '\0');
    for (size_t K = 0; K < Name.size() && K < 31; ++K) Put16(E, K * 2, Name[K]);
    // The length is in bytes and counts the terminator: "S0" gives 6.
    Put16(E, 64, uint32_t(std::min<size_t>(Name.size(), 31) + 1) * 2);
    E[66] = char(Type);
    E[67] = 1;  // black
    Put32(E, 68, 0xFFFFFFFF);
    Put32(E, 72, Right);
    Put32(E, 76, Child);
    Put32(E, 116, Start);
    Put32(E, 120, uint32_t(Size));
    Put32(E, 124, uint32_t(Size >> 32));
    DirFirst.replace(size_t(I) * 128, 128, E);
  };
  // The root entry carries the start and size of the mini stream.
  Entry(0, u"Root Entry", 5, 0xFFFFFFFF, Streams.empty() ? 0xFFFFFFFF : 1,
        Mini.empty() ? kEnd : Starts[2], Mini.size());
  for (uint32_t I = 0; I < Streams.size(); ++I) {
    const std::string& D = Streams[I].Data;
    const uint32_t Start = D.empty() ? kEnd : D.size() >= 4096 ? Starts[3 + I] : MiniStart[I];
    Entry(I + 1, Streams[I].Name, 2, I + 1 < Streams.size() ? I + 2 : 0xFFFFFFFF, 0xFFFFFFFF, Start,
          D.size());
  }
  // Replaces the zeros copied earlier, now that the entries hold their start sectors.
  for (size_t K = 0; K < L.DirSectors.size(); ++K)
    SectorData[L.DirSectors[K]] = DirFirst.substr(K * Sec, Sec);
  for (uint32_t F = 0; F < Fat; ++F)
    for (uint32_t K = 0; K < Per; ++K)
      Put32(SectorData[L.FatSectors[F]], K * 4, FatTable[size_t(F) * Per + K]);
  // The allocation list: 109 entries in the header, the rest in list sectors.
  std::string Header(Sec, '\0');
  Header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  Put16(Header, 24, 0x3E);
  Put16(Header, 26, Shift == 12 ? 4 : 3);
  Put16(Header, 28, 0xFFFE);
  Put16(Header, 30, Shift);
  // 2 to the 6th is the 64-byte piece used for the mini stream.
  Put16(Header, 32, 6);
  // Version 3 files keep this count at zero; only version 4 states it.
  Put32(Header, 40, Shift == 12 ? uint32_t(L.DirSectors.size()) : 0);
  Put32(Header, 44, Fat);
  Put32(Header, 48, Starts[0]);
  Put32(Header, 56, 4096);
  Put32(Header, 60, MiniFatBytes.empty() ? kEnd : Starts[1]);
  Put32(Header, 64, SectorsOf(MiniFatBytes.size()));
  Put32(Header, 68, Difat ? L.DifatSectors[0] : kEnd);
  Put32(Header, 72, Difat);
  for (uint32_t I = 0; I < 109; ++I) Put32(Header, 76 + I * 4, I < Fat ? L.FatSectors[I] : kFree);
  // F runs on across the list sectors. In a 512-byte one, 127 entries come first and the link to
  // the next list sector sits at byte 508.
  for (uint32_t D = 0, F = 109; D < Difat; ++D) {
    for (uint32_t K = 0; K + 1 < Per; ++K, ++F)
      Put32(SectorData[L.DifatSectors[D]], K * 4, F < Fat ? L.FatSectors[F] : kFree);
    Put32(SectorData[L.DifatSectors[D]], (Per - 1) * 4,
          D + 1 < Difat ? L.DifatSectors[D + 1] : kEnd);
  }
  L.Bytes = Header;
  L.Bytes.reserve(size_t(Total + 1) * Sec);
  // SectorData is indexed by sector number, so appending it in order puts each sector where
  // SectorOffset expects it.
  for (const std::string& S : SectorData) L.Bytes += S;
  return L;
}

}  // namespace vellumo::testcf
