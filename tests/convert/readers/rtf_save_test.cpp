// Saving framework documents as RTF through the registry's ".rtf" class: Word-model pages
// (here an RTF file read by the framework's reader) keep their text, character formatting,
// tabs and tables; a page range selects pages; a picture document gives its picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/rtf/kvmRTFDocument.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

class RtfSaveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TkvHigherRegistrations Higher;
    Higher.RTFDocument = RegisterRTFReaderDocument;
    RegisterFrameworkDocuments(Higher);
  }
  // Converts AInput to Dir/out.rtf through the converter; the written text.
  std::string Save(const std::string& AInput, const std::string& ARange = "") {
    TkvDocumentConverter C;
    C.ConvertToFile(AInput, ".rtf", Dir.Path(), "out", ARange);
    std::ifstream In(Dir / "out.rtf", std::ios::binary);
    EXPECT_TRUE(In.good()) << "no RTF written";
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
  }
  std::string Write(const std::string& AName, const std::string& AText) {
    std::ofstream(Dir / AName, std::ios::binary) << AText;
    return Dir / AName;
  }
  // The words unrtf reads from the written file (its banner lines left out).
  std::string UnrtfWords() {
    std::istringstream In(
        Capture(Tool("unrtf") + " --text " + Quote(Dir / "out.rtf") + " 2>/dev/null"));
    std::string R;
    for (std::string Line; std::getline(In, Line);) {
      if (Line.rfind("###", 0) == 0 || Line.rfind("-----", 0) == 0) continue;
      std::istringstream W(Line);
      for (std::string T; W >> T;) R += (R.empty() ? "" : " ") + T;
    }
    return R;
  }
  TTempDir Dir;
};

TEST_F(RtfSaveTest, RegistryOffersRtfAsOutput) {
  TkvDocumentClass C = DocumentFramework().LookupDocument("x.rtf");
  ASSERT_NE(C, nullptr);
  EXPECT_TRUE(C->Capabilities.Contains(ecSave));
  EXPECT_TRUE(C->Capabilities.Contains(ecOpen));
}

TEST_F(RtfSaveTest, WordPagesKeepTextFormattingTabsAndTables) {
  const std::string In = Write("in.rtf",
                               "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 "
                               "Plain {\\b Bold} and {\\i slanted} words\\tab after the tab\\par "
                               "\\trowd\\cellx2000\\cellx4000 Alpha\\cell Beta\\cell\\row "
                               "\\trowd\\cellx2000\\cellx4000 Gamma\\cell Delta\\cell\\row\\pard "
                               "Closing caf\\'e9 line\\par}");
  const std::string Out = Save(In);
  ASSERT_EQ(Out.rfind("{\\rtf1", 0), 0u) << Out.substr(0, 40);
  // Formatting at its words, the tab where it stood, the table's four cells in two rows.
  EXPECT_NE(Out.find("\\b"), std::string::npos);
  EXPECT_LT(Out.find("\\b"), Out.find("Bold"));
  EXPECT_NE(Out.find("\\i"), std::string::npos);
  EXPECT_LT(Out.find("words"), Out.find("\\tab"));
  EXPECT_LT(Out.find("\\tab"), Out.find("after the tab"));
  size_t Cells = 0, Rows = 0;
  for (size_t P = 0; (P = Out.find("\\cell", P)) != std::string::npos; ++P)
    if (Out.compare(P, 6, "\\cellx") != 0) ++Cells;
  for (size_t P = 0; (P = Out.find("\\row", P)) != std::string::npos; ++P)
    if (Out.compare(P, 5, "\\rowd") != 0) ++Rows;
  EXPECT_EQ(Cells, 4u);
  EXPECT_EQ(Rows, 2u);
  // unrtf gives the text in the file's 8-bit code page ("\'e9" stays one byte).
  if (HaveTool("unrtf")) {
    EXPECT_EQ(UnrtfWords(),
              "Plain Bold and slanted words after the tab Alpha Beta Gamma Delta Closing caf\xE9 "
              "line");
  }
}

TEST_F(RtfSaveTest, PageRangeSelectsPages) {
  const std::string In =
      Write("pages.rtf", "{\\rtf1\\ansi First page text\\page\\par Second page text\\par}");
  const std::string Out = Save(In, "2");
  EXPECT_EQ(Out.find("First page"), std::string::npos);
  EXPECT_NE(Out.find("Second page text"), std::string::npos);
  EXPECT_ANY_THROW(Save(In, "5"));
}

