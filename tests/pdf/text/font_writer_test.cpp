// Fonts written for new text: a simple TrueType font and Type 0 fonts over shaped text in
// several scripts, read back by pdftotext and pdffonts and drawn by pdftoppm beside the
// same text shaped and written by HarfBuzz's own viewer; the ToUnicode text of shaped
// glyphs; shaping runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDResource.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/page/PDPage.h"
#include "pdf/text/PD8bitFont.h"
#include "pdf/text/PDCIDFont.h"
#include "pdf/text/PDCMapParser.h"
#include "pdf/text/kvFontProgram.h"
#include "pdf/text/kvUniscribe.h"
#include "platform/fonts/Fonts.h"
#include "platform/rtl/CodePages.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

using testsupport::NoSpace;

std::string Hex4(uint32_t V) {
  char B[8];
  std::snprintf(B, sizeof B, "%04X", V);
  return B;
}

// Sets the page's content stream.
void SetContent(TkvPDDocument& Doc, TkvPDPage* Page, const std::string& Content) {
  const uint32_t N = Doc.NewObjectNumber();
  auto D = std::make_unique<TkvPDDictionary>(Doc.GetBaseDoc());
  D->Add("Length", std::make_unique<TkvPDInteger>(static_cast<int32_t>(Content.size())));
  auto* M = new TMemoryStream(std::vector<uint8_t>(Content.begin(), Content.end()));
  auto S =
      std::make_unique<TkvPDStream>(new TkvMemoryStream(M, 0, 0, false, true), std::move(D), N, 0);
  S->SetIsChanged(true);
  Doc.AddToCollection(std::move(S));
  Page->GetDict()->SetKeyValue("Contents", std::make_unique<TkvPDIndirectRef>(N, 0));
}

std::string Save(TkvPDDocument& Doc, const std::string& Name) {
  const std::string F = ts::ProcessTempPath(Name);
  TkvPDSaveFlags Flags;
  Flags.Full = true;
  Doc.SaveDocument(F, Flags);
  return F;
}

TEST(FontWriter, SimpleTrueTypeFontRoundTrips) {
  const char* Sans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  if (!ts::fs::exists(Sans) || !ts::HaveTool("pdftotext")) GTEST_SKIP() << "no font or pdftotext";
  TkvPDDocument Doc;
  Doc.NewDocument(0, 0, 612, 792);
  TkvFont Font("Arial", 24, 0, 0);
  Font.SetFileName(Sans);
  TkvPD8bitFont F(&Doc, nullptr, Font);
  EXPECT_EQ(TkvPD8bitFont::GetProcessorStatus(), 0);
  EXPECT_EQ(F.GetName(), "LiberationSans");
  EXPECT_EQ(F.GetCharWidths()['H'], 722);
  F.SetTag("F1");
  F.CreateFontDict();
  ASSERT_TRUE(F.GetBaseObject());
  TkvPDPage* Page = Doc.GetPage(1);
  Page->AddResource(resFont, "F1", F.GetBaseObject());
  SetContent(Doc, Page, "BT /F1 24 Tf 72 700 Td (Hello World, caf\xe9!) Tj ET");
  const std::string File = Save(Doc, "simple.pdf");
  EXPECT_EQ(NoSpace(ts::Shell(ts::Tool("pdftotext") + " " + ts::Quote(File) + " -")),
            NoSpace("Hello World, caf\xc3\xa9!"));
  const std::string Fonts = ts::Shell(ts::Tool("pdffonts") + " " + ts::Quote(File));
  EXPECT_NE(Fonts.find("LiberationSans"), std::string::npos) << Fonts;
  EXPECT_NE(Fonts.find("TrueType          WinAnsi          yes"), std::string::npos) << Fonts;
  EXPECT_TRUE(ts::RunQuiet(ts::Tool("qpdf") + " --check " + ts::Quote(File)));
  // The width the writer measures equals the nominal widths: no extra spacing.
  EXPECT_EQ(F.GetPDFCharSpacing("", Font), 0);
}

