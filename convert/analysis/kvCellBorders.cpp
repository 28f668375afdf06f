// Drawn boxes and rules split the page's groups where a table's cells end: a group that a
// horizontal rule or a box edge crosses is cut between its lines, a line that a vertical
// rule crosses is cut between its runs, and the groups inside one shaded box become one.
#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <set>

#include "convert/analysis/kvAnalyzer.h"

namespace vellumo::kvconv::analysis {

namespace {

// A rule along one axis: At is its y (horizontal) or x (vertical); it runs from S to E.
struct TRule {
  double At, S, E;
};

constexpr double kNear = 2.0;   // rules and edges this close are one
constexpr double kShape = 6.0;  // a shape wider and higher than this is a box
constexpr size_t kMaxBoxes = 1000;

// Rules on (nearly) one line that touch or overlap become one; duplicates go.
std::vector<TRule> Normalised(std::vector<TRule> R) {
  std::sort(R.begin(), R.end(), [](const TRule& A, const TRule& B) { return A.At < B.At; });
  std::vector<TRule> Out;
  for (size_t i = 0; i < R.size();) {
    size_t j = i;
    while (j < R.size() && R[j].At - R[i].At < kNear) ++j;
    std::sort(R.begin() + static_cast<std::ptrdiff_t>(i),
              R.begin() + static_cast<std::ptrdiff_t>(j),
              [](const TRule& A, const TRule& B) { return A.S < B.S; });
    TRule Cur = R[i];
    for (size_t k = i + 1; k < j; ++k) {
      if (R[k].S <= Cur.E + kNear) {
        Cur.E = std::max(Cur.E, R[k].E);
      } else {
        Out.push_back(Cur);
        Cur = R[k];
      }
    }
    Out.push_back(Cur);
    i = j;
  }
  return Out;
}

// The rules whose At lies in [Lo, Hi]; Rules sorted by At.
std::pair<size_t, size_t> Within(const std::vector<TRule>& Rules, double Lo, double Hi) {
  auto B = std::lower_bound(Rules.begin(), Rules.end(), Lo,
                            [](const TRule& R, double V) { return R.At < V; });
  auto E = std::upper_bound(B, Rules.end(), Hi, [](double V, const TRule& R) { return V < R.At; });
  return {static_cast<size_t>(B - Rules.begin()), static_cast<size_t>(E - Rules.begin())};
}

void Recompute(TkvFormatterGroup& G) {
  G.Left = G.Right = 0;
  UpdateGroupGeometry(G);
}

class TSplitter {
 public:
  TSplitter(TkvItemRefs& AGroups, TkvItemPool& AWork) : Groups(AGroups), Work(AWork) {}

  TkvFormatterGroup* NewGroupLike(const TkvFormatterGroup& H) {
    auto* N = Work.Make<TkvFormatterGroup>();
    N->SelectedPoint = H.SelectedPoint;
    N->IsOpen = false;
    N->FillColor = H.FillColor;
    return N;
  }

  // Cuts H between its lines at the given heights: a line whose baseline lies below a cut
  // that the lines before it have not passed starts a new group (never the first line).
  // The new groups are appended to the working list.
  void SplitAt(TkvFormatterGroup& H, std::vector<double>& Cuts) {
    if (Cuts.empty() || H.DocItems.size() < 2) return;
    std::sort(Cuts.begin(), Cuts.end());
    size_t c = 0;
    const double FirstBase = RectOf(H.DocItems.front()).Y;
    while (c < Cuts.size() && Cuts[c] < FirstBase) ++c;
    TkvItemRefs Keep{H.DocItems.front()};
    TkvFormatterGroup* Cur = &H;
    std::vector<TkvFormatterGroup*> Made;
    for (size_t k = 1; k < H.DocItems.size(); ++k) {
      TkvDocItem* L = H.DocItems[k];
      const double Base = RectOf(L).Y;
      if (c < Cuts.size() && Cuts[c] < Base) {
        while (c < Cuts.size() && Cuts[c] < Base) ++c;
        Cur = NewGroupLike(H);
        Made.push_back(Cur);
      }
      if (Cur == &H)
        Keep.push_back(L);
      else
        Cur->DocItems.push_back(L);
    }
    if (Made.empty()) return;
    H.DocItems = std::move(Keep);
    Recompute(H);
    for (TkvFormatterGroup* N : Made) {
      Recompute(*N);
      Groups.push_back(N);
    }
  }

