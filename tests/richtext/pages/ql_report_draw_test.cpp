// Drawing the report helper's pages: each page shows its own lines at the top of the canvas,
// a page outside the report draws nothing, DrawPageAt moves the page and leaves the canvas's
// origin as it was, and the canvas given to a call is never kept after it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/pages/QLReport.h"
#include "tests/richtext/pages/PagePixels.h"

using namespace vellumo;
using namespace vellumo::rtf;
using vellumo::rtf::pagetest::DarkPixels;

namespace {

struct TPaged {
  // Lines paragraphs of text ("Line n") on pages of LinesPerPage lines, on a 300-pixel wide text
  // area.
  TPaged(int Lines, int LinesPerPage) {
    H.Quillet().SetStyle(&Style);
    auto& P = H.Quillet().GetRTFReadProperties();
    P.TextStyleMode = P.ParaStyleMode = qlrsAddIfNeeded;
    std::string Text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 ";
    for (int i = 1; i <= Lines; ++i) Text += "Line " + std::to_string(i) + "\\par ";
    Text += "}";
    TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
    EXPECT_TRUE(H.Quillet().LoadRTFFromStream(S));
    H.Init(FormatCanvas, 300);
    LineHeight = H.ReportData().DrawItems[0]->Height;
    PageHeight = 10 + LinesPerPage * LineHeight + LineHeight / 2;
    while (H.FormatNextPage(PageHeight)) {
    }
  }
  TQLStyle Style;
  TQLReportHelper H;
  TBitmap FormatBitmap{1, 1, pf32bit};
  TCanvas FormatCanvas{FormatBitmap};
  int32_t LineHeight = 0, PageHeight = 0;
};

std::unique_ptr<TBitmap> WhitePage(int32_t W, int32_t H) {
  auto B = std::make_unique<TBitmap>(W, H, pf32bit);
  B->Canvas().Brush().SetColor(clWhite);
  B->Canvas().FillRect(Rect(0, 0, W, H));
  return B;
}

TEST(ReportDraw, EveryPageDrawsItsLinesFromTheTop) {
  TPaged R(7, 3);
  ASSERT_EQ(R.H.PagesCount(), 3);
  const std::vector<int> LinesOnPage = {3, 3, 1};
  for (int32_t p = 1; p <= 3; ++p) {
    auto Page = WhitePage(300, R.PageHeight);
    TBitmap& B = *Page;
    R.H.DrawPage(p, B.Canvas(), true, R.PageHeight);
    const int Lines = LinesOnPage[size_t(p - 1)];
    // Each line of the page has ink in its own band; below the last line there is none.
    for (int l = 0; l < Lines; ++l)
      EXPECT_GT(DarkPixels(B, Rect(0, 5 + l * R.LineHeight, 300, 5 + (l + 1) * R.LineHeight)), 10)
          << "page " << p << " line " << l;
    EXPECT_EQ(DarkPixels(B, Rect(0, 5 + Lines * R.LineHeight + 1, 300, R.PageHeight)), 0)
        << "page " << p;
    EXPECT_EQ(R.H.ReportData().PrinterCanvas, nullptr) << "the page canvas was kept";
  }
  // Pages outside the report draw nothing.
  for (int32_t p : {0, 4, -1}) {
    auto Page = WhitePage(300, R.PageHeight);
    TBitmap& B = *Page;
    R.H.DrawPage(p, B.Canvas(), true, R.PageHeight);
    EXPECT_EQ(DarkPixels(B, Rect(0, 0, 300, R.PageHeight)), 0) << p;
  }
}

TEST(ReportDraw, DrawingPutsBackTheCanvasThatWasAttached) {
  TPaged R(5, 2);
  TBitmap Other(1, 1, pf32bit);
  TCanvas Attached(Other);
  R.H.ReportData().PrinterCanvas = &Attached;
  for (int32_t p = 1; p <= R.H.PagesCount(); ++p) {
    auto Page = WhitePage(300, R.PageHeight);
    R.H.DrawPage(p, Page->Canvas(), true, R.PageHeight);
    EXPECT_EQ(R.H.ReportData().PrinterCanvas, &Attached) << p;
    EXPECT_EQ(R.H.ReportData().GetCanvas(), &Attached) << p;
  }
  // Between calls without an attached canvas, measuring has a canvas of the report's own.
  R.H.ReportData().PrinterCanvas = nullptr;
  TCanvas* Own = R.H.ReportData().GetCanvas();
  ASSERT_NE(Own, nullptr);
  EXPECT_EQ(Own->Font().GetPixelsPerInch(), R.H.ReportData().PrnSad.ppiyDevice);
}

TEST(ReportDraw, DrawPageAtMovesThePageAndKeepsTheOrigin) {
  TPaged R(2, 3);
  auto PlainPage = WhitePage(400, 200), MovedPage = WhitePage(400, 200);
  TBitmap& Plain = *PlainPage;
  TBitmap& Moved = *MovedPage;
  R.H.DrawPage(1, Plain.Canvas(), true, R.PageHeight);
  Moved.Canvas().SetWindowOrgEx(3, 4);
  R.H.DrawPageAt(10, 20, 1, Moved.Canvas(), true, R.PageHeight);
  EXPECT_EQ(Moved.Canvas().GetWindowOrgEx(), (TPoint{3, 4}));
  // The same ink, 10 - 3 pixels right and 20 - 4 pixels down.
  const int Ink = DarkPixels(Plain, Rect(0, 0, 400, 200));
  ASSERT_GT(Ink, 20);
  EXPECT_EQ(DarkPixels(Moved, Rect(7, 16, 400, 200)), Ink);
  EXPECT_EQ(DarkPixels(Moved, Rect(0, 0, 400, 16)), 0);
}

TEST(ReportDraw, WithoutStyleSheetNothingIsDrawn) {
  TQLReportHelper H;
  auto Page = WhitePage(50, 50);
  TBitmap& B = *Page;
  H.DrawPageAt(1, 1, 1, B.Canvas(), true, 50);  // no style: nothing, no error
  EXPECT_EQ(B.Canvas().GetWindowOrgEx(), (TPoint{0, 0}));
  EXPECT_EQ(DarkPixels(B, Rect(0, 0, 50, 50)), 0);
}

}  // namespace

