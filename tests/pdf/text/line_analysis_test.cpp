// The line analyzer on hand-made text elements, and the search and text-export devices
// driven glyph by glyph as the interpreter drives them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/page/device/PDState.h"
#include "pdf/text/PDFont.h"
#include "pdf/text/PDSearchDev.h"
#include "pdf/text/PDTextExportDev.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

// Every font's space is 4 units wide.
double FixedSpace(const TkvElementFont&) { return 4; }

// An element of N characters, each W wide and H high, its first glyph's top-left at (X, Top).
std::unique_ptr<TkvFormatingTextElement> Element(const std::u16string& Text, double X, double Top,
                                                 double W = 5, double H = 10, int Size = 10) {
  auto E = std::make_unique<TkvFormatingTextElement>();
  E->Text = Text;
  E->Font.Size = Size;
  E->BoundingRect = std::make_unique<TkvFormatingRect>(X, Top + H, 0, 0);
  for (size_t I = 0; I < Text.size(); ++I) {
    E->CharBoundingRect.emplace_back(X + I * W, Top, W, H);
    E->CharText.push_back(Text.substr(I, 1));
  }
  E->Close();
  return E;
}

std::vector<std::u16string> Analyze(std::vector<std::unique_ptr<TkvFormatingTextElement>>& Items,
                                    bool Formatting, TkvWideStringList& Out) {
  TkvLineAnalyzer A(Items, &Out);
  A.SetNeedFormatting(Formatting);
  A.SetSpaceMeasurer(FixedSpace);
  A.Analyze();
  std::vector<std::u16string> R;
  for (int32_t I = 0; I < Out.GetCount(); ++I) R.push_back(Out.Get(I));
  return R;
}

TEST(LineAnalyzer, GapsBecomeLinesTabsOrSpaces) {
  struct Row {
    double Gap;  // in space widths
    bool Formatting;
    std::vector<std::u16string> Lines;
    int Rects;  // of the first line
  };
  const Row Rows[] = {
      {5, false, {u"ab", u"cd"}, 2}, {5, true, {u"ab\tcd"}, 5},
      {2.5, true, {u"ab  cd"}, 6},  // halves to even: 2 spaces, each with a rectangle
      {3.4, true, {u"ab   cd"}, 7},  {3.5, true, {u"ab\tcd"}, 5},  // 3.5 rounds to 4: a tab
      {0.4, true, {u"abcd"}, 4},     {0.8, false, {u"abcd"}, 4},
      {1.5, false, {u"ab cd"}, 4},  // split parts of one line join again
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(std::to_string(R.Gap) + (R.Formatting ? " formatting" : ""));
    std::vector<std::unique_ptr<TkvFormatingTextElement>> Items;
    Items.push_back(Element(u"ab", 100, 50));
    Items.push_back(Element(u"cd", 110 + R.Gap * 4, 50));
    TkvWideStringList Out;
    EXPECT_EQ(Analyze(Items, R.Formatting, Out), R.Lines);
    auto* L = dynamic_cast<TkvLine*>(Out.GetObject(0));
    ASSERT_TRUE(L);
    EXPECT_EQ(L->GetRectSize(), R.Rects);
    EXPECT_EQ(L->getYFactor(), 8);
  }
}

TEST(LineAnalyzer, LinesTopToBottomAndLeftToRight) {
  std::vector<std::unique_ptr<TkvFormatingTextElement>> Items;
  Items.push_back(Element(u"world", 133, 100));
  Items.push_back(Element(u"second", 100, 130));
  Items.push_back(Element(u"hello", 100, 100));
  TkvWideStringList Out;
  EXPECT_EQ(Analyze(Items, false, Out), (std::vector<std::u16string>{u"hello world", u"second"}));
}

