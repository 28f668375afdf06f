// The main window's RTF preview used with the mouse and keyboard, headless (offscreen), as a
// new user would: dragging over a paragraph and pressing Ctrl+C puts that paragraph on the
// clipboard as plain text; the mouse over a hyperlink shows the pointing hand.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <fstream>

#include "app/gui/MainWindow.h"
#include "app/gui/PreviewPane.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/widget/QuilletWidget.h"
#include "support/TestSupport.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/app/QuilletWidgetTestSupport.h"

using namespace vellumo::app;
using vellumo::testsupport::TTempDir;

namespace {

// Drives the RTF preview with synthetic mouse events and a key event. The window struct opens one
// file and selects its row, FindItem looks up an item by its text, and ItemRect turns that item
// into the points the mouse goes to. Press, moves and release must run in this order and before
// the copy key, since the copy takes the selection the drag leaves.
struct TWindow : vellumo::app::testing::TShownMainWindow {
  explicit TWindow(const std::string& File) : TShownMainWindow({File}) {
    QApplication::processEvents();
    List = W->findChild<QListWidget*>("FileList");
    Rtf = W->findChild<vellumo::rtf::TQuilletWidget*>("RichTextPreview");
    // A missing list is skipped here, so that the test's own assertion reports it instead of a
    // crash in the constructor.
    if (List) List->setCurrentRow(0);
    QApplication::processEvents();
  }
  // The client rectangle of item ItemNo's first draw item.
  QRect ItemRect(int32_t ItemNo) {
    return vellumo::app::testing::ItemClientRect(Rtf->Quillet(), ItemNo);
  }
  void Mouse(QEvent::Type Type, QPoint P, Qt::MouseButton B, Qt::MouseButtons Held) {
    vellumo::app::testing::SendMouse(*Rtf, Type, P, B, Held);
  }
  QListWidget* List = nullptr;
  vellumo::rtf::TQuilletWidget* Rtf = nullptr;
};

// Matches the whole text of an item and returns the first hit, or -1 if there is none; callers
// assert on that before using the number.
int32_t FindItem(vellumo::rtf::TCustomQuillet& Q, const std::u16string& Text) {
  for (int32_t i = 0; i < Q.Data().ItemCount(); ++i)
    if (Q.Data().GetItemTextW(i) == Text) return i;
  return -1;
}

}  // namespace

TEST(MainWindowRtfPreviewInput, DragOverAParagraphAndCopyItThenHoverAHyperlink) {
  TTempDir Files;
  const std::string Rtf = Files / "letter.rtf";
  std::ofstream(Rtf) << "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 Dear reader,\\par "
                        "The second paragraph.\\par "
                        "See {\\field{\\*\\fldinst HYPERLINK \"https://example.org/\"}"
                        "{\\fldrslt the site}} for more.\\par}";
  TWindow T(Rtf);
  ASSERT_TRUE(T.List && T.Rtf);
  ASSERT_TRUE(T.Rtf->isVisible());
  vellumo::rtf::TCustomQuillet& Q = T.Rtf->Quillet();
  const int32_t Para = FindItem(Q, u"The second paragraph.");
  ASSERT_GE(Para, 0);
  const QRect R = T.ItemRect(Para);
  ASSERT_FALSE(R.isEmpty());

  // A known text goes in first, so a copy that does nothing leaves "before" and fails the check.
  QApplication::clipboard()->setText("before");
  // The drag ends 20 pixels past the item's right edge, so that the last character is selected
  // too.
  const QPoint From(R.left(), R.center().y()), To(R.right() + 20, R.center().y());
  T.Mouse(QEvent::MouseButtonPress, From, Qt::LeftButton, Qt::LeftButton);
  T.Mouse(QEvent::MouseMove, (From + To) / 2, Qt::NoButton, Qt::LeftButton);
  T.Mouse(QEvent::MouseMove, To, Qt::NoButton, Qt::LeftButton);
  T.Mouse(QEvent::MouseButtonRelease, To, Qt::LeftButton, Qt::NoButton);
  QKeyEvent Copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QApplication::sendEvent(T.Rtf, &Copy);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "The second paragraph.");

  const int32_t Link = FindItem(Q, u"the site");
  ASSERT_GE(Link, 0);
  // Hovering over plain text first shows that the hand comes from the link and was not already
  // set.
  T.Mouse(QEvent::MouseMove, T.ItemRect(Para).center(), Qt::NoButton, Qt::NoButton);
  EXPECT_NE(T.Rtf->viewport()->cursor().shape(), Qt::PointingHandCursor);
  T.Mouse(QEvent::MouseMove, T.ItemRect(Link).center(), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(T.Rtf->viewport()->cursor().shape(), Qt::PointingHandCursor);
}
