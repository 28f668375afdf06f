// The real main window, headless (offscreen): start-up with missing, damaged
// or read-only settings and translation tables, the file list with its dialog
// and drops, the operation pages, and a batch run read back from the log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextBlock>
#include <QDesktopServices>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/SheetExport.h"
#include "app/gui/MainWindow.h"
#include "app/gui/SmallWindows.h"
#include "pdf/components/kvClipboard.h"
#include "pdf/components/kvPDFDoc.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"

using namespace vellumo::app;
using vellumo::testsupport::TTempDir;
namespace fs = std::filesystem;

namespace {

// Qt needs an application object before the first widget is built, so SetUp calls this ahead of
// any Make().
QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

// Stands between the window and the user: questions are answered from preset fields and recorded,
// so no modal dialog can block a run. Make() hands the window a pointer to it, so it has to
// outlive every window that uses it.
class TTestPrompts : public TUserPrompts {
 public:
  std::vector<QString> Messages, Questions, Opened, PasswordPrompts;
  QStringList Files;
  std::vector<QString> Passwords;
  // One answer serves every yes/no question, both the exit confirmation and the one about keeping
  // an existing output. A test that sets it to false has to set it back before it expects close()
  // to succeed.
  bool Answer = true;
  // Sums the requested milliseconds without waiting.
  int Paused = 0;

  // Passwords are handed out front first, each once. With the queue empty it returns false and
  // leaves Pw untouched; the prompt is recorded in both cases.
  bool AskPassword(const QString&, const QString& Prompt, QString& Pw) override {
    PasswordPrompts.push_back(Prompt);
    if (Passwords.empty()) return false;
    Pw = Passwords.front();
    Passwords.erase(Passwords.begin());
    return true;
  }
  bool AskYesNo(const QString& Text) override {
    Questions.push_back(Text);
    return Answer;
  }
  // The message kind is dropped, so tests can check only the text and the order of messages.
  void ShowMessage(const QString& Text, TMessageKind) override { Messages.push_back(Text); }
  void Pause(int Ms) override { Paused += Ms; }
  QStringList ChooseFiles(const QString&) override { return Files; }
  QString ChooseFolder(const QString&, const QString&) override { return {}; }
  QString ChoosePdf(const QString&) override { return {}; }
  void OpenFolder(const QString& F) override { Opened.push_back(F); }
};

// Binary mode keeps bytes such as \r\n and \x80 exactly as given. The temporary stream closes at
// the end of the statement, so the file is complete on return. The parent folder must already
// exist, since a stream does not create it.
void WriteText(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

// A file that cannot be opened also reads as "", so a test that expects an empty file has to check
// separately that it exists.
std::string ReadText(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>());
}

// Only builds the path. Tests that need the file check that it exists and skip themselves when it
// does not.
std::string Corpus(const std::string& Name) {
  return std::string(VELLUMO_CORPUS_DIR) + "/qpdf/" + Name;
}

// Each test gets its own temporary folder, paths and prompts. Calling Make() again within a test
// acts as a restart on the same folders. Windows are locals of the test bodies, so they are gone
// before the prompts they point to.
class MainWindow : public ::testing::Test {
 protected:
  // Only the program folder is created. The settings and documents folders are left out on
  // purpose, because start-up is expected to create what it needs below them.
  void SetUp() override {
    App();
    Paths.ProgramFolder = Dir / "prog";
    Paths.ConfigFolder = Dir / "config/vellumo";
    Paths.DocumentsFolder = Dir / "docs";
    fs::create_directories(Paths.ProgramFolder);
  }
  // The pauses are set to zero after construction, so batch runs do not wait. Paths can be changed
  // before this call to start the window in another situation.
  std::unique_ptr<TMainWindow> Make() {
    auto W = std::make_unique<TMainWindow>(Paths, &Prompts);
    W->Batch().SetPauses(0, 0, 0);
    return W;
  }
  TTempDir Dir;
  TStartupPaths Paths;
  TTestPrompts Prompts;
};

// The log's text pieces with their colours and weights.
struct TPiece {
  QString Text;
  QColor Color;
  bool Bold;
};
// A fragment is a run of characters with one format, so neighbouring texts of the same look in a
// block can arrive as one piece. Search the result with contains() rather than for equal text.
std::vector<TPiece> LogPieces(TLogWindow& Log) {
  std::vector<TPiece> R;
  QTextDocument* D = Log.LogBox()->document();
  for (QTextBlock B = D->begin(); B.isValid(); B = B.next())
    for (auto It = B.begin(); !It.atEnd(); ++It) {
      const QTextFragment F = It.fragment();
      R.push_back({F.text(), F.charFormat().foreground().color(),
                   F.charFormat().fontWeight() >= QFont::Bold});
    }
  return R;
}

}  // namespace

