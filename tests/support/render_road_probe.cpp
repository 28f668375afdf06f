// render_road_probe FILE PASSWORD [tiff]: renders the first page of FILE at 36 dpi, then
// prints "ink N hash H crypto C tiff T" (N: pixels that are not white; H: a hash of the pixel
// rows; C and T: 1 when libcrypto, libtiff is mapped into this process, else 0). With "tiff"
// the page is first written as a TIFF in memory and read back, and "same S" follows (S: 1
// when every pixel read back is the page's). Exit status 1 when the page does not render.
// Run by tests/platform/rtl/library_loading_test.cpp.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "pdf/components/kvPDFDoc.h"
#include "platform/codecs/TIFFImage.h"
#include "platform/graphics/Graphics.h"

namespace {

bool Mapped(const char* Library) {
  std::ifstream Maps("/proc/self/maps");
  for (std::string Line; std::getline(Maps, Line);)
    if (Line.find(Library) != std::string::npos) return true;
  return false;
}

}  // namespace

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
  const bool Tiff = Mapped("/libtiff.so");
  int Same = -1;
  if (argc > 3 && std::string(argv[3]) == "tiff") {
    Same = 0;
    try {
      TTIFFImage Out;
      Out.Assign(*B);
      TMemoryStream M;
      Out.SaveToStream(M);
      M.SetPosition(0);
      TTIFFImage In;
      In.LoadFromStream(M);
      TBitmap Back;
      In.AssignTo(Back);
      Same = Back.GetWidth() == B->GetWidth() && Back.GetHeight() == B->GetHeight();
      for (int Y = 0; Same && Y < B->GetHeight(); ++Y)
        for (int X = 0; Same && X < B->GetWidth(); ++X)
          Same = (Back.GetPixel(X, Y) & 0xFFFFFF) == (B->GetPixel(X, Y) & 0xFFFFFF);
    } catch (const std::exception& E) {
      std::fprintf(stderr, "%s\n", E.what());
    }
  }
  std::printf("ink %llu hash %016llx crypto %d tiff %d", static_cast<unsigned long long>(Ink),
              static_cast<unsigned long long>(Hash), Mapped("/libcrypto.so") ? 1 : 0,
              Tiff ? 1 : 0);
  if (Same >= 0) std::printf(" same %d tiff %d", Same, Mapped("/libtiff.so") ? 1 : 0);
  std::printf("\n");
  return 0;
}
