// The page analysis on hand-built pages: lines (gaps, superscripts, blanks inside runs),
// groups, bands, columns and tables, paragraphs (alignment, indents, spacing, tabs) and
// the sections the formatter makes of them; a hostile page of many runs.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "convert/analysis/kvFormatter.h"
#include "convert/analysis/kvRunningLines.h"
#include "platform/rtl/Classes.h"

using namespace vellumo;
using namespace vellumo::kvconv;

namespace {

// A run of text with its baseline at Y, in Arial of Size points, each character Adv wide
// and Size high; Gaps[i] adds room before character i.
std::unique_ptr<TkvTextElement> TextRun(const std::u16string& Text, double X, double Y,
                                        int32_t Size, double Adv = 6,
                                        std::vector<double> Gaps = {}) {
  auto E = std::make_unique<TkvTextElement>();
  E->Text = Text;
  E->Font = std::make_unique<TkvFont>();
  E->Font->Name = "Arial";
  E->Font->Size = Size;
  double Cx = X;
  for (size_t K = 0; K < Text.size(); ++K) {
    if (K < Gaps.size()) Cx += Gaps[K];
    E->CharBoundingRect.emplace_back(Cx, Y - Size, Adv, Size);
    Cx += Adv;
  }
  E->BoundingRect = std::make_unique<TkVRectF>(X, Y, Cx - X, Size);
  return E;
}

// A run of a given width (its characters spread evenly over it).
std::unique_ptr<TkvTextElement> Wide(const std::u16string& Text, double X, double Y, double W,
                                     int32_t Size = 10) {
  return TextRun(Text, X, Y, Size, W / static_cast<double>(Text.size()));
}

// An A4 page with one-inch margins, run through the whole chain.
struct TPage {
  std::vector<std::unique_ptr<TkvTextElement>> Els;
  std::vector<std::unique_ptr<TkvFormatterPathElements>> Paths;
  TkvFormatter F;
  // A painted shape: a box, or a rule when one side is thin.
  void Shape(double X, double Y, double W, double H, TkvRGBColor Color = {0, 0, 0}) {
    auto P = std::make_unique<TkvFormatterPathElements>();
    P->FillColor = Color;
    P->BoundingRect = std::make_unique<TkVRectF>(X, Y, W, H);
    Paths.push_back(std::move(P));
  }
  TkvTextElement* Add(std::unique_ptr<TkvTextElement> E) {
    Els.push_back(std::move(E));
    return Els.back().get();
  }
  void Format() {
    TkvPageData P;
    P.PageWidth = 595;
    P.PageHeight = 842;
    P.PageMargin.Left = P.PageMargin.Right = P.PageMargin.Top = P.PageMargin.Bottom = 72;
    for (auto& E : Els) P.DocItems.push_back(E.get());
    for (auto& S : Paths) P.DocItems.push_back(S.get());
    F.AddPage(P, std::move(Els));
  }
  std::vector<TkvFormatterSection*> Sections() {
    std::vector<TkvFormatterSection*> Out;
    for (TkvDocItem* It : F.FormattedData().Collection)
      Out.push_back(dynamic_cast<TkvFormatterSection*>(It));
    return Out;
  }
  // The paragraphs of all sections that hold text (spacers and column breaks left out).
  std::vector<TkvFormatterParagraph*> TextParagraphs() {
    std::vector<TkvFormatterParagraph*> Out;
    for (TkvFormatterSection* S : Sections())
      for (TkvDocItem* It : S->DocItems)
        if (auto* P = dynamic_cast<TkvFormatterParagraph*>(It); P && !Text(P).empty())
          Out.push_back(P);
    return Out;
  }
  static std::u16string Text(const TkvFormatterParagraph* P) {
    std::u16string S;
    for (TkvDocItem* It : P->DocItems)
      if (auto* T = dynamic_cast<TkvTextElement*>(It)) {
        if (T->TextBreak == btTab) S += u"\t";
        S += T->Text;
      }
    return S;
  }
};

// The line analyzer alone over a page's runs.
struct TLines {
  std::vector<std::unique_ptr<TkvTextElement>> Els;
  TkvItemPool Work, Result;
  TkvDataCollection In, Out;
  TkvPageData Page;
  std::vector<TkvFormatterLine*> Run() {
    for (auto& E : Els) Page.DocItems.push_back(E.get());
    In.Collection.push_back(&Page);
    TkvLineAnalyzer A(&In, &Out, TkvAnalysisPools{&Work, &Result});
    A.Analyze(nullptr, 0, 0, nullptr);
    std::vector<TkvFormatterLine*> L;
    for (TkvDocItem* It : Out.Collection) L.push_back(dynamic_cast<TkvFormatterLine*>(It));
    return L;
  }
  static std::u16string Text(const TkvFormatterLine* L) {
    std::u16string S;
    for (TkvDocItem* It : L->DocItems) {
      if (!S.empty()) S += u"|";
      S += dynamic_cast<TkvTextElement*>(It)->Text;
    }
    return S;
  }
};

const double B10 = analysis::BlankWidth(nullptr);  // Arial 10

TEST(LineAnalyzer, CasesOfOneBaseline) {
  struct TCase {
    const char* Name;
    double Gap;    // between the two runs
    double DY;     // the second run's baseline lies this much lower
    int Expected;  // lines
    const char16_t* FirstText;
  };
  const TCase Cases[] = {
      {"gap of two blanks", 2 * B10, 0, 1, u"ab|cd"},
      {"gap just under three blanks", 3 * B10 - 0.1, 0, 1, u"ab|cd"},
      {"gap of three blanks", 3 * B10, 0, 2, u"ab"},
      {"baselines 0.1 apart, gap under a blank + 2", B10 + 1, 0.1, 1, u"ab|cd"},
      {"baselines 0.005 apart, gap of 2.5 blanks", 2.5 * B10, 0.005, 1, u"ab|cd"},
      {"baselines 0.03 apart, equal widths, gap of 2.5 blanks", 2.5 * B10, 0.03, 2, u"ab"},
  };
  for (const TCase& C : Cases) {
    TLines T;
    T.Els.push_back(TextRun(u"ab", 100, 100, 10));
    T.Els.push_back(TextRun(u"cd", 112 + C.Gap, 100 + C.DY, 10));
    auto L = T.Run();
    ASSERT_EQ(static_cast<int>(L.size()), C.Expected) << C.Name;
    EXPECT_EQ(TLines::Text(L[0]), C.FirstText) << C.Name;
  }
}

TEST(LineAnalyzer, RowsOnOneBaselineJoinWhenWidthsDifferMuch) {
  // 0.03 apart: joined only when the widths differ by more than 0.8 of the wider and the
  // gap is under ten blanks.
  TLines T;
  T.Els.push_back(TextRun(u"a", 100, 100, 10));
  T.Els.push_back(TextRun(u"long text here", 106 + 5 * B10, 100.03, 10));
  auto L = T.Run();
  ASSERT_EQ(L.size(), 1u);
  EXPECT_EQ(TLines::Text(L[0]), u"a|long text here");
}

TEST(LineAnalyzer, FootnoteMarkBecomesSuperscript) {
  TLines T;
  T.Els.push_back(TextRun(u"word", 100, 100, 10));
  TkvTextElement* Mark = nullptr;
  T.Els.push_back(TextRun(u"1", 122, 97, 6, 3));
  Mark = T.Els.back().get();
  auto L = T.Run();
  ASSERT_EQ(L.size(), 1u);
  EXPECT_EQ(TLines::Text(L[0]), u"word|1");
  EXPECT_EQ(Mark->TextAlignment, taSuperscript);
  EXPECT_EQ(Mark->Font->Size, 10);  // 6 × 1.53 rounded up
  EXPECT_DOUBLE_EQ(Mark->BoundingRect->Y, 100);
  EXPECT_DOUBLE_EQ(Mark->BoundingRect->Height, 10);
}

TEST(LineAnalyzer, SubscriptFoldsIntoTheLineAbove) {
  TLines T;
  T.Els.push_back(TextRun(u"H", 100, 100, 10));
  T.Els.push_back(TextRun(u"2", 106, 102, 6, 3));
  T.Els.push_back(TextRun(u"O", 109.5, 100, 10));
  auto L = T.Run();
  ASSERT_EQ(L.size(), 1u);
  EXPECT_EQ(TLines::Text(L[0]), u"H|2|O");
  auto* Sub = dynamic_cast<TkvTextElement*>(L[0]->DocItems[1]);
  EXPECT_EQ(Sub->TextAlignment, taSubscript);
  EXPECT_DOUBLE_EQ(Sub->BoundingRect->Y, 100);
}

TEST(LineAnalyzer, BlanksRestoredInsideRuns) {
  struct TCase {
    const char16_t* Text;
    std::vector<double> Gaps;
    const char16_t* Expected;
  };
  const double Far = B10 + 1;
  const TCase Cases[] = {
      {u"ab", {0, Far}, u"ab"},                        // never after a run's first character
      {u"abc", {0, 0, Far}, u"ab c"},                  // after the second
      {u"abcd", {0, 0, 0, 0}, u"abcd"},                // tight
      {u"a bc", {0, 0, Far, 0}, u"a bc"},              // a blank is not doubled
      {u"abcde", {0, 0, Far, Far, Far}, u"ab c d e"},  // every spaced letter keeps its blank
  };
  for (const TCase& C : Cases) {
    TLines T;
    T.Els.push_back(TextRun(C.Text, 100, 100, 10, 6, C.Gaps));
    auto L = T.Run();
    ASSERT_EQ(L.size(), 1u);
    EXPECT_EQ(TLines::Text(L[0]), C.Expected);
  }
}

TEST(LineAnalyzer, OnlyTextElementsReachTheOutput) {
  TLines T;
  T.Els.push_back(TextRun(u"text", 100, 100, 10));
  auto Path = std::make_unique<TkvFormatterPathElements>();
  Path->BoundingRect = std::make_unique<TkVRectF>(50, 50, 100, 100);
  T.Page.DocItems.push_back(Path.get());
  auto L = T.Run();
  ASSERT_EQ(L.size(), 1u);
  EXPECT_EQ(L[0]->DocItems.size(), 1u);
}

// ---------------------------------------------------------------- groups

struct TGroups {
  TLines Lines;
  TkvDataCollection Out;
  std::vector<TkvFormatterGroup*> Run() {
    auto L = Lines.Run();
    (void)L;
    TkvPageMargins M;
    TkvGroupAnalyzer G(&Lines.Out, &Out, TkvAnalysisPools{&Lines.Work, &Lines.Result});
    G.Analyze(&M, 595, 842, nullptr);
    std::vector<TkvFormatterGroup*> R;
    for (TkvDocItem* It : Out.Collection) R.push_back(dynamic_cast<TkvFormatterGroup*>(It));
    return R;
  }
};

TEST(GroupAnalyzer, LinesCloseTogetherFormOneGroup) {
  struct TCase {
    const char* Name;
    std::vector<double> Baselines;
    std::vector<size_t> Sizes;  // lines per group
  };
  const TCase Cases[] = {
      {"three lines 14 apart", {100, 114, 128}, {3}},
      {"a fourth 30 lower", {100, 114, 128, 158}, {3, 1}},
      {"a fourth 29 lower", {100, 114, 128, 157}, {4}},
      {"40 apart", {100, 140}, {1, 1}},
  };
  for (const TCase& C : Cases) {
    TGroups T;
    for (double Y : C.Baselines) T.Lines.Els.push_back(Wide(u"some words here", 72, Y, 300));
    auto G = T.Run();
    ASSERT_EQ(G.size(), C.Sizes.size()) << C.Name;
    for (size_t i = 0; i < G.size(); ++i) EXPECT_EQ(G[i]->DocItems.size(), C.Sizes[i]) << C.Name;
    EXPECT_EQ(G[0]->SelectedPoint, C.Sizes[0] > 1 ? 1 : 0) << C.Name;
  }
}

TEST(GroupAnalyzer, SingleLineGroupsOnNearBaselinesJoin) {
  TGroups T;
  // Gap of three blanks (two lines in the line analyzer), baselines 3 apart.
  T.Lines.Els.push_back(Wide(u"left", 72, 100, 40));
  T.Lines.Els.push_back(Wide(u"right", 112 + 3 * B10, 103, 50));
  auto G = T.Run();
  ASSERT_EQ(G.size(), 1u);
  ASSERT_EQ(G[0]->DocItems.size(), 1u);
  EXPECT_EQ(dynamic_cast<TkvFormatterLine*>(G[0]->DocItems[0])->DocItems.size(), 2u);
}

TEST(GroupAnalyzer, LinesOfSideBySideAreasStayApart) {
  // All lines start within a point of each other's column, but the two areas stand side
  // by side: a line never joins a group whose span another open group's edge crosses.
  TGroups T;
  for (double Y : {100, 114, 128}) {
    T.Lines.Els.push_back(Wide(u"left area", 72, Y, 200));
    T.Lines.Els.push_back(Wide(u"right area", 300, Y, 200));
  }
  auto G = T.Run();
  ASSERT_EQ(G.size(), 2u);
  EXPECT_EQ(G[0]->DocItems.size(), 3u);
  EXPECT_EQ(G[1]->DocItems.size(), 3u);
  EXPECT_DOUBLE_EQ(G[0]->Left, 72);
  EXPECT_DOUBLE_EQ(G[1]->Left, 300);
}

TEST(ParagraphAnalyzer, CentredTitleOverBodyText) {
  TPage P;
  P.Add(Wide(u"Title", 223.5, 80, 150));
  for (double Y : {100, 114, 128}) P.Add(Wide(u"body text", 72, Y, 451));
  P.Format();
  auto Ps = P.TextParagraphs();
  ASSERT_EQ(Ps.size(), 2u);
  EXPECT_EQ(TPage::Text(Ps[0]), u"Title");
  EXPECT_EQ(Ps[0]->HAlignment, haCenter);
  EXPECT_EQ(TPage::Text(Ps[1]), u"body text body text body text");
}

// ---------------------------------------------------------------- columns and tables

TEST(ColumnAnalyzer, BandsColumnsAndTables) {
  struct TCase {
    const char* Name;
    bool Tables;
    size_t Sections, Columns;
    int TableRows, TableCells;  // -1: no table
  };
  const TCase Cases[] = {
      {"grid with tables", true, 1, 1, 4, 3},
      {"grid without tables", false, 1, 3, -1, -1},
  };
  for (const TCase& C : Cases) {
    TPage P;
    P.F.RecognizeTables = C.Tables;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) P.Add(Wide(u"cell", 72 + 150 * c, 100 + 40 * r, 60));
    P.Format();
    auto S = P.Sections();
    ASSERT_EQ(S.size(), C.Sections) << C.Name;
    TkvFormatterTable* Table = nullptr;
    for (TkvDocItem* It : S[0]->DocItems)
      if (auto* T = dynamic_cast<TkvFormatterTable*>(It)) Table = T;
    if (C.TableRows < 0) {
      EXPECT_EQ(Table, nullptr) << C.Name;
      EXPECT_EQ(S[0]->Columns.size(), C.Columns) << C.Name;
      continue;
    }
    ASSERT_NE(Table, nullptr) << C.Name;
    ASSERT_EQ(static_cast<int>(Table->Rows.size()), C.TableRows);
    for (TkvFormatterTableRow* R : Table->Rows) {
      ASSERT_EQ(static_cast<int>(R->Cells.size()), C.TableCells);
      for (TkvFormatterTableCell* Cell : R->Cells) {
        ASSERT_EQ(Cell->DocItems.size(), 1u);
        EXPECT_EQ(TPage::Text(dynamic_cast<TkvFormatterParagraph*>(Cell->DocItems[0])), u"cell");
      }
    }
    // Cells meet halfway between the columns: 60 wide, 90 apart.
    EXPECT_DOUBLE_EQ(Table->Rows[0]->Cells[0]->Width, 105);
    EXPECT_DOUBLE_EQ(Table->Rows[0]->Cells[1]->Width, 150);
    EXPECT_DOUBLE_EQ(Table->Rows[0]->Cells[2]->Width, 105);
    // A table sits between two empty paragraphs without spacing.
    auto& D = S[0]->DocItems;
    for (size_t i = 0; i < D.size(); ++i)
      if (D[i] == Table) {
        ASSERT_TRUE(i > 0 && i + 1 < D.size());
        for (TkvDocItem* E : {D[i - 1], D[i + 1]}) {
          auto* Para = dynamic_cast<TkvFormatterParagraph*>(E);
          ASSERT_NE(Para, nullptr);
          EXPECT_EQ(Para->LineSpacing, 0);
          EXPECT_EQ(Para->SpaceAfter, 0);
        }
      }
  }
}

