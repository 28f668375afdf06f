// Metafiles that repeat one picture many times, and metafiles whose header holds extreme
// sizes: blends of two pictures drawn in turn keep each picture and its place (a picture
// met again is not decoded anew, and not mistaken for another), and a header frame at the
// ends of the integer range gives sizes in range and a page that plays.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>

#include "export/ExportTestSupport.h"
#include "platform/metafile/metafile_test_util.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

// A bottom-up 24-bit DIB of W x H pixels in one colour (0xRRGGBB).
struct TDib {
  std::vector<uint8_t> Bmi, Bits;
};
TDib SolidDib(int W, int H, uint32_t Rgb) {
  TDib D;
  const int Stride = (W * 3 + 3) & ~3;
  for (int Y = 0; Y < H; ++Y) {
    for (int X = 0; X < W; ++X) {
      D.Bits.push_back(uint8_t(Rgb));
      D.Bits.push_back(uint8_t(Rgb >> 8));
      D.Bits.push_back(uint8_t(Rgb >> 16));
    }
    D.Bits.resize(D.Bits.size() + (Stride - W * 3));
  }
  TEmfWriter B;
  B.U32(40);
  B.I32(W);
  B.I32(H);
  B.U16(1);
  B.U16(24);
  B.Zeros(24);
  D.Bmi = B.Buffer();
  return D;
}

// EMR_ALPHABLEND of D (4 x 4) at (X, Y) with the constant alpha Alpha; or, with Key set,
// EMR_TRANSPARENTBLT with that key colour (0x00BBGGRR).
void Blend(TEmfWriter& W, const TDib& D, int X, int Y, uint32_t Alpha, bool Key = false,
           uint32_t KeyColour = 0) {
  const size_t R = W.BeginRecord(Key ? EMR_TRANSPARENTBLT : EMR_ALPHABLEND);
  W.I32(X), W.I32(Y), W.I32(X + 3), W.I32(Y + 3);
  W.I32(X), W.I32(Y), W.I32(4), W.I32(4), W.U32(Key ? KeyColour : Alpha << 16);
  W.I32(0), W.I32(0);
  W.F32(1), W.F32(0), W.F32(0), W.F32(1), W.F32(0), W.F32(0);
  W.U32(0), W.U32(0), W.U32(108), W.U32(uint32_t(D.Bmi.size()));
  W.U32(108 + uint32_t(D.Bmi.size())), W.U32(uint32_t(D.Bits.size()));
  W.I32(4), W.I32(4);
  W.Bytes(D.Bmi.data(), D.Bmi.size());
  W.Bytes(D.Bits.data(), D.Bits.size());
  W.EndRecord(R);
}

}  // namespace

// Rows of blends alternate between two pictures, and between an opaque and a half
// transparent blend of one: each place shows its own picture as drawn; the PDF keeps one
// image per distinct picture.
TEST(MetafileRepeatedPictures, AlternatingBlendsKeepTheirPictures) {
  const TDib Red = SolidDib(4, 4, 0xFF0000), Blue = SolidDib(4, 4, 0x0000FF);
  TEmfWriter W;
  // Bands of four rows of 4 pixels: red opaque, blue opaque, red at half, red with its
  // colour keyed out.
  for (int Band = 0; Band < 6; ++Band)
    for (int Kind = 0; Kind < 4; ++Kind)
      for (int Col = 0; Col < 50; ++Col)
        Blend(W, Kind == 1 ? Blue : Red, Col * 4, Band * 16 + Kind * 4, Kind == 2 ? 128 : 255,
              Kind == 3, 0x0000FF);
  const std::string Path = ProcessTempPath("alternating_blends");
  const TRendered Page = PlayToPdf(WithRecords(W.Buffer(), 200, 100), Path);
  ASSERT_EQ(Page.Width, 200);
  auto At = [&](int X, int Y) { return Page.At(X, Y); };
  auto Near = [](uint32_t A, uint32_t B) {
    for (int S : {0, 8, 16})
      if (std::abs(int((A >> S) & 0xFF) - int((B >> S) & 0xFF)) > 24) return false;
    return true;
  };
  for (int Band = 0; Band < 6; ++Band)
    for (int X : {2, 98, 198}) {
      const int Y = Band * 16;
      EXPECT_TRUE(Near(At(X, Y + 1), 0xFF0000)) << X << "," << Y;
      EXPECT_TRUE(Near(At(X, Y + 5), 0x0000FF)) << X << "," << Y;
      EXPECT_TRUE(Near(At(X, Y + 9), 0xFF8080)) << X << "," << Y;   // red at half over white
      EXPECT_TRUE(Near(At(X, Y + 13), 0xFFFFFF)) << X << "," << Y;  // keyed out
    }
  const std::string Pdf = Uncompressed(Path + ".pdf");
  EXPECT_LE(CountOf(Pdf, "/Subtype /Image"), 8);
  EXPECT_EQ(CountOf(Pdf, " Do"), 6 * 4 * 50);
}

// A header whose frame and bounds hold the ends of the integer range: the sizes stay in
// range (no overflow) and the page plays without failing.
TEST(MetafileRepeatedPictures, ExtremeHeaderFramesGiveSizesInRange) {
  const TMetafile Base = WithRecords({}, 100, 50);
  for (const std::array<int32_t, 4> Frame :
       {std::array<int32_t, 4>{INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
        {0, 0, INT_MAX, INT_MAX},
        {INT_MIN, 0, 0, INT_MAX}}) {
    std::vector<uint8_t> D = Base.Data();
    std::memcpy(&D[8], Frame.data(), 16);   // bounds
    std::memcpy(&D[24], Frame.data(), 16);  // frame
    TMetafile M;
    M.LoadFromBytes(D.data(), D.size());
    const int64_t W = M.GetMMWidth(), H = M.GetMMHeight();
    EXPECT_LE(std::abs(W), int64_t(1) << 30);
    EXPECT_LE(std::abs(H), int64_t(1) << 30);
    EXPECT_LE(std::abs(int64_t(M.GetWidth())), int64_t(1) << 30);
    TkvPDFEngine E;
    E.SetMeasurementUnit(muPixels);
    E.Preferences.OpenAfterCreate = false;
    E.SetPageSize(100, 50);
    E.FileName = ProcessTempPath("extreme_frame");
    E.BeginDoc();
    E.PlayMetafile(0, 0, M);
    E.EndDoc();
    EXPECT_EQ(PageCount(E.FileName + ".pdf"), 1);
  }
}

}  // namespace vellumo::kvexport
