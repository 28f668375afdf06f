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

// Drops the groups marked dead, keeping the order of the rest.
void Compact(std::vector<TkvFormatterGroup*>& Gs, const std::vector<char>& Dead) {
  size_t w = 0;
  for (size_t k = 0; k < Gs.size(); ++k)
    if (!Dead[k]) Gs[w++] = Gs[k];
  Gs.resize(w);
}

// Joins single-line groups that sit on nearly one baseline a few blanks apart.
void SameLinePass(std::vector<TkvFormatterGroup*>& Gs) {
  std::vector<char> Dead(Gs.size(), 0);
  size_t i = 0;
  while (i < Gs.size()) {
    TkvFormatterGroup* A = Gs[i];
    size_t j = i + 1;
    while (j < Gs.size() && Dead[j]) ++j;
    if (j >= Gs.size()) break;
    TkvFormatterGroup* B = Gs[j];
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
        Dead[j] = 1;
        UpdateGroupGeometry(*A);
        continue;
      }
    }
    i = j;
  }
  Compact(Gs, Dead);
}

// The groups of one upward or downward pass, searchable by their tops. A group's top is
// its first line's top, which joining never changes (lines are only appended), so the
// order by top stays valid for the whole pass; joined groups are marked dead and dropped
// when the pass ends, so list positions stay stable meanwhile.
class TPassIndex {
 public:
  explicit TPassIndex(std::vector<TkvFormatterGroup*>& AGs)
      : Gs(AGs), Dead(AGs.size(), 0), FN(AGs.size()) {
    ByTop.resize(FN);
    for (size_t k = 0; k < FN; ++k) ByTop[k] = k;
    std::sort(ByTop.begin(), ByTop.end(), [&](size_t a, size_t b) {
      const double Ta = Top(Gs[a]), Tb = Top(Gs[b]);
      return Ta != Tb ? Ta < Tb : a < b;
    });
    PosOf.resize(FN);
    Tops.resize(FN);
    for (size_t q = 0; q < FN; ++q) {
      PosOf[ByTop[q]] = q;
      Tops[q] = Top(Gs[ByTop[q]]);
    }
    for (FSize = 1; FSize < FN;) FSize <<= 1;
    FMax.assign(2 * FSize, -HUGE_VAL);
    FMin.assign(2 * FSize, HUGE_VAL);
    for (size_t k = 0; k < FN; ++k) FMax[FSize + k] = FMin[FSize + k] = Top(Gs[k]);
    for (size_t n = FSize; n-- > 1;) {
      FMax[n] = std::max(FMax[2 * n], FMax[2 * n + 1]);
      FMin[n] = std::min(FMin[2 * n], FMin[2 * n + 1]);
    }
    FBottomMax.assign(FN + 1, -HUGE_VAL);
    for (size_t k = 0; k < FN; ++k) RaiseBottom(k);
  }

  std::vector<TkvFormatterGroup*>& Gs;
  std::vector<char> Dead;
  std::vector<size_t> ByTop;  // list positions ordered by top, then by position
  std::vector<size_t> PosOf;  // list position -> place in ByTop
  std::vector<double> Tops;   // the tops in ByTop order

  size_t Size() const { return FN; }
  void Kill(size_t k) {
    Dead[k] = 1;
    size_t n = FSize + k;
    FMax[n] = -HUGE_VAL;
    FMin[n] = HUGE_VAL;
    for (n >>= 1; n >= 1; n >>= 1) {
      FMax[n] = std::max(FMax[2 * n], FMax[2 * n + 1]);
      FMin[n] = std::min(FMin[2 * n], FMin[2 * n + 1]);
    }
  }
  // Records that group k may now reach lower (it took lines): the bound only grows, so a
  // group that later shrinks or dies keeps an over-estimate, which only costs a longer walk.
  void RaiseBottom(size_t k) {
    const double B = Bottom(Gs[k]);
    for (size_t q = PosOf[k] + 1; q <= FN; q += q & (~q + 1))
      FBottomMax[q] = std::max(FBottomMax[q], B);
  }
  // The greatest bottom among the groups at places [0, q) of ByTop (an upper bound).
  double BottomMaxBefore(size_t q) const {
    double M = -HUGE_VAL;
    for (; q > 0; q -= q & (~q + 1)) M = std::max(M, FBottomMax[q]);
    return M;
  }
  // The first living list position at or after From whose top is above (Greater) or below
  // the limit; Size() when there is none.
  size_t FirstBeyond(size_t From, double Limit, bool Greater) const {
    return Find(1, 0, FSize, From, Limit, Greater);
  }
  size_t NextAlive(size_t k) const {
    while (k < FN && Dead[k]) ++k;
    return k;
  }

