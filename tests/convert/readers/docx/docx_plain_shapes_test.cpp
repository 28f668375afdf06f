// Shapes without text, converted by us and by LibreOffice and probed by pixel: VML
// rectangles, ovals and lines, a rectangle of a VML group, see-through and gradient fills,
// and a DrawingML rectangle standing alone. Word draws them all (panels, rules, frames of
// templates); a reader that keeps only shapes with text loses them. And a locked canvas
// (Word 2007's drawing of DrawingML shapes whose text is a DrawingML text body): its
// shapes' words at their places, their fills drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "DocxConvertSuite.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;

std::string Para(const std::string& Runs) {
  return "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr>" + Runs + "</w:p>";
}

std::string TextRun(const std::string& Text) {
  return "<w:r><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" w:hAnsi=\"Liberation Serif\"/>"
         "<w:sz w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">" +
         Text + "</w:t></w:r>";
}

// A VML element placed on the page (points from its top-left corner).
std::string Vml(const std::string& Element, const std::string& Box, const std::string& Attrs,
                const std::string& Inner = "") {
  return "<w:r><w:pict><v:" + Element +
         " style=\"position:absolute;" + Box +
         ";mso-position-horizontal-relative:page;mso-position-vertical-relative:page\" " + Attrs +
         ">" + Inner + "</v:" + Element + "></w:pict></w:r>";
}

// A DrawingML rectangle without text standing alone, anchored to the page.
std::string DrawnRect(long long X, long long Y, long long W, long long H, const char* Fill) {
  const std::string Cx = std::to_string(W), Cy = std::to_string(H);
  return "<w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" "
         "simplePos=\"0\" relativeHeight=\"3\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" "
         "allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"page\">"
         "<wp:posOffset>" + std::to_string(X) +
         "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"page\"><wp:posOffset>" +
         std::to_string(Y) + "</wp:posOffset></wp:positionV><wp:extent cx=\"" + Cx + "\" cy=\"" +
         Cy + "\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapNone/>"
         "<wp:docPr id=\"7\" name=\"Panel\"/><wp:cNvGraphicFramePr/><a:graphic><a:graphicData "
         "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
         "<wps:cNvSpPr/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + Cx + "\" cy=\"" +
         Cy + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:solidFill>"
         "<a:srgbClr val=\"" + Fill + "\"/></a:solidFill><a:ln><a:noFill/></a:ln></wps:spPr>"
         "<wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
}

