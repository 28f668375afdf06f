// The main window: sections, file list with drag and drop, every operation
// page with its options, Preferences, menus and status bar; it owns the batch
// document and runs the batch through TBatchRun.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"
#include "app/core/Settings.h"
#include "app/core/Translation.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QSplitter;
class QStackedWidget;
class QWidget;

namespace vellumo::app {

class TLogWindow;
class TAboutWindow;
class TPreviewPane;
class TPrintPage;
class TUpdateWindow;

// Where the program starts from.
struct TStartupPaths {
  std::string ProgramFolder;    // holds "transl.dt"
  std::string ConfigFolder;     // holds the settings file
  std::string DocumentsFolder;  // the default output folder is made below it
  static TStartupPaths Default();
};

// The questions and dialogs the window puts to the user, and its pauses; a
// test replaces them with scripted answers.
class TUserPrompts {
 public:
  virtual ~TUserPrompts() = default;
  virtual bool AskPassword(const QString& Caption, const QString& Prompt, QString& Password) = 0;
  virtual bool AskYesNo(const QString& Text) = 0;
  virtual void ShowMessage(const QString& Text, TMessageKind Kind) = 0;
  virtual void Pause(int Milliseconds) = 0;
  virtual QStringList ChooseFiles(const QString& Filter) = 0;
  virtual QString ChooseFolder(const QString& Caption, const QString& Start) = 0;
  virtual QString ChoosePdf(const QString& Filter) = 0;
  virtual void OpenFolder(const QString& Folder) = 0;
  // Opens the folder and says whether that worked (Problem says why not); by default
  // OpenFolder is taken to have worked.
  virtual bool TryOpenFolder(const QString& Folder, std::string& Problem) {
    Problem.clear();
    OpenFolder(Folder);
    return true;
  }
  // The watermark page's font and picture dialogs (false / empty when cancelled).
  virtual bool ChooseFont(TFont& /*Font*/) { return false; }
  virtual QString ChoosePicture(const QString& Filter) { return ChoosePdf(Filter); }
  // The printer chosen by "Setup..." of the print page (empty when cancelled).
  virtual QString ChoosePrinter(const QStringList& Printers, const QString& Current);
  // Opens a web address in the user's browser.
  virtual void OpenUrl(const QString& Url);
};

// The files an accepted open dialog gives: its selection, and the names typed into its
// name box that its filter hides (they are refused by name later, not dropped).
QStringList ChosenFiles(const QFileDialog& Dialog);

// The real dialogs.
class TDialogPrompts : public TUserPrompts {
 public:
  explicit TDialogPrompts(QWidget* Parent) : FParent(Parent) {}
  bool AskPassword(const QString& Caption, const QString& Prompt, QString& Password) override;
  bool AskYesNo(const QString& Text) override;
  void ShowMessage(const QString& Text, TMessageKind Kind) override;
  void Pause(int Milliseconds) override;
  QStringList ChooseFiles(const QString& Filter) override;
  QString ChooseFolder(const QString& Caption, const QString& Start) override;
  QString ChoosePdf(const QString& Filter) override;
  void OpenFolder(const QString& Folder) override;
  bool TryOpenFolder(const QString& Folder, std::string& Problem) override;
  bool ChooseFont(TFont& Font) override;

 private:
  QWidget* FParent;
};

enum TSection { secConversion, secModification, secPreferences, secPrint, secExit };

class TMainWindow : public QMainWindow {
 public:
  // Prompts: nullptr for the real dialogs (not owned otherwise).
  explicit TMainWindow(const TStartupPaths& Paths, TUserPrompts* Prompts = nullptr);
  ~TMainWindow() override;

  bool StartupFailed() const { return FStartupFailed; }
  // Lines about start-up problems that did not stop the program.
  const std::vector<std::string>& StartupLog() const { return FStartupLog; }

  // ---- what the user does
  void AddFilesFromDialog();
  void AddInputFile(const QString& Path);
  void RemoveSelectedFile();
  void MoveSelectedFile(int Delta);
  void ShowSection(int Section);
  // Shows the page of an operation (by its number) in the current section's list.
  bool ChooseOperation(int Page);
  void ChooseLanguage(int Index);
  void ResetPreferences();
  void ChooseProcessedFile(const QString& Path);
  // The action button of the page in view.
  void ClickAction();
  void SaveSettings();

