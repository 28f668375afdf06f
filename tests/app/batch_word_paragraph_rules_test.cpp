// Paragraph border rules on the page of a DOCX converted to PDF as a user runs it: a footer's top
// rule and a body paragraph's top and bottom rules stand outside the text's line box, the border's
// space and the rule's whole width between them and the text, and a double rule or a thin and thick
// pair is drawn as its two lines (the line named first next to the text), judged by rendered
// pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"
#include "tests/convert/readers/docx/DocxBuilder.h"

namespace {

using namespace vellumo::app;
using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;
namespace fs = std::filesystem;

constexpr int kDpi = 288;  // four pixels a point

std::string Run(const std::string& Text) {
  return "<w:r><w:rPr><w:rFonts w:ascii=\"Liberation Sans\" w:hAnsi=\"Liberation Sans\"/>"
         "<w:sz w:val=\"20\"/></w:rPr><w:t xml:space=\"preserve\">" +
         Text + "</w:t></w:r>";
}

// A footer "Page 1 of 14" under a top rule of style Val (3 points, 1 point from the text),
// and a body paragraph between a top and a bottom rule of the same style.
TDocx RuledDocument(const std::string& Val) {
  const std::string Rule = " w:val=\"" + Val + "\" w:sz=\"24\" w:space=\"1\" w:color=\"auto\"/>";
  TDocx D;
  D.Parts.push_back({"rIdF1", "footer", "footer1.xml",
                     "<w:ftr " + vellumo::docxtest::W + "><w:p><w:pPr><w:pBdr><w:top" + Rule +
                         "</w:pBdr><w:spacing w:after=\"0\"/></w:pPr>" + Run("Page 1 of 14") +
                         "</w:p></w:ftr>"});
  D.Body = "<w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr>" + Run("Opening words") +
           "</w:p><w:p><w:pPr><w:pBdr><w:top" + Rule + "<w:bottom" + Rule +
           "</w:pBdr><w:spacing w:before=\"480\" w:after=\"480\"/></w:pPr>" +
           Run("Boxed jumpy words") + "</w:p><w:p>" + Run("Closing words") + "</w:p>" +
           "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdF1\"/><w:pgSz "
           "w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
           "w:bottom=\"1134\" w:left=\"1134\" w:header=\"567\" w:footer=\"567\" "
           "w:gutter=\"0\"/></w:sectPr>";
  return D;
}

// The box of the line whose first word is First: from the top of its highest word to the
// bottom of its lowest, and from the left end of its first word to the right end of its last.
struct TLineBox {
  double Top = 0, Bottom = 0, Left = 0, Right = 0;
};

bool LineOf(const std::vector<TPageWord>& Words, const std::string& First, TLineBox& Box) {
  const TPageWord* F = FindWord(Words, First);
  if (!F) return false;
  Box = {F->YMin, F->YMax, F->XMin, F->XMax};
  for (const TPageWord& W : Words)
    if (std::abs(W.YMin - F->YMin) < 2) {
      Box.Top = std::min(Box.Top, W.YMin);
      Box.Bottom = std::max(Box.Bottom, W.YMax);
      Box.Right = std::max(Box.Right, W.XMax);
    }
  return true;
}

// Whether a row of pixels (Y in pixels) holds ink between the points X0 and X1.
bool InkInRow(const TRaster& Page, int Y, double X0, double X1) {
  const double S = kDpi / 72.0;
  if (Y < 0 || Y >= Page.Height) return false;
  for (int X = int(X0 * S); X <= int(X1 * S) && X < Page.Width; ++X) {
    const size_t At = (size_t(Y) * Page.Width + X) * 3;
    if (std::min({Page.Rgb[At], Page.Rgb[At + 1], Page.Rgb[At + 2]}) < 128) return true;
  }
  return false;
}

// The bands of rows with ink between the points Y0 and Y1, in the columns X0 to X1 (right
// of the text, where only a rule can be): each its top and bottom in points, top to bottom.
std::vector<std::pair<double, double>> InkBands(const TRaster& Page, double Y0, double Y1,
                                                double X0, double X1) {
  const double S = kDpi / 72.0;
  std::vector<std::pair<double, double>> Bands;
  bool In = false;
  for (int Y = int(Y0 * S); Y < int(Y1 * S); ++Y) {
    const bool Ink = InkInRow(Page, Y, X0, X1);
    if (Ink && !In) Bands.push_back({Y / S, (Y + 1) / S});
    if (Ink) Bands.back().second = (Y + 1) / S;
    In = Ink;
  }
  return Bands;
}

class WordParagraphRules : public vellumo::app::testing::TBatchTest {
 protected:
  void SetUp() override {
    if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
    Prepare();
    Options.Page = pgWordToPDF;
  }
};

TEST_F(WordParagraphRules, RulesStandOutsideTheTextAsTheirLines) {
  struct TCase {
    const char* Val;
    int Lines;
    // The outer line's and the inner line's width in points (the inner one next to the
    // text), within a pixel of the 96-dpi layout.
    double Outer, Inner;
  } Cases[] = {
      {"single", 1, 3, 3},
      {"double", 2, 3, 3},
      {"thinThickSmallGap", 2, 3, 0.75},
      {"thickThinSmallGap", 2, 0.75, 3},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Val);
    const std::string Name = std::string("rules-") + K.Val;
    const std::string Src = In / (Name + ".docx");
    std::ofstream(Src, std::ios::binary) << RuledDocument(K.Val).Build();
    ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
    const std::string Pdf = Out + "/new_" + Name + ".pdf";
    ASSERT_TRUE(fs::exists(Pdf)) << Host.Text();
    const std::vector<TPageWord> Words = PageWords(Pdf);
    const std::vector<TRaster> Pages = RenderPages(Pdf, In.Path(), kDpi);
    ASSERT_EQ(Pages.size(), 1u);
    // Each ruled line: the footer's (a top rule) and the boxed paragraph's (top and bottom).
    struct TRuled {
      const char* First;
      bool Below;
    } Ruled[] = {{"Page", false}, {"Boxed", false}, {"Boxed", true}};
    for (const TRuled& R : Ruled) {
      SCOPED_TRACE(std::string(R.First) + (R.Below ? " below" : " above"));
      TLineBox Box;
      ASSERT_TRUE(LineOf(Words, R.First, Box));
      // Columns right of the text, inside the margins: only a rule draws there.
      const double X0 = Box.Right + 20, X1 = Box.Right + 80;
      // Below the line, its box ends with the ink of its descenders: the band of ink in the
      // text's own columns that begins in the line.
      if (R.Below) {
        const auto Text = InkBands(Pages[0], Box.Top, Box.Bottom + 12, Box.Left, Box.Right);
        ASSERT_FALSE(Text.empty());
        EXPECT_GT(Text.front().second, Box.Bottom - 1);  // the descenders of "jumpy"
        Box.Bottom = Text.front().second;
      }
      // No pixel of a rule inside the line box (a pixel row of slack at either edge).
      EXPECT_TRUE(InkBands(Pages[0], Box.Top + 0.25, Box.Bottom - 0.25, X0, X1).empty())
          << "a rule lies on the text";
      // The rule stands within 12 points of the text, outside it.
      const auto Bands = R.Below ? InkBands(Pages[0], Box.Bottom, Box.Bottom + 12, X0, X1)
                                 : InkBands(Pages[0], Box.Top - 12, Box.Top, X0, X1);
      ASSERT_EQ(Bands.size(), size_t(K.Lines));
      // The lines from the text outwards: the first next to the text.
      const auto& Inner = R.Below ? Bands.front() : Bands.back();
      const auto& Outer = R.Below ? Bands.back() : Bands.front();
      // The border's space between the rule and the text: clear rows just outside the box.
      const double Clear = R.Below ? Inner.first - Box.Bottom : Box.Top - Inner.second;
      EXPECT_GE(Clear, 0.5);
      EXPECT_NEAR(Inner.second - Inner.first, K.Inner, 0.8);
      EXPECT_NEAR(Outer.second - Outer.first, K.Outer, 0.8);
    }
  }
}

}  // namespace
