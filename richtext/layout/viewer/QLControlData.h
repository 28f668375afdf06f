// TQLControlData: a document that lives in a window. It paints the window through an
// off-screen bitmap (so a half-painted document is never seen) and keeps the keyboard focus
// that may sit on an item of the document. Painting the document itself (PaintTo) and the
// line layout behind it (Format_, DocumentWidth, DocumentHeight) belong to the formatted
// document; Format_ breaks the lines for the window's width (FormatLines), and until
// painting is in, the other members the viewer calls are declared here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/graphics/Canvas.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/input/QLInput.h"
#include "richtext/model/styles/QLParaStyles.h"
#include "richtext/model/styles/QLTextStyles.h"
#include "richtext/model/styles/QLStyleDrawing.h"

namespace vellumo::rtf {

class TQLBackground;
class TQLCPInfo;
struct TQLPaintOptions;

enum TQLTabNavigationType : uint8_t { qltnNone, qltnTab, qltnCtrlTab };
// When checkpoint events are raised while scrolling.
enum TCPEventKind : uint8_t { cpeNone, cpeAsSectionStart, cpeWhenVisible };

class TQLControlData : public TCustomQLFormattedData {
 public:
  TQLControlData();

  // ---- the formatted document's members the viewer uses
  // Lays the document out for the window's width less the margins; true when lines were
  // rebuilt. A resize that keeps the width rebuilds nothing.
  virtual bool Format_(bool OnlyResized, bool ForceFormat, bool NoScroll, int32_t depth,
                       TCanvas& Canvas, bool OnlyTail, bool NoCaching, bool Reformatting,
                       bool CallOnFormat, bool AbsRotation);
  // Paints the draw items that meet ClipRect onto Canvas, in window coordinates (window =
  // document - (GetHOffs, GetVOffs)); only the draw items near ClipRect are visited.
  virtual void PaintTo(TCanvas& Canvas, const TRect& ClipRect);
  // The scroll position (GetHOffs, GetVOffs) is the document point shown at the window's
  // top-left corner. The colour behind the document is filled before PaintTo.
  TColor GetColor() override { return clWindow; }
  virtual TCanvas* GetCanvas() { return nullptr; }
  virtual int32_t GetLeftMargin() { return 0; }
  virtual int32_t GetRightMargin() { return 0; }
  virtual int32_t GetTopMargin() { return 0; }
  virtual int32_t GetBottomMargin() { return 0; }
  virtual int32_t GetWidth() { return 0; }
  virtual int32_t GetHeight() { return 0; }
  // Whether text lines take the font's external leading (the gap between lines its designer
  // asks for) above their ascent, as a word processor's single spacing does.
  virtual bool UseExternalLeading() { return false; }
  virtual void SetDocumentAreaSize(int32_t /*Width*/, int32_t /*Height*/, bool /*UpdateH*/,
                                   bool /*AllowEvents*/) {}
  virtual void AdjustVScrollUnits() {}
  // Whether the document grows wider than its window for content that cannot be narrower (a
  // wide table, a long word, a picture), the window scrolling sideways over it. Pages keep
  // their width.
  virtual bool WidensToContent() { return true; }
  // Shows the document from its point Y at the window's top.
  virtual void ScrollTo(int32_t /*Y*/, bool /*Redraw*/) {}
  void ClearTemporal() override;
  void Clear() override;
  // Deselecting also takes the keyboard focus off the focused item (its frame goes).
  void Deselect(TCustomQLItemInfo* NewPartiallySelected, bool MakeEvent) override;

  // ---- window painting and focus
  // Paints the part of the document inside Canvas's clip rectangle through an off-screen
  // bitmap. A failure while painting shows "Error:" and its message instead, never a
  // half-painted document.
  virtual void PaintBuffered(TCanvas& Canvas);
  // The dotted focus frames around the draw items of the focused item, for items that ask
  // for one (hyperlinks); an inverting drawing, so a second call removes them.
  void DrawFocusedRect(TCanvas& Canvas);
  void ResetTopLevelFocus() {
    TopLevelFocusedItemNo = -1;
    TopLevelFocusedQLData = nullptr;
  }

  // The drawing services painting goes through, made for the document's style sheet on
  // first use; hosts assign their events. Null without a style sheet.
  TQLStyleDrawing* StyleDrawing();

