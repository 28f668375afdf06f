// What a printout asks of the page drawing: its colour mode reaches text, paragraph and cell
// backgrounds, borders and rules (a grey printout has no coloured pixel); its printed items
// leave the other items off the page; hyperlinks and checkpoints drawn are reported with
// their place on the page canvas.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/pages/QLReport.h"
#include "tests/richtext/pages/PagePixels.h"

using namespace vellumo;
using namespace vellumo::rtf;
using vellumo::rtf::pagetest::DarkPixels;

namespace {

const int32_t kWidth = 500, kHeight = 700;

struct TReport {
  explicit TReport(const std::string& Body) {
    H.Quillet().SetStyle(&Style);
    auto& P = H.Quillet().GetRTFReadProperties();
    P.TextStyleMode = P.ParaStyleMode = qlrsAddIfNeeded;
    const std::string Text =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}"
        "{\\colortbl;\\red220\\green0\\blue0;\\red0\\green170\\blue0;\\red0\\green0\\blue230;}"
        "\\f0\\fs24 " +
        Body + "}";
    TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
    EXPECT_TRUE(H.Quillet().LoadRTFFromStream(S));
    H.Init(FormatCanvas, kWidth);
    while (H.FormatNextPage(kHeight)) {
    }
  }
  std::unique_ptr<TBitmap> Draw(int32_t PageNo = 1) {
    auto B = std::make_unique<TBitmap>(kWidth, kHeight, pf32bit);
    B->Canvas().Brush().SetColor(clWhite);
    B->Canvas().FillRect(Rect(0, 0, kWidth, kHeight));
    H.DrawPage(PageNo, B->Canvas(), true, kHeight);
    return B;
  }
  TQLStyle Style;
  TQLReportHelper H;
  TBitmap FormatBitmap{1, 1, pf32bit};
  TCanvas FormatCanvas{FormatBitmap};
};

// Pixels whose channels differ by more than a rounding step: colour, not grey.
int ColouredPixels(TBitmap& B) {
  int N = 0;
  for (int y = 0; y < B.GetHeight(); ++y)
    for (int x = 0; x < B.GetWidth(); ++x) {
      const TColor C = B.GetPixel(x, y);
      const int r = C & 0xFF, g = (C >> 8) & 0xFF, b = (C >> 16) & 0xFF;
      if (std::max({r, g, b}) - std::min({r, g, b}) > 4) ++N;
    }
  return N;
}

// Red text, a green-shaded paragraph with a blue border, and a table whose shaded cell has red
// borders, a green rule between its cells and a blue-framed picture-free cell.
std::string ColouredPage() {
  return "\\pard\\cf1 Red words on the page.\\par"
         "\\pard\\cbpat2\\brdrt\\brdrs\\brdrw30\\brdrcf3\\brdrb\\brdrs\\brdrw30\\brdrcf3 "
         "\\cf0 A shaded paragraph.\\par\\pard "
         "\\trowd\\trgaph108\\trleft0\\trbrdrv\\brdrs\\brdrw40\\brdrcf2 "
         "\\clcbpat3\\clbrdrt\\brdrs\\brdrw30\\brdrcf1\\clbrdrl\\brdrs\\brdrw30\\brdrcf1"
         "\\clbrdrb\\brdrs\\brdrw30\\brdrcf1\\clbrdrr\\brdrs\\brdrw30\\brdrcf1\\cellx2500"
         "\\clcbpat2\\cellx5000\\pard\\intbl\\cf1 Cell one\\cell Cell two\\cell\\row"
         "\\pard After the table.\\par";
}

TEST(PaintPrintOptions, GreyPrintoutHasNoColouredPixel) {
  TReport R(ColouredPage());
  ASSERT_EQ(R.H.PagesCount(), 1);
  struct Case {
    TQLColorMode mode;
    bool coloured;
  } cases[] = {{qlcmColor, true},
               {qlcmPrinterColor, true},
               {qlcmGrayScale, false},
               {qlcmBlackAndWhite, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.mode));
    R.H.ReportData().ColorMode = k.mode;
    auto B = R.Draw();
    if (k.coloured)
      EXPECT_GT(ColouredPixels(*B), 500);
    else
      EXPECT_EQ(ColouredPixels(*B), 0);
    // The text is still there.
    EXPECT_GT(DarkPixels(*B, Rect(0, 0, kWidth, kHeight)), 200);
  }
}