TEST(LineAnalyzer, SuperscriptsAndSubscriptsMergeIntoTheirLine) {
  {
    // A small element raised above its neighbour's baseline, touching it: a superscript.
    std::vector<std::unique_ptr<TkvFormatingTextElement>> Items;
    Items.push_back(Element(u"E=mc", 100, 100, 6, 12, 12));
    Items.push_back(Element(u"2", 124, 98, 4, 7, 7));
    TkvWideStringList Out;
    EXPECT_EQ(Analyze(Items, false, Out), (std::vector<std::u16string>{u"E=mc2"}));
    EXPECT_EQ(Items[1]->TextAlignment, ftaSuperScript);
    EXPECT_EQ(Items[1]->BoundingRect->GetY(), Items[0]->BoundingRect->GetY());
  }
  {
    std::vector<std::unique_ptr<TkvFormatingTextElement>> Items;
    Items.push_back(Element(u"H", 100, 100, 8, 12, 12));
    Items.push_back(Element(u"2", 108, 106, 4, 8, 8));
    Items.push_back(Element(u"O", 112, 100, 8, 12, 12));
    TkvWideStringList Out;
    EXPECT_EQ(Analyze(Items, false, Out), (std::vector<std::u16string>{u"H2O"}));
    EXPECT_EQ(Items[1]->TextAlignment, ftaSubScript);
  }
}

TEST(LineAnalyzer, NeighboursOfOtherHeightsJoinTheirLine) {
  // A mark 11.6 high beside a label 13.4 high whose bottom lies 0.8 lower (within a tenth
  // of the smaller height), as a check box's mark beside its label: one line when the gap is
  // below 0.7 of the smaller height, else two. Trailing spaces of the first element do not
  // count as bringing it nearer.
  struct Row {
    std::u16string First;
    double Gap;  // from the first element's right edge, spaces included
    std::vector<std::u16string> Lines;
  };
  const Row Rows[] = {
      {u"x", 7, {u"x Label"}},
      {u"x", 10, {u"x", u"Label"}},
      {u"x   ", 6, {u"x   ", u"Label"}},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Gap);
    std::vector<std::unique_ptr<TkvFormatingTextElement>> Items;
    Items.push_back(Element(R.First, 100, 101, 8, 11.6, 12));
    Items.push_back(Element(u"Label", 100 + R.First.size() * 8 + R.Gap, 100, 5, 13.4, 12));
    TkvWideStringList Out;
    EXPECT_EQ(Analyze(Items, false, Out), R.Lines);
  }
}

TEST(LineAnalyzer, SplitLinesJoin) {
  // Same baseline, a gap of two spaces: one line with a space between the parts.
  std::vector<std::unique_ptr<TkvFormatingTextElement>> Items;
  Items.push_back(Element(u"left", 100, 100));
  Items.push_back(Element(u"right", 128, 100.0));
  TkvWideStringList Out;
  EXPECT_EQ(Analyze(Items, false, Out), (std::vector<std::u16string>{u"left right"}));
}

TEST(LineAnalyzer, SpacesInsideAnElementAndCharacterRectangles) {
  std::vector<std::unique_ptr<TkvFormatingTextElement>> Items;
  auto E = Element(u"abc", 100, 50);
  // A wide gap after "b": a space without a rectangle of its own.
  E->CharBoundingRect[2] = TkvFormatingRect(120, 50, 5, 10);
  E->Close();
  Items.push_back(std::move(E));
  TkvWideStringList Out;
  EXPECT_EQ(Analyze(Items, false, Out), (std::vector<std::u16string>{u"ab c"}));
  TkvIntRect R;
  EXPECT_TRUE(GetLineCharRect(&Out, 0, 1, R));
  EXPECT_EQ(R.Left, 100);
  EXPECT_EQ(R.Top, 50);
  EXPECT_EQ(R.Right, 105);
  EXPECT_EQ(R.Bottom, 60);
  // Character 4 ("c") has no rectangle of that number: there are only three.
  EXPECT_FALSE(GetLineCharRect(&Out, 0, 4, R));
  EXPECT_EQ(R.Right, 0);
  EXPECT_TRUE(GetLineCharRect(&Out, 0, 3, R));
  EXPECT_EQ(R.Left, 120);
  EXPECT_FALSE(GetLineCharRect(&Out, 0, 0, R));
  EXPECT_FALSE(GetLineCharRect(&Out, 1, 1, R));
  EXPECT_FALSE(GetLineCharRect(nullptr, 0, 1, R));
  std::u16string S;
  GetLineText(S, &Out, 0);
  EXPECT_EQ(S, u"ab c");
  GetLineText(S, &Out, 5);
  EXPECT_EQ(S, u"");
}

TEST(LineAnalyzer, ManyLinesStayFast) {
  // Ten thousand lines: sorting, buckets and merging must not be quadratic.
  std::vector<std::unique_ptr<TkvFormatingTextElement>> Items;
  for (int I = 9999; I >= 0; --I) Items.push_back(Element(u"line", 100, I * 14.0));
  TkvWideStringList Out;
  EXPECT_EQ(Analyze(Items, false, Out).size(), 10000u);
  EXPECT_EQ(Out.Get(0), u"line");
}

