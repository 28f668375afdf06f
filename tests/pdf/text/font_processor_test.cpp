// The glyph-outline processor against FreeType's own dump (ftdump) and the font data as
// fontTools reads it: metrics, names, outline points, kerning and widths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "pdf/text/FontProcessor.h"
#include "platform/fonts/Fonts.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* kSerifItalic = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf";
const char* kMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";
const char* kType1 = "/usr/share/fonts/type1/urw-base35/NimbusRoman-Italic.t1";
const char* kCff = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf";

// "key: value" lines of ftdump for face 0.
std::map<std::string, std::string> FtDump(const std::string& File) {
  std::map<std::string, std::string> R;
  std::istringstream In(ts::Capture(ts::Tool("ftdump") + " " + ts::Quote(File)));
  std::string Line;
  while (std::getline(In, Line)) {
    const size_t C = Line.find(':');
    if (C == std::string::npos) continue;
    std::string K = Line.substr(0, C), V = Line.substr(C + 1);
    K.erase(0, K.find_first_not_of(' '));
    V.erase(0, V.find_first_not_of(' '));
    R.emplace(K, V);
  }
  return R;
}

TEST(FontProcessor, MetricsAndNamesEqualFreeTypes) {
  if (!ts::HaveTool("ftdump")) GTEST_SKIP() << "ftdump (freetype2-demos) is not installed";
  struct Row {
    const char* File;
    int Flag;
    int ItalicAngle;
  };
  const Row Rows[] = {
      {kSans, 34, 0}, {kSerifItalic, 34, 0}, {kMono, 35, 0}, {kType1, 98, -15}, {kCff, 34, 0}};
  for (const Row& R : Rows) {
    if (!ts::fs::exists(R.File)) continue;
    SCOPED_TRACE(R.File);
    auto D = FtDump(R.File);
    uint8_t Status = 255;
    TkvFontProcessor P(R.File, 12, 72, 72, Status);
    ASSERT_EQ(Status, 0);
    EXPECT_EQ(P.GetFamilyName(), D["family"]);
    EXPECT_EQ(P.GetStyleName(), D["style"]);
    EXPECT_EQ(P.GetPostscriptName(), D["postscript"]);
    const double K = std::stod(D["EM size"]) / 1000.0;
    EXPECT_EQ(P.GetAscent(), std::nearbyint(std::stod(D["ascender"]) / K));
    EXPECT_EQ(P.GetDescent(), std::nearbyint(std::stod(D["descender"]) / K));
    EXPECT_EQ(P.GetLeading(), std::stod(D["height"]));
    EXPECT_EQ(P.GetMaxWidth(), std::nearbyint(std::stod(D["max_advance_width"]) / K));
    EXPECT_EQ(P.GetUnderscorePosition(), std::stod(D["underline_position"]) / 64);
    int X0, Y0, X1, Y1;
    ASSERT_EQ(std::sscanf(D["global BBox"].c_str(), "(%d,%d):(%d,%d)", &X0, &Y0, &X1, &Y1), 4);
    EXPECT_EQ(P.GetGlobalBBox().Left, std::nearbyint(X0 / K));
    EXPECT_EQ(P.GetGlobalBBox().Bottom, std::nearbyint(Y1 / K));
    EXPECT_EQ(P.GetItalicAngle(), R.ItalicAngle);
    EXPECT_EQ(P.GetFlag(), R.Flag);  // italic (64) whenever the angle is not 0
    EXPECT_EQ(P.GetFirstCharCode(), 32);
    EXPECT_EQ(P.GetLastCharCode(), 255);
  }
}

