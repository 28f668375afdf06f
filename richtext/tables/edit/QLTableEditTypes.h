// Small types of table editing that the table item's own declarations need: the direction of a move
// between cells, and the in-place editor's state kept while the editor is closed for a while.
#pragma once

#include <cstdint>

#include "richtext/layout/input/QLInput.h"
#include "richtext/model/styles/QLStyleEntries.h"

namespace vellumo::rtf {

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

// The side by which the caret enters a table from its document (EnterItem).
enum TQLEnterDirection : uint8_t { qledLeft, qledRight, qledTop, qledBottom };

// The side by which the caret leaves the in-place editor.
enum TQLGetOutDirection : uint8_t { qldLeft, qldUp, qldRight, qldDown, qldTop, qldBottom };

// A message posted to the in-place editor's window (Msg 0: none): WM_QLINPLACELEAVE with the
// direction, or WM_QLINPLACEMOVE with the arrow's virtual-key code.
struct TQLPostedMessage {
  uint32_t Msg = 0;
  int32_t Param = 0;
};

// The edited cell and the selection inside it, kept while the in-place editor is closed for a
// reformatting or a rule drag.
struct TQLTableInplaceParamStorage {
  bool Stored = false;
  int32_t StartNo = 0, EndNo = 0, StartOffs = 0, EndOffs = 0;
  int32_t Row = -1, Col = -1;
};

}  // namespace vellumo::rtf
