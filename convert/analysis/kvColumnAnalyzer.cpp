// Bands of side-by-side columns of groups, tables recognised from alignment, and the
// merging of consecutive bands that share their columns.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "convert/analysis/kvAnalyzer.h"

namespace vellumo::kvconv {

using namespace analysis;

namespace {

using TGroups = std::vector<TkvFormatterGroup*>;

const TkVRectF& Rect(const TkvDocItem* It) { return RectOf(It); }

// The smallest rectangle holding the items' rectangles.
TkVRectF Enclosing(const TkvItemRefs& Items) {
  double L = kMinStart, T = kMinStart, Rr = kMaxStart, B = kMaxStart;
  for (TkvDocItem* It : Items) {
    const TkVRectF& R = Rect(It);
    L = std::min(L, R.X);
    T = std::min(T, R.Y);
    Rr = std::max(Rr, R.Right());
    B = std::max(B, R.Bottom());
  }
  return TkVRectF(L, T, Rr - L, B - T);
}

void SortTopLeft(TkvItemRefs& Items) {
  std::stable_sort(Items.begin(), Items.end(), [](TkvDocItem* A, TkvDocItem* B) {
    const TkVRectF &RA = Rect(A), &RB = Rect(B);
    if (RA.Y != RB.Y) return RA.Y < RB.Y;
    return RA.X < RB.X;
  });
}

// Whether a group is stacked under a row whose bottom (last baseline) is Bottom: its first
// baseline lies more than half its first line's height below it.
bool StackedUnder(TkvDocItem* It, double Bottom) {
  if (auto* G = AsGroup(It); G && !G->DocItems.empty())
    if (auto* L = AsLine(G->DocItems.front()); L && L->BoundingRect)
      return L->BoundingRect->Y - Bottom > L->BoundingRect->Height / 2;
  return false;
}

// Row containers: groups (sorted by top, then left) whose tops lie above the bottom of the
// row so far share a row, unless a group is stacked under the row, its first line merely
// reaching up past the row's last baseline: glyph boxes taller than the line step (a font
// measured by its bounding box) make every line do so, and taking the box alone made a
// table between paragraphs one row with them, never a band of its own.
// Such a row is marked Stacked: by tops alone it would have joined the row above.
struct TRow {
  TkvItemRefs Groups;
  bool Stacked = false;
};

std::vector<TRow> BuildRows(const TkvItemRefs& Sorted) {
  std::vector<TRow> Rows;
  double Bottom = kMaxStart;
  for (TkvDocItem* G : Sorted) {
    const TkVRectF& R = Rect(G);
    if (Rows.empty() || R.Y > Bottom || StackedUnder(G, Bottom)) {
      Rows.emplace_back();
      Rows.back().Stacked = Rows.size() > 1 && !(R.Y > Bottom);
      Bottom = kMaxStart;
    }
    Rows.back().Groups.push_back(G);
    Bottom = std::max(Bottom, R.Bottom());
  }
  return Rows;
}

// Close-set tables without drawn borders: side-by-side columns whose lines share their
// baselines. Alignment alone gathers each column of such a table into one tall block, so
// the rows come back from the baselines: a baseline (within 2 points) shared by the lines
// of at least half the columns (two at least) starts a row, and the lines between two such
// baselines (a wrapped cell's continuation) stay in the row above. Columns of running text
// also share their baselines, so a band is read as a grid only when none of its columns is
// prose (most lines filling the column with four words or more) and not every column is
// filled line by line (short entries such as numbers or single words make a table).
class TGrid {
 public:
  explicit TGrid(TkvItemPool& AWork) : Work(AWork) {}

