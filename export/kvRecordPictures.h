// The pictures of metafile blits drawn again and again into one document (a Word header's
// picture on every page, a logo repeated down a page): the image resource each became, found
// by the bytes of the record that drew it, so that the same record played again is placed
// without its picture being decoded, copied or hashed.
//
// A record's picture is identified by its bytes (the record type, the source rectangle,
// the bitmap header and bits): comparing them costs a pass over the record, far less than
// decoding the picture and hashing its pixels. A key is kept from its second sighting on (a
// picture drawn once costs no copy), and at most AMostBytes of keys are held: past that a
// picture goes the way it goes without this cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vellumo::kvexport {

class TkvRecordPictures {
 public:
  // The bytes that decide a record's picture: a tag (the record type), then up to two
  // ranges of the record (the parts around fields that only place the picture).
  struct TKey {
    uint32_t Tag = 0;
    const uint8_t* A = nullptr;
    size_t ASize = 0;
    const uint8_t* B = nullptr;
    size_t BSize = 0;
    uint64_t Hash = 0;
  };
  static TKey MakeKey(uint32_t Tag, const uint8_t* A, size_t ASize, const uint8_t* B = nullptr,
                      size_t BSize = 0);

  explicit TkvRecordPictures(size_t AMostBytes = size_t(64) << 20) : FMostBytes(AMostBytes) {}

  // The resource a record of the key's bytes became before, or -1.
  int32_t Find(const TKey& Key) const;
  // Notes that a record of the key's bytes became resource Index: true when the key is
  // kept with that index. A key already kept takes the new index; a new key is kept when it
  // was noted before and room is left.
  bool Remember(const TKey& Key, int32_t Index);
  // The same, keeping a new key at its first sighting (where the work its first drawing
  // saves for the later ones is done anyway, as for a picture converted into a form).
  bool Keep(const TKey& Key, int32_t Index);
  void Clear();

  // The bytes held, an entry's own cost included.
  size_t BytesHeld() const { return FBytes; }
  size_t Kept() const { return FEntries.size(); }

 private:
  struct TEntry {
    uint32_t Tag = 0;
    size_t ASize = 0;
    std::vector<uint8_t> Bytes;  // A then B
    int32_t Index = -1;
  };
  static bool Same(const TEntry& E, const TKey& K);
  TEntry* Entry(const TKey& Key);
  bool Store(const TKey& Key, int32_t Index);
  std::unordered_multimap<uint64_t, TEntry> FEntries;
  // How often each key (by its hash) was noted without being kept.
  std::unordered_map<uint64_t, uint32_t> FSeen;
  static constexpr size_t kMostSeen = size_t(1) << 16;
  static constexpr size_t kEntryCost = 128;
  size_t FMostBytes, FBytes = 0;
};

}  // namespace vellumo::kvexport