TEST_F(MainWindow, StartsWithoutSettingsOrTranslationTable) {
  auto W = Make();
  ASSERT_FALSE(W->StartupFailed());
  // A missing table is a normal start and logs nothing, whereas the damaged tables of the next
  // test leave one entry.
  EXPECT_TRUE(W->StartupLog().empty());
  EXPECT_EQ(W->windowTitle(), "Vellumo 3.8");
  EXPECT_EQ(W->Options().Language->count(), 0);
  // The settings file exists right after start but is still empty; its contents are written on a
  // confirmed close.
  EXPECT_TRUE(fs::exists(Paths.ConfigFolder + "/settings"));
  EXPECT_EQ(W->OutputFolder(), Dir / "docs/Vellumo");
  EXPECT_TRUE(fs::is_directory(Dir / "docs/Vellumo"));
  EXPECT_EQ(W->StatusPanel(0)->text(), "Input files: 0");
  EXPECT_EQ(W->StatusPanel(2)->text(), "No file selected");
  EXPECT_EQ(W->ActionButton(pgMergePDF)->text(), "Merge");
  // Closing with No keeps the window and writes nothing; Yes writes the settings.
  Prompts.Answer = false;
  EXPECT_FALSE(W->close());
  EXPECT_EQ(ReadText(Paths.ConfigFolder + "/settings"), "");
  Prompts.Answer = true;
  EXPECT_TRUE(W->close());
  EXPECT_EQ(ReadText(Paths.ConfigFolder + "/settings"),
            "lang=en\noutdir=" + (Dir / "docs/Vellumo") + "\n");
  EXPECT_EQ(Prompts.Questions.back(), "Are you sure you want to exit?");
}

// Neither a damaged table nor damaged settings may stop the start: the window falls back to the
// English texts, an empty language list and the default output folder.
TEST_F(MainWindow, DamagedTablesAndSettingsStillStart) {
  for (const char* Table :
       {"", "abc\nEnglish\n", "0\n", "3\nEnglish\nDeutsch\n", "\xff\xfe\x00\x01"}) {
    SCOPED_TRACE(Table);
    // Both files are written anew in each round, so no case sees what the one before it left
    // behind.
    WriteText(Paths.ProgramFolder + "/transl.dt", Table);
    fs::create_directories(Paths.ConfigFolder);
    // Three kinds of bad line: control bytes with no equals sign, a language value that is not
    // valid UTF-8, and a known key without a value. The g of garbage is no hex digit, so the \x02
    // escape ends before it.
    WriteText(Paths.ConfigFolder + "/settings",
              std::string("\x01\x02garbage\nlang=\x80\noutdir\n"));
    auto W = Make();
    ASSERT_FALSE(W->StartupFailed());
    // Exactly one entry is expected, although the table and the settings are both damaged.
    EXPECT_EQ(W->StartupLog().size(), 1u);
    EXPECT_EQ(W->Options().Language->count(), 0);
    EXPECT_EQ(W->ActionButton(pgRotate)->text(), "Rotate");
    EXPECT_EQ(W->OutputFolder(), Dir / "docs/Vellumo");
  }
}

TEST_F(MainWindow, ReadOnlySettingsAreUsedAndKept) {
  fs::create_directories(Paths.ConfigFolder);
  const std::string Saved = "lang=xx\noutdir=" + (Dir / "elsewhere") + "\n";
  WriteText(Paths.ConfigFolder + "/settings", Saved);
  chmod((Paths.ConfigFolder + "/settings").c_str(), 0444);
  auto W = Make();
  ASSERT_FALSE(W->StartupFailed());
  EXPECT_EQ(W->OutputFolder(), Dir / "elsewhere");
  // No table offers xx, yet the code is kept as read instead of being replaced by en.
  EXPECT_EQ(W->LanguageCode(), "xx");
  EXPECT_EQ(W->Options().OutDir->text().toStdString(), Dir / "elsewhere");
  // Settings that cannot be written must not keep the window from closing.
  EXPECT_TRUE(W->close());
  EXPECT_EQ(ReadText(Paths.ConfigFolder + "/settings"), Saved);
}

