// Writing text as RTF (escaping and the Unicode encoder), read back by the reader, and the
// similarity scores.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "richtext/model/routines/QLSimilarity.h"
#include "richtext/model/rtf/RTFReader.h"
#include "richtext/model/rtf/lexer/RTFTextEncoder.h"

using namespace vellumo;
using namespace vellumo::rtf;

// Pins down the exact RTF produced for special characters, then wraps encoded text in a minimal
// document and requires the reader to return the same UTF-16 string. The two similarity scores are
// checked on their own against tables of inputs, including ones that would overflow 32 bits. The
// tests share no state, so each can run alone.
TEST(RTFTextEncoderTest, Escaping) {
  std::string s = "a{b";
  QLRTFEscapeChars(s, false, true);
  EXPECT_EQ(s, "a\\'7bb");
  s = "a{b";
  QLRTFEscapeChars(s, false, false);
  EXPECT_EQ(s, "a{b");
  EXPECT_EQ(QLMakeRTFSafeText("a{b}\\c", false, false, false, false), "a\\{b\\}\\\\c");
  EXPECT_EQ(QLMakeRTFSafeText("a{b}\\c", true, false, false, false), "a{b}\\c");
  EXPECT_EQ(QLMakeRTFSafeText("\x95", false, true, false, false), "\\bullet ");
  EXPECT_EQ(QLMakeRTFSafeText("\x95", false, false, false, false), "\\'95");
  // The reader must get \" back, so the backslash put before each quote is itself doubled for RTF.
  EXPECT_EQ(QLMakeRTFSafeText("say \"hi\"", false, false, false, true), "say \\\\\"hi\\\\\"");
  // A three-character buffer keeps its first character and has only the two digits replaced; the
  // empty string below grows to three, with a space in front.
  std::string hex = "'  ";
  QLByteToRTFHex(0xA9, hex);
  EXPECT_EQ(hex, "'a9");
  std::string shortText;
  QLByteToRTFHex(0x0F, shortText);
  EXPECT_EQ(shortText, " 0f");
}

TEST(RTFTextEncoderTest, UnicodeText) {
  struct Case {
    std::u16string text;
    uint32_t cp;
    bool dup, ansi, code;
    std::string expected;
  } cases[] = {
      {u"\u20AC", 1252, true, false, false, "\\u8364 \\'80"},
      {u"\u20AC", 1252, false, false, false, "\\u8364 "},
      {u"a\u4E2Db", 936, true, false, false, "a\\uc2\\u20013 \\'d6\\'d0b\\uc1"},
      {u"\u2014", 1252, false, false, false, "\\emdash "},
      {u"\u2014", 1252, true, true, false, "\\emdash "},
      {u"\u2014", 1252, false, false, true, "\\u8212 "},
      {u"\uFEFF", 1252, false, false, false, "\\u65279 "},
      {u"\u4E00", 1252, false, true, false, "\\uc1\\u19968 ?\\uc0"},
      {u"{x}", 1252, false, false, false, "\\{x\\}"},
      // A stand-in is bytes, not a control word: "\u8226 \bullet x" is read by some readers
      // as two bullets without the "x".
      {u"\u2022x", 1252, true, false, false, "\\u8226 \\'95x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QLRTFEncodeText(c.text, c.cp, c.dup, c.ansi, c.code, false), c.expected);
  // One backslash becomes four: doubled for the field instruction, then again for RTF.
  EXPECT_EQ(QLRTFEncodeFieldText(u"C:\\a", 1252, false), "C:\\\\\\\\a");
}

TEST(RTFTextEncoderTest, WrittenTextReadsBack) {
  // Mixes characters that code page 1252 has with Greek, Cyrillic and Chinese ones it lacks.
  std::u16string text = u"Caf\u00e9 {braces} \\ \u03a3\u0436\u4e2d \u2014 \u201cq\u201d \u00a0end";
  for (bool dup : {false, true}) {
    // The encoder writes for RTF whose \\uc is 1 with stand-ins and 0 without.
    std::string rtf = std::string("{\\rtf1\\ansi") + (dup ? "\\uc1 " : "\\uc0 ") +
                      QLRTFEncodeText(text, 1252, dup, false, false, false) + "}";
    TQLRTFReader reader;
    std::u16string got;
    reader.OnNewText = [&](TQLRTFReader&, const std::string& t, TQLRTFPosition) {
      got += MultiByteToWideWithFallback(1252, t);
    };
    reader.OnNewUnicodeText = [&](TQLRTFReader&, const std::u16string& t, TQLRTFPosition) {
      got += t;
    };
    TMemoryStream stream(std::vector<uint8_t>(rtf.begin(), rtf.end()));
    ASSERT_EQ(reader.ReadFromStream(stream), rtf_ec_OK) << rtf;
    EXPECT_EQ(got, text) << rtf;
  }
}

TEST(SimilarityTest, Scores) {
  struct Case {
    // The expected values fit w - 2*w*|a-b|/|a+b|: for 10, 20, 100 that is 100 - 2000/30, cut to
    // 33. A zero sum gives w for equal values, else 0.
    int32_t a, b, w, expected;
  } cases[] = {
      {0, 0, 7, 7},
      {5, -5, 7, 0},
      {10, 10, 9, 9},
      {10, 30, 100, 0},
      {10, 20, 100, 33},
      {1, 2, 3, 1},
      // Far beyond 32 bits before the mend: held to the range, never undefined.
      {INT32_MAX, INT32_MAX, 5, 5},
      {INT32_MAX, INT32_MIN + 1, 5, 0},
      {1, INT32_MAX, INT32_MAX, -2147483643},
      {1, -3, INT32_MAX, INT32_MIN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QLSimilarityWeight(c.a, c.b, c.w), c.expected) << c.a << " " << c.b << " " << c.w;
  // 80000 is 3 * 10000 + 50000.
  EXPECT_EQ(QLColorSimilarityWeight(clNone, clNone, 10000, 50000), 80000);
  EXPECT_EQ(QLColorSimilarityWeight(clNone, clRed, 10000, 50000), 0);
  EXPECT_EQ(QLColorSimilarityWeight(0x202020, 0x202020, 100, 77), 77);
  // Opposite extremes cost the full weight three times, -3 * 3333, with no bonus for equality.
  EXPECT_EQ(QLColorSimilarityWeight(clBlack, clWhite, 3333, 1000), -9999);
  // The sum would pass 32 bits, so it stops at INT32_MAX.
  EXPECT_EQ(QLColorSimilarityWeight(clNone, clNone, INT32_MAX, INT32_MAX), INT32_MAX);
}
