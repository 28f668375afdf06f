// Text of real pages through the interpreter and the text-export device, line by line
// against pdftotext after white space is normalised (plain mode beside pdftotext, formatting
// mode beside pdftotext -layout), and character rectangles against pdftotext's word boxes.
// The multi-script fixture was made by LibreOffice from multiscript.txt beside it
// (soffice --headless --convert-to pdf multiscript.txt): embedded TrueType subsets and a
// CID-keyed CFF font, each with a ToUnicode map.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#if __has_include("pdf/page/content/PDContents.h")
#define KV_HAVE_PAGE_DISPLAY 1
#include "pdf/page/content/PDContents.h"
#include "platform/rtl/CodePages.h"
#endif
#include "pdf/core/document/PDDocument.h"
#include "pdf/text/PDSearchDev.h"
#include "pdf/text/PDTextExportDev.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

#ifdef KV_HAVE_PAGE_DISPLAY

// A line with its white space collapsed and the directional marks pdftotext adds removed.
std::string Normal(const std::string& S) {
  std::string R;
  bool Space = false;
  for (size_t I = 0; I < S.size(); ++I) {
    const unsigned char C = static_cast<unsigned char>(S[I]);
    if (C == 0xE2 && I + 2 < S.size() && static_cast<unsigned char>(S[I + 1]) == 0x80 &&
        static_cast<unsigned char>(S[I + 2]) >= 0xAA &&
        static_cast<unsigned char>(S[I + 2]) <= 0xAE) {
      I += 2;
      continue;
    }
    if (std::isspace(C) || C == '\f') {
      Space = !R.empty();
      continue;
    }
    if (Space) R += ' ';
    Space = false;
    R += static_cast<char>(C);
  }
  return R;
}

std::vector<std::string> OurLines(const std::string& File, int Page, bool Formatting) {
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  TkvWideStringList Lines;
  {
    TkvTextExport Dev(&Lines, Formatting);
    kvDisplayPage(Doc, Page, &Dev, 72, 72);
  }
  std::vector<std::string> R;
  for (int32_t I = 0; I < Lines.GetCount(); ++I) {
    const std::string L = Normal(WideToUtf8(Lines.Get(I)));
    if (!L.empty()) R.push_back(L);
  }
  return R;
}

// (MayFail: a file the tool refuses gives no lines rather than a failure.)
std::vector<std::string> PopplerLines(const std::string& File, int Page, bool Layout,
                                      bool MayFail = false) {
  // -q: the tool's warnings would otherwise come in with its text.
  std::istringstream In(ts::Shell(ts::Tool("pdftotext") + (Layout ? " -q -layout" : " -q") +
                                  " -f " + std::to_string(Page) + " -l " + std::to_string(Page) +
                                  " " + ts::Quote(File) + " -" + (MayFail ? " || true" : "")));
  std::vector<std::string> R;
  for (std::string L; std::getline(In, L);) {
    L = Normal(L);
    if (!L.empty()) R.push_back(L);
  }
  return R;
}

