// Where drawings and page borders of a Word 97 file stand on the page: a text box in a
// SHAPE field's result that its shape places by its column and paragraph (not in the
// line), shapes anchored in a header that count from the page or from the header's
// paragraph as their properties say, and a page border measured from the text on a page
// whose margins are narrower than the border's space. The last two beside LibreOffice's
// PDF of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc/word_file.h"
#include "convert/readers/doc_mini_file.h"
#include "convert/readers/doc_peer.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace std::string_literals;
using namespace testsupport;
using namespace wordfile;
using testdoc::OfficeArtRecord;

void Register() {
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
}

using TWord = testsupport::TPageWord;

// ---------------------------------------------------------------- SHAPE field

// One shape's records: its shape record (a text box, 202) and its property tables.
std::string TextBoxShape(uint32_t Spid, const std::vector<std::pair<uint16_t, uint32_t>>& Props,
                         const std::vector<std::pair<uint16_t, uint32_t>>& Tertiary) {
  auto Table = [](uint16_t Type, const std::vector<std::pair<uint16_t, uint32_t>>& P) {
    std::string B;
    for (auto [Id, V] : P) B += U16(Id) + U16(V & 0xFFFF) + U16(V >> 16);
    return OfficeArtRecord(Type, uint32_t(P.size()), B, 3);
  };
  const std::string Sp = U16(Spid & 0xFFFF) + U16(Spid >> 16) + U16(0x0A00) + U16(0);
  return OfficeArtRecord(
      0xF004, 0,
      OfficeArtRecord(0xF00A, 202, Sp, 2) + Table(0xF00B, Props) + Table(0xF122, Tertiary), 0xF);
}

// The drawing data of one drawing of the main story holding Shapes.
std::string DrawingData(const std::string& Shapes) {
  const std::string Dgg =
      OfficeArtRecord(0xF000, 0, OfficeArtRecord(0xF006, 0, std::string(16, '\0'), 0), 0xF);
  return Dgg + '\0' + OfficeArtRecord(0xF002, 0, Shapes, 0xF);
}

// (LibreOffice shows no box for a file this small, so these two are judged by where the
// words stand, not beside its PDF.)
// A page of text whose first paragraph holds a SHAPE field with a white text box of two
// by one inches ("Boxed") anchored at its paragraph's top, three inches right of the
// column's edge, the text above and below it (top and bottom wrap). PosRel: the shape's
// horizontal and vertical references (2, 2: column and paragraph; 3, 3: character and
// line, a drawing in the line). Wr: the anchor's wrap kind (1 top and bottom, 3 none).
// Text: the box's text; More: further shape properties.
TWordFile ShapeFieldFile(uint32_t PosRel, uint32_t Wr = 1, const std::string& Text = "Boxed\r",
                         const std::vector<std::pair<uint16_t, uint32_t>>& More = {}) {
  TWordFile F;
  const std::string Field = "\x13 SHAPE  \\* MERGEFORMAT \x14\x08\x15";
  F.Main = "Lead " + Field + " words of the first paragraph.\r";
  for (int K = 1; K <= 12; ++K) F.Main += "Body line " + std::to_string(K) + " of the page.\r";
  const uint32_t Anchor = uint32_t(F.Main.find('\x08'));
  F.Runs = {{Anchor, ""}, {Anchor + 1, "\x55\x08\x01"s}, {uint32_t(F.Main.size()), ""}};
  F.TextBoxes = Text;
  const uint32_t Box = uint32_t(F.Main.size());
  F.Runs.push_back({Box + uint32_t(F.TextBoxes.size()), ""});
  F.Section = true;
  F.SectionSprms = LetterPage(1440);
  F.Styles = Sheet({});
  TWordFile::TAnchor A{Anchor, 1025, 4320, 0, 7200, 1440};
  A.Wr = Wr;
  F.Anchors = {A};
  F.BoxRanges = {{0, uint32_t(F.TextBoxes.size()), 1025}};
  std::vector<std::pair<uint16_t, uint32_t>> Props = {
      {0x0181, 0xFFFFFF}, {0x01C0, 0}, {0x01CB, 9525}};
  Props.insert(Props.end(), More.begin(), More.end());
  std::sort(Props.begin(), Props.end());
  F.Drawing = DrawingData(TextBoxShape(1025, Props, {{0x0390, PosRel}, {0x0392, PosRel}}));
  // The paragraphs of the main story and the text box's, all of "Normal".
  for (size_t At = F.Main.find('\r'); At != std::string::npos; At = F.Main.find('\r', At + 1))
    F.Paragraphs.push_back({uint32_t(At + 1), 0, ""});
  F.Paragraphs.push_back({Box + uint32_t(F.TextBoxes.size()), 0, ""});
  return F;
}

