// The formatted form of a rich-text document: the document's items broken into lines of draw
// items for a width, in device pixels of the format canvas. The viewer's document, table
// cells, headers, footers, notes and page data derive from it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphic.h"
#include "richtext/layout/format/QLDrawLines.h"
#include "richtext/layout/gi/QLDocRotation.h"
#include "richtext/layout/select/QLSelectingInfo.h"
#include "richtext/model/documents/QLData.h"

namespace vellumo::rtf {

enum TQLDrawItemPosition : uint8_t { qldpStrict, qldpBetterAbove, qldpBetterBelow };

// Where and how a document is laid out: its margins and the width of its text area in
// pixels of the format canvas, and the viewer settings the line breaker follows.
struct TQLFormatArea {
  int32_t LeftMargin = 0, RightMargin = 0, TopMargin = 0, BottomMargin = 0;
  int32_t Width = 0;         // text area (margins excluded); below 0 counts as 0
  int32_t MaxTextWidth = 0;  // lines wrap here when 1 or more and below Width
  bool WordWrap = true;
  bool Trim = true;  // the space at a wrap is dropped with the break
  // Text lines take the font's external leading above their ascent (single spacing as a
  // word processor sets it); exact line heights are not changed by it.
  bool ExternalLeading = false;
  int32_t MaxLength = 0;
};

// Whether an item floats beside the text instead of standing on a line: items that say so,
// and pictures aligned to the left or right edge.
bool QLIsFloatingItem(const TCustomQLItemInfo& Item);

// A page break shown in a formatted document: the page starts at Offset of item ItemNo;
// ExtraData -1 means before the item, else a value the item understands (a table row).
struct TQLSoftPageBreakInfo {
  int32_t ItemNo = -1, Offset = 0, ExtraData = -1;
};
// The breaks of pages 2, 3, ... in page order.
class TQLSoftPageBreakList : public TQLList<TQLSoftPageBreakInfo> {};

class TQLClipboard;
class TQLWindowControl;
class TCustomQLFormattedData;
class TQLGraphicInterface;
class TQLBackground;

// Which turn a drawing transform of a document follows: its own (local), the sum of its own
// and its parents' up to its root (root) or up to the absolute root (abs root), the parent's
// transform first and then its own (recursive), or the absolute parent's turn for the
// background an in-place editor shows (in-place background).
enum TQLTransformBase : uint8_t {
  qltrbLocal,
  qltrbRoot,
  qltrbAbsRoot,
  qltrbRecursive,
  qltrbInplaceBackground
};

// What a prepared transform changed on a canvas, so that it can be put back: whether a
// transform was set, whether the canvas was in advanced graphics mode already, and the world
// transform in force then.
struct TQLStoreDocTransform {
  bool Used = false;
  bool AdvancedMode = false;
  TXForm XForm{1, 0, 0, 1, 0, 0};
};

// What an automatic copy puts on the clipboard (the viewer's auto-copy options).
struct TQLAutoCopyOptions {
  bool Text = false, UnicodeText = false, QLF = false, Image = false, RTF = false;
};

class TCustomQLFormattedData : public TCustomQLData {
 public:
  TCustomQLFormattedData();
  ~TCustomQLFormattedData() override;

  // Frees the draw items and forgets them in the items.
  virtual void ClearTemporal();
  void Clear() override;

  // The draw-item class for a piece of Item in paragraph style ParaNo: floating items get the
  // floating kind, at-least/exact line heights the complex kind, other line spacing the
  // simple kind, justified or distributed paragraphs and list markers the justify kind.
  std::unique_ptr<TQLDrawLineInfo> NewStandardDrawLineInfo(const TCustomQLItemInfo& Item,
                                                           int32_t ParaNo);

  // The formatted state without formatting again: Int32 LastItemFormatted, DocumentWidth,
  // DocumentHeight, TextWidth, then the draw-item list. A corrupt stream raises
  // EQLDrawLinesError and leaves the document unformatted (no draw items, widths -1).
  void SaveFormattingToStream(TStream& Stream);
  virtual void LoadFormattingFromStream(TStream& Stream);
  bool IsFormatted() const { return TextWidth >= 0; }

  // Breaks every item into lines of draw items for Area, measuring on Canvas, and sets
  // DocumentWidth, TextWidth, DocumentHeight and LastItemFormatted. Without a style sheet
  // nothing changes and the result is false.
  bool FormatLines(vellumo::TCanvas& Canvas, const TQLFormatArea& Area);

