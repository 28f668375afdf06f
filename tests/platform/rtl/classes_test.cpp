#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

using namespace vellumo;

// Counts the lseek calls the process makes, so a test can tell whether the file stream
// moves the descriptor when it has no need to.
static std::atomic<int> gLseekCalls{0};

extern "C" off_t lseek(int fd, off_t offset, int whence) {
  using TLseek = off_t (*)(int, off_t, int);
  static TLseek real = reinterpret_cast<TLseek>(dlsym(RTLD_NEXT, "lseek"));
  ++gLseekCalls;
  return real(fd, offset, whence);
}

TEST(MemoryStream, WriteSeekReadAndGrow) {
  TMemoryStream m;
  m.WriteString("hello");
  m.Seek(10, soBeginning);
  m.WriteString("!");
  EXPECT_EQ(m.GetSize(), 11);
  m.SetPosition(0);
  char buf[16] = {};
  EXPECT_EQ(m.Read(buf, 16), 11);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(buf[5], '\0');  // the gap reads as zero bytes
  EXPECT_EQ(m.Read(buf, 1), 0);
}

TEST(FileStream, RoundTripAndErrors) {
  testsupport::TTempDir dir;
  std::string path = dir / "classes.bin";
  {
    TFileStream f(path, fmCreate);
    f.WriteString("0123456789");
  }
  TFileStream f(path, fmOpenRead);
  EXPECT_EQ(f.GetSize(), 10);
  f.Seek(-3, soEnd);
  char buf[4] = {};
  EXPECT_EQ(f.Read(buf, 4), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_THROW(TFileStream("/nonexistent/dir/file", fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream("/nonexistent/dir/file", fmCreate), EFCreateError);
}

namespace {

std::string FileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One step of a sequence: 'w' writes Text, 'r' reads Count bytes and expects Text,
// 'b'/'c'/'e' seek from the beginning, the current place or the end by Count,
// 't' sets the size to Count. Every step expects the position Pos afterwards.
struct TStep {
  char Op;
  int64_t Count;
  std::string Text;
  int64_t Pos;
};

struct TSequence {
  const char* Name;
  std::string Initial;
  std::vector<TStep> Steps;
  std::string Final;
};

}  // namespace

TEST(FileStream, ReadWriteSeekSequences) {
  const std::string z(1, '\0');
  const std::vector<TSequence> cases = {
      {"sequential reads", "abcdefgh",
       {{'r', 3, "abc", 3}, {'r', 3, "def", 6}, {'r', 5, "gh", 8}, {'r', 1, "", 8}},
       "abcdefgh"},
      {"seek back and forth", "abcdefgh",
       {{'b', 5, "", 5}, {'r', 2, "fg", 7}, {'b', 1, "", 1}, {'r', 2, "bc", 3},
        {'c', -3, "", 0}, {'r', 1, "a", 1}, {'c', 0, "", 1}, {'b', 1, "", 1}, {'r', 1, "b", 2}},
       "abcdefgh"},
      {"write then read on", "abcdefgh",
       {{'b', 2, "", 2}, {'w', 0, "XY", 4}, {'r', 2, "ef", 6}, {'b', 0, "", 0},
        {'r', 8, "abXYefgh", 8}},
       "abXYefgh"},
      {"read then write at the place reached", "abcdefgh",
       {{'r', 3, "abc", 3}, {'w', 0, "12", 5}, {'r', 3, "fgh", 8}, {'w', 0, "!", 9}},
       "abc12fgh!"},
      {"seek beyond the end reads nothing and writes after a gap", "abc",
       {{'b', 6, "", 6}, {'r', 4, "", 6}, {'w', 0, "Z", 7}, {'b', 0, "", 0},
        {'r', 10, "abc" + z + z + z + "Z", 7}},
       "abc" + z + z + z + "Z"},
      {"seek from the end", "abcdefgh",
       {{'e', -2, "", 6}, {'r', 5, "gh", 8}, {'e', 0, "", 8}, {'w', 0, "ij", 10},
        {'e', -10, "", 0}, {'r', 1, "a", 1}},
       "abcdefghij"},
      {"a negative target keeps the position", "abcdefgh",
       {{'b', 4, "", 4}, {'c', -9, "", 4}, {'b', -1, "", 4}, {'e', -20, "", 4}, {'r', 1, "e", 5}},
       "abcdefgh"},
      {"set size keeps the position", "abcdefgh",
       {{'b', 6, "", 6}, {'t', 3, "", 6}, {'r', 2, "", 6}, {'c', -4, "", 2}, {'r', 5, "c", 3},
        {'t', 5, "", 3}, {'r', 5, z + z, 5}},
       "abc" + z + z},
      {"write shrinks nothing", "abcdefgh",
       {{'w', 0, "AB", 2}, {'b', 7, "", 7}, {'w', 0, "HI", 9}},
       "ABcdefgHI"},
  };
  testsupport::TTempDir dir;
  for (const TSequence& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string path = dir / "sequence.bin";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.Initial;
    }
    {
      TFileStream f(path, fmOpenReadWrite);
      for (size_t i = 0; i < c.Steps.size(); ++i) {
        const TStep& s = c.Steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        switch (s.Op) {
          case 'w':
            EXPECT_EQ(f.Write(s.Text.data(), static_cast<int64_t>(s.Text.size())),
                      static_cast<int64_t>(s.Text.size()));
            break;
          case 'r': {
            std::string buf(static_cast<size_t>(s.Count), '?');
            int64_t n = f.Read(buf.data(), s.Count);
            EXPECT_EQ(buf.substr(0, static_cast<size_t>(std::max<int64_t>(n, 0))), s.Text);
            break;
          }
          case 'b': EXPECT_EQ(f.Seek(s.Count, soBeginning), s.Pos); break;
          case 'c': EXPECT_EQ(f.Seek(s.Count, soCurrent), s.Pos); break;
          case 'e': EXPECT_EQ(f.Seek(s.Count, soEnd), s.Pos); break;
          case 't': f.SetSize(s.Count); break;
        }
        EXPECT_EQ(f.GetPosition(), s.Pos);
      }
      EXPECT_EQ(f.GetSize(), static_cast<int64_t>(c.Final.size()));
    }
    EXPECT_EQ(FileBytes(path), c.Final);
  }
}

TEST(FileStream, SequentialReadsDoNotMoveTheDescriptor) {
  testsupport::TTempDir dir;
  std::string path = dir / "sequential.bin";
  std::string data;
  for (int i = 0; i < 4096; ++i) data += static_cast<char>('a' + i % 26);
  {
    std::ofstream out(path, std::ios::binary);
    out << data;
  }
  TFileStream f(path, fmOpenRead);
  // The counter sees this stream's calls: a real move costs one.
  gLseekCalls = 0;
  f.Seek(100, soBeginning);
  ASSERT_EQ(gLseekCalls.load(), 1);
  f.SetPosition(0);

  // A reader that sets the position before every read, as the document parsers do, and
  // asks where it stands after: no call while it reads straight on.
  gLseekCalls = 0;
  std::string got;
  char buf[64];
  for (int64_t pos = 0; pos < static_cast<int64_t>(data.size()); pos += 64) {
    f.SetPosition(pos);
    ASSERT_EQ(f.Read(buf, 64), 64);
    ASSERT_EQ(f.GetPosition(), pos + 64);
    got.append(buf, 64);
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(gLseekCalls.load(), 0);

  // Going back moves the descriptor once, and the bytes read are the ones asked.
  f.SetPosition(26);
  ASSERT_EQ(f.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(gLseekCalls.load(), 1);
}
