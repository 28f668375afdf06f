/*
 * Supplies the line breaker with font metrics per text style, measuring a style once and reusing
 * the result. GetItem finds the style and its slot, creates the entry on first use, and calls
 * Measure when the entry is new or when the rotation or the vertical-font choice has changed. The
 * fast kind copies the format canvas's mapping and transform to the entry's own canvas, while the
 * low-resource kind uses LastTextStyle to know which font the shared canvas holds. An entry
 * reference stays usable until Clear, after which entries are built again on demand.
 */
#include "richtext/layout/gi/QLFontInfoCache.h"

#include <cmath>

#include "platform/rtl/MathUtils.h"

namespace vellumo::rtf {

TQLFontInfoCache::TQLFontInfoCache(const void* AData, TQLStyle& AQLStyle, TCanvas& ACanvas,
                                   TCanvas& ADrawCanvas, bool ACanUseCustomPPI)
    : FCanvas(&ACanvas),
      FDrawCanvas(&ADrawCanvas),
      FQLStyle(&AQLStyle),
      FCanUseCustomPPI(ACanUseCustomPPI),
      FOwner(AData) {
  // Reserves an empty place per style now in the sheet; Slot adds room for styles that join the
  // sheet later.
  FItems.resize(static_cast<size_t>(AQLStyle.TextStyles().Count()));
}

TQLFontInfoCache::~TQLFontInfoCache() = default;

void TQLFontInfoCache::Clear() {
  FItems.clear();
  FInvalidItem.reset();
}

// Growing the vector moves only the owning pointers, not the items, so item references already
// handed out survive. The returned slot address does not, and must be used before the next growth.
std::unique_ptr<TQLFontInfoCacheItem>* TQLFontInfoCache::Slot(int32_t StyleNo) {
  const int32_t SheetCount = FQLStyle->TextStyles().Count();
  if (StyleNo >= Count() && StyleNo < SheetCount) FItems.resize(static_cast<size_t>(StyleNo) + 1);
  if (StyleNo < 0 || StyleNo >= Count()) return nullptr;
  return &FItems[static_cast<size_t>(StyleNo)];
}

// GetItem calls this with the raw number before Slot has checked it, so the sheet's indexing has
// to accept numbers outside its range.
TFontInfo& TQLFontInfoCache::StyleOf(int32_t StyleNo) { return FQLStyle->TextStyles()[StyleNo]; }

bool TQLFontInfoCache::NeedsVerticalFont(const TFontInfo& Style) const {
  // In Windows a leading @ already selects the vertical variant of a font, so such a name needs no
  // further change.
  return UseVerticalFonts && !Style.FontName.empty() && Style.FontName[0] != u'@';
}

void TQLFontInfoCache::ApplyStyleTo(TCanvas& Canvas, TFontInfo& Style, bool UseVerticalFont,
                                    bool IgnoreSubSuperScript, const TQLExtraFontInfo* Extra) {
  Style.Apply(Canvas, CurParaBiDiMode, FCanUseCustomPPI, true, Extra, IgnoreSubSuperScript,
              HighResolution(), UseVerticalFont, *FQLStyle);
}

// Expects the style to be on Item.Canvas already. A normal style is measured as it stands; a
// script style is applied twice more, first at full size to derive its height and shift, then at
// script size for the metrics.
void TQLFontInfoCache::Measure(TQLFontInfoCacheItem& Item, TFontInfo& Style, bool UseVerticalFont) {
  TQLGraphicInterface& GI = FQLStyle->GraphicInterface();
  TCanvas& C = *Item.Canvas;
  Item.Rotation = Rotation;
  Item.UseVerticalFont = UseVerticalFont;
  Item.FontInfo = &Style;
  Item.VerticalOffset = 0;
  Item.ExtraFontInfo.ScriptHeight = 0;
  if (Style.SubSuperScriptType != qlsssNormal) {
    // The full-size font gives the script size and shift.
    ApplyStyleTo(C, Style, UseVerticalFont, true, nullptr);
    TOutlineTextMetric M;
    int32_t ScriptHeight, Offset;
    if (GI.GetOutlineTextMetrics(C, sizeof(M), &M) != 0) {
      if (Style.SubSuperScriptType == qlsssSubscript) {
        ScriptHeight = M.otmptSubscriptSize.y;
        Offset = -M.otmptSubscriptOffset.y;
      } else {
        ScriptHeight = M.otmptSuperscriptSize.y;
        Offset = M.otmptSuperscriptOffset.y;
        // Keeps the raised text within the ascent of the full-size font, so a superscript does not
        // make the line taller. With ascent 20, script height 14 and offset 9, the top would be at
        // 23, so the offset becomes 6.
        if (Offset + ScriptHeight > M.otmTextMetrics.tmAscent)
          Offset = M.otmTextMetrics.tmAscent - ScriptHeight;
      }
    } else {
      // Fonts without outline metrics get fixed proportions. The height may be negative, hence the
      // absolute values: -16 gives script height 11, a subscript shift of -4 or a superscript
      // shift of 7.
      const double H = C.Font().GetHeight();
      ScriptHeight = static_cast<int32_t>(std::abs(RoundHalfEven(2.0 * H / 3.0)));
      Offset = Style.SubSuperScriptType == qlsssSubscript
                   ? -static_cast<int32_t>(std::abs(RoundHalfEven(H * 0.25)))
                   : static_cast<int32_t>(std::abs(RoundHalfEven(H * 0.45)));
    }
    if (HighResolution()) {
      ScriptHeight = QLDivideByResolutionFactor(ScriptHeight, true);
      Offset = QLDivideByResolutionFactor(Offset, true);
    }
    Item.ExtraFontInfo.ScriptHeight = ScriptHeight;
    Item.VerticalOffset = Offset;
    // The canvas takes the script font. A high-resolution canvas needs the height in its
    // own units again.
    TQLExtraFontInfo Extra;
    Extra.ScriptHeight = HighResolution() ? ScriptHeight * QLResolutionFactor : ScriptHeight;
    ApplyStyleTo(C, Style, UseVerticalFont, false, &Extra);
  }
  GI.GetTextMetrics(C, Item.TextMetric);
  const TSize Hyphen = GI.TextSize(C, u"-", 1, true, false);
  Item.EmptyLineHeight = Hyphen.cy;
  Item.HyphenWidth = Item.HyphenWidthFC = Hyphen.cx;
  Item.AverageCharWidth = GI.TextSize(C, u"X", 1, true, false).cx;
  if (HighResolution()) {
    Item.TextMetric.tmAscent = QLDivideByResolutionFactor(Item.TextMetric.tmAscent, true);
    Item.TextMetric.tmHeight = QLDivideByResolutionFactor(Item.TextMetric.tmHeight, true);
    Item.EmptyLineHeight = QLDivideByResolutionFactor(Item.EmptyLineHeight, true);
    Item.HyphenWidth = QLDivideByResolutionFactor(Item.HyphenWidth, true);
    // Ascent and line height were rounded separately, so the descent is taken as their difference;
    // ascent plus descent then equals EmptyLineHeight exactly.
    Item.TextMetric.tmDescent = Item.EmptyLineHeight - Item.TextMetric.tmAscent;
  }
  // VShift is a percentage of the text height and adds to any script shift: height 20 with VShift
  // 25 raises by 5 more. It runs after the scaling above, so both parts are in document units.
  Item.VerticalOffset += MulDiv(Item.TextMetric.tmHeight, Style.VShift, 100);
  Item.Measured = true;
}

// ---------------------------------------------------------------- fast kind

TQLFontInfoCacheFast::~TQLFontInfoCacheFast() { TQLFontInfoCacheFast::Clear(); }

// The canvases belong to this class and must go back to the graphic interface before the base
// Clear drops the items that point to them. The destructor repeats this because the base
// destructor can no longer reach this override.
void TQLFontInfoCacheFast::Clear() {
  TQLGraphicInterface& GI = FQLStyle->GraphicInterface();
  auto Free = [&](std::unique_ptr<TQLFontInfoCacheItem>& Item) {
    if (Item && Item->Canvas) {
      GI.DestroyCompatibleCanvas(Item->Canvas);
      Item->Canvas = nullptr;
    }
  };
  for (auto& Item : FItems) Free(Item);
  Free(FInvalidItem);
  TQLFontInfoCache::Clear();
}

TQLFontInfoCacheItem& TQLFontInfoCacheFast::GetItem(int32_t StyleNo) {
  TQLGraphicInterface& GI = FQLStyle->GraphicInterface();
  TFontInfo& Style = StyleOf(StyleNo);
  const bool Vertical = NeedsVerticalFont(Style);
  std::unique_ptr<TQLFontInfoCacheItem>* S = Slot(StyleNo);
  std::unique_ptr<TQLFontInfoCacheItem>& Ref = S ? *S : FInvalidItem;
  if (!Ref) {
    auto Item = std::make_unique<TQLFontInfoCacheItem>();
    Item->Canvas = GI.CreateCompatibleCanvas(*FCanvas);
    // The new canvas takes over the format canvas's extents, so both measure in the same logical
    // units. The mapping mode is set first because the extents take effect only in a mode that
    // allows them.
    if (HighResolution() && GI.GetMapMode(*FCanvas) == MM_ANISOTROPIC) {
      GI.SetMapMode(*Item->Canvas, MM_ANISOTROPIC);
      TSize Ext;
      GI.GetWindowExtEx(*FCanvas, Ext);
      GI.SetWindowExtEx(*Item->Canvas, Ext.cx, Ext.cy, nullptr);
      GI.GetViewportExtEx(*FCanvas, Ext);
      GI.SetViewportExtEx(*Item->Canvas, Ext.cx, Ext.cy, nullptr);
    }
    ApplyStyleTo(*Item->Canvas, Style, Vertical, false, nullptr);
    Item->LastBiDiMode = CurParaBiDiMode;
    Ref = std::move(Item);
  }
  TQLFontInfoCacheItem& Item = *Ref;
  if (!Item.Measured || Item.Rotation != Rotation || Item.UseVerticalFont != Vertical) {
    // Text extents can depend on the transform, so the entry's canvas gets the current graphics
    // mode and world transform before it is measured.
    if (GI.IsAdvancedGraphicsMode(*FCanvas)) {
      GI.SetGraphicsMode(*Item.Canvas, true);
      TXForm X;
      GI.GetWorldTransform(*FCanvas, X);
      GI.SetWorldTransform(*Item.Canvas, X);
    } else {
      GI.SetGraphicsMode(*Item.Canvas, false);
    }
    Measure(Item, Style, Vertical);
  }
  // A change of paragraph direction touches only the canvas settings; the stored metrics are kept.
  if (CurParaBiDiMode != Item.LastBiDiMode) {
    Style.ApplyBiDiMode(*Item.Canvas, CurParaBiDiMode, HighResolution(), GI);
    Item.LastBiDiMode = CurParaBiDiMode;
  }
  return Item;
}

// ---------------------------------------------------------------- low-resource kind

TQLFontInfoCacheItem& TQLFontInfoCacheLowResource::GetItem(int32_t StyleNo) {
  TFontInfo& Style = StyleOf(StyleNo);
  const bool Vertical = NeedsVerticalFont(Style);
  std::unique_ptr<TQLFontInfoCacheItem>* S = Slot(StyleNo);
  std::unique_ptr<TQLFontInfoCacheItem>& Ref = S ? *S : FInvalidItem;
  bool Applied = false;
  if (!Ref) {
    Ref = std::make_unique<TQLFontInfoCacheItem>();
    Ref->Canvas = FCanvas;
  }
  TQLFontInfoCacheItem& Item = *Ref;
  // The shared canvas may hold another style's font, so even a measured entry selects its font
  // again when the style or direction differs.
  if (StyleNo != LastTextStyle || Item.LastBiDiMode != CurParaBiDiMode || !Item.Measured) {
    // A measured script style takes its measured script height (in canvas units) again.
    TQLExtraFontInfo Extra;
    Extra.ScriptHeight = HighResolution() ? Item.ExtraFontInfo.ScriptHeight * QLResolutionFactor
                                          : Item.ExtraFontInfo.ScriptHeight;
    // Before the first measurement the script height is unknown, so no extra is passed and Measure
    // works it out.
    const bool HasScript = Item.Measured && Style.SubSuperScriptType != qlsssNormal;
    ApplyStyleTo(*FCanvas, Style, Vertical, false, HasScript ? &Extra : nullptr);
    Item.LastBiDiMode = CurParaBiDiMode;
    LastTextStyle = StyleNo;
    Applied = true;
  }
  if (!Item.Measured || Item.Rotation != Rotation || Item.UseVerticalFont != Vertical) {
    // Reached when the same style is asked for again with a new rotation or vertical choice: the
    // block above was skipped, yet Measure needs the right font in place.
    if (!Applied) ApplyStyleTo(*FCanvas, Style, Vertical, false, nullptr);
    Measure(Item, Style, Vertical);
    LastTextStyle = StyleNo;
  }
  return Item;
}

}  // namespace vellumo::rtf
