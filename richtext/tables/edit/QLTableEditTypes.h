// Small types of table editing that the table item's own declarations need: the mouse button
// and key state its mouse hooks receive, the direction of a move between cells, and the
// in-place editor's state kept while the editor is closed for a while.
#pragma once

#include <cstdint>

#include "richtext/model/styles/QLStyleEntries.h"

namespace vellumo::rtf {

// The mouse button of a press or release, in the viewer's order of buttons.
enum TQLMouseButton : uint8_t { qlmbLeft, qlmbRight, qlmbMiddle };

// Keys and buttons held during a mouse event. The members are in the bit order of the
// viewer's shift-state word, so TQLShiftState::FromBits takes that word as it is.
enum TQLShiftStateItem : uint8_t {
  qlssShift,
  qlssAlt,
  qlssCtrl,
  qlssLeft,
  qlssRight,
  qlssMiddle,
  qlssDouble
};
using TQLShiftState = TQLSet<TQLShiftStateItem>;

// Where GetCellTo moves from a cell.
enum TQLCellDirection : uint8_t {
  qlcdLeft,
  qlcdUp,
  qlcdRight,
  qlcdDown,
  qlcdNext,
  qlcdPrev,
  qlcdDocTop,
  qlcdDocBottom
};

// What a style change applied to the cells' text does.
enum TQLEStyleConversionType : uint8_t {
  qlscParaStyle,
  qlscTextStyle,
  qlscParaStyleConversion,
  qlscTextStyleConversion,
  qlscParaStyleTemplateReset,
  qlscParaStyleTemplateNoReset,
  qlscTextStyleTemplateReset,
  qlscTextStyleTemplateNoReset
};

// The side by which the caret leaves the in-place editor.
enum TQLGetOutDirection : uint8_t { qldLeft, qldUp, qldRight, qldDown, qldTop, qldBottom };

// A message the viewer posts to the in-place editor's window (0: none).
struct TQLPostedMessage {
  uint32_t Msg = 0;
  int32_t Param = 0;
};
constexpr uint32_t kQLMsgInplaceCaretOut = 0x0400 + 10;       // the direction
constexpr uint32_t kQLMsgInplaceShiftCaretOut = 0x0400 + 18;  // the arrow's virtual-key code

// The edited cell and the selection inside it, kept while the in-place editor is closed for a
// reformatting or a rule drag.
struct TQLTableInplaceParamStorage {
  bool Stored = false;
  int32_t StartNo = 0, EndNo = 0, StartOffs = 0, EndOffs = 0;
  int32_t Row = -1, Col = -1;
};

}  // namespace vellumo::rtf
