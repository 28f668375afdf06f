// Constructs Microsoft Word writes, each in a small package made here: content controls
// around rows, cells and blocks of headers, footers and text boxes; an inline picture with
// an effect extent; the paragraph mark's run properties; ruby; a document whose text stands
// only in its header; a password-protected (encrypted) package; a text box in the line and
// one anchored in the header. Read into the model, and converted to PDF beside
// LibreOffice's conversion of the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "DocxBuilder.h"
#include "DocxConvertSuite.h"
#include "DocxParsed.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/doc_compound_writer.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "platform/rtl/CodePages.h"
#include "convert/readers/word_page_words.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using docxtest::TDocx;
using namespace vellumo::testsupport;

std::vector<std::unique_ptr<TkvBorder>> Pool;

struct TParsed : docxparse::TParsedBody {
  explicit TParsed(const TDocx& D) : TParsedBody(D, Pool) {}
};

// The text of an item and everything in it, paragraphs ended by "|".
std::string Flat(const TkvDocItem* I) {
  std::string S;
  if (auto* T = dynamic_cast<const TkvTextitem*>(I)) return WideToUtf8(T->Text);
  if (auto* Tb = dynamic_cast<const TkvTable*>(I)) {
    for (auto& Row : Tb->Rows) {
      S += "[";
      for (auto& Cell : Row->Cells) {
        S += "(";
        for (const TkvDocItem* C : Cell->DocItems) S += Flat(C);
        S += ")";
      }
      S += "]";
    }
    return S;
  }
  if (auto* C = dynamic_cast<const TkvCompositeDocItem*>(I))
    for (const TkvDocItem* K : C->Items()) S += Flat(K);
  if (dynamic_cast<const TkvParagraph*>(I)) S += "|";
  return S;
}

// The first text box in an item, depth first.
TkvTextBox* FirstBox(TkvDocItem* I) {
  if (auto* B = dynamic_cast<TkvTextBox*>(I)) return B;
  if (auto* C = dynamic_cast<TkvCompositeDocItem*>(I))
    for (TkvDocItem* K : C->Items())
      if (TkvTextBox* B = FirstBox(K)) return B;
  return nullptr;
}

std::string Para(const std::string& Text, const std::string& Props = "") {
  return "<w:p>" + Props + "<w:r><w:t xml:space=\"preserve\">" + Text + "</w:t></w:r></w:p>";
}
std::string Sdt(const std::string& Inner) {
  return "<w:sdt><w:sdtPr><w:alias w:val=\"c\"/></w:sdtPr><w:sdtContent>" + Inner +
         "</w:sdtContent></w:sdt>";
}
std::string Cell(const std::string& Text) {
  return "<w:tc><w:tcPr><w:tcW w:w=\"2400\" w:type=\"dxa\"/></w:tcPr>" + Para(Text) + "</w:tc>";
}

// A text box anchored at the paragraph, its content given.
std::string TextBox(const std::string& Content, int64_t X, const std::string& Fill = "",
                    const std::string& Style = "") {
  return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor distT=\"0\" "
         "distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" relativeHeight=\"2\" behindDoc=\"0\" "
         "locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/>"
         "<wp:positionH relativeFrom=\"column\"><wp:posOffset>" +
         std::to_string(X) +
         "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0"
         "</wp:posOffset></wp:positionV><wp:extent cx=\"1800000\" cy=\"540000\"/>"
         "<wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapNone/>"
         "<wp:docPr id=\"7\" name=\"Box\"/><a:graphic><a:graphicData "
         "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
         "<wps:cNvSpPr txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
         "cx=\"1800000\" cy=\"540000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>" +
         Fill + "</wps:spPr>" + Style + "<wps:txbx><w:txbxContent>" + Content +
         "</w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic>"
         "</wp:anchor></w:drawing></mc:Choice></mc:AlternateContent></w:r>";
}

// An inline picture one inch by half an inch with the effect extent given (EMU).
std::string InlinePicture(const std::string& Left) {
  return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
         "<wp:extent cx=\"914400\" cy=\"457200\"/><wp:effectExtent l=\"" +
         Left +
         "\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"2\" name=\"Pic\"/><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr>"
         "<pic:cNvPr id=\"0\" name=\"red.png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
         "<a:blip r:embed=\"rIdImg\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
         "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"457200\"/></a:xfrm>"
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
         "</a:graphic></wp:inline></w:drawing></w:r>";
}

const std::string Ruby =
    "<w:p><w:r><w:t xml:space=\"preserve\">Ruby: </w:t></w:r><w:r><w:ruby><w:rubyPr>"
    "<w:rubyAlign w:val=\"center\"/><w:hps w:val=\"10\"/><w:hpsRaise w:val=\"18\"/>"
    "<w:hpsBaseText w:val=\"20\"/><w:lid w:val=\"ja-JP\"/></w:rubyPr><w:rt><w:r><w:t>kanji"
    "</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>Base</w:t></w:r></w:rubyBase></w:ruby></w:r>"
    "</w:p>";

// Table rules of three quarters of a point (w:sz 6) on every side.
std::string Rules() {
  std::string R;
  for (const char* Side : {"top", "left", "bottom", "right", "insideH", "insideV"})
    R += std::string("<w:") + Side + " w:val=\"single\" w:sz=\"6\" w:space=\"0\" w:color=\"000000\"/>";
  return R;
}

// The width in pixels of the page's leftmost vertical rule: in every row, the run of dark
// pixels that starts at the leftmost ink; the rows whose run starts furthest left are the
// rule's (the median run, so that a horizontal rule's rows do not count).
int LeftRuleWidth(const TRaster& R) {
  std::vector<std::pair<int, int>> Runs;  // start, length
  for (int Y = 0; Y < R.Height; ++Y) {
    int Start = -1, Len = 0;
    for (int X = 0; X < R.Width; ++X) {
      const bool Dark = R.Rgb[(size_t(Y) * R.Width + X) * 3 + 1] < 192;
      if (Dark && Start < 0) Start = X;
      if (Start >= 0 && !Dark) break;
      if (Dark) ++Len;
    }
    if (Start >= 0) Runs.push_back({Start, Len});
  }
  if (Runs.empty()) return -1;
  int Left = R.Width;
  for (auto& [S, L] : Runs) Left = std::min(Left, S);
  std::vector<int> Widths;
  for (auto& [S, L] : Runs)
    if (S == Left) Widths.push_back(L);
  std::sort(Widths.begin(), Widths.end());
  return Widths[Widths.size() / 2];
}

