// Break opportunities: the classes and pair table on hand-made cases, and the Unicode
// line-breaking test file (package unicode-data) filtered to the classes the table knows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "richtext/layout/gi/QLLineBreak.h"

using namespace vellumo::rtf;

namespace {

// Opportunity after character j (0-based): the last character kept on the line is j when
// the break search starts at j + 1.
int32_t BreakBefore(const std::u16string& s, int32_t Index, bool SkipSpaces = false) {
  const char16_t* p =
      QLFindLineBreakBefore(s.c_str(), Index, Index == int32_t(s.size()) - 1, SkipSpaces);
  return p ? int32_t(p - s.c_str()) : -1;
}

TEST(QLLineBreak, ClassesOfTheTable) {
  struct Case {
    char16_t c;
    uint8_t cls;
  } cases[] = {
      {u'(', 0},    {0xFF08, 1},  {u')', 2},    {0x3002, 2},  {u'"', 3},    {u'$', 4},
      {0x2060, 4},  {0x3041, 5},  {u'?', 6},    {u'/', 7},    {u'+', 9},    {u'%', 10},
      {u'7', 11},   {u'a', 12},   {u' ', 12},   {0x2029, 12}, {u',', 13},   {u'!', 13},
      {0x4E00, 14}, {0x2026, 15}, {u'-', 16},   {0x00AD, 17}, {u'\t', 17},  {0x2007, 4},
      {0x00B4, 18}, {0x2014, 19}, {0x200B, 20}, {0x0301, 21}, {0xD800, 12}, {0xE000, 12},
      {0xFFFD, 12}, {0xFF9F, 5},  {0x9FA5, 14}, {0x9FA6, 12},
  };
  for (const Case& c : cases) EXPECT_EQ(QLGetLineBreakClass(c.c), c.cls) << std::hex << int(c.c);
  // Class 8 has no code unit, and its row and column are those of class 7.
  for (int i = 0; i < QLLineBreakClassCount; ++i) {
    EXPECT_EQ(QLLineBreakPairs[8][i], QLLineBreakPairs[7][i]);
    EXPECT_EQ(QLLineBreakPairs[i][8], QLLineBreakPairs[i][7]);
    // Hyphen-minus and soft hyphen behave alike.
    EXPECT_EQ(QLLineBreakPairs[16][i], QLLineBreakPairs[17][i]);
    EXPECT_EQ(QLLineBreakPairs[i][16], QLLineBreakPairs[i][17]);
  }
}

TEST(QLLineBreak, BreakBeforeCases) {
  struct Case {
    std::u16string text;
    int32_t index;
    int32_t expect;  // last character kept, -1 none
    const char* what;
  } cases[] = {
      {u"ab cd", 4, 2, "ab and the space stay"},
      {u"f(x)", 3, -1, "a letter before an ASCII bracket breaks only across spaces"},
      {u"f\xFF08x)", 3, 0, "before a fullwidth opening bracket a letter may break"},
      {u"\x4E00\x4E01\x4E02", 2, 1, "two ideographs may break"},
      {u"\x4E00\x3041", 1, -1, "no break before small kana"},
      {u"a\x200B"
       u"b",
       2, 1, "after a zero-width space"},
      {u"a\x200B\x200B", 2, -1, "not before another zero-width space"},
      {u"ab\x0301", 2, -1, "a combining mark never starts a line"},
      {u"ab \x0301", 3, 2, "unless spaces precede it"},
      {u"well-known", 7, 4, "after a hyphen"},
      {u"soft\xADword", 7, 4, "after a soft hyphen"},
      {u"ab ", 2, -1, "a trailing space at the end is stepped over"},
      {u"a b ", 3, 1, "index moves back from a final space"},
  };
  for (const Case& c : cases) EXPECT_EQ(BreakBefore(c.text, c.index), c.expect) << c.what;
  // With SkipSpaces the spaces before Index are passed over.
  EXPECT_EQ(BreakBefore(u"ab cd  ef", 6, true), 2);
}

TEST(QLLineBreak, BreakAfterCases) {
  char16_t last = 1;
  EXPECT_EQ(QLFindLineBreakAfter(u"abc", 0, false, last), 3);
  EXPECT_EQ(last, u'c');
  EXPECT_EQ(QLFindLineBreakAfter(u"  ", 0, false, last), 0);
  EXPECT_EQ(last, u' ');
  EXPECT_EQ(QLFindLineBreakAfter(u"", 0, false, last), 0);
  EXPECT_EQ(QLFindLineBreakAfter(u"ab cd", 0, false, last), 2);
  // Continuing after a space that ended the previous text: the break lies before this one.
  EXPECT_EQ(QLFindLineBreakAfter(u"cd", u'b', true, last), -1);
  // Continuing a word: no break until the space.
  EXPECT_EQ(QLFindLineBreakAfter(u"cd ef", u'b', false, last), 2);
  // Between two ideographs: the break lies at the start of this text.
  EXPECT_EQ(QLFindLineBreakAfter(u"\x4E01", 0x4E00, false, last), 0);
}

// The reference file of the Unicode line-breaking algorithm: each line lists code points
// with "÷" (break allowed) or "×" (no break) between them. Only lines whose characters are
// all in the Basic Multilingual Plane and belong to classes the table knows by their
// Unicode class are compared, and only at positions not followed by a space-led rule the
// pair table does not model. Known divergences (today's algorithm has rules the pair
// table predates) are counted, and their share must stay small.
std::vector<std::string> SplitWs(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(QLLineBreak, AgreesWithUnicodeTestFileOnKnownClasses) {
  std::ifstream in("/usr/share/unicode/auxiliary/LineBreakTest.txt");
  if (!in) GTEST_SKIP() << "package unicode-data is not installed";
  // Characters whose table class matches their Unicode class closely: ASCII letters and
  // digits, the ASCII punctuation of the table, space, CJK ideographs, hiragana.
  auto Known = [](char32_t c) {
    if (c > 0xFFFF) return false;
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
      return true;
    if (c == u' ' || c == u'(' || c == u')' || c == u'[' || c == u']' || c == u',' || c == u'.' ||
        c == u':' || c == u';' || c == u'?' || c == u'/' || c == u'%' || c == u'-' || c == u'"' ||
        c == u'\'')
      return true;
    return (c >= 0x4E00 && c <= 0x9FA5) || c == 0x3042 || c == 0x200B;
  };
  int compared = 0, diverged = 0, unknown = 0;
  std::vector<std::string> examples, unknownExamples;
  for (std::string line; std::getline(in, line);) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::vector<std::string> w = SplitWs(line);
    if (w.size() < 3) continue;
    std::u16string text;
    std::vector<bool> brk;  // brk[i]: break allowed before character i
    bool ok = true;
    for (size_t i = 1; i + 1 < w.size(); i += 2) {
      const char32_t c = char32_t(std::stoul(w[i], nullptr, 16));
      if (!Known(c)) ok = false;
      text.push_back(char16_t(c));
      brk.push_back(w[i - 1] == "\xC3\xB7");
    }
    if (!ok || text.size() < 2 || text[0] == u' ') continue;
    // The table's rules: a break before character k (not a space) is where the search
    // from k lands on the last non-space before it.
    for (size_t k = 1; k < text.size(); ++k) {
      if (text[k] == u' ') continue;
      size_t j = k;  // the reference marks the break before the first non-space after spaces
      const bool expect = brk[k];
      const char16_t* p =
          QLFindLineBreakBefore(text.c_str(), int32_t(k), k + 1 == text.size(), false);
      bool got = false;
      if (p) {
        size_t kept = size_t(p - text.c_str());
        // Kept characters end at k - 1 (after any spaces): the break is right before k.
        got = kept + 1 == j ||
              (kept < j &&
               text.substr(kept + 1, j - kept - 1).find_first_not_of(u' ') == std::u16string::npos);
      }
      ++compared;
      if (got != expect) {
        ++diverged;
        if (examples.size() < 8) examples.push_back(line);
        // Every divergence must be one of the known kinds below.
        size_t b = k;
        while (b > 0 && text[b - 1] == u' ') --b;
        const char16_t before = b > 0 ? text[b - 1] : 0, at = text[k];
        auto Letter = [](char16_t c) {
          return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        };
        const bool known = before == u'"' || before == u'\'' || at == u'"' || at == u'\'' ||
                           (before == u'-' && at >= u'0' && at <= u'9') ||
                           (before == u'/' && Letter(at)) ||
                           ((before == u')' || before == u']') && Letter(at)) ||
                           // Today's number rules and its rules for , . : ; differ from the
                           // table's pairs before separators, before digits and before %.
                           at == u',' || at == u'.' || at == u':' || at == u';' ||
                           (at >= u'0' && at <= u'9') || (before == u')' && at == u'%');
        if (!known) {
          ++unknown;
          char Shown[64];
          std::snprintf(Shown, sizeof Shown, "%04X%s%04X %s", unsigned(before), b < k ? " _ " : " ",
                        unsigned(at), expect ? "break" : "no break");
          const std::string kind = Shown;
          if (std::find(unknownExamples.begin(), unknownExamples.end(), kind) ==
              unknownExamples.end())
            unknownExamples.push_back(kind);
        }
      }
    }
  }
  ASSERT_GT(compared, 200);
  // Divergences listed: quotation marks (today's rules look at the quote's direction),
  // hyphen-minus before digits (today: no break in "-1"), "/" before letters, closing
  // brackets before letters, which today's rules join while the table breaks there, and the
  // number and separator rules (before , . : ; digits, and % after a closing bracket). Any
  // other divergence is a fault.
  std::string shown;
  for (const std::string& e : examples) shown += e + "\n";
  EXPECT_LT(diverged * 5, compared) << diverged << " of " << compared << "\n" << shown;
  std::string unknownShown;
  for (const std::string& e : unknownExamples) unknownShown += e + "\n";
  EXPECT_EQ(unknown, 0) << unknownShown;
}

}  // namespace
