// The main window at its own size (headless) as a user meets its file list and preview:
// removing the selected entry hides its preview instead of leaving the page beside "No file
// selected"; a file that cannot be opened empties the pane and its box names the file; the
// status bar counts a file as soon as it is listed, also while its password prompt or an
// error box is open; files of other types in one selection of the real open dialog are each
// refused by name; a workbook's wrapped cells show every line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/core/SheetPreview.h"
#include "app/gui/MainWindow.h"
#include "app/gui/PreviewPane.h"
#include "pdf/components/viewer/widget/kvPDFViewer.h"
#include "support/TestSupport.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/app/QtTestSupport.h"
#include "tests/pdf/components/ViewerTestSupport.h"

using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// Prompts that answer the password prompt with Password (or cancel it) and keep every
// message; each prompt and box notes what the status bar's file count said meanwhile.
class TPrompts : public vellumo::app::testing::TQuietPrompts {
 public:
  std::function<QString()> Count;
  QString Password;
  bool AnswerPassword = false;
  QStringList Messages, CountAtPrompt, CountAtMessage;
  bool AskPassword(const QString&, const QString&, QString& P) override {
    CountAtPrompt << Count();
    P = Password;
    return AnswerPassword;
  }
  void ShowMessage(const QString& Text, TMessageKind) override {
    CountAtMessage << Count();
    Messages << Text;
  }
};

// The window as it opens (its own size), shown off screen.
struct TWindow {
  TTempDir Dir;
  TPrompts Prompts;
  std::unique_ptr<TMainWindow> W;
  TPreviewPane* Pane = nullptr;
  QListWidget* List = nullptr;
  TWindow() {
    vellumo::app::testing::OffscreenApp();
    kvSetPageCacheFolder("");
    W = std::make_unique<TMainWindow>(vellumo::app::testing::TestStartupPaths(Dir), &Prompts);
    Prompts.Count = [this] { return W->StatusPanel(0)->text(); };
    Pane = W->PreviewPane();
    List = W->FileList();
    W->show();
    Settle();
  }
  static void Settle() {
    for (int I = 0; I < 5; ++I) QApplication::processEvents();
  }
  void Add(const std::vector<std::string>& Files) {
    Prompts.Files.clear();
    for (const std::string& F : Files) Prompts.Files << QString::fromStdString(F);
    W->AddFilesFromDialog();
    Settle();
  }
  void Select(int Row) {
    List->setCurrentRow(Row);
    Settle();
  }
  QString ShownFile() const {
    TkvPDFDocument* D = Pane->PdfDocument();
    return D ? QString::fromStdString(fs::path(D->GetFileName()).filename().string()) : QString();
  }
};

}  // namespace

TEST(MainWindowListPreview, RemovingTheSelectedEntryHidesItsPreview) {
  TTempDir Src;
  const std::string A = viewertest::WritePagesPdf(Src / "a.pdf", {{300, 400}});
  const std::string B = viewertest::WritePagesPdf(Src / "b.pdf", {{400, 300}});
  TWindow T;
  T.Add({A, B});
  T.Select(0);
  ASSERT_EQ(T.ShownFile(), "a.pdf");
  ASSERT_TRUE(T.Pane->isVisible());
  ASSERT_EQ(T.Pane->VisibleControl(), T.Pane->PdfViewer());
  T.W->RemoveSelectedFile();
  T.Settle();
  EXPECT_EQ(T.W->InputPaths(), QStringList{QString::fromStdString(B)});
  EXPECT_EQ(T.List->currentRow(), -1);
  EXPECT_EQ(T.W->StatusPanel(2)->text(), "No file selected");
  EXPECT_EQ(T.W->StatusPanel(0)->text(), "Input files: 1");
  // The removed file's page is gone from the window, and its neighbour was not previewed on
  // the way (it is not selected).
  EXPECT_FALSE(T.Pane->isVisible());
  EXPECT_EQ(T.ShownFile(), "a.pdf");
  // Selecting the remaining entry brings the preview back with that file.
  T.Select(0);
  EXPECT_TRUE(T.Pane->isVisible());
  EXPECT_EQ(T.ShownFile(), "b.pdf");
  EXPECT_EQ(T.Pane->VisibleControl(), T.Pane->PdfViewer());
  // Removing the last entry leaves an empty list and no preview.
  T.W->RemoveSelectedFile();
  T.Settle();
  EXPECT_EQ(T.List->count(), 0);
  EXPECT_FALSE(T.Pane->isVisible());
  EXPECT_TRUE(T.Prompts.Messages.isEmpty()) << T.Prompts.Messages.join("; ").toStdString();
}

