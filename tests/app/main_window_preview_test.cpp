// The main window's preview pane, headless (offscreen): selecting an HTML file of the
// list shows it in the HTML viewer; selecting another file hides the viewer again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <filesystem>
#include <fstream>

#include "app/gui/MainWindow.h"
#include "html/widget/HtmlViewerWidget.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"

using namespace vellumo::app;
using vellumo::testsupport::TTempDir;
namespace fs = std::filesystem;

namespace {

QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

class TPrompts : public TUserPrompts {
 public:
  QStringList Files;
  bool AskPassword(const QString&, const QString&, QString&) override { return false; }
  bool AskYesNo(const QString&) override { return true; }
  void ShowMessage(const QString&, TMessageKind) override {}
  void Pause(int) override {}
  QStringList ChooseFiles(const QString&) override { return Files; }
  QString ChooseFolder(const QString&, const QString&) override { return {}; }
  QString ChoosePdf(const QString&) override { return {}; }
  void OpenFolder(const QString&) override {}
};

}  // namespace

TEST(MainWindowPreview, HtmlFilesShowInTheHtmlViewer) {
  App();
  TTempDir Dir;
  TStartupPaths Paths;
  Paths.ProgramFolder = Dir / "prog";
  Paths.ConfigFolder = Dir / "config/vellumo";
  Paths.DocumentsFolder = Dir / "docs";
  fs::create_directories(Paths.ProgramFolder);
  const std::string Html = Dir / "page.HTML", Png = Dir / "picture.png";
  std::ofstream(Html) << "<p>" << std::string(200, 'x') << "</p>";
  std::ofstream(Png) << "x";
  TPrompts Prompts;
  Prompts.Files = {QString::fromStdString(Html), QString::fromStdString(Png)};
  TMainWindow W(Paths, &Prompts);
  W.AddFilesFromDialog();
  auto* List = W.findChild<QListWidget*>("FileList");
  auto* Viewer = W.findChild<vellumo::html::THtmlViewerWidget*>("HtmlPreview");
  auto* None = W.findChild<QLabel*>("PreviewNone");
  ASSERT_TRUE(List && Viewer && None);
  ASSERT_EQ(List->count(), 2);
  List->setCurrentRow(0);
  EXPECT_FALSE(Viewer->isHidden());
  EXPECT_TRUE(None->isHidden());
  EXPECT_NE(Viewer->Pane().LaidOutText(300).find(u"xxxx"), std::u16string::npos);
  List->setCurrentRow(1);
  EXPECT_TRUE(Viewer->isHidden());
  EXPECT_FALSE(None->isHidden());
}
