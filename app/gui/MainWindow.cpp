/*
 * Builds the main window and turns what the user sets in it into batch runs. The constructor wires
 * the prompts, the batch host and the document, BuildWindow creates the widgets, and Startup loads
 * the translations and settings that fill them. ShowSection switches the sections and refills the
 * operation list, whose choice sets FPage. A click on an operation's button goes to ClickAction,
 * which checks the input, collects the widgets' values with ReadOptions and hands them to FBatch;
 * the run reports back through THost. Texts are registered in FTexts while building, so
 * TranslateInterface can set them again for another language.
 */
#include "app/gui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "app/core/SheetExport.h"
#include "app/gui/PreviewPane.h"
#include "app/gui/PrintPage.h"
#include "app/gui/SmallWindows.h"
#include "html/widget/HtmlViewerWidget.h"
#include "pdf/components/dialogs/kvSettingsDlg.h"
#include "pdf/components/viewer/widget/kvPDFViewer.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/rtl/Shell.h"

namespace vellumo::app {

namespace fs = std::filesystem;

namespace {

const char* const kTitle = "Vellumo";
const char* const kVersion = "3.8";
// Lower case, and with a semicolon after the last entry too: IsAcceptedExtension looks for
// "*.ext;" in this list, so an entry without its semicolon would not match. The file dialog's
// filter and the text of the drop area are made from the same list.
const char* const kExtensions =
    "*.pdf;*.doc;*.docx;*.rtf;*.txt;*.xls;*.xlsx;*.xlsm;*.htm;*.html;*.jpg;*.jpeg;*.bmp;*.png;*."
    "wmf;*.emf;";
const char* const kNotAvailable = "Not available in this version";

QString Q(const std::string& S) { return QString::fromStdString(S); }
std::string S(const QString& Q) { return Q.toStdString(); }

// The Modification list: rotate, crop, extract pages, remove pages,
// watermark, encrypt, change metadata, sign.
const int kModificationPages[] = {pgRotate,    pgCrop,    pgExtractPages, pgRemovePages,
                                  pgWatermark, pgEncrypt, pgMetadata,     pgSign};

}  // namespace

// ---------------------------------------------------------------- paths and dialogs

TStartupPaths TStartupPaths::Default() {
  TStartupPaths P;
  // Inside the struct the plain name ProgramFolder means the member, so the function of that name
  // is called with its namespace.
  P.ProgramFolder = vellumo::app::ProgramFolder();
  P.ConfigFolder = DefaultConfigFolder();
  P.DocumentsFolder = DefaultDocumentsFolder();
  return P;
}

// The current printer is preselected. When it is not in the list, indexOf gives -1 and the maximum
// turns that into the first entry. A cancelled dialog gives an empty string, so callers must take
// empty as no choice.
QString TUserPrompts::ChoosePrinter(const QStringList& Printers, const QString& Current) {
  bool Ok = false;
  const QString R =
      QInputDialog::getItem(nullptr, "Printer", "Printer:", Printers,
                            std::max<qsizetype>(0, Printers.indexOf(Current)), false, &Ok);
  return Ok ? R : QString();
}

void TUserPrompts::OpenUrl(const QString& Url) { QDesktopServices::openUrl(QUrl(Url)); }

bool TDialogPrompts::AskPassword(const QString& Caption, const QString& Prompt, QString& Password) {
  bool Ok = false;
  const QString R =
      QInputDialog::getText(FParent, Caption, Prompt, QLineEdit::Password, QString(), &Ok);
  // A cancelled dialog leaves the caller's Password as it was; an empty password that was
  // confirmed still counts as an answer and returns true.
  if (Ok) Password = R;
  return Ok;
}

bool TDialogPrompts::AskYesNo(const QString& Text) {
  return QMessageBox::warning(FParent, QApplication::applicationDisplayName(), Text,
                              QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TDialogPrompts::ShowMessage(const QString& Text, TMessageKind Kind) {
  const QString Title = QApplication::applicationDisplayName();
  switch (Kind) {
    case TMessageKind::Information:
      QMessageBox::information(FParent, Title, Text);
      break;
    case TMessageKind::Warning:
      QMessageBox::warning(FParent, Title, Text);
      break;
    case TMessageKind::Error:
      QMessageBox::critical(FParent, Title, Text);
      break;
  }
}

// Waits without blocking: a local event loop runs until the timer ends it, so windows are still
// painted and events handled during the pause. Code that calls this must expect other handlers to
// run meanwhile.
void TDialogPrompts::Pause(int Ms) {
  if (Ms <= 0) return;
  QEventLoop Loop;
  QTimer::singleShot(Ms, &Loop, &QEventLoop::quit);
  Loop.exec();
}

// Uses a dialog object instead of Qt's static function, because ChosenFiles has to look into the
// dialog's name box and folder after it closes. A cancelled dialog gives an empty list.
QStringList TDialogPrompts::ChooseFiles(const QString& Filter) {
  QFileDialog D(FParent, QString(), QString(), Filter);
  D.setFileMode(QFileDialog::ExistingFiles);
  if (D.exec() != QDialog::Accepted) return {};
  return ChosenFiles(D);
}

// Merges two sources: the names typed in quotes, in typed order, then the dialog's own selection
// without repeats. With no quotes in the name box, or no such box found, the selection is returned
// as it is.
QStringList ChosenFiles(const QFileDialog& D) {
  QStringList Chosen = D.selectedFiles();
  // Names typed into the dialog's name box ("a.png" "b.tif") that its filter hides are left
  // out of its selection when a shown one is among them: they are taken here, in the typed
  // order, so that the window refuses each by name instead of dropping it without a word.
  const auto* Edit = D.findChild<QLineEdit*>("fileNameEdit");
  const QString Typed = Edit ? Edit->text() : QString();
  if (!Typed.contains('"')) return Chosen;
  QStringList Names;
  const QStringList Parts = Typed.split('"');
  // Splitting "a.png" "b.tif" at the quotes gives an empty part, a.png, a blank, b.tif and an
  // empty part, so the names stand at the odd positions 1 and 3.
  for (qsizetype I = 1; I < Parts.size(); I += 2)  // the quoted names; between them blanks
    if (!Parts[I].trimmed().isEmpty()) Names << Parts[I];
  const QDir Folder = D.directory();
  QStringList Result;
  for (const QString& N : Names) {
    // A plain name is taken relative to the dialog's folder, and a full path stays itself.
    // cleanPath resolves parts such as "..", so that the comparison with the selected paths below
    // can find repeats.
    const QString Path = QDir::cleanPath(Folder.absoluteFilePath(N));
    if (QFileInfo(Path).isFile() && !Result.contains(Path)) Result << Path;
  }
  for (const QString& C : Chosen)
    if (!Result.contains(C)) Result << C;
  return Result;
}

QString TDialogPrompts::ChooseFolder(const QString& Caption, const QString& Start) {
  return QFileDialog::getExistingDirectory(FParent, Caption, Start);
}

QString TDialogPrompts::ChoosePdf(const QString& Filter) {
  return QFileDialog::getOpenFileName(FParent, QString(), QString(), Filter);
}

// The font goes into a QFont with its style bits as single switches and comes back the same way. A
// cancelled dialog leaves Font untouched.
bool TDialogPrompts::ChooseFont(TFont& Font) {
  QFont Q(QString::fromStdString(Font.GetName()), Font.GetSize());
  Q.setBold(Font.GetStyle() & fsBold);
  Q.setItalic(Font.GetStyle() & fsItalic);
  Q.setUnderline(Font.GetStyle() & fsUnderline);
  Q.setStrikeOut(Font.GetStyle() & fsStrikeOut);
  bool Ok = false;
  const QFont R = QFontDialog::getFont(&Ok, Q, FParent);
  if (!Ok) return false;
  Font.SetName(R.family().toStdString());
  // Qt reports a point size of -1 for a font sized in pixels; the earlier size is kept then.
  Font.SetSize(R.pointSize() > 0 ? R.pointSize() : Font.GetSize());
  Font.SetStyle((R.bold() ? fsBold : 0) | (R.italic() ? fsItalic : 0) |
                (R.underline() ? fsUnderline : 0) | (R.strikeOut() ? fsStrikeOut : 0));
  return true;
}

void TDialogPrompts::OpenFolder(const QString& Folder) {
  std::string Problem;
  if (!TryOpenFolder(Folder, Problem))
    ShowMessage(QString::fromStdString(Problem), TMessageKind::Warning);
}

bool TDialogPrompts::TryOpenFolder(const QString& Folder, std::string& Problem) {
  // xdg-open tells whether a program took the folder; a desktop service that only
  // starts it would report success whatever happens next.
  return ShellOpenFolder(Folder.toStdString(), Problem);
}

// ---------------------------------------------------------------- batch host

// The batch run's view of the window: the log window, the prompts and the pauses.
class TMainWindow::THost : public TBatchHost {
 public:
  explicit THost(TMainWindow& W) : FW(W) {}
  void LogClear() override { FW.FLog->Clear(); }
  void LogShow() override {
    FW.FLog->show();
    FW.FLog->raise();
  }
  void LogClose() override { FW.FLog->hide(); }
  void LogWrite(const std::string& Text, TColor Color, bool Bold) override {
    FW.FLog->Write(Q(Text), Color, Bold);
    // The run is started on the window's thread by ClickAction, so pending events are handled
    // here; otherwise the log might not be painted until the run ends. These events can include
    // the user's clicks, so code reached from them must expect a run in progress, as ClickAction
    // and closeEvent do with Busy().
    QCoreApplication::processEvents();
  }
  void LogSetStatus(const std::string& Text, TColor Color) override {
    FW.FLog->SetStatus(Q(Text), Color);
  }
  void SetBusy(bool Busy) override { FW.SetBusy(Busy); }
  bool AskPassword(const std::string& FileName, std::string& Password) override {
    // The placeholder is replaced after translation, so a translated text has to keep %s where the
    // file name belongs.
    QString Prompt = FW.T("The PDF file %s is encrypted. Please enter the password:");
    Prompt.replace("%s", Q(FileName));
    QString Typed;
    if (!FW.FPrompts->AskPassword(FW.T("Enter the password"), Prompt, Typed)) return false;
    Password = S(Typed);
    return true;
  }
  bool AskYesNo(const std::string& Text) override { return FW.FPrompts->AskYesNo(Q(Text)); }
  void ShowMessage(const std::string& Text, TMessageKind Kind) override {
    FW.FPrompts->ShowMessage(Q(Text), Kind);
  }
  void Pause(int Ms) override { FW.FPrompts->Pause(Ms); }
  void ProcessMessages() override { QCoreApplication::processEvents(); }
  std::string TimeText() override { return S(QTime::currentTime().toString("HH:mm:ss")); }
  void OpenFolder(const std::string& Folder) override { FW.FPrompts->OpenFolder(Q(Folder)); }
  bool TryOpenFolder(const std::string& Folder, std::string& Problem) override {
    return FW.FPrompts->TryOpenFolder(Q(Folder), Problem);
  }
  void ShowFirstSection() override { FW.ShowSection(secConversion); }

 private:
  // In this class FW is the window; in the window's own methods the same name is the group of
  // widgets, as in FW.OutDir.
  TMainWindow& FW;
};

// ---------------------------------------------------------------- start-up

TMainWindow::TMainWindow(const TStartupPaths& Paths, TUserPrompts* Prompts) {
  // Without prompts from the caller the window makes its own dialogs and owns them. Prompts passed
  // in stay the caller's: FPrompts just points to them, so they must live as long as the window
  // uses them.
  if (!Prompts) {
    FOwnPrompts = std::make_unique<TDialogPrompts>(this);
    Prompts = FOwnPrompts.get();
  }
  FPrompts = Prompts;
  // FBatch is constructed from *FHost, so the host must exist first; FOutput gets the same host.
  FHost = std::make_unique<THost>(*this);
  FOutput.Host = FHost.get();
  FBatch = std::make_unique<TBatchRun>(*FHost, FTable, FOutput, FBatchDoc);
  FBatch->SetProgramFolder(Paths.ProgramFolder);
  FBatchDoc.OnPassword = [this](TkvObject* Sender, std::string& Pw, bool& Continue, int32_t Tries) {
    FBatch->PasswordEvent(Sender, Pw, Continue, Tries);
  };
  setObjectName("MainWindow");
  setAcceptDrops(true);
  FLog = new TLogWindow(this);
  FLog->OnOpenFolder = [this] { FPrompts->OpenFolder(Q(FOutput.OutputFolder)); };
  FAbout = new TAboutWindow(this);
  FUpdate = new TUpdateWindow(this);
  // The document component's settings dialog and clipboard come from this program's Qt.
  RegisterPDFComponentDesktop();
  // Widgets before start-up: Startup writes to the language list, the output folder box and the
  // status panels, which BuildWindow creates. Startup may also show a message and stop early,
  // leaving a window that is built but not set up.
  BuildWindow();
  Startup(Paths);
}

// The destructor stands here, after THost is defined, since deleting an object through a
// unique_ptr needs its complete type.
TMainWindow::~TMainWindow() = default;

// The steps depend on each other: the table is loaded first, so that the messages of the later
// steps can go through T(); the settings follow, as they name the language and the output folder;
// the interface is translated and the first section shown last. When the settings or the folder
// fail, FStartupFailed is set and the rest is skipped; showEvent then starts no update check and
// closeEvent saves nothing.
void TMainWindow::Startup(const TStartupPaths& Paths) {
  // The translation table: a damaged one leaves the program in English.
  std::string Problem;
  if (!FTable.LoadFromFile(Paths.ProgramFolder + "/transl.dt", Problem)) {
    FStartupLog.push_back("transl.dt: " + Problem + "; using English");
    qWarning("%s", FStartupLog.back().c_str());
  }
  // Entries are in the table's order, so an index in this list is also a language index;
  // ChooseLanguage relies on that. With no table the list stays empty.
  for (const std::string& N : FTable.LanguageNames()) FW.Language->addItem(Q(N));
  FLangCode = "en";
  FTable.SetSelected(0);
  // The saved settings.
  FSettings = std::make_unique<TSettingsFile>(Paths.ConfigFolder);
  if (!FSettings->Open()) {
    FPrompts->ShowMessage(T("Make sure you have the rights to write to Registry.") + " " +
                              T("Then restart the program."),
                          TMessageKind::Information);
    FStartupFailed = true;
    return;
  }
  if (FSettings->HasLang()) FLangCode = FSettings->Lang();
  if (FSettings->HasOutDir()) FOutput.OutputFolder = FSettings->OutDir();
  FUpdate->ProductAddress = Q(FSettings->UpdateAddress());
  // A saved code that the table does not have leaves the first language selected. FLangCode still
  // holds the saved code then, and SaveSettings writes it back unless the user chooses another
  // language.
  if (const int I = FTable.IndexOfCode(FLangCode); I >= 0) FTable.SetSelected(I);
  // Setting the index in code does not emit activated, so ChooseLanguage is not run from here; the
  // texts are set once by TranslateInterface below.
  if (FTable.LanguageCount() > 0) FW.Language->setCurrentIndex(FTable.GetSelected());
  // The default output folder.
  FDefaultOutDir = Paths.DocumentsFolder + "/" + kTitle;
  std::error_code Ec;
  // create_directories also returns false for a folder that already exists, so the result is
  // judged by is_directory. The error_code forms are used so that a failure ends in the message
  // below and not in an exception.
  fs::create_directories(FDefaultOutDir, Ec);
  if (!fs::is_directory(FDefaultOutDir, Ec)) {
    FPrompts->ShowMessage(T("Could not create output directory:") + "\n" + Q(FDefaultOutDir),
                          TMessageKind::Information);
    FStartupFailed = true;
    return;
  }
  // No saved folder, or an empty one, means the default folder. The box and FOutput are kept
  // equal, because ClickAction takes the folder from the box and UpdateStatusBar from FOutput.
  if (FOutput.OutputFolder.empty()) FOutput.OutputFolder = FDefaultOutDir;
  FW.OutDir->setText(Q(FOutput.OutputFolder));
  TranslateInterface(true);
  // The order of these calls matters: ShowSection fills the list of pages that ChooseOperation
  // searches, and it also writes the section's title to the third status panel, which the line
  // after ChooseOperation replaces.
  ShowSection(secConversion);
  ChooseOperation(pgMergePDF);
  FStatus[2]->setText(T("No file selected"));
  UpdateStatusBar();
}

QString TMainWindow::T(const std::string& Key) const { return Q(FTable.TranslateText(Key)); }

// Registers a text for translation: the setter runs at once with the English key and is kept in
// FTexts, where TranslateInterface calls it again with the translated text. An entry pushed to
// FTexts directly with an empty key gets an empty string and makes its own text, as is needed when
// a text has several parts or depends on a state; it is not run before the first
// TranslateInterface. A widget captured by a setter must stay alive as long as the setters are
// called.
void TMainWindow::Text(const std::string& Key, std::function<void(const QString&)> Set) {
  Set(Q(Key));
  FTexts.push_back({Key, std::move(Set)});
}

// ---------------------------------------------------------------- building

namespace {
QLabel* NewLabel(QWidget* P) { return new QLabel(P); }

// A drop-down that reads its entries again each time it is opened (the files of a folder
// that the runs write into).
class TRereadingComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnOpen;
  void showPopup() override {
    if (OnOpen) OnOpen();
    QComboBox::showPopup();
  }
};
}  // namespace

// Lays the window out in three columns: the section list, the stack of section pages and the
// operation area. BuildPreferences comes after the preview pane but before the print page, so its
// zoom handler tests both pointers. BuildPages needs FPageStack and therefore comes late. The
// texts stay English until Startup translates them.
void TMainWindow::BuildWindow() {
  resize(980, 640);
  BuildMenus();
  auto* Central = new QWidget(this);
  auto* Row = new QHBoxLayout(Central);
  FSections = new QListWidget(Central);
  FSections->setObjectName("Sections");
  FSections->setFixedWidth(150);
  // The row of an entry is passed to ShowSection as the section number, so this order must match
  // the sec constants; Exit, the last row, closes the window instead of showing a page.
  for (const char* Title : {"Conversion", "Modification", "Preferences", "Print", "Exit"}) {
    auto* Item = new QListWidgetItem(Q(Title), FSections);
    Text(Title, [Item](const QString& V) { Item->setText(V); });
  }
  connect(FSections, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* I) { ShowSection(FSections->row(I)); });
  Row->addWidget(FSections);

  // Sections.
  FSectionStack = new QStackedWidget(Central);
  // Conversion: the file list and the preview.
  FConversionSection = new QWidget(FSectionStack);
  {
    auto* L = new QVBoxLayout(FConversionSection);
    auto* Group = new QGroupBox(FConversionSection);
    Text("Files", [Group](const QString& V) { Group->setTitle(V); });
    auto* GL = new QVBoxLayout(Group);
    FDropArea = new QWidget(Group);
    auto* DL = new QVBoxLayout(FDropArea);
    auto* DropText = NewLabel(FDropArea);
    DropText->setAlignment(Qt::AlignCenter);
    Text("Drag and drop Files Here", [DropText](const QString& V) { DropText->setText(V); });
    auto* Select = new QPushButton(FDropArea);
    Select->setObjectName("SelectFiles");
    Text("Or Select Files", [Select](const QString& V) { Select->setText(V); });
    connect(Select, &QPushButton::clicked, this, [this] { AddFilesFromDialog(); });
    auto* Info = NewLabel(FDropArea);
    Info->setObjectName("InfoText");
    Info->setWordWrap(true);
    // The text has a placeholder and two translated parts, so its setter ignores the argument and
    // builds the whole text itself. The %s becomes the list of accepted extensions.
    FTexts.push_back({"", [this, Info](const QString&) {
                        QString First = T("Add your source files (%s) on this page.");
                        First.replace("%s", kExtensions);
                        Info->setText(
                            First + "\n\n" +
                            T("If you want to modify or convert PDF document, then add PDF "
                              "files. If you want to convert images to PDF, then add only "
                              "images."));
                      }});
    DL->addWidget(DropText);
    DL->addWidget(Select, 0, Qt::AlignCenter);
    DL->addWidget(Info);
    FFiles = new QListWidget(Group);
    FFiles->setObjectName("FileList");
    FFiles->setIconSize(QSize(32, 32));
    // Selecting an entry, by click or from code, shows its path in the status bar and its preview.
    // Row is -1 when nothing is selected; RemoveSelectedFile uses that to clear the selection
    // without starting a preview. UserRole holds the full path, while the entry's own text is just
    // the file name.
    connect(FFiles, &QListWidget::currentRowChanged, this, [this](int Row) {
      if (Row >= 0)
        FStatus[2]->setText(T("Selected file:") + " " +
                            FFiles->item(Row)->data(Qt::UserRole).toString());
      if (Row >= 0 && FPreview) {
        // The preview group hidden when an entry was removed comes back with the next one.
        FPreview->show();
        // Done once, at the first selection that finds enough height, so that a divider the user
        // moves later stays where it is. With a total of 560 pixels the list gets 160 and the
        // preview 400. At 320 or less nothing is set and the next selection tries again.
        if (!FPreviewSized) {
          const QList<int> Sizes = FConversionSplit->sizes();
          const int Total = Sizes.size() == 2 ? Sizes[0] + Sizes[1] : 0;
          if (Total > 320) {
            FConversionSplit->setSizes({160, Total - 160});
            FPreviewSized = true;
          }
        }
        FPreview->ShowPreview(FFiles->item(Row)->data(Qt::UserRole).toString());
      }
    });
    auto* Bar = new QHBoxLayout();
    const char* Buttons[] = {"Add...", "Remove", "Up", "Down"};
    for (int I = 0; I < 4; ++I) {
      auto* B = new QPushButton(Group);
      B->setObjectName(QString("FileButton%1").arg(I));
      Text(Buttons[I], [B](const QString& V) { B->setText(V); });
      connect(B, &QPushButton::clicked, this, [this, I] {
        if (I == 0)
          AddFilesFromDialog();
        else if (I == 1)
          RemoveSelectedFile();
        else
          MoveSelectedFile(I == 2 ? -1 : 1);
        UpdateStatusBar();
      });
      Bar->addWidget(B);
    }
    GL->addWidget(FDropArea);
    GL->addWidget(FFiles, 1);
    GL->addLayout(Bar);
    FPreview = new TPreviewPane(FConversionSection);
    Text("Preview", [this](const QString& V) { FPreview->setTitle(V); });
    FPreview->OnAskPassword = [this](const QString& FileName, QString& Password) {
      QString Prompt = T("The PDF file %s is encrypted. Please enter the password:");
      Prompt.replace("%s", FileName);
      return FPrompts->AskPassword(T("Enter the password"), Prompt, Password);
    };
    FPreview->OnError = [this](const QString& Text) {
      FPrompts->ShowMessage(Text, TMessageKind::Error);
    };
    // The file list over the preview, the line between them dragged at will; a shown
    // preview takes all but 160 pixels of the height.
    FConversionSplit = new QSplitter(Qt::Vertical, FConversionSection);
    FConversionSplit->setObjectName("ConversionSplit");
    FConversionSplit->setChildrenCollapsible(false);
    FConversionSplit->addWidget(Group);
    FConversionSplit->addWidget(FPreview);
    FConversionSplit->setStretchFactor(0, 0);
    FConversionSplit->setStretchFactor(1, 1);
    L->addWidget(FConversionSplit);
    FFiles->hide();
  }
  // The pages join the stack in the order Conversion, Modification, Preferences, Print, because
  // ShowSection uses the section number as the stack index.
  FSectionStack->addWidget(FConversionSection);
  // Modification: the chooser of a processed file.
  FModificationSection = BuildChooser();
  FSectionStack->addWidget(FModificationSection);
  FSectionStack->addWidget(BuildPreferences());
  FSectionStack->addWidget(BuildPrintPage());
  Row->addWidget(FSectionStack, 2);

  // The operation list and the operation pages.
  FOperationArea = new QWidget(Central);
  {
    auto* L = new QVBoxLayout(FOperationArea);
    auto* Head = NewLabel(FOperationArea);
    Text("Available Operations", [Head](const QString& V) { Head->setText(V); });
    FOperationList = new QComboBox(FOperationArea);
    FOperationList->setObjectName("OperationList");
    // activated comes from the user's choice alone, so filling the list or setting its index in
    // code does not come back here. The index is translated through FListPages, as the
    // Modification section lists fewer pages than Conversion.
    connect(FOperationList, QOverload<int>::of(&QComboBox::activated), this, [this](int I) {
      if (I >= 0 && I < static_cast<int>(FListPages.size()))
        ShowOperationPage(FListPages[static_cast<size_t>(I)]);
    });
    FPageStack = new QStackedWidget(FOperationArea);
    L->addWidget(Head);
    L->addWidget(FOperationList);
    L->addWidget(FPageStack, 1);
  }
  BuildPages();
  Row->addWidget(FOperationArea, 3);
  setCentralWidget(Central);

  // Status bar: input files, output files, selected file.
  for (int I = 0; I < 3; ++I) {
    FStatus[I] = new QLabel(this);
    FStatus[I]->setObjectName(QString("StatusPanel%1").arg(I));
    FStatus[I]->setAutoFillBackground(true);
    QPalette P = FStatus[I]->palette();
    P.setColor(QPalette::Window, QColor(0xF5, 0xF6, 0xF7));
    FStatus[I]->setPalette(P);
    statusBar()->addWidget(FStatus[I], I == 2 ? 1 : 0);
  }
}

void TMainWindow::BuildMenus() {
  QMenu* File = menuBar()->addMenu("File");
  Text("File", [File](const QString& V) { File->setTitle(V); });
  QAction* Add = File->addAction("Add File(s)...");
  Text("Add File(s)...", [Add](const QString& V) { Add->setText(V); });
  connect(Add, &QAction::triggered, this, [this] {
    ShowSection(secConversion);
    // Lets the switched section be painted before the file dialog opens on top and takes over the
    // event loop.
    QCoreApplication::processEvents();
    AddFilesFromDialog();
  });
  QAction* Modify = File->addAction("Modify...");
  Text("Modify...", [Modify](const QString& V) { Modify->setText(V); });
  connect(Modify, &QAction::triggered, this, [this] { ShowSection(secModification); });
  QAction* Configure = File->addAction("Configure...");
  Text("Configure...", [Configure](const QString& V) { Configure->setText(V); });
  connect(Configure, &QAction::triggered, this, [this] { ShowSection(secPreferences); });
  QAction* Print = File->addAction("Print...");
  // The key is "Print", the same entry the section list uses, and the dots are added after
  // translation, so the table needs no text of its own for this entry.
  Text("Print", [Print](const QString& V) { Print->setText(V + "..."); });
  connect(Print, &QAction::triggered, this, [this] { ShowSection(secPrint); });
  QAction* Reset = File->addAction("Reset");
  Text("Reset", [Reset](const QString& V) { Reset->setText(V); });
  connect(Reset, &QAction::triggered, this, [this] { ResetPreferences(); });
  File->addSeparator();
  QAction* Exit = File->addAction("Exit");
  Text("Exit", [Exit](const QString& V) { Exit->setText(V); });
  connect(Exit, &QAction::triggered, this, [this] { close(); });

  QMenu* Ops = menuBar()->addMenu("Tools");
  Text("Tools", [Ops](const QString& V) { Ops->setTitle(V); });
  for (int P = 1; P <= kOperationPageCount; ++P) {
    QAction* A = Ops->addAction(OperationPageTitle(P));
    Text(OperationPageTitle(P), [A](const QString& V) { A->setText(V); });
    connect(A, &QAction::triggered, this, [this, P] {
      // The Tools menu offers all pages, but the Modification list holds just eight, and
      // Preferences and Print have no operations, so ChooseOperation could refuse the page there.
      // Switching to Conversion first fills the list with all pages.
      if (FSection != secConversion) ShowSection(secConversion);
      ChooseOperation(P);
    });
    FOperationActions.push_back(A);
  }

  QMenu* Help = menuBar()->addMenu("Help");
  Text("Help", [Help](const QString& V) { Help->setTitle(V); });
  // The online help and the home page open the addresses set in the settings file through
  // the desktop's opener; with none set, the user is told so and nothing is opened.
  for (const bool IsHelp : {true, false}) {
    const char* Name = IsHelp ? "Help" : "Home Page";
    QAction* A = Help->addAction(Name);
    A->setObjectName(IsHelp ? "HelpAction" : "HomePageAction");
    Text(Name, [A](const QString& V) { A->setText(V); });
    connect(A, &QAction::triggered, this, [this, IsHelp] {
      // FSettings is empty until Startup creates it, and the menu is built earlier, so the pointer
      // is tested. The address is read at the click, not when the menu is built.
      const std::string Address = !FSettings             ? std::string()
                                  : IsHelp ? FSettings->HelpAddress()
                                           : FSettings->HomePageAddress();
      if (Address.empty()) {
        FPrompts->ShowMessage(T(IsHelp ? "No help page is configured."
                                       : "No home page is configured."),
                              TMessageKind::Information);
        return;
      }
      FPrompts->OpenUrl(Q(Address));
    });
  }
  FUpdateAction = Help->addAction("Check for updates...");
  Text("Check for updates...", [this](const QString& V) { FUpdateAction->setText(V); });
  connect(FUpdateAction, &QAction::triggered, this,
          [this] { FUpdate->StartCheck(FTable, *FPrompts, false); });
  FAboutAction = Help->addAction("About");
  Text("About", [this](const QString& V) { FAboutAction->setText(V); });
  connect(FAboutAction, &QAction::triggered, this, [this] {
    FAbout->Translate(FTable);
    FAbout->exec();
  });
}

// The list holds file names with full paths as data; its first entry is a placeholder with no
// path, which the handler ignores. A PDF picked from another folder goes through
// ChooseProcessedFile too and so joins the list. ReadOptions takes the chosen path from the list's
// current data.
QWidget* TMainWindow::BuildChooser() {
  auto* W = new QWidget(this);
  auto* L = new QVBoxLayout(W);
  FChooserHeading = NewLabel(W);
  auto* Chooser = new TRereadingComboBox(W);
  // The output files as they are when the list is opened: a run in this section writes
  // its file into the output folder, and that is the file to choose next.
  Chooser->OnOpen = [this] { RefreshChooser(true); };
  FW.Chooser = Chooser;
  FW.Chooser->setObjectName("ProcessedFiles");
  connect(FW.Chooser, QOverload<int>::of(&QComboBox::activated), this, [this](int I) {
    const QString P = FW.Chooser->itemData(I).toString();
    if (!P.isEmpty()) ChooseProcessedFile(P);
  });
  auto* Label = NewLabel(W);
  Text("Choose from output files", [Label](const QString& V) { Label->setText(V); });
  auto* Other = new QPushButton(W);
  Text("Load PDF from another directory...", [Other](const QString& V) { Other->setText(V); });
  connect(Other, &QPushButton::clicked, this, [this] {
    const QString F = FPrompts->ChoosePdf("PDF Files (*.PDF *.pdf)");
    if (!F.isEmpty()) ChooseProcessedFile(F);
  });
  L->addWidget(FChooserHeading);
  L->addWidget(Label);
  L->addWidget(FW.Chooser);
  L->addWidget(Other);
  L->addStretch(1);
  return W;
}

// The print page reaches the rest of the window through these hooks: its questions and errors go
// to FPrompts, its status to the third panel of the status bar and its progress to the log window
// shared with the batch runs.
QWidget* TMainWindow::BuildPrintPage() {
  FPrintPage = new TPrintPage(this);
  FPrintPage->OnChoosePdf = [this](const QString& Filter) { return FPrompts->ChoosePdf(Filter); };
  FPrintPage->OnChoosePrinter = [this](const QStringList& Printers, const QString& Current) {
    return FPrompts->ChoosePrinter(Printers, Current);
  };
  FPrintPage->OnAskPassword = [this](const QString& FileName, QString& Password) {
    QString Prompt = T("The PDF file %s is encrypted. Please enter the password:");
    Prompt.replace("%s", FileName);
    return FPrompts->AskPassword(T("Enter the password"), Prompt, Password);
  };
  FPrintPage->OnError = [this](const QString& Text) {
    FPrompts->ShowMessage(Text, TMessageKind::Error);
  };
  FPrintPage->OnStatus = [this](const QString& Text) { FStatus[2]->setText(Text); };
  // A print run writes to the log window as a batch run does.
  FPrintPage->OnLogStart = [this] {
    FLog->Clear();
    FLog->show();
    FLog->Write(QTime::currentTime().toString("HH:mm:ss") + " - ", clNavy, false);
  };
  FPrintPage->OnLog = [this](const QString& Text, TColor Color, bool Bold) {
    FLog->Write(Text, Color, Bold);
    QCoreApplication::processEvents();
  };
  FPrintPage->OnLogEnd = [this](const QString& Status, TColor Color) {
    FLog->Write(Status, Color, true);
    FLog->SetStatus("  " + Status, Color);
  };
  return FPrintPage;
}

// FW.OutDir and FW.Language are filled by Startup. The other fields get their defaults here, the
// same values that ResetPreferences sets again, so a changed default has to be changed in both
// places.
QWidget* TMainWindow::BuildPreferences() {
  auto* W = new QWidget(this);
  auto* L = new QVBoxLayout(W);
  auto* Intro = NewLabel(W);
  Intro->setWordWrap(true);
  L->addWidget(Intro);
  FTexts.push_back({"", [this, Intro](const QString&) {
                      Intro->setText(
                          T("Configure the program on this page.  Set the PDF processing "
                            "options and viewing preferences.") +
                          "\n\n" + T("To reset options to default values, click this button:"));
                    }});
  auto* Reset = new QPushButton(W);
  Reset->setObjectName("ResetButton");
  Text("Reset", [Reset](const QString& V) { Reset->setText(V); });
  connect(Reset, &QPushButton::clicked, this, [this] { ResetPreferences(); });
  L->addWidget(Reset, 0, Qt::AlignLeft);
  auto* Form = new QFormLayout();
  auto Row = [&](const char* Key, QWidget* Field) {
    auto* Lab = NewLabel(W);
    Text(Key, [Lab](const QString& V) { Lab->setText(V); });
    Form->addRow(Lab, Field);
  };
  auto* DirRow = new QWidget(W);
  auto* DirL = new QHBoxLayout(DirRow);
  DirL->setContentsMargins(0, 0, 0, 0);
  FW.OutDir = new QLineEdit(DirRow);
  FW.OutDir->setReadOnly(true);
  auto* Browse = new QPushButton("...", DirRow);
  Browse->setObjectName("BrowseOutDir");
  connect(Browse, &QPushButton::clicked, this, [this] {
    const QString F = FPrompts->ChooseFolder(T("Select output directory"), FW.OutDir->text());
    // A cancelled dialog gives an empty string and keeps the folder. FOutput is set along with the
    // box because UpdateStatusBar counts the files of FOutput.OutputFolder.
    if (!F.isEmpty()) FW.OutDir->setText(F);
    FOutput.OutputFolder = S(FW.OutDir->text());
    UpdateStatusBar();
  });
  auto* OpenDir = new QPushButton(DirRow);
  OpenDir->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  connect(OpenDir, &QPushButton::clicked, this,
          [this] { FPrompts->OpenFolder(Q(FOutput.OutputFolder)); });
  DirL->addWidget(FW.OutDir, 1);
  DirL->addWidget(Browse);
  DirL->addWidget(OpenDir);
  Row("Output directory:", DirRow);
  FW.Prefix = new QComboBox(W);
  FW.Prefix->setEditable(true);
  // The first entry stands for no prefix, and the list is editable, so another prefix can be
  // typed. Index 1, "new_", is the default.
  FW.Prefix->addItems({"", "new_", "edited_", "modified_", "altered_"});
  FW.Prefix->setCurrentIndex(1);
  Row("Output file prefix:", FW.Prefix);
  FW.AskOverwrite = new QCheckBox(W);
  FW.AskOverwrite->setChecked(true);
  Text("Ask before overwriting an existing file",
       [this](const QString& V) { FW.AskOverwrite->setText(V); });
  connect(FW.AskOverwrite, &QCheckBox::toggled, this,
          [this](bool On) { FOutput.AskBeforeOverwriting = On; });
  Form->addRow(FW.AskOverwrite);
  FW.OpenOutputFolder = new QCheckBox(W);
  FW.OpenOutputFolder->setChecked(true);
  Text("Open the output folder automatically if the operation is successful",
       [this](const QString& V) { FW.OpenOutputFolder->setText(V); });
  Form->addRow(FW.OpenOutputFolder);
  FW.Language = new QComboBox(W);
  FW.Language->setObjectName("Language");
  connect(FW.Language, QOverload<int>::of(&QComboBox::activated), this,
          [this](int I) { ChooseLanguage(I); });
  Row("Language:", FW.Language);
  FW.ZoomMode = new QComboBox(W);
  FW.ZoomMode->addItems({"Fit width", "Fit page", "Original size"});
  Row("Preview fit mode:", FW.ZoomMode);
  // Both viewers (the preview and the Print section's) follow the preview fit mode.
  connect(FW.ZoomMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int I) {
    // The positions match the entries of the list: 0 is fit width, 1 fit page, 2 original size.
    // Any other index, such as -1 for a list without a choice, is ignored. The handler is
    // connected after the entries were added, so filling the list does not run it.
    const TkvStdZoomType Types[] = {sztFitWidth, sztFitPage, sztActualSize};
    if (I < 0 || I > 2) return;
    for (TkvPDFViewer* V :
         {FPreview ? FPreview->PdfViewer() : nullptr, FPrintPage ? FPrintPage->Viewer() : nullptr})
      if (V) V->SetZoomType(Types[I]);
    // The preview starts every file at this zoom.
    if (FPreview) FPreview->SetZoomType(Types[I]);
  });
  FW.PageUnits = new QComboBox(W);
  FW.PageUnits->addItems({"Pixels", "Points", "Inches", "Millimeters"});
  Row("Page units:", FW.PageUnits);
  for (QComboBox* C : {FW.ZoomMode, FW.PageUnits}) {
    // The English entries are remembered now, before any translation. Reading them from the list
    // later would give texts of the current language, which need not be keys of the table.
    // setItemText keeps the chosen index, where refilling the list would lose it.
    std::vector<std::string> Keys;
    for (int I = 0; I < C->count(); ++I) Keys.push_back(S(C->itemText(I)));
    FTexts.push_back({"", [this, C, Keys](const QString&) {
                        for (int I = 0; I < C->count(); ++I)
                          C->setItemText(I, T(Keys[static_cast<size_t>(I)]));
                      }});
  }
  L->addLayout(Form);
  L->addStretch(1);
  return W;
}

