// Word to PDF of a DOCX file through the program's converter and the framework's PDF writer
// (registered as the program registers it) beside `soffice --headless --convert-to pdf` of
// the same file, each side in a child process of its own (CPU time, user and system, with
// the wall time beside it, and peak resident memory). The DOCX is written by LibreOffice
// from a Flat ODT file this benchmark makes (a picture every ten pages); 200 pages unless
// other page counts are given. Run it with LibreOffice's own soffice first on PATH, not the
// tests' caching stand-in.
//   docx_bench [pages...]
//   docx_bench --ours FILE.docx OUTDIR     (our side alone, in process: for a profiler)
//   docx_bench --fodt PAGES FILE.fodt      (the Flat ODT of PAGES steps, for scripts/bench.sh)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchFodt.h"
#include "bench/ChildRun.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/export/kvmPDFEngine.h"
#include "convert/readers/docx/kvmDOCXDocument.h"

using namespace vellumo;
namespace fs = std::filesystem;

namespace {

// Our side alone, in this process, for a profiler: FILE.docx to OUTDIR/FILE.pdf.
int OursOnly(const std::string& Docx, const std::string& OutDir) {
  kvconv::TkvHigherRegistrations Higher;
  Higher.WordDocuments = kvconv::RegisterDOCXDocuments;
  kvconv::RegisterFrameworkDocuments(Higher);
  kvconv::kvmexport::RegisterPDFWritingEngine();
  kvconv::TkvDocumentConverter C;
  C.ConvertToFile(Docx, ".pdf", OutDir, fs::path(Docx).stem().string(), "");
  return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc == 4 && std::string(Argv[1]) == "--ours") return OursOnly(Argv[2], Argv[3]);
  if (Argc == 4 && std::string(Argv[1]) == "--fodt") {
    std::ofstream(Argv[3]) << bench::Fodt(std::atoi(Argv[2]), bench::Picture());
    return fs::exists(Argv[3]) ? 0 : 1;
  }
  std::vector<int> Sizes;
  for (int I = 1; I < Argc; ++I) Sizes.push_back(std::atoi(Argv[I]));
  if (Sizes.empty()) Sizes = {200};
  const std::string W = (fs::temp_directory_path() / "vellumo-docx-bench").string();
  fs::remove_all(W);
  for (const char* D : {"src", "ours", "peer"}) fs::create_directories(W + "/" + D);
  const std::string Profile = W + "/profile";
  const std::string Png = bench::Picture();
  for (int Pages : Sizes) {
    const std::string Name = "d" + std::to_string(Pages);
    std::ofstream(W + "/src/" + Name + ".fodt") << bench::Fodt(Pages, Png);
    const std::string Make = "cd " + W + "/src && soffice -env:UserInstallation=file://" + Profile +
                             " --headless --convert-to docx " + Name + ".fodt >/dev/null 2>&1";
    const std::string Docx = W + "/src/" + Name + ".docx";
    if (std::system(Make.c_str()) != 0 || !fs::exists(Docx)) {
      std::printf("LibreOffice wrote no .docx for %d pages\n", Pages);
      return 1;
    }
    const bench::TRun Ours = bench::InChild([&] {
      kvconv::TkvHigherRegistrations Higher;
      Higher.WordDocuments = kvconv::RegisterDOCXDocuments;
      kvconv::RegisterFrameworkDocuments(Higher);
      kvconv::kvmexport::RegisterPDFWritingEngine();
      kvconv::TkvDocumentConverter C;
      C.ConvertToFile(Docx, ".pdf", W + "/ours", Name, "");
      return fs::exists(W + "/ours/" + Name + ".pdf") ? 0 : 1;
    });
    const bench::TRun Peer = bench::InChild([&] {
      const std::string Cmd = "soffice -env:UserInstallation=file://" + Profile +
                              " --headless --convert-to pdf --outdir " + W + "/peer " + Docx +
                              " >/dev/null 2>&1";
      return std::system(Cmd.c_str()) == 0 ? 0 : 1;
    });
    std::printf(
        "DOCX to PDF %5d pages: ours %7.2f s CPU (%7.2f s wall) %7.1f MiB | peer %7.2f s CPU "
        "(%7.2f s wall) %7.1f MiB | CPU ratio %.3f (goal at most 1), memory ratio %.3f, ours "
        "%.1f ms CPU a page\n",
        Pages, Ours.CpuSeconds, Ours.Seconds, Ours.PeakKiB / 1024.0, Peer.CpuSeconds, Peer.Seconds,
        Peer.PeakKiB / 1024.0, Ours.CpuSeconds / Peer.CpuSeconds,
        double(Ours.PeakKiB) / double(Peer.PeakKiB), 1000 * Ours.CpuSeconds / Pages);
    if (Ours.Status || Peer.Status)
      std::printf("  (exit status ours %d, peer %d)\n", Ours.Status, Peer.Status);
  }
  return 0;
}
