// Flate decoding speed: the kit's own inflater (through a Flate filter stream
// over a memory stream, read in blocks and byte by byte) beside zlib's inflate
// on the same large zlib stream. Compare the bytes/second of the runs.
// Figure: the inner loop's throughput in process (bytes/second of each run);
// the whole-process comparison with zlib-flate is the decode-flate job of
// scripts/bench.sh.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "pdf/core/streams/FlateStream.h"
#include "pdf/core/streams/MemoryStream.h"

using namespace vellumo;

namespace {

// About 32 MB of content-stream-like text with some binary image rows mixed in.
const std::vector<uint8_t>& Plain() {
  // Built on the first call and then shared. The fixed seed gives the same bytes on every run, so
  // the figures stay comparable between runs.
  static const std::vector<uint8_t> data = [] {
    static const char* words[] = {"BT ",
                                  "/F1 ",
                                  "12 ",
                                  "Tf ",
                                  "(Hello world) ",
                                  "Tj ",
                                  "ET\n",
                                  "0 0 1 rg ",
                                  "72 720 m 540 720 l S\n",
                                  "q ",
                                  "Q\n",
                                  "1 0 0 1 36 36 cm "};
    std::mt19937 rng(7);
    std::vector<uint8_t> d;
    d.reserve(32u << 20);
    // The size is tested before each append, so the data can end up to 299 bytes past 33554432;
    // readers must compare with Plain().size().
    while (d.size() < (32u << 20)) {
      // One pick in 50 adds 300 bytes, each a multiple of 16 from 0 to 240. Words average 7 bytes,
      // so these rows make up nearly half of the data (6 of about 12.9 bytes per pick).
      if (rng() % 50 == 0) {
        for (int i = 0; i < 300; ++i) d.push_back(static_cast<uint8_t>(rng() % 16 * 16));
      } else {
        const char* w = words[rng() % 12];
        while (*w) d.push_back(static_cast<uint8_t>(*w++));
      }
    }
    return d;
  }();
  return data;
}

const std::vector<uint8_t>& Compressed(int Level) {
  // One slot per zlib level, so Level must be 0 to 9; zlib's default level of -1 would index
  // outside the array.
  static std::vector<uint8_t> cache[10];
  std::vector<uint8_t>& z = cache[Level];
  if (z.empty()) {
    // compressBound gives the worst-case size; compress2 then replaces len with the real length,
    // to which the second resize trims the buffer.
    uLongf len = compressBound(Plain().size());
    z.resize(len);
    compress2(z.data(), &len, Plain().data(), Plain().size(), Level);
    z.resize(len);
  }
  return z;
}

void BM_KitInflateBlocks(benchmark::State& state) {
  // Fetched before the loop, so that generating and compressing the data is not timed.
  const auto& z = Compressed(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(65536);
  for (auto _ : state) {
    TkvStream* s = new TkvFlateStream(new TkvMemoryStream(new TMemoryStream(z), 0, 0, false, true),
                                      1, 1, 1, 8, true);
    size_t total = 0;
    for (int32_t n; (n = s->Read(static_cast<void*>(out.data()), 65536)) > 0;) total += n;
    // Without this check, a decode that stopped early would pass for a fast one.
    if (total != Plain().size()) state.SkipWithError("size mismatch");
    ReleaseStream(s);
  }
  // Counts decompressed bytes, which keeps runs at different levels comparable.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(Plain().size()));
}

void BM_KitInflateGetChar(benchmark::State& state) {
  const auto& z = Compressed(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TkvStream* s = new TkvFlateStream(new TkvMemoryStream(new TMemoryStream(z), 0, 0, false, true),
                                      1, 1, 1, 8, true);
    size_t total = 0;
    uint32_t sum = 0;
    for (int32_t c; (c = s->GetChar()) >= 0;) {
      sum += static_cast<uint32_t>(c);
      ++total;
    }
    // Keeps the compiler from dropping the sum, and with it the use of each byte.
    benchmark::DoNotOptimize(sum);
    if (total != Plain().size()) state.SkipWithError("size mismatch");
    ReleaseStream(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(Plain().size()));
}

void BM_ZlibInflate(benchmark::State& state) {
  const auto& z = Compressed(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(65536);
  for (auto _ : state) {
    // Zeroed zalloc, zfree and opaque make zlib use its default allocator.
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = const_cast<uint8_t*>(z.data());
    zs.avail_in = static_cast<uInt>(z.size());
    size_t total = 0;
    int rc;
    // The same 64 KB buffer is refilled each round. Both the stream's end and an error leave the
    // loop; the size check tells them apart.
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&zs, Z_NO_FLUSH);
      total += out.size() - zs.avail_out;
    } while (rc == Z_OK);
    inflateEnd(&zs);
    if (total != Plain().size()) state.SkipWithError("size mismatch");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(Plain().size()));
}

}  // namespace

// Arg is the compression level, read back through range(0).
BENCHMARK(BM_ZlibInflate)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitInflateBlocks)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitInflateGetChar)->Arg(6)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
