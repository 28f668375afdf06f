/*
 * Exercises the streams that sit on top of another stream: a counted view, filter streams with a
 * decoder and an encoder, and an end-of-data stream that lets undecoded bytes through. Small
 * in-memory sources feed an upper-casing decoder, and a doubling encoder writes back into the same
 * source, so a result shows which route a byte took. Reads on a view or filter move the shared
 * inner stream, so the order of the checks inside a test matters. The ownership tests count
 * destructions of the lowest stream to see who held the last reference.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pdf/core/streams/EmbededStream.h"
#include "pdf/core/streams/FilterStream.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/StreamExceptions.h"

using namespace vellumo;

namespace {

// The result carries one reference, which the caller must adopt or hand to an owning filter. The
// last argument makes the stream own its buffer.
TkvMemoryStream* MemOver(const std::string& S) {
  return new TkvMemoryStream(new TMemoryStream(std::vector<uint8_t>(S.begin(), S.end())), 0, 0,
                             false, true);
}

// Finding the end costs one extra GetChar, which the size check on the unlimited view depends on.
std::string Drain(TkvStream& S) {
  std::string out;
  for (int32_t c = S.GetChar(); c >= 0; c = S.GetChar()) out.push_back(static_cast<char>(c));
  return out;
}

// A memory stream that records its destruction.
class TTrackedStream : public TkvMemoryStream {
 public:
  // Destroyed must outlive the stream, because the destructor writes through it.
  TTrackedStream(const std::string& S, int* Destroyed)
      : TkvMemoryStream(new TMemoryStream(std::vector<uint8_t>(S.begin(), S.end())), 0, 0, false,
                        true),
        FDestroyed(Destroyed) {}
  // Counting instead of setting a flag lets a double destruction show up as 2.
  ~TTrackedStream() override { ++*FDestroyed; }

 private:
  int* FDestroyed;
};

// A decoder that upper-cases its source, the way a real filter decodes.
class TUpperDecoder : public TkvDecode {
 public:
  // Keeps a plain pointer without taking a reference, so the source has to live until this
  // destructor has closed it.
  explicit TUpperDecoder(TkvStream* Source) : FSource(Source) {}
  // Touches its source on the way out: the filter stream must free it first.
  ~TUpperDecoder() override { FSource->Close(); }
  int32_t LookChar() override { return Up(FSource->LookChar()); }
  int32_t GetChar() override { return Up(FSource->GetChar()); }
  int64_t GetPosition() override { return FSource->GetPosition(); }
  // Bypasses Up, so a raw read gives 'b' where GetChar would give 'B', yet both advance the same
  // source.
  int32_t ReadRawChar() override { return FSource->GetChar(); }
  void Reset() override { FSource->Reset(); }
  bool CheckPassword(TkvEncryptionSettings*, const std::string& Password) override {
    return Password == "secret";
  }

 private:
  // 'a' is 97 and becomes 65, 'A'; the end mark -1 lies outside the range and passes through
  // unchanged.
  static int32_t Up(int32_t C) { return C >= 'a' && C <= 'z' ? C - 32 : C; }
  TkvStream* FSource;
};

// An encoder that writes its input twice into its destination.
class TDoubleEncoder : public TkvEncode {
 public:
  explicit TDoubleEncoder(TkvStream* Dest) : FDest(Dest) {}
  // Reports the input size, not the bytes stored: writing "xy" returns 2 while the destination
  // receives "xyxy".
  int32_t Write(const void* Buffer, int32_t Count) override {
    FDest->Write(Buffer, Count);
    FDest->Write(Buffer, Count);
    return Count;
  }

 private:
  TkvStream* FDest;
};

class TUpperStream : public TkvFilterStream {
 public:
  // The base constructor must have set FStream before the two stages are built on it, so they are
  // created in the body.
  TUpperStream(TkvStream* Source, bool Owned) : TkvFilterStream(Source, Owned) {
    FDecoder = std::make_unique<TUpperDecoder>(FStream);
    FEncoder = std::make_unique<TDoubleEncoder>(FStream);
  }
  TkvStreamType GetType() override { return stFlate; }
};

// Leaves FDecoder and FEncoder unset, to reach the base class's behaviour without them.
class TBareStream : public TkvFilterStream {
 public:
  using TkvFilterStream::TkvFilterStream;
  TkvStreamType GetType() override { return stJBIG2; }
};

}  // namespace

// --- bounded view ---

TEST(KitEmbededStream, LimitedViewCountsDown) {
  auto src = TkvStreamRef<>::Adopt(MemOver("abcdef"));
  TkvEmbededStream v(src.Get(), 3, true);
  EXPECT_EQ(v.GetType(), stWeird);
  // The first size is taken before any read and the others after a successful one, so three bytes
  // give four entries.
  std::vector<int64_t> sizes{v.GetSize()};
  std::string got;
  for (int32_t c = v.GetChar(); c >= 0; c = v.GetChar()) {
    got.push_back(static_cast<char>(c));
    sizes.push_back(v.GetSize());
  }
  EXPECT_EQ(got, "abc");
  EXPECT_EQ(sizes, (std::vector<int64_t>{3, 2, 1, 0}));
  EXPECT_EQ(v.LookChar(), -1);
  EXPECT_EQ(src->GetChar(), 'd');  // the inner stream moved only by the reads
}

TEST(KitEmbededStream, EmptyAndUnlimitedViews) {
  auto src = TkvStreamRef<>::Adopt(MemOver("xyz"));
  // The views share src, so the limited ones must consume nothing, or 'x' would be gone when the
  // unlimited view looks.
  TkvEmbededStream empty(src.Get(), 0, true);
  EXPECT_EQ(empty.LookChar(), -1);
  EXPECT_EQ(empty.GetChar(), -1);
  TkvEmbededStream negative(src.Get(), -4, true);
  EXPECT_EQ(negative.GetChar(), -1);

  TkvEmbededStream all(src.Get(), 0, false);
  EXPECT_EQ(all.LookChar(), 'x');
  EXPECT_EQ(Drain(all), "xyz");
  EXPECT_EQ(all.GetSize(), -4);  // counted down also when unlimited (3 bytes and the final -1)
}

TEST(KitEmbededStream, BlockReadsAndPositioningDoNothing) {
  auto src = TkvStreamRef<>::Adopt(MemOver("hello\nworld"));
  {
    // The limit of 20 exceeds the 11 bytes available, so the zero results below do not come from
    // an exhausted view.
    TkvEmbededStream v(src.Get(), 20, true);
    char buf[8] = {};
    EXPECT_EQ(v.Read(static_cast<void*>(buf), 8), 0);
    std::string s(4, '#');
    EXPECT_EQ(v.Read(s, 4), 0);
    EXPECT_EQ(v.Write(std::string("zz")), 0);
    EXPECT_EQ(v.MakeSubStream(0, 1, true), nullptr);
    EXPECT_EQ(v.GetStart(), 0);
    v.SetPosition(5, soBeginning);
    v.Reset();
    EXPECT_EQ(v.GetPosition(), 0);
    // Line reading goes byte by byte and works.
    EXPECT_EQ(v.ReadLine(buf, 8), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
  }  // destroying the view leaves the inner stream alone
  EXPECT_EQ(src->RefCount(), 1);
  EXPECT_EQ(src->GetChar(), 'w');  // the LF ended the line and was consumed
}

// --- decoder and encoder bases ---

TEST(KitDecodeEncode, NeutralDefaults) {
  TkvDecode d;
  // 0 is an ordinary byte value, so a loop that waits for a negative result would not end on these
  // defaults.
  EXPECT_EQ(d.LookChar(), 0);
  EXPECT_EQ(d.GetChar(), 0);
  EXPECT_EQ(d.GetPosition(), -1);
  EXPECT_EQ(d.ReadRawChar(), -1);
  EXPECT_FALSE(d.CheckPassword(nullptr, "x"));
  TkvEncode e;
  EXPECT_EQ(e.Write(static_cast<const void*>("ab"), 2), 0);
  EXPECT_EQ(e.Write(static_cast<TkvStream*>(nullptr), 2), 0);
}

// --- filter streams ---

TEST(KitFilterStream, ForwardsToDecoderEncoderAndSource) {
  auto src = TkvStreamRef<>::Adopt(MemOver("abc"));
  TUpperStream f(src.Get(), false);
  EXPECT_EQ(f.GetType(), stFlate);
  EXPECT_EQ(f.GetNextStream(), src.Get());
  EXPECT_EQ(f.GetBaseStream(), src.Get());
  EXPECT_EQ(f.GetUndecodedStream(), src.Get());
  EXPECT_EQ(f.GetTStream(), src->GetTStream());
  EXPECT_EQ(f.GetSize(), 0);
  // Looking leaves 'a' in place and GetChar takes it; the raw read then takes 'b', which leaves a
  // single byte for the block read of 4.
  EXPECT_EQ(f.LookChar(), 'A');
  EXPECT_EQ(f.GetChar(), 'A');
  EXPECT_EQ(f.GetPosition(), 1);
  EXPECT_EQ(f.ReadRawChar(), 'b');
  char buf[4];
  EXPECT_EQ(f.Read(static_cast<void*>(buf), 4), 1);
  EXPECT_EQ(buf[0], 'C');
  f.Reset();
  EXPECT_EQ(Drain(f), "ABC");
  f.SetPosition(0, soBeginning);  // no effect
  EXPECT_EQ(f.GetChar(), -1);
  EXPECT_TRUE(f.CheckPassword(nullptr, "secret"));
  EXPECT_FALSE(f.CheckPassword(nullptr, "guess"));
  // The drained source stands at its end, so the doubled output lands behind "abc".
  EXPECT_EQ(f.Write(std::string("xy")), 2);
  auto* mem = static_cast<TMemoryStream*>(src->GetTStream());
  EXPECT_EQ(mem->DataString(), "abcxyxy");
}

TEST(KitFilterStream, WithoutDecoderOrEncoder) {
  auto src = TkvStreamRef<>::Adopt(MemOver("abc"));
  TBareStream f(src.Get(), false);
  // src still holds three bytes, so -1 here means no decoder, not no data.
  EXPECT_EQ(f.LookChar(), -1);
  EXPECT_EQ(f.GetChar(), -1);
  EXPECT_EQ(f.ReadRawChar(), -1);
  EXPECT_FALSE(f.CheckPassword(nullptr, "secret"));
  EXPECT_EQ(f.Write(std::string("xy")), 0);
  f.Reset();
  EXPECT_THROW(TBareStream(nullptr, false), ExInvalidStream);
}

TEST(KitFilterStream, FreeingTheTopFreesAnOwnedChain) {
  int destroyed = 0;
  TkvStream* raw = new TTrackedStream("hello", &destroyed);
  TkvStream* mid = new TUpperStream(raw, true);
  auto top = TkvStreamRef<>::Adopt(new TUpperStream(mid, true));
  EXPECT_EQ(Drain(*top), "HELLO");
  // This is the holder's Reset, which drops the reference; top->Reset() would rewind the stream
  // instead.
  top.Reset();
  EXPECT_EQ(destroyed, 1);  // ASan reports the rest of the chain if it leaked
}

TEST(KitFilterStream, SharedSourceSurvivesItsFilter) {
  int destroyed = 0;
  TkvStream* raw = new TTrackedStream("abc", &destroyed);
  auto keep = TkvStreamRef<>::Share(raw);  // a second holder of the raw window
  {
    // The filter takes over the reference raw was created with, so the count is 2 together with
    // keep and falls to 1 when the filter goes.
    auto f = TkvStreamRef<>::Adopt(new TUpperStream(raw, true));
    EXPECT_EQ(raw->RefCount(), 2);
  }
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(keep->RefCount(), 1);
  keep.Reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(KitEOFStream, ReadsAsEmptyButPassesRawBytes) {
  auto src = TkvStreamRef<>::Adopt(MemOver("raw"));
  auto upper = TkvStreamRef<>::Share(src.Get());
  TUpperStream chain(src.Get(), false);
  TkvEOFStream e(&chain);
  EXPECT_EQ(e.GetType(), stWeird);
  EXPECT_FALSE(e.GetStreamOwned());
  EXPECT_EQ(e.LookChar(), -1);
  EXPECT_EQ(e.GetSize(), 0);
  char buf[4];
  EXPECT_EQ(e.Read(static_cast<void*>(buf), 4), 0);
  std::string s(3, '#');
  EXPECT_EQ(e.Read(s, 3), 0);
  EXPECT_EQ(e.Write(std::string("x")), 0);
  EXPECT_EQ(e.Write(uint8_t('x')), 0);
  EXPECT_EQ(e.GetChar(), 'r');  // undecoded: not upper-cased
  EXPECT_EQ(e.GetChar(), 'a');
  // Rewinds the source through the filter below, so the drain sees 'r' and 'a' again.
  e.Reset();
  EXPECT_EQ(Drain(e), "raw");
}

TEST(KitEOFStream, CanOwnTheChainBelow) {
  int destroyed = 0;
  TkvStream* raw = new TTrackedStream("abc", &destroyed);
  { TkvEOFStream e(new TUpperStream(raw, true), true); }
  EXPECT_EQ(destroyed, 1);
}