 private:
  size_t Find(size_t n, size_t Lo, size_t Hi, size_t From, double Limit, bool Greater) const {
    if (Hi <= From || Lo >= FN) return FN;
    if (Greater ? !(FMax[n] > Limit) : !(FMin[n] < Limit)) return FN;
    if (Hi - Lo == 1) return Lo;
    const size_t Mid = (Lo + Hi) / 2;
    const size_t L = Find(2 * n, Lo, Mid, From, Limit, Greater);
    return L != FN ? L : Find(2 * n + 1, Mid, Hi, From, Limit, Greater);
  }
  size_t FN;
  size_t FSize = 1;
  std::vector<double> FMax, FMin;  // segment trees of the living tops by list position
  std::vector<double> FBottomMax;  // prefix maxima of bottoms by place in ByTop
};

// Joins each group with the nearest aligned group above it when nothing stands between.
// The nearest candidate is the one with the greatest top among the groups before V (up to
// the first whose top is below V's), found walking up the tops from V's: the walk ends at
// the first candidate, or where no group higher up reaches within the joining distance.
void UpwardPass(std::vector<TkvFormatterGroup*>& Gs) {
  TPassIndex X(Gs);
  const size_t N = X.Size();
  size_t i = X.NextAlive(0);
  if (i < N) i = X.NextAlive(i + 1);
  while (i < N) {
    TkvFormatterGroup* V = Gs[i];
    const double VY = Rect(V).Y;
    const size_t Limit = std::min(X.FirstBeyond(0, VY, true), i);
    const double Reach = FirstBaseline(V) - kMaxGap;  // a joinable group's bottom is below
    size_t U = N;
    size_t q =
        static_cast<size_t>(std::upper_bound(X.Tops.begin(), X.Tops.end(), VY) - X.Tops.begin());
    while (q > 0) {
      if (U == N && !(X.BottomMaxBefore(q) > Reach)) break;
      --q;
      const size_t k = X.ByTop[q];
      if (U != N && X.Tops[q] != X.Tops[X.PosOf[U]]) break;
      if (k >= Limit || X.Dead[k] || !InsideWithTolerance(Gs[k], V)) continue;
      if (U == N || k < U) U = k;
    }
    if (U == N || !(FirstBaseline(V) - LastBaseline(Gs[U]) < kMaxGap)) {
      i = X.NextAlive(i + 1);
      continue;
    }
    TkvFormatterGroup* G = Gs[U];
    const double X1 = std::min(Rect(G).X, Rect(V).X), X2 = std::max(GRight(G), GRight(V));
    auto Blocks = [&](size_t k) {
      if (k >= i || k == U || X.Dead[k]) return false;
      TkvFormatterGroup* H = Gs[k];
      return OverlapsSpan(H, X1, X2) &&
             (Within(Top(H), Bottom(G), Bottom(V)) || Within(Bottom(H), Top(G), Top(V)));
    };
    bool Blocked = false;
    // Tops from U's top to V's bottom cover both rules for groups starting there; groups
    // starting higher can only block by a bottom reaching U's top.
    const double TG = Top(G);
    size_t a = static_cast<size_t>(
        std::lower_bound(X.Tops.begin(), X.Tops.end(), std::min(TG, Bottom(G))) - X.Tops.begin());
    for (size_t p = a; p < N && !Blocked && X.Tops[p] <= std::max(Bottom(V), Top(V)); ++p)
      Blocked = Blocks(X.ByTop[p]);
    for (size_t p = a; p > 0 && !Blocked;) {
      if (!(X.BottomMaxBefore(p) >= TG)) break;
      --p;
      Blocked = Blocks(X.ByTop[p]);
    }
    if (!Blocked) {
      AppendLines(V, G);
      X.Kill(i);
      UpdateGroupGeometry(*G);
      X.RaiseBottom(U);
      i = U;
      continue;
    }
    i = X.NextAlive(i + 1);
  }
  Compact(Gs, X.Dead);
}