  // The rows of S's columns when they form a grid of at least two rows; else empty.
  std::vector<std::vector<TkvFormatterColumns*>> Rows(const TkvUnFormattedSection& S) {
    std::vector<std::vector<TkvFormatterColumns*>> Out;
    size_t K = S.Columns.size();
    if (K < 2) return Out;
    Lines.clear();
    size_t Flowing = 0, Cols = 0;
    for (size_t c = 0; c < K; ++c) {
      Column.clear();
      for (TkvDocItem* It : S.Columns[c]->DocItems) {
        auto* G = AsGroup(It);
        if (!G) return Out;  // only blocks of lines are redistributed, so nothing is lost
        for (TkvDocItem* L : G->DocItems) {
          auto* Line = AsLine(L);
          if (!Line || !Line->BoundingRect) return Out;
          Column.push_back({Line->BoundingRect->Y, 0, Line, G});
        }
      }
      if (Column.empty()) return Out;
      // Columns of different alignment set close together (right-aligned dates beside
      // left-aligned names) come as one column whose lines hold a run of each; the gap
      // their runs leave free in every line parts them.
      const std::vector<double> Cuts = Gaps(Column);
      for (size_t Part = 0; Part <= Cuts.size(); ++Part, ++Cols) {
        const double Lo = Part == 0 ? kMaxStart : Cuts[Part - 1];
        const double Hi = Part == Cuts.size() ? kMinStart : Cuts[Part];
        const size_t First = Lines.size();
        for (const TLine& L : Column)
          if (TkvFormatterLine* P = PieceOf(*L.Line, Lo, Hi))
            Lines.push_back({P->BoundingRect->Y, Cols, P, L.From});
        if (Lines.size() == First) return Out;
        switch (Shape(First, Lines.size())) {
          case kProse:
            return Out;
          case kFilled:
            ++Flowing;
            break;
          default:
            break;
        }
      }
    }
    K = Cols;
    if (Flowing == K) return Out;
    std::stable_sort(Lines.begin(), Lines.end(),
                     [](const TLine& A, const TLine& B) { return A.Base < B.Base; });

    // Row starts: clusters of baselines that enough columns share.
    const size_t Need = std::max<size_t>(2, (K + 1) / 2);
    std::vector<size_t> Seen(K, SIZE_MAX), RowOfLine(Lines.size(), 0);
    std::vector<bool> InRowStart(K, false);
    size_t Row = 0, Starts = 0;
    bool Lead = false;  // lines above the first row start (a heading over the grid)
    for (size_t i = 0; i < Lines.size();) {
      size_t j = i, Distinct = 0;
      while (j < Lines.size() && Lines[j].Base - Lines[i].Base <= 2.0) {
        if (Seen[Lines[j].Col] != i) {
          Seen[Lines[j].Col] = i;
          ++Distinct;
        }
        ++j;
      }
      if (Distinct >= Need) {
        // Lines above the first row are a row of their own, not part of the first row's
        // cells (a heading gathered with the first column would lead its first cell).
        if (Starts > 0 || Lead) ++Row;
        ++Starts;
        for (size_t k = i; k < j; ++k) InRowStart[Lines[k].Col] = true;
      }
      if (Starts == 0) Lead = true;
      for (size_t k = i; k < j; ++k) RowOfLine[k] = Row;
      i = j;
    }
    // A grid fills most of its cells; a sparse one is no table (and its cells would cost
    // rows times columns).
    if (Starts < 2 || (Row + 1) * K > 2 * Lines.size()) return Out;
    for (bool B : InRowStart)
      if (!B) return Out;

    // One group per cell, its lines in baseline order.
    std::vector<TkvFormatterGroup*> Cells((Row + 1) * K, nullptr);
    for (size_t i = 0; i < Lines.size(); ++i) {
      TkvFormatterGroup*& Cell = Cells[RowOfLine[i] * K + Lines[i].Col];
      if (!Cell) {
        Cell = Work.Make<TkvFormatterGroup>();
        Cell->SelectedPoint = Lines[i].From->SelectedPoint;
        Cell->IsOpen = false;
        Cell->FillColor = Lines[i].From->FillColor;
      }
      Cell->DocItems.push_back(Lines[i].Line);
    }
    Out.resize(Row + 1);
    for (size_t r = 0; r <= Row; ++r)
      for (size_t c = 0; c < K; ++c) {
        auto* Col = Work.Make<TkvFormatterColumns>();
        if (TkvFormatterGroup* Cell = Cells[r * K + c]) {
          UpdateGroupGeometry(*Cell);
          Col->DocItems.push_back(Cell);
        }
        Out[r].push_back(Col);
      }
    return Out;
  }

  // Whether every column of S holds short entries only: no running text, no lines filled
  // with words.
  bool AllShort(const TkvUnFormattedSection& S) {
    for (TkvFormatterColumns* C : S.Columns) {
      Lines.clear();
      for (TkvDocItem* It : C->DocItems) {
        auto* G = AsGroup(It);
        if (!G) return false;
        for (TkvDocItem* L : G->DocItems) {
          auto* Line = AsLine(L);
          if (!Line || !Line->BoundingRect) return false;
          Lines.push_back({Line->BoundingRect->Y, 0, Line, G});
        }
      }
      if (Lines.empty() || Shape(0, Lines.size()) != kShort) return false;
    }
    return true;
  }

 private:
  struct TLine {
    double Base;
    size_t Col;
    TkvFormatterLine* Line;
    TkvFormatterGroup* From;
  };
  enum TShape { kShort, kFilled, kProse };