  // Positions between draw items and items. Offsets in a text draw item run from 1 to
  // Length + 1; an object has 0 (before) and 1 (after).
  bool IsTextDrawItem(int32_t DrawItemNo) const;
  int32_t GetOffsBeforeDrawItem(int32_t DrawItemNo) const;
  int32_t GetOffsAfterDrawItem(int32_t DrawItemNo) const;
  // ItemNo -1 for DrawItemNo -1 or beyond the list.
  void DrawItem2Item(int32_t DrawItemNo, int32_t DrawItemOffs, int32_t& ItemNo,
                     int32_t& ItemOffs) const;
  // A position at the end of a draw item moves to the start of the next one when that one
  // continues the same text directly (the caret at a wrap goes to the next line).
  void ShiftPosToTheNewLine(int32_t& DItemNo, int32_t& DOffs) const;
  // An item position in draw-item terms. A position in an item without draw items (hidden)
  // goes, by PosIfHidden, nowhere (-1), to the end of the previous item that has draw items
  // (else the start of the next), or to the start of the next (else the end of the previous).
  // A position after a space dropped at a wrap at the end of a text item goes to the start of
  // the next draw item.
  void Item2DrawItem(int32_t ItemNo, int32_t ItemOffs, int32_t& DrawItemNo, int32_t& DrawItemOffs,
                     TQLDrawItemPosition PosIfHidden) const;
  // A draw item near the vertical position BoundLine, found by binary search on the tops:
  // with Option 1 about two lines above it (painting starts there), with Option 3 the last
  // draw item when all lie above it, otherwise the first draw item at or below it. -1 without
  // draw items.
  int32_t GetDrawItemNo(int32_t BoundLine, int32_t Option) const;
  // Sets the width of a formatted draw item and moves the other items of its line as its
  // paragraph's alignment says, without formatting again (a justified line takes the change
  // from its stretched items first). The same width changes nothing.
  void ChangeDItemWidth(int32_t DItemNo, int32_t NewWidth);

  // ---- Selection and caret hit testing (QLDrawItemLookup.cpp).
  // The selection in draw-item terms; with Normalize the earlier end first.
  void GetSelBounds(int32_t& StartNo, int32_t& EndNo, int32_t& StartOffs, int32_t& EndOffs,
                    bool Normalize) const;
  // The selection as item positions, and back (positions in hidden items go to the start of
  // the next visible one); with PreferLineBeginning an end at a wrap goes to the next line.
  void StoreSelBounds(int32_t& StartNo, int32_t& EndNo, int32_t& StartOffs, int32_t& EndOffs,
                      bool Normalize) const;
  void RestoreSelBounds(int32_t StartNo, int32_t EndNo, int32_t StartOffs, int32_t EndOffs,
                        bool PreferLineBeginning);
  // The draw item and caret offset for a point in document coordinates, measured on Canvas
  // (the canvas the document was formatted on). The line is the last one whose top (less
  // the room above it) is at or above Y. FStrict: only a draw item whose box holds the point
  // (else No = -1); otherwise the draw item at or left of X, the leftmost when X lies left of
  // all, never a list marker. A floating object under the point gives its draw item, offset
  // 1, unless IgnoreFloating. No = Offs = -1 without draw items.
  // Unless XYAlreadyRotated the point is a display point, turned into the document first
  // (RotateCoordsFromScreenToDoc, with XYLocalRotation as its AlwaysLocal). With the line
  // order reversed the lines are found by their transformed tops.
  void FindDrawItemForSel(TCanvas& Canvas, int32_t X, int32_t Y, int32_t& No, int32_t& Offs,
                          bool FStrict, bool IgnoreFloating, bool XYAlreadyRotated = true,
                          bool XYLocalRotation = false);
  // The caret's place before a draw-item offset (document coordinates, measured on Canvas):
  // X between the characters for text, an edge for an object or an empty text (the right
  // one for an offset after its start); Top and Bottom are the draw item's.
  void GetCoordsOfDrawItem(TCanvas& Canvas, int32_t DrawItemNo, int32_t DrawItemOffs, int32_t& X,
                           int32_t& Top, int32_t& Bottom);
  // The same for an item position (a hidden one goes to the next visible position).
  void GetCoordsOf(TCanvas& Canvas, int32_t ItemNo, int32_t Offs, int32_t& X, int32_t& Top,
                   int32_t& Bottom);
  // The caret coordinates of both ends of the selection, the earlier first; false when there
  // is no selection.
  bool GetSelectionBoundsCoords(TCanvas& Canvas, int32_t& X1, int32_t& Top1, int32_t& Bottom1,
                                int32_t& X2, int32_t& Top2, int32_t& Bottom2);
  // The draw item whose box (from its top less the room above it) holds the point, or a
  // floating object whose box holds it; -1 for none. The point is in document coordinates;
  // with the line order reversed the boxes stand at their transformed tops.
  int32_t GetDrawItemAtPoint(int32_t X, int32_t Y);

