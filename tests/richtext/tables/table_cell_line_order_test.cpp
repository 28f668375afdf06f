// A table cell whose lines run bottom-up (qltcoReverseLineOrder) in the preview: its three
// lines, each in a colour of its own, are drawn with the first at the bottom, each where the
// same cell without the option draws the mirrored line; a click on a line puts the caret in
// that line; the same content without the option keeps its order.
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Classes.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "support/ViewerPaint.h"

namespace vellumo::rtf {
namespace {

// One row of two cells, each holding three paragraphs: "Red", "Green" and "Blue" in their
// colours.
std::string ThreeColourRow() {
  const std::string Lines = "\\cf1 Red\\par \\cf2 Green\\par \\cf3 Blue";
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}"
         "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green160\\blue0;\\red0\\green0\\blue255;}"
         "\\trowd\\trgaph108\\trleft0\\trrh2000\\cellx3000\\cellx6000 "
         "\\pard\\intbl\\f0\\fs28 " +
         Lines + "\\cell " + Lines + "\\cell \\row \\pard\\f0\\fs24 After.\\par}";
}

enum TInk { Red, Green, Blue };

bool IsInk(TColor C, TInk Ink) {
  const int R = C & 0xFF, G = (C >> 8) & 0xFF, B = (C >> 16) & 0xFF;
  switch (Ink) {
    case Red:
      return R > 170 && G < 110 && B < 110;
    case Green:
      return G > 90 && R < 110 && B < 110;
    case Blue:
      return B > 170 && R < 110 && G < 110;
  }
  return false;
}

// The mean row and the leftmost column of the pixels of one ink inside Box; -1 when none.
struct TInkPlace {
  double Row = -1;
  int Left = -1;
};

TInkPlace Place(TBitmap& B, const TRect& Box, TInk Ink) {
  double Sum = 0;
  int N = 0, Left = INT32_MAX;
  for (int y = std::max(Box.Top, 0); y < std::min(Box.Bottom, B.GetHeight()); ++y)
    for (int x = std::max(Box.Left, 0); x < std::min(Box.Right, B.GetWidth()); ++x)
      if (IsInk(B.GetPixel(x, y), Ink)) {
        Sum += y;
        ++N;
        Left = std::min(Left, x);
      }
  if (N < 5) return {};
  return {Sum / N, Left};
}

struct TFixture {
  TFixture() {
    Q.SetName("Quillet1");
    Q.CreateWnd();
    Q.SetClientSize(600, 400);
    Q.SetStyle(&Style);
    // The file's colours become text styles of the sheet.
    Q.GetRTFReadProperties().TextStyleMode = qlrsAddIfNeeded;
    Q.GetRTFReadProperties().ParaStyleMode = qlrsAddIfNeeded;
    const std::string Rtf = ThreeColourRow();
    TMemoryStream In(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    EXPECT_TRUE(Q.LoadRTFFromStream(In));
    for (int32_t i = 0; i < Q.Data().ItemCount() && !T; ++i)
      T = dynamic_cast<TQLTableItemInfo*>(Q.Data().GetItem(i));
  }
  // The client rectangle of cell (0, Col)'s box, less a pixel of its border.
  TRect CellBox(int32_t Col) {
    const TQLTableCellData* Cell = T->GetCell(0, Col);
    TQuilletQLData& D = Q.Data();
    for (int32_t i = 0; i < D.DrawItems.Count(); ++i)
      if (D.GetItem(D.DrawItems[i]->ItemNo) == T) {
        const TPoint O = Q.DocumentToClient(TPoint{D.DrawItems[i]->Left, D.DrawItems[i]->Top});
        return TRect{O.X + Cell->FLeft + 2, O.Y + Cell->FTop + 2,
                     O.X + Cell->FLeft + Cell->FWidth - 2, O.Y + Cell->FTop + Cell->FHeight - 2};
      }
    ADD_FAILURE() << "the table has no draw item";
    return {};
  }
  TQLStyle Style;
  TQuillet Q;
  TQLTableItemInfo* T = nullptr;
};

TEST(TableCellLineOrder, ReversedCellShowsItsLinesBottomUp) {
  TFixture F;
  ASSERT_NE(F.T, nullptr);
  F.T->GetCell(0, 0)->Options.Include(qltcoReverseLineOrder);
  F.Q.Format();
  auto B = testsupport::PaintViewer(F.Q);
  const TRect Rev = F.CellBox(0), Norm = F.CellBox(1);
  const TInkPlace RevRed = Place(*B, Rev, Red), RevGreen = Place(*B, Rev, Green),
                  RevBlue = Place(*B, Rev, Blue);
  const TInkPlace NormRed = Place(*B, Norm, Red), NormGreen = Place(*B, Norm, Green),
                  NormBlue = Place(*B, Norm, Blue);
  for (const TInkPlace* P : {&RevRed, &RevGreen, &RevBlue, &NormRed, &NormGreen, &NormBlue})
    ASSERT_GE(P->Row, 0) << "a line left no ink";
  // The cell without the option reads down; the reversed one up.
  EXPECT_LT(NormRed.Row, NormGreen.Row);
  EXPECT_LT(NormGreen.Row, NormBlue.Row);
  EXPECT_GT(RevRed.Row, RevGreen.Row);
  EXPECT_GT(RevGreen.Row, RevBlue.Row);
  // Both cells start at the top of the same row and their lines are equally high: the
  // reversed cell's first line stands where the other's last line stands, and the other way
  // round; the middle line stays.
  EXPECT_NEAR(RevRed.Row, NormBlue.Row, 2.0);
  EXPECT_NEAR(RevBlue.Row, NormRed.Row, 2.0);
  EXPECT_NEAR(RevGreen.Row, NormGreen.Row, 2.0);
}

TEST(TableCellLineOrder, AClickOnAShownLinePutsTheCaretInThatLine) {
  TFixture F;
  ASSERT_NE(F.T, nullptr);
  TQLTableCellData* Cell = F.T->GetCell(0, 0);
  Cell->Options.Include(qltcoReverseLineOrder);
  F.Q.Format();
  auto B = testsupport::PaintViewer(F.Q);
  const TRect Box = F.CellBox(0);
  const struct {
    TInk Ink;
    int32_t ItemNo;
  } Cases[] = {{Red, 0}, {Green, 1}, {Blue, 2}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.ItemNo);
    const TInkPlace P = Place(*B, Box, C.Ink);
    ASSERT_GE(P.Row, 0);
    const int32_t X = P.Left + 3, Y = int32_t(P.Row);
    F.Q.MouseMove(0, X, Y);
    F.Q.MouseDown(mbLeft, ssLeft, X, Y);
    F.Q.MouseUp(mbLeft, 0, X, Y);
    int32_t SI, SO, EI, EO;
    Cell->GetSelectionBounds(SI, SO, EI, EO, true);
    EXPECT_EQ(SI, C.ItemNo);
    EXPECT_EQ(EI, C.ItemNo);
    // The caret stands on the line that was clicked.
    int32_t CX, Top, Bottom;
    TCanvas* Fmt = F.Q.Data().GetFormatCanvas();
    ASSERT_NE(Fmt, nullptr);
    Cell->GetCoordsOf(*Fmt, SI, SO, CX, Top, Bottom);
    TRect Caret{CX, Top, CX + 1, Bottom};
    Cell->RotateRectFromDocToScreen(Caret);
    const TPoint O = F.Q.DocumentToClient(TPoint{Caret.Left, Caret.Top});
    EXPECT_LE(O.Y, Y);
    EXPECT_GE(O.Y + Caret.Height(), Y);
  }
}

// What the lines of a reversed cell are shown at is the mirror inside the content height:
// the hooks a painter and the hit tests read.
TEST(TableCellLineOrder, ShownTopsMirrorTheLines) {
  TFixture F;
  ASSERT_NE(F.T, nullptr);
  TQLTableCellData* Cell = F.T->GetCell(0, 0);
  F.Q.Format();
  ASSERT_EQ(Cell->DrawItems.Count(), 3);
  EXPECT_FALSE(Cell->IsLineOrderReversed());
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(Cell->GetTransformedDItemTop(i), Cell->DrawItems[i]->Top);
  Cell->Options.Include(qltcoReverseLineOrder);
  EXPECT_TRUE(Cell->IsLineOrderReversed());
  const int32_t H = Cell->DocumentHeight;
  for (int32_t i = 0; i < 3; ++i) {
    const TQLDrawLineInfo& D = *Cell->DrawItems[i];
    const int32_t Bottom = D.Top + D.Height + D.GetExtraSpaceBelow();
    EXPECT_EQ(Cell->GetTransformedDItemTop(i), H - Bottom) << i;
    EXPECT_EQ(Cell->GetTransformedDItemObjectTop(i), H - Bottom) << i;
  }
}

}  // namespace
}  // namespace vellumo::rtf
