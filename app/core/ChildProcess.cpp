/*
 * Looks programs up in PATH and runs one as a child process, checking on it until it ends, its
 * time runs out or the caller asks for a stop. RunChild starts Argv[0] as a path and does no
 * search of its own, so a bare name has to go through FindProgram first. The outcome is gathered
 * in one TChildResult, whose defaults already describe a failed start.
 */
#include "app/core/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

namespace vellumo::app {

std::string FindProgram(const std::string& Program) {
  const char* Path = std::getenv("PATH");
  std::istringstream In(Path ? Path : "/usr/bin:/bin");
  std::string Dir;
  while (std::getline(In, Dir, ':')) {
    if (Dir.empty()) continue;
    const std::string P = Dir + "/" + Program;
    struct stat St {};
    // Folders usually carry the execute bit too, so access alone would accept a folder of that
    // name.
    if (stat(P.c_str(), &St) == 0 && S_ISREG(St.st_mode) && access(P.c_str(), X_OK) == 0) return P;
  }
  return {};
}

TChildResult RunChild(const std::vector<std::string>& Argv, int TimeoutMs,
                      const std::function<void()>& Poll, const std::atomic<bool>* Stop) {
  TChildResult R;
  if (Argv.empty()) return R;
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  // A group of its own, so that a program that starts others is stopped whole.
  posix_spawnattr_t Attr;
  posix_spawnattr_init(&Attr);
  posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&Attr, 0);
  std::vector<char*> Args;
  for (const std::string& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
  Args.push_back(nullptr);
  pid_t Pid = 0;
  const int Rc = posix_spawn(&Pid, Argv[0].c_str(), &Actions, &Attr, Args.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  posix_spawnattr_destroy(&Attr);
  if (Rc != 0) return R;
  R.Started = true;
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    int Status = 0;
    // WNOHANG gives 0 while the child runs. Asking before the limit is tested lets a child that
    // has already ended report its exit code even when the time is up.
    const pid_t W = waitpid(Pid, &Status, WNOHANG);
    if (W == Pid) {
      R.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
      return R;
    }
    if (W < 0) return R;
    const bool Asked = Stop && Stop->load();
    if (Asked || std::chrono::steady_clock::now() >= Until) {
      // The negative pid addresses the group, whose id is the child's own pid; the blocking
      // waitpid then reaps the child, so no zombie is left.
      kill(-Pid, SIGKILL);
      waitpid(Pid, &Status, 0);
      (Asked ? R.Stopped : R.TimedOut) = true;
      return R;
    }
    if (Poll) Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace vellumo::app
