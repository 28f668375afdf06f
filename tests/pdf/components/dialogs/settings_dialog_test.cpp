// The document component's settings dialog, headless: its pages and lists, what it shows
// of a document, its handlers, and what OK hands back; and the Qt clipboard the component
// copies pages to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <filesystem>

#include "app/QtTestSupport.h"
#include "pdf/components/dialogs/kvSettingsDlg.h"
#include "pdf/components/kvClipboard.h"
#include "pdf/components/kvPDFDoc.h"
#include "support/TestSupport.h"
#include "tests/pdf/components/CorpusFiles.h"

using namespace vellumo;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// This expands to an unbraced if whose skip returns from the calling function, so it belongs
// directly in a test body, before anything that opens a corpus file. Only minimal.pdf is looked
// for, as a sign that the whole corpus is there.
#define NEED_CORPUS()                     \
  if (!fs::exists(Corpus("minimal.pdf"))) \
  GTEST_SKIP() << "corpus not found at " << VELLUMO_CORPUS_DIR

// The search covers all descendants and matches both the object name and the widget class, so
// renaming a widget or changing its type makes it return null. The check is an EXPECT because
// ASSERT cannot be used in a function that returns a value. Most callers dereference the result at
// once, so the message with the name is what explains a crash that follows.
template <class W>
W* Find(QWidget& D, const char* Name) {
  W* w = D.findChild<W*>(QString::fromLatin1(Name));
  EXPECT_NE(w, nullptr) << Name;
  return w;
}

// The texts come back in list order, so comparing them pins the order as well as the wording. The
// handler test picks layouts by index and depends on that order.
QStringList Items(QComboBox* C) {
  QStringList R;
  for (int I = 0; I < C->count(); ++I) R << C->itemText(I);
  return R;
}
QStringList Items(QListWidget* L) {
  QStringList R;
  for (int I = 0; I < L->count(); ++I) R << L->item(I)->text();
  return R;
}

// A key typed into a widget as the user types it.
void Type(QWidget* W, Qt::Key K, const QString& Text) {
  // The text matters as much as the key code, since a line edit inserts the event's text.
  // sendEvent delivers before it returns and does not take ownership, so the events can live on
  // the stack and the caller can check the widget on its next line. The widget needs neither focus
  // nor a visible window.
  QKeyEvent Press(QEvent::KeyPress, K, Qt::NoModifier, Text);
  QApplication::sendEvent(W, &Press);
  QKeyEvent Release(QEvent::KeyRelease, K, Qt::NoModifier, Text);
  QApplication::sendEvent(W, &Release);
}

class SettingsDialog : public ::testing::Test {
 protected:
  // Qt widgets cannot be built without a QApplication, so it has to be requested before a test
  // body creates its first dialog.
  void SetUp() override { vellumo::app::testing::OffscreenApp(); }
};

}  // namespace