  // ---- Mouse, hyperlinks and checkpoints (QLControlDataMouse.cpp). Points are client
  // coordinates of the window; the document adds the scroll offsets.
  // The root's answers and events: none here; the viewer's document relays them.
  virtual bool IsAssignedJump() { return false; }
  virtual bool IsAssignedQLMouseDown() { return false; }
  virtual bool IsAssignedQLMouseUp() { return false; }
  virtual bool IsAssignedQLDblClick() { return false; }
  virtual bool IsAssignedQLRightClick() { return false; }
  virtual bool IsAssignedCheckpointVisible() { return false; }
  virtual void DoJump(int32_t /*id*/) {}
  virtual void DoQLMouseMove(int32_t /*id*/) {}
  virtual void DoQLMouseDown(TMouseButton, TShiftState, int32_t /*ItemNo*/, int32_t, int32_t) {}
  virtual void DoQLMouseUp(TMouseButton, TShiftState, int32_t /*ItemNo*/, int32_t, int32_t) {}
  virtual void DoQLDblClick(const std::string& /*ClickedWord*/, int32_t /*StyleNo*/) {}
  virtual void DoQLRightClick(const std::string& /*ClickedWord*/, int32_t /*StyleNo*/,
                              int32_t /*X*/, int32_t /*Y*/) {}
  virtual void DoCheckpointVisible(TQLCPInfo* /*CheckpointData*/) {}
  // The host's cursor for an item; Cursor stays -1 when the host gives none.
  virtual void DoGetItemCursor(int32_t /*ItemNo*/, int16_t& /*Cursor*/) {}
  virtual int16_t GetNormalCursor() { return crDefault; }
  virtual void SetCursor(int16_t /*Cursor*/) {}
  virtual void SetControlHint(const std::u16string& /*Hint*/) {}
  virtual TCPEventKind GetCPEventKind() { return cpeNone; }
  // The parent control takes the keyboard focus.
  virtual void FocusControl() {}
  // Dragging from the document: the root decides and remembers the press.
  virtual bool CanStartDragging() { return false; }
  virtual void SetClickCoords(int32_t /*X*/, int32_t /*Y*/) {}
  virtual bool IsDragThresholdExceeded(int32_t /*X*/, int32_t /*Y*/) { return false; }
  // Asks the window to start the drag after the current message.
  virtual void PostStartDrag() {}
  // The viewer's options and flags the mouse handling reads.
  virtual bool UseJumps() { return false; }
  virtual bool ShowItemHints() { return false; }
  virtual bool AllowSelection() { return false; }
  virtual bool RClickDeselects() { return false; }
  virtual bool MouseXYAlwaysCorrect() { return false; }
  virtual bool SingleClick() { return false; }
  virtual bool DblClickSelectsWord() { return false; }
  // The canvas the document was formatted on (hit tests measure on it); null when none.
  virtual TCanvas* GetFormatCanvas() { return nullptr; }
  // The viewer's display options painting follows: paragraph and line-break marks (with
  // the other special characters), page-break lines, checkpoint marks, and whether
  // paragraph backgrounds stop at the window's width.
  virtual bool ShowSpecialCharacters() { return false; }
  virtual bool ShowPageBreaks() { return false; }
  virtual bool ShowCheckpoints() { return false; }
  virtual bool ClientTextWidth() { return false; }
  // The window holds the keyboard focus (selection in the active colours); it is disabled.
  virtual bool ControlFocused() { return false; }
  virtual bool ControlDisabled() { return false; }
  // Fills the display switches of Opt for painting Doc, a document of the tree this window
  // shows (the document itself or one inside it, such as a table cell), from the window at
  // the top of Doc's tree: marks (unless Doc hides them for itself; in print mode only with
  // QLShowSpecialCharactersInPrint, so Opt.PrintMode is set first), page breaks,
  // checkpoints, text width, focus and enabled state. False, leaving Opt as it was, when no
  // window holds Doc's tree.
  static bool TakeDisplayOptions(TCustomQLFormattedData& Doc, TQLPaintOptions& Opt);
  // A client point in screen coordinates.
  virtual TPoint ClientToScreen(int32_t X, int32_t Y) { return TPoint{X, Y}; }
  // The window repaints the document.
  virtual void InvalidateControl() {}

  // The draw item under the client point, kept while the point stays in it.
  void UpdateDrawItemUnderMouse(int32_t X, int32_t Y, int32_t VOffs, int32_t HOffs);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseLeave();
  // A double click at a client point: selects the word there (when the options say so) and
  // raises the double-click event with it. A triple click widens the selection to whole
  // paragraphs.
  void DblClickAt(int32_t X, int32_t Y);
  // The word under a client point as the item stores it (UTF-16LE bytes in Unicode items),
  // with the item; a non-text item gives its own text. False (ItemNo -1) over no item.
  bool GetWordAtR(int32_t X, int32_t Y, int32_t& ItemNo, std::string& Word);
  void TripleClick();
  // Hyperlinks: the hover range is forgotten (with CallEvent the root hears "none").
  void ClearJumps(bool CallEvent);
  // The hyperlink item whose number is id (FirstJumpNo + JumpID), or -1.
  int32_t GetJumpPointItemNo(int32_t id) const;
  // The top of that item's first draw item, or -1.
  int32_t GetJumpPointY(int32_t id) const;
  // The position of a checkpoint: the left and top of its item's first draw item; the
  // checkpoint after the last item is at (0, DocumentHeight). Raises EQuilletError for a
  // null checkpoint or an unformatted item.
  void GetCheckpointXY(const TQLCPInfo* CheckpointData, int32_t& X, int32_t& Y) const;
  int32_t GetCheckpointYEx(const TQLCPInfo* CheckpointData) const;
  // The non-hidden hyperlink item numbered id, here or in the sub-documents of the items;
  // null and -1 when none.
  void GetJumpPointLocation(int32_t id, TCustomQLData*& QLData, int32_t& ItemNo);

