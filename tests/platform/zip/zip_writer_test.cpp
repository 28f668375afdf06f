// Writing zip archives: items keep their order and bytes (read back by our reader and by
// unzip), names are checked, and a target that refuses bytes is reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/zip/ZipReader.h"
#include "platform/zip/ZipWriter.h"
#include "tests/support/RefusingStream.h"

using namespace vellumo;
using namespace vellumo::platform;
using vellumo::testsupport::TRefusingStream;

namespace {

std::string Text(const std::vector<uint8_t>& B) { return std::string(B.begin(), B.end()); }

}  // namespace

TEST(ZipWriterTest, ItemsReadBackInTheirOrder) {
  const std::vector<std::pair<std::string, std::string>> items = {
      {"z/last-name-first.xml", "<a/>"},
      {"[Content_Types].xml", std::string(100000, 'x') + "end"},
      {"empty", ""},
      {"bin/data.bin", std::string("\0\x01\xFF\x80", 4)},
  };
  TZipPacker packer;
  for (const auto& item : items) packer.AddFile(item.first, item.second);
  EXPECT_EQ(packer.Count(), 4);
  TMemoryStream out;
  out.WriteString("prefix");  // the archive goes at the stream's position
  packer.Finish(out);
  TMemoryStream archive(std::vector<uint8_t>(out.Bytes().begin() + 6, out.Bytes().end()));
  // Deflated: the long repeated item shrinks.
  EXPECT_LT(archive.GetSize(), 5000);
  TZipUnpacker reader;
  reader.Open(archive);
  ASSERT_EQ(reader.Count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(reader.Name(i), items[static_cast<size_t>(i)].first);
    EXPECT_EQ(Text(reader.Extract(i)), items[static_cast<size_t>(i)].second);
  }

  // unzip lists the same names in the same order and finds no fault.
  char dir[] = "/tmp/zipwriterXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/a.zip";
  archive.SaveToFile(path);
  const std::string cmd = "unzip -Z1 " + path + " 2>&1 && unzip -tq " + path + " >/dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string listing;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) listing += buf;
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(listing, "z/last-name-first.xml\n[Content_Types].xml\nempty\nbin/data.bin\n");
  std::remove(path.c_str());
  rmdir(dir);
}

TEST(ZipWriterTest, BadNamesAndRefusingTargets) {
  TZipPacker packer;
  packer.AddFile("a.xml", "one");
  EXPECT_THROW(packer.AddFile("a.xml", "again"), EZipError);
  EXPECT_THROW(packer.AddFile("", "nameless"), EZipError);
  // Random bytes do not deflate: the archive is larger than the limit below.
  std::string noise(200000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  packer.AddFile("noise.bin", noise);
  TRefusingStream target(100000);
  EXPECT_THROW(packer.Finish(target), EZipError);
  EXPECT_EQ(target.GetSize(), 100000);
  // A finished (or failed) packer takes nothing more.
  EXPECT_THROW(packer.AddFile("b.xml", "late"), EZipError);
  TMemoryStream other;
  EXPECT_THROW(packer.Finish(other), EZipError);
}
