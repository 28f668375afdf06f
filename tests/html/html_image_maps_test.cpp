// Client-side image maps: areas of every shape with their coordinate rules, the link a
// point of a mapped picture gives (inline and floated, inside a link), maps that are
// dropped, and a hostile map of a million points and areas.
#include <gtest/gtest.h>

#include "HtmlTestSupport.h"
#include "html/model/ImageMaps.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

namespace {

// Builds the attributes of one area tag for AddArea. A Href of "-" gives the nohref attribute in
// place of a link, while Coords is added even when empty.
TAttributeList Area(const std::string& Shape, const std::string& Coords, const std::string& Href) {
  TAttributeList L;
  auto Add = [&](Symb S, const std::string& V) {
    TAttribute A;
    A.Which = S;
    A.Name = V;
    L.Items.push_back(A);
  };
  // An empty Shape adds no shape attribute at all. The case with mixed blanks and commas relies on
  // this and expects its four numbers to be read as a rectangle.
  if (!Shape.empty()) Add(ShapeSy, Shape);
  Add(CoordsSy, Coords);
  if (Href == "-")
    Add(NoHrefSy, "");
  else
    Add(HrefSy, Href);
  return L;
}

// An empty result covers both a point that no area holds and an area without a link, so a caller
// cannot tell the two apart.
std::string UrlAt(const TMapItem& M, int32_t X, int32_t Y) {
  std::string U, T, Ti;
  return M.GetURL(X, Y, U, T, Ti) ? U : "";
}

}  // namespace

// The points sit on or just beyond each edge. For the circle 10,10,5 the point 15,10 lies exactly
// on the radius and counts as inside, while 14,14 is outside, since 16 + 16 = 32 exceeds 25. In
// the triangle 90,5 is inside because its sum of 95 stays below 100, and 60,60 is outside with
// 120.
TEST(HtmlImageMaps, AreasOfEveryShape) {
  struct TCase {
    const char* Name;
    const char* Shape;
    const char* Coords;
    bool Kept;
    std::vector<std::pair<int, int>> In, Out;
  } Cases[] = {
      {"rectangle, one past right and bottom",
       "rect",
       "10,20,30,40",
       true,
       {{10, 20}, {30, 40}, {20, 30}},
       {{9, 20}, {31, 30}, {20, 41}}},
      {"blanks and commas mixed", "", "1, 2 ,3 ,4", true, {{1, 2}, {3, 4}}, {{0, 2}, {4, 4}}},
      {"corners given the other way round",
       "RECTANGLE",
       "30 40 10 20",
       true,
       {{10, 20}, {30, 40}},
       {{9, 20}}},
      {"circle",
       "circle",
       "10,10,5",
       true,
       {{5, 10}, {15, 10}, {10, 5}, {10, 15}, {10, 10}},
       {{16, 10}, {10, 16}, {4, 10}, {14, 14}}},
      {"circle of two numbers is dropped", "circ", "10,10", false, {}, {}},
      {"triangle",
       "poly",
       "0,0 100,0 0,100",
       true,
       {{1, 1}, {90, 5}, {5, 90}},
       {{60, 60}, {-1, 5}}},
      {"polygon of two points is dropped", "polygon", "0,0,100,0", false, {}, {}},
      {"rectangle of three numbers is dropped", "rect", "1,2,3", false, {}, {}},
      {"non-numbers count as zero", "rect", "x,y,5,5", true, {{0, 0}, {5, 5}}, {{6, 6}}},
      {"huge numbers are held in range",
       "rect",
       "-99999999999,0,99999999999,10",
       true,
       {{-900000, 5}, {900000, 5}},
       {{0, 11}}},
  };
  for (const TCase& C : Cases) {
    // A fresh map for each case, so that no area of an earlier case can answer for a later one.
    TMapItem M;
    M.AddArea(Area(C.Shape, C.Coords, "hit.html"));
    ASSERT_EQ(M.Areas.size(), C.Kept ? 1u : 0u) << C.Name;
    for (auto [X, Y] : C.In)
      EXPECT_EQ(UrlAt(M, X, Y), "hit.html") << C.Name << " " << X << "," << Y;
    for (auto [X, Y] : C.Out) EXPECT_EQ(UrlAt(M, X, Y), "") << C.Name << " " << X << "," << Y;
  }
  // The first area that holds the point answers, even without a link.
  TMapItem M;
  // The point 5,5 lies in both areas, so adding them in the other order would give big.html there.
  // Only the second area holds 20,20.
  M.AddArea(Area("rect", "0,0,10,10", "-"));
  M.AddArea(Area("rect", "0,0,50,50", "big.html"));
  EXPECT_EQ(UrlAt(M, 5, 5), "");
  EXPECT_EQ(UrlAt(M, 20, 20), "big.html");
}

