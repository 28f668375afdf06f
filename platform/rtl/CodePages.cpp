// Code-page conversion over iconv. Single-byte code pages are turned into a 256-entry
// table once per process; multi-byte code pages go through iconv with a converter kept
// per thread.
#include "platform/rtl/CodePages.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vellumo {

namespace {

// SingleByte picks the route: true uses a prebuilt 256-entry table, false runs iconv on each text.
struct TCodePageInfo {
  uint32_t CodePage;
  const char* IconvName;
  bool SingleByte;
};

// The pages that iconv serves. UTF-8, UTF-16 and the symbol page are not listed because code below
// converts them itself, so callers must handle those before looking here.
const TCodePageInfo kCodePages[] = {
    {437, "CP437", true},         {737, "CP737", true},
    {775, "CP775", true},         {850, "CP850", true},
    {852, "CP852", true},         {855, "CP855", true},
    {857, "CP857", true},         {860, "CP860", true},
    {861, "CP861", true},         {862, "CP862", true},
    {863, "CP863", true},         {864, "CP864", true},
    {865, "CP865", true},         {866, "CP866", true},
    {869, "CP869", true},         {874, "CP874", true},
    {932, "CP932", false},        {936, "CP936", false},
    {949, "CP949", false},        {950, "CP950", false},
    {1250, "CP1250", true},       {1251, "CP1251", true},
    {1252, "CP1252", true},       {1253, "CP1253", true},
    {1254, "CP1254", true},       {1255, "CP1255", true},
    {1256, "CP1256", true},       {1257, "CP1257", true},
    {1258, "CP1258", true},       {1361, "JOHAB", false},
    {10000, "MACINTOSH", true},   {10007, "MAC-CYRILLIC", true},
    {10017, "MAC-UK", true},      {10029, "MAC-CENTRALEUROPE", true},
    {10079, "MAC-IS", true},      {20127, "ASCII", true},
    {20866, "KOI8-R", true},      {21866, "KOI8-U", true},
    {28591, "ISO-8859-1", true},  {28592, "ISO-8859-2", true},
    {28593, "ISO-8859-3", true},  {28594, "ISO-8859-4", true},
    {28595, "ISO-8859-5", true},  {28596, "ISO-8859-6", true},
    {28597, "ISO-8859-7", true},  {28598, "ISO-8859-8", true},
    {28599, "ISO-8859-9", true},  {28603, "ISO-8859-13", true},
    {28605, "ISO-8859-15", true}, {50220, "ISO-2022-JP", false},
    {51932, "EUC-JP", false},     {51949, "EUC-KR", false},
    {54936, "GB18030", false},
};

// Expects a number that ResolveCodePage has already turned into a real page; null when the table
// does not list it.
const TCodePageInfo* FindCodePage(uint32_t cp) {
  for (const auto& i : kCodePages)
    if (i.CodePage == cp) return &i;
  return nullptr;
}

[[noreturn]] void UnknownCodePage(uint32_t cp) {
  throw ECodePageError("Unsupported code page " + std::to_string(cp));
}

// One iconv converter; closed with its holder.
class TIconv {
 public:
  // iconv_open reports failure as (iconv_t)-1 and not as null, so whoever makes a converter must
  // ask Valid before using it.
  TIconv(const char* to, const char* from) : FCd(iconv_open(to, from)) {}
  ~TIconv() {
    if (Valid()) iconv_close(FCd);
  }
  // A copy would close the same descriptor twice.
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return FCd; }
  // With no input and no output, iconv only returns to its initial shift state.
  void Reset() { iconv(FCd, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t FCd;
};

// Converters of this thread, by code page and direction.
TIconv& ThreadConverter(const TCodePageInfo& info, bool toWide) {
  // A converter carries shift state between calls, so threads must not share one; a map per thread
  // needs no lock.
  thread_local std::unordered_map<uint64_t, std::unique_ptr<TIconv>> converters;
  // The lowest bit holds the direction: page 932 gives key 1865 for decoding and 1864 for
  // encoding.
  uint64_t key = (uint64_t(info.CodePage) << 1) | (toWide ? 1 : 0);
  auto& slot = converters[key];
  if (!slot) {
    slot = toWide ? std::make_unique<TIconv>("UTF-16LE", info.IconvName)
                  : std::make_unique<TIconv>(info.IconvName, "UTF-16LE");
    if (!slot->Valid()) {
      slot.reset();
      // The empty slot is removed before raising, so the map holds no null converters and a later
      // call tries again.
      converters.erase(key);
      UnknownCodePage(info.CodePage);
    }
  }
  // An earlier conversion may have left a shift state or an unfinished character behind; each use
  // starts clean.
  slot->Reset();
  return *slot;
}

// Decoding table of a single-byte code page plus its reverse.
struct TSingleByteTable {
  // Each byte has an entry here, real or substitute; Defined tells which ones iconv really
  // decoded.
  std::array<char16_t, 256> ToWide{};
  std::array<bool, 256> Defined{};
  std::unordered_map<char16_t, uint8_t> FromWide;
};

const TSingleByteTable& SingleByteTable(const TCodePageInfo& info) {
  static std::mutex m;
  static std::unordered_map<uint32_t, std::unique_ptr<TSingleByteTable>> tables;
  // The lock covers looking up and building. A finished table is not changed again and sits behind
  // a unique_ptr, so the returned reference stays valid without the lock, even when the map grows.
  std::lock_guard<std::mutex> g(m);
  auto& slot = tables[info.CodePage];
  if (slot) return *slot;
  auto t = std::make_unique<TSingleByteTable>();
  TIconv cd("UTF-16LE", info.IconvName);
  if (!cd.Valid()) {
    tables.erase(info.CodePage);
    UnknownCodePage(info.CodePage);
  }
  for (int b = 0; b < 256; ++b) {
    // Each byte is decoded on its own, with nothing carried over from the one before.
    cd.Reset();
    char in = static_cast<char>(b);
    char out[16];
    char* ip = &in;
    size_t il = 1;
    char* op = out;
    size_t ol = sizeof(out);
    size_t r = iconv(cd.Get(), &ip, &il, &op, &ol);
    // A converter may hold a character back to see whether a combining mark follows; without the
    // flush such a byte would look undefined.
    if (r != static_cast<size_t>(-1)) iconv(cd.Get(), nullptr, nullptr, &op, &ol);  // flush
    size_t n = sizeof(out) - ol;
    // Only a byte that gives exactly one UTF-16 unit counts as defined. In page 1252, byte 0x80
    // comes out as AC 20, which is joined to U+20AC.
    if (r != static_cast<size_t>(-1) && il == 0 && n == 2) {
      t->ToWide[b] = static_cast<char16_t>(uint8_t(out[0]) | (uint8_t(out[1]) << 8));
      t->Defined[b] = true;
    } else {
      // An undefined byte from 0x80 to 0x9F maps to the control character of the same number, so
      // it survives a round trip. Other undefined bytes become U+FFFD.
      t->ToWide[b] = (b >= 0x80 && b <= 0x9F) ? static_cast<char16_t>(b) : u'\uFFFD';
    }
  }
  for (int b = 255; b >= 0; --b) {
    // Substitutes of U+FFFD stay out of the reverse map; otherwise U+FFFD would encode to an
    // undefined byte instead of the default character.
    if (!t->Defined[b] && t->ToWide[b] == u'\uFFFD') continue;
    t->FromWide[t->ToWide[b]] = static_cast<uint8_t>(b);  // the lowest byte wins
  }
  // The table enters the map only when complete, so an exception while building leaves an empty
  // slot that the next call fills.
  slot = std::move(t);
  return *slot;
}

// Splits a code point above 0xFFFF into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
// upper bits 0x3D give D83D and lower bits 0x200 give DE00.
void AppendCodePoint(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// Decodes in rounds of up to 4096 output bytes. Bad input does not raise: it costs one U+FFFD for
// each byte skipped.
std::u16string DecodeMultiByte(const TCodePageInfo& info, std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  TIconv& cd = ThreadConverter(info, true);
  std::vector<char> buf(4096);
  char* ip = const_cast<char*>(bytes.data());
  size_t il = bytes.size();
  while (il > 0) {
    char* op = buf.data();
    size_t ol = buf.size();
    // iconv moves ip and il past what it consumed, so after an error ip points at the offending
    // byte.
    size_t r = iconv(cd.Get(), &ip, &il, &op, &ol);
    size_t n = buf.size() - ol;
    for (size_t k = 0; k + 1 < n; k += 2)
      out.push_back(static_cast<char16_t>(uint8_t(buf[k]) | (uint8_t(buf[k + 1]) << 8)));
    if (r != static_cast<size_t>(-1)) break;
    // The output buffer was full; its units are already taken over, so the next round goes on with
    // the remaining input.
    if (errno == E2BIG) continue;
    // EILSEQ: a byte that cannot start a character here; EINVAL: a character cut off
    // at the end. Either way one replacement for the byte, then on with the next.
    out.push_back(u'\uFFFD');
    ++ip;
    --il;
    // The failed sequence must not influence how the next byte is read.
    cd.Reset();
  }
  char* op = buf.data();
  size_t ol = buf.size();
  // Fetches a last character the converter may still hold back after the input has run out.
  iconv(cd.Get(), nullptr, nullptr, &op, &ol);
  for (size_t k = 0; k + 1 < buf.size() - ol; k += 2)
    out.push_back(static_cast<char16_t>(uint8_t(buf[k]) | (uint8_t(buf[k + 1]) << 8)));
  return out;
}

// Encodes in rounds like DecodeMultiByte. It only sets usedDefault and does not clear it, so the
// caller must start it at false.
std::string EncodeMultiByte(const TCodePageInfo& info, std::u16string_view text, bool& usedDefault,
                            char defaultChar) {
  std::string out;
  out.reserve(text.size() * 2);
  TIconv& cd = ThreadConverter(info, false);
  std::vector<char> buf(4096);
  char* ip = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
  size_t il = text.size() * 2;
  // iconv reads UTF-16LE bytes; the string's code units are in host order.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "UTF-16LE input needs a little-endian host");
  while (il > 0) {
    char* op = buf.data();
    size_t ol = buf.size();
    size_t r = iconv(cd.Get(), &ip, &il, &op, &ol);
    // Output is taken before the result is checked, because iconv may have converted a good
    // stretch before it stopped at a character.
    out.append(buf.data(), buf.size() - ol);
    if (r != static_cast<size_t>(-1)) {
      if (r > 0) usedDefault = true;  // iconv replaced something itself
      break;
    }
    if (errno == E2BIG) continue;
    // A character the code page cannot hold, or a lone surrogate.
    out.push_back(defaultChar);
    usedDefault = true;
    // The skip is counted in bytes: 2 for a single unit, 4 for a whole surrogate pair, so that one
    // character gives one default character.
    size_t skip = 2;
    const char16_t* cu = reinterpret_cast<const char16_t*>(ip);
    if (il >= 4 && cu[0] >= 0xD800 && cu[0] <= 0xDBFF && cu[1] >= 0xDC00 && cu[1] <= 0xDFFF)
      skip = 4;
    skip = std::min(skip, il);
    ip += skip;
    il -= skip;
    cd.Reset();
  }
  char* op = buf.data();
  size_t ol = buf.size();
  iconv(cd.Get(), nullptr, nullptr, &op, &ol);  // the shift back to ASCII of stateful pages
  out.append(buf.data(), buf.size() - ol);
  return out;
}

// Joins byte pairs as they come: 41 00 is U+0041 in little-endian order and U+4100 in big-endian.
// A byte order mark stays in the text as U+FEFF, and surrogates are not checked for pairing.
std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string out;
  out.reserve(bytes.size() / 2 + 1);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
    out.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  // An odd last byte is half a unit and shows up as one replacement.
  if (bytes.size() % 2) out.push_back(u'\uFFFD');
  return out;
}

// Changes ASCII letters only, so the match of code page names does not depend on the process
// locale.
std::string Lower(std::string_view s) {
  std::string r;
  for (char c : s) r.push_back((c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c);
  return r;
}

}  // namespace

// The system pages are fixed numbers and are not taken from the host's settings, which keeps
// conversions the same on each machine.
uint32_t GetACP() { return 1252; }
uint32_t GetOEMCP() { return 437; }

// Turns the symbolic pages into real ones. Other numbers pass through unchecked, so the result may
// still be a page that is not supported.
uint32_t ResolveCodePage(uint32_t CodePage) {
  switch (CodePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
      return GetACP();
    case CP_OEMCP:
      return GetOEMCP();
    case CP_MACCP:
      return 10000;
    default:
      return CodePage;
  }
}

// Tells whether the number is known here. The host's iconv is not asked, so a conversion can still
// raise ECodePageError when iconv lacks the page.
bool IsValidCodePage(uint32_t CodePage) {
  uint32_t cp = ResolveCodePage(CodePage);
  return cp == CP_UTF8 || cp == CP_UTF16LE || cp == CP_UTF16BE || cp == CP_SYMBOL ||
         FindCodePage(cp) != nullptr;
}

// True only for the pages built of one-byte and two-byte characters with a lead byte. Other
// multi-byte pages of the table, such as 54936 and 51932, give false.
bool IsDBCSCodePage(uint32_t CodePage) {
  uint32_t cp = ResolveCodePage(CodePage);
  return cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1361;
}

// Decodes strictly and does not raise. After a bad sequence it advances by a single byte, so the
// encoded surrogate ED A0 80 gives three replacements.
std::u16string Utf8ToWide(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  while (i < n) {
    uint8_t b = uint8_t(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int len = 0;
    // min is the smallest code point that needs this length. It rejects overlong forms: E0 80 80
    // decodes to 0, below 0x800.
    char32_t c = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF)
      len = 2, c = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
      len = 3, c = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
      len = 4, c = b & 0x07, min = 0x10000;
    // Bytes such as 0x80, 0xC0 or 0xF5 cannot start a character and leave len at 0; a sequence cut
    // off at the end of the text fails here too.
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      uint8_t t = uint8_t(s[i + k]);
      if ((t & 0xC0) != 0x80)
        ok = false;
      else
        c = (c << 6) | (t & 0x3F);
    }
    if (ok && (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(u'\uFFFD');  // one replacement per byte that starts no character
      ++i;
      continue;
    }
    // For example E2 82 AC gives 0x2000 + 0x80 + 0x2C, which is U+20AC.
    AppendCodePoint(out, c);
    i += len;
  }
  return out;
}

std::string WideToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() * 3 / 2 + 1);
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // Reverses the split of AppendCodePoint: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
      // written below as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      // The low half is used up as well, so the loop must not meet it again as a lone surrogate.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Picks the converter for the resolved page. Bad bytes do not raise; only a page that is unknown,
// or that iconv cannot open, does.
std::u16string MultiByteToWide(uint32_t CodePage, std::string_view Bytes) {
  uint32_t cp = ResolveCodePage(CodePage);
  if (cp == CP_UTF8) return Utf8ToWide(Bytes);
  if (cp == CP_UTF16LE || cp == CP_UTF16BE) return DecodeUtf16(Bytes, cp == CP_UTF16BE);
  if (cp == CP_SYMBOL) {
    std::u16string out;
    out.reserve(Bytes.size());
    // Symbol bytes move to the private range U+F000 to U+F0FF, so 0x41 becomes U+F041.
    for (char b : Bytes) out.push_back(static_cast<char16_t>(0xF000 + uint8_t(b)));
    return out;
  }
  const TCodePageInfo* info = FindCodePage(cp);
  // The message names the number the caller passed, not the resolved one.
  if (!info) UnknownCodePage(CodePage);
  if (!info->SingleByte) return DecodeMultiByte(*info, Bytes);
  const TSingleByteTable& t = SingleByteTable(*info);
  std::u16string out(Bytes.size(), u'\0');
  // One byte gives exactly one unit, so positions in the bytes and in the text match.
  for (size_t i = 0; i < Bytes.size(); ++i) out[i] = t.ToWide[uint8_t(Bytes[i])];
  return out;
}

// The inverse of MultiByteToWide. UsedDefaultChar reports whether a character was lost. For the
// UTF-8 and UTF-16 pages it is false, even where WideToUtf8 replaced a lone surrogate with U+FFFD.
std::string WideToMultiByte(uint32_t CodePage, std::u16string_view Text, bool* UsedDefaultChar,
                            char DefaultChar) {
  bool used = false;
  uint32_t cp = ResolveCodePage(CodePage);
  std::string out;
  if (cp == CP_UTF8) {
    out = WideToUtf8(Text);
  } else if (cp == CP_UTF16LE || cp == CP_UTF16BE) {
    out.reserve(Text.size() * 2);
    for (char16_t c : Text) {
      char hi = char(c >> 8), lo = char(c & 0xFF);
      if (cp == CP_UTF16BE)
        out.push_back(hi), out.push_back(lo);
      else
        out.push_back(lo), out.push_back(hi);
    }
  } else if (cp == CP_SYMBOL) {
    out.reserve(Text.size());
    // Both plain and private-range units are accepted, so U+0041 and U+F041 each give byte 0x41.
    // Here each half of a surrogate pair gets its own default character.
    for (char16_t c : Text) {
      if (c < 0x100)
        out.push_back(char(c));
      else if (c >= 0xF000 && c <= 0xF0FF)
        out.push_back(char(c - 0xF000));
      else
        out.push_back(DefaultChar), used = true;
    }
  } else {
    const TCodePageInfo* info = FindCodePage(cp);
    if (!info) UnknownCodePage(CodePage);
    if (!info->SingleByte) {
      out = EncodeMultiByte(*info, Text, used, DefaultChar);
    } else {
      const TSingleByteTable& t = SingleByteTable(*info);
      out.reserve(Text.size());
      for (size_t i = 0; i < Text.size(); ++i) {
        char16_t c = Text[i];
        // A shortcut past the map lookup for ASCII, taken only when the page really gives that
        // byte its ASCII meaning.
        if (c < 0x80 && t.Defined[c] && t.ToWide[c] == c) {
          out.push_back(char(c));
          continue;
        }
        auto it = t.FromWide.find(c);
        if (it != t.FromWide.end()) {
          out.push_back(char(it->second));
          continue;
        }
        out.push_back(DefaultChar);
        used = true;
        // A surrogate pair is one character: one default character for both halves.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
            Text[i + 1] <= 0xDFFF)
          ++i;
      }
    }
  }
  // The pointer may be null when the caller does not care about losses.
  if (UsedDefaultChar) *UsedDefaultChar = used;
  return out;
}