// Rows of the page with ink, grouped into bands (one band a line of text).
std::vector<std::pair<int, int>> InkBands(TBitmap& B) {
  std::vector<std::pair<int, int>> Bands;
  bool In = false;
  for (int y = 0; y < B.GetHeight(); ++y) {
    const bool Ink = DarkPixels(B, Rect(0, y, B.GetWidth(), y + 1)) > 0;
    if (Ink && !In) Bands.push_back({y, y + 1});
    if (Ink) Bands.back().second = y + 1;
    In = Ink;
  }
  return Bands;
}

TEST(PaintPrintOptions, PrintedItemsLeaveTheOthersOff) {
  TReport R("\\pard Alpha alpha\\par\\pard Beta beta\\par\\pard Gamma gamma\\par");
  ASSERT_EQ(R.H.ReportData().ItemCount(), 3);
  auto All = R.Draw();
  const auto Bands = InkBands(*All);
  ASSERT_EQ(Bands.size(), 3u);
  struct Case {
    int32_t min, max;
    std::vector<bool> shown;
  } cases[] = {{0, -1, {true, true, true}}, {1, 1, {false, true, false}},
               {1, -1, {false, true, true}}, {0, 0, {true, false, false}},
               {2, 9, {false, false, true}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.min) + ".." + std::to_string(k.max));
    R.H.MinPrintedItemNo = k.min;
    R.H.MaxPrintedItemNo = k.max;
    auto B = R.Draw();
    for (size_t i = 0; i < Bands.size(); ++i) {
      const TRect Band = Rect(0, Bands[i].first, kWidth, Bands[i].second);
      // A line printed is drawn where the whole page has it, as it has it.
      EXPECT_EQ(DarkPixels(*B, Band), k.shown[i] ? DarkPixels(*All, Band) : 0) << i;
    }
  }
  R.H.MinPrintedItemNo = 0;
  R.H.MaxPrintedItemNo = -1;
}

TEST(PaintPrintOptions, HyperlinksAndCheckpointsAreReportedWhereTheyAreDrawn) {
  TReport R(
      "\\pard Text before {\\field{\\*\\fldinst HYPERLINK \"https://example.com/\"}"
      "{\\fldrslt Follow me}} and after.\\par"
      "\\pard {\\*\\bkmkstart mark}Marked{\\*\\bkmkend mark} paragraph.\\par");
  std::vector<std::pair<int32_t, TRect>> Links;
  std::vector<std::pair<int32_t, TPoint>> Marks;
  R.H.OnDrawHyperlink = [&](TQLReportHelper& Sender, TCustomQLFormattedData& Doc, int32_t ItemNo,
                            const TRect& Box) {
    EXPECT_EQ(&Sender, &R.H);
    EXPECT_EQ(&Doc, &R.H.ReportData());
    Links.push_back({ItemNo, Box});
  };
  R.H.OnDrawCheckpoint = [&](TQLReportHelper&, TCustomQLFormattedData& Doc, int32_t ItemNo,
                             int32_t X, int32_t Y) {
    EXPECT_EQ(&Doc, &R.H.ReportData());
    Marks.push_back({ItemNo, TPoint{X, Y}});
  };
  auto B = R.Draw();
  ASSERT_EQ(Links.size(), 1u);
  TReportQLData& D = R.H.ReportData();
  EXPECT_TRUE(D.GetItem(Links[0].first)->GetBoolValueEx(qlbpJump, &R.Style));
  // The box holds the link's words: ink inside, a line of text high.
  const TRect& Box = Links[0].second;
  EXPECT_GT(DarkPixels(*B, Box), 30);
  EXPECT_GT(Box.Width(), Box.Height());
  ASSERT_EQ(Marks.size(), 1u);
  ASSERT_NE(D.GetItem(Marks[0].first)->Checkpoint, nullptr);
  // The checkpoint's item starts the second line: its top left is at that line's left edge,
  // below the link's line.
  EXPECT_GE(Marks[0].second.Y, Box.Bottom - 1);
  EXPECT_LT(Marks[0].second.X, Box.Left);
  // A page range without them reports nothing.
  Links.clear();
  Marks.clear();
  R.H.MinPrintedItemNo = D.ItemCount();
  R.Draw();
  EXPECT_TRUE(Links.empty());
  EXPECT_TRUE(Marks.empty());
}

}  // namespace