  static size_t Words(const TkvFormatterLine& L) {
    size_t N = 0;
    for (TkvDocItem* It : L.DocItems)
      if (auto* T = AsText(It)) {
        bool In = false;
        for (char16_t C : T->Text) {
          const bool Blank = C == u' ' || C == u'\t' || C == u'\u00A0';
          if (!Blank && !In) ++N;
          In = !Blank;
        }
      }
    return N;
  }

  // A column's lines Lines[B, E): prose when most of them fill the column's width with four
  // words or more, filled when most of them fill it with two or more.
  TShape Shape(size_t B, size_t E) const {
    double W = 0;
    for (size_t i = B; i < E; ++i) W = std::max(W, Lines[i].Line->BoundingRect->Width);
    size_t Filled = 0, Prose = 0;
    for (size_t i = B; i < E; ++i) {
      if (Lines[i].Line->BoundingRect->Width < 0.85 * W) continue;
      const size_t N = Words(*Lines[i].Line);
      if (N >= 2) ++Filled;
      if (N >= 4) ++Prose;
    }
    const size_t Half = (E - B + 1) / 2;
    if (Prose >= Half) return kProse;
    return Filled >= Half ? kFilled : kShort;
  }

  // The x where a column's lines part into columns of their own: gaps that no run of any
  // line covers, with runs on both sides in at least half the lines (two at least), where
  // the runs before the gap end at one edge or those after it start at one (within a
  // point): the columns' alignment, not the spaces between a line's words.
  static std::vector<double> Gaps(const std::vector<TLine>& Ls) {
    std::vector<double> Cuts;
    if (Ls.size() < 2) return Cuts;
    std::vector<std::pair<double, double>> Spans;
    for (const TLine& L : Ls)
      for (TkvDocItem* It : L.Line->DocItems) {
        const TkVRectF& R = RectOf(It);
        Spans.push_back({R.X, R.Right()});
      }
    std::sort(Spans.begin(), Spans.end());
    double Reach = Spans.front().second;
    size_t Looked = 0;
    for (size_t i = 1; i < Spans.size(); ++i) {
      if (Spans[i].first > Reach && ++Looked <= 64) {
        const double A = Reach, B = Spans[i].first;
        size_t Both = 0;
        double EndLo = kMinStart, EndHi = kMaxStart, StartLo = kMinStart, StartHi = kMaxStart;
        for (const TLine& L : Ls) {
          double End = kMaxStart, Start = kMinStart;
          for (TkvDocItem* It : L.Line->DocItems) {
            const TkVRectF& R = RectOf(It);
            if (R.Right() <= A) End = std::max(End, R.Right());
            if (R.X >= B) Start = std::min(Start, R.X);
          }
          if (End == kMaxStart || Start == kMinStart) continue;
          ++Both;
          EndLo = std::min(EndLo, End);
          EndHi = std::max(EndHi, End);
          StartLo = std::min(StartLo, Start);
          StartHi = std::max(StartHi, Start);
        }
        if (Both >= 2 && 2 * Both >= Ls.size() && (EndHi - EndLo <= 1 || StartHi - StartLo <= 1))
          Cuts.push_back((A + B) / 2);
      }
      Reach = std::max(Reach, Spans[i].second);
    }
    return Cuts;
  }

  // The runs of L whose middle lies between Lo and Hi: L itself when that is all of them,
  // else a new line (L is left as it is); null when there are none.
  TkvFormatterLine* PieceOf(TkvFormatterLine& L, double Lo, double Hi) {
    size_t In = 0;
    for (TkvDocItem* It : L.DocItems) {
      const TkVRectF& R = RectOf(It);
      const double M = R.X + R.Width / 2;
      if (M > Lo && M < Hi) ++In;
    }
    if (In == L.DocItems.size()) return &L;
    if (In == 0) return nullptr;
    auto* P = Work.Make<TkvFormatterLine>();
    P->BreakType = L.BreakType;
    for (TkvDocItem* It : L.DocItems) {
      const TkVRectF& R = RectOf(It);
      const double M = R.X + R.Width / 2;
      if (M > Lo && M < Hi) P->DocItems.push_back(It);
    }
    UpdateLineGeometry(*P);
    return P;
  }

  TkvItemPool& Work;
  std::vector<TLine> Lines;
  std::vector<TLine> Column;
};

class TBands {
 public:
  TBands(TkvItemPool& AWork, TkvItemPool& AResult, bool ARecognizeTables)
      : Work(AWork), Result(AResult), RecognizeTables(ARecognizeTables), Grid(AWork) {}