TEST(FontProcessor, OutlinesWidthsAndKerningOfATrueTypeFace) {
  if (!ts::fs::exists(kSans)) GTEST_SKIP() << "Liberation Sans is not installed";
  uint8_t Status = 255;
  // At 2048 points a unit of the 2048-unit em is one point: outlines come in font units.
  TkvFontProcessor P(kSans, 2048, 72, 72, Status);
  ASSERT_EQ(Status, 0);
  TkvPointsList Pts;
  double Ax = 0, Ay = 0;
  bool Eo = false, Rev = false;
  ASSERT_EQ(P.DecomposeOutlineGlyph('H', 0, "", 2048, dkByCode, Pts, Ax, Ay, Eo, Rev), 0);
  // The points of "H" as the font's glyf table has them (fontTools), y pointing down.
  const int Want[12][2] = {{1121, 0},   {1121, 653},  {359, 653},   {359, 0},
                           {168, 0},    {168, 1409},  {359, 1409},  {359, 813},
                           {1121, 813}, {1121, 1409}, {1312, 1409}, {1312, 0}};
  std::vector<std::pair<double, double>> Got;
  for (size_t I = 0; I < Pts.size();) {
    ASSERT_TRUE(Pts[I] == 1 || Pts[I] == 2) << "H has straight segments only";
    Got.emplace_back(Pts[I + 1], -Pts[I + 2]);
    I += 3;
  }
  ASSERT_GE(Got.size(), 12u);
  for (int I = 0; I < 12; ++I) {
    EXPECT_NEAR(Got[I].first, Want[I][0], 1) << I;
    EXPECT_NEAR(Got[I].second, Want[I][1], 1) << I;
  }
  EXPECT_NEAR(Ax, 1479, 1);
  // "O" is drawn with quadratic curves.
  ASSERT_EQ(P.DecomposeOutlineGlyph('O', 0, "", 2048, dkByCode, Pts, Ax, Ay, Eo, Rev), 0);
  bool Conic = false;
  for (size_t I = 0; I < Pts.size();) {
    const int Op = static_cast<int>(Pts[I]);
    Conic |= Op == 3;
    I += Op == 3 ? 5 : Op == 4 ? 7 : 3;
  }
  EXPECT_TRUE(Conic);
  // An unmapped code answers 25 and calls nothing.
  int Calls = 0;
  double X = 0, Y = 0;
  EXPECT_EQ(
      P.DecomposeOutlineGlyph(
          u"\uE123", 12, X, Y, false, nullptr,
          [&](void*, const TkvPointsList&, bool, bool, double, double) { ++Calls; }, dkByCode),
      fpsNoGlyph);
  EXPECT_EQ(Calls, 0);
  // Widths: 1000-unit glyph widths of the kern-free advances (space 569/2048 em).
  ASSERT_GE(P.GetGlyphWidths().size(), 'W' + 1u);
  EXPECT_EQ(P.GetGlyphWidths()[' '], std::nearbyint(569 / 2.048));
  EXPECT_EQ(P.GetGlyphWidths()['W'], std::nearbyint(1933 / 2.048));
  // Kerning of "AV" from the font's kern table, as the second glyph's shift.
  TkvPointsList Plain;
  P.DecomposeOutlineGlyph('V', 0, "", 2048, dkByCode, Plain, Ax, Ay, Eo, Rev);
  std::vector<double> FirstX;
  X = 0;
  P.DecomposeOutlineGlyph(u"A", 2048, X, Y, true, nullptr, nullptr, dkByCode);
  const double Kern = P.Kerning(P.GlyphIndexOf('A'), P.GlyphIndexOf('V'));
  EXPECT_EQ(Kern, -152);  // the kern table's pair (fontTools), at one point per unit
  const double AfterA = X;
  P.DecomposeOutlineGlyph(
      u"V", 2048, X, Y, true, nullptr,
      [&](void*, const TkvPointsList& L, bool, bool, double, double) { FirstX.push_back(L[1]); },
      dkByCode);
  ASSERT_EQ(FirstX.size(), 1u);
  EXPECT_NEAR(FirstX[0], Plain[1] + AfterA + Kern, 1e-6);
}

TEST(FontProcessor, TextWidthsAgreeWithTheShaper) {
  if (!ts::fs::exists(kSans) || !ts::HaveTool("hb-shape")) GTEST_SKIP() << "no hb-shape";
  uint8_t Status = 255;
  TkvFontProcessor P(kSans, 100, 72, 72, Status);
  ASSERT_EQ(Status, 0);
  for (const char* Text : {"Hello", "Width of text", "1234567890", "AVATAR"}) {
    // Advances without kerning at 100 points, as HarfBuzz places them (1/64 units).
    const std::string Out = ts::Capture(ts::Tool("hb-shape") +
                                        " --font-size=6400 --features=-kern --no-glyph-names "
                                        "--no-clusters " +
                                        ts::Quote(kSans) + " " + ts::Quote(Text));
    double Sum = 0;
    for (size_t At = Out.find('+'); At != std::string::npos; At = Out.find('+', At + 1))
      Sum += std::stod(Out.substr(At + 1));
    std::u16string W(Text, Text + std::strlen(Text));
    EXPECT_NEAR(P.GetTextWidth(W), Sum / 64, std::strlen(Text) * 0.5 + 0.5) << Text;
  }
  EXPECT_EQ(P.GetTextHeight(""), 0);
}

