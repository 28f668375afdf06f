// A small JSON reader for the output of qpdf --json in tests. It checks every
// position against the text's end, so a cut or odd output gives a failed
// test rather than a crash.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo::testsupport {

// Turns JSON text into a tree of values by recursive descent. Parse starts a reader at the first
// byte, and Value looks at the next character to choose an object, array, string, word or number,
// calling itself for nested values. The methods share one read position that moves forward through
// the text, and bad input leaves through Fail as an exception, so a caller gets a whole tree or
// none. Callers then walk the tree with Get and the fields that fit Kind.
struct TJson {
  enum TKind { Null, Number, String, Array, Object, Boolean } Kind = Null;
  double Num = 0;
  bool Bool = false;
  std::string Str;  // UTF-8
  std::vector<TJson> Items;
  std::map<std::string, TJson> Members;

  // The member Key of an object, or nullptr.
  const TJson* Get(const std::string& Key) const {
    // A null result means a missing member or a value that is not an object; a JSON null comes
    // back as a real node for which IsNull holds. The pointer refers into this tree and lives no
    // longer than it.
    if (Kind != Object) return nullptr;
    auto It = Members.find(Key);
    return It == Members.end() ? nullptr : &It->second;
  }
  bool IsNull() const { return Kind == Null; }
};

class TJsonReader {
 public:
  // Raises std::runtime_error on text that is not JSON.
  static TJson Parse(const std::string& Text) {
    TJsonReader R(Text);
    TJson V = R.Value(0);
    // White space after the value, such as a final newline, must be passed before the end test.
    R.Skip();
    if (R.FPos != Text.size()) R.Fail("text after the value");
    return V;
  }

 private:
  explicit TJsonReader(const std::string& T) : FText(T) {}

  [[noreturn]] void Fail(const char* What) const {
    throw std::runtime_error(std::string("JSON: ") + What + " at " + std::to_string(FPos));
  }
  void Skip() {
    while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) ++FPos;
  }
  char Peek() {
    // This moves FPos onto the character returned, so callers can step over it with a plain
    // ++FPos.
    Skip();
    if (FPos >= FText.size()) Fail("unexpected end");
    return FText[FPos];
  }
  void Expect(char C) {
    if (Peek() != C) Fail("unexpected character");
    ++FPos;
  }
  static void PutUtf8(std::string& S, uint32_t C) {
    if (C < 0x80) {
      S += static_cast<char>(C);
    } else if (C < 0x800) {
      S += static_cast<char>(0xC0 | C >> 6);
      S += static_cast<char>(0x80 | (C & 63));
    } else if (C < 0x10000) {
      // For example 0x20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
      S += static_cast<char>(0xE0 | C >> 12);
      S += static_cast<char>(0x80 | ((C >> 6) & 63));
      S += static_cast<char>(0x80 | (C & 63));
    } else {
      S += static_cast<char>(0xF0 | C >> 18);
      S += static_cast<char>(0x80 | ((C >> 12) & 63));
      S += static_cast<char>(0x80 | ((C >> 6) & 63));
      S += static_cast<char>(0x80 | (C & 63));
    }
  }
  uint32_t Hex4() {
    // One check covers the four unguarded reads below.
    if (FPos + 4 > FText.size()) Fail("short \\u escape");
    uint32_t V = 0;
    for (int I = 0; I < 4; ++I) {
      const char C = FText[FPos++];
      V <<= 4;
      if (C >= '0' && C <= '9')
        V |= static_cast<uint32_t>(C - '0');
      else if (C >= 'a' && C <= 'f')
        V |= static_cast<uint32_t>(C - 'a' + 10);
      else if (C >= 'A' && C <= 'F')
        V |= static_cast<uint32_t>(C - 'A' + 10);
      else
        Fail("bad \\u escape");
    }
    return V;
  }
  std::string StringValue() {
    Expect('"');
    std::string R;
    while (true) {
      if (FPos >= FText.size()) Fail("unterminated string");
      // Reads the text directly, not through Peek, which would drop spaces inside the string.
      const char C = FText[FPos++];
      if (C == '"') return R;
      if (C != '\\') {
        R += C;
        continue;
      }
      if (FPos >= FText.size()) Fail("unterminated escape");
      const char E = FText[FPos++];
      switch (E) {
        case 'n':
          R += '\n';
          break;
        case 't':
          R += '\t';
          break;
        case 'r':
          R += '\r';
          break;
        case 'b':
          R += '\b';
          break;
        case 'f':
          R += '\f';
          break;
        case 'u': {
          uint32_t U = Hex4();
          // The 6 characters are the backslash, the u and four digits of the second half.
          if (U >= 0xD800 && U < 0xDC00 && FPos + 6 <= FText.size() && FText[FPos] == '\\' &&
              FText[FPos + 1] == 'u') {
            FPos += 2;
            const uint32_t L = Hex4();
            // D83D then DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            U = 0x10000 + ((U - 0xD800) << 10) + (L - 0xDC00);
          }
          PutUtf8(R, U);
          break;
        }
        default:
          // Covers the quote, backslash and slash, which stand for themselves.
          R += E;
      }
    }
  }
  TJson Value(int Depth) {
    // Bounds the recursion, and so the stack: the outermost value has depth 0, and depth 513
    // fails.
    if (Depth > 512) Fail("nesting too deep");
    TJson V;
    const char C = Peek();
    if (C == '{') {
      V.Kind = TJson::Object;
      ++FPos;
      if (Peek() == '}') {
        ++FPos;
        return V;
      }
      while (true) {
        std::string K = StringValue();
        Expect(':');
        // A repeated key keeps its last value.
        V.Members[K] = Value(Depth + 1);
        if (Peek() == ',') {
          ++FPos;
          continue;
        }
        Expect('}');
        return V;
      }
    }
    if (C == '[') {
      V.Kind = TJson::Array;
      ++FPos;
      if (Peek() == ']') {
        ++FPos;
        return V;
      }
      while (true) {
        V.Items.push_back(Value(Depth + 1));
        if (Peek() == ',') {
          ++FPos;
          continue;
        }
        Expect(']');
        return V;
      }
    }
    if (C == '"') {
      V.Kind = TJson::String;
      V.Str = StringValue();
      return V;
    }
    for (const char* Word : {"null", "true", "false"}) {
      const std::string W(Word);
      // compare stops at the text's end, so a cut word like "nul" simply does not match.
      if (FText.compare(FPos, W.size(), W) == 0) {
        FPos += W.size();
        if (W != "null") {
          V.Kind = TJson::Boolean;
          V.Bool = W == "true";
        }
        return V;
      }
    }
    const size_t Start = FPos;
    // strchr also finds the terminating zero, so the last test is what stops at a NUL byte.
    while (FPos < FText.size() && std::strchr("+-0123456789.eE", FText[FPos]) && FText[FPos])
      ++FPos;
    // Also catches a value missing after a comma, as in "[1,]".
    if (FPos == Start) Fail("unexpected character");
    V.Kind = TJson::Number;
    V.Num = std::strtod(FText.substr(Start, FPos - Start).c_str(), nullptr);
    return V;
  }

  // A reference, not a copy: the text must outlive the reader, which exists only during Parse.
  const std::string& FText;
  size_t FPos = 0;
};

}  // namespace vellumo::testsupport
