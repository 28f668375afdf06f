/*
 * Changes letter case one UTF-16 code unit at a time, so a text keeps its length. ASCII letters
 * are shifted by 32 and the rest go through the C library's tables. Byte text takes a detour
 * through UTF-16 and back. Comparison upper-cases both sides with the same helper, so it agrees
 * with the upper-casing functions.
 */
#include "platform/rtl/CharCase.h"

#include <locale.h>
#include <wctype.h>

#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

locale_t CaseLocale() {
  // Made once and kept for the life of the process; C.UTF-8 is part of the C library.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    // With the plain "C" locale only ASCII letters have case, so other letters would stay as they
    // are.
    if (!l) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

char16_t Upper(char16_t C) {
  if (C < 0x80) return (C >= u'a' && C <= u'z') ? static_cast<char16_t>(C - 32) : C;
  if (C >= 0xD800 && C <= 0xDFFF) return C;
  wint_t u = towupper_l(static_cast<wint_t>(C), CaseLocale());
  // A capital beyond 0xFFFF would not fit in one unit, so the character is kept.
  return u <= 0xFFFF ? static_cast<char16_t>(u) : C;
}

char16_t Lower(char16_t C) {
  if (C < 0x80) return (C >= u'A' && C <= u'Z') ? static_cast<char16_t>(C + 32) : C;
  if (C >= 0xD800 && C <= 0xDFFF) return C;
  wint_t l = towlower_l(static_cast<wint_t>(C), CaseLocale());
  return l <= 0xFFFF ? static_cast<char16_t>(l) : C;
}

}  // namespace

void CharUpperBuffW(char16_t* Buffer, size_t Length) {
  for (size_t i = 0; i < Length; ++i) Buffer[i] = Upper(Buffer[i]);
}

void CharUpperBuffA(char* Buffer, size_t Length) {
  for (size_t i = 0; i < Length; ++i) {
    char c = Buffer[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (c >= 'a' && c <= 'z') Buffer[i] = static_cast<char>(c - 32);
      continue;
    }
    std::u16string w = MultiByteToWide(CP_ACP, std::string_view(&Buffer[i], 1));
    if (w.size() != 1) continue;
    char16_t up = Upper(w[0]);
    if (up == w[0]) continue;
    bool lost = false;
    // For example 0xE9 becomes U+00E9, then U+00C9, then byte 0xC9.
    std::string back = WideToMultiByte(CP_ACP, std::u16string_view(&up, 1), &lost);
    if (!lost && back.size() == 1) Buffer[i] = back[0];
  }
}

std::u16string WideUpperCase(std::u16string_view S) {
  std::u16string out(S);
  CharUpperBuffW(out.data(), out.size());
  return out;
}

std::u16string WideLowerCase(std::u16string_view S) {
  std::u16string out(S);
  for (char16_t& C : out) C = Lower(C);
  return out;
}

int AnsiCompareText(std::u16string_view A, std::u16string_view B) {
  size_t n = A.size() < B.size() ? A.size() : B.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t a = Upper(A[i]), b = Upper(B[i]);
    // Order follows the capitals: '_' (0x5F) sorts after 'a', compared as 0x41.
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

}  // namespace vellumo
