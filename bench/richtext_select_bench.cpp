// Text search and copying in a formatted rich-text document grow linearly with its size:
// a search from the start for a word in the last paragraph (plain, whole words, across the items of
// a line), from the end for a word in the first one, and a copy of the whole document in every
// clipboard format, at three sizes. Google Benchmark reports the fitted complexity.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/select/QLClipboard.h"
#include "richtext/model/styles/QLStyle.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

struct TDoc : TCustomQLFormattedData {
  TQLStyle* GetQLStyle() override { return &Sheet; }
  TQLStyle Sheet;
};

// Paragraphs of a plain and a bold item; "wakes" in the first, "needle" in the last.
std::unique_ptr<TDoc> MakeDoc(int64_t Paragraphs) {
  auto D = std::make_unique<TDoc>();
  while (D->Sheet.TextStyles().Count() < 2) D->Sheet.TextStyles().Add();
  D->Sheet.TextStyles()[1].Style = fsBold;
  for (int64_t i = 0; i < Paragraphs; ++i) {
    D->AddNL(u"The quick brown fox jumps over the lazy dog, ", 0, 0);
    D->AddNL(i + 1 == Paragraphs ? u"and finds the needle."
             : i == 0            ? u"and wakes."
                                 : u"and sleeps.",
             1, -1);
  }
  TBitmap B(1, 1, pf32bit);
  TCanvas C(B);
  TQLFormatArea A;
  A.Width = 600;
  D->FormatLines(C, A);
  return D;
}

struct TNullClipboard : TQLClipboard {
  bool Open() override { return true; }
  void Clear() override {}
  void SetData(TQLClipboardFormat, const std::string& Bytes) override { Size += Bytes.size(); }
  void SetImage(TGraphic&) override {}
  void Close() override {}
  size_t Size = 0;
};

void Search(benchmark::State& State, bool Down, bool WholeWord, bool MultiItem) {
  auto D = MakeDoc(State.range(0));
  const std::string S = MultiItem ? "dog, and finds" : (Down ? "needle" : "wakes");
  for (auto _ : State) {
    D->Deselect(nullptr, false);
    if (!D->SearchTextR(S, Down, false, WholeWord, true, false, MultiItem, false))
      State.SkipWithError("not found");
  }
  State.SetComplexityN(State.range(0));
}

void BM_SearchForward(benchmark::State& S) { Search(S, true, false, false); }
void BM_SearchWholeWord(benchmark::State& S) { Search(S, true, true, false); }
void BM_SearchMultiItem(benchmark::State& S) { Search(S, true, false, true); }
void BM_SearchBackward(benchmark::State& S) { Search(S, false, false, false); }

void BM_CopyAll(benchmark::State& State) {
  auto D = MakeDoc(State.range(0));
  D->SelectAll();
  TNullClipboard Clip;
  for (auto _ : State) D->Copy(Clip);
  State.SetComplexityN(State.range(0));
}

}  // namespace

BENCHMARK(BM_SearchForward)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity(benchmark::oN);
BENCHMARK(BM_SearchWholeWord)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity(benchmark::oN);
BENCHMARK(BM_SearchMultiItem)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity(benchmark::oN);
BENCHMARK(BM_SearchBackward)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity(benchmark::oN);
BENCHMARK(BM_CopyAll)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity(benchmark::oN);
BENCHMARK_MAIN();
