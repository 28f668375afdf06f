// Opening a folder in the desktop's file manager, through xdg-open.
#pragma once

#include <string>

namespace vellumo {

// Asks xdg-open (found on PATH) to open Folder and waits up to WaitMs for its answer.
// Returns false, with the reason in Problem, when xdg-open is missing, cannot be started
// or ends with an error (no file manager, no desktop). An xdg-open still running after
// WaitMs is taken to have started a program that now shows the folder; it is reaped in
// the background.
bool ShellOpenFolder(const std::string& Folder, std::string& Problem, int WaitMs = 3000);

}  // namespace vellumo
