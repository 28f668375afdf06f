// Drawings Word writes that hold text and pictures, each in a small package made here and
// converted to PDF by us and by LibreOffice: VML text boxes (floating, in the line, an
// oval, a box aligned right), a drawing group with two text boxes and a picture, a text
// box holding a picture inside alternate content, alternate content whose first choice
// cannot be drawn, a chart's room, and packages that name the WordprocessingML namespace
// by another prefix or by its Strict name. Words are found by pdftotext -bbox, fills and
// pictures by probing rendered pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "DocxBuilder.h"
#include "DocxConvertSuite.h"
#include "DocxParsed.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using docxtest::TDocx;
using namespace vellumo::testsupport;

const std::string Ns =
    " xmlns:wpg=\"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup\""
    " xmlns:w10=\"urn:schemas-microsoft-com:office:word\""
    " xmlns:o=\"urn:schemas-microsoft-com:office:office\""
    " xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"";

const std::string Page =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
    "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>";

std::string Run(const std::string& Text) {
  return "<w:r><w:rPr><w:rFonts w:ascii=\"Liberation Sans\" w:hAnsi=\"Liberation Sans\"/>"
         "<w:sz w:val=\"22\"/></w:rPr><w:t xml:space=\"preserve\">" +
         Text + "</w:t></w:r>";
}
std::string Para(const std::string& Inner) {
  return "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr>" + Inner + "</w:p>";
}

std::string InRun(const std::string& Inner) { return "<w:r>" + Inner + "</w:r>"; }

// A VML shape of kind Kind ("shape", "rect", "oval", "roundrect") holding Text, and the
// same alone in a picture element.
std::string VmlShape(const std::string& Kind, const std::string& Style, const std::string& Attrs,
                     const std::string& Text) {
  return "<v:" + Kind + " style=\"" + Style + "\" " + Attrs +
         "><v:textbox inset=\"7.2pt,3.6pt,7.2pt,3.6pt\"><w:txbxContent>" + Para(Run(Text)) +
         "</w:txbxContent></v:textbox></v:" + Kind + ">";
}
std::string Vml(const std::string& Kind, const std::string& Style, const std::string& Attrs,
                const std::string& Text) {
  return "<w:pict" + Ns + ">" + VmlShape(Kind, Style, Attrs, Text) + "</w:pict>";
}

std::string Xfrm(int64_t X, int64_t Y, int64_t CX, int64_t CY) {
  return "<a:xfrm><a:off x=\"" + std::to_string(X) + "\" y=\"" + std::to_string(Y) +
         "\"/><a:ext cx=\"" + std::to_string(CX) + "\" cy=\"" + std::to_string(CY) +
         "\"/></a:xfrm>";
}

std::string Wsp(int64_t X, int64_t Y, int64_t CX, int64_t CY, const std::string& Fill,
                const std::string& Text) {
  return "<wps:wsp><wps:cNvSpPr txBox=\"1\"/><wps:spPr>" + Xfrm(X, Y, CX, CY) +
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val=\"" + Fill +
         "\"/></a:solidFill></wps:spPr><wps:txbx><w:txbxContent>" + Para(Run(Text)) +
         "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp>";
}

std::string Pic(const std::string& Id, const std::string& Xf) {
  return "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"9\" name=\"p\"/><pic:cNvPicPr/></pic:nvPicPr>"
         "<pic:blipFill><a:blip r:embed=\"" +
         Id + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr>" + Xf +
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>";
}

// An inline drawing of CX by CY EMU around a graphic.
std::string Inline(int64_t CX, int64_t CY, const std::string& Uri, const std::string& Graphic) {
  return "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" +
         std::to_string(CX) + "\" cy=\"" + std::to_string(CY) +
         "\"/><wp:docPr id=\"7\" name=\"d\"/><a:graphic><a:graphicData uri=\"" + Uri + "\"" + Ns +
         ">" + Graphic + "</a:graphicData></a:graphic></wp:inline></w:drawing>";
}

const std::string PicUri = "http://schemas.openxmlformats.org/drawingml/2006/picture";
const std::string WpsUri = "http://schemas.microsoft.com/office/word/2010/wordprocessingShape";
const std::string WpgUri = "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup";
const std::string ChartUri = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr int64_t Inch = 914400;