// Joins each group with the nearest aligned group below it when nothing stands between.
// The nearest candidate is the one with the smallest top among the groups after V (up to
// the first whose top is above V's), found walking down the tops from V's: the walk ends
// at the first candidate, or where tops are beyond the joining distance.
void DownwardPass(std::vector<TkvFormatterGroup*>& Gs) {
  TPassIndex X(Gs);
  const size_t N = X.Size();
  size_t i = X.NextAlive(0);
  while (i < N) {
    TkvFormatterGroup* V = Gs[i];
    const double VY = Rect(V).Y;
    const size_t Limit = X.FirstBeyond(i + 1, VY, false);
    const double Reach = LastBaseline(V) + kMaxGap;  // a joinable group's top is above
    size_t D = N;
    size_t q =
        static_cast<size_t>(std::lower_bound(X.Tops.begin(), X.Tops.end(), VY) - X.Tops.begin());
    for (; q < N && X.Tops[q] < Reach; ++q) {
      const size_t k = X.ByTop[q];
      if (D != N && X.Tops[q] != X.Tops[X.PosOf[D]]) break;
      if (k <= i || k >= Limit || X.Dead[k] || !InsideWithTolerance(Gs[k], V)) continue;
      if (D == N || k < D) D = k;
    }
    if (D == N) {
      i = X.NextAlive(i + 1);
      continue;
    }
    TkvFormatterGroup* G = Gs[D];
    const double X1 = std::min(Rect(G).X, Rect(V).X), X2 = std::max(GRight(G), GRight(V));
    bool Blocked = false;
    for (size_t k = i + 1; k < N && !Blocked; ++k) {
      if (X.Dead[k]) continue;
      TkvFormatterGroup* H = Gs[k];
      if (Top(H) > Bottom(G)) break;
      if (H == G || !OverlapsSpan(H, X1, X2)) continue;
      Blocked = Within(Top(H), Bottom(V), Bottom(G)) || Within(Bottom(H), Top(V), Top(G)) ||
                Top(H) >= Top(G) || Bottom(H) >= Top(G);
    }
    if (!Blocked && FirstBaseline(G) - LastBaseline(V) < kMaxGap) {
      AppendLines(G, V);
      X.Kill(D);
      UpdateGroupGeometry(*V);
      X.RaiseBottom(i);
      continue;
    }
    i = X.NextAlive(i + 1);
  }
  Compact(Gs, X.Dead);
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
    // Open groups with an edge inside the line's span: a group is crossed when one other
    // than itself is among them.
    auto EdgeInside = [&](const TkvFormatterGroup* H) {
      return Within(H->Left, L->Left, L->Right) || Within(H->Right, L->Left, L->Right);
    };
    size_t EdgesInside = 0;
    for (TkvFormatterGroup* H : Open) EdgesInside += EdgeInside(H) ? 1 : 0;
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
      if (EdgesInside > (EdgeInside(G) ? 1u : 0u)) break;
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

  // 4. Splitting at large gaps: the tail after the first large gap becomes the next group
  // and is examined in its turn.
  std::vector<TkvFormatterGroup*> Split;
  Split.reserve(Gs.size());
  for (TkvFormatterGroup* G : Gs) {
    for (;;) {
      Split.push_back(G);
      size_t k = 1;
      for (; k < G->DocItems.size(); ++k) {
        const TkVRectF& P = LineRect(G->DocItems[k - 1]);
        const TkVRectF& N = LineRect(G->DocItems[k]);
        if (N.Y - (P.Y + P.Height) > kMaxGap) break;
      }
      if (k >= G->DocItems.size()) break;
      auto* Tail = FPools.Work->Make<TkvFormatterGroup>();
      Tail->DocItems.assign(G->DocItems.begin() + static_cast<std::ptrdiff_t>(k),
                            G->DocItems.end());
      G->DocItems.resize(k);
      G->Left = G->Right = 0;
      UpdateGroupGeometry(*G);
      UpdateGroupGeometry(*Tail);
      G = Tail;
    }
  }
  Gs = std::move(Split);

  // 5. Output.
  for (TkvFormatterGroup* G : Gs)
    if (!G->DocItems.empty()) FFormattedData->Collection.push_back(G);
}

}  // namespace vellumo::kvconv
