// Page fields inside the cells of a table that runs over several printed pages, through RTF to
// PDF: every row shows the number of the page it is printed on and the printout's page count,
// on each part of the split table, not the first part's number or the placeholder the file
// carries.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

const char* const kPageField = "{\\field{\\*\\fldinst PAGE}{\\fldrslt 9}}";
const char* const kCountField = "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 9}}";

// The words of a page's text, one string, one space apart.
std::string Words(const std::string& Page) {
  std::istringstream In(Page);
  std::string W, R;
  while (In >> W) R += (R.empty() ? "" : " ") + W;
  return R;
}

// 150 rows of one line each at 12 points: three or four A4 pages. The page fields stand in
// the second cell, so their widths are measured inside a cell that is not the row's first.
// With BodyCount, the paragraph above the table holds a page-count field too.
void CheckSplitTable(bool BodyCount) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  std::string Text =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}"
      "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440 \\pard\\f0\\fs24 "
      "Before the table";
  if (BodyCount) Text += std::string(", ") + kCountField + " pages";
  Text += ".\\par ";
  for (int r = 1; r <= 150; ++r)
    Text += "\\trowd\\trgaph108\\cellx3000\\cellx8000\\pard\\intbl Row" + std::to_string(r) +
            "\\cell\\pard\\intbl on " + kPageField + " of " + kCountField + "\\cell\\row ";
  Text += "\\pard After the table.\\par }";
  const std::string F = Dir / "fields.rtf";
  WriteFileBytes(F, std::vector<uint8_t>(Text.begin(), Text.end()));
  ASSERT_EQ(app::ConvertRtfToPdf(F, Dir / "fields"), "");
  const std::vector<std::string> Pages = PageTexts(Dir / "fields.pdf");
  ASSERT_GE(Pages.size(), 3u);
  const std::string Count = std::to_string(Pages.size());
  auto Occurrences = [](const std::string& W, const std::string& What) {
    int N = 0;
    for (size_t At = W.find(What); At != std::string::npos; At = W.find(What, At + 1)) ++N;
    return N;
  };
  int RowsSeen = 0;
  for (size_t p = 0; p < Pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const std::string W = Words(Pages[p]);
    // Every row on this page shows this page's number and the printout's count.
    const int Rows = Occurrences(W, "Row");
    EXPECT_EQ(Occurrences(W, "on " + std::to_string(p + 1) + " of " + Count), Rows) << W;
    EXPECT_EQ(Occurrences(W, " of "), Rows) << W;
    if (p + 1 < Pages.size()) {
      EXPECT_GT(Rows, 0) << W;
    }
    RowsSeen += Rows;
  }
  EXPECT_EQ(RowsSeen, 150);
}

TEST(TablePageFieldsPdf, EveryPartOfASplitTableShowsItsOwnPageNumber) { CheckSplitTable(true); }

// The page-count fields stand only inside table cells: the road must still wait for the whole
// printout's count before drawing a page (else page N's cells show "N of N").
TEST(TablePageFieldsPdf, ACountOnlyInCellsShowsTheWholePrintoutsCount) {
  CheckSplitTable(false);
}

}  // namespace
