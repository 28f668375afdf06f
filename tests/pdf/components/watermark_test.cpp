// Watermark templates stamped by the document component: the position rules, placeholders,
// text and image marks on every page of a multi-page file (one page turned) as pdftoppm and
// pdftotext see them, and the paint rule of the closed shapes.
#include <gtest/gtest.h>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/components/kvWatermark.h"
#include "platform/codecs/JPEGImage.h"
#include "support/DrawTestSupport.h"

namespace vellumo {
namespace {

using namespace drawtest;

TEST(WatermarkPosition, RulesOfThePositionTable) {
  struct TCase {
    TkvHorizontalPosition H;
    TkvVerticalPosition V;
    int Angle;
    double X, Y;
  };
  // Letter page, a mark 100 x 20 points.
  const double W = 612, H = 792, w = 100, h = 20;
  // The expected values are written as sums so that the rule shows: 306 and 396 are half of 612
  // and 792, and an unturned centred mark steps back by half its own size, to (256, 386). At 45
  // degrees the offsets differ: 100 / 4.5 is about 22.2 to the left and 10 added to Y, which gives
  // about (283.8, 406).
  const TCase Cases[] = {
      {hpCenter, vpMiddle, 0, 306 - 50, 396 - 10},
      {hpCenter, vpMiddle, 45, 306 - 100 / 4.5, 396 + 10},
      {hpLeft, vpTop, 0, 0, 0},
      {hpRight, vpBottom, 0, 612 - 100, 792 - 20},
      {hpLeft, vpTop, 90, 40, 56},
      {hpRight, vpBottom, 270, 612, -20},
      {hpCustom, vpCustom, 30, 7, 9},
  };
  for (const TCase& C : Cases) {
    // No row expects -1, so a coordinate the function leaves unset fails the comparison.
    double X = -1, Y = -1;
    // 7 and 9 are the custom coordinates. They are passed for every row but may come out only in
    // the hpCustom, vpCustom one.
    kvWatermarkPosition(C.H, C.V, W, H, w, h, C.Angle, 7, 9, X, Y);
    EXPECT_DOUBLE_EQ(X, C.X) << C.H << " " << C.V << " " << C.Angle;
    EXPECT_DOUBLE_EQ(Y, C.Y) << C.H << " " << C.V << " " << C.Angle;
  }
}

TEST(WatermarkText, Placeholders) {
  EXPECT_EQ(kvExpandWatermarkText(u"Page <%PageNo%> of <%totpage%>", 2, 7, {}), u"Page 2 of 7");
  // With no callback to ask, an unknown name stays in the text, delimiters included.
  EXPECT_EQ(kvExpandWatermarkText(u"For <%Client%>", 1, 1, {}), u"For <%Client%>");
  int Asked = 0;
  // The callback leaves Value alone for names it does not know. The page number is added as a
  // single digit, enough for page 3 below.
  const TkvCalcVariablesEvent Calc = [&](const std::u16string& Name, std::u16string& Value,
                                         int32_t PageNo) {
    ++Asked;
    if (Name == u"Client") Value = u"ACME " + std::u16string(1, char16_t(u'0' + PageNo));
    if (Name == u"Loop") Value = u"<%Loop%>";  // a value that names itself is not asked again
  };
  EXPECT_EQ(kvExpandWatermarkText(u"For <%Client%> and <%client%>, <%Loop%> <%%>", 3, 9, Calc),
            u"For ACME 3 and ACME 3, <%Loop%> <%%>");
  // Once for Client and once for Loop: <%client%> takes the value already found despite its case,
  // and the empty <%%> is not asked for.
  EXPECT_EQ(Asked, 2);
  // The date placeholders become digits and letters, whatever the case they are written in.
  const std::u16string D = kvExpandWatermarkText(u"<%shortdate%>", 1, 1, {});
  // The text depends on the day of the run, so only its form is checked: no opening delimiter left
  // and at least eight characters.
  EXPECT_EQ(D.find(u"<%"), std::u16string::npos);
  EXPECT_GE(D.size(), 8u);
}

// A three-page file; page 2 is turned by 90 degrees.
std::string ThreePages() {
  // Page 2 has its box sides exchanged, so after the quarter turn it is shown 612 x 792 like the
  // others, and the same middle applies to all three.
  return MakePdf({{"[0 0 612 792]", 0, "BT /F1 12 Tf 72 72 Td (Body one) Tj ET",
                   "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"},
                  {"[0 0 792 612]", 90, "", ""},
                  {"[0 0 612 792]", 0, "", ""}},
                 "wm_src.pdf");
}

TEST(WatermarkStamp, TextOnEveryPage) {
  if (!ts::HaveTool("pdftotext") || !ts::HaveTool("pdftoppm")) GTEST_SKIP() << "no poppler-utils";
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(ThreePages(), ""));
  TkvTextWatermarkTemplate T;
  T.Text = u"DRAFT <%PageNo%>/<%TotPage%>";
  T.Font.SetName("Arial");
  T.Font.SetSize(40);
  T.Font.SetColor(RGB(255, 0, 0));
  T.Overlay = true;
  T.HorizPos = hpCenter;
  T.VertPos = vpMiddle;
  Doc.InsertWatermark(T);
  const std::string Out = ts::ProcessTempPath("wm_text.pdf");
  Doc.SaveToFile(Out, false, false);
  EXPECT_TRUE(QpdfCheck(Out));
  const auto Texts = ts::PageTexts(Out);
  ASSERT_EQ(Texts.size(), 3u);
  // The placeholders are expanded page by page: page 2 must read "DRAFT 2/3".
  for (int P = 0; P < 3; ++P)
    EXPECT_NE(Texts[P].find("DRAFT " + std::to_string(P + 1) + "/3"), std::string::npos) << Texts[P];
  EXPECT_NE(Texts[0].find("Body one"), std::string::npos);
  // Red pixels around the middle of every shown page (36 dpi: half size).
  const auto R = ts::RenderPages(Out, ts::ProcessTempPath(""), 36);
  ASSERT_EQ(R.size(), 3u);
  for (int P = 0; P < 3; ++P) {
    size_t Red = 0, Total = 0;
    for (int Y = 0; Y < R[P].Height; ++Y)
      for (int X = 0; X < R[P].Width; ++X) {
        if (!Near(Pixel(R[P], X, Y), {255, 0, 0}, 60)) continue;
        ++Total;
        // The band is 40 rows high, 80 points. The text is roughly 200 points long, about 100
        // pixels here, so a mark running down the turned page would leave it.
        if (std::abs(Y - R[P].Height / 2) < 20 && std::abs(X - R[P].Width / 2) < 120) ++Red;
      }
    // Without this lower bound, a page with no mark at all would pass the next check as 0 == 0.
    EXPECT_GT(Red, 100u) << "page " << P + 1;
    EXPECT_EQ(Red, Total) << "page " << P + 1;  // nothing red elsewhere
  }
}

TEST(WatermarkStamp, ImageUnderTheContentWithItsOwnSize) {
  if (!ts::HaveTool("pdfimages") || !ts::HaveTool("pdftoppm")) GTEST_SKIP() << "no poppler-utils";
  TBitmap B(300, 150, pf24bit);
  for (int Y = 0; Y < 150; ++Y)
    for (int X = 0; X < 300; ++X) B.SetPixel(X, Y, RGB(0, 0, 255));
  TJPEGImage J;
  J.Assign(B);
  for (bool Jpeg : {false, true}) {
    TkvPDFDocument Doc;
    ASSERT_TRUE(Doc.LoadFromFile(ThreePages(), ""));
    // Set before stamping, so that X and Y below count as points.
    Doc.SetMeasurementUnit(muPoints);
    TkvImageWatermarkTemplate T;
    if (Jpeg) T.SetImage(J);
    else T.SetImage(B);
    T.X = 100;
    T.Y = 200;
    Doc.InsertWatermark(T, "1, 3");
    const std::string Out = ts::ProcessTempPath(Jpeg ? "wm_jpg.pdf" : "wm_bmp.pdf");
    Doc.SaveToFile(Out, false, false);
    EXPECT_TRUE(QpdfCheck(Out));
    const std::string List = ts::Shell("pdfimages -list " + ts::Quote(Out));
    // One image object, shown on pages 1 and 3.
    EXPECT_NE(List.find(Jpeg ? "jpeg" : "image"), std::string::npos) << List;
    const auto R = ts::RenderPages(Out, ts::ProcessTempPath(""), 72);
    ASSERT_EQ(R.size(), 3u);
    // 300 x 150 pixels at 96 per inch: 225 x 112.5 points from (100, 200).
    for (int P : {0, 2}) {
      // At 72 dpi a pixel is a point, so the picture covers 100 to 325 across and 200 to 312.5
      // down. Two samples lie just inside opposite corners, the other two just past the right and
      // bottom edges.
      EXPECT_TRUE(Near(Pixel(R[P], 110, 210), {0, 0, 255})) << P;
      EXPECT_TRUE(Near(Pixel(R[P], 320, 308), {0, 0, 255})) << P;
      EXPECT_TRUE(Near(Pixel(R[P], 330, 210), {255, 255, 255})) << P;
      EXPECT_TRUE(Near(Pixel(R[P], 110, 318), {255, 255, 255})) << P;
    }
    // Page 2 is not in the list "1, 3" and must stay unmarked.
    EXPECT_EQ(CountNear(R[1], {0, 0, 255}), 0u);
  }
}

TEST(WatermarkStamp, ClosedShapesPaintByTheirColours) {
  if (!ts::HaveTool("pdftoppm")) GTEST_SKIP() << "no pdftoppm";
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(MakePdf({{}, {}, {}}, "shapes_src.pdf"), ""));
  Doc.SetMeasurementUnit(muPoints);
  TkvRectangleWatermarkTemplate Rect;  // defaults: black, pen 1, no fill
  Rect.InitialPoint = {100, 100};
  Rect.EndPoint = {300, 200};
  Doc.InsertWatermark(Rect, "1");
  TkvCircleWaterMarkTemplate Stroke;
  Stroke.FCenter = {200, 200};
  Stroke.FRadius = 80;
  Stroke.StrokeColor = RGB(255, 0, 0);
  Doc.InsertWatermark(Stroke, "2");
  // Copies centre and radius, so only the colours differ from the circle on page 2.
  TkvCircleWaterMarkTemplate Fill = Stroke;
  Fill.StrokeColor = clNone;
  Fill.Fillcolor = RGB(0, 160, 0);
  Doc.InsertWatermark(Fill, "3");
  const std::string Out = ts::ProcessTempPath("wm_shapes.pdf");
  Doc.SaveToFile(Out, false, false);
  EXPECT_TRUE(QpdfCheck(Out));
  const auto R = ts::RenderPages(Out, ts::ProcessTempPath(""), 72);
  ASSERT_EQ(R.size(), 3u);
  // A one-point edge may cover parts of two pixels.
  auto Edge = [&](int P, int X, int Y, TRgb C) {
    // A line centred on X = 100 runs from 99.5 to 100.5 and half covers pixels 99 and 100. Black
    // on white then gives a grey near 128, hence the wide tolerance.
    return Near(Pixel(R[P], X - 1, Y), C, 140) || Near(Pixel(R[P], X, Y), C, 140);
  };
  EXPECT_TRUE(Edge(0, 100, 150, {0, 0, 0}));
  EXPECT_TRUE(Near(Pixel(R[0], 200, 150), {255, 255, 255}));
  EXPECT_TRUE(Near(Pixel(R[1], 200, 200), {255, 255, 255}));
  // The rightmost point of the circle: 200 + 80.
  EXPECT_TRUE(Edge(1, 280, 200, {255, 0, 0}));
  EXPECT_TRUE(Near(Pixel(R[2], 200, 200), {0, 160, 0}));
  // The copied template began with a red stroke; clNone must leave no trace of an outline.
  EXPECT_EQ(CountNear(R[2], {255, 0, 0}, 60), 0u);
}

}  // namespace
}  // namespace vellumo
