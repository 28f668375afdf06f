// A private CUPS scheduler that printing tests send their jobs to.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

#include "platform/print/Printers.h"
#include "support/TestSupport.h"

namespace vellumo::testsupport {

// A private CUPS scheduler for printing tests, with one printer "VellumoPDF" described by the
// cups-pdf driver as its default printer; the documents of its jobs stay in its spool folder.
// Started once per test program, on first use; stopped and removed at the program's end.
class TCups {
 public:
  static TCups& Get() {
    static TCups C;
    return C;
  }
  bool Ok() const { return FOk; }
  const std::string& Why() const { return FWhy; }
  const std::string& Dir() const { return FDir; }
  // The document the scheduler received for a job.
  std::string SpoolFile(int JobId) const {
    char B[32];
    std::snprintf(B, sizeof B, "d%05d-001", JobId);
    return FDir + "/spool/" + B;
  }
  ~TCups() {
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
    }
    std::error_code E;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, E);
  }

 private:
  TCups() {
    if (!std::filesystem::exists("/usr/sbin/cupsd") || !std::filesystem::exists("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd")) {
      FWhy = "cupsd or the cups-pdf printer driver is not installed";
      return;
    }
    char Tmpl[] = "/tmp/vellumo_cups_XXXXXX";
    if (!mkdtemp(Tmpl)) return;
    FDir = Tmpl;
    chmod(FDir.c_str(), 0755);
    for (const char* D : {"spool", "cache", "state", "log"}) {
      std::filesystem::create_directories(FDir + "/" + D);
      chmod((FDir + "/" + D).c_str(), 0755);
    }
    std::ofstream(FDir + "/cupsd.conf")
        << "Listen " << FDir << "/cups.sock\nLogLevel warn\nDefaultAuthType None\n"
        << "PreserveJobFiles Yes\nPreserveJobHistory Yes\nMaxJobs 0\n"
        << "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
        << "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n"
        << "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n";
    std::ofstream(FDir + "/cups-files.conf")
        << "ServerRoot " << FDir << "\nRequestRoot " << FDir << "/spool\nCacheDir " << FDir
        << "/cache\nStateDir " << FDir << "/state\nTempDir " << FDir << "/spool\nErrorLog " << FDir
        << "/log/error_log\nAccessLog " << FDir << "/log/access_log\nPageLog " << FDir
        << "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nUser lp\nGroup lp\n"
        << "FileDevice Yes\n";
    FPid = fork();
    if (FPid == 0) {
      const std::string C = FDir + "/cupsd.conf", S = FDir + "/cups-files.conf";
      const int Null = open("/dev/null", O_WRONLY);
      dup2(Null, 1);
      dup2(Null, 2);
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", C.c_str(), "-s", S.c_str(), nullptr);
      _exit(127);
    }
    const std::string Sock = FDir + "/cups.sock";
    for (int I = 0; I < 100 && !std::filesystem::exists(Sock); ++I)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!std::filesystem::exists(Sock)) {
      FWhy = "cupsd did not start (no socket)";
      return;
    }
    setenv("CUPS_SERVER", Sock.c_str(), 1);  // for lpadmin
    PlatformSetPrintServer(Sock);
    // The cups-pdf printer's description; its output goes nowhere (the cups-pdf backend
    // would write into the home folder of the user), the documents stay in the spool.
    if (!RunQuiet("lpadmin -p VellumoPDF -E -v file:///dev/null -P "
                  "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd") ||
        !RunQuiet("lpadmin -d VellumoPDF")) {
      FWhy = "lpadmin could not add the cups-pdf printer";
      return;
    }
    FOk = true;
  }
  std::string FDir, FWhy;
  pid_t FPid = -1;
  bool FOk = false;
};

}  // namespace vellumo::testsupport
