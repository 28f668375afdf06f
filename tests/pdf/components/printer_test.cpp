// The printer component: the placement rules of a page on the printable area, and real
// jobs through a CUPS scheduler of the test's own (cupsd with the cups-pdf printer, its
// documents kept in the spool folder). Skipped with a message where cupsd cannot start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pdf/components/printer/kvPDFPrinter.h"
#include "pdf/components/viewer/core/kvViewMetafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"
#include "support/CupsScheduler.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/pdf/components/AnnotatedPages.h"
#include "tests/pdf/components/ViewerTestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

TEST(PrinterPlacement, PagesAreFittedTurnedAndCentred) {
  struct {
    TkvPDFPageScaling Scaling;
    bool AutoRotate, Center;
    double W96, H96;
    int PW, PH;
    int Left, Top, Width, Height, Rotation;
  } Cases[] = {
      // A page of 4000 x 3000 device pixels on 4800 x 6400.
      {psNone, false, true, 4000, 3000, 4800, 6400, 400, 1700, 4000, 3000, 0},
      {psFitPage, false, true, 4000, 3000, 4800, 6400, 0, 1400, 4800, 3600, 0},
      // A portrait Letter page on a landscape printable area.
      {psFitPage, true, true, 816, 1056, 1000, 700, 47, 0, 906, 700, 270},
      {psFitPage, false, true, 816, 1056, 1000, 700, 230, 0, 541, 700, 0},
      // Smaller pages: enlarged to touch one side, or kept.
      {psFitPage, false, false, 200, 100, 1000, 700, 0, 0, 1000, 500, 0},
      {psNone, false, false, 200, 100, 1000, 700, 0, 0, 200, 100, 0},
      // A square page is never turned.
      {psNone, true, false, 300, 300, 1000, 700, 0, 0, 300, 300, 0},
  };
  TkvPDFPrinter P;
  P.IgnoreHardMargin = false;
  for (const auto& C : Cases) {
    P.Scaling = C.Scaling;
    P.AutoRotate = C.AutoRotate;
    P.Center = C.Center;
    int32_t Rotation = -1;
    P.PlacePage(C.W96, C.H96, 96, 96, C.PW, C.PH, 0, 0, Rotation);
    EXPECT_EQ(P.PlacedLeft(), C.Left) << C.W96 << "x" << C.H96 << " " << int(C.Scaling);
    EXPECT_EQ(P.PlacedTop(), C.Top) << C.W96 << "x" << C.H96;
    EXPECT_EQ(P.PlacedWidth(), C.Width) << C.W96 << "x" << C.H96;
    EXPECT_EQ(P.PlacedHeight(), C.Height) << C.W96 << "x" << C.H96;
    EXPECT_EQ(Rotation, C.Rotation);
  }
  // Relative to the paper's corner: the printable area's offset moves the page back.
  P.Scaling = psNone;
  P.Center = false;
  P.AutoRotate = false;
  P.IgnoreHardMargin = true;
  int32_t R = 0;
  P.PlacePage(200, 100, 96, 96, 1000, 700, 12, 18, R);
  EXPECT_EQ(P.PlacedLeft(), -12);
  EXPECT_EQ(P.PlacedTop(), -18);
}

namespace {

const std::string kCorpus = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";

// The part of a rendered job page that holds the placed picture.
TRaster Crop(const TRaster& R, int X, int Y, int W, int H) {
  TRaster C;
  if (X < 0 || Y < 0 || X + W > R.Width || Y + H > R.Height) return C;
  C.Width = W;
  C.Height = H;
  C.Rgb.resize(size_t(W) * H * 3);
  for (int Row = 0; Row < H; ++Row)
    std::copy_n(&R.Rgb[(size_t(Y + Row) * R.Width + X) * 3], size_t(W) * 3,
                &C.Rgb[size_t(Row) * W * 3]);
  return C;
}

// Source page P rendered by pdftoppm at exactly W x H pixels.
TRaster SourcePage(const std::string& File, int P, int W, int H, const std::string& Scratch) {
  const std::string Out = Scratch + "/src" + std::to_string(P);
  RunQuiet(Tool("pdftoppm") + " -f " + std::to_string(P) + " -l " + std::to_string(P) +
           " -singlefile -scale-to-x " + std::to_string(W) + " -scale-to-y " + std::to_string(H) +
           " " + Quote(File) + " " + Quote(Out));
  return ReadPnm(ReadFileBytes(Out + ".ppm"));
}

}  // namespace

