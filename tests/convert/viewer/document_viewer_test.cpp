// The document viewer as a user meets it (offscreen Qt): TXT, DOCX and DOC files shown in
// the preview pane, their first page beside our own Word to PDF of the same file, the page
// count, switching files, a damaged file, the page tool tip, Tab on a page, and loading
// and closing while notifications wait.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "app/QtTestSupport.h"
#include "app/gui/PreviewPane.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/export/kvmPDFEngine.h"
#include "convert/pdf/document/kvmPDFDocumentHandler.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc_fixtures.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/viewer/widget/kvAnnotPlugin.h"
#include "convert/viewer/widget/kvCommentsPage.h"
#include "convert/viewer/widget/kvDocumentViewer.h"
#include "convert/viewer/widget/kvFormPlugin.h"
#include "pdf/page/forms/PDFormFieldKinds.h"
#include "pdf/page/annots/PDAnnot.h"
#include "platform/rtl/Classes.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::testsupport;

namespace {

QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

void Register() {
  TkvHigherRegistrations Higher;
  Higher.WordDocuments = RegisterDOCXDocuments;
  Higher.WordBinaryDocuments = RegisterDOCDocuments;
  RegisterFrameworkDocuments(Higher);
  if (!DocumentFramework().LookupDocument("x.docx")) RegisterDOCXDocuments(DocumentFramework());
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  EnsureDocumentViewersRegistered();
}

// The viewer with its document kinds and the PDF reading engine registered.
void SetUpPdfViewing() {
  App();
  Register();
  kvpdf::RegisterPDFReadingEngine();
}

void WritePdf(const std::string& Path, const std::string& Pdf) {
  WriteFileBytes(Path, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
}

void Settle() {
  for (int I = 0; I < 3; ++I) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

std::string Lines(int N, const std::string& Word) {
  std::string T;
  for (int I = 0; I < N; ++I) T += Word + " line " + std::to_string(I) + " of the sample text\r\n";
  return T;
}

// Peak signal-to-noise ratio of two RGB rasters of one size, in dB, over Block x Block
// means: two rasterisers place glyph edges a little differently, the text stays.
double Psnr(const TRaster& A, const QImage& B, int Block = 4) {
  double Sum = 0;
  int N = 0;
  for (int Y = 0; Y + Block <= A.Height; Y += Block)
    for (int X = 0; X + Block <= A.Width; X += Block)
      for (int Ch = 0; Ch < 3; ++Ch) {
        double MA = 0, MB = 0;
        for (int DY = 0; DY < Block; ++DY)
          for (int DX = 0; DX < Block; ++DX) {
            MA += A.Rgb[size_t((Y + DY) * A.Width + X + DX) * 3 + size_t(Ch)];
            const QRgb P = B.pixel(X + DX, Y + DY);
            MB += Ch == 0 ? qRed(P) : Ch == 1 ? qGreen(P) : qBlue(P);
          }
        const double D = (MA - MB) / (Block * Block);
        Sum += D * D;
        ++N;
      }
  const double Mse = N ? Sum / N : 0;
  return Mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / Mse);
}

// The first page of File as our converter writes it, by pdftoppm at W x H.
TRaster OursAt(const std::string& File, const TTempDir& Dir, int W, int H, int& PageCount) {
  static int Serial = 0;
  const std::string Name = "conv" + std::to_string(Serial++);
  TkvDocumentConverter Conv;
  if (!Conv.ConvertToFile(File, ".pdf", Dir.Path(), Name, "")) return {};
  const std::string Pdf = Dir / (Name + ".pdf");
  PageCount = PdfPageCount(Pdf);
  const std::string Out = Dir / (Name + "-p1");
  if (!RunQuiet(Tool("pdftoppm") + " -f 1 -l 1 -singlefile -scale-to-x " + std::to_string(W) +
                " -scale-to-y " + std::to_string(H) + " " + Quote(Pdf) + " " + Quote(Out)))
    return {};
  return ReadPnm(ReadFileBytes(Out + ".ppm"));
}

// The document viewers below W (the classes have no meta-object of their own).
int DocViewers(QWidget& W) {
  int N = 0;
  for (QWidget* C : W.findChildren<QWidget*>()) N += dynamic_cast<TkvDocumentViewer*>(C) != nullptr;
  return N;
}

class TCountingPlugin : public TkvmViewerPlugin {
 public:
  using TkvmViewerPlugin::TkvmViewerPlugin;
  void Notify(TkvViewerNotification Code, QWidget* Page, int64_t) override {
    ++Counts[Code];
    if (Page) Pages.push_back(Page->objectName());
  }
  std::map<int, int> Counts;
  std::vector<QString> Pages;
};

}  // namespace

TEST(DocumentViewer, PreviewShowsFirstPagesLikeOurPdf) {
  App();
  Register();
  kvmexport::RegisterPDFWritingEngine();
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler missing";
  TTempDir Dir;
  std::vector<std::pair<std::string, std::string>> Files;
  std::ofstream(Dir / "notes.txt") << Lines(120, "Plain");
  Files.push_back({"TXT", Dir / "notes.txt"});
  if (HaveTool("pandoc")) {
    std::ofstream(Dir / "notes.md") << "# Report\n\nSome *words* in a paragraph.\n\n"
                                       "- one item\n- two items\n\n"
                                    << Lines(40, "More");
    Shell("cd " + Quote(Dir.Path()) + " && " + Tool("pandoc") + " notes.md -o notes.docx");
    if (std::filesystem::exists(Dir / "notes.docx")) Files.push_back({"DOCX", Dir / "notes.docx"});
  }
  if (!testdoc::DocFixtures().empty()) Files.push_back({"DOC", testdoc::DocFixtures().at("rich")});
  app::TPreviewPane Pane(nullptr);
  Pane.resize(700, 900);
  Pane.show();
  int Errors = 0;
  Pane.OnError = [&](const QString&) { ++Errors; };
  for (const auto& [Kind, File] : Files) {
    SCOPED_TRACE(Kind);
    Pane.ShowPreview(QString::fromStdString(File));
    Settle();
    ASSERT_EQ(Errors, 0);
    ASSERT_NE(Pane.DocViewer(), nullptr);
    EXPECT_EQ(Pane.VisibleControl(), Pane.DocViewer()->parentWidget());
    TkvFixedLayoutDocumentViewer* V = Pane.DocViewer()->Viewer();
    ASSERT_NE(V, nullptr);
    std::vector<TkvViewerPage*> Pages = V->PageWidgets();
    ASSERT_FALSE(Pages.empty());
    TkvViewerPage* First = Pages.front();
    ASSERT_EQ(First->ConnectedPage(), 1);
    const QImage Shown = First->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int Count = 0;
    const TRaster Ours = OursAt(File, Dir, Shown.width(), Shown.height(), Count);
    ASSERT_EQ(Ours.Width, Shown.width());
    ASSERT_EQ(Ours.Height, Shown.height());
    const double Db = Psnr(Ours, Shown);
    if (getenv("VIEWER_DUMP")) {
      Shown.save(QString::fromStdString("/tmp/fview_" + Kind + "_shown.png"));
      WritePpm("/tmp/fview_" + Kind + "_ours.ppm", Ours);
    }
    std::printf("%s first page against our PDF: %.1f dB\n", Kind.c_str(), Db);
    EXPECT_GT(Db, 22.0);  // a blank page against the text scores about 19
    EXPECT_EQ(V->GetPageCount(), Count);
    EXPECT_EQ(First->RenderCount(), 1);
  }
}

// A DOCX that LibreOffice wrote (a heading, bold and italic runs, a list and two pages of
// text) shows in the preview pane: its first page close to our own PDF of it, loosely like
// LibreOffice's PDF of the same file, and as many pages as our converter writes.
TEST(DocumentViewer, PreviewOfALibreOfficeDocx) {
  App();
  Register();
  kvmexport::RegisterPDFWritingEngine();
  if (!HaveTool("soffice") || !HaveTool("pdftoppm")) GTEST_SKIP() << "LibreOffice or poppler missing";
  TTempDir Dir;
  std::string Body;
  for (int I = 0; I < 90; ++I)
    Body += "<text:p text:style-name=\"P\">Paragraph " + std::to_string(I) +
            " of the report, with <text:span text:style-name=\"B\">bold words</text:span> and "
            "<text:span text:style-name=\"I\">an italic phrase</text:span> in it.</text:p>";
  std::ofstream(Dir / "report.fodt")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
         "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
         "<office:automatic-styles>"
         "<style:style style:name=\"P\" style:family=\"paragraph\"><style:text-properties "
         "fo:font-size=\"12pt\"/></style:style>"
         "<style:style style:name=\"H\" style:family=\"paragraph\"><style:text-properties "
         "fo:font-size=\"20pt\" fo:font-weight=\"bold\"/></style:style>"
         "<style:style style:name=\"B\" style:family=\"text\"><style:text-properties "
         "fo:font-weight=\"bold\"/></style:style>"
         "<style:style style:name=\"I\" style:family=\"text\"><style:text-properties "
         "fo:font-style=\"italic\"/></style:style>"
         "</office:automatic-styles><office:body><office:text>"
         "<text:p text:style-name=\"H\">Quarterly report</text:p>"
         "<text:list><text:list-item><text:p>first point</text:p></text:list-item>"
         "<text:list-item><text:p>second point</text:p></text:list-item></text:list>"
      << Body << "</office:text></office:body></office:document>";
  const std::string Lo = "soffice -env:UserInstallation=file://" + Dir.Path() + "/profile --headless";
  ASSERT_TRUE(RunQuiet("cd " + Quote(Dir.Path()) + " && " + Lo +
                       " --convert-to 'docx:MS Word 2007 XML' report.fodt"));
  const std::string Docx = Dir / "report.docx";
  ASSERT_TRUE(std::filesystem::exists(Docx));
  app::TPreviewPane Pane(nullptr);
  Pane.resize(700, 900);
  Pane.show();
  int Errors = 0;
  Pane.OnError = [&](const QString&) { ++Errors; };
  Pane.ShowPreview(QString::fromStdString(Docx));
  Settle();
  ASSERT_EQ(Errors, 0);
  ASSERT_NE(Pane.DocViewer(), nullptr);
  TkvFixedLayoutDocumentViewer* V = Pane.DocViewer()->Viewer();
  ASSERT_NE(V, nullptr);
  ASSERT_FALSE(V->PageWidgets().empty());
  TkvViewerPage* First = V->PageWidgets().front();
  ASSERT_EQ(First->ConnectedPage(), 1);
  const QImage Shown = First->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int Count = 0;
  const TRaster Ours = OursAt(Docx, Dir, Shown.width(), Shown.height(), Count);
  ASSERT_EQ(Ours.Width, Shown.width());
  ASSERT_EQ(Ours.Height, Shown.height());
  EXPECT_EQ(V->GetPageCount(), Count);
  EXPECT_GE(Count, 2);
  const double OursDb = Psnr(Ours, Shown);
  // LibreOffice's own PDF of the DOCX at the same size.
  ASSERT_TRUE(RunQuiet("cd " + Quote(Dir.Path()) + " && " + Lo +
                       " --convert-to pdf --outdir lo report.docx"));
  const std::string Out = Dir / "lo-p1";
  ASSERT_TRUE(RunQuiet(Tool("pdftoppm") + " -f 1 -l 1 -singlefile -scale-to-x " +
                       std::to_string(Shown.width()) + " -scale-to-y " +
                       std::to_string(Shown.height()) + " " + Quote(Dir / "lo/report.pdf") + " " +
                       Quote(Out)));
  const TRaster Theirs = ReadPnm(ReadFileBytes(Out + ".ppm"));
  ASSERT_EQ(Theirs.Width, Shown.width());
  ASSERT_EQ(Theirs.Height, Shown.height());
  // The two layouts space lines a little differently, so the page is compared in 16-pixel
  // blocks, against what a blank page scores on the same measure.
  QImage Blank(Shown.size(), QImage::Format_RGB32);
  Blank.fill(Qt::white);
  const double TheirsDb = Psnr(Theirs, Shown, 16), BlankDb = Psnr(Theirs, Blank, 16);
  std::printf("LibreOffice DOCX first page: %.1f dB against our PDF; against LibreOffice's "
              "%.1f dB in 16-pixel blocks (a blank page %.1f dB); %d pages (LibreOffice %d)\n",
              OursDb, TheirsDb, BlankDb, Count, PdfPageCount(Dir / "lo/report.pdf"));
  if (getenv("VIEWER_DUMP")) {
    Shown.save("/tmp/fview_LO_shown.png");
    WritePpm("/tmp/fview_LO_theirs.ppm", Theirs);
  }
  EXPECT_GT(OursDb, 22.0);
  EXPECT_GT(TheirsDb, BlankDb + 8.0);
}

TEST(DocumentViewer, DamagedFileKeepsPreviousPreviewAndSwitchingStaysBounded) {
  App();
  Register();
  TTempDir Dir;
  std::ofstream(Dir / "a.txt") << Lines(300, "Alpha");
  std::ofstream(Dir / "b.txt") << Lines(20, "Beta");
  std::ofstream(Dir / "bad.docx") << "PK\x03\x04 this is not a package";
  app::TPreviewPane Pane(nullptr);
  Pane.resize(600, 700);
  Pane.show();
  QStringList Errors;
  Pane.OnError = [&](const QString& T) { Errors << T; };
  Pane.ShowPreview(QString::fromStdString(Dir / "a.txt"));
  Settle();
  kvconv::TkvDocumentViewer* Before = Pane.DocViewer();
  ASSERT_NE(Before, nullptr);
  Pane.ShowPreview(QString::fromStdString(Dir / "bad.docx"));
  Settle();
  EXPECT_EQ(Errors.size(), 1);
  EXPECT_EQ(Pane.DocViewer(), Before);
  EXPECT_EQ(Pane.VisibleControl(), Before->parentWidget());
  // Switching files: one viewer at a time, its page controls bounded.
  for (int I = 0; I < 100; ++I) {
    Pane.ShowPreview(QString::fromStdString(Dir / (I % 2 ? "a.txt" : "b.txt")));
    Settle();
    ASSERT_EQ(DocViewers(Pane), 1);
    ASSERT_LE(Pane.DocViewer()->Viewer()->PageWidgets().size(), 8u);
  }
  int PageWidgets = 0;
  for (QWidget* W : Pane.findChildren<QWidget*>())
    PageWidgets += dynamic_cast<TkvViewerPage*>(W) != nullptr;
  EXPECT_EQ(size_t(PageWidgets), Pane.DocViewer()->Viewer()->PageWidgets().size());
}

// A document read from a stream shows as it does from its file, whatever the stream's
// position; loading over a shown document closes it first (one inner viewer at a time); a
// stream of no known format, or none, leaves the component empty and raises only the
// loading events.
TEST(DocumentViewer, LoadFromStreamShowsTheDocumentOfItsBytes) {
  App();
  Register();
  if (testdoc::DocFixtures().empty()) GTEST_SKIP() << "no DOC fixtures";
  const std::string File = testdoc::DocFixtures().at("rich");
  TkvDocumentViewer C;
  C.resize(500, 600);
  C.show();
  int Loading = 0, Loaded = 0;
  C.OnDocumentLoading = [&] { ++Loading; };
  C.OnDocumentLoaded = [&] { ++Loaded; };
  C.LoadFromFile(File);
  Settle();
  // Loaded again: at the percentage the first load's fit made (the shared zoom is custom).
  const int32_t FirstPercent = C.GetZoomPercent();
  C.LoadFromFile(File);
  Settle();
  ASSERT_TRUE(C.IsDocumentLoaded());
  EXPECT_EQ(C.GetZoomPercent(), FirstPercent);
  const int32_t Pages = C.GetPageCount();
  ASSERT_FALSE(C.Viewer()->PageWidgets().empty());
  const QImage FromFile = C.Viewer()->PageWidgets().front()->grab().toImage();
  const int32_t FilePercent = C.GetZoomPercent();

  TMemoryStream S;
  S.LoadFromFile(File);
  S.SetPosition(S.GetSize() / 2);
  C.LoadFromStream(&S);
  Settle();
  ASSERT_TRUE(C.IsDocumentLoaded());
  EXPECT_EQ(C.GetPageCount(), Pages);
  int Inner = 0;
  for (QWidget* W : C.findChildren<QWidget*>())
    Inner += dynamic_cast<TkvFixedLayoutDocumentViewer*>(W) != nullptr;
  EXPECT_EQ(Inner, 1);
  EXPECT_EQ(C.Viewer()->focusPolicy(), Qt::ClickFocus) << "no Tab stop";
  ASSERT_FALSE(C.Viewer()->PageWidgets().empty());
  const QImage FromStream = C.Viewer()->PageWidgets().front()->grab().toImage();
  EXPECT_EQ(FromStream.size(), FromFile.size());
  EXPECT_EQ(C.GetZoomPercent(), FilePercent);
  EXPECT_TRUE(FromStream == FromFile) << "the same page";

  const std::string Junk = "no known document starts like this";
  TMemoryStream G(std::vector<uint8_t>(Junk.begin(), Junk.end()));
  C.LoadFromStream(&G);
  EXPECT_FALSE(C.IsDocumentLoaded());
  EXPECT_EQ(C.Viewer(), nullptr);
  C.LoadFromStream(nullptr);
  EXPECT_FALSE(C.IsDocumentLoaded());
  EXPECT_EQ(Loading, 5);
  EXPECT_EQ(Loaded, 5);
}

// A three-page PDF; with Outlines, its outline is A (A1, A2 (A2a)), B, C, where A2 leads to
// the third page 400 points up from its foot and B nowhere.
std::string OutlinePdf(bool Outlines) {
  std::vector<std::string> O = {
      std::string("<< /Type /Catalog /Pages 2 0 R") + (Outlines ? " /Outlines 6 0 R" : "") + " >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Outlines /First 7 0 R /Last 12 0 R /Count 6 >>",
      "<< /Title (A) /Parent 6 0 R /Next 10 0 R /First 8 0 R /Last 9 0 R /Count 3 "
      "/Dest [3 0 R /XYZ 72 700 0] >>",
      "<< /Title (A1) /Parent 7 0 R /Next 9 0 R /Dest [4 0 R /XYZ 0 792 0] >>",
      "<< /Title (A2) /Parent 7 0 R /Prev 8 0 R /First 11 0 R /Last 11 0 R /Count 1 "
      "/Dest [5 0 R /XYZ 100 400 0] >>",
      "<< /Title (B) /Parent 6 0 R /Prev 7 0 R /Next 12 0 R >>",
      "<< /Title (A2a) /Parent 9 0 R /Dest [4 0 R /Fit] >>",
      "<< /Title (C) /Parent 6 0 R /Prev 10 0 R /Dest [5 0 R /Fit] >>",
  };
  return BuildPdf(O);
}

// The tree as lines of depth and title, in the order shown.
std::vector<std::string> TreeLines(QTreeWidget& T) {
  std::vector<std::string> R;
  std::function<void(QTreeWidgetItem*, int)> Walk = [&](QTreeWidgetItem* I, int Depth) {
    R.push_back(std::to_string(Depth) + " " + I->text(0).toStdString());
    for (int K = 0; K < I->childCount(); ++K) Walk(I->child(K), Depth + 1);
  };
  for (int K = 0; K < T.topLevelItemCount(); ++K) Walk(T.topLevelItem(K), 1);
  return R;
}

// mutool's outline listing as the same lines: a flag, a tab per level, the quoted title.
std::vector<std::string> MutoolLines(const std::string& File) {
  std::vector<std::string> R;
  std::istringstream In(Shell(Tool("mutool") + " show " + Quote(File) + " outline 2>/dev/null"));
  std::string Line;
  while (std::getline(In, Line)) {
    const size_t Q = Line.find('"'), E = Line.rfind('"');
    if (Line.size() < 2 || Q == std::string::npos || E <= Q) continue;
    size_t Depth = 0;
    while (1 + Depth < Line.size() && Line[1 + Depth] == '\t') ++Depth;
    R.push_back(std::to_string(Depth) + " " + Line.substr(Q + 1, E - Q - 1));
  }
  return R;
}

QTreeWidgetItem* FindItem(QTreeWidget& T, const QString& Title) {
  const QList<QTreeWidgetItem*> L = T.findItems(Title, Qt::MatchExactly | Qt::MatchRecursive);
  return L.isEmpty() ? nullptr : L.front();
}

// A PDF's outline shows in the navigation pane as mutool lists it, and a click goes to the
// item's page; without an outline the pane stays hidden unless it is asked to show; closing
// the document frees the pane's pages.
TEST(DocumentViewer, BookmarkPageShowsTheOutlineAndGoesToItsPages) {
  SetUpPdfViewing();
  TTempDir Dir;
  const std::string With = Dir / "outline.pdf", Without = Dir / "plain.pdf";
  for (const auto& [File, Outlines] : {std::pair{With, true}, std::pair{Without, false}}) {
    const std::string Pdf = OutlinePdf(Outlines);
    WritePdf(File, Pdf);
  }
  TkvDocumentViewer C;
  C.resize(700, 500);
  C.show();
  C.LoadFromFile(With);
  Settle();
  ASSERT_TRUE(C.IsDocumentLoaded());
  ASSERT_EQ(C.GetPageCount(), 3);
  TkvDocumentViewerNavigationPane* Pane = C.NavigationPane();
  EXPECT_TRUE(Pane->isVisible());
  ASSERT_EQ(Pane->VisiblePages().size(), 1u) << "bookmarks; no comments";
  auto* Page = dynamic_cast<TkvPDFBookMarkPage*>(Pane->VisiblePages().front());
  ASSERT_NE(Page, nullptr);
  EXPECT_EQ(Pane->tabText(0), "Bookmarks");
  const std::vector<std::string> Want = {"1 A", "2 A1", "2 A2", "3 A2a", "1 B", "1 C"};
  EXPECT_EQ(TreeLines(*Page->Tree()), Want);
  if (HaveTool("mutool")) { EXPECT_EQ(MutoolLines(With), Want); }

  QTreeWidgetItem* A2 = FindItem(*Page->Tree(), "A2");
  ASSERT_NE(A2, nullptr);
  emit Page->Tree()->itemClicked(A2, 0);
  Settle();
  EXPECT_EQ(C.GetPageNumber(), 3);
  emit Page->Tree()->itemClicked(FindItem(*Page->Tree(), "A1"), 0);
  Settle();
  EXPECT_EQ(C.GetPageNumber(), 2);
  emit Page->Tree()->itemClicked(FindItem(*Page->Tree(), "B"), 0);  // leads nowhere
  Settle();
  EXPECT_EQ(C.GetPageNumber(), 2);

  C.LoadFromFile(Without);
  Settle();
  ASSERT_TRUE(C.IsDocumentLoaded());
  EXPECT_EQ(Pane->EnabledPages().size(), 2u);
  EXPECT_TRUE(Pane->VisiblePages().empty());
  EXPECT_FALSE(Pane->isTabVisible(0));
  EXPECT_FALSE(Pane->isTabVisible(1));
  EXPECT_FALSE(Pane->isVisible());
  Pane->SetVisiblity(npvAlways);
  EXPECT_TRUE(Pane->isVisible());
  C.LoadFromFile(With);
  Pane->SetVisiblity(npvNever);
  EXPECT_FALSE(Pane->isVisible());
  Pane->SetVisiblity(npvAuto);
  EXPECT_TRUE(Pane->isVisible());
  C.CloseDocument();
  EXPECT_TRUE(Pane->EnabledPages().empty());
  EXPECT_EQ(Pane->count(), 0);
  EXPECT_FALSE(Pane->isVisible());
}

// LibreOffice's PDF of a text with three levels of headings (the second chapter on a page of
// its own) shows its outline as mutool lists it, and a chapter's item goes to its page.
TEST(DocumentViewer, BookmarkPageShowsLibreOfficesHeadings) {
  SetUpPdfViewing();
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice missing";
  TTempDir Dir;
  std::ofstream(Dir / "heads.fodt")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
         "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
         "<office:automatic-styles><style:style style:name=\"Br\" style:family=\"paragraph\">"
         "<style:paragraph-properties fo:break-before=\"page\"/></style:style>"
         "</office:automatic-styles><office:body><office:text>"
         "<text:h text:outline-level=\"1\">Alpha</text:h><text:p>One.</text:p>"
         "<text:h text:outline-level=\"2\">Alpha one</text:h><text:p>Two.</text:p>"
         "<text:h text:outline-level=\"3\">Alpha one deep</text:h><text:p>Three.</text:p>"
         "<text:h text:style-name=\"Br\" text:outline-level=\"1\">Beta</text:h><text:p>Four.</text:p>"
         "<text:h text:outline-level=\"2\">Beta one</text:h><text:p>Five.</text:p>"
         "</office:text></office:body></office:document>";
  ASSERT_TRUE(RunQuiet("cd " + Quote(Dir.Path()) + " && soffice -env:UserInstallation=file://" +
                       Dir.Path() + "/profile --headless --convert-to pdf heads.fodt"));
  const std::string Pdf = Dir / "heads.pdf";
  TkvDocumentViewer C;
  C.resize(700, 500);
  C.show();
  C.LoadFromFile(Pdf);
  Settle();
  ASSERT_TRUE(C.IsDocumentLoaded());
  ASSERT_EQ(C.GetPageCount(), 2);
  TkvDocumentViewerNavigationPane* Pane = C.NavigationPane();
  ASSERT_FALSE(Pane->VisiblePages().empty());
  auto* Page = dynamic_cast<TkvPDFBookMarkPage*>(Pane->VisiblePages().front());
  ASSERT_NE(Page, nullptr);
  const std::vector<std::string> Want = {"1 Alpha", "2 Alpha one", "3 Alpha one deep", "1 Beta",
                                         "2 Beta one"};
  EXPECT_EQ(TreeLines(*Page->Tree()), Want);
  if (HaveTool("mutool")) { EXPECT_EQ(MutoolLines(Pdf), Want); }
  struct {
    const char* Title;
    int32_t Page;
  } const Clicks[] = {{"Beta one", 2}, {"Alpha one deep", 1}, {"Beta", 2}, {"Alpha", 1}};
  for (const auto& K : Clicks) {
    QTreeWidgetItem* Item = FindItem(*Page->Tree(), K.Title);
    ASSERT_NE(Item, nullptr) << K.Title;
    emit Page->Tree()->itemClicked(Item, 0);
    Settle();
    EXPECT_EQ(C.GetPageNumber(), K.Page) << K.Title;
  }
}

// Two pages: on the first a note with two replies (one without contents), a form field and a
// link; on the second a square. With OnlyField, the first page holds the form field alone.
std::string CommentsPdf(bool OnlyField) {
  const std::string Field =
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [300 700 400 720] /P 3 0 R >>";
  if (OnlyField)
    return BuildPdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                     Field});
  return BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 "
      "R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R] >>",
      "<< /Type /Annot /Subtype /Text /NM (note) /T (Ann) /Contents (Read this first) "
      "/M (D:20240102030405Z) /Rect [72 700 90 718] >>",
      "<< /Type /Annot /Subtype /Text /NM (r1) /T (Bob) /Contents (The zebra agrees) "
      "/IRT 5 0 R /Rect [72 700 90 718] >>",
      "<< /Type /Annot /Subtype /Text /NM (r2) /T (Cy) /IRT 5 0 R /Rect [72 700 90 718] >>",
      Field,
      "<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] /A << /S /URI /URI "
      "(https://example.org/) >> >>",
      "<< /Type /Annot /Subtype /Square /NM (box) /T (Dee) /Contents (A square) "
      "/Rect [100 100 200 200] >>",
  });
}

