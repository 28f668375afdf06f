// Work run on the deep stack: recursion far past a normal stack, errors raised
// in the caller, one thread serving every call of a caller, calls inside calls.
#include <gtest/gtest.h>

#include <pthread.h>

#include <stdexcept>

#include "platform/rtl/DeepStack.h"

namespace vellumo {
namespace {

// Each level keeps a 1 KiB buffer alive, so 100,000 levels need about 100 MiB.
int Recurse(int Depth) {
  volatile char Frame[1024];
  Frame[0] = static_cast<char>(Depth);
  return Depth == 0 ? Frame[0] : Recurse(Depth - 1) + 1;
}

TEST(DeepStack, RecursionFarPastANormalStack) {
  int Result = -1;
  kvRunOnDeepStack([&] { Result = Recurse(100000); });
  EXPECT_EQ(Result, 100000);
}

TEST(DeepStack, OneThreadServesEveryCallAndErrorsReachTheCaller) {
  pthread_t First{}, Second{};
  bool Inside = false, Nested = false;
  kvRunOnDeepStack([&] {
    First = pthread_self();
    Inside = kvOnDeepStack();
    // A call from the deep stack runs where it is.
    kvRunOnDeepStack([&] { Nested = pthread_equal(pthread_self(), First) != 0; });
  });
  kvRunOnDeepStack([&] { Second = pthread_self(); });
  EXPECT_TRUE(Inside);
  EXPECT_TRUE(Nested);
  EXPECT_TRUE(pthread_equal(First, Second));
  EXPECT_FALSE(pthread_equal(First, pthread_self()));
  EXPECT_FALSE(kvOnDeepStack());
  EXPECT_THROW(kvRunOnDeepStack([] { throw std::runtime_error("broken"); }), std::runtime_error);
  // The worker still serves after an error.
  int After = 0;
  kvRunOnDeepStack([&] { After = 7; });
  EXPECT_EQ(After, 7);
}

}  // namespace
}  // namespace vellumo
