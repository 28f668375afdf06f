// Padding and borders of inline elements take room on the line: the text after a padded
// CODE moves right by its padding and border, the box is drawn around the padding, and an
// element wrapped over lines has no side (and no padding) where it is cut. Checked on the
// recorded page's text positions and pixels, and through HTML to PDF beside LibreOffice's
// conversion (word positions from pdftotext -bbox).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "HtmlPdfBeside.h"
#include "HtmlTestSupport.h"
#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

namespace {

// The x of the first text run holding Word on the page.
int32_t RunX(const TMetafile& MF, const std::u16string& Word) {
  for (const TTextRun& R : TextRuns(MF))
    if (R.Text.find(Word) != std::u16string::npos) return R.X;
  return -1;
}

std::unique_ptr<TMetafile> FirstPage(const std::string& Html) {
  auto P = LoadHtml(Html);
  auto Pages = P->MakePagedMetaFiles(PageWidth, PageHeight);
  if (!Pages || Pages->empty()) return nullptr;
  return std::move(Pages->front());
}

}  // namespace

TEST(HtmlInlinePadding, TheTextAfterAPaddedBoxMoves) {
  const std::string Plain = "<p>Before <code style='border:1px solid #000'>mid</code> after</p>";
  const std::string Padded = "<p>Before <code style='border:1px solid #000; padding: 3px 20px'>mid</code> after</p>";
  auto A = FirstPage(Plain), B = FirstPage(Padded);
  ASSERT_TRUE(A && B);
  EXPECT_EQ(RunX(*B, u"Before"), RunX(*A, u"Before"));
  EXPECT_EQ(RunX(*B, u"mid") - RunX(*A, u"mid"), 20);          // the left padding
  EXPECT_EQ(RunX(*B, u"after") - RunX(*A, u"after"), 40);      // both paddings
  // Without a border the padding still takes its room.
  auto C = FirstPage("<p>Before <span style='padding-left: 15px'>mid</span> after</p>");
  auto D = FirstPage("<p>Before <span>mid</span> after</p>");
  ASSERT_TRUE(C && D);
  EXPECT_EQ(RunX(*C, u"mid") - RunX(*D, u"mid"), 15);
  // The border stands outside the padding: at the left padding's outer edge a black
  // column over the line; inside the padding white but for the top and bottom borders.
  auto Bmp = PlayPage(*B);
  TCanvas Cv(*Bmp);
  const int32_t Mid = RunX(*B, u"mid");
  int Black = 0, White = 0, Across = 0;
  for (int32_t Y = 0; Y < 60; ++Y) {
    if (Cv.GetPixel(Mid - 21, Y) == clBlack) ++Black;
    if (Cv.GetPixel(Mid - 10, Y) == clWhite) ++White;
    if (Cv.GetPixel(Mid - 10, Y) == clBlack) ++Across;
  }
  EXPECT_GE(Black, 14);  // font height plus the vertical padding
  EXPECT_EQ(Across, 2);
  EXPECT_EQ(White, 58);
}

TEST(HtmlInlinePadding, AWrappedBoxHasNoPaddingWhereItIsCut) {
  // A narrow page: the padded span runs over two lines. The second line starts at the
  // margin (no left padding there), and the text after the span moves by the right
  // padding only.
  std::string Words;
  for (int I = 0; I < 12; ++I) Words += "word" + std::to_string(I) + " ";
  auto P = LoadHtml("<body style='margin:0'><p style='margin:0'>Start <span style='padding: 0 25px; "
                    "border: 1px solid red'>" + Words + "</span>end</p></body>");
  auto Pages = P->MakePagedMetaFiles(200, 400);
  ASSERT_TRUE(Pages && !Pages->empty());
  const std::vector<TTextRun> Runs = TextRuns(*Pages->front());
  std::vector<int32_t> LineStarts;
  int32_t LastY = INT32_MIN;
  for (const TTextRun& R : Runs)
    if (R.Y != LastY) LineStarts.push_back(R.X), LastY = R.Y;
  ASSERT_GE(LineStarts.size(), 3u);
  for (size_t K = 1; K < LineStarts.size(); ++K) EXPECT_EQ(LineStarts[K], LineStarts[0]) << K;
  // Every word is still there, and the lines stay within the page.
  EXPECT_NE(Normalise(PageText(*Pages->front())).find("word11 end"), std::string::npos)
      << PageText(*Pages->front());
  auto Bmp = PlayPage(*Pages->front());
  EXPECT_LT(RightmostInk(*Bmp, 0, 400), 200);
}

TEST(HtmlInlinePadding, PdfWordPositionsBesideLibreOffice) {
  using namespace vellumo::testsupport;
  for (const char* T : {"soffice", "pdftotext"})
    if (!HaveTool(T)) GTEST_SKIP() << T << " missing";
  TTempDir Dir;
  const std::string D = Dir.Path();
  std::ofstream(D + "/pad.htm", std::ios::binary)
      << "<html><body><p>Before <code style=\"border: 1px solid black; padding: 0 20px\">mid</code> after</p>"
         "<p>Before mid after</p></body></html>";
  ASSERT_EQ(LibreOfficeHtmlToPdf(D, "pad.htm"), 0);
  OursHtmlToPdf(D, "pad.htm", "pad");
  // The words of the first line with their left and right edges, in reading order.
  struct TWord {
    std::string Text;
    double X0, X1;
  };
  auto Words = [](const std::string& Pdf) {
    const std::string Box = Capture(Tool("pdftotext") + " -bbox -f 1 -l 1 " + Quote(Pdf) + " -");
    static const std::regex Re("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>");
    std::vector<TWord> W;
    double FirstY = -1;
    for (auto It = std::sregex_iterator(Box.begin(), Box.end(), Re); It != std::sregex_iterator(); ++It) {
      const double Y = std::stod((*It)[2]);
      if (FirstY < 0) FirstY = Y;
      if (std::abs(Y - FirstY) < 3) W.push_back({(*It)[4], std::stod((*It)[1]), std::stod((*It)[3])});
    }
    std::sort(W.begin(), W.end(), [](const TWord& A, const TWord& B) { return A.X0 < B.X0; });
    return W;
  };
  const std::vector<TWord> O = Words(D + "/pad.pdf"), T = Words(D + "/lo/pad.pdf");
  ASSERT_EQ(O.size(), 3u);
  ASSERT_EQ(T.size(), 3u);
  for (size_t K = 0; K < 3; ++K) EXPECT_EQ(O[K].Text, T[K].Text);
  // The gaps around the padded word: a blank, the padding (15 pt) and the border.
  EXPECT_NEAR(O[1].X0 - O[0].X1, T[1].X0 - T[0].X1, 2.0);
  EXPECT_NEAR(O[2].X0 - O[1].X1, T[2].X0 - T[1].X1, 2.0);
  EXPECT_GT(O[1].X0 - O[0].X1, 15);
}
