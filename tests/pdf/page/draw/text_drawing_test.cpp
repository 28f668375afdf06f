// Text drawn onto pages: 8-bit text in a simple font and Unicode text shaped into Type 0
// fonts (Cyrillic, Arabic, Devanagari, CJK), read back by pdftotext and listed embedded by
// pdffonts; text drawn onto a page that already has a font of the same name leaves the old
// text where it was.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "pdf/page/PDPage.h"
#include "pdf/page/draw/PDPageDrawing.h"
#include "pdf/text/kvFont.h"
#include "platform/fonts/Fonts.h"
#include "support/DrawTestSupport.h"

namespace vellumo {
namespace {

using namespace drawtest;

using testsupport::NoSpace;

std::string Utf8(const std::u16string& S) {
  std::string R;
  for (char16_t C : S) {
    if (C < 0x80) R += char(C);
    else if (C < 0x800) R += char(0xC0 | (C >> 6)), R += char(0x80 | (C & 63));
    else R += char(0xE0 | (C >> 12)), R += char(0x80 | ((C >> 6) & 63)), R += char(0x80 | (C & 63));
  }
  return R;
}

TEST(TextDrawing, ScriptsReadBackAndFontsAreEmbedded) {
  if (!ts::HaveTool("pdftotext") || !ts::HaveTool("pdffonts")) GTEST_SKIP() << "no poppler-utils";
  struct TRow {
    const char* Font;
    std::u16string Text;
  };
  const TRow Rows[] = {
      {"Liberation Sans", u"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440"},
      {"Noto Naskh Arabic",
       u"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
      {"Noto Sans Devanagari", u"\u0928\u092e\u0938\u094d\u0924\u0947"},
      {"Droid Sans Fallback", u"\u4f60\u597d\u4e16\u754c\u3002\u65e5\u672c\u8a9e"},
      // A face with CFF outlines (a CJK collection of tens of megabytes) goes in as the
      // subset of the glyphs drawn.
      {"Noto Sans CJK KR", u"\uc548\ub155\ud558\uc138\uc694 \uc138\uacc4"},
  };
  TkvPDDocument Doc;
  Doc.LoadDocument(MakePdf({{}, {"[0 0 792 612]", 90, "", ""}}, "text_src.pdf"));
  std::vector<std::string> Expected;
  TkvPDDrawResources Res(Doc);
  for (int P = 1; P <= 2; ++P) {
    TkvPDPageDrawing D(Res, *Doc.GetPage(P));
    TkvFont Latin("Arial", 20, 0, clBlack);
    D.TextOut("Hello World, caf\xe9!", Latin, 72, 60);
    if (P == 1) Expected.push_back("HelloWorld,caf\xc3\xa9!");
    double Y = 120;
    for (const TRow& R : Rows) {
      if (!IsFontInstalled(R.Font)) continue;
      TkvFont F(R.Font, 20, 0, clBlack);
      D.UniCodeTextOut(R.Text, F, 72, Y);
      Y += 60;
      if (P == 1) Expected.push_back(NoSpace(Utf8(R.Text)));
    }
  }
  Res.Finish();
  const std::string File = Save(Doc, "text_out.pdf");
  EXPECT_TRUE(QpdfCheck(File));
  for (int P = 1; P <= 2; ++P) {
    std::istringstream Text(ts::Shell(ts::Tool("pdftotext") + " -f " + std::to_string(P) + " -l " +
                                      std::to_string(P) + " " + ts::Quote(File) + " -"));
    std::vector<std::string> Lines;
    for (std::string L; std::getline(Text, L);)
      if (!NoSpace(L).empty() && L != "\f") Lines.push_back(NoSpace(L));
    EXPECT_EQ(Lines, Expected) << "page " << P;
  }
  const std::string Fonts = ts::Shell(ts::Tool("pdffonts") + " " + ts::Quote(File));
  std::istringstream FS(Fonts);
  int Listed = 0;
  for (std::string L; std::getline(FS, L);) {
    if (L.rfind("name", 0) == 0 || L.rfind("----", 0) == 0 || L.empty()) continue;
    ++Listed;
    EXPECT_NE(L.find(" yes "), std::string::npos) << "not embedded: " << L;
  }
  // One font object per face, shared by both pages.
  EXPECT_EQ(Listed, int(Expected.size())) << Fonts;
  EXPECT_LT(std::filesystem::file_size(File), 300u * 1024) << "a face embedded whole";
}

// Word boxes of a page as pdftotext -bbox gives them: "word xMin xMax".
std::vector<std::string> WordBoxes(const std::string& File) {
  const std::string Html = ts::Shell(ts::Tool("pdftotext") + " -bbox " + ts::Quote(File) + " -");
  std::vector<std::string> R;
  const std::regex Word(
      R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)"[^>]*>([^<]*)</word>)re");
  for (auto It = std::sregex_iterator(Html.begin(), Html.end(), Word); It != std::sregex_iterator();
       ++It)
    R.push_back((*It)[3].str() + " " + (*It)[1].str() + " " + (*It)[2].str());
  return R;
}

TEST(TextDrawing, AFontOfTheSameNameOnThePageKeepsItsWidths) {
  if (!ts::HaveTool("pdftotext")) GTEST_SKIP() << "no pdftotext";
  // The page's own font is named like the face the writer picks for Arial, with widths of
  // its own (every glyph 600 units).
  std::string Widths;
  for (int I = 32; I <= 126; ++I) Widths += "600 ";
  const std::string Font = "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans "
                           "/FirstChar 32 /LastChar 126 /Widths [" + Widths +
                           "] /Encoding /WinAnsiEncoding >>";
  const std::string Src =
      MakePdf({{"[0 0 612 792]", 0, "BT /F1 20 Tf 72 700 Td (AAAA BBBB) Tj ET",
                "<< /Font << /F1 3 0 R >> >>"}},
              "samename_src.pdf", {Font});
  const auto Before = WordBoxes(Src);
  ASSERT_EQ(Before.size(), 2u);
  TkvPDDocument Doc;
  Doc.LoadDocument(Src);
  {
    TkvPDDrawResources Res(Doc);
    TkvPDPageDrawing D(Res, *Doc.GetPage(1));
    TkvFont Arial("Arial", 20, 0, clBlack);
    D.TextOut("New text", Arial, 72, 300);
  }
  const std::string File = Save(Doc, "samename_out.pdf");
  EXPECT_TRUE(QpdfCheck(File));
  const auto After = WordBoxes(File);
  ASSERT_EQ(After.size(), 4u);
  EXPECT_EQ(After[0], Before[0]);
  EXPECT_EQ(After[1], Before[1]);
  EXPECT_EQ(After[2].substr(0, 4), "New ");
}

TEST(TextDrawing, LinesDecorationsAndClipping) {
  if (!ts::HaveTool("pdftotext") || !ts::HaveTool("pdftoppm")) GTEST_SKIP() << "no poppler-utils";
  TkvPDDocument Doc;
  Doc.LoadDocument(MakePdf({{}}, "lines_src.pdf"));
  {
    TkvPDDrawResources Res(Doc);
    TkvPDPageDrawing D(Res, *Doc.GetPage(1));
    TkvFont F("Arial", 24, fsUnderline, RGB(255, 0, 0));
    D.TextOut("First line\nSecond line", F, 72, 72);
    // Only the left part of this text lies inside its clip rectangle.
    TkvFont G("Arial", 24, 0, clBlack);
    D.TextOut("Clipped text", G, 72, 300, TkvPDRect(72, 280, 130, 340));
  }
  const std::string File = Save(Doc, "lines_out.pdf");
  EXPECT_TRUE(QpdfCheck(File));
  const auto Boxes = WordBoxes(File);
  ASSERT_GE(Boxes.size(), 4u);
  EXPECT_EQ(Boxes[0].substr(0, 6), "First ");
  EXPECT_EQ(Boxes[2].substr(0, 7), "Second ");
  const auto R = ts::RenderPages(File, ts::ProcessTempPath(""), 72);
  ASSERT_EQ(R.size(), 1u);
  // The second line sits one font size (24 points) under the first; each is underlined in
  // its red colour.
  auto RedRows = [&](int X0, int X1) {
    std::vector<int> Rows;
    for (int Y = 0; Y < 200; ++Y) {
      int N = 0;
      for (int X = X0; X < X1; ++X) N += Near(Pixel(R[0], X, Y), {255, 0, 0}, 60);
      if (N > (X1 - X0) * 9 / 10) Rows.push_back(Y);
    }
    return Rows;
  };
  const auto Underlines = RedRows(80, 140);
  ASSERT_GE(Underlines.size(), 2u);
  EXPECT_NEAR(Underlines.back() - Underlines.front(), 24, 3);
  // Nothing of the clipped text is drawn right of x = 130.
  size_t Dark = 0;
  for (int Y = 290; Y < 340; ++Y)
    for (int X = 132; X < 250; ++X) Dark += Near(Pixel(R[0], X, Y), {0, 0, 0}, 100);
  EXPECT_EQ(Dark, 0u);
  size_t Left = 0;
  for (int Y = 290; Y < 340; ++Y)
    for (int X = 72; X < 128; ++X) Left += Near(Pixel(R[0], X, Y), {0, 0, 0}, 100);
  EXPECT_GT(Left, 20u);
}

}  // namespace
}  // namespace vellumo
