// Line breaking and block layout, seen through our own layout results and through the page
// pictures played to bitmaps.
#include <gtest/gtest.h>

#include "HtmlTestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

namespace {

// The text sections of a laid-out document, in order.
void Sections(TCellBasic& Cell, std::vector<TSection*>& Out) {
  for (auto& S : Cell.Items) {
    if (auto* B = dynamic_cast<TBlock*>(S.get())) Sections(*B->MyCell, Out);
    else if (auto* T = dynamic_cast<TSection*>(S.get())) Out.push_back(T);
  }
}

std::vector<TSection*> LayOut(THtmlPane& P, int32_t Width) {
  int32_t SW = 0, Curs = 0;
  P.SectionList().DoLogic(ScreenCanvas(), 0, Width, 300, 0, SW, Curs);
  std::vector<TSection*> Out;
  Sections(P.SectionList(), Out);
  return Out;
}

std::vector<std::string> TextLines(THtmlPane& P, int32_t Width) {
  std::vector<std::string> L;
  std::string S = WideToUtf8(P.LaidOutText(Width));
  size_t A = 0;
  for (size_t B; (B = S.find('\n', A)) != std::string::npos; A = B + 1) L.push_back(S.substr(A, B - A));
  return L;
}

}  // namespace

TEST(HtmlLineBreaking, WhiteSpaceCollapses) {
  auto P = LoadHtml("<p>  one  two \t\r\n three&nbsp;&nbsp;four  </p>");
  EXPECT_EQ(TextLines(*P, 600), (std::vector<std::string>{"one two three\xC2\xA0\xC2\xA0" "four"}));
  // Through the page picture too.
  auto Pages = P->MakePagedMetaFiles(PageWidth, PageHeight);
  ASSERT_TRUE(Pages);
  EXPECT_EQ(PageText(*(*Pages)[0]), "one two three\xC2\xA0\xC2\xA0" "four");
}

TEST(HtmlLineBreaking, ASoftHyphenBreakShowsAHyphen) {
  // The word only fits when broken at its soft hyphen.
  auto P = LoadHtml("<div style='width:80px'>Extra&shy;ordinarily</div>");
  std::vector<std::string> L = TextLines(*P, 600);
  ASSERT_EQ(L.size(), 2u);
  EXPECT_EQ(L[0], "Extra-");
  EXPECT_EQ(L[1], "ordinarily");
  auto Pages = P->MakePagedMetaFiles(PageWidth, PageHeight);
  ASSERT_TRUE(Pages);
  EXPECT_EQ(PageText(*(*Pages)[0]), "Extra-\nordinarily");
  // Without the need to break, the soft hyphen shows nothing.
  auto Q = LoadHtml("<p>Extra&shy;ordinarily</p>");
  EXPECT_EQ(TextLines(*Q, 600), (std::vector<std::string>{"Extraordinarily"}));
}

TEST(HtmlLineBreaking, AnOverLongWordOverflowsItsBlock) {
  auto P = LoadHtml("<div style='width:100px'>Pneumonoultramicroscopicsilicovolcanoconiosis is long</div>");
  std::vector<std::string> L = TextLines(*P, 600);
  ASSERT_GE(L.size(), 2u);
  EXPECT_EQ(L[0], "Pneumonoultramicroscopicsilicovolcanoconiosis");
  // The page picture shows the word running past the block's right edge (10 + 100 pixels).
  auto Pages = P->MakePagedMetaFiles(PageWidth, PageHeight);
  ASSERT_TRUE(Pages);
  auto B = PlayPage(*(*Pages)[0]);
  EXPECT_GT(RightmostInk(*B, 0, 25), 200);
  // The following words still wrap inside the block.
  EXPECT_LT(RightmostInk(*B, 25, 80), 112);
}

TEST(HtmlLineBreaking, TheLastJustifiedLineIsNotStretched) {
  std::string Words;
  for (int I = 0; I < 60; ++I) Words += (I % 3 ? "word " : "longerword ");
  auto P = LoadHtml("<p style='text-align:justify'>" + Words + "end</p>");
  std::vector<TSection*> S = LayOut(*P, 400);
  ASSERT_EQ(S.size(), 1u);
  const auto& Lines = S[0]->Lines;
  ASSERT_GE(Lines.size(), 3u);
  for (size_t I = 0; I + 1 < Lines.size(); ++I) {
    EXPECT_GT(Lines[I].Spaces, 0) << I;
    EXPECT_GE(Lines[I].Extra, 0) << I;
  }
  EXPECT_EQ(Lines.back().Spaces, 0);
  EXPECT_EQ(Lines.back().Extra, 0);
  // In the picture every full line reaches the right edge; the last one stops short.
  auto B = P->MakeBitmap(0, 400, 400, 400);
  ASSERT_TRUE(B);
  int32_t Right = 400 - 10;  // the body's right margin
  for (size_t I = 0; I + 1 < Lines.size(); ++I) {
    int32_t Top = Lines[I].Top + Lines[I].SpaceBefore;
    EXPECT_GE(RightmostInk(*B, Top, Top + Lines[I].LineHt), Right - 3) << I;
  }
  const LineRec& Last = Lines.back();
  EXPECT_LT(RightmostInk(*B, Last.Top, Last.Top + Last.LineHt), Right - 60);
}

TEST(HtmlLineBreaking, LineBreaksAndHeadings) {
  auto P = LoadHtml("<h1>Title</h1>text<br>more<br><br>after<p>para");
  EXPECT_EQ(TextLines(*P, 600), (std::vector<std::string>{"Title", "text", "more", "", "after", "para"}));
}

TEST(HtmlBlockLayout, MarginsCollapseAndAutoMarginsCentre) {
  auto P = LoadHtml("<div style='margin-bottom:10px'>A</div><div style='margin-top:20px'>B</div>"
                    "<div style='width:200px; margin-left:auto; margin-right:auto'>C</div>");
  std::vector<TSection*> S = LayOut(*P, 620);
  ASSERT_EQ(S.size(), 3u);
  // Bottom 10 and top 20 collapse to 20 between the two blocks.
  EXPECT_EQ(S[1]->YDraw - (S[0]->YDraw + S[0]->SectionHeight), 20);
  // 600 pixels of body: the 200-pixel block sits in the middle.
  auto* Block = dynamic_cast<TBlock*>(S[2]->MyBlock);
  ASSERT_NE(Block, nullptr);
  EXPECT_EQ(Block->ContentLeft, 10 + 200);
}

TEST(HtmlBlockLayout, TextFlowsBesideAFloatedBlock) {
  auto Q = LoadHtml("<div style='float:left; width:100px; height:200px'>Side</div><p>flowing text beside</p>");
  std::vector<TSection*> S = LayOut(*Q, 620);
  ASSERT_EQ(S.size(), 2u);
  // The paragraph's first line starts right of the float.
  EXPECT_GE(S[1]->Lines[0].LineIndent, 100);
}