TEST(DocShapeField, TextBoxPlacedByItsParagraphFloatsClearOfTheText) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  Register();
  TTempDir Dir;
  const std::string File = ShapeFieldFile(2).File();
  WriteFileBytes(Dir / "field.doc", std::vector<uint8_t>(File.begin(), File.end()));
  TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(Dir / "field.doc", ".pdf", Dir.Path(), "ours", "").has_value());
  const std::vector<TWord> Ours = PageWords(Dir / "ours.pdf");
  const auto Boxed =
      std::find_if(Ours.begin(), Ours.end(), [](const TWord& W) { return W.Text == "Boxed"; });
  ASSERT_NE(Boxed, Ours.end());
  // The box: three inches right of the column's edge (72 + 216 points), at the paragraph's
  // top (72); its text within its insets.
  EXPECT_NEAR(Boxed->XMin, 288 + 7.2, 3);
  EXPECT_GE(Boxed->YMin, 72);
  EXPECT_LT(Boxed->YMax, 144);
  // No word of the body lies under the box (its white fill would hide it): the text goes
  // above and below it.
  for (const TWord& W : Ours) {
    if (W.Text == "Boxed") continue;
    const bool Under = W.XMin < 432 && W.XMax > 288 && W.YMin < 144 && W.YMax > 72;
    EXPECT_FALSE(Under) << W.Text << " at " << W.XMin << ", " << W.YMin;
  }
}

// A box whose text does not wrap (the shape's WrapText property 2) runs its line on past
// its two inches and widens to it; by default the words wrap at the box's side.
TEST(DocShapeField, TextThatDoesNotWrapWidensItsBox) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  Register();
  const struct {
    const char* Label;
    std::vector<std::pair<uint16_t, uint32_t>> More;
    bool OneLine;
  } Cases[] = {{"wrapped at the sides", {}, false}, {"not wrapped", {{0x0085, 2}}, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TTempDir Dir;
    const std::string File =
        ShapeFieldFile(2, 1, "Boxed words that run on well past the box\r", C.More).File();
    WriteFileBytes(Dir / "nowrap.doc", std::vector<uint8_t>(File.begin(), File.end()));
    TkvDocumentConverter Conv;
    ASSERT_TRUE(Conv.ConvertToFile(Dir / "nowrap.doc", ".pdf", Dir.Path(), "ours", "").has_value());
    const auto Boxed = testdoc::WordBox(Dir / "ours.pdf", "Boxed");
    const auto Past = testdoc::WordBox(Dir / "ours.pdf", "past");
    ASSERT_GE(Boxed[0], 0);
    ASSERT_GE(Past[0], 0);
    // The box's first word three inches right of the column's edge, within its inset.
    EXPECT_NEAR(Boxed[0], 288 + 7.2, 3);
    EXPECT_EQ(std::fabs(Past[1] - Boxed[1]) < 2, C.OneLine) << Past[1] << " " << Boxed[1];
    if (C.OneLine) {
      EXPECT_GT(Past[2], 288 + 144) << "the line runs on past the box's two inches";
    }
  }
}

// The same box placed by its character and line stands in its line, as a large letter:
// the words after the field follow it on its line.
TEST(DocShapeField, TextBoxPlacedByItsLineStaysInTheLine) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  Register();
  TTempDir Dir;
  const std::string File = ShapeFieldFile(3).File();
  WriteFileBytes(Dir / "line.doc", std::vector<uint8_t>(File.begin(), File.end()));
  TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(Dir / "line.doc", ".pdf", Dir.Path(), "ours", "").has_value());
  const auto Lead = testdoc::WordBox(Dir / "ours.pdf", "Lead");
  const auto Boxed = testdoc::WordBox(Dir / "ours.pdf", "Boxed");
  const auto After = testdoc::WordBox(Dir / "ours.pdf", "words");
  ASSERT_GE(Lead[0], 0);
  ASSERT_GE(Boxed[0], 0);
  ASSERT_GE(After[0], 0);
  EXPECT_LT(Boxed[0], Lead[2] + 20) << "the box follows the word before it";
  EXPECT_GT(After[0], Boxed[0] + 144 - 8) << "the words after the box follow it";
  EXPECT_NEAR(After[3], Lead[3], 1) << "on one line";
}

