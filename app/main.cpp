// The program's entry: the application, the main window and, when start-up
// succeeded, the window loop.
#include <QApplication>

#include "app/gui/MainWindow.h"

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  App.setApplicationName("");
  auto Window = std::make_unique<vellumo::app::TMainWindow>(vellumo::app::TStartupPaths::Default());
  if (Window->StartupFailed()) return 1;
  Window->show();
  return App.exec();
}