  // Sections of side-by-side columns for a list of rows; Inner is set inside a column.
  std::vector<TkvUnFormattedSection*> Columns(const std::vector<TRow>& Rows, bool Inner) {
    std::vector<TkvUnFormattedSection*> Ss;
    for (const TRow& Row : Rows) {
      auto* S = Work.Make<TkvUnFormattedSection>();
      for (TkvDocItem* H : Row.Groups) Place(*S, H);
      for (TkvFormatterColumns* C : S->Columns) UpdateColumn(*C);
      UpdateSection(*S);
      const size_t n = S->Columns.front()->DocItems.size();
      bool Candidate = RecognizeTables && S->Columns.size() > 1;
      for (TkvFormatterColumns* C : S->Columns) {
        if (C->DocItems.size() != n) Candidate = false;
        if (Candidate && !Inner) {
          auto* G = AsGroup(C->DocItems.front());
          if (G && G->DocItems.size() >= 6) Candidate = false;
        }
      }
      if (RecognizeTables) {
        if (auto GridRows = Grid.Rows(*S); !GridRows.empty()) {
          Candidate = true;
          S->Rows = std::move(GridRows);
        } else if (Candidate && Row.Stacked && !Grid.AllShort(*S)) {
          // A band that stands apart only because its lines stand under the row above is
          // a table by alignment when its entries are short; a list beside running text,
          // or text beside text, stays columns.
          Candidate = false;
        } else if (Candidate) {
          S->Rows.push_back(S->Columns);
        }
      }
      if (Candidate) S->MayBeTable = true;
      Ss.push_back(S);
    }
    // Neighbouring bands with interleaving column edges merge.
    size_t i = 0;
    while (i + 1 < Ss.size()) {
      TkvUnFormattedSection* A = Ss[i];
      TkvUnFormattedSection* B = Ss[i + 1];
      bool Merge = A->Columns.size() == B->Columns.size() && A->MayBeTable == B->MayBeTable;
      for (size_t j = 0; Merge && j + 1 < A->Columns.size(); ++j)
        Merge = A->Columns[j + 1]->MinX > ColRight(B->Columns[j]) &&
                B->Columns[j + 1]->MinX > ColRight(A->Columns[j]);
      if (!Merge) {
        ++i;
        continue;
      }
      if (A->MayBeTable) {
        for (auto& R : B->Rows) A->Rows.push_back(R);
      } else {
        for (size_t j = 0; j < A->Columns.size(); ++j)
          for (TkvDocItem* G : B->Columns[j]->DocItems) A->Columns[j]->DocItems.push_back(G);
      }
      for (TkvFormatterColumns* C : A->Columns) UpdateColumn(*C);
      UpdateSection(*A);
      Ss.erase(Ss.begin() + static_cast<std::ptrdiff_t>(i + 1));
    }
    for (TkvUnFormattedSection* S : Ss)
      if (S->MayBeTable) {
        TkvFormatterTable* T = MakeTable(S->Rows);
        auto* C = Work.Make<TkvFormatterColumns>();
        C->DocItems.push_back(T);
        S->Columns.assign(1, C);
      }
    return Ss;
  }

  // A table of one row per column list and one cell per column.
  TkvFormatterTable* MakeTable(const std::vector<std::vector<TkvFormatterColumns*>>& Rows) {
    auto* T = Result.Make<TkvFormatterTable>();
    for (const auto& Cols : Rows) {
      auto* Row = Result.Make<TkvFormatterTableRow>();
      for (TkvFormatterColumns* C : Cols) {
        auto* Cell = Result.Make<TkvFormatterTableCell>();
        for (TkvDocItem* It : C->DocItems) {
          if (auto* G = AsGroup(It)) G->GroupInTable = true;
          Cell->DocItems.push_back(It);
        }
        Row->Cells.push_back(Cell);
      }
      T->Rows.push_back(Row);
    }
    return T;
  }

 private:
  static double ColRight(const TkvFormatterColumns* C) {
    return C->BoundingRect ? C->BoundingRect->Right() : C->MaxX;
  }

  TkvFormatterColumns* NewColumn(TkvDocItem* H) {
    auto* C = Work.Make<TkvFormatterColumns>();
    C->MinX = Rect(H).X;
    C->MaxX = Rect(H).Right();
    C->DocItems.push_back(H);
    return C;
  }

