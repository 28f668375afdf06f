// The viewer's background rendering: one worker thread per shown document renders the
// pages the window wants, one at a time, into metafiles, and hands them back to the
// window thread. The window never waits for a page: it publishes the pages it wants
// (those in view first) and takes the finished ones when told that some are ready.
//
// Threads: the window thread calls SetWanted, TakeResults and the destructor; the worker
// only renders. The document is touched by the worker alone while a queue exists, under
// DocumentLock(); window code that must read the document meanwhile takes the same lock.
// Destroying the queue stops the page being rendered at its next content operator (the
// partial result is dropped) and joins the worker, so that the document may be freed right
// after: the window waits for one operator, never for the rest of a slow page.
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
  std::mutex& DocumentLock() { return FDocLock; }
  // Pages rendered so far (for tests and statistics).
  int32_t RenderCount() const;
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
  int32_t FRenderCount = 0;
  bool FStop = false;
  std::atomic<bool> FCancel{false};  // ends the worker's content runs (set with FStop)
  std::mutex FDocLock;
  std::thread FThread;  // last: started once everything above exists
};

}  // namespace vellumo
