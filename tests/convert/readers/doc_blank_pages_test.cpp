// Word 97 files whose text could come out as blank pages: hand-built files of the
// constructs that hide, shrink, whiten or misplace text (pieces of a complex piece table out
// of file order, a fast-saved file's piece modifiers, the hidden flag's style-relative
// values, automatic colours, sizes below a point, a section that starts on an odd page).
// Where a file has more than one page, LibreOffice's pages of the same file are compared.
// Each converts to PDF, its words are where pdftotext finds them and its pages carry ink.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc_compound_writer.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace std::string_literals;
using namespace testsupport;
using testcf::Put16;
using testcf::Put32;

// A Word 97 file built by hand: one-byte text in pieces, character runs in one formatted
// page, sections with their own modifiers.
struct TBlankDoc {
  struct TPiece {
    std::string Text;
    uint16_t Prm = 0;
  };
  struct TRun {
    uint32_t CpStart, CpEnd;  // in the main text
    std::string Grpprl;
  };
  struct TSection {
    uint32_t CpEnd;  // after the section's last character
    std::string Grpprl;
  };
  std::vector<TPiece> Pieces;
  bool Reversed = false;    // pieces stored in the file last first
  bool Complex = false;     // fast-saved: fComplex set
  std::string Prc;          // modifier lists before the piece descriptors
  std::vector<TRun> Runs;
  std::vector<TSection> Sections;
  bool ParagraphRuns = false;  // a formatted paragraph run ending at each mark (pieces in order)