  void Place(TkvUnFormattedSection& S, TkvDocItem* H) {
    const TkVRectF& r = Rect(H);
    size_t Hit = S.Columns.size();
    for (size_t c = 0; c < S.Columns.size(); ++c) {
      const TkvFormatterColumns* C = S.Columns[c];
      if ((r.X >= C->MinX && r.X <= C->MaxX) || (r.X < C->MinX && r.Right() > C->MinX)) {
        Hit = c;
        break;
      }
    }
    if (Hit == S.Columns.size()) {
      S.Columns.push_back(NewColumn(H));
    } else {
      TkvFormatterColumns* C = S.Columns[Hit];
      // Groups arrive in (top, left) order, so a column's list stays sorted until another
      // column's groups are absorbed into it.
      bool Absorbed = false;
      while (Hit + 1 < S.Columns.size() && S.Columns[Hit + 1]->MinX <= r.Right()) {
        TkvFormatterColumns* Next = S.Columns[Hit + 1];
        for (TkvDocItem* G : Next->DocItems) C->DocItems.push_back(G);
        C->MaxX = Next->MinX;
        S.Columns.erase(S.Columns.begin() + static_cast<std::ptrdiff_t>(Hit + 1));
        Absorbed = true;
      }
      if (Absorbed) SortTopLeft(C->DocItems);
      C->DocItems.push_back(H);
      C->MinX = std::min(C->MinX, r.X);
      C->MaxX = std::max(C->MaxX, r.Right());
    }
    std::stable_sort(S.Columns.begin(), S.Columns.end(),
                     [](const TkvFormatterColumns* A, const TkvFormatterColumns* B) {
                       return A->MinX < B->MinX;
                     });
  }

  static void UpdateColumn(TkvFormatterColumns& C) {
    C.BoundingRect = std::make_unique<TkVRectF>(Enclosing(C.DocItems));
  }
  static void UpdateSection(TkvUnFormattedSection& S) {
    double L = kMinStart, T = kMinStart, Rr = kMaxStart, B = kMaxStart;
    for (TkvFormatterColumns* C : S.Columns) {
      if (!C->BoundingRect) continue;
      L = std::min(L, C->BoundingRect->X);
      T = std::min(T, C->BoundingRect->Y);
      Rr = std::max(Rr, C->BoundingRect->Right());
      B = std::max(B, C->BoundingRect->Bottom());
    }
    S.BoundingRect = std::make_unique<TkVRectF>(L, T, Rr - L, B - T);
  }

  TkvItemPool& Work;
  TkvItemPool& Result;
  bool RecognizeTables;
  TGrid Grid;
};

// Columns of vertical writing side by side come as rows of characters, one of each column;
// a word set sideways in a column, or a column running on below the others, stands apart
// from those rows and the alignment makes it a block of its own. Blocks made only of
// vertical writing whose spans overlap are one block again (G sorted by top, then left),
// so that its columns are read whole, each top down.
void JoinVerticalWriting(TkvItemRefs& G) {
  auto Vertical = [](TkvFormatterGroup* H) {
    if (!H || H->DocItems.empty() || !H->BoundingRect) return false;
    for (TkvDocItem* It : H->DocItems) {
      auto* L = AsLine(It);
      if (!L || !IsVerticalLine(*L)) return false;
    }
    return true;
  };
  TkvFormatterGroup* Block = nullptr;
  bool Joined = false;
  for (TkvDocItem*& It : G) {
    auto* H = AsGroup(It);
    if (!Vertical(H)) continue;
    const TkVRectF &B = Block ? *Block->BoundingRect : *H->BoundingRect, &R = *H->BoundingRect;
    if (!Block || R.X > B.Right() || R.Right() < B.X) {
      Block = H;
      continue;
    }
    for (TkvDocItem* L : H->DocItems) Block->DocItems.push_back(L);
    std::stable_sort(Block->DocItems.begin(), Block->DocItems.end(),
                     [](TkvDocItem* A, TkvDocItem* B) { return RectOf(A).Y < RectOf(B).Y; });
    Block->Left = Block->Right = 0;
    UpdateGroupGeometry(*Block);
    It = nullptr;
    Joined = true;
  }
  if (Joined) G.erase(std::remove(G.begin(), G.end(), nullptr), G.end());
}

// Tables drawn as grids of rules. Every run whose middle lies inside a grid leaves its line
// and goes to the cell it lies in, so the rows are the bands between the horizontal rules
// whatever the grouping by alignment made of them: a wrapped cell's lines stay in their
// cell, and a row's cells stay in their row. Groups that the table's text leaves with
// lines above and below the table are cut there. Returns one table section per grid
// that holds text, its rectangle the grid's.
class TRuledTables {
 public:
  TRuledTables(TkvItemPool& AWork, TBands& ABands) : Work(AWork), Bands(ABands) {}

