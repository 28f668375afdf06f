// GIF pictures as the HTML engine shows them: a plain, an interlaced, a transparent and
// an animated GIF (its first frame) decode to the pixels ImageMagick gives for them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "html/model/Images.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::testsupport;

namespace {

std::string ReadAll(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(HtmlGifPictures, DecodeToImageMagicksPixels) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TTempDir Dir;
  const std::string D = Dir.Path();
  struct TCase {
    const char* Name;
    const char* Make;  // ImageMagick arguments before the output name
    bool Transparent;
  } Cases[] = {
      {"plain.gif", "-size 37x23 gradient:red-blue", false},
      {"interlaced.gif", "-seed 5 -size 41x29 plasma:fractal -interlace GIF", false},  // seeded before it is drawn
      {"transparent.gif",
       "-size 30x20 xc:white -fill green -draw 'rectangle 5,5 20,14' -transparent white", true},
      {"animated.gif",
       "-delay 10 -size 25x15 xc:yellow -size 25x15 xc:purple -size 25x15 xc:black -loop 0", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = D + "/" + C.Name;
    ASSERT_TRUE(RunQuiet("convert " + std::string(C.Make) + " " + Quote(File)));
    // ImageMagick's pixels of the first frame, straight RGBA.
    const std::string Raw = D + "/expected.rgba";
    ASSERT_TRUE(RunQuiet("convert " + Quote(File + "[0]") + " -depth 8 rgba:" + Quote(Raw)));
    const std::string Want = ReadAll(Raw);
    std::unique_ptr<TCachedPicture> P =
        DecodePicture(ReadAll(File), TStringBitmapList::MaxPicturePixels);
    ASSERT_TRUE(P);
    TBitmap& B = *P->Bitmap;
    ASSERT_EQ(size_t(B.GetWidth()) * B.GetHeight() * 4, Want.size());
    EXPECT_EQ(P->Alpha, C.Transparent);
    int Bad = 0;
    const int Bpp = B.GetPixelFormat() == pf32bit ? 4 : 3;
    for (int Y = 0; Y < B.GetHeight(); ++Y) {
      const uint8_t* Row = B.ScanLine(Y);
      for (int X = 0; X < B.GetWidth(); ++X) {
        const uint8_t* Px = Row + X * Bpp;  // B G R (A), premultiplied when transparent
        const uint8_t* W =
            reinterpret_cast<const uint8_t*>(Want.data()) + (size_t(Y) * B.GetWidth() + X) * 4;
        int A = Bpp == 4 ? Px[3] : 255;
        bool Same = A == W[3];
        for (int K = 0; K < 3 && Same; ++K) {
          int Expect = (W[K] * W[3] + 127) / 255;
          Same = std::abs(int(Px[2 - K]) - Expect) <= 1;
        }
        if (!Same) ++Bad;
      }
    }
    EXPECT_EQ(Bad, 0);
  }
}
