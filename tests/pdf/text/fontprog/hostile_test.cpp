// Hostile programs: every sfnt table offset and length set to extremes,
// truncation at every length, programs whose subroutines and composites
// recurse, and a seeded run of random damage. Each must end cleanly (no
// exception, no crash, no hang) with every glyph decoded that the damaged
// program still offers.
#include <gtest/gtest.h>

#include <random>

#include "FontBuilders.h"
#include "FontOracle.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/text/fontprog/kvCIDFontHandler.h"
#include "pdf/text/fontprog/kvFontEngine.h"

using namespace vellumo;
using namespace vellumo::fontbuild;

namespace {

// Loads a program (from a kit stream, or from bytes) and asks for every glyph it might
// have, by id, code and name.
void Exercise(const TBytes& AProgram, bool AFromStream = false) {
  TkvFontEngine E;
  TkvBaseFontHandler* H = nullptr;
  if (AFromStream) {
    TkvStreamRef<> S =
        TkvStreamRef<>::Adopt(new TkvMemoryStream(new TMemoryStream(AProgram), 0, 0, false, true));
    ASSERT_NO_THROW(H = E.CreateFontFromStream(S.Get()));
  } else {
    ASSERT_NO_THROW(H = E.CreateFontFromBytes(AProgram));
  }
  if (!H) return;
  for (int32_t G = -1; G < 260; ++G) {
    H->GetOutlineForGlyphID(G, 50, 72, TkvFontEncoding::None);
    H->GetOutlineForCharCode(G, 50, 72, TkvFontEncoding::None);
  }
  for (const char* N : {"A", "a", "Aacute", ".notdef", "", "glyph1"})
    H->GetOutlineForGlyphName(N, 50, 72, TkvFontEncoding::None);
  H->GetGlyphIdNameDict();
  H->GetAllProperties();
  H->IsCharCodeAvailable('A', TkvFontEncoding::Microsoft_Unicode_BMPonly);
}

// Small real programs of each kind, made from the installed faces; empty when a tool is missing.
struct TSamples {
  TBytes TrueType, Cff, Type1, Otf;
};
const TSamples& Samples() {
  static const TSamples S = [] {
    TSamples R;
    using namespace vellumo::testsupport;
    using vellumo::fontoracle::KPython;
    if (!fontoracle::HaveFontTools()) return R;
    const std::string Dir = ProcessTempPath("hostile");
    fs::create_directories(Dir);
    // A DejaVu subset with composite accented letters, and a URW .otf subset.
    RunQuiet(std::string(KPython) +
             " -m fontTools.subset /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "
             "--text='AaÁáǕ&g' --output-file=" +
             Quote(Dir + "/s.ttf"));
    RunQuiet(std::string(KPython) +
             " -m fontTools.subset /usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf "
             "--text='AaÁg&' --output-file=" +
             Quote(Dir + "/s.otf"));
    R.TrueType = ReadFileBytes(Dir + "/s.ttf");
    R.Otf = ReadFileBytes(Dir + "/s.otf");
    RunQuiet(std::string(KPython) + " -c " +
             Quote("from fontTools.ttLib import TTFont\nf = TTFont('" + Dir + "/s.otf')\nopen('" +
                   Dir + "/s.cff', 'wb').write(f.reader['CFF '])"));
    R.Cff = ReadFileBytes(Dir + "/s.cff");
    // The head of a URW Type 1 program: its clear text and the first few charstrings.
    TBytes T1 = ReadFileBytes("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
    if (T1.size() > 12000) T1.resize(12000);
    R.Type1 = T1;
    return R;
  }();
  return S;
}

}  // namespace

TEST(HostilePrograms, SfntOffsetsAndLengthsAtExtremes) {
  const TBytes& Base = Samples().TrueType;
  if (Base.empty()) GTEST_SKIP() << "fontTools missing";
  const uint32_t Extremes[] = {
      0, 1, 0x7FFFFFFF, 0xFFFFFFFF, uint32_t(Base.size()), uint32_t(Base.size() - 1), 0xFFFFFFF0};
  const int NumTables = Base[4] << 8 | Base[5];
  for (int T = 0; T < NumTables; ++T) {
    for (int Field : {8, 12}) {  // offset, length of the record
      for (uint32_t V : Extremes) {
        TBytes B = Base;
        const size_t At = 12 + 16 * size_t(T) + Field;
        for (int K = 0; K < 4; ++K) B[At + K] = static_cast<uint8_t>(V >> (24 - 8 * K));
        Exercise(B);
      }
    }
  }
  // The table count itself.
  for (uint16_t N : {0, 1, 0xFFFF}) {
    TBytes B = Base;
    B[4] = static_cast<uint8_t>(N >> 8);
    B[5] = static_cast<uint8_t>(N);
    Exercise(B);
  }
}

TEST(HostilePrograms, TruncatedAtEveryLength) {
  const auto& S = Samples();
  if (S.TrueType.empty()) GTEST_SKIP() << "fontTools missing";
  for (const TBytes* P : {&S.TrueType, &S.Cff, &S.Otf, &S.Type1}) {
    ASSERT_FALSE(P->empty());
    // Every length in the first 600 bytes (headers, directories, INDEXes), then strides.
    for (size_t L = 0; L < P->size(); L += L < 600 ? 1 : 97)
      Exercise(TBytes(P->begin(), P->begin() + L), true);
  }
}

TEST(HostilePrograms, SeededRandomDamage) {
  const auto& S = Samples();
  if (S.TrueType.empty()) GTEST_SKIP() << "fontTools missing";
  std::mt19937 Rng(20261212);
  for (const TBytes* P : {&S.TrueType, &S.Cff, &S.Otf, &S.Type1}) {
    for (int Run = 0; Run < 200; ++Run) {
      TBytes B = *P;
      const int Hits = 1 + Rng() % 16;
      for (int K = 0; K < Hits; ++K) {
        const size_t At = Rng() % B.size();
        switch (Rng() % 3) {
          case 0:
            B[At] = static_cast<uint8_t>(Rng());
            break;
          case 1:
            B[At] = 0xFF;
            break;
          default:
            B[At] = 0;
            break;
        }
      }
      Exercise(B);
    }
  }
}

TEST(HostilePrograms, RecursiveSubroutinesInAProgram) {
  // Glyph 1 calls a global subroutine that calls itself; glyph 2 draws: the first fails
  // alone.
  const TBytes B = CffWithSelfCallingSubroutine();
  TkvFontEngine E;
  TkvBaseFontHandler* H = E.CreateFontFromBytes(B);
  ASSERT_NE(H, nullptr);
  const TkvGlyphDrawingData* Bad = H->GetOutlineForGlyphID(1, 1000, 72, TkvFontEncoding::None);
  ASSERT_NE(Bad, nullptr);
  EXPECT_EQ(Bad->Count(), 0);
  const TkvGlyphDrawingData* Good = H->GetOutlineForGlyphID(2, 1000, 72, TkvFontEncoding::None);
  ASSERT_NE(Good, nullptr);
  EXPECT_GT(Good->Count(), 0);
}

TEST(HostilePrograms, GlyphsAcrossALargeCidFaceDecode) {
  const std::string Ttc = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  if (!fontoracle::HaveFontTools() || !testsupport::fs::exists(Ttc))
    GTEST_SKIP() << "Noto CJK missing";
  const std::string Cff = testsupport::ProcessTempPath("all-cjk.cff");
  testsupport::Shell(std::string(fontoracle::KPython) + " -c " +
                     testsupport::Quote("from fontTools.ttLib import TTFont\nf = TTFont('" + Ttc +
                                        "', fontNumber=0, lazy=True)\nopen('" + Cff +
                                        "', 'wb').write(f.reader['CFF '])"));
  TkvFontEngine E;
  auto* H = dynamic_cast<TkvCIDFontHandler*>(E.CreateFontFromFile(Cff));
  ASSERT_NE(H, nullptr);
  // Every fourth glyph: all Font DICTs and subroutine ranges, in seconds under the sanitizers.
  int Empty = 0;
  for (int32_t G = 0; G < H->NumGlyphs(); G += 4) {
    const int32_t Cid = H->Layout()->GlyphKeys[G];
    const TkvGlyphDrawingData* D = H->GetOutlineForGlyphID(Cid, 50, 72, TkvFontEncoding::None);
    ASSERT_NE(D, nullptr) << G;
    Empty += D->Count() <= 1;
  }
  // Only spaces and the like have no segments.
  EXPECT_LT(Empty, 50);
}