std::string RedPng() {
  if (!HaveTool("convert")) return {};
  return Capture(Tool("convert") +
                 " -size 96x48 xc:red -define png:exclude-chunks=date,time png:-");
}

// A one-page PDF (what Mac Word keeps as the first choice of a logo).
std::string PdfPicture() {
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 36] >>"});
}

// VML text boxes: floating from the page in green, in the line, an oval, and one aligned
// to the right margin.
TDocx VmlDocx() {
  TDocx D;
  D.Body =
      Para(Run("Heading above the shapes")) +
      Para(InRun(
          Vml("shape",
              "position:absolute;margin-left:252pt;margin-top:216pt;width:144pt;height:54pt;"
              "z-index:1;mso-position-horizontal-relative:page;mso-position-vertical-relative:page",
              "type=\"#_x0000_t202\" fillcolor=\"#00ff00\" stroked=\"f\"", "Floatvml"))) +
      Para(Run("Inline ") +
           InRun(Vml("rect", "width:120pt;height:30pt", "fillcolor=\"white\"", "Linevml")) +
           Run(" after")) +
      Para(InRun(
          Vml("oval",
              "position:absolute;margin-left:100pt;margin-top:400pt;width:150pt;height:80pt;"
              "z-index:2;mso-position-horizontal-relative:page;mso-position-vertical-relative:page",
              "fillcolor=\"#ffff00\"", "Ovalvml"))) +
      Para(InRun(
          Vml("roundrect",
              "position:absolute;margin-left:0;margin-top:300pt;width:130pt;height:40pt;"
              "z-index:3;mso-position-horizontal:right;mso-position-horizontal-relative:margin;"
              "mso-position-vertical-relative:page",
              "arcsize=\"10923f\"", "Rightvml"))) +
      Para(InRun("<w:pict" + Ns +
                 "><v:group style=\"position:absolute;margin-left:100pt;margin-top:560pt;"
                 "width:240pt;height:60pt;z-index:4;mso-position-horizontal-relative:page;"
                 "mso-position-vertical-relative:page\" coordsize=\"2400,600\">" +
                 VmlShape("rect", "position:absolute;left:0;top:0;width:1200;height:600", "",
                          "Vgroupone") +
                 VmlShape("rect", "position:absolute;left:1200;top:0;width:1200;height:600",
                          "fillcolor=\"#00ffff\"", "Vgrouptwo") +
                 "</v:group></w:pict>")) +
      Para(Run("Closing words")) + Page + "</w:sectPr>";
  return D;
}

// A group anchored 1 inch from the page's left and 5 inches from its top, 4 by 2 inches,
// its children measured at twice that: two text boxes and a picture. Then a text box in
// the line holding a picture between two paragraphs, inside alternate content.
TDocx GroupDocx(const std::string& Png) {
  TDocx D;
  const std::string Group =
      "<wpg:wgp><wpg:cNvGrpSpPr/><wpg:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
      std::to_string(4 * Inch) + "\" cy=\"" + std::to_string(2 * Inch) +
      "\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"" + std::to_string(8 * Inch) + "\" cy=\"" +
      std::to_string(4 * Inch) + "\"/></a:xfrm></wpg:grpSpPr>" +
      Wsp(0, 0, 4 * Inch, 2 * Inch, "FFFF00", "Groupleft") +
      Wsp(4 * Inch, 2 * Inch, 4 * Inch, 2 * Inch, "00FFFF", "Groupright") +
      Pic("rIdImg", Xfrm(0, 2 * Inch, 4 * Inch, 2 * Inch)) + "</wpg:wgp>";
  const std::string Anchor =
      "<w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" "
      "simplePos=\"0\" relativeHeight=\"5\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" "
      "allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"page\">"
      "<wp:posOffset>" +
      std::to_string(Inch) +
      "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"page\"><wp:posOffset>" +
      std::to_string(5 * Inch) + "</wp:posOffset></wp:positionV><wp:extent cx=\"" +
      std::to_string(4 * Inch) + "\" cy=\"" + std::to_string(2 * Inch) +
      "\"/><wp:wrapNone/><wp:docPr id=\"3\" name=\"g\"/><a:graphic><a:graphicData uri=\"" + WpgUri +
      "\"" + Ns + ">" + Group + "</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
  const std::string Picture =
      Inline(Inch, Inch / 2, PicUri, Pic("rIdImg", Xfrm(0, 0, Inch, Inch / 2)));
  const std::string BoxWithPicture =
      "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\">" +
      Inline(3 * Inch, 3 * Inch / 2, WpsUri,
             "<wps:wsp><wps:spPr>" + Xfrm(0, 0, 3 * Inch, 3 * Inch / 2) +
                 "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></wps:spPr>"
                 "<wps:txbx><w:txbxContent>" +
                 Para(Run("Boxtop")) + Para(InRun(Picture)) + Para(Run("Boxbottom")) +
                 "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp>") +
      "</mc:Choice><mc:Fallback>" + Vml("shape", "width:216pt;height:108pt", "", "Boxtop") +
      "</mc:Fallback></mc:AlternateContent></w:r>";
  D.Body = Para(Run("Top line")) + Para(Anchor + Run("Anchored here")) + Para(BoxWithPicture) +
           Para(Run("Below the box")) + Page + "</w:sectPr>";
  D.Parts = {{"rIdImg", "image", "media/red.png", Png}};
  return D;
}

