// The print and preview component: a document paginated for a sheet and sent page by page to
// a job (a recording target stands for the printer), copies collated or not, page ranges
// clipped, a failing job cancelled; previews scaled into any rectangle with the canvas's
// mapping left as it was; margins in units and millimetres.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"
#include "platform/print/Printers.h"
#include "platform/rtl/CodePages.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLWindowControl.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/writers/QLNativeFormat.h"
#include "richtext/pages/QLPrint.h"
#include "richtext/tables/QLTable.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// A job that keeps what it is given: a digest of every page and where it was placed.
class TRecordingTarget : public TQLPrintTarget {
 public:
  bool Begin(const std::string& Title, const TPaperInfo& Paper, int32_t Dpi) override {
    Log += "begin " + Title + " " + std::to_string(Dpi) + ";";
    PaperWidth = Paper.Width;
    return !RefuseBegin;
  }
  bool AddPage(const TBitmap& Sheet, int32_t X, int32_t Y) override {
    if (int32_t(Pages.size()) == FailAtPage) return false;
    Pages.push_back(Digest(Sheet));
    Log += "page " + std::to_string(X) + "," + std::to_string(Y) + ";";
    return true;
  }
  bool End() override {
    Log += "end;";
    return true;
  }
  void Cancel() override { Log += "cancel;"; }
  std::string LastError() const override { return ""; }

  static uint64_t Digest(const TBitmap& B) {
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < B.GetHeight(); ++y)
      for (int x = 0; x < B.GetWidth(); ++x)
        h = (h ^ uint32_t(B.GetPixel(x, y))) * 1099511628211ull;
    return h;
  }

  std::vector<uint64_t> Pages;
  std::string Log;
  double PaperWidth = 0;
  bool RefuseBegin = false;
  int FailAtPage = -1;
};

// Three pages of text, each with a line of its own, at 72 dpi on A5 (or the given RTF).
struct TDocument {
  explicit TDocument(const std::string& Body = "") {
    P.Quillet().SetStyle(&Style);
    auto& R = P.Quillet().GetRTFReadProperties();
    R.TextStyleMode = R.ParaStyleMode = qlrsAddIfNeeded;
    const std::string Rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 " +
        (Body.empty() ? "First page\\par\\page Second page with more words\\par\\page Third\\par"
                      : Body) +
        "}";
    TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    EXPECT_TRUE(P.Quillet().LoadRTFFromStream(S));
    P.Paper = TPaperInfo{"A5", 419.53, 595.28, 12, 18, 12, 18};
    P.Dpi = 72;
  }
  TQLStyle Style;
  TQLPrint P;
};

int DarkPixels(const TBitmap& B, const TRect& R) {
  int N = 0;
  for (int y = std::max(R.Top, 0); y < std::min(R.Bottom, B.GetHeight()); ++y)
    for (int x = std::max(R.Left, 0); x < std::min(R.Right, B.GetWidth()); ++x)
      if ((B.GetPixel(x, y) & 0xFF) < 128) ++N;
  return N;
}

// The box around the ink of a bitmap.
TRect InkBox(const TBitmap& B) {
  TRect R{B.GetWidth(), B.GetHeight(), -1, -1};
  for (int y = 0; y < B.GetHeight(); ++y)
    for (int x = 0; x < B.GetWidth(); ++x)
      if ((B.GetPixel(x, y) & 0xFF) < 128) {
        R.Left = std::min(R.Left, x);
        R.Top = std::min(R.Top, y);
        R.Right = std::max(R.Right, x + 1);
        R.Bottom = std::max(R.Bottom, y + 1);
      }
  return R;
}

TEST(QLPrint, EveryPageGoesToTheJobInOrder) {
  TDocument D;
  ASSERT_EQ(D.P.FormatPages(), 3);
  std::vector<uint64_t> Sheets;
  for (int p = 1; p <= 3; ++p) {
    auto S = D.P.DrawSheet(p);
    EXPECT_EQ(S->GetWidth(), 420);
    EXPECT_EQ(S->GetHeight(), 595);
    // Text starts at the 20 mm margins (57 pixels at 72 dpi).
    EXPECT_GT(DarkPixels(*S, Rect(57, 57, 363, 80)), 20) << p;
    EXPECT_EQ(DarkPixels(*S, Rect(0, 0, 420, 55)), 0) << p;
    EXPECT_EQ(DarkPixels(*S, Rect(0, 0, 55, 595)), 0) << p;
    Sheets.push_back(TRecordingTarget::Digest(*S));
  }
  EXPECT_NE(Sheets[0], Sheets[1]);
  EXPECT_NE(Sheets[1], Sheets[2]);
  const auto [a, b, c] = std::tuple(Sheets[0], Sheets[1], Sheets[2]);
  struct Case {
    int32_t first, last, copies;
    bool collate;
    std::vector<uint64_t> pages;
  };
  for (const Case& k : {Case{1, 3, 1, false, {a, b, c}}, Case{1, 3, 2, true, {a, b, c, a, b, c}},
                        Case{1, 3, 2, false, {a, a, b, b, c, c}}, Case{2, 9, 1, true, {b, c}},
                        Case{-5, 1, 1, true, {a}}}) {
    SCOPED_TRACE(std::to_string(k.first) + ".." + std::to_string(k.last) + " x" +
                 std::to_string(k.copies));
    TRecordingTarget T;
    std::string Steps;
    D.P.OnSendingToPrinter = [&](TQLPrint&, int32_t PageNo, TQLPrintingStep Step) {
      Steps += std::to_string(Step) + ":" + std::to_string(PageNo) + " ";
    };
    ASSERT_TRUE(D.P.PrintPages(k.first, k.last, "Doc", k.copies, k.collate, T));
    EXPECT_EQ(T.Pages, k.pages);
    std::string Expected = "0:0 ";
    for (uint64_t p : k.pages) Expected += "1:" + std::to_string(p == a ? 1 : p == b ? 2 : 3) + " ";
    EXPECT_EQ(Steps, Expected + "2:0 ");
    // The sheet's corner lies the printer's margins outside the printable area.
    EXPECT_EQ(T.Log.substr(0, 20), "begin Doc 72;page -1");
    EXPECT_NE(T.Log.find("page -12,-18;"), std::string::npos);
    EXPECT_EQ(T.Log.substr(T.Log.size() - 4), "end;");
    EXPECT_DOUBLE_EQ(T.PaperWidth, 419.53);
  }
  // An empty range prints nothing and starts no job.
  TRecordingTarget None;
  EXPECT_TRUE(D.P.PrintPages(3, 2, "Doc", 1, true, None));
  EXPECT_EQ(None.Log, "");
}