TEST(TextExtraction, MultiScriptFileEqualsPdfToText) {
  const std::string File = std::string(VELLUMO_FIXTURES_DIR) + "/text/multiscript.pdf";
  if (!ts::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  EXPECT_EQ(OurLines(File, 1, false), PopplerLines(File, 1, false));
}

TEST(TextExtraction, CorpusPagesEqualPdfToText) {
  const std::string Dir = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";
  if (!ts::fs::exists(Dir) || !ts::HaveTool("pdftotext")) GTEST_SKIP() << "no corpus";
  // Pages whose text is all in their content (form fields' appearances are annotations,
  // which the page display leaves to the annotation layer).
  for (const char* Name : {"deterministic-id-in.pdf", "boxes2.pdf", "11-pages.pdf",
                           "resolved-appearance-conflicts.pdf"}) {
    SCOPED_TRACE(Name);
    EXPECT_EQ(OurLines(Dir + Name, 1, false), PopplerLines(Dir + Name, 1, false));
  }
}

// A file of the objects given (numbered from 1; the first is the catalog), written with
// a cross-reference table.
std::string WritePdf(const ts::TTempDir& Tmp, const std::string& Name,
                     const std::vector<std::string>& Objects) {
  std::string Pdf = "%PDF-1.4\n";
  std::vector<size_t> Offsets;
  for (size_t I = 0; I < Objects.size(); ++I) {
    Offsets.push_back(Pdf.size());
    Pdf += std::to_string(I + 1) + " 0 obj\n" + Objects[I] + "\nendobj\n";
  }
  const size_t XRef = Pdf.size();
  Pdf += "xref\n0 " + std::to_string(Objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t O : Offsets) {
    char Line[32];
    std::snprintf(Line, sizeof Line, "%010zu 00000 n \n", O);
    Pdf += Line;
  }
  Pdf += "trailer\n<< /Size " + std::to_string(Objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(XRef) + "\n%%EOF\n";
  const std::string File = Tmp / Name;
  ts::WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  return File;
}

std::string Stream(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
         "\nendstream";
}

// A one-page file with three lines of Helvetica and the page rotation given.
std::string RotatedPageFile(const ts::TTempDir& Tmp, int Rotate) {
  return WritePdf(
      Tmp, "rotated" + std::to_string(Rotate) + ".pdf",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(Rotate) +
           " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
       Stream("",
              "BT /F1 12 Tf 72 700 Td (First line) Tj 0 -20 Td (Second line) Tj 0 -20 Td "
              "(Third line) Tj ET"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

TEST(TextExtraction, RotatedPagesGiveTheirLinesUpright) {
  ts::TTempDir Tmp;
  const std::vector<std::string> Expected = {"First line", "Second line", "Third line"};
  for (int Rotate : {0, 90, 180, 270, -90}) {
    SCOPED_TRACE(Rotate);
    const std::string File = RotatedPageFile(Tmp, Rotate);
    EXPECT_EQ(OurLines(File, 1, false), Expected);
    EXPECT_EQ(OurLines(File, 1, true), Expected);
    // (pdftotext gives the lines of a page turned by 270 degrees bottom to top.)
    if (ts::HaveTool("pdftotext") && (Rotate + 360) % 360 != 270) {
      EXPECT_EQ(PopplerLines(File, 1, false), Expected);
    }
  }
}

TEST(TextExtraction, AnnotationsGiveTheTextAViewerShows) {
  // Four text annotations, one line of their own each, flagged Print (4), none, Hidden (2)
  // and NoView (32): the first two show on screen, and their text is extracted.
  ts::TTempDir Tmp;
  std::vector<std::string> Objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R "
      ">> >> /Contents 4 0 R /Annots [6 0 R 8 0 R 10 0 R 12 0 R 8 0 R] >>",
      Stream("", "BT /F1 12 Tf 72 700 Td (Page text) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  const std::pair<int, const char*> Annots[] = {
      {4, "Printed note"}, {0, "Screen note"}, {2, "Hidden note"}, {32, "Unviewed note"}};
  int Y = 650;
  for (const auto& [Flags, Text] : Annots) {
    const size_t Ap = Objects.size() + 2;
    Objects.push_back("<< /Type /Annot /Subtype /FreeText /F " + std::to_string(Flags) +
                      " /Rect [72 " + std::to_string(Y) + " 272 " + std::to_string(Y + 20) +
                      "] /DA (/F1 12 Tf) /AP << /N " + std::to_string(Ap) + " 0 R >> >>");
    Objects.push_back(
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << "
               "/Font << /F1 5 0 R >> >>",
               std::string("BT /F1 12 Tf 2 5 Td (") + Text + ") Tj ET"));
    Y -= 50;
  }
  const std::string File = WritePdf(Tmp, "annots.pdf", Objects);
  const std::vector<std::string> Expected = {"Page text", "Printed note", "Screen note"};
  EXPECT_EQ(OurLines(File, 1, false), Expected);
  if (ts::HaveTool("pdftotext")) { EXPECT_EQ(PopplerLines(File, 1, false), Expected); }
}

// The corpus sample: kSampleSize files spread evenly over the manifest's files that qpdf
// reads cleanly and are not encrypted, each the first from its place on that has text on
// page 1 by pdftotext. Page 1 of each is compared in shards that CTest runs side by side.
// Every file must give pdftotext's lines except those named here, so that a change that
// loses one fails here; a named file that comes to match is reported in the output.
constexpr size_t kSampleSize = 40;
constexpr int kShards = 4;
const std::map<std::string, std::string> kKnownDifferent = {
    // Files about annotation and form-field appearances; the difference lies in the text
    // of those appearances and has not been examined further.
    {"json-changed-form-fields-and-annotations.pdf", "annotation and field appearances"},
    {"need-appearances-out.pdf", "field appearances to be regenerated (/NeedAppearances)"},
    {"annotations-rotated-180.pdf", "annotation appearances on a rotated page"},
    {"appearances-a-more3.pdf", "annotation appearances"},
    {"test80a1.pdf", "not examined yet"},
};

std::vector<std::string> CorpusSample(const std::string& Dir) {
  std::vector<std::string> Clean;
  std::ifstream M(Dir + "MANIFEST.tsv");
  for (std::string Line; std::getline(M, Line);) {
    std::vector<std::string> C;
    std::stringstream S(Line);
    for (std::string Cell; std::getline(S, Cell, '\t');) C.push_back(Cell);
    if (C.size() >= 4 && C[2] == "ok" && C[3] == "-") Clean.push_back(C[0]);
  }
  std::vector<std::string> R;
  const size_t Step = std::max<size_t>(1, Clean.size() / kSampleSize);
  for (size_t At = 0; At < Clean.size() && R.size() < kSampleSize; At += Step)
    for (size_t I = At; I < std::min(Clean.size(), At + Step); ++I)
      if (!PopplerLines(Dir + Clean[I], 1, false, true).empty()) {
        R.push_back(Clean[I]);
        break;
      }
  return R;
}

class CorpusShard : public ::testing::TestWithParam<int> {};

TEST_P(CorpusShard, FirstPagesEqualPdfToText) {
  const std::string Dir = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";
  if (!ts::fs::exists(Dir) || !ts::HaveTool("pdftotext")) GTEST_SKIP() << "no corpus";
  const std::vector<std::string> Files = CorpusSample(Dir);
  ASSERT_EQ(Files.size(), kSampleSize);
  int Matches = 0;
  std::string Missed, Unexpected;
  for (size_t I = GetParam(); I < Files.size(); I += kShards) {
    std::vector<std::string> Ours;
    try {
      Ours = OurLines(Dir + Files[I], 1, false);
    } catch (const std::exception& E) {
      Ours = {std::string("error: ") + E.what()};
    }
    const bool Known = kKnownDifferent.count(Files[I]) != 0;
    if (Ours == PopplerLines(Dir + Files[I], 1, false)) {
      ++Matches;
      if (Known) std::cout << Files[I] << " now matches: take it off kKnownDifferent\n";
    } else {
      Missed += " " + Files[I];
      if (!Known) Unexpected += " " + Files[I];
    }
  }
  std::cout << "shard " << GetParam() << ": " << Matches << " match; differ:" << Missed << "\n";
  EXPECT_TRUE(Unexpected.empty()) << "page 1 differs from pdftotext's in:" << Unexpected;
}

INSTANTIATE_TEST_SUITE_P(TextExtraction, CorpusShard, ::testing::Range(0, kShards));

#else
TEST(TextExtraction, NeedsThePageDisplay) { GTEST_SKIP() << "the page display is not built"; }
#endif

}  // namespace
}  // namespace vellumo

#ifdef KV_HAVE_PAGE_DISPLAY
namespace vellumo {
namespace {

TEST(TextExtraction, CharacterRectanglesLieOnPdfToTextWordBoxes) {
  const std::string File = std::string(VELLUMO_FIXTURES_DIR) + "/text/multiscript.pdf";
  if (!ts::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  // Word boxes of the first line: <word xMin=".." yMin=".." xMax=".." yMax="..">text</word>.
  const std::string Xml =
      ts::Shell(ts::Tool("pdftotext") + " -bbox-layout -f 1 -l 1 " + ts::Quote(File) + " -");
  struct TWord {
    double X0, Y0, X1, Y1;
    std::string Text;
  };
  std::vector<TWord> Words;
  for (size_t At = Xml.find("<word "); At != std::string::npos && Words.size() < 5;
       At = Xml.find("<word ", At + 1)) {
    TWord W{};
    char Buf[256] = {};
    if (std::sscanf(Xml.c_str() + At,
                    "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%255[^<]", &W.X0,
                    &W.Y0, &W.X1, &W.Y1, Buf) == 5) {
      W.Text = Buf;
      Words.push_back(W);
    }
  }
  ASSERT_EQ(Words.size(), 5u);
  ASSERT_EQ(Words[0].Text, "Hello");
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  TkvWideStringList Lines;
  {
    TkvTextExport Dev(&Lines, false);
    kvDisplayPage(Doc, 1, &Dev, 72, 72);
  }
  ASSERT_GT(Lines.GetCount(), 0);
  const std::u16string L = Lines.Get(0);
  auto* Line = dynamic_cast<TkvLine*>(Lines.GetObject(0));
  ASSERT_TRUE(Line);
  ASSERT_EQ(static_cast<int32_t>(L.size()), Line->GetRectSize()) << "one rectangle per character";
  size_t Pos = 0;
  for (const TWord& W : Words) {
    const std::u16string T(W.Text.begin(), W.Text.end());
    const size_t At = L.find(T, Pos);
    ASSERT_NE(At, std::u16string::npos) << W.Text;
    for (size_t I = At; I < At + T.size(); ++I) {
      const TkvPDRect* R = Line->GetRect(static_cast<int32_t>(I));
      EXPECT_GE(R->GetLeft(), W.X0 - 2) << W.Text;
      EXPECT_LE(R->GetRight(), W.X1 + 2) << W.Text;
      EXPECT_GE(R->GetTop(), W.Y0 - 2) << W.Text;
      EXPECT_LE(R->GetBottom(), W.Y1 + 2) << W.Text;
    }
    Pos = At + T.size();
  }
}

TEST(TextExtraction, FormattingModeKeepsTheLayoutLines) {
  const std::string File = std::string(VELLUMO_FIXTURES_DIR) + "/text/multiscript.pdf";
  if (!ts::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  EXPECT_EQ(OurLines(File, 1, true), PopplerLines(File, 1, true));
}

}  // namespace
}  // namespace vellumo
#endif
