// The main window's preview pane as a user sees it at 1280 x 800 (headless): the page area
// of a PDF and of a picture takes most of the pane, the information grid stands only under
// a PDF, a PDF's bookmarks stand beside its pages, every file starts at the preferences'
// zoom, a picture stands upright by its EXIF orientation, and a workbook is prepared
// without stopping the window (a stand-in converter that takes its time) and shown with
// its merged ranges, alignment, formats and without its hidden sheets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QTabBar>
#include <QTableWidget>
#include <QThread>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "app/core/SheetPreview.h"
#include "app/gui/MainWindow.h"
#include "app/gui/PreviewPane.h"
#include "pdf/components/kvPDFOutline.h"
#include "pdf/components/viewer/widget/kvPDFViewer.h"
#include "support/JpegPictures.h"
#include "support/TestSupport.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/app/QtTestSupport.h"
#include "tests/app/WorkbookFixtures.h"
#include "tests/pdf/components/ViewerTestSupport.h"

using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// A window at 1280 x 800 with Files in its list, shown off screen.
struct TWindow {
  TTempDir Dir;
  vellumo::app::testing::TQuietPrompts Prompts;
  std::unique_ptr<TMainWindow> W;
  TPreviewPane* Pane = nullptr;
  QListWidget* List = nullptr;
  explicit TWindow(const std::vector<std::string>& Files, const std::string& Converter = {}) {
    vellumo::app::testing::OffscreenApp();
    kvSetPageCacheFolder("");
    for (const std::string& F : Files) Prompts.Files << QString::fromStdString(F);
    W = std::make_unique<TMainWindow>(vellumo::app::testing::TestStartupPaths(Dir), &Prompts);
    Pane = W->PreviewPane();
    if (!Converter.empty()) Pane->SetSpreadsheetConverter(Converter);
    List = W->findChild<QListWidget*>("FileList");
    W->resize(1280, 800);
    W->show();
    QApplication::processEvents();
    W->AddFilesFromDialog();
    Settle();
  }
  static void Settle() {
    for (int I = 0; I < 5; ++I) QApplication::processEvents();
  }
  void Select(int Row) {
    List->setCurrentRow(Row);
    Settle();
  }
  // Runs the event loop until the pane has finished preparing a workbook (at most Ms).
  bool WaitForWorkbook(int Ms = 120000) {
    QElapsedTimer T;
    T.start();
    while (Pane->PreparingWorkbook() && T.elapsed() < Ms) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(5);
    }
    Settle();
    return !Pane->PreparingWorkbook();
  }
  int PaneHeight() const { return Pane->height(); }
};

// A PDF of three pages with a two-level outline.
std::string PdfWithOutline(const std::string& Path) {
  const std::string Plain = Path + ".plain.pdf";
  viewertest::WritePagesPdf(Plain, {{300, 400}, {300, 400}, {300, 400}});
  TkvPDFDocument D;
  EXPECT_TRUE(D.LoadFromFile(Plain, ""));
  TkvPDFOutline* Root = D.GetBookmarkRoot();
  TkvPDFOutline* One = Root->AddChild(u"Chapter One", TkvPDFDestination(1, dtFit), {});
  EXPECT_NE(One, nullptr);
  EXPECT_NE(One->AddChild(u"Section 1.1", TkvPDFDestination(2, dtFit), {}), nullptr);
  EXPECT_NE(Root->AddChild(u"Chapter Two", TkvPDFDestination(3, dtFit), {}), nullptr);
  D.SaveToFile(Path, false, false);
  return Path;
}

