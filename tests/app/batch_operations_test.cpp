// Every working operation run by the real batch code, headless, on corpus
// files; the written files are checked with qpdf, pdfinfo and pdftotext, and
// their pages rendered by pdftoppm against the source pages they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using vellumo::TkvObject;
using vellumo::TkvPDFDocument;
using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
using vellumo::testsupport::Shell;
namespace fs = std::filesystem;

namespace {

bool HaveTools() {
  return fs::exists(Corpus("11-pages.pdf")) && HaveTool("qpdf") && HaveTool("pdfinfo") &&
         HaveTool("pdftotext");
}

#define NEED_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "corpus or qpdf/poppler-utils not found"

int QpdfPages(const std::string& File, const std::string& Pw = "") {
  return std::stoi(Shell(Tool("qpdf") + (Pw.empty() ? "" : " --password=" + Quote(Pw)) +
                         " --show-npages " + Quote(File)));
}

bool QpdfCheck(const std::string& File, const std::string& Pw = "") {
  return RunQuiet(Tool("qpdf") + (Pw.empty() ? "" : " --password=" + Quote(Pw)) + " --check " +
                  Quote(File));
}

// The page numbers of the "Original page N" marker on each page.
std::vector<int> Markers(const std::string& File, const std::string& Pw = "") {
  std::vector<int> R;
  const std::string Out = Shell(Tool("pdftotext") + (Pw.empty() ? "" : " -upw " + Quote(Pw)) + " " +
                                Quote(File) + " -");
  size_t P = 0;
  while ((P = Out.find("Original page ", P)) != std::string::npos) {
    P += 14;
    R.push_back(std::atoi(Out.c_str() + P));
  }
  return R;
}

std::vector<int> Seq(int A, int B) {
  std::vector<int> R;
  for (int I = A; I <= B; ++I) R.push_back(I);
  return R;
}

// The written pages carry the source pages' content, fonts and images unchanged, so the
// renders are identical up to anti-aliasing noise.
constexpr double kPixelTolerance = 0.002;
constexpr int kDpi = 36;  // crop boxes of whole even points fall on whole pixels

// The pages First..Last (1-based) of rendered source pages.
std::vector<TRaster> Slice(const std::vector<TRaster>& Pages, int First, int Last) {
  return std::vector<TRaster>(Pages.begin() + (First - 1), Pages.begin() + Last);
}

// The same pages merged by qpdf, the independent picture of a merge; Inputs are files with
// an optional "--password=..." after them, as qpdf's --pages takes them.
std::string MergedByQpdf(const std::vector<std::string>& Inputs, const std::string& Out) {
  std::string Cmd = Tool("qpdf") + " --empty --pages";
  for (const std::string& I : Inputs) Cmd += " " + (I.rfind("--", 0) == 0 ? I : Quote(I));
  Shell(Cmd + " -- " + Quote(Out));
  return Out;
}

class BatchOperations : public TCorpusBatchTest {
 protected:
  void SetUp() override {
    if (HaveTools()) Prepare();
  }
};

}  // namespace

TEST_F(BatchOperations, MergeKeepsTheOrderOfTheList) {
  NEED_TOOLS();
  Options.Page = pgMergePDF;
  ASSERT_TRUE(Run->Run({Pages(3), Corpus("minimal.pdf"), Pages(2)}, Options));
  const std::string M = Out + "/new_merged.pdf";
  EXPECT_TRUE(QpdfCheck(M));
  EXPECT_EQ(QpdfPages(M), 6);
  EXPECT_EQ(Markers(M), (std::vector<int>{1, 2, 3, 1, 2}));
  ExpectRendersLike(M, MergedByQpdf({Pages(3), Corpus("minimal.pdf"), Pages(2)}, In / "q.pdf"),
                    kPixelTolerance);
  EXPECT_EQ(State.OutputList, std::vector<std::string>{"new_merged.pdf"});
  EXPECT_NE(Host.Text().find("Input files: 3\n"), std::string::npos);
  // Merging again with the question answered No writes the numbered name.
  Host.YesNo = {false};
  ASSERT_TRUE(Run->Run({Pages(2)}, Options));
  EXPECT_TRUE(fs::exists(Out + "/new_merged (2).pdf"));
  EXPECT_EQ(Host.Questions.size(), 1u);
}

TEST_F(BatchOperations, MergeAsksForThePasswordOfAnEncryptedInput) {
  NEED_TOOLS();
  Options.Page = pgMergePDF;
  Host.Passwords = {"user"};
  ASSERT_TRUE(Run->Run({Pages(2), Corpus("20-pages.pdf")}, Options)) << Host.Text();
  EXPECT_EQ(Host.PasswordPrompts, std::vector<std::string>{"20-pages.pdf"});
  const std::string M = Out + "/new_merged.pdf";
  EXPECT_EQ(QpdfPages(M), 22);
  EXPECT_EQ(Markers(M).size(), 22u);
  ExpectRendersLike(
      M, MergedByQpdf({Pages(2), Corpus("20-pages.pdf"), "--password=user"}, In / "q.pdf"),
      kPixelTolerance);
  // Cancelled: the merge fails, says so, and writes nothing.
  Clear();
  Host.Passwords = {""};
  EXPECT_FALSE(Run->Run({Pages(2), Corpus("20-pages.pdf")}, Options));
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(Host.Messages.size(), 1u);
  EXPECT_EQ(Host.Log.back().Text, "Process finished with errors.");
}

