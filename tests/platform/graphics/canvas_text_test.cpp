#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/graphics/Canvas.h"

using namespace vellumo;

namespace {

// The box of the pixels that are not white (Right and Bottom excluded) and their count.
struct TInk {
  TRect Box{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
  int Count = 0;
};

TInk InkOf(TBitmap& B, TColor Background = clWhite) {
  TInk I;
  for (int y = 0; y < B.GetHeight(); ++y)
    for (int x = 0; x < B.GetWidth(); ++x)
      if (B.GetPixel(x, y) != Background) {
        ++I.Count;
        I.Box.Left = std::min(I.Box.Left, x);
        I.Box.Top = std::min(I.Box.Top, y);
        I.Box.Right = std::max(I.Box.Right, x + 1);
        I.Box.Bottom = std::max(I.Box.Bottom, y + 1);
      }
  return I;
}

void PrepareCanvas(TCanvas& C) {
  C.Brush().SetColor(clWhite);
  C.FillRect(Rect(0, 0, C.Bitmap().GetWidth(), C.Bitmap().GetHeight()));
  C.Brush().SetStyle(bsClear);
  C.Font().SetName("Arial");
  C.Font().SetHeight(-20);
  C.Font().SetColor(clBlack);
}

}  // namespace

TEST(CanvasText, Extents) {
  TBitmap B(10, 10);
  TCanvas& C = B.Canvas();
  PrepareCanvas(C);
  TSize Hello = C.TextExtent(u"Hello");
  EXPECT_GT(Hello.cx, 30);
  EXPECT_LT(Hello.cx, 70);
  TTextMetric TM;
  ASSERT_TRUE(C.GetTextMetrics(TM));
  EXPECT_EQ(Hello.cy, TM.tmHeight);
  EXPECT_GE(TM.tmHeight, 20);
  EXPECT_LT(C.TextWidth(u"ii"), C.TextWidth(u"WW"));
  // No kerning: the width of a text is the sum of its characters'.
  EXPECT_EQ(C.TextWidth(u"AV"), C.TextWidth(u"A") + C.TextWidth(u"V"));
  EXPECT_EQ(C.TextWidth(u""), 0);
  // Character extra widens every character.
  C.SetTextCharacterExtra(3);
  EXPECT_EQ(C.TextWidth(u"Hello"), Hello.cx + 15);
  C.SetTextCharacterExtra(0);
  // Fitting.
  int32_t Fit = -1, Dx[5];
  TSize S;
  int32_t Hel = C.TextWidth(u"Hel");
  ASSERT_TRUE(C.GetTextExtentExPoint(u"Hello", 5, Hel, &Fit, Dx, S));
  EXPECT_EQ(Fit, 3);
  EXPECT_EQ(Dx[2], Hel);
  EXPECT_EQ(Dx[4], Hello.cx);
  EXPECT_EQ(S.cx, Hello.cx);
  ASSERT_TRUE(C.GetTextExtentExPoint(u"Hello", 5, 0, &Fit, nullptr, S));
  EXPECT_EQ(Fit, 0);
  // A bigger font measures wider; the size follows the height.
  C.Font().SetSize(30);
  EXPECT_EQ(C.Font().GetHeight(), -40);
  EXPECT_GT(C.TextWidth(u"Hello"), Hello.cx);
  TOutlineTextMetric OTM;
  EXPECT_GT(C.GetOutlineTextMetrics(OTM), 0u);
}

TEST(CanvasText, DrawingTable) {
  struct TCase {
    const char* Name;
    std::function<void(TCanvas&)> Draw;
    std::function<void(TCanvas&, const TInk&)> Check;
  };
  std::vector<TCase> Cases = {
      {"top-left reference point",
       [](TCanvas& C) { C.TextOut(10, 10, u"Hello"); },
       [](TCanvas& C, const TInk& I) {
         TTextMetric TM;
         C.GetTextMetrics(TM);
         EXPECT_GT(I.Count, 40);
         EXPECT_GE(I.Box.Left, 10);
         EXPECT_LE(I.Box.Left, 13);
         EXPECT_GE(I.Box.Top, 10);
         EXPECT_LE(I.Box.Bottom, 10 + TM.tmAscent + 1);  // no descenders in "Hello"
         EXPECT_LE(I.Box.Right, 10 + C.TextWidth(u"Hello") + 1);
       }},
      {"base line alignment",
       [](TCanvas& C) {
         C.SetTextAlign(TA_BASELINE);
         C.TextOut(10, 40, u"Hello");
       },
       [](TCanvas&, const TInk& I) {
         EXPECT_LE(I.Box.Bottom, 41);
         EXPECT_GE(I.Box.Bottom, 39);
         EXPECT_LT(I.Box.Top, 30);
       }},
      {"right alignment",
       [](TCanvas& C) {
         C.SetTextAlign(TA_RIGHT);
         C.TextOut(100, 10, u"Hello");
       },
       [](TCanvas& C, const TInk& I) {
         EXPECT_LE(I.Box.Right, 101);
         EXPECT_GE(I.Box.Left, 100 - C.TextWidth(u"Hello"));
       }},
      {"centre alignment",
       [](TCanvas& C) {
         C.SetTextAlign(TA_CENTER);
         C.TextOut(100, 10, u"HH");
       },
       [](TCanvas&, const TInk& I) { EXPECT_NEAR((I.Box.Left + I.Box.Right) / 2.0, 100, 2); }},
      {"current position moves",
       [](TCanvas& C) {
         C.SetTextAlign(TA_UPDATECP);
         C.MoveTo(10, 10);
         C.TextOut(0, 0, u"He");
         EXPECT_EQ(C.GetPenPos(), Point(10 + C.TextWidth(u"He"), 10));
         C.TextOut(0, 0, u"llo");
       },
       [](TCanvas& C, const TInk& I) {
         EXPECT_GE(I.Box.Left, 10);
         EXPECT_NEAR(I.Box.Right, 10 + C.TextWidth(u"Hello"), 3);
       }},
      {"brush colour behind the text",
       [](TCanvas& C) {
         C.Brush().SetColor(clYellow);
         C.TextOut(10, 10, u"Hello");
       },
       [](TCanvas& C, const TInk& I) {
         EXPECT_EQ(C.Bitmap().GetPixel(11, 11), clYellow);
         TSize S = C.TextExtent(u"Hello");
         EXPECT_EQ(I.Box, Rect(10, 10, 10 + S.cx, 10 + S.cy));
       }},
      {"clipped to a rectangle",
       [](TCanvas& C) {
         TRect R = Rect(0, 0, 25, 100);
         C.ExtTextOut(10, 10, ETO_CLIPPED, &R, u"Hello", 5, nullptr);
       },
       [](TCanvas&, const TInk& I) {
         EXPECT_GT(I.Count, 10);
         EXPECT_LE(I.Box.Right, 25);
       }},
      {"opaque rectangle in the background colour",
       [](TCanvas& C) {
         C.SetBkColor(clLime);
         C.SetBkMode(TRANSPARENT);
         TRect R = Rect(5, 5, 150, 50);
         C.ExtTextOut(10, 10, ETO_OPAQUE, &R, u"Hi", 2, nullptr);
       },
       [](TCanvas& C, const TInk& I) {
         EXPECT_EQ(I.Box, Rect(5, 5, 150, 50));
         EXPECT_EQ(C.Bitmap().GetPixel(140, 45), clLime);
       }},
      {"advance array spreads the characters",
       [](TCanvas& C) {
         int32_t Dx[] = {40, 40, 40};
         C.ExtTextOut(10, 10, 0, nullptr, u"iii", 3, Dx);
       },
       [](TCanvas&, const TInk& I) {
         EXPECT_GE(I.Box.Right - I.Box.Left, 80);
         EXPECT_LE(I.Box.Right - I.Box.Left, 95);
       }},
      {"glyph indices",
       [](TCanvas& C) {
         char16_t G[] = {36, 36};  // two glyphs, whatever they are, of the font's own numbering
         C.ExtTextOut(10, 10, ETO_GLYPH_INDEX, nullptr, G, 2, nullptr);
       },
       [](TCanvas&, const TInk& I) { EXPECT_GT(I.Count, 10); }},
      {"escapement turns the base line upwards",
       [](TCanvas& C) {
         C.Font().SetOrientation(900);
         C.TextOut(20, 90, u"Hello");
       },
       [](TCanvas&, const TInk& I) {
         EXPECT_GT(I.Box.Height(), I.Box.Width() + 10);
         EXPECT_LE(I.Box.Bottom, 92);
         EXPECT_GE(I.Box.Left, 19);
       }},
      {"text scales with the mapping",
       [](TCanvas& C) {
         C.SetGraphicsMode(GM_ADVANCED);
         C.SetWorldTransform(TXForm{2, 0, 0, 2, 0, 0});
         C.TextOut(5, 5, u"Hi");
       },
       [](TCanvas& C, const TInk& I) {
         C.SetWorldTransform(TXForm{});
         EXPECT_GE(I.Box.Left, 10);
         EXPECT_NEAR(I.Box.Width(), 2 * C.TextWidth(u"Hi"), 6);
       }},
      {"underline below the base line",
       [](TCanvas& C) {
         C.Font().SetStyle(fsUnderline);
         C.SetTextAlign(TA_BASELINE);
         C.TextOut(10, 40, u"Hello");
       },
       [](TCanvas& C, const TInk& I) {
         EXPECT_GT(I.Box.Bottom, 40);  // ink on the base line row and below
         EXPECT_EQ(C.Bitmap().GetPixel(12, I.Box.Bottom - 1), clBlack);
       }},
      {"text in a path is filled later",
       [](TCanvas& C) {
         C.BeginPath();
         C.TextOut(10, 10, u"Hello");
         C.EndPath();
         C.Brush().SetColor(clRed);
         C.Pen().SetStyle(psClear);
         C.FillPath();
       },
       [](TCanvas& C, const TInk& I) {
         EXPECT_GT(I.Count, 40);
         EXPECT_GE(I.Box.Left, 9);
         (void)C;
       }},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TBitmap B(200, 100, pf32bit);
    PrepareCanvas(B.Canvas());
    T.Draw(B.Canvas());
    T.Check(B.Canvas(), InkOf(B));
  }
}

// Text in scripts the face lacks is measured and drawn by faces that have them: ink where
// the text stands, spread over its measured width (Chinese and Japanese glyphs side by
// side, an em each), and scripts that join or reorder their letters measured by their shaped glyphs.
TEST(CanvasText, EveryScriptDrawnByAFaceThatHasIt) {
  struct TCase {
    std::u16string Text;
    int32_t Ems;  // Chinese and Japanese glyphs, an em wide each (0: other scripts)
  } Cases[] = {
      {u"안녕하세요", 0},          {u"你好世界", 4},       {u"歡迎來到", 4},
      {u"こんにちは", 5},          {u"नमस्ते दुनिया", 0}, {u"สวัสดีชาวโลก", 0},
      {u"مرحبا بالعالم", 0}, {u"שלום עולם", 0},
  };
  for (const TCase& K : Cases) {
    TBitmap B(400, 60);
    TCanvas& C = B.Canvas();
    PrepareCanvas(C);
    const int32_t W = C.TextWidth(K.Text);
    if (K.Ems) {
      EXPECT_NEAR(W, K.Ems * 20, K.Ems) << "an em per CJK glyph";
    }
    C.TextOut(10, 10, K.Text);
    const TInk Ink = InkOf(B);
    EXPECT_GT(Ink.Count, 40) << "no glyphs drawn";
    EXPECT_GE(Ink.Box.Left, 8);
    EXPECT_LE(Ink.Box.Right, 10 + W + 3);
    EXPECT_GE(Ink.Box.Right - Ink.Box.Left, W * 6 / 10) << "glyphs piled on each other";
  }
  // A Devanagari conjunct is one shaped glyph, narrower than its letters side by side.
  TBitmap B(10, 10);
  PrepareCanvas(B.Canvas());
  EXPECT_LT(B.Canvas().TextWidth(u"क्ष"),
            B.Canvas().TextWidth(u"क") + B.Canvas().TextWidth(u"्") + B.Canvas().TextWidth(u"ष"));
}

// Right-to-left words drawn by a fallback face (the chosen face has no Arabic or Hebrew)
// read from right to left: the last word of the line stands at its left end, the first
// at its right end.
TEST(CanvasText, RightToLeftFallbackRunsReadFromTheRight) {
  struct TCase {
    std::u16string First, Last;
  } Cases[] = {{u"مرحبا", u"بالعالم"}, {u"שלום", u"עולם"}};
  // How many of the ink pixels of Word drawn alone at the left edge have ink in the line
  // too (their shades may differ by the glyphs' sub-pixel places).
  auto Shared = [](const std::u16string& Line, const std::u16string& Word) {
    TBitmap A(400, 60), B(400, 60);
    PrepareCanvas(A.Canvas());
    PrepareCanvas(B.Canvas());
    A.Canvas().TextOut(10, 10, Line);
    B.Canvas().TextOut(10, 10, Word);
    int Both = 0, Alone = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 400; ++x)
        if (B.GetPixel(x, y) != clWhite) {
          ++Alone;
          Both += A.GetPixel(x, y) != clWhite;
        }
    return Alone ? double(Both) / Alone : 0.0;
  };
  for (const TCase& K : Cases) {
    const std::u16string Line = K.First + u" " + K.Last;
    EXPECT_GT(Shared(Line, K.Last), 0.9) << "the last word is not at the left end";
    EXPECT_LT(Shared(Line, K.First), 0.75) << "the words stand in reading order left to right";
  }
}

