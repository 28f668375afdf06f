/*
 * Shapes a text into runs of glyphs and hands them to a callback in visual order. All runs are
 * collected first, since sorting them and telling their number need the complete set.
 */
#include "pdf/text/kvUniscribe.h"

#include <algorithm>
#include <map>

#include "platform/fonts/Shaping.h"

namespace vellumo {

void TkvGlyphInfo::StringAnalyze(const std::u16string& AText, const TFontDesc& AFont,
                                 const TkvScriptRunCallback& AScriptRunCallback) {
  if (AText.empty() || !AScriptRunCallback) return;
  // The platform shaper reports runs in logical order; they are handed on in visual order.
  struct TRun {
    // An owned copy, because the view passed by the shaper need not outlive its callback.
    std::u16string Text;
    TAnalyzedRun Run;
  };
  std::vector<TRun> Runs;
  AnalyzeText(AText, AFont, false, [&](std::u16string_view RunText, const TAnalyzedRun& Run) {
    Runs.push_back({std::u16string(RunText), Run});
  });
  std::stable_sort(Runs.begin(), Runs.end(),
                   [](const TRun& A, const TRun& B) { return A.Run.RunIndex < B.Run.RunIndex; });
  int32_t Position = 0;
  const int32_t Count = static_cast<int32_t>(Runs.size());
  for (const TRun& R : Runs) {
    const TShapedRun& S = R.Run.Shaped;
    // A skipped run uses up no glyph positions but still counts in the run count passed on.
    if (S.Glyphs.empty() || !S.Font) continue;
    // Cluster starts of the run in logical order, so each cluster knows where it ends.
    std::vector<int32_t> Starts(S.Clusters.begin(), S.Clusters.end());
    std::sort(Starts.begin(), Starts.end());
    Starts.erase(std::unique(Starts.begin(), Starts.end()), Starts.end());
    std::map<int32_t, bool> Given;
    TGlyphList List;
    const std::string FontName = S.Font->Face() ? S.Font->Face()->FamilyName() : AFont.Name;
    for (size_t I = 0; I < S.Glyphs.size(); ++I) {
      const int32_t C = I < S.Clusters.size() ? S.Clusters[I] : S.Start;
      std::u16string Text;
      // Only the first glyph of a cluster carries its text, so joining the texts of all glyphs
      // does not repeat characters.
      if (!Given[C]) {
        Given[C] = true;
        // A cluster ends where the next one starts: with starts 0, 2, 5 and a run end of 6,
        // cluster 2 covers characters 2 to 4 and cluster 5 just character 5.
        const auto Next = std::upper_bound(Starts.begin(), Starts.end(), C);
        const int32_t End = Next == Starts.end() ? S.End : *Next;
        if (C >= 0 && End <= static_cast<int32_t>(AText.size()) && C < End)
          Text = AText.substr(static_cast<size_t>(C), static_cast<size_t>(End - C));
      }
      List.push_back(std::make_unique<TkvGlyphInfo>(
          S.Glyphs[I], I < S.Advances.size() ? S.Advances[I] : 0,
          S.Font->GlyphABCWidth(S.Glyphs[I]), Position++, FontName, std::move(Text)));
    }
    AScriptRunCallback(R.Text, R.Run.RunIndex, Count, R.Run.Item.IsComplex, List);
  }
}

}  // namespace vellumo
