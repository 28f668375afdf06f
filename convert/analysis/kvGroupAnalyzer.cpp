// Groups: consecutive lines that share a left edge, a centre or a right edge and follow
// each other closely; joined where they belong together and split at large gaps.
#include <algorithm>
#include <cmath>

#include "convert/analysis/kvAnalyzer.h"

namespace vellumo::kvconv {

using namespace analysis;

namespace {

constexpr double kMaxGap = 30.0;

bool Near(double A, double B) { return std::fabs(A - B) <= 1; }
bool Near4(double A, double B) { return std::fabs(A - B) <= 4; }
bool Within(double V, double Lo, double Hi) { return V >= Lo && V <= Hi; }

TkvFormatterLine* LineAt(TkvFormatterGroup* G, size_t i) { return AsLine(G->DocItems[i]); }
// Every group here has its rectangle (made with the group, kept by the geometry) and holds
// lines only, so the hot paths read them without type tests.
const TkVRectF kNoRect;
const TkVRectF& Rect(const TkvFormatterGroup* G) {
  return G->BoundingRect ? *G->BoundingRect : kNoRect;
}
const TkVRectF& LineRect(const TkvDocItem* L) {
  const auto* Line = static_cast<const TkvFormatterLine*>(L);
  return Line->BoundingRect ? *Line->BoundingRect : kNoRect;
}
double Top(const TkvFormatterGroup* G) { return Rect(G).Y; }
double Bottom(const TkvFormatterGroup* G) { return Rect(G).Bottom(); }
double GRight(const TkvFormatterGroup* G) { return Rect(G).Right(); }
// The first line's baseline and the last line's baseline.
double FirstBaseline(const TkvFormatterGroup* G) {
  return G->DocItems.empty() ? Top(G) : LineRect(G->DocItems.front()).Y;
}
double LastBaseline(const TkvFormatterGroup* G) {
  return G->DocItems.empty() ? Bottom(G) : LineRect(G->DocItems.back()).Y;
}

TkvFormatterGroup* NewGroupFor(TkvItemPool& Pool, TkvFormatterLine* L) {
  auto* G = Pool.Make<TkvFormatterGroup>();
  G->Left = L->Left;
  G->Right = L->Right;
  G->Center = L->Center;
  G->DocItems.push_back(L);
  return G;
}

// G lies within V horizontally, with a tolerance of 4 points.
bool InsideWithTolerance(const TkvFormatterGroup* G, const TkvFormatterGroup* V) {
  const double GL = Rect(G).X, GR = GRight(G), VL = Rect(V).X, VR = GRight(V);
  return (GL >= VL || Near4(GL, VL)) && (GL <= VR || Near4(GL, VR)) &&
         (GR >= VL || Near4(GR, VL)) && (GR <= VR || Near4(GR, VR));
}

// One of G's edges lies in [X1, X2] or G covers it.
bool OverlapsSpan(const TkvFormatterGroup* G, double X1, double X2) {
  const double GL = Rect(G).X, GR = GRight(G);
  return Within(GL, X1, X2) || Within(GR, X1, X2) || (GL <= X1 && GR >= X2);
}

const TkvFont* LargestFont(TkvFormatterGroup* G) {
  const TkvFont* F = nullptr;
  for (TkvDocItem* L : G->DocItems)
    if (auto* Line = AsLine(L))
      for (TkvDocItem* It : Line->DocItems)
        if (auto* T = AsText(It); T && T->Font && (!F || T->Font->Size > F->Size))
          F = T->Font.get();
  return F;
}

void AppendLines(TkvFormatterGroup* From, TkvFormatterGroup* Into) {
  for (TkvDocItem* L : From->DocItems) Into->DocItems.push_back(L);
  From->DocItems.clear();
}

// Joins single-line groups that sit on nearly one baseline a few blanks apart.
void SameLinePass(std::vector<TkvFormatterGroup*>& Gs) {
  size_t i = 0;
  while (i + 1 < Gs.size()) {
    TkvFormatterGroup* A = Gs[i];
    TkvFormatterGroup* B = Gs[i + 1];
    if (A->DocItems.size() == 1 && B->DocItems.size() == 1 && AsLine(A->DocItems[0]) &&
        AsLine(B->DocItems[0])) {
      const TkvFont* FA = LargestFont(A);
      const TkvFont* FB = LargestFont(B);
      const int32_t SA = FA ? FA->Size : 10, SB = FB ? FB->Size : 10;
      const double b = BlankWidth(SA > SB ? FA : FB);
      if (std::fabs(Rect(B).Y - Rect(A).Y) <= 4 && 5 * b > Rect(B).X - GRight(A)) {
        TkvFormatterLine* LA = LineAt(A, 0);
        TkvFormatterLine* LB = LineAt(B, 0);
        for (TkvDocItem* It : LB->DocItems) LA->DocItems.push_back(It);
        LB->DocItems.clear();
        UpdateLineGeometry(*LA);
        Gs.erase(Gs.begin() + static_cast<std::ptrdiff_t>(i + 1));
        UpdateGroupGeometry(*A);
        continue;
      }
    }
    ++i;
  }
}

// Joins each group with the nearest aligned group above it when nothing stands between.
void UpwardPass(std::vector<TkvFormatterGroup*>& Gs) {
  size_t i = 1;
  while (i < Gs.size()) {
    TkvFormatterGroup* V = Gs[i];
    const double VY = Rect(V).Y;
    ptrdiff_t U = -1;
    for (size_t k = 0; k <= i; ++k) {
      if (Rect(Gs[k]).Y > VY) break;
      if (k == i || !InsideWithTolerance(Gs[k], V)) continue;
      if (U < 0 || Rect(Gs[k]).Y > Rect(Gs[static_cast<size_t>(U)]).Y)
        U = static_cast<ptrdiff_t>(k);
    }
    if (U < 0) {
      ++i;
      continue;
    }
    TkvFormatterGroup* G = Gs[static_cast<size_t>(U)];
    const double X1 = std::min(Rect(G).X, Rect(V).X), X2 = std::max(GRight(G), GRight(V));
    bool Blocked = false;
    for (size_t k = 0; k < i && !Blocked; ++k) {
      if (k == static_cast<size_t>(U)) continue;
      TkvFormatterGroup* H = Gs[k];
      if (!OverlapsSpan(H, X1, X2)) continue;
      Blocked = Within(Top(H), Bottom(G), Bottom(V)) || Within(Bottom(H), Top(G), Top(V));
    }
    if (!Blocked && FirstBaseline(V) - LastBaseline(G) < kMaxGap) {
      AppendLines(V, G);
      Gs.erase(Gs.begin() + static_cast<std::ptrdiff_t>(i));
      UpdateGroupGeometry(*G);
      i = std::max<size_t>(static_cast<size_t>(U), 1);
      continue;
    }
    ++i;
  }
}

// Joins each group with the nearest aligned group below it when nothing stands between.
void DownwardPass(std::vector<TkvFormatterGroup*>& Gs) {
  size_t i = 0;
  while (i + 1 < Gs.size()) {
    TkvFormatterGroup* V = Gs[i];
    const double VY = Rect(V).Y;
    ptrdiff_t D = -1;
    for (size_t k = i + 1; k < Gs.size(); ++k) {
      if (Rect(Gs[k]).Y < VY) break;
      if (!InsideWithTolerance(Gs[k], V)) continue;
      if (D < 0 || Rect(Gs[k]).Y < Rect(Gs[static_cast<size_t>(D)]).Y)
        D = static_cast<ptrdiff_t>(k);
    }
    if (D < 0) {
      ++i;
      continue;
    }
    TkvFormatterGroup* G = Gs[static_cast<size_t>(D)];
    const double X1 = std::min(Rect(G).X, Rect(V).X), X2 = std::max(GRight(G), GRight(V));
    bool Blocked = false;
    for (size_t k = i + 1; k < Gs.size() && !Blocked; ++k) {
      TkvFormatterGroup* H = Gs[k];
      if (Top(H) > Bottom(G)) break;
      if (H == G || !OverlapsSpan(H, X1, X2)) continue;
      Blocked = Within(Top(H), Bottom(V), Bottom(G)) || Within(Bottom(H), Top(V), Top(G)) ||
                Top(H) >= Top(G) || Bottom(H) >= Top(G);
    }
    if (!Blocked && FirstBaseline(G) - LastBaseline(V) < kMaxGap) {
      AppendLines(G, V);
      Gs.erase(Gs.begin() + D);
      UpdateGroupGeometry(*V);
      continue;
    }
    ++i;
  }
}

}  // namespace

void TkvGroupAnalyzer::Analyze(const TkvPageMargins* APageMargin, double APageWidth,
                               double APageHight, TkvDataCollection*) {
  StorePage(APageMargin, APageWidth, APageHight);
  std::vector<TkvFormatterGroup*> Gs;
  std::vector<TkvFormatterGroup*> Open;  // the open groups, in list order

  // 1. Gathering.
  for (TkvDocItem* It : FUnFormattedData->Collection) {
    TkvFormatterLine* L = AsLine(It);
    if (!L || !L->BoundingRect) continue;
    if (Gs.empty()) {
      Gs.push_back(NewGroupFor(*FPools.Work, L));
      Open.push_back(Gs.back());
      continue;
    }
    const double LR = L->BoundingRect->Right();
    bool Accepted = false;
    for (TkvFormatterGroup* G : Open) {
      const bool NL = Near(L->Left, G->Left), NC = Near(L->Center, G->Center),
                 NR = Near(L->Right, G->Right);
      const bool Ok = G->SelectedPoint == 1   ? NL
                      : G->SelectedPoint == 2 ? NC
                      : G->SelectedPoint == 3 ? NR
                                              : (NL || NC || NR);
      if (!Ok) continue;
      if (L->BoundingRect->Y - LineRect(G->DocItems.back()).Y >= kMaxGap) continue;
      bool Crossed = false;
      for (TkvFormatterGroup* H : Open)
        if (H != G && (Within(H->Left, L->Left, L->Right) || Within(H->Right, L->Left, L->Right)))
          Crossed = true;
      if (Crossed) break;
      G->DocItems.push_back(L);
      if (G->SelectedPoint == 0) G->SelectedPoint = NL ? 1 : NC ? 2 : 3;
      switch (G->SelectedPoint) {
        case 1:
          G->Right = std::max(G->Right, LR);
          G->Center = G->Left + (G->Right - G->Left) / 2;
          break;
        case 2:
          G->Left = std::min(G->Left, L->BoundingRect->X);
          G->Right = std::max(G->Right, LR);
          break;
        default:
          G->Left = std::min(G->Left, L->BoundingRect->X);
          G->Center = G->Left + (G->Right - G->Left) / 2;
          break;
      }
      Accepted = true;
      break;
    }
    if (Accepted) continue;
    auto* V = FPools.Work->Make<TkvFormatterGroup>();
    V->Left = L->Left;
    V->Right = L->Right;
    V->Center = L->Center;
    std::vector<TkvFormatterGroup*> StillOpen;
    for (TkvFormatterGroup* G : Open) {
      const bool Overlap = Within(G->Left, V->Left, V->Right) ||
                           Within(G->Right, V->Left, V->Right) ||
                           (V->Left >= G->Left && V->Right <= G->Right) ||
                           (Within(V->Left, G->Left, G->Right) && V->Right >= G->Right);
      if (!Overlap) {
        StillOpen.push_back(G);
        continue;
      }
      G->IsOpen = false;
      const double LTop = L->BoundingRect->Y - L->BoundingRect->Height;
      // A closed group whose last line stands beside the new line gives that line up. The
      // only line of a group stays: moving it would leave an empty group behind.
      if (G->DocItems.size() > 1 && !(LTop > LineRect(G->DocItems.back()).Y)) {
        auto* Last = AsLine(G->DocItems.back());
        G->DocItems.pop_back();
        TkvFormatterGroup* N = NewGroupFor(*FPools.Work, Last);
        Gs.push_back(N);
        StillOpen.push_back(N);
      }
    }
    Open = std::move(StillOpen);
    V->DocItems.push_back(L);
    Gs.push_back(V);
    Open.push_back(V);
  }

  // 2. Geometry.
  for (TkvFormatterGroup* G : Gs) UpdateGroupGeometry(*G);

  // 3. Joining passes until the number of groups settles.
  for (;;) {
    SameLinePass(Gs);
    const size_t AfterSameLine = Gs.size();
    for (size_t Before = 0; Before != Gs.size();) {
      Before = Gs.size();
      UpwardPass(Gs);
    }
    for (size_t Before = 0; Before != Gs.size();) {
      Before = Gs.size();
      DownwardPass(Gs);
    }
    if (Gs.size() == AfterSameLine) break;
  }

  // 4. Splitting at large gaps.
  for (size_t g = 0; g < Gs.size(); ++g) {
    TkvFormatterGroup* G = Gs[g];
    for (size_t k = 1; k < G->DocItems.size(); ++k) {
      const TkVRectF& P = LineRect(G->DocItems[k - 1]);
      const TkVRectF& N = LineRect(G->DocItems[k]);
      if (N.Y - (P.Y + P.Height) <= kMaxGap) continue;
      auto* Tail = FPools.Work->Make<TkvFormatterGroup>();
      Tail->DocItems.assign(G->DocItems.begin() + static_cast<std::ptrdiff_t>(k),
                            G->DocItems.end());
      G->DocItems.resize(k);
      G->Left = G->Right = 0;
      UpdateGroupGeometry(*G);
      UpdateGroupGeometry(*Tail);
      Gs.insert(Gs.begin() + static_cast<std::ptrdiff_t>(g + 1), Tail);
      break;
    }
  }

  // 5. Output.
  for (TkvFormatterGroup* G : Gs)
    if (!G->DocItems.empty()) FFormattedData->Collection.push_back(G);
}

}  // namespace vellumo::kvconv
