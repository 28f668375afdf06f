// The final optimisation after a split run: the parts are replaced by Ghostscript's
// rewrite, which passes qpdf --check and renders like the part it replaced; an optimiser
// that fails, writes rubbish or hangs leaves every part exactly as it was written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "app/core/OptimizerGuard.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/draw/PDPageDrawing.h"
#include "pdf/text/kvFont.h"
#include "platform/fonts/Fonts.h"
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

// A file of two pages 300 points square that holds everything the optimiser must keep
// beyond pages, fields, annotations and outline: on page 1 a blue square and the word
// "Hidden" in a layer that is off (the words "Shown" outside it); a named destination of
// page 1, page
// labels (roman), an embedded file, a structure tree of two elements with /MarkInfo, /Lang,
// an XMP packet, document information and an output intent. Everything is written
// uncompressed, so that a test can rename a key in the bytes (same length) to take one
// thing away.
std::string MakeHoldingsPdf(const vellumo::testsupport::TTempDir& Dir, const std::string& Name) {
  const std::string Xmp =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "</x:xmpmeta><?xpacket end='w'?>";
  const std::string C1 =
      "BT /F1 20 Tf 30 250 Td (Shown) Tj ET /OC /L1 BDC 0 0 1 rg 30 30 100 100 re f "
      "BT /F1 20 Tf 30 180 Td (Hidden) Tj ET EMC";
  const std::string C2 = "BT /F1 20 Tf 30 250 Td (Two) Tj ET";
  const std::vector<std::string> Objects = {
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [8 0 R] /D << /OFF [8 0 R] "
      "/Order [8 0 R] >> >> /Names << /Dests << /Names [(one) [4 0 R /Fit]] >> /EmbeddedFiles "
      "<< /Names [(a.txt) 9 0 R] >> >> /PageLabels << /Nums [0 << /S /r >>] >> "
      "/StructTreeRoot 11 0 R /MarkInfo << /Marked true >> /Lang (en-GB) /Metadata 12 0 R "
      "/OutputIntents [13 0 R] >>",
      "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 5 0 R /StructParents 0 "
      "/Resources << /Font << /F1 3 0 R >> /Properties << /L1 8 0 R >> >> >>",
      "<< /Length " + std::to_string(C1.size()) + " >>\nstream\n" + C1 + "\nendstream",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 7 0 R "
      "/Resources << /Font << /F1 3 0 R >> >> >>",
      "<< /Length " + std::to_string(C2.size()) + " >>\nstream\n" + C2 + "\nendstream",
      "<< /Type /OCG /Name (Hidden layer) >>",                                    // 8
      "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 10 0 R >> >>",         // 9
      "<< /Type /EmbeddedFile /Length 5 >>\nstream\nhello\nendstream",            // 10
      "<< /Type /StructTreeRoot /K [14 0 R] >>",                                  // 11
      "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(Xmp.size()) +  // 12
          " >>\nstream\n" + Xmp + "\nendstream",
      "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) >>",  // 13
      "<< /Type /StructElem /S /Document /P 11 0 R /K [15 0 R] >>",                 // 14
      "<< /Type /StructElem /S /P /P 14 0 R /Pg 4 0 R /K 0 >>",                     // 15
      "<< /Title (Quarterly report) /Author (A. Writer) /Subject (Layers) >>",      // 16
  };
  std::string S = vellumo::testsupport::BuildPdf(Objects);
  // The trailer follows the cross-reference table: naming the information there moves no
  // object.
  const size_t Root = S.rfind("/Root 1 0 R");
  S.insert(Root + 11, " /Info 16 0 R");
  vellumo::testsupport::WriteFileBytes(Dir / Name, std::vector<uint8_t>(S.begin(), S.end()));
  return Dir / Name;
}