  std::string File() const {
    std::string Word(1024, '\0'), Table;
    Put16(Word, 0, 0xA5EC);
    Put16(Word, 2, 0x00C1);
    Put16(Word, 10, 0x0200 | (Complex ? 0x0004 : 0));
    Put16(Word, 32, 14);
    Put16(Word, 62, 22);
    Put16(Word, 152, 0x5D);
    // The pieces' text, in file order or last first.
    std::vector<uint32_t> Fcs(Pieces.size());
    uint32_t Cps = 0;
    for (size_t K = 0; K < Pieces.size(); ++K) Cps += uint32_t(Pieces[K].Text.size());
    for (size_t N = 0; N < Pieces.size(); ++N) {
      const size_t K = Reversed ? Pieces.size() - 1 - N : N;
      Fcs[K] = uint32_t(Word.size());
      Word += Pieces[K].Text;
    }
    Put32(Word, 24, 1024);
    Put32(Word, 28, uint32_t(Word.size()));
    Put32(Word, 76, Cps);
    // The byte of a character position.
    auto FcOf = [&](uint32_t Cp) {
      for (size_t K = 0; K < Pieces.size(); ++K) {
        if (Cp < Pieces[K].Text.size()) return Fcs[K] + Cp;
        Cp -= uint32_t(Pieces[K].Text.size());
      }
      return uint32_t(Word.size());
    };
    // Character runs: one formatted page; a run must not cross pieces.
    if (!Runs.empty()) {
      Word.resize((Word.size() + 511) / 512 * 512, '\0');
      const uint32_t Pn = uint32_t(Word.size() / 512);
      std::string Page(512, '\0');
      const size_t N = Runs.size();
      size_t Free = 511;
      for (size_t K = 0; K < N; ++K) {
        Put32(Page, 4 * K, FcOf(Runs[K].CpStart));
        if (K + 1 == N) Put32(Page, 4 * N, FcOf(Runs[K].CpEnd - 1) + 1);
        const std::string& G = Runs[K].Grpprl;
        Free = (Free - 1 - G.size()) & ~size_t(1);
        Page[Free] = char(G.size());
        Page.replace(Free + 1, G.size(), G);
        Page[4 * (N + 1) + K] = char(Free / 2);
      }
      Page[511] = char(N);
      Word += Page;
      const uint32_t At = uint32_t(Table.size());
      std::string Bte(12, '\0');
      Put32(Bte, 0, FcOf(Runs.front().CpStart));
      Put32(Bte, 4, FcOf(Runs.back().CpEnd - 1) + 1);
      Put32(Bte, 8, Pn);
      Table += Bte;
      Put32(Word, 250, At);
      Put32(Word, 254, 12);
    }
    // Paragraph runs: one formatted page, a run to each paragraph or section mark, each
    // with the normal style and no modifiers.
    if (ParagraphRuns) {
      Word.resize((Word.size() + 511) / 512 * 512, '\0');
      const uint32_t Pn = uint32_t(Word.size() / 512);
      std::string Page(512, '\0');
      std::vector<uint32_t> Ends;
      std::string All;
      for (const TPiece& P : Pieces) All += P.Text;
      for (uint32_t Cp = 0; Cp < All.size(); ++Cp)
        if (All[Cp] == '\r' || All[Cp] == '\x0C') Ends.push_back(Cp + 1);
      const size_t N = Ends.size();
      Put32(Page, 0, FcOf(0));
      const size_t Papx = 500;  // cb 0, then 1 word: the style number 0
      Page[Papx + 1] = 1;
      for (size_t K = 0; K < N; ++K) {
        Put32(Page, 4 * (K + 1), FcOf(Ends[K] - 1) + 1);
        Page[4 * (N + 1) + 13 * K] = char(Papx / 2);
      }
      Page[511] = char(N);
      Word += Page;
      const uint32_t At = uint32_t(Table.size());
      std::string Bte(12, '\0');
      Put32(Bte, 0, FcOf(0));
      Put32(Bte, 4, FcOf(Ends.back() - 1) + 1);
      Put32(Bte, 8, Pn);
      Table += Bte;
      Put32(Word, 258, At);
      Put32(Word, 262, 12);
    }
    // Sections: their modifiers in the main stream, the table of their ends.
    if (!Sections.empty()) {
      std::vector<uint32_t> Sepx;
      for (const TSection& S : Sections) {
        Sepx.push_back(uint32_t(Word.size()));
        std::string B(2, '\0');
        Put16(B, 0, uint32_t(S.Grpprl.size()));
        Word += B + S.Grpprl;
      }
      const uint32_t At = uint32_t(Table.size());
      std::string Sed(4 * (Sections.size() + 1) + 12 * Sections.size(), '\0');
      for (size_t K = 0; K < Sections.size(); ++K) {
        Put32(Sed, 4 * (K + 1), Sections[K].CpEnd);
        Put32(Sed, 4 * (Sections.size() + 1) + 12 * K + 2, Sepx[K]);
        Put32(Sed, 4 * (Sections.size() + 1) + 12 * K + 8, 0xFFFFFFFF);
      }
      Table += Sed;
      Put32(Word, 202, At);
      Put32(Word, 206, uint32_t(Sed.size()));
    }
    // The piece table (with the fast-saved modifier lists before it).
    const uint32_t ClxAt = uint32_t(Table.size());
    std::string Pcdt(5 + 4 * (Pieces.size() + 1) + 8 * Pieces.size(), '\0');
    Pcdt[0] = 2;
    Put32(Pcdt, 1, uint32_t(Pcdt.size() - 5));
    uint32_t Cp = 0;
    for (size_t K = 0; K <= Pieces.size(); ++K) {
      Put32(Pcdt, 5 + 4 * K, Cp);
      if (K < Pieces.size()) Cp += uint32_t(Pieces[K].Text.size());
    }
    for (size_t K = 0; K < Pieces.size(); ++K) {
      const size_t D = 5 + 4 * (Pieces.size() + 1) + 8 * K;
      Put32(Pcdt, D + 2, (Fcs[K] * 2) | 0x40000000);
      Put16(Pcdt, D + 6, Pieces[K].Prm);
    }
    Table += Prc + Pcdt;
    Put32(Word, 418, ClxAt);
    Put32(Word, 422, uint32_t(Prc.size() + Pcdt.size()));
    return testcf::BuildCompound(9, {{u"WordDocument", Word}, {u"1Table", Table}}).Bytes;
  }
};

