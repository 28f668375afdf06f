// A batch host for tests: it records the log with its colours, answers the
// prompts from scripts and never pauses.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/core/BatchHost.h"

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

}  // namespace vellumo::app::testing
