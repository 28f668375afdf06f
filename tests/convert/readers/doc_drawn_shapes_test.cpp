// Drawn shapes and text boxes of Word files through Word to PDF, beside LibreOffice's
// conversion of the same files: a filled and outlined rectangle, an ellipse, a line, a text
// box in the header and a text box standing in its line. LibreOffice writes them from a
// Flat ODT as Word 97-2003 AutoShapes and text boxes (and as DOCX text boxes); both
// conversions are rendered at 50 dpi and compared where each shape stands.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc_peer.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

const char* const kShapesFodt = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="gr1" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#ff0000" draw:stroke="solid" svg:stroke-color="#0000ff" svg:stroke-width="0.1cm" style:wrap="none" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/></style:style>
 <style:style style:name="gr2" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#00c000" draw:stroke="none" style:wrap="none" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/></style:style>
 <style:style style:name="gr3" style:family="graphic"><style:graphic-properties draw:stroke="solid" svg:stroke-color="#000000" svg:stroke-width="0.1cm" style:wrap="none" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/></style:style>
 <style:style style:name="fr1" style:family="graphic"><style:graphic-properties fo:border="0.06pt solid #000000" fo:background-color="#ffff00" style:wrap="none" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/></style:style>
 <style:style style:name="fr2" style:family="graphic"><style:graphic-properties fo:border="0.06pt solid #000000" fo:background-color="#00ffff" style:vertical-pos="top" style:vertical-rel="baseline"/></style:style>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/><style:header-style><style:header-footer-properties fo:min-height="0cm" fo:margin-bottom="0.5cm"/></style:header-style></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">
<style:header><text:p><draw:frame draw:style-name="fr1" draw:name="HB" text:anchor-type="paragraph" svg:x="10cm" svg:y="0cm" svg:width="5cm" svg:height="1.2cm" draw:z-index="0"><draw:text-box><text:p>HDRBOX</text:p></draw:text-box></draw:frame>Header text</text:p></style:header>
</style:master-page></office:master-styles>
<office:body><office:text>
<text:p>Body text.<draw:rect draw:style-name="gr1" text:anchor-type="paragraph" svg:x="1cm" svg:y="2cm" svg:width="4cm" svg:height="3cm" draw:z-index="1"/><draw:ellipse draw:style-name="gr2" text:anchor-type="paragraph" svg:x="8cm" svg:y="2cm" svg:width="4cm" svg:height="3cm" draw:z-index="2"/><draw:line draw:style-name="gr3" text:anchor-type="paragraph" svg:x1="13cm" svg:y1="2cm" svg:x2="16cm" svg:y2="5cm" draw:z-index="3"/></text:p>
<text:p>Before <draw:frame draw:style-name="fr2" draw:name="IB" text:anchor-type="as-char" svg:width="4cm" svg:height="1.5cm" draw:z-index="4"><draw:text-box><text:p>INLINEBOX</text:p></draw:text-box></draw:frame> after.</text:p>
</office:text></office:body></office:document>
)";

struct TShapesFiles {
  std::string Doc, Docx, PeerPdf;  // empty when LibreOffice wrote none
};

// The DOC and DOCX files LibreOffice writes of the document, and its PDF of the DOC file;
// made once per process.
const TShapesFiles& ShapesFiles() {
  static const TTempDir Dir;
  static const TShapesFiles F = [] {
    const testdoc::TPeerDoc D = testdoc::DocBesideLibreOffice(Dir, "shapes", kShapesFodt, "doc");
    TShapesFiles R{D.Doc, "", D.PeerPdf};
    if (D.Doc.empty()) return R;
    Shell("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") + " -env:UserInstallation=file://" +
          Dir.Path() + "/profile --headless --convert-to docx shapes.fodt >/dev/null 2>&1");
    if (std::filesystem::exists(Dir / "shapes.docx")) R.Docx = Dir / "shapes.docx";
    return R;
  }();
  return F;
}

std::string ConvertOurs(const std::string& In, const TTempDir& Dir, const std::string& Name) {
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  if (!DocumentFramework().LookupDocument("x.docx")) RegisterDOCXDocuments(DocumentFramework());
  TkvDocumentConverter C;
  if (!C.ConvertToFile(In, ".pdf", Dir.Path(), Name, "").has_value()) return {};
  return Dir / (Name + ".pdf");
}

using testdoc::InkBox;
using testdoc::Pixel;

bool Red(std::array<int, 3> P) { return P[0] > 200 && P[1] < 60 && P[2] < 60; }
bool Green(std::array<int, 3> P) { return P[1] > 150 && P[0] < 60 && P[2] < 60; }
bool Dark(std::array<int, 3> P) { return P[0] < 90 && P[1] < 90 && P[2] < 90; }
bool Blue(std::array<int, 3> P) { return P[2] > 150 && P[0] < 60 && P[1] < 60; }

using testdoc::WordPlace;