// The document of the LibreOffice comparison: every construct once.
TDocx Constructs(const std::string& Png) {
  TDocx D;
  D.Body = Para("Title stays plain", "<w:pPr><w:rPr><w:b/><w:strike/></w:rPr></w:pPr>") +
           "<w:tbl><w:tblPr><w:tblW w:w=\"4800\" w:type=\"dxa\"/><w:tblBorders>" +
           Rules() + "</w:tblBorders></w:tblPr><w:tblGrid>"
           "<w:gridCol w:w=\"2400\"/><w:gridCol w:w=\"2400\"/></w:tblGrid><w:tr>" +
           Cell("Apple") + Sdt(Cell("Banana")) + "</w:tr>" +
           Sdt("<w:tr>" + Cell("Cherry") + Cell("Damson") + "</w:tr>") + "</w:tbl>" +
           Sdt(Para("Elder in a block control")) + Ruby +
           "<w:p><w:r><w:t xml:space=\"preserve\">Picture: </w:t></w:r>" +
           InlinePicture("190500") + "</w:p>" + "<w:p>" +
           TextBox(Sdt(Para("Fig in a box")), 3600000) + "</w:p>" +
           "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/>"
           "<w:footerReference w:type=\"default\" r:id=\"rIdF\"/><w:pgSz w:w=\"11906\" "
           "w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" "
           "w:left=\"1440\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>";
  D.Parts = {
      {"rIdH", "header", "header1.xml",
       "<w:hdr " + docxtest::W + ">" + Sdt(Para("Grape heading")) + "</w:hdr>"},
      {"rIdF", "footer", "footer1.xml",
       "<w:ftr " + docxtest::W + ">" + Sdt(Para("Hazel footing")) + "</w:ftr>"},
      {"rIdImg", "image", "media/red.png", Png},
  };
  return D;
}

std::string RedPng() {
  if (!HaveTool("convert")) return {};
  return Capture(Tool("convert") + " -size 96x48 xc:red -define png:exclude-chunks=date,time png:-");
}

TEST(DocxWordConstructs, ContentControlsKeepRowsCellsAndBlocks) {
  TDocx D = Constructs("");
  TParsed P(D);
  ASSERT_GE(P.Items.size(), 3u);
  EXPECT_EQ(Flat(P.Items[1].get()), "[(Apple|)(Banana|)][(Cherry|)(Damson|)]");
  EXPECT_EQ(Flat(P.Items[2].get()), "Elder in a block control|");
  ASSERT_FALSE(P.Sections.empty());
  const TkvSection& S = *P.Sections.back();
  ASSERT_EQ(S.DefaultPageHeader->elements.size(), 1u);
  EXPECT_EQ(Flat(S.DefaultPageHeader->elements[0]), "Grape heading|");
  ASSERT_EQ(S.DefaultPageFooter->elements.size(), 1u);
  EXPECT_EQ(Flat(S.DefaultPageFooter->elements[0]), "Hazel footing|");
  std::string Box;
  for (auto& I : P.Items) Box += Flat(I.get());
  EXPECT_NE(Box.find("Fig in a box|"), std::string::npos) << Box;
  // Controls nested deeper than the reader follows leave that content out, nothing else.
  TDocx Deep;
  std::string Rows = "<w:tr>" + Cell("shallow") + "</w:tr>";
  for (int K = 0; K < 40; ++K) Rows = Sdt(Rows);
  Deep.Body = "<w:tbl><w:tr>" + Cell("top") + "</w:tr>" + Rows + "</w:tbl>" + Para("after");
  TParsed Q(Deep);
  ASSERT_EQ(Q.Items.size(), 2u);
  EXPECT_EQ(Flat(Q.Items[0].get()), "[(top|)]");
  EXPECT_EQ(Flat(Q.Items[1].get()), "after|");
}

TEST(DocxWordConstructs, RunLevelConstructsTable) {
  TDocx D;
  D.Body = Para("Mark bold", "<w:pPr><w:rPr><w:b/><w:strike/><w:sz w:val=\"40\"/></w:rPr></w:pPr>") +
           "<w:p><w:pPr><w:rPr><w:sz w:val=\"40\"/></w:rPr></w:pPr></w:p>" + Ruby +
           "<w:p>" + InlinePicture("19050") + InlinePicture("2147483648") +
           InlinePicture("-5000") + "</w:p>";
  TParsed P(D);
  ASSERT_EQ(P.Items.size(), 4u);
  // The mark's bold, strike-out and size stay with the mark: the run is plain.
  auto* Marked = dynamic_cast<TkvParagraph*>(P.Items[0].get());
  ASSERT_TRUE(Marked);
  auto* Run = dynamic_cast<TkvRun*>(Marked->Items().at(0));
  ASSERT_TRUE(Run && Run->GetFinalRunProperties());
  EXPECT_FALSE(Run->GetFinalRunProperties()->FontStyle.Contains(fsBold));
  EXPECT_FALSE(Run->GetFinalRunProperties()->FontStyle.Contains(fsStrikeOut));
  EXPECT_NE(Run->GetFinalRunProperties()->FontSize, 20);
  // An empty paragraph is its mark: its size is the mark's.
  auto* Empty = dynamic_cast<TkvParagraph*>(P.Items[1].get());
  ASSERT_TRUE(Empty && Empty->GetFinalParagraphProperties());
  ASSERT_TRUE(Empty->GetFinalParagraphProperties()->RunProperties);
  EXPECT_EQ(Empty->GetFinalParagraphProperties()->RunProperties->FontSize, 20);
  // Ruby: the base and its reading.
  EXPECT_EQ(Flat(P.Items[2].get()), "Ruby: Base(kanji)|");
  // Effect extents in pixels, never more than the picture, never negative.
  std::vector<TRect> Effects;
  for (TkvDocItem* I : dynamic_cast<TkvParagraph*>(P.Items[3].get())->Items())
    if (auto* Img = dynamic_cast<TkvWordImage*>(I)) Effects.push_back(Img->EffectRectangle);
  ASSERT_EQ(Effects.size(), 3u);
  EXPECT_EQ(Effects[0].Left, 2);   // 19050 EMU
  EXPECT_EQ(Effects[1].Left, 96);  // 2^31 EMU: the picture's width
  EXPECT_EQ(Effects[2].Left, 0);
}

TEST(DocxWordConstructs, EmbeddedDocumentsAreImportedOrTold) {
  TDocx D;
  D.Body = Para("Before") + "<w:altChunk r:id=\"rIdA\"/>" + Sdt("<w:altChunk r:id=\"rIdB\"/>") +
           "<w:altChunk r:id=\"rIdC\"/><w:altChunk r:id=\"rIdMissing\"/>" + Para("After");
  D.Parts = {
      {"rIdA", "aFChunk", "afchunk1.rtf",
       "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 {\\b Chunk} text\\par Second\\par}"},
      {"rIdB", "aFChunk", "afchunk2.htm", "<html><body><p>Web part</p></body></html>"},
      {"rIdC", "aFChunk", "afchunk3.mht", "MIME-Version: 1.0\r\n\r\n<html></html>"},
  };
  std::vector<std::string> Notices;
  SetReaderNotice([&](const std::string& T) { Notices.push_back(T); });
  {
    TParsed P(D);
    std::string All;
    for (auto& I : P.Items) All += Flat(I.get());
    EXPECT_EQ(All, "Before|Chunk text|Second|Web part|After|");
  }
  SetReaderNotice(nullptr);
  // The web archive without an HTML document has nothing to give: told, as is the chunk
  // whose part is missing.
  ASSERT_EQ(Notices.size(), 2u);
  EXPECT_NE(Notices[0].find("MHT (web archive) document word/afchunk3.mht"), std::string::npos)
      << Notices[0];
  EXPECT_NE(Notices[0].find("no HTML document"), std::string::npos) << Notices[0];
  EXPECT_NE(Notices[1].find("rIdMissing"), std::string::npos) << Notices[1];
  // A body that is only an RTF chunk has that chunk's pages.
  TDocx Only;
  Only.Body = "<w:altChunk r:id=\"rIdA\"/>";
  Only.Parts = {D.Parts[0]};
  TParsed Q(Only);
  ASSERT_EQ(Q.Items.size(), 2u);
  // Hostile: a chunk that is not RTF after all, and one nested 100,000 groups deep.
  TDocx Bad;
  Bad.Body = "<w:altChunk r:id=\"rIdA\"/><w:altChunk r:id=\"rIdB\"/>" + Para("kept");
  Bad.Parts = {{"rIdA", "aFChunk", "a.rtf", "{\\rtf1 " + std::string(100000, '{')},
               {"rIdB", "aFChunk", "b.rtf", "{\\rtf"}};
  TParsed R(Bad);
  ASSERT_FALSE(R.Items.empty());
  EXPECT_EQ(Flat(R.Items.back().get()), "kept|");
}