// A flat spreadsheet as LibreOffice writes one: a visible sheet "Data" with a bold,
// filled header over two merged columns, a number, a centred text, a style whose parents
// run in a loop, and a hidden sheet "Secret" before it; the active sheet is "Data".
const char* kFlatWorkbook = R"(<?xml version="1.0"?>
<office:document xmlns:office="o" xmlns:table="t" xmlns:text="x" xmlns:config="c" xmlns:style="s" xmlns:fo="f">
<office:styles>
<style:style style:name="Default" style:family="table-cell"><style:text-properties fo:font-size="10pt"/></style:style>
<style:style style:name="Heading" style:family="table-cell" style:parent-style-name="Default"><style:text-properties fo:font-weight="bold" fo:color="#c00000"/></style:style>
</office:styles>
<office:automatic-styles>
<style:style style:name="ta1" style:family="table"><style:table-properties table:display="true"/></style:style>
<style:style style:name="ta2" style:family="table"><style:table-properties table:display="false"/></style:style>
<style:style style:name="ce1" style:family="table-cell" style:parent-style-name="Heading"><style:table-cell-properties fo:background-color="#ffff00" style:vertical-align="middle"/></style:style>
<style:style style:name="ce2" style:family="table-cell" style:parent-style-name="Default"><style:table-cell-properties style:text-align-source="fix"/><style:paragraph-properties fo:text-align="center"/></style:style>
<style:style style:name="ce3" style:family="table-cell" style:parent-style-name="ce4"><style:text-properties fo:font-style="italic"/></style:style>
<style:style style:name="ce4" style:family="table-cell" style:parent-style-name="ce3"><style:text-properties style:text-underline-style="solid"/></style:style>
</office:automatic-styles>
<office:settings><config:config-item-set config:name="ooo:view-settings">
<config:config-item config:name="ActiveTable" config:type="string">Data</config:config-item>
</config:config-item-set></office:settings>
<office:body><office:spreadsheet>
<table:table table:name="Secret" table:style-name="ta2"><table:table-row><table:table-cell><text:p>hidden</text:p></table:table-cell></table:table-row></table:table>
<table:table table:name="Data" table:style-name="ta1">
<table:table-row><table:table-cell table:style-name="ce1" table:number-columns-spanned="2" table:number-rows-spanned="1" office:value-type="string"><text:p>Header</text:p></table:table-cell><table:covered-table-cell table:style-name="ce1"/><table:table-cell table:number-columns-repeated="1020"/></table:table-row>
<table:table-row><table:table-cell office:value-type="float" office:value="42"><text:p>42</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>word</text:p></table:table-cell><table:table-cell table:style-name="ce2" office:value-type="float" office:value="7"><text:p>7</text:p></table:table-cell><table:table-cell table:style-name="ce3"><text:p>loop</text:p></table:table-cell><table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document>)";

// A stand-in for LibreOffice that takes Seconds and then writes Fods as the flat
// spreadsheet of its input, or fails for inputs named "damaged...".
std::string SlowConverter(const TTempDir& Dir, const std::string& Fods, double Seconds) {
  const std::string Script = Dir / "slow-soffice";
  std::ofstream(Script) << "#!/bin/sh\n"
                           "out=; prev=; last=\n"
                           "for a; do [ \"$prev\" = --outdir ] && out=$a; prev=$a; last=$a; done\n"
                           "sleep "
                        << Seconds
                        << "\n"
                           "case \"$(basename \"$last\")\" in damaged*) exit 1;; esac\n"
                           "b=$(basename \"$last\")\n"
                           "cp "
                        << Quote(Fods) << " \"$out/${b%.*}.fods\"\n";
  fs::permissions(Script, fs::perms::owner_all);
  return Script;
}

// A cell of the second row: its column, text and horizontal alignment.
struct TCase {
  int Column;
  const char* Text;
  Qt::Alignment Align;
};

