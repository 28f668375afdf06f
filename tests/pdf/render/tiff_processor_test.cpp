// The TIFF writer of page images: single pages with their resolution, multi-page
// files written page by page into a file or a stream (read back by our codec and
// by tiffinfo), and every write checked: a failing target raises and leaves no
// half-written file; no temporary files are made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "pdf/render/TiffProcessor.h"
#include "platform/codecs/CodecErrors.h"
#include "platform/codecs/TIFFImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// A BMP picture W x H filled with Color, in a memory stream at position 0.
std::unique_ptr<TMemoryStream> BmpStream(int W, int H, TColor Color, TPixelFormat F = pf24bit) {
  TBitmap B(W, H, pf24bit);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) B.SetPixel(X, Y, X < W / 2 ? Color : clWhite);
  if (F != pf24bit) B.SetPixelFormat(F);
  auto M = std::make_unique<TMemoryStream>();
  B.SaveToStream(*M);
  M->SetPosition(0);
  return M;
}

int Count(const std::string& Text, const std::string& What) {
  int N = 0;
  for (size_t P = 0; (P = Text.find(What, P)) != std::string::npos; P += What.size()) ++N;
  return N;
}

// A stream that refuses to take more than Limit bytes.
class TFullStream : public TMemoryStream {
 public:
  explicit TFullStream(int64_t Limit) : FLimit(Limit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (GetPosition() + Count > FLimit) return 0;
    return TMemoryStream::Write(Buffer, Count);
  }

 private:
  int64_t FLimit;
};

