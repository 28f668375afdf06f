// TPreviewPane: the preview of the file selected in the main window's file list. One
// control of the file's type is shown at a time: the PDF viewer (with the grid of the
// document information), the HTML viewer, the spreadsheet grid with its sheet tabs, or
// the picture box (with the file's times in the grid), or the framework's document viewer
// (DOC, DOCX and TXT). A PDF that cannot be opened is
// reported and the previous preview stays; other types that cannot be shown say so in
// the pane.
//
// The page area takes the pane's height: the information grid stands under it (for PDFs
// only) in a splitter the user can drag, and a PDF's bookmarks stand beside its pages.
// Spreadsheets are turned into a readable form by LibreOffice on a worker thread: the
// pane says it is preparing the preview meanwhile, and choosing another file drops it.
#pragma once

#include <QGroupBox>
#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/SheetPreview.h"
#include "pdf/components/kvPDFDoc.h"
#include "pdf/components/viewer/core/kvViewerTypes.h"

class QLabel;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class QTabBar;
class QTableWidget;
class QScrollArea;

namespace vellumo {
class TkvPDFOutline;
class TkvPDFViewer;
namespace kvconv {
class TkvDocumentViewer;
}
namespace html {
class THtmlViewerWidget;
}
namespace rtf {
class TQLStyle;
class TQuillet;
class TQuilletWidget;
}  // namespace rtf
}  // namespace vellumo

namespace vellumo::app {

// Opens a PDF into a new document, asking AskPassword for an encrypted one; null when
// the prompt was cancelled or the file cannot be read (then told to OnError).
std::unique_ptr<TkvPDFDocument> LoadPdfForView(
    const QString& Path, const std::function<bool(const QString&, QString&)>& AskPassword,
    const std::function<void(const QString&)>& OnError);

class TPreviewPane : public QGroupBox {
 public:
  explicit TPreviewPane(QWidget* Parent);
  ~TPreviewPane() override;

  // Shows the file (its type by the extension, any case).
  void ShowPreview(const QString& Path);
  // Shows a sheet of the open workbook (0-based; out of range: the first).
  void ShowSheet(int Index);
  // The zoom every PDF preview starts with (the preferences' fit mode); applied at once.
  void SetZoomType(TkvStdZoomType T);
  // The program that turns workbooks into flat spreadsheets (LibreOffice's soffice, found
  // on the PATH at first use when never set; empty: none installed).
  void SetSpreadsheetConverter(const std::string& Path);
  // A workbook's preview is being prepared.
  bool PreparingWorkbook() const;

  // Asked for the password of an encrypted PDF (false: cancelled).
  std::function<bool(const QString& FileName, QString& Password)> OnAskPassword;
  // Reports a file that cannot be previewed (a damaged PDF).
  std::function<void(const QString& Text)> OnError;

  // ---- what the window and tests read
  TkvPDFViewer* PdfViewer() const { return FPdfViewer; }
  TkvPDFDocument* PdfDocument() const { return FPdfDoc.get(); }
  QTableWidget* PropertyGrid() const { return FGrid; }
  QWidget* VisibleControl() const;
  const TWorkbookPreview& Workbook() const { return FWorkbook; }
  QTabBar* SheetTabs() const { return FTabs; }
  QTableWidget* SheetData() const { return FSheet; }
  QLabel* ImageBox() const { return FImage; }
  // The bookmarks of the shown PDF (hidden when it has none).
  QTreeWidget* Bookmarks() const { return FBookmarks; }
  // The label that says why nothing is shown, or that a preview is being prepared.
  QLabel* Notice() const { return FNone; }
  // The framework's document viewer showing the DOC, DOCX or TXT file (null before one).
  kvconv::TkvDocumentViewer* DocViewer() const { return FDocViewer; }
  rtf::TQuilletWidget* RichTextView() const { return FRtf; }
  rtf::TQuillet& RichText() const { return *FQuillet; }

  // Loads an RTF file into the rich-text control, formats and shows it (false: not shown
  // whole, told to OnError). A file that is not RTF keeps the shown preview; one that breaks
  // off shows what was read.
  bool ShowRichText(const QString& Path);

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ShowOnly(QWidget* W, bool WithGrid);
  void FitPicture();
  void ClearGrid();
  void SetGridValue(int Row, const QString& V);
  bool ShowPdf(const QString& Path);
  void ShowPicture(const QString& Path);
  void ShowWorkbook(const QString& Path);
  struct TSheetJob;
  void WorkbookDone(TSheetJob* Job);
  void DropPendingWorkbook();
  void FillBookmarks();
  struct TOutlineFill;
  void AddBookmarks(QTreeWidgetItem* Parent, TkvPDFOutline*& Next, int Depth, int Limit);
  void ContinueBookmarks(uint64_t Generation);
  void ExpandBookmark(QTreeWidgetItem* Item);
  bool ShowFrameworkDocument(const QString& Path);
  void SetupRichText();

  QSplitter* FSplit = nullptr;
  QTableWidget* FGrid = nullptr;
  QLabel* FNone = nullptr;
  QSplitter* FPdfHost = nullptr;
  QTreeWidget* FBookmarks = nullptr;
  // The outline is shown as it is read: the top level in chunks between events, an entry's
  // children when it is opened.
  std::unique_ptr<TOutlineFill> FOutline;
  uint64_t FOutlineGeneration = 0;
  TkvPDFViewer* FPdfViewer = nullptr;
  TkvStdZoomType FZoomType = sztFitWidth;
  std::string FConverter;
  bool FConverterKnown = false;
  // Workbook conversions still running; the last one is the wanted one unless dropped.
  std::vector<std::unique_ptr<TSheetJob>> FSheetJobs;
  html::THtmlViewerWidget* FHtml = nullptr;
  // The RTF preview: the pane owns the style sheet and the viewer control the widget shows.
  std::unique_ptr<rtf::TQLStyle> FQLStyle;
  std::unique_ptr<rtf::TQuillet> FQuillet;
  rtf::TQuilletWidget* FRtf = nullptr;
  QScrollArea* FImageArea = nullptr;
  QLabel* FImage = nullptr;
  QImage FPicture;  // the shown picture, upright, at its own size
  QWidget* FSheetPanel = nullptr;
  QTabBar* FTabs = nullptr;
  QTableWidget* FSheet = nullptr;
  QWidget* FDocHost = nullptr;
  kvconv::TkvDocumentViewer* FDocViewer = nullptr;
  std::unique_ptr<TkvPDFDocument> FPdfDoc;
  TWorkbookPreview FWorkbook;
  bool FFillingTabs = false;
};

}  // namespace vellumo::app
