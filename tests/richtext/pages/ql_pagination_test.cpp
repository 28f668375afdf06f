// Pagination of formatted documents through the report helper: one table of small RTF
// documents with the first word of every page expected, built from lines of one monospaced
// face so that a page holds a known number of lines. Then the helper's own edge cases.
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

std::string Rtf(const std::string& Body) {
  return "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Mono;}}\\f0\\fs20 " + Body + "}";
}

// A paragraph of the given lines (forced line breaks), with paragraph words before it.
std::string Para(const std::vector<std::string>& Lines, const std::string& Words = "") {
  std::string S = "\\pard" + Words + " ";
  for (size_t i = 0; i < Lines.size(); ++i) S += (i ? "\\line " : "") + Lines[i];
  return S + "\\par ";
}
std::string Lines(const std::string& Prefix, int From, int To, const std::string& Words = "") {
  std::string S;
  for (int i = From; i <= To; ++i) S += Para({Prefix + std::to_string(i)}, Words);
  return S;
}

// A table of N rows of one one-line cell each (R1, R2, ...), with no spacing or padding.
std::string Rows(int N) {
  std::string S;
  for (int i = 1; i <= N; ++i)
    S += "\\trowd\\trgaph0\\cellx2000\\pard\\intbl R" + std::to_string(i) + "\\cell\\row";
  return S + "\\pard ";
}

void Load(TCustomQuillet& Q, const std::string& Text) {
  Q.GetRTFReadProperties().TextStyleMode = qlrsAddIfNeeded;
  Q.GetRTFReadProperties().ParaStyleMode = qlrsAddIfNeeded;
  TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
  // A damaged picture loads as the placeholder of the size the file states.
  const TQLRTFErrorCode Code = Q.Data().LoadRTFFromStream(S);
  ASSERT_TRUE(Code == rtf_ec_OK || Code == rtf_ec_InvalidPicture) << int(Code);
}

// The first word of the text at draw item n.
std::string WordAt(TCustomQLFormattedData& D, int32_t n) {
  const TQLDrawLineInfo* DI = D.DrawItems[n];
  std::u16string T = D.GetItemTextW(DI->ItemNo);
  if (DI->Length > 0) T = T.substr(size_t(DI->Offs - 1), size_t(DI->Length));
  std::string W;
  for (char16_t c : T) {
    if (c == u' ') {
      if (W.empty()) continue;
      break;
    }
    W += char(c);
  }
  return W;
}

struct TReport {
  TReport() { Q().SetStyle(&Style); }
  TReportQuillet& Q() { return H.Quillet(); }
  TReportQLData& D() { return H.ReportData(); }
  // Line height of the face (every line of these documents has it).
  int32_t LineHeight() { return D().DrawItems[0]->Height; }
  // Formats for pages of Lines lines (and half a line to spare) and gives the first word of
  // each page.
  std::vector<std::string> Paginate(double LinesPerPage, int MaxPages = 1000) {
    H.Init(Canvas, 400);
    const int32_t Height =
        D().TmpTMPix + D().TmpBMPix + int32_t(LinesPerPage * LineHeight()) + LineHeight() / 2;
    std::vector<std::string> First;
    while (H.FormatNextPage(Height) && MaxPages-- > 0) {
    }
    for (int32_t p = 1; p <= H.PagesCount(); ++p) {
      int32_t S = -1, E = -1, Part = -1;
      D().GetDrawItemsRange(p, S, E, Part);
      First.push_back(S >= 0 ? WordAt(D(), S) : "?");
    }
    return First;
  }

  TQLStyle Style;
  TQLReportHelper H;
  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
};

using V = std::vector<std::string>;

