// The line breaker of a formatted document: one run walks the items in order, cuts text
// items into pieces that fit the line, places tabs, list markers, pictures and floating
// objects, and finishes each line (pending tabs, alignment, justification, line spacing,
// right-to-left order, floats) before the next one starts. All positions are pixels of the
// format canvas; draw items go straight into the document's list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "richtext/layout/format/QLDrawLines.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/gi/QLFontInfoCache.h"
#include "richtext/model/styles/QLStyleUnits.h"
#include "richtext/model/styles/QLTabs.h"
#include "richtext/model/styles/QLTextStyles.h"

namespace vellumo::rtf {

class TQLGraphicInterface;

// Character Index of a raw item text (UTF-16 little-endian when Unicode, else bytes).
inline char16_t QLRawChar(const std::string& Raw, int32_t Index, bool Unicode) {
  if (!Unicode) return static_cast<unsigned char>(Raw[static_cast<size_t>(Index)]);
  const size_t I = static_cast<size_t>(Index) * 2;
  return static_cast<char16_t>(static_cast<unsigned char>(Raw[I]) |
                               (static_cast<unsigned char>(Raw[I + 1]) << 8));
}

// The list and level that the first paragraph of D continues from outside D: a page saved
// alone whose first paragraph goes on from the page before, inside a list. False (-1, -1)
// for any other document.
inline bool QLGetFirstParaListLevel(const TCustomQLData& D, int32_t& ListNo, int32_t& Level) {
  const bool Continues = D.State.Has(qlstFirstParaAborted) && D.FirstParaListNo >= 0;
  ListNo = Continues ? D.FirstParaListNo : -1;
  Level = Continues ? D.FirstParaLevel : -1;
  return Continues;
}

// The state of one formatting run.
struct TQLFormatParams {
  int32_t LineX = 0;         // next piece's X, relative to the line start
  // Document positions (BaseY, LineTop) are 64-bit: a long document passes the 32-bit range.
  int64_t BaseY = 0;         // baseline of the current line (before a line: where it starts)
  int32_t PendingBelow = 0;  // space owed below the baseline
  int32_t LineAscent = 0;
  int32_t ParaNo = -1;
  int32_t PrevParaNo = -1;  // paragraph of the previous visible item
  int32_t LineParaNo = 0;   // paragraph of the line being built (ParaNo may be the next one's)
  bool NewPara = true;      // the next line begins a document line (not a wrap)
  bool LineIsDocLine = true;
  int32_t LineWidth = 0, LineLeft = 0;
  int64_t LineTop = 0;
  int32_t VerticalOffset = 0;
  int32_t LeftIndent = 0, RightIndent = 0, FirstIndent = 0;
  int32_t CurTextStyle = -1;
  int32_t FloatLeftBound = 0, FloatRightBound = 0;
  int32_t ExactAbove = 0, ExactBelow = 0;
  int32_t LineCharCount = 0;
  int32_t LineFirstDrawItem = 0;  // index of the current line's first draw item
  bool NoLineYet = true;
  bool HasFloatingItem = false;
  bool HasAbsAlignedItems = false;  // an object aligned to the line's top, bottom or middle
  bool SpaceConsumed = false;
  bool LineStart = true;  // no visible content on the line yet
  bool FloatsMovedLine = false;
  int32_t PendingTabDrawItem = -1;
  TQLTabAlign PendingTabAlign = qltaLeft;
  int32_t PendingTabPos = 0;
  TQLFontInfoCacheItem* Font = nullptr;  // cache entry of CurTextStyle
  std::unique_ptr<TQLFloatingDrawItems> FloatingItems;
  TQLFloatingDrawItems ClearIgnore;
};

class TQLLineBreaker {
 public:
  TQLLineBreaker(TCustomQLFormattedData& Data, TQLStyle& Style, TCanvas& Canvas,
                 const TQLFormatArea& Area);
  // Replaces the document's draw items and sets DocumentWidth, TextWidth and DocumentHeight.
  void Run();
  // Formats the items FirstItemNo..LastItemNo (beginning at a paragraph start) onto the end of
  // the draw items, the first line starting at StartY; the document's widths stay. The
  // result is where the lines of NextItemNo (-1: none follow) begin, or, at the end, the
  // bottom of the content with the last paragraph's space after it.
  int64_t RunParas(int32_t FirstItemNo, int32_t LastItemNo, int64_t StartY, int32_t NextItemNo);

  // The next tab stop after X (relative to the left margin) in paragraph ParaNo: the hanging
  // indent when X lies before it, then the paragraph's stops, then the default stops every
  // DefTabWidth (at least 1 pixel). Stops are scaled to the device of PSaD (null: screen
  // pixels), so that a canvas of a higher resolution keeps them at the same distance. In a
  // right-to-left paragraph (BiDiMode) the stops count from the right indent.
  static void GetNextTab(const TQLStyle& Style, int32_t ParaNo, int32_t X, int32_t LeftIndent,
                         int32_t FirstIndent, TQLTabAlign& Align, std::u16string& Leader,
                         int32_t& Pos, const TQLScreenAndDevice* PSaD = nullptr,
                         int32_t RightIndent = 0, TQLBiDiMode BiDiMode = qlbdLeftToRight);