// An input that is no PDF ends the merge: the message and the red line name it among the
// others, and nothing is written.
TEST_F(BatchOperations, MergeNamesTheInputItCannotLoad) {
  NEED_TOOLS();
  Options.Page = pgMergePDF;
  const std::string Junk = In / "junk.pdf";
  WriteFileBytes(Junk, {'n', 'o', ' ', 'P', 'D', 'F'});
  EXPECT_FALSE(Run->Run({Pages(2), Junk, Pages(3)}, Options));
  EXPECT_TRUE(Written().empty());
  ASSERT_EQ(Host.Messages.size(), 1u);
  EXPECT_EQ(Host.Messages[0].rfind("junk.pdf: ", 0), 0u) << Host.Messages[0];
  const auto Red = Host.InColor(clRed);
  ASSERT_FALSE(Red.empty());
  EXPECT_NE(Red[0].find("Error: cannot process. junk.pdf: "), std::string::npos) << Red[0];
}

TEST_F(BatchOperations, SplitTables) {
  NEED_TOOLS();
  struct TCase {
    int Pages;
    int Page;
    TSplitChoice Choice;
    int Parts;
    const char* List;
    std::vector<std::string> Ranges;
  };
  const TCase Cases[] = {
      {10, pgSplitPDF, scEqualParts, 3, "", {"1-3", "4-6", "7-10"}},
      {10, pgSplitPDF, scEqualParts, 4, "", {"1-2", "3-4", "5-6", "7-10"}},
      {7, pgSplitPDF, scEqualParts, 2, "", {"1-4", "5-7"}},
      {7, pgSplitMerge, scEqualParts, 3, "", {"1-2", "3-4", "5-7"}},
      {3, pgSplitPDF, scEqualParts, 5, "", {"1-1", "2-2", "3-3"}},
      {3, pgSplitPDF, scEqualParts, 7, "", {"1-3"}},
      {11, pgSplitPDF, scListedPages, 2, "4, 7", {"1-3", "4-6", "7-11"}},
      // 99 lies past the end: the list still splits at 4.
      {11, pgSplitMerge, scListedPages, 2, "99, 4", {"1-3", "4-11"}},
      {11, pgSplitPDF, scListedPages, 2, "11", {"1-10", "11-11"}},
      // No split point inside a one-page document: it is written whole as its one part.
      {1, pgSplitPDF, scListedPages, 2, "4", {"1-1"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Pages) + " pages, " + std::to_string(C.Parts) + " / " + C.List);
    Clear();
    Options.Page = C.Page;
    Options.SplitChoice = Options.SplitMergeChoice = C.Choice;
    Options.SplitParts = C.Parts;
    Options.SplitList = C.List;
    const std::string Src = Pages(C.Pages);
    const std::vector<TRaster> SrcPages = RenderPages(Src, In.Path(), kDpi, "", true);
    ASSERT_EQ(SrcPages.size(), size_t(C.Pages));
    ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
    const std::string Base = fs::path(Src).stem().string();
    std::set<std::string> Want;
    for (const std::string& R : C.Ranges) {
      const std::string Name = "new_" + Base + "_" + R + ".pdf";
      Want.insert(Name);
      const int A = std::stoi(R), B = std::stoi(R.substr(R.find('-') + 1));
      EXPECT_TRUE(QpdfCheck(Out + "/" + Name));
      EXPECT_EQ(Markers(Out + "/" + Name), Seq(A, B)) << Name;
      TRenderCheck Check;
      Check.Dpi = kDpi;
      ExpectRendersLike(Out + "/" + Name, Slice(SrcPages, A, B), kPixelTolerance, Check);
    }
    EXPECT_EQ(Written(), Want);
    EXPECT_EQ(State.OutputList.size(), C.Ranges.size());
  }
}

// A list that names no page a part could start at (page 1 starts the first part anyway) is
// refused as a bad range is: the input's line says why, nothing is written or recorded, and
// the run ends with errors. Splitting at "1" or "0" would otherwise write one part of every
// page, as if the file had been split.
TEST_F(BatchOperations, SplitAtAListOfNoSecondPartIsRefused) {
  NEED_TOOLS();
  const std::string Src = Pages(11);
  for (int Page : {pgSplitPDF, pgSplitMerge})
    for (const char* List : {"1", "0", "0, 1", " 1 ,1"}) {
      SCOPED_TRACE(std::to_string(Page) + " at \"" + List + "\"");
      Clear();
      State.OutputList.clear();
      Options.Page = Page;
      Options.SplitChoice = Options.SplitMergeChoice = scListedPages;
      Options.SplitList = List;
      EXPECT_FALSE(Run->Run({Src}, Options));
      const std::string Log = Host.Text();
      EXPECT_NE(Log.find(std::string("Processing file...Error: cannot process. Invalid page "
                                     "range (") +
                         List + "): a part can start only at a page from 2 on.\n"),
                std::string::npos)
          << Log;
      EXPECT_EQ(Log.find("Done."), std::string::npos) << Log;
      EXPECT_TRUE(Written().empty());
      EXPECT_TRUE(State.OutputList.empty());
    }
}

