// Text search on the pages of the document component: hits of a text on a page or from a
// page on, a stepwise search across pages, and the text inside a region of a page. The
// text of a page comes from the kit's search device (lines with one box per character);
// hit boxes are pixels at 96 per inch from the page's top-left corner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Canvas.h"

namespace vellumo {

class TkvCustomPDFDocument;
class TkvWideStringList;

enum TkvPDFSearchType : uint8_t { stCaseSensitive, stWholeWord, stNone };
struct TkvSearchTypes {
  uint8_t Bits = 0;
  TkvSearchTypes() = default;
  TkvSearchTypes(std::initializer_list<TkvPDFSearchType> L) {
    for (TkvPDFSearchType T : L) Include(T);
  }
  bool Has(TkvPDFSearchType T) const { return (Bits >> T) & 1u; }
  void Include(TkvPDFSearchType T) { Bits |= static_cast<uint8_t>(1u << T); }
};

// One hit (or a region's text on one line).
class TkvSearchElement {
 public:
  int32_t IndexToSearchStr = 0;  // 1-based position in the line; 0: a page without hits
  TRect BoundingRect;            // pixels at 96 per inch from the page's top-left corner
  std::u16string Line;           // the whole line of the hit
  int32_t PageNum = 0;
  int32_t SearchIndex = 0;  // position in the stepwise search's list
  std::unique_ptr<TkvSearchElement> Copy() const {
    return std::make_unique<TkvSearchElement>(*this);
  }
};

// Hits in order: each line's text with its element (owned by the list).
using TkvSearchList = std::vector<std::pair<std::u16string, std::unique_ptr<TkvSearchElement>>>;
using TkvSearchEvent = std::function<void(TkvCustomPDFDocument* Sender, TkvSearchList& List,
                                          int32_t PageNum, bool& Continue)>;

// The 1-based position of Text in Line at or after Start (0: none). Without
// stCaseSensitive both are compared upper-cased; with stWholeWord a hit needs no letter or
// digit on either side.
int32_t kvFindInLine(const std::u16string& Text, const std::u16string& Line, TkvSearchTypes Options,
                     int32_t Start);

}  // namespace vellumo