// The count under a password prompt and an error box already holds the file being opened, and
// the count under a refusal holds the files of the same selection added before it.
TEST(MainWindowListPreview, TheStatusBarCountsAFileBeforeItsPromptOrBox) {
  TTempDir Src;
  const std::string A = viewertest::WritePagesPdf(Src / "a.pdf", {{300, 400}});
  const std::string Broken = Src / "broken.pdf", Other = Src / "notes.xyz";
  std::ofstream(Broken) << "not a PDF";
  std::ofstream(Other) << "x";
  TWindow T;
  T.Add({A, Other, Broken});
  ASSERT_EQ(T.W->InputPaths().size(), 2);
  ASSERT_EQ(T.Prompts.Messages.size(), 2);
  EXPECT_EQ(T.Prompts.CountAtMessage,
            (QStringList{"Input files: 1", "Input files: 2"}));  // the refusal, the error box
  if (HaveTool("qpdf")) {
    const std::string Locked = Src / "locked.pdf";
    ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --allow-weak-crypto --encrypt secret owner 128 -- " +
                         Quote(A) + " " + Quote(Locked)));
    T.Prompts.AnswerPassword = true;
    T.Prompts.Password = "secret";
    T.Add({Locked});
    EXPECT_EQ(T.Prompts.CountAtPrompt, QStringList{"Input files: 3"});
    EXPECT_EQ(T.ShownFile(), "locked.pdf");
  }
  EXPECT_EQ(T.W->StatusPanel(0)->text(),
            "Input files: " + QString::number(T.W->InputPaths().size()));
}

// The real open dialog: a user types the names of two pictures and of a TIFF and a GIF that
// its filter hides. The dialog's own answer holds only the shown pictures; the window takes
// the typed others too and refuses each by its full path in a box of its own.
TEST(MainWindowListPreview, OtherTypesInOneSelectionAreEachRefused) {
  vellumo::app::testing::OffscreenApp();
  kvSetPageCacheFolder("");
  TTempDir Src;
  for (const char* N : {"a.png", "b.tif", "c.gif", "d.jpg"}) std::ofstream(Src / N) << "x";
  TTempDir Dir;
  TMainWindow W(vellumo::app::testing::TestStartupPaths(Dir));  // the real dialogs
  W.show();
  QStringList Boxes;
  bool Typed = false, Accepted = false;
  QTimer Driver;
  QObject::connect(&Driver, &QTimer::timeout, [&] {
    QWidget* M = QApplication::activeModalWidget();
    if (auto* D = qobject_cast<QFileDialog*>(M)) {
      if (Accepted) return;
      if (D->directory().absolutePath() != QString::fromStdString(Src.Path())) {
        D->setDirectory(QString::fromStdString(Src.Path()));
        return;
      }
      // Typed once the folder's shown files are listed, as a user would see them.
      auto* View = D->findChild<QListView*>("listView");
      auto* Edit = D->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_TRUE(View && Edit);
      if (View->model()->rowCount(View->rootIndex()) < 2) return;
      if (!Typed) {
        Edit->setText("\"a.png\" \"b.tif\" \"c.gif\" \"d.jpg\"");
        Typed = true;
        return;
      }
      Accepted = true;
      QMetaObject::invokeMethod(D, "accept");
    } else if (auto* B = qobject_cast<QMessageBox*>(M)) {
      Boxes << B->text();
      B->done(QMessageBox::Ok);
    }
  });
  Driver.start(20);
  QTimer::singleShot(30000, [&] {
    if (QWidget* M = QApplication::activeModalWidget()) M->close();
  });
  W.AddFilesFromDialog();
  Driver.stop();
  ASSERT_TRUE(Accepted);
  const QString P = QString::fromStdString(Src.Path());
  EXPECT_EQ(W.InputPaths(), (QStringList{P + "/a.png", P + "/d.jpg"}));
  EXPECT_EQ(Boxes, (QStringList{"File " + P + "/b.tif is not a supported type",
                                "File " + P + "/c.gif is not a supported type"}));
  EXPECT_EQ(W.StatusPanel(0)->text(), "Input files: 2");
}

