// A picture in the result of a LINK field, as Word writes a linked chart or sheet range: the
// field's result is one picture character whose record in the "Data" stream wraps a
// deflated EMF in a store entry. Hand-built Word 97 files through Word to PDF: the
// metafile's red and blue halves drawn at the picture's size, in the line between the
// words around the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc_compound_writer.h"
#include "convert/readers/doc_mini_file.h"
#include "convert/readers/doc_peer.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace std::string_literals;
using namespace testsupport;

using testdoc::Append16;
using testdoc::Append32;
using testdoc::Deflated;
using testdoc::OfficeArtRecord;

std::string TwoHalvesEmfBytes() {
  const std::vector<uint8_t> D = testdoc::TwoHalvesEmf();
  return std::string(D.begin(), D.end());
}

// The same two halves as Word writes the preview of an embedded document: an EMF+ dual
// file drawn by EMF+ records with their GDI rendition (APlusRecords), or by GDI records after
// an EMF+ GetDC record.
std::string TwoHalvesDualEmfBytes(bool APlusRecords) {
  TMetafile M;
  M.SetWidth(192);
  M.SetHeight(96);
  if (APlusRecords) {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusDual);
    TGPSolidBrush Red(MakeColor(255, 255, 0, 0)), Blue(MakeColor(255, 0, 0, 255));
    G.FillRectangle(Red, 0.f, 0.f, 96.f, 96.f);
    G.FillRectangle(Blue, 96.f, 0.f, 96.f, 96.f);
    G.Close();
  } else {
    TMetafileCanvas C(M);
    std::string Plus = "EMF+";
    for (uint32_t V : {0x4001u | (1u << 16), 28u, 16u, 0xDBC01002u, 1u, 96u, 96u, 0x4004u, 12u, 0u})
      Plus.append(reinterpret_cast<const char*>(&V), 4);
    C.Comment(Plus.data(), uint32_t(Plus.size()));
    C.Brush().SetColor(clRed);
    C.FillRect(Rect(0, 0, 96, 96));
    C.Brush().SetColor(clBlue);
    C.FillRect(Rect(96, 0, 192, 96));
  }
  return std::string(M.Data().begin(), M.Data().end());
}

// The picture record Word writes for an inline metafile: the PICF header (2 x 1 inch at
// full scale, a shape file), the shape container, and a store entry wrapping the EMF
// record (one id, the metafile header, the data deflated unless Stored).
std::string PictureRecord(const std::string& Emf, bool Stored) {
  const std::string Data = Stored ? Emf : Deflated(Emf);
  std::string Blip(16, 'u');
  Append32(Blip, uint32_t(Emf.size()));
  Append32(Blip, 0), Append32(Blip, 0);
  Append32(Blip, 192 * 9525 / 12700), Append32(Blip, 96 * 9525 / 12700);
  Append32(Blip, 0), Append32(Blip, 0);  // the size in EMU, left to the picture's own header
  Append32(Blip, uint32_t(Data.size()));
  Blip += char(Stored ? 0xFE : 0);
  Blip += char(0xFE);
  const std::string Emfrec = OfficeArtRecord(0xF01A, 0x3D4, Blip + Data, 0);
  std::string Entry{char(2), char(2)};  // EMF on both platforms
  Entry += std::string(16, 'u');
  Append16(Entry, 0xFF);
  Append32(Entry, uint32_t(Emfrec.size()));
  Append32(Entry, 1);
  Append32(Entry, 0);
  Entry += "\0\0\0\0"s;  // no name
  std::string H;
  Append32(H, 0);  // its length, set below
  Append16(H, 68);
  Append16(H, 0x64);
  H += std::string(20, '\0');
  Append16(H, 2880), Append16(H, 1440), Append16(H, 1000), Append16(H, 1000);
  H += std::string(32, '\0');
  H += OfficeArtRecord(0xF004, 0, OfficeArtRecord(0xF00A, 75, std::string(8, '\0'), 2), 0xF);
  H += OfficeArtRecord(0xF007, 5, Entry + Emfrec, 2);
  testcf::Put32(H, 0, uint32_t(H.size()));
  return H;
}

