// The graphic interface of the rich-text layout: every text measurement and drawing call
// of formatting, painting and printing goes through one TQLGraphicInterface per style
// sheet. The class fixes the operations (virtual), the glyph-advance data they exchange,
// and implements once what both kinds share: text size without invisible characters,
// fitting, selection clips of text ranges, reference-canvas output, font and transform
// hand-over, and the routines that spread justification space over spaces or over all
// characters.
//
// Text arguments: Str points to Length characters, UTF-16 code units when Unicode is true,
// else 8-bit characters of the canvas font's character set. BiDi: the text may hold
// right-to-left runs. ForMetafile: the output goes to a recording canvas that keeps text
// as characters. Advance and coordinate arrays are int32 in logical units of the canvas; a
// caret array has Length + 1 entries (entry 0 before the first character).
//
// Spacing convention: SpaceCount > 0 spreads ExtraSpaceWidth over the space characters,
// SpaceCount = -100 over every expandable character, 0 adds nothing. LeftNoExpIndex and
// RightNoExpIndex (-1 for none) name characters that never receive spread space.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fonts/FontTypes.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/ImageList.h"

namespace vellumo::rtf {

using vellumo::TBitmap;
using vellumo::TCanvas;
using vellumo::TColor;
using vellumo::TFont;
using vellumo::TGraphic;
using vellumo::TImageList;
using vellumo::TOutlineTextMetric;
using vellumo::TPoint;
using vellumo::TRect;
using vellumo::TRegion;
using vellumo::TSize;
using vellumo::TTextMetric;
using vellumo::TXForm;

// Indices of GetDeviceCaps.
enum : int32_t { HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, LOGPIXELSX = 88, LOGPIXELSY = 90 };

// Spread over every expandable character instead of over the spaces.
constexpr int32_t QL_SPACECOUNT_DISTRIBUTE = -100;
// The largest extent: measuring without a limit.
constexpr int32_t QL_MAXEXTENT = 2147483647;

// The platform flags: NT-family behaviour (Unicode text handled cluster by cluster) and
// the newer measuring in which U+200B and U+2060 are zero width by themselves. Both hold
// on this platform; tests may clear them to reach the other paths.
extern bool QLWinNTPlatform;
extern bool QLWinVistaOrLater;

// Result of GetGlyphDX, owned by the caller. Empty vectors stand for "not made".
class TCustomQLGlyphDXData {
 public:
  virtual ~TCustomQLGlyphDXData() = default;
  std::vector<int32_t> PDX;     // advances: visual order when the data holds glyphs, else logical
  std::vector<int32_t> PXL;     // per character: left edge from the start of the text
  std::vector<int32_t> PXR;     // per character: right edge
  std::vector<int32_t> POrder;  // per character: its glyph or visual slot
  bool HasDX() const { return !PDX.empty(); }
};

// The cached widths of the three invisible characters on the current canvas font (-1:
// not measured yet).
struct TQLStringAdjRecord {
  int32_t ZWSWidth = -1;  // U+200B
  int32_t SHRWidth = -1;  // U+00AD
  int32_t WJWidth = -1;   // U+2060
};
void InitQLStringAdjRecord(TQLStringAdjRecord& Rec);

// One horizontal range of a text range; further records of a chain are owned by the first.
struct TQLCoordRangeRecord {
  int32_t Left = 0;
  int32_t Right = 0;
  std::unique_ptr<TQLCoordRangeRecord> PNext;
};

// What CopyCanvasFont replaced.
struct TQLCanvasStoreFontParams {
  TFont FontHandle;
  uint8_t Charset = 0;
};

// What ScaleCanvasTransform replaced.
struct TQLCanvasStoreTransformParams {
  TSize wesz;
  TPoint wopt;
  TXForm XForm;
};

// A window the interface can mark for repainting (the viewer's control).
class TQLInvalidateTarget {
 public:
  virtual ~TQLInvalidateTarget() = default;
  // Marks R (null: the whole client area) for repaint without erasing.
  virtual void InvalidateRect(const TRect* R) = 0;
};

// The saved clip region of a canvas: Rgn is always made by the saving call and released by
// RestoreClipRgn or FreeClipRgn.
using TQLClipRgn = std::unique_ptr<TRegion>;

class TQLGraphicInterface {
 public:
  virtual ~TQLGraphicInterface() = default;

