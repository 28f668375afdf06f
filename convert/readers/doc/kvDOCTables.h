// Table modifiers: the row-end paragraph of a Word binary table carries its row's cell
// boundaries, heights, borders, shading and merges. Operands are checked against their
// size; a damaged modifier is skipped.
#pragma once

#include <memory>
#include <vector>

#include "convert/core/word/kvWordDocument.h"
#include "convert/readers/doc/kvDOCHelper.h"

namespace vellumo::kvconv {

// Applies the table modifiers (group 5) of List to the table and its last row. New
// borders are kept in Borders (the table only points at them).
void ApplyTableSprms(TkvTable& Table, TkvTableRow& Row, const std::vector<TkvPRL>& List,
                     TkvBinaryReader& R, std::vector<std::unique_ptr<TkvBorder>>& Borders);

}  // namespace vellumo::kvconv
