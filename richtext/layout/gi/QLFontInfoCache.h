// The font metrics cache of one formatting run: one entry per text style of the sheet,
// holding a canvas with the style's font selected and the metrics the line breaker needs.
// The fast kind gives every used style a canvas of its own; the low-resource kind shares
// the format canvas and selects the font again whenever the style changes. When the format
// canvas is a finer one than the draw canvas, heights, ascents and HyphenWidth are turned
// into document units (divided by the resolution factor); AverageCharWidth and
// HyphenWidthFC stay in format-canvas units.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "richtext/layout/gi/QLDocRotation.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

class TQLFontInfoCacheItem {
 public:
  TQLBiDiMode LastBiDiMode = qlbdUnspecified;
  TCanvas* Canvas = nullptr;  // own canvas (fast kind) or the shared format canvas
  TTextMetric TextMetric;     // tmAscent, tmDescent, tmHeight in document units
  TQLExtraFontInfo ExtraFontInfo;
  TFontInfo* FontInfo = nullptr;
  int32_t VerticalOffset = 0;  // baseline shift: positive raises
  int32_t EmptyLineHeight = 0;
  int32_t AverageCharWidth = 0;  // width of "X", format-canvas units
  int32_t HyphenWidth = 0;       // width of "-", document units
  int32_t HyphenWidthFC = 0;     // the same, format-canvas units
  TQLDocRotation Rotation = qlrotNone;
  bool UseVerticalFont = false;
  bool Measured = false;
};

class TQLFontInfoCache {
 public:
  // Owner: the document data that made the cache. Canvas: the format canvas; DrawCanvas:
  // the canvas the document is drawn on.
  TQLFontInfoCache(const void* AData, TQLStyle& AQLStyle, TCanvas& ACanvas, TCanvas& ADrawCanvas,
                   bool ACanUseCustomPPI);
  virtual ~TQLFontInfoCache();
  TQLFontInfoCache(const TQLFontInfoCache&) = delete;
  TQLFontInfoCache& operator=(const TQLFontInfoCache&) = delete;

  // The entry of a text style, made and measured on first use; a number outside the sheet
  // gives the shared entry of the placeholder style.
  virtual TQLFontInfoCacheItem& GetItem(int32_t StyleNo) = 0;
  virtual void Clear();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const void* Owner() const { return FOwner; }
  TCanvas& FormatCanvas() const { return *FCanvas; }
  TCanvas& DrawCanvas() const { return *FDrawCanvas; }
  bool HighResolution() const { return FCanvas != FDrawCanvas; }

  TQLBiDiMode CurParaBiDiMode = qlbdUnspecified;
  bool IgnoreParaBiDiMode = false;
  int32_t LastTextStyle = -1;
  TQLDocRotation Rotation = qlrotNone;
  bool UseVerticalFonts = false;

 protected:
  // Slot of StyleNo, growing the list when the number lies within the sheet; null outside.
  std::unique_ptr<TQLFontInfoCacheItem>* Slot(int32_t StyleNo);
  // Applies the style to Canvas with the cache's flags.
  void ApplyStyleTo(TCanvas& Canvas, TFontInfo& Style, bool UseVerticalFont,
                    bool IgnoreSubSuperScript, const TQLExtraFontInfo* Extra);
  // Step 4 of taking the metrics (shared by both kinds), on Canvas with the style applied.
  void Measure(TQLFontInfoCacheItem& Item, TFontInfo& Style, bool UseVerticalFont);
  bool NeedsVerticalFont(const TFontInfo& Style) const;
  TFontInfo& StyleOf(int32_t StyleNo);

  TCanvas* FCanvas;
  TCanvas* FDrawCanvas;
  TQLStyle* FQLStyle;
  bool FCanUseCustomPPI;
  const void* FOwner;
  std::vector<std::unique_ptr<TQLFontInfoCacheItem>> FItems;
  std::unique_ptr<TQLFontInfoCacheItem> FInvalidItem;
};

class TQLFontInfoCacheFast : public TQLFontInfoCache {
 public:
  using TQLFontInfoCache::TQLFontInfoCache;
  ~TQLFontInfoCacheFast() override;
  TQLFontInfoCacheItem& GetItem(int32_t StyleNo) override;
  void Clear() override;
};

class TQLFontInfoCacheLowResource : public TQLFontInfoCache {
 public:
  using TQLFontInfoCache::TQLFontInfoCache;
  TQLFontInfoCacheItem& GetItem(int32_t StyleNo) override;
};

}  // namespace vellumo::rtf
