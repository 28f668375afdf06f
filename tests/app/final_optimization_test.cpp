// The final optimisation after a split run: the parts are replaced by Ghostscript's
// rewrite, which passes qpdf --check and renders like the part it replaced; an optimiser
// that fails, writes rubbish or hangs leaves every part exactly as it was written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// A file of four pages turned by /Rotate 0, 90, 180 and 270, each with its number at the top
// left of its content and a block in one corner, so that a page turned any other way shows
// differently. With Extras, page 1 also carries a link and a note, page 2 a filled text
// field, and the file an outline of two entries.
std::string MakeTurnedPdf(const vellumo::testsupport::TTempDir& Dir, const std::string& Name,
                          bool Extras) {
  std::vector<std::string> Objects = {
      Extras ? "<< /Type /Catalog /Pages 2 0 R /Outlines 11 0 R /AcroForm << /Fields [16 0 R] "
               "/DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >> >>"
             : "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R 18 0 R] /Count 4 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  const int Turns[] = {0, 90, 180, 270};
  std::vector<std::string> Pages;
  for (int I = 0; I < 4; ++I) {
    const std::string Text = "BT /F1 36 Tf 60 700 Td (Page " + std::to_string(I + 1) +
                             ") Tj ET 0 0 1 rg 420 60 140 90 re f 1 0 0 rg 60 60 40 300 re f";
    std::string Annots;
    if (Extras && I == 0) Annots = " /Annots [14 0 R 15 0 R]";
    if (Extras && I == 1) Annots = " /Annots [16 0 R]";
    Pages.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " +
                    std::to_string(Turns[I]) + " /Resources << /Font << /F1 3 0 R >> >>" + Annots +
                    " /Contents CONTENTS >>");
    Pages.push_back("<< /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text +
                    "\nendstream");
  }
  // Pages 1 to 3 at objects 4 to 9, page 4 at 18 and 19 (after the extras).
  const int PageObject[] = {4, 6, 8, 18};
  for (int I = 0; I < 4; ++I) {
    std::string& P = Pages[size_t(I) * 2];
    P.replace(P.find("CONTENTS"), 8, std::to_string(PageObject[I] + 1) + " 0 R");
  }
  for (int I = 0; I < 6; ++I) Objects.push_back(Pages[size_t(I)]);
  Objects.push_back("null");  // 10
  const std::string Field = "BT /Helv 12 Tf 0 g 2 8 Td (filled) Tj ET";
  const std::vector<std::string> Extra = {
      "<< /Type /Outlines /First 12 0 R /Last 13 0 R /Count 2 >>",                   // 11
      "<< /Title (Second page) /Parent 11 0 R /Next 13 0 R /Dest [6 0 R /Fit] >>",   // 12
      "<< /Title (Fourth page) /Parent 11 0 R /Prev 12 0 R /Dest [18 0 R /Fit] >>",  // 13
      "<< /Type /Annot /Subtype /Link /Rect [60 690 260 740] /Border [0 0 0] "
      "/A << /S /URI /URI (https://example.org/) >> >>",                               // 14
      "<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents (A note) >>",  // 15
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (filled) /F 4 "
      "/Rect [300 400 500 430] /P 6 0 R /DA (/Helv 12 Tf 0 g) /AP << /N 17 0 R >> >>",  // 16
      "<< /Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << /Helv 3 0 "
      "R >> >> /Length " +
          std::to_string(Field.size()) + " >>\nstream\n" + Field + "\nendstream"};  // 17
  for (const std::string& E : Extra) Objects.push_back(Extras ? E : "null");
  Objects.push_back(Pages[6]);
  Objects.push_back(Pages[7]);
  const std::string S = vellumo::testsupport::BuildPdf(Objects);
  vellumo::testsupport::WriteFileBytes(Dir / Name, std::vector<uint8_t>(S.begin(), S.end()));
  return Dir / Name;
}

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

// Runs over hand-made files: nothing but the optimiser is needed (the tools that read the
// outputs are those of every test).
class OptimisedPages : public TBatchTest {
 protected:
  void SetUp() override {
    Prepare();
    Options.SplitChoice = scEqualParts;
    Options.SplitParts = 2;
    fs::create_directories(In / "prog");
  }
};

