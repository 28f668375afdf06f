// Table formatting: column widths for percentage, automatic, fixed and merged cells, frozen
// widths scaled to a device, row heights with row spans, and the formatting cache read back
// (and refused when damaged).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "richtext/layout/format/QLDrawLines.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/tables/TableTestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

struct TFixture {
  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
  vellumo::rtf::testing::TTableDoc D{true};
};

std::vector<int32_t> Widths(const TQLTableItemInfo& T) { return T.Fmt.ColWidths.Items(); }

TEST(TableFormat, ColumnWidths) {
  struct Case {
    const char* name;
    int32_t cols;
    TQLHTMLLength tableBest;
    std::vector<TQLHTMLLength> cellBest;  // row 0, one per column
    int32_t docWidth;
    std::vector<int32_t> widths;
    int32_t tableWidth;
  };
  // Defaults: spacing 2, border spacing 2, padding 1, no borders: E = 4 + 2 (cols - 1).
  const Case cases[] = {
      {"50 % column, available 400", 2, 406, {-50, 0}, 1000, {198, 198}, 406},
      {"automatic in a wide document", 3, 0, {0, 0, 0}, 606, {197, 197, 198}, 606},
      {"fully fixed, narrow document", 2, 0, {100, 50}, 40, {100, 50}, 160},
      {"fully fixed, wide document", 2, 0, {100, 50}, 2000, {100, 50}, 160},
      {"absolute column, rest automatic", 2, 306, {100, 0}, 1000, {100, 196}, 306},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFixture F;
    TQLTableItemInfo T(1, c.cols, &F.D);
    T.BestWidth = c.tableBest;
    for (int32_t i = 0; i < c.cols; ++i) T.GetCell(0, i)->BestWidth = c.cellBest[i];
    T.FormatTable(c.docWidth, T.Fmt, F.Canvas, true);
    EXPECT_EQ(Widths(T), c.widths);
    EXPECT_EQ(T.Fmt.FWidth, c.tableWidth);
  }
}

TEST(TableFormat, ContentWiderThanItsShare) {
  TFixture F;
  TQLTableItemInfo T(2, 2, &F.D);
  T.GetCell(0, 0)->Clear();
  T.GetCell(0, 0)->AddNL(u"Wwwwwwwwwwwwwwwwwwww", 0, 0);
  ASSERT_TRUE(T.Rows().MergeCells(0, 0, 2, 1, true, false));
  T.GetCell(1, 0)->Clear();
  T.GetCell(1, 0)->AddNL(u"a", 0, 0);
  T.GetCell(1, 1)->Clear();
  T.GetCell(1, 1)->AddNL(u"bbbb", 0, 0);
  // A narrow document: the table takes its minimum width, and the merged cell's word still
  // fits into the two columns it spans.
  T.FormatTable(20, T.Fmt, F.Canvas, true);
  TQLTableCellData& M = *T.GetCell(0, 0);
  const int32_t word = M.GetCellMinWidth(nullptr, F.Canvas);
  EXPECT_GT(word, 50);
  EXPECT_GE(M.FWidth - 2, word);
  EXPECT_GE(T.Fmt.ColWidths[1], T.GetCell(1, 1)->GetCellMinWidth(nullptr, F.Canvas));
  EXPECT_EQ(M.FWidth, T.GetCell(1, 0)->FWidth + T.GetCell(1, 1)->FWidth + 2);
  // One line per cell: nothing wrapped inside the word.
  EXPECT_EQ(M.DrawItems.Count(), 1);
}

TEST(TableFormat, FrozenWidthsScaledToTheDevice) {
  TFixture F;
  TQLTableItemInfo T(1, 2, &F.D);
  T.StoredColWidths = std::make_unique<TQLTableStoredColWidths>();
  T.StoredColWidths->ppxDevice = 96;
  T.StoredColWidths->TableWidth = 300;
  T.StoredColWidths->ColWidths.Add(100);
  T.StoredColWidths->ColWidths.Add(201);
  TQLScreenAndDevice sad;
  sad.ppixDevice = sad.ppiyDevice = 600;
  T.cursad = &sad;
  T.FormatTable(500, T.Fmt, F.Canvas, true);
  EXPECT_EQ(T.Fmt.FWidth, 1875);
  EXPECT_EQ(Widths(T), (std::vector<int32_t>{625, 1256}));
}

