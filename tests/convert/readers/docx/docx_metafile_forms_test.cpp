// Metafile pictures drawn many times in a Word document (a header's on every page, the same
// picture twice in the body at two sizes, one turned): converted to PDF through the
// framework's converter, each picture at each size is converted once into a form of the PDF
// and placed again at every drawing. The pages must show what the per-drawing road shows
// (the engine without picture forms), pixel for pixel, and every drawing must show its
// picture at its place with its own clip, white just outside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "DocxConvertSuite.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/export/kvmPDFEngine.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/metafile_test_util.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;

std::string Bytes(const TMetafile& M) { return std::string(M.Data().begin(), M.Data().end()); }

std::string ClippedEmf() { return Bytes(test::ClippedHalvesPicture()); }

// A dual EMF+ picture of 200 x 100 pixels, as Word writes one: green, its right half magenta.
std::string DualEmf() {
  TMetafile M;
  M.SetWidth(200);
  M.SetHeight(100);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusDual);
    TGPSolidBrush Green(MakeColor(255, 0, 255, 0)), Magenta(MakeColor(255, 255, 0, 255));
    G.FillRectangle(Green, 0.f, 0.f, 200.f, 100.f);
    G.FillRectangle(Magenta, 100.f, 0.f, 100.f, 100.f);
    G.Close();
  }
  return Bytes(M);
}

std::string ImageRels(const std::vector<std::string>& Ids) {
  std::string R =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const std::string& Id : Ids)
    R += "<Relationship Id=\"" + Id + "\" Type=\"" + kvconv::docxrel::Base +
         "/officeDocument/2006/relationships/image\" Target=\"media/" + Id + ".emf\"/>";
  return R + "</Relationships>";
}

constexpr int kPages = 3;

// A header of the two pictures (72 x 36 points each, side by side from the left margin) on
// every page; on the first page the dual picture at 144 x 72 and at 108 x 54 points, each a
// paragraph of its own with 12 points after it, then the clipped one turned by 30 degrees
// (36 points above and below it: its turned corners stand out of its line).
// The body starts 108 points down, clear of the header.
TDocx Document() {
  TDocx D;
  D.Parts.push_back({"rIdH1", "header", "header1.xml",
                     "<w:hdr " + docxtest::W + "><w:p>" +
                         docxtest::InlinePicture("clip", 72, 36, 1) +
                         docxtest::InlinePicture("dual", 72, 36, 2) + "</w:p></w:hdr>"});
  D.PartRels["word/_rels/header1.xml.rels"] = ImageRels({"clip", "dual"});
  const std::string Spaced = "<w:p><w:pPr><w:spacing w:after=\"240\"/></w:pPr>";
  D.Body = Spaced + docxtest::InlinePicture("dual", 144, 72, 3) + "</w:p>" + Spaced +
           docxtest::InlinePicture("dual", 108, 54, 4) +
           "</w:p><w:p><w:pPr><w:spacing w:before=\"720\" w:after=\"720\"/></w:pPr>" +
           docxtest::InlinePicture("clip", 72, 36, 5, 30) + "</w:p>";
  for (int P = 0; P < kPages; ++P) {
    D.Body += "<w:p>";
    if (P > 0) D.Body += "<w:r><w:br w:type=\"page\"/></w:r>";
    D.Body += "<w:r><w:t>Page " + std::to_string(P + 1) + "</w:t></w:r></w:p>";
  }
  D.Body +=
      "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/><w:pgSz w:w=\"12240\" "
      "w:h=\"15840\"/><w:pgMar w:top=\"2160\" w:right=\"1440\" w:bottom=\"1440\" "
      "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";
  // The pictures, named by the main document's relations too (the body's drawings).
  D.Parts.push_back({"clip", "image", "media/clip.emf", ClippedEmf()});
  D.Parts.push_back({"dual", "image", "media/dual.emf", DualEmf()});
  return D;
}

// The framework's PDF writer with pictures drawn as they were before forms: every drawing
// played into items of its own.
class TPerDrawingEngine : public kvmexport::TkvPDFEngine {
 public:
  TPerDrawingEngine() {
    FCapabilities &= ~kvexport::ckPictureForms;
    Preferences.ShowSetupDialog = false;
  }
};
std::unique_ptr<kvexport::TkvCustomPDFEngine> MakePerDrawingEngine() {
  return std::make_unique<TPerDrawingEngine>();
}

int Count(const std::string& S, const std::regex& R) {
  return int(std::distance(std::sregex_iterator(S.begin(), S.end(), R), std::sregex_iterator()));
}

uint32_t Rgb(const TRaster& R, int X, int Y) {
  const size_t At = (size_t(Y) * R.Width + X) * 3;
  return uint32_t(R.Rgb[At]) << 16 | uint32_t(R.Rgb[At + 1]) << 8 | R.Rgb[At + 2];
}

bool Near(uint32_t A, uint32_t B) {
  for (int S : {0, 8, 16})
    if (std::abs(int((A >> S) & 0xFF) - int((B >> S) & 0xFF)) > 48) return false;
  return true;
}

