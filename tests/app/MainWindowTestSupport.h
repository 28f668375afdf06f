// The frame of the main window's widget tests: start-up folders inside a test's temporary
// folder, and prompts that answer nothing but the files a test hands the file dialog.
#pragma once

#include <QStringList>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/gui/MainWindow.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"

namespace vellumo::app::testing {

// The program, settings and documents folders inside Dir; the program folder exists
// (without a translation table), the others are left to the window to make.
inline TStartupPaths TestStartupPaths(const testsupport::TTempDir& Dir) {
  TStartupPaths Paths;
  Paths.ProgramFolder = Dir / "prog";
  Paths.ConfigFolder = Dir / "config/vellumo";
  Paths.DocumentsFolder = Dir / "docs";
  std::filesystem::create_directories(Paths.ProgramFolder);
  return Paths;
}

// Prompts that ask nothing of anyone: no password, yes to every question, no message
// shown, no pause; the file dialog returns Files.
class TQuietPrompts : public TUserPrompts {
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

// A main window over start-up folders inside its own temporary folder, off screen, shown at
// 900 x 700 pixels with Files added through the file dialog.
struct TShownMainWindow {
  explicit TShownMainWindow(const std::vector<std::string>& Files) : Paths(TestStartupPaths(Dir)) {
    OffscreenApp();
    for (const std::string& F : Files) Prompts.Files << QString::fromStdString(F);
    W = std::make_unique<TMainWindow>(Paths, &Prompts);
    W->AddFilesFromDialog();
    W->resize(900, 700);
    W->show();
  }
  testsupport::TTempDir Dir;
  TStartupPaths Paths;
  TQuietPrompts Prompts;
  std::unique_ptr<TMainWindow> W;
};

}  // namespace vellumo::app::testing
