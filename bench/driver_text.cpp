// bench_driver's extract-text job, in a file of its own. Built with VELLUMO_BENCH_TEXT
// it is bench_driver_text: this job alone, linked with the text layer and what it needs
// (the PDF core, the page interpreter, the font layer), as a program that uses the kit
// only to extract text would be (scripts/bench.sh runs the job through it).
//
// extract-text IN OUT.txt: every page through the plain-text export device, one line of
// UTF-8 per text line, a form feed after each page; each page in a read pass, so that
// what it loaded is given back once it is done (peer: pdftotext IN OUT.txt).
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/text/PDTextExportDev.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::benchdriver {

int JobExtractText(const std::vector<std::string>& A) {
  TkvPDDocument Doc;
  Doc.LoadDocument(A[0]);
  std::ofstream Out(A[1], std::ios::binary);
  for (int32_t P = 1; P <= Doc.PageCount(); ++P) {
    TkvWideStringList Lines;
    {
      TkvPDPageRead Pass(Doc, P);  // declared first: it ends after the device
      TkvTextExport Dev(&Lines, false);
      kvDisplayPage(Doc, P, &Dev, 72, 72);
    }
    for (int32_t I = 0; I < Lines.GetCount(); ++I) Out << WideToUtf8(Lines.Get(I)) << '\n';
    Out << '\f';
  }
  if (!Out) throw std::runtime_error("cannot write " + A[1]);
  return 0;
}

}  // namespace vellumo::benchdriver

#ifdef VELLUMO_BENCH_TEXT
int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "extract-text") {
    std::fprintf(stderr, "usage: bench_driver_text extract-text IN OUT.txt\n");
    return 2;
  }
  try {
    return vellumo::benchdriver::JobExtractText({argv[2], argv[3]});
  } catch (const std::exception& E) {
    std::fprintf(stderr, "extract-text: %s\n", E.what());
  }
  return 1;
}
#endif
