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
#include "tests/app/MainWindowTestSupport.h"
#include "tests/app/QtTestSupport.h"

using namespace vellumo::app;
using vellumo::testsupport::TTempDir;
namespace fs = std::filesystem;

namespace {

// Feeds an HTML file and a PNG file to the main window through scripted prompts, then moves the
// list's current row and compares the hidden flags of the viewer and the placeholder label.
QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

}  // namespace

TEST(MainWindowPreview, HtmlFilesShowInTheHtmlViewer) {
  App();
  TTempDir Dir;
  const TStartupPaths Paths = vellumo::app::testing::TestStartupPaths(Dir);
  const std::string Html = Dir / "page.HTML", Png = Dir / "picture.png";
  std::ofstream(Html) << "<p>" << std::string(200, 'x') << "</p>";
  std::ofstream(Png) << "x";
  vellumo::app::testing::TQuietPrompts Prompts;
  Prompts.Files = {QString::fromStdString(Html), QString::fromStdString(Png)};
  TMainWindow W(Paths, &Prompts);
  W.AddFilesFromDialog();
  auto* List = W.findChild<QListWidget*>("FileList");
  auto* Viewer = W.findChild<vellumo::html::THtmlViewerWidget*>("HtmlPreview");
  auto* None = W.findChild<QLabel*>("PreviewNone");
  ASSERT_TRUE(List && Viewer && None);
  ASSERT_EQ(List->count(), 2);
  List->setCurrentRow(0);
  // isHidden reads the widget's own flag, so the check holds even if the window itself is not
  // shown; isVisible would be false under a hidden parent.
  EXPECT_FALSE(Viewer->isHidden());
  EXPECT_TRUE(None->isHidden());
  // Four letters are enough to look for: at a width of 300 the unbroken run of 200 may be split
  // over several lines.
  EXPECT_NE(Viewer->Pane().LaidOutText(300).find(u"xxxx"), std::u16string::npos);
  List->setCurrentRow(1);
  EXPECT_TRUE(Viewer->isHidden());
  EXPECT_FALSE(None->isHidden());
}
