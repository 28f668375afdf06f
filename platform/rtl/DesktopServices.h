// What the program asks of the desktop it runs on: the mouse position and the clipboard.
// The widget layer installs an implementation when the program has a window; batch runs
// and tests have none, and then the clipboard cannot be opened and the mouse is at (0, 0).
// No core library links a widget toolkit; they reach the desktop only through this.
#pragma once

#include <cstdint>

#include "platform/rtl/SysUtils.h"

namespace vellumo {

class EClipboardError : public Exception {
 public:
  using Exception::Exception;
};

struct TScreenPoint {
  int32_t X = 0, Y = 0;
};

class TDesktopServices {
 public:
  virtual ~TDesktopServices() = default;
  // The mouse position in screen coordinates; false when it cannot be had.
  virtual bool GetCursorPos(TScreenPoint& P) = 0;
  // Takes the clipboard for this program; raises EClipboardError when it is busy.
  virtual void OpenClipboard() = 0;
};

// The installed services, or null. The caller keeps ownership; install null before
// destroying them.
TDesktopServices* GetDesktopServices();
void SetDesktopServices(TDesktopServices* Services);

}  // namespace vellumo
