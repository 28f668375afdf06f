// Tab stops and baselines of a small DOCX, converted to PDF by us and by LibreOffice: the
// words that follow default, left, right, centre and decimal tabs start where LibreOffice
// puts them, and words of mixed sizes, superscripts and subscripts keep LibreOffice's
// vertical places relative to the line's main word (pdftotext -bbox positions).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/docx/kvDOCXPackage.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "platform/zip/ZipBuilder.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;

const std::string W = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

std::string Run(const std::string& Text, int HalfPoints = 24, const std::string& Extra = "") {
  std::string X;
  size_t Start = 0;
  // Tabs in the text become tab elements.
  for (size_t I = 0; I <= Text.size(); ++I)
    if (I == Text.size() || Text[I] == '\t') {
      if (I > Start) X += "<w:t xml:space=\"preserve\">" + Text.substr(Start, I - Start) + "</w:t>";
      if (I < Text.size()) X += "<w:tab/>";
      Start = I + 1;
    }
  return "<w:r><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" w:hAnsi=\"Liberation Serif\"/>" +
         Extra + "<w:sz w:val=\"" + std::to_string(HalfPoints) + "\"/></w:rPr>" + X + "</w:r>";
}

std::string Para(const std::string& Runs, const std::string& Tabs = "") {
  return "<w:p><w:pPr>" + (Tabs.empty() ? "" : "<w:tabs>" + Tabs + "</w:tabs>") +
         "<w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr>" + Runs + "</w:p>";
}

std::string Tab(const std::string& Kind, int Twips) {
  return "<w:tab w:val=\"" + Kind + "\" w:pos=\"" + std::to_string(Twips) + "\"/>";
}

// The document: letter pages with one-inch margins, default stops every half inch.
std::string DocxBytes() {
  const std::string Sup = "<w:vertAlign w:val=\"superscript\"/>";
  const std::string Sub = "<w:vertAlign w:val=\"subscript\"/>";
  std::string Body =
      Para(Run("Name:\tAlpha")) + Para(Run("Longer label here:\tBravo")) +
      Para(Run("ab\t\tCharlie")) + Para(Run("Left\tDelta", 24), Tab("left", 2880)) +
      Para(Run("Past\tEcho\tFoxtrot"), Tab("left", 1000)) +
      Para(Run("Start\tRightmost"), Tab("right", 5760)) +
      Para(Run("\tCentred"), Tab("center", 5760)) + Para(Run("\t1234.56"), Tab("decimal", 5760)) +
      Para(Run("Above line")) +
      Para(Run("Giant ", 56) + Run("small ") + Run("upper", 24, Sup) + Run(" base ") +
           Run("lower", 24, Sub)) +
      Para(Run("Plain ") + Run("raised", 24, Sup) + Run(" and ") + Run("sunk", 24, Sub));
  Body +=
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
      "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
      "w:gutter=\"0\"/></w:sectPr>";
  const std::string Rel = kvconv::docxrel::Base + "/officeDocument/2006/relationships/";
  std::vector<testzip::TZipItem> Items = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/"
       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
       "<Override PartName=\"/word/settings.xml\" "
       "ContentType=\"application/"
       "vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
       "</Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           kvconv::docxrel::OfficeDocument + "\" Target=\"word/document.xml\"/></Relationships>"},
      {"word/_rels/document.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rIdT\" Type=\"" +
           Rel + "settings\" Target=\"settings.xml\"/></Relationships>"},
      {"word/settings.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:settings " + W +
                                "><w:defaultTabStop w:val=\"720\"/></w:settings>"},
      {"word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document " + W +
                                "><w:body>" + Body + "</w:body></w:document>"}};
  return testzip::BuildZip(Items);
}

struct TWordBox {
  double XMin, YMin, XMax, YMax;
};

// The first box of each word on page 1 (pdftotext -bbox).
std::map<std::string, TWordBox> WordBoxes(const std::string& Pdf) {
  const std::string Xml =
      Capture(Tool("pdftotext") + " -f 1 -l 1 -bbox -enc UTF-8 " + Quote(Pdf) + " -");
  static const std::regex Word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)"
      "</word>");
  std::map<std::string, TWordBox> R;
  for (std::sregex_iterator It(Xml.begin(), Xml.end(), Word), End; It != End; ++It) {
    const auto& M = *It;
    R.emplace(M[5].str(), TWordBox{std::stod(M[1].str()), std::stod(M[2].str()),
                                   std::stod(M[3].str()), std::stod(M[4].str())});
  }
  return R;
}