// A header logo whose first choice needs Mac Word and is a PDF picture, its fallback the
// PNG; in the body a choice with nothing in it gives way to its VML fallback.
TDocx AlternateDocx(const std::string& Png) {
  TDocx D;
  const std::string Logo =
      Inline(Inch, Inch / 2, PicUri, Pic("rIdPdf", Xfrm(0, 0, Inch, Inch / 2)));
  const std::string Fallback =
      Inline(Inch, Inch / 2, PicUri, Pic("rIdPng", Xfrm(0, 0, Inch, Inch / 2)));
  const std::string Header =
      "<w:hdr " + docxtest::W + ">" +
      Para(
          "<w:r><mc:AlternateContent xmlns:ma=\"http://schemas.apple.com/cocoa/2006/metadata\">"
          "<mc:Choice Requires=\"ma\">" +
          Logo + "</mc:Choice><mc:Fallback>" + Fallback +
          "</mc:Fallback></mc:AlternateContent></w:r>") +
      "</w:hdr>";
  D.Body = Para(Run("Letter body")) +
           Para("<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"></mc:Choice><mc:Fallback>" +
                Vml("rect", "width:200pt;height:40pt", "", "Fallbackvml") +
                "</mc:Fallback></mc:AlternateContent></w:r>") +
           Page + "<w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>";
  D.Parts = {{"rIdH", "header", "header1.xml", Header}};
  D.PartRels = {{"word/_rels/header1.xml.rels",
                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                 "relationships\"><Relationship Id=\"rIdPdf\" Type=\"" +
                     docxrel::Base +
                     "/officeDocument/2006/relationships/image\" "
                     "Target=\"media/logo.pdf\"/><Relationship Id=\"rIdPng\" Type=\"" +
                     docxrel::Base +
                     "/officeDocument/2006/relationships/image\" Target=\"media/logo.png\"/>"
                     "</Relationships>"}};
  D.Media = {{"word/media/logo.pdf", PdfPicture()}, {"word/media/logo.png", Png}};
  return D;
}

// A chart of 3 by 2 inches in the line between two paragraphs.
TDocx ChartDocx() {
  TDocx D;
  const std::string Chart =
      "<c:chartSpace xmlns:c=\"" + ChartUri +
      "\" xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart>"
      "<c:plotArea><c:layout/></c:plotArea><c:plotVisOnly val=\"1\"/></c:chart></c:chartSpace>";
  D.Body = Para(Run("Beforechart")) +
           Para(InRun(Inline(3 * Inch, 2 * Inch, ChartUri, "<c:chart r:id=\"rIdC\"/>"))) +
           Para(Run("Afterchart")) + Page + "</w:sectPr>";
  D.Parts = {{"rIdC", docxrel::Base + "/officeDocument/2006/relationships/chart",
              "charts/chart1.xml", Chart}};
  return D;
}

using TWordBox = TPageWord;

// The first box of each word on a page (pdftotext -bbox).
std::map<std::string, TWordBox> WordBoxes(const std::string& Pdf, int PageNo = 1) {
  std::map<std::string, TWordBox> R;
  for (TPageWord& W : PageWords(Pdf, PageNo)) R.emplace(W.Text, std::move(W));
  return R;
}