// ---------------------------------------------------------------- operation pages

void TMainWindow::BuildPages() {
  // The pages share one build: title, form body, action button. They are numbered from 1, so page
  // P is stored at P - 1. The lambdas below add rows to the current page's form and register their
  // texts; they capture by reference and live for one turn of the loop, so anything connected to a
  // signal must capture its pointers by value instead.
  FPages.resize(kOperationPageCount);
  for (int P = 1; P <= kOperationPageCount; ++P) {
    auto* W = new QWidget(FPageStack);
    W->setObjectName(QString("Page%1").arg(P));
    auto* L = new QVBoxLayout(W);
    auto* Title = NewLabel(W);
    QFont F = Title->font();
    F.setBold(true);
    F.setPointSize(F.pointSize() + 3);
    Title->setFont(F);
    // The page that both splits and merges is named after its chosen radio button, so its title is
    // set by its own entry further down.
    if (P != pgSplitMerge)
      Text(OperationPageTitle(P), [Title](const QString& V) { Title->setText(V); });
    L->addWidget(Title);
    auto* Body = new QWidget(W);
    auto* Form = new QFormLayout(Body);
    L->addWidget(Body);
    L->addStretch(1);
    auto* Action = new QPushButton(W);
    Action->setObjectName(QString("Action%1").arg(P));
    L->addWidget(Action, 0, Qt::AlignLeft);
    FPages[static_cast<size_t>(P - 1)] = {W, Action};
    FPageStack->addWidget(W);

    auto Label = [&](const char* Key) {
      auto* Lab = NewLabel(Body);
      Lab->setWordWrap(true);
      Text(Key, [Lab](const QString& V) { Lab->setText(V); });
      return Lab;
    };
    auto Edit = [&](const char* Key) {
      auto* E = new QLineEdit(Body);
      Form->addRow(Label(Key), E);
      return E;
    };
    auto Example = [&](const char* Sample) {
      auto* Lab = NewLabel(Body);
      const std::string S2 = Sample;
      Text("Example:", [Lab, S2](const QString& V) { Lab->setText(V + Q(S2)); });
      Form->addRow(Lab);
      return Lab;
    };
    auto Radio = [&](const char* Key) {
      auto* R = new QRadioButton(Body);
      Text(Key, [R](const QString& V) { R->setText(V); });
      return R;
    };
    // "Process all pages" / "Process only pages:" with an edit enabled by the second.
    auto AllOrOnly = [&](QRadioButton*& Only, QLineEdit*& Pages, const char* Sample,
                         const char* AllKey = "Process all pages",
                         const char* OnlyKey = "Process only pages:") {
      auto* All = Radio(AllKey);
      Only = Radio(OnlyKey);
      All->setChecked(true);
      auto* Group = new QButtonGroup(Body);
      Group->addButton(All);
      Group->addButton(Only);
      Form->addRow(All);
      Pages = new QLineEdit(Body);
      Form->addRow(Only, Pages);
      QLabel* Ex = Example(Sample);
      // Matches the preset "all pages" choice: no toggle has reached the handler yet, so the edit
      // and the example are disabled by hand.
      Pages->setEnabled(false);
      Ex->setEnabled(false);
      QLineEdit* PagesCopy = Pages;
      connect(Only, &QRadioButton::toggled, this, [PagesCopy, Ex](bool On) {
        PagesCopy->setEnabled(On);
        Ex->setEnabled(On);
      });
    };
    auto Spin = [&](const char* Key, int Min, int Max, int Value) {
      auto* Sp = new QSpinBox(Body);
      Sp->setRange(Min, Max);
      Sp->setValue(Value);
      Form->addRow(Label(Key), Sp);
      return Sp;
    };
    const char* ActionKey = "Convert";
    switch (P) {
      case pgPDFToImages: {
        FW.PiFormat = new QComboBox(Body);
        FW.PiFormat->addItems({"JPEG", "BMP", "EMF", "TIFF - Single Page", "TIFF - Multi Page"});
        Form->addRow(Label("Format:"), FW.PiFormat);
        FW.PiQuality = Spin("Quality (%):", 1, 100, 85);
        FW.PiDepth = new QComboBox(Body);
        Form->addRow(Label("Color Depth:"), FW.PiDepth);
        FW.PiDPI = Spin("Dots per Inch (DPI):", 1, 2400, 300);
        AllOrOnly(FW.PiOnly, FW.PiPages, " 1,2, 6-8");
        // The format decides which settings apply and which colour depths there are.
        auto Refill = [this](int Format) {
          FW.PiQuality->setEnabled(Format == 0);
          FW.PiDepth->setEnabled(Format <= 1);
          FW.PiDPI->setEnabled(Format != 2);
          // The depths differ by format, so the list is refilled: JPEG has 8 and 24 bit, BMP seven
          // depths, and for the other formats it stays empty, which makes ReadOptions pass an
          // empty depth. 24 bit is in both lists and is chosen after each refill, so an earlier
          // choice is lost when the format changes.
          FW.PiDepth->clear();
          if (Format == 0) FW.PiDepth->addItems({"8 bit", "24 bit"});
          if (Format == 1)
            FW.PiDepth->addItems(
                {"1 bit", "4 bit", "8 bit", "15 bit", "16 bit", "24 bit", "32 bit"});
          if (Format <= 1) FW.PiDepth->setCurrentText("24 bit");
        };
        connect(FW.PiFormat, &QComboBox::currentIndexChanged, this, Refill);
        // The entries were added before the handler was connected, so the first format's settings
        // are applied by hand.
        Refill(0);
        break;
      }
      case pgImagesToPDF: {
        FW.ImQuality = Spin("Quality (%):", 1, 100, 100);
        FW.ImDepth = new QComboBox(Body);
        FW.ImDepth->addItems(
            {"Device", "1 bit", "4 bit", "8 bit", "15 bit", "16 bit", "24 bit", "32 bit"});
        // Entry 6 is "24 bit", counting "Device" as 0. ReadOptions passes this position as a
        // number, so entries must not be reordered without the code that reads it.
        FW.ImDepth->setCurrentIndex(6);
        Form->addRow(Label("Color Depth:"), FW.ImDepth);
        auto* Layout = new QComboBox(Body);
        Layout->addItems({"1 column", "1 page", "2 columns"});
        Form->addRow(Label("Page Layout:"), Layout);
        FW.ImLayout = Layout;
        auto* Slide = new QCheckBox(Body);
        Text("Make full-screen slideshow", [Slide](const QString& V) { Slide->setText(V); });
        Form->addRow(Slide);
        FW.ImSlideshow = Slide;
        QSpinBox* Duration = Spin("Duration (sec):", 1, 3600, 5);
        Duration->setEnabled(false);
        FW.ImDuration = Duration;
        connect(Slide, &QCheckBox::toggled, Duration, &QWidget::setEnabled);
        FW.ImSeparate = new QCheckBox(Body);
        Text("Save as separate files", [this](const QString& V) { FW.ImSeparate->setText(V); });
        Form->addRow(FW.ImSeparate);
        break;
      }
      case pgExtractContent:
        FW.CoText = new QCheckBox(Body);
        FW.CoImages = new QCheckBox(Body);
        Text("Extract Text", [this](const QString& V) { FW.CoText->setText(V); });
        Text("Extract Images", [this](const QString& V) { FW.CoImages->setText(V); });
        FW.CoText->setChecked(true);
        FW.CoImages->setChecked(true);
        Form->addRow(FW.CoText);
        Form->addRow(FW.CoImages);
        AllOrOnly(FW.CoOnly, FW.CoPages, "1,2, 8-12");
        ActionKey = "Extract";
        break;
      case pgExtractImages:
        AllOrOnly(FW.EiOnly, FW.EiPages, "1,2, 8-12");
        ActionKey = "Extract";
        break;
      case pgPDFToWord: {
        AllOrOnly(FW.PwOnly, FW.PwPages, " 1, 3, 6-9");
        FW.PwUsePassword = new QCheckBox(Body);
        Text("Password:", [C = FW.PwUsePassword](const QString& V) { C->setText(V); });
        FW.PwPassword = new QLineEdit(Body);
        FW.PwPassword->setEchoMode(QLineEdit::Password);
        FW.PwPassword->setEnabled(false);
        Form->addRow(FW.PwUsePassword, FW.PwPassword);
        connect(FW.PwUsePassword, &QCheckBox::toggled, FW.PwPassword, &QLineEdit::setEnabled);
        FW.PwConversion = new QComboBox(Body);
        FW.PwConversion->addItems({"Exact (frames)", "Text flow"});
        Form->addRow(Label("Conversion"), FW.PwConversion);
        QCheckBox** Boxes[] = {&FW.PwTables, &FW.PwNoGraphics};
        const char* Keys[] = {"Recognize tables", "No graphics"};
        for (int I = 0; I < 2; ++I) {
          auto* C = new QCheckBox(Body);
          Text(Keys[I], [C](const QString& V) { C->setText(V); });
          Form->addRow(C);
          *Boxes[I] = C;
        }
        FW.PwTables->setChecked(true);
        break;
      }
      case pgWordToPDF:
        AllOrOnly(FW.WpOnly, FW.WpPages, "1,2, 8-12");
        break;
      case pgSplitMerge: {
        // The key is empty because the title depends on the radio button as well as on the
        // language. SmMerge is tested for null since this entry is registered before the button
        // exists.
        FTexts.push_back({"", [this, Title](const QString&) {
                            Title->setText(
                                T(FW.SmMerge && FW.SmMerge->isChecked() ? "Merge" : "Split"));
                          }});
        FW.SmMerge = Radio("Merge PDF");
        FW.SmEqual = Radio("Split to equal parts:");
        FW.SmList = Radio("Specify the splitting pages:");
        FW.SmMerge->setChecked(true);
        auto* Group = new QButtonGroup(Body);
        for (auto* R : {FW.SmMerge, FW.SmEqual, FW.SmList}) Group->addButton(R);
        Form->addRow(FW.SmMerge);
        FW.SmParts = new QSpinBox(Body);
        FW.SmParts->setRange(1, 1000);
        FW.SmParts->setValue(2);
        Form->addRow(FW.SmEqual, FW.SmParts);
        Form->addRow(Label("files"));
        FW.SmList_ = new QLineEdit(Body);
        Form->addRow(FW.SmList, FW.SmList_);
        Example(" 4, 7, 12");
        Form->addRow(
            Label("PDF will be divided onto 4 files:  File1: pages from 1 to 3. File2: pages "
                  "from 4 to 6. File3: pages from 7 to 11. File4: pages from 12 to end."));
        // Switching toggles two buttons, so this runs twice for one click. It reads the buttons
        // instead of the signal's argument, so the last run leaves the title, the caption and the
        // edits matching the new choice.
        auto Update = [this, Title, Action] {
          const bool M = FW.SmMerge->isChecked();
          Title->setText(T(M ? "Merge" : "Split"));
          Action->setText(T(M ? "Merge" : "Split"));
          FW.SmParts->setEnabled(FW.SmEqual->isChecked());
          FW.SmList_->setEnabled(FW.SmList->isChecked());
        };
        for (auto* R : {FW.SmMerge, FW.SmEqual, FW.SmList})
          connect(R, &QRadioButton::toggled, this, Update);
        FW.SmParts->setEnabled(false);
        FW.SmList_->setEnabled(false);
        ActionKey = nullptr;
        FTexts.push_back({"", [this, Action](const QString&) {
                            Action->setText(T(FW.SmMerge->isChecked() ? "Merge" : "Split"));
                          }});
        break;
      }
      case pgRotate:
        AllOrOnly(FW.RoOnly, FW.RoPages, " 1-3, 4");
        FW.RoAngle = new QComboBox(Body);
        FW.RoAngle->addItems({"90 degrees", "180 degrees", "270 degrees"});
        Form->addRow(Label("Angle:"), FW.RoAngle);
        FTexts.push_back({"", [this](const QString&) {
                            const char* K[] = {"90 degrees", "180 degrees", "270 degrees"};
                            for (int I = 0; I < 3; ++I) FW.RoAngle->setItemText(I, T(K[I]));
                          }});
        ActionKey = "Rotate";
        break;
      case pgCrop:
        AllOrOnly(FW.CrOnly, FW.CrPages, " 1-3, 4");
        Form->addRow(Label("Crop box position:"));
        FW.CrX = new QSpinBox(Body);
        FW.CrY = new QSpinBox(Body);
        for (QSpinBox* Sp : {FW.CrX, FW.CrY}) Sp->setRange(0, 100000);
        Form->addRow("X:", FW.CrX);
        Form->addRow("Y:", FW.CrY);
        FW.CrW = Spin("Width:", 0, 100000, 0);
        FW.CrH = Spin("Height:", 0, 100000, 0);
        ActionKey = "Crop";
        break;
      case pgExtractPages: {
        auto* All = Radio("Process all pages");
        FW.ExOnly = Radio("Process only pages:");
        All->setChecked(true);
        auto* Group = new QButtonGroup(Body);
        Group->addButton(All);
        Group->addButton(FW.ExOnly);
        Form->addRow(All);
        Form->addRow(FW.ExOnly);
        auto* PagesLabel = Label("Page(s):");
        FW.ExPages = new QLineEdit(Body);
        Form->addRow(PagesLabel, FW.ExPages);
        QLabel* Ex = Example(" 1, 2, 5");
        FW.ExMerge = new QCheckBox(Body);
        Text("Merge extracted pages into single file",
             [this](const QString& V) { FW.ExMerge->setText(V); });
        Form->addRow(FW.ExMerge);
        auto Enable = [this, PagesLabel, Ex](bool On) {
          for (QWidget* X : std::initializer_list<QWidget*>{PagesLabel, FW.ExPages, Ex, FW.ExMerge})
            X->setEnabled(On);
        };
        Enable(false);
        connect(FW.ExOnly, &QRadioButton::toggled, this, Enable);
        ActionKey = "Extract";
        break;
      }
      case pgRemovePages:
        FW.RmPages = Edit("Page(s):");
        Example(" 1-3, 5, 10");
        ActionKey = "Remove";
        break;
      case pgWatermark: {
        auto* Text1 = FW.WmText = Radio("Text Watermark");
        FW.WmImage = Radio("Image Watermark");
        Text1->setChecked(true);
        // Two choices share this page, and Qt treats radio buttons of one parent as a single
        // exclusive set. The button groups keep them apart: without them, choosing Vertical would
        // also clear the text or image choice.
        auto* TypeGroup = new QButtonGroup(Body);
        TypeGroup->addButton(Text1);
        TypeGroup->addButton(FW.WmImage);
        Form->addRow(Label("Type:"), Text1);
        Form->addRow(FW.WmImage);
        // The text or picture file, with the font button (text) or "..." (image).
        auto* EditRow = new QWidget(Body);
        auto* EditL = new QHBoxLayout(EditRow);
        EditL->setContentsMargins(0, 0, 0, 0);
        FW.WmEdit = new QLineEdit(EditRow);
        auto* FontButton = new QPushButton(EditRow);
        Text("Font", [FontButton](const QString& V) { FontButton->setText(V); });
        auto* Browse = new QPushButton("...", EditRow);
        Browse->setVisible(false);
        EditL->addWidget(FW.WmEdit, 1);
        EditL->addWidget(FontButton);
        EditL->addWidget(Browse);
        Form->addRow(EditRow);
        auto* Horizontal = Radio("Horizontal");
        FW.WmVertical = Radio("Vertical");
        Horizontal->setChecked(true);
        auto* WritingGroup = new QButtonGroup(Body);
        WritingGroup->addButton(Horizontal);
        WritingGroup->addButton(FW.WmVertical);
        Form->addRow(Label("Writing:"), Horizontal);
        Form->addRow(FW.WmVertical);
        FW.WmWidth = Spin("Width:", 0, 100000, 0);
        FW.WmHeight = Spin("Height:", 0, 100000, 0);
        // The size rows belong to image watermarks and start hidden, since the text type is
        // preset; the handler below swaps them with the writing rows.
        Form->setRowVisible(FW.WmWidth, false);
        Form->setRowVisible(FW.WmHeight, false);
        FW.WmPosition = new QComboBox(Body);
        FW.WmPosition->addItems(
            {"Custom", "Top Left", "Top Right", "Bottom Left", "Bottom Right", "Center"});
        Form->addRow(Label("Position:"), FW.WmPosition);
        FW.WmX = Spin("X:", -100000, 100000, 0);
        FW.WmY = Spin("Y:", -100000, 100000, 0);
        FW.WmPages = Edit("Pages:");
        // Each type keeps its own text in the edit.
        auto Other = std::make_shared<QString>();
        QFormLayout* F = Form;
        connect(FW.WmImage, &QRadioButton::toggled, this,
                [this, F, FontButton, Browse, Horizontal, Other](bool Image) {
                  // Swaps the edit's text with the one kept for the other type. With "Draft"
                  // typed, choosing image keeps "Draft" and at first shows an empty edit; choosing
                  // text again brings "Draft" back. Connecting to this one button is enough, as it
                  // is toggled on both changes. The shared pointer keeps the stored text alive
                  // between the calls.
                  const QString Kept = FW.WmEdit->text();
                  FW.WmEdit->setText(*Other);
                  *Other = Kept;
                  FontButton->setVisible(!Image);
                  Browse->setVisible(Image);
                  F->setRowVisible(Horizontal, !Image);
                  F->setRowVisible(FW.WmVertical, !Image);
                  F->setRowVisible(FW.WmWidth, Image);
                  F->setRowVisible(FW.WmHeight, Image);
                });
        connect(FW.WmPosition, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this](int I) {
                  // Entry 0 is "Custom", the one position that lets the coordinates be typed.
                  // Disabled boxes keep their values, and ReadOptions still reads them.
                  FW.WmX->setEnabled(I == 0);
                  FW.WmY->setEnabled(I == 0);
                });
        connect(FontButton, &QPushButton::clicked, this,
                [this] { FPrompts->ChooseFont(FW.WmFont); });
        connect(Browse, &QPushButton::clicked, this, [this] {
          const QString F2 =
              FPrompts->ChoosePicture("All (*.jpg;*.bmp;*.png;*.gif)|*.jpg;*.bmp;*.png;*.gif");
          if (F2.isEmpty()) return;
          // The file name is set before the picture is read, so it stays in the edit even when
          // loading throws; the size boxes then keep their earlier values. Sizes above the boxes'
          // range are limited to 100000.
          FW.WmEdit->setText(F2);
          // The picture's own size goes into the size boxes.
          try {
            TFileStream In(S(F2), fmOpenRead);
            TBitmap B;
            LoadPictureToBitmap(In, B);
            FW.WmWidth->setValue(B.GetWidth());
            FW.WmHeight->setValue(B.GetHeight());
          } catch (const std::exception&) {
          }
        });
        ActionKey = "Add";
        break;
      }
      case pgEncrypt: {
        FW.EnUser = Edit("User Password:");
        FW.EnOwner = Edit("Owner Password:");
        FW.EnUser->setEchoMode(QLineEdit::Password);
        FW.EnOwner->setEchoMode(QLineEdit::Password);
        Form->addRow(Label("Permissions"));
        const char* Names[] = {"Print",
                               "Modify",
                               "Copy",
                               "Annotation",
                               "Formfill",
                               "Access ability",
                               "Document assembly",
                               "High resolution printing"};
        // The position of a box is its index in TBatchOptions::Permissions, so the order of these
        // names must stay in step with the code that reads them.
        for (int I = 0; I < 8; ++I) {
          FW.EnPerm[I] = new QCheckBox(Body);
          QCheckBox* C = FW.EnPerm[I];
          Text(Names[I], [C](const QString& V) { C->setText(V); });
          Form->addRow(C);
        }
        ActionKey = "Encrypt";
        break;
      }
      case pgDecrypt:
        Form->addRow(Label("Click button to decrypt input PDF file(s):"));
        ActionKey = "Decrypt";
        break;
      case pgMetadata: {
        const char* Keys[] = {"Title",   "Author",      "Subject:", "Keywords",
                              "Creator", "Creat. date", "Mod. date"};
        // ReadOptions copies these edits by position into title, author, subject, keywords,
        // creator, creation date and modification date, so Keys must keep this order.
        for (int I = 0; I < 7; ++I) FW.Meta[I] = Edit(Keys[I]);
        ActionKey = "Set";
        break;
      }
      case pgSign: {
        auto* Row = new QWidget(Body);
        auto* H = new QHBoxLayout(Row);
        H->setContentsMargins(0, 0, 0, 0);
        FW.SgPfx = new QLineEdit(Row);
        auto* Browse = new QPushButton("...", Row);
        H->addWidget(FW.SgPfx, 1);
        H->addWidget(Browse);
        Form->addRow(Label("PFX File:"), Row);
        connect(Browse, &QPushButton::clicked, this, [this] {
          const QString F = FPrompts->ChoosePdf("PFX File (*pfx)");
          if (!F.isEmpty()) FW.SgPfx->setText(F);
        });
        FW.SgPassword = Edit("Password:");
        FW.SgPassword->setEchoMode(QLineEdit::Password);
        const char* Keys[] = {"Name:", "Reason:", "Location:", "Contact:"};
        for (int I = 0; I < 4; ++I) FW.SgText[I] = Edit(Keys[I]);
        ActionKey = "Sign";
        break;
      }
      case pgProtect:
        Form->addRow(Label("Protect PDF content from copying and extraction."));
        ActionKey = "Protect";
        break;
      case pgMergePDF:
        Form->addRow(Label("Click button to merge input files:"));
        ActionKey = "Merge";
        break;
      case pgSplitPDF: {
        FW.SpEqual = Radio("Split to equal parts:");
        FW.SpList = Radio("Specify the splitting pages:");
        FW.SpEqual->setChecked(true);
        auto* Group = new QButtonGroup(Body);
        Group->addButton(FW.SpEqual);
        Group->addButton(FW.SpList);
        FW.SpParts = new QSpinBox(Body);
        FW.SpParts->setRange(1, 1000);
        FW.SpParts->setValue(2);
        Form->addRow(FW.SpEqual, FW.SpParts);
        Form->addRow(Label("files"));
        FW.SpListEdit = new QLineEdit(Body);
        Form->addRow(FW.SpList, FW.SpListEdit);
        Example(" 4, 7, 12");
        Form->addRow(
            Label("PDF will be divided onto 4 files:  File1: pages from 1 to 3. File2: pages "
                  "from 4 to 6. File3: pages from 7 to 11. File4: pages from 12 to end."));
        FW.SpListEdit->setEnabled(false);
        connect(FW.SpList, &QRadioButton::toggled, this, [this](bool On) {
          FW.SpListEdit->setEnabled(On);
          FW.SpParts->setEnabled(!On);
        });
        ActionKey = "Split";
        break;
      }
      case pgHTMLToPDF:
        Form->addRow(Label("Click button to convert HTML to PDF:"));
        break;
      case pgExcelToPDF: {
        AllOrOnly(FW.XlOnly, FW.XlSheets, "1-3, 4", "Process all sheets", "Process only sheets");
        QCheckBox** Boxes[] = {&FW.XlGrid, &FW.XlOverThenDown, &FW.XlFormulas, &FW.XlLandscape};
        const char* Keys[] = {"Draw grid lines", "Print over, then down", "Print formula text",
                              "Landscape orientation"};
        for (int I = 0; I < 4; ++I) {
          auto* C = new QCheckBox(Body);
          Text(Keys[I], [C](const QString& V) { C->setText(V); });
          Form->addRow(C);
          *Boxes[I] = C;
        }
        break;
      }
      default:
        break;
    }
    if (ActionKey) Text(ActionKey, [Action](const QString& V) { Action->setText(V); });
    if (!OperationAvailable(P)) {
      // Kept in view, but no operation pretends to run without its engine.
      Action->setEnabled(false);
      Text(kNotAvailable, [Action](const QString& V) { Action->setToolTip(V); });
    } else if (P == pgExcelToPDF && FindSpreadsheetConverter().empty()) {
      // The spreadsheet program is an outside one: say what to install.
      Action->setEnabled(false);
      // Looked up once, while the window is built: a LibreOffice installed later enables the
      // button at the next start.
      Action->setToolTip(SpreadsheetProgramMissingText());
    }
    // All pages share one handler; ClickAction goes by FPage, which ShowOperationPage keeps equal
    // to the visible page.
    connect(Action, &QPushButton::clicked, this, [this] { ClickAction(); });
  }
}

