/*
 * A page that previews one PDF and prints it. Entering the page lists a folder's PDFs; choosing
 * one loads it, hands it to the viewer and shows the print controls, and leaving lets it go again.
 * The page owns the document while the viewer holds only a pointer, so the viewer has to be given
 * another document or null before the old one is freed. The pages field is the single source for
 * what gets printed: each mode of the pages list ends up as text there. The viewer's rendering
 * thread works on the same document, so counting pages and printing take the viewer's lock first.
 */
#include "app/gui/PrintPage.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <mutex>

#include "app/gui/PreviewPane.h"
#include "pdf/components/printer/kvPDFPrinter.h"
#include "pdf/components/viewer/widget/kvPDFViewer.h"

namespace vellumo::app {

namespace {
QString Q(const std::string& S) { return QString::fromStdString(S); }
}  // namespace

TPrintPage::TPrintPage(QWidget* Parent) : QWidget(Parent) {
  setObjectName("PrintPage");
  auto* L = new QVBoxLayout(this);
  auto* Info = new QLabel(tr("You can print any PDF document from this page."), this);
  Info->setWordWrap(true);
  L->addWidget(Info);
  auto* ChooseRow = new QHBoxLayout();
  FChooser = new QComboBox(this);
  FChooser->setObjectName("PrintChooser");
  // The activated signal comes only from a choice by the user, so the setCurrentIndex calls in
  // ChooseFile and Leave do not load a file again. The prompt row carries an empty path and is
  // ignored.
  connect(FChooser, QOverload<int>::of(&QComboBox::activated), this, [this](int I) {
    const QString P = FChooser->itemData(I).toString();
    if (!P.isEmpty()) ChooseFile(P);
  });
  auto* Other = new QPushButton(tr("Load PDF from another directory..."), this);
  Other->setObjectName("PrintLoadOther");
  connect(Other, &QPushButton::clicked, this, [this] {
    const QString F = OnChoosePdf ? OnChoosePdf("PDF Files (*.PDF *.pdf)") : QString();
    if (!F.isEmpty()) ChooseFile(F);
  });
  ChooseRow->addWidget(FChooser, 1);
  ChooseRow->addWidget(Other);
  L->addLayout(ChooseRow);

  FViewer = new TkvPDFViewer(this);
  FViewer->setObjectName("PrintPreview");
  FViewer->SetBackgroundRendering(true);
  FViewer->setMinimumHeight(200);
  // With "Current View" chosen, the pages field follows the page the user turns to.
  FViewer->OnPageChange = [this](TkvPDFViewer*, TPageIndex) { UpdatePagesEdit(); };
  L->addWidget(FViewer, 1);

  FControls = new QWidget(this);
  auto* Form = new QFormLayout(FControls);
  auto* PrinterRow = new QHBoxLayout();
  FPrinterName = new QLabel(FControls);
  FPrinterName->setObjectName("PrinterName");
  FSetup = new QPushButton(tr("Setup..."), FControls);
  FSetup->setObjectName("PrinterSetup");
  connect(FSetup, &QPushButton::clicked, this, [this] {
    const std::vector<std::string> Names = Printer().GetInstalledPrinters();
    QStringList List;
    for (const std::string& N : Names) List << Q(N);
    // An unset handler or an empty printer list ends here; an empty answer from the handler keeps
    // the present printer.
    if (List.isEmpty() || !OnChoosePrinter) return;
    const QString Chosen = OnChoosePrinter(List, Q(Printer().PrinterName()));
    if (!Chosen.isEmpty()) SelectPrinter(Chosen);
  });
  PrinterRow->addWidget(FPrinterName, 1);
  PrinterRow->addWidget(FSetup);
  Form->addRow(tr("Printer:"), PrinterRow);
  FCopies = new QSpinBox(FControls);
  FCopies->setObjectName("PrintCopies");
  FCopies->setRange(1, 999);
  Form->addRow(tr("Copies:"), FCopies);
  FFit = new QComboBox(FControls);
  FFit->setObjectName("PrintFit");
  FFit->addItems({tr("Fit to paper"), tr("Fit to print area")});
  Form->addRow(tr("Fit:"), FFit);
  FPagesList = new QComboBox(FControls);
  FPagesList->setObjectName("PrintPagesList");
  FPagesList->addItems({tr("All"), tr("Current View"), tr("Custom Range")});
  connect(FPagesList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { UpdatePagesEdit(); });
  Form->addRow(tr("Pages:"), FPagesList);
  FPagesEdit = new QLineEdit(FControls);
  FPagesEdit->setObjectName("PrintPagesEdit");
  Form->addRow(QString(), FPagesEdit);
  Form->addRow(QString(), new QLabel(tr("Example:") + " 1, 3, 6-9", FControls));
  FPrint = new QPushButton(tr("Print"), FControls);
  FPrint->setObjectName("PrintButton");
  connect(FPrint, &QPushButton::clicked, this, [this] { Print(); });
  Form->addRow(QString(), FPrint);
  L->addWidget(FControls);
  ShowControls(false);
}

// Members such as FDoc are destroyed before QWidget's destructor deletes the child widgets, so
// without this call the viewer would outlive the document it points to.
TPrintPage::~TPrintPage() { FViewer->SetPDFDocument(nullptr); }

// The printer object is created at first use and then kept for the page's lifetime, so its
// selection survives Leave and the next Enter.
TkvPDFPrinter& TPrintPage::Printer() {
  if (!FPrinter) FPrinter = std::make_unique<TkvPDFPrinter>();
  return *FPrinter;
}

void TPrintPage::ShowControls(bool On) {
  FViewer->setVisible(On);
  FControls->setVisible(On);
  setEnabled(true);
}

// Selects the current printer again by name and, if that fails, falls back to index -1. Printing
// needs both a printer and a loaded document, which is why ChooseFile calls this after FDoc is
// set.
void TPrintPage::RefreshPrinter() {
  // The list may have changed since the last visit.
  Printer().SelectPrinterByName(Printer().PrinterName()) || Printer().SelectPrinterByIndex(-1);
  const bool Have = !Printer().PrinterName().empty();
  FPrinterName->setText(Have ? Q(Printer().PrinterName()) : tr("No printer is installed."));
  FSetup->setEnabled(Have);
  FPrint->setEnabled(Have && FDoc && FDoc->GetIsLoaded());
}

void TPrintPage::Enter(const QString& OutputFolder) {
  FChooser->clear();
  FChooser->addItem(tr("Please choose the PDF File"), QString());
  const QDir D(OutputFolder);
  for (const QFileInfo& F : D.entryInfoList({"*.pdf", "*.PDF"}, QDir::Files, QDir::Name))
    FChooser->addItem(F.fileName(), F.absoluteFilePath());
  RefreshPrinter();
}

void TPrintPage::Leave() {
  // The viewer is stopped and detached before FDoc is freed; the other order would leave it with a
  // dangling pointer.
  FViewer->SetActive(false);
  FViewer->SetPDFDocument(nullptr);
  FDoc.reset();
  FPath.clear();
  ShowControls(false);
  FChooser->setCurrentIndex(0);
}

// Returns false when nothing was loaded, and then the viewer, FDoc and FPath keep the previous
// document.
bool TPrintPage::ChooseFile(const QString& Path) {
  std::unique_ptr<TkvPDFDocument> Doc = LoadPdfForView(Path, OnAskPassword, OnError);
  if (!Doc) return false;
  const QString Name = QFileInfo(Path).fileName();
  // The viewer must switch first: the assignment to FDoc on the next line destroys the old
  // document.
  FViewer->SetPDFDocument(Doc.get());
  FDoc = std::move(Doc);
  FPath = Path;
  // Paths are compared as plain text. A file from another directory has no row yet and gets one at
  // the end: with 3 rows present, it becomes index 3.
  int Found = -1;
  for (int I = 0; I < FChooser->count(); ++I)
    if (FChooser->itemData(I).toString() == Path) Found = I;
  if (Found < 0) {
    FChooser->addItem(Name, Path);
    Found = FChooser->count() - 1;
  }
  FChooser->setCurrentIndex(Found);
  ShowControls(true);
  FViewer->SetCurrentPageIndex(1);
  FViewer->SetActive(true);
  UpdatePagesEdit();
  RefreshPrinter();
  if (OnStatus) OnStatus(tr("Selected file:") + " " + Path);
  return true;
}

// Writes the page range for the chosen mode: a 12-page document gives "1-12" for all pages, and
// page 5 in view gives "5". The field is locked in both cases, so Print reads exactly this text.
void TPrintPage::UpdatePagesEdit() {
  if (!FDoc || !FDoc->GetIsLoaded()) return;
  switch (FPagesList->currentIndex()) {
    case 0: {
      // The page tree is read while the rendering thread works on the same document.
      std::unique_lock<std::mutex> Lock = FViewer->LockDocument();
      const int32_t Count = FDoc->GetPageCount();
      Lock = {};
      FPagesEdit->setText("1-" + QString::number(Count));
      FPagesEdit->setEnabled(false);
      break;
    }
    case 1:
      FPagesEdit->setText(QString::number(FViewer->GetCurrentPageIndex()));
      FPagesEdit->setEnabled(false);
      break;
    default:
      // A custom range starts from the text the previous mode left, which the user can now edit.
      FPagesEdit->setEnabled(true);
      break;
  }
}

bool TPrintPage::SelectPrinter(const QString& Name) {
  const bool Ok = Printer().SelectPrinterByName(Name.toStdString());
  // Done on failure too, so the label shows the printer that is really selected.
  RefreshPrinter();
  return Ok;
}

void TPrintPage::Print() {
  if (!FDoc || !FDoc->GetIsLoaded()) return;
  TkvPDFPrinter& P = Printer();
  if (OnLogStart) OnLogStart();
  auto Log = [this](const QString& T, TColor C, bool B = false) {
    if (OnLog) OnLog(T, C, B);
  };
  Log(tr("Printing") + " " + FPath + " ...", clBlack);
  if (P.PrinterName().empty()) {
    Log(" " + tr("No printer is installed.") + "\n", clRed);
    if (OnLogEnd) OnLogEnd(tr("Process finished with errors."), clRed);
    return;
  }
  // The viewer's rendering thread reads the same document: it waits meanwhile.
  std::unique_lock<std::mutex> Lock = FViewer->LockDocument();
  // The lock stays held until the function returns, so the log and error handlers called below run
  // under it. The mutex is not recursive: this thread must not call LockDocument again before
  // then.
  P.SetPDFDocument(FDoc.get());
  P.IgnoreHardMargin = false;
  P.AutoRotate = true;
  P.Collate = true;
  P.ShowSetupDialog = false;
  P.Scaling = FFit->currentIndex() == 0 ? psNone : psFitPage;
  P.Copies = FCopies->value();
  // Every mode prints as a selection, since the field's text already spells out the pages, even
  // for "All".
  P.PrintRange = prSelection;
  bool Ok = false;
  try {
    P.SetPages(FPagesEdit->text().toStdString());
    P.PrintDoc();
    Ok = P.Printed;
    if (!Ok)
      Log(" " + (P.Cancelled() ? tr("Cancelled.") : Q(P.LastError())) + "\n", clRed);
    else
      Log(" " + tr("Done.") + "\n", clGreen);
  } catch (const std::exception& E) {
    // Ok is still false when setting the pages or printing throws, so the log closes with the
    // error message.
    Log(" " + tr("Error: cannot process.") + " " + Q(E.what()) + "\n", clRed);
    if (OnError) OnError(Q(E.what()));
  }
  if (OnLogEnd)
    OnLogEnd(Ok ? tr("Successfully complete.") : tr("Process finished with errors."),
             Ok ? clGreen : clRed);
}

}  // namespace vellumo::app
