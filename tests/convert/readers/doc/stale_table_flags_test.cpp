// Paragraphs a DOC file marks as in a table without the table to go with it: no row ever
// closed by a row-end paragraph, rows whose definition gives every cell no width, or a
// table depth of 0. They are body paragraphs (as LibreOffice reads the same files), not
// cells narrower than a letter; a table whose rows are closed and defined stays a table.
// Converted to PDF, every word of such a file is in the PDF's text, in order.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc_mini_file.h"
#include "convert/readers/doc_parsed.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace std::string_literals;
using namespace testsupport;

struct TPara {
  std::string Text, Grpprl;  // the text with its mark; the paragraph's modifiers
};

// A file of the paragraphs (at most 511 bytes of text) with their paragraph properties.
std::string DocOf(const std::vector<TPara>& Paras) {
  testdoc::TMiniDoc D;
  std::vector<std::pair<size_t, std::string>> Props;
  for (const TPara& P : Paras) {
    D.Text += P.Text;
    Props.push_back({P.Text.size(), P.Grpprl});
  }
  D.Build();
  D.AddParagraphPages(Props);
  return D.File();
}

const std::string kInTable = "\x16\x24\x01"s;                  // in a table
const std::string kRowEnd = "\x17\x24\x01"s;                   // the row's end
const std::string kDepth0 = "\x49\x66\x00\x00\x00\x00"s;       // table depth 0
std::string Depth(uint32_t D) {
  std::string S = "\x49\x66"s;
  testdoc::Append32(S, D);
  return S;
}
// The row's cell boundaries: Cells cells of Width twips each (no cell descriptors).
std::string Definition(int Cells, int Width) {
  std::string Op(1, char(Cells));
  for (int I = 0; I <= Cells; ++I) testdoc::Append16(Op, uint32_t(I * Width));
  std::string S = "\x08\xD6"s;
  testdoc::Append16(S, uint32_t(Op.size() + 1));
  return S + Op;
}

// The items as text: a paragraph's text without its marks, "|" after each, and a table's
// content in brackets.
std::string Shape(const std::vector<TkvDocItem*>& Items) {
  std::string S;
  for (const TkvDocItem* I : Items) {
    if (const auto* T = dynamic_cast<const TkvTable*>(I)) {
      S += "[";
      for (const auto& R : T->Rows)
        for (const auto& C : R->Cells) S += Shape(C->DocItems);
      S += "]";
    } else if (const auto* P = dynamic_cast<const TkvParagraph*>(I)) {
      for (const TkvDocItem* It : P->Items())
        if (const auto* R = dynamic_cast<const TkvRun*>(It))
          for (const TkvDocItem* X : R->Items())
            if (const auto* Tx = dynamic_cast<const TkvTextitem*>(X))
              for (char16_t C : Tx->Text)
                if (C >= 0x20) S += char(C);
      S += "|";
    }
  }
  return S;
}

const std::vector<std::string> kWords = {"alpha beta gamma", "delta epsilon", "zeta eta theta",
                                         "iota kappa"};

// Before, the four paragraphs (ending at Mark) with Props, an optional row end, After.
std::vector<TPara> Case(char Mark, const std::string& Props, const std::string& RowEnd) {
  std::vector<TPara> P{{"Before\r", ""}};
  for (const std::string& W : kWords) P.push_back({W + Mark, Props});
  if (!RowEnd.empty()) P.push_back({"\x07", RowEnd});
  P.push_back({"After\r", ""});
  return P;
}

