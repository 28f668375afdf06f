// One table cell running over many pages, read from a DOCX and converted to PDF: it ends
// within the hostile bounds with every paragraph laid out once, on about as many pages as
// the same paragraphs take outside a table. (Saving the cell's items on every page once
// made such a cell quadratic: 30,000 paragraphs took seconds, 120,000 most of a minute.)
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/docx/DocxBuilder.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/readers/resource_bounds.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

// Paragraphs "w0" to "w<N-1>", one word each.
std::string Paragraphs(int32_t N) {
  std::string S;
  for (int32_t I = 0; I < N; ++I) S += "<w:p><w:r><w:t>w" + std::to_string(I) + "</w:t></w:r></w:p>";
  return S;
}

// The file converted to PDF in Dir: its words by count and its page count.
struct TConverted {
  std::map<std::string, int32_t> Words;
  int32_t Pages = 0;
  double Seconds = 0;
  // The letters a to z the pages' text operators draw, wherever they stand: cells of a row
  // wider than the page draw text past its edge, which a text extractor leaves out.
  int32_t DrawnLetters = 0;
};

// The letters a to z in the strings of the text-showing operators of a PDF's pages, read
// from the file qpdf writes with its streams uncompressed.
int32_t DrawnLetters(const std::string& Pdf) {
  std::istringstream Qdf(Capture(Tool("qpdf") + " --qdf --object-streams=disable " + Quote(Pdf) + " -"));
  int32_t N = 0;
  for (std::string Line; std::getline(Qdf, Line);) {
    const bool Shows = (Line.size() > 3 && Line.compare(Line.size() - 3, 3, " TJ") == 0) ||
                       (Line.size() > 3 && Line.compare(Line.size() - 3, 3, " Tj") == 0);
    if (!Shows) continue;
    bool InString = false;
    for (size_t I = 0; I < Line.size(); ++I) {
      const char C = Line[I];
      if (C == '\\') {
        ++I;  // an escaped character
      } else if (C == '(') {
        InString = true;
      } else if (C == ')') {
        InString = false;
      } else if (InString && C >= 'a' && C <= 'z') {
        ++N;
      }
    }
  }
  return N;
}

TConverted Convert(const TTempDir& Dir, const std::string& Name, const std::string& Body) {
  docxtest::TDocx D;
  D.Body = Body + "<w:p><w:r><w:t>after</w:t></w:r></w:p>";
  const std::string Docx = Dir / (Name + ".docx");
  const std::string Bytes = D.Build();
  WriteFileBytes(Docx, std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  TConverted C;
  C.Seconds = testdoc::WithinHostileBounds(Name, [&] {
                TkvDocumentConverter Conv;
                Conv.ConvertToFile(Docx, ".pdf", Dir.Path(), Name, "");
              }).Seconds;
  const std::string Pdf = Dir / (Name + ".pdf");
  std::istringstream Text(Capture(Tool("pdftotext") + " " + Quote(Pdf) + " -"));
  for (std::string W; Text >> W;) ++C.Words[W];
  std::istringstream Info(Capture(Tool("pdfinfo") + " " + Quote(Pdf)));
  for (std::string Line; std::getline(Info, Line);)
    if (Line.rfind("Pages:", 0) == 0) C.Pages = std::stoi(Line.substr(6));
  if (HaveTool("qpdf")) C.DrawnLetters = DrawnLetters(Pdf);
  return C;
}

TEST(WordLongCellHostile, ACellOfThousandsOfParagraphsRunsOverPagesInBoundedTime) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils are not installed";
  TkvHigherRegistrations Higher;
  Higher.WordDocuments = RegisterDOCXDocuments;
  RegisterFrameworkDocuments(Higher);
  TTempDir Dir;
  constexpr int32_t N = 3000;
  const TConverted Flow = Convert(Dir, "flow", Paragraphs(N));
  const TConverted Cell =
      Convert(Dir, "cell",
              "<w:tbl><w:tblGrid><w:gridCol w:w=\"9000\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"9000\" "
              "w:type=\"dxa\"/></w:tcPr>" +
                  Paragraphs(N) + "</w:tc></w:tr></w:tbl>");
  std::cout << N << " paragraphs in one cell: " << Cell.Seconds << " s of processor time, " << Cell.Pages
            << " pages (" << Flow.Pages << " outside a table)\n";
  for (const TConverted* C : {&Flow, &Cell}) {
    int32_t Missing = 0;
    for (int32_t I = 0; I < N; ++I) Missing += C->Words.count("w" + std::to_string(I)) && C->Words.at("w" + std::to_string(I)) == 1 ? 0 : 1;
    EXPECT_EQ(Missing, 0) << (C == &Cell ? "cell" : "flow");
    EXPECT_EQ(C->Words.count("after") ? C->Words.at("after") : 0, 1) << (C == &Cell ? "cell" : "flow");
  }
  EXPECT_GE(Flow.Pages, 20);
  // The cell's margins and borders take a little room on each page: a page or two more at most.
  EXPECT_GE(Cell.Pages, Flow.Pages);
  EXPECT_LE(Cell.Pages, Flow.Pages + 2);
}


