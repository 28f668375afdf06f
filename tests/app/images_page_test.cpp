// The PDF to Images page of the real main window, headless: the format decides which
// settings can be changed and which colour depths are offered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/gui/MainWindow.h"
#include "support/TestSupport.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/app/QtTestSupport.h"

using namespace vellumo::app;
using vellumo::testsupport::TTempDir;

namespace {

// Steps one main window through the format choices and compares, after each switch, three enabled
// flags and the offered depths with a table. The window is kept throughout, so each case starts
// from the state the previous one left.
QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

// Collects the texts in order, so one comparison covers count, order and wording; an empty box
// gives an empty list.
QStringList Items(QComboBox* C) {
  QStringList R;
  for (int I = 0; I < C->count(); ++I) R << C->itemText(I);
  return R;
}

TEST(ImagesPage, FormatDecidesTheSettings) {
  App();
  // Declared before the window so that the folder is destroyed after it.
  TTempDir Dir;
  const TStartupPaths Paths = vellumo::app::testing::TestStartupPaths(Dir);
  TMainWindow W(Paths);
  auto& O = W.Options();
  // JPEG is chosen at first: quality 85, 24 bit of 8 and 24, 300 dpi.
  EXPECT_EQ(Items(O.PiFormat),
            (QStringList{"JPEG", "BMP", "EMF", "TIFF - Single Page", "TIFF - Multi Page"}));
  EXPECT_EQ(O.PiQuality->value(), 85);
  EXPECT_EQ(O.PiDPI->value(), 300);
  EXPECT_EQ(Items(O.PiDepth), (QStringList{"8 bit", "24 bit"}));
  EXPECT_EQ(O.PiDepth->currentText(), "24 bit");
  // Format is an index into PiFormat. JPEG, 0, comes last, so its depths must return after TIFF
  // emptied the list.
  struct TCase {
    int Format;
    bool Quality, Depth, Dpi;
    QStringList Depths;
  } Cases[] = {
      {1, false, true, true, {"1 bit", "4 bit", "8 bit", "15 bit", "16 bit", "24 bit", "32 bit"}},
      {2, false, false, false, {}},
      {3, false, false, true, {}},
      {4, false, false, true, {}},
      {0, true, true, true, {"8 bit", "24 bit"}},
  };
  for (const TCase& C : Cases) {
    O.PiFormat->setCurrentIndex(C.Format);
    EXPECT_EQ(O.PiQuality->isEnabled(), C.Quality) << C.Format;
    EXPECT_EQ(O.PiDepth->isEnabled(), C.Depth) << C.Format;
    EXPECT_EQ(O.PiDPI->isEnabled(), C.Dpi) << C.Format;
    EXPECT_EQ(Items(O.PiDepth), C.Depths) << C.Format;
    if (!C.Depths.isEmpty()) {
      // Compared by text because the position varies: 24 bit is index 5 for BMP but 1 for JPEG.
      EXPECT_EQ(O.PiDepth->currentText(), "24 bit");
    }
  }
}

}  // namespace
