// Paragraphs: where a group's lines break, each paragraph's alignment, indents, spacing
// and tab stops, the tables' cell widths, and spacer paragraphs for vertical gaps.
#include <algorithm>
#include <cmath>

#include "convert/analysis/kvAnalyzer.h"

namespace vellumo::kvconv {

namespace analysis {

// Chinese and Japanese characters: their writing puts no blanks between words, so lines
// (and the characters of a vertical column, each a line of its own) join without one.
bool IsUnspaced(char16_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// A run set sideways in a column of vertical writing (a Latin word turned by a right
// angle): two characters or more whose boxes stand one under the other, not side by side.
bool IsTurnedRun(const TkvTextElement& T) {
  const std::vector<TkVRectF>& B = T.CharBoundingRect;
  if (B.size() < 2 || B.size() != T.Text.size()) return false;
  for (size_t k = 1; k < B.size(); ++k)
    if (std::fabs(B[k].X - B[k - 1].X) >= 1 || B[k].Y < B[k - 1].Y + B[k - 1].Height / 2)
      return false;
  return true;
}

// A run that is a piece of vertical writing: one or two Chinese or Japanese characters
// (blanks aside), or a run turned by a right angle.
bool IsVerticalPiece(const TkvTextElement& T) {
  size_t Chars = 0;
  for (char16_t c : T.Text) {
    if (c == u' ') continue;
    if (!IsUnspaced(c)) return IsTurnedRun(T);
    ++Chars;
  }
  return Chars > 0 && Chars <= 2;
}

bool IsVerticalLine(const TkvFormatterLine& L) {
  if (L.DocItems.empty()) return false;
  for (TkvDocItem* It : L.DocItems) {
    auto* T = AsText(It);
    if (!T || !IsVerticalPiece(*T)) return false;
  }
  return true;
}

}  // namespace analysis

using namespace analysis;

namespace {

bool Close(double A, double B) { return std::fabs(A - B) <= 3.1; }

// Points to the stored indent unit (pixels at 96 per inch).
double IndentOf(double Points) { return RoundEven(Points / 72 / 15 * 1440); }

struct TLineInfo {
  TkvFormatterLine* L;
  double X, Y, H, W;
  double Right() const { return X + W; }
  double Center() const { return X + W / 2; }
  double Top() const { return Y - H; }
};

TLineInfo Info(TkvFormatterLine* L) {
  const TkVRectF& R = RectOf(L);
  return TLineInfo{L, R.X, R.Y, R.Height, R.Width};
}

std::vector<TkvTextElement*> TextsOf(TkvFormatterLine* L) {
  std::vector<TkvTextElement*> Out;
  for (TkvDocItem* It : L->DocItems)
    if (auto* T = AsText(It)) Out.push_back(T);
  return Out;
}

double ElX(TkvDocItem* It) { return RectOf(It).X; }

// m or o lines up with l the way rows of a table or a list do.
bool RowLike(TkvFormatterLine* L, TkvFormatterLine* M, TkvFormatterLine* O) {
  if (L->DocItems.size() < 2) return false;
  const double E0 = ElX(L->DocItems[0]), E1 = ElX(L->DocItems[1]);
  auto Matches = [&](TkvFormatterLine* N) {
    if (!N || N->DocItems.empty()) return false;
    const double N0 = ElX(N->DocItems[0]);
    if (Close(N0, E1)) return true;
    return N->DocItems.size() >= 2 && Close(N0, E0) && Close(ElX(N->DocItems[1]), E1);
  };
  return Matches(M) || Matches(O);
}

// The line's first font and whether every element shares it (an element counts as
// different only when name, size and style all differ).
const TkvFont* LineFont(TkvFormatterLine* L, bool& Uniform) {
  Uniform = true;
  const TkvFont* First = nullptr;
  bool Seen = false;
  for (TkvTextElement* T : TextsOf(L)) {
    if (!Seen) {
      First = T->Font.get();
      Seen = true;
      continue;
    }
    const TkvFont* F = T->Font.get();
    if (First && F && F->Name != First->Name && F->Size != First->Size &&
        !(F->Style == First->Style))
      Uniform = false;
  }
  return First;
}

// Lines of vertical writing (one or two Chinese or Japanese characters each, or a turned
// run), stacked over one another (their centres within 3 points), at least three of them.
bool IsVerticalColumn(const std::vector<TkvFormatterLine*>& Lines) {
  if (Lines.size() < 3) return false;
  const double C0 = RectOf(Lines.front()).X + RectOf(Lines.front()).Width / 2;
  for (TkvFormatterLine* L : Lines) {
    const std::vector<TkvTextElement*> Texts = TextsOf(L);
    if (!(Texts.size() == 1 && IsTurnedRun(*Texts.front()))) {
      size_t Chars = 0;
      for (TkvTextElement* T : Texts)
        for (char16_t c : T->Text) {
          if (c == u' ') continue;
          if (!IsUnspaced(c)) return false;
          ++Chars;
        }
      if (Chars == 0 || Chars > 2) return false;
    }
    const TkVRectF& R = RectOf(L);
    if (std::fabs(R.X + R.Width / 2 - C0) > 3) return false;
  }
  return true;
}

// Columns of vertical writing side by side: the page's rows then hold one character (or
// two) of each column, spaced a column apart. When every run of the lines is one or two
// Chinese or Japanese characters, the runs' centres fall on at least two columns (within
// 3 points), no line holds two runs of one column and some column has three runs or more,
// Cols receives one column a paragraph, right to left (their reading order), each a line a
// run from the top down, made in Pool.
bool VerticalColumns(const std::vector<TkvFormatterLine*>& Lines, TkvItemPool& Pool,
                     std::vector<std::vector<TkvFormatterLine*>>& Cols) {
  if (Lines.size() < 3) return false;
  struct TRun {
    TkvTextElement* T;
    TkvFormatterLine* L;
    double Centre;
  };
  std::vector<TRun> Runs;
  bool Several = false;
  for (TkvFormatterLine* L : Lines) {
    const std::vector<TkvTextElement*> Texts = TextsOf(L);
    if (Texts.size() != L->DocItems.size()) return false;  // pictures or other items
    Several = Several || Texts.size() > 1;
    for (TkvTextElement* T : Texts) {
      if (!IsVerticalPiece(*T) || !T->BoundingRect) return false;
      Runs.push_back(TRun{T, L, T->BoundingRect->X + T->BoundingRect->Width / 2});
    }
  }
  if (!Several) return false;
  std::vector<size_t> Order(Runs.size());
  for (size_t i = 0; i < Order.size(); ++i) Order[i] = i;
  std::sort(Order.begin(), Order.end(),
            [&](size_t a, size_t b) { return Runs[a].Centre > Runs[b].Centre; });
  // Columns right to left: runs whose centres lie within 3 points of the column's first.
  std::vector<std::vector<size_t>> Members;
  double Start = 0;
  for (size_t i : Order) {
    if (Members.empty() || Start - Runs[i].Centre > 3) {
      Members.emplace_back();
      Start = Runs[i].Centre;
    }
    Members.back().push_back(i);
  }
  if (Members.size() < 2) return false;
  size_t Longest = 0;
  for (std::vector<size_t>& M : Members) {
    std::sort(M.begin(), M.end(), [&](size_t a, size_t b) {
      return Runs[a].T->BoundingRect->Y < Runs[b].T->BoundingRect->Y;
    });
    for (size_t k = 1; k < M.size(); ++k)
      if (Runs[M[k]].L == Runs[M[k - 1]].L) return false;  // two runs of a line in one column
    Longest = std::max(Longest, M.size());
  }
  if (Longest < 3) return false;
  for (const std::vector<size_t>& M : Members) {
    std::vector<TkvFormatterLine*> Col;
    for (size_t i : M) {
      auto* L = Pool.Make<TkvFormatterLine>();
      L->BreakType = Runs[i].L->BreakType;
      L->DocItems.push_back(Runs[i].T);
      UpdateLineGeometry(*L);
      Col.push_back(L);
    }
    Cols.push_back(std::move(Col));
  }
  return true;
}

std::vector<TkvFormatterLine*> LinesOf(TkvFormatterGroup* G) {
  std::vector<TkvFormatterLine*> Lines;
  for (TkvDocItem* It : G->DocItems)
    if (auto* L = AsLine(It); L && L->BoundingRect) Lines.push_back(L);
  return Lines;
}

bool EndsWithBreakable(const std::u16string& S) {
  if (S.empty()) return true;
  const char16_t C = S.back();
  return C == u' ' || C == u'-' || C == 0x00AD || C == 0x2010 || C == u'\t';
}

// The width of the longest word in a group's lines (each run's width shared out over its
// characters).
double LongestWord(TkvDocItem* Item) {
  auto* G = AsGroup(Item);
  if (!G) return 0;
  double Best = 0;
  for (TkvDocItem* It : G->DocItems) {
    auto* L = AsLine(It);
    if (!L) continue;
    for (TkvTextElement* T : TextsOf(L)) {
      if (!T->BoundingRect || T->Text.empty()) continue;
      const double Per = T->BoundingRect->Width / static_cast<double>(T->Text.size());
      size_t Run = 0;
      for (char16_t c : T->Text) {
        Run = c == u' ' || c == u'\t' || c == 0xA0 ? 0 : Run + 1;
        Best = std::max(Best, Per * static_cast<double>(Run));
      }
    }
  }
  return Best;
}

class TParagraphs {
 public:
  TParagraphs(TkvItemPool& AResult, const TkvPageMargins& AMargin, double APageWidth)
      : Result(AResult), Margin(AMargin), PageWidth(APageWidth) {}

