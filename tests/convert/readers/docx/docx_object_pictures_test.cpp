// Pictures and objects as Word writes them in DOCX, converted by us and by LibreOffice and
// judged by what the pages show:
// - a PNG after a metafile keeps the size its extent gives (nothing of the metafile's
//   mapping goes on to the next picture);
// - the EMF+ dual preview of an embedded document is drawn (both its EMF+ drawing records
//   with their GDI rendition, and the GDI records Word puts after an EMF+ GetDC);
// - a header logo in alternate content whose prefix is not "mc" is drawn, the fallback
//   taken where the choice's picture is a PDF;
// - a VML text box without a width takes its text's width.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DocxConvertSuite.h"
#include "convert/export/kvmPDFEngine.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/GdiPlus.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;

const std::string kStyles =
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" "
    "w:hAnsi=\"Liberation Serif\"/><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/>"
    "</w:pPr></w:pPrDefault></w:docDefaults>";

const std::string kSection =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
    "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"
    "</w:sectPr>";

std::string Bytes(const TMetafile& M) { return std::string(M.Data().begin(), M.Data().end()); }

// An EMF whose frame is 1920 x 960 pixels, green: a metafile of fine units, shown much
// smaller than its own size.
std::string FineGreenEmf() {
  TMetafile M;
  M.SetWidth(1920);
  M.SetHeight(960);
  {
    TMetafileCanvas C(M);
    C.Brush().SetColor(TColor(0x00A000));
    C.FillRect(Rect(0, 0, 1920, 960));
  }
  return Bytes(M);
}

// A PNG of 160 x 120 magenta pixels without a resolution of its own.
std::string MagentaPng() {
  TBitmap B(160, 120, pf24bit);
  B.Canvas().FillColorRect(Rect(0, 0, 160, 120), TColor(0xFF00FF));
  TMemoryStream S;
  TPngImage::SaveBitmapToStream(B, S);
  return S.DataString();
}

// An EMF+ dual picture of 200 x 100 pixels drawn by EMF+ records (a blue rectangle) with its
// GDI rendition, as Word writes the preview of an embedded document.
std::string DualPlusEmf() {
  TMetafile M;
  M.SetWidth(200);
  M.SetHeight(100);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusDual);
    TGPSolidBrush Blue(MakeColor(255, 0, 0, 255));
    G.FillRectangle(Blue, 0.f, 0.f, 200.f, 100.f);
    G.Close();
  }
  return Bytes(M);
}

// A dual picture whose EMF+ part is only its header and a GetDC record: the GDI records
// after it (a red rectangle) are the picture.
std::string GetDcEmf() {
  TMetafile M;
  M.SetWidth(200);
  M.SetHeight(100);
  {
    TMetafileCanvas C(M);
    std::string Plus = "EMF+";
    auto Put16 = [&](uint16_t V) { Plus.append(reinterpret_cast<const char*>(&V), 2); };
    auto Put32 = [&](uint32_t V) { Plus.append(reinterpret_cast<const char*>(&V), 4); };
    Put16(0x4001);  // header, dual
    Put16(1);
    Put32(28);
    Put32(16);
    Put32(0xDBC01002);
    Put32(1);
    Put32(96);
    Put32(96);
    Put16(0x4004);  // GetDC
    Put16(0);
    Put32(12);
    Put32(0);
    C.Comment(Plus.data(), uint32_t(Plus.size()));
    C.Brush().SetColor(clRed);
    C.FillRect(Rect(0, 0, 200, 100));
  }
  return Bytes(M);
}

std::string MinimalPdf() {
  return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 "
         "R]/Count 1>>endobj\n3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>endobj\n"
         "trailer<</Root 1 0 R>>\n%%EOF\n";
}

std::string ImageRel(const std::string& Id, const std::string& Target) {
  return "<Relationship Id=\"" + Id + "\" Type=\"" + kvconv::docxrel::Base +
         "/officeDocument/2006/relationships/image\" Target=\"" + Target + "\"/>";
}

// A PNG, then the fine EMF, then the same PNG again, each in a paragraph of its own.
TDocx PictureAfterMetafile() {
  TDocx D;
  D.Styles = kStyles;
  D.Parts.push_back({"rIdB", "image", "media/before.png", MagentaPng()});
  D.Parts.push_back({"rIdE", "image", "media/fine.emf", FineGreenEmf()});
  D.Parts.push_back({"rIdA", "image", "media/after.png", MagentaPng()});
  D.Body = "<w:p>" + docxtest::InlinePicture("rIdB", 144, 108, 1) + "</w:p><w:p>" +
           docxtest::InlinePicture("rIdE", 144, 72, 2) + "</w:p><w:p>" +
           docxtest::InlinePicture("rIdA", 144, 108, 3) + "</w:p>" + kSection;
  return D;
}

