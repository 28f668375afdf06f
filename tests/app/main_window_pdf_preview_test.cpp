// The main window's preview pane and print page headless: PDF files (any case of the
// extension, encrypted ones with the password answered or the prompt cancelled, damaged
// ones), every picture kind, a workbook whose active sheet is the third; each shows in its
// own control, one at a time. The print page says when there is no printer.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/core/SheetPreview.h"
#include "app/gui/MainWindow.h"
#include "app/gui/PreviewPane.h"
#include "app/gui/PrintPage.h"
#include "pdf/components/printer/kvPDFPrinter.h"
#include "pdf/components/viewer/widget/kvPDFViewer.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/print/Printers.h"
#include "support/TestSupport.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/app/QtTestSupport.h"
#include "tests/app/WorkbookFixtures.h"
#include "tests/pdf/components/ViewerTestSupport.h"

using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::testsupport;
using vellumo::app::testing::WriteWorkbook;
namespace fs = std::filesystem;

namespace {

QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

class TPrompts : public vellumo::app::testing::TQuietPrompts {
 public:
  QString Password;
  bool AnswerPassword = true;
  int PasswordAsked = 0;
  QStringList Messages;
  QStringList Urls;
  bool AskPassword(const QString&, const QString&, QString& P) override {
    ++PasswordAsked;
    P = Password;
    return AnswerPassword;
  }
  void ShowMessage(const QString& Text, TMessageKind) override { Messages << Text; }
  void OpenUrl(const QString& Url) override { Urls << Url; }
};

// A WMF file: a placeable header, then a blue rectangle.
void WriteWmf(const std::string& Path) {
  std::vector<uint16_t> R = {// window origin and extent
                             5, 0, 0x020B, 0, 0, 5, 0, 0x020C, 100, 100,
                             // solid blue brush, selected
                             7, 0, 0x02FC, 0, 0x0000, 0x00FF, 0, 4, 0, 0x012D, 0,
                             // rectangle 10,10 - 90,90
                             7, 0, 0x041B, 90, 90, 10, 10,
                             // end
                             3, 0, 0};
  const uint32_t Words = 9 + uint32_t(R.size());
  std::vector<uint16_t> H = {1, 9, 0x0300, uint16_t(Words & 0xFFFF), uint16_t(Words >> 16), 1,
                             7, 0, 0};
  std::vector<uint16_t> P = {0xCDD7, 0x9AC6, 0, 0, 0, 100, 100, 96, 0, 0};
  uint16_t Sum = 0;
  for (uint16_t W : P) Sum ^= W;
  P.push_back(Sum);
  std::ofstream F(Path, std::ios::binary);
  for (const auto* V : {&P, &H, &R})
    for (uint16_t W : *V) {
      F.put(char(W & 0xFF));
      F.put(char(W >> 8));
    }
}

void WriteEmf(const std::string& Path) {
  TMetafile M;
  M.SetWidth(80);
  M.SetHeight(60);
  {
    TMetafileCanvas C(M);
    C.Brush().SetColor(0x00FF00);
    C.FillRect(TRect{5, 5, 75, 55});
  }
  M.SaveToFile(Path);
}

struct TWindow {
  TTempDir Dir;
  TPrompts Prompts;
  std::unique_ptr<TMainWindow> W;
  TPreviewPane* Pane = nullptr;
  QListWidget* List = nullptr;
  explicit TWindow(const std::vector<std::string>& Files) {
    App();
    kvSetPageCacheFolder("");
    const TStartupPaths Paths = vellumo::app::testing::TestStartupPaths(Dir);
    for (const std::string& F : Files) Prompts.Files << QString::fromStdString(F);
    W = std::make_unique<TMainWindow>(Paths, &Prompts);
    W->AddFilesFromDialog();
    Pane = W->PreviewPane();
    List = W->findChild<QListWidget*>("FileList");
  }
  void Select(int Row) {
    List->setCurrentRow(Row);
    QApplication::processEvents();
    // A workbook's preview comes when LibreOffice is done with it.
    for (int I = 0; I < 12000 && Pane->PreparingWorkbook(); ++I) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(10);
    }
    QApplication::processEvents();
  }
};