TEST(DocxWordConstructs, ShapeFillsFromGradientsAndTheme) {
  TDocx D;
  const std::string Accent = "<a:schemeClr val=\"accent1\"/>";
  const struct {
    std::string Fill, Style;
    TkvRGBColor Want;
  } Cases[] = {
      {"<a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill>", "", {0, 255, 0}},
      {"<a:solidFill>" + Accent + "</a:solidFill>", "", {0x44, 0x72, 0xC4}},
      {"<a:solidFill><a:schemeClr val=\"accent1\"><a:lumMod val=\"50000\"/></a:schemeClr>"
       "</a:solidFill>",
       "",
       {0x22, 0x39, 0x62}},
      {"<a:solidFill><a:schemeClr val=\"bg1\"/></a:solidFill>", "", {0xFE, 0xFD, 0xFC}},
      {"<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/></a:gs><a:gs "
       "pos=\"100000\"><a:srgbClr val=\"0000FF\"/></a:gs></a:gsLst></a:gradFill>",
       "",
       {128, 0, 128}},
      {"", "<wps:style><a:fillRef idx=\"1\">" + Accent + "</a:fillRef></wps:style>",
       {0x44, 0x72, 0xC4}},
      {"<a:noFill/>", "<wps:style><a:fillRef idx=\"1\">" + Accent + "</a:fillRef></wps:style>",
       {255, 255, 255}},
      {"<a:solidFill><a:schemeClr val=\"accent9\"/></a:solidFill>", "", {255, 255, 255}},
  };
  for (const auto& C : Cases) D.Body += "<w:p>" + TextBox(Para("box"), 0, C.Fill, C.Style) + "</w:p>";
  D.Parts = {{"rIdTh", "theme", "theme/theme1.xml",
              "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
              "<a:themeElements><a:clrScheme name=\"t\"><a:dk1><a:sysClr val=\"windowText\" "
              "lastClr=\"000000\"/></a:dk1><a:lt1><a:sysClr val=\"window\" lastClr=\"FEFDFC\"/>"
              "</a:lt1><a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1></a:clrScheme>"
              "</a:themeElements></a:theme>"}};
  TParsed P(D);
  ASSERT_EQ(P.Items.size(), std::size(Cases));
  for (size_t K = 0; K < P.Items.size(); ++K) {
    TkvTextBox* Box = FirstBox(P.Items[K].get());
    ASSERT_TRUE(Box && Box->ShapeProperties) << K;
    const TkvRGBColor F = Box->ShapeProperties->SolidFill;
    EXPECT_EQ(F.Red, Cases[K].Want.Red) << K;
    EXPECT_EQ(F.Green, Cases[K].Want.Green) << K;
    EXPECT_EQ(F.Blue, Cases[K].Want.Blue) << K;
  }
}

using DocxWordConstructsPdf = docxtest::TDocxConvertSuite;

// The left edge of the first run of pure red on a page raster, in pixels, or -1.
std::pair<int, int> RedBox(const TRaster& R) {
  int Left = -1, Top = -1;
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0; X < R.Width; ++X) {
      const uint8_t* P = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
      if (P[0] > 200 && P[1] < 60 && P[2] < 60) {
        if (Left < 0 || X < Left) Left = X;
        if (Top < 0) Top = Y;
      }
    }
  return {Left, Top};
}

TEST_F(DocxWordConstructsPdf, BesideLibreOffice) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm") || !HaveTool("pdfimages"))
    GTEST_SKIP() << "poppler-utils missing";
  const std::string Png = RedPng();
  if (Png.empty()) GTEST_SKIP() << "ImageMagick missing";
  const std::string In = Dir / "constructs.docx";
  std::ofstream(In, std::ios::binary) << Constructs(Png).Build();
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "ours", ""));
  const std::string Ours = Dir / "ours.pdf";
  const std::string Text = Capture(Tool("pdftotext") + " " + Quote(Ours) + " -");
  for (const char* Word : {"Title stays plain", "Apple", "Banana", "Cherry", "Damson",
                           "Elder in a block control", "Base", "kanji", "Fig in a box",
                           "Grape heading", "Hazel footing"})
    EXPECT_NE(Text.find(Word), std::string::npos) << Word << " in\n" << Text;
  EXPECT_EQ(PdfPageCount(Ours), 1);
  const std::string Images = Capture(Tool("pdfimages") + " -list " + Quote(Ours));
  EXPECT_NE(Images.find("  96    48  "), std::string::npos) << Images;
  const std::vector<TRaster> Mine = RenderPages(Ours, Dir.Path(), 50);
  ASSERT_EQ(Mine.size(), 1u);
  const auto [MyLeft, MyTop] = RedBox(Mine[0]);
  ASSERT_GE(MyLeft, 0) << "the picture is on the page";
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice missing";
  std::filesystem::create_directories(Dir / "lo");
  RunQuiet("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") +
           " -env:UserInstallation=file://" + Dir.Path() +
           "/profile --headless --convert-to pdf --outdir lo constructs.docx");
  const std::string Lo = Dir / "lo/constructs.pdf";
  ASSERT_TRUE(std::filesystem::exists(Lo));
  const std::string LoText = Capture(Tool("pdftotext") + " " + Quote(Lo) + " -");
  for (const char* Word : {"Apple", "Banana", "Cherry", "Damson", "Elder in a block control",
                           "Grape heading", "Hazel footing", "Fig in a box"})
    EXPECT_NE(LoText.find(Word), std::string::npos) << "LibreOffice: " << Word;
  const std::vector<TRaster> Theirs = RenderPages(Lo, Dir.Path(), 50);
  ASSERT_FALSE(Theirs.empty());
  const auto [LoLeft, LoTop] = RedBox(Theirs[0]);
  ASSERT_GE(LoLeft, 0);
  // The picture sits beside its caption where LibreOffice puts it (50 dpi pixels).
  EXPECT_NEAR(MyLeft, LoLeft, 12);
  EXPECT_NEAR(MyTop, LoTop, 25);
  // The 3/4-point table rules are as thin as LibreOffice draws them (150 dpi: 1.6 pixels).
  const int MyRule = LeftRuleWidth(RenderPage(Ours, 1, Dir.Path(), 150));
  const int LoRule = LeftRuleWidth(RenderPage(Lo, 1, Dir.Path(), 150));
  EXPECT_GT(MyRule, 0);
  EXPECT_LE(MyRule, LoRule + 1) << "LibreOffice: " << LoRule;
}

