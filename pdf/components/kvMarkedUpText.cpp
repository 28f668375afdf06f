// Reading the small markup of TextOut into runs of one font each.
#include "pdf/components/kvMarkedUpText.h"

#include <cstdint>
#include <limits>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo {

namespace {

// Shifts only a to z, by 32; digits, signs and accented letters pass unchanged, so names compare
// without regard to case for ASCII letters only.
char16_t Upper(char16_t C) { return C >= u'a' && C <= u'z' ? char16_t(C - 32) : C; }

std::u16string UpperAscii(std::u16string S) {
  for (char16_t& C : S) C = Upper(C);
  return S;
}

std::string Narrow(const std::u16string& S) { return WideToAnsi(S); }

bool IsIn(char16_t C, std::u16string_view Set) { return Set.find(C) != std::u16string_view::npos; }

// Position of the first character at or after From that is in Stops (the text's length
// when none is).
size_t FindStop(const std::u16string& S, size_t From, std::u16string_view Stops) {
  while (From < S.size() && !IsIn(S[From], Stops)) ++From;
  return From;
}

// Takes an optional sign and then decimal digits alone: "+12" gives 12, while "", "-", "12pt" and
// " 12" raise EConvertError, which passes through kvParseMarkedUpText to its caller.
int32_t ParseSize(const std::u16string& V) {
  size_t I = 0;
  bool Negative = false;
  if (I < V.size() && (V[I] == u'+' || V[I] == u'-')) Negative = V[I++] == u'-';
  if (I == V.size()) throw EConvertError("'" + Narrow(V) + "' is not a valid integer value");
  int64_t N = 0;
  for (; I < V.size(); ++I) {
    // The limit is tested before the next digit is added, so N is at most 2147483647 when
    // multiplied by ten and cannot overflow 64 bits, however long the digit string is.
    if (V[I] < u'0' || V[I] > u'9' || N > std::numeric_limits<int32_t>::max())
      throw EConvertError("'" + Narrow(V) + "' is not a valid integer value");
    N = N * 10 + (V[I] - u'0');
  }
  if (Negative) N = -N;
  // The exact range is tested after the sign is applied, because -2147483648 fits 32 bits and
  // 2147483648 does not.
  if (N > std::numeric_limits<int32_t>::max() || N < std::numeric_limits<int32_t>::min())
    throw EConvertError("'" + Narrow(V) + "' is not a valid integer value");
  return int32_t(N);
}

struct TCharsetName {
  const char16_t* Name;
  uint8_t Number;
};
// Names are stored in capitals, since ReadFontAttributes compares them with the value in capitals.
constexpr TCharsetName kCharsets[] = {
    {u"ANSI_CHARSET", 0},          {u"RUSSIAN_CHARSET", 204},    {u"SYMBOL_CHARSET", 2},
    {u"SHIFTJIS_CHARSET", 128},    {u"HANGEUL_CHARSET", 129},    {u"GB2312_CHARSET", 134},
    {u"CHINESEBIG5_CHARSET", 136}, {u"OEM_CHARSET", 255},        {u"JOHAB_CHARSET", 130},
    {u"HEBREW_CHARSET", 177},      {u"ARABIC_CHARSET", 178},     {u"GREEK_CHARSET", 161},
    {u"TURKISH_CHARSET", 162},     {u"VIETNAMESE_CHARSET", 163}, {u"EASTEUROPE_CHARSET", 238},
    {u"DEFAULT_CHARSET", 1},       {u"MAC_CHARSET", 77},         {u"BALTIC_CHARSET", 186},
    {u"THAI_CHARSET", 222},
};

struct TColorName {
  const char16_t* Name;
  TColor Value;
};
// Values hold blue in the high byte and red in the low one: BLUE is 0x00FF0000 and RED 0x000000FF,
// the reverse of the order in "#RRGGBB". Names must be in capitals to be found.
constexpr TColorName kColors[] = {
    {u"AQUA", 0x00FFFF00},    {u"BLACK", 0x00000000},  {u"BLUE", 0x00FF0000},
    {u"FUCHSIA", 0x00FF00FF}, {u"GREEN", 0x00008000},  {u"GRAY", 0x00808080},
    {u"LIME", 0x0000FF00},    {u"MAROON", 0x00000080}, {u"NAVY", 0x00800000},
    {u"OLIVE", 0x00008080},   {u"PURPLE", 0x00800080}, {u"RED", 0x000000FF},
    {u"SILVER", 0x00C0C0C0},  {u"TEAL", 0x00808000},   {u"WHITE", 0x00FFFFFF},
    {u"YELLOW", 0x0000FFFF},
};

// Gives -1 for anything but a hexadecimal digit; kvMarkedUpColor relies on that to fall back to
// black.
int HexDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  return -1;
}