  // ---- what tests and the batch read
  QListWidget* FileList() const { return FFiles; }
  QStringList InputPaths() const;
  int CurrentSection() const { return FSection; }
  int CurrentPage() const { return FPage; }
  QWidget* PageWidget(int Page) const { return FPages[static_cast<size_t>(Page - 1)].Widget; }
  QPushButton* ActionButton(int Page) const { return FPages[static_cast<size_t>(Page - 1)].Action; }
  QComboBox* OperationList() const { return FOperationList; }
  QLabel* StatusPanel(int I) const { return FStatus[I]; }
  TLogWindow* LogWindow() const { return FLog; }
  TAboutWindow* AboutWindow() const { return FAbout; }
  TUpdateWindow* UpdateWindow() const { return FUpdate; }
  TPreviewPane* PreviewPane() const { return FPreview; }
  TPrintPage* PrintPage() const { return FPrintPage; }
  TBatchRun& Batch() { return *FBatch; }
  TBatchOptions ReadOptions() const;
  const std::string& OutputFolder() const { return FOutput.OutputFolder; }
  const std::string& LanguageCode() const { return FLangCode; }
  const TTranslationTable& Table() const { return FTable; }
  QAction* AboutAction() const { return FAboutAction; }
  QAction* UpdateAction() const { return FUpdateAction; }

  // Option widgets the batch reads (also set by tests).
  struct TOptionWidgets {
    QComboBox* PiFormat = nullptr;  // PDF to Images
    QSpinBox* PiQuality = nullptr;
    QComboBox* PiDepth = nullptr;
    QSpinBox* PiDPI = nullptr;
    QRadioButton* PiOnly = nullptr;
    QLineEdit* PiPages = nullptr;
    QComboBox* Prefix = nullptr;
    QCheckBox* AskOverwrite = nullptr;
    QCheckBox* OpenOutputFolder = nullptr;
    QComboBox* Language = nullptr;
    QComboBox* ZoomMode = nullptr;
    QComboBox* PageUnits = nullptr;
    QLineEdit* OutDir = nullptr;
    QRadioButton* SmMerge = nullptr;
    QRadioButton* SmEqual = nullptr;
    QRadioButton* SmList = nullptr;
    QSpinBox* SmParts = nullptr;
    QLineEdit* SmList_ = nullptr;
    QRadioButton* SpEqual = nullptr;
    QRadioButton* SpList = nullptr;
    QSpinBox* SpParts = nullptr;
    QLineEdit* SpListEdit = nullptr;
    QRadioButton* ExOnly = nullptr;
    QLineEdit* ExPages = nullptr;
    QCheckBox* ExMerge = nullptr;
    QLineEdit* RmPages = nullptr;
    QRadioButton* RoOnly = nullptr;
    QLineEdit* RoPages = nullptr;
    QComboBox* RoAngle = nullptr;
    QRadioButton* CrOnly = nullptr;
    QLineEdit* CrPages = nullptr;
    QSpinBox* CrX = nullptr;
    QSpinBox* CrY = nullptr;
    QSpinBox* CrW = nullptr;
    QSpinBox* CrH = nullptr;
    QLineEdit* EnUser = nullptr;
    QLineEdit* EnOwner = nullptr;
    QCheckBox* EnPerm[8] = {};
    QLineEdit* Meta[7] = {};  // Title, Author, Subject, Keywords, Creator, Creat. date, Mod. date
    QLineEdit* SgPfx = nullptr;
    QLineEdit* SgPassword = nullptr;
    QLineEdit* SgText[4] = {};  // Name, Reason, Location, Contact
    QComboBox* Chooser = nullptr;
    QSpinBox* ImQuality = nullptr;
    QCheckBox* ImSeparate = nullptr;
    QComboBox* ImDepth = nullptr;
    QComboBox* ImLayout = nullptr;
    QCheckBox* ImSlideshow = nullptr;
    QSpinBox* ImDuration = nullptr;
    QRadioButton* WmText = nullptr;   // "Text Watermark"
    QRadioButton* WmImage = nullptr;  // "Image Watermark"
    QLineEdit* WmEdit = nullptr;      // the text, or the picture file
    QRadioButton* WmVertical = nullptr;
    QSpinBox* WmWidth = nullptr;
    QSpinBox* WmHeight = nullptr;
    QComboBox* WmPosition = nullptr;
    QSpinBox* WmX = nullptr;
    QSpinBox* WmY = nullptr;
    QLineEdit* WmPages = nullptr;
    TFont WmFont = TBatchOptions::DefaultWatermarkFont();
    QCheckBox* CoText = nullptr;  // Extract Content
    QCheckBox* CoImages = nullptr;
    QRadioButton* CoOnly = nullptr;
    QLineEdit* CoPages = nullptr;
    QRadioButton* EiOnly = nullptr;  // Extract Images
    QLineEdit* EiPages = nullptr;
    QRadioButton* WpOnly = nullptr;  // Word to PDF
    QLineEdit* WpPages = nullptr;
    QRadioButton* PwOnly = nullptr;  // PDF to Word
    QLineEdit* PwPages = nullptr;
    QCheckBox* PwUsePassword = nullptr;
    QLineEdit* PwPassword = nullptr;
    QComboBox* PwConversion = nullptr;
    QCheckBox *PwTables = nullptr, *PwNoGraphics = nullptr;
    QRadioButton* XlOnly = nullptr;  // Excel to PDF
    QLineEdit* XlSheets = nullptr;
    QCheckBox *XlGrid = nullptr, *XlOverThenDown = nullptr, *XlFormulas = nullptr,
              *XlLandscape = nullptr;
  };
  TOptionWidgets& Options() { return FW; }