 private:
  // ---- breaking (QLFormat.cpp)
  void FormatItem(int32_t ItemNo);
  void FormatTextItem(int32_t ItemNo, bool StartsLine);
  void PlaceNonTextItem(int32_t ItemNo, bool StartsLine);
  void PlaceFullLineItem(int32_t ItemNo);
  void StartNewLine(int32_t ItemNo, bool Wrapped, int32_t MinWidth);
  void ApplyFormatStyle(int32_t StyleNo);
  bool IsHidden(int32_t ItemNo);
  int32_t Measure(int32_t StyleNo, const std::string& Raw, int32_t From, int32_t Count,
                  bool Unicode);
  int32_t MeasureCurrent(const std::string& Raw, int32_t From, int32_t Count, bool Unicode);
  // Whether the run that continues the word at the end of ItemNo into the following items
  // (up to the word's end across items) fits into Room: text in its own styles, objects at
  // their widths, hidden items skipped, a soft hyphen's width kept at an item end that ends
  // with one, and MaxLength counted.
  bool FitsUpToNextBreak(int32_t ItemNo, int32_t Room);
  // Whether the word that the line's last draw item (text of an earlier item) ends with runs
  // on into ItemNo, so that its start is already placed and cannot move.
  bool WordContinuesFromPrevItem(int32_t ItemNo);
  // Size of a non-text item as placed on a line (floating items not reduced).
  struct TObjectBox {
    int32_t Width = 0, Height = 0, Descent = 0, Shift = 0;
  };
  TObjectBox ObjectBox(int32_t ItemNo);
  // Width of the first unbreakable run of a text from From (bounded look-ahead): what a line
  // must at least hold beside floating objects.
  int32_t FirstWordWidth(int32_t ItemNo, int32_t From);
  // Inserts the draw item as the next one, opening the line when it is the line's first.
  // Leading is room the line keeps above the item's ascent.
  int32_t AddDrawItem(std::unique_ptr<TQLDrawLineInfo> DI, int32_t Ascent, int32_t Descent,
                      int32_t Shift, int32_t Leading = 0);
  void RaiseLine(int32_t Delta);
  bool ParaWraps() const;
  int32_t ParaSpaceBefore(int32_t ParaNo) const;
  int32_t ParaSpaceAfter(int32_t ParaNo) const;
  void PlaceFloatingItem(int32_t DrawItemNo, int32_t Y);
  void PlaceFloatAtLineStart(int32_t DrawItemNo);
  // ---- finishing (QLLineFinish.cpp)
  void FinishPendingTab();
  int32_t FinishLine(bool LastLineOfPara);
  // Places the line's objects aligned to its top, bottom or middle; the extra height below.
  int32_t PlaceAbsAlignedItems();
  void JustifyLine(int32_t Room, int32_t FallbackShift, bool Distribute);
  void ApplyLineSpacing(int32_t& ExtraHeight);
  void ReorderLineBiDi();
  void AdjustLineFloatingItems(int32_t ExtraHeight);
  // Sheet lengths in pixels of the format canvas (horizontal and vertical).
  int32_t Dx(TQLStyleLength V) const;
  // The current font's external leading when the area asks for it, else 0.
  int32_t Leading() const {
    return A.ExternalLeading && P.Font ? P.Font->TextMetric.tmExternalLeading : 0;
  }
  int32_t Dy(TQLStyleLength V) const;
  // The raw text of a text draw item's item (in the case it is drawn in); null for objects
  // and bad ranges.
  const std::string* TextOfDrawItem(int32_t DrawItemNo, bool& Unicode) const;
  // The raw text of text item ItemNo in the case it is drawn in: an all-capital style is
  // measured in the capitals it is drawn in, character for character.
  const std::string& ShownText(int32_t ItemNo) const;
  bool HasFloats() const { return P.FloatingItems && P.FloatingItems->Count() > 0; }
  // The first item of ItemNo's paragraph. A run asks for its items in order, so the search
  // back ends where the previous one began instead of at the paragraph's start: a paragraph
  // of many lines costs its items once, not once a line.
  int32_t ParaFirstItem(int32_t ItemNo);

  TCustomQLFormattedData& D;
  TQLStyle& S;
  TQLGraphicInterface& GI;
  TCanvas& FCanvas;
  TQLFormatArea A;
  // Screen and format-canvas resolutions: the sheet's lengths are converted through them.
  TQLScreenAndDevice FSaD;
  TQLFormatParams P;
  std::unique_ptr<TQLFontInfoCache> FCache;
  int32_t FLastVisibleItem = -1;
  // The upper-cased texts of the all-capital items met so far, by item number (the values
  // stay in place while the map grows).
  mutable std::unordered_map<int32_t, std::string> FShownCaps;
  // ParaFirstItem's last answer, FParaFirst, for the item FParaAsked (-1: none yet).
  int32_t FParaAsked = -1, FParaFirst = 0;
};

}  // namespace vellumo::rtf
