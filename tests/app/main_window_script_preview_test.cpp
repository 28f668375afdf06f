// The Word, text and RTF previews of Chinese, Korean and Arabic text draw the glyphs, not
// the missing-glyph boxes: each file is previewed beside the same file with every letter
// replaced by an unassigned character (which no face has, so it can only be a box); the
// two pictures must differ where the words stand, and the words must leave ink.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <fstream>

#include "app/gui/PreviewPane.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"
#include "tests/app/WorkbookFixtures.h"

using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::testsupport;

namespace {

struct TScript {
  const char* Name;
  std::u16string Words;
};

const TScript kScripts[] = {
    {"Chinese", u"你好世界欢迎使用"},
    {"Korean", u"안녕하세요 세계"},
    {"Arabic", u"مرحبا بالعالم"},
};

std::string Utf8(const std::u16string& S) {
  return QString::fromUtf16(S.data(), qsizetype(S.size())).toStdString();
}

// The words with every letter (not the blanks) replaced by U+0378, an unassigned character.
std::u16string AsBoxes(const std::u16string& S) {
  std::u16string R = S;
  for (char16_t& C : R)
    if (C != u' ') C = u'\u0378';
  return R;
}

void WriteText(const std::string& Path, const std::u16string& Words) {
  std::ofstream(Path, std::ios::binary) << Utf8(Words) << "\n";
}

void WriteRtf(const std::string& Path, const std::u16string& Words) {
  std::string Body;
  for (char16_t C : Words)
    Body += C < 128 ? std::string(1, char(C)) : "\\u" + std::to_string(int16_t(C)) + "?";
  std::ofstream(Path, std::ios::binary)
      << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs32 " << Body << "\\par}";
}

bool WriteDocx(const std::string& Path, const std::u16string& Words) {
  const std::string Script = R"PY(
import sys, zipfile
words = open(sys.argv[1] + '.txt', encoding='utf-8').read()
z = zipfile.ZipFile(sys.argv[1], 'w')
z.writestr('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
z.writestr('_rels/.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
z.writestr('word/document.xml', '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:rPr><w:sz w:val="32"/></w:rPr><w:t xml:space="preserve">' + words + '</w:t></w:r></w:p><w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134"/></w:sectPr></w:body></w:document>')
z.close()
)PY";
  std::ofstream(Path + ".txt", std::ios::binary) << Utf8(Words);
  return vellumo::app::testing::RunWorkbookScript(Script, Path);
}

// The shown preview of a file as a picture.
QImage Preview(TPreviewPane& Pane, const std::string& Path) {
  Pane.ShowPreview(QString::fromStdString(Path));
  for (int I = 0; I < 10; ++I) QApplication::processEvents();
  QWidget* W = Pane.VisibleControl();
  return W ? W->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

int Ink(const QImage& I) {
  int N = 0;
  for (int Y = 0; Y < I.height(); ++Y)
    for (int X = 0; X < I.width(); ++X) N += qGray(I.pixel(X, Y)) < 96;
  return N;
}

int Differing(const QImage& A, const QImage& B) {
  if (A.size() != B.size()) return A.width() * A.height();
  int N = 0;
  for (int Y = 0; Y < A.height(); ++Y)
    for (int X = 0; X < A.width(); ++X)
      N += std::abs(qGray(A.pixel(X, Y)) - qGray(B.pixel(X, Y))) > 64;
  return N;
}

}  // namespace

TEST(MainWindowScriptPreview, WordTextAndRtfPreviewsDrawEveryScript) {
  vellumo::app::testing::OffscreenApp();
  TTempDir Dir;
  TPreviewPane Pane(nullptr);
  Pane.resize(900, 600);
  Pane.show();
  Pane.OnError = [](const QString& E) { ADD_FAILURE() << E.toStdString(); };
  struct TKind {
    const char* Ext;
    std::function<void(const std::string&, const std::u16string&)> Write;
  };
  const TKind Kinds[] = {
      {"txt", WriteText},
      {"rtf", WriteRtf},
      {"docx", [](const std::string& P, const std::u16string& W) { ASSERT_TRUE(WriteDocx(P, W)); }},
  };
  for (const TKind& K : Kinds)
    for (const TScript& S : kScripts) {
      SCOPED_TRACE(std::string(K.Ext) + " " + S.Name);
      const std::string Words = Dir / (std::string(S.Name) + "." + K.Ext);
      const std::string Boxes = Dir / (std::string(S.Name) + "-boxes." + K.Ext);
      K.Write(Words, S.Words);
      K.Write(Boxes, AsBoxes(S.Words));
      const QImage Shown = Preview(Pane, Words), Boxed = Preview(Pane, Boxes);
      ASSERT_FALSE(Shown.isNull());
      // The words leave ink, and not the boxes' ink.
      EXPECT_GT(Ink(Shown), 60);
      EXPECT_GT(Differing(Shown, Boxed), Ink(Shown) / 4)
          << "the words are drawn as missing-glyph boxes";
    }
}
