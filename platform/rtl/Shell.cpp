/*
 * Looks a helper program up on PATH, starts it with its standard streams on /dev/null and polls
 * until it ends or the wait runs out. Exit code 0 is success, another code or a signal becomes a
 * text in Problem, and a helper that is still running also counts as success. In that last case a
 * detached thread takes over the waiting.
 */
#include "platform/rtl/Shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace vellumo {

namespace {

// The first executable file named Program in the folders of PATH.
std::string FindOnPath(const std::string& Program) {
  const char* Path = std::getenv("PATH");
  if (!Path) return {};
  std::string List = Path;
  size_t B = 0;
  // The test is <= so that a trailing colon still yields its empty entry. An empty entry stands
  // for the current folder: "/bin::/opt" gives "/bin", "." and "/opt".
  while (B <= List.size()) {
    size_t E = List.find(':', B);
    if (E == std::string::npos) E = List.size();
    const std::string Dir = E > B ? List.substr(B, E - B) : ".";
    const std::string Candidate = Dir + "/" + Program;
    struct stat St {};
    // Folders can pass the X_OK test too, hence the check for a regular file.
    if (stat(Candidate.c_str(), &St) == 0 && S_ISREG(St.st_mode) &&
        access(Candidate.c_str(), X_OK) == 0)
      return Candidate;
    B = E + 1;
  }
  return {};
}

const char* ExitMeaning(int Code) {
  switch (Code) {
    case 1:
      return "the command was not understood";
    case 2:
      return "the folder does not exist";
    case 3:
      return "no program to open folders was found";
    case 4:
      return "the program that opens folders failed";
    default:
      return "it reported an error";
  }
}

}  // namespace

bool ShellOpenFolder(const std::string& Folder, std::string& Problem, int WaitMs) {
  Problem.clear();
  const std::string Program = FindOnPath("xdg-open");
  if (Program.empty()) {
    Problem = "xdg-open was not found";
    return false;
  }
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  // The helper talks to no one: its output would only clutter the program's own.
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  // The array borrows the strings' buffers, so both must outlive the spawn. No shell is involved,
  // so blanks in Folder need no quoting.
  std::vector<char*> Argv = {const_cast<char*>(Program.c_str()), const_cast<char*>(Folder.c_str()),
                             nullptr};
  pid_t Pid = 0;
  const int Rc = posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (Rc != 0) {
    Problem = "xdg-open could not be started";
    return false;
  }
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
  for (;;) {
    int Status = 0;
    const pid_t R = waitpid(Pid, &Status, WNOHANG);
    if (R == Pid) {
      if (WIFEXITED(Status) && WEXITSTATUS(Status) == 0) return true;
      if (WIFEXITED(Status))
        Problem = "xdg-open ended with code " + std::to_string(WEXITSTATUS(Status)) + ": " +
                  ExitMeaning(WEXITSTATUS(Status));
      else
        Problem = "xdg-open was stopped by a signal";
      return false;
    }
    if (R < 0) return true;  // reaped elsewhere: nothing more can be learnt
    // Checked after waitpid, so a WaitMs of 0 still polls once.
    if (std::chrono::steady_clock::now() >= Until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running: it has handed the folder to a program that stays open.
  std::thread([Pid] {
    // Collects the exit status so that the helper does not remain a zombie.
    int Status = 0;
    waitpid(Pid, &Status, 0);
  }).detach();
  return true;
}

}  // namespace vellumo
