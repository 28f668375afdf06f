// Running headers and footers of PDF pages: the rows of text at a page's top or bottom edge
// that stand apart from the rest of the page and come back on the page before or after at
// the same height with the same text (digits aside, so "Page 3" matches "Page 4"). They are
// written once as the section's header or footer instead of as body text, where a flowing
// page would push them onto a page of their own.
#pragma once

#include <string>
#include <vector>

#include "convert/core/word/kvWordDOMClasses.h"

namespace vellumo::kvconv::analysis {

// One row of text near a page edge: its runs left to right and its extent in page points.
struct TkvEdgeRow {
  std::vector<TkvTextElement*> Elements;
  std::u16string Text;  // the runs' text, in order, joined with blanks
  std::u16string Key;   // Text without blanks and with every digit as '#'
  double Baseline = 0, Top = 0, Left = 0, Right = 0;
  bool Running = false;
};

// The candidate rows of one page: the top rows (at most three, top down, within the top
// quarter of the page) down to the first whose baseline stands 2.2 font sizes or more
// above the next row's; the bottom rows likewise, bottom up from the bottom quarter.
struct TkvPageEdges {
  std::vector<TkvEdgeRow> Header, Footer;
};

TkvPageEdges PageEdgeRows(const std::vector<TkvTextElement*>& Elements, double PageHeight);

// Marks the rows of Page that recur on Other: the same key, baselines within 3 points, and
// the left edges, the right edges or the centres within 3 points.
void MarkRunningRows(TkvPageEdges& Page, const TkvPageEdges& Other);

// The place of the page number N in Text as a run of digits of its own: its start, or
// npos when Text holds no such run.
size_t PageNumberAt(const std::u16string& Text, int32_t N);

}  // namespace vellumo::kvconv::analysis
