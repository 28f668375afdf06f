// Endnotes after the text: where each endnote starts (under the text of the last page, or on
// a page of its own), the page table that says which endnote's which page each page begins
// with, the pages they add, and what such a page draws.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/pages/QLReport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// A paragraph of Lines lines starting with Word.
std::string Para(const std::string& Word, int Lines = 1) {
  std::string S = "\\pard " + Word;
  for (int k = 2; k <= Lines; ++k) S += "\\line more";
  return S + "\\par ";
}
// An endnote of Lines lines after a word of the text; Keep keeps its lines together.
std::string WithEndnote(const std::string& Word, int Lines, bool Keep = false) {
  std::string S = "\\pard " + Word + "{\\super\\chftn}{\\footnote\\ftnalt\\pard" +
                  (Keep ? "\\keep" : "") + "{\\super\\chftn} E" + Word;
  for (int k = 2; k <= Lines; ++k) S += "\\line more";
  return S + "}\\par ";
}

struct TEndReport {
  explicit TEndReport(const std::string& Body) {
    H.Quillet().SetStyle(&Style);
    auto& P = H.Quillet().GetRTFReadProperties();
    P.TextStyleMode = P.ParaStyleMode = qlrsAddIfNeeded;
    const std::string Text =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Mono;}}\\f0\\fs20 " + Body + "}";
    TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
    EXPECT_TRUE(H.Quillet().LoadRTFFromStream(S));
  }
  TReportQLData& D() { return H.ReportData(); }
  void Paginate(double LinesPerPage) {
    H.Init(Canvas, 400);
    LineHeight = D().DrawItems[0]->Height;
    PageHeight = D().TmpTMPix + D().TmpBMPix + int32_t(LinesPerPage * LineHeight) + LineHeight / 2;
    for (int Guard = 0; H.FormatNextPage(PageHeight) && Guard < 1000; ++Guard) {
    }
  }
  std::vector<TQLEndnotePage> Table() {
    const TQLEndnoteList* L = H.Quillet().Endnotes();
    return L ? L->Pages : std::vector<TQLEndnotePage>{};
  }

  TQLStyle Style;
  TQLReportHelper H;
  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
  int32_t LineHeight = 0, PageHeight = 0;
};

using P = std::vector<TQLEndnotePage>;

