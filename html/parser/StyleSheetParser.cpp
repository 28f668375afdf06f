/*
 * Reads CSS text and hands each property, with shorthands split into longhands, to a style list or
 * a property set. ParseStyleSheet pulls characters through TSheetReader, whose Cur is the shared
 * position: ReadSelectors collects the keys of a rule set and stops on its brace, and
 * ReadDeclarations, which expects that brace, reads the pairs and passes them to a receiver
 * callback. ReadAtRule handles the blocks that start with an at sign and reuses both.
 * ParseStyleAttribute walks a plain string instead, but shares Expand and LowerCssValue. Relative
 * addresses are joined to the sheet's base path while the values are read.
 */
#include "html/parser/StyleSheetParser.h"

#include <algorithm>
#include <set>
#include <vector>

#include "html/support/HtmlSupport.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::html {
namespace {

// Names that go to Expand instead of straight to the receiver. A name added here needs a branch
// there, or its declarations vanish.
const char* const Shorthands[] = {"margin", "padding", "border-width", "border", "border-top",
                                  "border-right", "border-bottom", "border-left", "font", "background",
                                  "list-style", "border-color", "border-style"};
// The order matters: Expand takes the seven size words by position, from index 9 (xx-small) to the
// end.
const char* const FontWords[] = {"italic", "oblique", "normal", "bolder", "lighter", "bold", "small-caps", "larger",
                                 "smaller", "xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large"};
const char* const BorderStyles[] = {"none", "solid", "dashed", "dotted", "double", "groove", "inset", "outset", "ridge"};

bool IsShorthand(const std::string& N) {
  for (const char* S : Shorthands)
    if (N == S) return true;
  return false;
}
// N is the number of entries to compare and must not exceed the length of L, which carries no end
// mark.
bool InList(const std::string& W, const char* const* L, size_t N) {
  for (size_t I = 0; I < N; ++I)
    if (W == L[I]) return true;
  return false;
}

using TReceiver = std::function<void(const std::string& Name, const std::string& Value)>;

std::string RemoveQuotes(const std::string& V) {
  // The size test keeps a lone quote character from being taken as both the opening and the
  // closing one.
  if (V.size() >= 2 && (V[0] == '"' || V[0] == '\'') && V.back() == V[0]) return V.substr(1, V.size() - 2);
  return V;
}

// Splits a value into at most Max words; quoted text stays one word; "/" after the first
// character starts a new word.
std::vector<std::string> SplitWords(std::string S, size_t Max) {
  S = TrimAscii(S);
  std::string T;
  for (size_t I = 0; I < S.size(); ++I) {
    // Runs of blanks shrink to one, and blanks after a comma go, so that "Arial, Helvetica"
    // becomes the single word "Arial,Helvetica".
    if (S[I] == ' ' && !T.empty() && T.back() == ' ') continue;
    if (S[I] == ' ' && !T.empty() && T.back() == ',') continue;
    T += S[I];
  }
  std::vector<std::string> W;
  size_t I = 0;
  while (I < T.size() && W.size() < Max) {
    size_t Sp = T.find(' ', I);
    size_t Q = T.find_first_of("\"'", I);
    size_t End;
    // A quote that opens before the next blank stretches the word to the first blank after its
    // closing partner, or to the end of the text if it is never closed.
    if (Q != std::string::npos && (Sp == std::string::npos || Q < Sp)) {
      size_t Close = T.find(T[Q], Q + 1);
      size_t After = Close == std::string::npos ? T.size() : T.find(' ', Close);
      End = After == std::string::npos ? T.size() : After;
    } else {
      End = Sp == std::string::npos ? T.size() : Sp;
    }
    std::string Word = T.substr(I, End - I);
    // The search starts at 1, so "/14pt" stays whole while "12pt/14pt" gives "12pt" and "/14pt".
    // Expand knows the line height by that leading slash.
    size_t Slash = Word.find('/', 1);
    // A "/" inside url(...) is part of the address, not the start of a line height.
    if (Slash != std::string::npos && Word.find('(') < Slash) Slash = std::string::npos;
    if (Slash != std::string::npos && Slash > 0) {
      W.push_back(Word.substr(0, Slash));
      if (W.size() < Max) W.push_back(Word.substr(Slash));
    } else if (!Word.empty()) {
      W.push_back(Word);
    }
    I = End + 1;
  }
  return W;
}

// Takes out up to 7 url(...) or rgb(...) groups.
std::vector<std::string> TakeGroups(std::string& S) {
  std::vector<std::string> G;
  while (G.size() < 7) {
    size_t P = S.find("url(");
    if (P == std::string::npos) P = S.find("rgb(");
    if (P == std::string::npos) break;
    // The group is cut out of the caller's string, so what stays behind can be split at blanks
    // without breaking an address or an rgb triple apart.
    size_t C = S.find(')');
    if (C == std::string::npos || C < P) break;
    G.push_back(S.substr(P, C - P + 1));
    S.erase(P, C - P + 1);
  }
  return G;
}

bool IsColorWord(const std::string& W) {
  TColor C;
  // NeedHash is true because a plain word such as "fade" consists of hex digits and would
  // otherwise pass as a colour.
  return ParseColor(W, true, C);
}

std::string MakeAbsolute(const std::string& Value, const std::string& Base) {
  std::string Url = UrlOfValue(Value);
  std::string Path;
  if (Base.find("://") != std::string::npos) {
    Path = IsAbsoluteUrl(Url) ? Url : JoinUrl(Base, Url);
  } else {
    Path = UrlToFilePath(Url);
    // A path with a drive letter or a leading slash stands as it is. Otherwise Base goes directly
    // in front, with no separator added.
    if (!(Path.size() > 1 && Path[1] == ':') && !(Path.size() > 0 && Path[0] == '/')) Path = Base + Path;
  }
  return "url(" + Path + ")";
}

void Expand(const std::string& Name, const std::string& V1, const std::string& V2, const std::string& Base,
            const TReceiver& Give) {
  static const char* Sides[4] = {"top", "right", "bottom", "left"};
  // Spreads one to four words over the sides in the CSS order: "1px 2px 3px" gives top 1px, right
  // and left 2px, bottom 3px. An empty value gives nothing.
  auto FourSides = [&](const std::string& Prefix, const std::string& Suffix, const std::string& Value) {
    std::vector<std::string> W = SplitWords(Value, 4);
    if (W.empty()) return;
    std::string S[4];
    if (W.size() == 1) S[0] = S[1] = S[2] = S[3] = W[0];
    else if (W.size() == 2) S[0] = S[2] = W[0], S[1] = S[3] = W[1];
    else if (W.size() == 3) S[0] = W[0], S[1] = S[3] = W[1], S[2] = W[2];
    else S[0] = W[0], S[1] = W[1], S[2] = W[2], S[3] = W[3];
    for (int K = 0; K < 4; ++K) Give(Prefix + Sides[K] + Suffix, S[K]);
  };
  if (Name == "margin" || Name == "padding") return FourSides(Name + "-", "", V2);
  if (Name == "border-width") return FourSides("border-", "-width", V2);
  if (Name == "border-color") return FourSides("border-", "-color", V2);
  if (Name == "border-style") return FourSides("border-", "-style", V2);
  // This prefix test also matches border-width, border-color and border-style, so it has to come
  // after their own branches.
  if (Name == "border" || Name.rfind("border-", 0) == 0) {
    std::string V = V2;
    std::vector<std::string> Groups = TakeGroups(V);
    std::string ColorName = Name == "border" ? "border-color" : Name + "-color";
    std::string StyleName = Name == "border" ? "border-style" : Name + "-style";
    for (const std::string& G : Groups)
      if (IsColorWord(G)) Give(ColorName, G);
    // A word that is neither a colour nor a line style counts as the width. "border: 1px solid
    // red" gives four side widths, but one border-style and one border-color.
    for (const std::string& W : SplitWords(V, 7)) {
      if (IsColorWord(W)) Give(ColorName, W);
      else if (InList(W, BorderStyles, 9)) Give(StyleName, W);
      else if (Name == "border") {
        for (const char* S : Sides) Give(std::string("border-") + S + "-width", W);
      } else {
        Give(Name + "-width", W);
      }
    }
    return;
  }
  if (Name == "font") {
    // Uses V1, which still has its quotes, so that a quoted family name with blanks stays one
    // word. SplitWords returns no empty words, which makes W[0] valid.
    for (const std::string& W : SplitWords(V1, 7)) {
      if (W[0] == '/') Give("line-height", W.substr(1));
      else if (W == "italic" || W == "oblique") Give("font-style", W);
      else if (W == "normal" || W == "bolder" || W == "lighter" || W == "bold") Give("font-weight", W);
      else if (W == "small-caps") Give("font-variant", W);
      else if (W == "larger" || W == "smaller" || InList(W, FontWords + 9, 7)) Give("font-size", W);
      else if (!(W[0] >= '0' && W[0] <= '9')) Give("font-family", W);
      else {
        // A bare whole number from 100 up, such as 700, is not taken as a size, while 12 and 12pt
        // are. The length test keeps std::stol within range.
        bool Whole = std::all_of(W.begin(), W.end(), [](char C) { return C >= '0' && C <= '9'; });
        if (!(Whole && W.size() < 9 && std::stol(W) >= 100)) Give("font-size", W);
      }
    }
    return;
  }
  if (Name == "background") {
    std::string V = V2;
    for (const std::string& G : TakeGroups(V)) {
      if (G.find("rgb(") != std::string::npos) Give("background-color", G);
      else if (G.find("url(") != std::string::npos) Give("background-image", Base.empty() ? G : MakeAbsolute(G, Base));
    }
    std::vector<std::string> Rest;
    for (const std::string& W : SplitWords(V, 7)) {
      if (IsColorWord(W)) Give("background-color", W);
      else if (W == "none") {
        // "none" stands for the whole background, so it clears both the picture and the colour.
        Give("background-image", "none");
        Give("background-color", "transparent");
      } else if (W.find("repeat") != std::string::npos) Give("background-repeat", W);
      else if (W == "fixed" || W == "scroll") Give("background-attachment", W);
      else Rest.push_back(W);
    }
    if (!Rest.empty()) {
      std::string P;
      // Keeps the last two leftover words as the position. The test on the size comes first
      // because the subtraction would wrap around for a single word.
      for (size_t K = Rest.size() >= 2 ? Rest.size() - 2 : 0; K < Rest.size(); ++K) P += Rest[K] + " ";
      Give("background-position", P);
    }
    return;
  }
  if (Name == "list-style") {
    for (const std::string& W : SplitWords(V2, 7)) {
      if (W.find("url(") != std::string::npos) Give("list-style-image", Base.empty() ? W : MakeAbsolute(W, Base));
      else Give("list-style-type", W);
    }
  }
}

// The parser's state for one run.
struct TSheetReader {
  const TStyleCharSource* Source = nullptr;
  // One character of look-ahead, handed out by the next Read; 0 means there is none.
  char16_t Pushed = 0;
  // The character under examination, 0 at the end of the input. Comments have been passed over
  // before it is set.
  char16_t Cur = 0;
  // Address or path prefix for relative url(...) values; when empty they are left as written.
  std::string Base;

