// Page copy speed beside qpdf, on the same inputs in the same run:
//  - merge: 200 files of 10 pages each into one document
//    (qpdf --empty --pages f1 f2 ... -- out.pdf);
//  - split: a 200-page file into single-page documents (qpdf --split-pages).
// Inputs are made with qpdf from the corpus file 11-pages.pdf. Our side loads
// the files, copies the pages with every object they reach (stream data read
// as stored) into the target documents; the documents are not written to
// disk, so our time leaves out the file writing that qpdf's includes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDObjectStore.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/page/PDPageImport.h"
#include "platform/rtl/Classes.h"

using namespace vellumo;
namespace fs = std::filesystem;

#ifndef VELLUMO_CORPUS_DIR
#define VELLUMO_CORPUS_DIR (fs::path(__FILE__).parent_path() / "../../shared/corpus").string()
#endif

namespace {

const std::string& WorkDir() {
  static const std::string Dir = [] {
    std::string D = (fs::temp_directory_path() / ("vellumo_merge_bench_" + std::to_string(getpid()))).string();
    fs::create_directories(D);
    const std::string Src = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/11-pages.pdf";
    std::system(("qpdf --empty --pages '" + Src + "' 1-10 -- '" + D + "/ten.pdf'").c_str());
    std::string Pages;
    for (int I = 0; I < 20; ++I) Pages += " '" + D + "/ten.pdf'";
    std::system(("qpdf --empty --pages" + Pages + " -- '" + D + "/big.pdf'").c_str());
    for (int I = 0; I < 200; ++I) fs::copy_file(D + "/ten.pdf", D + "/in" + std::to_string(I) + ".pdf");
    return D;
  }();
  return Dir;
}

struct Doc : TkvPDObjectStore {
  std::unique_ptr<TMemoryStream> Mem;  // outlives the document read from it
  TkvPDBaseDoc Base;
  std::unique_ptr<TkvPDCatalog> Catalog;
  explicit Doc(const std::string& File) {
    Base.LoadDocument(File, "");
    Catalog = std::make_unique<TkvPDCatalog>(&Base, this, nullptr, Base.GetDocRoot());
  }
  // A document of no pages, read from memory.
  Doc() {
    std::string T = "%PDF-1.4\n";
    const size_t O1 = T.size();
    T += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    const size_t O2 = T.size();
    T += "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
    const size_t X = T.size();
    char Row[64];
    T += "xref\n0 3\n0000000000 65535 f \n";
    snprintf(Row, sizeof Row, "%010zu 00000 n \n%010zu 00000 n \n", O1, O2);
    T += Row;
    T += "trailer << /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(X) + "\n%%EOF\n";
    Mem = std::make_unique<TMemoryStream>(std::vector<uint8_t>(T.begin(), T.end()));
    Base.LoadDocument(Mem.get(), "");
    Catalog = std::make_unique<TkvPDCatalog>(&Base, this, nullptr, Base.GetDocRoot());
  }
  uint32_t NewObjectNumber() override { return Base.NewObjectNumber(); }
  void AddToCollection(TkvPDObjectPtr V) override { Base.AddToCollection(std::move(V)); }
  TkvPDDocParts Parts() { return {&Base, this, Catalog.get()}; }
};

void BM_MergeOurs(benchmark::State& State) {
  const std::string D = WorkDir();
  for (auto _ : State) {
    Doc Target;
    std::vector<std::unique_ptr<Doc>> Sources;
    TkvPDPageImporter Imp(Target.Parts());
    for (int I = 0; I < 200; ++I) {
      Sources.push_back(std::make_unique<Doc>(D + "/in" + std::to_string(I) + ".pdf"));
      Imp.MergeDocs(Sources.back()->Parts());
    }
    Imp.Finish();
    benchmark::DoNotOptimize(Target.Catalog->GetPageTree()->GetCount());
  }
}

void BM_MergeQpdf(benchmark::State& State) {
  const std::string D = WorkDir();
  std::string Cmd = "qpdf --empty --pages";
  for (int I = 0; I < 200; ++I) Cmd += " '" + D + "/in" + std::to_string(I) + ".pdf'";
  Cmd += " -- '" + D + "/merged.pdf'";
  for (auto _ : State) benchmark::DoNotOptimize(std::system(Cmd.c_str()));
}

void BM_SplitOurs(benchmark::State& State) {
  const std::string D = WorkDir();
  for (auto _ : State) {
    Doc Source(D + "/big.pdf");
    const int N = Source.Catalog->GetPageTree()->GetCount();
    for (int P = 1; P <= N; ++P) {
      Doc Target;
      TkvPDPageImporter Imp(Target.Parts());
      Imp.InsertPages(0, Source.Parts(), P, 1);
      Imp.Finish();
      benchmark::DoNotOptimize(Target.Catalog->GetPageTree()->GetCount());
    }
  }
}

void BM_SplitQpdf(benchmark::State& State) {
  const std::string D = WorkDir();
  const std::string Cmd = "qpdf --split-pages '" + D + "/big.pdf' '" + D + "/page-%d.pdf'";
  for (auto _ : State) benchmark::DoNotOptimize(std::system(Cmd.c_str()));
}

}  // namespace

BENCHMARK(BM_MergeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeQpdf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitQpdf)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::error_code Ec;
  fs::remove_all(WorkDir(), Ec);
  return 0;
}
