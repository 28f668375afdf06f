// Selection and finding in the viewer's document: a find selects its match and moves on,
// backwards and with letter case; the selected text reads across paragraphs and cells;
// a point maps to the character under it; the selection shows on screen, never in pages.
#include <gtest/gtest.h>

#include "HtmlTestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

namespace {

const char* Doc =
    "<p>Alpha beta</p><table border=1><tr><td>Gamma delta</td><td>Epsilon</td></tr></table>"
    "<pre>one  two\nthree</pre><p>Beta again, &Eacute;T&Eacute;</p>";

std::string Sel(THtmlPane& P) { return WideToUtf8(P.SelText()); }

int32_t CountColour(TBitmap& B, TColor C) {
  TCanvas Cv(B);
  int32_t N = 0;
  for (int32_t Y = 0; Y < B.GetHeight(); ++Y)
    for (int32_t X = 0; X < B.GetWidth(); ++X) N += Cv.GetPixel(X, Y) == C;
  return N;
}

}  // namespace

TEST(HtmlFind, FindsForwardsBackwardsAndByCase) {
  auto P = LoadHtml(Doc);
  struct TStep {
    const char16_t* What;
    bool MatchCase, Reverse, Found;
    const char* Selected;  // the selection afterwards
  } Steps[] = {
      {u"BETA", false, false, true, "beta"},   // the first, in the first paragraph
      {u"beta", false, false, true, "Beta"},   // the next one, past the caret
      {u"beta", false, false, false, "Beta"},  // no more: the selection stays
      {u"beta", false, true, true, "Beta"},    // backwards from the caret (after the match)
      {u"beta", false, true, true, "beta"},    // and the one before
      {u"Beta", true, false, true, "Beta"},    // with case, the lower-case one is passed over
      {u"\u00e9t\u00e9", false, true, false, "Beta"},  // none before the caret
      {u"\u00e9t\u00e9", false, false, true, "\u00c9T\u00c9"},
      {u"delta", false, false, false, "\u00c9T\u00c9"},  // nothing after the last
      {u"", false, true, false, "\u00c9T\u00c9"},
  };
  int I = 0;
  for (const TStep& S : Steps) {
    EXPECT_EQ(P->FindEx(S.What, S.MatchCase, S.Reverse, 600), S.Found) << "step " << I;
    EXPECT_EQ(Sel(*P), S.Selected) << "step " << I;
    ++I;
  }
  // Back to the start: a find in a table cell reports the line it sits on.
  P->SetCaretPos(0);
  int32_t YAlpha = -1, YDelta = -1, YThree = -1;
  ASSERT_TRUE(P->FindEx(u"alpha", false, false, 600, &YAlpha));
  ASSERT_TRUE(P->FindEx(u"delta", false, false, 600, &YDelta));
  EXPECT_EQ(Sel(*P), "delta");
  ASSERT_TRUE(P->FindEx(u"three", false, false, 600, &YThree));
  EXPECT_LT(YAlpha, YDelta);
  EXPECT_LT(YDelta, YThree);
}

TEST(HtmlFind, SelectedTextReadsAcrossParagraphsCellsAndLines) {
  auto P = LoadHtml(Doc);
  P->SelectAll();
  EXPECT_EQ(Sel(*P),
            "Alpha beta\nGamma delta\nEpsilon\none  two\nthree\nBeta again, \u00c9T\u00c9");
  // From inside the first paragraph into the table.
  P->SetCaretPos(0);
  ASSERT_TRUE(P->FindEx(u"beta", false, false, 600));
  const int32_t From = P->SelStart();
  P->SetCaretPos(0);
  ASSERT_TRUE(P->FindEx(u"gamma", false, false, 600));
  P->SetSelection(From, P->SelStart() + P->SelLength());
  EXPECT_EQ(Sel(*P), "beta\nGamma");
  P->NoSelect();
  EXPECT_EQ(Sel(*P), "");
  EXPECT_EQ(P->SelLength(), 0);
}

TEST(HtmlFind, APointGivesTheCharacterUnderIt) {
  auto P = LoadHtml("<body style='margin:0'><p style='margin:0'>Alpha beta gamma</p></body>");
  // Left of the text, over its start, past its end, below it.
  const int32_t Start = P->PositionAt(600, 0, 5);
  EXPECT_EQ(Start, 0);
  const int32_t End = P->PositionAt(600, 590, 5);
  P->SetSelection(Start, End);
  EXPECT_EQ(Sel(*P), "Alpha beta gamma");
  EXPECT_EQ(P->PositionAt(600, 10, 500), -1);
  // A drag from inside "beta" to inside "gamma" selects what lies between.
  P->SetCaretPos(0);
  ASSERT_TRUE(P->FindEx(u"beta", false, false, 600));
  const int32_t B = P->SelStart();
  int32_t X = 0;
  while (X < 600 && P->PositionAt(600, X, 5) < B) ++X;
  EXPECT_EQ(P->PositionAt(600, X + 1, 5), B);
  P->SetSelection(P->PositionAt(600, X + 1, 5), End);
  EXPECT_EQ(Sel(*P), "beta gamma");
}

TEST(HtmlFind, TheSelectionShowsOnScreenAndNotInPages) {
  auto P = LoadHtml(Doc);
  auto Before = P->MakeBitmap(0, 600, 600, 300);
  ASSERT_TRUE(Before);
  EXPECT_EQ(CountColour(*Before, SelectionColor), 0);
  ASSERT_TRUE(P->FindEx(u"gamma delta", false, false, 600));
  auto After = P->MakeBitmap(0, 600, 600, 300);
  ASSERT_TRUE(After);
  // A band of the highlight with the white text on it.
  EXPECT_GT(CountColour(*After, SelectionColor), 300);
  auto Pages = P->MakePagedMetaFiles(PageWidth, PageHeight);
  ASSERT_TRUE(Pages);
  auto Page = PlayPage(*(*Pages)[0]);
  EXPECT_EQ(CountColour(*Page, SelectionColor), 0);
}