// The checks of the workbook above, as the grid shows it.
void ExpectWorkbookAsWritten(TPreviewPane& Pane) {
  ASSERT_EQ(Pane.VisibleControl()->objectName(), "SheetPreview");
  // The hidden sheet is left out; the active one is shown.
  ASSERT_EQ(Pane.SheetTabs()->count(), 1);
  EXPECT_EQ(Pane.SheetTabs()->tabText(0), "Data");
  QTableWidget* G = Pane.SheetData();
  ASSERT_NE(G->item(0, 0), nullptr);
  EXPECT_EQ(G->item(0, 0)->text(), "Header");
  EXPECT_EQ(G->columnSpan(0, 0), 2);
  EXPECT_EQ(G->rowSpan(0, 0), 1);
  EXPECT_TRUE(G->item(0, 0)->font().bold());
  EXPECT_EQ(G->item(0, 0)->background().color(), QColor(255, 255, 0));
  EXPECT_EQ(G->item(0, 0)->foreground().color(), QColor(0xC0, 0, 0));
  EXPECT_EQ(G->item(0, 0)->textAlignment(), int(Qt::AlignLeft | Qt::AlignVCenter));
  // Numbers to the right, text to the left, a fixed alignment as set.
  for (const TCase& C : {TCase{0, "42", Qt::AlignRight}, TCase{1, "word", Qt::AlignLeft},
                         TCase{2, "7", Qt::AlignHCenter}, TCase{3, "loop", Qt::AlignLeft},
                         TCase{4, "TRUE", Qt::AlignHCenter}}) {
    SCOPED_TRACE(C.Text);
    ASSERT_NE(G->item(1, C.Column), nullptr);
    EXPECT_EQ(G->item(1, C.Column)->text(), C.Text);
    EXPECT_EQ(Qt::Alignment(G->item(1, C.Column)->textAlignment()) & Qt::AlignHorizontal_Mask,
              C.Align);
    EXPECT_FALSE(G->item(1, C.Column)->font().bold());
  }
  // A parent chain that runs in a loop gives what the styles in it say, once each.
  EXPECT_TRUE(G->item(1, 3)->font().italic());
  EXPECT_TRUE(G->item(1, 3)->font().underline());
}

}  // namespace