// ---------------------------------------------------------------- texts

void TMainWindow::TranslateInterface(bool /*FirstTime*/) {
  setWindowTitle(QString(kTitle) + " " + kVersion);
  // Runs the setters in the order they were registered. An empty key marks a setter that makes its
  // own text, so it gets an empty string and no lookup.
  for (const TText& X : FTexts) X.Set(X.Key.empty() ? QString() : T(X.Key));
  FOutput.OverwriteFirst = FTable.TranslateText("The following file already exists:");
  FOutput.OverwriteLast = FTable.TranslateText("Rewrite this file?");
  FLog->Translate(FTable);
  FAbout->Translate(FTable);
  FUpdate->Translate(FTable);
  if (FChooserHeading) FChooserHeading->setText(T(FSection == secPrint ? "Print" : "Modification"));
  // The operation list is refilled instead of renamed, as its titles depend on the section and on
  // the split choice. FPage stays chosen when the section lists it.
  RebuildOperationList();
}

void TMainWindow::ChooseLanguage(int Index) {
  // Keeps three things in step: the table's selected language, FLangCode, which is saved on exit,
  // and the shown texts. The status bar is updated separately, since its counters are not among
  // the registered texts.
  if (Index < 0 || Index >= FTable.LanguageCount()) return;
  FTable.SetSelected(Index);
  FLangCode = FTable.LanguageCodes()[static_cast<size_t>(Index)];
  TranslateInterface(false);
  UpdateStatusBar();
}

