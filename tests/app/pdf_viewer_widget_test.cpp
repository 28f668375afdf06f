// The PDF viewer control headless (offscreen Qt): corpus files are shown page by page,
// a page at 100 % looks like the kit's own rendering of it, the scroll bars follow the
// page manager, the background thread fills the pages without holding the window, and
// closing a document while its pages render is safe.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QWheelEvent>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "pdf/components/kvWatermark.h"
#include "pdf/components/viewer/widget/kvPDFViewer.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"
#include "tests/pdf/components/ViewerTestSupport.h"

using namespace vellumo;
using vellumo::testsupport::TTempDir;
namespace fs = std::filesystem;

namespace {

QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

const std::string kCorpus = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";

// Corpus files that qpdf checks clean and that need no password, smallest first.
std::vector<std::string> CleanCorpusFiles(size_t Max) {
  std::vector<std::pair<long, std::string>> Found;
  std::ifstream In(kCorpus + "MANIFEST.tsv");
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    std::string File, Bytes, Check, R;
    std::getline(L, File, '\t');
    std::getline(L, Bytes, '\t');
    std::getline(L, Check, '\t');
    std::getline(L, R, '\t');
    if (Check == "ok" && R == "-" && File.size() > 4)
      Found.push_back({std::atol(Bytes.c_str()), File});
  }
  std::sort(Found.begin(), Found.end());
  std::vector<std::string> R;
  // Spread over the sizes, not just the smallest ones.
  for (size_t I = 0; I < Found.size() && R.size() < Max;
       I += std::max<size_t>(1, Found.size() / Max))
    R.push_back(kCorpus + Found[I].second);
  return R;
}