// The DOC file's AutoShapes: each where LibreOffice draws it, with its colours, the
// ellipse round (its box's corners empty) and the line from the top-left to the
// bottom-right; the header's text box and the text box in its line with their text.
TEST(DocDrawnShapes, AutoShapesAndTextBoxesBesideLibreOffice) {
  if (ShapesFiles().Doc.empty() || ShapesFiles().PeerPdf.empty())
    GTEST_SKIP() << "LibreOffice is not installed";
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  TTempDir Dir;
  const std::string Ours = ConvertOurs(ShapesFiles().Doc, Dir, "ours");
  ASSERT_FALSE(Ours.empty());
  const TRaster Me = RenderPage(Ours, 1, Dir.Path(), 50),
                Peer = RenderPage(ShapesFiles().PeerPdf, 1, Dir.Path(), 50);
  ASSERT_FALSE(Me.Empty() || Peer.Empty());
  const std::string Look = detail::KeepForALook(Ours, 1, Peer, Me);
  // The shapes stand between the body's first line and the line of the in-line box.
  const auto PeerRed = InkBox(Peer, Red), MyRed = InkBox(Me, Red);
  ASSERT_GE(PeerRed[0], 0);
  ASSERT_GE(MyRed[0], 0) << "no red rectangle; pages kept in " << Look;
  for (int K = 0; K < 4; ++K) EXPECT_NEAR(MyRed[K], PeerRed[K], 4) << "rectangle side " << K;
  const int Mx = (MyRed[0] + MyRed[2]) / 2, My = (MyRed[1] + MyRed[3]) / 2;
  // Outlined in blue: just inside its left side, halfway down.
  bool Outlined = false;
  for (int X = MyRed[0] - 3; X <= MyRed[0] + 1; ++X) Outlined |= Blue(Pixel(Me, X, My));
  EXPECT_TRUE(Outlined) << Look;
  EXPECT_TRUE(Red(Pixel(Me, Mx, My)));
  const auto PeerGreen = InkBox(Peer, Green), MyGreen = InkBox(Me, Green);
  ASSERT_GE(PeerGreen[0], 0);
  ASSERT_GE(MyGreen[0], 0) << "no green ellipse; pages kept in " << Look;
  for (int K = 0; K < 4; ++K) EXPECT_NEAR(MyGreen[K], PeerGreen[K], 4) << "ellipse side " << K;
  // Round: the corners of its box are white, its middle and the middles of its sides green.
  const int GL = MyGreen[0], GT = MyGreen[1], GR = MyGreen[2], GB = MyGreen[3];
  for (auto [X, Y] : {std::pair{GL + 3, GT + 3}, {GR - 3, GT + 3}, {GL + 3, GB - 3}, {GR - 3, GB - 3}})
    EXPECT_FALSE(Green(Pixel(Me, X, Y))) << X << "," << Y;
  for (auto [X, Y] : {std::pair{(GL + GR) / 2, (GT + GB) / 2}, {GL + 2, (GT + GB) / 2},
                      {(GL + GR) / 2, GT + 2}})
    EXPECT_TRUE(Green(Pixel(Me, X, Y))) << X << "," << Y;
  // The line: dark beside LibreOffice's at a quarter, half and three quarters of its way;
  // the other diagonal stays white.
  const auto PeerLine = InkBox(Peer, Dark, PeerRed[1] - 4, PeerRed[3] + 4);
  const int LL = std::max(PeerLine[0], PeerGreen[2] + 5);
  ASSERT_GT(PeerLine[2], LL);
  for (int Q = 1; Q <= 3; ++Q) {
    const int X = LL + (PeerLine[2] - LL) * Q / 4, Y = PeerLine[1] + (PeerLine[3] - PeerLine[1]) * Q / 4;
    bool Near = false;
    for (int D = -3; D <= 3; ++D) Near |= Dark(Pixel(Me, X + D, Y)) || Dark(Pixel(Me, X, Y + D));
    EXPECT_TRUE(Near) << "the line at " << Q << "/4, " << X << "," << Y << "; " << Look;
  }
  EXPECT_FALSE(Dark(Pixel(Me, LL + (PeerLine[2] - LL) / 4, PeerLine[1] + (PeerLine[3] - PeerLine[1]) * 3 / 4)));
  // The header's text box shows its text where LibreOffice shows it; the in-line box's
  // text stands between the words around the box.
  const auto MyHdr = WordPlace(Ours, "HDRBOX"), PeerHdr = WordPlace(ShapesFiles().PeerPdf, "HDRBOX");
  ASSERT_GE(PeerHdr.first, 0);
  ASSERT_GE(MyHdr.first, 0) << "the header's text box is not drawn";
  EXPECT_NEAR(MyHdr.first, PeerHdr.first, 8);
  EXPECT_NEAR(MyHdr.second, PeerHdr.second, 8);
  const auto Box = WordPlace(Ours, "INLINEBOX"), Before = WordPlace(Ours, "Before"),
             After = WordPlace(Ours, "after.");
  ASSERT_GE(Box.first, 0) << "the in-line text box is not drawn";
  ASSERT_GE(Before.first, 0);
  ASSERT_GE(After.first, 0);
  EXPECT_GT(Box.first, Before.first);
  EXPECT_LT(Box.first, After.first);
  EXPECT_NEAR(Box.second, Before.second, 30);
}

// LibreOffice's DOCX of the same document: its text boxes (one in the header, one in its
// line) come out with their text where they stand.
TEST(DocDrawnShapes, DocxTextBoxesInHeaderAndLine) {
  if (ShapesFiles().Docx.empty() || ShapesFiles().PeerPdf.empty())
    GTEST_SKIP() << "LibreOffice is not installed";
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  TTempDir Dir;
  const std::string Ours = ConvertOurs(ShapesFiles().Docx, Dir, "ours");
  ASSERT_FALSE(Ours.empty());
  const auto MyHdr = WordPlace(Ours, "HDRBOX"), PeerHdr = WordPlace(ShapesFiles().PeerPdf, "HDRBOX");
  ASSERT_GE(MyHdr.first, 0) << "the header's text box is not drawn";
  EXPECT_NEAR(MyHdr.first, PeerHdr.first, 8);
  EXPECT_NEAR(MyHdr.second, PeerHdr.second, 8);
  const auto Box = WordPlace(Ours, "INLINEBOX"), Before = WordPlace(Ours, "Before"),
             After = WordPlace(Ours, "after.");
  ASSERT_GE(Box.first, 0) << "the in-line text box is not drawn";
  EXPECT_GT(Box.first, Before.first);
  EXPECT_LT(Box.first, After.first);
  EXPECT_NEAR(Box.second, Before.second, 30);
}

// A group of a rectangle and an ellipse (LibreOffice writes it as an OfficeArt group, the
// members anchored in the group's coordinate space), a triangle, a freeform with a notch,
// a rounded rectangle, a block arrow and a star.
const char* const kGroupFodt = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="r" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#ff0000" draw:stroke="none" style:wrap="none" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/></style:style>
 <style:style style:name="g" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#00c000" draw:stroke="none" style:wrap="none" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/></style:style>
 <style:style style:name="b" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#0000ff" draw:stroke="none" style:wrap="none" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/></style:style>
 <style:style style:name="m" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#ff00ff" draw:stroke="none" style:wrap="none" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/></style:style>
 <style:style style:name="o" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#ff8000" draw:stroke="none" style:wrap="none" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/></style:style>
 <style:style style:name="c" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#00c0c0" draw:stroke="none" style:wrap="none" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/></style:style>
 <style:style style:name="y" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#c0c000" draw:stroke="none" style:wrap="none" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/></style:style>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
