// Word to PDF of DOC and DOCX files written by LibreOffice, through the batch core: each
// file converts under the prefix with " Done.", the PDFs pass qpdf's check and hold the
// document's words, and the range "2-3" gives two pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "convert/readers/doc_fixtures.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

namespace {

using namespace vellumo::app;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

// LibreOffice's DOCX of the long rich document (the DOC fixtures' source), or "".
const std::string& LongDocx() {
  static const std::string Made = [] {
    static const TTempDir Dir;
    std::ofstream(Dir / "long.fodt") << vellumo::testdoc::RichFodt(40);
    Shell("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") + " -env:UserInstallation=file://" +
          Dir.Path() + "/profile --headless --convert-to docx long.fodt >/dev/null 2>&1");
    return fs::exists(Dir / "long.docx") ? std::string(Dir / "long.docx") : std::string();
  }();
  return Made;
}

class WordToPdfFixtures : public vellumo::app::testing::TBatchTest {
 protected:
  void SetUp() override {
    if (!HaveTool("pdftotext") || !HaveTool("pdfinfo") || !HaveTool("qpdf"))
      GTEST_SKIP() << "poppler-utils or qpdf missing";
    if (vellumo::testdoc::DocFixtures().empty() || LongDocx().empty())
      GTEST_SKIP() << "LibreOffice is not installed";
    Prepare();
    Options.Page = pgWordToPDF;
    for (const auto& [Name, Path] : vellumo::testdoc::DocFixtures()) {
      Inputs.push_back(In / (Name + ".doc"));
      fs::copy_file(Path, Inputs.back());
    }
    Inputs.push_back(In / "longx.docx");
    fs::copy_file(LongDocx(), Inputs.back());
  }
  int Pages(const std::string& Pdf) {
    const std::string Info = Capture(Tool("pdfinfo") + " " + Quote(Pdf));
    const size_t P = Info.find("Pages:");
    return P == std::string::npos ? -1 : std::atoi(Info.c_str() + P + 6);
  }
  std::vector<std::string> Inputs;
};

TEST_F(WordToPdfFixtures, EveryFileConvertsAndTheRangeGivesItsPages) {
  ASSERT_TRUE(Run->Run(Inputs, Options)) << Host.Text();
  size_t Done = 0;
  for (size_t P = Host.Text().find(" Done."); P != std::string::npos;
       P = Host.Text().find(" Done.", P + 1))
    ++Done;
  EXPECT_EQ(Done, Inputs.size()) << Host.Text();
  std::map<std::string, int> AllPages;
  for (const std::string& I : Inputs) {
    const std::string Pdf = Out + "/new_" + fs::path(I).stem().string() + ".pdf";
    ASSERT_TRUE(fs::exists(Pdf)) << I << "\n" << Host.Text();
    EXPECT_EQ(Capture(Tool("qpdf") + " --check " + Quote(Pdf) + " >/dev/null 2>&1; echo $?"), "0\n")
        << Pdf;
    const std::string Text = Capture(Tool("pdftotext") + " " + Quote(Pdf) + " -");
    EXPECT_NE(Text.find("Quarterly"), std::string::npos) << Pdf;
    AllPages[I] = Pages(Pdf);
  }
  EXPECT_GE(AllPages[In / "long.doc"], 3);
  EXPECT_GE(AllPages[In / "longx.docx"], 3);

  // Only the pages "2-3" of the long documents.
  Clear();
  Options.WordOnlyPages = true;
  Options.WordPages = "2-3";
  const std::vector<std::string> Long = {In / "long.doc", In / "longx.docx"};
  ASSERT_TRUE(Run->Run(Long, Options)) << Host.Text();
  EXPECT_EQ(Written(true), (std::set<std::string>{"new_long.pdf", "new_longx.pdf"}));
  for (const char* Pdf : {"/new_long.pdf", "/new_longx.pdf"}) EXPECT_EQ(Pages(Out + Pdf), 2) << Pdf;
}

// Page breaks a word processor wrote before paragraphs: each DOC, DOCX and RTF file of the
// kept fixture gives three pages, each starting with the paragraph that asked for it.
class WordToPdfKeptFiles : public vellumo::app::testing::TBatchTest {
 protected:
  void SetUp() override {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
    Prepare();
    Options.Page = pgWordToPDF;
  }
};

TEST_F(WordToPdfKeptFiles, PageBreaksBeforeParagraphsStartPages) {
  const std::vector<std::string> Expected = {"Inventory of the first floor.",
                                             "Second floor starts a page. Spare parts are kept here.",
                                             "Third floor starts another page."};
  for (const char* Ext : {"doc", "docx", "rtf"}) {
    SCOPED_TRACE(Ext);
    const std::string Input = In / (std::string("breaks.") + Ext);
    fs::copy_file(std::string(VELLUMO_FIXTURES_DIR) + "/convert/breaks." + Ext, Input);
    ASSERT_TRUE(Run->Run({Input}, Options)) << Host.Text();
    const std::string Text =
        Capture(Tool("pdftotext") + " " + Quote(Out + "/new_breaks.pdf") + " -");
    std::vector<std::string> Pages;
    size_t From = 0;
    for (size_t End; (End = Text.find('\f', From)) != std::string::npos; From = End + 1) {
      std::istringstream Words(Text.substr(From, End - From));
      std::string Page, W;
      while (Words >> W) Page += (Page.empty() ? "" : " ") + W;
      Pages.push_back(Page);
    }
    EXPECT_EQ(Pages, Expected);
    Clear();
  }
}

}  // namespace
