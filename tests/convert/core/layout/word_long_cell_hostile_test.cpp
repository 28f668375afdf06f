// One table cell running over many pages, read from a DOCX and converted to PDF: it ends
// within the hostile bounds with every paragraph laid out once, on about as many pages as
// the same paragraphs take outside a table. (Saving the cell's items on every page once
// made such a cell quadratic: 30,000 paragraphs took seconds, 120,000 most of a minute.)
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>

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
};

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
// fraction of a pixel wide, narrower than any character. Under an exact row height the row
// shows what fits it; under an automatic one a cell too narrow for a character stops after
// its first line instead of setting its text a letter a line (a row thousands of lines
// tall, laid out again on every page it runs over). Either way the row stays on its page
// and ends within the hostile bounds.
TEST(WordLongCellHostile, ARowOfThousandsOfSliverCellsStaysOnItsPage) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils are not installed";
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
    int32_t Letters = 0;
    for (const auto& [W, Count] : C.Words)
      if (W != "after") Letters += int32_t(W.size()) * Count;
    // A line or two of each cell at most: not its 26 letters.
    EXPECT_LE(Letters, 2 * N);
    EXPECT_EQ(C.Words.count("after") ? C.Words.at("after") : 0, 1);
  }
}

}  // namespace
}  // namespace vellumo::kvconv