// A diagram (SmartArt) as Word writes it: the drawing names its data, layout, style and
// colour parts; the data part names the drawing part holding the shapes Word drew, here
// three boxes in a row, red, green and blue, each with its word in white.
TDocx SmartArt() {
  const std::string A = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"",
                    Dgm = "xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"",
                    Dsp = "xmlns:dsp=\"http://schemas.microsoft.com/office/drawing/2008/diagram\"";
  const struct {
    const char* Word;
    const char* Color;
  } Boxes[] = {{"Plan", "C00000"}, {"Build", "00B050"}, {"Ship", "0070C0"}};
  std::string Shapes, Points;
  int X = 0, Id = 1;
  for (const auto& B : Boxes) {
    Shapes += "<dsp:sp modelId=\"{" + std::to_string(Id) + "}\"><dsp:nvSpPr><dsp:cNvPr id=\"0\" "
              "name=\"\"/><dsp:cNvSpPr/></dsp:nvSpPr><dsp:spPr><a:xfrm><a:off x=\"" +
              std::to_string(X) + "\" y=\"0\"/><a:ext cx=\"1371600\" cy=\"914400\"/></a:xfrm>"
              "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val=\"" +
              B.Color + "\"/></a:solidFill><a:ln w=\"12700\"><a:solidFill><a:srgbClr "
              "val=\"FFFFFF\"/></a:solidFill></a:ln></dsp:spPr><dsp:style><a:lnRef idx=\"2\">"
              "<a:scrgbClr r=\"0\" g=\"0\" b=\"0\"/></a:lnRef><a:fillRef idx=\"1\"><a:scrgbClr "
              "r=\"0\" g=\"0\" b=\"0\"/></a:fillRef><a:effectRef idx=\"0\"><a:scrgbClr r=\"0\" "
              "g=\"0\" b=\"0\"/></a:effectRef><a:fontRef idx=\"minor\"><a:srgbClr val=\"FFFFFF\"/>"
              "</a:fontRef></dsp:style><dsp:txBody><a:bodyPr spcFirstLastPara=\"0\" vert=\"horz\" "
              "wrap=\"square\" lIns=\"68580\" tIns=\"68580\" rIns=\"68580\" bIns=\"68580\" "
              "numCol=\"1\" spcCol=\"1270\" anchor=\"ctr\" anchorCtr=\"0\"><a:noAutofit/></a:bodyPr>"
              "<a:lstStyle/><a:p><a:pPr marL=\"0\" lvl=\"0\" indent=\"0\" algn=\"ctr\" "
              "defTabSz=\"800000\"><a:lnSpc><a:spcPct val=\"90000\"/></a:lnSpc></a:pPr><a:r>"
              "<a:rPr lang=\"en-US\" sz=\"1800\" kern=\"1200\"/><a:t>" +
              B.Word + "</a:t></a:r></a:p></dsp:txBody><dsp:txXfrm><a:off x=\"" +
              std::to_string(X) + "\" y=\"0\"/><a:ext cx=\"1371600\" cy=\"914400\"/></dsp:txXfrm>"
              "</dsp:sp>";
    Points += "<dgm:pt modelId=\"{" + std::to_string(Id) + "}\"><dgm:prSet phldrT=\"[Text]\"/>"
              "<dgm:spPr/><dgm:t><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" +
              B.Word + "</a:t></a:r></a:p></dgm:t></dgm:pt>";
    X += 1600200;
    ++Id;
  }
  TDocx D;
  D.Body = "<w:p><w:r><w:t>Before the diagram.</w:t></w:r></w:p><w:p><w:r><w:drawing>"
           "<wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"4572000\" "
           "cy=\"914400\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"1\" "
           "name=\"Diagram 1\"/><wp:cNvGraphicFramePr/><a:graphic><a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"><dgm:relIds " +
           Dgm + " r:dm=\"rId10\" r:lo=\"rId11\" r:qs=\"rId12\" r:cs=\"rId13\"/></a:graphicData>"
           "</a:graphic></wp:inline></w:drawing></w:r></w:p>"
           "<w:p><w:r><w:t>After the diagram.</w:t></w:r></w:p>";
  const std::string Ms = "http://schemas.microsoft.com/office/2007/relationships/";
  D.Parts = {
      {"rId10", "diagramData", "diagrams/data1.xml",
       "<dgm:dataModel " + Dgm + " " + A + "><dgm:ptLst><dgm:pt modelId=\"{0}\" type=\"doc\">"
       "<dgm:prSet loTypeId=\"urn:microsoft.com/office/officeart/2005/8/layout/process1\"/>"
       "<dgm:spPr/><dgm:t><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\"/></a:p>"
       "</dgm:t></dgm:pt>" + Points + "</dgm:ptLst><dgm:cxnLst/><dgm:bg/><dgm:whole/>"
       "<dgm:extLst><a:ext uri=\"http://schemas.microsoft.com/office/drawing/2008/diagram\">"
       "<dsp:dataModelExt " + Dsp + " relId=\"rId14\" minVer=\"http://schemas.openxmlformats.org/"
       "drawingml/2006/diagram\"/></a:ext></dgm:extLst></dgm:dataModel>"},
      {"rId11", "diagramLayout", "diagrams/layout1.xml",
       "<dgm:layoutDef " + Dgm + " uniqueId=\"urn:microsoft.com/office/officeart/2005/8/layout/"
       "process1\"><dgm:layoutNode name=\"Name0\"/></dgm:layoutDef>"},
      {"rId12", "diagramQuickStyle", "diagrams/quickStyle1.xml",
       "<dgm:styleDef " + Dgm + " uniqueId=\"urn:microsoft.com/office/officeart/2005/8/quickstyle/"
       "simple1\"/>"},
      {"rId13", "diagramColors", "diagrams/colors1.xml",
       "<dgm:colorsDef " + Dgm + " uniqueId=\"urn:microsoft.com/office/officeart/2005/8/colors/"
       "accent1_2\"/>"},
      {"rId14", Ms + "diagramDrawing", "diagrams/drawing1.xml",
       "<dsp:drawing " + Dsp + " " + Dgm + " " + A + "><dsp:spTree><dsp:nvGrpSpPr><dsp:cNvPr "
       "id=\"0\" name=\"\"/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/>" + Shapes +
       "</dsp:spTree></dsp:drawing>"}};
  return D;
}