TkvPDFAnnotListItem* ItemTitled(TkvmPDFAnnotViewerPanePage& P, const QString& Title) {
  for (const auto& [Key, Item] : P.Items())
    if (Item->Title() == Title) return Item;
  return nullptr;
}

// The comments page lists every annotation but links (form fields included), replies inside
// the comment they answer; a search for a word of a reply shows the reply and its comment
// only; typed contents go into the annotation; "Reply" adds an answer on the item's page; a
// document with form fields only shows no comments tab.
TEST(DocumentViewer, CommentsPageNestsRepliesAndSearches) {
  SetUpPdfViewing();
  TTempDir Dir;
  const std::string File = Dir / "comments.pdf", Fields = Dir / "fields.pdf";
  for (const auto& [Path, Only] : {std::pair{File, false}, std::pair{Fields, true}}) {
    const std::string Pdf = CommentsPdf(Only);
    WritePdf(Path, Pdf);
  }
  TkvDocumentViewer C;
  C.resize(900, 600);
  C.show();
  C.SetUser("Eve");
  C.LoadFromFile(File);
  Settle();
  ASSERT_TRUE(C.IsDocumentLoaded());
  TkvDocumentViewerNavigationPane* Pane = C.NavigationPane();
  ASSERT_EQ(Pane->EnabledPages().size(), 2u);
  EXPECT_EQ(Pane->tabText(0), "Bookmarks");
  EXPECT_FALSE(Pane->isTabVisible(0)) << "no outline";
  EXPECT_EQ(Pane->tabText(1), "Comments");
  EXPECT_TRUE(Pane->isTabVisible(1));
  EXPECT_TRUE(Pane->isVisible());
  auto* Page = dynamic_cast<TkvmPDFAnnotViewerPanePage*>(Pane->EnabledPages()[1]);
  ASSERT_NE(Page, nullptr);
  // The pane shows the comments, not the hidden bookmarks' empty sheet.
  EXPECT_EQ(Pane->currentIndex(), 1);
  EXPECT_TRUE(Page->isVisible());
  ASSERT_EQ(Page->Items().size(), 5u) << "note, two replies, form field, square";
  TkvPDFAnnotListItem* Note = ItemTitled(*Page, "Ann");
  TkvPDFAnnotListItem* Bob = ItemTitled(*Page, "> Bob");
  TkvPDFAnnotListItem* Cy = ItemTitled(*Page, "> Cy");
  TkvPDFAnnotListItem* Box = ItemTitled(*Page, "Dee");
  ASSERT_TRUE(Note && Bob && Cy && Box);
  EXPECT_EQ(Bob->ParentItem(), Note);
  EXPECT_EQ(Cy->ParentItem(), Note);
  EXPECT_EQ(Note->maximumHeight(), 80 + 2 * 80);
  EXPECT_EQ(Bob->maximumHeight(), 80);
  EXPECT_EQ(Cy->maximumHeight(), 75) << "a reply without contents";
  EXPECT_TRUE(Note->DateAndPage().startsWith("Page 1  ")) << Note->DateAndPage().toStdString();
  EXPECT_EQ(Box->PageNumber(), 2);

  Page->SearchEdit()->setText("ZEBRA");
  for (const auto& [Key, Item] : Page->Items())
    EXPECT_EQ(Item->isVisibleTo(Page), Item == Bob || Item == Note) << Key;
  Page->SearchEdit()->setText("");
  for (const auto& [Key, Item] : Page->Items()) EXPECT_TRUE(Item->isVisibleTo(Page)) << Key;

  Page->Select(Bob);
  EXPECT_TRUE(Bob->Selected());
  EXPECT_TRUE(Note->Selected()) << "the comment above the selected reply";
  EXPECT_FALSE(Cy->Selected());
  Page->Select(Box);
  EXPECT_FALSE(Bob->Selected());
  EXPECT_FALSE(Note->Selected());

  Box->Contents()->setPlainText("A square, edited");
  EXPECT_EQ(Box->Annot()->GetContents(), "A square, edited");
  Box->Reply();
  Settle();  // the plug-in's refresh on 48972 runs here
  ASSERT_EQ(Page->Items().size(), 6u);
  ASSERT_EQ(Box->Replies().size(), 1u);
  EXPECT_EQ(Box->Replies().front()->Title(), "> Eve");
  EXPECT_EQ(Box->Replies().front()->PageNumber(), 2);

  C.LoadFromFile(Fields);
  Settle();
  ASSERT_EQ(Pane->EnabledPages().size(), 2u);
  EXPECT_TRUE(Pane->EnabledPages()[1]->IsEmpty());
  EXPECT_FALSE(Pane->isTabVisible(1));
  EXPECT_FALSE(Pane->isVisible());
}