// No document is set and nothing is loaded here, so these are the values the constructor alone
// leaves behind.
TEST_F(SettingsDialog, PagesListsAndStartingState) {
  TkvPDFSettingsDlg D;
  EXPECT_EQ(D.windowTitle(), "Document Settings and Preferences");
  auto* Pages = Find<QTabWidget>(D, "Pages");
  QStringList Tabs;
  for (int I = 0; I < Pages->count(); ++I) Tabs << Pages->tabText(I);
  EXPECT_EQ(Tabs, QStringList({"General", "Security", "View", "Email", "Compress"}));
  struct TList {
    const char* Name;
    QStringList Expected;
  };
  // Each entry pairs a combo box's object name with its complete item list. An item added, dropped
  // or moved in the dialog has to be changed here too.
  const TList Lists[] = {
      {"PageLayout",
       {"None", "Single Page", "One Column", "Two Column Left", "Two Column Right", "Two Page Left",
        "Two Page Right"}},
      {"PageMode",
       {"None", "Use Outlines", "Use Thumbs", "Full Screen", "Use Attachments",
        "Use Optional Content"}},
      {"TransitionEffect",
       {"None", "Split Horizontal Inward", "Split Horizontal Outward", "Split Vertical Inward",
        "Split Vertical Outward", "Blinds Horizontal", "Blinds Vertical", "Box Inward",
        "Box Outward", "Wipe Left To Right", "Wipe Bottom To Top", "Wipe Right To Left",
        "Wipe Top To Bottom", "Dissolve", "Glitter Left To Right", "Glitter Top To Bottom",
        "Glitter Top-Left To Bottom-Right"}},
      {"CompressionLevel", {"None", "Fastest", "Normal", "Maximum"}},
      {"CompressionType", {"Flate", "Runlength"}},
  };
  for (const TList& L : Lists) {
    auto* C = Find<QComboBox>(D, L.Name);
    // This stops the test on a missing box, because Items would dereference the null pointer next.
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(Items(C), L.Expected) << L.Name;
  }
  EXPECT_EQ(Items(Find<QListWidget>(D, "ViewerPreferenceList")),
            QStringList({"Hide Toolbars", "Hide Menu Bar", "Hide Window UI", "Fit Window",
                         "Center Window", "Display Document Title"}));
  EXPECT_EQ(Items(Find<QListWidget>(D, "PermissionList")),
            QStringList({"Print", "Modify", "Copy", "Annotation", "Form Fill", "Accessebility",
                         "Document Assembly", "High Resolution Printing"}));
  EXPECT_TRUE(Find<QCheckBox>(D, "OpenAfterSave")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(D, "CompressDocument")->isChecked());
  EXPECT_TRUE(Find<QRadioButton>(D, "AllPages")->isChecked());
  // The Compression group starts disabled although CompressDocument is ticked. It is found enabled
  // in the next test, once a document has been loaded.
  for (const char* G : {"Passwords", "EncryptionLevel", "UserPermissions", "MailConnection",
                        "MailAddresses", "MailMessage", "Compression"})
    EXPECT_FALSE(Find<QGroupBox>(D, G)->isEnabled()) << G;
  // The echo mode changes only what is displayed; text() still returns the real characters, so the
  // password can be read back on accept.
  for (const char* E : {"OwnerPassword", "UserPassword", "MailPassword"})
    EXPECT_EQ(Find<QLineEdit>(D, E)->echoMode(), QLineEdit::Password) << E;
}

