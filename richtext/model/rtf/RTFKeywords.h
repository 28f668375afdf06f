// The RTF reader's control-word table: one constant record per known word, sorted by keyword
// in case-sensitive byte order, and the binary search over it. The table is never changed at
// run time, so readers on several threads share it safely.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vellumo::rtf {

enum class TQLRTFKeywordType : uint8_t {
  rtf_kwd_Char,      // a character: Idx is the byte given to the data handler
  rtf_kwd_WideChar,  // a Unicode character: DefValue, with Idx its 8-bit substitute (0: none)
  rtf_kwd_Dest,      // a destination: Idx is its destination code
  rtf_kwd_Prop,      // a property: Idx is its action
  rtf_kwd_Spec,      // special: Idx 0 binary data, 1 hex byte, 2 skip the group if unknown
};

enum class TQLRTFKeywordAffect : uint8_t {
  rtf_af_None,
  rtf_af_CharProp,
  rtf_af_ParaProp,
  rtf_af_BothProp,
};

struct TQLRTFsymbol {
  const char* Keyword;
  int32_t DefValue;  // the value without a parameter (always, when UseDef)
  bool UseDef;
  TQLRTFKeywordType Kwd;
  int32_t Idx;
  TQLRTFKeywordAffect AffectTo;
};

// The whole table in sorted order.
std::span<const TQLRTFsymbol> KeywordTable();
// Index of Keyword in the table, -1 when it is not a known word (case-sensitive).
int FindKeyword(std::string_view Keyword);

// The largest length in twips a control word keeps: 22 inches (1584 points), the largest
// page, indent, spacing and position a word processor offers. Thousands of such lengths add
// up without leaving 32 bits.
constexpr int32_t kRTFMaxTwips = 31680;
// The largest picture size (pixels, or hundredths of a millimetre for metafiles).
constexpr int32_t kRTFMaxPictureSize = 1 << 20;
// The largest font size in half-points (1638 points).
constexpr int32_t kRTFMaxHalfPoints = 3276;

// A control word's parameter brought into the range its kind allows: lengths in twips,
// font sizes in half-points, percentages, start numbers. Words of other
// kinds (identifiers, code pages, characters, byte counts) keep their value.
int32_t ClampKeywordParam(std::string_view Keyword, int32_t Param);

}  // namespace vellumo::rtf
