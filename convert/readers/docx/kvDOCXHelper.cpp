/*
 * Turns WordprocessingML and DrawingML elements into items of the Word model. GetParsedDocItem
 * picks a parser by element name, and the parsers call it again for what they hold, passing a copy
 * of the context whose depth grows as containers nest, until kMaxDocxNesting cuts the branch. The
 * context also carries the enclosing table, row and cell, whose properties must be read before
 * their content is parsed. A paragraph is filled first, then its styles are resolved, and only
 * then are hidden runs dropped. New items come back as raw pointers for the receiver to own; null
 * means there is nothing to add.
 */
#include "convert/readers/docx/kvDOCXHelper.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>

#include "convert/core/framework/kvUtils.h"
#include "convert/readers/docx/kvDOCXNamespaces.h"
#include "convert/readers/docx/kvDOCXPackage.h"
#include "convert/readers/docx/kvDOCXSymbolFaces.h"
#include "platform/fonts/SymbolFaces.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/ReaderNotes.h"
#include "platform/rtl/SafeMath.h"

namespace vellumo::kvconv {

namespace {
// Explicit-flag ordinal of a paragraph's page break before (beside espAlignment,
// espListLevel and espListId): the record states the break, on or off.
constexpr uint8_t kPageBreakBeforeStated = 2;
}  // namespace

namespace {
// Content nested past kMaxDocxNesting is left out; the batch log shows the line once a file.
void NestingCut() {
  ReaderNotice("Tables, text boxes and content controls nested more than " +
               std::to_string(kMaxDocxNesting) + " deep are left out of the DOCX document.");
}
}  // namespace

// ---------------------------------------------------------------- values

namespace docxval {

// Strict decimal reader: an optional sign, then digits to the very end, so "12pt", "1.5" and " 7"
// fail. V is written only on success, which lets callers load a default first and ignore the
// result.
bool ToInt(const std::string& S, int64_t& V) {
  // At most 18 characters, sign included, so the sum below cannot overflow: the largest value,
  // 999,999,999,999,999,999, is well inside 64 bits.
  if (S.empty() || S.size() > 18) return false;
  size_t I = (S[0] == '-' || S[0] == '+') ? 1 : 0;
  // A lone sign has no digits and is no number; without this test "-" would read as 0.
  if (I == S.size()) return false;
  int64_t R = 0;
  for (size_t J = I; J < S.size(); ++J) {
    if (S[J] < '0' || S[J] > '9') return false;
    R = R * 10 + (S[J] - '0');
  }
  V = S[0] == '-' ? -R : R;
  return true;
}

namespace {
// Brings a pixel count within 32 bits before it is rounded. The bounds of two thousand million
// stay a little inside the int32 range, so a huge length gives a huge but valid number and does
// not wrap to a negative one.
int32_t Clamp32(double V) {
  if (V > 2.0e9) return 2000000000;
  if (V < -2.0e9) return -2000000000;
  return RoundHalfEven(V);
}
}  // namespace

// A length in twips is a signed 32-bit number in the schema: a file's larger value gives the
// pixels of the largest valid one.
int32_t TwipsToPixels(int64_t V) {
  // An inch is 1440 twips and 96 pixels, so 720 twips give 48 pixels and 15 twips give 1.
  return Clamp32(static_cast<double>(ClampTo<int32_t>(V)) * 96.0 / 1440.0);
}
// An inch is 914400 EMU, so 457200 EMU give 48 pixels and 9525 EMU give 1. The input is not cut to
// 32 bits first as twips are; Clamp32 bounds the result.
int32_t EmuToPixels(int64_t V) { return Clamp32(static_cast<double>(V) * 96.0 / 914400.0); }

// An empty value means on, because a toggle such as a bold element is usually written without a
// value. The words are matched exactly, so anything not listed here, "True" included, is off.
bool IsOn(const std::string& Val) {
  return Val.empty() || Val == "true" || Val == "1" || Val == "on";
}

// Reads two hex digits per channel: "FF8000" gives red 255, green 128, blue 0. A channel whose
// digits are absent keeps the default of TkvRGBColor, a pair that is not hex gives 0, and
// characters past the sixth are ignored.
TkvRGBColor HexColor(const std::string& S) {
  auto Pair = [&](size_t I) -> uint8_t {
    if (I + 2 > S.size()) return 0;
    char* End = nullptr;
    const std::string P = S.substr(I, 2);
    // Both characters are checked before strtoul sees them, since strtoul alone would take a sign
    // or a leading space: "+5" would read as 5 where it must give 0. The casts keep isxdigit
    // defined for bytes above 127.
    if (P.size() != 2 || !std::isxdigit(static_cast<unsigned char>(P[0])) ||
        !std::isxdigit(static_cast<unsigned char>(P[1])))
      return 0;
    return static_cast<uint8_t>(std::strtoul(P.c_str(), &End, 16));
  };
  TkvRGBColor C;
  if (S.size() >= 2) C.Red = Pair(0);
  if (S.size() >= 4) C.Green = Pair(2);
  if (S.size() >= 6) C.Blue = Pair(4);
  return C;
}

// Reads a length as VML styles write it: spaces, a sign, digits with a point, then a unit. "12pt"
// gives 12 * 96 / 72 = 16 pixels and "2.54cm" gives 96; a bare number is pixels. Px is left alone
// when the result is false, which includes units that need a reference length, such as "em" or
// "%".
bool CssLengthToPixels(const std::string& S, int32_t& Px) {
  size_t I = 0;
  while (I < S.size() && S[I] == ' ') ++I;
  const size_t Start = I;
  if (I < S.size() && (S[I] == '-' || S[I] == '+')) ++I;
  // Tells a number from a lone sign or point: "-" and "." pass the scan below but hold no digit,
  // and are refused after it.
  bool Digits = false;
  while (I < S.size() && ((S[I] >= '0' && S[I] <= '9') || S[I] == '.')) {
    Digits = Digits || S[I] != '.';
    ++I;
  }
  if (!Digits) return false;
  const double V = std::strtod(S.substr(Start, I - Start).c_str(), nullptr);
  std::string Unit = S.substr(I);
  while (!Unit.empty() && Unit.back() == ' ') Unit.pop_back();
  double Factor;
  if (Unit.empty() || Unit == "px")
    Factor = 1;
  else if (Unit == "pt")
    Factor = 96.0 / 72.0;
  else if (Unit == "in")
    Factor = 96.0;
  else if (Unit == "cm")
    Factor = 96.0 / 2.54;
  else if (Unit == "mm")
    Factor = 96.0 / 25.4;
  else if (Unit == "pc")
    Factor = 16.0;
  else
    return false;
  // A long enough row of digits makes strtod return infinity. Such a length is refused here, where
  // Clamp32 would have turned it into its upper bound.
  if (!std::isfinite(V * Factor)) return false;
  Px = Clamp32(V * Factor);
  return true;
}

std::string Val(PXMLNode N) { return N.GetAttribute("w:val"); }

// Reads a plain number with no change of unit, held within 32 bits. V keeps its old value when the
// node is absent or the attribute is missing or malformed, so callers put the default in V
// beforehand.
bool IntAttr(PXMLNode N, const std::string& Name, int32_t& V) {
  int64_t X;
  if (!N || !ToInt(N.GetAttribute(Name), X)) return false;
  V = static_cast<int32_t>(std::clamp<int64_t>(X, INT32_MIN, INT32_MAX));
  return true;
}

// Like IntAttr, but turns twips into pixels. The same rule holds: on false, V is what it was, so
// two calls in a row on the same V let the second name win only where it is present and readable.
bool TwipsAttr(PXMLNode N, const std::string& Name, int32_t& V) {
  int64_t X;
  if (!N || !ToInt(N.GetAttribute(Name), X)) return false;
  V = TwipsToPixels(X);
  return true;
}

// The EMU counterpart of TwipsAttr, for DrawingML lengths; V is again untouched on failure.
bool EmuAttr(PXMLNode N, const std::string& Name, int32_t& V) {
  int64_t X;
  if (!N || !ToInt(N.GetAttribute(Name), X)) return false;
  V = EmuToPixels(X);
  return true;
}

// Three cases meet here: an absent element is off, an element without a value is on, and a stated
// value is judged by IsOn.
bool Toggle(PXMLNode N) { return N && IsOn(Val(N)); }

}  // namespace docxval

using namespace docxval;

namespace {

std::u16string Wide(const std::string& S) { return Utf8ToWide(S); }

// Names the format from the first bytes. The stream's position is put back afterwards, so a caller
// may sniff in the middle of its own reading. A null stream, one under four bytes and an unknown
// signature are all reported as BMP.
TkvImageFormat SniffImage(TStream* S) {
  if (!S || S->GetSize() < 4) return ifBMP;
  uint8_t B[4] = {};
  const int64_t Pos = S->GetPosition();
  S->SetPosition(0);
  S->Read(B, 4);
  S->SetPosition(Pos);
  if (B[0] == 0x89 && B[1] == 'P') return ifPNG;
  if (B[0] == 0xFF && B[1] == 0xD8) return ifJPEG;
  if (B[0] == 'G' && B[1] == 'I') return ifGIF;
  if ((B[0] == 'I' && B[1] == 'I') || (B[0] == 'M' && B[1] == 'M')) return ifTIFF;
  // Two starts count as a metafile, one of them tested over four bytes because a leading 1 and 0
  // alone would be too common to tell anything.
  if ((B[0] == 1 && B[1] == 0 && B[2] == 0 && B[3] == 0) || (B[0] == 0xD7 && B[1] == 0xCD))
    return ifMetafile;
  return ifBMP;
}

// Built once, on first use, and shared by all later calls. Names are case-sensitive, and "none"
// has no entry, so a run stating it gets no highlight.
const std::map<std::string, TkvRGBColor>& HighlightColors() {
  static const std::map<std::string, TkvRGBColor> M = {
      {"black", {0, 0, 0}},          {"blue", {0, 0, 255}},          {"cyan", {0, 255, 255}},
      {"darkBlue", {0, 0, 139}},     {"darkCyan", {0, 139, 139}},    {"darkGray", {169, 169, 169}},
      {"darkGreen", {0, 100, 0}},    {"darkMagenta", {128, 0, 128}}, {"darkRed", {139, 0, 0}},
      {"darkYellow", {128, 128, 0}}, {"green", {0, 255, 0}},         {"lightGray", {211, 211, 211}},
      {"magenta", {255, 0, 255}},    {"red", {255, 0, 0}},           {"white", {255, 255, 255}},
      {"yellow", {255, 255, 0}},
  };
  return M;
}

// Out takes the value Map gives Key; unknown keys change nothing.
template <typename T>
void Lookup(const std::map<std::string, T>& Map, const std::string& Key, T& Out) {
  auto It = Map.find(Key);
  if (It != Map.end()) Out = It->second;
}

// One axis of a floating drawing's position ("wp:positionH" or "wp:positionV"): what it is
// relative to, its offset (EMU) and its alignment (Other for a word not known, None without
// one). A percentage offset (thousandths of a percent of the length of what the position is
// relative to) goes to Share in place of the offset.
template <typename TRel, typename TAlign>
void ReadAxis(PXMLNode P, const std::map<std::string, TRel>& From,
              const std::map<std::string, TAlign>& Aligns, TAlign Other, TAlign None, int32_t& Pos,
              TRel& Rel, TAlign& Align, const char* AShareName, int32_t& Share) {
  // Without the position element nothing is written: offset, reference, alignment and share all
  // keep what the caller passed in.
  if (!P) return;
  Lookup(From, P.GetAttribute("relativeFrom"), Rel);
  int64_t Off;
  if (PXMLNode O = P.FindChild("wp:posOffset"); O && ToInt(O.NodeValue(), Off))
    Pos = EmuToPixels(Off);
  // Within a thousand times what it is relative to: further is off any page.
  if (PXMLNode O = P.FindChild(AShareName);
      O && ToInt(O.NodeValue(), Off) && Off >= -100000000 && Off <= 100000000) {
    // The share is in thousandths of a percent, so 50000 is half of the reference length, and the
    // bound of 100,000,000 is 100,000 percent, a thousand times that length.
    Share = int32_t(Off);
    // A share replaces the offset. An offset read just above would otherwise be left in Pos beside
    // it and both would be in force.
    Pos = 0;
  }
  // Reset before the child is looked for, so an axis without an alignment ends as None whatever
  // the caller held. With the child present, Other stands until a known word replaces it.
  Align = None;
  if (PXMLNode Al = P.FindChild("wp:align")) {
    Align = Other;
    Lookup(Aligns, Al.NodeValue(), Align);
  }
}

// A floating drawing's position on one axis: the anchor's own child, else the one of the
// first choice of an alternate content around it whose needs this reader understands, else
// that of its fallback.
PXMLNode PositionOf(PXMLNode AAnchor, const std::string& AName) {
  // The anchor's own child wins, so an alternate content beside it is looked at only when the
  // plain position is missing.
  if (PXMLNode P = AAnchor.FindChild(AName)) return P;
  for (PXMLNode C = AAnchor.FirstElement(); C; C = C.NextElement()) {
    if (C.NodeName() != "mc:AlternateContent") continue;
    for (PXMLNode Ch = C.FirstElement(); Ch; Ch = Ch.NextElement())
      if (Ch.NodeName() == "mc:Choice" && DocxRequiresUnderstood(Ch.GetAttribute("Requires")))
        if (PXMLNode P = Ch.FindChild(AName)) return P;
    // The chained lookup depends on FindChild of an absent node giving an absent node, so an
    // alternate content without a fallback simply moves the loop on to the next one.
    if (PXMLNode P = C.FindChild("mc:Fallback").FindChild(AName)) return P;
  }
  return {};
}

// An empty key list matches every name; Walk then collects all elements, or just the start node
// when it does not enter its matches.
bool Matches(const std::string& Name, const std::vector<std::string>& Keys) {
  if (Keys.empty()) return true;
  for (const std::string& K : Keys)
    if (K == Name) return true;
  return false;
}

// A paragraph's w:framePr. Positions and sizes are clamped to a page's reach.
std::unique_ptr<TkvParagraphFrame> GetParagraphFrame(PXMLNode C) {
  // Each attribute is read on its own, and one that is missing or not understood leaves the
  // default of TkvParagraphFrame standing. Both drop cap words set DropCap; "margin" also sets
  // InMargin.
  auto F = std::make_unique<TkvParagraphFrame>();
  const std::string Drop = C.GetAttribute("w:dropCap");
  F->DropCap = Drop == "drop" || Drop == "margin";
  F->InMargin = Drop == "margin";
  int32_t V = 0;
  // A drop cap of 0 or of hundreds of lines would upset the layout, so the count is held to 1 to
  // 10.
  if (IntAttr(C, "w:lines", V)) F->Lines = std::clamp(V, 1, 10);
  auto Length = [&C](const char* Name, int32_t& Out) {
    int32_t L = 0;
    // The limit applies to the pixels after conversion, not to the twips: 20000 pixels are a
    // little over 208 inches either way.
    if (TwipsAttr(C, Name, L)) Out = std::clamp(L, -20000, 20000);
  };
  Length("w:x", F->X);
  Length("w:w", F->Width);
  // The shared reader lets negative lengths through because a position may be negative; a width
  // may not, so it is raised to 0 here, and the horizontal gap below likewise.
  F->Width = std::max(F->Width, 0);
  Length("w:hSpace", F->HSpace);
  F->HSpace = std::max(F->HSpace, 0);
  const std::string Anchor = C.GetAttribute("w:hAnchor");
  // Text is the anchor for a missing attribute as well as for an unknown word; the vertical anchor
  // below follows the same rule.
  F->HAnchor = Anchor == "page"     ? TkvParagraphFrame::faPage
               : Anchor == "margin" ? TkvParagraphFrame::faMargin
                                    : TkvParagraphFrame::faText;
  static const std::pair<const char*, TkvParagraphFrame::TXAlign> Aligns[] = {
      {"left", TkvParagraphFrame::fxLeft},       {"center", TkvParagraphFrame::fxCenter},
      {"right", TkvParagraphFrame::fxRight},     {"inside", TkvParagraphFrame::fxInside},
      {"outside", TkvParagraphFrame::fxOutside},
  };
  const std::string X = C.GetAttribute("w:xAlign");
  for (const auto& [Name, A] : Aligns)
    if (X == Name) F->XAlign = A;
  Length("w:y", F->Y);
  const std::string VAnchor = C.GetAttribute("w:vAnchor");
  F->VAnchor = VAnchor == "page"     ? TkvParagraphFrame::faPage
               : VAnchor == "margin" ? TkvParagraphFrame::faMargin
                                     : TkvParagraphFrame::faText;
  static const std::pair<const char*, TkvParagraphFrame::TYAlign> YAligns[] = {
      {"top", TkvParagraphFrame::fyTop},       {"center", TkvParagraphFrame::fyCenter},
      {"bottom", TkvParagraphFrame::fyBottom}, {"inside", TkvParagraphFrame::fyInside},
      {"outside", TkvParagraphFrame::fyOutside}, {"inline", TkvParagraphFrame::fyInline},
  };
  const std::string Y = C.GetAttribute("w:yAlign");
  for (const auto& [Name, A] : YAligns)
    if (Y == Name) F->YAlign = A;
  static const std::pair<const char*, TkvParagraphFrame::TWrap> Wraps[] = {
      {"notBeside", TkvParagraphFrame::fwNotBeside}, {"around", TkvParagraphFrame::fwAround},
      {"none", TkvParagraphFrame::fwNone},           {"tight", TkvParagraphFrame::fwTight},
      {"through", TkvParagraphFrame::fwThrough},
  };
  const std::string Wrap = C.GetAttribute("w:wrap");
  for (const auto& [Name, W] : Wraps)
    if (Wrap == Name) F->Wrap = W;
  return F;
}

// A table's or a cell's w:shd: the pattern colour at the pattern's share over the fill.
// A clear pattern on an automatic fill stays a white fill, as it was read before patterns
// were mixed (it hides the shading of a table style).
template <class TProps>
void ReadTableShading(PXMLNode C, TProps& P) {
  // Serves tables and cells alike through SetFillColor. When ShadingColorOf yields no colour, a
  // stated fill becomes white, but with no fill attribute or with pattern "nil" nothing is set,
  // which leaves room for the shading of a style.
  const std::string Pattern = C.GetAttribute("w:val"), Fill = C.GetAttribute("w:fill");
  TkvRGBColor Color;
  if (ShadingColorOf(Pattern, C.GetAttribute("w:color"), Fill, Color))
    P.SetFillColor(Color);
  else if (Pattern != "nil" && !Fill.empty())
    P.SetFillColor(TkvRGBColor{255, 255, 255});
}

}  // namespace

// The pool is kept as a bare pointer and not owned. It has to outlive the table properties made
// here, because their border maps point into it.
TkvDOCXHelperFunctions::TkvDOCXHelperFunctions(std::vector<std::unique_ptr<TkvBorder>>* ABorderPool)
    : FBorderPool(ABorderPool) {}

// ---------------------------------------------------------------- node searches

std::vector<PXMLNode> TkvDOCXHelperFunctions::GetElements(PXMLNode AElement,
                                                          const std::string& ATag) {
  // Looks at direct children only; an element wrapped in a content control is not found. Use
  // WrappedChildren where such wrappers may occur.
  std::vector<PXMLNode> R;
  for (PXMLNode N = AElement.FirstElement(); N; N = N.NextElement())
    if (N.NodeName() == ATag) R.push_back(N);
  return R;
}

namespace {
// Depth-first walk in document order without recursion; Descend decides per matched node.
void Walk(PXMLNode ANode, const std::vector<std::string>& Keys, std::vector<PXMLNode>& Out,
          bool IntoMatches) {
  // The start node is tested like the rest, so a search that begins on a matching element returns
  // that element too. An absent start node adds nothing.
  if (!ANode) return;
  std::vector<PXMLNode> Stack{ANode};
  while (!Stack.empty()) {
    PXMLNode N = Stack.back();
    Stack.pop_back();
    // Text and comment nodes are passed over here, so callers receive elements only.
    if (N->NodeType != kvxml::ntElement) continue;
    const bool Hit = Matches(N.NodeName(), Keys);
    if (Hit) Out.push_back(N);
    // Without IntoMatches the walk stops at a match and what lies inside stays unlisted; siblings
    // of the match are still visited.
    if (Hit && !IntoMatches) continue;
    // Children go on the stack last to first, so the first child is popped first and the results
    // keep document order.
    for (int32_t I = N->ChildNodes.Count() - 1; I >= 0; --I)
      Stack.push_back(PXMLNode(N->ChildNodes.Get(I)));
  }
}
}  // namespace

// Lists matches at every depth, also one inside another: for a table within a table both are
// returned.
void TkvDOCXHelperFunctions::GetDescendants(PXMLNode ANode,
                                            const std::vector<std::string>& AKeyWords,
                                            std::vector<PXMLNode>& AReturnList) {
  Walk(ANode, AKeyWords, AReturnList, true);
}

// Lists outermost matches only. GetTableCell depends on this: the paragraphs of a nested table
// belong to that table and must not show up in the outer cell as well.
void TkvDOCXHelperFunctions::GetNodes(PXMLNode ANode, const std::vector<std::string>& AKeyWords,
                                      std::vector<PXMLNode>& AReturnList) {
  Walk(ANode, AKeyWords, AReturnList, false);
}

// Stops at the first match in document order, the start node included. An absent node in gives an
// absent node out, so calls can be chained without a test in between.
PXMLNode TkvDOCXHelperFunctions::FirstDescendant(PXMLNode ANode, const std::string& AName) {
  if (!ANode) return PXMLNode();
  std::vector<PXMLNode> Stack{ANode};
  while (!Stack.empty()) {
    PXMLNode N = Stack.back();
    Stack.pop_back();
    if (N->NodeType != kvxml::ntElement) continue;
    if (N.NodeName() == AName) return N;
    for (int32_t I = N->ChildNodes.Count() - 1; I >= 0; --I)
      Stack.push_back(PXMLNode(N->ChildNodes.Get(I)));
  }
  return PXMLNode();
}

// Returns the children with the tags asked for as if the content controls and custom XML elements
// around them were not there, in document order. Elements that are neither wanted nor wrappers are
// dropped unless AKeepOthers is set, and they are not searched inside.
std::vector<PXMLNode> TkvDOCXHelperFunctions::WrappedChildren(
    PXMLNode AParent, const std::vector<std::string>& ATags, bool AKeepOthers) {
  std::vector<PXMLNode> R;
  if (!AParent) return R;
  // An explicit stack of sibling cursors: no recursion, whatever the nesting.
  std::vector<PXMLNode> Stack{AParent.FirstElement()};
  while (!Stack.empty()) {
    PXMLNode C = Stack.back();
    if (!C) {
      Stack.pop_back();
      continue;
    }
    // The cursor moves on before the child is dealt with. A wrapper pushes a new cursor on top,
    // and when that one runs out the walk resumes here at the wrapper's next sibling; without the
    // step it would enter the same wrapper for ever.
    Stack.back() = C.NextElement();
    const std::string& N = C.NodeName();
    if (std::find(ATags.begin(), ATags.end(), N) != ATags.end()) {
      R.push_back(C);
    } else if (N == "w:sdt" || N == "w:customXml") {
      // The stack size is the wrapper depth plus one: it is 1 at the top level, so exactly
      // kMaxDocxNesting wrappers may be entered inside one another before the notice is given.
      if (Stack.size() <= static_cast<size_t>(kMaxDocxNesting)) {
        // A content control keeps its content in a child of its own, while a custom XML element
        // holds it directly, next to its properties.
        PXMLNode Inner = N == "w:sdt" ? C.FindChild("w:sdtContent") : C;
        if (Inner) Stack.push_back(Inner.FirstElement());
      } else {
        NestingCut();
      }
    } else if (AKeepOthers && N != "w:sdtPr" && N != "w:sdtEndPr" && N != "w:customXmlPr") {
      // The wrappers' own property elements are excluded above because they describe the wrapper
      // and hold nothing to show.
      R.push_back(C);
    }
  }
  return R;
}

// Appends to AItems and does not clear it. The items are new and unowned until the caller takes
// them; a paragraph that is hidden as a whole gives null and leaves no gap.
void TkvDOCXHelperFunctions::ReadBlockItems(PXMLNode AParent, const TkvDOCXContext& Ctx,
                                            std::vector<TkvDocItem*>& AItems) {
  for (PXMLNode C : WrappedChildren(AParent, {"w:p", "w:tbl"}))
    if (TkvDocItem* Item = GetParsedDocItem(C, Ctx)) AItems.push_back(Item);
}

// ---------------------------------------------------------------- property readers

std::unique_ptr<TkvBorder> TkvDOCXHelperFunctions::GetBorder(PXMLNode E) {
  // A null result means that no border was stated, which is different from a border of width 0,
  // stated as none.
  if (!E) return nullptr;
  auto B = std::make_unique<TkvBorder>();
  const std::string Color = E.GetAttribute("w:color");
  if (Color == "auto")
    B->Color = TkvRGBColor{0, 0, 0};
  else if (!Color.empty())
    B->Color = HexColor(Color);
  int64_t Sz;
  // Eighths of a point whatever the value, into the model's whole points, rounded up (as
  // the DOC reader does): the layout turns points into pixels when it draws the rule, so a
  // 3/4-point rule (6) is 1 point, not the 2 pixels that would be drawn 2 points wide.
  if (ToInt(E.GetAttribute("w:sz"), Sz) && Sz >= 0 && Sz < 100000)
    B->BorderWidth = static_cast<int32_t>(std::ceil(Sz / 8.0));
  int64_t Space;
  // Points, as the model holds them.
  if (ToInt(E.GetAttribute("w:space"), Space) && Space >= 0 && Space < 100000)
    B->space = static_cast<int32_t>(Space);
  // A word in neither list, or no attribute, leaves Shadow at the default of TkvBorder.
  const std::string Shadow = E.GetAttribute("w:shadow");
  if (Shadow == "true" || Shadow == "1" || Shadow == "TRUE" || Shadow == "on")
    B->Shadow = true;
  else if (Shadow == "false" || Shadow == "0" || Shadow == "False" || Shadow == "off")
    B->Shadow = false;
  const std::string V = Val(E);
  // Comes after the width was read, so that "none" wins over a size written beside it. A paragraph
  // side goes one step further and turns this 0 into -1.
  if (V == "none" || V == "nil") B->BorderWidth = 0;
  // The styles drawn with two lines; any other style is drawn with one.
  static const std::pair<const char*, TkvBorderLines> kTwoLines[] = {
      {"double", blDouble},
      {"thinThickSmallGap", blThinThickSmallGap},
      {"thinThickMediumGap", blThinThickMediumGap},
      {"thinThickLargeGap", blThinThickLargeGap},
      {"thickThinSmallGap", blThickThinSmallGap},
      {"thickThinMediumGap", blThickThinMediumGap},
      {"thickThinLargeGap", blThickThinLargeGap}};
  for (const auto& [Name, Lines] : kTwoLines)
    if (V == Name) B->Lines = Lines;
  return B;
}

// A side counts as stated as soon as its element is there. StatedSides carries that to the style
// merge, since a margin of 0 and a margin not given look the same in the numbers.
std::unique_ptr<TkvMargin> TkvDOCXHelperFunctions::GetMargins(PXMLNode N) {
  if (!N) return nullptr;
  auto M = std::make_unique<TkvMargin>();
  M->StatedSides = 0;  // the sides named below; the others come from the style beneath
  for (PXMLNode C = N.FirstElement(); C; C = C.NextElement()) {
    int32_t W = 0;
    // W stays 0 when the width is missing or unreadable, and the side is still marked as stated.
    // The type attribute is not consulted: the number is taken as twips.
    TwipsAttr(C, "w:w", W);
    const std::string& Name = C.NodeName();
    if (Name == "w:top") {
      M->Top = W;
      M->StatedSides |= msTop;
    } else if (Name == "w:left" || Name == "w:start") {
      M->Left = W;
      M->StatedSides |= msLeft;
    } else if (Name == "w:bottom") {
      M->Bottom = W;
      M->StatedSides |= msBottom;
    } else if (Name == "w:right" || Name == "w:end") {
      M->Right = W;
      M->StatedSides |= msRight;
    }
  }
  return M;
}

// Flags are switched on and not off, so R may already hold regions from elsewhere and the result
// is the union.
void TkvDOCXHelperFunctions::GetCnfStyle(PXMLNode N, TkvRegionFlags& R) {
  if (!N) return;
  static const std::pair<const char*, TkvTableRegions> Map[] = {
      {"w:oddVBand", trBandedColumns},
      {"w:evenVBand", trEvenColumnBanding},
      {"w:oddHBand", trBandedRows},
      {"w:evenHBand", trEvenRowBanding},
      {"w:firstRow", trFirstRow},
      {"w:lastRow", trLastRow},
      {"w:firstColumn", trFirstColumn},
      {"w:lastColumn", trLastColumn},
      {"w:firstRowFirstColumn", trTopLeft},
      {"w:firstRowLastColumn", trTopRight},
      {"w:lastRowFirstColumn", trBottomLeft},
      {"w:lastRowLastColumn", trBottomRight},
  };
  for (const auto& [Name, Region] : Map) {
    const std::string V = N.GetAttribute(Name);
    if (V == "true" || V == "1" || V == "on") R[Region] = true;
  }
}

// Unknown words for the kind or the leader leave the defaults of TkvTab. A "clear" stop is kept as
// an entry of its own, so that whoever merges the tabs can see that a stop is taken away at that
// position.
std::unique_ptr<TkvTab> TkvDOCXHelperFunctions::GetTab(PXMLNode E) {
  if (!E) return nullptr;
  auto T = std::make_unique<TkvTab>();
  const std::string V = Val(E);
  if (V == "center")
    T->TabStopValue = tsvCenter;
  else if (V == "bar")
    T->TabStopValue = tsvBar;
  else if (V == "clear")
    T->TabStopValue = tsvClear;
  else if (V == "decimal")
    T->TabStopValue = tsvDecimal;
  else if (V == "end" || V == "right")
    T->TabStopValue = tsvEnd;
  else if (V == "num")
    T->TabStopValue = tsvNum;
  else if (V == "start" || V == "left")
    T->TabStopValue = tsvStart;
  TwipsAttr(E, "w:pos", T->Position);
  const std::string L = E.GetAttribute("w:leader");
  if (L == "dot")
    T->LeadingChar = tscDot;
  else if (L == "heavy")
    T->LeadingChar = tscHeavy;
  else if (L == "hyphen")
    T->LeadingChar = tscHyphen;
  else if (L == "middleDot")
    T->LeadingChar = tscMiddleDot;
  else if (L == "none")
    T->LeadingChar = tscNone;
  else if (L == "underscore")
    T->LeadingChar = tscUnderscore;
  return T;
}

// Merges one rFonts element into P. A theme reference that resolves beats a literal name in the
// same element. For the single font name the order is ascii, then hAnsi, then what P already had:
// ascii Arial with hAnsi Calibri gives the name Arial, with ASCII and ANSI kept apart.
void TkvDOCXHelperFunctions::GetRunFonts(PXMLNode N, TkvDocumentMediator* M, TkvRunProperties& P) {
  if (!N || N.NodeName() != "w:rFonts") return;
  auto Theme = [&](const std::string& V) -> std::string {
    if (!M) return "";
    const std::map<std::string, TkvThemeFont>* G = nullptr;
    // A prefix test: "majorHAnsi", "majorBidi" and "majorEastAsia" all lead to the major group,
    // and from there to its latin typeface. No mediator, no group or no latin entry gives an empty
    // string, and the literal name is then tried.
    if (V.rfind("major", 0) == 0)
      G = &M->MajorFontGroup;
    else if (V.rfind("minor", 0) == 0)
      G = &M->MinorFontGroup;
    if (!G) return "";
    auto It = G->find("latin");
    return It == G->end() ? "" : It->second.Typeface;
  };
  std::string Name = P.GetFontName();
  const std::string CsTheme = Theme(N.GetAttribute("w:cstheme"));
  // The complex script name differs from the two below: a literal name is taken only where P has
  // none yet, while a theme name replaces what is there.
  P.CS = !CsTheme.empty() ? CsTheme : (P.CS.empty() ? N.GetAttribute("w:cs") : P.CS);
  std::string A = Theme(N.GetAttribute("w:asciiTheme"));
  if (A.empty()) A = N.GetAttribute("w:ascii");
  if (!A.empty()) {
    P.ASCII = A;
    Name = A;
  }
  std::string H = Theme(N.GetAttribute("w:hAnsiTheme"));
  if (H.empty()) H = N.GetAttribute("w:hAnsi");
  if (!H.empty()) {
    P.ANSI = H;
    // hAnsi names the run only when the element gave no ascii font; ANSI itself is set either way.
    if (A.empty()) Name = H;
  }
  const std::string E = Theme(N.GetAttribute("w:eastAsiaTheme"));
  if (!E.empty())
    P.EastAsia = E;
  else if (P.EastAsia.empty())
    P.EastAsia = N.GetAttribute("w:eastAsia");
  // Saved before SetFontName is called, which would otherwise overwrite both with the one name.
  const std::string Ascii = P.ASCII, Ansi = P.ANSI;
  if (!Name.empty()) P.SetFontName(Name);
  // SetFontName sets all three names; the two kept apart are put back.
  P.ASCII = Ascii;
  P.ANSI = Ansi;
}

// A null element gives null, meaning no direct formatting. The SetExplicitly flags mark what the
// element really states, so that a stated "off" can be told from a property left unsaid when
// styles are resolved.
std::unique_ptr<TkvRunProperties> TkvDOCXHelperFunctions::GetRunProperties(PXMLNode E,
                                                                           TkvDocumentMediator* M) {
  if (!E) return nullptr;
  auto P = std::make_unique<TkvRunProperties>();
  for (PXMLNode C = E.FirstElement(); C; C = C.NextElement()) {
    const std::string& N = C.NodeName();
    const std::string V = Val(C);
    if (N == "w:bdr") {
      P->RunBorder = GetBorder(C);
    } else if (N == "w:vertAlign") {
      // Any other word, such as "baseline", lifts a run back out of a raised or lowered style; an
      // empty value changes nothing.
      if (V == "superscript")
        P->TextAlignment = taSuperscript;
      else if (V == "subscript")
        P->TextAlignment = taSubscript;
      else if (!V.empty())
        P->TextAlignment = taBaseline;
    } else if (N == "w:tab") {
      P->Tab = true;
    } else if (N == "w:sz") {
      int64_t Half;
      // Sizes are written in half points, so the bound of 3276 is 1638 points. Halves round to the
      // even number: 21 becomes 10 points and 23 becomes 12. A value out of range is ignored and
      // not marked as explicit, so the inherited size stays.
      if (ToInt(V, Half) && Half > 0 && Half <= 3276) {
        P->FontSize = RoundHalfEven(Half / 2.0);
        P->SetExplicitly(esvFontSize);
      }
    } else if (N == "w:caps") {
      P->Caps = Toggle(C);
    } else if (N == "w:b" || N == "w:i" || N == "w:strike" || N == "w:u") {
      // Underline needs its own test: its value is a line style, so "single", "wave" and an empty
      // value all mean on, while bold, italic and strike are on only for the words IsOn knows.
      const bool IsU = N == "w:u";
      const bool On =
          IsU ? (V != "none" && V != "0" && V != "false" && V != "off") : (V != "none" && IsOn(V));
      const TkvFontStyle S = N == "w:b"   ? fsBold
                             : N == "w:i" ? fsItalic
                             : IsU        ? fsUnderline
                                          : fsStrikeOut;
      const uint8_t Flag = N == "w:b"   ? esvBold
                           : N == "w:i" ? esvItalic
                           : IsU        ? esvUnderline
                                        : esvStrikeOut;
      if (On)
        P->FontStyle.Include(S);
      else
        P->FontStyle.Exclude(S);
      // Set for on and off alike; otherwise a run that switches bold off could not override a bold
      // style.
      P->SetExplicitly(Flag);
    } else if (N == "w:rFonts") {
      GetRunFonts(C, M, *P);
    } else if (N == "w:color") {
      if (!V.empty()) {
        // "auto" changes no colour but is still marked as explicit, so the run does not pick up a
        // colour from its style.
        if (V != "auto") P->Brush->Color = HexColor(V);
        P->SetExplicitly(esvTextColor);
      }
    } else if (N == "w:highlight") {
      // An unknown name and "none" are not found, and IsHighLightColor stays as it was.
      auto It = HighlightColors().find(V);
      if (It != HighlightColors().end()) {
        P->IsHighLightColor = true;
        P->SetHighLightColor(It->second);
      }
    } else if (N == "w:rStyle") {
      P->StyleID = V;
    } else if (N == "w:dstrike") {
      P->DoubleStrikeOut = Toggle(C);
      P->SetExplicitly(esvDoubleStrikeOut);
    } else if (N == "w:emboss") {
      P->Emboss = Toggle(C);
      P->SetExplicitly(esvEmboss);
    } else if (N == "w:imprint") {
      P->Engrave = Toggle(C);
      P->SetExplicitly(esvEngrave);
    } else if (N == "w:spacing") {
      // Twips added after every character (condensed below 0), within the range Word
      // offers.
      int64_t Twips;
      if (ToInt(C.GetAttribute("w:val"), Twips)) {
        // A point, 20 twips, rounds to 1 pixel, and 7 twips round to 0. The bound of 31680 twips
        // is 2112 pixels either way.
        P->WordSpace = TwipsToPixels(std::clamp<int64_t>(Twips, -31680, 31680));
        P->SetExplicitly(esvCharacterSpacing);
      }
    } else if (N == "w:vanish") {
      // Stated either way: off lets a run show what its style hides.
      P->Hidden = Toggle(C);
      P->SetExplicitly(esvHidden);
    }
  }
  return P;
}

// Reads the properties in the order they stand in the element, so of two equal elements the later
// one takes effect. Nothing is inherited here; ParseParagraph has the styles applied once the
// content is read.
std::unique_ptr<TkvParagraphProperties> TkvDOCXHelperFunctions::GetParagraphProperties(
    PXMLNode E, TkvDocumentMediator* M) {
  if (!E) return nullptr;
  auto P = std::make_unique<TkvParagraphProperties>();
  for (PXMLNode C = E.FirstElement(); C; C = C.NextElement()) {
    const std::string& N = C.NodeName();
    const std::string V = Val(C);
    if (N == "w:pageBreakBefore") {
      // Stated, even as "0": a style's or paragraph's "0" takes away the break of its base.
      P->PageBreakBefore = Toggle(C);
      P->ExplicitlySetParaProperties |= uint16_t(1u << kPageBreakBeforeStated);
    } else if (N == "w:pStyle") {
      P->StyleID = V;
    } else if (N == "w:ind") {
      // The newer names start and end are read first and left and right after them, so where both
      // are given the latter win. A missing attribute leaves the value of the call before.
      TwipsAttr(C, "w:start", P->LeftIndent);
      TwipsAttr(C, "w:left", P->LeftIndent);
      TwipsAttr(C, "w:end", P->RightIndent);
      TwipsAttr(C, "w:right", P->RightIndent);
      TwipsAttr(C, "w:hanging", P->Hanging);
      TwipsAttr(C, "w:firstLine", P->FirstLineIndent);
    } else if (N == "w:jc") {
      if (!V.empty()) {
        // Starts from the present alignment, so an unknown word sets that same value again and
        // does not fall back to left.
        TkvHAlignment A = P->GetHAlignment();
        if (V == "both" || V == "distribute")
          A = haJustify;
        else if (V == "center")
          A = haCenter;
        else if (V == "end" || V == "right")
          A = haRight;
        else if (V == "numTab" || V == "start" || V == "left")
          A = haLeft;
        P->SetHAlignment(A);
      }
    } else if (N == "w:contextualSpacing") {
      P->ContextualSpace = Toggle(C);
    } else if (N == "w:spacing") {
      // Spacing in lines ("w:beforeLines", hundredths of a line) is left aside: the twips
      // values stand.
      TwipsAttr(C, "w:after", P->SpaceAfter);
      TwipsAttr(C, "w:before", P->SpaceBefore);
      // Kept as written and not turned into pixels, because its unit depends on the rule: 240ths
      // of a line under "auto", twips otherwise. With "auto", 360 is one and a half lines.
      IntAttr(C, "w:line", P->LineSpacing);
      const std::string R = C.GetAttribute("w:lineRule");
      if (R == "auto")
        P->LineSpacingRule = srAuto;
      else if (R == "exact")
        P->LineSpacingRule = srExact;
      else if (R == "atLeast")
        P->LineSpacingRule = srAtleast;
    } else if (N == "w:bidi") {
      P->BiDi = Toggle(C) ? 1 : 0;
    } else if (N == "w:keepLines") {
      P->KeepLinesTogetherInSamePage = Toggle(C);
    } else if (N == "w:numPr") {
      // The flags are raised only for a number that could be read. A list id of 0 counts as stated
      // too, so it can take a paragraph out of the list its style gives.
      if (IntAttr(C.FindChild("w:ilvl"), "w:val", P->NumberLevel))
        P->ExplicitlySetParaProperties |= uint16_t(1u << espListLevel);
      if (IntAttr(C.FindChild("w:numId"), "w:val", P->NumberID))
        P->ExplicitlySetParaProperties |= uint16_t(1u << espListId);
    } else if (N == "w:rPr") {
      // These are the properties of the paragraph mark, not of the text. DropHiddenRuns looks at
      // them to decide whether an emptied paragraph goes as well.
      P->RunProperties = GetRunProperties(C, M);
    } else if (N == "w:tabs") {
      for (PXMLNode T : GetElements(C, "w:tab"))
        if (auto Tab = GetTab(T)) P->GetTabs().push_back(std::move(Tab));
    } else if (N == "w:shd") {
      SetParagraphShading(*P, C.GetAttribute("w:val"), C.GetAttribute("w:color"), C.GetAttribute("w:fill"));
    } else if (N == "w:framePr") {
      P->Frame = GetParagraphFrame(C);
    } else if (N == "w:pBdr") {
      // A side stated as no line has a negative width: it takes away the side a style
      // gives and is never drawn.
      auto Side = [&](const char* Name) {
        // An absent side yields a null border and stays open for the style, in contrast to the -1
        // of a side stated as none.
        PXMLNode S = C.FindChild(Name);
        std::unique_ptr<TkvBorder> R = GetBorder(S);
        if (R && (Val(S) == "none" || Val(S) == "nil")) R->BorderWidth = -1;
        return R;
      };
      // The border object is made even when no side is found in it; a reader has to test each side
      // for null.
      auto B = std::make_unique<TkvParaBorder>();
      B->Top = Side("w:top");
      B->Bottom = Side("w:bottom");
      B->Left = Side("w:left");
      B->Right = Side("w:right");
      B->Bar = Side("w:bar");
      B->Between = Side("w:between");
      P->ParaBorder = std::move(B);
    }
  }
  return P;
}

// The pool owns the borders and Out receives plain pointers. They stay valid while the pool grows,
// since growth moves the unique_ptr objects and not the borders they hold. "start" and "end" are
// filed under left and right.
void TkvDOCXHelperFunctions::ReadBorders(PXMLNode G, std::map<TkvBorderType, TkvBorder*>& Out) {
  static const std::pair<const char*, TkvBorderType> Sides[] = {
      {"w:top", TkvBorderType::Top},         {"w:bottom", TkvBorderType::Bottom},
      {"w:left", TkvBorderType::Left},       {"w:start", TkvBorderType::Left},
      {"w:right", TkvBorderType::Right},     {"w:end", TkvBorderType::Right},
      {"w:insideH", TkvBorderType::InsideH}, {"w:insideV", TkvBorderType::InsideV},
  };
  for (PXMLNode C = G.FirstElement(); C; C = C.NextElement())
    for (const auto& [Name, Side] : Sides)
      if (C.NodeName() == Name) {
        FBorderPool->push_back(GetBorder(C));
        Out[Side] = FBorderPool->back().get();  // a side given twice: the later stands
      }
}

namespace {
// A missing or unknown type is automatic. ForNil lets the caller choose what "nil" means: no width
// for a table, automatic for a cell or for cell spacing.
TkvWidthType WidthTypeOf(const std::string& T, TkvWidthType ForNil) {
  if (T == "dxa") return wtUnits;
  if (T == "pct") return wtPercent;
  if (T == "nil") return ForNil;
  return wtAuto;
}

// "w:w" with "w:type": twips become pixels; a percentage is kept in fiftieths of a percent
// (a value written with "%" is read as such).
void ReadWidth(PXMLNode N, int32_t& W, TkvWidthType& Type, TkvWidthType ForNil) {
  const std::string T = N.GetAttribute("w:type");
  // The type is written even when the number below cannot be read, so a width can change its type
  // and keep its old value.
  Type = WidthTypeOf(T, ForNil);
  std::string S = N.GetAttribute("w:w");
  int64_t X;
  if (!S.empty() && S.back() == '%') {
    double Pct = std::strtod(S.c_str(), nullptr);
    // The percent sign decides, whatever the type attribute says: "50%" is stored as 2500
    // fiftieths and marked as a percentage. Outside 0 to 1000 percent both the value and that mark
    // are left out.
    if (std::isfinite(Pct) && Pct >= 0 && Pct <= 1000) {
      W = RoundHalfEven(Pct * 50);
      Type = wtPercent;
    }
    return;
  }
  if (!ToInt(S, X)) return;
  // Twips may be negative and keep their sign. Percentages and automatic widths are stored as
  // written, raised to 0 when negative: 5000 under "pct" is the full width.
  W = Type == wtUnits ? TwipsToPixels(X)
                      : static_cast<int32_t>(std::clamp<int64_t>(X, 0, INT32_MAX));
}
}  // namespace

// Also reads the exceptions a row makes to its table's properties, so it must not assume that E
// belongs to the table as a whole. Fields not named in E keep the model's defaults.
std::unique_ptr<TkvTableProperties> TkvDOCXHelperFunctions::GetTableProperties(PXMLNode E) {
  if (!E) return nullptr;
  auto P = std::make_unique<TkvTableProperties>();
  for (PXMLNode C = E.FirstElement(); C; C = C.NextElement()) {
    const std::string& N = C.NodeName();
    const std::string V = Val(C);
    if (N == "w:tblCaption") {
      P->TableCaption = V;
    } else if (N == "w:jc") {
      if (V == "center")
        P->TableAlignment = haCenter;
      else if (V == "start" || V == "left")
        P->TableAlignment = haLeft;
      else if (V == "end" || V == "right")
        P->TableAlignment = haRight;
    } else if (N == "w:tblpPr") {
      // The mere presence of this element makes the table float, also when no position is given in
      // it. An anchor word that is not known leaves the default anchor.
      P->IsFloatingTable = true;
      auto Anchor = [](const std::string& A, TkvTableAnchor& Out) {
        if (A == "margin")
          Out = taMargin;
        else if (A == "page")
          Out = taPage;
        else if (A == "text")
          Out = taText;
      };
      Anchor(C.GetAttribute("w:horzAnchor"), P->HorizontalAnchor);
      Anchor(C.GetAttribute("w:vertAnchor"), P->VerticalAnchor);
      TwipsAttr(C, "w:tblInd", P->Indent);
      TwipsAttr(C, "w:tblpX", P->XPos);
      TwipsAttr(C, "w:tblpY", P->YPos);
    } else if (N == "w:tblW") {
      ReadWidth(C, P->TableWidth, P->WidthType, wtNoWidth);
    } else if (N == "w:tblInd") {
      // May overwrite an indent read from the floating position above; the later element in the
      // file stands.
      TwipsAttr(C, "w:w", P->Indent);
    } else if (N == "w:tblStyle") {
      P->StyleID = V;
    } else if (N == "w:tblBorders") {
      ReadBorders(C, P->borders);
    } else if (N == "w:tblLook") {
      auto Flag = [&](const char* Attr, TkvTableRegions R) {
        // A missing attribute must keep the default of Look, while a present but empty one
        // switches the region off, so presence is asked for separately from the value.
        if (C.Node()->HasAttribute(Attr)) {
          const std::string A = C.GetAttribute(Attr);
          P->Look[R] = A == "true" || A == "1" || A == "on";
        }
      };
      Flag("w:firstRow", trFirstRow);
      Flag("w:firstColumn", trFirstColumn);
      Flag("w:lastRow", trLastRow);
      Flag("w:lastColumn", trLastColumn);
      auto NoBand = [&](const char* Attr, TkvTableRegions A, TkvTableRegions B) {
        if (!C.Node()->HasAttribute(Attr)) return;
        const std::string X = C.GetAttribute(Attr);
        const bool Off = X == "true" || X == "1" || X == "on";
        // These attributes are negative: "noHBand" set to 1 switches the odd and the even row
        // bands off together, and 0 switches both on.
        P->Look[A] = !Off;
        P->Look[B] = !Off;
      };
      NoBand("w:noVBand", trBandedColumns, trEvenColumnBanding);
      NoBand("w:noHBand", trBandedRows, trEvenRowBanding);
      // The older bit-string form: 0x20 first row, 0x40 last row, 0x80 first column,
      // 0x100 last column, 0x200 no row banding, 0x400 no column banding.
      int64_t Bits;
      const std::string Hex = V;
      // Used only where the firstRow attribute is absent, since writers that name the flags may
      // write the bit string beside them. "04A0" is 0x400 + 0x80 + 0x20: first row and first
      // column on, row banding on, column banding off.
      if (!Hex.empty() && !C.Node()->HasAttribute("w:firstRow")) {
        char* End = nullptr;
        Bits = static_cast<int64_t>(std::strtoul(Hex.c_str(), &End, 16));
        // The string counts only if all of it was hex; one stray character leaves the flags as
        // they were.
        if (End && *End == '\0') {
          P->Look[trFirstRow] = Bits & 0x20;
          P->Look[trLastRow] = Bits & 0x40;
          P->Look[trFirstColumn] = Bits & 0x80;
          P->Look[trLastColumn] = Bits & 0x100;
          P->Look[trBandedRows] = P->Look[trEvenRowBanding] = !(Bits & 0x200);
          P->Look[trBandedColumns] = P->Look[trEvenColumnBanding] = !(Bits & 0x400);
        }
      }
    } else if (N == "w:tblCellMar") {
      P->Margins = GetMargins(C);
    } else if (N == "w:shd") {
      ReadTableShading(C, *P);
    }
  }
  return P;
}

std::unique_ptr<TkvTableRowProperties> TkvDOCXHelperFunctions::GetRowProperties(PXMLNode E) {
  if (!E) return nullptr;
  auto P = std::make_unique<TkvTableRowProperties>();
  for (PXMLNode C = E.FirstElement(); C; C = C.NextElement()) {
    const std::string& N = C.NodeName();
    const std::string V = Val(C);
    if (N == "w:trHeight") {
      // The height stays in the file's twips, unlike widths, which become pixels on reading.
      // Whoever lays out the row has to convert it.
      IntAttr(C, "w:val", P->Height);
      // A height with no rule or an unknown one is a minimum the content may exceed; "exact" and
      // "auto" replace that below.
      P->HeightSpacingRule = srAtleast;
      const std::string R = C.GetAttribute("w:hRule");
      if (R == "auto")
        P->HeightSpacingRule = srAuto;
      else if (R == "exact")
        P->HeightSpacingRule = srExact;
    } else if (N == "w:jc") {
      if (V == "center")
        P->TableRowAlignment = haCenter;
      else if (V == "start" || V == "left")
        P->TableRowAlignment = haLeft;
      else if (V == "end" || V == "right")
        P->TableRowAlignment = haRight;
    } else if (N == "w:gridAfter") {
      IntAttr(C, "w:val", P->GridAfter);
    } else if (N == "w:gridBefore") {
      IntAttr(C, "w:val", P->GridBefore);
    } else if (N == "w:tblCellSpacing") {
      ReadWidth(C, P->CellSpacing, P->CellSpacingRule, wtAuto);
    } else if (N == "w:tblHeader") {
      P->IsHeader = Toggle(C);
    } else if (N == "w:cnfStyle") {
      GetCnfStyle(C, P->CNFStyles);
    } else if (N == "w:cantSplit") {
      P->CantSplit = Toggle(C);
    }
  }
  // Done after the loop, so the result is bounded whatever the file holds. It limits a row to
  // skipping 64 grid columns at either end, and a negative count becomes 0.
  P->GridAfter = std::clamp(P->GridAfter, 0, 64);
  P->GridBefore = std::clamp(P->GridBefore, 0, 64);
  return P;
}

// Every cell property is optional. GetTableCell supplies a default object where the element is
// missing, so a null result here does not reach the model.
std::unique_ptr<TkvTableCellProperties> TkvDOCXHelperFunctions::GetCellProperties(PXMLNode E) {
  if (!E) return nullptr;
  auto P = std::make_unique<TkvTableCellProperties>();
  for (PXMLNode C = E.FirstElement(); C; C = C.NextElement()) {
    const std::string& N = C.NodeName();
    const std::string V = Val(C);
    if (N == "w:vAlign") {
      if (V == "top")
        P->CellVerticalAlignment = vaTop;
      else if (V == "center")
        P->CellVerticalAlignment = vaCenter;
      else if (V == "bottom")
        P->CellVerticalAlignment = vaBottom;
      else if (V == "both")
        P->CellVerticalAlignment = vaBoth;
    } else if (N == "w:gridSpan") {
      IntAttr(C, "w:val", P->GridSpan);
      // A span of 0 or less would make a cell that covers no column, so the least is 1; 64 bounds
      // the work a single cell can cause.
      P->GridSpan = std::clamp(P->GridSpan, 1, 64);
    } else if (N == "w:tcW") {
      ReadWidth(C, P->Width, P->WidthType, wtAuto);
    } else if (N == "w:tcFitText") {
      P->FitWidth = IsOn(V);
    } else if (N == "w:textDirection") {
      static const std::pair<const char*, TkvTextDirection> Dirs[] = {
          {"lr", tdLeftToRight}, {"lrV", tdLeftToRightRotated},
          {"rl", tdRightToLeft}, {"rlV", tdRightToLeftRotated},
          {"tb", tdTopToBottom}, {"tbV", tdTopToBottomRotated}};
      // A direction that is not in the table leaves the default. The names are matched whole, so
      // "tb" does not also match "tbV".
      for (const auto& [Name, D] : Dirs)
        if (V == Name) P->TextDirection = D;
    } else if (N == "w:noWrap") {
      P->Nowrap = Toggle(C);
    } else if (N == "w:cnfStyle") {
      GetCnfStyle(C, P->CNFStyles);
    } else if (N == "w:shd") {
      ReadTableShading(C, *P);
    } else if (N == "w:tcBorders") {
      std::map<TkvBorderType, TkvBorder*> Shared;
      // Cell borders are owned by the cell: read them as copies.
      static const std::pair<const char*, TkvBorderType> Sides[] = {
          {"w:top", TkvBorderType::Top},         {"w:bottom", TkvBorderType::Bottom},
          {"w:left", TkvBorderType::Left},       {"w:start", TkvBorderType::Left},
          {"w:right", TkvBorderType::Right},     {"w:end", TkvBorderType::Right},
          {"w:insideH", TkvBorderType::InsideH}, {"w:insideV", TkvBorderType::InsideV},
      };
      // The cell's map holds owning pointers, so a side given twice frees the earlier border. The
      // border pool is not involved.
      for (PXMLNode B = C.FirstElement(); B; B = B.NextElement())
        for (const auto& [Name, Side] : Sides)
          if (B.NodeName() == Name) P->borders[Side] = GetBorder(B);
    } else if (N == "w:tcMar") {
      P->CellMargins = GetMargins(C);
    } else if (N == "w:vMerge") {
      // The element without a value means that the cell continues the merge above it; only
      // "restart" opens a new one.
      if (V.empty() || V == "continue")
        P->VMergeCells = mcoContinue;
      else if (V == "restart")
        P->VMergeCells = mcoRestart;
      else
        P->VMergeCells = mcoNone;
    }
  }
  return P;
}

// ---------------------------------------------------------------- body

TkvDocItem* TkvDOCXHelperFunctions::GetParsedDocItem(PXMLNode E, const TkvDOCXContext& Ctx) {
  // The one entry for content of unknown kind. Null covers an absent node, a node that is not an
  // element and content that yields nothing, so callers test the result and need not test the
  // input.
  if (!E || E->NodeType != kvxml::ntElement) return nullptr;
  // The parsers recurse through this method, so the test bounds the call stack for deeply nested
  // files. What is read so far stays; only the branch below is left out.
  if (Ctx.Depth > kMaxDocxNesting) {
    NestingCut();
    return nullptr;
  }
  const std::string& N = E.NodeName();
  if (N == "w:p") return ParseParagraph(E, Ctx);
  if (N == "w:tbl") return ParseTable(E, Ctx);
  if (N == "w:drawing") return Drawing(E, Ctx);
  if (N == "w:pict" || N == "w:object") return VmlDrawing(E, Ctx);
  if (N == "w:r") return ParseRun(E, Ctx);
  if (N == "w:fldSimple") return ParseSimpleField(E, Ctx);
  if (N == "mc:AlternateContent") return ParseAlternateContent(E, Ctx);
  // Any other element, a hyperlink for instance, is taken as a wrapper and gives the runs found
  // inside it.
  return CollectRuns(E, Ctx);
}

// The order of the tests matters: the broad ones come last. A group may hold text boxes and
// pictures of its own, and testing for a text box first would reduce the whole group to that one
// box.
TkvDocItem* TkvDOCXHelperFunctions::Drawing(PXMLNode D, const TkvDOCXContext& Ctx) {
  if (FirstDescendant(D, "dgm:relIds")) return GetDiagram(D, Ctx);
  // The drawing's own graphic: a group, a canvas or a chart is told by what it holds.
  const PXMLNode Data = FirstDescendant(D, "a:graphicData");
  if (PXMLNode G = Data.FindChild("wpg:wgp")) return GetGroup(D, G, Ctx);
  if (PXMLNode G = Data.FindChild("wpc:wpc")) return GetGroup(D, G, Ctx);
  if (PXMLNode G = Data.FindChild("lc:lockedCanvas")) return GetGroup(D, G, Ctx);
  // The address is compared by its end only, so the differing schema versions of a chart are all
  // recognised, also when the chart element itself is not among the children.
  const std::string Uri = Data.GetAttribute("uri");
  auto EndsWith = [&](const std::string& Tail) {
    return Uri.size() >= Tail.size() &&
           Uri.compare(Uri.size() - Tail.size(), Tail.size(), Tail) == 0;
  };
  if (Data.FindChild("c:chart") || EndsWith("/chart") || EndsWith("/chartex"))
    return GetChartRoom(D, Ctx);
  if (FirstDescendant(D, "wps:txbx")) return GetTextBox(D, Ctx);
  // A shape without text: drawn when the model draws its outline; otherwise, and when it
  // shows nothing, it keeps its room as before.
  if (PXMLNode Shape = Data.FindChild("wps:wsp");
      Shape && DrawnShapeGeometry(Shape.FindChild("wps:spPr")))
    if (TkvDocItem* Drawn = GetDrawnShape(D, Shape, Ctx)) return Drawn;
  // The last resort for what nothing above could handle. The item takes its size from the
  // drawing's extent even if no picture is found, so the text around it keeps its place.
  return GetImageRun(D, Ctx);
}

// AFound separates two cases that both return null: a run without a drawing, and a run whose
// drawing gave nothing. ParseParagraph goes on to read fields and plain text only in the first.
TkvDocItem* TkvDOCXHelperFunctions::DrawingOfRun(PXMLNode R, const TkvDOCXContext& Ctx,
                                                 bool& AFound) {
  AFound = true;
  if (PXMLNode D = R.FindChild("w:drawing")) return Drawing(D, Ctx);
  if (PXMLNode P = R.FindChild("w:pict")) return VmlDrawing(P, Ctx);
  if (PXMLNode O = R.FindChild("w:object")) return VmlDrawing(O, Ctx);
  AFound = false;
  return nullptr;
}

namespace {

// Whether two property elements say the same: the same names, attributes and children in
// the same order (a few levels deep: run properties are shallow).
bool SameElement(const TXmlNode* A, const TXmlNode* B, int Depth = 0) {
  // Two absent elements are equal, so neighbouring runs without any formatting can be joined; one
  // absent and one present are not.
  if (!A || !B) return A == B;
  // Past the depth limit the answer is "different". That errs towards keeping runs apart, which
  // costs a join but cannot give text the wrong formatting.
  if (A->NodeType != B->NodeType || A->Name != B->Name || Depth > 6) return false;
  const kvxml::TXmlAttributeList& AA = A->AttributeList;
  const kvxml::TXmlAttributeList& BA = B->AttributeList;
  // Attributes are compared by position, so the same ones in another order count as a difference,
  // again at the price of a join only.
  if (AA.Count() != BA.Count()) return false;
  for (int32_t I = 0; I < AA.Count(); ++I) {
    const auto* X = AA.Get(I);
    const auto* Y = BA.Get(I);
    if (X->Name != Y->Name || X->Value() != Y->Value()) return false;
  }
  const int32_t N = A->ChildNodes.Count();
  if (N != B->ChildNodes.Count()) return false;
  for (int32_t I = 0; I < N; ++I)
    if (!SameElement(A->ChildNodes.Get(I), B->ChildNodes.Get(I), Depth + 1)) return false;
  // Text is compared on leaves; for a node with children the loop has already compared everything
  // below it.
  return N > 0 || A->NodeValue() == B->NodeValue();
}

// A run of text alone: its properties (if any) and one piece of text. Such runs next to each
// other with the same properties are one run as a reader of the document sees it.
bool PlainTextRun(PXMLNode R) {
  // Exactly one text element that is not empty qualifies. A tab, a break, a second or an empty
  // text element makes the run ordinary, because joining appends a single string and would lose
  // whatever else the run holds.
  int Texts = 0;
  for (PXMLNode C = R.FirstElement(); C; C = C.NextElement()) {
    const std::string& N = C.NodeName();
    if (N == "w:t" && !C.NodeValue().empty())
      ++Texts;
    else if (N != "w:rPr")
      return false;
  }
  return Texts == 1;
}

}  // namespace

// Reads properties, then content, then resolves styles, then removes hidden text. The paragraph is
// held by a unique_ptr until the end, so returning null for a fully hidden one frees it along with
// its items.
TkvParagraph* TkvDOCXHelperFunctions::ParseParagraph(PXMLNode E, const TkvDOCXContext& Ctx) {
  auto P = std::make_unique<TkvParagraph>();
  PXMLNode PPr = E.FindChild("w:pPr");
  if (PPr) P->ParagraphProperties = GetParagraphProperties(PPr, Ctx.Mediator);
  P->ContainsSection = PPr && PPr.FindChild("w:sectPr");
  TkvDOCXContext Inner = Ctx;
  Inner.Depth = Ctx.Depth + 1;
  std::vector<PXMLNode> Children;
  // Collected in advance because a complex field spans several siblings: ParseComplexField looks
  // ahead by index and returns where this loop should go on.
  for (PXMLNode C = E.FirstElement(); C; C = C.NextElement()) Children.push_back(C);
  TkvTextitem* LastText = nullptr;  // the text of the last plain run read, while it may grow
  PXMLNode LastRunNode;
  // Marks up to this count belong to earlier paragraphs; DropHiddenRuns checks only those added
  // from here on.
  const size_t NotesBefore = Ctx.Notes ? Ctx.Notes->Marks.size() : 0;
  for (size_t I = 0; I < Children.size(); ++I) {
    PXMLNode C = Children[I];
    const std::string& N = C.NodeName();
    if (N == "w:pPr") continue;
    if (N != "w:r") {
      if (TkvDocItem* Item = GetParsedDocItem(C, Inner)) P->Add(Item);
      continue;
    }
    bool IsDrawing = false;
    TkvDocItem* D = DrawingOfRun(C, Inner, IsDrawing);
    if (IsDrawing) {
      // A run that holds text beside its drawing (Word writes both in one run) keeps the
      // text: before the drawing when the text comes first, after it otherwise.
      bool TextFirst = false, HasText = false, SeenDrawing = false;
      for (PXMLNode K = C.FirstElement(); K; K = K.NextElement()) {
        const std::string& KN = K.NodeName();
        if (KN == "w:drawing" || KN == "w:pict" || KN == "w:object") {
          SeenDrawing = true;
        } else if (KN == "w:t" || KN == "w:sym" || KN == "w:tab" || KN == "w:br" ||
                   KN == "w:cr") {
          if (!HasText) TextFirst = !SeenDrawing;
          HasText = true;
        }
      }
      TkvRun* Text = HasText ? ParseRun(C, Inner) : nullptr;
      if (Text && TextFirst) P->Add(Text);
      if (D) P->Add(D);
      if (Text && !TextFirst) P->Add(Text);
      continue;
    }
    if (PXMLNode F = C.FindChild("w:fldChar")) {
      // The returned index is the last child the field used, and the loop's own increment steps
      // past it. A "separate" or "end" mark met here has no open field and is passed over, its run
      // showing nothing.
      if (F.GetAttribute("w:fldCharType") == "begin")
        I = ParseComplexField(Children, I, P.get(), Inner);
      continue;
    }
    // Writers start a new run where the formatting stays the same (LibreOffice at every
    // change of script or direction): such a run continues the text of the run before it,
    // so that the layout measures and draws one piece of text, not one for every script.
    const bool Plain = PlainTextRun(C);
    // The node just before must be the very run that LastText came from, so a bookmark or a field
    // in between ends the joining. "Hel" and "lo" with equal properties become one text "Hello".
    if (Plain && LastText && I > 0 && Children[I - 1] == LastRunNode &&
        SameElement(C.FindChild("w:rPr").Node(), LastRunNode.FindChild("w:rPr").Node())) {
      PXMLNode T = C.FindChild("w:t");
      LastText->Text += Wide(T.NodeValue());
      // One of the joined pieces asking for its spaces is enough to keep them for the whole text.
      LastText->PreserveSpaces =
          LastText->PreserveSpaces || T.GetAttribute("xml:space") == "preserve";
      // Moved on to the run just joined, so that a third and a fourth run can follow in the same
      // way.
      LastRunNode = C;
      continue;
    }
    // Cleared before an ordinary run is read, so later text cannot be appended to an item further
    // back.
    LastText = nullptr;
    if (TkvDocItem* Item = GetParsedDocItem(C, Inner)) {
      // Taken before the paragraph takes the item (it may unpack and free a composite).
      auto* Run = Plain ? dynamic_cast<TkvRun*>(Item) : nullptr;
      // Text may grow only when the run holds that single item; more items would put the appended
      // words in the wrong place.
      if (Run && Run->GetCount() == 1) {
        LastText = dynamic_cast<TkvTextitem*>(Run->GetItem(0));
        LastRunNode = C;
      }
      P->Add(Item);
    }
  }
  // Has to come before DropHiddenRuns, which judges each run by its final properties: text may be
  // hidden by a style and not by the run itself. The enclosing table, row and cell go along so
  // that table styles take part.
  if (Ctx.Mediator && Ctx.Mediator->WordStyles)
    Ctx.Mediator->WordStyles->Updater().ApplyStyleHierarchy(P.get(), Ctx.Mediator, Ctx.Tbl, Ctx.Row,
                                                            Ctx.Cell);
  if (!DropHiddenRuns(*P, Ctx, NotesBefore)) return nullptr;
  return P.release();
}

// Returns false when the paragraph should vanish as a whole. An emptied paragraph whose mark is
// visible stays and shows as a blank line.
bool TkvDOCXHelperFunctions::DropHiddenRuns(TkvParagraph& P, const TkvDOCXContext& Ctx,
                                            size_t ANotesBefore) {
  // Text the author hid (directly, or through a character, paragraph or default style) is
  // not printed: its runs are freed once their properties are resolved. A run that shows a
  // note's mark stays (the note list points at it); fields keep their own runs.
  auto IsMark = [&](const TkvRun* R) {
    if (!Ctx.Notes) return false;
    const auto& Marks = Ctx.Notes->Marks;
    // The start is capped at the list's size, so a count that is larger than the list gives an
    // empty search and not a read past its end.
    for (size_t K = std::min(ANotesBefore, Marks.size()); K < Marks.size(); ++K)
      if (Marks[K].Run == R) return true;
    return false;
  };
  // A copy of the pointers, needed because P is emptied and refilled below.
  const std::vector<TkvDocItem*> Items = P.Items();
  bool Dropped = false;
  // A first pass that only looks, so a paragraph without hidden text, the usual case, is not taken
  // apart.
  for (TkvDocItem* I : Items) {
    auto* R = dynamic_cast<TkvRun*>(I);
    if (R && R->GetFinalRunProperties() && R->GetFinalRunProperties()->Hidden && !IsMark(R))
      Dropped = true;
  }
  if (!Dropped) return true;
  P.Clear();
  // Each item is either deleted or put back, in the old order. The base class's Add is called by
  // name so that the paragraph's own Add, which may unpack an item, does not run a second time.
  for (TkvDocItem* I : Items) {
    auto* R = dynamic_cast<TkvRun*>(I);
    if (R && R->GetFinalRunProperties() && R->GetFinalRunProperties()->Hidden && !IsMark(R))
      delete R;
    else
      P.TkvCompositeDocItem::Add(I);
  }
  // A paragraph whose text was all hidden, and whose mark is hidden too, is gone as well
  // (unless it ends a section): Word joins it to the next one and shows nothing of it.
  if (P.GetCount() > 0 || P.ContainsSection) return true;
  const TkvParagraphProperties* Final = P.GetFinalParagraphProperties();
  bool MarkHidden = Final && Final->RunProperties && Final->RunProperties->Hidden;
  const TkvParagraphProperties* Own = P.ParagraphProperties.get();
  // What the mark states itself outranks the resolved value: a mark set to visible keeps the
  // paragraph though its style hides text.
  if (Own && Own->RunProperties && Own->RunProperties->IsExplicitlySet(esvHidden))
    MarkHidden = Own->RunProperties->Hidden;
  return !MarkHidden;
}

// Returns the index of the last child used. With begin at 0, " PAGE " at 1, separate at 2, "7" at
// 3 and end at 4, the code is read from 1, the result from 3, and 4 is returned. The result is at
// least I, so the caller's loop moves forward in every case.
size_t TkvDOCXHelperFunctions::ParseComplexField(const std::vector<PXMLNode>& Children, size_t I,
                                                 TkvParagraph* P, const TkvDOCXContext& Ctx) {
  auto Code = std::make_unique<TkvFieldCode>();
  std::string Instr;
  size_t J = I + 1;
  auto FldType = [&](size_t K) -> std::string {
    PXMLNode F = Children[K].FindChild("w:fldChar");
    return F ? F.GetAttribute("w:fldCharType") : std::string();
  };
  auto HasMark = [&](size_t K) { return static_cast<bool>(Children[K].FindChild("w:fldChar")); };
  // The instruction runs, up to the next mark. A field whose end lies beyond this paragraph
  // is closed at the paragraph's end.
  for (; J < Children.size() && !HasMark(J); ++J) {
    PXMLNode R = Children[J];
    // The first run of the instruction that has properties supplies the field's character format;
    // later ones are ignored.
    if (!Code->CharFormatRunProperties)
      if (PXMLNode RPr = R.FindChild("w:rPr"))
        Code->CharFormatRunProperties = GetRunProperties(RPr, Ctx.Mediator);
    // An instruction may be split over several runs, " PA" and "GE " for example, so the pieces
    // are joined before the code is set.
    for (PXMLNode T : GetElements(R, "w:instrText")) Instr += T.NodeValue();
  }
  // A table of contents is not kept as a field. The index of the separating mark is returned, and
  // ParseParagraph then reads the entries after it as ordinary text.
  if (Instr.find("TOC") != std::string::npos) return J < Children.size() ? J : Children.size() - 1;
  // No mark follows the instruction in this paragraph, so there is no result to show and the
  // remaining children count as used.
  if (J >= Children.size()) return Children.size() - 1;
  Code->SetCode(Wide(Instr));
  std::vector<TkvRun*> Result;
  // A field may go straight from its instruction to its end; Result is then empty and J already
  // stands on the end mark.
  if (FldType(J) == "separate") {
    for (++J; J < Children.size() && !HasMark(J); ++J) {
      TkvDocItem* Item = GetParsedDocItem(Children[J], Ctx);
      if (!Item) continue;
      if (auto* R = dynamic_cast<TkvRun*>(Item))
        Result.push_back(R);
      else
        P->Add(Item);  // a picture or other item inside the result keeps its place
    }
  }
  if (J < Children.size() && FldType(J) != "end") {
    // A nested field or another mark: no field; the result runs become plain content.
    for (TkvRun* R : Result) P->Add(R);
    // One before the mark, so that the caller meets the mark itself next: a nested "begin" then
    // starts a field of its own, and the outer "end" later passes without effect.
    return J - 1;
  }
  std::unique_ptr<TkvField> F = TkvWordHelperFunctions::GetField(
      Ctx.Mediator ? Ctx.Mediator->Document : nullptr, std::move(Code), Result, false);
  if (!F) return std::min(J, Children.size() - 1);
  F->Parent = P;
  TkvField* Raw = F.release();
  // The mediator's lists hold plain pointers beside the paragraph's, so the fields must not be
  // deleted while those lists are in use.
  if (Ctx.Mediator) {
    if (Raw->FieldCode && Raw->FieldCode->IsMergeRelatedField)
      Ctx.Mediator->MergeFields.push_back(Raw);
    Ctx.Mediator->Fields.push_back(Raw);
  }
  P->Add(Raw);
  // J equals the number of children when the end mark is missing, and is brought back to the last
  // valid index.
  return std::min(J, Children.size() - 1);
}

TkvRun* TkvDOCXHelperFunctions::ParseRun(PXMLNode E, const TkvDOCXContext& Outer) {
  // Tested here as well as in GetParsedDocItem, because ParseParagraph and ParseSimpleField call
  // this method directly.
  if (Outer.Depth > kMaxDocxNesting) {
    NestingCut();
    return nullptr;
  }
  TkvDOCXContext Ctx = Outer;
  Ctx.Depth = Outer.Depth + 1;
  auto R = std::make_unique<TkvRun>();
  if (PXMLNode RPr = E.FindChild("w:rPr")) R->RunProperties = GetRunProperties(RPr, Ctx.Mediator);
  // Text items are given this pointer to the run's own properties, so the properties must be in
  // place before the first text is added. It is null for a run without any.
  TkvRunProperties* Props = R->RunProperties.get();
  // Text set in Webdings where the face is missing shows the pictograms the face would draw.
  const bool WebdingsRun =
      Props && IsWebdingsFace(Props->GetFontName()) && !WebdingsFaceInstalled();
  auto AddText = [&](const std::u16string& T, bool Preserve) {
    auto* Item = new TkvTextitem(T, Props);
    Item->PreserveSpaces = Preserve;
    R->Add(Item);
  };
  for (PXMLNode C = E.FirstElement(); C; C = C.NextElement()) {
    const std::string& N = C.NodeName();
    if (N == "w:t") {
      const std::string T = C.NodeValue();
      // An empty text element makes no item. Conversion for Webdings is done on the whole string,
      // since a pictogram can take two UTF-16 units.
      if (!T.empty())
        AddText(WebdingsRun ? WebdingsTextToUnicode(Wide(T)) : Wide(T),
                C.GetAttribute("xml:space") == "preserve");
    } else if (N == "w:br") {
      // A missing type is a line break. Types other than "textWrapping" and "page", a column break
      // for one, become btNone.
      const std::string T = C.GetAttribute("w:type");
      R->Add(new TkvBreak(T.empty() || T == "textWrapping" ? btLine
                          : T == "page"                    ? btPage
                                                           : btNone));
    } else if (N == "w:cr") {
      R->Add(new TkvBreak(btLine));
    } else if (N == "w:tab" || N == "w:ptab") {
      R->Add(new TkvBreak(btTab));
    } else if (N == "w:noBreakHyphen") {
      // The hyphen elements become characters in the text: U+2011 keeps the words on one line, and
      // U+00AD below marks a place where a word may be split.
      AddText(u"\u2011", false);
    } else if (N == "w:softHyphen") {
      AddText(u"\u00AD", false);
    } else if (N == "w:sym") {
      int64_t Code = 0;
      char* End = nullptr;
      const std::string Hex = C.GetAttribute("w:char");
      Code = static_cast<int64_t>(std::strtoul(Hex.c_str(), &End, 16));
      // The code must be hex to its last character and nonzero. 0xFFFE and 0xFFFF are no
      // characters in Unicode, and the upper bound also makes the cast to one UTF-16 unit exact.
      if (!Hex.empty() && End && *End == '\0' && Code > 0 && Code < 0xFFFE) {
        // A symbol face's character (Symbol, Wingdings) becomes the Unicode character it
        // shows: those faces are seldom installed, and the run's own face would draw the
        // Latin letter of the same code. Other symbol fonts place their glyphs at F000 +
        // the character code. Webdings shows pictograms, most of them beyond the basic
        // plane (two UTF-16 units).
        const std::string Face = C.GetAttribute("w:font");
        const std::u16string Ch(1, static_cast<char16_t>(Code));
        // The face is asked first and the F000 rule comes after, since Symbol and Wingdings codes
        // may lie in that range too. For another font F041 gives F041 - F000 = 0041, the letter A;
        // a code outside F020 to F0FF is used as it is.
        if (const char16_t U = SymbolFaceCharToUnicode(Face, char32_t(Code)))
          AddText(std::u16string(1, U), false);
        else if (IsWebdingsFace(Face) && WebdingsCharToUnicode(char32_t(Code)))
          AddText(WebdingsTextToUnicode(Ch), false);
        else if (Code >= 0xF020 && Code <= 0xF0FF)
          AddText(std::u16string(1, static_cast<char16_t>(Code - 0xF000)), false);
        else
          AddText(Ch, false);
      }
    } else if (N == "w:footnoteReference" || N == "w:endnoteReference") {
      // A note's mark in the body: Word's running number (decimal for footnotes, lower-case
      // Roman for endnotes) unless the author typed the mark, which then follows as text.
      if (Ctx.Notes && !Ctx.Notes->Current) {
        TkvDOCXNoteMarks::TMark M;
        M.Endnote = N == "w:endnoteReference";
        M.Id = C.GetAttribute("w:id");
        // The mark points at the run, which is still being built; the address stays the same after
        // release. This is why DropHiddenRuns must keep runs that carry a mark.
        M.Run = R.get();
        const bool Typed = C.Node()->HasAttribute("w:customMarkFollows") &&
                           IsOn(C.GetAttribute("w:customMarkFollows"));
        if (!Typed) {
          // Footnotes and endnotes count apart, in slots 0 and 1. A mark the author typed does not
          // use up a number: automatic, typed, automatic gives 1, the typed sign, 2.
          const int32_t Number = ++Ctx.Notes->Numbered[M.Endnote ? 1 : 0];
          if (M.Endnote) {
            M.Text = IntToRoman(Number, false);
          } else {
            const std::string D = std::to_string(Number);
            M.Text.assign(D.begin(), D.end());
          }
          AddText(M.Text, false);
        }
        // Recorded for typed marks too, with an empty text, so the note they refer to is still
        // known.
        Ctx.Notes->Marks.push_back(std::move(M));
      }
    } else if (N == "w:footnoteRef" || N == "w:endnoteRef") {
      // The mark at the head of a note's own text repeats the body's mark.
      if (Ctx.Notes && Ctx.Notes->Current && !Ctx.Notes->Current->empty())
        AddText(*Ctx.Notes->Current, false);
    } else if (N == "w:ruby") {
      // Ruby: the base text, then its reading in parentheses, as Word's text of a phonetic
      // guide reads (the reading is not set above the base on its own line).
      const auto TextOf = [&](PXMLNode Part) {
        // Gathers the text through any runs inside the part, whose formatting is not kept: base AB
        // with the reading x becomes "AB" and "(x)" in the format of the outer run.
        std::vector<PXMLNode> Texts;
        GetNodes(Part, {"w:t"}, Texts);
        std::u16string T;
        for (PXMLNode X : Texts) T += Wide(X.NodeValue());
        return T;
      };
      const std::u16string Base = TextOf(C.FindChild("w:rubyBase"));
      const std::u16string Reading = TextOf(C.FindChild("w:rt"));
      if (!Base.empty()) AddText(Base, true);
      if (!Reading.empty()) AddText(u"(" + Reading + u")", true);
    } else if (N == "w:rPr" || N == "w:delText" || N == "w:instrText" || N == "w:fldChar") {
      // nothing
    } else if (TkvDocItem* Item = GetParsedDocItem(C, Ctx)) {
      R->Add(Item);
    }
  }
  return R.release();
}

// A simple field carries its instruction in an attribute and its result as child runs, so unlike
// ParseComplexField it needs no look at its siblings. The field is returned for the caller to add.
TkvDocItem* TkvDOCXHelperFunctions::ParseSimpleField(PXMLNode E, const TkvDOCXContext& Ctx) {
  auto Code = std::make_unique<TkvFieldCode>();
  const std::string Instr = E.GetAttribute("w:instr");
  if (!Instr.empty()) Code->SetCode(Wide(Instr));
  std::vector<TkvRun*> Result;
  for (PXMLNode R : GetElements(E, "w:r"))
    if (TkvRun* Run = ParseRun(R, Ctx)) Result.push_back(Run);
  // Through the field factory, so that a simple PAGE or NUMPAGES field counts pages too.
  std::unique_ptr<TkvField> F = TkvWordHelperFunctions::GetField(
      Ctx.Mediator ? Ctx.Mediator->Document : nullptr, std::move(Code), Result, false);
  // The factory may give no field; the element then adds nothing and nothing is registered with
  // the mediator.
  if (!F) return nullptr;
  F->IsSimpleField = true;
  TkvField* Raw = F.release();
  // The same registration as for complex fields, so page counting and merging see both kinds.
  if (Ctx.Mediator) {
    if (Raw->FieldCode && Raw->FieldCode->IsMergeRelatedField)
      Ctx.Mediator->MergeFields.push_back(Raw);
    Ctx.Mediator->Fields.push_back(Raw);
  }
  return Raw;
}

TkvDocItem* TkvDOCXHelperFunctions::ParseAlternateContent(PXMLNode E, const TkvDOCXContext& Ctx) {
  TkvDOCXContext Inner = Ctx;
  Inner.Depth = Ctx.Depth + 1;
  // A choice gives way to the next one, then to the fallback, when it needs what this
  // reader does not draw, holds nothing, or yields nothing that can be drawn (a picture
  // that is a PDF page, say).
  for (PXMLNode C : GetElements(E, "mc:Choice")) {
    if (!DocxRequiresUnderstood(C.GetAttribute("Requires"))) continue;
    // A choice is represented by its first element. Whether it can be drawn is asked after it was
    // parsed, and an item that fails is deleted before the next choice is tried, so just one
    // alternative ends up in the document.
    TkvDocItem* Item = GetParsedDocItem(C.FirstElement(), Inner);
    if (!Item) continue;
    if (ChoiceDrawable(C, Ctx)) return Item;
    delete Item;
  }
  if (PXMLNode F = E.FindChild("mc:Fallback")) return GetParsedDocItem(F.FirstElement(), Inner);
  return nullptr;
}

// Stands in for elements with no parser of their own. A single item is returned as it is; several
// need one object to travel in, and a paragraph serves as that carrier.
TkvDocItem* TkvDOCXHelperFunctions::CollectRuns(PXMLNode E, const TkvDOCXContext& Ctx) {
  std::vector<PXMLNode> Runs;
  // Outermost runs only: a run inside a text box of another run is read with that run and would
  // otherwise appear twice.
  GetNodes(E, {"w:r"}, Runs);
  std::vector<TkvDocItem*> Items;
  TkvDOCXContext Inner = Ctx;
  Inner.Depth = Ctx.Depth + 1;
  for (PXMLNode R : Runs)
    if (TkvDocItem* Item = GetParsedDocItem(R, Inner)) Items.push_back(Item);
  if (Items.empty()) return nullptr;
  if (Items.size() == 1) return Items[0];
  auto* P = new TkvParagraph();
  for (TkvDocItem* I : Items) P->Add(I);
  return P;
}

// The order matters: table properties first, since the cells' paragraphs resolve their styles
// against Inner.Tbl while the rows are read, and the grid last, since its substitute is taken from
// the first row.
TkvTable* TkvDOCXHelperFunctions::ParseTable(PXMLNode E, const TkvDOCXContext& Ctx) {
  auto T = std::make_unique<TkvTable>();
  if (PXMLNode Pr = E.FindChild("w:tblPr")) T->TableProperties = GetTableProperties(Pr);
  TkvDOCXContext Inner = Ctx;
  Inner.Tbl = T.get();
  Inner.Depth = Ctx.Depth + 1;
  int32_t Index = 0;
  for (PXMLNode R : WrappedChildren(E, {"w:tr"})) {
    std::unique_ptr<TkvTableRow> Row = GetTableRow(R, Inner);
    if (!Row) continue;
    // Index counts the rows really inserted, so header positions match T->Rows even when an
    // element gave no row.
    if (Row->TableRowProperties && Row->TableRowProperties->IsHeader)
      T->HeaderRowIndices.push_back(Index);
    T->InsertRow(std::move(Row));
    ++Index;
  }
  if (PXMLNode Grid = E.FindChild("w:tblGrid")) {
    for (PXMLNode G = Grid.FirstElement(); G; G = G.NextElement()) {
      int32_t W;
      // Each readable width is one grid column, and a negative one becomes 0. An entry without a
      // readable width is skipped.
      if (TwipsAttr(G, "w:w", W)) T->GridColumnWidths.push_back(std::max(W, 0));
    }
  } else if (!T->Rows.empty()) {
    // Without a grid the first row's cells give the columns. Only widths in absolute units can
    // serve; a percentage or automatic width is entered as 0.
    for (auto& Cell : T->Rows[0]->Cells)
      T->GridColumnWidths.push_back(Cell->TableCellProperties &&
                                            Cell->TableCellProperties->WidthType == wtUnits
                                        ? Cell->TableCellProperties->Width
                                        : 0);
  }
  return T.release();
}

std::unique_ptr<TkvTableRow> TkvDOCXHelperFunctions::GetTableRow(PXMLNode E,
                                                                 const TkvDOCXContext& Ctx) {
  if (!E || E.NodeName() != "w:tr") return nullptr;
  auto Row = std::make_unique<TkvTableRow>();
  if (PXMLNode Pr = E.FindChild("w:trPr"))
    if (auto P = GetRowProperties(Pr)) Row->TableRowProperties = std::move(P);
  // Exceptions have the form of table properties but apply to this row alone, so they are kept
  // with the row and not merged into the table.
  if (PXMLNode Ex = E.FindChild("w:tblPrEx"))
    Row->TablePropertiesException = GetTableProperties(Ex);
  TkvDOCXContext Inner = Ctx;
  // Set after the row's properties are read, because the paragraphs in its cells may need them for
  // their styles.
  Inner.Row = Row.get();
  for (PXMLNode C : WrappedChildren(E, {"w:tc"}))
    if (auto Cell = GetTableCell(C, Inner)) Row->InsertCell(std::move(Cell));
  return Row;
}

std::unique_ptr<TkvTableCell> TkvDOCXHelperFunctions::GetTableCell(PXMLNode E,
                                                                   const TkvDOCXContext& Ctx) {
  if (!E || E.NodeName() != "w:tc") return nullptr;
  auto Cell = std::make_unique<TkvTableCell>(0);
  PXMLNode Pr = E.FindChild("w:tcPr");
  // A cell is given a properties object in any case, so code working on cells built here finds
  // one.
  Cell->TableCellProperties =
      Pr ? GetCellProperties(Pr) : std::make_unique<TkvTableCellProperties>();
  std::vector<PXMLNode> Items;
  // Searched at any depth, so content controls around paragraphs do not hide them, yet no match is
  // entered: a nested table is one entry in this list.
  GetNodes(E, {"w:p", "w:tbl"}, Items);
  TkvDOCXContext InCell = Ctx;
  InCell.Cell = Cell.get();
  for (PXMLNode I : Items) {
    TkvDocItem* Item;
    if (I.NodeName() == "w:p") {
      Item = GetParsedDocItem(I, InCell);
    } else {
      // A nested table starts with no table, row or cell around it, so the outer table's style
      // does not reach its text. The depth is carried over, and the nesting limit still counts
      // from the outermost level.
      TkvDOCXContext Nested = Ctx;
      Nested.Tbl = nullptr;
      Nested.Row = nullptr;
      Nested.Cell = nullptr;
      Item = GetParsedDocItem(I, Nested);
    }
    if (Item) Cell->InsertItem(Item);
  }
  // A cell whose paragraphs were all hidden still holds one, empty.
  if (Cell->DocItems.empty() && !Items.empty()) {
    auto* P = new TkvParagraph();
    if (Ctx.Mediator && Ctx.Mediator->WordStyles)
      Ctx.Mediator->WordStyles->Updater().ApplyStyleHierarchy(P, Ctx.Mediator, Ctx.Tbl, Ctx.Row,
                                                              Cell.get());
    Cell->InsertItem(P);
  }
  return Cell;
}

// ---------------------------------------------------------------- drawings

void TkvDOCXHelperFunctions::DrawingColor(PXMLNode AFill,
                                          const std::map<std::string, TkvRGBColor>* ATheme,
                                          TkvRGBColor& AColor) {
  // AColor is written only when a colour is found, so the caller's value serves as the default. An
  // explicit RGB value wins over a scheme colour, and a scheme name missing from the theme changes
  // nothing.
  if (PXMLNode Rgb = AFill.FindChild("a:srgbClr")) {
    AColor = HexColor(Rgb.GetAttribute("val"));
    return;
  }
  PXMLNode Scheme = AFill.FindChild("a:schemeClr");
  if (!Scheme || !ATheme) return;
  std::string Name = Scheme.GetAttribute("val");
  // The text and background names stand for the scheme's dark and light colours.
  if (Name == "tx1") Name = "dk1";
  if (Name == "bg1") Name = "lt1";
  if (Name == "tx2") Name = "dk2";
  if (Name == "bg2") Name = "lt2";
  auto It = ATheme->find(Name);
  if (It == ATheme->end()) return;
  double C[3] = {double(It->second.Red), double(It->second.Green), double(It->second.Blue)};
  // Luminance modulation and offset (thousandths of a percent), applied on each channel:
  // a lighter or darker tint of the scheme colour.
  int64_t Mod = 100000, Off = 0;
  if (PXMLNode M = Scheme.FindChild("a:lumMod")) ToInt(M.GetAttribute("val"), Mod);
  if (PXMLNode O = Scheme.FindChild("a:lumOff")) ToInt(O.GetAttribute("val"), Off);
  // With a modulation of 50000 and an offset of 50000 a channel of 100 becomes 100 * 0.5 + 255 *
  // 0.5 = 177.5, stored as 178. Clamping comes before the cast to 8 bits, where a larger value
  // would wrap.
  for (double& V : C) V = std::clamp(V * double(Mod) / 100000.0 + 255.0 * double(Off) / 100000.0, 0.0, 255.0);
  AColor = TkvRGBColor{uint8_t(std::lround(C[0])), uint8_t(std::lround(C[1])),
                       uint8_t(std::lround(C[2]))};
}

std::string TkvDOCXHelperFunctions::AddPictureResource(const std::string& AId,
                                                       const TkvDOCXContext& Ctx) {
  // A relationship id is unique within its part only: the same id in a header and in the body may
  // mean two pictures, so the part's address is put in front.
  const std::string Name = Ctx.Part ? Ctx.Part->Part().URI + "," + AId : AId;
  // A picture used again finds its resource under the same name and its bytes are not read a
  // second time. Without a resource container the name is still returned.
  if (!Ctx.RC || Ctx.RC->ContainsResource(Name)) return Name;
  auto R = std::make_unique<TkvImageResource>(Name);
  int32_t Id = 1;
  // The new id is one above the highest in use, starting at 1, so ids stay distinct even if the
  // container holds resources added elsewhere.
  for (TkvResource* Old : Ctx.RC->GetEnumerator()) Id = std::max(Id, Old->ResourceId + 1);
  R->ResourceId = Id;
  // The bytes are kept as they are; they are decoded only when the picture is drawn.
  std::unique_ptr<TStream> S =
      Ctx.Package ? Ctx.Package->GetResourceStream(AId, Ctx.Part) : nullptr;
  if (S) {
    S->SetPosition(0);
    // The format is judged by the bytes, so a wrong file extension in the package does no harm. If
    // no stream is found, the resource is still added under its name, without data.
    R->ImageFormat = SniffImage(S.get());
    R->SetResourceStream(S.release());
  }
  // The container becomes the owner only when it accepts the resource; if it refuses, R still
  // holds it and frees it on return.
  if (Ctx.RC->AddResource(R.get())) R.release();
  return Name;
}

// Item and Pl are two views of one object: callers pass the same picture or text box twice, once
// for its box and once for how it floats. A drawing with neither anchor nor inline is left as it
// was.
void TkvDOCXHelperFunctions::ReadPlacement(PXMLNode D, TkvDocItem& Item, TkvDrawingPlacement& Pl) {
  int32_t W = 0, H = 0;
  if (PXMLNode A = D.FindChild("wp:anchor")) {
    if (PXMLNode Ext = A.FindChild("wp:extent")) {
      // A missing or unreadable extent keeps the size the item had; a negative one becomes 0.
      if (EmuAttr(Ext, "cx", W)) Item.SetWidth(std::max(W, 0));
      if (EmuAttr(Ext, "cy", H)) Item.SetHeight(std::max(H, 0));
    }
    const std::string Behind = A.GetAttribute("behindDoc");
    const bool BehindDoc = !Behind.empty() && (Behind[0] == 't' || Behind[0] == '1');
    EmuAttr(A, "distL", Pl.DistL);
    EmuAttr(A, "distR", Pl.DistR);
    EmuAttr(A, "distT", Pl.DistT);
    EmuAttr(A, "distB", Pl.DistB);
    IntAttr(A, "relativeHeight", Pl.ZOrder);
    Pl.IsInLine = false;
    Pl.BehindDoc = BehindDoc;
    for (PXMLNode C = A.FirstElement(); C; C = C.NextElement()) {
      const std::string& N = C.NodeName();
      std::unique_ptr<TkvGraphicsWrap> Wrap;
      // Distances given on the wrap element are kept with the wrap, apart from those of the anchor
      // read above. Text flows on both sides unless a known word says otherwise.
      auto Common = [&](TkvGraphicsWrap& Wr) {
        const std::string T = C.GetAttribute("wrapText");
        Wr.WrapText = T == "largest" ? wtLargest
                      : T == "left"  ? wtLeft
                      : T == "right" ? wtRight
                                     : wtBothSides;
        EmuAttr(C, "distL", Wr.DistL);
        EmuAttr(C, "distR", Wr.DistR);
        EmuAttr(C, "distT", Wr.DistT);
        EmuAttr(C, "distB", Wr.DistB);
      };
      auto Polygon = [&](std::vector<TkvPoint>& Pts) {
        PXMLNode Poly = C.FindChild("wp:wrapPolygon");
        for (PXMLNode Pt = Poly.FirstElement(); Pt; Pt = Pt.NextElement()) {
          if (Pt.NodeName() != "wp:start" && Pt.NodeName() != "wp:lineTo") continue;
          int32_t X = 0, Y = 0;
          EmuAttr(Pt, "x", X);
          EmuAttr(Pt, "y", Y);
          Pts.emplace_back(X, Y);
        }
      };
      if (N == "wp:wrapNone") {
        // No wrap object means that text ignores the drawing and runs under or over it, as
        // BehindDoc decides.
        Pl.Wrap.reset();
      } else if (N == "wp:wrapSquare") {
        auto S = std::make_unique<TkvWrapSquare>();
        Common(*S);
        Pl.Wrap = std::move(S);
      } else if (N == "wp:wrapTopAndBottom") {
        auto S = std::make_unique<TkvWrapTopAndBottom>();
        Common(*S);
        Pl.Wrap = std::move(S);
      } else if (N == "wp:wrapTight") {
        auto S = std::make_unique<TkvWrapTight>();
        Common(*S);
        Polygon(S->Points);
        Pl.Wrap = std::move(S);
      } else if (N == "wp:wrapThrough") {
        auto S = std::make_unique<TkvWrapThrough>();
        Common(*S);
        Polygon(S->Points);
        Pl.Wrap = std::move(S);
      }
    }
    static const std::map<std::string, TkvHRelativePosition> HFrom = {
        {"character", hrpCharacter},
        {"column", hrpColumn},
        {"margin", hrpMargin},
        {"leftMargin", hrpLeftMargin},
        {"rightMargin", hrpRightMargin},
        {"page", hrpPage},
        {"insideMargin", hrpInsideMargin},
        {"outsideMargin", hrpOutsideMargin}};
    static const std::map<std::string, TkvDrawingHAlignment> HAlign = {{"left", dhaLeft},
                                                                       {"right", dhaRight},
                                                                       {"center", dhaCenter},
                                                                       {"inside", dhaInside},
                                                                       {"outside", dhaOutside}};
    static const std::map<std::string, TkvVRelativePosition> VFrom = {
        {"page", vrpPage},
        {"paragraph", vrpParagraph},
        {"bottomMargin", vrpBottomMargin},
        {"insideMargin", vrpInsideMargin},
        {"line", vrpLine},
        {"margin", vrpMargin},
        {"outsideMargin", vrpOutsideMargin},
        {"topMargin", vrpTopMargin}};
    static const std::map<std::string, TkvDrawingVAlignment> VAlign = {{"top", dvaTop},
                                                                       {"bottom", dvaBottom},
                                                                       {"center", dvaCenter},
                                                                       {"inside", dvaInside},
                                                                       {"outside", dvaOutside}};
    // Starts from the item's present position, so an axis the file does not describe stays where
    // it was.
    int32_t X = Item.GetX(), Y = Item.GetY();
    ReadAxis(PositionOf(A, "wp:positionH"), HFrom, HAlign, dhaLeft, dhaNoAlignment, X,
             Pl.HRelativePosition, Pl.HAlignment, "wp14:pctPosHOffset", Pl.ShareX);
    ReadAxis(PositionOf(A, "wp:positionV"), VFrom, VAlign, dvaTop, dvaNoAlignment, Y,
             Pl.VRelativePosition, Pl.VAlignment, "wp14:pctPosVOffset", Pl.ShareY);
    Item.SetX(X);
    Item.SetY(Y);
    // Pictures and text boxes keep their position a second time in fields of their own. Both
    // copies must be set together, and GetImageRun moves both when it turns a picture.
    if (auto* Img = dynamic_cast<TkvWordImage*>(&Item)) {
      Img->PositionX = X;
      Img->PositionY = Y;
    }
    if (auto* Box = dynamic_cast<TkvTextBox*>(&Item)) {
      Box->PositionX = X;
      Box->PositionY = Y;
    }
    return;
  }
  if (PXMLNode In = D.FindChild("wp:inline")) {
    Pl.IsInLine = true;
    if (PXMLNode Ext = In.FindChild("wp:extent")) {
      if (EmuAttr(Ext, "cx", W)) Item.SetWidth(std::max(W, 0));
      if (EmuAttr(Ext, "cy", H)) Item.SetHeight(std::max(H, 0));
    }
    if (PXMLNode Ef = In.FindChild("wp:effectExtent")) {
      // EMU, as every DrawingML length, into the model's pixels. The room a shadow or glow
      // takes beside a picture is never more than the picture's own size: a larger value
      // would only push the picture off its line.
      int32_t L = 0, T = 0, R = 0, B = 0;
      EmuAttr(Ef, "l", L);
      EmuAttr(Ef, "t", T);
      EmuAttr(Ef, "r", R);
      EmuAttr(Ef, "b", B);
      // Needs the extent read just above. For a picture 100 pixels wide a left effect of 300 is
      // cut to 100, and a negative one to 0.
      const int32_t MaxX = std::max(Item.GetWidth(), 0), MaxY = std::max(Item.GetHeight(), 0);
      Pl.EffectRectangle = TRect(std::clamp(L, 0, MaxX), std::clamp(T, 0, MaxY),
                                 std::clamp(R, 0, MaxX), std::clamp(B, 0, MaxY));
    }
  }
}

PXMLNode TkvDOCXHelperFunctions::PictureBlip(PXMLNode D, const TkvDOCXContext& Ctx) {
  // A picture offered in alternatives (a PDF page for the writers that draw one, a PNG for
  // the others) shows the first choice this reader understands and can draw, else its
  // fallback.
  std::vector<PXMLNode> Alternates;
  GetDescendants(D, {"mc:AlternateContent"}, Alternates);
  for (PXMLNode A : Alternates) {
    // Alternatives that hold no picture at all, such as one for a position, are skipped so that
    // they cannot end the search.
    if (!FirstDescendant(A, "a:blip")) continue;
    for (PXMLNode C = A.FirstElement(); C; C = C.NextElement()) {
      if (C.NodeName() != "mc:Choice" || !DocxRequiresUnderstood(C.GetAttribute("Requires")))
        continue;
      if (PXMLNode B = FirstDescendant(C, "a:blip"); B && ChoiceDrawable(C, Ctx)) return B;
    }
    if (PXMLNode B = FirstDescendant(A.FindChild("mc:Fallback"), "a:blip")) return B;
  }
  // The search starts from the picture's own fill, so an image used elsewhere in the drawing is
  // not mistaken for the picture. Without a picture an absent node results, and GetImageRun sets
  // no resource.
  return FirstDescendant(FirstDescendant(D, "pic:blipFill"), "a:blip");
}

TkvDocItem* TkvDOCXHelperFunctions::GetImageRun(PXMLNode D, const TkvDOCXContext& Ctx) {
  if (!D || D.NodeName() != "w:drawing") return nullptr;
  auto Img = std::make_unique<TkvWordImage>(Ctx.RC);
  ReadPlacement(D, *Img, *Img);
  // The picture's turn (60,000ths of a degree, clockwise) about the centre of its box.
  // The extent is the unturned box; the model holds, as Word 97 files do, the box a turn
  // by about a quarter shows: the sides swapped about the same centre.
  int32_t Rot = 0;
  // 21,600,000 units are a full turn of 360 degrees; a whole number of turns leaves the picture as
  // it is and is skipped.
  if (IntAttr(FirstDescendant(D, "pic:spPr").FindChild("a:xfrm"), "rot", Rot) && Rot % 21600000) {
    const int32_t Deg = int32_t(std::lround(Rot / 60000.0)) % 360;
    Img->TkvDrawingPlacement::RotationAngle = Deg;
    // Brings a negative turn into 0 to 359: -90 becomes 270, so one pair of ranges covers both
    // directions.
    const int32_t A = ((Deg % 360) + 360) % 360;
    if ((A >= 45 && A < 135) || (A >= 225 && A < 315)) {
      // The shift keeps the centre in place. A box of 200 by 100 at (50, 50) has its centre at
      // (150, 100); DX is 50 and DY is -50, so it becomes 100 by 200 at (100, 0), with the same
      // centre.
      const int32_t W = Img->GetWidth(), H = Img->GetHeight(), DX = (W - H) / 2, DY = (H - W) / 2;
      Img->SetWidth(H);
      Img->SetHeight(W);
      // A picture in the line is placed by the line, so only its sides are swapped.
      if (!Img->IsInLine) {
        Img->SetX(Img->GetX() + DX);
        Img->SetY(Img->GetY() + DY);
        Img->PositionX = Img->PositionX + DX;
        Img->PositionY = Img->PositionY + DY;
      }
    }
  }
  PXMLNode Blip = PictureBlip(D, Ctx);
  std::string Id = Blip.GetAttribute("r:embed");
  // An embedded picture is preferred; the linked one is used when no embedded id is given.
  if (Id.empty()) Id = Blip.GetAttribute("r:link");
  if (!Id.empty()) Img->SetResourceName(AddPictureResource(Id, Ctx));
  return Img.release();
}

std::unique_ptr<TkvShapeProperties> TkvDOCXHelperFunctions::ShapePropertiesOf(
    PXMLNode Sp, PXMLNode AStyle, const TkvDOCXContext& Ctx) {
  auto S = std::make_unique<TkvShapeProperties>();
  if (PXMLNode X = Sp.FindChild("a:xfrm")) {
    EmuAttr(X.FindChild("a:off"), "x", S->OffsetX);
    EmuAttr(X.FindChild("a:off"), "y", S->OffsetY);
    EmuAttr(X.FindChild("a:ext"), "cx", S->ExtentX);
    EmuAttr(X.FindChild("a:ext"), "cy", S->ExtentY);
  }
  const auto* Theme = Ctx.ThemeColors;
  auto Fill = [&](PXMLNode F, TkvRGBColor& C) { DrawingColor(F, Theme, C); };
  // The fills exclude one another in this order: solid, gradient, stated as none, and last the
  // shape style's reference. Where no branch finds a colour, the default of TkvShapeProperties
  // remains.
  if (PXMLNode F = Sp.FindChild("a:solidFill")) {
    Fill(F, S->SolidFill);
  } else if (PXMLNode G = Sp.FindChild("a:gradFill")) {
    // A gradient is filled with the colour halfway between its first and last stops:
    // the one colour the model's shape fill holds.
    std::vector<PXMLNode> Stops = GetElements(G.FindChild("a:gsLst"), "a:gs");
    if (!Stops.empty()) {
      // Both ends start from the default fill, so a stop whose colour cannot be resolved still
      // gives a defined mix. Stops of 0 and 255 give (0 + 255 + 1) / 2 = 128; the sums are done in
      // int and cannot overflow a byte.
      TkvRGBColor A = S->SolidFill, B = S->SolidFill;
      Fill(Stops.front(), A);
      Fill(Stops.back(), B);
      S->SolidFill = TkvRGBColor{uint8_t((A.Red + B.Red + 1) / 2),
                                 uint8_t((A.Green + B.Green + 1) / 2),
                                 uint8_t((A.Blue + B.Blue + 1) / 2)};
    }
  } else if (!Sp.FindChild("a:noFill")) {
    // No fill of its own: the shape style's fill reference, a scheme colour.
    if (PXMLNode Ref = AStyle.FindChild("a:fillRef")) Fill(Ref, S->SolidFill);
  }
  if (PXMLNode Ln = Sp.FindChild("a:ln")) {
    // Line properties exist only when the shape has a line element, so null tells the reader that
    // none was stated.
    auto L = std::make_unique<TkvLineProperties>();
    EmuAttr(Ln, "w", L->Width);
    if (PXMLNode F = Ln.FindChild("a:solidFill")) Fill(F, L->SolidFill);
    S->LineProperties = std::move(L);
  }
  return S;
}

TkvDocItem* TkvDOCXHelperFunctions::GetTextBox(PXMLNode D, const TkvDOCXContext& Ctx) {
  if (!D || D.NodeName() != "w:drawing") return nullptr;
  // Tested here because a text box can be reached from a drawing without passing through
  // GetParsedDocItem again, and its content opens another level.
  if (Ctx.Depth > kMaxDocxNesting) {
    NestingCut();
    return nullptr;
  }
  auto Box = std::make_unique<TkvTextBox>();
  ReadPlacement(D, *Box, *Box);
  ReadShapeText(D, *Box, Ctx);
  return Box.release();
}

// Fills a box that already has its place. Shape, body properties and text are looked for
// separately, and each may be missing without affecting the others.
void TkvDOCXHelperFunctions::ReadShapeText(PXMLNode D, TkvTextBox& ABox,
                                           const TkvDOCXContext& Ctx) {
  TkvTextBox* Box = &ABox;
  if (PXMLNode Sp = FirstDescendant(D, "wps:spPr"))
    Box->ShapeProperties = ShapePropertiesOf(Sp, FirstDescendant(D, "wps:style"), Ctx);
  if (PXMLNode Bp = FirstDescendant(D, "wps:bodyPr")) {
    auto B = std::make_unique<TkvBodyProperties>();
    // Insets default to a tenth and a twentieth of an inch.
    B->LeftInset = B->RightInset = EmuToPixels(91440);
    // In pixels the defaults are 9.6 rounded to 10 at the sides and 4.8 rounded to 5 at top and
    // bottom. They apply only when a body element exists and are then overridden by the insets it
    // states.
    B->TopInset = B->BottomInset = EmuToPixels(45720);
    EmuAttr(Bp, "lIns", B->LeftInset);
    EmuAttr(Bp, "tIns", B->TopInset);
    EmuAttr(Bp, "rIns", B->RightInset);
    EmuAttr(Bp, "bIns", B->BottomInset);
    if (Bp.FindChild("a:noAutofit")) B->AutoFit = afNoAutoFit;
    if (Bp.FindChild("a:normAutofit")) B->AutoFit = afNormalAutoFit;
    if (Bp.FindChild("a:spAutoFit")) B->AutoFit = afShapeAutoFit;
    Box->BodyProperties = std::move(B);
  }
  ReadTextBoxContent(FirstDescendant(D, "wps:txbx").FindChild("w:txbxContent"), ABox, Ctx);
}

void TkvDOCXHelperFunctions::ReadTextBoxContent(PXMLNode Content, TkvTextBox& ABox,
                                                const TkvDOCXContext& Ctx) {
  TkvDOCXContext Inner = Ctx;
  Inner.Depth = Ctx.Depth + 1;
  // The last argument keeps elements that are neither paragraphs nor tables, so other content
  // placed directly in the box is parsed too. An absent content node gives an empty list.
  for (PXMLNode C : WrappedChildren(Content, {"w:p", "w:tbl"}, true))
    if (TkvDocItem* Item = GetParsedDocItem(C, Inner)) ABox.Add(Item);
}

TkvDocItem* TkvDOCXHelperFunctions::GetImageRunFromShapeVML(PXMLNode S, const TkvDOCXContext& Ctx) {
  // Null for any other element and for a shape without image data, so the caller can tell that
  // this is no picture and try another reading.
  if (!S || S.NodeName() != "v:shape") return nullptr;
  PXMLNode Data = S.FindChild("v:imagedata");
  if (!Data) return nullptr;
  auto Img = std::make_unique<TkvWordImage>(Ctx.RC);
  // A picture the style places ("position:absolute": a watermark, a picture beside the
  // text) floats where it says, in front of or behind the text; in the line it would push
  // the text down, and out of a page it does not fit.
  VmlPicturePlacement(S, *Img);
  // The id is resolved through the same resource table as DrawingML pictures, so a picture used in
  // both forms within a part is stored once. Without an id the item keeps its placement and shows
  // no image.
  const std::string Id = Data.GetAttribute("r:id");
  if (!Id.empty()) Img->SetResourceName(AddPictureResource(Id, Ctx));
  return Img.release();
}

}  // namespace vellumo::kvconv
