// Lines: rows of text elements on one baseline, split at wide gaps, with superscripts and
// subscripts folded in and blanks restored inside runs.
#include <algorithm>
#include <cmath>

#include "convert/analysis/kvAnalyzer.h"

namespace vellumo::kvconv {

using namespace analysis;

namespace {

const TkVRectF& R(TkvDocItem* It) { return RectOf(It); }

double Height(const TkvFormatterLine* L) { return L->BoundingRect ? L->BoundingRect->Height : 0; }
double Y(const TkvFormatterLine* L) { return L->BoundingRect ? L->BoundingRect->Y : 0; }
double X(const TkvFormatterLine* L) { return L->BoundingRect ? L->BoundingRect->X : 0; }
double RightOf(const TkvFormatterLine* L) { return L->BoundingRect ? L->BoundingRect->Right() : 0; }

const TkvFont* FontOf(TkvDocItem* It) {
  auto* T = AsText(It);
  return T ? T->Font.get() : nullptr;
}

void SortByX(TkvItemRefs& Items) {
  std::stable_sort(Items.begin(), Items.end(),
                   [](TkvDocItem* A, TkvDocItem* B) { return R(A).X < R(B).X; });
}

// Folds the elements of a raised or lowered line into the line they belong to.
void Fold(TkvFormatterLine* From, TkvFormatterLine* Into, TkvTextAlignment Align,
          const TkVRectF& Base) {
  for (TkvDocItem* It : From->DocItems) {
    if (auto* T = AsText(It)) {
      T->TextAlignment = Align;
      if (T->Font) T->Font->Size = static_cast<int32_t>(std::ceil(T->Font->Size * 1.53));
      const double EX = T->BoundingRect ? T->BoundingRect->X : 0;
      const double EW = T->BoundingRect ? T->BoundingRect->Width : 0;
      T->BoundingRect = std::make_unique<TkVRectF>(EX, Base.Y, EW, Base.Height);
    }
    Into->DocItems.push_back(It);
  }
  From->DocItems.clear();
}

// The case that joins A (the later line) with B (an earlier one), or nullptr; on a join
// Gone receives the line that disappears.
TkvFormatterLine* TryJoin(TkvFormatterLine* A, TkvFormatterLine* B, TkvFormatterLine*& Gone) {
  const double AY = Y(A), BY = Y(B), AH = Height(A), BH = Height(B);
  const double AX = X(A), BX = X(B), AR = RightOf(A), BR = RightOf(B);
  TkvFormatterLine* Taller = BH >= AH ? B : A;
  const double b = BlankWidth(FontOf(Taller->DocItems.back()));
  if (std::fabs(AY - BY) < 0.2 && (std::fabs(BX - AR) < b + 2 || std::fabs(AX - BR) < b + 2)) {
    for (TkvDocItem* It : A->DocItems) B->DocItems.push_back(It);
    A->DocItems.clear();
    Gone = A;
    return B;
  }
  const bool Near = std::fabs(AR - BX) < b || std::fabs(BR - AX) < b;
  if (AH > BH && AY > BY && AY - 0.75 * AH < BY && ((AX <= BX && AR >= BR) || Near)) {
    Fold(B, A, taSuperscript, *A->BoundingRect);
    Gone = B;
    return A;
  }
  if (AH < BH && AY > BY && AY - 0.75 * AH < BY &&
      ((AX >= BX && AR <= BR) || (AX < BX && AR > BR) || Near)) {
    Fold(A, B, taSubscript, *B->BoundingRect);
    Gone = A;
    return B;
  }
  return nullptr;
}

// Rebuilds a run's text with a blank wherever its character boxes stand a blank apart, or
// where the page draws a blank between two of its characters in a run of blanks of its
// own (Drawn: the centres of such blanks on the run's line, ascending; pages of
// right-to-left text draw their word spaces that way).
void RestoreBlanks(TkvTextElement& T, const std::vector<double>& Drawn) {
  const size_t N = T.Text.size();
  if (N < 2 || T.CharBoundingRect.size() < 2) return;
  double b = BlankWidth(T.Font.get());
  if (b == 1) b = 3.6;
  std::u16string Out;
  Out.reserve(N + N / 4);
  const size_t Boxes = std::min(N, T.CharBoundingRect.size());
  for (size_t j = 0; j + 1 < N; ++j) {
    const char16_t c = T.Text[j];
    if (j + 1 < Boxes) {
      const double g = T.CharBoundingRect[j + 1].Left() - T.CharBoundingRect[j].Right();
      const double L = T.CharBoundingRect[j].Right() - 0.5;
      const auto D = std::upper_bound(Drawn.begin(), Drawn.end(), L);
      const bool Blank =
          D != Drawn.end() && *D < T.CharBoundingRect[j + 1].Left() + 0.5 && g > 0;
      // Not after the first character (unless a blank is drawn there), and not where a
      // blank is already written.
      if ((Blank || (g > b && j > 0)) && c != u' ' && T.Text[j + 1] != u' ') {
        Out.push_back(c);
        Out.push_back(u' ');
        continue;
      }
    }
    Out.push_back(c);
  }
  Out.push_back(T.Text[N - 1]);
  if (Out != T.Text) T.Text = std::move(Out);
}

// The font of the element with the greatest size (the first such) and that size.
const TkvFont* MainFont(const TkvFormatterLine* L, int32_t& Size) {
  const TkvFont* F = nullptr;
  Size = 0;
  bool Any = false;
  for (TkvDocItem* It : L->DocItems) {
    auto* T = AsText(It);
    if (!T || !T->Font) continue;
    if (!Any || T->Font->Size > Size) {
      F = T->Font.get();
      Size = T->Font->Size;
      Any = true;
    }
  }
  return F;
}

}  // namespace

void TkvLineAnalyzer::Analyze(const TkvPageMargins*, double, double, TkvDataCollection*) {
  if (FUnFormattedData->Collection.empty()) return;
  auto* Page = dynamic_cast<TkvPageData*>(FUnFormattedData->Collection.front());
  if (!Page) return;

  // 1. Rows by baseline: equal baselines are neighbours once sorted.
  std::vector<TkvTextElement*> Els;
  Els.reserve(Page->DocItems.size());
  for (TkvDocItem* It : Page->DocItems)
    if (auto* T = AsText(It); T && T->BoundingRect) Els.push_back(T);
  std::stable_sort(Els.begin(), Els.end(), [](const TkvTextElement* A, const TkvTextElement* B) {
    return A->BoundingRect->Y < B->BoundingRect->Y;
  });

  // 2. Lines within a row, split where the gap is wider than two blanks.
  std::vector<TkvFormatterLine*> Lines;
  std::vector<size_t> RowOf, RowStart;  // the row each line came from, and where rows begin
  double BMax = 0;                      // the widest blank of the page
  TkvItemRefs Row;
  for (size_t i = 0; i < Els.size();) {
    size_t j = i;
    Row.clear();
    while (j < Els.size() && Els[j]->BoundingRect->Y == Els[i]->BoundingRect->Y)
      Row.push_back(Els[j++]);
    SortByX(Row);
    RowStart.push_back(Lines.size());
    TkvFormatterLine* Cur = nullptr;
    for (size_t k = 0; k < Row.size(); ++k) {
      if (k > 0) {
        const TkVRectF& P = R(Row[k - 1]);
        const TkVRectF& E = R(Row[k]);
        TkvDocItem* Taller = P.Height >= E.Height ? Row[k - 1] : Row[k];
        if (E.X - P.Right() > 2 * BlankWidth(FontOf(Taller))) Cur = nullptr;
      }
      BMax = std::max(BMax, BlankWidth(FontOf(Row[k])));
      if (!Cur) {
        Cur = FPools.Work->Make<TkvFormatterLine>();
        Lines.push_back(Cur);
        RowOf.push_back(RowStart.size() - 1);
      }
      Cur->DocItems.push_back(Row[k]);
    }
    i = j;
  }

  // 3. Geometry.
  for (TkvFormatterLine* L : Lines) UpdateLineGeometry(*L);

  // 4. Superscripts, subscripts and shared baselines. Lines are in baseline order (merges
  // move a baseline by less than 0.2), so the earlier lines that can join line i lie in a
  // short window above it; the window is found walking back, and then tried in list order.
  // Lines of line i's own row lie to its left in X order: once one is farther than any
  // blank allows, the rest of the row is skipped. Lines that disappear are marked and
  // dropped at the end, so indices stay stable.
  std::vector<bool> Dead(Lines.size(), false);
  std::vector<size_t> Window;
  size_t i = 0;
  while (i < Lines.size()) {
    if (Dead[i]) {
      ++i;
      continue;
    }
    TkvFormatterLine* A = Lines[i];
    const double Low = Y(A) - std::max(0.75 * Height(A), 0.2) - 1.0;
    Window.clear();
    for (size_t k = i; k-- > 0;) {
      if (Dead[k]) continue;
      if (Y(Lines[k]) < Low) break;
      if (RowOf[k] == RowOf[i] && X(A) - RightOf(Lines[k]) > BMax + 2) {
        k = RowStart[RowOf[i]];
        continue;
      }
      // Only lines that could join at all are tried: every case needs the two lines within
      // a blank (+2) of each other horizontally, and either nearly one baseline or
      // different heights with B's baseline in the upper part of A.
      const TkvFormatterLine* B = Lines[k];
      const double BY = Y(B);
      if (!(std::fabs(Y(A) - BY) < 0.2 ||
            (Height(A) != Height(B) && Y(A) > BY && Y(A) - 0.75 * Height(A) < BY)))
        continue;
      if (X(B) > RightOf(A) + BMax + 2 || RightOf(B) < X(A) - BMax - 2) continue;
      Window.push_back(k);
    }
    bool Joined = false;
    for (auto It = Window.rbegin(); It != Window.rend(); ++It) {
      const size_t k = *It;
      TkvFormatterLine* Gone = nullptr;
      TkvFormatterLine* Survivor = TryJoin(A, Lines[k], Gone);
      if (!Survivor) continue;
      SortByX(Survivor->DocItems);
      UpdateLineGeometry(*Survivor);
      Dead[Gone == A ? i : k] = true;
      i = k;
      Joined = true;
      break;
    }
    if (!Joined) ++i;
  }
  std::vector<TkvFormatterLine*> Alive;
  Alive.reserve(Lines.size());
  for (size_t k = 0; k < Lines.size(); ++k)
    if (!Dead[k]) Alive.push_back(Lines[k]);

  // 5. Blanks inside runs.
  std::vector<double> Drawn;
  for (TkvFormatterLine* L : Alive) {
    Drawn.clear();
    for (TkvDocItem* It : L->DocItems)
      if (auto* T = AsText(It);
          T && std::all_of(T->Text.begin(), T->Text.end(), [](char16_t c) { return c == u' '; }))
        for (size_t k = 0; k < std::min(T->Text.size(), T->CharBoundingRect.size()); ++k)
          Drawn.push_back(T->CharBoundingRect[k].X + T->CharBoundingRect[k].Width / 2);
    std::sort(Drawn.begin(), Drawn.end());
    TkvTextElement* Prev = nullptr;
    for (TkvDocItem* It : L->DocItems) {
      auto* T = AsText(It);
      if (!T) continue;
      RestoreBlanks(*T, Drawn);
      if (T->Text.empty() || T->Text.front() == u' ' || !T->BoundingRect) continue;
      // A blank drawn between this run and the one before it (runs of other fonts in a
      // line of right-to-left text) ends the one before.
      if (Prev && !Drawn.empty()) {
        const auto D = std::upper_bound(Drawn.begin(), Drawn.end(), Prev->BoundingRect->Right() - 0.5);
        if (D != Drawn.end() && *D < T->BoundingRect->X + 0.5 && Prev->Text.back() != u' ')
          Prev->Text.push_back(u' ');
      }
      Prev = T;
    }
    // The runs of drawn blanks have given their blanks to the text around them; standing
    // where they were drawn they would only open wide gaps in the line.
    if (!Drawn.empty() && Prev) {
      auto Blank = [](TkvDocItem* It) {
        auto* T = AsText(It);
        return T && !T->Text.empty() &&
               std::all_of(T->Text.begin(), T->Text.end(), [](char16_t c) { return c == u' '; });
      };
      L->DocItems.erase(std::remove_if(L->DocItems.begin(), L->DocItems.end(), Blank),
                        L->DocItems.end());
      UpdateLineGeometry(*L);
    }
  }

  // 6. Rows on one baseline that belong together.
  std::vector<TkvFormatterLine*> Out;
  Out.reserve(Alive.size());
  for (TkvFormatterLine* B : Alive) {
    if (!Out.empty()) {
      TkvFormatterLine* A = Out.back();
      const double D = std::fabs(Y(A) - Y(B));
      if (D <= 0.05 && X(B) > X(A)) {
        int32_t SA = 0, SB = 0;
        const TkvFont* FA = MainFont(A, SA);
        const TkvFont* FB = MainFont(B, SB);
        const double b = BlankWidth(SA > SB ? FA : FB);
        const double w = std::max(A->BoundingRect->Width, B->BoundingRect->Width);
        const double Gap = X(B) - RightOf(A);
        bool Join = 3 * b > Gap && D <= 0.01;
        if (!Join)
          Join = X(B) > X(A) &&
                 std::fabs(A->BoundingRect->Width - B->BoundingRect->Width) > 0.8 * w &&
                 10 * b > Gap;
        if (Join) {
          for (TkvDocItem* It : B->DocItems) A->DocItems.push_back(It);
          B->DocItems.clear();
          SortByX(A->DocItems);
          UpdateLineGeometry(*A);
          continue;
        }
      }
    }
    Out.push_back(B);
  }

  // 7. Output.
  for (TkvFormatterLine* L : Out) FFormattedData->Collection.push_back(L);
}

}  // namespace vellumo::kvconv
