// Word's hidden text and the alternatives Word offers for a drawing, in small packages made
// here in Word's own XML and converted to PDF: runs hidden directly, by a character style, by
// a paragraph style and by the Normal style leave none of their words in the PDF while the
// words around them stay (a cell whose hidden duplicate would double it keeps one text); a
// group placed by a percentage of the page (inside alternate content, with and without its
// fallback offset) stands where the percentage puts it, with the body beside it as wide as
// LibreOffice makes it; a header logo whose picture is offered as a PDF page with a PNG
// fallback shows the PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DocxBuilder.h"
#include "DocxConvertSuite.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using docxtest::TDocx;
using namespace vellumo::testsupport;

constexpr int64_t Inch = 914400;

const std::string Letter =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
    "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>";

std::string TextRun(const std::string& Text, const std::string& Props = "") {
  return "<w:r><w:rPr>" + Props + "</w:rPr><w:t xml:space=\"preserve\">" + Text + "</w:t></w:r>";
}
std::string Para(const std::string& Inner, const std::string& Style = "") {
  return "<w:p>" +
         (Style.empty() ? std::string() : "<w:pPr><w:pStyle w:val=\"" + Style + "\"/></w:pPr>") +
         Inner + "</w:p>";
}

const std::string HidingStyles =
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
    "</w:style>"
    "<w:style w:type=\"character\" w:styleId=\"HidChar\"><w:name w:val=\"Hid Char\"/>"
    "<w:rPr><w:vanish/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"HidPara\"><w:name w:val=\"Hid Para\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:rPr><w:vanish/></w:rPr></w:style>";

// The Normal style itself hidden; a style based on it that shows its text again.
const std::string HiddenNormal =
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
    "<w:rPr><w:vanish/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Shown\"><w:name w:val=\"Shown\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:rPr><w:vanish w:val=\"0\"/></w:rPr></w:style>";

std::string Cell(const std::string& Paras) {
  return "<w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>" + Paras + "</w:tc>";
}

// How many times each word stands in the text.
std::map<std::string, int> WordCounts(const std::string& Text) {
  std::istringstream In(Text);
  std::map<std::string, int> R;
  for (std::string W; In >> W;) ++R[W];
  return R;
}

using DocxHiddenText = docxtest::TDocxConvertSuite;

TEST_F(DocxHiddenText, HiddenRunsLeaveNoWordsAndTheirNeighboursStay) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  struct TCase {
    const char* Name;
    std::string Styles, Body;
    std::vector<std::string> Shown, Hidden;
  };
  const std::string Table =
      "<w:tbl><w:tblPr><w:tblW w:w=\"8000\" w:type=\"dxa\"/></w:tblPr><w:tblGrid>"
      "<w:gridCol w:w=\"4000\"/><w:gridCol w:w=\"4000\"/></w:tblGrid><w:tr>" +
      Cell(Para(TextRun("Cellword")) + Para(TextRun("Cellword"), "HidPara")) +
      Cell(Para(TextRun("Hiddencell"), "HidPara")) + "</w:tr></w:tbl>";
  const std::vector<TCase> Cases = {
      {"direct",
       HidingStyles,
       Para(TextRun("Alpha ") + TextRun("Secretdirect ", "<w:vanish/>") + TextRun("Omega")),
       {"Alpha", "Omega"},
       {"Secretdirect"}},
      {"character-style",
       HidingStyles,
       Para(TextRun("Alpha ") + TextRun("Secretchar ", "<w:rStyle w:val=\"HidChar\"/>") +
            TextRun("Omega")),
       {"Alpha", "Omega"},
       {"Secretchar"}},
      // A run that states its text shown again shows it, whatever its style hides.
      {"paragraph-style",
       HidingStyles,
       Para(TextRun("Before")) +
           Para(TextRun("Secretpara ") + TextRun("Unhidden", "<w:vanish w:val=\"0\"/>"),
                "HidPara") +
           Para(TextRun("After")),
       {"Before", "Unhidden", "After"},
       {"Secretpara"}},
      {"normal-style",
       HiddenNormal,
       Para(TextRun("Secretnormal")) + Para(TextRun("Visiblestyled"), "Shown") +
           Para(TextRun("Visibledirect", "<w:vanish w:val=\"0\"/>")),
       {"Visiblestyled", "Visibledirect"},
       {"Secretnormal"}},
      {"table-cell",
       HidingStyles,
       Para(TextRun("Above")) + Table + Para(TextRun("Below")),
       {"Above", "Cellword", "Below"},
       {"Hiddencell"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDocx D;
    D.Styles = C.Styles;
    D.Body = C.Body + Letter + "</w:sectPr>";
    const std::string In = Dir / (std::string(C.Name) + ".docx");
    std::ofstream(In, std::ios::binary) << D.Build();
    TkvDocumentConverter Conv;
    ASSERT_TRUE(Conv.ConvertToFile(In, ".pdf", Dir.Path(), C.Name, ""));
    const std::string Pdf = Dir / (std::string(C.Name) + ".pdf");
    EXPECT_EQ(PdfPageCount(Pdf), 1);
    const std::string Text = Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(Pdf) + " -");
    const std::map<std::string, int> Words = WordCounts(Text);
    for (const std::string& W : C.Shown) {
      auto It = Words.find(W);
      EXPECT_EQ(It == Words.end() ? 0 : It->second, 1) << W << " in " << Text;
    }
    for (const std::string& W : C.Hidden) EXPECT_EQ(Words.count(W), 0u) << W << " in " << Text;
  }
}