  // ---- Rotation and line order (QLDrawItemLookup.cpp). The document is turned by a quarter
  // turn (GetRotation; GetRealRotation adds what its parents turn) inside an area of
  // GetWidth by GetHeight before rotation, aligned vertically by GetVerticalAlign. This class
  // is not turned and has no area of its own; descendants tell theirs.
  virtual TQLDocRotation GetRotation() { return qlrotNone; }
  virtual TQLDocRotation GetRealRotation() { return GetRotation(); }
  virtual TQLCellVAlign GetVerticalAlign() { return TQLCellVAlign(0); }  // top
  virtual int32_t GetWidth() { return 0; }
  virtual int32_t GetHeight() { return 0; }
  virtual void GetPrerotatedSize(int32_t& W, int32_t& H) {
    W = GetWidth();
    H = GetHeight();
  }
  // A display point to a document point, in place. ParentInplace: the turn of the absolute
  // parent (its real rotation) inside GetWidth by GetHeight, without vertical alignment.
  // AlwaysLocal: the own rotation inside the prerotated size; otherwise the real rotation
  // inside GetWidth by GetHeight, and a point of a document that is not turned stays as it is.
  void RotateCoordsFromScreenToDoc(int32_t& X, int32_t& Y, bool AlwaysLocal,
                                   bool ParentInplace = false);
  // A rectangle of this document's own coordinates, in place, in those of the absolute
  // root, Left <= Right and Top <= Bottom: each document on the way up applies its own turn
  // and area; a table cell's content is then placed by its table's draw item, the cell's
  // box, padding and vertical alignment.
  void RotateRectFromDocToScreen(TRect& R);
  // The rectangle of draw item Part (from 0) of item ItemNo in the absolute root's
  // coordinates. AllowFloating: a floating object's own box. False, R left alone, when that
  // draw item does not exist or belongs to another item.
  bool GetItemCoordsAbsRoot(int32_t ItemNo, int32_t Part, TRect& R, bool AllowFloating);
  // The scroll position: the document point drawn at the canvas origin (a table cell's is
  // minus the place of its content on the canvas its table was last drawn on).
  virtual int32_t GetHOffs() { return 0; }
  virtual int32_t GetVOffs() { return 0; }
  // The colour and the background picture behind the document (none here).
  virtual TColor GetColor() { return clNone; }
  virtual TQLBackground* GetBackground() { return nullptr; }
  // ---- Drawing transforms. PrepareTransform turns Canvas so that the document, drawn as
  // if unturned with its offsets (GetHOffs, GetVOffs; 0 for the in-place background unless
  // the absolute parent is a root) and ExtraX, ExtraY, lands turned in its area. DocHeight
  // below 0 means DocumentHeight. OldState records what to put back; RestoreTransform puts
  // it back (nothing when no transform was set). A document that is not turned leaves the
  // canvas alone.
  void PrepareTransform(TCanvas& Canvas, TQLStoreDocTransform& OldState, int32_t ExtraX,
                        int32_t ExtraY, TQLTransformBase Base, int32_t DocHeight = -1);
  void DoPrepareTransform(TCanvas& Canvas, TQLStoreDocTransform& OldState, int32_t ExtraX,
                          int32_t ExtraY, int32_t HOffs, int32_t VOffs, int32_t Width,
                          int32_t Height, int32_t DocHeight, TQLCellVAlign VAlign,
                          TQLTransformBase Base);
  void RestoreTransform(TCanvas& Canvas, const TQLStoreDocTransform& OldState);
  // The turn of the document and of every document above it up to the absolute root.
  TQLDocRotation GetAbsRealRotation();
  // What lies behind item ItemNo (R: its rectangle in the document's coordinates; with
  // MakeImageRect the rectangle of the item's picture instead): Color alone when one colour
  // covers it (UseBitmap false), else Bmp (made when null, sized to the rectangle) composed
  // of the layers behind the item, with UseBitmap true. Here: the paragraph's opaque
  // background, else the document's colour, background picture and the paragraph's
  // see-through background over them. Printing leaves the selection colour out.
  virtual void GetItemBackground(int32_t ItemNo, const TRect& R, bool MakeImageRect,
                                 TColor& Color, std::unique_ptr<TBitmap>& Bmp, bool& UseBitmap,
                                 TQLGraphicInterface& GraphicInterface, bool AllowThumbnails,
                                 bool Printing);
  // The rectangle of item ItemNo's picture (its first draw item's box less the item's
  // border, at the draw item's shown top); false when the item has no draw item.
  bool GetItemImageRect(int32_t ItemNo, TRect& R);

