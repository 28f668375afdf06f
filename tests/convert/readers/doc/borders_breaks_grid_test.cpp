// Word 97 files built here for what a record states as "off" or "none" and for rows that
// start further right than the table: a paragraph border side of kind none takes away the
// side its style gives and draws nothing; a page break before stated off (operand 0) takes
// away the break its style gives; a row whose first cell boundary lies right of the
// table's left skips the grid columns before it. Read into the model and through Word to
// PDF beside LibreOffice's PDF of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc/word_file.h"
#include "convert/readers/doc_parsed.h"
#include "convert/readers/doc_peer.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace std::string_literals;
using namespace testsupport;
using namespace wordfile;

const std::string kRedRule = "\x26\x64\x0C\x01\x06\x02"s;  // sprmPBrcBottom80: 1.5 pt, red
const std::string kNoRule = "\x26\x64\x00\x00\x00\x00"s;   // the same side, kind none
const std::string kNoRuleLong = "\x50\xC6\x08\x00\x00\x00\x00\x00\x00\x00\x00"s;
const std::string kBreak = "\x07\x24\x01"s;    // sprmPFPageBreakBefore on
const std::string kNoBreak = "\x07\x24\x00"s;  // ... stated off
const std::string kInTable = "\x16\x24\x01"s;  // sprmPFInTable
const std::string kRowEnd = "\x17\x24\x01"s;   // sprmPFTtp

// sprmTDefTable with the cell boundaries given (twips) and no cell descriptors.
std::string DefTable(const std::vector<int16_t>& X) {
  std::string Op(1, char(X.size() - 1));
  for (int16_t V : X) Op += U16(uint16_t(V));
  return "\x08\xD6"s + U16(uint32_t(Op.size() + 1)) + Op;
}

// sprmTWidthBefore: a width in twips.
std::string WidthBefore(uint16_t Twips) { return "\x17\xF6\x03"s + U16(Twips); }

void Register() {
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
}

// Writes the file and converts it to Dir/ours.pdf; the DOC's path.
std::string Convert(const TTempDir& Dir, const TWordFile& F, const std::string& Name) {
  const std::string File = F.File();
  const std::string Doc = Dir / (Name + ".doc");
  WriteFileBytes(Doc, std::vector<uint8_t>(File.begin(), File.end()));
  TkvDocumentConverter Conv;
  EXPECT_TRUE(Conv.ConvertToFile(Doc, ".pdf", Dir.Path(), "ours", "").has_value());
  return Doc;
}

// The text of each page of a PDF.
std::vector<std::string> PageTexts(const std::string& Pdf) {
  const std::string All = Capture(Tool("pdftotext") + " -layout " + Quote(Pdf) + " -");
  std::vector<std::string> Pages(1);
  for (char C : All) {
    if (C == '\f')
      Pages.emplace_back();
    else
      Pages.back() += C;
  }
  while (!Pages.empty() && Pages.back().find_first_not_of(" \n") == std::string::npos)
    Pages.pop_back();
  return Pages;
}

// The 1-based page that shows the word, 0 for none.
int PageOf(const std::vector<std::string>& Pages, const std::string& W) {
  for (size_t K = 0; K < Pages.size(); ++K)
    if (Pages[K].find(W) != std::string::npos) return int(K + 1);
  return 0;
}

