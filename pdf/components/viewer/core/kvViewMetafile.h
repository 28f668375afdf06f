// What the viewer shows, as one metafile: the visible part of every page in view, stacked
// top to bottom (BorderWidth apart) and centred across, unrotated, at 96 pixels per inch
// for 100 %. The pages are drawn as vectors, so a printer plays the picture at its own
// resolution ("print the current view").
#pragma once

#include <memory>
#include <vector>

#include "pdf/components/viewer/core/kvPageManager.h"
#include "platform/metafile/Metafile.h"

namespace vellumo {

// The visible part of one page: the page and the rectangle in page coordinates.
struct TkvViewPiece {
  TPageIndex Page = 0;
  TRect Visible;
};

// The pieces of the pages in view, in page order (empty when nothing is shown).
std::vector<TkvViewPiece> kvCurrentViewPieces(const TkvPageManager& Pages);

// The metafile of the pieces (null when nothing is in view). Reads the document: the
// caller holds the rendering thread's lock when one runs.
std::unique_ptr<TMetafile> kvCurrentViewMetafile(const TkvPageManager& Pages,
                                                 TkvPDFDocument& Document);

}  // namespace vellumo