  // Lines laid out bottom-up (a table cell may ask for it): the draw items keep their tops,
  // and the tops they are shown at come from GetTransformedY (Y inside a line that runs from
  // LineTopY to LineBottomY). Not reversed here.
  virtual bool IsLineOrderReversed() { return false; }
  // The width, within the text width TextWidth, of the lines of the paragraph that item ItemNo
  // stands in: narrower when a page document sets that paragraph in columns. TextWidth here.
  virtual int32_t GetLineAreaWidth(int32_t ItemNo, int32_t TextWidth) {
    (void)ItemNo;
    return TextWidth;
  }
  // The columns the paragraph of item ItemNo is set in, within the text width TextWidth: how
  // many, how wide, and the distance from one column's left edge to the next one's. False
  // (one column, the whole width) here.
  virtual bool GetLineColumns(int32_t ItemNo, int32_t TextWidth, int32_t& Count, int32_t& Width,
                              int32_t& Pitch) {
    (void)ItemNo;
    Count = 1;
    Width = Pitch = TextWidth;
    return false;
  }
  virtual int32_t GetTransformedY(int32_t Y, int32_t LineTopY, int32_t LineBottomY) {
    (void)LineTopY, (void)LineBottomY;
    return Y;
  }
  // The top a draw item is shown at, and the top its object (a floating object's box) is
  // shown at: their own tops here; a document with reversed lines mirrors them.
  virtual int32_t GetTransformedDItemTop(int32_t DrawItemNo) { return DrawItems[DrawItemNo]->Top; }
  virtual int32_t GetTransformedDItemObjectTop(int32_t DrawItemNo) {
    return DrawItems[DrawItemNo]->GetObjectTop();
  }
  // From a line's first draw item: its smallest top, its largest bottom (extra space below
  // included) and its last draw item.
  void GetLineVerticalBoundsOrig(int32_t FirstDrawItemNo, int32_t& LineTopY, int32_t& LineBottomY,
                                 int32_t& LastDrawItemNo) const;
  // The same from any draw item of the line, which also gives the line's first draw item.
  void GetLineVerticalBoundsOrigEx(int32_t DrawItemNo, int32_t& LineTopY, int32_t& LineBottomY,
                                   int32_t& FirstDrawItemNo, int32_t& LastDrawItemNo) const;
  // The shown top of every draw item when the line order is reversed; empty otherwise.
  std::vector<int32_t> BuildTransformedYCoords();

  // The caret positions of a text draw item, measured as drawn: CP[b] is the distance from
  // the text's start (after its room at the left) to the boundary before character b.
  struct TQLDrawItemCarets {
    std::string Text;
    std::vector<int32_t> CP;
    int32_t Len = 0;
    bool RTL = false;
  };
  // False for an object, an empty text, or text the graphic interface cannot measure.
  bool MeasureDrawItemCarets(TCanvas& Canvas, int32_t DrawItemNo, TQLDrawItemCarets& Carets);

