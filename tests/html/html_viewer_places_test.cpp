// The viewer's document side of scroll places and loading: a place kept by section comes
// back at the same text after a layout at another width, and the parse reports its
// progress as it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "HtmlTestSupport.h"

using namespace vellumo;
using namespace vellumo::html;

namespace {

// Paragraphs long enough to wrap differently at 300 and 600 pixels, each starting with an
// anchor.
std::string Paragraphs(int Count) {
  std::string Html = "<body>";
  for (int I = 0; I < Count; ++I) {
    Html += "<p><a name=p" + std::to_string(I) + ">Paragraph</a> " + std::to_string(I) + ":";
    for (int K = 0; K < 30; ++K) Html += " words";
    Html += "</p>";
  }
  return Html;
}

}  // namespace

TEST(HtmlViewerPlaces, APlaceBySectionSurvivesAnotherWidth) {
  THtmlPane P;
  P.LoadFromString(Paragraphs(12));
  const int32_t Wide = 600, Narrow = 300;
  const int32_t Top0 = P.AnchorY(Wide, "p0");
  ASSERT_GT(Top0, 0);  // the body's margin is above the first paragraph
  // Text sections in document order: each paragraph, from 0.
  struct TCase {
    const char* What;
    int32_t Y;          // at the wide layout
    int32_t Position;   // what PositionOf gives
  };
  const int32_t Top5 = P.AnchorY(Wide, "p5");
  const TCase Cases[] = {
      {"above every section", Top0 - 1, Top0 - 1},
      {"the first section's top", Top0, 1 << 16},
      {"into the sixth section", Top5 + 7, (6 << 16) | 7},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(P.PositionOf(Wide, C.Y), C.Position);
    EXPECT_EQ(P.YOfPosition(Wide, C.Position), C.Y);
  }
  // At the narrow width the same place is where the sixth paragraph is now.
  const int32_t Narrow5 = P.AnchorY(Narrow, "p5");
  ASSERT_GT(Narrow5, Top5 + 20);  // its lines wrap more: further down
  EXPECT_EQ(P.YOfPosition(Narrow, (6 << 16) | 7), Narrow5 + 7);
  // A section that does not exist gives no place; small values are plain pixels.
  EXPECT_EQ(P.YOfPosition(Wide, 500 << 16), -1);
  EXPECT_EQ(P.YOfPosition(Narrow, 1234), 1234);
}

TEST(HtmlViewerProgress, TheParseReportsTheShareReadEvery2048Characters) {
  struct TCase {
    size_t Bytes;
    std::vector<int> Running;  // the running percentages reported
  };
  // 2048 x 75 / 10000 = 15.36, 4096: 30.72, 6144: 46.08, 8192: 61.44; then the parse is done.
  const TCase Cases[] = {{1000, {75}}, {10000, {15, 30, 46, 61, 75}}, {4096, {37, 75, 75}}};
  for (const TCase& C : Cases) {
    std::string Html = "<p>";
    Html.resize(C.Bytes, 'x');
    THtmlPane P;
    std::vector<int> Running;
    int Starts = 0, Ends = 0;
    P.OnProgress = [&](THtmlPane::TProgressStage S, int Percent) {
      if (S == THtmlPane::psRunning) Running.push_back(Percent);
      Starts += S == THtmlPane::psStarting;
      Ends += S == THtmlPane::psEnding && Percent == 100;
    };
    P.LoadFromString(Html);
    EXPECT_EQ(Running, C.Running) << C.Bytes;
    EXPECT_EQ(Starts, 1);
    EXPECT_EQ(Ends, 1);
  }
}

TEST(HtmlViewerProgress, TheLayoutAtTheShownWidthReportsEvery50thParagraph) {
  struct TCase {
    int Paragraphs;
    std::vector<int> Layout;  // reported after the parse's 75
  };
  // Paragraph 50 of 120: 75 + 50 x 25 / 120 = 85, 100: 95; of 200: 81, 87, 93, 100.
  const TCase Cases[] = {{120, {85, 95}}, {200, {81, 87, 93, 100}}, {49, {}}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Paragraphs);
    std::string Html;
    // Each paragraph in a table cell too: a cell laid out twice (measured, then placed)
    // reports once.
    for (int I = 0; I < C.Paragraphs; ++I)
      Html += I % 2 ? "<p>Paragraph " + std::to_string(I) + "</p>"
                    : "<table><tr><td>Cell " + std::to_string(I) + "</table>";
    THtmlPane P;
    // Before any layout there is no width to lay out at: the parse alone reports. Kept:
    // what follows the parse's end (75).
    std::vector<int> Running;
    P.OnProgress = [&](THtmlPane::TProgressStage S, int Percent) {
      if (S != THtmlPane::psRunning) return;
      if (Percent == 75 && std::find(Running.begin(), Running.end(), 75) == Running.end()) Running.clear();
      Running.push_back(Percent);
    };
    P.LoadFromString(Html);
    EXPECT_EQ(Running, std::vector<int>{75});
    const TSize First = P.FullDisplaySize(500);
    // Once laid out at 500, the next load is laid out there while loading, and that layout
    // is the one shown.
    Running.clear();
    P.LoadFromString(Html);
    std::vector<int> Want{75};
    Want.insert(Want.end(), C.Layout.begin(), C.Layout.end());
    EXPECT_EQ(Running, Want);
    Running.clear();
    const TSize Again = P.FullDisplaySize(500);
    EXPECT_TRUE(Running.empty());
    EXPECT_EQ(Again.cx, First.cx);
    EXPECT_EQ(Again.cy, First.cy);
  }
}

