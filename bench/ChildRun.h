// A benchmark job in a child process of its own, so that its wall time and peak resident
// memory are its own.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace vellumo::bench {

struct TRun {
  double Seconds = 0;
  // User and system CPU time of the child and of every process it waited for: on a loaded
  // machine a steadier measure than the wall time.
  double CpuSeconds = 0;
  long PeakKiB = 0;
  int Status = 0;
};

// Runs Body in a child process; its time, peak memory and exit status.
inline TRun InChild(const std::function<int()>& Body) {
  const auto Start = std::chrono::steady_clock::now();
  const pid_t Pid = fork();
  if (Pid == 0) _exit(Body());
  int Status = 0;
  rusage Usage{};
  wait4(Pid, &Status, 0, &Usage);
  TRun R;
  R.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  R.CpuSeconds = double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
                 double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) * 1e-6;
  R.PeakKiB = Usage.ru_maxrss;
  R.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return R;
}

}  // namespace vellumo::bench
