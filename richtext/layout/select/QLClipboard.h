// The clipboard as the rich-text engine sees it: a target that is opened, cleared, given
// formats one after another and closed. Window libraries implement it (richtext/widget/);
// tests record what arrives.
#pragma once

#include <string>

#include "platform/graphics/Graphic.h"

namespace vellumo::rtf {

// The formats a copy offers. Native: a 32-bit little-endian length, then that many bytes of
// the native format. Text: 8-bit text in the document's default code page. UnicodeText:
// UTF-16LE. RTF: an RTF document. The bytes never carry a terminating zero; an
// implementation adds what its platform needs.
enum TQLClipboardFormat : uint8_t { qlcfNative, qlcfText, qlcfImage, qlcfUnicodeText, qlcfRTF };

class TQLClipboard {
 public:
  virtual ~TQLClipboard() = default;
  // Opens the clipboard for a series of formats (retrying briefly where the platform can be
  // busy); false when it cannot be had, and then nothing is copied.
  virtual bool Open() = 0;
  // Removes what the clipboard held.
  virtual void Clear() = 0;
  virtual void SetData(TQLClipboardFormat Format, const std::string& Bytes) = 0;
  // A picture; an implementation that cannot take it ignores it.
  virtual void SetImage(TGraphic& Graphic) = 0;
  // Publishes what was put since Open.
  virtual void Close() = 0;
};

// Opens Clip, runs Put, and closes it on every path; false when it would not open.
template <typename F>
bool QLWithClipboard(TQLClipboard& Clip, F&& Put) {
  if (!Clip.Open()) return false;
  try {
    Clip.Clear();
    Put();
  } catch (...) {
    Clip.Close();
    throw;
  }
  Clip.Close();
  return true;
}

}  // namespace vellumo::rtf
