#include "pdf/components/kvPDFSearch.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/util/kvMultiMonitorAwareness.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/text/PDSearchDev.h"
#include "platform/rtl/CharCase.h"

namespace vellumo {

namespace {

bool IsWordChar(char16_t C) { return std::iswalnum(static_cast<wint_t>(C)) || C == u'_'; }

int32_t RoundI(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

// Widens Box by a character box; edges at 0 (a box that was not measured) are left out
// of the minimum, as the line boxes give them.
void Widen(TRect& Box, const TkvIntRect& C) {
  if (C.Left != 0) Box.Left = std::min(Box.Left, C.Left);
  if (C.Top != 0) Box.Top = std::min(Box.Top, C.Top);
  Box.Right = std::max(Box.Right, C.Right);
  Box.Bottom = std::max(Box.Bottom, C.Bottom);
}

// Points to pixels at 96 per inch.
TRect ToPixels(const TRect& B) {
  return {RoundI(B.Left * 4.0 / 3), RoundI(B.Top * 4.0 / 3), RoundI(B.Right * 4.0 / 3),
          RoundI(B.Bottom * 4.0 / 3)};
}

// The character boxes of a line's text, one per character of the text. The lines carry
// one box per glyph shown; the blanks the line analysis put between separate pieces of
// text have none. Such a blank is recognised by the gap it stands for: the next glyph
// starts clear of the one before (a blank the page drew has its own box there). Characters
// left without a box get an empty one.
std::vector<TRect> CharBoxes(const TkvWideStringList& Lines, int32_t Line,
                             const std::u16string& Text) {
  const auto* L = dynamic_cast<const TkvLine*>(Lines.GetObject(Line));
  const int32_t Boxes = L ? L->GetRectSize() : 0;
  std::vector<TRect> R(Text.size());
  int32_t B = 0;
  for (size_t T = 0; T < Text.size() && B < Boxes; ++T) {
    const int32_t Surplus = int32_t(Text.size() - T) - (Boxes - B);
    if (Text[T] == u' ' && Surplus > 0) {
      const TkvPDRect* Next = LineRectAt(L, B);
      const TkvPDRect* Prev = B > 0 ? LineRectAt(L, B - 1) : nullptr;
      const double Height = Next ? std::abs(Next->GetBottom() - Next->GetTop()) : 0;
      if (!Prev || !Next || Next->GetLeft() - Prev->GetRight() > Height * 0.1) continue;
    }
    TkvIntRect C;
    GetLineCharRect(&Lines, Line, B + 1, C);
    R[T] = {C.Left, C.Top, C.Right, C.Bottom};
    ++B;
  }
  return R;
}

}  // namespace

int32_t kvFindInLine(const std::u16string& Text, const std::u16string& Line, TkvSearchTypes Options,
                     int32_t Start) {
  if (Text.empty() || Start < 1) return 0;
  std::u16string T = Text, L = Line;
  if (!Options.Has(stCaseSensitive)) {
    // In place: the positions stay those of the line.
    CharUpperBuffW(T.data(), T.size());
    CharUpperBuffW(L.data(), L.size());
  }
  for (size_t At = size_t(Start - 1); At <= L.size();) {
    const size_t P = L.find(T, At);
    if (P == std::u16string::npos) return 0;
    const bool Whole = (P == 0 || !IsWordChar(L[P - 1])) &&
                       (P + T.size() >= L.size() || !IsWordChar(L[P + T.size()]));
    if (!Options.Has(stWholeWord) || Whole) return int32_t(P + 1);
    At = P + 1;
  }
  return 0;
}

std::unique_ptr<TkvWideStringList> TkvExProPDFDocument::CollectPageLines(int32_t PageNum) {
  auto Lines = std::make_unique<TkvWideStringList>();
  if (!FIsLoaded || !FPDDoc || PageNum < 1 || PageNum > GetPageCount()) return Lines;
  TkvPDPageRead Pass(*FPDDoc, PageNum);
  TkvSearchDevice Dev(Lines.get());
  Dev.SetFontList(ScreenFontMap());
  kvDisplayPage(*FPDDoc, PageNum, &Dev, 72, 72);
  return Lines;
}

void TkvExProPDFDocument::SearchInPage(int32_t PageNum, const std::u16string& Text,
                                       TkvSearchTypes AOptions, TkvSearchList& SearchList) {
  if (Text.empty()) return;
  const std::unique_ptr<TkvWideStringList> Lines = CollectPageLines(PageNum);
  const int32_t Len = int32_t(Text.size());
  for (int32_t I = 0; I < Lines->GetCount(); ++I) {
    std::u16string L;
    GetLineText(L, Lines.get(), I);
    const std::vector<TRect> Chars = CharBoxes(*Lines, I, L);
    for (int32_t S = 1, P; (P = kvFindInLine(Text, L, AOptions, S)) > 0; S = P + Len) {
      auto E = std::make_unique<TkvSearchElement>();
      E->PageNum = PageNum;
      E->IndexToSearchStr = P;
      E->Line = L;
      TRect Box = Chars[size_t(P - 1)];
      for (int32_t C = P + 1; C < P + Len; ++C) {
        const TRect& B = Chars[size_t(C - 1)];
        Widen(Box, {B.Left, B.Top, B.Right, B.Bottom});
      }
      E->BoundingRect = ToPixels(Box);
      SearchList.emplace_back(L, std::move(E));
    }
  }
}

void TkvExProPDFDocument::SearchAll(const std::u16string& Text, TkvSearchTypes AOptions,
                                    TkvSearchList& SearchList, int32_t StartPage) {
  for (int32_t P = std::max(1, StartPage); P <= GetPageCount(); ++P)
    SearchInPage(P, Text, AOptions, SearchList);
}

void TkvExProPDFDocument::SearchAll(const std::vector<std::u16string>& Texts,
                                    TkvSearchTypes AOptions, TkvSearchList& SearchList,
                                    int32_t StartPage) {
  for (const std::u16string& T : Texts) SearchAll(T, AOptions, SearchList, StartPage);
}

void TkvExProPDFDocument::SearchAll(const std::u16string& Text, TkvSearchTypes AOptions,
                                    const TkvSearchEvent& SearchEvent, int32_t StartPage) {
  for (int32_t P = std::max(1, StartPage); P <= GetPageCount(); ++P) {
    TkvSearchList List;
    SearchInPage(P, Text, AOptions, List);
    bool Continue = true;
    if (SearchEvent) SearchEvent(this, List, P, Continue);
    if (!Continue) return;
  }
}

TkvSearchElement* TkvExProPDFDocument::SearchFirst(const std::u16string& Text,
                                                   TkvSearchTypes AOptions, int32_t PageNum) {
  const int32_t Count = GetPageCount();
  FCurrentSearchPage = PageNum <= 0 || PageNum > Count ? 1 : PageNum;
  FSearchStr = Text;
  FSearchOptions = AOptions;
  FSearchList.clear();
  FSearchActive = true;
  for (;;) {
    SearchInPage(FCurrentSearchPage, Text, AOptions, FSearchList);
    if (PageNum != 0 || !FSearchList.empty() || FCurrentSearchPage >= Count) break;
    ++FCurrentSearchPage;
  }
  if (FSearchList.empty()) return nullptr;
  FSearchList.front().second->SearchIndex = 0;
  return FSearchList.front().second.get();
}

TkvSearchElement* TkvExProPDFDocument::SearchNext(const TkvSearchElement* Current,
                                                  std::unique_ptr<TkvSearchElement>* Empty) {
  if (!FSearchActive) return nullptr;
  if (Current && Current->SearchIndex + 1 < int32_t(FSearchList.size())) {
    const int32_t At = Current->SearchIndex + 1;
    TkvSearchElement* E = FSearchList[size_t(At)].second.get();
    if (E) {
      E->SearchIndex = At;
      return E;
    }
  }
  if (++FCurrentSearchPage > GetPageCount()) return nullptr;
  FSearchList.clear();
  SearchInPage(FCurrentSearchPage, FSearchStr, FSearchOptions, FSearchList);
  if (!FSearchList.empty()) {
    FSearchList.front().second->SearchIndex = 0;
    return FSearchList.front().second.get();
  }
  // A page without hits: one empty entry, so that the next call moves on again.
  FSearchList.emplace_back(std::u16string(), nullptr);
  auto E = std::make_unique<TkvSearchElement>();
  E->PageNum = FCurrentSearchPage;
  TkvSearchElement* R = E.get();
  if (Empty)
    *Empty = std::move(E);
  else {
    // Without a holder the element is kept by the search until its next page.
    FSearchList.back().second = std::move(E);
  }
  return R;
}

void TkvExProPDFDocument::GetText(int32_t PageNum, const TRect& aRegion,
                                  TkvSearchList& AResultList) {
  const double S = std::max(1, GetScreenDPI());
  const int32_t RL = int32_t(std::floor(aRegion.Left * 72.0 / S)),
                RT = int32_t(std::floor(aRegion.Top * 72.0 / S)),
                RR = int32_t(std::ceil(aRegion.Right * 72.0 / S)),
                RB = int32_t(std::ceil(aRegion.Bottom * 72.0 / S));
  const std::unique_ptr<TkvWideStringList> Lines = CollectPageLines(PageNum);
  for (int32_t I = 0; I < Lines->GetCount(); ++I) {
    std::u16string L;
    GetLineText(L, Lines.get(), I);
    const std::vector<TRect> Chars = CharBoxes(*Lines, I, L);
    if (Chars.empty()) continue;
    const TRect& First = Chars.front();
    const bool Takes =
        (First.Top >= RT && First.Bottom <= RB) || (RT >= First.Top && RB <= First.Bottom);
    if (!Takes) continue;
    TRect Box = First;
    std::u16string Text;
    for (size_t J = 0; J < Chars.size(); ++J) {
      const TRect& C = Chars[J];
      if (C == TRect{} && L[J] != u' ') continue;  // a character without a box
      // A blank without a box goes with the characters around it.
      const bool Inside = C == TRect{}
                              ? !Text.empty()
                              : (C.Left >= RL && C.Right <= RR) || (RL >= C.Left && RR <= C.Right);
      if (!Inside) continue;
      if (!(C == TRect{})) Widen(Box, {C.Left, C.Top, C.Right, C.Bottom});
      Text += L[J];
    }
    if (Text.empty()) continue;
    auto E = std::make_unique<TkvSearchElement>();
    E->PageNum = PageNum;
    E->Line = Text;
    E->BoundingRect = ToPixels(Box);
    AResultList.emplace_back(Text, std::move(E));
  }
}

}  // namespace vellumo

namespace vellumo {

int32_t TkvExProPDFDocument::SearchAndReplace(const std::u16string& Asearchtext,
                                              const std::u16string& AReplaceHTMLText,
                                              int32_t AStartPage, TkvSearchTypes ASearchOptions) {
  if (!FPDDoc || Asearchtext.empty()) return 0;
  // Hit boxes are pixels at 96 per inch: the mask and the text take them in that unit,
  // whatever unit the caller works in.
  const TkvMeasurementUnit Unit = GetMeasurementUnit();
  struct TRestore {
    TkvExProPDFDocument& D;
    TkvMeasurementUnit U;
    ~TRestore() { D.SetMeasurementUnit(U); }
  } Restore{*this, Unit};
  SetMeasurementUnit(muPixels);
  int32_t Count = 0;
  std::unique_ptr<TkvSearchElement> Empty;
  // A page's hits are all found before the first of them is covered, so the replacement
  // text is never searched again.
  for (const TkvSearchElement* E = SearchFirst(Asearchtext, ASearchOptions, AStartPage); E;
       E = SearchNext(E, &Empty)) {
    if (E->Line.empty()) continue;
    const TRect Box = E->BoundingRect;
    MaskRect(E->PageNum, Box, 0xFFFFFF);
    TextOut(AReplaceHTMLText, std::to_string(E->PageNum), Box.Left, Box.Top);
    ++Count;
  }
  return Count;
}

}  // namespace vellumo
