// Down-scaled copies of large pictures for painting on screen: whether a picture gets one,
// its size under a maximum, and a 24-bit copy made with a separable cubic (Mitchell)
// resampler of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/Graphics.h"

namespace vellumo::rtf {

// The source indices and weights of one destination column or row.
struct TQLContributors {
  std::vector<int32_t> Index;
  std::vector<float> Weight;
  int32_t Room = 0;  // the room the filter's reach asks for (at least the entries kept)
};

// The contributors of each destination index along one axis (SrcSize to DstSize).
std::vector<TQLContributors> QLResampleContributors(int32_t SrcSize, int32_t DstSize,
                                                    float Support);
// Fills the 24-bit Dst from the 24-bit Src at Dst's size.
void QLResampleBitmap(const vellumo::TBitmap& Src, vellumo::TBitmap& Dst, float Support);

class TQLThumbnailMaker {
 public:
  TQLThumbnailMaker();
  void AllowThumbnailsFor(const std::string& ClassName);
  void DisallowThumbnailsFor(const std::string& ClassName);
  bool IsAllowedFor(const std::string& ClassName) const;
  void AdjustThumbnailSize(int32_t& Width, int32_t& Height) const;
  // A new bitmap, or null when the picture does not qualify or anything fails.
  std::unique_ptr<vellumo::TBitmap> MakeThumbnail(const vellumo::TGraphic& Gr, int32_t Width,
                                                  int32_t Height) const;

  int32_t MaxThumbnailSize = 3000;

 private:
  std::vector<std::string> FClassList;
};

TQLThumbnailMaker& QLGlobalThumbnailMaker();

}  // namespace vellumo::rtf
