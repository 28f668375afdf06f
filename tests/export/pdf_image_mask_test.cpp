// Pictures drawn through a mask (EncodeImagewithImageMask): one image XObject whose /Mask
// is a 1-bit stencil, placed once; what lies below shows where the mask is white.
#include <gtest/gtest.h>

#include "export/ExportTestSupport.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

bool Near(uint32_t A, uint32_t B, int Tol = 40) {
  for (int S = 0; S < 24; S += 8)
    if (std::abs(int((A >> S) & 255) - int((B >> S) & 255)) > Tol) return false;
  return true;
}

// A BMP of W x H pixels: Left's colour in the left half, Right's in the right half.
void TwoHalves(TMemoryStream& Out, int W, int H, TColor Left, TColor Right) {
  TBitmap B(W, H, pf24bit);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) B.SetPixel(X, Y, X < W / 2 ? Left : Right);
  B.SaveToStream(Out);
}

TEST(ImageMask, MaskedPictureShowsWhatLiesBelowWhereTheMaskIsWhite) {
  struct Case {
    const char* Name;
    bool Rect;  // the rectangle form, else the X, Y form
    bool Encrypt;
    TkvPDFVersion Version;
    TkvOutputImageFormat Format;
  };
  for (const Case& C :
       {Case{"rect", true, false, PDF_VER14, ifJPEG}, Case{"xy", false, false, PDF_VER14, ifBMP},
        Case{"encrypted", true, true, PDF_VER14, ifBMP},
        Case{"pdfa1b", true, false, PDFA_VER1B, ifJPEG}}) {
    SCOPED_TRACE(C.Name);
    std::string Path = ProcessTempPath(std::string("mask-") + C.Name);
    std::string F = WritePdf(
        Path,
        [&](TkvPDFEngine& E) {
          E.Pen.SetStyle(psClear);
          E.Brush.SetColor(clBlue);
          E.Rectangle(0, 0, 400, 300, true);
          E.ImageSettings.OutputImageFormat = C.Format;
          E.ImageSettings.Stretch = true;  // the rectangle form fills its rectangle
          TMemoryStream Source, Mask;
          TwoHalves(Source, 80, 40, clRed, clRed);
          TwoHalves(Mask, 80, 40, clBlack, clWhite);
          Source.SetPosition(Source.GetSize());  // both are read from their start
          if (C.Rect)
            E.EncodeImagewithImageMask(TkvRect{100, 100, 260, 180}, Source, Mask);
          else
            E.EncodeImagewithImageMask(100, 100, Source, Mask);
        },
        400, 300,
        [&](TkvPDFEngine& E) {
          E.PDFVersion = C.Version;
          E.Encryption.Enabled = C.Encrypt;
          E.Encryption.OwnerPassword = "o";
        });
    const std::string File = Path + ".pdf";
    std::string Out;
    EXPECT_TRUE(QpdfCheck(File, &Out)) << Out;
    const std::string Q = Uncompressed(File);
    EXPECT_EQ(CountOf(Q, "/ImageMask true"), 1);
    EXPECT_EQ(CountOf(Q, "/Mask "), 1);
    EXPECT_EQ(CountOf(Q, " Do"), 1);  // the mask itself is never placed
    TRendered R = RenderPage(File, 1, 96);
    ASSERT_EQ(R.Width, 400);
    const int W = C.Rect ? 160 : 80, H = C.Rect ? 80 : 40;
    const int MidY = 100 + H / 2;
    EXPECT_TRUE(Near(R.At(100 + W / 4, MidY), 0xFF0000)) << std::hex << R.At(100 + W / 4, MidY);
    EXPECT_TRUE(Near(R.At(100 + 3 * W / 4, MidY), 0x0000FF))
        << std::hex << R.At(100 + 3 * W / 4, MidY);
    EXPECT_TRUE(Near(R.At(50, 50), 0x0000FF));
  }
}

TEST(ImageMask, BadPictureDataRaiseAndRecordNothing) {
  std::string Path = ProcessTempPath("mask-bad");
  WritePdf(Path, [](TkvPDFEngine& E) {
    TMemoryStream Source, Junk;
    TwoHalves(Source, 8, 8, clRed, clRed);
    Junk.WriteBuffer("not a picture", 13);
    EXPECT_THROW(E.EncodeImagewithImageMask(TkvRect{0, 0, 50, 50}, Source, Junk), Exception);
    EXPECT_THROW(E.EncodeImagewithImageMask(10, 10, Junk, Source), Exception);
  });
  EXPECT_EQ(CountOf(Uncompressed(Path + ".pdf"), "/Subtype /Image"), 0);
  // Outside a document nothing is recorded and nothing raised.
  TkvPDFEngine E;
  TMemoryStream A, B;
  TwoHalves(A, 8, 8, clRed, clRed);
  TwoHalves(B, 8, 8, clBlack, clWhite);
  E.EncodeImagewithImageMask(0, 0, A, B);
  EXPECT_EQ(E.ImageResourceCount(), 0);
}

}  // namespace
}  // namespace vellumo::kvexport
