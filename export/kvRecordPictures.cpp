#include "export/kvRecordPictures.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vellumo::kvexport {

TkvRecordPictures::TKey TkvRecordPictures::MakeKey(uint32_t Tag, const uint8_t* A, size_t ASize,
                                                   const uint8_t* B, size_t BSize) {
  TKey K{Tag, A, A ? ASize : 0, B, B ? BSize : 0, 0};
  // FNV-1a over the tag, the sizes and a sample of the bytes (the first and last 256 of each
  // range and one in every 256 between) finds the candidates; the bytes themselves decide.
  uint64_t H = 1469598103934665603ull;
  auto Mix = [&](uint8_t V) { H = (H ^ V) * 1099511628211ull; };
  auto MixWord = [&](uint64_t V) {
    for (int I = 0; I < 8; ++I) Mix(uint8_t(V >> (8 * I)));
  };
  MixWord(Tag);
  MixWord(K.ASize);
  MixWord(K.BSize);
  for (const auto& [P, N] : {std::pair{K.A, K.ASize}, std::pair{K.B, K.BSize}})
    for (size_t I = 0; I < N; I += I < 256 || I + 256 >= N ? 1 : 256) Mix(P[I]);
  K.Hash = H;
  return K;
}

bool TkvRecordPictures::Same(const TEntry& E, const TKey& K) {
  return E.Tag == K.Tag && E.ASize == K.ASize && E.Bytes.size() == K.ASize + K.BSize &&
         (K.ASize == 0 || std::memcmp(E.Bytes.data(), K.A, K.ASize) == 0) &&
         (K.BSize == 0 || std::memcmp(E.Bytes.data() + K.ASize, K.B, K.BSize) == 0);
}

TkvRecordPictures::TEntry* TkvRecordPictures::Entry(const TKey& Key) {
  auto [From, To] = FEntries.equal_range(Key.Hash);
  for (auto It = From; It != To; ++It)
    if (Same(It->second, Key)) return &It->second;
  return nullptr;
}

int32_t TkvRecordPictures::Find(const TKey& Key) const {
  const TEntry* E = const_cast<TkvRecordPictures*>(this)->Entry(Key);
  return E ? E->Index : -1;
}

bool TkvRecordPictures::Remember(const TKey& Key, int32_t Index) {
  if (Index < 0) return false;
  // A key kept before whose resource can no longer serve takes the new one.
  if (TEntry* Known = Entry(Key)) {
    Known->Index = Index;
    return true;
  }
  // The first sighting is only counted: a picture drawn once is never copied.
  if (FSeen.size() >= kMostSeen) FSeen.clear();
  if (FSeen[Key.Hash]++ == 0) return false;
  return Store(Key, Index);
}

bool TkvRecordPictures::Keep(const TKey& Key, int32_t Index) {
  if (Index < 0) return false;
  if (TEntry* Known = Entry(Key)) {
    Known->Index = Index;
    return true;
  }
  return Store(Key, Index);
}

bool TkvRecordPictures::Store(const TKey& Key, int32_t Index) {
  // The bytes kept and what an entry costs besides them: many small keys stay bounded too.
  const size_t Size = Key.ASize + Key.BSize, Cost = Size + kEntryCost;
  if (Cost > FMostBytes - std::min(FBytes, FMostBytes)) return false;
  TEntry E;
  E.Tag = Key.Tag;
  E.ASize = Key.ASize;
  E.Bytes.reserve(Size);
  if (Key.ASize) E.Bytes.insert(E.Bytes.end(), Key.A, Key.A + Key.ASize);
  if (Key.BSize) E.Bytes.insert(E.Bytes.end(), Key.B, Key.B + Key.BSize);
  E.Index = Index;
  FBytes += Cost;
  FEntries.emplace(Key.Hash, std::move(E));
  return true;
}

void TkvRecordPictures::Clear() {
  FEntries.clear();
  FSeen.clear();
  FBytes = 0;
}

}  // namespace vellumo::kvexport
