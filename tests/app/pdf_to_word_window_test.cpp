// PDF to Word from the real main window off screen: the page's button converts the listed
// PDFs into prefix + base name + ".rtf" with " Done." each; a file gone from the disk, a
// wrong password and a rejected page range each give their red line, and the run goes on.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/gui/MainWindow.h"
#include "app/gui/SmallWindows.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/app/QtTestSupport.h"

using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// The log's pieces written in colour C.
std::vector<std::string> InColor(TLogWindow& Log, const QColor& C) {
  std::vector<std::string> R;
  // Qt keeps the text as blocks (paragraphs) of fragments, each a run in one character format. A
  // piece therefore never spans two lines and carries no line break.
  QTextDocument* D = Log.LogBox()->document();
  for (QTextBlock B = D->begin(); B.isValid(); B = B.next())
    for (auto It = B.begin(); !It.atEnd(); ++It)
      if (It.fragment().charFormat().foreground().color() == C)
        R.push_back(It.fragment().text().toStdString());
  return R;
}

std::string ReadAll(const std::string& Path) {
  // A file that can't be opened yields an empty string, which then fails the caller's check of the
  // first bytes instead of throwing.
  std::ifstream F(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(F), {});
}

TEST(PdfToWordPage, WritesRtfUnderThePrefixAndReportsEachFailure) {
  if (!fs::exists(vellumo::app::testing::Corpus("11-pages.pdf")))
    GTEST_SKIP() << "corpus not found";
  vellumo::app::testing::OffscreenApp();
  TTempDir Dir;
  const TStartupPaths Paths = vellumo::app::testing::TestStartupPaths(Dir);
  fs::copy_file(vellumo::app::testing::Corpus("11-pages.pdf"), Dir / "report.pdf");
  fs::copy_file(vellumo::app::testing::Corpus("20-pages.pdf"), Dir / "locked.pdf");  // "user"
  // A bare header is enough here: the file only has to exist while the list is filled, since it is
  // removed before the first run.
  std::ofstream(Dir / "gone.pdf", std::ios::binary) << "%PDF-1.4\n";
  vellumo::app::testing::TQuietPrompts Prompts;
  TMainWindow W(Paths, &Prompts);
  W.Batch().SetPauses(0, 0, 0);
  ASSERT_TRUE(W.ChooseOperation(pgPDFToWord));
  ASSERT_TRUE(W.ActionButton(pgPDFToWord)->isEnabled());
  // The order matters: the expected errors below follow it, report first, then gone, then locked.
  Prompts.Files = {QString::fromStdString(Dir / "report.pdf"),
                   QString::fromStdString(Dir / "gone.pdf"),
                   QString::fromStdString(Dir / "locked.pdf")};
  W.AddFilesFromDialog();
  // Removed only after listing, so that the conversion itself meets the missing file.
  fs::remove(Dir / "gone.pdf");
  const QColor Green(0, 128, 0), Red(255, 0, 0);
  struct TCase {
    const char* Name;
    QString Password;                 // empty: the box unchecked
    QString Range;                    // empty: all pages
    // Keep new_report.rtf first: the existence checks at the end of the loop go by the length of
    // this list alone.
    std::vector<std::string> Done;    // the files written
    std::vector<std::string> Errors;  // the red result lines, in the order of the list
  };
  const std::string Missing = "Error: Source pdf file does not exist.\n";
  const std::string NeedPassword = "Error: Need a PDF User (Open) Password.\n";
  const std::string BadRange = "Error: Page Ranges have error.\n";
  // The last case gives the right password, so locked.pdf fails on its range and not on opening.
  // The missing file still reports its absence between the two range errors.
  const TCase Cases[] = {
      {"no password", "", "", {"new_report.rtf"}, {Missing, NeedPassword}},
      {"wrong password", "wrong", "", {"new_report.rtf"}, {Missing, NeedPassword}},
      {"right password", "user", "1-2", {"new_report.rtf", "new_locked.rtf"}, {Missing}},
      {"range 9-3", "user", "9-3", {}, {BadRange, Missing, BadRange}},
  };
  const std::string Out = W.OutputFolder();
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // One window serves all cases, so output left by an earlier case would satisfy the existence
    // checks. Removing a file that isn't there is no error.
    fs::remove(Out + "/new_report.rtf");
    fs::remove(Out + "/new_locked.rtf");
    // Both boxes and both texts are set each time, because the options keep their state from the
    // case before.
    W.Options().PwUsePassword->setChecked(!C.Password.isEmpty());
    W.Options().PwPassword->setText(C.Password);
    W.Options().PwOnly->setChecked(!C.Range.isEmpty());
    W.Options().PwPages->setText(C.Range);
    W.ClickAction();
    // Read straight after the click and counted per case: this relies on the run being over by
    // then and on the log holding that run alone.
    const std::string Log = W.LogWindow()->LogBox()->toPlainText().toStdString();
    const auto G = InColor(*W.LogWindow(), Green);
    EXPECT_EQ(size_t(std::count(G.begin(), G.end(), " Done.")), C.Done.size()) << Log;
    std::vector<std::string> Errors;
    // Red text without the "Error: " prefix is passed over. The line break that the fragments lack
    // is put back to match the expected strings.
    for (const std::string& R : InColor(*W.LogWindow(), Red))
      if (R.rfind("Error: ", 0) == 0) Errors.push_back(R + "\n");
    EXPECT_EQ(Errors, C.Errors) << Log;
    for (const std::string& Name : C.Done)
      EXPECT_EQ(ReadAll(Out + "/" + Name).rfind("{\\rtf1", 0), 0u) << Name;
    // One name in Done means only the report was written, two mean both: "right password" has 2,
    // so both files must exist; "range 9-3" has 0, so neither may.
    EXPECT_EQ(fs::exists(Out + "/new_report.rtf"), C.Done.size() > 0);
    EXPECT_EQ(fs::exists(Out + "/new_locked.rtf"), C.Done.size() > 1);
  }
}

}  // namespace