namespace {

bool SamePixels(TBitmap& A, TBitmap& B) {
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight()) return false;
  const size_t Row = size_t(A.GetWidth()) * 3;
  for (int32_t Y = 0; Y < A.GetHeight(); ++Y)
    if (std::memcmp(A.ScanLine(Y), B.ScanLine(Y), Row) != 0) return false;
  return true;
}

const std::string Mixed =
    "<body><h1>Title</h1><p><a href='#end'>to the end</a> and <a href='b.htm'>elsewhere</a></p>"
    "<table border=1 width=80%><caption>Cap</caption><tr><th>A<th>B<tr><td colspan=2>spans</table>"
    "<ul><li>one<li>two<ol><li>three</ol></ul><div style='float:right;width:100px;height:60px;"
    "background:#c0c0ff'>float</div><pre>code  line\n  second</pre>"
    "<form><input name=e value=typed><input type=checkbox checked></form>"
    + std::string(60, ' ') + "<p>filler</p><p>filler</p><p>filler</p><p><a name=end>End</a></p>";

}  // namespace

TEST(HtmlViewerPaint, PicturesFromTheKeptLayoutEqualFreshOnes) {
  THtmlPane Kept;
  Kept.SetDefBackground(clWhite);
  Kept.LoadFromString(Mixed);
  struct TCase {
    const char* What;
    int32_t Top, Width, Height;
    int32_t SelFrom, SelTo;  // -1: no selection
    const char* Visited;      // a link to mark visited first, or null
  };
  const TCase Cases[] = {
      {"first", 0, 500, 300, -1, -1, nullptr},
      {"scrolled", 120, 500, 300, -1, -1, nullptr},
      {"back at the top, with a selection", 0, 500, 300, 3, 20, nullptr},
      {"selection gone", 0, 500, 300, -1, -1, nullptr},
      {"a visited link", 0, 500, 300, -1, -1, "#end"},
      {"narrower", 40, 350, 300, -1, -1, nullptr},
      {"lower", 40, 350, 200, 5, 9, nullptr},
  };
  std::vector<std::string> VisitedSoFar;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    THtmlPane Fresh;
    Fresh.SetDefBackground(clWhite);
    Fresh.LoadFromString(Mixed);
    if (C.Visited) VisitedSoFar.push_back(C.Visited);
    for (THtmlPane* P : {&Kept, &Fresh}) {
      for (const std::string& V : VisitedSoFar) P->AddVisitedLink(P->FullUrl(V));
      if (C.SelFrom >= 0)
        P->SetSelection(C.SelFrom, C.SelTo);
      else
        P->NoSelect();
    }
    auto A = Kept.MakeBitmap(C.Top, C.Width, C.Width, C.Height);
    auto B = Fresh.MakeBitmap(C.Top, C.Width, C.Width, C.Height);
    ASSERT_TRUE(A && B);
    EXPECT_TRUE(SamePixels(*A, *B));
  }
  // Another document is drawn, not the kept layout.
  auto Before = Kept.MakeBitmap(0, 500, 500, 300);
  Kept.LoadFromString("<body><p>Something else entirely</p>");
  auto After = Kept.MakeBitmap(0, 500, 500, 300);
  ASSERT_TRUE(Before && After);
  EXPECT_FALSE(SamePixels(*Before, *After));
}

