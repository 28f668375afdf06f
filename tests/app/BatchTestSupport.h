// A batch host for tests: it records the log with its colours, answers the
// prompts from scripts and never pauses; and the frame the batch tests share.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/BatchHost.h"
#include "app/core/BatchRun.h"
#include "support/TestSupport.h"

namespace vellumo::app::testing {

struct TLogPiece {
  std::string Text;
  TColor Color;
  bool Bold;
};

class TScriptedHost : public TBatchHost {
 public:
  std::vector<TLogPiece> Log;
  std::string Status;
  TColor StatusColor = 0;
  std::deque<std::string> Passwords;  // an empty entry cancels
  std::deque<bool> YesNo;
  std::vector<std::string> Messages, Questions, PasswordPrompts, OpenedFolders;
  std::vector<bool> BusyChanges;
  int Pauses = 0;
  bool LogShown = false;

  void LogClear() override { Log.clear(); }
  void LogShow() override { LogShown = true; }
  void LogClose() override { LogShown = false; }
  void LogWrite(const std::string& Text, TColor Color, bool Bold) override {
    Log.push_back({Text, Color, Bold});
  }
  void LogSetStatus(const std::string& Text, TColor Color) override {
    Status = Text;
    StatusColor = Color;
  }
  void SetBusy(bool Busy) override { BusyChanges.push_back(Busy); }
  bool AskPassword(const std::string& FileName, std::string& Password) override {
    PasswordPrompts.push_back(FileName);
    if (Passwords.empty()) return false;
    Password = Passwords.front();
    Passwords.pop_front();
    return !Password.empty();
  }
  bool AskYesNo(const std::string& Text) override {
    Questions.push_back(Text);
    if (YesNo.empty()) return false;
    const bool R = YesNo.front();
    YesNo.pop_front();
    return R;
  }
  void ShowMessage(const std::string& Text, TMessageKind) override { Messages.push_back(Text); }
  void Pause(int Ms) override { Pauses += Ms; }
  void ProcessMessages() override {}
  std::string TimeText() override { return "12:00:00"; }
  void OpenFolder(const std::string& Folder) override { OpenedFolders.push_back(Folder); }

  // The log's text in one piece.
  std::string Text() const {
    std::string R;
    for (const auto& P : Log) R += P.Text;
    return R;
  }
  // The pieces written in a colour.
  std::vector<std::string> InColor(TColor C) const {
    std::vector<std::string> R;
    for (const auto& P : Log)
      if (P.Color == C) R.push_back(P.Text);
    return R;
  }
};

// The frame every batch test shares: an output folder "out" inside a temporary
// folder, the batch run over one document component with no pauses and the password
// prompt wired to the run, and options that do not open the output folder.
class TBatchTest : public ::testing::Test {
 protected:
  // Call from SetUp, once the tools the test needs are known to be there.
  void Prepare() {
    Out = In / "out";
    std::filesystem::create_directories(Out);
    State.OutputFolder = Out;
    State.Host = &Host;
    Run = std::make_unique<TBatchRun>(Host, Table, State, Doc);
    Run->SetPauses(0, 0, 0);
    Doc.OnPassword = [this](TkvObject* S, std::string& Pw, bool& C, int32_t T) {
      Run->PasswordEvent(S, Pw, C, T);
    };
    Options.OpenOutputFolder = false;
    Options.Prefix = "new_";
  }

  // The names written into the output folder; with FilesOnly, only regular files.
  std::set<std::string> Written(bool FilesOnly = false) {
    std::set<std::string> R;
    for (const auto& E : std::filesystem::directory_iterator(Out))
      if (!FilesOnly || E.is_regular_file()) R.insert(E.path().filename().string());
    return R;
  }

  // Empties the output folder.
  void Clear() {
    for (const auto& E : std::filesystem::directory_iterator(Out))
      std::filesystem::remove_all(E.path());
  }

  vellumo::testsupport::TTempDir In;
  std::string Out;
  TScriptedHost Host;
  TTranslationTable Table;
  TOutputState State;
  TkvPDFDocument Doc;
  std::unique_ptr<TBatchRun> Run;
  TBatchOptions Options;
};

// The objects of a PDF of N pages of text ("Page 1" ...): object 1 is left for the caller's
// catalog, 2 is the page tree, 3 the font, then each page and its content.
inline std::vector<std::string> TextPageObjects(int N) {
  std::vector<std::string> Objects = {"", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string Kids;
  for (int I = 0; I < N; ++I) {
    const std::string Text = "BT /F1 20 Tf 72 700 Td (Page " + std::to_string(I + 1) + ") Tj ET";
    Kids += std::to_string(Objects.size() + 1) + " 0 R ";
    Objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                      std::to_string(Objects.size() + 2) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    Objects.push_back("<< /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text +
                      "\nendstream");
  }
  Objects[1] = "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(N) + " >>";
  return Objects;
}

// Writes the PDF of Objects (numbered from 1) as Dir/Name; returns its path.
inline std::string WritePdf(const vellumo::testsupport::TTempDir& Dir, const std::string& Name,
                            const std::vector<std::string>& Objects) {
  const std::string S = vellumo::testsupport::BuildPdf(Objects);
  vellumo::testsupport::WriteFileBytes(Dir / Name, std::vector<uint8_t>(S.begin(), S.end()));
  return Dir / Name;
}

// A PDF of N pages, each with the line "Page " + its number in Helvetica, written as Name
// into Dir.
inline std::string MakeTextPdf(const vellumo::testsupport::TTempDir& Dir, const std::string& Name,
                               int N) {
  std::vector<std::string> Objects = TextPageObjects(N);
  Objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  return WritePdf(Dir, Name, Objects);
}

// A PDF of one page whose catalog names Packet as its XMP metadata.
inline std::string MakePdfWithXmp(const vellumo::testsupport::TTempDir& Dir,
                                  const std::string& Name, const std::string& Packet) {
  std::vector<std::string> Objects = TextPageObjects(1);
  Objects[0] = "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>";
  Objects.push_back("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(Packet.size()) +
                    " >>\nstream\n" + Packet + "\nendstream");
  return WritePdf(Dir, Name, Objects);
}

// A file of the PDF corpus, and whether the corpus and the given oracle tools are there (a
// test skips where they are not).
inline std::string Corpus(const std::string& Name) {
  return std::string(VELLUMO_CORPUS_DIR) + "/qpdf/" + Name;
}
inline bool HaveCorpusAndTools(std::initializer_list<const char*> Tools) {
  if (!std::filesystem::exists(Corpus("11-pages.pdf"))) return false;
  for (const char* T : Tools)
    if (!vellumo::testsupport::HaveTool(T)) return false;
  return true;
}

// Batch tests over the corpus file of eleven pages.
class TCorpusBatchTest : public TBatchTest {
 protected:
  // A file of the first N pages of 11-pages.pdf, made once per test.
  std::string Pages(int N) {
    namespace ts = vellumo::testsupport;
    const std::string F = In / ("p" + std::to_string(N) + ".pdf");
    if (!std::filesystem::exists(F))
      ts::Shell(ts::Tool("qpdf") + " --empty --pages " +
                ts::Quote(std::string(VELLUMO_CORPUS_DIR) + "/qpdf/11-pages.pdf") + " 1-" +
                std::to_string(N) + " -- " + ts::Quote(F));
    return F;
  }
};

}  // namespace vellumo::app::testing
