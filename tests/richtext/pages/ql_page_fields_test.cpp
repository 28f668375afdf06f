// Page fields measured per page: lines are laid out with a placeholder number, and each page's
// page-number and page-count fields take the width of the number they show on that page when
// the page is drawn. Their lines close up around them as the paragraph's alignment says: a
// left-aligned line stays packed from its start, a right-aligned one keeps its right end, a
// centred one its middle, and a justified line gives the difference to its spaces and keeps
// both ends. Endnotes and table cells show the printout's numbers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "platform/graphics/Graphics.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/pages/QLReport.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;
using namespace vellumo::testsupport;

namespace {

const char* const kPageField = "{\\field{\\*\\fldinst PAGE}{\\fldrslt 9}}";
const char* const kCountField = "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 9}}";

struct TLineBox {
  int32_t First = 0, Last = 0;  // draw items of the line
  int32_t Left = 0, Right = 0;  // ink extent of the line
};

// Where the lines of a formatted document stand.
TLineBox LineOf(TReportQLData& D, int32_t j) {
  TLineBox L;
  L.First = j;
  while (L.First > 0 && !D.DrawItems[L.First]->FromNewLine) --L.First;
  L.Last = j;
  while (L.Last + 1 < D.DrawItems.Count() && !D.DrawItems[L.Last + 1]->FromNewLine) ++L.Last;
  L.Left = INT32_MAX;
  L.Right = INT32_MIN;
  for (int32_t k = L.First; k <= L.Last; ++k) {
    L.Left = std::min(L.Left, D.DrawItems[k]->Left);
    L.Right = std::max(L.Right, D.DrawItems[k]->Left + D.DrawItems[k]->Width);
  }
  return L;
}

// Whether the draw items of a line follow each other without gap or overlap.
bool Packed(TReportQLData& D, const TLineBox& L) {
  for (int32_t k = L.First + 1; k <= L.Last; ++k)
    if (D.DrawItems[k]->Left != D.DrawItems[k - 1]->Left + D.DrawItems[k - 1]->Width) return false;
  return true;
}

bool IsField(TReportQLData& D, int32_t j, int32_t StyleNo) {
  const TCustomQLItemInfo* Item = D.GetItem(D.DrawItems[j]->ItemNo);
  return dynamic_cast<const TCustomQLPageNumberItemInfo*>(Item) && Item->StyleNo == StyleNo;
}

TEST(PageFields, WidthsAreMeasuredForEachPageAndLinesCloseUp) {
  struct TCase {
    const char* Name;
    const char* Align;  // RTF paragraph alignment
    int32_t FirstNumber;
  };
  // Page numbers 1 to 3 are narrower than the placeholder, 120 to 122 wider; the count (3)
  // is always narrower.
  const TCase Cases[] = {{"left", "\\ql", 1},      {"left", "\\ql", 120},
                         {"right", "\\qr", 1},     {"right", "\\qr", 120},
                         {"centre", "\\qc", 1},    {"centre", "\\qc", 120},
                         {"justified", "\\qj", 1}, {"justified", "\\qj", 120}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + " from " + std::to_string(C.FirstNumber));
    TQLStyle Style;
    TQLReportHelper H;
    H.Quillet().SetStyle(&Style);
    auto& P = H.Quillet().GetRTFReadProperties();
    P.TextStyleMode = P.ParaStyleMode = qlrsAddIfNeeded;
    // Each page: a line with both fields, and for justified text a wrapped paragraph whose
    // first (stretched) line holds the page number.
    std::string Text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 ";
    for (int p = 1; p <= 3; ++p) {
      if (p > 1) Text += "\\page ";
      Text += std::string("\\pard") + C.Align + " Page " + kPageField + " of " + kCountField +
              " pages\\par ";
      Text += std::string("\\pard") + C.Align + " Sheet " + kPageField +
              " holds words enough to wrap this paragraph onto a second line of the text area "
              "here\\par ";
    }
    Text += "}";
    TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
    ASSERT_TRUE(H.Quillet().LoadRTFFromStream(S));
    TBitmap FormatBitmap(1, 1, pf32bit);
    TCanvas FormatCanvas(FormatBitmap);
    H.PageNoFromNumber = C.FirstNumber;
    H.Init(FormatCanvas, 400);
    while (H.FormatNextPage(2000)) {
    }
    ASSERT_EQ(H.PagesCount(), 3);
    TReportQLData& D = H.ReportData();
    // The lines with fields as formatting left them.
    std::vector<int32_t> Fields;
    std::vector<int32_t> Widths;
    std::vector<TLineBox> Before;
    for (int32_t j = 0; j < D.DrawItems.Count(); ++j)
      if (IsField(D, j, qlsPageNumber) || IsField(D, j, qlsPageCount)) {
        Fields.push_back(j);
        Widths.push_back(D.DrawItems[j]->Width);
        Before.push_back(LineOf(D, j));
      }
    ASSERT_EQ(Fields.size(), 9u);
    TBitmap Page(400, 300, pf32bit);
    for (int32_t p = 1; p <= 3; ++p) H.DrawPage(p, Page.Canvas(), true, 2000);
    for (size_t f = 0; f < Fields.size(); ++f) {
      SCOPED_TRACE("field " + std::to_string(f));
      const int32_t j = Fields[f];
      const int32_t W = D.DrawItems[j]->Width;
      if (IsField(D, j, qlsPageCount) || C.FirstNumber == 1)
        EXPECT_LT(W, Widths[f]);  // "3" or "1".."3" against the placeholder
      else
        EXPECT_GT(W, Widths[f]);  // "120".."122"
      EXPECT_GT(W, 0);
      const TLineBox After = LineOf(D, j);
      const TLineBox& Old = Before[f];
      const bool JustifiedLine = std::string(C.Align) == "\\qj" &&
                                 Old.Last + 1 < D.DrawItems.Count() &&
                                 !D.DrawItems[Old.Last + 1]->FromNewPara;
      if (std::string(C.Align) == "\\ql" || (std::string(C.Align) == "\\qj" && !JustifiedLine)) {
        EXPECT_EQ(After.Left, Old.Left);
      } else if (std::string(C.Align) == "\\qr" || JustifiedLine) {
        EXPECT_EQ(After.Right, Old.Right);
      } else {
        EXPECT_NEAR(After.Left + After.Right, Old.Left + Old.Right, 2);
      }
      if (JustifiedLine) { EXPECT_EQ(After.Left, Old.Left); }
      EXPECT_TRUE(Packed(D, After));
    }
    // Drawing the same page again changes nothing.
    std::vector<int32_t> Lefts;
    for (int32_t j = 0; j < D.DrawItems.Count(); ++j) Lefts.push_back(D.DrawItems[j]->Left);
    for (int32_t p = 1; p <= 3; ++p) H.DrawPage(p, Page.Canvas(), true, 2000);
    for (int32_t j = 0; j < D.DrawItems.Count(); ++j)
      EXPECT_EQ(D.DrawItems[j]->Left, Lefts[size_t(j)]);
  }
}

