// The rich-text engine's clipboard on Qt's clipboard: the formats of one copy are gathered
// into one set of MIME data and published when the copy closes.
#pragma once

#include <QClipboard>
#include <QMimeData>
#include <memory>

#include "richtext/layout/select/QLClipboard.h"

namespace vellumo::rtf {

class TQLQtClipboard : public TQLClipboard {
 public:
  // The MIME type each format is offered as. The native format keeps its 32-bit length
  // prefix; ANSI text is 8-bit text in the Windows-1252 code page; Unicode text is the
  // ordinary plain text (UTF-8); a picture is Qt's image type.
  static QString MimeType(TQLClipboardFormat Format);

  // Clip: the clipboard to use (the application's when null, looked up at Open).
  explicit TQLQtClipboard(QClipboard* Clip = nullptr, QClipboard::Mode Mode = QClipboard::Clipboard)
      : FClip(Clip), FMode(Mode) {}

  bool Open() override;
  void Clear() override;
  void SetData(TQLClipboardFormat Format, const std::string& Bytes) override;
  void SetImage(TGraphic& Graphic) override;
  void Close() override;

 private:
  QClipboard* FClip;
  QClipboard::Mode FMode;
  QClipboard* FOpen = nullptr;
  std::unique_ptr<QMimeData> FData;
};

}  // namespace vellumo::rtf