// ---------------------------------------------------------------- sections and pages

void TMainWindow::RebuildOperationList() {
  // FListPages holds the page number for each row of the list, so the two must be filled together
  // and in the same order.
  FListPages.clear();
  if (FSection == secModification) {
    FListPages.assign(std::begin(kModificationPages), std::end(kModificationPages));
  } else {
    for (int P = 1; P <= kOperationPageCount; ++P) FListPages.push_back(P);
  }
  FOperationList->clear();
  int Selected = 0;
  for (size_t I = 0; I < FListPages.size(); ++I) {
    const int P = FListPages[I];
    std::string Title = OperationPageTitle(P);
    if (P == pgSplitMerge && FW.SmMerge && !FW.SmMerge->isChecked()) Title = "Split";
    FOperationList->addItem(T(Title));
    // A page that this section does not list leaves Selected at 0, the first entry. Going to
    // Modification while pgMergePDF is shown thus leads to pgRotate, the first of its pages.
    if (P == FPage) Selected = static_cast<int>(I);
  }
  FOperationList->setCurrentIndex(Selected);
  ShowOperationPage(FListPages[static_cast<size_t>(Selected)]);
}

void TMainWindow::ShowOperationPage(int Page) {
  if (Page < 1 || Page > kOperationPageCount) return;
  FPage = Page;
  FPageStack->setCurrentWidget(PageWidget(Page));
  // Pages chosen through the Tools menu or at start-up do not come from the list, so it is moved
  // to match.
  for (size_t I = 0; I < FListPages.size(); ++I)
    if (FListPages[I] == Page && FOperationList->currentIndex() != static_cast<int>(I))
      FOperationList->setCurrentIndex(static_cast<int>(I));
}