// Stands in for the desktop's opener of https addresses: every address it is asked to
// open is noted instead (the browser's setSource is the slot the opener calls).
class TFakeOpener : public QTextBrowser {
 public:
  // The handler is called by slot name with the URL. Deriving from QTextBrowser supplies a ready
  // slot, setSource, so this class needs no slot of its own.
  TFakeOpener() { QDesktopServices::setUrlHandler("https", this, "setSource"); }
  // The registration holds for the whole process, so it is taken back here; otherwise it would
  // outlast this test case.
  ~TFakeOpener() override { QDesktopServices::unsetUrlHandler("https"); }
  std::vector<QString> Opened;

 protected:
  // setSource ends up in this virtual method. The base version is not called, so the address is
  // noted and nothing is loaded.
  void doSetSource(const QUrl& Url, QTextDocument::ResourceType) override {
    Opened.push_back(Url.toString());
  }
};

TEST_F(MainWindow, HelpAndHomePageOpenOnlyTheAddressesOfTheSettingsFile) {
  struct TCase {
    const char* Name;
    std::string Settings;
    QString Help, HomePage;  // the address opened; empty: none, the user is told so
  };
  // The help only case ends its first line with \r\n, and the expected address carries no \r. It
  // also holds an update key, which must not turn up as a help or home page address.
  const TCase Cases[] = {
      {"none", "lang=en\n", "", ""},
      {"both", "help=https://help.example.org/manual\nhomepage=https://example.org/\n",
       "https://help.example.org/manual", "https://example.org/"},
      {"help only", "help=https://help.example.org/manual\r\nupdate=https://u.example.org/v\n",
       "https://help.example.org/manual", ""},
      {"home page only", "homepage=https://example.org/\n", "", "https://example.org/"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The previous round saved its settings on closing, so the folder is wiped to keep its
    // addresses out of this case.
    fs::remove_all(Paths.ConfigFolder);
    fs::create_directories(Paths.ConfigFolder);
    WriteText(Paths.ConfigFolder + "/settings", C.Settings);
    Prompts.Messages.clear();
    TFakeOpener Opener;
    auto W = Make();
    ASSERT_FALSE(W->StartupFailed());
    struct TItem {
      const char* Action;
      QString Address;
      QString Untold;
    };
    for (const TItem& I : {TItem{"HelpAction", C.Help, "No help page is configured."},
                           TItem{"HomePageAction", C.HomePage, "No home page is configured."}}) {
      SCOPED_TRACE(I.Action);
      QAction* A = W->findChild<QAction*>(I.Action);
      ASSERT_NE(A, nullptr);
      // Both records are emptied for each action, so the checks below see only what this trigger
      // caused.
      Opener.Opened.clear();
      Prompts.Messages.clear();
      A->trigger();
      // Lets a call that was queued rather than made directly arrive before the records are read.
      QCoreApplication::processEvents();
      if (I.Address.isEmpty()) {
        EXPECT_TRUE(Opener.Opened.empty());
        EXPECT_EQ(Prompts.Messages, std::vector<QString>{I.Untold});
      } else {
        EXPECT_EQ(Opener.Opened, std::vector<QString>{I.Address});
        EXPECT_TRUE(Prompts.Messages.empty());
      }
    }
    // Closing saves the settings and keeps both addresses as they were.
    ASSERT_TRUE(W->close());
    // A second reader opens the file from disk, so the check covers what was really saved and not
    // what the window still holds in memory.
    TSettingsFile Back(Paths.ConfigFolder);
    ASSERT_TRUE(Back.Open());
    EXPECT_EQ(QString::fromStdString(Back.HelpAddress()), C.Help);
    EXPECT_EQ(QString::fromStdString(Back.HomePageAddress()), C.HomePage);
  }
}

TEST_F(MainWindow, StartupFailsWithoutASettingsFolderOrOutputFolder) {
  // A regular file stands where a folder is needed, so creating anything below it fails whatever
  // rights the user has.
  WriteText(Dir / "blocker", "x");
  Paths.ConfigFolder = Dir / "blocker/vellumo";
  {
    // The constructor reports failure through StartupFailed() and one message, so the object is
    // still valid to query afterwards.
    auto W = Make();
    EXPECT_TRUE(W->StartupFailed());
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_EQ(Prompts.Messages[0],
              "Make sure you have the rights to write to Registry. Then restart the program.");
  }
  // The settings folder is usable again, so only the output folder can fail now. The prompts are
  // shared by both windows, which makes its message the second one.
  Paths.ConfigFolder = Dir / "config/vellumo";
  Paths.DocumentsFolder = Dir / "blocker";
  {
    auto W = Make();
    EXPECT_TRUE(W->StartupFailed());
    ASSERT_EQ(Prompts.Messages.size(), 2u);
    EXPECT_EQ(Prompts.Messages[1].toStdString(),
              "Could not create output directory:\n" + (Dir / "blocker/Vellumo"));
  }
}

TEST_F(MainWindow, LanguagesFromTheTable) {
  // The table holds the number of languages, their names, their codes, and then for each text one
  // line per language. With 2 languages, Merge is followed by its German form, and index 1 means
  // Deutsch with code de.
  WriteText(Paths.ProgramFolder + "/transl.dt",
            "2\nEnglish\nDeutsch\nen\nde\nMerge\nZusammenfügen\nInput files:\nEingabedateien:\n");
  auto W = Make();
  ASSERT_EQ(W->Options().Language->count(), 2);
  EXPECT_EQ(W->ActionButton(pgMergePDF)->text(), "Merge");
  W->ChooseLanguage(1);
  EXPECT_EQ(W->ActionButton(pgMergePDF)->text(), "Zusammenfügen");
  // The panel is rebuilt from the translated label and the current count, not just from a fixed
  // text.
  EXPECT_EQ(W->StatusPanel(0)->text(), "Eingabedateien: 0");
  EXPECT_TRUE(W->close());
  EXPECT_NE(ReadText(Paths.ConfigFolder + "/settings").find("lang=de\n"), std::string::npos);
  // The saved language is chosen at the next start.
  auto W2 = Make();
  EXPECT_EQ(W2->Options().Language->currentIndex(), 1);
  EXPECT_EQ(W2->ActionButton(pgMergePDF)->text(), "Zusammenfügen");
}

TEST_F(MainWindow, FileListFromTheDialogAndFromDrops) {
  auto W = Make();
  // None of these files exists: the list judges by extension alone. The upper-case PNG is
  // accepted, while xyz is refused.
  const QString A = QString::fromStdString(Dir / "a.pdf"),
                B = QString::fromStdString(Dir / "b.PNG"),
                C = QString::fromStdString(Dir / "c.xyz"),
                D = QString::fromStdString(Dir / "d.docx");
  auto* Info = W->findChild<QLabel*>("InfoText");
  ASSERT_NE(Info, nullptr);
  EXPECT_TRUE(Info->text().startsWith("Add your source files (*.pdf;"));
  EXPECT_FALSE(Info->isHidden());
  Prompts.Files = {A, B, C};
  W->AddFilesFromDialog();
  // The first file takes the place of the drop area and its texts.
  EXPECT_TRUE(Info->isHidden() || !Info->isVisibleTo(W.get()));
  EXPECT_EQ(W->InputPaths(), (QStringList{A, B}));
  ASSERT_EQ(Prompts.Messages.size(), 1u);
  EXPECT_EQ(Prompts.Messages[0], "File " + C + " is not a supported type");
  // The last file added is selected; with two accepted files that is row 1.
  EXPECT_EQ(W->FileList()->currentRow(), 1);
  EXPECT_EQ(W->StatusPanel(0)->text(), "Input files: 2");
  // A drop adds in drop order and selects the last entry.
  QMimeData Mime;
  // The second path is already in the list; duplicates are kept, so it appears twice afterwards.
  Mime.setUrls({QUrl::fromLocalFile(D), QUrl::fromLocalFile(A)});
  W->show();
  // The events are sent straight to the window. The enter event has to be accepted first, as a
  // real drag would not go on to a drop without it.
  QDragEnterEvent Enter(QPoint(10, 10), Qt::CopyAction, &Mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(W.get(), &Enter);
  EXPECT_TRUE(Enter.isAccepted());
  QDropEvent Drop(QPointF(10, 10), Qt::CopyAction, &Mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(W.get(), &Drop);
  EXPECT_EQ(W->InputPaths(), (QStringList{A, B, D, A}));
  EXPECT_EQ(W->FileList()->currentRow(), 3);
  EXPECT_EQ(W->StatusPanel(0)->text(), "Input files: 4");
  // Up and down stop at the ends; remove takes the selected entry.
  W->MoveSelectedFile(1);
  // The drop left row 3 selected, the last one, so moving down changes nothing.
  EXPECT_EQ(W->InputPaths(), (QStringList{A, B, D, A}));
  W->FileList()->setCurrentRow(2);
  W->MoveSelectedFile(-1);
  // Row 2 held D, which changes places with B above it.
  EXPECT_EQ(W->InputPaths(), (QStringList{A, D, B, A}));
  W->FileList()->setCurrentRow(0);
  W->MoveSelectedFile(-1);
  W->MoveSelectedFile(1);
  // At row 0 the step up does nothing; the step down then swaps A and D. The selection moves along
  // with the entry, so A is now selected in row 1.
  EXPECT_EQ(W->InputPaths(), (QStringList{D, A, B, A}));
  W->RemoveSelectedFile();
  EXPECT_EQ(W->InputPaths(), (QStringList{D, B, A}));
  // Removal leaves nothing selected, so the second removal below has no entry to act on and three
  // files remain.
  EXPECT_EQ(W->StatusPanel(2)->text(), "No file selected");
  W->RemoveSelectedFile();
  EXPECT_EQ(W->InputPaths().size(), 3);
}

TEST_F(MainWindow, EveryOperationPage) {
  auto W = Make();
  // A stacked widget is the parent of its pages, so the stack can be reached from any page.
  auto* Stack = qobject_cast<QStackedWidget*>(W->PageWidget(1)->parentWidget());
  ASSERT_NE(Stack, nullptr);
  // Page numbers start at 1 and run up to and including the count.
  for (int P = 1; P <= kOperationPageCount; ++P) {
    SCOPED_TRACE(OperationPageTitle(P));
    ASSERT_TRUE(W->ChooseOperation(P));
    EXPECT_EQ(W->CurrentPage(), P);
    EXPECT_EQ(Stack->currentWidget(), W->PageWidget(P));
    EXPECT_EQ(W->OperationList()->currentText(), OperationPageTitle(P));
    QPushButton* Action = W->ActionButton(P);
    EXPECT_EQ(Action->isEnabled(), OperationAvailable(P));
    if (!OperationAvailable(P)) {
      EXPECT_EQ(Action->toolTip(), "Not available in this version");
    }
    EXPECT_FALSE(Action->text().isEmpty());
  }
  // The Modification list holds its eight pages only.
  W->ShowSection(secModification);
  EXPECT_EQ(W->OperationList()->count(), 8);
  // Merge is not among the pages of this section, so the choice is refused by returning false.
  EXPECT_FALSE(W->ChooseOperation(pgMergePDF));
  EXPECT_TRUE(W->ChooseOperation(pgMetadata));
  W->ShowSection(secPreferences);
  EXPECT_EQ(W->StatusPanel(2)->text(), "Preferences");
  W->ShowSection(secPrint);
  EXPECT_EQ(W->StatusPanel(2)->text(), "No file selected");
  // Split/Merge: the button follows the choice.
  W->ShowSection(secConversion);
  W->ChooseOperation(pgSplitMerge);
  EXPECT_EQ(W->ActionButton(pgSplitMerge)->text(), "Merge");
  W->Options().SmEqual->setChecked(true);
  EXPECT_EQ(W->ActionButton(pgSplitMerge)->text(), "Split");
  // A bad split list is refused before any run.
  W->Options().SmList->setChecked(true);
  W->Options().SmList_->setText("4-7");
  W->ClickAction();
  EXPECT_EQ(Prompts.Messages.back(),
            "Invalid format: only numbers, comma characters and spaces are allowed.");
  EXPECT_TRUE(W->LogWindow()->isHidden());
}

TEST_F(MainWindow, RunsABatchAndShowsTheColouredLog) {
  if (!fs::exists(Corpus("11-pages.pdf"))) GTEST_SKIP() << "corpus not found";
  auto W = Make();
  const std::string Src = Dir / "eleven.pdf";
  // The run works on a copy, so the shared corpus file is not touched.
  fs::copy_file(Corpus("11-pages.pdf"), Src);
  // The second file passes the list's check by extension and is found missing only when the batch
  // reaches it. This gives one success and one error in the same run.
  Prompts.Files = {QString::fromStdString(Src), QString::fromStdString(Dir / "missing.pdf")};
  W->AddFilesFromDialog();
  ASSERT_TRUE(W->ChooseOperation(pgRotate));
  W->Options().RoOnly->setChecked(true);
  W->Options().RoPages->setText("2");
  W->ClickAction();
  // ClickAction() returns after the batch has ended, so results can be checked without waiting.
  EXPECT_TRUE(fs::exists(W->OutputFolder() + "/new_eleven.pdf"));
  TLogWindow& Log = *W->LogWindow();
  EXPECT_TRUE(Log.CloseButton()->isEnabled());
  EXPECT_TRUE(W->centralWidget()->isEnabled());
  const auto Pieces = LogPieces(Log);
  // Returns the first piece that contains the text, or null. The pointer stays valid because
  // Pieces is not changed afterwards.
  auto Find = [&](const QString& Text) -> const TPiece* {
    for (const auto& P : Pieces)
      if (P.Text.contains(Text)) return &P;
    return nullptr;
  };
  const TPiece* Start = Find("Starting the process.");
  ASSERT_NE(Start, nullptr);
  EXPECT_EQ(Start->Color, QColor(0, 0, 255));
  const TPiece* Missing = Find("File does not exist. Skipping.");
  ASSERT_NE(Missing, nullptr);
  EXPECT_EQ(Missing->Color, QColor(255, 0, 0));
  const TPiece* Done = Find(" Done.");
  ASSERT_NE(Done, nullptr);
  EXPECT_EQ(Done->Color, QColor(0, 128, 0));
  const TPiece* End = Find("Process finished with errors.");
  ASSERT_NE(End, nullptr);
  EXPECT_EQ(End->Color, QColor(255, 0, 0));
  EXPECT_TRUE(End->Bold);
  // The separator after the time stamp identifies its piece, so this relies on no earlier piece
  // containing the same three characters.
  const TPiece* Stamp = Find(" - ");
  ASSERT_NE(Stamp, nullptr);
  EXPECT_EQ(Stamp->Color, QColor(0, 0, 128));
  EXPECT_TRUE(Log.LogBox()->toPlainText().contains("Input files: 2\n"));
  EXPECT_EQ(Log.StatusPanel()->text(), "  Process finished with errors.Check out the log.");
  // After errors the log stays for reading and the output folder is not opened.
  EXPECT_TRUE(Prompts.Opened.empty());
  EXPECT_EQ(W->StatusPanel(1)->text(), "Output files: 1");
  // A clean run closes the log and opens the output folder.
  W->RemoveSelectedFile();
  Prompts.Answer = false;  // keep the first output: the new one takes a numbered name
  W->ClickAction();
  EXPECT_EQ(Prompts.Opened, std::vector<QString>{QString::fromStdString(W->OutputFolder())});
  EXPECT_TRUE(fs::exists(W->OutputFolder() + "/new_eleven (2).pdf"));
  EXPECT_TRUE(Log.LogBox()->toPlainText().endsWith("Successfully complete."));
  EXPECT_EQ(Prompts.Paused, 0);
}

TEST_F(MainWindow, LogWindowStaysOpenWhileBusy) {
  auto W = Make();
  TLogWindow& Log = *W->LogWindow();
  Log.show();
  Log.SetBusy(true);
  // close() returns false when the window ignores the close event, which it does while busy.
  EXPECT_FALSE(Log.close());
  EXPECT_FALSE(Log.CloseButton()->isEnabled());
  EXPECT_FALSE(Log.OpenButton()->isEnabled());
  Log.SetBusy(false);
  Log.OpenButton()->click();
  EXPECT_EQ(Prompts.Opened.size(), 1u);
  EXPECT_TRUE(Log.close());
}

TEST_F(MainWindow, StartUpGivesTheDocumentComponentTheDesktopClipboard) {
  if (!fs::exists(Corpus("11-pages.pdf"))) GTEST_SKIP() << "corpus not found";
  // Starting from no clipboard makes the later check meaningful: a non-null one can only have been
  // set by start-up.
  vellumo::kvSetClipboard(nullptr);
  // An image left over from earlier must not pass for the rendered one.
  QGuiApplication::clipboard()->clear();
  auto W = Make();
  ASSERT_NE(vellumo::kvGetClipboard(), nullptr);
  vellumo::TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(Corpus("11-pages.pdf"), ""));
  // With its corner at 0,0 the rectangle is 80 wide and 40 high, and the picture has to have
  // exactly that size.
  Doc.RenderToClipBoard(2, vellumo::TRect{0, 0, 80, 40});
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(80, 40));
}

TEST_F(MainWindow, ExcelToPdfNeedsTheSpreadsheetProgramOnThePath) {
  // The value is copied into a string because setenv may invalidate the pointer that getenv
  // returned.
  const std::string OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  const std::string With = Dir / "with", Without = Dir / "without";
  fs::create_directories(With);
  fs::create_directories(Without);
  std::ofstream(With + "/soffice") << "#!/bin/sh\nexit 0\n";
  chmod((With + "/soffice").c_str(), 0755);
  struct TCase {
    std::string Path;
    bool Enabled;
    QString Tip;
  };
  const TCase Cases[] = {{With, true, ""},
                         {Without, false, QString::fromUtf8(SpreadsheetProgramMissingText())}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Path);
    setenv("PATH", C.Path.c_str(), 1);
    auto W = Make();
    // PATH is restored as soon as the window is built, which shows that the button's state is
    // settled during construction. It also lets later tests find their tools.
    setenv("PATH", OldPath.c_str(), 1);
    EXPECT_EQ(W->ActionButton(pgExcelToPDF)->isEnabled(), C.Enabled);
    EXPECT_EQ(W->ActionButton(pgExcelToPDF)->toolTip(), C.Tip);
  }
}

