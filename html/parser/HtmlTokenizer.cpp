/*
 * Turns a document's bytes into tokens with one character of lookahead: CurrentChar has been read
 * but not yet used, and 0 marks the end. SetText loads the text, and the caller must then call
 * ReadChar once before asking for the first token. ReadSourceChar, ReadBasicChar and ReadChar are
 * layers that add progress, line-end folding and the removal of comments and server code, so tag
 * and text reading work on filtered characters. NextToken tries a tag first, then text, and leaves
 * its result in public fields that later calls overwrite. Preformatted text and script content
 * have their own readers, chosen by the caller.
 */
#include "html/parser/HtmlTokenizer.h"

#include <cmath>

#include "platform/rtl/CodePages.h"

namespace vellumo::html {
namespace {

constexpr char16_t CR = 13, LF = 10;
// The first value past the last Unicode code point, 0x10FFFF. ReadNumber caps at it and CodeToText
// rejects it, so the two must stay in step.
constexpr int64_t TooLarge = 0x110000;

// ASCII letters only: a byte above 127 is no letter in whatever code page, so it ends a tag,
// attribute or entity name.
bool IsLetter(char16_t C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }
bool IsDigit(char16_t C) { return C >= '0' && C <= '9'; }
bool IsHex(char16_t C) { return IsDigit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }
char16_t Upper(char16_t C) { return C >= 'a' && C <= 'z' ? char16_t(C - 32) : C; }

// The rounded decimal number at the start of a text; 0 when it holds none.
int32_t LeadingNumber(const std::string& S) {
  size_t I = 0;
  bool Neg = false;
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) Neg = S[I++] == '-';
  double V = 0;
  while (I < S.size() && IsDigit(char16_t(static_cast<unsigned char>(S[I])))) {
    V = V * 10 + (S[I++] - '0');
    // Capping at each digit keeps the result inside int32_t however many digits follow; the
    // fraction adds less than 1.
    if (V > 2e9) V = 2e9;
  }
  if (I < S.size() && S[I] == '.') {
    ++I;
    double F = 0.1;
    while (I < S.size() && IsDigit(char16_t(static_cast<unsigned char>(S[I])))) V += (S[I++] - '0') * F, F /= 10;
  }
  return int32_t(std::lround(Neg ? -V : V));
}

// The UTF-16 form of a resolved numeric or named code: invalid and too large values become
// U+FFFD, values above U+FFFF a surrogate pair.
std::u16string CodeToText(int64_t C) {
  if (C < 0 || C >= TooLarge || (C >= 0xD800 && C <= 0xDFFF)) return u"\uFFFD";
  if (C > 0xFFFF) {
    // U+1F600 leaves 0xF600 here: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200,
    // give 0xDE00.
    C -= 0x10000;
    return std::u16string{char16_t(0xD800 + (C >> 10)), char16_t(0xDC00 + (C & 0x3FF))};
  }
  return std::u16string(1, char16_t(C));
}

}  // namespace

// Rewinds to the start but reads nothing. CurrentChar stays 0, which NextToken would report as
// EofSy, until the caller calls ReadChar. KeepTabs is left as the caller set it.
void THtmlTokenizer::SetText(std::string Text, int32_t StartPosition) {
  DocumentText = std::move(Text);
  MainPos = 0;
  MainEnd = DocumentText.size();
  // Holds the position of the last character read, so the first one gets StartPosition + 1; a
  // start of -1 numbers the bytes from 0.
  SourcePosition = StartPosition;
  FLineEnd = leNone;
  SkippingComment = false;
  MarkupOff = false;
  CurrentChar = CurrentUpper = 0;
}

char16_t THtmlTokenizer::ReadSourceChar() {
  if (MainPos < MainEnd) {
    ++SourcePosition;
    const char16_t C = char16_t(static_cast<unsigned char>(DocumentText[MainPos++]));
    if ((MainPos & 2047) == 0 && OnRead) OnRead(MainPos, MainEnd);
    return C;
  }
  return 0;
}

char16_t THtmlTokenizer::PeekChar() const {
  return MainPos < MainEnd ? char16_t(static_cast<unsigned char>(DocumentText[MainPos])) : 0;
}