// Returns false without changing anything in a section that has no operations, or for a page its
// list does not hold, so a caller has to show a fitting section first.
bool TMainWindow::ChooseOperation(int Page) {
  if (FSection != secConversion && FSection != secModification) return false;
  if (std::find(FListPages.begin(), FListPages.end(), Page) == FListPages.end()) return false;
  ShowOperationPage(Page);
  return true;
}

// Section is a row of the section list as well as an index of the section stack. Exit is handled
// first, since it has no page, and other values outside the pages are ignored. FSection changes in
// the middle: the tests for the print page need the old section, RebuildOperationList the new one.
void TMainWindow::ShowSection(int Section) {
  if (Section == secExit) {
    close();
    return;
  }
  if (Section < 0 || Section > secPrint) return;
  // Compared with the old section, so that Leave and Enter come on a real change: a second click
  // on Print does not enter the page again. Enter gets the current output folder.
  if (FPrintPage && FSection == secPrint && Section != secPrint) FPrintPage->Leave();
  if (FPrintPage && Section == secPrint && FSection != secPrint)
    FPrintPage->Enter(FW.OutDir->text());
  FSection = Section;
  FSections->setCurrentRow(Section);
  if (Section == secPrint) {
    FSectionStack->setCurrentIndex(secModification);
    FSectionStack->setCurrentIndex(secPrint);
  } else {
    FSectionStack->setCurrentIndex(Section);
  }
  FOperationArea->setVisible(Section == secConversion || Section == secModification);
  if (FChooserHeading) FChooserHeading->setText(T(Section == secPrint ? "Print" : "Modification"));
  // Called without KeepChoice: showing the section starts with the placeholder and the files now
  // in the output folder.
  if (Section == secModification) RefreshChooser();
  if (Section == secConversion || Section == secModification) RebuildOperationList();
  static const char* const kTitles[] = {"Conversion", "Modification", "Preferences", "Print"};
  FStatus[2]->setText(Section == secPrint ? T("No file selected") : T(kTitles[Section]));
  UpdateStatusBar();
}

