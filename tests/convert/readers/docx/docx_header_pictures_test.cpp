// A header that holds the same pictures several times, on every page of a document, as a
// letterhead's logo stands: converted to PDF through the framework's converter (whose save
// makes every drawing an image of its own and writes pages as they end). Every drawing on
// every page shows its picture at its place, with white just outside the row: an opaque
// PNG, a PNG with a clear half and a JPEG, each drawn three times in the header's line, in
// turn. A header holding one large picture a hundred times converts within the bounds of a
// hostile file (the picture is decoded twice and coded once for the whole document).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "DocxConvertSuite.h"
#include "convert/export/kvmPDFEngine.h"
#include "convert/readers/resource_bounds.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;

std::string PngOf(const TBitmap& B) {
  TPngImage Png;
  Png.AssignWithAlpha(B);
  TMemoryStream S;
  Png.SaveToStream(S);
  return S.DataString();
}

// 40 x 20 pixels: red on the left half, blue (opaque) or clear (with alpha) on the right.
std::string HalvesPng(bool ClearRight) {
  TBitmap B(40, 20, pf32bit);
  for (int Y = 0; Y < 20; ++Y) {
    uint8_t* Row = B.ScanLine(Y);
    for (int X = 0; X < 40; ++X) {
      const bool Left = X < 20;
      Row[X * 4] = Left ? 0 : 255;      // blue
      Row[X * 4 + 1] = 0;               // green
      Row[X * 4 + 2] = Left ? 255 : 0;  // red
      Row[X * 4 + 3] = Left || !ClearRight ? 255 : 0;
    }
  }
  return PngOf(B);
}

std::string GreenJpeg() {
  TBitmap B(16, 16, pf24bit);
  B.Canvas().FillColorRect(TRect(0, 0, 16, 16), TColor(0x00FF00));
  TJPEGImage J;
  J.Assign(B);
  const std::vector<uint8_t>& D = J.GetData();
  return std::string(D.begin(), D.end());
}

// An inline picture of 36 x 18 points showing the image of relationship Id.
std::string Inline(int N, const std::string& Id) {
  const std::string No = std::to_string(N);
  return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
         "<wp:extent cx=\"457200\" cy=\"228600\"/><wp:docPr id=\"" + No + "\" name=\"P" + No +
         "\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/"
         "2006/picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + No + "\" name=\"p" + No +
         "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + Id +
         "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off "
         "x=\"0\" y=\"0\"/><a:ext cx=\"457200\" cy=\"228600\"/></a:xfrm><a:prstGeom "
         "prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
         "</a:graphic></wp:inline></w:drawing></w:r>";
}

constexpr int kPages = 4;