  std::vector<TkvUnFormattedSection*> Take(TkvItemRefs& G, const std::vector<TkvRuledGrid>& Grids) {
    std::vector<TkvUnFormattedSection*> Out;
    if (Grids.empty()) return Out;
    Cells.assign(Grids.size(), {});
    for (size_t g = 0; g < Grids.size(); ++g)
      Cells[g].resize((Grids[g].Rows.size() - 1) * (Grids[g].Cols.size() - 1));
    IndexTops(Grids);
    bool Any = false;
    for (TkvDocItem* It : G) {
      auto* H = AsGroup(It);
      if (!H) continue;
      bool Changed = false;
      TkvItemRefs KeepLines;
      for (TkvDocItem* LI : H->DocItems) {
        auto* L = AsLine(LI);
        if (!L) {
          KeepLines.push_back(LI);
          continue;
        }
        TkvItemRefs Keep;
        for (TkvDocItem* E : L->DocItems) {
          if (TCellRef C = CellOf(Grids, RectOf(E)); C.Grid != SIZE_MAX) {
            Cells[C.Grid][C.Index].push_back({E, H});
            Any = true;
          } else {
            Keep.push_back(E);
          }
        }
        if (Keep.size() != L->DocItems.size()) {
          Changed = true;
          L->DocItems = std::move(Keep);
          if (L->DocItems.empty()) continue;
          UpdateLineGeometry(*L);
        }
        KeepLines.push_back(L);
      }
      if (Changed) {
        H->DocItems = std::move(KeepLines);
        if (!H->DocItems.empty()) Recompute(*H);
      }
    }
    if (!Any) return Out;
    G.erase(std::remove_if(G.begin(), G.end(),
                           [](TkvDocItem* It) {
                             auto* H = AsGroup(It);
                             return H && H->DocItems.empty();
                           }),
            G.end());
    CutAround(G, Grids);
    for (size_t g = 0; g < Grids.size(); ++g)
      if (TkvUnFormattedSection* S = Table(Grids[g], Cells[g])) Out.push_back(S);
    return Out;
  }

 private:
  struct TRun {
    TkvDocItem* Run;
    TkvFormatterGroup* From;
  };
  struct TCellRef {
    size_t Grid = SIZE_MAX, Index = 0;
  };

  static void Recompute(TkvFormatterGroup& H) {
    H.Left = H.Right = 0;
    UpdateGroupGeometry(H);
  }

  // The grids by their top rule (Tops ascending, ByTop their indexes in Grids), and the
  // lowest bottom among the grids up to each: the grids at a height are found without
  // visiting every grid of a page of many tables.
  void IndexTops(const std::vector<TkvRuledGrid>& Grids) {
    ByTop.resize(Grids.size());
    for (size_t g = 0; g < Grids.size(); ++g) ByTop[g] = g;
    std::sort(ByTop.begin(), ByTop.end(), [&Grids](size_t A, size_t B) {
      return Grids[A].Rows.front() < Grids[B].Rows.front();
    });
    Tops.clear();
    MaxBottom.clear();
    for (size_t g : ByTop) {
      Tops.push_back(Grids[g].Rows.front());
      MaxBottom.push_back(std::max(MaxBottom.empty() ? Grids[g].Rows.back() : MaxBottom.back(),
                                   Grids[g].Rows.back()));
    }
  }

  // The cell a run belongs to: the one holding the middle of its width at a third of its
  // height above the baseline (its body, not its descenders or accents); of grids that
  // overlap there, the first.
  TCellRef CellOf(const std::vector<TkvRuledGrid>& Grids, const TkVRectF& R) const {
    const double x = R.X + R.Width / 2, y = R.Y - R.Height / 3;
    TCellRef Found;
    // The grids whose top lies above y, latest top first, while one of them may reach y.
    for (size_t k = size_t(std::lower_bound(Tops.begin(), Tops.end(), y) - Tops.begin());
         k > 0 && MaxBottom[k - 1] > y; --k) {
      const size_t g = ByTop[k - 1];
      if (g >= Found.Grid) continue;
      const TkvRuledGrid& Gr = Grids[g];
      if (!(x > Gr.Cols.front() && x < Gr.Cols.back() && y > Gr.Rows.front() && y < Gr.Rows.back()))
        continue;
      const size_t r = static_cast<size_t>(std::upper_bound(Gr.Rows.begin(), Gr.Rows.end(), y) -
                                           Gr.Rows.begin()) - 1;
      const size_t c = static_cast<size_t>(std::upper_bound(Gr.Cols.begin(), Gr.Cols.end(), x) -
                                           Gr.Cols.begin()) - 1;
      Found = {g, r * (Gr.Cols.size() - 1) + c};
    }
    return Found;
  }