  // ---- Partial reformatting (QLPartialFormat.cpp). Canvas is the format canvas; the area is
  // the last formatting's. The draw items StartDrawItemNo..EndDrawItemNo, whole paragraphs,
  // are built again from their items (ItemsInserted: how many items were inserted since,
  // negative when removed) and everything after them moves by the change in height. A
  // document with floating objects is formatted again whole.
  void FormatParas(TCanvas& Canvas, int32_t StartDrawItemNo, int32_t EndDrawItemNo,
                   int32_t ItemsInserted);
  void FormatParasExact(TCanvas& Canvas, int32_t StartDrawItemNo, int32_t EndDrawItemNo,
                        int32_t ItemsInserted);
  // ParaStart back to a draw item that starts a paragraph, ParaEnd to the draw item before the
  // next one; IncludeAdjacent takes one paragraph more on each side.
  void GetParaBoundsEx(int32_t DINo1, int32_t DINo2, bool IncludeAdjacent, int32_t& ParaStart,
                       int32_t& ParaEnd) const;
  // Deletes the paragraphs of the items FirstItemNo..LastItemNo and formats the paragraphs
  // around them again.
  virtual void DeleteParas(TCanvas& Canvas, int32_t FirstItemNo, int32_t LastItemNo);
  // Joins each pair of adjacent items that can be one.
  void Normalize();
  void JoinWithNextItem(int32_t ItemNo);
  // Soft page breaks, for showing where pages begin.
  virtual TQLSoftPageBreakList* GetSoftPageBreaks() { return FSoftPageBreaks.get(); }
  void AddSoftPageBreak(int32_t ItemNo, int32_t Offset, int32_t ExtraData);
  // False, doing nothing, while the state keeps them or when there are none.
  bool ClearSoftPageBreaks();
  TQLFormatArea LastFormatArea;

  // ---- Hidden items and visible paragraphs (QLVisibleItems.cpp). A text item is hidden by
  // its style's hidden option, another item by its own flag; a list marker also when nothing
  // visible follows it on its line. Nothing is hidden while hidden text is shown.
  virtual bool ShowHiddenText();
  bool IsItemHidden(int32_t ItemNo);
  bool IsItemObjectHidden(TCustomQLItemInfo& Item);
  bool IsItemHiddenToLineEnd(int32_t ItemNo);
  // Paragraph and line starts as seen through hidden items: an item after a run of hidden
  // items starts what the run's first item started.
  bool IsVisibleParaStart(int32_t ItemNo);
  bool IsVisibleFromNewLine(int32_t ItemNo);
  int32_t GetVisibleParaNo(int32_t ItemNo);
  int32_t GetVisibleParaNoAfter(int32_t ItemNo, int32_t PrevParaNo);
  int32_t GetPrevVisibleItem(int32_t ItemNo);
  int32_t GetNextVisibleItem(int32_t ItemNo);
  int32_t GetFirstVisibleItem();
  int32_t GetLastVisibleItem();
  bool IsNextVisibleFromNewLine(int32_t ItemNo);
  // Where the word that reaches the end of text item ItemNo ends in the items after it on its
  // line: ItemNo and ItemOffs become the item and the offset (1-based, before the character)
  // at which the word ends; a non-text item that keeps with the text before it ends the
  // word after itself (offset 1). Unicode text breaks where the line-breaking pair table
  // allows, 8-bit text at spaces.
  // MaxItems bounds the look-ahead: a word running on over more following items ends, for
  // the caller, after the last of them.
  void GetWordEndAcrossItems(int32_t& ItemNo, int32_t& ItemOffs, int32_t MaxItems = INT32_MAX);
  bool IsNextVisibleParaStart(int32_t ItemNo);
  int32_t GetVisibleParaStartItem(int32_t ItemNo);
  int32_t GetVisibleLineStartItem(int32_t ItemNo);
  // Widen an item range to whole visible paragraphs (lines).
  void ExpandToVisibleParas(int32_t& FirstItemNo, int32_t& LastItemNo);
  void ExpandToVisibleLines(int32_t& FirstItemNo, int32_t& LastItemNo);

  // Where a draw item stands in its line and paragraph.
  int32_t GetStyleOfDrawItem(int32_t DrawItemNo) const;
  bool IsDrawItemItemStart(int32_t DrawItemNo) const;
  bool IsDrawItemParaStart(int32_t DrawItemNo);
  bool IsDrawItemParaSectionStart(int32_t DrawItemNo);
  bool IsDrawItemParaEnd(int32_t DrawItemNo);
  bool IsDrawItemFromNewLine(int32_t DrawItemNo) const;
  bool IsDrawItemLastOnWrappedLine(int32_t DrawItemNo);
  bool IsDrawItemStartsTheSecondParaLine(int32_t DrawItemNo);
  bool IsDrawItemStartsTheLastParaLine(int32_t DrawItemNo);
  bool IsSpaceDroppedAfterDrawItem(int32_t DrawItemNo) const;

