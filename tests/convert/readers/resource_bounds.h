// Time and peak memory of one hostile case. A hostile file must end within a bound that no
// sound reader comes near, whatever it holds: the bounds below are loose enough for the
// sanitizer build (several times what any case takes there) and catch a reader that loops,
// backtracks or allocates what a file merely claims. Time is the processor time the process
// spent, not the wall clock: on a busy machine (a parallel test run beside builds) the wall
// clock of a sound case doubles or triples, its processor time does not.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace vellumo::testdoc {

// The bounds every hostile case of the Word readers is held to: 10 s of processor time, and at
// most 1 GiB more peak resident memory than before the case (its input included).
constexpr double kHostileSeconds = 10.0;
constexpr int64_t kHostileMegabytes = 1024;

struct TCaseCost {
  double Seconds = 0;
  int64_t PeakGrowthMegabytes = 0;  // growth of the process's peak resident size
};

inline double ProcessorSeconds() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return static_cast<double>(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
         static_cast<double>(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

inline int64_t PeakResidentKilobytes() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return U.ru_maxrss;  // kilobytes on Linux
}

// Runs Body and checks that it ends within the bounds. The peak of the process only grows,
// so a case's growth is how far it raised the peak: a case that needs more than the bound
// above any earlier peak is caught.
template <class F>
TCaseCost WithinHostileBounds(const std::string& What, F&& Body) {
  const int64_t Before = PeakResidentKilobytes();
  const double Start = ProcessorSeconds();
  std::forward<F>(Body)();
  TCaseCost C;
  C.Seconds = ProcessorSeconds() - Start;
  C.PeakGrowthMegabytes = (PeakResidentKilobytes() - Before) / 1024;
  EXPECT_LT(C.Seconds, kHostileSeconds) << What;
  EXPECT_LT(C.PeakGrowthMegabytes, kHostileMegabytes) << What;
  return C;
}

}  // namespace vellumo::testdoc
