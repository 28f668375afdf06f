#include "platform/rtl/DeepStack.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace vellumo {

namespace {

thread_local bool tOnDeepStack = false;

// A thread with a deep stack that runs one piece of work at a time for the
// thread that made it. It is made on first use and kept until that thread
// ends, so a program that saves thousands of documents (a split) makes it
// once, not once a save.
class TDeepWorker {
 public:
  explicit TDeepWorker(size_t StackSize) {
    pthread_attr_t Attr;
    if (pthread_attr_init(&Attr) != 0) return;
    if (pthread_attr_setstacksize(&Attr, StackSize) == 0)
      FStarted = pthread_create(&FThread, &Attr, &TDeepWorker::Main, this) == 0;
    pthread_attr_destroy(&Attr);
  }
  ~TDeepWorker() {
    if (!FStarted) return;
    {
      std::lock_guard<std::mutex> L(FMutex);
      FQuit = true;
    }
    FWake.notify_all();
    pthread_join(FThread, nullptr);
  }
  bool Started() const { return FStarted; }

  // Runs Work on the worker and waits for it; its exception is raised here.
  void Run(const std::function<void()>& Work) {
    std::unique_lock<std::mutex> L(FMutex);
    FWork = &Work;
    FError = nullptr;
    FDone = false;
    FWake.notify_all();
    FWake.wait(L, [this] { return FDone; });
    if (FError) std::rethrow_exception(FError);
  }

 private:
  static void* Main(void* Self) {
    static_cast<TDeepWorker*>(Self)->Loop();
    return nullptr;
  }
  void Loop() {
    tOnDeepStack = true;
    std::unique_lock<std::mutex> L(FMutex);
    for (;;) {
      FWake.wait(L, [this] { return FQuit || FWork != nullptr; });
      if (FWork == nullptr) return;
      const std::function<void()>* Work = FWork;
      L.unlock();
      std::exception_ptr Error;
      try {
        (*Work)();
      } catch (...) {
        Error = std::current_exception();
      }
      L.lock();
      FError = Error;
      FWork = nullptr;
      FDone = true;
      FWake.notify_all();
    }
  }

  pthread_t FThread{};
  bool FStarted = false;
  std::mutex FMutex;
  std::condition_variable FWake;
  const std::function<void()>* FWork = nullptr;
  std::exception_ptr FError;
  bool FDone = false;
  bool FQuit = false;
};

}  // namespace

bool kvOnDeepStack() { return tOnDeepStack; }

void kvRunOnDeepStack(const std::function<void()>& Work, size_t StackSize) {
  // Already on a deep stack (a save inside a save): no second thread.
  if (tOnDeepStack) {
    Work();
    return;
  }
  thread_local std::unique_ptr<TDeepWorker> tWorker;
  if (!tWorker) tWorker = std::make_unique<TDeepWorker>(StackSize);
  if (!tWorker->Started()) {
    // No thread could be made: the caller's own stack, with the writer's
    // depth bound for it.
    Work();
    return;
  }
  tWorker->Run(Work);
}

}  // namespace vellumo
