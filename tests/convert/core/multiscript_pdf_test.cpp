// Every script a user writes, through Word to PDF (DOCX, DOC and RTF written by LibreOffice
// from one sample, and a UTF-8 text file) and HTML to PDF: pdftotext reads every script's
// words back, every font is an embedded subset (a CJK face never whole), the page pictured
// at 50 dpi shows ink where each script's word stands (as LibreOffice's PDF of the sample
// does), and no two CJK glyphs stand on each other.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/export/kvmPDFEngine.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/readers/rtf/kvmRTFDocument.h"
#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace {

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::testsupport;

struct TLine {
  std::string Label;  // the Latin label before the script's words ("" for none)
  std::string Words;  // the script's words
  std::string Probe;  // one word to find in the PDF's text and on its page
  bool Cjk = false;   // one glyph per character, each an em wide
  bool Rtl = false;
};

const std::vector<TLine>& Lines() {
  static const std::vector<TLine> L = {
      {"Latin:", "The quick brown fox", "quick"},
      {"Greek:", "Γρήγορη καφέ αλεπού", "Γρήγορη"},
      {"Cyrillic:", "Съешь ещё этих булок", "булок"},
      {"", "العربية مرحبا بالعالم", "مرحبا", false, true},
      {"", "עברית שלום עולם", "שלום", false, true},
      {"Devanagari:", "नमस्ते दुनिया", "नमस्ते"},
      {"Thai:", "สวัสดีชาวโลก", "สวัสดีชาวโลก"},
      {"Simplified:", "你好世界欢迎使用", "你好世界欢迎使用", true},
      {"Traditional:", "歡迎來到這個世界", "歡迎來到這個世界", true},
      {"Japanese:", "こんにちは世界カタカナ", "こんにちは世界カタカナ", true},
      {"Korean:", "안녕하세요 세계", "안녕하세요", true},
  };
  return L;
}

std::string LineText(const TLine& L) { return L.Label.empty() ? L.Words : L.Label + " " + L.Words; }

// The sample as a Flat ODT: a CJK heading, then one paragraph per script in Liberation
// Serif 14 (LibreOffice's defaults pick the CJK and complex-script faces).
std::string Fodt() {
  std::string Body = "<text:h text:style-name=\"H\" text:outline-level=\"1\">标题 제목 見出し</text:h>\n";
  for (const TLine& L : Lines())
    Body += std::string("<text:p text:style-name=\"") + (L.Rtl ? "R" : "P") + "\">" + LineText(L) +
            "</text:p>\n";
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'"/></office:font-face-decls>
<office:styles>
<style:style style:name="P" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.1in"/><style:text-properties style:font-name="Liberation Serif" fo:font-size="14pt" style:font-size-asian="14pt" style:font-size-complex="14pt"/></style:style>
<style:style style:name="R" style:family="paragraph" style:parent-style-name="P"><style:paragraph-properties style:writing-mode="rl-tb" fo:text-align="end"/></style:style>
<style:style style:name="H" style:family="paragraph" style:parent-style-name="P"><style:text-properties fo:font-size="20pt" fo:font-weight="bold" style:font-size-asian="20pt" style:font-weight-asian="bold" style:font-size-complex="20pt"/></style:style>
</office:styles>
<office:body><office:text>
)" + Body + "</office:text></office:body></office:document>\n";
}

std::string Html() {
  std::string Body = "<h1>标题 제목 見出し</h1>\n";
  for (const TLine& L : Lines())
    Body += std::string(L.Rtl ? "<p dir=\"rtl\">" : "<p>") + LineText(L) + "</p>\n";
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Scripts</title></head>\n"
         "<body style=\"font-family: 'Times New Roman'; font-size: 14pt\">\n" +
         Body + "</body></html>\n";
}

std::string Text() {
  std::string T = "标题 제목 見出し\n";
  for (const TLine& L : Lines()) T += LineText(L) + "\n";
  return T;
}

struct TWordBox {
  double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  std::string Text;
};