TEST(HtmlViewerTabOrder, TabIndexFirstThenDocumentOrderAndNoLinkStopsPast400Links) {
  using S = THtmlPane::TTabStop;
  std::string Many, MoreThan;
  for (int I = 0; I < 400; ++I) Many += "<a href='#x" + std::to_string(I) + "'>l</a> ";
  MoreThan = Many + "<a href='#last'>l</a> ";
  struct TCase {
    const char* What;
    std::string Html;
    std::vector<S> Want;  // empty: see Count
    size_t Count;
  };
  const std::vector<TCase> Cases{
      {"document order", "<p><a href=#a>a</a> <input name=e> <a href=#b>b</a><p><select><option>o</select>",
       {{S::tsLink, 0}, {S::tsControl, 0}, {S::tsLink, 1}, {S::tsControl, 1}}, 4},
      {"tab indexes first, equal ones in document order",
       "<p><a href=#a>a</a> <input name=e tabindex=3> <a href=#b tabindex=1>b</a> "
       "<textarea tabindex=3></textarea> <a href=#c>c</a>",
       {{S::tsLink, 1}, {S::tsControl, 0}, {S::tsControl, 1}, {S::tsLink, 0}, {S::tsLink, 2}}, 5},
      {"a picture of type image",
       "<p><input type=image name=pt src=none.png alt=Go tabindex=2> <a href=#a>a</a> <input tabindex=1>",
       {{S::tsControl, 0}, {S::tsImage, 0}, {S::tsLink, 0}}, 3},
      {"a zero or negative tab index is none", "<p><input tabindex=0> <a href=#a tabindex=-2>a</a>",
       {{S::tsControl, 0}, {S::tsLink, 0}}, 2},
      {"400 links are stops", "<p>" + Many + "<input>", {}, 401},
      {"401 links are not", "<p>" + MoreThan + "<input>", {{S::tsControl, 0}}, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    THtmlPane P;
    P.LoadFromString(C.Html);
    const std::vector<S> Got = P.TabOrder(600);
    EXPECT_EQ(Got.size(), C.Count);
    if (!C.Want.empty()) { EXPECT_TRUE(Got == C.Want); }
  }
}

TEST(HtmlViewerLinks, ALinkGoesOnOverLineBreaksAndBlocksUntilItsEnd) {
  struct TCase {
    const char* What;
    std::string Html;
    std::u16string Text;  // the one link's text, a line per part
    const char* After;    // text after the link's end, which is no link
  };
  const TCase Cases[] = {
      {"a line break", "<p><a href='#x' title=T>one<br>two</a> tail</p>", u"one\ntwo", "tail"},
      {"blocks", "<a href='#x'>one<p>two</p><div>three</div></a><p>after</p>", u"one\ntwo\nthree",
       "after"},
      {"preformatted lines", "<pre><a href='#x'>one\ntwo</a>\nafter</pre>", u"one\ntwo", "after"},
      {"one section", "<p>Go <a href='#x'>one <b>bold</b></a> after</p>", u"one bold", "after"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    THtmlPane P;
    P.LoadFromString(C.Html);
    const auto Stops = P.LinkStops(600);
    ASSERT_EQ(Stops.size(), 1u);
    EXPECT_EQ(Stops[0].Url, "#x");
    EXPECT_EQ(Stops[0].Text, C.Text);
    // The focus frame has boxes on every line of the link.
    size_t Lines = 1;
    for (char16_t Ch : C.Text) Lines += Ch == u'\n';
    std::set<int32_t> Tops;
    for (const TRect& B : Stops[0].Boxes) Tops.insert(B.Top);
    EXPECT_EQ(Tops.size(), Lines);
    // Over the link's last line: the same link, its whole text, starting at its first line.
    const TRect& LastBox = Stops[0].Boxes.back();
    THtmlPane::TLinkInfo Info;
    ASSERT_TRUE(P.LinkInfoAt(600, LastBox.Left + 2, (LastBox.Top + LastBox.Bottom) / 2, Info));
    EXPECT_EQ(Info.Url, "#x");
    EXPECT_EQ(Info.Text, C.Text);
    EXPECT_EQ(Info.StartX, Stops[0].StartX);
    EXPECT_EQ(Info.StartY, Stops[0].StartY);
    // The text after the end tag is not part of it: on its line, the link answers only
    // inside its own boxes, and text is there outside them.
    int32_t MatchY = -1;
    ASSERT_TRUE(P.FindEx(std::u16string(C.After, C.After + std::strlen(C.After)), true, false, 600, &MatchY));
    int TextOutside = 0;
    for (int32_t X = 0; X < 600; X += 2) {
      const int32_t Y = MatchY + 4;
      bool InBox = false;
      // Between the boxes of one line (the runs of a link) is the link too.
      int32_t L = 1 << 30, R = -1;
      for (const TRect& B : Stops[0].Boxes)
        if (Y >= B.Top && Y < B.Bottom) L = std::min(L, B.Left), R = std::max(R, B.Right);
      InBox = X >= L && X < R;
      if (!InBox) { EXPECT_FALSE(P.LinkInfoAt(600, X, Y, Info)) << X; }
      TextOutside += !InBox && P.PositionAt(600, X, Y) >= 0;
    }
    EXPECT_GT(TextOutside, 3);
  }
}