// A font width stretches the drawn glyphs across, not only their advances: the ink of a
// condensed or widened word is that scale of the natural word's ink, at the same height,
// and a recording canvas keeps the width in the font it writes.
TEST(CanvasText, FontWidthStretchesTheInk) {
  auto Draw = [](int32_t Width) {
    TBitmap B(600, 60);
    TCanvas& C = B.Canvas();
    PrepareCanvas(C);
    C.Font().SetHeight(-32);
    C.Font().SetWidth(Width);
    C.TextOut(10, 5, u"Scaling");
    const TSize Extent = C.TextExtent(u"Scaling");
    return std::make_pair(InkOf(B), Extent);
  };
  TBitmap Probe(10, 10);
  PrepareCanvas(Probe.Canvas());
  Probe.Canvas().Font().SetHeight(-32);
  TTextMetric TM;
  ASSERT_TRUE(Probe.Canvas().GetTextMetrics(TM));
  const auto [Natural, NaturalExtent] = Draw(0);
  ASSERT_GT(Natural.Count, 0);
  const int32_t NaturalInk = Natural.Box.Right - Natural.Box.Left;
  struct TCase {
    int32_t Percent;
  };
  for (TCase Case : {TCase{50}, TCase{200}}) {
    // A width in whole pixels: the stretch is that width over the font's average.
    const int32_t Width = TM.tmAveCharWidth * Case.Percent / 100;
    const auto [Ink, Extent] = Draw(Width);
    const double K = double(Width) / TM.tmAveCharWidth;
    EXPECT_NEAR(Ink.Box.Right - Ink.Box.Left, NaturalInk * K, 2.5) << Case.Percent;
    EXPECT_NEAR(Extent.cx, NaturalExtent.cx * K, 4) << Case.Percent;
    // The glyphs keep their height.
    EXPECT_NEAR(Ink.Box.Bottom - Ink.Box.Top, Natural.Box.Bottom - Natural.Box.Top, 1)
        << Case.Percent;
    EXPECT_EQ(Extent.cy, NaturalExtent.cy) << Case.Percent;
  }
}

