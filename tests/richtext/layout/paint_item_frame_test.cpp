// A picture framed with a border: the frame (background, border) is drawn around the picture
// in the preview and through RTF to PDF, and the picture's box makes room for it.
//
// Word writes a picture's border as border words inside the picture group (\brdrt\brdrs
// \brdrw60\brdrcf1 ... for each side), next to the shape properties of the same line in
// {\*\picprop}; LibreOffice shows the line of the shape properties. The PDF is judged beside
// LibreOffice's conversion at 50 dpi: the red frame stands round the yellow picture in the same
// place, each side of it red, the picture yellow inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/rtl/Classes.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/styles/QLStyle.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "support/ViewerPaint.h"
#include "tests/richtext/export/RtfPdfPairs.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// A 16 x 16 opaque yellow PNG.
const char* kYellowPng =
    "89504e470d0a1a0a0000000d4948445200000010000000100802000000909168360000001749444154789c63"
    "f8ff9f8124449aea510da31a869406001fe2fe1040fc549a0000000049454e44ae426082";

std::string Head() {
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}"
         "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
         "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440 "
         "\\pard\\f0\\fs24 Before\\par\\pard ";
}

// Border words for the four sides: Width twips in colour Color of the colour table.
std::string Sides(int Width, int Color) {
  std::string S;
  for (const char* Side : {"t", "l", "b", "r"})
    S += std::string("\\brdr") + Side + "\\brdrs\\brdrw" + std::to_string(Width) + "\\brdrcf" +
         std::to_string(Color) + " ";
  return S;
}

// Word's own form: a 2-inch picture with a red 3-point border, in \shppict with the line in
// the shape properties and in the border words, and a \nonshppict copy without border.
std::string WordFramedPicture() {
  return Head() +
         "{\\*\\shppict{\\pict{\\*\\picprop\\shplid1025{\\sp{\\sn shapeType}{\\sv 75}}"
         "{\\sp{\\sn fLine}{\\sv 1}}{\\sp{\\sn lineColor}{\\sv 255}}"
         "{\\sp{\\sn lineWidth}{\\sv 38100}}}\\picscalex100\\picscaley100\\piccropl0\\piccropr0"
         "\\piccropt0\\piccropb0\\picw847\\pich847\\picwgoal2880\\pichgoal2880" +
         Sides(60, 1) + "\\pngblip " + kYellowPng +
         "}}{\\nonshppict{\\pict\\picw847\\pich847\\picwgoal2880\\pichgoal2880\\pngblip " +
         kYellowPng + "}}\\par\\pard After\\par}";
}

// The plain form: border words in a \pict group of its own (blue, 60 twips).
std::string PlainFramedPicture() {
  return Head() + "{\\pict\\picwgoal2880\\pichgoal2880" + Sides(60, 2) + "\\pngblip " +
         kYellowPng + "}\\par\\pard After\\par}";
}

const uint8_t* Px(const TRaster& P, int X, int Y) { return &P.Rgb[(size_t(Y) * P.Width + X) * 3]; }

bool Near(const TRaster& P, int X, int Y, int R, int G, int B) {
  if (X < 0 || Y < 0 || X >= P.Width || Y >= P.Height) return false;
  const uint8_t* p = Px(P, X, Y);
  return std::abs(p[0] - R) < 70 && std::abs(p[1] - G) < 70 && std::abs(p[2] - B) < 70;
}

// The box of the pixels near (R, G, B) in the upper left quarter of the page.
TRect ColourBox(const TRaster& P, int R, int G, int B) {
  TRect Box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int y = 0; y < P.Height / 2; ++y)
    for (int x = 0; x < P.Width / 2; ++x)
      if (Near(P, x, y, R, G, B)) {
        Box.Left = std::min(Box.Left, x);
        Box.Top = std::min(Box.Top, y);
        Box.Right = std::max(Box.Right, x + 1);
        Box.Bottom = std::max(Box.Bottom, y + 1);
      }
  return Box.Left == INT32_MAX ? TRect{} : Box;
}