std::string WithInfo(const std::string& Path) {
  const std::string Plain = Path + ".plain.pdf";
  viewertest::WritePagesPdf(Plain, {{300, 400}, {300, 400}});
  TkvPDFDocument D;
  EXPECT_TRUE(D.LoadFromFile(Plain, ""));
  D.GetDocInfo()->SetAuthor(u"Ann Author");
  D.GetDocInfo()->SetTitle(u"The Title");
  D.GetDocInfo()->SetKeywords(u"one two");
  D.SaveToFile(Path, false, false);
  return Path;
}

}  // namespace

TEST(MainWindowPdfPreview, PdfFilesShowInTheViewerWithTheirInformation) {
  TTempDir Src;
  const std::string Pdf = WithInfo(Src / "doc.pdf");
  fs::copy_file(Pdf, Src / "UPPER.PDF");
  const std::string Broken = Src / "broken.pdf";
  std::ofstream(Broken) << "this is not a PDF file at all";
  TWindow T({Pdf, Src / "UPPER.PDF", Broken});
  ASSERT_EQ(T.List->count(), 3);
  T.Select(0);
  EXPECT_EQ(T.Pane->VisibleControl(), T.Pane->PdfViewer());
  EXPECT_FALSE(T.Pane->PropertyGrid()->isHidden());
  EXPECT_EQ(T.Pane->PropertyGrid()->item(0, 1)->text(), "Ann Author");
  EXPECT_EQ(T.Pane->PropertyGrid()->item(5, 1)->text(), "The Title");
  EXPECT_EQ(T.Pane->PropertyGrid()->item(6, 1)->text(), "one two");
  EXPECT_TRUE(T.Pane->PdfViewer()->GetActive());
  EXPECT_EQ(T.Pane->PdfViewer()->PageManager().PageCount(), 2);
  // The preview fit mode of the Preferences sets the viewer's zoom type.
  EXPECT_EQ(T.Pane->PdfViewer()->GetZoomType(), sztFitWidth);
  T.W->Options().ZoomMode->setCurrentIndex(2);
  EXPECT_EQ(T.Pane->PdfViewer()->GetZoomType(), sztActualSize);
  EXPECT_DOUBLE_EQ(T.Pane->PdfViewer()->GetZoom(), 100);
  T.W->Options().ZoomMode->setCurrentIndex(0);
  T.Select(1);
  EXPECT_EQ(T.Pane->VisibleControl(), T.Pane->PdfViewer());
  TkvPDFDocument* Shown = T.Pane->PdfDocument();
  ASSERT_NE(Shown, nullptr);
  EXPECT_EQ(fs::path(Shown->GetFileName()).filename(), "UPPER.PDF");
  // A damaged file: the error is shown, the previous preview stays.
  T.Prompts.Messages.clear();
  T.Select(2);
  EXPECT_EQ(T.Prompts.Messages, QStringList{"Invalid PDF Document"});
  EXPECT_EQ(T.Pane->PdfDocument(), Shown);
  EXPECT_EQ(T.Pane->VisibleControl(), T.Pane->PdfViewer());
  EXPECT_TRUE(T.Pane->PdfViewer()->GetActive());
}

TEST(MainWindowPdfPreview, EncryptedPdfAsksForThePassword) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  TTempDir Src;
  const std::string Plain = viewertest::WritePagesPdf(Src / "plain.pdf", {{300, 400}});
  const std::string Enc = Src / "locked.pdf";
  ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --allow-weak-crypto --encrypt secret owner 128 -- " +
                       Quote(Plain) + " " + Quote(Enc)));
  TWindow T({Enc, Plain});
  T.Select(1);  // something shown first
  TkvPDFDocument* Before = T.Pane->PdfDocument();
  T.Prompts.AnswerPassword = false;
  T.Select(0);
  EXPECT_EQ(T.Prompts.PasswordAsked, 1);
  // Cancelled: the previous preview stays.
  EXPECT_EQ(T.Pane->PdfDocument(), Before);
  EXPECT_EQ(fs::path(T.Pane->PdfDocument()->GetFileName()).filename(), "plain.pdf");
  EXPECT_TRUE(T.Prompts.Messages.isEmpty());
  T.Prompts.AnswerPassword = true;
  T.Prompts.Password = "secret";
  T.Select(1);
  T.Select(0);
  // Answered: the locked file is shown. A new document may sit at the address the
  // previous one had, so it is told by its file and its pages, not by its address.
  EXPECT_EQ(T.Prompts.PasswordAsked, 2);
  ASSERT_NE(T.Pane->PdfDocument(), nullptr);
  EXPECT_EQ(fs::path(T.Pane->PdfDocument()->GetFileName()).filename(), "locked.pdf");
  EXPECT_EQ(T.Pane->VisibleControl(), T.Pane->PdfViewer());
  EXPECT_TRUE(T.Pane->PdfViewer()->GetActive());
  EXPECT_EQ(T.Pane->PdfViewer()->PageManager().PageCount(), 1);
  EXPECT_TRUE(T.Prompts.Messages.isEmpty());
}

