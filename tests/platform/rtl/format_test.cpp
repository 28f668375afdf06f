// Formatting with indexed arguments, and the locale-independent number forms.
#include "platform/rtl/Format.h"

#include <gtest/gtest.h>

using namespace vellumo;

TEST(FormatTest, Patterns) {
  struct Case {
    const char16_t* pattern;
    std::vector<TFormatArg> args;
    const char16_t* result;
  };
  // Width pads with spaces, on the right after a minus sign. Precision depends on the type: %.3d
  // fills 7 up to 007, while %.2s cuts abc to ab. The %255:s row needs 256 arguments because
  // indexes count from zero.
  const std::vector<Case> cases = {
      {u"%s.", {u"1"}, u"1."},
      {u"%0:s.%1:s.%2:s", {u"2", u"1", u"3"}, u"2.1.3"},
      {u"%1:s-%s", {u"a", u"b", u"c"}, u"b-c"},  // the next argument follows the indexed one
      {u"100%%", {}, u"100%"},
      {u"%d items", {int32_t(-42)}, u"-42 items"},
      {u"[%4d][%-4d][%.3d]", {int32_t(7), int32_t(7), int32_t(7)}, u"[   7][7   ][007]"},
      {u"[%5s][%-5s][%.2s]", {u"ab", u"ab", u"abc"}, u"[   ab][ab   ][ab]"},
      {u"%255:s", std::vector<TFormatArg>(256, TFormatArg(u"x")), u"x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.pattern, c.args), c.result);
}

TEST(FormatTest, BadPatternsRaise) {
  // Each pattern gets the single argument "text", so %2:s and %s%s run out of arguments and %d
  // meets the wrong type.
  const std::vector<std::u16string> bad = {u"%", u"%q", u"%2:s", u"%d", u"%s%s", u"%.s"};
  for (const auto& p : bad) {
    // Narrowing char by char is enough for the trace, as these patterns are ASCII.
    SCOPED_TRACE(std::string(p.begin(), p.end()));
    EXPECT_THROW(Format(p, {u"text"}), EConvertError);
  }
  EXPECT_THROW(Format(u"%s", {int32_t(1)}), EConvertError);  // a number where text is wanted
}

TEST(FormatTest, FloatForms) {
  EXPECT_EQ(FloatToStr(0.5), "0.5");
  // Fifteen significant digits, with no trailing zeros in the neighbouring cases.
  EXPECT_EQ(FloatToStr(1.0 / 3.0), "0.333333333333333");
  EXPECT_EQ(FloatToStr(-12), "-12");
  EXPECT_DOUBLE_EQ(StrToFloat("2.25"), 2.25);
  EXPECT_DOUBLE_EQ(StrToFloat(" -1e3 "), -1000);
  // A comma raises instead of ending the number at 2.
  EXPECT_THROW(StrToFloat("2,25"), EConvertError);
  EXPECT_THROW(StrToFloat(""), EConvertError);
}