TEST(MainWindowPreviewPane, PdfPagesTakeThePaneWithBookmarksBesideThem) {
  TTempDir Src;
  const std::string Pdf = PdfWithOutline(Src / "book.pdf");
  const std::string Plain = Src / "plain.pdf";
  viewertest::WritePagesPdf(Plain, {{300, 400}});
  TWindow T({Pdf, Plain});
  T.Select(0);
  ASSERT_EQ(T.Pane->VisibleControl(), T.Pane->PdfViewer());
  // The page area takes at least half of the pane; the grid stays under it.
  EXPECT_GE(T.Pane->PdfViewer()->height() * 2, T.PaneHeight());
  EXPECT_GT(T.PaneHeight(), 400);
  EXPECT_TRUE(T.Pane->PropertyGrid()->isVisible());
  EXPECT_LT(T.Pane->PropertyGrid()->height(), T.Pane->PdfViewer()->height());
  // The bookmarks beside the pages: the top-level titles, the section under its chapter.
  QTreeWidget* B = T.Pane->Bookmarks();
  ASSERT_TRUE(B->isVisible());
  ASSERT_EQ(B->topLevelItemCount(), 2);
  EXPECT_EQ(B->topLevelItem(0)->text(0), "Chapter One");
  EXPECT_EQ(B->topLevelItem(1)->text(0), "Chapter Two");
  // An entry's children are read when it is opened.
  B->topLevelItem(0)->setExpanded(true);
  ASSERT_EQ(B->topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(B->topLevelItem(0)->child(0)->text(0), "Section 1.1");
  EXPECT_LT(B->width(), T.Pane->PdfViewer()->width());
  // Choosing a bookmark shows its page.
  emit B->itemClicked(B->topLevelItem(1), 0);
  EXPECT_EQ(T.Pane->PdfViewer()->GetCurrentPageIndex(), 3);
  // Zoomed in on this file, the next starts at the preferences' fit mode again.
  T.Pane->PdfViewer()->SetZoom(400);
  EXPECT_EQ(T.Pane->PdfViewer()->GetZoomType(), sztCustom);
  T.Select(1);
  EXPECT_EQ(T.Pane->PdfViewer()->GetZoomType(), sztFitWidth);
  // A file without an outline has no bookmark list.
  EXPECT_FALSE(T.Pane->Bookmarks()->isVisible());
  T.W->Options().ZoomMode->setCurrentIndex(1);
  T.Pane->PdfViewer()->SetZoom(400);
  T.Select(0);
  EXPECT_EQ(T.Pane->PdfViewer()->GetZoomType(), sztFitPage);
}

TEST(MainWindowPreviewPane, PicturesFillThePaneUprightWithoutTheGrid) {
  TTempDir Src;
  // 160 x 120 stored, to be turned a quarter clockwise: red grows left to right in the
  // stored rows, so upright it grows from top to bottom.
  const std::string Jpeg = Src / "turned.jpg";
  {
    const std::string Bytes = WithTurningExif(TestJpeg());
    std::ofstream(Jpeg, std::ios::binary).write(Bytes.data(), std::streamsize(Bytes.size()));
  }
  const std::string Pdf = Src / "doc.pdf";
  viewertest::WritePagesPdf(Pdf, {{300, 400}});
  TWindow T({Pdf, Jpeg});
  T.Select(1);
  ASSERT_EQ(T.Pane->VisibleControl()->objectName(), "ImagePreview");
  EXPECT_TRUE(T.Pane->PropertyGrid()->isHidden());
  EXPECT_GE(T.Pane->VisibleControl()->height() * 2, T.PaneHeight());
  const QImage Shown = T.Pane->ImageBox()->pixmap().toImage();
  ASSERT_FALSE(Shown.isNull());
  EXPECT_GT(Shown.height(), Shown.width());
  EXPECT_LT(qRed(Shown.pixel(Shown.width() / 2, 4)), 60);
  EXPECT_GT(qRed(Shown.pixel(Shown.width() / 2, Shown.height() - 5)), 190);
  // The file's times are still kept; the grid comes back with a PDF.
  EXPECT_FALSE(T.Pane->PropertyGrid()->item(4, 1)->text().isEmpty());
  T.Select(0);
  EXPECT_TRUE(T.Pane->PropertyGrid()->isVisible());
}

TEST(MainWindowPreviewPane, WorkbooksArePreparedWithoutStoppingTheWindow) {
  TTempDir Src;
  const std::string Fods = Src / "sample.fods";
  std::ofstream(Fods) << kFlatWorkbook;
  const std::string Converter = SlowConverter(Src, Fods, 0.6);
  const std::string Book = Src / "book.xlsx", Damaged = Src / "damaged.xlsx",
                    Pdf = Src / "doc.pdf";
  std::ofstream(Book) << "stands for a workbook";
  std::ofstream(Damaged) << "not a workbook";
  viewertest::WritePagesPdf(Pdf, {{300, 400}});
  TWindow T({Pdf, Book, Damaged}, Converter);
  ASSERT_TRUE(T.WaitForWorkbook(10000));
  T.Select(0);
  // Selecting the workbook hands control back at once; the pane says what it is doing.
  QElapsedTimer Clock;
  Clock.start();
  T.List->setCurrentRow(1);
  QApplication::processEvents();
  EXPECT_LT(Clock.elapsed(), 100);
  EXPECT_TRUE(T.Pane->PreparingWorkbook());
  EXPECT_EQ(T.Pane->VisibleControl(), T.Pane->Notice());
  EXPECT_NE(T.Pane->Notice()->text().indexOf("Preparing"), -1);
  // The preview comes when the conversion ends.
  ASSERT_TRUE(T.WaitForWorkbook(10000));
  ExpectWorkbookAsWritten(*T.Pane);
  // A damaged workbook reports its error the same way, without stopping the window.
  Clock.restart();
  T.List->setCurrentRow(2);
  QApplication::processEvents();
  EXPECT_LT(Clock.elapsed(), 100);
  ASSERT_TRUE(T.WaitForWorkbook(10000));
  ASSERT_EQ(T.Pane->VisibleControl()->objectName(), "SheetPreview");
  EXPECT_EQ(T.Pane->SheetData()->item(0, 0)->text(), "The spreadsheet could not be read.");
  EXPECT_EQ(T.Pane->SheetTabs()->count(), 0);
  // Another file chosen while a workbook is prepared: the workbook never replaces it.
  T.Select(1);
  ASSERT_TRUE(T.Pane->PreparingWorkbook());
  T.Select(0);
  EXPECT_FALSE(T.Pane->PreparingWorkbook());
  QElapsedTimer Wait;
  Wait.start();
  while (Wait.elapsed() < 1200) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
  EXPECT_EQ(T.Pane->VisibleControl(), T.Pane->PdfViewer());
  // A window closed while a workbook is prepared stops the conversion and waits for it.
  T.Select(1);
  ASSERT_TRUE(T.Pane->PreparingWorkbook());
  Clock.restart();
  T.W.reset();
  EXPECT_LT(Clock.elapsed(), 2000);
}

TEST(MainWindowPreviewPane, AWorkbookFromLibreOfficeShowsAsItIsWritten) {
  if (FindSpreadsheetConverter().empty()) GTEST_SKIP() << "LibreOffice not installed";
  // An XLSX package: a hidden first sheet, then "Data" (active) with a bold, filled
  // header merged over A1:B1, a number, a word, a centred number and an italic and
  // underlined word.
  const std::string Script = R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w')
# Fixed times, so that the same bytes are written every run (LibreOffice's answer is cached).
def put(name, data):
    z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), data)
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
ct = 'application/vnd.openxmlformats-officedocument.spreadsheetml.'
put('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="' + ct + 'sheet.main+xml"/><Override PartName="/xl/styles.xml" ContentType="' + ct + 'styles+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="' + ct + 'worksheet+xml"/><Override PartName="/xl/worksheets/sheet2.xml" ContentType="' + ct + 'worksheet+xml"/></Types>')
put('_rels/.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + 'officeDocument" Target="xl/workbook.xml"/></Relationships>')
put('xl/workbook.xml', '<?xml version="1.0"?><workbook ' + ns + '><bookViews><workbookView activeTab="1"/></bookViews><sheets><sheet name="Secret" sheetId="1" state="hidden" r:id="rId1"/><sheet name="Data" sheetId="2" r:id="rId2"/></sheets></workbook>')
put('xl/_rels/workbook.xml.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="' + rel + 'worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="' + rel + 'worksheet" Target="worksheets/sheet2.xml"/><Relationship Id="rId3" Type="' + rel + 'styles" Target="styles.xml"/></Relationships>')
put('xl/styles.xml', '<?xml version="1.0"?><styleSheet ' + ns + '><fonts count="3"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="14"/><color rgb="FFC00000"/><name val="Calibri"/></font><font><i/><u/><sz val="11"/><name val="Calibri"/></font></fonts><fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill><fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/></patternFill></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs><cellXfs count="4"><xf/><xf fontId="1" fillId="2" applyFont="1" applyFill="1"/><xf applyAlignment="1"><alignment horizontal="center"/></xf><xf fontId="2" applyFont="1"/></cellXfs></styleSheet>')
put('xl/worksheets/sheet1.xml', '<?xml version="1.0"?><worksheet ' + ns + '><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>hidden</t></is></c></row></sheetData></worksheet>')
put('xl/worksheets/sheet2.xml', '<?xml version="1.0"?><worksheet ' + ns + '><sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews><sheetData><row r="1"><c r="A1" s="1" t="inlineStr"><is><t>Header</t></is></c><c r="B1" s="1"/></row><row r="2"><c r="A2"><v>42</v></c><c r="B2" t="inlineStr"><is><t>word</t></is></c><c r="C2" s="2"><v>7</v></c><c r="D2" s="3" t="inlineStr"><is><t>loop</t></is></c><c r="E2" t="b"><v>1</v></c></row></sheetData><mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells></worksheet>')
z.close()
)PY";
  TTempDir Src;
  const std::string Book = Src / "formats.xlsx";
  ASSERT_TRUE(vellumo::app::testing::RunWorkbookScript(Script, Book));
  // The conversion's folder is made in the temporary folder: inside Src, the workbook lies
  // at the same place from it on every run, so that LibreOffice's answer can be cached.
  struct TTempFolderIn {
    std::string Old;
    bool Had;
    explicit TTempFolderIn(const std::string& Dir) : Had(std::getenv("TMPDIR") != nullptr) {
      if (Had) Old = std::getenv("TMPDIR");
      setenv("TMPDIR", Dir.c_str(), 1);
    }
    ~TTempFolderIn() { Had ? setenv("TMPDIR", Old.c_str(), 1) : unsetenv("TMPDIR"); }
  } TempIn(Src.Path());
  TWindow T({Book});
  ASSERT_TRUE(T.WaitForWorkbook());
  QTableWidget* G = T.Pane->SheetData();
  ASSERT_EQ(T.Pane->VisibleControl()->objectName(), "SheetPreview");
  ASSERT_EQ(T.Pane->SheetTabs()->count(), 1);
  EXPECT_EQ(T.Pane->SheetTabs()->tabText(0), "Data");
  ASSERT_NE(G->item(0, 0), nullptr);
  EXPECT_EQ(G->item(0, 0)->text(), "Header");
  EXPECT_EQ(G->columnSpan(0, 0), 2);
  EXPECT_TRUE(G->item(0, 0)->font().bold());
  EXPECT_NEAR(G->item(0, 0)->font().pointSizeF(), 14, 0.5);
  EXPECT_EQ(G->item(0, 0)->background().color(), QColor(255, 255, 0));
  EXPECT_EQ(G->item(0, 0)->foreground().color(), QColor(0xC0, 0, 0));
  for (const TCase& C : {TCase{0, "42", Qt::AlignRight}, TCase{1, "word", Qt::AlignLeft},
                         TCase{2, "7", Qt::AlignHCenter}}) {
    SCOPED_TRACE(C.Text);
    ASSERT_NE(G->item(1, C.Column), nullptr);
    EXPECT_EQ(G->item(1, C.Column)->text(), C.Text);
    EXPECT_EQ(Qt::Alignment(G->item(1, C.Column)->textAlignment()) & Qt::AlignHorizontal_Mask,
              C.Align);
  }
  ASSERT_NE(G->item(1, 3), nullptr);
  EXPECT_TRUE(G->item(1, 3)->font().italic());
  EXPECT_TRUE(G->item(1, 3)->font().underline());
}