  // ---- Minimum widths, in pixels of the canvas (QLMinWidth.cpp): how narrow the document,
  // a line section or a line may become. Canvas null: a screen canvas. Sad null: the
  // resolution of Canvas (lengths of the sheet scale with it, as when lines are broken).
  int32_t CalculateMinDocWidthPlus(int32_t FirstItemNo, const TQLScreenAndDevice* Sad,
                                   TCanvas* Canvas);
  int32_t CalculateParaSectionsMinWidth(int32_t StartItemNo, int32_t EndItemNo, TCanvas* Canvas,
                                        const TQLScreenAndDevice* Sad, int32_t& FirstParaItemNo);
  int32_t CalculateParaSectionsMinWidthDef(int32_t StartItemNo, int32_t EndItemNo);
  int32_t CalculateParaSectionMinWidth(int32_t StartItemNo, int32_t& FirstParaItemNo,
                                       TCanvas* Canvas, const TQLScreenAndDevice* Sad);
  int32_t CalculateParaSectionMinWidthDef(int32_t StartItemNo);
  int32_t CalculateEmptyParaSectionWidth(int32_t ItemNo, int32_t& FirstParaItemNo, TCanvas* Canvas,
                                         bool CountNegativeFirstIndent,
                                         const TQLScreenAndDevice* Sad);
  int32_t CalculateMinItemsWidthPlusWrap(int32_t StartItemNo, int32_t EndItemNo, TCanvas* Canvas,
                                         const TQLScreenAndDevice* Sad, int32_t& FirstParaItemNo);
  int32_t CalculateMinItemWidthWrap(int32_t ItemNo, const TQLScreenAndDevice* Sad,
                                    bool IgnoreMarkers, bool IgnoreFloating, TCanvas* Canvas);
  int32_t CalculateMinItemsWidthNoWrap(int32_t StartItemNo, int32_t EndItemNo, bool IgnoreMarkers,
                                       bool IgnoreFloating, TCanvas* Canvas,
                                       const TQLScreenAndDevice* Sad);
  int32_t CalculateMinLineWidth(int32_t FirstItemNo, const TQLScreenAndDevice* Sad,
                                TCanvas* Canvas);
  int32_t CalculateMinItemWidthPlusEx(int32_t ItemNo);
  int32_t CalculateMinItemsWidthPlusEx(int32_t StartItemNo, int32_t EndItemNo);
  int32_t CalculateMinWidthAfterInsert(TCustomQLItemInfo& Item, int32_t InsertItemNo);

  int32_t nJmps = 0;
  int32_t LastItemFormatted = -1;
  int32_t LastJumpDIMovedAboveFirst = -1, LastJumpDIMovedAboveLast = -1;
  int32_t LastDIMovedAbove = -1;
  int32_t LastJumpDIDowned = -1;
  bool AlreadyFormatted = false;
  int32_t FClickedDrawItemNo = -1;
  int32_t DocumentWidth = -1;
  int32_t DocumentHeight = 0;
  int32_t TextWidth = -1;
  int32_t FocusedItemNo = -1;
  // Whether the last formatting wrapped lines at the text width (minimum widths follow it).
  bool WordWrap = true;
  TQLDrawLines DrawItems;
  int32_t FSelStartNo = -1, FSelEndNo = -1;
  int32_t FSelStartOffs = 0, FSelEndOffs = 0;