  TkvFormatterParagraph* Spacer(double Gap, double SpaceAfter) {
    auto* P = Result.Make<TkvFormatterParagraph>();
    P->SpaceBefore = RoundEven(Gap);
    P->SpaceAfter = SpaceAfter;
    P->LineSpacing = 14.0;
    return P;
  }

  TkvFormatterParagraph* Empty() {
    auto* P = Result.Make<TkvFormatterParagraph>();
    P->LineSpacing = 0;
    P->SpaceBefore = 0;
    P->SpaceAfter = 0;
    return P;
  }

  // A group's lines as paragraphs between the limits X1 and X2; Own is set for table
  // cells and multi-column sections (the limits are used as given).
  void FromGroup(TkvFormatterGroup* G, double X1, double X2, bool Own, TkvItemRefs& Out) {
    double Width;
    if (Own) {
      Width = X2 - X1;
    } else {
      X1 = Margin.Left;
      X2 = PageWidth - Margin.Right;
      Width = PageWidth - Margin.Left - Margin.Right;
    }
    const double W40 = 0.4 * Width;
    std::vector<TkvFormatterLine*> Lines = LinesOf(G);

    std::vector<std::vector<TkvFormatterLine*>> Done;
    std::vector<TkvFormatterLine*> Cur;
    double W65 = 0, Ratio = -1, RatioPrev = -1;
    auto Finish = [&]() {
      if (!Cur.empty()) Done.push_back(std::move(Cur));
      Cur.clear();
    };
    auto Start = [&](TkvFormatterLine* L, double LW) {
      Cur.push_back(L);
      W65 = 0.65 * LW;
      if (LW < W40) {
        Finish();
        W65 = 0;
      }
    };
    // A column of vertical writing: every character, or every two, is a line of its own;
    // the column reads top down as one paragraph.
    // Several such columns side by side each read top down, from the right one on.
    const bool Columns = IsVerticalColumn(Lines) ? (Cur = Lines, true)
                                                 : VerticalColumns(Lines, Result, Done);
    for (size_t i = Columns ? Lines.size() : 0; i < Lines.size(); ++i) {
      TkvFormatterLine* L = Lines[i];
      TkvFormatterLine* M = i > 0 ? Lines[i - 1] : nullptr;
      TkvFormatterLine* O = i + 1 < Lines.size() ? Lines[i + 1] : nullptr;
      const TLineInfo l = Info(L);
      RatioPrev = Ratio;
      double S = 0;
      for (TkvTextElement* T : TextsOf(L))
        if (T->Font) S = std::max<double>(S, T->Font->Size);
      if (S == 0) S = 11;
      if (O) {
        const TLineInfo o = Info(O);
        Ratio = (o.Top() - l.Top()) / S;
      }
      if (Cur.empty()) {
        Start(L, l.W);
        continue;
      }
      W65 = std::max(W65, 0.65 * l.W);
      const TLineInfo m = Info(M);
      if (Cur.size() > 1 && l.X < m.X - 2 && Close(l.X, Info(Cur.front()).X)) {
        Finish();
        Start(L, l.W);
        continue;
      }
      if (m.W >= W65 && !RowLike(L, M, O)) {
        bool UM, UL;
        const TkvFont* FM = LineFont(M, UM);
        const TkvFont* FL = LineFont(L, UL);
        bool Break;
        if (UM && UL && FM && FL)
          Break = std::abs(FM->Size - FL->Size) > 1 || FM->Name != FL->Name ||
                  !(FM->Style == FL->Style);
        else
          Break = FM && FL && FM->Name == "Arial" && FM->Size == 1 && FL->Name == "Arial" &&
                  FL->Size == 1;
        if (Break) {
          Finish();
          Start(L, l.W);
          continue;
        }
        Cur.push_back(L);
        if (!(std::fabs(RatioPrev - Ratio) <= 0.5 && l.W >= W40 && l.W >= W65)) {
          Finish();
          W65 = 0;
        }
        continue;
      }
      Finish();
      Start(L, l.W);
    }
    Finish();

    for (size_t p = 0; p < Done.size(); ++p) {
      const double NextTop = p + 1 < Done.size() ? Info(Done[p + 1].front()).Top() : 0;
      Out.push_back(Make(Done[p], X1, X2, NextTop));
    }
  }

