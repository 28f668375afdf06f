// DOCX files whose numbers sit at the ends of their range, through Word to PDF as the program
// runs it: line spacing, indents, paragraph spacing, tab stops, font size, character
// spacing, a list level starting at the largest number, table widths and picture offsets and
// sizes, each at 2147483647, 999999999, 0 and their negatives, and -2147483648. Each file
// converts (under the sanitizers: without an overflow) in a few seconds and a bounded share
// of memory, and the plain paragraph after each case stands at the left margin below the
// one before. A table cell whose top margin is taller than any page ends with a few pages or
// a clear error, never pages made for ever.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/export/kvmPDFEngine.h"
#include "convert/readers/docx/DocxBuilder.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;

constexpr long kPeakBound = 400L << 20;  // "a few hundred megabytes" over the start

long StatusBytes(const char* Key) {
  long Kb = 0;
  if (FILE* F = std::fopen("/proc/self/status", "r")) {
    char Line[256];
    const size_t N = std::strlen(Key);
    while (std::fgets(Line, sizeof Line, F))
      if (std::strncmp(Line, Key, N) == 0 && Line[N] == ':') Kb = std::atol(Line + N + 1);
    std::fclose(F);
  }
  return Kb * 1024;
}

struct TOutcome {
  int Code = -1;  // 0: a PDF, 1: a clear error and no PDF, else a fault
  long Peak = 0;  // the child's peak memory over what it held at its start
  double Seconds = 0;
};

// Converts In to Dir/Name.pdf in a child process.
TOutcome Convert(const std::string& In, const std::string& Dir, const std::string& Name) {
  const auto Start = std::chrono::steady_clock::now();
  int Pipe[2];
  if (pipe(Pipe) != 0) return {};
  const pid_t Pid = fork();
  if (Pid == 0) {
    close(Pipe[0]);
    if (FILE* F = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", F);
      std::fclose(F);
    }
    const long Base = StatusBytes("VmRSS");
    int Code = 3;
    try {
      TkvDocumentConverter C;
      const bool Ok = C.ConvertToFile(In, ".pdf", Dir, Name, "").has_value();
      const bool Made = std::filesystem::exists(Dir + "/" + Name + ".pdf");
      Code = Ok && Made ? 0 : !Ok && !Made ? 1 : 2;
    } catch (const std::exception& E) {
      Code = *E.what() && !std::filesystem::exists(Dir + "/" + Name + ".pdf") ? 1 : 2;
    }
    const long Peak = StatusBytes("VmHWM") - Base;
    if (write(Pipe[1], &Peak, sizeof Peak) != sizeof Peak) Code = 4;
    _exit(Code);
  }
  close(Pipe[1]);
  TOutcome R;
  if (Pid < 0 || read(Pipe[0], &R.Peak, sizeof R.Peak) != sizeof R.Peak) R.Peak = -1;
  close(Pipe[0]);
  int Status = 0;
  if (Pid < 0 || waitpid(Pid, &Status, 0) != Pid) return R;
  R.Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : 100 + WTERMSIG(Status);
  R.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  return R;
}

struct TWordBox {
  std::string Text;
  int Page = 0;
  double X = 0, Y = 0;
};

// Every word pdftotext finds, with its page (from 1) and top-left corner in points.
std::vector<TWordBox> PdfWords(const std::string& Pdf, int& Pages) {
  std::vector<TWordBox> R;
  std::istringstream In(Capture(Tool("pdftotext") + " -bbox " + Quote(Pdf) + " -"));
  const std::regex Word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
  Pages = 0;
  std::smatch M;
  for (std::string Line; std::getline(In, Line);) {
    if (Line.find("<page ") != std::string::npos) ++Pages;
    if (std::regex_search(Line, M, Word))
      R.push_back({M[3], Pages, std::stod(M[1]), std::stod(M[2])});
  }
  return R;
}

std::string Png() {
  TBitmap Bmp(2, 2, pf24bit);
  for (int Y = 0; Y < 2; ++Y) std::memset(Bmp.ScanLine(Y), 0x40 * (Y + 1), 6);
  TMemoryStream S;
  TPngImage::SaveBitmapToStream(Bmp, S);
  return S.DataString();
}

