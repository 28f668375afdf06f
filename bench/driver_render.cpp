// The render job alone, linked with the document component and the page rasteriser (not
// the rest of the kit), as a program that turns PDF pages into pictures would be.
//
// bench_driver_render IN.pdf DPI OUTPREFIX: every page drawn straight onto a bitmap at DPI,
// the road of PDF to Images, and written as OUTPREFIX-N.png from the bitmap's rows (the
// same work as bench_driver's render job). One page is in memory at a time.
// bench_driver_render IN.pdf DPI OUTPREFIX preview: the viewer's road instead, each page
// recorded as a metafile at DPI and played onto a bitmap of the page's size.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "pdf/components/kvPDDocRender.h"
#include "pdf/components/kvPDFDoc.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"

int main(int argc, char** argv) {
  using namespace vellumo;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s IN.pdf DPI OUTPREFIX\n", argv[0]);
    return 2;
  }
  TkvPDFDocument Doc;
  if (!Doc.LoadFromFile(argv[1], "")) {
    std::fprintf(stderr, "render: cannot load %s\n", argv[1]);
    return 1;
  }
  const int32_t Dpi = std::atoi(argv[2]);
  const bool Preview = argc > 4 && std::string(argv[4]) == "preview";
  for (int32_t P = 1; P <= Doc.GetPageCount(); ++P) {
    std::unique_ptr<TBitmap> B;
    if (Preview) {
      std::unique_ptr<TMemoryStream> Emf = Doc.GetMetaFile(P, Dpi, Dpi, 0);
      // The page's size in points at DPI: the bitmap the pane plays the page onto at 100%
      // (the size of the peer's picture at the same resolution).
      const TkvPageSize S = Doc.GetPageSize(P, muPoints);
      const int32_t W = int32_t(S.Width * Dpi / 72 + 0.5), H = int32_t(S.Height * Dpi / 72 + 0.5);
      if (Emf && Emf->GetSize() > 0 && W > 0 && H > 0) {
        B = std::make_unique<TBitmap>(W, H, pf32bit);
        Emf->SetPosition(0);
        RenderImageToDC(*Emf, B->Canvas(), 0, 0, uint32_t(W), uint32_t(H), 0);
      }
    } else {
      B = Doc.GetBitmap(P, Dpi, Dpi, 0);
    }
    if (!B) {
      std::fprintf(stderr, "render: cannot render page %d\n", P);
      return 1;
    }
    TPngImage::SaveBitmapToFile(*B, std::string(argv[3]) + "-" + std::to_string(P) + ".png");
  }
  return 0;
}