<text:p>Body text.<draw:g draw:style-name="r" text:anchor-type="paragraph" draw:z-index="0"><draw:rect draw:style-name="r" svg:x="3cm" svg:y="3cm" svg:width="4cm" svg:height="2cm"/><draw:ellipse draw:style-name="g" svg:x="8cm" svg:y="4cm" svg:width="3cm" svg:height="3cm"/></draw:g><draw:custom-shape draw:style-name="b" text:anchor-type="paragraph" svg:x="1cm" svg:y="9cm" svg:width="4cm" svg:height="3cm" draw:z-index="1"><draw:enhanced-geometry svg:viewBox="0 0 21600 21600" draw:type="isosceles-triangle" draw:modifiers="10800" draw:enhanced-path="M ?f0 0 L 21600 21600 0 21600 Z N"><draw:equation draw:name="f0" draw:formula="$0 "/></draw:enhanced-geometry></draw:custom-shape><draw:polygon draw:style-name="m" text:anchor-type="paragraph" svg:x="7cm" svg:y="9cm" svg:width="4cm" svg:height="3cm" svg:viewBox="0 0 4000 3000" draw:points="0,3000 2000,0 4000,3000 2000,1500" draw:z-index="2"/><draw:custom-shape draw:style-name="o" text:anchor-type="paragraph" svg:x="12cm" svg:y="9cm" svg:width="4cm" svg:height="3cm" draw:z-index="3"><draw:enhanced-geometry svg:viewBox="0 0 21600 21600" draw:type="round-rectangle" draw:modifiers="5400"/></draw:custom-shape><draw:custom-shape draw:style-name="c" text:anchor-type="paragraph" svg:x="1cm" svg:y="14cm" svg:width="5cm" svg:height="3cm" draw:z-index="4"><draw:enhanced-geometry svg:viewBox="0 0 21600 21600" draw:type="right-arrow" draw:modifiers="16200 5400"/></draw:custom-shape><draw:custom-shape draw:style-name="y" text:anchor-type="paragraph" svg:x="8cm" svg:y="14cm" svg:width="4cm" svg:height="4cm" draw:z-index="5"><draw:enhanced-geometry svg:viewBox="0 0 21600 21600" draw:type="star5"/></draw:custom-shape></text:p>
</office:text></office:body></office:document>
)";

// LibreOffice's DOC of the group document and its PDF of that file; made once.
const testdoc::TPeerDoc& GroupFiles() {
  static const TTempDir Dir;
  static const testdoc::TPeerDoc F = testdoc::DocBesideLibreOffice(Dir, "group", kGroupFodt, "doc");
  return F;
}

// Each shape of the group document where LibreOffice draws it (its ink box within 4 pixels
// at 50 dpi) and of its outline: a 7 x 7 grid over the box is inside or outside the shape
// at the same places in both (a triangle's, a notch's, rounded corners' and an arrow's
// white corners included).
TEST(DocDrawnShapes, GroupsPresetShapesAndFreeformsBesideLibreOffice) {
  if (GroupFiles().Doc.empty() || GroupFiles().PeerPdf.empty())
    GTEST_SKIP() << "LibreOffice is not installed";
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler is missing";
  TTempDir Dir;
  const std::string Ours = ConvertOurs(GroupFiles().Doc, Dir, "ours");
  ASSERT_FALSE(Ours.empty());
  const TRaster Me = RenderPage(Ours, 1, Dir.Path(), 50),
                Peer = RenderPage(GroupFiles().PeerPdf, 1, Dir.Path(), 50);
  ASSERT_FALSE(Me.Empty() || Peer.Empty());
  const std::string Look = detail::KeepForALook(Ours, 1, Peer, Me);
  using TIs = std::function<bool(std::array<int, 3>)>;
  const std::pair<const char*, TIs> Shapes[] = {
      {"group's rectangle", Red},
      {"group's ellipse", Green},
      {"triangle", Blue},
      {"freeform", [](std::array<int, 3> P) { return P[0] > 200 && P[2] > 200 && P[1] < 60; }},
      {"rounded rectangle",
       [](std::array<int, 3> P) { return P[0] > 200 && P[1] > 90 && P[1] < 170 && P[2] < 60; }},
      {"arrow", [](std::array<int, 3> P) { return P[0] < 60 && P[1] > 150 && P[2] > 150; }},
      {"star", [](std::array<int, 3> P) { return P[0] > 150 && P[1] > 150 && P[2] < 60; }},
  };
  for (const auto& [Name, Is] : Shapes) {
    SCOPED_TRACE(Name);
    const auto PeerBox = InkBox(Peer, Is), MyBox = InkBox(Me, Is);
    ASSERT_GE(PeerBox[0], 0);
    ASSERT_GE(MyBox[0], 0) << "not drawn; pages kept in " << Look;
    for (int K = 0; K < 4; ++K)
      EXPECT_NEAR(MyBox[K], PeerBox[K], 4) << "side " << K << "; " << Look;
    int Agree = 0;
    for (int I = 0; I < 7; ++I)
      for (int J = 0; J < 7; ++J) {
        auto At = [&](const std::array<int, 4>& B, const TRaster& R) {
          return Is(Pixel(R, B[0] + (B[2] - B[0]) * (2 * I + 1) / 14,
                          B[1] + (B[3] - B[1]) * (2 * J + 1) / 14));
        };
        Agree += At(MyBox, Me) == At(PeerBox, Peer);
      }
    EXPECT_GE(Agree, 46) << "outline differs; " << Look;
  }
}

// A shape in the middle of a long paragraph with square wrapping (Word's "square" wrap,
// as LibreOffice writes it into a DOC file).
std::string WrapFodt(const std::string& Shape) {
  std::string Words;
  for (int K = 0; K < 12; ++K)
    Words +=
        "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
        "incididunt ut labore et dolore magna aliqua ";
  std::string S = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="w" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#ff0000" draw:stroke="none" style:wrap="parallel" style:number-wrapped-paragraphs="no-limit" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph"/></style:style>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
<text:p>@SHAPE@@WORDS@</text:p>
<text:p>@WORDS@</text:p>
</office:text></office:body></office:document>
)";
  for (size_t At; (At = S.find("@WORDS@")) != std::string::npos;) S.replace(At, 7, Words);
  S.replace(S.find("@SHAPE@"), 7, Shape);
  return S;
}