// The words of a page's text, one string.
std::string Words(const std::string& Page) {
  std::istringstream In(Page);
  std::string W, R;
  while (In >> W) R += (R.empty() ? "" : " ") + W;
  return R;
}

TEST(PageFields, NotesAndTableCellsShowThePrintoutsNumbers) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  // Two pages of text; a footnote, an endnote and a table cell with both fields on the second
  // page.
  std::string Text =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}"
      "\\paperw11906\\paperh16838\\margl1875\\margr1875\\margt1515\\margb1515 \\pard\\f0\\fs24 "
      "First sheet.\\par \\page \\pard Second sheet with a note";
  Text += std::string("{\\super\\chftn}{\\footnote\\ftnalt\\pard{\\super\\chftn} Endnote on ") +
          kPageField + " of " + kCountField + ".} and a footnote";
  Text += std::string("{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} Footnote on ") +
          kPageField + " of " + kCountField + ".}.\\par ";
  Text += std::string("\\trowd\\cellx3000\\cellx6000\\pard\\intbl Cell on ") + kPageField + " of " +
          kCountField + "\\cell\\pard\\intbl right\\cell\\row\\pard End.\\par }";
  const std::string F = Dir / "notes.rtf";
  WriteFileBytes(F, std::vector<uint8_t>(Text.begin(), Text.end()));
  ASSERT_EQ(app::ConvertRtfToPdf(F, Dir / "notes"), "");
  const std::vector<std::string> Pages = PageTexts(Dir / "notes.pdf");
  ASSERT_EQ(Pages.size(), 2u);
  const std::string Second = Words(Pages[1]);
  EXPECT_NE(Second.find("Endnote on 2 of 2."), std::string::npos) << Second;
  EXPECT_NE(Second.find("Cell on 2 of 2"), std::string::npos) << Second;
  EXPECT_NE(Second.find("Footnote on 2 of 2."), std::string::npos) << Second;
}

