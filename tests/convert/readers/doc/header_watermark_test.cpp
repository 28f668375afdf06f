// A watermark as Word makes one: a picture anchored in the header, centred on the page and
// behind the text. LibreOffice's DOC of such a document (two pages of body text) through our
// Word to PDF beside LibreOffice's PDF of the same file: on every page the picture where
// LibreOffice puts it, and the body's words drawn over it, not hidden under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc/seven_pictures.h"
#include "convert/readers/doc_peer.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;
namespace sp = testsupport::sevenpictures;

// The watermark: a pale orange photo of 12 x 8 cm, behind the text, centred on the page.
const sp::TPhoto kMark = {"Mark", 250, 200, 150, false, "paragraph"};

std::string Fodt() {
  std::string Body;
  for (int K = 0; K < 90; ++K)
    Body += "<text:p>Line " + std::to_string(K + 1) +
            " of the body runs across the page over the watermark behind it.</text:p>";
  return std::string(testdoc::kDrawingFodtHead) + R"(<office:automatic-styles>
 <style:style style:name="Mark" style:family="graphic"><style:graphic-properties style:wrap="run-through" style:run-through="background" style:vertical-pos="middle" style:vertical-rel="page" style:horizontal-pos="center" style:horizontal-rel="page" fo:border="none"/></style:style>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/><style:header-style><style:header-footer-properties fo:min-height="0cm" fo:margin-bottom="0.3cm"/></style:header-style></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">
<style:header><text:p>Report header<draw:frame draw:style-name="Mark" draw:name="Watermark" text:anchor-type="paragraph" svg:width="12cm" svg:height="8cm" draw:z-index="0"><draw:image><office:binary-data>)" +
         sp::Base64(sp::PhotoBytes(kMark)) + R"(</office:binary-data></draw:image></draw:frame></text:p></style:header>
</style:master-page></office:master-styles>
<office:body><office:text>
)" + Body + "\n</office:text></office:body></office:document>\n";
}

const testdoc::TPeerDoc& Files() {
  static const TTempDir Dir;
  static const testdoc::TPeerDoc F = testdoc::DocBesideLibreOffice(Dir, "mark", Fodt());
  return F;
}

int Channel(const TRaster& R, int X, int Y, int C) { return testdoc::Pixel(R, X, Y)[size_t(C)]; }

bool IsMark(const TRaster& R, int X, int Y) {
  return testdoc::Near(R, X, Y, {kMark.R, kMark.G, kMark.B}, 20);
}

// The box of the watermark's pixels (left, top, right, bottom) and how many there are.
std::pair<std::array<int, 4>, int> MarkBox(const TRaster& R) {
  std::array<int, 4> B = {1 << 30, 1 << 30, -1, -1};
  int N = 0;
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0; X < R.Width; ++X)
      if (IsMark(R, X, Y)) {
        ++N;
        B = {std::min(B[0], X), std::min(B[1], Y), std::max(B[2], X), std::max(B[3], Y)};
      }
  return {B, N};
}

TEST(DocHeaderWatermark, BehindTheTextOnEveryPageBesideLibreOffice) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler is missing";
  if (Files().Doc.empty() || Files().PeerPdf.empty()) GTEST_SKIP() << "LibreOffice is not installed";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  TTempDir Dir;
  TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(Files().Doc, ".pdf", Dir.Path(), "ours", "").has_value());
  const std::vector<TRaster> Me = RenderPages(Dir / "ours.pdf", Dir.Path(), 50),
                             Peer = RenderPages(Files().PeerPdf, Dir.Path(), 50);
  ASSERT_GE(Peer.size(), 2u);
  ASSERT_EQ(Me.size(), Peer.size());
  for (size_t P = 0; P < Me.size(); ++P) {
    SCOPED_TRACE("page " + std::to_string(P + 1));
    const auto [Theirs, TheirCount] = MarkBox(Peer[P]);
    const auto [Mine, MyCount] = MarkBox(Me[P]);
    ASSERT_GT(TheirCount, 5000) << "LibreOffice draws no watermark";
    ASSERT_GT(MyCount, TheirCount / 2) << "the watermark is missing";
    for (int K = 0; K < 4; ++K) EXPECT_NEAR(Mine[K], Theirs[K], 5) << "side " << K;
    // Behind the text: inside the watermark's box some pixels are dark (the words over it).
    int Dark = 0;
    for (int Y = Mine[1]; Y <= Mine[3]; ++Y)
      for (int X = Mine[0]; X <= Mine[2]; ++X)
        Dark += Channel(Me[P], X, Y, 0) < 100 && Channel(Me[P], X, Y, 1) < 100 &&
                Channel(Me[P], X, Y, 2) < 100;
    EXPECT_GT(Dark, 200) << "the body's words are hidden under the watermark";
  }
}

}  // namespace
}  // namespace vellumo::kvconv
