// The formatted form of a rich-text document: the document's items broken into lines of draw
// items for a width, in device pixels of the format canvas. The viewer's document, table
// cells, headers, footers, notes and page data derive from it.
#pragma once

#include <memory>

#include "platform/graphics/Canvas.h"
#include "richtext/layout/format/QLDrawLines.h"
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
  int32_t MaxLength = 0;
};

// Whether an item floats beside the text instead of standing on a line: items that say so,
// and pictures aligned to the left or right edge.
bool QLIsFloatingItem(const TCustomQLItemInfo& Item);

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
  TQLDrawLines DrawItems;
  int32_t FSelStartNo = -1, FSelEndNo = -1;
  int32_t FSelStartOffs = 0, FSelEndOffs = 0;

 private:
  void ResetFormatting();
};

}  // namespace vellumo::rtf