std::map<std::string, TDocx> Fixtures() {
  TDocx D;
  const long long Inch = 914400;
  D.Body =
      Para(TextRun("Shapes without text.")) +
      Para(
          // A red rectangle and a blue oval, neither outlined.
          Vml("rect", "margin-left:72pt;margin-top:144pt;width:144pt;height:72pt",
              "fillcolor=\"#ff0000\" stroked=\"f\"") +
          Vml("oval", "margin-left:288pt;margin-top:144pt;width:144pt;height:72pt",
              "fillcolor=\"#0000ff\" stroked=\"f\"") +
          // A green rule 3 points wide across the page.
          Vml("line", "z-index:5", "from=\"72pt,288pt\" to=\"504pt,288pt\" strokecolor=\"#00aa00\" "
              "strokeweight=\"3pt\"") +
          // A black panel three quarters see-through, and a gradient from navy to white.
          Vml("rect", "margin-left:72pt;margin-top:324pt;width:144pt;height:72pt",
              "fillcolor=\"black\" stroked=\"f\"", "<v:fill opacity=\".25\"/>") +
          Vml("rect", "margin-left:288pt;margin-top:324pt;width:144pt;height:72pt",
              "fillcolor=\"#000080\" stroked=\"f\"",
              "<v:fill type=\"gradient\" color2=\"#ffffff\" angle=\"-90\"/>") +
          // A group whose right half is an orange rectangle.
          "<w:r><w:pict><v:group style=\"position:absolute;margin-left:72pt;margin-top:432pt;"
          "width:144pt;height:72pt;mso-position-horizontal-relative:page;"
          "mso-position-vertical-relative:page\" coordorigin=\"0,0\" coordsize=\"2000,1000\">"
          "<v:rect style=\"position:absolute;left:1000;top:0;width:1000;height:1000\" "
          "fillcolor=\"#ffa500\" stroked=\"f\"/></v:group></w:pict></w:r>" +
          // A shape that shows nothing (neither filled nor outlined) over the page.
          Vml("rect", "margin-left:288pt;margin-top:432pt;width:144pt;height:72pt",
              "filled=\"f\" stroked=\"f\"") +
          // A cyan DrawingML rectangle.
          DrawnRect(Inch, 7 * Inch, 2 * Inch, Inch, "00FFFF")) +
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
      "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"
      "</w:sectPr>";
  // A canvas 4 by 2 inches whose members count from (1000000, 1000000) EMU: a green
  // rectangle with "Alpha" at the top left, a clear one with "Omega" at the bottom right.
  auto CanvasShape = [](int Id, long long X, long long Y, const std::string& Fill,
                        const std::string& Word) {
    return "<a:sp><a:nvSpPr><a:cNvPr id=\"" + std::to_string(Id) +
           "\" name=\"\"/><a:cNvSpPr/></a:nvSpPr><a:spPr><a:xfrm><a:off x=\"" +
           std::to_string(X) + "\" y=\"" + std::to_string(Y) +
           "\"/><a:ext cx=\"1828800\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\">"
           "<a:avLst/></a:prstGeom>" + Fill +
           "</a:spPr><a:txSp><a:txBody><a:bodyPr anchor=\"t\"/><a:lstStyle/><a:p><a:r>"
           "<a:rPr lang=\"en-US\" sz=\"1400\"><a:latin typeface=\"Liberation Sans\"/></a:rPr>"
           "<a:t>" + Word + "</a:t></a:r></a:p></a:txBody><a:useSpRect/></a:txSp></a:sp>";
  };
  TDocx Canvas;
  Canvas.Body =
      Para(TextRun("Before the canvas.")) +
      Para("<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
           "<wp:extent cx=\"3657600\" cy=\"1828800\"/><wp:effectExtent l=\"0\" t=\"0\" "
           "r=\"0\" b=\"0\"/><wp:docPr id=\"1\" name=\"Canvas\"/><a:graphic><a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas\">"
           "<lc:lockedCanvas xmlns:lc=\"http://schemas.openxmlformats.org/drawingml/2006/"
           "lockedCanvas\"><a:nvGrpSpPr><a:cNvPr id=\"0\" name=\"\"/><a:cNvGrpSpPr/>"
           "</a:nvGrpSpPr><a:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"3657600\" "
           "cy=\"1828800\"/><a:chOff x=\"1000000\" y=\"1000000\"/><a:chExt cx=\"3657600\" "
           "cy=\"1828800\"/></a:xfrm></a:grpSpPr>" +
           CanvasShape(2, 1000000, 1000000,
                       "<a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill>", "Alpha") +
           CanvasShape(3, 2828800, 1914400, "<a:noFill/>", "Omega") +
           "</lc:lockedCanvas></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>") +
      Para(TextRun("After the canvas.")) +
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
      "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
      "w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";
  return {{"shapes", D}, {"canvas", Canvas}};
}

using TConverted = docxtest::TDocxBesideLibreOffice;

const TConverted& Converted() {
  static const std::unique_ptr<TConverted> C =
      docxtest::ConvertBesideLibreOffice(Fixtures(), {"pdftoppm", "pdftotext"});
  return *C;
}

using docxtest::Pixel;

TEST(DocxPlainShapes, ShapesWithoutTextAreDrawnAsLibreOfficeDrawsThem) {
  const TConverted& C = Converted();
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;
  const TRaster Ours = RenderPage(C.Ours.at("shapes"), 1, C.Dir.Path(), 72);
  const TRaster Theirs = RenderPage(C.Theirs.at("shapes"), 1, C.Dir.Path(), 72);
  ASSERT_FALSE(Ours.Empty());
  ASSERT_FALSE(Theirs.Empty());
  const struct {
    const char* What;
    double X, Y;
    std::array<int, 3> Expected;
    int Tolerance;  // for ours against the colour expected; LibreOffice's may stray more
  } Cases[] = {
      {"red rectangle", 144, 180, {255, 0, 0}, 8},
      {"blue oval", 360, 180, {0, 0, 255}, 8},
      {"corner of the oval's box", 292, 147, {255, 255, 255}, 8},
      {"green rule", 288, 288, {0, 170, 0}, 12},
      {"beside the rule", 288, 296, {255, 255, 255}, 8},
      {"see-through black", 144, 360, {191, 191, 191}, 8},
      {"navy to white", 360, 360, {128, 128, 191}, 40},
      {"orange half of the group", 180, 468, {255, 165, 0}, 8},
      {"empty half of the group", 108, 468, {255, 255, 255}, 8},
      {"a shape that shows nothing", 360, 468, {255, 255, 255}, 8},
      {"cyan drawn rectangle", 144, 540, {0, 255, 255}, 8},
  };
  for (const auto& K : Cases) {
    const auto PO = Pixel(Ours, K.X, K.Y), PT = Pixel(Theirs, K.X, K.Y);
    for (int I = 0; I < 3; ++I) {
      EXPECT_NEAR(PO[I], K.Expected[I], K.Tolerance) << K.What << " channel " << I;
      EXPECT_NEAR(PO[I], PT[I], 48) << K.What << " channel " << I << " beside LibreOffice";
    }
  }
}