  // Cuts the lines of H that the vertical rule crosses before their first run right of it;
  // the cut-off parts form a new group. False when the rule cuts no line.
  bool SplitAtVertical(TkvFormatterGroup& H, const TRule& R) {
    TkvFormatterGroup* N = nullptr;
    for (TkvDocItem* It : H.DocItems) {
      auto* L = AsLine(It);
      if (!L || !L->BoundingRect || L->DocItems.size() < 2) continue;
      const TkVRectF& LR = *L->BoundingRect;
      // A line's ink runs from its baseline up by its height.
      if (!(R.At > LR.X && R.At < LR.Right() && R.S <= LR.Y - LR.Height && R.E >= LR.Y)) continue;
      auto Cut = std::find_if(L->DocItems.begin(), L->DocItems.end(),
                              [&](TkvDocItem* E) { return RectOf(E).X > R.At; });
      if (Cut == L->DocItems.begin() || Cut == L->DocItems.end()) continue;
      auto* Part = Work.Make<TkvFormatterLine>();
      Part->BreakType = L->BreakType;
      Part->DocItems.assign(Cut, L->DocItems.end());
      L->DocItems.erase(Cut, L->DocItems.end());
      UpdateLineGeometry(*L);
      UpdateLineGeometry(*Part);
      if (!N) N = NewGroupLike(H);
      N->DocItems.push_back(Part);
    }
    if (!N) return false;
    Recompute(H);
    Recompute(*N);
    Groups.push_back(N);
    return true;
  }

  TkvItemRefs& Groups;
  TkvItemPool& Work;
};

TkvFormatterGroup* GroupAt(TkvItemRefs& G, size_t i) {
  auto* H = AsGroup(G[i]);
  return H && H->BoundingRect && !H->DocItems.empty() ? H : nullptr;
}

// The page's drawn shapes: shaded boxes, and thin shapes and stroked segments as rules.
struct TShapes {
  std::vector<TkVRectF> Boxes;
  std::vector<TRule> Across, Down;
};

TShapes ShapesOf(const TkvPageData* Page, double PageWidth, double PageHeight) {
  TShapes S;
  for (TkvDocItem* It : Page->DocItems) {
    auto* P = dynamic_cast<TkvFormatterPathElements*>(It);
    if (!P || !P->BoundingRect) continue;
    const TkVRectF& R = *P->BoundingRect;
    const bool Wide = R.Width > kShape, High = R.Height > kShape;
    const bool White =
        P->FillColor.Red == 255 && P->FillColor.Green == 255 && P->FillColor.Blue == 255;
    if (Wide && High) {
      // A box as large as half the page both ways is a background, not a cell: taking it
      // as one would make every block on it one cell.
      const bool Background =
          R.Width >= PageWidth / 2 && R.Height >= PageHeight / 2 && PageWidth > 0 && PageHeight > 0;
      if (!White && !Background && S.Boxes.size() < kMaxBoxes) S.Boxes.push_back(R);
    } else if (Wide) {
      S.Across.push_back({R.Y, R.X, R.Right()});
    } else if (High) {
      S.Down.push_back({R.X, R.Y, R.Bottom()});
    }
  }
  return S;
}

bool SameEdges(const std::vector<double>& A, const std::vector<double>& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::fabs(A[i] - B[i]) >= kNear) return false;
  return true;
}

}  // namespace

