// The framework's rendering device and glyph-outline font processor are the PDF kit's
// rasteriser (pdf/render/raster/) and font processor (pdf/text/): these are their names in
// the framework's namespace. The framework's PDF page draws onto bitmaps through
// TkvPDFDocumentHandler::RenderPageToBitmap and onto recording canvases through RenderPage
// (one EMF+ dual picture per page).
#pragma once

#include "pdf/render/raster/PDImageDev.h"
#include "pdf/render/raster/PDRenderPage.h"
#include "pdf/text/FontProcessor.h"

namespace vellumo::kvconv::kvpdf {

using vellumo::TkvFontNameMap;
using vellumo::TkvFontProcessor;
using vellumo::TkvPDImageDevice;

// The installed-font map of the framework: the rasteriser's map of installed faces (face
// name without blanks -> face name), built once per process.
const TkvFontNameMap& GetInstalledFontMap();

}  // namespace vellumo::kvconv::kvpdf