// ---------------------------------------------------------------- a group placed by a share

const std::string GroupNs =
    " xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\""
    " xmlns:wp14=\"http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing\"";

std::string Xfrm(int64_t X, int64_t Y, int64_t CX, int64_t CY) {
  return "<a:xfrm><a:off x=\"" + std::to_string(X) + "\" y=\"" + std::to_string(Y) +
         "\"/><a:ext cx=\"" + std::to_string(CX) + "\" cy=\"" + std::to_string(CY) +
         "\"/></a:xfrm>";
}

// A résumé's side column: a group of 2 by 5 inches, one filled text box in it, placed 5.9 %
// of the page's width from its left edge (36 points on a Letter page) and one inch from its
// top; the text wraps on its right. The horizontal position stands in alternate content:
// the percentage as the choice, with or without the same place in EMU as the fallback.
TDocx SideGroupDocx(bool AFallback) {
  const std::string Box =
      "<wps:wsp><wps:cNvSpPr txBox=\"1\"/><wps:spPr>" + Xfrm(0, 0, 2 * Inch, 5 * Inch) +
      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val=\"C0C0FF\"/>"
      "</a:solidFill></wps:spPr><wps:txbx><w:txbxContent>" +
      Para(TextRun("Sidebar")) + "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp>";
  const std::string Group = "<wpg:wgp><wpg:cNvGrpSpPr/><wpg:grpSpPr>" +
                            Xfrm(0, 0, 2 * Inch, 5 * Inch) + "</wpg:grpSpPr>" + Box + "</wpg:wgp>";
  const std::string PositionH =
      "<mc:AlternateContent><mc:Choice Requires=\"wp14\"><wp:positionH relativeFrom=\"page\">"
      "<wp14:pctPosHOffset>5900</wp14:pctPosHOffset></wp:positionH></mc:Choice>" +
      std::string(AFallback ? "<mc:Fallback><wp:positionH relativeFrom=\"page\"><wp:posOffset>"
                              "458470</wp:posOffset></wp:positionH></mc:Fallback>"
                            : "") +
      "</mc:AlternateContent>";
  const std::string Anchor =
      "<w:r><w:drawing><wp:anchor" + GroupNs +
      " distT=\"0\" distB=\"0\" distL=\"114300\" distR=\"114300\" simplePos=\"0\" "
      "relativeHeight=\"5\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\">"
      "<wp:simplePos x=\"0\" y=\"0\"/>" +
      PositionH +
      "<wp:positionV relativeFrom=\"page\"><wp:posOffset>914400</wp:posOffset></wp:positionV>"
      "<wp:extent cx=\"" +
      std::to_string(2 * Inch) + "\" cy=\"" + std::to_string(5 * Inch) +
      "\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapSquare "
      "wrapText=\"bothSides\"/>"
      "<wp:docPr id=\"3\" name=\"Side\"/><wp:cNvGraphicFramePr/><a:graphic><a:graphicData "
      "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\">" +
      Group + "</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
  std::string Body;
  for (int I = 0; I < 6; ++I) {
    std::string Text;
    for (int K = 0; K < 12; ++K) Text += "word" + std::to_string(I * 12 + K) + " lorem ipsum ";
    Body += Para((I == 0 ? Anchor : std::string()) + TextRun(Text));
  }
  TDocx D;
  D.Body = Body + Letter + "</w:sectPr>";
  return D;
}

