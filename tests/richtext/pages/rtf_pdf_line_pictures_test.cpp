// Pictures standing in lines taller or shorter than themselves, through RTF to PDF beside
// LibreOffice's conversion of the same file, pages drawn at 50 dpi:
// - a small picture in a line of large text stands on the baseline, its bottom at the text's
//   baseline;
// - a picture taller than its line's text moves the line down: the text's baseline is the
//   picture's bottom, and the line's top the picture's top;
// - a picture in a run raised by \up stands where LibreOffice puts it.
// Each picture is a solid colour; its box is found by colour and compared with LibreOffice's,
// measured from the left and top of the text column (the first line's ink).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/graphics/Canvas.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/richtext/export/RtfPdfPairs.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// 16 x 16 solid PNGs.
const char* kRedPng =
    "89504e470d0a1a0a0000000d494844520000001000000010080200000090916836000000164944415478da63f8cf"
    "c040126218d530aa61f86a000090f9ff01f2eee8570000000049454e44ae426082";
const char* kBluePng =
    "89504e470d0a1a0a0000000d494844520000001000000010080200000090916836000000154944415478da636060"
    "f84f221ad530aa61d86a000092dbff01d03ea3d20000000049454e44ae426082";
const char* kGreenPng =
    "89504e470d0a1a0a0000000d494844520000001000000010080200000090916836000000154944415478da636058"
    "c0401a1ad530aa61f86a0000116ba001bf37c0700000000049454e44ae426082";

std::string Pict(const char* Png, int Twips) {
  const std::string T = std::to_string(Twips);
  return std::string("{\\pict\\picw16\\pich16\\picwgoal") + T + "\\pichgoal" + T + "\\pngblip " +
         Png + "}";
}

// One paragraph per case after a first line of plain text that marks the column's corner.
std::string Doc(const std::string& Line) {
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}"
         "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440 "
         "\\pard\\f0\\fs24 Corner\\par\\pard\\sa0 " +
         Line + "\\par\\pard\\fs24 After\\par}";
}

bool Near(const TRaster& P, int X, int Y, int R, int G, int B) {
  const uint8_t* p = &P.Rgb[(size_t(Y) * P.Width + X) * 3];
  return std::abs(p[0] - R) < 70 && std::abs(p[1] - G) < 70 && std::abs(p[2] - B) < 70;
}

TRect ColourBox(const TRaster& P, int R, int G, int B) {
  TRect Box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int y = 0; y < P.Height / 2; ++y)
    for (int x = 0; x < P.Width; ++x)
      if (Near(P, x, y, R, G, B)) {
        Box.Left = std::min(Box.Left, x);
        Box.Top = std::min(Box.Top, y);
        Box.Right = std::max(Box.Right, x + 1);
        Box.Bottom = std::max(Box.Bottom, y + 1);
      }
  return Box.Left == INT32_MAX ? TRect{} : Box;
}

// The rows with dark ink in columns [X0, X1), from row From down: the first and the last of the
// first run of such rows.
std::pair<int, int> InkRows(const TRaster& P, int X0, int X1, int From) {
  int First = -1, Last = -1;
  for (int y = From; y < P.Height; ++y) {
    bool Ink = false;
    for (int x = std::max(X0, 0); x < std::min(X1, P.Width) && !Ink; ++x)
      Ink = Near(P, x, y, 0, 0, 0);
    if (Ink && First < 0) First = y;
    if (Ink) Last = y;
    if (!Ink && First >= 0) break;
  }
  return {First, Last};
}

// The corner of the column: the left and top of the first line's ink.
TPoint Corner(const TRaster& P) {
  const auto [Top, Bottom] = InkRows(P, 0, P.Width, 0);
  TPoint C{-1, Top};
  if (Top < 0) return C;
  for (int x = 0; x < P.Width && C.X < 0; ++x)
    for (int y = Top; y <= Bottom; ++y)
      if (Near(P, x, y, 0, 0, 0)) {
        C.X = x;
        break;
      }
  return C;
}

std::string Describe(const TRect& R) {
  return "(" + std::to_string(R.Left) + "," + std::to_string(R.Top) + ")-(" +
         std::to_string(R.Right) + "," + std::to_string(R.Bottom) + ")";
}