TEST_F(MainWindow, AboutAndUpdateWindows) {
  auto W = Make();
  // There is no table here, so translating has to leave the English texts in place.
  W->AboutWindow()->Translate(W->Table());
  EXPECT_EQ(W->AboutWindow()->windowTitle(), "About");
  EXPECT_EQ(W->AboutWindow()->VersionLabel()->text(), "Version 3.8");
  EXPECT_EQ(W->UpdateWindow()->windowTitle(), "Update Software");
  W->UpdateAction()->trigger();
  EXPECT_EQ(Prompts.Messages.back(), "No update service is configured.");
}

TEST_F(MainWindow, ModificationWorksOnTheChosenFile) {
  if (!fs::exists(Corpus("11-pages.pdf"))) GTEST_SKIP() << "corpus not found";
  auto W = Make();
  W->ShowSection(secModification);
  ASSERT_TRUE(W->ChooseOperation(pgMetadata));
  // Nothing chosen yet: the run is refused with the chooser's hint.
  W->ClickAction();
  EXPECT_EQ(Prompts.Messages.back(),
            "Choose PDF from the combo. It contains a list of processed files.");
  // Start-up has already created the output folder, so the copy needs no folder of its own.
  const std::string Src = W->OutputFolder() + "/chosen.pdf";
  fs::copy_file(Corpus("11-pages.pdf"), Src);
  W->ShowSection(secModification);
  W->ChooseProcessedFile(QString::fromStdString(Src));
  EXPECT_EQ(W->StatusPanel(2)->text().toStdString(), "Selected file: " + Src);
  W->Options().Meta[0]->setText(QString::fromUtf8("Titel ü"));
  W->ClickAction();
  // On this page the log writes the count without a space after the colon, unlike the batch run
  // with its list of files.
  EXPECT_TRUE(W->LogWindow()->LogBox()->toPlainText().contains("Input files:1\n"));
  EXPECT_TRUE(fs::exists(W->OutputFolder() + "/new_chosen.pdf"));
}