// A character modifier with a one-byte operand, and with a two- and a four-byte one.
std::string Sprm1(uint16_t Op, uint8_t V) { return std::string{char(Op & 0xFF), char(Op >> 8), char(V)}; }
std::string Sprm2(uint16_t Op, uint16_t V) {
  return std::string{char(Op & 0xFF), char(Op >> 8), char(V & 0xFF), char(V >> 8)};
}
std::string Sprm4(uint16_t Op, uint32_t V) {
  return std::string{char(Op & 0xFF), char(Op >> 8), char(V & 0xFF), char((V >> 8) & 0xFF),
                     char((V >> 16) & 0xFF), char(V >> 24)};
}

// The words pdftotext finds on each page of the PDF.
std::vector<std::string> PageWords(const std::string& APdf) {
  std::vector<std::string> Pages;
  const std::string Out = Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(APdf) + " -");
  size_t From = 0;
  for (size_t End; (End = Out.find('\f', From)) != std::string::npos; From = End + 1) {
    std::istringstream In(Out.substr(From, End - From));
    std::string Words;
    for (std::string W; In >> W;) Words += (Words.empty() ? "" : " ") + W;
    Pages.push_back(Words);
  }
  return Pages;
}

TEST(DocBlankPages, EachConstructPrintsItsText) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler is missing";
  TTempDir Dir;
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  const std::string Alpha = "Alpha words here\r", Beta = "Beta words there\r";
  const uint32_t A = uint32_t(Alpha.size()), AB = uint32_t(Alpha.size() + Beta.size());
  auto Plain = [&] {
    TBlankDoc D;
    D.Pieces = {{Alpha + Beta}};
    return D;
  };
  auto WithRuns = [&](std::vector<TBlankDoc::TRun> ARuns) {
    TBlankDoc D = Plain();
    D.Runs = std::move(ARuns);
    return D;
  };
  struct TCase {
    const char* Name;
    TBlankDoc Doc;
    std::vector<std::string> Pages;  // the words of each page
    bool Inked = true;               // every page with words shows ink
  } Cases[] = {
      {"one piece", Plain(), {"Alpha words here Beta words there"}},
      {"pieces stored last first in a complex table",
       [&] {
         TBlankDoc D;
         D.Pieces = {{"Alpha "}, {"words here\rBeta "}, {"words there\r"}};
         D.Reversed = true;
         D.Complex = true;
         return D;
       }(),
       {"Alpha words here Beta words there"}},
      {"fast-saved: a piece modifier list of 12 points",
       [&] {
         TBlankDoc D;
         // The second piece names modifier list 0 (odd word: a list number, here 0).
         D.Pieces = {{Alpha, 0}, {Beta, 0x0001}};
         D.Prc = "\x01\x04\x00"s + Sprm2(0x4A43, 24);
         D.Complex = true;
         D.Reversed = true;
         return D;
       }(),
       {"Alpha words here Beta words there"}},
      {"hidden as the style says (0x80, style not hidden)",
       WithRuns({{0, AB, Sprm1(0x083C, 0x80)}}),
       {"Alpha words here Beta words there"}},
      {"hidden against the style (0x81) on the second paragraph",
       WithRuns({{0, A, ""}, {A, AB, Sprm1(0x083C, 0x81)}}),
       {"Alpha words here"}},
      {"automatic colour index", WithRuns({{0, AB, Sprm1(0x2A42, 0)}}),
       {"Alpha words here Beta words there"}},
      {"automatic colour value", WithRuns({{0, AB, Sprm4(0x6870, 0xFF000000)}}),
       {"Alpha words here Beta words there"}},
      {"size of no half-points", WithRuns({{0, AB, Sprm2(0x4A43, 0)}}),
       {"Alpha words here Beta words there"}, false},
      {"size of one half-point", WithRuns({{0, AB, Sprm2(0x4A43, 1)}}),
       {"Alpha words here Beta words there"}, false},
      {"a second section starting on an odd page",
       [&] {
         TBlankDoc D;
         D.Pieces = {{"Alpha words here\x0C" + Beta}};
         D.Sections = {{A, ""}, {AB, Sprm1(0x3009, 4)}};
         D.ParagraphRuns = true;
         return D;
       }(),
       // The section starts on the next page, as LibreOffice starts it (no blank page).
       {"Alpha words here", "Beta words there"}},
  };
  int N = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string In = Dir / ("c" + std::to_string(++N) + ".doc");
    std::ofstream(In, std::ios::binary) << C.Doc.File();
    TkvDocumentConverter Conv;
    const std::string Name = "c" + std::to_string(N);
    ASSERT_TRUE(Conv.ConvertToFile(In, ".pdf", Dir.Path(), Name, "").has_value());
    const std::string Pdf = Dir / (Name + ".pdf");
    EXPECT_EQ(PageWords(Pdf), C.Pages);
    if (C.Pages.size() > 1 && HaveTool("soffice")) {
      // LibreOffice makes the same pages of the same file.
      Shell("cd " + Quote(Dir.Path()) + " && mkdir -p peer && cd peer && " + Tool("soffice") +
            " -env:UserInstallation=file://" + Dir.Path() + "/profile --headless --convert-to pdf " +
            Quote(In) + " >/dev/null 2>&1");
      EXPECT_EQ(PageWords(Dir / ("peer/" + Name + ".pdf")), C.Pages) << "LibreOffice";
    }
    if (!C.Inked) continue;
    for (size_t P = 0; P < C.Pages.size(); ++P) {
      if (C.Pages[P].empty()) continue;
      const TRaster R = RenderPage(Pdf, int(P + 1), Dir.Path(), 50);
      ASSERT_FALSE(R.Empty());
      EXPECT_FALSE(IsBlank(R)) << "page " << P + 1 << " shows no ink";
    }
  }
}