// A grid whose rows are 20 points apart: alignment alone joins each column's cells into one
// block. The baselines its columns share give the rows back, and so do rules between the
// rows or a shaded box behind each cell; white boxes and a coloured page background make
// no cells (else every cell would merge into one block and no table would be found).
TEST(ColumnAnalyzer, DrawnBordersSplitCloseSetRows) {
  enum TBorders { None, Rules, RulesAndFrame, CellBoxes, WhiteBoxes, Background };
  struct TCase {
    const char* Name;
    TBorders Borders;
    size_t Rows;
  };
  const TCase Cases[] = {
      {"no borders", None, 4},
      {"horizontal rules", Rules, 4},
      {"rules and vertical frame", RulesAndFrame, 4},
      {"grey box per cell", CellBoxes, 4},
      {"white boxes are no cells", WhiteBoxes, 4},
      {"page background is no cell", Background, 4},
  };
  for (const TCase& C : Cases) {
    TPage P;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) {
        const std::u16string T =
            u"r" + std::u16string(1, u'1' + r) + u"c" + std::u16string(1, u'1' + c);
        P.Add(Wide(T, 72 + 150 * c, 100 + 20 * r, 60));
      }
    if (C.Borders == Rules || C.Borders == RulesAndFrame)
      for (int r = 0; r <= 4; ++r) P.Shape(60, 86 + 20 * r, 450, 0);
    if (C.Borders == RulesAndFrame)
      for (int c = 0; c <= 3; ++c) P.Shape(66 + 150 * c, 86, 0, 80);
    if (C.Borders == CellBoxes || C.Borders == WhiteBoxes)
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
          P.Shape(68 + 150 * c, 87 + 20 * r, 140, 18,
                  C.Borders == CellBoxes ? TkvRGBColor{220, 220, 220} : TkvRGBColor{255, 255, 255});
    if (C.Borders == Background) P.Shape(0, 0, 595, 842, {240, 240, 200});
    P.Format();
    auto S = P.Sections();
    ASSERT_EQ(S.size(), 1u) << C.Name;
    TkvFormatterTable* Table = nullptr;
    for (TkvDocItem* It : S[0]->DocItems)
      if (auto* T = dynamic_cast<TkvFormatterTable*>(It)) Table = T;
    ASSERT_NE(Table, nullptr) << C.Name;
    ASSERT_EQ(Table->Rows.size(), C.Rows) << C.Name;
    for (size_t r = 0; r < C.Rows; ++r) {
      ASSERT_EQ(Table->Rows[r]->Cells.size(), 3u) << C.Name;
      for (int c = 0; c < 3; ++c) {
        std::u16string Got;
        for (TkvDocItem* It : Table->Rows[r]->Cells[c]->DocItems)
          if (auto* Para = dynamic_cast<TkvFormatterParagraph*>(It)) Got += TPage::Text(Para);
        // A cell of the one-row reading holds its column's four texts, top to bottom.
        std::erase(Got, u' ');
        std::u16string Want;
        for (size_t Row = r; Row < r + 4 / C.Rows; ++Row)
          Want += u"r" + std::u16string(1, static_cast<char16_t>(u'1' + Row)) + u"c" +
                  std::u16string(1, static_cast<char16_t>(u'1' + c));
        EXPECT_EQ(Got, Want) << C.Name << " row " << r << " cell " << c;
      }
    }
  }
}