TEST_F(BatchOperations, ExtractWithAndWithoutMerging) {
  NEED_TOOLS();
  const std::string Src = Pages(5);
  const std::vector<TRaster> SrcPages = RenderPages(Src, In.Path(), kDpi, "", true);
  ASSERT_EQ(SrcPages.size(), 5u);
  TRenderCheck Check;
  Check.Dpi = kDpi;
  Options.Page = pgExtractPages;
  Options.ExtractOnlyPages = true;
  Options.ExtractPages = " 2 - 3 ";
  Options.ExtractMerge = true;
  ASSERT_TRUE(Run->Run({Src}, Options));
  EXPECT_EQ(Written(), std::set<std::string>{"new_p5.pdf"});
  EXPECT_EQ(Markers(Out + "/new_p5.pdf"), (std::vector<int>{2, 3}));
  ExpectRendersLike(Out + "/new_p5.pdf", Slice(SrcPages, 2, 3), kPixelTolerance, Check);
  Clear();
  Options.ExtractMerge = false;
  Options.ExtractPages = "3,2,3";
  ASSERT_TRUE(Run->Run({Src}, Options));
  EXPECT_EQ(Written(), (std::set<std::string>{"new_p5_2.pdf", "new_p5_3.pdf"}));
  EXPECT_EQ(Markers(Out + "/new_p5_3.pdf"), std::vector<int>{3});
  ExpectRendersLike(Out + "/new_p5_2.pdf", Slice(SrcPages, 2, 2), kPixelTolerance, Check);
  ExpectRendersLike(Out + "/new_p5_3.pdf", Slice(SrcPages, 3, 3), kPixelTolerance, Check);
  Clear();
  Options.ExtractOnlyPages = false;
  ASSERT_TRUE(Run->Run({Src}, Options));
  EXPECT_EQ(Written().size(), 5u);
  EXPECT_EQ(Markers(Out + "/new_p5_4.pdf"), std::vector<int>{4});
  for (int P = 1; P <= 5; ++P)
    ExpectRendersLike(Out + "/new_p5_" + std::to_string(P) + ".pdf", Slice(SrcPages, P, P),
                      kPixelTolerance, Check);
}

TEST_F(BatchOperations, RemoveAndRotate) {
  NEED_TOOLS();
  const std::string Src = Pages(5);
  Options.Page = pgRemovePages;
  Options.RemovePages = "2,1";
  ASSERT_TRUE(Run->Run({Src}, Options));
  EXPECT_TRUE(QpdfCheck(Out + "/new_p5.pdf"));
  EXPECT_EQ(Markers(Out + "/new_p5.pdf"), (std::vector<int>{3, 4, 5}));
  Clear();
  Options.Page = pgRotate;
  Options.RotateOnlyPages = true;
  Options.RotatePages = "2-3";
  // The saved pages must show the source pages, turned where they were rotated.
  const std::vector<TRaster> Before = RenderPages(Src, In.Path(), 20);
  ASSERT_EQ(Before.size(), 5u);
  for (int A = 0; A < 3; ++A) {
    Clear();
    Options.RotateAngleIndex = A;
    ASSERT_TRUE(Run->Run({Src}, Options));
    const auto Boxes = PdfInfoBoxes(Out + "/new_p5.pdf", "", 0, 1, 3);
    EXPECT_EQ(Boxes.at("1 rot"), "0");
    EXPECT_EQ(Boxes.at("2 rot"), std::to_string(90 * (A + 1)));
    EXPECT_EQ(Boxes.at("3 rot"), std::to_string(90 * (A + 1)));
    const std::vector<TRaster> After = RenderPages(Out + "/new_p5.pdf", In.Path(), 20);
    ASSERT_EQ(After.size(), 5u);
    for (size_t P = 0; P < After.size(); ++P) {
      const int Turn = P == 1 || P == 2 ? 90 * (A + 1) : 0;
      EXPECT_LE(DifferingFraction(Before[P], After[P], Turn), 0.001) << "page " << P + 1;
    }
  }
}