  // Cell widths and the indent of a table; Left is the edge the indent is measured from.
  // A cell runs from a drawn vertical rule to the next where the page has them (between
  // one column's text and the next), else from halfway between the columns' texts; no
  // column is narrower than its longest word with the cell's padding on either side, so a
  // word processor never breaks a word inside a cell.
  void LayoutTable(TkvFormatterTable& T, double Left) {
    size_t Cols = 0;
    for (TkvFormatterTableRow* R : T.Rows) Cols = std::max(Cols, R->Cells.size());
    if (Cols == 0) return;
    std::vector<double> MaxRight(Cols, kMaxStart), MinLeft(Cols, kMinStart), Word(Cols, 0);
    double Top = kMinStart, Bottom = kMaxStart;
    for (TkvFormatterTableRow* R : T.Rows)
      for (size_t i = 0; i < R->Cells.size(); ++i)
        for (TkvDocItem* It : R->Cells[i]->DocItems) {
          const TkVRectF& G = RectOf(It);
          MaxRight[i] = std::max(MaxRight[i], G.Right());
          MinLeft[i] = std::min(MinLeft[i], G.X);
          Top = std::min(Top, G.Y);
          Bottom = std::max(Bottom, G.Bottom());
          Word[i] = std::max(Word[i], LongestWord(It));
        }
    // Columns that no row fills take their neighbour's edge.
    for (size_t i = 0; i < Cols; ++i) {
      if (MinLeft[i] != kMinStart) continue;
      MinLeft[i] = i > 0 ? MaxRight[i - 1] : 0;
      MaxRight[i] = MinLeft[i];
    }
    // The rules that run through the table's rows.
    std::vector<double> Rules;
    for (const TVRule& V : VRules)
      if (V.Top <= Bottom && V.Bottom >= Top) Rules.push_back(V.X);
    std::sort(Rules.begin(), Rules.end());
    auto RuleIn = [&](double Lo, double Hi, double Aim) {
      double Best = kMinStart;
      for (double X : Rules)
        if (X >= Lo && X <= Hi && std::fabs(X - Aim) < std::fabs(Best - Aim)) Best = X;
      return Best;
    };
    constexpr double kPadding = 6;  // the most a cell's text is kept from its edge
    std::vector<double> Edge(Cols + 1);
    // The outer rules: the nearest beyond the outer texts (a short entry may stand far
    // from its column's far rule).
    Edge[0] = RuleIn(kMaxStart, MinLeft[0], MinLeft[0]);
    if (Edge[0] == kMinStart) Edge[0] = MinLeft[0];
    for (size_t i = 0; i + 1 < Cols; ++i) {
      const double Mid = MaxRight[i] + (MinLeft[i + 1] - MaxRight[i]) / 2;
      const double R = RuleIn(std::min(MaxRight[i], MinLeft[i + 1]) - 1,
                              std::max(MaxRight[i], MinLeft[i + 1]) + 1, Mid);
      Edge[i + 1] = R != kMinStart ? R : Mid;
    }
    Edge[Cols] = RuleIn(MaxRight[Cols - 1], kMinStart, MaxRight[Cols - 1]);
    if (Edge[Cols] == kMinStart) Edge[Cols] = MaxRight[Cols - 1];
    // Widths: the edges found, never below the longest word and the padding around it
    // (the nearer of the text's distances from the two edges, as right-aligned text stands
    // far from the left one; at most 6 points), with a little room for a word processor's
    // own font metrics.
    std::vector<double> Width(Cols);
    for (size_t i = 0; i < Cols; ++i) {
      const double Pad = std::clamp(std::min(MinLeft[i] - Edge[i], Edge[i + 1] - MaxRight[i]),
                                    0.0, kPadding);
      Width[i] = std::max(Edge[i + 1] - Edge[i], Word[i] * 1.05 + 2 * Pad + 2);
    }
    T.Indent = Edge[0] - Left;
    for (TkvFormatterTableRow* R : T.Rows)
      for (size_t i = 0; i < R->Cells.size(); ++i) {
        // A row with fewer cells: its last cell reaches the table's right edge.
        double W = Width[i];
        if (i + 1 == R->Cells.size())
          for (size_t k = i + 1; k < Cols; ++k) W += Width[k];
        R->Cells[i]->Width = W;
      }
    // Each cell's groups become paragraphs between the cell's edges.
    for (TkvFormatterTableRow* R : T.Rows) {
      double CellLeft = Edge[0];
      for (TkvFormatterTableCell* C : R->Cells) {
        const double CellRight = CellLeft + C->Width;
        TkvItemRefs Paras;
        for (TkvDocItem* It : C->DocItems)
          if (auto* G = AsGroup(It)) FromGroup(G, CellLeft, CellRight, true, Paras);
        C->DocItems = std::move(Paras);
        CellLeft = CellRight;
      }
    }
    T.Margin = TkvPageMargins();
  }