// The top left corner of the dark ink above row Bottom: the line of text before the picture.
TPoint InkCorner(const TRaster& P, int Bottom) {
  TPoint C{-1, -1};
  for (int y = 0; y < Bottom && C.Y < 0; ++y)
    for (int x = 0; x < P.Width / 2; ++x)
      if (Near(P, x, y, 0, 0, 0)) {
        C.Y = y;
        break;
      }
  for (int x = 0; x < P.Width / 2 && C.X < 0; ++x)
    for (int y = 0; y < Bottom; ++y)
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

// The frame of colour (R, G, B) round the yellow picture on page P: each side's middle is of
// the frame's colour, the picture inside is yellow, and the frame encloses the yellow box.
TRect CheckFrame(const TRaster& P, int R, int G, int B) {
  const TRect Frame = ColourBox(P, R, G, B);
  const TRect Yellow = ColourBox(P, 255, 255, 0);
  EXPECT_FALSE(Frame.IsEmpty()) << "no frame";
  EXPECT_FALSE(Yellow.IsEmpty()) << "no picture";
  if (Frame.IsEmpty() || Yellow.IsEmpty()) return Frame;
  const int MidX = (Frame.Left + Frame.Right) / 2, MidY = (Frame.Top + Frame.Bottom) / 2;
  EXPECT_TRUE(Near(P, Frame.Left, MidY, R, G, B)) << Describe(Frame);
  EXPECT_TRUE(Near(P, Frame.Right - 1, MidY, R, G, B)) << Describe(Frame);
  EXPECT_TRUE(Near(P, MidX, Frame.Top, R, G, B)) << Describe(Frame);
  EXPECT_TRUE(Near(P, MidX, Frame.Bottom - 1, R, G, B)) << Describe(Frame);
  EXPECT_TRUE(Near(P, MidX, MidY, 255, 255, 0));
  // Just outside the frame the page is white.
  EXPECT_TRUE(Near(P, Frame.Right + 1, MidY, 255, 255, 255));
  EXPECT_TRUE(Near(P, MidX, Frame.Bottom + 1, 255, 255, 255));
  EXPECT_LE(Frame.Left, Yellow.Left);
  EXPECT_LE(Frame.Top, Yellow.Top);
  EXPECT_GE(Frame.Right, Yellow.Right);
  EXPECT_GE(Frame.Bottom, Yellow.Bottom);
  // Two inches at 50 dpi, with the frame: 100 pixels and a few more.
  EXPECT_GE(Frame.Width(), 98) << Describe(Frame);
  EXPECT_LE(Frame.Width(), 108) << Describe(Frame);
  EXPECT_GE(Frame.Height(), 98) << Describe(Frame);
  EXPECT_LE(Frame.Height(), 108) << Describe(Frame);
  return Frame;
}

TEST(PaintItemFrame, FramedPictureRtfToPdfBesideLibreOffice) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  const auto Pdfs = ConvertRtfBesideLibreOffice(
      Dir, {{"word", WordFramedPicture()}, {"plain", PlainFramedPicture()}});
  {
    SCOPED_TRACE("Word's form");
    const auto Ours = RenderPages(Pdfs.at("word").Ours, Dir.Path());
    ASSERT_FALSE(Ours.empty());
    const TRect Frame = CheckFrame(Ours[0], 255, 0, 0);
    if (!Pdfs.at("word").Theirs.empty()) {
      const auto Theirs = RenderPages(Pdfs.at("word").Theirs, Dir.Path());
      ASSERT_FALSE(Theirs.empty());
      const TRect Their = CheckFrame(Theirs[0], 255, 0, 0);
      // LibreOffice draws the line over the picture's edge, the picture standing in the same
      // box; ours stands round it: the same place from the text line above, within a few
      // pixels (the conversions may place the text a little differently on the page).
      const TPoint A = InkCorner(Ours[0], Frame.Top), B = InkCorner(Theirs[0], Their.Top);
      ASSERT_GE(A.X, 0);
      ASSERT_GE(B.X, 0);
      EXPECT_LE(std::abs((Frame.Left - A.X) - (Their.Left - B.X)), 4)
          << Describe(Frame) << Describe(Their);
      EXPECT_LE(std::abs((Frame.Top - A.Y) - (Their.Top - B.Y)), 4)
          << Describe(Frame) << Describe(Their);
      EXPECT_LE(std::abs(Frame.Width() - Their.Width()), 6) << Describe(Frame) << Describe(Their);
    }
  }
  {
    // LibreOffice leaves out border words without shape properties; ours shows them.
    SCOPED_TRACE("plain form");
    const auto Ours = RenderPages(Pdfs.at("plain").Ours, Dir.Path());
    ASSERT_FALSE(Ours.empty());
    CheckFrame(Ours[0], 0, 0, 255);
  }
}