// Replies whose /IRT entries answer each other, or themselves, end: every annotation is
// listed once.
TEST(DocumentViewer, CommentsPageEndsReplyLoops) {
  SetUpPdfViewing();
  TTempDir Dir;
  const std::string File = Dir / "loop.pdf";
  const std::string Pdf = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R] >>",
      "<< /Type /Annot /Subtype /Text /NM (a) /T (A) /Contents (x) /IRT 5 0 R /Rect [0 0 9 9] >>",
      "<< /Type /Annot /Subtype /Text /NM (b) /T (B) /Contents (y) /IRT 4 0 R /Rect [0 0 9 9] >>",
      "<< /Type /Annot /Subtype /Text /NM (c) /T (C) /Contents (z) /IRT 6 0 R /Rect [0 0 9 9] >>",
  });
  WritePdf(File, Pdf);
  TkvDocumentViewer C;
  C.resize(700, 500);
  C.show();
  C.LoadFromFile(File);
  Settle();
  ASSERT_TRUE(C.IsDocumentLoaded());
  auto* Page = dynamic_cast<TkvmPDFAnnotViewerPanePage*>(C.NavigationPane()->EnabledPages().at(1));
  ASSERT_NE(Page, nullptr);
  EXPECT_EQ(Page->Items().size(), 3u);
  int TopLevel = 0;
  for (const auto& [Key, Item] : Page->Items()) TopLevel += Item->ParentItem() == nullptr;
  EXPECT_GE(TopLevel, 2) << "a loop has a comment at its head; C answers itself";
}

