// Property sets, the cascade, inheritance and the default style sheet.
#include "html/parser/StyleEngine.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <sstream>
#include <cmath>

#include "html/support/HtmlSupport.h"

namespace vellumo::html {
namespace {

// Entry N is the CSS name of the property with value N in PropIndices, so both lists must change
// together. PropIndexOf turns the position found here straight into an index, and a shifted entry
// would silently file declarations under the wrong property.
const char* const CssNames[PropCount] = {
    "font-family", "font-size", "font-style", "font-weight", "text-align", "text-decoration",
    "letter-spacing", "border-style", "color", "background-color", "border-color", "margin-top",
    "margin-right", "margin-bottom", "margin-left", "padding-top", "padding-right", "padding-bottom",
    "padding-left", "border-top-width", "border-right-width", "border-bottom-width",
    "border-left-width", "border-top-color", "border-right-color", "border-bottom-color",
    "border-left-color", "border-top-style", "border-right-style", "border-bottom-style",
    "border-left-style", "width", "height", "top", "bottom", "right", "left", "visibility",
    "line-height", "background-image", "background-position", "background-repeat",
    "background-attachment", "vertical-align", "position", "z-index", "list-style-type",
    "list-style-image", "float", "clear", "text-indent", "page-break-before", "page-break-after",
    "page-break-inside", "text-transform", "word-wrap", "font-variant", "border-collapse",
    "overflow", "display"};

// Atomic, so sets built on different threads still get distinct IDs; numbering starts at 1, which
// leaves 0 free.
std::atomic<int32_t> NextPropID{1};

// The three ranges together cover MarginTop to LeftPos, the same span that the TProperties
// constructor fills with UnsetInt. Merge uses this to tell an untouched box value from a declared
// one, so the two spans must stay equal.
bool IsBoxLength(int P) {
  return (P >= MarginTop && P <= BorderLeftWidth) || (P >= Width && P <= LeftPos) ||
         (P >= BorderTopColor && P <= BorderLeftStyle);
}

// One simple selector split into its parts.
struct TSelPart {
  std::string Tag, Class, ID, Pseudo;
  // Set when the next part in the list, which describes an ancestor, must match the immediate
  // parent of whatever this part matched.
  bool DirectChild = false;
};
// Cuts from the right: each step takes the text after its mark and truncates S, so the next step
// sees a shorter string. "a.nav.big#top:hover" gives Pseudo "hover", ID "top", Class "nav.big" and
// Tag "a". This relies on the key being written in the order tag, class, ID, pseudo-class.
TSelPart SplitPart(std::string S) {
  TSelPart R;
  size_t P;
  if ((P = S.find(':')) != std::string::npos) R.Pseudo = S.substr(P + 1), S.erase(P);
  if ((P = S.find('#')) != std::string::npos) R.ID = S.substr(P + 1), S.erase(P);
  if ((P = S.find('.')) != std::string::npos) R.Class = S.substr(P + 1), S.erase(P);
  R.Tag = S;
  return R;
}

// True when every class named in Part occurs in Set, in whatever order; an empty Part asks for no
// class and fits every element.
bool ClassesMatch(const std::string& Part, const std::string& Set) {
  if (Part.empty() || Part == Set) return true;
  // The dots around the set make the search compare whole names: in ".note.big." the class "big"
  // is found as ".big.", while "bi" is not.
  std::string Dotted = "." + Set + ".";
  size_t I = 0;
  while (I <= Part.size()) {
    size_t J = Part.find('.', I);
    std::string C = Part.substr(I, J == std::string::npos ? std::string::npos : J - I);
    if (!C.empty() && Dotted.find("." + C + ".") == std::string::npos) return false;
    if (J == std::string::npos) break;
    I = J + 1;
  }
  return true;
}

}  // namespace

const char* CssPropertyName(int Index) { return Index >= 0 && Index < PropCount ? CssNames[Index] : ""; }

// Exact, case-sensitive comparison, so callers must pass lower-case names. Index keeps its old
// value when the name is unknown.
bool PropIndexOf(const std::string& Name, int& Index) {
  for (int I = 0; I < PropCount; ++I)
    if (Name == CssNames[I]) {
      Index = I;
      return true;
    }
  return false;
}

TProperties::TProperties() : ID(NextPropID++) {
  // UnsetInt marks a box value nobody declared. Merge skips it, so a rule that says nothing about
  // a margin does not wipe out one set by an earlier rule.
  for (int P = MarginTop; P <= LeftPos; ++P) Props[P] = UnsetInt;
  Props[ZIndex] = 0;
}

// Copies the values but not the Originals flags, the ID or the tag and class names, so the copied
// values do not count as declared on this set.
void TProperties::Copy(const TProperties& Source) { Props = Source.Props; }

void TProperties::CopyDefault(const TProperties& Source) {
  Copy(Source);
  CharSet = Source.CharSet;
  CodePage = Source.CodePage;
  DefFontname = Source.DefFontname;
  PropTag = "default";
  EmSize = Source.EmSize;
  ExSize = Source.ExSize;
}

// Fills this set from its parent before Combine applies the rules. The tag tests in the loop look
// at the parent's tag (PT), whereas Tag is the tag of the element being built.
void TProperties::Inherit(const std::string& Tag, const TProperties& Source) {
  const std::string& PT = Source.PropTag;
  for (int P = 0; P < PropCount; ++P) {
    if (PT == "span") {
      // Inside a span nearly everything passes down, backgrounds and box values included; only
      // border-style is held back.
      if (P != BorderStyle) Props[P] = Source.Props[P];
      continue;
    }
    if (PT == "thead" || PT == "tbody" || PT == "tfoot") {
      Props[P] = Source.Props[P];
      Originals[P] = Source.Originals[P];
      continue;
    }
    switch (P) {
      // These properties do not inherit. They are left as they stand rather than cleared, so the
      // result is right only for a newly constructed set, which is why Update inherits into a
      // fresh one.
      case BorderStyle: case BackgroundColor: case BorderColor: case BackgroundImage:
      case BackgroundPosition: case BackgroundRepeat: case BackgroundAttachment: case Position:
      case Float: case Clear: case PageBreakBefore: case PageBreakAfter: case PageBreakInside:
      case BorderCollapse: case OverFlow: case Display:
        break;
      default:
        // Box values restart as UnsetInt for a child, so a parent's margin or width is not applied
        // a second time. A table also starts with normal word-wrap instead of the surrounding
        // value.
        if (P >= MarginTop && P <= LeftPos)
          Props[P] = UnsetInt;
        else if (P == WordWrap && Tag == "table")
          Props[P] = std::string("normal");
        else
          Props[P] = Source.Props[P];
    }
  }
  DefFontname = Source.DefFontname;
  FontBG = Source.FontBG;
  CharSet = Source.CharSet;
  CodePage = Source.CodePage;
  PropTitle = Source.PropTitle;
  InLink = Source.InLink;
  EmSize = Source.EmSize;
  ExSize = EmSize / 2;
  // Inherited values are not the element's own. With the flags cleared, Update may replace them
  // later and Assign may still fill them in; Merge sets the flag again for what a rule declares.
  Originals.fill(false);
}

// Lays a rule over this set: what the rule has set replaces the present value, so the order in
// which ApplyRules calls this is the order of precedence, last one winning.
void TProperties::Merge(const TProperties& Rule) {
  for (int P = 0; P < PropCount; ++P) {
    const TPropValue& V = Rule.Props[P];
    if (!IsSet(V)) continue;
    // A box value given as text is a real declaration and passes; an integer one counts as
    // undeclared when it equals UnsetInt.
    if (IsBoxLength(P) && !AsString(V)) {
      const int32_t* I = std::get_if<int32_t>(&V);
      if (I && *I == UnsetInt) continue;
    }
    Props[P] = V;
    // Marks the value as declared here, which shields it from Assign and from being re-inherited
    // in Update.
    Originals[P] = true;
  }
}

void TProperties::ApplyRules(const TStyleList& Styles, const std::string& AClass, bool WithStyle,
                             const std::vector<std::unique_ptr<TProperties>>* Stack, int StackIndex) {
  const std::string& T = PropTag;
  const std::string& P = PropPseudo;
  // A class or ID longer than every key is in no selector: it matches as none does, and the
  // keys below are not built from it (a hostile value can be megabytes long).
  static const std::string None;
  const std::string& C = AClass.size() > Styles.LongestKey() ? None : AClass;
  const std::string& I = PropID.size() > Styles.LongestKey() ? None : PropID;
  // Taken before any rule is merged, while the property still holds a number. Once a rule has put
  // a text such as "75%" there, GetFontSize would fall back to 12 and the relative size would be
  // worked out from the wrong base.
  double ParentSize = GetFontSize();
  // For hover and visited the bare tag, class and tag.class keys in the list below are skipped;
  // link and elements without a pseudo-class use them.
  bool Plain = P.empty() || (P != "hover" && P != "visited");
  // Rules under one key are merged in the order they were added, so the later of two equal
  // selectors wins.
  auto MergeKey = [&](const std::string& Key) {
    auto Range = Styles.Rules.equal_range(Key);
    for (auto It = Range.first; It != Range.second; ++It) Merge(*It->second);
  };
  // The double-colon sets hold the default link looks. They go first so that the keys merged after
  // them, such as "a" or ":link", can override them.
  if (!P.empty() && T == "a") MergeKey("::" + P);
  // From here the keys run roughly from general to specific, and each merge overrides the ones
  // before. For a link with class "nav" the order is "a", ":link", ".nav", "a.nav", "a:link",
  // ".nav:link", "a.nav:link"; keys with an ID follow and so beat all of these.
  if (Plain) MergeKey(T);
  if (!P.empty()) MergeKey(":" + P);
  if (!C.empty() && Plain) MergeKey("." + C);
  if (!C.empty() && Plain) MergeKey(T + "." + C);
  if (!P.empty()) MergeKey(T + ":" + P);
  if (!C.empty() && !P.empty()) MergeKey("." + C + ":" + P);
  if (!C.empty() && !P.empty()) MergeKey(T + "." + C + ":" + P);
  if (!I.empty()) {
    MergeKey("#" + I);
    MergeKey(T + "#" + I);
    if (!C.empty()) MergeKey("." + C + "#" + I);
    if (!P.empty()) {
      MergeKey("#" + I + ":" + P);
      MergeKey(T + "#" + I + ":" + P);
    }
    if (!C.empty()) MergeKey(T + "." + C + "#" + I);
    if (!C.empty() && !P.empty()) MergeKey("." + C + "#" + I + ":" + P);
    if (!P.empty()) MergeKey(T + "." + C + "#" + I + ":" + P);
  }
  // Descendant rules: keys that start with the element's tag, class or pseudo-class and hold
  // ancestor selectors after a space.
  // (One list of parts serves every rule: a sheet of many rules under one key would
  // otherwise allocate a list for each rule and element.)
  std::vector<TSelPart> Parts;
  // A descendant key names the element first and then its ancestors from the inside out. Keys are
  // sorted, so those sharing the prefix stand together from lower_bound on. The prefix "p" also
  // reaches keys starting with "pre"; the test of the first part sorts those out.
  auto Descendants = [&](const std::string& Prefix) {
    if (Prefix.empty()) return;
    for (auto It = Styles.Rules.lower_bound(Prefix);
         It != Styles.Rules.end() && It->first.compare(0, Prefix.size(), Prefix) == 0; ++It) {
      const std::string& Key = It->first;
      // Keys without a space are simple selectors, which MergeKey has handled above.
      if (Key.find(' ') == std::string::npos) continue;
      // Split into at most 10 parts.
      Parts.clear();
      size_t A = 0;
      while (A < Key.size() && Parts.size() < 10) {
        size_t B = Key.find(' ', A);
        std::string S = Key.substr(A, B == std::string::npos ? std::string::npos : B - A);
        A = B == std::string::npos ? Key.size() : B + 1;
        if (S.empty()) continue;
        // Digits in front of the second part are not part of the selector: "p 11pre" means a p
        // inside a pre. As they belong to the key, they do influence the sorted order in which
        // descendant rules are merged.
        if (!Parts.empty() && Parts.size() == 1) {
          size_t D = 0;
          while (D < S.size() && S[D] >= '0' && S[D] <= '9') ++D;
          S.erase(0, D);
        }
        bool Child = false;
        // The mark is removed from the ancestor's part and recorded on the part before it. In "li
        // >ul" the second part becomes "ul" and the li gets DirectChild, so the ul must be its
        // immediate parent.
        if (size_t G = S.find('>'); G != std::string::npos) {
          S.erase(G, 1);
          Child = true;
        }
        Parts.push_back(SplitPart(S));
        if (Child) Parts[Parts.size() - 2].DirectChild = true;
      }
      if (Parts.size() < 2) continue;
      const TSelPart& P1 = Parts[0];
      // The element itself has to fit the first part. Its class is compared as one string, which
      // is why Combine passes single classes as well as the full list. A part without a
      // pseudo-class fits hover, visited and ordinary elements, but not link.
      if (!((P1.Tag.empty() || P1.Tag == T) && (P1.Class.empty() || P1.Class == C) && (P1.ID.empty() || P1.ID == I) &&
            (P1.Pseudo == P || (P1.Pseudo.empty() && P != "link"))))
        continue;
      // Without the stack of open elements there are no ancestors to compare, so no descendant
      // rule applies.
      if (!Stack) continue;
      size_t Next = 1;
      bool PrevDirect = P1.DirectChild;
      bool Failed = false;
      // Walks from the nearest ancestor outward, using up one part per match; entry 0 of the stack
      // is not tested. For "li ul div" with div, ul, section and li nested in that order, section
      // is passed over, ul takes the second part and div the third, so the rule applies.
      for (int K = StackIndex - 1; K >= 1 && Next < Parts.size(); --K) {
        const TProperties& S = *(*Stack)[size_t(K)];
        const TSelPart& Q = Parts[Next];
        bool Match = (Q.Tag.empty() || Q.Tag == S.PropTag) && ClassesMatch(Q.Class, S.PropClass) &&
                     (Q.ID.empty() || Q.ID == S.PropID) && (Q.Pseudo.empty() || Q.Pseudo == S.PropPseudo);
        if (Match) {
          // The requirement now comes from the part just matched, which governs the next ancestor
          // outward.
          PrevDirect = Q.DirectChild;
          ++Next;
        } else if (PrevDirect) {
          Failed = true;
          break;
        }
      }
      // Every ancestor part must have found its element; running out of stack first means no
      // match.
      if (!Failed && Next >= Parts.size()) Merge(*It->second);
    }
  };
  // Descendant rules come after all the exact keys and therefore override them, even those with an
  // ID. Among themselves they apply in sorted key order within each prefix.
  Descendants(T);
  if (!C.empty()) Descendants("." + C);
  if (!P.empty()) Descendants(":" + P);
  // The STYLE attribute goes last so that it beats every rule.
  if (WithStyle && PropStyle) Merge(*PropStyle);
  // A size still in text form is turned into a number here, so children inherit the computed size
  // instead of applying a percentage or em value once more.
  if (const std::string* S = AsString(Props[FontSize]))
    Props[FontSize] = ConvertFontSize(*S, ParentSize, Styles.BasePointSize);
}

// Computes the element's final values. Inherit must have run first, because the font size present
// on entry serves as the parent's size. AProp is kept as a bare pointer and has to outlive its use
// here.
void TProperties::Combine(const TStyleList& Styles, const std::string& Tag, const std::string& AClass,
                          const std::string& AnID, const std::string& Pseudo, const std::string& ATitle,
                          const TProperties* AProp, const std::vector<std::unique_ptr<TProperties>>* Stack,
                          int StackIndex) {
  // ApplyRules reads the tag, ID, pseudo-class and style from these members, so they must be
  // stored before it is called.
  PropTag = Tag;
  PropClass = AClass;
  PropID = AnID;
  PropPseudo = Pseudo;
  PropStyle = AProp;
  // An empty title keeps the one inherited from the enclosing element.
  if (!ATitle.empty()) PropTitle = ATitle;
  std::string C = TrimAscii(AClass);
  // Several classes arrive joined by dots. "note.big" is applied as "note", then "big", then
  // "note.big", so a selector naming the full list overrides those naming one class. The style
  // attribute is merged again in the last pass, as that pass could otherwise cover it.
  if (C.find('.') != std::string::npos) {
    size_t A = 0;
    for (size_t D; (D = C.find('.', A)) != std::string::npos; A = D + 1) ApplyRules(Styles, C.substr(A, D - A), false, Stack, StackIndex);
    ApplyRules(Styles, C.substr(A), true, Stack, StackIndex);
    ApplyRules(Styles, C, true, Stack, StackIndex);
  } else {
    ApplyRules(Styles, C, true, Stack, StackIndex);
  }
  // Inherit hands this flag down, so elements nested in a link know that they are inside one.
  if (Pseudo == "link") InLink = true;
  // Font sizes are in points and EmSize in pixels at 96 per inch: 12 points give 16. This has to
  // follow the rules, which may change the size; the minimum of 1 keeps tiny fonts from giving a
  // zero em.
  EmSize = std::max<int32_t>(1, int32_t(std::lround(GetFontSize() * 96.0 / 72.0)));
  ExSize = EmSize / 2;
}

// Refreshes an element after its parent changed. A fresh set inherits from Source, and its values
// replace those not flagged in Originals, while the element's own declarations stay.
void TProperties::Update(const TProperties& Source, const TStyleList& /*Styles*/, int /*I*/) {
  TProperties Fresh;
  Fresh.Inherit(PropTag, Source);
  for (int P = 0; P < PropCount; ++P)
    if (!Originals[P]) Props[P] = Fresh.Props[P];
  EmSize = std::max<int32_t>(1, int32_t(std::lround(GetFontSize() * 96.0 / 72.0)));
  ExSize = EmSize / 2;
}

// Fills a property only when nothing has declared it yet, so a value from a rule wins, and of two
// assignments the first one stays. An index out of range is ignored.
void TProperties::Assign(const TPropValue& Item, int Index) {
  if (Index < 0 || Index >= PropCount || Originals[Index]) return;
  Props[Index] = Item;
  Originals[Index] = true;
}

void TProperties::AssignCharSet(uint8_t CS) {
  // The value 31 is not stored: it becomes character set 238 with code page 28592, whereas a plain
  // 238 gets 1250.
  if (CS == 31) {
    CharSet = 238;
    CodePage = 28592;
    return;
  }
  CharSet = CS;
  switch (CS) {
    case 0: CodePage = 1252; break;
    case 128: CodePage = 932; break;
    case 129: CodePage = 949; break;
    case 130: CodePage = 1361; break;
    case 134: CodePage = 936; break;
    case 136: CodePage = 950; break;
    case 161: CodePage = 1253; break;
    case 162: CodePage = 1254; break;
    case 163: CodePage = 1258; break;
    case 177: CodePage = 1255; break;
    case 178: CodePage = 1256; break;
    case 186: CodePage = 1257; break;
    case 204: CodePage = 1251; break;
    case 222: CodePage = 874; break;
    case 238: CodePage = 1250; break;
    case 255: CodePage = 437; break;
    default: break;  // the default and symbol sets keep the code page in force
  }
}

// A later AssignCharSet(0) would put the code page back to 1252, so this must be the last of the
// two calls.
void TProperties::AssignUTF8() {
  CodePage = 65001;
  CharSet = 0;
}

// Looks only at a background declared on this element. FontBG itself inherits, so text further
// inside still knows the colour behind it.
void TProperties::SetFontBG() {
  if (const int32_t* I = std::get_if<int32_t>(&Props[BackgroundColor]); I && Originals[BackgroundColor]) FontBG = *I;
}

namespace {
// Stores one declaration into a set; Inline is the STYLE attribute variant.
void StoreDeclaration(TProperties& Set, int Index, const std::string& Value, bool Inline) {
  switch (Index) {
    case BorderStyle:
      // The shorthand writes the general style and all four sides, so a side declared afterwards
      // can still differ.
      for (int P : {int(BorderStyle), int(BorderTopStyle), int(BorderRightStyle), int(BorderBottomStyle),
                    int(BorderLeftStyle)})
        Set.Props[P] = Value;
      break;
    case Color: {
      TColor C;
      // An unreadable colour leaves a rule's earlier value in place, but in a STYLE attribute it
      // becomes 0.
      if (ParseColor(Value, false, C))
        Set.Props[Color] = int32_t(C);
      else if (Inline)
        Set.Props[Color] = int32_t(0);
      break;
    }
    case BackgroundColor: {
      TColor C;
      // Unlike the text colour, an unreadable background is stored as NoColor and so replaces an
      // earlier one.
      Set.Props[BackgroundColor] = int32_t(ParseColor(Value, false, C) ? C : NoColor);
      break;
    }
    case BorderColor: {
      TColor C;
      if (ParseColor(Value, false, C))
        for (int P : {int(BorderColor), int(BorderTopColor), int(BorderRightColor), int(BorderBottomColor),
                      int(BorderLeftColor)})
          Set.Props[P] = int32_t(C);
      break;
    }
    case BorderTopColor: case BorderRightColor: case BorderBottomColor: case BorderLeftColor: {
      TColor C;
      if (ParseColor(Value, false, C)) Set.Props[Index] = int32_t(C);
      break;
    }
    case BorderTopStyle: case BorderRightStyle: case BorderBottomStyle: case BorderLeftStyle:
      // A visible style on one side is copied to the general property, so GetBorderStyle reports a
      // border even if only that side has one. "none" on a side does not take it back.
      if (Value != "none") Set.Props[BorderStyle] = Value;
      Set.Props[Index] = Value;
      break;
    case Visibility:
      // Stored as a number because GetVisibility reads only integers; other words leave the
      // earlier value.
      if (Value == "visible") Set.Props[Index] = int32_t(viVisible);
      else if (Value == "hidden") Set.Props[Index] = int32_t(viHidden);
      break;
    case TextTransform:
      Set.Props[Index] = int32_t(Value == "uppercase" ? txUpper : Value == "lowercase" ? txLower : txNone);
      break;
    case WordWrap:
      Set.Props[Index] = std::string(Value == "break-word" ? "break-word" : "normal");
      break;
    case FontVariant:
      if (Value == "small-caps" || Value == "normal") Set.Props[Index] = Value;
      break;
    default:
      // The rest is kept as written; lengths are converted when read, once the em size is known.
      Set.Props[Index] = Value;
  }
}
}  // namespace

// Stores with the inline rules and leaves Originals alone. The flags are set on the element when
// Combine merges this set as its PropStyle.
void TProperties::AddPropertyByName(const std::string& PropName, const std::string& PropValue) {
  int Index;
  if (!PropIndexOf(PropName, Index)) return;
  StoreDeclaration(*this, Index, PropValue, true);
}

// Accepts only a positive number. An unset size, or one still in text form, gives 12.
double TProperties::GetFontSize() const {
  if (const double* D = std::get_if<double>(&Props[FontSize]); D && *D > 0) return *D;
  if (const int32_t* I = std::get_if<int32_t>(&Props[FontSize]); I && *I > 0) return *I;
  return 12;
}

// Returns an empty string both for an unset property and for one holding a number. Index is not
// checked and must be below PropCount.
std::string TProperties::GetString(int Index) const {
  const std::string* S = AsString(Props[Index]);
  return S ? *S : std::string();
}

std::string TProperties::GetTextAlign() const { return GetString(TextAlign); }

ThtFontInfo TProperties::GetFontInfo() const {
  ThtFontInfo F;
  F.ibgColor = FontBG;
  F.iColor = GetColor();
  std::string W = GetString(FontWeight);
  int32_t WN = 0;
  // Weight may be a word or a number: anything containing "bold" counts, and so does a number
  // above 599, so "600" is bold and "500" is not.
  if (const int32_t* I = std::get_if<int32_t>(&Props[FontWeight])) WN = *I;
  else if (!W.empty() && W[0] >= '0' && W[0] <= '9') WN = std::atoi(W.c_str());
  if (W.find("bold") != std::string::npos || WN > 599) F.iStyle |= fsBold;
  std::string S = GetString(FontStyle);
  if (S == "italic" || S == "oblique") F.iStyle |= fsItalic;
  std::string D = GetString(TextDecoration);
  if (D == "underline") F.iStyle |= fsUnderline;
  else if (D == "line-through") F.iStyle |= fsStrikeOut;
  F.iSize = GetFontSize();
  F.iCharSet = CharSet;
  // A numeric spacing is used as it is; a text is converted with the element's em size and held
  // between -100 and 1000.
  if (const int32_t* I = std::get_if<int32_t>(&Props[LetterSpacing])) F.iCharExtra = *I;
  else if (const std::string* L = AsString(Props[LetterSpacing]); L && *L != "normal")
    F.iCharExtra = std::clamp(ConvertLength(*L, false, EmSize, 0, ExSize, EmSize), -100, 1000);
  std::string Face = FirstInstalledFont(GetString(FontFamily));
  // DefFontname, inherited from the default set, steps in when the list yields no face.
  F.iName = Face.empty() ? DefFontname : Face;
  return F;
}

TColor TProperties::GetColor() const {
  if (const int32_t* I = std::get_if<int32_t>(&Props[Color])) return *I;
  return clBlack;
}

void TProperties::GetVMarginArray(TVMarginArray& M) const {
  // Box properties are shifted down by BoxFirst, so MarginTop lands at MA(MarginTop), which is 2.
  // Lengths stay unconverted.
  for (int K = 0; K < BoxCount; ++K) M[K] = Props[K + BoxFirst];
  // Border styles are replaced by their enum numbers, with bssNone where no text is set, so users
  // of the array need not parse the names.
  for (int P = BorderTopStyle; P <= BorderLeftStyle; ++P) {
    const std::string* S = AsString(Props[P]);
    M[MA(PropIndices(P))] = int32_t(S ? BorderStyleOf(*S) : bssNone);
  }
}

// False, with Align untouched, means no usable value was given; an explicit "none" returns true
// with ANone.
bool TProperties::GetFloat(AlignmentType& Align) const {
  std::string S = GetString(Float);
  if (S == "left") Align = ALeft;
  else if (S == "right") Align = ARight;
  else if (S == "none") Align = ANone;
  else return false;
  return true;
}

ClearAttrType TProperties::GetClear() const {
  std::string S = GetString(Clear);
  if (S == "left") return clLeft;
  if (S == "right") return clRight;
  if (S == "both") return clAll;
  return clrNone;
}

PositionType TProperties::GetPosition() const {
  std::string S = GetString(Position);
  return S == "absolute" ? posAbsolute : S == "relative" ? posRelative : posStatic;
}

VisibilityType TProperties::GetVisibility() const {
  const int32_t* I = std::get_if<int32_t>(&Props[Visibility]);
  // Unset counts as visible; only a stored viHidden hides.
  return I && *I == viHidden ? viHidden : viVisible;
}

TextTransformType TProperties::GetTextTransform() const {
  const int32_t* I = std::get_if<int32_t>(&Props[TextTransform]);
  return I ? TextTransformType(*I) : txNone;
}

bool TProperties::GetPageBreakBefore() const { return GetString(PageBreakBefore) == "always"; }
bool TProperties::GetPageBreakAfter() const { return GetString(PageBreakAfter) == "always"; }
bool TProperties::GetPageBreakInside() const { return GetString(PageBreakInside) == "avoid"; }
bool TProperties::GetDisplayNone() const { return GetString(Display) == "none"; }
bool TProperties::HideOverflow() const { return GetString(OverFlow) == "hidden"; }
bool TProperties::IsBreakWord() const { return GetString(WordWrap) == "break-word"; }
bool TProperties::IsSmallCaps() const { return GetString(FontVariant) == "small-caps"; }

AlignmentType TProperties::GetVertAlign() const {
  std::string S = GetString(VerticalAlign);
  if (S == "top" || S == "text-top") return ATop;
  if (S == "middle") return AMiddle;
  if (S == "baseline") return ABaseline;
  if (S == "bottom") return ABottom;
  if (S == "sub") return ASub;
  if (S == "super") return ASuper;
  return ANone;
}

BorderStyleType TProperties::GetBorderStyle() const {
  const std::string* S = AsString(Props[BorderStyle]);
  return S ? BorderStyleOf(*S) : bssNone;
}

// Gives the line height in pixels, or -1 when none is set.
int32_t TProperties::GetLineHeight(int32_t NewHeight) const {
  const std::string* S = AsString(Props[LineHeight]);
  if (!S) return -1;
  std::string T = TrimAscii(*S);
  bool Plain = !T.empty();
  for (char C : T)
    if (!((C >= '0' && C <= '9') || C == '.')) Plain = false;
  // A bare number is a factor of NewHeight: "1.5" with 20 gives 30. The cap is applied before
  // rounding so that a huge factor cannot overflow the integer.
  if (Plain) return int32_t(std::lround(std::min(NewHeight * std::atof(T.c_str()), 100000.0)));
  return std::clamp(ConvertLength(T, false, EmSize, -1, EmSize, EmSize), -1, 100000);
}

int32_t TProperties::GetTextIndent(bool& IsPercent) const {
  IsPercent = false;
  const std::string* S = AsString(Props[TextIndent]);
  if (!S) return 0;
  if (S->find('%') != std::string::npos) {
    IsPercent = true;
    // A percentage is returned as a whole number from 0 to 90 for the caller to apply: "12.5%"
    // gives 12, and a negative one gives 0.
    return std::clamp(std::atoi(S->c_str()), 0, 90);
  }
  return std::clamp(ConvertLength(*S, false, 0, 0, EmSize, EmSize), -10000, 10000);
}

// ---- style list ----

TStyleList::TStyleList() = default;

namespace {
// A length of a page box in pixels at 96 per inch; false for a value it cannot read.
bool PageLength(const std::string& Text, double Percent100, double& Px) {
  const std::string T = TrimAscii(LowerAscii(Text));
  size_t I = 0;
  while (I < T.size() && (std::isdigit(static_cast<unsigned char>(T[I])) || T[I] == '.' || (I == 0 && T[I] == '-'))) ++I;
  if (I == 0) return false;
  double V = 0;
  // The whole scanned run must form one number, so "1.2.3" and a lone "-" are refused.
  if (std::from_chars(T.data(), T.data() + I, V).ptr != T.data() + I) return false;
  const std::string Unit = TrimAscii(T.substr(I));
  // Each factor is the pixels in one unit: "2.54cm" gives 96. Percent100 is the length that 100%
  // stands for.
  const std::pair<const char*, double> Units[] = {{"in", 96.0},        {"cm", 96.0 / 2.54}, {"mm", 96.0 / 25.4},
                                                         {"pt", 96.0 / 72},   {"pc", 16.0},         {"px", 1.0},
                                                         {"em", 16.0},        {"%", Percent100 / 100}, {"", 0}};
  for (const auto& [Name, Factor] : Units)
    if (Unit == Name) {
      // A bare number is a length only when it is 0.
      if (Unit.empty() && V != 0) return false;
      Px = V * Factor;
      // Infinite or absurdly large results are refused, though Px has been written by then, so
      // callers must check the return value.
      return std::isfinite(Px) && std::abs(Px) < 1e6;
    }
  return false;
}
}  // namespace

void TPageRule::Set(const std::string& Name, const std::string& Value) {
  static const char* Sides[4] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};
  if (Name == "size") Size = Value;
  for (int K = 0; K < 4; ++K)
    if (Name == Sides[K]) Margins[size_t(K)] = Value;
}

