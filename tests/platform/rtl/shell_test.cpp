// Opening a folder through xdg-open: what the caller learns when xdg-open is missing,
// fails, succeeds or stays running. Each case puts a stand-in xdg-open of its own first
// on PATH.
#include "platform/rtl/Shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

using namespace vellumo;
namespace fs = std::filesystem;

namespace {

// Sets PATH for the life of the object.
class TPathGuard {
 public:
  explicit TPathGuard(const std::string& Path) {
    if (const char* Old = std::getenv("PATH")) FOld = Old, FHad = true;
    setenv("PATH", Path.c_str(), 1);
  }
  ~TPathGuard() {
    if (FHad)
      setenv("PATH", FOld.c_str(), 1);
    else
      unsetenv("PATH");
  }

 private:
  std::string FOld;
  bool FHad = false;
};

// A folder holding an xdg-open shell script with the given body.
std::string FakeXdgOpen(const testsupport::TTempDir& Dir, const std::string& Name,
                        const std::string& Body) {
  const std::string Bin = Dir / Name;
  fs::create_directories(Bin);
  const std::string Script = "#!/bin/sh\n" + Body + "\n";
  testsupport::WriteFileBytes(Bin + "/xdg-open",
                              std::vector<uint8_t>(Script.begin(), Script.end()));
  fs::permissions(Bin + "/xdg-open", fs::perms::owner_all);
  return Bin;
}

}  // namespace

TEST(ShellOpenFolder, ReportsWhatXdgOpenSays) {
  testsupport::TTempDir Dir;
  const std::string Folder = Dir.Path();
  std::string Problem;
  {
    // The folder reaches xdg-open as its one argument.
    const std::string Bin =
        FakeXdgOpen(Dir, "ok", "printf '%s' \"$1\" > \"" + Dir / "arg" + "\"; exit 0");
    TPathGuard Path(Bin + ":/usr/bin:/bin");
    EXPECT_TRUE(ShellOpenFolder(Folder, Problem)) << Problem;
    EXPECT_TRUE(Problem.empty());
    const auto Arg = testsupport::ReadFileBytes(Dir / "arg");
    EXPECT_EQ(std::string(Arg.begin(), Arg.end()), Folder);
  }
  {
    const std::string Bin = FakeXdgOpen(Dir, "no-tool", "exit 3");
    TPathGuard Path(Bin + ":/usr/bin:/bin");
    EXPECT_FALSE(ShellOpenFolder(Folder, Problem));
    EXPECT_EQ(Problem, "xdg-open ended with code 3: no program to open folders was found");
  }
  {
    const std::string Bin = FakeXdgOpen(Dir, "failed", "exit 4");
    TPathGuard Path(Bin + ":/usr/bin:/bin");
    EXPECT_FALSE(ShellOpenFolder(Folder, Problem));
    EXPECT_EQ(Problem, "xdg-open ended with code 4: the program that opens folders failed");
  }
  {
    // No xdg-open anywhere on PATH.
    fs::create_directories(Dir / "empty");
    TPathGuard Path(Dir / "empty");
    EXPECT_FALSE(ShellOpenFolder(Folder, Problem));
    EXPECT_EQ(Problem, "xdg-open was not found");
  }
  {
    // A file manager that stays open: taken as shown once the wait is over.
    const std::string Bin = FakeXdgOpen(Dir, "stays", "sleep 2; exit 4");
    TPathGuard Path(Bin + ":/usr/bin:/bin");
    const auto T0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(ShellOpenFolder(Folder, Problem, 200)) << Problem;
    EXPECT_LT(std::chrono::steady_clock::now() - T0, std::chrono::milliseconds(1500));
  }
}