  // ---- Protection: what may not be changed, split or inserted at.
  bool IsProtected(int32_t ItemNo, TQLProtectOption Option);
  bool IsParaProtected(int32_t ParaNo, TQLParaOption Option);
  bool IsItemParaProtected(int32_t ItemNo);
  // Whether nothing may be inserted after item ItemNo (-1: before the first item); a true
  // answer beeps unless NoSound.
  virtual bool IsSticking(int32_t ItemNo, bool NoSound);
  bool CanInsertHere(int32_t ItemNo, int32_t Offs);
  virtual void Beep() {}

  // ---- Keyboard focus on items that take it. The next (or previous) item after ItemNo that
  // can take the focus; -1 when none. TopLevelQLData and TopLevelItemNo name it.
  int32_t GetNextFocusedItem(int32_t ItemNo, bool GoForward, TCustomQLData*& TopLevelQLData,
                             int32_t& TopLevelItemNo);
  virtual void AdjustFocus(int32_t NewFocusedItemNo, TCustomQLData*, int32_t) {
    FocusedItemNo = NewFocusedItemNo;
  }
  // Tab and Shift+Tab: the focus moves to the next (previous) item that takes it, or out of
  // the document to the next control of the form. FromViewer: the key was pressed in the
  // viewer (not: the focus arrived from another control).
  void DoTabNavigation(bool Shift, bool FromViewer);
  // Enter on the focused item: a hyperlink jumps.
  void ExecuteFocused();
  // Leaves the document for the next control; false when there is none.
  virtual bool FocusNextControl(bool /*Forward*/) { return false; }

  // ---- XOR feedback (TCustomQLFormattedData); the viewer also ends a resize.
  // Ends a resize: while an item holds the mouse and a procedure is stored, the procedure is
  // dropped (its image removed), the mouse let go and the normal cursor set; whether this
  // happened.
  virtual bool CancelResize();

  // Raises the checkpoint event for the checkpoints the scroll brought into view.
  virtual void AfterVScroll();
  TQLCPInfo* LastRaisedCP = nullptr;

  int32_t TopLevelFocusedItemNo = -1;
  TCustomQLData* TopLevelFocusedQLData = nullptr;
  TQLTabNavigationType TabNavigation = qltnTab;

 protected:
  std::unique_ptr<TQLStyleDrawing> FStyleDrawing;
  // The document background for Rect (window coordinates): the colour, then the background
  // picture when there is one.
  virtual void DrawBackground(TCanvas& Canvas, const TRect& Rect);
  // The hover step over hyperlinks: D is the draw item now under the mouse, P the one before.
  bool ProcessJumps(int32_t D, int32_t P, bool JumpsJustBuilt);
  // The cursor and hint over draw item D (after the hover step).
  void MouseMoveOverItem(TShiftState Shift, int32_t D, bool UseJumps, bool JumpsJustBuilt,
                         int32_t P);
  int32_t JumpIdOfDrawItem(int32_t D) const;
  // A client point clamped into the window (unless the root's flags say it always is).
  int32_t ClampX(int32_t X);
  int32_t ClampY(int32_t Y);
  // Selection by mouse, client points.
  void StartMouseSelection(TShiftState Shift, int32_t X, int32_t Y);
  void ExtendMouseSelection(int32_t X, int32_t Y);
  void EndMouseSelection();
  void CollapseSelectionAt(int32_t X, int32_t Y);
  bool HasMouseSelection();
  bool IsClientPointInSelection(int32_t X, int32_t Y);
  bool IsAboveLineSelectMargin(int32_t X, int32_t Y);
  // The text style of the first selected item, -1 without one.
  int32_t SelectedItemStyle();
  // The painting canvas while painting, else the window's.
  TCanvas* XorCanvas() override {
    TCanvas* C = GetCanvas();
    return C ? C : WindowCanvas;
  }
  // Forgets the checkpoint last raised when its item goes.
  void DestroyItem(TCustomQLItemInfo* Item, bool Clearing) override;
  bool IsJumpDrawItem(int32_t D) const;
  // The item of draw item D hears that the mouse left it.
  void ItemMouseLeave(int32_t D);
  // The draw item of the item holding the mouse, -1 when none holds it any more.
  int32_t CaptureDrawItem();
  // The item that holds the mouse after a press (never dereferenced before it is found among
  // the draw items' items), and its draw item when last seen.
  const TCustomQLItemInfo* FCaptureMouseItem = nullptr;
  int32_t FCaptureDrawItem = -1;
};

}  // namespace vellumo::rtf