// The texts of a section's table cells, row by row, cells joined with "|"; empty when the
// section holds no table.
std::vector<std::u16string> TableRows(TkvFormatterSection* S) {
  std::vector<std::u16string> Out;
  for (TkvDocItem* It : S->DocItems)
    if (auto* T = dynamic_cast<TkvFormatterTable*>(It))
      for (TkvFormatterTableRow* R : T->Rows) {
        std::u16string Row;
        for (size_t c = 0; c < R->Cells.size(); ++c) {
          if (c > 0) Row += u"|";
          std::u16string Cell;
          for (TkvDocItem* I : R->Cells[c]->DocItems)
            if (auto* Para = dynamic_cast<TkvFormatterParagraph*>(I)) {
              if (!Cell.empty() && !TPage::Text(Para).empty()) Cell += u" ";
              Cell += TPage::Text(Para);
            }
          Row += Cell;
        }
        Out.push_back(Row);
      }
  return Out;
}

// Close-set columns without borders whose lines share their baselines: a grid of short
// entries is a table of one row per shared baseline, however many rows it has; a wrapped
// entry stays in its row; columns of running text, running text beside a list, and
// columns filled line by line with words stay columns.
TEST(ColumnAnalyzer, UnruledGridsFromSharedBaselines) {
  enum TKind { Numbers, Wrapped, Prose, ListBesideProse, FilledWords, NumbersNoTables };
  struct TCase {
    const char* Name;
    TKind Kind;
    std::vector<std::u16string> Rows;  // empty: no table
    size_t Columns;                    // of the section (none for a single column)
  };
  const TCase Cases[] = {
      {"eight rows of numbers",
       Numbers,
       {u"k1|11|21", u"k2|12|22", u"k3|13|23", u"k4|14|24", u"k5|15|25", u"k6|16|26", u"k7|17|27",
        u"k8|18|28"},
       0},
      {"wrapped entry", Wrapped, {u"k1|11|21", u"k2 more|12|22", u"k3|13|23", u"k4|14|24"}, 0},
      {"two columns of prose", Prose, {}, 2},
      {"list beside prose", ListBesideProse, {}, 2},
      {"columns filled with words", FilledWords, {}, 2},
      {"tables off", NumbersNoTables, {}, 3},
  };
  for (const TCase& C : Cases) {
    TPage P;
    P.F.RecognizeTables = C.Kind != NumbersNoTables;
    const int Rows = C.Kind == Numbers || C.Kind == NumbersNoTables ? 8 : 6;
    double Y = 100;
    for (int r = 0; r < Rows; ++r, Y += 14) {
      const std::u16string N = std::u16string(1, static_cast<char16_t>(u'1' + r));
      switch (C.Kind) {
        case Numbers:
        case NumbersNoTables:
        case Wrapped:
          if (C.Kind == Wrapped && r >= 4) break;
          P.Add(Wide(u"k" + N, 72, Y, 12));
          P.Add(Wide(u"1" + N, 200, Y, 12));
          P.Add(Wide(u"2" + N, 300, Y, 12));
          if (C.Kind == Wrapped && r == 1) P.Add(Wide(u"more", 72, Y += 14, 24));
          break;
        case Prose:
          P.Add(Wide(u"the words of a long line of running text", 72, Y, 200));
          P.Add(Wide(u"and more words of the other column here", 300, Y, 200));
          break;
        case ListBesideProse:
          P.Add(Wide(u"item", 72, Y, 30));
          P.Add(Wide(u"and more words of the other column here", 200, Y, 200));
          break;
        case FilledWords:
          P.Add(Wide(u"first column", 72, Y, 120));
          P.Add(Wide(u"other column", 300, Y, 120));
          break;
      }
    }
    P.Format();
    auto S = P.Sections();
    ASSERT_EQ(S.size(), 1u) << C.Name;
    EXPECT_EQ(TableRows(S[0]), C.Rows) << C.Name;
    EXPECT_EQ(S[0]->Columns.size(), C.Columns) << C.Name;
  }
}