// "Add a note" at the control point (96, 192) of a page shown at 100 % writes a note whose
// square is (72, 144, 90, 162) points measured from the page's top left, where the menu
// was opened: in the saved file, on the 792-point page, /Rect [72 648 90 630] as qpdf reads
// it. The comments page lists it.
TEST(DocumentViewer, AddANoteWritesItAtThePointOfTheMenu) {
  SetUpPdfViewing();
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  TTempDir Dir;
  const std::string File = Dir / "plain.pdf", Saved = Dir / "noted.pdf";
  const std::string Pdf = OutlinePdf(false);
  WritePdf(File, Pdf);
  TkvDocumentViewer C;
  C.resize(1000, 800);
  C.show();
  C.SetUser("Noa");
  C.LoadFromFile(File);
  C.ZoomTo(100.0);
  Settle();
  ASSERT_TRUE(C.IsDocumentLoaded());
  ASSERT_EQ(C.GetZoomPercent(), 100);
  TkvFixedLayoutDocumentViewer* V = C.Viewer();
  TkvmPDFAnotViewerPlugin* Plugin = nullptr;
  for (const auto& P : V->Plugins())
    if (auto* A = dynamic_cast<TkvmPDFAnotViewerPlugin*>(P.get())) Plugin = A;
  ASSERT_NE(Plugin, nullptr);
  TkvViewerPage* First = nullptr;
  for (TkvViewerPage* P : V->PageWidgets())
    if (P->ConnectedPage() == 1) First = P;
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(First->contextMenuPolicy(), Qt::CustomContextMenu) << "the page offers the menu";
  TkvPDAnnot* Note = Plugin->AddNote(First, QPoint(96, 192));
  ASSERT_NE(Note, nullptr);
  EXPECT_EQ(Note->GetRect()->GetLeft(), 72);
  EXPECT_EQ(Note->GetRect()->GetTop(), 144);
  EXPECT_EQ(Note->GetRect()->GetRight(), 90);
  EXPECT_EQ(Note->GetRect()->GetBottom(), 162);
  Settle();
  auto* Comments =
      dynamic_cast<TkvmPDFAnnotViewerPanePage*>(C.NavigationPane()->EnabledPages().at(1));
  ASSERT_NE(Comments, nullptr);
  EXPECT_EQ(Comments->Items().size(), 1u) << "the comments page heard 48972";
  ASSERT_TRUE(V->SaveToFile(Saved));
  std::string Json = Shell(Tool("qpdf") + " --json --json-key=qpdf " + Quote(Saved));
  Json.erase(
      std::remove_if(Json.begin(), Json.end(), [](char Ch) { return std::isspace(uint8_t(Ch)); }),
      Json.end());
  EXPECT_NE(Json.find("\"/Subtype\":\"/Text\""), std::string::npos);
  EXPECT_NE(Json.find("\"/Rect\":[72,648,90,630]"), std::string::npos) << Json;
  EXPECT_NE(Json.find("Noa"), std::string::npos);
}

// A page with a note, a highlight, a link, a pop-up, a form field, a reply and a file
// attachment whose name tries to climb out of the folder it is saved in.
std::string WidgetsPdf() {
  const std::string Data = "echo owned\n";
  return BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
      "/Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] >>",
      "<< /Type /Annot /Subtype /Text /NM (n) /T (Ann) /Contents (first words) "
      "/M (D:20240102030405Z) /Rect [72 612 108 648] >>",
      "<< /Type /Annot /Subtype /Highlight /Rect [200 700 300 720] /QuadPoints [200 720 300 720 "
      "200 700 300 700] >>",
      "<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] >>",
      "<< /Type /Annot /Subtype /Popup /Rect [10 60 50 90] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [10 100 50 120] >>",
      "<< /Type /Annot /Subtype /Text /NM (r) /T (Bob) /Contents (a reply) /IRT 4 0 R /Rect [72 "
      "612 108 648] >>",
      "<< /Type /Annot /Subtype /FileAttachment /Rect [300 300 324 324] "
      "/FS << /Type /Filespec /F (../../run.sh) /EF << /F 11 0 R >> >> >>",
      "<< /Type /EmbeddedFile /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
          "\nendstream",
  });
}

void Mouse(QWidget* W, QEvent::Type T, QPoint At, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
  QMouseEvent E(T, QPointF(At), QPointF(W->mapToGlobal(At)), Qt::LeftButton,
                T == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Mods);
  QApplication::sendEvent(W, &E);
}

// A form filled through the widgets: a text field, a signature (no widget), a check box, a
// second text field, a list box and a combo box get five widgets numbered 1 to 5; Tab walks
// 1 to 5 and back to 1; a changed text is stored when its input is left (once), an
// unchanged one stores nothing; the saved file carries the typed text, the checked state
// and the chosen options, as qpdf reads them.
TEST(DocumentViewer, FormWidgetsFillTheFormAndSaveIt) {
  SetUpPdfViewing();
  TTempDir Dir;
  const std::string Yes = "0 0 1 rg 0 0 20 20 re f", Off = "";
  auto Stream = [](const std::string& Ops) {
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length " +
           std::to_string(Ops.size()) + " >>\nstream\n" + Ops + "\nendstream";
  };
  const std::string Pdf = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 10 0 R 11 "
      "0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 10 "
      "0 R 11 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [72 700 272 720] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sign) /Rect [72 600 272 640] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [72 660 92 680] "
      "/P 3 0 R /AP << /N << /Yes 8 0 R /Off 9 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /V (Rome) /Rect [300 700 500 720] "
      "/P 3 0 R >>",
      Stream(Yes),
      Stream(Off),
      "<< /Type /Annot /Subtype /Widget /FT /Ch /T (colour) /Opt [(Red) (Green) (Blue)] /V (Red) "
      "/Rect [72 500 172 560] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (paper) /Opt [(A4) (Letter)] "
      "/V (A4) /Rect [300 500 400 520] /P 3 0 R >>",
  });
  const std::string File = Dir / "form.pdf", Saved = Dir / "filled.pdf";
  WritePdf(File, Pdf);
  TkvDocumentViewer C;
  C.resize(1000, 800);
  C.show();
  C.activateWindow();
  C.LoadFromFile(File);
  C.ZoomTo(100.0);
  Settle();
  ASSERT_TRUE(C.IsDocumentLoaded());
  TkvFixedLayoutDocumentViewer* V = C.Viewer();
  TkvFormFillingViewerPlugin* Plugin = nullptr;
  for (const auto& P : V->Plugins())
    if (auto* A = dynamic_cast<TkvFormFillingViewerPlugin*>(P.get())) Plugin = A;
  ASSERT_NE(Plugin, nullptr);
  TkvEditFormWidget *Name = nullptr, *City = nullptr;
  TkvCheckBoxFormWidget* Agree = nullptr;
  TkvChoiceFormWidget *Colour = nullptr, *Paper = nullptr;
  std::vector<int> Tabs;
  for (const auto& W : Plugin->Widgets()) {
    if (!W) continue;
    Tabs.push_back(W->TabIndex());
    const std::string N = W->Field()->GetFieldName();
    if (N == "name") Name = dynamic_cast<TkvEditFormWidget*>(W.data());
    if (N == "city") City = dynamic_cast<TkvEditFormWidget*>(W.data());
    if (N == "agree") Agree = dynamic_cast<TkvCheckBoxFormWidget*>(W.data());
    if (N == "colour") Colour = dynamic_cast<TkvChoiceFormWidget*>(W.data());
    if (N == "paper") Paper = dynamic_cast<TkvChoiceFormWidget*>(W.data());
  }
  ASSERT_EQ(Tabs, (std::vector<int>{1, 2, 3, 4, 5})) << "the signature gets no widget";
  ASSERT_TRUE(Name && City && Agree && Colour && Paper);
  ASSERT_TRUE(Colour->List() && Paper->Combo());
  EXPECT_EQ(Colour->List()->count(), 3);
  EXPECT_EQ(Colour->List()->currentRow(), 0) << "the field's value selected";
  EXPECT_EQ(Paper->Combo()->count(), 2);
  EXPECT_EQ(Colour->List()->geometry(), Colour->geometry()) << "laid over the widget";
  EXPECT_EQ(Name->size(), QSize(267, 27)) << "200 x 20 points at 100 %";
  EXPECT_EQ(City->Value(), "Rome");
  EXPECT_FALSE(Agree->Checked());

  auto Tab = [](QWidget* W, bool Back = false) {
    QKeyEvent E(QEvent::KeyPress, Back ? Qt::Key_Backtab : Qt::Key_Tab,
                Back ? Qt::ShiftModifier : Qt::NoModifier);
    QApplication::sendEvent(W, &E);
  };
  Mouse(Name, QEvent::MouseButtonPress, {5, 5});
  ASSERT_NE(Name->Input(), nullptr);
  EXPECT_TRUE(Name->Input()->isVisible());
  EXPECT_EQ(Plugin->CurrentTabIndex(), 1);
  Name->Input()->setPlainText("Ada Lovelace");
  Tab(Name->Input());
  EXPECT_EQ(Plugin->CurrentTabIndex(), 2);
  EXPECT_FALSE(Name->Input()->isVisible());
  EXPECT_EQ(Name->ValueChanges(), 1);
  EXPECT_EQ(Name->Field()->GetValue(), u"Ada Lovelace");
  Tab(Agree);
  EXPECT_EQ(Plugin->CurrentTabIndex(), 3);
  ASSERT_NE(City->Input(), nullptr);
  EXPECT_TRUE(City->Input()->isVisible());
  Tab(City->Input());
  EXPECT_EQ(Plugin->CurrentTabIndex(), 4);
  EXPECT_EQ(City->ValueChanges(), 0) << "left unchanged";
  Tab(Colour->List());
  EXPECT_EQ(Plugin->CurrentTabIndex(), 5);
  Tab(Paper->Combo());
  EXPECT_EQ(Plugin->CurrentTabIndex(), 1) << "back to the first";
  Tab(Name->Input(), true);
  EXPECT_EQ(Plugin->CurrentTabIndex(), 5) << "Shift+Tab from the first";
  EXPECT_EQ(Name->ValueChanges(), 1);
  Mouse(Agree, QEvent::MouseButtonPress, {5, 5});
  EXPECT_TRUE(Agree->Checked());
  EXPECT_EQ(Plugin->CurrentTabIndex(), 2);
  Colour->List()->setCurrentRow(2);
  EXPECT_EQ(Colour->Field()->GetValue(), u"Blue");
  Paper->Combo()->setCurrentIndex(1);
  EXPECT_EQ(Paper->Field()->GetValue(), u"Letter");

  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  ASSERT_TRUE(V->SaveToFile(Saved));
  std::string Json = Shell(Tool("qpdf") + " --json --json-key=qpdf " + Quote(Saved));
  Json.erase(
      std::remove_if(Json.begin(), Json.end(), [](char Ch) { return std::isspace(uint8_t(Ch)); }),
      Json.end());
  EXPECT_NE(Json.find("\"/V\":\"u:AdaLovelace\""), std::string::npos) << Json;
  EXPECT_NE(Json.find("\"/V\":\"u:Rome\""), std::string::npos);
  EXPECT_NE(Json.find("\"/V\":\"/Yes\""), std::string::npos);
  EXPECT_NE(Json.find("\"/AS\":\"/Yes\""), std::string::npos);
  EXPECT_NE(Json.find("\"/V\":\"u:Blue\""), std::string::npos);
  EXPECT_NE(Json.find("\"/V\":\"u:Letter\""), std::string::npos);
}

