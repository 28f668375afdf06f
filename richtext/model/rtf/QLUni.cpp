/*
 * Handles item text that is held in a byte string either as 8-bit characters or as raw UTF-16, low
 * byte first. Editing routines take 1-based character positions and turn them into byte offsets;
 * conversions between code pages pass through UTF-16. Further routines guess the encoding of a
 * stream, write text as HTML, and prepare the text an item shows on screen. Raw text of odd length
 * is refused wherever it is unpacked by QLRawToUnicodeString.
 */
#include "richtext/model/rtf/QLUni.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "richtext/model/styles/QLTextStyles.h"

namespace vellumo::rtf {

namespace {

void CheckRaw(const std::string& Raw) {
  if (Raw.size() % 2 != 0) throw EQuilletError("Can't perform Unicode operation");
}

// Byte range of characters From (1-based) .. From + Count - 1, cut to the text.
std::pair<size_t, size_t> ByteRange(const std::string& S, int32_t From, int32_t Count,
                                    bool Unicode) {
  // Positions before the text use up part of Count: From -1 and Count 4 cover characters -1..2, so
  // first is 0, last is 2 and two characters remain. The sums are done in 64 bits because From +
  // Count may exceed the 32-bit range.
  const size_t unit = Unicode ? 2 : 1;
  const int64_t length = static_cast<int64_t>(S.size() / unit);
  int64_t first = std::max<int64_t>(From, 1) - 1;
  int64_t last = std::min<int64_t>(int64_t{From} - 1 + std::max(Count, 0), length);
  // An empty range is given as offset 0, since substr and erase throw when the offset lies beyond
  // the end.
  if (first >= last) return {0, 0};
  return {static_cast<size_t>(first) * unit, static_cast<size_t>(last - first) * unit};
}

}  // namespace

int32_t QLItemTextLength(const std::string& S, bool Unicode) {
  return static_cast<int32_t>(Unicode ? S.size() / 2 : S.size());
}

std::string QLCopyItemText(const std::string& S, int32_t From, int32_t Count, bool Unicode) {
  auto [at, n] = ByteRange(S, From, Count, Unicode);
  return S.substr(at, n);
}

void QLDeleteItemText(std::string& S, int32_t From, int32_t Count, bool Unicode) {
  auto [at, n] = ByteRange(S, From, Count, Unicode);
  S.erase(at, n);
}

void QLInsertItemText(const std::string& What, std::string& S, int32_t Index, bool Unicode) {
  const size_t unit = Unicode ? 2 : 1;
  size_t at = static_cast<size_t>(std::max(Index, 1) - 1) * unit;
  // An Index past the end appends, and one below 1 inserts at the front.
  S.insert(std::min(at, S.size()), What);
}

bool QLIsSpaceAt(const std::string& S, int32_t Index, bool Unicode) {
  if (Index < 1) return false;
  if (!Unicode) return static_cast<size_t>(Index) <= S.size() && S[Index - 1] == ' ';
  // In raw text a space is the byte pair 20 00; both bytes must match, as 0x20 is also the low
  // byte of other characters, such as 0x0120.
  size_t at = static_cast<size_t>(Index - 1) * 2;
  return at + 1 < S.size() && S[at] == ' ' && S[at + 1] == 0;
}

std::u16string QLRawToUnicodeString(const std::string& Raw) {
  CheckRaw(Raw);
  std::u16string s(Raw.size() / 2, u'\0');
  // The casts to uint8_t matter: a signed low byte of 0xE9 would otherwise extend its sign and
  // overwrite the high byte.
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<char16_t>(static_cast<uint8_t>(Raw[2 * i]) |
                                 (static_cast<uint8_t>(Raw[2 * i + 1]) << 8));
  return s;
}

std::string QLUnicodeStringToRaw(const std::u16string& S) {
  std::string raw(S.size() * 2, '\0');
  for (size_t i = 0; i < S.size(); ++i) {
    raw[2 * i] = static_cast<char>(S[i] & 0xFF);
    raw[2 * i + 1] = static_cast<char>(S[i] >> 8);
  }
  return raw;
}

// Tries the requested code page, then the default one, and at last writes one "?" per byte, so
// text that is not empty never comes back empty.
std::string QLAnsiToRawUnicode(uint32_t CodePage, const std::string& S) {
  if (S.empty()) return {};
  std::u16string w;
  if (IsValidCodePage(ResolveCodePage(CodePage))) w = MultiByteToWide(CodePage, S);
  if (w.empty() && CodePage != 0) w = MultiByteToWide(0, S);
  if (w.empty()) w.assign(S.size(), u'?');
  return QLUnicodeStringToRaw(w);
}

// The same three steps as QLAnsiToRawUnicode in the other direction, with one "?" per UTF-16 unit
// as the last resort.
std::string QLRawUnicodeToAnsi(uint32_t CodePage, const std::string& Raw) {
  std::u16string w = QLRawToUnicodeString(Raw);
  if (w.empty()) return {};
  std::string a;
  if (IsValidCodePage(ResolveCodePage(CodePage))) a = WideToMultiByte(CodePage, w);
  if (a.empty() && CodePage != 0) a = WideToMultiByte(0, w);
  if (a.empty()) a.assign(w.size(), '?');
  return a;
}

std::u16string QLItemTextToUnicodeString(const std::string& S, bool Unicode, uint32_t CodePage) {
  return QLRawToUnicodeString(Unicode ? S : QLAnsiToRawUnicode(CodePage, S));
}

std::string QLUnicodeStringToItemText(const std::u16string& S, bool Unicode, uint32_t CodePage) {
  std::string raw = QLUnicodeStringToRaw(S);
  return Unicode ? raw : QLRawUnicodeToAnsi(CodePage, raw);
}

std::string QLAnsiToUTF8(uint32_t CodePage, const std::string& S) {
  if (S.empty()) return {};
  return WideToUtf8(QLRawToUnicodeString(QLAnsiToRawUnicode(CodePage, S)));
}

// Moves each byte into 0xF000..0xF0FF, the range from which QLRawToSymbolBytes takes it back: 0x41
// becomes 0xF041, raw 41 F0.
std::string QLSymbolAnsiToRawUnicode(const std::string& S) {
  std::u16string w;
  w.reserve(S.size());
  for (char c : S) w += static_cast<char16_t>(0xF000 + static_cast<uint8_t>(c));
  return QLUnicodeStringToRaw(w);
}

uint32_t QLGetKeyboardCodePage() { return GetACP(); }

bool QLIsDBCSSystem() { return IsDBCSCodePage(GetACP()); }

void QLSwapWideBytes(char16_t* P, size_t N) {
  for (size_t i = 0; i < N; ++i) P[i] = static_cast<char16_t>((P[i] >> 8) | (P[i] << 8));
}

// Moves the caller's own pointer and count past the mark. A mark read as 0xFFFE means the opposite
// byte order, so the remaining units are swapped in the caller's buffer, which must be writable.
void QLSkipUnicodeBOM(char16_t*& P, size_t& N) {
  if (N == 0) return;
  if (P[0] == 0xFEFF) {
    ++P, --N;
  } else if (P[0] == 0xFFFE) {
    ++P, --N;
    QLSwapWideBytes(P, N);
  }
}

const char16_t* QLWideStrScan(const char16_t* P, char16_t Ch, size_t Count) {
  if (!P) return nullptr;
  for (size_t i = 0; i < Count; ++i)
    if (P[i] == Ch) return P + i;
  return nullptr;
}

// std::search would report an empty Sub as found at P, so M == 0 is refused first.
const char16_t* QLWideStrPos(const char16_t* P, const char16_t* Sub, size_t N, size_t M) {
  if (!P || !Sub || M == 0 || M > N) return nullptr;
  const char16_t* end = P + N;
  const char16_t* at = std::search(P, end, Sub, Sub + M);
  return at == end ? nullptr : at;
}

// Tests in order: an odd size rules out UTF-16, a byte order mark in either order proves it, and
// otherwise a zero byte within the next 500 bytes decides for it, as Latin letters in UTF-16 have
// a zero high byte. The position is left after the bytes read, so a caller that goes on to read
// the text has to seek back.
TQLUnicodeTestResult QLDetectStreamEncoding(TStream& Stream) {
  try {
    const int64_t size = Stream.GetSize() - Stream.GetPosition();
    if (size <= 0) return qlutEmpty;
    if (size % 2 != 0) return qlutNotUnicode;
    uint8_t head[2];
    if (Stream.Read(head, 2) != 2) return qlutError;
    if ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))
      return qlutUnicode;
    uint8_t more[500];
    int64_t n = Stream.Read(more, sizeof more);
    // A negative count would turn into a huge size_t, hence the lower bound of 0.
    return std::memchr(more, 0, static_cast<size_t>(std::max<int64_t>(n, 0))) ? qlutUnicode
                                                                              : qlutAnsi;
  } catch (const std::exception&) {
    return qlutError;
  }
}