// Pages pages, each a line of text, under a header holding Drawings pictures whose
// relationships are Ids[I % Ids.size()] (the images themselves go to D.Media).
TDocx Letterhead(int Pages, int Drawings, const std::vector<std::string>& Ids) {
  TDocx D;
  std::string Row;
  for (int I = 0; I < Drawings; ++I) Row += Inline(I + 1, Ids[size_t(I) % Ids.size()]);
  D.Parts.push_back({"rIdH1", "header", "header1.xml",
                     "<w:hdr " + docxtest::W + "><w:p>" + Row + "</w:p></w:hdr>"});
  const std::string Image = kvconv::docxrel::Base + "/officeDocument/2006/relationships/image";
  std::string Rels;
  for (const std::string& Id : Ids)
    Rels += "<Relationship Id=\"" + Id + "\" Type=\"" + Image + "\" Target=\"media/" + Id + "\"/>";
  D.PartRels["word/_rels/header1.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
      Rels + "</Relationships>";
  for (int P = 0; P < Pages; ++P) {
    D.Body += "<w:p><w:r><w:t>Page " + std::to_string(P + 1) + "</w:t></w:r>";
    if (P + 1 < Pages) D.Body += "<w:r><w:br w:type=\"page\"/></w:r>";
    D.Body += "</w:p>";
  }
  D.Body +=
      "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/><w:pgSz w:w=\"12240\" "
      "w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
      "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";
  return D;
}

using DocxHeaderPictures = docxtest::TDocxConvertSuite;

TEST_F(DocxHeaderPictures, EveryDrawingOfAHeaderPictureShowsOnEveryPage) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdfimages")) GTEST_SKIP() << "poppler-utils missing";
  kvmexport::RegisterPDFWritingEngine();
  TDocx D = Letterhead(kPages, 9, {"opaque.png", "alpha.png", "green.jpeg"});
  D.Media["word/media/opaque.png"] = HalvesPng(false);
  D.Media["word/media/alpha.png"] = HalvesPng(true);
  D.Media["word/media/green.jpeg"] = GreenJpeg();
  std::ofstream(Dir / "letterhead.docx", std::ios::binary) << D.Build();
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(Dir / "letterhead.docx", ".pdf", Dir.Path(), "letterhead", ""));
  const std::string Pdf = Dir / "letterhead.pdf";
  ASSERT_EQ(PdfPageCount(Pdf), kPages);
  // Rendered at 72 dpi: a pixel a point. The pictures stand in a row from the left margin
  // (72 points), 36 points each.
  auto Rgb = [](const TRaster& R, int X, int Y) {
    const size_t At = (size_t(Y) * R.Width + X) * 3;
    return uint32_t(R.Rgb[At]) << 16 | uint32_t(R.Rgb[At + 1]) << 8 | R.Rgb[At + 2];
  };
  auto Near = [](uint32_t A, uint32_t B) {
    for (int S : {0, 8, 16})
      if (std::abs(int((A >> S) & 0xFF) - int((B >> S) & 0xFF)) > 48) return false;
    return true;
  };
  struct TPicture {
    uint32_t Left, Right;  // colours at a quarter and three quarters across
  };
  const TPicture Shown[] = {{0xFF0000, 0x0000FF}, {0xFF0000, 0xFFFFFF}, {0x00FF00, 0x00FF00}};
  for (int P = 1; P <= kPages; ++P) {
    SCOPED_TRACE("page " + std::to_string(P));
    const TRaster R = RenderPage(Pdf, P, Dir.Path(), 72);
    ASSERT_FALSE(R.Empty());
    // The row's top and bottom: where the first picture's red runs down its left quarter.
    int Top = -1, Bottom = -1;
    for (int Y = 0; Y < 200; ++Y)
      if (Near(Rgb(R, 72 + 9, Y), 0xFF0000)) {
        if (Top < 0) Top = Y;
        Bottom = Y;
      }
    ASSERT_GE(Top, 20) << "the header's first picture";
    EXPECT_NEAR(Bottom - Top + 1, 18, 2);
    const int Mid = (Top + Bottom) / 2;
    for (int I = 0; I < 9; ++I) {
      SCOPED_TRACE("drawing " + std::to_string(I + 1));
      const int X = 72 + 36 * I;
      const TPicture& Q = Shown[I % 3];
      EXPECT_TRUE(Near(Rgb(R, X + 9, Mid), Q.Left)) << std::hex << Rgb(R, X + 9, Mid);
      EXPECT_TRUE(Near(Rgb(R, X + 27, Mid), Q.Right)) << std::hex << Rgb(R, X + 27, Mid);
      EXPECT_TRUE(Near(Rgb(R, X + 9, Top - 3), 0xFFFFFF));
      EXPECT_TRUE(Near(Rgb(R, X + 9, Bottom + 3), 0xFFFFFF));
    }
    EXPECT_TRUE(Near(Rgb(R, 72 - 3, Mid), 0xFFFFFF));
    EXPECT_TRUE(Near(Rgb(R, 72 + 36 * 9 + 3, Mid), 0xFFFFFF));
  }
  // The save makes every drawing an image of its own.
  const std::string List = Shell(Tool("pdfimages") + " -list " + Quote(Pdf));
  std::istringstream In(List);
  int Images = 0;
  for (std::string Line; std::getline(In, Line);) {
    std::istringstream Row(Line);
    std::string Page, Num, Type;
    Row >> Page >> Num >> Type;
    Images += Type == "image";
  }
  EXPECT_EQ(Images, 9 * kPages) << List;
}

