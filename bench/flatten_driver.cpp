// flatten_driver IN OUT: every form field of IN flattened into its page through the document
// component, the result saved as OUT; prints the number of fields before and after. Used by
// bench/flatten_bench.sh beside qpdf --flatten-annotations=all --generate-appearances.
#include <cstdio>
#include <exception>

#include "pdf/components/kvPDFDoc.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: flatten_driver IN.pdf OUT.pdf\n");
    return 2;
  }
  try {
    vellumo::TkvPDFDocument Doc;
    if (!Doc.LoadFromFile(argv[1], "")) return 1;
    const int32_t Before = Doc.GetFormFieldCount();
    Doc.FlattenFormFieldsOnPage("");
    const int32_t After = Doc.GetFormFieldCount();
    Doc.SaveToFile(argv[2], false, false);
    std::printf("%d %d\n", Before, After);
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
}
