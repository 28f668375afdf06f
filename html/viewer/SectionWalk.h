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

}  // namespace vellumo::html
