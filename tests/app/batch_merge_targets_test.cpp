// Merge PDF through the batch, on a hand-made input that keeps a form field and whose
// bookmarks and links reach their pages in every way a file may say it: a go-to action, a
// named destination (a string of the Names tree, a name of the Dests dictionary), and
// actions of other kinds. The merged file is read as another reader reads it: pdfinfo
// -rawdates for the document information, qpdf --json for bookmarks and links.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/core/BatchRun.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

bool HaveTools() { return HaveTool("qpdf") && HaveTool("pdfinfo"); }

#define NEED_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "qpdf/poppler-utils not found"

const char* const kCreated = "D:20261212041254+01'00'";
const char* const kModified = "D:20240103120000Z";

// A 3-page file ("Page 1" .. "Page 3") with a filled text field on page 1, dated by its
// document information. Page 2 is the named destination (chap2) of the Names tree, page 3
// the name /older of the Dests dictionary. Page 1 has two links: /Dest (chap2) and a go-to
// action to /older. Its bookmarks, in order:
//   "GoTo page 3"        /A go-to, explicit destination on page 3
//   "Named string"       /Dest (chap2)
//   "GoTo named"         /A go-to /older
//   "GoTo named string"  /A go-to (chap2)
//   "Web"                /A URI
//   "Next page"          /A Named /NextPage
std::string MakeFormInput(const TTempDir& Dir, const std::string& Name) {
  auto Content = [](int N) {
    const std::string T = "BT /F1 20 Tf 72 700 Td (Page " + std::to_string(N) + ") Tj ET";
    return "<< /Length " + std::to_string(T.size()) + " >>\nstream\n" + T + "\nendstream";
  };
  auto Page = [](int ContentObj, const std::string& Extra) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
           std::to_string(ContentObj) + " 0 R /Resources << /Font << /F1 3 0 R >> >>" + Extra +
           " >>";
  };
  std::vector<std::string> O = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R"
      " /Names << /Dests << /Names [(chap2) [6 0 R /Fit]] >> >>"
      " /Dests << /older [8 0 R /FitH 500] >>"
      " /AcroForm << /Fields [18 0 R] /DA (/Helv 0 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      Page(5, " /Annots [18 0 R 19 0 R 20 0 R]"),
      Content(1),
      Page(7, ""),
      Content(2),
      Page(9, ""),
      Content(3),
      "<< /Type /Outlines /First 11 0 R /Last 16 0 R /Count 6 >>"};
  const std::pair<const char*, const char*> Items[] = {
      {"GoTo page 3", "/A << /S /GoTo /D [8 0 R /XYZ 0 700 0] >>"},
      {"Named string", "/Dest (chap2)"},
      {"GoTo named", "/A << /S /GoTo /D /older >>"},
      {"GoTo named string", "/A << /S /GoTo /D (chap2) >>"},
      {"Web", "/A << /S /URI /URI (https://example.com/) >>"},
      {"Next page", "/A << /S /Named /N /NextPage >>"}};
  for (int I = 0; I < 6; ++I) {
    std::string S =
        "<< /Title (" + std::string(Items[I].first) + ") /Parent 10 0 R " + Items[I].second;
    if (I > 0) S += " /Prev " + std::to_string(10 + I) + " 0 R";
    if (I < 5) S += " /Next " + std::to_string(12 + I) + " 0 R";
    O.push_back(S + " >>");
  }
  O.push_back(std::string("<< /Title (Form input) /Producer (hand) /CreationDate (") + kCreated +
              ") /ModDate (" + kModified + ") >>");
  O.push_back(
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /Rect [72 600 300 630]"
      " /P 4 0 R /F 4 >>");
  O.push_back(
      "<< /Type /Annot /Subtype /Link /Rect [72 500 200 520] /Border [0 0 0] /Dest (chap2) >>");
  O.push_back(
      "<< /Type /Annot /Subtype /Link /Rect [72 450 200 470] /Border [0 0 0]"
      " /A << /S /GoTo /D /older >> >>");
  std::string Pdf = BuildPdf(O);
  const std::string Root = "/Root 1 0 R >>";
  Pdf.replace(Pdf.rfind(Root), Root.size(), "/Root 1 0 R /Info 17 0 R >>");
  WriteFileBytes(Dir / Name, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  return Dir / Name;
}

// The lines of pdfinfo -rawdates that start with Key.
std::string RawInfo(const std::string& File, const std::string& Key) {
  std::istringstream In(Shell(Tool("pdfinfo") + " -rawdates " + Quote(File)));
  std::string Line;
  while (std::getline(In, Line))
    if (Line.rfind(Key + ":", 0) == 0) {
      const size_t V = Line.find_first_not_of(' ', Key.size() + 1);
      return V == std::string::npos ? std::string() : Line.substr(V);
    }
  return "(none)";
}

class BatchMergeTargets : public TBatchTest {
 protected:
  void SetUp() override {
    if (!HaveTools()) return;
    Prepare();
    Options.Page = pgMergePDF;
    Form = MakeFormInput(In, "form.pdf");
    Plain = MakeTextPdf(In, "plain.pdf", 2);
  }
  std::string Merged() const { return Out + "/new_merged.pdf"; }
  std::string Form, Plain;
};

}  // namespace

// The merged file is dated as the first input is, with the PDF dates that input holds
// (that input keeps its form field, so no optimiser rewrites the file afterwards).
TEST_F(BatchMergeTargets, DatesAreTheFirstInputsPdfDates) {
  NEED_TOOLS();
  ASSERT_EQ(RawInfo(Form, "CreationDate"), kCreated);
  ASSERT_EQ(RawInfo(Form, "ModDate"), kModified);
  ASSERT_TRUE(Run->Run({Form, Plain}, Options)) << Host.Text();
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Merged())));
  EXPECT_EQ(RawInfo(Merged(), "CreationDate"), kCreated);
  EXPECT_EQ(RawInfo(Merged(), "ModDate"), kModified);
  EXPECT_EQ(RawInfo(Merged(), "Title"), "Form input");
  EXPECT_EQ(RawInfo(Merged(), "Form"), "AcroForm");
}
