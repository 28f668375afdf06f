/*
 * Turns 8-bit or UTF-16 text into a UTF-16 string with one code unit per input unit, so an index
 * into the result also fits the caller's advance arrays; 8-bit text goes through a table per
 * character set, built on first use and then kept.
 */
#include "richtext/layout/gi/QLTextAccess.h"

#include <array>
#include <map>
#include <mutex>

#include "platform/rtl/CodePages.h"

namespace vellumo::rtf {

namespace {

// The 256 characters of a character set's code page (a byte no single-byte conversion
// gives keeps its value).
const std::array<char16_t, 256>& CharsetTable(uint8_t Charset) {
  static std::mutex Mutex;
  // Callers read the returned reference after the lock is released; this holds because map nodes
  // stay put and no entry is erased or changed.
  static std::map<uint8_t, std::array<char16_t, 256>> Tables;
  std::lock_guard<std::mutex> Lock(Mutex);
  auto It = Tables.find(Charset);
  if (It != Tables.end()) return It->second;
  std::array<char16_t, 256> T;
  const uint32_t CodePage = vellumo::CharsetToCodePage(Charset);
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    std::u16string w = vellumo::MultiByteToWideWithFallback(CodePage, std::string_view(&c, 1));
    T[b] = w.size() == 1 ? w[0] : static_cast<char16_t>(b);
  }
  return Tables.emplace(Charset, T).first->second;
}

}  // namespace

std::u16string QLAnsiTextToUnicode(uint8_t Charset, const char* Str, int32_t Length) {
  std::u16string Out;
  if (Str == nullptr || Length <= 0) return Out;
  const std::array<char16_t, 256>& T = CharsetTable(Charset);
  Out.resize(static_cast<size_t>(Length));
  // Without the unsigned cast, byte 0xE9 would index at -23 where char is signed.
  for (int32_t i = 0; i < Length; ++i) Out[i] = T[static_cast<uint8_t>(Str[i])];
  return Out;
}

std::u16string QLTextOf(vellumo::TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode) {
  // Must precede the size_t casts, which would turn -1 into a huge length.
  if (Str == nullptr || Length <= 0) return {};
  if (Unicode)
    return std::u16string(static_cast<const char16_t*>(Str), static_cast<size_t>(Length));
  // A symbol font addresses its glyphs by byte.
  const uint8_t Charset = Canvas.Font().GetCharset();
  if (Charset == vellumo::SYMBOL_CHARSET) {
    std::u16string Out(static_cast<size_t>(Length), u'\0');
    // Byte 0xB7 becomes U+00B7; sign extension would give U+FFB7.
    for (int32_t i = 0; i < Length; ++i)
      Out[i] = static_cast<uint8_t>(static_cast<const char*>(Str)[i]);
    return Out;
  }
  return QLAnsiTextToUnicode(Charset, static_cast<const char*>(Str), Length);
}

}  // namespace vellumo::rtf
