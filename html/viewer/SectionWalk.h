// Walks the text sections of a laid-out document in reading order, through blocks and
// table cells.
#pragma once

#include "html/model/Sections.h"
#include "html/model/Tables.h"

namespace vellumo::html {

// Calls F on every text section of a cell, through blocks and table cells, and FC on every
// table cell (with its table) just before the sections inside it.
template <class TFn, class TCellFn>
void ForEachSectionAndCell(TCellBasic& Cell, const TFn& F, const TCellFn& FC) {
  for (auto& S : Cell.Items) {
    if (auto* T = dynamic_cast<TSection*>(S.get())) F(*T);
    if (auto* B = dynamic_cast<TBlock*>(S.get())) ForEachSectionAndCell(*B->MyCell, F, FC);
    if (auto* Tb = dynamic_cast<THtTable*>(S.get()))
      for (auto& R : Tb->Rows)
        for (auto& C : R->Cells) {
          FC(*Tb, *C);
          ForEachSectionAndCell(*C->Cell, F, FC);
        }
  }
}

// Calls F on every text section of a cell, through blocks and table cells.
template <class TFn>
void ForEachSection(TCellBasic& Cell, const TFn& F) {
  ForEachSectionAndCell(Cell, F, [](THtTable&, TCellObj&) {});
}

// The innermost table cell with its own link (HREF) whose box holds a document point of
// a laid-out cell, and its box when Box is given; null for none.
inline const TCellObj* LinkedCellAt(TCellBasic& Cell, int32_t X, int32_t Y, TRect* Box = nullptr, int Depth = 0) {
  if (Depth > 64) return nullptr;
  const TCellObj* Found = nullptr;
  for (auto& S : Cell.Items) {
    const TCellObj* Inner = nullptr;
    if (auto* B = dynamic_cast<TBlock*>(S.get())) Inner = LinkedCellAt(*B->MyCell, X, Y, Box, Depth + 1);
    if (auto* Tb = dynamic_cast<THtTable*>(S.get()))
      if (const TCellObj* C = Tb->CellAt(X, Y)) {
        Inner = LinkedCellAt(*C->Cell, X, Y, Box, Depth + 1);
        if (!Inner && !C->Url.empty()) {
          Inner = C;
          if (Box) *Box = Tb->CellBox(*C);
        }
      }
    if (Inner) Found = Inner;
  }
  return Found;
}

}  // namespace vellumo::html