TEST(FontProcessor, StreamsAndDamagedPrograms) {
  if (!ts::fs::exists(kSans)) GTEST_SKIP() << "Liberation Sans is not installed";
  const std::vector<uint8_t> Bytes = ts::ReadFileBytes(kSans);
  TMemoryStream S(Bytes);
  uint8_t Status = 255;
  TkvFontProcessor P(S, -12, 72, 72, Status);
  EXPECT_EQ(Status, 0);
  EXPECT_EQ(P.GetFontSize(), 12u);
  EXPECT_EQ(P.GetAscent(), 0);  // no metrics from a stream
  EXPECT_EQ(P.GetFlag(), 0);
  TkvPointsList Pts;
  double Ax, Ay;
  bool Eo, Rev;
  EXPECT_EQ(P.DecomposeOutlineGlyph('H', 0, "", 12, dkByCode, Pts, Ax, Ay, Eo, Rev), 0);
  EXPECT_FALSE(Pts.empty());
  // Truncated, zeroed and garbage programs end with a status, never a crash.
  for (size_t Cut : {size_t(0), size_t(12), size_t(200), Bytes.size() / 2}) {
    std::vector<uint8_t> Bad(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Cut));
    TMemoryStream B(Bad);
    TkvFontProcessor Q(B, 12, 72, 72, Status);
    Q.DecomposeOutlineGlyph('H', 0, "", 12, dkByCode, Pts, Ax, Ay, Eo, Rev);
    Q.GetTextWidth(u"Hello");
  }
  TkvFontProcessor Missing("/nonexistent/font.ttf", 12, 72, 72, Status);
  EXPECT_EQ(Status, fpsBadFace);
}

// An installed face is read from its mapped file, not from a copy: the outlines are those of
// the same program read from bytes, and the program handed out (for embedding) is the file,
// or for a member of a collection a standalone font of its tables.
TEST(FontProcessor, InstalledFacesDrawFromTheirFileAndHandOutTheirProgram) {
  struct TCase {
    const char* Family;
    char16_t Char;
  };
  int Checked = 0;
  for (const TCase& C : {TCase{"Liberation Sans", u'H'}, TCase{"Noto Serif CJK JP", u'\u6F22'},
                         TCase{"Noto Sans CJK KR", u'\uD55C'}}) {
    SCOPED_TRACE(C.Family);
    const TFontDesc Desc = TFontDesc::Make(C.Family, 12);
    const TFontResolution R = ResolveFont(Desc);
    if (R.FileName.empty() || R.FamilyName != C.Family) continue;  // not installed
    const TFontFacePtr Face = TFontFace::OpenFile(R.FileName, R.FaceIndex);
    const std::vector<uint8_t> Program = Face->FontData(0);
    ASSERT_FALSE(Program.empty());
    uint8_t Status = 255;
    TkvFontProcessor Installed(Desc, Status);
    ASSERT_EQ(Status, fpsOK);
    EXPECT_EQ(Installed.GetFamilyName(), Face->FamilyName());
    TMemoryStream S(Program);
    TkvFontProcessor FromBytes(S, 12, 72, 72, Status);
    ASSERT_EQ(Status, fpsOK);
    TkvPointsList A, B;
    double Ax = 0, Ay = 0, Bx = 0, By = 0;
    bool Eo, Rev;
    ASSERT_EQ(Installed.DecomposeOutlineGlyph(C.Char, 0, "", 12, dkByCode, A, Ax, Ay, Eo, Rev), 0);
    ASSERT_EQ(FromBytes.DecomposeOutlineGlyph(C.Char, 0, "", 12, dkByCode, B, Bx, By, Eo, Rev), 0);
    EXPECT_FALSE(A.empty());
    EXPECT_EQ(A, B);
    EXPECT_EQ(Ax, Bx);
    EXPECT_TRUE(Installed.GetFontBytes() == Program);
    ASSERT_NE(Installed.GetFontStream(), nullptr);
    EXPECT_EQ(Installed.GetFontStream()->GetSize(), int64_t(Program.size()));
    ++Checked;
  }
  if (Checked == 0) GTEST_SKIP() << "none of the faces is installed";
}

}  // namespace
}  // namespace vellumo
