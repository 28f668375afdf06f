// The PDF viewer and the preview pane touch the document from the window thread only
// through the rendering thread's lock (headless). The rendering thread is held inside a
// page until the window asks for the document: a read or write that took the lock cuts
// that page (and the page is rendered again), one that did not would run while the worker
// is inside the document.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/gui/PreviewPane.h"
#include "pdf/components/printer/kvPDFPrinter.h"
#include "pdf/components/viewer/widget/kvFormWidget.h"
#include "pdf/components/viewer/widget/kvPDFViewer.h"
#include "support/CupsScheduler.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"
#include "tests/app/ViewerTestFrame.h"
#include "tests/pdf/components/ViewerTestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

template <class F>
bool WaitFor(F&& Done, int Ms) {
  const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > End) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Holds the queue's worker inside each page it starts (while Holding) until a window
// thread asks for the document, at most 5 s a page. Snapshot, when given, is read by the
// worker as it enters and as it leaves: a difference means the window changed the document
// while the worker was inside.
struct THeldWorker {
  std::atomic<bool> Holding{true}, Inside{false}, ChangedInside{false};
  void Hold(TkvRenderingQueue& Q, TkvPDFDocument& Doc,
            std::function<std::u16string()> Snapshot = {}) {
    Q.RenderPage = [this, &Q, &Doc, Snapshot](int32_t Page) {
      if (Holding) {
        const std::u16string Entering = Snapshot ? Snapshot() : std::u16string();
        Inside = true;
        const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Holding && !Q.DocumentWanted() && std::chrono::steady_clock::now() < End)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (Snapshot && Snapshot() != Entering) ChangedInside = true;
        Inside = false;
      }
      return Doc.GetMetaFile(Page, 96, 96, 0);
    };
  }
};

// Three pages; an outline "Chapter One" (with "Section 1.1" under it) and "Chapter Two".
std::string OutlinePdf(const std::string& Path) {
  std::vector<std::string> O = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>",
      "<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 2 >>",
      "<< /Title (Chapter One) /Parent 6 0 R /Next 8 0 R /Dest [3 0 R /Fit] /First 9 0 R "
      "/Last 9 0 R /Count -1 >>",
      "<< /Title (Chapter Two) /Parent 6 0 R /Prev 7 0 R /Dest [5 0 R /Fit] >>",
      "<< /Title (Section 1.1) /Parent 7 0 R /Dest [4 0 R /Fit] >>"};
  const std::string S = BuildPdf(O);
  WriteFileBytes(Path, std::vector<uint8_t>(S.begin(), S.end()));
  return Path;
}

// One page with a text field "name".
std::string FieldPdf(const std::string& Path) {
  const std::string S = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] "
      "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [20 240 200 264] "
      "/DA (/Helv 14 Tf 0 g) /P 3 0 R /F 4 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  WriteFileBytes(Path, std::vector<uint8_t>(S.begin(), S.end()));
  return Path;
}

}  // namespace

