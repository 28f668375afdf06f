// Font-program decoding speed: every glyph outline of a large CID-keyed CFF
// face (Noto Sans CJK) and of a large TrueType face (DejaVu Sans) through the
// kit's font-program engine, beside FreeType loading the same glyphs unhinted
// and unscaled (FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) in the same run. Each
// iteration loads the face and decodes every glyph once (our outline cache
// starts empty). The ratios kit / FreeType are printed at the end; the goal
// is at or below 1.0. The CJK row also counts the bytes the kept outlines take
// (stored_MB: opcodes and points). The same work as whole processes is the
// font-outlines rows of scripts/bench.sh. The conversion framework's engine
// (convert/pdf/fontprog/) decodes the same glyphs through its record lists
// and caches, beside the kit's; its goal is at most 1.05 of the kit's time.
// The TrueType rows are then taken apart on four installed TrueType faces:
// opening the face alone, and passes over every glyph of a face opened once.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/CpuTimes.h"
#include "convert/pdf/fontprog/kvConvFontEngine.h"
#include "pdf/text/fontprog/kvCIDFontHandler.h"
#include "pdf/text/fontprog/kvFontEngine.h"
#include "pdf/text/fontprog/kvTTFHandler.h"

using vellumo::TkvCIDFontHandler;
using vellumo::TkvFontEncoding;
using vellumo::TkvFontEngine;
using vellumo::TkvGlyphDrawingData;
using vellumo::TkvTTFHandler;

namespace {

const char* KCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
const char* KDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint8_t> ReadFile(const char* Path) {
  std::ifstream F(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(F)),
                              std::istreambuf_iterator<char>());
}

uint32_t Be32(const std::vector<uint8_t>& B, size_t At) {
  return At + 4 <= B.size() ? uint32_t(B[At]) << 24 | uint32_t(B[At + 1]) << 16 |
                                  uint32_t(B[At + 2]) << 8 | B[At + 3]
                            : 0;
}

// The CFF table of the first face of a collection: what a PDF embeds as FontFile3.
std::vector<uint8_t> FirstFaceCff(const std::vector<uint8_t>& Ttc) {
  const uint32_t Face = Be32(Ttc, 12);
  const uint32_t NumTables = Face + 6 <= Ttc.size() ? (Ttc[Face + 4] << 8 | Ttc[Face + 5]) : 0;
  for (uint32_t T = 0; T < NumTables; ++T) {
    const size_t Rec = Face + 12 + 16 * size_t(T);
    if (Rec + 16 <= Ttc.size() && std::memcmp(&Ttc[Rec], "CFF ", 4) == 0) {
      const uint32_t Off = Be32(Ttc, Rec + 8), Len = Be32(Ttc, Rec + 12);
      if (size_t(Off) + Len <= Ttc.size()) return {Ttc.begin() + Off, Ttc.begin() + Off + Len};
    }
  }
  return {};
}

using benchcpu::CpuSeconds;
using benchcpu::Seconds;

// Records the mean CPU seconds per iteration under Name.
struct TTimer {
  std::string Name;
  int64_t* Iterations;
  double Start = CpuSeconds();
  ~TTimer() {
    if (*Iterations > 0) Seconds()[Name] = (CpuSeconds() - Start) / double(*Iterations);
  }
};

void BM_KitCjkCffAllGlyphs(benchmark::State& State) {
  static const std::vector<uint8_t> Cff = FirstFaceCff(ReadFile(KCjk));
  if (Cff.empty()) {
    State.SkipWithError("Noto Sans CJK missing");
    return;
  }
  int64_t N = 0;
  size_t Instructions = 0, Stored = 0;
  {
    TTimer T{"cjk_kit", &N};
    for (auto _ : State) {
      TkvFontEngine E;
      auto* H = dynamic_cast<TkvCIDFontHandler*>(E.CreateFontFromBytes(Cff));
      if (!H) {
        State.SkipWithError("not read");
        return;
      }
      const auto& Keys = H->Layout()->GlyphKeys;
      for (size_t G = 0; G < Keys.size(); ++G) {
        const TkvGlyphDrawingData* D =
            H->GetOutlineForGlyphID(Keys[G], 1000, 72, TkvFontEncoding::None);
        Instructions += D ? D->Count() : 0;
        Stored += D ? D->StoredBytes() : 0;
      }
      ++N;
    }
  }
  State.counters["instructions"] = double(Instructions) / double(N);
  State.counters["stored_MB"] = double(Stored) / double(N) / 1e6;
}