// Radio groups, a push button, a multi-select list and fields bound to data, filled through
// the widgets: a radio group is one widget (one tab stop) with a button widget over each of
// its buttons; a click chooses a button and unchecks the others; the chosen button is
// switched off again only when the group does not ask for a choice; the list keeps several
// options; the bound text and check box take the data field's values, write what the user
// enters back (the check box through the link's value mappings) and follow later changes of
// the data; every change raises one ffaValueChange, a text left unchanged none; the saved
// file carries the choices, as qpdf reads them.
TEST(DocumentViewer, FormWidgetsRadioButtonsListsAndDataLinks) {
  SetUpPdfViewing();
  TTempDir Dir;
  auto Stream = [](const std::string& Ops) {
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length " +
           std::to_string(Ops.size()) + " >>\nstream\n" + Ops + "\nendstream";
  };
  auto Kid = [](int Parent, const std::string& On, bool Chosen, int X) {
    return "<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(Parent) +
           " 0 R /P 3 0 R /Rect [" + std::to_string(X) + " 700 " + std::to_string(X + 18) +
           " 718] /AS /" + (Chosen ? On : "Off") + " /AP << /N << /" + On +
           " 14 0 R /Off 15 0 R >> >> >>";
  };
  // Objects: 4 "size" (a choice required, 5-7 its buttons S M L), 8 "tone" (9-10 Light
  // Dark), 11 a push button, 12 a multi-select list, 13 a text field, 16 a check box, 17 a
  // comb text field of five cells.
  const std::string Pdf = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 8 0 R 11 0 R 12 0 R 13 0 R "
      "16 0 R 17 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 9 0 R "
      "10 0 R 11 0 R 12 0 R 13 0 R 16 0 R 17 0 R] >>",
      "<< /FT /Btn /Ff 49152 /T (size) /V /M /Kids [5 0 R 6 0 R 7 0 R] >>",
      Kid(4, "S", false, 72),
      Kid(4, "M", true, 100),
      Kid(4, "L", false, 128),
      "<< /FT /Btn /Ff 32768 /T (tone) /V /Dark /Kids [9 0 R 10 0 R] >>",
      Kid(8, "Light", false, 300),
      Kid(8, "Dark", true, 328),
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (send) /MK << /CA (Send) >> "
      "/Rect [400 600 500 630] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 2097152 /T (toppings) /Opt [(Ham) (Olives) "
      "(Basil)] /V [(Ham) (Basil)] /Rect [72 500 172 560] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [72 400 272 420] /P 3 0 R >>",
      Stream("0 0 1 rg 0 0 20 20 re f"),
      Stream(""),
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /AS /Off /Rect [300 400 320 "
      "420] /P 3 0 R /AP << /N << /Yes 14 0 R /Off 15 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 16777216 /MaxLen 5 /T (pin) /V (IIIII) "
      "/Rect [72 300 147 320] /P 3 0 R >>",
  });
  const std::string File = Dir / "form.pdf", Saved = Dir / "filled.pdf";
  WritePdf(File, Pdf);

  TkvDataSet Data;
  Data.AddField("CUSTOMER", "Grace");
  Data.AddField("AGREED", "Y");
  Data.Open();
  TkvDataSource Source;
  Source.SetDataSet(&Data);
  TkvDocumentViewer C;
  C.FieldDataSource = &Source;
  C.FieldMapping("name")->SetDataFieldName("CUSTOMER");
  TkvFieldDataLink* AgreeLink = C.FieldMapping("agree");
  AgreeLink->SetDataFieldName("AGREED");
  AgreeLink->ValueMappings = {{"True", "Y"}, {"False", "N"}};
  std::vector<std::pair<std::string, TkvDocItemActivity>> Activities;
  C.OnDocItemActivity = [&](QObject*, const TkvDocItemActivityEventArgs& A) {
    const auto* F = dynamic_cast<const TkvFormFieldActivityEventArgs*>(&A);
    ASSERT_NE(F, nullptr);
    Activities.emplace_back(F->DocItem->GetFieldName(), A.Activity);
  };
  auto Count = [&](const std::string& Name, TkvDocItemActivity A) {
    return std::count(Activities.begin(), Activities.end(), std::make_pair(Name, A));
  };
  C.resize(1000, 800);
  C.show();
  C.LoadFromFile(File);
  C.ZoomTo(100.0);
  Settle();
  ASSERT_TRUE(C.IsDocumentLoaded());
  TkvFormFillingViewerPlugin* Plugin = nullptr;
  for (const auto& P : C.Viewer()->Plugins())
    if (auto* A = dynamic_cast<TkvFormFillingViewerPlugin*>(P.get())) Plugin = A;
  ASSERT_NE(Plugin, nullptr);
  std::map<std::string, TkvViewerFormWidget*> W;
  std::vector<int> Tabs;
  for (const auto& X : Plugin->Widgets())
    if (X) {
      W[X->Field()->GetFieldName()] = X.data();
      Tabs.push_back(X->TabIndex());
    }
  ASSERT_EQ(Tabs, (std::vector<int>{1, 2, 3, 4, 5, 6, 7})) << "one tab stop per group";
  auto* Size = dynamic_cast<TkvRadioGroupFormWidget*>(W["size"]);
  auto* Tone = dynamic_cast<TkvRadioGroupFormWidget*>(W["tone"]);
  auto* Send = dynamic_cast<TkvPushButtonFormWidget*>(W["send"]);
  auto* Toppings = dynamic_cast<TkvChoiceFormWidget*>(W["toppings"]);
  auto* Name = dynamic_cast<TkvEditFormWidget*>(W["name"]);
  auto* Agree = dynamic_cast<TkvCheckBoxFormWidget*>(W["agree"]);
  ASSERT_TRUE(Size && Tone && Send && Toppings && Name && Agree);
  ASSERT_EQ(Size->Items().size(), 3u);
  ASSERT_EQ(Tone->Items().size(), 2u);
  EXPECT_FALSE(Size->isVisible()) << "the group widget itself stays hidden";
  auto Checks = [](TkvRadioGroupFormWidget* G) {
    std::string R;
    for (TkvRadioItemFormWidget* I : G->Items()) R += I->Checked() ? 'x' : '-';
    return R;
  };
  EXPECT_EQ(Checks(Size), "-x-");
  EXPECT_EQ(Checks(Tone), "-x");
  EXPECT_EQ(Size->Items()[0]->size(), QSize(24, 24)) << "18 points over its own button";
  EXPECT_EQ(Size->Items()[1]->geometry().left() - Size->Items()[0]->geometry().left(), 37);

  // Radio buttons: clicks by group, each with what it leaves.
  struct Click {
    TkvRadioGroupFormWidget* Group;
    int Item;
    const char* Checks;
    std::u16string Value;
    int ValueChanges;
  };
  const Click Clicks[] = {
      {Size, 0, "x--", u"S", 1},       {Size, 0, "x--", u"S", 1},  // a choice is required
      {Size, 2, "--x", u"L", 2},       {Tone, 1, "--", u"", 1},    // may be switched off
      {Tone, 0, "x-", u"Light", 2},
  };
  for (const Click& K : Clicks) {
    Mouse(K.Group->Items()[size_t(K.Item)], QEvent::MouseButtonPress, {3, 3});
    const std::string N = K.Group->Field()->GetFieldName();
    EXPECT_EQ(Checks(K.Group), K.Checks) << N << " " << K.Item;
    auto* R = dynamic_cast<TkvPDFormRadioButton*>(K.Group->Field());
    std::u16string On;
    if (R->GetSelectedItemIndex() >= 0) R->GetOption(R->GetSelectedItemIndex(), On);
    EXPECT_EQ(On, K.Value) << N << " " << K.Item;
    EXPECT_EQ(Count(N, ffaValueChange), K.ValueChanges) << N << " " << K.Item;
    EXPECT_EQ(Plugin->CurrentTabIndex(), K.Group->TabIndex());
  }

  // Tab and Shift+Tab from a radio button move on from its group.
  auto Key = [](QWidget* To, bool Back) {
    QKeyEvent E(QEvent::KeyPress, Back ? Qt::Key_Backtab : Qt::Key_Tab,
                Back ? Qt::ShiftModifier : Qt::NoModifier);
    QApplication::sendEvent(To, &E);
  };
  Plugin->SetCurrentTabIndex(Tone->TabIndex());
  Key(Tone->Items()[0], false);
  EXPECT_EQ(Plugin->CurrentTabIndex(), Tone->TabIndex() % 7 + 1);
  Plugin->SetCurrentTabIndex(Tone->TabIndex());
  Key(Tone->Items()[0], true);
  EXPECT_EQ(Plugin->CurrentTabIndex(), Tone->TabIndex() == 1 ? 7 : Tone->TabIndex() - 1);

  // The comb field: each character in its own cell of 100 / 5 pixels, centred.
  auto* Pin = dynamic_cast<TkvEditFormWidget*>(W["pin"]);
  ASSERT_NE(Pin, nullptr);
  ASSERT_EQ(Pin->width(), 100);
  const QImage Cells = Pin->grab().toImage();
  std::vector<int> Ink;  // the middle of each run of columns holding dark pixels
  int RunStart = -1;
  for (int X = 0; X <= Cells.width(); ++X) {
    bool Dark = false;
    for (int Y = 0; X < Cells.width() && Y < Cells.height() && !Dark; ++Y)
      Dark = qGray(Cells.pixel(X, Y)) < 80;
    if (Dark && RunStart < 0) RunStart = X;
    if (!Dark && RunStart >= 0) {
      Ink.push_back((RunStart + X - 1) / 2);
      RunStart = -1;
    }
  }
  ASSERT_EQ(Ink.size(), 5u);
  for (size_t I = 0; I < Ink.size(); ++I) EXPECT_NEAR(Ink[I], 10 + 20 * int(I), 2) << I;

  // The push button: its caption, a thicker frame under the mouse, enter and exit raised.
  EXPECT_EQ(Send->Caption(), "Send");
  QEnterEvent Enter(QPointF(2, 2), QPointF(2, 2), QPointF(Send->mapToGlobal(QPoint(2, 2))));
  QApplication::sendEvent(Send, &Enter);
  EXPECT_EQ(Send->PenWidth(), 4);
  QEvent Leave(QEvent::Leave);
  QApplication::sendEvent(Send, &Leave);
  EXPECT_EQ(Send->PenWidth(), 3);
  EXPECT_EQ(Count("send", ffaMouseEnter), 1);
  EXPECT_EQ(Count("send", ffaMouseExit), 1);
  // The check box: a thicker frame under the mouse, and its exit raised too.
  QApplication::sendEvent(Agree, &Enter);
  EXPECT_EQ(Agree->PenWidth(), 2);
  QApplication::sendEvent(Agree, &Leave);
  EXPECT_EQ(Agree->PenWidth(), 1);
  EXPECT_EQ(Count("agree", ffaMouseEnter), 1);
  EXPECT_EQ(Count("agree", ffaMouseExit), 1);

  // Several options of the list.
  QListWidget* L = Toppings->List();
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->selectionMode(), QAbstractItemView::MultiSelection);
  EXPECT_TRUE(L->item(0)->isSelected() && !L->item(1)->isSelected() && L->item(2)->isSelected());
  L->item(1)->setSelected(true);
  EXPECT_EQ(Toppings->Field()->GetValue(), u"Ham\rOlives\rBasil\r");
  L->item(0)->setSelected(false);
  EXPECT_EQ(Toppings->Field()->GetValue(), u"Olives\rBasil\r");
  EXPECT_EQ(Count("toppings", ffaValueChange), 2);

  // Bound fields: the data's values shown and stored in the form.
  EXPECT_EQ(Name->Value(), "Grace");
  EXPECT_EQ(Name->Field()->GetValue(), u"Grace");
  EXPECT_TRUE(Agree->Checked()) << "\"Y\" is what True maps to";
  Mouse(Name, QEvent::MouseButtonPress, {5, 5});
  ASSERT_NE(Name->Input(), nullptr);
  Name->CommitInput();
  EXPECT_EQ(Count("name", ffaValueChange), 0) << "left unchanged";
  Mouse(Name, QEvent::MouseButtonPress, {5, 5});
  Name->Input()->setPlainText("Ada");
  Name->CommitInput();
  EXPECT_EQ(Count("name", ffaValueChange), 1);
  EXPECT_EQ(Data.FindField("CUSTOMER")->AsString(), "Ada");
  Mouse(Agree, QEvent::MouseButtonPress, {5, 5});
  EXPECT_FALSE(Agree->Checked());
  EXPECT_EQ(Data.FindField("AGREED")->AsString(), "N") << "False mapped";
  // Later changes of the data reach the widgets and the form.
  Data.FindField("CUSTOMER")->SetAsString("Mary");
  Data.FindField("AGREED")->SetAsString("Y");
  EXPECT_EQ(Name->Value(), "Mary");
  EXPECT_EQ(Name->Field()->GetValue(), u"Mary");
  EXPECT_TRUE(Agree->Checked());
  Data.Post();

  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  ASSERT_TRUE(C.Viewer()->SaveToFile(Saved));
  std::string Json = Shell(Tool("qpdf") + " --json --json-key=qpdf " + Quote(Saved));
  Json.erase(
      std::remove_if(Json.begin(), Json.end(), [](char Ch) { return std::isspace(uint8_t(Ch)); }),
      Json.end());
  EXPECT_NE(Json.find("\"/V\":\"/L\""), std::string::npos) << Json;
  EXPECT_NE(Json.find("\"/V\":\"/Light\""), std::string::npos);
  EXPECT_NE(Json.find("\"/V\":[\"u:Olives\",\"u:Basil\"]"), std::string::npos);
  EXPECT_NE(Json.find("\"/V\":\"u:Mary\""), std::string::npos);
  EXPECT_NE(Json.find("\"/AS\":\"/L\""), std::string::npos);
  EXPECT_EQ(Json.find("\"/AS\":\"/M\""), std::string::npos) << "M switched off";

  // Closing with an input open frees the widgets and their inputs without writing.
  Mouse(Name, QEvent::MouseButtonPress, {5, 5});
  Name->Input()->setPlainText("Zed");
  C.CloseDocument();
  Settle();
  EXPECT_EQ(Data.FindField("CUSTOMER")->AsString(), "Mary");
}

