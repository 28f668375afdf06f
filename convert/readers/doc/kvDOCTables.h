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
// borders are kept in Borders (the table only points at them). Boundaries, when given,
// receives the row's cell boundaries (twips, from the left), as its cell definition
// states them; it stays empty for a row without one.
void ApplyTableSprms(TkvTable& Table, TkvTableRow& Row, const std::vector<TkvPRL>& List,
                     TkvBinaryReader& R, std::vector<std::unique_ptr<TkvBorder>>& Borders,
                     std::vector<int32_t>* Boundaries = nullptr);

// The table's grid, made from its rows' cell boundaries (one list per row, in row order;
// an empty list for a row without one) when its rows do not all start at one place: a row
// that starts further right (Word's width before the row) skips the grid columns left of
// its first cell, as GridBefore counts them, and each cell spans the columns between its
// boundaries. A table whose rows all start together keeps no grid (its cells' own widths
// place them); so does one of more than kMaxGridColumns distinct boundaries.
constexpr size_t kMaxGridColumns = 64;
void SetTableGrid(TkvTable& Table, const std::vector<std::vector<int32_t>>& Boundaries);

}  // namespace vellumo::kvconv
