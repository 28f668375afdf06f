// The one Qt application the widget tests of a program share, drawing off screen.
#pragma once

#include <QApplication>
#include <cstdlib>

namespace vellumo::app::testing {

inline QApplication& OffscreenApp() {
  static QApplication* A = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int Argc = 1;
    static char Name[] = "vellumo_widget_test";
    static char* Argv[] = {Name, nullptr};
    return new QApplication(Argc, Argv);
  }();
  return *A;
}

}  // namespace vellumo::app::testing
