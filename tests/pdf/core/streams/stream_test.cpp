/*
 * Checks reference counting, memory and file streams, the shared read routines, the chunked copy
 * adapter and the stream searches. Generated byte patterns or corpus files are read through
 * windows and compared with the same range of the original bytes. Several windows often share one
 * platform stream and are read in turn, so each has to keep its own position whatever the others
 * do to the shared one. Tests that pass a stack object as the platform stream leave ownership with
 * themselves, while those that pass a new one hand it to the stream under test.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pdf/core/streams/FileStream.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/StreamExceptions.h"
#include "pdf/core/streams/kvStreamAdpt.h"
#include "pdf/core/util/kvMethods.h"
#include "support/TestSupport.h"

using namespace vellumo;

namespace {

// The i / 256 term makes neighbouring 256-byte blocks differ: index 0 gives 0 and index 256 gives
// (1792 + 1) & 0xFF = 1. Without it the data would repeat every 256 bytes, and a read from the
// wrong block could go unnoticed.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
  return v;
}

// A file on disk holding the given bytes, removed at the end of the test.
class TempFile {
 public:
  // FDir must stay declared before FName, since members are built in declaration order and the
  // name is derived from the directory.
  explicit TempFile(const std::vector<uint8_t>& Data) : FName(FDir / "data.bin") {
    testsupport::WriteFileBytes(FName, Data);
  }
  const std::string& Name() const { return FName; }

 private:
  testsupport::TTempDir FDir;
  std::string FName;
};

// The wider return type keeps the data byte 0xFF, returned as 255, apart from the end mark -1, so
// binary patterns do not stop the loop early.
std::vector<uint8_t> Drain(TkvStream& S) {
  std::vector<uint8_t> out;
  for (int32_t c = S.GetChar(); c >= 0; c = S.GetChar()) out.push_back(static_cast<uint8_t>(c));
  return out;
}

// A stream that records that it was destroyed, for the ownership tests.
class TCountedStream : public TkvMemoryStream {
 public:
  // Starts with a count of 1 and owns its empty buffer, so destroying it leaves nothing for the
  // test to free.
  TCountedStream(int* Destroyed)
      : TkvMemoryStream(new TMemoryStream(), 0, 0, false, true), FDestroyed(Destroyed) {}
  ~TCountedStream() override { ++*FDestroyed; }

 private:
  int* FDestroyed;
};

}  // namespace

// --- reference counting ---

TEST(KitStreamRefCount, LastHolderFrees) {
  int destroyed = 0;
  TkvStream* s = new TCountedStream(&destroyed);
  EXPECT_EQ(s->RefCount(), 1);
  EXPECT_EQ(s->IncRef(), 2);
  // A second plain pointer is needed because ReleaseStream clears the variable it is given, even
  // while other references remain.
  TkvStream* second = s;
  ReleaseStream(s);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(second->RefCount(), 1);
  ReleaseStream(second);
  EXPECT_EQ(destroyed, 1);
  TkvStream* none = nullptr;
  ReleaseStream(none);  // harmless
}

TEST(KitStreamRefCount, HolderCopiesMovesAndDetach) {
  int destroyed = 0;
  {
    auto a = TkvStreamRef<>::Adopt(new TCountedStream(&destroyed));
    EXPECT_EQ(a->RefCount(), 1);
    {
      TkvStreamRef<> b = a;  // copy adds a reference
      EXPECT_EQ(a->RefCount(), 2);
      TkvStreamRef<> c = std::move(b);  // move hands it over
      EXPECT_FALSE(b);
      EXPECT_EQ(c->RefCount(), 2);
      // Share takes a reference of its own; with b emptied by the move, the three holders are a, c
      // and d.
      auto d = TkvStreamRef<>::Share(c.Get());
      EXPECT_EQ(a->RefCount(), 3);
      // Both sides refer to the same object, so one release and one new reference leave the count
      // at 3.
      d = a;  // assignment releases d's own reference and takes a new one
      EXPECT_EQ(a->RefCount(), 3);
    }
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(destroyed, 0);
    // Detach empties the holder without lowering the count, so the test now owes the release that
    // destroys the object.
    TkvStream* raw = a.Detach();
    EXPECT_FALSE(a);
    ReleaseStream(raw);
    EXPECT_EQ(destroyed, 1);
  }
  EXPECT_EQ(destroyed, 1);  // nothing freed twice
}

// --- memory streams ---

TEST(KitMemoryStream, WholeViewReadsEverythingAndRewinds) {
  // The stream owns mem, so this plain pointer is valid for comparisons as long as s lives.
  auto* mem = new TMemoryStream(std::vector<uint8_t>{'a', 'b', 'c'});
  TkvMemoryStream s(mem, 0, 0, false, true);
  EXPECT_EQ(s.GetType(), stFile);
  EXPECT_EQ(s.GetTStream(), mem);
  EXPECT_EQ(s.GetBaseStream(), &s);
  EXPECT_EQ(s.LookChar(), 'a');
  EXPECT_EQ(s.LookChar(), 'a');
  EXPECT_EQ(s.GetChar(), 'a');
  EXPECT_EQ(s.GetPosition(), 1);
  EXPECT_EQ(s.GetChar(), 'b');
  EXPECT_EQ(s.GetChar(), 'c');
  EXPECT_EQ(s.GetChar(), -1);
  EXPECT_EQ(s.LookChar(), -1);
  s.Reset();
  EXPECT_EQ(s.GetChar(), 'a');
}

TEST(KitMemoryStream, LimitedWindowsAndSubStreams) {
  TMemoryStream mem(std::vector<uint8_t>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
  // The last argument is false because mem lives on the stack and must not be deleted by the view.
  TkvMemoryStream whole(&mem, 0, 0, false, false);
  {
    // With the limit flag set, length 0 means an empty window; the same length without the flag
    // runs to the end of the data, as tail shows.
    std::unique_ptr<TkvStream> empty(whole.MakeSubStream(4, 0, true));
    EXPECT_EQ(empty->LookChar(), -1);
    EXPECT_EQ(empty->GetChar(), -1);
  }
  TkvStreamRef<> sub = TkvStreamRef<>::Adopt(whole.MakeSubStream(3, 4, true));
  EXPECT_EQ(sub->GetSize(), 10);  // the whole underlying stream
  EXPECT_EQ(sub->GetPosition(), 3);
  auto got = Drain(*sub);
  EXPECT_EQ(std::string(got.begin(), got.end()), "3456");
  // Unlimited: runs to the end of the data.
  TkvStreamRef<> tail = TkvStreamRef<>::Adopt(whole.MakeSubStream(8, 0, false));
  got = Drain(*tail);
  EXPECT_EQ(std::string(got.begin(), got.end()), "89");
  // Window beyond the data.
  TkvStreamRef<> past = TkvStreamRef<>::Adopt(whole.MakeSubStream(50, 5, true));
  EXPECT_EQ(past->GetChar(), -1);
  // MoveStart shifts the window start and the position.
  auto* ms = static_cast<TkvMemoryStream*>(sub.Get());
  // The shift is relative to the old start, 3 + 1 = 4, and makes the drained window readable again
  // from there.
  ms->MoveStart(1);
  EXPECT_EQ(ms->GetStart(), 4);
  EXPECT_EQ(ms->GetChar(), '4');
}

TEST(KitMemoryStream, CloseAfterResetRestoresWindowStart) {
  TMemoryStream mem(std::vector<uint8_t>{'a', 'b', 'c', 'd'});
  {
    // The window covers 'b' and 'c', so two reads take mem from 1 to 3. The inner block forces the
    // destructor to run before the last check, and mem survives it because the view does not own
    // it.
    TkvMemoryStream s(&mem, 1, 2, true, false);
    s.Reset();
    s.GetChar();
    s.GetChar();
    EXPECT_EQ(mem.GetPosition(), 3);
  }  // destroyed: Close moves back to the start because Reset ran
  EXPECT_EQ(mem.GetPosition(), 1);
}

TEST(KitMemoryStream, WritesAtThePosition) {
  auto* mem = new TMemoryStream();
  TkvMemoryStream s(mem, 0, 0, false, true);
  EXPECT_EQ(s.Write(std::string("hello")), 5);
  // The previous write left the position at 5, so the single byte is appended, not written over
  // the 'h'.
  EXPECT_EQ(s.Write(uint8_t('!')), 1);
  EXPECT_EQ(mem->DataString(), "hello!");
  // A null buffer is accepted as long as the count is 0; with a count of 3 it is an error.
  EXPECT_EQ(s.Write(static_cast<const void*>(nullptr), 0), 0);
  EXPECT_THROW(s.Write(static_cast<const void*>(nullptr), 3), ExInvalidBuffer);
}

// --- file streams ---

TEST(KitFileStream, LimitedWindowEndsInsideABlock) {
  auto data = Pattern(1000);
  TempFile tf(data);
  TFileStream f(tf.Name(), fmOpenRead);
  TkvFileStream s(&f, 100, 300, true);  // ends at 400, inside the second block
  auto got = Drain(s);
  ASSERT_EQ(got.size(), 300u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 100));
  EXPECT_EQ(s.GetChar(), -1);  // the file goes on, the window does not
  EXPECT_EQ(s.LookChar(), -1);
  // The size is that of the whole file, not the 300 bytes of the window, so it cannot serve as a
  // read limit.
  EXPECT_EQ(s.GetSize(), 1000);
  // Rewinding goes to the window start at 100, not to the start of the file.
  s.Reset();
  EXPECT_EQ(s.GetPosition(), 100);
  EXPECT_EQ(s.GetChar(), data[100]);
}

TEST(KitFileStream, ZeroLengthWindowYieldsNothing) {
  TempFile tf(Pattern(10));
  TFileStream f(tf.Name(), fmOpenRead);
  // The file has bytes at position 3, so the empty results come from the zero limit and not from
  // the end of the data.
  TkvFileStream s(&f, 3, 0, true);
  EXPECT_EQ(s.LookChar(), -1);
  EXPECT_EQ(s.GetChar(), -1);
  char buf[4];
  EXPECT_EQ(s.Read(static_cast<void*>(buf), 4), 0);
}

TEST(KitFileStream, InterleavedSubStreamsEachGetTheirOwnBytes) {
  auto data = Pattern(2000);
  TempFile tf(data);
  TFileStream f(tf.Name(), fmOpenRead);
  TkvFileStream whole(&f, 0, 0, false);
  auto a = TkvStreamRef<>::Adopt(whole.MakeSubStream(10, 700, true));
  auto b = TkvStreamRef<>::Adopt(whole.MakeSubStream(900, 600, true));
  std::vector<uint8_t> ga, gb, gw;
  // 800 rounds run past the ends of a (700 bytes) and b (600 bytes), so exhausted windows keep
  // being asked while whole goes on reading from the shared file.
  for (int i = 0; i < 800; ++i) {
    int32_t ca = a->GetChar(), cb = b->GetChar(), cw = whole.GetChar();
    if (ca >= 0) ga.push_back(static_cast<uint8_t>(ca));
    if (cb >= 0) gb.push_back(static_cast<uint8_t>(cb));
    if (cw >= 0) gw.push_back(static_cast<uint8_t>(cw));
  }
  ASSERT_EQ(ga.size(), 700u);
  ASSERT_EQ(gb.size(), 600u);
  ASSERT_EQ(gw.size(), 800u);
  EXPECT_TRUE(std::equal(ga.begin(), ga.end(), data.begin() + 10));
  EXPECT_TRUE(std::equal(gb.begin(), gb.end(), data.begin() + 900));
  EXPECT_TRUE(std::equal(gw.begin(), gw.end(), data.begin()));
  EXPECT_EQ(whole.GetPosition(), 800);
  // 10 + 700 = 710: the 100 reads after the end did not move the position.
  EXPECT_EQ(a->GetPosition(), 710);
}

TEST(KitFileStream, PositionSetPositionAndMoveStart) {
  auto data = Pattern(600);
  TempFile tf(data);
  TFileStream f(tf.Name(), fmOpenRead);
  TkvFileStream s(&f, 0, 0, false);
  EXPECT_EQ(s.GetPosition(), 0);
  s.SetPosition(300, soBeginning);
  EXPECT_EQ(s.GetPosition(), 300);
  EXPECT_EQ(s.GetChar(), data[300]);
  EXPECT_EQ(s.GetPosition(), 301);
  // The start was 0, so shifting by 50 puts both start and position at 50 and drops the earlier
  // position of 301.
  s.MoveStart(50);
  EXPECT_EQ(s.GetStart(), 50);
  EXPECT_EQ(s.GetPosition(), 50);
  EXPECT_EQ(s.GetChar(), data[50]);
  // One byte has been read since the shift, so the stream stands at 51; Close puts the platform
  // stream back on the window start, 50.
  s.Close();
  EXPECT_EQ(f.GetPosition(), 50);
}

TEST(KitFileStream, BulkReadMatchesByteReads) {
  auto data = Pattern(5000);
  TempFile tf(data);
  TFileStream f(tf.Name(), fmOpenRead);
  TkvFileStream s(&f, 17, 4000, true);
  std::vector<uint8_t> bulk(4100, 0xEE);
  // Taking one byte first makes the bulk read begin in the middle of buffered data: it starts at
  // 18 and has 4000 - 1 = 3999 bytes left.
  s.GetChar();
  EXPECT_EQ(s.Read(static_cast<void*>(bulk.data()), 4100), 3999);
  EXPECT_TRUE(std::equal(bulk.begin(), bulk.begin() + 3999, data.begin() + 18));
  // An overrun by one byte would store data[4017], which is 0xE6, so the 0xEE filler does reveal
  // it.
  EXPECT_EQ(bulk[3999], 0xEE);  // nothing written past what was read
}

// Reads of a buffer or more go straight from the file into the caller's
// memory; the position, the look-ahead and the window end must not notice.
TEST(KitFileStream, LargeReadsKeepPositionAndWindow) {
  auto data = Pattern(5000);
  TempFile tf(data);
  TFileStream f(tf.Name(), fmOpenRead);
  TkvFileStream s(&f, 17, 4000, true);
  std::vector<uint8_t> buf(5000, 0xEE);
  EXPECT_EQ(s.GetChar(), data[17]);
  // The rest of the buffer first, then the file directly.
  ASSERT_EQ(s.Read(static_cast<void*>(buf.data()), 1000), 1000);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 1000, data.begin() + 18));
  // 17 for the window start, 1 for the single byte and 1000 for the block make 1018.
  EXPECT_EQ(s.GetPosition(), 1018);
  EXPECT_EQ(s.LookChar(), data[1018]);
  EXPECT_EQ(s.GetChar(), data[1018]);
  // A direct read stops at the window end.
  EXPECT_EQ(s.Read(static_cast<void*>(buf.data()), 5000), 2998);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 2998, data.begin() + 1019));
  EXPECT_EQ(buf[2998], 0xEE);
  EXPECT_EQ(s.GetPosition(), 4017);
  EXPECT_EQ(s.GetChar(), -1);
  s.Reset();
  ASSERT_EQ(s.Read(static_cast<void*>(buf.data()), 4000), 4000);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 4000, data.begin() + 17));

  // A whole-file window that starts with a direct read keeps its own
  // position, wherever the platform stream is moved meanwhile.
  TkvFileStream whole(&f, 0, 0, false);
  ASSERT_EQ(whole.Read(static_cast<void*>(buf.data()), 600), 600);
  // Moves the shared platform stream behind the window's back; the next reads must still continue
  // at 600.
  f.SetPosition(3);
  EXPECT_EQ(whole.GetPosition(), 600);
  EXPECT_EQ(whole.GetChar(), data[600]);
  // One more byte was taken at 600, so 5000 - 601 = 4399 bytes remain.
  EXPECT_EQ(whole.Read(static_cast<void*>(buf.data()), 5000), 4399);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 4399, data.begin() + 601));
}

TEST(KitFileStream, HostileWindowsReadNothing) {
  TempFile tf(Pattern(100));
  TFileStream f(tf.Name(), fmOpenRead);
  // want is the number of bytes the window may yield from a 100-byte file. Start 90 with length
  // 100 is cut to 10 bytes, while a negative start yields nothing, even though -5 with length 10
  // would overlap the file. In the last case, start plus length does not fit in 32 bits.
  struct Case {
    int32_t start, length;
    bool limited;
    size_t want;
  } cases[] = {
      {200, 10, true, 0}, {200, 0, false, 0},  {50, -20, true, 0},
      {-5, 10, true, 0},  {90, 100, true, 10}, {INT32_MAX, INT32_MAX, true, 0},
  };
  for (const auto& c : cases) {
    TkvFileStream s(&f, c.start, c.length, c.limited);
    EXPECT_EQ(Drain(s).size(), c.want) << c.start << "," << c.length;
  }
  EXPECT_THROW(TkvFileStream(nullptr, 0, 0, false), ExInvalidStream);
  EXPECT_THROW(TkvMemoryStream(nullptr, 0, 0, false, false), ExInvalidStream);
}

// Random windows over one file, read in random interleavings and chunk sizes,
// must always give exactly the bytes of their windows.
TEST(KitFileStream, RandomInterleavingsAgreeWithTheFile) {
  auto data = Pattern(3000);
  TempFile tf(data);
  TFileStream f(tf.Name(), fmOpenRead);
  // A fixed seed makes the same windows and read order come up in every run, so a failure can be
  // repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20; ++round) {
    // end is already cut to the file size, and got collects the bytes of this window across all
    // kinds of read.
    struct W {
      TkvStreamRef<> s;
      int32_t start, end;
      std::vector<uint8_t> got;
    };
    // Declared before whole, so the windows are released after their parent is gone; they read
    // from f, which outlives both.
    std::vector<W> ws;
    TkvFileStream whole(&f, 0, 0, false);
    for (int i = 0; i < 4; ++i) {
      // Starts go up to 3099 and lengths down to 0, so windows that begin behind the 3000 bytes of
      // data and empty windows are included.
      int32_t st = static_cast<int32_t>(rng() % 3100), len = static_cast<int32_t>(rng() % 900);
      ws.push_back({TkvStreamRef<>::Adopt(whole.MakeSubStream(st, len, true)),
                    st,
                    std::min<int32_t>(st + len, 3000),
                    {}});
    }
    for (int step = 0; step < 200; ++step) {
      W& w = ws[rng() % ws.size()];
      switch (rng() % 3) {
        case 0: {
          int32_t c = w.s->GetChar();
          if (c >= 0) w.got.push_back(static_cast<uint8_t>(c));
          break;
        }
        case 1: {
          // Sizes run from 0 to 699, so a request for no bytes is mixed in as well; n may be
          // smaller than the buffer near the window end.
          std::vector<uint8_t> buf(rng() % 700);
          int32_t n = w.s->Read(static_cast<void*>(buf.data()), static_cast<int32_t>(buf.size()));
          w.got.insert(w.got.end(), buf.begin(), buf.begin() + n);
          break;
        }
        default:
          // The result is dropped on purpose: a look must not consume a byte, or the collected
          // data would come up one short.
          w.s->LookChar();
      }
    }
    for (auto& w : ws) {
      auto rest = Drain(*w.s);
      w.got.insert(w.got.end(), rest.begin(), rest.end());
      // Start 2900 with length 500 has its end cut to 3000 and wants 100 bytes. Start 3050 has an
      // end below its start and wants none.
      size_t want = w.end > w.start ? static_cast<size_t>(w.end - w.start) : 0;
      ASSERT_EQ(w.got.size(), want);
      EXPECT_TRUE(std::equal(w.got.begin(), w.got.end(), data.begin() + w.start));
    }
  }
}

// --- shared read routines ---

TEST(KitStreamReadLine, LineEndings) {
  // LF ends a line and is consumed. CR ends it when LF follows, and then the LF stays behind:
  // "ab\r\ncd" returns 2 bytes and leaves '\n' next. A CR before any other byte, or at the end of
  // the data, is kept as part of the line.
  struct Case {
    std::string input;
    int32_t count;
    std::string line;
    int32_t next;  // the byte left next, -1 for none
  } cases[] = {
      {"ab\r\ncd", 100, "ab", '\n'}, {"ab\rcd", 100, "ab\rcd", -1},
      {"ab\ncd", 100, "ab", 'c'},    {"abc", 100, "abc", -1},
      {"\r\n", 100, "", '\n'},       {"abcdef\n", 3, "abc", 'd'},  // bounded by Count
      {"ab\r", 100, "ab\r", -1},     {"", 100, "", -1},
  };
  for (const auto& c : cases) {
    auto* mem = new TMemoryStream(std::vector<uint8_t>(c.input.begin(), c.input.end()));
    TkvMemoryStream s(mem, 0, 0, false, true);
    // The 8 spare bytes hold a filler, so a write at index Count, such as a terminating zero,
    // would be noticed without leaving the buffer.
    std::vector<char> buf(static_cast<size_t>(c.count) + 8, '#');
    int32_t n = s.ReadLine(buf.data(), c.count);
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(n)), c.line) << c.input;
    EXPECT_EQ(buf[static_cast<size_t>(c.count)], '#') << "wrote past Count for " << c.input;
    EXPECT_EQ(s.LookChar(), c.next) << c.input;
  }
}

TEST(KitStreamReadLine, NullBufferIsRejected) {
  auto* mem = new TMemoryStream(std::vector<uint8_t>{'x'});
  TkvMemoryStream s(mem, 0, 0, false, true);
  EXPECT_THROW(s.ReadLine(nullptr, 5), ExInvalidBuffer);
  // With a count of 0 the null pointer is not an error, as there is nothing to store.
  EXPECT_EQ(s.ReadLine(nullptr, 0), 0);
}

TEST(KitStreamRead, StringBufferIsNeverOverrun) {
  auto* mem = new TMemoryStream(Pattern(50));
  TkvMemoryStream s(mem, 0, 0, false, true);
  std::string buf(10, '#');
  // The string's length is the limit, so a request for 40 is cut to 10.
  EXPECT_EQ(s.Read(buf, 40), 10);  // the buffer holds 10
  EXPECT_EQ(s.GetPosition(), 10);  // bytes that would not fit stay unread
  std::string big(100, '#');
  // 50 - 10 = 40 bytes are left. The string keeps its size of 100, so the caller has to use the
  // returned count and not the length.
  EXPECT_EQ(s.Read(big, 100), 40);
  EXPECT_EQ(big.substr(40), std::string(60, '#'));
  EXPECT_EQ(static_cast<uint8_t>(big[0]), Pattern(50)[10]);
}

TEST(KitStreamRead, IntoAnotherStream) {
  auto* src = new TMemoryStream(Pattern(200000));
  TkvMemoryStream s(src, 0, 0, false, true);
  auto* dst = new TMemoryStream();
  TkvMemoryStream d(dst, 0, 0, false, true);
  EXPECT_EQ(s.Read(&d, 150000), 150000);
  // The second call continues at 150000 and returns the 50000 bytes that remain, which is how a
  // caller sees the end of the source.
  EXPECT_EQ(s.Read(&d, 150000), 50000);
  EXPECT_EQ(dst->Bytes(), Pattern(200000));
}

TEST(KitStreamCopyFrom, TakesAllDataWhateverTheCount) {
  auto data = Pattern(1234);
  // Counts below, equal to and above the 1234 bytes, and 0, give the same full copy, so the count
  // must not be relied on as a limit.
  for (int32_t count : {0, 1, 100, 1234, 5000}) {
    auto* src = new TMemoryStream(data);
    TkvMemoryStream s(src, 0, 0, false, true);
    auto* dst = new TMemoryStream();
    TkvMemoryStream d(dst, 0, 0, false, true);
    EXPECT_EQ(d.CopyFrom(&s, count), 1234) << count;
    EXPECT_EQ(dst->Bytes(), data) << count;
  }
}

TEST(KitStreamBase, DefaultSlots) {
  auto* mem = new TMemoryStream(Pattern(4));
  TkvMemoryStream s(mem, 0, 0, false, true);
  TkvStream& base = s;
  EXPECT_EQ(base.ReadRawChar(), -1);
  // Unlike Read into a stream, this overload transfers nothing and reports 0.
  EXPECT_EQ(base.Write(&s, 10), 0);
  char c;
  EXPECT_EQ(base.Read(static_cast<void*>(&c), 0), 0);
}

// --- stream adapter ---

namespace {
// A destination that records the size of every write and may fail.
class TRecordingStream : public TMemoryStream {
 public:
  std::vector<int64_t> writes;
  int64_t shortAfter = -1;  // bytes after which writes come up short
  bool throwOnWrite = false;
  // Records the requested size before any shortening, so writes shows how the caller split its
  // data. With shortAfter at 100 and an empty stream, a request for 500 stores and returns 100. A
  // throwing write leaves no record.
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (throwOnWrite) throw EStreamError("disk full");
    writes.push_back(Count);
    if (shortAfter >= 0 && GetSize() + Count > shortAfter) Count = shortAfter - GetSize();
    return TMemoryStream::Write(Buffer, Count);
  }
};
}  // namespace

TEST(KitStreamAdapter, CopiesInChunksOfOneMebibyte) {
  auto data = Pattern(2500000);
  TMemoryStream src(data);
  TkvStreamAdapter a(src);
  TRecordingStream dst;
  uint64_t r = 0, w = 0;
  // The request exceeds the source, and running out of data still counts as success. The last
  // chunk is 2500000 - 2 * 1048576 = 402848 bytes.
  EXPECT_EQ(a.CopyTo(&dst, 3000000, &r, &w), TkvStreamAdapter::S_OK_);
  EXPECT_EQ(r, 2500000u);
  EXPECT_EQ(w, 2500000u);
  EXPECT_EQ(dst.writes, (std::vector<int64_t>{1048576, 1048576, 402848}));
  EXPECT_EQ(dst.Bytes(), data);
}

TEST(KitStreamAdapter, StopsAtCbAndReportsFailures) {
  TMemoryStream src(Pattern(1000));
  TkvStreamAdapter a(src);
  TRecordingStream dst;
  uint64_t r = 0;
  // Null is accepted for a counter the caller does not need.
  EXPECT_EQ(a.CopyTo(&dst, 300, &r, nullptr), TkvStreamAdapter::S_OK_);
  EXPECT_EQ(r, 300u);
  EXPECT_EQ(src.GetPosition(), 300);

  TRecordingStream shortDst;
  shortDst.shortAfter = 100;
  uint64_t w = 0;
  // The source goes on from 300, so there is enough data and the failure comes from the
  // destination; w still reports the 100 bytes that were stored.
  EXPECT_EQ(a.CopyTo(&shortDst, 500, &r, &w), TkvStreamAdapter::E_FAIL_);
  EXPECT_EQ(w, 100u);

  TRecordingStream bad;
  bad.throwOnWrite = true;
  // At most 800 of the 1000 source bytes are used by now, so there is data to write and the
  // destination does throw. The adapter turns the exception into a result code and does not let it
  // escape.
  EXPECT_EQ(a.CopyTo(&bad, 10, nullptr, nullptr), TkvStreamAdapter::E_UNEXPECTED_);
  EXPECT_EQ(a.CopyTo(nullptr, 10, nullptr, nullptr), TkvStreamAdapter::E_UNEXPECTED_);
}

// --- real files ---

namespace {
// Returns an empty list when the directory cannot be opened, which lets the test skip itself. The
// length check drops a file named just ".pdf".
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> names;
  std::string dir = std::string(VELLUMO_CORPUS_DIR) + "/qpdf";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".pdf") == 0) names.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  // readdir gives no fixed order; sorting ties each file to the same random numbers from the
  // seeded generator in every run.
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

// Over every corpus PDF: windows read in random interleavings give the file's
// own bytes, and the stream searches agree with a plain search of the bytes.
TEST(KitFileStreamCorpus, WindowsAndSearchesAgreeWithTheBytes) {
  auto files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "corpus not found at " << VELLUMO_CORPUS_DIR << "/qpdf";
  std::mt19937 rng(99);
  for (const auto& name : files) {
    // A copy loaded into memory is the reference against which the file-backed streams are
    // compared.
    TMemoryStream whole;
    whole.LoadFromFile(name);
    const std::string bytes = whole.DataString();
    TFileStream f(name, fmOpenRead);
    TkvFileStream base(&f, 0, 0, false);
    ASSERT_EQ(base.GetSize(), static_cast<int64_t>(bytes.size())) << name;
    for (int w = 0; w < 8; ++w) {
      // An empty file would make the modulo divide by zero, so its windows start at 0.
      int32_t st = bytes.empty() ? 0 : static_cast<int32_t>(rng() % bytes.size());
      int32_t len = static_cast<int32_t>(rng() % 5000);
      auto a = TkvStreamRef<>::Adopt(base.MakeSubStream(st, len, true));
      std::string got;
      std::vector<uint8_t> buf(777);
      for (bool done = false; !done;) {
        if (rng() % 2) {
          int32_t c = a->GetChar();
          if (c < 0)
            done = true;
          else
            got.push_back(static_cast<char>(c));
        } else {
          // Asks for 1 to 777 bytes and never for 0, so a result of 0 can be taken as the end of
          // the window.
          int32_t n =
              a->Read(static_cast<void*>(buf.data()), static_cast<int32_t>(rng() % buf.size()) + 1);
          if (n == 0) done = true;
          got.append(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n));
        }
        // This moves the shared file between the window's reads, so the window has to find its own
        // place again.
        base.GetChar();  // the parent reads in between
      }
      // substr cuts the length at the end of the data just as the window must, so windows reaching
      // past the end need no separate case.
      ASSERT_EQ(got, bytes.substr(static_cast<size_t>(st), static_cast<size_t>(len))) << name;
    }
    size_t sx = bytes.find("startxref");
    // The search result counts from 1 and uses 0 for not found: a match at byte 0 gives 1.
    EXPECT_EQ(FindTextInStream(f, u"startxref", 0),
              sx == std::string::npos ? 0 : static_cast<int64_t>(sx) + 1)
        << name;
    size_t es = bytes.find("endstream");
    // For this word the result moves back over a line end in front of it. With "\r\n" before a
    // match at index 100, want goes from 101 to 99, the place of the CR counted from 1. A CR
    // without LF does not move it.
    int64_t want = 0;
    if (es != std::string::npos) {
      want = static_cast<int64_t>(es) + 1;
      if (es >= 1 && bytes[es - 1] == '\n') {
        --want;
        if (es >= 2 && bytes[es - 2] == '\r') --want;
      }
    }
    EXPECT_EQ(FindTextInStream(f, u"endstream", 0), want) << name;
    // Equal bytes must give equal hashes from disk and from memory, although the reads and
    // searches above have moved f.
    EXPECT_EQ(HashStreamContent(f, 5), HashStreamContent(whole, 5)) << name;
  }
}
