#include "platform/rtl/DeepStack.h"

#include <pthread.h>

#include <exception>

namespace vellumo {

namespace {

thread_local bool tOnDeepStack = false;

struct TDeepWork {
  const std::function<void()>* Work;
  std::exception_ptr Error;
};

void* RunDeepWork(void* Arg) {
  auto* W = static_cast<TDeepWork*>(Arg);
  tOnDeepStack = true;
  try {
    (*W->Work)();
  } catch (...) {
    W->Error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

bool kvOnDeepStack() { return tOnDeepStack; }

void kvRunOnDeepStack(const std::function<void()>& Work, size_t StackSize) {
  // Already on a deep stack (a save inside a save): no second thread.
  if (tOnDeepStack) {
    Work();
    return;
  }
  TDeepWork W{&Work, nullptr};
  pthread_attr_t Attr;
  bool Started = false;
  pthread_t Thread;
  if (pthread_attr_init(&Attr) == 0) {
    if (pthread_attr_setstacksize(&Attr, StackSize) == 0)
      Started = pthread_create(&Thread, &Attr, RunDeepWork, &W) == 0;
    pthread_attr_destroy(&Attr);
  }
  if (!Started) {
    Work();
    return;
  }
  pthread_join(Thread, nullptr);
  if (W.Error) std::rethrow_exception(W.Error);
}

}  // namespace vellumo
