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

}  // namespace vellumo::rtf