  // A group whose lines stand above and below a table (text before and after it that the
  // alignment put together) is cut at the table's top.
  static bool Crosses(const TkVRectF& R, const TkvRuledGrid& Gr, double Above, double Below) {
    return R.X < Gr.Cols.back() && R.Right() > Gr.Cols.front() && Above < Gr.Rows.front() &&
           Below > Gr.Rows.front();
  }
  void CutAround(TkvItemRefs& G, const std::vector<TkvRuledGrid>& Grids) {
    const size_t N = G.size();
    for (size_t i = 0; i < N; ++i) {
      auto* H = AsGroup(G[i]);
      if (!H || H->DocItems.size() < 2 || !H->BoundingRect) continue;
      TkvFormatterGroup* Cur = nullptr;
      const size_t Made = G.size();
      TkvItemRefs Keep{H->DocItems.front()};
      for (size_t k = 1; k < H->DocItems.size(); ++k) {
        const double Above = RectOf(H->DocItems[k - 1]).Y, Below = RectOf(H->DocItems[k]).Y;
        // Only a grid whose top lies between the two lines can cross there.
        const auto From = std::upper_bound(Tops.begin(), Tops.end(), Above);
        const auto To = std::lower_bound(From, Tops.end(), Below);
        for (auto T = From; T < To; ++T)
          if (Crosses(*H->BoundingRect, Grids[ByTop[size_t(T - Tops.begin())]], Above, Below)) {
            Cur = Work.Make<TkvFormatterGroup>();
            Cur->SelectedPoint = H->SelectedPoint;
            Cur->IsOpen = false;
            Cur->FillColor = H->FillColor;
            G.push_back(Cur);
            break;
          }
        (Cur ? Cur->DocItems : Keep).push_back(H->DocItems[k]);
      }
      if (Keep.size() == H->DocItems.size()) continue;
      H->DocItems = std::move(Keep);
      Recompute(*H);
      for (size_t j = Made; j < G.size(); ++j) Recompute(*AsGroup(G[j]));
    }
  }

  // A cell's runs as lines (baselines within 2 points share a line), one group.
  TkvFormatterGroup* CellGroup(std::vector<TRun>& Runs) {
    std::stable_sort(Runs.begin(), Runs.end(), [](const TRun& A, const TRun& B) {
      const TkVRectF &RA = RectOf(A.Run), &RB = RectOf(B.Run);
      if (std::fabs(RA.Y - RB.Y) >= 0.01) return RA.Y < RB.Y;
      return RA.X < RB.X;
    });
    auto* Cell = Work.Make<TkvFormatterGroup>();
    Cell->SelectedPoint = Runs.front().From->SelectedPoint;
    Cell->IsOpen = false;
    Cell->FillColor = Runs.front().From->FillColor;
    TkvFormatterLine* Line = nullptr;
    double Base = 0;
    for (const TRun& R : Runs) {
      const double Y = RectOf(R.Run).Y;
      if (!Line || Y - Base > 2.0) {
        if (Line) Finish(*Line);
        Line = Work.Make<TkvFormatterLine>();
        Cell->DocItems.push_back(Line);
        Base = Y;
      }
      Line->DocItems.push_back(R.Run);
    }
    Finish(*Line);
    Recompute(*Cell);
    return Cell;
  }
  static void Finish(TkvFormatterLine& L) {
    std::stable_sort(L.DocItems.begin(), L.DocItems.end(),
                     [](TkvDocItem* A, TkvDocItem* B) { return RectOf(A).X < RectOf(B).X; });
    UpdateLineGeometry(L);
  }

  TkvUnFormattedSection* Table(const TkvRuledGrid& Gr, std::vector<std::vector<TRun>>& Grid) {
    const size_t K = Gr.Cols.size() - 1;
    std::vector<std::vector<TkvFormatterColumns*>> Rows;
    bool Text = false;
    for (size_t r = 0; r + 1 < Gr.Rows.size(); ++r) {
      Rows.emplace_back();
      for (size_t c = 0; c < K; ++c) {
        auto* Col = Work.Make<TkvFormatterColumns>();
        if (std::vector<TRun>& Runs = Grid[r * K + c]; !Runs.empty()) {
          Col->DocItems.push_back(CellGroup(Runs));
          Text = true;
        }
        Rows.back().push_back(Col);
      }
    }
    if (!Text) return nullptr;
    auto* S = Work.Make<TkvUnFormattedSection>();
    auto* C = Work.Make<TkvFormatterColumns>();
    C->DocItems.push_back(Bands.MakeTable(Rows));
    S->Columns.push_back(C);
    S->MayBeTable = true;
    S->BoundingRect = std::make_unique<TkVRectF>(Gr.Cols.front(), Gr.Rows.front(),
                                                 Gr.Cols.back() - Gr.Cols.front(),
                                                 Gr.Rows.back() - Gr.Rows.front());
    return S;
  }

