// Tables read from RTF: the grid the builder makes from rows of cell boundaries (extra
// boundaries, rows that start further left, boundaries within one twip, merges across and
// down), widths in fiftieths of a percent, heading rows, nested tables, text after the last
// row, and hostile tables (huge spans, thousands of columns, deep nesting).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/tables/TableTestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

using TDoc = vellumo::rtf::testing::TTableDoc;
using vellumo::rtf::testing::Grid;

// The text of a cell's items, "|" between paragraphs.
std::string CellText(TQLTableCellData* C) {
  std::string s;
  if (!C) return "<null>";
  for (int32_t i = 0; i < C->ItemCount(); ++i) {
    if (i > 0 && C->IsParaStart(i)) s += '|';
    for (char16_t ch : C->GetItemTextW(i)) s += ch < 128 ? char(ch) : '?';
  }
  return s;
}

std::string Rtf(const std::string& Body) {
  return "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}" + Body + "}";
}

TEST(RTFTables, GridsFromRowBoundaries) {
  struct Case {
    const char* name;
    const char* body;
    const char* grid;
    const char* texts;  // cell texts row by row, "/" between cells, ";" between rows
  };
  const Case cases[] = {
      {"two equal rows",
       "\\trowd\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\row"
       "\\trowd\\cellx2000\\cellx4000\\pard\\intbl c\\cell d\\cell\\row\\pard\\par",
       "C1x1 C1x1 \nC1x1 C1x1 \n", "a/b;c/d"},
      {"extra middle boundary spans the first row",
       "\\trowd\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\row"
       "\\trowd\\cellx1000\\cellx2000\\cellx4000\\pard\\intbl c\\cell d\\cell "
       "e\\cell\\row\\pard\\par",
       "C1x2 . C1x1 \nC1x1 C1x1 C1x1 \n", "a/b;c/d/e"},
      {"boundaries within one twip",
       "\\trowd\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\row"
       "\\trowd\\cellx2001\\cellx3999\\pard\\intbl c\\cell d\\cell\\row\\pard\\par",
       "C1x1 C1x1 \nC1x1 C1x1 \n", "a/b;c/d"},
      {"horizontal merge",
       "\\trowd\\clmgf\\cellx2000\\clmrg\\cellx4000\\cellx6000\\pard\\intbl a\\cell\\cell "
       "b\\cell\\row"
       "\\trowd\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl c\\cell d\\cell "
       "e\\cell\\row\\pard\\par",
       "C1x2 . C1x1 \nC1x1 C1x1 C1x1 \n", "a/b;c/d/e"},
      {"vertical merge",
       "\\trowd\\clvmgf\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\row"
       "\\trowd\\clvmrg\\cellx2000\\cellx4000\\pard\\intbl\\cell d\\cell\\row\\pard\\par",
       "C2x1 C1x1 \n. C1x1 \n", "a/b;d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDoc D;
    D.Load(Rtf(c.body));
    TQLTableItemInfo* T = D.Table();
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(Grid(*T), c.grid);
    std::string texts;
    for (int32_t r = 0; r < T->GetRowCount(); ++r) {
      if (r) texts += ';';
      bool first = true;
      for (int32_t k = 0; k < T->GetColCount(); ++k)
        if (TQLTableCellData* cell = T->GetCell(r, k)) {
          if (!first) texts += '/';
          first = false;
          texts += CellText(cell);
        }
    }
    EXPECT_EQ(texts, c.texts);
  }
}

TEST(RTFTables, RowStartingFurtherLeft) {
  TDoc D;
  D.Load(
      Rtf("\\trowd\\trleft1000\\cellx3000\\pard\\intbl a\\cell\\row"
          "\\trowd\\trleft0\\cellx1000\\cellx3000\\pard\\intbl b\\cell c\\cell\\row\\pard\\par"));
  TQLTableItemInfo* T = D.Table();
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(Grid(*T), "C1x1 C1x1 \nC1x1 C1x1 \n");
  EXPECT_EQ(CellText(T->GetCell(0, 1)), "a");
  EXPECT_EQ(CellText(T->GetCell(1, 0)), "b");
  EXPECT_EQ(CellText(T->GetCell(1, 1)), "c");
}

TEST(RTFTables, WidthsHeadingRowsAndNesting) {
  TDoc D;
  D.Load(
      Rtf("\\trowd\\trhdr\\trftsWidth2\\trwWidth5000\\clftsWidth2\\clwWidth2500\\cellx2000"
          "\\clftsWidth2\\clwWidth2500\\cellx4000\\pard\\intbl h1\\cell h2\\cell\\row"
          "\\trowd\\trftsWidth2\\trwWidth5000\\clftsWidth2\\clwWidth2500\\cellx2000"
          "\\clftsWidth2\\clwWidth2500\\cellx4000"
          "\\pard\\intbl x\\cell\\pard\\intbl\\itap2 n1\\nestcell n2\\nestcell"
          "{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000\\nestrow}{\\nonesttables\\par}"
          "\\pard\\intbl\\itap1 y\\cell\\row\\pard after\\par"));
  TQLTableItemInfo* T = D.Table();
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->BestWidth, -100);  // 5000 fiftieths of a percent
  EXPECT_EQ(T->HeadingRowCount, 1);
  EXPECT_EQ(T->GetCell(0, 0)->BestWidth, -50);
  TQLTableCellData* Parent = T->GetCell(1, 1);
  ASSERT_NE(Parent, nullptr);
  TQLTableItemInfo* Inner = nullptr;
  for (int32_t i = 0; i < Parent->ItemCount(); ++i)
    if (auto* t = dynamic_cast<TQLTableItemInfo*>(Parent->GetItem(i))) Inner = t;
  ASSERT_NE(Inner, nullptr);
  EXPECT_EQ(Grid(*Inner), "C1x1 C1x1 \n");
  EXPECT_EQ(CellText(Inner->GetCell(0, 1)), "n2");
  EXPECT_NE(CellText(Parent).find('y'), std::string::npos);
  // The paragraph after the table is in the document, not in a cell.
  EXPECT_EQ(D.GetItemTextW(D.ItemCount() - 1), u"after");
}