  // ---- virtual operations
  virtual void TextOut(TCanvas& Canvas, int32_t X, int32_t Y, const void* Str, int32_t Length,
                       bool Unicode, bool ForMetafile) = 0;
  // Size of the text as the device measures it (invisible characters included).
  virtual TSize TextSizeBasic(TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode,
                              bool BiDi) = 0;
  // Fills *POTM (when given) and returns a non-zero size, or 0 when the font has none.
  virtual uint32_t GetOutlineTextMetrics(TCanvas& Canvas, uint32_t Size,
                                         TOutlineTextMetric* POTM) = 0;
  virtual bool GetTextMetrics(TCanvas& Canvas, TTextMetric& TM) = 0;
  virtual bool FontHasLigationGlyphs(TCanvas& Canvas) = 0;
  virtual void SetTextAlign(TCanvas& Canvas, uint32_t Flags) = 0;
  virtual uint32_t GetTextAlign(TCanvas& Canvas) = 0;
  virtual int32_t GetTextCharacterExtra(TCanvas& Canvas) = 0;
  virtual void SetTextCharacterExtra(TCanvas& Canvas, int32_t CharExtra) = 0;
  // Fit: characters that fit in MaxExtent; Size: their extent; PCoords (when given): the
  // cumulative extent after each fitting character.
  virtual bool GetTextExtentExPoint(TCanvas& Canvas, const void* Str, int32_t Length,
                                    int32_t MaxExtent, bool Unicode, bool BiDi, int32_t* PCoords,
                                    int32_t& Fit, TSize& Size) = 0;
  virtual void SetLogFont(TCanvas& Canvas, const vellumo::TFontDesc& LogFont) = 0;
  // The canvas font (a font object is a value here: selecting it copies it).
  virtual TFont GetFontHandle(TCanvas& Canvas);
  // Selects FontHandle into the canvas; returns the font selected before.
  virtual TFont SetFontHandle(TCanvas& Canvas, const TFont& FontHandle) = 0;
  virtual void SetDiagonalBrush(TCanvas& Canvas, TColor BackColor, TColor ForeColor, int32_t XOrg,
                                int32_t YOrg) = 0;
  virtual TCanvas* CreateScreenCanvas() = 0;
  virtual void DestroyScreenCanvas(TCanvas* Canvas) = 0;
  virtual TCanvas* CreateCompatibleCanvas(TCanvas& Canvas) = 0;
  virtual void DestroyCompatibleCanvas(TCanvas* Canvas) = 0;
  // Null: no printer.
  virtual TCanvas* CreatePrinterCanvas() = 0;
  virtual bool GetViewportExtEx(TCanvas& Canvas, TSize& Size) = 0;
  virtual bool GetViewportOrgEx(TCanvas& Canvas, TPoint& Point) = 0;
  virtual bool GetWindowExtEx(TCanvas& Canvas, TSize& Size) = 0;
  virtual bool GetWindowOrgEx(TCanvas& Canvas, TPoint& Point) = 0;
  virtual bool SetViewportExtEx(TCanvas& Canvas, int32_t XExt, int32_t YExt, TSize* Old) = 0;
  virtual bool SetViewportOrgEx(TCanvas& Canvas, int32_t X, int32_t Y, TPoint* Old) = 0;
  virtual bool SetWindowExtEx(TCanvas& Canvas, int32_t XExt, int32_t YExt, TSize* Old) = 0;
  virtual bool SetWindowOrgEx(TCanvas& Canvas, int32_t X, int32_t Y, TPoint* Old) = 0;
  virtual int32_t GetMapMode(TCanvas& Canvas) = 0;
  virtual int32_t SetMapMode(TCanvas& Canvas, int32_t Mode) = 0;
  // Returns whether the canvas was in the advanced mode before.
  virtual bool SetGraphicsMode(TCanvas& Canvas, bool Advanced) = 0;
  virtual bool IsAdvancedGraphicsMode(TCanvas& Canvas) = 0;
  virtual bool GetWorldTransform(TCanvas& Canvas, TXForm& XForm) = 0;
  virtual bool SetWorldTransform(TCanvas& Canvas, const TXForm& XForm) = 0;
  // Multiplies XForm in on the left of the current transform.
  virtual bool ModifyWorldTransform(TCanvas& Canvas, const TXForm& XForm) = 0;
  virtual void InvalidateRect(TQLInvalidateTarget* Control, const TRect* lpRect) = 0;
  virtual void IntersectClipRect(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2,
                                 int32_t Y2) = 0;
  virtual void ExcludeClipRect(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) = 0;
  virtual void IntersectClipRectEx(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                                   TQLClipRgn& Rgn, bool& RgnValid) = 0;
  virtual void GetClipRgn(TCanvas& Canvas, TQLClipRgn& Rgn, bool& RgnValid) = 0;
  virtual void RemoveClipRgn(TCanvas& Canvas, TQLClipRgn& Rgn, bool& RgnValid) = 0;
  virtual void RestoreClipRgn(TCanvas& Canvas, TQLClipRgn& Rgn, bool RgnValid) = 0;
  virtual void IntersectClipRgn(TCanvas& Canvas, const TQLClipRgn& Rgn, bool RgnValid) = 0;
  virtual void UnionClipRgn(TCanvas& Canvas, const TQLClipRgn& Rgn, bool RgnValid) = 0;
  virtual void FreeClipRgn(TQLClipRgn& Rgn, bool RgnValid) = 0;
  virtual int32_t SaveCanvasState(TCanvas& Canvas) = 0;
  virtual void RestoreCanvasState(TCanvas& Canvas, int32_t State) = 0;
  virtual void FillRect(TCanvas& Canvas, const TRect& R);
  virtual void FillColorRect(TCanvas& Canvas, const TRect& R, TColor Color) = 0;
  virtual void Rectangle(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  virtual void Polyline(TCanvas& Canvas, const TPoint* Points, int32_t Count) = 0;
  virtual void Polygon(TCanvas& Canvas, const std::vector<TPoint>& Points);
  virtual void DrawFocusRect(TCanvas& Canvas, const TRect& R);
  virtual void MoveTo(TCanvas& Canvas, int32_t X, int32_t Y);
  virtual void LineTo(TCanvas& Canvas, int32_t X, int32_t Y);
  virtual void DrawBitmap(TCanvas& Canvas, int32_t X, int32_t Y, TBitmap& bmp) = 0;
  virtual void StretchDrawBitmap(TCanvas& Canvas, const TRect& R, TBitmap& bmp) = 0;
  virtual void DrawGraphic(TCanvas& Canvas, int32_t X, int32_t Y, TGraphic& Graphic);
  virtual void StretchDrawGraphic(TCanvas& Canvas, const TRect& R, TGraphic& Graphic);
  virtual void PrintBitmap(TCanvas& Canvas, const TRect& R, TBitmap& bmp);
  virtual void CopyRect(TCanvas& DestCanvas, const TRect& Dest, TCanvas& SourceCanvas,
                        const TRect& Source);
  virtual void DrawImageList(TCanvas& Canvas, const TImageList& ImageList, int32_t Index, int32_t X,
                             int32_t Y, TColor BlendColor) = 0;
  virtual int32_t GetDeviceCaps(TCanvas& Canvas, int32_t Index) = 0;
  virtual void ConvertPenToGeometric(TCanvas& Canvas) = 0;
  virtual void ConvertPenToCosmetic(TCanvas& Canvas) = 0;
  // New glyph-advance data, never null.
  virtual std::unique_ptr<TCustomQLGlyphDXData> GetGlyphDX(TCanvas& Canvas, const void* Str,
                                                           int32_t Length, int32_t SpaceCount,
                                                           int32_t ExtraSpaceWidth, bool Unicode,
                                                           bool BiDi, bool NeedDX, bool NeedCoords,
                                                           int32_t LeftNoExpIndex,
                                                           int32_t RightNoExpIndex) = 0;
  virtual void TextOutWithDX(TCanvas& Canvas, int32_t X, int32_t Y, const void* Str, int32_t Length,
                             bool Unicode, bool ForMetafile, TCustomQLGlyphDXData& Data) = 0;
  virtual int32_t GetExpandableCharCount(TCanvas& Canvas, const void* Str, int32_t Length,
                                         bool Unicode, bool BiDi) = 0;
  virtual void GetOutermostNonExpandableCharacters(TCanvas& Canvas, const void* Str, int32_t Length,
                                                   bool Unicode, bool BiDi, bool Left, bool Right,
                                                   int32_t& LeftIndex, int32_t& RightIndex) = 0;
  // PCP: Length + 1 entries.
  virtual bool GetCaretPositions(TCanvas& Canvas, const void* Str, int32_t Length,
                                 int32_t SpaceCount, int32_t ExtraSpaceWidth, bool Unicode,
                                 bool BiDi, int32_t* PCP, int32_t LeftNoExpIndex,
                                 int32_t RightNoExpIndex) = 0;
  virtual bool DoesTextOutSupportSpacing(int32_t Length, bool BiDi) = 0;
  virtual bool PreferMaxFit(TCanvas& Canvas, bool BiDi, bool UseFormatCanvas, int32_t Length,
                            int32_t EstimFit) = 0;
  // A run of measurements of pieces of one string (Str, Length) on one canvas, as a fitting
  // search or a line breaker makes them: an interface may shape the string once and answer
  // the pieces (prefixes, or pieces starting further in) whose width is certain to equal
  // their own measurement from it. Nothing changes in the results. True when the interface
  // answers from the string.
  virtual bool BeginPrefixWidths(TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode) {
    (void)Canvas, (void)Str, (void)Length, (void)Unicode;
    return false;
  }
  virtual void EndPrefixWidths() {}
  virtual void FillRectAlpha(TCanvas& Canvas, const TRect& R, TColor Color, uint8_t Opacity) = 0;

  // ---- shared, non-virtual
  // TextSizeBasic with the invisible characters left out of cx.
  TSize TextSize(TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode, bool BiDi);
  int32_t TextWidth(TCanvas& Canvas, const std::u16string& S);
  int32_t TextHeight(TCanvas& Canvas, const std::u16string& S);
  int32_t GetTextWidthAdjustingDelta(TCanvas& Canvas, const void* Str, int32_t Length,
                                     bool Unicode);
  int32_t GetTextWidthAdjustingDeltaEx(TCanvas& Canvas, const void* Str, int32_t Length,
                                       bool Unicode, TQLStringAdjRecord& Rec);
  static void AdjustCoordArray(const char16_t* Str, int32_t Length, int32_t* PCoords);
  void MaxFit(TCanvas& Canvas, const void* Str, int32_t Length, int32_t Width, bool Unicode,
              bool BiDi, int32_t& Fit, TSize& Size);
  void Ellipse(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Line(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void LineDragDropCaret(TCanvas& Canvas, int32_t X, int32_t Y1, int32_t Y2);
  void DrawTableResizeVLine(TCanvas& Canvas, int32_t X, int32_t Y1, int32_t Y2);
  void DrawTableResizeHLine(TCanvas& Canvas, int32_t X1, int32_t X2, int32_t Y);
  void MoveWindowOrgAdvanced(TCanvas& Canvas, int32_t DX, int32_t DY);
  void GetTextRangeCoords(TCanvas& Canvas, const void* Str, int32_t Length, int32_t SpaceCount,
                          int32_t ExtraSpaceWidth, bool Unicode, bool BiDi, int32_t CharIndex1,
                          int32_t CharIndex2, TQLCoordRangeRecord& Coords, int32_t LeftNoExpIndex,
                          int32_t RightNoExpIndex);
  static void FreeAdditionalCoordRangeRecords(TQLCoordRangeRecord& Coords);
  bool ApplyTextRangeRegion(TCanvas& Canvas, TCanvas& RefCanvas, const void* Str, int32_t Length,
                            int32_t SpaceCount, int32_t ExtraSpaceWidth, bool Unicode, bool BiDi,
                            int32_t CharIndex1, int32_t CharIndex2, int32_t Left, int32_t TextLeft,
                            int32_t Top, int32_t Bottom, int32_t LeftNoExpIndex,
                            int32_t RightNoExpIndex);
  void TextOutRef(TCanvas& Canvas, TCanvas& RefCanvas, int32_t X, int32_t Y, const void* Str,
                  int32_t Length, bool Unicode, bool BiDi, bool ForMetafile, int32_t LeftNoExpIndex,
                  int32_t RightNoExpIndex);
  void CopyCanvasFont(TCanvas& SourceCanvas, TCanvas& DestCanvas,
                      TQLCanvasStoreFontParams& OldState);
  void FinalizeCopyCanvasFont(TCanvas& SourceCanvas, TCanvas& DestCanvas,
                              const TQLCanvasStoreFontParams& OldState);
  void ScaleCanvasTransform(TCanvas& Canvas, TQLCanvasStoreTransformParams& OldState,
                            int32_t ScaleFactor);
  void RestoreCanvasTransform(TCanvas& Canvas, const TQLCanvasStoreTransformParams& OldState);

  // The spacing routines (static: they work on arrays only). POrder may be null.
  static void DistributeSpacingToDX(const void* Str, int32_t Length, bool Unicode, int32_t* PDX,
                                    int32_t ExtraSpacing, int32_t LeftNoExpIndex,
                                    int32_t RightNoExpIndex, const int32_t* POrder);
  static void ExpandSpacesInDX(const void* Str, int32_t Length, bool Unicode, int32_t* PDX,
                               int32_t SpaceCount, int32_t ExtraSpacing, const int32_t* POrder);
  static void ExpandSpacesInCoords(const void* Str, int32_t Length, bool Unicode, int32_t* PCoordsL,
                                   int32_t* PCoordsR, int32_t* PCP, int32_t SpaceCount,
                                   int32_t ExtraSpacing);
  static void DistributeSpacingInCoords(const void* Str, int32_t Length, bool Unicode,
                                        int32_t* PCoordsL, int32_t* PCoordsR, int32_t* PCP,
                                        int32_t ExtraSpacing, int32_t LeftNoExpIndex,
                                        int32_t RightNoExpIndex);
  static void AdjustDXByCharExtra(const void* Str, int32_t Length, int32_t CharExtra, int32_t* PDX,
                                  bool Unicode);
  static int32_t GetCharExtraWidthDelta(const void* Str, int32_t Length, int32_t CharExtra,
                                        const int32_t* PDX, bool Unicode);
  // Whether character Index starts a cluster (every character does for 8-bit text or
  // without the NT flag).
  static bool IsClusterStart(const void* Str, int32_t Length, bool Unicode, int32_t Index);
};

}  // namespace vellumo::rtf