// The words of page 1 with their boxes (points): xMin, yMin, xMax, yMax.
std::vector<std::array<double, 4>> WordBoxes(const std::string& File) {
  std::vector<std::array<double, 4>> Out;
  const std::string X = Capture(Tool("pdftotext") + " -f 1 -l 1 -bbox " + Quote(File) + " -");
  for (size_t At = 0; (At = X.find("<word ", At)) != std::string::npos; ++At) {
    std::array<double, 4> B{};
    const char* Names[] = {"xMin", "yMin", "xMax", "yMax"};
    for (int K = 0; K < 4; ++K) {
      const size_t P = X.find(std::string(Names[K]) + "=\"", At);
      B[size_t(K)] = std::atof(X.c_str() + P + strlen(Names[K]) + 2);
    }
    Out.push_back(B);
  }
  return Out;
}

// Text wraps round a DOC shape as LibreOffice wraps it: no word is drawn over the
// rectangle or against it, and lines beside it go on to its left and right; a group of two
// rectangles one above the other, wrapped as a whole, likewise.
TEST(DocDrawnShapes, TextWrapsRoundASquareWrappedShapeBesideLibreOffice) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  const char* const Rect =
      R"(<draw:rect draw:style-name="w" text:anchor-type="paragraph" svg:x="6cm" svg:y="1cm" svg:width="5cm" svg:height="4cm" draw:z-index="0"/>)";
  const char* const Group =
      R"(<draw:g draw:style-name="w" text:anchor-type="paragraph" draw:z-index="0"><draw:rect draw:style-name="w" svg:x="6cm" svg:y="1cm" svg:width="5cm" svg:height="1.5cm"/><draw:rect draw:style-name="w" svg:x="6cm" svg:y="3.5cm" svg:width="5cm" svg:height="1.5cm"/></draw:g>)";
  for (const char* Shape : {Rect, Group}) {
    SCOPED_TRACE(Shape == Rect ? "rectangle" : "group");
    TTempDir Dir;
    std::ofstream(Dir / "wrap.fodt") << WrapFodt(Shape);
    const std::string Office = Tool("soffice") + " -env:UserInstallation=file://" + Dir.Path() +
                               "/profile --headless --convert-to ";
    Shell("cd " + Quote(Dir.Path()) + " && " + Office +
          "doc wrap.fodt >/dev/null 2>&1 && mkdir -p peer && cd peer && " + Office +
          "pdf ../wrap.doc >/dev/null 2>&1");
    ASSERT_TRUE(std::filesystem::exists(Dir / "peer/wrap.pdf"));
    const std::string PeerPdf = Dir / "peer/wrap.pdf";
    const std::string Ours = ConvertOurs(Dir / "wrap.doc", Dir, "ours");
    ASSERT_FALSE(Ours.empty());
    const TRaster Me = RenderPage(Ours, 1, Dir.Path(), 50),
                  Peer = RenderPage(PeerPdf, 1, Dir.Path(), 50);
    const std::string Look = detail::KeepForALook(Ours, 1, Peer, Me);
    const auto MyRed = InkBox(Me, Red), PeerRed = InkBox(Peer, Red);
    ASSERT_GE(PeerRed[0], 0);
    ASSERT_GE(MyRed[0], 0) << Look;
    for (int K = 0; K < 4; ++K)
      EXPECT_NEAR(MyRed[K], PeerRed[K], 6) << "side " << K << "; " << Look;
    for (const auto& [File, Box] : {std::pair{Ours, MyRed}, std::pair{PeerPdf, PeerRed}}) {
      SCOPED_TRACE(File);
      // The rectangle in points, a little inside its ink.
      const double L = (Box[0] + 1) * 72.0 / 50, T = (Box[1] + 1) * 72.0 / 50,
                   R = (Box[2] - 1) * 72.0 / 50, B = (Box[3] - 1) * 72.0 / 50;
      int Left = 0, Right = 0;
      for (const auto& W : WordBoxes(File)) {
        const bool Beside = W[1] < B && W[3] > T;
        // Word keeps the shape's distance from the text: an eighth of an inch (9 points)
        // unless the file says otherwise (LibreOffice writes 0 for a group).
        const double Gap = Shape == Rect ? 5 : 0;
        EXPECT_FALSE(Beside && W[0] < R + Gap && W[2] > L - Gap)
            << "a word over or against the shape at " << W[0] << "," << W[1] << "; " << Look;
        if (Beside && W[2] <= L) ++Left;
        if (Beside && W[0] >= R) ++Right;
      }
      EXPECT_GT(Left, 10) << Look;
      EXPECT_GT(Right, 10) << Look;
    }
  }
}

const char* const kShadingFodt = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="P1" style:family="paragraph"><style:paragraph-properties fo:background-color="#ffcc00"/></style:style>
</office:automatic-styles>
<office:body><office:text>
<text:p text:style-name="P1">Shaded words here.</text:p>
<text:p>Plain words here.</text:p>
</office:text></office:body></office:document>
)";

// A shaded paragraph (LibreOffice's DOC and DOCX of it): its line is filled with the
// shading up to the right margin, as LibreOffice draws it; the next paragraph is not.
TEST(DocDrawnShapes, ParagraphShadingBesideLibreOffice) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  TTempDir Dir;
  std::ofstream(Dir / "shade.fodt") << kShadingFodt;
  const std::string Office = Tool("soffice") + " -env:UserInstallation=file://" + Dir.Path() +
                             "/profile --headless --convert-to ";
  Shell("cd " + Quote(Dir.Path()) + " && " + Office + "doc shade.fodt >/dev/null 2>&1 && " +
        Office + "docx shade.fodt >/dev/null 2>&1 && mkdir -p peer && cd peer && " + Office +
        "pdf ../shade.doc >/dev/null 2>&1");
  ASSERT_TRUE(std::filesystem::exists(Dir / "peer/shade.pdf"));
  const TRaster Peer = RenderPage(Dir / "peer/shade.pdf", 1, Dir.Path(), 50);
  auto Shaded = [](std::array<int, 3> P) { return P[0] > 230 && P[1] > 180 && P[1] < 225 && P[2] < 40; };
  // Near the right margin (a little inside it), at each paragraph's words.
  auto Probe = [&](const std::string& Pdf, const TRaster& R, const char* Word) {
    const auto W = WordPlace(Pdf, Word);
    return Pixel(R, R.Width * 17 / 21 - 4, int((W.second + 5) * 50 / 72));
  };
  ASSERT_TRUE(Shaded(Probe(Dir / "peer/shade.pdf", Peer, "Shaded")));
  for (const char* Kind : {"doc", "docx"}) {
    SCOPED_TRACE(Kind);
    const std::string Ours = ConvertOurs(Dir / (std::string("shade.") + Kind), Dir, Kind);
    ASSERT_FALSE(Ours.empty());
    const TRaster Me = RenderPage(Ours, 1, Dir.Path(), 50);
    EXPECT_TRUE(Shaded(Probe(Ours, Me, "Shaded")))
        << "pages kept in " << detail::KeepForALook(Ours, 1, Peer, Me);
    EXPECT_FALSE(Shaded(Probe(Ours, Me, "Plain")));
    // The words stay readable over the shading.
    EXPECT_GE(WordPlace(Ours, "Shaded").first, 0);
  }
}