// The share of a box (points, on a page rendered at ADpi) whose pixels are near AColor.
double ColorShare(const TRaster& R, int ADpi, double X0, double Y0, double X1, double Y1,
                  TkvRGBColor AColor) {
  const double S = ADpi / 72.0;
  int N = 0, In = 0;
  for (int Y = std::max(0, int(Y0 * S)); Y < std::min(R.Height, int(Y1 * S)); ++Y)
    for (int X = std::max(0, int(X0 * S)); X < std::min(R.Width, int(X1 * S)); ++X) {
      const uint8_t* P = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
      ++N;
      In += std::abs(P[0] - AColor.Red) + std::abs(P[1] - AColor.Green) +
                std::abs(P[2] - AColor.Blue) < 60;
    }
  return N ? double(In) / N : 0;
}

// Each box of the diagram is drawn in its colour with its word, in a row between the text
// before and after it, where LibreOffice draws them.
TEST_F(DocxWordConstructsPdf, SmartArtShowsItsShapesBesideLibreOffice) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  const std::string In = Dir / "smartart.docx";
  std::ofstream(In, std::ios::binary) << SmartArt().Build();
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "ours", ""));
  const std::string Ours = Dir / "ours.pdf";
  const std::map<std::string, testdoc::TWordBox> Mine = testdoc::PdfWordBoxes(Ours);
  for (const char* W : {"Plan", "Build", "Ship", "Before", "After"}) ASSERT_TRUE(Mine.count(W)) << W;
  const TRaster Page = RenderPage(Ours, 1, Dir.Path(), 50);
  const struct { const char* Word; TkvRGBColor Color; } Boxes[] = {
      {"Plan", {0xC0, 0, 0}}, {"Build", {0, 0xB0, 0x50}}, {"Ship", {0, 0x70, 0xC0}}};
  for (const auto& B : Boxes) {
    SCOPED_TRACE(B.Word);
    const auto& W = Mine.at(B.Word);
    // the box's colour round its word; the word below the text before, above the text after
    EXPECT_GT(ColorShare(Page, 50, W.X0 - 20, W.Y0 - 6, W.X0, W.Y1 + 6, B.Color), 0.5);
    EXPECT_GT(W.Y0, Mine.at("Before").Y1);
    EXPECT_LT(W.Y1, Mine.at("After").Y0);
  }
  EXPECT_LT(Mine.at("Plan").X1, Mine.at("Build").X0);
  EXPECT_LT(Mine.at("Build").X1, Mine.at("Ship").X0);
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice missing";
  RunQuiet("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") +
           " -env:UserInstallation=file://" + Dir.Path() +
           "/profile --headless --convert-to pdf smartart.docx");
  const std::string Lo = Dir / "smartart.pdf";
  ASSERT_TRUE(std::filesystem::exists(Lo));
  const std::map<std::string, testdoc::TWordBox> Theirs = testdoc::PdfWordBoxes(Lo);
  const TRaster TheirPage = RenderPage(Lo, 1, Dir.Path(), 50);
  for (const auto& B : Boxes) {
    SCOPED_TRACE(B.Word);
    ASSERT_TRUE(Theirs.count(B.Word));
    const auto &M = Mine.at(B.Word), &T = Theirs.at(B.Word);
    EXPECT_NEAR((M.X0 + M.X1) / 2, (T.X0 + T.X1) / 2, 4);
    EXPECT_NEAR((M.Y0 + M.Y1) / 2, (T.Y0 + T.Y1) / 2, 6);
    EXPECT_GT(ColorShare(TheirPage, 50, T.X0 - 20, T.Y0 - 6, T.X0, T.Y1 + 6, B.Color), 0.5);
  }
  for (const char* W : {"Before", "After"}) EXPECT_NEAR(Mine.at(W).Y0, Theirs.at(W).Y0, 6) << W;
}

// A diagram whose parts are missing or damaged keeps its room and the text around it.
TEST_F(DocxWordConstructsPdf, SmartArtWithoutItsDrawingKeepsItsRoom) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  struct TCase {
    const char* Name;
    std::function<void(TDocx&)> Spoil;
  } Cases[] = {
      {"no drawing part", [](TDocx& D) { D.Parts.pop_back(); }},
      {"no data part", [](TDocx& D) { D.Parts.erase(D.Parts.begin()); }},
      {"damaged drawing part", [](TDocx& D) { std::get<3>(D.Parts.back()) = "<dsp:drawing><dsp:sp"; }},
      {"the drawing part is the document",
       [](TDocx& D) { std::get<2>(D.Parts.back()) = "document.xml"; }},
  };
  TkvDocumentConverter C;
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    TDocx D = SmartArt();
    K.Spoil(D);
    const std::string In = Dir / "spoilt.docx";
    std::ofstream(In, std::ios::binary | std::ios::trunc) << D.Build();
    ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "spoilt", ""));
    const std::map<std::string, testdoc::TWordBox> W = testdoc::PdfWordBoxes(Dir / "spoilt.pdf");
    ASSERT_TRUE(W.count("Before") && W.count("After"));
    EXPECT_GT(W.at("After").Y0 - W.at("Before").Y1, 60);  // the diagram's 72 points
    EXPECT_FALSE(W.count("Plan"));
  }
}

// A palette (indexed-colour) PNG shows its colour.
TEST_F(DocxWordConstructsPdf, PalettePngIsDrawn) {
  if (!HaveTool("pdftoppm") || !HaveTool("convert")) GTEST_SKIP() << "poppler or ImageMagick missing";
  const std::string Palette = Capture(
      Tool("convert") + " -size 96x96 xc:blue -define png:exclude-chunks=date,time PNG8:-");
  ASSERT_EQ(Palette[25], 3) << "colour type: palette";
  std::string Picture = InlinePicture("0");
  Picture.replace(Picture.find("rIdImg"), 6, "rIdP");
  TDocx D;
  D.Body = "<w:p>" + Picture + "</w:p>";
  D.Parts = {{"rIdP", "image", "media/palette.png", Palette}};
  const std::string In = Dir / "palette.docx";
  std::ofstream(In, std::ios::binary) << D.Build();
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "palette", ""));
  const std::vector<TRaster> R = RenderPages(Dir / "palette.pdf", Dir.Path(), 50);
  ASSERT_EQ(R.size(), 1u);
  int Blue = 0;
  for (size_t I = 0; I < R[0].Rgb.size(); I += 3)
    Blue += R[0].Rgb[I + 2] > 200 && R[0].Rgb[I] < 60 && R[0].Rgb[I + 1] < 60;
  EXPECT_GE(Blue, 50 * 25 * 9 / 10) << "the picture, an inch by half an inch at 50 dpi";
}

