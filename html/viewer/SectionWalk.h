// Walks the text sections of a laid-out document in reading order, through blocks and
// table cells.
#pragma once

#include "html/model/Sections.h"
#include "html/model/Tables.h"

namespace vellumo::html {

// Calls F on every text section of a cell, through blocks and table cells.
template <class TFn>
void ForEachSection(TCellBasic& Cell, const TFn& F) {
  for (auto& S : Cell.Items) {
    if (auto* T = dynamic_cast<TSection*>(S.get())) F(*T);
    if (auto* B = dynamic_cast<TBlock*>(S.get())) ForEachSection(*B->MyCell, F);
    if (auto* Tb = dynamic_cast<THtTable*>(S.get()))
      for (auto& R : Tb->Rows)
        for (auto& C : R->Cells) ForEachSection(*C->Cell, F);
  }
}

// The innermost table cell with its own link (HREF) whose box holds a document point of
// a laid-out cell; null for none.
inline const TCellObj* LinkedCellAt(TCellBasic& Cell, int32_t X, int32_t Y, int Depth = 0) {
  if (Depth > 64) return nullptr;
  const TCellObj* Found = nullptr;
  for (auto& S : Cell.Items) {
    const TCellObj* Inner = nullptr;
    if (auto* B = dynamic_cast<TBlock*>(S.get())) Inner = LinkedCellAt(*B->MyCell, X, Y, Depth + 1);
    if (auto* Tb = dynamic_cast<THtTable*>(S.get()))
      if (const TCellObj* C = Tb->CellAt(X, Y)) {
        Inner = LinkedCellAt(*C->Cell, X, Y, Depth + 1);
        if (!Inner && !C->Url.empty()) Inner = C;
      }
    if (Inner) Found = Inner;
  }
  return Found;
}

}  // namespace vellumo::html