enum class TTag {
  None,
  Bold,
  Italic,
  Underline,
  Strike,
  EndBold,
  EndItalic,
  EndUnderline,
  EndStrike,
  Font,
  EndFont
};

// Expects the name with its leading "<" or "</" but without the character that ended it, so "<b>"
// arrives as "<b". The whole name must match: "<BR" is None and stays text.
TTag TagOf(const std::u16string& Name) {
  const std::u16string U = UpperAscii(Name);
  if (U == u"<B") return TTag::Bold;
  if (U == u"<I") return TTag::Italic;
  if (U == u"<U") return TTag::Underline;
  if (U == u"<S") return TTag::Strike;
  if (U == u"</B") return TTag::EndBold;
  if (U == u"</I") return TTag::EndItalic;
  if (U == u"</U") return TTag::EndUnderline;
  if (U == u"</S") return TTag::EndStrike;
  if (U == u"<FONT") return TTag::Font;
  if (U == u"</FONT") return TTag::EndFont;
  return TTag::None;
}

// A start tag and its end tag share one style bit, which the parser sets or clears. The default
// stands for the two strike-out tags, so call this for style tags only.
TFontStyles StyleOf(TTag T) {
  switch (T) {
    case TTag::Bold:
    case TTag::EndBold:
      return fsBold;
    case TTag::Italic:
    case TTag::EndItalic:
      return fsItalic;
    case TTag::Underline:
    case TTag::EndUnderline:
      return fsUnderline;
    default:
      return fsStrikeOut;
  }
}

// Reads the attributes of a font tag from Pos (just after its name) up to and including
// its ">" (or the end of the text) into F; returns the position after the tag.
size_t ReadFontAttributes(const std::u16string& S, size_t Pos, TFont& F) {
  const size_t N = S.size();
  while (Pos < N) {
    while (Pos < N && (S[Pos] == u' ' || S[Pos] == u'"')) ++Pos;
    // The text ended inside the tag; what was read so far still counts and the font is used.
    if (Pos >= N) break;
    if (S[Pos] == u'>') return Pos + 1;
    const size_t NameEnd = FindStop(S, Pos, u" =>");
    const std::u16string Name = UpperAscii(S.substr(Pos, NameEnd - Pos));
    Pos = NameEnd;
    while (Pos < N && S[Pos] == u' ') ++Pos;
    if (Pos >= N || S[Pos] != u'=') continue;  // an attribute without a value does nothing
    ++Pos;
    while (Pos < N && (S[Pos] == u' ' || S[Pos] == u'"')) ++Pos;
    // Face and character set names may contain blanks, so they run to the next quote; other values
    // end at a blank, a quote or ">". In SIZE="12" the opening quote is skipped above and the
    // closing one on the next pass of the loop.
    const bool Quoted = Name == u"FACE" || Name == u"CHARSET";
    const size_t ValueEnd = Quoted ? FindStop(S, Pos, u"\"") : FindStop(S, Pos, u" \">");
    const std::u16string Value = S.substr(Pos, ValueEnd - Pos);
    Pos = ValueEnd;
    if (Quoted && Pos < N) ++Pos;  // the closing quote
    if (Name == u"SIZE") {
      F.SetSize(ParseSize(Value));
    } else if (Name == u"COLOR") {
      F.SetColor(kvMarkedUpColor(Value));
    } else if (Name == u"FACE") {
      F.SetName(Narrow(Value));
    } else if (Name == u"CHARSET") {
      // A name that is not in the table leaves the character set the font already has.
      const std::u16string U = UpperAscii(Value);
      for (const TCharsetName& C : kCharsets)
        if (U == C.Name) F.SetCharset(C.Number);
    }
  }
  return N;
}

}  // namespace