// A table without borders between paragraphs of body text, laid out as LibreOffice lays it
// out: its first column starts at the body's left edge, its rows stand as close as the
// body's lines (13.8 points at 12 points), and the glyph boxes are taller than that step
// (15.4 points: the font's descriptor gives no ascent, so its bounding box is taken). The
// grid is found and the body text around it stays in its paragraphs; body text followed
// by short lines at the body's edge, or by a list beside a column of words, stays text.
TEST(ColumnAnalyzer, BorderlessTableAtTheBodyEdge) {
  enum TKind { Grid, GridTwoColumns, GridNoTables, ShortLines, ListBesideWords };
  struct TCase {
    const char* Name;
    TKind Kind;
    std::vector<std::u16string> Rows;  // empty: no table
  };
  const TCase Cases[] = {
      {"three columns", Grid, {u"Cell11|Cell12|Cell13", u"Cell21|Cell22|Cell23",
                               u"Cell31|Cell32|Cell33", u"Cell41|Cell42|Cell43"}},
      {"two columns", GridTwoColumns, {u"Cell11|Cell12", u"Cell21|Cell22", u"Cell31|Cell32"}},
      {"tables off", GridNoTables, {}},
      {"short lines at the edge", ShortLines, {}},
      {"list beside words", ListBesideWords, {}},
  };
  const double Left = 56.8, Step = 13.8;
  const std::u16string Body[] = {
      u"The committee met on a grey Tuesday morning to review the progress of the harbour",
      u"works. Engineers reported that the northern breakwater was complete and the other",
      u"one nearly so."};
  const double BodyW[] = {440, 445, 70};
  const auto Wide = [](const std::u16string& Text, double X, double Y, double W, int32_t Size) {
    auto E = TextRun(Text, X, Y, Size, W / static_cast<double>(Text.size()));
    for (TkVRectF& B : E->CharBoundingRect) {
      B.Y = Y - 0.981 * Size;
      B.Height = 1.284 * Size;
    }
    E->BoundingRect->Height = 1.284 * Size;
    return E;
  };
  for (const TCase& C : Cases) {
    TPage P;
    P.F.RecognizeTables = C.Kind != GridNoTables;
    double Y = 70;
    for (int l = 0; l < 3; ++l, Y += Step) P.Add(Wide(Body[l], Left, Y, BodyW[l], 12));
    const int Rows = C.Kind == GridTwoColumns ? 3 : 4;
    for (int r = 0; r < Rows; ++r, Y += Step) {
      const std::u16string R(1, static_cast<char16_t>(u'1' + r));
      switch (C.Kind) {
        case Grid:
        case GridNoTables:
          for (int c = 0; c < 3; ++c)
            P.Add(Wide(u"Cell" + R + static_cast<char16_t>(u'1' + c), Left + 160.6 * c, Y, 32, 12));
          break;
        case GridTwoColumns:
          for (int c = 0; c < 2; ++c)
            P.Add(Wide(u"Cell" + R + static_cast<char16_t>(u'1' + c), Left + 240 * c, Y, 32, 12));
          break;
        case ShortLines:
          P.Add(Wide(u"Line " + R, Left, Y, 30, 12));
          break;
        case ListBesideWords:
          P.Add(Wide(u"item", Left, Y, 24, 12));
          P.Add(Wide(u"some words of text here", Left + 160, Y, 130, 12));
          break;
      }
    }
    for (int l = 0; l < 3; ++l, Y += Step) P.Add(Wide(Body[l], Left, Y, BodyW[l], 12));
    P.Format();
    auto S = P.Sections();
    std::vector<std::u16string> Got;
    std::u16string All;
    for (TkvFormatterSection* Sec : S) {
      for (const std::u16string& R : TableRows(Sec)) Got.push_back(R);
      for (TkvDocItem* It : Sec->DocItems)
        if (auto* Para = dynamic_cast<TkvFormatterParagraph*>(It)) All += TPage::Text(Para) + u"/";
    }
    EXPECT_EQ(Got, C.Rows) << C.Name;
    if (C.Kind == Grid || C.Kind == GridTwoColumns) {
      // The body around the table keeps its words and no cell text.
      EXPECT_EQ(All.find(u"Cell"), std::u16string::npos) << C.Name;
      EXPECT_NE(All.find(u"harbour"), std::u16string::npos) << C.Name;
    } else {
      EXPECT_NE(All.find(C.Kind == ShortLines ? u"Line 4" : C.Kind == ListBesideWords ? u"item"
                                                                                      : u"Cell43"),
                std::u16string::npos)
          << C.Name;
    }
  }
}

