/*
 * Scales a picture into a new 24-bit bitmap for painting. MakeThumbnail tests whether the picture
 * qualifies, limits the requested size and converts the picture, then QLResampleBitmap scales it
 * one axis at a time. The weights come from QLResampleContributors, computed once per axis and
 * reused for each row or column. QLGlobalThumbnailMaker shares one maker, with its class list and
 * size limit, among its callers.
 */
#include "richtext/layout/graphics/QLThumbMaker.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/MathUtils.h"

namespace vellumo::rtf {

namespace {

// The curve is 8/9 at 0, 1/18 at 1 from either piece and 0 from 2 on. It dips below zero in part
// of the range between 1 and 2, so weighted sums of bytes can leave 0..255.
float Mitchell(float t) {
  const float x = std::fabs(t);
  if (x < 1) return (7 * x * x * x - 12 * x * x + 16.0f / 3) / 6;
  if (x < 2) return (-(7.0f / 3) * x * x * x + 12 * x * x - 20 * x + 32.0f / 3) / 6;
  return 0;
}

// Clamps before the cast, which would otherwise wrap a sum such as 260 to 4.
uint8_t ToByte(float v) {
  if (v > 255) return 255;
  if (v < 0) return 0;
  return static_cast<uint8_t>(std::lround(v));
}

}  // namespace

std::vector<TQLContributors> QLResampleContributors(int32_t SrcSize, int32_t DstSize,
                                                    float Support) {
  std::vector<TQLContributors> List(static_cast<size_t>(std::max(0, DstSize)));
  if (SrcSize <= 0 || DstSize <= 0) return List;
  // Ties the end pixels of both sides together: 5 source to 3 destination pixels give s = 0.5 and
  // inv = 2, so destinations 0, 1, 2 centre on sources 0, 2, 4.
  const float s =
      SrcSize >= 2 ? float(DstSize - 1) / float(SrcSize - 1) : float(DstSize) / float(SrcSize);
  const float inv = s < 1e-20f ? float(SrcSize) / 2 : 1 / s;
  for (int32_t i = 0; i < DstSize; ++i) {
    TQLContributors& C = List[size_t(i)];
    const float c = float(i) * inv;
    const bool Down = s < 1;
    const float w = Down ? Support * inv : Support;
    // The filter's reach: every index it touches gets a slot, so nothing is written past
    // the room the reach asks for.
    C.Room = Down ? int32_t(2 * w + 1) : int32_t(2 * Support + 1);
    for (int64_t j = int64_t(std::floor(c - w)); j <= int64_t(std::ceil(c + w)); ++j) {
      // Shrinking spreads the curve over more source pixels, so its height is cut by s to keep the
      // sum of the weights near 1.
      const float weight = Down ? s * Mitchell(s * (c - float(j))) : Mitchell(c - float(j));
      if (weight == 0) continue;
      int64_t k = j;
      // Indices off either end are folded back once: with 5 pixels, -1 reads pixel 1 and 5 reads
      // pixel 4. What is still outside is dropped. A pixel listed twice simply adds both weights.
      if (k < 0) {
        k = -k;
        if (k >= SrcSize) continue;
      } else if (k >= SrcSize) {
        k = 2 * int64_t(SrcSize) - k - 1;
        if (k < 0) continue;
      }
      C.Index.push_back(int32_t(k));
      C.Weight.push_back(weight);
    }
    C.Room = std::max<int32_t>(C.Room, int32_t(C.Index.size()));
  }
  return List;
}

void QLResampleBitmap(const TBitmap& Src, TBitmap& Dst, float Support) {
  const int32_t SW = Src.GetWidth(), SH = Src.GetHeight(), DW = Dst.GetWidth(),
                DH = Dst.GetHeight();
  if (SW <= 0 || SH <= 0 || DW <= 0 || DH <= 0) return;
  const std::vector<TQLContributors> Cols = QLResampleContributors(SW, DW, Support);
  const std::vector<TQLContributors> Rows = QLResampleContributors(SH, DH, Support);
  // Pass one: rows of the source to the destination width, as floats then bytes.
  std::vector<uint8_t> Mid(size_t(DW) * size_t(SH) * 3);
  for (int32_t y = 0; y < SH; ++y) {
    const uint8_t* s = Src.ScanLine(y);
    uint8_t* m = &Mid[size_t(y) * size_t(DW) * 3];
    for (int32_t x = 0; x < DW; ++x) {
      float b = 0, g = 0, r = 0;
      const TQLContributors& C = Cols[size_t(x)];
      for (size_t k = 0; k < C.Index.size(); ++k) {
        const uint8_t* p = s + size_t(C.Index[k]) * 3;
        b += C.Weight[k] * p[0], g += C.Weight[k] * p[1], r += C.Weight[k] * p[2];
      }
      m[x * 3] = ToByte(b), m[x * 3 + 1] = ToByte(g), m[x * 3 + 2] = ToByte(r);
    }
  }
  for (int32_t y = 0; y < DH; ++y) {
    uint8_t* d = Dst.ScanLine(y);
    const TQLContributors& C = Rows[size_t(y)];
    for (int32_t x = 0; x < DW; ++x) {
      float b = 0, g = 0, r = 0;
      for (size_t k = 0; k < C.Index.size(); ++k) {
        const uint8_t* p = &Mid[(size_t(C.Index[k]) * size_t(DW) + size_t(x)) * 3];
        b += C.Weight[k] * p[0], g += C.Weight[k] * p[1], r += C.Weight[k] * p[2];
      }
      d[x * 3] = ToByte(b), d[x * 3 + 1] = ToByte(g), d[x * 3 + 2] = ToByte(r);
    }
  }
}

TQLThumbnailMaker::TQLThumbnailMaker() : FClassList{"TBitmap", "TJPEGImage", "TWICImage"} {}

void TQLThumbnailMaker::AllowThumbnailsFor(const std::string& ClassName) {
  if (!IsAllowedFor(ClassName)) FClassList.push_back(ClassName);
}

void TQLThumbnailMaker::DisallowThumbnailsFor(const std::string& ClassName) {
  FClassList.erase(std::remove(FClassList.begin(), FClassList.end(), ClassName), FClassList.end());
}

bool TQLThumbnailMaker::IsAllowedFor(const std::string& ClassName) const {
  return std::find(FClassList.begin(), FClassList.end(), ClassName) != FClassList.end();
}

void TQLThumbnailMaker::AdjustThumbnailSize(int32_t& Width, int32_t& Height) const {
  // Taken before Width changes, because both sides are divided by the same old maximum: with a
  // limit of 3000, 6000 x 4500 becomes 3000 x 2250.
  const int32_t m = std::max(Width, Height);
  if (m <= MaxThumbnailSize) return;
  Width = int32_t(RoundHalfEven(double(Width) / m * MaxThumbnailSize));
  Height = int32_t(RoundHalfEven(double(Height) / m * MaxThumbnailSize));
}

std::unique_ptr<TBitmap> TQLThumbnailMaker::MakeThumbnail(const TGraphic& Gr, int32_t Width,
                                                          int32_t Height) const {
  try {
    const int32_t GW = Gr.GetWidth(), GH = Gr.GetHeight();
    if (!IsAllowedFor(Gr.ClassName()) || GW + GH == 0 || Width <= 0 || Height <= 0) return nullptr;
    if (std::string(Gr.ClassName()) == "TBitmap" && Gr.GetTransparent()) return nullptr;
    if (GW == Width && GH == Height) return nullptr;
    // Refuses only an enlargement in both directions where the picture and the target each exceed
    // the limit, such as 4000 x 4000 to 5000 x 5000. The test needs the requested size, so it
    // comes before AdjustThumbnailSize.
    if (!((GW <= MaxThumbnailSize && GH <= MaxThumbnailSize) ||
          (Width <= MaxThumbnailSize && Height <= MaxThumbnailSize) || GW >= Width || GH >= Height))
      return nullptr;
    AdjustThumbnailSize(Width, Height);
    TBitmap Src;
    Gr.AssignTo(Src);
    // The resampler reads three bytes per pixel, so the format must be set first.
    Src.SetPixelFormat(pf24bit);
    auto Result = std::make_unique<TBitmap>(Width, Height, pf24bit);
    QLResampleBitmap(Src, *Result, 2);
    return Result;
  } catch (...) {
    return nullptr;
  }
}

TQLThumbnailMaker& QLGlobalThumbnailMaker() {
  // Built on the first call; a class allowed or disallowed here changes for every caller.
  static TQLThumbnailMaker Maker;
  return Maker;
}

}  // namespace vellumo::rtf
