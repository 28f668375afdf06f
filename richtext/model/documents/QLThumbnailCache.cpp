#include "richtext/model/documents/QLThumbnailCache.h"

#include <algorithm>

#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLItem.h"

namespace vellumo::rtf {

void TQLThumbnailCache::Add(TOwner Owner) {
  if (MaxCount < 0) return;
  auto same = [&](const TOwner& O) { return O.Item == Owner.Item && O.Data == Owner.Data; };
  auto it = std::find_if(FOwners.begin(), FOwners.end(), same);
  if (it != FOwners.end()) {
    // Used again: it becomes the most recent.
    std::rotate(it, it + 1, FOwners.end());
    return;
  }
  if (MaxCount == 0) return;
  while (static_cast<int32_t>(FOwners.size()) >= MaxCount) {
    const TOwner oldest = FOwners.front();
    FOwners.erase(FOwners.begin());
    if (oldest.Item) oldest.Item->FreeThumbnail();
    if (oldest.Data) oldest.Data->FreeBackgroundThumbnail();
  }
  FOwners.push_back(Owner);
}

void TQLThumbnailCache::AddThumbnail(TCustomQLItemInfo* Owner) {
  if (Owner) Add({Owner, nullptr});
}

void TQLThumbnailCache::AddThumbnail(TCustomQLData* Owner) {
  if (Owner) Add({nullptr, Owner});
}

void TQLThumbnailCache::RemoveThumbnail(const TCustomQLItemInfo* Owner) {
  if (!Owner) return;
  std::erase_if(FOwners, [&](const TOwner& O) { return O.Item == Owner; });
}

void TQLThumbnailCache::RemoveThumbnail(const TCustomQLData* Owner) {
  if (!Owner) return;
  std::erase_if(FOwners, [&](const TOwner& O) { return O.Data == Owner; });
}

bool TQLThumbnailCache::Contains(const TCustomQLItemInfo* Owner) const {
  return std::any_of(FOwners.begin(), FOwners.end(),
                     [&](const TOwner& O) { return O.Item == Owner; });
}

}  // namespace vellumo::rtf