// A workbook written by LibreOffice from a flat spreadsheet made here: A1 wraps
// "Chinese (Traditional)" in a column too narrow for it, B1 holds two lines of its own, C1 is
// plain, and row 2 wraps the same text in a height the file fixed. The grid grows row 1 until
// every line shows (two bands of ink in A1, the first the word "Chinese" that the cut row lost)
// and keeps row 2 as the file says.
TEST(MainWindowListPreview, AWorkbooksWrappedCellsShowEveryLine) {
  const std::string Converter = FindSpreadsheetConverter();
  if (Converter.empty()) GTEST_SKIP() << "LibreOffice not installed";
  TTempDir Src;
  const std::string Fods = Src / "languages.fods";
  std::ofstream(Fods) << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="0.8in"/></style:style>
<style:style style:name="ro1" style:family="table-row"><style:table-row-properties style:row-height="0.178in" style:use-optimal-row-height="false"/></style:style>
<style:style style:name="ce1" style:family="table-cell"><style:table-cell-properties fo:wrap-option="wrap"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Languages">
<table:table-column table:style-name="co1" table:number-columns-repeated="3"/>
<table:table-row><table:table-cell table:style-name="ce1" office:value-type="string"><text:p>Chinese (Traditional)</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>one</text:p><text:p>two</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>plain</text:p></table:table-cell></table:table-row>
<table:table-row table:style-name="ro1"><table:table-cell table:style-name="ce1" office:value-type="string"><text:p>Chinese (Traditional)</text:p></table:table-cell></table:table-row>
</table:table></office:spreadsheet></office:body></office:document>)";
  const std::string Book = ConvertWithSpreadsheetProgram(Converter, Fods, "xlsx", Src.Path());
  ASSERT_FALSE(Book.empty());
  TWindow T;
  T.W->resize(1280, 800);
  T.Add({Book});
  QElapsedTimer Clock;
  Clock.start();
  while (T.Pane->PreparingWorkbook() && Clock.elapsed() < 120000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  T.Settle();
  QTableWidget* G = T.Pane->SheetData();
  ASSERT_EQ(T.Pane->VisibleControl()->objectName(), "SheetPreview");
  ASSERT_NE(G->item(0, 0), nullptr);
  ASSERT_EQ(G->item(0, 0)->text(), "Chinese (Traditional)");
  const int Line = QFontMetrics(G->font()).lineSpacing();
  EXPECT_GE(G->rowHeight(0), 2 * Line);
  EXPECT_LT(G->rowHeight(1), 2 * Line) << "the file fixed this row's height";
  // The drawn cells: rows of ink in A1 and B1 form two bands, one in C1, and no line is cut
  // at the cell's top or bottom edge.
  const QImage Shot = G->viewport()->grab().toImage();
  auto Bands = [&](int Column) {
    const QRect R(G->columnViewportPosition(Column) + 1, G->rowViewportPosition(0) + 1,
                  G->columnWidth(Column) - 2, G->rowHeight(0) - 2);
    int Count = 0;
    bool In = false, Cut = false;
    for (int y = R.top(); y <= R.bottom(); ++y) {
      bool Ink = false;
      for (int x = R.left(); x <= R.right() && !Ink; ++x) Ink = qGray(Shot.pixel(x, y)) < 128;
      Count += Ink && !In;
      Cut = Cut || (Ink && (y == R.top() || y == R.bottom()));
      In = Ink;
    }
    return Cut ? -Count : Count;
  };
  EXPECT_EQ(Bands(0), 2);
  EXPECT_EQ(Bands(1), 2);
  EXPECT_EQ(Bands(2), 1);
}

// Which rows the file fixed: "use-optimal-row-height" false keeps the height, true or unsaid
// lets the preview grow the row.
TEST(MainWindowListPreview, RowsWhoseHeightTheFileFixedAreKnown) {
  const char* Xml = R"(<?xml version="1.0"?>
<office:document xmlns:office="o" xmlns:table="t" xmlns:text="x" xmlns:style="s" xmlns:fo="f">
<office:automatic-styles>
<style:style style:name="ro1" style:family="table-row"><style:table-row-properties style:row-height="0.25in" style:use-optimal-row-height="true"/></style:style>
<style:style style:name="ro2" style:family="table-row"><style:table-row-properties style:row-height="0.25in" style:use-optimal-row-height="false"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="S">
<table:table-row table:style-name="ro1"><table:table-cell><text:p>a</text:p></table:table-cell></table:table-row>
<table:table-row table:style-name="ro2"><table:table-cell><text:p>b</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell><text:p>c</text:p></table:table-cell></table:table-row>
</table:table></office:spreadsheet></office:body></office:document>)";
  TWorkbookPreview W;
  ASSERT_TRUE(ParseFlatSpreadsheet(Xml, W));
  ASSERT_EQ(W.Sheets.size(), 1u);
  EXPECT_EQ(W.Sheets[0].RowHeights, (std::vector<int32_t>{24, 24, 0}));
  EXPECT_EQ(W.Sheets[0].FixedRowHeights, (std::vector<bool>{false, true, false}));
}
