// Character scale (\charscalex): a condensed or widened run is printed that much narrower or
// wider (the glyphs themselves, not only their spacing) in RTF to PDF, beside LibreOffice's
// conversion of the same file. (The preview: tests/richtext/layout/paint_char_scale_test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// The same word three times, one paragraph each: at 100 %, condensed to 50 % and widened to
// 200 %. A trailing run at 100 % shows that the scale ends with its group.
std::string ScaleDoc(int Points) {
  const std::string Size = "\\fs" + std::to_string(Points * 2);
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}"
         "\\paperw11906\\paperh16838\\margl1875\\margr1875\\margt1515\\margb1515 "
         "\\pard\\sa240\\f0" + Size + " Transcontinental\\par "
         "\\pard\\sa240\\f0" + Size + " {\\charscalex50 Transcontinental} end\\par "
         "\\pard\\sa240\\f0" + Size + " {\\charscalex200 Transcontinental} end\\par }";
}

struct TBox {
  double XMin = 0, XMax = 0, YMin = 0;
  double Width() const { return XMax - XMin; }
};

// The boxes of every occurrence of Word, in the order pdftotext reads them.
std::vector<TBox> WordBoxes(const std::string& File, const std::string& Word) {
  const std::string X = Capture(Tool("pdftotext") + " -bbox " + Quote(File) + " -");
  std::vector<TBox> R;
  for (size_t At = X.find(">" + Word + "</word>"); At != std::string::npos;
       At = X.find(">" + Word + "</word>", At + 1)) {
    const size_t Start = X.rfind("<word", At);
    auto Attr = [&](const char* Name) {
      const size_t M = X.find(std::string(Name) + "=\"", Start);
      return std::stod(X.substr(M + std::string(Name).size() + 2));
    };
    R.push_back({Attr("xMin"), Attr("xMax"), Attr("yMin")});
  }
  return R;
}

struct TPair {
  std::string Ours, Theirs;
};

const TPair& Conversion() {
  static const TTempDir Dir;
  static const TPair P = [] {
    TPair R;
    const std::string Text = ScaleDoc(12);
    const std::string F = Dir / "scale.rtf";
    WriteFileBytes(F, std::vector<uint8_t>(Text.begin(), Text.end()));
    std::filesystem::create_directories(Dir / "ours");
    app::ConvertRtfToPdf(F, Dir / "ours/scale");
    R.Ours = Dir / "ours/scale.pdf";
    if (HaveTool("soffice")) {
      Shell("HOME=" + Quote(Dir / "home") + " " + Tool("soffice") +
            " -env:UserInstallation=file://" + Dir.Path() +
            "/profile --headless --convert-to pdf --outdir " + Quote(Dir.Path()) + " " +
            Quote(F) + " > /dev/null 2>&1");
      if (std::filesystem::exists(Dir / "scale.pdf")) R.Theirs = Dir / "scale.pdf";
    }
    return R;
  }();
  return P;
}

TEST(RtfPdfCharScale, PrintedWidthFollowsTheScale) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  const TPair& P = Conversion();
  ASSERT_TRUE(std::filesystem::exists(P.Ours)) << "our conversion wrote nothing";
  const std::vector<TBox> Ours = WordBoxes(P.Ours, "Transcontinental");
  ASSERT_EQ(Ours.size(), 3u);
  const double Natural = Ours[0].Width();
  ASSERT_GT(Natural, 60);  // about 84 points at 12 points
  EXPECT_NEAR(Ours[1].Width(), Natural * 0.5, 1.5);
  EXPECT_NEAR(Ours[2].Width(), Natural * 2.0, 1.5);
  // The unscaled word after each scaled one starts right after it.
  const std::vector<TBox> Ends = WordBoxes(P.Ours, "end");
  ASSERT_EQ(Ends.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_GT(Ends[i].XMin, Ours[i + 1].XMax);
    EXPECT_LT(Ends[i].XMin, Ours[i + 1].XMax + 6);
  }
  if (P.Theirs.empty()) GTEST_SKIP() << "LibreOffice not available";
  const std::vector<TBox> Theirs = WordBoxes(P.Theirs, "Transcontinental");
  ASSERT_EQ(Theirs.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(Ours[i].Width(), Theirs[i].Width(), 1.5) << i;
}

// The glyphs are narrower and wider, not only set closer or further apart: the page drawn
// at 300 dpi shows each line's ink that much narrower or wider than the natural line's.
TEST(RtfPdfCharScale, PrintedGlyphsAreStretched) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  const TPair& P = Conversion();
  ASSERT_TRUE(std::filesystem::exists(P.Ours));
  // A single glyph: its ink scales with the run, whatever the spacing does.
  TTempDir Dir;
  const std::string Text =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\pard\\sa600\\f0\\fs96 W\\par "
      "\\pard\\sa600\\f0\\fs96{\\charscalex50 W}\\par \\pard\\sa600\\f0\\fs96{\\charscalex200 W}"
      "\\par }";
  const std::string F = Dir / "w.rtf";
  WriteFileBytes(F, std::vector<uint8_t>(Text.begin(), Text.end()));
  app::ConvertRtfToPdf(F, Dir / "w");
  ASSERT_TRUE(RunQuiet(Tool("pdftoppm") + " -r 72 -gray -f 1 -l 1 " + Quote(Dir / "w.pdf") +
                       " " + Quote(Dir / "page")));
  std::string Pgm;
  for (const auto& E : std::filesystem::directory_iterator(Dir.Path()))
    if (E.path().extension() == ".pgm") Pgm = E.path();
  ASSERT_FALSE(Pgm.empty());
  const std::vector<uint8_t> B = ReadFileBytes(Pgm);
  // P5 header: magic, width, height, maximum.
  int W = 0, H = 0, Max = 0;
  size_t Off = 0;
  {
    std::string Head(B.begin(), B.begin() + std::min<size_t>(B.size(), 64));
    char Magic[3] = {};
    int N = 0;
    ASSERT_EQ(std::sscanf(Head.c_str(), "%2s %d %d %d%n", Magic, &W, &H, &Max, &N), 4);
    Off = size_t(N) + 1;
  }
  ASSERT_GE(B.size(), Off + size_t(W) * H);
  // Ink bands (rows with dark pixels) and the horizontal extent of each.
  std::vector<std::pair<int, int>> Bands;
  bool In = false;
  for (int y = 0; y < H; ++y) {
    int L = W, R = -1;
    for (int x = 0; x < W; ++x)
      if (B[Off + size_t(y) * W + x] < 128) {
        L = std::min(L, x);
        R = std::max(R, x);
      }
    if (R >= 0) {
      if (!In) Bands.push_back({L, R});
      Bands.back().first = std::min(Bands.back().first, L);
      Bands.back().second = std::max(Bands.back().second, R);
    }
    In = R >= 0;
  }
  ASSERT_EQ(Bands.size(), 3u);
  const double Natural = Bands[0].second - Bands[0].first + 1;
  ASSERT_GT(Natural, 30);  // a 48-point W is about 45 points wide
  EXPECT_NEAR(Bands[1].second - Bands[1].first + 1, Natural * 0.5, 2.5);
  EXPECT_NEAR(Bands[2].second - Bands[2].first + 1, Natural * 2.0, 2.5);
}

}  // namespace