TEST_F(BatchOperations, CropInEachUnit) {
  NEED_TOOLS();
  struct TCase {
    int Units;
    int X, Y, W, H;
    const char* Box;
    bool ShowsText = false;  // the box holds the page's text line; the others hold nothing
  };
  const TCase Cases[] = {
      {0, 96, 96, 192, 96, "72.00 72.00 216.00 144.00"},
      {1, 10, 20, 100, 200, "10.00 20.00 110.00 220.00"},
      {2, 1, 1, 2, 3, "72.00 72.00 216.00 288.00"},
      {3, 10, 10, 190, 250, "28.35 28.35 566.93 737.01"},
      {1, 60, 700, 120, 40, "60.00 700.00 180.00 740.00", true},
  };
  const std::string Src = Pages(2);
  const std::vector<TRaster> SrcPages = RenderPages(Src, In.Path(), kDpi, "", true);
  ASSERT_EQ(SrcPages.size(), 2u);
  const double Media[4] = {0, 0, 612, 792};
  Options.Page = pgCrop;
  Options.CropOnlyPages = true;
  Options.CropPages = "2";
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Units);
    Clear();
    Options.PageUnits = C.Units;
    Options.CropX = C.X;
    Options.CropY = C.Y;
    Options.CropWidth = C.W;
    Options.CropHeight = C.H;
    ASSERT_TRUE(Run->Run({Src}, Options));
    const std::string F = Out + "/new_p2.pdf";
    EXPECT_TRUE(QpdfCheck(F));
    const auto Boxes = PdfInfoBoxes(F, "", 0, 1, 2);
    EXPECT_EQ(Boxes.at("1 CropBox"), "0.00 0.00 612.00 792.00");
    EXPECT_EQ(Boxes.at("2 CropBox"), C.Box);
    // Page 1 as it was; page 2 the box's part of the source page. The centimetre box's
    // edges fall between pixels, so only its boxes are checked.
    if (C.Units == 3) continue;
    double Box[4] = {};
    std::sscanf(C.Box, "%lf %lf %lf %lf", &Box[0], &Box[1], &Box[2], &Box[3]);
    TRenderCheck Check;
    Check.Dpi = kDpi;
    const TRaster Part = BoxPart(SrcPages[1], Media, Box, kDpi);
    ASSERT_EQ(IsBlank(Part), !C.ShowsText);
    // A box below the source's text line shows an empty part of the page: blank is right.
    if (!C.ShowsText) Check.BlankPages = {2};
    ExpectRendersLike(F, {SrcPages[0], Part}, kPixelTolerance, Check);
  }
}

TEST_F(BatchOperations, EncryptWithEachMethodAndPermissionSet) {
  NEED_TOOLS();
  struct TPerm {
    std::vector<int> Allowed;  // positions in the permission list
    std::vector<std::string> Lines;
  };
  const TPerm Perms[] = {
      {{},
       {"print low resolution: not allowed", "modify other: not allowed",
        "extract for any purpose: not allowed", "modify annotations: not allowed"}},
      {{0, 2},
       {"print low resolution: allowed", "extract for any purpose: allowed",
        "modify other: not allowed", "modify annotations: not allowed"}},
      {{0, 1, 2, 3, 4, 5, 6, 7},
       {"print low resolution: allowed", "modify other: allowed",
        "extract for any purpose: allowed", "modify annotations: allowed"}},
  };
  const std::string Src = Pages(3);
  Options.Page = pgEncrypt;
  Options.OwnerPassword = "own";
  Options.UserPassword = "usr";
  for (bool Strong : {false, true}) {
    for (const TPerm& P : Perms) {
      SCOPED_TRACE(std::string(Strong ? "128" : "40") + " bit, " +
                   std::to_string(P.Allowed.size()));
      Clear();
      Options.StrongEncryption = Strong;
      std::fill(std::begin(Options.Permissions), std::end(Options.Permissions), false);
      for (int I : P.Allowed) Options.Permissions[I] = true;
      ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
      const std::string F = Out + "/new_p3.pdf";
      EXPECT_TRUE(QpdfCheck(F, "usr"));
      const std::string Enc = Shell(Tool("qpdf") + " --show-encryption --password=own " + Quote(F));
      EXPECT_NE(Enc.find(Strong ? "R = 3" : "R = 2"), std::string::npos) << Enc;
      for (const std::string& L : P.Lines)
        EXPECT_NE(Enc.find(L), std::string::npos) << L << "\n" << Enc;
      EXPECT_EQ(Markers(F, "usr"), Seq(1, 3));
    }
  }
}

TEST_F(BatchOperations, DecryptWithThePasswordAnsweredAndCancelled) {
  NEED_TOOLS();
  Options.Page = pgDecrypt;
  Host.Passwords = {"user"};
  ASSERT_TRUE(Run->Run({Corpus("20-pages.pdf")}, Options)) << Host.Text();
  EXPECT_EQ(Host.PasswordPrompts, std::vector<std::string>{"20-pages.pdf"});
  const std::string F = Out + "/new_20-pages.pdf";
  EXPECT_NE(Shell(Tool("qpdf") + " --show-encryption " + Quote(F)).find("File is not encrypted"),
            std::string::npos);
  EXPECT_EQ(QpdfPages(F), 20);
  EXPECT_EQ(Markers(F), Seq(0, 19));
  Clear();
  Host.Passwords = {""};
  EXPECT_FALSE(Run->Run({Corpus("20-pages.pdf")}, Options));
  EXPECT_TRUE(Written().empty());
  const auto Red = Host.InColor(clRed);
  ASSERT_FALSE(Red.empty());
  EXPECT_NE(Red.front().find("Error: cannot load."), std::string::npos);
  EXPECT_EQ(Host.Status, "  Process finished with errors.Check out the log.");
}