// In the preview the picture's box holds the frame: the border in its colour on each side of
// the box, the background between border and picture, and the picture inside.
TEST(PaintItemFrame, PreviewDrawsTheFrameRoundThePicture) {
  rtf::TQLStyle Style;
  rtf::TQuillet Q;
  Q.SetName("Quillet1");
  Q.CreateWnd();
  Q.SetClientSize(400, 300);
  Q.SetStyle(&Style);
  const std::string Rtf = PlainFramedPicture();
  TMemoryStream In(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  ASSERT_TRUE(Q.LoadRTFFromStream(In));
  rtf::TQLGraphicItemInfo* Picture = nullptr;
  for (int32_t i = 0; i < Q.Data().ItemCount() && !Picture; ++i)
    Picture = dynamic_cast<rtf::TQLGraphicItemInfo*>(Q.Data().GetItem(i));
  ASSERT_NE(Picture, nullptr);
  ASSERT_GE(Picture->BorderWidth, 1);
  EXPECT_EQ(ColorToRGB(Picture->BorderColor), ColorToRGB(clBlue));
  // A green background and outer spacing of 5 pixels round a 4-pixel border.
  Picture->BackgroundColor = clLime;
  Picture->Spacing = 3;
  Picture->BorderWidth = 4;
  Picture->OuterHSpacing = Picture->OuterVSpacing = 5;
  Q.Format();
  const rtf::TQLDrawLineInfo* D = nullptr;
  for (int32_t i = 0; i < Q.Data().DrawItems.Count(); ++i)
    if (Q.Data().GetItem(Q.Data().DrawItems[i]->ItemNo) == Picture) D = Q.Data().DrawItems[i];
  ASSERT_NE(D, nullptr);
  // 2 inches at 96 dpi and 12 pixels of frame on each side.
  EXPECT_EQ(D->GetObjectWidth(), 192 + 24);
  EXPECT_EQ(D->GetObjectHeight(), 192 + 24);
  auto B = PaintViewer(Q);
  const int L = D->GetObjectLeft(), T = D->GetObjectTop();  // not scrolled
  const int W = D->GetObjectWidth(), Mid = W / 2;
  // From the box's edge inwards: outer spacing (window colour), border, background, picture.
  struct Probe {
    int inset;
    TColor colour;
  } probes[] = {{2, clWhite}, {6, clBlue}, {8, clBlue}, {10, clLime}, {14, clYellow}};
  for (const Probe& k : probes) {
    SCOPED_TRACE(k.inset);
    EXPECT_EQ(ColorToRGB(B->GetPixel(L + k.inset, T + Mid)), ColorToRGB(k.colour));
    EXPECT_EQ(ColorToRGB(B->GetPixel(L + W - 1 - k.inset, T + Mid)), ColorToRGB(k.colour));
    EXPECT_EQ(ColorToRGB(B->GetPixel(L + Mid, T + k.inset)), ColorToRGB(k.colour));
    EXPECT_EQ(ColorToRGB(B->GetPixel(L + Mid, T + W - 1 - k.inset)), ColorToRGB(k.colour));
  }
}

// A picture without border, outer spacing or background keeps the box of its own size.
TEST(PaintItemFrame, UnframedPictureKeepsItsOwnSize) {
  rtf::TQLStyle Style;
  rtf::TQuillet Q;
  Q.SetName("Quillet1");
  Q.CreateWnd();
  Q.SetClientSize(400, 300);
  Q.SetStyle(&Style);
  const std::string Rtf = Head() + "{\\pict\\picwgoal2880\\pichgoal2880\\pngblip " + kYellowPng +
                          "}\\par\\pard After\\par}";
  TMemoryStream In(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  ASSERT_TRUE(Q.LoadRTFFromStream(In));
  Q.Format();
  for (int32_t i = 0; i < Q.Data().DrawItems.Count(); ++i)
    if (dynamic_cast<rtf::TQLGraphicItemInfo*>(Q.Data().GetItem(Q.Data().DrawItems[i]->ItemNo))) {
      EXPECT_EQ(Q.Data().DrawItems[i]->GetObjectWidth(), 192);
      EXPECT_EQ(Q.Data().DrawItems[i]->GetObjectHeight(), 192);
    }
}

}  // namespace