// The left edge of the widest run of non-white pixels in row Y (points) of a page rendered
// at 72 dpi that is filled with the side group's colour.
double GroupLeft(const TRaster& R, double Y) {
  const int Row = std::clamp(int(Y), 0, R.Height - 1);
  for (int X = 0; X < R.Width; ++X) {
    const size_t At = (size_t(Row) * R.Width + X) * 3;
    if (R.Rgb[At] == 0xC0 && R.Rgb[At + 1] == 0xC0 && R.Rgb[At + 2] == 0xFF) return X;
  }
  return -1;
}

// From the leftmost to the rightmost word of the body's lines beside the group (the
// words "wordN" of the first paragraph).
std::pair<double, double> BodyColumn(const std::string& Pdf) {
  double L = 1e9, R = 0;
  for (const TPageWord& W : PageWords(Pdf)) {
    if (W.YMin > 400 || W.Text == "Sidebar") continue;
    L = std::min(L, W.XMin);
    R = std::max(R, W.XMax);
  }
  return {L, R};
}

TEST_F(DocxHiddenText, GroupPlacedByAShareOfThePageStandsThereWithTheBodyBeside) {
  std::map<std::string, TDocx> Files = {{"share-fallback", SideGroupDocx(true)},
                                        {"share-alone", SideGroupDocx(false)}};
  auto C = docxtest::ConvertBesideLibreOffice(Files, {"pdftotext", "pdftoppm"});
  if (!C->Error.empty()) GTEST_SKIP() << C->Error;
  const auto [TheirL, TheirR] = BodyColumn(C->Theirs.at("share-fallback"));
  ASSERT_GT(TheirR - TheirL, 100);
  for (const auto& [Name, Pdf] : C->Ours) {
    SCOPED_TRACE(Name);
    const TRaster Page = RenderPage(Pdf, 1, C->Dir.Path(), 72);
    ASSERT_GT(Page.Width, 0);
    // The group's fill begins 36 points from the page's edge, white just before it.
    const double Left = GroupLeft(Page, 200);
    EXPECT_NEAR(Left, 36, 2);
    // The body stands beside it, as wide as LibreOffice sets it.
    const auto [L, R] = BodyColumn(Pdf);
    EXPECT_GT(L, Left + 144);
    EXPECT_NEAR(R - L, TheirR - TheirL, (TheirR - TheirL) * 0.05);
  }
  // LibreOffice puts the group there from the fallback (it reads no percentage: without the
  // fallback it sets the group at the page's edge): the fixture means what it says.
  const TRaster Theirs = RenderPage(C->Theirs.at("share-fallback"), 1, C->Dir.Path(), 72);
  EXPECT_NEAR(GroupLeft(Theirs, 200), 36, 2);
}

// ---------------------------------------------------------------- a logo offered twice

// An opaque 48 x 24 PNG, green.
std::string GreenPng() {
  if (!HaveTool("convert")) return {};
  return Capture(Tool("convert") +
                 " -size 48x24 xc:#00C000 -define png:exclude-chunks=date,time png:-");
}