// The chooser's list is read from the output folder each time it opens: after a run on the
// chosen file it offers the file just written, and the chosen file, from the output folder
// or from another one, stays chosen.
TEST_F(MainWindow, TheChooserOffersTheFilesJustWritten) {
  if (!fs::exists(Corpus("11-pages.pdf"))) GTEST_SKIP() << "corpus not found";
  auto W = Make();
  W->ShowSection(secModification);
  ASSERT_TRUE(W->ChooseOperation(pgRotate));
  QComboBox* Chooser = W->Options().Chooser;
  // The entries the list offers when it is opened.
  auto Entries = [&] {
    // Opening the list is what refreshes its entries, so the popup is shown and hidden before they
    // are read.
    Chooser->showPopup();
    Chooser->hidePopup();
    std::vector<std::string> R;
    for (int I = 0; I < Chooser->count(); ++I) R.push_back(Chooser->itemText(I).toStdString());
    return R;
  };
  const std::string InOut = W->OutputFolder() + "/chosen.pdf";
  fs::copy_file(Corpus("11-pages.pdf"), InOut);
  fs::create_directories(Dir / "elsewhere");
  const std::string Other = Dir / "elsewhere/other.pdf";
  fs::copy_file(Corpus("11-pages.pdf"), Other);
  W->ShowSection(secModification);
  W->ChooseProcessedFile(QString::fromStdString(InOut));
  W->ClickAction();
  ASSERT_TRUE(fs::exists(W->OutputFolder() + "/new_chosen.pdf"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Please choose the PDF File", "chosen.pdf",
                                                 "new_chosen.pdf"}));
  // An entry shows just the file name; its data holds the full path, which tells apart files of
  // the same name in different folders.
  EXPECT_EQ(Chooser->currentData().toString().toStdString(), InOut);

  W->ChooseProcessedFile(QString::fromStdString(Other));
  W->ClickAction();
  ASSERT_TRUE(fs::exists(W->OutputFolder() + "/new_other.pdf"));
  // The file from the other folder is listed among those of the output folder because it is the
  // chosen one.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Please choose the PDF File", "chosen.pdf",
                                                 "new_chosen.pdf", "new_other.pdf", "other.pdf"}));
  EXPECT_EQ(Chooser->currentData().toString().toStdString(), Other);
}