// Scripts whose glyphs stand for several characters, or for characters far from Latin: a
// Devanagari greeting (conjuncts and vowel signs before their consonant), Arabic with
// lam-alif ligatures, and a line of dingbats, each on a page of its own in the faces that
// draw it, written by the kit's page drawing (Type 0 fonts with ToUnicode maps). Empty when
// a face is missing.
std::string MakeScriptsPdf(const vellumo::testsupport::TTempDir& Dir, const std::string& Name) {
  struct TRow {
    const char* Font;
    std::u16string Text;
  };
  const TRow Rows[] = {
      {"Noto Sans Devanagari",
       u"\u0928\u092e\u0938\u094d\u0924\u0947 "
       u"\u0926\u0941\u0928\u093f\u092f\u093e"},
      {"Noto Sans Arabic",
       u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0644\u0627 "
       u"\u0645\u0631\u062d\u0628\u0627"},
      {"D050000L", u"\u2701\u2702\u2703\u2704\u2706\u2707\u2708\u2709 \u2713\u2714\u2756"},
  };
  for (const TRow& R : Rows)
    if (!IsFontInstalled(R.Font)) return {};
  std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>"};
  for (int P = 0; P < 3; ++P) {
    Objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Resources << >> "
        "/Contents " +
        std::to_string(4 + 2 * P) + " 0 R >>");
    Objects.push_back("<< /Length 0 >>\nstream\n\nendstream");
  }
  const std::string Blank = Dir / ("blank_" + Name);
  const std::string S = vellumo::testsupport::BuildPdf(Objects);
  vellumo::testsupport::WriteFileBytes(Blank, std::vector<uint8_t>(S.begin(), S.end()));
  TkvPDDocument Doc;
  Doc.LoadDocument(Blank);
  TkvPDDrawResources Res(Doc);
  for (int P = 1; P <= 3; ++P) {
    TkvPDPageDrawing D(Res, *Doc.GetPage(P));
    TkvFont F(Rows[P - 1].Font, 24, 0, clBlack);
    D.UniCodeTextOut(Rows[P - 1].Text, F, 30, 60);
    D.UniCodeTextOut(Rows[P - 1].Text, F, 30, 120);
  }
  Res.Finish();
  TkvPDSaveFlags Flags;
  Flags.Full = true;
  Doc.SaveDocument(Dir / Name, Flags);
  return Dir / Name;
}

// The text pdftotext reads on each page of a file, white space left out.
std::vector<std::string> PdfTexts(const std::string& Path) {
  std::vector<std::string> R;
  const int Pages = PdfPageCount(Path);
  for (int P = 1; P <= Pages; ++P)
    R.push_back(NoSpace(Capture(Tool("pdftotext") + " -enc UTF-8 -f " + std::to_string(P) + " -l " +
                                std::to_string(P) + " " + Quote(Path) + " -")));
  return R;
}

