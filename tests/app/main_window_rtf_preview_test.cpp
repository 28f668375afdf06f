// The main window's preview of RTF files, headless (offscreen): showing an RTF file shows the
// rich-text viewer and hides every other preview control; a file that breaks off shows what
// was read; HTML and RTF files in turn show one control at a time. Selecting an RTF entry of
// the list keeps the not-available line until the control lays its text out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <fstream>

#include "app/gui/MainWindow.h"
#include "app/gui/PreviewPane.h"
#include "html/widget/HtmlViewerWidget.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/widget/QuilletWidget.h"
#include "support/TestSupport.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/app/QtTestSupport.h"

using namespace vellumo::app;
using vellumo::testsupport::TTempDir;

namespace {

QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

struct TWindow {
  explicit TWindow(const std::vector<std::string>& Files)
      : Paths(vellumo::app::testing::TestStartupPaths(Dir)) {
    for (const std::string& F : Files) Prompts.Files << QString::fromStdString(F);
    W = std::make_unique<TMainWindow>(Paths, &Prompts);
    W->AddFilesFromDialog();
    W->resize(900, 700);
    W->show();
    List = W->findChild<QListWidget*>("FileList");
    Rtf = W->findChild<vellumo::rtf::TQuilletWidget*>("RichTextPreview");
    Html = W->findChild<vellumo::html::THtmlViewerWidget*>("HtmlPreview");
    None = W->findChild<QLabel*>("PreviewNone");
    Pane = W->findChild<TPreviewPane*>("PreviewPane");
  }
  TTempDir Dir;
  TStartupPaths Paths;
  vellumo::app::testing::TQuietPrompts Prompts;
  std::unique_ptr<TMainWindow> W;
  QListWidget* List = nullptr;
  vellumo::rtf::TQuilletWidget* Rtf = nullptr;
  vellumo::html::THtmlViewerWidget* Html = nullptr;
  QLabel* None = nullptr;
  TPreviewPane* Pane = nullptr;
};

}  // namespace

TEST(MainWindowRtfPreview, RtfAndHtmlEntriesShowOneControlAtATime) {
  App();
  TTempDir Files;
  const std::string Rtf = Files / "letter.rtf", Html = Files / "page.html";
  std::ofstream(Rtf)
      << "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Dear reader,\\par the text.\\par}";
  std::ofstream(Html) << "<p>" << std::string(50, 'x') << "</p>";
  TWindow T({Rtf, Html});
  ASSERT_TRUE(T.List && T.Rtf && T.Html && T.None && T.Pane);
  ASSERT_EQ(T.List->count(), 2);
  for (int Round = 0; Round < 2; ++Round) {
    T.List->setCurrentRow(0);
    EXPECT_EQ(T.Pane->VisibleControl(), T.None);
    T.Pane->ShowRichText(QString::fromStdString(Rtf));
    EXPECT_EQ(T.Pane->VisibleControl(), T.Rtf);
    EXPECT_TRUE(T.Html->isHidden());
    EXPECT_TRUE(T.None->isHidden());
    EXPECT_EQ(T.Pane->RichText().Data().GetItemTextW(0), u"Dear reader,");
    T.List->setCurrentRow(1);
    EXPECT_EQ(T.Pane->VisibleControl(), T.Html);
    EXPECT_TRUE(T.Rtf->isHidden());
  }
  // Showing the RTF file again shows its document once, not appended to the last one.
  T.Pane->ShowRichText(QString::fromStdString(Rtf));
  EXPECT_EQ(T.Pane->RichText().Data().ItemCount(), 2);
}

TEST(MainWindowRtfPreview, FileThatBreaksOffShowsWhatWasRead) {
  App();
  TTempDir Files;
  const std::string Rtf = Files / "broken.rtf";
  std::ofstream(Rtf) << "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Kept paragraph\\par {\\b\\'";
  TWindow T({Rtf});
  ASSERT_TRUE(T.List && T.Rtf);
  T.Pane->ShowRichText(QString::fromStdString(Rtf));
  EXPECT_EQ(T.Pane->VisibleControl(), T.Rtf);
  ASSERT_GT(T.Pane->RichText().Data().ItemCount(), 0);
  EXPECT_EQ(T.Pane->RichText().Data().GetItemTextW(0), u"Kept paragraph");
}

TEST(MainWindowRtfPreview, ViewerIsSetUpForThePreview) {
  App();
  TTempDir Files;
  TWindow T({});
  ASSERT_TRUE(T.Pane);
  vellumo::rtf::TQuillet& Q = T.Pane->RichText();
  EXPECT_EQ(Q.GetBorderStyle(), vellumo::rtf::bsNone);
  EXPECT_TRUE(Q.GetDocParameters().FacingPages);
  EXPECT_EQ(Q.GetDoInPaletteMode(), vellumo::rtf::qlpaCreateCopies);
  EXPECT_EQ(Q.GetRTFReadProperties().TextStyleMode, vellumo::rtf::qlrsAddIfNeeded);
  EXPECT_EQ(Q.GetRTFReadProperties().ParaStyleMode, vellumo::rtf::qlrsAddIfNeeded);
  EXPECT_TRUE(Q.QLFOptions.Has(vellumo::rtf::qlfoSaveLayout));
  EXPECT_FALSE(Q.QLFOptions.Has(vellumo::rtf::qlfoSaveDocProperties));
  ASSERT_NE(Q.GetStyle(), nullptr);
  EXPECT_EQ(Q.GetStyle()->TextStyles().Count(), 6);
  EXPECT_EQ(Q.GetStyle()->ParaStyles().Count(), 2);
}