// Two runs close enough to read as one line are cut by a vertical rule between them.
TEST(ColumnAnalyzer, VerticalRuleCutsALineBetweenRuns) {
  for (bool WithRule : {false, true}) {
    TPage P;
    for (int r = 0; r < 3; ++r) {
      P.Add(Wide(u"left", 72, 100 + 40 * r, 40));
      P.Add(Wide(u"right", 114, 100 + 40 * r, 40));
    }
    if (WithRule) P.Shape(113, 80, 0, 110);
    P.Format();
    std::vector<std::u16string> Texts;
    for (TkvFormatterSection* S : P.Sections())
      for (TkvDocItem* It : S->DocItems)
        if (auto* T = dynamic_cast<TkvFormatterTable*>(It)) {
          for (TkvFormatterTableRow* R : T->Rows)
            for (TkvFormatterTableCell* Cell : R->Cells)
              for (TkvDocItem* I : Cell->DocItems)
                if (auto* Para = dynamic_cast<TkvFormatterParagraph*>(I))
                  Texts.push_back(TPage::Text(Para));
        } else if (auto* Para = dynamic_cast<TkvFormatterParagraph*>(It);
                   Para && !TPage::Text(Para).empty()) {
          Texts.push_back(TPage::Text(Para));
        }
    if (WithRule) {
      const std::vector<std::u16string> Want{u"left",  u"right", u"left",
                                             u"right", u"left",  u"right"};
      EXPECT_EQ(Texts, Want);
    } else {
      ASSERT_FALSE(Texts.empty());
      EXPECT_NE(Texts.front().find(u"left"), std::u16string::npos);
      EXPECT_NE(Texts.front().find(u"right"), std::u16string::npos);
    }
  }
}

// A ruled table whose name cells wrap onto a second line, between two paragraphs: its rows
// are the bands between the horizontal rules, its cells the boxes between the vertical
// ones, a wrapped name is one paragraph of its cell, and the text around the table stays
// outside it in reading order. The name column's lines line up with the paragraphs' left
// edge, so alignment alone would gather them with the paragraphs into one block.
TEST(ColumnAnalyzer, RuledTableRowsAreTheBandsBetweenItsRules) {
  struct TCase {
    const char* Name;
    std::vector<bool> Wraps;  // per data row: whether its name takes two lines
  };
  const TCase Cases[] = {
      {"every other name wraps", {true, false, true, false, false, true}},
      {"no name wraps", {false, false, false, false, false, false}},
      {"every name wraps", {true, true, true, true, true, true}},
  };
  for (const TCase& C : Cases) {
    TPage P;
    P.Add(Wide(u"Expenses of the harbour works in the first quarter", 72, 90, 300));
    const double Cols[] = {72, 100, 230, 320, 390};  // cell edges
    std::vector<double> Rules{100};
    std::vector<std::u16string> Want{u"#|Name|Date|Flag"};
    P.Add(Wide(u"#", 76, 114, 6));
    P.Add(Wide(u"Name", 104, 114, 24));
    P.Add(Wide(u"Date", 234, 114, 24));
    P.Add(Wide(u"Flag", 324, 114, 24));
    double Y = 120;
    Rules.push_back(Y);
    for (size_t r = 0; r < C.Wraps.size(); ++r) {
      const std::u16string N(1, static_cast<char16_t>(u'1' + r));
      const double Base = Y + 14;
      P.Add(Wide(N, 76, Base, 6));
      P.Add(Wide(u"Name" + N + u" alpha", 104, Base, 66));
      if (C.Wraps[r]) P.Add(Wide(u"tempor", 72 + 32, Base + 12, 36));
      P.Add(Wide(u"2024-01-0" + N, 234, Base, 60));
      P.Add(Wide(r % 2 ? u"No" : u"Yes", 324, Base, 18));
      Want.push_back(N + u"|Name" + N + u" alpha" + (C.Wraps[r] ? u" tempor" : u"") +
                     u"|2024-01-0" + N + u"|" + (r % 2 ? u"No" : u"Yes"));
      Y += C.Wraps[r] ? 32 : 20;
      Rules.push_back(Y);
    }
    P.Add(Wide(u"Totals are given in the next report of the works", 72, Y + 30, 300));
    for (double R : Rules) P.Shape(Cols[0], R, Cols[4] - Cols[0], 0);
    for (double X : Cols) P.Shape(X, Rules.front(), 0, Rules.back() - Rules.front());
    P.Format();
    std::vector<std::u16string> Got, Around;
    for (TkvFormatterSection* S : P.Sections()) {
      for (const std::u16string& Row : TableRows(S)) Got.push_back(Row);
      for (TkvDocItem* It : S->DocItems) {
        if (dynamic_cast<TkvFormatterTable*>(It)) Around.push_back(u"<table>");
        if (auto* Para = dynamic_cast<TkvFormatterParagraph*>(It); Para && !TPage::Text(Para).empty())
          Around.push_back(TPage::Text(Para));
      }
    }
    EXPECT_EQ(Got, Want) << C.Name;
    const std::vector<std::u16string> Order{u"Expenses of the harbour works in the first quarter",
                                            u"<table>",
                                            u"Totals are given in the next report of the works"};
    EXPECT_EQ(Around, Order) << C.Name;
    // A wrapped name is one paragraph of its cell.
    for (TkvFormatterSection* S : P.Sections())
      for (TkvDocItem* It : S->DocItems)
        if (auto* T = dynamic_cast<TkvFormatterTable*>(It))
          for (TkvFormatterTableRow* R : T->Rows) {
            ASSERT_EQ(R->Cells.size(), 4u) << C.Name;
            size_t Paras = 0;
            for (TkvDocItem* I : R->Cells[1]->DocItems)
              if (auto* Para = dynamic_cast<TkvFormatterParagraph*>(I); Para && !TPage::Text(Para).empty())
                ++Paras;
            EXPECT_EQ(Paras, 1u) << C.Name;
          }
  }
}

// A borderless grid whose first column's lines hold two runs set closer than a blank:
// right-aligned dates beside left-aligned names part at the gap their runs leave free in
// every row, while runs that merely follow each other in a cell (their edges at no common
// place) stay one cell.
TEST(ColumnAnalyzer, CloseColumnsPartAtTheGapOfEveryRow) {
  struct TCase {
    const char* Name;
    bool Aligned;  // the first runs end at one edge (right-aligned dates)
    std::vector<std::u16string> Want;
  };
  const TCase Cases[] = {
      {"dates beside names", true,
       {u"2024-01-01|South|10", u"2024-01-02|North|17", u"2024-01-03|East|24",
        u"2024-01-04|West|31"}},
      {"runs of one cell", false, {u"a1South|10", u"bb2North|17", u"ccc3East|24", u"dddd4West|31"}},
  };
  const char16_t* Names[] = {u"South", u"North", u"East", u"West"};
  for (const TCase& C : Cases) {
    TPage P;
    for (int r = 0; r < 4; ++r) {
      const double Y = 100 + 14 * r;
      const std::u16string N(1, static_cast<char16_t>(u'1' + r));
      if (C.Aligned) {
        P.Add(Wide(u"2024-01-0" + N, 72, Y, 60));  // ends at 132
        P.Add(Wide(Names[r], 134, Y, 30));         // starts 2 points further
      } else {
        const std::u16string Lead = std::u16string(r + 1, static_cast<char16_t>(u'a' + r)) + N;
        const double W = 6.0 * static_cast<double>(Lead.size());
        P.Add(Wide(Lead, 72, Y, W));
        P.Add(Wide(Names[r], 74 + W, Y, 30));
      }
      const std::string Units = std::to_string(10 + 7 * r);
      P.Add(Wide(std::u16string(Units.begin(), Units.end()), 260, Y, 12));
    }
    P.Format();
    std::vector<std::u16string> Got;
    for (TkvFormatterSection* S : P.Sections())
      for (const std::u16string& Row : TableRows(S)) Got.push_back(Row);
    for (std::u16string& Row : Got) std::erase(Row, u' ');
    EXPECT_EQ(Got, C.Want) << C.Name;
  }
}