// A printer on Doc that asks nothing, places pages within the printable area and renders
// pictures at 72 dpi.
void Prepare(TkvPDFPrinter& P, TkvPDFDocument& Doc) {
  P.SetPDFDocument(&Doc);
  P.ShowSetupDialog = false;
  P.IgnoreHardMargin = false;
  P.MaxRenderDPI = 72;
}

class PrinterJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TCups::Get().Ok()) GTEST_SKIP() << "CUPS test printer unavailable: " << TCups::Get().Why();
  }
};

TEST_F(PrinterJobs, PagesTwoAndThreeCollatedLandscapeFitted) {
  if (!fs::exists(kCorpus + "11-pages.pdf")) GTEST_SKIP() << "corpus not found at " << kCorpus;
  TTempDir Dir;
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(kCorpus + "11-pages.pdf", ""));
  TkvPDFPrinter P;
  ASSERT_EQ(P.PrinterName(), "VellumoPDF");
  EXPECT_FALSE(P.PrinterCapabilities().PaperNames.empty());
  EXPECT_TRUE(P.PrinterCapabilities().Color);
  P.SetPDFDocument(&Doc);
  P.ShowSetupDialog = false;
  P.IgnoreHardMargin = false;
  P.Scaling = psFitPage;
  P.Copies = 2;
  P.Collate = true;
  P.PrintRange = prSelection;
  P.SetPages("2-3");
  P.MaxRenderDPI = 100;
  P.AdvancedPrinterSettings().SetOrientation(potLandScape);
  ASSERT_EQ(P.AdvancedPrinterSettings().GetOrientation(), potLandScape);
  P.PrintDoc();
  ASSERT_TRUE(P.Printed) << P.LastError();
  ASSERT_EQ(P.JobIds().size(), 2u);  // collated copies are jobs of their own
  const TPaperInfo Paper = P.DeviceCaps().Paper;
  for (int Id : P.JobIds()) {
    const std::string Job = TCups::Get().SpoolFile(Id);
    ASSERT_TRUE(fs::exists(Job)) << Job;
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Job)));
    std::vector<TRaster> Pages = RenderPages(Job, Dir.Path(), 72);
    ASSERT_EQ(Pages.size(), 2u);
    for (int I = 0; I < 2; ++I) {
      // Landscape paper; the portrait page fitted to its height and centred.
      EXPECT_EQ(Pages[I].Width, int(std::lround(Paper.Height)));
      const double S = 72.0 / 100;
      const int X = int(std::lround(Paper.MarginBottom + P.PlacedLeft() * S));
      const int Y = int(std::lround(Paper.MarginLeft + P.PlacedTop() * S));
      const int W = int(std::lround(P.PlacedWidth() * S)),
                H = int(std::lround(P.PlacedHeight() * S));
      const TRaster Placed = Crop(Pages[I], X + 1, Y + 1, W - 2, H - 2);
      const TRaster Src =
          Crop(SourcePage(kCorpus + "11-pages.pdf", 2 + I, W, H, Dir.Path()), 1, 1, W - 2, H - 2);
      EXPECT_LT(DifferingFraction(Src, Placed), 0.02) << "job " << Id << " page " << I + 1;
      // Each page shows its own source page, not the other one.
      const TRaster Other =
          Crop(SourcePage(kCorpus + "11-pages.pdf", 3 - I, W, H, Dir.Path()), 1, 1, W - 2, H - 2);
      EXPECT_GT(DifferingFraction(Other, Placed, 0, 32), DifferingFraction(Src, Placed, 0, 32));
    }
    // The pages went as they are, not as pictures: the job holds the pages' text and no
    // image at all.
    const auto Words = [](const std::string& Command) {
      std::string T = Capture(Command), R;
      for (char C : T)
        if (!std::isspace(static_cast<unsigned char>(C))) R += C;
      return R;
    };
    EXPECT_EQ(Words(Tool("pdftotext") + " " + Quote(Job) + " -"),
              Words(Tool("pdftotext") + " -f 2 -l 3 " + Quote(kCorpus + "11-pages.pdf") + " -"));
    EXPECT_EQ(Capture(Tool("pdfimages") + " -list " + Quote(Job) + " | tail -n +3"), "");
  }
}