// Without form filling allowed no form widget is made.
TEST(DocumentViewer, FormWidgetsNeedFormFilling) {
  SetUpPdfViewing();
  TTempDir Dir;
  const std::string Pdf = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [72 700 272 720] /P 3 0 R >>",
  });
  const std::string File = Dir / "form.pdf";
  WritePdf(File, Pdf);
  for (const bool Allowed : {true, false}) {
    TkvDocumentViewer C;
    if (!Allowed) C.Preferences().AllowedOperations = TkvViewerOperations{voCommenting};
    C.resize(800, 600);
    C.show();
    C.LoadFromFile(File);
    Settle();
    ASSERT_TRUE(C.IsDocumentLoaded());
    int Live = 0;
    for (const auto& P : C.Viewer()->Plugins())
      if (auto* F = dynamic_cast<TkvFormFillingViewerPlugin*>(P.get()))
        for (const auto& W : F->Widgets()) Live += W ? 1 : 0;
    EXPECT_EQ(Live, Allowed ? 1 : 0);
  }
}

// The widgets over a page's annotations: one each for the note, the highlight and the
// attachment, placed over their rectangles and placed again on zoom; a click opens the note
// window, whose typing writes the annotation; a drag stores the new rectangle; an attachment
// named "../../run.sh" is saved as "run.sh" in the chosen folder and opened only when the
// user agrees.
TEST(DocumentViewer, AnnotationWidgetsNotesDragAndAttachments) {
  SetUpPdfViewing();
  TTempDir Dir;
  const std::string File = Dir / "widgets.pdf";
  const std::string Pdf = WidgetsPdf();
  WritePdf(File, Pdf);
  TkvDocumentViewer C;
  C.resize(1000, 800);
  C.show();
  C.SetUser("Eve");
  C.LoadFromFile(File);
  C.ZoomTo(100.0);
  Settle();
  ASSERT_TRUE(C.IsDocumentLoaded());
  TkvFixedLayoutDocumentViewer* V = C.Viewer();
  TkvmPDFAnotViewerPlugin* Plugin = nullptr;
  for (const auto& P : V->Plugins())
    if (auto* A = dynamic_cast<TkvmPDFAnotViewerPlugin*>(P.get())) Plugin = A;
  ASSERT_NE(Plugin, nullptr);
  TkvmViewerAnnotWidget *Note = nullptr, *Mark = nullptr, *Att = nullptr;
  int Alive = 0;
  for (const auto& W : Plugin->Widgets()) {
    if (!W) continue;
    ++Alive;
    const TkvPDAnnotType T = W->Annot()->GetAnnotType();
    (T == annotText ? Note : T == annotHighlight ? Mark : Att) = W.data();
  }
  ASSERT_EQ(Alive, 3) << "link, pop-up, form field and reply get none";
  ASSERT_TRUE(Note && Mark && Att);
  EXPECT_NE(dynamic_cast<TkvmFileAttachmentAnnotWidget*>(Att), nullptr);
  // The note's 36-point square at (72, 144) from the page's top left: 48 pixels at 100 %.
  const TPoint Corner = V->PageManager().PageToDisplay(TPoint{96, 192}, 1);
  EXPECT_EQ(Note->geometry(), QRect(Corner.X, Corner.Y, 48, 48));
  C.ZoomTo(200.0);
  Settle();
  ASSERT_TRUE(Note) << "the page control survives a zoom";
  const TPoint Corner2 = V->PageManager().PageToDisplay(TPoint{96, 192}, 1);
  EXPECT_EQ(Note->geometry(), QRect(Corner2.X, Corner2.Y, 96, 96)) << "placed again on 48967";
  C.ZoomTo(100.0);
  Settle();
  EXPECT_EQ(Note->geometry(), QRect(Corner.X, Corner.Y, 48, 48));

  // A click on the highlight opens nothing; on the note, its window with the author.
  Mouse(Mark, QEvent::MouseButtonPress, {2, 2});
  Mouse(Mark, QEvent::MouseButtonRelease, {2, 2});
  EXPECT_EQ(Mark->Popup(), nullptr);
  Mouse(Note, QEvent::MouseButtonPress, {5, 5});
  Mouse(Note, QEvent::MouseButtonRelease, {5, 5});
  ASSERT_NE(Note->Popup(), nullptr);
  TkvPopupWindow* Win = Note->Popup();
  EXPECT_TRUE(Win->isVisible());
  EXPECT_EQ(Plugin->CurrentPopup(), Win);
  EXPECT_EQ(Win->Title()->text(), "Ann");
  EXPECT_FALSE(Win->Date()->text().isEmpty());
  EXPECT_EQ(Win->Notes()->toPlainText(), "first words");
  EXPECT_EQ(Win->y(), Note->y() + Note->height() + 25);
  Win->Notes()->setPlainText("typed here");
  EXPECT_EQ(Note->Annot()->GetContents(), "typed here");
  Settle();  // 48972 comes back: the window keeps what is being typed
  EXPECT_EQ(Win->Notes()->toPlainText(), "typed here");
  auto* Comments =
      dynamic_cast<TkvmPDFAnnotViewerPanePage*>(C.NavigationPane()->EnabledPages().at(1));
  ASSERT_NE(Comments, nullptr);
  bool Listed = false;
  for (const auto& [Key, Item] : Comments->Items())
    Listed |= Item->Annot() == Note->Annot() && Item->Contents()->toPlainText() == "typed here";
  EXPECT_TRUE(Listed) << "the comments page heard 48972";

  // Dragging the note 30 pixels right and 15 down moves its rectangle 22.5 and 11.25 points,
  // and the page is drawn again with the note in its new place.
  const int32_t Renders = Note->Page()->RenderCount();
  Mouse(Note, QEvent::MouseButtonPress, {5, 5});
  Mouse(Note, QEvent::MouseMove, {35, 20});
  Mouse(Note, QEvent::MouseButtonRelease, {35, 20});
  EXPECT_EQ(Note->pos(), QPoint(Corner.X + 30, Corner.Y + 15));
  TkvPDRect* R = Note->Annot()->GetRect();
  EXPECT_NEAR(R->GetLeft(), 94.5, 0.5);
  EXPECT_NEAR(R->GetTop(), 155.25, 0.75);
  EXPECT_NEAR(R->GetRight() - R->GetLeft(), 36, 1);
  Note->Page()->repaint();
  EXPECT_EQ(Note->Page()->RenderCount(), Renders + 1);
  // Shift resizes: the size follows the mouse inside the widget once above 20 pixels.
  Mouse(Note, QEvent::MouseButtonPress, {5, 5});
  Mouse(Note, QEvent::MouseMove, {64, 10}, Qt::ShiftModifier);
  Mouse(Note, QEvent::MouseButtonRelease, {64, 10}, Qt::ShiftModifier);
  EXPECT_EQ(Note->size(), QSize(64, 48)) << "height 10 is under the 20-pixel minimum";
  EXPECT_NEAR(R->GetRight() - R->GetLeft(), 48, 1);
  // The highlight is not dragged.
  const QPoint MarkAt = Mark->pos();
  Mouse(Mark, QEvent::MouseButtonPress, {2, 2});
  Mouse(Mark, QEvent::MouseMove, {40, 40});
  Mouse(Mark, QEvent::MouseButtonRelease, {40, 40});
  EXPECT_EQ(Mark->pos(), MarkAt);

  // "Reply" answers the note; the reply gets no widget of its own.
  TkvPDAnnot* Answer = Plugin->Reply(Note->Page(), Note->Annot(), "an answer");
  ASSERT_NE(Answer, nullptr);
  EXPECT_EQ(Answer->GetTitle(), "Eve");
  EXPECT_EQ(Answer->GetContents(), "an answer");
  Settle();
  int Widgets = 0;
  for (const auto& W : Plugin->Widgets()) Widgets += W != nullptr;
  EXPECT_EQ(Widgets, 3);

  // The attachment: saved under its base name in the chosen folder, nothing opened while
  // the user declines; a second save keeps the first file.
  const std::string Out = Dir / "a/b/out";
  std::filesystem::create_directories(Out);
  Plugin->SetAttachmentFolder(Out);
  std::vector<std::string> Asked, Opened;
  bool Agree = false;
  Plugin->OnConfirmOpen = [&](const std::string& P) {
    Asked.push_back(P);
    return Agree;
  };
  Plugin->OnOpen = [&](const std::string& P) { Opened.push_back(P); };
  QMouseEvent Dbl(QEvent::MouseButtonDblClick, QPointF(3, 3),
                  QPointF(Att->mapToGlobal(QPoint(3, 3))), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(Att, &Dbl);
  EXPECT_EQ(ReadFileBytes(Out + "/run.sh"),
            std::vector<uint8_t>({'e', 'c', 'h', 'o', ' ', 'o', 'w', 'n', 'e', 'd', '\n'}));
  EXPECT_FALSE(std::filesystem::exists(Dir / "a/run.sh"));
  EXPECT_FALSE(std::filesystem::exists(Dir / "run.sh"));
  EXPECT_EQ(Asked, std::vector<std::string>{Out + "/run.sh"});
  EXPECT_TRUE(Opened.empty()) << "declined: nothing opened";
  Agree = true;
  EXPECT_EQ(Plugin->OpenAttachment(Att->Annot()), Out + "/run_Copy1.sh");
  EXPECT_EQ(ReadFileBytes(Out + "/run.sh").size(), 11u) << "the first file stays";
  EXPECT_EQ(Opened, std::vector<std::string>{Out + "/run_Copy1.sh"});
  // Without a chosen folder the plug-in makes one of its own, not the current directory.
  Plugin->SetAttachmentFolder("");
  const std::string Own = Plugin->OpenAttachment(Att->Annot());
  ASSERT_FALSE(Own.empty());
  EXPECT_EQ(std::filesystem::path(Own).filename(), "run.sh");
  EXPECT_NE(std::filesystem::path(Own).parent_path(), std::filesystem::current_path());
}

// Widgets live with their page controls: scrolling a 40-page document with a note on every
// page from end to end leaves exactly one widget on each live page control (pages that come
// back get theirs again) and no widget of a destroyed control. Without commenting, neither
// "Reply" nor a reply is offered.
// A widget paints its annotation's appearance when the page's own drawing does not show it:
// a note without the print flag is seen only through its widget, a highlight lets the
// page show through at 100/255, a printing note is drawn by the page alone (not twice) and
// a hidden one by nobody.
TEST(DocumentViewer, AnnotationWidgetsPaintAppearancesThePageLeavesOut) {
  SetUpPdfViewing();
  TTempDir Dir;
  auto Form = [](const std::string& Colour) {
    const std::string Ops = Colour + " rg 0 0 10 10 re f";
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length " +
           std::to_string(Ops.size()) + " >>\nstream\n" + Ops + "\nendstream";
  };
  // Each 36-point square (48 pixels at 100 %) sits apart on the page.
  const std::string Pdf = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R] "
      ">>",
      "<< /Type /Annot /Subtype /Text /Rect [72 700 108 736] /AP << /N 8 0 R >> >>",
      "<< /Type /Annot /Subtype /Highlight /Rect [200 700 236 736] /QuadPoints [200 736 236 736 "
      "200 700 236 700] /AP << /N 9 0 R >> >>",
      "<< /Type /Annot /Subtype /Text /F 4 /Rect [300 700 336 736] /AP << /N 8 0 R >> >>",
      "<< /Type /Annot /Subtype /Text /F 6 /Rect [400 700 436 736] /AP << /N 8 0 R >> >>",
      Form("0 0 1"),
      Form("1 1 0"),
  });
  const std::string File = Dir / "looks.pdf";
  WritePdf(File, Pdf);
  TkvDocumentViewer C;
  C.resize(1000, 800);
  C.show();
  C.LoadFromFile(File);
  C.ZoomTo(100.0);
  Settle();
  ASSERT_TRUE(C.IsDocumentLoaded());
  TkvmPDFAnotViewerPlugin* Plugin = nullptr;
  for (const auto& P : C.Viewer()->Plugins())
    if (auto* A = dynamic_cast<TkvmPDFAnotViewerPlugin*>(P.get())) Plugin = A;
  ASSERT_NE(Plugin, nullptr);
  // What the widget alone paints over white, and what the page control shows there.
  struct TCase {
    int Left;  // the rectangle's left in points
    QRgb Widget, Page;
    const char* What;
  };
  const QRgb White = qRgb(255, 255, 255), Blue = qRgb(0, 0, 255);
  const TCase Cases[] = {
      {72, Blue, Blue, "a note that does not print"},
      {200, qRgb(255, 255, 155), qRgb(255, 255, 155), "a highlight, 100/255 over the page"},
      {300, White, Blue, "a printing note: the page draws it"},
      {400, White, White, "a hidden note"},
  };
  int Seen = 0;
  for (const auto& W : Plugin->Widgets()) {
    if (!W) continue;
    const TCase* Case = nullptr;
    for (const TCase& K : Cases)
      if (std::lround(W->Annot()->GetRect()->GetLeft()) == K.Left) Case = &K;
    ASSERT_NE(Case, nullptr);
    ++Seen;
    SCOPED_TRACE(Case->What);
    ASSERT_EQ(W->size(), QSize(48, 48));
    QImage Alone(W->size(), QImage::Format_RGB32);
    Alone.fill(Qt::white);
    W->render(&Alone, QPoint(), QRegion(), QWidget::RenderFlags());
    const QRgb A = Alone.pixel(24, 24);
    EXPECT_NEAR(qRed(A), qRed(Case->Widget), 2);
    EXPECT_NEAR(qGreen(A), qGreen(Case->Widget), 2);
    EXPECT_NEAR(qBlue(A), qBlue(Case->Widget), 2);
    const QImage Shown = W->parentWidget()->grab().toImage();
    const QRgb S = Shown.pixel(W->geometry().center());
    EXPECT_NEAR(qRed(S), qRed(Case->Page), 2);
    EXPECT_NEAR(qGreen(S), qGreen(Case->Page), 2);
    EXPECT_NEAR(qBlue(S), qBlue(Case->Page), 2);
  }
  EXPECT_EQ(Seen, 4);
}

