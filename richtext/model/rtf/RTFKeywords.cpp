/*
 * Finds RTF control words by binary search in a constant table filled in at compile time, and
 * brings their numeric parameters into bounds through a second, smaller table of ranges. Both
 * searches order words with the same Compare function, so both tables must stay sorted by unsigned
 * bytes. The lookups are independent: a word can be known without having a range, and its
 * parameter then comes back unchanged. Nothing here is written after start-up.
 */
#include "richtext/model/rtf/RTFKeywords.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/rtl/SafeMath.h"

namespace vellumo::rtf {

namespace {

// FindKeyword returns positions in this array, which are also valid in the span KeywordTable
// returns. A record out of byte order can be missed by the binary search, and two records with the
// same keyword make the one found depend on the table's size.
constexpr TQLRTFsymbol kKeywords[] = {
#include "richtext/model/rtf/RTFKeywordTable.inc"
};

// Compares the common prefix first; if that is equal, the shorter word sorts first. "sl" against
// "slmult" agrees on two bytes, and 2 < 6 gives -1. The lengths bound every read of Keyword, which
// need not end in a zero byte.
int Compare(const char* TableKey, std::string_view Keyword) {
  size_t n = std::strlen(TableKey);
  int c = std::memcmp(TableKey, Keyword.data(), n < Keyword.size() ? n : Keyword.size());
  if (c != 0) return c;
  return n < Keyword.size() ? -1 : (n > Keyword.size() ? 1 : 0);
}

enum class TParamKind : uint8_t { Twips, PictureSize, HalfPoints, SignedHalfPoints, Percent,
                                  ScalePercent, Hundredths, StartNumber, Count,
                                  BorderWidth };

struct TParamRange {
  const char* Keyword;
  TParamKind Kind;
};

// The control words whose parameter is a length, a size or a number that layout computes
// with, in the same byte order as the keyword table.
constexpr TParamRange kRanges[] = {
    {"brdrw", TParamKind::BorderWidth},
    {"brsp", TParamKind::Twips},
    {"cellx", TParamKind::Twips},
    {"charscalex", TParamKind::Percent},
    {"clshdng", TParamKind::Hundredths},
    {"clwWidth", TParamKind::Twips},
    {"cols", TParamKind::Count},
    {"dn", TParamKind::SignedHalfPoints},
    {"expndtw", TParamKind::Twips},
    {"fi", TParamKind::Twips},
    {"footery", TParamKind::Twips},
    {"fs", TParamKind::HalfPoints},
    {"headery", TParamKind::Twips},
    {"levelindent", TParamKind::Twips},
    {"levelspace", TParamKind::Twips},
    {"levelstartat", TParamKind::StartNumber},
    {"li", TParamKind::Twips},
    {"listoverridestartat", TParamKind::StartNumber},
    {"margb", TParamKind::Twips},
    {"margl", TParamKind::Twips},
    {"margr", TParamKind::Twips},
    {"margt", TParamKind::Twips},
    {"objh", TParamKind::Twips},
    {"objw", TParamKind::Twips},
    {"paperh", TParamKind::Twips},
    {"paperw", TParamKind::Twips},
    {"pgnstart", TParamKind::StartNumber},
    {"pgnx", TParamKind::Twips},
    {"pgny", TParamKind::Twips},
    {"pich", TParamKind::PictureSize},
    {"pichgoal", TParamKind::Twips},
    {"picscalex", TParamKind::ScalePercent},
    {"picscaley", TParamKind::ScalePercent},
    {"picw", TParamKind::PictureSize},
    {"picwgoal", TParamKind::Twips},
    {"pnfs", TParamKind::HalfPoints},
    {"pnindent", TParamKind::Twips},
    {"pnsp", TParamKind::Twips},
    {"pnstart", TParamKind::StartNumber},
    {"quilletcbh", TParamKind::Twips},
    {"quilletcbhtw", TParamKind::Twips},
    {"quilletcbw", TParamKind::Twips},
    {"quilletcbwtw", TParamKind::Twips},
    {"quillettbw", TParamKind::Twips},
    {"quillettbwtw", TParamKind::Twips},
    {"ri", TParamKind::Twips},
    {"sa", TParamKind::Twips},
    {"sb", TParamKind::Twips},
    {"shading", TParamKind::Hundredths},
    {"shpbottom", TParamKind::Twips},
    {"shpleft", TParamKind::Twips},
    {"shpright", TParamKind::Twips},
    {"shptop", TParamKind::Twips},
    {"sl", TParamKind::Twips},
    {"trgaph", TParamKind::Twips},
    {"trleft", TParamKind::Twips},
    {"trpaddb", TParamKind::Twips},
    {"trpaddl", TParamKind::Twips},
    {"trpaddr", TParamKind::Twips},
    {"trpaddt", TParamKind::Twips},
    {"trrh", TParamKind::Twips},
    {"trspdb", TParamKind::Twips},
    {"trspdl", TParamKind::Twips},
    {"trspdr", TParamKind::Twips},
    {"trspdt", TParamKind::Twips},
    {"trwWidth", TParamKind::Twips},
    {"tx", TParamKind::Twips},
    {"up", TParamKind::SignedHalfPoints},
};

// Lengths, picture sizes and raised or lowered positions keep their sign, so their ranges are
// symmetric: 40000 twips becomes 31680 and -40000 becomes -31680. The other kinds start at 0,
// except Percent, whose minimum of 1 keeps character scaling from reaching zero.
int32_t Clamp(TParamKind Kind, int32_t V) {
  switch (Kind) {
    case TParamKind::Twips:
      return ClampRange(V, -kRTFMaxTwips, kRTFMaxTwips);
    case TParamKind::PictureSize:
      return ClampRange(V, -kRTFMaxPictureSize, kRTFMaxPictureSize);
    case TParamKind::HalfPoints:
      return ClampRange(V, 0, kRTFMaxHalfPoints);
    case TParamKind::SignedHalfPoints:
      return ClampRange(V, -kRTFMaxHalfPoints, kRTFMaxHalfPoints);
    case TParamKind::Percent:
      return ClampRange(V, 1, 600);  // character scaling
    case TParamKind::ScalePercent:
      return ClampRange(V, 0, 10000);  // picture scaling, up to a hundredfold
    case TParamKind::Hundredths:
      return ClampRange(V, 0, 10000);  // shading in hundredths of a percent
    case TParamKind::StartNumber:
      return ClampRange(V, 0, 32767);
    case TParamKind::Count:
      return ClampRange(V, 0, 255);
    case TParamKind::BorderWidth:
      return ClampRange(V, 0, 1440);
  }
  // Not reached for the listed kinds; a kind added without its own case would pass through
  // unclamped.
  return V;
}

}  // namespace

// lower_bound gives the first entry not below Keyword, which for a word without a range is merely
// its neighbour: "f" stops at "fi". The exact comparison afterwards is what keeps a font number
// from being clamped as an indent.
int32_t ClampKeywordParam(std::string_view Keyword, int32_t Param) {
  const auto* End = std::end(kRanges);
  const auto* It = std::lower_bound(std::begin(kRanges), End, Keyword,
                                    [](const TParamRange& R, std::string_view K) {
                                      return Compare(R.Keyword, K) < 0;
                                    });
  // The end test must come first: a word sorting after "up" leaves It past the last entry, where
  // there is no Keyword to read.
  if (It == End || Compare(It->Keyword, Keyword) != 0) return Param;
  return Clamp(It->Kind, Param);
}

std::span<const TQLRTFsymbol> KeywordTable() { return kKeywords; }

int FindKeyword(std::string_view Keyword) {
  // memcmp compares unsigned bytes: capitals sort before small letters, as in the table.
  int lo = 0, hi = static_cast<int>(std::size(kKeywords)) - 1;
  // The bounds are signed because hi drops to -1 when the word sorts before the first record;
  // that, like an empty table, ends the loop with "not found".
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