TEST_F(PrinterJobs, APageWithPrintingAnnotationsPrintsAsAPictureThatShowsThem) {
  TTempDir Dir;
  const std::string F = Dir / "annotated.pdf";
  kvtest::MakeAnnotatedFile(F);
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(F, ""));
  TkvPDFPrinter P;
  Prepare(P, Doc);
  P.PrintDoc();
  ASSERT_TRUE(P.Printed) << P.LastError();
  const std::string Job = TCups::Get().SpoolFile(P.JobIds().at(0));
  EXPECT_NE(Capture(Tool("pdfimages") + " -list " + Quote(Job) + " | tail -n +3"), "");
  // The placed picture looks like the page with its annotations drawn (poppler draws them).
  const std::vector<TRaster> Pages = RenderPages(Job, Dir.Path(), 72);
  ASSERT_EQ(Pages.size(), 1u);
  const TPaperInfo Paper = P.DeviceCaps().Paper;
  const int W = P.PlacedWidth(), H = P.PlacedHeight();
  const TRaster Placed = Crop(Pages[0], int(std::lround(Paper.MarginLeft + P.PlacedLeft())) + 1,
                              int(std::lround(Paper.MarginTop + P.PlacedTop())) + 1, W - 2, H - 2);
  const TRaster Src = Crop(SourcePage(F, 1, W, H, Dir.Path()), 1, 1, W - 2, H - 2);
  EXPECT_LT(DifferingFraction(Src, Placed), 0.03);
}

TEST_F(PrinterJobs, CopiesWithoutCollationRepeatEachPage) {
  TTempDir Dir;
  const std::string F =
      viewertest::WritePagesPdf(Dir / "p.pdf", {{300, 400}, {300, 400}, {300, 400}});
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(F, ""));
  TkvPDFPrinter P;
  P.SetPDFDocument(&Doc);
  P.ShowSetupDialog = false;
  P.Copies = 3;
  P.Collate = false;
  P.PrintRange = prPageNums;
  P.FromPage = 5;  // from after to: the last page only
  P.ToPage = 2;
  P.MaxRenderDPI = 72;
  std::vector<int> Sent;
  P.OnPagePrinted = [&](TkvPDFPrinter&, int32_t Page) { Sent.push_back(Page); };
  P.PrintDoc();
  ASSERT_TRUE(P.Printed) << P.LastError();
  EXPECT_EQ(Sent, (std::vector<int>{2, 2, 2}));
  ASSERT_EQ(P.JobIds().size(), 1u);
  EXPECT_EQ(RenderPages(TCups::Get().SpoolFile(P.JobIds()[0]), Dir.Path(), 20).size(), 3u);
  // Title: the document has none, so the program's name and the file name.
  Sent.clear();
  P.PrintRange = prAllPages;
  P.Copies = 1;
  P.PrintDoc();
  EXPECT_EQ(Sent, (std::vector<int>{1, 2, 3}));
}

TEST_F(PrinterJobs, RotationTurnsThePrintedPagesButNeverTheDocument) {
  // The file's own /Rotate, the printer's turn, and how far the page as shown ends up turned.
  const struct {
    int FileRotate;
    TkvRotationAngle Angle;
    int Turn;
  } Cases[] = {{90, raCW90, 90}, {0, raCW90, 90}, {0, raACW90, 270}, {180, raCW180, 180}};
  for (const auto& C : Cases) {
    SCOPED_TRACE("file /Rotate " + std::to_string(C.FileRotate) + ", turn " +
                 std::to_string(C.Turn));
    TTempDir Dir;
    const std::string F = viewertest::WritePagesPdf(Dir / "p.pdf", {{300, 400}}, C.FileRotate);
    TkvPDFDocument Doc;
    ASSERT_TRUE(Doc.LoadFromFile(F, ""));
    TkvPDFPrinter P;
    Prepare(P, Doc);
    P.Scaling = psNone;
    P.RotationAngle = C.Angle;
    P.PrintDoc();
    ASSERT_TRUE(P.Printed) << P.LastError();
    EXPECT_EQ(Doc.GetPageRotate(1), C.FileRotate);
    const std::vector<TRaster> Shown = RenderPages(F, Dir.Path(), 72);  // as /Rotate shows it
    ASSERT_EQ(Shown.size(), 1u);
    const TRaster Turned = Rotate(Shown[0], C.Turn);
    EXPECT_EQ(P.PlacedWidth(), Turned.Width);
    EXPECT_EQ(P.PlacedHeight(), Turned.Height);
    const std::vector<TRaster> Pages =
        RenderPages(TCups::Get().SpoolFile(P.JobIds()[0]), Dir.Path(), 72);
    ASSERT_EQ(Pages.size(), 1u);
    const TPaperInfo Paper = P.DeviceCaps().Paper;
    const int W = Turned.Width - 2, H = Turned.Height - 2;
    const TRaster Placed = Crop(Pages[0], int(std::lround(Paper.MarginLeft + P.PlacedLeft())) + 1,
                                int(std::lround(Paper.MarginTop + P.PlacedTop())) + 1, W, H);
    const TRaster Src = Crop(Turned, 1, 1, W, H);
    EXPECT_LT(DifferingFraction(Src, Placed), 0.03)
        << Src.Width << "x" << Src.Height << " " << Placed.Width << "x" << Placed.Height << " page "
        << Pages[0].Width << "x" << Pages[0].Height << " at " << P.PlacedLeft() << ","
        << P.PlacedTop();
    // Saving keeps the file's own rotation.
    Doc.SaveToFile(Dir / "saved.pdf", false, false);
    EXPECT_EQ(PdfInfoBoxes(Dir / "saved.pdf", "", 0, 1, 1)["1 rot"], std::to_string(C.FileRotate));
  }
}

