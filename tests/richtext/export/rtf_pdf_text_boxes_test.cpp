// Text boxes through RTF to PDF. LibreOffice writes a text frame of a Flat ODT as an RTF shape;
// our batch core converts that RTF to PDF, LibreOffice too, and the box's words stand in both
// at the same place on the page, once. Our own writer's box takes the same road.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/core/RtfToPdf.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/writers/QLDocRTFWriter.h"
#include "support/TestSupport.h"
#include "tests/richtext/writers/WriterTestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// A4 with the text column of our road (3.307 cm = 1875 twips left and right, 2.672 cm = 1515
// twips top and bottom); a framed text box anchored to the second paragraph, 8 cm right of
// and 3 cm below the paragraph's top-left corner.
const char* const kFodt = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls><style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'"/></office:font-face-decls>
 <office:styles><style:default-style style:family="paragraph"><style:text-properties style:font-name="Liberation Serif" fo:font-size="12pt"/></style:default-style></office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21.001cm" fo:page-height="29.7cm" fo:margin-top="2.672cm" fo:margin-bottom="2.672cm" fo:margin-left="3.307cm" fo:margin-right="3.307cm"/></style:page-layout>
  <style:style style:name="fr1" style:family="graphic"><style:graphic-properties style:wrap="run-through" style:run-through="foreground" style:vertical-pos="from-top" style:vertical-rel="paragraph" style:horizontal-pos="from-left" style:horizontal-rel="paragraph" fo:border="0.5pt solid #000000" fo:background-color="#ffffff" fo:padding="0.1cm"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
 <office:body><office:text>
  <text:p>First paragraph of the page before the box.</text:p>
  <text:p>Second paragraph holds the anchor of the box.<draw:frame draw:style-name="fr1" draw:name="Frame1" text:anchor-type="paragraph" svg:x="8cm" svg:y="3cm" svg:width="5cm" draw:z-index="0"><draw:text-box fo:min-height="1cm"><text:p>Boxword inside frame</text:p></draw:text-box></draw:frame></text:p>
  <text:p>Third paragraph follows.</text:p>
 </office:text></office:body>
</office:document>
)";

// The page of our road, for files written here.
const char* const kRtfPage =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}"
    "\\paperw11906\\paperh16838\\margl1875\\margr1875\\margt1515\\margb1515 ";

struct TWord {
  int Count = 0;
  double X = 0, Y = 0;  // the first one's top-left corner, points
};

TWord FindWord(const std::string& Pdf, const std::string& Word) {
  const std::string Boxes = Capture(Tool("pdftotext") + " -bbox " + Quote(Pdf) + " -");
  TWord R;
  size_t At = 0;
  const std::string Key = ">" + Word + "</word>";
  while ((At = Boxes.find(Key, At)) != std::string::npos) {
    if (R.Count++ == 0) {
      const size_t S = Boxes.rfind("<word", At);
      R.X = std::stod(Boxes.substr(Boxes.find("xMin=\"", S) + 6));
      R.Y = std::stod(Boxes.substr(Boxes.find("yMin=\"", S) + 6));
    }
    At += Key.size();
  }
  return R;
}

}  // namespace

TEST(RtfPdfTextBoxes, LibreOfficesTextBoxStandsWhereLibreOfficePutsIt) {
  if (!HaveTool("soffice") || !HaveTool("pdftotext")) GTEST_SKIP() << "no soffice or pdftotext";
  TTempDir Dir;
  const std::string Fodt = Dir / "box.fodt";
  WriteFileBytes(Fodt, std::vector<uint8_t>(kFodt, kFodt + std::string(kFodt).size()));
  const std::string Soffice = "HOME=" + Quote(Dir / "home") + " " + Tool("soffice") +
                              " -env:UserInstallation=file://" + Dir.Path() + "/profile --headless";
  Shell(Soffice + " --convert-to rtf --outdir " + Quote(Dir.Path()) + " " + Quote(Fodt) +
        " > /dev/null 2>&1");
  const std::string Rtf = Dir / "box.rtf";
  ASSERT_TRUE(std::filesystem::exists(Rtf));
  // LibreOffice writes the frame as a shape with text.
  const std::vector<uint8_t> Bytes = ReadFileBytes(Rtf);
  ASSERT_NE(std::string(Bytes.begin(), Bytes.end()).find("\\shptxt"), std::string::npos);
  Shell(Soffice + " --convert-to pdf --outdir " + Quote(Dir.Path()) + " " + Quote(Rtf) +
        " > /dev/null 2>&1");
  std::filesystem::create_directories(Dir / "ours");
  EXPECT_EQ(app::ConvertRtfToPdf(Rtf, Dir / "ours/box"), "");
  const std::string Ours = Dir / "ours/box.pdf", Theirs = Dir / "box.pdf";
  ASSERT_TRUE(std::filesystem::exists(Ours));
  ASSERT_TRUE(std::filesystem::exists(Theirs));
  const std::string Text = SingleSpaced(Capture(Tool("pdftotext") + " " + Quote(Ours) + " -"));
  EXPECT_NE(Text.find("Boxword inside frame"), std::string::npos) << Text;
  for (const char* W : {"Boxword", "Second", "Third"}) {
    SCOPED_TRACE(W);
    const TWord A = FindWord(Ours, W), B = FindWord(Theirs, W);
    ASSERT_EQ(B.Count, 1);
    EXPECT_EQ(A.Count, 1);  // the box's text is neither lost nor repeated
    EXPECT_NEAR(A.X, B.X, 3.0);
    EXPECT_NEAR(A.Y, B.Y, 3.0);
  }
}