TFont kvMarkedUpBaseFont() {
  TFont F;
  F.SetName("Arial");
  F.SetCharset(0);
  F.SetSize(12);
  F.SetColor(0);
  F.SetStyle(0);
  return F;
}

// Names are tried first, in either case. Otherwise the six characters after the first are read as
// digit pairs: "#FF8000" gives R 255, G 128, B 0 and so 0x000080FF. The first character itself is
// not checked, and characters after the seventh are ignored.
TColor kvMarkedUpColor(const std::u16string& Value) {
  const std::u16string U = UpperAscii(Value);
  for (const TColorName& C : kColors)
    if (U == C.Name) return C.Value;
  if (Value.size() < 7) return 0;
  int D[6];
  for (int I = 0; I < 6; ++I)
    if ((D[I] = HexDigit(Value[size_t(I) + 1])) < 0) return 0;
  const int R = D[0] * 16 + D[1], G = D[2] * 16 + D[3], B = D[4] * 16 + D[5];
  return TColor((B << 16) | (G << 8) | R);
}

std::vector<TkvMarkedUpRun> kvParseMarkedUpText(const std::u16string& S) {
  std::vector<TkvMarkedUpRun> Runs;
  // The base font at the bottom is never popped, so Stack.back() is valid throughout, even with
  // more </FONT> tags than <FONT> tags.
  std::vector<TFont> Stack{kvMarkedUpBaseFont()};
  std::u16string Run;
  // Closes the current run with the font on top of the stack. Empty runs are dropped, so
  // neighbouring tags such as "<B><I>" leave no run between them.
  auto Flush = [&] {
    if (Run.empty()) return;
    Runs.push_back({Run, Stack.back()});
    Run.clear();
  };
  const size_t N = S.size();
  size_t I = 0;
  while (I < N) {
    if (S[I] != u'<') {
      Run += S[I++];
      continue;
    }
    // The search starts after the "<", so each pass moves forward. A lone "<", as in "a < b",
    // gives the name "<" and is kept as text.
    const size_t NameEnd = FindStop(S, I + 1, u"> ");
    const TTag Tag = TagOf(S.substr(I, NameEnd - I));
    if (Tag == TTag::None) {
      // Not a tag of ours: the text up to the next "<" is plain text.
      const size_t Next = FindStop(S, I + 1, u"<");
      Run.append(S, I, Next - I);
      I = Next;
      continue;
    }
    // The text collected so far must be stored before the tag changes the font, or it would take
    // on the new style.
    Flush();
    // This reference is good only until the stack grows or shrinks, so it is fetched anew for each
    // tag.
    TFont& Top = Stack.back();
    switch (Tag) {
      case TTag::Bold:
      case TTag::Italic:
      case TTag::Underline:
      case TTag::Strike:
        Top.SetStyle(TFontStyles(Top.GetStyle() | StyleOf(Tag)));
        // Anything between the name and ">" is skipped; a tag that is never closed swallows the
        // rest of the text.
        I = FindStop(S, NameEnd, u">");
        if (I < N) ++I;
        break;
      case TTag::EndBold:
      case TTag::EndItalic:
      case TTag::EndUnderline:
      case TTag::EndStrike:
        Top.SetStyle(TFontStyles(Top.GetStyle() & ~StyleOf(Tag)));
        I = NameEnd < N ? NameEnd + 1 : N;  // the ">" or blank that ended the name
        break;
      case TTag::EndFont:
        // The earlier font returns with the styles it had: in "<FONT SIZE=20><B>x</FONT>y" the y
        // is not bold.
        if (Stack.size() > 1) Stack.pop_back();
        I = NameEnd < N ? NameEnd + 1 : N;
        break;
      default: {  // a font tag
        // Size, colour, face and character set start afresh rather than from the enclosing font;
        // only the style is carried over.
        TFont F = kvMarkedUpBaseFont();
        F.SetStyle(Top.GetStyle());
        I = ReadFontAttributes(S, NameEnd, F);
        Stack.push_back(F);
        break;
      }
    }
  }
  Flush();
  return Runs;
}

}  // namespace vellumo