TEST(QLPrint, AFailingJobIsCancelled) {
  TDocument D;
  ASSERT_EQ(D.P.FormatPages(), 3);
  TRecordingTarget Refused;
  Refused.RefuseBegin = true;
  EXPECT_FALSE(D.P.Print("Doc", 1, true, Refused));
  EXPECT_EQ(Refused.Pages.size(), 0u);
  TRecordingTarget Broken;
  Broken.FailAtPage = 1;
  std::string Steps;
  D.P.OnSendingToPrinter = [&](TQLPrint&, int32_t PageNo, TQLPrintingStep Step) {
    Steps += std::to_string(Step) + ":" + std::to_string(PageNo) + " ";
  };
  EXPECT_FALSE(D.P.Print("Doc", 1, true, Broken));
  EXPECT_EQ(Steps, "0:0 1:1 2:0 ");
  EXPECT_EQ(Broken.Pages.size(), 1u);
  EXPECT_EQ(Broken.Log.substr(Broken.Log.size() - 7), "cancel;");
  EXPECT_EQ(Broken.Log.find("end;"), std::string::npos);
  // Nothing to print: not formatted, an empty document, no room for text.
  TQLPrint Unformatted;
  TRecordingTarget T;
  EXPECT_FALSE(Unformatted.Print("x", 1, true, T));
  TQLStyle Style;
  Unformatted.Quillet().SetStyle(&Style);
  EXPECT_EQ(Unformatted.FormatPages(), 0);
  D.P.Margins.Top = D.P.Margins.Bottom = 120;
  EXPECT_EQ(D.P.FormatPages(), 0);
  EXPECT_FALSE(D.P.Print("Doc", 1, true, T));
  EXPECT_EQ(T.Log, "");
}

TEST(QLPrint, PreviewsScaleThePageAndKeepTheMapping) {
  TDocument D;
  ASSERT_EQ(D.P.FormatPages(), 3);
  EXPECT_EQ(D.P.Preview100PercentWidth(), 559);
  EXPECT_EQ(D.P.Preview100PercentHeight(), 794);
  auto Full = D.P.DrawSheet(2);
  const TRect Ink = InkBox(*Full);
  ASSERT_GT(Ink.Right, Ink.Left);
  for (int Scale : {1, 2}) {
    SCOPED_TRACE(Scale);
    TBitmap B(420 / Scale + 40, 595 / Scale + 40, pf24bit);
    B.Canvas().Brush().SetColor(clBlack);
    B.Canvas().FillRect(Rect(0, 0, B.GetWidth(), B.GetHeight()));
    const int32_t ModeBefore = B.Canvas().GetMapMode();
    const TPoint OrgBefore = B.Canvas().GetWindowOrgEx();
    const int32_t PPIBefore = B.Canvas().Font().GetPixelsPerInch();
    D.P.DrawPreview(2, B.Canvas(), Rect(20, 20, 20 + 420 / Scale, 20 + 595 / Scale));
    EXPECT_EQ(B.Canvas().GetMapMode(), ModeBefore);
    EXPECT_EQ(B.Canvas().GetWindowOrgEx(), OrgBefore);
    EXPECT_EQ(B.Canvas().Font().GetPixelsPerInch(), PPIBefore);
    // The page is white inside its rectangle, the canvas untouched outside it.
    EXPECT_EQ(DarkPixels(B, Rect(0, 0, B.GetWidth(), 20)), B.GetWidth() * 20);
    EXPECT_EQ(DarkPixels(B, Rect(20, 20, 50, 50)), 0);
    // The ink is the full page's, scaled into the rectangle.
    B.Canvas().Brush().SetColor(clWhite);
    B.Canvas().FillRect(Rect(0, 0, B.GetWidth(), 20));
    B.Canvas().FillRect(Rect(0, 0, 20, B.GetHeight()));
    B.Canvas().FillRect(Rect(20 + 420 / Scale, 0, B.GetWidth(), B.GetHeight()));
    B.Canvas().FillRect(Rect(0, 20 + 595 / Scale, B.GetWidth(), B.GetHeight()));
    const TRect Scaled = InkBox(B);
    EXPECT_NEAR(Scaled.Left - 20, Ink.Left / Scale, 2);
    EXPECT_NEAR(Scaled.Top - 20, Ink.Top / Scale, 2);
    EXPECT_NEAR(Scaled.Right - 20, Ink.Right / Scale, 3);
    EXPECT_NEAR(Scaled.Bottom - 20, Ink.Bottom / Scale, 3);
  }
  // A page outside the document is only cleared.
  TBitmap B(100, 100, pf24bit);
  D.P.DrawPreview(4, B.Canvas(), Rect(0, 0, 100, 100));
  EXPECT_EQ(DarkPixels(B, Rect(0, 0, 100, 100)), 0);
}

TEST(QLPrint, MarginsInUnitsAndMillimetres) {
  TQLPrint P;
  EXPECT_EQ(P.GetUnits(), qluMillimeters);
  EXPECT_EQ(P.GetLeftMarginMM(), 20);
  P.ConvertToUnits(qluInches);
  EXPECT_NEAR(P.Margins.Left, 20 / 25.4, 1e-9);
  EXPECT_EQ(P.GetTopMarginMM(), 20);
  P.SetBottomMarginMM(10);
  EXPECT_NEAR(P.Margins.Bottom, 10 / 25.4, 1e-9);
  // Setting the units keeps the numbers: 0.787 mm now.
  P.SetUnits(qluMillimeters);
  EXPECT_EQ(P.GetLeftMarginMM(), 1);
}

// The printed item range chooses the pages: from the page showing the first item's start to
// the one showing the last item's end; a first item beyond the document prints nothing.
TEST(QLPrint, PrintedItemsChooseThePages) {
  TDocument D;
  ASSERT_EQ(D.P.FormatPages(), 3);
  ASSERT_EQ(D.P.Quillet().Data().ItemCount(), 3);
  std::vector<uint64_t> Sheet{0};
  for (int p = 1; p <= 3; ++p) Sheet.push_back(TRecordingTarget::Digest(*D.P.DrawSheet(p)));
  struct Case {
    int32_t min, max, first, last;
  };
  const Case cases[] = {{0, -1, 1, 3}, {1, -1, 2, 3}, {1, 1, 2, 2}, {0, 0, 1, 1},
                        {2, 2, 3, 3},  {0, 7, 1, 3},  {3, -1, 4, 3}, {9, 0, 4, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.min) + ".." + std::to_string(k.max));
    D.P.MinPrintedItemNo = k.min;
    D.P.MaxPrintedItemNo = k.max;
    EXPECT_EQ(D.P.FirstPageNo(), k.first);
    EXPECT_EQ(D.P.LastPageNo(), k.last);
    TRecordingTarget T;
    ASSERT_TRUE(D.P.Print("Doc", 1, true, T));
    std::vector<uint64_t> Want;
    for (int p = k.first; p <= k.last; ++p) Want.push_back(Sheet[size_t(p)]);
    EXPECT_EQ(T.Pages, Want);
    EXPECT_EQ(T.Log.empty(), Want.empty());
    // A wider range asked for is narrowed to the printed items' pages.
    TRecordingTarget Wide;
    ASSERT_TRUE(D.P.PrintPages(1, 3, "Doc", 1, true, Wide));
    EXPECT_EQ(Wide.Pages, Want);
  }
}

