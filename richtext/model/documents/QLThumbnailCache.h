// The thumbnails a document tree keeps for drawing large pictures on screen: an ordered list
// of their owners (picture items, and documents for their background picture), least
// recently used first. The list owns nothing; when it is full, the oldest owner drops its
// thumbnail to make room.
#pragma once

#include <cstdint>
#include <vector>

namespace vellumo::rtf {

class TCustomQLItemInfo;
class TCustomQLData;

class TQLThumbnailCache {
 public:
  // The owner has (or has just made) a thumbnail: it moves to the end of the list. With
  // MaxCount entries already listed, the first owner frees its thumbnail and leaves. Nothing
  // when MaxCount is negative; with 0 nothing is listed.
  void AddThumbnail(TCustomQLItemInfo* Owner);
  void AddThumbnail(TCustomQLData* Owner);
  // Forgets the owner (its thumbnail is not freed); nothing when it is not listed.
  void RemoveThumbnail(const TCustomQLItemInfo* Owner);
  void RemoveThumbnail(const TCustomQLData* Owner);
  int32_t Count() const { return static_cast<int32_t>(FOwners.size()); }
  bool Contains(const TCustomQLItemInfo* Owner) const;

  int32_t MaxCount = 20;

 private:
  struct TOwner {
    TCustomQLItemInfo* Item = nullptr;
    TCustomQLData* Data = nullptr;
  };
  void Add(TOwner Owner);
  std::vector<TOwner> FOwners;
};

}  // namespace vellumo::rtf