// A metafile played into a raster of W x H pixels.
TRaster Played(const TMetafile& M, int W, int H) {
  TBitmap B(W, H, pf32bit);
  B.Canvas().Brush().SetColor(clWhite);
  B.Canvas().FillRect({0, 0, W, H});
  PlayMetafile(M, B.Canvas(), Rect(0, 0, W, H));
  TRaster R;
  R.Width = W;
  R.Height = H;
  R.Rgb.resize(size_t(W) * H * 3);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const TColor C = B.GetPixel(X, Y);
      uint8_t* P = &R.Rgb[(size_t(Y) * W + X) * 3];
      P[0] = C & 0xFF, P[1] = (C >> 8) & 0xFF, P[2] = (C >> 16) & 0xFF;
    }
  return R;
}

TEST_F(PrinterJobs, APictureOfTheViewPrintsOneSheetPerCopy) {
  TTempDir Dir;
  TkvPDFDocument Doc;
  ASSERT_TRUE(
      Doc.LoadFromFile(viewertest::WritePagesPdf(Dir / "p.pdf", {{300, 400}, {300, 400}}), ""));
  // The view: the lower part of page 1 and the upper part of page 2.
  TkvPageManager M(&Doc);
  M.SetClientSize(600, 700);
  M.SetZoomType(sztCustom);
  M.ShowDocument();
  M.ScrollViewer(300, 1);
  std::unique_ptr<TMetafile> View = kvCurrentViewMetafile(M, Doc);
  ASSERT_NE(View, nullptr);
  for (TkvRotationAngle Angle : {ra0, raCW90}) {
    SCOPED_TRACE(int(Angle));
    TkvPDFPrinter P;
    Prepare(P, Doc);
    P.Scaling = psFitPage;
    P.Copies = 2;
    P.RotationAngle = Angle;
    int Sent = 0;
    P.OnPagePrinted = [&](TkvPDFPrinter&, int32_t) { ++Sent; };
    P.PrintDoc(*View);
    ASSERT_TRUE(P.Printed) << P.LastError();
    EXPECT_EQ(Sent, 2);
    ASSERT_EQ(P.JobIds().size(), 1u);
    const std::vector<TRaster> Pages =
        RenderPages(TCups::Get().SpoolFile(P.JobIds()[0]), Dir.Path(), 72);
    ASSERT_EQ(Pages.size(), 2u);  // one sheet per copy
    const TPaperInfo Paper = P.DeviceCaps().Paper;
    const int W = P.PlacedWidth(), H = P.PlacedHeight();
    // Fitted: one side fills the printable area.
    const int PW = int(std::lround(Paper.Width - Paper.MarginLeft - Paper.MarginRight));
    const int PH = int(std::lround(Paper.Height - Paper.MarginTop - Paper.MarginBottom));
    EXPECT_TRUE(std::abs(W - PW) <= 1 || std::abs(H - PH) <= 1) << W << "x" << H;
    const bool Quarter = Angle == raCW90;
    const TRaster Want = Rotate(Played(*View, Quarter ? H : W, Quarter ? W : H), Quarter ? 90 : 0);
    for (const TRaster& Page : Pages) {
      const TRaster Placed =
          Crop(Page, int(std::lround(Paper.MarginLeft + P.PlacedLeft())) + 1,
               int(std::lround(Paper.MarginTop + P.PlacedTop())) + 1, W - 2, H - 2);
      EXPECT_LT(DifferingFraction(Crop(Want, 1, 1, W - 2, H - 2), Placed), 0.04);
    }
  }
}

