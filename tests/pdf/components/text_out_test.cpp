// Marked-up text: the tag rules on a table of texts (runs, fonts, colours), the runs stamped
// in a row on the page where pdftotext finds them, and search-and-replace on a corpus file:
// each hit covered and the new text standing where the old one stood.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "BboxWords.h"
#include "pdf/components/kvMarkedUpText.h"
#include "pdf/components/kvPDFDoc.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

struct TWantRun {
  const char16_t* Text;
  const char* Face;
  int32_t Size;
  TFontStyles Style;
  TColor Color;
  uint8_t Charset;
};

TEST(MarkedUpText, RunsAndFonts) {
  const struct {
    const char16_t* Text;
    std::vector<TWantRun> Want;
  } Cases[] = {
      {u"", {}},
      {u"plain text", {{u"plain text", "Arial", 12, 0, 0, 0}}},
      {u"a<B>b</B>c",
       {{u"a", "Arial", 12, 0, 0, 0},
        {u"b", "Arial", 12, fsBold, 0, 0},
        {u"c", "Arial", 12, 0, 0, 0}}},
      // The bold tag goes to the pushed font and leaves with it.
      {u"<FONT SIZE=20>a<B>b</FONT>c",
       {{u"a", "Arial", 20, 0, 0, 0},
        {u"b", "Arial", 20, fsBold, 0, 0},
        {u"c", "Arial", 12, 0, 0, 0}}},
      // A pushed font takes the style of the font below it.
      {u"<B>a<FONT SIZE=20>b</FONT>c</B>",
       {{u"a", "Arial", 12, fsBold, 0, 0},
        {u"b", "Arial", 20, fsBold, 0, 0},
        {u"c", "Arial", 12, fsBold, 0, 0}}},
      {u"<font color=red>x", {{u"x", "Arial", 12, 0, 0x0000FF, 0}}},
      {u"<FONT COLOR=\"#FF0000\">x", {{u"x", "Arial", 12, 0, 0x0000FF, 0}}},
      {u"<i><u><s></u>x", {{u"x", "Arial", 12, fsItalic | fsStrikeOut, 0, 0}}},
      {u"a<BR>b<p>", {{u"a<BR>b<p>", "Arial", 12, 0, 0, 0}}},  // not our tags: kept as text
      {u"</FONT>x", {{u"x", "Arial", 12, 0, 0, 0}}},           // the base font stays
      // The blank ends the closing tag; its ">" is text.
      {u"<B>a</B >b", {{u"a", "Arial", 12, fsBold, 0, 0}, {u">b", "Arial", 12, 0, 0, 0}}},
      {u"<FONT FACE=\"Times New Roman\" CHARSET=\"GREEK_CHARSET\" SIZE=9>x",
       {{u"x", "Times New Roman", 9, 0, 0, 161}}},
      {u"<FONT ALIGN=left NOWRAP size=\"14\" CHARSET=\"NO_SUCH\">x",
       {{u"x", "Arial", 14, 0, 0, 0}}},
      // Tags left open at the end of the text end with it.
      {u"a<FONT SIZE=14", {{u"a", "Arial", 12, 0, 0, 0}}},
      {u"a<B", {{u"a", "Arial", 12, 0, 0, 0}}},
      {u"a<FONT FACE=\"Courier", {{u"a", "Arial", 12, 0, 0, 0}}},
      {u"a<", {{u"a<", "Arial", 12, 0, 0, 0}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(WideToAnsi(C.Text));
    const std::vector<TkvMarkedUpRun> Runs = kvParseMarkedUpText(C.Text);
    ASSERT_EQ(Runs.size(), C.Want.size());
    for (size_t I = 0; I < Runs.size(); ++I) {
      SCOPED_TRACE("run " + std::to_string(I));
      const TFont& F = Runs[I].Font;
      EXPECT_EQ(Runs[I].Text, C.Want[I].Text);
      EXPECT_EQ(F.GetName(), C.Want[I].Face);
      EXPECT_EQ(F.GetSize(), C.Want[I].Size);
      EXPECT_EQ(F.GetStyle(), C.Want[I].Style);
      EXPECT_EQ(F.GetColor(), C.Want[I].Color);
      EXPECT_EQ(F.GetCharset(), C.Want[I].Charset);
    }
  }
}

TEST(MarkedUpText, Colours) {
  const struct {
    const char16_t* Value;
    TColor Want;
  } Cases[] = {
      {u"red", 0x0000FF},     {u"NAVY", 0x800000}, {u"#FF0000", 0x0000FF}, {u"#0000ff", 0xFF0000},
      {u"#12AB34", 0x34AB12}, {u"#12345", 0},      {u"#GG0000", 0},        {u"", 0},
      {u"teal", 0x808000},
  };
  for (const auto& C : Cases) EXPECT_EQ(kvMarkedUpColor(C.Value), C.Want) << WideToAnsi(C.Value);
}

TEST(MarkedUpText, SizeThatIsNotANumberRaises) {
  EXPECT_THROW(kvParseMarkedUpText(u"<FONT SIZE=big>x"), EConvertError);
  EXPECT_THROW(kvParseMarkedUpText(u"<FONT SIZE=99999999999>x"), EConvertError);
}

const TWord* FindWord(const std::vector<TWord>& Words, const std::string& Text) {
  for (const TWord& W : Words)
    if (W.Text == Text) return &W;
  return nullptr;
}

TEST(MarkedUpText, RunsStandInARowAtTheAskedPosition) {
  if (!HaveTool("pdftotext") || !HaveTool("pdffonts")) GTEST_SKIP() << "poppler missing";
  TTempDir Tmp;
  TkvPDFDocument D;
  D.SetMeasurementUnit(muPoints);
  D.InsertBlankPageAt(1, 300, 200);
  D.InsertBlankPageAt(2, 300, 200);
  D.SetMeasurementUnit(muMM);
  D.TextOut(u"Alpha <B>Beta</B><FONT SIZE=20 COLOR=red>Gamma</FONT>", "2", 10, 20);
  EXPECT_EQ(D.GetMeasurementUnit(), muMM);
  D.SaveToFile(Tmp / "out.pdf", false, false);
  EXPECT_TRUE(BboxWords(Tmp / "out.pdf", 1).empty());
  const auto Words = BboxWords(Tmp / "out.pdf", 2);
  const TWord* A = FindWord(Words, "Alpha");
  const TWord* B = FindWord(Words, "Beta");
  const TWord* G = FindWord(Words, "Gamma");
  ASSERT_TRUE(A && B && G) << Words.size();
  EXPECT_NEAR(A->X0, 28.3464, 1.0);  // 10 mm
  // Each run starts where the one before ended: "Alpha " then "Beta" run on.
  EXPECT_NEAR(B->X0, A->X1 + 12 * 0.278, 1.0);  // Arial's blank at 12 points
  EXPECT_NEAR(G->X0, B->X1, 1.0);
  EXPECT_GT(G->Y1 - G->Y0, (B->Y1 - B->Y0) * 1.4);  // 20 points against 12
  // One baseline under the top at 20 mm (the words' boxes share their bottom within the
  // descent of the larger font).
  EXPECT_GE(A->Y0, 56.6928 - 2);
  EXPECT_LE(A->Y0, 56.6928 + 14);
  const std::string Fonts = Capture(Tool("pdffonts") + " " + Quote(Tmp / "out.pdf"));
  EXPECT_NE(Fonts.find("Bold"), std::string::npos) << Fonts;
}

TEST(SearchAndReplace, CoversEachHitAndWritesTheNewText) {
  const std::string F = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/11-pages.pdf";
  if (!std::filesystem::exists(F) || !HaveTool("pdftotext"))
    GTEST_SKIP() << "corpus or tool missing";
  TTempDir Tmp;
  const auto Before = BboxWords(F, 3);
  const TWord* Old = FindWord(Before, "page");
  ASSERT_TRUE(Old);
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(F, ""));
  D.SetMeasurementUnit(muMM);  // the hit boxes are pixels whatever the caller's unit
  EXPECT_EQ(D.SearchAndReplace(u"no such words", u"x", 1, {}), 0);
  EXPECT_TRUE(D.GetNeedsRedraw().empty());
  EXPECT_EQ(D.SearchAndReplace(u"PAGE", u"<B>leaf</B>", 3, {stWholeWord}), 9);
  EXPECT_EQ(D.GetMeasurementUnit(), muMM);
  D.SaveToFile(Tmp / "out.pdf", false, false);
  for (int P = 1; P <= 11; ++P) {
    SCOPED_TRACE("page " + std::to_string(P));
    const auto Words = BboxWords(Tmp / "out.pdf", P);
    const TWord* New = FindWord(Words, "leaf");
    if (P < 3) {
      EXPECT_EQ(New, nullptr);
      continue;
    }
    ASSERT_TRUE(New);
    EXPECT_NEAR(New->X0, Old->X0, 2.0);
    EXPECT_NEAR(New->Y0, Old->Y0, 3.0);
  }
  // The old word is painted over: its last letter's place (right of the shorter new word)
  // is white on the rendered page, and was not before.
  if (!HaveTool("pdftoppm")) return;
  auto DarkInStrip = [&](const std::string& Pdf, const std::string& Name) {
    RunQuiet(Tool("pdftoppm") + " -r 72 -gray -f 3 -l 3 -singlefile " + Quote(Pdf) + " " +
             Quote(Tmp / Name));
    const std::vector<uint8_t> Pgm = ReadFileBytes(Tmp / (Name + ".pgm"));
    int W = 0, H = 0, Max = 0, Used = 0;
    std::string Head(Pgm.begin(), Pgm.begin() + std::min<size_t>(Pgm.size(), 64));
    std::sscanf(Head.c_str(), "P5 %d %d %d%n", &W, &H, &Max, &Used);
    int Dark = 0;
    for (int Y = int(Old->Y0) + 2; Y < int(Old->Y1) - 1; ++Y)
      for (int X = int(Old->X1) - 6; X < int(Old->X1); ++X) {
        const size_t At = size_t(Used + 1) + size_t(Y * W + X);
        if (At < Pgm.size() && Pgm[At] < 128) ++Dark;
      }
    return Dark;
  };
  EXPECT_GT(DarkInStrip(F, "before"), 3);
  EXPECT_EQ(DarkInStrip(Tmp / "out.pdf", "after"), 0);
}

}  // namespace
