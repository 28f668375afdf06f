// The zip reader: finding and extracting items of archives written by the test, and bad
// archives (not a zip, bombs, lying directories, duplicate names, bad CRCs) ending with a
// clear error.
#include <gtest/gtest.h>

#include "platform/zip/ZipBuilder.h"
#include "platform/zip/ZipReader.h"

namespace vellumo::platform {
namespace {

using testzip::BuildZip;
using testzip::TZipItem;

std::shared_ptr<const std::vector<uint8_t>> AsBytes(const std::string& S) {
  return std::make_shared<const std::vector<uint8_t>>(S.begin(), S.end());
}

std::string ExtractText(const TZipUnpacker& Z, const std::string& Name) {
  TMemoryStream M;
  Z.ExtractToStream(Name, M);
  return M.DataString();
}

TEST(ZipReader, FindsAndExtractsItems) {
  const std::string Big(100000, 'x');
  TZipUnpacker Z;
  Z.Open(AsBytes(BuildZip({{"[Content_Types].xml", "<Types/>", false},
                           {"word/document.xml", "<w:document>\xC3\xA9</w:document>"},
                           {"word/media/big.bin", Big},
                           {"empty.txt", "", false}})));
  ASSERT_EQ(Z.Count(), 4);
  EXPECT_EQ(Z.FindFile("word/document.xml"), 1);
  EXPECT_EQ(Z.FindFile("[Content_Types].xml"), 0);
  EXPECT_EQ(Z.FindFile("word/Document.xml"), -1);  // names compare exactly
  EXPECT_EQ(Z.FindFile("missing"), -1);
  EXPECT_EQ(ExtractText(Z, "word/document.xml"), "<w:document>\xC3\xA9</w:document>");
  EXPECT_EQ(ExtractText(Z, "word/media/big.bin"), Big);
  EXPECT_EQ(ExtractText(Z, "empty.txt"), "");
  // A missing item writes nothing and raises nothing.
  TMemoryStream M;
  M.WriteString("keep");
  EXPECT_FALSE(Z.ExtractToStream("nothing/here.xml", M));
  EXPECT_EQ(M.DataString(), "keep");
}

TEST(ZipReader, OpensFromAStreamAtAnyPosition) {
  TMemoryStream M;
  M.WriteString(BuildZip({{"a.txt", "alpha"}}));
  // The stream is read from its start, wherever its position is.
  TZipUnpacker Z;
  Z.Open(M);
  EXPECT_EQ(ExtractText(Z, "a.txt"), "alpha");
}

TEST(ZipReader, DuplicateNamesFindTheFirstItem) {
  TZipUnpacker Z;
  Z.Open(AsBytes(BuildZip({{"a.xml", "first"}, {"a.xml", "second"}})));
  EXPECT_EQ(Z.FindFile("a.xml"), 0);
  EXPECT_EQ(ExtractText(Z, "a.xml"), "first");
}

TEST(ZipReader, NonZipDataIsAClearError) {
  for (const std::string& Data : {std::string(), std::string("PK"), std::string(5000, 'A'),
                                  std::string("%PDF-1.4\n") + std::string(200, ' ')}) {
    TZipUnpacker Z;
    try {
      Z.Open(AsBytes(Data));
      ADD_FAILURE() << "opened " << Data.size() << " bytes of non-zip data";
    } catch (const EZipError& E) {
      EXPECT_EQ(std::string(E.what()), "Not a zip archive");
    }
  }
}

// Each hostile item must end with EZipError on extraction (never a crash, never its data).
TEST(ZipReader, HostileItemsEndWithAnError) {
  const std::string Zeros(10 << 20, '\0');
  struct TCase {
    const char* What;
    TZipItem Item;
    const char* Expected;  // part of the message
  } Cases[] = {
      {"directory states gigabytes", {"bomb", "tiny", true, int64_t(3) << 30}, "too large"},
      {"inflates past its stated size", {"bomb", Zeros, true, 1000}, "longer than"},
      {"stated size larger than the data", {"short", "abc", true, 50}, ""},
      {"bad CRC", {"crc", "hello world", true, -1, 0x12345678}, ""},
      {"bad CRC of a stored item", {"crc", "hello world", false, -1, 0x12345678}, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TZipUnpacker Z;
    try {
      Z.Open(AsBytes(BuildZip({C.Item})));
    } catch (const EZipError&) {
      continue;  // refusing the archive at once is as good
    }
    try {
      TMemoryStream M;
      Z.ExtractToStream(C.Item.Name, M);
      ADD_FAILURE() << "extracted " << M.GetSize() << " bytes";
    } catch (const EZipError& E) {
      EXPECT_NE(std::string(E.what()).find(C.Expected), std::string::npos) << E.what();
    }
  }
}

TEST(ZipReader, LyingOffsetsAndCutArchivesEndCleanly) {
  const std::string Good = BuildZip({{"a.txt", std::string(3000, 'a')}, {"b.txt", "bee"}});
  std::vector<std::string> Inputs;
  Inputs.push_back(BuildZip({{"a.txt", "alpha", true, -1, -1, 1 << 30}}));
  Inputs.push_back(BuildZip({{"a.txt", "alpha", true, -1, -1, 3}}));
  for (size_t Cut = 1; Cut < 16; ++Cut) Inputs.push_back(Good.substr(0, Good.size() * Cut / 16));
  for (size_t I = 0; I < Good.size(); I += 37) {
    std::string Flipped = Good;
    Flipped[I] = static_cast<char>(Flipped[I] ^ 0x5A);
    Inputs.push_back(Flipped);
  }
  int Errors = 0;
  for (const std::string& In : Inputs) {
    try {
      TZipUnpacker Z;
      Z.Open(AsBytes(In));
      for (int32_t I = 0; I < Z.Count(); ++I) Z.Extract(I);
    } catch (const EZipError&) {
      ++Errors;
    }
  }
  // Every cut archive loses its directory, and both lying offsets point at no item.
  EXPECT_GE(Errors, 17);
}

TEST(ZipReader, ItemCountIsCapped) {
  std::vector<TZipItem> Items;
  for (int I = 0; I < 50; ++I) Items.push_back({"i" + std::to_string(I), "x", false});
  TZipLimits L;
  L.MaxItems = 20;
  TZipUnpacker Z;
  EXPECT_THROW(Z.Open(AsBytes(BuildZip(Items)), L), EZipError);
  Z.Open(AsBytes(BuildZip(Items)));
  EXPECT_EQ(Z.Count(), 50);
}

}  // namespace
}  // namespace vellumo::platform