// A and B laid over each other in column strips about Strip pixels wide (a glyph or two):
// each strip of A is compared with B shifted by whichever of up to Reach pixels each way
// fits it best (B is white beyond its edges), and the worst strip's fraction of differing
// pixels (a channel off by more than Slack) is the answer. Ink boxes whose edges fall a
// pixel apart and advances that drift by a pixel along a long line still line up; a
// wrong, missing or misplaced glyph fills much of its strip.
double WorstStripDifference(const ts::TRaster& A, const ts::TRaster& B, int Reach, int Slack,
                            int Strip = 48) {
  if (A.Empty() || B.Empty()) return 1.0;
  static const uint8_t White[3] = {255, 255, 255};
  const int Strips = std::max(1, (A.Width + Strip / 2) / Strip);
  double Worst = 0;
  for (int I = 0; I < Strips; ++I) {
    const int S0 = I * A.Width / Strips, S1 = (I + 1) * A.Width / Strips;
    size_t Best = SIZE_MAX;
    for (int DY = -Reach; DY <= Reach; ++DY)
      for (int DX = -Reach; DX <= Reach; ++DX) {
        size_t D = 0;
        for (int Y = 0; Y < A.Height; ++Y)
          for (int X = S0; X < S1; ++X) {
            const int BX = X - DX, BY = Y - DY;
            const uint8_t* P = &A.Rgb[(size_t(Y) * A.Width + X) * 3];
            const uint8_t* Q = BX >= 0 && BY >= 0 && BX < B.Width && BY < B.Height
                                   ? &B.Rgb[(size_t(BY) * B.Width + BX) * 3]
                                   : White;
            for (int C = 0; C < 3; ++C)
              if (std::abs(int(P[C]) - int(Q[C])) > Slack) {
                ++D;
                break;
              }
          }
        Best = std::min(Best, D);
      }
    Worst = std::max(Worst, double(Best) / (double(S1 - S0) * A.Height));
  }
  return Worst;
}

// The size of the shaped rows and the resolution they are compared at: one pixel a point.
constexpr int kRowPoints = 40;
constexpr int kRowDpi = 72;
// The rows are drawn 150 points apart; each row's band reaches 70 points above its baseline
// and 50 below, beyond the ascenders, vowel signs and descenders of every script here.
constexpr double kRowAbove = 70, kRowBelow = 50;
// How a row's ink is compared with hb-view's drawing of the same text: both files are
// rendered by pdftoppm, so only the glyphs' sub-pixel phase differs (hb-view places glyphs
// at fractions of a point, our widths are thousandths of an em), which moves anti-aliased
// edge pixels by less than kRowSlack except on thin stems half a pixel apart: under 7% of
// the worst strip of the Latin row, under 1% of the others. One wrong glyph among the eight
// of the CJK row fills 19% of its strip, unshaped Devanagari 16%, Arabic in the wrong order
// or in unjoined forms over 20%.
constexpr int kRowSlack = 96;
constexpr double kRowTolerance = 0.11;

