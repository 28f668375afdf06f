// Shaping of Unicode text with an installed font: script runs in visual order, glyphs with
// their advances, fallback faces for runs the font cannot show (over the platform shaper).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/objects/kvObject.h"
#include "platform/fonts/FontTypes.h"

namespace vellumo {

class TkvGlyphInfo : public TkvObject {
 public:
  TkvGlyphInfo(uint16_t AID, int32_t AAdvWidth, const TABCWidth& AABCWidth, int32_t APos,
               const std::string& AFontName, std::u16string AText)
      : FID(AID),
        FAdvWidth(AAdvWidth),
        FABCWidth(AABCWidth),
        FPosition(APos),
        FFontName(AFontName),
        FText(std::move(AText)) {}
  uint16_t GetID() const { return FID; }
  int32_t GetAdvWidth() const { return FAdvWidth; }  // screen pixels
  const TABCWidth& GetABCWidth() const { return FABCWidth; }
  int32_t GetPosition() const { return FPosition; }  // running number in the whole text
  const std::string& GetFontName() const { return FFontName; }
  // The characters of the glyph's cluster, given to the first glyph of the cluster (in
  // visual order); empty for the others.
  const std::u16string& GetText() const { return FText; }

  using TGlyphList = std::vector<std::unique_ptr<TkvGlyphInfo>>;
  // Receives one shaped run: its text, visual position, the number of runs, whether it
  // needed complex shaping, and its glyphs (which the callback may keep by moving them).
  using TkvScriptRunCallback =
      std::function<void(const std::u16string& AText, int32_t ARunIndex, int32_t ARunCount,
                         bool AIsComplex, TGlyphList& AGlyphInfoList)>;
  // Shapes AText with AFont and calls the callback once per run that could be shaped.
  static void StringAnalyze(const std::u16string& AText, const TFontDesc& AFont,
                            const TkvScriptRunCallback& AScriptRunCallback);

 private:
  uint16_t FID;
  int32_t FAdvWidth;
  TABCWidth FABCWidth;
  int32_t FPosition;
  std::string FFontName;
  std::u16string FText;
};

}  // namespace vellumo