// A Flat ODT of the given graphic styles and body paragraphs, A4 with 2 cm margins.
std::string ShapesFodt(const std::string& AStyles, const std::string& ABody) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
)" + AStyles +
         R"(
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
)" + ABody +
         R"(
</office:text></office:body></office:document>
)";
}

// A filled graphic style without outline; floating ones are placed from the paragraph.
std::string FillStyle(const std::string& AName, const std::string& AColour, bool AFloating) {
  return " <style:style style:name=\"" + AName +
         "\" style:family=\"graphic\"><style:graphic-properties draw:fill=\"solid\" "
         "draw:fill-color=\"" + AColour + "\" draw:stroke=\"none\"" +
         (AFloating ? " style:wrap=\"none\" style:vertical-pos=\"from-top\" "
                      "style:vertical-rel=\"paragraph\" style:horizontal-pos=\"from-left\" "
                      "style:horizontal-rel=\"paragraph\""
                    : "") +
         "/></style:style>\n";
}

// LibreOffice's DOC of the Flat ODT and its PDF of that DOC, in ADir; false when it wrote
// none.
bool LibreOfficeDoc(const TTempDir& ADir, const std::string& AFodt) {
  std::ofstream(ADir / "in.fodt") << AFodt;
  const std::string Office = Tool("soffice") + " -env:UserInstallation=file://" + ADir.Path() +
                             "/profile --headless --convert-to ";
  Shell("cd " + Quote(ADir.Path()) + " && " + Office +
        "doc in.fodt >/dev/null 2>&1 && mkdir -p peer && cd peer && " + Office +
        "pdf ../in.doc >/dev/null 2>&1");
  return std::filesystem::exists(ADir / "in.doc") && std::filesystem::exists(ADir / "peer/in.pdf");
}

// Turned AutoShapes (the DOC "rotation" property, as LibreOffice writes a turned shape):
// a rectangle turned 30 degrees, one turned a quarter (its anchor holds the box with the
// sides swapped), an ellipse turned -60 degrees and a triangle turned 135 degrees. Each is
// drawn where LibreOffice draws it (ink box within 4 pixels at 50 dpi) and with its outline
// (a 7 x 7 grid over the box is inside or outside the shape at the same places in both,
// the turned shapes' empty corners included).
TEST(DocDrawnShapes, TurnedShapesBesideLibreOffice) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler is missing";
  TTempDir Dir;
  const std::string Body =
      R"X(<text:p>Body text.<draw:rect draw:style-name="r" text:anchor-type="paragraph" svg:width="6cm" svg:height="2cm" draw:transform="rotate (0.5235988) translate (2cm 4cm)" draw:z-index="0"/><draw:rect draw:style-name="g" text:anchor-type="paragraph" svg:width="6cm" svg:height="2cm" draw:transform="rotate (1.5707963) translate (11cm 8cm)" draw:z-index="1"/><draw:ellipse draw:style-name="b" text:anchor-type="paragraph" svg:width="6cm" svg:height="2cm" draw:transform="rotate (-1.0471976) translate (3cm 12cm)" draw:z-index="2"/><draw:custom-shape draw:style-name="m" text:anchor-type="paragraph" svg:width="5cm" svg:height="3cm" draw:transform="rotate (2.3561945) translate (15cm 16cm)" draw:z-index="3"><draw:enhanced-geometry svg:viewBox="0 0 21600 21600" draw:type="isosceles-triangle" draw:modifiers="10800" draw:enhanced-path="M ?f0 0 L 21600 21600 0 21600 Z N"><draw:equation draw:name="f0" draw:formula="$0 "/></draw:enhanced-geometry></draw:custom-shape></text:p>)X";
  ASSERT_TRUE(LibreOfficeDoc(Dir, ShapesFodt(FillStyle("r", "#ff0000", true) +
                                                 FillStyle("g", "#00c000", true) +
                                                 FillStyle("b", "#0000ff", true) +
                                                 FillStyle("m", "#ff00ff", true),
                                             Body)));
  const std::string Ours = ConvertOurs(Dir / "in.doc", Dir, "ours");
  ASSERT_FALSE(Ours.empty());
  const TRaster Me = RenderPage(Ours, 1, Dir.Path(), 50),
                Peer = RenderPage(Dir / "peer/in.pdf", 1, Dir.Path(), 50);
  ASSERT_FALSE(Me.Empty() || Peer.Empty());
  const std::string Look = detail::KeepForALook(Ours, 1, Peer, Me);
  using TIs = std::function<bool(std::array<int, 3>)>;
  const struct {
    const char* Name;
    TIs Is;
    bool FillsItsBox;  // upright once turned
  } Shapes[] = {
      {"rectangle turned 30 degrees", Red, false},
      {"rectangle turned a quarter", Green, true},
      {"ellipse turned -60 degrees", Blue, false},
      {"triangle turned 135 degrees",
       [](std::array<int, 3> P) { return P[0] > 200 && P[2] > 200 && P[1] < 60; }, false},
  };
  for (const auto& [Name, Is, FillsItsBox] : Shapes) {
    SCOPED_TRACE(Name);
    const auto PeerBox = InkBox(Peer, Is), MyBox = InkBox(Me, Is);
    ASSERT_GE(PeerBox[0], 0);
    ASSERT_GE(MyBox[0], 0) << "not drawn; pages kept in " << Look;
    for (int K = 0; K < 4; ++K)
      EXPECT_NEAR(MyBox[K], PeerBox[K], 4) << "side " << K << "; " << Look;
    int Agree = 0, Inside = 0;
    for (int I = 0; I < 7; ++I)
      for (int J = 0; J < 7; ++J) {
        auto At = [&](const std::array<int, 4>& B, const TRaster& R) {
          return Is(Pixel(R, B[0] + (B[2] - B[0]) * (2 * I + 1) / 14,
                          B[1] + (B[3] - B[1]) * (2 * J + 1) / 14));
        };
        Agree += At(MyBox, Me) == At(PeerBox, Peer);
        Inside += At(PeerBox, Peer);
      }
    EXPECT_GE(Agree, 45) << "outline differs; " << Look;
    // The turned shapes do not fill their boxes: an upright box would agree nowhere empty.
    if (!FillsItsBox) {
      EXPECT_LT(Inside, 40);
    }
  }
}

