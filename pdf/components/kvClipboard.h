// The clipboard as the document component reaches it: a picture placed on it. The
// component links no widget toolkit; the program's window layer installs an
// implementation (the Qt one is in pdf/components/dialogs). Without one, copying to the
// clipboard raises EClipboardError.
#pragma once

#include "platform/graphics/Graphics.h"
#include "platform/rtl/DesktopServices.h"

namespace vellumo {

class TkvClipboard {
 public:
  virtual ~TkvClipboard() = default;
  // Replaces the clipboard's content by a copy of the picture.
  virtual void SetBitmap(const TBitmap& Picture) = 0;
};

// The installed clipboard, or null. The caller keeps ownership; install null before
// destroying it.
TkvClipboard* kvGetClipboard();
void kvSetClipboard(TkvClipboard* Clipboard);

}  // namespace vellumo
