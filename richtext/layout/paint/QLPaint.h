// Painting a formatted document: the draw items that meet a clip rectangle, found by binary
// search on their tops, drawn through the style sheet (paragraph backgrounds and borders,
// text backgrounds, text runs, list markers, pictures, page-break marks, and the paragraph
// marks shown with special characters).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/model/styles/QLStyleDrawing.h"

namespace vellumo::rtf {

// When set, a paragraph end is marked with the return arrow and a line break with a downward
// arrow, in place of the pilcrow and the return arrow.
extern bool QLAlternativeParagraphMarks;
// When set, special characters are also shown where a document is painted as for printing
// (a table drawn in print simulation); initially false.
extern bool QLShowSpecialCharactersInPrint;
// When set and special characters are shown, the space the line breaker dropped where a line
// wraps is drawn, with its mark, at the end of the line; initially false.
extern bool QLShowWrapSpaces;

class TQLGraphicItemInfo;
class TQLBreakItemInfo;
class TQLTabItemInfo;

struct TQLPaintOptions {
  // A draw item at document position (x, y) is drawn at (x - XOffs, y - YOffs).
  int32_t XOffs = 0, YOffs = 0;
  // The part to paint in document coordinates; with UseClip false everything is painted.
  TRect DocClip{};
  bool UseClip = false;
  // StrictTop starts at the first whole line at or below the clip top; StrictBottom leaves
  // out draw items that reach below the clip bottom.
  bool StrictTop = false, StrictBottom = false;
  bool PrintMode = false, ForMetafile = false;
  // Draw items outside MinDItemNo..MaxDItemNo are never drawn (-1: up to the last).
  int32_t MinDItemNo = 0, MaxDItemNo = -1;
  // Exactly the draw items MinDItemNo..MaxDItemNo are considered, without looking them up by
  // their tops (a page set in columns, whose lines do not run downwards in order).
  bool RangeOnly = false;
  // The document's area: margins, width, and the widest text (0: no limit).
  int32_t LeftMargin = 0, RightMargin = 0, AreaWidth = 0, MaxTextWidth = 0;
  bool ClientTextWidth = false;
  bool ControlFocused = false, ControlDisabled = false;
  bool ShowPageBreaks = false, ShowSpecialCharacters = false;
  // Checkpoints are marked (never in print mode); the one after the last item sits
  // BottomMargin above the document's bottom.
  bool ShowCheckpoints = false;
  int32_t BottomMargin = 0;
  // The canvas the draw items were measured on; null when it is the canvas painted on.
  TCanvas* FormatCanvas = nullptr;
  // The item being edited or hovered, drawn as current (its placeholder and anchor line are
  // shown even without the marks); null when none.
  const TCustomQLItemInfo* ActiveItem = nullptr;
  // The colours of text, borders and backgrounds: as they are, or for a printer in colour,
  // grey or black and white.
  TQLColorMode ColorMode = qlcmColor;
  // Only draw items of items MinItemNo..MaxItemNo are drawn (-1: up to the last item): a
  // printout of some items leaves the others' text, backgrounds and objects out.
  int32_t MinItemNo = 0, MaxItemNo = -1;
  // Told of every hyperlink draw item drawn (its box on the canvas) and of every item with a
  // checkpoint where its first draw item is drawn (the canvas point of its top left).
  std::function<void(TCustomQLFormattedData& Doc, int32_t ItemNo, const TRect& Box)> OnHyperlink;
  std::function<void(TCustomQLFormattedData& Doc, int32_t ItemNo, int32_t X, int32_t Y)>
      OnCheckpoint;
};

class TQLPainter {
 public:
  // Draws Data with the sheet of Drawing, which offers each step to its events.
  TQLPainter(TCustomQLFormattedData& Data, TQLStyleDrawing& Drawing, const TQLPaintOptions& Options)
      : FData(Data), FDraw(Drawing), FStyle(Drawing.Style()), FOpt(Options) {}
  virtual ~TQLPainter() = default;

  void Paint(TCanvas& Canvas);

  // The range of draw items the last Paint considered (-1 when nothing).
  int32_t FirstDrawItem() const { return FFirst; }
  int32_t LastDrawItem() const { return FLast; }

 protected:
  // A non-text item other than a list marker or a picture. The base draws the string of labels,
  // page fields and note numbers in their text style; subclasses paint other items of their
  // own, and the strings known only on a page (page numbers).
  virtual void PaintItem(TCanvas& Canvas, int32_t DrawItemNo, int32_t x, int32_t y,
                         TQLItemDrawStates State);
  // Draws Text in text style TextStyleNo in draw item DrawItemNo's box: a label's text where
  // its alignment puts it in a box its minimum width made wider, raised by the font's
  // internal leading when the label leaves that out, over the field highlight when the style
  // sheet asks for one in State.
  void PaintLabelText(TCanvas& Canvas, int32_t DrawItemNo, const std::u16string& Text,
                      int32_t TextStyleNo, TQLItemDrawStates State = {});
  // A picture stretched into its draw item's object box; pages may draw it another way.
  virtual void PaintPicture(TCanvas& Canvas, TQLGraphicItemInfo& Picture, const TQLDrawLineInfo& d);
  // Where draw item d's object box stands on the canvas; for a framed picture, the part of
  // it inside the frame (spacing, border and outer spacing), where the picture goes.
  TRect CanvasObjectBox(const TQLDrawLineInfo& d) const;
  // The frame of a rectangle item around its content: the object box less the outer
  // spacing filled with the item's background colour (unless none), then a border of the
  // item's border width in its border colour (unless none), in the colour mode.
  void DrawItemFrame(TCanvas& Canvas, const TCustomQLItemInfo& Item, const TQLDrawLineInfo& d);