// A drawing group in a SHAPE field's result (as LibreOffice writes a group anchored as a
// character): the group stands in its line and keeps its room there. The words after it
// start where LibreOffice starts them, its shapes keep their places within the group, and
// the next paragraph starts below the group.
TEST(DocDrawnShapes, GroupInAShapeFieldKeepsItsRoomInTheLine) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  TTempDir Dir;
  const std::string Body =
      R"(<text:p>Before <draw:g draw:style-name="r" text:anchor-type="as-char" draw:z-index="0"><draw:rect draw:style-name="r" svg:x="0cm" svg:y="0cm" svg:width="3cm" svg:height="2cm"/><draw:ellipse draw:style-name="g" svg:x="3.5cm" svg:y="0.5cm" svg:width="2cm" svg:height="2cm"/></draw:g> after the group.</text:p>
<text:p>Next paragraph below.</text:p>)";
  ASSERT_TRUE(LibreOfficeDoc(
      Dir, ShapesFodt(FillStyle("r", "#ff0000", false) + FillStyle("g", "#00c000", false), Body)));
  const std::string PeerPdf = Dir / "peer/in.pdf";
  const std::string Ours = ConvertOurs(Dir / "in.doc", Dir, "ours");
  ASSERT_FALSE(Ours.empty());
  const TRaster Me = RenderPage(Ours, 1, Dir.Path(), 50), Peer = RenderPage(PeerPdf, 1, Dir.Path(), 50);
  ASSERT_FALSE(Me.Empty() || Peer.Empty());
  const std::string Look = detail::KeepForALook(Ours, 1, Peer, Me);
  // The room: the words after the group where LibreOffice puts them (points).
  ASSERT_GT(WordPlace(PeerPdf, "after").first, 0);
  EXPECT_NEAR(WordPlace(Ours, "after").first, WordPlace(PeerPdf, "after").first, 3) << Look;
  EXPECT_NEAR(WordPlace(Ours, "Before").second, WordPlace(Ours, "after").second, 1) << "one line";
  const auto MyRed = InkBox(Me, Red), PeerRed = InkBox(Peer, Red);
  const auto MyGreen = InkBox(Me, Green), PeerGreen = InkBox(Peer, Green);
  ASSERT_GE(PeerRed[0], 0);
  ASSERT_GE(PeerGreen[0], 0);
  ASSERT_GE(MyRed[0], 0) << "not drawn; " << Look;
  ASSERT_GE(MyGreen[0], 0) << "not drawn; " << Look;
  // Across the line as in LibreOffice: between "Before" and "after".
  for (int K : {0, 2}) {
    EXPECT_NEAR(MyRed[K], PeerRed[K], 4) << "side " << K << "; " << Look;
    EXPECT_NEAR(MyGreen[K], PeerGreen[K], 4) << "side " << K << "; " << Look;
  }
  // The shapes' sizes and their places within the group.
  EXPECT_NEAR(MyRed[3] - MyRed[1], PeerRed[3] - PeerRed[1], 3) << Look;
  EXPECT_NEAR(MyGreen[3] - MyGreen[1], PeerGreen[3] - PeerGreen[1], 3) << Look;
  EXPECT_NEAR(MyGreen[1] - MyRed[1], PeerGreen[1] - PeerRed[1], 3) << Look;
  // The group's line holds it: the next paragraph starts below both shapes.
  const double NextTop = WordPlace(Ours, "Next").second * 50 / 72;
  EXPECT_GE(NextTop, std::max(MyRed[3], MyGreen[3]) - 1) << Look;
  EXPECT_GE(MyRed[1], 2 * 50 * 100 / 254 - 2) << "above the top margin; " << Look;
}

// The share of a box's ink that lies in its right half and in its lower half: which way
// text of capital Ts faces (their bars on the side their tops point to).
std::array<double, 2> InkLean(const TRaster& R, const std::function<bool(std::array<int, 3>)>& Is,
                              const std::array<int, 4>& B) {
  double All = 0, Right = 0, Low = 0;
  const double MX = (B[0] + B[2]) / 2.0, MY = (B[1] + B[3]) / 2.0;
  for (int Y = B[1]; Y <= B[3]; ++Y)
    for (int X = B[0]; X <= B[2]; ++X)
      if (Is(Pixel(R, X, Y))) {
        ++All;
        Right += X > MX;
        Low += Y > MY;
      }
  return All > 0 ? std::array<double, 2>{Right / All, Low / All} : std::array<double, 2>{0, 0};
}

