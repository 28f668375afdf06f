// A DOC table LibreOffice wrote (its cells' borders, fill colours and vertical alignment in
// the row's cell descriptors and shading modifiers) through our Word to PDF beside
// LibreOffice's PDF of the same file: the rules where LibreOffice draws them, each filled
// cell in its colour over the same box, and the words of cells aligned to the top, middle
// and bottom of a tall row at LibreOffice's heights.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc_peer.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

const char* const kTableFodt = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="T" style:family="table"><style:table-properties style:width="15cm" table:align="left"/></style:style>
 <style:style style:name="C" style:family="table-column"><style:table-column-properties style:column-width="5cm"/></style:style>
 <style:style style:name="Tall" style:family="table-row"><style:table-row-properties style:min-row-height="3cm"/></style:style>
 <style:style style:name="Top" style:family="table-cell"><style:table-cell-properties style:vertical-align="top" fo:border="0.06cm solid #000000" fo:background-color="#ffd000"/></style:style>
 <style:style style:name="Mid" style:family="table-cell"><style:table-cell-properties style:vertical-align="middle" fo:border="0.06cm solid #000000" fo:background-color="#40c040"/></style:style>
 <style:style style:name="Bot" style:family="table-cell"><style:table-cell-properties style:vertical-align="bottom" fo:border="0.06cm solid #000000" fo:background-color="#4080ff"/></style:style>
 <style:style style:name="Open" style:family="table-cell"><style:table-cell-properties fo:border-bottom="0.06cm solid #000000" fo:border-top="none" fo:border-left="none" fo:border-right="none"/></style:style>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
<text:p>A table of three aligned cells.</text:p>
<table:table table:name="Cells" table:style-name="T"><table:table-column table:style-name="C" table:number-columns-repeated="3"/>
<table:table-row table:style-name="Tall"><table:table-cell table:style-name="Top"><text:p>Upward</text:p></table:table-cell><table:table-cell table:style-name="Mid"><text:p>Midway</text:p></table:table-cell><table:table-cell table:style-name="Bot"><text:p>Downward</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell table:style-name="Open"><text:p>Plain</text:p></table:table-cell><table:table-cell table:style-name="Open"><text:p>Ruled</text:p></table:table-cell><table:table-cell table:style-name="Open"><text:p>Below</text:p></table:table-cell></table:table-row>
</table:table>
<text:p>After the table.</text:p>
</office:text></office:body></office:document>
)";

const testdoc::TPeerDoc& Files() {
  static const TTempDir Dir;
  static const testdoc::TPeerDoc F = testdoc::DocBesideLibreOffice(Dir, "cells", kTableFodt);
  return F;
}

using testdoc::Near;

// The box (left, top, right, bottom) of the pixels of colour C; all -1 for none.
std::array<int, 4> Box(const TRaster& R, std::array<int, 3> C, int Slack = 30) {
  return testdoc::ColourBox(R, C, Slack);
}

// The top of a word on page 1, in points; -1 when it is not there.
double WordTop(const std::string& Pdf, const std::string& W) { return testdoc::WordBox(Pdf, W)[1]; }

TEST(DocTableCells, BordersFillsAndAlignmentBesideLibreOffice) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  if (Files().Doc.empty() || Files().PeerPdf.empty()) GTEST_SKIP() << "LibreOffice is not installed";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  TTempDir Dir;
  TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(Files().Doc, ".pdf", Dir.Path(), "ours", "").has_value());
  const std::string Ours = Dir / "ours.pdf";
  const TRaster Me = RenderPage(Ours, 1, Dir.Path(), 50),
                Peer = RenderPage(Files().PeerPdf, 1, Dir.Path(), 50);
  ASSERT_FALSE(Me.Empty() || Peer.Empty());
  const std::string Look = detail::KeepForALook(Ours, 1, Peer, Me);
  // Each filled cell in its colour, over LibreOffice's box.
  for (const std::array<int, 3> C : {std::array<int, 3>{255, 208, 0}, {64, 192, 64}, {64, 128, 255}}) {
    SCOPED_TRACE(std::to_string(C[0]) + "," + std::to_string(C[1]) + "," + std::to_string(C[2]));
    const auto Theirs = Box(Peer, C), Mine = Box(Me, C);
    ASSERT_GE(Theirs[0], 0);
    ASSERT_GE(Mine[0], 0) << "the cell is not filled; pages kept in " << Look;
    for (int K = 0; K < 4; ++K) EXPECT_NEAR(Mine[K], Theirs[K], 4) << "side " << K << "; " << Look;
  }
  // The rules: LibreOffice's dark pixels on the table's rows and columns outside the text
  // (the cells' edges) are dark in ours within two pixels; the second row has a rule only
  // below it, so the column rules stop at the first row's foot.
  const auto Yellow = Box(Peer, {255, 208, 0}), Blue = Box(Peer, {64, 128, 255});
  ASSERT_GE(Yellow[0], 0);
  ASSERT_GE(Blue[0], 0);
  auto DarkNear = [](const TRaster& R, int X, int Y) {
    for (int D = -2; D <= 2; ++D)
      for (int E = -2; E <= 2; ++E)
        if (Near(R, X + D, Y + E, {0, 0, 0}, 110)) return true;
    return false;
  };
  const int MidY = (Yellow[1] + Yellow[3]) / 2;
  const std::pair<int, int> Rules[] = {
      {Yellow[0] - 1, MidY},                     // the table's left side
      {Blue[2] + 1, MidY},                       // its right side
      {(Yellow[0] + Yellow[2]) / 2, Yellow[1] - 1},  // the top
      {(Yellow[0] + Yellow[2]) / 2, Yellow[3] + 1},  // between the rows
  };
  for (const auto& [X, Y] : Rules) {
    ASSERT_TRUE(DarkNear(Peer, X, Y)) << X << "," << Y;
    EXPECT_TRUE(DarkNear(Me, X, Y)) << "no rule at " << X << "," << Y << "; " << Look;
  }
  // The second row's bottom rule, halfway across, below the word "Ruled".
  const double RuledTop = WordTop(Files().PeerPdf, "Ruled");
  ASSERT_GT(RuledTop, 0);
  int PeerRuleY = -1;
  const int Cx = (Yellow[0] + Blue[2]) / 2;
  for (int Y = int(RuledTop * 50 / 72) + 6; Y < Peer.Height && PeerRuleY < 0; ++Y)
    if (Near(Peer, Cx, Y, {0, 0, 0}, 110)) PeerRuleY = Y;
  ASSERT_GT(PeerRuleY, 0);
  EXPECT_TRUE(DarkNear(Me, Cx, PeerRuleY)) << "no rule under the second row; " << Look;
  EXPECT_FALSE(DarkNear(Me, Yellow[0] - 1, PeerRuleY - 8)) << "the second row has no sides";
  // Top, middle and bottom of the tall row: each word at LibreOffice's height, in order.
  double Tops[3];
  const char* Words[] = {"Upward", "Midway", "Downward"};
  for (int K = 0; K < 3; ++K) {
    SCOPED_TRACE(Words[K]);
    const double Theirs = WordTop(Files().PeerPdf, Words[K]);
    Tops[K] = WordTop(Ours, Words[K]);
    ASSERT_GT(Theirs, 0);
    ASSERT_GT(Tops[K], 0);
    EXPECT_NEAR(Tops[K], Theirs, 4);
  }
  EXPECT_LT(Tops[0] + 20, Tops[1]);
  EXPECT_LT(Tops[1] + 20, Tops[2]);
}

}  // namespace
}  // namespace vellumo::kvconv