TEST(MainWindowPdfPreview, EveryPictureKindShowsInThePictureBox) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
  TTempDir Src;
  std::vector<std::string> Files;
  for (const char* Ext : {"jpg", "bmp", "png", "gif", "tiff"}) {
    const std::string F = Src / (std::string("pic.") + Ext);
    ASSERT_TRUE(RunQuiet("convert -size 40x30 xc:red " + Quote(F)));
    Files.push_back(F);
  }
  Files.push_back(Src / "pic.wmf");
  WriteWmf(Files.back());
  Files.push_back(Src / "pic.emf");
  WriteEmf(Files.back());
  Files.push_back(Src / "pic.JPEG");
  fs::copy_file(Files[0], Files.back());
  TWindow T(Files);
  // The file list takes the program's picture kinds (not GIF and TIFF); the pane shows
  // all of them.
  EXPECT_EQ(T.List->count(), int(Files.size()) - 2);
  for (int I = 0; I < int(Files.size()); ++I) {
    T.Pane->ShowPreview(QString::fromStdString(Files[size_t(I)]));
    EXPECT_EQ(T.Pane->VisibleControl()->objectName(), "ImagePreview") << Files[size_t(I)];
    ASSERT_FALSE(T.Pane->ImageBox()->pixmap().isNull()) << Files[size_t(I)];
    const QImage Img = T.Pane->ImageBox()->pixmap().toImage();
    EXPECT_GT(Img.width(), 10) << Files[size_t(I)];
    // The middle of each picture is its colour.
    const QRgb Mid = Img.pixel(Img.width() / 2, Img.height() / 2);
    if (I < 5 || I == 7) {
      EXPECT_GT(qRed(Mid), 200) << Files[size_t(I)];
      EXPECT_LT(qGreen(Mid), 60) << Files[size_t(I)];
    } else if (I == 5) {
      EXPECT_GT(qBlue(Mid), 200) << "wmf";
    } else {
      EXPECT_GT(qGreen(Mid), 200) << "emf";
    }
    // The file's times go into the grid.
    EXPECT_FALSE(T.Pane->PropertyGrid()->item(4, 1)->text().isEmpty()) << Files[size_t(I)];
  }
}