// CurrentChar is not updated, so the caller must append it before this call and call ReadChar
// after it. Stopping at "<" and at control characters leaves comments, tabs and line ends to the
// normal readers.
void THtmlTokenizer::TakePlainRun(std::string& V, std::string_view Stops) {
  // Only after an ordinary character: no line end is pending, so none of the run's bytes
  // needs more than ReadSourceChar does for it.
  if (CurrentChar < 32 || FLineEnd != leNone) return;
  const char* Text = DocumentText.data();
  size_t End = MainPos;
  while (End < MainEnd) {
    const unsigned char B = static_cast<unsigned char>(Text[End]);
    if (B < 32 || B == '&' || B == '<' || Stops.find(char(B)) != std::string_view::npos) break;
    ++End;
  }
  if (End == MainPos) return;
  V.append(Text + MainPos, End - MainPos);
  // Progress as ReadSourceChar gives it, at each further 2,048 characters.
  if (OnRead)
    for (size_t At = (MainPos / 2048 + 1) * 2048; At <= End; At += 2048) OnRead(At, MainEnd);
  SourcePosition += int32_t(End - MainPos);
  MainPos = End;
}

// Each line end comes out as one CR, whether it was CR, LF or a pair. FLineEnd remembers which
// half was seen: in CR LF the LF is dropped, while LF LF still gives two line ends.
char16_t THtmlTokenizer::ReadBasicChar() {
  char16_t C = ReadSourceChar();
  if ((C == LF && FLineEnd == leCR) || (C == CR && FLineEnd == leLF)) {
    FLineEnd = leNone;  // the pair counts as one line end
    C = ReadSourceChar();
  }
  if (C == LF) {
    C = CR;
    FLineEnd = leLF;
  } else if (C == CR) {
    FLineEnd = leCR;
  } else {
    FLineEnd = leNone;
    if (C == 9 && !KeepTabs) C = ' ';
  }
  CurrentChar = C;
  CurrentUpper = Upper(C);
  // This throw is what ends the comment loops, which do not test for 0 themselves. SkippingComment
  // must therefore be set while they run.
  if (C == 0 && SkippingComment) throw EParseError("Open Comment at End of HTML File");
  return C;
}

// Starts on the character after the opening dashes and stops on the closing ">", which ReadChar
// then passes. Extra dashes, blanks and one "!" may stand before the ">", so "--->", "-- >" and
// "--!>" all close. Anything else after the dashes resumes the search from the current character.
void THtmlTokenizer::SkipCommentBody() {
  for (;;) {
    while (CurrentChar != '-') ReadBasicChar();
    ReadBasicChar();
    if (CurrentChar != '-') continue;
    while (CurrentChar == '-') ReadBasicChar();
    while (CurrentChar == ' ' || CurrentChar == CR) ReadBasicChar();
    if (CurrentChar == '!') ReadBasicChar();
    if (CurrentChar == '>') break;
  }
  SkippingComment = false;
}

// Loops so that adjacent comments vanish together: "a<!--x--><!--y-->b" reads as "a" then "b".
// This holds inside tags and attribute values too, as they read through here. With MarkupOff set,
// "<" is returned untouched.
void THtmlTokenizer::ReadChar() {
  for (;;) {
    ReadBasicChar();
    if (CurrentUpper != '<' || MarkupOff) return;
    char16_t P = PeekChar();
    if (P == '!') {
      ReadBasicChar();
      SkippingComment = true;
      ReadBasicChar();
      if (CurrentChar == '-') {
        ReadBasicChar();
        if (CurrentChar == '-') {
          ReadBasicChar();
          SkipCommentBody();
          continue;
        }
      }
      while (CurrentChar != '>') ReadBasicChar();
      SkippingComment = false;
      continue;
    }
    if (P == '%') {
      ReadBasicChar();
      // Reading before testing keeps the "%" of the opening "<%" from counting as the closing one
      // in "<%>". Unlike a comment, an unclosed block does not throw; it ends the input.
      do ReadBasicChar();
      while (CurrentChar != 0 && !(CurrentChar == '%' && PeekChar() == '>'));
      if (CurrentChar != 0) ReadBasicChar();  // the ">"
      if (CurrentChar == 0) return;
      continue;
    }
    return;
  }
}

