// The PDF writer's placing of engine text: CJK text of an "@" face written upright through
// vertical glyph positioning (Identity-V), a line of simple-font text ending where the engine
// measured it (the character spacing that makes up the difference), and right-to-left text
// ending at its point. Judged by pdftotext (characters, word boxes) and pdftoppm pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "export/ExportTestSupport.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

std::string NoBlanks(std::string S) {
  S.erase(std::remove_if(S.begin(), S.end(), [](unsigned char C) { return C <= ' '; }), S.end());
  return S;
}

struct TBox {
  int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
};
bool Ink(const TRendered& R, int X, int Y) {
  return R.Channel(X, Y, 0) + R.Channel(X, Y, 1) + R.Channel(X, Y, 2) < 3 * 128;
}
TBox InkBox(const TRendered& R) {
  TBox B;
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0; X < R.Width; ++X)
      if (Ink(R, X, Y)) {
        B.Left = std::min(B.Left, X);
        B.Right = std::max(B.Right, X);
        B.Top = std::min(B.Top, Y);
        B.Bottom = std::max(B.Bottom, Y);
      }
  return B;
}

// A vertical line of CJK text in an "@" face (the line turned to run down the page, as
// vertical text is recorded): its characters stand upright one below the other in a column
// at the item's place, and read back in order (kana among them, though they are a script of
// their own). The first character is a horizontal stroke:
// upright it is wide and flat; lying on its side it would be tall and thin.
TEST(TextWriter, VerticalCjkStandsUprightAndRunsDown) {
  const std::string Path = ProcessTempPath("vertical");
  const std::u16string Text = u"\u4E00\u7E26\u66F8\u304D\u4E00";  // 一縦書き一
  WritePdf(Path, [&](TkvPDFEngine& E) {
    E.Font.SetName("@Noto Sans CJK JP");
    E.Font.SetSize(20);
    E.SetTextRotation(-90);
    E.TextOut(200, 20, Text);
  });
  const std::string File = Path + ".pdf";
  ASSERT_TRUE(QpdfCheck(File));
  EXPECT_NE(Uncompressed(File).find("/Identity-V"), std::string::npos);
  EXPECT_EQ(NoBlanks(Shell(Tool("pdftotext") + " -enc UTF-8 " + Quote(File) + " -")),
            "\xE4\xB8\x80\xE7\xB8\xA6\xE6\x9B\xB8\xE3\x81\x8D\xE4\xB8\x80");
  const TRendered R = RenderPage(File, 1, 72);  // one pixel a point
  const TBox B = InkBox(R);
  ASSERT_GE(B.Right, 0) << "nothing drawn";
  // A column one em (20 pt) wide left of x = 150 pt, five ems down from y = 15 pt.
  EXPECT_GE(B.Left, 150 - 22);
  EXPECT_LE(B.Right, 150 + 1);
  EXPECT_GE(B.Top, 15 - 1);
  EXPECT_GT(B.Bottom - B.Top, 3 * (B.Right - B.Left));
  // One em per character: from the first stroke (mid-em) to the last, four ems.
  EXPECT_NEAR(B.Bottom - B.Top, 4 * 20, 6);
  // The first character's ink: the rows from the top down to the first blank row.
  int Last = B.Top;
  while (Last + 1 <= B.Bottom) {
    bool Any = false;
    for (int X = B.Left; X <= B.Right && !Any; ++X) Any = Ink(R, X, Last + 1);
    if (!Any) break;
    ++Last;
  }
  TBox First;
  for (int Y = B.Top; Y <= Last; ++Y)
    for (int X = B.Left; X <= B.Right; ++X)
      if (Ink(R, X, Y)) {
        First.Left = std::min(First.Left, X);
        First.Right = std::max(First.Right, X);
      }
  EXPECT_GE(First.Right - First.Left, 12) << "the stroke is not across the column";
  EXPECT_LE(Last - B.Top, 4) << "the stroke is not flat";
}

// Text the engine places itself ends where the engine measured it: the screen measures in
// whole pixels per character, the font's widths are finer, and the difference is spread
// over the characters of the line. Forty "i" differ by several points.
TEST(TextWriter, EngineLineEndsWhereItWasMeasured) {
  const std::string Path = ProcessTempPath("spacing");
  const std::u16string Line(40, u'i');
  const std::u16string Mixed = u"Wide words and illicit little lines";
  double Measured = 0, MeasuredMixed = 0;
  WritePdf(Path, [&](TkvPDFEngine& E) {
    E.Font.SetName("Liberation Sans");
    E.Font.SetSize(11);
    Measured = E.TextWidth(Line);
    MeasuredMixed = E.TextWidth(Mixed);
    E.TextOut(20, 40, Line);
    E.TextOut(20, 80, Mixed);
  });
  const std::string File = Path + ".pdf";
  ASSERT_TRUE(QpdfCheck(File));
  const auto Lines = LinesOf(Words(File));
  ASSERT_EQ(Lines.size(), 2u);
  // pdftotext's boxes are in points; the engine measured pixels at 96 per inch.
  EXPECT_NEAR(Lines[0].front().XMin, 15, 0.5);
  EXPECT_NEAR(Lines[0].back().XMax - Lines[0].front().XMin, Measured * 0.75, 1.0);
  EXPECT_NEAR(Lines[1].back().XMax - Lines[1].front().XMin, MeasuredMixed * 0.75, 1.0);
  EXPECT_EQ(Joined(Lines[1]), "Wide words and illicit little lines");
}

// Under right-to-left reading the point given is where the text ends: Hebrew, and Latin
// written in that mode, end at it; left-to-right text starts at it.
TEST(TextWriter, RightToLeftTextEndsAtItsPoint) {
  struct TCase {
    TkvBiDiMode Mode;
    const char16_t* Text;
    bool EndsAtPoint;
  };
  const TCase Cases[] = {{bdRightToLeft, u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", true},
                        {bdRightToLeft, u"Plain words", true},
                        {bdLeftToRight, u"Plain words", false}};
  for (const TCase& C : Cases) {
    const std::string Path = ProcessTempPath("rtl");
    WritePdf(Path, [&](TkvPDFEngine& E) {
      E.Font.SetName("DejaVu Sans");
      E.Font.SetSize(14);
      E.BiDiMode = C.Mode;
      E.TextOut(300, 100, C.Text);
    });
    const auto W = Words(Path + ".pdf");
    ASSERT_FALSE(W.empty());
    double L = 1e9, R = -1e9;
    for (const TWord& X : W) {
      L = std::min(L, X.XMin);
      R = std::max(R, X.XMax);
    }
    SCOPED_TRACE(Joined(W));
    if (C.EndsAtPoint) {
      EXPECT_NEAR(R, 225, 1.5);
      EXPECT_LT(L, 225 - 40);
    } else {
      EXPECT_NEAR(L, 225, 1.5);
    }
  }
}

}  // namespace
}  // namespace vellumo::kvexport
