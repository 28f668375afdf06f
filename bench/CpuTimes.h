// CPU times of the in-process benchmarks that print ratios of two rows at the end.
#pragma once

#include <ctime>
#include <map>
#include <string>

namespace benchcpu {

// The mean CPU seconds per iteration of each row, by name.
inline std::map<std::string, double>& Seconds() {
  static std::map<std::string, double> S;
  return S;
}

// The process's CPU time in seconds: on a shared machine the ratio of two
// CPU times is steadier than that of two wall-clock times.
inline double CpuSeconds() {
  timespec T;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
  return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

}  // namespace benchcpu
