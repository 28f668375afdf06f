#include "pdf/components/viewer/core/kvRenderingThread.h"

#include <algorithm>

#include "pdf/page/content/PDContentStop.h"

namespace vellumo {

TkvRenderingQueue::TkvRenderingQueue(TkvPDFDocument& Document, double DPI,
                                     std::function<void()> Notify)
    : FDoc(Document), FDPI(DPI), FNotify(std::move(Notify)) {
  const int32_t D = int32_t(FDPI);
  RenderPage = [this, D](int32_t Page) { return FDoc.GetMetaFile(Page, D, D, 0); };
  FThread = std::thread([this] { Run(); });
}

TkvRenderingQueue::~TkvRenderingQueue() {
  {
    std::lock_guard<std::mutex> L(FMutex);
    FStop = true;
    FWanted.clear();
  }
  FCancel.store(true, std::memory_order_relaxed);
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TkvRenderingQueue::SetWanted(const std::vector<int32_t>& Pages) {
  {
    std::lock_guard<std::mutex> L(FMutex);
    // A page being rendered or waiting to be taken is not rendered twice.
    FWanted.clear();
    for (int32_t P : Pages) {
      if (P == FInFlight) continue;
      if (std::any_of(FDone.begin(), FDone.end(), [P](const TResult& R) { return R.Page == P; }))
        continue;
      FWanted.push_back(P);
    }
  }
  FWake.notify_all();
}

std::vector<TkvRenderingQueue::TResult> TkvRenderingQueue::TakeResults() {
  std::lock_guard<std::mutex> L(FMutex);
  std::vector<TResult> R;
  R.swap(FDone);
  return R;
}

int32_t TkvRenderingQueue::RenderCount() const {
  std::lock_guard<std::mutex> L(FMutex);
  return FRenderCount;
}

void TkvRenderingQueue::Run() {
  kvSetContentStopFlag(&FCancel);
  for (;;) {
    int32_t Page = 0;
    {
      std::unique_lock<std::mutex> L(FMutex);
      FWake.wait(L, [this] { return FStop || !FWanted.empty(); });
      if (FStop) return;
      Page = FWanted.front();
      FWanted.pop_front();
      FInFlight = Page;
    }
    std::unique_ptr<TMemoryStream> S;
    try {
      std::lock_guard<std::mutex> D(FDocLock);
      S = RenderPage(Page);
    } catch (const std::exception&) {
      S.reset();
    }
    if (!S) S = std::make_unique<TMemoryStream>();
    {
      std::lock_guard<std::mutex> L(FMutex);
      FInFlight = 0;
      if (FStop) return;  // closing: the result is not handed over
      ++FRenderCount;
      FDone.push_back({Page, std::move(S)});
    }
    if (FNotify) FNotify();
  }
}

}  // namespace vellumo
