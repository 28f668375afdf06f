// Constructs of RTF files Word writes, on the RTF to PDF road beside LibreOffice's conversion
// of the same hand-written files: a linked object shown by its result picture, text in
// Macintosh and UTF-8 code pages, the file's own paper size and margins. Judged by rendering
// (pdftoppm) and by pdftotext's text and word boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "RtfPdfPairs.h"
#include "convert/readers/word_page_words.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/rtl/CodePages.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/richtext/RichTextTestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

const char* const kHead = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}";

// A metafile of a black rectangle 200 x 100 pixels (3000 x 1500 twips).
std::string BlackBoxEmf() {
  TMetafile M;
  M.SetWidth(200);
  M.SetHeight(100);
  {
    TMetafileCanvas C(M);
    C.Brush().SetColor(clBlack);
    C.Pen().SetStyle(psClear);
    C.Rectangle(0, 0, 200, 100);
  }
  return std::string(M.Data().begin(), M.Data().end());
}

// A linked object as Word writes one: its data only a link stub (no presentation of its own),
// its result the picture of what it shows.
std::string LinkedObject() {
  // The head of an embedded-object stream naming a linked "Excel.Sheet.12" with no picture.
  const std::string Stub = "0105000002000000100000004578636c2e53686565742e31320000000000000000";
  return std::string(kHead) +
         "\\f0\\fs24 Before the object.\\par "
         "{\\object\\objautlink\\rsltpict\\objw3000\\objh1500{\\*\\objclass Excel.Sheet.12}"
         "{\\*\\objdata " +
         Stub +
         "}{\\result{\\*\\shppict{"
         "\\pict\\emfblip\\picw5292\\pich2646\\picwgoal3000\\pichgoal1500 " +
         rtf::testing::Hex(BlackBoxEmf()) +
         "}}{\\nonshppict{\\pict\\wmetafile8\\picw5292\\pich2646 0100}}}}\\par After the "
         "object.\\par }";
}

// A black box of 200 x 100 pixels as Word writes the preview of an embedded document: an
// EMF+ dual file, drawn by EMF+ records with their GDI rendition (APlusRecords), or by the
// GDI records that follow an EMF+ GetDC record.
std::string DualPreviewEmf(bool APlusRecords) {
  TMetafile M;
  M.SetWidth(200);
  M.SetHeight(100);
  if (APlusRecords) {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusDual);
    TGPSolidBrush Black(MakeColor(255, 0, 0, 0));
    G.FillRectangle(Black, 0.f, 0.f, 200.f, 100.f);
    G.Close();
  } else {
    TMetafileCanvas C(M);
    std::string Plus = "EMF+";
    auto Put16 = [&](uint16_t V) { Plus.append(reinterpret_cast<const char*>(&V), 2); };
    auto Put32 = [&](uint32_t V) { Plus.append(reinterpret_cast<const char*>(&V), 4); };
    for (uint32_t V : {0x4001u | (1u << 16), 28u, 16u, 0xDBC01002u, 1u, 96u, 96u}) Put32(V);
    Put16(0x4004);  // GetDC
    Put16(0);
    Put32(12);
    Put32(0);
    C.Comment(Plus.data(), uint32_t(Plus.size()));
    C.Brush().SetColor(clBlack);
    C.FillRect(Rect(0, 0, 200, 100));
  }
  return std::string(M.Data().begin(), M.Data().end());
}

// An embedded Word document shown by its result picture, the dual preview above.
std::string EmbeddedDocument(bool APlusRecords) {
  return std::string(kHead) +
         "\\f0\\fs24 Before the object.\\par "
         "{\\object\\objautlink\\rsltpict\\objw3000\\objh1500{\\*\\objclass Word.Document.8}"
         "{\\*\\objdata 010500000200000010000000576f72642e446f63756d656e742e3800000000000000000000}"
         "{\\result{\\*\\shppict{\\pict\\emfblip\\picw5292\\pich2646\\picwgoal3000"
         "\\pichgoal1500 " +
         rtf::testing::Hex(DualPreviewEmf(APlusRecords)) +
         "}}{\\nonshppict{\\pict\\wmetafile8\\picw5292\\pich2646 0100}}}}\\par After the "
         "object.\\par }";
}

// Japanese in a Macintosh font (Shift-JIS bytes) and French in Mac Roman, in a file that
// says it was written on a Macintosh in its Japanese code page.
const char* const kMacJapanese =
    "{\\rtf1\\mac\\ansicpg10001\\deff1{\\fonttbl{\\f0\\fnil\\fcharset78 Osaka;}"
    "{\\f1\\froman\\fcharset77 Times;}{\\f2\\fnil Osaka;}}\\f0\\fs24 Nihongo \\'93\\'fa\\'96\\'7b"
    "\\'8c\\'ea end\\par\\f1 Caf\\'8e cr\\'8fme\\par\\f2 Plain \\'93\\'fa\\'96\\'7b\\par}";