// The share of pixels of a box (points, at 50 dpi) whose colour is near RGB.
double ColorShare(const TRaster& R, double X0, double Y0, double X1, double Y1, int Red, int Green,
                  int Blue) {
  const double K = 50.0 / 72.0;
  int Hit = 0, All = 0;
  for (int Y = int(Y0 * K); Y < int(Y1 * K) && Y < R.Height; ++Y)
    for (int X = int(X0 * K); X < int(X1 * K) && X < R.Width; ++X) {
      const uint8_t* P = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
      ++All;
      Hit += std::abs(P[0] - Red) < 40 && std::abs(P[1] - Green) < 40 && std::abs(P[2] - Blue) < 40;
    }
  return All ? double(Hit) / All : 0;
}

// The packages converted by us and by LibreOffice, once for the suite.
struct TFixture {
  std::unique_ptr<docxtest::TDocxBesideLibreOffice> C;
  std::string Error;
  const TTempDir& Dir() const { return C->Dir; }
  std::string Ours(const std::string& Name) const { return C->Ours.at(Name); }
  std::string Theirs(const std::string& Name) const { return C->Theirs.at(Name); }
};

const TFixture& Fixture() {
  static std::unique_ptr<TFixture> F = [] {
    auto F = std::make_unique<TFixture>();
    const std::string Png = RedPng();
    if (Png.empty()) {
      F->Error = "ImageMagick missing";
      return F;
    }
    F->C = docxtest::ConvertBesideLibreOffice({{"vml", VmlDocx()},
                                               {"group", GroupDocx(Png)},
                                               {"alternate", AlternateDocx(Png)},
                                               {"chart", ChartDocx()}},
                                              {"pdftotext", "pdftoppm"});
    F->Error = F->C->Error;
    return F;
  }();
  return *F;
}

// Each word's top-left corner beside LibreOffice's, within Slack points.
void ExpectWordsBeside(const std::string& Name, const std::vector<std::string>& Words,
                       double Slack) {
  const TFixture& F = Fixture();
  ASSERT_TRUE(std::filesystem::exists(F.Ours(Name))) << Name;
  const auto Ours = WordBoxes(F.Ours(Name)), Theirs = WordBoxes(F.Theirs(Name));
  for (const std::string& W : Words) {
    ASSERT_TRUE(Theirs.count(W)) << W << " in LibreOffice's " << Name;
    ASSERT_TRUE(Ours.count(W)) << W << " missing from our " << Name;
    EXPECT_NEAR(Ours.at(W).XMin, Theirs.at(W).XMin, Slack) << W;
    EXPECT_NEAR(Ours.at(W).YMin, Theirs.at(W).YMin, Slack) << W;
  }
}

TEST(DocxDrawings, VmlTextBoxesKeepTheirTextAtTheirPlaces) {
  const TFixture& F = Fixture();
  if (!F.Error.empty()) GTEST_SKIP() << F.Error;
  // The floating boxes beside LibreOffice's (which sets a rounded box's text a little
  // further in); the box in the line on its line, between the paragraphs around it.
  ExpectWordsBeside("vml", {"Heading", "Floatvml", "Ovalvml", "Rightvml", "Vgroupone", "Vgrouptwo"},
                    10.0);
  const auto Ours = WordBoxes(F.Ours("vml"));
  for (const char* W : {"Inline", "Linevml", "after", "Closing"}) ASSERT_TRUE(Ours.count(W)) << W;
  EXPECT_GT(Ours.at("Linevml").YMin, Ours.at("Heading").YMax);
  EXPECT_LT(Ours.at("Linevml").YMax, Ours.at("Closing").YMin);
  EXPECT_GT(Ours.at("Linevml").XMin, Ours.at("Inline").XMax);
  EXPECT_GT(Ours.at("after").XMin, Ours.at("Linevml").XMax);
  // The floating box's green fill (LibreOffice leaves a text box of this kind unfilled),
  // and the oval's yellow on both pages.
  const TRaster Mine = RenderPages(F.Ours("vml"), F.Dir().Path(), 50).at(0);
  EXPECT_GT(ColorShare(Mine, 256, 220, 392, 266, 0, 255, 0), 0.6);
  for (const std::string& Pdf : {F.Ours("vml"), F.Theirs("vml")}) {
    const TRaster R = RenderPages(Pdf, F.Dir().Path(), 50).at(0);
    EXPECT_GT(ColorShare(R, 140, 410, 210, 418, 255, 255, 0), 0.6) << Pdf;
  }
}