// A fast-saved file whose last edits set the size of the text by the pieces' modifiers: the
// first paragraph's piece by one modifier in its entry (12 points), the second's by a list
// of the piece table (12 points); the third keeps the default 10 points. On the page the
// first two lines' words stand 1.2 times as tall as the third's. (LibreOffice shows this
// hand-made file's three lines at one size, so its conversion is no reference here.)
TEST(DocBlankPages, FastSavedPieceSizesShowOnThePage) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  TTempDir Dir;
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  TBlankDoc D;
  D.Pieces = {{"Alpha words here\r", uint16_t(0x63 << 1 | 24 << 8)},
              {"Beta words there\r", 0x0001},
              {"Gamma plain words\r", 0}};
  D.Prc = "\x01\x04\x00"s + Sprm2(0x4A43, 24);
  D.Complex = true;
  D.ParagraphRuns = true;
  const std::string In = Dir / "fast.doc";
  std::ofstream(In, std::ios::binary) << D.File();
  TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(In, ".pdf", Dir.Path(), "fast", "").has_value());
  std::map<std::string, double> H;  // the height of each word's box
  for (const testsupport::TPageWord& W : testsupport::PageWords(Dir / "fast.pdf", 1))
    H[W.Text] = W.YMax - W.YMin;
  ASSERT_TRUE(H.count("Alpha") && H.count("Beta") && H.count("Gamma"));
  EXPECT_NEAR(H.at("Alpha") / H.at("Gamma"), 1.2, 0.03);
  EXPECT_NEAR(H.at("Beta") / H.at("Gamma"), 1.2, 0.03);
}

}  // namespace
}  // namespace vellumo::kvconv