  TkvItemPool& Work;
  TBands& Bands;
  std::vector<std::vector<std::vector<TRun>>> Cells;
  std::vector<size_t> ByTop;
  std::vector<double> Tops, MaxBottom;
};

}  // namespace

void TkvColumnAndTableAnalyzer::Analyze(const TkvPageMargins* APageMargin, double APageWidth,
                                        double APageHight, TkvDataCollection* AAdditionalInfo) {
  StorePage(APageMargin, APageWidth, APageHight);
  TkvItemRefs G;
  for (TkvDocItem* It : FUnFormattedData->Collection)
    if (auto* Gr = AsGroup(It); Gr && Gr->BoundingRect) G.push_back(Gr);
  if (G.empty()) return;
  const TkvPageData* Page = AAdditionalInfo && !AAdditionalInfo->Collection.empty()
                                ? dynamic_cast<TkvPageData*>(AAdditionalInfo->Collection.front())
                                : nullptr;
  TBands Bands(*FPools.Work, *FPools.Result, RecognizeTables);
  std::vector<TkvUnFormattedSection*> Ruled;
  if (RecognizeTables && Page) {
    TRuledTables Tables(*FPools.Work, Bands);
    Ruled = Tables.Take(G, FindRuledGrids(Page));
  }
  if (Page) SplitGroupsAtBoxesAndRules(G, Page, *FPools.Work, APageWidth, APageHight);
  SortTopLeft(G);
  JoinVerticalWriting(G);

  // The rows above a ruled table, the table, the rows below it: bands on either side of a
  // table never merge across it.
  std::vector<TkvUnFormattedSection*> Ss;
  {
    const std::vector<TRow> Rows = BuildRows(G);
    size_t r = 0;
    for (TkvUnFormattedSection* T : Ruled) {
      std::vector<TRow> Before;
      for (; r < Rows.size() && Rect(Rows[r].Groups.front()).Y < T->BoundingRect->Y; ++r)
        Before.push_back(Rows[r]);
      for (TkvUnFormattedSection* S : Bands.Columns(Before, false)) Ss.push_back(S);
      Ss.push_back(T);
    }
    const std::vector<TRow> After(Rows.begin() + static_cast<std::ptrdiff_t>(r), Rows.end());
    for (TkvUnFormattedSection* S : Bands.Columns(After, false)) Ss.push_back(S);
  }

  // Tables and side-by-side blocks inside the columns of ordinary bands.
  for (TkvUnFormattedSection* S : Ss) {
    if (S->MayBeTable) continue;
    for (TkvFormatterColumns* C : S->Columns) {
      TkvItemRefs Items = C->DocItems;
      SortTopLeft(Items);
      std::vector<TkvUnFormattedSection*> Inner = Bands.Columns(BuildRows(Items), true);
      C->DocItems.clear();
      for (TkvUnFormattedSection* I : Inner) {
        if (I->MayBeTable) {
          for (TkvDocItem* It : I->Columns.front()->DocItems) C->DocItems.push_back(It);
        } else if (I->Columns.size() < 2 || !RecognizeTables) {
          for (TkvFormatterColumns* IC : I->Columns)
            for (TkvDocItem* It : IC->DocItems) C->DocItems.push_back(It);
        } else {
          std::vector<std::vector<TkvFormatterColumns*>> One{I->Columns};
          C->DocItems.push_back(Bands.MakeTable(One));
        }
      }
    }
  }

  // Consecutive single-column bands become one.
  size_t i = 0;
  while (i + 1 < Ss.size()) {
    if (Ss[i]->Columns.size() == 1 && Ss[i + 1]->Columns.size() == 1) {
      for (TkvDocItem* It : Ss[i + 1]->Columns.front()->DocItems)
        Ss[i]->Columns.front()->DocItems.push_back(It);
      Ss.erase(Ss.begin() + static_cast<std::ptrdiff_t>(i + 1));
      continue;
    }
    ++i;
  }
  for (TkvUnFormattedSection* S : Ss) FFormattedData->Collection.push_back(S);
}

}  // namespace vellumo::kvconv
