// TkvPageSupply: gives the page surfaces of a viewer their metafiles. A page is taken
// from the disk cache when it is there, unless the document changed it in memory;
// otherwise it is rendered, on the window thread when it is painted, or by the background
// thread (pages in view first) when background rendering is on; every page rendered as the
// file has it goes into the cache. Window thread only (the
// rendering thread is behind TkvRenderingQueue).
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "pdf/components/viewer/core/kvPDFCacheManager.h"
#include "pdf/components/viewer/core/kvPageManager.h"
#include "pdf/components/viewer/core/kvRenderingThread.h"

namespace vellumo {

// A page of Doc recorded for a page surface: at 100 % and DPI, unturned, anti-aliased; with
// ForPrinting its fields and annotations are drawn into it (a viewer whose widgets show
// both draws them itself). Empty when the page cannot be rendered.
std::unique_ptr<TMemoryStream> kvRenderSurfacePage(TkvPDFDocument& Doc, int32_t Page, double DPI,
                                                   bool ForPrinting);

// The one page cache of the process (null when there is no cache folder), and replacing
// it by one on another base folder (empty: none).
TkvPDFCacheManager* kvPageCache();
void kvSetPageCacheFolder(const std::string& Base);

class TkvPageSupply {
 public:
  explicit TkvPageSupply(TkvPageManager& Manager) : FManager(Manager) {}
  ~TkvPageSupply();

  bool BackgroundRendering = false;
  bool CacheResources = true;
  // Whether pages are drawn with their fields and annotations (see kvRenderSurfacePage).
  // The cache holds such pages only: pages drawn without them are neither read from it
  // nor written into it. A change while a document is shown draws its pages anew.
  bool GetForPrinting() const { return FForPrinting; }
  void SetForPrinting(bool V);
  // Called on the rendering thread when pages are ready: post Deliver to the window thread.
  std::function<void()> OnPagesReady;
  // Called on the window thread when a surface received its page.
  std::function<void(TkvPageSurface&)> OnPageArrived;

  // The document is shown (computes its cache key, starts the thread) or hidden.
  void DocumentShown();
  void DocumentHidden();
  // Gives every surface without a metafile one: from the cache, or rendered now
  // (foreground) or wanted from the thread (background), the pages in view first.
  void Fill();
  // Takes the pages the thread has finished.
  void Deliver();
  // Pages rendered on the window thread and by the thread, and pages found in the cache.
  int32_t Rendered() const;
  int32_t CacheHits() const { return FCacheHits; }
  TkvRenderingQueue* Queue() const { return FQueue.get(); }
  const std::string& DocumentKey() const { return FKey; }

 private:
  std::unique_ptr<TMemoryStream> FromCache(int32_t Page);
  void ToCache(int32_t Page, const TMemoryStream& S);

  TkvPageManager& FManager;
  std::unique_ptr<TkvRenderingQueue> FQueue;
  std::string FKey;
  // Pages whose content changed in memory since the document was shown: rendered anew,
  // never read from nor written into the cache, which holds the file's pages.
  std::set<int32_t> FChangedPages;
  bool FForPrinting = true;
  int32_t FRendered = 0;
  int32_t FCacheHits = 0;
};

}  // namespace vellumo
