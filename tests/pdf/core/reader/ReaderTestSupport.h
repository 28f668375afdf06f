// Helpers of the reader tests: files, qpdf as the oracle, and the corpus.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDReader.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/syntax/PDXRef.h"

namespace vellumo::testing {

inline std::filesystem::path CorpusDir() {
  return std::filesystem::path(VELLUMO_CORPUS_DIR) / "qpdf";
}

inline std::string ReadFileBytes(const std::filesystem::path& P) {
  std::ifstream F(P, std::ios::binary);
  std::ostringstream S;
  S << F.rdbuf();
  return S.str();
}

inline void WriteFileBytes(const std::filesystem::path& P, const std::string& Data) {
  std::ofstream F(P, std::ios::binary);
  F << Data;
}

// Runs a shell command; its standard output, and the exit status in Status.
inline std::string RunCommand(const std::string& Cmd, int& Status) {
  std::string Out;
  FILE* P = popen(Cmd.c_str(), "r");
  if (!P) {
    Status = -1;
    return Out;
  }
  char Buf[65536];
  size_t N;
  while ((N = fread(Buf, 1, sizeof Buf, P)) > 0) Out.append(Buf, N);
  Status = pclose(P);
  return Out;
}

inline bool HaveQpdf() { return std::system("qpdf --version > /dev/null 2>&1") == 0; }

inline std::string ShellQuote(const std::string& S) {
  std::string R = "'";
  for (char C : S) {
    if (C == '\'')
      R += "'\\''";
    else
      R += C;
  }
  return R + "'";
}

// The exit status of qpdf --check on Path (0 sound, 2 errors, 3 warnings).
inline int QpdfCheckStatus(const std::string& Path) {
  int Status = 0;
  RunCommand("qpdf --check " + ShellQuote(Path) + " > /dev/null 2>&1", Status);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// The page tree root's Count as qpdf reads it; -1 when qpdf prints nothing.
inline int QpdfPageCount(const std::string& Path) {
  int Status = 0;
  const std::string Out =
      RunCommand("qpdf --show-npages " + ShellQuote(Path) + " 2>/dev/null", Status);
  return Out.empty() ? -1 : std::atoi(Out.c_str());
}

// The pages qpdf finds by walking the tree (a Count broken by damage does
// not change them).
inline int QpdfPagesWalked(const std::string& Path) {
  int Status = 0;
  const std::string Out =
      RunCommand("qpdf --show-pages " + ShellQuote(Path) + " 2>/dev/null", Status);
  int Pages = 0;
  for (size_t At = 0; (At = Out.find("page ", At)) != std::string::npos; At += 5)
    if (At == 0 || Out[At - 1] == '\n') ++Pages;
  return Pages;
}

// Saves D in full to a temporary file named after Name; its path.
inline std::string SaveFullToTemp(TkvPDDocument& D, const std::string& Name) {
  // The process number keeps runs of several checkouts apart.
  const auto Path = std::filesystem::temp_directory_path() /
                    ("vellumo_reader_" + std::to_string(getpid()) + "_" + Name + ".pdf");
  TkvPDSaveFlags F;
  F.Full = true;
  D.SaveDocument(Path.string(), F);
  return Path.string();
}

// The bytes of a string object (hex strings decoded); "<none>" otherwise.
inline std::string StringBytesOf(const TkvPDBaseObject* O) {
  if (!O || !O->IsString()) return "<none>";
  auto* S = static_cast<const TkvPDString*>(O);
  return S->IsHexString() ? kvHexToBytes(S->GetString()) : S->GetString();
}

// A document opened over an in-memory copy of Data.
struct TMemDoc {
  std::unique_ptr<TMemoryStream> Mem;
  std::unique_ptr<TkvPDBaseDoc> Doc;
  explicit TMemDoc(const std::string& Data, const std::string& Password = std::string())
      : Mem(std::make_unique<TMemoryStream>(std::vector<uint8_t>(Data.begin(), Data.end()))),
        Doc(std::make_unique<TkvPDBaseDoc>()) {
    Doc->LoadDocument(Mem.get(), Password);
  }
};

// One row of the corpus manifest.
struct TManifestRow {
  std::string File, Check, Revision, User, Owner;
};

inline std::vector<TManifestRow> ReadManifest() {
  std::vector<TManifestRow> Rows;
  std::ifstream F(CorpusDir() / "MANIFEST.tsv");
  std::string Line;
  bool Header = true;
  while (std::getline(F, Line)) {
    if (Header) {
      Header = false;
      continue;
    }
    std::vector<std::string> Cols;
    size_t Start = 0;
    while (true) {
      size_t Tab = Line.find('\t', Start);
      Cols.push_back(
          Line.substr(Start, Tab == std::string::npos ? std::string::npos : Tab - Start));
      if (Tab == std::string::npos) break;
      Start = Tab + 1;
    }
    while (Cols.size() < 6) Cols.emplace_back();
    auto Dash = [](const std::string& S) { return S == "-" ? std::string() : S; };
    Rows.push_back({Cols[0], Cols[2], Cols[3], Dash(Cols[4]), Dash(Cols[5])});
  }
  return Rows;
}

// A small classic PDF with Count pages, each with its own content stream.
inline std::string MakeSimplePdf(int Pages, const std::string& Extra = std::string()) {
  std::vector<std::string> Objs;
  std::string Kids;
  for (int I = 0; I < Pages; ++I) Kids += std::to_string(3 + 2 * I) + " 0 R ";
  Objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  Objs.push_back("<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Pages) + " >>");
  for (int I = 0; I < Pages; ++I) {
    Objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " +
                   std::to_string(4 + 2 * I) + " 0 R >>");
    std::string Content = "BT /F1 12 Tf (page " + std::to_string(I + 1) + ") Tj ET";
    Objs.push_back("<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content +
                   "\nendstream");
  }
  if (!Extra.empty()) Objs.push_back(Extra);
  std::string F = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> Offs;
  for (size_t I = 0; I < Objs.size(); ++I) {
    Offs.push_back(F.size());
    F += std::to_string(I + 1) + " 0 obj\n" + Objs[I] + "\nendobj\n";
  }
  const size_t XRef = F.size();
  F += "xref\n0 " + std::to_string(Objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t O : Offs) {
    char Row[32];
    std::snprintf(Row, sizeof Row, "%010zu 00000 n \n", O);
    F += Row;
  }
  F += "trailer\n<< /Size " + std::to_string(Objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
       std::to_string(XRef) + "\n%%EOF\n";
  return F;
}

}  // namespace vellumo::testing
