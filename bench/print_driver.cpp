// print_driver PRINTER IN [DPI]: prints every page of IN on PRINTER through the printer
// component (fitted, turned to the paper, pages rendered at the printer's resolution up
// to DPI, default 300). Used by bench/print_bench.sh beside lp.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "pdf/components/printer/kvPDFPrinter.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: print_driver PRINTER IN.pdf [DPI]\n");
    return 2;
  }
  try {
    vellumo::TkvPDFDocument Doc;
    if (!Doc.LoadFromFile(argv[2], "")) return 1;
    vellumo::TkvPDFPrinter P;
    if (!P.SelectPrinterByName(argv[1])) {
      std::fprintf(stderr, "no printer %s\n", argv[1]);
      return 1;
    }
    P.SetPDFDocument(&Doc);
    P.ShowSetupDialog = false;
    P.AutoRotate = true;
    P.MaxRenderDPI = argc > 3 ? std::atoi(argv[3]) : 300;
    P.PrintDoc();
    if (!P.Printed) {
      std::fprintf(stderr, "%s\n", P.LastError().c_str());
      return 1;
    }
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
}
