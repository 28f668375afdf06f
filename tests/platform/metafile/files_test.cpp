// Metafiles made by another program: LibreOffice Draw exports a drawing the test writes
// as SVG (shapes, text, a gradient, a bitmap) to EMF and WMF, and converts each of those
// files to PNG; our player must draw each file close to LibreOffice's picture of it.
#include <gtest/gtest.h>

#include <fstream>

#include "metafile_test_util.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafilePlayer.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

std::string Base64(const std::vector<uint8_t>& D) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  for (size_t I = 0; I < D.size(); I += 3) {
    uint32_t V = uint32_t(D[I]) << 16 | (I + 1 < D.size() ? uint32_t(D[I + 1]) << 8 : 0) |
                 (I + 2 < D.size() ? D[I + 2] : 0);
    Out += A[(V >> 18) & 63];
    Out += A[(V >> 12) & 63];
    Out += I + 1 < D.size() ? A[(V >> 6) & 63] : '=';
    Out += I + 2 < D.size() ? A[V & 63] : '=';
  }
  return Out;
}

// A 4x4 bitmap of red, green, blue and black quarters, as a BMP file.
std::string QuartersBmp() {
  TBitmap B(4, 4, pf24bit);
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 4; ++X) B.SetPixel(X, Y, Y < 2 ? (X < 2 ? clRed : clLime) : (X < 2 ? clBlue : clBlack));
  TMemoryStream S;
  B.SaveToStream(S);
  std::vector<uint8_t> D(size_t(S.GetSize()));
  S.SetPosition(0);
  S.ReadBuffer(D.data(), S.GetSize());
  return Base64(D);
}

void WriteSvg(const std::string& File) {
  std::ofstream S(File);
  S << R"SVG(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="320" height="240" viewBox="0 0 320 240">
  <defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff"/></linearGradient></defs>
  <rect x="0" y="0" width="320" height="240" fill="#ffffff" stroke="#000000" stroke-width="2"/>
  <rect x="20" y="20" width="120" height="80" fill="#ffd700" stroke="#000080" stroke-width="4"/>
  <ellipse cx="230" cy="60" rx="60" ry="40" fill="#228b22"/>
  <rect x="20" y="130" width="140" height="50" fill="url(#g)"/>
  <polygon points="200,130 300,130 250,220" fill="#8b008b"/>
  <image x="170" y="180" width="40" height="40" xlink:href="data:image/bmp;base64,)SVG"
    << QuartersBmp() << R"SVG("/>
  <text x="20" y="225" font-family="Liberation Sans" font-size="28" fill="#000000">Metafile</text>
</svg>
)SVG";
}

// Plays the file into a picture the size of LibreOffice's picture of it (Png) and compares.
void CompareWithLibreOffice(const std::string& File, const std::string& Png, const char* What) {
  SCOPED_TRACE(What);
  ASSERT_FALSE(Png.empty()) << "LibreOffice did not convert " << File;
  TBitmap Page;
  LoadPicture(Png, Page);
  TMetafile M;
  M.LoadFromFile(File);
  ASSERT_GT(M.GetWidth(), 0);
  // Both draw the picture in its own size at 96 pixels per inch.
  int W = M.GetWidth(), H = M.GetHeight();
  TBitmap Ours(W, H, pf32bit);
  Ours.Canvas().FillColorRect(Rect(0, 0, W, H), clWhite);
  TPlayResult R = PlayMetafile(M, Ours.Canvas(), Rect(0, 0, W, H));
  EXPECT_EQ(R.Skipped, 0u);
  auto Theirs = AlignTo(Page, Ours);
  if (std::getenv("VELLUMO_DUMP")) {
    Ours.SaveToFile(std::string(std::getenv("VELLUMO_DUMP")) + "_" + What + ".bmp");
    Theirs->SaveToFile(std::string(std::getenv("VELLUMO_DUMP")) + "_" + What + "_theirs.bmp");
  }
  EXPECT_LT(MeanDiff(*Theirs, Ours), 8);
  EXPECT_LT(BlockDiff(*Theirs, Ours, 16), 60);
}

}  // namespace

TEST(MetafileFiles, LibreOfficeEmfAndWmfPlayAsLibreOfficeDrawsThem) {
  if (!HaveSoffice()) GTEST_SKIP() << "soffice (LibreOffice) is not installed; scripts/install-deps.sh installs it";
  TTempDir Dir;
  std::string Svg = Dir.File("drawing.svg");
  WriteSvg(Svg);
  std::string Emf = ConvertWithSoffice(Dir, Svg, "emf");
  std::string Wmf = ConvertWithSoffice(Dir, Svg, "wmf");
  ASSERT_FALSE(Emf.empty());
  ASSERT_FALSE(Wmf.empty());
  // Copies outside the output folder, so that converting them again does not overwrite.
  std::filesystem::copy_file(Emf, Dir.File("theirs_emf.emf"));
  std::filesystem::copy_file(Wmf, Dir.File("theirs_wmf.wmf"));
  // Both pictures in one LibreOffice start.
  const std::vector<std::string> Pngs =
      ConvertAllWithSoffice(Dir, {Dir.File("theirs_emf.emf"), Dir.File("theirs_wmf.wmf")}, "png");
  CompareWithLibreOffice(Dir.File("theirs_emf.emf"), Pngs[0], "emf");
  CompareWithLibreOffice(Dir.File("theirs_wmf.wmf"), Pngs[1], "wmf");
  TMetafile W;
  W.LoadFromFile(Dir.File("theirs_wmf.wmf"));
  EXPECT_TRUE(W.GetFromWmf());
  EXPECT_EQ(W.Records().front().Type, EMR_HEADER);
  EXPECT_EQ(W.Records().back().Type, EMR_EOF);
}