TEST(DocStatedOff, BorderOfKindNoneTakesAwayTheStylesSide) {
  // A style "Rule" with a red rule under its paragraphs; paragraphs of it that keep the
  // rule or state the side none (in either form), and one of "Normal" stating none.
  struct TCase {
    const char* Label;
    uint16_t Style;
    std::string Own;
    bool Ruled;
  };
  const TCase Cases[] = {
      {"the style's rule", 1, "", true},
      {"the paragraph states none (Word 97 form)", 1, kNoRule, false},
      {"the paragraph states none (later form)", 1, kNoRuleLong, false},
      {"none stated with no rule to take away", 0, kNoRule, false},
      {"a rule after none in one list", 1, kNoRule + kRedRule, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    TWordFile F;
    F.Main = "Ruled\r";
    F.Styles = TwoStyles(u"Rule", kRedRule, "");
    F.Paragraphs = {{6, C.Style, C.Own}};
    docparse::TDocParsed Doc(F.File());
    const std::vector<TkvDocItem*> Items = Doc.MainItems();
    ASSERT_EQ(Items.size(), 1u);
    auto* P = dynamic_cast<TkvParagraph*>(Items[0]);
    ASSERT_TRUE(P && P->GetFinalParagraphProperties());
    const TkvParaBorder* B = P->GetFinalParagraphProperties()->ParaBorder.get();
    const bool Ruled = B && B->Bottom && B->Bottom->BorderWidth > 0;
    EXPECT_EQ(Ruled, C.Ruled);
    // What the layout reads never holds a side of no width: it would be drawn a pixel wide.
    if (B) {
      for (const TkvBorder* S : {B->Top.get(), B->Bottom.get(), B->Left.get(), B->Right.get()}) {
        EXPECT_TRUE(!S || S->BorderWidth > 0);
      }
    }
    for (TkvDocItem* I : Items) delete I;
  }
}

// Three paragraphs of the ruled style; the middle one states its bottom side none. One red
// rule is drawn, under the first paragraph (the third's rule under the third), none under
// the second: as LibreOffice draws them.
TEST(DocStatedOff, BorderOfKindNoneDrawsNothingBesideLibreOffice) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  Register();
  TWordFile F;
  F.Main = "Alpha\rBravo\rCharlie\rDelta\r";
  F.Styles = TwoStyles(u"Rule", kRedRule, "");
  F.Paragraphs = {{6, 1, ""}, {12, 1, kNoRule}, {20, 1, ""}, {26, 0, ""}};
  TTempDir Dir;
  const std::string Doc = Convert(Dir, F, "none");
  // The rows of red ink between two words' boxes (points, at 72 dpi), on page 1.
  auto RedRowsBetween = [&](const std::string& Pdf, const char* Above, const char* Below) {
    const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), 72);
    const auto A = testdoc::WordBox(Pdf, Above), B = testdoc::WordBox(Pdf, Below);
    if (Page.Empty() || A[3] < 0 || B[1] < 0) return -1;
    int Rows = 0;
    for (int Y = int(A[3]); Y < int(B[1]); ++Y) {
      bool Red = false;
      for (int X = 0; X < Page.Width && !Red; ++X) Red = testdoc::Near(Page, X, Y, {255, 0, 0}, 80);
      Rows += Red;
    }
    return Rows;
  };
  const std::string Ours = Dir / "ours.pdf";
  EXPECT_GT(RedRowsBetween(Ours, "Alpha", "Bravo"), 0) << "the style's rule is missing";
  EXPECT_EQ(RedRowsBetween(Ours, "Bravo", "Charlie"), 0) << "a side of kind none is drawn";
  EXPECT_GT(RedRowsBetween(Ours, "Charlie", "Delta"), 0);
  const std::string Peer = PeerPdf(Dir, Doc);
  if (Peer.empty()) return;
  EXPECT_EQ(RedRowsBetween(Peer, "Bravo", "Charlie"), 0);
  EXPECT_GT(RedRowsBetween(Peer, "Alpha", "Bravo"), 0);
}

TEST(DocStatedOff, PageBreakBeforeStatedOffClearsTheStylesBreak) {
  // "Chapter" breaks the page before its paragraphs; "Quiet", based on it, states the break
  // off; a paragraph of "Chapter" states it off itself.
  TWordFile F;
  F.Main = "Opening\rFirst\rSecond\rThird\rFourth\r";
  F.Styles =
      Sheet({ParaStyle(1, 0, u"Chapter", kBreak, ""), ParaStyle(2, 1, u"Quiet", kNoBreak, "")});
  F.Paragraphs = {{8, 0, ""}, {14, 1, ""}, {21, 2, ""}, {27, 1, kNoBreak}, {34, 0, kBreak}};
  {
    docparse::TDocParsed Doc(F.File());
    const std::vector<TkvDocItem*> Items = Doc.MainItems();
    std::string Breaks;
    for (TkvDocItem* I : Items)
      if (auto* P = dynamic_cast<TkvParagraph*>(I))
        Breaks +=
            P->GetFinalParagraphProperties() && P->GetFinalParagraphProperties()->PageBreakBefore
                ? '1'
                : '0';
    EXPECT_EQ(Breaks, "01001");
    for (TkvDocItem* I : Items) delete I;
  }
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  Register();
  TTempDir Dir;
  const std::string Doc = Convert(Dir, F, "breaks");
  const std::vector<std::string> Pages = PageTexts(Dir / "ours.pdf");
  ASSERT_EQ(Pages.size(), 3u);
  EXPECT_EQ(PageOf(Pages, "Opening"), 1);
  EXPECT_EQ(PageOf(Pages, "First"), 2);
  EXPECT_EQ(PageOf(Pages, "Second"), 2);
  EXPECT_EQ(PageOf(Pages, "Third"), 2);
  EXPECT_EQ(PageOf(Pages, "Fourth"), 3);
  const std::string Peer = PeerPdf(Dir, Doc);
  if (Peer.empty()) return;
  const std::vector<std::string> Theirs = PageTexts(Peer);
  EXPECT_EQ(Theirs.size(), Pages.size());
  for (const char* W : {"Opening", "First", "Second", "Third", "Fourth"})
    EXPECT_EQ(PageOf(Pages, W), PageOf(Theirs, W)) << W;
}