TEST_F(DocxHeaderPictures, AHeaderHoldingItsPictureAHundredTimesIsBounded) {
  kvmexport::RegisterPDFWritingEngine();
  // 200 x 150 pixels of noise: slow to decode and to code, large once coded.
  TBitmap Noise(200, 150, pf32bit);
  std::mt19937 Rng(93);
  for (int Y = 0; Y < 150; ++Y) {
    uint8_t* Row = Noise.ScanLine(Y);
    for (int X = 0; X < 200 * 4; ++X) Row[X] = (X & 3) == 3 ? 255 : uint8_t(Rng());
  }
  constexpr int kManyPages = 3;
  TDocx D = Letterhead(kManyPages, 100, {"noise.png"});
  D.Media["word/media/noise.png"] = PngOf(Noise);
  std::ofstream(Dir / "hundred.docx", std::ios::binary) << D.Build();
  testdoc::WithinHostileBounds("a header holding its picture a hundred times", [&] {
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(Dir / "hundred.docx", ".pdf", Dir.Path(), "hundred", ""));
  });
  EXPECT_EQ(PdfPageCount(Dir / "hundred.pdf"), kManyPages);
}

// A header that is a table of one row of Rule ("exact" or "atLeast") 9 points high: the
// first cell holds the red and blue picture (18 points high), the second "Folio" and a PAGE
// field; over two pages.
TDocx HeaderRow(const std::string& Rule) {
  TDocx D = Letterhead(2, 0, {"opaque.png"});
  const std::string Field =
      "<w:r><w:t xml:space=\"preserve\">Folio </w:t></w:r><w:r><w:fldChar "
      "w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r><w:r>"
      "<w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar "
      "w:fldCharType=\"end\"/></w:r>";
  const std::string Cell = "<w:tc><w:tcPr><w:tcW w:w=\"2880\" w:type=\"dxa\"/></w:tcPr><w:p>";
  std::get<3>(D.Parts[0]) =
      "<w:hdr " + docxtest::W + "><w:tbl><w:tblPr><w:tblW w:w=\"5760\" w:type=\"dxa\"/>"
      "</w:tblPr><w:tblGrid><w:gridCol w:w=\"2880\"/><w:gridCol w:w=\"2880\"/></w:tblGrid>"
      "<w:tr><w:trPr><w:trHeight w:val=\"180\" w:hRule=\"" + Rule + "\"/></w:trPr>" + Cell +
      Inline(1, "opaque.png") + "</w:p></w:tc>" + Cell + Field + "</w:p></w:tc></w:tr></w:tbl>"
      "<w:p/></w:hdr>";
  D.Media["word/media/opaque.png"] = HalvesPng(false);
  return D;
}

// A row of exact height cuts the picture taller than itself at its foot; a row of at least
// that height shows it whole. Either way the PAGE field in the row's cell shows the number
// of the page it is drawn on.
TEST_F(DocxHeaderPictures, AnExactHeaderRowCutsItsPictureAndItsCellShowsEachPagesNumber) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  kvmexport::RegisterPDFWritingEngine();
  const struct {
    const char* Rule;
    int Shown;  // points of the picture's height drawn
  } Cases[] = {{"exact", 9}, {"atLeast", 18}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Rule);
    const std::string Name = std::string("row-") + C.Rule;
    std::ofstream(Dir / (Name + ".docx"), std::ios::binary) << HeaderRow(C.Rule).Build();
    TkvDocumentConverter Conv;
    ASSERT_TRUE(Conv.ConvertToFile(Dir / (Name + ".docx"), ".pdf", Dir.Path(), Name, ""));
    const std::string Pdf = Dir / (Name + ".pdf");
    ASSERT_EQ(PdfPageCount(Pdf), 2);
    for (int P = 1; P <= 2; ++P) {
      SCOPED_TRACE("page " + std::to_string(P));
      // Rendered at 72 dpi, a pixel a point: the rows of the top of the page holding red.
      const TRaster R = RenderPage(Pdf, P, Dir.Path(), 72);
      ASSERT_FALSE(R.Empty());
      int Top = -1, Bottom = -1;
      for (int Y = 0; Y < std::min(R.Height, 200); ++Y)
        for (int X = 0; X < R.Width; ++X) {
          const uint8_t* Px = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
          if (Px[0] > 200 && Px[1] < 60 && Px[2] < 60) {
            if (Top < 0) Top = Y;
            Bottom = Y;
            break;
          }
        }
      ASSERT_GE(Top, 0) << "the picture is not drawn";
      EXPECT_NEAR(Bottom - Top + 1, C.Shown, 1);
      const std::string Text = Shell(Tool("pdftotext") + " -f " + std::to_string(P) + " -l " +
                                     std::to_string(P) + " " + Quote(Pdf) + " -");
      EXPECT_NE(Text.find("Folio " + std::to_string(P)), std::string::npos) << Text;
    }
  }
}

}  // namespace
}  // namespace vellumo::kvconv
