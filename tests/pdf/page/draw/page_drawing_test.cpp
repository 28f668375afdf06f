// Drawing layers on existing pages: the /Contents arrays of overlays and underlays, the
// operators the writer appends, the same mark on pages of every /Rotate, and a table of
// shapes with each paint rule, all rendered by pdftoppm and checked by pixels.
#include <gtest/gtest.h>

#include <functional>

#include "pdf/core/document/PDResource.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/draw/PDPageDrawing.h"
#include "pdf/text/kvFont.h"
#include "support/DrawTestSupport.h"

namespace vellumo {
namespace {

using namespace drawtest;

// The object numbers of the page's /Contents array and the text of each stream.
std::vector<std::string> ContentTexts(TkvPDDocument& Doc, TkvPDPage* Page) {
  std::vector<std::string> R;
  auto* A = static_cast<TkvPDArray*>(Page->GetDict()->LookupRefObj("Contents"));
  // A page without an array in /Contents gives an empty list, so a caller should assert the size
  // before indexing.
  if (!A || !A->IsArray()) return R;
  for (int32_t I = 0; I < A->GetLength(); ++I) {
    auto* S = dynamic_cast<TkvPDStream*>(Doc.GetBaseDoc()->GetObject(A->Get(I)->GetObjNumber()));
    // The "?" holds the place of an entry that is not a stream, so an index into the result still
    // matches the index in the /Contents array.
    R.push_back(S ? S->ReadAll() : std::string("?"));
  }
  return R;
}

// Both modes must leave six streams: q, content, Q, q, content, Q. An overlay has the old content
// at 1 and the new layer at 4; an underlay swaps the two. The pairs keep graphics state set by one
// part from leaking into the other.
TEST(PageDrawing, OverlayAndUnderlayWrapTheContentInQAndQ) {
  for (TRenderMode Mode : {rmOverLay, rmUnderLay}) {
    TkvPDDocument Doc;
    Doc.LoadDocument(MakePdf({{"[0 0 612 792]", 0, "0 0 1 rg 0 0 10 10 re f", ""}}, "layers.pdf"));
    TkvPDPage* Page = Doc.GetPage(1);
    uint32_t LayerNumber = 0;
    {
      TkvPDDrawResources Res(Doc);
      TkvPDPageDrawing D(Res, *Page);
      D.SetRenderMode(Mode);
      D.MoveTo(100, 100);
      D.LineTo(200, 100);
      D.StrokePath();
      // Drawing calls measure y from the top of the page while PDF measures from the bottom, so y
      // 100 on a page 792 high is written as 692.
      EXPECT_NE(D.GetCurrentCS()->GetText().find("100 692 m\r\n200 692 l\r\nS\r\n"),
                std::string::npos);
      // The number is taken while D still exists, because the stream is reached through it; it
      // identifies the layer in the array after the block ends.
      LayerNumber = D.GetCurrentCS()->GetStreamObject()->GetObjNumber();
    }
    const auto T = ContentTexts(Doc, Page);
    auto* A = static_cast<TkvPDArray*>(Page->GetDict()->LookupRefObj("Contents"));
    ASSERT_EQ(T.size(), 6u);
    const std::string Old = "0 0 1 rg 0 0 10 10 re f";
    EXPECT_EQ(T[0], "\r\nq\r\n");
    // Comparing the position with 0 asks only that the stream begins with the old content, so
    // bytes after it are allowed.
    EXPECT_EQ(T[Mode == rmOverLay ? 1 : 4].find(Old), 0u);
    EXPECT_EQ(A->GetRefObj(Mode == rmOverLay ? 4 : 1)->GetObjNumber(), LayerNumber);
    EXPECT_EQ(T[2], "\r\nQ\r\n");
    EXPECT_EQ(T[3], "\r\nq\r\n");
    EXPECT_EQ(T[5], "\r\nQ\r\n");
    EXPECT_TRUE(QpdfCheck(Save(Doc, Mode == rmOverLay ? "over.pdf" : "under.pdf")));
  }
}

// Checks the operator text directly, without rendering: fill rule, line style, reuse of graphics
// states, string escaping and the matrix of turned text.
TEST(PageDrawing, WriterOperatorsAndStateReuse) {
  TkvPDDocument Doc;
  Doc.LoadDocument(MakePdf({{}}, "ops.pdf"));
  TkvPDDrawResources Res(Doc);
  TkvPDPageDrawing D(Res, *Doc.GetPage(1));
  D.SetRenderMode(rmOverLay);
  TkvPDContentWriter& W = *D.GetCurrentCS();
  D.SetEvenOddFillMode(true);
  D.FillPath();
  D.SetDashPattern(psDot, TkvPenJoinStyle::pjsRound, pcsFlat);
  D.SetOpacity(50, 50);
  D.SetOpacity(50, 50);
  D.SetOpacity(70, 30);
  // T has to refer to the writer's live text, since the searches after the TextOut calls look for
  // operators appended later than this line.
  const std::string& T = W.GetText();
  EXPECT_NE(T.find("f*\r\n[3 4]0 d 1 j 0 J "), std::string::npos) << T;
  // One graphics state for the repeated pair, a second one for another pair.
  TkvPDResource* R = Doc.GetPage(1)->GetResource();
  ASSERT_TRUE(R);
  EXPECT_EQ(R->GStateCount(), 2);
  // Key 0 is taken to be the state made for the 50/50 pair, the first one requested. The count of
  // 2 below relies on that order.
  const std::string First = R->GetKindDict(resExtGState)->GetKey(0);
  size_t N = 0;
  // The operator is written on each SetOpacity call even when the state is shared. Including " gs"
  // in the search keeps a name from matching a longer name that starts with it.
  for (size_t P = 0; (P = T.find("/" + First + " gs", P)) != std::string::npos; ++P) ++N;
  EXPECT_EQ(N, 2u);
  // Literal strings are escaped.
  TkvFont F("Arial", 12, 0, clBlack);
  // The C++ literal is a(b)c and one backslash. Left unescaped, that backslash would escape the
  // closing parenthesis and the PDF string would not end there.
  D.TextOut("a(b)c\\", F, 72, 72);
  EXPECT_NE(T.find("(a\\(b\\)c\\\\) Tj"), std::string::npos) << T;
  // A turn of 90 degrees gives cos 0 and sin 1, so the matrix starts 0 1 -1 0.
  D.TextOut("x", F, 72, 72, wmHorizontal, 90);
  EXPECT_NE(T.find("0.000 1.000 -1.000 0.000 "), std::string::npos);
}

// A mark of paths, text and a picture drawn at one place of the shown page lands at that
// place whatever the page's /Rotate.
TEST(PageDrawing, MarksLandAtTheSameShownPlaceOnEveryRotation) {
  // Page 1 is checked against fixed points and colours, then the other pages are compared with it.
  // The fixed checks matter because identical blank pages would pass the comparison alone.
  if (!ts::HaveTool("pdftoppm")) GTEST_SKIP() << "no pdftoppm";
  // The boxes of the 90 and 270 degree pages are 792 x 612, so each page is shown as 612 x 792 and
  // the same coordinates fit all of them.
  std::vector<TPageSpec> Pages = {{"[0 0 612 792]", 0, "", ""},
                                  {"[0 0 792 612]", 90, "", ""},
                                  {"[0 0 612 792]", 180, "", ""},
                                  {"[0 0 792 612]", 270, "", ""},
                                  // A page box that does not start at the origin.
                                  {"[100 50 892 662]", 90, "", ""}};
  TkvPDDocument Doc;
  Doc.LoadDocument(MakePdf(Pages, "rotations.pdf"));
  TPen Pen;
  Pen.SetColor(RGB(0, 128, 0));
  Pen.SetWidth(6);
  TBrush Brush;
  Brush.SetColor(RGB(0, 0, 255));
  {
    TkvPDDrawResources Res(Doc);
    for (int P = 1; P <= Doc.PageCount(); ++P) {
      TkvPDPageDrawing D(Res, *Doc.GetPage(P));
      D.DrawRectangle(50, 60, 200, 120, 2, RGB(0, 0, 0), RGB(255, 0, 0), 100, 100);
      D.DrawEllipse(400, 500, 80, 40, 3, RGB(0, 0, 0), RGB(255, 200, 0), 100, 100);
      D.DrawLine(60, 700, 500, 740, &Pen, 100, 100);
      D.DrawRoundRect(300, 100, 500, 250, 60, 60, &Pen, &Brush, 100, 100);
      D.DrawArc(100, 300, 300, 450, 300, 375, 200, 300, &Pen);
      // The angle runs counterclockwise from the right of the box to its bottom, so this pie
      // covers three quarters of the ellipse.
      D.DrawPie(350, 300, 550, 450, 550, 375, 450, 450, nullptr, &Brush, 100, 100);
      TkvFont F("Arial", 36, fsBold, RGB(128, 0, 128));
      D.TextOut("Mark", F, 80, 400);
    }
  }
  const std::string File = Save(Doc, "rotations_out.pdf");
  EXPECT_TRUE(QpdfCheck(File));
  const auto R = ts::RenderPages(File, ts::ProcessTempPath(""), 36);
  ASSERT_EQ(R.size(), Pages.size());
  // 36 dpi: one pixel is two points. The red rectangle's middle, the ellipse's centre.
  EXPECT_TRUE(Near(Pixel(R[0], 62, 45), {255, 0, 0}));
  EXPECT_TRUE(Near(Pixel(R[0], 200, 250), {255, 200, 0}));
  EXPECT_GT(CountNear(R[0], {128, 0, 128}), 50u);  // the text
  for (size_t P = 1; P < R.size(); ++P) {
    // At 36 dpi a shown page is 306 x 396 pixels; the tolerance of 0.002 below amounts to about
    // 242 of them.
    EXPECT_EQ(R[P].Width, R[0].Width) << "page " << P + 1;
    // Anti-aliased edges may differ by a pixel here and there.
    EXPECT_LE(ts::DifferingFraction(R[0], R[P]), 0.002) << "page " << P + 1;
  }
}

// One row of the shape table, drawn on a page of its own. The samples prove position and colour at
// chosen points; the pixel count catches a wrong size, a missing fill or a stray outline that the
// samples would miss.
struct TShapeCase {
  const char* Name;
  std::function<void(TkvPDPageDrawing&)> Draw;
  // Points (in points from the top-left corner) and the colour each must show.
  std::vector<std::pair<std::pair<int, int>, TRgb>> Samples;
  TRgb Counted;  // a colour whose pixels are counted ...
  size_t MinCount, MaxCount;  // ... and must number between these
};

constexpr TRgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 160, 0}, kWhite{255, 255, 255},
    kBlack{0, 0, 0};

TEST(PageDrawing, ShapesPaintWhereAndAsDrawn) {
  if (!ts::HaveTool("pdftoppm")) GTEST_SKIP() << "no pdftoppm";
  TPen Red;
  Red.SetColor(RGB(255, 0, 0));
  Red.SetWidth(4);
  TPen ClearPen;
  ClearPen.SetStyle(psClear);
  TBrush Blue;
  Blue.SetColor(RGB(0, 0, 255));
  TBrush Green;
  Green.SetColor(RGB(0, 160, 0));
  TBrush NoColour;
  NoColour.SetColor(clNone);
  // Two squares, one inside the other, filled green without an outline by either rule.
  auto SquareInSquare = [&](bool Alternate) {
    TkvPolyPolygonItem P;
    P.SetNoPoly(2);
    P.SetNoPoints();
    P.GetNoPoints() = {4, 4};
    P.SetPoints();
    // One flat list, split by the counts {4, 4}. Both squares run in the same direction, so the
    // winding number inside the inner one is 2: the winding rule fills it, the alternate rule
    // leaves it empty. Reversing one square would make the two rules look alike.
    P.GetPointList() = {{100, 100}, {300, 100}, {300, 300}, {100, 300},
                        {150, 150}, {250, 150}, {250, 250}, {150, 250}};
    P.SetBrush(Green);
    P.SetPen(ClearPen);
    P.SetFillAlternate(Alternate);
    return P;
  };
  const std::vector<TShapeCase> Cases = {
      {"rectangle by colours", [&](TkvPDPageDrawing& D) {
         // The outline is centred on the edge, so 2 of its 4 points lie inside and the blue left
         // is 196 x 96 = 18816.
         D.DrawRectangle(100, 100, 300, 200, 4, RGB(255, 0, 0), RGB(0, 0, 255), 100, 100);
       },
       {{{200, 150}, kBlue}, {{100, 150}, kRed}, {{50, 50}, kWhite}}, kBlue, 18500, 20500},
      {"rectangle with no brush colour is stroked only", [&](TkvPDPageDrawing& D) {
         // Something under it shows through.
         D.DrawRectangle(150, 120, 250, 180, 0, clNone, RGB(0, 160, 0), 100, 100);
         // Drawn after the green bar, so a fill painted by mistake would cover its 100 x 60 = 6000
         // pixels.
         D.DrawRectangle(100, 100, 300, 200, 4, RGB(255, 0, 0), clNone, 100, 100);
       },
       {{{200, 150}, kGreen}, {{120, 150}, kWhite}, {{100, 150}, kRed}}, kGreen, 5500, 6500},
      {"rectangle, clear pen, green brush", [&](TkvPDPageDrawing& D) {
         // The white sample at y 99, just above the edge, shows that the clear pen draws no
         // outline.
         D.DrawRectangle(100, 100, 300, 200, &ClearPen, &Green, 100, 100);
       },
       {{{200, 150}, kGreen}, {{100, 99}, kWhite}}, kGreen, 19000, 21000},
      {"rectangle, pen and brush of no colour", [&](TkvPDPageDrawing& D) {
         // The frame alone is 204 x 104 less 196 x 96, which is 2400 red pixels.
         D.DrawRectangle(100, 100, 300, 200, &Red, &NoColour, 100, 100);
       },
       {{{200, 150}, kWhite}, {{100, 150}, kRed}}, kRed, 2000, 3500},
      {"ellipse by colours", [&](TkvPDPageDrawing& D) {
         // This takes a centre and two radii, not corners. The sample at 390,440 is inside the
         // bounding box but outside the curve, so a rectangle would fail.
         D.DrawEllipse(300, 400, 100, 50, 2, RGB(255, 0, 0), RGB(0, 0, 255), 100, 100);
       },
       {{{300, 400}, kBlue}, {{400, 400}, kRed}, {{300, 340}, kWhite}, {{390, 440}, kWhite}},
       kBlue, 14800, 16200},  // pi * 100 * 50
      {"ellipse, pen only", [&](TkvPDPageDrawing& D) {
         D.DrawEllipse(300, 400, 100, 50, &Red, nullptr, 100, 100);
       },
       {{{300, 400}, kWhite}, {{200, 400}, kRed}, {{300, 350}, kRed}}, kRed, 1500, 2700},
      {"round rectangle", [&](TkvPDPageDrawing& D) {
         // The 60 x 60 is the full size of the corner ellipse, giving radii of 30. The point
         // 104,104 is about 37 from the corner's centre at 130,130, hence white.
         D.DrawRoundRect(100, 100, 300, 200, 60, 60, &Red, &Green, 100, 100);
       },
       {{{200, 150}, kGreen}, {{104, 104}, kWhite}, {{200, 100}, kRed}, {{100, 150}, kRed}},
       kGreen, 17500, 19500},
      {"arc, a quarter from the right to the top", [&](TkvPDPageDrawing& D) {
         // The arguments are a bounding box, a start point and an end point, followed
         // counterclockwise. A quarter of radius 100 is about 157 long, times 4 wide is 628
         // pixels.
         D.DrawArc(100, 100, 300, 300, 300, 200, 200, 100, &Red);
       },
       {{{271, 129}, kRed}, {{129, 271}, kWhite}, {{200, 200}, kWhite}}, kRed, 500, 900},
      {"pie", [&](TkvPDPageDrawing& D) {
         D.DrawPie(100, 100, 300, 300, 300, 200, 200, 100, nullptr, &Blue, 100, 100);
       },
       {{{235, 165}, kBlue}, {{165, 235}, kWhite}}, kBlue, 7300, 8400},  // a quarter disc
      {"chord", [&](TkvPDPageDrawing& D) {
         // The quarter disc of 7854 less the triangle of 5000 leaves 2854. The point 215,185 is on
         // the centre's side of the chord.
         D.DrawChord(100, 100, 300, 300, 300, 200, 200, 100, nullptr, &Blue, 100, 100);
       },
       {{{260, 140}, kBlue}, {{215, 185}, kWhite}}, kBlue, 2500, 3200},  // quarter less triangle
      {"regular square polygon", [&](TkvPDPageDrawing& D) {
         // The 100 is the length of a side, not a radius: the area is 10000 and the top vertex is
         // 70.7 above the centre, at about y 329.
         D.DrawPolygon(300, 400, 100, 4, 1, RGB(0, 0, 0), RGB(0, 160, 0), 100, 100);
       },
       // The first vertex straight above the centre: a diamond.
       {{{300, 400}, kGreen}, {{300, 331}, kGreen}, {{350, 350}, kWhite}}, kGreen, 9500, 10500},
      {"polygon by points, pen and brush", [&](TkvPDPageDrawing& D) {
         D.DrawPolygon({{100, 100}, {300, 100}, {200, 300}}, &Red, &Blue, 100, 100);
       },
       {{{200, 150}, kBlue}, {{120, 250}, kWhite}}, kBlue, 17000, 20000},
      {"polyline by points", [&](TkvPDPageDrawing& D) {
         // The path stays open: a closing line from 300,300 back to 100,100 would colour the
         // sample at 200,200.
         D.DrawPolyline(&Red, nullptr, 100, 100, {{100, 100}, {300, 100}, {300, 300}});
       },
       {{{200, 100}, kRed}, {{300, 200}, kRed}, {{200, 200}, kWhite}}, kRed, 1500, 1800},
      {"poly-polygon, alternate fill leaves the hole",
       [&](TkvPDPageDrawing& D) {
         // The outer 40000 less the inner 10000 leaves 30000 green pixels.
         TkvPolyPolygonItem P = SquareInSquare(true);
         D.DrawPolyPolygon(P);
       },
       {{{200, 200}, kWhite}, {{120, 120}, kGreen}}, kGreen, 29000, 31000},
      {"poly-polygon, winding fill fills the hole",
       [&](TkvPDPageDrawing& D) {
         TkvPolyPolygonItem P = SquareInSquare(false);
         D.DrawPolyPolygon(P);
       },
       {{{200, 200}, kGreen}}, kGreen, 39000, 41000},
      {"thick line", [&](TkvPDPageDrawing& D) { D.DrawLine(100, 100, 500, 100, 10, clBlack, 100, 100); },
       {{{300, 100}, kBlack}, {{300, 104}, kBlack}, {{300, 110}, kWhite}}, kBlack, 3800, 4300},
      {"half-transparent fill", [&](TkvPDPageDrawing& D) {
         // Half blue over white gives 127 in red and green and leaves blue at 255.
         D.DrawRectangle(100, 100, 300, 200, 0, clNone, RGB(0, 0, 255), 50, 50);
       },
       {{{200, 150}, {127, 127, 255}}}, {127, 127, 255}, 19000, 21000},
  };
  TkvPDDocument Doc;
  Doc.LoadDocument(MakePdf(std::vector<TPageSpec>(Cases.size()), "shapes.pdf"));
  {
    TkvPDDrawResources Res(Doc);
    for (size_t I = 0; I < Cases.size(); ++I) {
      TkvPDPageDrawing D(Res, *Doc.GetPage(static_cast<int32_t>(I + 1)));
      Cases[I].Draw(D);
    }
  }
  const std::string File = Save(Doc, "shapes_out.pdf");
  EXPECT_TRUE(QpdfCheck(File));
  // At 72 dpi a pixel is a point, so sample coordinates and areas computed in points are used
  // unscaled.
  const auto R = ts::RenderPages(File, ts::ProcessTempPath(""), 72);
  ASSERT_EQ(R.size(), Cases.size());
  for (size_t I = 0; I < Cases.size(); ++I) {
    SCOPED_TRACE(Cases[I].Name);
    for (const auto& [P, C] : Cases[I].Samples) {
      const TRgb Got = Pixel(R[I], P.first, P.second);
      EXPECT_TRUE(Near(Got, C)) << "at " << P.first << "," << P.second << ": " << Got.R << " "
                                << Got.G << " " << Got.B;
    }
    const size_t N = CountNear(R[I], Cases[I].Counted);
    EXPECT_GE(N, Cases[I].MinCount);
    EXPECT_LE(N, Cases[I].MaxCount);
  }
}

}  // namespace
}  // namespace vellumo
