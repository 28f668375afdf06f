/*
 * Checks the number, text, date, stream and hashing helpers against fixed expectations. Most tests
 * walk a table of inputs and wanted results and stream the input into the failure message, so that
 * a failing row names itself. Three checks do not rest on tables alone: the single-byte text
 * decoding is compared with what pdfinfo prints, the stream hash with a separate one-buffer
 * implementation, and the date parser is fed random text and held to field ranges. The tests share
 * no state except the process locale, which one of them switches and a guard object puts back.
 */
#include "pdf/core/util/kvMethods.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"
#include "support/TestSupport.h"

using namespace vellumo;

namespace {

// Takes ints so that values above 127 can be listed without narrowing errors. Zero bytes are kept
// as well, which building the string from a C literal would not do.
std::string Bytes(std::initializer_list<int> B) {
  std::string s;
  for (int b : B) s.push_back(static_cast<char>(b));
  return s;
}

// Restores the C locale when a test that switched it ends.
struct LocaleGuard {
  // Being a destructor, this also runs when GTEST_SKIP or a failed ASSERT returns from the test
  // early, so later tests in the process do not inherit the locale.
  ~LocaleGuard() { std::setlocale(LC_ALL, "C"); }
};

// Expects well-formed UTF-8: the lead byte alone decides the length and continuation bytes are not
// checked. E2 82 AC starts with 2, becomes 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is
// U+20AC.
std::u16string FromUtf8(const std::string& S) {
  std::u16string out;
  for (size_t i = 0; i < S.size();) {
    unsigned char c = static_cast<unsigned char>(S[i]);
    uint32_t cp;
    int n;
    if (c < 0x80)
      cp = c, n = 1;
    else if (c < 0xE0)
      cp = c & 0x1F, n = 2;
    else if (c < 0xF0)
      cp = c & 0x0F, n = 3;
    else
      cp = c & 0x07, n = 4;
    for (int k = 1; k < n && i + k < S.size(); ++k) cp = cp << 6 | (S[i + k] & 0x3F);
    i += n;
    // Code points above the 16-bit range need a surrogate pair. U+1F600 leaves 0xF600, whose upper
    // bits give D83D and whose low ten bits give DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace

// ---- numbers ----

TEST(KitNumberText, FloatToStrTable) {
  // The rows pin down at most six decimals, with trailing zeros and a bare point dropped. A value
  // that rounds to zero loses its sign too: -1e-7 gives "0", not "-0".
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0.5, "0.5"},
      {2, "2"},
      {-1.25, "-1.25"},
      {0, "0"},
      {-0.0, "0"},
      {1e-7, "0"},
      {-1e-7, "0"},
      {0.1234564, "0.123456"},
      {612.0001, "612.0001"},
      {1e20, "100000000000000000000"},
      {123456789.5, "123456789.5"},
      {0.0000015, "0.000002"},
      {1.0 / 3, "0.333333"},
  };
  for (const auto& c : cases) EXPECT_EQ(PDFFloatToStr(c.v), c.want) << c.v;
  // PDF has no notation for NaN or infinity, so both must come out as a valid number.
  EXPECT_EQ(PDFFloatToStr(std::numeric_limits<double>::quiet_NaN()), "0");
  EXPECT_EQ(PDFFloatToStr(std::numeric_limits<double>::infinity()), "0");
}

TEST(KitNumberText, FormattedTable) {
  // prec limits the significant digits and digits sets the decimals, in that order: 1.23456789
  // with 4 and 6 is first rounded to 1.235, then padded to 1.235000. For ffExponent, digits is the
  // least number of exponent digits, hence E+03 with 2 and E-4 with 0. In the last row 1e20 has
  // more integer digits than the precision of 15, so even ffFixed changes to scientific form.
  struct Case {
    double v;
    TFloatFormat f;
    int prec, digits;
    const char* want;
  } cases[] = {
      {1.5, ffFixed, 18, 4, "1.5000"},
      {-2.25, ffFixed, 18, 1, "-2.2"},  // 2.25 is exact: the tie goes to even
      {1234567.891, ffNumber, 18, 2, "1,234,567.89"},
      {-1234.5, ffNumber, 18, 0, "-1,234"},
      {1.23456789, ffFixed, 4, 6, "1.235000"},
      {1234.56, ffExponent, 4, 2, "1.235E+03"},
      {0.00012, ffExponent, 3, 0, "1.20E-4"},
      {0.5, ffGeneral, 15, 0, "0.5"},
      {1e20, ffGeneral, 15, 0, "1E20"},
      {1.5e-7, ffGeneral, 15, 0, "1.5E-7"},
      {123.456, ffGeneral, 4, 0, "123.5"},
      {1e20, ffFixed, 15, 2, "1E20"},
  };
  for (const auto& c : cases) EXPECT_EQ(PDFFloatToStrF(c.v, c.f, c.prec, c.digits), c.want) << c.v;
  EXPECT_EQ(PDFFloatToFixed(2.5), "2.5000");
}

// Numbers never follow the process locale: a comma-decimal locale changes nothing.
TEST(KitNumberText, CommaLocaleStillUsesPoint) {
  LocaleGuard guard;
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  // A successful setlocale does not prove that the separator changed. Without this probe the
  // expectations below could pass under a locale that uses a point anyway.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  ASSERT_STREQ(probe, "0,5") << "the locale does not use a comma separator";
  EXPECT_EQ(PDFFloatToStr(0.5), "0.5");
  EXPECT_EQ(PDFFloatToStr(2), "2");
  EXPECT_EQ(PDFFloatToStr(-1234.125), "-1234.125");
  EXPECT_EQ(PDFFloatToFixed(0.25), "0.2500");
  EXPECT_EQ(PDFFloatToStrF(1234.5, ffNumber, 18, 1), "1,234.5");
  // 0x80 is 128, and 128 / 255 = 0.50196, which rounds to 0.5020 at four decimals.
  EXPECT_EQ(HexByteToPDFComponent("80"), "0.5020");
  EXPECT_DOUBLE_EQ(PDFStrToFloat("0.5"), 0.5);
  EXPECT_THROW(PDFStrToFloat("0,5"), EConvertError);
}

TEST(KitNumberText, ParseTables) {
  // Surrounding blanks, a leading plus and a missing digit on one side of the point are accepted.
  // Text that is only partly a number, such as "12x", throws instead of giving the part that could
  // be read.
  struct F {
    const char* text;
    double want;
  } floats[] = {{"0.5", 0.5}, {" -12.25 ", -12.25}, {"+3", 3}, {".5", 0.5}, {"-.5", -0.5},
                {"5.", 5},    {"1e3", 1000}};
  for (const auto& c : floats) EXPECT_DOUBLE_EQ(PDFStrToFloat(c.text), c.want) << c.text;
  for (const char* bad : {"", " ", "abc", "1.2.3", "0,5", "12x", "--1"})
    EXPECT_THROW(PDFStrToFloat(bad), EConvertError) << bad;

  // Unlike the float parser, this one reports bad text as 0 and does not throw, so a caller cannot
  // tell "12a" from "0". A value one past INT32_MAX also gives 0; it neither wraps nor clamps.
  // Both "$" and "0x" introduce hexadecimal.
  struct I {
    const char* text;
    int32_t want;
  } ints[] = {{"42", 42},
              {"-7", -7},
              {" 15", 15},
              {"$1F", 31},
              {"0x10", 16},
              {"2147483647", INT32_MAX},
              {"-2147483648", INT32_MIN},
              {"2147483648", 0},
              {"12a", 0},
              {"", 0},
              {"-", 0},
              {"1.5", 0}};
  for (const auto& c : ints) EXPECT_EQ(PDFStrToInt(c.text), c.want) << c.text;
  // The value does not fit in 32 bits, so this fails if the parameter is ever narrowed.
  EXPECT_EQ(PDFIntToStr(-9000000000LL), "-9000000000");
}

TEST(KitNumberText, ColoursAndAngles) {
  EXPECT_EQ(ColorToPDFRGBText(255, 0, 128), "1.0000 0.0000 0.5020");
  EXPECT_EQ(HexByteToPDFComponent("zz"), "0.0000");
  EXPECT_EQ(HexByteToPDFComponent("ff"), "1.0000");
  // Results lie in 0 to 359. The negative rows matter because the C++ remainder keeps the sign:
  // -90 % 360 is -90 and needs another 360 to become 270, while -360 must give 0 and not 360.
  struct A {
    int32_t in, out;
  } angles[] = {{-90, 270}, {450, 90}, {0, 0}, {360, 0}, {-360, 0}, {-1, 359}, {719, 359}};
  for (const auto& a : angles) EXPECT_EQ(NormalizeAngle(a.in), a.out) << a.in;
}

// ---- text strings ----

TEST(KitPDFText, UnescapeTable) {
  // An unknown escape keeps its backslash, as does a lone backslash at the end. Octal 777 is 511,
  // and 511 - 256 = 255 gives the byte 0xFF.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a\\101b", "aAb"},
      {"a\\qb", "a\\qb"},
      {"\\(x\\)\\\\", "(x)\\"},
      {"\\b\\f\\n\\r\\t", "\b\f\n\r\t"},
      {"\\0053", Bytes({5, '3'})},  // at most three octal digits
      {"\\777", Bytes({0xFF})},     // modulo 256
      {"\\8", "\\8"},
      {"end\\", "end\\"},
      {"a\\\nb", "a\\\nb"},  // an escaped end of line stays in the text
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UnescapePDFString(c.in), c.want) << c.in;
}