TEST(Pagination, PageStartsTable) {
  struct TCase {
    const char* Name;
    std::string Body;
    double LinesPerPage;
    V Expected;
  };
  const TCase Cases[] = {
      {"plain lines", Lines("L", 1, 7), 3, {"L1", "L4", "L7"}},
      {"keep lines together moves the paragraph",
       Lines("L", 1, 2) + Para({"K1", "K2", "K3"}, "\\keep") + Lines("M", 1, 1),
       4,
       {"L1", "K1"}},
      {"keep lines together at the top of a page still breaks",
       Para({"K1", "K2", "K3", "K4", "K5", "K6"}, "\\keep") + Lines("M", 1, 1),
       4,
       {"K1", "K5"}},
      {"three-line widow/orphan paragraph moves whole",
       Lines("L", 1, 3) + Para({"W1", "W2", "W3"}, "\\widctlpar") + Lines("M", 1, 1),
       5,
       {"L1", "W1"}},
      {"four-line widow/orphan paragraph splits two and two",
       Lines("L", 1, 3) + Para({"W1", "W2", "W3", "W4"}, "\\widctlpar"),
       5,
       {"L1", "W3"}},
      {"without widow/orphan control the last line goes alone",
       Lines("L", 1, 3) + Para({"W1", "W2", "W3"}),
       5,
       {"L1", "W3"}},
      {"keep-with-next heading goes with its paragraph",
       Lines("L", 1, 3) + Para({"H"}, "\\keepn") + Para({"B1", "B2"}),
       4,
       {"L1", "H"}},
      {"keep-with-next chain that would empty the page breaks where it first would",
       Lines("H", 1, 5, "\\keepn"),
       3,
       {"H1", "H4"}},
      {"page break before", Lines("L", 1, 1) + "\\page " + Lines("M", 1, 2), 5, {"L1", "M1"}},
      {"paragraph that starts a page",
       Lines("L", 1, 1) + Lines("M", 1, 1, "\\pagebb") + Lines("N", 1, 1),
       5,
       {"L1", "M1"}},
      {"table row that starts a page (the second page begins with the table's second part)",
       Lines("L", 1, 1) + "\\trowd\\cellx2000\\pard\\intbl R1\\cell\\row"
                          "\\trowd\\cellx2000\\pard\\intbl\\pagebb R2\\cell\\row\\pard N1\\par ",
       8,
       {"L1", ""}},
      {"a table over several pages: its parts (rows a little taller than a line) begin every "
       "page after the first, and the line after it joins its last part",
       Lines("L", 1, 1) + Rows(9) + Lines("N", 1, 1),
       3,
       {"L1", "", "", ""}},
      {"page break at the top of a page adds no empty page",
       Lines("L", 1, 3) + "\\page " + Lines("M", 1, 2),
       3,
       {"L1", "M1"}},
      {"page break before the first paragraph adds no empty page",
       "\\page " + Lines("L", 1, 2),
       3,
       {"L1"}},
      {"a page smaller than a line still takes one line", Lines("L", 1, 3), 0, {"L1", "L2", "L3"}},
      {"a picture taller than a page takes a page of its own and the text goes on",
       Lines("L", 1, 1) +
           "\\pard{\\pict\\pngblip\\picw10\\pich10\\picwgoal1000\\pichgoal30000 00}\\par " +
           Lines("M", 1, 1),
       3,
       {"L1", "", "M1"}},
      {"a kept paragraph on pages smaller than a line advances line by line",
       Para({"K1", "K2", "K3"}, "\\keep"),
       0,
       {"K1", "K2", "K3"}},
  };
  for (const TCase& C : Cases) {
    TReport R;
    Load(R.Q(), Rtf(C.Body));
    EXPECT_EQ(R.Paginate(C.LinesPerPage), C.Expected) << C.Name;
    EXPECT_TRUE(R.H.Finished()) << C.Name;
  }
}

// With forced page breaks ignored, paragraphs after a page break run on as if it were not
// there; only the page height breaks the text.
TEST(Pagination, IgnoredPageBreaks) {
  struct TCase {
    const char* Name;
    std::string Body;
    V Honoured, Ignored;
  };
  const TCase Cases[] = {
      {"page break", Lines("L", 1, 1) + "\\page " + Lines("M", 1, 2), {"L1", "M1"}, {"L1"}},
      {"every line on a page of its own", Lines("L", 1, 1) + "\\page " + Lines("M", 1, 1) +
       "\\page " + Lines("N", 1, 5), {"L1", "M1", "N1", "N4"}, {"L1", "N2", "N5"}},
  };
  for (const TCase& C : Cases)
    for (const bool Ignore : {false, true}) {
      TReport R;
      R.D().IgnoreForcedPageBreaks = Ignore;
      Load(R.Q(), Rtf(C.Body));
      EXPECT_EQ(R.Paginate(3), Ignore ? C.Ignored : C.Honoured) << C.Name << (Ignore ? ", ignored" : "");
    }
}

