// Black-and-white pictures written with the fax codes the caller asks for, and formats the
// writer has no coder for, judged by pdfimages: the code named and every pixel as drawn.
#include <gtest/gtest.h>

#include "export/ExportTestSupport.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

// Draws a two-colour picture, writes it to a PDF in each format, has pdfimages extract it and
// compares every pixel with BlackAt, the one definition of the picture for both drawing and
// checking. Its pattern mixes short irregular runs with solid rows 41 to 49 and a solid column at
// 150: at Y = 0, X = 1 gives 1 and is black, X = 2 gives 4 and is white.
bool BlackAt(int X, int Y) { return (X * X + 3 * Y) % 7 < 3 || (Y > 40 && Y < 50) || X == 150; }

// The pixels of the first image pdfimages extracts (PBM: 1 is black; PPM: RGB), as
// black flags.
std::vector<bool> ExtractedBlack(const std::string& File, int& W, int& H) {
  std::string Prefix = File + "-img";
  Shell(Tool("pdfimages") + " " + Quote(File) + " " + Quote(Prefix));
  std::vector<uint8_t> B = ReadFileBytes(Prefix + "-000.pbm");
  bool Bits = !B.empty();
  // An empty read means there was no bitmap, so the picture is taken as RGB.
  if (!Bits) B = ReadFileBytes(Prefix + "-000.ppm");
  size_t P = 0;
  auto Token = [&]() {
    while (P < B.size() && std::isspace(B[P])) ++P;
    std::string T;
    while (P < B.size() && !std::isspace(B[P])) T += char(B[P++]);
    return T;
  };
  std::vector<bool> R;
  // Leaves W and H untouched, so the caller's zeros fail its size check before any pixel is
  // indexed.
  if (Token() != (Bits ? "P4" : "P6")) return R;
  W = std::stoi(Token());
  H = std::stoi(Token());
  if (!Bits) Token();
  // Exactly one whitespace byte ends the header; skipping more could swallow pixel data that looks
  // like whitespace.
  ++P;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      if (Bits) {
        // Rows are padded to whole bytes: 203 pixels take 26. X = 10 is in byte 1, bit 5, as the
        // leftmost pixel is the highest bit.
        size_t At = P + size_t(Y) * ((W + 7) / 8) + X / 8;
        R.push_back(At < B.size() && ((B[At] >> (7 - X % 8)) & 1));
      } else {
        size_t At = P + (size_t(Y) * W + X) * 3;
        R.push_back(At < B.size() && B[At] == 0);
      }
    }
  return R;
}

TEST(FaxImages, BlackAndWhitePicturesKeepEveryPixelInTheCodeAskedFor) {
  // A width of 25 bytes and 3 bits exercises the row padding.
  const int W = 203, H = 97;
  TBitmap Source(W, H, pf24bit);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) Source.SetPixel(X, Y, BlackAt(X, Y) ? clBlack : clWhite);
  struct TCase {
    TkvOutputImageFormat Format;
    const char* Encoding;  // pdfimages' "enc" column
    const char* Params;
    bool Told;
  } Cases[] = {
      {ifCCITT3, "ccitt", "/K 0", false},
      {ifCCITT4, "ccitt", "/K -1", false},
      {ifPNG, "image", "", true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Encoding + std::string(" ") + C.Params);
    std::string Path = ProcessTempPath("fax" + std::to_string(int(C.Format)));
    std::vector<std::string> Messages;
    std::string F = WritePdf(
        Path,
        [&](TkvPDFEngine& E) {
          E.ImageSettings.OutputImageFormat = C.Format;
          E.DrawImage(TkvRect{10, 10, 10 + W, 10 + H}, TkvGraphic::FromBitmap(Source));
        },
        300, 200,
        [&](TkvPDFEngine& E) {
          E.OnErrorMessage = [&](const std::string& M) { Messages.push_back(M); };
        });
    const std::string File = Path + ".pdf";
    EXPECT_TRUE(QpdfCheck(File));
    EXPECT_EQ(!Messages.empty(), C.Told);
    // JPEG is lossy and could not keep every pixel.
    EXPECT_EQ(F.find("/DCTDecode"), std::string::npos);
    if (*C.Params) { EXPECT_NE(F.find(C.Params), std::string::npos); }
    std::string List = Shell(Tool("pdfimages") + " -list " + Quote(File));
    EXPECT_NE(List.find(C.Encoding), std::string::npos) << List;
    int EW = 0, EH = 0;
    std::vector<bool> Got = ExtractedBlack(File, EW, EH);
    ASSERT_EQ(EW, W);
    ASSERT_EQ(EH, H);
    int Wrong = 0;
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) Wrong += Got[size_t(Y) * W + X] != BlackAt(X, Y);
    EXPECT_EQ(Wrong, 0);
  }
}

}  // namespace
}  // namespace vellumo::kvexport