TEST(TiffProcessor, MultiPageFileHasEveryPageWithItsResolution) {
  TTempDir Tmp;
  // Temporary files would go to TMPDIR: point it at a folder that must stay empty.
  const std::string TmpEnv = Tmp / "tmp";
  fs::create_directories(TmpEnv);
  const char* OldTmp = std::getenv("TMPDIR");
  const std::string Saved = OldTmp ? OldTmp : "";
  setenv("TMPDIR", TmpEnv.c_str(), 1);
  const std::string Out = Tmp / "pages.tiff";
  TkvTiffProcessor P;
  P.InitialiseTiff();
  const int Pages[] = {1, 5, 9};
  const int Sizes[][2] = {{40, 30}, {50, 20}, {16, 16}};
  for (int I = 0; I < 3; ++I) {
    auto S = BmpStream(Sizes[I][0], Sizes[I][1], I == 1 ? clRed : clBlue);
    P.CreateMultiPageTiff(*S, Out, I, Pages[I], 150, 300);
  }
  P.SaveMultiPageTiff();
  if (OldTmp)
    setenv("TMPDIR", Saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_TRUE(fs::is_empty(TmpEnv));
  EXPECT_EQ(std::distance(fs::directory_iterator(Tmp.Path()), fs::directory_iterator()), 2);

  TTIFFImage T;
  T.LoadFromFile(Out);
  ASSERT_EQ(T.GetPageCount(), 3);
  for (int I = 0; I < 3; ++I) {
    EXPECT_EQ(T.GetPageWidth(I), Sizes[I][0]);
    EXPECT_EQ(T.GetPageHeight(I), Sizes[I][1]);
    EXPECT_DOUBLE_EQ(T.GetPageXDPI(I), 150);
    EXPECT_DOUBLE_EQ(T.GetPageYDPI(I), 300);
  }
  TBitmap B;
  T.PageToBitmap(1, B);
  EXPECT_EQ(B.GetPixel(0, 0), clRed);
  EXPECT_EQ(B.GetPixel(49, 0), clWhite);

  if (!HaveTool("tiffinfo")) GTEST_SKIP() << "tiffinfo (libtiff-tools) not installed";
  const std::string Info = Shell(Tool("tiffinfo") + " " + Quote(Out) + " 2>&1");
  EXPECT_EQ(Count(Info, "TIFF Directory at offset"), 3) << Info;
  EXPECT_EQ(Count(Info, "Resolution: 150, 300 pixels/inch"), 3) << Info;
  EXPECT_EQ(Info.find("Error"), std::string::npos) << Info;
}

TEST(TiffProcessor, StreamAndFileWritesGiveTheSameBytes) {
  TTempDir Tmp;
  TkvTiffProcessor P;
  P.InitialiseTiff();
  // Single page, DPIX 150 and DPIY 300.
  auto S = BmpStream(33, 21, clGreen);
  P.CreateSinglePageTiff(*S, Tmp / "one.tif", 150, 300);
  S->SetPosition(0);
  TMemoryStream M;
  P.CreateSinglePageTiff(*S, M, 150, 300);
  EXPECT_EQ(M.Bytes(), ReadFileBytes(Tmp / "one.tif"));
  TTIFFImage T;
  T.LoadFromFile(Tmp / "one.tif");
  ASSERT_EQ(T.GetPageCount(), 1);
  EXPECT_DOUBLE_EQ(T.GetPageXDPI(0), 150);
  EXPECT_DOUBLE_EQ(T.GetPageYDPI(0), 300);

  // Multi page into a stream that already holds bytes: the TIFF follows them.
  TMemoryStream Multi;
  Multi.WriteString("head");
  for (int I = 0; I < 2; ++I) {
    auto Page = BmpStream(10 + I, 10, clBlack, pf1bit);
    P.CreateMultiPageTiff(*Page, Multi, I, I + 1, 200, 200);
  }
  P.SaveMultiPageTiff();
  EXPECT_FALSE(P.MultiPageOpen());
  for (int I = 0; I < 2; ++I) {
    auto Page = BmpStream(10 + I, 10, clBlack, pf1bit);
    P.CreateMultiPageTiff(*Page, Tmp / "multi.tif", I, I + 1, 200, 200);
  }
  // Starting another file finishes the one open.
  auto Again = BmpStream(8, 8, clBlack);
  TMemoryStream Other;
  P.CreateMultiPageTiff(*Again, Other, 0, 1, 72, 72);
  P.SaveMultiPageTiff();
  TTIFFImage Back;
  Back.LoadFromFile(Tmp / "multi.tif");
  EXPECT_EQ(Back.GetPageCount(), 2);
  const std::vector<uint8_t> FileBytes = ReadFileBytes(Tmp / "multi.tif");
  ASSERT_EQ(Multi.GetSize(), int64_t(FileBytes.size()) + 4);
  EXPECT_TRUE(std::equal(FileBytes.begin(), FileBytes.end(), Multi.Bytes().begin() + 4));
}

TEST(TiffProcessor, FailuresAreRaisedAndLeaveNoPartialFile) {
  TTempDir Tmp;
  TkvTiffProcessor P;
  P.InitialiseTiff();
  auto S = BmpStream(64, 64, clRed);
  // A page appended before any first page.
  EXPECT_THROW(P.CreateMultiPageTiff(*S, Tmp / "x.tif", 1, 2, 96, 96), ETIFFError);
  EXPECT_FALSE(fs::exists(Tmp / "x.tif"));
  // A folder that does not exist.
  S->SetPosition(0);
  EXPECT_THROW(P.CreateSinglePageTiff(*S, Tmp / "no/such.tif", 96, 96), EFCreateError);
  // A target that fills up: single page and multi page.
  S->SetPosition(0);
  TFullStream Full(100);
  EXPECT_THROW(P.CreateSinglePageTiff(*S, Full, 96, 96), ETIFFError);
  S->SetPosition(0);
  TFullStream Full2(100);
  EXPECT_THROW(P.CreateMultiPageTiff(*S, Full2, 0, 1, 96, 96), ETIFFError);
  EXPECT_FALSE(P.MultiPageOpen());
  // Data that are no picture.
  TMemoryStream Junk;
  Junk.WriteString("not a picture at all");
  Junk.SetPosition(0);
  EXPECT_THROW(P.CreateSinglePageTiff(Junk, Tmp / "junk.tif", 96, 96), EInvalidGraphic);
  EXPECT_FALSE(fs::exists(Tmp / "junk.tif"));
  // Nothing to finish is no error.
  EXPECT_NO_THROW(P.SaveMultiPageTiff());
}

}  // namespace
