// TPreviewPane: the preview of the file selected in the main window's file list. One
// control of the file's type is shown at a time: the PDF viewer (with the grid of the
// document information), the HTML viewer, the spreadsheet grid with its sheet tabs, or
// the picture box (with the file's times in the grid), or the framework's document viewer
// (DOC, DOCX and TXT). A PDF that cannot be opened is
// reported and the previous preview stays; other types that cannot be shown say so in
// the pane.
#pragma once

#include <QGroupBox>
#include <functional>
#include <memory>
#include <string>

#include "app/core/SheetPreview.h"
#include "pdf/components/kvPDFDoc.h"

class QLabel;
class QTabBar;
class QTableWidget;
class QScrollArea;

namespace vellumo {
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
  // The framework's document viewer showing the DOC, DOCX or TXT file (null before one).
  kvconv::TkvDocumentViewer* DocViewer() const { return FDocViewer; }
  rtf::TQuilletWidget* RichTextView() const { return FRtf; }
  rtf::TQuillet& RichText() const { return *FQuillet; }

  // Loads an RTF file into the rich-text control, formats and shows it (false: not shown
  // whole, told to OnError). A file that is not RTF keeps the shown preview; one that breaks
  // off shows what was read.
  bool ShowRichText(const QString& Path);

 private:
  void ShowOnly(QWidget* W, bool WithGrid);
  void ClearGrid();
  void SetGridValue(int Row, const QString& V);
  bool ShowPdf(const QString& Path);
  void ShowPicture(const QString& Path);
  void ShowWorkbook(const QString& Path);
  bool ShowFrameworkDocument(const QString& Path);
  void SetupRichText();

  QTableWidget* FGrid = nullptr;
  QLabel* FNone = nullptr;
  TkvPDFViewer* FPdfViewer = nullptr;
  html::THtmlViewerWidget* FHtml = nullptr;
  // The RTF preview: the pane owns the style sheet and the viewer control the widget shows.
  std::unique_ptr<rtf::TQLStyle> FQLStyle;
  std::unique_ptr<rtf::TQuillet> FQuillet;
  rtf::TQuilletWidget* FRtf = nullptr;
  QScrollArea* FImageArea = nullptr;
  QLabel* FImage = nullptr;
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
