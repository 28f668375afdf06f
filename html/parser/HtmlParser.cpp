/*
 * Builds a document's tree of blocks, sections, tables and form controls from HTML or plain text.
 * StartParse prepares the text, its character set and an empty body; ReadBodyContent hands the
 * current symbol to that element's reader, which may call ReadBodyContent again for nested
 * content. The readers share the style stack FStack, the cell that receives finished items
 * (TargetCell), the section being filled (OpenSection) and the link still running. CloseSection
 * adds to whatever TargetCell points at, so block readers call it before moving TargetCell. A
 * symbol a reader stops at but does not own stays current for its caller.
 */
#include "html/parser/HtmlParser.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "html/model/AnchorIds.h"
#include "html/model/Tables.h"
#include "html/parser/StyleSheetParser.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/ReaderNotes.h"

namespace vellumo::html {

namespace {

// The log's lines for content past the reader's limits: nesting, and a table's rows or cells.
const std::string kNestedTooDeep = "Blocks, lists and tables nested more than " +
                                   std::to_string(THtmlParser::MaxBlockDepth) +
                                   " deep are read into the level above.";
const std::string kTableCut = "A table of more than " + std::to_string(THtTable::MaxRows) +
                              " rows or " + std::to_string(THtTable::MaxCells) +
                              " cells is cut there; the rest of its rows and cells is left out.";

// A link's target and its attributes, one "NAME=value" line each, in the order written.
std::shared_ptr<const TLinkData> LinkDataOf(const TAttributeList& A,
                                            const std::optional<THoverLook>& Hover) {
  // Without a hover look HoverStyled keeps its default, which tells a link that has no look of its
  // own under the pointer from one whose look merely has default values.
  auto L = std::make_shared<TLinkData>();
  if (Hover) {
    L->HoverColor = Hover->Color;
    L->HoverStyle = Hover->Style;
    L->HoverStyled = true;
    L->HoverBackground = Hover->Background;
  }
  if (const TAttribute* T = A.Find(TargetSy)) L->Target = T->Utf8();
  // A tab index below 1 is ignored and leaves the default in place; 250000 is stored as 99999.
  if (const TAttribute* T = A.Find(TabIndexSy); T && T->Value >= 1) L->TabIndex = std::min(T->Value, 99999);
  for (const TAttribute& At : A.Items) L->Attributes.push_back(At.WhichName + "=" + At.Utf8());
  return L;
}

// Pairs a piece of a character set's name with the number CharSetFromName answers for it.
// Fragments must be in lower case, because the name is lower-cased before the search. The entry
// with 30 is special: that number is not returned but starts a conversion of the text, after which
// 128 is answered.
struct TCharsetEntry {
  const char* Fragment;
  int Charset;
};
// Searched in this order; the first fragment found in the name wins.
constexpr TCharsetEntry CharsetTable[] = {
    {"1252", 0},         {"8859-1", 0},    {"1253", 161},       {"8859-7", 161},
    {"1250", 238},       {"8859-2", 31},   {"1251", 204},       {"8859-5", 204},
    {"koi", 204},        {"866", 204},     {"1254", 162},       {"8859-3", 162},
    {"8859-9", 162},     {"1257", 186},    {"8859-4", 186},     {"932", 128},
    {"949", 129},        {"936", 134},     {"950", 136},        {"1255", 177},
    {"1256", 178},       {"1258", 163},    {"874", 222},        {"ansi", 0},
    {"default", 1},      {"symbol", 2},    {"shiftjis", 128},   {"shift_jis", 128},
    {"x-sjis", 128},     {"hangeul", 129}, {"gb2312", 134},     {"big5", 136},
    {"oem", 255},        {"johab", 130},   {"hebrew", 177},     {"arabic", 178},
    {"greek", 161},      {"turkish", 162}, {"vietnamese", 163}, {"thai", 222},
    {"easteurope", 238}, {"russian", 204}, {"euc-kr", 129},     {"5601", 129},
    {"euc-jp", 30},      {"8859-15", 0},   {"tis-620", 222},
};

// Capital of a letter in three ranges whose small letters lie 32 above their capitals: a to z,
// 0xE0 to 0xFE without the division sign 0xF7, and 0x430 to 0x44F. 0xE9 gives 0xC9. Other
// characters come back unchanged, so AddText, which calls a letter small when this changes it,
// treats them as capitals.
char16_t UpperCase(char16_t C) {
  if (C >= 'a' && C <= 'z') return char16_t(C - 32);
  if (C >= 0xE0 && C <= 0xFE && C != 0xF7) return char16_t(C - 32);
  if (C >= 0x430 && C <= 0x44F) return char16_t(C - 32);
  return C;
}

// Reads at most Cap bytes. A file that cannot be opened gives an empty string, just as an empty
// file does, so the caller cannot tell the two apart.
std::string ReadWholeFile(const std::string& Path, size_t Cap) {
  std::ifstream F(Path, std::ios::binary);
  if (!F) return {};
  std::string S;
  char Buf[65536];
  while (F && S.size() < Cap) {
    F.read(Buf, sizeof Buf);
    S.append(Buf, size_t(F.gcount()));
  }
  // The loop tests the size before reading a whole buffer, so the last read can run past Cap by up
  // to one byte less than the buffer.
  if (S.size() > Cap) S.resize(Cap);
  return S;
}

}  // namespace

// Rewrites text that switches to two-byte characters by escape sequences as Shift-JIS and drops
// the escapes. It answers false and leaves Text untouched unless there is an escape into two-byte
// mode and, after it, one back to single bytes; StartParse relies on that to recognise the
// encoding.
bool ConvertIso2022JpToShiftJis(std::string& Text) {
  size_t K1 = Text.find("\x1b$@"), K2 = Text.find("\x1b$B");
  // A search that finds nothing gives npos, the largest size_t, so the minimum is the earlier of
  // the two escapes and is npos when both are absent.
  size_t K = std::min(K1, K2);
  if (K == std::string::npos) return false;
  if (Text.find("\x1b(J", K) == std::string::npos && Text.find("\x1b(B", K) == std::string::npos)
    return false;
  std::string Out;
  Out.reserve(Text.size());
  bool Double = false;
  for (size_t I = 0; I < Text.size();) {
    // The encoding uses seven bits; a set high bit is removed before the byte is compared or
    // converted.
    unsigned char C = static_cast<unsigned char>(Text[I]) & 127;
    if (C == 27 && I + 2 < Text.size()) {
      char A = Text[I + 1], B = Text[I + 2];
      if (A == '(' && (B == 'B' || B == 'J')) {
        Double = false;
        I += 3;
        continue;
      }
      if (A == '$' && (B == '@' || B == 'B')) {
        Double = true;
        I += 3;
        continue;
      }
    }
    // Line ends, blanks and other codes below 33 are copied singly even in two-byte mode, so a
    // line break inside a Japanese run does not swallow the byte after it.
    if (!Double || C < 33) {
      Out += char(C);
      ++I;
      continue;
    }
    if (I + 1 >= Text.size()) break;  // a pair cut by the end is dropped
    int C1 = C, C2 = static_cast<unsigned char>(Text[I + 1]) & 127;
    // Two JIS rows share one Shift-JIS lead byte. For the pair 0x30 0x21 (48, 33) the lead is 49 /
    // 2 = 24, plus 112 = 136 (0x88). Rows above 96 use 176 instead, which jumps over the range
    // between the two blocks of lead bytes.
    int B1 = ((C1 + 1) / 2) + (C1 >= 33 && C1 <= 96 ? 112 : 176);
    // An even row takes the upper half of the second bytes: 33 + 126 = 159, so 0x30 0x21 becomes
    // 0x88 0x9F. An odd row takes the lower half: 0x25 0x22 becomes 0x83 0x41, since 34 + 31 = 65.
    // From 96 on, one more is added so that 127 is not produced.
    int B2 = (C1 % 2 == 0) ? C2 + 126 : (C2 >= 96 ? C2 + 32 : C2 + 31);
    Out += char(B1);
    Out += char(B2);
    I += 2;
  }
  Text = std::move(Out);
  return true;
}

// Rewrites the EUC-JP bytes from From onwards as Shift-JIS. What stands before From is copied as
// it is, because the caller passes the reading position and that part has been read already.
void ConvertEucJpToShiftJis(std::string& Text, size_t From) {
  std::string Out = Text.substr(0, From);
  for (size_t I = From; I < Text.size();) {
    unsigned char C = static_cast<unsigned char>(Text[I]);
    // Bytes up to 160 stand for themselves; higher ones begin a pair.
    if (C <= 160) {
      Out += char(C);
      ++I;
      continue;
    }
    // A first byte with no partner at the end of the text is dropped, so the result can be shorter
    // than the pairs alone would suggest.
    if (I + 1 >= Text.size()) break;
    // Without their high bits the two bytes are the JIS pair that ConvertIso2022JpToShiftJis works
    // on, and the same arithmetic follows: 0xB0 0xA1 becomes 48 and 33, then 0x88 0x9F.
    int J1 = C & 127, J2 = static_cast<unsigned char>(Text[I + 1]) & 127;
    Out += char(((J1 + 1) / 2) + (J1 >= 33 && J1 <= 96 ? 112 : 176));
    Out += char((J1 % 2 == 0) ? J2 + 126 : (J2 >= 96 ? J2 + 32 : J2 + 31));
    I += 2;
  }
  Text = std::move(Out);
}

// Fills the symbol sets that decide, during the parse, which reader gets a symbol and where a
// paragraph, item or list stops. They depend on nothing in the document, so one filling serves
// every parse of this object.
THtmlParser::THtmlParser(TSectionList& List) : SL(List) {
  // A callback rather than a value, so the code page can be asked for again as the parse goes on
  // and styles change.
  T.CodePage = [this] { return CodePage(); };
  for (Symb S : {BSy, IEndSy}) (void)S;
  // Ranges follow the order of the Symb enumerators. A symbol inserted between the two ends of
  // such a range becomes inline content as well, and reordering the enumeration changes these
  // sets.
  InlineSet.AddRange(BSy, IEndSy);
  for (Symb S : {BRSy,      HeadingSy, HeadingEndSy, PreSy,      ImageSy,    ASy,
                 AEndSy,    TextSy,    TableSy,      InputSy,    TextAreaSy, TextAreaEndSy,
                 SelectSy,  FontSy,    FontEndSy,    BaseFontSy, MapSy,      PageSy,
                 ScriptSy,  PanelSy,   NoBrSy,       NoBrEndSy,  WbrSy,      SpanSy,
                 SpanEndSy, LabelSy,   LabelEndSy,   ObjectSy,   ObjectEndSy})
    InlineSet.Add(S);
  InlineSet.AddRange(EmSy, VarEndSy);
  InlineSet.AddRange(TTSy, SampEndSy);
  InlineSet.AddRange(SubSy, SupEndSy);
  InlineSet.AddRange(BigSy, SmallEndSy);
  InlineSet.AddRange(SSy, StrikeEndSy);
  for (Symb S :
       {BSy,        BEndSy,      ISy,           IEndSy,   BRSy,        EmSy,      EmEndSy,
        StrongSy,   StrongEndSy, USy,           UEndSy,   CiteSy,      VarSy,     CiteEndSy,
        VarEndSy,   TTSy,        CodeSy,        KbdSy,    SampSy,      TTEndSy,   CodeEndSy,
        KbdEndSy,   SampEndSy,   ImageSy,       ASy,      AEndSy,      CommandSy, TextSy,
        InputSy,    TextAreaSy,  TextAreaEndSy, SelectSy, FontSy,      FontEndSy, BaseFontSy,
        SubSy,      SubEndSy,    SupSy,         SupEndSy, BigSy,       BigEndSy,  SmallSy,
        SmallEndSy, MapSy,       PageSy,        ScriptSy, ScriptEndSy, SSy,       SEndSy,
        StrikeSy,   StrikeEndSy, PanelSy,       NoBrSy,   NoBrEndSy,   WbrSy,     SpanSy,
        SpanEndSy,  LabelSy,     LabelEndSy,    ObjectSy, ObjectEndSy})
    ParaContentSet.Add(S);
  // Table structure met outside a table only ends the text that runs before it.
  for (Symb S : {OLEndSy, ULEndSy, DirEndSy, MenuEndSy,  DLEndSy,    TableEndSy, TRSy,
                 TREndSy, TDSy,    TDEndSy,  THSy,       THEndSy,    CaptionSy,  CaptionEndSy,
                 THeadSy, TBodySy, TFootSy,  THeadEndSy, TBodyEndSy, TFootEndSy, PreEndSy})
    StructureSet.Add(S);
  for (Symb S : {OLSy, ULSy, DirSy, MenuSy, DLSy}) ListStartSet.Add(S);
  for (Symb S : {OLEndSy, LISy, ULEndSy, DirEndSy, MenuEndSy, DLEndSy, DDSy, DTSy, EofSy})
    ListInnerSet.Add(S);
  for (Symb S : {OLEndSy, ULEndSy, DirEndSy, MenuEndSy, DLEndSy, BlockQuoteEndSy})
    EmptyListEnds.Add(S);
  // A list item reads what a paragraph does, headings too.
  ItemInlineSet = ParaContentSet;
  ItemInlineSet.Add(HeadingSy);
  // ReadListItem steps over CommandSy itself.
  ItemInlineSet.Remove(CommandSy);
  // 12 is the base at which the font tables hold their listed sizes unscaled.
  SetFontSizeTables(12);
}

// Scales the sizes for FONT SIZE 1 to 7 to a base in which 12 stands for the normal size. With
// Base 16, size 3 becomes 16 in ordinary text and about 13.3 in preformatted text, and size 7
// becomes 48. Index 0 is not filled, so readers clamp a size to 1 to 7 before they look it up.
void THtmlParser::SetFontSizeTables(double Base) {
  const double F[8] = {0, 8, 10, 12, 14, 18, 24, 36}, P[8] = {0, 7, 8, 10, 12, 15, 20, 30};
  for (int N = 1; N <= 7; ++N) {
    FontSizes[N] = Base * F[N] / 12;
    PreFontSizes[N] = Base * P[N] / 12;
  }
}

// Works out an element's style from the style around it, the style sheets and its own STYLE text,
// and puts it on top of FStack. It answers false and pushes nothing when the stack is full. Block
// readers keep that answer and pop only after true; otherwise PopElementStyle would remove an
// outer element with the same tag.
bool THtmlParser::PushElementStyle(const std::string& Tag, const TAttributeList& A,
                                   const std::string& Pseudo) {
  if (FStack.size() >= MaxStackDepth) return false;
  auto P = std::make_unique<TProperties>();
  P->Inherit(Tag, *FStack.back());
  TProperties StyleSet;
  std::string StyleText = A.TheStyleText();
  if (!StyleText.empty()) ParseStyleAttribute(StyleText, StyleSet);
  // The size passed last is the index the new style will have once pushed; PopElementStyle passes
  // an entry's index to Update in the same way.
  P->Combine(SL.Styles, Tag, A.TheClass(), A.TheID(), Pseudo, A.TheTitle(),
             StyleText.empty() ? nullptr : &StyleSet, &FStack, int(FStack.size()));
  P->PropStyle = nullptr;
  // An element starts out in the inline box of its surroundings, so plain text styling inside a
  // bordered span still belongs to that span's box.
  P->InlineBox = FStack.back()->InlineBox;
  static constexpr PropIndices PaddingProps[4] = {PaddingTop, PaddingRight, PaddingBottom, PaddingLeft};
  TVMarginArray MO;
  TMarginArray M{};
  bool Padded = false;
  // For other tags M stays zero and no box is made. Once MaxInlineBoxes boxes exist, further
  // bordered elements get none of their own and stay in the box around them.
  if (IsInlineBoxTag(Tag) && SL.InlineBoxes->size() < TSectionList::MaxInlineBoxes) {
    P->GetVMarginArray(MO);
    int AutoCount = 0;
    ConvertBoxArray(MO, 200, 200, P->EmSize, P->ExSize, AutoCount, M);
    for (int K = 0; K < 4; ++K)
      if (M[MA(PaddingProps[K])] > 0) Padded = true;
  }
  if ((P->GetBorderStyle() != bssNone || Padded) && IsInlineBoxTag(Tag) &&
      SL.InlineBoxes->size() < TSectionList::MaxInlineBoxes) {
    // A bordered or padded inline element: its box is drawn around its text on each line,
    // and its left and right sides and padding take room beside the text.
    TInlineBox B;
    for (int K = 0; K < 4; ++K) B.Pad[K] = std::clamp(M[MA(PaddingProps[K])], 0, 1000);
    for (int K = 0; K < 4; ++K) {
      B.Style[K] = BorderStyleType(std::clamp(M[MA(BorderStyleProps[K])], 0, int(bssDouble)));
      B.Brd[K] = B.Style[K] == bssNone ? 0 : std::clamp(M[MA(BorderWidthProps[K])], 0, 100);
      const int32_t* C = std::get_if<int32_t>(&MO[MA(BorderColorProps[K])]);
      // A side with no border colour of its own takes the element's text colour.
      B.Color[K] = C && *C != UnsetInt && TColor(*C) != NoColor ? TColor(*C) : P->GetColor();
    }
    B.Background = TColor(M[MA(BackgroundColor)]);
    // The parent has to be read before InlineBox is overwritten below; it links the boxes from the
    // inside out.
    B.Parent = P->InlineBox;
    // Taken before the push, the size is the index the new box will get: with two boxes present it
    // is 2.
    P->InlineBox = int32_t(SL.InlineBoxes->size());
    SL.InlineBoxes->push_back(B);
  }
  FStack.push_back(std::move(P));
  return true;
}

// Whether a tag may have an inline box. The comparison is exact, so the tag must come in lower
// case.
bool THtmlParser::IsInlineBoxTag(const std::string& Tag) {
  static const char* const Tags[] = {"span", "code", "a",     "b",      "i",     "u",   "s",
                                     "em",   "strong", "tt",  "kbd",    "samp",  "var", "cite",
                                     "dfn",  "abbr", "acronym", "sub",  "sup",   "big", "small",
                                     "font", "strike", "label", "q",    "ins",   "del", "mark"};
  for (const char* T : Tags)
    if (Tag == T) return true;
  return false;
}

// The colour the link would have once visited. The style is worked out on a local TProperties that
// is not pushed, so FStack stays as it was. Both callers ask before they push the link's own
// style, so it inherits from the text around the link.
TColor THtmlParser::VisitedLinkColor(const TAttributeList& A) {
  TProperties P;
  P.Inherit("a", *FStack.back());
  TProperties StyleSet;
  std::string StyleText = A.TheStyleText();
  if (!StyleText.empty()) ParseStyleAttribute(StyleText, StyleSet);
  P.Combine(SL.Styles, "a", A.TheClass(), A.TheID(), "visited", A.TheTitle(),
            StyleText.empty() ? nullptr : &StyleSet, &FStack, int(FStack.size()));
  return P.GetFontInfo().iColor;
}

// Works out the link's style once as "hover" and once as "link", again without touching FStack,
// and answers the hover look if the two differ.
std::optional<THoverLook> THtmlParser::HoverLinkLook(const TAttributeList& A) {
  // Links change under the pointer only where a style sheet gives a:hover a look.
  if (!SL.Styles.LinksActive) return std::nullopt;
  auto LookWith = [&](const std::string& Pseudo) {
    TProperties P;
    P.Inherit("a", *FStack.back());
    TProperties StyleSet;
    const std::string StyleText = A.TheStyleText();
    if (!StyleText.empty()) ParseStyleAttribute(StyleText, StyleSet);
    P.Combine(SL.Styles, "a", A.TheClass(), A.TheID(), Pseudo, A.TheTitle(),
              StyleText.empty() ? nullptr : &StyleSet, &FStack, int(FStack.size()));
    // The text's background of that look (a background the rule sets).
    P.SetFontBG();
    return P.GetFontInfo();
  };
  const ThtFontInfo Hover = LookWith("hover"), Link = LookWith("link");
  // When text colour, font style and background agree there is nothing to change under the
  // pointer, and LinkDataOf then leaves HoverStyled alone.
  if (Hover.iColor == Link.iColor && Hover.iStyle == Link.iStyle && Hover.ibgColor == Link.ibgColor)
    return std::nullopt;
  return THoverLook{Hover.iColor, Hover.ibgColor, Hover.iStyle};
}

// Removes the nearest style with this tag, even if it is not on top, which is how wrongly nested
// end tags are handled. With base, p, b and i on the stack, popping "b" removes index 2, and i
// moves there and is recomputed from p. Nothing happens when no entry matches, and the base at
// index 0 is not considered.
void THtmlParser::PopElementStyle(const std::string& Tag) {
  for (size_t I = FStack.size(); I-- > 1;) {
    if (FStack[I]->PropTag != Tag) continue;
    FStack.erase(FStack.begin() + long(I));
    if (I > 1)
      for (size_t K = I; K < FStack.size(); ++K)
        FStack[K]->Update(*FStack[K - 1], SL.Styles, int(K));
    return;
  }
}

// With no section open there is nothing to note: the next section is made from the style then on
// top.
void THtmlParser::FontChange() {
  if (OpenSection) OpenSection->ChangeFont(Top());
}

// Hands S back, null included, after giving an empty section the link that is still open. A
// section that has text, or whose last font already has a target, is left alone.
std::unique_ptr<TSection> THtmlParser::WithOpenLink(std::unique_ptr<TSection> S) {
  // A link goes on over line breaks and blocks until its end tag: the new section's text
  // belongs to it (same target, attributes and looks), so it is one link to click, to
  // Tab to and to mark visited.
  if (LinkOpen && S && S->Len == 0 && !S->Fonts.empty() && S->Fonts.back().URL.empty() &&
      !OpenLinkUrl.empty()) {
    TFontObj& F = S->Fonts.back();
    F.URL = OpenLinkUrl;
    F.Link = OpenLinkData;
    // The normal colour comes from the style in force here, the visited colour from what was
    // worked out at the link's start tag.
    F.SetLinkLooks(Top(), Top().GetFontInfo().iColor, OpenLinkVisitedC);
  }
  return S;
}

// Makes a section if none is open. A counts just in that case; an open section keeps the
// attributes it was made with.
void THtmlParser::EnsureSection(const TAttributeList* A) {
  if (!OpenSection) OpenSection = WithOpenLink(std::make_unique<TSection>(&SL, A, Top(), TargetCell, true));
}

namespace {

bool IsSpaceChar(char C) { return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f'; }

// The attributes of a tag from P (just after its name) to its '>', which P moves past;
// names lower-cased, values as written with their quotes removed. Nothing past End is read.
std::vector<std::pair<std::string, std::string>> TagAttributes(const std::string& T, size_t& P,
                                                               size_t End) {
  std::vector<std::pair<std::string, std::string>> A;
  // At most 256 attributes are taken from one tag; the rest is left unread at P.
  while (P < End && A.size() < 256) {
    while (P < End && (IsSpaceChar(T[P]) || T[P] == '/')) ++P;
    if (P >= End) break;
    if (T[P] == '>') {
      ++P;
      break;
    }
    std::string Name;
    while (P < End && !IsSpaceChar(T[P]) && T[P] != '=' && T[P] != '>' && T[P] != '/')
      Name += char(std::tolower(static_cast<unsigned char>(T[P++])));
    while (P < End && IsSpaceChar(T[P])) ++P;
    std::string Value;
    if (P < End && T[P] == '=') {
      ++P;
      while (P < End && IsSpaceChar(T[P])) ++P;
      if (P < End && (T[P] == '"' || T[P] == '\'')) {
        const char Q = T[P++];
        const size_t E = T.find(Q, P);
        // A quote that is not closed before End makes the value run up to End, so the closing
        // quote of some later tag is not taken for this one's.
        const size_t Stop = E == std::string::npos || E > End ? End : E;
        Value = T.substr(P, Stop - P);
        P = Stop < End ? Stop + 1 : End;
      } else {
        while (P < End && !IsSpaceChar(T[P]) && T[P] != '>') Value += T[P++];
      }
    }
    if (Name.empty() && Value.empty())
      ++P;  // a stray character
    else
      A.emplace_back(std::move(Name), std::move(Value));
  }
  return A;
}

// The value after "charset=" in a content type, quotes and blanks removed.
std::string CharsetOfContentType(const std::string& Content) {
  // Only the first "charset" is looked at. From text/html; charset="Shift_JIS" the result is
  // Shift_JIS: the opening quote is skipped and the closing one ends the name.
  const std::string L = LowerAscii(Content);
  size_t P = L.find("charset");
  if (P == std::string::npos) return {};
  P += 7;
  while (P < L.size() && IsSpaceChar(L[P])) ++P;
  if (P >= L.size() || L[P] != '=') return {};
  ++P;
  while (P < L.size() && (IsSpaceChar(L[P]) || L[P] == '"' || L[P] == '\'')) ++P;
  size_t E = P;
  while (E < L.size() && !IsSpaceChar(L[E]) && L[E] != ';' && L[E] != '"' && L[E] != '\'') ++E;
  // The positions were found in the lower-cased copy, but the name is cut from Content and so
  // keeps its case.
  return Content.substr(P, E - P);
}

}  // namespace

// Looks for a declaration in the first 16384 bytes and answers the name as written, or an empty
// string. A META with CHARSET goes before a META content type, and that before the XML
// declaration, wherever they stand; among several of one kind the first that gives a name counts.
std::string DeclaredCharset(const std::string& Text) {
  const size_t End = std::min<size_t>(Text.size(), 16384);
  std::string Html5, HttpEquiv, Xml;
  size_t S = 0;
  while (S < End && IsSpaceChar(Text[S])) ++S;
  // An XML declaration counts when nothing but blanks stands before it and it closes within the
  // searched part.
  if (Text.compare(S, 5, "<?xml") == 0) {
    const size_t E = Text.find("?>", S);
    if (E != std::string::npos && E < End) {
      size_t P = S + 5;
      Xml = "UTF-8";  // XML's own default
      for (const auto& [Name, Value] : TagAttributes(Text, P, E))
        if (Name == "encoding" && !Value.empty()) Xml = Value;
    }
  }
  for (size_t P = Text.find('<'); P != std::string::npos && P < End; P = Text.find('<', P)) {
    // Comments are jumped over, so a META inside one declares nothing. An unclosed comment ends
    // the search, and what was found before it still holds.
    if (Text.compare(P, 4, "<!--") == 0) {
      const size_t E = Text.find("-->", P + 4);
      if (E == std::string::npos) break;
      P = E + 3;
      continue;
    }
    ++P;
    // The character after the four letters must end the name, so a tag such as metadata is not
    // taken for META.
    if (P + 4 < Text.size() && LowerAscii(Text.substr(P, 4)) == "meta" &&
        (IsSpaceChar(Text[P + 4]) || Text[P + 4] == '/')) {
      P += 4;
      std::string Charset, HttpEq, Content;
      // Within one tag a repeated attribute replaces the earlier one.
      for (const auto& [Name, Value] : TagAttributes(Text, P, End)) {
        if (Name == "charset") Charset = Value;
        if (Name == "http-equiv") HttpEq = Value;
        if (Name == "content") Content = Value;
      }
      if (Html5.empty() && !TrimAscii(Charset).empty()) Html5 = TrimAscii(Charset);
      if (HttpEquiv.empty() && LowerAscii(TrimAscii(HttpEq)) == "content-type")
        HttpEquiv = CharsetOfContentType(Content);
    }
  }
  return !Html5.empty() ? Html5 : !HttpEquiv.empty() ? HttpEquiv : Xml;
}

// Applies a named character set to the style on top and tells whether the name was known.
// CharSetFromName is asked first, so this call can also convert the rest of the document. "UTF-8"
// matches no fragment there and is recognised afterwards; an unknown name changes nothing.
bool THtmlParser::TakeCharset(const std::string& Name) {
  const int CS = CharSetFromName(Name);
  if (CS >= 0) {
    // The table's numbers reach 255 at most, so they fit.
    Top().AssignCharSet(uint8_t(CS));
    return true;
  }
  const std::string L = LowerAscii(Name);
  if (L.find("utf-8") != std::string::npos || L.find("utf8") != std::string::npos) {
    Top().AssignUTF8();
    return true;
  }
  return false;
}

// Gives the finished section to the current cell. With none open it does nothing, so it may be
// called while TargetCell is null, as it is between the cells of a table.
void THtmlParser::CloseSection() {
  if (OpenSection) TargetCell->Add(std::move(OpenSection), T.TagStart);
  OpenSection.reset();
}

// Writes ALIGN into the style on top, with "middle" taken as "center" and unknown words ignored.
// The element's own style has to be pushed first, or the text around it would be realigned.
void THtmlParser::TakeAlign(const TAttributeList& A) {
  const TAttribute* Al = A.Find(AlignSy);
  if (!Al) return;
  std::string S = LowerAscii(TrimAscii(Al->Utf8()));
  if (S == "middle") S = "center";
  if (S == "left" || S == "center" || S == "right" || S == "justify") Top().Assign(S, TextAlign);
}

// Answers the number of the first fragment contained in the name, or -1. "ks_c_5601-1987" contains
// "5601" and gives 129. For EUC-JP it also rewrites the document's unread text, so calling it is
// more than a lookup.
int THtmlParser::CharSetFromName(const std::string& Name) {
  std::string L = LowerAscii(Name);
  for (const TCharsetEntry& E : CharsetTable)
    if (L.find(E.Fragment) != std::string::npos) {
      if (E.Charset == 30) {
        // The flag lets the text be converted once. A second declaration further on would
        // otherwise run bytes that are Shift-JIS by now through the conversion again and garble
        // them.
        if (!ConvertedToShiftJis) {
          ConvertEucJpToShiftJis(T.DocumentText, T.MainPos);
          // The conversion can drop a byte at the end, so the end position is taken anew.
          T.MainEnd = T.DocumentText.size();
          ConvertedToShiftJis = true;
        }
        return 128;
      }
      return E.Charset;
    }
  return -1;
}

// Sets up the state shared by ParseHtmlText and ParsePlainText: base style, cleaned text,
// character set, callbacks, an empty body and a first open section. Text is moved from, so the
// caller cannot use it afterwards.
void THtmlParser::StartParse(std::string& Text, bool Html) {
  FStack.clear();
  auto Base = std::make_unique<TProperties>();
  if (SL.Styles.DefProp()) Base->CopyDefault(*SL.Styles.DefProp());
  FStack.push_back(std::move(Base));
  int32_t StartPos = -1;
  // NUL characters: the first 100 become spaces, the text ends at any further one.
  int Nuls = 0;
  // Readers such as ParsePlainText and ReadPreformatted take character 0 for the end of the text,
  // so zeros cannot stay inside it.
  for (size_t I = 0; I < Text.size(); ++I)
    if (Text[I] == 0) {
      if (++Nuls > 100) {
        Text.resize(I);
        break;
      }
      Text[I] = ' ';
    }
  Utf8ByMark = ConvertedToShiftJis = false;
  if (Html && Text.size() >= 4 && Text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    FStack[0]->AssignUTF8();
    Text.erase(0, 3);
    // The usual start is -1; with the three bytes of the mark removed it is 2, so positions go on
    // counting from the text as it was given.
    StartPos = 2;
    Utf8ByMark = true;
  } else if (Html && ConvertIso2022JpToShiftJis(Text)) {
    ConvertedToShiftJis = true;
    FStack[0]->AssignCharSet(128);
  }
  T.SetText(std::move(Text), StartPos);
  T.MarkupOff = !Html;
  // Removes a progress callback set by an earlier parse; it is set again below if OnProgress is
  // there.
  T.OnRead = nullptr;
  // Every element's ID names the place of the text that follows its start tag (an A
  // places its own NAME and ID where it stands).
  PendingAnchorIds().clear();
  T.OnIdTag = [this](const TAttribute& Id) {
    if (T.CurrentSymbol != ASy && PendingAnchorIds().size() < MaxPendingAnchorIds)
      PendingAnchorIds().push_back(Id.Utf8());
  };
  if (OnProgress)
    T.OnRead = [this](size_t Read, size_t Total) {
      // Reading fills the progress range from 0 to ProgressStart: with ProgressStart 50 and half
      // the text read it reports 25. The product is made in 64 bits, since position times range
      // can exceed 32 bits in a large text.
      if (Total > 0) OnProgress(int(uint64_t(Read) * uint64_t(std::max(ProgressStart, 0)) / Total));
    };
  // A character set declared at the start of the document holds for all of it, the title
  // included; a byte-order mark or ISO-2022-JP escapes come before any declaration.
  CharsetDeclared = false;
  // This has to follow SetText, because an EUC-JP name converts T.DocumentText, and to come before
  // the body is made, which is built from the base style that receives the character set.
  if (Html && !Utf8ByMark && !ConvertedToShiftJis) {
    const std::string Name = DeclaredCharset(T.DocumentText);
    if (!Name.empty()) CharsetDeclared = TakeCharset(Name);
  }
  // This body serves a document without a BODY tag; ReadBodyTag puts another in its place. The
  // plain pointer is kept because SL takes over the ownership.
  auto Body = std::make_unique<TBodyBlock>(&SL, *FStack[0], &SL, nullptr);
  DocumentBody = Body.get();
  SL.Add(std::move(Body), 0);
  TargetCell = DocumentBody->MyCell.get();
  // Cleared before the first section is made, or WithOpenLink would give that section a link left
  // open by an earlier parse.
  LinkOpen = false;
  BaseFontLevel = 3;
  DocTitle.clear();
  DocBase.clear();
  DocBaseTarget.clear();
  OpenSection = WithOpenLink(std::make_unique<TSection>(&SL, nullptr, *FStack[0], TargetCell, true));
  NoWrapText = InPre = false;
  BlockDepth = 0;
}

// Reads a whole HTML document. The first character and token are fetched before ReadBodyContent,
// which expects a current symbol, and its empty stop set lets it run to the end of input. The
// steps after the try run after an exception too, so a broken document is closed in the same way
// as a complete one.
void THtmlParser::ParseHtmlText(std::string Text) {
  StartParse(Text, true);
  try {
    T.ReadChar();
    T.NextToken();
    ReadBodyContent(TSymbSet());
  } catch (const std::exception&) {
    // The document keeps what was built (an unclosed comment, for one).
  }
  // IDs of elements after the last text name the document's end.
  if (!PendingAnchorIds().empty()) {
    // IDs need a section to point into, so one is opened if the document ended without; they get
    // its length as their position.
    EnsureSection();
    OpenSection->AnchorName = true;
    for (std::string& Id : PendingAnchorIds())
      if (OpenSection->AnchorNames.size() < 100000) OpenSection->AnchorNames.emplace_back(std::move(Id), OpenSection->Len);
  }
  PendingAnchorIds().clear();
  T.OnIdTag = nullptr;
  // The last section has to be in its cell before the body's bottom margin is judged.
  CloseSection();
  if (DocumentBody) DocumentBody->MyCell->CheckLastBottomMargin();
  // Styles left open by missing end tags, and that of BODY, go here; the base entry remains.
  FStack.resize(std::min<size_t>(FStack.size(), 1));
  T.DocumentText.clear();
  T.DocumentText.shrink_to_fit();
}

// Puts plain text into one block in the style of PRE, with one section for each line. Bytes are
// gathered in Raw together with their source positions and turned into a token by Flush.
void THtmlParser::ParsePlainText(std::string Text) {
  StartParse(Text, false);
  // The section StartParse opened belongs to the body, so it is closed before the PRE block
  // becomes the target.
  CloseSection();
  TAttributeList None;
  PushElementStyle("pre", None);
  auto B = std::make_unique<TBlock>(&SL, Top(), TargetCell, nullptr);
  TBlock* BP = B.get();
  TargetCell->Add(std::move(B), 0);
  TargetCell = BP->MyCell.get();
  auto NewPre = [&] {
    OpenSection = WithOpenLink(std::make_unique<TSection>(&SL, nullptr, Top(), TargetCell, false));
    OpenSection->IsPre = true;
  };
  NewPre();
  std::string Raw;
  std::vector<int32_t> Pos;
  // Raw and Pos grow and are cleared together, so there is one position for each byte handed to
  // AddString.
  auto Flush = [&] {
    TokenObj Tok;
    Tok.AddString(Raw, Pos, CodePage());
    OpenSection->AddTokenObj(Tok, true, txNone);
    Raw.clear();
    Pos.clear();
  };
  T.ReadChar();
  while (T.CurrentChar != 0) {
    if (T.CurrentChar == 13) {
      // The order matters: the gathered text goes into the line's section, that is closed, and a
      // new one begins. A text that ends with a line end therefore gets an empty last line.
      Flush();
      CloseSection();
      NewPre();
    } else {
      Raw += char(T.CurrentChar);
      Pos.push_back(T.SourcePosition);
      // Long lines are handed over in pieces of 201 bytes; they stay in the same section, so no
      // line break results.
      if (Raw.size() > 200) Flush();
    }
    T.ReadChar();
  }
  Flush();
  CloseSection();
  PopElementStyle("pre");
  TargetCell = BP->OwnerCell;
  FStack.resize(1);
}

// The main loop. It returns at the end of input or at a symbol in S, which it leaves current so
// that the caller can see what stopped it. A reader called from here has to move on to another
// symbol, or the loop would meet the same one again.
void THtmlParser::ReadBodyContent(const TSymbSet& S) {
  for (;;) {
    Symb Sy = T.CurrentSymbol;
    if (S.Has(Sy) || Sy == EofSy) return;
    switch (Sy) {
      case TitleSy:
        ReadTitle();
        break;
      case BodySy:
        ReadBodyTag();
        break;
      case PSy:
        ReadParagraph(S);
        break;
      case BaseSy:
        ReadBaseElement();
        break;
      case AddressSy:
      case BlockQuoteSy:
      case Centersy:
      case FormSy:
      case DivSy:
        ReadDivision(S);
        break;
      case LinkSy:
        ReadLinkElement();
        break;
      case MetaSy:
        ReadMetaElement();
        break;
      case FormEndSy:
        T.NextToken();
        break;
      case StyleSy:
        ReadStyleElement();
        break;
      case OLSy:
      case ULSy:
      case DirSy:
      case MenuSy:
      case DLSy:
        ReadList(Sy, S);
        // ReadList stops at its end tag without reading past it. A different end tag is left for
        // the loop to judge.
        if (T.CurrentSymbol == EndSymbolOf(Sy)) T.NextToken();
        break;
      case LISy:
      case DDSy:
      case DTSy:
        // An item outside a list: OtherSy tells ReadListItem that there is no list around it,
        // which lets a P end the item.
        ReadListItem(OtherSy, Sy, 1, S, false, '1');
        break;
      default:
        if (InlineSet.Has(Sy))
          ReadInline();
        else if (StructureSet.Has(Sy)) {
          CloseSection();
          // Ends the flowing form of PRE that ReadInline starts; ReadPreformatted reads its own
          // end tag.
          if (Sy == PreEndSy && InPre) {
            InPre = false;
            PopElementStyle("pre");
          }
          T.NextToken();
        } else
          T.NextToken();
    }
  }
}

// Handles one inline symbol. Cases that break share the NextToken at the end; cases that return
// have called a reader that moves on by itself. Reading on after such a reader would skip a
// symbol.
void THtmlParser::ReadInline() {
  Symb Sy = T.CurrentSymbol;
  switch (Sy) {
    case BSy:
    case ISy:
    case EmSy:
    case StrongSy:
    case USy:
    case CiteSy:
    case VarSy:
    case SSy:
    case StrikeSy:
    case TTSy:
    case CodeSy:
    case KbdSy:
    case SampSy:
    case SpanSy:
    case LabelSy:
    case SubSy:
    case SupSy:
    case BigSy:
    case SmallSy:
      // The section is opened before the style is pushed, so it begins in the surrounding font and
      // the raised, lowered or resized text is a change within it.
      if (Sy == SubSy || Sy == SupSy || Sy == BigSy || Sy == SmallSy) EnsureSection();
      // SetFontBG belongs to the element just pushed; after a refused push the top style would be
      // that of the surroundings.
      if (PushElementStyle(TagNameOf(Sy), T.TagAttributes)) Top().SetFontBG();
      FontChange();
      break;
    case BEndSy:
    case IEndSy:
    case EmEndSy:
    case StrongEndSy:
    case UEndSy:
    case CiteEndSy:
    case VarEndSy:
    case SEndSy:
    case StrikeEndSy:
    case TTEndSy:
    case CodeEndSy:
    case KbdEndSy:
    case SampEndSy:
    case SpanEndSy:
    case LabelEndSy:
    case SubEndSy:
    case SupEndSy:
    case BigEndSy:
    case SmallEndSy:
      PopElementStyle(EndTagNameOf(Sy));
      FontChange();
      break;
    case BRSy:
      ReadLineBreak();
      return;
    case HeadingSy:
      ReadHeading();
      return;
    case HRSy:
      ReadRule();
      return;
    case PreSy:
      if (T.TagAttributes.Find(WrapSy) || BlockDepth >= MaxBlockDepth) {
        // PRE WRAP: flowing text in the style of PRE.
        CloseSection();
        // One "pre" style at a time: InPre stops a second push, because ReadBodyContent pops a
        // single one at the end tag.
        if (!InPre && PushElementStyle("pre", T.TagAttributes)) InPre = true;
        break;
      }
      ReadPreformatted();
      return;
    case ImageSy:
      ReadImage();
      break;
    case InputSy:
    case SelectSy:
    case TextAreaSy:
      ReadFormControl(Sy);
      return;
    case MapSy:
      ReadMap();
      return;
    case PanelSy:
    case ObjectSy:
      // Without an application to fill them, panels and objects add nothing: an
      // object's fallback content is read as ordinary content.
      break;
    case ASy:
      ReadAnchor();
      return;
    case AEndSy:
      EndOfLink();
      return;
    case TextSy: {
      // Empty text or a single blank does not open a section, so the white space between two
      // blocks makes no line of its own. In an open section the blank is added.
      if (!OpenSection && !T.TextToken.S.empty() && T.TextToken.S != u" ") EnsureSection();
      if (OpenSection) AddText(T.TextToken);
      break;
    }
    case TableSy:
      ReadTable();
      return;
    case FontSy:
    case BaseFontSy:
      ReadFontElement(Sy);
      return;
    case FontEndSy:
      PopElementStyle("font");
      FontChange();
      break;
    case PageSy:
      CloseSection();
      TargetCell->Add(std::make_unique<TPage>(&SL), T.TagStart);
      break;
    case ScriptSy:
      ReadScript();
      return;
    case NoBrSy:
    case NoBrEndSy:
      // Only the state is switched here; AddText and ReadImage apply it to what follows.
      NoWrapText = Sy == NoBrSy;
      break;
    case WbrSy:
      if (OpenSection) OpenSection->AddOpBrk();
      break;
    default:
      break;
  }
  T.NextToken();
}

// Adds the picture to the open section as one character, ImgCh, with its data in Images. The
// current symbol is left as it is: ReadInline, ReadPreformatted and ReadFormControl each read on
// themselves.
void THtmlParser::ReadImage() {
  EnsureSection();
  const TAttributeList A = T.TagAttributes;
  bool Pushed = PushElementStyle("img", A);
  TImageObj Img(A);
  if (Pushed) Img.ProcessProperties(Top());
  // Taken before AddChar lengthens the section, so it is the index of the picture's own character.
  Img.Pos = OpenSection->Len;
  OpenSection->Images.push_back(std::move(Img));
  OpenSection->AddChar(ImgCh, T.TagStart);
  // In text that must not wrap, the break mark of the character just added is set to forbid a
  // break there too.
  if (NoWrapText && !OpenSection->Brk.empty()) OpenSection->Brk.back() = 'n';
  if (Pushed) PopElementStyle("img");
}

void THtmlParser::ReadMap() {
  // The areas up to the end tag; a map whose end tag does not follow its third stray tag
  // (or the end of input) is dropped.
  auto Map = std::make_shared<TMapItem>();
  if (const TAttribute* N = T.TagAttributes.Find(NameSy))
    Map->MapName = UpperAscii(TrimAscii(N->Utf8()));
  T.NextToken();
  int Stray = 0;
  while (T.CurrentSymbol != MapEndSy && T.CurrentSymbol != EofSy) {
    // Text and areas do not count, so three other tags before the end tag are borne, and the map
    // is given up unless the end tag comes right after the third.
    if (Stray >= 3) break;
    if (T.CurrentSymbol == AreaSy)
      Map->AddArea(T.TagAttributes);
    else if (T.CurrentSymbol != TextSy)
      ++Stray;
    T.NextToken();
  }
  if (T.CurrentSymbol != MapEndSy) return;  // the symbol that stopped it is read again
  // Past the limit the map is read but not kept.
  if (SL.MapList.size() < TSectionList::MaxMaps) SL.MapList.push_back(std::move(Map));
  T.NextToken();
}

// Adds text in the style on top; a section must be open. For small capitals the text is cut where
// small letters and capitals meet. "Ab 1c" gives "A" in the normal font, then "b 1c" in the small
// one, both upper-cased, since the blank and the digit do not end a piece.
void THtmlParser::AddText(const TokenObj& Token) {
  if (!Top().IsSmallCaps()) {
    OpenSection->AddTokenObj(Token, NoWrapText, Top().GetTextTransform());
    return;
  }
  // Small capitals: the text is upper-cased, and the letters that were small take the
  // font of a SMALL element; spaces and digits leave the state as it is.
  TAttributeList None;
  bool Small = false;
  size_t I = 0;
  while (I < Token.S.size()) {
    size_t J = I;
    TokenObj Piece;
    for (; J < Token.S.size(); ++J) {
      char16_t C = Token.S[J];
      bool Neutral = C == ' ' || (C >= '0' && C <= '9');
      bool Lower = !Neutral && C != UpperCase(C);
      // The break needs at least one character in the piece. At the start of a piece the font is
      // switched instead, so each round takes in a character.
      if (!Neutral && Lower != Small && J > I) break;
      if (!Neutral && Lower != Small) {
        if (Lower) {
          if (PushElementStyle("small", None)) Small = true;
        } else {
          PopElementStyle("small");
          Small = false;
        }
        FontChange();
      }
      Piece.AddUnicodeChar(C, Token.I[J]);
    }
    OpenSection->AddTokenObj(Piece, NoWrapText, txUpper);
    I = J;
  }
  // Text that ends in small letters leaves the extra style pushed; it must not reach the next
  // token.
  if (Small) {
    PopElementStyle("small");
    FontChange();
  }
}

// Reads a paragraph into a block of its own. If the caller stops at P, it returns without touching
// anything.
void THtmlParser::ReadParagraph(const TSymbSet& S) {
  if (S.Has(PSy)) return;
  CloseSection();
  T.SkipBlanks();
  // A copy, because reading the next token replaces T.TagAttributes.
  TAttributeList A = T.TagAttributes;
  T.NextToken();
  // A run of P and end-of-P tags makes one paragraph, with the attributes of the last P: two P
  // tags in a row do not leave an empty block.
  while (T.CurrentSymbol == PSy || T.CurrentSymbol == PEndSy) {
    if (T.CurrentSymbol == PSy) A = T.TagAttributes;
    T.SkipBlanks();
    T.NextToken();
  }
  bool Pushed = PushElementStyle("p", A);
  if (Pushed) TakeAlign(A);
  auto B = std::make_unique<TBlock>(&SL, Top(), TargetCell, &A);
  TBlock* BP = B.get();
  TargetCell->Add(std::move(B), T.TagStart);
  TargetCell = BP->MyCell.get();
  // Content outside ParaContentSet, such as a list, a table or a DIV, ends the paragraph even
  // without an end tag and is read by the caller.
  while (!S.Has(T.CurrentSymbol) && ParaContentSet.Has(T.CurrentSymbol)) {
    if (T.CurrentSymbol == CommandSy)
      T.NextToken();
    else
      ReadInline();
  }
  // A table that directly follows closes up to the paragraph.
  if (T.CurrentSymbol == TableSy) BP->M(MarginBottom) = 0;
  CloseSection();
  if (Pushed) PopElementStyle("p");
  TargetCell = BP->OwnerCell;
  if (T.CurrentSymbol == PEndSy) T.NextToken();
}

// Ends the line and opens a new section at once. With two BR tags in a row, the second puts its
// break character into the section the first one opened, which gives an empty line. With CLEAR no
// break character is added; the new section gets the tag's attributes instead.
void THtmlParser::ReadLineBreak() {
  TAttributeList A = T.TagAttributes;
  bool Pushed = false;
  // Pushes the BR's style just long enough to ask it about page breaks and pops it again, so
  // following text is not styled by it. Only CLASS and STYLE are passed on.
  auto PageBreaks = [&] {
    TAttributeList BrA;
    for (const TAttribute& X : A.Items)
      if (X.Which == ClassSy || X.Which == StyleSy) BrA.Items.push_back(X);
    Pushed = PushElementStyle("br", BrA);
    bool Break = Pushed && (Top().GetPageBreakBefore() || Top().GetPageBreakAfter());
    if (Pushed) PopElementStyle("br");
    return Break;
  };
  if (A.Find(ClearSy)) {
    CloseSection();
    OpenSection = WithOpenLink(std::make_unique<TSection>(&SL, &A, Top(), TargetCell, true));
    if (PageBreaks()) {
      CloseSection();
      TargetCell->Add(std::make_unique<TPage>(&SL), T.TagStart);
      OpenSection = WithOpenLink(std::make_unique<TSection>(&SL, &A, Top(), TargetCell, true));
    }
  } else {
    EnsureSection(&A);
    OpenSection->AddChar(BrkCh, T.TagStart);
    CloseSection();
    if (PageBreaks()) TargetCell->Add(std::make_unique<TPage>(&SL), T.TagStart);
    OpenSection = WithOpenLink(std::make_unique<TSection>(&SL, &A, Top(), TargetCell, true));
  }
  T.NextToken();
}

// Reads a heading of level 1 to 6. With another level, or at the nesting limit, just the tag is
// skipped and its content is read as ordinary content.
void THtmlParser::ReadHeading() {
  if (T.HeadingLevel < 1 || T.HeadingLevel > 6 || BlockDepth >= MaxBlockDepth) {
    T.NextToken();
    return;
  }
  CloseSection();
  std::string Tag = "h" + std::to_string(T.HeadingLevel);
  TAttributeList A = T.TagAttributes;
  bool Pushed = PushElementStyle(Tag, A);
  if (Pushed) TakeAlign(A);
  T.SkipBlanks();
  T.NextToken();
  // A CENTER right after the heading's tag becomes the heading's alignment. It has to be set
  // before the block is made, because the block is built from the style on top.
  if (T.CurrentSymbol == Centersy) {
    if (Pushed) Top().Props[TextAlign] = std::string("center");
    T.NextToken();
  }
  auto B = std::make_unique<TBlock>(&SL, Top(), TargetCell, &A);
  TBlock* BP = B.get();
  TargetCell->Add(std::move(B), T.TagStart);
  TargetCell = BP->MyCell.get();
  ++BlockDepth;
  // What is removed here ends the heading: another heading, PRE, a table, a map or a page break.
  // The heading's end tag is removed too, so that the loop stops at it.
  TSymbSet HeadInline = InlineSet;
  for (Symb S : {HeadingSy, HeadingEndSy, PreSy, TableSy, MapSy, PageSy}) HeadInline.Remove(S);
  HeadInline.Add(ScriptEndSy);
  for (;;) {
    Symb Sy = T.CurrentSymbol;
    if (Sy == PSy)
      ReadParagraph(TSymbSet());
    else if (HeadInline.Has(Sy))
      ReadInline();
    else if (Sy == CommandSy)
      T.NextToken();
    else if (Sy == DivSy)
      ReadDivision(TSymbSet{HeadingEndSy});
    else
      break;
  }
  --BlockDepth;
  CloseSection();
  if (Pushed) PopElementStyle(Tag);
  TargetCell = BP->OwnerCell;
  // The end tag's level is not compared, so an H2 closed as H3 ends as well.
  if (T.CurrentSymbol == HeadingEndSy) T.NextToken();
}

void THtmlParser::ReadRule() {
  CloseSection();
  TAttributeList A = T.TagAttributes;
  bool Pushed = PushElementStyle("hr", A);
  // WIDTH goes into the style before the line and its block are built from it.
  if (Pushed)
    if (const TAttribute* W = A.Find(WidthSy)) Top().Assign(TrimAscii(W->Utf8()), Width);
  auto Line = std::make_unique<THorzLine>(&SL, Top(), A);
  auto B = std::make_unique<THRBlock>(&SL, Top(), TargetCell, &A);
  B->Align = Line->Align;
  B->MyCell->Add(std::move(Line), T.TagStart);
  TargetCell->Add(std::move(B), T.TagStart);
  if (Pushed) PopElementStyle("hr");
  T.NextToken();
}

// Starts a link (HREF), marks a place (NAME or ID), or both. The style is pushed first, then the
// font change is noted at the current length, and the link's data is put on that new font entry.
void THtmlParser::ReadAnchor() {
  TAttributeList A = T.TagAttributes;
  const TAttribute* Href = A.Find(HrefSy);
  std::string Pseudo;
  TColor VisitedC = NoColor;
  if (Href) {
    // Links do not nest. EndOfLink sees that the current symbol is the new A and a link was open,
    // so it leaves the symbol for this method.
    if (LinkOpen) EndOfLink();
    LinkOpen = true;
    Pseudo = "link";
    // Asked before the push below, so that the colour is inherited from the text around the link.
    VisitedC = VisitedLinkColor(A);
  }
  if (PushElementStyle("a", A, Pseudo)) Top().SetFontBG();
  // Either way the last font entry now begins where the link's text will begin: as a change in the
  // open section, or as the first font of a new one.
  if (OpenSection)
    FontChange();
  else
    EnsureSection();
  if (const TAttribute* N = A.Find(NameSy)) {
    OpenSection->AnchorName = true;
    if (OpenSection->AnchorNames.size() < 100000)
      OpenSection->AnchorNames.emplace_back(N->Utf8(), OpenSection->Len);
  }
  if (const TAttribute* Id = A.Find(IDSy); Id && OpenSection->AnchorNames.size() < 100000)
    OpenSection->AnchorNames.emplace_back(Id->Utf8(), OpenSection->Len);
  // The position test makes sure the entry starts here; otherwise text already in the section
  // would become part of the link.
  if (Href && !OpenSection->Fonts.empty() && OpenSection->Fonts.back().Pos == OpenSection->Len) {
    OpenSection->Fonts.back().URL = Href->Utf8();
    OpenSection->Fonts.back().Link = LinkDataOf(A, HoverLinkLook(A));
    OpenSection->Fonts.back().SetLinkLooks(Top(), Top().GetFontInfo().iColor, VisitedC);
  }
  // Kept for WithOpenLink, which repeats the link in later sections. The same link data is shared
  // where the font entry has this target, so the parts count as one link.
  if (Href) {
    OpenLinkUrl = Href->Utf8();
    OpenLinkData = OpenSection->Fonts.back().URL == OpenLinkUrl ? OpenSection->Fonts.back().Link
                                                                : LinkDataOf(A, HoverLinkLook(A));
    OpenLinkVisitedC = VisitedC;
  }
  if (T.CurrentSymbol == ASy) T.NextToken();
}

// Ends the link's style and starts a font entry without a target. Clearing LinkOpen keeps
// WithOpenLink from carrying the link into the next section.
void THtmlParser::EndOfLink() {
  bool WasOpen = LinkOpen;
  LinkOpen = false;
  PopElementStyle("a");
  if (OpenSection) {
    OpenSection->ChangeFont(Top());
    OpenSection->Fonts.back().URL.clear();
    OpenSection->Fonts.back().Link.reset();
  }
  // The symbol is read past when it is the end tag. When ReadAnchor calls this for a link still
  // open, the symbol is the new A and has to stay.
  if (T.CurrentSymbol == AEndSy || !WasOpen) T.NextToken();
}

// Handles FONT and BASEFONT. BASEFONT pushes no style; its SIZE moves the level that signed sizes
// count from.
void THtmlParser::ReadFontElement(Symb Sy) {
  TAttributeList A = T.TagAttributes;
  int Size = -1;
  if (const TAttribute* S = A.Find(SizeSy)) {
    Size = S->Value;
    std::string V = TrimAscii(S->Name);
    // A written sign makes the size relative: with level 3, "+2" gives 5, and "-5" gives -2, which
    // the clamp raises to 1.
    if (V.size() > 1 && (V[0] == '+' || V[0] == '-')) Size += BaseFontLevel;
    Size = std::clamp(Size, 1, 7);
    if (Sy == BaseFontSy) BaseFontLevel = Size;
  }
  TColor FontColor = NoColor;
  bool HasColor = false;
  if (const TAttribute* C = A.Find(ColorSy)) HasColor = ParseColor(C->Utf8(), false, FontColor);
  std::string Face;
  if (Sy == FontSy)
    if (const TAttribute* F = A.Find(FaceSy)) Face = F->Utf8();
  int CS = -1;
  // A byte-order mark has settled the encoding, so CHARSET is not looked up then; the lookup
  // itself could convert the rest of the text.
  if (const TAttribute* C = A.Find(CharSetSy); C && !Utf8ByMark) CS = CharSetFromName(C->Utf8());
  if (Sy == FontSy) {
    if (PushElementStyle("font", A)) {
      Top().SetFontBG();
      if (HasColor) Top().Assign(int32_t(FontColor), Color);
      // -1 means no SIZE was given. Within PRE the table with the smaller sizes is used.
      if (Size > 0) Top().Assign(InPre ? PreFontSizes[Size] : FontSizes[Size], FontSize);
      if (!Face.empty()) Top().Assign(FirstInstalledFont(Face), FontFamily);
      if (CS >= 0) Top().AssignCharSet(uint8_t(CS));
    }
    FontChange();
  }
  T.NextToken();
}

void THtmlParser::ReadTitle() {
  DocTitle.clear();
  T.NextToken();
  while (T.CurrentSymbol == TextSy) {
    // The length is tested before adding, so one token may carry the title past 4096 bytes; later
    // text is read and dropped.
    if (DocTitle.size() < 4096) DocTitle += WideToUtf8(T.TextToken.S);
    T.NextToken();
  }
}

void THtmlParser::ReadBaseElement() {
  // A later BASE replaces just the values it gives; a missing attribute leaves the earlier one.
  if (const TAttribute* H = T.TagAttributes.Find(HrefSy)) DocBase = H->Utf8();
  if (const TAttribute* Tg = T.TagAttributes.Find(TargetSy)) DocBaseTarget = Tg->Utf8();
  T.NextToken();
}

void THtmlParser::ReadMetaElement() {
  // A refers to the scanner's own attributes, so the next token may be read only after the last
  // use below.
  const TAttributeList& A = T.TagAttributes;
  const TAttribute* Eq = A.Find(HttpEqSy);
  const TAttribute* Content = A.Find(ContentSy);
  // Declarations at the start were taken before parsing began (in their order of
  // precedence); one further on still counts when there was none.
  if (!Utf8ByMark && !CharsetDeclared) {
    // A content type can be passed on whole, because names are searched for fragments: "text/html;
    // charset=koi8-r" contains "koi" and gives 204.
    if (const TAttribute* CS = A.Find(CharSetSy); CS && !TrimAscii(CS->Utf8()).empty())
      CharsetDeclared = TakeCharset(TrimAscii(CS->Utf8()));
    else if (Eq && LowerAscii(TrimAscii(Eq->Utf8())) == "content-type")
      TakeCharset(Content ? Content->Utf8() : std::string());
  }
  if (OnMeta) {
    const TAttribute* Name = A.Find(NameSy);
    OnMeta(Eq ? Eq->Utf8() : std::string(), Name ? Name->Utf8() : std::string(),
           Content ? Content->Utf8() : std::string());
  }
  T.NextToken();
}

// Reads a linked style sheet from disk and adds its rules to the document's. Without a BaseFolder
// no sheet is loaded, nor is one whose path still contains "://".
void THtmlParser::ReadLinkElement() {
  const TAttributeList& A = T.TagAttributes;
  const TAttribute* Rel = A.Find(RelSy);
  const TAttribute* Href = A.Find(HrefSy);
  if (Rel && Href && LowerAscii(TrimAscii(Rel->Utf8())) == "stylesheet" && !BaseFolder.empty()) {
    try {
      std::string Path = UrlToFilePath(TrimAscii(Href->Utf8()));
      if (Path.find("://") == std::string::npos) {
        // A path that does not start at the root is taken from BaseFolder, which is joined without
        // a separator and so has to end in one.
        if (Path.empty() || Path[0] != '/') Path = BaseFolder + Path;
        // At most 4194304 bytes are read. A missing file gives no bytes and so an empty sheet.
        std::string Bytes = ReadWholeFile(Path, 4u << 20);
        std::u16string Sheet;
        // A byte-order mark decides the sheet's encoding and is cut off before the conversion.
        if (Bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
          Sheet = Utf8ToWide(std::string_view(Bytes).substr(3));
        else if (Bytes.size() >= 2 &&
                 (Bytes.compare(0, 2, "\xFF\xFE") == 0 || Bytes.compare(0, 2, "\xFE\xFF") == 0))
          Sheet = MultiByteToWide(Bytes[0] == '\xFF' ? CP_UTF16LE : CP_UTF16BE,
                                  std::string_view(Bytes).substr(2));
        else
          Sheet = AnsiToWide(Bytes);
        // The sheet's own folder with its last slash, "/docs/css/" for "/docs/css/a.css", goes
        // along with the rules.
        size_t Slash = Path.rfind('/');
        std::string Folder = Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
        size_t Index = 0;
        // Feeds the sheet one character at a time: line feeds are left out, tabs become blanks,
        // and 0 marks the end.
        auto Source = [&]() -> char16_t {
          while (Index < Sheet.size()) {
            char16_t C = Sheet[Index++];
            if (C == 10) continue;
            return C == 9 ? u' ' : C;
          }
          return 0;
        };
        // The style parser takes over with one character already read.
        char16_t Ch = Source();
        ParseStyleSheet(SL.Styles, Ch, Source, true, Folder);
      }
    } catch (...) {
      // A missing or bad sheet is ignored.
    }
  }
  T.NextToken();
}

// Lets the style parser take characters straight from the scanner, beginning with the current one,
// so the rules are not cut into HTML tokens first.
void THtmlParser::ReadStyleElement() {
  char16_t Ch = T.CurrentChar;
  ParseStyleSheet(
      SL.Styles, Ch, [this]() -> char16_t { return T.ReadBasicChar(); }, false, std::string(),
      [this]() -> char16_t { return T.PeekChar(); });
  // The style parser has moved CurrentChar on; its upper-case twin is set again so that NextToken
  // starts from a matching pair.
  T.CurrentUpper =
      T.CurrentChar >= 'a' && T.CurrentChar <= 'z' ? char16_t(T.CurrentChar - 32) : T.CurrentChar;
  T.NextToken();
}

void THtmlParser::ReadScript() {
  // The script's content is read to its end tag and dropped.
  T.MarkupOff = true;
  T.ReadChar();
  for (;;) {
    Symb S = T.NextScriptToken();
    if (S == ScriptEndSy || S == EofSy) break;
  }
  // Must be reset before NextToken, which has to see ordinary markup again.
  T.MarkupOff = false;
  T.NextToken();
}

// Replaces the body made by StartParse with one styled by this tag. Once the body holds an item, a
// further BODY tag is skipped, because replacing the block would throw away what it holds.
void THtmlParser::ReadBodyTag() {
  if (!DocumentBody || !DocumentBody->MyCell->Items.empty()) {
    T.NextToken();
    return;
  }
  // The open section was made for the cell that is about to go, so it is dropped, not closed into
  // it.
  OpenSection.reset();
  const TAttributeList A = T.TagAttributes;
  // This style is not popped here: the whole document inherits from it, and ParseHtmlText clears
  // it at the end.
  if (PushElementStyle("body", A)) {
    int32_t HM = MarginWidth, VM = MarginHeight;
    TColor C;
    for (const TAttribute& X : A.Items) {
      switch (X.Which) {
        case TextSy:
          if (ParseColor(X.Utf8(), false, C)) Top().Assign(int32_t(C), Color);
          break;
        case LinkSy:
          if (ParseColor(X.Utf8(), false, C)) SL.Styles.ModifyLinkColor("link", C);
          break;
        case VLinkSy:
          if (ParseColor(X.Utf8(), false, C)) SL.Styles.ModifyLinkColor("visited", C);
          break;
        case OLinkSy:
          if (ParseColor(X.Utf8(), false, C)) {
            SL.Styles.ModifyLinkColor("hover", C);
            // HoverLinkLook gives no look until this is set, so the colour alone would have no
            // effect.
            SL.Styles.LinksActive = true;
          }
          break;
        case BGColorSy:
          if (ParseColor(X.Utf8(), false, C)) Top().Assign(int32_t(C), BackgroundColor);
          break;
        case BackgroundSy:
          if (!TrimAscii(X.Utf8()).empty())
            Top().Assign("url(" + TrimAscii(X.Utf8()) + ")", BackgroundImage);
          break;
        case MarginWidthSy:
        case LeftMarginSy:
          // A margin is held between 0 and 200 and serves for both sides; of MARGINWIDTH and
          // LEFTMARGIN the later one wins.
          HM = std::clamp(X.Value, 0, 200);
          break;
        case MarginHeightSy:
        case TopMarginSy:
          VM = std::clamp(X.Value, 0, 200);
          break;
        default:
          break;
      }
    }
    Top().Assign(HM, MarginLeft);
    Top().Assign(HM, MarginRight);
    Top().Assign(VM, MarginTop);
    Top().Assign(VM, MarginBottom);
  }
  // The new body block takes the place of the one made at the start.
  auto& Items = SL.Items;
  for (auto It = Items.begin(); It != Items.end(); ++It)
    if (It->get() == DocumentBody) {
      // Frees the old block. DocumentBody and TargetCell point into it until they are set again
      // below, so neither may be followed in between.
      Items.erase(It);
      break;
    }
  auto Body = std::make_unique<TBodyBlock>(&SL, Top(), &SL, &A);
  DocumentBody = Body.get();
  if (const int32_t* BG = std::get_if<int32_t>(&Top().Props[BackgroundColor]); BG && *BG != NoColor)
    SL.BackGround = *BG;
  // The body's background picture is the page's: the body block paints none of its own.
  SL.BackgroundURL = std::exchange(DocumentBody->BGImageURL, std::string());
  SL.BackgroundRepeatX = DocumentBody->BGRepeatX;
  SL.BackgroundRepeatY = DocumentBody->BGRepeatY;
  SL.BackgroundPRec = DocumentBody->PRec;
  SL.BackgroundLoaded = false;
  SL.Add(std::move(Body), 0);
  TargetCell = DocumentBody->MyCell.get();
  OpenSection = WithOpenLink(std::make_unique<TSection>(&SL, nullptr, Top(), TargetCell, true));
  T.NextToken();
}

// Reads a DIV, CENTER, FORM, ADDRESS or BLOCKQUOTE as a block. S holds the symbols outer readers
// are waiting for.
void THtmlParser::ReadDivision(const TSymbSet& S) {
  Symb Sy = T.CurrentSymbol;
  if (Sy == FormSy) {
    // A form is counted before the depth test, so its controls find the right record even when its
    // block is not made. The number stays after the form's end tag, until the next FORM.
    ++FormCount;
    if (THtFormInfo* F = FormInfo(FormCount)) {
      const TAttributeList& A = T.TagAttributes;
      if (const TAttribute* X = A.Find(MethodSy)) F->Method = X->Text();
      if (const TAttribute* X = A.Find(ActionSy)) F->Action = X->Text();
      if (const TAttribute* X = A.Find(TargetSy)) F->Target = X->Text();
      if (const TAttribute* X = A.Find(EncTypeSy)) F->EncType = X->Text();
    }
  }
  // Only the start tag is skipped; the content then goes into the block of the caller.
  if (BlockDepth >= MaxBlockDepth) {
    ReaderNotice(kNestedTooDeep);
    T.NextToken();
    return;
  }
  Symb EndSy = EndSymbolOf(Sy);
  std::string Tag = TagNameOf(Sy);
  CloseSection();
  TAttributeList A = T.TagAttributes;
  bool Pushed = PushElementStyle(Tag, A);
  if (Pushed && Sy == DivSy) TakeAlign(A);
  auto B = std::make_unique<TBlock>(&SL, Top(), TargetCell, &A);
  TBlock* BP = B.get();
  TargetCell->Add(std::move(B), T.TagStart);
  TargetCell = BP->MyCell.get();
  ++BlockDepth;
  T.NextToken();
  // Adding to S, not replacing it, lets an unclosed DIV inside a table cell end where the cell
  // ends.
  TSymbSet Inner = S;
  Inner.Add(EndSy);
  ReadBodyContent(Inner);
  --BlockDepth;
  // The last section must be in the cell before its bottom margin is checked.
  CloseSection();
  BP->MyCell->CheckLastBottomMargin();
  if (Pushed) PopElementStyle(Tag);
  TargetCell = BP->OwnerCell;
  // Any other symbol that ended the content belongs to an outer reader.
  if (T.CurrentSymbol == EndSy) T.NextToken();
}

// Reads a list and its items and stops at the end tag without passing it; the callers step over it
// when it matches the list they started.
void THtmlParser::ReadList(Symb L, const TSymbSet& S) {
  if (BlockDepth >= MaxBlockDepth) {  // deeper lists read as the items of this one
    ReaderNotice(kNestedTooDeep);
    T.NextToken();
    return;
  }
  const TAttributeList A = T.TagAttributes;
  int32_t Number = 1;
  char IndexType = '1';
  bool Plain = false;
  if (L == OLSy) {
    // START counts if it is above 0; otherwise numbering begins at 1.
    if (const TAttribute* St = A.Find(StartSy); St && St->Value > 0) Number = St->Value;
    if (const TAttribute* Ty = A.Find(TypeSy)) {
      std::string V = TrimAscii(Ty->Utf8());
      // The first character of TYPE is the numbering style, so "a" and "abc" mean the same.
      if (!V.empty()) IndexType = V[0];
    }
  } else if (L == ULSy) {
    const TAttribute* Ty = A.Find(TypeSy);
    std::string V = Ty ? LowerAscii(TrimAscii(Ty->Utf8())) : std::string();
    Plain = A.Find(PlainSy) || V == "none" || V == "plain";
  }
  CloseSection();
  const std::string Tag = TagNameOf(L);
  bool Pushed = PushElementStyle(Tag, A);
  auto B = std::make_unique<TBlock>(&SL, Top(), TargetCell, &A);
  TBlock* BP = B.get();
  TargetCell->Add(std::move(B), T.TagStart);
  TargetCell = BP->MyCell.get();
  ++BlockDepth;
  T.NextToken();
  const Symb EndSy = EndSymbolOf(L);
  // The list ends at once: the depth, style and target cell set above are put back here, since the
  // normal way out below is not reached.
  if (EmptyListEnds.Has(T.CurrentSymbol)) {
    --BlockDepth;
    if (Pushed) PopElementStyle(EndTagNameOf(T.CurrentSymbol));
    TargetCell = BP->OwnerCell;
    return;
  }
  const bool Counted = L == OLSy || L == ULSy || L == DirSy || L == MenuSy;
  // DL does not count as a level, so a list inside one keeps the level it would have outside.
  if (Counted) ++ListLevel;
  for (;;) {
    Symb Sy = T.CurrentSymbol;
    if (Sy == PSy) {
      ReadParagraph(S);
      if (T.CurrentSymbol == PSy && S.Has(PSy)) T.NextToken();
    } else if (ListStartSet.Has(Sy)) {
      ReadList(Sy, S);
      if (T.CurrentSymbol == EndSymbolOf(Sy)) T.NextToken();
    } else if (Sy == LISy || Sy == DDSy || Sy == DTSy) {
      // VALUE restarts the count: an item with VALUE 5 is number 5 and the next one 6.
      if (Sy == LISy)
        if (const TAttribute* V = T.TagAttributes.Find(ValueSy); V && V->Value != 0)
          Number = V->Value;
      ReadListItem(L, Sy, Number, S, Plain, IndexType);
      // Stopping at a thousand million keeps a huge START or VALUE from overflowing.
      if (Number < 1000000000) ++Number;
    } else if (Sy == AddressSy || Sy == BlockQuoteSy || Sy == Centersy || Sy == FormSy ||
               Sy == DivSy) {
      TSymbSet Inner = S;
      // For these three, list symbols end the block too, so an unclosed DIV between items does not
      // swallow the items after it.
      if (Sy == Centersy || Sy == FormSy || Sy == DivSy)
        for (Symb X : {OLEndSy, LISy, ULEndSy, DirEndSy, MenuEndSy, DLEndSy, DDSy, DTSy, EofSy})
          Inner.Add(X);
      ReadDivision(Inner);
    } else if (Sy == PreSy || Sy == HRSy || Sy == HeadingSy || Sy == TableSy || InlineSet.Has(Sy)) {
      // Content between the items (or a list without items) stays in the list.
      ReadInline();
    } else if (!S.Has(Sy) && Sy != EofSy && Sy != EndSy) {
      T.NextToken();
    }
    // Tested after a symbol has been handled, so the first symbol of the list is looked at even if
    // S holds it.
    if (T.CurrentSymbol == EofSy || T.CurrentSymbol == EndSy || S.Has(T.CurrentSymbol)) break;
  }
  if (Counted) --ListLevel;
  --BlockDepth;
  CloseSection();
  // When the check answers true, the list takes a bottom margin of 14 and BottomAuto records that
  // it was set here, not by a style.
  if (BP->MyCell->CheckLastBottomMargin()) {
    BP->M(MarginBottom) = 14;
    BP->BottomAuto = true;
  }
  if (Pushed) PopElementStyle(Tag);
  TargetCell = BP->OwnerCell;
}

// Reads one LI, DD or DT into its own block, with the marker data the caller worked out. ListSy is
// OtherSy for an item outside a list.
void THtmlParser::ReadListItem(Symb ListSy, Symb ItemSy, int32_t Number, const TSymbSet& S,
                               bool Plain, char IndexType) {
  if (BlockDepth >= MaxBlockDepth) {
    ReaderNotice(kNestedTooDeep);
    T.NextToken();
    return;
  }
  CloseSection();
  const std::string Tag = TagNameOf(ItemSy);
  const TAttributeList A = T.TagAttributes;
  bool Pushed = PushElementStyle(Tag, A);
  auto B = std::make_unique<TBlockLI>(&SL, Top(), TargetCell, ListSy, Plain, IndexType, Number,
                                      ListLevel, &A);
  TBlockLI* BP = B.get();
  TargetCell->Add(std::move(B), T.TagStart);
  TargetCell = BP->MyCell.get();
  ++BlockDepth;
  OpenSection = WithOpenLink(std::make_unique<TSection>(&SL, nullptr, Top(), TargetCell, true));
  // Kept to find out at the end whether the item is still in its first section with nothing in it.
  TSection* First = OpenSection.get();
  T.SkipBlanks();
  T.NextToken();
  const bool InList =
      ListSy == OLSy || ListSy == ULSy || ListSy == DirSy || ListSy == MenuSy || ListSy == DLSy;
  for (;;) {
    Symb Sy = T.CurrentSymbol;
    if (Sy == PSy) {
      // In a list a P is part of the item; outside one it ends the item and is read by the caller.
      if (!InList) break;
      ReadParagraph(TSymbSet());
    } else if (Sy == PEndSy || Sy == CommandSy) {
      T.NextToken();
    } else if (ItemInlineSet.Has(Sy)) {
      ReadInline();
    } else if (ListStartSet.Has(Sy)) {
      ReadList(Sy, S);
      // The nested list's block is the last thing in this cell now, so the bottom margin is
      // checked right after it.
      TargetCell->CheckLastBottomMargin();
      if (T.CurrentSymbol == EndSymbolOf(Sy)) T.NextToken();
    } else if (Sy == AddressSy || Sy == BlockQuoteSy || Sy == Centersy || Sy == FormSy ||
               Sy == DivSy) {
      ReadDivision(S);
    } else if (Sy == TableSy || Sy == PreSy || Sy == HRSy) {
      ReadInline();
    } else if (BlockDepth >= MaxBlockDepth && (Sy == LISy || Sy == DDSy || Sy == DTSy)) {
      // Past the nesting cap deeper items are laid out flat: their text joins this item
      // instead of making one block per item (100,000 nested items made as many blocks).
      T.NextToken();
    } else {
      // The next item, the list's end tag or any other foreign symbol ends the item and stays
      // current.
      break;
    }
  }
  // An empty item still gets a line for its marker.
  if (OpenSection.get() == First && First->Len == 0) First->AddChar(NbSp, T.TagStart);
  CloseSection();
  TargetCell->CheckLastBottomMargin();
  --BlockDepth;
  if (Pushed) PopElementStyle(Tag);
  TargetCell = BP->OwnerCell;
}

// Reads PRE, taking its text by characters, not tokens, so that blanks and line ends survive. At
// "<" it fetches one token for the tag and returns to characters. Each line becomes a section of
// its own.
void THtmlParser::ReadPreformatted() {
  CloseSection();
  const TAttributeList A = T.TagAttributes;
  if (!PushElementStyle("pre", A)) {
    T.NextToken();
    return;
  }
  // The stack's height with the PRE's style on it. Inside, end tags pop only while something lies
  // above it, so a stray end tag with nothing open in the block does not remove a style from
  // outside.
  const size_t H = FStack.size();
  auto B = std::make_unique<TBlock>(&SL, Top(), TargetCell, &A);
  TBlock* BP = B.get();
  TargetCell->Add(std::move(B), T.TagStart);
  TargetCell = BP->MyCell.get();
  ++BlockDepth;
  // Saved because a flowing PRE may be around this one.
  const bool SavedInPre = InPre;
  InPre = true;
  auto NewPre = [&](bool FirstItem) {
    OpenSection = WithOpenLink(std::make_unique<TSection>(&SL, nullptr, Top(), TargetCell, FirstItem));
    OpenSection->IsPre = true;
  };
  NewPre(true);
  // The position in the line, passed through the calls of ReadPreText and set back to 0 at each
  // new line.
  int32_t Column = 0;
  auto SkipLineEnd = [&] {
    if (T.CurrentChar == 13) T.ReadChar();
  };
  // A line end right after <pre> belongs to the tag.
  SkipLineEnd();
  bool Done = false;
  T.KeepTabs = true;
  while (!Done && T.CurrentChar != 0) {
    if (T.CurrentChar == 13) {
      CloseSection();
      NewPre(false);
      Column = 0;
      T.ReadChar();
      continue;
    }
    if (T.CurrentChar != '<') {
      // Control characters below 9 are dropped; 0 has already ended the loop.
      if (T.CurrentChar < 9) {
        T.ReadChar();
        continue;
      }
      T.TextToken.Clear();
      T.ReadPreText(Column);
      if (!OpenSection) NewPre(false);
      OpenSection->AddTokenObj(T.TextToken, true, txNone);
      continue;
    }
    // Tabs are kept for the text alone; while a tag is read the setting is off.
    T.KeepTabs = false;
    T.NextToken();
    T.KeepTabs = true;
    Symb Sy = T.CurrentSymbol;
    switch (Sy) {
      case BSy:
      case ISy:
      case EmSy:
      case StrongSy:
      case USy:
      case CiteSy:
      case VarSy:
      case SSy:
      case StrikeSy:
      case TTSy:
      case CodeSy:
      case KbdSy:
      case SampSy:
      case SpanSy:
      case LabelSy:
      case SubSy:
      case SupSy:
      case BigSy:
      case SmallSy:
        if (PushElementStyle(TagNameOf(Sy), T.TagAttributes)) Top().SetFontBG();
        FontChange();
        break;
      case BEndSy:
      case IEndSy:
      case EmEndSy:
      case StrongEndSy:
      case UEndSy:
      case CiteEndSy:
      case VarEndSy:
      case SEndSy:
      case StrikeEndSy:
      case TTEndSy:
      case CodeEndSy:
      case KbdEndSy:
      case SampEndSy:
      case SpanEndSy:
      case LabelEndSy:
      case SubEndSy:
      case SupEndSy:
      case BigEndSy:
      case SmallEndSy:
        if (FStack.size() > H) PopElementStyle(EndTagNameOf(Sy));
        FontChange();
        break;
      case FontSy: {
        // ReadFontElement reads the next token itself: it must not here.
        TAttributeList FA = T.TagAttributes;
        if (PushElementStyle("font", FA)) {
          Top().SetFontBG();
          TColor FC;
          if (const TAttribute* C = FA.Find(ColorSy); C && ParseColor(C->Utf8(), false, FC))
            Top().Assign(int32_t(FC), Color);
          if (const TAttribute* Sz = FA.Find(SizeSy)) {
            int Size = Sz->Value;
            std::string V = TrimAscii(Sz->Name);
            if (V.size() > 1 && (V[0] == '+' || V[0] == '-')) Size += BaseFontLevel;
            Top().Assign(PreFontSizes[std::clamp(Size, 1, 7)], FontSize);
          }
        }
        FontChange();
        break;
      }
      case FontEndSy:
        if (FStack.size() > H) PopElementStyle("font");
        FontChange();
        break;
      case BRSy:
        // A BR with no section open still has to produce a line, so one is made just to be closed.
        if (!OpenSection) NewPre(false);
        CloseSection();
        NewPre(false);
        Column = 0;
        SkipLineEnd();
        break;
      case PSy:
      case PEndSy:
        // A paragraph inside preformatted text: its line end belongs to the tag.
        SkipLineEnd();
        break;
      case ImageSy:
        if (!OpenSection) NewPre(false);
        ReadImage();
        break;
      case ASy: {
        const TAttributeList AA = T.TagAttributes;
        const TAttribute* Href = AA.Find(HrefSy);
        // The older link ends first; this version of the end reads no token, which would be wrong
        // here.
        if (Href && LinkOpen) EndOfLinkInPre();
        const TColor VisitedC = Href ? VisitedLinkColor(AA) : NoColor;
        if (PushElementStyle("a", AA, Href ? "link" : "")) Top().SetFontBG();
        if (!OpenSection) NewPre(false);
        // Starts a font entry at this place, so the target set below applies to the link's text
        // and not to what stands before it.
        FontChange();
        if (AA.Find(NameSy)) OpenSection->AnchorName = true;
        if (Href) {
          LinkOpen = true;
          OpenSection->Fonts.back().URL = Href->Utf8();
          OpenSection->Fonts.back().Link = LinkDataOf(AA, HoverLinkLook(AA));
          OpenSection->Fonts.back().SetLinkLooks(Top(), Top().GetFontInfo().iColor, VisitedC);
          OpenLinkUrl = Href->Utf8();
          OpenLinkData = OpenSection->Fonts.back().Link;
          OpenLinkVisitedC = VisitedC;
        }
        break;
      }
      case AEndSy:
        EndOfLinkInPre();
        break;
      case TextSy:
        if (!OpenSection) NewPre(false);
        OpenSection->AddTokenObj(T.TextToken, true, txNone);
        ++Column;
        break;
      case PageSy:
        CloseSection();
        TargetCell->Add(std::make_unique<TPage>(&SL), T.TagStart);
        NewPre(false);
        break;
      case ScriptSy:
        T.KeepTabs = false;
        ReadScript();
        T.KeepTabs = true;
        continue;
      case PreEndSy:
      case TableSy:
      case TDEndSy:
      case THEndSy:
      case EofSy:
        // A table or the end of a cell closes the block even without its end tag.
        Done = true;
        break;
      default:
        break;
    }
  }
  T.KeepTabs = false;
  if (LinkOpen) EndOfLinkInPre();
  // An untouched last section is dropped, so a line end just before the end tag adds no empty
  // line.
  if (OpenSection && OpenSection->Len == 0 && OpenSection->Fonts.size() <= 1) OpenSection.reset();
  // The loop that follows takes the stack down to one below H, which removes the PRE's own style
  // and anything left open inside it.
  CloseSection();
  while (FStack.size() >= H && FStack.size() > 1) FStack.pop_back();
  InPre = SavedInPre;
  --BlockDepth;
  TargetCell = BP->OwnerCell;
  OpenSection.reset();
  // The block's own end tag is passed. A table or a cell's end tag stays current, because
  // ReadBodyContent or ReadTable still has to act on it.
  if (T.CurrentSymbol == PreEndSy)
    T.NextToken();
  else if (T.CurrentSymbol != TableSy && T.CurrentSymbol != TDEndSy && T.CurrentSymbol != THEndSy)
    T.NextToken();
}

// Ends a link as EndOfLink does but reads no token. ReadTable uses it as well, at points where the
// current tag still has to be handled.
void THtmlParser::EndOfLinkInPre() {
  LinkOpen = false;
  PopElementStyle("a");
  if (OpenSection) {
    OpenSection->ChangeFont(Top());
    OpenSection->Fonts.back().URL.clear();
    OpenSection->Fonts.back().Link.reset();
  }
}

namespace {

// Which columns of the table's column information each row's cells take, so that a cell
// finds the alignments of its column. One string per row, one character per column: "o"
// free, "x" taken. Rows above the current one are never asked again and are let go, so
// the occupancy held is bounded by the rows that spans reach ahead.
class TCellManager {
 public:
  // Keeps a reference, so the table has to outlive the manager.
  explicit TCellManager(const THtTable& ATable) : Table(ATable) {}

  // The first free column of row Row (a new row is made when Row is the next one), -1
  // when none is free.
  int32_t FindColNum(int32_t Row) {
    // Rows above Row go first. If nothing is left, Row becomes the base and an all-free row is
    // made for it. A row above the base has been let go and answers -1.
    Forget(Row);
    if (Row == Base + int32_t(Rows.size())) AddRow();
    if (Row < Base || Row >= Base + int32_t(Rows.size())) return -1;
    const size_t P = Rows[size_t(Row - Base)].find('o');
    return P == std::string::npos ? -1 : int32_t(P);
  }

  // Marks the columns the cell takes in row Row and the rows its span reaches.
  void AddCell(int32_t Row, const TCellObj& Cell) {
    // With three columns, a cell of ROWSPAN 2 and COLSPAN 2 in row 0 makes rows 0 and 1 "xxo", so
    // FindColNum(1) answers 2 for the first cell of the next row.
    Forget(Row);
    if (Rows.empty()) Base = Row;
    if (Row < Base) return;
    // A span below 1 counts as 1, and a span of 100000 is followed for 4096 rows, which bounds the
    // strings made here.
    const int32_t Span = std::clamp(Cell.RowSpan, 1, MaxAhead);
    while (Base + int32_t(Rows.size()) < Row + Span) AddRow();
    const size_t Start = Rows[size_t(Row - Base)].find('o');
    if (Start == std::string::npos) return;
    for (int32_t R = Row; R < Row + Span; ++R) {
      std::string& S = Rows[size_t(R - Base)];
      for (size_t C = Start; C < S.size() && C < Start + size_t(std::max(Cell.ColSpan, 1)); ++C) {
        // A column already taken, by a span from above for instance, ends the cell's reach in that
        // row.
        if (S[C] != 'o') break;
        S[C] = 'x';
      }
    }
  }

 private:
  static constexpr int32_t MaxAhead = 4096;  // rows a span is followed down
  const THtTable& Table;
  std::deque<std::string> Rows;
  int32_t Base = 0;  // the row number of Rows.front()
  // A row is as wide as the column information is when it is made. ReadTable accepts columns only
  // before the first cell, so the width no longer changes once rows are needed.
  void AddRow() { Rows.emplace_back(Table.ColInfo.size(), 'o'); }
  void Forget(int32_t Row) {
    while (!Rows.empty() && Base < Row) {
      Rows.pop_front();
      ++Base;
    }
    // With no rows held, the base jumps forward instead of stepping through rows nobody marked.
    if (Rows.empty() && Base < Row) Base = Row;
  }
};

}  // namespace

// Reads one COLGROUP with its COL tags, or a run of COL tags alone. When Allowed is false the tags
// are read past but nothing is stored, so late columns cannot shift cells already placed.
void THtmlParser::ReadColumns(THtTable& Table, bool Allowed) {
  struct TCol {
    int32_t Width = 0;
    bool Percent = false;
    AlignmentType VAlign = ANone;
    std::string Align;
    int32_t Span = 1;
  };
  auto Alignment = [](const std::string& V) {
    const std::string S = LowerAscii(TrimAscii(V));
    return S == "top"                                         ? ATop
           : S == "middle" || S == "absmiddle" || S == "center" ? AMiddle
           : S == "left"                                      ? ALeft
           : S == "right"                                     ? ARight
           : S == "bottom"                                    ? ABottom
           : S == "baseline"                                  ? ABaseline
           : S == "justify"                                   ? AJustify
                                                              : ANone;
  };
  auto Read = [&](const TAttributeList& L, TCol& C) {
    for (const TAttribute& A : L.Items) switch (A.Which) {
        case AlignSy: {
          const AlignmentType X = Alignment(A.Utf8());
          // The same words serve ALIGN and VALIGN; here just the horizontal ones are accepted, and
          // "middle" is stored as "center".
          if (X == AMiddle || X == ALeft || X == ARight || X == AJustify)
            C.Align = LowerAscii(TrimAscii(A.Utf8()));
          if (C.Align == "middle" || C.Align == "absmiddle") C.Align = "center";
          break;
        }
        case VAlignSy: {
          const AlignmentType X = Alignment(A.Utf8());
          // The range test depends on the order of AlignmentType. Baseline is stored as top.
          if (X >= ATop && X <= ABottom) C.VAlign = X == ABaseline ? ATop : X;
          break;
        }
        case WidthSy:
          // A percentage counts from 1 to 100; "150%" is ignored, and the width inherited from the
          // group stays.
          if (A.Name.find('%') != std::string::npos) {
            if (A.Value >= 1 && A.Value <= 100) {
              C.Width = A.Value;
              C.Percent = true;
            }
          } else {
            C.Width = std::clamp(A.Value, 0, 100000);
            C.Percent = false;
          }
          break;
        case SpanSy:
          C.Span = std::max(A.Value, 1);
          break;
        default:
          break;
      }
  };
  TCol Group;
  if (T.CurrentSymbol == ColGroupSy) {
    if (Allowed) Read(T.TagAttributes, Group);
    // The group hands its width and alignments down to its columns, but not its SPAN.
    Group.Span = 1;
    T.SkipBlanks();
    T.NextToken();
  }
  while (T.CurrentSymbol == ColSy) {
    if (Allowed) {
      TCol C = Group;
      C.Span = 1;
      Read(T.TagAttributes, C);
      // One COL makes at most 100 columns: SPAN 250 gives 100, SPAN 2 gives two alike.
      for (int32_t K = 0; K < std::min(C.Span, 100); ++K)
        Table.DoColumns(C.Width, C.Percent, C.VAlign, C.Align);
    }
    T.SkipBlanks();
    T.NextToken();
  }
  if (T.CurrentSymbol == ColGroupEndSy) T.NextToken();
}

// Reads a table with its rows, cells, caption and column data. The table is built aside and added
// to the outer cell at the end, so content found between its tags lands before it. Rows and cells
// are held in local pointers until FinishCell and FinishRow hand them over.
void THtmlParser::ReadTable() {
  if (TableLevel >= MaxTableLevel || BlockDepth >= MaxBlockDepth) {
    static const std::string TooDeep = "Tables nested more than " + std::to_string(MaxTableLevel) +
                                       " deep are read into the table around them.";
    ReaderNotice(TooDeep);
    T.NextToken();  // too deep: the inner table's cells read as the outer table's
    // Tells the TR and TD cases below that the next row or cell comes from a skipped table; it
    // means something only inside a table.
    SkippedTableStartsRow = TableLevel > 0;
    return;
  }
  // A link does not run on into a table. The current symbol is still the TABLE tag, so no token
  // may be read here.
  if (LinkOpen) EndOfLinkInPre();
  CloseSection();
  TCellBasic* Outer = TargetCell;
  const bool SavedNoWrap = NoWrapText;
  const int32_t SavedListLevel = ListLevel;
  ++TableLevel;
  ++BlockDepth;
  const TAttributeList A = T.TagAttributes;
  const size_t StackAtTable = FStack.size();
  // The alignment of the text around the table (CENTER, DIV ALIGN, text-align) places a
  // table that has no alignment of its own.
  const std::string Around = Top().GetTextAlign();
  const JustifyType ContextJustify = Around == "center"  ? jCentered
                                     : Around == "right" ? jRight
                                                         : NoJustify;
  bool Pushed = PushElementStyle("table", A);
  auto Table = std::make_unique<THtTable>(&SL, A, Top());
  THtTable* TP = Table.get();
  auto Block = std::make_unique<TTableBlock>(&SL, Top(), Outer, TP, &A);
  TTableBlock* BP = Block.get();
  // A table that is centred or floated by its own settings keeps them; the surroundings decide for
  // the others.
  if (BP->Justify != jCentered && BP->FloatLR == ANone) BP->Justify = ContextJustify;
  BP->MyCell->Add(std::move(Table), T.TagStart);
  std::unique_ptr<TBlock> Caption;
  bool CaptionBelow = false;
  std::unique_ptr<TCellList> Row;
  TCellObj* OpenCell = nullptr;
  std::unique_ptr<TCellObj> CellHolder;
  AlignmentType RowVAlign = AMiddle;
  TRowType RowType = rtBody;
  std::vector<std::unique_ptr<TCellList>> Footer;
  size_t RowStack = FStack.size();
  size_t Cells = 0;
  auto ReadVAlign = [](const TAttributeList& L, AlignmentType Default) {
    const TAttribute* V = L.Find(VAlignSy);
    if (!V) return Default;
    std::string S = LowerAscii(TrimAscii(V->Utf8()));
    return S == "top" || S == "baseline" ? ATop
           : S == "middle"               ? AMiddle
           : S == "bottom"               ? ABottom
                                         : Default;
  };
  // Pops styles down to height H, whatever their tags, and leaves the base entry in place.
  auto PopTo = [&](size_t H) {
    while (FStack.size() > H && FStack.size() > 1) FStack.pop_back();
  };
  // Columns from COL and COLGROUP, read only before the first cell; with them, which grid
  // columns each row's cells take.
  bool ColumnsAllowed = true;
  std::unique_ptr<TCellManager> Manager;
  // Closes the text into the cell, then moves the cell to its row. It may be called with no cell
  // open. TargetCell is null afterwards, so text has to be given another target before it is read.
  auto FinishCell = [&] {
    CloseSection();
    if (CellHolder && Row) {
      CellHolder->Cell->CheckLastBottomMargin();
      if (Cells < THtTable::MaxCells) {
        // The row being read is not in TP->Rows yet, so the size is its number; FindColNum is
        // asked with the same value. The cell must be marked before it is moved away.
        if (Manager) Manager->AddCell(int32_t(TP->Rows.size()), *CellHolder);
        Row->Add(std::move(CellHolder));
        ++Cells;
      } else {
        ReaderNotice(kTableCut);
      }
    }
    CellHolder.reset();
    OpenCell = nullptr;
    TargetCell = nullptr;
  };
  // Finishes the open cell, then stores the row. Footer rows are set aside and appended after the
  // others, so a TFOOT written before the body still comes last. Calling it without an open row is
  // harmless.
  auto FinishRow = [&] {
    FinishCell();
    if (Row) {
      Row->RowType = RowType;
      if (RowType == rtFoot)
        Footer.push_back(std::move(Row));
      else if (TP->Rows.size() < THtTable::MaxRows)
        TP->Rows.push_back(std::move(Row));
      else
        ReaderNotice(kTableCut);
      Row.reset();
      PopTo(RowStack);
    }
  };
  // Table structure ends whatever a cell contains, so cells and rows without end tags close at the
  // next tag of the table. TABLE itself is not in the set and is read as a nested table.
  TSymbSet CellSet{TableEndSy, TDSy,      TDEndSy,      TRSy,       TREndSy,    THSy,
                   THEndSy,    CaptionSy, CaptionEndSy, ColSy,      ColGroupSy, THeadSy,
                   TBodySy,    TFootSy,   THeadEndSy,   TBodyEndSy, TFootEndSy};
  // Content outside the cells (text, tags) stands before the table, in the outer cell.
  auto ReadBeforeTable = [&](Symb Sy) {
    TCellBasic* Saved = TargetCell;
    TargetCell = Outer;
    size_t Before = T.MainPos;
    ReadBodyContent(CellSet);
    CloseSection();
    TargetCell = Saved;
    // If nothing was read and the same symbol is still there, it is passed here; the table's loop
    // would otherwise not advance.
    if (T.MainPos == Before && T.CurrentSymbol == Sy) T.NextToken();
  };
  // Whether the open cell is the row's only one and holds nothing yet. A table past the
  // nesting cap that opens there reads its first row and cell into that cell: a row of its
  // own would stand empty, and tables nested in thousands would make as many empty rows
  // (the parsing, paging and drawing of each a cost of its own).
  auto OpenCellEmpty = [&] {
    return Row && Row->Cells.empty() && CellHolder && !OpenSection && TargetCell &&
           TargetCell == OpenCell->Cell.get() && TargetCell->Items.empty();
  };
  T.NextToken();
  try {
    while (T.CurrentSymbol != TableEndSy && T.CurrentSymbol != EofSy) {
      Symb Sy = T.CurrentSymbol;
      switch (Sy) {
        case TDSy:
        case THSy: {
          if (LinkOpen) EndOfLinkInPre();
          // Lists in a cell start from the outermost level, whatever list the table stands in; the
          // old level is restored after the table.
          ListLevel = 0;
          if (SkippedTableStartsRow && OpenCellEmpty()) {
            SkippedTableStartsRow = false;
            T.SkipBlanks();
            T.NextToken();
            ReadBodyContent(CellSet);
            break;
          }
          // The open cell already has content, so the skipped table's first cell starts a row of
          // its own.
          if (Row && SkippedTableStartsRow) FinishRow();
          SkippedTableStartsRow = false;
          if (Row) {
            FinishCell();
            PopTo(RowStack);
          } else {
            // A cell without a TR before it gets a row made for it.
            RowStack = FStack.size();
            PushElementStyle("tr", TAttributeList());
            Row = std::make_unique<TCellList>(nullptr, Top());
            RowVAlign = AMiddle;
          }
          const TAttributeList CA = T.TagAttributes;
          PushElementStyle(Sy == THSy ? "th" : "td", CA);
          // From the first cell on, the column information is fixed.
          ColumnsAllowed = false;
          AlignmentType VA = ReadVAlign(CA, RowVAlign);
          if (Manager) {
            // The column's alignments, before the cell's own ALIGN and style.
            const int32_t Col = Manager->FindColNum(int32_t(TP->Rows.size()));
            if (Col >= 0 && size_t(Col) < TP->ColInfo.size()) {
              const THtTable::TColObj& CI = TP->ColInfo[size_t(Col)];
              if (!CI.colAlign.empty()) Top().Props[TextAlign] = CI.colAlign;
              if (CI.colVAlign != ANone) VA = CI.colVAlign;
            }
          }
          TakeAlign(CA);
          if (Top().GetTextAlign() == "none")
            Top().Props[TextAlign] = std::string(Sy == THSy ? "center" : "left");
          CellHolder = std::make_unique<TCellObj>(&SL, VA, &CA, Top());
          OpenCell = CellHolder.get();
          TargetCell = OpenCell->Cell.get();
          // NOWRAP is obeyed when the cell has no width or one in percent. With NOWRAP and WIDTH
          // 200 the text still wraps.
          NoWrapText = OpenCell->NoWrap && (OpenCell->WidthAttr == 0 || OpenCell->AsPercent);
          T.SkipBlanks();
          T.NextToken();
          ReadBodyContent(CellSet);
          break;
        }
        case TDEndSy:
        case THEndSy:
          FinishCell();
          T.NextToken();
          break;
        case TRSy: {
          if (SkippedTableStartsRow && OpenCellEmpty()) {
            // (Its first cell is read into the open cell too.)
            T.NextToken();
            break;
          }
          // A row left without its end tag is finished by the next TR.
          FinishRow();
          SkippedTableStartsRow = false;
          RowStack = FStack.size();
          const TAttributeList RA = T.TagAttributes;
          PushElementStyle("tr", RA);
          TakeAlign(RA);
          Row = std::make_unique<TCellList>(&RA, Top());
          RowVAlign = ReadVAlign(RA, AMiddle);
          T.NextToken();
          break;
        }
        case TREndSy:
          FinishRow();
          T.NextToken();
          break;
        case CaptionSy: {
          FinishCell();
          const TAttributeList CA = T.TagAttributes;
          if (const TAttribute* Al = CA.Find(AlignSy))
            CaptionBelow = LowerAscii(TrimAscii(Al->Utf8())) == "bottom";
          size_t H = FStack.size();
          PushElementStyle("caption", CA);
          // A second CAPTION adds to the first one's block.
          if (!Caption) Caption = std::make_unique<TBlock>(&SL, Top(), Outer, &CA);
          TargetCell = Caption->MyCell.get();
          T.NextToken();
          ReadBodyContent(CellSet);
          CloseSection();
          PopTo(H);
          TargetCell = nullptr;
          if (T.CurrentSymbol == CaptionEndSy) T.NextToken();
          break;
        }
        case THeadSy:
        case TBodySy:
        case TFootSy:
        case THeadEndSy:
        case TBodyEndSy:
        case TFootEndSy:
          FinishRow();
          // Takes the stack back to the table's own style, if it was pushed, before the new row
          // group's style goes on.
          PopTo(StackAtTable + (Pushed ? 1 : 0));
          // THEAD makes heading rows only at the top of the table; after other rows its rows are
          // ordinary ones.
          RowType = Sy == THeadSy   ? (TP->Rows.empty() ? rtHead : rtBody)
                    : Sy == TFootSy ? rtFoot
                                    : rtBody;
          if (Sy == THeadSy || Sy == TBodySy || Sy == TFootSy)
            PushElementStyle(TagNameOf(Sy), T.TagAttributes);
          RowStack = FStack.size();
          T.NextToken();
          break;
        case ColSy:
        case ColGroupSy:
          ReadColumns(*TP, ColumnsAllowed);
          // Made once there are columns to look up; tables without column data do without it.
          if (!Manager && !TP->ColInfo.empty()) Manager = std::make_unique<TCellManager>(*TP);
          break;
        case TextSy:
          // Blanks between the table's tags are nothing; other text outside the cells is
          // content (below), not dropped.
          if (!std::all_of(T.TextToken.S.begin(), T.TextToken.S.end(), [](char16_t C) { return C <= u' '; })) {
            ReadBeforeTable(Sy);
            break;
          }
          T.NextToken();
          break;
        case CommandSy:
        case ColGroupEndSy:
        case CaptionEndSy:
          T.NextToken();
          break;
        default:
          ReadBeforeTable(Sy);
      }
    }
  } catch (...) {
    // What was read so far stays in the document.
  }
  if (LinkOpen) EndOfLinkInPre();
  // The last row may lack its end tag, and an exception can leave one open. It has to be stored
  // before the footer rows follow.
  FinishRow();
  for (auto& F : Footer)
    if (TP->Rows.size() < THtTable::MaxRows) TP->Rows.push_back(std::move(F));
  PopTo(StackAtTable);
  TargetCell = Outer;
  // Adding the caption here empties the pointer, so the test after the table holds just for a
  // caption that goes below.
  if (Caption && !CaptionBelow) Outer->Add(std::move(Caption), T.TagStart);
  Outer->Add(std::move(Block), T.TagStart);
  if (Caption) Outer->Add(std::move(Caption), T.TagStart);
  NoWrapText = SavedNoWrap;
  ListLevel = SavedListLevel;
  SkippedTableStartsRow = false;
  --TableLevel;
  --BlockDepth;
  (void)BP;
  if (T.CurrentSymbol == TableEndSy) T.NextToken();
}

// Finds a form's record and extends the list as needed. Growing the list can move the records, so
// the pointer must not be kept across another call.
THtFormInfo* THtmlParser::FormInfo(int32_t Number) {
  // Forms beyond a sane count share no record: their controls submit without one.
  if (Number < 0 || Number >= 10000) return nullptr;
  if (SL.Forms.size() <= size_t(Number)) SL.Forms.resize(size_t(Number) + 1);
  return &SL.Forms[size_t(Number)];
}

// Reads INPUT, SELECT or TEXTAREA into a TFormControl and places it in the text. Image and hidden
// inputs return early, since they are kept as a picture and in the form's record.
void THtmlParser::ReadFormControl(Symb Sy) {
  const TAttributeList A = T.TagAttributes;
  auto C = std::make_shared<TFormControl>();
  auto Attr = [&](Symb S) {
    const TAttribute* X = A.Find(S);
    return X ? X->Text() : std::u16string();
  };
  C->Name = Attr(NameSy);
  C->Form = FormCount;
  C->OnClick = Attr(OnClickSy);
  C->OnFocus = Attr(OnFocusSy);
  C->OnBlur = Attr(OnBlurSy);
  C->OnChange = Attr(OnChangeSy);
  if (const TAttribute* D = A.Find(DisabledSy)) {
    const std::string V = LowerAscii(TrimAscii(D->Utf8()));
    // DISABLED counts by its presence, except with the value "no" or "0".
    C->Disabled = V != "no" && V != "0";
  }
  C->Readonly = A.Find(ReadonlySy) != nullptr;
  if (const TAttribute* TI = A.Find(TabIndexSy); TI && TI->Value >= 1) C->TabIndex = std::min(TI->Value, 99999);
  if (Sy == InputSy) {
    std::string Type = LowerAscii(TrimAscii(WideToUtf8(Attr(TypeSy))));
    C->Value = Attr(ValueSy);
    C->Type = Utf8ToWide(Type);
    // ReadImage leaves the picture last in the open section's Images and the symbol unread, so
    // both are dealt with here.
    if (Type == "image") {
      // A picture that submits its form where it is clicked.
      ReadImage();
      OpenSection->Images.back().SubmitForm = FormCount;
      OpenSection->Images.back().SubmitName = C->Name;
      OpenSection->Images.back().SubmitTabIndex = C->TabIndex;
      T.NextToken();
      return;
    }
    // F->Controls, stored with the field, is the number of controls placed in the form so far. A
    // hidden field after two text fields gets 2, which keeps its place among them.
    if (Type == "hidden") {
      // Sent with the form; nothing to show.
      if (THtFormInfo* F = FormInfo(FormCount); F && F->Hidden.size() < 10000)
        F->Hidden.push_back({C->Name, C->Value, F->Controls});
      T.NextToken();
      return;
    }
    if (Type == "checkbox" || Type == "radio") {
      C->Kind = Type == "checkbox" ? TFormControl::fcCheckBox : TFormControl::fcRadio;
      C->Checked = A.Find(CheckedSy) != nullptr;
    } else if (Type == "submit" || Type == "reset" || Type == "button" || Type == "file") {
      C->Kind = TFormControl::fcButton;
      if (Type == "file") {
        // A file input is an edit for the file's name, which is submitted, followed by
        // its "Browse..." button, which has no name of its own.
        auto E = std::make_shared<TFormControl>(*C);
        // E is a copy and keeps the name and event handlers; its value is emptied, so a VALUE in
        // the document does not fill in a file name.
        E->Kind = TFormControl::fcEdit;
        E->Value.clear();
        E->RememberInitial();
        PlaceFormControl(std::move(E));
        C->Name.clear();
        C->Value = u"Browse...";
      } else if (C->Value.empty())
        C->Value = Type == "submit" ? u"Submit" : Type == "reset" ? u"Reset" : u"Button";
    } else {
      // Types not named above, and a missing TYPE, give a one-line edit.
      C->Kind = Type == "password" ? TFormControl::fcPassword : TFormControl::fcEdit;
      if (const TAttribute* S = A.Find(SizeSy); S && S->Value >= 1)
        C->Size = std::min(S->Value, 500);
    }
    T.NextToken();
  } else if (Sy == SelectSy) {
    const TAttribute* Sz = A.Find(SizeSy);
    C->Rows = Sz && Sz->Value > 1 ? std::min(Sz->Value, 50) : 1;
    // SIZE 3 gives a list box with three rows. MULTIPLE alone gives one with four, set on the next
    // line. Otherwise it is a drop-down.
    C->Kind = C->Rows > 1 || A.Find(MultipleSy) ? TFormControl::fcListBox : TFormControl::fcSelect;
    if (C->Kind == TFormControl::fcListBox && C->Rows < 2) C->Rows = 4;
    // A drop-down starts on its first option, a list box with none chosen.
    C->Selected = C->Kind == TFormControl::fcSelect ? 0 : -1;
    C->Multiple = C->Kind == TFormControl::fcListBox && A.Find(MultipleSy);
    // The options: the text after each OPTION, trimmed; the first SELECTED one is shown.
    bool Open = false, SelectedSeen = false, OptionPicked = false;
    std::optional<std::u16string> OptionValue;
    std::u16string Text;
    // Stores the option read so far, if there is one. Items, OptionValues and Picked grow
    // together, so one index fits all three. An option without VALUE submits its trimmed text.
    auto Finish = [&] {
      if (!Open) return;
      size_t B = 0, E = Text.size();
      while (B < E && Text[B] < 33) ++B;
      while (E > B && Text[E - 1] < 33) --E;
      if (C->Items.size() < 10000) {
        C->Items.push_back(Text.substr(B, E - B));
        C->OptionValues.push_back(OptionValue ? *OptionValue : C->Items.back());
        C->Picked.push_back(OptionPicked && C->Multiple);
      }
      OptionValue.reset();
      Open = false;
      Text.clear();
    };
    T.NextToken();
    // Besides its end tag, a paragraph, another input or table structure ends the list, so an
    // unclosed SELECT does not take in the rest of the page.
    TSymbSet End{PSy,     EofSy,     TableEndSy,   TDSy,    TDEndSy,     TRSy,  TREndSy,   THSy,
                 THEndSy, CaptionSy, CaptionEndSy, InputSy, SelectEndSy, ColSy, ColGroupSy};
    while (!End.Has(T.CurrentSymbol)) {
      if (T.CurrentSymbol == TextSy && Open) {
        if (Text.size() < 4096) Text += T.TextToken.S;
      } else if (T.CurrentSymbol == OptionSy || T.CurrentSymbol == OptionEndSy) {
        Finish();
        if (T.CurrentSymbol == OptionSy) {
          Open = true;
          if (const TAttribute* V = T.TagAttributes.Find(ValueSy)) OptionValue = V->Text();
          OptionPicked = T.TagAttributes.Find(SelectedSy) != nullptr;
          if (T.TagAttributes.Find(SelectedSy) && !SelectedSeen) {
            SelectedSeen = true;
            // Finish has stored the option before this one, so the size is the index this one will
            // get.
            C->Selected = int32_t(C->Items.size());
            C->Checked = true;
          }
        }
      }
      T.NextToken();
    }
    // The last option may have no end tag.
    Finish();
    if (T.CurrentSymbol == SelectEndSy) T.NextToken();
  } else {
    C->Kind = TFormControl::fcTextArea;
    if (const TAttribute* Wr = A.Find(WrapSy)) {
      const std::string V = LowerAscii(TrimAscii(Wr->Utf8()));
      // WRAP with an unknown or empty value means soft wrapping; without the attribute the default
      // stays.
      C->Wrap = V == "off" ? TFormControl::wrOff : V == "hard" ? TFormControl::wrHard : TFormControl::wrSoft;
    }
    if (const TAttribute* R = A.Find(RowsSy); R && R->Value >= 1) C->Rows = std::min(R->Value, 200);
    if (const TAttribute* Co = A.Find(ColsSy); Co && Co->Value >= 1)
      C->Cols = std::min(Co->Value, 500);
    // The content as written, line by line, up to </textarea>.
    std::u16string Line;
    int32_t Column = 0;
    bool First = true;
    for (;;) {
      if (T.CurrentChar == 0) break;
      if (T.CurrentChar == 13) {
        // A line end right after the tag is not content. From a line end, "ab", an empty line and
        // "c" the items are "ab", "" and "c"; the last is added after the loop.
        if (!(First && Line.empty()) && C->Items.size() < 10000) C->Items.push_back(Line);
        First = false;
        Line.clear();
        Column = 0;
        T.ReadChar();
        continue;
      }
      if (T.CurrentChar == '<') {
        T.NextToken();
        if (T.CurrentSymbol == TextAreaEndSy || T.CurrentSymbol == EofSy) break;
        continue;  // markup inside the text area is not shown
      }
      T.TextToken.Clear();
      T.ReadPreText(Column);
      // When no text could be taken, one character is stepped over so that the loop goes on.
      if (T.TextToken.S.empty()) {
        T.ReadChar();
        continue;
      }
      if (Line.size() < 4096) Line += T.TextToken.S;
      First = false;
    }
    if (!Line.empty() && C->Items.size() < 10000) C->Items.push_back(Line);
    if (T.CurrentSymbol == TextAreaEndSy) T.NextToken();
  }
  // Called once the value, options and checked state are complete, so that what it records is the
  // final starting state.
  C->RememberInitial();
  PlaceFormControl(std::move(C));
}

// Counts the control in its form and puts it into the text as one ImgCh character, as ReadImage
// does with a picture. A file input comes through here twice, for its edit and for its button, and
// counts as two.
void THtmlParser::PlaceFormControl(std::shared_ptr<TFormControl> C) {
  if (THtFormInfo* F = FormInfo(FormCount)) ++F->Controls;
  EnsureSection();
  TImageObj Obj;
  Obj.Control = C;
  Obj.ObjAlign =
      C->Kind == TFormControl::fcCheckBox || C->Kind == TFormControl::fcRadio ? ABaseline : ABottom;
  Obj.HSpaceL = Obj.HSpaceR =
      C->Kind == TFormControl::fcCheckBox || C->Kind == TFormControl::fcRadio ? 3 : 1;
  Obj.VSpaceT = Obj.VSpaceB = 1;
  // Read before AddChar, so that it is the index of the control's own character.
  Obj.Pos = OpenSection->Len;
  OpenSection->Images.push_back(std::move(Obj));
  OpenSection->AddChar(ImgCh, T.TagStart);
}

}  // namespace vellumo::html