// Columns of six lines side by side (too many lines for a table).
void SideBySide(TPage& P, int Columns) {
  const double W = 450.0 / Columns - 20;
  for (int c = 0; c < Columns; ++c)
    for (int l = 0; l < 6; ++l)
      P.Add(Wide(c == 0 ? u"first column text" : u"other column text", 72 + c * (W + 20),
                 100 + 14 * l, W));
}

TEST(Formatter, ColumnSectionsCarryColumnBreaks) {
  for (int Columns : {2, 3}) {
    TPage P;
    SideBySide(P, Columns);
    P.Format();
    auto S = P.Sections();
    ASSERT_EQ(S.size(), 1u);
    EXPECT_EQ(S[0]->SectionType, stNextPage);  // the first section of a page
    EXPECT_FALSE(S[0]->EqualWidthColumns);
    ASSERT_EQ(static_cast<int>(S[0]->Columns.size()), Columns);
    const double W = 450.0 / Columns - 20;
    for (int c = 0; c < Columns; ++c) {
      EXPECT_NEAR(S[0]->Columns[c]->Width, W, 1e-9);
      EXPECT_NEAR(S[0]->Columns[c]->space, c + 1 < Columns ? 20 : 0, 1e-9);
    }
    int Breaks = 0;
    std::vector<std::u16string> Texts;
    for (TkvDocItem* It : S[0]->DocItems)
      if (auto* Para = dynamic_cast<TkvFormatterParagraph*>(It)) {
        if (Para->DocItems.size() == 1 &&
            dynamic_cast<TkvTextElement*>(Para->DocItems[0])->TextBreak == btColumn)
          ++Breaks;
        else if (!TPage::Text(Para).empty())
          Texts.push_back(TPage::Text(Para));
      }
    EXPECT_EQ(Breaks, Columns - 1);
    ASSERT_FALSE(Texts.empty());
    EXPECT_EQ(Texts[0].substr(0, 12), u"first column");  // the first column comes first
  }
}

TEST(Formatter, PagesGiveSectionsInOrder) {
  TkvFormatter F;
  std::vector<std::unique_ptr<TkvTextElement>> Keep;
  for (const char16_t* Text : {u"page one", u"", u"page three"}) {
    TkvPageData P;
    P.PageWidth = 595;
    P.PageHeight = 842;
    if (*Text) {
      Keep.push_back(Wide(Text, 72, 100, 200));
      P.DocItems.push_back(Keep.back().get());
    }
    F.Add(P);
  }
  ASSERT_EQ(F.FormattedData().Collection.size(), 2u);  // the empty page gives nothing
  for (TkvDocItem* It : F.FormattedData().Collection)
    EXPECT_EQ(dynamic_cast<TkvFormatterSection*>(It)->SectionType, stNextPage);
}

TEST(Formatter, PicturesJoinTheFirstSectionOfTheirPage) {
  TkvFormatter F;
  std::vector<std::unique_ptr<TkvTextElement>> Keep;
  const auto Pictures = [] {
    std::vector<TkvPagePicture> P(2);
    P[0].Rect = TkVRectF(100, 300, 200, 100);
    P[0].Data = "first";
    P[1].Rect = TkVRectF(80, 500, 50, 60);
    P[1].Data = "second";
    return P;
  };
  // A page of text, then a page of pictures only.
  {
    TkvPageData P;
    P.PageWidth = 595;
    P.PageHeight = 842;
    P.PageMargin.Left = P.PageMargin.Right = P.PageMargin.Top = P.PageMargin.Bottom = 72;
    Keep.push_back(Wide(u"a line of text", 72, 100, 200));
    P.DocItems.push_back(Keep.back().get());
    const size_t First = F.FormattedData().Collection.size();
    F.Add(P);
    F.AddPagePictures(First, P.PageWidth, P.PageHeight, Pictures());
  }
  F.AddPagePictures(F.FormattedData().Collection.size(), 612, 792, Pictures());
  ASSERT_EQ(F.FormattedData().Collection.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    auto* S = dynamic_cast<TkvFormatterSection*>(F.FormattedData().Collection[k]);
    ASSERT_TRUE(S);
    EXPECT_EQ(S->SectionType, stNextPage);
    ASSERT_FALSE(S->DocItems.empty());
    auto* P = dynamic_cast<TkvFormatterParagraph*>(S->DocItems.front());
    ASSERT_TRUE(P);
    ASSERT_GE(P->DocItems.size(), 2u);
    const auto* I0 = dynamic_cast<TkvFormatterImageElement*>(P->DocItems[0]);
    const auto* I1 = dynamic_cast<TkvFormatterImageElement*>(P->DocItems[1]);
    ASSERT_TRUE(I0 && I1 && I0->Image && I1->Image);
    // On the text page the first line's top (100 - 10) comes to the page's 72-point top
    // margin.
    EXPECT_EQ(I0->BoundingRect->Y, k == 0 ? 300 - 18 : 300);
    EXPECT_EQ(I1->BoundingRect->Width, 50);
    EXPECT_EQ(static_cast<TMemoryStream*>(I1->Image)->DataString(), "second");
    if (k == 0) {
      // The text stays in the paragraph after the pictures.
      EXPECT_EQ(TPage::Text(P), u"a line of text");
    } else {
      EXPECT_EQ(S->PageWidth, 612);
      EXPECT_EQ(P->DocItems.size(), 2u);
    }
  }
}

// ---------------------------------------------------------------- paragraphs

TEST(ParagraphAnalyzer, SingleLineAlignment) {
  struct TCase {
    double X, W;
    TkvHAlignment Align;
    double LeftIndent, RightIndent;
  };
  const TCase Cases[] = {
      {72, 200, haLeft, 0, 0},       // at the left limit
      {74, 200, haLeft, 3, 0},       // 2 points in: round(2 × 1440 / 1080)
      {223.5, 150, haCenter, 0, 0},  // centre 298.5 of limits 72 and 523... close
      {323, 200, haRight, 0, 0},     // ends at the right limit
  };
  for (const TCase& C : Cases) {
    TPage P;
    P.Add(Wide(u"a single line", C.X, 100, C.W));
    P.Format();
    auto Ps = P.TextParagraphs();
    ASSERT_EQ(Ps.size(), 1u) << C.X;
    EXPECT_EQ(Ps[0]->HAlignment, C.Align) << C.X;
    EXPECT_EQ(Ps[0]->LeftIndent, C.LeftIndent) << C.X;
    EXPECT_EQ(Ps[0]->RightIndent, C.RightIndent) << C.X;
    EXPECT_EQ(Ps[0]->LineSpacing, 240) << C.X;
  }
}

TEST(ParagraphAnalyzer, LineSpacingFromTheGapBetweenLines) {
  TPage P;
  P.Add(Wide(u"first line of text", 72, 100, 300));
  P.Add(Wide(u"second line of text", 72, 124, 300));  // tops 24 apart, 10 high
  P.Format();
  auto Ps = P.TextParagraphs();
  ASSERT_EQ(Ps.size(), 1u);
  EXPECT_EQ(Ps[0]->LineSpacing, 461);  // f 2.4, k 2, 1.92 × 240
  EXPECT_EQ(TPage::Text(Ps[0]), u"first line of text second line of text");
}