bool TPageRule::Empty() const {
  return Size.empty() && Margins[0].empty() && Margins[1].empty() && Margins[2].empty() && Margins[3].empty();
}

bool TPageRule::PageSize(double& W, double& H) const {
  static const struct {
    const char* Name;
    double W, H;  // millimetres
  } Papers[] = {{"a3", 297, 420},     {"a4", 210, 297},     {"a5", 148, 210},        {"b4", 250, 353},
                {"b5", 176, 250},     {"jis-b4", 257, 364}, {"jis-b5", 182, 257},    {"letter", 215.9, 279.4},
                {"legal", 215.9, 355.6}, {"ledger", 279.4, 431.8}};
  std::istringstream In(LowerAscii(Size));
  std::vector<std::string> Words;
  for (std::string Word; In >> Word && Words.size() < 4;) Words.push_back(Word);
  // Works on copies, so a value refused halfway leaves the caller's paper unchanged.
  double NW = W, NH = H;
  bool Sized = false, Landscape = false, Portrait = false;
  std::vector<double> Lengths;
  for (const std::string& Word : Words) {
    double L = 0;
    if (Word == "landscape") Landscape = true;
    else if (Word == "portrait") Portrait = true;
    else if (PageLength(Word, 0, L) && L > 0 && Lengths.size() < 2) Lengths.push_back(L);
    else {
      bool Named = false;
      for (const auto& P : Papers)
        if (Word == P.Name) {
          // Millimetres to pixels: the 210 mm width of A4 becomes about 793.7.
          NW = P.W * 96 / 25.4, NH = P.H * 96 / 25.4;
          Named = Sized = true;
        }
      if (!Named) return false;  // "auto" or a value not understood keep the paper
    }
  }
  if (!Lengths.empty()) {
    NW = Lengths[0];
    // A single length makes a square page, and lengths take precedence over a paper name.
    NH = Lengths.size() > 1 ? Lengths[1] : Lengths[0];
    Sized = true;
  }
  if (!Sized && !Landscape && !Portrait) return false;
  // Swaps only when the sides disagree with the orientation: "a4 landscape" turns 793.7 x 1122.5
  // into 1122.5 x 793.7.
  if ((Landscape && NW < NH) || (Portrait && NW > NH)) std::swap(NW, NH);
  if (NW < 1 || NH < 1) return false;
  W = NW, H = NH;
  return true;
}