// A document's parameters give the margins (in the component's units), the header and
// footer distances and mirrored margins: even pages exchange left and right.
TEST(QLPrint, DocumentParametersPlaceTheTextHeaderAndFooter) {
  TDocument D(
      "{\\header\\pard Head\\par}{\\footer\\pard Foot\\par}First page\\par\\page "
      "Second page\\par");
  TQLDocParameters Params;
  Params.Units = qluInches;
  Params.LeftMargin = 1;
  Params.RightMargin = 0.5;
  Params.TopMargin = 1.5;
  Params.BottomMargin = 1.25;
  Params.HeaderY = 0.25;
  Params.FooterY = 0.5;
  Params.MirrorMargins = true;
  D.P.AssignDocParameters(Params);
  EXPECT_NEAR(D.P.Margins.Left, 25.4, 1e-9);
  EXPECT_NEAR(D.P.HeaderY, 6.35, 1e-9);
  EXPECT_EQ(D.P.GetTopMarginMM(), 38);
  ASSERT_EQ(D.P.FormatPages(), 2);
  const int32_t TextWidth = 420 - 72 - 36;
  struct Case {
    int32_t page, left;
  };
  for (const Case& k : {Case{1, 72}, Case{2, 36}}) {
    SCOPED_TRACE(k.page);
    auto S = D.P.DrawSheet(k.page);
    const TRect Ink = InkBox(*S);
    // The viewer's own 5-pixel margin lies inside the page's.
    EXPECT_GE(Ink.Left, k.left + 5);
    EXPECT_LE(Ink.Left, k.left + 7);
    const TRect H = D.P.GetHeaderRect(k.page), F = D.P.GetFooterRect(k.page);
    EXPECT_EQ(H, Bounds(k.left, 18, TextWidth, H.Height()));
    EXPECT_GT(H.Height(), 8);
    EXPECT_EQ(F, Bounds(k.left, 595 - 36 - F.Height(), TextWidth, F.Height()));
    // The header's and the footer's ink lies in their rectangles; the body below the top
    // margin.
    EXPECT_GT(DarkPixels(*S, H), 10);
    EXPECT_GT(DarkPixels(*S, F), 10);
    EXPECT_GE(Ink.Top, H.Top);
    EXPECT_EQ(DarkPixels(*S, Rect(0, H.Bottom, 420, 108)), 0);
    EXPECT_GT(DarkPixels(*S, Rect(0, 108, 420, 140)), 10);
    EXPECT_EQ(DarkPixels(*S, Rect(0, 0, 420, H.Top)), 0);
    EXPECT_EQ(DarkPixels(*S, Rect(0, F.Bottom, 420, 595)), 0);
  }
  // Without a header or footer the rectangles are empty.
  TDocument Plain;
  ASSERT_EQ(Plain.P.FormatPages(), 3);
  EXPECT_TRUE(Plain.P.GetHeaderRect(1).IsEmpty());
  EXPECT_TRUE(Plain.P.GetFooterRect(1).IsEmpty());
}

// The frame of the text area, scaled into the page rectangle like the preview.
TEST(QLPrint, MarginsRectFramesTheTextArea) {
  TDocument D;
  D.P.Margins.Left = 25.4;   // 72 px
  D.P.Margins.Right = 12.7;  // 36 px
  ASSERT_EQ(D.P.FormatPages(), 3);
  TBitmap B(230, 320, pf24bit);
  B.Canvas().Brush().SetColor(clWhite);
  B.Canvas().FillRect(Rect(0, 0, 230, 320));
  // Half size at (10, 10): the text area is (36, 28)-(192, 269) on the sheet's half.
  D.P.DrawMarginsRect(B.Canvas(), Rect(10, 10, 220, 307), 1);
  const TRect Frame = InkBox(B);
  EXPECT_NEAR(Frame.Left, 10 + 36, 1);
  EXPECT_NEAR(Frame.Right, 10 + 192, 1);
  EXPECT_NEAR(Frame.Top, 10 + 28, 1);
  EXPECT_NEAR(Frame.Bottom, 10 + 269, 1);
  // A frame, not a fill.
  EXPECT_EQ(DarkPixels(B, Rect(Frame.Left + 2, Frame.Top + 2, Frame.Right - 2, Frame.Bottom - 2)),
            0);
}

// Continuous printing adds the pages to a job the caller runs: two documents in one job.
TEST(QLPrint, ContinuousPrintAddsPagesToTheCallersJob) {
  TDocument A, B("Only page\\par");
  ASSERT_EQ(A.P.FormatPages(), 3);
  ASSERT_EQ(B.P.FormatPages(), 1);
  TRecordingTarget T;
  ASSERT_TRUE(T.Begin("Both", A.P.Paper, 72));
  EXPECT_TRUE(A.P.ContinuousPrint(T));
  EXPECT_TRUE(B.P.ContinuousPrint(T));
  ASSERT_TRUE(T.End());
  EXPECT_EQ(T.Log, "begin Both 72;page -12,-18;page -12,-18;page -12,-18;page -12,-18;end;");
  ASSERT_EQ(T.Pages.size(), 4u);
  EXPECT_EQ(T.Pages[3], TRecordingTarget::Digest(*B.P.DrawSheet(1)));
  TRecordingTarget Broken;
  Broken.FailAtPage = 1;
  EXPECT_FALSE(A.P.ContinuousPrint(Broken));
  EXPECT_EQ(Broken.Log.find("cancel"), std::string::npos);
}

