// Every embedded font program of the corpus files: where the kit's engine reads it, the
// framework's engine gives the same outlines (a digest per glyph of the steps' names and
// points against one of the kit's instructions); the others end cleanly. Sharded by file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "convert/pdf/fontprog/kvConvFontEngine.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace ts = vellumo::testsupport;
using vellumo::TkvGlyphDrawingData;
using vellumo::kvconv::Instructions;
using vellumo::kvconv::TkvRecList;

constexpr int KShards = 4;
constexpr int32_t KGlyphsPerProgram = 400;

// FNV-1a over the values, each rounded to 1/1000 of a device unit.
struct TDigest {
  uint64_t H = 1469598103934665603ull;
  void Add(const std::string& S) {
    for (unsigned char C : S) H = (H ^ C) * 1099511628211ull;
  }
  void Add(double V) {
    const int64_t R = std::llround(V * 1000);
    for (int K = 0; K < 8; ++K) H = (H ^ uint8_t(R >> (8 * K))) * 1099511628211ull;
  }
  void Add(const vellumo::kvconv::TkvPointF& P) {
    Add(double(P.X));
    Add(double(P.Y));
  }
};

// The digest of the points a step carries, read from the framework's record.
uint64_t DigestOfRecords(const TkvRecList& L) {
  TDigest D;
  for (const Instructions& I : L.Items()) {
    const std::string N = I.Name;
    D.Add(N == "close" ? std::string("closepath") : N);
    if (N == "moveto") D.Add(I.pt2);
    if (N == "lineto") D.Add(I.prev), D.Add(I.pt2);
    if (N == "closepath" || N == "close") D.Add(I.prev), D.Add(I.strt);
    if (N == "curveto" || N == "transformmatrix")
      for (int K = 0; K < (N == "curveto" ? 4 : 3); ++K) D.Add(I.pt3[K]);
  }
  return D.H;
}

// The same digest from the kit's instructions.
uint64_t DigestOfOutline(const TkvGlyphDrawingData& G) {
  static const char* const Names[] = {"moveto",    "lineto",          "curveto",
                                      "closepath", "transformmatrix", "addshape"};
  static const int Points[] = {1, 2, 4, 2, 3, 0};
  TDigest D;
  for (const auto& I : G.Items()) {
    D.Add(std::string(Names[I.Command]));
    for (int K = 0; K < Points[I.Command]; ++K) {
      D.Add(double(float(I.Arguments[2 * K])));
      D.Add(double(float(I.Arguments[2 * K + 1])));
    }
  }
  return D.H;
}

class ConvFontCorpus : public testing::TestWithParam<int> {};

TEST_P(ConvFontCorpus, SameOutlinesAsTheKit) {
  const std::string Dir = std::string(VELLUMO_CORPUS_DIR) + "/qpdf";
  if (!fs::is_directory(Dir) || !ts::HaveTool("mutool")) GTEST_SKIP() << "corpus or mutool missing";
  std::vector<std::string> Files;
  for (const auto& E : fs::directory_iterator(Dir))
    if (E.path().extension() == ".pdf") Files.push_back(E.path().string());
  std::sort(Files.begin(), Files.end());
  int Programs = 0, Read = 0;
  for (size_t F = size_t(GetParam()); F < Files.size(); F += KShards) {
    ts::TTempDir Tmp;
    // mutool writes the embedded programs as font-NNNN.* into the folder.
    ts::RunQuiet("cd " + ts::Quote(Tmp.Path()) + " && timeout 30 " + ts::Tool("mutool") +
                 " extract " + ts::Quote(Files[F]));
    for (const auto& E : fs::directory_iterator(Tmp.Path())) {
      if (E.path().filename().string().rfind("font-", 0) != 0) continue;
      SCOPED_TRACE(Files[F] + ": " + E.path().filename().string());
      const std::vector<uint8_t> Bytes = ts::ReadFileBytes(E.path().string());
      ++Programs;
      vellumo::TkvFontEngine Kit;
      vellumo::TkvBaseFontHandler* H = Kit.CreateFontFromBytes(Bytes);
      vellumo::kvconv::TkvFontEngine Ours(Bytes, 20, 0, 0);
      ASSERT_EQ(Ours.IsLoaded, H != nullptr);
      if (!H) continue;
      ++Read;
      // Glyph ids as the kit's reader takes them (codes for Type 1, CIDs for CID-keyed).
      const int32_t Count = std::min(std::max(H->GetNumGlyphs(), 256), KGlyphsPerProgram);
      for (int32_t G = 0; G < Count; ++G) {
        const TkvGlyphDrawingData* K =
            H->GetOutlineForGlyphID(G, 50, 72, vellumo::TkvFontEncoding::None);
        std::optional<uint64_t> Mine;
        Ours.DecomposeOutlineGlyph(
            std::u16string(1, char16_t(G)), 50, 72,
            [&](const TkvRecList* L) {
              if (L) Mine = DigestOfRecords(*L);
            },
            vellumo::kvconv::TGlyphType::gtGlyphIndex);
        ASSERT_EQ(Mine.has_value(), K != nullptr) << "glyph " << G;
        if (K) {
          EXPECT_EQ(*Mine, DigestOfOutline(*K)) << "glyph " << G;
        }
      }
    }
  }
  std::printf("shard %d: %d programs, %d read by the kit\n", GetParam(), Programs, Read);
}

INSTANTIATE_TEST_SUITE_P(Shards, ConvFontCorpus, testing::Range(0, KShards));

}  // namespace