  // A drawn vertical rule of the page: its x and the heights it runs between.
  struct TVRule {
    double X, Top, Bottom;
  };
  std::vector<TVRule> VRules;

 private:
  TkvFormatterParagraph* Make(const std::vector<TkvFormatterLine*>& Ls, double x1, double x2,
                              double N) {
    auto* P = Result.Make<TkvFormatterParagraph>();
    const size_t n = Ls.size();
    std::vector<TLineInfo> L;
    for (TkvFormatterLine* Line : Ls) L.push_back(Info(Line));
    double h = kMinStart, g = kMaxStart, f = 0;
    bool Left = false, Right = false, Centred = false, Justified = false;
    if (n >= 3) {
      f = -1e300;
      for (size_t i = 1; i + 1 < n; ++i) {
        h = std::min(h, L[i].X);
        g = std::max(g, L[i].Right());
        const double r = L[i].H != 0 ? (L[i + 1].Top() - L[i].Top()) / L[i].H : 1;
        f = std::max(f, r);
      }
      const double Mid = h + (g - h) / 2;
      Left = Right = Centred = true;
      for (size_t i = 1; i + 1 < n; ++i) {
        Left = Left && Close(L[i].X, h);
        Right = Right && Close(L[i].Right(), g);
        Centred = Centred && Close(L[i].Center(), Mid);
      }
      if (n == 3 && Left && Right && Centred) {
        Centred = Close(L[2].Center(), L[1].Center());
        if (!Close(L[2].X, L[1].X)) {
          Right = Close(L[2].Right(), L[1].Right());
          Left = false;
        }
      }
      Justified = Left && Right && Centred;
    } else if (n == 1) {
      h = L[0].X;
      g = L[0].Right();
      f = 1;
      if (Close(x1, h))
        Left = true;
      else if (Close(x2, g))
        Right = true;
      else if (Close(L[0].Center(), (x1 + x2) / 2))
        Centred = true;
    } else if (n == 2) {
      h = std::min(L[0].X, L[1].X);
      g = std::max(L[0].Right(), L[1].Right());
      f = L[0].H != 0 ? (L[1].Top() - L[0].Top()) / L[0].H : 1;
      if (Close(L[0].Center(), L[1].Center())) {
        if (Close(x1, L[0].X))
          Justified = true;
        else
          Centred = true;
      } else if (Close(L[1].X, L[0].X)) {
        Left = true;
      } else if (Close(L[1].Right(), L[0].Right())) {
        Right = true;
      }
    }
    if (Left && Right && Centred) Justified = true;
    P->HAlignment = Justified ? haJustify
                    : Left    ? haLeft
                    : Centred ? haCenter
                    : Right   ? haRight
                              : haLeft;
    if (n == 2) h = L[1].X;
    const bool HasLeft =
        n >= 2 || (n == 1 && (P->HAlignment == haLeft || P->HAlignment == haJustify));
    if (HasLeft && x1 != kMinStart && h != kMinStart) P->LeftIndent = IndentOf(h - x1);
    const bool HasRight = n >= 2 || (n == 1 && P->HAlignment == haRight);
    if (HasRight && x2 != kMaxStart && g != kMaxStart) P->RightIndent = IndentOf(x2 - g);
    if (n >= 2 && std::fabs(L[0].X - h) > 10 && L[0].X != kMinStart && h != kMinStart)
      P->FirstLineIndent = IndentOf(L[0].X - h);
    // Line spacing in 240ths of a line; heights of 0 give single spacing.
    if (!std::isfinite(f)) f = 1;
    const double k = RoundEven(f);
    f -= 0.24 * k;
    if (f < 1) f = 1;
    P->LineSpacing = RoundEven(f * 240);
    P->SpaceAfter = 0;
    if (N != 0) P->SpaceAfter = std::max(0.0, RoundEven(N - L[n - 1].Y));
    P->SpaceBefore = 0;

    const double TabBase = x1 == 0 ? Margin.Left : x1;
    for (size_t li = 0; li < n; ++li) {
      std::vector<TkvTextElement*> Ts = TextsOf(Ls[li]);
      std::u16string LineText;
      for (TkvTextElement* T : Ts) LineText += T->Text;
      const bool Rtl = IsRightToLeftText(LineText);
      if (P->HAlignment != haJustify && !Rtl) AddTabs(Ts, TabBase, *P);
      KeepRunsApart(Ts);
      if (Rtl) {
        // A right-to-left line is drawn in visual order: its runs and their characters are
        // put in reading order (the blank that kept a run apart from the next comes first).
        std::reverse(Ts.begin(), Ts.end());
        for (TkvTextElement* T : Ts) T->Text = VisualToLogical(T->Text);
      }
      // Lines of one paragraph flow into each other: a blank keeps the last word of a line
      // apart from the first word of the next.
      if (li > 0 && !Ts.empty() && !P->DocItems.empty()) {
        auto* Prev = AsText(P->DocItems.back());
        if (Prev && !EndsWithBreakable(Prev->Text) && !Ts.front()->Text.empty() &&
            Ts.front()->Text.front() != u' ' &&
            !(IsUnspaced(Prev->Text.back()) && IsUnspaced(Ts.front()->Text.front())))
          Prev->Text.push_back(u' ');
      }
      for (TkvTextElement* T : Ts) {
        for (char16_t& c : T->Text)
          if (c < 32) c = u' ';
        P->DocItems.push_back(T);
      }
    }
    auto* Br = Result.Make<TkvTextElement>();
    Br->TextBreak = btLine;
    P->DocItems.push_back(Br);
    return P;
  }