struct TFixture {
  TTempDir Dir;
  std::string Ours, Theirs, Error;
};

const TFixture& Fixture() {
  static std::unique_ptr<TFixture> F = [] {
    auto F = std::make_unique<TFixture>();
    if (!HaveTool("soffice") || !HaveTool("pdftotext")) {
      F->Error = "LibreOffice or pdftotext missing";
      return F;
    }
    const std::string Docx = F->Dir / "tabs.docx";
    std::ofstream(Docx, std::ios::binary) << DocxBytes();
    std::filesystem::create_directories(F->Dir / "lo");
    RunQuiet("cd " + Quote(F->Dir.Path()) + " && " + Tool("soffice") +
             " -env:UserInstallation=file://" + F->Dir.Path() +
             "/profile --headless --convert-to pdf --outdir lo tabs.docx");
    F->Theirs = F->Dir / "lo/tabs.pdf";
    if (!std::filesystem::exists(F->Theirs)) F->Error = "LibreOffice did not convert the fixture";
    TkvHigherRegistrations Higher;
    Higher.WordDocuments = RegisterDOCXDocuments;
    RegisterFrameworkDocuments(Higher);
    TkvDocumentConverter Conv;
    Conv.ConvertToFile(Docx, ".pdf", F->Dir.Path(), "ours", "");
    F->Ours = F->Dir / "ours.pdf";
    return F;
  }();
  return *F;
}

TEST(DocxTabsAndBaselines, TabbedWordsStartWhereLibreOfficePutsThem) {
  const TFixture& F = Fixture();
  if (!F.Error.empty()) GTEST_SKIP() << F.Error;
  ASSERT_TRUE(std::filesystem::exists(F.Ours));
  const auto Ours = WordBoxes(F.Ours), Theirs = WordBoxes(F.Theirs);
  // Left edges, except the right tab (right edge) and the centre tab (middle); the decimal
  // stop puts the point at the stop, so the number's left edge shows it.
  const struct {
    const char* Word;
    char Edge;  // 'l', 'r' or 'c'
  } Cases[] = {{"Alpha", 'l'},     {"Bravo", 'l'},   {"Charlie", 'l'},
               {"Delta", 'l'},     {"Echo", 'l'},    {"Foxtrot", 'l'},
               {"Rightmost", 'r'}, {"Centred", 'c'}, {"1234.56", 'l'}};
  for (const auto& C : Cases) {
    ASSERT_TRUE(Ours.count(C.Word) && Theirs.count(C.Word)) << C.Word;
    const TWordBox &A = Ours.at(C.Word), &B = Theirs.at(C.Word);
    auto Edge = [&](const TWordBox& X) {
      return C.Edge == 'l' ? X.XMin : C.Edge == 'r' ? X.XMax : (X.XMin + X.XMax) / 2;
    };
    // Two points: our positions are whole pixels and our glyph advances are rounded.
    EXPECT_NEAR(Edge(A), Edge(B), 2.0) << C.Word;
  }
}

TEST(DocxTabsAndBaselines, MixedSizesAndScriptsKeepLibreOfficesBaselines) {
  const TFixture& F = Fixture();
  if (!F.Error.empty()) GTEST_SKIP() << F.Error;
  ASSERT_TRUE(std::filesystem::exists(F.Ours));
  const auto Ours = WordBoxes(F.Ours), Theirs = WordBoxes(F.Theirs);
  // Bottom of each word's box against the bottom of the line's first word: the same font
  // at any size sits on the baseline the same way in both files.
  const struct {
    const char* Word;
    const char* Main;
  } Cases[] = {{"small", "Giant"}, {"upper", "Giant"},  {"base", "Giant"},
               {"lower", "Giant"}, {"raised", "Plain"}, {"sunk", "Plain"}};
  for (const auto& C : Cases) {
    ASSERT_TRUE(Ours.count(C.Word) && Theirs.count(C.Word) && Ours.count(C.Main) &&
                Theirs.count(C.Main))
        << C.Word;
    const double A = Ours.at(C.Word).YMax - Ours.at(C.Main).YMax;
    const double B = Theirs.at(C.Word).YMax - Theirs.at(C.Main).YMax;
    EXPECT_NEAR(A, B, 2.0) << C.Word << " against " << C.Main;
  }
  // A superscript on a line with larger text stays below the line above.
  EXPECT_GE(Ours.at("upper").YMin, Ours.at("Above").YMax - 0.5);
}

}  // namespace
}  // namespace vellumo::kvconv
