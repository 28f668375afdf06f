#include "richtext/model/rtf/lexer/RTFTextEncoder.h"

#include "platform/rtl/CodePages.h"

namespace vellumo::rtf {

namespace {

const char* kHex = "0123456789abcdef";

const char* ControlWordFor(char16_t C) {
  switch (C) {
    case 149:
      return "\\bullet ";
    case 160:
      return "\\~";
    case 173:
      return "\\-";
    case 8194:
      return "{\\enspace }";
    case 8195:
      return "{\\emspace }";
    case 8197:
      return "{\\qmspace }";
    case 8204:
      return "\\zwnj";
    case 8205:
      return "\\zwj";
    case 8211:
      return "\\endash ";
    case 8212:
      return "\\emdash ";
    case 8216:
      return "\\lquote ";
    case 8217:
      return "\\rquote ";
    case 8220:
      return "\\ldblquote ";
    case 8221:
      return "\\rdblquote ";
    default:
      return nullptr;
  }
}

}  // namespace

void QLRTFEscapeChars(std::string& S, bool SpecialCodes, bool HexBraces) {
  std::string out;
  out.reserve(S.size());
  for (char ch : S) {
    // Where char is signed, bytes from 128 up would be negative and b >> 4 would index outside
    // kHex. Byte 233 gives \'e9.
    auto b = static_cast<unsigned char>(ch);
    if (b < 32 || b >= 128) {
      if (SpecialCodes && b == 149) {
        out += "\\bullet ";
      } else if (SpecialCodes && b == 160) {
        out += "\\~";
      } else {
        out += "\\'";
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
      }
    } else if (HexBraces && (ch == '\\' || ch == '{' || ch == '}')) {
      out += "\\'";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(ch);
    }
  }
  S = std::move(out);
}

std::string QLMakeRTFSafeText(const std::string& S, bool IsRTFCode, bool SpecialCodes,
                              bool HexBraces, bool FieldQuotes) {
  std::string r;
  // With HexBraces no backslashes are added here, because QLRTFEscapeChars would turn those very
  // backslashes into \'5c.
  if (IsRTFCode || HexBraces) {
    r = S;
  } else {
    r.reserve(S.size());
    for (char c : S) {
      if (c == '\\' || c == '{' || c == '}') r.push_back('\\');
      // The quote in a"b comes out as a\\"b, which an RTF reader decodes to a\"b for the field
      // code.
      if (FieldQuotes && c == '"') r += "\\\\";
      r.push_back(c);
    }
  }
  QLRTFEscapeChars(r, SpecialCodes, HexBraces);
  return r;
}

void QLWriteRTFUnicodeText(std::string& Out, const std::u16string& Text, uint32_t CodePage,
                           const TQLRTFTextOptions& O) {
  const int u0 = O.DuplicateUnicode ? 1 : 0;
  int u = u0;
  for (char16_t c : Text) {
    if (c >= 1 && c <= 127) {
      if (c == u'\\' && O.DoubleBackslash && !O.IsRTFCode) {
        Out += "\\\\\\\\";
      } else {
        Out += QLMakeRTFSafeText(std::string(1, static_cast<char>(c)), O.IsRTFCode, false,
                                 O.HexBraces, O.FieldQuotes);
      }
      continue;
    }
    if (!O.IsRTFCode)
      if (const char* word = ControlWordFor(c)) {
        Out += word;
        continue;
      }
    if (!O.DuplicateUnicode && !O.AlwaysAnsi) {
      Out += "\\u" + std::to_string(static_cast<unsigned>(c)) + " ";
      continue;
    }
    std::string ansi = WideToMultiByteWithFallback(CodePage, std::u16string(1, c));
    if (ansi.empty()) ansi = "?";
    int n = static_cast<int>(ansi.size());
    if (n != u) {
      Out += "\\uc" + std::to_string(n);
      u = n;
    }
    Out += "\\u" + std::to_string(static_cast<unsigned>(c)) + " ";
    // The stand-in is written as escaped bytes, never as a control word such as "\bullet"
    // or "\~": readers that do not skip a control word as the stand-in show the character
    // twice and skip the next character of the text instead.
    Out += QLMakeRTFSafeText(ansi, false, false, false, O.FieldQuotes);
  }
  if (u != u0) Out += "\\uc" + std::to_string(u0);
}

namespace {

std::string Encode(const std::u16string& Text, uint32_t CodePage, const TQLRTFTextOptions& O) {
  std::string out;
  QLWriteRTFUnicodeText(out, Text, CodePage, O);
  return out;
}

}  // namespace

std::string QLRTFEncodeText(const std::u16string& Text, uint32_t CodePage, bool DuplicateUnicode,
                            bool AlwaysAnsi, bool IsRTFCode, bool HexBraces) {
  return Encode(Text, CodePage,
                {.DuplicateUnicode = DuplicateUnicode,
                 .AlwaysAnsi = AlwaysAnsi,
                 .IsRTFCode = IsRTFCode,
                 .HexBraces = HexBraces});
}

// IsRTFCode stays false, since DoubleBackslash has no effect with it. A single backslash is
// written as four, which RTF decoding halves to two.
std::string QLRTFEncodeFieldText(const std::u16string& Text, uint32_t CodePage,
                                 bool DuplicateUnicode) {
  return Encode(Text, CodePage,
                {.DuplicateUnicode = DuplicateUnicode,
                 .AlwaysAnsi = true,
                 .DoubleBackslash = true,
                 .FieldQuotes = true});
}

std::string QLRTFEncodeTextWithAnsi(const std::u16string& Text, uint32_t CodePage,
                                    bool DuplicateUnicode) {
  return Encode(Text, CodePage, {.DuplicateUnicode = DuplicateUnicode, .AlwaysAnsi = true});
}

}  // namespace vellumo::rtf
