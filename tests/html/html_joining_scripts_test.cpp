// A justified paragraph of a script whose letters join (Arabic) through HTML to PDF beside
// LibreOffice's conversion of the same file: the words read in the same order, every word's
// letters stay joined (no blank column inside a word's box), and the lines are stretched
// to the full measure as LibreOffice stretches them, by their blanks.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// Words made only of letters that join on both sides, so that each word is one stroke.
const char* const Words[] = {"بيت", "كتب", "سمك", "نحن", "علم", "شمس",
                             "قلم", "بحث", "فكر", "حلم", "نجم", "سفن"};

using TWordBox = TPageWord;

std::vector<TWordBox> WordBoxes(const std::string& Pdf) { return PageWords(Pdf); }

bool Ink(const TRaster& R, int X, int Y) {
  const uint8_t* P = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
  return P[0] < 160 && P[1] < 160 && P[2] < 160;
}

// Columns without ink strictly inside a word's box (a broken join leaves some).
int BlankColumns(const TRaster& R, double Dpi, const TWordBox& W) {
  const double K = Dpi / 72;
  const int X0 = int(W.XMin * K) + 2, X1 = int(W.XMax * K) - 2;
  const int Y0 = std::max(0, int(W.YMin * K)), Y1 = std::min(R.Height - 1, int(W.YMax * K));
  int Blank = 0;
  for (int X = std::max(0, X0); X <= std::min(R.Width - 1, X1); ++X) {
    bool Any = false;
    for (int Y = Y0; Y <= Y1 && !Any; ++Y) Any = Ink(R, X, Y);
    Blank += !Any;
  }
  return Blank;
}

// Leftmost and rightmost ink in the rows of a word's line.
std::pair<int, int> LineInk(const TRaster& R, double Dpi, const TWordBox& W) {
  const double K = Dpi / 72;
  const int Y0 = std::max(0, int(W.YMin * K)), Y1 = std::min(R.Height - 1, int(W.YMax * K));
  int L = R.Width, Rt = -1;
  for (int Y = Y0; Y <= Y1; ++Y)
    for (int X = 0; X < R.Width; ++X)
      if (Ink(R, X, Y)) L = std::min(L, X), Rt = std::max(Rt, X);
  return {L, Rt};
}

}  // namespace

// Lines of a PDF's text without blanks and direction marks, empty ones left out.
std::vector<std::string> SqueezedLines(const std::string& Pdf) {
  std::istringstream In(Capture("pdftotext -enc UTF-8 " + Quote(Pdf) + " -"));
  std::vector<std::string> R;
  for (std::string Line; std::getline(In, Line);) {
    std::string S;
    for (size_t I = 0; I < Line.size(); ++I) {
      if (static_cast<unsigned char>(Line[I]) <= 32 || static_cast<unsigned char>(Line[I]) == 0x0C) continue;
      if (Line.compare(I, 3, "\u202B") == 0 || Line.compare(I, 3, "\u202C") == 0) {
        I += 2;
        continue;
      }
      S += Line[I];
    }
    if (!S.empty()) R.push_back(S);
  }
  return R;
}