// The order is the contract: fill the document, hand it over with SetPDFDoc, load, edit the
// widgets, accept, then read the document. The dialog is given a pointer, and Doc is declared
// first so that it outlives the dialog.
TEST_F(SettingsDialog, ShowsTheDocumentAndHandsBackMailAndOpenChoice) {
  NEED_CORPUS();
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(Corpus("11-pages.pdf"), ""));
  // The non-ASCII letter checks the way from UTF-16 in the document to the text in the field. The
  // expected string is read as UTF-8, so this source must stay in that encoding.
  Doc.GetDocInfo()->SetTitle(u"Quarterly \u00fcbersicht");
  Doc.GetDocInfo()->SetAuthor(u"Ann");
  Doc.GetViewerPreferences()->SetFitWindow(true);
  Doc.GetViewerPreferences()->SetHideMenubar(true);
  // This flag has to be set before the load, which turns it into a ticked EmailAfterSave box and
  // an enabled address group.
  Doc.SetEMailAfterSave(true);
  TkvPDFSettingsDlg D;
  D.SetPDFDoc(&Doc);
  D.LoadFromDocument();
  EXPECT_EQ(Find<QLineEdit>(D, "Title")->text(), QString::fromUtf8("Quarterly übersicht"));
  EXPECT_EQ(Find<QLineEdit>(D, "Author")->text(), "Ann");
  EXPECT_EQ(Find<QLineEdit>(D, "PageCount")->text(), "11");
  // The producer shown is the document's GetAbout() text, so the test compares against that call
  // and not a fixed string.
  EXPECT_EQ(Find<QLineEdit>(D, "Producer")->text().toStdString(), Doc.GetAbout());
  EXPECT_TRUE(Find<QLineEdit>(D, "PDFVersion")->text().isEmpty());
  EXPECT_EQ(Find<QComboBox>(D, "CompressionType")->currentText(), "Flate");
  EXPECT_EQ(Find<QComboBox>(D, "CompressionLevel")->currentText(), "Fastest");
  EXPECT_TRUE(Find<QGroupBox>(D, "Compression")->isEnabled());
  EXPECT_EQ(Find<QLineEdit>(D, "Duration")->text(), "1");
  auto* Prefs = Find<QListWidget>(D, "ViewerPreferenceList");
  std::vector<bool> Checked;
  for (int I = 0; I < Prefs->count(); ++I)
    Checked.push_back(Prefs->item(I)->checkState() == Qt::Checked);
  // The positions follow the preference list: "Hide Menu Bar" is index 1 and "Fit Window" is index
  // 3, the two set on the document above.
  EXPECT_EQ(Checked, (std::vector<bool>{false, true, false, true, false, false}));
  EXPECT_TRUE(Find<QCheckBox>(D, "EmailAfterSave")->isChecked());
  EXPECT_TRUE(Find<QGroupBox>(D, "MailAddresses")->isEnabled());

  Find<QLineEdit>(D, "Host")->setText("smtp.example.org");
  Find<QLineEdit>(D, "UserID")->setText("ann");
  Find<QLineEdit>(D, "MailPassword")->setText("pw");
  // The two address fields use different separators on purpose: a comma here and a blank in CC.
  // Both must split into two addresses.
  Find<QLineEdit>(D, "To")->setText("a@x.org,b@y.org");
  Find<QLineEdit>(D, "CC")->setText("c@z.org d@w.org");
  Find<QLineEdit>(D, "From")->setText("me@x.org");
  Find<QLineEdit>(D, "MailSubject")->setText("Report");
  Find<QPlainTextEdit>(D, "Message")->setPlainText("Line one\nLine two");
  // Calling accept() directly stands in for the OK button. The edits above live only in the
  // widgets until this call stores them in the document.
  D.accept();
  EXPECT_TRUE(Doc.GetOpenAfterSave());
  EXPECT_TRUE(Doc.GetEMailAfterSave());
  const TkvEMailInfo& M = Doc.GetEMailInfo();
  EXPECT_EQ(M.Host, "smtp.example.org");
  EXPECT_EQ(M.UserID, "ann");
  EXPECT_EQ(M.Password, "pw");
  EXPECT_EQ(M.RecipientList, (std::vector<std::string>{"a@x.org", "b@y.org"}));
  EXPECT_EQ(M.CCList, (std::vector<std::string>{"c@z.org", "d@w.org"}));
  // No BCC was typed, and an empty field must give an empty list, not a list holding one empty
  // address.
  EXPECT_TRUE(M.BCCList.empty());
  EXPECT_EQ(M.FromAddress, "me@x.org");
  EXPECT_EQ(M.Subject, "Report");
  // The message is split at its newline, so two lines of text become two entries without the line
  // break.
  EXPECT_EQ(M.Body, (std::vector<std::string>{"Line one", "Line two"}));

  // Unticked boxes: neither open nor mail after the save.
  TkvPDFSettingsDlg E;
  // The second dialog loads what the first one stored, so its EmailAfterSave box starts ticked.
  E.SetPDFDoc(&Doc);
  E.LoadFromDocument();
  Find<QCheckBox>(E, "OpenAfterSave")->setChecked(false);
  // click() toggles and also emits clicked, which setChecked does not. Since the load ticked the
  // box, this click unticks it, and the mail groups must follow.
  Find<QCheckBox>(E, "EmailAfterSave")->click();
  EXPECT_FALSE(Find<QGroupBox>(E, "MailConnection")->isEnabled());
  E.accept();
  EXPECT_FALSE(Doc.GetOpenAfterSave());
  EXPECT_FALSE(Doc.GetEMailAfterSave());
}