TEST(KitPDFText, DecodingTable) {
  // The same text may arrive as a literal in parentheses, as hex in angle brackets or bare, and
  // the delimiters are taken off first. Escapes are resolved before the byte order mark is looked
  // for, which is why \376\377 written in octal still selects UTF-16. Without a mark each byte is
  // decoded singly. Expected values holding U+0000 are built with an explicit length, since a
  // plain literal would end there.
  struct Case {
    std::string in;
    std::u16string want;
  } cases[] = {
      {"", u""},
      {"()", u""},
      {"<>", u""},
      {"<FEFF00410042>", u"AB"},
      {"<feff0041 0042>", u"AB"},
      {"FEFF00410042", u"AB"},
      {Bytes({0xFE, 0xFF, 0x00, 'A', 0x00, 'B'}), u"AB"},
      {"(" + Bytes({0xFE, 0xFF, 0x04, 0x16}) + ")", u"\u0416"},
      {"(\\376\\377\\000A)", u"A"},
      {Bytes({0xFE, 0xFF, 0x00, 'A', 0xFE, 0xFF}), u"A\uFEFF"},  // only the leading mark goes
      {Bytes({0xFE, 0xFF, 0x00}), std::u16string(1, u'\0')},     // odd last byte
      {"(Hello)", u"Hello"},
      {"Hello", u"Hello"},
      // A first byte of 32 or less does not make the text UTF-16.
      {" AB", u" AB"},
      {Bytes({0x09, 'x'}), u"\tx"},
      {Bytes({0x00, 'A'}), std::u16string(u"\0A", 2)},
      // PDFDocEncoding, not the Windows code page.
      {Bytes({0x80, 0x84, 0x8A, 0x93, 0x9E, 0xA0, 0xE9}),
       u"\u2022\u2014\u2212\uFB01\u017E\u20AC\u00E9"},
      {Bytes({0x18, 0x1F}), u"\u02D8\u02DC"},
      {"<414243>", u"ABC"},
      {"<41424>", u"AB@"},  // an odd last digit counts as followed by 0
  };
  // The message shows the input as hex because several rows hold control or non-ASCII bytes.
  for (const auto& c : cases) EXPECT_EQ(PDFTextToWide(c.in), c.want) << AnsiToHex(c.in);
}