// An embedded Word document shown by its EMF preview, as Word writes the object.
std::string Object(const std::string& PictureId, const std::string& ObjectId, int N) {
  const std::string No = std::to_string(N);
  return "<w:p><w:r><w:t xml:space=\"preserve\">Object " + No +
         ": </w:t></w:r><w:r><w:object xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
         "w:dxaOrig=\"3000\" w:dyaOrig=\"1500\"><v:shape id=\"_x0000_i10" + No +
         "\" type=\"#_x0000_t75\" style=\"width:150pt;height:75pt\" o:ole=\"\"><v:imagedata "
         "r:id=\"" + PictureId + "\" o:title=\"\"/></v:shape><o:OLEObject Type=\"Embed\" "
         "ProgID=\"Word.Document.12\" ShapeID=\"_x0000_i10" + No +
         "\" DrawAspect=\"Content\" ObjectID=\"_14000000" + No + "\" r:id=\"" + ObjectId +
         "\"/></w:object></w:r></w:p>";
}

TDocx ObjectPreviews() {
  TDocx D;
  D.Styles = kStyles;
  const std::string Package =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/package";
  D.Parts.push_back({"rIdD", "image", "media/dual.emf", DualPlusEmf()});
  D.Parts.push_back({"rIdG", "image", "media/getdc.emf", GetDcEmf()});
  D.Parts.push_back({"rIdO1", Package, "embeddings/doc1.docx", "PK"});
  D.Parts.push_back({"rIdO2", Package, "embeddings/doc2.docx", "PK"});
  D.Body = Object("rIdD", "rIdO1", 1) + "<w:p/>" + Object("rIdG", "rIdO2", 2) + kSection;
  return D;
}