// The first run of rows from From down where column X has colour C: its top and bottom.
bool RunDown(const TRaster& R, int X, int From, uint32_t C, int& Top, int& Bottom) {
  Top = Bottom = -1;
  for (int Y = From; Y < R.Height; ++Y) {
    if (Near(Rgb(R, X, Y), C)) {
      if (Top < 0) Top = Y;
      Bottom = Y;
    } else if (Top >= 0) {
      break;
    }
  }
  return Top >= 0;
}

using DocxMetafileForms = docxtest::TDocxConvertSuite;

TEST_F(DocxMetafileForms, EachPictureIsConvertedOnceAndEveryDrawingShowsIt) {
  if (!HaveTool("pdftoppm") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler-utils or qpdf missing";
  TDocx D = Document();
  std::ofstream(Dir / "pictures.docx", std::ios::binary) << D.Build();
  SetPDFWritingEngine(&MakePerDrawingEngine);
  {
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(Dir / "pictures.docx", ".pdf", Dir.Path(), "per-drawing", ""));
  }
  kvmexport::RegisterPDFWritingEngine();
  {
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(Dir / "pictures.docx", ".pdf", Dir.Path(), "forms", ""));
  }
  const std::string Old = Dir / "per-drawing.pdf", New = Dir / "forms.pdf";
  ASSERT_EQ(PdfPageCount(New), kPages);
  ASSERT_EQ(PdfPageCount(Old), kPages);

  // Four forms (the two header pictures, the dual picture at its two body sizes; the turned
  // one is drawn as before), placed at the eight upright drawings.
  const std::string Raw = Shell("cat " + Quote(New));
  EXPECT_EQ(Count(Raw, std::regex("/Subtype/Form")), 4);
  const std::string Qdf = Dir / "forms-qdf.pdf";
  RunQuiet(Tool("qpdf") + " --qdf --object-streams=disable " + Quote(New) + " " + Quote(Qdf));
  const std::string Plain = Shell("cat " + Quote(Qdf));
  EXPECT_EQ(Count(Plain, std::regex("/Fm[0-9]+ Do")), 2 * kPages + 2);
  EXPECT_EQ(Count(Shell("cat " + Quote(Old)), std::regex("/Subtype/Form")), 0);

  constexpr uint32_t Red = 0xFF0000, Blue = 0x0000FF, Green = 0x00FF00, Magenta = 0xFF00FF,
                     White = 0xFFFFFF;
  for (int P = 1; P <= kPages; ++P) {
    SCOPED_TRACE("page " + std::to_string(P));
    // At 72 dpi a pixel is a point; the pictures start at the left margin (72 points).
    const TRaster R = RenderPage(New, P, Dir.Path(), 72),
                  Before = RenderPage(Old, P, Dir.Path(), 72);
    ASSERT_FALSE(R.Empty());
    EXPECT_LE(DifferingFraction(Before, R, 0, 24), 0.0005);
    // The header: the clipped picture (red left half, blue right half), the dual one
    // (green, magenta), white above, below and beside the row.
    int Top, Bottom;
    ASSERT_TRUE(RunDown(R, 72 + 9, 0, Red, Top, Bottom)) << "the header's clipped picture";
    EXPECT_NEAR(Bottom - Top + 1, 36, 2);
    const int Mid = (Top + Bottom) / 2;
    const struct {
      int X;
      uint32_t C;
    } Row[] = {{72 - 3, White},     {72 + 18, Red},   {72 + 33, Red},    {72 + 39, Blue},
               {72 + 66, Blue},     {144 + 6, Green}, {144 + 33, Green}, {144 + 39, Magenta},
               {144 + 66, Magenta}, {216 + 3, White}};
    for (const auto& [X, C] : Row)
      EXPECT_TRUE(Near(Rgb(R, X, Mid), C)) << X << " " << std::hex << Rgb(R, X, Mid);
    for (int X : {72 + 18, 72 + 54, 144 + 18, 144 + 54}) {
      EXPECT_TRUE(Near(Rgb(R, X, Top - 3), White)) << X;
      EXPECT_TRUE(Near(Rgb(R, X, Bottom + 3), White)) << X;
    }
    if (P != 1) continue;
    // The body's two drawings of the dual picture, 144 x 72 and 108 x 54 points.
    int From = Bottom + 10;
    for (const auto& [W, H] : {std::pair{144, 72}, std::pair{108, 54}}) {
      SCOPED_TRACE("body drawing " + std::to_string(W));
      int T, B;
      ASSERT_TRUE(RunDown(R, 72 + 6, From, Green, T, B));
      EXPECT_NEAR(B - T + 1, H, 2);
      const int M = (T + B) / 2;
      EXPECT_TRUE(Near(Rgb(R, 72 + W / 4, M), Green));
      EXPECT_TRUE(Near(Rgb(R, 72 + W / 2 - 3, M), Green));
      EXPECT_TRUE(Near(Rgb(R, 72 + W / 2 + 3, M), Magenta));
      EXPECT_TRUE(Near(Rgb(R, 72 + W - 3, M), Magenta));
      EXPECT_TRUE(Near(Rgb(R, 72 + W + 3, M), White));
      EXPECT_TRUE(Near(Rgb(R, 72 - 3, M), White));
      EXPECT_TRUE(Near(Rgb(R, 72 + W / 4, T - 3), White));
      EXPECT_TRUE(Near(Rgb(R, 72 + W / 4, B + 3), White));
      From = B + 1;
    }
  }
}

}  // namespace
}  // namespace vellumo::kvconv