TEST(HtmlImageMaps, APointOfAMappedPictureGivesItsAreasLink) {
  // The map's name differs in case from both usemap values below, so the lookup must ignore case.
  // The circle overlaps the nohref rectangle and wins because it comes first.
  const std::string Map =
      "<map name='Shapes'><area shape=rect coords='0,0,49,99' href='left.html'>"
      "<area shape=circle coords='150,50,30' href='circle.html' title='Round'>"
      "<area shape=rect coords='100,0,199,99' nohref></map>";
  struct TCase {
    const char* Name;
    std::string Html;
    // The floated picture starts at 400: the layout width of 600 less the picture's 200, with no
    // body margin.
    int32_t X0, Y0;  // the picture's top left in the document
  } Cases[] = {
      {"inline",
       "<body style='margin:0'>" + Map +
           "<p style='margin:0'><img src='none.png' width=200 height=100 border=0 "
           "usemap='#shapes'></p>",
       0, 0},
      {"floated inside a link",
       "<body style='margin:0'>" + Map +
           "<p style='margin:0'>Text <a href='outer.html'><img "
           "src='none.png' width=200 height=100 border=0 align=right "
           "usemap='#SHAPES'></a></p>",
       400, 0},
  };
  for (const TCase& C : Cases) {
    auto P = LoadHtml(C.Html);
    auto At = [&](int32_t X, int32_t Y) { return P->LinkAt(600, C.X0 + X, C.Y0 + Y); };
    EXPECT_EQ(At(10, 50), "left.html") << C.Name;
    EXPECT_EQ(At(150, 50), "circle.html") << C.Name;
    // 25 left of the centre, within the radius of 30.
    EXPECT_EQ(At(125, 50), "circle.html") << C.Name;
    // Inside the picture but in the area without a link, or in no area: no link at all.
    EXPECT_EQ(At(110, 5), "") << C.Name;
    // In the floated case this also shows that the surrounding link to outer.html does not come
    // through where the map has no link.
    EXPECT_EQ(At(75, 50), "") << C.Name;
  }
  // A picture naming a map that does not exist keeps its link.
  auto P = LoadHtml(
      "<body style='margin:0'><p style='margin:0'><a href='outer.html'><img "
      "src='none.png' width=200 height=100 border=0 usemap='#nothing'></a></p>");
  EXPECT_EQ(P->LinkAt(600, 20, 20), "outer.html");
}

TEST(HtmlImageMaps, MapsThatAreDropped) {
  const std::string Img =
      "<p style='margin:0'><img src='none.png' width=100 height=100 border=0 usemap='#m'></p>";
  struct TCase {
    const char* Name;
    std::string Html;
    bool Kept;
  } Cases[] = {
      {"three stray tags and then the end tag", "<map name=m><b><i><u></map>", true},
      {"areas after three stray tags",
       "<map name=m><b><i><u><area coords='0,0,99,99' href=a></map>", false},
      {"no end tag", "<map name=m><area coords='0,0,99,99' href=a>", false},
  };
  for (const TCase& C : Cases) {
    // The picture stands before its map, so the map has to be found although it is read later.
    auto P = LoadHtml("<body style='margin:0'>" + Img + C.Html);
    EXPECT_EQ(P->SectionList().MapList.size(), C.Kept ? 1u : 0u) << C.Name;
  }
  auto P = LoadHtml("<body style='margin:0'>" + Img +
                    "<map name=m>Some text <area coords='0,0,99,99' href=a.html></map>");
  // Plain text ahead of an area does not cost the map its areas, unlike the three stray tags
  // above.
  ASSERT_EQ(P->SectionList().MapList.size(), 1u);
  EXPECT_EQ(P->LinkAt(600, 50, 50), "a.html");
}

TEST(HtmlImageMaps, AMillionPointsAndManyAreasStayBounded) {
  std::string Coords;
  // A point takes at most eight characters, as in "999,776 ", so the string never has to grow.
  Coords.reserve(14u << 20);
  for (int I = 0; I < 1000000; ++I)
    Coords += std::to_string(I % 1000) + "," + std::to_string(I % 777) + " ";
  std::string Html = "<map name=m><area shape=poly coords='" + Coords + "' href=poly.html>";
  for (int I = 0; I < 100000; ++I) Html += "<area coords='0,0,1,1' href=x>";
  Html += "</map><p><img src='none.png' width=100 height=100 usemap='#m'>After the map</p>";
  auto P = LoadHtml(Html);
  ASSERT_EQ(P->SectionList().MapList.size(), 1u);
  const TMapItem& M = *P->SectionList().MapList[0];
  // 100001 areas are offered, so an exact match means the limit was reached. The polygon came
  // first and is therefore Areas[0].
  EXPECT_EQ(M.Areas.size(), TMapItem::MaxAreas);
  EXPECT_LE(M.Areas[0].Coords.size(), TMapItem::MaxCoords);
  std::string Text = WideToUtf8(P->LaidOutText(600));
  EXPECT_NE(Text.find("After the map"), std::string::npos);
}
