#include "convert/readers/docx/kvDOCXHtmlChunk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "convert/readers/docx/kvDOCXWebArchive.h"
#include "html/parser/HtmlParser.h"
#include "html/parser/HtmlTokenizer.h"
#include "html/parser/StyleEngine.h"
#include "html/parser/StyleSheetParser.h"

namespace vellumo::kvconv {

namespace {

using namespace vellumo::html;
using namespace webarchive;

// ---------------------------------------------------------------- pictures

enum class TPicKind { None, Png, Jpeg, Gif, Bmp };

TPicKind PictureKind(const std::string& B) {
  if (B.size() >= 24 && B.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) return TPicKind::Png;
  if (B.size() >= 4 && uint8_t(B[0]) == 0xFF && uint8_t(B[1]) == 0xD8) return TPicKind::Jpeg;
  if (B.size() >= 10 && B.compare(0, 4, "GIF8") == 0) return TPicKind::Gif;
  if (B.size() >= 26 && B.compare(0, 2, "BM") == 0) return TPicKind::Bmp;
  return TPicKind::None;
}

// The picture's own size in pixels; false when it cannot be read.
bool PictureSize(const std::string& B, TPicKind K, int32_t& W, int32_t& H) {
  auto U8 = [&](size_t I) { return uint32_t(uint8_t(B[I])); };
  switch (K) {
    case TPicKind::Png:
      W = int32_t((U8(16) << 24) | (U8(17) << 16) | (U8(18) << 8) | U8(19));
      H = int32_t((U8(20) << 24) | (U8(21) << 16) | (U8(22) << 8) | U8(23));
      break;
    case TPicKind::Gif:
      W = int32_t(U8(6) | (U8(7) << 8));
      H = int32_t(U8(8) | (U8(9) << 8));
      break;
    case TPicKind::Bmp:
      W = int32_t(U8(18) | (U8(19) << 8) | (U8(20) << 16) | (U8(21) << 24));
      H = int32_t(U8(22) | (U8(23) << 8) | (U8(24) << 16) | (U8(25) << 24));
      if (H < 0 && H != INT32_MIN) H = -H;
      break;
    case TPicKind::Jpeg: {
      W = H = 0;
      size_t I = 2;
      while (I + 9 < B.size()) {
        if (U8(I) != 0xFF) return false;
        const uint32_t M = U8(I + 1);
        if (M == 0xFF) {
          ++I;
          continue;
        }
        if (M >= 0xC0 && M <= 0xCF && M != 0xC4 && M != 0xC8 && M != 0xCC) {
          H = int32_t((U8(I + 5) << 8) | U8(I + 6));
          W = int32_t((U8(I + 7) << 8) | U8(I + 8));
          break;
        }
        I += 2 + ((U8(I + 2) << 8) | U8(I + 3));
      }
      break;
    }
    case TPicKind::None:
      return false;
  }
  return W > 0 && H > 0 && W <= 100000 && H <= 100000;
}

// ---------------------------------------------------------------- HTML to RTF

class THtmlToRtf {
 public:
  // Resolves an image address to its bytes (kept by the resolver until the conversion
  // ends); nullptr when the chunk does not hold it. AShared tells a part of the archive,
  // which any number of addresses may name (a data: address holds its own bytes).
  std::function<const std::string*(const std::string&, bool& AShared)> ResolveImage;
  std::function<void(const std::string&)> Warn;
  THtmlChunkBudget Budget;
  // Paragraphs and table cells written, the places of rows held (each a cell of the model);
  // whether the budget ended the conversion.
  int64_t Paragraphs = 0;
  bool Cut = false;

  std::vector<uint8_t> Convert(std::string AText, uint32_t ACodePage);

 private:
  // The four sides of a box in CSS order (top, right, bottom, left): a rule's width in
  // twips (0: none, -1: not said) and its colour (-1: the text's).
  struct TSides {
    int16_t Width[4] = {-1, -1, -1, -1};
    TColor Color[4] = {-1, -1, -1, -1};
  };
  // One open element with what it sets (-1 for a flag it leaves as it is).
  struct TFrame {
    Symb Sym = OtherSy;
    int8_t Bold = -1, Italic = -1, Underline = -1, Strike = -1;
    int8_t VPos = -1;  // 0 normal, 1 raised, 2 lowered
    int16_t HalfPoints = 0;
    char Align = 0;  // 'l', 'c', 'r', 'j'
    char VAlign = 0;  // 't', 'c', 'b': a cell's text in its height
    int8_t Heading = 0;
    int16_t Indent = 0;  // twips the element's blocks move in
    std::string Face;    // empty: the face in force
    TColor Color = -1, Back = -1;  // -1: as in force; Back NoColor: none
    TSides Sides;        // the element's own box rules (cells and tables)
  };
  struct TListState {
    bool Ordered = false;
    int32_t Counter = 1;
    char Type = '1';
  };
  struct TCell {
    std::string Rtf;
    int32_t WidthTwips = 0;  // what the cell asks for; 0 when it does not
    int32_t ColSpan = 1, RowSpan = 1;
    TColor Back = -1;
    TSides Sides;
    char VAlign = 'c';  // as browsers and LibreOffice show a cell's text: in the middle
    // Where the grid placed it, and how many rows below it joins (its rows span).
    int32_t Column = 0, Covers = 0;
  };
  // A place of a table row: a cell of the row, a place a cell of a row above reaches down
  // over, or an empty place before the row's last cell.
  struct TSlot {
    enum { Own, Below, Gap } Kind = Gap;
    int32_t Row = 0, Cell = 0;  // the cell (Own, Below)
    int32_t Column = 0, Span = 1;
  };

  static constexpr size_t kMaxStack = 512;
  static constexpr size_t kMaxCells = 63;
  static constexpr int32_t kMaxRowSpan = 65534;
  static constexpr int32_t kTextWidthTwips = 9360;
  // Fonts and colours a chunk may name; past them the face or colour in force is kept.
  static constexpr size_t kMaxFonts = 256, kMaxColors = 256;
  // Style sheet rules a chunk may hold: each element is matched against the rules of its
  // own name, class and address, so the bound keeps the matching linear in the document.
  static constexpr size_t kMaxRules = 8192;
  // The different pictures of one chunk together: beyond this they are left out (with a
  // warning). A web page with a handful of full-size photographs fits; the reading holds
  // the pictures about three times over at its peak (the archive's parts decoded, the RTF
  // text, the model). A picture shown again is copied again: the copies together have a
  // bound of their own, which pages repeating their small icons never reach.
  static constexpr size_t kMaxPictureBytes = size_t(64) << 20;
  static constexpr size_t kMaxRepeatBytes = size_t(8) << 20;

  THtmlTokenizer T;
  std::string Main;
  std::string* Out = &Main;
  std::vector<TFrame> Stack;
  // The style sheet's matched properties of each frame, under a root (PStack[0]): the
  // rules with ancestors ("td b", "ul > li") are matched along it.
  TStyleList Styles;
  std::vector<std::unique_ptr<TProperties>> PStack;
  std::unique_ptr<TProperties> PendingProps;
  // Property sets of closed elements, made anew for the next ones: a set is large (some
  // kilobytes), and a page of many elements would otherwise allocate one for each.
  std::vector<std::unique_ptr<TProperties>> SpareProps;
  std::unique_ptr<TProperties> NewProps() {
    if (SpareProps.empty()) return std::make_unique<TProperties>();
    std::unique_ptr<TProperties> P = std::move(SpareProps.back());
    SpareProps.pop_back();
    *P = TProperties();
    return P;
  }
  void Release(std::unique_ptr<TProperties> P) {
    if (P && SpareProps.size() < kMaxStack) SpareProps.push_back(std::move(P));
  }
  std::vector<std::string> Fonts{"Times New Roman", "Courier New"};
  std::vector<TColor> Colors;
  std::vector<TListState> Lists;
  bool ParaOpen = false, AtLineStart = true, DropText = false, InPre = false;
  // Whether the text written last ends with a blank, and where that blank stands in Out
  // (npos when it does not, or other text followed).
  bool LastSpace = false;
  size_t TrailingBlank = std::string::npos;
  std::string PendingLabel;
  int32_t TableDepth = 0;
  // The outermost table being read: its rows are written when it ends, once the columns
  // of all its rows are known.
  bool RowOpen = false, CellOpen = false, TableBorders = false;
  TColor TableBack = -1, RowBack = -1;
  char RowVAlign = 0;
  TSides TableSides;
  std::vector<TCell> Cells;
  std::vector<std::vector<TCell>> Rows;
  std::vector<std::vector<TSlot>> RowSlots;
  // Per column: the row and cell that reach down over it, and the rows still to cover.
  std::vector<int32_t> SpanRow, SpanCell, SpanLeft;
  std::vector<int32_t> ColumnTwips;
  int32_t TableColumns = 0;
  TCell Cell;
  // The RTF text of the outermost table's rows held until it ends (an estimate for the
  // rows' definitions), counted against the budget's bytes.
  int64_t HeldBytes = 0;
  size_t PictureBytes = 0, RepeatBytes = 0;
  std::set<const std::string*> PartsShown;
  int32_t MissingPictures = 0, UnreadPictures = 0, PicturesOverBudget = 0, FlatTables = 0;
  bool RulesCut = false;
  size_t RulesSeen = 0;
  // Rule comparisons left for the whole document (about a second's work), and the rules
  // with ancestors under each key prefix.
  int64_t MatchWorkLeft = int64_t(256) << 10;
  std::map<std::string, int64_t> RulesByPrefix;

