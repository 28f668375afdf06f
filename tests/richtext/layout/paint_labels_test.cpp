// Labels as the viewer lays out and paints them: a box of at least the minimum width, the
// text where the alignment puts it, and the field highlight the style sheet asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/styles/QLStyle.h"
#include "tests/support/ViewerPaint.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace vellumo::rtf {
namespace {

struct TLabelViewer {
  explicit TLabelViewer(TAlignment Alignment, TQLFieldHighlightType Highlight) {
    Q.SetName("Quillet1");
    Q.CreateWnd();
    Q.SetClientSize(600, 120);
    Style.FieldHighlightType = Highlight;
    Style.FieldHighlightColor = clRed;
    Q.SetStyle(&Style);
    auto L = std::make_unique<TQLLabelItemInfo>();
    L->Text = u"IIII";
    L->MinWidth = 300;  // pixels: the sheet's units
    L->Alignment = Alignment;
    Q.Data().AddItem(u"", std::move(L));
    Q.Format();
  }
  // The columns of the label's dark ink and of its highlight in the first line.
  void Measure(int& InkLeft, int& InkRight, int& RedLeft, int& RedRight) {
    auto B = PaintViewer(Q);
    InkLeft = RedLeft = 1 << 30;
    InkRight = RedRight = -1;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < B->GetWidth(); ++x) {
        const TRect P = Rect(x, y, x + 1, y + 1);
        if (DarkPixels(*B, P)) InkLeft = std::min(InkLeft, x), InkRight = std::max(InkRight, x);
        if (ColorPixels(*B, P, clRed))
          RedLeft = std::min(RedLeft, x), RedRight = std::max(RedRight, x);
      }
  }
  TQLStyle Style;
  TQuillet Q;
};

TEST(PaintLabels, MinimumWidthAlignmentAndHighlight) {
  struct TCase {
    TAlignment Alignment;
  };
  int Left[3] = {}, Width = 0;
  for (TCase C : {TCase{taLeftJustify}, TCase{taCenter}, TCase{taRightJustify}}) {
    TLabelViewer V(C.Alignment, qlfhAlways);
    int InkL, InkR, RedL, RedR;
    V.Measure(InkL, InkR, RedL, RedR);
    ASSERT_GE(InkR, InkL) << C.Alignment;
    // The highlighted box is the minimum width, and the ink stands inside it.
    EXPECT_NEAR(RedR - RedL + 1, 300, 2) << C.Alignment;
    EXPECT_GE(InkL, RedL) << C.Alignment;
    EXPECT_LE(InkR, RedR) << C.Alignment;
    Left[C.Alignment] = InkL - RedL;
    Width = InkR - InkL + 1;
  }
  ASSERT_GT(Width, 5);
  ASSERT_LT(Width, 150);
  EXPECT_LE(Left[taLeftJustify], 3);
  // Centred: as much room on either side; right: the text ends at the box's right edge.
  EXPECT_NEAR(Left[taCenter], (300 - Width) / 2, 4);
  EXPECT_NEAR(Left[taRightJustify], 300 - Width, 5);
}

TEST(PaintLabels, HighlightOnlyWhenAsked) {
  for (TQLFieldHighlightType H : {qlfhNever, qlfhCurrent}) {
    TLabelViewer V(taLeftJustify, H);
    int InkL, InkR, RedL, RedR;
    V.Measure(InkL, InkR, RedL, RedR);
    EXPECT_GE(InkR, InkL);
    EXPECT_EQ(RedR, -1) << H;  // not current, not focused: no highlight
  }
}

}  // namespace
}  // namespace vellumo::rtf