TEST_F(SettingsDialog, Handlers) {
  NEED_CORPUS();
  // Encryption: the owner may open the password group; anyone else is told why not and
  // the box stays as it was.
  struct TCase {
    // File and Password say how the document is opened. The three flags are the state expected
    // after one click on EncryptDocument: password group enabled, box ticked, message given.
    const char* File;
    const char* Password;
    bool GroupEnabled, Checked, Told;
  };
  // The same file is opened with both of its passwords, so the last two rows differ only in the
  // rights the password gives.
  const TCase Cases[] = {{"minimal.pdf", "", true, true, false},
                         {"20-pages.pdf", "owner", true, true, false},
                         {"20-pages.pdf", "user", false, false, true}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File);
    TkvPDFDocument Doc;
    // The load below passes an empty password, so the one under test comes from this handler. Go
    // is true only while Tries is 0, so a password that fails is not offered again and again.
    Doc.OnPassword = [&](TkvObject*, std::string& P, bool& Go, int32_t Tries) {
      P = C.Password;
      Go = Tries == 0;
    };
    ASSERT_TRUE(Doc.LoadFromFile(Corpus(C.File), ""));
    TkvPDFSettingsDlg D;
    D.SetPDFDoc(&Doc);
    D.LoadFromDocument();
    QString Told;
    // The handler has to be in place before the click, as it catches the text the dialog would
    // tell the user. Told stays empty when nothing is said.
    D.OnInformation = [&](const QString& M) { Told = M; };
    Find<QCheckBox>(D, "EncryptDocument")->click();
    EXPECT_EQ(Find<QGroupBox>(D, "Passwords")->isEnabled(), C.GroupEnabled);
    EXPECT_EQ(Find<QCheckBox>(D, "EncryptDocument")->isChecked(), C.Checked);
    EXPECT_EQ(Told.toStdString(),
              C.Told ? "Only the owner can change the encryption settings" : "");
  }

  // Loading without a document must work too. This one dialog serves all the steps below, so each
  // step starts from the state the one before left.
  TkvPDFSettingsDlg D;
  D.LoadFromDocument();
  // Duration: digits only.
  auto* Duration = Find<QLineEdit>(D, "Duration");
  Duration->setText("1");
  // The cursor is put after the 1 so that an accepted 5 gives "15" and not "51".
  Duration->setCursorPosition(1);
  Type(Duration, Qt::Key_A, "a");
  EXPECT_EQ(Duration->text(), "1");
  Type(Duration, Qt::Key_5, "5");
  EXPECT_EQ(Duration->text(), "15");
  // Presentation pages: digits, commas and dashes; typing picks "Pages:".
  auto* Pages = Find<QLineEdit>(D, "PresentationPages");
  // A refused key must change nothing: the field stays empty and the choice stays on all pages.
  Type(Pages, Qt::Key_X, "x");
  EXPECT_TRUE(Pages->text().isEmpty());
  EXPECT_TRUE(Find<QRadioButton>(D, "AllPages")->isChecked());
  Type(Pages, Qt::Key_5, "5");
  Type(Pages, Qt::Key_Minus, "-");
  EXPECT_EQ(Pages->text(), "5-");
  EXPECT_TRUE(Find<QRadioButton>(D, "SomePages")->isChecked());
  // The link works both ways: typing a range selects SomePages, and going back to all pages clears
  // the "5-" just typed.
  Find<QRadioButton>(D, "AllPages")->click();
  EXPECT_TRUE(Pages->text().isEmpty());
  // A transition other than none makes the layout a single page.
  Find<QComboBox>(D, "PageLayout")->setCurrentIndex(2);
  // The layout was at index 2, "One Column", and choosing this effect moves it to "Single Page".
  Find<QComboBox>(D, "TransitionEffect")->setCurrentText("Dissolve");
  EXPECT_EQ(Find<QComboBox>(D, "PageLayout")->currentText(), "Single Page");
  // The rule also holds from the other side. With "Dissolve" still chosen, picking index 3, "Two
  // Column Left", is put back to "Single Page".
  Find<QComboBox>(D, "PageLayout")->setCurrentIndex(3);
  EXPECT_EQ(Find<QComboBox>(D, "PageLayout")->currentText(), "Single Page");
  // Compression type: run length has no levels.
  auto* Level = Find<QComboBox>(D, "CompressionLevel");
  Find<QComboBox>(D, "CompressionType")->setCurrentText("Runlength");
  EXPECT_FALSE(Level->isEnabled());
  EXPECT_EQ(Level->currentText(), "None");
  Find<QComboBox>(D, "CompressionType")->setCurrentText("Flate");
  EXPECT_TRUE(Level->isEnabled());
  // Going back to Flate must not leave the "None" that run length set; the level becomes
  // "Maximum".
  EXPECT_EQ(Level->currentText(), "Maximum");
  Find<QCheckBox>(D, "CompressDocument")->click();
  EXPECT_FALSE(Find<QGroupBox>(D, "Compression")->isEnabled());
  // ClearAll empties the fields and the list choices.
  Find<QLineEdit>(D, "Title")->setText("t");
  Find<QLineEdit>(D, "To")->setText("a@x.org");
  D.ClearAll();
  EXPECT_TRUE(Find<QLineEdit>(D, "Title")->text().isEmpty());
  EXPECT_TRUE(Find<QLineEdit>(D, "To")->text().isEmpty());
  // In a combo box, index -1 means that no item is chosen, which is not the same as the item
  // "None" at index 0.
  EXPECT_EQ(Find<QComboBox>(D, "TransitionEffect")->currentIndex(), -1);
  // Duration is the exception: it goes from "15" back to "1" and is not emptied.
  EXPECT_EQ(Duration->text(), "1");
  EXPECT_FALSE(Find<QRadioButton>(D, "AllPages")->isChecked());
}

