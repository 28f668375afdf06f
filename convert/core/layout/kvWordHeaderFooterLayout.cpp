// Page regions round the body: headers and footers laid out per section and per page,
// the header and footer a page shows, STYLEREF fields in them, and the page border.
#include "convert/core/layout/kvWordLayoutManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "convert/core/framework/kvmCanvas.h"
#include "platform/fonts/Shaping.h"
#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SafeMath.h"

#include "convert/core/layout/kvWordLayoutShared.h"

namespace vellumo::kvconv {

using namespace wordlayout;

namespace {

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

// The floating drawings among AItems (paragraphs and tables of a header or footer); with
// AWrapped, only those with a wrap, where their last layout placed them.
void CollectFloats(const std::vector<TkvDocItem*>& AItems, std::vector<TkvDocItem*>& AOut,
                   bool AWrapped, int32_t ADepth) {
  if (ADepth > kMaxNesting) return;
  auto Consider = [&AOut, AWrapped](TkvDocItem* I) {
    TkvDrawingPlacement* Pl = PlacementOf(I);
    if (Pl && !Pl->IsInLine && (!AWrapped || (Pl->Wrap && !Pl->Region.IsEmpty())) &&
        std::find(AOut.begin(), AOut.end(), I) == AOut.end())
      AOut.push_back(I);
  };
  for (TkvDocItem* C : AItems) {
    if (auto* P = dynamic_cast<TkvParagraph*>(C)) {
      for (TkvDocItem* Child : P->Items())
        if (auto* R = dynamic_cast<TkvRun*>(Child)) {
          for (TkvDocItem* I : R->Items()) Consider(I);
        } else if (auto* F = dynamic_cast<TkvField*>(Child)) {
          for (TkvRun* FR : F->Result())
            for (TkvDocItem* I : FR->Items()) Consider(I);
        } else {
          Consider(Child);
        }
    } else if (auto* T = dynamic_cast<TkvTable*>(C)) {
      for (auto& Row : T->Rows)
        for (auto& Cell : Row->Cells) CollectFloats(Cell->DocItems, AOut, AWrapped, ADepth + 1);
    }
  }
}

// The width of a page number's or count's text as the layout measures the item.
int32_t FieldTextWidth(TkvBaseCanvas* ACanvas, const TkvRunProperties* ARun,
                       const std::u16string& AText) {
  return MeasureTextInFont(ACanvas, MeasuringFont(ARun), AText).cx;
}

// Notes in the tag whether the element's layout for page APageNumber can serve other
// pages by giving its page numbers and counts new texts that measure as the old ones: so
// when it holds paragraphs only (no table, frame or drawing), and every page field of its
// tag is a PAGE field of one of them (or a STYLEREF, laid out again whenever its text
// changes) whose result items stand in the laid-out lines with the page's number as their
// text, as wide as it measures; the page counts of those paragraphs in the lines are noted
// too (their texts are the running count, or the guess at the final one). A number or
// count that is not in the lines stands after the place where the region was full (a
// header taller than its page): it is not drawn, and as long as the numbers before it
// measure as they did, the region is full at the same place again.
void NoteReusableLayout(TkvHeaderFooterElementTag& T, const TkvHeaderFooterElement& E,
                        int32_t APageNumber, TkvBaseCanvas* ACanvas) {
  T.Reusable = false;
  T.NumberItems.clear();
  T.CountItems.clear();
  if (APageNumber <= 0 || T.HasFloats) return;
  std::unordered_set<const TkvDocItem*> InLines;
  for (TkvDocItem* I : E.layoutedElements())
    if (auto* L = dynamic_cast<TkvTextLine*>(I))
      for (TkvDocItem* C : L->Items()) InLines.insert(C);
  const std::u16string Number = PageNumberText(APageNumber);
  std::vector<const TkvField*> Numbers;
  for (TkvDocItem* C : E.elements) {
    auto* P = dynamic_cast<TkvParagraph*>(C);
    if (!P || (P->ParagraphProperties && P->ParagraphProperties->Frame)) return;
    bool HasNumber = false;
    std::vector<const TkvField*> Counts;
    for (TkvDocItem* Child : P->Items()) {
      auto* F = dynamic_cast<TkvField*>(Child);
      if (!F || !F->FieldCode) continue;
      if (F->FieldCode->FieldInstruction == fiNumPages && F->TextItem) Counts.push_back(F);
      if (F->FieldCode->FieldInstruction != fiPage) continue;
      HasNumber = true;
      Numbers.push_back(F);
      for (TkvRun* R : F->Result()) {
        auto* Item = R->GetCount() == 1 ? dynamic_cast<TkvTextitem*>(R->GetItem(0)) : nullptr;
        if (Item && !InLines.count(Item)) continue;
        if (!Item || Item->Text != Number ||
            Item->GetWidth() != FieldTextWidth(ACanvas, R->GetFinalRunProperties(), Number))
          return;
        T.NumberItems.emplace_back(Item, R->GetFinalRunProperties());
      }
    }
    if (!HasNumber) continue;
    for (const TkvField* F : Counts)
      if (InLines.count(F->TextItem)) T.CountItems.emplace_back(F->TextItem, F);
  }
  for (TkvField* F : T.PageFieldList)
    if (!IsStyleRef(*F) && std::find(Numbers.begin(), Numbers.end(), F) == Numbers.end()) return;
  T.Reusable = true;
}

}  // namespace

namespace {

using TNumberItems = std::vector<std::pair<TkvTextitem*, const TkvRunProperties*>>;
using TCountItems = std::vector<std::pair<TkvTextitem*, const TkvField*>>;

// Gives a layout's numbers and counts the texts of page APageNumber when every new text
// measures as the item showing it: true then, false and nothing changed otherwise. What a
// layout for this page would change: the numbers' texts, and a count shorter than the
// guess at the final count takes the guess (as when the paragraph is laid out), unless no
// number changes (ACopy: the items are copies, which show their count's text). A count's
// text is its field's item's, which copies of it show.
bool ShowPageNumbers(TkvBaseCanvas* ACanvas, const TNumberItems& ANumbers,
                     const TCountItems& ACounts, int32_t APageNumber, bool ACopy) {
  const std::u16string Number = PageNumberText(APageNumber);
  // Numbers of one run record one after the other measure alike: measured once.
  std::vector<std::pair<const TkvRunProperties*, int32_t>> Widths;
  auto Width = [&](const TkvRunProperties* ARun, const std::u16string& AText) {
    if (!Widths.empty() && Widths.back().first == ARun) return Widths.back().second;
    Widths.emplace_back(ARun, FieldTextWidth(ACanvas, ARun, AText));
    return Widths.back().second;
  };
  bool Changed = ACopy;
  for (const auto& [Item, Run] : ANumbers) {
    if (Item->Text == Number) continue;
    if (Width(Run, Number) != Item->GetWidth()) return false;
    Changed = true;
  }
  std::vector<std::pair<TkvTextitem*, std::u16string>> Guesses;
  if (Changed)
    for (const auto& [Item, F] : ACounts) {
      if (!F->TextItem) return false;
      std::u16string Guess = PageCountGuess(*F);
      if (F->TextItem->Text.size() >= Guess.size()) continue;
      if (FieldTextWidth(ACanvas, Item->RunProperties, Guess) != Item->GetWidth()) return false;
      Guesses.emplace_back(F->TextItem, std::move(Guess));
    }
  for (const auto& [Item, Run] : ANumbers) {
    Item->SetText(Number);
    // The text as typed is the number (capitals are shown from it).
    if (auto* Tag = dynamic_cast<TkvTextItemTag*>(Item->Tag.get());
        Tag && !Tag->FActualString.empty())
      Tag->FActualString = Number;
  }
  for (auto& [Item, Guess] : Guesses) Item->SetText(Guess);
  return true;
}

// How many layouts of one element are kept, and how many laid-out items all of them
// hold at most (a header too large for that is laid out again as before).
constexpr size_t kKeptLayouts = 16;
constexpr size_t kKeptItems = 1 << 17;

size_t ItemCount(const std::vector<TkvDocItem*>& AItems) {
  size_t N = 0;
  for (const TkvDocItem* I : AItems) {
    ++N;
    if (auto* L = dynamic_cast<const TkvTextLine*>(I)) N += static_cast<size_t>(L->GetCount());
  }
  return N;
}

}  // namespace

bool TkvLayoutEngineHelper::ReuseHeaderFooterLayout(TkvHeaderFooterElement* E, const TRect& ARect,
                                                    int32_t ASectionIndex, int32_t APageNumber) {
  auto* T = dynamic_cast<TkvHeaderFooterElementTag*>(E->Tag.get());
  if (!T || !T->Reusable || T->LaidOutSection != ASectionIndex || !(T->LaidOutRect == ARect) ||
      APageNumber <= 0)
    return false;
  return ShowPageNumbers(Canvas, T->NumberItems, T->CountItems, APageNumber, false);
}

void TkvLayoutEngineHelper::KeepLayout(TkvHeaderFooterElement* E) {
  auto* T = dynamic_cast<TkvHeaderFooterElementTag*>(E->Tag.get());
  if (!Kept || !T || !T->Reusable || !E->HasLayout()) return;
  // A heading shown by a STYLEREF field changes with the body, not with the numbers.
  for (TkvField* F : T->PageFieldList)
    if (IsStyleRef(*F)) return;
  auto K = std::make_unique<TkvKeptLayout>();
  K->Element = E;
  K->Section = T->LaidOutSection;
  K->Rect = T->LaidOutRect;
  K->StartY = E->startY;
  K->EndY = E->endY;
  if (T->ShowsKeptCopy) {
    // The element's items are a kept layout's own: they go back as they stand.
    K->Items = E->ExchangeLayoutedElements({});
    K->Search = std::move(E->RawPageTextItems);
    K->NumberItems = T->NumberItems;
    K->CountItems = T->CountItems;
  } else {
    // The lines hold the paragraphs' own items, which the next layout moves: a copy of
    // them is kept, each number and count found in it where it stands in the lines.
    std::unordered_map<const TkvDocItem*, TkvTextitem*> Copies;
    for (TkvDocItem* I : E->layoutedElements()) {
      std::unique_ptr<TkvDocItem> C = I->Clone();
      if (!C) continue;
      auto* L = dynamic_cast<TkvTextLine*>(I);
      auto* CL = dynamic_cast<TkvTextLine*>(C.get());
      if (L && CL && L->GetCount() == CL->GetCount())
        for (int32_t J = 0; J < L->GetCount(); ++J)
          if (auto* CT = dynamic_cast<TkvTextitem*>(CL->GetItem(J)))
            Copies.emplace(L->GetItem(J), CT);
      K->Items.push_back(C.release());
    }
    for (const auto& [Item, Run] : T->NumberItems) {
      const auto At = Copies.find(Item);
      if (At == Copies.end()) return;
      K->NumberItems.emplace_back(At->second, Run);
    }
    for (const auto& [Item, F] : T->CountItems) {
      const auto At = Copies.find(Item);
      if (At == Copies.end()) return;
      K->CountItems.emplace_back(At->second, F);
    }
    if (E->RawPageTextItems)
      K->Search = std::make_unique<TkvRawPageTextItems>(*E->RawPageTextItems);
    for (TkvDocItem* I : E->ExchangeLayoutedElements({})) delete I;
  }
  T->Reusable = false;
  T->NumberItems.clear();
  T->CountItems.clear();
  T->ShowsKeptCopy = false;
  K->LastShown = ++Kept->Clock;
  K->ItemCount = ItemCount(K->Items);
  auto& L = Kept->Layouts;
  L.push_back(std::move(K));
  // The least recently shown go first, past a few for the element or too many items.
  for (;;) {
    size_t Mine = 0, Items = 0;
    auto Oldest = L.end(), OldestMine = L.end();
    for (auto It = L.begin(); It != L.end(); ++It) {
      Items += (*It)->ItemCount;
      if (Oldest == L.end() || (*It)->LastShown < (*Oldest)->LastShown) Oldest = It;
      if ((*It)->Element == E) {
        ++Mine;
        if (OldestMine == L.end() || (*It)->LastShown < (*OldestMine)->LastShown) OldestMine = It;
      }
    }
    if (Mine > kKeptLayouts)
      L.erase(OldestMine);
    else if (Items > kKeptItems)
      L.erase(Oldest);
    else
      break;
  }
}

bool TkvLayoutEngineHelper::TakeKeptLayout(TkvHeaderFooterElement* E, const TRect& ARect,
                                           int32_t ASectionIndex, int32_t APageNumber) {
  auto* T = dynamic_cast<TkvHeaderFooterElementTag*>(E->Tag.get());
  if (!Kept || !T || APageNumber <= 0) return false;
  auto& L = Kept->Layouts;
  auto It = std::find_if(L.begin(), L.end(), [&](const std::unique_ptr<TkvKeptLayout>& K) {
    return K->Element == E && K->Section == ASectionIndex && K->Rect == ARect &&
           ShowPageNumbers(Canvas, K->NumberItems, K->CountItems, APageNumber, true);
  });
  if (It == L.end()) return false;
  std::unique_ptr<TkvKeptLayout> K = std::move(*It);
  L.erase(It);
  // What the element shows now is kept in turn (when it may serve again), then replaced.
  KeepLayout(E);
  for (TkvDocItem* I : E->ExchangeLayoutedElements(std::move(K->Items))) delete I;
  K->Items.clear();
  E->startY = K->StartY;
  E->endY = K->EndY;
  E->RawPageTextItems = std::move(K->Search);
  T->NumberItems = std::move(K->NumberItems);
  T->CountItems = std::move(K->CountItems);
  T->LaidOutSection = K->Section;
  T->LaidOutRect = K->Rect;
  T->Reusable = true;
  T->ShowsKeptCopy = true;
  return true;
}

void TkvLayoutEngineHelper::LayoutHeaderFooterElement(TkvSection* S, TkvHeaderFooterElement* E,
                                                      const TRect& ARect, int32_t ASectionIndex,
                                                      TkvNumPagesFieldList* ANumPages,
                                                      int32_t APageNumber, bool AIsFooter) {
  TRect Rect = ARect;
  std::vector<TkvDocItem*> Drawings;
  if (FloatOffsets) CollectFloats(E->elements, Drawings, false, 0);
  bool Drew = false;
  for (int32_t Pass = 0; Pass < 2; ++Pass) {
    // Each layout places the drawings from their offsets, not from where the last one put
    // them.
    for (TkvDocItem* D : Drawings) {
      const auto [At, First] = FloatOffsets->try_emplace(D, D->GetX(), D->GetY());
      if (!First) {
        D->SetX(At->second.first);
        D->SetY(At->second.second);
      }
    }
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
        TE.HFTag = Tag.get();
        TE.ProcessTable(T, false, APageNumber, ANumPages, nullptr, true);
      }
    }
    PL.FinalizeLayout();
    E->RawPageTextItems = std::make_unique<TkvRawPageTextItems>(PL.RawSearchItems);
    E->endY = PL.Y();
    // A footer is set up from its distance with the space after its last paragraph under
    // it (below that paragraph's bottom rule and its spacing, already in the height): the
    // space is part of its height.
    if (AIsFooter && !E->elements.empty() && dynamic_cast<TkvParagraph*>(E->elements.back()))
      E->endY = SatAdd(E->endY, std::clamp(PL.PrevParaAfterSpace, 0, kMaxLength));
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
    // Drawings behind the text under it, the others over it, each layer by z-order.
    std::vector<TkvDocItem*> Behind = PL.BackgroundItems, InFront;
    for (TkvDocItem* D : PL.DrawingItems) {
      const TkvDrawingPlacement* Pl = PlacementOf(D);
      (Pl && Pl->BehindDoc ? Behind : InFront).push_back(D);
    }
    InFront.insert(InFront.end(), PL.ForegroundItems.begin(), PL.ForegroundItems.end());
    Drew = !Behind.empty() || !InFront.empty();
    SortByZOrder(Behind);
    SortByZOrder(InFront);
    Floats(Behind);
    for (TkvDocItem* I : PL.TakePageElements()) Laid.push_back(I);
    Floats(InFront);
    E->SetLayoutedElements(std::move(Laid));
    E->Tag = std::move(Tag);
    // A footer stands on its distance from the page's foot with its bottom, as a header
    // hangs from its distance with its top: laid out once from there to learn its height,
    // it is laid out again that much higher (never above the page's top).
    if (!AIsFooter || !S || E->endY <= E->startY || Pass == 1) break;
    const int32_t Top = std::max(0, SatSub(E->startY, SatSub(E->endY, E->startY)));
    Rect = TRect(Rect.Left, Top, Rect.Right, SatAdd(Top, Rect.Bottom - Rect.Top));
  }
  auto* T = static_cast<TkvHeaderFooterElementTag*>(E->Tag.get());
  T->LaidOut = true;
  std::vector<TkvDocItem*> Floats;
  CollectFloats(E->elements, Floats, false, 0);
  T->HasFloats = Drew || !Floats.empty();
  T->LaidOutSection = ASectionIndex;
  T->LaidOutRect = ARect;
  NoteReusableLayout(*T, *E, APageNumber, Canvas);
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
  TkvLayoutEngineHelper Helper(FCanvas.get(), &FExtractor->HeaderFooterFloatOffsets);
  Helper.Kept = &FKeptLayouts;
  // A header or footer with page fields shows this page's: laid out again, unless its
  // last layout, or one kept from an earlier page, serves with new texts for its numbers
  // (they measure as the old ones).
  auto ForThisPage = [&](TkvHeaderFooterElement* E, const TRect& ARect, bool AFooter) {
    auto* T = E ? dynamic_cast<TkvHeaderFooterElementTag*>(E->Tag.get()) : nullptr;
    if (!T || T->PageFieldList.empty() ||
        Helper.ReuseHeaderFooterLayout(E, ARect, FCurrentSectionIndex, FpageNumber) ||
        Helper.TakeKeptLayout(E, ARect, FCurrentSectionIndex, FpageNumber))
      return;
    Helper.KeepLayout(E);
    Helper.LayoutHeaderFooterElement(S, E, ARect, FCurrentSectionIndex,
                                     &FExtractor->NumPagesFieldList, FpageNumber, AFooter);
  };
  ForThisPage(H, TRect(M.Left, M.Header, S->PageWidth - M.Right, S->PageHeight + M.Header), false);
  ForThisPage(F,
              TRect(M.Left, S->PageHeight - M.Footer, S->PageWidth - M.Right,
                    2 * S->PageHeight - M.Footer),
              true);
  FCurrentHeaderTop = H ? H->endY : 0;
  if (H && H->layoutedElements().empty() && H == S->DefaultPageHeader.get()) FCurrentHeaderTop = 0;
  FHeader = H && !H->layoutedElements().empty() ? H : nullptr;
  int32_t FooterStart = F && !F->layoutedElements().empty() ? F->startY : 0;
  if (FooterStart == 0) FooterStart = S->PageHeight;
  FCurrentFooterBottom = S->PageHeight - FooterStart;
  FFooter = F && !F->layoutedElements().empty() ? F : nullptr;
  FHeaderFooterFloats.clear();
  for (TkvHeaderFooterElement* E : {FHeader, FFooter}) {
    auto* T = E ? dynamic_cast<TkvHeaderFooterElementTag*>(E->Tag.get()) : nullptr;
    if (E && (!T || !T->LaidOut || T->HasFloats))
      CollectFloats(E->elements, FHeaderFooterFloats, true, 0);
  }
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
    TkvLayoutEngineHelper(FCanvas.get(), &FExtractor->HeaderFooterFloatOffsets)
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
  // A side the border does not state leaves the box open there: the stated sides end at
  // the body's edge on that side (the page's margin), as if the box closed there. Every
  // line stays on the sheet.
  auto OnSheet = [](int32_t V, int32_t AExtent) { return std::clamp(V, 0, std::max(0, AExtent)); };
  const int32_t W = S->PageWidth, H = S->PageHeight;
  const int32_t L = OnSheet(B->Left ? Left : std::abs(M.Left), W),
                R = OnSheet(B->Right ? Right : W - std::abs(M.Right), W),
                T = OnSheet(B->Top ? Top : std::abs(M.Top), H),
                Bt = OnSheet(B->Bottom ? Bottom : H - std::abs(M.Bottom), H);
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

}  // namespace vellumo::kvconv
