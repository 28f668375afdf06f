// TPrintPage: the main window's Print section. The user picks a processed PDF (from the
// output folder or anywhere), sees it in a viewer, chooses the printer, copies, scaling
// and pages, and prints it through the printer component; the run is written to the log.
// With no printer installed the page says so and prints nothing.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "pdf/components/kvPDFDoc.h"
#include "platform/graphics/Graphics.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace vellumo {
class TkvPDFViewer;
class TkvPDFPrinter;
}  // namespace vellumo

namespace vellumo::app {

class TPrintPage : public QWidget {
 public:
  explicit TPrintPage(QWidget* Parent);
  ~TPrintPage() override;

  // Entering the section: the chooser lists the PDF files of the output folder and the
  // printer name is read again.
  void Enter(const QString& OutputFolder);
  // Leaving it: the document is closed and the controls hidden again.
  void Leave();
  // Loads the chosen file; false when it cannot be loaded (reported through OnError).
  bool ChooseFile(const QString& Path);
  // "Print": prints the chosen file with the page's settings.
  void Print();
  // "Setup...": another printer of the list.
  bool SelectPrinter(const QString& Name);

  // ---- events
  std::function<QString(const QString& Filter)> OnChoosePdf;
  std::function<QString(const QStringList& Printers, const QString& Current)> OnChoosePrinter;
  std::function<bool(const QString& FileName, QString& Password)> OnAskPassword;
  std::function<void(const QString& Text)> OnError;
  std::function<void(const QString& Text, TColor Color, bool Bold)> OnLog;
  std::function<void()> OnLogStart;
  std::function<void(const QString& Status, TColor Color)> OnLogEnd;
  std::function<void(const QString& Text)> OnStatus;

  // ---- what the window and tests read
  QComboBox* Chooser() const { return FChooser; }
  TkvPDFViewer* Viewer() const { return FViewer; }
  TkvPDFDocument* Document() const { return FDoc.get(); }
  TkvPDFPrinter& Printer();
  QSpinBox* Copies() const { return FCopies; }
  QComboBox* Fit() const { return FFit; }
  QComboBox* PagesList() const { return FPagesList; }
  QLineEdit* PagesEdit() const { return FPagesEdit; }
  QPushButton* PrintButton() const { return FPrint; }
  QLabel* PrinterLabel() const { return FPrinterName; }

 private:
  void UpdatePagesEdit();
  void ShowControls(bool On);
  void RefreshPrinter();

  QComboBox* FChooser = nullptr;
  QWidget* FControls = nullptr;
  TkvPDFViewer* FViewer = nullptr;
  QLabel* FPrinterName = nullptr;
  QPushButton* FSetup = nullptr;
  QSpinBox* FCopies = nullptr;
  QComboBox* FFit = nullptr;
  QComboBox* FPagesList = nullptr;
  QLineEdit* FPagesEdit = nullptr;
  QPushButton* FPrint = nullptr;
  std::unique_ptr<TkvPDFDocument> FDoc;
  std::unique_ptr<TkvPDFPrinter> FPrinter;
  QString FPath;
};

}  // namespace vellumo::app
