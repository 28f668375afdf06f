// Pictures that a VML shape's style places ("position:absolute"), as Word writes a picture
// watermark in a header: converted by us and by LibreOffice and judged by what the pages
// show. The picture floats at its place behind the text; the body's text keeps its own
// place at the top of the first page (pdftotext -bbox positions), and the picture shows
// at the middle of the page (pixel probes).
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "DocxConvertSuite.h"
#include "convert/export/kvmPDFEngine.h"
#include "support/JpegPictures.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;

const std::string kSection =
    "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/><w:pgSz w:w=\"12240\" "
    "w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" "
    "w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";

// A header whose only paragraph holds a picture of Width by Height points, centred on the
// margins behind the text, as Word's picture watermark stands; the body two short lines.
TDocx Watermarked(int Width, int Height) {
  TDocx D;
  D.Styles =
      "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" "
      "w:hAnsi=\"Liberation Serif\"/><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault>"
      "</w:docDefaults>";
  const std::string Style = "position:absolute;margin-left:0;margin-top:0;width:" +
                            std::to_string(Width) + "pt;height:" + std::to_string(Height) +
                            "pt;z-index:-251656192;mso-position-horizontal:center;"
                            "mso-position-horizontal-relative:margin;mso-position-vertical:"
                            "center;mso-position-vertical-relative:margin";
  D.Parts.push_back({"rIdH1", "header", "header1.xml",
                     "<w:hdr " + docxtest::W +
                         "><w:p><w:r><w:pict><v:shape id=\"Watermark1\" style=\"" + Style +
                         "\"><v:imagedata r:id=\"rIdW\"/></v:shape></w:pict></w:r></w:p>"
                         "</w:hdr>"});
  D.PartRels["word/_rels/header1.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rIdW\" Type=\"" +
      kvconv::docxrel::Base +
      "/officeDocument/2006/relationships/image\" Target=\"media/wm.jpeg\"/></Relationships>";
  D.Media["word/media/wm.jpeg"] = TestJpeg();
  D.Body = "<w:p><w:r><w:t>Opening line of the body.</w:t></w:r></w:p>"
           "<w:p><w:r><w:t>Closing line.</w:t></w:r></w:p>" +
           kSection;
  return D;
}

using TConverted = docxtest::TDocxBesideLibreOffice;

const TConverted& Converted() {
  static const std::unique_ptr<TConverted> C = [] {
    kvmexport::RegisterPDFWritingEngine();
    // A picture of four by three inches, and one larger than the page (it is cut at the
    // page's edges).
    return docxtest::ConvertBesideLibreOffice(
        {{"watermark", Watermarked(288, 216)}, {"huge", Watermarked(1152, 864)}},
        {"pdftotext", "pdftoppm", "pdfinfo"});
  }();
  return *C;
}

#define NEED_FIXTURES()              \
  const TConverted& C = Converted(); \
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;

TEST(DocxPlacedPictures, AFloatingHeaderPictureLeavesTheBodyTextInPlace) {
  NEED_FIXTURES();
  for (const char* Name : {"watermark", "huge"}) {
    SCOPED_TRACE(Name);
    EXPECT_EQ(PdfPageCount(C.Ours.at(Name)), PdfPageCount(C.Theirs.at(Name)));
    const auto WO = PageWords(C.Ours.at(Name)), WT = PageWords(C.Theirs.at(Name));
    for (const char* Word : {"Opening", "Closing"}) {
      SCOPED_TRACE(Word);
      const TPageWord* O = FindWord(WO, Word);
      const TPageWord* T = FindWord(WT, Word);
      ASSERT_TRUE(O && T) << "the word is on the first page";
      EXPECT_NEAR(O->YMin, T->YMin, 3.0);
      EXPECT_NEAR(O->XMin, T->XMin, 2.0);
    }
  }
}

TEST(DocxPlacedPictures, AFloatingHeaderPictureShowsAtItsPlace) {
  NEED_FIXTURES();
  // The middle of the page (306, 396 points) lies in the picture centred on the margins;
  // a point left of the picture's box (at 80 points across) does not.
  const TRaster O = RenderPage(C.Ours.at("watermark"), 1, C.Dir.Path(), 72);
  const TRaster T = RenderPage(C.Theirs.at("watermark"), 1, C.Dir.Path(), 72);
  ASSERT_FALSE(O.Empty());
  ASSERT_FALSE(T.Empty());
  auto Sum = [](const TRaster& R, int X, int Y) {
    const size_t At = (size_t(Y) * R.Width + X) * 3;
    return R.Rgb[At] + R.Rgb[At + 1] + R.Rgb[At + 2];
  };
  EXPECT_LT(Sum(T, 306, 396), 3 * 245) << "LibreOffice's picture";
  EXPECT_LT(Sum(O, 306, 396), 3 * 245) << "the picture at the page's middle";
  EXPECT_GT(Sum(O, 80, 396), 3 * 250) << "nothing left of the picture";
}

}  // namespace
}  // namespace vellumo::kvconv
