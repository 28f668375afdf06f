// The preview of \caps text: a run shown in capitals takes the room of the capitals the viewer
// paints, so that the word after it starts where it starts after the same text typed in
// capitals, and no capital is painted over the next word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "tests/support/ViewerPaint.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// The columns with ink of each band of rows that holds ink (a line of text), top to bottom.
std::vector<std::vector<bool>> InkColumnsByLine(TBitmap& B) {
  std::vector<std::vector<bool>> Lines;
  bool In = false;
  for (int y = 0; y < B.GetHeight(); ++y) {
    std::vector<bool> Row(size_t(B.GetWidth()), false);
    bool Any = false;
    for (int x = 0; x < B.GetWidth(); ++x)
      if (DarkPixels(B, Rect(x, y, x + 1, y + 1))) Row[size_t(x)] = Any = true;
    if (Any) {
      if (!In) Lines.emplace_back(size_t(B.GetWidth()), false);
      for (size_t x = 0; x < Row.size(); ++x)
        if (Row[x]) Lines.back()[x] = true;
    }
    In = Any;
  }
  return Lines;
}

TEST(PaintAllCaps, CapitalsTakeTheRoomTheyArePaintedIn) {
  rtf::TQuillet Q;
  Q.SetName("Quillet1");
  Q.CreateWnd();
  Q.SetClientSize(1000, 400);
  rtf::TQLStyle Style;
  Q.SetStyle(&Style);
  auto& Props = Q.GetRTFReadProperties();
  Props.TextStyleMode = Props.ParaStyleMode = rtf::qlrsAddIfNeeded;
  // The same words twice: shown in capitals by \caps, then typed in capitals.
  const std::string Text =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}"
      "\\pard\\sa240\\f0\\fs48 Before {\\caps formatting words} after\\par "
      "\\pard\\sa240\\f0\\fs48 Before FORMATTING WORDS after\\par }";
  TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
  ASSERT_TRUE(Q.LoadRTFFromStream(S));
  Q.Format();
  auto B = PaintViewer(Q);
  const std::vector<std::vector<bool>> Lines = InkColumnsByLine(*B);
  ASSERT_EQ(Lines.size(), 2u);
  int Right[2] = {-1, -1}, Differ = 0, Inked = 0;
  for (size_t x = 0; x < Lines[0].size(); ++x) {
    for (int k = 0; k < 2; ++k)
      if (Lines[size_t(k)][x]) Right[k] = int(x);
    if (Lines[0][x] != Lines[1][x]) ++Differ;
    if (Lines[1][x]) ++Inked;
  }
  ASSERT_GT(Inked, 200);  // the typed line is some 500 pixels of ink at 24 points
  // The line ends where the typed one ends, and its ink falls in the same columns (a pixel
  // of rounding at a change of run aside).
  EXPECT_NEAR(Right[0], Right[1], 1);
  EXPECT_LE(Differ, 4);
}

}  // namespace
