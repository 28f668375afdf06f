// Right-to-left text of PDF pages: a page draws it in visual order (left to right on the
// page); the document keeps it in reading order.
#include <algorithm>

#include "convert/analysis/kvAnalyzer.h"

namespace vellumo::kvconv::analysis {

namespace {

bool IsDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9); }

// Letters of the left-to-right scripts (Latin, Greek, Cyrillic and the rest outside the
// right-to-left blocks and the punctuation and symbol blocks).
bool IsStrongLeftToRight(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return true;
  if (c < 0xC0) return false;
  if (c == 0xD7 || c == 0xF7) return false;
  if (IsStrongRightToLeft(c)) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols, arrows
  if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
  if (c >= 0xFE00 && c <= 0xFE0F) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return true;
}

}  // namespace

bool IsStrongRightToLeft(char16_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF);
}

bool HasLeftToRightLetter(const std::u16string& Text) {
  return std::any_of(Text.begin(), Text.end(), IsStrongLeftToRight);
}

bool IsRightToLeftText(const std::u16string& Text) {
  // Words, not letters, are counted: a Latin name in a Hebrew line has more letters than
  // the short words around it. On a tie the side the line starts from (its rightmost
  // letter, when it reads from the right) decides.
  // Text without a letter of a right-to-left script (nearly every line) cannot win.
  if (std::none_of(Text.begin(), Text.end(), IsStrongRightToLeft)) return false;
  size_t Rtl = 0, Ltr = 0, WordRtl = 0, WordLtr = 0;
  bool LastRtl = false;
  auto EndWord = [&]() {
    if (WordRtl + WordLtr == 0) return;
    (WordRtl >= WordLtr ? Rtl : Ltr) += 1;
    WordRtl = WordLtr = 0;
  };
  for (char16_t c : Text) {
    if (IsStrongRightToLeft(c)) {
      ++WordRtl;
      LastRtl = true;
    } else if (IsStrongLeftToRight(c)) {
      ++WordLtr;
      LastRtl = false;
    } else if (c == u' ' || c == u'\t' || c == 0xA0) {
      EndWord();
    }
  }
  EndWord();
  return Rtl > Ltr || (Rtl == Ltr && Rtl > 0 && LastRtl);
}

std::u16string VisualToLogical(const std::u16string& Visual) {
  std::u16string S(Visual.rbegin(), Visual.rend());
  // Words of left-to-right letters and numbers keep their own order, and so do runs of
  // such words: the whole text was turned round, so they are turned back.
  auto Forward = [](char16_t c) { return IsStrongLeftToRight(c) || IsDigit(c); };
  auto Neutral = [](char16_t c) {
    return c == u' ' || c == u'.' || c == u',' || c == u':' || c == u'-' || c == u'/' ||
           c == u'%' || c == u'+';
  };
  size_t i = 0;
  while (i < S.size()) {
    if (!Forward(S[i])) {
      ++i;
      continue;
    }
    // The span runs over left-to-right characters and the neutrals between them.
    size_t j = i, End = i;
    while (j < S.size() && (Forward(S[j]) || Neutral(S[j]))) {
      if (Forward(S[j])) End = j + 1;
      ++j;
    }
    std::reverse(S.begin() + static_cast<std::ptrdiff_t>(i), S.begin() + static_cast<std::ptrdiff_t>(End));
    i = End;
  }
  return S;
}

}  // namespace vellumo::kvconv::analysis