TEST(KitPDFText, UTF16BEAndHexTables) {
  EXPECT_EQ(UTF16BEToWide(Bytes({0xFE, 0xFF, 0x00, 'A'})), u"A");
  EXPECT_EQ(UTF16BEToWide(Bytes({0x00, 'A', 0xFE, 0xFF, 0x00, 'B'})), u"A\uFEFFB");
  EXPECT_EQ(UTF16BEToWide(Bytes({0x00, 'A', 'B'})), u"AB");  // odd last byte
  EXPECT_EQ(UTF16BEToWide(""), u"");

  // The next two rows differ from UTF16BEToWide: a character that is not a hex digit passes
  // through as itself, and a later FEFF is dropped instead of becoming U+FEFF.
  EXPECT_EQ(HexTextToWide("FEFF0041.0042"), u"A.B");
  EXPECT_EQ(HexTextToWide("FEFF0041FEFF0042"), u"AB");
  EXPECT_EQ(HexTextToWide("414243"), u"ABC");
  EXPECT_EQ(HexTextToWide("80"), u"\u20AC");  // non-FEFF text goes through the ANSI code page
  // With an odd number of digits the first one stands alone, so "141" reads as 01 41. The next row
  // shows that this function maps a byte straight to its code point, where HexTextToWide goes
  // through the code page.
  EXPECT_EQ(HexToWideText("141"), u"\u0001A");
  EXPECT_EQ(HexToWideText("80"), u"\u0080");
  EXPECT_EQ(HexToWideText("FEFF20AC"), u"\u20AC");
  EXPECT_EQ(HexToAnsiText("FEFF20AC0041"), Bytes({0x80, 'A'}));
  // HexToAnsiText stops at the first character that is not a hex digit, whereas HexTextToAnsi in
  // the next row skips such characters and reads on.
  EXPECT_EQ(HexToAnsiText("4142zz43"), "AB");
  EXPECT_EQ(HexTextToAnsi("41 42-43"), "ABC");
  EXPECT_EQ(WideToUTF16BEHex(u"A\u20AC"), "FEFF004120AC");
  EXPECT_EQ(AnsiToHex(Bytes({0x0A, 0xFF, 'a'})), "0AFF61");
  const uint8_t buf[] = {1, 0xAB, 0xCD};
  EXPECT_EQ(BufferToHex(buf, 2), "01AB");
  EXPECT_EQ(BufferToHex(nullptr, 2), "");

  // Characters other than hex digits are skipped even between the two digits of a pair, so "x0y1"
  // gives 01. An unpaired last digit is dropped.
  EXPECT_EQ(HexTextToBytes("0a 1B c"), (std::vector<uint8_t>{0x0A, 0x1B}));
  EXPECT_EQ(HexTextToBytes("x0y1"), (std::vector<uint8_t>{0x01}));
  uint8_t b = 7;
  EXPECT_TRUE(HexTextToByte("fF", b));
  EXPECT_EQ(b, 0xFF);
  EXPECT_FALSE(HexTextToByte("1g", b));
  EXPECT_FALSE(HexTextToByte("", b));
  EXPECT_FALSE(HexTextToByte("100", b));
  // Empty text counts as hex here although HexTextToByte refuses it, so this check alone does not
  // show that there is a byte to read.
  EXPECT_TRUE(IsHexText(""));
  EXPECT_TRUE(IsHexText("09afAF"));
  EXPECT_FALSE(IsHexText("0x"));
  EXPECT_EQ(OctalTextToByte("101"), 65);
  EXPECT_EQ(OctalTextToByte("8"), 0);
  EXPECT_EQ(OctalTextToByte("1234"), 0);
  EXPECT_TRUE(IsOctalText("0127"));
  EXPECT_FALSE(IsOctalText("19"));
}