TEST(MainWindowPdfPreview, AWorkbookOpensAtItsActiveSheet) {
  // The workbooks in a folder of a fixed name beside the program's temporary folders, in a
  // folder of the test's own (TMPDIR): seen from where LibreOffice writes the preview's flat
  // spreadsheets they are the same files at the same place every run, which the tests'
  // conversion cache then knows.
  TTempDir Base;
  struct TTmpDir {
    std::string Old;
    bool Had;
    explicit TTmpDir(const std::string& Now) : Had(std::getenv("TMPDIR") != nullptr) {
      if (Had) Old = std::getenv("TMPDIR");
      setenv("TMPDIR", Now.c_str(), 1);
    }
    ~TTmpDir() { Had ? setenv("TMPDIR", Old.c_str(), 1) : unsetenv("TMPDIR"); }
  } Tmp(Base.Path());
  struct TFolder {
    std::string P;
    std::string operator/(const std::string& Name) const { return P + "/" + Name; }
    const std::string& Path() const { return P; }
  } const Src{Base / "src"};
  fs::create_directories(Src.Path());
  const std::string X = Src / "book.xlsx";
  ASSERT_TRUE(WriteWorkbook(X));
  if (FindSpreadsheetConverter().empty()) {
    TWindow T({X});
    T.Select(0);
    EXPECT_EQ(T.Pane->VisibleControl()->objectName(), "SheetPreview");
    EXPECT_NE(T.Pane->SheetData()->item(0, 0)->text().indexOf("LibreOffice"), -1);
    GTEST_SKIP() << "LibreOffice not installed: only the grid's message was checked";
  }
  // The same workbook as an .xls file, written by LibreOffice (which keeps the active tab).
  ASSERT_TRUE(RunQuiet(FindSpreadsheetConverter() + " -env:UserInstallation=file://" +
                       (Src / "profile") + " --headless --convert-to xls --outdir " +
                       Quote(Src.Path()) + " " + Quote(X)));
  const std::string Xls = Src / "book.xls";
  ASSERT_TRUE(fs::exists(Xls));
  EXPECT_EQ(WorkbookActiveSheet(Xls), 2);
  TWindow T({X, Xls});
  for (int Row : {0, 1}) {
    SCOPED_TRACE(Row == 0 ? "xlsx" : "xls");
    T.Select(Row);
    EXPECT_EQ(T.Pane->VisibleControl()->objectName(), "SheetPreview");
    ASSERT_EQ(T.Pane->SheetTabs()->count(), 3);
    EXPECT_EQ(T.Pane->SheetTabs()->tabText(2), "Third");
    EXPECT_EQ(T.Pane->SheetTabs()->currentIndex(), 2);
    QTableWidget* G = T.Pane->SheetData();
    ASSERT_NE(G->item(0, 0), nullptr);
    EXPECT_EQ(G->item(0, 0)->text(), "Sheet 3");
    EXPECT_EQ(G->item(0, 1)->text(), "30");
    ASSERT_NE(G->item(2, 2), nullptr);
    EXPECT_EQ(G->item(2, 2)->text(), "Cell C3 of 3");
    EXPECT_EQ(G->horizontalHeaderItem(2)->text(), "C");
    T.Pane->SheetTabs()->setCurrentIndex(0);
    EXPECT_EQ(G->item(0, 0)->text(), "Sheet 1");
    EXPECT_TRUE(T.Pane->PdfViewer()->isHidden());
  }
  // Damaged .xls files: every cut of the real one, and a header whose tables point at
  // themselves, give an answer without reading outside the file.
  const std::string Bytes = [&] {
    std::ifstream In(Xls, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }();
  for (size_t Cut :
       {size_t(8), size_t(511), size_t(512), size_t(1000), Bytes.size() / 2, Bytes.size() - 1}) {
    std::ofstream(Src / "cut.xls", std::ios::binary).write(Bytes.data(), std::streamsize(Cut));
    const int32_t A = WorkbookActiveSheet(Src / "cut.xls");
    EXPECT_TRUE(A == -1 || A == 0 || A == 2) << Cut;
  }
  std::string Loop = Bytes.substr(0, 1024);
  for (size_t I = 0x4C; I < 512; I += 4) Loop.replace(I, 4, std::string("\0\0\0\0", 4));
  Loop.replace(512, 512, std::string(512, '\0'));  // sector 0 chains to itself
  Loop.replace(0x30, 4, std::string("\0\0\0\0", 4));
  std::ofstream(Src / "loop.xls", std::ios::binary)
      .write(Loop.data(), std::streamsize(Loop.size()));
  EXPECT_EQ(WorkbookActiveSheet(Src / "loop.xls"), -1);
}

TEST(MainWindowPdfPreview, FlatSpreadsheetsAreReadWithinBounds) {
  const std::string Xml = R"(<?xml version="1.0"?>
<office:document xmlns:office="o" xmlns:table="t" xmlns:text="x" xmlns:config="c" xmlns:style="s">
<office:automatic-styles>
<style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="1in"/></style:style>
<style:style style:name="co2" style:family="table-column"><style:table-column-properties style:column-width="2.54cm"/></style:style>
<style:style style:name="ro1" style:family="table-row"><style:table-row-properties style:row-height="18pt"/></style:style>
<style:style style:name="ro2" style:family="table-row"><style:table-row-properties style:row-height="huge"/></style:style>
</office:automatic-styles>
<office:settings><config:config-item-set config:name="ooo:view-settings">
<config:config-item-map-indexed config:name="Views"><config:config-item-map-entry>
<config:config-item config:name="ActiveTable" config:type="string">B</config:config-item>
</config:config-item-map-entry></config:config-item-map-indexed></config:config-item-set></office:settings>
<office:body><office:spreadsheet>
<table:table table:name="A"><table:table-row><table:table-cell><text:p>x</text:p></table:table-cell></table:table-row></table:table>
<table:table table:name="B">
<table:table-column table:style-name="co1" table:number-columns-repeated="2"/><table:table-column-group><table:table-column table:style-name="co2"/></table:table-column-group><table:table-column table:number-columns-repeated="1048576"/>
<table:table-row-group><table:table-row table:style-name="ro1" table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="3"><text:p>r</text:p></table:table-cell></table:table-row></table:table-row-group>
<table:table-row table:style-name="ro2" table:number-rows-repeated="1048576"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>
<table:table-row table:style-name="ro1"><table:table-cell table:number-columns-repeated="1000000"><text:p>wide</text:p></table:table-cell></table:table-row>
</table:table></office:spreadsheet></office:body></office:document>)";
  TWorkbookPreview W;
  ASSERT_TRUE(ParseFlatSpreadsheet(Xml, W));
  ASSERT_EQ(W.Sheets.size(), 2u);
  EXPECT_EQ(W.ActiveSheet, 1);
  const TSheetPreview& B = W.Sheets[1];
  EXPECT_EQ(B.Rows[0], (std::vector<std::string>{"r", "r", "r"}));
  EXPECT_EQ(B.Rows.size(), 5000u);  // the empty rows before the last one, then the cap
  EXPECT_EQ(B.ColumnCount, 256);
  // Sizes in pixels at 96 per inch: 1 in, 2.54 cm, 18 pt; unreadable lengths and columns
  // without a style count as not given; no more columns than are shown.
  ASSERT_EQ(B.ColumnWidths.size(), 256u);
  EXPECT_EQ(std::vector<int32_t>(B.ColumnWidths.begin(), B.ColumnWidths.begin() + 4),
            (std::vector<int32_t>{96, 96, 96, 0}));
  ASSERT_EQ(B.RowHeights.size(), B.Rows.size());
  EXPECT_EQ(B.RowHeights[0], 24);
  EXPECT_EQ(B.RowHeights[2], 0);
  EXPECT_FALSE(ParseFlatSpreadsheet("<not xml", W));
  EXPECT_EQ(SheetColumnName(0), "A");
  EXPECT_EQ(SheetColumnName(27), "AB");
  std::string Error;
  EXPECT_FALSE(LoadWorkbookPreview("/nonexistent.xlsx", W, Error, ""));
  EXPECT_NE(Error.find("LibreOffice"), std::string::npos);
}