TEST(ParagraphAnalyzer, FirstLineIndent) {
  TPage P;
  P.Add(Wide(u"indented first line", 92, 100, 280));
  P.Add(Wide(u"body line", 72, 114, 300));
  P.Add(Wide(u"body line", 72, 128, 300));
  P.Format();
  auto Ps = P.TextParagraphs();
  ASSERT_EQ(Ps.size(), 1u);
  EXPECT_EQ(Ps[0]->FirstLineIndent, 27);  // round(20 × 1440 / 1080)
  EXPECT_EQ(Ps[0]->LeftIndent, 0);
}

TEST(ParagraphAnalyzer, SpacerBetweenGroups) {
  TPage P;
  P.Add(Wide(u"first group line", 72, 100, 300));
  P.Add(Wide(u"first group line", 72, 114, 300));
  P.Add(Wide(u"second", 150, 146, 100, 14));  // top 132: 18 below the last baseline
  P.Format();
  auto S = P.Sections();
  ASSERT_EQ(S.size(), 1u);
  bool Found = false;
  for (TkvDocItem* It : S[0]->DocItems) {
    auto* Para = dynamic_cast<TkvFormatterParagraph*>(It);
    if (Para && Para->DocItems.empty() && Para->SpaceBefore == 18) {
      EXPECT_EQ(Para->LineSpacing, 14);
      Found = true;
    }
  }
  EXPECT_TRUE(Found);
}

TEST(ParagraphAnalyzer, WideGapInALineIsATabStop) {
  TPage P;
  P.Add(Wide(u"Name", 72, 100, 50));
  TkvTextElement* Value = P.Add(Wide(u"Value", 122 + 3.5 * B10, 100, 60));
  P.Format();
  auto Ps = P.TextParagraphs();
  ASSERT_EQ(Ps.size(), 1u);
  EXPECT_EQ(TPage::Text(Ps[0]), u"Name\tValue");
  EXPECT_EQ(Value->TextBreak, btTab);
  ASSERT_EQ(Ps[0]->Tabs.size(), 1u);
  EXPECT_DOUBLE_EQ(Ps[0]->Tabs[0]->Position, 50 + 3.5 * B10);
}

// Runs of one line more than a blank apart (a list label and its text) but too close for a
// tab keep a blank between them; runs that touch (one word in two fonts) stay one word; a
// run that already ends in a blank gets no second one.
TEST(ParagraphAnalyzer, RunsABlankApartKeepTheirBlank) {
  struct TCase {
    const char* Name;
    std::u16string First;
    double Gap;  // in blank widths
    std::u16string Want;
  };
  const TCase Cases[] = {
      {"label and text", u"1.", 1.5, u"1. Engineers reported"},
      {"one word in two runs", u"En", 0, u"Engineers reported"},
      {"blank already there", u"1. ", 1.5, u"1. Engineers reported"},
  };
  for (const TCase& C : Cases) {
    TPage P;
    const double W = 6.0 * static_cast<double>(C.First.size());
    P.Add(TextRun(C.First, 72, 100, 10));
    P.Add(TextRun(C.Gap == 0 ? u"gineers reported" : u"Engineers reported", 72 + W + C.Gap * B10,
                  100, 10));
    P.Format();
    auto Ps = P.TextParagraphs();
    ASSERT_EQ(Ps.size(), 1u) << C.Name;
    EXPECT_EQ(TPage::Text(Ps[0]), C.Want) << C.Name;
  }
}

TEST(ParagraphAnalyzer, ShortLineEndsAParagraph) {
  TPage P;
  P.Add(Wide(u"a long line of running text", 72, 100, 450));
  P.Add(Wide(u"short end.", 72, 114, 100));
  P.Add(Wide(u"a new paragraph starts here", 72, 128, 450));
  P.Add(Wide(u"and goes on", 72, 142, 450));
  P.Format();
  auto Ps = P.TextParagraphs();
  ASSERT_EQ(Ps.size(), 2u);
  EXPECT_EQ(TPage::Text(Ps[0]), u"a long line of running text short end.");
}

// ---------------------------------------------------------------- hostile pages

// The characters of the text elements below a section item (tables included).
size_t CharsIn(TkvDocItem* It) {
  size_t N = 0;
  if (auto* P = dynamic_cast<TkvFormatterParagraph*>(It)) {
    for (TkvDocItem* E : P->DocItems)
      if (auto* T = dynamic_cast<TkvTextElement*>(E)) N += T->Text.size();
  } else if (auto* T = dynamic_cast<TkvFormatterTable*>(It)) {
    for (TkvFormatterTableRow* R : T->Rows)
      for (TkvFormatterTableCell* C : R->Cells)
        for (TkvDocItem* E : C->DocItems) N += CharsIn(E);
  }
  return N;
}

TEST(Formatter, ManyRunsEndInBoundedTime) {
  struct TCase {
    const char* Name;
    int Runs;
    bool Random;
    int Size;
  };
  const TCase Cases[] = {
      {"random overlapping runs", 10000, true, 10},
      {"zero-size fonts", 2000, true, 0},
  };
  for (const TCase& C : Cases) {
    TPage P;
    std::mt19937 Rng(7);
    std::uniform_real_distribution<double> X(0, 560), Y(10, 830);
    for (int i = 0; i < C.Runs; ++i) {
      if (C.Random)
        P.Add(TextRun(u"xy", X(Rng), Y(Rng), C.Size, 4));
      else
        P.Add(TextRun(u"xy", 30.0 * i, 100, C.Size, 4));
    }
    const auto T0 = std::chrono::steady_clock::now();
    P.Format();
    const double Secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    size_t Chars = 0;
    for (TkvFormatterSection* S : P.Sections())
      for (TkvDocItem* It : S->DocItems) Chars += CharsIn(It);
    EXPECT_GE(Chars, 2u * C.Runs) << C.Name;  // nothing lost
    std::printf("%s: %.2f s\n", C.Name, Secs);
  }
}

// A page that draws its word spaces in a run of their own (as right-to-left text is
// drawn) gets a blank between the two characters a drawn blank stands between.
TEST(LineAnalyzer, BlanksDrawnApartFromTheirRun) {
  ASSERT_LT(2, B10);  // the gap alone is no blank
  for (bool Drawn : {false, true}) {
    TLines T;
    T.Els.push_back(TextRun(u"abcd", 72, 100, 10, 6, {0, 0, 2}));
    if (Drawn) T.Els.push_back(TextRun(u"  ", 84, 100, 10, 2, {0, 100}));
    auto L = T.Run();
    ASSERT_EQ(L.size(), 1u);
    EXPECT_EQ(TLines::Text(L[0]), Drawn ? u"ab cd" : u"abcd");
  }
}