TEST(DocxDrawings, EveryMemberOfAGroupStandsAtItsPlace) {
  const TFixture& F = Fixture();
  if (!F.Error.empty()) GTEST_SKIP() << F.Error;
  ExpectWordsBeside("group",
                    {"Groupleft", "Groupright", "Anchored", "Boxtop", "Boxbottom", "Below"}, 8.0);
  // The group: 72..360 points across, 360..504 down; the left box yellow in the top half,
  // the picture red under it, the right box cyan beside the picture.
  for (const std::string& Pdf : {F.Ours("group"), F.Theirs("group")}) {
    const TRaster R = RenderPages(Pdf, F.Dir().Path(), 50).at(0);
    EXPECT_GT(ColorShare(R, 80, 400, 210, 426, 255, 255, 0), 0.6) << Pdf;
    EXPECT_GT(ColorShare(R, 80, 440, 210, 500, 255, 0, 0), 0.9) << Pdf;
    EXPECT_GT(ColorShare(R, 220, 470, 350, 500, 0, 255, 255), 0.6) << Pdf;
  }
  // The picture in the text box is drawn: two pictures in all, as LibreOffice has.
  if (HaveTool("pdfimages")) {
    auto Count = [](const std::string& Pdf) {
      const std::string L = Capture(Tool("pdfimages") + " -list " + Quote(Pdf));
      return std::count(L.begin(), L.end(), '\n') - 2;
    };
    EXPECT_EQ(Count(F.Ours("group")), 2);
    EXPECT_EQ(Count(F.Theirs("group")), 2);
  }
}

TEST(DocxDrawings, AChoiceThatCannotBeDrawnGivesWayToTheFallback) {
  const TFixture& F = Fixture();
  if (!F.Error.empty()) GTEST_SKIP() << F.Error;
  ExpectWordsBeside("alternate", {"Letter"}, 8.0);
  // An empty choice gives way to its fallback (LibreOffice draws nothing for it).
  EXPECT_TRUE(WordBoxes(F.Ours("alternate")).count("Fallbackvml"));
  // The header's logo: red in the top inch.
  for (const std::string& Pdf : {F.Ours("alternate"), F.Theirs("alternate")}) {
    const TRaster R = RenderPages(Pdf, F.Dir().Path(), 50).at(0);
    EXPECT_GT(ColorShare(R, 76, 40, 140, 70, 255, 0, 0), 0.9) << Pdf;
  }
}

TEST(DocxDrawings, AChartKeepsItsRoom) {
  const TFixture& F = Fixture();
  if (!F.Error.empty()) GTEST_SKIP() << F.Error;
  ExpectWordsBeside("chart", {"Beforechart", "Afterchart"}, 6.0);
  const auto Ours = WordBoxes(F.Ours("chart"));
  ASSERT_TRUE(Ours.count("Afterchart") && Ours.count("Beforechart"));
  EXPECT_GT(Ours.at("Afterchart").YMin - Ours.at("Beforechart").YMin, 144.0);
}

// ---------------------------------------------------------------- names and namespaces