TEST_F(BatchOperations, MetadataInUnicode) {
  NEED_TOOLS();
  Options.Page = pgMetadata;
  Options.Title = u"Zoë’s 日本 report";
  Options.Author = u"Ærøskøbing";
  Options.Subject = u"  ";
  Options.Keywords = u"α, β";
  Options.Creator = u"Vellumo";
  ASSERT_TRUE(Run->Run({Pages(2)}, Options));
  const std::string F = Out + "/new_p2.pdf";
  EXPECT_TRUE(QpdfCheck(F));
  const std::string Info = Shell(Tool("pdfinfo") + " -enc UTF-8 " + Quote(F));
  EXPECT_NE(Info.find("Title:           Zoë’s 日本 report"), std::string::npos) << Info;
  EXPECT_NE(Info.find("Author:          Ærøskøbing"), std::string::npos) << Info;
  EXPECT_NE(Info.find("Keywords:        α, β"), std::string::npos) << Info;
  // A box of blanks clears its field.
  const size_t Subject = Info.find("Subject:");
  if (Subject != std::string::npos) {
    EXPECT_EQ(Info.find_first_not_of(' ', Subject + 8), Info.find('\n', Subject)) << Info;
  }
}

// A file that carries XMP metadata says the new title, author, subject and keywords there
// as well as in its document information, wherever the packet held them (an element, an
// attribute, or nowhere yet), and nothing of the old texts stays.
TEST_F(BatchOperations, MetadataBringsTheXmpPacketIntoAgreement) {
  NEED_TOOLS();
  const std::string Packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
      "pdf:Keywords=\"old words\" pdf:Producer=\"hand\"/>\n"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "<dc:format>application/pdf</dc:format>\n"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old title</rdf:li></rdf:Alt>"
      "</dc:title>\n"
      "<dc:creator><rdf:Seq><rdf:li>Old author</rdf:li></rdf:Seq></dc:creator>\n"
      "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
  const std::string Source = MakePdfWithXmp(In, "xmp.pdf", Packet);
  ASSERT_NE(Shell(Tool("pdfinfo") + " -meta " + Quote(Source)).find("Old title"),
            std::string::npos);
  Options.Page = pgMetadata;
  Options.Title = u"Zoë’s new <title> & more";
  Options.Author = u"Ærøskøbing";
  Options.Subject = u"What it is about";
  Options.Keywords = u"α, β";
  ASSERT_TRUE(Run->Run({Source}, Options)) << Host.Text();
  const std::string F = Out + "/new_xmp.pdf";
  EXPECT_TRUE(QpdfCheck(F));
  const std::string Info = Shell(Tool("pdfinfo") + " -enc UTF-8 " + Quote(F));
  EXPECT_NE(Info.find("Title:           Zoë’s new <title> & more\n"), std::string::npos) << Info;
  const std::string Meta = Shell(Tool("pdfinfo") + " -meta " + Quote(F));
  // The packet says what the document information says, each once, in its own place.
  for (const char* Shown :
       {"<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Zoë’s new &lt;title&gt; &amp; "
        "more</rdf:li></rdf:Alt></dc:title>",
        "<dc:creator><rdf:Seq><rdf:li>Ærøskøbing</rdf:li></rdf:Seq></dc:creator>",
        "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">What it is "
        "about</rdf:li></rdf:Alt></dc:description>",
        "pdf:Keywords=\"α, β\" pdf:Producer=\"hand\"/>",
        "<dc:format>application/pdf</dc:format>"}) {
    const size_t At = Meta.find(Shown);
    EXPECT_NE(At, std::string::npos) << Shown << " in " << Meta;
    EXPECT_EQ(Meta.find(Shown, At + 1), std::string::npos) << Shown << " twice in " << Meta;
  }
  for (const char* Old : {"Old title", "Old author", "old words"})
    EXPECT_EQ(Meta.find(Old), std::string::npos) << Old << " in " << Meta;
  // The packet is still well-formed XML.
  if (HaveTool("xmllint")) {
    const std::string Xml = In / "meta.xml";
    std::ofstream(Xml, std::ios::binary) << Meta;
    EXPECT_TRUE(RunQuiet(Tool("xmllint") + " --noout " + Quote(Xml))) << Meta;
  }
}

