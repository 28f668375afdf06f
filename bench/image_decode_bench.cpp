// Image filter decoding speed beside the tools users would run instead:
// a 2480 x 3508 RGB JPEG (A4 at 300 dpi) against djpeg, and a 300-dpi A4
// Group 4 fax page against tiffcp, both run as processes on the same data in
// the same run. The ratios are printed after the benchmarks.
// Figure: our decoding loop in process and warm beside each tool as a whole
// process, so the printed ratio flatters us by the tools' start-up and file
// writing; the like-for-like figures are the decode-jpeg and decode-g4 jobs
// of scripts/bench.sh.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "pdf/core/streams/CCITTStream.h"
#include "pdf/core/streams/DCTStream.h"
#include "pdf/core/streams/MemoryStream.h"

namespace {

using namespace vellumo;
using Bytes = std::vector<uint8_t>;

// Both page makers and both output-size checks depend on this one size, and the fax decoder is
// given it as well, so a change here carries through the whole benchmark.
constexpr int PageW = 2480, PageH = 3508;

std::string Folder() {
  static std::string dir = [] {
    const char* t = getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/vellumo_imgbench_XXXXXX";
    // mkdtemp writes the final name over the X characters in place, so it needs a writable,
    // zero-terminated copy of the template.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    return std::string(mkdtemp(buf.data()) ? buf.data() : "/tmp");
  }();
  return dir;
}

// True only when the shell ran and exited with 0; a program that is not installed, a failing one
// and one killed by a signal all give false. Error output is dropped.
bool Run(const std::string& Cmd) {
  int rc = std::system((Cmd + " 2>/dev/null").c_str());
  return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

// A name that cannot be opened, the empty one included, yields an empty vector, which the callers
// turn into a skipped benchmark.
Bytes ReadFile(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& Name, const std::string& Head, const Bytes& Data) {
  std::ofstream f(Name, std::ios::binary);
  f.write(Head.data(), std::streamsize(Head.size()));
  f.write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
}

// A xorshift generator that advances S in place. S must not start at zero, since zero would stay
// zero for good; the fixed seeds give the same sequence on each run.
uint32_t NextRandom(uint64_t& S) {
  S ^= S << 13;
  S ^= S >> 7;
  S ^= S << 17;
  return uint32_t(S >> 16);
}

// A photo-like page: gradients, discs, stripes and noise.
const std::string& JpegFile() {
  // Built on the first call and kept. A failure is kept too, as an empty name, so cjpeg is not
  // tried again.
  static std::string name = [] {
    Bytes rgb(size_t(PageW) * PageH * 3);
    uint64_t seed = 42;
    for (int y = 0; y < PageH; ++y) {
      for (int x = 0; x < PageW; ++x) {
        int r = x * 255 / PageW, g = y * 255 / PageH, b = (x / 3 + y / 5) % 256;
        // Offsets from the centre of a 600 x 700 cell, so a disc of radius 200 repeats in each
        // cell, the first one centred on x 300, y 350.
        const int dx = x % 600 - 300, dy = y % 700 - 350;
        if (dx * dx + dy * dy < 200 * 200) r = 230, g = 40, b = 90;
        // Noise from -12 to 12, the same for the three channels, so it shifts brightness. The
        // clamp matters near the ends: 254 + 12 = 266 would wrap to 10 in a byte.
        const int n = int(NextRandom(seed) % 25) - 12;
        uint8_t* p = &rgb[(size_t(y) * PageW + x) * 3];
        p[0] = uint8_t(std::clamp(r + n, 0, 255));
        p[1] = uint8_t(std::clamp(g + n, 0, 255));
        p[2] = uint8_t(std::clamp(b + n, 0, 255));
      }
    }
    const std::string ppm = Folder() + "/page.ppm", jpg = Folder() + "/page.jpg";
    WriteFile(ppm, "P6\n" + std::to_string(PageW) + " " + std::to_string(PageH) + "\n255\n", rgb);
    if (!Run("cjpeg -quality 85 -outfile " + jpg + " " + ppm)) return std::string();
    return jpg;
  }();
  return name;
}

// A page of text, as scanned documents are: 62 lines of 13 words in a
// 38-point sans-serif face at 300 dpi, drawn by ImageMagick.
const std::string& FaxFile() {
  static std::string name = [] {
    static const char* Words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur",
                                  "adipiscing", "elit", "sed", "do", "eiusmod", "tempor",
                                  "incididunt", "labore", "dolore", "magna", "aliqua", "veniam",
                                  "nostrud", "exercitation", "ullamco", "laboris", "commodo"};
    uint64_t seed = 7;
    std::string text;
    for (int line = 0; line < 62; ++line) {
      for (int w = 0; w < 13; ++w) {
        // The text goes to the shell inside single quotes, so no word in the list may contain an
        // apostrophe.
        text += Words[NextRandom(seed) % (sizeof Words / sizeof *Words)];
        text += w < 12 ? ' ' : '\n';
      }
    }
    const std::string pbm = Folder() + "/fax.pbm", tif = Folder() + "/fax.tif";
    const std::string g4 = Folder() + "/fax_g4.tif";
    // Each step reads the file written by the one before, and the first failure stops the chain.
    // The -r 100000 asks for more rows per strip than the page has, so the Group 4 data lands in
    // one strip, as FaxData needs.
    if (!Run("convert -size " + std::to_string(PageW) + "x" + std::to_string(PageH) +
             " xc:white -font DejaVu-Sans -pointsize 38 -fill black -annotate +200+250 '" + text +
             "' -monochrome " + pbm) ||
        !Run("ppm2tiff -R 300 " + pbm + " " + tif) ||
        !Run("tiffcp -r 100000 -c g4 " + tif + " " + g4))
      return std::string();
    return g4;
  }();
  return name;
}

// The Group 4 data of the single strip of the fax TIFF.
const Bytes& FaxData() {
  static Bytes data = [] {
    Bytes t = ReadFile(FaxFile()), out;
    if (t.size() < 8 || t[0] != 'I') return out;
    // Little-endian reads, matching the 'I' byte order checked above: bytes 0x11 0x01 give 17 +
    // 256 = 273.
    auto u16 = [&](size_t o) { return uint32_t(t[o] | t[o + 1] << 8); };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    size_t ifd = u32(4);
    if (ifd + 2 > t.size()) return out;
    uint32_t off = 0, cnt = 0;
    // Entry i starts at ifd + 2 + i * 12 and is 12 bytes long, so the bound keeps the whole entry
    // inside the file.
    for (uint32_t i = 0, n = u16(ifd); i < n && ifd + 14 + i * 12 <= t.size(); ++i) {
      size_t e = ifd + 2 + i * 12;
      // Type 3 is a 16-bit value, which fills only the first two bytes of the field. With a single
      // strip the field holds the value itself, not the position of a list.
      uint32_t v = u16(e + 2) == 3 ? u16(e + 8) : u32(e + 8);
      if (u16(e) == 273) off = v;
      if (u16(e) == 279) cnt = v;
    }
    // Widened to size_t so that the sum cannot wrap at 32 bits. If the tags were not found, both
    // values are 0 and the result stays empty.
    if (size_t(off) + cnt <= t.size()) out.assign(t.begin() + off, t.begin() + off + cnt);
    return out;
  }();
  return data;
}

// Mean wall time per iteration of each benchmark, for the ratios.
std::map<std::string, double>& Times() {
  static std::map<std::string, double> t;
  return t;
}

// Keeps its own clock beside the library's and stores the mean in milliseconds. The library may
// call a benchmark several times while it settles the iteration count; each call overwrites the
// entry, so the last one counts.
template <class F>
void Timed(benchmark::State& State, const char* Name, F Body) {
  double total = 0;
  int64_t n = 0;
  for (auto _ : State) {
    auto t0 = std::chrono::steady_clock::now();
    Body();
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  if (n) Times()[Name] = total / double(n);
}

// Drains S through one reused 1 MiB buffer, so no output allocation is timed. A stream that stops
// early just gives a smaller total, which the callers' size checks catch.
size_t DecodeAll(TkvStream& S) {
  static Bytes buf(1 << 20);
  size_t total = 0;
  for (int32_t n; (n = S.Read(buf.data(), int32_t(buf.size()))) > 0;) total += size_t(n);
  return total;
}

void BM_DCT_Ours(benchmark::State& State) {
  const Bytes jpeg = ReadFile(JpegFile());
  if (jpeg.empty()) return State.SkipWithError("cjpeg missing");
  size_t out = 0;
  Timed(State, "dct ours", [&] {
    // DecodeAll uses the stream up, so each pass builds a new one, and that set-up is part of the
    // measured time.
    TkvDCTStream s(new TkvMemoryStream(new TMemoryStream(jpeg), 0, 0, false, true), true, -1);
    out = DecodeAll(s);
    benchmark::DoNotOptimize(out);
  });
  // A decoder that stopped early would look fast, so the last pass must give 2480 * 3508 * 3 =
  // 26,099,520 bytes.
  if (out != size_t(PageW) * PageH * 3) State.SkipWithError("wrong output size");
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(out));
}

void BM_DCT_Djpeg(benchmark::State& State) {
  // This call also makes the JPEG if needed, which keeps cjpeg out of the timed loop.
  if (JpegFile().empty()) return State.SkipWithError("cjpeg missing");
  const std::string cmd = "djpeg -nosmooth -outfile " + Folder() + "/out.ppm " + JpegFile();
  Timed(State, "dct djpeg", [&] {
    if (!Run(cmd)) State.SkipWithError("djpeg failed");
  });
}

void BM_CCITT_Ours(benchmark::State& State) {
  const Bytes& g4 = FaxData();
  if (g4.empty()) return State.SkipWithError("libtiff-tools missing");
  size_t out = 0;
  Timed(State, "g4 ours", [&] {
    TkvCCITTStream s(new TkvMemoryStream(new TMemoryStream(g4), 0, 0, false, true), -1, false,
                     false, PageW, PageH, true, false, true);
    out = DecodeAll(s);
    benchmark::DoNotOptimize(out);
  });
  // One bit a pixel with rows padded to whole bytes: (2480 + 7) / 8 = 310 bytes, times 3508 rows
  // is 1,087,480.
  if (out != size_t((PageW + 7) / 8) * PageH) State.SkipWithError("wrong output size");
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(out));
}