// A PNG written here byte by byte: its rows (filter bytes included) stored uncompressed in
// the zlib stream, so that every bit depth, colour type and transparency chunk is exact.
std::string HandPng(int W, int H, int Depth, int ColourType, const std::string& Palette,
                    const std::string& Trns, const std::string& Rows) {
  auto Crc = [](const std::string& D) {
    uint32_t C = 0xFFFFFFFFu;
    for (unsigned char B : D) {
      C ^= B;
      for (int K = 0; K < 8; ++K) C = (C >> 1) ^ (0xEDB88320u & (0u - (C & 1)));
    }
    return ~C;
  };
  auto Be = [](uint32_t V) {
    return std::string{char(V >> 24), char(V >> 16), char(V >> 8), char(V)};
  };
  auto Chunk = [&](const std::string& Type, const std::string& Data) {
    return Be(uint32_t(Data.size())) + Type + Data + Be(Crc(Type + Data));
  };
  uint32_t A = 1, B = 0;
  for (unsigned char C : Rows) {
    A = (A + C) % 65521;
    B = (B + A) % 65521;
  }
  const uint16_t N = uint16_t(Rows.size());
  const std::string Z = std::string("\x78\x01\x01", 3) + char(N & 0xFF) + char(N >> 8) +
                        char(~N & 0xFF) + char((~N >> 8) & 0xFF) + Rows + Be((B << 16) | A);
  std::string Ihdr = Be(W) + Be(H) + char(Depth) + char(ColourType) + std::string(3, '\0');
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", Ihdr) +
         (Palette.empty() ? "" : Chunk("PLTE", Palette)) + (Trns.empty() ? "" : Chunk("tRNS", Trns)) +
         Chunk("IDAT", Z) + Chunk("IEND", "");
}

// 16 x 8 pixels: the left half in sample L, the right half in sample R, each a sample of
// Depth bits (1 to 8) or, for Depth 0, the bytes given (whole pixels of 8-bit samples).
std::string HalvesRows(int Depth, const std::string& L, const std::string& R) {
  std::string Rows;
  for (int Y = 0; Y < 8; ++Y) {
    Rows += '\0';
    if (Depth == 0) {
      for (int X = 0; X < 16; ++X) Rows += X < 8 ? L : R;
      continue;
    }
    uint32_t Acc = 0;
    int Bits = 0;
    for (int X = 0; X < 16; ++X) {
      Acc = (Acc << Depth) | uint8_t(X < 8 ? L[0] : R[0]);
      Bits += Depth;
      if (Bits == 8) {
        Rows += char(Acc);
        Acc = 0;
        Bits = 0;
      }
    }
  }
  return Rows;
}

// Pictures with transparency compose over the shading of the table cell they stand in, as
// LibreOffice draws them: 8-bit RGBA, grey with alpha, an RGB colour key, palettes of 1, 2,
// 4 and 8 bits with transparent entries (tRNS); palettes of 1, 2 and 4 bits without one stay
// opaque. The transparent pixels are green, so a picture drawn without its transparency
// shows green where the yellow shading should be.
TEST_F(DocxWordConstructsPdf, TransparentPicturesComposeOverShading) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  const std::string Green("\x00\xFF\x00", 3), Black("\x00\x00\x00", 3);
  auto Pal = [&](const std::string& Right) { return Green + Right; };
  const std::string Red("\xFF\x00\x00", 3), Blue("\x00\x00\xFF", 3), Magenta("\xFF\x00\xFF", 3),
      Cyan("\x00\xFF\xFF", 3), Navy("\x80\x80\xFF", 3), Orange("\xFF\x80\x00", 3),
      Purple("\x80\x00\x80", 3), Teal("\x00\x80\x80", 3), Maroon("\x80\x00\x00", 3),
      Grey("\xC0\xC0\xC0", 3);
  const std::string I0("\0", 1), I1("\1", 1);
  struct TCase {
    const char* What;
    std::string Png, Right;
    bool Transparent;  // the left half
  } Cases[] = {
      {"RGBA", HandPng(16, 8, 8, 6, "", "", HalvesRows(0, Green + '\0', Red + '\xFF')), Red, true},
      {"grey with alpha", HandPng(16, 8, 8, 4, "", "", HalvesRows(0, std::string("\xFF\0", 2), "\xC0\xFF")),
       Grey, true},
      {"RGB colour key", HandPng(16, 8, 8, 2, "", std::string("\0\0\0\xFF\0\0", 6), HalvesRows(0, Green, Orange)),
       Orange, true},
      {"1-bit palette, tRNS", HandPng(16, 8, 1, 3, Pal(Blue), I0, HalvesRows(1, I0, I1)), Blue, true},
      {"2-bit palette, tRNS", HandPng(16, 8, 2, 3, Pal(Magenta), I0, HalvesRows(2, I0, I1)), Magenta, true},
      {"4-bit palette, tRNS", HandPng(16, 8, 4, 3, Pal(Cyan), I0, HalvesRows(4, I0, I1)), Cyan, true},
      {"8-bit palette, tRNS", HandPng(16, 8, 8, 3, Pal(Navy), I0, HalvesRows(8, I0, I1)), Navy, true},
      {"1-bit palette", HandPng(16, 8, 1, 3, Black + Purple, "", HalvesRows(1, I0, I1)), Purple, false},
      {"2-bit palette", HandPng(16, 8, 2, 3, Black + Teal, "", HalvesRows(2, I0, I1)), Teal, false},
      {"4-bit palette", HandPng(16, 8, 4, 3, Black + Maroon, "", HalvesRows(4, I0, I1)), Maroon, false},
  };
  TDocx D;
  std::string Cell;
  int K = 0;
  for (const TCase& C : Cases) {
    const std::string Id = "rIdP" + std::to_string(K);
    std::string Picture = InlinePicture("0");
    Picture.replace(Picture.find("rIdImg"), 6, Id);
    Cell += "<w:p>" + Picture + "</w:p>";
    D.Parts.push_back({Id, "image", "media/p" + std::to_string(K++) + ".png", C.Png});
  }
  D.Body = "<w:tbl><w:tblPr><w:tblW w:w=\"4000\" w:type=\"dxa\"/></w:tblPr><w:tblGrid><w:gridCol "
           "w:w=\"4000\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/>"
           "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FFFF00\"/></w:tcPr>" + Cell +
           "</w:tc></w:tr></w:tbl><w:p/>";
  const std::string In = Dir / "alpha.docx";
  std::ofstream(In, std::ios::binary) << D.Build();
  TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(In, ".pdf", Dir.Path(), "alpha", ""));
  // Each picture is found by the colour of its right half (50 dpi: 25 x 25 pixels); the 25
  // columns before it are its left half.
  auto Check = [&](const TRaster& R, const std::string& Who) {
    auto Near = [&](const uint8_t* P, const std::string& C) {
      for (int I = 0; I < 3; ++I)
        if (std::abs(int(P[I]) - int(uint8_t(C[I]))) > 24) return false;
      return true;
    };
    for (const TCase& C : Cases) {
      SCOPED_TRACE(Who + ": " + C.What);
      int L = R.Width, T = R.Height, Rt = -1, B = -1;
      for (int Y = 0; Y < R.Height; ++Y)
        for (int X = 0; X < R.Width; ++X)
          if (Near(&R.Rgb[(size_t(Y) * R.Width + X) * 3], C.Right)) {
            L = std::min(L, X), T = std::min(T, Y), Rt = std::max(Rt, X), B = std::max(B, Y);
          }
      ASSERT_GE(Rt, 0) << "the picture's right half is drawn";
      EXPECT_NEAR(Rt - L + 1, 25, 3);
      EXPECT_NEAR(B - T + 1, 25, 3);
      int Want = 0, Count = 0;
      const std::string Yellow("\xFF\xFF\x00", 3);
      for (int Y = T + 3; Y <= B - 3; ++Y)
        for (int X = std::max(0, L - 20); X < L - 5; ++X, ++Count)
          Want += Near(&R.Rgb[(size_t(Y) * R.Width + X) * 3], C.Transparent ? Yellow : Black);
      EXPECT_GE(Want, Count * 9 / 10) << (C.Transparent ? "shading" : "black") << " beside";
    }
  };
  const std::vector<TRaster> Mine = RenderPages(Dir / "alpha.pdf", Dir.Path(), 50);
  ASSERT_EQ(Mine.size(), 1u);
  Check(Mine[0], "ours");
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice missing";
  std::filesystem::create_directories(Dir / "lo");
  RunQuiet("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") + " -env:UserInstallation=file://" +
           Dir.Path() + "/profile --headless --convert-to pdf --outdir lo alpha.docx");
  ASSERT_TRUE(std::filesystem::exists(Dir / "lo/alpha.pdf"));
  Check(RenderPages(Dir / "lo/alpha.pdf", Dir.Path(), 50)[0], "LibreOffice");
}

