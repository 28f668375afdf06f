#include "convert/core/layout/kvWordLayoutManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "convert/core/framework/kvmCanvas.h"
#include "platform/fonts/Shaping.h"
#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SafeMath.h"

namespace vellumo::kvconv {

namespace {

// Nesting bounds: tables in cells, text boxes in tables in text boxes.
constexpr int32_t kMaxNesting = 32;
thread_local int32_t GTextBoxDepth = 0;

int32_t Unset0(int32_t V) { return V == kUnset || V == -2147483647 - 1 ? 0 : V; }

// Copies of what a turned text box was laid out into, for a header or footer (which owns
// copies of its drawings): drawn turned about the box's centre, as the box draws them; the
// first, the outline, as it is when the reader turned it already.
class TkvTurnedCopies final : public TkvDocItem {
 public:
  TkvTurnedCopies(int32_t AAngle, double ACX, double ACY, bool AOutlineTurned)
      : FAngle(AAngle), FCX(ACX), FCY(ACY), FOutlineTurned(AOutlineTurned) {}
  void Add(std::unique_ptr<TkvDocItem> AItem) { FItems.push_back(std::move(AItem)); }
  void Draw(TkvBaseCanvas* ACanvas) override {
    if (!ACanvas) return;
    for (size_t K = 0; K < FItems.size(); ++K) {
      ACanvas->SetRotation(K > 0 || !FOutlineTurned ? FAngle : 0, FCX, FCY);
      FItems[K]->Draw(ACanvas);
    }
    ACanvas->SetRotation(0, 0, 0);
  }
  std::unique_ptr<TkvDocItem> Clone() const override {
    auto R = std::make_unique<TkvTurnedCopies>(FAngle, FCX, FCY, FOutlineTurned);
    for (const auto& I : FItems)
      if (auto C = I->Clone()) R->Add(std::move(C));
    R->SetBoundingRect(GetBoundingRect());
    return R;
  }

