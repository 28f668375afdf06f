// Character sets: a meta charset, byte-order marks, UTF-16 and ISO-2022-JP documents.
#include <gtest/gtest.h>

#include "HtmlTestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

namespace {
// Lays the document out 600 wide and normalises the result, so expected strings need single spaces
// between words and none at either end.
std::string Text(THtmlPane& P) { return Normalise(WideToUtf8(P.LaidOutText(600))); }

// Starts with the byte-order mark, then splits each 16-bit unit into two bytes: U+041F becomes 1F
// 04 when LE is true and 04 1F when it is false.
std::string Utf16(const std::u16string& S, bool LE) {
  std::string B = LE ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t C : S) {
    char Lo = char(C & 0xFF), Hi = char(C >> 8);
    // The braces build a string of exactly two chars, so the zero high byte of an ASCII letter is
    // kept; '<' gives 3C 00 in little-endian order.
    B += LE ? std::string{Lo, Hi} : std::string{Hi, Lo};
  }
  return B;
}
}  // namespace

TEST(HtmlCharsets, Table) {
  const std::string Privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // "Привет" in UTF-8
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::string Expected;
  } Cases[] = {
      {"meta windows-1251",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"></head>"
       "<body><p>\xCF\xF0\xE8\xE2\xE5\xF2 &#150; x</p></body></html>",
       Privet + " \xE2\x80\x93 x"},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF<p>" + Privet + " caf\xC3\xA9</p>", Privet + " caf\xC3\xA9"},
      {"meta utf-8", "<meta http-equiv=content-type content='text/html; charset=utf-8'><p>caf\xC3\xA9", "caf\xC3\xA9"},
      {"a meta charset after a UTF-8 mark is ignored",
       "\xEF\xBB\xBF<meta http-equiv=content-type content='text/html; charset=windows-1251'><p>caf\xC3\xA9",
       "caf\xC3\xA9"},
      {"no charset: Windows-1252", "<p>caf\xE9 \x93q\x94</p>", "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D"},
      {"ISO-2022-JP", "<p>\x1b$B$3$s$K$A$O\x1b(B world</p>",
       "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF world"},
      {"meta shift_jis with a lead byte cut by the end",
       "<meta http-equiv=content-type content='text/html; charset=shift_jis'><p>\x82\xA0\x82", "\xE3\x81\x82"},
  };
  for (const TCase& C : Cases) {
    auto P = LoadHtml(C.Bytes);
    EXPECT_EQ(Text(*P), C.Expected) << C.Name;
  }
}

TEST(HtmlCharsets, UTF16DocumentsAreReadWhole) {
  // Far more than a hundred characters, in both byte orders.
  std::u16string Body = u"<html><body><p>";
  // Each round adds six Cyrillic letters and a space, 7 units here and 6 * 2 + 1 = 13 bytes once
  // the text is read back as UTF-8.
  for (int I = 0; I < 50; ++I) Body += u"\u041F\u0440\u0438\u0432\u0435\u0442 ";
  Body += u"\u00E9nd</p></body></html>";
  for (bool LE : {true, false}) {
    auto P = std::make_unique<THtmlPane>();
    P->LoadFromString(Utf16(Body, LE));
    std::string T = Text(*P);
    // The last four bytes are the two of U+00E9 plus "nd", which shows that the end of the
    // document was reached.
    EXPECT_EQ(T.substr(T.size() - 4), "\xC3\xA9nd") << LE;
    // 50 * 13 + 4 = 654 bytes; a unit lost or misread in the middle would change the length even
    // with the ending intact.
    EXPECT_EQ(T.size(), size_t(50 * 13 + 4)) << LE;
  }
}

TEST(HtmlCharsets, UTF16FileFromDisk) {
  std::string Path = testing::TempDir() + "/utf16.htm";
  {
    std::u16string Body = u"<p>\u65E5\u672C\u8A9E text</p>";
    std::string B = Utf16(Body, true);
    FILE* F = fopen(Path.c_str(), "wb");
    ASSERT_TRUE(F);
    fwrite(B.data(), 1, B.size(), F);
    // Closing flushes the buffered bytes, so it has to come before LoadFromFile opens the same
    // path.
    fclose(F);
  }
  THtmlPane P;
  P.LoadFromFile(Path);
  EXPECT_EQ(Text(P), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text");
  EXPECT_THROW(P.LoadFromFile(Path + ".missing"), EInOutError);
}