// Text boxes turned 90, 180, 270 and -30 degrees (shapes with text, as LibreOffice writes
// them into a DOC file), each with a line of capital Ts in its own colour: the text turns
// with its box about the box's centre. Each line's ink stands where LibreOffice draws it
// (its box within 5 pixels at 50 dpi) and faces the same way (the Ts' bars on the same
// side: the ink's share in the right and lower halves of its box within 0.12).
TEST(DocDrawnShapes, TextTurnsWithItsTextBoxBesideLibreOffice) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler is missing";
  TTempDir Dir;
  auto Box = [](const char* Colour, const char* Turn, const char* Place) {
    return std::string("<draw:custom-shape draw:style-name=\"n\" text:anchor-type=\"paragraph\" "
                       "svg:width=\"8cm\" svg:height=\"2cm\" draw:transform=\"rotate (") +
           Turn + ") translate (" + Place + ")\"><text:p text:style-name=\"" + Colour +
           "\">TTTTT</text:p><draw:enhanced-geometry svg:viewBox=\"0 0 21600 21600\" "
           "draw:type=\"rectangle\" draw:enhanced-path=\"M 0 0 L 21600 0 21600 21600 0 21600 Z "
           "N\"/></draw:custom-shape>";
  };
  auto Colour = [](const char* Name, const char* Rgb) {
    return std::string(" <style:style style:name=\"") + Name +
           "\" style:family=\"paragraph\"><style:text-properties fo:font-size=\"20pt\" "
           "fo:color=\"" + Rgb + "\"/></style:style>\n";
  };
  // ODF turns anticlockwise: -pi/2 is a quarter turn clockwise.
  const std::string Body = "<text:p>Body text." + Box("R", "-1.5707963", "3cm 2cm") +
                           Box("G", "3.1415927", "15cm 4cm") + Box("B", "1.5707963", "4cm 20cm") +
                           Box("M", "0.5235988", "9cm 14cm") + "</text:p>";
  const std::string Styles =
      " <style:style style:name=\"n\" style:family=\"graphic\"><style:graphic-properties "
      "draw:fill=\"none\" draw:stroke=\"none\" style:wrap=\"none\" style:vertical-pos=\"from-top\" "
      "style:vertical-rel=\"paragraph\" style:horizontal-pos=\"from-left\" "
      "style:horizontal-rel=\"paragraph\"/></style:style>\n" +
      Colour("R", "#ff0000") + Colour("G", "#00c000") + Colour("B", "#0000ff") +
      Colour("M", "#ff00ff");
  ASSERT_TRUE(LibreOfficeDoc(Dir, ShapesFodt(Styles, Body)));
  const std::string Ours = ConvertOurs(Dir / "in.doc", Dir, "ours");
  ASSERT_FALSE(Ours.empty());
  const TRaster Me = RenderPage(Ours, 1, Dir.Path(), 50),
                Peer = RenderPage(Dir / "peer/in.pdf", 1, Dir.Path(), 50);
  ASSERT_FALSE(Me.Empty() || Peer.Empty());
  const std::string Look = detail::KeepForALook(Ours, 1, Peer, Me);
  // Anti-aliased glyph edges: a colour is its hue, clearly.
  using TIs = std::function<bool(std::array<int, 3>)>;
  const struct {
    const char* Name;
    TIs Is;
  } Lines[] = {
      {"turned a quarter clockwise", [](std::array<int, 3> P) { return P[0] > 180 && P[1] < 110 && P[2] < 110; }},
      {"turned upside down", [](std::array<int, 3> P) { return P[1] > 120 && P[0] < 110 && P[2] < 110; }},
      {"turned a quarter anticlockwise", [](std::array<int, 3> P) { return P[2] > 180 && P[0] < 110 && P[1] < 110; }},
      {"turned 30 degrees anticlockwise", [](std::array<int, 3> P) { return P[0] > 180 && P[2] > 180 && P[1] < 110; }},
  };
  for (const auto& [Name, Is] : Lines) {
    SCOPED_TRACE(Name);
    const auto PeerBox = InkBox(Peer, Is), MyBox = InkBox(Me, Is);
    ASSERT_GE(PeerBox[0], 0);
    ASSERT_GE(MyBox[0], 0) << "not drawn; pages kept in " << Look;
    for (int K = 0; K < 4; ++K)
      EXPECT_NEAR(MyBox[K], PeerBox[K], 5) << "side " << K << "; " << Look;
    const auto MyLean = InkLean(Me, Is, MyBox), PeerLean = InkLean(Peer, Is, PeerBox);
    EXPECT_NEAR(MyLean[0], PeerLean[0], 0.12) << "faces another way; " << Look;
    EXPECT_NEAR(MyLean[1], PeerLean[1], 0.12) << "faces another way; " << Look;
  }
}

}  // namespace
}  // namespace vellumo::kvconv

namespace vellumo::kvconv {
namespace {

// A word of a PDF page: its text, top and left and right edges (points).
struct TPdfWord {
  std::string Text;
  double Top, Left, Right;
};

// The words of page 1 whose top lies between ATop and ABottom (points), line by line: a
// line is the words whose tops lie within 2 points of each other, in reading order.
std::vector<std::vector<TPdfWord>> LinesIn(const std::string& AFile, double ATop, double ABottom) {
  const std::string X = Capture(Tool("pdftotext") + " -f 1 -l 1 -bbox " + Quote(AFile) + " -");
  std::vector<TPdfWord> Words;
  for (size_t At = 0; (At = X.find("<word ", At)) != std::string::npos;) {
    const size_t Close = X.find('>', At), End = X.find("</word>", At);
    if (Close == std::string::npos || End == std::string::npos) break;
    auto Attr = [&](const char* Name) {
      const size_t P = X.find(std::string(Name) + "=\"", At);
      return P == std::string::npos || P > Close ? -1.0 : std::atof(X.c_str() + P + strlen(Name) + 2);
    };
    const double Top = Attr("yMin");
    if (Top >= ATop && Top <= ABottom)
      Words.push_back({X.substr(Close + 1, End - Close - 1), Top, Attr("xMin"), Attr("xMax")});
    At = End;
  }
  std::sort(Words.begin(), Words.end(), [](const TPdfWord& A, const TPdfWord& B) {
    return A.Top != B.Top ? A.Top < B.Top : A.Left < B.Left;
  });
  std::vector<std::vector<TPdfWord>> Lines;
  double LineTop = -100;
  for (const TPdfWord& W : Words) {
    if (W.Top - LineTop > 2) {
      Lines.emplace_back();
      LineTop = W.Top;
    }
    Lines.back().push_back(W);
  }
  return Lines;
}

// Text in shapes as LibreOffice writes them into a DOC file (rectangles with wrapped text,
// three font sizes and widths): the lines of each box end with the words they end with in
// LibreOffice's PDF of the same file. The comparison of a box stops at the first of
// LibreOffice's lines that ends within 4 pixels of the box's right side: there the
// layout's rounding of positions to pixels and its 2 pixels of slack decide.
TEST(DocDrawnShapes, ShapeTextWrapsWhereLibreOfficeWrapsIt) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  TTempDir Dir;
  const std::string Words =
      "Seven quick zebras jumped over lazy dogs while forty brown foxes watched the quiet "
      "meadow beyond hills where farmers gathered wheat under pale autumn skies every evening";
  auto Box = [&](const char* Style, double Width, const char* Y) {
    return std::string("<draw:custom-shape draw:style-name=\"n\" text:anchor-type=\"paragraph\" "
                       "svg:x=\"1cm\" svg:y=\"") + Y + "\" svg:width=\"" + std::to_string(Width) +
           "cm\" svg:height=\"5cm\"><text:p text:style-name=\"" + Style + "\">" + Words +
           "</text:p><draw:enhanced-geometry svg:viewBox=\"0 0 21600 21600\" "
           "draw:type=\"rectangle\" draw:enhanced-path=\"M 0 0 L 21600 0 21600 21600 0 21600 Z "
           "N\"/></draw:custom-shape>";
  };
  auto Size = [](const char* Name, const char* Pt) {
    return std::string(" <style:style style:name=\"") + Name +
           "\" style:family=\"paragraph\"><style:text-properties fo:font-size=\"" + Pt +
           "\"/></style:style>\n";
  };
  const std::string Styles =
      " <style:style style:name=\"n\" style:family=\"graphic\"><style:graphic-properties "
      "draw:fill=\"none\" draw:stroke=\"solid\" svg:stroke-color=\"#000000\" style:wrap=\"none\" "
      "style:vertical-pos=\"from-top\" style:vertical-rel=\"paragraph\" "
      "style:horizontal-pos=\"from-left\" style:horizontal-rel=\"paragraph\" "
      "fo:wrap-option=\"wrap\"/></style:style>\n" +
      Size("A", "10pt") + Size("B", "11pt") + Size("C", "12.5pt");
  const struct {
    const char* Style;
    double Width;  // cm
    const char* Y;
    double Top;  // cm from the page's top
  } Boxes[] = {{"A", 7, "1cm", 3}, {"B", 9.3, "7cm", 9}, {"C", 11.1, "13cm", 15}};
  std::string Body = "<text:p>Body text.";
  for (const auto& B : Boxes) Body += Box(B.Style, B.Width, B.Y);
  ASSERT_TRUE(LibreOfficeDoc(Dir, ShapesFodt(Styles, Body + "</text:p>")));
  const std::string Ours = ConvertOurs(Dir / "in.doc", Dir, "ours");
  ASSERT_FALSE(Ours.empty());
  const std::string Peer = Dir / "peer/in.pdf";
  const double Cm = 72 / 2.54, Px = 72 / 96.0;
  int Compared = 0;
  for (const auto& B : Boxes) {
    SCOPED_TRACE(std::string("box ") + B.Style);
    // The box's band of the page: from half a centimetre above it down to its foot.
    const auto Mine = LinesIn(Ours, (B.Top - 0.5) * Cm, (B.Top + 5) * Cm),
               Theirs = LinesIn(Peer, (B.Top - 0.5) * Cm, (B.Top + 5) * Cm);
    ASSERT_GE(Theirs.size(), 3u);
    const double Right = (3 + B.Width) * Cm;  // the page margin is 2 cm, the box 1 cm in
    for (size_t L = 0; L + 1 < Theirs.size(); ++L) {
      if (Theirs[L].back().Right > Right - 4 * Px) break;
      ASSERT_LT(L, Mine.size());
      EXPECT_EQ(Mine[L].back().Text, Theirs[L].back().Text) << "line " << L + 1;
      ++Compared;
    }
  }
  // The fixture's lines leave room enough at their ends to be compared.
  EXPECT_GE(Compared, 4);
}

}  // namespace
}  // namespace vellumo::kvconv