 private:
  int32_t FAngle;
  double FCX, FCY;
  bool FOutlineTurned;
  std::vector<std::unique_ptr<TkvDocItem>> FItems;
};

// Lengths from the file (indents, spacing) are kept within this many pixels either way:
// far beyond any page, and sums of a few of them cannot overflow.
constexpr int32_t kMaxLength = 1 << 24;
int32_t Length(int32_t V) { return std::clamp(Unset0(V), -kMaxLength, kMaxLength); }

// Items the layout makes belong to the page they land on; model items (shared headers and
// footers, drawings) stay the model's.
bool IsLayoutMade(const TkvDocItem* I) {
  return dynamic_cast<const TkvTextLine*>(I) || dynamic_cast<const TkvVGraphics*>(I) ||
         dynamic_cast<const TkvColumn*>(I) || dynamic_cast<const TkvResetClip*>(I);
}

void FreeLayoutMade(std::vector<TkvDocItem*>& Items) {
  for (TkvDocItem* I : Items)
    if (IsLayoutMade(I)) delete I;
  Items.clear();
}

TkvParagraphProperties* FinalProps(TkvParagraph* P) {
  if (!P->GetFinalParagraphProperties()) {
    // An unresolved paragraph lays out with neutral settings.
    auto D = std::make_unique<TkvParagraphProperties>();
    for (int32_t* V : {&D->SpaceBefore, &D->SpaceAfter, &D->FirstLineIndent, &D->LeftIndent,
                       &D->RightIndent, &D->Hanging, &D->LineSpacing})
      *V = 0;
    if (P->ParagraphProperties) {
      D->SetHAlignment(P->ParagraphProperties->GetHAlignment());
      D->PageBreakBefore = P->ParagraphProperties->PageBreakBefore;
    }
    P->SetFinalParagraphProperties(std::move(D));
  }
  return P->GetFinalParagraphProperties();
}

TkvparagraphTag* ParaTag(TkvParagraph* P) {
  auto* T = dynamic_cast<TkvparagraphTag*>(P->Tag.get());
  if (!T) {
    P->Tag = std::make_unique<TkvparagraphTag>(P);
    T = static_cast<TkvparagraphTag*>(P->Tag.get());
  }
  return T;
}

TkvDrawingPlacement* PlacementOf(TkvDocItem* I) {
  if (auto* W = dynamic_cast<TkvWordImage*>(I)) return W;
  if (auto* B = dynamic_cast<TkvTextBox*>(I)) return B;
  return nullptr;
}

// Whether a line may break after the item, and before it.
bool BreaksAfter(const TkvTextitem* T) {
  if (T->Text.empty()) return false;
  const TkvTextItemTag* Tag = TextItemTagOf(T);
  const char16_t C = T->Text.back();
  return C == u' ' || C == 0xF020 || C == u'-' || IsIdeograph(C) ||
         (Tag && Tag->SoftHyphenEnd);
}
bool BreaksBefore(const TkvTextitem* T) {
  return T->Text.empty() || T->Text[0] == u' ' || IsIdeograph(T->Text[0]);
}

bool IsStyleRef(const TkvField& F) { return AnsiSameText(F.FieldCode->Instruction, u"STYLEREF"); }

// A STYLEREF field: the style it names (a name, an id, or a heading level 1 to 9).
std::u16string StyleRefArgument(const TkvField& F) {
  const std::u16string& Code = F.FieldCode->GetCode();
  size_t I = Code.find_first_not_of(u" ");
  if (I == std::u16string::npos) return u"";
  I = Code.find_first_of(u" ", I);  // past the instruction
  if (I == std::u16string::npos) return u"";
  I = Code.find_first_not_of(u" ", I);
  if (I == std::u16string::npos || Code[I] == u'\\') return u"";
  if (Code[I] == u'"') {
    const size_t E = Code.find(u'"', I + 1);
    return Code.substr(I + 1, E == std::u16string::npos ? std::u16string::npos : E - I - 1);
  }
  const size_t E = Code.find_first_of(u" \\", I);
  return Code.substr(I, E == std::u16string::npos ? std::u16string::npos : E - I);
}

// The paragraph's text as shown, without its list number.
std::u16string ParagraphText(TkvParagraph* P) {
  std::u16string R;
  auto* Tag = dynamic_cast<TkvparagraphTag*>(P->Tag.get());
  const bool Numbered = Tag && Tag->IsNumRunAdded;
  auto AddRun = [&](TkvRun* Run) {
    for (TkvDocItem* I : Run->Items())
      if (auto* T = dynamic_cast<TkvTextitem*>(I)) R += T->Text;
  };
  for (int32_t K = 0; K < P->GetCount() && R.size() < 1024; ++K) {
    TkvDocItem* C = P->GetItem(K);
    if (K == 0 && Numbered) continue;
    if (auto* Run = dynamic_cast<TkvRun*>(C))
      AddRun(Run);
    else if (auto* F = dynamic_cast<TkvField*>(C))
      for (TkvRun* Run : F->Result()) AddRun(Run);
  }
  while (!R.empty() && R.back() == u' ') R.pop_back();
  return R;
}

// Places the items of a laid-out line in display order. The line was laid out left to
// right in reading order; a line with right-to-left text is then reordered by the
// bidirectional levels of its characters: from the highest level down to the lowest odd
// one, every stretch of items at that level or above is turned round inside the space it
// takes (each item's ink mirrored about the stretch's middle), so that the gaps and
// justification between items stay with them. An item takes the level of its first
// character that is not a blank; pictures and text boxes count as neutral objects.
// ABlanks: the width of each item's trailing blanks. In the reading-order layout a word's
// ink is followed by its blanks; a word drawn right to left shows its blanks on its left,
// so its box starts that much before its ink. AParagraphDirection: 1 right to left, 0 left
// to right, -1 that of the line's first strong character.
void OrderLineByLevels(const std::vector<TkvDocItem*>& AItems, const std::vector<int32_t>& ABlanks,
                       int32_t AParagraphDirection) {
  std::u16string Text;
  std::vector<std::pair<size_t, size_t>> Spans;  // each item's code units in Text
  for (TkvDocItem* C : AItems) {
    const size_t From = Text.size();
    if (auto* T = dynamic_cast<TkvTextitem*>(C))
      Text += T->Text.empty() ? std::u16string(1, u' ') : T->Text;
    else
      Text += u'\uFFFC';
    Spans.emplace_back(From, Text.size());
  }
  const int32_t LineDirection = FirstStrongDirection(Text);
  bool AnyRTL = false;
  for (char16_t Ch : Text)
    if (FirstStrongDirection(std::u16string_view(&Ch, 1)) == 1) {
      AnyRTL = true;
      break;
    }
  if (!AnyRTL || AItems.size() < 2 || ABlanks.size() != AItems.size()) return;
  const bool RTLParagraph = (AParagraphDirection >= 0 ? AParagraphDirection : LineDirection) == 1;
  std::vector<uint8_t> UnitLevel(Text.size(), RTLParagraph ? 1 : 0);
  for (const TScriptItem& I : ItemizeText(Text, RTLParagraph))
    for (int32_t U = std::max(0, I.Start); U < I.End && U < int32_t(Text.size()); ++U)
      UnitLevel[size_t(U)] = I.Level;
  struct TPlaced {
    TkvDocItem* Item;
    uint8_t Level;
    int32_t InkLeft, InkRight;  // the word without its trailing blanks
    bool DrawnRTL;              // its blanks stand on its left
  };
  std::vector<TPlaced> Line;
  uint8_t Highest = 0, LowestOdd = 0xFF;
  for (size_t K = 0; K < AItems.size(); ++K) {
    const auto [From, To] = Spans[K];
    size_t At = From;
    while (At + 1 < To && Text[At] == u' ') ++At;
    const uint8_t L = UnitLevel[At];
    const int32_t X = AItems[K]->GetX();
    const int32_t Ink = std::max(0, AItems[K]->GetWidth() - std::max(0, ABlanks[K]));
    auto* T = dynamic_cast<TkvTextitem*>(AItems[K]);
    Line.push_back({AItems[K], L, X, X + Ink, T && FirstStrongDirection(T->Text) == 1});
    Highest = std::max(Highest, L);
    if (L & 1) LowestOdd = std::min(LowestOdd, L);
  }
  if (LowestOdd == 0xFF) return;
  for (int32_t Level = Highest; Level >= LowestOdd; --Level)
    for (size_t K = 0; K < Line.size();) {
      if (Line[K].Level < Level) {
        ++K;
        continue;
      }
      size_t E = K;
      while (E < Line.size() && Line[E].Level >= Level) ++E;
      if (E - K > 1) {
        int32_t Left = Line[K].InkLeft, Right = Line[K].InkRight;
        for (size_t J = K; J < E; ++J) {
          Left = std::min(Left, Line[J].InkLeft);
          Right = std::max(Right, Line[J].InkRight);
        }
        for (size_t J = K; J < E; ++J) {
          TPlaced& P = Line[J];
          const int32_t NewLeft = Left + Right - P.InkRight;
          P.InkRight = Left + Right - P.InkLeft;
          P.InkLeft = NewLeft;
        }
        std::reverse(Line.begin() + std::ptrdiff_t(K), Line.begin() + std::ptrdiff_t(E));
      }
      K = E;
    }
  // Each item's box where its ink now stands: a word drawn right to left has its blanks
  // before its ink.
  for (const TPlaced& P : Line) {
    const int32_t Blank = P.Item->GetWidth() - (P.InkRight - P.InkLeft);
    const int32_t X = P.DrawnRTL ? P.InkLeft - Blank : P.InkLeft;
    P.Item->ShiftByOffset(X - P.Item->GetX(), 0);
  }
}

TSize MeasurePilcrow(TkvBaseCanvas* C, TkvParagraphProperties* PP) {
  TkvFont F;
  F.Name = "Times New Roman";
  F.Size = 10;
  if (PP && PP->RunProperties) {
    if (!PP->RunProperties->GetFontName().empty()) F.Name = PP->RunProperties->GetFontName();
    if (PP->RunProperties->FontSize != kUnset)
      F.Size = PP->RunProperties->FontSize;
    else
      PP->RunProperties->FontSize = 10;
  }
  return MeasureTextInFont(C, F, u"\u00B6");
}

}  // namespace

// ================================================================ drawing layout

void TkvDrawingLayoutEngine::PositionDrawing(TkvDocItem* D, TkvDrawingPlacement& Pl,
                                             const TkvSection* S, const TRect& Rg,
                                             bool AIsTextBox) {
  if (Pl.IsInLine || !S) return;
  const int32_t pw = S->PageWidth, ph = S->PageHeight;
  const int32_t ml = S->PageMargin->Left, mr = S->PageMargin->Right;
  const int32_t mt = S->PageMargin->Top, mb = S->PageMargin->Bottom;
  const int32_t w = D->GetWidth(), h = D->GetHeight();
  const bool Odd = PageNumber % 2 != 0;
  const int32_t x0 = D->GetX(), y0 = D->GetY();
  const int32_t R = CurrentRunRight, rl = Rg.Left, rr = Rg.Right;
  int32_t x = x0;
  auto FitPage = [&](int32_t V) { return V + w > pw ? pw - w : V; };
  if (Pl.HAlignment == dhaNoAlignment) {
    switch (Pl.HRelativePosition) {
      case hrpCharacter:
        x = x0 + R;
        break;
      case hrpColumn:
        x = FitPage(x0 + rl);
        break;
      case hrpMargin:
        x = x0 + ml;
        break;
      case hrpRightMargin:
        x = x0 + pw - mr;
        break;
      case hrpInsideMargin:
        x = Odd ? x0 + pw - mr : x0;
        break;
      case hrpOutsideMargin:
        x = Odd ? x0 : x0 + pw - mr;
        break;
      default:
        x = x0;
    }
  } else if (Pl.HAlignment == dhaLeft || Pl.HAlignment == dhaRight || Pl.HAlignment == dhaCenter) {
    const int A = Pl.HAlignment == dhaLeft ? 0 : Pl.HAlignment == dhaRight ? 1 : 2;
    switch (Pl.HRelativePosition) {
      case hrpCharacter:
        x = A == 0 ? R : A == 1 ? R - w : RoundHalfEven(R - w / 2.0);
        break;
      case hrpColumn:
        x = A == 0   ? FitPage(rl)
            : A == 1 ? FitPage(std::max(0, rr - w))
                     : FitPage(std::max(0, RoundHalfEven(rl + (rr - rl) / 2.0 - w / 2.0)));
        break;
      case hrpMargin:
        x = A == 0 ? ml : A == 1 ? pw - mr - w : RoundHalfEven(ml + (pw - ml - mr) / 2.0 - w / 2.0);
        break;
      case hrpLeftMargin:
        x = A == 0 ? 0 : A == 1 ? ml - w : RoundHalfEven(ml / 2.0 - w / 2.0);
        break;
      case hrpRightMargin:
        x = A == 0 ? pw - mr : A == 1 ? pw - w : pw - RoundHalfEven(w / 2.0 + mr / 2.0);
        break;
      case hrpPage:
        x = A == 0 ? 0 : A == 1 ? pw - w : RoundHalfEven(pw / 2.0 - w / 2.0);
        break;
      case hrpInsideMargin:
        if (A == 0)
          x = Odd ? pw - mr : 0;
        else if (A == 1)
          x = Odd ? pw - w : ml - w;
        else
          x = Odd ? (AIsTextBox ? pw - RoundHalfEven(w / 2.0 + mr / 2.0)
                                : RoundHalfEven(pw - (w / 2.0 + mr / 2.0)))
                  : RoundHalfEven(ml / 2.0 - w / 2.0);
        break;
      case hrpOutsideMargin:
        if (A == 0)
          x = Odd ? 0 : pw - mr;
        else if (A == 1)
          x = Odd ? ml - w : pw - w;
        else
          x = Odd ? RoundHalfEven(ml / 2.0 - w / 2.0)
                  : (AIsTextBox ? pw - RoundHalfEven(w / 2.0 + mr / 2.0)
                                : RoundHalfEven(pw - (w / 2.0 + mr / 2.0)));
        break;
    }
  }
  int32_t y = y0;
  const TkvVRelativePosition VR = Pl.VRelativePosition;
  if (Pl.VAlignment == dvaNoAlignment) {
    switch (VR) {
      case vrpLine:
        y = y0 + CurrentRunTop;
        break;
      case vrpBottomMargin:
        y = y0 + ph - mb;
        break;
      case vrpMargin:
        y = y0 + mt;
        break;
      case vrpParagraph:
        y = y0 + CurrentParaTop;
        if (y < 0 && y + h <= ph) y = 0;
        break;
      default:
        y = y0;
    }
  } else if (VR != vrpLine && VR != vrpParagraph) {
    const TkvDrawingVAlignment A = Pl.VAlignment;
    switch (VR) {
      case vrpBottomMargin:
        y = A == dvaTop      ? ph - mb
            : A == dvaCenter ? RoundHalfEven(ph - (h / 2.0 + mb / 2.0))
            : A == dvaBottom ? ph - h
            : A == dvaInside ? (Odd ? ph - mb : ph - h)
                             : (Odd ? ph - h : ph - mb);
        break;
      case vrpInsideMargin:
      case vrpOutsideMargin:
        y = A == dvaTop      ? (Odd ? 0 : ph - mb)
            : A == dvaCenter ? (Odd ? RoundHalfEven(mt / 2.0 - h / 2.0)
                                    : RoundHalfEven(ph - (h / 2.0 + mb / 2.0)))
            : A == dvaBottom ? (Odd ? mt - h : ph - h)
                             : y0;
        break;
      case vrpMargin:
        y = A == dvaTop      ? mt
            : A == dvaCenter ? RoundHalfEven(mt + (ph - mt - mb) / 2.0 - h / 2.0)
            : A == dvaBottom ? ph - mb - h
            : A == dvaInside ? (Odd ? mt : ph - mb - h)
                             : (Odd ? ph - mb - h : mt);
        break;
      case vrpTopMargin:
        y = A == dvaTop      ? 0
            : A == dvaCenter ? RoundHalfEven(mt / 2.0 - h / 2.0)
            : A == dvaBottom ? mt - h
            : A == dvaInside ? (Odd ? 0 : mt - h)
                             : (Odd ? mt - h : 0);
        break;
      case vrpPage:
        y = A == dvaTop      ? 0
            : A == dvaCenter ? RoundHalfEven(ph / 2.0 - h / 2.0)
            : A == dvaBottom ? ph - h
            : A == dvaInside ? (Odd ? 0 : ph - h)
                             : (Odd ? ph - h : 0);
        break;
      default:
        break;
    }
  }
  D->SetX(x);
  D->SetY(y);
}

void TkvDrawingLayoutEngine::InitializeDrawingRegion(TkvDocItem* D, TkvDrawingPlacement& Pl,
                                                     const TRect& Rg) {
  Pl.Region.PathItems.clear();
  if (!Pl.Wrap) return;
  const int32_t L = D->GetX(), T = D->GetY(), R = L + D->GetWidth(), B = T + D->GetHeight();
  const int32_t dl = Pl.LeftDistFromText(), dt = Pl.TopDistFromText(), dr = Pl.RightDistFromText(),
                db = Pl.BottomDistFromText();
  const int32_t rl = Rg.Left, rr = Rg.Right;
  const TkvWrapText WT = Pl.Wrap->WrapText;
  if (dynamic_cast<TkvWrapTopAndBottom*>(Pl.Wrap.get())) {
    Pl.Region.AddRectangle(TRect(rl, T - dt, rr, B + db));
  } else if (dynamic_cast<TkvWrapTight*>(Pl.Wrap.get()) ||
             dynamic_cast<TkvWrapThrough*>(Pl.Wrap.get())) {
    Pl.Region.AddRectangle(TRect(L, T, R, B));
    if (WT == wtRight || (WT == wtLargest && rr - R >= L - rl))
      Pl.Region.AddRectangle(TRect(rl, T, L, B));
    else
      Pl.Region.AddRectangle(TRect(R, T, rr, B));
  } else {
    TRect Box(L - dl, T - dt, R + dr, B + db);
    if (WT == wtLeft)
      Box.Right = rr;
    else if (WT == wtRight)
      Box.Left = rl;
    else if (WT == wtLargest) {
      if (rr - R < L - rl)
        Box.Right = rr;
      else
        Box.Left = rl;
    }
    Pl.Region.AddRectangle(Box);
  }
}

// ================================================================ paragraph layout

struct TkvPageLayoutEngine::TParaState {
  TkvParagraph* P = nullptr;
  TkvParagraphProperties* PP = nullptr;
  TkvparagraphTag* Tag = nullptr;
  std::vector<TkvTextLine*> Lines;
  std::vector<TkvDocItem*>* Out = nullptr;
  TkvCauseForCompletion* Cause = nullptr;
  TkvNumPagesFieldList* NumPages = nullptr;
  TkvHeaderFooterElementTag* HFTag = nullptr;
  bool Full = false;
  bool Recorded = false;
  bool FirstItem = true;
  bool NeedNewLine = true;
  bool LabelNext = false;
  // A label the reader wrote as the paragraph's first run (NumberInText) is placed next,
  // as wide as LabelWidth.
  bool TextLabelNext = false;
  int32_t LabelWidth = 0;
  int32_t L = 0, F = 0, RightEdge = 0;
  // The alignment a frame as wide as its text gives its lines (-1: the paragraph's own).
  int32_t FrameAlign = -1;
  int32_t StartX = 0, StartY = 0;
  int32_t LastLineHeight = 0;
  bool HasText = false;
  // The stop the last tab went to when it was an end (right) stop that aligned the text
  // to it; INT32_MIN otherwise.
  int32_t EndTabStop = INT32_MIN;
  // Where each text item of the current line comes from (child, item), in the order they
  // were placed: the part of a word before a change of run moves to the next line with the
  // rest of the word. Emptied for every line, its storage kept.
  struct TLineItem {
    const TkvDocItem* Item;
    std::pair<int32_t, int32_t> From;
  };
  std::vector<TLineItem> LineItems;
  // Run borders: the border of the group the last item belonged to, the pen's move right
  // still to make for a group that begins, and the placed items of bordered runs.
  const TkvBorder* GroupBorder = nullptr;
  int32_t BorderLead = 0;
  std::vector<std::pair<const TkvDocItem*, const TkvBorder*>> Bordered;
};

TkvPageLayoutEngine::TkvPageLayoutEngine(TkvSection* ACurrentSection, const TRect& ADisplayRegion,
                                         int32_t APageNum, int32_t ACurrentSectionIndex,
                                         TkvBaseCanvas* ACanvas)
    : Section(ACurrentSection),
      PageNumber(APageNum),
      SectionIndex(ACurrentSectionIndex),
      Canvas(ACanvas),
      FDisplayRegion(ADisplayRegion),
      FX(ADisplayRegion.Left),
      FY(ADisplayRegion.Top),
      FPrevY(ADisplayRegion.Top) {}

TkvPageLayoutEngine::~TkvPageLayoutEngine() {
  FlushBorders();
  FreeLayoutMade(FPageElements);
}

std::vector<TkvDocItem*> TkvPageLayoutEngine::TakePageElements() {
  std::vector<TkvDocItem*> R = std::move(FPageElements);
  FPageElements.clear();
  return R;
}

void TkvPageLayoutEngine::SetDisplayRegion(const TRect& R) {
  FDisplayRegion = R;
  FX = R.Left;
  FY = R.Top;
  FPrevY = R.Top;
}

void TkvPageLayoutEngine::Restart() {
  PrevParaAfterSpace = 0;
  FPrevY = FY;
  PrevPara = nullptr;
  LeftOverRunIndex = LeftOverRunItemIndex = 0;
  FPrevParaStyleID.clear();
  FreeLayoutMade(FPageElements);
  FreshPage = true;
  RawSearchItems = TkvRawPageTextItems();
}

int32_t TkvPageLayoutEngine::GetLineSpacing(const TkvParagraphProperties* APP, int32_t H) const {
  if (!APP || APP->LineSpacing == kUnset || APP->LineSpacing <= 0) return H;
  const double Twips = APP->LineSpacing * 96.0 / 1440.0;
  int32_t R;
  switch (APP->LineSpacingRule) {
    case srExact:
      R = RoundHalfEven(Twips);
      break;
    case srAtleast:
      R = RoundHalfEven(std::max<double>(H, Twips));
      break;
    default:
      R = RoundHalfEven(H * static_cast<double>(APP->LineSpacing) / 240.0);
      break;
  }
  // A spacing from the file far beyond any page still leaves positions room to add up.
  return std::min(R, kMaxLength);
}

void TkvPageLayoutEngine::FlushBorders() {
  if (FParaBorderElements.size() > 1 || (FParaBorderElements.size() == 1 && !FParaBorderStarted)) {
    for (TkvLine* L : FParaBorderElements) FPageElements.push_back(L);
  } else {
    for (TkvLine* L : FParaBorderElements) FPageElements.push_back(L);
  }
  FParaBorderElements.clear();
  if (FParaLeftBorder) FPageElements.push_back(FParaLeftBorder);
  if (FParaRightBorder) FPageElements.push_back(FParaRightBorder);
  FParaLeftBorder = FParaRightBorder = nullptr;
  FParaBorderStarted = false;
  FPrevParaBorder = nullptr;
}

void TkvPageLayoutEngine::FinalizeLayout() { FlushBorders(); }

namespace {
TkvLine* BorderLine(const TkvBorder& B, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  auto* L = new TkvLine(X1, Y1, X2, Y2);
  L->Pen.Color = B.Color;
  L->Pen.Width = std::max(1, RoundHalfEven(B.BorderWidth * 96.0 / 72.0));
  L->SetWidth(L->Pen.Width);
  return L;
}

// Points to pixels; borders state their width and spacing in points.
int32_t PointsToPixels(int32_t V) { return RoundHalfEven(std::max(0, V) * 96.0 / 72.0); }

bool SameRunBorder(const TkvBorder* A, const TkvBorder* B) {
  return A == B || (A && B && A->DoesBorderHaveSameProperties(*B));
}

// The border drawn round a run: its own record's, else its resolved record's.
const TkvBorder* RunBorderOf(TkvRun* R) {
  if (R->RunProperties && R->RunProperties->RunBorder) return R->RunProperties->RunBorder.get();
  const TkvRunProperties* F = R->GetFinalRunProperties();
  return F && F->RunBorder ? F->RunBorder.get() : nullptr;
}
}  // namespace

void TkvPageLayoutEngine::StartParaBorder(TParaState& S) {
  // The resolved border: the paragraph style's chain with the paragraph's own on top.
  const TkvParaBorder* B = S.PP ? S.PP->ParaBorder.get() : nullptr;
  if (FParaBorderStarted && B && FPrevParaBorder &&
      B->DoesBorderHaveSameProperties(FPrevParaBorder)) {
    if (FParaBorderElements.size() > 1 && FPrevParaBorder->Bottom) {
      delete FParaBorderElements.back();
      FParaBorderElements.pop_back();
      FY -= FPrevParaBorder->Bottom->space;
    }
    if (B->Between) FY += B->Between->space + B->Between->BorderWidth;
    return;
  }
  FlushBorders();
  if (B && (B->Top || B->Bottom || B->Left || B->Right)) {
    if (B->Top) FY += B->Top->space + B->Top->BorderWidth;
    FParaBorderStarted = true;
    FPrevParaBorder = B;
  }
}

void TkvPageLayoutEngine::EndParaBorder(TParaState& S) {
  if (!FParaBorderStarted || !FPrevParaBorder) return;
  const TkvParaBorder* B = FPrevParaBorder;
  const int32_t LeftX = std::max(0, S.L - (B->Left ? B->Left->space : 0));
  const int32_t RightX = std::max(0, Section ? Section->PageWidth - Section->PageMargin->Right +
                                                   (B->Right ? B->Right->space : 0)
                                             : FDisplayRegion.Right);
  int32_t Bottom = FY;
  if (B->Bottom) {
    Bottom = FY + B->Bottom->space;
    FY += B->Bottom->space + B->Bottom->BorderWidth;
  }
  if (B->Top && FParaBorderElements.empty())
    FParaBorderElements.push_back(BorderLine(*B->Top, LeftX, S.StartY, RightX, S.StartY));
  if (B->Bottom)
    FParaBorderElements.push_back(BorderLine(*B->Bottom, LeftX, Bottom, RightX, Bottom));
  if (B->Left) {
    if (!FParaLeftBorder) FParaLeftBorder = BorderLine(*B->Left, LeftX, S.StartY, LeftX, Bottom);
    FParaLeftBorder->endY = Bottom;
  }
  if (B->Right) {
    if (!FParaRightBorder)
      FParaRightBorder = BorderLine(*B->Right, RightX, S.StartY, RightX, Bottom);
    FParaRightBorder->endY = Bottom;
  }
}

void TkvPageLayoutEngine::RecordResume(TParaState& S, int32_t AChildIndex, int32_t AItemIndex) {
  S.Full = true;
  if (S.Recorded) return;
  S.Recorded = true;
  PrevPara = S.P;
  LeftOverRunIndex = AChildIndex;
  LeftOverRunItemIndex = AItemIndex;
}

TkvTextLine* TkvPageLayoutEngine::NewLine(TParaState& S, int32_t AHeight) {
  auto* Line = new TkvTextLine();
  Line->SpacingRule = S.PP->LineSpacingRule;
  Line->SetY(FY);
  Line->SetX(FX);
  Line->SetLineHeight(AHeight);
  S.Lines.push_back(Line);
  S.NeedNewLine = false;
  S.LineItems.clear();
  return Line;
}

bool TkvPageLayoutEngine::AvoidObstacles(TParaState& S, int32_t AW, int32_t AH) {
  for (TkvDocItem* D : DrawingItems) {
    TkvDrawingPlacement* Pl = PlacementOf(D);
    if (!Pl || Pl->Region.IsEmpty()) continue;
    const TRect Box = Pl->Region.Bounds();
    if (Box.Right - Box.Left > FDisplayRegion.Right - FDisplayRegion.Left + 1000 ||
        D->GetWidth() > FDisplayRegion.Right - FDisplayRegion.Left ||
        D->GetHeight() > FDisplayRegion.Bottom - FDisplayRegion.Top)
      break;
    const bool Square = dynamic_cast<TkvWrapSquare*>(Pl->Wrap.get()) != nullptr;
    int32_t Step = 5;
    if (Square) Step = std::max(Step, Box.Right + 1);
    // Bounded: every round moves the pen right or down.
    for (int32_t Guard = 0; Guard < 10000; ++Guard) {
      const int32_t Sp = GetLineSpacing(S.PP, AH);
      if (FY + Sp > FDisplayRegion.Bottom) break;
      const TRect Item(FX, FY, FX + AW, FY + AH);
      const bool Hit = Item.Left < Box.Right && Item.Right > Box.Left && Item.Top < Box.Bottom &&
                       Item.Bottom > Box.Top;
      if (!Hit) break;
      if (dynamic_cast<TkvWrapTopAndBottom*>(Pl->Wrap.get())) {
        // Nothing stands beside a drawing wrapped top and bottom: the text goes on right
        // below it (and its distance from text), after the line it had begun.
        const bool Begun = !S.NeedNewLine && !S.Lines.empty() && S.Lines.back()->GetCount() > 0;
        FY = std::max(Box.Bottom, Begun ? FY + GetLineSpacing(S.PP, S.Lines.back()->LineHeight)
                                        : FY + 1);
        S.NeedNewLine = true;
        FX = S.FirstItem ? S.F : S.L;
        if (FY + GetLineSpacing(S.PP, AH) > FDisplayRegion.Bottom) return false;
        continue;
      }
      if (Square) {
        FX = std::max(FX + 1, Step);
        Step += 5;
      } else {
        FX += Step;
      }
      if (FX > S.RightEdge || FX + AW > S.RightEdge) {
        FY += GetLineSpacing(S.PP, S.Lines.empty() ? AH : S.Lines.back()->LineHeight);
        S.NeedNewLine = true;
        FX = S.FirstItem ? S.F : S.L;
        if (FY + GetLineSpacing(S.PP, AH) > FDisplayRegion.Bottom) return false;
      }
    }
  }
  return true;
}

int32_t TkvPageLayoutEngine::TabPosition(TParaState& S, TkvTextitem* AItem, bool AEmptyText) {
  TkvTextLine* Line = S.Lines.empty() || S.NeedNewLine ? nullptr : S.Lines.back();
  const int32_t Counter = Line ? Line->TabCounter : 0;
  if (Line) Line->TabCounter = Counter + 1;
  const int32_t X = FX;
  const int32_t LeftIndent = Length(S.PP->LeftIndent);
  if (LeftIndent > 0 && X < FDisplayRegion.Left + LeftIndent)
    return FDisplayRegion.Left + LeftIndent;
  // A tab followed straight by another tab aligns no text; otherwise it aligns the text up
  // to the next tab or the line's end.
  TkvTextItemTag* Tag = TextItemTagOf(AItem);
  const int32_t A = AEmptyText                        ? 0
                    : Tag && Tag->TabSegmentWidth > 0 ? Tag->TabSegmentWidth
                                                      : AItem->GetWidth();
  const int32_t D = Tag && !AEmptyText ? Tag->Tab_SpaceBeforeDecimal : 0;
  if (S.PP->HasTabs()) {
    std::vector<const TkvTab*> Stops;
    for (const auto& T : S.PP->GetTabs())
      if (T->TabStopValue != tsvClear && T->TabStopValue != tsvBar) Stops.push_back(T.get());
    std::stable_sort(Stops.begin(), Stops.end(), [](const TkvTab* A1, const TkvTab* B1) {
      return A1->Position < B1->Position;
    });
    for (const TkvTab* T : Stops) {
      int32_t Abs = SatAdd(FDisplayRegion.Left, Length(T->Position));
      if (Abs <= X) continue;
      // A right or centre stop at or beyond the right margin aligns its text's end to the
      // margin, on the same line.
      const bool PastMargin =
          Abs >= S.RightEdge && (T->TabStopValue == tsvEnd || T->TabStopValue == tsvCenter);
      if (PastMargin) Abs = std::max(X, S.RightEdge);
      switch (PastMargin ? tsvEnd : T->TabStopValue) {
        case tsvCenter:
          return std::max(X, RoundHalfEven(Abs - A / 2.0));
        case tsvEnd:
          if (Abs - A >= X) S.EndTabStop = Abs;
          return std::max(X, Abs - A);
        case tsvDecimal:
          return std::max(X, D > 0 ? Abs - D : Abs - A);
        default:
          return Abs;
      }
    }
  }
  // Past the explicit stops the pen goes to the next default stop: the next multiple of
  // the default step from the region's left edge, so tabbed text on different lines lines
  // up on the same stops.
  const int32_t Default = S.PP->DefaultTabStop;
  if (Default <= 0) return X;
  const int64_t Off = static_cast<int64_t>(X) - FDisplayRegion.Left;
  const int64_t Floor = Off >= 0 ? Off / Default : -((-Off + Default - 1) / Default);
  const int64_t Steps = Floor + 1;
  const int64_t Pos = FDisplayRegion.Left + Steps * Default;
  return static_cast<int32_t>(std::min<int64_t>(Pos, 2147483647));
}

namespace {

// The pen position of the first tab stop right of X: an explicit stop of the paragraph,
// else the next default stop (a multiple of the default step from the region's left
// edge ALeft); without either, a small gap.
int32_t NextStopAfter(TkvParagraphProperties& PP, int32_t ALeft, int32_t X) {
  int64_t Best = INT64_MAX;
  if (PP.HasTabs())
    for (const auto& T : PP.GetTabs()) {
      if (T->TabStopValue == tsvClear || T->TabStopValue == tsvBar) continue;
      const int64_t Abs = int64_t(ALeft) + Length(T->Position);
      if (Abs > X) Best = std::min(Best, Abs);
    }
  if (Best == INT64_MAX) {
    const int32_t Default = PP.DefaultTabStop;
    if (Default <= 0) return SatAdd(X, 10);
    const int64_t Off = int64_t(X) - ALeft;
    const int64_t Floor = Off >= 0 ? Off / Default : -((-Off + Default - 1) / Default);
    Best = ALeft + (Floor + 1) * Default;
  }
  return int32_t(std::min<int64_t>(Best, INT32_MAX));
}

// Where a list label of width W starts when its level aligns it at the number position F:
// a left label starts there, a right one ends there, a centred one stands across it.
int32_t LabelStart(int32_t F, int32_t W, TkvHAlignment AAlign) {
  if (AAlign == haRight) return SatSub(F, W);
  if (AAlign == haCenter) return SatSub(F, W / 2);
  return F;
}

// The width of the label run a reader put at the paragraph's start (its first child): the
// words of its text, without the blank that may follow them.
int32_t TextLabelWidth(TkvParagraph* AP) {
  auto* R = AP->GetCount() > 0 ? dynamic_cast<TkvRun*>(AP->GetItem(0)) : nullptr;
  if (!R) return 0;
  std::vector<TkvTextitem*> Words;
  for (TkvDocItem* I : R->Items())
    if (auto* T = dynamic_cast<TkvTextitem*>(I)) Words.push_back(T);
  while (!Words.empty() &&
         Words.back()->Text.find_first_not_of(u' ') == std::u16string::npos)
    Words.pop_back();
  int32_t W = 0;
  for (TkvTextitem* T : Words) W = SatAdd(W, std::max(0, T->GetWidth()));
  return W;
}

}  // namespace

bool TkvPageLayoutEngine::PlaceText(TParaState& S, TkvTextitem* AItem, int32_t AChildIndex,
                                    int32_t AItemIndex) {
  // An optional hyphen shows only where a line ends after it (decided below, and again
  // when the item is laid out anew).
  if (TkvTextItemTag* T = TextItemTagOf(AItem)) T->ShowHyphen(false);
  const int32_t W = AItem->GetWidth(), H = AItem->GetHeight();
  // A line is as tall as its highest ascent (with the gap its font asks for above it) plus
  // its deepest descent; superscripts and subscripts add how far they leave the baseline.
  const TkvFont ItemFont = MeasuringFont(AItem->RunProperties);
  AItem->Descent = std::clamp(FontDescent(Canvas, ItemFont), 0, std::max(0, H));
  const TkvTextAlignment Align =
      AItem->RunProperties ? AItem->RunProperties->TextAlignment : taBaseline;
  const int32_t Ascent = H - AItem->Descent + FontLineGap(Canvas, ItemFont) +
                         (Align == taSuperscript ? TkvTextLine::SuperscriptRise(*AItem) : 0);
  const int32_t Descent =
      AItem->Descent + (Align == taSubscript ? TkvTextLine::SubscriptDrop(*AItem) : 0);
  const int32_t LineH = Ascent + Descent;
  const bool Label = S.LabelNext;
  int32_t AfterLabel = -1;
  if (S.FirstItem) {
    FX = S.F;
    if (Label)
      FX = LabelStart(S.F, W, S.Tag->NumberAlignment);
    else if (S.TextLabelNext && AChildIndex == 0 && AItemIndex == 0)
      FX = LabelStart(S.F, S.LabelWidth, S.Tag->NumberAlignment);
  }
  S.TextLabelNext = false;
  TkvTextItemTag* Tag = TextItemTagOf(AItem);
  const bool Tabbed = Tag && Tag->IsTabbed;
  int32_t JumpStart = FX, Jump = 0;
  const TkvTab* LeaderStop = nullptr;
  const int32_t Tabs = Tabbed ? std::max<int32_t>(1, Tag->TabCount) : 0;
  auto DoTab = [&] {
    JumpStart = FX;
    S.EndTabStop = INT32_MIN;
    // Each tab character in front of the item moves the pen on to the next stop.
    for (int32_t K = 0; K < Tabs; ++K) {
      const int32_t Pos = TabPosition(S, AItem, K + 1 < Tabs);
      if (Pos <= FX && K > 0) break;  // no further stop: the rest of the tabs do nothing
      FX = Pos;
    }
    const int32_t Pos = FX;
    Jump = Pos - JumpStart;
    LeaderStop = nullptr;
    // The stop the text was aligned to (a stop past the margin aligns at the margin).
    const int32_t Aligned = SatAdd(Pos, Tag->TabSegmentWidth > 0 ? Tag->TabSegmentWidth : W);
    if (S.PP->HasTabs())
      for (const auto& T : S.PP->GetTabs()) {
        const int32_t At =
            std::min(SatAdd(FDisplayRegion.Left, T->Position), std::max(Pos, S.RightEdge));
        if (At >= Pos && T->LeadingChar != tscNone && At <= Aligned + 1) LeaderStop = T.get();
      }
  };
  if (Tabbed) DoTab();
  FX += S.BorderLead;
  // Text an end tab stop aligns (every item up to the next tab) may reach the stop, which
  // is at the right margin at most (the page numbers of a table of contents): it stays on
  // its line.
  const int32_t Right = S.EndTabStop != INT32_MIN && FX + W <= S.EndTabStop
                            ? std::max(S.RightEdge, S.EndTabStop + 2)
                            : S.RightEdge;
  // A blank between words of an aligned paragraph (an item of its own there) that reaches
  // past the edge stays at the end of its line, where it is folded into the word before
  // it: a wrapped line never starts with a blank.
  const bool Blank = !Tabbed && !AItem->Text.empty() &&
                     AItem->Text.find_first_not_of(u' ') == std::u16string::npos;
  // Blanks after a word may hang past the edge: the word fits when its ink does.
  auto InkWidth = [&] {
    const std::u16string& T = AItem->Text;
    size_t N = 0;
    while (N < T.size() && T[T.size() - 1 - N] == u' ') ++N;
    if (N == 0 || N == T.size()) return W;
    return std::max(0, W - MeasureTextInFont(Canvas, MeasuringFont(AItem->RunProperties),
                                             std::u16string(N, u' '))
                               .cx);
  };
  // Wrap to a new line.
  if (!Blank && !S.NeedNewLine && !S.Lines.empty() && S.Lines.back()->GetCount() > 0 &&
      (FX > Right - 2 || (FX + W > Right - 2 && FX + InkWidth() > Right - 2))) {
    TkvTextLine* Ending = S.Lines.back();
    // A word whose run changes inside it is one word: its start goes to the next line with
    // it, unless it is all the line holds.
    std::vector<std::pair<TkvTextitem*, std::pair<int32_t, int32_t>>> Carry;
    if (!Tabbed && !Label && !BreaksBefore(AItem)) {
      int32_t K = Ending->GetCount();
      // The line's items are walked from its end and were placed in that order, so each is
      // looked for below the one found before: one pass over the placed items at most.
      size_t Below = S.LineItems.size();
      for (; K > 0; --K) {
        auto* Prev = dynamic_cast<TkvTextitem*>(Ending->GetItem(K - 1));
        const TParaState::TLineItem* Pos = nullptr;
        if (Prev)
          for (size_t J = Below; J > 0; --J)
            if (S.LineItems[J - 1].Item == Prev) {
              Pos = &S.LineItems[J - 1];
              Below = J - 1;
              break;
            }
        if (!Pos || BreaksAfter(Prev)) break;
        const TkvTextItemTag* PT = TextItemTagOf(Prev);
        if ((PT && PT->IsTabbed) || (Pos->From.first == 0 && S.Tag->IsNumRunAdded)) {
          Carry.clear();
          K = Ending->GetCount();
          break;
        }
        Carry.push_back({Prev, Pos->From});
      }
      std::reverse(Carry.begin(), Carry.end());
      if (K == 0) Carry.clear();
      for (const auto& C : Carry) Ending->Remove(C.first);
      // The carried items were the last placed on the line.
      if (!Carry.empty()) S.LineItems.resize(Below);
    }
    // The line ends here: a word cut at an optional hyphen shows its hyphen.
    if (Ending->GetCount() > 0)
      if (TkvTextItemTag* T = TextItemTagOf(Ending->GetItem(Ending->GetCount() - 1)))
        T->ShowHyphen(true);
    S.EndTabStop = INT32_MIN;
    if (!Carry.empty()) {
      FY += GetLineSpacing(S.PP, Ending->LineHeight);
      FX = S.L;
      S.NeedNewLine = true;
      const int32_t Lead = S.BorderLead;  // the lead of this item's border group
      S.BorderLead = 0;
      for (const auto& [Item, Pos] : Carry)
        if (PlaceText(S, Item, Pos.first, Pos.second)) return true;
      S.BorderLead = Lead;
      return PlaceText(S, AItem, AChildIndex, AItemIndex);
    }
    FY += GetLineSpacing(S.PP, S.Lines.back()->LineHeight);
    FX = S.L;
    S.NeedNewLine = true;
    if (Tabbed) DoTab();
    FX += S.BorderLead;
  }
  if (S.NeedNewLine) {
    const int32_t Sp = GetLineSpacing(S.PP, LineH);
    const bool FreshTop = FreshPage && S.Lines.empty();
    // A line taller than the region goes at the top of a fresh region (and is cut there).
    if (FDisplayRegion.Bottom < SatAdd(FY, Sp) && !FreshTop) {
      RecordResume(S, AChildIndex, AItemIndex);
      return true;
    }
    if (!DrawingItems.empty() && !AvoidObstacles(S, W, H)) {
      RecordResume(S, AChildIndex, AItemIndex);
      return true;
    }
    if (FDisplayRegion.Bottom < SatAdd(FY, Sp) && !FreshTop) {
      RecordResume(S, AChildIndex, AItemIndex);
      return true;
    }
    // A line beside a drop cap starts right of it.
    FX = DropCapRoom.LineStart(FX, FY);
    const int32_t KeepX = FX;
    NewLine(S, LineH);
    FX = KeepX;
  } else if (!DrawingItems.empty()) {
    const int32_t OldY = FY;
    if (!AvoidObstacles(S, W, H)) {
      RecordResume(S, AChildIndex, AItemIndex);
      return true;
    }
    if (S.NeedNewLine || FY != OldY) {
      const int32_t KeepX = FX;
      NewLine(S, LineH);
      FX = KeepX;
    }
  }
  TkvTextLine* Line = S.Lines.back();
  if (Jump > 0 && LeaderStop) {
    const char16_t Ch = LeaderStop->LeadingChar == tscHyphen       ? u'-'
                        : LeaderStop->LeadingChar == tscUnderscore ? u'_'
                                                                   : u'.';
    const TSize One =
        MeasureTextInFont(Canvas, MeasuringFont(AItem->RunProperties), std::u16string(1, Ch));
    if (One.cx > 0) {
      std::u16string Lead;
      while (static_cast<int32_t>(Lead.size() + 2) * One.cx < Jump && Lead.size() < 4096)
        Lead += Ch;
      if (!Lead.empty()) {
        auto* Leader = new TkvTextitem(Lead, AItem->RunProperties);
        Leader->SetBoundingRect(TRect(JumpStart, FY, FX, FY + One.cy));
        Leader->Descent = AItem->Descent;
        Line->AddOwned(Leader);
        Line->SetLineHeight(One.cy);
        Line->SetTextHeight(One.cy);
      }
    }
  }
  AItem->SetBoundingRect(TRect(FX, FY, FX + W, FY + H));
  AItem->PageNumber = PageNumber;
  Line->Add(AItem);
  S.LineItems.push_back({AItem, {AChildIndex, AItemIndex}});
  S.BorderLead = 0;
  Line->SetLineAscent(Ascent);
  Line->SetLineDescent(Descent);
  Line->SetLineHeight(std::max(LineH, Line->LineAscent + Line->LineDescent));
  Line->SetTextHeight(H);
  S.LastLineHeight = Line->LineHeight;
  FX += W;
  if (Label) {
    const int32_t Hang = Unset0(S.PP->Hanging);
    AfterLabel = S.F + Hang;
    // A label that ends exactly where its text would start sends the text on to the next
    // tab stop, as the tab after a label does; one that reaches past the text start keeps
    // a gap, so that it never runs into the text.
    if (FX == AfterLabel && W > 0)
      AfterLabel = NextStopAfter(*S.PP, FDisplayRegion.Left, FX);
    else if (FX >= AfterLabel)
      AfterLabel = FX + 10;
    FX = AfterLabel;
    S.LabelNext = false;
  }
  S.FirstItem = false;
  S.HasText = true;
  return false;
}

bool TkvPageLayoutEngine::PlaceInline(TParaState& S, TkvDocItem* AItem, int32_t W, int32_t H,
                                      int32_t AChildIndex, int32_t AItemIndex) {
  if (S.FirstItem) FX = S.F;
  // Sizes and offsets come from the file: sums saturate instead of wrapping round.
  W = std::max(0, W);
  H = std::max(0, H);
  if (!S.NeedNewLine && !S.Lines.empty() && S.Lines.back()->GetCount() > 0 &&
      SatAdd(FX, W) > S.RightEdge - 2) {
    FY = SatAdd(FY, GetLineSpacing(S.PP, S.Lines.back()->LineHeight));
    FX = S.L;
    S.NeedNewLine = true;
  }
  const bool FreshFirst = FreshPage && S.Lines.empty();
  if (SatAdd(FY, H) > FDisplayRegion.Bottom && !FreshFirst) {
    RecordResume(S, AChildIndex, AItemIndex);
    return true;
  }
  if (S.NeedNewLine) NewLine(S, 0);
  TkvTextLine* Line = S.Lines.back();
  const TkvDrawingPlacement* Pl = PlacementOf(AItem);
  const int32_t Left = SatAdd(FX, Pl ? Pl->EffectRectangle.Left : 0);
  AItem->SetBoundingRect(TRect(Left, FY, SatAdd(Left, W), SatAdd(FY, H)));
  AItem->PageNumber = PageNumber;
  Line->Add(AItem);
  Line->SetLineHeight(H);
  FX = SatAdd(FX, W);
  S.FirstItem = false;
  return false;
}

namespace {

// What a text box or drawn shape paints under its text: its geometry over Box, filled with
// its fill and outlined with its line (none when it has no line).
TkvVGraphics* ShapeOutline(const TkvShapeProperties& SP, const TRect& Box) {
  const TkvLineProperties* LP = SP.LineProperties.get();
  TkvVGraphics* G;
  if (SP.Geometry == sgLine) {
    // From corner to corner: flipped one way, the line rises from the bottom-left.
    const bool Rising = SP.FlipH != SP.FlipV;
    auto* Ln = new TkvLine(Box.Left, Rising ? Box.Bottom : Box.Top, Box.Right,
                           Rising ? Box.Top : Box.Bottom);
    Ln->SetWidth(std::max(1, LP ? LP->Width : 1));
    Ln->IsFill = false;
    G = Ln;
  } else if (SP.Geometry == sgEllipse) {
    G = new TkvGraphicEllipse(Box.Left, Box.Top, Box.Right - Box.Left, Box.Bottom - Box.Top);
  } else if (SP.Geometry == sgPath) {
    auto* P = new TkvGraphicPolygon(Box.Left, Box.Top, Box.Right - Box.Left, Box.Bottom - Box.Top);
    P->Paths = SP.Paths;
    G = P;
  } else {
    G = new TkvGraphicRect(Box.Left, Box.Top, Box.Right - Box.Left, Box.Bottom - Box.Top);
  }
  G->Pen.Color = LP ? LP->SolidFill : TkvRGBColor{};
  G->Pen.Width = LP ? LP->Width : 0;
  G->IsStroke = LP != nullptr;
  G->Brush.Color = SP.SolidFill;
  if (SP.Geometry != sgLine) G->IsFill = SP.Filled;
  return G;
}

}  // namespace

void TkvPageLayoutEngine::LayoutTextBoxContent(TkvTextBox* B) {
  if (GTextBoxDepth >= kMaxNesting) return;
  ++GTextBoxDepth;
  // The text is laid out in the box's own frame: a turned box's content is turned about
  // the centre when drawn (its sides swapped from 45 up to 135 and 225 up to 315 degrees).
  const TRect Place(B->GetX(), B->GetY(), B->GetX() + B->GetWidth(), B->GetY() + B->GetHeight());
  const TRect Own = B->UnturnedBox(Place);
  const int32_t L = Own.Left, T = Own.Top, R = Own.Right;
  const TkvBodyProperties& BP = *B->BodyProperties;
  const int32_t LW =
      B->ShapeProperties->LineProperties ? B->ShapeProperties->LineProperties->Width : 0;
  const int32_t PageH = Section ? Section->PageHeight : FDisplayRegion.Bottom;
  // The text stands within the insets from the box's sides, as Word sets it: the outline
  // (drawn across the sides) takes no width from the lines.
  const TRect Inner(
      L + BP.LeftInset, T + BP.TopInset + LW,
      L + BP.LeftInset + std::max(1, R - L - BP.LeftInset - BP.RightInset),
      T + BP.TopInset + LW + std::max(1, PageH - T - BP.TopInset));
  TkvPageLayoutEngine E(Section, Inner, PageNumber, SectionIndex, Canvas);
  E.TextGoesOn = false;
  std::vector<TkvDocItem*> Items;
  TkvCauseForCompletion Cause = cfcRegionEnd;
  TkvPageStatus State(SectionIndex);
  int32_t LastAfter = 0;
  // The shapes of a drawing group standing in its line: each at its place in the box
  // (its own position counts from the box's top-left corner).
  std::vector<TkvDocItem*> Members;
  for (TkvDocItem* C : B->Items()) {
    if (auto* P = dynamic_cast<TkvParagraph*>(C)) {
      if (E.ProcessParagraph(P, Cause, nullptr, nullptr, 0, -1, 0, nullptr)) break;
      LastAfter = Length(FinalProps(P)->SpaceAfter);
    } else if (auto* Tb = dynamic_cast<TkvTable*>(C)) {
      TkvTableLayoutEngine TE(Section, &E, State, 0);
      if (TE.ProcessTable(Tb, false, PageNumber, nullptr, nullptr, true, GTextBoxDepth)) break;
    } else if (auto* Img = dynamic_cast<TkvWordImage*>(C)) {
      if (auto Copy = Img->Clone()) {
        Copy->SetBoundingRect(TRect(SatAdd(L, Img->PositionX), SatAdd(T, Img->PositionY),
                                    SatAdd(SatAdd(L, Img->PositionX), Img->GetWidth()),
                                    SatAdd(SatAdd(T, Img->PositionY), Img->GetHeight())));
        Members.push_back(Copy.release());
      }
    } else if (auto* Member = dynamic_cast<TkvTextBox*>(C)) {
      Member->SetX(SatAdd(L, Member->PositionX));
      Member->SetY(SatAdd(T, Member->PositionY));
      LayoutTextBoxContent(Member);
      for (TkvDocItem* I : Member->LayoutedDocItems())
        if (auto Copy = I->Clone()) Members.push_back(Copy.release());
    }
  }
  E.FinalizeLayout();
  if (BP.AutoFit == afShapeAutoFit && B->RotationAngle % 360 == 0)
    B->SetHeight(std::max(1, E.Y() + LastAfter + BP.TopInset + BP.BottomInset - T));
  Items.push_back(ShapeOutline(*B->ShapeProperties,
                               B->RotationAngle % 360 == 0
                                   ? TRect(L, T, R, T + B->GetHeight())
                                   : (B->ShapeProperties->Geometry == sgPath ? Place : Own)));
  Items.insert(Items.end(), Members.begin(), Members.end());
  for (TkvDocItem* I : E.TakePageElements()) Items.push_back(I);
  B->SetLayoutedDocItems(std::move(Items));
  --GTextBoxDepth;
}

bool TkvPageLayoutEngine::PlaceFloating(TParaState& S, TkvDocItem* AItem, TkvDrawingPlacement& Pl,
                                        bool AIsTextBox) {
  TkvDrawingLayoutEngine& DL = AIsTextBox ? FTbLayouter : FImLayouter;
  DL.CurrentRunTop = FY;
  DL.CurrentParaTop = S.StartY;
  DL.CurrentRunRight = FX;
  DL.PageNumber = PageNumber;
  FDrawingOffsets.emplace(AItem, std::pair{AItem->GetX(), AItem->GetY()});
  if (!Pl.Wrap) {
    auto& List = Pl.BehindDoc ? BackgroundItems : ForegroundItems;
    if (std::find(List.begin(), List.end(), AItem) == List.end()) List.push_back(AItem);
    DL.PositionDrawing(AItem, Pl, Section, FDisplayRegion, AIsTextBox);
  } else {
    const bool Known =
        std::find(DrawingItems.begin(), DrawingItems.end(), AItem) != DrawingItems.end();
    if (!Known) DrawingItems.push_back(AItem);
    DL.PositionDrawing(AItem, Pl, Section, FDisplayRegion, AIsTextBox);
    DL.InitializeDrawingRegion(AItem, Pl, FDisplayRegion);
    if (!AIsTextBox) VisitedImages.insert(AItem);
    // A drawing that lands on text already placed asks for the page again, once per page.
    const bool Reported = ReportedObstacles && ReportedObstacles->count(AItem);
    if (!Known && !Reported) {
      const TRect Box = AItem->GetBoundingRect();
      for (TkvParagraph* P : LaidOutParagraphs) {
        const TRect PB = P->GetBoundingRect();
        if (PB.Left < Box.Right && PB.Right > Box.Left && PB.Top < Box.Bottom &&
            PB.Bottom > Box.Top) {
          if (ReportedObstacles) ReportedObstacles->insert(AItem);
          *S.Cause = cfcObstacleObject;
          S.Full = true;
          return true;
        }
      }
    }
  }
  if (AIsTextBox) static_cast<TkvTextBox*>(AItem)->FollowPosition();
  return false;
}

bool TkvPageLayoutEngine::LayoutItems(TParaState& S, TkvDocItem* AChild, int32_t AChildIndex,
                                      int32_t AFirstItem) {
  // The items of the child: a run's, or those of a field's result runs.
  std::vector<TkvDocItem*> Items;
  std::vector<TkvRun*> Runs;
  if (auto* F = dynamic_cast<TkvField*>(AChild)) {
    const TkvFieldInstruction FI = F->FieldCode->FieldInstruction;
    if (IsStyleRef(*F)) {
      // A header shows the heading of its own page: laid out again for every page, with the
      // value the page driver found.
      if (S.HFTag && std::find(S.HFTag->PageFieldList.begin(), S.HFTag->PageFieldList.end(),
                               F) == S.HFTag->PageFieldList.end())
        S.HFTag->PageFieldList.push_back(F);
      if (F->PageValue) {
        F->Update(*F->PageValue);
        for (TkvRun* R : F->Result())
          for (TkvDocItem* I : R->Items())
            if (auto* T = dynamic_cast<TkvTextitem*>(I)) {
              T->Tag = std::make_unique<TkvTextItemTag>(T);
              static_cast<TkvTextItemTag*>(T->Tag.get())
                  ->Measure(FDisplayRegion, R->GetFinalRunProperties(), Canvas);
            }
      }
    }
    if (FI == fiPage || FI == fiNumPages) {
      bool First = true;
      for (TkvRun* R : F->Result()) {
        // A page-count item stays the same object: copies of it show its final text.
        if (FI == fiNumPages && F->TextItem && R->GetIndexOf(F->TextItem) >= 0) {
          First = false;
          continue;
        }
        std::u16string Text = u"***";
        if (FI == fiPage && PageNumber != 0) {
          const std::string N = std::to_string(PageNumber);
          Text.assign(N.begin(), N.end());
        }
        for (TkvDocItem* Old : R->Items()) delete Old;
        R->Clear();
        auto* T = new TkvTextitem(Text, R->GetFinalRunProperties());
        T->Tag = std::make_unique<TkvTextItemTag>(T);
        static_cast<TkvTextItemTag*>(T->Tag.get())
            ->Measure(FDisplayRegion, R->GetFinalRunProperties(), Canvas);
        T->IsPageCount = FI == fiNumPages;
        R->Add(T);
        if (First) F->TextItem = T;
        First = false;
      }
      if (FI == fiPage && S.HFTag &&
          std::find(S.HFTag->PageFieldList.begin(), S.HFTag->PageFieldList.end(), F) ==
              S.HFTag->PageFieldList.end())
        S.HFTag->PageFieldList.push_back(F);
      if (FI == fiNumPages && S.NumPages &&
          std::find(S.NumPages->begin(), S.NumPages->end(), F) == S.NumPages->end())
        S.NumPages->push_back(F);
    }
    Runs = F->Result();
  } else if (auto* R = dynamic_cast<TkvRun*>(AChild)) {
    Runs.push_back(R);
  } else {
    Items.push_back(AChild);
  }
  // A run's own item list is read in place: a paragraph that runs over many pages resumes
  // in the middle of it on each page, and copying the whole list every time would cost
  // time growing with the square of its length. Field results are flattened.
  std::vector<const TkvBorder*> Borders(Items.size(), nullptr);
  const TkvBorder* OnlyBorder = nullptr;
  const std::vector<TkvDocItem*>* Source = &Items;
  if (Runs.size() == 1 && Items.empty()) {
    Source = &Runs[0]->Items();
    OnlyBorder = RunBorderOf(Runs[0]);
  } else {
    for (TkvRun* R : Runs) {
      const TkvBorder* B = RunBorderOf(R);
      for (TkvDocItem* I : R->Items()) {
        Items.push_back(I);
        Borders.push_back(B);
      }
    }
  }
  const std::vector<TkvDocItem*>& All = *Source;
  for (int32_t K = std::max(0, AFirstItem); K < static_cast<int32_t>(All.size()); ++K) {
    TkvDocItem* I = All[K];
    // A bordered run that does not continue the group before it opens a group of its own:
    // its first item moves right by the border's spacing and width.
    const TkvBorder* Border = Source == &Items ? Borders[static_cast<size_t>(K)] : OnlyBorder;
    if (Border && !SameRunBorder(Border, S.GroupBorder))
      S.BorderLead = PointsToPixels(Border->space) + PointsToPixels(Border->BorderWidth);
    S.GroupBorder = Border;
    if (auto* B = dynamic_cast<TkvBreak*>(I)) {
      if (B->BreakType == btPage || B->BreakType == btColumn) {
        B->BreakApplied = true;
        PageBreakEncountered = true;
        S.Full = true;
        // Resume after the break when anything follows it in the paragraph.
        bool More = K + 1 < static_cast<int32_t>(All.size()) || AChildIndex + 1 < S.P->GetCount();
        if (More) {
          if (K + 1 < static_cast<int32_t>(All.size()))
            RecordResume(S, AChildIndex, K + 1);
          else
            RecordResume(S, AChildIndex + 1, 0);
        }
        return true;
      }
      if (B->BreakType == btLine) {
        int32_t H = S.LastLineHeight;
        if (H == 0) H = MeasurePilcrow(Canvas, S.PP).cy;
        if (S.Lines.empty() || S.NeedNewLine) {
          // A break at the start of a line leaves an empty line behind.
          if (S.FirstItem) FX = S.F;
        }
        FY += GetLineSpacing(S.PP, H);
        FX = S.L;
        S.NeedNewLine = true;
        S.EndTabStop = INT32_MIN;
        S.FirstItem = false;
        if (FY + GetLineSpacing(S.PP, H) > FDisplayRegion.Bottom) {
          RecordResume(S, AChildIndex, K + 1);
          return true;
        }
      }
      continue;
    }
    if (auto* T = dynamic_cast<TkvTextitem*>(I)) {
      if (PlaceText(S, T, AChildIndex, K)) return true;
      if (Border) S.Bordered.push_back({T, Border});
      continue;
    }
    if (auto* Img = dynamic_cast<TkvWordImage*>(I)) {
      if (Img->IsInLine) {
        if (PlaceInline(S, Img, Img->GetWidth(), Img->GetHeight(), AChildIndex, K)) return true;
      } else if (S.Full) {
        RecordResume(S, AChildIndex, K);
        return true;
      } else if (!VisitedImages.count(Img) || !Img->Wrap) {
        if (PlaceFloating(S, Img, *Img, false)) return true;
      }
      continue;
    }
    if (auto* Box = dynamic_cast<TkvTextBox*>(I)) {
      LayoutTextBoxContent(Box);
      if (Box->IsInLine) {
        if (PlaceInline(S, Box, Box->GetWidth(), Box->GetHeight(), AChildIndex, K)) return true;
      } else if (PlaceFloating(S, Box, *Box, true)) {
        return true;
      }
      continue;
    }
  }
  return false;
}

void TkvPageLayoutEngine::AddRunBorders(
    TParaState& S, TkvTextLine* L,
    const std::unordered_map<const TkvDocItem*, const TkvBorder*>& ABorders) {
  // Consecutive items of runs with the same border share one box, drawn round their final
  // places on the line at the border's spacing.
  const TkvBorder* Open = nullptr;
  TRect Box;
  auto Close = [&] {
    if (!Open) return;
    const int32_t Sp = PointsToPixels(Open->space);
    const int32_t X1 = Box.Left - Sp, Y1 = Box.Top - Sp, X2 = Box.Right + Sp, Y2 = Box.Bottom + Sp;
    S.Out->push_back(BorderLine(*Open, X1, Y1, X2, Y1));
    S.Out->push_back(BorderLine(*Open, X1, Y2, X2, Y2));
    S.Out->push_back(BorderLine(*Open, X1, Y1, X1, Y2));
    S.Out->push_back(BorderLine(*Open, X2, Y1, X2, Y2));
    Open = nullptr;
  };
  for (TkvDocItem* C : L->Items()) {
    if (!dynamic_cast<TkvTextitem*>(C)) continue;
    auto It = ABorders.find(C);
    const TkvBorder* B = It == ABorders.end() ? nullptr : It->second;
    if (!B || !SameRunBorder(B, Open)) Close();
    if (!B) continue;
    const TRect R = C->GetBoundingRect();
    if (!Open) {
      Open = B;
      Box = R;
    } else {
      Box = TRect(std::min(Box.Left, R.Left), std::min(Box.Top, R.Top),
                  std::max(Box.Right, R.Right), std::max(Box.Bottom, R.Bottom));
    }
  }
  Close();
}

// Where the room of a line ends on the right: at ARight, or at the left side of a drawing
// with a wrap that stands beside the line (between ATop and ABottom) right of its last
// item's end AEnd. The items were placed clear of such a drawing; a centred, right-aligned
// or justified line must stay clear of it too, not move or stretch under it.
int32_t TkvPageLayoutEngine::RoomRightOf(int32_t ATop, int32_t ABottom, int32_t AEnd,
                                         int32_t ARight) const {
  int32_t Right = ARight;
  for (TkvDocItem* D : DrawingItems) {
    TkvDrawingPlacement* Pl = PlacementOf(D);
    if (!Pl || Pl->Region.IsEmpty()) continue;
    const TRect Box = Pl->Region.Bounds();
    if (Box.Top < ABottom && Box.Bottom > ATop && Box.Left >= AEnd && Box.Left < Right)
      Right = Box.Left;
  }
  return Right;
}

void TkvPageLayoutEngine::CommitLines(TParaState& S) {
  std::vector<TkvTextLine*> Lines;
  for (TkvTextLine* L : S.Lines) {
    if (L->GetCount() == 0)
      delete L;
    else
      Lines.push_back(L);
  }
  S.Lines.clear();
  const std::unordered_map<const TkvDocItem*, const TkvBorder*> Borders(S.Bordered.begin(),
                                                                        S.Bordered.end());
  int32_t LastRight = S.StartX;
  // The paragraph reads in the direction it states, else in that of its first strong
  // character (of its lines here).
  int32_t Direction = S.PP->BiDi >= 0 ? S.PP->BiDi : -1;
  for (size_t I = 0; I < Lines.size() && Direction < 0; ++I)
    for (TkvDocItem* C : Lines[I]->Items())
      if (auto* T = dynamic_cast<TkvTextitem*>(C))
        if ((Direction = FirstStrongDirection(T->Text)) >= 0) break;
  int32_t LastLineY = FY, LastSpacing = 0;
  for (size_t I = 0; I < Lines.size(); ++I) {
    TkvTextLine* L = Lines[I];
    FreshPage = false;
    if (L->SpacingRule == srExact || L->SpacingRule == srAtleast)
      L->ActualLineHeight = GetLineSpacing(S.PP, 0);
    else
      L->ActualLineHeight = L->LineHeight;
    L->Parent = S.P;
    int32_t EndY = L->GetY();
    const int32_t LineTop = EndY,
                  LineBottom = SatAdd(EndY, std::max({L->LineHeight, L->ActualLineHeight, 1}));
    L->MoveToBaseLine(EndY);
    std::vector<TkvDocItem*> Texts;
    for (TkvDocItem* C : L->Items())
      if (dynamic_cast<TkvTextitem*>(C) || dynamic_cast<TkvDocImage*>(C) ||
          dynamic_cast<TkvTextBox*>(C))
        Texts.push_back(C);
    if (!Texts.empty()) {
      TkvDocItem* Last = Texts.back();
      auto LastRightEdge = [&] { return Texts.back()->GetX() + Texts.back()->GetWidth(); };
      auto FoldTrailing = [&] {
        if (Texts.size() < 2) return;
        auto* A = dynamic_cast<TkvTextitem*>(Texts[Texts.size() - 2]);
        auto* B = dynamic_cast<TkvTextitem*>(Texts.back());
        if (!A || !B || B->Text.empty() || B->Text.back() != u' ' || B->Text != u" ") return;
        // A lone trailing blank does not push the line's text away from the edge.
        A->SetText(A->Text + u" ");
        A->SetWidth(B->GetX() + B->GetWidth() - A->GetX());
        L->Remove(B);
        Texts.pop_back();
        B->SetWidth(0);
      };
      // Left and right alignment name the start and end sides: in a paragraph stated right
      // to left they swap.
      TkvHAlignment Align = S.FrameAlign >= 0 ? TkvHAlignment(S.FrameAlign) : S.PP->GetHAlignment();
      if (S.PP->BiDi == 1 && (Align == haLeft || Align == haRight))
        Align = Align == haLeft ? haRight : haLeft;
      const int32_t Right =
          Align == haLeft ? S.RightEdge
                          : RoomRightOf(LineTop, LineBottom, LastRightEdge(), S.RightEdge);
      switch (Align) {
        case haCenter: {
          // A blank hanging at the end of a wrapped line is not centred with the text.
          int32_t Edge = LastRightEdge();
          if (auto* B = dynamic_cast<TkvTextitem*>(Texts.back());
              B && Texts.size() > 1 && I + 1 < Lines.size() &&
              B->Text.find_first_not_of(u' ') == std::u16string::npos)
            Edge = B->GetX();
          L->ShiftTextItemsHorizontally(RoundHalfEven((Right - Edge) / 2.0));
          break;
        }
        case haRight:
          FoldTrailing();
          L->ShiftTextItemsHorizontally(Right - LastRightEdge());
          break;
        case haJustify:
          FoldTrailing();
          if (I + 1 < Lines.size()) {
            // Trailing blank of a word does not count as text to the edge.
            int32_t Edge = LastRightEdge();
            if (auto* T = dynamic_cast<TkvTextitem*>(Texts.back());
                T && T->Text.size() > 1 && T->Text.back() == u' ')
              Edge -= MeasureTextInFont(Canvas, MeasuringFont(T->RunProperties), u" ").cx;
            if (Right - Edge > 0) L->JustifyTextLine(Right - Edge);
          } else if (S.PP->BiDi == 1) {
            // The last line stands at the start side.
            L->ShiftTextItemsHorizontally(Right - LastRightEdge());
          }
          break;
        default:
          break;
      }
      (void)Last;
      LastRight = LastRightEdge();
      std::vector<int32_t> Blanks(Texts.size(), 0);
      for (size_t K = 0; K < Texts.size(); ++K)
        if (auto* T = dynamic_cast<TkvTextitem*>(Texts[K])) {
          size_t N = 0;
          while (N < T->Text.size() && T->Text[T->Text.size() - 1 - N] == u' ') ++N;
          if (N > 0 && N < T->Text.size())
            Blanks[K] =
                MeasureTextInFont(Canvas, MeasuringFont(T->RunProperties), std::u16string(N, u' '))
                    .cx;
        }
      OrderLineByLevels(Texts, Blanks, Direction);
    }
    for (TkvDocItem* C : L->Items())
      if (auto* T = dynamic_cast<TkvTextitem*>(C)) {
        RawSearchItems.TextBuilder += T->Text;
        RawSearchItems.Items.push_back(T);
        RawSearchItems.BoundingRects.push_back(T->GetBoundingRect());
      }
    RawSearchItems.TextBuilder += u"\r\n";
    LastLineY = L->GetY();
    LastSpacing = GetLineSpacing(S.PP, L->LineHeight);
    LastLineSpacing = LastSpacing;
    L->SetHeight(std::max(L->GetHeight(), L->LineHeight));
    S.Out->push_back(L);
    if (!Borders.empty()) AddRunBorders(S, L, Borders);
  }
  if (!Lines.empty()) {
    FY = std::max(FY, LastLineY + LastSpacing);
    PrevParaAfterSpace = Length(S.PP->SpaceAfter);
  }
  S.P->SetBoundingRect(TRect(S.StartX, S.StartY, std::max(S.StartX, LastRight), FY));
}

void TkvPageLayoutEngine::PlaceDropCap(const std::vector<TkvTextLine*>& ALines,
                                       const TkvParagraphFrame& AFrame, int32_t ATop) {
  int32_t Left = INT32_MAX, Right = INT32_MIN;
  for (TkvTextLine* L : ALines)
    for (TkvDocItem* I : L->Items())
      if (dynamic_cast<TkvTextitem*>(I)) {
        Left = std::min(Left, I->GetX());
        Right = std::max(Right, SatAdd(I->GetX(), I->GetWidth()));
      }
  if (Left > Right) return;
  const int32_t Gap = std::max(AFrame.HSpace, 0);
  if (AFrame.InMargin) {
    // A cap in the margin ends left of the text, which keeps its place.
    const int32_t Shift = SatSub(SatSub(FDisplayRegion.Left, Gap), Right);
    for (TkvTextLine* L : ALines) L->ShiftTextItemsHorizontally(Shift);
  } else {
    DropCapRoom.Right = SatAdd(Right, Gap);
    DropCapRoom.Bottom = FY;
    DropCapRoom.Active = true;
  }
  // The paragraphs after it begin at its top, beside it.
  FY = ATop;
  PrevParaAfterSpace = 0;
}

bool TkvPageLayoutEngine::ProcessParagraph(TkvParagraph* AP, TkvCauseForCompletion& ACause,
                                           TkvNumPagesFieldList* ANumPages,
                                           std::vector<TkvDocItem*>* AList, int32_t AStartIndex,
                                           int32_t AEndIndex, int32_t AStartRunItemIndex,
                                           TkvHeaderFooterElementTag* AHFTag) {
  PageBreakEncountered = false;
  TParaState S;
  S.P = AP;
  S.PP = FinalProps(AP);
  S.Tag = ParaTag(AP);
  S.Out = AList ? AList : &FPageElements;
  S.Cause = &ACause;
  S.NumPages = ANumPages;
  S.HFTag = AHFTag;
  const bool Continuing = S.Tag->OverflowedParagraph && AStartIndex + AStartRunItemIndex > 0;
  if (!Continuing) AP->PageNumber = PageNumber;
  // Space before and the previous paragraph's space after collapse into the larger.
  if (!Continuing) {
    int32_t Before = Length(S.PP->SpaceBefore);
    int32_t After = PrevParaAfterSpace;
    const std::string StyleID = AP->ParagraphProperties ? AP->ParagraphProperties->StyleID : "";
    const bool SameStyle = StyleID == FPrevParaStyleID;
    if (S.PP->ContextualSpace && SameStyle) Before = 0;
    if ((S.PP->ContextualSpace || FPrevParaContSpace) && SameStyle) After = 0;
    if (After > 0 || Before > 0) FY = SatAdd(FY, std::clamp(std::max(Before, After), 0, kMaxLength));
  }
  PrevParaAfterSpace = 0;
  S.StartY = FY;
  StartParaBorder(S);
  S.StartY = FY;
  const size_t ShadeAt = S.Out->size();  // the shading goes under the paragraph's lines
  const int32_t LeftIndent = Length(S.PP->LeftIndent);
  S.L = SatAdd(FDisplayRegion.Left, LeftIndent);
  const int32_t Hanging = Length(S.PP->Hanging);
  const int32_t FirstLine = Continuing ? 0 : Length(S.PP->FirstLineIndent);
  S.F = Hanging > 0 ? SatSub(S.L, Hanging) : SatAdd(S.L, FirstLine);
  if (Continuing) S.F = S.L;
  S.RightEdge = SatSub(FDisplayRegion.Right, Length(S.PP->RightIndent));
  // A framed paragraph stands across the page where its frame does.
  const TkvParagraphFrame* Frame =
      AP->ParagraphProperties ? AP->ParagraphProperties->Frame.get() : nullptr;
  if (Frame && !Frame->DropCap) {
    const TkvFrameBox B =
        FrameBox(*Frame, FDisplayRegion.Left, FDisplayRegion.Right,
                 Section ? Section->PageWidth : FDisplayRegion.Right, PageNumber % 2 == 1);
    S.L = SatAdd(B.Left, LeftIndent);
    S.F = Continuing ? S.L : Hanging > 0 ? SatSub(S.L, Hanging) : SatAdd(S.L, FirstLine);
    S.RightEdge = std::max(SatAdd(S.L, 1), SatSub(B.Right, Length(S.PP->RightIndent)));
    if (B.HasAlign) S.FrameAlign = B.Align;
  }
  S.StartX = S.F;
  FX = S.F;
  // A label followed by a blank or by nothing (NumberInText) runs on into its text.
  S.LabelNext = S.Tag->IsNumParagraph && S.Tag->IsNumRunAdded && !S.Tag->NumberInText &&
                AStartIndex == 0 && AStartRunItemIndex == 0;
  if (!S.Tag->ItemsBroken) {
    // Fields whose value the system knows take it before their text is broken into words.
    for (TkvDocItem* C : AP->Items())
      if (auto* F = dynamic_cast<TkvField*>(C))
        if (F->FieldCode->FieldInstruction == fiNone) F->UpdateFieldForViewer();
    S.Tag->BreakTextRuns();
    S.Tag->NeedRecalculation = true;
  }
  if (S.Tag->NeedRecalculation)
    S.Tag->Measure(
        TRect(S.L, FDisplayRegion.Top, std::max(S.L + 1, S.RightEdge), FDisplayRegion.Bottom),
        Canvas);
  S.TextLabelNext = S.Tag->NumberInText && !S.LabelNext && AStartIndex == 0 &&
                    AStartRunItemIndex == 0 && S.Tag->NumberAlignment != haLeft;
  S.LabelWidth = S.TextLabelNext ? TextLabelWidth(AP) : 0;
  if (S.PP->PageBreakBefore && !FreshPage && !Continuing) {
    S.Full = true;
    RecordResume(S, 0, 0);
    S.Tag->OverflowedParagraph = false;
    return true;
  }
  const int32_t End = AEndIndex < 0 ? AP->GetCount() : std::min(AEndIndex, AP->GetCount());
  bool HasTextRun = false;
  const size_t Drawings = DrawingItems.size(), Behind = BackgroundItems.size(),
               InFront = ForegroundItems.size();
  for (int32_t I = std::max(0, AStartIndex); I < End && !S.Full; ++I) {
    TkvDocItem* C = AP->GetItem(I);
    // The label is the number run (the first item) only: an empty label gives no word, and
    // the text's first word must not be set apart from the next as if it were the label.
    if (I > 0) S.LabelNext = false;
    if (dynamic_cast<TkvRun*>(C)) HasTextRun = true;
    if (LayoutItems(S, C, I, I == AStartIndex ? AStartRunItemIndex : 0)) {
      S.Full = true;
      break;
    }
  }
  // A paragraph none of whose text fits in the region takes the drawings it anchors along
  // to the next one: they stand beside their paragraph, and left here they would stand
  // alone (a picture wrapped top and bottom pushing its text off the page would be drawn
  // over the region's foot). Not on a fresh region, where the paragraph can go no further,
  // nor in a header, a footer or a text box, whose text ends where they end.
  if (TextGoesOn && !AHFTag && S.Full && S.Recorded && !Continuing &&
      !(FreshPage && S.Lines.empty()) &&
      *S.Cause != cfcObstacleObject &&
      (DrawingItems.size() > Drawings || BackgroundItems.size() > Behind ||
       ForegroundItems.size() > InFront) &&
      std::all_of(S.Lines.begin(), S.Lines.end(),
                  [](TkvTextLine* L) { return L->GetCount() == 0; })) {
    auto GiveBack = [this](std::vector<TkvDocItem*>& AList, size_t AFrom) {
      for (auto It = AList.begin() + std::ptrdiff_t(AFrom); It != AList.end(); ++It) {
        VisitedImages.erase(*It);
        if (const auto At = FDrawingOffsets.find(*It); At != FDrawingOffsets.end()) {
          (*It)->SetX(At->second.first);
          (*It)->SetY(At->second.second);
          FDrawingOffsets.erase(At);
        }
      }
      AList.resize(AFrom);
    };
    GiveBack(DrawingItems, Drawings);
    GiveBack(BackgroundItems, Behind);
    GiveBack(ForegroundItems, InFront);
    LeftOverRunIndex = std::max(0, AStartIndex);
    LeftOverRunItemIndex = AStartRunItemIndex;
  }
  if (!S.Full && !HasTextRun && AP->GetCount() > 0 && S.Lines.empty()) {
    const int32_t H = MeasurePilcrow(Canvas, S.PP).cy;
    if (H < FDisplayRegion.Bottom - FDisplayRegion.Top && FY + H > FDisplayRegion.Bottom) {
      S.Full = true;
      if (FY + H > FDisplayRegion.Bottom + 10) RecordResume(S, 0, 0);
    } else {
      FY += H;
    }
  }
  const bool HadLines = !S.Lines.empty();
  // A drop cap's lines (those with items: CommitLines frees the empty ones).
  std::vector<TkvTextLine*> CapLines;
  if (Frame && Frame->DropCap && !Continuing)
    for (TkvTextLine* L : S.Lines)
      if (L->GetCount() > 0) CapLines.push_back(L);
  CommitLines(S);
  if (!HadLines && !S.Full && !S.HasText) {
    // An empty paragraph still takes the height of its mark.
    PrevParaAfterSpace = Length(S.PP->SpaceAfter);
    if (AP->GetCount() == 0 || !HasTextRun || true) {
      bool AnyText = false;
      for (TkvDocItem* C : AP->Items())
        if (dynamic_cast<TkvRun*>(C) || dynamic_cast<TkvField*>(C)) AnyText = true;
      if (!AnyText || AP->GetCount() == 0)
        FY += MeasurePilcrow(Canvas, S.PP).cy;
      else
        FY += GetLineSpacing(S.PP, MeasurePilcrow(Canvas, S.PP).cy);
    }
    AP->SetBoundingRect(TRect(S.StartX, S.StartY, S.StartX, FY));
  }
  // Shading fills the paragraph's part of this page from indent to indent, under its text.
  if (S.PP->ShadeApplied && FY > S.StartY && S.RightEdge > S.L &&
      ShadeAt <= S.Out->size()) {
    auto* Shade = new TkvGraphicRect(S.L, S.StartY, S.RightEdge - S.L, FY - S.StartY);
    Shade->Brush.Color = S.PP->ShadingColor;
    S.Out->insert(S.Out->begin() + std::ptrdiff_t(ShadeAt), Shade);
  }
  EndParaBorder(S);
  if (!CapLines.empty() && !S.Full) PlaceDropCap(CapLines, *Frame, S.StartY);
  FPrevParaStyleID = AP->ParagraphProperties ? AP->ParagraphProperties->StyleID : "";
  FPrevParaContSpace = S.PP->ContextualSpace;
  LaidOutParagraphs.push_back(AP);
  if (S.Recorded) {
    S.Tag->OverflowedParagraph = true;
  } else {
    S.Tag->OverflowedParagraph = false;
    if (PrevPara == AP) PrevPara = nullptr;
  }
  return S.Full;
}

// ================================================================ tables

void TkvTableLayoutEngine::NormaliseMerges(TkvTable* T) {
  if (T->Processed) return;
  T->Processed = true;
  auto* Tag = dynamic_cast<TkvTableTag*>(T->Tag.get());
  if (!Tag) {
    T->Tag = std::make_unique<TkvTableTag>(T);
    Tag = static_cast<TkvTableTag*>(T->Tag.get());
    for (size_t I = 0; I < T->Rows.size(); ++I)
      if (T->Rows[I]->TableRowProperties->IsHeader)
        Tag->HeaderRowIndices.push_back(static_cast<int32_t>(I));
    for (int32_t I : T->HeaderRowIndices)
      if (std::find(Tag->HeaderRowIndices.begin(), Tag->HeaderRowIndices.end(), I) ==
          Tag->HeaderRowIndices.end())
        Tag->HeaderRowIndices.push_back(I);
    std::sort(Tag->HeaderRowIndices.begin(), Tag->HeaderRowIndices.end());
  }
  if (!T->Rows.empty() && Tag->HeaderRowIndices.size() == T->Rows.size()) {
    Tag->HeaderRowIndices.clear();
    Tag->RenderHeaderRows = false;
    for (auto& R : T->Rows) R->TableRowProperties->IsHeader = false;
  }
  auto MergeOf = [](TkvTableCell* C) {
    return C && C->TableCellProperties ? C->TableCellProperties->VMergeCells : mcoNone;
  };
  const size_t N = T->Rows.size();
  for (size_t R = 0; R < N; ++R)
    for (size_t J = 0; J < T->Rows[R]->Cells.size(); ++J) {
      TkvTableCell* C = T->Rows[R]->Cells[J].get();
      if (MergeOf(C) != mcoRestart) continue;
      if (R + 1 == N) {
        C->TableCellProperties->VMergeCells = mcoEnd;
        continue;
      }
      TkvTableCell* LastCont = nullptr;
      for (size_t K = R + 1; K < N; ++K) {
        if (J >= T->Rows[K]->Cells.size()) continue;
        TkvTableCell* D = T->Rows[K]->Cells[J].get();
        if (MergeOf(D) != mcoContinue) break;
        LastCont = D;
      }
      if (LastCont) LastCont->TableCellProperties->VMergeCells = mcoEnd;
    }
}

namespace {
TkvMergeCellsOption MergeOf(const TkvTableCell* C) {
  return C && C->TableCellProperties ? C->TableCellProperties->VMergeCells : mcoNone;
}
const TkvBorder* BorderOf(const std::map<TkvBorderType, TkvBorder*>& M, TkvBorderType S) {
  auto It = M.find(S);
  return It == M.end() ? nullptr : It->second;
}
}  // namespace

bool TkvTableLayoutEngine::LayoutCell(TkvTable* T, TkvTableRow* Row, TkvTableCell* Cell, int32_t X,
                                      int32_t Y, int32_t Width, int32_t Available,
                                      int32_t& ResumeRow, int32_t RowIndex, int32_t Depth) {
  Cell->startY = Y;
  Cell->PageNumber = FPageNum;
  Cell->CompletelyRendered = true;
  const TkvMargin* TM = T->TableProperties ? T->TableProperties->Margins.get() : nullptr;
  int32_t ML = TM ? TM->Left : 7, MR = TM ? TM->Right : 7, MT = TM ? TM->Top : 0;
  const TkvMargin* CM =
      Cell->TableCellProperties ? Cell->TableCellProperties->CellMargins.get() : nullptr;
  if (CM) {
    if (CM->Left > 0) ML = CM->Left;
    if (CM->Right > 0) MR = CM->Right;
    if (CM->Top > 0) MT = CM->Top;
  }
  ML = Length(ML);
  MR = Length(MR);
  MT = Length(MT);
  const int32_t TextLeft = SatAdd(X, ML), TextTop = SatAdd(Y, MT);
  const TRect Region(TextLeft, TextTop, SatAdd(TextLeft, std::max(1, SatSub(SatSub(Width, ML), MR))),
                     SatAdd(TextTop, std::max(0, SatSub(Available, MT))));
  FPl->SetDisplayRegion(Region);
  FPl->Restart();
  TkvCauseForCompletion Cause = cfcRegionEnd;
  int32_t Content = 0, LastAfter = 0;
  bool Unfinished = false;
  const int32_t First = Cell->ItemIndex;
  for (int32_t I = First; I < static_cast<int32_t>(Cell->DocItems.size()); ++I) {
    TkvDocItem* Item = Cell->DocItems[I];
    const int32_t RunIdx = I == First ? Cell->RunIndex : 0;
    const int32_t RunItemIdx = I == First ? Cell->RunItemIndex : 0;
    bool Full = false;
    if (auto* P = dynamic_cast<TkvParagraph*>(Item)) {
      FinalProps(P)->PageBreakBefore = false;
      Full = FPl->ProcessParagraph(P, Cause, FNumPages, &Cell->InternalElements, RunIdx, -1,
                                   RunItemIdx, nullptr);
      FPl->FinalizeLayout();
      for (TkvDocItem* E : FPl->TakePageElements()) Cell->InternalElements.push_back(E);
      LastAfter = Length(FinalProps(P)->SpaceAfter);
      if (Full && FPl->PrevPara == P) {
        Unfinished = true;
        Cell->ItemIndex = I;
        Cell->RunIndex = FPl->LeftOverRunIndex;
        Cell->RunItemIndex = FPl->LeftOverRunItemIndex;
      } else if (Full && I + 1 < static_cast<int32_t>(Cell->DocItems.size())) {
        Unfinished = true;
        Cell->ItemIndex = I + 1;
        Cell->RunIndex = Cell->RunItemIndex = 0;
      }
    } else if (auto* Nested = dynamic_cast<TkvTable*>(Item)) {
      if (Depth + 1 < kMaxNesting) {
        if (!Nested->TableProperties->ShadeApplied) {
          if (Cell->TableCellProperties && Cell->TableCellProperties->ShadeApplied)
            Nested->TableProperties->SetFillColor(Cell->TableCellProperties->FillColor);
          else if (T->TableProperties->ShadeApplied)
            Nested->TableProperties->SetFillColor(T->TableProperties->FillColor);
        }
        const TRect Outer = FPl->DisplayRegion();
        // The cell's row index is 0 for a nested table not begun, else its resume row + 1.
        TkvPageStatus Inner(FPageState.InitialSectionIndex);
        Inner.LeftOverRowIndex = Cell->RowIndex - 1;
        TkvTableLayoutEngine TE(FSection, FPl, Inner, FPageTop);
        Full = TE.ProcessTable(Nested, Cell->RowIndex > 0, FPageNum, FNumPages,
                               &Cell->InternalElements, false, Depth + 1);
        const int32_t EndY = FPl->Y();
        FPl->SetDisplayRegion(Outer);
        FPl->SetY(EndY);
        if (Full) {
          Unfinished = true;
          Cell->ItemIndex = I;
          Cell->RowIndex = std::max(0, Inner.LeftOverRowIndex) + 1;
        } else {
          Cell->RowIndex = 0;
        }
      }
    }
    Content = std::max(Content, SatSub(FPl->Y(), Y));
    Cell->endY = FPl->Y();
    if (Full) break;
  }
  if (!Unfinished) {
    Content = std::max(Content, SatSub(SatAdd(FPl->Y(), LastAfter), Y));
    Cell->ItemIndex = Cell->RunIndex = Cell->RunItemIndex = Cell->RowIndex = 0;
  }
  Cell->ContentHeight = Content;
  if (!Unfinished) return true;
  const TkvTableRowProperties& RP = *Row->TableRowProperties;
  if (RP.HeightSpacingRule == srExact) {
    // An exact row cuts what does not fit.
    Cell->ItemIndex = Cell->RunIndex = Cell->RunItemIndex = 0;
    return true;
  }
  if (RP.CantSplit && !FForceSplit) {
    Cell->CompletelyRendered = false;
    return false;
  }
  if (ResumeRow < 0) ResumeRow = RowIndex;
  Cell->CompletelyRendered = false;
  return MergeOf(Cell) == mcoRestart || MergeOf(Cell) == mcoContinue ? true : false;
}

void TkvTableLayoutEngine::CellBorders(TkvTable* T, int32_t RowIndex, int32_t CellIndex,
                                       int32_t Height, bool Overflow) {
  TkvTableRow* Row = T->Rows[RowIndex].get();
  TkvTableCell* C = Row->Cells[CellIndex].get();
  const int32_t X = C->StartX, Y = Row->startY, W = C->ActCellWidth;
  // Shading.
  const TkvTableCellProperties* CP = C->TableCellProperties.get();
  auto* Shade = new TkvGraphicRect(X, Y, W, Height);
  if (CP && CP->ShadeApplied)
    Shade->Brush.Color = CP->FillColor;
  else if (T->TableProperties->ShadeApplied)
    Shade->Brush.Color = T->TableProperties->FillColor;
  else
    Shade->IsFill = false;
  C->ShadingElements.push_back(Shade);
  const auto& Src = Row->TablePropertiesException && !Row->TablePropertiesException->borders.empty()
                        ? Row->TablePropertiesException->borders
                        : T->TableProperties->borders;
  const TkvMergeCellsOption M = MergeOf(C);
  const bool LastRow = RowIndex + 1 == static_cast<int32_t>(T->Rows.size());
  const bool LastCell = CellIndex + 1 == static_cast<int32_t>(Row->Cells.size());
  auto Own = [&](TkvBorderType S) -> const TkvBorder* {
    if (!CP) return nullptr;
    auto It = CP->borders.find(S);
    return It == CP->borders.end() ? nullptr : It->second.get();
  };
  auto Emit = [&](const TkvBorder* B, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    if (!B || B->BorderWidth <= 0) return;
    auto* L = new TkvLine(X1, Y1, X2, Y2);
    L->Pen.Color = B->Color;
    L->Pen.Width = std::max(1, RoundHalfEven(B->BorderWidth * 96.0 / 72.0));
    L->SetWidth(L->Pen.Width);
    C->BorderElements.push_back(L);
  };
  if ((M != mcoContinue && M != mcoEnd) || Row->startY == FOriginalDisplayRegion.Top) {
    const TkvBorder* B = Own(TkvBorderType::Top);
    if (!B)
      B = RowIndex > 0 && BorderOf(Src, TkvBorderType::InsideH)
              ? BorderOf(Src, TkvBorderType::InsideH)
              : BorderOf(Src, TkvBorderType::Top);
    Emit(B, X, Y, X + W, Y);
  }
  if ((M != mcoRestart && M != mcoContinue) || Overflow) {
    const TkvBorder* B = Own(TkvBorderType::Bottom);
    if (!B)
      B = !LastRow && BorderOf(Src, TkvBorderType::InsideH) ? BorderOf(Src, TkvBorderType::InsideH)
                                                            : BorderOf(Src, TkvBorderType::Bottom);
    Emit(B, X, Y + Height, X + W, Y + Height);
  }
  const TkvBorder* BL = Own(TkvBorderType::Left);
  if (!BL)
    BL = CellIndex > 0 && BorderOf(Src, TkvBorderType::InsideV)
             ? BorderOf(Src, TkvBorderType::InsideV)
             : BorderOf(Src, TkvBorderType::Left);
  Emit(BL, X, Y, X, Y + Height);
  const TkvBorder* BR = Own(TkvBorderType::Right);
  if (!BR)
    BR = !LastCell && BorderOf(Src, TkvBorderType::InsideV) ? BorderOf(Src, TkvBorderType::InsideV)
                                                            : BorderOf(Src, TkvBorderType::Right);
  Emit(BR, X + W, Y, X + W, Y + Height);
}

std::vector<int32_t> TkvTableLayoutEngine::RowWidths(TkvTable* T, TkvTableRow* Row, int32_t Left,
                                                     int32_t& ASkip) const {
  std::vector<int32_t> W(Row->Cells.size(), 0);
  const int32_t GridCount = static_cast<int32_t>(T->GridColumnWidths.size());
  const int32_t Before = std::max(0, Row->TableRowProperties->GridBefore);
  int32_t Grid = Before;
  // A row that starts later in the grid leaves the grid columns it skips empty.
  int64_t Skip = 0, GridTotal = 0;
  for (int32_t G = 0; G < GridCount; ++G) {
    GridTotal += std::max(0, T->GridColumnWidths[G]);
    if (G < Before) Skip += std::max(0, T->GridColumnWidths[G]);
  }
  int64_t Known = 0;
  int32_t Unknown = 0;
  for (size_t CI = 0; CI < Row->Cells.size(); ++CI) {
    TkvTableCell* C = Row->Cells[CI].get();
    int32_t V = C->ActCellWidth > 0 ? C->ActCellWidth : C->Width;
    const int32_t Span =
        C->TableCellProperties ? std::clamp(C->TableCellProperties->GridSpan, 1, 64) : 1;
    if (Grid < GridCount) {
      int64_t Sum = 0;
      for (int32_t G = Grid; G < std::min(GridCount, Grid + Span); ++G)
        Sum += std::max(0, T->GridColumnWidths[G]);
      if (Grid + Span > GridCount) Sum = std::max(0, T->GridColumnWidths[Grid]);
      // A grid column of no width says nothing: the cell's own width stands.
      if (Sum > 0) V = ClampTo<int32_t>(Sum);
    }
    Grid = SatAdd(Grid, Span);
    W[CI] = std::max(0, V);
    if (W[CI] > 0)
      Known += W[CI];
    else
      ++Unknown;
  }
  const int64_t Region = std::max(0, FOriginalDisplayRegion.Right - Left);
  // Known columns wider together than the region are cut at its edge. A little past it (a
  // table reaching into the margin) the last cell loses a little; further, the cells at the
  // edge would keep a sliver (a character a line) or nothing: then the table's columns are
  // scaled to the region, all rows by the same factor (that of the grid, when the grid is
  // the wider) so that they stay aligned. Cells of unknown width are not counted here.
  auto Slivers = [Region](int64_t AStart, const std::vector<int32_t>& AWidths, int64_t& ATotal) {
    bool R = false;
    ATotal = AStart;
    for (int32_t V : AWidths) {
      if (V > 0 && ATotal + V > Region && Region - ATotal < V / 2) R = true;
      ATotal += std::max(0, V);
    }
    return R;
  };
  int64_t Total = 0, Unused = 0;
  bool Sliver = Slivers(Skip, W, Total);
  if (GridTotal > 0)
    Sliver = Slivers(0, T->GridColumnWidths, Unused) || (Total > GridTotal && Sliver);
  const int64_t From = std::max(Total, GridTotal);
  if (Sliver && From > Region && Region > 0) {
    Skip = Skip * Region / From;
    Known = 0;
    for (int32_t& V : W)
      if (V > 0) {
        V = ClampTo<int32_t>(std::max<int64_t>(1, int64_t{V} * Region / From));
        Known += V;
      }
  }
  if (Unknown > 0) {
    // Cells of unknown width share what the known ones leave of the region; when they
    // leave nothing, every cell of the row gets an equal share of it.
    int64_t Share = (Region - Known) / Unknown;
    if (Share < 8) Share = Region / static_cast<int64_t>(Row->Cells.size());
    for (int32_t& V : W)
      if (V == 0) V = ClampTo<int32_t>(std::max<int64_t>(Share, 1));
  }
  ASkip = ClampTo<int32_t>(Skip);
  return W;
}

void TkvTableCursors::SaveCell(TkvTableCell* C, int32_t ADepth) {
  FCells.push_back({C, C->CompletelyRendered, C->ItemIndex, C->RunIndex, C->RunItemIndex,
                    C->RowIndex});
  if (ADepth >= kMaxNesting) return;
  // Only the item the cell resumes at can be a table in progress: those before it are done
  // and no page touches them again, and those after it start afresh when they are reached.
  // Saving that one table's resume row (not every item and row of the cell) keeps a page's
  // save proportional to what the page lays out, however long the cell runs.
  if (C->ItemIndex < 0 || C->ItemIndex >= static_cast<int32_t>(C->DocItems.size())) return;
  auto* N = dynamic_cast<TkvTable*>(C->DocItems[C->ItemIndex]);
  if (!N || N->Rows.empty()) return;
  SaveRow(N, std::max(0, C->RowIndex - 1), ADepth + 1);
}

void TkvTableCursors::SaveRow(TkvTable* ATable, int32_t ARow, int32_t ADepth) {
  if (ARow >= static_cast<int32_t>(ATable->Rows.size())) return;
  FTables.push_back({ATable, ARow});
  for (auto& C : ATable->Rows[ARow]->Cells) SaveCell(C.get(), ADepth);
}

void TkvTableCursors::Save(TkvTable* ATable, int32_t ARow) {
  FCells.clear();
  FTables.clear();
  if (ATable) SaveRow(ATable, std::max(0, ARow), 0);
}

void TkvTableCursors::Restore() const {
  for (const TCell& C : FCells) {
    C.Cell->CompletelyRendered = C.Done;
    C.Cell->ItemIndex = C.Item;
    C.Cell->RunIndex = C.Run;
    C.Cell->RunItemIndex = C.RunItem;
    C.Cell->RowIndex = C.Row;
  }
  // The rows after a saved row were untouched when the page began: those the page reached
  // start again (the walk stops at the first row no page has begun).
  for (const auto& [Table, Row] : FTables)
    for (size_t R = static_cast<size_t>(Row) + 1; R < Table->Rows.size(); ++R) {
      bool Touched = false;
      for (auto& C : Table->Rows[R]->Cells) {
        Touched = Touched || C->CompletelyRendered || C->ItemIndex || C->RunIndex ||
                  C->RunItemIndex || C->RowIndex;
        C->CompletelyRendered = false;
        C->ItemIndex = C->RunIndex = C->RunItemIndex = C->RowIndex = 0;
      }
      if (!Touched) break;
    }
}

TkvTableLayoutEngine::TRowResult TkvTableLayoutEngine::LayoutRow(TkvTable* T, int32_t RowIndex,
                                                                 int32_t Top, int32_t Left,
                                                                 bool FirstOnPage,
                                                                 int32_t& ResumeRow,
                                                                 int32_t Depth) {
  TRowResult Res;
  TkvTableRow* Row = T->Rows[RowIndex].get();
  Row->startY = Top;
  Row->PageNumber = FPageNum;
  const TkvTableRowProperties& RP = *Row->TableRowProperties;
  const bool IsHeader = RP.IsHeader;
  struct TSaved {
    bool Done;
    int32_t Item, Run, RunItem, RowI;
  };
  std::vector<TSaved> Saved;
  for (auto& C : Row->Cells)
    Saved.push_back(
        {C->CompletelyRendered, C->ItemIndex, C->RunIndex, C->RunItemIndex, C->RowIndex});
  auto Restore = [&] {
    for (size_t I = 0; I < Row->Cells.size(); ++I) {
      TkvTableCell* C = Row->Cells[I].get();
      C->CompletelyRendered = Saved[I].Done;
      C->ItemIndex = Saved[I].Item;
      C->RunIndex = Saved[I].Run;
      C->RunItemIndex = Saved[I].RunItem;
      C->RowIndex = Saved[I].RowI;
      FreeLayoutMade(C->InternalElements);
    }
  };
  // A row that must stay whole but is first on its page could go nowhere better: it splits.
  FForceSplit = FirstOnPage;
  const int32_t RowHeightPx = RoundHalfEven(RP.Height * 96.0 / 1440.0);
  const int32_t Bottom = FOriginalDisplayRegion.Bottom;
  int32_t Skip = 0;
  const std::vector<int32_t> Widths = RowWidths(T, Row, Left, Skip);
  int32_t X = SatAdd(Left, Skip);
  int32_t Height = 0;
  bool AnyLaid = false, Borders = false, AnyElements = false;
  for (size_t CI = 0; CI < Row->Cells.size(); ++CI) {
    TkvTableCell* C = Row->Cells[CI].get();
    int32_t W = Widths[CI];
    if (SatAdd(X, W) > FOriginalDisplayRegion.Right && X < FOriginalDisplayRegion.Right)
      W = FOriginalDisplayRegion.Right - X;
    C->ActCellWidth = std::max(0, W);
    C->StartX = X;
    FreeLayoutMade(C->InternalElements);
    FreeLayoutMade(C->ShadingElements);
    FreeLayoutMade(C->BorderElements);
    const TkvMergeCellsOption M = MergeOf(C);
    // A cell finished on an earlier page of a row that goes on is not laid out again; a
    // repeated header row is laid out whole on every page.
    if (!C->CompletelyRendered || IsHeader) {
      const bool LayThis = M != mcoContinue && M != mcoEnd;
      if (M != mcoRestart && M != mcoContinue) Borders = true;
      if (LayThis) {
        int32_t Avail = Bottom - FPl->Y();
        if (RP.HeightSpacingRule == srExact) {
          if (Bottom < SatAdd(Top, RowHeightPx) && !FirstOnPage) {
            Restore();
            Res.Overflow = true;
            return Res;
          }
          Avail = RowHeightPx;
        } else {
          Avail = Bottom - Top;
        }
        const bool Done =
            LayoutCell(T, Row, C, X, Top, C->ActCellWidth, Avail, ResumeRow, RowIndex, Depth);
        AnyLaid = true;
        if (!C->InternalElements.empty()) AnyElements = true;
        if (!Done) {
          Res.Unfinished = true;
          if ((RP.CantSplit || T->CantSplit) && !FForceSplit) {
            Restore();
            Res.Overflow = true;
            return Res;
          }
        }
        if (M != mcoRestart) Height = std::max(Height, C->ContentHeight);
      }
    }
    X = SatAdd(X, C->ActCellWidth);
  }
  const TkvMargin* TM = T->TableProperties->Margins.get();
  if (TM && TM->Bottom > 0) Height = SatAdd(Height, TM->Bottom);
  // A cell ending a vertical merge stretches the row to the merged cell's end.
  for (size_t CI = 0; CI < Row->Cells.size(); ++CI) {
    if (MergeOf(Row->Cells[CI].get()) != mcoEnd) continue;
    for (int32_t R = RowIndex - 1; R >= 0; --R) {
      if (CI >= T->Rows[R]->Cells.size()) continue;
      TkvTableCell* Start = T->Rows[R]->Cells[CI].get();
      if (MergeOf(Start) == mcoRestart) {
        if (Start->PageNumber == FPageNum)
          Height = std::max(Height, SatSub(SatAdd(Start->startY, Start->ContentHeight), Top));
        if (!Start->CompletelyRendered) Res.Overflow = true;
        break;
      }
    }
  }
  if (RP.HeightSpacingRule == srExact) {
    Height = RowHeightPx;
  } else if (RP.HeightSpacingRule == srAtleast || RowHeightPx > 0) {
    Height = std::max(Height, std::min(RowHeightPx, Bottom - FPageTop));
  }
  if (SatAdd(Top, Height) > Bottom && !FirstOnPage &&
      (RP.HeightSpacingRule != srAuto || RowHeightPx > 0) && !Res.Unfinished) {
    if (ResumeRow < 0) ResumeRow = RowIndex;
    Restore();
    Res.Overflow = true;
    return Res;
  }
  Res.Height = Height;
  Row->ActRowHeight = Height;
  FPl->SetY(SatAdd(Top, Height));
  if (!AnyLaid && !Borders) return Res;
  if (Res.Unfinished && !AnyElements) return Res;
  for (size_t CI = 0; CI < Row->Cells.size(); ++CI)
    CellBorders(T, RowIndex, static_cast<int32_t>(CI), Height, Res.Unfinished);
  return Res;
}

bool TkvTableLayoutEngine::ProcessTable(TkvTable* ATable, bool ALeftOverTable, int32_t APageNum,
                                        TkvNumPagesFieldList* ANumPages,
                                        std::vector<TkvDocItem*>* ADestList, bool ANewSection,
                                        int32_t ADepth) {
  if (!ATable || ATable->Rows.empty()) return false;
  // The cells are laid out by the same page engine, which starts each cell afresh and frees
  // what it holds: the items it holds of the text before the table (a text box's or a
  // header's paragraphs, borders) are set aside and put back in front of the table's.
  struct THeld {
    TkvPageLayoutEngine* Pl;
    std::vector<TkvDocItem*> Items;
    ~THeld() {
      std::vector<TkvDocItem*>& Now = Pl->PageElements();
      Now.insert(Now.begin(), Items.begin(), Items.end());
    }
  } Held{FPl, FPl->TakePageElements()};
  FPageNum = APageNum;
  FNumPages = ANumPages;
  NormaliseMerges(ATable);
  auto* Tag = static_cast<TkvTableTag*>(ATable->Tag.get());
  auto Fresh = [&] {
    for (auto& Row : ATable->Rows)
      for (auto& C : Row->Cells) {
        C->CompletelyRendered = false;
        C->ItemIndex = C->RunIndex = C->RunItemIndex = C->RowIndex = 0;
      }
  };
  if (!ALeftOverTable) {
    ATable->PageNumber = APageNum;
    // A table begun afresh (again, when its page is laid out once more) starts every cell.
    Fresh();
  }
  FOriginalDisplayRegion = FPl->DisplayRegion();
  const int32_t StartY = FPl->Y();
  const TkvTableProperties& TP = *ATable->TableProperties;
  int32_t Left = FOriginalDisplayRegion.Left;
  if (TP.HorizontalAnchor == taMargin)
    Left += TP.XPos;
  else if (TP.HorizontalAnchor == taPage)
    Left = TP.XPos;
  if (TP.Indent != 0) Left += TP.Indent;
  int32_t Y = StartY;
  if (!ALeftOverTable && TP.VerticalAnchor == taText && TP.IsFloatingTable) Y += TP.YPos;
  const bool RenderHeaders = Tag->RenderHeaderRows && !Tag->HeaderRowIndices.empty();
  int32_t Start = 0;
  if (ALeftOverTable) Start = std::max(0, FPageState.LeftOverRowIndex);
  std::vector<int32_t> Order;
  if (ALeftOverTable && RenderHeaders && Tag->HeaderRowIndices.front() < Start)
    for (int32_t H : Tag->HeaderRowIndices)
      if (H < Start) Order.push_back(H);
  for (int32_t R = Start; R < static_cast<int32_t>(ATable->Rows.size()); ++R) Order.push_back(R);
  int32_t ResumeRow = -1;
  bool Left_ = false;
  // Only a table at the top of its region places a row that is too tall (it could go
  // nowhere better); lower on a page the row moves on.
  bool FirstOnPage = ANewSection || ALeftOverTable || StartY <= FOriginalDisplayRegion.Top;
  std::vector<int32_t> Laid;
  try {
    for (size_t K = 0; K < Order.size(); ++K) {
      const int32_t R = Order[K];
      TkvTableRow* Row = ATable->Rows[R].get();
      FPl->SetDisplayRegion(FOriginalDisplayRegion);
      FPl->SetY(Y);
      // A row that does not stay on this page starts again where it stood on the next.
      TkvTableCursors RowBefore;
      RowBefore.Save(ATable, R);
      TRowResult RR = LayoutRow(ATable, R, Y, Left, FirstOnPage, ResumeRow, ADepth);
      const bool Over =
          RR.Overflow || (SatAdd(Y, RR.Height) > FOriginalDisplayRegion.Bottom && !FirstOnPage);
      if (Over && !(RR.Height > 0 && !RR.Overflow && FirstOnPage)) {
        if (Row->TableRowProperties->IsHeader && !ANewSection && !ALeftOverTable) {
          // The header does not fit: the whole table moves on.
          for (int32_t L : Laid)
            for (auto& C : ATable->Rows[L]->Cells) {
              FreeLayoutMade(C->InternalElements);
              FreeLayoutMade(C->ShadingElements);
              FreeLayoutMade(C->BorderElements);
            }
          Laid.clear();
          Fresh();
          FPageState.LeftOverTable = ATable;
          FPageState.LeftOverRowIndex = 0;
          FPl->SetDisplayRegion(FOriginalDisplayRegion);
          FPl->SetY(StartY);
          return true;
        }
        FPageState.LeftOverTable = ATable;
        FPageState.LeftOverRowIndex = ResumeRow >= 0 ? ResumeRow : R;
        if (RR.Unfinished && RR.Height > 0)
          Laid.push_back(R);
        else
          RowBefore.Restore();
        Left_ = true;
        Y = SatAdd(Y, RR.Unfinished ? RR.Height : 0);
        break;
      }
      Laid.push_back(R);
      Y = SatAdd(Y, RR.Height);
      if (RR.Height > 0) FirstOnPage = false;
      if (RR.Unfinished) {
        FPageState.LeftOverTable = ATable;
        FPageState.LeftOverRowIndex = ResumeRow >= 0 ? ResumeRow : R;
        Left_ = true;
        break;
      }
    }
  } catch (const std::exception&) {
    // A failure inside a row: what was laid stays, and the table goes on from the next row
    // on the next call rather than ending in silence.
    if (!Laid.empty() && Laid.back() + 1 < static_cast<int32_t>(ATable->Rows.size())) {
      FPageState.LeftOverTable = ATable;
      FPageState.LeftOverRowIndex = Laid.back() + 1;
      Left_ = true;
    } else {
      throw;
    }
  }
  // Vertical alignment in cells.
  for (int32_t R : Laid) {
    TkvTableRow* Row = ATable->Rows[R].get();
    for (auto& C : Row->Cells) {
      const TkvVAlignment VA =
          C->TableCellProperties ? C->TableCellProperties->CellVerticalAlignment : vaTop;
      if ((VA != vaCenter && VA != vaBottom) || C->InternalElements.empty()) continue;
      int32_t Span = Row->ActRowHeight;
      if (MergeOf(C.get()) == mcoRestart) {
        const size_t J = &C - &Row->Cells[0];
        for (size_t K = R + 1; K < ATable->Rows.size(); ++K) {
          if (J >= ATable->Rows[K]->Cells.size()) continue;
          Span += ATable->Rows[K]->ActRowHeight;
          if (MergeOf(ATable->Rows[K]->Cells[J].get()) == mcoEnd) break;
        }
      }
      int32_t Shift = Row->startY + Span - C->endY;
      if (VA == vaCenter) Shift = RoundHalfEven(Shift / 2.0);
      if (Shift <= 0) continue;
      for (TkvDocItem* E : C->InternalElements) {
        if (auto* L = dynamic_cast<TkvTextLine*>(E)) {
          L->ShiftTextItems(0, Shift);
          L->ShiftByOffset(0, Shift);
        } else if (auto* Ln = dynamic_cast<TkvLine*>(E)) {
          Ln->ShiftLine(0, Shift);
        } else {
          E->ShiftByOffset(0, Shift);
        }
      }
    }
  }
  // Table alignment.
  if (TP.TableAlignment != haLeft) {
    int32_t RightEdge = Left;
    for (int32_t R : Laid)
      for (auto& C : ATable->Rows[R]->Cells)
        RightEdge = std::max(RightEdge, C->StartX + C->ActCellWidth);
    int32_t Off = FOriginalDisplayRegion.Right - RightEdge;
    if (TP.TableAlignment == haCenter) Off = RoundHalfEven(Off / 2.0);
    if (Off != 0)
      for (int32_t R : Laid)
        for (auto& C : ATable->Rows[R]->Cells) {
          for (auto* List : {&C->InternalElements, &C->ShadingElements, &C->BorderElements})
            for (TkvDocItem* E : *List) {
              if (auto* L = dynamic_cast<TkvTextLine*>(E)) {
                L->ShiftTextItems(Off, 0);
                L->ShiftByOffset(Off, 0);
              } else if (auto* Ln = dynamic_cast<TkvLine*>(E)) {
                Ln->ShiftLine(Off, 0);
              } else {
                E->ShiftByOffset(Off, 0);
              }
            }
          C->StartX += Off;
        }
  }
  // Output: shading, text, borders; header rows give copies (they repeat on later pages).
  std::vector<TkvDocItem*>& Out = ADestList ? *ADestList : FPl->PageElements();
  auto Emit = [&](std::vector<TkvDocItem*>& List, bool Header) {
    for (TkvDocItem* E : List) {
      if (Header) {
        if (auto Copy = E->Clone()) Out.push_back(Copy.release());
      } else {
        Out.push_back(E);
      }
    }
    if (Header)
      FreeLayoutMade(List);
    else
      List.clear();
  };
  for (auto Which : {0, 1, 2})
    for (int32_t R : Laid) {
      const bool Header = ATable->Rows[R]->TableRowProperties->IsHeader;
      for (auto& C : ATable->Rows[R]->Cells)
        Emit(Which == 0   ? C->ShadingElements
             : Which == 1 ? C->InternalElements
                          : C->BorderElements,
             Header);
    }
  FPl->SetDisplayRegion(FOriginalDisplayRegion);
  FPl->SetY(std::max(Y, StartY));
  FPl->PrevPara = nullptr;
  if (!Left_) {
    if (FPageState.LeftOverTable == ATable) FPageState.LeftOverTable = nullptr;
    FPageState.LeftOverRowIndex = -1;
    Fresh();
  }
  return Left_;
}

// ================================================================ headers and footers

void TkvLayoutEngineHelper::LayoutHeaderFooterElement(TkvSection* S, TkvHeaderFooterElement* E,
                                                      const TRect& ARect, int32_t ASectionIndex,
                                                      TkvNumPagesFieldList* ANumPages,
                                                      int32_t APageNumber, bool AIsFooter) {
  TRect Rect = ARect;
  for (int32_t Pass = 0; Pass < 2; ++Pass) {
    E->startY = Rect.Top;
    TkvPageLayoutEngine PL(S, Rect, APageNumber, ASectionIndex, Canvas);
    TkvPageStatus State(0);
    auto Tag = std::make_unique<TkvHeaderFooterElementTag>();
    TkvCauseForCompletion Cause = cfcRegionEnd;
    std::vector<std::unique_ptr<TkvDocItem>> TableCopies;
    for (TkvDocItem* C : E->elements) {
      if (auto* P = dynamic_cast<TkvParagraph*>(C)) {
        PL.ProcessParagraph(P, Cause, ANumPages, nullptr, 0, -1, 0, Tag.get());
      } else if (auto* T = dynamic_cast<TkvTable*>(C)) {
        TkvTableLayoutEngine TE(S, &PL, State, Rect.Top);
        TE.ProcessTable(T, false, APageNumber, ANumPages, nullptr, true);
      }
    }
    PL.FinalizeLayout();
    E->RawPageTextItems = std::make_unique<TkvRawPageTextItems>(PL.RawSearchItems);
    E->endY = PL.Y();
    // Pictures, text boxes and shapes floating in the header (a logo, a watermark, a boxed
    // title) are drawn with it: copies, as the header owns what it lays out and the
    // drawings belong to its paragraphs. A text box gives copies of what it was laid out
    // into (its outline and its lines), where it stands.
    std::vector<TkvDocItem*> Laid;
    auto Floats = [&Laid](const std::vector<TkvDocItem*>& From) {
      for (TkvDocItem* D : From)
        if (dynamic_cast<TkvWordImage*>(D)) {
          Laid.push_back(D->Clone().release());
        } else if (auto* Box = dynamic_cast<TkvTextBox*>(D)) {
          Box->FollowPosition();
          if (Box->RotationAngle % 360 != 0) {
            auto T = std::make_unique<TkvTurnedCopies>(
                Box->RotationAngle, Box->GetX() + Box->GetWidth() / 2.0,
                Box->GetY() + Box->GetHeight() / 2.0, Box->ShapeProperties->Geometry == sgPath);
            for (TkvDocItem* I : Box->LayoutedDocItems())
              if (auto C = I->Clone()) T->Add(std::move(C));
            T->SetBoundingRect(Box->GetBoundingRect());
            Laid.push_back(T.release());
            continue;
          }
          for (TkvDocItem* I : Box->LayoutedDocItems())
            if (auto C = I->Clone()) Laid.push_back(C.release());
        }
    };
    Floats(PL.BackgroundItems);
    for (TkvDocItem* I : PL.TakePageElements()) Laid.push_back(I);
    Floats(PL.DrawingItems);
    Floats(PL.ForegroundItems);
    E->SetLayoutedElements(std::move(Laid));
    E->Tag = std::move(Tag);
    // A footer that runs past the page bottom is lifted so that it ends there.
    if (!AIsFooter || !S || E->endY <= S->PageHeight || Pass == 1) break;
    const int32_t Lift = E->endY - E->startY;
    Rect =
        TRect(Rect.Left, E->startY - Lift, Rect.Right, E->startY - Lift + (Rect.Bottom - Rect.Top));
  }
}

void TkvLayoutEngineHelper::LayoutSectionsHeaderAndFooter(TkvSection* S, int32_t ASectionIndex,
                                                          TkvNumPagesFieldList* ANumPages) {
  const TkvPageMargins& M = *S->PageMargin;
  const TRect H(M.Left, M.Header, S->PageWidth - M.Right, S->PageHeight + M.Header);
  const TRect F(M.Left, S->PageHeight - M.Footer, S->PageWidth - M.Right,
                2 * S->PageHeight - M.Footer);
  for (TkvHeaderFooterElement* E :
       {static_cast<TkvHeaderFooterElement*>(S->FirstPageHeader.get()),
        static_cast<TkvHeaderFooterElement*>(S->EvenPageHeader.get()),
        static_cast<TkvHeaderFooterElement*>(S->DefaultPageHeader.get())})
    LayoutHeaderFooterElement(S, E, H, ASectionIndex, ANumPages, 1, false);
  for (TkvHeaderFooterElement* E :
       {static_cast<TkvHeaderFooterElement*>(S->FirstPageFooter.get()),
        static_cast<TkvHeaderFooterElement*>(S->EvenPageFooter.get()),
        static_cast<TkvHeaderFooterElement*>(S->DefaultPageFooter.get())})
    LayoutHeaderFooterElement(S, E, F, ASectionIndex, ANumPages, 1, true);
}

// ================================================================ element supply

TkvElementExtractor::TkvElementExtractor(TkvWordParser* AParser) : FParser(AParser) {}

void TkvElementExtractor::PopulateElements() {
  if (Finished) return;
  TkvMainDocumentParser* DP = FParser->GetDocumentParser();
  std::unique_ptr<std::vector<TkvSection*>> Secs = DP->Sections();
  std::vector<TkvDocItem*> Items = DP->GetEnumerator();
  if (Secs) {
    for (size_t I = 0; I < Secs->size(); ++I) {
      TkvLayoutEngineHelper(Canvas).LayoutSectionsHeaderAndFooter(
          (*Secs)[I], static_cast<int32_t>(I), &NumPagesFieldList);
      Sections.push_back((*Secs)[I]);
    }
    size_t Current = 0;
    for (TkvDocItem* It : Items) {
      Elements.push_back(It);
      if (Sections.empty()) continue;
      Sections[Current]->Add(It);
      if (auto* P = dynamic_cast<TkvParagraph*>(It)) {
        if (P->ContainsSection && Current + 1 < Sections.size()) ++Current;
        P->Parent = Sections[Current];
      }
    }
  } else {
    for (TkvDocItem* It : Items)
      if (auto* S = dynamic_cast<TkvSection*>(It)) {
        Sections.push_back(S);
        for (TkvDocItem* C : S->Items()) {
          Elements.push_back(C);
          C->Parent = S;
        }
      }
  }
  Finished = true;
}

// ================================================================ the page driver

TkvWordLayoutEngine::TkvWordLayoutEngine(TkvWordParser* AParser) : FParser(AParser) {
  if (DefaultCanvasClass)
    FCanvas = DefaultCanvasClass();
  else
    FCanvas = std::make_unique<TkvVCLCanvas>();
  FExtractor = std::make_unique<TkvElementExtractor>(AParser);
  FExtractor->Canvas = FCanvas.get();
  FExtractor->BufferCount = 250;
  FExtractor->PopulateElements();
}

TkvWordLayoutEngine::~TkvWordLayoutEngine() = default;

bool TkvWordLayoutEngine::ElementsExhausted() const {
  return FCurrentPos >= static_cast<int32_t>(FExtractor->Elements.size());
}

TRect TkvWordLayoutEngine::SectionBodyRegion() const {
  const TkvSection* S = CurrentSection();
  const TkvPageMargins& M = *S->PageMargin;
  const int32_t HeaderExtent = FCurrentHeaderTop == 0 ? 0 : std::max(FCurrentHeaderTop, M.Header);
  const int32_t Top = M.Top <= 0 ? -M.Top : std::max(M.Top, HeaderExtent);
  const int32_t FooterExtent =
      FCurrentFooterBottom == 0 ? 0 : std::max(FCurrentFooterBottom, M.Footer);
  const int32_t Bottom = M.Bottom < 0 ? -M.Bottom : std::max(M.Bottom, FooterExtent);
  return TRect(M.Left, Top, S->PageWidth - M.Right, S->PageHeight - Bottom - FFootnoteReserve);
}

namespace {

void CollectFootnotes(const TkvDocItem* AItem,
                      const std::map<const TkvRunProperties*, const TkvFootnote*>& ANotes,
                      std::vector<const TkvFootnote*>& AOut, int32_t ADepth) {
  if (ADepth > kMaxNesting) return;
  if (const auto* T = dynamic_cast<const TkvTextitem*>(AItem)) {
    auto It = ANotes.find(T->RunProperties);
    if (It != ANotes.end() && std::find(AOut.begin(), AOut.end(), It->second) == AOut.end())
      AOut.push_back(It->second);
  } else if (const auto* C = dynamic_cast<const TkvCompositeDocItem*>(AItem)) {
    for (const TkvDocItem* I : C->Items()) CollectFootnotes(I, ANotes, AOut, ADepth + 1);
  }
}

// Room between the body and the notes; the separator line is drawn in its middle.
constexpr int32_t kFootnoteGap = 16;

}  // namespace

std::vector<const TkvFootnote*> TkvWordLayoutEngine::FootnotesOn(
    const std::vector<TkvDocItem*>& AItems) {
  if (!FFootnotesRead) {
    FFootnotesRead = true;
    const std::vector<TkvFootnote>* Notes = nullptr;
    try {
      if (TkvMainDocumentParser* M = FParser ? FParser->GetDocumentParser() : nullptr)
        Notes = M->Footnotes();
    } catch (const EAbstractError&) {
    }
    if (Notes)
      for (const TkvFootnote& F : *Notes)
        if (F.Reference && !F.Items.empty()) FFootnotes.emplace(F.Reference, &F);
  }
  std::vector<const TkvFootnote*> Out;
  if (FFootnotes.empty()) return Out;
  for (const TkvDocItem* I : AItems)
    if (IsLayoutMade(I)) CollectFootnotes(I, FFootnotes, Out, 0);
  return Out;
}

int32_t TkvWordLayoutEngine::LayoutFootnotes(const std::vector<TFootnoteCursor>& ANotes,
                                             int32_t ALeft, int32_t ARight, int32_t ATop,
                                             int32_t ABottom, std::vector<TkvDocItem*>* AOut,
                                             std::vector<TFootnoteCursor>* ARest) {
  TkvPageLayoutEngine E(CurrentSection(), TRect(ALeft, ATop, ARight, ABottom), FpageNumber,
                        FCurrentSectionIndex, FCanvas.get());
  std::vector<TkvDocItem*> Lines;
  if (ARest) ARest->clear();
  for (size_t K = 0; K < ANotes.size(); ++K) {
    TFootnoteCursor C = ANotes[K];
    bool Full = false;
    for (; C.Item < C.Note->Items.size(); ++C.Item, C.Run = C.RunItem = 0) {
      auto* P = dynamic_cast<TkvParagraph*>(C.Note->Items[C.Item]);
      if (!P) continue;  // notes hold paragraphs only
      // A paragraph resumed where an earlier page stopped goes on without its first-line
      // indent and space before (a measuring pass may have laid it out whole since).
      ParaTag(P)->OverflowedParagraph = C.Run + C.RunItem > 0;
      TkvCauseForCompletion Cause = cfcRegionEnd;
      Full = E.ProcessParagraph(P, Cause, &FExtractor->NumPagesFieldList, &Lines, C.Run, -1,
                                C.RunItem, nullptr);
      if (E.PrevPara == P) {
        // Unfinished: the rest of this paragraph comes first on the next page.
        C.Run = E.LeftOverRunIndex;
        C.RunItem = E.LeftOverRunItemIndex;
        Full = true;
        break;
      }
      if (Full) {
        ++C.Item;
        C.Run = C.RunItem = 0;
        break;
      }
    }
    if (Full) {
      if (ARest) {
        if (C.Item < C.Note->Items.size()) ARest->push_back(C);
        ARest->insert(ARest->end(), ANotes.begin() + std::ptrdiff_t(K + 1), ANotes.end());
      }
      break;
    }
  }
  E.FinalizeLayout();
  for (TkvDocItem* I : E.TakePageElements()) Lines.push_back(I);
  const int32_t Bottom = E.Y();
  if (AOut)
    AOut->insert(AOut->end(), Lines.begin(), Lines.end());
  else
    FreeLayoutMade(Lines);
  return Bottom;
}

void TkvWordLayoutEngine::PlaceFootnotes(const TRect& ARegion, std::vector<TkvDocItem*>& ABody,
                                         int32_t& AY, const std::function<void()>& ALayoutAgain) {
  // What the page before could not hold comes first, then the notes of this page's marks.
  std::vector<TFootnoteCursor> Carry = std::move(FFootnoteCarry);
  FFootnoteCarry.clear();
  auto WithPageNotes = [&](const std::vector<const TkvFootnote*>& ANotes) {
    std::vector<TFootnoteCursor> All = Carry;
    for (const TkvFootnote* N : ANotes) All.push_back(TFootnoteCursor{N});
    return All;
  };
  std::vector<TFootnoteCursor> Notes = WithPageNotes(FootnotesOn(ABody));
  if (Notes.empty()) return;
  // The room the notes want, at most half the body: the page again with it kept free.
  // Less room moves marks to the next page, never brings new ones, so one pass serves.
  const int32_t Height = LayoutFootnotes(Notes, ARegion.Left, ARegion.Right, 0,
                                         std::numeric_limits<int32_t>::max() / 4, nullptr, nullptr);
  const int32_t Wanted = std::max(0, Height) + kFootnoteGap;
  int32_t Reserve = std::clamp(Wanted, 0, std::max(0, (ARegion.Bottom - ARegion.Top) / 2));
  FFootnoteReserve = Reserve;
  ALayoutAgain();
  FFootnoteReserve = 0;
  // Once the body has ended, the notes may take everything below its last line.
  const bool BodyEnded =
      ElementsExhausted() && !FPageState.LeftOverParagraph && !FPageState.LeftOverTable;
  if (BodyEnded && Wanted > Reserve)
    Reserve = std::max(Reserve, std::min(Wanted, ARegion.Bottom - std::max(AY, ARegion.Top)));
  Notes = WithPageNotes(FootnotesOn(ABody));
  if (Notes.empty()) return;
  const bool NotesOnly = BodyEnded && ABody.empty();
  const int32_t NotesTop = ARegion.Bottom - Reserve;
  const int32_t RuleY = NotesTop + kFootnoteGap / 2;
  auto* Rule =
      new TkvLine(ARegion.Left, RuleY, ARegion.Left + (ARegion.Right - ARegion.Left) / 4, RuleY);
  Rule->Pen.Width = 1;
  Rule->SetWidth(1);
  ABody.push_back(Rule);
  // A note longer than the room goes on at the foot of the next page (pages of notes alone
  // follow the body's end until every note is out).
  LayoutFootnotes(Notes, ARegion.Left, ARegion.Right, NotesTop + kFootnoteGap, ARegion.Bottom,
                  &ABody, &FFootnoteCarry);
  // A page of notes alone that cannot take the next line of a note never will.
  if (NotesOnly && !FFootnoteCarry.empty() && FFootnoteCarry == Carry)
    throw ExLayoutError("A footnote holds content that does not fit on any page (page " +
                        std::to_string(FpageNumber) + ")");
}

void TkvWordLayoutEngine::PrepareHeaderFooter() {
  TkvSection* S = CurrentSection();
  auto Choose = [&](TkvHeaderFooterElement* First, TkvHeaderFooterElement* Even,
                    TkvHeaderFooterElement* Odd) {
    if (S->IsTitlePage && FCurrentSectionPageNumber == 1) return First;
    if (!S->IsEvenOddHeaders || FCurrentSectionPageNumber % 2 != 0) return Odd;
    return Even;
  };
  TkvHeaderFooterElement* H =
      Choose(S->FirstPageHeader.get(), S->EvenPageHeader.get(), S->DefaultPageHeader.get());
  TkvHeaderFooterElement* F =
      Choose(S->FirstPageFooter.get(), S->EvenPageFooter.get(), S->DefaultPageFooter.get());
  const TkvPageMargins& M = *S->PageMargin;
  TkvLayoutEngineHelper Helper(FCanvas.get());
  auto HasPageFields = [](TkvHeaderFooterElement* E) {
    auto* T = dynamic_cast<TkvHeaderFooterElementTag*>(E->Tag.get());
    return T && !T->PageFieldList.empty();
  };
  if (H && HasPageFields(H))
    Helper.LayoutHeaderFooterElement(
        S, H, TRect(M.Left, M.Header, S->PageWidth - M.Right, S->PageHeight + M.Header),
        FCurrentSectionIndex, &FExtractor->NumPagesFieldList, FpageNumber, false);
  if (F && HasPageFields(F))
    Helper.LayoutHeaderFooterElement(S, F,
                                     TRect(M.Left, S->PageHeight - M.Footer, S->PageWidth - M.Right,
                                           2 * S->PageHeight - M.Footer),
                                     FCurrentSectionIndex, &FExtractor->NumPagesFieldList,
                                     FpageNumber, true);
  FCurrentHeaderTop = H ? H->endY : 0;
  if (H && H->layoutedElements().empty() && H == S->DefaultPageHeader.get()) FCurrentHeaderTop = 0;
  FHeader = H && !H->layoutedElements().empty() ? H : nullptr;
  int32_t FooterStart = F && !F->layoutedElements().empty() ? F->startY : 0;
  if (FooterStart == 0) FooterStart = S->PageHeight;
  FCurrentFooterBottom = S->PageHeight - FooterStart;
  FFooter = F && !F->layoutedElements().empty() ? F : nullptr;
}

void TkvWordLayoutEngine::ShowStyleRefs(int32_t ASectionIndex) {
  // Only documents whose headers or footers hold STYLEREF fields pay for this.
  if (FHasStyleRefs < 0) {
    FHasStyleRefs = 0;
    for (TkvSection* Sec : FExtractor->Sections)
      for (TkvHeaderFooterElement* E :
           {static_cast<TkvHeaderFooterElement*>(Sec->FirstPageHeader.get()),
            static_cast<TkvHeaderFooterElement*>(Sec->EvenPageHeader.get()),
            static_cast<TkvHeaderFooterElement*>(Sec->DefaultPageHeader.get()),
            static_cast<TkvHeaderFooterElement*>(Sec->FirstPageFooter.get()),
            static_cast<TkvHeaderFooterElement*>(Sec->EvenPageFooter.get()),
            static_cast<TkvHeaderFooterElement*>(Sec->DefaultPageFooter.get())})
        if (auto* T = E ? dynamic_cast<TkvHeaderFooterElementTag*>(E->Tag.get()) : nullptr)
          for (TkvField* F : T->PageFieldList)
            if (IsStyleRef(*F)) FHasStyleRefs = 1;
  }
  if (FHasStyleRefs == 0) return;
  // The paragraphs of the page in order, with their style ids.
  std::vector<TkvParagraph*> Paras;
  for (TkvDocItem* I : FPageRawItems)
    if (auto* P = dynamic_cast<TkvParagraph*>(I); P && P->ParagraphProperties)
      Paras.push_back(P);
  TkvSection* S = FExtractor->Sections[ASectionIndex];
  const TkvPageMargins& M = *S->PageMargin;
  const TkvWordStyles* Styles =
      FParser && FParser->Mediator() ? FParser->Mediator()->WordStyles.get() : nullptr;
  // The ids of the paragraph styles a field's argument names: by name or id, a number N
  // naming "heading N".
  auto Ids = [&](const std::u16string& AArg) {
    std::vector<std::string> R;
    if (AArg.empty()) return R;
    std::u16string Name = AArg;
    if (AArg.size() == 1 && AArg[0] >= u'1' && AArg[0] <= u'9') Name = u"heading " + AArg;
    if (Styles)
      for (const auto& [Id, St] : Styles->ParagraphStyles) {
        const std::u16string WId = Utf8ToWide(Id);
        if (AnsiSameText(WId, Name) || (St && AnsiSameText(Utf8ToWide(St->StyleName), Name)) ||
            (Name.size() > 8 && AnsiSameText(WId, u"Heading" + Name.substr(8))))
          R.push_back(Id);
      }
    if (R.empty()) R.push_back(WideToUtf8(AArg));
    return R;
  };
  std::map<std::u16string, std::vector<std::string>> Known;
  auto Matches = [&](TkvParagraph* P, const std::vector<std::string>& AIds) {
    return std::find(AIds.begin(), AIds.end(), P->ParagraphProperties->StyleID) != AIds.end();
  };
  for (TkvHeaderFooterElement* E : {FHeader, FFooter}) {
    auto* Tag = E ? dynamic_cast<TkvHeaderFooterElementTag*>(E->Tag.get()) : nullptr;
    if (!Tag) continue;
    bool Changed = false;
    for (TkvField* F : std::vector<TkvField*>(Tag->PageFieldList)) {
      if (!IsStyleRef(*F)) continue;
      const std::u16string Arg = StyleRefArgument(*F);
      auto K = Known.find(Arg);
      if (K == Known.end()) K = Known.emplace(Arg, Ids(Arg)).first;
      // The first paragraph of the style on the page, else the last one before it.
      std::optional<std::u16string> Value;
      for (TkvParagraph* P : Paras)
        if (Matches(P, K->second)) {
          Value = ParagraphText(P);
          break;
        }
      if (!Value)
        for (const std::string& Id : K->second)
          if (auto L = FLastOfStyle.find(Id); L != FLastOfStyle.end()) Value = L->second;
      if (Value && F->PageValue != Value) {
        F->PageValue = Value;
        Changed = true;
      }
    }
    if (!Changed) continue;
    const bool Footer = E == FFooter;
    TkvLayoutEngineHelper(FCanvas.get())
        .LayoutHeaderFooterElement(
            S, E,
            Footer ? TRect(M.Left, S->PageHeight - M.Footer, S->PageWidth - M.Right,
                           2 * S->PageHeight - M.Footer)
                   : TRect(M.Left, M.Header, S->PageWidth - M.Right, S->PageHeight + M.Header),
            ASectionIndex, &FExtractor->NumPagesFieldList, FpageNumber, Footer);
  }
  // What later pages without a paragraph of the style show.
  for (TkvParagraph* P : Paras)
    if (!P->ParagraphProperties->StyleID.empty() &&
        (FLastOfStyle.size() < 4096 || FLastOfStyle.count(P->ParagraphProperties->StyleID)))
      FLastOfStyle[P->ParagraphProperties->StyleID] = ParagraphText(P);
}

void TkvWordLayoutEngine::AddBorderLines(std::vector<TkvDocItem*>& AOut, TkvPageBorderZOrder AZ) {
  TkvSection* S = CurrentSection();
  const TkvPageBorder* B = S->PageBorder.get();
  if (!B || B->ZOrder != AZ) return;
  if (B->PageBorderDisplay == pbdFirstPage && FCurrentSectionPageNumber != 1) return;
  if (B->PageBorderDisplay == pbdNotFirstPage && FCurrentSectionPageNumber == 1) return;
  const TkvPageMargins& M = *S->PageMargin;
  const bool FromPage = B->PageBorderOffsetFrom == pbofPage;
  // A border's space is in points; the page is laid out in pixels.
  auto Sp = [](const std::unique_ptr<TkvBorder>& X) { return X ? PointsToPixels(X->space) : -1; };
  int32_t Top = -1, Left = -1, Right = -1, Bottom = -1;
  if (B->Top) Top = FromPage ? Sp(B->Top) : M.Top - Sp(B->Top);
  if (B->Left) Left = FromPage ? Sp(B->Left) : M.Left - Sp(B->Left);
  if (B->Right)
    Right = FromPage ? S->PageWidth - Sp(B->Right) : S->PageWidth + Sp(B->Right) - M.Right;
  if (B->Bottom)
    Bottom = FromPage ? S->PageHeight - Sp(B->Bottom) : S->PageHeight + Sp(B->Bottom) - M.Bottom;
  auto C0 = [](int32_t V) { return std::max(0, V); };
  const int32_t L = C0(Left), R = C0(Right < 0 ? S->PageWidth : Right), T = C0(Top),
                Bt = C0(Bottom < 0 ? S->PageHeight : Bottom);
  auto Line = [&](const TkvBorder& Br, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
    auto* Ln = new TkvLine(X1, Y1, X2, Y2);
    Ln->Pen.Color = Br.Color;
    Ln->Pen.Width = std::max(1, PointsToPixels(Br.BorderWidth));
    Ln->SetWidth(Ln->Pen.Width);
    AOut.push_back(Ln);
  };
  if (B->Top) Line(*B->Top, L, T, R, T);
  if (B->Bottom) Line(*B->Bottom, L, Bt, R, Bt);
  if (B->Left) Line(*B->Left, L, Bt, L, T);
  if (B->Right) Line(*B->Right, R, Bt, R, T);
}

bool TkvWordLayoutEngine::FillRegion(TkvPageLayoutEngine& E, std::vector<TkvDocItem*>& AOut,
                                     bool& ASectionBreak, bool& AInterrupted, int32_t /*AMaxItems*/,
                                     std::vector<TkvDocItem*>* ABegun) {
  TkvCauseForCompletion Cause = cfcRegionEnd;
  while (true) {
    if (FPageState.LeftOverTable) {
      TkvTable* T = FPageState.LeftOverTable;
      TkvTableLayoutEngine TE(CurrentSection(), &E, FPageState, E.DisplayRegion().Top);
      const bool More =
          TE.ProcessTable(T, true, FpageNumber, &FExtractor->NumPagesFieldList, &AOut, E.FreshPage);
      E.FreshPage = false;
      if (More) return true;
      continue;
    }
    TkvParagraph* P = FPageState.LeftOverParagraph;
    int32_t Run = FPageState.LeftOverRunIndex, RunItem = FPageState.LeftOverRunItemIndex;
    TkvDocItem* Item = P;
    if (!Item) {
      if (ElementsExhausted() || FExtractor->Stop) return false;
      Item = FExtractor->Elements[FCurrentPos++];
      Run = RunItem = 0;
      FPageRawItems.push_back(Item);
    }
    if (ABegun) ABegun->push_back(Item);
    if (auto* T = dynamic_cast<TkvTable*>(Item)) {
      E.SetY(E.Y() + std::max(E.PrevParaAfterSpace, 0));
      TkvTableLayoutEngine TE(CurrentSection(), &E, FPageState, E.DisplayRegion().Top);
      const bool More = TE.ProcessTable(T, false, FpageNumber, &FExtractor->NumPagesFieldList,
                                        &AOut, E.FreshPage);
      E.FreshPage = false;
      E.PrevParaAfterSpace = 0;
      if (More) return true;
      continue;
    }
    auto* Para = dynamic_cast<TkvParagraph*>(Item);
    if (!Para) continue;
    const bool Full = E.ProcessParagraph(Para, Cause, &FExtractor->NumPagesFieldList, &AOut, Run,
                                         -1, RunItem, nullptr);
    FPageBreakEncountered = E.PageBreakEncountered;
    if (Cause == cfcObstacleObject) {
      AInterrupted = true;
      return true;
    }
    if (E.PrevPara == Para) {
      FPageState.LeftOverParagraph = Para;
      FPageState.LeftOverRunIndex = E.LeftOverRunIndex;
      FPageState.LeftOverRunItemIndex = E.LeftOverRunItemIndex;
    } else {
      FPageState.LeftOverParagraph = nullptr;
      FPageState.LeftOverRunIndex = FPageState.LeftOverRunItemIndex = 0;
      if (Para->ContainsSection &&
          FCurrentSectionIndex + 1 < static_cast<int32_t>(FExtractor->Sections.size())) {
        ++FCurrentSectionIndex;
        FCurrentSectionPageNumber = 0;
        ASectionBreak = true;
        return true;
      }
    }
    if (Full) return true;
  }
}

void TkvWordLayoutEngine::LayoutRegion(int32_t& AY, std::vector<TkvDocItem*>& AOut,
                                       bool& AInterrupted) {
  for (int32_t Guard = 0; Guard < 1000; ++Guard) {
    TkvSection* S = CurrentSection();
    TRect Body = SectionBodyRegion();
    // A continuous section that begins below the top of the page does not begin a fresh
    // page: a page break before its first paragraph is made.
    const bool BelowTop = AY > Body.Top;
    Body.Top = std::max(Body.Top, AY);
    TkvPageLayoutEngine E(S, Body, FpageNumber, FCurrentSectionIndex, FCanvas.get());
    if (BelowTop) E.FreshPage = false;
    E.DrawingItems = FPageDrawings;
    for (TkvDocItem* D : FPageDrawings)
      if (dynamic_cast<TkvWordImage*>(D)) E.VisitedImages.insert(D);
    E.ReportedObstacles = &FReportedObstacles;
    E.PrevParaAfterSpace = FPrevAfterSpace;
    bool SectionBreak = false;
    const int32_t Columns =
        std::max<int32_t>(S->ColumnsCount, static_cast<int32_t>(S->Columns.size()));
    std::vector<TkvDocItem*> Region;
    if (Columns <= 1) {
      FillRegion(E, Region, SectionBreak, AInterrupted, 0, nullptr);
      E.FinalizeLayout();
      for (TkvDocItem* I : E.TakePageElements()) Region.push_back(I);
    } else {
      // Column widths: the section's own, or equal shares of the body.
      const int32_t Space = S->SpaceBetweenColumns >= 0 ? S->SpaceBetweenColumns : 48;
      std::vector<std::pair<int32_t, int32_t>> Cols;
      if (!S->Columns.empty() && !S->EqualWidthColumns) {
        for (const auto& C : S->Columns) Cols.push_back({std::max(1, C->Width), C->space});
      } else {
        const int64_t Free = int64_t{Body.Right} - Body.Left - int64_t{Space} * (Columns - 1);
        const int32_t W = ClampTo<int32_t>(std::max<int64_t>(1, Free / Columns));
        for (int32_t I = 0; I < Columns; ++I) Cols.push_back({W, Space});
      }
      // Remember where the region began, to lay it out again balanced.
      const int32_t StartPos = FCurrentPos;
      const TkvPageStatus StartState = FPageState;
      TkvTableCursors StartCells;
      StartCells.Save(StartState.LeftOverTable, StartState.LeftOverRowIndex);
      const int32_t StartSection = FCurrentSectionIndex,
                    StartSectionPage = FCurrentSectionPageNumber;
      const size_t StartRaw = FPageRawItems.size();
      // Each laid-out column's left and right edges, the foot of its text and whether it
      // holds anything: the rules between columns are drawn from these.
      struct TColumnExtent {
        int32_t Left, Right, Bottom;
        bool Filled;
      };
      std::vector<TColumnExtent> Extents;
      auto LayColumns = [&](int32_t Height, std::vector<TkvDocItem*>& Out, int32_t& Total,
                            int32_t& Count) {
        int32_t X = Body.Left;
        Total = Count = 0;
        Extents.clear();
        for (const auto& [W, Sp] : Cols) {
          const int32_t Bottom = Height > 0 ? Body.Top + Height : Body.Bottom;
          E.SetDisplayRegion(TRect(X, Body.Top, X + W, Bottom));
          E.Restart();
          if (BelowTop && X == Body.Left) E.FreshPage = false;
          auto* Col = new TkvColumn();
          std::vector<TkvDocItem*> Items;
          FillRegion(E, Items, SectionBreak, AInterrupted, 0, nullptr);
          E.FinalizeLayout();
          for (TkvDocItem* I : E.TakePageElements()) Items.push_back(I);
          Total += E.Y() - Body.Top;
          Count += static_cast<int32_t>(Items.size());
          Extents.push_back({X, X + W, E.Y(), !Items.empty()});
          for (TkvDocItem* I : Items) Col->Add(I);
          Out.push_back(Col);
          X += W + Sp;
          if (SectionBreak || AInterrupted) break;
        }
      };
      int32_t Total = 0, Count = 0;
      LayColumns(0, Region, Total, Count);
      const bool Balance = SectionBreak && !AInterrupted &&
                           (CurrentSection()->SectionType == stContinuous ||
                            CurrentSection()->SectionType == stColumnSection);
      if (Balance) {
        const int32_t F = RoundHalfEven(
            RoundHalfEven(Total + RoundHalfEven(Total / double(std::max(Count, 1))) * 1.5) /
            double(Columns));
        if (F < Body.Bottom - Body.Top) {
          FreeLayoutMade(Region);
          FCurrentPos = StartPos;
          FPageState = StartState;
          StartCells.Restore();
          FCurrentSectionIndex = StartSection;
          FCurrentSectionPageNumber = StartSectionPage;
          FPageRawItems.resize(StartRaw);
          SectionBreak = false;
          const TkvSection* Saved = S;
          (void)Saved;
          LayColumns(F, Region, Total, Count);
          E.SetY(Body.Top + F);
        }
      }
      // The rule between columns: a thin black line in the middle of each gap before a
      // column that holds text, from the region's top to the foot of its longest column.
      if (S->LineBetweenColumns && Extents.size() > 1) {
        int32_t Foot = Body.Top;
        for (const TColumnExtent& C : Extents) Foot = std::max(Foot, C.Bottom);
        for (size_t I = 1; I < Extents.size() && Foot > Body.Top; ++I) {
          if (!Extents[I].Filled) continue;
          const int32_t X = (Extents[I - 1].Right + Extents[I].Left) / 2;
          auto* Rule = new TkvLine(X, Body.Top, X, Foot);
          Rule->Pen.Color = TkvRGBColor{0, 0, 0};
          Rule->Pen.Width = 1;
          Rule->SetWidth(1);
          Region.push_back(Rule);
        }
      }
    }
    for (TkvDocItem* D : E.DrawingItems)
      if (std::find(FPageDrawings.begin(), FPageDrawings.end(), D) == FPageDrawings.end())
        FPageDrawings.push_back(D);
    FRawPageTextItems.Insert(E.RawSearchItems);
    for (TkvDocItem* D : E.BackgroundItems) AOut.push_back(D);
    for (TkvDocItem* I : Region) AOut.push_back(I);
    for (TkvDocItem* D : E.ForegroundItems) AOut.push_back(D);
    AY = E.Y();
    FPrevAfterSpace = E.PrevParaAfterSpace;
    if (AInterrupted) return;
    if (!SectionBreak) return;
    const TkvSectionType T = CurrentSection()->SectionType;
    if (T != stContinuous && T != stColumnSection) return;
    FCurrentSectionPageNumber = std::max(FCurrentSectionPageNumber, 1);
  }
}

void TkvWordLayoutEngine::LayoutPage(std::vector<TkvDocItem*>& AList, std::vector<bool>& AOwned) {
  PrepareHeaderFooter();
  FRawPageTextItems = TkvRawPageTextItems();
  if (FHeader && FHeader->RawPageTextItems) FRawPageTextItems.Insert(*FHeader->RawPageTextItems);
  std::vector<TkvDocItem*> Body;
  const int32_t StartSection = FCurrentSectionIndex, StartSectionPage = FCurrentSectionPageNumber;
  const int32_t StartPos = FCurrentPos;
  const TkvPageStatus StartState = FPageState;
  // The cells of a table the page goes on with move on as the page is laid out: laid out
  // again, the page starts them where they stood.
  TkvTableCursors StartCells;
  StartCells.Save(StartState.LeftOverTable, StartState.LeftOverRowIndex);
  const TRect Region = SectionBodyRegion();
  int32_t Y = Region.Top;
  bool Interrupted = false;
  FPrevAfterSpace = 0;
  auto Again = [&] {
    FreeLayoutMade(Body);
    FCurrentPos = StartPos;
    FPageState = StartState;
    StartCells.Restore();
    FCurrentSectionIndex = StartSection;
    FCurrentSectionPageNumber = StartSectionPage;
    FPageRawItems.clear();
    Interrupted = false;
    Y = Region.Top;
    FPrevAfterSpace = 0;
    FRawPageTextItems = TkvRawPageTextItems();
    if (FHeader && FHeader->RawPageTextItems) FRawPageTextItems.Insert(*FHeader->RawPageTextItems);
    LayoutRegion(Y, Body, Interrupted);
  };
  LayoutRegion(Y, Body, Interrupted);
  // A floating drawing that landed on text already placed: the page again, text flowing
  // round the drawings met so far. Each drawing interrupts at most once, so this ends.
  for (int32_t Pass = 0; Interrupted && Pass < 16; ++Pass) Again();
  // Footnotes of the marks on the page (and those the page before left over) at its foot.
  PlaceFootnotes(Region, Body, Y, [&] {
    Again();
    for (int32_t Pass = 0; Interrupted && Pass < 16; ++Pass) Again();
  });
  ShowStyleRefs(StartSection);
  // Header, page border behind, drawings, body, footer, border in front.
  auto Push = [&](TkvDocItem* I, bool Owned) {
    AList.push_back(I);
    AOwned.push_back(Owned);
  };
  TkvSection* S = FExtractor->Sections[StartSection];
  (void)S;
  if (FHeader) {
    auto* Tag = dynamic_cast<TkvHeaderFooterElementTag*>(FHeader->Tag.get());
    if (Tag && !Tag->PageFieldList.empty()) {
      for (TkvDocItem* I : FHeader->layoutedElements())
        if (auto C = I->Clone()) Push(C.release(), true);
    } else {
      Push(FHeader, false);
    }
  }
  std::vector<TkvDocItem*> Back;
  AddBorderLines(Back, pbzBack);
  for (TkvDocItem* I : Back) Push(I, true);
  for (TkvDocItem* D : FPageDrawings)
    if (std::find(Body.begin(), Body.end(), D) == Body.end()) Push(D, false);
  for (TkvDocItem* I : Body) Push(I, IsLayoutMade(I));
  if (FFooter) {
    auto* Tag = dynamic_cast<TkvHeaderFooterElementTag*>(FFooter->Tag.get());
    if (Tag && !Tag->PageFieldList.empty()) {
      for (TkvDocItem* I : FFooter->layoutedElements())
        if (auto C = I->Clone()) Push(C.release(), true);
    } else {
      Push(FFooter, false);
    }
    if (FFooter->RawPageTextItems) FRawPageTextItems.Insert(*FFooter->RawPageTextItems);
  }
  std::vector<TkvDocItem*> Front;
  AddBorderLines(Front, pbzFront);
  for (TkvDocItem* I : Front) Push(I, true);
}

std::unique_ptr<TkvWordPage> TkvWordLayoutEngine::GetNextPage() {
  if (FExtractor->Stop || FExtractor->Sections.empty()) return nullptr;
  if (ElementsExhausted() && !FPageState.LeftOverParagraph && !FPageState.LeftOverTable &&
      FFootnoteCarry.empty())
    return nullptr;
  ++FpageNumber;
  FPageDrawings.clear();
  FReportedObstacles.clear();
  FPageRawItems.clear();
  FPageBreakEncountered = false;
  FPageState.InitialSectionIndex = FCurrentSectionIndex;
  if (FCurrentSectionPageNumber < 1) FCurrentSectionPageNumber = 1;
  TkvSection* S = CurrentSection();
  const int32_t Width = S->PageWidth, Height = S->PageHeight;
  std::vector<TkvDocItem*> List;
  std::vector<bool> Owned;
  const int32_t PosBefore = FCurrentPos;
  const TkvParagraph* LeftBefore = FPageState.LeftOverParagraph;
  const int32_t RunBefore = FPageState.LeftOverRunIndex,
                ItemBefore = FPageState.LeftOverRunItemIndex;
  const TkvTable* TableBefore = FPageState.LeftOverTable;
  const int32_t RowBefore = FPageState.LeftOverRowIndex;
  TkvTableCursors CellsBefore;
  CellsBefore.Save(FPageState.LeftOverTable, FPageState.LeftOverRowIndex);
  const std::vector<TFootnoteCursor> NotesBefore = FFootnoteCarry;
  LayoutPage(List, Owned);
  auto Page = std::make_unique<TkvWordPage>(Width, Height, S->PageMargin->Left, S->PageMargin->Top,
                                            S->PageMargin->Right, S->PageMargin->Bottom);
  for (size_t I = 0; I < List.size(); ++I) {
    TkvDocItem* It = List[I];
    if (auto* L = dynamic_cast<TkvTextLine*>(It)) {
      L->PageNumber = FpageNumber - 1;
      for (TkvDocItem* C : L->Items()) C->PageNumber = FpageNumber - 1;
    }
    Page->AddElement(It, Owned[I]);
  }
  Page->WordPageSearchItems = FRawPageTextItems;
  Page->SetRawElements(FPageRawItems);
  ++FCurrentSectionPageNumber;
  for (TkvField* F : FExtractor->NumPagesFieldList)
    if (F->TextItem) {
      const std::string N = std::to_string(FpageNumber);
      F->TextItem->SetText(std::u16string(N.begin(), N.end()));
    }
  // A page that took nothing from the document (no item, no line of a paragraph, no line
  // of any cell of a table row, no line of a note), several times in a row, means content
  // no page can hold: stop with an error rather than make pages for ever. What a page
  // holds besides does not count: headers and borders come back on every page.
  bool NoProgress =
      FCurrentPos == PosBefore && FPageState.LeftOverParagraph == LeftBefore &&
      FPageState.LeftOverRunIndex == RunBefore && FPageState.LeftOverRunItemIndex == ItemBefore &&
      FPageState.LeftOverTable == TableBefore && FPageState.LeftOverRowIndex == RowBefore &&
      FFootnoteCarry == NotesBefore;
  if (NoProgress) {
    TkvTableCursors CellsAfter;
    CellsAfter.Save(FPageState.LeftOverTable, FPageState.LeftOverRowIndex);
    NoProgress = CellsAfter == CellsBefore;
  }
  const bool Ended = ElementsExhausted() && !FPageState.LeftOverParagraph &&
                     !FPageState.LeftOverTable && FFootnoteCarry.empty();
  FConsecutiveBlankPagesCount = NoProgress && !Ended ? FConsecutiveBlankPagesCount + 1 : 0;
  if (FConsecutiveBlankPagesCount >= 3)
    throw ExLayoutError("The document holds content that does not fit on any page (page " +
                        std::to_string(FpageNumber) + ")");
  return Page;
}

namespace {

void JoinItem(TkvDocItem* AItem, int32_t ADepth) {
  if (ADepth > kMaxNesting) return;
  if (auto* P = dynamic_cast<TkvParagraph*>(AItem)) {
    if (auto* Tag = dynamic_cast<TkvparagraphTag*>(P->Tag.get())) Tag->JoinTextRuns();
  } else if (auto* T = dynamic_cast<TkvTable*>(AItem)) {
    for (auto& Row : T->Rows)
      for (auto& Cell : Row->Cells)
        for (TkvDocItem* I : Cell->DocItems) JoinItem(I, ADepth + 1);
  }
}

}  // namespace

void TkvWordLayoutEngine::ReleaseFinishedItems() {
  const auto& Elements = FExtractor->Elements;
  const int32_t End = std::min(FCurrentPos, static_cast<int32_t>(Elements.size()));
  for (; FReleasedUpTo < End; ++FReleasedUpTo) {
    TkvDocItem* I = Elements[FReleasedUpTo];
    // The item the next page goes on with is still in use.
    if (I == FPageState.LeftOverParagraph || I == FPageState.LeftOverTable) break;
    JoinItem(I, 0);
  }
}

void DrawWordPage(TkvWordPage& APage, TCanvas& ACanvas, int32_t AWidth, int32_t AHeight) {
  ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
  TkvVCLCanvas Canvas(ACanvas);
  APage.DrawItems(&Canvas);
}

}  // namespace vellumo::kvconv