// A table of three one-inch columns whose second row starts at the second column (its
// first boundary an inch right of the first row's, as Word writes a row with a width
// before it): the row skips one grid column, its cells under the first row's second and
// third.
TWordFile ShiftedRowTable() {
  TWordFile F;
  F.Main =
      "One\x07Two\x07Three\x07\x07"
      "Four\x07"
      "Five\x07\x07"
      "After\r";
  F.Styles = Sheet({});
  F.Section = true;
  F.SectionSprms = LetterPage(1440);
  const std::string Row1 = kInTable + kRowEnd + DefTable({0, 1440, 2880, 4320});
  const std::string Row2 = kInTable + kRowEnd + WidthBefore(1440) + DefTable({1440, 2880, 4320});
  F.Paragraphs = {{4, 0, kInTable},  {8, 0, kInTable},  {14, 0, kInTable}, {15, 0, Row1},
                  {20, 0, kInTable}, {25, 0, kInTable}, {26, 0, Row2},     {32, 0, ""}};
  return F;
}

TEST(DocTableGrid, RowStartingLaterCountsTheGridColumnsItSkips) {
  docparse::TDocParsed Doc(ShiftedRowTable().File());
  const std::vector<TkvDocItem*> Items = Doc.MainItems();
  ASSERT_GE(Items.size(), 1u);
  auto* T = dynamic_cast<TkvTable*>(Items[0]);
  ASSERT_TRUE(T);
  ASSERT_EQ(T->Rows.size(), 2u);
  // The grid in pixels (an inch is 96), the rows' places in it as the layout counts them:
  // columns skipped before the row, and each cell's span.
  EXPECT_EQ(T->GridColumnWidths, (std::vector<int32_t>{96, 96, 96}));
  EXPECT_EQ(T->Rows[0]->TableRowProperties->GridBefore, 0);
  EXPECT_EQ(T->Rows[1]->TableRowProperties->GridBefore, 1);
  ASSERT_EQ(T->Rows[1]->Cells.size(), 2u);
  for (const auto& C : T->Rows[1]->Cells) {
    ASSERT_TRUE(C->TableCellProperties);
    EXPECT_EQ(C->TableCellProperties->GridSpan, 1);
  }
  for (TkvDocItem* I : Items) delete I;
}

TEST(DocTableGrid, TableWhoseRowsStartTogetherKeepsNoGrid) {
  TWordFile F = ShiftedRowTable();
  // The second row as wide as the first, starting with it.
  F.Main =
      "One\x07Two\x07Three\x07\x07"
      "Four\x07"
      "Five\x07\x07"
      "After\r";
  F.Paragraphs[6].Sprms = kInTable + kRowEnd + DefTable({0, 2160, 4320});
  docparse::TDocParsed Doc(F.File());
  const std::vector<TkvDocItem*> Items = Doc.MainItems();
  ASSERT_GE(Items.size(), 1u);
  auto* T = dynamic_cast<TkvTable*>(Items[0]);
  ASSERT_TRUE(T);
  EXPECT_TRUE(T->GridColumnWidths.empty());
  ASSERT_EQ(T->Rows.size(), 2u);
  EXPECT_EQ(T->Rows[1]->TableRowProperties->GridBefore, 0);
  ASSERT_EQ(T->Rows[1]->Cells.size(), 2u);
  EXPECT_EQ(T->Rows[1]->Cells[0]->Width, 144);
  for (TkvDocItem* I : Items) delete I;
}