TEST(MainWindowPreviewPane, FlatWorkbookFormatsAreReadFromTheirStyles) {
  TWorkbookPreview W;
  ASSERT_TRUE(ParseFlatSpreadsheet(kFlatWorkbook, W));
  ASSERT_EQ(W.Sheets.size(), 1u);
  const TSheetPreview& S = W.Sheets[0];
  EXPECT_EQ(S.Name, "Data");
  EXPECT_EQ(S.FileIndex, 1);
  EXPECT_EQ(W.ActiveSheet, 0);
  EXPECT_EQ(S.Merges, (std::vector<TSheetMerge>{{0, 0, 1, 2}}));
  // The header's format: bold and red from its named parent, the fill from its own style;
  // the covered cell keeps the fill.
  ASSERT_GE(S.CellFormats[0].size(), 2u);
  const TSheetCellFormat& H = W.Formats[S.CellFormats[0][0]];
  EXPECT_TRUE(H.Bold);
  EXPECT_EQ(H.FontColor, 0xC00000);
  EXPECT_EQ(H.Background, 0xFFFF00);
  EXPECT_EQ(H.VAlign, TSheetVAlign::Middle);
  EXPECT_DOUBLE_EQ(H.FontSize, 10);
  EXPECT_EQ(W.Formats[S.CellFormats[0][1]].Background, 0xFFFF00);
  // Merged ranges count their columns; a sheet's empty repeated cells count nothing.
  EXPECT_EQ(S.ColumnCount, 5);
  // Every sheet hidden: shown all the same rather than nothing.
  std::string AllHidden = kFlatWorkbook;
  AllHidden.replace(AllHidden.find("table:display=\"true\""), 20, "table:display=\"false\"");
  ASSERT_TRUE(ParseFlatSpreadsheet(AllHidden, W));
  EXPECT_EQ(W.Sheets.size(), 2u);
}