TEST_F(BatchOperations, TwoDamagedFilesAndOneGood) {
  NEED_TOOLS();
  const std::string Bad1 = In / "truncated.pdf", Bad2 = In / "garbage.pdf";
  auto Bytes = ReadFileBytes(Pages(2));
  Bytes.resize(Bytes.size() / 3);
  WriteFileBytes(Bad1, Bytes);
  WriteFileBytes(Bad2, std::vector<uint8_t>(500, 'x'));
  Options.Page = pgRotate;
  Options.RotateOnlyPages = false;
  Options.OpenOutputFolder = true;
  EXPECT_FALSE(Run->Run({Bad1, Pages(3), Bad2}, Options));
  EXPECT_EQ(Written(), std::set<std::string>{"new_p3.pdf"});
  size_t RedLines = 0;
  for (const auto& P : Host.Log)
    if (P.Color == clRed && P.Text.find("Error:") != std::string::npos) ++RedLines;
  EXPECT_EQ(RedLines, 2u) << Host.Text();
  EXPECT_EQ(Host.InColor(clGreen), std::vector<std::string>{" Done.\n"});
  const TLogPiece& Last = Host.Log.back();
  EXPECT_EQ(Last.Text, "Process finished with errors.");
  EXPECT_EQ(Last.Color, clRed);
  EXPECT_TRUE(Last.Bold);
  EXPECT_TRUE(Host.OpenedFolders.empty());
  EXPECT_EQ(Host.BusyChanges, (std::vector<bool>{true, false}));
}

TEST_F(BatchOperations, LogFrameOfASuccessfulRun) {
  NEED_TOOLS();
  Options.Page = pgRotate;
  Options.OpenOutputFolder = true;
  const std::string Src = Pages(2);
  ASSERT_TRUE(Run->Run({Src, In / "notes.txt"}, Options));
  const std::vector<TLogPiece> Want = {
      {"Starting the process.\n", clBlue, false},
      {"Input files: 1\n", clWindowText, false},
      {"Output directory: " + Out + "\n\n", clWindowText, false},
      {"\n", clWindowText, false},
      {"12:00:00 - ", clNavy, false},
      {"Loading file " + Src + "\n", clWindowText, false},
      {"12:00:00 - ", clNavy, false},
      {"Processing file...", clWindowText, false},
      {" Done.\n", clGreen, false},
      {"\n\n", clWindowText, false},
      {"12:00:00 - ", clNavy, false},
      {"Successfully complete.", clGreen, true},
  };
  ASSERT_EQ(Host.Log.size(), Want.size()) << Host.Text();
  for (size_t I = 0; I < Want.size(); ++I) {
    EXPECT_EQ(Host.Log[I].Text, Want[I].Text);
    EXPECT_EQ(Host.Log[I].Color, Want[I].Color) << Want[I].Text;
    EXPECT_EQ(Host.Log[I].Bold, Want[I].Bold) << Want[I].Text;
  }
  EXPECT_EQ(Host.Status, "  Successfully complete.");
  EXPECT_EQ(Host.OpenedFolders, std::vector<std::string>{Out});
  EXPECT_FALSE(Host.LogShown);
  EXPECT_EQ(Host.Pauses, 0);
}

TEST_F(BatchOperations, NoFittingInputAndPdfToWord) {
  NEED_TOOLS();
  Options.Page = pgWordToPDF;
  EXPECT_FALSE(Run->Run({Pages(2), In / "a.png"}, Options));
  EXPECT_EQ(Host.Messages,
            std::vector<std::string>{"You did not added any files. Cannot start conversion."});
  EXPECT_EQ(Host.Text(), "Starting the process.\n");
  // PDF to Word writes RTF under the prefix and the input's base name; a page range it
  // rejects is reported with the routine's own text and leaves nothing behind.
  Options.Page = pgPDFToWord;
  Run->Run({Pages(2)}, Options);
  EXPECT_NE(Host.Text().find(" Done.\n"), std::string::npos) << Host.Text();
  EXPECT_EQ(Written(), std::set<std::string>{"new_p2.rtf"});
  Options.PdfWordOnlyPages = true;
  Options.PdfWordPages = "9-3";
  Run->Run({Pages(3)}, Options);
  EXPECT_NE(Host.Text().find("Error: Page Ranges have error.\n"), std::string::npos) << Host.Text();
  EXPECT_EQ(Written(), std::set<std::string>{"new_p2.rtf"});
}

// The overwrite question of PDF to Word names the RTF file it writes: a PDF of that name
// in the output folder asks nothing; an RTF does, and No writes the numbered name.
TEST_F(BatchOperations, PdfToWordAsksAboutTheFileItWrites) {
  NEED_TOOLS();
  Options.Page = pgPDFToWord;
  std::ofstream(Out + "/new_p2.pdf") << "not this one";
  ASSERT_TRUE(Run->Run({Pages(2)}, Options)) << Host.Text();
  EXPECT_TRUE(Host.Questions.empty());
  EXPECT_TRUE(fs::exists(Out + "/new_p2.rtf"));
  Host.YesNo = {false};
  ASSERT_TRUE(Run->Run({Pages(2)}, Options)) << Host.Text();
  ASSERT_EQ(Host.Questions.size(), 1u);
  EXPECT_NE(Host.Questions[0].find("\nnew_p2.rtf\n"), std::string::npos) << Host.Questions[0];
  EXPECT_EQ(Written(), (std::set<std::string>{"new_p2.pdf", "new_p2.rtf", "new_p2 (2).rtf"}));
}

