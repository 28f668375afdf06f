// The two graphic interfaces over the platform's fonts (platform/fonts): the device kind,
// TQLWinGraphicInterface, measures and places text the way a screen device does
// (character placement, cumulative extents, text with an advance array), and the shaping
// kind, TQLUniscribeGraphicInterface, measures, places and draws whole strings shaped by
// HarfBuzz with fallback faces, giving logical widths, caret positions and visual order.
// Everything but text goes to the canvas (platform/graphics).
#pragma once

#include <memory>
#include <unordered_map>

#include "richtext/layout/gi/QLGrIn.h"

namespace vellumo::rtf {

// Glyph data of the device kind: glyph indices and the reverse order from the character
// placement (empty for left-to-right data).
class TQLWinGlyphDXData : public TCustomQLGlyphDXData {
 public:
  std::vector<uint16_t> PGlyphs;
  int32_t nGlyphs = 0;
  std::vector<int32_t> POrderRev;  // per visual slot: the logical character placed there, -1 none

  bool CheckOrder(int32_t Length) const;
  void FillReverseOrder(int32_t Length);
  void FillCoordsBiDi(int32_t Length);
  void FillCoordsLTR(int32_t Length);   // from cumulative extents in PDX
  void FillCoordsLTR2(int32_t Length);  // from widths in PDX
  void MakeCharWidthsLTR(int32_t Length);
};

// Glyph data of the shaping kind: logical widths in PDX, edges in PXL/PXR, no order.
class TQLUniscribeGlyphDXData : public TCustomQLGlyphDXData {};

// Result of a character placement (the platform's stand-in for the device call).
struct TQLCharPlacement {
  bool Ok = false;  // height at least 1
  int32_t Width = 0, Height = 0;
  std::vector<int32_t> Order;    // per character: its visual glyph slot
  std::vector<int32_t> Dx;       // per glyph slot, visual order
  std::vector<uint16_t> Glyphs;  // visual order
  std::vector<uint8_t> Classes;  // per character: 2 right-to-left, else 1
  int32_t GlyphCount = 0;
};

class TQLWinGraphicInterface : public TQLGraphicInterface {
 public:
  void TextOut(TCanvas& Canvas, int32_t X, int32_t Y, const void* Str, int32_t Length, bool Unicode,
               bool ForMetafile) override;
  TSize TextSizeBasic(TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode,
                      bool BiDi) override;
  uint32_t GetOutlineTextMetrics(TCanvas& Canvas, uint32_t Size, TOutlineTextMetric* POTM) override;
  bool GetTextMetrics(TCanvas& Canvas, TTextMetric& TM) override;
  bool FontHasLigationGlyphs(TCanvas& Canvas) override;
  void SetTextAlign(TCanvas& Canvas, uint32_t Flags) override;
  uint32_t GetTextAlign(TCanvas& Canvas) override;
  int32_t GetTextCharacterExtra(TCanvas& Canvas) override;
  void SetTextCharacterExtra(TCanvas& Canvas, int32_t CharExtra) override;
  bool GetTextExtentExPoint(TCanvas& Canvas, const void* Str, int32_t Length, int32_t MaxExtent,
                            bool Unicode, bool BiDi, int32_t* PCoords, int32_t& Fit,
                            TSize& Size) override;
  void SetLogFont(TCanvas& Canvas, const vellumo::TFontDesc& LogFont) override;
  TFont SetFontHandle(TCanvas& Canvas, const TFont& FontHandle) override;
  void SetDiagonalBrush(TCanvas& Canvas, TColor BackColor, TColor ForeColor, int32_t XOrg,
                        int32_t YOrg) override;
  TCanvas* CreateScreenCanvas() override;
  void DestroyScreenCanvas(TCanvas* Canvas) override;
  TCanvas* CreateCompatibleCanvas(TCanvas& Canvas) override;
  void DestroyCompatibleCanvas(TCanvas* Canvas) override;
  TCanvas* CreatePrinterCanvas() override;
  bool GetViewportExtEx(TCanvas& Canvas, TSize& Size) override;
  bool GetViewportOrgEx(TCanvas& Canvas, TPoint& Point) override;
  bool GetWindowExtEx(TCanvas& Canvas, TSize& Size) override;
  bool GetWindowOrgEx(TCanvas& Canvas, TPoint& Point) override;
  bool SetViewportExtEx(TCanvas& Canvas, int32_t XExt, int32_t YExt, TSize* Old) override;
  bool SetViewportOrgEx(TCanvas& Canvas, int32_t X, int32_t Y, TPoint* Old) override;
  bool SetWindowExtEx(TCanvas& Canvas, int32_t XExt, int32_t YExt, TSize* Old) override;
  bool SetWindowOrgEx(TCanvas& Canvas, int32_t X, int32_t Y, TPoint* Old) override;
  int32_t GetMapMode(TCanvas& Canvas) override;
  int32_t SetMapMode(TCanvas& Canvas, int32_t Mode) override;
  bool SetGraphicsMode(TCanvas& Canvas, bool Advanced) override;
  bool IsAdvancedGraphicsMode(TCanvas& Canvas) override;
  bool GetWorldTransform(TCanvas& Canvas, TXForm& XForm) override;
  bool SetWorldTransform(TCanvas& Canvas, const TXForm& XForm) override;
  bool ModifyWorldTransform(TCanvas& Canvas, const TXForm& XForm) override;
  void InvalidateRect(TQLInvalidateTarget* Control, const TRect* lpRect) override;
  void IntersectClipRect(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void ExcludeClipRect(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void IntersectClipRectEx(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                           TQLClipRgn& Rgn, bool& RgnValid) override;
  void GetClipRgn(TCanvas& Canvas, TQLClipRgn& Rgn, bool& RgnValid) override;
  void RemoveClipRgn(TCanvas& Canvas, TQLClipRgn& Rgn, bool& RgnValid) override;
  void RestoreClipRgn(TCanvas& Canvas, TQLClipRgn& Rgn, bool RgnValid) override;
  void IntersectClipRgn(TCanvas& Canvas, const TQLClipRgn& Rgn, bool RgnValid) override;
  void UnionClipRgn(TCanvas& Canvas, const TQLClipRgn& Rgn, bool RgnValid) override;
  void FreeClipRgn(TQLClipRgn& Rgn, bool RgnValid) override;
  int32_t SaveCanvasState(TCanvas& Canvas) override;
  void RestoreCanvasState(TCanvas& Canvas, int32_t State) override;
  void FillColorRect(TCanvas& Canvas, const TRect& R, TColor Color) override;
  void Polyline(TCanvas& Canvas, const TPoint* Points, int32_t Count) override;
  void DrawBitmap(TCanvas& Canvas, int32_t X, int32_t Y, TBitmap& bmp) override;
  void StretchDrawBitmap(TCanvas& Canvas, const TRect& R, TBitmap& bmp) override;
  void PrintBitmap(TCanvas& Canvas, const TRect& R, TBitmap& bmp) override;
  void DrawImageList(TCanvas& Canvas, const TImageList& ImageList, int32_t Index, int32_t X,
                     int32_t Y, TColor BlendColor) override;
  int32_t GetDeviceCaps(TCanvas& Canvas, int32_t Index) override;
  void ConvertPenToGeometric(TCanvas& Canvas) override;
  void ConvertPenToCosmetic(TCanvas& Canvas) override;
  std::unique_ptr<TCustomQLGlyphDXData> GetGlyphDX(TCanvas& Canvas, const void* Str, int32_t Length,
                                                   int32_t SpaceCount, int32_t ExtraSpaceWidth,
                                                   bool Unicode, bool BiDi, bool NeedDX,
                                                   bool NeedCoords, int32_t LeftNoExpIndex,
                                                   int32_t RightNoExpIndex) override;
  void TextOutWithDX(TCanvas& Canvas, int32_t X, int32_t Y, const void* Str, int32_t Length,
                     bool Unicode, bool ForMetafile, TCustomQLGlyphDXData& Data) override;
  int32_t GetExpandableCharCount(TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode,
                                 bool BiDi) override;
  void GetOutermostNonExpandableCharacters(TCanvas& Canvas, const void* Str, int32_t Length,
                                           bool Unicode, bool BiDi, bool Left, bool Right,
                                           int32_t& LeftIndex, int32_t& RightIndex) override;
  bool GetCaretPositions(TCanvas& Canvas, const void* Str, int32_t Length, int32_t SpaceCount,
                         int32_t ExtraSpaceWidth, bool Unicode, bool BiDi, int32_t* PCP,
                         int32_t LeftNoExpIndex, int32_t RightNoExpIndex) override;
  bool DoesTextOutSupportSpacing(int32_t Length, bool BiDi) override;
  bool PreferMaxFit(TCanvas& Canvas, bool BiDi, bool UseFormatCanvas, int32_t Length,
                    int32_t EstimFit) override;
  void FillRectAlpha(TCanvas& Canvas, const TRect& R, TColor Color, uint8_t Opacity) override;

  // Per-slot advances and (when POrder is given) the visual order of every character.
  void GetDXAndOrder(TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode, bool BiDi,
                     int32_t* PDX, int32_t* POrder);
  // The character placement of a text with the canvas font (reordered, shaped).
  TQLCharPlacement PlaceCharacters(TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode);
};

class TQLUniscribeGraphicInterface : public TQLWinGraphicInterface {
 public:
  void TextOut(TCanvas& Canvas, int32_t X, int32_t Y, const void* Str, int32_t Length, bool Unicode,
               bool ForMetafile) override;
  TSize TextSizeBasic(TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode,
                      bool BiDi) override;
  bool GetTextExtentExPoint(TCanvas& Canvas, const void* Str, int32_t Length, int32_t MaxExtent,
                            bool Unicode, bool BiDi, int32_t* PCoords, int32_t& Fit,
                            TSize& Size) override;
  std::unique_ptr<TCustomQLGlyphDXData> GetGlyphDX(TCanvas& Canvas, const void* Str, int32_t Length,
                                                   int32_t SpaceCount, int32_t ExtraSpaceWidth,
                                                   bool Unicode, bool BiDi, bool NeedDX,
                                                   bool NeedCoords, int32_t LeftNoExpIndex,
                                                   int32_t RightNoExpIndex) override;
  void TextOutWithDX(TCanvas& Canvas, int32_t X, int32_t Y, const void* Str, int32_t Length,
                     bool Unicode, bool ForMetafile, TCustomQLGlyphDXData& Data) override;
  int32_t GetExpandableCharCount(TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode,
                                 bool BiDi) override;
  void GetOutermostNonExpandableCharacters(TCanvas& Canvas, const void* Str, int32_t Length,
                                           bool Unicode, bool BiDi, bool Left, bool Right,
                                           int32_t& LeftIndex, int32_t& RightIndex) override;
  bool GetCaretPositions(TCanvas& Canvas, const void* Str, int32_t Length, int32_t SpaceCount,
                         int32_t ExtraSpaceWidth, bool Unicode, bool BiDi, int32_t* PCP,
                         int32_t LeftNoExpIndex, int32_t RightNoExpIndex) override;
  bool DoesTextOutSupportSpacing(int32_t Length, bool BiDi) override;
  bool PreferMaxFit(TCanvas& Canvas, bool BiDi, bool UseFormatCanvas, int32_t Length,
                    int32_t EstimFit) override;
  bool BeginPrefixWidths(TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode) override;
  void EndPrefixWidths() override;
  // Whether prefix sessions answer from their shaped string (on by default; off measures
  // every prefix on its own).
  void SetPrefixCache(bool On) { FPrefixCacheOn = On; }
  // Items shaped by interfaces of this kind so far (all instances).
  static int64_t ShapedItemCount();

 private:
  // The string of the open prefix session, shaped once: cumulative widths, and per character
  // whether a cut before it leaves the shaping of what precedes it unchanged.
  struct TPrefixSession {
    bool Active = false;
    TCanvas* Canvas = nullptr;
    const void* Str = nullptr;
    const void* Font = nullptr;
    int32_t Length = 0;
    bool Unicode = false, RTLReading = false;
    int32_t CharSize = 1;     // bytes of one character of Str
    std::shared_ptr<const void> KeepFont;  // Font stays this very face while the session lasts
    int32_t Height = 0;
    std::vector<int64_t> Cum;  // running sum of the widths: a long word at a large size passes 32 bits
    std::vector<uint8_t> Safe;
    // Per character: the first character at or after it of its item's script of its own
    // (Length when none), and whether that one's script is this character's.
    std::vector<int32_t> NextStrong;
    std::vector<uint8_t> LeadOk;
  };
  // Records a string with the given advances (a recording canvas's text).
  void RecordWithDX(TCanvas& Canvas, int32_t X, int32_t Y, const void* Str, int32_t Length,
                    bool Unicode, TCustomQLGlyphDXData& Data);
  bool PrefixFromSession(TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode,
                         TSize& Size);
  TPrefixSession FSession;
  bool FPrefixCacheOn = true;
  // The widths and caret edges of the last Unicode string GetGlyphDX analysed in the canvas's
  // own face alone (no fallback face): lines of one repeated text, such as a long word cut a
  // letter a line, are drawn without shaping each again. Font keeps the face alive, so that
  // its address is never another face's.
  struct TGlyphDXMemo {
    std::shared_ptr<const void> Font;
    std::u16string Text;
    int32_t Extra = 0;
    bool RTLReading = false;
    std::vector<int32_t> LogWidths, Lead, Trail;
  };
  TGlyphDXMemo FGlyphDXMemo;
  // The size of the last Unicode string TextSizeBasic measured in the canvas's own face alone,
  // on the same terms: the line breaker measures the same short text line after line (a
  // letter a line, a word and a tab).
  struct TTextSizeMemo {
    std::shared_ptr<const void> Font;
    std::u16string Text;
    int32_t Extra = 0;
    bool RTLReading = false;
    TSize Size;
  };
  TTextSizeMemo FTextSizeMemo;
  // Whether a character (low 16 bits) is of a script (the bits above) of its own, for the
  // sessions: asked once per pair, as long as few pairs were asked.
  std::unordered_map<uint64_t, bool> FStrongChars;
};

// The complex-script shaper counts as present on this platform.
bool QLUniscribeAvailable();
// The interface a style sheet makes for its text engine.
std::unique_ptr<TQLGraphicInterface> QLCreateGraphicInterface(bool UseShaping);

}  // namespace vellumo::rtf