TEST(DocumentViewer, AnnotationWidgetsFollowThePageControls) {
  SetUpPdfViewing();
  TTempDir Dir;
  const int Pages = 40;
  std::vector<std::string> O{"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string Kids;
  for (int I = 0; I < Pages; ++I) {
    const int Page = 3 + 2 * I;
    Kids += std::to_string(Page) + " 0 R ";
    O.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" +
                std::to_string(Page + 1) + " 0 R] >>");
    O.push_back("<< /Type /Annot /Subtype /Text /T (P" + std::to_string(I + 1) +
                ") /Rect [72 612 108 648] >>");
  }
  O[1] = "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Pages) + " >>";
  const std::string File = Dir / "many.pdf";
  const std::string Pdf = BuildPdf(O);
  WritePdf(File, Pdf);
  for (const bool Commenting : {true, false}) {
    TkvDocumentViewer C;
    if (!Commenting) C.Preferences().AllowedOperations = TkvViewerOperations{voFormFilling};
    C.resize(800, 600);
    C.show();
    C.LoadFromFile(File);
    Settle();
    ASSERT_TRUE(C.IsDocumentLoaded());
    TkvFixedLayoutDocumentViewer* V = C.Viewer();
    TkvmPDFAnotViewerPlugin* Plugin = nullptr;
    for (const auto& P : V->Plugins())
      if (auto* A = dynamic_cast<TkvmPDFAnotViewerPlugin*>(P.get())) Plugin = A;
    ASSERT_NE(Plugin, nullptr);
    auto Check = [&](const char* Where) {
      int Live = 0;
      for (const auto& W : Plugin->Widgets()) Live += W != nullptr;
      int OnPages = 0;
      for (TkvViewerPage* P : V->PageWidgets()) {
        const auto Mine = P->findChildren<TkvmViewerAnnotWidget*>(Qt::FindDirectChildrenOnly);
        EXPECT_EQ(Mine.size(), 1) << Where << " page " << P->ConnectedPage();
        for (TkvmViewerAnnotWidget* W : Mine) {
          EXPECT_EQ(W->Annot()->GetTitle(), "P" + std::to_string(P->ConnectedPage())) << Where;
          EXPECT_EQ(W->contextMenuPolicy() == Qt::CustomContextMenu, Commenting) << Where;
        }
        OnPages += int(Mine.size());
      }
      EXPECT_EQ(Live, OnPages) << Where;
      EXPECT_LE(OnPages, 9) << Where;
    };
    Check("start");
    for (int P = 2; P <= Pages; P += 3) {
      C.GoToPage(P);
      Settle();
    }
    C.GoToPage(Pages);
    Settle();
    Check("end");
    for (TkvViewerPage* P : V->PageWidgets())
      EXPECT_GT(P->ConnectedPage(), 5) << "the first pages' controls are gone";
    C.GoToPage(1);
    Settle();
    Check("back at the start");
    TkvViewerPage* First = V->PageWidgets().front();
    auto* W = First->findChild<TkvmViewerAnnotWidget*>();
    ASSERT_NE(W, nullptr);
    EXPECT_EQ(Plugin->Reply(First, W->Annot(), "x") != nullptr, Commenting);
    EXPECT_EQ(Plugin->AddNote(First, QPoint(10, 10)) != nullptr, Commenting);
    Settle();
  }
}