std::string Para(const std::string& PPr, const std::string& Runs) {
  return "<w:p><w:pPr>" + PPr + "</w:pPr>" + Runs + "</w:p>";
}
std::string Text(const std::string& T, const std::string& RPr = "") {
  return "<w:r><w:rPr>" + RPr + "</w:rPr><w:t xml:space=\"preserve\">" + T + "</w:t></w:r>";
}

// A picture anchored at offsets # from the column and paragraph, # EMU large.
const char* kAnchor =
    "<w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" "
    "simplePos=\"0\" relativeHeight=\"1\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" "
    "allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\">"
    "<wp:posOffset>#</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"paragraph\">"
    "<wp:posOffset>#</wp:posOffset></wp:positionV><wp:extent cx=\"#\" cy=\"#\"/>"
    "<wp:wrapSquare wrapText=\"bothSides\"/><wp:docPr id=\"3\" name=\"Pic\"/><a:graphic>"
    "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
    "<pic:nvPicPr><pic:cNvPr id=\"0\" name=\"a.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
    "<pic:blipFill><a:blip r:embed=\"rIdImg\"/><a:stretch><a:fillRect/></a:stretch>"
    "</pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"#\" cy=\"#\"/>"
    "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
    "</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";

class DocxExtremeNumbers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TkvHigherRegistrations Higher;
    Higher.WordDocuments = RegisterDOCXDocuments;
    RegisterFrameworkDocuments(Higher);
    kvmexport::RegisterPDFWritingEngine();
  }
  void SetUp() override {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  }
  std::string Write(const docxtest::TDocx& D, const std::string& Name) {
    std::ofstream(Dir / Name, std::ios::binary) << D.Build();
    return Dir / Name;
  }
  TTempDir Dir;
};

}  // namespace