  // ---- Selection (select/QLSelection.cpp). Positions are draw-item positions unless the
  // name says items. While a sub-document (a table cell) is chosen, the selection operations
  // act on it.
  void GetSelectionBounds(int32_t& StartItemNo, int32_t& StartItemOffs, int32_t& EndItemNo,
                          int32_t& EndItemOffs, bool Normalize);
  void ClampSelectionOffsets();
  void GetSelStart(int32_t& DINo, int32_t& DIOffs);
  bool IsSelectionForward() const;
  // Sets the selection from item positions; an end on a list marker moves to the start of
  // the item after it.
  void SetSelectionBounds(int32_t StartItemNo, int32_t StartItemOffs, int32_t EndItemNo,
                          int32_t EndItemOffs);
  void SetSelectionBoundsDown(int32_t StartItemNo, int32_t StartItemOffs, int32_t EndItemNo,
                              int32_t EndItemOffs);
  void DoSetSelectionBounds(int32_t StartItemNo, int32_t StartItemOffs, int32_t EndItemNo,
                            int32_t EndItemOffs, bool PreferLineBeginning);
  virtual void Deselect(TCustomQLItemInfo* NewPartiallySelected, bool MakeEvent);
  void SelectAll();
  // Whether something is selected: an empty selection (both ends at one place, or from the
  // end of a draw item to the start of the next one on the same line) is none, and with
  // AllowReset is cleared unless the mouse is still selecting.
  bool SelectionExists(bool AllowReset, bool UsePartialSelected);
  // The one whole item selected, and the document holding it; false (null, -1) otherwise.
  bool GetSingleSelectedItem(TCustomQLFormattedData*& QLData, int32_t& ItemNo);
  TGraphic* GetSelectedImage();
  // The selected text as ANSI bytes or UTF-16LE bytes; empty without a selection.
  std::string GetSelTextR(bool Unicode);
  bool IsMultiParagraphSelection();
  bool IsWholeParagraphSelection();
  bool Item_InsideSelection(int32_t ItemNo, int32_t ItemOffs, bool IncludeBorders);
  bool IsDrawItemPosInSelection(int32_t DrawItemNo, int32_t Offs, bool IncludeBorders);
  // Selecting by units; Canvas is the format canvas, points in document coordinates.
  bool SelectWordAt(TCanvas& Canvas, int32_t X, int32_t Y);
  void SelectLine(int32_t ItemNo, int32_t Offs);
  // The rectangle the selection covers in the client coordinates of a window that shows this
  // document scrolled by (HOffs, VOffs) in a Width × Height client area, cut to that area;
  // the area itself without a selection. The item holding a chosen sub-document (a table
  // cell) stands for its selection, as cells have no place of their own in this document's
  // coordinates. While a cell of the chosen table is edited in place: the editor's selection
  // in the editor's box, or the whole box when the editor shows none.
  TRect GetSelectionClientRect(int32_t HOffs, int32_t VOffs, int32_t Width, int32_t Height);
  // Selects the control item that owns AControl, here or in a sub-document (a table cell,
  // which becomes the chosen one; in an editor's document, the cell's in-place editor,
  // opened for it), and shows it; false when no item owns it.
  bool SelectControl(const TQLWindowControl* AControl);
  bool ExpandSelectionToParagraph(bool OnlyIfMultiple);
  void ExpandSelectionToLines(bool CollapseToAnchor);
  // Extending while the mouse drags; true when the bounds changed. StartSelectingAt begins a
  // drag at a point: word mode (snapping to words, State qlsesInWord) or paragraph mode.
  void StartSelectingAt(TCanvas& Canvas, int32_t X, int32_t Y, TQLSelectingState Mode);
  void EndSelecting();
  bool ExtendSelectionToPoint(TCanvas& Canvas, int32_t X, int32_t Y);
  bool ExtendLineSelectionToPoint(TCanvas& Canvas, int32_t X, int32_t Y);
  bool IsInsideWord(int32_t DrawItemNo, int32_t Offs);
  void GetWordBoundsAt(int32_t DrawItemNo, int32_t Offs, int32_t& WordStart, int32_t& WordEnd);
  // Word delimiters: the root's (a formatted root answers the standard set).
  virtual const std::u16string& GetDelimiters();
  bool IsDelimiterW(char16_t Ch);
  bool IsDelimiterA(char Ch, uint32_t CodePage);
  // The item position that follows ItemNo's start and end offsets.
  int32_t GetOffsBeforeItem(int32_t ItemNo) const;
  int32_t GetOffsAfterItem(int32_t ItemNo) const;
  // The chosen sub-document and its owning item.
  TCustomQLFormattedData* GetChosenQLData() const { return FChosenQLData; }
  TCustomQLItemInfo* GetChosenItem() const { return FChosenItem; }
  virtual void AssignChosenQLData(TCustomQLFormattedData* QLData, TCustomQLItemInfo* Item);
  // Makes this sub-document (a table cell) the chosen one of the document holding its item,
  // and that one of its own holder, up to the root.
  void ChooseMe();
  virtual void UnassignChosenQLData();
  virtual void ClearPartialSelection(TCustomQLItemInfo* Item);
  TCustomQLItemInfo* GetPartialSelectedItem() const { return FPartialSelectedItem; }
  // An item (a table) that keeps a selection of its own inside: the document's selection is
  // cleared for it.
  virtual void SetPartialSelectedItem(TCustomQLItemInfo* Value);
  virtual void DoOnSelection(bool /*AllowScrolling*/) {}
  // The selection event of the absolute root.
  virtual void DoSelect();
  std::function<void()> OnSelect;

