#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

using namespace vellumo;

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
