// The preview window over documents wider than itself and across resizes: a table three
// times wider than the window widens the document, a horizontal scroll bar appears and
// reaches the table's last column; narrowing the window keeps the selection and the line at
// its top.
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Classes.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "support/ViewerPaint.h"
#include "tests/richtext/layout/SelectionDocs.h"

using namespace vellumo;
using namespace vellumo::rtf;
using vellumo::rtf::layouttests::TRTFViewer;

namespace {

const char* const kHead = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs20 ";

TEST(ViewerResizeScroll, WideTableScrollsSidewaysToItsLastColumn) {
  // Three columns of 2,880 twips (192 pixels each): about 580 pixels in a 300-pixel window.
  std::string Rtf = std::string(kHead) + "Above.\\par ";
  Rtf +=
      "\\trowd\\trgaph108\\cellx2880\\cellx5760\\cellx8640 \\pard\\intbl First\\cell "
      "Middle\\cell Lastcol\\cell \\row \\pard Below.\\par}";
  TRTFViewer V(Rtf, 300, 200);
  const int32_t Client = V.Q.ClientWidth();
  ASSERT_GT(Client, 0);
  EXPECT_GT(V.Q.Data().DocumentWidth, Client + 200);
  const TQLScrollBarInfo& Bar = V.Q.ScrollBar(qlsbHorizontal);
  ASSERT_TRUE(Bar.Shown);
  EXPECT_GT(Bar.Max + 1, Client);
  // The last column's word lies beyond the window until the bar is at its end; then it is
  // drawn inside the window.
  TQLTableItemInfo* T = nullptr;
  for (int32_t i = 0; i < V.Q.Data().ItemCount() && !T; ++i)
    T = dynamic_cast<TQLTableItemInfo*>(V.Q.Data().GetItem(i));
  ASSERT_NE(T, nullptr);
  TRect Word;
  ASSERT_TRUE(T->GetCell(0, 2)->GetItemCoordsAbsRoot(0, 0, Word, false));
  EXPECT_GE(Word.Left, Client);
  // The bar's end: the last window's width of the document.
  V.Q.Data().HScrollTo(Bar.Max + 1 - Client);
  const int32_t H = V.Q.Data().GetHOffs();
  EXPECT_GT(H, 0);
  const TRect Shown{Word.Left - H, Word.Top - V.Q.Data().GetVOffs(), Word.Right - H,
                    Word.Bottom - V.Q.Data().GetVOffs()};
  EXPECT_GE(Shown.Left, 0);
  EXPECT_LE(Shown.Right, Client);
  auto B = testsupport::PaintViewer(V.Q);
  EXPECT_GT(testsupport::DarkPixels(*B, Shown), 20);
}

TEST(ViewerResizeScroll, NarrowingKeepsTheSelectionAndTheTopLine) {
  std::string Rtf = kHead;
  for (int i = 1; i <= 60; ++i)
    Rtf += "\\pard Paragraph " + std::to_string(i) +
           " holds enough words to wrap onto a second line in a narrow window.\\par ";
  Rtf += "}";
  TRTFViewer V(Rtf, 500, 200);
  TQuilletQLData& D = V.Q.Data();
  // Paragraph 30 at the window's top; a word of paragraph 31 selected.
  const int32_t TopItem = 29;
  ASSERT_LT(TopItem, D.ItemCount());
  D.ScrollTo(D.DrawItems[D.GetItem(TopItem)->DrawItemNo]->Top, false);
  V.Q.SetSelectionBounds(TopItem + 1, 3, TopItem + 1, 8);
  const int32_t Before = D.DrawItems.Count();
  V.Q.SetClientSize(250, 200);
  ASSERT_GT(D.DrawItems.Count(), Before) << "the narrower window did not wrap the lines again";
  int32_t s, so, e, eo;
  V.Q.GetSelectionBounds(s, so, e, eo, true);
  EXPECT_EQ(s, TopItem + 1);
  EXPECT_EQ(so, 3);
  EXPECT_EQ(e, TopItem + 1);
  EXPECT_EQ(eo, 8);
  const int32_t Top = D.DrawItems[D.GetItem(TopItem)->DrawItemNo]->Top;
  EXPECT_NEAR(D.GetVOffs(), Top, V.Q.GetVSmallStep());
}

}  // namespace