// UTF-8 bytes in a font without a character set in a file whose code page is UTF-8, and
// Windows-1252 in a font of the Western set.
const char* const kUtf8 =
    "{\\rtf1\\ansi\\ansicpg65001\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Liberation Sans;}"
    "{\\f1\\fswiss Liberation Sans;}}\\f1\\fs24 \\'c3\\'a9t\\'c3\\'a9 \\'e2\\'82\\'ac "
    "\\'d0\\'96\\par\\f0 Caf\\'e9\\par}";

// A font's own code page (UTF-8 bytes in a font of the Western set) beside one without, and a
// file in the Macintosh Cyrillic page.
const char* const kFontCodePage =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Liberation Sans;}"
    "{\\f2\\fswiss\\fcharset0\\cpg65001 Liberation Sans;}}\\f0\\fs24 Caf\\'e9\\par\\f2 "
    "\\'c5\\'82\\'c3\\'b3d\\'c5\\'ba\\par}";
const char* const kMacCyrillic =
    "{\\rtf1\\mac\\ansicpg10007\\deff0{\\fonttbl{\\f0\\fnil Liberation Sans;}}\\f0\\fs24 "
    "\\'8f\\'f0\\'e8\\'e2\\'e5\\'f2\\par}";

std::string Page(int W, int H, int L, int T, int R, int B) {
  return std::string(kHead) + "\\paperw" + std::to_string(W) + "\\paperh" + std::to_string(H) +
         "\\margl" + std::to_string(L) + "\\margr" + std::to_string(R) + "\\margt" +
         std::to_string(T) + "\\margb" + std::to_string(B) + "\\f0\\fs24 ";
}

using TPair = TRtfPdfPair;

const std::map<std::string, TPair>& Conversions() {
  static const TTempDir Dir;
  static const std::map<std::string, TPair> Map = [] {
    const std::map<std::string, std::string> Docs = {
        {"linked", LinkedObject()},
        {"embeddedplus", EmbeddedDocument(true)},
        {"embeddedgetdc", EmbeddedDocument(false)},
        {"macjapanese", kMacJapanese},
        {"utf8", kUtf8},
        {"fontcodepage", kFontCodePage},
        {"maccyrillic", kMacCyrillic},
        {"letter", Page(12240, 15840, 1440, 1440, 1440, 1440) + "Letter page text.\\par }"},
        {"a4", Page(11906, 16838, 2268, 851, 567, 1701) + "Narrow page text.\\par }"},
        {"landscape", Page(15840, 12240, 720, 720, 720, 720) + "Wide page text.\\par }"},
    };
    return ConvertRtfBesideLibreOffice(Dir, Docs);
  }();
  return Map;
}

bool HaveTools() { return HaveTool("pdftotext") && HaveTool("pdftoppm") && HaveTool("pdfinfo"); }

#define NEED_PAIR(Name)                                                           \
  if (!HaveTools()) GTEST_SKIP() << "poppler-utils missing";                      \
  const TPair& P = Conversions().at(Name);                                        \
  ASSERT_TRUE(std::filesystem::exists(P.Ours)) << "our conversion wrote nothing"; \
  if (P.Theirs.empty()) GTEST_SKIP() << "LibreOffice not available"

// Dark pixels in the box [X0, X1) x [Y0, Y1) (points) of a page drawn at 50 dpi.
int Ink(const TRaster& Page, double X0, double X1, double Y0, double Y1) {
  const double K = 50.0 / 72.0;
  int N = 0;
  for (int y = std::max(int(Y0 * K), 0); y < int(Y1 * K) && y < Page.Height; ++y)
    for (int x = std::max(int(X0 * K), 0); x < int(X1 * K) && x < Page.Width; ++x) {
      const uint8_t* Px = &Page.Rgb[(size_t(y) * Page.Width + x) * 3];
      if ((Px[0] + Px[1] + Px[2]) / 3 < 128) ++N;
    }
  return N;
}

// The first page's width and height in points, from pdfinfo.
std::pair<double, double> PageSize(const std::string& File) {
  const std::string Info = Capture(Tool("pdfinfo") + " " + Quote(File));
  double W = 0, H = 0;
  const size_t At = Info.find("Page size:");
  if (At != std::string::npos) std::sscanf(Info.c_str() + At + 10, " %lf x %lf", &W, &H);
  return {W, H};
}

}  // namespace