void THtmlTokenizer::SkipBlanks() {
  while (CurrentChar == ' ' || CurrentChar == CR) ReadChar();
}

// Starts on the first digit and leaves CurrentChar on the character after the last one. The cap
// also keeps V from overflowing on endless digits.
int64_t THtmlTokenizer::ReadNumber(bool Hex, std::string* Consumed) {
  int64_t V = 0;
  bool Any = false;
  while (Hex ? IsHex(CurrentChar) : IsDigit(CurrentChar)) {
    int D = IsDigit(CurrentChar) ? CurrentChar - '0' : (Upper(CurrentChar) - 'A' + 10);
    // Capped while read: a value past the last code point stays "too large".
    V = std::min<int64_t>(V * (Hex ? 16 : 10) + D, TooLarge);
    if (Consumed) *Consumed += char(CurrentChar);
    Any = true;
    ReadChar();
  }
  return Any ? V : -1;
}

// Raw holds bytes still to be converted with the code page, and RawPos must get one position for
// each byte added. P is the position of "&", given to whatever the reference resolves to.
void THtmlTokenizer::ReadTextReference(std::string& Raw, std::vector<int32_t>& RawPos) {
  int32_t P = SourcePosition;
  uint32_t CP = CodePage();
  auto Flush = [&] {
    TextToken.AddString(Raw, RawPos, CP);
    Raw.clear();
    RawPos.clear();
  };
  auto AddCode = [&](int64_t C, bool Named) {
    if (C == 9) C = ' ';
    if (C >= 0 && C < 32) {
      Raw += '?';
      RawPos.push_back(P);
      return;
    }
    // A numeric code from 127 to 159 stays a raw byte, to be read by the code page: "&#150;" under
    // 1252 becomes an en dash rather than a control character.
    if (!Named && C >= 127 && C <= 159) {
      Raw += char(C);
      RawPos.push_back(P);
      return;
    }
    // Earlier raw bytes must go into the token before the Unicode character, or the text would
    // come out in the wrong order.
    Flush();
    for (char16_t U : CodeToText(C)) TextToken.AddUnicodeChar(U, P);
  };
  ReadChar();
  if (CurrentChar == '#') {
    ReadChar();
    if (CurrentChar == 'x' || CurrentChar == 'X') {
      char16_t X = CurrentChar;
      ReadChar();
      if (!IsHex(CurrentChar)) {
        // No digits follow, so the characters already read go back as literal text; the current
        // one is left for the caller.
        Raw += "&#";
        Raw += char(X);
        RawPos.insert(RawPos.end(), {P, P + 1, P + 2});
        return;
      }
      AddCode(ReadNumber(true, nullptr), false);
    } else if (IsDigit(CurrentChar)) {
      AddCode(ReadNumber(false, nullptr), false);
    } else {
      Raw += "&#";
      RawPos.insert(RawPos.end(), {P, P + 1});
      return;
    }
    if (CurrentChar == ';') ReadChar();
    return;
  }
  std::string Name;
  std::vector<int32_t> NamePos;
  while ((IsLetter(CurrentChar) || IsDigit(CurrentChar)) && Name.size() < 11) {
    Name += char(CurrentChar);
    NamePos.push_back(SourcePosition);
    ReadChar();
  }
  uint16_t Code = Name.empty() ? 0 : LookupEntity(Name);
  if (Code) {
    AddCode(Code, true);
    if (CurrentChar == ';') ReadChar();
    return;
  }
  // An unknown name becomes plain text again, with its own source positions. A following ";" is
  // still unread and arrives as ordinary text.
  Raw += '&';
  RawPos.push_back(P);
  Raw += Name;
  RawPos.insert(RawPos.end(), NamePos.begin(), NamePos.end());
}

