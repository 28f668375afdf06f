// The character-set table (code page and language of a font character set) and the
// conversions with the system-page fallback that document readers use.
#include <gtest/gtest.h>

#include "platform/rtl/CodePages.h"

using namespace vellumo;

TEST(CharsetTable, CodePagesAndLanguages) {
  struct Case {
    uint8_t Charset;
    uint32_t CodePage;
    uint16_t Language;
  } cases[] = {
      {0, 1252, 0},      {1, 1252, 0},      {2, CP_SYMBOL, 1024}, {77, 10000, 1024},
      {128, 932, 1041},  {129, 949, 1042},  {130, 1361, 2066},    {134, 936, 2052},
      {136, 950, 1028},  {161, 1253, 1032}, {162, 1254, 1055},    {163, 1258, 1066},
      {177, 1255, 1037}, {178, 1256, 0},    {186, 1257, 0},       {204, 1251, 1049},
      {222, 874, 1054},  {238, 1250, 0},    {255, 437, 1024},     {99, 1252, 1024},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CharsetToCodePage(c.Charset), c.CodePage) << int(c.Charset);
    EXPECT_EQ(CharsetToLanguage(c.Charset), c.Language) << int(c.Charset);
  }
  EXPECT_EQ(CodePageToCharset(437), 255);
  EXPECT_EQ(CodePageToCharset(CP_OEMCP), 255);
  EXPECT_EQ(CodePageToCharset(CP_MACCP), 77);
  EXPECT_EQ(CodePageToCharset(1252), 0);
}

TEST(CharsetTable, FallbackConversions) {
  EXPECT_EQ(MultiByteToWideWithFallback(1251, "\xC0"), u"\u0410");
  // An unknown page converts with the system page.
  EXPECT_EQ(MultiByteToWideWithFallback(4242, "\xE9"), u"\u00E9");
  EXPECT_EQ(MultiByteToWideWithFallback(4242, ""), u"");
  EXPECT_EQ(WideToMultiByteWithFallback(1252, u"\u20AC"), "\x80");
  EXPECT_EQ(WideToMultiByteWithFallback(1252, u"\u4E00"), "?");
  EXPECT_EQ(WideToMultiByteWithFallback(4242, u"\u00E9"), "\xE9");
  // The pseudo pages: 0 the system page, 1 OEM (437), 2 Macintosh.
  EXPECT_EQ(MultiByteToWideWithFallback(CP_OEMCP, "\x82"), u"\u00E9");
  EXPECT_EQ(MultiByteToWideWithFallback(CP_MACCP, "\x8E"), u"\u00E9");
}