// The words of page 1 with their boxes, as pdftotext -bbox gives them.
std::vector<TWordBox> Words(const std::string& Pdf) {
  const std::string Out =
      Capture(Tool("pdftotext") + " -f 1 -l 1 -bbox -enc UTF-8 " + Quote(Pdf) + " -");
  static const std::regex Word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<TWordBox> W;
  for (auto It = std::sregex_iterator(Out.begin(), Out.end(), Word); It != std::sregex_iterator(); ++It)
    W.push_back({std::stod((*It)[1]), std::stod((*It)[2]), std::stod((*It)[3]), std::stod((*It)[4]),
                 (*It)[5]});
  return W;
}

// Dark pixels of the page pictured at 50 dpi inside a box given in points.
int InkIn(const TRaster& Page, const TWordBox& B) {
  const double S = 50.0 / 72.0;
  int Ink = 0;
  for (int Y = std::max(0, int(B.YMin * S)); Y < std::min(Page.Height, int(B.YMax * S) + 1); ++Y)
    for (int X = std::max(0, int(B.XMin * S)); X < std::min(Page.Width, int(B.XMax * S) + 1); ++X) {
      const uint8_t* P = &Page.Rgb[(size_t(Y) * Page.Width + X) * 3];
      if (P[0] < 128 && P[1] < 128 && P[2] < 128) ++Ink;
    }
  return Ink;
}

// The box of the first word holding Probe (for right-to-left words pdftotext may give the
// letters in the order they stand, so the probe's characters reversed count too).
const TWordBox* Find(const std::vector<TWordBox>& W, const std::string& Probe) {
  std::vector<std::string> Chars;
  for (unsigned char C : Probe) {
    if ((C & 0xC0) != 0x80 || Chars.empty()) Chars.emplace_back();
    Chars.back() += char(C);
  }
  std::string Reversed;
  for (auto It = Chars.rbegin(); It != Chars.rend(); ++It) Reversed += *It;
  for (const TWordBox& B : W)
    if (B.Text.find(Probe) != std::string::npos || B.Text.find(Reversed) != std::string::npos) return &B;
  return nullptr;
}

size_t Characters(const std::string& Utf8) {
  size_t N = 0;
  for (unsigned char C : Utf8) N += (C & 0xC0) != 0x80;
  return N;
}

// What every PDF of the sample must show; Reference: LibreOffice's PDF of it, checked alike.
void CheckScripts(const std::string& Pdf, const std::string& Scratch, bool Ours) {
  SCOPED_TRACE(Pdf);
  ASSERT_TRUE(fs::exists(Pdf));
  const std::string All = Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(Pdf) + " -");
  for (const TLine& L : Lines()) EXPECT_NE(All.find(L.Probe), std::string::npos) << L.Probe;
  EXPECT_NE(All.find("제목"), std::string::npos) << "the CJK heading";
  if (Ours) {
    // Every font an embedded subset; the CJK faces (tens of megabytes) never whole.
    const std::string Fonts = Capture(Tool("pdffonts") + " " + Quote(Pdf));
    std::istringstream In(Fonts);
    std::string Row;
    int Rows = 0;
    while (std::getline(In, Row)) {
      if (Row.rfind("name", 0) == 0 || Row.rfind("---", 0) == 0 || Row.empty()) continue;
      std::vector<std::string> T;
      std::istringstream RS(Row);
      for (std::string X; RS >> X;) T.push_back(X);
      ASSERT_GE(T.size(), 6u) << Row;
      EXPECT_EQ(T[T.size() - 5], "yes") << "embedded: " << Row;
      EXPECT_EQ(T[T.size() - 4], "yes") << "subset: " << Row;
      EXPECT_NE(T[0].find('+'), std::string::npos) << Row;
      ++Rows;
    }
    EXPECT_GE(Rows, 3) << Fonts;
    EXPECT_LT(fs::file_size(Pdf), 400u * 1024);
  }
  const std::vector<TWordBox> W = Words(Pdf);
  const TRaster Page = RenderPage(Pdf, 1, Scratch, 50);
  ASSERT_FALSE(Page.Empty());
  for (const TLine& L : Lines()) {
    SCOPED_TRACE(L.Probe);
    const TWordBox* B = Find(W, L.Probe);
    ASSERT_NE(B, nullptr) << "no word box";
    EXPECT_GT(InkIn(Page, *B), 5) << "no ink where the word stands";
    if (L.Cjk) {
      // Each CJK glyph advances by its own em: the word is as wide as its glyphs side by
      // side (a pile of glyphs is a fraction of that).
      const double Em = (B->YMax - B->YMin) / 1.45;
      EXPECT_GT(B->XMax - B->XMin, 0.8 * Em * Characters(L.Probe)) << B->Text;
    }
  }
  // No two words of a line on each other.
  for (size_t I = 0; I < W.size(); ++I)
    for (size_t J = I + 1; J < W.size(); ++J) {
      const TWordBox &A = W[I], &C = W[J];
      const bool SameLine = std::abs(A.YMin - C.YMin) < 2;
      const double Overlap = std::min(A.XMax, C.XMax) - std::max(A.XMin, C.XMin);
      if (SameLine) {
        EXPECT_LT(Overlap, 1.0) << A.Text << " and " << C.Text;
      }
    }
}

class MultiscriptPdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* T : {"soffice", "pdftotext", "pdftoppm", "pdffonts"})
      if (!HaveTool(T)) GTEST_SKIP() << T << " missing";
    if (!fs::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"))
      GTEST_SKIP() << "the Noto CJK faces are not installed";
  }
  // LibreOffice's file of the sample in a format (docx, doc, rtf, pdf).
  std::string LibreOffice(const std::string& Format) {
    const std::string D = Dir.Path();
    if (!fs::exists(D + "/sample.fodt")) std::ofstream(D + "/sample.fodt", std::ios::binary) << Fodt();
    const int Rc = std::system(("cd " + Quote(D) + " && " + Tool("soffice") +
                                " -env:UserInstallation=file://" + D +
                                "/profile --headless --convert-to " + Format +
                                " sample.fodt > /dev/null 2>&1")
                                   .c_str());
    EXPECT_EQ(Rc, 0);
    return D + "/sample." + Format;
  }
  TTempDir Dir;
};

TEST_F(MultiscriptPdfTest, WordAndTextFilesShowEveryScript) {
  // The readers and the writer as the program registers them.
  TkvHigherRegistrations Higher;
  Higher.WordDocuments = RegisterDOCXDocuments;
  Higher.RTFDocument = RegisterRTFReaderDocument;
  Higher.WordBinaryDocuments = RegisterDOCDocuments;
  RegisterFrameworkDocuments(Higher);
  kvmexport::RegisterPDFWritingEngine();
  CheckScripts(LibreOffice("pdf"), Dir.Path(), false);
  std::ofstream(Dir / "plain.txt", std::ios::binary) << Text();
  const std::vector<std::string> Inputs = {LibreOffice("docx"), LibreOffice("doc"),
                                           LibreOffice("rtf"), Dir / "plain.txt"};
  for (const std::string& In : Inputs) {
    const std::string Name = fs::path(In).extension().string().substr(1);
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "out-" + Name, "")) << In;
    CheckScripts(Dir / ("out-" + Name + ".pdf"), Dir.Path(), true);
  }
}

TEST_F(MultiscriptPdfTest, HtmlShowsEveryScript) {
  const std::string In = Dir / "sample.html";
  std::ofstream(In, std::ios::binary) << Html();
  kvexport::TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muPixels);
  Engine.SetPageSize(794, 1123);
  Engine.SetPageMargins(76, 38, 76, 38);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.FileName = Dir / "html";
  kvexport::TkvHtmlPaneInterface I;
  I.SetEngine(&Engine);
  I.RenderDocument(In);
  CheckScripts(Dir / "html.pdf", Dir.Path(), true);
}

}  // namespace