// Text past Latin-1 is measured once per face, font and text: measured again it must give
// the same advances, and the same text in another size or style, or with a character
// extra, its own.
TEST(CanvasText, TextMeasuredAgainKeepsItsFontsAdvances) {
  const std::u16string Texts[] = {
      u"Hello 你好世界", u"مرحبا Hello", u"नमस्ते क्ष", u"Καλημέρα", u"A𠀀B",
  };
  TBitmap B(10, 10);
  TCanvas& C = B.Canvas();
  PrepareCanvas(C);
  for (const std::u16string& T : Texts) {
    SCOPED_TRACE(testing::Message() << "text " << (&T - Texts));
    const int32_t N = int32_t(T.size());
    auto Ends = [&] {
      std::vector<int32_t> Dx(T.size());
      TSize S;
      EXPECT_TRUE(C.GetTextExtentExPoint(T.data(), N, -1, nullptr, Dx.data(), S));
      EXPECT_EQ(S.cx, N ? Dx.back() : 0);
      return Dx;
    };
    C.Font().SetHeight(-20);
    C.Font().SetStyle({});
    const std::vector<int32_t> First = Ends();
    EXPECT_EQ(Ends(), First) << "measured again";
    // Twice the size: about twice as wide, not the smaller size's advances.
    C.Font().SetHeight(-40);
    const std::vector<int32_t> Big = Ends();
    EXPECT_NEAR(Big.back(), 2 * First.back(), N + 2);
    // Every character gets the extra once (a surrogate pair is one character).
    C.Font().SetHeight(-20);
    C.SetTextCharacterExtra(3);
    int32_t Characters = 0;
    for (int32_t I = 0; I < N; ++I) Characters += !(T[size_t(I)] >= 0xDC00 && T[size_t(I)] < 0xE000);
    EXPECT_EQ(Ends().back(), First.back() + 3 * Characters);
    C.SetTextCharacterExtra(0);
  }
  // A bold face's Latin letters in a mixed text are the bold ones, whichever style
  // measured the text first.
  const std::u16string Mixed = u"Wide Words 你好";
  for (bool Bold : {false, true}) {
    C.Font().SetStyle(Bold ? TFontStyles(fsBold) : TFontStyles{});
    std::vector<int32_t> Dx(Mixed.size());
    TSize S;
    ASSERT_TRUE(C.GetTextExtentExPoint(Mixed.data(), int32_t(Mixed.size()), -1, nullptr, Dx.data(), S));
    EXPECT_EQ(Dx[9], C.TextWidth(u"Wide Words")) << (Bold ? "bold" : "regular");
  }
}
