// Helpers shared by the test suites: private temporary folders, running the Debian
// tools used as oracles, and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vellumo::testsupport {

namespace fs = std::filesystem;

// A fresh folder below the temporary folder, removed with the object.
class TTempDir {
 public:
  TTempDir() {
    const char* Base = std::getenv("TMPDIR");
    std::string Tmpl = std::string(Base && *Base ? Base : "/tmp") + "/vellumo_test_XXXXXX";
    std::vector<char> Buf(Tmpl.begin(), Tmpl.end());
    Buf.push_back('\0');
    if (mkdtemp(Buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = Buf.data();
  }
  ~TTempDir() {
    std::error_code Ec;
    fs::remove_all(FPath, Ec);
  }
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// A path in a folder of this test process's own, made at first use and removed at exit,
// for suites whose tests write scratch files one after another.
inline std::string ProcessTempPath(const std::string& Name) {
  static const TTempDir Dir;
  return Dir / Name;
}

inline std::string Quote(const std::string& S) {
  std::string R = "'";
  for (char C : S) R += C == '\'' ? std::string("'\\''") : std::string(1, C);
  return R + "'";
}

// The tool by its Debian path when present, else by name on the PATH. A wrapper in the folder
// VELLUMO_TOOL_WRAPPERS names (scripts/test.sh puts the cache of LibreOffice's conversions,
// tests/support/tools/soffice, there) stands in for an installed program of the same name.
inline std::string Tool(const std::string& Name) {
  const std::string Debian = "/usr/bin/" + Name;
  if (!fs::exists(Debian)) return Name;
  if (const char* Wrappers = std::getenv("VELLUMO_TOOL_WRAPPERS"); Wrappers && *Wrappers) {
    const std::string Wrapper = std::string(Wrappers) + "/" + Name;
    if (fs::is_regular_file(Wrapper)) return Wrapper;
  }
  return Debian;
}

inline bool HaveTool(const std::string& Name) {
  return std::system(("command -v " + Quote(Tool(Name)) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command and returns its standard output; fails the test on a non-zero exit.
inline std::string Shell(const std::string& Command) {
  std::string Out;
  FILE* P = popen((Command + " 2>&1").c_str(), "r");
  if (!P) {
    ADD_FAILURE() << "cannot run: " << Command;
    return Out;
  }
  char Buf[4096];
  size_t N;
  while ((N = fread(Buf, 1, sizeof Buf, P)) > 0) Out.append(Buf, N);
  const int Rc = pclose(P);
  EXPECT_EQ(Rc, 0) << Command << "\n" << Out;
  return Out;
}

// Runs a shell command with its error output discarded and returns its standard output
// whatever its exit; Status, when given, receives the exit code (-1 when it did not run or
// end normally). For tools whose failure a test checks or tolerates itself.
// The words of S with one space between them: line and page breaks become spaces, runs of
// spaces one, and no space at the end.
inline std::string SingleSpaced(const std::string& S) {
  std::string R;
  for (char C : S) {
    if (C == '\n' || C == '\f' || C == '\r') C = ' ';
    if (C != ' ' || (!R.empty() && R.back() != ' ')) R += C;
  }
  while (!R.empty() && R.back() == ' ') R.pop_back();
  return R;
}

inline std::string Capture(const std::string& Command, int* Status = nullptr) {
  std::string Out;
  FILE* P = popen((Command + " 2>/dev/null").c_str(), "r");
  if (!P) {
    if (Status) *Status = -1;
    return Out;
  }
  char Buf[4096];
  size_t N;
  while ((N = fread(Buf, 1, sizeof Buf, P)) > 0) Out.append(Buf, N);
  const int Rc = pclose(P);
  if (Status) *Status = Rc != -1 && WIFEXITED(Rc) ? WEXITSTATUS(Rc) : -1;
  return Out;
}

// Runs a shell command quietly; true when it exits with 0.
inline bool RunQuiet(const std::string& Command) {
  int Status = -1;
  Capture(Command, &Status);
  return Status == 0;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(F)),
                              std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Data) {
  std::ofstream F(Path, std::ios::binary);
  F.write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
}

// A PDF text with a correct cross-reference table; Objects[i] is object i + 1 and
// the trailer names object 1 as the root.
inline std::string BuildPdf(const std::vector<std::string>& Objects) {
  std::string S = "%PDF-1.4\n";
  std::vector<size_t> Offsets;
  for (size_t I = 0; I < Objects.size(); ++I) {
    Offsets.push_back(S.size());
    S += std::to_string(I + 1) + " 0 obj\n" + Objects[I] + "\nendobj\n";
  }
  const size_t XRef = S.size();
  S += "xref\n0 " + std::to_string(Objects.size() + 1) + "\n0000000000 65535 f \n";
  char Row[32];
  for (size_t O : Offsets) {
    std::snprintf(Row, sizeof Row, "%010zu 00000 n \n", O);
    S += Row;
  }
  S += "trailer\n<< /Size " + std::to_string(Objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
       std::to_string(XRef) + "\n%%EOF\n";
  return S;
}

// The boxes and rotation pdfinfo shows for pages First..Last of File (Pw the user
// password, "" for none), from lines like "Page    1 MediaBox:  0.00 0.00 612.00 792.00"
// and "Page    1 rot:   0", keyed "<page + Offset> MediaBox", "... CropBox", "... rot".
inline std::map<std::string, std::string> PdfInfoBoxes(const std::string& File,
                                                       const std::string& Pw, int Offset, int First,
                                                       int Last) {
  std::map<std::string, std::string> R;
  std::istringstream In(Shell(Tool("pdfinfo") + (Pw.empty() ? "" : " -upw " + Quote(Pw)) +
                              " -box -f " + std::to_string(First) + " -l " + std::to_string(Last) +
                              " " + Quote(File)));
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    std::string Word, Label, Part, Rest;
    int Page = 0;
    if (!(L >> Word >> Page >> Label) || Word != "Page") continue;
    if (Label != "MediaBox:" && Label != "CropBox:" && Label != "rot:") continue;
    while (L >> Part) Rest += (Rest.empty() ? "" : " ") + Part;
    R[std::to_string(Page + Offset) + " " + Label.substr(0, Label.size() - 1)] = Rest;
  }
  return R;
}

}  // namespace vellumo::testsupport