TEST_F(DocxWordConstructsPdf, TextOnlyInTheHeaderStillHasItsPage) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TDocx D;
  D.Body = "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/></w:sectPr>";
  D.Parts = {{"rIdH", "header", "header1.xml",
              "<w:hdr " + docxtest::W + ">" + Para("Letterhead only") + "</w:hdr>"}};
  const std::string In = Dir / "header.docx";
  std::ofstream(In, std::ios::binary) << D.Build();
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "header", ""));
  EXPECT_EQ(PdfPageCount(Dir / "header.pdf"), 1);
  EXPECT_NE(Capture(Tool("pdftotext") + " " + Quote(Dir / "header.pdf") + " -").find("Letterhead only"),
            std::string::npos);
  // A body with nothing at all, header included, is still refused.
  TDocx Nothing;
  std::ofstream(Dir / "nothing.docx", std::ios::binary) << Nothing.Build();
  EXPECT_THROW(C.ConvertToFile(Dir / "nothing.docx", ".pdf", Dir.Path(), "nothing", ""),
               ExNoPages);
}

TEST_F(DocxWordConstructsPdf, ADamagedThemeIsSkippedAndTold) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  const std::string Rels = "<Relationships><Relationship Id=\"rId1\" Type=\"" +
                           docxrel::OfficeDocument +
                           "\" Target=\"word/document.xml\"/></Relationships>";
  const std::string DocRels = "<Relationships><Relationship Id=\"rIdT\" Type=\"" +
                              docxrel::Theme +
                              "\" Target=\"theme/theme1.xml\"/></Relationships>";
  const std::string Doc = "<w:document " + docxtest::W + "><w:body>" + Para("Intact body") +
                          "</w:body></w:document>";
  const std::string Theme = "<a:theme xmlns:a=\"x\"><a:themeElements/></a:theme>";
  const std::string Bytes = testzip::BuildZip({{"_rels/.rels", Rels},
                                               {"word/document.xml", Doc},
                                               {"word/_rels/document.xml.rels", DocRels},
                                               {"word/theme/theme1.xml", Theme, true, -1, 0xBAD}});
  std::ofstream(Dir / "theme.docx", std::ios::binary) << Bytes;
  std::vector<std::string> Notices;
  SetReaderNotice([&](const std::string& T) { Notices.push_back(T); });
  TkvDocumentConverter C;
  const bool Converted = C.ConvertToFile(Dir / "theme.docx", ".pdf", Dir.Path(), "theme", "").has_value();
  SetReaderNotice(nullptr);
  ASSERT_TRUE(Converted);
  EXPECT_NE(Capture(Tool("pdftotext") + " " + Quote(Dir / "theme.pdf") + " -").find("Intact body"),
            std::string::npos);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_NE(Notices[0].find("word/theme/theme1.xml"), std::string::npos) << Notices[0];
  // The main document itself damaged: no document to read, a clear error.
  const std::string Broken = testzip::BuildZip(
      {{"_rels/.rels", Rels}, {"word/document.xml", Doc, true, -1, 0xBAD}});
  std::ofstream(Dir / "broken.docx", std::ios::binary) << Broken;
  EXPECT_THROW(C.ConvertToFile(Dir / "broken.docx", ".pdf", Dir.Path(), "broken", ""),
               Exception);
}

TEST_F(DocxWordConstructsPdf, AnEncryptedPackageIsNamedPasswordProtected) {
  const std::string Bytes =
      testcf::BuildCompound(9, {{u"EncryptionInfo", std::string(200, '\x04')},
                                {u"EncryptedPackage", std::string(9000, '\x5A')}})
          .Bytes;
  const std::string In = Dir / "secret.docx";
  std::ofstream(In, std::ios::binary) << Bytes;
  TkvmDOCXDocument D;
  try {
    D.LoadFromFile(In, "");
    ADD_FAILURE() << "loaded";
  } catch (const ExkvException& E) {
    EXPECT_NE(std::string(E.what()).find("password-protected"), std::string::npos) << E.what();
  }
  // Any other compound file is still "not a DOCX document".
  std::ofstream(Dir / "plain.docx", std::ios::binary)
      << testcf::BuildCompound(9, {{u"WordDocument", std::string(600, '\0')}}).Bytes;
  try {
    D.LoadFromFile(Dir / "plain.docx", "");
    ADD_FAILURE() << "loaded";
  } catch (const ExkvException& E) {
    EXPECT_NE(std::string(E.what()).find("not a DOCX document"), std::string::npos) << E.what();
  }
}

}  // namespace
}  // namespace vellumo::kvconv