  // Whether what was written has reached the budget.
  bool OverBudget() const {
    return Paragraphs >= Budget.Paragraphs ||
           int64_t(Main.size()) + HeldBytes + int64_t(Cell.Rtf.size()) >= Budget.Bytes;
  }
  void Token();
  void StartElement(Symb S);
  void EndElement(Symb Start);
  TFrame FrameOf(Symb S);
  // What the element's presentational attributes and the style sheet's rules set.
  void ApplyStyle(TFrame& F, const TAttributeList& A);
  void ApplyCss(TFrame& F, const TAttributeList& A);
  // The font size in force, in points.
  double PointsInForce() const;
  void Push(const TFrame& F) {
    if (Stack.size() >= kMaxStack) {
      Release(std::move(PendingProps));
      return;
    }
    Stack.push_back(F);
    if (!PendingProps) {
      PendingProps = NewProps();
      PendingProps->PropTag = TagNameOf(F.Sym);
    }
    PStack.push_back(std::move(PendingProps));
  }
  void Truncate(size_t N) {
    Stack.resize(N);
    while (PStack.size() > N + 1) {
      Release(std::move(PStack.back()));
      PStack.pop_back();
    }
    PStack.resize(N + 1);
  }
  void ReadStyleSheet();
  int64_t RulesUnder(const std::string& APrefix);
  int32_t FontIndex(const std::string& Face);
  int32_t ColorIndex(TColor C);
  // Pops up to and including the nearest frame of a symbol in ATargets met before any of
  // AStops; false (nothing popped) when there is none.
  bool PopTo(std::initializer_list<Symb> ATargets, std::initializer_list<Symb> AStops);
  void OpenPara();
  void ClosePara();
  void FlushLabel();
  void Text(const std::u16string& S, bool AKeepBlanks);
  void DropTrailingBlank();
  void LineBreak();
  void Picture(const TAttributeList& A);
  void StartTable(const TAttributeList& A);
  void EndTable();
  void StartRow();
  void EndRow();
  void StartCell(const TAttributeList& A, bool AHeader);
  void EndCell();
  void WriteTable();
  std::string RunFormat();
  void Escape(std::u16string_view S, std::string& AOut) const;
  std::string ListLabel();
};

bool THtmlToRtf::PopTo(std::initializer_list<Symb> ATargets, std::initializer_list<Symb> AStops) {
  for (size_t I = Stack.size(); I-- > 0;) {
    const Symb S = Stack[I].Sym;
    if (std::find(ATargets.begin(), ATargets.end(), S) != ATargets.end()) {
      Truncate(I);
      return true;
    }
    if (std::find(AStops.begin(), AStops.end(), S) != AStops.end()) return false;
  }
  return false;
}

namespace {

// The face a font-family list names first: an installed one, else the first named (the
// Word layout finds it a stand-in as for any face a document names).
std::string FaceOfList(const std::string& AList) {
  std::string Face = FirstInstalledFont(AList);
  if (!Face.empty()) return Face;
  std::string First = AList.substr(0, AList.find(','));
  First.erase(std::remove_if(First.begin(), First.end(),
                             [](char C) { return C == '"' || C == '\'' || C == ';' || C == '{' ||
                                                 C == '}' || C == '\\' || uint8_t(C) < 0x20; }),
              First.end());
  return Trim(First).substr(0, 64);
}

// A rule's width in pixels: a length, or a keyword of CSS.
int32_t RulePixels(const TPropValue& V, int32_t Em) {
  if (const int32_t* I = std::get_if<int32_t>(&V)) return *I == UnsetInt ? -1 : *I;
  const std::string* S = AsString(V);
  if (!S) return -1;
  const std::string W = Lower(Trim(*S));
  if (W == "thin") return 1;
  if (W == "medium") return 3;
  if (W == "thick") return 5;
  return ConvertLength(W, false, 0, -1, Em / 2, Em);
}

}  // namespace

double THtmlToRtf::PointsInForce() const {
  for (size_t I = Stack.size(); I-- > 0;)
    if (Stack[I].HalfPoints > 0) return Stack[I].HalfPoints / 2.0;
  return 12;
}

void THtmlToRtf::ApplyStyle(TFrame& F, const TAttributeList& A) {
  if (const TAttribute* Al = A.Find(AlignSy)) {
    const std::string V = Lower(Trim(Al->Utf8()));
    if (V == "center" || V == "middle") F.Align = 'c';
    if (V == "right") F.Align = 'r';
    if (V == "left") F.Align = 'l';
    if (V == "justify") F.Align = 'j';
  }
  TColor C;
  if (const TAttribute* Bg = A.Find(BGColorSy))
    if (ParseColor(Bg->Utf8(), false, C)) F.Back = C;
  if (const TAttribute* Va = A.Find(VAlignSy)) {
    const std::string V = Lower(Trim(Va->Utf8()));
    if (V == "top") F.VAlign = 't';
    if (V == "middle" || V == "center") F.VAlign = 'c';
    if (V == "bottom") F.VAlign = 'b';
  }
  if (F.Sym == FontSy) {
    if (const TAttribute* Co = A.Find(ColorSy))
      if (ParseColor(Co->Utf8(), false, C)) F.Color = C;
    if (const TAttribute* Fa = A.Find(FaceSy))
      if (std::string Face = FaceOfList(Fa->Utf8()); !Face.empty()) F.Face = Face;
    if (const TAttribute* Si = A.Find(SizeSy)) {
      // Sizes 1 to 7 (3 the text's own), or steps up and down from 3.
      static const int16_t Points[8] = {0, 8, 10, 12, 14, 18, 24, 36};
      const std::string V = Trim(Si->Utf8());
      int32_t N = std::atoi(V.c_str());
      if (!V.empty() && (V[0] == '+' || V[0] == '-')) N += 3;
      if (!V.empty() && (std::isdigit(uint8_t(V[0])) || V[0] == '+' || V[0] == '-'))
        F.HalfPoints = int16_t(2 * Points[std::clamp(N, 1, 7)]);
    }
  }
  ApplyCss(F, A);
}

void THtmlToRtf::ApplyCss(TFrame& F, const TAttributeList& A) {
  Release(std::move(PendingProps));
  // An element past the open elements kept sets nothing; without rules or a style
  // attribute nothing matches.
  if (Stack.size() >= kMaxStack) return;
  const std::string StyleText = A.TheStyleText();
  const std::string Tag =
      F.Sym == HeadingSy ? "h" + std::to_string(std::max<int>(1, F.Heading)) : TagNameOf(F.Sym);
  std::unique_ptr<TProperties> P = NewProps();
  if (Styles.Rules.empty() && StyleText.empty()) {
    // Kept for the rules of a style sheet further down that name it as an ancestor.
    P->PropTag = Tag;
    P->PropClass = A.TheClass();
    P->PropID = A.TheID();
    PendingProps = std::move(P);
    return;
  }
  // Sizes relative to the parent's (em, %, larger) are worked out from the size in force.
  P->Props[FontSize] = F.HalfPoints > 0 ? F.HalfPoints / 2.0 : PointsInForce();
  TProperties StyleSet;
  if (!StyleText.empty()) ParseStyleAttribute(StyleText, StyleSet);
  // Matching looks at every rule keyed by the element's name or class (those with
  // ancestors among them): past a bound on that work the rules are left out, the style
  // attributes still apply.
  const std::string Class = A.TheClass();
  if (MatchWorkLeft > 0) {
    MatchWorkLeft -= 1 + RulesUnder(Tag) + (Class.empty() ? 0 : RulesUnder("." + Class));
    if (MatchWorkLeft <= 0) RulesCut = true;
  }
  static const TStyleList NoRules;
  P->Combine(MatchWorkLeft > 0 ? Styles : NoRules, Tag, Class, A.TheID(), "", "",
             StyleText.empty() ? nullptr : &StyleSet, &PStack, int(PStack.size()));
  P->PropStyle = nullptr;
  const auto& Said = P->Originals;
  const auto Str = [&](int I) { return Lower(Trim(P->GetString(I))); };
  const auto Int = [&](int I) -> const int32_t* { return std::get_if<int32_t>(&P->Props[I]); };
  if (Said[FontFamily])
    if (std::string Face = FaceOfList(P->GetString(FontFamily)); !Face.empty()) F.Face = Face;
  if (Said[FontSize]) F.HalfPoints = int16_t(std::clamp(P->GetFontSize() * 2 + 0.5, 2.0, 3276.0));
  if (Said[FontWeight]) {
    const std::string W = Str(FontWeight);
    const int32_t* N = Int(FontWeight);
    F.Bold = W == "bold" || W == "bolder" || std::atoi(W.c_str()) >= 600 || (N && *N >= 600) ? 1 : 0;
  }
  if (Said[FontStyle]) F.Italic = Str(FontStyle) == "italic" || Str(FontStyle) == "oblique" ? 1 : 0;
  if (Said[TextDecoration]) {
    const std::string V = Str(TextDecoration);
    if (V.find("none") != std::string::npos) F.Underline = F.Strike = 0;
    if (V.find("underline") != std::string::npos) F.Underline = 1;
    if (V.find("line-through") != std::string::npos) F.Strike = 1;
  }
  if (Said[VerticalAlign]) {
    const std::string V = Str(VerticalAlign);
    if (V == "super") F.VPos = 1;
    if (V == "sub") F.VPos = 2;
    if (V == "baseline") F.VPos = 0;
    if (V == "top") F.VAlign = 't';
    if (V == "middle") F.VAlign = 'c';
    if (V == "bottom") F.VAlign = 'b';
  }
  if (Said[TextAlign]) {
    const std::string V = Str(TextAlign);
    if (V == "center") F.Align = 'c';
    if (V == "right") F.Align = 'r';
    if (V == "left") F.Align = 'l';
    if (V == "justify") F.Align = 'j';
  }
  if (const int32_t* C = Int(Color); Said[Color] && C && *C != NoColor) F.Color = *C;
  if (const int32_t* C = Int(BackgroundColor); Said[BackgroundColor] && C) F.Back = *C;
  // Rules around the element's box: drawn for cells and tables only.
  for (int K = 0; K < 4; ++K) {
    if (!Said[BorderStyleProps[K]] && !Said[BorderWidthProps[K]]) continue;
    const std::string Style = Str(BorderStyleProps[K]);
    if (Said[BorderStyleProps[K]] && (Style == "none" || Style == "hidden" || Style.empty())) {
      F.Sides.Width[K] = 0;
      continue;
    }
    if (!Said[BorderStyleProps[K]]) continue;  // a width alone draws no rule
    int32_t Px = Said[BorderWidthProps[K]] ? RulePixels(P->Props[BorderWidthProps[K]], P->EmSize) : 3;
    if (Px < 0) Px = 3;
    // A rule is at most 100 pixels (1500 twips) wide: clamped before it is turned into twips.
    F.Sides.Width[K] = int16_t(std::min(Px, 100) * 15);
    if (const int32_t* C = Int(BorderColorProps[K]); C && *C != NoColor && *C != UnsetInt)
      F.Sides.Color[K] = *C;
  }
  PendingProps = std::move(P);
}

int32_t THtmlToRtf::FontIndex(const std::string& Face) {
  for (size_t I = 0; I < Fonts.size(); ++I)
    if (Fonts[I] == Face) return int32_t(I);
  if (Fonts.size() >= kMaxFonts) return -1;
  Fonts.push_back(Face);
  return int32_t(Fonts.size() - 1);
}

int32_t THtmlToRtf::ColorIndex(TColor C) {
  C &= 0xFFFFFF;
  for (size_t I = 0; I < Colors.size(); ++I)
    if (Colors[I] == C) return int32_t(I + 1);
  if (Colors.size() >= kMaxColors) return -1;
  Colors.push_back(C);
  return int32_t(Colors.size());
}

int64_t THtmlToRtf::RulesUnder(const std::string& APrefix) {
  if (APrefix.empty()) return 0;
  auto [It, New] = RulesByPrefix.try_emplace(APrefix, 0);
  // Rules with ancestors ("div p b", keyed by "b") cost a comparison along the open
  // elements each; the rest are passed over. (The counting is matching work too.)
  if (New)
    for (auto R = Styles.Rules.lower_bound(APrefix); MatchWorkLeft > 0 &&
         R != Styles.Rules.end() && R->first.compare(0, APrefix.size(), APrefix) == 0; ++R) {
      It->second += R->first.find(' ') != std::string::npos;
      --MatchWorkLeft;
    }
  return It->second;
}

void THtmlToRtf::ReadStyleSheet() {
  RulesByPrefix.clear();
  // The sheet's text up to its end tag, with at most kMaxRules rules in the document: each
  // block and each selector of a list makes one (commas in values are counted too).
  std::u16string Sheet;
  for (char16_t Ch = T.CurrentChar; Ch != 0; Ch = T.ReadBasicChar()) {
    if (Ch == '<' && T.PeekChar() == '/') break;
    if (RulesSeen >= kMaxRules) {
      RulesCut = true;
      continue;
    }
    Sheet += Ch;
    if (Ch == '{' || Ch == ',') ++RulesSeen;
  }
  size_t At = 0;
  auto Next = [&]() -> char16_t { return At < Sheet.size() ? Sheet[At++] : 0; };
  auto Peek = [&]() -> char16_t { return At < Sheet.size() ? Sheet[At] : 0; };
  char16_t First = Next();
  ParseStyleSheet(Styles, First, Next, false, std::string(), Peek);
  // The tokenizer stands at the end tag (or the document's end).
  T.CurrentUpper =
      T.CurrentChar >= 'a' && T.CurrentChar <= 'z' ? char16_t(T.CurrentChar - 32) : T.CurrentChar;
}

THtmlToRtf::TFrame THtmlToRtf::FrameOf(Symb S) {
  TFrame F;
  F.Sym = S;
  switch (S) {
    case BSy:
    case StrongSy:
      F.Bold = 1;
      break;
    case ISy:
    case EmSy:
    case CiteSy:
    case VarSy:
    case AddressSy:
      F.Italic = 1;
      break;
    case USy:
      F.Underline = 1;
      break;
    case SSy:
    case StrikeSy:
      F.Strike = 1;
      break;
    case SupSy:
      F.VPos = 1;
      break;
    case SubSy:
      F.VPos = 2;
      break;
    case TTSy:
    case CodeSy:
    case KbdSy:
    case SampSy:
    case PreSy:
      F.Face = "Courier New";
      break;
    case Centersy:
      F.Align = 'c';
      break;
    case BlockQuoteSy:
    case DDSy:
      F.Indent = 720;
      break;
    case THSy:
      F.Bold = 1;
      F.Align = 'c';
      break;
    case HeadingSy: {
      static const int16_t Sizes[7] = {0, 48, 36, 28, 24, 20, 16};
      F.Heading = int8_t(std::clamp(T.HeadingLevel, 1, 6));
      F.HalfPoints = Sizes[F.Heading];
      F.Bold = 1;
      break;
    }
    default:
      break;
  }
  ApplyStyle(F, T.TagAttributes);
  return F;
}

std::string THtmlToRtf::RunFormat() {
  int B = 0, I = 0, U = 0, St = 0, V = 0, Hp = 0;
  const std::string* Face = nullptr;
  TColor Color = -1, Back = -1;
  for (const TFrame& F : Stack) {
    if (F.Bold >= 0) B = F.Bold;
    if (F.Italic >= 0) I = F.Italic;
    if (F.Underline >= 0) U = F.Underline;
    if (F.Strike >= 0) St = F.Strike;
    if (F.VPos >= 0) V = F.VPos;
    if (F.HalfPoints > 0) Hp = F.HalfPoints;
    if (!F.Face.empty()) Face = &F.Face;
    if (F.Color >= 0) Color = F.Color;
    // The shading of tables, rows and cells is the cells' own, not their text's.
    if (F.Back != -1 && F.Sym != TableSy && F.Sym != TRSy && F.Sym != TDSy && F.Sym != THSy)
      Back = F.Back;
  }
  std::string R;
  if (Face)
    if (const int32_t K = FontIndex(*Face); K > 0) R += "\\f" + std::to_string(K);
  if (B) R += "\\b";
  if (I) R += "\\i";
  if (U) R += "\\ul";
  if (St) R += "\\strike";
  if (V == 1) R += "\\super";
  if (V == 2) R += "\\sub";
  if (Hp) R += "\\fs" + std::to_string(Hp);
  if (Color >= 0 && Color != NoColor)
    if (const int32_t K = ColorIndex(Color); K > 0) R += "\\cf" + std::to_string(K);
  if (Back >= 0 && Back != NoColor)
    if (const int32_t K = ColorIndex(Back); K > 0) R += "\\highlight" + std::to_string(K);
  return R;
}

void THtmlToRtf::Escape(std::u16string_view S, std::string& AOut) const {
  for (char16_t C : S) {
    if (C == '\\' || C == '{' || C == '}') {
      AOut += '\\';
      AOut += char(C);
    } else if (C == '\t') {
      AOut += "\\tab ";
    } else if (C >= 0x20 && C < 0x80) {
      AOut += char(C);
    } else if (C >= 0x80) {
      AOut += "\\u" + std::to_string(int16_t(C)) + "?";
    }
  }
}

void THtmlToRtf::OpenPara() {
  if (ParaOpen) return;
  std::string& O = *Out;
  O += "\\pard\\plain";
  if (CellOpen) O += "\\intbl";
  char Align = 0;
  int32_t Indent = 0, Heading = 0;
  bool Para = false, Pre = false;
  for (const TFrame& F : Stack) {
    if (F.Align) Align = F.Align;
    Indent += F.Indent;
    if (F.Heading) Heading = F.Heading;
    Para |= F.Sym == PSy;
    Pre |= F.Sym == PreSy;
  }
  if (Align == 'c') O += "\\qc";
  if (Align == 'r') O += "\\qr";
  if (Align == 'j') O += "\\qj";
  if (Heading)
    O += "\\sb240\\sa120";
  else if (Para || Pre)
    O += "\\sa240";
  Indent += 720 * int32_t(std::min<size_t>(Lists.size(), 9));
  // Deep nesting stops moving in at about half the text width: the lines keep their room.
  Indent = std::min(Indent, kTextWidthTwips / 2);
  if (Indent > 0) O += "\\li" + std::to_string(Indent);
  if (!PendingLabel.empty()) {
    O += "\\fi-360\\tx" + std::to_string(Indent) + " ";
    O += PendingLabel;
    O += "\\tab";
    PendingLabel.clear();
  }
  O += ' ';
  ParaOpen = true;
  AtLineStart = true;
}

void THtmlToRtf::ClosePara() {
  if (!ParaOpen) return;
  DropTrailingBlank();
  *Out += "\\par\n";
  ++Paragraphs;
  ParaOpen = false;
  AtLineStart = true;
}

void THtmlToRtf::FlushLabel() {
  if (PendingLabel.empty()) return;
  ClosePara();
  OpenPara();
  ClosePara();
}

void THtmlToRtf::Text(const std::u16string& S, bool AKeepBlanks) {
  if (DropText || S.empty()) return;
  std::u16string_view V(S);
  // Blanks between words are kept once; those at the start of a line are not, and one
  // that ends a line is taken back when the line ends.
  if (!AKeepBlanks && (AtLineStart || LastSpace))
    while (!V.empty() && V.front() == ' ') V.remove_prefix(1);
  if (V.empty()) return;
  OpenPara();
  std::string& O = *Out;
  // A run with formatting of its own is a group; plain text stands in the paragraph as it
  // is (the paragraph's character properties are the plain ones), which spares the reader
  // a group (a copy of the run's properties) for every run of an unformatted page.
  const std::string Format = RunFormat();
  if (!Format.empty()) {
    O += '{';
    O += Format;
    O += ' ';  // a blank after a control word ends it
  }
  Escape(V, O);
  if (!Format.empty()) O += '}';
  AtLineStart = false;
  LastSpace = !AKeepBlanks && V.back() == ' ';
  TrailingBlank = LastSpace ? O.size() - (Format.empty() ? 1 : 2) : std::string::npos;
}

void THtmlToRtf::DropTrailingBlank() {
  std::string& O = *Out;
  // The blank ends the text, or its run's group.
  if (TrailingBlank != std::string::npos &&
      (TrailingBlank + 1 == O.size() || (TrailingBlank + 2 == O.size() && O.back() == '}')) &&
      O[TrailingBlank] == ' ')
    O.erase(TrailingBlank, 1);
  TrailingBlank = std::string::npos;
  LastSpace = false;
}

void THtmlToRtf::LineBreak() {
  OpenPara();
  DropTrailingBlank();
  *Out += "\\line ";
  AtLineStart = true;
}

std::string THtmlToRtf::ListLabel() {
  if (Lists.empty() || !Lists.back().Ordered) {
    static const char* const Bullets[3] = {"\\u8226?", "\\u9702?", "\\u9642?"};
    return Bullets[(Lists.empty() ? 0 : Lists.size() - 1) % 3];
  }
  TListState& L = Lists.back();
  const int32_t N = L.Counter;
  if (L.Counter < 1000000) ++L.Counter;
  std::string R;
  if ((L.Type == 'a' || L.Type == 'A') && N > 0) {
    for (int32_t K = N; K > 0; K = (K - 1) / 26) R.insert(R.begin(), char('a' + (K - 1) % 26));
    if (L.Type == 'A')
      for (char& C : R) C = char(C - 32);
  } else if ((L.Type == 'i' || L.Type == 'I') && N > 0 && N < 4000) {
    static const std::pair<int, const char*> Roman[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    int32_t K = N;
    for (const auto& [Val, Str] : Roman)
      while (K >= Val) {
        R += Str;
        K -= Val;
      }
    if (L.Type == 'I')
      for (char& C : R) C = char(C - 32);
  } else {
    R = std::to_string(N);
  }
  return R + ".";
}

void THtmlToRtf::Picture(const TAttributeList& A) {
  const TAttribute* Src = A.Find(SrcSy);
  const std::string Url = Src ? Trim(Src->Utf8()) : std::string();
  const std::string* Bytes = nullptr;
  bool Shared = false;
  if (!Url.empty() && ResolveImage) Bytes = ResolveImage(Url, Shared);
  if (!Bytes) {
    ++MissingPictures;
    return;
  }
  const TPicKind K = PictureKind(*Bytes);
  int32_t W = 0, H = 0;
  if (K == TPicKind::None || !PictureSize(*Bytes, K, W, H)) {
    ++UnreadPictures;
    return;
  }
  const bool Again = Shared && PartsShown.count(Bytes);
  size_t& Used = Again ? RepeatBytes : PictureBytes;
  if (Bytes->size() > (Again ? kMaxRepeatBytes : kMaxPictureBytes) - Used) {
    ++PicturesOverBudget;
    return;
  }
  Used += Bytes->size();
  if (Shared) PartsShown.insert(Bytes);
  // The element's own width and height (pixels) win; one of them keeps the proportions.
  auto Attr = [&](Symb S) -> int32_t {
    const TAttribute* At = A.Find(S);
    if (!At || At->Name.find('%') != std::string::npos) return 0;
    const int32_t V = std::atoi(At->Name.c_str());
    return V > 0 && V <= 20000 ? V : 0;
  };
  const int32_t AW = Attr(WidthSy), AH = Attr(HeightSy);
  double DW = W, DH = H;
  if (AW && AH) {
    DW = AW;
    DH = AH;
  } else if (AW) {
    DH = DH * AW / DW;
    DW = AW;
  } else if (AH) {
    DW = DW * AH / DH;
    DH = AH;
  }
  // Pictures wider than the text are narrowed to it, as Word does when it imports them.
  const double MaxPx = kTextWidthTwips / 15.0;
  if (DW > MaxPx) {
    DH = DH * MaxPx / DW;
    DW = MaxPx;
  }
  OpenPara();
  std::string& O = *Out;
  O += K == TPicKind::Jpeg ? "{\\pict\\jpegblip" : "{\\pict\\pngblip";
  O += "\\picw" + std::to_string(W) + "\\pich" + std::to_string(H);
  O += "\\picwgoal" + std::to_string(std::max(1, int32_t(DW * 15 + 0.5)));
  O += "\\pichgoal" + std::to_string(std::max(1, int32_t(DH * 15 + 0.5))) + "\n";
  // The bytes as they are (\bin): a quarter of what hexadecimal digits cost the reader.
  O += "\\bin" + std::to_string(Bytes->size()) + " ";
  O += *Bytes;
  O += "}";
  AtLineStart = LastSpace = false;
  TrailingBlank = std::string::npos;
}

void THtmlToRtf::StartTable(const TAttributeList& A) {
  ClosePara();
  FlushLabel();
  ++TableDepth;
  TFrame F;
  F.Sym = TableSy;
  if (TableDepth > 1) {
    // A table in a cell of another: its cells become paragraphs of that cell.
    if (TableDepth == 2) ++FlatTables;
    Push(F);
    return;
  }
  F = FrameOf(TableSy);
  // A table's alignment places the table, not its cells' text.
  F.Align = 0;
  Push(F);
  const TAttribute* B = A.Find(BorderSy);
  TableBorders = B && (B->Name.empty() || std::atoi(B->Name.c_str()) > 0);
  TableBack = F.Back;
  TableSides = F.Sides;
  Cells.clear();
  Rows.clear();
  RowSlots.clear();
  SpanRow.assign(kMaxCells, 0);
  SpanCell.assign(kMaxCells, 0);
  SpanLeft.assign(kMaxCells, 0);
  ColumnTwips.assign(kMaxCells, 0);
  TableColumns = 0;
  RowOpen = CellOpen = false;
}

void THtmlToRtf::EndTable() {
  if (TableDepth == 0) return;
  PopTo({TableSy}, {});
  if (TableDepth == 1) {
    EndRow();
    Out = &Main;
    WriteTable();
    HeldBytes = 0;
  } else {
    ClosePara();
  }
  --TableDepth;
}

void THtmlToRtf::StartRow() {
  if (TableDepth != 1) {
    ClosePara();
    return;
  }
  EndRow();
  PopTo({TRSy}, {TableSy});
  const TFrame F = FrameOf(TRSy);
  RowBack = F.Back;
  RowVAlign = F.VAlign;
  Push(F);
  RowOpen = true;
}

void THtmlToRtf::EndRow() {
  if (TableDepth != 1) return;
  EndCell();
  PopTo({TRSy}, {TableSy});
  RowOpen = false;
  RowBack = -1;
  RowVAlign = 0;
  if (Cells.empty()) return;
  // The row's cells take the grid's places left to right, past those the cells of rows
  // above reach down over; a cell spanning columns takes that many places.
  const int32_t R = int32_t(Rows.size());
  std::vector<TSlot> Slots;
  int32_t Col = 0;
  auto Below = [&](int32_t C) {
    TSlot S;
    S.Kind = TSlot::Below;
    S.Row = SpanRow[size_t(C)];
    S.Cell = SpanCell[size_t(C)];
    S.Column = C;
    const TCell& Top = Rows[size_t(S.Row)][size_t(S.Cell)];
    S.Span = Top.ColSpan;
    ++Rows[size_t(S.Row)][size_t(S.Cell)].Covers;
    return S;
  };
  auto TakeBelow = [&](int32_t C) {
    Slots.push_back(Below(C));
    for (int32_t K = C; K < C + Slots.back().Span; ++K) --SpanLeft[size_t(K)];
    return Slots.back().Span;
  };
  const int32_t Max = int32_t(kMaxCells);
  for (size_t I = 0; I < Cells.size(); ++I) {
    TCell& C = Cells[I];
    while (Col < Max && SpanLeft[size_t(Col)] > 0 && SpanCell[size_t(Col)] >= 0 &&
           Rows[size_t(SpanRow[size_t(Col)])][size_t(SpanCell[size_t(Col)])].Column == Col)
      Col += TakeBelow(Col);
    if (Col >= Max) {
      // No place left in the row: the text joins the row's last cell (or the cell above
      // that reaches over the last place), so none of it is lost.
      std::string& Last = !Slots.empty() && Slots.back().Kind == TSlot::Own
                              ? Cells[size_t(Slots.back().Cell)].Rtf
                              : Rows[size_t(Slots.back().Row)][size_t(Slots.back().Cell)].Rtf;
      Last.resize(Last.size() - 6);  // "\cell\n"
      Last += "\\par\n" + C.Rtf;
      Last += "\\cell\n";
      C.Rtf.clear();
      continue;
    }
    // A span stops at a place a cell above still covers, and where the row's cells after
    // it would find no place.
    const int32_t Room = Max - int32_t(Cells.size() - I - 1);
    int32_t Span = 1;
    while (Span < C.ColSpan && Col + Span < Room && SpanLeft[size_t(Col + Span)] <= 0) ++Span;
    C.ColSpan = Span;
    C.Column = Col;
    TSlot S;
    S.Kind = TSlot::Own;
    S.Row = R;
    S.Cell = int32_t(I);
    S.Column = Col;
    S.Span = Span;
    Slots.push_back(S);
    if (Span == 1 && C.WidthTwips > 0)
      ColumnTwips[size_t(Col)] = std::max(ColumnTwips[size_t(Col)], C.WidthTwips);
    for (int32_t K = Col; K < Col + Span; ++K) {
      SpanLeft[size_t(K)] = C.RowSpan - 1;
      SpanRow[size_t(K)] = R;
      SpanCell[size_t(K)] = int32_t(I);
    }
    Col += Span;
  }
  // Places after the row's last cell that cells above still reach over.
  while (Col < Max) {
    if (SpanLeft[size_t(Col)] > 0 &&
        Rows[size_t(SpanRow[size_t(Col)])][size_t(SpanCell[size_t(Col)])].Column == Col) {
      Col += TakeBelow(Col);
    } else {
      ++Col;
    }
  }
  // Cells joined into others leave no place of their own. Each place a cell above reaches
  // over is a cell of the model too, and each place is defined in the row's RTF text.
  for (const TSlot& S : Slots) {
    TableColumns = std::max(TableColumns, S.Column + S.Span);
    Paragraphs += S.Kind == TSlot::Below;
  }
  HeldBytes += 128 * int64_t(Slots.size());
  Rows.push_back(std::move(Cells));
  RowSlots.push_back(std::move(Slots));
  Cells.clear();
}

void THtmlToRtf::WriteTable() {
  if (Rows.empty() || TableColumns <= 0) return;
  // Columns where no cell starts (spans wider than the table needs) join the column before
  // them: a place of the grid is kept only where some row's cell begins.
  std::vector<int32_t> Before(size_t(TableColumns) + 1, 0);
  {
    std::vector<char> Starts(size_t(TableColumns), 0);
    for (const auto& Row : RowSlots)
      for (const TSlot& S : Row) Starts[size_t(S.Column)] = 1;
    for (int32_t C = 0; C < TableColumns; ++C) Before[size_t(C) + 1] = Before[size_t(C)] + Starts[size_t(C)];
    std::vector<int32_t> Twips(kMaxCells, 0);
    for (int32_t C = 0; C < TableColumns; ++C)
      if (Starts[size_t(C)]) Twips[size_t(Before[size_t(C)])] = ColumnTwips[size_t(C)];
    ColumnTwips = std::move(Twips);
    for (auto& Row : RowSlots)
      for (TSlot& S : Row) {
        const int32_t End = Before[size_t(S.Column + S.Span)];
        S.Column = Before[size_t(S.Column)];
        S.Span = std::max(1, End - S.Column);
      }
  }
  const int32_t N = Before[size_t(TableColumns)];
  // Column widths: what single cells ask for, the rest shared by the columns that ask for
  // nothing; all narrowed together to the text width.
  std::vector<int64_t> W(size_t(N), 0);
  int64_t Asked = 0;
  int32_t Free = 0;
  for (int32_t C = 0; C < N; ++C) {
    W[size_t(C)] = ColumnTwips[size_t(C)];
    Asked += W[size_t(C)];
    Free += W[size_t(C)] == 0;
  }
  if (Free) {
    const int64_t Share =
        Asked < kTextWidthTwips ? (kTextWidthTwips - Asked) / Free : kTextWidthTwips / N;
    for (auto& X : W)
      if (X == 0) X = std::max<int64_t>(Share, 1);
  }
  int64_t Sum = 0;
  for (int64_t X : W) Sum += X;
  if (Sum > kTextWidthTwips)
    for (auto& X : W) X = std::max<int64_t>(1, X * kTextWidthTwips / Sum);
  std::vector<int64_t> Edge(size_t(N) + 1, 0);
  for (int32_t C = 0; C < N; ++C) Edge[size_t(C) + 1] = Edge[size_t(C)] + W[size_t(C)];
  std::string& O = Main;
  const int32_t RowCount = int32_t(Rows.size());
  for (int32_t R = 0; R < RowCount; ++R) {
    // Empty places between a row's cells keep the columns where they are.
    std::vector<TSlot> Slots;
    int32_t Col = 0;
    for (const TSlot& S : RowSlots[size_t(R)]) {
      for (; Col < S.Column; ++Col) {
        TSlot G;
        G.Column = Col;
        Slots.push_back(G);
      }
      Slots.push_back(S);
      Col = S.Column + S.Span;
    }
    if (Slots.empty()) continue;
    O += "\\trowd\\trgaph108";
    for (const TSlot& S : Slots) {
      const TCell* C = S.Kind == TSlot::Gap ? nullptr : &Rows[size_t(S.Row)][size_t(S.Cell)];
      if (C && S.Kind == TSlot::Own && C->Covers > 0) O += "\\clvmgf";
      if (S.Kind == TSlot::Below) O += "\\clvmrg";
      // A side's rule: the cell's own; else the table's on its outer sides; else the rule
      // a table with a border attribute gives every cell.
      const bool Outer[4] = {(S.Kind == TSlot::Below ? S.Row : R) == 0, S.Column + S.Span >= N,
                             (S.Kind == TSlot::Own ? R + C->Covers : R) >= RowCount - 1,
                             S.Column == 0};
      static const char* const Side[4] = {"\\clbrdrt", "\\clbrdrr", "\\clbrdrb", "\\clbrdrl"};
      for (int K : {0, 3, 2, 1}) {
        int32_t Tw = C ? C->Sides.Width[K] : -1;
        TColor Cl = C ? C->Sides.Color[K] : -1;
        if (Tw < 0 && Outer[K] && TableSides.Width[K] >= 0) {
          Tw = TableSides.Width[K];
          Cl = TableSides.Color[K];
        }
        if (Tw < 0 && TableBorders) Tw = 10;
        if (Tw <= 0) continue;
        O += std::string(Side[K]) + "\\brdrs\\brdrw" + std::to_string(std::max(Tw, 2));
        if (Cl >= 0 && Cl != NoColor)
          if (const int32_t I = ColorIndex(Cl); I > 0) O += "\\brdrcf" + std::to_string(I);
      }
      TColor Back = C ? C->Back : TableBack;
      if (Back >= 0 && Back != NoColor)
        if (const int32_t I = ColorIndex(Back); I > 0) O += "\\clcbpat" + std::to_string(I);
      const char V = C ? C->VAlign : 'c';
      O += V == 't' ? "\\clvertalt" : V == 'b' ? "\\clvertalb" : "\\clvertalc";
      O += "\\cellx" + std::to_string(Edge[size_t(S.Column + S.Span)]);
    }
    O += "\n";
    for (const TSlot& S : Slots) {
      if (S.Kind == TSlot::Own)
        O += Rows[size_t(S.Row)][size_t(S.Cell)].Rtf;
      else
        O += "\\pard\\plain\\intbl\\cell\n";
    }
    O += "\\row\n";
  }
  Rows.clear();
  RowSlots.clear();
  HeldBytes = 0;
}

void THtmlToRtf::StartCell(const TAttributeList& A, bool AHeader) {
  if (TableDepth != 1) {
    ClosePara();
    Push(FrameOf(AHeader ? THSy : TDSy));
    return;
  }
  if (!RowOpen) StartRow();
  EndCell();
  FlushLabel();
  ClosePara();
  Cell = TCell();
  if (const TAttribute* W = A.Find(WidthSy)) {
    const double V = std::atof(W->Name.c_str());
    if (V > 0 && V <= 20000)
      Cell.WidthTwips = W->Name.find('%') != std::string::npos
                            ? int32_t(std::min(V, 100.0) * kTextWidthTwips / 100)
                            : int32_t(V * 15);
  }
  if (const TAttribute* Cs = A.Find(ColSpanSy)) Cell.ColSpan = std::clamp(Cs->Value, 1, int32_t(kMaxCells));
  if (const TAttribute* Rs = A.Find(RowSpanSy)) Cell.RowSpan = std::clamp(Rs->Value, 1, kMaxRowSpan);
  CellOpen = true;
  Out = &Cell.Rtf;
  const TFrame F = FrameOf(AHeader ? THSy : TDSy);
  Cell.Back = F.Back != -1 ? F.Back : RowBack != -1 ? RowBack : TableBack;
  Cell.Sides = F.Sides;
  if (const char V = F.VAlign ? F.VAlign : RowVAlign) Cell.VAlign = V;
  Push(F);
}

void THtmlToRtf::EndCell() {
  if (TableDepth != 1 || !CellOpen) return;
  FlushLabel();
  PopTo({TDSy, THSy}, {TRSy, TableSy});
  std::string& O = Cell.Rtf;
  static const std::string Par = "\\par\n";
  if (ParaOpen) {
    DropTrailingBlank();
    O += "\\cell\n";
    ParaOpen = false;
  } else if (O.size() >= Par.size() && O.compare(O.size() - Par.size(), Par.size(), Par) == 0) {
    O.resize(O.size() - Par.size());
    O += "\\cell\n";
  } else {
    O += "\\pard\\plain\\intbl\\cell\n";
  }
  AtLineStart = true;
  CellOpen = false;
  Out = &Main;
  ++Paragraphs;
  HeldBytes += int64_t(Cell.Rtf.size());
  if (Cells.size() < kMaxCells) {
    Cells.push_back(std::move(Cell));
    return;
  }
  // Cells past the row's limit join the last one as paragraphs: no text is lost.
  std::string& Last = Cells.back().Rtf;
  Last.resize(Last.size() - 6);  // "\cell\n"
  Last += "\\par\n" + Cell.Rtf;
}

void THtmlToRtf::StartElement(Symb S) {
  const TAttributeList& A = T.TagAttributes;
  switch (S) {
    case TitleSy:
      DropText = true;
      return;
    case StyleSy:
      ReadStyleSheet();
      return;
    case ScriptSy:
      T.MarkupOff = true;
      T.ReadChar();
      for (;;) {
        const Symb E = T.NextScriptToken();
        if (E == ScriptEndSy || E == EofSy) break;
      }
      T.MarkupOff = false;
      return;
    case BodySy:
      DropText = false;
      return;
    case BRSy:
      LineBreak();
      return;
    case ImageSy:
      Picture(A);
      return;
    case TableSy:
      StartTable(A);
      return;
    case TRSy:
      StartRow();
      return;
    case TDSy:
    case THSy:
      StartCell(A, S == THSy);
      return;
    case ULSy:
    case OLSy:
    case DirSy:
    case MenuSy: {
      FlushLabel();
      ClosePara();
      TListState L;
      L.Ordered = S == OLSy;
      if (const TAttribute* St = A.Find(StartSy)) L.Counter = std::clamp(St->Value, 0, 1000000);
      if (const TAttribute* Ty = A.Find(TypeSy))
        if (!Ty->Name.empty() && std::strchr("aAiI1", Ty->Name[0])) L.Type = Ty->Name[0];
      if (Lists.size() < 256) Lists.push_back(L);
      Push(FrameOf(S));
      return;
    }
    case LISy: {
      FlushLabel();
      ClosePara();
      PopTo({LISy}, {ULSy, OLSy, DirSy, MenuSy, TableSy, TDSy, THSy});
      if (!Lists.empty() && Lists.back().Ordered)
        for (const TAttribute& At : A.Items)
          if (At.Which == ValueSy) Lists.back().Counter = std::clamp(At.Value, 0, 1000000);
      PendingLabel = ListLabel();
      Push(FrameOf(S));
      return;
    }
    case PSy:
    case HeadingSy:
    case DivSy:
    case BlockQuoteSy:
    case Centersy:
    case AddressSy:
    case DLSy:
    case DTSy:
    case DDSy:
    case PreSy:
    case CaptionSy:
    case FormSy:
    case HRSy:
      PopTo({PSy, HeadingSy}, {TDSy, THSy, LISy, DivSy, BlockQuoteSy, TableSy, ULSy, OLSy});
      if (S == DTSy || S == DDSy) PopTo({DTSy, DDSy}, {DLSy, TableSy, TDSy, THSy, LISy});
      // A paragraph inside a list item opens with the item's label.
      if (!(PendingLabel.size() && (S == PSy || S == HeadingSy || S == DivSy))) FlushLabel();
      ClosePara();
      if (S == HRSy) return;
      Push(FrameOf(S));
      if (S == PreSy) {
        InPre = true;
        T.KeepTabs = true;
        // A line end right after <pre> belongs to the tag.
        if (T.CurrentChar == 13) T.ReadChar();
      }
      return;
    default:
      break;
  }
  // Inline elements (and those it does not know, whose text is kept) hold formatting.
  if (S == CommandSy || S == OtherSy || S == TextSy || S == EolSy) return;
  const TFrame F = FrameOf(S);
  // Every element with an end tag is kept open, so that rules naming it as an ancestor
  // ("td span") find it.
  if (EndSymbolOf(S) != CommandSy || F.Bold >= 0 || F.Italic >= 0 || F.Underline >= 0 ||
      F.Strike >= 0 || F.VPos >= 0 || F.HalfPoints || !F.Face.empty() || F.Align ||
      S == SpanSy || S == FontSy || S == ASy)
    Push(F);
  else
    Release(std::move(PendingProps));
}

void THtmlToRtf::EndElement(Symb Start) {
  switch (Start) {
    case TitleSy:
    case StyleSy:
      DropText = false;
      return;
    case TableSy:
      EndTable();
      return;
    case TRSy:
      EndRow();
      return;
    case TDSy:
    case THSy:
      if (TableDepth == 1) {
        EndCell();
      } else {
        PopTo({TDSy, THSy}, {TableSy});
        ClosePara();
      }
      return;
    case ULSy:
    case OLSy:
    case DirSy:
    case MenuSy:
      FlushLabel();
      ClosePara();
      if (PopTo({Start}, {TableSy, TDSy, THSy}) && !Lists.empty()) Lists.pop_back();
      return;
    case LISy:
      FlushLabel();
      ClosePara();
      PopTo({LISy}, {ULSy, OLSy, DirSy, MenuSy, TableSy, TDSy, THSy});
      return;
    case PSy:
    case HeadingSy:
    case DivSy:
    case BlockQuoteSy:
    case Centersy:
    case AddressSy:
    case DLSy:
    case DTSy:
    case DDSy:
    case PreSy:
    case CaptionSy:
    case FormSy:
      FlushLabel();
      ClosePara();
      PopTo({Start}, {TableSy, TDSy, THSy});
      if (Start == PreSy) {
        InPre = false;
        T.KeepTabs = false;
      }
      return;
    default:
      PopTo({Start}, {TableSy, TDSy, THSy, TRSy});
      return;
  }
}

void THtmlToRtf::Token() {
  const Symb S = T.CurrentSymbol;
  if (S == TextSy) {
    Text(T.TextToken.S, false);
    return;
  }
  if (S == HeadingEndSy) {
    EndElement(HeadingSy);
    return;
  }
  // An end symbol names its start symbol; the start symbols have their own.
  static const std::vector<int16_t> StartOf = [] {
    std::vector<int16_t> R(SymbCount, -1);
    for (int K = 0; K < SymbCount; ++K) {
      const Symb E = EndSymbolOf(Symb(K));
      if (E != CommandSy && E != Symb(K) && R[E] < 0) R[E] = int16_t(K);
    }
    return R;
  }();
  if (StartOf[S] >= 0) {
    EndElement(Symb(StartOf[S]));
    return;
  }
  StartElement(S);
}

std::vector<uint8_t> THtmlToRtf::Convert(std::string AText, uint32_t ACodePage) {
  // Control characters (which no page shows) read as blanks.
  for (char& C : AText)
    if (C >= 0 && C < 9) C = ' ';
  T.SetText(std::move(AText), -1);
  T.CodePage = [ACodePage] { return ACodePage; };
  PStack.clear();
  PStack.push_back(std::make_unique<TProperties>());
  try {
    T.ReadChar();
    for (;;) {
      if (InPre && T.CurrentChar != '<' && T.CurrentChar != 0) {
        if (T.CurrentChar == 13) {
          LineBreak();
          T.ReadChar();
        } else if (T.CurrentChar < 9) {
          T.ReadChar();
        } else {
          T.TextToken.Clear();
          int32_t Column = 0;
          T.ReadPreText(Column);
          Text(T.TextToken.S, true);
        }
        if (OverBudget()) {
          Cut = true;
          break;
        }
        continue;
      }
      T.NextToken();
      if (T.CurrentSymbol == EofSy) break;
      Token();
      if (OverBudget()) {
        Cut = true;
        break;
      }
    }
  } catch (const std::exception&) {
    // An unclosed comment ends the document: what was read is kept.
  }
  FlushLabel();
  ClosePara();
  while (TableDepth > 0) EndTable();
  ClosePara();
  if (Warn) {
    if (MissingPictures)
      Warn(std::to_string(MissingPictures) +
           " picture(s) the embedded web document links to are not inside it: left out");
    if (UnreadPictures)
      Warn(std::to_string(UnreadPictures) +
           " picture(s) of the embedded web document are of a kind not read: left out");
    if (PicturesOverBudget)
      Warn(std::to_string(PicturesOverBudget) + " picture(s) of the embedded web document past " +
           std::to_string(kMaxPictureBytes >> 20) + " MB together (or past " +
           std::to_string(kMaxRepeatBytes >> 20) + " MB of pictures shown again): left out");
    if (RulesCut)
      Warn("the style sheets of the embedded web document hold more rules than are matched "
           "(" + std::to_string(kMaxRules) + " rules, or as many elements times rules): the "
           "rest are not applied");
    if (FlatTables)
      Warn(std::to_string(FlatTables) +
           " table(s) inside table cells of the embedded web document are given as paragraphs");
  }
  std::string Head = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}"
                     "{\\f1\\fmodern Courier New;}";
  for (size_t I = 2; I < Fonts.size(); ++I)
    Head += "{\\f" + std::to_string(I) + "\\fnil " + Fonts[I] + ";}";
  Head += "}";
  if (!Colors.empty()) {
    Head += "{\\colortbl;";
    for (TColor C : Colors)
      Head += "\\red" + std::to_string(C & 0xFF) + "\\green" + std::to_string((C >> 8) & 0xFF) +
              "\\blue" + std::to_string((C >> 16) & 0xFF) + ";";
    Head += "}";
  }
  Head += "\n";
  // The text is put together once, in the bytes the RTF reader reads.
  std::vector<uint8_t> R;
  R.reserve(Head.size() + Main.size() + 1);
  R.insert(R.end(), Head.begin(), Head.end());
  R.insert(R.end(), Main.begin(), Main.end());
  R.push_back('}');
  std::string().swap(Main);
  return R;
}

// The address of a data: picture decoded; nullopt when it is not one.
std::optional<std::string> DataUrl(const std::string& AUrl) {
  if (Lower(AUrl.substr(0, 5)) != "data:") return std::nullopt;
  const size_t Comma = AUrl.find(',');
  if (Comma == std::string::npos) return std::nullopt;
  const std::string Head = Lower(AUrl.substr(5, Comma - 5));
  const std::string_view Data = std::string_view(AUrl).substr(Comma + 1);
  if (Head.find(";base64") != std::string::npos) return DecodeBase64(Data);
  return UnescapeUrl(Data);
}

// The code page of an HTML text: a byte-order mark (UTF-16 text becomes UTF-8), the
// character set the document declares, else AFallback (0: Windows-1252).
uint32_t PrepareText(std::string& AText, uint32_t AFallback) {
  if (AText.size() >= 2 && uint8_t(AText[0]) == 0xFF && uint8_t(AText[1]) == 0xFE) {
    AText = Utf16ToUtf8(AText, false);
    return 65001;
  }
  if (AText.size() >= 2 && uint8_t(AText[0]) == 0xFE && uint8_t(AText[1]) == 0xFF) {
    AText = Utf16ToUtf8(AText, true);
    return 65001;
  }
  if (AText.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    AText.erase(0, 3);
    return 65001;
  }
  const std::string Declared = DeclaredCharset(AText);
  if (!Declared.empty()) return CodePageOfCharset(Declared);
  return AFallback ? AFallback : 1252;
}

}  // namespace

bool IsMhtChunk(const std::string& ABytes) {
  const std::string Head = Lower(ABytes.substr(0, 4096));
  return Head.find("mime-version") != std::string::npos ||
         (Head.rfind("content-type:", 0) == 0 && Head.find("multipart/") != std::string::npos);
}

bool IsHtmlChunk(const std::string& ABytes) {
  // UTF-16 text (with its byte-order mark) is looked at as UTF-8.
  const bool Wide = ABytes.size() >= 2 && ((uint8_t(ABytes[0]) == 0xFF && uint8_t(ABytes[1]) == 0xFE) ||
                                           (uint8_t(ABytes[0]) == 0xFE && uint8_t(ABytes[1]) == 0xFF));
  const std::string Bytes =
      Wide ? Utf16ToUtf8(std::string_view(ABytes).substr(0, 8192), uint8_t(ABytes[0]) == 0xFE)
           : ABytes.substr(0, 8192);
  size_t B = Bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (B < Bytes.size() && std::strchr(" \t\r\n", Bytes[B]) && Bytes[B]) ++B;
  const std::string Head = Lower(std::string_view(Bytes).substr(B, 4096));
  if (Head.find("<html") != std::string::npos || Head.find("<body") != std::string::npos ||
      Head.find("<!doctype html") != std::string::npos)
    return true;
  return !Head.empty() && Head[0] == '<' && Head.compare(0, 5, "<?xml") != 0 &&
         Head.find("schemas.openxmlformats.org") == std::string::npos &&
         Head.find("schemas.microsoft.com") == std::string::npos;
}

std::vector<uint8_t> HtmlChunkToRtf(const std::string& ABytes, bool AMht,
                                    const std::function<void(const std::string&)>& AWarn) {
  return HtmlChunkToRtf(ABytes, AMht, AWarn, THtmlChunkBudget()).Rtf;
}

THtmlChunkRtf HtmlChunkToRtf(const std::string& ABytes, bool AMht,
                             const std::function<void(const std::string&)>& AWarn,
                             const THtmlChunkBudget& ABudget) {
  THtmlToRtf C;
  C.Warn = AWarn;
  C.Budget = ABudget;
  auto Result = [&C](std::vector<uint8_t> ARtf) {
    THtmlChunkRtf R;
    R.Rtf = std::move(ARtf);
    R.Paragraphs = C.Paragraphs;
    R.Cut = C.Cut;
    return R;
  };
  // Pictures are decoded once, however often the document shows them.
  std::string DataBytes;
  std::map<const TMimePart*, std::string> Decoded;
  C.ResolveImage = [&](const std::string& U, bool& AShared) -> const std::string* {
    AShared = false;
    std::optional<std::string> D = DataUrl(U);
    if (!D) return nullptr;
    DataBytes = std::move(*D);
    return &DataBytes;
  };
  if (!AMht) {
    std::string Text = ABytes;
    const uint32_t CP = PrepareText(Text, 0);
    return Result(C.Convert(std::move(Text), CP));
  }
  const std::vector<TMimePart> Parts = ReadMime(ABytes);
  const TMimePart* Root = nullptr;
  for (const TMimePart& P : Parts)
    if (P.Type == "text/html") {
      Root = &P;
      break;
    }
  if (!Root) {
    if (AWarn) AWarn("the web archive holds no HTML document: nothing of it is read");
    return Result(C.Convert(std::string(), 1252));
  }
  // The folder of the root's address: relative picture addresses are read against it.
  const std::string RootLoc = Lower(UnescapeUrl(Root->Location));
  const std::string RootDir = RootLoc.substr(0, RootLoc.rfind('/') + 1);
  std::map<std::string, const TMimePart*> ByLocation, ById;
  // Parts by the last step of their address, for addresses given from another folder.
  std::multimap<std::string, std::string> ByName;
  auto LastStep = [](const std::string& L) { return L.substr(L.rfind('/') + 1); };
  for (const TMimePart& P : Parts) {
    if (&P == Root) continue;
    if (!P.Location.empty()) {
      const std::string L = Lower(UnescapeUrl(P.Location));
      if (ByLocation.emplace(L, &P).second) ByName.emplace(LastStep(L), L);
    }
    if (!P.Id.empty()) ById.emplace(Lower(P.Id), &P);
  }
  C.ResolveImage = [&](const std::string& AUrl, bool& AShared) -> const std::string* {
    AShared = false;
    if (std::optional<std::string> D = DataUrl(AUrl)) {
      DataBytes = std::move(*D);
      return &DataBytes;
    }
    std::string U = Lower(UnescapeUrl(AUrl));
    const TMimePart* P = nullptr;
    if (U.rfind("cid:", 0) == 0) {
      auto It = ById.find(U.substr(4));
      if (It != ById.end()) P = It->second;
    } else {
      while (U.rfind("./", 0) == 0) U.erase(0, 2);
      auto It = ByLocation.find(U);
      if (It == ByLocation.end()) It = ByLocation.find(RootDir + U);
      if (It == ByLocation.end() && !U.empty()) {
        // Last resort: a part whose address ends with the path given (looked for among
        // the parts of the same last step only).
        auto [B, E] = ByName.equal_range(LastStep(U));
        for (int32_t Tries = 0; B != E && Tries < 16; ++B, ++Tries) {
          const std::string& L = B->second;
          if (L.size() > U.size() && L.compare(L.size() - U.size(), U.size(), U) == 0 &&
              L[L.size() - U.size() - 1] == '/') {
            It = ByLocation.find(L);
            break;
          }
        }
      }
      if (It != ByLocation.end()) P = It->second;
    }
    if (!P) return nullptr;
    auto [Slot, New] = Decoded.try_emplace(P);
    if (New) Slot->second = DecodeBody(*P);
    AShared = true;
    return &Slot->second;
  };
  std::string Text = DecodeBody(*Root);
  const uint32_t CP = PrepareText(Text, CodePageOfCharset(Root->Charset));
  return Result(C.Convert(std::move(Text), CP));
}

}  // namespace vellumo::kvconv