TEST(DocStaleTableFlags, InTableParagraphsWithoutATableAreBodyParagraphs) {
  const std::string Body = "Before|alpha beta gamma|delta epsilon|zeta eta theta|iota kappa|After|";
  const std::string Table =
      "Before|[alpha beta gamma|delta epsilon|zeta eta theta|iota kappa|]After|";
  // What LibreOffice makes of each file: a table only where a row end defines its cells.
  const struct {
    const char* Label;
    std::vector<TPara> Paras;
    std::string Want;
  } Cases[] = {
      {"paragraphs in a table no row end closes", Case('\r', kInTable, ""), Body},
      {"cells no row end closes", Case('\x07', kInTable, ""), Body},
      {"a row whose cells have no width",
       Case('\x07', kInTable, kInTable + kRowEnd + Definition(4, 0)), Body},
      {"a table depth of 0", Case('\r', kInTable + kDepth0, ""), Body},
      // (The row end's mark is then a paragraph of the body too, an empty one.)
      {"cells of a table depth of 0",
       Case('\x07', kInTable + kDepth0, kInTable + kDepth0 + kRowEnd + Definition(4, 1500)),
       "Before|alpha beta gamma|delta epsilon|zeta eta theta|iota kappa||After|"},
      {"a row whose cells are defined", Case('\x07', kInTable, kInTable + kRowEnd + Definition(4, 1500)),
       Table},
      // A row end whose definition this reader does not see (it may stand in the "Data"
      // stream) still closes a table.
      {"a row without a definition", Case('\x07', kInTable, kInTable + kRowEnd), Table},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    docparse::TDocParsed Doc(DocOf(C.Paras));
    const std::vector<TkvDocItem*> Items = Doc.MainItems();
    EXPECT_EQ(Shape(Items), C.Want);
    for (TkvDocItem* I : Items) delete I;
  }
}

// A table inside a cell that no row end closes leaves its paragraphs in that cell, in
// place of the table, between the cell's paragraphs before and after it.
TEST(DocStaleTableFlags, AnUnclosedNestedTableLeavesItsParagraphsInTheCell) {
  const std::string Outer = kInTable + Depth(1);
  const std::string Inner = kInTable + Depth(2);
  const std::vector<TPara> Paras = {
      {"first\r", Outer},    {"inner one\r", Inner}, {"inner two\r", Inner},
      {"last\x07", Outer},   {"\x07", Outer + kRowEnd + Definition(1, 3000)},
      {"After\r", ""},
  };
  docparse::TDocParsed Doc(DocOf(Paras));
  const std::vector<TkvDocItem*> Items = Doc.MainItems();
  EXPECT_EQ(Shape(Items), "[first|inner one|inner two|last|]After|");
  for (TkvDocItem* I : Items) delete I;
}

// A file of paragraphs marked as cells of a row that gives its cells no width, spaced to
// run over four pages: every word of it is in the PDF's text, in order.
TEST(DocStaleTableFlags, EveryWordOfZeroWidthCellsIsInThePdf) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils are not installed";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  // 160 pixels after each paragraph (2,400 twips).
  std::string Spaced = kInTable + "\x14\xA4"s;
  testdoc::Append16(Spaced, 2400);
  std::vector<TPara> Paras{{"Start\r", ""}};
  std::vector<std::string> Want{"Start"};
  for (int I = 0; I < 24; ++I) {
    std::string Text;
    for (char K : {'a', 'b', 'c'}) {
      const std::string W = "w" + std::to_string(I) + K;
      Text += (K != 'a' ? " " : "") + W;
      Want.push_back(W);
    }
    Paras.push_back({Text + "\x07", Spaced});
  }
  Paras.push_back({"\x07", kInTable + kRowEnd + Definition(24, 0)});
  Paras.push_back({"End\r", ""});
  Want.push_back("End");
  TTempDir Dir;
  const std::string Doc = Dir / "zero.doc";
  const std::string Bytes = DocOf(Paras);
  WriteFileBytes(Doc, std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(Doc, ".pdf", Dir.Path(), "zero", "").has_value());
  std::istringstream Text(Capture(Tool("pdftotext") + " " + Quote(Dir / "zero.pdf") + " -"));
  std::vector<std::string> Got;
  for (std::string W; Text >> W;) Got.push_back(W);
  EXPECT_EQ(Got, Want);
  std::istringstream Info(Capture(Tool("pdfinfo") + " " + Quote(Dir / "zero.pdf")));
  int Pages = 0;
  for (std::string Line; std::getline(Info, Line);)
    if (Line.rfind("Pages:", 0) == 0) Pages = std::stoi(Line.substr(6));
  EXPECT_GE(Pages, 3);
}

}  // namespace
}  // namespace vellumo::kvconv