// Merged and split pages keep the turn they have: each page of the optimised outputs shows
// exactly what the input page shows, however its /Rotate turns it.
TEST_F(OptimisedPages, TurnedPagesShowAsTheyDidAfterMergeAndSplit) {
  if (!HaveTool("gs")) GTEST_SKIP() << "ghostscript not installed";
  const std::string Turned = MakeTurnedPdf(In, "turned.pdf", false);
  const std::vector<TRaster> Source = RenderPages(Turned, In.Path(), 24);
  ASSERT_EQ(Source.size(), 4u);
  // The fixture's pages do differ when turned: a page shown upright would not pass.
  EXPECT_GT(DifferingFraction(Source[2], Rotate(Source[2], 180)), 0.02);
  Run->SetProgramFolder(In / "prog");
  auto Optimised = [&](const std::string& Name) {
    const std::string Path = Out + "/" + Name;
    EXPECT_NE(Capture(Tool("pdfinfo") + " " + Quote(Path)).find("Ghostscript"), std::string::npos)
        << Name << " was not replaced by the optimiser's file: " << Host.Text();
    return Path;
  };
  struct TCase {
    int Page;
    std::vector<std::string> Inputs;
    std::map<std::string, std::vector<int>> Outputs;  // name, the source pages it shows
  };
  const std::vector<TCase> Cases = {
      {pgMergePDF, {Turned, Turned}, {{"new_merged.pdf", {0, 1, 2, 3, 0, 1, 2, 3}}}},
      {pgSplitPDF, {Turned}, {{"new_turned_1-2.pdf", {0, 1}}, {"new_turned_3-4.pdf", {2, 3}}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Page == pgMergePDF ? "merge" : "split");
    Clear();
    Options.Page = C.Page;
    ASSERT_TRUE(Run->Run(C.Inputs, Options)) << Host.Text();
    EXPECT_NE(Host.Text().find("Final optimization of PDF files..."), std::string::npos);
    EXPECT_EQ(Host.Text().find("was kept as written"), std::string::npos) << Host.Text();
    EXPECT_EQ(Written(true).size(), C.Outputs.size());
    for (const auto& [Name, From] : C.Outputs) {
      SCOPED_TRACE(Name);
      std::vector<TRaster> Expected;
      for (int I : From) Expected.push_back(Source[size_t(I)]);
      ExpectRendersLike(Optimised(Name), Expected, 0.01);
    }
  }
}

// What the optimiser's device cannot carry over stays: a part whose form field, link, note or
// outline the optimised copy would lose is kept as written, so every part holds all of them.
TEST_F(OptimisedPages, FieldsAnnotationsAndOutlineSurvive) {
  if (!HaveTool("gs")) GTEST_SKIP() << "ghostscript not installed";
  const std::string Turned = MakeTurnedPdf(In, "extras.pdf", true);
  // What qpdf finds in a file: form fields, links, notes and outline entries.
  auto Holds = [](const std::string& Path) {
    const std::string Qdf =
        Capture(Tool("qpdf") + " --qdf --object-streams=disable " + Quote(Path) + " - 2>/dev/null");
    const std::string Outline =
        Capture(Tool("qpdf") + " --json --json-key=outlines " + Quote(Path) + " 2>/dev/null");
    auto Count = [](const std::string& In, const std::string& What) {
      int N = 0;
      for (size_t At = In.find(What); At != std::string::npos; At = In.find(What, At + 1)) ++N;
      return N;
    };
    return std::vector<int>{Count(Qdf, "/FT /Tx"), Count(Qdf, "/Subtype /Link"),
                            Count(Qdf, "/Subtype /Text"), Count(Outline, "\"title\":")};
  };
  struct TCase {
    int Page;
    std::vector<std::string> Inputs;
  };
  for (const TCase& C : {TCase{pgSplitPDF, {Turned}}, TCase{pgMergePDF, {Turned, Turned}}}) {
    SCOPED_TRACE(C.Page == pgMergePDF ? "merge" : "split");
    Options.Page = C.Page;
    Run->SetProgramFolder("");
    Clear();
    ASSERT_TRUE(Run->Run(C.Inputs, Options)) << Host.Text();
    std::map<std::string, std::vector<int>> Plain;
    for (const std::string& Name : Written(true)) Plain[Name] = Holds(Out + "/" + Name);
    ASSERT_FALSE(Plain.empty());
    // The first output holds the field, the link and the note as the operation wrote them;
    // a merged file the outline too.
    const std::vector<int> First = Plain.begin()->second;
    EXPECT_GE(First[0], 1);
    EXPECT_GE(First[1], 1);
    EXPECT_GE(First[2], 1);
    if (C.Page == pgMergePDF) {
      EXPECT_GE(First[3], 2);
    }
    Run->SetProgramFolder(In / "prog");
    Clear();
    ASSERT_TRUE(Run->Run(C.Inputs, Options)) << Host.Text();
    EXPECT_NE(Host.Text().find("Final optimization of PDF files..."), std::string::npos);
    for (const auto& [Name, Held] : Plain) {
      SCOPED_TRACE(Name);
      EXPECT_EQ(Holds(Out + "/" + Name), Held) << Host.Text();
    }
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