// One row of 1,500 cells of 200 twips each, scaled to the page: every cell comes out a
// fraction of a pixel wide, narrower than any character. A word such a cell cannot hold a
// letter of stays whole and reaches past the cell, on a line of its own, instead of being
// set a letter a line (a row thousands of lines tall, laid out again on every page it runs
// over): under an exact row height as under an automatic one the row stays on its page,
// keeps every letter and ends within the hostile bounds.
TEST(WordLongCellHostile, ARowOfThousandsOfSliverCellsStaysOnItsPage) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils are not installed";
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  TkvHigherRegistrations Higher;
  Higher.WordDocuments = RegisterDOCXDocuments;
  RegisterFrameworkDocuments(Higher);
  TTempDir Dir;
  constexpr int32_t N = 1500;
  for (const char* Height : {"<w:trHeight w:val=\"400\" w:hRule=\"exact\"/>", ""}) {
    SCOPED_TRACE(Height);
    std::string Row = "<w:tbl><w:tblGrid>";
    for (int32_t I = 0; I < N; ++I) Row += "<w:gridCol w:w=\"200\"/>";
    Row += std::string("</w:tblGrid><w:tr><w:trPr>") + Height + "</w:trPr>";
    for (int32_t I = 0; I < N; ++I)
      Row += "<w:tc><w:tcPr><w:tcW w:w=\"200\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>"
             "abcdefghijklmnopqrstuvwxyz</w:t></w:r></w:p></w:tc>";
    Row += "</w:tr></w:tbl>";
    const TConverted C = Convert(Dir, *Height ? "exact" : "auto", Row);
    EXPECT_EQ(C.Pages, 1);
    // Every cell's 26 letters, and those of "after".
    EXPECT_EQ(C.DrawnLetters, 26 * N + 5);
    EXPECT_EQ(C.Words.count("after") ? C.Words.at("after") : 0, 1);
  }
}

// A row of 50 cells 15 twips (a pixel) wide, too many to share the row's width among them,
// the first holding 60 paragraphs of three words, with a tab in every third: the cell runs
// over several pages, each word on a line of its own reaching past the cell over the empty
// cells beside it, and every word is in the PDF's text, in order.
TEST(WordLongCellHostile, EveryWordOfACellNarrowerThanALetterIsInThePdfInOrder) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils are not installed";
  TkvHigherRegistrations Higher;
  Higher.WordDocuments = RegisterDOCXDocuments;
  RegisterFrameworkDocuments(Higher);
  TTempDir Dir;
  std::string Cell;
  std::vector<std::string> Want;
  for (int32_t I = 0; I < 60; ++I) {
    const std::string A = "p" + std::to_string(I) + "a", B = "p" + std::to_string(I) + "b",
                      C = "p" + std::to_string(I) + "c";
    Cell += "<w:p><w:r><w:t xml:space=\"preserve\">" + A + " " + B + "</w:t></w:r>" +
            (I % 3 == 0 ? "<w:r><w:tab/></w:r>" : "<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>") +
            "<w:r><w:t>" + C + "</w:t></w:r></w:p>";
    for (const std::string* W : {&A, &B, &C}) Want.push_back(*W);
  }
  const std::string Width = "<w:tcPr><w:tcW w:w=\"15\" w:type=\"dxa\"/></w:tcPr>";
  std::string Row = "<w:p><w:r><w:t>before</w:t></w:r></w:p><w:tbl><w:tblGrid>";
  for (int32_t I = 0; I < 50; ++I) Row += "<w:gridCol w:w=\"15\"/>";
  Row += "</w:tblGrid><w:tr><w:tc>" + Width + Cell + "</w:tc>";
  for (int32_t I = 1; I < 50; ++I) Row += "<w:tc>" + Width + "<w:p/></w:tc>";
  Row += "</w:tr></w:tbl>";
  const TConverted C = Convert(Dir, "hair", Row);
  EXPECT_GE(C.Pages, 3);
  std::istringstream Text(Capture(Tool("pdftotext") + " " + Quote(Dir / "hair.pdf") + " -"));
  std::vector<std::string> Got;
  for (std::string W; Text >> W;) Got.push_back(W);
  Want.insert(Want.begin(), "before");
  Want.push_back("after");
  EXPECT_EQ(Got, Want);
}

}  // namespace
}  // namespace vellumo::kvconv