bool TPageRule::Margin(int Side, double PageW, double PageH, double& M) const {
  if (Side < 0 || Side > 3 || Margins[size_t(Side)].empty()) return false;
  double V = 0;
  // Odd sides are right and left, whose percentages refer to the width: "10%" on a page 800 wide
  // is 80. Top and bottom use the height. A negative margin is refused.
  if (!PageLength(Margins[size_t(Side)], Side % 2 ? PageW : PageH, V) || V < 0) return false;
  M = V;
  return true;
}

void TStyleList::Clear() {
  PageRule = TPageRule();
  Rules.clear();
  FLongestKey = 0;
  SeqNo = 10;
  // The default set was owned by Rules and is gone by now, so the pointer must not survive it.
  FDefProp = nullptr;
}

// Adds a new rule even when the key exists already. The returned pointer belongs to Rules and
// stays valid until Clear.
TProperties* TStyleList::Add(const std::string& Key) {
  auto P = std::make_unique<TProperties>();
  P->PropTag = Key;
  TProperties* R = P.get();
  // ApplyRules ignores classes and IDs longer than this, so every insertion has to pass through
  // here or its rule could be missed.
  FLongestKey = std::max(FLongestKey, Key.size());
  Rules.emplace(Key, std::move(P));
  return R;
}

