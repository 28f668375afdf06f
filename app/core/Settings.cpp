/*
 * Finds the program's start folders from the environment and keeps its settings as key=value lines
 * in one small file. Open fills the address fields that Save later writes, so Save on an object
 * that was never opened writes no address lines. Save builds the new file beside the old one from
 * its two arguments and those fields, then swaps it in.
 */
#include "app/core/Settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vellumo::app {

namespace fs = std::filesystem;

namespace {
std::string Home() {
  const char* H = std::getenv("HOME");
  return H && *H ? H : "/tmp";
}
}  // namespace

std::string DefaultConfigFolder() {
  const char* X = std::getenv("XDG_CONFIG_HOME");
  // A relative value is passed over, since it would shift with the working directory.
  if (X && *X == '/') return std::string(X) + "/vellumo";
  return Home() + "/.config/vellumo";
}

std::string DefaultDocumentsFolder() {
  std::string Out;
  if (FILE* P = popen("xdg-user-dir DOCUMENTS 2>/dev/null", "r")) {
    std::array<char, 4096> Buf{};
    while (fgets(Buf.data(), static_cast<int>(Buf.size()), P)) Out += Buf.data();
    pclose(P);
  }
  while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r')) Out.pop_back();
  // Empty output, as when the tool is missing, falls through to the home folder, and so does a
  // path that is not absolute.
  if (!Out.empty() && Out[0] == '/') return Out;
  return Home() + "/Documents";
}

std::string ProgramFolder() {
  std::error_code Ec;
  const fs::path Exe = fs::read_symlink("/proc/self/exe", Ec);
  if (Ec) return fs::current_path(Ec).string();
  return Exe.parent_path().string();
}

bool TSettingsFile::Open() {
  // Reset first, so that a second Open keeps nothing from the earlier read.
  FHasLang = FHasOutDir = false;
  FLang.clear();
  FOutDir.clear();
  FUpdate.clear();
  FHelp.clear();
  FHomePage.clear();
  std::error_code Ec;
  if (!fs::exists(FileName(), Ec)) {
    fs::create_directories(FFolder, Ec);
    std::ofstream Make(FileName(), std::ios::app);
    if (!Make) return false;
  }
  std::ifstream F(FileName(), std::ios::binary);
  if (!F) return false;
  std::string Line;
  while (std::getline(F, Line)) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    // The first equals sign splits the line: "help=a=b" gives the key help and the value a=b.
    const size_t Eq = Line.find('=');
    if (Eq == std::string::npos) continue;
    const std::string Key = Line.substr(0, Eq), Value = Line.substr(Eq + 1);
    if (Key == "lang") {
      FLang = Value;
      // Tells an empty "lang=" line from a missing one.
      FHasLang = true;
    } else if (Key == "outdir") {
      FOutDir = Value;
      FHasOutDir = true;
    } else if (Key == "update") {
      FUpdate = Value;
    } else if (Key == "help") {
      FHelp = Value;
    } else if (Key == "homepage") {
      FHomePage = Value;
    }
  }
  return !F.bad();
}

bool TSettingsFile::Save(const std::string& Lang, const std::string& OutDir) const {
  std::error_code Ec;
  if (!fs::exists(FileName(), Ec)) return false;
  // A file the user marked read-only stays as it is, whoever runs the program.
  struct stat St {};
  if (stat(FileName().c_str(), &St) != 0 || !(St.st_mode & S_IWUSR)) return false;
  // The owner's write bit does not show whether this user may write, or whether the file system is
  // read-only.
  if (access(FileName().c_str(), W_OK) != 0) return false;
  const std::string Temp = FileName() + ".new";
  {
    std::ofstream F(Temp, std::ios::binary | std::ios::trunc);
    if (!F) return false;
    F << "lang=" << Lang << "\n"
      << "outdir=" << OutDir << "\n";
    if (!FUpdate.empty()) F << "update=" << FUpdate << "\n";
    if (!FHelp.empty()) F << "help=" << FHelp << "\n";
    if (!FHomePage.empty()) F << "homepage=" << FHomePage << "\n";
    F.flush();
    // The flush brings buffered write errors out here, while the old file is still in place.
    if (!F) {
      fs::remove(Temp, Ec);
      return false;
    }
  }
  fs::rename(Temp, FileName(), Ec);
  if (Ec) {
    fs::remove(Temp, Ec);
    return false;
  }
  return true;
}

}  // namespace vellumo::app