TEST(DocTableGrid, RowStartingLaterStandsUnderItsColumnsBesideLibreOffice) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  Register();
  TTempDir Dir;
  const std::string Doc = Convert(Dir, ShiftedRowTable(), "grid");
  const std::string Ours = Dir / "ours.pdf";
  const auto One = testdoc::WordBox(Ours, "One"), Two = testdoc::WordBox(Ours, "Two"),
             Three = testdoc::WordBox(Ours, "Three"), Four = testdoc::WordBox(Ours, "Four"),
             Five = testdoc::WordBox(Ours, "Five");
  for (const auto& B : {One, Two, Three, Four, Five}) ASSERT_GE(B[0], 0);
  // Inch-wide columns from the left margin (72 points): the second row's cells start an
  // inch in, under "Two" and "Three".
  EXPECT_NEAR(Two[0] - One[0], 72, 2);
  EXPECT_NEAR(Four[0], Two[0], 2);
  EXPECT_NEAR(Five[0], Three[0], 2);
  const std::string Peer = PeerPdf(Dir, Doc);
  if (Peer.empty()) return;
  for (const char* W : {"One", "Two", "Three", "Four", "Five"})
    EXPECT_NEAR(testdoc::WordBox(Ours, W)[0], testdoc::WordBox(Peer, W)[0], 4) << W;
}


// A page 160 points wide (margins of a quarter inch) holding rows of three cells whose
// boundaries lie 10 twips apart, as a file can state them: widths that come out at nothing
// beside the cells' margins. The row's width is shared among its cells: each word stands
// whole on the one page, every cell beside the one before it, none past the page.
TWordFile NarrowPageTable() {
  TWordFile F;
  F.Styles = Sheet({});
  F.Section = true;
  F.SectionSprms = "\x1F\xB0"s + U16(3200) + "\x20\xB0"s + U16(15840) + "\x23\x90"s + U16(360) +
                   "\x24\x90"s + U16(360) + "\x21\xB0"s + U16(360) + "\x22\xB0"s + U16(360);
  const std::string Row = kInTable + kRowEnd + DefTable({0, 10, 20, 30});
  for (int R = 0; R < 3; ++R) {
    for (int C = 0; C < 3; ++C) {
      F.Main += "alpha beta\x07";
      F.Paragraphs.push_back({uint32_t(F.Main.size()), 0, kInTable});
    }
    F.Main += "\x07";
    F.Paragraphs.push_back({uint32_t(F.Main.size()), 0, Row});
  }
  F.Main += "After\r";
  F.Paragraphs.push_back({uint32_t(F.Main.size()), 0, ""});
  return F;
}

TEST(DocTableGrid, CellsTooNarrowForTheirTextShareTheRowOnANarrowPage) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  Register();
  TTempDir Dir;
  const std::string Doc = Convert(Dir, NarrowPageTable(), "narrow");
  const std::string Ours = Dir / "ours.pdf";
  EXPECT_EQ(PdfPageCount(Ours), 1) << "no letter-a-line cells running over pages";
  const std::vector<TPageWord> Words = PageWords(Ours);
  std::vector<const TPageWord*> Alpha;
  int Beta = 0;
  for (const TPageWord& W : Words) {
    if (W.Text == "alpha") Alpha.push_back(&W);
    Beta += W.Text == "beta";
    EXPECT_LE(W.XMax, 160.5) << W.Text << " inside the page";
  }
  ASSERT_EQ(Alpha.size(), 9u) << "every cell's words whole";
  EXPECT_EQ(Beta, 9);
  // The first row's cells side by side, each right of the one before it.
  std::sort(Alpha.begin(), Alpha.end(), [](const TPageWord* A, const TPageWord* B) {
    return A->YMin != B->YMin ? A->YMin < B->YMin : A->XMin < B->XMin;
  });
  EXPECT_GT(Alpha[1]->XMin, Alpha[0]->XMax);
  EXPECT_GT(Alpha[2]->XMin, Alpha[1]->XMax);
  EXPECT_NEAR(Alpha[1]->YMin, Alpha[0]->YMin, 1);
  EXPECT_NEAR(Alpha[2]->YMin, Alpha[0]->YMin, 1);
  ASSERT_TRUE(FindWord(Words, "After"));
}

}  // namespace
}  // namespace vellumo::kvconv