TEST_F(DocxExtremeNumbers, EveryCaseConvertsAndTheTextAfterItStandsInPlace) {
  const std::vector<std::string> Cases = {
      Para("<w:spacing w:line=\"#\" w:lineRule=\"auto\"/>", Text("case")),
      Para("<w:spacing w:line=\"#\" w:lineRule=\"exact\"/>", Text("case")),
      Para("<w:spacing w:line=\"#\" w:lineRule=\"atLeast\"/>", Text("case")),
      Para("<w:ind w:left=\"#\" w:right=\"#\" w:firstLine=\"#\"/>", Text("case")),
      Para("<w:ind w:left=\"#\" w:hanging=\"#\"/>", Text("case")),
      Para("<w:spacing w:before=\"#\" w:after=\"#\"/>", Text("case")),
      Para("<w:tabs><w:tab w:val=\"left\" w:pos=\"#\"/></w:tabs>",
           Text("a") + "<w:r><w:tab/></w:r>" + Text("case")),
      Para("",
           Text("case", "<w:sz w:val=\"#\"/><w:spacing w:val=\"#\"/><w:position w:val=\"#\"/>")),
      Para("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>", Text("case")) +
          Para("<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr>", Text("case")),
      "<w:tbl><w:tblPr><w:tblW w:w=\"#\" w:type=\"dxa\"/><w:tblInd w:w=\"#\" w:type=\"dxa\"/>"
      "</w:tblPr><w:tblGrid><w:gridCol w:w=\"#\"/><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>"
      "<w:trPr><w:trHeight w:val=\"#\"/></w:trPr><w:tc><w:tcPr><w:tcW w:w=\"#\" w:type=\"dxa\"/>"
      "<w:tcMar><w:left w:w=\"#\" w:type=\"dxa\"/><w:right w:w=\"#\" w:type=\"dxa\"/>"
      "</w:tcMar></w:tcPr>" +
          Para("", Text("case")) + "</w:tc><w:tc>" + Para("", Text("b")) + "</w:tc></w:tr></w:tbl>",
      Para("", Text("case ") + kAnchor),
  };
  for (const char* Value :
       {"2147483647", "999999999", "-999999999", "0", "-2147483647", "-2147483648"}) {
    SCOPED_TRACE(Value);
    docxtest::TDocx D;
    D.Body = Para("", Text("before"));
    for (size_t I = 0; I < Cases.size(); ++I)
      D.Body += std::regex_replace(Cases[I], std::regex("#"), Value) +
                Para("", Text("after" + std::to_string(I)));
    D.Body +=
        "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
        "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
        "w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";
    D.Numbering = std::regex_replace(
        std::string("<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start "
                    "w:val=\"#\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/>"
                    "<w:pPr><w:ind w:left=\"#\" w:hanging=\"#\"/></w:pPr></w:lvl>"
                    "<w:lvl w:ilvl=\"1\"><w:start w:val=\"#\"/><w:numFmt w:val=\"lowerRoman\"/>"
                    "<w:lvlText w:val=\"%1.%2)\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\">"
                    "<w:abstractNumId w:val=\"0\"/></w:num>"),
        std::regex("#"), Value);
    D.Parts = {{"rIdImg", "image", "media/a.png", Png()}};
    const std::string Name = std::string("v") + Value;
    const TOutcome O = Convert(Write(D, Name + ".docx"), Dir.Path(), Name);
    ASSERT_EQ(O.Code, 0);
    EXPECT_LT(O.Peak, kPeakBound);
    EXPECT_LT(O.Seconds, 60);  // a hang guard, not a speed goal
    int Pages = 0;
    const std::vector<TWordBox> W = PdfWords(Dir / (Name + ".pdf"), Pages);
    EXPECT_LT(Pages, 60);
    auto Find = [&](const std::string& T) {
      return std::find_if(W.begin(), W.end(), [&](const TWordBox& B) { return B.Text == T; });
    };
    const auto Before = Find("before");
    ASSERT_NE(Before, W.end());
    int LastPage = Before->Page;
    double LastY = Before->Y;
    for (size_t I = 0; I < Cases.size(); ++I) {
      const std::string Want = "after" + std::to_string(I);
      const auto It = Find(Want);
      ASSERT_NE(It, W.end()) << Want << " is missing after " << Cases[I];
      EXPECT_NEAR(It->X, Before->X, 2) << Want;
      EXPECT_TRUE(It->Page > LastPage || (It->Page == LastPage && It->Y > LastY))
          << Want << " on page " << It->Page << " at " << It->Y;
      LastPage = It->Page;
      LastY = It->Y;
    }
  }
}

// One table cell whose top margin is taller than any page, in an otherwise ordinary file:
// the conversion ends, with a few pages or a clear error.
TEST_F(DocxExtremeNumbers, AHugeCellTopMarginEnds) {
  for (const char* Value : {"2147483647", "999999999", "31680", "-2147483648"}) {
    SCOPED_TRACE(Value);
    docxtest::TDocx D;
    D.Body = Para("", Text("before")) +
             "<w:tbl><w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid><w:tr><w:tc><w:tcPr>"
             "<w:tcMar><w:top w:w=\"" +
             Value + "\" w:type=\"dxa\"/></w:tcMar></w:tcPr>" + Para("", Text("one")) +
             Para("", Text("two")) + "</w:tc></w:tr><w:tr><w:tc>" + Para("", Text("three")) +
             "</w:tc></w:tr></w:tbl>" + Para("", Text("after"));
    const std::string Name = std::string("m") + Value;
    const TOutcome O = Convert(Write(D, Name + ".docx"), Dir.Path(), Name);
    EXPECT_TRUE(O.Code == 0 || O.Code == 1) << O.Code;
    EXPECT_LT(O.Peak, kPeakBound);
    EXPECT_LT(O.Seconds, 60);  // a hang guard: pages were once made for ever
    if (O.Code == 0) {
      int Pages = 0;
      const std::vector<TWordBox> W = PdfWords(Dir / (Name + ".pdf"), Pages);
      EXPECT_LT(Pages, 10);
      bool After = false;
      for (const TWordBox& B : W) After |= B.Text == "after";
      EXPECT_TRUE(After);
    }
  }
}

}  // namespace vellumo::kvconv