struct TMeasured {
  TRect Box;      // the picture, from the column's corner
  int TextBottom;  // the lowest row of the text right of the picture, from the corner
};

TMeasured Measure(const TRaster& P, int R, int G, int B) {
  TMeasured M{};
  const TPoint C = Corner(P);
  EXPECT_GE(C.X, 0);
  TRect Box = ColourBox(P, R, G, B);
  EXPECT_FALSE(Box.IsEmpty());
  if (C.X < 0 || Box.IsEmpty()) return M;
  // The word after the picture: ink right of the box, within the rows around it.
  int Lowest = -1;
  for (int y = std::max(Box.Top - 40, 0); y < std::min(Box.Bottom + 40, P.Height); ++y)
    for (int x = Box.Right + 2; x < std::min(Box.Right + 60, P.Width); ++x)
      if (Near(P, x, y, 0, 0, 0)) Lowest = y;
  M.Box = TRect{Box.Left - C.X, Box.Top - C.Y, Box.Right - C.X, Box.Bottom - C.Y};
  M.TextBottom = Lowest - C.Y;
  return M;
}

TEST(RtfPdfLinePictures, PicturesInTallAndShortLinesBesideLibreOffice) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  struct TCase {
    const char* Name;
    std::string Line;
    int R, G, B;
    int Side;  // the picture's side at 50 dpi
  };
  const TCase Cases[] = {
      // A half-inch picture in 48-point text: on the baseline, below the capitals' top.
      {"small picture in a tall line", "\\fs96 Tall " + Pict(kRedPng, 720) + " word", 255, 0, 0,
       25},
      // A picture of an inch and a half in 12-point text: the line grows to hold it.
      {"tall picture in a short line", "\\fs24 Short " + Pict(kBluePng, 2160) + " word", 0, 0,
       255, 75},
      // In a run raised by 12 half-points.
      {"picture in a raised run", "\\fs24 Up {\\up12 " + Pict(kGreenPng, 720) + "} word", 0, 160, 0, 25},
  };
  std::map<std::string, std::string> Docs;
  for (size_t i = 0; i < std::size(Cases); ++i) Docs["case" + std::to_string(i)] = Doc(Cases[i].Line);
  TTempDir Dir;
  const auto Pdfs = ConvertRtfBesideLibreOffice(Dir, Docs);
  for (size_t i = 0; i < std::size(Cases); ++i) {
    const TCase& C = Cases[i];
    SCOPED_TRACE(C.Name);
    const TRtfPdfPair& Pair = Pdfs.at("case" + std::to_string(i));
    const auto Ours = RenderPages(Pair.Ours, Dir.Path());
    ASSERT_FALSE(Ours.empty());
    const TMeasured A = Measure(Ours[0], C.R, C.G, C.B);
    EXPECT_NEAR(A.Box.Width(), C.Side, 2) << Describe(A.Box);
    EXPECT_NEAR(A.Box.Height(), C.Side, 2) << Describe(A.Box);
    // The word after the picture: its letters end at the picture's bottom (the baseline; no
    // descenders in "word"). A picture in a raised run stands there too, as in LibreOffice's
    // conversion below.
    EXPECT_NEAR(A.TextBottom, A.Box.Bottom - 1, 2) << Describe(A.Box);
    if (Pair.Theirs.empty()) continue;
    const auto Theirs = RenderPages(Pair.Theirs, Dir.Path());
    ASSERT_FALSE(Theirs.empty());
    const TMeasured B = Measure(Theirs[0], C.R, C.G, C.B);
    EXPECT_NEAR(A.Box.Left, B.Box.Left, 3) << Describe(A.Box) << " vs " << Describe(B.Box);
    EXPECT_NEAR(A.Box.Top, B.Box.Top, 3) << Describe(A.Box) << " vs " << Describe(B.Box);
    EXPECT_NEAR(A.Box.Width(), B.Box.Width(), 2);
    EXPECT_NEAR(A.Box.Height(), B.Box.Height(), 2);
    EXPECT_NEAR(A.TextBottom, B.TextBottom, 3);
  }
}

}  // namespace