void BM_CCITT_Tiffcp(benchmark::State& State) {
  if (FaxFile().empty()) return State.SkipWithError("libtiff-tools missing");
  const std::string cmd = "tiffcp -c none " + FaxFile() + " " + Folder() + "/out.tif";
  Timed(State, "g4 tiffcp", [&] {
    // Removing a file that does not exist is no error, so the first pass works too; the removal is
    // inside the measured time.
    std::filesystem::remove(Folder() + "/out.tif");
    if (!Run(cmd)) State.SkipWithError("tiffcp failed");
  });
}

BENCHMARK(BM_DCT_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DCT_Djpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CCITT_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CCITT_Tiffcp)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // An unknown option ends the run before any page is made, because the files are created only on
  // first use.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& t = Times();
  auto ratio = [&](const char* Ours, const char* Tool) {
    // Both names must match those given to Timed. If a filter or a missing tool left one side out,
    // no ratio is printed; count is asked first because operator[] would insert an empty entry.
    if (t.count(Ours) && t.count(Tool) && t[Tool] > 0)
      std::printf("%-10s %8.2f ms, %-10s %8.2f ms: ours / tool = %.2f\n", Ours, t[Ours], Tool,
                  t[Tool], t[Ours] / t[Tool]);
  };
  ratio("dct ours", "dct djpeg");
  ratio("g4 ours", "g4 tiffcp");
  std::error_code ec;
  std::filesystem::remove_all(Folder(), ec);
  return 0;
}