 private:
  void FindRange();
  void PaintParaBackgrounds(TCanvas& Canvas);
  // Floating objects whose anchor lines lie above the first draw item painted.
  void PaintFloatsAnchoredAbove(TCanvas& Canvas);
  // Marks of the pages the document was split into, where they meet the painted range.
  void PaintSoftPageBreaks(TCanvas& Canvas);
  // While special characters are shown: a line along a floating object's anchor and one from
  // the anchor to the object, in the sheet's colour for them.
  void PaintAnchorLine(TCanvas& Canvas, const TQLDrawLineInfo& d);
  void PaintTextBackgrounds(TCanvas& Canvas);
  void PaintDrawItem(TCanvas& Canvas, int32_t i);
  // The non-text item of draw item i, with its draw states.
  void PaintObject(TCanvas& Canvas, int32_t i);
  // A placeholder is drawn while the marks with placeholders are shown, or when it is active;
  // the pass after the other draw items paints these.
  bool PlaceholderShown(const TCustomQLItemInfo& Item) const;
  void PaintPlaceholders(TCanvas& Canvas);
  // The mark where a text box is anchored: the marks' colour (the current item's colour
  // when it is current).
  void PaintTextBoxAnchor(TCanvas& Canvas, const TQLDrawLineInfo& d, int32_t x, int32_t y,
                          TQLItemDrawStates State);
  void PaintText(TCanvas& Canvas, int32_t i);
  // Draw item i ends where its line wraps and the line breaker dropped a space of its item
  // there.
  bool DropsSpaceAtWrap(int32_t i) const;
  // The paragraph or line-break mark after draw item i, while special characters are shown.
  void PaintParagraphMark(TCanvas& Canvas, int32_t i);
  // A horizontal line across its draw item's band, at (x, y) on the canvas.
  void PaintBreak(TCanvas& Canvas, const TQLBreakItemInfo& Break, const TQLDrawLineInfo& d,
                  int32_t x, int32_t y, TQLItemDrawStates State);
  // The leader of tab draw item i: copies of its text across the tab, in the tab's text style.
  void PaintTabLeader(TCanvas& Canvas, const TQLTabItemInfo& Tab, int32_t i);
  // Run's text, in text style StyleNo, drawn from X (canvas coordinates) over Width pixels on
  // the band of draw item d: the style's text colour over no background, measured on the
  // format canvas where that is another canvas.
  void DrawTextRun(TCanvas& Canvas, TQLStyleTextRun& Run, int32_t StyleNo,
                   const TQLDrawLineInfo& d, int32_t X, int32_t Width, TQLBiDiMode BiDi,
                   int32_t DY = 0);
  bool InRange(int32_t i) const {
    return i >= FOpt.MinDItemNo && i <= FMax && ItemPrinted(FData.DrawItems[i]->ItemNo);
  }
  bool ItemPrinted(int32_t ItemNo) const {
    return ItemNo >= FOpt.MinItemNo && (FOpt.MaxItemNo < 0 || ItemNo <= FOpt.MaxItemNo);
  }
  // Draw item i lies in the range of the hyperlink under the mouse (never in print mode).
  bool Hovered(int32_t i) const {
    return !FOpt.PrintMode && FData.State.Has(qlstDrawHover) &&
           i >= FData.LastJumpDIMovedAboveFirst && i <= FData.LastJumpDIMovedAboveLast;
  }
  TQLBiDiMode ParaBiDi(int32_t ItemNo) const;
  // Line bounds of the line that holds draw item i: from its first draw item to its last.
  void LineBounds(int32_t i, int32_t& First, int32_t& Last) const;
  // The top and bottom of that line: the smallest top and the lowest bottom (with the space
  // below) of its draw items.
  void LineBand(int32_t i, int32_t& Top, int32_t& Bottom) const;
  // With the line selection style, the selection colour from X1 to X2 over the line of draw
  // item i (canvas coordinates).
  void FillSelectionBand(TCanvas& Canvas, int32_t i, int32_t X1, int32_t X2);

  // Where draw item i is shown: its top, or the top of its line mirrored when the
  // document's lines run bottom-up.
  int32_t ShownTop(int32_t i) const {
    return FTops.empty() ? FData.DrawItems[i]->Top : FTops[size_t(i)];
  }
  // The draw item being painted (its shown top and object top less its own), for the steps
  // that are given only the draw item.
  void SetCurrent(int32_t i);

  TCustomQLFormattedData& FData;
  TQLStyleDrawing& FDraw;
  TQLStyle& FStyle;
  TQLPaintOptions FOpt;
  // Resolutions of the canvas the draw items were laid out on (set by Paint).
  TQLScreenAndDevice FLayoutSaD;
  int32_t FFirst = -1, FLast = -1, FMax = -1;
  // The shown tops when the lines run bottom-up (empty otherwise), and whether the clip
  // rectangle narrows the draw items by their tops (not when they are mirrored).
  std::vector<int32_t> FTops;
  bool FClipSearch = false;
  int32_t FCurDY = 0, FCurObjDY = 0;
  int32_t FAppliedStyle = -1;
  bool FNoAnchorLines = false;
  bool FPlaceholdersPending = false;
  TQLBiDiMode FAppliedBiDi = qlbdUnspecified;
  int32_t FSelStartNo = -1, FSelStartOffs = 0, FSelEndNo = -1, FSelEndOffs = 0;
};

}  // namespace vellumo::rtf
