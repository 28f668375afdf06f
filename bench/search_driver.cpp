// search_driver IN WORD: the number of whole-word hits of WORD (any case) on every page of
// IN through the document component's search. Used by bench/search_bench.sh beside
// pdftotext | grep -c.
#include <cstdio>
#include <exception>
#include <string>

#include "pdf/components/kvPDFDoc.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: search_driver IN.pdf WORD\n");
    return 2;
  }
  try {
    vellumo::TkvPDFDocument Doc;
    if (!Doc.LoadFromFile(argv[1], "")) return 1;
    const std::string W = argv[2];
    size_t Hits = 0;
    // Page by page, so that memory holds one page's hits.
    Doc.SearchAll(std::u16string(W.begin(), W.end()), {vellumo::stWholeWord},
                  [&](vellumo::TkvCustomPDFDocument*, vellumo::TkvSearchList& L, int32_t,
                      bool&) { Hits += L.size(); },
                  1);
    std::printf("%zu\n", Hits);
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
}
