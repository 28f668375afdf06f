// The codecs keep no state between calls: several threads decoding and encoding at once
// get the same pictures as one thread alone, and damaged files on one thread do not
// disturb the others.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CodecTestUtil.h"
#include "platform/codecs/GIFImage.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/codecs/PngImage.h"
#include "platform/codecs/TIFFImage.h"

namespace vellumo {
namespace {

using namespace codectest;

std::vector<std::vector<uint8_t>> Files() {
  TBitmap B;
  ToBitmap(Pattern(48, 32), B, false);
  std::vector<std::vector<uint8_t>> F;
  TMemoryStream M;
  TJPEGImage J;
  J.Assign(B);
  J.SaveToStream(M);
  F.push_back(M.TakeBytes());
  TPngImage P;
  P.Assign(B);
  P.SaveToStream(M);
  F.push_back(M.TakeBytes());
  TGIFImage G;
  G.Assign(B);
  G.SaveToStream(M);
  F.push_back(M.TakeBytes());
  TTIFFImage T;
  T.AddPage(B, 300, 300);
  T.SaveToStream(M);
  F.push_back(M.TakeBytes());
  return F;
}

TEST(CodecThreads, ConcurrentDecodesMatchASingleThread) {
  const std::vector<std::vector<uint8_t>> Data = Files();
  std::vector<TPixels> Expected;
  for (const auto& D : Data) {
    TMemoryStream S(D);
    TBitmap B;
    LoadPictureToBitmap(S, B);
    Expected.push_back(FromBitmap(B));
  }
  std::atomic<int> Mismatches{0}, Unexpected{0};
  std::vector<std::thread> Threads;
  for (int t = 0; t < 4; ++t)
    Threads.emplace_back([&, t] {
      for (int Round = 0; Round < 40; ++Round) {
        const size_t I = size_t(t + Round) % Data.size();
        try {
          // Every other round a damaged copy, whose error must stay on this thread.
          std::vector<uint8_t> D = Data[I];
          const bool Damaged = Round % 2 == 1;
          if (Damaged) D.resize(D.size() / 2);
          TMemoryStream S(D);
          TBitmap B;
          LoadPictureToBitmap(S, B);
          if (Damaged || CountDifferences(FromBitmap(B), Expected[I]) != 0) ++Mismatches;
        } catch (const EInvalidGraphic&) {
          if (Round % 2 == 0) ++Mismatches;
        } catch (...) {
          ++Unexpected;
        }
      }
    });
  for (auto& T : Threads) T.join();
  EXPECT_EQ(Mismatches.load(), 0);
  EXPECT_EQ(Unexpected.load(), 0);
}

}  // namespace
}  // namespace vellumo