TEST_F(SettingsDialog, HeadlessSavesGoOnAndPagesReachTheQtClipboard) {
  NEED_CORPUS();
  // The registration comes first because the dialog call and the clipboard copies below rely on
  // it. It sets process-wide hooks, which the end of the test sets back to null so that they do
  // not reach other tests.
  RegisterPDFComponentDesktop();
  TTempDir Dir;
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(Corpus("minimal.pdf"), ""));
  // Without a display the dialog is not shown and the save goes on.
  EXPECT_EQ(ShowPDFSettingsDialog(Doc), kvModalOk);
  // The last two numbers of the rectangle are width and height, so the image is 100 by 50. Read as
  // right and bottom edges they would give 90 by 30.
  Doc.RenderToClipBoard(1, TRect{10, 20, 100, 50});
  const QImage I = QGuiApplication::clipboard()->image();
  EXPECT_EQ(I.width(), 100);
  EXPECT_EQ(I.height(), 50);
  // Without a rectangle the whole page is copied at one pixel per point, so a page of 612 by 792
  // points gives an image of that size.
  Doc.RenderToClipBoard(1);
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(612, 792));
  // With this set, the save asks for the dialog first. The file can only appear if the headless
  // answer, kvModalOk, lets it go on.
  Doc.SetShowSetupDialog(true);
  Doc.SaveToFile(Dir / "s.pdf", false, false);
  EXPECT_TRUE(fs::exists(Dir / "s.pdf"));
  kvSetClipboard(nullptr);
  TkvCustomPDFDocument::SetDefaultSettingsDialog(nullptr);
}
