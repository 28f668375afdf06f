// List bullets written in symbol faces. Word files name a bullet by a symbol face and the
// face's own code, stored at F000 + the code (sometimes as the bare code). Those faces are
// seldom installed and the code is private use, so a label left as it stands shows nothing.
// The common bullets become the Unicode characters they show, which installed faces draw.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace vellumo::kvconv {

namespace symbolbullets {

struct TSymbolBullet {
  char16_t Code;  // the face's own code (0x20..0xFF)
  char16_t Unicode;
};

// Sorted by code.
inline constexpr TSymbolBullet kSymbolFace[] = {
    {0x2A, 0x2217},  // asterisk operator
    {0x2D, 0x2212},  // minus
    {0xA7, 0x2663},  // club
    {0xA8, 0x2666},  // diamond
    {0xA9, 0x2665},  // heart
    {0xAA, 0x2660},  // spade
    {0xAE, 0x2192},  // arrow right
    {0xB0, 0x00B0},  // degree
    {0xB7, 0x2022},  // bullet
    {0xD7, 0x22C5},  // dot operator
    {0xDE, 0x21D2},  // double arrow right
    {0xE0, 0x25CA},  // lozenge
};

inline constexpr TSymbolBullet kWingdingsFace[] = {
    {0x6C, 0x25CF},  // black circle
    {0x6E, 0x25A0},  // black square
    {0x6F, 0x25A1},  // white square
    {0x71, 0x2751},  // shadowed white square
    {0x75, 0x25C6},  // black diamond
    {0x76, 0x2756},  // black diamond minus white X
    {0xA1, 0x25CB},  // white circle
    {0xA7, 0x25AA},  // small black square
    {0xA8, 0x25FB},  // white medium square
    {0xD8, 0x27A2},  // three-D arrowhead
    {0xE8, 0x2794},  // heavy wide-headed arrow
    {0xFB, 0x2717},  // ballot X
    {0xFC, 0x2713},  // check mark
    {0xFD, 0x2612},  // ballot box with X
    {0xFE, 0x2611},  // ballot box with check
};

// The bullet face of the office suites' own symbol font (written "starbats" in Word files).
inline constexpr TSymbolBullet kStarbatsFace[] = {
    {0x95, 0x2022},  // bullet
};

template <size_t N>
inline char16_t Find(const TSymbolBullet (&Table)[N], char16_t Code) {
  const auto It = std::lower_bound(Table, Table + N, Code,
                                   [](const TSymbolBullet& B, char16_t C) { return B.Code < C; });
  return It != Table + N && It->Code == Code ? It->Unicode : 0;
}

}  // namespace symbolbullets

// The character that shows bullet Ch written in face FontName: a known bullet of the
// Symbol, Wingdings or the suites' symbol faces becomes its Unicode character; any other
// private-use character of a bullet label becomes "•" (a bullet shown rather than none);
// everything else stays as it is.
inline char16_t MapSymbolBulletChar(const std::string& FontName, char16_t Ch) {
  using namespace symbolbullets;
  std::string Face = FontName;
  std::transform(Face.begin(), Face.end(), Face.begin(),
                 [](unsigned char C) { return char(std::tolower(C)); });
  const bool Private = Ch >= 0xE000 && Ch <= 0xF8FF;
  const char16_t Code = Ch >= 0xF020 && Ch <= 0xF0FF ? char16_t(Ch - 0xF000) : Ch;
  char16_t U = 0;
  if (Code >= 0x20 && Code <= 0xFF) {
    if (Face == "symbol")
      U = Find(kSymbolFace, Code);
    else if (Face == "wingdings")
      U = Find(kWingdingsFace, Code);
    else if (Face == "starbats" || Face == "starsymbol" || Face == "opensymbol")
      U = Find(kStarbatsFace, Code);
  }
  if (U) return U;
  return Private ? char16_t(0x2022) : Ch;
}

// A bullet label's text with its one symbol character mapped (longer texts are kept).
inline std::u16string MapSymbolBullet(const std::string& FontName, const std::u16string& Text) {
  if (Text.size() != 1) return Text;
  return std::u16string(1, MapSymbolBulletChar(FontName, Text[0]));
}

}  // namespace vellumo::kvconv
