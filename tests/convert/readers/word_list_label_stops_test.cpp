// List labels aligned by their level, as Word writes them: a right-aligned Roman number at
// the list's indent with no hanging (the label ends at the text's start), a left-aligned
// decimal number hanging half an inch, and a centred one standing across its number
// position. The tab after a label that ends at its text's start goes on to the next default
// tab stop; the text does not stand 10 pixels after the label. The DOCX is written by
// hand; LibreOffice's DOC of it takes the DOC road (its list levels carry the alignment).
// Both are converted and compared with LibreOffice's PDF of the DOCX.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/docx/DocxBuilder.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

std::string LabelDocx() {
  docxtest::TDocx D;
  // Level 0 of list 1: "I.", "II." right-aligned at 1 inch, no hanging; of list 2: "1."
  // left-aligned half an inch before the 1-inch indent.
  D.Numbering =
      "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
      "<w:numFmt w:val=\"upperRoman\"/><w:lvlText w:val=\"%1.\"/><w:lvlJc w:val=\"right\"/>"
      "<w:pPr><w:ind w:left=\"1440\" w:hanging=\"0\"/></w:pPr></w:lvl></w:abstractNum>"
      "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
      "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/><w:lvlJc w:val=\"left\"/>"
      "<w:pPr><w:ind w:left=\"1440\" w:hanging=\"720\"/></w:pPr></w:lvl></w:abstractNum>"
      "<w:abstractNum w:abstractNumId=\"2\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"8\"/>"
      "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"(%1)\"/><w:lvlJc w:val=\"center\"/>"
      "<w:pPr><w:ind w:left=\"1440\" w:hanging=\"720\"/></w:pPr></w:lvl></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"
      "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"2\"/></w:num>";
  D.Settings = "<w:defaultTabStop w:val=\"720\"/>";
  auto P = [](int Num, const std::string& Text) {
    return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" + std::to_string(Num) +
           "\"/></w:numPr></w:pPr><w:r><w:t>" + Text + "</w:t></w:r></w:p>";
  };
  D.Body = P(1, "Roman right aligned") + P(1, "Second right item") + P(2, "Decimal at indent") +
           P(3, "Centred label") + P(3, "Centred again") +
           "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" "
           "w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" w:header=\"0\" w:footer=\"0\" "
           "w:gutter=\"0\"/></w:sectPr>";
  return D.Build();
}

// The left edge (points) of a word on page 1; -1 when not found.
double WordLeft(const std::string& File, const std::string& W) {
  const std::string X = Capture(Tool("pdftotext") + " -f 1 -l 1 -bbox " + Quote(File) + " -");
  const size_t At = X.find(">" + W + "</word>");
  if (At == std::string::npos) return -1;
  const size_t P = X.find("xMin=\"", X.rfind("<word", At));
  return P == std::string::npos ? -1 : std::atof(X.c_str() + P + 6);
}

// The right edge (points) of a word on page 1; -1 when not found.
double WordRight(const std::string& File, const std::string& W) {
  const std::string X = Capture(Tool("pdftotext") + " -f 1 -l 1 -bbox " + Quote(File) + " -");
  const size_t At = X.find(">" + W + "</word>");
  if (At == std::string::npos) return -1;
  const size_t P = X.find("xMax=\"", X.rfind("<word", At));
  return P == std::string::npos ? -1 : std::atof(X.c_str() + P + 6);
}

TEST(WordListLabelStops, LabelEndingAtTheTextStartGoesToTheNextTabStopBesideLibreOffice) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  TTempDir Dir;
  std::ofstream(Dir / "labels.docx", std::ios::binary) << LabelDocx();
  const std::string Office = Tool("soffice") + " -env:UserInstallation=file://" + Dir.Path() +
                             "/profile --headless --convert-to ";
  Shell("cd " + Quote(Dir.Path()) + " && " + Office + "doc labels.docx >/dev/null 2>&1");
  Shell("mkdir -p " + Quote(Dir / "peer") + " && cd " + Quote(Dir / "peer") + " && " + Office +
        "pdf ../labels.docx >/dev/null 2>&1");
  const std::string Peer = Dir / "peer/labels.pdf";
  ASSERT_TRUE(std::filesystem::exists(Peer)) << "LibreOffice wrote no PDF";
  ASSERT_TRUE(std::filesystem::exists(Dir / "labels.doc")) << "LibreOffice wrote no DOC";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  if (!DocumentFramework().LookupDocument("x.docx")) RegisterDOCXDocuments(DocumentFramework());
  // Page margin 56.7 pt, indent 72 pt after it: default stops every 36 pt from the margin.
  const double Margin = 1134 / 20.0, Indent = Margin + 72, NextStop = Indent + 36;
  EXPECT_NEAR(WordLeft(Peer, "Roman"), NextStop, 1.5);
  for (const char* In : {"labels.docx", "labels.doc"}) {
    SCOPED_TRACE(In);
    TkvDocumentConverter C;
    const bool Docx = std::string(In).ends_with(".docx");
    const std::string Name = Docx ? "ours-docx" : "ours-doc";
    ASSERT_TRUE(C.ConvertToFile(Dir / In, ".pdf", Dir.Path(), Name, "").has_value());
    const std::string Ours = Dir / (Name + ".pdf");
    // The right-aligned labels end at the indent; their text starts at the next stop,
    // where LibreOffice starts it, not 10 pixels (7.5 pt) after the label.
    for (const char* W : {"Roman", "Second"}) {
      SCOPED_TRACE(W);
      EXPECT_NEAR(WordLeft(Ours, W), WordLeft(Peer, W), 1.5);
      EXPECT_NEAR(WordLeft(Ours, W), NextStop, 1.5);
    }
    // Right-aligned: the labels end at the indent, the wider one further left, where
    // LibreOffice puts them.
    EXPECT_NEAR(WordRight(Ours, "I."), Indent, 0.8);  // a pixel is 0.75 pt
    EXPECT_NEAR(WordRight(Ours, "I."), WordRight(Ours, "II."), 0.5);
    EXPECT_LT(WordLeft(Ours, "II."), WordLeft(Ours, "I."));
    for (const char* L : {"I.", "II."}) {
      SCOPED_TRACE(L);
      EXPECT_NEAR(WordLeft(Ours, L), WordLeft(Peer, L), 1.5);
    }
    // Centred: the labels stand across the number position half an inch before the
    // indent; their text at the indent.
    for (const char* L : {"(8)", "(9)"}) {
      SCOPED_TRACE(L);
      const double Mid = (WordLeft(Ours, L) + WordRight(Ours, L)) / 2;
      EXPECT_NEAR(Mid, Indent - 36, 1.0);
      EXPECT_NEAR(WordLeft(Ours, L), WordLeft(Peer, L), 1.5);
    }
    EXPECT_NEAR(WordLeft(Ours, "Centred"), Indent, 1.5);
    EXPECT_NEAR(WordLeft(Ours, "Centred"), WordLeft(Peer, "Centred"), 1.5);
    // A label that ends before its indent: the text at the indent.
    EXPECT_NEAR(WordLeft(Ours, "Decimal"), Indent, 1.5);
    EXPECT_NEAR(WordLeft(Ours, "Decimal"), WordLeft(Peer, "Decimal"), 1.5);
  }
}

}  // namespace
}  // namespace vellumo::kvconv