// Returns bytes in the attribute's code page. When nothing resolves, it returns the characters
// read so far, so the value keeps its literal text.
std::string THtmlTokenizer::ReadAttributeReference(uint32_t CP) {
  std::string Consumed = "&";
  auto Encode = [&](int64_t C) -> std::string {
    if (C == 9) return " ";
    if (C >= 0 && C < 32) return "?";
    if (C >= 127 && C <= 159) return std::string(1, char(C));
    std::u16string T = CodeToText(C);
    try {
      // If converting to the attribute's page throws, the system's ANSI page is used instead.
      return WideToMultiByte(CP, T);
    } catch (...) {
      return WideToMultiByte(GetACP(), T);
    }
  };
  ReadChar();
  if (CurrentChar == '#') {
    Consumed += '#';
    ReadChar();
    bool Hex = false;
    if (CurrentChar == 'x' || CurrentChar == 'X') {
      Consumed += char(CurrentChar);
      ReadChar();
      Hex = true;
    }
    int64_t V = ReadNumber(Hex, &Consumed);
    if (V < 0) return Consumed;
    if (CurrentChar == ';') ReadChar();
    return Encode(V);
  }
  std::string Name;
  while ((IsLetter(CurrentChar) || IsDigit(CurrentChar)) && Name.size() < 11) {
    Name += char(CurrentChar);
    ReadChar();
  }
  Consumed += Name;
  uint16_t Code = Name.empty() ? 0 : LookupEntity(Name);
  if (!Code) return Consumed;
  if (CurrentChar == ';') {
    ReadChar();
    return Encode(Code);
  }
  // Without a ";" only codes up to 255 resolve. This protects addresses such as "?a=1&sub=2": with
  // 8834 as the code of "sub", the text stays as written.
  if (Code > 255) return Consumed;
  return Encode(Code);
}

// Returns false, with nothing but blanks read, when no letter follows. Otherwise Name gets the
// value's text and Value its number; a value that is not numeric leaves Value at its default.
bool THtmlTokenizer::ReadAttribute(TAttribute& A) {
  A = TAttribute();
  SkipBlanks();
  if (!IsLetter(CurrentChar)) return false;
  std::string Name;
  while (IsLetter(CurrentChar) || IsDigit(CurrentChar) || CurrentChar == '-') {
    // Longer names are cut at 255 characters but still read to their end, so the rest is not taken
    // for another attribute.
    if (Name.size() < 255) Name += char(CurrentUpper);
    ReadChar();
  }
  A.WhichName = Name;
  A.Which = LookupAttribute(Name);
  A.CodePage = CodePage();
  SkipBlanks();
  // A bare BORDER means a width of 1; the default also stays for an empty quoted value.
  A.Value = A.Which == BorderSy ? 1 : 0;
  if (CurrentChar != '=') return true;
  ReadChar();
  SkipBlanks();
  std::string V;
  if (CurrentChar == '"' || CurrentChar == '\'') {
    char16_t Q = CurrentChar;
    ReadChar();
    while (CurrentChar != Q && CurrentChar != 0) {
      if (CurrentChar == CR) {
        // Line ends inside quotes are dropped, except in TITLE and ALT, where they are kept as CR
        // LF.
        if (A.Which == TitleSy || A.Which == AltSy) V += "\r\n";
        ReadChar();
      } else if (CurrentChar == '&') {
        V += ReadAttributeReference(A.CodePage);
      } else {
        V += char(CurrentChar);
        TakePlainRun(V, std::string_view(Q == '"' ? "\"" : "'"));
        ReadChar();
      }
    }
    if (CurrentChar == Q) ReadChar();
    // Trimming affects the number alone; Name keeps the blanks and the percent sign.
    std::string T = TrimAscii(V);
    size_t Pct = T.find('%');
    if (Pct != std::string::npos && Pct + 1 == T.size()) T.pop_back();
    if (!T.empty() && (T[0] == '+' || T[0] == '-' || T[0] == '.' || IsDigit(char16_t(static_cast<unsigned char>(T[0])))))
      A.Value = LeadingNumber(T);
  } else if (CurrentChar == '+' || CurrentChar == '-' || IsDigit(CurrentChar)) {
    while (CurrentChar != 0 && CurrentChar != ' ' && CurrentChar != CR && CurrentChar != '%' && CurrentChar != '>') {
      if (CurrentChar == '&')
        V += ReadAttributeReference(A.CodePage);
      else {
        V += char(CurrentChar);
        TakePlainRun(V, " %>");
        ReadChar();
      }
    }
    SkipBlanks();
    A.Value = LeadingNumber(V);
    // WIDTH=50% gives Value 50 and Name "50%", so a percentage can be told from a plain number by
    // its text.
    if (CurrentChar == '%') {
      V += '%';
      ReadChar();
    }
  } else {
    while (CurrentChar != 0 && CurrentChar != ' ' && CurrentChar != CR && CurrentChar != '>') {
      if (CurrentChar == '&')
        V += ReadAttributeReference(A.CodePage);
      else {
        V += char(CurrentChar);
        TakePlainRun(V, " >");
        ReadChar();
      }
    }
  }
  A.Name = std::move(V);
  return true;
}

