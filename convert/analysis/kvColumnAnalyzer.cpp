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
    const size_t K = S.Columns.size();
    if (K < 2) return Out;
    Lines.clear();
    size_t Flowing = 0;
    for (size_t c = 0; c < K; ++c) {
      const size_t First = Lines.size();
      for (TkvDocItem* It : S.Columns[c]->DocItems) {
        auto* G = AsGroup(It);
        if (!G) return Out;  // only blocks of lines are redistributed, so nothing is lost
        for (TkvDocItem* L : G->DocItems) {
          auto* Line = AsLine(L);
          if (!Line || !Line->BoundingRect) return Out;
          Lines.push_back({Line->BoundingRect->Y, c, Line, G});
        }
      }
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
    if (Flowing == K) return Out;
    std::stable_sort(Lines.begin(), Lines.end(),
                     [](const TLine& A, const TLine& B) { return A.Base < B.Base; });

    // Row starts: clusters of baselines that enough columns share.
    const size_t Need = std::max<size_t>(2, (K + 1) / 2);
    std::vector<size_t> Seen(K, SIZE_MAX), RowOfLine(Lines.size(), 0);
    std::vector<bool> InRowStart(K, false);
    size_t Row = 0, Starts = 0;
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
        if (Starts > 0) ++Row;
        ++Starts;
        for (size_t k = i; k < j; ++k) InRowStart[Lines[k].Col] = true;
      }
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

  TkvItemPool& Work;
  std::vector<TLine> Lines;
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

}  // namespace

void TkvColumnAndTableAnalyzer::Analyze(const TkvPageMargins* APageMargin, double APageWidth,
                                        double APageHight, TkvDataCollection* AAdditionalInfo) {
  StorePage(APageMargin, APageWidth, APageHight);
  TkvItemRefs G;
  for (TkvDocItem* It : FUnFormattedData->Collection)
    if (auto* Gr = AsGroup(It); Gr && Gr->BoundingRect) G.push_back(Gr);
  if (G.empty()) return;
  if (AAdditionalInfo && !AAdditionalInfo->Collection.empty())
    SplitGroupsAtBoxesAndRules(G, dynamic_cast<TkvPageData*>(AAdditionalInfo->Collection.front()),
                               *FPools.Work, APageWidth, APageHight);
  SortTopLeft(G);

  TBands Bands(*FPools.Work, *FPools.Result, RecognizeTables);
  std::vector<TkvUnFormattedSection*> Ss = Bands.Columns(BuildRows(G), false);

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
