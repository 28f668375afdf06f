// The PDF to Word job alone, linked with the page analysis and what it needs (the PDF
// reading, the framework's documents, the RTF writer), as the job of bench_driver is run:
// the way to profile the job (valgrind --tool=callgrind) without building the whole kit.
//
// bench_driver_word IN.pdf OUT.rtf [PAGES]: every page (or the range PAGES, e.g. "1-30")
// rebuilt as flowing text, tables recognised and pictures kept, and written as RTF.
#include <cstdio>
#include <string>

#include "convert/analysis/kvPdfToWord.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IN.pdf OUT.rtf [PAGES]\n", argv[0]);
    return 2;
  }
  using namespace vellumo::kvconv;
  const int32_t R = PdfToWord(argv[1], "", argc > 3 ? argv[3] : "", 0, 0, 0, 1, argv[2]);
  if (R == pwSuccess) return 0;
  std::fprintf(stderr, "pdf-to-word: %s\n", PdfToWordResultText(R));
  return 1;
}