bool THtmlTokenizer::ReadTagToken() {
  if (CurrentUpper != '<') return false;
  TagStart = SourcePosition;
  ReadChar();
  bool EndTag = false;
  if (CurrentChar == '/') {
    EndTag = true;
    ReadChar();
  } else if (CurrentUpper != '?' && !(CurrentUpper >= 'A' && CurrentUpper <= 'Z')) {
    CurrentSymbol = TextSy;
    TextToken.AddUnicodeChar(u'<', TagStart);
    return true;
  }
  CurrentSymbol = CommandSy;
  std::string Name;
  while (CurrentUpper == '/' || IsDigit(CurrentUpper) || (CurrentUpper >= 'A' && CurrentUpper <= 'Z') ||
         CurrentUpper == '_') {
    if (CurrentUpper == '/' && !Name.empty()) {
      ReadChar();
      break;
    }
    // Stops before the level digit, so that H1 to H6 share the one lookup name "H"; the digit is
    // read below into HeadingLevel.
    if (Name == "H" && CurrentUpper >= '1' && CurrentUpper <= '6') break;
    if (Name.size() < 255) Name += char(CurrentUpper);
    ReadChar();
  }
  Symb Start, End;
  bool HasEnd;
  // Unknown tags, and end tags of elements without an end symbol, stay CommandSy. Start and End
  // may be used only after a successful lookup.
  if (LookupTag(Name, Start, End, HasEnd)) CurrentSymbol = EndTag ? (HasEnd ? End : CommandSy) : Start;
  SkipBlanks();
  HeadingLevel = 0;
  if ((CurrentSymbol == HeadingSy || CurrentSymbol == HeadingEndSy) && CurrentChar >= '1' && CurrentChar <= '6') {
    HeadingLevel = CurrentChar - '0';
    ReadChar();
  }
  TagAttributes.Clear();
  TAttribute A;
  // Each pass consumes at least one letter, so the loop ends. The first character that cannot
  // start a name closes the list, and the rest up to ">" is skipped.
  while (ReadAttribute(A))
    if (TagAttributes.Items.size() < MaxAttributes) TagAttributes.Items.push_back(std::move(A));
  while (CurrentChar != '>' && CurrentChar != 0) ReadChar();
  // For SCRIPT and STYLE the ">" stays current, so the caller can set MarkupOff before the first
  // content character is read. Reading on here would already remove a leading "<!--".
  if (CurrentChar == '>' && CurrentSymbol != ScriptSy && CurrentSymbol != StyleSy) ReadChar();
  return true;
}