TEST(PdfViewerDocumentLock, OpeningABookmarkReadsTheOutlineUnderTheLock) {
  vellumo::app::testing::OffscreenApp();
  kvSetPageCacheFolder("");
  TTempDir Dir;
  const std::string Pdf = OutlinePdf(Dir / "book.pdf");
  THeldWorker W;  // outlives the pane, whose worker calls it
  app::TPreviewPane Pane(nullptr);
  Pane.resize(900, 700);
  Pane.show();
  Pane.ShowPreview(QString::fromStdString(Pdf));
  TkvPDFViewer* V = Pane.PdfViewer();
  ASSERT_EQ(Pane.VisibleControl(), V);
  TkvRenderingQueue* Q = V->PageSupply().Queue();
  ASSERT_NE(Q, nullptr) << "the preview renders in the background";
  // The top level was read before any page was asked for.
  QTreeWidget* B = Pane.Bookmarks();
  ASSERT_EQ(B->topLevelItemCount(), 2);
  W.Hold(*Q, *Pane.PdfDocument());
  V->PageSupply().Fill();
  ASSERT_TRUE(WaitFor([&] { return W.Inside.load(); }, 20000));
  // Opening the chapter reads its children from the document: the worker inside its page
  // is cut first (it is held there until someone asks for the document).
  const int32_t Before = Q->InterruptionCount();
  B->topLevelItem(0)->setExpanded(true);
  EXPECT_EQ(Q->InterruptionCount(), Before + 1)
      << "the outline was read while the worker was inside a page";
  ASSERT_EQ(B->topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(B->topLevelItem(0)->child(0)->text(0), "Section 1.1");
  // The cut page is rendered again and arrives.
  W.Holding = false;
  EXPECT_TRUE(WaitFor([&] { return V->PageSupply().Rendered() >= 1; }, 60000));
}

TEST(PdfViewerDocumentLock, AFieldIsWrittenOnlyWhileTheWorkerIsOut) {
  THeldWorker W;  // outlives the viewer, whose worker calls it
  vellumo::app::testing::TViewerFrame F(600, 600);
  // The worker stops before the field widgets it reads go (whatever ends the test).
  struct TStopFirst {
    TkvPDFViewer& V;
    ~TStopFirst() { V.PageSupply().DocumentHidden(); }
  } StopFirst{F.V};
  ASSERT_TRUE(F.Doc.LoadFromFile(FieldPdf(F.Dir / "form.pdf"), ""));
  F.V.SetBackgroundRendering(true);
  F.Show();
  TkvRenderingQueue* Q = F.V.PageSupply().Queue();
  ASSERT_NE(Q, nullptr);
  auto* Name = qobject_cast<QLineEdit*>(F.V.FormWidgets().ControlOf("name"));
  ASSERT_NE(Name, nullptr);
  TkvPDFFormField* Field = nullptr;
  for (const auto& [Page, List] : F.V.FormWidgets().Widgets())
    for (const auto& Wd : List)
      if (Wd->FormField) Field = Wd->FormField.get();
  ASSERT_NE(Field, nullptr);
  // The worker notes the field's value when it enters a page and again when it leaves:
  // the window must not change it in between.
  W.Hold(*Q, F.Doc, [Field] { return Field->GetValue(); });
  int Changes = 0;
  F.V.OnFormFieldValueChanged = [&](TkvPDFViewer*, TkvPDFormField*) { ++Changes; };
  F.V.PageSupply().Fill();
  ASSERT_TRUE(WaitFor([&] { return W.Inside.load(); }, 20000));
  const int32_t Before = Q->InterruptionCount();
  Name->setText("Alice");
  emit Name->editingFinished();
  EXPECT_GE(Q->InterruptionCount(), Before + 1);
  EXPECT_FALSE(W.ChangedInside) << "the field was written while the worker was inside a page";
  EXPECT_EQ(Changes, 1);
  {
    std::unique_lock<std::mutex> L = F.V.LockDocument();
    EXPECT_EQ(Field->GetValue(), u"Alice");
  }
  W.Holding = false;
}

// Printing with the print dialog: while the modal dialog is open the rendering thread keeps
// its page and goes on rendering (the window is not waiting on it); once the user has
// chosen, the printer reads the document under the lock, which cuts the page in hand. The
// dialog is stood in for by the printer's dialog event; the job goes to the test's own CUPS
// scheduler.
TEST(PdfViewerDocumentLock, ThePrintDialogIsOpenWithoutTheLockAndThePagesPrintUnderIt) {
  if (!TCups::Get().Ok()) GTEST_SKIP() << "CUPS test printer unavailable: " << TCups::Get().Why();
  THeldWorker W;  // outlives the viewer, whose worker calls it
  vellumo::app::testing::TViewerFrame F(600, 600);
  struct TStopFirst {
    TkvPDFViewer& V;
    ~TStopFirst() { V.PageSupply().DocumentHidden(); }
  } StopFirst{F.V};
  // Eight pages, about one and a half in view at actual size.
  ASSERT_TRUE(F.Doc.LoadFromFile(
      viewertest::WritePagesPdf(F.Dir / "p.pdf", std::vector<std::pair<int, int>>(8, {300, 400})),
      ""));
  F.V.SetBackgroundRendering(true);
  F.Show();
  TkvRenderingQueue* Q = F.V.PageSupply().Queue();
  ASSERT_NE(Q, nullptr);
  W.Hold(*Q, F.Doc);
  F.V.PageSupply().Fill();
  ASSERT_TRUE(WaitFor([&] { return W.Inside.load(); }, 20000));

  // (Handing the document to the printer reads it under the lock, a cut before the dialog:
  // the worker starts its page again at once.)
  TkvPDFPrinter P;
  ASSERT_EQ(P.PrinterName(), "VellumoPDF");
  P.ShowSetupDialog = true;
  P.MaxRenderDPI = 72;
  bool Shown = false, KeptItsPage = false, RenderedMeanwhile = false, HeldAgain = false;
  int32_t CutsWhenOpened = -1, CutsWhileOpen = -1;
  P.OnShowDialog = [&](TkvPDFPrinter&) {
    Shown = true;
    CutsWhenOpened = Q->InterruptionCount();
    // The user takes a moment: the window's events run meanwhile, and the worker is (again)
    // inside its page, unasked.
    WaitFor([] { return false; }, 300);
    KeptItsPage = WaitFor([&] { return W.Inside && !Q->DocumentWanted(); }, 5000);
    CutsWhileOpen = Q->InterruptionCount();
    // Let go, the worker finishes the pages in view while the dialog is still open.
    W.Holding = false;
    RenderedMeanwhile = WaitFor([&] { return F.V.PageSupply().Rendered() >= 1; }, 20000);
    // (A window that held the lock now would wait on itself below.)
    if (!KeptItsPage || !RenderedMeanwhile) return true;
    // Held again inside the last page, which the print then cuts.
    W.Holding = true;
    F.V.Last();
    F.V.PageSupply().Fill();
    HeldAgain = WaitFor([&] { return W.Inside.load(); }, 20000);
    return true;
  };
  F.V.PrintDoc(P);
  EXPECT_TRUE(Shown);
  EXPECT_TRUE(KeptItsPage) << "the document was locked while the print dialog was open";
  EXPECT_EQ(CutsWhileOpen, CutsWhenOpened);
  EXPECT_TRUE(RenderedMeanwhile) << "no page was rendered while the print dialog was open";
  ASSERT_TRUE(HeldAgain);
  EXPECT_GE(Q->InterruptionCount(), CutsWhileOpen + 1) << "the pages were printed without the lock";
  EXPECT_TRUE(F.V.Printed);
  EXPECT_EQ(P.JobIds().size(), 1u);
  EXPECT_FALSE(P.LockDocument) << "the viewer's lock stays with the viewer";
  W.Holding = false;
}
