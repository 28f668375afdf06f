// Drawing with the style sheet: the states a run of text or an item is drawn in, the colour
// and text drawing of text styles, the drawing of paragraph borders and backgrounds, and
// TQLStyleDrawing, the sheet's drawing services that the painter asks for every text style,
// text background, paragraph background and mark. Each service first offers the work to its
// event, which may take it over by clearing DoDefault.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/graphics/Canvas.h"
#include "richtext/model/routines/QLFuncs.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

class TCustomQLData;
class TQLGraphicInterface;

// States of a run of text as it is drawn.
enum TQLTextDrawState : uint8_t {
  qltsSelected,
  qltsHover,
  qltsItemStart,
  qltsItemEnd,
  qltsDrawItemStart,
  qltsDrawItemEnd,
  qltsControlFocused,
  qltsSpecialCharacters,
  qltstControlDisabled
};
using TQLTextDrawStates = TQLSet<TQLTextDrawState>;

// States of a non-text item as it is drawn.
enum TQLItemDrawState : uint8_t {
  qlidsSelected,
  qlidsCurrent,
  qlidsHover,
  qlidsPrinting,
  qlidsPreview,
  qlidsPreviewCorrection,
  qlidsControlFocused,
  qlidsControlDisabled,
  qlidsCanUseCustomPPI,
  qlidsRTL,
  qlidsShowSpecialCharacters,
  qlidsDrawInplaceOnMainCanvas,
  qlidsUseWordPainters,
  qlidsPrintSimulation
};
using TQLItemDrawStates = TQLSet<TQLItemDrawState>;

enum TQLColoredPart : uint8_t { qlcpBack, qlcpText };
using TQLColoredParts = TQLSet<TQLColoredPart>;
enum TQLPageBreakType : uint8_t { qlpbSoftPageBreak, qlpbPageBreak };

// Text drawn with a reference canvas has its glyph positions computed as bidirectional text
// whatever its direction.
extern bool QLRefCanvasBiDiGlyphs;

// ---- text styles (QLTextStylesDraw.cpp)
// Text colour (the canvas font) and background (the brush; clear for clNone) of style FI
// for a draw state; when printing, the colours are mapped by ColorMode.
void QLApplyTextColor(const TCustomQLFontInfo& FI, TCanvas& Canvas, TQLStyle& QLStyle,
                      TQLTextDrawStates DrawState, bool Printing, TQLColorMode ColorMode);
void QLApplyBackColor(const TCustomQLFontInfo& FI, TCanvas& Canvas, TQLStyle& QLStyle,
                      TQLTextDrawStates DrawState, bool Printing, TQLColorMode ColorMode);
inline void QLApplyColor(const TCustomQLFontInfo& FI, TCanvas& Canvas, TQLStyle& QLStyle,
                         TQLTextDrawStates DrawState, bool Printing, TQLColorMode ColorMode) {
  QLApplyTextColor(FI, Canvas, QLStyle, DrawState, Printing, ColorMode);
  QLApplyBackColor(FI, Canvas, QLStyle, DrawState, Printing, ColorMode);
}

// One run of text as the sheet draws it: the text (bytes, or UTF-16 code units for a Unicode
// style), its box, the text SpaceAtLeft pixels right of Left, its measured width and its
// justification (SpaceCount spaces widened; -100 spreads over all characters; the
// characters outside LeftNoExpIndex..RightNoExpIndex are never widened). RefCanvas is the
// finer canvas the text was measured on (coordinates QLResolutionFactor times larger), or
// null.
struct TQLStyleTextRun {
  std::string Text;
  int32_t StyleNo = 0;
  int32_t SpaceAtLeft = 0, Left = 0, Top = 0, Width = 0, Height = 0;
  int32_t TextWidth = 0, SpaceCount = 0;
  TQLTextDrawStates DrawState;
  bool Printing = false, PreviewCorrection = false, ForMetafile = false;
  TQLColorMode ColorMode = qlcmColor;
  TQLBiDiMode DefBiDiMode = qlbdUnspecified;
  TCanvas* RefCanvas = nullptr;
  int32_t LeftNoExpIndex = 0, RightNoExpIndex = 0;
};

// Draws a run in text style FI with the canvas's font and brush: positioned output where
// the run is justified, printed or measured on RefCanvas, then the underline or the dotted
// hidden-text line, the overline and the marks of special characters.
void QLDrawFontInfoText(const TFontInfo& FI, const TQLStyleTextRun& Run, TCanvas& Canvas,
                        TQLStyle& QLStyle, TQLGraphicInterface& GraphicInterface);

// ---- borders and backgrounds of paragraphs (QLBordersDraw.cpp)
// The lines lie just outside Rect, whose right and bottom are inclusive, moved out by the
// offsets; the first line drawn is the innermost.
void QLDrawBorder(const TQLBorder& Border, const TRect& Rect, TCanvas& Canvas,
                  const TQLStyleUnitsConverter& Units, TQLGraphicInterface& GraphicInterface);
// The same in device pixels of Sad, with the colour mapped by ColorMode.
void QLDrawBorderSaD(const TQLBorder& Border, const TRect& Rect, TCanvas& Canvas,
                     const TQLStyleUnitsConverter& Units, const TQLScreenAndDevice* Sad,
                     TQLColorMode ColorMode, TQLGraphicInterface& GraphicInterface);
// Fills Rect (right and bottom inclusive) with the colour under ColorMode, at the opacity
// when UseOpacity, else opaque; nothing without a colour, at opacity 0 or in the
// black-and-white modes.
void QLDrawBackgroundRect(const TQLBackgroundRect& Back, const TRect& Rect, TCanvas& Canvas,
                          bool Printing, TQLColorMode ColorMode,
                          TQLGraphicInterface& GraphicInterface, bool UseOpacity);