  // Runs of one line that stand more than a blank apart without a tab between them (a list
  // label and its text, words of a justified line) are kept apart by a blank, as the blanks
  // inside runs are restored: written one after the other they ran into one word.
  static void KeepRunsApart(const std::vector<TkvTextElement*>& Ts) {
    for (size_t i = 1; i < Ts.size(); ++i) {
      TkvTextElement* Pv = Ts[i - 1];
      TkvTextElement* E = Ts[i];
      if (E->TextBreak == btTab || Pv->Text.empty() || E->Text.empty() ||
          Pv->Text.back() == u' ' || E->Text.front() == u' ')
        continue;
      const double b = std::min(BlankWidth(Pv->Font.get()), BlankWidth(E->Font.get()));
      if (RectOf(E).X - RectOf(Pv).Right() > b) Pv->Text.push_back(u' ');
    }
  }

  void AddTabs(const std::vector<TkvTextElement*>& Ts, double Base, TkvFormatterParagraph& P) {
    for (size_t i = 1; i < Ts.size(); ++i) {
      TkvTextElement* Pv = Ts[i - 1];
      TkvTextElement* E = Ts[i];
      const double b = std::min(BlankWidth(Pv->Font.get()), BlankWidth(E->Font.get()));
      const double ELeft = RectOf(E).X;
      if (std::fabs(ELeft - RectOf(Pv).Right()) > 2 * b) {
        E->TextBreak = btTab;
        auto* Tab = Result.Make<TkvFormatterTab>();
        Tab->Position = ELeft - Base;
        P.Tabs.push_back(Tab);
      }
    }
  }

