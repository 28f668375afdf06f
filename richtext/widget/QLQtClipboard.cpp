/*
 * Carries one copy operation from the engine to Qt. Open picks the target clipboard and starts an
 * empty set of MIME data, SetData and SetImage add formats to that set, and Close hands it to the
 * clipboard in one step. FOpen and FData mark the session: outside an Open and Close pair they are
 * null and the other calls do nothing.
 */
#include "richtext/widget/QLQtClipboard.h"

#include <QGuiApplication>
#include <QImage>

#include "platform/graphics/Graphics.h"

namespace vellumo::rtf {

QString TQLQtClipboard::MimeType(TQLClipboardFormat Format) {
  switch (Format) {
    case qlcfNative:
      return QStringLiteral("application/x-quillet-format");
    case qlcfText:
      return QStringLiteral("text/plain;charset=windows-1252");
    case qlcfImage:
      return QStringLiteral("application/x-qt-image");
    case qlcfUnicodeText:
      return QStringLiteral("text/plain");
    case qlcfRTF:
      return QStringLiteral("text/rtf");
  }
  return {};
}

bool TQLQtClipboard::Open() {
  // A clipboard given to the constructor wins. Otherwise the cast checks that a GUI application
  // exists, so a console program gets false here.
  FOpen = FClip ? FClip
                : (qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                       ? QGuiApplication::clipboard()
                       : nullptr);
  if (!FOpen) return false;
  FData = std::make_unique<QMimeData>();
  return true;
}

void TQLQtClipboard::Clear() {
  if (!FOpen) return;
  FData = std::make_unique<QMimeData>();
  FOpen->clear(FMode);
}

void TQLQtClipboard::SetData(TQLClipboardFormat Format, const std::string& Bytes) {
  if (!FData) return;
  const QByteArray Raw(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
  if (Format == qlcfUnicodeText) {
    // UTF-16LE code units become the platform's plain text.
    const QString Text(reinterpret_cast<const QChar*>(Raw.constData()), Raw.size() / 2);
    FData->setData(MimeType(qlcfUnicodeText), Text.toUtf8());
    return;
  }
  FData->setData(MimeType(Format), Raw);
}

void TQLQtClipboard::SetImage(TGraphic& Graphic) {
  if (!FData || Graphic.Empty()) return;
  TBitmap B;
  Graphic.AssignTo(B);
  const int W = B.GetWidth(), H = B.GetHeight();
  if (W <= 0 || H <= 0) return;
  QImage Image(W, H, QImage::Format_ARGB32);
  for (int y = 0; y < H; ++y) {
    auto* Row = reinterpret_cast<QRgb*>(Image.scanLine(y));
    for (int x = 0; x < W; ++x) {
      const TColor C = B.GetPixel(x, y);
      // TColor keeps red in its low byte: 0x0000FF gives red 255, green 0, blue 0. qRgb sets alpha
      // to opaque.
      Row[x] = qRgb(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
    }
  }
  FData->setImageData(Image);
}

void TQLQtClipboard::Close() {
  // setMimeData takes ownership, hence release.
  if (FOpen && FData) FOpen->setMimeData(FData.release(), FMode);
  FData.reset();
  FOpen = nullptr;
}

}  // namespace vellumo::rtf