// Our writer's text box, anchored to the page: written to RTF, converted by our batch core and
// by LibreOffice, its words stand once in both PDFs, at the same place.
TEST(RtfPdfTextBoxes, OurWritersTextBoxThroughBothRoads) {
  if (!HaveTool("soffice") || !HaveTool("pdftotext")) GTEST_SKIP() << "no soffice or pdftotext";
  rtf::testing::TWriterDoc Doc;
  ASSERT_EQ(Doc.Load(std::string(kRtfPage) + "\\pard\\f0\\fs24 Anchorword text\\par}"),
            rtf::rtf_ec_OK);
  const int32_t StyleNo = Doc.GetItem(0)->StyleNo, ParaNo = Doc.GetItem(0)->ParaNo;
  auto Box = std::make_unique<rtf::TQLTextBoxItemInfo>(&Doc);
  Box->Document->AddNL(u"Ourbox words", StyleNo, ParaNo);
  Box->BoxPosition().HorizontalAnchor = rtf::qlhanPage;
  Box->BoxPosition().VerticalAnchor = rtf::qlvanPage;
  Box->BoxPosition().HorizontalOffset = 200;  // pixels: 150 points
  Box->BoxPosition().VerticalOffset = 400;    // 300 points
  Box->BoxProperties().Width = 200;
  Box->SetSameAsPrev(true);
  const int32_t BoxNo = Doc.ItemCount();
  Doc.AddItem(u"", std::move(Box));
  Doc.GetItem(BoxNo)->SetSameAsPrev(true);
  Doc.AddNL(u"Next paragraph", StyleNo, ParaNo);
  TMemoryStream Out;
  ASSERT_TRUE(rtf::TQLDocRTFWriter(Doc).SaveToStream(Out));
  TTempDir Dir;
  const std::string Rtf = Dir / "ours.rtf";
  const std::string Data = Out.DataString();
  WriteFileBytes(Rtf, std::vector<uint8_t>(Data.begin(), Data.end()));
  Shell("HOME=" + Quote(Dir / "home") + " " + Tool("soffice") + " -env:UserInstallation=file://" +
        Dir.Path() + "/profile --headless --convert-to pdf --outdir " + Quote(Dir.Path()) + " " +
        Quote(Rtf) + " > /dev/null 2>&1");
  std::filesystem::create_directories(Dir / "out");
  EXPECT_EQ(app::ConvertRtfToPdf(Rtf, Dir / "out/ours"), "");
  const std::string Ours = Dir / "out/ours.pdf", Theirs = Dir / "ours.pdf";
  ASSERT_TRUE(std::filesystem::exists(Ours));
  ASSERT_TRUE(std::filesystem::exists(Theirs));
  // The file states no page margins, so the text columns differ; the box is placed on the
  // paper.
  for (const char* W : {"Ourbox", "Anchorword", "Next"}) {
    SCOPED_TRACE(W);
    EXPECT_EQ(FindWord(Ours, W).Count, 1);
    EXPECT_EQ(FindWord(Theirs, W).Count, 1);
  }
  const TWord A = FindWord(Ours, "Ourbox"), B = FindWord(Theirs, "Ourbox");
  EXPECT_NEAR(A.X, B.X, 3.0);
  EXPECT_NEAR(A.Y, B.Y, 3.0);
}