// A page break asked by the first paragraph of a row's first cell goes to that row; the table
// item keeps no break of a paragraph after it, which takes the break itself.
TEST(RTFTables, RowsAskingForANewPage) {
  TDoc D;
  D.Load(
      Rtf("\\pard before\\par"
          "\\trowd\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\row"
          "\\trowd\\cellx2000\\cellx4000\\pard\\intbl\\pagebb c\\cell\\pard\\intbl d\\cell\\row"
          "\\trowd\\cellx2000\\cellx4000\\pard\\intbl e\\cell\\pard\\intbl\\pagebb f\\cell\\row"
          "\\pard\\pagebb after\\par"));
  TQLTableItemInfo* T = D.Table();
  ASSERT_NE(T, nullptr);
  ASSERT_EQ(T->GetRowCount(), 3);
  EXPECT_FALSE(T->Rows()[0]->PageBreakBefore);
  EXPECT_TRUE(T->Rows()[1]->PageBreakBefore);
  EXPECT_FALSE(T->Rows()[2]->PageBreakBefore);  // not the first cell
  EXPECT_FALSE(T->GetPageBreakBefore());
  ASSERT_EQ(D.GetItemTextW(D.ItemCount() - 1), u"after");
  EXPECT_TRUE(D.GetItem(D.ItemCount() - 1)->GetPageBreakBefore());
  // Cell paragraphs never carry a page break of their own.
  EXPECT_FALSE(T->GetCell(1, 0)->GetItem(0)->GetPageBreakBefore());
}

