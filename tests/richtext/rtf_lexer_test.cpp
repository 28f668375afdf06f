// The RTF byte layer: control words at the byte level and the token stream, each on a table
// of small inputs with the expected result written out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/model/rtf/lexer/RTFLexer.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

TMemoryStream MakeStream(const std::string& s) {
  return TMemoryStream(std::vector<uint8_t>(s.begin(), s.end()));
}

// Reads one control word after a leading backslash and describes it with what follows.
std::string DescribeControl(const std::string& input) {
  // Each call gets its own stream and lexer, so no state carries over from one case to the next.
  TMemoryStream stream = MakeStream(input);
  TRTFLexer lexer(stream);
  // ReadControl expects the backslash to be consumed already. EXPECT is used because a fatal
  // ASSERT can't return from a function with a std::string result.
  EXPECT_EQ(lexer.Get(), '\\');
  TRTFControl c;
  if (!lexer.ReadControl(c)) return "EOF";
  std::string out = (c.IsSymbol ? "sym:" : "word:") + c.Word;
  if (c.HasParam) out += "(" + std::to_string(c.Param) + ")";
  out += " rest:";
  // Draining what is left shows exactly how far ReadControl went; Get gives a negative value at
  // the end.
  for (int ch = lexer.Get(); ch >= 0; ch = lexer.Get()) out.push_back(static_cast<char>(ch));
  return out;
}

}  // namespace

TEST(RTFLexerTest, ControlWordsAtTheByteLevel) {
  // One blank after a word belongs to the word and is consumed, a second one is text, and any
  // other delimiter such as ';' stays in the stream. A minus without digits is swallowed and
  // leaves no parameter. 3000000000 is above 2147483647, so the value becomes 0 while HasParam
  // stays set. A symbol takes one character, so the hex digits after \' and the \n of a \r\n pair
  // remain.
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"\\", "EOF"},
      {"\\par", "word:par rest:"},
      {"\\par x", "word:par rest:x"},
      {"\\par  x", "word:par rest: x"},
      {"\\par\\b", "word:par rest:\\b"},
      {"\\fs24x", "word:fs(24) rest:x"},
      {"\\fs24", "word:fs(24) rest:"},
      {"\\li-720 a", "word:li(-720) rest:a"},
      {"\\fs-x", "word:fs rest:x"},
      {"\\fs-", "word:fs rest:"},
      {"\\fs3000000000 ", "word:fs(0) rest:"},
      {"\\fs2147483647;", "word:fs(2147483647) rest:;"},
      {"\\'e9", "sym:' rest:e9"},
      {"\\{x", "sym:{ rest:x"},
      {"\\\r\n", "sym:\r rest:\n"},
      {"\\clwWidth5", "word:clwWidth(5) rest:"},
      {"\\u-3913?", "word:u(-3913) rest:?"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeControl(c.input), c.expected) << c.input;
}

TEST(RTFLexerTest, ReadsAcrossBlockBoundariesWithOffsets) {
  // A control word that straddles the 4096-byte block boundary.
  std::string input(4094, 'a');
  // The backslash is at 4094 and 'f' at 4095, so 's' at 4096 is the first byte of the next block.
  input += "\\fs48 b";
  TMemoryStream stream = MakeStream(input);
  TRTFLexer lexer(stream);
  EXPECT_EQ(lexer.SkipBytes(4094), 4094);
  EXPECT_EQ(lexer.Offset(), 4094);
  EXPECT_EQ(lexer.Get(), '\\');
  TRTFControl c;
  ASSERT_TRUE(lexer.ReadControl(c));
  EXPECT_EQ(c.Word, "fs");
  EXPECT_EQ(c.Param, 48);
  // The word, its number and the delimiting blank take six bytes: 4094 + 6 = 4100.
  EXPECT_EQ(lexer.Offset(), 4100);
  EXPECT_EQ(lexer.Get(), 'b');
  lexer.Unget();
  EXPECT_FALSE(lexer.AtEnd());
  EXPECT_EQ(lexer.Get(), 'b');
  EXPECT_TRUE(lexer.AtEnd());
  EXPECT_EQ(lexer.Get(), -1);
}

TEST(RTFLexerTest, StartsAtTheStreamPosition) {
  TMemoryStream stream = MakeStream("xx{a}");
  stream.SetPosition(2);
  TRTFLexer lexer(stream);
  // Size and Offset count from where the stream stood when the lexer was built: five bytes less
  // the two skipped leave 3.
  EXPECT_EQ(lexer.Size(), 3);
  EXPECT_EQ(lexer.Get(), '{');
  EXPECT_EQ(lexer.Offset(), 1);
}

