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
  FClosing.store(true, std::memory_order_relaxed);
  FCancel.store(true, std::memory_order_relaxed);
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TkvRenderingQueue::Forget(int32_t Page) {
  std::lock_guard<std::mutex> L(FMutex);
  FDone.erase(std::remove_if(FDone.begin(), FDone.end(),
                             [Page](const TResult& R) { return R.Page == Page; }),
              FDone.end());
}

void TkvRenderingQueue::SetWanted(const std::vector<int32_t>& Pages) {
  {
    std::lock_guard<std::mutex> L(FMutex);
    // A page being rendered or waiting to be taken is not rendered twice.
    FWanted.clear();
    FInFlightWanted = false;
    for (int32_t P : Pages) {
      if (P == FInFlight) {
        FInFlightWanted = true;
        continue;
      }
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

int32_t TkvRenderingQueue::InterruptionCount() const {
  std::lock_guard<std::mutex> L(FMutex);
  return FInterruptions;
}

bool TkvRenderingQueue::DocumentWanted() const {
  std::lock_guard<std::mutex> L(FMutex);
  return FWaiting > 0;
}

std::unique_lock<std::mutex> TkvRenderingQueue::LockDocument() {
  {
    std::lock_guard<std::mutex> L(FMutex);
    ++FWaiting;
    FCancel.store(true, std::memory_order_relaxed);
  }
  std::unique_lock<std::mutex> D(FDocLock);
  {
    // The worker is out of the document now: the next rendering may run to its end
    // unless another window thread is still waiting (or the queue is closing).
    std::lock_guard<std::mutex> L(FMutex);
    if (--FWaiting == 0 && !FStop) FCancel.store(false, std::memory_order_relaxed);
  }
  FWake.notify_all();
  return D;
}

void TkvRenderingQueue::Run() {
  for (;;) {
    int32_t Page = 0;
    bool Interruptible = true;
    {
      // A window thread waiting for the document goes first: the worker does not race it
      // for the lock.
      std::unique_lock<std::mutex> L(FMutex);
      FWake.wait(L, [this] { return FStop || (!FWanted.empty() && FWaiting == 0); });
      if (FStop) return;
      Page = FWanted.front();
      FWanted.pop_front();
      FInFlight = Page;
      FInFlightWanted = true;
      Interruptible = Page != FCutPage || FCutCount < kMaxInterruptions;
    }
    kvSetContentStopFlag(Interruptible ? &FCancel : &FClosing);
    std::unique_ptr<TMemoryStream> S;
    // The document lock is held until the result is settled, so that a window thread that
    // cut this page finds it counted and queued again once it holds the document.
    std::unique_lock<std::mutex> D(FDocLock);
    try {
      S = RenderPage(Page);
    } catch (const std::exception&) {
      S.reset();
    }
    // Read under the document lock: the window clears the request only once it holds the
    // lock, so a rendering it cut is always seen as cut here.
    const bool Cut = Interruptible && FCancel.load(std::memory_order_relaxed);
    if (!S) S = std::make_unique<TMemoryStream>();
    {
      std::lock_guard<std::mutex> L(FMutex);
      FInFlight = 0;
      if (FStop) return;  // closing: the result is not handed over
      if (Cut) {
        // Left for the window: the partial picture is dropped, the page rendered again
        // first when it is still wanted.
        ++FInterruptions;
        FCutCount = Page == FCutPage ? FCutCount + 1 : 1;
        FCutPage = Page;
        if (FInFlightWanted) FWanted.push_front(Page);
        continue;
      }
      if (Page == FCutPage) FCutPage = FCutCount = 0;
      ++FRenderCount;
      FDone.push_back({Page, std::move(S)});
    }
    D.unlock();
    if (FNotify) FNotify();
  }
}

}  // namespace vellumo