// The half gap between cells is the room left and right of a cell's text when the row
// states no padding for that side; a stated padding replaces it.
TEST(RTFTables, HalfGapIsTheCellPaddingWhenNoneIsStated) {
  auto padding = [](const std::string& Row) {
    TDoc D;
    D.Load(Rtf("\\trowd" + Row +
               "\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\row\\pard\\par"));
    TQLTableItemInfo* T = D.Table();
    return T ? T->CellHPadding : -1;
  };
  const auto gap = padding("\\trgaph108");
  EXPECT_GT(gap, 0);
  EXPECT_EQ(gap, padding("\\trpaddl108\\trpaddr108\\trpaddfl3\\trpaddfr3"));
  EXPECT_EQ(padding("\\trgaph108\\trpaddl30\\trpaddr30\\trpaddfl3\\trpaddfr3"),
            padding("\\trpaddl30\\trpaddr30\\trpaddfl3\\trpaddfr3"));
  // One side stated, the other from the gap: their average.
  EXPECT_EQ(padding("\\trgaph108\\trpaddl0\\trpaddfl3"), padding("\\trgaph54"));
  EXPECT_EQ(padding(""), 0);
  // The table's edge stands the half gap left of the first boundary, so that the text of its
  // first column starts at the boundary.
  auto indent = [](const std::string& Row) {
    TDoc D;
    D.Load(Rtf("\\trowd" + Row + "\\cellx2000\\pard\\intbl a\\cell\\row\\pard\\par"));
    TQLTableItemInfo* T = D.Table();
    return T ? D.Style.GetAsTwips(D.Style.ParaStyles()[T->ParaNo].LeftIndent) : -1;
  };
  EXPECT_LT(indent("\\trgaph108"), 0);
  EXPECT_EQ(indent("\\trgaph108"), indent("\\trleft-108"));
  EXPECT_EQ(indent("\\trgaph108\\trleft300"), indent("\\trleft192"));
  EXPECT_EQ(indent(""), 0);
}

// Neighbouring cells share the border on their boundary: each column's content, padding and
// one border fill exactly the distance between its boundaries, and the table's edge stands one
// border left of the half gap, so that every cell's text starts where its boundary and half gap
// place it, whatever the border's width.
TEST(RTFTables, SharedBordersLieWithinTheCellBoundaries) {
  struct Case {
    const char* Name;
    int Gap, Twips;  // \trgaph, \brdrw (0: no borders)
  };
  const Case Cases[] = {{"no borders", 108, 0}, {"thin", 108, 10}, {"thick", 72, 30}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDoc D;
    D.Style.Units = qlstuTwips;
    const std::string B = "\\brdrs\\brdrw" + std::to_string(C.Twips);
    const std::string Cell =
        C.Twips ? "\\clbrdrt" + B + "\\clbrdrl" + B + "\\clbrdrb" + B + "\\clbrdrr" + B : "";
    D.Load(Rtf("\\trowd\\trgaph" + std::to_string(C.Gap) + Cell + "\\cellx2000" + Cell +
               "\\cellx5000\\pard\\intbl a\\cell b\\cell\\row\\pard\\par"));
    TQLTableItemInfo* T = D.Table();
    ASSERT_NE(T, nullptr);
    const int32_t cbw = D.Style.GetAsTwips(T->CellBorderWidth);
    const int32_t hpad = D.Style.GetAsTwips(T->CellHPadding);
    EXPECT_EQ(cbw, C.Twips);
    EXPECT_EQ(hpad, C.Gap);
    const int32_t Distance[] = {2000, 3000};
    for (int32_t c = 0; c < 2; ++c) {
      const TQLTableCellData* Cell0 = T->GetCell(0, c);
      ASSERT_NE(Cell0, nullptr);
      EXPECT_EQ(D.Style.GetAsTwips(Cell0->BestWidth) + 2 * hpad + cbw, Distance[c]) << c;
    }
    const int32_t Edge = D.Style.GetAsTwips(D.Style.ParaStyles()[T->ParaNo].LeftIndent);
    EXPECT_EQ(Edge + cbw + hpad, 0);
  }
}