namespace {

// Lines with a page field and an endnote each: the endnotes follow the text on pages of
// their own.
struct TNoted {
  explicit TNoted(TCanvas* Attached) {
    H.Quillet().SetStyle(&Style);
    auto& P = H.Quillet().GetRTFReadProperties();
    P.TextStyleMode = P.ParaStyleMode = qlrsAddIfNeeded;
    std::string Text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 ";
    for (int i = 1; i <= 8; ++i)
      Text += "Line " + std::to_string(i) + " on {\\field{\\*\\fldinst PAGE}{\\fldrslt 9}}"
              "{\\super\\chftn}{\\footnote\\ftnalt\\pard{\\super\\chftn} Endnote " +
              std::to_string(i) + " has words enough.}\\par ";
    Text += "}";
    TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
    EXPECT_TRUE(H.Quillet().LoadRTFFromStream(S));
    H.Init(FormatCanvas, 300);
    LineHeight = H.ReportData().DrawItems[0]->Height;
    PageHeight = 10 + 3 * LineHeight + LineHeight / 2;
    H.ReportData().PrinterCanvas = Attached;
  }
  TQLStyle Style;
  TQLReportHelper H;
  TBitmap FormatBitmap{1, 1, pf32bit};
  TCanvas FormatCanvas{FormatBitmap};
  int32_t LineHeight = 0, PageHeight = 0;
};

}  // namespace

// Pages cut one at a time between drawings, as the export interface does, with a canvas the
// caller attached: every drawing gives the canvas back, so the later pages are cut as if
// nothing had been drawn (the same pages, endnotes included) and every page shows its text.
TEST(ReportDraw, PagesCutBetweenDrawingsWithEndnotesAndPageFields) {
  TNoted Whole(nullptr);
  while (Whole.H.FormatNextPage(Whole.PageHeight)) {
  }
  const int32_t Pages = Whole.H.PagesCount();
  ASSERT_GE(Pages, 4);

  TBitmap Other(1, 1, pf32bit);
  TCanvas Attached(Other);
  TNoted R(&Attached);
  R.H.FormatNextPage(R.PageHeight);
  int32_t Drawn = 0;
  for (int32_t n = 0; n < R.H.PagesCount(); ++n) {
    auto Page = WhitePage(300, R.PageHeight);
    R.H.DrawPage(n + 1, Page->Canvas(), true, R.PageHeight);
    ++Drawn;
    EXPECT_EQ(R.H.ReportData().PrinterCanvas, &Attached) << n + 1;
    EXPECT_GT(DarkPixels(*Page, Rect(0, 0, 300, R.PageHeight)), 20) << "page " << n + 1;
    R.H.FormatNextPage(R.PageHeight);
  }
  EXPECT_EQ(Drawn, Pages);
  EXPECT_EQ(R.H.PagesCount(), Pages);
}
