// The rich-text preview over a document taller than its window: the lines are laid out for
// the width left beside the vertical scroll bar, and formatting the document again keeps the
// bar and that width (the bar does not vanish while the document is measured again, and no
// line is laid out wider than what is shown).
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <algorithm>
#include <string>

#include "platform/rtl/Classes.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/widget/QuilletWidget.h"
#include "tests/app/QuilletWidgetTestSupport.h"

namespace vellumo::rtf {
namespace {

// The right edge of the widest line, in client pixels.
int32_t WidestLine(TCustomQuillet& Q) {
  int32_t Right = 0;
  for (int32_t i = 0; i < Q.Data().DrawItems.Count(); ++i) {
    const TQLDrawLineInfo& D = *Q.Data().DrawItems[i];
    Right = std::max(Right, D.Left + D.Width);
  }
  return Right;
}

TEST(RtfViewerScrollBarWidth, LinesFitBesideTheVerticalBarAcrossReformatting) {
  TQLStyle Style;
  TQuillet Q;
  auto W = app::testing::ShowQuilletWidget(Q, Style);
  Q.GetRTFReadProperties().TextStyleMode = qlrsAddIfNeeded;
  Q.GetRTFReadProperties().ParaStyleMode = qlrsAddIfNeeded;
  std::string Rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs20 ";
  for (int i = 1; i <= 60; ++i)
    Rtf += "\\pard Paragraph " + std::to_string(i) +
           " holds enough words to run over the width of the window onto further lines.\\par ";
  Rtf += "}";
  TMemoryStream S(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  ASSERT_TRUE(Q.LoadRTFFromStream(S));
  Q.Format();
  W->SyncScrollBars();
  QApplication::processEvents();
  // The bar is shown and takes its room from the window: the control's client width is what
  // is left beside it, and every line fits in it.
  ASSERT_TRUE(W->verticalScrollBar()->isVisible());
  const int32_t Beside = W->viewport()->width();
  ASSERT_LT(Beside, W->width() - 5);
  EXPECT_EQ(Q.ClientWidth(), Beside);
  const int32_t Widest = WidestLine(Q);
  EXPECT_LE(Widest, Beside);
  EXPECT_GT(Widest, Beside - 60) << "lines wrapped for a narrower width than shown";
  // Scrolled halfway, the document formatted again (as a change of settings does): the bar
  // stays, and so do the width and the lines.
  W->verticalScrollBar()->setValue(W->verticalScrollBar()->maximum() / 2);
  QApplication::processEvents();
  const int32_t Lines = Q.Data().DrawItems.Count();
  for (int Run = 0; Run < 2; ++Run) {
    SCOPED_TRACE("reformat " + std::to_string(Run + 1));
    Q.Format();
    W->SyncScrollBars();
    QApplication::processEvents();
    EXPECT_TRUE(W->verticalScrollBar()->isVisible());
    EXPECT_EQ(W->viewport()->width(), Beside);
    EXPECT_EQ(Q.ClientWidth(), Beside);
    EXPECT_EQ(WidestLine(Q), Widest);
    EXPECT_EQ(Q.Data().DrawItems.Count(), Lines);
  }
}

}  // namespace
}  // namespace vellumo::rtf