// A merged file keeps every input's bookmarks, pointing at the same pages (shifted by the
// pages before that input), and describes itself as the first input did.
TEST_F(BatchOperations, MergeKeepsBookmarksAndTheFirstFilesInformation) {
  NEED_TOOLS();
  // The first input: a corpus file with nested bookmarks, given a title and an author.
  Options.Page = pgMetadata;
  Options.Title = u"First file";
  Options.Author = u"Its author";
  ASSERT_TRUE(Run->Run({Corpus("V4.pdf")}, Options)) << Host.Text();
  const std::string First = In / "first.pdf";
  fs::rename(Out + "/new_V4.pdf", First);
  Options = TBatchOptions();
  Options.OpenOutputFolder = false;
  Options.Page = pgMergePDF;
  ASSERT_TRUE(Run->Run({First, Pages(2), First}, Options)) << Host.Text();
  const std::string M = Out + "/new_merged.pdf";
  EXPECT_TRUE(QpdfCheck(M));
  // Titles and target pages of every bookmark, in order, as qpdf lists them.
  auto Outline = [](const std::string& F) {
    const std::string J = Shell(Tool("qpdf") + " --json --json-key=outlines " + Quote(F));
    std::vector<std::string> R;
    for (size_t At = J.find("\"destpageposfrom1\": "); At != std::string::npos;
         At = J.find("\"destpageposfrom1\": ", At + 1))
      R.push_back(J.substr(At + 20, J.find_first_of(",\n", At + 20) - At - 20));
    for (size_t At = J.find("\"title\": "); At != std::string::npos;
         At = J.find("\"title\": ", At + 1))
      R.push_back(J.substr(At + 9, J.find('\n', At) - At - 9));
    return R;
  };
  const std::vector<std::string> One = Outline(First);
  ASSERT_FALSE(One.empty());
  std::vector<std::string> Want = One, Got = Outline(M);
  // The second copy's bookmarks point 32 pages further (30 + 2 before it).
  std::vector<std::string> Second = One;
  for (std::string& V : Second)
    if (!V.empty() && V[0] >= '0' && V[0] <= '9') V = std::to_string(std::stoi(V) + 32);
  Want.insert(Want.end(), Second.begin(), Second.end());
  std::sort(Want.begin(), Want.end());
  std::sort(Got.begin(), Got.end());
  EXPECT_EQ(Got, Want);
  const std::string Info = Shell(Tool("pdfinfo") + " " + Quote(M));
  EXPECT_NE(Info.find("Title:           First file"), std::string::npos) << Info;
  EXPECT_NE(Info.find("Author:          Its author"), std::string::npos) << Info;
}

// A merged file is in the first input's language. What it cannot carry over (a file's
// structure tree, the first file's XMP packet and output intents, a later file's other
// language) is named, per input that had it, in one warning line; an input with none of
// them gets none.
TEST_F(BatchOperations, MergeKeepsTheFirstLanguageAndNamesWhatItCannotKeep) {
  NEED_TOOLS();
  const std::string Xmp =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
      "xmlns:x=\"adobe:ns:meta/\"/><?xpacket end=\"w\"?>";
  std::vector<std::string> Objects = TextPageObjects(1);
  Objects[0] =
      "<< /Type /Catalog /Pages 2 0 R /Lang (de-DE) /StructTreeRoot 7 0 R /Metadata 6 0 R "
      "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) "
      ">>] /MarkInfo << /Marked true >> >>";
  Objects.push_back("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(Xmp.size()) +
                    " >>\nstream\n" + Xmp + "\nendstream");
  Objects.push_back("<< /Type /StructTreeRoot /K [] >>");
  const std::string Tagged = WritePdf(In, "tagged.pdf", Objects);
  Objects = TextPageObjects(1);
  Objects[0] = "<< /Type /Catalog /Pages 2 0 R /Lang (fr-FR) >>";
  const std::string French = WritePdf(In, "french.pdf", Objects);
  const std::string Plain = MakeTextPdf(In, "plain.pdf", 1);
  auto Lang = [](const std::string& F) {
    const std::string Root = Shell(Tool("qpdf") + " --show-object=trailer " + Quote(F));
    const size_t At = Root.find("/Root ");
    const std::string Catalog =
        Shell(Tool("qpdf") + " --show-object=" + std::to_string(std::stol(Root.substr(At + 6))) +
              " " + Quote(F));
    const size_t L = Catalog.find("/Lang (");
    return L == std::string::npos ? std::string("none")
                                  : Catalog.substr(L + 7, Catalog.find(')', L) - L - 7);
  };
  struct TCase {
    std::vector<std::string> Inputs;
    const char* Lang;
    std::vector<std::string> Warnings;
  };
  const std::string W = "Warning: The merged file is written without the ";
  const TCase Cases[] = {
      {{Tagged, Plain, French},
       "de-DE",
       {W + "structure tree, XMP metadata and output intents of tagged.pdf.\n",
        W + "language of french.pdf.\n"}},
      {{Plain, Tagged}, "none", {W + "structure tree and language of tagged.pdf.\n"}},
      {{Plain, Plain}, "none", {}},
  };
  Options.Page = pgMergePDF;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Lang);
    Clear();
    ASSERT_TRUE(Run->Run(C.Inputs, Options)) << Host.Text();
    const std::string M = Out + "/new_merged.pdf";
    EXPECT_TRUE(QpdfCheck(M));
    EXPECT_EQ(QpdfPages(M), static_cast<int>(C.Inputs.size()));
    EXPECT_EQ(Lang(M), C.Lang);
    const std::vector<std::string> Blue = Host.InColor(vellumo::clBlue);
    std::vector<std::string> Got;
    for (const std::string& B : Blue)
      if (B.rfind("Warning:", 0) == 0) Got.push_back(B);
    EXPECT_EQ(Got, C.Warnings) << Host.Text();
  }
}