  uint64_t Count = 0;  // characters read, to see that every step moves on
  char16_t Read() {
    ++Count;
    char16_t C;
    if (Pushed) {
      C = Pushed;
      Pushed = 0;
    } else {
      C = (*Source)();
    }
    return C == 13 ? u' ' : C;
  }
  void GetCh() {
    Cur = Read();
    // A loop, because another comment may follow directly. A slash without a star stays current,
    // and the character read after it is pushed back.
    while (Cur == u'/') {
      char16_t N = Read();
      if (N != u'*') {
        Pushed = N;
        return;
      }
      char16_t Prev = 0;
      for (;;) {
        char16_t C = Read();
        // An unclosed comment ends at "<", so that it cannot swallow the end tag of the STYLE
        // element.
        if (C == 0 || C == u'<') {
          Cur = C;
          return;
        }
        if (Prev == u'*' && C == u'/') break;
        Prev = C;
      }
      Cur = Read();
    }
  }
  void SkipWhite() {
    while (Cur == u' ' || Cur == u'\n' || Cur == u'\t') GetCh();
  }
  // Appends the current character to a UTF-8 string.
  static void Append(std::string& S, char16_t C) {
    if (C < 0x80) S += char(C);
    else S += WideToUtf8(std::u16string(1, C));
  }
};

bool IsSelChar(char16_t C) {
  // The comma and the brace are left out on purpose: they end a selector in ReadSelectors.
  return C == ' ' || C == '#' || C == '*' || C == '-' || C == '.' || (C >= '0' && C <= '9') || C == ':' ||
         C == '>' || (C >= 'A' && C <= 'Z') || C == '_' || (C >= 'a' && C <= 'z');
}
bool IsNameChar(char16_t C) {
  return C == '-' || (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}

void ReadSelectors(TSheetReader& R, TStyleList& Styles, std::vector<std::string>& Selectors) {
  // Appends one key per selector of the comma list and leaves Cur on "{", "<" or the end, as
  // ReadDeclarations expects. The list may stay empty.
  do {
    if (R.Cur == u',') R.GetCh();
    R.SkipWhite();
    std::string S;
    int Count = 0;
    bool Combined = false;
    while (IsSelChar(R.Cur) && S.size() < 1000) {
      // Marks are counted per compound, hence the reset at a blank: "p.a#b" reaches two and is
      // combined, "p.a b.c" is not.
      if (R.Cur == ' ') Count = 0;
      if (R.Cur == '#' || R.Cur == '.' || R.Cur == ':')
        if (++Count >= 2) Combined = true;
      // A "*" becomes a blank, so "*.a" is stored like ".a". The cast loses nothing, since
      // IsSelChar admits ASCII only.
      S += R.Cur == '*' ? ' ' : char(R.Cur);
      R.GetCh();
    }
    S = TrimAscii(LowerAscii(S));
    if (!S.empty()) Selectors.push_back(MakeSelectorKey(Styles, S, Combined));
  } while (R.Cur == u',');
  while (R.Cur != 0 && R.Cur != u'<' && R.Cur != u'{') R.GetCh();
}

void ReadDeclarations(TSheetReader& R, const TReceiver& Give) {
  // Without an opening brace nothing is read. Otherwise the block is consumed with its closing
  // brace, while "<" or the end stays in Cur for the caller.
  if (R.Cur != u'{') return;
  R.GetCh();
  for (;;) {
    R.SkipWhite();
    std::string Name;
    while (IsNameChar(R.Cur) && Name.size() < 100) {
      Name += char(R.Cur);
      R.GetCh();
    }
    Name = TrimAscii(LowerAscii(Name));
    R.SkipWhite();
    if (R.Cur == u':' || R.Cur == u'=') {
      R.GetCh();
      std::string Value;
      while (R.Cur != 0 && R.Cur != u';' && R.Cur != u'<' && R.Cur != u'}') {
        // The cap limits what is stored, not what is read, so the position is still right after an
        // oversized value.
        if (Value.size() < 100000) TSheetReader::Append(Value, R.Cur);
        R.GetCh();
      }
      std::string V1 = LowerCssValue(TrimAscii(Value));
      std::string V2 = RemoveQuotes(V1);
      if (IsShorthand(Name))
        Expand(Name, V1, V2, R.Base, Give);
      else if (!Name.empty()) {
        std::string V = V2;
        if (!R.Base.empty() && V.find("url(") != std::string::npos) V = MakeAbsolute(V, R.Base);
        Give(Name, V);
      }
    }
    R.SkipWhite();
    if (R.Cur == u';') R.GetCh();
    // Moves to the next character that can start a name or end the block. The following pass
    // therefore reads at least one character and cannot stall.
    while (!(R.Cur == 0 || R.Cur == u'-' || (R.Cur >= '0' && R.Cur <= '9') || R.Cur == u'<' ||
             (R.Cur >= 'a' && R.Cur <= 'z') || (R.Cur >= 'A' && R.Cur <= 'Z') || R.Cur == u'}'))
      R.GetCh();
    if (R.Cur == 0 || R.Cur == u'<' || R.Cur == u'}') break;
  }
  if (R.Cur == u'}') R.GetCh();
}

// The declarations of a rule set, given to every selector of the list.
void ReadDeclarations(TSheetReader& R, TStyleList& Styles, const std::vector<std::string>& Selectors) {
  // With an empty selector list the block is still read to its end, so the position stays right,
  // but nothing is stored.
  ReadDeclarations(R, [&](const std::string& N, const std::string& V) {
    for (const std::string& Sel : Selectors) Styles.AddModifyProp(Sel, N, V);
  });
}

void ReadAtRule(TSheetReader& R, TStyleList& Styles) {
  std::string Text;
  // Text takes in the character that ends the loop: "@page {" gives "page {". This is why the page
  // test below compares with "{".
  do {
    R.GetCh();
    if (Text.size() < 1000) TSheetReader::Append(Text, R.Cur);
  } while (!(R.Cur == 0 || R.Cur == u';' || R.Cur == u'<' || R.Cur == u'{'));
  if (R.Cur == u';') {
    R.GetCh();
    return;
  }
  if (R.Cur != u'{') return;
  const std::string Lower = LowerAscii(Text);
  if (Lower.compare(0, 4, "page") == 0 && TrimAscii(Lower.substr(4)) == "{") {
    // The page box of paged output (only the rule for every page; ":first" and the other
    // page selectors are skipped below): its size and margins.
    ReadDeclarations(R, [&](const std::string& N, const std::string& V) { Styles.PageRule.Set(N, V); });
    return;
  }
  // The rule sets inside are read like those at the top level, up to the brace that closes the
  // block. A block without this word, such as "@media print", is skipped.
  if (Lower.find("screen") != std::string::npos) {
    R.GetCh();
    for (;;) {
      R.SkipWhite();
      if (R.Cur == 0 || R.Cur == u'<' || R.Cur == u'}') break;
      std::vector<std::string> Sel;
      ReadSelectors(R, Styles, Sel);
      ReadDeclarations(R, Styles, Sel);
    }
  } else {
    // Skip the block with its nested blocks (depth counted, not recursed).
    int Depth = 0;
    R.GetCh();
    while (R.Cur != 0 && R.Cur != u'<') {
      if (R.Cur == u'{') ++Depth;
      else if (R.Cur == u'}') {
        // At depth 0 the brace belongs to the skipped block itself and is consumed after the loop.
        if (Depth == 0) break;
        --Depth;
      }
      R.GetCh();
    }
  }
  if (R.Cur == u'}') R.GetCh();
}

}  // namespace

std::string LowerCssValue(const std::string& V) {
  std::string R = V;
  size_t I = 0;
  while (I < R.size()) {
    char C = R[I];
    if (C == '"' || C == '\'') {
      size_t E = R.find(C, I + 1);
      I = E == std::string::npos ? R.size() : E + 1;
      continue;
    }
    if ((C == 'u' || C == 'U') && I + 4 <= R.size() && LowerAscii(R.substr(I, 4)) == "url(") {
      // The word itself is lowered because later searches look for "url(" in exactly this form;
      // the address up to the bracket keeps its case.
      R[I] = 'u', R[I + 1] = 'r', R[I + 2] = 'l';
      size_t E = R.find(')', I);
      I = E == std::string::npos ? R.size() : E + 1;
      continue;
    }
    if (C >= 'A' && C <= 'Z') R[I] = char(C + 32);
    ++I;
  }
  return R;
}

// Gives compounds that differ just in order one spelling. The digit put in front sorts element,
// classes, pseudo-classes and ids in turn, and the set drops repeats: "p#x.b.a" becomes "p.a.b#x".
// Expects lower-case input.
std::string SortSimpleSelectors(const std::string& S) {
  std::set<std::string> Parts;
  size_t I = 0;
  while (I < S.size()) {
    // Starting one further on takes in the leading mark and guarantees progress on a character
    // outside the set.
    size_t J = I + 1;
    while (J < S.size() &&
           (S[J] == '-' || (S[J] >= '0' && S[J] <= '9') || S[J] == '_' || (S[J] >= 'a' && S[J] <= 'z')))
      ++J;
    std::string P = S.substr(I, J - I);
    char Prefix = P[0] == '#' ? '3' : P[0] == '.' ? '1' : P[0] == ':' ? '2' : '0';
    Parts.insert(Prefix + P);
    I = J;
  }
  std::string R;
  for (const std::string& P : Parts) R += P.substr(1);
  return R;
}

// A single compound is its own key. Several are reversed, so the last one leads, followed by the
// number of the others and a sequence number: with sequence number 5, "div p" becomes "p 15div ".
std::string MakeSelectorKey(TStyleList& Styles, const std::string& In, bool Combined) {
  std::string S = In;
  while (!S.empty() && S.front() == '>') S.erase(0, 1);
  while (!S.empty() && S.back() == '>') S.pop_back();
  std::string T;
  for (size_t I = 0; I < S.size(); ++I) {
    if (S[I] == '>') {
      while (!T.empty() && T.back() == ' ') T.pop_back();
      // The mark is glued to the compound on its left: "ul>li" and "ul > li" both become "ul> li"
      // and split into the same two parts.
      T += "> ";
      while (I + 1 < S.size() && S[I + 1] == ' ') ++I;
    } else {
      T += S[I];
    }
  }
  S = TrimAscii(T);
  auto Canon = [&](const std::string& C) { return Combined ? SortSimpleSelectors(C) : C; };
  if (S.find(' ') == std::string::npos) return Canon(S);
  std::vector<std::string> Comps;
  size_t I = 0;
  while (I < S.size()) {
    size_t J = S.find(' ', I);
    std::string C = S.substr(I, J == std::string::npos ? std::string::npos : J - I);
    if (!C.empty()) Comps.push_back(C);
    I = J == std::string::npos ? S.size() : J + 1;
  }
  std::string Key;
  for (const std::string& C : Comps) Key = Canon(C) + " " + Key;
  // Cannot wrap around: S is trimmed and still holds a blank, so there are at least two compounds.
  size_t N = Comps.size() - 1;
  size_t Sp = Key.find(' ');
  Key.insert(Sp + 1, std::to_string(N) + std::to_string(Styles.GetSeqNo()));
  return Key;
}

void ParseStyleSheet(TStyleList& Styles, char16_t& Ch, const TStyleCharSource& Source, bool FromLink,
                     const std::string& Path, const TStyleCharSource& Peek) {
  TSheetReader R;
  R.Source = &Source;
  R.Base = Path;
  R.Cur = u' ';
  // The caller's character goes in as look-ahead behind a blank, so that the first GetCh delivers
  // it and sees a comment that starts there.
  R.Pushed = Ch == 13 ? u' ' : Ch;
  // Passes the opening of a comment that hides the sheet from old readers, but not the
  // end tag of the STYLE element.
  while (R.Cur == u' ' || R.Cur == u'!' || R.Cur == u'-' || R.Cur == u'<' || R.Cur == u'>' || R.Cur == u'\n' ||
         R.Cur == u'\t') {
    // Peek looks into the source, so its answer is the character after "<" only while nothing is
    // pushed back.
    if (R.Cur == u'<' && !FromLink && R.Pushed == 0 && Peek && Peek() == u'/') break;
    R.GetCh();
  }
  // Every step below consumes at least one character or stops, so the loop ends.
  while (!(R.Cur == 0 || (R.Cur == u'<' && !FromLink))) {
    if (R.Cur == u'@') {
      ReadAtRule(R, Styles);
    } else if (R.Cur == u'<') {
      // In a linked sheet a "<" does not end the parse; the text up to the next blank is dropped
      // instead.
      do R.GetCh();
      while (R.Cur != 0 && R.Cur != u' ');
      R.SkipWhite();
    } else {
      std::vector<std::string> Sel;
      uint64_t Before = R.Count;
      ReadSelectors(R, Styles, Sel);
      ReadDeclarations(R, Styles, Sel);
      // If neither call read anything, one character is dropped to keep the loop moving.
      if (R.Count == Before && R.Cur != 0 && R.Cur != u'<') R.GetCh();
    }
    while (R.Cur == u' ' || R.Cur == u'-' || R.Cur == u'>' || R.Cur == u'\n' || R.Cur == u'\t') R.GetCh();
  }
  Ch = R.Cur;
  if (Ch >= 'a' && Ch <= 'z') Ch = char16_t(Ch - 32);
}

void ParseStyleAttribute(const std::string& TextIn, TProperties& Prop) {
  std::string Text = TextIn;
  size_t I = 0;
  // Returns 0 past the end, so the loops below need no bounds test of their own, and reads a
  // carriage return as a blank.
  auto Cur = [&]() -> char { return I < Text.size() ? (Text[I] == '\r' ? ' ' : Text[I]) : '\0'; };
  for (;;) {
    while (Cur() == ' ' || Cur() == '\n' || Cur() == '\t') ++I;
    if (!Cur()) break;
    std::string Name;
    while (Cur() && IsNameChar(static_cast<unsigned char>(Cur()))) Name += Cur(), ++I;
    Name = TrimAscii(LowerAscii(Name));
    while (Cur() == ' ' || Cur() == '\n' || Cur() == '\t') ++I;
    if (Cur() == ':' || Cur() == '=') {
      ++I;
      std::string Value;
      while (Cur() && Cur() != ';') Value += Cur(), ++I;
      std::string V1 = LowerCssValue(TrimAscii(Value));
      std::string V2 = RemoveQuotes(V1);
      auto Give = [&](const std::string& N, const std::string& V) { Prop.AddPropertyByName(N, V); };
      // The base is empty here, so url(...) values pass through unchanged.
      if (IsShorthand(Name)) Expand(Name, V1, V2, std::string(), Give);
      else if (!Name.empty()) Give(Name, V2);
    }
    while (Cur() == ' ' || Cur() == '\n' || Cur() == '\t') ++I;
    if (Cur() == ';') ++I;
    while (Cur() && !IsNameChar(static_cast<unsigned char>(Cur()))) ++I;
    if (!Cur()) break;
  }
}

}  // namespace vellumo::html