// Fills the list from the output folder. The chosen path is read before clear() throws the entries
// away. With KeepChoice a file of the folder is selected again in its new place; one from
// elsewhere, such as /other/a.pdf, is not found and is added at the end. Without it the
// placeholder, entry 0, becomes current.
void TMainWindow::RefreshChooser(bool KeepChoice) {
  // Kept, the chosen file stays chosen: one loaded from another folder keeps its entry.
  const QString Chosen = KeepChoice ? FW.Chooser->currentData().toString() : QString();
  FW.Chooser->clear();
  FW.Chooser->addItem(T("Please choose the PDF File"), QString());
  const QString Dir = FW.OutDir->text();
  QDir D(Dir);
  for (const QFileInfo& F : D.entryInfoList({"*.pdf", "*.PDF"}, QDir::Files, QDir::Name))
    FW.Chooser->addItem(F.fileName(), F.absoluteFilePath());
  if (Chosen.isEmpty()) return;
  int At = -1;
  const QString Want = QFileInfo(Chosen).absoluteFilePath();
  for (int I = 1; I < FW.Chooser->count() && At < 0; ++I)
    if (QFileInfo(FW.Chooser->itemData(I).toString()).absoluteFilePath() == Want) At = I;
  if (At < 0) {
    FW.Chooser->addItem(QFileInfo(Chosen).fileName(), Chosen);
    At = FW.Chooser->count() - 1;
  }
  FW.Chooser->setCurrentIndex(At);
}