std::vector<TkvRuledGrid> FindRuledGrids(const TkvPageData* Page) {
  std::vector<TkvRuledGrid> Out;
  if (!Page) return Out;
  TShapes S = ShapesOf(Page, 0, 0);
  if (S.Across.size() < 3 || S.Down.size() < 3) return Out;
  const std::vector<TRule> H = Normalised(std::move(S.Across));
  const std::vector<TRule> V = Normalised(std::move(S.Down));
  // A band: a horizontal rule and the next one below it that runs along nearly the same
  // span (an underline or a short rule inside a cell does not end the band); its cell
  // edges are the vertical rules that run from the one to the other.
  struct TBand {
    double Top, Bottom;
    std::vector<double> Edges;
  };
  constexpr size_t kLookAhead = 16;
  // The vertical rules that may still run through a band, by their index in V (so that a
  // band's edges come left to right): a rule joins once the sweep down the horizontal
  // rules reaches its top and leaves once the sweep has passed its bottom, so that a band
  // looks at the rules that cross its top rather than at every rule of the page. H is
  // sorted by height within kNear, hence the margins.
  std::vector<size_t> ByTop(V.size());
  for (size_t k = 0; k < V.size(); ++k) ByTop[k] = k;
  std::sort(ByTop.begin(), ByTop.end(), [&V](size_t X, size_t Y) { return V[X].S < V[Y].S; });
  using TEnd = std::pair<double, size_t>;  // a rule's bottom and index, lowest bottom first
  std::priority_queue<TEnd, std::vector<TEnd>, std::greater<TEnd>> Ends;
  std::set<size_t> Active;
  size_t NextTop = 0;
  std::vector<TBand> Bands;
  for (size_t i = 0; i < H.size(); ++i) {
    const TRule& A = H[i];
    for (; NextTop < ByTop.size() && V[ByTop[NextTop]].S <= A.At + kNear; ++NextTop) {
      Active.insert(ByTop[NextTop]);
      Ends.push({V[ByTop[NextTop]].E, ByTop[NextTop]});
    }
    // A rule ending above this rule by more than kNear runs through no band from here on.
    for (; !Ends.empty() && Ends.top().first < A.At - kNear; Ends.pop())
      Active.erase(Ends.top().second);
    for (size_t j = i + 1; j < H.size() && j <= i + kLookAhead; ++j) {
      const TRule& B = H[j];
      const double Lo = std::max(A.S, B.S), Hi = std::min(A.E, B.E);
      if (B.At - A.At < kNear || Hi - Lo < 0.8 * std::max(A.E - A.S, B.E - B.S)) continue;
      // The outer vertical rules may stop short of the horizontal ones, or pass them.
      const double Reach = std::max(kNear, 0.02 * (Hi - Lo));
      std::vector<double> Edges;
      const auto [VB, VE] = Within(V, Lo - Reach, Hi + Reach);
      for (auto It = Active.lower_bound(VB); It != Active.end() && *It < VE; ++It) {
        const TRule& R = V[*It];
        if (R.S <= A.At + kNear && R.E >= B.At - kNear) Edges.push_back(R.At);
        // More cells than a table row holds: ruled paper or a drawing, not a table.
        if (Edges.size() > kMaxRuledColumns + 1) break;
      }
      if (Edges.size() >= 3 && Edges.size() <= kMaxRuledColumns + 1)
        Bands.push_back({A.At, B.At, std::move(Edges)});
      break;
    }
  }
  // Bands that follow each other, one's bottom rule the next one's top, with the same
  // cell edges are the rows of one table.
  for (TBand& B : Bands) {
    if (!Out.empty() && std::fabs(Out.back().Rows.back() - B.Top) < kNear &&
        SameEdges(Out.back().Cols, B.Edges)) {
      Out.back().Rows.push_back(B.Bottom);
      continue;
    }
    Out.push_back({{B.Top, B.Bottom}, std::move(B.Edges)});
  }
  // One framed row is a box round some text, not a table.
  Out.erase(std::remove_if(Out.begin(), Out.end(),
                           [](const TkvRuledGrid& G) { return G.Rows.size() < 3; }),
            Out.end());
  return Out;
}

