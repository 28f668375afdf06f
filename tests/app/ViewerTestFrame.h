// The frame of the viewer widget tests: the off-screen application, no page cache, a
// temporary folder, a document and a viewer of a given size at actual size. A test loads
// its file into Doc, sets what it needs on V, then calls Show().
#pragma once

#include "pdf/components/kvPDFDoc.h"
#include "pdf/components/viewer/core/kvPageSupply.h"
#include "pdf/components/viewer/widget/kvPDFViewer.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"

namespace vellumo::app::testing {

struct TViewerFrame {
  TViewerFrame(int Width, int Height) {
    V.resize(Width, Height);
    V.SetZoomType(sztActualSize);
  }
  // Shows Doc in the viewer and starts drawing it.
  void Show() {
    V.SetPDFDocument(&Doc);
    V.SetActive(true);
  }
  // The application and the cache setting come first: the viewer needs both when made.
  const bool Ready = (OffscreenApp(), kvSetPageCacheFolder(""), true);
  testsupport::TTempDir Dir;
  TkvPDFDocument Doc;  // outlives the viewer, which is destroyed first
  TkvPDFViewer V;
};

}  // namespace vellumo::app::testing
