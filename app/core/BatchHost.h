// What the batch run needs of the windows around it: the process log, the
// prompts (password, overwrite question, message boxes) and its pauses. The
// main window answers with real windows; tests answer headless with scripted
// replies and no pauses.
#pragma once

#include <cstdint>
#include <string>

namespace vellumo::app {

// Colours in blue-green-red order; clWindowText stands for the system's
// window-text colour.
using TColor = uint32_t;
inline constexpr TColor clWindowText = 0xFF000008u;
inline constexpr TColor clBlue = 0xFF0000u;
inline constexpr TColor clNavy = 0x800000u;
inline constexpr TColor clGreen = 0x008000u;
inline constexpr TColor clRed = 0x0000FFu;

enum class TMessageKind { Information, Warning, Error };

class TBatchHost {
 public:
  virtual ~TBatchHost() = default;

  // ---- the process log
  virtual void LogClear() = 0;
  virtual void LogShow() = 0;
  virtual void LogClose() = 0;
  // Appends Text at the end of the log in the colour and style given.
  virtual void LogWrite(const std::string& Text, TColor Color, bool Bold) = 0;
  virtual void LogSetStatus(const std::string& Text, TColor Color) = 0;
  // Disables (busy) or enables the main window and the log's buttons.
  virtual void SetBusy(bool Busy) = 0;

  // ---- prompts
  // The password of an encrypted file; false when the user cancels.
  virtual bool AskPassword(const std::string& FileName, std::string& Password) = 0;
  // A Yes/No warning; true for Yes.
  virtual bool AskYesNo(const std::string& Text) = 0;
  virtual void ShowMessage(const std::string& Text, TMessageKind Kind) = 0;

  // ---- time
  virtual void Pause(int Milliseconds) = 0;
  virtual void ProcessMessages() = 0;
  // The time of day as the time stamps of the log show it.
  virtual std::string TimeText() = 0;

  // ---- shell
  virtual void OpenFolder(const std::string& Folder) = 0;
  // Opens the folder and says whether that worked, with the reason in Problem when not.
  // A host that cannot tell takes OpenFolder to have worked.
  virtual bool TryOpenFolder(const std::string& Folder, std::string& Problem) {
    Problem.clear();
    OpenFolder(Folder);
    return true;
  }
  // Shows the section that holds the input files (after a run found none).
  virtual void ShowFirstSection() {}
};

}  // namespace vellumo::app