TEST(EndnotePages, PageTable) {
  struct TCase {
    const char* Name;
    std::string Body;
    P Expected;
    int32_t TextPages;  // pages of text; the endnotes add Expected.size() - 1
  };
  const TCase Cases[] = {
      {"no endnotes", Para("A") + Para("B"), {}, 1},
      {"endnotes that fit under the text add no page",
       WithEndnote("A", 1) + WithEndnote("B", 2) + Para("C"),
       {{0, 1}},
       1},
      {"a first endnote that does not fit starts a page; the last page of text shows none",
       WithEndnote("A", 3) + Para("B", 9),
       {{-1, -1}, {0, 1}},
       1},
      {"an endnote of three pages after one that ended mid-page",
       WithEndnote("A", 1) + WithEndnote("B", 20),
       {{0, 1}, {1, 2}, {1, 3}},
       1},
      {"an endnote kept together that does not fit after one that did starts its own page",
       WithEndnote("A", 2) + WithEndnote("B", 8, true) + Para("C", 2),
       {{0, 1}, {1, 1}},
       1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEndReport R(C.Body);
    R.Paginate(10);
    ASSERT_TRUE(R.H.Finished());
    EXPECT_EQ(R.D().Pages->Count(), C.TextPages);
    const P Got = R.Table();
    ASSERT_EQ(Got.size(), C.Expected.size());
    for (size_t k = 0; k < Got.size(); ++k) {
      EXPECT_EQ(Got[k].Index, C.Expected[k].Index) << "entry " << k;
      EXPECT_EQ(Got[k].Page, C.Expected[k].Page) << "entry " << k;
    }
    EXPECT_EQ(R.H.PagesCount(), C.TextPages + std::max<int32_t>(int32_t(Got.size()) - 1, 0));
  }
}

int Dark(TBitmap& B, int32_t Top, int32_t Bottom) {
  int N = 0;
  for (int32_t y = std::max(Top, 0); y < std::min(Bottom, B.GetHeight()); ++y)
    for (int32_t x = 0; x < B.GetWidth(); ++x)
      if ((B.GetPixel(x, y) & 0xFF) < 100) ++N;
  return N;
}
// The first and last columns of grey on the rows Top..Bottom; -1 when none.
std::pair<int32_t, int32_t> Grey(TBitmap& B, int32_t Top, int32_t Bottom) {
  int32_t From = -1, To = -1;
  for (int32_t y = std::max(Top, 0); y < std::min(Bottom, B.GetHeight()); ++y)
    for (int32_t x = 0; x < B.GetWidth(); ++x)
      if (B.GetPixel(x, y) == clGray) {
        if (From < 0 || x < From) From = x;
        To = std::max(To, x);
      }
  return {From, To};
}

TEST(EndnotePages, DrawnAfterTheTextUnderTheirSeparators) {
  // Page 1: the text, and no endnote; page 2: the endnote under a full-width separator.
  TEndReport R(WithEndnote("A", 3) + Para("B", 9));
  R.Paginate(10);
  ASSERT_EQ(R.H.PagesCount(), 2);
  const int32_t H = R.PageHeight;
  TBitmap One(400, H, pf32bit), Two(400, H, pf32bit);
  for (TBitmap* B : {&One, &Two}) {
    B->Canvas().Brush().SetColor(clWhite);
    B->Canvas().FillRect(Rect(0, 0, 400, H));
  }
  R.H.DrawPage(1, One.Canvas(), true, H);
  R.H.DrawPage(2, Two.Canvas(), true, H);
  EXPECT_EQ(Grey(One, 0, H).first, -1);  // no separator under the text
  const int32_t Sep = R.H.Quillet().NoteSeparatorHeight();
  const int32_t Top = R.D().TmpTMPix;
  const auto [From, To] = Grey(Two, Top, Top + Sep);
  EXPECT_NEAR(From, 5 + Sep / 2, 1);
  EXPECT_NEAR(To, 5 + (400 - 10) - Sep, 1);
  // The endnote's three lines below the separator band, nothing further down.
  EXPECT_GT(Dark(Two, Top + Sep, Top + Sep + 3 * R.LineHeight + 4), 20);
  EXPECT_EQ(Dark(Two, Top + Sep + 4 * R.LineHeight + 4, H), 0);
  // The canvas given to a call is not kept.
  EXPECT_EQ(R.D().PrinterCanvas, nullptr);
}

TEST(EndnotePages, FittingEndnotesDrawUnderAShortSeparator) {
  TEndReport R(WithEndnote("A", 1) + Para("B"));
  R.Paginate(10);
  ASSERT_EQ(R.H.PagesCount(), 1);
  const int32_t H = R.PageHeight;
  TBitmap One(400, H, pf32bit);
  One.Canvas().Brush().SetColor(clWhite);
  One.Canvas().FillRect(Rect(0, 0, 400, H));
  R.H.DrawPage(1, One.Canvas(), true, H);
  const auto [From, To] = Grey(One, 0, H);
  const int32_t Sep = R.H.Quillet().NoteSeparatorHeight();
  EXPECT_NEAR(From, 5 + Sep / 2, 1);
  EXPECT_NEAR(To, 5 + (400 - 10) / 3 - Sep, 1);
  // The height used on the last page now ends below the endnote.
  EXPECT_GT(R.H.EndAt, 2 * R.LineHeight + Sep);
  EXPECT_GT(Dark(One, R.D().TmpTMPix + 2 * R.LineHeight + Sep, R.D().TmpTMPix + R.H.EndAt), 5);
}

}  // namespace
