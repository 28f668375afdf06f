#include "pdf/components/viewer/core/kvPageSupply.h"

#include <algorithm>
#include <cmath>

namespace vellumo {

namespace {

struct TCacheHolder {
  bool Made = false;
  std::unique_ptr<TkvPDFCacheManager> Cache;
};

TCacheHolder& Holder() {
  static TCacheHolder H;
  return H;
}

}  // namespace

std::unique_ptr<TMemoryStream> kvRenderSurfacePage(TkvPDFDocument& Doc, int32_t Page, double DPI,
                                                   bool ForPrinting) {
  auto S = std::make_unique<TMemoryStream>();
  if (!Doc.GetIsLoaded()) return S;
  const TkvPageSize P = Doc.GetPageSize(Page, muPixels);
  Doc.RenderToStream(*S, Page, std::nearbyint(P.Width * DPI / 72.0),
                     std::nearbyint(P.Height * DPI / 72.0), DPI, DPI, 0, true, ForPrinting);
  S->SetPosition(0);
  return S;
}

TkvPDFCacheManager* kvPageCache() {
  TCacheHolder& H = Holder();
  if (!H.Made) {
    H.Made = true;
    const std::string Base = TkvPDFCacheManager::DefaultBaseFolder();
    if (!Base.empty()) H.Cache = std::make_unique<TkvPDFCacheManager>(Base);
  }
  return H.Cache.get();
}

void kvSetPageCacheFolder(const std::string& Base) {
  TCacheHolder& H = Holder();
  H.Made = true;
  H.Cache.reset();
  if (!Base.empty()) H.Cache = std::make_unique<TkvPDFCacheManager>(Base);
}

TkvPageSupply::~TkvPageSupply() { FQueue.reset(); }

void TkvPageSupply::DocumentShown() {
  FQueue.reset();
  FKey.clear();
  FChangedPages.clear();
  TkvPDFDocument* Doc = FManager.GetDocument();
  if (!Doc || !Doc->GetIsLoaded()) return;
  if (CacheResources && FForPrinting && kvPageCache() && !Doc->GetFileName().empty())
    FKey = TkvPDFCacheManager::DocumentKeyOfFile(Doc->GetFileName());
  if (BackgroundRendering) {
    FQueue = std::make_unique<TkvRenderingQueue>(*Doc, FManager.ScreenDPI, [this] {
      if (OnPagesReady) OnPagesReady();
    });
    const double DPI = FManager.ScreenDPI;
    const bool Printing = FForPrinting;
    FQueue->RenderPage = [Doc, DPI, Printing](int32_t Page) {
      return kvRenderSurfacePage(*Doc, Page, DPI, Printing);
    };
  }
}

void TkvPageSupply::SetForPrinting(bool V) {
  if (V == FForPrinting) return;
  FForPrinting = V;
  if (!FManager.Showing()) return;
  // The thread and the cache key follow the new choice; pages changed in memory stay so.
  const std::set<int32_t> Changed = FChangedPages;
  DocumentShown();
  FChangedPages = Changed;
  for (const auto& S : FManager.Surfaces()) S->DropPage();
}

void TkvPageSupply::DocumentHidden() {
  FQueue.reset();
  FKey.clear();
  FChangedPages.clear();
}

int32_t TkvPageSupply::Rendered() const { return FRendered + (FQueue ? FQueue->RenderCount() : 0); }

std::unique_ptr<TMemoryStream> TkvPageSupply::FromCache(int32_t Page) {
  if (FKey.empty() || !CacheResources || !kvPageCache() || FChangedPages.count(Page))
    return nullptr;
  try {
    auto S = kvPageCache()->LookupPage(FKey, Page);
    if (S) ++FCacheHits;
    return S;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TkvPageSupply::ToCache(int32_t Page, const TMemoryStream& S) {
  if (FKey.empty() || !CacheResources || !kvPageCache() || S.Bytes().empty() ||
      FChangedPages.count(Page))
    return;
  try {
    kvPageCache()->Push(FKey, Page, S);
  } catch (const std::exception&) {
    // A failed cache write costs only the caching of this page.
  }
}

void TkvPageSupply::Fill() {
  TkvPDFDocument* Doc = FManager.GetDocument();
  if (!Doc || !FManager.Showing()) return;
  // The pages in view first, then the others kept around them.
  std::vector<int32_t> Order = FManager.PagesInView();
  for (const auto& S : FManager.Surfaces())
    if (std::find(Order.begin(), Order.end(), S->ConnectedPage()) == Order.end())
      Order.push_back(S->ConnectedPage());
  std::vector<int32_t> Wanted;
  std::vector<bool>& Changed = Doc->GetNeedsRedraw();
  for (int32_t Page : Order) {
    TkvPageSurface* S = FManager.GetSurface(Page);
    if (!S) continue;
    // A page whose content changed in memory is rendered anew. The cache is keyed by the
    // file's bytes, which the edit did not touch: it holds the page as the file has it, and
    // it must keep doing so (the file opened again shows no edit), so the changed page
    // neither comes from nor goes into the cache while this document is shown.
    if (size_t(Page) < Changed.size() && Changed[size_t(Page)]) {
      Changed[size_t(Page)] = false;
      S->DropPage();
      FChangedPages.insert(Page);
      // A picture the thread finished before the change shows the old page.
      if (FQueue) FQueue->Forget(Page);
    }
    if (S->PageEMF() || S->RenderFailed()) continue;
    if (auto C = FromCache(Page)) {
      S->SetPageEMF(std::move(C));
      if (OnPageArrived) OnPageArrived(*S);
      continue;
    }
    if (FQueue) {
      Wanted.push_back(Page);
      continue;
    }
    std::unique_ptr<TMemoryStream> R;
    try {
      R = kvRenderSurfacePage(*Doc, Page, FManager.ScreenDPI, FForPrinting);
    } catch (const std::exception&) {
      R.reset();
    }
    ++FRendered;
    if (!R || R->GetSize() == 0) {
      S->SetRenderFailed();  // a white page, not retried while the surface lives
      continue;
    }
    ToCache(Page, *R);
    S->SetPageEMF(std::move(R));
    if (OnPageArrived) OnPageArrived(*S);
  }
  if (FQueue) FQueue->SetWanted(Wanted);
}

void TkvPageSupply::Deliver() {
  if (!FQueue) return;
  for (auto& R : FQueue->TakeResults()) {
    TkvPageSurface* S = FManager.GetSurface(R.Page);
    if (R.Stream && R.Stream->GetSize() > 0) ToCache(R.Page, *R.Stream);
    // A page whose surface went meanwhile is dropped; it is wanted again when it returns.
    if (!S || S->PageEMF()) continue;
    if (!R.Stream || R.Stream->GetSize() == 0) {
      S->SetRenderFailed();
      continue;
    }
    S->SetPageEMF(std::move(R.Stream));
    if (OnPageArrived) OnPageArrived(*S);
  }
}

}  // namespace vellumo
