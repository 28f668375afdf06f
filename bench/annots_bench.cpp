// Reading the annotations of a document beside qpdf, on the same file in the
// same run. The file has 100 pages with N annotations each (square, text and
// link in turn), every /Annots array listing each annotation twice, as damaged
// files do; it is written once by the kit. Our side loads the file and builds
// every page's annotation list (one walk over /Annots with a set of the
// object numbers already listed), reading each annotation's subtype, flags and
// rectangle; qpdf's side prints its JSON of the pages and objects, the least
// it does to show the same entries. "ratio_to_qpdf" is our real time divided
// by qpdf's (below 1: we are faster); "ns_per_annot" our time per listed
// annotation, which stays flat from 10 to 200 annotations a page when the
// reading is linear.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDAnnotKinds.h"

using namespace vellumo;
namespace fs = std::filesystem;

namespace {

constexpr int kPages = 100;

// The input for N annotations a page, made once per run.
const std::string& Input(int N) {
  static std::map<int, std::string> Files;
  auto It = Files.find(N);
  if (It != Files.end()) return It->second;
  const std::string Dir = (fs::temp_directory_path() / ("vellumo_annots_bench_" + std::to_string(getpid()))).string();
  fs::create_directories(Dir);
  const std::string File = Dir + "/annots_" + std::to_string(N) + ".pdf";
  TkvPDDocument Doc;
  Doc.NewDocument(0, 0, 612, 792);
  for (int P = 1; P <= kPages; ++P) {
    TkvPDPage* Page = P == 1 ? Doc.GetPage(1) : Doc.CreatePage(P - 1, 0, 0, 612, 792);
    for (int I = 0; I < N; ++I) {
      std::unique_ptr<TkvPDAnnot> A;
      if (I % 3 == 0) A = std::make_unique<TkvPDSquareAnnot>();
      else if (I % 3 == 1) A = std::make_unique<TkvPDTextAnnot>();
      else A = std::make_unique<TkvPDLinkAnnot>();
      const double X = 10 + (I % 20) * 29, Y = 10 + (I / 20 % 30) * 25;
      A->GetRect()->SetValues(X, Y, X + 20, Y + 20);
      A->SetFlags({afPrint});
      Page->InsertAnnotation(*A);
    }
    // Every entry listed twice.
    if (auto* Annots = static_cast<TkvPDArray*>(Page->GetDict()->LookUp("Annots"))) {
      const int32_t Len = Annots->GetLength();
      for (int32_t I = 0; I < Len; ++I) Annots->Add(Annots->GetRefObj(I)->Clone());
    }
  }
  TkvPDSaveFlags F;
  F.Full = true;
  Doc.SaveDocument(File, F);
  return Files[N] = File;
}

double Seconds(const std::chrono::steady_clock::time_point& A) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - A).count();
}

void BM_ReadAnnots(benchmark::State& St) {
  const int N = static_cast<int>(St.range(0));
  const std::string& File = Input(N);
  double Ours = 0, Theirs = 0;
  int64_t Listed = 0;
  for (auto _ : St) {
    auto T0 = std::chrono::steady_clock::now();
    TkvPDDocument Doc;
    Doc.LoadDocument(File);
    Listed = 0;
    double Sum = 0;
    for (int P = 1; P <= Doc.PageCount(); ++P) {
      const std::vector<TkvPDAnnot*>* L = Doc.GetPage(P)->GetAnnots();
      if (!L) continue;
      for (TkvPDAnnot* A : *L) {
        Sum += A->GetAnnotType() + A->GetFlags().Bits() + A->GetRect()->GetTop();
        ++Listed;
      }
    }
    benchmark::DoNotOptimize(Sum);
    Ours += Seconds(T0);
    T0 = std::chrono::steady_clock::now();
    if (std::system(("qpdf --json --json-key=pages --json-key=qpdf '" + File + "' >/dev/null").c_str()) != 0)
      St.SkipWithError("qpdf");
    Theirs += Seconds(T0);
  }
  St.counters["annots"] = static_cast<double>(Listed);
  St.counters["ratio_to_qpdf"] = Theirs > 0 ? Ours / Theirs : 0;
  St.counters["ns_per_annot"] =
      Listed > 0 ? Ours / static_cast<double>(St.iterations()) / static_cast<double>(Listed) * 1e9 : 0;
}
BENCHMARK(BM_ReadAnnots)->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
