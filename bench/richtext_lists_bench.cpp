// Loading RTF with list paragraphs inside a table: a long document, then a table with a
// numbered paragraph in every cell. The cells count in the document's lists, and while the
// reader fills the table (before it stands in the document) each list item in a cell asks
// whether the table is placed yet; that answer must not cost a walk over the document. The
// same load without the list paragraphs is the baseline. Google Benchmark reports the
// fitted complexity over the number of rows (the document before the table grows with it).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

struct TDoc : TCustomQLFormattedData {
  TDoc() {
    Props.TextStyleMode = qlrsAddIfNeeded;
    Props.ParaStyleMode = qlrsAddIfNeeded;
  }
  TQLStyle* GetQLStyle() override { return &Sheet; }
  TQLRTFReaderProperties* GetRTFReadProperties() override { return &Props; }
  TQLStyle Sheet;
  TQLRTFReaderProperties Props;
};

// Paragraphs = 20 x Rows plain paragraphs, then a one-column table of Rows rows whose cells
// each hold one paragraph, numbered in list 1 when Listed.
std::string MakeRtf(int64_t Rows, bool Listed) {
  std::string s =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}"
      "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1"
      "{\\leveltext \\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}\\listid1}}"
      "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}";
  for (int64_t i = 0; i < 20 * Rows; ++i) s += "\\pard Plain paragraph text.\\par\n";
  const std::string lead = Listed ? "\\ls1" : "";
  for (int64_t r = 0; r < Rows; ++r)
    s += "\\trowd\\cellx3000\\pard\\intbl" + lead + " Cell text\\cell\\row\n";
  return s + "\\pard After.\\par}";
}

void Load(benchmark::State& State, bool Listed) {
  const std::string rtf = MakeRtf(State.range(0), Listed);
  for (auto _ : State) {
    TDoc D;
    TMemoryStream s(std::vector<uint8_t>(rtf.begin(), rtf.end()));
    if (D.LoadRTFFromStream(s) != rtf_ec_OK) State.SkipWithError("load failed");
    benchmark::DoNotOptimize(D.GetMarkers(false));
  }
  State.SetComplexityN(State.range(0));
}

void BM_LoadTableWithListCells(benchmark::State& S) { Load(S, true); }
void BM_LoadTablePlainCells(benchmark::State& S) { Load(S, false); }

}  // namespace

BENCHMARK(BM_LoadTableWithListCells)
    ->RangeMultiplier(2)
    ->Range(750, 3000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_LoadTablePlainCells)
    ->RangeMultiplier(2)
    ->Range(750, 3000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

BENCHMARK_MAIN();