// Continuous printing sends every page, endnote pages included, each as DrawSheet draws it;
// it stops at the first page the job does not take and leaves the job to the caller; an
// unformatted component sends nothing.
TEST(QLPrint, ContinuousPrintSendsEveryPageAndStopsAtARefusedOne) {
  // Endnotes that do not fit under the text of the last page take a page of their own.
  std::string Body = "First page\\par\\page Second page";
  Body += "{\\super\\chftn}{\\footnote\\ftnalt\\pard{\\super\\chftn} Endnote";
  for (int i = 0; i < 60; ++i) Body += "\\line more";
  Body += "}\\par";
  TDocument D(Body);
  const int32_t Count = D.P.FormatPages();
  ASSERT_GE(Count, 3);  // two pages of text and at least one of endnotes
  struct TCase {
    int FailAtPage;  // -1: every page is taken
    bool Ok;
    size_t Sent;
  };
  for (const TCase& C : {TCase{-1, true, size_t(Count)}, TCase{0, false, 0}, TCase{2, false, 2}}) {
    SCOPED_TRACE(C.FailAtPage);
    TRecordingTarget T;
    T.FailAtPage = C.FailAtPage;
    EXPECT_EQ(D.P.ContinuousPrint(T), C.Ok);
    ASSERT_EQ(T.Pages.size(), C.Sent);
    for (size_t p = 0; p < C.Sent; ++p)
      EXPECT_EQ(T.Pages[p], TRecordingTarget::Digest(*D.P.DrawSheet(int32_t(p) + 1))) << p + 1;
    // Neither begun, ended nor cancelled here: the job is the caller's.
    EXPECT_EQ(T.Log.find("begin"), std::string::npos);
    EXPECT_EQ(T.Log.find("end;"), std::string::npos);
    EXPECT_EQ(T.Log.find("cancel"), std::string::npos);
  }
  // The endnote page shows the endnote.
  EXPECT_GT(DarkPixels(*D.P.DrawSheet(Count), Rect(0, 0, 420, 595)), 50);
  TQLPrint Unformatted;
  TRecordingTarget T;
  EXPECT_FALSE(Unformatted.ContinuousPrint(T));
  EXPECT_EQ(T.Log, "");
}

// The system printer: without a scheduler there is none, no job can be made on it, and
// printing there fails with the reason and prints nothing.
TEST(QLPrint, NoSystemPrinter) {
  const char* Old = std::getenv("CUPS_SERVER");
  const std::string Keep = Old ? Old : "";
  PlatformSetPrintServer("/nonexistent/vellumo/cups.sock");
  EXPECT_EQ(QLCreatePrinterDC(), nullptr);
  TDocument D;
  ASSERT_EQ(D.P.FormatPages(), 3);
  for (const std::string& Name : {std::string(), std::string("Nowhere")}) {
    SCOPED_TRACE(Name);
    TQLPrinterTarget Target(Name);
    std::string Steps;
    D.P.OnSendingToPrinter = [&](TQLPrint&, int32_t PageNo, TQLPrintingStep Step) {
      Steps += std::to_string(Step) + ":" + std::to_string(PageNo) + " ";
    };
    EXPECT_FALSE(D.P.Print("Doc", 1, true, Target));
    EXPECT_FALSE(Target.LastError().empty());
    EXPECT_EQ(Steps, "0:0 2:0 ");  // started and over, no page sent
    EXPECT_FALSE(Target.AddPage(*D.P.DrawSheet(1), 0, 0));
    EXPECT_FALSE(Target.End());
  }
  EXPECT_EQ(TQLPrinterTarget().LastError(), "");
  PlatformSetPrintServer(Keep);
}

// A shown viewer's document printed through the component: the same pages as the document
// loaded into the component itself, its table included; a viewer without a style sheet is
// refused and leaves nothing to print.
TEST(QLPrint, PrintsTheDocumentOfAShownViewer) {
  QLTableStartUp();
  const std::string Body =
      "First page\\par\\page \\trowd\\cellx2000\\cellx4000\\pard\\intbl A1\\cell B1\\cell\\row "
      "\\pard Second page with more words\\par\\page Third\\par";
  TDocument Direct(Body);
  ASSERT_EQ(Direct.P.FormatPages(), 3);
  TQLStyle Style;
  TCustomQuillet Shown;
  Shown.SetStyle(&Style);
  auto& R = Shown.GetRTFReadProperties();
  R.TextStyleMode = R.ParaStyleMode = qlrsAddIfNeeded;
  const std::string Rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 " + Body + "}";
  TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  ASSERT_TRUE(Shown.LoadRTFFromStream(S));
  TQLPrint P;
  P.Paper = Direct.P.Paper;
  P.Dpi = 72;
  ASSERT_TRUE(P.AssignSource(Shown));
  EXPECT_EQ(P.Source(), &Shown);
  EXPECT_EQ(P.Quillet().GetStyle(), &Style);
  ASSERT_EQ(P.FormatPages(), 3);
  for (int p = 1; p <= 3; ++p)
    EXPECT_EQ(TRecordingTarget::Digest(*P.DrawSheet(p)),
              TRecordingTarget::Digest(*Direct.P.DrawSheet(p)))
        << p;
  EXPECT_GT(DarkPixels(*P.DrawSheet(2), Rect(0, 0, 420, 595)), 50);
  TCustomQuillet NoStyle;
  EXPECT_FALSE(P.AssignSource(NoStyle));
  EXPECT_EQ(P.Quillet().Data().ItemCount(), 0);
  EXPECT_EQ(P.FormatPages(), 0);
}

}  // namespace

// Side notes and text boxes are drawn on the printed sheets, placed by the component's
// margins: a box anchored to the paper stands at its distance from the paper's edge on every
// page, mirrored or not, and one aligned to the right margin follows the text area.
TEST(QLPrint, TextBoxesStandWhereTheirAnchorsSay) {
  // A box 20 pixels wide and 50 high, 100 pixels below the paper's top edge (72 dpi: 20 twips
  // a pixel).
  const auto Box = [](const std::string& Across) {
    return "{\\shp{\\*\\shpinst\\shpleft7800\\shptop2000\\shpright8200\\shpbottom3000"
           "\\shpbxpage\\shpbxignore\\shpbypage\\shpbyignore\\shpwr3\\shpfblwtxt0" +
           Across +
           "{\\sp{\\sn posrelv}{\\sv 1}}{\\sp{\\sn fFilled}{\\sv 0}}{\\shptxt \\pard x\\par}}}";
  };
  const std::string AtPaper = Box("{\\sp{\\sn posrelh}{\\sv 1}}");
  const std::string AtRightMargin = Box("{\\sp{\\sn posrelh}{\\sv 5}}{\\sp{\\sn posh}{\\sv 1}}");
  struct Case {
    const char* Name;
    const std::string& Shape;
    bool Mirror;
    int32_t Page, WantLeft;
  } Cases[] = {
      // 7800 twips from the paper's left edge.
      {"paper, odd page", AtPaper, false, 1, 390},
      {"paper, even page", AtPaper, false, 2, 390},
      {"paper, mirrored even page", AtPaper, true, 2, 390},
      // The right margin starts where the text area ends: the page's left margin, the
      // viewer's 4-pixel margin and the text width (312 less both viewer margins).
      {"right margin, odd page", AtRightMargin, false, 1, 72 + 4 + 304},
      {"right margin, mirrored odd page", AtRightMargin, true, 1, 72 + 4 + 304},
      {"right margin, mirrored even page", AtRightMargin, true, 2, 36 + 4 + 304},
  };
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.Name);
    TDocument D("A" + c.Shape + "\\par\\page B" + c.Shape + "\\par");
    D.P.Margins.Left = 25.4;   // 72 px
    D.P.Margins.Right = 12.7;  // 36 px
    D.P.MirrorMargins = c.Mirror;
    ASSERT_EQ(D.P.FormatPages(), 2);
    auto S = D.P.DrawSheet(c.Page);
    // The text stands in its own area; the box's frame alone lies 100 to 150 pixels down.
    EXPECT_NEAR(InkBox(*S).Left, (c.Mirror && c.Page == 2 ? 36 : 72) + 4, 2);
    TBitmap Band(420, 60, pf24bit);
    Band.Canvas().CopyRect(Rect(0, 0, 420, 60), S->Canvas(), Rect(0, 95, 420, 155));
    const TRect Frame = InkBox(Band);
    EXPECT_NEAR(Frame.Left, c.WantLeft, 1);
    EXPECT_NEAR(Frame.Right, c.WantLeft + 20, 1);
    EXPECT_NEAR(Frame.Top + 95, 100, 1);
    EXPECT_NEAR(Frame.Bottom + 95, 150, 1);
  }
}