// Word writes a text box set in line with the text as a SHAPE field whose object is
// anchored without wrapping, its anchor's reference the column and paragraph: the box
// stands in its line (white-filled, it would hide the text under it anywhere else) and
// the lines after it go below it.
TEST(DocShapeField, TextBoxWithoutWrapTakesItsRoomInItsLine) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  Register();
  TTempDir Dir;
  const std::string File = ShapeFieldFile(2, 3).File();
  WriteFileBytes(Dir / "inline.doc", std::vector<uint8_t>(File.begin(), File.end()));
  TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(Dir / "inline.doc", ".pdf", Dir.Path(), "ours", "").has_value());
  const std::vector<TWord> Ours = PageWords(Dir / "ours.pdf");
  const TWord* Lead = FindWord(Ours, "Lead");
  const TWord* Boxed = FindWord(Ours, "Boxed");
  const TWord* After = FindWord(Ours, "words");
  const TWord* Next = FindWord(Ours, "Body");
  ASSERT_TRUE(Lead && Boxed && After && Next);
  // In the line: right after "Lead" (not three inches into the column), the words after
  // the field on its line, right of the box's two inches.
  EXPECT_LT(Boxed->XMin, Lead->XMax + 20);
  EXPECT_GT(After->XMin, Lead->XMax + 144 - 8);
  EXPECT_NEAR(After->YMax, Lead->YMax, 1);
  // The box (an inch tall, from the top margin) makes its line an inch tall: the line's
  // words stand at its foot, the next paragraph below it, and no word lies under the box.
  EXPECT_GT(Lead->YMax, 72 + 72 - 8);
  EXPECT_GT(Next->YMin, Lead->YMax - 2) << "the next line below the box's line";
  const double BoxLeft = Boxed->XMin - 8;
  for (const TWord& W : Ours) {
    if (W.Text == "Boxed") continue;
    const bool Under = W.XMin < BoxLeft + 144 && W.XMax > BoxLeft && W.YMin < 144 && W.YMax > 72;
    EXPECT_FALSE(Under) << W.Text << " at " << W.XMin << ", " << W.YMin;
  }
}

// ---------------------------------------------------------------- header shapes

// A header with two boxes as LibreOffice writes them: one placed by the header's paragraph
// (10 cm right of it, 0.2 cm down) and one by the page (1 cm from its left edge, 5 cm from
// its top). Their anchors name the column and paragraph for both; the shapes' properties
// say which counts.
std::string HeaderShapesFodt() {
  std::string Body;
  for (int K = 0; K < 40; ++K)
    Body += "<text:p>Body line " + std::to_string(K + 1) + " runs across the page.</text:p>";
  return std::string(testdoc::kDrawingFodtHead) + R"(<office:automatic-styles>
 <style:style style:name="Box" style:family="graphic"><style:graphic-properties style:wrap="none" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph" draw:fill="solid" draw:fill-color="#ffff00" fo:border="0.5pt solid #000000"/></style:style>
 <style:style style:name="PageBox" style:family="graphic"><style:graphic-properties style:wrap="run-through" style:run-through="foreground" style:vertical-pos="from-top" style:vertical-rel="page" style:horizontal-pos="from-left" style:horizontal-rel="page" draw:fill="solid" draw:fill-color="#00ffff" fo:border="0.5pt solid #000000"/></style:style>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/><style:header-style><style:header-footer-properties fo:min-height="0cm" fo:margin-bottom="0.3cm"/></style:header-style></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">
<style:header><text:p>Report header<draw:frame draw:style-name="Box" draw:name="HBox" text:anchor-type="paragraph" svg:x="10cm" svg:y="0.2cm" svg:width="4cm" svg:height="1cm" draw:z-index="0"><draw:text-box><text:p>Boxed</text:p></draw:text-box></draw:frame><draw:frame draw:style-name="PageBox" draw:name="PBox" text:anchor-type="paragraph" svg:x="1cm" svg:y="5cm" svg:width="3cm" svg:height="2cm" draw:z-index="1"><draw:text-box><text:p>Paged</text:p></draw:text-box></draw:frame></text:p></style:header>
</style:master-page></office:master-styles>
<office:body><office:text>
)" + Body +
         "\n</office:text></office:body></office:document>\n";
}

