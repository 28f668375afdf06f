// A rich-text range drawn by the export engine into a rectangle and carried onto new pages
// (DrawRichText, ExportRichText through the rich-text engine's source): the written PDF is
// read back with pdftotext (every word once, in order, each page holding some) and rendered
// with pdftoppm at 50 dpi (the background colour behind the text inside the rectangle on
// every page, white outside it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/kvPDFEngine.h"
#include "richtext/export/kvRichTextQuilletSource.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvexport;
using namespace vellumo::testsupport;

namespace {

bool HaveTools() { return HaveTool("pdftotext") && HaveTool("pdftoppm") && HaveTool("qpdf"); }
#define NEED_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "poppler-utils or qpdf not found"

// Paragraph k (1-based): a number and enough words to wrap in the rectangle.
std::string Para(int K) {
  return "P" + std::to_string(K) + " alpha bravo charlie delta echo foxtrot golf hotel india end" +
         std::to_string(K);
}
std::string Paras(int From, int To) {
  std::string R;
  for (int k = From; k <= To; ++k) R += (R.empty() ? "" : " ") + Para(k);
  return R;
}
std::string Rtf(int Count) {
  std::string R = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 ";
  for (int k = 1; k <= Count; ++k) R += Para(k) + "\\par ";
  return R + "}";
}
// The position where paragraph K (1-based) starts: its characters, one for each earlier
// paragraph start.
int ParaStart(int K) {
  int Pos = 0;
  for (int k = 1; k < K; ++k) Pos += int(Para(k).size()) + 1;
  return Pos;
}

struct TSetup {
  TTempDir Dir;
  TkvPDFEngine Engine;
  TSetup() {
    RegisterQuilletRichTextSource();
    Engine.SetMeasurementUnit(muPixels);
    Engine.SetPageSize(400, 300);
    Engine.Preferences.OpenAfterCreate = false;
    Engine.FileName = Dir / "out";
  }
  std::string File() const { return Dir / "out.pdf"; }
  std::string Text() const {
    return SingleSpaced(Shell(Tool("pdftotext") + " " + Quote(File()) + " -"));
  }
};

// The rectangle (engine pixels) and the colour used below.
constexpr int L = 40, T = 30, R = 360, B = 250;
constexpr TColor Blueish = 0xFFC080;  // red 128, green 192, blue 255

struct TRgb {
  int r, g, b;
};
bool Near(TRgb C, int r, int g, int b) {
  return std::abs(C.r - r) <= 12 && std::abs(C.g - g) <= 12 && std::abs(C.b - b) <= 12;
}
// The share of the pixels of the engine-pixel rectangle (X1, Y1)-(X2, Y2) near colour r, g, b.
double Share(const TRaster& P, int X1, int Y1, int X2, int Y2, int r, int g, int b) {
  int N = 0, Hit = 0;
  for (int y = Y1 * 50 / 96; y < std::min(Y2 * 50 / 96, P.Height); ++y)
    for (int x = X1 * 50 / 96; x < std::min(X2 * 50 / 96, P.Width); ++x) {
      const size_t i = (size_t(y) * size_t(P.Width) + size_t(x)) * 3;
      ++N;
      Hit += Near({P.Rgb[i], P.Rgb[i + 1], P.Rgb[i + 2]}, r, g, b);
    }
  return N ? double(Hit) / N : 0;
}

TEST(RichTextRange, WholeDocumentGoesOnOverPagesWithItsBackground) {
  NEED_TOOLS();
  TSetup S;
  const std::string Data = Rtf(30);
  TMemoryStream In(std::vector<uint8_t>(Data.begin(), Data.end()));
  In.SetPosition(In.GetSize());  // the stream is read from its start
  S.Engine.BeginDoc();
  S.Engine.ExportRichText(In, L, T, R, B, 0, -1, Blueish);
  S.Engine.EndDoc();
  const int N = PdfPageCount(S.File());
  ASSERT_GE(N, 3);
  EXPECT_EQ(S.Text(), Paras(1, 30));
  const std::vector<std::string> Texts = PageTexts(S.File());
  ASSERT_EQ(int(Texts.size()), N);
  const auto Pages = RenderPages(S.File(), S.Dir.Path());
  ASSERT_EQ(int(Pages.size()), N);
  for (int p = 0; p < N; ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    EXPECT_FALSE(SingleSpaced(Texts[size_t(p)]).empty());
    // The rectangle is the colour wherever no ink is: most of it. Outside it, white paper.
    EXPECT_GT(Share(Pages[size_t(p)], L + 3, T + 3, R - 3, B - 3, 128, 192, 255), 0.6);
    EXPECT_GT(Share(Pages[size_t(p)], 0, 0, L - 3, 300, 255, 255, 255), 0.99);
    EXPECT_GT(Share(Pages[size_t(p)], R + 3, 0, 400, 300, 255, 255, 255), 0.99);
    EXPECT_GT(Share(Pages[size_t(p)], 0, B + 3, 400, 300, 255, 255, 255), 0.99);
  }
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(S.File())));
}

