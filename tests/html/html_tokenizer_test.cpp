// The tokenizer on a table of small inputs: line ends, comments, character references,
// attribute values, tag names.
#include <gtest/gtest.h>

#include "HtmlTestSupport.h"
#include "html/parser/HtmlTokenizer.h"

using namespace vellumo;
using namespace vellumo::html;

namespace {

// Every token of a text as "symbol-name:text" or "tag(attr=value/int ...)".
std::string Describe(const std::string& Html, uint32_t CodePage = 1252) {
  THtmlTokenizer T;
  T.CodePage = [CodePage] { return CodePage; };
  T.SetText(Html, -1);
  std::string Out;
  try {
    T.ReadChar();
    for (int Guard = 0; Guard < 1000; ++Guard) {
      T.NextToken();
      if (T.CurrentSymbol == EofSy) break;
      if (!Out.empty()) Out += " ";
      if (T.CurrentSymbol == TextSy) {
        Out += "[" + WideToUtf8(T.TextToken.S) + "]";
        continue;
      }
      std::string Name = TagNameOf(T.CurrentSymbol);
      if (Name.empty())
        Name = EndTagNameOf(T.CurrentSymbol).empty() ? "cmd" : "/" + EndTagNameOf(T.CurrentSymbol);
      if (T.CurrentSymbol == CommandSy) Name = "cmd";
      Out += "<" + Name;
      if (T.HeadingLevel) Out += std::to_string(T.HeadingLevel);
      for (const TAttribute& A : T.TagAttributes.Items)
        Out += " " + A.WhichName + "=" + A.Utf8() + "/" + std::to_string(A.Value);
      Out += ">";
    }
  } catch (const EParseError& E) {
    Out += "!" + std::string(E.what());
  }
  return Out;
}

std::u16string U(const char* S) { return Utf8ToWide(S); }

}  // namespace

TEST(HtmlTokenizer, LineEndFormsEachGiveOneLineEnd) {
  THtmlTokenizer T;
  T.SetText("a\r\nb\n\rc\rd\ne\r\rf\tg", -1);
  std::u16string Read;
  while (char16_t C = T.ReadBasicChar()) Read += C;
  EXPECT_EQ(Read, u"a\rb\rc\rd\re\r\rf g");
}

TEST(HtmlTokenizer, Table) {
  struct TCase {
    const char* Html;
    const char* Tokens;
  } Cases[] = {
      // comments and declarations
      {"a<!-- x -->b", "[ab]"},
      {"a<!-- x --!>b", "[ab]"},
      {"a<!-- x -- >b", "[ab]"},
      {"a<!-- -> still inside -->b", "[ab]"},
      {"<!DOCTYPE html PUBLIC \"x\">a", "[a]"},
      {"a<% server code %>b", "[ab]"},
      {"a<!-- never closed", "!Open Comment at End of HTML File"},
      // character references in text
      {"&amp;", "[&]"},
      {"&AMP;", "[&AMP;]"},
      {"&#150;", "[\xE2\x80\x93]"},
      {"&#x41;&#65;", "[AA]"},
      {"&#10;", "[?]"},
      {"&apos;", "[\xE2\x80\x99]"},
      {"&copy x", "[\xC2\xA9 x]"},
      {"&#xZ", "[&#xZ]"},
      {"&#;", "[&#;]"},
      // out of range and astral values
      {"&#x110000;", "[\xEF\xBF\xBD]"},
      {"&#999999999999999999999999;", "[\xEF\xBF\xBD]"},
      {"&#xD800;", "[\xEF\xBF\xBD]"},
      {"&#x1F600;", "[\xF0\x9F\x98\x80]"},
      // white space
      {"a  \t\r\n b", "[a b]"},
      // attribute values
      {"<td WIDTH=50%>", "<td WIDTH=50%/50>"},
      {"<td width=\"50%\">", "<td WIDTH=50%/50>"},
      {"<table BORDER>", "<table BORDER=/1>"},
      {"<img width=100px>", "<img WIDTH=100px/100>"},
      {"<a title=\"&euro\" alt='&euro;'>", "<a TITLE=&euro/0 ALT=\xE2\x82\xAC/0>"},
      {"<p class=x unknown-attr=y>", "<p CLASS=x/0 UNKNOWN-ATTR=y/0>"},
      // tag names
      {"<H2 class=x>t</h2>", "<h2 CLASS=x/0> [t] </h2>"},
      {"<H7>", "<cmd>"},
      {"<hr>", "<hr>"},
      {"<H>", "<h>"},
      {"</BR><br/>", "<cmd> <br>"},
      {"< p><3", "[<] [ p>] [<] [3]"},
      {"<?xml version=\"1.0\"?>x", "<cmd> [x]"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(Describe(C.Html), C.Tokens) << C.Html;
}

// The first text token of a source in a code page: its characters and, where given, the
// source position of each (the first byte of a multi-byte character).
TEST(HtmlTokenizer, TextTokensAndTheirSourcePositions) {
  struct TCase {
    const char* What;
    const char* Html;
    uint32_t CodePage;
    std::u16string Text;
    std::vector<int32_t> Positions;  // empty: not checked
  } Cases[] = {
      {"white space collapses, a reference is one character",
       "a  \tb&amp;",
       1252,
       u"a b&",
       {0, 1, 4, 5}},
      {"UTF-8: the first byte of each character", "x\xC3\xA9y", 65001, U("x\xC3\xA9y"), {0, 1, 3}},
      // Shift_JIS: 82 A0 is one character; the lone lead byte 82 at the end has no partner.
      {"a double-byte character cut by the end is dropped", "\x82\xA0\x82", 932, u"\u3042", {}},
  };
  for (const TCase& C : Cases) {
    THtmlTokenizer T;
    T.CodePage = [&C] { return C.CodePage; };
    T.SetText(C.Html, -1);
    T.ReadChar();
    T.NextToken();
    EXPECT_EQ(T.TextToken.S, C.Text) << C.What;
    if (!C.Positions.empty()) {
      EXPECT_EQ(T.TextToken.I, C.Positions) << C.What;
    }
  }
}