namespace vellumo::kvconv {
namespace {

// A text box standing in the line as Word writes it: an inline drawing holding a shape with
// text, one inch by half an inch, filled with Fill (RRGGBB), with its VML fallback.
std::string InlineTextBox(const std::string& Text, const std::string& Fill) {
  return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:inline "
         "distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"914400\" "
         "cy=\"457200\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"3\" "
         "name=\"Text Box 3\"/><wp:cNvGraphicFramePr/><a:graphic><a:graphicData "
         "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
         "<wps:cNvSpPr txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
         "cx=\"914400\" cy=\"457200\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
         "</a:prstGeom><a:solidFill><a:srgbClr val=\"" +
         Fill +
         "\"/></a:solidFill><a:ln><a:noFill/></a:ln></wps:spPr><wps:txbx><w:txbxContent>" +
         Para(Text) +
         "</w:txbxContent></wps:txbx><wps:bodyPr rot=\"0\" vert=\"horz\" wrap=\"square\" "
         "lIns=\"91440\" tIns=\"45720\" rIns=\"91440\" bIns=\"45720\" anchor=\"t\"/></wps:wsp>"
         "</a:graphicData></a:graphic></wp:inline></w:drawing></mc:Choice><mc:Fallback><w:pict>"
         "<v:rect style=\"width:1in;height:.5in\" fillcolor=\"#" +
         Fill + "\" stroked=\"f\"><v:textbox><w:txbxContent>" + Para(Text) +
         "</w:txbxContent></v:textbox></v:rect></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
}

// Two pages; the second line holds an inline text box between words, and the header holds a
// text box anchored at its paragraph, 3.6 million EMU (283.5 points) right of the margin.
TDocx BoxesInLineAndHeader() {
  TDocx D;
  D.Body = Para("Opening line of the page.") +
           "<w:p><w:r><w:t xml:space=\"preserve\">Before </w:t></w:r>" +
           InlineTextBox("Boxed", "00B050") +
           "<w:r><w:t xml:space=\"preserve\"> after the box.</w:t></w:r></w:p>" +
           Para("Closing line.") + "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" +
           Para("Second page text.") +
           "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/><w:pgSz "
           "w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
           "w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" "
           "w:gutter=\"0\"/></w:sectPr>";
  D.Parts = {{"rIdH", "header", "header1.xml",
              "<w:hdr " + docxtest::W + "><w:p><w:r><w:t>Header words</w:t></w:r>" +
                  TextBox(Para("HeadBox"), 3600000,
                          "<a:solidFill><a:srgbClr val=\"0070C0\"/></a:solidFill>") +
                  "</w:p></w:hdr>"}};
  return D;
}

// The box of the pixels of one colour (within 40 of R, G, B) on a page raster, in pixels:
// left, top, right, bottom; all -1 when there are none.
std::array<int, 4> ColourBox(const TRaster& Page, int R, int G, int B) {
  std::array<int, 4> Box{-1, -1, -1, -1};
  for (int Y = 0; Y < Page.Height; ++Y)
    for (int X = 0; X < Page.Width; ++X) {
      const uint8_t* P = &Page.Rgb[(size_t(Y) * Page.Width + X) * 3];
      if (std::abs(P[0] - R) > 40 || std::abs(P[1] - G) > 40 || std::abs(P[2] - B) > 40) continue;
      if (Box[0] < 0 || X < Box[0]) Box[0] = X;
      if (Box[1] < 0) Box[1] = Y;
      Box[2] = std::max(Box[2], X);
      Box[3] = Y;
    }
  return Box;
}

}  // namespace

// An inline text box stands in its line between the words around it, its bottom on their
// baseline, where LibreOffice puts it; a text box anchored in the header shows on every page
// at the header's place, as on LibreOffice's pages. Judged by word boxes (pdftotext -bbox)
// and the boxes of the fill colours at 50 dpi.
TEST_F(DocxWordConstructsPdf, TextBoxesInTheLineAndInTheHeaderBesideLibreOffice) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  const std::string In = Dir / "boxes.docx";
  std::ofstream(In, std::ios::binary) << BoxesInLineAndHeader().Build();
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "ours", ""));
  const std::string Ours = Dir / "ours.pdf";
  std::vector<std::string> Files{Ours};
  if (HaveTool("soffice")) {
    std::filesystem::create_directories(Dir / "lo");
    RunQuiet("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") +
             " -env:UserInstallation=file://" + Dir.Path() +
             "/profile --headless --convert-to pdf --outdir lo boxes.docx");
    if (std::filesystem::exists(Dir / "lo/boxes.pdf")) Files.push_back(Dir / "lo/boxes.pdf");
  }
  struct TSeen {
    testdoc::TWordBox Before, Boxed, After, Head[2];
    std::array<int, 4> Green, Blue[2];
  };
  std::vector<TSeen> Seen;
  for (const std::string& File : Files) {
    const char* Who = Seen.empty() ? "ours" : "LibreOffice's";
    ASSERT_EQ(PdfPageCount(File), 2) << Who;
    TSeen S;
    const auto Words = testdoc::PdfWordBoxes(File, 1);
    for (const char* W : {"Before", "Boxed", "after", "HeadBox"})
      ASSERT_TRUE(Words.count(W)) << Who << ": " << W;
    S.Before = Words.at("Before");
    S.Boxed = Words.at("Boxed");
    S.After = Words.at("after");
    for (int P = 0; P < 2; ++P) {
      const auto PageWords = testdoc::PdfWordBoxes(File, P + 1);
      ASSERT_TRUE(PageWords.count("HeadBox")) << Who << " page " << P + 1;
      S.Head[P] = PageWords.at("HeadBox");
      const TRaster Page = RenderPage(File, P + 1, Dir.Path(), 50);
      S.Blue[P] = ColourBox(Page, 0x00, 0x70, 0xC0);
      ASSERT_GE(S.Blue[P][0], 0) << Who << ": the header's box is drawn on page " << P + 1;
      if (P == 0) S.Green = ColourBox(Page, 0x00, 0xB0, 0x50);
    }
    ASSERT_GE(S.Green[0], 0) << Who << ": the inline box is drawn";
    // In the line: after "Before", before "after", its text inside its fill, its bottom on
    // the line's baseline (within the descent), not at the page's corner.
    const double K = 50.0 / 72.0;
    EXPECT_GT(S.Boxed.X0, S.Before.X1) << Who;
    EXPECT_GT(S.After.X0, S.Boxed.X1) << Who;
    EXPECT_GE(S.Green[0] + 1, int(S.Before.X1 * K)) << Who;
    EXPECT_LE(S.Green[2], int(S.After.X0 * K) + 1) << Who;
    EXPECT_NEAR(S.Green[3] / K, S.Before.Y1, 6) << Who << ": the box's bottom on the baseline";
    EXPECT_GT(S.Boxed.Y0 * K, S.Green[1] - 1) << Who;
    // The header's box at the same place on both pages.
    EXPECT_NEAR(S.Head[0].X0, S.Head[1].X0, 0.5) << Who;
    EXPECT_NEAR(S.Head[0].Y0, S.Head[1].Y0, 0.5) << Who;
    for (int E = 0; E < 4; ++E) EXPECT_EQ(S.Blue[0][E], S.Blue[1][E]) << Who << " edge " << E;
    // Above the body's first line: in the header's band.
    EXPECT_LT(S.Head[0].Y1, Words.at("Opening").Y0) << Who;
    Seen.push_back(S);
  }
  if (Seen.size() < 2) GTEST_SKIP() << "LibreOffice missing";
  const TSeen &O = Seen[0], &L = Seen[1];
  // Beside LibreOffice: boxes within 6 pixels (9 points) at 50 dpi, words within 9 points.
  for (int E = 0; E < 4; ++E) {
    EXPECT_NEAR(O.Green[E], L.Green[E], 6) << "inline box edge " << E;
    EXPECT_NEAR(O.Blue[0][E], L.Blue[0][E], 6) << "header box edge " << E;
  }
  EXPECT_NEAR(O.Boxed.X0, L.Boxed.X0, 9);
  EXPECT_NEAR(O.Boxed.Y0, L.Boxed.Y0, 9);
  EXPECT_NEAR(O.Head[0].X0, L.Head[0].X0, 9);
  EXPECT_NEAR(O.Head[0].Y0, L.Head[0].Y0, 9);
}

}  // namespace vellumo::kvconv