TEST(KitPDFText, LinesWhiteSpaceAndReplace) {
  for (int c : {0, 9, 10, 12, 13, 32}) EXPECT_TRUE(IsPDFWhiteSpace(c)) << c;
  // 256 and 288 would turn into 0 and 32 if the argument were cut to a byte, and so pass as white
  // space.
  for (int c : {-1, 8, 11, 33, 256, 288}) EXPECT_FALSE(IsPDFWhiteSpace(c)) << c;

  // Positions count from 1. Position 3 is the blank after "xx"; that blank, the line end and the
  // next blank are skipped, and the line then runs to the following CR with its inner blank kept.
  EXPECT_EQ(ExtractLineFrom("xx \r\n ab cd\r\nef", 3), "ab cd");
  EXPECT_EQ(ExtractLineFrom("abc", 1), "abc");
  EXPECT_EQ(ExtractLineFrom("abc", 10), "");
  EXPECT_EQ(ExtractLineFrom("abc", -3), "abc");

  // Replacement cascades: "xaabby" becomes "xaby" and then "xy". A replacement that contains the
  // pattern must not be searched again, or "aaa" with "a" to "aa" would never end. An empty
  // pattern leaves the text alone.
  struct R {
    std::string text, pat, rep, want;
  } cases[] = {
      {"a.b.c", ".", "-", "a-b-c"}, {"aab", "ab", "b", "b"},  // a replacement that makes a new
                                                              // occurrence
      {"abab", "ab", "", ""},       {"xaabby", "ab", "", "xy"}, {"none", "zz", "y", "none"},
      {"aaa", "a", "aa", "aaaaaa"},  // replacement holding the pattern: once each
      {"abc", "", "x", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceAllText(c.text, c.pat, c.rep), c.want) << c.text;
  // Linear on a long text whose replacements cascade.
  std::string big = std::string(200000, 'a') + std::string(200000, 'b');
  EXPECT_EQ(ReplaceAllText(big, "ab", ""), "");
}

// The decoding of single-byte text agrees with poppler's pdfinfo.
TEST(KitPDFText, PDFDocEncodingAgreesWithPdfinfo) {
  if (!testsupport::HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo not installed";
  std::string title;
  // Starts at 0x18, where PDFDocEncoding begins to differ from the control codes, and leaves out
  // the three bytes it does not define. No line feed is included, so the title stays on one line
  // of pdfinfo's output.
  for (int b = 0x18; b <= 0xFF; ++b)
    if (b != 0x7F && b != 0x9F && b != 0xAD) title.push_back(static_cast<char>(b));
  // A hex string needs no escaping of the parentheses and the backslash that the title contains.
  std::string hex = "<" + AnsiToHex(title) + ">";
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Title " + hex + " >>", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offs;
  for (size_t i = 0; i < objs.size(); ++i) {
    // The offset is taken before the object is appended, because the cross-reference table must
    // point at the "N 0 obj" line itself.
    offs.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 5\n0000000000 65535 f \n";
  for (size_t o : offs) {
    char row[32];
    // A cross-reference entry is exactly 20 bytes: ten digits, a blank, five digits, a blank, the
    // letter, then a blank and a line feed as the two-byte line end.
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", o);
    pdf += row;
  }
  pdf += "trailer\n<< /Size 5 /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  testsupport::TTempDir dir;
  const std::string name = dir / "pdfdoc.pdf";
  testsupport::WriteFileBytes(name, std::vector<uint8_t>(pdf.begin(), pdf.end()));
  ASSERT_EQ(testsupport::ReadFileBytes(name).size(), pdf.size());
  std::string out = testsupport::Capture(testsupport::Tool("pdfinfo") + " -enc UTF-8 " +
                                         testsupport::Quote(name));
  size_t t = out.find("Title:");
  ASSERT_NE(t, std::string::npos) << out;
  // The 6 skips "Title:". The value's own first character is U+02D8, so skipping the padding
  // blanks cannot eat into it.
  size_t b = out.find_first_not_of(' ', t + 6), e = out.find('\n', t);
  std::u16string oracle = FromUtf8(out.substr(b, e - b));
  EXPECT_EQ(PDFTextToWide(hex), oracle);
}

// ---- dates ----

TEST(KitPDFDate, ParseTable) {
  // Missing or out-of-range parts fall back one by one, month and day to 1 and times to 0, while
  // the parts around them are kept: in 036061 the hour 3 survives and both 60 and 61 become 0. A
  // zone offset is accepted but does not shift the time.
  struct Case {
    const char* text;
    int y, mo, d, h, mi, s;
  } cases[] = {
      {"D:20200102030405", 2020, 1, 2, 3, 4, 5},
      {"D:20200102000000", 2020, 1, 2, 0, 0, 0},  // midnight stays hour 0
      {"D:20200102", 2020, 1, 2, 0, 0, 0},
      {"D:2020", 2020, 1, 1, 0, 0, 0},  // a year alone is kept
      {"D:202007", 2020, 7, 1, 0, 0, 0},
      {"D:202013", 2020, 1, 1, 0, 0, 0},  // month 13 becomes 1
      {"D:20200132", 2020, 1, 1, 0, 0, 0},
      {"D:20200102030405+02'00'", 2020, 1, 2, 3, 4, 5},
      {"D:20200102030405-08'00'", 2020, 1, 2, 3, 4, 5},
      {"D:202001020304Z", 2020, 1, 2, 3, 4, 0},
      {"D:2020010203Z", 2020, 1, 2, 3, 0, 0},
      {"D:20200102036061", 2020, 1, 2, 3, 0, 0},
      {"D:20200102240000", 2020, 1, 2, 0, 0, 0},
      {"(D:19991231235959Z)", 1999, 12, 31, 23, 59, 59},
      {"D:20200102030405)", 2020, 1, 2, 3, 4, 5},
      {"D:2020xx", 2020, 1, 1, 0, 0, 0},
      {"D:", 0, 1, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TkvDateRecord r;
    // A marker value, to show that parsing leaves this field as the caller set it.
    r.Reserved = 77;
    ParsePDFDate(c.text, r);
    EXPECT_EQ(r.Year, c.y) << c.text;
    EXPECT_EQ(r.Month, c.mo) << c.text;
    EXPECT_EQ(r.Day, c.d) << c.text;
    EXPECT_EQ(r.Hour, c.h) << c.text;
    EXPECT_EQ(r.Minute, c.mi) << c.text;
    EXPECT_EQ(r.Second, c.s) << c.text;
    EXPECT_EQ(r.Reserved, 77) << c.text;
  }
  TkvDateRecord untouched{1, 2, 3, 4, 5, 6, 7};
  ParsePDFDate("20200102030405", untouched);  // no "D:"
  EXPECT_EQ(untouched.Year, 1);
  EXPECT_EQ(untouched.Second, 6);
}

TEST(KitPDFDate, FormatAndRoundTrip) {
  TkvDateRecord r{2020, 1, 2, 3, 4, 5, 0};
  EXPECT_EQ(FormatPDFDate(r), "D:20200102030405");
  TkvDateRecord back;
  ParsePDFDate(FormatPDFDate(r), back);
  EXPECT_EQ(FormatPDFDate(back), "D:20200102030405");
  TkvDateRecord early{987, 12, 31, 23, 59, 59, 0};
  EXPECT_EQ(FormatPDFDate(early), "D:9871231235959");  // the year is not padded
}

// Hostile date texts never crash and always give in-range fields.
TEST(KitPDFDate, RandomTextsStayInRange) {
  // The seed is fixed and the sequence of mt19937 is set by the standard, so a failing text comes
  // up again on every run.
  std::mt19937 rng(7);
  const std::string alphabet = "D:0123456789+-Z' x";
  for (int i = 0; i < 2000; ++i) {
    std::string s = "D:";
    for (int k = rng() % 24; k > 0; --k) s += alphabet[rng() % alphabet.size()];
    TkvDateRecord r;
    ParsePDFDate(s, r);
    EXPECT_TRUE(r.Month >= 1 && r.Month <= 12 && r.Day >= 1 && r.Day <= 31 && r.Hour <= 23 &&
                r.Minute <= 59 && r.Second <= 59)
        << s;
  }
}

// ---- streams and others ----

TEST(KitStreamSearch, FindTextInStream) {
  // The result counts from 1 and is relative to start; 0 means not found. A line end just before
  // the match belongs to it: in "xyz", CR, LF, "endstream" the CR is at offset 3, giving 4, and
  // with start 2 it gives 3 - 2 + 1 = 2. A blank before the match is not counted in.
  struct Case {
    std::string data;
    std::u16string text;
    int64_t start, want;
  } cases[] = {
      {"xyz\r\nendstream", u"endstream", 0, 4},
      {"xyz\nendstream", u"endstream", 0, 4},
      {"xyzendstream", u"endstream", 0, 4},
      {"xyz\r\nendstream", u"endstream", 2, 2},
      {"abc startxref 12", u"startxref", 0, 5},
      {"\nendstream", u"endstream", 0, 1},
      {"nothing here", u"endstream", 0, 0},
      {"short", u"", 0, 0},
      {"abc", u"abc", 10, 0},
  };
  for (const auto& c : cases) {
    TMemoryStream m(std::vector<uint8_t>(c.data.begin(), c.data.end()));
    EXPECT_EQ(FindTextInStream(m, c.text, c.start), c.want) << c.data;
  }
  // A match across the internal read chunks, with its CR LF in the previous chunk.
  for (size_t pad : {65534u, 65535u, 65536u, 65537u, 200000u}) {
    // With 65534 bytes of padding the CR LF ends just below offset 65536 and the text starts on
    // it; with 65535 the pair itself is split there.
    std::string data(pad, 'x');
    data += "\r\nendstream tail";
    TMemoryStream m(std::vector<uint8_t>(data.begin(), data.end()));
    EXPECT_EQ(FindTextInStream(m, u"endstream", 0), static_cast<int64_t>(pad) + 1) << pad;
    // The stream is left at its end, not at the match, so a caller must seek before reading on.
    EXPECT_EQ(m.GetPosition(), m.GetSize());
  }
}

TEST(KitStreamSearch, GreaterThanAndHash) {
  TMemoryStream m(std::vector<uint8_t>{'<', '<', 'a', '>', '>'});
  EXPECT_EQ(FindGreaterThanInStream(m), 4);
  TMemoryStream none(std::vector<uint8_t>{'a'});
  EXPECT_EQ(FindGreaterThanInStream(none), 0);
  TMemoryStream empty;
  EXPECT_EQ(FindGreaterThanInStream(empty), 0);
}

namespace {
// The plain one-buffer MurmurHash2, written out separately from the kit's
// streaming version.
uint32_t Murmur2Reference(const std::vector<uint8_t>& d, uint32_t seed) {
  const uint32_t m = 0x5bd1e995;
  uint32_t h = seed ^ static_cast<uint32_t>(d.size());
  size_t len = d.size(), i = 0;
  while (len >= 4) {
    uint32_t k;
    // memcpy avoids an unaligned read through a cast pointer.
    std::memcpy(&k, &d[i], 4);  // little-endian host
    k *= m;
    k ^= k >> 24;
    k *= m;
    h *= m;
    h ^= k;
    i += 4;
    len -= 4;
  }
  // The tests overlap on purpose: three left-over bytes run through all three branches, and the
  // multiplication happens once, in the last.
  if (len == 3) h ^= d[i + 2] << 16;
  if (len >= 2) h ^= d[i + 1] << 8;
  if (len >= 1) {
    h ^= d[i];
    h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}
}  // namespace

TEST(KitStreamSearch, HashIsMurmur2AndKeepsThePosition) {
  // With no data and seed 0 every step keeps h at 0, a result known without running the code.
  EXPECT_EQ(Murmur2Reference({}, 0), 0u);
  std::mt19937 rng(3);
  // The small sizes cover empty input and each tail length from 0 to 3; the large ones lie around
  // 64 KiB and beyond, with tails of 3, 0, 1 and 3 bytes.
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 65535u, 65536u, 65537u, 200003u}) {
    std::vector<uint8_t> d(n);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    TMemoryStream m(d);
    // Starting from the middle shows that the hash covers the whole stream wherever the position
    // stands, and that the position is put back afterwards.
    m.Seek(static_cast<int64_t>(n / 2), soBeginning);
    EXPECT_EQ(HashStreamContent(m, 0x1234), Murmur2Reference(d, 0x1234)) << n;
    EXPECT_EQ(m.GetPosition(), static_cast<int64_t>(n / 2));
  }
}

TEST(KitMethodsOther, SplitSubjectAndSerialAndFree) {
  auto r = SplitSubjectAndSerial("John Doe [0A1B]");
  EXPECT_EQ(r.first, "John Doe");
  EXPECT_EQ(r.second, (std::vector<uint8_t>{0x0A, 0x1B}));
  // Only the digit 0 is read before the "a", and half a byte gives no serial. The subject is still
  // cut at the bracket.
  r = SplitSubjectAndSerial("CN=x [0a1B]");  // lower-case digits end the serial
  EXPECT_EQ(r.first, "CN=x");
  EXPECT_TRUE(r.second.empty());
  r = SplitSubjectAndSerial("No serial");
  EXPECT_EQ(r.first, "No serial");
  EXPECT_TRUE(r.second.empty());
  r = SplitSubjectAndSerial("[]");
  EXPECT_EQ(r.first, "");
  r = SplitSubjectAndSerial("]");
  EXPECT_EQ(r.first, "]");

  auto* p = new std::string("owned");
  FreeObjectAndNil(p);
  EXPECT_EQ(p, nullptr);
}
