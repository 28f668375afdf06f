// Text sections: content, white-space clean-up, measures, line breaking and drawing.
#include <algorithm>
#include <climits>

#include "html/model/AnchorIds.h"
#include "html/model/Sections.h"
#include "platform/fonts/Shaping.h"
#include "platform/rtl/SafeMath.h"

namespace vellumo::html {
namespace {

// Turns a paragraph's tokens into laid-out and painted lines. Tokens and font changes fill
// parallel per-character arrays (text, break flags, source positions) and a list of font runs;
// ProcessText then cleans the white space and fixes the length. After that MinMaxWidth measures
// the text, and DrawLogic cuts it into line records that Draw1, the hit tests and GetText read, so
// layout has to come before them. Break flags steer measuring and cutting alike: 'n' forbids a
// break after a character, 'y' permits the usual ones, 'a' permits one even inside a word, and 's'
// permits one that shows a hyphen.
bool IsIdeo(char16_t C) { return C > 0x2FFF && !(C >= 0xD800 && C < 0xE000) && C != 0xFEFF; }

// Maps one code unit to one code unit, so that a case change leaves the text's length, and with it
// the break flags and source positions, in step. The division sign 0xF7 lies inside the Latin-1
// letter range and is left alone. Example: 0x451 minus 80 gives 0x401. Letters outside these
// ranges come back unchanged.
char16_t UpperChar(char16_t C) {
  if (C >= 'a' && C <= 'z') return char16_t(C - 32);
  if ((C >= 0xE0 && C <= 0xFE && C != 0xF7)) return char16_t(C - 32);
  if (C >= 0x430 && C <= 0x44F) return char16_t(C - 32);
  if (C >= 0x450 && C <= 0x45F) return char16_t(C - 80);
  return C;
}
// The reverse of UpperChar with the same one-to-one rule; here the multiplication sign 0xD7 is the
// exception inside the Latin-1 range.
char16_t LowerChar(char16_t C) {
  if (C >= 'A' && C <= 'Z') return char16_t(C + 32);
  if ((C >= 0xC0 && C <= 0xDE && C != 0xD7)) return char16_t(C + 32);
  if (C >= 0x410 && C <= 0x42F) return char16_t(C + 32);
  if (C >= 0x400 && C <= 0x40F) return char16_t(C + 80);
  return C;
}

std::shared_ptr<const TMyFont> FontOf(const TProperties& Prop) {
  return TMyFont::Make(Prop.GetFontInfo());
}

}  // namespace

// Starts the section with one font run at position 0. FontAt indexes Fonts without a check, so the
// list must hold at least one run from here on. Text indent is read just for the first item; other
// sections keep their default indent.
TSection::TSection(TSectionList* Master, const TAttributeList* L, const TProperties& Prop,
                   TCellBasic*, bool FirstItem)
    : TSectionBase(Master) {
  TFontObj F;
  F.Pos = 0;
  F.SetFont(FontOf(Prop));
  F.Title = Prop.PropTitle;
  AlignmentType VA = Prop.GetVertAlign();
  // Only subscript and superscript matter to a text run, since DrawLine shifts the baseline for
  // these two; any other vertical alignment is stored as ANone.
  F.SScript = VA == ASub || VA == ASuper ? VA : ANone;
  Fonts.push_back(std::move(F));
  // The font height may be negative, as in a Windows font record, hence the absolute value.
  // DrawLogic applies LineHeight only when it is zero or more; a negative value leaves the line at
  // its natural height.
  LineHeight = Prop.GetLineHeight(std::abs(Fonts[0].TheFont->Font.GetHeight()));
  if (FirstItem) {
    bool Pc;
    int32_t V = Prop.GetTextIndent(Pc);
    // A percentage waits in FLPercent until DrawLogic knows the width. The cap of 90 keeps the
    // divisor 100 - FLPercent in MinMaxWidth at 10 or more.
    if (Pc)
      FLPercent = std::min(V, 90);
    else
      FirstLineIndent = V;
  }
  if (L)
    if (const TAttribute* A = L->Find(ClearSy)) {
      std::string S = LowerAscii(A->Utf8());
      // An attribute value other than left or right, an empty one included, clears both sides.
      ClearAttr = S == "left" ? clLeft : S == "right" ? clRight : clAll;
    }
  // The style is read after the attribute and wins over it, unless it sets no clear at all.
  if (ClearAttrType C = Prop.GetClear(); C != clrNone) ClearAttr = C;
  std::string J = Prop.GetTextAlign();
  Justify = J == "right"     ? jRight
            : J == "center"  ? jCentered
            : J == "justify" ? FullJustify
                             : jLeft;
  BreakWord = Prop.IsBreakWord();
}

// Copies the cleaned text, its flags, fonts and images together with the measured widths, which
// hold for the copy because its content is the same. Lines is not in the list, so a copy has to go
// through DrawLogic before it can draw or answer hit tests.
TSection::TSection(const TSection& T, TSectionList* AMasterList)
    : TSectionBase(T),
      BuffS(T.BuffS),
      Brk(T.Brk),
      Building(false),
      Fonts(T.Fonts),
      Justify(T.Justify),
      ClearAttr(T.ClearAttr),
      LineHeight(T.LineHeight),
      AnchorName(T.AnchorName),
      StoredMin(T.StoredMin),
      StoredMax(T.StoredMax),
      FirstLineIndent(T.FirstLineIndent),
      FLPercent(T.FLPercent),
      BreakWord(T.BreakWord),
      IsPre(T.IsPre),
      SectionNumber(T.SectionNumber),
      AnchorNames(T.AnchorNames),
      Images(T.Images) {
  // The base copy carries the source's links to its surroundings. The copy belongs to another
  // section list, and its block is left null so that it does not point into the source document.
  ParentSectionList = AMasterList;
  MyBlock = nullptr;
}

std::unique_ptr<TSectionBase> TSection::CreateCopy(TSectionList* AMasterList) const {
  return std::make_unique<TSection>(*this, AMasterList);
}

// One list for the whole process, held in a function-local static. Names collect here until some
// section receives a character, which may be a later section than the one open when the name was
// added.
std::vector<std::string>& PendingAnchorIds() {
  static std::vector<std::string> Ids;
  return Ids;
}

// Appends a token and keeps BuffS, Brk and XP growing together. An empty token returns before the
// pending names are touched, so they wait for the next token that has characters.
void TSection::AddTokenObj(const TokenObj& T, bool NoBreak, TextTransformType Transform) {
  if (T.S.empty()) return;
  // IDs of elements started since the last character name the place of this one.
  if (std::vector<std::string>& Ids = PendingAnchorIds(); !Ids.empty()) {
    // Len still is the length before this token, so each name points at the token's first
    // character. Past 100000 names in a section further ones are dropped, yet the pending list is
    // emptied all the same.
    for (std::string& Id : Ids)
      if (AnchorNames.size() < 100000) AnchorNames.emplace_back(std::move(Id), Len);
    Ids.clear();
  }
  // The case change starts at From, so text added earlier under another transform stays as it was.
  size_t From = BuffS.size();
  BuffS += T.S;
  if (Transform == txUpper)
    for (size_t I = From; I < BuffS.size(); ++I) BuffS[I] = UpperChar(BuffS[I]);
  else if (Transform == txLower)
    for (size_t I = From; I < BuffS.size(); ++I) BuffS[I] = LowerChar(BuffS[I]);
  XP.insert(XP.end(), T.I.begin(), T.I.end());
  // One flag per code unit. Preformatted text is marked 'n' throughout, whatever the caller asked
  // for.
  Brk.append(T.S.size(), NoBreak || IsPre ? 'n' : 'y');
  Len = int32_t(BuffS.size());
}

void TSection::AddChar(char16_t C, int32_t Index) {
  TokenObj T;
  T.AddUnicodeChar(C, Index);
  AddTokenObj(T, false, txNone);
}

// Lets the line break right after the last character added, even inside a word. The mark replaces
// whatever flag stood there, 'n' included; with no character yet there is nothing to mark.
void TSection::AddOpBrk() {
  if (!Brk.empty()) Brk.back() = 'a';
}

// Opens a new font run at the current end of the text. The link of the run before is carried over,
// so a change of font inside a link does not end it.
void TSection::ChangeFont(const TProperties& Prop) {
  TFontObj F;
  F.SetFont(FontOf(Prop));
  F.Title = Prop.PropTitle;
  AlignmentType VA = Prop.GetVertAlign();
  F.SScript = VA == ASub || VA == ASuper ? VA : ANone;
  F.InlineBox = Prop.InlineBox;
  F.Pos = Len;
  if (!Fonts.empty()) {
    F.URL = Fonts.back().URL;
    F.Link = Fonts.back().Link;
  }
  // A run inside a link keeps the link's looks.
  if (!F.URL.empty() && Fonts.back().NormalFont)
    F.SetLinkLooks(Prop, Fonts.back().LinkColor, Fonts.back().LinkVisitedColor);
  // Runs have strictly rising start positions, which the binary search in FontIndexAt needs. Two
  // changes with no character between them, say both at Len 12, therefore leave one run at 12, the
  // later.
  if (!Fonts.empty() && Fonts.back().Pos == Len)
    Fonts.back() = std::move(F);
  else
    Fonts.push_back(std::move(F));
}

// Closes the section: cleans white space, appends the final character, numbers the section and
// hands over the source positions. Measuring and layout expect its result. Preformatted text takes
// the short way out and keeps its spaces.
void TSection::ProcessText(int32_t TagIndex) {
  if (IsPre) {
    // Preformatted text keeps its spaces; an empty line keeps the height of its font.
    if (BuffS.empty()) {
      BuffS.push_back(BrkCh);
      Brk.push_back('n');
      XP.push_back(TagIndex);
    } else {
      // The added blank plays the part of the closing space of normal text, which DrawLine and
      // GetText leave off.
      BuffS.push_back(' ');
      Brk.push_back('n');
      XP.push_back(TagIndex);
    }
    Len = int32_t(BuffS.size());
    // Brk ends one entry longer than the text, so that an index equal to Len is still valid in it.
    Brk.push_back('y');
    if (ParentSectionList) SectionNumber = ++ParentSectionList->SectionCount;
    KeepSourcePositions();
    Building = false;
    RenumberImages();
    return;
  }
  // Each step keeps or drops characters in one pass; font runs follow the kept characters.
  size_t N = BuffS.size();
  // One mark per character, 1 to keep. The steps below only clear marks; Compact carries the
  // deletions out and sets up fresh marks for the new length N.
  std::vector<char> Keep(N, 1);
  // Moves kept characters down in place in all parallel arrays, then shifts the font runs. It has
  // to run between steps, because each step looks at neighbours and would otherwise meet
  // characters already dropped.
  auto Compact = [&] {
    if (std::find(Keep.begin(), Keep.end(), 0) == Keep.end()) return;  // nothing dropped
    std::vector<int32_t> NewIndex(N + 1, 0);
    size_t J = 0;
    for (size_t I = 0; I < N; ++I) {
      // NewIndex[I] is the number of kept characters before I. With both leading spaces of "  ab"
      // dropped it reads 0, 0, 0, 1, 2, so a run that began at 3 now begins at 1. The extra entry
      // at N serves runs that start at the end.
      NewIndex[I] = int32_t(J);
      if (Keep[I]) {
        BuffS[J] = BuffS[I];
        Brk[J] = Brk[I];
        if (J < XP.size() && I < XP.size()) XP[J] = XP[I];
        ++J;
      }
    }
    NewIndex[N] = int32_t(J);
    BuffS.resize(J);
    Brk.resize(J);
    if (XP.size() > J) XP.resize(J);
    // A run whose characters all went starts where its successor starts: the earlier run goes.
    std::vector<TFontObj> F;
    for (TFontObj& R : Fonts) {
      R.Pos = NewIndex[std::min<size_t>(size_t(std::max(R.Pos, 0)), N)];
      if (!F.empty() && F.back().Pos == R.Pos)
        F.back() = std::move(R);
      else
        F.push_back(std::move(R));
    }
    // The first run has to cover the text from its first character, whatever was dropped in front
    // of it.
    if (!F.empty()) F[0].Pos = 0;
    Fonts = std::move(F);
    N = J;
    Keep.assign(N, 1);
  };
  // 1. Leading spaces.
  for (size_t I = 0; I < N && BuffS[I] == ' '; ++I) Keep[I] = 0;
  Compact();
  // 2. Soft hyphens: the character before one may break there, drawn with a hyphen.
  for (size_t I = 0; I < N; ++I)
    if (BuffS[I] == Shy) {
      Keep[I] = 0;
      // Walks back over characters already dropped, so that of several soft hyphens in a row the
      // letter before them all gets the mark. One at the very start has no letter before it and
      // just disappears.
      size_t P = I;
      while (P > 0 && !Keep[P - 1]) --P;
      // A letter marked 'n' keeps its flag: a soft hyphen does not open a break in text that must
      // stay together.
      if (P > 0 && Brk[P - 1] != 'n') Brk[P - 1] = 's';
    }
  Compact();
  // 3. Pairs of spaces: the second goes, or the first when it must not break.
  {
    // Index of the space that stands for the current row of spaces, or SIZE_MAX outside a row.
    size_t Kept = SIZE_MAX;
    for (size_t I = 0; I < N; ++I) {
      if (BuffS[I] != ' ') {
        Kept = SIZE_MAX;
        continue;
      }
      if (Kept == SIZE_MAX) {
        Kept = I;
        continue;
      }
      // A space that forbids a break gives way to the one after it. A row thus shrinks to one
      // space, and that one can break if any space of the row could.
      if (Brk[Kept] == 'n') {
        Keep[Kept] = 0;
        Kept = I;
      } else {
        Keep[I] = 0;
      }
    }
  }
  Compact();
  // 5. Spaces next to line-break marks.
  for (size_t I = 0; I < N; ++I)
    if (BuffS[I] == BrkCh) {
      // Spaces before a line break go first; the loop after the next Compact takes those behind
      // it, so neither line is widened or shifted by them.
      for (size_t P = I; P > 0 && BuffS[P - 1] == ' ' && Keep[P - 1]; --P) Keep[P - 1] = 0;
    }
  Compact();
  for (size_t I = 0; I < N; ++I)
    if (BuffS[I] == BrkCh)
      for (size_t P = I + 1; P < N && BuffS[P] == ' '; ++P) Keep[P] = 0;
  Compact();
  // 6. A final line break, then a final space.
  if (N >= 2 && BuffS[N - 1] == BrkCh) Keep[N - 1] = 0;
  Compact();
  // Looks at the end anew, since removing the final break may have uncovered a space. The test N
  // >= 2 keeps a section of one character from becoming empty. "ab", a break and nothing more ends
  // as "ab" plus the closing space added below.
  if (N >= 2 && BuffS[N - 1] == ' ') Keep[N - 1] = 0;
  Compact();
  // 7. Every section but a lone line break ends with one space that is never drawn.
  if (!(N == 1 && BuffS[0] == BrkCh) && N > 0 && BuffS.back() != ' ') {
    BuffS.push_back(' ');
    Brk.push_back('y');
    XP.push_back(TagIndex);
    // An empty run waiting at the end must not claim the added space. With N at 5 a run at 5 moves
    // to 6; N then becomes 6 and the loop below removes the run, so the space takes the font of
    // the text before it.
    if (Fonts.size() > 1 && Fonts.back().Pos == int32_t(N)) Fonts.back().Pos = int32_t(N) + 1;
    ++N;
  }
  // A run past the end holds no characters.
  while (Fonts.size() > 1 && Fonts.back().Pos >= int32_t(N)) Fonts.pop_back();
  // Finish.
  Len = int32_t(BuffS.size());
  // A section left empty gets no number and is not counted in the total that ReportLayoutProgress
  // divides by.
  if (Len > 0) {
    Brk.push_back('y');
    if (ParentSectionList) SectionNumber = ++ParentSectionList->SectionCount;
  }
  KeepSourcePositions();
  Building = false;
  RenumberImages();
}

// Runs once Len is final and moves XP into SourcePos. XP is empty afterwards, so a second call
// would overwrite the positions with zeros.
void TSection::KeepSourcePositions() {
  // One position for each character: a character that got none takes its predecessor's.
  XP.resize(size_t(std::max(Len, 0)), XP.empty() ? 0 : XP.back());
  SourcePos = std::move(XP);
  SourcePos.shrink_to_fit();
  XP.clear();
}

// Pairs the first image with the first image mark and so on. Images is sorted by position
// afterwards, and ImageAt, FontCountAt and PlaceFloats search it on that condition.
void TSection::RenumberImages() {
  // Clean-up moved characters: the images take the image marks in order.
  size_t K = 0;
  for (int32_t I = 0; I < Len && K < Images.size(); ++I)
    if (BuffS[size_t(I)] == ImgCh) Images[K++].Pos = I;
  // Images left without a mark are removed, so that no image keeps a stale position.
  Images.resize(K);
}

// Shares the const search below. Casting the const away is allowed because this overload is called
// on a section that is not const.
TImageObj* TSection::ImageAt(int32_t Pos) {
  return const_cast<TImageObj*>(static_cast<const TSection*>(this)->ImageAt(Pos));
}

// Gives null where no image stands at Pos, even if the character there is an image mark; callers
// then treat the mark as plain text.
const TImageObj* TSection::ImageAt(int32_t Pos) const {
  if (Images.empty()) return nullptr;
  auto It = std::lower_bound(Images.begin(), Images.end(), Pos,
                             [](const TImageObj& A, int32_t P) { return A.Pos < P; });
  return It != Images.end() && It->Pos == Pos ? &*It : nullptr;
}

// Three answers: -1 for no image, which sends the caller to the font's measure; 0 for a floating
// image, which takes no room in the line; otherwise the image's width with its side spacing.
int32_t TSection::ImageAdvance(int32_t Pos) const {
  const TImageObj* I = ImageAt(Pos);
  if (!I) return -1;
  if (I->Floating()) return 0;
  return I->ImageWidth + I->HSpaceL + I->HSpaceR;
}

// Settles the image sizes for a given width. Both MinMaxWidth and DrawLogic call it before they
// measure, because ImageAdvance reads the sizes it leaves. The last argument tells the image
// whether it stands inside a link.
void TSection::SizeImages(int32_t AvailableWidth) {
  if (!ParentSectionList) return;
  for (TImageObj& I : Images) {
    I.DrawLogic(*ParentSectionList, AvailableWidth, 0, !FontAt(I.Pos).URL.empty());
  }
}

// Finds the last run that starts at or before Pos. With runs at 0, 5 and 9, position 7 lies in run
// 1. A position before the first run falls to run 0.
size_t TSection::FontIndexAt(int32_t Pos) const {
  auto It = std::upper_bound(Fonts.begin(), Fonts.end(), Pos,
                             [](int32_t P, const TFontObj& F) { return P < F.Pos; });
  return It == Fonts.begin() ? 0 : size_t(It - Fonts.begin()) - 1;
}

const TFontObj& TSection::FontAt(int32_t Pos) const { return Fonts[FontIndexAt(Pos)]; }

// Number of characters from Pos that share one font and hold no image. With the next run at 10 and
// an image at 6, position 2 gives 4 and position 6 gives 1. The result is at least 1, so loops
// that step by it move on; callers cut it to their own end.
int32_t TSection::FontCountAt(int32_t Pos) const {
  size_t I = FontIndexAt(Pos);
  int32_t N = I + 1 < Fonts.size() ? std::max(1, Fonts[I + 1].Pos - Pos) : std::max(1, Len - Pos);
  if (!Images.empty()) {
    // An image is a run of its own.
    auto It = std::lower_bound(Images.begin(), Images.end(), Pos,
                               [](const TImageObj& A, int32_t P) { return A.Pos < P; });
    if (It != Images.end()) N = It->Pos == Pos ? 1 : std::min(N, It->Pos - Pos);
  }
  return N;
}

// Advances of characters in scripts that need shaping, where a letter's width depends on its
// neighbours. The list is empty when the section has no such run; otherwise it has one entry per
// character, with -1 for those measured by the font alone.
const std::vector<int32_t>& TSection::ShapedAdvances() const {
  // Text length and number of runs form the cache key, so the list is made again after characters
  // or runs were added.
  const int64_t Key = int64_t(Len) << 32 | int64_t(Fonts.size());
  if (FShapedFor == Key) return FShapedAdv;
  FShapedFor = Key;
  FShapedAdv.clear();
  std::unique_ptr<TBitmap> Bmp;
  std::unique_ptr<TCanvas> Canvas;
  std::vector<int32_t> Ends;
  for (int32_t I = 0; I < Len && !Fonts.empty();) {
    if (BuffS[size_t(I)] == ImgCh && ImageAt(I)) {
      ++I;
      continue;
    }
    const int32_t R = std::min(FontCountAt(I), Len - I);
    const std::u16string_view Run(&BuffS[size_t(I)], size_t(R));
    if (IsComplexText(Run)) {
      // Measured as the canvas draws the run: shaped whole, with the fallback faces.
      if (!Canvas) {
        // A one-pixel bitmap is enough to measure on. It is made at the first complex run, so
        // plain text does not pay for it.
        Bmp = std::make_unique<TBitmap>(1, 1, pf24bit);
        Canvas = std::make_unique<TCanvas>(*Bmp);
      }
      if (FShapedAdv.empty()) FShapedAdv.assign(size_t(Len), -1);
      std::u16string Text(Run);
      // Marks are measured as blanks because DrawLine draws them as blanks.
      for (char16_t& C : Text)
        if (C == BrkCh || C == FmCtlCh || C == ImgCh) C = u' ';
      FontAt(I).TheFont->AssignToCanvas(*Canvas);
      Ends.assign(size_t(R), 0);
      TSize Size;
      // The canvas returns running totals, and each advance is the difference of two neighbours:
      // ends of 7, 7 and 12 give 7, 0 and 5. The 0 marks a code unit that belongs to the cluster
      // before it. Differences below zero are raised to zero.
      Canvas->GetTextExtentExPoint(Text.data(), R, -1, nullptr, Ends.data(), Size);
      for (int32_t K = 0; K < R; ++K)
        FShapedAdv[size_t(I + K)] = std::max(0, Ends[size_t(K)] - (K > 0 ? Ends[size_t(K - 1)] : 0));
    }
    I += R;
  }
  return FShapedAdv;
}

// Ch is passed on its own because callers replace marks by blanks before asking. A shaped advance
// for the position takes precedence over it.
int32_t TSection::GlyphAdvance(int32_t Pos, char16_t Ch) const {
  const std::vector<int32_t>& S = ShapedAdvances();
  if (!S.empty() && Pos >= 0 && Pos < Len && S[size_t(Pos)] >= 0) return S[size_t(Pos)];
  return FontAt(Pos).TheFont->CharWidth(Ch);
}

// The glyph's advance plus the box sides standing directly before and after it. Positions outside
// the text have no sides.
int32_t TSection::CharAdvance(int32_t Pos, char16_t Ch) const {
  const int32_t A = GlyphAdvance(Pos, Ch);
  if (Pos < 0 || Pos >= Len) return A;
  return A + EdgeBefore(Pos) + EdgeAfter(Pos);
}

// Room taken by the borders and padding of inline boxes: entry 2I stands before character I, entry
// 2I + 1 after it. A box over characters 4 to 6 with 1 of border and 3 of padding per side puts 4
// at entry 8 and 4 at entry 13. The answer is kept, an empty one too, so the boxes must be
// complete before the first call.
const std::vector<int32_t>& TSection::Edges() const {
  if (FEdgesMade) return FEdges;
  FEdgesMade = true;
  FEdges.clear();
  const TSectionList* SL = ParentSectionList;
  if (!SL || !SL->InlineBoxes || SL->InlineBoxes->empty() || Len <= 0) return FEdges;
  const std::vector<TInlineBox>& Boxes = *SL->InlineBoxes;
  constexpr int MaxDepth = 16;
  // Lists the boxes around a character from the innermost outward, at most MaxDepth of them.
  // Positions outside the text have none, so boxes open at the first character and close at the
  // last.
  auto Chain = [&](int32_t Pos, int32_t* Out) {
    int N = 0;
    if (Pos < 0 || Pos >= Len) return 0;
    for (int32_t B = FontAt(Pos).InlineBox; B >= 0 && size_t(B) < Boxes.size() && N < MaxDepth;
         B = Boxes[size_t(B)].Parent)
      Out[N++] = B;
    return N;
  };
  auto In = [](int32_t B, const int32_t* C, int N) { return std::find(C, C + N, B) != C + N; };
  int32_t Prev[MaxDepth], Cur[MaxDepth], Next[MaxDepth];
  int NP = 0, NC = Chain(0, Cur);
  bool Any = false;
  std::vector<int32_t> E(size_t(Len) * 2, 0);
  for (int32_t I = 0; I < Len; ++I) {
    const int NN = Chain(I + 1, Next);
    // A box's left side belongs to a character whose predecessor is outside the box, its right
    // side to one whose successor is outside. Image marks get neither.
    for (int K = 0; K < NC && BuffS[size_t(I)] != ImgCh; ++K) {
      const TInlineBox& B = Boxes[size_t(Cur[K])];
      if (!In(Cur[K], Prev, NP)) E[size_t(I) * 2] += B.Brd[3] + B.Pad[3];
      if (!In(Cur[K], Next, NN)) E[size_t(I) * 2 + 1] += B.Pad[1] + B.Brd[1];
    }
    Any = Any || E[size_t(I) * 2] || E[size_t(I) * 2 + 1];
    std::copy(Cur, Cur + NC, Prev);
    NP = NC;
    std::copy(Next, Next + NN, Cur);
    NC = NN;
  }
  // If no box adds any room the list stays empty, and the width routines keep to measuring whole
  // runs.
  if (Any) FEdges = std::move(E);
  return FEdges;
}

// Adds up the width of N characters run by run: images by their advance, shaped runs by the stored
// advances, the rest by the font. RemoveSpaces drops trailing blanks and line-break marks first,
// as the end of a line does not show them.
int32_t TSection::FindTextWidth(int32_t Start, int32_t N, bool RemoveSpaces) const {
  if (RemoveSpaces)
    while (N > 0 && (BuffS[size_t(Start + N - 1)] == ' ' || BuffS[size_t(Start + N - 1)] == BrkCh))
      --N;
  int64_t W = 0;
  int32_t I = Start, End = Start + N;
  while (I < End) {
    if (int32_t A = BuffS[size_t(I)] == ImgCh ? ImageAdvance(I) : -1; A >= 0) {
      W += A;
      ++I;
      continue;
    }
    const TFontObj& F = FontAt(I);
    int32_t R = std::min(FontCountAt(I), End - I);
    if (const std::vector<int32_t>& S = ShapedAdvances(); !S.empty() && S[size_t(I)] >= 0)
      for (int32_t K = I; K < I + R; ++K) W += S[size_t(K)];
    else
      W += F.TheFont->TextWidth(&BuffS[size_t(I)], R);
    W += F.Overhang;
    if (!Edges().empty())
      for (int32_t K = I; K < I + R; ++K) W += EdgeBefore(K) + EdgeAfter(K);
    I += R;
  }
  // Summed in 64 bits and capped at a quarter of the 32-bit range, so that callers can add a few
  // widths or indents without overflow.
  return int32_t(std::min<int64_t>(W, INT32_MAX / 4));
}

// Counts how many of the next Max characters fit between the indents at Y; 0 when not even the
// first one does. A line-break mark within reach ends the count and is included only if everything
// before it fits.
int32_t TSection::FindCountThatFits1(int32_t Start, int32_t Max, int32_t /*X*/, int32_t Y,
                                     IndentManager& IMgr) {
  // The next line-break mark is remembered and searched again only once Start has passed it, so a
  // long paragraph is not scanned for each line. DrawLogic sets it to -1 at the start of a layout.
  if (FNextBreak < Start) {
    size_t P = BuffS.find(BrkCh, size_t(Start));
    FNextBreak = P == std::u16string::npos ? INT32_MAX : int32_t(P);
  }
  int32_t Limit = Max;
  bool AtBreak = false;
  if (FNextBreak != INT32_MAX && FNextBreak - Start < Max) {
    int32_t D = FNextBreak - Start;
    // The line starts at the break itself: a line of just that mark.
    if (D == 0) return 1;
    Limit = D;
    AtBreak = true;
  }
  int32_t Left = IMgr.LeftIndent(Y) + (Start == 0 ? FirstLineIndent : 0);
  int32_t W = IMgr.RightSide(Y) - Left;
  if (Start == 0 && Images.empty() && int64_t(W) >= int64_t(Limit) * Fonts[0].tmMaxCharWidth)
    return Limit + (AtBreak ? 1 : 0);
  int32_t U = 0, C = 0;
  while (C < Limit) {
    int32_t P = Start + C;
    if (int32_t A = BuffS[size_t(P)] == ImgCh ? ImageAdvance(P) : -1; A >= 0) {
      // An image too wide for the line is still taken when it comes first, otherwise it would find
      // no line at all.
      if (U + A > W && C > 0) break;
      U += A;
      ++C;
      continue;
    }
    const TFontObj& F = FontAt(P);
    int32_t R = std::min(FontCountAt(P), Limit - C);
    int32_t E = 0;
    int32_t Fit = 0;
    if (const std::vector<int32_t>& S = ShapedAdvances(); !S.empty() && S[size_t(P)] >= 0) {
      // Shaped characters: a cluster's later code units take no width and stay with it.
      while (Fit < R && (S[size_t(P + Fit)] == 0 || E + CharAdvance(P + Fit, BuffS[size_t(P + Fit)]) <= W - U))
        E += CharAdvance(P + Fit, BuffS[size_t(P + Fit)]), ++Fit;
    } else if (!Edges().empty()) {
      // Inline boxes take room beside their text: measured character by character.
      while (Fit < R && E + CharAdvance(P + Fit, BuffS[size_t(P + Fit)]) <= W - U)
        E += CharAdvance(P + Fit, BuffS[size_t(P + Fit)]), ++Fit;
    } else {
      Fit = F.TheFont->FitCharacters(&BuffS[size_t(P)], R, W - U, E);
    }
    // A break after this character would show a hyphen, which needs room too. With 100 to fill, 97
    // used and a hyphen of 5, the character is given back and an earlier break is looked for.
    if (Fit > 0 && Brk[size_t(P + Fit - 1)] == 's' && U + E + F.TheFont->CharWidth(u'-') > W) {
      --Fit;
      E -= CharAdvance(P + Fit, BuffS[size_t(P + Fit)]);
    }
    if (C + Fit >= Limit) {
      C = Limit;
      break;
    }
    C += Fit;
    // Fewer characters fitted than the run has, so the line is full. Only a run that fitted whole
    // adds its width and lets the next one be tried.
    if (Fit < R) break;
    U += E;
  }
  return C + (AtBreak && C == Limit ? 1 : 0);
}

// Min is the widest piece that cannot be broken, Max the widest stretch between line breaks with
// the floating images beside it. The pair is kept and returned by later calls.
void TSection::MinMaxWidth(TCanvas&, int32_t& Min, int32_t& Max) {
  if (StoredMin >= 1) {
    Min = StoredMin;
    Max = StoredMax;
    return;
  }
  Min = Max = 0;
  if (Len == 0) return;
  SizeImages(ParentSectionList ? ParentSectionList->LayoutWidth : 0);
  int32_t FloatMax = 0;  // floated images stand beside the text
  for (const TImageObj& I : Images) {
    int32_t W = I.ImageWidth + I.HSpaceL + I.HSpaceR;
    // A percentage image would make the minimum depend on the width being looked for, so it counts
    // as 0.
    if (I.PercentWidth) W = 0;  // a share of whatever width there is
    Min = std::max(Min, W);
    if (I.Floating()) FloatMax += W;
  }
  // Only the piece at the start of the section carries the indent. A percentage is turned round:
  // 180 of text with a 10 percent indent needs 180 * 100 / 90 = 200.
  auto Adjust = [&](int32_t Start, int32_t W) {
    if (Start != 0) return W;
    if (FLPercent != 0) return W * 100 / (100 - FLPercent);
    return W + FirstLineIndent;
  };
  // Max: the pieces between line breaks.
  int32_t PieceStart = 0;
  // Runs one step past the end, so that the last stretch is closed without a line-break mark.
  // Trailing blanks are removed for that stretch alone.
  for (int32_t I = 0; I <= Len; ++I) {
    if (I < Len && BuffS[size_t(I)] != BrkCh) continue;
    bool Last = I == Len;
    int32_t W = FindTextWidth(PieceStart, I - PieceStart, Last);
    Max = std::max(Max, Adjust(PieceStart, W));
    PieceStart = I + 1;
  }
  if (BreakWord) {
    // With break-word a line may end after any character, so the widest single character sets the
    // minimum.
    for (int32_t I = 0; I < Len; ++I) Min = std::max(Min, Adjust(I, FindTextWidth(I, 1, false)));
  } else {
    auto IsBrkChar = [](char16_t C) {
      return C == FmCtlCh || C == ImgCh || C == BrkCh || C == ' ' || C == '-' || C == '?';
    };
    int32_t I = 0;
    while (I < Len && BuffS[size_t(I)] == ' ') ++I;
    while (I < Len) {
      int32_t S = I;
      // An ideograph that allows a break is a piece of its own, as lines may be cut on either side
      // of it.
      if (IsIdeo(BuffS[size_t(I)]) && Brk[size_t(I)] == 'y') {
        ++I;
      } else {
        for (;;) {
          char F = Brk[size_t(I)];
          int32_t Nx = I + 1;
          if (Nx >= Len) {
            I = Nx;
            break;
          }
          char16_t C = BuffS[size_t(Nx)];
          if (F == 'a' || F == 's') {
            I = Nx;
            break;
          }
          if (IsBrkChar(C) || (IsIdeo(C) && Brk[size_t(Nx)] == 'y')) {
            // A hyphen or question mark stays with the word before it: "well-known" is measured as
            // "well-" and "known".
            if (C == '-' || C == '?') ++Nx;
            I = Nx;
            break;
          }
          I = Nx;
        }
      }
      int32_t W = FindTextWidth(S, I - S, true);
      // If the piece ends at a soft hyphen, the hyphen it would show counts as part of its width.
      if (I > 0 && Brk[size_t(I - 1)] == 's') W += FontAt(I - 1).TheFont->CharWidth(u'-');
      Min = std::max(Min, Adjust(S, W));
      while (I < Len && (BuffS[size_t(I)] == FmCtlCh || BuffS[size_t(I)] == ImgCh ||
                         BuffS[size_t(I)] == BrkCh || BuffS[size_t(I)] == ' '))
        ++I;
    }
  }
  Max += FloatMax;
  Max = std::max(Max, Min);
  // At least 1 is stored, because a StoredMin below 1 means not measured yet.
  StoredMin = std::max(Min, 1);
  StoredMax = Max;
}

// Cuts the text into line records from Y downward, keeping clear of the floats in IMgr and adding
// the section's own. Returns the height of the lines; floats reaching lower count only in
// DrawHeight. Curs moves on by the section's length, which gives its characters their place in the
// whole document.
int32_t TSection::DrawLogic(TCanvas&, int32_t X, int32_t Y, int32_t, int32_t, int32_t AWidth,
                            int32_t, int32_t, IndentManager& IMgr, int32_t& MaxWidth,
                            int32_t& Curs) {
  YDraw = ContentTop = DrawTop = Y;
  StartCurs = Curs;
  SectionHeight = 0;
  // Results of an earlier layout go first, since a section may be laid out again at another width.
  Lines.clear();
  FNextBreak = -1;
  int32_t ClearGap = 0;
  if (ClearAttr != clrNone) {
    int32_t CL, CR;
    // ClearGap is the way down to the end of the floats on the side asked for, or of the lower
    // side when both are to be cleared. It is 0 when they already end above Y.
    IMgr.GetClearY(CL, CR);
    if (ClearAttr == clLeft)
      ClearGap = std::max(0, CL - Y - 1);
    else if (ClearAttr == clRight)
      ClearGap = std::max(0, CR - Y - 1);
    else
      ClearGap = std::max(std::max(0, CL - Y - 1), std::max(0, CR - Y - 1));
  }
  // An empty section still moves past the floats it clears, and it leaves no line records.
  if (Len == 0) {
    DrawHeight = SectionHeight = ClearGap;
    ContentBot = DrawBot = Y + ClearGap;
    MaxWidth = DrawWidth = 0;
    return ClearGap;
  }
  // In 64 bits: a percentage of a width near the 32-bit range (an element 2147483647 px wide).
  if (FLPercent != 0) FirstLineIndent = SatMulDiv(AWidth, FLPercent, 100);
  SizeImages(AWidth);
  LayoutX = X;
  // Marks floats already placed. PlaceFloats runs before and after each line over overlapping
  // ranges, and a float may enter IMgr only once per layout.
  std::vector<char> Placed(Images.size(), 0);
  bool AnyFloat = false;
  for (const TImageObj& I : Images) AnyFloat = AnyFloat || I.Floating();
  DrawWidth = IMgr.RightSide(Y) - X;
  int32_t W = std::min(IMgr.RightSide(Y) - IMgr.LeftIndent(Y), AWidth);
  MaxWidth = W;
  int32_t B = 0;  // float bottom
  // Start and N move together: N is the number of characters from Start to the end.
  int32_t Start = 0, N = Len;
  // Puts empty height into the list as a record of its own. Y and SectionHeight grow by the same
  // amount, so the records stay in y order, which the search in Draw1 needs.
  auto BlankLine = [&](int32_t H) {
    LineRec L;
    L.Start = Start;
    L.LineHt = H;
    L.LineImgHt = H;
    L.Top = Y;
    Lines.push_back(L);
    SectionHeight += H;
    Y += H;
  };
  if (ClearGap > 0) BlankLine(ClearGap);
  auto IsFlowBreak = [](char16_t C) { return C == FmCtlCh || C == ImgCh || C == ' ' || IsIdeo(C); };
  auto TakeSpaces = [&](int32_t K) {  // index after K and the spaces that follow it
    int32_t E = K + 1;
    while (E < Len && BuffS[size_t(E)] == ' ') ++E;
    return E;
  };
  // Guards the loop: every pass either takes characters or moves Y down past a float.
  int32_t Guard = 0;
  while (N > 0) {
    if (AnyFloat) {
      // Floated images at the start of the line are placed at its top, so that it flows
      // beside them.
      int32_t K = Start;
      while (K < Len && (BuffS[size_t(K)] == ' ' ||
                         (BuffS[size_t(K)] == ImgCh && ImageAt(K) && ImageAt(K)->Floating())))
        ++K;
      PlaceFloats(Start, K, Y, IMgr, Placed, B);
    }
    int32_t C, P;
    // Preformatted text without break-word goes on one line whatever its width.
    if (IsPre && !BreakWord) {
      P = N;
      C = N;
    } else {
      C = FindCountThatFits1(Start, N, X, Y, IMgr);
      // C may be 0, but the steps below need a last fitting character to look at.
      P = std::max(C, 1);
    }
    // Distance down to where the floats leave a wider line, 0 if there is no such place.
    int32_t G = IMgr.GetNextWiderY(Y) - Y;
    // Nothing fits here, but a wider place lies below: go down and try again with the same
    // characters. Guard limits how often, after which the text is set where it stands.
    if (C == 0 && G > 0 && ++Guard < 100000) {
      BlankLine(G);
      continue;
    }
    int32_t End;  // the index after the line's last character
    if (P >= N) {
      End = Len;
    } else {
      // Li is the last character that fits, Mi the first that does not. The cases below look for a
      // break at this edge before searching backward.
      int32_t Li = Start + P - 1, Mi = Start + P;
      char16_t Lc = BuffS[size_t(Li)], Mc = BuffS[size_t(Mi)];
      if ((IsFlowBreak(Lc) && Brk[size_t(Li)] != 'n') || Lc == BrkCh) {
        End = TakeSpaces(Li);
      } else if (Mc == ' ' && Brk[size_t(Mi)] != 'n') {
        // The spaces at the edge are taken into this line although they do not fit, so the next
        // line starts with a word. If just "one" of "one two" fits, Mi is 3 and End becomes 4.
        End = TakeSpaces(Mi);
      } else if ((Mc == FmCtlCh || Mc == ImgCh) && Brk[size_t(Li)] != 'n') {
        End = Mi;
      } else {
        int32_t K = Li;
        // Whether a line may end after character K. 'n' rules it out before anything else; an
        // ideograph opens a break on both of its sides.
        auto Allows = [&](int32_t K) {
          char16_t Ck = BuffS[size_t(K)];
          char F = Brk[size_t(K)];
          if (F == 'n') return false;
          return Ck == FmCtlCh || Ck == ImgCh || Ck == ' ' || Ck == '-' || Ck == '?' ||
                 IsIdeo(Ck) || (K + 1 < Len && IsIdeo(BuffS[size_t(K + 1)])) || F == 'a' ||
                 F == 's';
        };
        while (K > Start && !Allows(K)) --K;
        if ((K > Start && Allows(K)) ||
            ((BuffS[size_t(Start)] == FmCtlCh || BuffS[size_t(Start)] == ImgCh) &&
             Brk[size_t(Start)] != 'n')) {
          End = TakeSpaces(K);
        } else if (BreakWord) {
          // With break-word the word is cut at the edge itself.
          End = Mi;
        } else {
          // A word longer than the line: it overflows, unless a wider place lies below.
          K = Li;
          // Searches forward for the end of the word that is too long; the line takes all of it.
          for (; K < Len - 1; ++K) {
            char16_t Ck = BuffS[size_t(K)];
            char F = Brk[size_t(K)];
            char16_t Nx = BuffS[size_t(K + 1)];
            bool Stop = Ck == '-' || Ck == '?' || F == 'a' || F == 's' || Nx == FmCtlCh ||
                        Nx == ImgCh || Nx == BrkCh || Nx == ' ' || IsIdeo(Nx);
            if (Stop && Brk[size_t(K + 1)] != 'n') break;
          }
          End = TakeSpaces(K);
          // Takes in a line break right after the word, which would otherwise make an extra empty
          // line of its own.
          if (End < Len && BuffS[size_t(End)] == BrkCh) ++End;
          if (G > 0 && ++Guard < 100000) {
            BlankLine(G);
            continue;
          }
          // The caller learns how wide the overflowing line really is.
          MaxWidth = std::max(MaxWidth, FindTextWidth(Start, End - Start, true));
        }
      }
    }
    // A line takes at least one character, so the loop comes to an end.
    End = std::max(End, Start + 1);
    End = std::min(End, Len);
    int32_t Q = End - Start;
    // Completes the line.
    LineRec L;
    L.Start = Start;
    L.Top = Y;
    // A line of nothing but marks, floating images and the section's closing space gets no text
    // height. A line that is a lone line break is the exception and keeps the height of its font.
    bool OnlyMarks = true;
    for (int32_t I = Start; I < End; ++I) {
      char16_t Ch = BuffS[size_t(I)];
      if (Ch == ImgCh && ImageAt(I) && !ImageAt(I)->Floating()) {
        OnlyMarks = false;
        break;
      }
      if (!(Ch == FmCtlCh || Ch == ImgCh || Ch == BrkCh || (Ch == ' ' && I == Len - 1))) {
        OnlyMarks = false;
        break;
      }
    }
    if (!OnlyMarks || (Q == 1 && BuffS[size_t(Start)] == BrkCh)) {
      // Visits the runs that touch the line and takes the largest height and the largest descent
      // separately, so that mixed sizes share one baseline.
      for (size_t Fi = FontIndexAt(Start); Fi < Fonts.size() && Fonts[Fi].Pos < End; ++Fi) {
        int32_t D;
        L.LineHt = std::max(L.LineHt, Fonts[Fi].GetHeight(D));
        L.Descent = std::max(L.Descent, D);
      }
    }
    bool Tall = false;  // an image made the line taller than its text
    if (!Images.empty()) {
      auto It = std::lower_bound(Images.begin(), Images.end(), Start,
                                 [](const TImageObj& A, int32_t P) { return A.Pos < P; });
      for (; It != Images.end() && It->Pos < End; ++It) {
        if (It->Floating()) continue;
        int32_t H = It->ImageHeight + It->VSpaceT + It->VSpaceB;
        // An image standing on the baseline needs the descent below it as well: 40 high with a
        // descent of 4 makes a line of 44. Top and middle images are taken with their own height
        // alone.
        int32_t Need = It->ObjAlign == ATop || It->ObjAlign == AMiddle ? H : H + L.Descent;
        if (Need > L.LineHt) {
          L.LineHt = Need;
          Tall = true;
        }
      }
    }
    int32_t SB = 0, SA = 0;
    if (LineHeight >= 0) {
      // The difference to the set line height is shared above and below: 25 against 18 gives 3 and
      // 4. It may be negative, which moves lines closer together, but not for a line an image made
      // taller.
      int32_t D = LineHeight - L.LineHt;
      if (Tall) D = std::max(D, 0);
      SB = D / 2;
      SA = D - SB;
    }
    L.Ln = Q;
    L.Shy = Brk[size_t(End - 1)] == 's';
    int32_t RS = IMgr.RightSide(Y);
    int32_t LS = IMgr.LeftIndent(Y) + (Start == 0 ? FirstLineIndent : 0);
    bool LastLine = End >= Len;
    if (Justify == jLeft) {
      L.LineIndent = LS - X;
    } else {
      int32_t T = FindTextWidth(Start, Q, true);
      if (L.Shy) T += FontAt(End - 1).TheFont->CharWidth(u'-');
      // LineIndent is relative to X. With sides at 10 and 210, a text of 100 and X at 10, a
      // centred line gets (220 - 100) / 2 - 10 = 50.
      if (Justify == jCentered)
        L.LineIndent = (RS + LS - T) / 2 - X;
      else if (Justify == jRight)
        L.LineIndent = RS - X - T;
      else {
        L.LineIndent = LS - X;
        // The last line of a justified paragraph stays at its natural width.
        if (!LastLine) {
          L.Extra = RS - LS - T;
          int32_t Sp = 0;
          for (int32_t I = Start; I < End - 1; ++I)
            if (BuffS[size_t(I)] == ' ' || BuffS[size_t(I)] == NbSp) ++Sp;
          // Trailing spaces are not drawn, so they take no share of the extra width.
          for (int32_t I = End - 2; I >= Start && BuffS[size_t(I)] == ' '; --I) --Sp;
          L.Spaces = std::max(Sp, 0);
          // A line already full or too long has nothing to hand out; without Spaces DrawLine
          // leaves its blanks alone.
          if (L.Extra <= 0) L.Spaces = 0;
        }
      }
    }
    L.DrawWidth = RS - LS;
    L.SpaceBefore += SB;
    L.SpaceAfter = SA;
    int32_t Full = L.LineHt + SA + L.SpaceBefore;
    SectionHeight += Full;
    Y += L.LineHt + SA + SB;
    L.LineImgHt = std::max(Full, 0);
    // Records the baseline of the first line that shows something. Zero stands for not set yet, so
    // later lines leave the value as it is.
    if (ParentSectionList && ParentSectionList->FirstLineHtPtr &&
        *ParentSectionList->FirstLineHtPtr == 0 && !OnlyMarks)
      *ParentSectionList->FirstLineHtPtr = L.Top + L.SpaceBefore + L.LineHt - L.Descent;
    Lines.push_back(L);
    // Floated images met inside the line go below it.
    if (AnyFloat) PlaceFloats(Start, End, Y, IMgr, Placed, B);
    Start = End;
    N = Len - Start;
  }
  Curs = StartCurs + Len;
  if (B > 0) B = std::max(B, IMgr.ImageBottom());
  // The drawn height reaches down to the lowest float placed here, while SectionHeight does not,
  // so following text can flow beside that float.
  DrawHeight = std::max(B - YDraw, SectionHeight);
  ContentBot = YDraw + SectionHeight;
  DrawBot = YDraw + DrawHeight;
  ReportLayoutProgress();
  return SectionHeight;
}

// Reports at most once per layout cycle, at section numbers divisible by 50, and maps them onto
// the range from ProgressStart to 100. Starting at 50, section 100 of 400 reports 50 + 100 * 50 /
// 400 = 62. The product is formed in 64 bits.
void TSection::ReportLayoutProgress() {
  TSectionList* SL = ParentSectionList;
  if (!SL || ThisCycle == SL->CycleNumber) return;
  ThisCycle = SL->CycleNumber;
  if (!SL->OnLayoutProgress || SectionNumber <= 0 || SectionNumber % 50 != 0 || SL->SectionCount <= 0) return;
  const int64_t Start = std::clamp(SL->ProgressStart, 0, 100);
  SL->OnLayoutProgress(int(Start + int64_t(SectionNumber) * (100 - Start) / SL->SectionCount));
}

// Places the floating images among characters From up to, but not including, To, at height Y. IMgr
// is asked for the free side again for each image, after the one before it was entered there.
void TSection::PlaceFloats(int32_t From, int32_t To, int32_t Y, IndentManager& IMgr,
                           std::vector<char>& Placed, int32_t& FloatBottom) {
  auto It = std::lower_bound(Images.begin(), Images.end(), From,
                             [](const TImageObj& A, int32_t P) { return A.Pos < P; });
  for (; It != Images.end() && It->Pos < To; ++It) {
    size_t K = size_t(It - Images.begin());
    if (!It->Floating() || Placed[K]) continue;
    Placed[K] = 1;
    int32_t W = It->ImageWidth + It->HSpaceL + It->HSpaceR,
            H = It->ImageHeight + It->VSpaceT + It->VSpaceB;
    if (It->ObjAlign == ALeft) {
      int32_t L = IMgr.LeftIndent(Y);
      // Indent is the picture's own left edge, while the block entered in IMgr covers its side
      // spacing too. DrawYY below likewise skips the space above the picture.
      It->Indent = L + It->HSpaceL;
      IMgr.UpdateBlock(Y, L + W, H, true);
    } else {
      int32_t R = IMgr.RightSide(Y);
      It->Indent = R - W + It->HSpaceL;
      IMgr.UpdateBlock(Y, W, H, false);
    }
    It->DrawYY = Y + It->VSpaceT;
    FloatBottom = std::max(FloatBottom, Y + H);
  }
}

// Draws one line, with Y as the bottom of its text in document pixels. The pen XX moves on even
// when nothing may be output, and the walk stops once it passes ClipRight.
void TSection::DrawLine(TCanvas& Canvas, const LineRec& L, int32_t X, int32_t Y,
                        int32_t ClipRight) {
  TSectionList& SL = *ParentSectionList;
  int32_t XX = X + L.LineIndent;
  int32_t End = L.Start + L.Ln;
  if (End > L.Start && (BuffS[size_t(End - 1)] == ' ' || BuffS[size_t(End - 1)] == BrkCh)) --End;
  int32_t SpaceIndex = 0;
  // Shares out the extra width in whole pixels: 10 over 4 blanks gives Per 2 and Rem 2, so the
  // blanks grow by 3, 3, 2 and 2. PaintInlineBoxes does the same sum and has to stay in step with
  // this.
  int32_t Per = L.Spaces > 0 ? L.Extra / L.Spaces : 0, Rem = L.Spaces > 0 ? L.Extra % L.Spaces : 0;
  Canvas.SetTextAlign(TA_BASELINE);
  std::vector<int32_t> Dx;
  std::u16string Run;
  const TFontObj* LastFont = nullptr;
  const bool Sel = !SL.Printing && SL.SelB < SL.SelE && SL.SelE > StartCurs + L.Start &&
                   SL.SelB < StartCurs + End;
  // The selection counts characters of the whole document; subtracting StartCurs turns it into
  // positions of this section.
  const int32_t SelFrom = SL.SelB - StartCurs, SelTo = SL.SelE - StartCurs;
  // Boxes are painted before the text, because their backgrounds would cover it.
  if (!SL.InlineBoxes->empty()) PaintInlineBoxes(Canvas, L, X, Y, End);
  // Paged output reports every piece of a link drawn on the line (the runs of one link
  // that meet make one piece), so that the page's writer can make each a link area.
  const bool ReportLinks = SL.LinkDrawnEvent && !SL.NoOutput;
  const int32_t LineTop = Y - L.LineHt - SL.YOff, LineBot = Y - SL.YOff;
  struct TPiece {
    const TFontObj* Font = nullptr;
    int32_t Left = 0, Right = 0;
  } Piece;
  auto FlushPiece = [&] {
    if (Piece.Font && Piece.Right > Piece.Left) {
      const TFontObj& PF = *Piece.Font;
      SL.LinkDrawnEvent(SL.LinkPage, TRect{Piece.Left, LineTop, Piece.Right, LineBot},
                        PF.Link ? PF.Link->Target : std::string(), PF.URL);
    }
    Piece.Font = nullptr;
  };
  auto AddPiece = [&](const TFontObj& PF, int32_t Left, int32_t Right) {
    if (!ReportLinks) return;
    const bool Same = Piece.Font && Piece.Right == Left &&
                      (PF.Link ? PF.Link == Piece.Font->Link : !Piece.Font->Link && PF.URL == Piece.Font->URL);
    if (!Same) {
      FlushPiece();
      if (PF.URL.empty()) return;
      Piece.Font = &PF;
      Piece.Left = Left;
    }
    Piece.Right = Right;
  };
  int32_t I = L.Start;
  while (I < End && XX <= ClipRight) {
    if (BuffS[size_t(I)] == ImgCh)
      if (TImageObj* Img = ImageAt(I)) {
        if (!Img->Floating()) {
          const TFontObj& F = FontAt(I);
          const int32_t Top = InlineImageTop(L, *Img, I, Y) - SL.YOff;
          XX += Img->HSpaceL;
          // The picture's place is stored even without output. DrawYY gets the scroll offset back,
          // as it is kept in document pixels.
          Img->DrawXX = XX;
          Img->DrawYY = Top + SL.YOff;
          if (!SL.NoOutput) Img->Draw(Canvas, XX, Top, F.TheFont->Font.GetColor(), !SL.Printing);
          // A picture with an image map links through its areas, not as a whole.
          if (Img->UseMap)
            FlushPiece();
          else
            AddPiece(F, XX - Img->HSpaceL, XX + Img->ImageWidth + Img->HSpaceR);
          XX += Img->ImageWidth + Img->HSpaceR;
        }
        ++I;
        continue;
      }
    const TFontObj& F = FontAt(I);
    LastFont = &F;
    int32_t R = std::min(FontCountAt(I), End - I);
    // Runs are cut where the selection starts and ends; a selected run is drawn in
    // white on the highlight colour.
    bool Selected = false;
    if (Sel) {
      if (I < SelFrom)
        R = std::min(R, SelFrom - I);
      else if (I < SelTo) {
        R = std::min(R, SelTo - I);
        Selected = true;
      }
    }
    Run.clear();
    Dx.clear();
    int32_t W = 0;
    for (int32_t K = I; K < I + R && XX + W <= ClipRight; ++K) {
      char16_t Ch = BuffS[size_t(K)];
      if (Ch == BrkCh || Ch == ImgCh || Ch == FmCtlCh) Ch = ' ';
      // An inline box's left side and padding stand before its first glyph.
      if (const int32_t Lead = EdgeBefore(K); Lead > 0) {
        // The canvas takes just advances, so room inside a run is made by widening the glyph
        // before it. Before the run's first glyph the pen itself moves.
        if (Dx.empty())
          XX += Lead;
        else
          Dx.back() += Lead, W += Lead;
      }
      int32_t A = GlyphAdvance(K, Ch) + EdgeAfter(K);
      // SpaceIndex runs on over all runs of the line, so the extra width is shared across font
      // changes. Stopping at L.Spaces leaves out trailing blanks.
      if (L.Spaces > 0 && (Ch == ' ' || Ch == NbSp) && SpaceIndex < L.Spaces) {
        A += Per + (SpaceIndex < Rem ? 1 : 0);
        ++SpaceIndex;
      }
      Run.push_back(Ch);
      Dx.push_back(A);
      W += A;
    }
    // The common baseline of the line. Superscript rises by a third of its font height, 6 for a
    // font of 18; subscript sinks by half its descent plus 1, 3 for a descent of 4.
    int32_t Base = Y - L.Descent - SL.YOff;
    if (F.SScript == ASuper)
      Base -= F.FontHeight / 3;
    else if (F.SScript == ASub)
      Base += F.Descent / 2 + 1;
    if (!SL.NoOutput && !Run.empty()) {
      F.TheFont->AssignToCanvas(Canvas);
      // The link under the pointer takes its hover look (colour, styles, background); its
      // metrics stay those of its normal look.
      const bool Hovered = SL.HoverLink && F.Link.get() == SL.HoverLink && F.Link->HoverStyled;
      if (Hovered) {
        if (F.Link->HoverColor != NoColor) Canvas.Font().SetColor(TColor(F.Link->HoverColor));
        Canvas.Font().SetStyle(F.Link->HoverStyle);
      }
      const TColor TextBg = Hovered && F.Link->HoverBackground != NoColor
                                ? TColor(F.Link->HoverBackground)
                                : F.TheFont->bgColor;
      if (Selected) {
        // The highlight covers the text height of the line, not the height of this run's font, so
        // runs of different sizes get an even band.
        Canvas.FillColorRect(TRect{XX, Y - L.LineHt - SL.YOff, XX + W, Y - SL.YOff},
                             SelectionColor);
        Canvas.Font().SetColor(clWhite);
        Canvas.SetBkMode(TRANSPARENT);
      } else if (TextBg != NoColor) {
        Canvas.SetBkMode(OPAQUE);
        Canvas.SetBkColor(TextBg);
      } else {
        Canvas.SetBkMode(TRANSPARENT);
      }
      // A script that joins or reorders its letters is drawn with its shaped advances (the
      // canvas's): advances of the letters one by one cut its clusters apart. On a justified
      // line its words are drawn whole and only the blanks stretch.
      if (!IsComplexText(Run))
        Canvas.ExtTextOut(XX, Base, 0, nullptr, Run.data(), int32_t(Run.size()), Dx.data());
      else if (L.Spaces > 0)
        DrawJustifiedRun(Canvas, Run, Dx, XX, Base);
      else
        Canvas.ExtTextOut(XX, Base, 0, nullptr, Run.data(), int32_t(Run.size()), nullptr);
    }
    AddPiece(F, XX, XX + W);
    XX += W;
    I += R;
  }
  if (ReportLinks) FlushPiece();
  // The hyphen of a soft break is not part of the text and is added here in the font of the last
  // run drawn. Layout has already counted its width.
  if (L.Shy && LastFont && !SL.NoOutput && XX <= ClipRight) {
    LastFont->TheFont->AssignToCanvas(Canvas);
    Canvas.SetBkMode(TRANSPARENT);
    Canvas.TextOut(XX, Y - L.Descent - SL.YOff, u"-");
  }
}

// Draws a shaped run on a justified line word by word: words go out whole with the canvas's own
// advances, blanks only move the pen. Dx holds the advances with their share of the extra width.
void TSection::DrawJustifiedRun(TCanvas& Canvas, const std::u16string& Run, const std::vector<int32_t>& Dx,
                                int32_t X, int32_t Base) const {
  const std::u16string_view Text(Run);
  // The run reads in the direction of its first strong character, as the canvas orders it.
  bool RTL = false;
  for (const TScriptItem& It : ItemizeText(Text, false))
    if (It.Script != 0 && It.Script != 0x5A797979 /* Zyyy */ && It.Script != 0x5A696E68 /* Zinh */) {
      RTL = It.IsRTL();
      break;
    }
  // The text is split a second time, now with the base direction found above, because the levels
  // that fix the visual order depend on it.
  const std::vector<TScriptItem> Items = ItemizeText(Text, RTL);
  std::vector<uint8_t> Levels;
  for (const TScriptItem& It : Items) Levels.push_back(It.Level);
  auto IsBlank = [&](int32_t K) { return Run[size_t(K)] == u' ' || Run[size_t(K)] == NbSp; };
  int32_t Pen = X;
  for (int32_t V : VisualOrder(Levels)) {
    const TScriptItem& It = Items[size_t(V)];
    // The item's words and blanks, in the order they stand from left to right.
    std::vector<std::pair<int32_t, int32_t>> Pieces;
    for (int32_t K = It.Start; K < It.End;) {
      int32_t E = K + 1;
      if (!IsBlank(K))
        while (E < It.End && !IsBlank(E)) ++E;
      Pieces.emplace_back(K, E);
      K = E;
    }
    // In a right-to-left item the first word stored stands furthest right, so the pieces are
    // turned round for a pen that moves left to right.
    if (It.IsRTL()) std::reverse(Pieces.begin(), Pieces.end());
    for (const auto& [From, To] : Pieces) {
      int32_t W = 0;
      // The pen moves by the sum of Dx whatever the canvas drew, so the run ends at X plus all its
      // advances, where DrawLine puts the next run.
      for (int32_t K = From; K < To; ++K) W += Dx[size_t(K)];
      if (!IsBlank(From)) Canvas.ExtTextOut(Pen, Base, 0, nullptr, Run.data() + From, To - From, nullptr);
      Pen += W;
    }
  }
}

// Paints backgrounds and borders of the inline boxes on one line. It first walks the characters
// with the same advances as DrawLine to find each box's extent, then paints the parts it
// collected. A difference between the two walks would shift boxes against their text.
void TSection::PaintInlineBoxes(TCanvas& Canvas, const LineRec& L, int32_t X, int32_t Y,
                                int32_t End) {
  TSectionList& SL = *ParentSectionList;
  const std::vector<TInlineBox>& Boxes = *SL.InlineBoxes;
  if (SL.NoOutput || End <= L.Start) return;
  constexpr int MaxDepth = 16;  // nested bordered elements followed outward
  auto InChain = [&](int32_t Pos, int32_t Box) {
    int D = 0;
    for (int32_t B = FontAt(Pos).InlineBox; B >= 0 && size_t(B) < Boxes.size() && D < MaxDepth;
         B = Boxes[size_t(B)].Parent, ++D)
      if (B == Box) return true;
    return false;
  };
  // Whether the element goes on with text after position Last (blanks and line-break marks
  // that close a section do not count).
  auto GoesOn = [&](int32_t Last, int32_t Box) {
    for (int32_t J = Last + 1; J < Len && J <= Last + 8; ++J) {
      const char16_t C = BuffS[size_t(J)];
      if (C == ' ' || C == BrkCh || C == NbSp) continue;
      return InChain(J, Box);
    }
    return false;
  };
  // The part of one box on this line: its padding edges left and right, the extent of its text up
  // and down, and its first and last character.
  struct TPart {
    int32_t Box, Depth, Left, Right, Top, Bottom, First, Last;
  };
  std::vector<TPart> Parts;
  int32_t XX = X + L.LineIndent, SpaceIndex = 0;
  const int32_t Per = L.Spaces > 0 ? L.Extra / L.Spaces : 0, Rem = L.Spaces > 0 ? L.Extra % L.Spaces : 0;
  const int32_t Base = Y - L.Descent - SL.YOff;
  for (int32_t I = L.Start; I < End; ++I) {
    const TFontObj& F = FontAt(I);
    const char16_t Ch = BuffS[size_t(I)];
    int32_t A = 0, Top = Base - (F.FontHeight - F.Descent) + 1, Bottom = Base + F.Descent;
    if (Ch == ImgCh) {
      if (const TImageObj* Img = ImageAt(I); Img && !Img->Floating()) {
        A = Img->HSpaceL + Img->ImageWidth + Img->HSpaceR;
        Top = std::min(Top, InlineImageTop(L, *Img, I, Y) - SL.YOff);
      }
    } else {
      const char16_t C = Ch == BrkCh || Ch == FmCtlCh ? u' ' : Ch;
      A = GlyphAdvance(I, C);
      if (L.Spaces > 0 && (C == ' ' || C == NbSp) && SpaceIndex < L.Spaces) {
        A += Per + (SpaceIndex < Rem ? 1 : 0);
        ++SpaceIndex;
      }
    }
    // The boxes that start here, outermost first, each inside the sides of those around it;
    // the glyph stands after all of them, and the boxes that end here close after it,
    // innermost first.
    int32_t Chain[MaxDepth];
    int NChain = 0;
    for (int32_t B = F.InlineBox; B >= 0 && size_t(B) < Boxes.size() && NChain < MaxDepth;
         B = Boxes[size_t(B)].Parent)
      Chain[NChain++] = B;
    int32_t Pen = XX;
    const bool IsImg = Ch == ImgCh;  // pictures take no box edges (see Edges)
    const int32_t Lead = IsImg ? 0 : EdgeBefore(I);
    for (int K = NChain - 1; K >= 0; --K) {
      const int32_t B = Chain[K];
      auto It = std::find_if(Parts.begin(), Parts.end(), [&](const TPart& P) { return P.Box == B; });
      if (It == Parts.end()) {
        const TInlineBox& IB = Boxes[size_t(B)];
        // The side is opened only where the box really begins. On a continued line the part starts
        // at the pen without border or padding.
        const bool Starts = Lead > 0 && (I == 0 || !InChain(I - 1, B));
        // Left is the inner edge of the border. With the pen at 100, a border of 1 and a padding
        // of 3, Left is 101 and the glyph stands at 104.
        const int32_t Left = Starts ? Pen + IB.Brd[3] : Pen;
        if (Starts) Pen += IB.Brd[3] + IB.Pad[3];
        Parts.push_back(TPart{B, 0, Left, Left, Top, Bottom, I, I});
      } else {
        It->Top = std::min(It->Top, Top);
        It->Bottom = std::max(It->Bottom, Bottom);
        It->Last = I;
      }
    }
    if (Lead > 0) Pen = XX + Lead;
    int32_t After = Pen + A;
    for (int K = 0; K < NChain; ++K) {
      const int32_t B = Chain[K];
      auto It = std::find_if(Parts.begin(), Parts.end(), [&](const TPart& P) { return P.Box == B; });
      const TInlineBox& IB = Boxes[size_t(B)];
      const bool Ends = !IsImg && EdgeAfter(I) > 0 && (I + 1 >= Len || !InChain(I + 1, B));
      if (Ends) After += IB.Pad[1];
      // Right is set again at each character of the box, so the last one on the line decides. It
      // includes the padding and leaves the border out, matching Left.
      It->Right = After;
      if (Ends) After += IB.Brd[1];
    }
    // Together this is the glyph's advance with its stretch and both edges, the amount by which
    // DrawLine moves on.
    A = (Pen - XX) + A + (IsImg ? 0 : EdgeAfter(I));
    XX += A;
  }
  if (Parts.empty()) return;
  // Outer elements first, so that an inner box is drawn over the outer one's background.
  for (TPart& P : Parts) {
    P.Depth = 0;
    for (int32_t B = Boxes[size_t(P.Box)].Parent; B >= 0 && P.Depth < MaxDepth; B = Boxes[size_t(B)].Parent)
      ++P.Depth;
  }
  std::stable_sort(Parts.begin(), Parts.end(), [](const TPart& A, const TPart& B) { return A.Depth > B.Depth; });
  for (const TPart& P : Parts) {
    const TInlineBox& B = Boxes[size_t(P.Box)];
    BorderStyleType Styles[4] = {B.Style[0], B.Style[1], B.Style[2], B.Style[3]};
    int32_t W[4] = {B.Brd[0], B.Brd[1], B.Brd[2], B.Brd[3]};
    // The element goes on from the line before or to the line after: no side border there.
    if (P.First > 0 && InChain(P.First - 1, P.Box)) Styles[3] = bssNone, W[3] = 0;
    if (GoesOn(P.Last, P.Box)) Styles[1] = bssNone, W[1] = 0;
    // The padding box: the text's extent with the padding around it.
    const TRect Content{P.Left, P.Top - B.Pad[0], P.Right, P.Bottom + B.Pad[2]};
    // On paper backgrounds appear only if the option for table backgrounds is set; borders are
    // drawn in either case.
    if (B.Background != NoColor && (!SL.Printing || SL.PrintTableBackground))
      Canvas.FillColorRect(Content, B.Background);
    const TRect Outer{Content.Left - W[3], Content.Top - W[0], Content.Right + W[1], Content.Bottom + W[2]};
    PaintBorderBand(Canvas, Outer, Content, Styles, B.Color);
  }
}

// Draws the lines and floats that touch the window or page, and returns the document y where the
// section's lines end. When printing it may also raise SL.PageBottom, which tells the caller where
// the next page has to begin.
int32_t TSection::Draw1(TCanvas& Canvas, const TRect& ARect, IndentManager& IMgr, int32_t X,
                        int32_t, int32_t) {
  TSectionList& SL = *ParentSectionList;
  int32_t Result = YDraw + SectionHeight;
  if (Len == 0 || Lines.empty()) return Result;
  int32_t YO = SL.YOff;
  if (YDraw + std::max(DrawHeight, SectionHeight) - YO < ARect.Top - 40 ||
      YDraw - YO > ARect.Bottom + 40)
    return Result;
  // Lines ending above the window are skipped without a look (the lines are in y order).
  size_t First =
      size_t(std::lower_bound(Lines.begin(), Lines.end(), YO + ARect.Top - 40,
                              [](const LineRec& L, int32_t V) {
                                return L.Top + L.SpaceBefore + L.LineHt + L.SpaceAfter < V;
                              }) -
             Lines.begin());
  int32_t ClipRight = X + std::max(IMgr.ClipWidth, 0) + 2000;
  bool Absolute = MyBlock && MyBlock->Positioning == posAbsolute;
  for (size_t Li = First; Li < Lines.size(); ++Li) {
    const LineRec& L = Lines[Li];
    int32_t T = L.Top;
    int32_t Bottom = T + L.LineImgHt;
    bool Draw;
    if (SL.Printing) {
      // The line crosses the page's end. Normally PageBottom moves up to its top and it waits for
      // the next page. A line as tall as the page would wait forever, so it is drawn here, as it
      // is on a shortened page or in an absolute block.
      if (Bottom > SL.PageBottom) {
        bool StartsAtTop = SL.BreakRulesOff && T <= YO + ARect.Top;
        if (L.LineImgHt >= ARect.Bottom - ARect.Top || SL.PageShortened || Absolute ||
            StartsAtTop) {
          Draw = true;
        } else {
          if (T < SL.PageBottom) SL.PageBottom = T;
          break;  // this line and all after it belong to the next page
        }
      } else {
        // Lines that end at or above the page's top belong to the page before and must not appear
        // twice.
        Draw = ARect.Top + YO < Bottom - 1;
      }
    } else {
      if (T > YO + ARect.Bottom + 40) break;
      Draw = Bottom - YO >= ARect.Top - 40;
    }
    if (!Draw || L.Ln == 0) continue;
    DrawLine(Canvas, L, X, T + L.SpaceBefore + L.LineHt, ClipRight);
    SL.FirstPageItem = false;
  }
  // Floated images: drawn on the page their top falls on.
  for (TImageObj& I : Images) {
    if (!I.Floating() || SL.NoOutput) continue;
    int32_t Top = I.DrawYY - YO;
    if (Top + I.ImageHeight < ARect.Top || Top > ARect.Bottom) continue;
    if (SL.Printing) {
      // A float belongs to the page that holds its top edge, so it is drawn once even if it
      // reaches over the end.
      if (I.DrawYY < YO + ARect.Top - 1 || I.DrawYY >= SL.PageBottom) continue;
      // A float that does not fit in the rest of the page moves on and ends the page above itself.
      // One that starts at the page's top or is taller than the page is drawn here, as moving it
      // would gain nothing.
      if (I.DrawYY + I.ImageHeight > SL.PageBottom && I.DrawYY > YO + ARect.Top &&
          I.ImageHeight < ARect.Bottom - ARect.Top) {
        SL.PageBottom = std::min(SL.PageBottom, I.DrawYY - I.VSpaceT);  // the picture moves on
        continue;
      }
    }
    // Indent was fixed with the section at LayoutX; the difference to X follows a section drawn
    // somewhere else.
    I.Draw(Canvas, X + I.Indent - LayoutX, Top, FontAt(I.Pos).TheFont->Font.GetColor(), !SL.Printing);
  }
  return Result;
}

// Top of an image that stands in the text, with Y as the bottom of the line's text. Drawing, hit
// tests and ImageBox share it and so agree. On a baseline at 100, an image 30 high with 2 below it
// starts at 68.
int32_t TSection::InlineImageTop(const LineRec& L, const TImageObj& Img, int32_t Pos,
                                 int32_t Y) const {
  const TFontObj& F = FontAt(Pos);
  const int32_t Base = Y - L.Descent;
  if (Img.ObjAlign == ATop) return Y - L.LineHt + Img.VSpaceT;
  if (Img.ObjAlign == AMiddle)
    return Base + F.Descent - F.tmHeight / 2 - (Img.ImageHeight + Img.VSpaceB - Img.VSpaceT) / 2;
  return Base - Img.ImageHeight - Img.VSpaceB;
}

// Fills Hit for a point given relative to the picture's top left corner; a point outside the
// picture leaves Hit as it was. The picture's own title goes before that of the text run.
void TSection::ImageLinkAt(const TImageObj& Img, int32_t Pos, int32_t X, int32_t Y,
                           TLinkHit& Hit) const {
  if (X < 0 || Y < 0 || X >= Img.ImageWidth || Y >= Img.ImageHeight) return;
  Hit.Pos = Pos;
  const TFontObj& F = FontAt(Pos);
  Hit.Title = !Img.ImageTitle.empty() ? Img.ImageTitle : F.Title.Get();
  if (Img.UseMap) {
    // The map's area under the point of the picture (inside the border); no area, no link.
    const TMapItem* Map = ParentSectionList->FindMap(Img.MapName);
    std::string Url, Target, Title;
    if (Map && Map->GetURL(X - Img.BorderSize, Y - Img.BorderSize, Url, Target, Title)) {
      Hit.Url = Url;
      Hit.Target = Target;
      if (!Title.empty()) Hit.Title = Title;
      return;
    }
    // The map exists but no area lies under the point: the surrounding link must not step in. Only
    // when the map is not found does the picture link as a whole.
    if (Map) return;
  }
  Hit.Url = F.URL;
  Hit.Link = F.Link;
  if (F.Link) Hit.Target = F.Link->Target;
}

std::string TSection::LinkAt(int32_t X, int32_t Y) const {
  TLinkHit Hit;
  LinkHitAt(X, Y, Hit);
  return Hit.Url;
}

// Finds what lies under a document point and leaves Hit untouched if there is nothing. Floating
// pictures are tried first, since they stand beside the lines and are not met by the walk along a
// line.
void TSection::LinkHitAt(int32_t X, int32_t Y, TLinkHit& Hit) const {
  // Floated pictures sit where layout placed them.
  for (const TImageObj& I : Images)
    if (I.Floating() && X >= I.Indent && X < I.Indent + I.ImageWidth && Y >= I.DrawYY &&
        Y < I.DrawYY + I.ImageHeight)
      return ImageLinkAt(I, I.Pos, X - I.Indent, Y - I.DrawYY, Hit);
  for (const LineRec& L : Lines) {
    if (Y < L.Top || Y >= L.Top + std::max(L.LineImgHt, 1)) continue;
    int32_t XX = LayoutX + L.LineIndent;
    for (int32_t I = L.Start; I < L.Start + L.Ln && I < Len; ++I) {
      const TImageObj* Img = BuffS[size_t(I)] == ImgCh ? ImageAt(I) : nullptr;
      // A floating image's mark has an advance of 0, so the point cannot fall on it here.
      int32_t A = Img ? ImageAdvance(I) : FindTextWidth(I, 1, false);
      if (X >= XX && X < XX + A) {
        if (Img && !Img->Floating()) {
          const int32_t Top = InlineImageTop(L, *Img, I, L.Top + L.SpaceBefore + L.LineHt);
          return ImageLinkAt(*Img, I, X - XX - Img->HSpaceL, Y - Top, Hit);
        }
        const TFontObj& F = FontAt(I);
        Hit.Pos = I;
        Hit.Url = F.URL;
        Hit.Link = F.Link;
        if (F.Link) Hit.Target = F.Link->Target;
        Hit.Title = F.Title;
        return;
      }
      XX += A;
    }
    return;
  }
}

// Appends the text of one link to Text and sets Start to its first character. Links are compared
// by their data object, not by address text, so two neighbouring links to one target stay apart.
// Start is left alone when the result is false.
bool TSection::LinkTextOf(const TLinkData* Link, std::u16string& Text, int32_t& Start, size_t FromFont) const {
  if (!Link) return false;
  bool Found = false;
  for (size_t F = FromFont; F < Fonts.size(); ++F) {
    if (Fonts[F].Link.get() != Link) {
      if (Found) break;  // a link's runs follow one another
      continue;
    }
    const int32_t From = std::clamp(Fonts[F].Pos, 0, Len);
    const int32_t To = F + 1 < Fonts.size() ? std::clamp(Fonts[F + 1].Pos, From, Len) : Len;
    if (!Found) Start = From;
    Found = true;
    for (int32_t I = From; I < To; ++I)
      if (BuffS[size_t(I)] != ImgCh && BuffS[size_t(I)] != FmCtlCh) Text += BuffS[size_t(I)];
  }
  // The blank that ends a paragraph is not the link's.
  while (!Text.empty() && Text.back() == u' ') Text.pop_back();
  return Found;
}

// Gives the left edge of character Pos and the top of its line. A record without characters counts
// as one position long, so that the search steps over it. False means that no line holds the
// position, as before layout.
bool TSection::PosToXY(int32_t Pos, int32_t& X, int32_t& Y) const {
  // Lines follow one another: those that end at or before Pos are passed over at once.
  auto From = std::partition_point(Lines.begin(), Lines.end(),
                                   [&](const LineRec& L) { return L.Start + std::max(L.Ln, 1) <= Pos; });
  for (auto It = From; It != Lines.end(); ++It) {
    const LineRec& L = *It;
    if (Pos < L.Start || Pos >= L.Start + std::max(L.Ln, 1)) continue;
    int32_t XX = LayoutX + L.LineIndent;
    for (int32_t I = L.Start; I < Pos && I < Len; ++I)
      XX += BuffS[size_t(I)] == ImgCh && ImageAt(I) ? std::max(ImageAdvance(I), 0)
                                                     : FindTextWidth(I, 1, false);
    X = XX;
    Y = L.Top;
    return true;
  }
  return false;
}

// Appends one rectangle for each stretch of the link on a line, so a link that wraps gets several.
// Blanks and line breaks at the end of a stretch are left out, and a stretch of nothing else gives
// no rectangle.
void TSection::LinkBoxes(const TLinkData* Link, std::vector<TRect>& Boxes, size_t FromFont) const {
  if (!Link) return;
  bool Found = false;
  for (size_t F = FromFont; F < Fonts.size(); ++F) {
    if (Fonts[F].Link.get() != Link) {
      if (Found) break;  // a link's runs follow one another
      continue;
    }
    Found = true;
    const int32_t From = std::clamp(Fonts[F].Pos, 0, Len);
    const int32_t To = F + 1 < Fonts.size() ? std::clamp(Fonts[F + 1].Pos, From, Len) : Len;
    // The lines from the one the run starts on (lines are in order of their starts).
    auto First = std::upper_bound(Lines.begin(), Lines.end(), From,
                                  [](int32_t P, const LineRec& L) { return P < L.Start; });
    // The search finds the first line that starts after the run's start; the line before it is the
    // one holding that start.
    if (First != Lines.begin()) --First;
    for (auto It = First; It != Lines.end() && It->Start < To; ++It) {
      const LineRec& L = *It;
      const int32_t A = std::max(From, L.Start);
      int32_t B = std::min(To, L.Start + L.Ln);
      while (B > A && (BuffS[size_t(B - 1)] == u' ' || BuffS[size_t(B - 1)] == BrkCh)) --B;
      if (A >= B) continue;
      int32_t XX = LayoutX + L.LineIndent, X1 = XX;
      for (int32_t I = L.Start; I < B; ++I) {
        // The walk starts at the line's first character to add up the widths; X1 catches the pen
        // where the link begins.
        if (I == A) X1 = XX;
        XX += BuffS[size_t(I)] == ImgCh && ImageAt(I) ? std::max(ImageAdvance(I), 0) : FindTextWidth(I, 1, false);
      }
      const int32_t Top = L.Top + L.SpaceBefore;
      // Runs of one link that meet on a line make one box.
      if (!Boxes.empty() && Boxes.back().Top == Top && Boxes.back().Right == X1)
        Boxes.back().Right = XX;
      else
        Boxes.push_back(TRect{X1, Top, XX, Top + std::max(L.LineHt, 1)});
    }
  }
}

// The box of the picture itself, without the spacing around it. False if no image stands at Pos or
// no line holds it.
bool TSection::ImageBox(int32_t Pos, TRect& Box) const {
  const TImageObj* Img = Pos >= 0 && Pos < Len && BuffS[size_t(Pos)] == ImgCh ? ImageAt(Pos) : nullptr;
  if (!Img) return false;
  if (Img->Floating()) {
    Box = TRect{Img->Indent, Img->DrawYY, Img->Indent + Img->ImageWidth, Img->DrawYY + Img->ImageHeight};
    return true;
  }
  for (const LineRec& L : Lines) {
    if (Pos < L.Start || Pos >= L.Start + L.Ln) continue;
    int32_t XX = LayoutX + L.LineIndent;
    for (int32_t I = L.Start; I < Pos; ++I)
      XX += BuffS[size_t(I)] == ImgCh && ImageAt(I) ? ImageAdvance(I) : FindTextWidth(I, 1, false);
    const int32_t Top = InlineImageTop(L, *Img, Pos, L.Top + L.SpaceBefore + L.LineHt);
    // The pen stands before the picture's left spacing, which is not part of the box.
    XX += Img->HSpaceL;
    Box = TRect{XX, Top, XX + Img->ImageWidth, Top + Img->ImageHeight};
    return true;
  }
  return false;
}

// Turns a point into a character position of the whole document, or -1 if no line lies at that
// height. Left of a line gives its start, right of it its end.
int32_t TSection::PositionAt(int32_t X, int32_t Y) const {
  for (const LineRec& L : Lines) {
    if (Y < L.Top || Y >= L.Top + std::max(L.LineImgHt, 1)) continue;
    int32_t XX = LayoutX + L.LineIndent;
    const int32_t End = std::min(L.Start + L.Ln, Len);
    if (X < XX) return StartCurs + L.Start;
    for (int32_t I = L.Start; I < End; ++I) {
      int32_t A =
          BuffS[size_t(I)] == ImgCh && ImageAt(I) ? ImageAdvance(I) : FindTextWidth(I, 1, false);
      // The nearer edge of the character counts: a point right of its middle is after it.
      if (X < XX + A) return StartCurs + (X < XX + A / 2 ? I : I + 1);
      XX += A;
    }
    return StartCurs + End;
  }
  return -1;
}

// Takes the first line that ends after Pos. A position past the end gets the last line's top, and
// a section without lines answers with its own top.
int32_t TSection::LineTopOf(int32_t Pos) const {
  for (const LineRec& L : Lines)
    if (Pos < L.Start + std::max(L.Ln, 1)) return L.Top;
  return Lines.empty() ? YDraw : Lines.back().Top;
}

// Reads the laid-out lines, not the raw text: wrapped lines end in a newline, a soft break shows
// its hyphen, and marks become blanks. A section without lines adds nothing.
void TSection::GetText(std::u16string& Out) const {
  for (const LineRec& L : Lines) {
    if (L.Ln == 0) continue;
    int32_t End = L.Start + L.Ln;
    if (End > L.Start && (BuffS[size_t(End - 1)] == ' ' || BuffS[size_t(End - 1)] == BrkCh)) --End;
    for (int32_t I = L.Start; I < End; ++I) {
      char16_t C = BuffS[size_t(I)];
      if (C == BrkCh || C == ImgCh || C == FmCtlCh) C = ' ';
      Out.push_back(C);
    }
    if (L.Shy) Out.push_back(u'-');
    Out.push_back(u'\n');
  }
}

}  // namespace vellumo::html
