// The document's page display entry points: a page of the document through an
// output device (the rasteriser, the text devices, a tracing device in tests).
#include "pdf/core/document/PDDocument.h"
#include "pdf/page/content/PDContents.h"

namespace vellumo {

bool TkvPDDocument::DisplayPage(TkvPDExportDevice* ExportDev, int32_t PageNum, double hDPI,
                                double vDPI, int32_t Rotate, bool UseMediaBox, bool Crop,
                                bool /*Printing*/, bool RenderAnnots) {
  if (!ExportDev) return false;
  return kvDisplayPage(*this, PageNum, ExportDev, hDPI, vDPI, Rotate, RenderAnnots, UseMediaBox,
                       Crop);
}

void TkvPDDocument::DisplayPages(TkvPDExportDevice* ExportDev, int32_t FirstPage,
                                 int32_t LastPage, double hDPI, double vDPI, int32_t Rotate,
                                 bool UseMediaBox, bool Crop, bool Printing, bool RenderAnnots) {
  for (int32_t P = FirstPage; P <= LastPage; ++P)
    DisplayPage(ExportDev, P, hDPI, vDPI, Rotate, UseMediaBox, Crop, Printing, RenderAnnots);
}

}  // namespace vellumo