// Selects the file in the list, adding it when no entry has this path. setCurrentIndex emits no
// activated, so the list's handler, which calls this method, is not entered again.
void TMainWindow::ChooseProcessedFile(const QString& Path) {
  bool Found = false;
  for (int I = 0; I < FW.Chooser->count(); ++I)
    if (FW.Chooser->itemData(I).toString() == Path) {
      FW.Chooser->setCurrentIndex(I);
      Found = true;
    }
  if (!Found) {
    FW.Chooser->addItem(QFileInfo(Path).fileName(), Path);
    FW.Chooser->setCurrentIndex(FW.Chooser->count() - 1);
  }
  FStatus[2]->setText(T("Selected file:") + " " + Path);
}

// ---------------------------------------------------------------- file list

bool TMainWindow::IsAcceptedExtension(const QString& Path) const {
  // The extension is compared as "*.ext;" with both ends: for "a.jp" the text "*.jp;" is not in
  // the list, while "*.jp" alone would be found inside "*.jpg". A name without an extension is
  // refused.
  const QString Ext = QFileInfo(Path).suffix().toLower();
  return !Ext.isEmpty() && QString(kExtensions).contains("*." + Ext + ";");
}

// Adds one file without selecting it or reading its content; the dialog and the drop select the
// last entry once all files are added, so that one preview is made and not one a file. The same
// path may be listed more than once.
void TMainWindow::AddInputFile(const QString& Path) {
  if (!IsAcceptedExtension(Path)) {
    // The count under the box already holds the files of the same selection added before.
    UpdateInputCount();
    QString M = T("File %s is not a supported type");
    M.replace("%s", Path);
    FPrompts->ShowMessage(M, TMessageKind::Information);
    return;
  }
  // The first accepted file replaces the drop area with the list. FFilesPresent stays set after
  // that, so an emptied list remains in view.
  if (!FFilesPresent) {
    FDropArea->hide();
    FFiles->show();
    FFilesPresent = true;
  }
  const QString Ext = QFileInfo(Path).suffix().toLower();
  QStyle::StandardPixmap Icon = QStyle::SP_FileIcon;
  if (Ext == "pdf")
    Icon = QStyle::SP_FileDialogDetailedView;
  else if (Ext == "doc" || Ext == "docx" || Ext == "txt" || Ext == "rtf")
    Icon = QStyle::SP_FileDialogContentsView;
  else if (Ext == "xls" || Ext == "xlsx" || Ext == "xlsm")
    Icon = QStyle::SP_FileDialogListView;
  else if (Ext == "htm" || Ext == "html")
    Icon = QStyle::SP_DriveNetIcon;
  auto* Item = new QListWidgetItem(style()->standardIcon(Icon), QFileInfo(Path).fileName(), FFiles);
  Item->setData(Qt::UserRole, Path);
  Item->setToolTip(Path);
  Item->setSizeHint(QSize(0, 40));
  // Counted at once: selecting the entry may ask for a password or show an error box, and
  // the status bar behind it already counts the file.
  UpdateInputCount();
}

void TMainWindow::AddFilesFromDialog() {
  // Qt's filters separate patterns by blanks, so the semicolons of kExtensions become blanks and
  // the last one is trimmed away.
  const QStringList Files = FPrompts->ChooseFiles(
      QString("All (") + QString(kExtensions).replace(';', ' ').trimmed() + ")");
  for (const QString& F : Files) AddInputFile(F);
  if (FFiles->count() > 0) FFiles->setCurrentRow(FFiles->count() - 1);
  UpdateStatusBar();
}

void TMainWindow::RemoveSelectedFile() {
  const int Row = FFiles->currentRow();
  if (Row < 0) return;
  // No entry is selected before the removal, so that no neighbour is previewed on the way.
  FFiles->setCurrentRow(-1);
  // takeItem hands the entry over to the caller, so it has to be deleted here.
  delete FFiles->takeItem(Row);
  FFiles->setCurrentRow(-1);
  // The removed file's preview goes with it.
  FPreview->hide();
  FStatus[2]->setText(T("No file selected"));
  UpdateStatusBar();
}

// Delta is -1 for up and 1 for down; a move past either end is ignored, such as row 2 of 3 entries
// with Delta 1. The order matters, since InputPaths hands the files to the run in list order.
void TMainWindow::MoveSelectedFile(int Delta) {
  const int Row = FFiles->currentRow();
  const int To = Row + Delta;
  if (Row < 0 || To < 0 || To >= FFiles->count()) return;
  QListWidgetItem* Item = FFiles->takeItem(Row);
  FFiles->insertItem(To, Item);
  FFiles->setCurrentRow(To);
}

QStringList TMainWindow::InputPaths() const {
  QStringList R;
  for (int I = 0; I < FFiles->count(); ++I) R << FFiles->item(I)->data(Qt::UserRole).toString();
  return R;
}

