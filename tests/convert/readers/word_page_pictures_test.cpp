// Raster pictures of Word-family pages are decoded once a document: the cache gives the one
// bitmap for the same picture bytes and nothing for data that is no picture, and pages drawn
// through it record exactly what they record when every picture is decoded again.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "convert/readers/common/kvmWordStorePage.h"
#include "convert/readers/rtf/kvmRTFDocument.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

// A PNG file of W x H pixels in two colours, the left half AColor.
std::string Png(int W, int H, TColor AColor) {
  TBitmap B(W, H, pf32bit);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) B.SetPixel(X, Y, X < W / 2 ? AColor : clWhite);
  TMemoryStream S;
  TPngImage::SaveBitmapToStream(B, S);
  return S.DataString();
}

std::string Hex(const std::string& ABytes) {
  std::string R;
  char H[3];
  for (unsigned char C : ABytes) {
    std::snprintf(H, sizeof H, "%02x", C);
    R += H;
  }
  return R;
}

TEST(WordPagePictures, OneBitmapForTheSameBytes) {
  const std::string A = Png(40, 30, clRed), B = Png(20, 10, clBlue);
  TkvDecodedPictures Cache;
  struct TCase {
    const char* Name;
    std::string Bytes;
    int W, H;  // 0: no picture
  } Cases[] = {{"first picture", A, 40, 30},
               {"second picture", B, 20, 10},
               {"not a picture", "plain words, no picture", 0, 0},
               {"a picture cut short", A.substr(0, A.size() / 2), 0, 0}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBitmap* First = Cache.Find(C.Bytes);
    if (C.W == 0) {
      EXPECT_EQ(First, nullptr);
      EXPECT_EQ(Cache.Find(C.Bytes), nullptr);
      continue;
    }
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->GetWidth(), C.W);
    EXPECT_EQ(First->GetHeight(), C.H);
    EXPECT_EQ(First->GetPixel(1, 1), C.Bytes == A ? clRed : clBlue);
    EXPECT_EQ(First->GetPixel(C.W - 1, C.H - 1), clWhite);
    // Asked again, by other bytes of the same value: the same bitmap.
    const std::string Copy(C.Bytes.begin(), C.Bytes.end());
    EXPECT_EQ(Cache.Find(Copy), First);
  }
  EXPECT_NE(Cache.Find(A), Cache.Find(B));
  Cache.Clear();
  TBitmap* Again = Cache.Find(A);
  ASSERT_NE(Again, nullptr);
  EXPECT_EQ(Again->GetWidth(), 40);
}

// A document showing one picture on each of three pages: every page records the same
// drawing through the document's cache as with each picture decoded at its draw, unturned
// (the metafile's bytes) and turned (the pixels).
TEST(WordPagePictures, PagesDrawAsWithoutTheCache) {
  const std::string Pict =
      "{\\pict\\pngblip\\picw40\\pich30\\picwgoal1200\\pichgoal900 " + Hex(Png(40, 30, clRed)) + "}";
  TTempDir Dir;
  std::ofstream(Dir / "p.rtf", std::ios::binary)
      << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\fs24 One " << Pict
      << "\\page\\par Two " << Pict << "\\page\\par Three " << Pict << "\\par}";
  TkvmRTFDocument D;
  D.LoadFromFile(Dir / "p.rtf", "");
  ASSERT_EQ(D.GetPageCount(), 3);
  const TkvWordPageStore& Store = *D.RTFHandler().PageStore();
  for (int32_t I = 1; I <= 3; ++I) {
    SCOPED_TRACE(I);
    auto* Page = dynamic_cast<TkvBasePage*>(D.GetPage(I));
    ASSERT_NE(Page, nullptr);
    const int32_t W = Store.Page(I - 1).Width, H = Store.Page(I - 1).Height;
    auto Record = [&](bool ACached) {
      TMetafile M;
      M.SetWidth(W);
      M.SetHeight(H);
      {
        TMetafileCanvas C(M);
        if (ACached)
          Page->Draw(C, W, H, 96, 96, 0);
        else
          DrawStorePageTurned(Store, I - 1, C, W, H, 0);
        C.Close();
      }
      return M.Data();
    };
    const std::vector<uint8_t> Cached = Record(true), Plain = Record(false);
    // The picture is drawn (a bitmap record beyond the text), and drawn alike.
    EXPECT_GT(Plain.size(), size_t(40 * 30 * 3));
    EXPECT_EQ(Cached, Plain);
    TBitmap A(H, W, pf32bit), B(H, W, pf32bit);
    Page->Draw(A.Canvas(), H, W, 96, 96, 90);
    DrawStorePageTurned(Store, I - 1, B.Canvas(), H, W, 90);
    size_t Red = 0, Differ = 0;
    for (int Y = 0; Y < W; ++Y)
      for (int X = 0; X < H; ++X) {
        Red += A.GetPixel(X, Y) == clRed;
        Differ += A.GetPixel(X, Y) != B.GetPixel(X, Y);
      }
    EXPECT_GT(Red, 100u);
    EXPECT_EQ(Differ, 0u);
  }
}

}  // namespace
}  // namespace vellumo::kvconv