// The component's option to pass over forced page breaks reaches pagination.
TEST(QLPrint, IgnoredPageBreaks) {
  for (const auto& [Ignore, Pages] : {std::pair{false, 3}, std::pair{true, 1}}) {
    SCOPED_TRACE(Ignore);
    TDocument D;
    D.P.IgnorePageBreaks = Ignore;
    EXPECT_EQ(D.P.FormatPages(), Pages);
  }
}

// A section in two columns prints in two columns, from a file read by the component and from
// a shown viewer's document alike.
TEST(QLPrint, SectionsInColumnsPrintInColumns) {
  std::string Body = "\\sectd\\cols2\\colsx360 ";
  for (int i = 1; i <= 70; ++i)
    Body += "\\pard Paragraph " + std::to_string(i) + " of the columns.\\par ";
  TDocument Direct(Body);
  const int32_t Pages = Direct.P.FormatPages();
  ASSERT_GE(Pages, 1);
  // A5 at 72 dpi: the text area runs from 12 to 407 across; the columns meet near 210.
  auto Sheet = Direct.P.DrawSheet(1);
  EXPECT_GT(DarkPixels(*Sheet, Rect(12, 0, 200, 595)), 200);
  EXPECT_GT(DarkPixels(*Sheet, Rect(220, 0, 408, 595)), 200);
  EXPECT_EQ(DarkPixels(*Sheet, Rect(204, 0, 216, 595)), 0);
  TQLStyle Style;
  TCustomQuillet Shown;
  Shown.SetStyle(&Style);
  auto& R = Shown.GetRTFReadProperties();
  R.TextStyleMode = R.ParaStyleMode = qlrsAddIfNeeded;
  const std::string Rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 " + Body + "}";
  TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  ASSERT_TRUE(Shown.LoadRTFFromStream(S));
  TQLPrint P;
  P.Paper = Direct.P.Paper;
  P.Dpi = 72;
  ASSERT_TRUE(P.AssignSource(Shown));
  ASSERT_EQ(P.FormatPages(), Pages);
  for (int p = 1; p <= Pages; ++p)
    EXPECT_EQ(TRecordingTarget::Digest(*P.DrawSheet(p)),
              TRecordingTarget::Digest(*Direct.P.DrawSheet(p)))
        << p;
}