TEST_F(PrinterJobs, ACancelledJobSendsNoFurtherPage) {
  TTempDir Dir;
  const std::string F =
      viewertest::WritePagesPdf(Dir / "p.pdf", std::vector<std::pair<int, int>>(5, {300, 400}));
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(F, ""));
  TkvPDFPrinter P;
  P.SetPDFDocument(&Doc);
  P.ShowSetupDialog = false;
  P.MaxRenderDPI = 72;
  std::vector<int> Sent;
  P.OnPagePrinted = [&](TkvPDFPrinter& Pr, int32_t Page) {
    Sent.push_back(Page);
    if (Page == 2) Pr.CancelJob();
  };
  P.PrintDoc();
  EXPECT_FALSE(P.Printed);
  EXPECT_TRUE(P.Cancelled());
  EXPECT_EQ(Sent, (std::vector<int>{1, 2}));
  // A dialog that is cancelled prints nothing at all.
  Sent.clear();
  P.ShowSetupDialog = true;
  P.OnShowDialog = [](TkvPDFPrinter&) { return false; };
  P.PrintDoc();
  EXPECT_TRUE(Sent.empty());
  EXPECT_TRUE(P.JobIds().empty());
}

TEST_F(PrinterJobs, SelectingPrintersAndRefusedSettings) {
  TkvPDFPrinter P;
  EXPECT_FALSE(P.SelectPrinterByIndex(-2));
  EXPECT_FALSE(P.SelectPrinterByIndex(1));
  EXPECT_TRUE(P.SelectPrinterByIndex(0));
  EXPECT_TRUE(P.SelectPrinterByIndex(-1));
  EXPECT_FALSE(P.SelectPrinterByName("vellumopdf"));  // names are case-sensitive
  EXPECT_TRUE(P.SelectPrinterByName("VellumoPDF"));
  // cups-pdf prints on one side only: duplex is refused and the mode stays.
  EXPECT_FALSE(P.PrinterCapabilities().Duplex);
  P.AdvancedPrinterSettings().SetDuplexPrintingMode(dpmVertical);
  EXPECT_EQ(P.AdvancedPrinterSettings().GetDuplexPrintingMode(), dpmNone);
}

TEST_F(PrinterJobs, AJobThePrinterRefusesIsNotPrinted) {
  TTempDir Dir;
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(viewertest::WritePagesPdf(Dir / "p.pdf", {{300, 400}}), ""));
  TMetafile View;
  View.SetWidth(100);
  View.SetHeight(100);
  {
    TMetafileCanvas C(View);
    C.FillRect({0, 0, 50, 50});
    C.Close();
  }
  ASSERT_TRUE(RunQuiet("cupsreject VellumoPDF"));
  // The page as it is, the page as a picture, and a picture of the view.
  for (int Road = 0; Road < 3; ++Road) {
    TkvPDFPrinter P;
    Prepare(P, Doc);
    P.RenderingOptions.Rasterize = Road == 1;
    if (Road < 2)
      P.PrintDoc();
    else
      P.PrintDoc(View);
    EXPECT_FALSE(P.Printed) << Road;
    EXPECT_FALSE(P.LastError().empty()) << Road;
  }
  ASSERT_TRUE(RunQuiet("cupsaccept VellumoPDF"));
}

TEST(PrinterNone, NoPrinterIsANormalState) {
  // A scheduler that is not there answers no printers at all.
  const char* Old = std::getenv("CUPS_SERVER");
  const std::string Keep = Old ? Old : "";
  PlatformSetPrintServer("/nonexistent/vellumo/cups.sock");
  TTempDir Dir;
  const std::string F = viewertest::WritePagesPdf(Dir / "p.pdf", {{300, 400}});
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(F, ""));
  {
    TkvPDFPrinter P;
    EXPECT_TRUE(P.GetInstalledPrinters().empty());
    EXPECT_EQ(P.PrinterName(), "");
    EXPECT_FALSE(P.SelectPrinterByIndex(-1));
    P.SetPDFDocument(&Doc);
    P.ShowSetupDialog = false;
    P.PrintDoc();
    EXPECT_FALSE(P.Printed);
    EXPECT_EQ(P.LastError(), "No printer is installed.");
    // A picture neither.
    TMetafile View;
    View.SetWidth(100);
    View.SetHeight(100);
    {
      TMetafileCanvas C(View);
      C.FillRect({0, 0, 50, 50});
      C.Close();
    }
    P.PrintDoc(View);
    EXPECT_FALSE(P.Printed);
    EXPECT_EQ(P.LastError(), "No printer is installed.");
  }
  PlatformSetPrintServer(Keep);
}