void BM_FreeTypeCjkAllGlyphs(benchmark::State& State) {
  static const std::vector<uint8_t> Ttc = ReadFile(KCjk);
  if (Ttc.empty()) {
    State.SkipWithError("Noto Sans CJK missing");
    return;
  }
  FT_Library Lib;
  FT_Init_FreeType(&Lib);
  int64_t N = 0;
  {
    TTimer T{"cjk_freetype", &N};
    for (auto _ : State) {
      FT_Face Face;
      if (FT_New_Memory_Face(Lib, Ttc.data(), FT_Long(Ttc.size()), 0, &Face)) {
        State.SkipWithError("FreeType refused the face");
        break;
      }
      for (FT_Long G = 0; G < Face->num_glyphs; ++G) {
        FT_Load_Glyph(Face, FT_UInt(G), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
        benchmark::DoNotOptimize(Face->glyph->outline.n_points);
      }
      FT_Done_Face(Face);
      ++N;
    }
  }
  FT_Done_FreeType(Lib);
}

void BM_KitTrueTypeAllGlyphs(benchmark::State& State) {
  static const std::vector<uint8_t> Ttf = ReadFile(KDejaVu);
  if (Ttf.empty()) {
    State.SkipWithError("DejaVu Sans missing");
    return;
  }
  int64_t N = 0;
  {
    TTimer T{"truetype_kit", &N};
    for (auto _ : State) {
      TkvFontEngine E;
      auto* H = dynamic_cast<TkvTTFHandler*>(E.CreateFontFromBytes(Ttf));
      if (!H) {
        State.SkipWithError("not read");
        return;
      }
      for (int32_t G = 0; G < H->NumGlyphs(); ++G)
        benchmark::DoNotOptimize(H->GetOutlineForGlyphID(G, 2048, 72, TkvFontEncoding::None));
      ++N;
    }
  }
}

void BM_FreeTypeTrueTypeAllGlyphs(benchmark::State& State) {
  static const std::vector<uint8_t> Ttf = ReadFile(KDejaVu);
  if (Ttf.empty()) {
    State.SkipWithError("DejaVu Sans missing");
    return;
  }
  FT_Library Lib;
  FT_Init_FreeType(&Lib);
  int64_t N = 0;
  {
    TTimer T{"truetype_freetype", &N};
    for (auto _ : State) {
      FT_Face Face;
      if (FT_New_Memory_Face(Lib, Ttf.data(), FT_Long(Ttf.size()), 0, &Face)) {
        State.SkipWithError("FreeType refused the face");
        break;
      }
      for (FT_Long G = 0; G < Face->num_glyphs; ++G) {
        FT_Load_Glyph(Face, FT_UInt(G), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
        benchmark::DoNotOptimize(Face->glyph->outline.n_points);
      }
      FT_Done_Face(Face);
      ++N;
    }
  }
  FT_Done_FreeType(Lib);
}

// The TrueType rows above time opening the face and one pass over its glyphs together.
// The rows below take them apart on a set of installed TrueType faces: opening alone
// (read the directory and tables; FreeType: FT_New_Memory_Face) and passes over every
// glyph of a face opened once (ours not keeping the outlines, as bench_driver_fonts reads
// them; FreeType loading each glyph into its slot). Each side's figure is the sum over
// the faces; the ratios are printed at the end.
const std::vector<std::vector<uint8_t>>& TrueTypeFaces() {
  static const std::vector<std::vector<uint8_t>> Faces = [] {
    std::vector<std::vector<uint8_t>> F;
    for (const char* Path : {KDejaVu, "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
                             "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                             "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"}) {
      std::vector<uint8_t> B = ReadFile(Path);
      if (!B.empty()) F.push_back(std::move(B));
    }
    return F;
  }();
  return Faces;
}

void BM_KitTrueTypeOpen(benchmark::State& State) {
  const auto& Faces = TrueTypeFaces();
  int64_t N = 0;
  {
    TTimer T{"ttf_open_kit", &N};
    for (auto _ : State) {
      for (const auto& B : Faces) {
        TkvFontEngine E;
        benchmark::DoNotOptimize(E.CreateFontFromBytes(B));
      }
      ++N;
    }
  }
}

void BM_FreeTypeTrueTypeOpen(benchmark::State& State) {
  const auto& Faces = TrueTypeFaces();
  FT_Library Lib;
  FT_Init_FreeType(&Lib);
  int64_t N = 0;
  {
    TTimer T{"ttf_open_freetype", &N};
    for (auto _ : State) {
      for (const auto& B : Faces) {
        FT_Face Face;
        if (FT_New_Memory_Face(Lib, B.data(), FT_Long(B.size()), 0, &Face) == 0)
          FT_Done_Face(Face);
      }
      ++N;
    }
  }
  FT_Done_FreeType(Lib);
}

void BM_KitTrueTypeOutlinesOnly(benchmark::State& State) {
  const auto& Faces = TrueTypeFaces();
  std::vector<std::unique_ptr<TkvFontEngine>> Engines;
  std::vector<TkvTTFHandler*> Handlers;
  for (const auto& B : Faces) {
    Engines.push_back(std::make_unique<TkvFontEngine>());
    auto* H = dynamic_cast<TkvTTFHandler*>(Engines.back()->CreateFontFromBytes(B));
    if (!H) {
      State.SkipWithError("not read");
      return;
    }
    H->SetKeepOutlines(false);
    Handlers.push_back(H);
  }
  int64_t N = 0, Points = 0;
  {
    TTimer T{"ttf_outlines_kit", &N};
    for (auto _ : State) {
      for (TkvTTFHandler* H : Handlers) {
        const float Size = float(H->UnitsPerEm());
        for (int32_t G = 0; G < H->NumGlyphs(); ++G) {
          const TkvGlyphDrawingData* D = H->GetOutlineForGlyphID(G, Size, 72, TkvFontEncoding::None);
          Points += D ? int64_t(D->Count()) : 0;
        }
      }
      ++N;
    }
  }
  State.counters["instructions"] = double(Points) / double(N);
}

void BM_FreeTypeTrueTypeOutlinesOnly(benchmark::State& State) {
  const auto& Faces = TrueTypeFaces();
  FT_Library Lib;
  FT_Init_FreeType(&Lib);
  std::vector<FT_Face> Opened;
  for (const auto& B : Faces) {
    FT_Face Face;
    if (FT_New_Memory_Face(Lib, B.data(), FT_Long(B.size()), 0, &Face) == 0)
      Opened.push_back(Face);
  }
  int64_t N = 0, Points = 0;
  {
    TTimer T{"ttf_outlines_freetype", &N};
    for (auto _ : State) {
      for (FT_Face Face : Opened)
        for (FT_Long G = 0; G < Face->num_glyphs; ++G)
          if (FT_Load_Glyph(Face, FT_UInt(G), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0)
            Points += Face->glyph->outline.n_points;
      ++N;
    }
  }
  State.counters["points"] = double(Points) / double(N);
  for (FT_Face Face : Opened) FT_Done_Face(Face);
  FT_Done_FreeType(Lib);
}

// The framework's engine over the same program: every glyph by glyph index (the CID
// for the CID-keyed face) through DecomposeOutlineGlyph, each record list read once.
void FrameworkAllGlyphs(benchmark::State& State, const std::vector<uint8_t>& Program,
                        const char* Name) {
  using namespace vellumo::kvconv;
  int64_t N = 0;
  size_t Steps = 0;
  {
    TTimer T{Name, &N};
    for (auto _ : State) {
      vellumo::kvconv::TkvFontEngine E(Program, 20, 0, 0);
      if (!E.IsLoaded) {
        State.SkipWithError("not read");
        return;
      }
      auto* Cid = dynamic_cast<TkvCIDFontHandler*>(E.Font()->Handler());
      auto* Ttf = dynamic_cast<TkvTTFHandler*>(E.Font()->Handler());
      const int32_t Count = Cid   ? int32_t(Cid->Layout()->GlyphKeys.size())
                            : Ttf ? Ttf->NumGlyphs()
                                  : 0;
      const float Size = Cid ? 1000 : 2048;
      E.Encoding = EncodingType::None;
      std::u16string Key(1, u'\0');
      for (int32_t G = 0; G < Count; ++G) {
        Key[0] = char16_t(Cid ? Cid->Layout()->GlyphKeys[size_t(G)] : G);
        E.DecomposeOutlineGlyph(
            Key, Size, 72, [&](const TkvRecList* L) { Steps += L ? size_t(L->Count()) : 0; },
            TGlyphType::gtGlyphIndex);
      }
      ++N;
    }
  }
  State.counters["instructions"] = double(Steps) / double(N);
}

void BM_FrameworkCjkCffAllGlyphs(benchmark::State& State) {
  static const std::vector<uint8_t> Cff = FirstFaceCff(ReadFile(KCjk));
  if (Cff.empty()) {
    State.SkipWithError("Noto Sans CJK missing");
    return;
  }
  FrameworkAllGlyphs(State, Cff, "cjk_framework");
}

void BM_FrameworkTrueTypeAllGlyphs(benchmark::State& State) {
  static const std::vector<uint8_t> Ttf = ReadFile(KDejaVu);
  if (Ttf.empty()) {
    State.SkipWithError("DejaVu Sans missing");
    return;
  }
  FrameworkAllGlyphs(State, Ttf, "truetype_framework");
}

}  // namespace

BENCHMARK(BM_KitCjkCffAllGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeCjkAllGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitTrueTypeAllGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeTrueTypeAllGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitTrueTypeOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeTypeTrueTypeOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KitTrueTypeOutlinesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeTrueTypeOutlinesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameworkCjkCffAllGlyphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameworkTrueTypeAllGlyphs)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Large blocks from the heap, kept after free: every iteration then reuses
  // the memory the one before freed, on both sides, and the figures are the
  // decoding's. (Otherwise glibc maps and unmaps the larger outline blocks
  // anew in some iterations and not in others.) What touching fresh memory
  // costs is in the whole-process rows of scripts/bench.sh.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& S = Seconds();
  for (const char* Part : {"ttf_open", "ttf_outlines"}) {
    const std::string K = std::string(Part) + "_kit", F = std::string(Part) + "_freetype";
    if (S.count(K) && S.count(F) && S[F] > 0)
      std::printf("%s (%zu TrueType faces): kit %.3f ms, FreeType %.3f ms (CPU), ratio %.2f\n",
                  Part, TrueTypeFaces().size(), S[K] * 1e3, S[F] * 1e3, S[K] / S[F]);
  }
  for (const char* Face : {"cjk", "truetype"}) {
    const std::string K = std::string(Face) + "_kit", F = std::string(Face) + "_freetype";
    if (S.count(K) && S.count(F) && S[F] > 0)
      std::printf("%s: kit %.1f ms, FreeType %.1f ms (CPU), ratio %.2f (goal <= 1.0)\n", Face,
                  S[K] * 1e3, S[F] * 1e3, S[K] / S[F]);
    const std::string W = std::string(Face) + "_framework";
    if (S.count(K) && S.count(W) && S[K] > 0)
      std::printf("%s: framework %.1f ms, kit %.1f ms (CPU), ratio %.2f (goal <= 1.05)\n", Face,
                  S[W] * 1e3, S[K] * 1e3, S[W] / S[K]);
  }
  return 0;
}