// Margins against the printer's unprintable border (A5 at 72 dpi: border 36 left, 18 top, 12
// right, 24 bottom): corrected, the text area keeps its width and leaves the border; kept,
// the margins stay as given; no pair of margins is wider than the printable area.
TEST(QLPrint, MarginsMeetThePrintersBorder) {
  struct Case {
    const char* name;
    double l, t, r, b;  // millimetres
    TQLFixMarginsMode mode;
    TRect want;  // device pixels from the paper's edges
  };
  const double In = 25.4;  // a millimetre value of one inch: 72 px
  const Case cases[] = {
      {"wide enough", In, In, In, In, qlfmmAutoCorrect, {72, 72, 72, 72}},
      {"left in border", 0, In, In, In, qlfmmAutoCorrect, {36, 72, 36, 72}},
      {"left kept", 0, In, In, In, qlfmmIgnore, {0, 72, 72, 72}},
      {"right in border", In, In, 0, In, qlfmmAutoCorrect, {72, 72, 12, 72}},
      {"top in border", In, 0, In, In, qlfmmAutoCorrect, {72, 18, 72, 54}},
      {"both sides in border", 0, 0, 0, 0, qlfmmAutoCorrect, {36, 18, 12, 24}},
      {"left wider than paper", 500, In, In, In, qlfmmAutoCorrect, {408, 72, 12, 72}},
      {"pair wider than paper", 100, In, 100, In, qlfmmIgnore, {283, 72, 137, 72}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TDocument D("Words on the page\\par");
    D.P.Paper = TPaperInfo{"A5", 420, 595, 36, 18, 12, 24};
    D.P.Margins.Left = k.l;
    D.P.Margins.Top = k.t;
    D.P.Margins.Right = k.r;
    D.P.Margins.Bottom = k.b;
    D.P.FixMarginsMode = k.mode;
    EXPECT_EQ(D.P.DeviceMargins(), k.want);
    const int32_t Width = 420 - k.want.Left - k.want.Right;
    if (Width <= 10) continue;
    ASSERT_EQ(D.P.FormatPages(), 1);
    // The text starts at the corrected margin (plus the viewer's own margin) on the sheet.
    const TRect Ink = InkBox(*D.P.DrawSheet(1));
    EXPECT_GE(Ink.Left, k.want.Left + 3);
    EXPECT_LE(Ink.Left, k.want.Left + 7);
    EXPECT_GE(Ink.Top, k.want.Top);
    EXPECT_LE(Ink.Top, k.want.Top + 8);
  }
  TQLPrint P;
  P.Paper = TPaperInfo{"A5", 420, 595, 36, 18, 12, 24};
  P.Dpi = 300;
  TRect Phys;
  P.GetMinimalMargins(Phys, false);
  EXPECT_EQ(Phys, (TRect{150, 75, 50, 100}));
  P.GetMinimalMargins(Phys, true);
  EXPECT_EQ(Phys, (TRect{48, 24, 16, 32}));
}

// A header or footer asked to stand in the unprintable border stands at its edge; millimetre
// accessors of their distances.
TEST(QLPrint, HeaderAndFooterStayOutOfTheBorder) {
  struct Case {
    int32_t headerMM, footerMM, top, bottom;
  };
  for (const Case& k : {Case{2, 3, 18, 595 - 24}, Case{10, 10, 28, 595 - 28}}) {
    SCOPED_TRACE(k.headerMM);
    TDocument D("{\\header\\pard Head\\par}{\\footer\\pard Foot\\par}Body\\par");
    D.P.Paper = TPaperInfo{"A5", 420, 595, 36, 18, 12, 24};
    D.P.SetHeaderYMM(k.headerMM);
    D.P.SetFooterYMM(k.footerMM);
    EXPECT_EQ(D.P.GetHeaderYMM(), k.headerMM);
    EXPECT_EQ(D.P.GetFooterYMM(), k.footerMM);
    ASSERT_EQ(D.P.FormatPages(), 1);
    const TRect H = D.P.GetHeaderRect(1), F = D.P.GetFooterRect(1);
    EXPECT_EQ(H.Top, k.top);
    EXPECT_EQ(F.Bottom, k.bottom);
    auto S = D.P.DrawSheet(1);
    EXPECT_GT(DarkPixels(*S, H), 10);
    EXPECT_GT(DarkPixels(*S, F), 10);
    EXPECT_EQ(DarkPixels(*S, Rect(0, 0, 420, 18)), 0);
    EXPECT_EQ(DarkPixels(*S, Rect(0, 595 - 24, 420, 595)), 0);
  }
}

// Formatting is told when it starts, after each page and when it ends; every drawn page is
// bracketed by the pre-paint and post-paint events, whose rectangles are the paper and the
// page's text area: what the pre-paint event draws lies under the text, what the post-paint
// event draws over it.
TEST(QLPrint, EventsComeInOrderForEveryPage) {
  TDocument D;
  std::string Log;
  D.P.OnFormatting = [&](TQLPrint& Sender, int32_t Page, TQLPrintingStep Step) {
    EXPECT_EQ(&Sender, &D.P);
    Log += "f" + std::to_string(int(Step)) + ":" + std::to_string(Page) + " ";
  };
  ASSERT_EQ(D.P.FormatPages(), 3);
  EXPECT_EQ(Log, "f0:0 f1:1 f1:2 f1:3 f2:3 ");
  Log.clear();
  std::vector<TRect> Areas;
  D.P.OnPagePrepaint = [&](TQLPrint&, int32_t Page, TCanvas& C, bool, const TRect& PageRect,
                           const TRect& Area) {
    Log += "pre" + std::to_string(Page) + " ";
    EXPECT_EQ(PageRect.Width(), 420);
    EXPECT_EQ(PageRect.Height(), 595);
    Areas.push_back(Area);
    C.Brush().SetColor(TColor(0xC0FFFF));  // light yellow under the text
    C.FillRect(Area);
  };
  D.P.OnPagePostPaint = [&](TQLPrint&, int32_t Page, TCanvas& C, bool, const TRect&,
                            const TRect& Area) {
    Log += "post" + std::to_string(Page) + " ";
    C.Brush().SetColor(clBlack);  // a black band over the area's top
    C.FillRect(Rect(Area.Left, Area.Top, Area.Right, Area.Top + 2));
  };
  TRecordingTarget T;
  std::vector<std::unique_ptr<TBitmap>> Sheets;
  for (int p = 1; p <= 3; ++p) Sheets.push_back(D.P.DrawSheet(p));
  EXPECT_EQ(Log, "pre1 post1 pre2 post2 pre3 post3 ");
  ASSERT_EQ(Areas.size(), 3u);
  // The text area is the margins' (20 mm = 57 px at 72 dpi) on the sheet.
  const TRect OnSheet = Bounds(57, 57, 420 - 114, 595 - 114);
  const TBitmap& S = *Sheets[0];
  const TRect Ink = InkBox(S);
  EXPECT_EQ(Ink.Left, OnSheet.Left);
  EXPECT_EQ(Ink.Top, OnSheet.Top);
  EXPECT_EQ(Ink.Right, OnSheet.Right);
  // Yellow fills the area around the text, not the margins; the text is drawn over it.
  EXPECT_NE(uint32_t(S.GetPixel(OnSheet.Right - 3, OnSheet.Bottom - 3)) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(uint32_t(S.GetPixel(OnSheet.Left - 2, OnSheet.Top + 10)) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_GT(DarkPixels(S, Rect(OnSheet.Left, OnSheet.Top + 2, OnSheet.Right, OnSheet.Top + 30)),
            10);
  EXPECT_EQ(DarkPixels(S, Rect(OnSheet.Left, OnSheet.Top, OnSheet.Right, OnSheet.Top + 2)),
            OnSheet.Width() * 2);
  // Printing raises them too, and a failing page still gets its post-paint event.
  Log.clear();
  ASSERT_TRUE(D.P.Print("Doc", 1, true, T));
  EXPECT_EQ(Log, "pre1 post1 pre2 post2 pre3 post3 ");
  Log.clear();
  D.P.OnPagePrepaint = [&](TQLPrint&, int32_t Page, TCanvas&, bool, const TRect&, const TRect&) {
    Log += "pre" + std::to_string(Page) + " ";
    throw std::runtime_error("stop");
  };
  EXPECT_THROW(D.P.DrawSheet(2), std::runtime_error);
  EXPECT_EQ(Log, "pre2 ");
}

// With clipped margins a paragraph indented into the left margin is cut at the text area's
// edge; without, it reaches into the margin.
TEST(QLPrint, ClipMarginsKeepsTheTextInItsArea) {
  for (bool Clip : {false, true}) {
    SCOPED_TRACE(Clip);
    TDocument D("\\pard\\li-1000 Words that stand in the margin\\par");
    D.P.ClipMargins = Clip;
    ASSERT_EQ(D.P.FormatPages(), 1);
    const TRect Ink = InkBox(*D.P.DrawSheet(1));
    ASSERT_GT(Ink.Right, Ink.Left);
    if (Clip)
      EXPECT_GE(Ink.Left, 57);
    else
      EXPECT_LT(Ink.Left, 40);
  }
}

// Page queries: the first item and offset of each page, the page of a position (of the
// hidden viewer's document or of the viewer it was copied from), -1 for what does not
// exist; a page saved in the native format reloads with that page's items only, and a
// paragraph cut by the page edge is saved as continuing.
TEST(QLPrint, PagesAnswerForTheirItemsAndSaveAlone) {
  TDocument D;
  ASSERT_EQ(D.P.FormatPages(), 3);
  int32_t Item = 0, Offs = 0, Extra = 0;
  for (int p = 1; p <= 3; ++p) {
    D.P.GetFirstItemOnPageEx(p, Item, Offs, Extra);
    EXPECT_EQ(Item, p - 1);
    EXPECT_EQ(Offs, 1);
    EXPECT_EQ(Extra, -1);
    EXPECT_FALSE(D.P.IsComplexSoftPageBreak(p));
    EXPECT_EQ(D.P.GetPageNo(D.P.Quillet().Data(), p - 1, 3), p);
  }
  D.P.GetFirstItemOnPage(4, Item, Offs);
  EXPECT_EQ(Item, -1);
  EXPECT_EQ(Offs, -1);
  EXPECT_EQ(D.P.GetPageNo(D.P.Quillet().Data(), 9, 1), -1);
  TMemoryStream Bad;
  EXPECT_FALSE(D.P.SavePageAsQLF(Bad, 0));
  EXPECT_FALSE(D.P.SavePageAsQLF(Bad, 4));

  const auto Reload = [&](TMemoryStream& S, TQLLayoutInfo& L) {
    TQLPrint R;
    R.Quillet().SetStyle(&D.Style);
    S.Seek(0, soBeginning);
    EXPECT_TRUE(QLLoadNativeFromStream(R.Quillet().Data(), S, &L));
    std::vector<std::string> Texts;
    for (int32_t i = 0; i < R.Quillet().Data().ItemCount(); ++i)
      Texts.push_back(WideToUtf8(R.Quillet().Data().GetItemTextW(i)));
    return Texts;
  };
  TMemoryStream S2;
  ASSERT_TRUE(D.P.SavePageAsQLF(S2, 2));
  TQLLayoutInfo L;
  EXPECT_EQ(Reload(S2, L), std::vector<std::string>{"Second page with more words"});
  EXPECT_TRUE(L.Loaded);
  EXPECT_EQ(L.FirstParaAborted, 0);
  EXPECT_EQ(L.LastParaAborted, 0);
  TMemoryStream From2;
  ASSERT_TRUE(D.P.SaveFromPageAsQLF(From2, 2));
  EXPECT_EQ(Reload(From2, L), (std::vector<std::string>{"Second page with more words", "Third"}));

  // One paragraph over two pages (A5 at 72 dpi holds about 40 lines).
  std::string Long;
  for (int i = 0; i < 400; ++i) Long += "w" + std::to_string(i) + " ";
  TDocument Cut(Long + "\\par");
  ASSERT_EQ(Cut.P.FormatPages(), 2);
  Cut.P.GetFirstItemOnPage(2, Item, Offs);
  EXPECT_EQ(Item, 0);
  EXPECT_GT(Offs, 100);
  EXPECT_EQ(Cut.P.GetPageNo(Cut.P.Quillet().Data(), 0, Offs), 2);
  EXPECT_EQ(Cut.P.GetPageNo(Cut.P.Quillet().Data(), 0, Offs - 1), 1);
  TMemoryStream P1, P2;
  ASSERT_TRUE(Cut.P.SavePageAsQLF(P1, 1));
  ASSERT_TRUE(Cut.P.SavePageAsQLF(P2, 2));
  TQLLayoutInfo L1, L2;
  const auto T1 = Reload(P1, L1), T2 = Reload(P2, L2);
  ASSERT_EQ(T1.size(), 1u);
  ASSERT_EQ(T2.size(), 1u);
  EXPECT_EQ(L1.FirstParaAborted, 0);
  EXPECT_EQ(L1.LastParaAborted, 1);
  EXPECT_EQ(L2.FirstParaAborted, 1);
  EXPECT_EQ(L2.LastParaAborted, 0);
  // Nothing lost, nothing twice: the two pages hold the paragraph between them.
  const std::string Whole = WideToUtf8(Cut.P.Quillet().Data().GetItemTextW(0));
  std::string Joined = T1[0] + T2[0];
  EXPECT_EQ(Joined, Whole);
  EXPECT_EQ(T2[0].rfind("w", 0), 0u);
}

// A page saved from inside a numbered list prints, alone, with its first paragraph at the
// list's text indent (not at the paragraph's first indent), as it stood on the page.
TEST(QLPrint, ASavedPageInsideAListKeepsTheListIndent) {
  std::string Long;
  for (int i = 0; i < 500; ++i) Long += "w" + std::to_string(i) + " ";
  TDocument D(
      "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1"
      "\\levelfollow0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li1440}"
      "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
      "\\pard\\ls1 " +
      Long + "\\par");
  // The list's text stands an inch in; the paragraph itself has no indent.
  auto* Marker = dynamic_cast<TQLMarkerItemInfo*>(D.P.Quillet().Data().GetItem(0));
  ASSERT_NE(Marker, nullptr);
  TQLListLevel* Level = Marker->GetLevelInfo(D.Style);
  ASSERT_NE(Level, nullptr);
  Level->LeftIndent = D.Style.PixelsToUnits(96);
  ASSERT_GE(D.P.FormatPages(), 2);
  TMemoryStream S;
  ASSERT_TRUE(D.P.SavePageAsQLF(S, 2));
  TQLLayoutInfo L;
  TQLPrint R;
  R.Quillet().SetStyle(&D.Style);
  R.Paper = D.P.Paper;
  R.Dpi = 72;
  S.Seek(0, soBeginning);
  ASSERT_TRUE(QLLoadNativeFromStream(R.Quillet().Data(), S, &L));
  EXPECT_EQ(L.FirstParaAborted, 1);
  EXPECT_GE(L.FirstMarkerListNo, 0);
  EXPECT_EQ(L.FirstMarkerLevel, 0);
  // Page 2 of the whole document: where its lines start.
  const int32_t Want = InkBox(*D.P.DrawSheet(2)).Left;
  for (bool Apply : {false, true}) {
    SCOPED_TRACE(Apply);
    if (Apply) R.Quillet().ApplyLayoutInfo(L);
    ASSERT_GE(R.FormatPages(), 1);
    const int32_t Left = InkBox(*R.DrawSheet(1)).Left;
    if (Apply)
      EXPECT_EQ(Left, Want);
    else  // without the layout: a paragraph of its own, at the paragraph's indents
      EXPECT_GT(std::abs(Left - Want), 20);
  }
}

// Bitmap previews take the page's size at 100 % or keep theirs; headers set from documents
// of their own print on their pages; Clear empties everything; endnotes can be left out.
TEST(QLPrint, PreviewBitmapsHeadersClearAndEndnotes) {
  TDocument D;
  ASSERT_EQ(D.P.FormatPages(), 3);
  TBitmap B(10, 10, pf24bit);
  D.P.MakePreview(1, B);
  EXPECT_EQ(B.GetWidth(), D.P.Preview100PercentWidth());
  EXPECT_EQ(B.GetHeight(), D.P.Preview100PercentHeight());
  EXPECT_GT(DarkPixels(B, Rect(0, 0, B.GetWidth(), B.GetHeight())), 10);
  TBitmap Small(100, 140, pf24bit);
  D.P.MakeScaledPreview(1, Small);
  EXPECT_EQ(Small.GetWidth(), 100);
  int Marked = 0;
  for (int y = 0; y < 140; ++y)
    for (int x = 0; x < 100; ++x) Marked += (uint32_t(Small.GetPixel(x, y)) & 0xFFFFFF) != 0xFFFFFF;
  EXPECT_GT(Marked, 3);

  // A header for even pages only, from a document of its own.
  TDocument Head("Running head\\par");
  EXPECT_FALSE(D.P.SetHeader(&Head.P.Quillet().Data(), TQLHFType(7)));
  ASSERT_TRUE(D.P.SetHeader(&Head.P.Quillet().Data(), qlhftEvenPages));
  TQLDocParameters Params;
  Params.Units = qluMillimeters;
  Params.LeftMargin = Params.RightMargin = Params.TopMargin = Params.BottomMargin = 20;
  Params.HeaderY = 5;
  Params.FooterY = 5;
  Params.FacingPages = true;
  D.P.AssignDocParameters(Params);
  ASSERT_EQ(D.P.FormatPages(), 3);
  const TRect Band = Rect(0, 10, 420, 30);
  EXPECT_EQ(DarkPixels(*D.P.DrawSheet(1), Band), 0);
  EXPECT_GT(DarkPixels(*D.P.DrawSheet(2), Band), 10);
  ASSERT_TRUE(D.P.SetHeader(nullptr, qlhftEvenPages));
  ASSERT_EQ(D.P.FormatPages(), 3);
  EXPECT_EQ(DarkPixels(*D.P.DrawSheet(2), Band), 0);

  // Endnotes make a page of their own unless left out.
  struct TNoEndnotes : TQLPrint {
    bool IgnoreEndnotes() const override { return true; }
  };
  std::string Text;
  for (int i = 0; i < 300; ++i) Text += "w" + std::to_string(i) + " ";
  const std::string Body = Text + "{\\chftn{\\*\\footnote\\ftnalt\\pard{\\chftn} " + Text +
                           Text + "\\par}}\\par";
  TDocument WithNotes(Body);
  const int32_t All = WithNotes.P.FormatPages();
  TNoEndnotes NoNotes;
  NoNotes.Quillet().SetStyle(&WithNotes.Style);
  NoNotes.Paper = WithNotes.P.Paper;
  NoNotes.Dpi = 72;
  auto& R = NoNotes.Quillet().GetRTFReadProperties();
  R.TextStyleMode = R.ParaStyleMode = qlrsAddIfNeeded;
  const std::string Rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 " + Body + "}";
  TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  ASSERT_TRUE(NoNotes.Quillet().LoadRTFFromStream(S));
  const int32_t Without = NoNotes.FormatPages();
  EXPECT_GT(All, Without);
  EXPECT_GE(Without, 1);

  D.P.Clear();
  EXPECT_FALSE(D.P.Ready());
  EXPECT_EQ(D.P.PagesCount(), 0);
  EXPECT_EQ(D.P.Quillet().Data().ItemCount(), 0);
  EXPECT_EQ(D.P.FormatPages(), 0);
}

// A control in the text prints as the picture OnPrintComponent gives for it, stretched over the
// control's box; with no picture from the handler (or no handler) the control draws itself.
TEST(QLPrint, OnPrintComponentSuppliesTheControlsPicture) {
  TDocument D("Above the button\\par");
  auto Control = std::make_unique<TQLWindowControl>(qlckButton);
  Control->Width = 120;
  Control->Height = 48;
  Control->Text = u"Go";
  Control->Color = clWhite;
  auto Item = std::make_unique<TQLControlItemInfo>(std::move(Control), qlvaBaseline);
  const TQLControlItemInfo* Added = Item.get();
  D.P.Quillet().Data().AddItemAsIsR("", std::move(Item));
  const auto Red = [](const TBitmap& B) {
    TRect R{B.GetWidth(), B.GetHeight(), -1, -1};
    int N = 0;
    for (int y = 0; y < B.GetHeight(); ++y)
      for (int x = 0; x < B.GetWidth(); ++x)
        if ((uint32_t(B.GetPixel(x, y)) & 0xFFFFFF) == (uint32_t(clRed) & 0xFFFFFF)) {
          ++N;
          R.Left = std::min(R.Left, x);
          R.Top = std::min(R.Top, y);
          R.Right = std::max(R.Right, x + 1);
          R.Bottom = std::max(R.Bottom, y + 1);
        }
    return std::pair{N, R};
  };
  int Calls = 0;
  bool Give = true;
  D.P.OnPrintComponent = [&](TQLPrint& Sender, const TQLControlItemInfo& It) {
    ++Calls;
    EXPECT_EQ(&Sender, &D.P);
    EXPECT_EQ(&It, Added);
    if (!Give) return std::unique_ptr<TBitmap>();
    auto B = std::make_unique<TBitmap>(6, 4, pf24bit);
    B->Canvas().Brush().SetColor(clRed);
    B->Canvas().FillRect(Rect(0, 0, 6, 4));
    return B;
  };
  ASSERT_EQ(D.P.FormatPages(), 1);
  const auto [N, Box] = Red(*D.P.DrawSheet(1));
  EXPECT_EQ(Calls, 1);
  // 120 x 48 screen pixels at 72 dpi: 90 x 36, below the first line, at the left margin.
  EXPECT_NEAR(Box.Right - Box.Left, 90, 3);
  EXPECT_NEAR(Box.Bottom - Box.Top, 36, 3);
  EXPECT_GE(N, (Box.Right - Box.Left) * (Box.Bottom - Box.Top) * 9 / 10);
  EXPECT_NEAR(Box.Left, 57, 6);
  EXPECT_GT(Box.Top, 57 + 8);
  // No picture from the handler, or no handler: the control's own drawing, no red.
  Give = false;
  auto Own = D.P.DrawSheet(1);
  EXPECT_EQ(Calls, 2);
  EXPECT_EQ(Red(*Own).first, 0);
  EXPECT_GT(DarkPixels(*Own, Rect(Box.Left - 2, Box.Top - 2, Box.Right + 2, Box.Bottom + 2)), 10);
  D.P.OnPrintComponent = nullptr;
  EXPECT_EQ(Red(*D.P.DrawSheet(1)).first, 0);
}