void TMainWindow::dragEnterEvent(QDragEnterEvent* Event) {
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TMainWindow::dropEvent(QDropEvent* Event) {
  if (!Event->mimeData()->hasUrls()) return;
  for (const QUrl& U : Event->mimeData()->urls())
    if (U.isLocalFile()) AddInputFile(U.toLocalFile());
  if (FFiles->count() > 0) FFiles->setCurrentRow(FFiles->count() - 1);
  UpdateStatusBar();
  Event->acceptProposedAction();
}

// ---------------------------------------------------------------- preferences and status

void TMainWindow::ResetPreferences() {
  // Sets the defaults of BuildPreferences again; the language is left as it is.
  FOutput.OutputFolder = FDefaultOutDir;
  FW.OutDir->setText(Q(FDefaultOutDir));
  FW.Prefix->setCurrentIndex(1);
  FW.AskOverwrite->setChecked(true);
  // Set directly as well, because a box that is already checked emits no toggled.
  FOutput.AskBeforeOverwriting = true;
  FW.OpenOutputFolder->setChecked(true);
  FW.ZoomMode->setCurrentIndex(0);
  FW.PageUnits->setCurrentIndex(0);
  UpdateStatusBar();
}

void TMainWindow::UpdateInputCount() {
  FStatus[0]->setText(T("Input files:") + " " + QString::number(FFiles->count()));
  FStatus[0]->setFixedWidth(FStatus[0]->fontMetrics().horizontalAdvance(FStatus[0]->text()) + 20);
}

void TMainWindow::UpdateStatusBar() {
  UpdateInputCount();
  int Outputs = 0;
  std::error_code Ec;
  // Counts the entries that are no folders, whatever wrote them. A folder that is missing or
  // cannot be read sets Ec, which ends the loop; the count so far is shown, 0 when the folder
  // could not be opened.
  for (fs::directory_iterator It(FOutput.OutputFolder, Ec), End; !Ec && It != End; It.increment(Ec))
    if (!It->is_directory(Ec)) ++Outputs;
  FStatus[1]->setText(T("Output files:") + " " + QString::number(Outputs));
  FStatus[1]->setFixedWidth(FStatus[1]->fontMetrics().horizontalAdvance(FStatus[1]->text()) + 20);
}

void TMainWindow::SetBusy(bool Busy) {
  // Disables the contents and the menus but not the window itself, which can still be asked to
  // close; closeEvent therefore checks for a run on its own.
  centralWidget()->setEnabled(!Busy);
  menuBar()->setEnabled(!Busy);
  FLog->SetBusy(Busy);
}

void TMainWindow::SaveSettings() {
  if (FSettings) FSettings->Save(FLangCode, S(FW.OutDir->text()));
}

// A window can be shown again after being hidden, so the flag limits the automatic update check to
// the first time. The check is left out after a failed start-up or when no address is set.
void TMainWindow::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  if (FShownOnce) return;
  FShownOnce = true;
  if (!FStartupFailed && !FUpdate->ProductAddress.isEmpty())
    FUpdate->StartCheck(FTable, *FPrompts, true);
}

void TMainWindow::closeEvent(QCloseEvent* Event) {
  // While a batch runs the close is refused without asking. After a failed start-up the settings
  // are not saved, so values that were not fully read cannot replace the stored ones.
  if (FBatch->Busy() || !FPrompts->AskYesNo(T("Are you sure you want to exit?"))) {
    Event->ignore();
    return;
  }
  if (!FStartupFailed) SaveSettings();
  Event->accept();
}

// ---------------------------------------------------------------- the run

TBatchOptions TMainWindow::ReadOptions() const {
  // Takes a snapshot of all pages, not just the current one, and Page says which operation it is
  // for. BuildPages creates all pages up front, so the widgets exist even for pages that were not
  // opened. Disabled widgets are read like the others.
  TBatchOptions O;
  O.Page = FPage;
  O.ModificationSection = FSection == secModification;
  O.ChosenFile = S(FW.Chooser->currentData().toString());
  O.Prefix = S(FW.Prefix->currentText());
  O.OpenOutputFolder = FW.OpenOutputFolder->isChecked();
  O.PageUnits = FW.PageUnits->currentIndex();
  O.PiFormat = FW.PiFormat->currentIndex();
  O.PiQuality = FW.PiQuality->value();
  // The depth goes as text, since its position depends on the format: entry 1 is "24 bit" for JPEG
  // and "4 bit" for BMP.
  O.PiColorDepth = S(FW.PiDepth->currentText());
  O.PiDPI = FW.PiDPI->value();
  O.PiOnlyPages = FW.PiOnly->isChecked();
  O.PiPages = S(FW.PiPages->text());
  O.SplitMergeChoice = FW.SmMerge->isChecked()   ? scMerge
                       : FW.SmEqual->isChecked() ? scEqualParts
                                                 : scListedPages;
  O.SplitChoice = FW.SpList->isChecked() ? scListedPages : scEqualParts;
  // Two pages offer splitting, each with its own boxes; the current page decides whose values are
  // taken.
  O.SplitParts = O.Page == pgSplitPDF ? FW.SpParts->value() : FW.SmParts->value();
  O.SplitList = S(O.Page == pgSplitPDF ? FW.SpListEdit->text() : FW.SmList_->text());
  O.ExtractOnlyPages = FW.ExOnly->isChecked();
  O.ExtractPages = S(FW.ExPages->text());
  O.ExtractMerge = FW.ExMerge->isChecked();
  O.RemovePages = S(FW.RmPages->text());
  O.RotateOnlyPages = FW.RoOnly->isChecked();
  O.RotatePages = S(FW.RoPages->text());
  O.RotateAngleIndex = FW.RoAngle->currentIndex();
  O.CropOnlyPages = FW.CrOnly->isChecked();
  O.CropPages = S(FW.CrPages->text());
  O.CropX = FW.CrX->value();
  O.CropY = FW.CrY->value();
  O.CropWidth = FW.CrW->value();
  O.CropHeight = FW.CrH->value();
  O.UserPassword = S(FW.EnUser->text());
  O.OwnerPassword = S(FW.EnOwner->text());
  for (int I = 0; I < 8; ++I) O.Permissions[I] = FW.EnPerm[I]->isChecked();
  O.StrongEncryption = true;
  std::u16string* Meta[] = {&O.Title,   &O.Author,       &O.Subject, &O.Keywords,
                            &O.Creator, &O.CreationDate, &O.ModDate};
  for (int I = 0; I < 7; ++I) *Meta[I] = FW.Meta[I]->text().toStdU16String();
  O.WatermarkImage = FW.WmImage->isChecked();
  // One edit serves both types, so its text goes to the field of the chosen type and the other
  // field is not set. Blanks around a picture's path are cut off, while those of a text are kept.
  const std::u16string WmText = FW.WmEdit->text().toStdU16String();
  if (O.WatermarkImage)
    O.WatermarkImageFile = S(FW.WmEdit->text().trimmed());
  else
    O.WatermarkText = WmText;
  O.WatermarkWriting = FW.WmVertical->isChecked() ? 1 : 0;
  O.WatermarkWidth = FW.WmWidth->value();
  O.WatermarkHeight = FW.WmHeight->value();
  O.WatermarkPosition = FW.WmPosition->currentIndex();
  O.WatermarkX = FW.WmX->value();
  O.WatermarkY = FW.WmY->value();
  O.WatermarkPages = S(FW.WmPages->text());
  O.WatermarkFont = FW.WmFont;
  O.PfxFile = S(FW.SgPfx->text());
  O.PfxPassword = S(FW.SgPassword->text());
  std::u16string* Sign[] = {&O.SignName, &O.SignReason, &O.SignLocation, &O.SignContact};
  for (int I = 0; I < 4; ++I) *Sign[I] = FW.SgText[I]->text().toStdU16String();
  O.ImagesQuality = FW.ImQuality->value();
  O.SaveImagesAsSeparateFiles = FW.ImSeparate->isChecked();
  O.ImagesColorDepth = FW.ImDepth->currentIndex();
  O.ImagesPageLayout = FW.ImLayout->currentIndex();
  O.ImagesSlideshow = FW.ImSlideshow->isChecked();
  O.ImagesDuration = FW.ImDuration->value();
  O.ContentText = FW.CoText->isChecked();
  O.ContentImages = FW.CoImages->isChecked();
  O.ContentOnlyPages = FW.CoOnly->isChecked();
  O.ContentPages = S(FW.CoPages->text());
  O.ImagesOnlyPages = FW.EiOnly->isChecked();
  O.ImagesPages = S(FW.EiPages->text());
  O.WordOnlyPages = FW.WpOnly->isChecked();
  O.WordPages = S(FW.WpPages->text());
  O.PdfWordOnlyPages = FW.PwOnly->isChecked();
  O.PdfWordPages = S(FW.PwPages->text());
  O.PdfWordUsePassword = FW.PwUsePassword->isChecked();
  O.PdfWordPassword = S(FW.PwPassword->text());
  O.PdfWordConversion = FW.PwConversion->currentIndex();
  O.PdfWordRecognizeTables = FW.PwTables->isChecked();
  O.PdfWordNoGraphics = FW.PwNoGraphics->isChecked();
  O.ExcelOnlySheets = FW.XlOnly->isChecked();
  O.ExcelSheets = S(FW.XlSheets->text());
  O.ExcelGridLines = FW.XlGrid->isChecked();
  O.ExcelOverThenDown = FW.XlOverThenDown->isChecked();
  O.ExcelFormulaText = FW.XlFormulas->isChecked();
  O.ExcelLandscape = FW.XlLandscape->isChecked();
  return O;
}

// Checks first, then the run. Another click may arrive while a run handles events, so a running
// batch ends this at once. A failed check shows a message, leaves FOutput as it was and starts no
// run.
void TMainWindow::ClickAction() {
  if (FBatch->Busy()) return;
  if (!OperationAvailable(FPage)) return;
  if (FPage == pgSplitMerge && FW.SmList->isChecked() && !IsValidSplitList(S(FW.SmList_->text()))) {
    FPrompts->ShowMessage(
        T("Invalid format: only numbers, comma characters and spaces are allowed."),
        TMessageKind::Information);
    return;
  }
  // Trimmed for the test, so blanks alone do not count as a text or a file name.
  if (FPage == pgWatermark && FW.WmEdit->text().trimmed().isEmpty()) {
    FPrompts->ShowMessage(T(FW.WmImage->isChecked() ? "Please specify the image file."
                                                    : "Please enter the text for watermark."),
                          TMessageKind::Information);
    FW.WmEdit->setFocus();
    return;
  }
  if (FPage == pgSign && !QFileInfo(FW.SgPfx->text()).isFile()) {
    FPrompts->ShowMessage(T("PFX File does not exist. Please choose PFX file."),
                          TMessageKind::Information);
    return;
  }
  FOutput.OutputFolder = S(FW.OutDir->text());
  FOutput.AskBeforeOverwriting = FW.AskOverwrite->isChecked();
  std::vector<std::string> Files;
  for (const QString& P : InputPaths()) Files.push_back(S(P));
  FBatch->Run(Files, ReadOptions());
  UpdateStatusBar();
}

}  // namespace vellumo::app