struct TWord {
  double XMin, YMin, XMax, YMax;
  std::string Text;
};

// The words of the first page (pdftotext -bbox).
std::vector<TWord> Words(const std::string& Pdf) {
  const std::string Xml =
      Capture(Tool("pdftotext") + " -f 1 -l 1 -bbox -enc UTF-8 " + Quote(Pdf) + " -");
  std::vector<TWord> R;
  auto Attr = [&](size_t From, size_t To, const std::string& Name) {
    const size_t At = Xml.find(Name + "=\"", From);
    return At < To ? std::stod(Xml.substr(At + Name.size() + 2)) : 0.0;
  };
  for (size_t P = Xml.find("<word "); P != std::string::npos; P = Xml.find("<word ", P + 1)) {
    const size_t Open = Xml.find('>', P), Close = Xml.find("</word>", P);
    if (Open == std::string::npos || Close == std::string::npos) break;
    R.push_back({Attr(P, Open, "xMin"), Attr(P, Open, "yMin"), Attr(P, Open, "xMax"),
                 Attr(P, Open, "yMax"), Xml.substr(Open + 1, Close - Open - 1)});
  }
  return R;
}

const TWord* Find(const std::vector<TWord>& W, const std::string& Text) {
  for (const TWord& X : W)
    if (X.Text == Text) return &X;
  return nullptr;
}

TEST(DocxPlainShapes, ALockedCanvasShowsItsShapesAndTheirWordsWhereLibreOfficeDoes) {
  const TConverted& C = Converted();
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;
  const auto O = Words(C.Ours.at("canvas")), T = Words(C.Theirs.at("canvas"));
  for (const char* W : {"Alpha", "Omega"}) {
    const TWord* A = Find(O, W);
    const TWord* B = Find(T, W);
    ASSERT_TRUE(A) << W << ": the canvas shape's words are drawn";
    ASSERT_TRUE(B) << W << ": LibreOffice draws them";
    EXPECT_NEAR(A->XMin, B->XMin, 12) << W;
    EXPECT_NEAR(A->YMin, B->YMin, 12) << W;
  }
  // Omega's shape stands two inches right of and an inch below Alpha's.
  const TWord* Alpha = Find(O, "Alpha");
  const TWord* Omega = Find(O, "Omega");
  EXPECT_NEAR(Omega->XMin - Alpha->XMin, 144, 6);
  EXPECT_NEAR(Omega->YMin - Alpha->YMin, 72, 6);
  // The text after the canvas follows it.
  const TWord* After = Find(O, "After");
  ASSERT_TRUE(After);
  EXPECT_GT(After->YMin, Omega->YMax);
  // Alpha's shape is filled green below its word.
  const TRaster Ours = RenderPage(C.Ours.at("canvas"), 1, C.Dir.Path(), 72);
  const TRaster Theirs = RenderPage(C.Theirs.at("canvas"), 1, C.Dir.Path(), 72);
  ASSERT_FALSE(Ours.Empty());
  ASSERT_FALSE(Theirs.Empty());
  const TWord* AlphaT = Find(T, "Alpha");
  const auto PO = Pixel(Ours, (Alpha->XMin + Alpha->XMax) / 2, Alpha->YMax + 25);
  const auto PT = Pixel(Theirs, (AlphaT->XMin + AlphaT->XMax) / 2, AlphaT->YMax + 25);
  const std::array<int, 3> Green = {0, 255, 0};
  for (int I = 0; I < 3; ++I) {
    EXPECT_NEAR(PO[I], Green[I], 8) << "channel " << I;
    EXPECT_NEAR(PT[I], Green[I], 8) << "channel " << I << " (LibreOffice)";
  }
}

}  // namespace
}  // namespace vellumo::kvconv