// --- devices ---------------------------------------------------------------------------------

struct TPage {
  std::unique_ptr<TStream> Stream;
  TkvPDBaseDoc Doc;
  std::unique_ptr<TkvPDFont> Font;
  TkvPDRect Box{0, 0, 612, 792};
  TkvPDState State{72, 72, 0, &Box};
  explicit TPage(const std::string& FontDict, const std::vector<std::string>& More = {}) {
    std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [] /Count 0 >>", FontDict};
    Objects.insert(Objects.end(), More.begin(), More.end());
    const std::string Pdf = ts::BuildPdf(Objects);
    auto* M = new TMemoryStream(std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
    Stream.reset(M);
    Doc.LoadDocument(M, "");
    Font = TkvPDFont::MakeFont(&Doc, nullptr, "F1", Doc.GetObject(3));
    State.SetFont(Font.get());
    State.SetFontSize(12);
  }
  // Shows Str at (X, Y) in text space (the text matrix is the identity).
  void Show(TkvSearchDevice& D, const std::string& Str, double X, double Y) {
    D.UpdateTextPos(&State);
    D.BeginString(&State, Str);
    int32_t I = 1;
    while (I <= static_cast<int32_t>(Str.size())) {
      int32_t P = 1, Code = 0;
      std::string Name;
      double Dx = 0, Dy = 0, Ox = 0, Oy = 0;
      Font->GetNextChar(Str, I, P, Code, Name, Dx, Dy, Ox, Oy);
      D.DrawChar(&State, X, Y, Dx * 12, 0, Code, Name);
      X += Dx * 12;
      I += std::max(P, 1);
    }
    D.EndString(&State);
  }
};

std::string Stream(const std::string& Data) {
  return "<< /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data + "\nendstream";
}

TEST(SearchDevice, GlyphsBecomeLinesWithRectangles) {
  TPage P("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  TkvWideStringList Lines;
  {
    TkvSearchDevice D(&Lines);
    D.SetSpaceMeasurer(FixedSpace);
    D.StartPage(1, &P.State);
    P.Show(D, "Hello world", 72, 700);
    P.Show(D, "Next line", 72, 686);
    D.EndPage();
  }
  ASSERT_EQ(Lines.GetCount(), 2);
  EXPECT_EQ(Lines.Get(0), u"Hello world");
  EXPECT_EQ(Lines.Get(1), u"Next line");
  TkvIntRect R;
  ASSERT_TRUE(GetLineCharRect(&Lines, 0, 1, R));
  // "H" of Helvetica at 12 pt: 8.664 wide, from the descent to the ascent of the font.
  EXPECT_EQ(R.Left, 72);
  EXPECT_EQ(R.Right, 81);
  EXPECT_EQ(R.Top, static_cast<int>(std::floor(792 - 700 - 0.718 * 12)));
  EXPECT_EQ(R.Bottom, static_cast<int>(std::ceil(792 - 700 + 0.207 * 12)));
}

TEST(SearchDevice, InvisibleTextAndToUnicode) {
  // An OCR-style layer: render mode 3, a subset font whose names mean nothing, a ToUnicode
  // map with a ligature. Its text is extracted, with real rectangles.
  TPage P(
      "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Foo /Encoding << /Differences "
      "[1 /g1 /g2 /g3] >> /FirstChar 1 /LastChar 3 /Widths [500 600 500] /ToUnicode 4 0 R >>",
      {Stream("3 beginbfchar <01> <0054> <02> <00660069> <03> <0078> endbfchar")});
  P.State.SetRender(3);
  TkvWideStringList Lines;
  {
    TkvSearchDevice D(&Lines);
    D.SetSpaceMeasurer(FixedSpace);
    D.StartPage(1, &P.State);
    P.Show(D, "\x01\x02\x03", 100, 500);
    D.EndPage();
  }
  ASSERT_EQ(Lines.GetCount(), 1);
  EXPECT_EQ(Lines.Get(0), u"Tfix");
  auto* L = dynamic_cast<TkvLine*>(Lines.GetObject(0));
  ASSERT_TRUE(L);
  EXPECT_EQ(L->GetRectSize(), 3);  // one per glyph
  EXPECT_NEAR(L->GetRect(1)->GetLeft(), 106, 1e-6);
  EXPECT_NEAR(L->GetRect(1)->GetRight(), 113.2, 1e-6);
}

TEST(SearchDevice, TrimmedSpacesAndZeroFontSize) {
  TPage P("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  P.State.SetFontSize(0);
  TkvWideStringList Lines;
  TkvSearchDevice D(&Lines);
  D.SetTrimSpaces(true);
  D.SetSpaceMeasurer(FixedSpace);
  D.StartPage(1, &P.State);
  P.Show(D, "a b", 100, 500);
  EXPECT_EQ(P.State.GetFontSize(), 8);
  ASSERT_EQ(D.GetTextItems().size(), 1u);
  EXPECT_EQ(D.GetTextItems()[0]->Text, u"ab");
  EXPECT_EQ(D.GetTextItems()[0]->CharBoundingRect.size(), 2u);
  D.EndPage();
}

TEST(SearchDevice, NewTextPositionsStartElementsExceptPunctuation) {
  TPage P("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  TkvWideStringList Lines;
  TkvSearchDevice D(&Lines);
  D.SetSpaceMeasurer(FixedSpace);
  D.StartPage(1, &P.State);
  P.Show(D, "word", 100, 500);
  P.Show(D, ".", 124, 500);  // joins the element although the position moved
  P.Show(D, "next", 200, 500);
  ASSERT_EQ(D.GetTextItems().size(), 2u);
  EXPECT_EQ(D.GetTextItems()[0]->Text, u"word.");
  EXPECT_EQ(D.GetTextItems()[1]->Text, u"next");
  D.EndPage();
  EXPECT_TRUE(D.GetTextItems().empty());
}

TEST(TextExport, FormattingModeGivesTextsWithoutLineBreaks) {
  TPage P(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 1 /LastChar 2 "
      "/Widths [500 600] /ToUnicode 4 0 R >>",
      {Stream("2 beginbfchar <01> <000D000A> <02> <0041> endbfchar")});
  TkvWideStringList Out;
  Out.Add(u"Page 1");
  {
    TkvTextExport D(&Out, true);
    D.SetSpaceMeasurer(FixedSpace);
    D.StartPage(1, &P.State);
    P.Show(D, "\x02\x01", 100, 500);
    P.Show(D, "\x01", 100, 400);
    P.Show(D, "\x02", 100, 300);
    D.EndPage();
  }
  EXPECT_EQ(Out.GetCount(), 4);
  EXPECT_EQ(Out.Get(0), u"Page 1");
  EXPECT_EQ(Out.Get(1), u"A");
  EXPECT_EQ(Out.Get(2), u"");
  EXPECT_EQ(Out.Get(3), u"A");
  EXPECT_EQ(Out.GetObject(1), nullptr);  // texts only

  TkvWideStringList Plain;
  {
    TkvTextExport D(&Plain, false);
    D.SetSpaceMeasurer(FixedSpace);
    D.StartPage(1, &P.State);
    D.EndPage();  // a page without text adds nothing
  }
  EXPECT_EQ(Plain.GetCount(), 0);
  {
    TkvTextExport D(&Plain, false);
    D.SetSpaceMeasurer(FixedSpace);
    D.StartPage(1, &P.State);
    P.Show(D, "\x02", 100, 300);
    D.EndPage();
  }
  ASSERT_EQ(Plain.GetCount(), 1);
  EXPECT_NE(dynamic_cast<TkvLine*>(Plain.GetObject(0)), nullptr);
}

}  // namespace
}  // namespace vellumo

namespace vellumo {
namespace {

TEST(LineAnalyzer, RightToLeftTextInReadingOrder) {
  struct Row {
    std::u16string Visual, Logical;
  };
  const Row Rows[] = {
      {u"\u05dd\u05d5\u05dc\u05e9", u"\u05e9\u05dc\u05d5\u05dd"},
      {u"\u05dd\u05dc\u05d5\u05e2 \u05dd\u05d5\u05dc\u05e9",
       u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"},
      {u"abc \u05d1\u05d0 def", u"abc \u05d0\u05d1 def"},
      {u"\u0628 2024 \u0627", u"\u0627 2024 \u0628"},
      {u"plain", u"plain"},
      {u"", u""},
  };
  for (const Row& R : Rows) {
    std::u16string S = R.Visual;
    kvVisualToLogical(S);
    EXPECT_EQ(S, R.Logical);
  }
}

}  // namespace
}  // namespace vellumo