TEST(Pagination, PagesCoverEveryDrawItemOnceInOrder) {
  TReport R;
  std::string Body;
  for (int i = 0; i < 40; ++i)
    Body += Para({"A" + std::to_string(i), "B" + std::to_string(i), "C" + std::to_string(i)},
                 i % 3 == 0 ? "\\keep" : (i % 3 == 1 ? "\\widctlpar" : "\\keepn"));
  Load(R.Q(), Rtf(Body));
  const V First = R.Paginate(7);
  ASSERT_GT(First.size(), 10u);
  int32_t Next = 0;
  for (int32_t p = 1; p <= R.H.PagesCount(); ++p) {
    int32_t S = -1, E = -1, Part = -1;
    R.D().GetDrawItemsRange(p, S, E, Part);
    EXPECT_EQ(S, Next) << p;
    EXPECT_GE(E, S) << p;
    EXPECT_TRUE(R.D().DrawItems[S]->FromNewLine) << "page " << p << " begins inside a line";
    EXPECT_EQ(Part, -1);
    // Every page's content lies within its height.
    EXPECT_LE(R.D().Pages->operator[](p - 1).DocumentHeight, 7 * R.LineHeight() + R.LineHeight())
        << p;
    Next = E + 1;
  }
  EXPECT_EQ(Next, R.D().DrawItems.Count());
}

TEST(Pagination, ReportHelperCallsAndCounts) {
  {  // an empty document has no pages and finishes at once
    TReport R;
    R.H.Init(R.Canvas, 400);
    EXPECT_TRUE(R.H.Finished());
    EXPECT_FALSE(R.H.FormatNextPage(500));
    EXPECT_EQ(R.H.PagesCount(), 0);
  }
  {  // a one-page document finishes in its first call
    TReport R;
    Load(R.Q(), Rtf(Lines("L", 1, 3)));
    R.H.Init(R.Canvas, 400);
    EXPECT_FALSE(R.H.Finished());
    EXPECT_EQ(R.H.PagesCount(), 0);
    EXPECT_TRUE(R.H.FormatNextPage(1000));
    EXPECT_TRUE(R.H.Finished());
    EXPECT_EQ(R.H.PagesCount(), 1);
    EXPECT_FALSE(R.H.FormatNextPage(1000));
    EXPECT_EQ(R.H.PagesCount(), 1);
    // The last page's height: the content and the viewer's margins (5 pixels each).
    EXPECT_EQ(R.H.GetLastPageHeight(), 10 + 3 * R.LineHeight());
  }
  {  // the page count grows by one with every call until the report is finished
    TReport R;
    Load(R.Q(), Rtf(Lines("L", 1, 10)));
    R.H.Init(R.Canvas, 400);
    const int32_t Height = 10 + 3 * R.LineHeight() + 1;
    for (int32_t Call = 1; Call <= 4; ++Call) {
      EXPECT_TRUE(R.H.FormatNextPage(Height));
      EXPECT_EQ(R.H.PagesCount(), Call);
    }
    EXPECT_TRUE(R.H.Finished());
    // Init starts over: the same pages again.
    R.H.Init(R.Canvas, 400);
    EXPECT_EQ(R.H.PagesCount(), 0);
    while (R.H.FormatNextPage(Height)) {
    }
    EXPECT_EQ(R.H.PagesCount(), 4);
  }
}