// A document of a few paragraphs with a header, written with the usual prefixes, with the
// WordprocessingML namespace bound to "ns0" (and the default namespace for the header),
// and as Strict Open XML.
std::string Package(const std::string& Kind) {
  const std::string WUri = Kind == "strict"
                               ? "http://purl.oclc.org/ooxml/wordprocessingml/main"
                               : "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  const std::string RUri =
      Kind == "strict" ? "http://purl.oclc.org/ooxml/officeDocument/relationships"
                       : "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string RelBase = Kind == "strict"
                                  ? "http://purl.oclc.org/ooxml/officeDocument/relationships/"
                                  : docxrel::Base + "/officeDocument/2006/relationships/";
  std::string Body = Para(Run("First paragraph of the twins")) +
                     Para(Run("Second one, ") + Run("in two runs")) + Page +
                     "<w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>";
  std::string Header = Para(Run("Twin header"));
  std::string P = "w";
  if (Kind == "prefixed") {
    P = "ns0";
    Body = std::regex_replace(Body, std::regex("(</?| )w:"), "$1ns0:");
    Header = std::regex_replace(Header, std::regex("(</?)w:"), "$1");
    Header = std::regex_replace(Header, std::regex(" w:"), " x:");
  }
  const std::string Doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + P +
                          ":document xmlns:" + P + "=\"" + WUri + "\" xmlns:r=\"" + RUri + "\"><" +
                          P + ":body>" + Body + "</" + P + ":body></" + P + ":document>";
  const std::string Hdr =
      Kind == "prefixed"
          ? "<hdr xmlns=\"" + WUri + "\" xmlns:x=\"" + WUri + "\">" + Header + "</hdr>"
          : "<w:hdr xmlns:w=\"" + WUri + "\">" + Header + "</w:hdr>";
  const std::string Rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  return testzip::BuildZip(
      {{"_rels/.rels", Rels + "<Relationship Id=\"rId1\" Type=\"" + RelBase +
                           "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
       {"word/_rels/document.xml.rels", Rels + "<Relationship Id=\"rIdH\" Type=\"" + RelBase +
                                            "header\" Target=\"header1.xml\"/></Relationships>"},
       {"word/document.xml", Doc},
       {"word/header1.xml", Hdr}});
}

using DocxNames = docxtest::TDocxConvertSuite;

TEST_F(DocxNames, PrefixedAndStrictPackagesReadLikeTheirPlainTwin) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  std::map<std::string, std::map<std::string, TWordBox>> Boxes;
  for (const char* Kind : {"plain", "prefixed", "strict"}) {
    std::ofstream(Dir / (std::string(Kind) + ".docx"), std::ios::binary) << Package(Kind);
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(Dir / (std::string(Kind) + ".docx"), ".pdf", Dir.Path(), Kind, ""))
        << Kind;
    Boxes[Kind] = WordBoxes(Dir / (std::string(Kind) + ".pdf"));
  }
  const auto& Plain = Boxes["plain"];
  for (const char* W : {"First", "twins", "Second", "runs", "Twin", "header"})
    ASSERT_TRUE(Plain.count(W)) << W;
  for (const char* Kind : {"prefixed", "strict"}) {
    ASSERT_EQ(Boxes[Kind].size(), Plain.size()) << Kind;
    for (const auto& [W, B] : Plain) {
      ASSERT_TRUE(Boxes[Kind].count(W)) << W << " in " << Kind;
      EXPECT_NEAR(Boxes[Kind].at(W).XMin, B.XMin, 0.01) << W << " in " << Kind;
      EXPECT_NEAR(Boxes[Kind].at(W).YMin, B.YMin, 0.01) << W << " in " << Kind;
    }
  }
}

TEST_F(DocxNames, ABodyOfOnlyItsSectionIsOneBlankPage) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  // Letter size, and a half-letter page: the blank page takes its section's size.
  struct TCase {
    std::string Size;
    double Width, Height;
  } Cases[] = {{"<w:pgSz w:w=\"12240\" w:h=\"15840\"/>", 612, 792},
               {"<w:pgSz w:w=\"7920\" w:h=\"12240\"/>", 396, 612}};
  for (const TCase& K : Cases) {
    TDocx D;
    D.Body = "<w:sectPr>" + K.Size + "</w:sectPr>";
    std::ofstream(Dir / "blank.docx", std::ios::binary) << D.Build();
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(Dir / "blank.docx", ".pdf", Dir.Path(), "blank", "")) << K.Size;
    ASSERT_EQ(PdfPageCount(Dir / "blank.pdf"), 1) << K.Size;
    const std::string Info = Capture(Tool("pdfinfo") + " " + Quote(Dir / "blank.pdf"));
    std::smatch M;
    ASSERT_TRUE(std::regex_search(Info, M, std::regex("Page size: +([0-9.]+) x ([0-9.]+)")));
    EXPECT_NEAR(std::stod(M[1].str()), K.Width, 1) << K.Size;
    EXPECT_NEAR(std::stod(M[2].str()), K.Height, 1) << K.Size;
    EXPECT_TRUE(WordBoxes(Dir / "blank.pdf").empty());
  }
}

}  // namespace
}  // namespace vellumo::kvconv