TQLUnicodeTestResult QLDetectFileEncoding(const std::string& FileName) {
  try {
    TFileStream f(FileName, fmOpenRead);
    return QLDetectStreamEncoding(f);
  } catch (const std::exception&) {
    return qlutError;
  }
}

TQLUnicodeTestResult QLDetectTextEncoding(const std::string& S) {
  // Tested on the full length, because the sample cut below is always even for longer text.
  if (S.size() % 2 != 0) return qlutNotUnicode;
  TMemoryStream m(std::vector<uint8_t>(S.begin(), S.begin() + std::min<size_t>(S.size(), 500)));
  return QLDetectStreamEncoding(m);
}

bool QLStreamHasUTF8BOM(TStream& Stream) {
  try {
    uint8_t b[3];
    return Stream.Read(b, 3) == 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
  } catch (const std::exception&) {
    return false;
  }
}

bool QLFileHasUTF8BOM(const std::string& FileName) {
  try {
    TFileStream f(FileName, fmOpenRead);
    return QLStreamHasUTF8BOM(f);
  } catch (const std::exception&) {
    return false;
  }
}

// PrevSpace carries state from one character to the next, so one variable must serve a whole text.
// It alternates plain and hard spaces, since browsers collapse runs of plain ones: three spaces
// give " ", "&nbsp;", " ".
std::string QLAnsiCharToHTML(char Ch, bool& PrevSpace, bool AsIs, bool LastSpace) {
  if (!AsIs) {
    const char* entity = Ch == '&' ? "&amp;" : Ch == '<' ? "&lt;" : Ch == '>' ? "&gt;" : nullptr;
    if (entity) {
      PrevSpace = false;
      return entity;
    }
    if (Ch == ' ') {
      if (LastSpace || PrevSpace) {
        PrevSpace = false;
        return "&nbsp;";
      }
      PrevSpace = true;
      return " ";
    }
  }
  PrevSpace = false;
  return std::string(1, Ch);
}