// Returns false at a "<", a control character below 9 or the end. Otherwise it reads up to one of
// these, turning each run of blanks and line ends into one space at the position of its first
// character.
bool THtmlTokenizer::ReadTextToken() {
  CurrentSymbol = TextSy;
  if (CurrentChar < 9 || CurrentChar == '<') return false;
  uint32_t CP = CodePage();
  std::string Raw;
  std::vector<int32_t> RawPos;
  while (CurrentChar > 8 && CurrentChar != '<') {
    if (CurrentChar == '&') {
      while (CurrentChar == '&') ReadTextReference(Raw, RawPos);
    } else if (CurrentChar == ' ' || CurrentChar == CR) {
      Raw += ' ';
      RawPos.push_back(SourcePosition);
      while (CurrentChar == ' ' || CurrentChar == CR) ReadChar();
    } else {
      while (CurrentChar > 8 && CurrentChar != ' ' && CurrentChar != CR && CurrentChar != '&' && CurrentChar != '<') {
        Raw += char(CurrentChar);
        RawPos.push_back(SourcePosition);
        ReadChar();
      }
    }
  }
  TextToken.AddString(Raw, RawPos, CP);
  return true;
}

// Stops on the line end without consuming it and does not clear TextToken, so the caller handles
// the break and resets Column.
void THtmlTokenizer::ReadPreText(int32_t& Column) {
  std::string Raw;
  std::vector<int32_t> RawPos;
  while (CurrentChar > 8 && CurrentChar != CR && CurrentChar != '<') {
    if (CurrentChar == '&') {
      ReadTextReference(Raw, RawPos);
      // A reference counts as one column, and it has already moved CurrentChar on, so the ReadChar
      // below must be skipped.
      ++Column;
      continue;
    }
    if (CurrentChar == 9) {
      // At column 3 a tab adds five spaces to reach 8; at column 8 it adds eight more. They all
      // carry the tab's position.
      do {
        Raw += ' ';
        RawPos.push_back(SourcePosition);
      } while (++Column % 8 != 0);
    } else {
      Raw += char(CurrentChar);
      RawPos.push_back(SourcePosition);
      // Continuation bytes of UTF-8 take no column.
      if ((CurrentChar & 0xC0) != 0x80) ++Column;
    }
    ReadChar();
  }
  TextToken.AddString(Raw, RawPos, CodePage());
}

// Clears TextToken first, so the caller must have used the previous text. At the end, repeated
// calls keep giving EofSy.
void THtmlTokenizer::NextToken() {
  TextToken.Clear();
  if (CurrentChar == 0) {
    CurrentSymbol = EofSy;
    return;
  }
  if (ReadTagToken()) {
    if (OnIdTag && CurrentSymbol != TextSy && CurrentSymbol != CommandSy)
      if (const TAttribute* Id = TagAttributes.Find(IDSy); Id && !Id->Name.empty()) OnIdTag(*Id);
    return;
  }
  if (ReadTextToken()) return;
  if (CurrentChar >= 1 && CurrentChar <= 8) {
    // A control character from 1 to 8 is replaced by "?", which the text reader accepts, so the
    // repeated call goes no deeper than one level.
    CurrentChar = CurrentUpper = '?';
    NextToken();
  }
}

// Gives its result as the return value and leaves CurrentSymbol alone. MarkupOff should be set
// while it runs, or ReadChar removes comments from the script before they are seen.
Symb THtmlTokenizer::NextScriptToken() {
  if (CurrentChar == 0) return EofSy;
  if (CurrentChar == CR) {
    ReadChar();
    return EolSy;
  }
  if (CurrentChar != '<') {
    while (CurrentChar != 0 && CurrentChar != CR && CurrentChar != '<') ReadChar();
    return TextSy;
  }
  ReadChar();
  if (CurrentChar != '/' && !IsLetter(CurrentChar)) return TextSy;
  std::string W = "<";
  // Collects upper-case characters, so "</script" matches in whatever case, while "</scripts"
  // gives CommandSy.
  while ((CurrentChar == '/' || IsLetter(CurrentChar)) && W.size() < 20) {
    W += char(CurrentUpper);
    ReadChar();
  }
  Symb S = W == "</SCRIPT" ? ScriptEndSy : CommandSy;
  // Looks at most six characters ahead for the ">", so that a comparison such as "a<b" does not
  // swallow the script up to some distant ">".
  for (int K = 0; K < 6 && CurrentChar != '>' && CurrentChar != 0; ++K) ReadChar();
  if (CurrentChar == '>') ReadChar();
  if (S == ScriptEndSy) MarkupOff = false;
  return S;
}

}  // namespace vellumo::html