  // ---- Clipboard (select/QLClipboardCopy.cpp). All act on the chosen sub-document when
  // there is one, and only when a selection exists.
  bool CopyTextA(TQLClipboard& Clip);
  bool CopyTextW(TQLClipboard& Clip);
  bool CopyText(TQLClipboard& Clip) { return CopyTextW(Clip); }
  bool CopyImage(TQLClipboard& Clip);
  bool CopyRTF(TQLClipboard& Clip);
  bool CopyQLF(TQLClipboard& Clip);
  // Native format, ANSI text, the image, Unicode text and RTF, in this order.
  bool Copy(TQLClipboard& Clip);
  // What the auto-copy options ask for; whether anything was to be copied.
  bool CopyDef(TQLClipboard& Clip, const TQLAutoCopyOptions& Options);
  virtual void DoCopy();
  virtual bool IsAssignedCopy();
  std::function<void()> OnCopy;

  // ---- Text search (select/QLSearch.cpp). S is ANSI text, or UTF-16LE bytes with Unicode.
  bool SearchTextR(const std::string& S, bool Down, bool MatchCase, bool WholeWord, bool FromStart,
                   bool Unicode, bool MultiItem, bool SmartStart);
  void SrchStart(bool Down, bool FromStart, int32_t& Strt, int32_t& Offs, bool SmartStart);
  void SrchSelectIt(int32_t StartItemNo, int32_t StartOffs, int32_t EndItemNo, int32_t EndOffs,
                    bool Invert);
  // Scrolls so that a rectangle of the document is visible; a document not in a window does
  // nothing.
  virtual void ShowRectangle(int32_t /*Left*/, int32_t /*Top*/, int32_t /*Width*/,
                             int32_t /*Height*/) {}
  // The first and last items of the visible area (the whole document when not in a window).
  virtual int32_t GetFirstItemVisible() { return 0; }
  virtual int32_t GetLastItemVisible() { return ItemCount() - 1; }

  std::unique_ptr<TQLSelectingInfo> FSelectingInfo;

  // ---- XOR feedback while an item is resized (richtext/layout/input/QLXorDrawing.cpp). The
  // procedure inverts pixels (drawing twice removes the image) on Canvas at a mouse point in
  // the window's client coordinates. One procedure at a time, known by its owner (the item).
  using TXorDrawingProc =
      std::function<void(TCustomQLFormattedData& Sender, TCanvas& Canvas, int32_t X, int32_t Y)>;
  // Draws (or, drawn already, removes) the image at MouseX, MouseY on the painting canvas,
  // or outside painting on WindowCanvas; with neither, or no procedure, nothing happens.
  virtual void XorDrawing();
  // MouseX, MouseY := the client point (X, Y) turned into the document; then XorDrawing.
  void XorDrawingEx(int32_t X, int32_t Y);
  // Stores Proc for Owner, removing a drawn image first.
  void AssignXorDrawing(const void* Owner, TXorDrawingProc Proc);
  // Only when Owner's procedure is stored: removes a drawn image, then forgets the procedure.
  void UnAssignXorDrawing(const void* Owner);
  bool UsingThisXorDrawing(const void* Owner) const { return Owner && Owner == FXorOwner; }
  // Removes a drawn image; whether one was drawn.
  bool ClearXorDrawing();
  int32_t MouseX = 0, MouseY = 0;
  bool XorImageDrawn = false;
  // The canvas showing the window between paintings (the widget's buffer), or null. It must
  // stay valid while set.
  TCanvas* WindowCanvas = nullptr;

 protected:
  // The canvas the XOR image goes on: the window's, between paintings.
  virtual TCanvas* XorCanvas() { return WindowCanvas; }
  TXorDrawingProc FXORDrawing;
  const void* FXorOwner = nullptr;

 private:
  TCustomQLItemInfo* FPartialSelectedItem = nullptr;
  TCustomQLFormattedData* FChosenQLData = nullptr;
  TCustomQLItemInfo* FChosenItem = nullptr;

  void ResetFormatting();
  std::unique_ptr<TQLSoftPageBreakList> FSoftPageBreaks;
};

}  // namespace vellumo::rtf
