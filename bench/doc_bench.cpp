// Word 97-2003 to PDF through the program's converter and the framework's PDF writer beside
// `soffice --headless --convert-to pdf` of the same files, each side in a child process of
// its own (CPU time, user and system, with the wall time beside it, and peak resident
// memory). The documents are written by LibreOffice from Flat ODT files this benchmark
// makes: paragraphs, bulleted and numbered lists, a table and a heading a page, a picture
// every ten pages, a header and a footer with the page number; at 30, 300 and 3,000 pages
// (or the page counts given), so that time can be seen to grow linearly with pages. Run it
// with LibreOffice's own soffice first on PATH, not the tests' caching stand-in.
//   doc_bench [pages...]
//   doc_bench --ours FILE.doc OUTDIR     (our side alone, in process: for a profiler)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchFodt.h"
#include "bench/ChildRun.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/export/kvmPDFEngine.h"
#include "convert/readers/doc/kvmDOCDocument.h"

using namespace vellumo;
namespace fs = std::filesystem;

namespace {

using bench::Fodt;
using bench::InChild;
using bench::TRun;

// Our side alone, in this process, for a profiler: FILE.doc to OUTDIR/FILE.pdf.
int OursOnly(const std::string& Doc, const std::string& OutDir) {
  kvconv::TkvHigherRegistrations Higher;
  Higher.WordBinaryDocuments = kvconv::RegisterDOCDocuments;
  kvconv::RegisterFrameworkDocuments(Higher);
  kvconv::kvmexport::RegisterPDFWritingEngine();
  kvconv::TkvDocumentConverter C;
  C.ConvertToFile(Doc, ".pdf", OutDir, fs::path(Doc).stem().string(), "");
  return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc == 4 && std::string(Argv[1]) == "--ours") return OursOnly(Argv[2], Argv[3]);
  std::vector<int> Sizes;
  for (int I = 1; I < Argc; ++I) Sizes.push_back(std::atoi(Argv[I]));
  if (Sizes.empty()) Sizes = {30, 300, 3000};
  const std::string W = (fs::temp_directory_path() / "vellumo-doc-bench").string();
  fs::remove_all(W);
  for (const char* D : {"src", "ours", "peer"}) fs::create_directories(W + "/" + D);
  const std::string Profile = W + "/profile";
  const std::string Png = bench::Picture();
  for (int Pages : Sizes) {
    const std::string Name = "d" + std::to_string(Pages);
    std::ofstream(W + "/src/" + Name + ".fodt") << Fodt(Pages, Png);
    const std::string Make = "cd " + W + "/src && soffice -env:UserInstallation=file://" + Profile +
                             " --headless --convert-to doc " + Name + ".fodt >/dev/null 2>&1";
    if (std::system(Make.c_str()) != 0 || !fs::exists(W + "/src/" + Name + ".doc")) {
      std::printf("LibreOffice wrote no .doc for %d pages\n", Pages);
      return 1;
    }
    const std::string Doc = W + "/src/" + Name + ".doc";
    const TRun Ours = InChild([&] {
      kvconv::TkvHigherRegistrations Higher;
      Higher.WordBinaryDocuments = kvconv::RegisterDOCDocuments;
      kvconv::RegisterFrameworkDocuments(Higher);
      kvconv::kvmexport::RegisterPDFWritingEngine();
      kvconv::TkvDocumentConverter C;
      C.ConvertToFile(Doc, ".pdf", W + "/ours", Name, "");
      return fs::exists(W + "/ours/" + Name + ".pdf") ? 0 : 1;
    });
    const TRun Peer = InChild([&] {
      const std::string Cmd = "soffice -env:UserInstallation=file://" + Profile +
                              " --headless --convert-to pdf --outdir " + W + "/peer " + Doc +
                              " >/dev/null 2>&1";
      return std::system(Cmd.c_str()) == 0 ? 0 : 1;
    });
    std::printf(
        "DOC to PDF %5d pages: ours %7.2f s CPU (%7.2f s wall) %7.1f MiB | peer %7.2f s CPU "
        "(%7.2f s wall) %7.1f MiB | CPU ratio %.3f (goal at most 0.25), memory ratio %.3f, "
        "ours %.1f ms CPU a page\n",
        Pages, Ours.CpuSeconds, Ours.Seconds, Ours.PeakKiB / 1024.0, Peer.CpuSeconds, Peer.Seconds,
        Peer.PeakKiB / 1024.0, Ours.CpuSeconds / Peer.CpuSeconds,
        double(Ours.PeakKiB) / double(Peer.PeakKiB), 1000 * Ours.CpuSeconds / Pages);
    if (Ours.Status || Peer.Status)
      std::printf("  (exit status ours %d, peer %d)\n", Ours.Status, Peer.Status);
  }
  return 0;
}
