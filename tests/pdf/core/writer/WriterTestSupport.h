// Helpers of the writer and document tests: files made from object texts,
// temporary files and the qpdf command-line tool as the oracle.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

namespace vellumo::testing {

// Runs a shell command; returns its standard output and sets Rc to its exit
// status.
inline std::string RunTool(const std::string& Cmd, int& Rc) {
  std::string Out;
  FILE* P = popen((Cmd + " 2>/dev/null").c_str(), "r");
  if (!P) {
    Rc = -1;
    return Out;
  }
  char Buf[4096];
  for (size_t N; (N = fread(Buf, 1, sizeof Buf, P)) > 0;) Out.append(Buf, N);
  const int St = pclose(P);
  Rc = WIFEXITED(St) ? WEXITSTATUS(St) : -1;
  return Out;
}

using testsupport::Quote;

// A file in the test process's own temporary folder (removed at exit).
inline std::string TempPath(const std::string& Name) {
  static const testsupport::TTempDir Dir;
  return Dir / Name;
}

inline void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream F(Path, std::ios::binary);
  F << Bytes;
}

inline std::string ReadFile(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  std::stringstream S;
  S << F.rdbuf();
  return S.str();
}

// A classic PDF file: Objects[i] is the body of object i + 1; the trailer
// holds Size and TrailerEntries.
inline std::string MakePdf(const std::vector<std::string>& Objects,
                           const std::string& TrailerEntries,
                           const std::string& Header = "%PDF-1.4\n") {
  std::string F = Header;
  std::vector<size_t> Offsets;
  for (size_t I = 0; I < Objects.size(); ++I) {
    Offsets.push_back(F.size());
    F += std::to_string(I + 1) + " 0 obj\n" + Objects[I] + "\nendobj\n";
  }
  const size_t XRef = F.size();
  F += "xref\n0 " + std::to_string(Objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t O : Offsets) {
    char Row[32];
    std::snprintf(Row, sizeof Row, "%010zu 00000 n \n", O);
    F += Row;
  }
  F += "trailer\n<< /Size " + std::to_string(Objects.size() + 1) + " " + TrailerEntries +
       " >>\nstartxref\n" + std::to_string(XRef) + "\n%%EOF\n";
  return F;
}

inline TMemoryStream* NewPlatformStream(const std::string& Bytes) {
  return new TMemoryStream(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
}

// The bytes of a save of Doc.
inline std::string SaveToBytes(TkvPDDocument& Doc, bool Incremental = false) {
  TMemoryStream Out;
  TkvPDSaveFlags F;
  F.Full = !Incremental;
  F.Incremental = Incremental;
  Doc.SaveDocument(&Out, F);
  return Out.DataString();
}

inline int QpdfCheck(const std::string& Path, const std::string& Password = std::string()) {
  int Rc = 0;
  RunTool("qpdf --check " +
              (Password.empty() ? std::string() : "--password=" + Quote(Password) + " ") +
              Quote(Path),
          Rc);
  return Rc;
}

inline int QpdfPages(const std::string& Path, const std::string& Password = std::string()) {
  int Rc = 0;
  std::string Out = RunTool(
      "qpdf --show-npages " +
          (Password.empty() ? std::string() : "--password=" + Quote(Password) + " ") + Quote(Path),
      Rc);
  if (Rc != 0 && Rc != 3) return -1;
  return std::atoi(Out.c_str());
}

inline bool HaveQpdf() {
  int Rc = 0;
  RunTool("qpdf --version", Rc);
  return Rc == 0;
}

}  // namespace vellumo::testing
