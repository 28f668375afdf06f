// Tokenizing speed: the lexer over a large generated content stream (50 MB of
// typical page-drawing operators, numbers, names, strings and arrays) held in
// a memory kit stream, token by token as the content interpreter reads it.
// Figure: tokens per second of the lexer loop in process; no peer.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/syntax/PDLexer.h"

using namespace vellumo;

namespace {

const std::vector<uint8_t>& Content() {
  static const std::vector<uint8_t> data = [] {
    static const char* pieces[] = {"BT\n",
                                   "/F1 12 Tf\n",
                                   "1 0 0 1 72.5 700.25 Tm\n",
                                   "(Hello, world \\(again\\)) Tj\n",
                                   "[(A) -120 (Word) 33.5 (s)] TJ\n",
                                   "ET\n",
                                   "q 0.5 0 0 0.5 100 100 cm /Im1 Do Q\n",
                                   "0 0 1 rg 72 720 m 540 720 l 540 72 l h f\n",
                                   "<48656C6C6F> Tj\n",
                                   "/GS1 gs 1 w [3 2] 0 d\n",
                                   "% a comment line\n",
                                   "12.75 -3.125 Td\n"};
    std::mt19937 rng(11);
    std::vector<uint8_t> d;
    d.reserve((50u << 20) + 64);
    while (d.size() < (50u << 20)) {
      const char* p = pieces[rng() % std::size(pieces)];
      while (*p) d.push_back(static_cast<uint8_t>(*p++));
    }
    return d;
  }();
  return data;
}

void BM_LexContentStream(benchmark::State& state) {
  const auto& data = Content();
  for (auto _ : state) {
    state.PauseTiming();  // copying the input is not tokenizing
    auto* mem = new TMemoryStream(data);
    TkvPDLexer lexer(new TkvMemoryStream(mem, 0, 0, false, true), true);
    state.ResumeTiming();
    int64_t tokens = 0;
    while (!lexer.GetObject()->IsEOF()) ++tokens;
    benchmark::DoNotOptimize(tokens);
    state.counters["tokens"] = static_cast<double>(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_LexContentStream)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