TEST(DocHeaderShapes, PlacedFromThePageOrTheHeaderBesideLibreOffice) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  TTempDir Dir;
  const testdoc::TPeerDoc Files = testdoc::DocBesideLibreOffice(Dir, "hdr", HeaderShapesFodt());
  if (Files.Doc.empty() || Files.PeerPdf.empty()) GTEST_SKIP() << "LibreOffice is not installed";
  Register();
  TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(Files.Doc, ".pdf", Dir.Path(), "ours", "").has_value());
  const std::string Ours = Dir / "ours.pdf";
  for (const char* W : {"Boxed", "Paged"}) {
    SCOPED_TRACE(W);
    const auto Mine = testdoc::WordBox(Ours, W), Theirs = testdoc::WordBox(Files.PeerPdf, W);
    ASSERT_GE(Theirs[0], 0);
    ASSERT_GE(Mine[0], 0) << "not drawn";
    EXPECT_NEAR(Mine[0], Theirs[0], 4);
    EXPECT_NEAR(Mine[1], Theirs[1], 4);
  }
  // The fills where LibreOffice has them (pixels at 50 dpi).
  const TRaster Me = RenderPage(Ours, 1, Dir.Path(), 50),
                Peer = RenderPage(Files.PeerPdf, 1, Dir.Path(), 50);
  ASSERT_FALSE(Me.Empty() || Peer.Empty());
  for (const std::array<int, 3> C :
       {std::array<int, 3>{255, 255, 0}, std::array<int, 3>{0, 255, 255}}) {
    const auto Mine = testdoc::ColourBox(Me, C, 40), Theirs = testdoc::ColourBox(Peer, C, 40);
    ASSERT_GE(Theirs[0], 0);
    ASSERT_GE(Mine[0], 0);
    for (int K = 0; K < 4; ++K) EXPECT_NEAR(Mine[K], Theirs[K], 4) << "side " << K;
  }
}

// ---------------------------------------------------------------- page border

// A red page border of 1.5 points measured from the text, 20 points out from it, on a page
// whose margins are a quarter inch (18 points): Word keeps the border on the sheet.
TEST(DocPageBorder, BorderFromTheTextStaysOnTheSheetBesideLibreOffice) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler is missing";
  Register();
  struct TCase {
    const char* Label;
    uint16_t Margin;  // twips
  };
  for (const TCase& C : {TCase{"narrow margins", 360}, TCase{"inch margins", 1440}}) {
    SCOPED_TRACE(C.Label);
    TWordFile F;
    F.Main = "Framed page\r";
    F.Section = true;
    // Four sides: 12 eighths of a point, single, red (6), 20 points of space.
    std::string Sides;
    for (const char* S : {"\x2B\x70", "\x2C\x70", "\x2D\x70", "\x2E\x70"})
      Sides += std::string(S, 2) + "\x0C\x01\x06\x14"s;
    F.SectionSprms = LetterPage(C.Margin) + Sides + "\x2F\x52\x00\x00"s;
    TTempDir Dir;
    const std::string File = F.File();
    WriteFileBytes(Dir / "frame.doc", std::vector<uint8_t>(File.begin(), File.end()));
    TkvDocumentConverter Conv;
    ASSERT_TRUE(Conv.ConvertToFile(Dir / "frame.doc", ".pdf", Dir.Path(), "ours", "").has_value());
    const TRaster Me = RenderPage(Dir / "ours.pdf", 1, Dir.Path(), 72);
    ASSERT_FALSE(Me.Empty());
    const auto Red = testdoc::ColourBox(Me, {255, 0, 0}, 80);
    ASSERT_GE(Red[0], 0) << "no border";
    // All four lines on the sheet (612 x 792 points), each side drawn.
    EXPECT_GE(Red[0], 0);
    EXPECT_GE(Red[1], 0);
    EXPECT_LE(Red[2], Me.Width - 1);
    EXPECT_LE(Red[3], Me.Height - 1);
    const int Inset = C.Margin == 1440 ? 72 - 20 : 0;
    for (int K : {0, 1}) EXPECT_NEAR(Red[K], Inset, 4) << "side " << K;
    EXPECT_NEAR(Me.Width - 1 - Red[2], Inset, 4);
    EXPECT_NEAR(Me.Height - 1 - Red[3], Inset, 4);
    // Every side has ink along its middle.
    auto RedAt = [&](int X, int Y) {
      for (int D = -3; D <= 3; ++D)
        if (testdoc::Near(Me, X + D, Y, {255, 0, 0}, 80) ||
            testdoc::Near(Me, X, Y + D, {255, 0, 0}, 80))
          return true;
      return false;
    };
    EXPECT_TRUE(RedAt(Me.Width / 2, Red[1] + 1)) << "top";
    EXPECT_TRUE(RedAt(Me.Width / 2, Red[3] - 1)) << "bottom";
    EXPECT_TRUE(RedAt(Red[0] + 1, Me.Height / 2)) << "left";
    EXPECT_TRUE(RedAt(Red[2] - 1, Me.Height / 2)) << "right";
    const std::string Peer = PeerPdf(Dir, Dir / "frame.doc");
    if (Peer.empty()) continue;
    const TRaster Them = RenderPage(Peer, 1, Dir.Path(), 72);
    const auto TheirRed = testdoc::ColourBox(Them, {255, 0, 0}, 80);
    ASSERT_GE(TheirRed[0], 0);
    for (int K = 0; K < 4; ++K) EXPECT_NEAR(Red[K], TheirRed[K], 4) << "side " << K;
  }
}

}  // namespace
}  // namespace vellumo::kvconv