TEST_F(RtfSaveTest, PicturePageGivesItsPicture) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  const std::string Png = Dir / "dot.png";
  ASSERT_TRUE(RunQuiet(Tool("convert") + " -size 40x30 xc:red " + Quote(Png)));
  const std::string Out = Save(Png);
  const size_t Blip = Out.find("\\pngblip");
  ASSERT_NE(Blip, std::string::npos) << Out.substr(0, 400);
  // The picture's hex data, back as a PNG of the same size.
  size_t P = Out.find_first_of(" \r\n", Blip);
  std::string Bytes;
  for (; P < Out.size() && Out[P] != '}'; ++P) {
    if (Out[P] == '\\') {  // a control word before the data
      while (P + 1 < Out.size() && Out[P + 1] != ' ' && Out[P + 1] != '\\' && Out[P + 1] != '}')
        ++P;
      continue;
    }
    if (!std::isxdigit(uint8_t(Out[P]))) continue;
    if (P + 1 < Out.size() && std::isxdigit(uint8_t(Out[P + 1]))) {
      Bytes += char(std::stoi(Out.substr(P, 2), nullptr, 16));
      ++P;
    }
  }
  ASSERT_GT(Bytes.size(), 8u);
  EXPECT_EQ(Bytes.substr(1, 3), "PNG");
  Write("back.png", Bytes);
  if (HaveTool("identify")) {
    EXPECT_EQ(Capture(Tool("identify") + " -format %wx%h " + Quote(Dir / "back.png")), "40x30");
  }
}

// Pages read from RTF draw at every quarter turn, filling the target; other angles give a
// white rectangle; the resolution arguments change nothing.
TEST_F(RtfSaveTest, PagesDrawAtQuarterTurns) {
  TkvmRTFDocument Unloaded;
  EXPECT_EQ(Unloaded.GetPageCount(), 1);
  EXPECT_EQ(Unloaded.GetPage(1), nullptr);

  // Dark text only near the top-left corner: every turn moves it to another corner.
  const std::string In = Write("page.rtf",
                               "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\paperw4000\\paperh6000"
                               "\\margl200\\margr200\\margt200\\margb200\\f0\\fs40 "
                               "MMMM\\par}");
  TkvmRTFDocument D;
  D.LoadFromFile(In, "");
  ASSERT_EQ(D.GetPageCount(), 1);
  auto* P = dynamic_cast<TkvBasePage*>(D.GetPage(1));
  ASSERT_NE(P, nullptr);
  const int32_t W = int32_t(P->GetPageSize().Width), H = int32_t(P->GetPageSize().Height);
  ASSERT_GT(W, 100);
  ASSERT_GT(H, W);
  auto Dark = [](const TBitmap& B, int X, int Y) {
    const TColor C = B.GetPixel(X, Y);
    return (C & 0xFF) + ((C >> 8) & 0xFF) + ((C >> 16) & 0xFF) < 3 * 128;
  };
  TBitmap Flat(W, H, pf32bit);
  Flat.Canvas().FillColorRect(TRect(0, 0, W, H), clBlack);  // Draw must paint it all
  P->Draw(Flat.Canvas(), W, H, 96, 96, 0);
  int FlatDark = 0;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) FlatDark += Dark(Flat, X, Y);
  ASSERT_GT(FlatDark, 50);
  for (int Y = H / 2; Y < H; ++Y)
    for (int X = 0; X < W; ++X) ASSERT_FALSE(Dark(Flat, X, Y)) << "text below the middle";

  // Each turn against the unturned page, pixel by pixel, in a target of the turned size.
  struct TCase {
    int32_t Rotation;
    bool Across;
  };
  for (const TCase& C : {TCase{0, false}, TCase{90, true}, TCase{180, false}, TCase{270, true},
                         TCase{-90, true}, TCase{-180, false}, TCase{-270, true}}) {
    SCOPED_TRACE(C.Rotation);
    const int32_t TW = C.Across ? H : W, TH = C.Across ? W : H;
    for (int32_t Dpi : {96, 300}) {
      TBitmap T(TW, TH, pf32bit);
      T.Canvas().FillColorRect(TRect(0, 0, TW, TH), clBlack);
      P->Draw(T.Canvas(), TW, TH, Dpi, Dpi, C.Rotation);
      const int32_t Turn = ((C.Rotation % 360) + 360) % 360;
      int Differ = 0;
      for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
          int TX = X, TY = Y;
          if (Turn == 90) TX = H - 1 - Y, TY = X;
          if (Turn == 180) TX = W - 1 - X, TY = H - 1 - Y;
          if (Turn == 270) TX = Y, TY = W - 1 - X;
          Differ += Dark(Flat, X, Y) != Dark(T, TX, TY);
        }
      EXPECT_LE(Differ, FlatDark / 20) << "at " << Dpi << " dpi";
    }
  }
  // A smaller target is filled by the whole page: the text stays in its corner.
  TBitmap Half(H / 2, W / 2, pf32bit);
  P->Draw(Half.Canvas(), H / 2, W / 2, 96, 96, 90);
  int HalfDark = 0, HalfWrong = 0;
  for (int Y = 0; Y < W / 2; ++Y)
    for (int X = 0; X < H / 2; ++X)
      if (Dark(Half, X, Y)) ++HalfDark, HalfWrong += X < H / 4;
  EXPECT_GT(HalfDark, 10);
  EXPECT_EQ(HalfWrong, 0);

  for (int32_t Rotation : {45, 30, 359, -45, 360, 450}) {
    TBitmap T(W, H, pf32bit);
    T.Canvas().FillColorRect(TRect(0, 0, W, H), clBlack);
    P->Draw(T.Canvas(), W, H, 96, 96, Rotation);
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X)
        ASSERT_EQ(T.GetPixel(X, Y), clWhite) << Rotation << " at " << X << "," << Y;
  }
}

}  // namespace
}  // namespace vellumo::kvconv