// A page's own rotation: a note that does not print (its widget paints its appearance, the
// left half blue) on pages turned 0, 90, 180 and 270 degrees, and once more turned by the
// view. The widget lies where the turned page shows the note, its appearance turned with
// the page and the view; a note added at the widget's corner comes back as an 18-point
// square with its corner there.
TEST(DocumentViewer, AnnotationWidgetsFollowThePagesOwnRotation) {
  SetUpPdfViewing();
  TTempDir Dir;
  struct Case {
    int Rotate;
    kvconv::TkvRotationAngle View;
    QRect Bounds;      // pixels of the page control at 100 %
    const char* Blue;  // the side the appearance's blue half shows on
  };
  const Case Cases[] = {
      {0, kvconv::ra0, QRect(96, 192, 48, 48), "left"},
      {90, kvconv::ra0, QRect(816, 96, 48, 48), "top"},
      {180, kvconv::ra0, QRect(672, 816, 48, 48), "right"},
      {270, kvconv::ra0, QRect(192, 672, 48, 48), "bottom"},
      {90, kvconv::raCW90, QRect(672, 816, 48, 48), "right"},
  };
  const std::string Ops = "0 0 1 rg 0 0 18 36 re f";
  for (const Case& K : Cases) {
    const std::string Pdf = BuildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " +
            std::to_string(K.Rotate) + " /Annots [4 0 R] >>",
        "<< /Type /Annot /Subtype /Text /F 0 /Contents (turned) /Rect [72 612 108 648] "
        "/AP << /N 5 0 R >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 36 36] /Length " +
            std::to_string(Ops.size()) + " >>\nstream\n" + Ops + "\nendstream",
    });
    const std::string File = Dir / ("turned" + std::to_string(K.Rotate) + ".pdf");
    WritePdf(File, Pdf);
    TkvDocumentViewer C;
    C.resize(1000, 800);
    C.show();
    C.LoadFromFile(File);
    C.ZoomTo(100.0);
    C.Viewer()->Rotate(K.View);
    Settle();
    ASSERT_TRUE(C.IsDocumentLoaded());
    TkvmPDFAnotViewerPlugin* Plugin = nullptr;
    for (const auto& P : C.Viewer()->Plugins())
      if (auto* A = dynamic_cast<TkvmPDFAnotViewerPlugin*>(P.get())) Plugin = A;
    ASSERT_NE(Plugin, nullptr);
    TkvmViewerAnnotWidget* W = nullptr;
    for (const auto& X : Plugin->Widgets())
      if (X) W = X.data();
    ASSERT_NE(W, nullptr) << K.Rotate;
    EXPECT_EQ(W->geometry(), K.Bounds) << K.Rotate << " view " << int(K.View);
    const QImage I = W->grab().toImage();
    auto IsBlue = [&](int X, int Y) {
      const QRgb P = I.pixel(X * I.width() / 4, Y * I.height() / 4);
      return qBlue(P) > 200 && qRed(P) < 80 && qGreen(P) < 80;
    };
    // Blue quarters, top-left, top-right, bottom-left, bottom-right.
    const std::string Quarters = std::string(IsBlue(1, 1) ? "1" : "0") + (IsBlue(3, 1) ? "1" : "0") +
                                 (IsBlue(1, 3) ? "1" : "0") + (IsBlue(3, 3) ? "1" : "0");
    const std::map<std::string, std::string> Want = {
        {"left", "1010"}, {"top", "1100"}, {"right", "0101"}, {"bottom", "0011"}};
    EXPECT_EQ(Quarters, Want.at(K.Blue)) << "rotation " << K.Rotate << " view " << int(K.View);
    TkvPDAnnot* Note = Plugin->AddNote(W->Page(), K.Bounds.topLeft());
    ASSERT_NE(Note, nullptr);
    QRect Added;
    for (const auto& X : Plugin->Widgets())
      if (X && X->Annot() == Note) Added = X->geometry();
    EXPECT_EQ(Added, QRect(K.Bounds.topLeft(), QSize(24, 24))) << K.Rotate;
  }
}


TEST(DocumentViewer, ToolTipTabAndQueuedNotifications) {
  App();
  Register();
  TTempDir Dir;
  std::ofstream(Dir / "long.txt") << Lines(400, "Gamma");
  TkvDocumentViewer C;
  // With no document the component offers the fourteen fixed zoom steps.
  EXPECT_EQ(C.GetZoomSteps(), (std::vector<double>{1, 5, 10, 25, 50, 75, 100, 150, 200, 400,
                                                   800, 1600, 2400, 3200}));
  C.resize(500, 400);
  C.show();
  C.LoadFromFile(Dir / "long.txt");
  ASSERT_TRUE(C.IsDocumentLoaded());
  TkvFixedLayoutDocumentViewer* V = C.Viewer();
  auto* P1 = new TCountingPlugin(V->Document(), V);
  auto* P2 = new TCountingPlugin(V->Document(), V);
  V->AddPlugin(std::unique_ptr<TkvmViewerPlugin>(P1));
  V->AddPlugin(std::unique_ptr<TkvmViewerPlugin>(P2));
  Settle();
  // Tab released on a page: one 48971 to every plug-in.
  TkvViewerPage* Page = V->PageWidgets().front();
  QKeyEvent Press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QKeyEvent Release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
  QApplication::sendEvent(Page, &Press);
  QApplication::sendEvent(Page, &Release);
  Settle();
  EXPECT_EQ(P1->Counts[vnTabReleased], 1);
  EXPECT_EQ(P2->Counts[vnTabReleased], 1);
  // Dragging the thumb shows "Page: n"; three seconds later it is gone.
  QScrollBar* Bar = V->verticalScrollBar();
  Bar->setSliderDown(true);
  Bar->setSliderPosition(Bar->maximum() / 2);
  EXPECT_TRUE(V->ScrollToolTip()->isVisible());
  EXPECT_TRUE(V->ScrollToolTip()->text().startsWith("Page: "));
  EXPECT_EQ(V->ToolTipTimer().interval(), 3000);
  Bar->setSliderDown(false);
  EXPECT_FALSE(V->ScrollToolTip()->isVisible());
  Bar->setSliderDown(true);
  Bar->setSliderPosition(Bar->maximum() / 3);
  // The tip waits on a single 3,000 ms shot; its running out hides the tip.
  ASSERT_TRUE(V->ScrollToolTip()->isVisible());
  ASSERT_TRUE(V->ToolTipTimer().isActive());
  EXPECT_TRUE(V->ToolTipTimer().isSingleShot());
  EXPECT_EQ(V->ToolTipTimer().interval(), 3000);
  ASSERT_TRUE(QMetaObject::invokeMethod(&V->ToolTipTimer(), "timeout", Qt::DirectConnection));
  EXPECT_FALSE(V->ScrollToolTip()->isVisible());
  Bar->setSliderDown(false);
  // Zooming posts 48967; page controls destroyed before their notifications arrive are not
  // handed on, and closing with notifications waiting is safe.
  V->SetZoom(250);
  V->GotoVScrollPos(V->PageManager().VertScrollBar.CalcRange());
  C.CloseDocument();
  C.LoadFromFile(Dir / "long.txt");
  C.CloseDocument();
  Settle();
  C.LoadFromFile(Dir / "long.txt");
  EXPECT_TRUE(C.IsDocumentLoaded());
  EXPECT_EQ(C.NavigationPane()->isVisible(), false);
}
