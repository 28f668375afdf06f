// Running an outside program (LibreOffice, Ghostscript) as a child process: started
// without a shell (arguments pass as they are), its output thrown away, waited for with a
// time limit while the caller's poll keeps the windows alive.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace vellumo::app {

// The first executable file named Program in the folders of PATH; empty when none.
std::string FindProgram(const std::string& Program);

struct TChildResult {
  bool Started = false;   // false: the program could not be started
  bool TimedOut = false;  // stopped after the time limit
  bool Stopped = false;   // stopped because the caller asked
  int ExitCode = -1;      // its exit code; -1 when it ended by a signal
  bool Ok() const { return Started && !TimedOut && !Stopped && ExitCode == 0; }
};

// Runs Argv (Argv[0] the program's path) and waits at most TimeoutMs; Poll, when given,
// is called about every 50 ms while the program runs. A program still running at the
// limit is killed with everything it started, and so is one whose caller sets Stop.
TChildResult RunChild(const std::vector<std::string>& Argv, int TimeoutMs,
                      const std::function<void()>& Poll = nullptr,
                      const std::atomic<bool>* Stop = nullptr);

}  // namespace vellumo::app
