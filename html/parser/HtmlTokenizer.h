// The HTML tokenizer: reads the document's bytes one character at a time, normalises line
// ends, removes comments, declarations and server code, and delivers tags with their
// attributes, runs of text with source positions, and the end of the input.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "html/parser/HtmlSymbols.h"
#include "html/support/HtmlSupport.h"

namespace vellumo::html {

class EParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class THtmlTokenizer {
 public:
  // The document as bytes; every character of the tokenizer is one byte (0..255).
  std::string DocumentText;
  size_t MainPos = 0, MainEnd = 0;
  int32_t SourcePosition = -1;
  char16_t CurrentChar = 0, CurrentUpper = 0;
  bool SkippingComment = false;
  bool MarkupOff = false;
  // Set while preformatted text is read: tabs stay tabs (elsewhere they read as spaces).
  bool KeepTabs = false;
  Symb CurrentSymbol = EofSy;
  int32_t TagStart = 0;
  int HeadingLevel = 0;
  TokenObj TextToken;
  TAttributeList TagAttributes;
  // Called as each further 2,048 characters of the document have been read, with the
  // characters read and the document's length.
  std::function<void(size_t Read, size_t Total)> OnRead;
  // Called for every start tag with an ID attribute, once its attributes are read.
  std::function<void(const TAttribute& Id)> OnIdTag;
  // The code page in force (the top of the parser's property stack).
  std::function<uint32_t()> CodePage = [] { return 1252u; };

  // At most this many attributes of one tag are kept; the rest are read and dropped.
  static constexpr size_t MaxAttributes = 256;

  void SetText(std::string Text, int32_t StartPosition);
  char16_t ReadSourceChar();
  char16_t PeekChar() const;
  char16_t ReadBasicChar();
  void ReadChar();
  void SkipBlanks();
  void NextToken();
  // Preformatted text: appends the characters up to a line end, "<", a control character
  // or the end to TextToken, spaces kept and references resolved. Column counts the
  // characters of the line so far; a tab goes on to the next multiple of 8.
  void ReadPreText(int32_t& Column);
  // Script content: returns ScriptEndSy at the end tag, EofSy at the end of the input,
  // else TextSy / EolSy / CommandSy for the pieces in between (their text is discarded).
  Symb NextScriptToken();

 private:
  enum { leNone, leCR, leLF } FLineEnd = leNone;
  bool ReadTagToken();
  bool ReadTextToken();
  bool ReadAttribute(TAttribute& A);
  // Resolves a reference at "&": into the text token (raw bytes flushed first).
  void ReadTextReference(std::string& Raw, std::vector<int32_t>& RawPos);
  // Resolves a reference inside an attribute value; the raw bytes to append.
  std::string ReadAttributeReference(uint32_t CP);
  void SkipCommentBody();
  // Inside an attribute value, after an ordinary current character: appends the characters
  // that follow it up to a control character, "&", "<" or one of Stops to V in one step
  // (what reading them one by one would append), and leaves the last of them read.
  void TakePlainRun(std::string& V, std::string_view Stops);
  // Reads the number of a numeric reference, capped while read; -1 when none.
  int64_t ReadNumber(bool Hex, std::string* Consumed);
};

}  // namespace vellumo::html