TProperties* TStyleList::Get(const std::string& Key) {
  auto Range = Rules.equal_range(Key);
  // The last rule under a key is the one that wins in MergeKey, so further declarations go there.
  if (Range.first != Range.second) return std::prev(Range.second)->second.get();
  return Add(Key);
}

void TStyleList::ModifyLinkColor(const std::string& Pseudo, TColor C) {
  auto It = Rules.find("::" + Pseudo);
  if (It != Rules.end()) It->second->Props[Color] = int32_t(C);
}

void TStyleList::AddModifyProp(const std::string& Selector, const std::string& Prop, const std::string& Value) {
  int Index;
  // Checked before Get, so an unknown property does not leave an empty rule behind.
  if (!PropIndexOf(Prop, Index)) return;
  TProperties* Set = Get(Selector);
  StoreDeclaration(*Set, Index, Value, false);
  if (Index == Color) {
    TColor C;
    if (ParseColor(Value, false, C)) {
      // A link colour also becomes the default for hover and visited, and a visited colour that
      // for hover. The change goes to the double-colon sets, which ApplyRules merges first, so a
      // ":hover" rule of the page still wins.
      if (Selector == ":link") {
        ModifyLinkColor("hover", C);
        ModifyLinkColor("visited", C);
      } else if (Selector == ":visited") {
        ModifyLinkColor("hover", C);
      }
    }
  }
  if (Selector.find(":hover") != std::string::npos) LinksActive = true;
  // Declarations for plain "a" are mirrored in the default link look.
  if (Selector == "a") StoreDeclaration(*Get("::link"), Index, Value, false);
}

