// Text extraction speed beside pdftotext, on the same file in the same run: every page of
// a 300-page text file (48 lines of Helvetica text per page, made once per run with the
// kit's own writer). Our side loads the file and runs the plain-text export device over
// each page; pdftotext writes the same pages to /dev/null. The counter "ratio_to_pdftotext"
// is our real time divided by pdftotext's (below 1: we are faster).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/page/PDPage.h"
#include "pdf/text/PD8bitFont.h"
#include "pdf/text/PDTextExportDev.h"

#if __has_include("pdf/page/content/PDContents.h")
#include "pdf/page/content/PDContents.h"

using namespace vellumo;
namespace fs = std::filesystem;

namespace {

constexpr int kPages = 300;
constexpr int kLines = 48;

// The text file, made once per run.
const std::string& TextFile() {
  static const std::string File = [] {
    const std::string F =
        (fs::temp_directory_path() / ("vellumo_text_bench_" + std::to_string(getpid()) + ".pdf"))
            .string();
    TkvPDDocument Doc;
    Doc.NewDocument(0, 0, 612, 792);
    TkvFont Font("Helvetica", 10, 0, 0);
    TkvPD8bitFont Helv(&Doc, nullptr, Font);
    Helv.SetTag("F1");
    Helv.CreateFontDict();
    for (int P = 1; P <= kPages; ++P) {
      TkvPDPage* Page = P == 1 ? Doc.GetPage(1) : Doc.CreatePage(P - 1, 0, 0, 612, 792);
      Page->AddResource(resFont, "F1", Helv.GetBaseObject());
      std::string C = "BT /F1 10 Tf 12 TL 56 740 Td\n";
      for (int L = 0; L < kLines; ++L)
        C += "(Line " + std::to_string(L + 1) + " of page " + std::to_string(P) +
             ": the quick brown fox jumps over the lazy dog, again and again.) Tj T*\n";
      C += "ET\n";
      const uint32_t N = Doc.NewObjectNumber();
      auto D = std::make_unique<TkvPDDictionary>(Doc.GetBaseDoc());
      D->Add("Length", std::make_unique<TkvPDInteger>(static_cast<int32_t>(C.size())));
      auto* M = new TMemoryStream(std::vector<uint8_t>(C.begin(), C.end()));
      auto S = std::make_unique<TkvPDStream>(new TkvMemoryStream(M, 0, 0, false, true),
                                             std::move(D), N, 0);
      S->SetIsChanged(true);
      Doc.AddToCollection(std::move(S));
      Page->GetDict()->SetKeyValue("Contents", std::make_unique<TkvPDIndirectRef>(N, 0));
    }
    TkvPDSaveFlags Flags;
    Flags.Full = true;
    Doc.SaveDocument(F, Flags);
    return F;
  }();
  return File;
}

double Seconds(const std::chrono::steady_clock::time_point& A) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - A).count();
}

void BM_ExtractText(benchmark::State& St) {
  const std::string& F = TextFile();
  double Ours = 0, Theirs = 0;
  int64_t Lines = 0;
  for (auto _ : St) {
    auto T0 = std::chrono::steady_clock::now();
    TkvPDDocument Doc;
    Doc.LoadDocument(F);
    Lines = 0;
    for (int P = 1; P <= Doc.PageCount(); ++P) {
      TkvWideStringList List;
      {
        TkvTextExport Dev(&List, false);
        kvDisplayPage(Doc, P, &Dev, 72, 72);
      }
      Lines += List.GetCount();
    }
    Ours += Seconds(T0);
    T0 = std::chrono::steady_clock::now();
    if (std::system(("pdftotext '" + F + "' /dev/null").c_str()) != 0)
      St.SkipWithError("pdftotext");
    Theirs += Seconds(T0);
  }
  St.counters["lines"] = static_cast<double>(Lines);
  St.counters["ratio_to_pdftotext"] = Theirs > 0 ? Ours / Theirs : 0;
  St.counters["pdftotext_ms"] = Theirs * 1000 / static_cast<double>(St.iterations());
}
BENCHMARK(BM_ExtractText)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
#else
// The page display is not built yet: nothing to measure.
static void BM_ExtractTextNeedsThePageDisplay(benchmark::State& St) {
  for (auto _ : St) St.SkipWithError("the page display is not built");
}
BENCHMARK(BM_ExtractTextNeedsThePageDisplay);
#endif

BENCHMARK_MAIN();