// ---- the sheet's drawing services (QLStyleDraw.cpp)

// The sheet's tab search: the next tab position after X in paragraph style ParaNo, with its
// leader and alignment. Coordinates are device pixels of SaD, its left margin included.
// A stop before the paragraph's indent (the right indent in a right-to-left paragraph) gives
// way to the indent itself once X lies before the indent; past the last stop the default
// tab width repeats. DefBiDiMode qlbdUnspecified takes the paragraph style's own direction.
void GetNextTab(const TQLStyle& Style, int32_t ParaNo, int32_t X, const TQLScreenAndDevice& SaD,
                int32_t& Position, std::u16string& Leader, TQLTabAlign& Align,
                TQLBiDiMode DefBiDiMode, int32_t LeftIndent, int32_t RightIndent);

class TQLStyleDrawing {
 public:
  explicit TQLStyleDrawing(TQLStyle& Style) : FStyle(Style) {}
  TQLStyle& Style() const { return FStyle; }

  // Selects the font of text style StyleNo into Canvas.
  void ApplyStyle(TCanvas& Canvas, int32_t StyleNo, TQLBiDiMode DefBiDiMode, bool CanUseCustomPPI,
                  bool CanUseFontQuality, const TQLExtraFontInfo* ExtraFontInfo,
                  bool IgnoreSubSuperScript, bool ToFormatCanvas, bool UseVerticalFont);
  void ApplyStyleColor(TCanvas& Canvas, int32_t StyleNo, TQLTextDrawStates DrawState, bool Printing,
                       TQLColorMode ColorMode);
  void ApplyStyleBackColor(TCanvas& Canvas, int32_t StyleNo, TQLTextDrawStates DrawState,
                           bool Printing, TQLColorMode ColorMode);
  void ApplyStyleTextColor(TCanvas& Canvas, int32_t StyleNo, TQLTextDrawStates DrawState,
                           bool Printing, TQLColorMode ColorMode);
  // Draws a run of item ItemNo of document QLData (OffsetInItem: its first character).
  void DrawStyleText(const TQLStyleTextRun& Run, TCanvas& Canvas, int32_t ItemNo,
                     int32_t OffsetInItem, TCustomQLData* QLData);
  // Draws only characters Index1..Index2 (1-based, inclusive) of the run, selected, by
  // clipping to them; the clip region is put back afterwards.
  void DrawSelectedStyleText(const TQLStyleTextRun& Run, TCanvas& Canvas, int32_t ItemNo,
                             int32_t OffsetInItem, TCustomQLData* QLData, int32_t Index1,
                             int32_t Index2);
  // The background of a piece of text (Width x Height at Left, Top).
  void DrawTextBack(TCanvas& Canvas, int32_t ItemNo, int32_t StyleNo, TCustomQLData* QLData,
                    int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                    TQLTextDrawStates DrawState, bool Printing, TQLColorMode ColorMode);
  // The background of paragraph style ParaNo over Rect (right and bottom inclusive).
  void DrawParaBack(TCanvas& Canvas, int32_t ParaNo, const TRect& Rect, bool Printing,
                    TQLColorMode ColorMode, bool UseOpacity);
  // A checkpoint: a small circle at X, Y (none for ItemNo -1) and a dotted line across the
  // area.
  void DrawCheckpoint(TCanvas& Canvas, int32_t X, int32_t Y, int32_t AreaLeft, int32_t Width,
                      TCustomQLData* QLData, int32_t ItemNo, int32_t XShift, bool RaiseEvent);
  // The mark of a page break across a document DocWidth pixels wide, at Y.
  void DrawPageBreak(TCanvas& Canvas, int32_t Y, int32_t XShift, TQLPageBreakType PageBreakType,
                     int32_t DocWidth, TCustomQLData* QLData, int32_t ItemNo);

  std::function<void(TQLStyle& Sender, TCanvas& Canvas, int32_t StyleNo, bool& DoDefault)>
      OnApplyStyle;
  std::function<void(TQLStyle& Sender, TCanvas& Canvas, int32_t StyleNo)> OnAfterApplyStyle;
  std::function<void(TQLStyle& Sender, TCanvas& Canvas, int32_t StyleNo,
                     TQLTextDrawStates DrawState, TQLColoredParts ApplyTo, bool& DoDefault)>
      OnApplyStyleColor;
  std::function<void(TQLStyle& Sender, const TQLStyleTextRun& Run, TCanvas& Canvas,
                     bool& DoDefault)>
      OnDrawStyleText;
  std::function<void(TQLStyle& Sender, TCanvas& Canvas, int32_t StyleNo, int32_t Left, int32_t Top,
                     int32_t Width, int32_t Height, TQLTextDrawStates DrawState, bool& DoDefault)>
      OnDrawTextBack;
  std::function<void(TQLStyle& Sender, TCanvas& Canvas, int32_t X, int32_t Y, int32_t ItemNo,
                     int32_t XShift, bool RaiseEvent, bool& DoDefault)>
      OnDrawCheckpoint;
  std::function<void(TQLStyle& Sender, TCanvas& Canvas, int32_t Y, int32_t XShift,
                     TQLPageBreakType PageBreakType, bool& DoDefault)>
      OnDrawPageBreak;
  std::function<void(TQLStyle& Sender, TCanvas& Canvas, int32_t ParaNo, TRect& Rect,
                     bool& DoDefault)>
      OnDrawParaBack;

  // Context for event handlers: the document and item being drawn (the sheet's ItemNo and
  // OffsetInItem are set too).
  TCustomQLData* QLData = nullptr;

 private:
  TQLStyle& FStyle;
};

}  // namespace vellumo::rtf