// A range names its paragraphs by character positions; a range that is cut over pages keeps
// every word of it and nothing of the rest. White draws no background.
TEST(RichTextRange, RangeDrawsOnlyItsText) {
  NEED_TOOLS();
  struct TCase {
    int FirstPara, LastPara;
  };
  for (const TCase& C : {TCase{1, 1}, TCase{11, 20}, TCase{25, 30}}) {
    SCOPED_TRACE(std::to_string(C.FirstPara) + ".." + std::to_string(C.LastPara));
    TSetup S;
    TkvQuilletRichTextSource Source;
    const std::string Data = Rtf(30);
    TMemoryStream In(std::vector<uint8_t>(Data.begin(), Data.end()));
    Source.LoadFromStream(In);
    EXPECT_EQ(Source.TextLength(), ParaStart(31) - 1);
    S.Engine.BeginDoc();
    const int End = C.LastPara == 30 ? -1 : ParaStart(C.LastPara + 1) - 1;
    S.Engine.DrawRichText(Source, L, T, R, B, ParaStart(C.FirstPara), End, clWhite);
    S.Engine.EndDoc();
    EXPECT_EQ(S.Text(), Paras(C.FirstPara, C.LastPara));
    const auto Pages = RenderPages(S.File(), S.Dir.Path());
    ASSERT_FALSE(Pages.empty());
    EXPECT_GT(Share(Pages[0], L + 3, T + 3, R - 3, B - 3, 255, 255, 255), 0.6);
  }
}

// What cannot be drawn is an error, not an empty success; an empty rectangle or a call outside
// a document draws nothing and adds no page.
TEST(RichTextRange, FailuresAndEmptyCases) {
  {
    TSetup S;
    SetRichTextSourceFactory({});
    S.Engine.BeginDoc();
    const std::string Data = Rtf(2);
    TMemoryStream In(std::vector<uint8_t>(Data.begin(), Data.end()));
    EXPECT_THROW(S.Engine.ExportRichText(In, L, T, R, B, 0, -1, Blueish), Exception);
    EXPECT_EQ(S.Engine.PageCount(), 1);
    S.Engine.EndDoc();
  }
  {
    TSetup S;
    S.Engine.BeginDoc();
    EXPECT_ANY_THROW(S.Engine.ExportRichText(S.Dir / "missing.rtf", L, T, R, B, 0, -1, Blueish));
    EXPECT_EQ(S.Engine.PageCount(), 1);
    S.Engine.EndDoc();
  }
  {
    // Data that are no RTF: an error, and nothing drawn.
    TSetup S;
    S.Engine.BeginDoc();
    const std::string Junk = "{\\rtf1 {{{ broken";
    TMemoryStream In(std::vector<uint8_t>(Junk.begin(), Junk.end()));
    EXPECT_ANY_THROW(S.Engine.ExportRichText(In, L, T, R, B, 0, -1, Blueish));
    EXPECT_EQ(S.Engine.PageCount(), 1);
    S.Engine.EndDoc();
  }
  {
    TSetup S;
    TkvQuilletRichTextSource Source;
    const std::string Data = Rtf(30);
    TMemoryStream In(std::vector<uint8_t>(Data.begin(), Data.end()));
    Source.LoadFromStream(In);
    S.Engine.DrawRichText(Source, L, T, R, B, 0, -1, Blueish);  // no document started
    EXPECT_EQ(S.Engine.PageCount(), 0);
    S.Engine.BeginDoc();
    S.Engine.DrawRichText(Source, L, T, L, B, 0, -1, Blueish);
    S.Engine.DrawRichText(Source, L, B, R, T, 0, -1, Blueish);
    EXPECT_EQ(S.Engine.PageCount(), 1);
    S.Engine.EndDoc();
  }
}

}  // namespace
