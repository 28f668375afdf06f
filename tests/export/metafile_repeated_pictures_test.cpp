// Metafiles that repeat one picture many times, and metafiles whose header holds extreme
// sizes: blends of two pictures drawn in turn keep each picture and its place (a picture
// met again is not decoded anew, and not mistaken for another); pictures recorded on every
// page, as a header's are, keep their places and are one image each; and a header frame at
// the ends of the integer range gives sizes in range and a page that plays.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>

#include "export/ExportTestSupport.h"
#include "platform/codecs/JPEGImage.h"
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

// A page recorded as the Word converter records one (pictures drawn through the recording
// canvas: rows of a bitmap, a JPEG passed whole, a picture with alpha blended), played as
// the page of five pages: from the third drawing on, a picture is the resource its record
// became before, placed without being decoded. Every drawing shows its picture in its place
// with white just outside; a picture copied and then xor-ed with itself at one place still
// leaves black (the known picture is decoded when a blit combines with it).
// Where identical pictures are shared, the PDF keeps one image for each picture. Where
// every drawing is an image of its own and pages are written as they end (the Word
// converter's save), each drawing is its own image object, yet each picture is decoded at
// most twice for the whole document (for its first two drawings) and its pixels let go as
// pages are written.
TEST(MetafileRepeatedPictures, PicturesRecordedOnEveryPageKeepTheirPlaces) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdfimages")) GTEST_SKIP() << "poppler-utils missing";
  TBitmap Halves(40, 20, pf24bit), Yellow(30, 30, pf24bit), Green(16, 16, pf24bit);
  for (int Y = 0; Y < 20; ++Y)
    for (int X = 0; X < 40; ++X)
      Halves.SetPixel(X, Y, X < 20 ? TColor(0x0000FF) : TColor(0xFF0000));
  Yellow.Canvas().FillColorRect(TRect(0, 0, 30, 30), TColor(0x00FFFF));
  Green.Canvas().FillColorRect(TRect(0, 0, 16, 16), TColor(0x00FF00));
  // Magenta, opaque on its left half and clear on its right (premultiplied: clear is zero).
  TBitmap Alpha(20, 20, pf32bit);
  for (int Y = 0; Y < 20; ++Y) {
    uint8_t* Row = Alpha.ScanLine(Y);
    for (int X = 0; X < 20; ++X) {
      const uint8_t V = X < 10 ? 255 : 0;
      Row[X * 4] = V, Row[X * 4 + 1] = 0, Row[X * 4 + 2] = V, Row[X * 4 + 3] = V;
    }
  }
  TMemoryStream JpegBytes;
  {
    TJPEGImage J;
    J.Assign(Green);
    J.SaveToStream(JpegBytes);
  }
  struct TPlaced {
    TRect Place;
    uint32_t Left, Right;  // colours at the middle of the left and right halves
  };
  const std::vector<TPlaced> Placed = {
      {TRect(10, 10, 50, 30), 0xFF0000, 0x0000FF},
      {TRect(70, 10, 110, 30), 0xFF0000, 0x0000FF},
      {TRect(130, 10, 210, 50), 0xFF0000, 0x0000FF},
      {TRect(10, 60, 42, 92), 0x00FF00, 0x00FF00},
      {TRect(60, 60, 92, 92), 0x00FF00, 0x00FF00},
      {TRect(110, 60, 130, 80), 0xFF00FF, 0xFFFFFF},
      {TRect(150, 60, 170, 80), 0xFF00FF, 0xFFFFFF},
      {TRect(190, 100, 220, 130), 0x000000, 0x000000},
  };
  TMetafile Page;
  Page.SetWidth(260);
  Page.SetHeight(160);
  {
    TMetafileCanvas C(Page);
    for (int I = 0; I < 3; ++I) C.StretchDraw(Placed[size_t(I)].Place, Halves);
    for (int I = 3; I < 5; ++I)
      C.StretchDrawCompressed(Placed[size_t(I)].Place,
                              static_cast<const uint8_t*>(JpegBytes.Memory()),
                              size_t(JpegBytes.GetSize()), 16, 16, 4 /* BI_JPEG */);
    for (int I = 5; I < 7; ++I) {
      const TRect& R = Placed[size_t(I)].Place;
      C.AlphaBlend(R.Left, R.Top, R.Width(), R.Height(), Alpha, 0, 0, 20, 20, 255, AC_SRC_ALPHA);
    }
    const TRect& X = Placed[7].Place;
    C.StretchBlt(X.Left, X.Top, 30, 30, &Yellow, 0, 0, 30, 30, cmSrcCopy);
    C.StretchBlt(X.Left, X.Top, 30, 30, &Yellow, 0, 0, 30, 30, cmSrcInvert);
  }
  constexpr int kPages = 5;
  struct TRoad {
    const char* What;
    bool Shared;
    // Image objects of each picture (by its size) in the PDF.
    size_t Halves, Jpeg, Alpha;
  };
  const TRoad Roads[] = {
      {"identical pictures shared", true, 1, 1, 1},
      {"every drawing an image of its own, pages written as they end", false, 3 * kPages,
       2 * kPages, 2 * kPages},
  };
  for (const TRoad& Road : Roads) {
    SCOPED_TRACE(Road.What);
    const std::string Path = ProcessTempPath("pictures_every_page");
    std::map<std::string, std::set<const TkvGraphic*>> Decoded;  // by picture size
    bool Released = false;
    {
      TkvPDFEngine E;
      E.SetMeasurementUnit(muPixels);
      E.Preferences.OpenAfterCreate = false;
      E.Preferences.UseImagesAsResources = Road.Shared;
      E.Preferences.ProcessAfterEachPage = !Road.Shared;
      E.SetPageSize(260, 160);
      E.FileName = Path;
      E.BeginDoc();
      for (int P = 0; P < kPages; ++P) {
        if (P > 0) E.NewPage();
        E.PlayMetafile(0, 0, Page);
      }
      for (int32_t I = 0; I < E.ImageResourceCount(); ++I) {
        const TkvGraphic* G = E.GetImageResource(I);
        Decoded[std::to_string(G->Width()) + "x" + std::to_string(G->Height())].insert(G);
        Released = Released || G->Released();
      }
      E.EndDoc();
    }
    for (const char* Size : {"40x20", "16x16", "20x20"}) {
      SCOPED_TRACE(Size);
      EXPECT_GE(Decoded[Size].size(), 1u);
      EXPECT_LE(Decoded[Size].size(), 2u);
    }
    EXPECT_EQ(Released, !Road.Shared);
    auto Near = [](uint32_t A, uint32_t B) {
      for (int S : {0, 8, 16})
        if (std::abs(int((A >> S) & 0xFF) - int((B >> S) & 0xFF)) > 40) return false;
      return true;
    };
    for (int P = 1; P <= kPages; ++P) {
      const TRendered R = RenderPage(Path + ".pdf", P, 96);
      ASSERT_EQ(R.Width, 260);
      for (const TPlaced& Q : Placed) {
        SCOPED_TRACE("page " + std::to_string(P) + " at " + std::to_string(Q.Place.Left) + "," +
                     std::to_string(Q.Place.Top));
        const TRect& B = Q.Place;
        const int W = B.Width(), My = B.Top + B.Height() / 2;
        EXPECT_TRUE(Near(R.At(B.Left + W / 4, My), Q.Left))
            << std::hex << R.At(B.Left + W / 4, My);
        EXPECT_TRUE(Near(R.At(B.Left + 3 * W / 4, My), Q.Right))
            << std::hex << R.At(B.Left + 3 * W / 4, My);
        EXPECT_TRUE(Near(R.At(B.Left + 1, B.Top + 1), Q.Left));
        EXPECT_TRUE(Near(R.At(B.Left - 2, My), 0xFFFFFF));
        EXPECT_TRUE(Near(R.At(B.Right + 1, My), 0xFFFFFF));
        EXPECT_TRUE(Near(R.At(B.Left + W / 4, B.Top - 2), 0xFFFFFF));
        EXPECT_TRUE(Near(R.At(B.Left + W / 4, B.Bottom + 1), 0xFFFFFF));
      }
    }
    // Image objects of each picture (their sizes tell them apart); the xor-ed picture is
    // made for each page.
    const std::string List = Shell(Tool("pdfimages") + " -list " + Quote(Path + ".pdf"));
    std::map<std::string, std::set<std::string>> BySize;
    std::istringstream In(List);
    for (std::string Line; std::getline(In, Line);) {
      std::istringstream Row(Line);
      std::string Pg, Num, Type, W, H, Color, Comp, Bpc, Enc, Interp, Object;
      Row >> Pg >> Num >> Type >> W >> H >> Color >> Comp >> Bpc >> Enc >> Interp >> Object;
      if (Type == "image") BySize[W + "x" + H].insert(Object);
    }
    EXPECT_EQ(BySize["40x20"].size(), Road.Halves) << List;
    EXPECT_EQ(BySize["16x16"].size(), Road.Jpeg) << List;
    EXPECT_EQ(BySize["20x20"].size(), Road.Alpha) << List;
  }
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