// Cells that carry only a fill (no text) keep it wherever they stand: past a row's last
// text, before its first, in a row of no text at all; the cells beside them stay plain, and
// the grid draws every one of them.
TEST(MainWindowPreviewPane, CellsWithOnlyAFillAreDrawn) {
  const std::string Xml = R"(<?xml version="1.0"?>
<office:document xmlns:office="o" xmlns:table="t" xmlns:text="x" xmlns:style="s" xmlns:fo="f">
<office:automatic-styles>
<style:style style:name="fill" style:family="table-cell"><style:table-cell-properties fo:background-color="#00ff00"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="S">
<table:table-row><table:table-cell office:value-type="string"><text:p>a</text:p></table:table-cell><table:table-cell table:style-name="fill" table:number-columns-repeated="2"/><table:table-cell table:number-columns-repeated="1000"/></table:table-row>
<table:table-row><table:table-cell/><table:table-cell table:style-name="fill"/><table:table-cell office:value-type="string"><text:p>b</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell table:number-columns-repeated="3"/><table:table-cell table:style-name="fill"/></table:table-row>
</table:table></office:spreadsheet></office:body></office:document>)";
  TWorkbookPreview W;
  ASSERT_TRUE(ParseFlatSpreadsheet(Xml, W));
  ASSERT_EQ(W.Sheets.size(), 1u);
  const TSheetPreview& S = W.Sheets[0];
  ASSERT_EQ(S.CellFormats.size(), 3u);
  EXPECT_EQ(S.ColumnCount, 4);
  // Which cells of each row are green.
  const std::vector<std::vector<bool>> Green = {
      {false, true, true}, {false, true, false}, {false, false, false, true}};
  for (size_t R = 0; R < Green.size(); ++R)
    for (size_t C = 0; C < Green[R].size(); ++C) {
      SCOPED_TRACE(::testing::Message() << "row " << R << " column " << C);
      const uint16_t F = C < S.CellFormats[R].size() ? S.CellFormats[R][C] : 0;
      EXPECT_EQ(W.Formats[F].Background == 0x00FF00, Green[R][C]);
    }
  // The grid as shown: a green item at each of those cells.
  TTempDir Src;
  const std::string Fods = Src / "fills.fods";
  std::ofstream(Fods) << Xml;
  const std::string Book = Src / "fills.xlsx";
  std::ofstream(Book) << "stands for a workbook";
  TWindow T({Book}, SlowConverter(Src, Fods, 0));
  ASSERT_TRUE(T.WaitForWorkbook(10000));
  QTableWidget* G = T.Pane->SheetData();
  for (size_t R = 0; R < Green.size(); ++R)
    for (size_t C = 0; C < Green[R].size(); ++C) {
      SCOPED_TRACE(::testing::Message() << "grid row " << R << " column " << C);
      const QTableWidgetItem* I = G->item(int(R), int(C));
      EXPECT_EQ(I && I->background().color() == QColor(0, 255, 0), Green[R][C]);
    }
}