// A Word 97 file of one paragraph, Text, whose one picture character (1) names the record
// at offset 16 of the "Data" stream by its run's modifiers.
std::string FileWithPicture(const std::string& Text, const std::string& Data) {
  using testcf::Put32;
  testdoc::TMiniDoc D;
  D.Text = Text;
  D.Build();
  const uint32_t At = uint32_t(Text.find('\x01'));
  // Three runs: before the picture, the picture, after it.
  std::string Page(512, '\0');
  const uint32_t Fcs[] = {1024, 1024 + At, 1025 + At, 1024 + uint32_t(Text.size())};
  for (int K = 0; K < 4; ++K) Put32(Page, size_t(K) * 4, Fcs[K]);
  Page[16 + 1] = '\x40';  // the picture's modifiers at 2 x 0x40
  // The record's place (sprmCPicLocation 16), a special character (sprmCFSpec).
  const std::string Chpx = "\x09\x03\x6A\x10\x00\x00\x00\x55\x08\x01"s;
  Page.replace(128, Chpx.size(), Chpx);
  Page[511] = 3;
  D.AddPage3(Page, true);
  return D.FileWithDataRecord(Data);
}

// The box (left, top, right, bottom) of pixels near the colour; all -1 for none.
std::array<int, 4> InkBox(const TRaster& R, int Cr, int Cg, int Cb) {
  return testdoc::ColourBox(R, {Cr, Cg, Cb}, 59);
}

// Where a word starts and ends on page 1 (xMin, xMax in points), or -1s.
std::pair<double, double> WordSpan(const std::string& Pdf, const std::string& W) {
  const auto B = testdoc::WordBox(Pdf, W);
  return {B[0], B[2]};
}

TEST(DocLinkFieldPicture, MetafileInTheFieldsResultIsDrawnInItsLine) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  const std::string Emf = TwoHalvesEmfBytes();
  const std::string Link =
      "\x13 LINK Excel.Sheet.8 \"C:\\\\Data\\\\book.xls\" \"Sheet1!R1C1:R4C3\" \\a \\p \x14\x01\x15";
  const std::string Embed = "\x13 EMBED Word.Document.8 \x14\x01\x15";
  const struct {
    const char* Label;
    std::string Text;
    bool Stored;
    std::string Emf;
  } Cases[] = {
      {"deflated metafile in a LINK field", "Before " + Link + " after\r", false, Emf},
      {"stored metafile in a LINK field", "Before " + Link + " after\r", true, Emf},
      {"deflated metafile standing alone", "Before \x01 after\r", false, Emf},
      {"EMF+ dual preview in an EMBED field", "Before " + Embed + " after\r", false,
       TwoHalvesDualEmfBytes(true)},
      {"GDI records after GetDC in an EMBED field", "Before " + Embed + " after\r", false,
       TwoHalvesDualEmfBytes(false)},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TTempDir Dir;
    WriteFileBytes(Dir / "link.doc", [&] {
      const std::string F = FileWithPicture(C.Text, PictureRecord(C.Emf, C.Stored));
      return std::vector<uint8_t>(F.begin(), F.end());
    }());
    TkvDocumentConverter Conv;
    ASSERT_TRUE(Conv.ConvertToFile(Dir / "link.doc", ".pdf", Dir.Path(), "ours", "").has_value());
    const std::string Pdf = Dir / "ours.pdf";
    const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), 50);
    ASSERT_FALSE(Page.Empty());
    // 2 x 1 inch: 100 x 50 pixels at 50 dpi, red on the left half, blue on the right.
    const auto Red = InkBox(Page, 255, 0, 0), Blue = InkBox(Page, 0, 0, 255);
    ASSERT_GE(Red[0], 0) << "the picture is not drawn";
    ASSERT_GE(Blue[0], 0) << "the picture's right half is not drawn";
    EXPECT_NEAR(Red[2] - Red[0], 50, 3);
    EXPECT_NEAR(Blue[2] - Blue[0], 50, 3);
    EXPECT_NEAR(Red[3] - Red[1], 50, 3);
    EXPECT_NEAR(Blue[0], Red[2] + 1, 2);
    EXPECT_NEAR(Blue[1], Red[1], 2);
    // In its line: after "Before", before "after".
    const auto Before = WordSpan(Pdf, "Before"), After = WordSpan(Pdf, "after");
    ASSERT_GE(Before.first, 0);
    ASSERT_GE(After.first, 0);
    const double Pt = 72.0 / 50;
    EXPECT_GE(Red[0] * Pt, Before.second - 1);
    EXPECT_LE((Blue[2] + 1) * Pt, After.first + 1);
  }
}

}  // namespace
}  // namespace vellumo::kvconv
