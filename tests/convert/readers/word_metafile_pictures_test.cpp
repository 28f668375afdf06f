// Metafile pictures (EMF) in Word files: a .doc and a .docx written by LibreOffice from a
// Flat ODT holding an EMF that the test records show the picture's ink where LibreOffice's
// own PDF of the same file does; on the page the metafile stays vector.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc_peer.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/rtl/Classes.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

std::string Base64(const std::vector<uint8_t>& In) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  for (size_t I = 0; I < In.size(); I += 3) {
    uint32_t V = uint32_t(In[I]) << 16;
    if (I + 1 < In.size()) V |= uint32_t(In[I + 1]) << 8;
    if (I + 2 < In.size()) V |= In[I + 2];
    Out += A[(V >> 18) & 63];
    Out += A[(V >> 12) & 63];
    Out += I + 1 < In.size() ? A[(V >> 6) & 63] : '=';
    Out += I + 2 < In.size() ? A[V & 63] : '=';
  }
  return Out;
}

using testdoc::TwoHalvesEmf;

struct TFixture {
  std::string Doc, Docx, DocPdf, DocxPdf;  // empty when LibreOffice is missing
};

const TFixture& Fixture() {
  static const TFixture F = [] {
    TFixture R;
    if (!HaveTool("soffice")) return R;
    static const TTempDir Dir;
    std::ofstream(Dir / "emf.fodt")
        << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text>
<text:p>A metafile picture follows.</text:p>
<text:p><draw:frame draw:name="emf" text:anchor-type="as-char" svg:width="5.08cm" svg:height="2.54cm"><draw:image><office:binary-data>)" +
               Base64(TwoHalvesEmf()) + R"(</office:binary-data></draw:image></draw:frame></text:p>
<text:p>After the picture.</text:p>
</office:text></office:body></office:document>
)";
    const std::string Soffice = "cd " + Quote(Dir.Path()) + " && " + Tool("soffice") +
                                " -env:UserInstallation=file://" + Dir.Path() +
                                "/profile --headless --convert-to ";
    Shell(Soffice + "doc emf.fodt >/dev/null 2>&1");
    Shell(Soffice + "docx emf.fodt >/dev/null 2>&1");
    if (!std::filesystem::exists(Dir / "emf.doc") || !std::filesystem::exists(Dir / "emf.docx"))
      return R;
    R.Doc = Dir / "emf.doc";
    R.Docx = Dir / "emf.docx";
    // LibreOffice names both PDFs alike: the .docx one is made and renamed first.
    const std::string Peer = "cd " + Quote(Dir / "peer") + " && " + Tool("soffice") +
                             " -env:UserInstallation=file://" + Dir.Path() +
                             "/profile --headless --convert-to pdf ";
    Shell("mkdir -p " + Quote(Dir / "peer"));
    Shell(Peer + "../emf.docx >/dev/null 2>&1 && mv emf.pdf emf-docx.pdf");
    Shell(Peer + "../emf.doc >/dev/null 2>&1");
    R.DocPdf = Dir / "peer/emf.pdf";
    R.DocxPdf = Dir / "peer/emf-docx.pdf";
    return R;
  }();
  return F;
}

// The box (left, top, right, bottom) of the pixels near the colour (R, G, B); all -1 when
// there are none.
std::array<int, 4> InkBox(const TRaster& P, int R, int G, int B) {
  return testdoc::ColourBox(P, {R, G, B}, 60);
}

// Our PDF of each file shows the red and the blue halves where LibreOffice's does: at 50 dpi
// each box within 4 pixels (about 2 mm; our lines are whole pixels at 96 per inch) of the
// peer's, and the picture is drawn as vector (no image in the PDF).
TEST(WordMetafilePictures, EmfPicturesShowTheirInk) {
  if (Fixture().Doc.empty()) GTEST_SKIP() << "LibreOffice is not installed";
  if (!HaveTool("pdftoppm") || !HaveTool("pdfimages")) GTEST_SKIP() << "poppler missing";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  if (!DocumentFramework().LookupDocument("x.docx")) RegisterDOCXDocuments(DocumentFramework());
  const std::pair<std::string, std::string> Cases[] = {{Fixture().Doc, Fixture().DocPdf},
                                                       {Fixture().Docx, Fixture().DocxPdf}};
  for (const auto& [File, Peer] : Cases) {
    SCOPED_TRACE(File);
    ASSERT_TRUE(std::filesystem::exists(Peer));
    TTempDir Dir;
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(File, ".pdf", Dir.Path(), "ours", "").has_value());
    const std::string Ours = Dir / "ours.pdf";
    ASSERT_TRUE(std::filesystem::exists(Ours));
    const TRaster A = RenderPage(Ours, 1, Dir.Path(), 50), B = RenderPage(Peer, 1, Dir.Path(), 50);
    ASSERT_FALSE(A.Empty());
    ASSERT_FALSE(B.Empty());
    for (const auto& [R, G, Bl] : {std::array<int, 3>{255, 0, 0}, std::array<int, 3>{0, 0, 255}}) {
      const auto Theirs = InkBox(B, R, G, Bl), Mine = InkBox(A, R, G, Bl);
      ASSERT_GE(Theirs[0], 0) << "the peer shows the colour";
      ASSERT_GE(Mine[0], 0) << "no ink of colour " << R << "," << G << "," << Bl;
      for (int K = 0; K < 4; ++K) EXPECT_NEAR(Mine[K], Theirs[K], 4) << "side " << K;
    }
    const std::string Images = Capture(Tool("pdfimages") + " -list " + Quote(Ours));
    EXPECT_EQ(Images.find(" image "), std::string::npos) << Images;
  }
}

}  // namespace
}  // namespace vellumo::kvconv
