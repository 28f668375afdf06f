#pragma once

#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/viewer/widget/kvFixedLayoutViewer.h"

namespace vellumo::kvconv {

// Factory for a viewer plugin that works only on PDF documents: makes a TPlugin when the
// document is a PDF one and nothing for any other kind.
template <class TPlugin>
TkvmViewerPlugin* CreatePdfViewerPlugin(TkvBaseDocument* Document,
                                        TkvFixedLayoutDocumentViewer* Viewer) {
  return dynamic_cast<TkvmPDFDocument*>(Document) ? new TPlugin(Document, Viewer) : nullptr;
}

}  // namespace vellumo::kvconv