void SplitGroupsAtBoxesAndRules(TkvItemRefs& G, const TkvPageData* Page, TkvItemPool& Work,
                                double PageWidth, double PageHeight) {
  if (!Page) return;
  auto [Boxes, Across, Down] = ShapesOf(Page, PageWidth, PageHeight);
  if (Boxes.empty() && Across.empty() && Down.empty()) return;
  TSplitter Split(G, Work);

  // Box edges that cross a group cut it between its lines.
  if (!Boxes.empty()) {
    const size_t N = G.size();
    for (size_t i = 0; i < N; ++i) {
      TkvFormatterGroup* H = GroupAt(G, i);
      if (!H) continue;
      const TkVRectF r = *H->BoundingRect;
      std::vector<double> Cuts;
      for (const TkVRectF& B : Boxes) {
        const bool Spans = B.X <= r.X && B.Right() >= r.Right();
        const bool Inside = B.X >= r.X && B.Right() <= r.Right();
        const bool TopIn = B.Y >= r.Y && B.Y <= r.Bottom();
        const bool BottomIn = B.Bottom() >= r.Y && B.Bottom() <= r.Bottom();
        if (!(Spans || Inside) || (Inside && !TopIn)) continue;
        if (TopIn) Cuts.push_back(B.Y);
        if (BottomIn && Spans) Cuts.push_back(B.Bottom());
        if (BottomIn && Inside) Cuts.push_back(B.Bottom());
      }
      Split.SplitAt(*H, Cuts);
    }
    // The groups inside one box are one cell candidate.
    for (const TkVRectF& B : Boxes) {
      TkvFormatterGroup* First = nullptr;
      for (size_t i = 0; i < G.size(); ++i) {
        TkvFormatterGroup* H = GroupAt(G, i);
        if (!H) continue;
        const TkVRectF& r = *H->BoundingRect;
        if (r.X < B.X - kNear || r.Right() > B.Right() + kNear || r.Y < B.Y - kNear ||
            r.Bottom() > B.Bottom() + kNear)
          continue;
        if (!First) {
          First = H;
          First->MayBeCell = true;
          continue;
        }
        for (TkvDocItem* L : H->DocItems) First->DocItems.push_back(L);
        H->DocItems.clear();
      }
      if (First) {
        std::stable_sort(First->DocItems.begin(), First->DocItems.end(),
                         [](TkvDocItem* A, TkvDocItem* B) { return RectOf(A).Y < RectOf(B).Y; });
        Recompute(*First);
      }
    }
    G.erase(std::remove_if(G.begin(), G.end(),
                           [](TkvDocItem* It) {
                             auto* H = AsGroup(It);
                             return H && H->DocItems.empty();
                           }),
            G.end());
  }

  // Horizontal rules across a group cut it between its lines.
  const std::vector<TRule> H = Normalised(std::move(Across));
  if (!H.empty()) {
    const size_t N = G.size();
    for (size_t i = 0; i < N; ++i) {
      TkvFormatterGroup* Gr = GroupAt(G, i);
      if (!Gr) continue;
      const TkVRectF r = *Gr->BoundingRect;
      std::vector<double> Cuts;
      const auto [B, E] = Within(H, r.Y, r.Bottom());
      for (size_t k = B; k < E; ++k)
        if (H[k].S <= r.X && H[k].E >= r.Right()) Cuts.push_back(H[k].At);
      Split.SplitAt(*Gr, Cuts);
    }
  }

  // Vertical rules through a group cut its lines between runs; the new groups are looked
  // at in their turn, so a line crossed by several rules ends up in as many pieces.
  const std::vector<TRule> V = Normalised(std::move(Down));
  if (!V.empty()) {
    for (size_t i = 0; i < G.size(); ++i) {
      TkvFormatterGroup* Gr = GroupAt(G, i);
      if (!Gr) continue;
      const TkVRectF r = *Gr->BoundingRect;
      const auto [B, E] = Within(V, r.X, r.Right());
      for (size_t k = B; k < E; ++k) {
        if (V[k].At <= r.X || V[k].At >= r.Right() || V[k].S > r.Y || V[k].E < r.Bottom()) continue;
        if (Split.SplitAtVertical(*Gr, V[k])) break;
      }
    }
  }
}

}  // namespace vellumo::kvconv::analysis