// The object's data make no picture of their own: its result is drawn, a black box between
// the paragraphs before and after it, as LibreOffice draws it.
TEST(RtfPdfWordWritten, LinkedObjectShowsItsResultPicture) {
  NEED_PAIR("linked");
  TTempDir Scratch;
  for (const std::string* File : {&P.Ours, &P.Theirs}) {
    const char* Who = File == &P.Ours ? "ours" : "LibreOffice's";
    const auto Boxes = testdoc::PdfWordBoxes(*File);
    ASSERT_TRUE(Boxes.count("Before") && Boxes.count("After")) << Who;
    const double Top = Boxes.at("Before").Y1, Bottom = Boxes.at("After").Y0;
    // The picture is 150 x 75 points: at least 100 points between the two lines.
    EXPECT_GT(Bottom - Top, 70) << Who;
    const TRaster Page = RenderPage(*File, 1, Scratch.Path(), 50);
    const double Left = Boxes.at("Before").X0;
    // Most of the picture's 104 x 52 pixels are dark.
    EXPECT_GT(Ink(Page, Left, Left + 150, Top, Bottom), 4000) << Who;
  }
}

// The dual EMF+ preview of an embedded document (EMF+ drawing records, or GDI records after
// an EMF+ GetDC) is drawn, a black box between the paragraphs, as LibreOffice draws it.
TEST(RtfPdfWordWritten, EmbeddedDocumentShowsItsDualPreview) {
  for (const char* Name : {"embeddedplus", "embeddedgetdc"}) {
    SCOPED_TRACE(Name);
    NEED_PAIR(Name);
    TTempDir Scratch;
    for (const std::string* File : {&P.Ours, &P.Theirs}) {
      const char* Who = File == &P.Ours ? "ours" : "LibreOffice's";
      const auto Boxes = testdoc::PdfWordBoxes(*File);
      ASSERT_TRUE(Boxes.count("Before") && Boxes.count("After")) << Who;
      const double Top = Boxes.at("Before").Y1, Bottom = Boxes.at("After").Y0;
      EXPECT_GT(Bottom - Top, 70) << Who;
      const TRaster Page = RenderPage(*File, 1, Scratch.Path(), 50);
      const double Left = Boxes.at("Before").X0;
      EXPECT_GT(Ink(Page, Left, Left + 150, Top, Bottom), 4000) << Who;
      // Nothing to the right of the box.
      EXPECT_LT(Ink(Page, Left + 160, Left + 300, Top + 5, Bottom - 5), 20) << Who;
    }
  }
}

// Shift-JIS bytes of a Macintosh Japanese font (and of a font without a character set in a
// file in the Macintosh Japanese page), Mac Roman bytes, UTF-8 bytes of a font without a
// character set in a UTF-8 file and of a font whose own code page is UTF-8, and Mac Cyrillic
// bytes read as the characters they are.
TEST(RtfPdfWordWritten, MacintoshAndUtf8CodePages) {
  for (const auto& [Name, Lines] : std::map<std::string, std::vector<std::string>>{
           {"macjapanese",
            {"Nihongo \u65E5\u672C\u8A9E end", "Caf\u00E9 cr\u00E8me", "Plain \u65E5\u672C"}},
           {"utf8", {"\u00E9t\u00E9 \u20AC \u0416", "Caf\u00E9"}},
           {"fontcodepage", {"Caf\u00E9", "\u0142\u00F3d\u017A"}},
           {"maccyrillic", {"\u041F\u0440\u0438\u0432\u0435\u0442"}}}) {
    SCOPED_TRACE(Name);
    NEED_PAIR(Name);
    for (const std::string* File : {&P.Ours, &P.Theirs}) {
      const std::string Text = Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(*File) + " -");
      for (const std::string& Line : Lines)
        EXPECT_NE(Text.find(Line), std::string::npos)
            << Line << " in " << (File == &P.Ours ? "ours: " : "LibreOffice's: ") << Text;
    }
  }
}

// The page is the file's: Letter, A4 with uneven margins, and a landscape page. The text
// begins where LibreOffice begins it, at the file's left and top margins.
TEST(RtfPdfWordWritten, PagesTakeTheFilesPaperSizeAndMargins) {
  const struct {
    const char* Name;
    double W, H;
    const char* Word;
  } Cases[] = {{"letter", 612, 792, "Letter"},
               {"a4", 595.3, 841.9, "Narrow"},
               {"landscape", 792, 612, "Wide"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    NEED_PAIR(C.Name);
    for (const std::string* File : {&P.Ours, &P.Theirs}) {
      EXPECT_NEAR(PageSize(*File).first, C.W, 0.1) << *File;
      EXPECT_NEAR(PageSize(*File).second, C.H, 0.1) << *File;
    }
    const auto Ours = testdoc::PdfWordBoxes(P.Ours), Theirs = testdoc::PdfWordBoxes(P.Theirs);
    ASSERT_TRUE(Ours.count(C.Word) && Theirs.count(C.Word));
    EXPECT_NEAR(Ours.at(C.Word).X0, Theirs.at(C.Word).X0, 1.5);
    // The first line's top: the margin, give or take the leading above the letters.
    EXPECT_NEAR(Ours.at(C.Word).Y0, Theirs.at(C.Word).Y0, 4);
  }
}