 protected:
  void closeEvent(QCloseEvent* Event) override;
  // The first showing starts the update check when an address is configured.
  void showEvent(QShowEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  class THost;
  struct TPage {
    QWidget* Widget = nullptr;
    QPushButton* Action = nullptr;
  };
  // A text of the window and how to set it; TranslateInterface sets them all.
  struct TText {
    std::string Key;
    std::function<void(const QString&)> Set;
  };

  QString T(const std::string& Key) const;
  void Text(const std::string& Key, std::function<void(const QString&)> Set);
  void Startup(const TStartupPaths& Paths);
  void BuildWindow();
  void BuildMenus();
  void BuildPages();
  QWidget* BuildPreferences();
  QWidget* BuildChooser();
  QWidget* BuildPrintPage();
  void TranslateInterface(bool FirstTime);
  void RebuildOperationList();
  void ShowOperationPage(int Page);
  void UpdateStatusBar();
  // Panel 0 alone: the number of listed files.
  void UpdateInputCount();
  // Lists the PDF files of the output folder; KeepChoice keeps the chosen file chosen.
  void RefreshChooser(bool KeepChoice = false);
  bool IsAcceptedExtension(const QString& Path) const;
  void SetBusy(bool Busy);

  std::unique_ptr<TDialogPrompts> FOwnPrompts;
  TUserPrompts* FPrompts;
  std::unique_ptr<THost> FHost;
  TTranslationTable FTable;
  std::unique_ptr<TSettingsFile> FSettings;
  TOutputState FOutput;
  TkvPDFDocument FBatchDoc;
  std::unique_ptr<TBatchRun> FBatch;
  std::string FLangCode = "en";
  std::string FDefaultOutDir;
  bool FStartupFailed = false;
  std::vector<std::string> FStartupLog;
  bool FFilesPresent = false;
  int FSection = secConversion;
  int FPage = pgMergePDF;
  std::vector<int> FListPages;  // the pages of the operation list shown
  std::vector<TText> FTexts;
  std::vector<TPage> FPages;
  TOptionWidgets FW;

  QListWidget* FSections = nullptr;
  QStackedWidget* FSectionStack = nullptr;
  QWidget* FOperationArea = nullptr;
  QComboBox* FOperationList = nullptr;
  QStackedWidget* FPageStack = nullptr;
  QListWidget* FFiles = nullptr;
  QWidget* FDropArea = nullptr;
  QLabel* FChooserHeading = nullptr;
  QWidget* FChooser = nullptr;
  QWidget* FConversionSection = nullptr;
  QWidget* FModificationSection = nullptr;
  QLabel* FStatus[3] = {};
  TPreviewPane* FPreview = nullptr;
  QSplitter* FConversionSplit = nullptr;
  bool FPreviewSized = false;  // the preview got its height once
  TPrintPage* FPrintPage = nullptr;
  TLogWindow* FLog = nullptr;
  TAboutWindow* FAbout = nullptr;
  TUpdateWindow* FUpdate = nullptr;
  QAction* FAboutAction = nullptr;
  QAction* FUpdateAction = nullptr;
  bool FShownOnce = false;
  std::vector<QAction*> FOperationActions;
  QString FStatusText;
};

}  // namespace vellumo::app
