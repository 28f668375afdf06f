// Code-page conversion: round trips through 1252, 1251 and 932 against iconv's own
// tables (the iconv program as oracle for whole texts), the bytes that code pages
// leave undefined, charset and name mappings, and hostile byte strings.
#include "platform/rtl/CodePages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "support/TestSupport.h"

using namespace vellumo;

namespace {

// Runs the iconv program over Bytes (from one encoding to another).
std::string IconvTool(const std::string& from, const std::string& to, const std::string& bytes) {
  testsupport::TTempDir dir;
  const std::string inName = dir / "in.txt";
  testsupport::WriteFileBytes(inName, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const std::string cmd =
      testsupport::Tool("iconv") + " -f " + from + " -t " + to + " " + testsupport::Quote(inName);
  int status = -1;
  std::string out = testsupport::Capture(cmd, &status);
  EXPECT_EQ(status, 0) << cmd;
  return out;
}

std::string AllBytesExcept(std::initializer_list<int> skip) {
  std::string s;
  for (int b = 1; b < 256; ++b)
    if (std::find(skip.begin(), skip.end(), b) == skip.end()) s.push_back(char(b));
  return s;
}

}  // namespace

TEST(CodePages, SystemCodePageIsWindows1252) {
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(ResolveCodePage(CP_ACP), 1252u);
  EXPECT_EQ(AnsiToWide("\x80\x93\xe9"), u"\u20ac\u201c\u00e9");
  EXPECT_EQ(WideToAnsi(u"\u20ac \u00fc \u2122"), "\x80 \xfc \x99");
}

TEST(CodePages, RoundTripsAgainstIconv) {
  struct {
    uint32_t CodePage;
    const char* IconvName;
    std::string Bytes;
  } cases[] = {
      {1252, "CP1252", AllBytesExcept({0x81, 0x8D, 0x8F, 0x90, 0x9D})},
      {1251, "CP1251", AllBytesExcept({0x98})},
      {932, "CP932",
       std::string("ASCII \x82\xa0\x82\xa2\x83\x41\x83\x4c \x93\xfa\x96\x7b\x8c\xea \xb1\xb2\xb3 "
                   "\x81\x40\x87\x40")},
  };
  for (const auto& c : cases) {
    std::u16string wide = MultiByteToWide(c.CodePage, c.Bytes);
    std::string utf8 = WideToUtf8(wide);
    EXPECT_EQ(utf8, IconvTool(c.IconvName, "UTF-8", c.Bytes)) << c.CodePage;
    bool usedDefault = true;
    EXPECT_EQ(WideToMultiByte(c.CodePage, wide, &usedDefault), c.Bytes) << c.CodePage;
    EXPECT_FALSE(usedDefault) << c.CodePage;
  }
  // Cyrillic text the other way round.
  std::u16string ru = u"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440! \u2116 5";
  std::string cp1251 = WideToMultiByte(1251, ru);
  EXPECT_EQ(cp1251, IconvTool("UTF-8", "CP1251", WideToUtf8(ru)));
  EXPECT_EQ(MultiByteToWide(1251, cp1251), ru);
  // Japanese: the encoded form matches iconv's and decodes back.
  std::u16string ja = u"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 \uff76\uff85 abc";
  std::string sjis = WideToMultiByte(932, ja);
  EXPECT_EQ(sjis, IconvTool("UTF-8", "CP932", WideToUtf8(ja)));
  EXPECT_EQ(MultiByteToWide(932, sjis), ja);
}

TEST(CodePages, UndefinedBytesAndUnmappableCharacters) {
  // Bytes the code page leaves undefined decode to the C1 control of the same value
  // (and so survive a round trip) or, outside 0x80..0x9F, to U+FFFD.
  struct {
    uint32_t CodePage;
    std::string Bytes;
    std::u16string Wide;
    std::string Back;
  } cases[] = {
      {1252, "\x81\x8d\x8f\x90\x9d", u"\u0081\u008d\u008f\u0090\u009d", "\x81\x8d\x8f\x90\x9d"},
      {1251, "a\x98z", u"a\u0098z", "a\x98z"},
      {1253, "\xaa\xd2\xff", u"\ufffd\ufffd\ufffd", "???"},
      {20127, "A\xc1", u"A\ufffd", "A?"},
      // Shift-JIS: a lead byte without its trail byte, a byte that starts nothing, and a
      // lead byte cut off at the end; the ASCII around them is kept.
      {932, "a\x82 b", u"a\ufffd b", "a? b"},
      {932, "x\xa0y", u"x\ufffdy", "x?y"},
      {932, "ok\x93", u"ok\ufffd", "ok?"},
      {CP_UTF8, "a\xc3(\xe2\x82\xac\xf0\x9f", u"a\ufffd(\u20ac\ufffd\ufffd",
       "a\xef\xbf\xbd(\xe2\x82\xac\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MultiByteToWide(c.CodePage, c.Bytes), c.Wide) << c.CodePage << " " << c.Bytes;
    EXPECT_EQ(WideToMultiByte(c.CodePage, c.Wide), c.Back) << c.CodePage << " " << c.Bytes;
  }
  // Characters a code page cannot hold become the default character, once per
  // character (a surrogate pair included), and the caller is told.
  struct {
    uint32_t CodePage;
    std::u16string Wide;
    std::string Bytes;
  } unmappable[] = {
      {1252, u"a\u0436b", "a?b"},       {1252, u"\U0001F600!", "?!"},
      {1251, u"\u00e9\u0416", "?\xc6"}, {932, u"x\u0436\u00e9\U0001F600y", "x\x84\x77??y"},
      {1252, u"\xd800z", "?z"},
  };
  for (const auto& c : unmappable) {
    bool used = false;
    EXPECT_EQ(WideToMultiByte(c.CodePage, c.Wide, &used), c.Bytes) << c.CodePage;
    EXPECT_EQ(used, c.Bytes.find('?') != std::string::npos) << c.CodePage;
  }
  bool used = true;
  WideToMultiByte(1252, u"plain", &used);
  EXPECT_FALSE(used);
  EXPECT_EQ(WideToMultiByte(1252, u"\u0436", nullptr, '#'), "#");
}

TEST(CodePages, CharsetsNamesAndCharacterLengths) {
  struct {
    uint8_t Charset;
    uint32_t CodePage;
  } charsets[] = {{0, 1252},   {1, 1252},   {2, CP_SYMBOL}, {128, 932},  {129, 949},  {134, 936},
                  {136, 950},  {161, 1253}, {162, 1254},    {177, 1255}, {178, 1256}, {186, 1257},
                  {204, 1251}, {222, 874},  {238, 1250},    {163, 1258}, {77, 10000}, {255, 437}};
  for (const auto& c : charsets) {
    EXPECT_EQ(CharsetToCodePage(c.Charset), c.CodePage) << int(c.Charset);
    if (c.Charset != 1) {
      EXPECT_EQ(CodePageToCharset(c.CodePage), c.Charset) << c.CodePage;
    }
    EXPECT_TRUE(IsValidCodePage(c.CodePage)) << c.CodePage;
  }
  struct {
    const char* Name;
    uint32_t CodePage;
  } names[] = {{"windows-1251", 1251}, {" UTF-8 ", 65001},
               {"Shift_JIS", 932},     {"iso-8859-2", 28592},
               {"cp1252", 1252},       {"\"koi8-r\"", 20866},
               {"x-cp1250", 1250},     {"windows-99999", 0},
               {"klingon", 0},         {"", 0}};
  for (const auto& n : names) EXPECT_EQ(CodePageFromName(n.Name), n.CodePage) << n.Name;

  EXPECT_EQ(CharByteLength(CP_UTF8, "\xe2\x82\xac"), 3u);
  EXPECT_EQ(CharByteLength(CP_UTF8, "\xc3"), 1u);  // cut off: never past the end
  EXPECT_EQ(CharByteLength(CP_UTF8, std::string_view("\0a", 2)), 0u);
  EXPECT_EQ(CharByteLength(932, "\x82\xa0"), 2u);
  EXPECT_EQ(CharByteLength(932, "\xb1\xb2"), 1u);  // half-width katakana: one byte
  EXPECT_EQ(CharByteLength(932, "\x82"), 1u);
  EXPECT_EQ(CharByteLength(1252, "\x82\xa0"), 1u);

  EXPECT_EQ(MultiByteToWide(CP_SYMBOL, "\x41\xb7"), u"\uf041\uf0b7");
  EXPECT_EQ(WideToMultiByte(CP_SYMBOL, u"\uf041a"), "\x41\x61");
  EXPECT_EQ(MultiByteToWide(CP_UTF16BE, std::string("\x00\x41\x04\x16", 4)), u"A\u0416");
  EXPECT_THROW(MultiByteToWide(12345, "abc"), ECodePageError);
  EXPECT_THROW(WideToMultiByte(12345, u"abc"), ECodePageError);
  EXPECT_FALSE(IsValidCodePage(12345));
}

TEST(CodePages, RandomBytesAlwaysDecode) {
  std::mt19937 rng(1252);
  for (uint32_t cp : {1252u, 1251u, 932u, 936u, 949u, 950u, 65001u, 50220u, 54936u}) {
    for (int round = 0; round < 40; ++round) {
      std::string bytes(rng() % 64, '\0');
      for (char& b : bytes) b = static_cast<char>(rng());
      std::u16string wide = MultiByteToWide(cp, bytes);
      EXPECT_LE(wide.size(), bytes.size() * 2 + 2) << cp;
      bool used = false;
      std::string back = WideToMultiByte(cp, wide, &used);  // must end, whatever came out
      if (cp == 1252 || cp == 1251) {
        EXPECT_EQ(wide.size(), bytes.size());
      }
    }
  }
}