// A one-page PDF (what Mac Word keeps as the picture of its first choice).
std::string PdfPicture() {
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 36] >>"});
}

// A header holding a logo of 1 by 0.5 inches in its line: inside the picture, the picture's
// fill is offered as alternate content (written with its own prefix) whose choice needs
// Mac drawing and names a PDF, its fallback a PNG.
TDocx LogoDocx(const std::string& Png) {
  auto Fill = [](const std::string& Id) {
    return "<pic:blipFill><a:blip r:embed=\"" + Id +
           "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>";
  };
  const std::string Picture =
      "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"logo\"/><pic:cNvPicPr/></pic:nvPicPr>"
      "<ve:AlternateContent xmlns:ve=\"http://schemas.openxmlformats.org/markup-compatibility/"
      "2006\"><ve:Choice xmlns:ma=\"http://schemas.microsoft.com/office/mac/drawingml/2008/main\""
      " Requires=\"ma\">" +
      Fill("rIdPdf") + "</ve:Choice><ve:Fallback>" + Fill("rIdPng") +
      "</ve:Fallback></ve:AlternateContent><pic:spPr>" + Xfrm(0, 0, Inch, Inch / 2) +
      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>";
  const std::string Drawing =
      "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent "
      "cx=\"914400\" cy=\"457200\"/><wp:docPr id=\"1\" name=\"logo\"/><a:graphic><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">" +
      Picture + "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
  TDocx D;
  D.Parts = {{"rIdH", "header", "header1.xml",
              "<w:hdr " + docxtest::W + ">" + Para(Drawing) + "</w:hdr>"}};
  const std::string Image = docxrel::Base + "/officeDocument/2006/relationships/image";
  D.PartRels = {{"word/_rels/header1.xml.rels",
                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                 "relationships\"><Relationship Id=\"rIdPdf\" Type=\"" +
                     Image + "\" Target=\"media/logo.pdf\"/><Relationship Id=\"rIdPng\" Type=\"" +
                     Image + "\" Target=\"media/logo.png\"/></Relationships>"}};
  D.Media = {{"word/media/logo.pdf", PdfPicture()}, {"word/media/logo.png", Png}};
  D.Body = Para(TextRun("Letter body")) + Letter +
           "<w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>";
  return D;
}

TEST_F(DocxHiddenText, HeaderLogoOfferedAsPdfShowsItsPngFallback) {
  if (!HaveTool("pdfimages") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  const std::string Png = GreenPng();
  if (Png.empty()) GTEST_SKIP() << "ImageMagick missing";
  std::ofstream(Dir / "logo.docx", std::ios::binary) << LogoDocx(Png).Build();
  TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(Dir / "logo.docx", ".pdf", Dir.Path(), "logo", ""));
  const std::string Pdf = Dir / "logo.pdf";
  // pdfimages lists the picture: one image of the PNG's 48 x 24 pixels.
  const std::string List = Capture(Tool("pdfimages") + " -list " + Quote(Pdf));
  EXPECT_NE(List.find("    48    24 "), std::string::npos) << List;
  // Drawn in the header's line (half an inch from the top, one inch from the left, 72 by
  // 36 points): green inside, white just outside it.
  const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), 72);
  ASSERT_GT(Page.Width, 0);
  const auto Green = docxtest::Pixel(Page, 108, 54);
  EXPECT_LT(Green[0], 60);
  EXPECT_GT(Green[1], 150);
  EXPECT_LT(Green[2], 60);
  for (auto [X, Y] : {std::pair{66.0, 54.0}, std::pair{150.0, 54.0}, std::pair{108.0, 30.0}}) {
    const auto P = docxtest::Pixel(Page, X, Y);
    EXPECT_GT(P[0] + P[1] + P[2], 700) << X << "," << Y;
  }
}

}  // namespace
}  // namespace vellumo::kvconv
