// The viewer's copy through Qt's clipboard, headless (offscreen): the formats arrive in the
// order the copy offers them, with their contents, and the plain text is the selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>

#include "richtext/layout/select/QLClipboard.h"
#include "richtext/widget/QLQtClipboard.h"
#include "tests/app/QtTestSupport.h"
#include "tests/richtext/layout/SelectionDocs.h"

namespace vellumo::rtf {
namespace {

using layouttests::TRTFViewer;

struct TFixture {
  TFixture() : V("{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Mono;}}\\f0 Apple pie\\par Berry\\par}") {
    app::testing::OffscreenApp();
    // A picture after "Berry" on its line.
    auto Pic = std::make_unique<TQLGraphicItemInfo>();
    auto G = std::make_unique<TBitmapGraphic>();
    G->Bitmap().SetSize(6, 4);
    G->Bitmap().Canvas().FillColorRect(Rect(0, 0, 6, 4), clRed);
    Pic->Image = std::move(G);
    Pic->ParaNo = -1;
    V.Q.Data().AddItem(u"", std::move(Pic));
    V.Q.Format();
    V.Q.Clipboard = &Clip;
  }
  TRTFViewer V;
  TQLQtClipboard Clip;
};

QStringList Formats(std::initializer_list<TQLClipboardFormat> F) {
  QStringList L;
  for (TQLClipboardFormat f : F) L << TQLQtClipboard::MimeType(f);
  return L;
}

}  // namespace

TEST(QtClipboard, CopyOffersTheFormatsInOrder) {
  TFixture F;
  ASSERT_EQ(F.V.Q.Data().ItemCount(), 3);
  // The picture alone: all five formats.
  F.V.Q.SetSelectionBounds(1, 6, 2, 1);
  ASSERT_TRUE(F.V.Q.Copy());
  const QMimeData* M = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->formats(), Formats({qlcfNative, qlcfText, qlcfImage, qlcfUnicodeText, qlcfRTF}));
  const QImage Image = qvariant_cast<QImage>(M->imageData());
  EXPECT_EQ(Image.size(), QSize(6, 4));
  EXPECT_EQ(Image.pixelColor(2, 2), QColor(Qt::red));
  const QByteArray Native = M->data(TQLQtClipboard::MimeType(qlcfNative));
  ASSERT_GT(Native.size(), 4);
  const uint32_t N = uint8_t(Native[0]) | uint8_t(Native[1]) << 8 | uint8_t(Native[2]) << 16 |
                     uint32_t(uint8_t(Native[3])) << 24;
  EXPECT_EQ(N, uint32_t(Native.size() - 4));
  EXPECT_TRUE(M->data("text/rtf").startsWith("{\\rtf1"));
}

TEST(QtClipboard, CopyingAParagraphGivesItsPlainText) {
  TFixture F;
  F.V.Q.SetSelectionBounds(0, 1, 0, 10);
  ASSERT_TRUE(F.V.Q.CopyDef());
  const QMimeData* M = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(M, nullptr);
  // The viewer's auto-copy options: no ANSI text beside the Unicode text, no picture.
  EXPECT_EQ(M->formats(), Formats({qlcfNative, qlcfUnicodeText, qlcfRTF}));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Apple pie"));
  // ANSI text alone.
  F.V.Q.SetSelectionBounds(1, 1, 1, 6);
  ASSERT_TRUE(F.V.Q.CopyTextA());
  M = QGuiApplication::clipboard()->mimeData();
  EXPECT_EQ(M->formats(), Formats({qlcfText}));
  EXPECT_EQ(M->data(TQLQtClipboard::MimeType(qlcfText)), QByteArray("Berry"));
}

}  // namespace vellumo::rtf