TEST(MainWindowPrintPage, ChoosingAFileShowsThePrintControls) {
  TTempDir Src;
  const std::string Pdf =
      viewertest::WritePagesPdf(Src / "p.pdf", {{300, 400}, {300, 400}, {300, 400}});
  TWindow T({});
  // No scheduler at all: no printer, which the page says; printing prints nothing.
  PlatformSetPrintServer("/nonexistent/vellumo/cups.sock");
  T.W->ShowSection(secPrint);
  TPrintPage* P = T.W->PrintPage();
  ASSERT_NE(P, nullptr);
  EXPECT_TRUE(P->Viewer()->isHidden());
  ASSERT_TRUE(P->ChooseFile(QString::fromStdString(Pdf)));
  EXPECT_FALSE(P->Viewer()->isHidden());
  EXPECT_EQ(P->PagesEdit()->text(), "1-3");
  EXPECT_FALSE(P->PagesEdit()->isEnabled());
  P->PagesList()->setCurrentIndex(1);  // "Current View" follows the viewer's page
  P->Viewer()->GoToPage(3, 0, 0);
  EXPECT_EQ(P->PagesEdit()->text(), "3");
  P->PagesList()->setCurrentIndex(2);
  EXPECT_TRUE(P->PagesEdit()->isEnabled());
  EXPECT_EQ(P->PrinterLabel()->text(), "No printer is installed.");
  EXPECT_FALSE(P->PrintButton()->isEnabled());
  P->Print();
  EXPECT_FALSE(P->Printer().Printed);
  // Leaving the section closes the document and resets the chooser.
  T.W->ShowSection(secConversion);
  EXPECT_EQ(P->Document(), nullptr);
  EXPECT_EQ(P->Chooser()->currentIndex(), 0);
  PlatformSetPrintServer("");
  // Without addresses in the settings file, the Help menu's help and home page items
  // open nothing and say so.
  T.Prompts.Messages.clear();
  for (const char* Name : {"HelpAction", "HomePageAction"}) {
    QAction* A = T.W->findChild<QAction*>(Name);
    ASSERT_NE(A, nullptr);
    EXPECT_TRUE(A->isEnabled());
    A->trigger();
  }
  EXPECT_TRUE(T.Prompts.Urls.isEmpty());
  EXPECT_EQ(T.Prompts.Messages,
            (QStringList{"No help page is configured.", "No home page is configured."}));
}
