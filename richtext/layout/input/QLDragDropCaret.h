// The drop caret of drag and drop: while something is dragged over a document's window, a
// dotted vertical line shows where a drop at the mouse would insert it (between two
// characters, before or after an object, inside a table cell's text). It is drawn inverted
// over the window's canvas, so drawing it a second time removes it.
#pragma once

#include <cstdint>

namespace vellumo::rtf {

class TQLControlData;
class TCustomQLFormattedData;

class TQLDragDropCaret {
 public:
  // The caret of the window that shows Root (the absolute root document).
  explicit TQLDragDropCaret(TQLControlData& Root) : FRoot(Root) {}
  // A caret still shown is removed.
  ~TQLDragDropCaret();
  TQLDragDropCaret(const TQLDragDropCaret&) = delete;
  TQLDragDropCaret& operator=(const TQLDragDropCaret&) = delete;

  // The mouse is at client point (X, Y) of the window: the old caret goes, the caret moves to
  // the position under the point (in the document of a table cell when the point lies in
  // one), the window scrolls to show it (not for a cell: its table is in view already) and
  // it is drawn. Nothing is shown over a document that is not formatted.
  void SetTo(int32_t X, int32_t Y);
  // Puts the caret before item position (ItemNo, Offs) of Doc, the root document or a table
  // cell inside it, and draws it; an item outside Doc shows no caret.
  void Set(TCustomQLFormattedData& Doc, int32_t ItemNo, int32_t Offs);
  // The drag left the window or was dropped: the caret goes.
  void Remove();
  bool Shown() const { return FDrawn; }

  // Where the caret stands: the document and the item position in it (null and -1 when
  // nowhere), and its line in the root document's coordinates.
  TCustomQLFormattedData* QLData = nullptr;
  int32_t ItemNo = -1, ItemOffs = -1;
  int32_t X = 0, Y = 0, Height = 0;

 private:
  // Takes the position and the caret's line; false (no caret) for a position outside Doc or
  // a document the caret cannot be shown in.
  bool Place(TCustomQLFormattedData& Doc, int32_t AItemNo, int32_t AOffs);
  // Inverts the caret's line on the window's canvas at client (CX, CY).
  void Invert(int32_t CX, int32_t CY, int32_t H);
  void Draw();
  void Erase();
  TQLControlData& FRoot;
  bool FDrawn = false;
  // Where the shown line was drawn, and the scroll position then: a window scrolled since
  // has been painted afresh, and the line with it.
  int32_t FDrawnX = 0, FDrawnY = 0, FDrawnH = 0, FDrawnHOffs = 0, FDrawnVOffs = 0;
};

}  // namespace vellumo::rtf
