// The compound-file reader on hand-built files: sector sizes, the mini-stream cut-off,
// scattered sectors with a list sector, empty streams, and the damaged cases that must end
// with a clear error.
#include <gtest/gtest.h>

#include <string>

#include "convert/readers/doc_compound_writer.h"
#include "convert/readers/resource_bounds.h"
#include "platform/rtl/CompoundFile.h"

namespace vellumo {
namespace {

using testcf::BuildCompound;
using testcf::Put32;
using testcf::TLayout;
using testcf::TStreamSpec;

std::string Pattern(size_t N, uint32_t Seed) {
  std::string S(N, '\0');
  for (size_t I = 0; I < N; ++I) S[I] = char((I * 131 + Seed * 7 + (I >> 8)) & 0xFF);
  return S;
}

struct TGoodCase {
  const char* Label;
  uint32_t Shift;
  std::vector<size_t> Sizes;
  bool Scatter;
};

TEST(DocCompoundFile, StreamsComeBackWhole) {
  const TGoodCase Cases[] = {
      {"512-byte sectors, table below the cut-off", 9, {5000, 4095, 100}, false},
      {"512-byte sectors, table at the cut-off", 9, {5000, 4096, 1}, false},
      {"4096-byte sectors", 12, {70000, 3000, 9000}, false},
      {"scattered sectors", 9, {20000, 10000, 64, 65}, true},
      {"scattered 4096-byte sectors", 12, {40000, 100, 4097}, true},
      {"empty streams", 9, {0, 5000, 0}, false},
      // More than 109 allocation-table sectors: the rest are listed in a list sector.
      {"allocation list sectors", 9, {7400000, 300}, true},
  };
  for (const TGoodCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    std::vector<TStreamSpec> Streams;
    for (size_t I = 0; I < C.Sizes.size(); ++I)
      Streams.push_back(
          {u"S" + std::u16string(1, char16_t(u'0' + I)), Pattern(C.Sizes[I], uint32_t(I))});
    const TLayout L = BuildCompound(C.Shift, Streams, C.Scatter);
    if (C.Sizes[0] > 7000000) {
      ASSERT_FALSE(L.DifatSectors.empty());
    }
    const TCompoundFile F(L.Bytes);
    EXPECT_EQ(F.SectorSize(), 1u << C.Shift);
    ASSERT_EQ(F.Entries().size(), Streams.size());
    for (const TStreamSpec& S : Streams) {
      bool Found = false;
      const std::string Got = F.ReadStream(S.Name, Found);
      EXPECT_TRUE(Found);
      EXPECT_EQ(Got.size(), S.Data.size());
      EXPECT_TRUE(Got == S.Data);
    }
    bool Found = true;
    EXPECT_EQ(F.ReadStream(u"Missing", Found), "");
    EXPECT_FALSE(Found);
  }
}

struct TBadCase {
  const char* Label;
  void (*Break)(TLayout& L);
  const char* Message;  // a part of the error's text
  bool AtOpen;          // the error comes when the file is opened, not when S0 is read
};

TEST(DocCompoundFile, DamageEndsWithAClearError) {
  const TBadCase Cases[] = {
      {"allocation loop",
       [](TLayout& L) {
         const auto& C = L.Chains.at(u"S0");
         Put32(L.Bytes, L.FatEntryOffset(C[3]), C[1]);
       },
       "stream \"S0\": sector", false},
      {"chain out of range",
       [](TLayout& L) { Put32(L.Bytes, L.FatEntryOffset(L.Chains.at(u"S0")[2]), 0x00FFFFF0); },
       "is not in the allocation table", false},
      {"free marker inside a chain",
       [](TLayout& L) { Put32(L.Bytes, L.FatEntryOffset(L.Chains.at(u"S0")[1]), 0xFFFFFFFF); },
       "is not in the allocation table", false},
      {"chain shorter than the size",
       [](TLayout& L) { Put32(L.Bytes, L.FatEntryOffset(L.Chains.at(u"S0")[1]), 0xFFFFFFFE); },
       "its chain ends after 1024 of 6000 bytes", false},
      {"truncated file", [](TLayout& L) { L.Bytes.resize(L.Bytes.size() - 1500); },
       "beyond the end", false},
      {"stream larger than the file",
       [](TLayout& L) { Put32(L.Bytes, L.DirEntryOffset(1) + 120, 0x7FFFFFFF); },
       "exceeds the file", false},
      {"directory chain loop",
       [](TLayout& L) { Put32(L.Bytes, L.FatEntryOffset(L.DirSectors[0]), L.DirSectors[0]); },
       "directory: sector", true},
      {"bad signature", [](TLayout& L) { L.Bytes[0] = 'X'; }, "no compound-file signature", true},
      {"bad byte order", [](TLayout& L) { Put32(L.Bytes, 28, 0xFEFF); }, "byte-order mark", true},
      {"sector shift 10", [](TLayout& L) { testcf::Put16(L.Bytes, 30, 10); }, "sector shift 10",
       true},
      {"mini-sector shift 7", [](TLayout& L) { testcf::Put16(L.Bytes, 32, 7); },
       "mini-sector shift 7", true},
      {"allocation sector beyond the file", [](TLayout& L) { Put32(L.Bytes, 76, 90000); },
       "allocation table: sector 90000", true},
      {"list sector cycle",
       [](TLayout& L) {
         Put32(L.Bytes, 44, 200);  // more table sectors than the header lists
         Put32(L.Bytes, 68, L.FatSectors[0]);
         Put32(L.Bytes, L.SectorOffset(L.FatSectors[0]) + 508, L.FatSectors[0]);
       },
       "is met twice", true},
      {"header only", [](TLayout& L) { L.Bytes.resize(300); }, "fewer than a header", true},
  };
  for (const TBadCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    TLayout L =
        BuildCompound(9, {{u"S0", Pattern(6000, 1)}, {u"S1", Pattern(300, 2)}, {u"S2", "x"}});
    C.Break(L);
    std::string Message;
    bool Opened = false;
    // Within the hostile bounds of time and peak memory (10 s, 1 GiB more than before).
    testdoc::WithinHostileBounds(C.Label, [&] {
      try {
        const TCompoundFile F(L.Bytes);
        Opened = true;
        bool Found = false;
        F.ReadStream(u"S0", Found);
        F.ReadStream(u"S1", Found);
      } catch (const ECompoundFileError& E) {
        Message = E.what();
      }
    });
    EXPECT_NE(Message.find(C.Message), std::string::npos) << Message;
    EXPECT_EQ(Opened, !C.AtOpen) << Message;
  }
}

// A damaged link of the directory tree is not followed, and the streams it cut off are
// still found; the file opens as long as the streams themselves are intact.
TEST(DocCompoundFile, DamagedDirectoryLinksKeepTheStreams) {
  const struct {
    const char* Label;
    uint32_t Entry, Field, Value;
  } Cases[] = {
      {"sibling back to an entry already met (a cycle)", 2, 72, 1},
      {"sibling link out of range", 1, 72, 4000},
      {"root's child link out of range", 0, 76, 70000},
      {"left link back to the root", 3, 68, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TLayout L =
        BuildCompound(9, {{u"S0", Pattern(6000, 1)}, {u"S1", Pattern(300, 2)}, {u"S2", "x"}});
    Put32(L.Bytes, L.DirEntryOffset(C.Entry) + C.Field, C.Value);
    const TCompoundFile F(L.Bytes);
    EXPECT_EQ(F.Entries().size(), 3u);
    bool Found = false;
    EXPECT_TRUE(F.ReadStream(u"S0", Found) == Pattern(6000, 1));
    EXPECT_TRUE(Found);
    EXPECT_TRUE(F.ReadStream(u"S1", Found) == Pattern(300, 2));
    EXPECT_TRUE(Found);
    EXPECT_EQ(F.ReadStream(u"S2", Found), "x");
    EXPECT_TRUE(Found);
  }
}

// Stream names compare without regard to case, as the format prescribes: a writer that
// stored "worddocument" or "WORDDOCUMENT" is read.
TEST(DocCompoundFile, NamesCompareWithoutCase) {
  for (const std::u16string Stored : {u"worddocument", u"WORDDOCUMENT", u"WordDocument"}) {
    const TLayout L = BuildCompound(9, {{Stored, Pattern(5000, 4)}, {u"1table", "t"}});
    const TCompoundFile F(L.Bytes);
    bool Found = false;
    EXPECT_TRUE(F.ReadStream(u"WordDocument", Found) == Pattern(5000, 4));
    EXPECT_TRUE(Found);
    EXPECT_EQ(F.ReadStream(u"1Table", Found), "t");
    EXPECT_FALSE(F.ReadStream(u"1Tabl", Found).size());
    EXPECT_FALSE(Found);
  }
}

TEST(DocCompoundFile, NamesWithControlCharactersAndStorages) {
  // Property-set streams begin with character 5; their names come back whole.
  const TLayout L = BuildCompound(
      9, {{u"\x05SummaryInformation", Pattern(200, 3)}, {u"WordDocument", Pattern(9000, 4)}});
  const TCompoundFile F(L.Bytes);
  EXPECT_GE(F.Find(u"\x05SummaryInformation"), 0);
  EXPECT_EQ(CompoundNameUtf8(u"\x05Summary"), "\\x05Summary");
  EXPECT_THROW(F.ReadStream(int32_t(F.Entries().size())), ECompoundFileError);
}

}  // namespace
}  // namespace vellumo