namespace {

std::string Tokens(const std::string& input) {
  TMemoryStream stream = MakeStream(input);
  TRTFLexer lexer(stream);
  std::string out;
  TRTFToken t;
  // An error arrives as a token and does not end the loop; Next returns false at the end of the
  // input.
  while (lexer.Next(t)) {
    if (!out.empty()) out += ' ';
    switch (t.Kind) {
      case TRTFTokenKind::tkGroupOpen:
        out += "{";
        break;
      case TRTFTokenKind::tkGroupClose:
        out += "}";
        break;
      case TRTFTokenKind::tkText:
        out += std::string("t:") + static_cast<char>(t.Byte);
        break;
      case TRTFTokenKind::tkHexByte:
        out += "x:" + std::to_string(t.Byte);
        break;
      case TRTFTokenKind::tkControlSymbol:
        out += std::string("s:") + static_cast<char>(t.Byte);
        break;
      case TRTFTokenKind::tkControlWord:
        out += (t.Starred ? "*w:" : "w:") + t.Control.Word;
        if (t.Control.HasParam) out += std::to_string(t.Control.Param);
        break;
      case TRTFTokenKind::tkUnicode:
        out += "u:" + std::to_string(t.Unicode);
        break;
      case TRTFTokenKind::tkBinary: {
        // Reads at most two bytes, on purpose fewer than some cases declare. In "\bin3{}\x" the
        // third data byte is the backslash; the following Next has to pass over it, so 'x' comes
        // out as text and not as a control word.
        std::string data(2, '\0');
        int64_t n = lexer.ReadBinary(data.data(), 2);
        out += "bin" + std::to_string(t.BinaryLength) + ":" + data.substr(0, n);
        break;
      }
      case TRTFTokenKind::tkError:
        out += "err" + std::to_string(static_cast<int>(t.Error));
        break;
      case TRTFTokenKind::tkEnd:
        break;
    }
  }
  return out;
}

}  // namespace

TEST(RTFLexerTest, TokenStream) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"{\\rtf1 a}", "{ w:rtf1 t:a }"},
      {"a\r\nb", "t:a t:b"},
      {"\\'e\r\n9\\'eg", "x:233 err2 t:g"},
      {"\\'4", "err2"},
      {"{\\*\\shppict x}", "{ *w:shppict t:x }"},
      {"\\* a\\b", "t:  t:a w:b"},
      {"\\bin3{}\\x", "bin3:{} t:x"},
      {"\\bin0 a", "t:a"},
      {"\\bin5ab", "bin5:ab"},
      {"\\u8364?a", "u:8364 t:a"},
      {"\\uc0\\u8364?", "w:uc0 u:8364 t:?"},
      {"\\uc2\\u8364\\'80\\'81a", "w:uc2 u:8364 t:a"},
      {"{\\uc2 x}\\u8364??", "{ w:uc2 t:x } u:8364 t:?"},
      {"{\\u8364}?", "{ u:8364 } t:?"},
      {"\\u-3913?", "u:61623"},
      {"\\u8364\\par x", "u:8364 t:x"},
      {"\\u8364\\bin2ab c", "u:8364 t:  t:c"},
      {"}", "err4"},
      {"\\", "err1"},
      {"\\~\\{\\}\\\\", "s:~ s:{ s:} s:\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.input), c.expected) << c.input;
}

TEST(RTFLexerTest, SkipGroupRespectsEscapesAndBinary) {
  // None of the braces after \skip that are escaped, held in the three binary bytes or written as
  // \'7d may count. The brace that closes the group is byte 30, so 'a' of "after" is at offset 31.
  TMemoryStream stream = MakeStream("{\\skip {a\\}b} \\{ \\bin3}}} \\'7d}after");
  TRTFLexer lexer(stream);
  TRTFToken t;
  ASSERT_TRUE(lexer.Next(t));
  EXPECT_EQ(t.Kind, TRTFTokenKind::tkGroupOpen);
  ASSERT_TRUE(lexer.Next(t));
  EXPECT_EQ(t.Control.Word, "skip");
  ASSERT_TRUE(lexer.SkipGroup());
  // The closing brace is consumed by SkipGroup itself, so the depth is already back to 0.
  EXPECT_EQ(lexer.Depth(), 0);
  ASSERT_TRUE(lexer.Next(t));
  EXPECT_EQ(t.Kind, TRTFTokenKind::tkText);
  EXPECT_EQ(t.Byte, 'a');
  EXPECT_EQ(t.Offset, 31);
}

TEST(RTFLexerTest, SkipGroupStopsAtTheEnd) {
  TMemoryStream stream = MakeStream("{\\x {never closed");
  TRTFLexer lexer(stream);
  TRTFToken t;
  lexer.Next(t);
  // When the input ends before the group closes, SkipGroup returns false and leaves nothing for
  // Next.
  EXPECT_FALSE(lexer.SkipGroup());
  EXPECT_FALSE(lexer.Next(t));
}

TEST(RTFLexerTest, DepthIsCappedAndBinaryLengthsAreBounded) {
  std::string input(20000, '{');
  input += "\\bin2000000000 ab";
  TMemoryStream stream = MakeStream(input);
  TRTFLexer lexer(stream);
  // Beyond the cap an opening brace gives an error token and leaves the depth alone: 20000 - 100 =
  // 19900 errors. The binary block declares two billion bytes with two present, and must still
  // come out as one token and let the loop end.
  lexer.MaxDepth = 100;
  TRTFToken t;
  int errors = 0, opens = 0, binaries = 0;
  while (lexer.Next(t)) {
    if (t.Kind == TRTFTokenKind::tkError) ++errors;
    if (t.Kind == TRTFTokenKind::tkGroupOpen) ++opens;
    if (t.Kind == TRTFTokenKind::tkBinary) ++binaries;
  }
  EXPECT_EQ(opens, 100);
  EXPECT_EQ(errors, 19900);
  EXPECT_EQ(binaries, 1);
  EXPECT_EQ(lexer.Depth(), 100);
}