// A PDF of one page whose outline has Count top-level entries "Entry 1" ... and one child
// "Child" under the first.
std::string PdfWithLongOutline(const std::string& Path, int Count) {
  std::vector<std::string> O = {"<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
                                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>",
                                "<< /Type /Outlines /First 5 0 R /Last " +
                                    std::to_string(4 + Count) + " 0 R /Count " +
                                    std::to_string(Count) + " >>"};
  const int ChildObj = 5 + Count;
  for (int I = 1; I <= Count; ++I) {
    std::string E = "<< /Title (Entry " + std::to_string(I) + ") /Parent 4 0 R /Dest [3 0 R /Fit]";
    if (I > 1) E += " /Prev " + std::to_string(3 + I) + " 0 R";
    if (I < Count) E += " /Next " + std::to_string(5 + I) + " 0 R";
    if (I == 1)
      E += " /First " + std::to_string(ChildObj) + " 0 R /Last " + std::to_string(ChildObj) +
           " 0 R /Count 1";
    O.push_back(E + " >>");
  }
  O.push_back("<< /Title (Child) /Parent 5 0 R /Dest [3 0 R /Fit] >>");
  std::ofstream(Path, std::ios::binary) << BuildPdf(O);
  return Path;
}

// 10,000 bookmarks: the pages show at once with the first entries; the rest of the outline
// follows between events, in order, and an entry's children come when it is opened.
TEST(MainWindowPreviewPane, AHugeOutlineFollowsThePages) {
  TTempDir Src;
  const std::string Pdf = PdfWithLongOutline(Src / "outline.pdf", 10000);
  TWindow T({});
  T.Pane->ShowPreview(QString::fromStdString(Pdf));
  ASSERT_EQ(T.Pane->VisibleControl(), T.Pane->PdfViewer());
  EXPECT_EQ(T.Pane->PdfViewer()->PageManager().PageCount(), 1);
  QTreeWidget* B = T.Pane->Bookmarks();
  EXPECT_GT(B->topLevelItemCount(), 0);
  EXPECT_LT(B->topLevelItemCount(), 1000);
  QElapsedTimer Clock;
  Clock.start();
  while (B->topLevelItemCount() < 10000 && Clock.elapsed() < 30000)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(B->topLevelItemCount(), 10000);
  EXPECT_EQ(B->topLevelItem(0)->text(0), "Entry 1");
  EXPECT_EQ(B->topLevelItem(4999)->text(0), "Entry 5000");
  EXPECT_EQ(B->topLevelItem(9999)->text(0), "Entry 10000");
  EXPECT_EQ(B->topLevelItem(0)->childCount(), 0);
  B->topLevelItem(0)->setExpanded(true);
  ASSERT_EQ(B->topLevelItem(0)->childCount(), 1);
  EXPECT_EQ(B->topLevelItem(0)->child(0)->text(0), "Child");
  EXPECT_EQ(B->topLevelItem(1)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
  // Another file while the outline is still being filled: only the new one's entries show.
  T.Pane->ShowPreview(QString::fromStdString(Pdf));
  const std::string Plain = Src / "plain.pdf";
  viewertest::WritePagesPdf(Plain, {{300, 400}});
  T.Pane->ShowPreview(QString::fromStdString(Plain));
  for (int I = 0; I < 20; ++I) QApplication::processEvents();
  EXPECT_EQ(B->topLevelItemCount(), 0);
  EXPECT_FALSE(B->isVisible());
}

// A page that takes long to draw: a form of 2,000 filled squares drawn 2,000 times (four
// million operators, most of a minute in the sanitizer build).
std::string SlowPagePdf(const std::string& Path) {
  std::string Form, Page;
  for (int I = 0; I < 2000; ++I) Form += "0 0 1 1 re f\n";
  for (int I = 0; I < 2000; ++I) Page += "/F Do\n";
  const auto Stream = [](const std::string& Dict, const std::string& Data) {
    return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
           "\nendstream";
  };
  std::ofstream(Path, std::ios::binary) << BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /XObject << /F 5 0 R >> >> >>",
       Stream("", Page), Stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", Form)});
  return Path;
}

TEST(MainWindowPreviewPane, ASlowPageNeverHoldsTheWindow) {
  TTempDir Src;
  const std::string Slow = SlowPagePdf(Src / "slow.pdf");
  const std::string Plain = Src / "plain.pdf";
  viewertest::WritePagesPdf(Plain, {{300, 400}});
  TWindow T({Slow, Plain});
  T.Select(0);
  TkvPDFViewer* V = T.Pane->PdfViewer();
  ASSERT_EQ(T.Pane->VisibleControl(), V);
  // The worker is inside the slow page.
  QElapsedTimer Clock;
  Clock.start();
  while (Clock.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(V->PageSupply().Rendered(), 0) << "the slow page ended too soon to show anything";
  // Another file: the slow page is given up at once and the new one is drawn.
  Clock.restart();
  T.List->setCurrentRow(1);
  QApplication::processEvents();
  EXPECT_LT(Clock.elapsed(), 1500);
  ASSERT_NE(T.Pane->PdfDocument(), nullptr);
  EXPECT_EQ(fs::path(T.Pane->PdfDocument()->GetFileName()).filename(), "plain.pdf");
  while (V->PageSupply().Rendered() == 0 && Clock.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(V->PageSupply().Rendered(), 1);
  // Back to the slow file, then the window closed in the middle of its page.
  T.Select(0);
  Clock.restart();
  while (Clock.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(V->PageSupply().Rendered(), 0);
  Clock.restart();
  T.W.reset();
  EXPECT_LT(Clock.elapsed(), 1500);
}