TEST(Pagination, ViewerMarginsReduceEveryPage) {
  TReport R;
  Load(R.Q(), Rtf(Lines("L", 1, 6)));
  R.H.Init(R.Canvas, 400);
  const int32_t H = R.LineHeight();
  const int32_t Height = 10 + 3 * H + H / 2;  // three lines with the usual 5-pixel margins
  R.Q().FTopMargin = 5 + H;                   // one more line of margin at the top
  R.H.Init(R.Canvas, 400);
  EXPECT_EQ(R.D().TmpTMPix, 5 + H);
  while (R.H.FormatNextPage(Height)) {
  }
  // The margin takes the room of a line on every page.
  ASSERT_EQ(R.H.PagesCount(), 3);
  for (int32_t p = 1; p <= 3; ++p) {
    int32_t S = -1, E = -1, Part = -1;
    R.D().GetDrawItemsRange(p, S, E, Part);
    EXPECT_EQ(WordAt(R.D(), S), "L" + std::to_string(2 * p - 1));
  }
  EXPECT_EQ(R.Q().FTopMargin, 5 + H);  // put back after each step
  EXPECT_EQ(R.H.GetLastPageHeight(), 5 + H + 2 * H + 5);
}

TEST(Pagination, FormatOfTheReportViewerIsRefused) {
  TReport R;
  try {
    R.Q().Format();
    FAIL() << "no error";
  } catch (const EQuilletError& E) {
    EXPECT_STREQ(E.what(), "Do not call QLReportHelper.Quillet.Format. Use QLReportHelper.Init");
  }
}

TEST(Pagination, FormattingIdWrapsAfterTenThousandRuns) {
  TReport R;
  const int32_t Before = R.H.FormattingID;
  for (int i = 0; i < 10000; ++i) R.H.Init(R.Canvas, 100);
  EXPECT_EQ(R.H.FormattingID, Before);
  R.H.FormattingID = 9999;
  R.H.Init(R.Canvas, 100);
  EXPECT_EQ(R.H.FormattingID, 0);
}

// A document kept together as a whole that begins its first page below used space, and whose
// pages may not stay empty (as endnotes are): when nothing fits, the page takes the lines up
// to the next paragraph start, and never ends inside a line.
struct TKeptData : TCustomMainPtblQLData {
  using TCustomMainPtblQLData::TCustomMainPtblQLData;
  bool KeepTogether() override { return true; }
  int32_t UsedAtTop = 0;

 protected:
  int32_t GetFirstPageStartAt() override { return UsedAtTop; }
  bool AllowsEmptyFirstPart() override { return false; }
};

TEST(Pagination, NothingFitsOnAnEmptyPageBreaksAtAParagraphStart) {
  TQLStyle Style;
  TCustomQuillet Q([](TCustomQuillet& Owner) -> std::unique_ptr<TQuilletQLData> {
    return std::make_unique<TKeptData>(Owner);
  });
  Q.SetStyle(&Style);
  Q.FTopMargin = Q.FBottomMargin = 0;
  // P: three lines, the last in two runs; Q: two lines.
  Load(Q, Rtf(Para({"P1", "P2", "P3 {\\b x}"}) + Para({"Q1", "Q2"})));
  TBitmap B(1, 1, pf32bit);
  TCanvas C(B);
  Q.CreateWnd();
  Q.SetClientSize(400, 400);
  auto& D = static_cast<TKeptData&>(Q.Data());
  D.PrinterCanvas = &C;
  D.Format_(false, true, false, 0, C, false, false, false, false, false);
  ASSERT_EQ(D.DrawItems.Count(), 6);
  const int32_t H = D.DrawItems[0]->Height;
  D.UsedAtTop = 3;
  int32_t i = 0, StartAt = 0;
  int64_t StartY = 0, Y = 0;
  bool Splitting = false;
  int32_t MaxHeight = 3 + 4 * H + H / 2;  // four lines below the used space
  TQLFootnoteRefListPtr Notes;
  D.FormatNextPage(i, StartAt, StartY, Y, Splitting, MaxHeight, Notes, true);
  ASSERT_EQ(D.Pages->Count(), 2);
  EXPECT_EQ((*D.Pages)[1].StartDrawItemNo, 4);  // Q1, not the bold run inside P3's line
  EXPECT_EQ(WordAt(D, (*D.Pages)[1].StartDrawItemNo), "Q1");
  EXPECT_EQ(i, 4);
}

}  // namespace