std::string QLHTMLEntityForChar(char16_t Ch) {
  switch (Ch) {
    case u'&':
      return "&amp;";
    case u'<':
      return "&lt;";
    case u'>':
      return "&gt;";
    case 0x00A0:
      return "&nbsp;";
    default:
      return {};
  }
}

std::string QLRawUnicodeToHTMLEntities(const std::string& Raw, bool AsIs, bool LastSpaceAsNbsp) {
  const std::u16string w = QLRawToUnicodeString(Raw);
  std::string out;
  bool prevSpace = false;
  for (size_t i = 0; i < w.size(); ++i) {
    const char16_t c = w[i];
    if (c < 128) {
      out += QLAnsiCharToHTML(static_cast<char>(c), prevSpace, AsIs,
                              LastSpaceAsNbsp && i + 1 == w.size());
    } else if (c == 0x00A0) {
      out += "&nbsp;";
    } else {
      // Written in decimal, so 0x00E9 becomes "&#233;" and the result holds only ASCII.
      out += "&#" + std::to_string(c) + ";";
      prevSpace = false;
    }
  }
  return out;
}

std::string QLRawUnicodeToHTMLUTF8(const std::string& Raw, bool AsIs, bool LastSpaceAsNbsp) {
  const std::u16string w = QLRawToUnicodeString(Raw);
  if (AsIs) return WideToUtf8(w);
  std::string out;
  std::u16string run;
  // Characters are converted in runs to keep surrogate pairs whole; each run must be flushed
  // before an entity is added, or the order would change.
  auto flush = [&] {
    out += WideToUtf8(run);
    run.clear();
  };
  bool prevSpace = false;
  for (size_t i = 0; i < w.size(); ++i) {
    const char16_t c = w[i];
    if (c == u' ') {
      if (prevSpace || (LastSpaceAsNbsp && i + 1 == w.size())) {
        flush();
        out += "&nbsp;";
        prevSpace = false;
      } else {
        run += c;
        prevSpace = true;
      }
      continue;
    }
    prevSpace = false;
    std::string entity = QLHTMLEntityForChar(c);
    if (!entity.empty()) {
      flush();
      out += entity;
    } else {
      run += c;
    }
  }
  flush();
  return out;
}

