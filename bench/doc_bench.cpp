// Word 97-2003 to PDF through the program's converter beside `soffice --headless
// --convert-to pdf` of the same files, each side in a child process of its own (wall time
// and peak resident memory). The documents are written by LibreOffice from Flat ODT files
// this benchmark makes: paragraphs, bulleted and numbered lists, a table and a heading a
// page, a header and a footer with the page number; at 30, 300 and 3,000 pages (or the page
// counts given), so that time can be seen to grow linearly with pages.
//   doc_bench [pages...]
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

#include "bench/ChildRun.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/doc/kvmDOCDocument.h"

using namespace vellumo;
namespace fs = std::filesystem;

namespace {

using bench::InChild;
using bench::TRun;

// About one page of content per step.
std::string Fodt(int Pages) {
  std::string S = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout></office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">
<style:header><text:p>Benchmark report</text:p></style:header>
<style:footer><text:p>Page <text:page-number text:select-page="current">1</text:page-number></text:p></style:footer>
</style:master-page></office:master-styles><office:body><office:text>
)";
  for (int P = 0; P < Pages; ++P) {
    S += "<text:h text:outline-level=\"1\">Section " + std::to_string(P + 1) + "</text:h>\n";
    for (int K = 0; K < 5; ++K)
      S += "<text:p>The quick brown fox jumps over the lazy dog while the farmer watches from the "
           "porch; "
           "pack my box with five dozen liquor jugs, said the grocer to his patient "
           "assistant.</text:p>\n";
    S += "<text:list><text:list-item><text:p>First point</text:p></text:list-item>"
         "<text:list-item><text:p>Second point</text:p></text:list-item></text:list>\n";
    S += "<table:table><table:table-column table:number-columns-repeated=\"3\"/>";
    for (int R = 0; R < 3; ++R) {
      S += "<table:table-row>";
      for (int C = 0; C < 3; ++C)
        S += "<table:table-cell><text:p>Cell " + std::to_string(R) + "." + std::to_string(C) +
             "</text:p></table:table-cell>";
      S += "</table:table-row>";
    }
    S += "</table:table>\n";
  }
  return S + "</office:text></office:body></office:document>\n";
}

}  // namespace

int main(int Argc, char** Argv) {
  std::vector<int> Sizes;
  for (int I = 1; I < Argc; ++I) Sizes.push_back(std::atoi(Argv[I]));
  if (Sizes.empty()) Sizes = {30, 300, 3000};
  const std::string W = (fs::temp_directory_path() / "vellumo-doc-bench").string();
  fs::remove_all(W);
  for (const char* D : {"src", "ours", "peer"}) fs::create_directories(W + "/" + D);
  const std::string Profile = W + "/profile";
  for (int Pages : Sizes) {
    const std::string Name = "d" + std::to_string(Pages);
    std::ofstream(W + "/src/" + Name + ".fodt") << Fodt(Pages);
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
        "DOC to PDF %5d pages: ours %8.2f s %7.1f MiB | peer %8.2f s %7.1f MiB | time ratio %.3f, "
        "ours per page %.1f ms\n",
        Pages, Ours.Seconds, Ours.PeakKiB / 1024.0, Peer.Seconds, Peer.PeakKiB / 1024.0,
        Ours.Seconds / Peer.Seconds, 1000 * Ours.Seconds / Pages);
    if (Ours.Status || Peer.Status)
      std::printf("  (exit status ours %d, peer %d)\n", Ours.Status, Peer.Status);
  }
  return 0;
}