std::string FileBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Bytes of File with every From replaced by To (of the same length, so that no offset moves).
std::string Renamed(std::string Bytes, const std::string& From, const std::string& To) {
  EXPECT_EQ(From.size(), To.size());
  const size_t Before = Bytes.size();
  size_t N = 0;
  for (size_t At = Bytes.find(From); At != std::string::npos; At = Bytes.find(From, At + 1), ++N)
    Bytes.replace(At, From.size(), To);
  EXPECT_GT(N, 0u) << From;
  EXPECT_EQ(Bytes.size(), Before);
  return Bytes;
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

// Split, Extract Pages and Merge PDF with the final optimisation keep the text a reader
// copies of every script: pdftotext reads each optimised output as it reads the pages it
// came from, and the outputs are the optimiser's.
TEST_F(OptimisedPages, TheTextOfEveryScriptSurvivesSplitExtractAndMerge) {
  if (!HaveTool("gs") || !HaveTool("pdftotext")) GTEST_SKIP() << "ghostscript or poppler missing";
  const std::string Src = MakeScriptsPdf(In, "scripts.pdf");
  if (Src.empty()) GTEST_SKIP() << "fonts-noto-core or fonts-urw-base35 missing";
  const std::vector<std::string> Source = PdfTexts(Src);
  ASSERT_EQ(Source.size(), 3u);
  // The fixture reads right before any optimisation: each page holds its script twice.
  EXPECT_NE(Source[0].find("\u0928\u092e\u0938\u094d\u0924\u0947"), std::string::npos);
  for (const std::string& T : Source) EXPECT_GT(T.size(), 20u) << T;
  Run->SetProgramFolder(In / "prog");
  struct TCase {
    const char* What;
    int Page;
    std::vector<std::string> Inputs;
    std::map<std::string, std::vector<int>> Outputs;  // name, the source pages it holds
  };
  const TCase Cases[] = {
      {"split", pgSplitPDF, {Src}, {{"new_scripts_1-2.pdf", {0, 1}}, {"new_scripts_3-3.pdf", {2}}}},
      {"extract", pgExtractPages, {Src}, {{"new_scripts.pdf", {2, 0, 1}}}},
      {"merge", pgMergePDF, {Src, Src}, {{"new_merged.pdf", {0, 1, 2, 0, 1, 2}}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Clear();
    Options.Page = C.Page;
    Options.ExtractOnlyPages = true;
    Options.ExtractMerge = true;
    Options.ExtractPages = "3,1-2";
    ASSERT_TRUE(Run->Run(C.Inputs, Options)) << Host.Text();
    EXPECT_NE(Host.Text().find("Final optimization of PDF files..."), std::string::npos);
    EXPECT_EQ(Host.Text().find("was kept as written"), std::string::npos) << Host.Text();
    for (const auto& [Name, From] : C.Outputs) {
      SCOPED_TRACE(Name);
      const std::string Path = Out + "/" + Name;
      EXPECT_NE(Capture(Tool("pdfinfo") + " " + Quote(Path)).find("Ghostscript"), std::string::npos)
          << Host.Text();
      std::vector<std::string> Expected;
      for (int I : From) Expected.push_back(Source[size_t(I)]);
      EXPECT_EQ(PdfTexts(Path), Expected);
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

// The layers of a split part survive the final optimisation: the part keeps /OCProperties
// with its hidden layer, the content marked with the layer and the words in it, and the
// layer stays hidden (nothing blue where its square is).
TEST_F(OptimisedPages, AHiddenLayerAndItsContentSurviveASplit) {
  if (!HaveTool("gs") || !HaveTool("qpdf")) GTEST_SKIP() << "ghostscript or qpdf not installed";
  const std::string Src = MakeHoldingsPdf(In, "layers.pdf");
  Options.Page = pgSplitPDF;
  Run->SetProgramFolder(In / "prog");
  ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
  EXPECT_NE(Host.Text().find("Final optimization of PDF files..."), std::string::npos);
  const std::string Part = Out + "/new_layers_1-1.pdf";
  ASSERT_TRUE(fs::exists(Part)) << Host.Text();
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Part)));
  const std::string Qdf =
      Capture(Tool("qpdf") + " --qdf --object-streams=disable " + Quote(Part) + " - 2>/dev/null");
  EXPECT_NE(Qdf.find("/OCProperties"), std::string::npos) << Host.Text();
  EXPECT_NE(Qdf.find("/Name (Hidden layer)"), std::string::npos) << Host.Text();
  EXPECT_NE(Qdf.find("/OC /L1 BDC"), std::string::npos) << Host.Text();
  EXPECT_NE(Qdf.find("(Hidden) Tj"), std::string::npos) << Host.Text();
  // The layer is off: the page shows "Shown" and no blue square.
  const TRaster P = RenderPage(Part, 1, In.Path(), 72);
  ASSERT_EQ(P.Width, 300);
  auto At = [&](int X, int YUp) {
    const size_t I = (size_t(300 - 1 - YUp) * P.Width + X) * 3;
    return std::vector<int>{P.Rgb[I], P.Rgb[I + 1], P.Rgb[I + 2]};
  };
  EXPECT_EQ(At(80, 80), (std::vector<int>{255, 255, 255}));
}

// Whatever of a part the optimiser's copy would lose, the part stays as it was written and
// the log says what would have been lost. The optimiser is stood in for by a script that
// rewrites the part (qpdf --qdf) with one key renamed, so that the copy lacks that one
// thing; with nothing renamed the copy takes the part's place.
TEST_F(OptimisedPages, APartWhoseCopyLosesAnythingIsKeptAsWritten) {
  if (!HaveTool("qpdf") || !HaveTool("python3")) GTEST_SKIP() << "qpdf or python3 missing";
  const std::string Src = MakeHoldingsPdf(In, "holds.pdf");
  Options.Page = pgSplitPDF;
  const std::string Part = Out + "/new_holds_1-1.pdf";
  Run->SetProgramFolder("");
  ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
  const std::string Plain = FileBytes(Part);
  ASSERT_FALSE(Plain.empty());
  struct TCase {
    const char *From, *To;  // the rename in the copy
    const char* Why;        // the log's reason; none: the copy replaces the part
  };
  const TCase Cases[] = {
      {"%PDF", "%PDF", nullptr},
      {"/OCProperties", "/XCProperties", "the optimiser would drop its layers"},
      {"/OC /L1 BDC", "/XX /L1 BDC", "the optimiser would drop the layer content of page 1"},
      {"/Dests", "/Xests", "the optimiser would drop its named destinations"},
      {"/PageLabels", "/XageLabels", "the optimiser would drop its page labels"},
      {"(Shown) Tj", "(Shewn) Tj", "the optimiser would change the text of page 1"},
  };
  Run->SetProgramFolder(In / "prog");
  const std::string Stub = In / "prog/gs";
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.From);
    std::ofstream(Stub) << "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in -sOutputFile=*) "
                           "out=\"${a#-sOutputFile=}\";; esac; in=\"$a\"; done\n"
                        << Tool("qpdf") << " --qdf --object-streams=disable \"$in\" \"$out.qdf\"\n"
                        << "python3 -c 'import sys; d = open(sys.argv[1], \"rb\").read(); "
                           "open(sys.argv[2], \"wb\").write(d.replace(sys.argv[3].encode(), "
                           "sys.argv[4].encode()))' \"$out.qdf\" \"$out\" '"
                        << C.From << "' '" << C.To << "'\nrm -f \"$out.qdf\"\nexit 0\n";
    chmod(Stub.c_str(), 0755);
    Clear();
    ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
    EXPECT_NE(Host.Text().find("Final optimization of PDF files..."), std::string::npos);
    const std::string Now = FileBytes(Part);
    if (!C.Why) {
      EXPECT_NE(Now, Plain) << "the copy did not replace the part: " << Host.Text();
      EXPECT_EQ(Host.Text().find("was kept as written"), std::string::npos) << Host.Text();
      continue;
    }
    EXPECT_EQ(Now, Plain) << Host.Text();
    EXPECT_NE(
        Host.Text().find(" new_holds_1-1.pdf was kept as written: " + std::string(C.Why) + ".\n"),
        std::string::npos)
        << Host.Text();
  }
}

// The guard compares the original with a copy that lacks one thing at a time, each of
// everything a reader shows or uses, and names what is lost; a copy that lacks nothing
// passes.
TEST(OptimizerGuard, ACopyThatLosesAnyOneThingIsRefused) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const vellumo::testsupport::TTempDir Dir;
  const std::string Src = MakeHoldingsPdf(Dir, "all.pdf");
  const std::string Bytes = FileBytes(Src);
  TPdfHoldings Before;
  ASSERT_TRUE(ReadHoldings(Src, Before));
  struct TCase {
    const char *From, *To;
    std::string Why;
  };
  const TCase Cases[] = {
      {"%PDF", "%PDF", ""},
      {"/OCProperties", "/XCProperties", "the optimiser would drop its layers"},
      {"/OC /L1 BDC", "/XX /L1 BDC", "the optimiser would drop the layer content of page 1"},
      {"/Dests", "/Xests", "the optimiser would drop its named destinations"},
      {"/PageLabels", "/XageLabels", "the optimiser would drop its page labels"},
      {"/EmbeddedFiles", "/XmbeddedFiles", "the optimiser would drop its embedded files"},
      {"/StructTreeRoot", "/XtructTreeRoot", "the optimiser would drop its structure tree"},
      {"/K [15 0 R]", "/K [      ]", "the optimiser would drop its structure tree"},
      {"/MarkInfo", "/XarkInfo", "the optimiser would drop its tagged-file mark"},
      {"/Lang (en-GB)", "/Lang (en-US)", "the optimiser would change its language"},
      {"/Metadata", "/Xetadata", "the optimiser would drop or change its XMP metadata"},
      {"<x:xmpmeta", "<x:xmpmetb", "the optimiser would drop or change its XMP metadata"},
      {"/Title (Quarterly", "/Title (Quarterlx",
       "the optimiser would drop or change its document information entry Title"},
      {"/Author", "/Xuthor",
       "the optimiser would drop or change its document information entry Author"},
      {"/OutputIntents", "/XutputIntents", "the optimiser would drop its output intents"},
      // The same glyphs read as other text (a font whose map to characters changed).
      {"(Two) Tj", "(Twp) Tj", "the optimiser would change the text of page 2"},
      {"(Shown) Tj", "(Shawn) Tj", "the optimiser would change the text of page 1"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.From);
    const std::string Copy = Dir / "copy.pdf";
    const std::string B = Renamed(Bytes, C.From, C.To);
    vellumo::testsupport::WriteFileBytes(Copy, std::vector<uint8_t>(B.begin(), B.end()));
    ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Copy)));
    TPdfHoldings After;
    ASSERT_TRUE(ReadHoldings(Copy, After));
    EXPECT_EQ(HoldingsLost(Before, After), C.Why);
  }
}

}  // namespace