// Running headers and footers: the rows at a page's edges that stand apart from the body
// and come back on the next page at the same place with the same text (digits aside).
TEST(RunningLines, RowsThatRecurOnTheNextPage) {
  struct TCase {
    const char* Name;
    std::u16string Footer2;  // the second page's footer
    double Y2;               // its baseline
    double Gap;              // from the body's last baseline to the footer's top (page 1)
    bool Running;
  };
  const TCase Cases[] = {
      {"page numbers", u"Page 4", 800, 30, true},
      {"moved", u"Page 4", 790, 30, false},
      {"other text", u"Total 4", 800, 30, false},
      {"close to the body", u"Page 4", 800, 4, false},
  };
  for (const TCase& C : Cases) {
    std::vector<std::unique_ptr<TkvTextElement>> Keep;
    auto Page = [&](const std::u16string& Footer, double FooterY, double BodyEnd, int N) {
      std::vector<TkvTextElement*> Els;
      auto Put = [&](std::unique_ptr<TkvTextElement> E) {
        Els.push_back(E.get());
        Keep.push_back(std::move(E));
      };
      Put(Wide(u"Annual report", 250, 40, 95));
      for (double Y = 100; Y <= BodyEnd; Y += 14)
        Put(Wide(u"body line " + std::u16string(1, char16_t(u'a' + N)), 72, Y, 300));
      Put(Wide(Footer, 280, FooterY, 36));
      return analysis::PageEdgeRows(Els, 842);
    };
    // The first page's body ends where the footer's top (its baseline less 10) stands Gap
    // below the body's last baseline.
    const double End1 = 800 - 10 - C.Gap;
    analysis::TkvPageEdges P1 = Page(u"Page 3", 800, 100 + 14 * std::floor((End1 - 100) / 14), 0);
    analysis::TkvPageEdges P2 = Page(C.Footer2, C.Y2, 700, 1);
    ASSERT_EQ(P1.Header.size(), 1u) << C.Name;
    ASSERT_EQ(P2.Footer.size(), 1u) << C.Name;
    analysis::MarkRunningRows(P1, P2);
    EXPECT_TRUE(P1.Header[0].Running) << C.Name;
    if (C.Gap < 8) {
      EXPECT_TRUE(P1.Footer.empty()) << C.Name;
      continue;
    }
    ASSERT_EQ(P1.Footer.size(), 1u) << C.Name;
    EXPECT_EQ(P1.Footer[0].Running, C.Running) << C.Name;
  }
  EXPECT_EQ(analysis::PageNumberAt(u"Page 12 of 30", 12), 5u);
  EXPECT_EQ(analysis::PageNumberAt(u"Page 12 of 30", 30), 11u);
  EXPECT_EQ(analysis::PageNumberAt(u"Page 12 of 30", 1), std::u16string::npos);
}

// Right-to-left text drawn left to right on the page is read back in its own order, with
// numbers and Latin words inside it kept as they are.
TEST(RightToLeft, VisualOrderToReadingOrder) {
  const std::pair<std::u16string, std::u16string> Cases[] = {
      {u"\u05DD\u05D5\u05DC\u05E9", u"\u05E9\u05DC\u05D5\u05DD"},
      {u"2025 \u05EA\u05E0\u05E9", u"\u05E9\u05E0\u05EA 2025"},
      {u"\u05D5\u05D4\u05D3 Harbour Bay \u05D2\u05D1\u05D0",
       u"\u05D0\u05D1\u05D2 Harbour Bay \u05D3\u05D4\u05D5"},
      {u"3.50 \u0631\u0639\u0633", u"\u0633\u0639\u0631 3.50"},
  };
  for (const auto& [Visual, Logical] : Cases) {
    EXPECT_TRUE(analysis::IsRightToLeftText(Visual));
    EXPECT_EQ(analysis::VisualToLogical(Visual), Logical);
  }
  EXPECT_FALSE(analysis::IsRightToLeftText(u"Harbour Bay \u05D0"));
}

// A right-to-left line of two runs becomes a paragraph in reading order.
TEST(ParagraphAnalyzer, RightToLeftLineInReadingOrder) {
  TPage P;
  // Visual order: the second word (leftmost on the page), then the first.
  P.Add(Wide(u"\u05DD\u05D5\u05DC\u05E9", 400, 100, 24, 12));
  P.Add(Wide(u"\u05D1\u05D5\u05D8", 430, 100, 18, 12));
  P.Format();
  auto Paras = P.TextParagraphs();
  ASSERT_EQ(Paras.size(), 1u);
  EXPECT_EQ(TPage::Text(Paras[0]), u"\u05D8\u05D5\u05D1 \u05E9\u05DC\u05D5\u05DD");
}

// A column of vertical writing (one character a line) is one paragraph without blanks.
TEST(ParagraphAnalyzer, VerticalColumnIsOneWord) {
  TPage P;
  const std::u16string Word = u"\u7E26\u66F8\u304D\u306E\u6587\u7AE0";
  for (size_t i = 0; i < Word.size(); ++i) P.Add(Wide(Word.substr(i, 1), 300, 100 + 12.5 * i, 12, 12));
  P.Format();
  auto Paras = P.TextParagraphs();
  ASSERT_EQ(Paras.size(), 1u);
  EXPECT_EQ(TPage::Text(Paras[0]), Word);
}

// Columns of vertical writing side by side (each row holding a character of every column)
// read each column top down as a paragraph, the right one first; a grid of Latin letters or
// of two rows is left as lines.
TEST(ParagraphAnalyzer, VerticalColumnsReadRightToLeft) {
  const std::u16string Cols[] = {u"\u6625\u590F\u79CB\u51AC", u"\u5C71\u5DDD\u8349\u6728",
                                 u"\u65E5\u6708\u661F"};  // the last column is shorter
  TPage P;
  for (size_t r = 0; r < 4; ++r)
    for (size_t c = 0; c < 3; ++c)  // right to left on the page: column c at 300 - 20 c
      if (r < Cols[c].size()) P.Add(Wide(Cols[c].substr(r, 1), 300 - 20 * c, 100 + 14 * r, 12, 12));
  P.Format();
  auto Paras = P.TextParagraphs();
  ASSERT_EQ(Paras.size(), 3u);
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(TPage::Text(Paras[c]), Cols[c]) << c;

  TPage Latin;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      Latin.Add(Wide(std::u16string(1, char16_t(u'a' + c)), 300 - 20 * c, 100 + 14 * r, 12, 12));
  Latin.Format();
  for (auto* Para : Latin.TextParagraphs()) EXPECT_NE(TPage::Text(Para), u"aaaa");
}

// A ruled table: each cell runs from rule to rule, and its text keeps its distance from the
// cell's left rule as the paragraph's indent.
TEST(ParagraphAnalyzer, RuledTableCellsRunFromRuleToRule) {
  TPage P;
  for (int r = 0; r < 3; ++r) {
    const double Y = 120 + 24 * r;
    P.Add(Wide(u"cell", 86, Y, 20));
    P.Add(Wide(u"more", 216, Y, 20));
    P.Shape(80, Y - 16, 260, 0);
  }
  P.Shape(80, 176, 260, 0);
  for (double X : {80.0, 210.0, 340.0}) P.Shape(X, 104, 0, 72);
  P.Format();
  TkvFormatterTable* T = nullptr;
  for (TkvFormatterSection* S : P.Sections())
    for (TkvDocItem* It : S->DocItems)
      if (auto* Tb = dynamic_cast<TkvFormatterTable*>(It)) T = Tb;
  ASSERT_NE(T, nullptr);
  ASSERT_EQ(T->Rows.size(), 3u);
  EXPECT_DOUBLE_EQ(T->Indent, 80 - 72);
  for (TkvFormatterTableRow* R : T->Rows) {
    ASSERT_EQ(R->Cells.size(), 2u);
    EXPECT_DOUBLE_EQ(R->Cells[0]->Width, 130);
    EXPECT_DOUBLE_EQ(R->Cells[1]->Width, 130);
    auto* Para = dynamic_cast<TkvFormatterParagraph*>(R->Cells[0]->DocItems.at(0));
    ASSERT_NE(Para, nullptr);
    EXPECT_EQ(Para->LeftIndent, 8);  // 6 points in 96-dpi pixels
  }
}

}  // namespace