// A header logo in alternate content under the prefix "ve": its choice a DrawingML picture
// (a PNG, or a PDF page the drawing cannot show), its fallback a VML picture (a PNG).
TDocx HeaderLogo(bool AChoiceIsPdf) {
  TDocx D;
  D.Styles = kStyles;
  const std::string Ve = "http://schemas.openxmlformats.org/markup-compatibility/2006";
  const std::string Choice =
      "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent "
      "cx=\"1828800\" cy=\"914400\"/><wp:docPr id=\"9\" name=\"Logo\"/><a:graphic><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr>"
      "<pic:cNvPr id=\"9\" name=\"Logo\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip "
      "r:embed=\"rIdL1\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>"
      "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"1828800\" cy=\"914400\"/></a:xfrm><a:prstGeom "
      "prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
      "</wp:inline></w:drawing>";
  const std::string Fallback =
      "<w:pict><v:shape id=\"Logo2\" style=\"width:144pt;height:72pt\"><v:imagedata "
      "r:id=\"rIdL2\"/></v:shape></w:pict>";
  D.Parts.push_back(
      {"rIdH1", "header", "header1.xml",
       "<w:hdr " + docxtest::W + " xmlns:ve=\"" + Ve +
           "\" ve:Ignorable=\"\"><w:p><w:r><ve:AlternateContent><ve:Choice Requires=\"wps\">" +
           Choice + "</ve:Choice><ve:Fallback>" + Fallback +
           "</ve:Fallback></ve:AlternateContent></w:r></w:p></w:hdr>"});
  D.PartRels["word/_rels/header1.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
      ImageRel("rIdL1", AChoiceIsPdf ? "media/logo.pdf" : "media/logo1.png") +
      ImageRel("rIdL2", "media/logo2.png") + "</Relationships>";
  if (AChoiceIsPdf)
    D.Media["word/media/logo.pdf"] = MinimalPdf();
  else
    D.Media["word/media/logo1.png"] = MagentaPng();
  D.Media["word/media/logo2.png"] = MagentaPng();
  D.Body = "<w:p><w:r><w:t>Body text.</w:t></w:r></w:p>"
           "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/><w:pgSz "
           "w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"2880\" w:right=\"1440\" "
           "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
           "w:gutter=\"0\"/></w:sectPr>";
  return D;
}

// A VML text box placed on the page whose style gives no width (nor height).
TDocx WidthlessTextBox() {
  TDocx D;
  D.Styles = kStyles;
  D.Body =
      "<w:p><w:r><w:t>Before the box.</w:t></w:r></w:p><w:p><w:r><w:pict><v:shapetype "
      "id=\"_x0000_t202\" coordsize=\"21600,21600\" path=\"m,l,21600r21600,l21600,xe\"/>"
      "<v:shape id=\"Box1\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:0;"
      "margin-top:100pt;z-index:1;mso-position-horizontal-relative:margin;"
      "mso-position-vertical-relative:margin\" stroked=\"f\"><v:textbox><w:txbxContent><w:p>"
      "<w:r><w:t>Boxed words stand in one line</w:t></w:r></w:p></w:txbxContent></v:textbox>"
      "</v:shape></w:pict></w:r></w:p>" +
      kSection;
  return D;
}

using TConverted = docxtest::TDocxBesideLibreOffice;

const TConverted& Converted() {
  static const std::unique_ptr<TConverted> C = [] {
    kvmexport::RegisterPDFWritingEngine();
    return docxtest::ConvertBesideLibreOffice({{"leak", PictureAfterMetafile()},
                                               {"objects", ObjectPreviews()},
                                               {"logo", HeaderLogo(false)},
                                               {"logopdf", HeaderLogo(true)},
                                               {"widthless", WidthlessTextBox()}},
                                              {"pdftotext", "pdftoppm"});
  }();
  return *C;
}

#define NEED_FIXTURES()              \
  const TConverted& C = Converted(); \
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;

constexpr int kDpi = 96;

// The boxes (pixels at kDpi, right and bottom exclusive) of the runs of rows holding a
// colour near Colour, from the top of the page down.
std::vector<std::array<int, 4>> ColourBoxes(const TRaster& R, std::array<int, 3> Colour) {
  std::vector<std::array<int, 4>> Boxes;
  bool In = false;
  for (int Y = 0; Y < R.Height; ++Y) {
    int L = R.Width, Rt = -1;
    for (int X = 0; X < R.Width; ++X) {
      const size_t At = (size_t(Y) * R.Width + X) * 3;
      if (std::abs(R.Rgb[At] - Colour[0]) < 40 && std::abs(R.Rgb[At + 1] - Colour[1]) < 40 &&
          std::abs(R.Rgb[At + 2] - Colour[2]) < 40) {
        L = std::min(L, X);
        Rt = X + 1;
      }
    }
    if (Rt < 0) {
      In = false;
      continue;
    }
    if (!In) Boxes.push_back({L, Y, Rt, Y + 1});
    In = true;
    auto& B = Boxes.back();
    B[0] = std::min(B[0], L);
    B[2] = std::max(B[2], Rt);
    B[3] = Y + 1;
  }
  return Boxes;
}

TEST(DocxObjectPictures, APictureAfterAMetafileKeepsItsExtent) {
  NEED_FIXTURES();
  const TRaster O = RenderPage(C.Ours.at("leak"), 1, C.Dir.Path(), kDpi);
  const TRaster T = RenderPage(C.Theirs.at("leak"), 1, C.Dir.Path(), kDpi);
  ASSERT_FALSE(O.Empty());
  ASSERT_FALSE(T.Empty());
  const auto BO = ColourBoxes(O, {255, 0, 255}), BT = ColourBoxes(T, {255, 0, 255});
  ASSERT_EQ(BT.size(), 2u) << "LibreOffice shows both pictures";
  ASSERT_EQ(BO.size(), 2u) << "both pictures are drawn";
  for (size_t K = 0; K < 2; ++K) {
    SCOPED_TRACE(K == 0 ? "before the metafile" : "after the metafile");
    const double WO = BO[K][2] - BO[K][0], HO = BO[K][3] - BO[K][1];
    const double WT = BT[K][2] - BT[K][0], HT = BT[K][3] - BT[K][1];
    // 2 by 1.5 inches.
    EXPECT_NEAR(WT, 192, 4);
    EXPECT_NEAR(WO, WT, WT * 0.02);
    EXPECT_NEAR(HO, HT, HT * 0.02);
  }
  // The metafile between them at its extent too.
  const auto GO = ColourBoxes(O, {0, 160, 0});
  ASSERT_EQ(GO.size(), 1u);
  EXPECT_NEAR(GO[0][2] - GO[0][0], 192, 4);
  EXPECT_NEAR(GO[0][3] - GO[0][1], 96, 4);
}

TEST(DocxObjectPictures, TheEmfPlusPreviewsOfEmbeddedDocumentsAreDrawn) {
  NEED_FIXTURES();
  const TRaster O = RenderPage(C.Ours.at("objects"), 1, C.Dir.Path(), kDpi);
  const TRaster T = RenderPage(C.Theirs.at("objects"), 1, C.Dir.Path(), kDpi);
  ASSERT_FALSE(O.Empty());
  ASSERT_FALSE(T.Empty());
  // The EMF+ picture blue, the GetDC one red; each 150 x 75 points (200 x 100 pixels).
  for (const auto& [Name, Colour] : std::vector<std::pair<std::string, std::array<int, 3>>>{
           {"EMF+ records", {0, 0, 255}}, {"GDI records after GetDC", {255, 0, 0}}}) {
    SCOPED_TRACE(Name);
    const auto BT = ColourBoxes(T, Colour), BO = ColourBoxes(O, Colour);
    ASSERT_EQ(BT.size(), 1u) << "LibreOffice draws the preview";
    ASSERT_EQ(BO.size(), 1u) << "the preview is drawn";
    EXPECT_NEAR(BO[0][2] - BO[0][0], BT[0][2] - BT[0][0], 4);
    EXPECT_NEAR(BO[0][3] - BO[0][1], BT[0][3] - BT[0][1], 4);
    EXPECT_NEAR(BO[0][0], BT[0][0], 6);
    EXPECT_NEAR(BO[0][1], BT[0][1], 6);
  }
}

TEST(DocxObjectPictures, AHeaderLogoUnderAnotherPrefixIsDrawn) {
  NEED_FIXTURES();
  // LibreOffice draws the logo whose choice is a PNG; where the choice is a PDF page it draws
  // nothing, and the fallback is the same PNG at the same place.
  const TRaster T = RenderPage(C.Theirs.at("logo"), 1, C.Dir.Path(), kDpi);
  ASSERT_FALSE(T.Empty());
  const auto BT = ColourBoxes(T, {255, 0, 255});
  ASSERT_EQ(BT.size(), 1u) << "LibreOffice draws the logo";
  for (const char* Name : {"logo", "logopdf"}) {
    SCOPED_TRACE(Name);
    const TRaster O = RenderPage(C.Ours.at(Name), 1, C.Dir.Path(), kDpi);
    ASSERT_FALSE(O.Empty());
    const auto BO = ColourBoxes(O, {255, 0, 255});
    ASSERT_EQ(BO.size(), 1u) << "the logo is drawn";
    // 2 by 1 inches, at the header's place.
    EXPECT_NEAR(BO[0][2] - BO[0][0], BT[0][2] - BT[0][0], 4);
    EXPECT_NEAR(BO[0][3] - BO[0][1], BT[0][3] - BT[0][1], 4);
    EXPECT_NEAR(BO[0][0], BT[0][0], 6);
    EXPECT_NEAR(BO[0][1], BT[0][1], 6);
  }
}

TEST(DocxObjectPictures, ATextBoxWithoutAWidthTakesItsTextsWidth) {
  NEED_FIXTURES();
  // LibreOffice drops such a box; Word sets its text in one line, the box as wide as it.
  const auto WO = PageWords(C.Ours.at("widthless"));
  const TPageWord* First = FindWord(WO, "Boxed");
  ASSERT_TRUE(First) << "the box's text is drawn";
  // At the margin, 100 points below the paragraph that holds the anchor (past the first).
  EXPECT_NEAR(First->XMin, 72 + 7.5, 4);
  EXPECT_GT(First->YMin, 72 + 100);
  double Right = First->XMax;
  for (const char* Word : {"words", "stand", "in", "one", "line"}) {
    SCOPED_TRACE(Word);
    const TPageWord* O = FindWord(WO, Word);
    ASSERT_TRUE(O);
    EXPECT_NEAR(O->YMin, First->YMin, 1.0) << "on the first word's line";
    EXPECT_GT(O->XMin, Right);
    Right = O->XMax;
  }
  // The body's own line keeps its place above.
  const TPageWord* Before = FindWord(WO, "Before");
  ASSERT_TRUE(Before);
  EXPECT_NEAR(Before->YMin, 72, 4);
}

}  // namespace
}  // namespace vellumo::kvconv