void QLGetDisplayedItemText(const std::string& S, const TCustomQLFontInfo& TextStyle, bool Unicode,
                            bool AtLineEnd, std::string& Result, int32_t& Offset1, int32_t& Offset2,
                            bool RemoveInvisible, bool ShowSoftHyphens) {
  Result = S;
  const bool caps = TextStyle.StyleEx.Has(qlfsAllCaps);
  if (!Unicode) {
    if (caps) CharUpperBuffA(Result.data(), Result.size());
    return;
  }
  std::u16string w = QLRawToUnicodeString(Result);
  if (caps) CharUpperBuffW(w.data(), w.size());
  // Soft hyphens show only if the caller asks and bit 4 of the global setting is on.
  ShowSoftHyphens = ShowSoftHyphens && (QLVisibleSpecialCharacters & (1u << 4)) != 0;
  for (size_t i = 0; i < w.size(); ++i) {
    if (w[i] == 0x2011) {
      w[i] = u'-';
    } else if (w[i] == 0x00AD) {
      // The replacements come before the removal below, so a hyphen made visible here is no longer
      // 0x00AD and survives it.
      if (AtLineEnd && i + 1 == w.size())
        w[i] = u'-';
      else if (ShowSoftHyphens)
        w[i] = 0x00AC;
    }
  }
  if (RemoveInvisible) {
    // Zero-width spaces and word joiners are drawn as nothing by the text layer here, so
    // only soft hyphens are taken out.
    for (size_t k = w.size(); k-- > 0;) {
      // Going from the end, an erase shifts only units already looked at.
      if (w[k] != 0x00AD) continue;
      w.erase(k, 1);
      const auto i = static_cast<int32_t>(k);
      // Offsets are 1-based and k is 0-based, so only a hyphen strictly before the offset moves
      // it. In "a", soft hyphen, "b", k is 1: offset 3, at "b", becomes 2, while offset 2 stays.
      if (i < Offset1 - 1) --Offset1;
      if (i < Offset2 - 1) --Offset2;
    }
  }
  Result = QLUnicodeStringToRaw(w);
}

bool QLTextInShownCase(const std::string& S, const TCustomQLFontInfo& TextStyle, bool Unicode,
                       std::string& Result) {
  // Result is left untouched here, so the caller must go on using S.
  if (!TextStyle.StyleEx.Has(qlfsAllCaps)) return false;
  Result = S;
  if (!Unicode) {
    CharUpperBuffA(Result.data(), Result.size());
    return true;
  }
  // Unit by unit, as the drawn text is upper-cased: the length stays.
  for (size_t i = 0; i + 1 < Result.size(); i += 2) {
    char16_t C = static_cast<char16_t>(uint8_t(Result[i]) | (uint8_t(Result[i + 1]) << 8));
    CharUpperBuffW(&C, 1);
    Result[i] = static_cast<char>(C & 0xFF);
    Result[i + 1] = static_cast<char>(C >> 8);
  }
  return true;
}

void QLGetDisplayedItemTextSimple(const std::string& S, const TCustomQLFontInfo& TextStyle,
                                  bool Unicode, bool AtLineEnd, std::string& Result,
                                  bool RemoveInvisible, bool ShowSoftHyphens) {
  // Placeholders: with 0 the test i < Offset - 1 never holds, so they stay 0.
  int32_t o1 = 0, o2 = 0;
  QLGetDisplayedItemText(S, TextStyle, Unicode, AtLineEnd, Result, o1, o2, RemoveInvisible,
                         ShowSoftHyphens);
}

}  // namespace vellumo::rtf