// The length in bytes of the first character: 0 for an empty text or a leading NUL, and otherwise
// at least 1 and at most the bytes given, so a caller can step by it. Only the lead byte decides;
// the trail bytes are not validated.
size_t CharByteLength(uint32_t CodePage, std::string_view Bytes) {
  if (Bytes.empty() || Bytes[0] == 0) return 0;
  uint32_t cp = ResolveCodePage(CodePage);
  uint8_t b = uint8_t(Bytes[0]);
  size_t len = 1;
  if (cp == CP_UTF8) {
    if (b >= 0xC0 && b <= 0xDF)
      len = 2;
    else if (b >= 0xE0 && b <= 0xEF)
      len = 3;
    else if (b >= 0xF0 && b <= 0xF7)
      len = 4;
    // A character cut off at the end counts as the bytes that are left: E2 82 alone gives 2.
    return std::min(len, Bytes.size());
  }
  bool lead = false;
  // Which bytes lead a pair differs by page: 0xB1 is a whole character in 932 but a lead byte in
  // 936. Pages not listed count one byte per character.
  switch (cp) {
    case 932:
      lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
      break;
    case 936:
    case 949:
    case 950:
      lead = b >= 0x81 && b <= 0xFE;
      break;
    case 1361:
      lead = (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
      break;
    default:
      break;
  }
  // A lead byte with nothing after it, or with a NUL, counts as one byte, so stepping does not
  // jump over a terminator.
  return (lead && Bytes.size() >= 2 && Bytes[1] != 0) ? 2 : 1;
}

namespace {

// Font character sets with their code page and the language a font of that set is taken to
// write (1024 where the set names no language). Charset 1 (the default set) and 255 (OEM)
// stand for the system's ANSI and OEM pages, 77 for the Macintosh page.
struct TCharsetInfo {
  uint8_t Charset;
  // May be a symbolic page, so readers pass it through ResolveCodePage before comparing or
  // returning it.
  uint32_t CodePage;
  uint16_t Language;
};
// The order matters to CodePageToCharset, which takes the first row with a matching page.
constexpr TCharsetInfo kCharsets[] = {
    {0, 1252, 0},      {1, CP_ACP, 0},    {2, CP_SYMBOL, 1024},  {77, CP_MACCP, 1024},
    {128, 932, 1041},  {129, 949, 1042},  {130, 1361, 2066},     {134, 936, 2052},
    {136, 950, 1028},  {161, 1253, 1032}, {162, 1254, 1055},     {163, 1258, 1066},
    {177, 1255, 1037}, {178, 1256, 0},    {186, 1257, 0},        {204, 1251, 1049},
    {222, 874, 1054},  {238, 1250, 0},    {255, CP_OEMCP, 1024},
};

const TCharsetInfo* FindCharset(uint8_t Charset) {
  for (const TCharsetInfo& c : kCharsets)
    if (c.Charset == Charset) return &c;
  return nullptr;
}

}  // namespace

// A character set that is not listed falls back to the ANSI page, 1252. Set 77 resolves to 10000.
uint32_t CharsetToCodePage(uint8_t Charset) {
  const TCharsetInfo* c = FindCharset(Charset);
  return c ? ResolveCodePage(c->CodePage) : GetACP();
}

// Set 1 is passed over because it shares page 1252 with set 0, the more definite answer. Page 437
// gives 255, and a page without a set of its own, such as UTF-8, gives 0.
uint8_t CodePageToCharset(uint32_t CodePage) {
  uint32_t cp = ResolveCodePage(CodePage);
  for (const TCharsetInfo& c : kCharsets)
    if (c.Charset != 1 && ResolveCodePage(c.CodePage) == cp) return c.Charset;
  return 0;
}

// A listed set may return 0, which differs from the 1024 given for a set that is not listed.
uint16_t CharsetToLanguage(uint8_t Charset) {
  const TCharsetInfo* c = FindCharset(Charset);
  return c ? c->Language : 1024;
}

// Reads text under an unknown page number as 1252 instead of raising. The empty test comes first,
// so no converter or table is built for an empty text.
std::u16string MultiByteToWideWithFallback(uint32_t CodePage, std::string_view Bytes) {
  if (Bytes.empty()) return {};
  if (IsValidCodePage(CodePage)) return MultiByteToWide(CodePage, Bytes);
  return MultiByteToWide(CP_ACP, Bytes);
}

// The encoding counterpart of MultiByteToWideWithFallback. It asks for no loss report, so the
// caller does not learn of replaced characters.
std::string WideToMultiByteWithFallback(uint32_t CodePage, std::u16string_view Text) {
  if (Text.empty()) return {};
  if (IsValidCodePage(CodePage)) return WideToMultiByte(CodePage, Text);
  return WideToMultiByte(CP_ACP, Text);
}

// Finds the page for a charset label, or 0 when none fits. Blanks and quotes around it are dropped
// and case is ignored: a quoted "Shift_JIS" is looked up as shift_jis and gives 932.
uint32_t CodePageFromName(std::string_view Name) {
  size_t a = 0, b = Name.size();
  while (a < b && (Name[a] == ' ' || Name[a] == '\t' || Name[a] == '"' || Name[a] == '\'')) ++a;
  while (b > a &&
         (Name[b - 1] == ' ' || Name[b - 1] == '\t' || Name[b - 1] == '"' || Name[b - 1] == '\''))
    --b;
  std::string n = Lower(Name.substr(a, b - a));
  // Compared with the lower-cased label as a whole, so new entries must be in lower case.
  static const struct {
    const char* Name;
    uint32_t CodePage;
  } names[] = {
      {"utf-8", 65001},        {"utf8", 65001},       {"unicode-1-1-utf-8", 65001},
      {"utf-16", 1200},        {"utf-16le", 1200},    {"unicode", 1200},
      {"utf-16be", 1201},      {"unicodefffe", 1201}, {"us-ascii", 20127},
      {"ascii", 20127},        {"iso-8859-1", 28591}, {"latin1", 28591},
      {"iso_8859-1", 28591},   {"iso-8859-2", 28592}, {"latin2", 28592},
      {"iso-8859-3", 28593},   {"iso-8859-4", 28594}, {"iso-8859-5", 28595},
      {"iso-8859-6", 28596},   {"iso-8859-7", 28597}, {"iso-8859-8", 28598},
      {"iso-8859-8-i", 28598}, {"iso-8859-9", 28599}, {"iso-8859-13", 28603},
      {"iso-8859-15", 28605},  {"latin-9", 28605},    {"shift_jis", 932},
      {"shift-jis", 932},      {"sjis", 932},         {"x-sjis", 932},
      {"windows-31j", 932},    {"ms_kanji", 932},     {"csshiftjis", 932},
      {"euc-jp", 51932},       {"x-euc-jp", 51932},   {"iso-2022-jp", 50220},
      {"gb2312", 936},         {"gbk", 936},          {"x-gbk", 936},
      {"csgb2312", 936},       {"gb18030", 54936},    {"big5", 950},
      {"x-x-big5", 950},       {"cn-big5", 950},      {"euc-kr", 949},
      {"ks_c_5601-1987", 949}, {"korean", 949},       {"johab", 1361},
      {"koi8-r", 20866},       {"koi8r", 20866},      {"koi8-u", 21866},
      {"tis-620", 874},        {"windows-874", 874},  {"macintosh", 10000},
      {"x-mac-roman", 10000},  {"ibm437", 437},       {"cp437", 437},
      {"ibm850", 850},         {"cp850", 850},        {"ibm866", 866},
      {"cp866", 866},
  };
  for (const auto& e : names)
    if (n == e.Name) return e.CodePage;
  // windows-125x, cp125x, x-cp125x
  for (const char* prefix : {"windows-", "cp", "x-cp", "ms-"}) {
    std::string p = prefix;
    // At least one character must follow the prefix, so a bare "cp" does not match.
    if (n.size() > p.size() && n.compare(0, p.size(), p) == 0) {
      uint32_t v = 0;
      bool digits = true;
      for (size_t i = p.size(); i < n.size(); ++i) {
        // Checking v before it grows keeps it at or below 1000009, so a long run of digits cannot
        // overflow.
        if (n[i] < '0' || n[i] > '9' || v > 100000) {
          digits = false;
          break;
        }
        v = v * 10 + uint32_t(n[i] - '0');
      }
      // Only pages of the iconv table count: "windows-1251" gives 1251, while an unlisted number
      // goes on to the next prefix and finally to 0.
      if (digits && FindCodePage(v)) return v;
    }
  }
  return 0;
}

}  // namespace vellumo
