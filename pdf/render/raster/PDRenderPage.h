// Drawing one page of a document at a resolution: into a bitmap, onto any GDI+-style
// graphics, or recorded as an EMF+ metafile. These are the rasteriser's stable entry points
// (docs/pdf-render.md); the document-level rendering calls are built on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/render/raster/PDImageDev.h"

namespace vellumo {

class TkvPDDocument;
class TBitmap;
class TMetafile;
class TGPGraphics;

struct TkvRenderOptions {
  bool AntiAlias = true;
  // Leave what the content does not paint transparent instead of white.
  bool TransparentBackground = false;
  // Degrees added to the page's own /Rotate (a multiple of 90).
  int32_t Rotate = 0;
  // Installed-font map for fonts without a program; null: the platform resolves names.
  const TkvFontNameMap* FontList = nullptr;
  // Without FontList: where the map comes from, asked only when a page needs it.
  const TkvFontNameMap& (*FontListSource)() = nullptr;
  // Draw the annotations that print after the content (otherwise only signature fields).
  bool RenderAnnots = false;
  // When set, receives what the rasteriser left unpainted.
  std::vector<std::string>* Skipped = nullptr;
};

// The pixel size of page PageNum (1-based) at the resolutions: the shown box (crop box,
// else media box) turned by the rotation, each extent rounded up. False when there is no
// such page.
bool kvPagePixelSize(TkvPDDocument& Doc, int32_t PageNum, double hDPI, double vDPI,
                     int32_t Rotate, int32_t& Width, int32_t& Height);

// Draws the page onto Target: page pixel (0, 0) at the target's world origin, one page
// pixel per world unit. False when there is no such page.
bool kvRenderPageToGraphics(TkvPDDocument& Doc, int32_t PageNum, double hDPI, double vDPI,
                            TGPGraphics& Target, const TkvRenderOptions& Options = {});

// Draws the page into Bitmap, which becomes a 32-bit bitmap of the page's pixel size
// (premultiplied alpha; opaque unless TransparentBackground).
bool kvRenderPageToBitmap(TkvPDDocument& Doc, int32_t PageNum, double hDPI, double vDPI,
                          TBitmap& Bitmap, const TkvRenderOptions& Options = {});

// Records the page as one EMF+ metafile (dual EMF and EMF+ with Dual) whose frame is the
// page's pixel size; playing it at its own size gives the page's pixels.
bool kvRenderPageToMetafile(TkvPDDocument& Doc, int32_t PageNum, double hDPI, double vDPI,
                            TMetafile& Metafile, bool Dual = false,
                            const TkvRenderOptions& Options = {});

// The same metafile's bytes written to Out at its position, with no copy of them made on
// the way. False, with nothing written, when the page cannot be recorded.
bool kvRenderPageToMetafileStream(TkvPDDocument& Doc, int32_t PageNum, double hDPI, double vDPI,
                                  TMemoryStream& Out, bool Dual = false,
                                  const TkvRenderOptions& Options = {});

}  // namespace vellumo
