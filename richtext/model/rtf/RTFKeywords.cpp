#include "richtext/model/rtf/RTFKeywords.h"

#include <cstring>

namespace vellumo::rtf {

namespace {

constexpr TQLRTFsymbol kKeywords[] = {
#include "richtext/model/rtf/RTFKeywordTable.inc"
};

int Compare(const char* TableKey, std::string_view Keyword) {
  size_t n = std::strlen(TableKey);
  int c = std::memcmp(TableKey, Keyword.data(), n < Keyword.size() ? n : Keyword.size());
  if (c != 0) return c;
  return n < Keyword.size() ? -1 : (n > Keyword.size() ? 1 : 0);
}

}  // namespace

std::span<const TQLRTFsymbol> KeywordTable() { return kKeywords; }

int FindKeyword(std::string_view Keyword) {
  // memcmp compares unsigned bytes: capitals sort before small letters, as in the table.
  int lo = 0, hi = static_cast<int>(std::size(kKeywords)) - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = Compare(kKeywords[mid].Keyword, Keyword);
    if (c == 0) return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

}  // namespace vellumo::rtf
