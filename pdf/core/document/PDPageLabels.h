// Page labels: what a viewer calls each page ("i", "ii", "1", "App-A"), from
// the catalog's /PageLabels number tree. Each entry of the tree starts a range
// at a page index with a numbering style (/S), a prefix (/P) and the number
// of its first page (/St); the range runs up to the next entry.
//
// Operations that remove, pick or reorder pages read the label of every page
// first and write the tree again for the pages that remain, so that each page
// keeps the label it had: a range starts anew wherever the pages no longer
// follow each other within one range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellumo {

class TkvPDDictionary;
class TkvPDDocIntf;

struct TkvPDPageLabel {
  // The page lies in a range of the tree (pages before the first entry have
  // no label).
  bool Labelled = false;
  // The style name (D, R, r, A, a); empty for a range without numbers.
  std::string Style;
  // The prefix as stored (the digits of a hex string); HasPrefix tells
  // whether the range has one at all.
  bool HasPrefix = false;
  bool PrefixHex = false;
  std::string Prefix;
  // The page's number within its range: the range's /St (64-bit, as read)
  // plus the page's distance from the range's first page.
  int64_t Number = 1;
};

// Whether the catalog Root has a /PageLabels tree.
bool kvHasPageLabels(const TkvPDDictionary* Root);

// The label of each of the PageCount pages, read through the number tree
// (/Nums pairs of every node, /Kids followed with a visited set and a depth
// cap). Pages of a file without labels come out unlabelled.
std::vector<TkvPDPageLabel> kvReadPageLabels(const TkvPDDictionary* Root, int32_t PageCount);

// Replaces Root's /PageLabels by a tree of one level whose /Nums gives page i
// (from 0) the label Labels[i]; a new range starts where a page does not
// continue the range of the page before it. An unlabelled page is numbered
// by its position in decimal, as viewers show a page without a label (so the
// tree always starts at the first page). Numbers are written as they are,
// past the 32-bit range too. No labelled page: /PageLabels goes.
void kvWritePageLabels(TkvPDDocIntf* Doc, TkvPDDictionary* Root,
                       const std::vector<TkvPDPageLabel>& Labels);

}  // namespace vellumo