TEST(RTFTables, FormattedInTheDocument) {
  TDoc D;
  D.Style.Units = qlstuPixels;
  D.Load(
      Rtf("\\trowd\\trgaph0\\cellx1440\\cellx4320\\pard\\intbl a\\cell b\\cell\\row\\pard z\\par"));
  TQLTableItemInfo* T = D.Table();
  ASSERT_NE(T, nullptr);
  TBitmap B{1, 1, pf32bit};
  TCanvas C{B};
  TQLFormatArea A;
  A.Width = 600;
  ASSERT_TRUE(D.FormatLines(C, A));
  // 1440 and 2880 twips: the second column is twice the first at 96 pixels per inch.
  ASSERT_EQ(T->Fmt.ColWidths.Count(), 2);
  EXPECT_NEAR(T->Fmt.ColWidths[0], 96, 2);
  EXPECT_NEAR(T->Fmt.ColWidths[1], 192, 2);
  // The table's line is as tall as the table; the next paragraph starts below it.
  const TQLDrawLineInfo* Z = D.DrawItems[D.DrawItems.Count() - 1];
  EXPECT_GE(Z->Top, T->Fmt.FHeight);
}

TEST(RTFTables, HostileTablesLoadAndFormat) {
  struct Case {
    const char* name;
    std::string body;
  };
  std::string wide = "\\trowd";
  for (int i = 1; i <= 5000; ++i) wide += "\\cellx" + std::to_string(i * 2);
  wide += "\\pard\\intbl";
  for (int i = 0; i < 5000; ++i) wide += "x\\cell ";
  wide += "\\row\\pard\\par";
  std::string deep;
  for (int l = 1; l <= 64; ++l)
    deep += "\\pard\\intbl\\itap" + std::to_string(l) + " t" + std::to_string(l);
  for (int l = 64; l >= 1; --l) {
    deep += l == 1 ? "\\cell " : "\\nestcell ";
    deep +=
        l == 1 ? "\\trowd\\cellx2000\\row " : "{\\*\\nesttableprops\\trowd\\cellx2000\\nestrow}";
  }
  deep += "\\pard\\par";
  const Case cases[] = {
      {"5000 columns", wide},
      {"64 nested levels", deep},
      {"spans beyond the grid",
       "\\trowd\\clvmrg\\clmrg\\cellx2000\\clmrg\\cellx1000\\pard\\intbl a\\cell b\\cell\\row"
       "\\trowd\\clvmrg\\cellx-5\\cellx-5\\cellx0\\pard\\intbl\\cell\\cell\\cell\\row\\pard\\par"},
      {"zero and negative widths",
       "\\trowd\\trwWidth-400\\trftsWidth3\\clwWidth-9\\clftsWidth3\\cellx0"
       "\\clftsWidth2\\clwWidth-99999\\cellx-100\\pard\\intbl a\\cell b\\cell\\row\\pard\\par"},
      {"row without cells", "\\trowd\\pard\\intbl\\row\\pard\\par"},
      {"cut inside a row", "\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDoc D;
    D.Style.Units = qlstuPixels;
    D.Load(Rtf(c.body));
    TBitmap B{1, 1, pf32bit};
    TCanvas C{B};
    TQLFormatArea A;
    A.Width = 600;
    D.FormatLines(C, A);
    // Every table, nested ones too, left a consistent grid.
    EXPECT_EQ(vellumo::rtf::testing::GridFault(D), "");
  }
}

TEST(RTFTables, ARowTakesAtMostAThousandCells) {
  // 70,000 boundaries and cells: the grid stops at the cap, the last cell keeps its own
  // text and reaches the last boundary, the cells past it are left out, and the text after
  // the row is read.
  std::string Row = "\\trowd";
  for (int i = 1; i <= 70000; ++i) Row += "\\cellx" + std::to_string(i);
  Row += "\\pard\\intbl first\\cell ";
  for (int i = 2; i < 70000; ++i)
    Row += i == TQLRTFReader::MaxRowCells ? "last\\cell " : i == 1500 ? "past\\cell " : "\\cell ";
  Row += "end\\cell\\row\\pard after\\par";
  TDoc D;
  ASSERT_EQ(D.Load(Rtf(Row)), rtf_ec_OK);
  TQLTableItemInfo* T = D.Table();
  ASSERT_NE(T, nullptr);
  ASSERT_EQ(T->GetRowCount(), 1);
  ASSERT_EQ(T->GetColCount(), TQLRTFReader::MaxRowCells);
  EXPECT_EQ(CellText(T->GetCell(0, 0)), "first");
  EXPECT_EQ(CellText(T->GetCell(0, TQLRTFReader::MaxRowCells - 1)), "last");
  EXPECT_EQ(vellumo::rtf::testing::GridFault(D), "");
  EXPECT_EQ(D.GetItemTextW(D.ItemCount() - 1), u"after");
}

TEST(RTFTables, EveryPrefixAndByteFlipLoadsAndFormats) {
  // Merges, a nested table, a heading row and text around: cut at every byte and damaged
  // byte by byte, each load ends and formats with a consistent grid.
  const std::string rtf = Rtf(
      "before\\par\\trowd\\trhdr\\trgaph100\\clmgf\\cellx2000\\clmrg\\cellx4000\\cellx6000"
      "\\pard\\intbl H\\cell\\cell I\\cell\\row\\trowd\\clvmgf\\cellx2000\\cellx4000\\cellx6000"
      "\\pard\\intbl a\\cell\\pard\\intbl\\itap2 n\\nestcell{\\*\\nesttableprops\\trowd\\cellx900"
      "\\nestrow}{\\nonesttables\\par}\\pard\\intbl\\itap1 b\\cell c\\cell\\row\\trowd\\clvmrg"
      "\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl\\cell d\\cell e\\cell\\row\\pard after\\par");
  TBitmap B{1, 1, pf32bit};
  auto check = [&](const std::string& Input) {
    TDoc D(true);
    D.Load(Input);
    TQLFormatArea A;
    A.Width = 300;
    D.FormatLines(B.Canvas(), A);
    ASSERT_EQ(vellumo::rtf::testing::GridFault(D), "");
  };
  check(rtf);
  for (size_t cut = 0; cut < rtf.size(); cut += 3) check(rtf.substr(0, cut));
  for (size_t at = 0; at < rtf.size(); at += 5) {
    std::string bad = rtf;
    bad[at] = bad[at] == '\\' ? '{' : '\\';
    check(bad);
  }
}

// Notes read inside cells belong to the cell that finally holds them: the row is read into a
// scratch row first and its content moved on (and merged cells pass their content to the main
// cell), so a note's body that kept asking the document it was read into asked a freed one.
TEST(RTFTables, NotesInCellsBelongToTheirCell) {
  struct TCase {
    const char* Name;
    std::string Body;
    int32_t Row, Col;  // the cell that holds the note
  };
  const std::string Note = "{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} The note.}";
  const TCase Cases[] = {
      {"plain cell",
       "\\trowd\\cellx2000\\cellx4000\\pard\\intbl a" + Note + "\\cell b\\cell\\row\\pard\\par", 0,
       0},
      {"second row",
       "\\trowd\\cellx2000\\pard\\intbl a\\cell\\row\\trowd\\cellx2000\\pard\\intbl b" + Note +
           "\\cell\\row\\pard\\par",
       1, 0},
      {"merged after reading: the note moves to the main cell",
       "\\trowd\\cellx2000\\cellx4000\\pard\\intbl a\\cell b" + Note + "\\cell\\row\\pard\\par", 0,
       0},
      {"nested table",
       "\\trowd\\cellx4000\\pard\\intbl\\itap2 x" + Note +
           "\\nestcell{\\*\\nesttableprops\\trowd\\cellx2000\\nestrow}{\\nonesttables\\par}"
           "\\pard\\intbl\\itap1 y\\cell\\row\\pard\\par",
       -1, -1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDoc D;
    ASSERT_EQ(D.Load(Rtf(C.Body)), rtf_ec_OK);
    TQLTableItemInfo* T = D.Table();
    ASSERT_NE(T, nullptr);
    if (std::string(C.Name).rfind("merged", 0) == 0) { ASSERT_TRUE(T->MergeCells(0, 0, 2, 1, true)); }
    TQLTableCellData* Cell = C.Row >= 0 ? T->GetCell(C.Row, C.Col) : nullptr;
    if (!Cell) {
      // The nested table's only cell.
      TQLTableItemInfo* Inner = nullptr;
      for (int32_t i = 0; i < T->GetCell(0, 0)->ItemCount() && !Inner; ++i)
        Inner = dynamic_cast<TQLTableItemInfo*>(T->GetCell(0, 0)->GetItem(i));
      ASSERT_NE(Inner, nullptr);
      Cell = Inner->GetCell(0, 0);
    }
    ASSERT_NE(Cell, nullptr);
    TCustomQLNoteItemInfo* N = nullptr;
    for (int32_t i = 0; i < Cell->ItemCount() && !N; ++i)
      N = dynamic_cast<TCustomQLNoteItemInfo*>(Cell->GetItem(i));
    ASSERT_NE(N, nullptr);
    EXPECT_EQ(N->Document->MainQLData(), Cell);
    EXPECT_EQ(N->Document->GetParentData(), Cell->GetAbsoluteRootData());
    // Copying the note (as printing does) asks the body's home.
    EXPECT_NE(N->CreateCopy(false), nullptr);
  }
}

// Notes in cells are numbered with the main text's notes, in document order: the cells of a
// row left to right, rows top to bottom, nested tables inside their cell.
TEST(RTFTables, NotesInCellsAreNumberedInDocumentOrder) {
  auto Note = [](const std::string& Mark) {
    return "{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} " + Mark + "}";
  };
  TDoc D;
  ASSERT_EQ(D.Load(Rtf("\\pard a" + Note("n1") + "\\par " +
                       "\\trowd\\cellx2000\\cellx4000\\pard\\intbl b" + Note("n2") + "\\cell c" +
                       Note("n3") + "\\cell\\row" +
                       "\\trowd\\cellx2000\\cellx4000\\pard\\intbl\\itap2 d" + Note("n4") +
                       "\\nestcell{\\*\\nesttableprops\\trowd\\cellx1000\\nestrow}"
                       "{\\nonesttables\\par}\\pard\\intbl\\itap1 e" +
                       Note("n5") + "\\cell f\\cell\\row\\pard g" + Note("n6") + "\\par ")),
            rtf_ec_OK);
  // Every note, found through the documents in document order, with the mark of its body.
  std::vector<std::pair<std::string, std::string>> Found;  // (number, mark)
  std::function<void(TCustomQLData&)> Walk = [&](TCustomQLData& Data) {
    for (int32_t i = 0; i < Data.ItemCount(); ++i) {
      TCustomQLItemInfo* Item = Data.GetItem(i);
      if (auto* N = dynamic_cast<TCustomQLNoteItemInfo*>(Item)) {
        std::string Number, Mark;
        for (char16_t ch : N->Text) Number += char(ch);
        for (int32_t j = 0; j < N->Document->ItemCount(); ++j)
          for (char16_t ch : N->Document->GetItemTextW(j))
            if (ch != u' ') Mark += char(ch);
        Found.emplace_back(Number, Mark);
        continue;
      }
      for (TCustomQLData* Sub = Item->GetSubQLData(nullptr); Sub; Sub = Item->GetSubQLData(Sub))
        Walk(*Sub);
    }
  };
  Walk(D);
  const std::vector<std::pair<std::string, std::string>> Expected = {
      {"1", "n1"}, {"2", "n2"}, {"3", "n3"}, {"4", "n4"}, {"5", "n5"}, {"6", "n6"}};
  EXPECT_EQ(Found, Expected);
}

}  // namespace