TEST_F(MainWindow, WatermarkPageRunsFromTheWindow) {
  using namespace vellumo::testsupport;
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "no pdftotext";
  auto W = Make();
  ASSERT_TRUE(W->ChooseOperation(pgWatermark));
  EXPECT_TRUE(W->ActionButton(pgWatermark)->isEnabled());
  auto& O = W->Options();
  // Nothing to stamp: each type says what is missing, and no run starts.
  O.WmEdit->setText("   ");
  W->ClickAction();
  EXPECT_EQ(Prompts.Messages.back(), "Please enter the text for watermark.");
  O.WmImage->setChecked(true);
  W->ClickAction();
  EXPECT_EQ(Prompts.Messages.back(), "Please specify the image file.");
  EXPECT_TRUE(W->LogWindow()->isHidden());
  // Each type keeps its own text.
  O.WmEdit->setText("picture.png");
  O.WmText->setChecked(true);
  EXPECT_EQ(O.WmEdit->text(), "   ");
  O.WmImage->setChecked(true);
  EXPECT_EQ(O.WmEdit->text(), "picture.png");
  O.WmText->setChecked(true);
  // A text mark on a two-page file.
  const std::string Src = Dir / "two.pdf";
  {
    // The objects are numbered by position: 1 is the catalog, 2 the page tree, 3 and 4 the pages.
    // The pages have no content, so any text found in the output comes from the mark.
    std::string Objs = BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
    WriteText(Src, Objs);
  }
  Prompts.Files = {QString::fromStdString(Src)};
  W->AddFilesFromDialog();
  O.WmEdit->setText("SAMPLE MARK");
  O.WmPosition->setCurrentIndex(5);  // Center
  // With a preset position such as the centre, the coordinates are not the user's to enter.
  EXPECT_FALSE(O.WmX->isEnabled());
  W->ClickAction();
  const std::string Out = W->OutputFolder() + "/new_two.pdf";
  ASSERT_TRUE(fs::exists(Out)) << W->LogWindow()->LogBox()->toPlainText().toStdString();
  const std::string Text = Shell(Tool("pdftotext") + " " + Quote(Out) + " -");
  size_t N = 0;
  // Each search resumes one character past the last hit, so no hit is counted twice. Two pages
  // with one mark each give 2.
  for (size_t P = 0; (P = Text.find("SAMPLE MARK", P)) != std::string::npos; ++P) ++N;
  EXPECT_EQ(N, 2u) << Text;
}