TEST(TableFormat, RowSpanTallerThanItsRows) {
  TFixture F;
  TQLTableItemInfo T(3, 2, &F.D);
  ASSERT_TRUE(T.Rows().MergeCells(0, 0, 1, 3, true, false));
  T.GetCell(0, 0)->BestHeight = 200;
  T.FormatTable(300, T.Fmt, F.Canvas, true);
  const TQLTableCellData& M = *T.GetCell(0, 0);
  EXPECT_EQ(M.FHeight, 202);  // its best height and the padding
  // The rows' heights and the gaps between them add up to the spanning cell.
  const int32_t r0 = T.Fmt.RowStarts[0];
  const int32_t bottom = T.Fmt.RowStarts[2] + T.Fmt.RowHeights[2] + 2;
  EXPECT_EQ(bottom - r0, M.FHeight);
  EXPECT_EQ(T.Fmt.FHeight, bottom + 2);
  for (int32_t r = 0; r < 3; ++r) EXPECT_GE(T.Fmt.RowHeights[r], 10);
}

// A table is formatted once per width: formatting it again at the width it has keeps its
// cells' lines as they are (a mark put on a cell's line survives), while a new width or a
// call that asks for no caching lays the cells out again.
TEST(TableFormat, CellsAreFormattedOncePerWidth) {
  TFixture F;
  TQLTableItemInfo T(2, 2, &F.D);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 2; ++c) {
      T.GetCell(r, c)->Clear();
      T.GetCell(r, c)->AddNL(u"some words in a cell", 0, 0);
    }
  T.FormatTable(600, T.Fmt, F.Canvas, false);
  ASSERT_EQ(T.Fmt.FWidth, 600);
  struct Step {
    const char* name;
    int32_t width;
    bool noCaching;
    bool formatsAgain;
  };
  const Step steps[] = {
      {"same width", 600, false, false},
      {"same width once more", 600, false, false},
      {"narrower", 500, false, true},
      {"same narrower width", 500, false, false},
      {"same width without caching", 500, true, true},
      {"back to the first width", 600, false, true},
  };
  constexpr int32_t kMark = 7777;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = 0; c < 2; ++c) {
        ASSERT_GT(T.GetCell(r, c)->DrawItems.Count(), 0);
        T.GetCell(r, c)->DrawItems[0]->Left = kMark;
      }
    T.FormatTable(s.width, T.Fmt, F.Canvas, s.noCaching);
    EXPECT_EQ(T.Fmt.FWidth, s.width);
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = 0; c < 2; ++c)
        EXPECT_EQ(T.GetCell(r, c)->DrawItems[0]->Left != kMark, s.formatsAgain) << r << c;
  }
}

TEST(TableFormat, EmptyTableAndCache) {
  TFixture F;
  TQLTableItemInfo E(0, 0, &F.D);
  E.FormatTable(500, E.Fmt, F.Canvas, true);
  EXPECT_EQ(E.Fmt.FWidth, 4);
  EXPECT_EQ(E.Fmt.FHeight, 4);

  TQLTableItemInfo T(2, 2, &F.D);
  T.GetCell(1, 1)->Clear();
  T.GetCell(1, 1)->AddNL(u"text", 0, 0);
  T.FormatTable(300, T.Fmt, F.Canvas, true);
  TMemoryStream S;
  T.SaveFormattingToStream(S);
  const std::vector<uint8_t> bytes = S.Bytes();
  // Read back after the -1 marker into a table of the same grid.
  TQLTableItemInfo U(2, 2, &F.D);
  U.GetCell(1, 1)->Clear();
  U.GetCell(1, 1)->AddNL(u"text", 0, 0);
  {
    TMemoryStream R(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()));
    U.LoadFormattingFromStream(R);
  }
  EXPECT_EQ(U.Fmt.FWidth, T.Fmt.FWidth);
  EXPECT_EQ(U.Fmt.FHeight, T.Fmt.FHeight);
  EXPECT_EQ(U.GetCell(1, 1)->FLeft, T.GetCell(1, 1)->FLeft);
  EXPECT_EQ(U.GetCell(1, 1)->DrawItems.Count(), T.GetCell(1, 1)->DrawItems.Count());
  // Every cut of the stream, and a count that asks for far more than is there, is refused
  // and leaves the table unformatted.
  for (size_t cut : {size_t(4), size_t(9), bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    TMemoryStream R(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + cut));
    EXPECT_THROW(U.LoadFormattingFromStream(R), EQuilletError);
    EXPECT_EQ(U.Fmt.FWidth, 0);
    EXPECT_EQ(U.Fmt.ColWidths.Count(), 0);
  }
  std::vector<uint8_t> huge(bytes.begin() + 4, bytes.end());
  huge[0] = 0xFF;
  huge[1] = 0xFF;
  huge[2] = 0xFF;
  huge[3] = 0x0F;
  TMemoryStream R(huge);
  EXPECT_THROW(U.LoadFormattingFromStream(R), EQuilletError);
  EXPECT_EQ(U.Fmt.FHeight, 0);
}

}  // namespace
