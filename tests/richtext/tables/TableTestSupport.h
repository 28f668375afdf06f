// What the table tests share: a formatted root document with its own style sheet and reader
// properties, and the grid of a table as text.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf::testing {

class TTableDoc : public TCustomQLFormattedData {
 public:
  explicit TTableDoc(bool Pixels = false) {
    Props.TextStyleMode = qlrsAddIfNeeded;
    Props.ParaStyleMode = qlrsAddIfNeeded;
    if (Pixels) Style.Units = qlstuPixels;
  }
  TQLStyle* GetQLStyle() override { return &Style; }
  TQLRTFReaderProperties* GetRTFReadProperties() override { return &Props; }
  TQLRTFErrorCode Load(const std::string& Rtf) {
    TMemoryStream s(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    return LoadRTFFromStream(s);
  }
  // The n-th table among the document's items, null when there is none.
  TQLTableItemInfo* Table(int32_t n = 0) {
    for (int32_t i = 0; i < ItemCount(); ++i)
      if (auto* t = dynamic_cast<TQLTableItemInfo*>(GetItem(i)); t && n-- == 0) return t;
    return nullptr;
  }

  TQLStyle Style;
  TQLRTFReaderProperties Props;
};

// One line per row: "C<rowspan>x<colspan>" for a cell, "." for a covered position.
inline std::string Grid(const TQLTableItemInfo& T) {
  std::string s;
  for (int32_t r = 0; r < T.GetRowCount(); ++r) {
    for (int32_t c = 0; c < T.Rows()[r]->Count(); ++c) {
      const TQLTableCellData* cell = T.GetCell(r, c);
      s += cell ? "C" + std::to_string(cell->RowSpan) + "x" + std::to_string(cell->ColSpan) : ".";
      s += ' ';
    }
    s += '\n';
  }
  return s;
}

// The first fault of the span invariant in any table of Data or of its cells (rows of unequal
// length, a span reaching outside the grid); empty when there is none.
inline std::string GridFault(TCustomQLData& Data, int Depth = 0) {
  if (Depth > 100) return "nesting deeper than 100";
  for (int32_t i = 0; i < Data.ItemCount(); ++i) {
    auto* T = dynamic_cast<TQLTableItemInfo*>(Data.GetItem(i));
    if (!T) continue;
    for (int32_t r = 0; r < T->GetRowCount(); ++r) {
      if (T->Rows()[r]->Count() != T->GetColCount()) return "row " + std::to_string(r) + " length";
      for (int32_t k = 0; k < T->GetColCount(); ++k) {
        TQLTableCellData* cell = T->GetCell(r, k);
        if (!cell) continue;
        if (r + cell->RowSpan > T->GetRowCount() || k + cell->ColSpan > T->GetColCount())
          return "span at " + std::to_string(r) + "," + std::to_string(k);
        const std::string inner = GridFault(*cell, Depth + 1);
        if (!inner.empty()) return inner;
      }
    }
  }
  return "";
}

}  // namespace vellumo::rtf::testing