// Each outcome of PDF to Word in the batch: the result's text (" Done." in green or the red
// error line), and what is left in the output folder: the RTF on success, nothing on a
// failure, an existing read-only file unchanged.
TEST_F(BatchOperations, PdfToWordResultsAndTheirLogText) {
  NEED_TOOLS();
  Options.Page = pgPDFToWord;
  const std::string Encrypted = Corpus("20-pages.pdf");  // user password "user"
  struct TCase {
    const char* Name;
    std::string Input;
    std::string Password;  // "" for none given
    std::string Range;     // "" for all pages
    bool FolderGone;       // the output folder is removed before the run
    bool ReadOnly;         // new_p2.rtf exists, read-only, and overwriting it is allowed
    std::string Want;      // the result's log text
    std::set<std::string> Files;
  };
  const std::string Done = " Done.\n", Missing = "Error: Source pdf file does not exist.\n",
                    NeedPassword = "Error: Need a PDF User (Open) Password.\n",
                    BadRange = "Error: Page Ranges have error.\n",
                    NoFolder = "Error: Destination directory does not exist.\n",
                    ReadOnly = "Error: Destination file specifies an existing read-only file.\n";
  const std::string P2 = Pages(2), P3 = Pages(3), Gone = In / "gone.pdf";
  const TCase Cases[] = {
      {"plain", P2, "", "", false, false, Done, {"new_p2.rtf"}},
      {"missing", Gone, "", "", false, false, Missing, {}},
      {"no password", Encrypted, "", "", false, false, NeedPassword, {}},
      {"wrong password", Encrypted, "wrong", "", false, false, NeedPassword, {}},
      {"right password", Encrypted, "user", "1-2", false, false, Done, {"new_20-pages.rtf"}},
      {"range 9-3", P3, "", "9-3", false, false, BadRange, {}},
      {"output folder gone", P2, "", "", true, false, NoFolder, {}},
      {"read-only output", P2, "", "", false, true, ReadOnly, {"new_p2.rtf"}},
  };
  const std::string Kept = "left as it was";
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Host.Log.clear();
    fs::create_directories(Out);
    Clear();
    Options.PdfWordUsePassword = !C.Password.empty();
    Options.PdfWordPassword = C.Password;
    Options.PdfWordOnlyPages = !C.Range.empty();
    Options.PdfWordPages = C.Range;
    State.AskBeforeOverwriting = C.ReadOnly;
    const std::string Target = Out + "/new_p2.rtf";
    if (C.ReadOnly) {
      std::ofstream(Target, std::ios::binary) << Kept;
      fs::permissions(Target, fs::perms::owner_read, fs::perm_options::replace);
      Host.YesNo = {true};
    }
    if (C.FolderGone) fs::remove_all(Out);
    Run->Run({C.Input}, Options);
    const std::string Log = Host.Text();
    // A conversion names its input without the folder.
    EXPECT_NE(Log.find("Loading file " + fs::path(C.Input).filename().string() + "\n"),
              std::string::npos)
        << Log;
    EXPECT_NE(Log.find(C.Want), std::string::npos) << Log;
    const bool Ok = C.Want == Done;
    const auto Green = Host.InColor(clGreen);
    EXPECT_EQ(std::count(Green.begin(), Green.end(), " Done.\n"), Ok ? 1 : 0) << Log;
    const auto Red = Host.InColor(clRed);
    if (Ok)
      EXPECT_TRUE(Red.empty()) << Log;
    else
      EXPECT_EQ(std::count(Red.begin(), Red.end(), C.Want), 1) << Log;
    if (C.FolderGone) {
      EXPECT_FALSE(fs::exists(Out));
      continue;
    }
    EXPECT_EQ(Written(), C.Files) << Log;
    if (C.ReadOnly) {
      std::ifstream F(Target, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(F), {}), Kept);
      fs::permissions(Target, fs::perms::owner_all, fs::perm_options::replace);
    } else {
      for (const std::string& Name : C.Files) {
        std::ifstream F(Out + "/" + Name, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(F), {}).rfind("{\\rtf1", 0), 0u);
      }
    }
  }
  State.AskBeforeOverwriting = false;
}

TEST_F(BatchOperations, ThePauseBeforeEachFileIsInjected) {
  NEED_TOOLS();
  Run->SetPauses(2000, 1000, 2000);
  Options.Page = pgRotate;
  ASSERT_TRUE(Run->Run({Pages(2), Pages(3)}, Options));
  EXPECT_EQ(Host.Pauses, 2 * (2000 + 1000 + 2000));
}