TEST(FontWriter, Type0FontsOfShapedTextRoundTrip) {
  if (!ts::HaveTool("pdftotext") || !ts::HaveTool("pdffonts") || !ts::HaveTool("pdftoppm"))
    GTEST_SKIP() << "no poppler-utils";
  struct Row {
    const char* Font;
    std::u16string Text;
  };
  const Row Rows[] = {
      {"Liberation Sans", u"Shaped text, office \u00e9t\u00e9"},
      {"Noto Naskh Arabic",
       u"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
      // (A per-glyph ToUnicode map cannot give one glyph two texts: a consonant glyph that
      // sits inside a cluster here and stands alone elsewhere reads back with one of them.
      // The word avoids that case.)
      {"Noto Sans Devanagari", u"\u0928\u092e\u0938\u094d\u0924\u0947"},
      {"Droid Sans Fallback", u"\u4f60\u597d\u4e16\u754c\u3002\u65e5\u672c\u8a9e"},
  };
  TkvPDDocument Doc;
  Doc.NewDocument(0, 0, 612, 792);
  TkvPDPage* Page = Doc.GetPage(1);
  std::vector<std::unique_ptr<TkvPDCIDFont>> Fonts;
  std::vector<const Row*> Drawn;
  std::vector<double> Baselines;
  std::string Content;
  double Y = 700;
  for (const Row& R : Rows) {
    if (!IsFontInstalled(R.Font)) continue;
    TkvFont Font(R.Font, 1000, 0, 0);
    auto F = std::make_unique<TkvPDCIDFont>(&Doc, nullptr, Font);
    ASSERT_EQ(TkvPDCIDFont::GetProcessorStatus(), 0) << R.Font;
    const std::string Tag = "F" + std::to_string(Drawn.size() + 1);
    F->SetTag(Tag);
    F->CreateFontDict();
    Page->AddResource(resFont, Tag, F->GetBaseObject());
    std::string Codes;
    TkvGlyphInfo::StringAnalyze(
        R.Text, TFontDesc::Make(R.Font, 1000),
        [&](const std::u16string& RunText, int32_t, int32_t, bool, TkvGlyphInfo::TGlyphList& List) {
          F->ProcessUniscribe(RunText, Font, List);
          for (const auto& G : List) Codes += Hex4(G->GetID());
        });
    Content += "BT /" + Tag + " " + std::to_string(kRowPoints) + " Tf 72 " +
               std::to_string(static_cast<int>(Y)) + " Td <" + Codes + "> Tj ET\n";
    Baselines.push_back(Y);
    Drawn.push_back(&R);
    Y -= 150;
    F->Update();
    Fonts.push_back(std::move(F));
  }
  if (Drawn.empty()) GTEST_SKIP() << "none of the fonts is installed";
  SetContent(Doc, Page, Content);
  const std::string File = Save(Doc, "type0.pdf");
  EXPECT_TRUE(ts::RunQuiet(ts::Tool("qpdf") + " --check " + ts::Quote(File)));
  std::istringstream Text(ts::Shell(ts::Tool("pdftotext") + " " + ts::Quote(File) + " -"));
  std::vector<std::string> Lines;
  for (std::string L; std::getline(Text, L);)
    if (!NoSpace(L).empty() && L != "\f") Lines.push_back(NoSpace(L));
  ASSERT_EQ(Lines.size(), Drawn.size());
  for (size_t I = 0; I < Drawn.size(); ++I)
    EXPECT_EQ(Lines[I], NoSpace(WideToUtf8(Drawn[I]->Text))) << Drawn[I]->Font;
  std::istringstream PF(ts::Shell(ts::Tool("pdffonts") + " " + ts::Quote(File)));
  std::string L;
  int Rows0 = 0;
  while (std::getline(PF, L)) {
    if (L.find("Identity-H") == std::string::npos) continue;
    ++Rows0;
    EXPECT_NE(L.find("CID "), std::string::npos) << L;
    EXPECT_NE(L.find("yes no  yes"), std::string::npos) << L;  // embedded, with ToUnicode
  }
  EXPECT_EQ(Rows0, static_cast<int>(Drawn.size()));

  // The glyphs as drawn: each row's ink beside hb-view's drawing of the same text in the
  // same face, both rendered by pdftoppm and cut to their ink.
  if (!ts::HaveTool("hb-view")) GTEST_SKIP() << "hb-view (libharfbuzz-bin) is not installed";
  const ts::TTempDir Dir;
  const ts::TRaster Ours = ts::RenderPage(File, 1, Dir.Path(), kRowDpi);
  ASSERT_FALSE(Ours.Empty());
  const double Media[4] = {0, 0, 612, 792};
  for (size_t I = 0; I < Drawn.size(); ++I) {
    SCOPED_TRACE(Drawn[I]->Font);
    const TFontResolution Face = ResolveFont(TFontDesc::Make(Drawn[I]->Font, kRowPoints));
    const std::string Peer = Dir / ("peer" + std::to_string(I) + ".pdf");
    ASSERT_TRUE(ts::RunQuiet("hb-view --font-file=" + ts::Quote(Face.FileName) +
                             " --face-index=" + std::to_string(Face.FaceIndex) +
                             " --font-size=" + std::to_string(kRowPoints) + " -O pdf -o " +
                             ts::Quote(Peer) + " " + ts::Quote(WideToUtf8(Drawn[I]->Text))));
    const double Band[4] = {0, Baselines[I] - kRowBelow, 612, Baselines[I] + kRowAbove};
    const ts::TRaster Row = ts::CropToInk(ts::BoxPart(Ours, Media, Band, kRowDpi));
    const ts::TRaster Want = ts::CropToInk(ts::RenderPage(Peer, 1, Dir.Path(), kRowDpi));
    ASSERT_FALSE(Want.Empty()) << "hb-view drew nothing";
    ASSERT_FALSE(Row.Empty()) << "the row shows no glyph";
    // The ink boxes agree within two pixels (two points) each way.
    EXPECT_NEAR(Row.Width, Want.Width, 2);
    EXPECT_NEAR(Row.Height, Want.Height, 2);
    const double Diff = WorstStripDifference(Want, Row, 2, kRowSlack);
    EXPECT_LE(Diff, kRowTolerance) << "the row's ink and hb-view's are kept in "
                                   << ts::detail::KeepForALook(Peer, 1, Want, Row);
  }
}

TEST(FontWriter, Type0TrueTypeFontEmbedsTheSubsetOfItsGlyphs) {
  if (!ts::HaveTool("pdftotext") || !ts::HaveTool("pdffonts") ||
      !IsFontInstalled("Liberation Sans"))
    GTEST_SKIP() << "no poppler-utils or Liberation Sans";
  const std::u16string Text = u"Subset of a font";
  TkvPDDocument Doc;
  Doc.NewDocument(0, 0, 612, 792);
  TkvPDPage* Page = Doc.GetPage(1);
  TkvFont Font("Liberation Sans", 1000, 0, 0);
  TkvPDCIDFont F(&Doc, nullptr, Font);
  ASSERT_EQ(TkvPDCIDFont::GetProcessorStatus(), 0);
  F.SetTag("F1");
  F.CreateFontDict();
  Page->AddResource(resFont, "F1", F.GetBaseObject());
  std::string Codes;
  std::vector<int32_t> Used;
  TkvGlyphInfo::StringAnalyze(
      Text, TFontDesc::Make("Liberation Sans", 1000),
      [&](const std::u16string& RunText, int32_t, int32_t, bool, TkvGlyphInfo::TGlyphList& List) {
        F.ProcessUniscribe(RunText, Font, List);
        for (const auto& G : List) {
          Codes += Hex4(G->GetID());
          Used.push_back(G->GetID());
        }
      });
  F.Update();
  SetContent(Doc, Page, "BT /F1 24 Tf 72 700 Td <" + Codes + "> Tj ET\n");
  const std::string File = Save(Doc, "type0-subset.pdf");
  EXPECT_TRUE(ts::RunQuiet(ts::Tool("qpdf") + " --check " + ts::Quote(File)));
  EXPECT_EQ(NoSpace(ts::Shell(ts::Tool("pdftotext") + " " + ts::Quote(File) + " -")),
            NoSpace(WideToUtf8(Text)));
  const std::string Fonts = ts::Shell(ts::Tool("pdffonts") + " " + ts::Quote(File));
  EXPECT_NE(Fonts.find("CID TrueType"), std::string::npos) << Fonts;
  // The column after the encoding says whether the font is embedded.
  const size_t Enc = Fonts.find("Identity-H");
  ASSERT_NE(Enc, std::string::npos) << Fonts;
  std::istringstream Cols(Fonts.substr(Enc + 10));
  std::string Emb;
  Cols >> Emb;
  EXPECT_EQ(Emb, "yes") << Fonts;
  // The whole face is some 400 KB; a subset of a dozen glyphs makes a small file.
  EXPECT_LT(ts::fs::file_size(File), 40000u);

  // Read back: the program keeps the glyph numbering, with outlines for the used glyphs only.
  TkvPDDocument Back;
  Back.LoadDocument(File);
  TkvPDPage* P = Back.GetPage(1);
  ASSERT_TRUE(P && P->GetResource());
  auto Read = TkvPDFont::MakeFont(Back.GetBaseDoc(), P->GetResource(), "F1",
                                  P->GetResource()->LookUp(resFont, "F1"));
  ASSERT_TRUE(Read);
  TkvFontProgram* Program = Read->GetFontHandler();
  ASSERT_TRUE(Program) << "the embedded subset reads as a TrueType program";
  double X0, Y0, X1, Y1;
  int Drawn = 0;
  for (int32_t G : Used)
    Drawn += kvFontProgramGlyphBox(*Program, plGlyphID, G, "", 50, X0, Y0, X1, Y1);
  EXPECT_GE(Drawn, static_cast<int>(Used.size()) - 3) << "all but the spaces have outlines";
  int UnusedDrawn = 0;
  for (int32_t G = 1; G < 300; ++G)
    if (std::find(Used.begin(), Used.end(), G) == Used.end())
      UnusedDrawn += kvFontProgramGlyphBox(*Program, plGlyphID, G, "", 50, X0, Y0, X1, Y1);
  EXPECT_EQ(UnusedDrawn, 0) << "unused glyphs are empty";
}

TEST(FontWriter, ToUnicodeFollowsTheClusterMapInSmallSections) {
  TkvPDDocument Doc;
  Doc.NewDocument(0, 0, 612, 792);
  TkvFont Font("Liberation Sans", 1000, 0, 0);
  TkvPDCIDFont F(&Doc, nullptr, Font);
  F.CreateFontDict();
  // A ligature glyph for "fi", a glyph for a surrogate pair, 150 further glyphs and a glyph
  // that follows within a cluster (no text of its own).
  TkvGlyphInfo::TGlyphList List;
  List.push_back(std::make_unique<TkvGlyphInfo>(0x0026, 1333, TABCWidth{}, 0, "x", u"fi"));
  List.push_back(std::make_unique<TkvGlyphInfo>(0x0024, 800, TABCWidth{}, 1, "x", u"\U0001D400"));
  List.push_back(std::make_unique<TkvGlyphInfo>(0x0500, 100, TABCWidth{}, 2, "x", u""));
  for (int I = 0; I < 150; ++I)
    List.push_back(std::make_unique<TkvGlyphInfo>(0x1000 + I, 600, TABCWidth{}, 3 + I, "x",
                                                  std::u16string(1, char16_t(0x4E00 + I))));
  List.push_back(std::make_unique<TkvGlyphInfo>(0x0026, 1333, TABCWidth{}, 200, "x", u"ff"));
  F.ProcessUniscribe(u"", Font, List);
  const std::string T = F.BuildToUnicodeText();
  EXPECT_NE(T.find("<0024><1095>"), std::string::npos) << "code space of the used glyphs";
  // One entry per code, as bfchar (no bfrange, which some readers misread).
  EXPECT_NE(T.find("100 beginbfchar"), std::string::npos);
  EXPECT_NE(T.find("52 beginbfchar"), std::string::npos);
  EXPECT_EQ(T.find("152 beginbfchar"), std::string::npos);
  EXPECT_EQ(T.find("bfrange"), std::string::npos);
  // Read back with the kit's own CMap parser.
  TMemoryStream M(std::vector<uint8_t>(T.begin(), T.end()));
  TkvPDCMapParser P(&M);
  EXPECT_EQ(P.CodeToUnicode(0x0026), u"fi");  // the first text a glyph was given stays
  EXPECT_EQ(P.CodeToUnicode(0x0024), u"\U0001D400");
  EXPECT_EQ(P.CodeToUnicode(0x0500), u"");
  EXPECT_EQ(P.CodeToUnicode(0x1000 + 149), std::u16string(1, char16_t(0x4E00 + 149)));
  F.Update();
  auto* Desc = static_cast<TkvPDDictionary*>(
      static_cast<TkvPDArray*>(
          static_cast<TkvPDDictionary*>(F.GetBaseObject())->LookUp("DescendantFonts"))
          ->Get(0));
  auto* W = static_cast<TkvPDArray*>(Desc->LookUp("W"));
  ASSERT_TRUE(W);
  // [36 [w] 38 [w] 1280 [w] 4096 [w ... 150 widths]]
  ASSERT_EQ(W->GetLength(), 8);
  EXPECT_EQ(static_cast<TkvPDInteger*>(W->Get(0))->GetValue(), 0x24);
  EXPECT_EQ(static_cast<TkvPDInteger*>(static_cast<TkvPDArray*>(W->Get(1))->Get(0))->GetValue(),
            600);
  EXPECT_EQ(static_cast<TkvPDInteger*>(W->Get(2))->GetValue(), 0x26);
  EXPECT_EQ(static_cast<TkvPDInteger*>(static_cast<TkvPDArray*>(W->Get(3))->Get(0))->GetValue(),
            1000);
  EXPECT_EQ(static_cast<TkvPDArray*>(W->Get(7))->GetLength(), 150);
}

TEST(Shaping, RunsInVisualOrderWithClusterText) {
  if (!IsFontInstalled("DejaVu Sans")) GTEST_SKIP() << "DejaVu Sans is not installed";
  struct Run {
    std::u16string Text;
    int32_t Index, Count;
    bool Complex;
    size_t Glyphs;
    std::u16string AllText;
  };
  std::vector<Run> Runs;
  auto Collect = [&](const std::u16string& T, int32_t I, int32_t C, bool X,
                     TkvGlyphInfo::TGlyphList& L) {
    std::u16string All;
    for (auto& G : L) All += G->GetText();
    Runs.push_back({T, I, C, X, L.size(), All});
  };
  TkvGlyphInfo::StringAnalyze(u"Latin text", TFontDesc::Make("DejaVu Sans", 12), Collect);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_FALSE(Runs[0].Complex);
  EXPECT_EQ(Runs[0].Glyphs, 10u);
  EXPECT_EQ(Runs[0].AllText, u"Latin text");
  Runs.clear();
  TkvGlyphInfo::StringAnalyze(u"abc \u05e9\u05dc\u05d5\u05dd def",
                              TFontDesc::Make("DejaVu Sans", 12), Collect);
  ASSERT_GE(Runs.size(), 3u);
  for (size_t I = 0; I < Runs.size(); ++I) EXPECT_EQ(Runs[I].Index, static_cast<int32_t>(I));
  bool Hebrew = false;
  for (const Run& R : Runs)
    if (R.Text.find(u'\u05e9') != std::u16string::npos) {
      Hebrew = true;
      EXPECT_NE(R.AllText.find(u'\u05e9'), std::u16string::npos);
    }
  EXPECT_TRUE(Hebrew);
  Runs.clear();
  TkvGlyphInfo::StringAnalyze(u"", TFontDesc::Make("DejaVu Sans", 12), Collect);
  TkvGlyphInfo::StringAnalyze(u"x", TFontDesc::Make("DejaVu Sans", 12), nullptr);
  EXPECT_TRUE(Runs.empty());
}

}  // namespace
}  // namespace vellumo
