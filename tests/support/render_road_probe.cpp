// render_road_probe FILE PASSWORD: renders the first page of FILE at 36 dpi, then prints
// "ink N hash H crypto C" (N: pixels that are not white; H: a hash of the pixel rows; C: 1
// when libcrypto is mapped into this process, else 0). Exit status 1 when the page does not
// render. Run by tests/platform/rtl/library_loading_test.cpp.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "pdf/components/kvPDFDoc.h"
#include "platform/graphics/Graphics.h"

int main(int argc, char** argv) {
  using namespace vellumo;
  if (argc < 3) return 2;
  std::unique_ptr<TBitmap> B;
  try {
    TkvPDFDocument Doc;
    if (Doc.LoadFromFile(argv[1], argv[2])) B = Doc.GetBitmap(1, 36, 36, 0);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
  }
  if (!B) return 1;
  uint64_t Hash = 1469598103934665603ull, Ink = 0;
  for (int Y = 0; Y < B->GetHeight(); ++Y) {
    const uint8_t* Row = B->ScanLine(Y);
    for (int I = 0; I < B->BytesPerScanLine(); ++I) Hash = (Hash ^ Row[I]) * 1099511628211ull;
    for (int X = 0; X < B->GetWidth(); ++X)
      if ((B->GetPixel(X, Y) & 0xFFFFFF) != 0xFFFFFF) ++Ink;
  }
  bool Crypto = false;
  std::ifstream Maps("/proc/self/maps");
  for (std::string Line; std::getline(Maps, Line);)
    if (Line.find("/libcrypto.so") != std::string::npos) Crypto = true;
  std::printf("ink %llu hash %016llx crypto %d\n", static_cast<unsigned long long>(Ink),
              static_cast<unsigned long long>(Hash), Crypto ? 1 : 0);
  return 0;
}
