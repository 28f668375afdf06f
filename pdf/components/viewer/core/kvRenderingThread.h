// The viewer's background rendering: one worker thread per shown document renders the
// pages the window wants, one at a time, into metafiles, and hands them back to the
// window thread. The window never waits for a page: it publishes the pages it wants
// (those in view first) and takes the finished ones when told that some are ready.
//
// Threads: the window thread calls SetWanted, TakeResults, LockDocument and the
// destructor; the worker only renders. The worker renders under the document lock; window
// code that reads or writes the document while a queue exists (page widgets, outline,
// fields, printing) does so only while holding LockDocument()'s lock. Asking for it makes
// the worker leave the page it renders at its next content operator; the cut page is put
// back at the head of the wanted pages and rendered again from its start once the window
// has let go, so the window waits for one operator, never for the rest of a slow page. A
// page cut kMaxInterruptions times is rendered to its end (the window then waits), so a
// window that reads all the time cannot keep a page from ever being finished.
// Destroying the queue stops the page being rendered at its next content operator (the
// partial result is dropped) and joins the worker, so that the document may be freed right
// after.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pdf/components/kvPDFDoc.h"

namespace vellumo {

class TkvRenderingQueue {
 public:
  struct TResult {
    int32_t Page = 0;
    std::unique_ptr<TMemoryStream> Stream;  // empty when the page could not be rendered
  };

  // Notify is called on the worker thread after each page; it must only post a
  // message to the window thread (which then calls TakeResults).
  TkvRenderingQueue(TkvPDFDocument& Document, double DPI, std::function<void()> Notify);
  ~TkvRenderingQueue();
  TkvRenderingQueue(const TkvRenderingQueue&) = delete;
  TkvRenderingQueue& operator=(const TkvRenderingQueue&) = delete;

  // The pages to render, in the order wanted; replaces the earlier list.
  void SetWanted(const std::vector<int32_t>& Pages);
  std::vector<TResult> TakeResults();
  // Drops a finished picture of Page not taken yet (the page changed since).
  void Forget(int32_t Page);
  // The document for the calling (window) thread, held until the lock is released: a page
  // being rendered is cut at its next content operator and rendered again afterwards.
  std::unique_lock<std::mutex> LockDocument();
  static constexpr int32_t kMaxInterruptions = 3;
  // Whether a window thread is waiting in LockDocument.
  bool DocumentWanted() const;
  // Pages rendered so far, and renderings cut for the window (for tests and statistics).
  int32_t RenderCount() const;
  int32_t InterruptionCount() const;
  // Renders a page; tests replace it to hold the worker inside a rendering.
  std::function<std::unique_ptr<TMemoryStream>(int32_t Page)> RenderPage;

 private:
  void Run();

  TkvPDFDocument& FDoc;
  double FDPI;
  std::function<void()> FNotify;
  mutable std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<int32_t> FWanted;
  std::vector<TResult> FDone;
  int32_t FInFlight = 0;
  bool FInFlightWanted = false;  // the page in hand is still among the wanted ones
  int32_t FCutPage = 0;          // the page cut last for the window, and how often
  int32_t FCutCount = 0;
  int32_t FRenderCount = 0;
  int32_t FInterruptions = 0;
  int32_t FWaiting = 0;  // window threads waiting for the document lock
  bool FStop = false;
  // FCancel ends the worker's content runs when the queue closes or the window waits for
  // the document; FClosing only when the queue closes (a page past its cuts runs on it).
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FClosing{false};
  std::mutex FDocLock;
  std::thread FThread;  // last: started once everything above exists
};

}  // namespace vellumo