// The viewport as painted now.
QImage Grab(TkvPDFViewer& V) {
  V.viewport()->repaint();
  return V.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Share of pixels of B (over the rectangle of A) that differ by more than Slack.
double Differing(const QImage& A, const TBitmap& B, int X0, int Y0, int Slack = 40) {
  if (B.GetWidth() <= 0) return 1;
  long Diff = 0, N = 0;
  for (int Y = 0; Y < B.GetHeight() && Y0 + Y < A.height(); ++Y)
    for (int X = 0; X < B.GetWidth() && X0 + X < A.width(); ++X) {
      const QRgb P = A.pixel(X0 + X, Y0 + Y);
      const TColor C = B.GetPixel(X, Y);
      const int R = C & 0xFF, G = (C >> 8) & 0xFF, Bl = (C >> 16) & 0xFF;
      ++N;
      if (std::abs(qRed(P) - R) > Slack || std::abs(qGreen(P) - G) > Slack ||
          std::abs(qBlue(P) - Bl) > Slack)
        ++Diff;
    }
  return N ? double(Diff) / N : 1;
}

void WaitForPages(TkvPDFViewer& V, int Ms = 20000) {
  const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (std::chrono::steady_clock::now() < End) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    V.viewport()->repaint();
    bool All = true;
    for (TPageIndex P : V.PageManager().PagesInView()) {
      TkvPageSurface* S = V.PageManager().GetSurface(P);
      All = All && S && (S->PageEMF() || S->RenderFailed());
    }
    if (All) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

TEST(PdfViewerWidget, ShowsEveryPageOfCorpusFiles) {
  App();
  if (!fs::exists(kCorpus + "MANIFEST.tsv")) GTEST_SKIP() << "corpus not found at " << kCorpus;
  kvSetPageCacheFolder("");
  int Shown = 0;
  for (const std::string& F : CleanCorpusFiles(10)) {
    TkvPDFDocument Doc;
    try {
      if (!Doc.LoadFromFile(F, "")) continue;
    } catch (const std::exception&) {
      continue;  // files our reader refuses are covered by the reader's tests
    }
    TkvPDFViewer V;
    V.resize(500, 600);
    V.SetPDFDocument(&Doc);
    V.SetActive(true);
    ASSERT_TRUE(V.GetActive()) << F;
    const int Pages = std::min(Doc.GetPageCount(), 4);
    for (int P = 1; P <= Pages; ++P) {
      V.GoToPage(P, 0, 0);
      EXPECT_EQ(V.GetCurrentPageIndex(), P) << F;
      Grab(V);
      TkvPageSurface* S = V.PageManager().GetSurface(P);
      ASSERT_NE(S, nullptr) << F << " page " << P;
      EXPECT_TRUE(S->PageEMF() && S->PageEMF()->GetSize() > 0) << F << " page " << P;
      ++Shown;
    }
  }
  EXPECT_GT(Shown, 5);
}

TEST(PdfViewerWidget, APageAtActualSizeLooksLikeTheKitsRendering) {
  App();
  kvSetPageCacheFolder("");
  TTempDir Dir;
  std::vector<std::string> Files = {
      viewertest::WritePagesPdf(Dir / "a.pdf", {{300, 400}, {300, 400}})};
  if (fs::exists(kCorpus + "11-pages.pdf")) Files.push_back(kCorpus + "11-pages.pdf");
  for (const std::string& F : Files) {
    TkvPDFDocument Doc;
    ASSERT_TRUE(Doc.LoadFromFile(F, ""));
    TkvPDFViewer V;
    V.resize(900, 1200);
    V.SetZoomType(sztActualSize);
    V.SetPDFDocument(&Doc);
    V.SetActive(true);
    EXPECT_DOUBLE_EQ(V.GetZoom(), 100);
    const QImage Shot = Grab(V);
    const TIntRect B = V.PageManager().GetSurface(1)->Bounds();
    std::unique_ptr<TBitmap> Kit = Doc.GetBitmap(1, 96, 96, 0);
    ASSERT_NE(Kit, nullptr);
    EXPECT_EQ(B.Width, Kit->GetWidth());
    EXPECT_EQ(B.Height, Kit->GetHeight());
    EXPECT_LT(Differing(Shot, *Kit, B.Left, B.Top), 0.01) << F;
    // The view turned a quarter: the same page, turned.
    V.RotateClockwise90();
    const QImage Turned = Grab(V);
    const TIntRect T = V.PageManager().GetSurface(1)->Bounds();
    std::unique_ptr<TBitmap> KitTurned = Doc.GetBitmap(1, 96, 96, 90);
    EXPECT_EQ(T.Width, KitTurned->GetWidth());
    EXPECT_LT(Differing(Turned, *KitTurned, T.Left, T.Top), 0.02) << F;
  }
}

TEST(PdfViewerWidget, ScrollBarsZoomAndKeysFollowThePageManager) {
  App();
  kvSetPageCacheFolder("");
  TTempDir Dir;
  const std::string F =
      viewertest::WritePagesPdf(Dir / "a.pdf", std::vector<std::pair<int, int>>(8, {600, 750}));
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(F, ""));
  TkvPDFViewer V;
  V.resize(700, 500);
  int PageEvents = 0, ZoomEvents = 0;
  V.OnPageChange = [&](TkvPDFViewer*, TPageIndex) { ++PageEvents; };
  V.OnZoomChange = [&](TkvPDFViewer*, double) { ++ZoomEvents; };
  V.SetPDFDocument(&Doc);
  V.SetActive(true);
  TkvPageManager& M = V.PageManager();
  EXPECT_EQ(M.ClientWidth(), V.viewport()->width());
  EXPECT_EQ(V.GetZoomType(), sztFitWidth);
  EXPECT_NEAR(V.GetZoom(), (V.viewport()->width() - 12) / 8.0, 0.01);
  EXPECT_EQ(V.verticalScrollBar()->maximum(), M.VRange() - M.ClientHeight());
  // The scroll bar moves the pages.
  V.verticalScrollBar()->setValue(M.ScrollPosFromPage(3));
  EXPECT_EQ(V.GetCurrentPageIndex(), 3);
  EXPECT_EQ(M.VPos(), M.ScrollPosFromPage(3));
  // The wheel scrolls by its delta; with Ctrl it zooms one step.
  const int Before = M.VPos();
  QWheelEvent Wheel(QPointF(10, 10), V.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(V.viewport(), &Wheel);
  EXPECT_EQ(M.VPos(), Before + 120);
  const double Z = V.GetZoom();
  QWheelEvent Zoom(QPointF(10, 10), V.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(V.viewport(), &Zoom);
  EXPECT_GT(V.GetZoom(), Z);
  EXPECT_GT(ZoomEvents, 0);
  EXPECT_EQ(V.horizontalScrollBar()->maximum(), std::max(0, M.HRange() - M.ClientWidth()));
  // Keys: End, Home, Page Down.
  V.Last();
  EXPECT_EQ(V.GetCurrentPageIndex(), 8);
  EXPECT_TRUE(V.IsLast());
  V.First();
  V.Next();
  EXPECT_EQ(V.GetCurrentPageIndex(), 2);
  EXPECT_GT(PageEvents, 2);
  EXPECT_EQ(V.ScrollHintText(M.ScrollPosFromPage(5)), "Page: 5");
  // Hiding the document: no surfaces, no ranges.
  V.SetActive(false);
  EXPECT_TRUE(M.Surfaces().empty());
  EXPECT_EQ(V.verticalScrollBar()->maximum(), 0);
}

TEST(PdfViewerWidget, BackgroundRenderingFillsThePagesAndStopsOnClose) {
  App();
  kvSetPageCacheFolder("");
  TTempDir Dir;
  const std::string F =
      viewertest::WritePagesPdf(Dir / "a.pdf", std::vector<std::pair<int, int>>(500, {600, 750}));
  auto Doc = std::make_unique<TkvPDFDocument>();
  ASSERT_TRUE(Doc->LoadFromFile(F, ""));
  TkvPDFViewer V;
  V.resize(600, 800);
  V.SetBackgroundRendering(true);
  const auto T0 = std::chrono::steady_clock::now();
  V.SetPDFDocument(Doc.get());
  V.SetActive(true);
  Grab(V);
  // Showing 500 pages takes no rendering on the window thread.
  EXPECT_EQ(V.PageSupply().Rendered() -
                (V.PageSupply().Queue() ? V.PageSupply().Queue()->RenderCount() : 0),
            0);
  EXPECT_LT(std::chrono::steady_clock::now() - T0, std::chrono::seconds(20));
  WaitForPages(V);
  TkvPageSurface* S = V.PageManager().GetSurface(1);
  ASSERT_NE(S, nullptr);
  EXPECT_NE(S->PageEMF(), nullptr);
  // Jump far and close the document at once, pages still rendering.
  V.GoToPage(300, 0, 0);
  Grab(V);
  Doc.reset();  // the viewer is told, stops its thread and lets go
  EXPECT_EQ(V.GetPDFDocument(), nullptr);
  EXPECT_FALSE(V.GetActive());
  QApplication::processEvents();
  Grab(V);
}

TEST(PdfViewerWidget, TheDiskCacheServesTheSecondViewer) {
  App();
  TTempDir Dir;
  const std::string F =
      viewertest::WritePagesPdf(Dir / "a.pdf", std::vector<std::pair<int, int>>(4, {600, 750}));
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(F, ""));
  {
    TkvPDFViewer V;
    V.resize(600, 800);
    V.Caching().SetFolderPath(Dir / "cache");
    V.SetPDFDocument(&Doc);
    V.SetActive(true);
    Grab(V);
    EXPECT_GT(V.PageSupply().Rendered(), 0);
  }
  TkvPDFViewer W;
  W.resize(600, 800);
  W.SetPDFDocument(&Doc);
  W.SetActive(true);
  Grab(W);
  EXPECT_EQ(W.PageSupply().Rendered(), 0);
  EXPECT_GT(W.PageSupply().CacheHits(), 0);
  // Switching caching off deletes the cache folder.
  W.Caching().SetEnabled(false);
  EXPECT_FALSE(fs::exists(fs::path(Dir / "cache") / "vellumo" / "pages"));
  kvSetPageCacheFolder("");
}

namespace {

// The colour of the middle of a surface's picture (blue-green-red), or an impossible one.
TColor MiddleOf(TkvPageSurface* S) {
  TBitmap* P = S ? S->Picture() : nullptr;
  return P ? P->GetPixel(S->Bounds().Width / 2, S->Bounds().Height / 2) : TColor(0x123456);
}

// Pixels that are not white in the middle row of a surface's picture.
int InkInMiddleRow(TkvPageSurface* S) {
  TBitmap* P = S ? S->Picture() : nullptr;
  int N = 0;
  for (int X = 0; P && X < P->GetWidth(); ++X) N += P->GetPixel(X, S->Bounds().Height / 2) != clWhite;
  return N;
}

}  // namespace

// A watermark stamped on page 1 of a shown document (its pages already in the disk cache)
// shows at once: page 1 is drawn anew, not played from the cache, which still holds the
// file's page; page 2, not stamped, keeps the picture it had and is neither drawn nor
// fetched again. The same for text written with TextOut.
TEST(PdfViewerWidget, StampedPagesAreDrawnAnewAndOnlyThey) {
  App();
  TTempDir Dir;
  const std::string F = viewertest::WritePagesPdf(Dir / "a.pdf", {{600, 750}, {600, 750}});
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(F, ""));
  TkvPDFViewer V;
  V.resize(700, 2300);
  V.SetZoom(100);
  V.Caching().SetFolderPath(Dir / "cache");
  V.SetPDFDocument(&Doc);
  V.SetActive(true);
  Grab(V);
  TkvPageSurface* S1 = V.PageManager().GetSurface(1);
  TkvPageSurface* S2 = V.PageManager().GetSurface(2);
  ASSERT_TRUE(S1 && S2 && S1->PageEMF() && S2->PageEMF());
  EXPECT_EQ(MiddleOf(S1), clWhite);
  const int Rendered = V.PageSupply().Rendered(), Hits = V.PageSupply().CacheHits();
  const TMemoryStream* Page2 = S2->PageEMF();
  Doc.SetMeasurementUnit(muPoints);
  TkvRectangleWatermarkTemplate Mark;  // over the middle of the page
  Mark.InitialPoint = {250, 325};
  Mark.EndPoint = {350, 425};
  Mark.StrokeColor = RGB(255, 0, 0);
  Mark.Fillcolor = RGB(255, 0, 0);
  Doc.InsertWatermark(Mark, "1");
  const QImage Shown = Grab(V);
  EXPECT_EQ(MiddleOf(S1), RGB(255, 0, 0));
  const TIntRect B1 = S1->Bounds();
  EXPECT_EQ(QColor(Shown.pixel(B1.Left + B1.Width / 2, B1.Top + B1.Height / 2)), QColor(255, 0, 0));
  EXPECT_EQ(V.PageSupply().Rendered(), Rendered + 1);
  EXPECT_EQ(V.PageSupply().CacheHits(), Hits);
  EXPECT_EQ(S2->PageEMF(), Page2);
  EXPECT_EQ(InkInMiddleRow(S2), 0);
  // Text written on page 2 is a stamp too.
  TkvExPDFDocument* Ex = &Doc;
  Ex->TextOut(u"<FONT SIZE=60>MMMMMMMMMMMM</FONT>", "2", 20, 340);
  Grab(V);
  EXPECT_NE(S2->PageEMF(), Page2);
  EXPECT_EQ(V.PageSupply().Rendered(), Rendered + 2);
  EXPECT_EQ(V.PageSupply().CacheHits(), Hits);
  EXPECT_GT(InkInMiddleRow(S2), 50);
  kvSetPageCacheFolder("");
}

// A page is drawn with its annotations unless the viewer shows both fields and annotations
// as widgets: then the page's picture leaves the annotation out (its widget draws it), and
// such a picture does not go into the cache. Turning the setting back draws it in again.
TEST(PdfViewerWidget, PagesLeaveTheirAnnotationsToTheWidgetsWhenBothAreInteractive) {
  App();
  TTempDir Dir;
  kvSetPageCacheFolder("");
  const std::string Ap = "0 0 0 rg 0 0 200 200 re f";
  const std::string S = testsupport::BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Square /Rect [100 100 300 300] /C [0 0 0] /F 4 "
      "/AP << /N 5 0 R >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Length " +
          std::to_string(Ap.size()) + " >>\nstream\n" + Ap + "\nendstream",
  });
  testsupport::WriteFileBytes(Dir / "a.pdf", std::vector<uint8_t>(S.begin(), S.end()));
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(Dir / "a.pdf", ""));
  TkvPDFViewer V;
  V.resize(700, 700);
  V.SetZoom(100);
  V.SetPDFDocument(&Doc);
  V.SetActive(true);
  ASSERT_TRUE(V.GetInteractiveForms());
  ASSERT_FALSE(V.GetInteractiveAnnots());
  struct TCase {
    bool Annots;
    TColor Middle;
  };
  for (const TCase& C : {TCase{false, clBlack}, TCase{true, clWhite}, TCase{false, clBlack}}) {
    SCOPED_TRACE(C.Annots);
    V.SetInteractiveAnnots(C.Annots);
    Grab(V);
    TkvPageSurface* S1 = V.PageManager().GetSurface(1);
    ASSERT_TRUE(S1 && S1->PageEMF());
    EXPECT_EQ(MiddleOf(S1), C.Middle);
  }
  // Without a page cache at first; with one, the page without its annotation stays out.
  V.SetInteractiveAnnots(true);
  V.Caching().SetFolderPath(Dir / "cache");
  V.SetPDFDocument(nullptr);
  V.SetPDFDocument(&Doc);
  V.SetActive(true);
  Grab(V);
  EXPECT_EQ(MiddleOf(V.PageManager().GetSurface(1)), clWhite);
  EXPECT_EQ(V.PageSupply().CacheHits(), 0);
  EXPECT_FALSE(fs::exists(fs::path(Dir / "cache") / "vellumo" / "pages" /
                          TkvPDFCacheManager::DocumentKeyOfFile(Dir / "a.pdf") / "1.tmp"));
  kvSetPageCacheFolder("");
}