// The paragraph twice, justified and then left-aligned, converted here and by LibreOffice
// on the same text column: the lines break at the same words and read alike; every line of
// the justified paragraph but its last spans the column in both; each justified word of ours
// is drawn as the same word left-aligned is (as wide, no more blank columns inside it but one of anti-aliasing: a
// join broken by the stretch leaves a gap).
TEST(HtmlJoiningScripts, JustifiedArabicKeepsItsLettersJoinedAndStretchesTheBlanks) {
  for (const char* T : {"soffice", "pdftotext", "pdftoppm"})
    if (!HaveTool(T)) GTEST_SKIP() << T << " missing";
  TTempDir Dir;
  const std::string D = Dir.Path();
  constexpr size_t N = 40;
  std::string Text;
  // Words in no repeating order, so that no two lines are alike.
  for (size_t I = 0, R = 7; I < N; ++I, R = (R * 1103515245 + 12345) % 2147483648u)
    Text += std::string(I ? " " : "") + Words[(R >> 16) % 12];
  const std::string Style = "font-family: 'DejaVu Sans'; font-size: 15pt";
  const std::string Html = "<html><head><meta charset=\"utf-8\"></head><body><p style=\"text-align: justify; " +
                           Style + "\">" + Text + "</p><p style=\"" + Style + "\">" + Text + "</p></body></html>";
  std::ofstream(D + "/arabic.htm", std::ios::binary) << Html;
  ASSERT_TRUE(RunQuiet("mkdir -p " + Quote(D + "/lo")));
  ASSERT_EQ(system(("cd " + Quote(D) + " && soffice -env:UserInstallation=file://" + D +
                    "/profile --headless --infilter=\"HTML (StarWriter)\" --convert-to pdf:writer_pdf_Export"
                    " --outdir lo arabic.htm > /dev/null 2>&1")
                       .c_str()),
            0);
  kvexport::TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muPixels);
  Engine.SetPageSize(794, 1123);
  // LibreOffice's text column: 2 cm from the left edge, 1 cm from the right one, less the
  // body's margins.
  Engine.SetPageMargins(76 - 10, 38 - 5, 38 - 10, 38 - 5);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.FileName = D + "/arabic";
  kvexport::TkvHtmlPaneInterface I;
  I.SetEngine(&Engine);
  I.RenderDocument(D + "/arabic.htm");
  const std::string Ours = D + "/arabic.pdf", Theirs = D + "/lo/arabic.pdf";

  // The text layer: the same words on each line, in the same order.
  const auto OurLines = SqueezedLines(Ours), TheirLines = SqueezedLines(Theirs);
  EXPECT_GE(TheirLines.size(), 6u);
  EXPECT_EQ(OurLines, TheirLines);

  constexpr double Dpi = 100;
  std::vector<TWordBox> Boxes;
  std::vector<int> Blanks, Edges;
  for (const std::string& Pdf : {Ours, Theirs}) {
    SCOPED_TRACE(Pdf);
    const TRaster R = RenderPage(Pdf, 1, D, int(Dpi));
    ASSERT_FALSE(R.Empty());
    const auto B = WordBoxes(Pdf);
    ASSERT_FALSE(B.empty());
    // Every line of the justified paragraph (the first half of the lines) but its last spans
    // the column: its ink starts and ends where the first line's does.
    std::vector<const TWordBox*> Lines;
    for (const TWordBox& W : B)
      if (Lines.empty() || W.YMin > Lines.back()->YMin + 1) Lines.push_back(&W);
    ASSERT_GE(Lines.size(), 6u);
    const auto First = LineInk(R, Dpi, *Lines.front());
    Edges.push_back(First.first);
    Edges.push_back(First.second);
    for (size_t K = 1; K + 1 < Lines.size() / 2; ++K) {
      const auto Line = LineInk(R, Dpi, *Lines[K]);
      EXPECT_NEAR(Line.first, First.first, 3) << K;
      EXPECT_NEAR(Line.second, First.second, 3) << K;
    }
    if (Pdf == Ours) {
      Boxes = B;
      for (const TWordBox& W : B) Blanks.push_back(BlankColumns(R, Dpi, W));
    }
  }
  // The same column edges as LibreOffice's.
  ASSERT_EQ(Edges.size(), 4u);
  EXPECT_NEAR(Edges[0], Edges[2], 4);
  EXPECT_NEAR(Edges[1], Edges[3], 4);
  ASSERT_EQ(Boxes.size(), 2 * N);
  for (size_t K = 0; K < N; ++K) {
    SCOPED_TRACE(Boxes[K].Text);
    const size_t L = size_t(std::find_if(Boxes.begin() + N, Boxes.end(),
                                         [&](const TWordBox& W) { return W.Text == Boxes[K].Text; }) -
                            Boxes.begin());
    ASSERT_LT(L, 2 * N);
    EXPECT_NEAR(Boxes[K].XMax - Boxes[K].XMin, Boxes[L].XMax - Boxes[L].XMin, 0.8);
    EXPECT_LE(Blanks[K], Blanks[L] + 1);  // a pixel of anti-aliasing either way
  }
}