namespace vellumo::kvconv {
namespace {

// A cover page as Word's cover pages stand: a text box (yellow, "TITLE") over a filled
// shape (blue) that the drawing lists first, though the text box's anchor comes first in
// the text. The shapes stack in the drawing's order: the text box shows over the fill, as
// LibreOffice shows it.
TEST(DocDrawnShapes, ATextBoxStandsOverTheShapeDrawnBeforeIt) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler is missing";
  const std::string Fodt = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="fill" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#0000c0" draw:stroke="none" style:wrap="run-through" style:run-through="foreground" style:vertical-pos="from-top" style:vertical-rel="page" style:horizontal-pos="from-left" style:horizontal-rel="page"/></style:style>
 <style:style style:name="box" style:family="graphic"><style:graphic-properties fo:background-color="#ffff00" draw:fill="solid" draw:fill-color="#ffff00" fo:border="none" style:wrap="run-through" style:run-through="foreground" style:vertical-pos="from-top" style:vertical-rel="page" style:horizontal-pos="from-left" style:horizontal-rel="page"/></style:style>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
<text:p>Cover<draw:frame draw:style-name="box" draw:name="Title" text:anchor-type="paragraph" svg:x="5cm" svg:y="8cm" svg:width="8cm" svg:height="2cm" draw:z-index="1"><draw:text-box><text:p>TITLE</text:p></draw:text-box></draw:frame></text:p>
<text:p>Page<draw:rect draw:style-name="fill" text:anchor-type="paragraph" svg:x="3cm" svg:y="5cm" svg:width="12cm" svg:height="10cm" draw:z-index="0"/></text:p>
</office:text></office:body></office:document>
)";
  TTempDir Dir;
  const testdoc::TPeerDoc D = testdoc::DocBesideLibreOffice(Dir, "cover", Fodt, "doc");
  if (D.Doc.empty() || D.PeerPdf.empty()) GTEST_SKIP() << "LibreOffice wrote no DOC file";
  const std::string Ours = ConvertOurs(D.Doc, Dir, "ours");
  ASSERT_FALSE(Ours.empty());
  const TRaster Me = RenderPage(Ours, 1, Dir.Path(), 50), Peer = RenderPage(D.PeerPdf, 1, Dir.Path(), 50);
  ASSERT_FALSE(Me.Empty() || Peer.Empty());
  const std::string Look = detail::KeepForALook(Ours, 1, Peer, Me);
  auto Yellow = [](std::array<int, 3> P) { return P[0] > 200 && P[1] > 200 && P[2] < 80; };
  auto Navy = [](std::array<int, 3> P) { return P[2] > 150 && P[0] < 60 && P[1] < 60; };
  const auto PeerFill = InkBox(Peer, Navy), MyFill = InkBox(Me, Navy);
  const auto PeerBox = InkBox(Peer, Yellow), MyBox = InkBox(Me, Yellow);
  ASSERT_GE(PeerFill[0], 0);
  ASSERT_GE(PeerBox[0], 0) << "LibreOffice shows the text box over the fill";
  ASSERT_GE(MyFill[0], 0) << "the filled shape is drawn; " << Look;
  ASSERT_GE(MyBox[0], 0) << "the text box is hidden under the fill; " << Look;
  // The box lies inside the fill, and its middle is yellow (not covered).
  EXPECT_TRUE(Yellow(Pixel(Me, (MyBox[0] + MyBox[2]) / 2, MyBox[1] + 3))) << Look;
  EXPECT_GT(MyBox[0], MyFill[0]);
  EXPECT_LT(MyBox[2], MyFill[2]);
}

}  // namespace
}  // namespace vellumo::kvconv
