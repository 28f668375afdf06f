// Line-break classes and break opportunities of UTF-16 text: every code unit has one of
// 22 classes, and a pair table says whether a line may break between two neighbouring
// classes directly (0), only across spaces (1), or never (2). 8-bit text is not
// classified (it breaks at spaces only).
#pragma once

#include <cstdint>
#include <string_view>

namespace vellumo::rtf {

constexpr int QLLineBreakClassCount = 22;
extern const uint8_t QLLineBreakPairs[QLLineBreakClassCount][QLLineBreakClassCount];

// The class (0..21) of one code unit.
uint8_t QLGetLineBreakClass(char16_t Char);

// The last character that stays on the line when the character at Index (0-based, the first
// that does not fit) must go to the next one; null when the text has no opportunity before
// Index. AtEnd: the character at Index is the last of the text. Text must hold at least
// Index + 1 code units.
const char16_t* QLFindLineBreakBefore(const char16_t* Text, int32_t Index, bool AtEnd,
                                      bool SkipSpaces);

// The first opportunity in Text: the number of characters before it (trailing spaces
// excluded), -1 when it lies before the text (after the spaces that ended the previous
// one), or the length without trailing spaces when there is none (LastChar then holds the
// last character that is not a space, or a space). PrevChar (0 for none) and PrevSpace
// continue from a previous text.
int32_t QLFindLineBreakAfter(std::u16string_view Text, char16_t PrevChar, bool PrevSpace,
                             char16_t& LastChar);

}  // namespace vellumo::rtf