// The horizontal extents (points) of the word Word and of the Count words after it, from
// pdftotext's word boxes; empty when Word is missing.
std::vector<std::pair<double, double>> WordRun(const std::string& Boxes, const std::string& Word,
                                               int Count) {
  std::vector<std::pair<double, double>> R;
  size_t At = Boxes.find(">" + Word + "</word>");
  if (At == std::string::npos) return R;
  At = Boxes.rfind("<word", At);
  for (int k = 0; k <= Count && At != std::string::npos; ++k) {
    const size_t L = Boxes.find("xMin=\"", At), H = Boxes.find("xMax=\"", At);
    R.emplace_back(std::stod(Boxes.substr(L + 6)), std::stod(Boxes.substr(H + 6)));
    At = Boxes.find("<word", At + 1);
  }
  return R;
}

TEST(PageFields, NumbersStandOneSpaceFromTheirNeighboursInThePdf) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  // On each page, lines "Page<k> <n> of<k> <count> end<k>" aligned left, right and centred;
  // the numbers shown (1 to 3 of 3) are narrower than the placeholder the lines were laid out
  // with, so a field box left at its placeholder width leaves a wider gap after the number.
  const char* const Aligns[] = {"\\ql", "\\qr", "\\qc"};
  std::string Text =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}"
      "\\paperw11906\\paperh16838\\margl1875\\margr1875\\margt1515\\margb1515 ";
  for (int p = 0; p < 3; ++p) {
    if (p > 0) Text += "\\page ";
    for (int a = 0; a < 3; ++a) {
      const std::string K = std::to_string(p) + std::to_string(a);
      Text += std::string("\\pard") + Aligns[a] + "\\f0\\fs24 Page" + K + " " + kPageField + " of" +
              K + " " + kCountField + " end" + K + "\\par ";
    }
  }
  Text += "}";
  const std::string F = Dir / "gaps.rtf";
  WriteFileBytes(F, std::vector<uint8_t>(Text.begin(), Text.end()));
  ASSERT_EQ(app::ConvertRtfToPdf(F, Dir / "gaps"), "");
  const std::string Boxes =
      Capture(Tool("pdftotext") + " -bbox-layout " + Quote(Dir / "gaps.pdf") + " -");
  for (int p = 0; p < 3; ++p)
    for (int a = 0; a < 3; ++a) {
      const std::string K = std::to_string(p) + std::to_string(a);
      SCOPED_TRACE("line " + K);
      const auto Run = WordRun(Boxes, "Page" + K, 4);
      ASSERT_EQ(Run.size(), 5u);
      const double Space = Run[1].first - Run[0].second;
      EXPECT_GT(Space, 1.0);
      for (size_t k = 2; k < Run.size(); ++k)
        EXPECT_NEAR(Run[k].first - Run[k - 1].second, Space, 0.75) << "gap " << k;  // 1 px
    }
}

}  // namespace
