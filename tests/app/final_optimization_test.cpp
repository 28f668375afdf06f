// The final optimisation after a split run: the parts are replaced by Ghostscript's
// rewrite, which passes qpdf --check and renders like the part it replaced; an optimiser
// that fails, writes rubbish or hangs leaves every part exactly as it was written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

class FinalOptimization : public TCorpusBatchTest {
 protected:
  void SetUp() override {
    if (!HaveCorpusAndTools({"qpdf", "pdftoppm", "pdfinfo"}))
      GTEST_SKIP() << "corpus or tools missing";
    Prepare();
    Options.Page = pgSplitPDF;
    Options.SplitChoice = scEqualParts;
    Options.SplitParts = 2;
    fs::create_directories(In / "prog");
  }
  // The parts of a split of the first four pages, by name, with their bytes.
  std::map<std::string, std::string> SplitParts() {
    Clear();
    EXPECT_TRUE(Run->Run({Pages(4)}, Options)) << Host.Text();
    std::map<std::string, std::string> R;
    for (const std::string& Name : Written(true)) R[Name] = ReadFileText(Out + "/" + Name);
    return R;
  }
  static std::string ReadFileText(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }
};

TEST_F(FinalOptimization, GhostscriptReplacesThePartsOfASplit) {
  if (!HaveTool("gs")) GTEST_SKIP() << "ghostscript not installed";
  const std::map<std::string, std::string> Plain = SplitParts();  // no program folder
  ASSERT_EQ(Plain.size(), 2u);
  EXPECT_EQ(Host.Text().find("Final optimization"), std::string::npos);
  Run->SetProgramFolder(In / "prog");  // nothing beside the program: gs from the PATH
  const std::map<std::string, std::string> Optimized = SplitParts();
  EXPECT_NE(Host.Text().find("Final optimization of PDF files..."), std::string::npos);
  ASSERT_EQ(Optimized.size(), 2u);  // the temporary folder is gone
  for (const auto& [Name, Bytes] : Optimized) {
    SCOPED_TRACE(Name);
    ASSERT_TRUE(Plain.count(Name));
    EXPECT_NE(Bytes, Plain.at(Name));
    const std::string Path = Out + "/" + Name;
    EXPECT_NE(Capture(Tool("pdfinfo") + " " + Quote(Path)).find("Ghostscript"), std::string::npos);
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Path)));
    const std::string Before = In / ("before_" + Name);
    std::ofstream(Before, std::ios::binary) << Plain.at(Name);
    TRenderCheck Check;
    Check.Dpi = 30;
    ExpectRendersLike(Path, RenderPages(Before, In.Path(), 30), 0.03, Check);
  }
}

// The parts of a password-protected file keep their protection: the optimiser, which would
// write them without it, is not run on them, and the log says why.
TEST_F(FinalOptimization, ProtectedPartsAreKeptAsWritten) {
  if (!HaveTool("gs")) GTEST_SKIP() << "ghostscript not installed";
  const std::string Locked = In / "locked.pdf";
  Shell(Tool("qpdf") + " --encrypt user owner 128 --use-aes=y -- " + Quote(Pages(4)) + " " +
        Quote(Locked));
  Run->SetProgramFolder(In / "prog");
  Host.Passwords = {"user"};
  ASSERT_TRUE(Run->Run({Locked}, Options)) << Host.Text();
  const std::set<std::string> Parts = Written(true);
  ASSERT_EQ(Parts, (std::set<std::string>{"new_locked_1-2.pdf", "new_locked_3-4.pdf"}));
  for (const std::string& Name : Parts) {
    SCOPED_TRACE(Name);
    const std::string Path = Out + "/" + Name;
    EXPECT_FALSE(RunQuiet(Tool("qpdf") + " --check " + Quote(Path)));
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --password=user --check " + Quote(Path)));
    EXPECT_NE(Host.Text().find(" " + Name +
                               " was kept as written: the optimiser would write it without its "
                               "password protection."),
              std::string::npos)
        << Host.Text();
  }
}

TEST_F(FinalOptimization, AFailingOptimiserLeavesThePartsAsTheyWere) {
  const std::map<std::string, std::string> Plain = SplitParts();
  ASSERT_EQ(Plain.size(), 2u);
  // Stubs of the optimiser beside the program: each writes its output file the way it
  // fails.
  const char* Stubs[] = {
      "exit 3",                               // fails, writes nothing
      "echo partial > \"$out\"; exit 1",      // fails after writing
      "echo 'not a pdf' > \"$out\"; exit 0",  // says it worked
      ": > \"$out\"; exit 0",                 // an empty file
      "sleep 30",                             // never ends
  };
  Run->SetProgramFolder(In / "prog");
  Run->SetOptimizerTimeLimit(500);
  for (const char* Body : Stubs) {
    SCOPED_TRACE(Body);
    const std::string Stub = In / "prog/gs";
    std::ofstream(Stub) << "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in -sOutputFile=*) "
                           "out=\"${a#-sOutputFile=}\";; esac; done\n"
                        << Body << "\n";
    chmod(Stub.c_str(), 0755);
    EXPECT_EQ(SplitParts(), Plain);
    EXPECT_NE(Host.Text().find("Final optimization of PDF files..."), std::string::npos);
    EXPECT_NE(Host.Text().find("was kept as written"), std::string::npos) << Host.Text();
    EXPECT_FALSE(fs::exists(Out + "/optimized_pdf_files_vo"));
  }
}

}  // namespace