  TkvItemPool& Result;
  const TkvPageMargins& Margin;
  double PageWidth;
};

// Top and bottom of a column item: a group, or a table through its cells' groups.
void Extent(TkvDocItem* It, double& Top, double& Bottom, double& Left, double& Right) {
  Top = kMinStart, Bottom = kMaxStart, Left = kMinStart, Right = kMaxStart;
  auto Add = [&](TkvDocItem* G) {
    const TkVRectF& R = RectOf(G);
    Top = std::min(Top, R.Y);
    Bottom = std::max(Bottom, R.Bottom());
    Left = std::min(Left, R.X);
    Right = std::max(Right, R.Right());
  };
  if (auto* T = dynamic_cast<TkvFormatterTable*>(It)) {
    for (TkvFormatterTableRow* R : T->Rows)
      for (TkvFormatterTableCell* C : R->Cells)
        for (TkvDocItem* G : C->DocItems) Add(G);
  } else {
    Add(It);
  }
}

}  // namespace

void TkvParagraphAnalyzer::Analyze(const TkvPageMargins* APageMargin, double APageWidth,
                                   double APageHight, TkvDataCollection* AAdditionalInfo) {
  StorePage(APageMargin, APageWidth, APageHight);
  TParagraphs Paras(*FPools.Result, FPageMargin, FPageWidth);
  // The page's drawn vertical rules give the tables their cell edges.
  if (AAdditionalInfo && !AAdditionalInfo->Collection.empty())
    if (auto* Page = dynamic_cast<TkvPageData*>(AAdditionalInfo->Collection.front()))
      for (TkvDocItem* It : Page->DocItems)
        if (auto* P = dynamic_cast<TkvFormatterPathElements*>(It); P && P->BoundingRect) {
          const TkVRectF& R = *P->BoundingRect;
          if (R.Height > 6 && R.Width <= 6)
            Paras.VRules.push_back({R.X + R.Width / 2, R.Y, R.Bottom()});
          else if (R.Height > 6 && R.Width > 6) {
            // A box's sides bound the cells it holds.
            Paras.VRules.push_back({R.X, R.Y, R.Bottom()});
            Paras.VRules.push_back({R.Right(), R.Y, R.Bottom()});
          }
        }
  for (TkvDocItem* It : FUnFormattedData->Collection) {
    auto* S = dynamic_cast<TkvUnFormattedSection*>(It);
    if (!S) continue;
    const bool Multi = S->Columns.size() > 1;
    // The section's rectangle over every group, those in table cells included.
    double RTop = kMinStart;
    for (TkvFormatterColumns* C : S->Columns)
      for (TkvDocItem* I : C->DocItems) {
        double T, B, L, R;
        Extent(I, T, B, L, R);
        RTop = std::min(RTop, T);
      }
    if (Multi) {
      for (TkvFormatterColumns* C : S->Columns) {
        C->MinX = kMinStart;
        C->MaxX = kMaxStart;
        for (TkvDocItem* I : C->DocItems) {
          double T, B, L, R;
          Extent(I, T, B, L, R);
          C->MinX = std::min(C->MinX, L);
          C->MaxX = std::max(C->MaxX, R);
        }
      }
      for (size_t j = 0; j < S->Columns.size(); ++j) {
        auto* W = FPools.Result->Make<TkvFormatterWordColumns>();
        W->Width = S->Columns[j]->MaxX - S->Columns[j]->MinX;
        W->space = j + 1 < S->Columns.size() ? S->Columns[j + 1]->MinX - S->Columns[j]->MaxX : 0;
        S->WordColumns.push_back(W);
      }
    }
    for (TkvFormatterColumns* C : S->Columns) {
      TkvItemRefs Out;
      const size_t N = C->DocItems.size();
      for (size_t k = 0; k < N; ++k) {
        TkvDocItem* I = C->DocItems[k];
        double ITop, IBottom, IL, IR;
        Extent(I, ITop, IBottom, IL, IR);
        if (auto* T = dynamic_cast<TkvFormatterTable*>(I)) {
          const double Left =
              !Multi ? FPageMargin.Left : (C->BoundingRect ? C->BoundingRect->X : 0);
          Paras.LayoutTable(*T, Left);
          Out.push_back(Paras.Empty());
          Out.push_back(T);
          Out.push_back(Paras.Empty());
        } else if (auto* G = AsGroup(I)) {
          if (k == 0 && ITop - RTop > 0) Out.push_back(Paras.Spacer(ITop - RTop, 8.0));
          if (!C->BoundingRect)
            C->BoundingRect = std::make_unique<TkVRectF>(
                FPageMargin.Left, 0, FPageWidth - FPageMargin.Right - FPageMargin.Left, 0);
          const bool Own = Multi;
          double X1 = 0, X2 = 0;
          if (Multi && C->BoundingRect->Width != 0) {
            X1 = C->BoundingRect->X;
            X2 = C->BoundingRect->Right();
          }
          Paras.FromGroup(G, X1, X2, Own, Out);
        }
        if (k + 1 < N) {
          double NTop, NB, NL, NR;
          Extent(C->DocItems[k + 1], NTop, NB, NL, NR);
          if (NTop - IBottom > 0) Out.push_back(Paras.Spacer(NTop - IBottom, 0));
        }
      }
      C->DocItems = std::move(Out);
    }
    FFormattedData->Collection.push_back(S);
  }
}

}  // namespace vellumo::kvconv