void TStyleList::Initialize(const std::string& FontName, const std::string& PreFontName, double PointSize,
                            TColor AColor, TColor AHotspot, TColor AVisitedColor, TColor AActiveColor,
                            bool LinkUnderline, uint8_t ACharSet, int32_t MarginHeight, int32_t MarginWidth) {
  Clear();
  BasePointSize = PointSize;
  auto S = [](const char* V) { return TPropValue(std::string(V)); };
  TProperties* D = Add("default");
  FDefProp = D;
  D->Props[FontFamily] = FontName;
  D->DefFontname = FontName;
  D->Props[FontSize] = PointSize;
  D->Props[FontStyle] = S("none");
  D->Props[FontWeight] = S("normal");
  D->Props[TextAlign] = S("left");
  D->Props[TextDecoration] = S("none");
  D->Props[TextTransform] = int32_t(txNone);
  D->Props[WordWrap] = S("normal");
  D->Props[FontVariant] = S("normal");
  D->Props[Color] = int32_t(AColor);
  D->Props[MarginTop] = MarginHeight;
  D->Props[MarginBottom] = MarginHeight;
  D->Props[MarginLeft] = MarginWidth;
  D->Props[MarginRight] = MarginWidth;
  D->Props[Visibility] = int32_t(viVisible);
  D->Props[LetterSpacing] = int32_t(0);
  D->AssignCharSet(ACharSet);
  D->EmSize = int32_t(std::lround(PointSize * 96 / 72));
  D->ExSize = D->EmSize / 2;
  TProperties* L = Add("::link");
  L->Props[Color] = int32_t(AHotspot);
  L->Props[TextDecoration] = S(LinkUnderline ? "underline" : "none");
  Add("::visited")->Props[Color] = int32_t(AVisitedColor);
  Add("::hover")->Props[Color] = int32_t(AActiveColor);
  Add("null");
  TProperties* Pre = Add("pre");
  Pre->Props[FontFamily] = PreFontName;
  // An absolute size, five sixths of the base: 10 for a base of 12, whatever surrounds the
  // element.
  Pre->Props[FontSize] = PointSize * 10 / 12;
  Pre->Props[FontStyle] = S("none");
  Pre->Props[FontWeight] = S("normal");
  Pre->Props[TextDecoration] = S("none");
  Add("p")->Props[MarginTop] = AutoVertMargin;
  // Get amends the rule just added; a second Add would create another rule under "p".
  Get("p")->Props[MarginBottom] = AutoVertMargin;
  Add("p 11pre")->Props[MarginTop] = int32_t(0);
  // The common values come first and the branches then override them, so dd keeps the indent of 35
  // with zero vertical margins.
  for (const char* T : {"ul", "ol", "menu", "dir", "dl", "dd", "blockquote"}) {
    TProperties* X = Add(T);
    X->Props[PaddingLeft] = int32_t(35);
    X->Props[MarginTop] = int32_t(0);
    X->Props[MarginBottom] = int32_t(0);
    std::string N = T;
    if (N == "ul" || N == "ol" || N == "menu" || N == "dir") {
      X->Props[ListStyleType] = S("blank");
      X->Props[MarginTop] = AutoVertMargin;
      X->Props[MarginBottom] = AutoVertMargin;
    } else if (N == "dl") {
      X->Props[MarginLeft] = int32_t(0);
      X->Props[PaddingLeft] = int32_t(0);
      X->Props[ListStyleType] = S("none");
    } else if (N == "blockquote") {
      X->Props[MarginTop] = AutoVertMargin;
      X->Props[MarginBottom] = int32_t(14);
    }
  }
  for (const char* T : {"code", "tt", "kbd", "samp"}) {
    TProperties* X = Add(T);
    X->Props[FontFamily] = PreFontName;
    // Kept as text so that ApplyRules scales it from the parent's size, unlike the fixed size of
    // pre.
    X->Props[FontSize] = S("0.833em");
  }
  for (const char* T : {"b", "strong", "th"}) Add(T)->Props[FontWeight] = S("bold");
  TProperties* Sup = Add("sup");
  Sup->Props[FontSize] = S("75%");
  Sup->Props[VerticalAlign] = S("super");
  TProperties* Sub = Add("sub");
  Sub->Props[FontSize] = S("75%");
  Sub->Props[VerticalAlign] = S("sub");
  Add("big")->Props[FontSize] = S("1.25em");
  Add("small")->Props[FontSize] = S("0.75em");
  // Replaces the inherited alignment, so a table inside center does not pass centring on to its
  // contents.
  Add("table")->Props[TextAlign] = S("none");
  for (const char* T : {"i", "em", "cite", "var", "address"}) Add(T)->Props[FontStyle] = S("italic");
  Add("u")->Props[TextDecoration] = S("underline");
  for (const char* T : {"s", "strike"}) Add(T)->Props[TextDecoration] = S("line-through");
  for (const char* T : {"center", "caption"}) Add(T)->Props[TextAlign] = S("center");
  // Form fields set their own font, colour and alignment and so do not take on those of the
  // surrounding text.
  for (const char* T : {"input", "select", "textarea"}) {
    TProperties* X = Add(T);
    X->Props[FontFamily] = std::string(std::string(T) == "textarea" ? PreFontName : "Arial Unicode MS, Arial");
    X->Props[FontSize] = S("10pt");
    X->Props[FontStyle] = S("none");
    X->Props[FontWeight] = S("normal");
    X->Props[TextAlign] = S("left");
    X->Props[TextDecoration] = S("none");
    X->Props[Color] = int32_t(AColor);
  }
  TProperties* Hr = Add("hr");
  Hr->Props[MarginLeft] = int32_t(0);
  Hr->Props[MarginRight] = int32_t(0);
  Hr->Props[MarginTop] = int32_t(10);
  Hr->Props[MarginBottom] = int32_t(10);
  const double HSizes[6] = {24, 18, 14, 12, 10, 8};
  for (int K = 0; K < 6; ++K) {
    TProperties* H = Add("h" + std::to_string(K + 1));
    // The sizes are meant for a base of 12 and scale with it: with a base of 10, h1 becomes 10 /
    // 12 * 24 = 20 points.
    H->Props[FontSize] = PointSize / 12 * HSizes[K];
    H->Props[MarginTop] = int32_t(19);
    H->Props[MarginBottom] = int32_t(19);
    H->Props[FontWeight] = S("bold");
  }
}

}  // namespace vellumo::html
