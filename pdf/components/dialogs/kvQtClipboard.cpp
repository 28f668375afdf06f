// The system clipboard through Qt, installed for the document component.
#include <QApplication>
#include <QClipboard>
#include <QImage>

#include "pdf/components/dialogs/kvSettingsDlg.h"
#include "pdf/components/kvClipboard.h"
#include "pdf/components/kvCstPDFDoc.h"

namespace vellumo {

namespace {

class TkvQtClipboard : public TkvClipboard {
 public:
  void SetBitmap(const TBitmap& Picture) override {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      throw EClipboardError("No clipboard is available");
    TBitmap B;
    B.Assign(Picture);
    if (B.GetPixelFormat() != pf32bit) B.SetPixelFormat(pf32bit);
    // 32-bit rows are blue, green, red and a fourth byte: Qt's RGB32 on this platform's
    // byte order. The copy owns its pixels once the bitmap goes.
    const QImage View(B.ScanLine(0), B.GetWidth(), B.GetHeight(),
                      static_cast<qsizetype>(B.BytesPerScanLine()), QImage::Format_RGB32);
    QGuiApplication::clipboard()->setImage(View.copy());
  }
};

}  // namespace

void RegisterPDFComponentDesktop() {
  static TkvQtClipboard Clipboard;
  TkvCustomPDFDocument::SetDefaultSettingsDialog(ShowPDFSettingsDialog);
  kvSetClipboard(&Clipboard);
}

}  // namespace vellumo
