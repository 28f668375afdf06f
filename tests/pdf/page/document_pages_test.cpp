// The document's page operations on files: replacing, merging, inserting and
// stitching pages, the named destinations and form defaults that copied pages
// bring along. Every result is saved and read by qpdf, pdfinfo and pdftoppm.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/objects/PDArray.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

#define NEED_TOOLS()                                                                  \
  if (!ts::HaveTool("qpdf") || !ts::HaveTool("pdfinfo") || !ts::HaveTool("pdftoppm")) \
  GTEST_SKIP() << "qpdf, pdfinfo or pdftoppm is not available"

using testsupport::BuildPdf;

// Pages told apart by their widths (objects 3 ..), one shared content stream;
// CatalogExtra goes into the catalog, PageExtra[i] into page i + 1, Extra
// objects follow the content stream.
std::string PagesPdf(const std::vector<int>& Widths, const std::string& CatalogExtra = "",
                     const std::vector<std::string>& PageExtra = {},
                     const std::vector<std::string>& Extra = {}) {
  std::vector<std::string> O;
  std::string Kids;
  const size_t Content = 3 + Widths.size();
  for (size_t I = 0; I < Widths.size(); ++I) Kids += std::to_string(3 + I) + " 0 R ";
  O.push_back("<< /Type /Catalog /Pages 2 0 R " + CatalogExtra + " >>");
  O.push_back("<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Widths.size()) +
              " >>");
  for (size_t I = 0; I < Widths.size(); ++I)
    O.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(Widths[I]) +
                " 200] /Contents " + std::to_string(Content) + " 0 R " +
                (I < PageExtra.size() ? PageExtra[I] : "") + " >>");
  O.push_back("<< /Length 20 >>\nstream\n0 g 0 0 100 100 re f\nendstream");
  for (const std::string& E : Extra) O.push_back(E);
  return BuildPdf(O);
}

struct TFiles {
  ts::TTempDir Tmp;
  int N = 0;
  std::string Write(const std::string& Text) {
    const std::string F = Tmp / ("in" + std::to_string(++N) + ".pdf");
    ts::WriteFileBytes(F, std::vector<uint8_t>(Text.begin(), Text.end()));
    return F;
  }
  std::string Save(TkvPDDocument& Doc) {
    const std::string F = Tmp / ("out" + std::to_string(++N) + ".pdf");
    TkvPDSaveFlags Flags;
    Flags.Full = true;
    Doc.SaveDocument(F, Flags);
    return F;
  }
};

void ExpectQpdfClean(const std::string& File) {
  int Status = -1;
  const std::string Out = ts::Capture(ts::Tool("qpdf") + " --check " + ts::Quote(File), &Status);
  EXPECT_EQ(Status, 0) << Out;
}

// The media box widths of the saved file's pages, as pdfinfo reads them.
std::string Widths(const std::string& File) {
  std::istringstream In(
      ts::Shell(ts::Tool("pdfinfo") + " -box -f 1 -l 1000 " + ts::Quote(File) + " 2>/dev/null"));
  std::string Line, R;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    std::string Word, Label;
    int Page = 0;
    double X0 = 0, Y0 = 0, X1 = 0;
    if (!(L >> Word >> Page >> Label) || Word != "Page" || Label != "MediaBox:") continue;
    L >> X0 >> Y0 >> X1;
    R += (R.empty() ? "" : " ") + std::to_string(static_cast<int>(X1 - X0));
  }
  return R;
}

// ---- replacing pages ----

TEST(DocumentReplaceTest, RangesOfBothDocumentsMustExist) {
  NEED_TOOLS();
  struct TCase {
    int Start, SourceStart, Num;
    bool Done;
    const char* Widths;
  } Cases[] = {
      {2, 1, 2, true, "101 201 202 104 105"},
      {4, 2, 2, true, "101 102 103 202 203"},
      {1, 1, 3, true, "201 202 203 104 105"},
      {5, 1, 2, false, "101 102 103 104 105"},  // past the target's last page
      {1, 3, 2, false, "101 102 103 104 105"},  // past the source's last page
      {0, 1, 1, false, "101 102 103 104 105"},
      {1, 1, 0, false, "101 102 103 104 105"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Start) + "," + std::to_string(C.SourceStart) + "," +
                 std::to_string(C.Num));
    TFiles F;
    TkvPDDocument Target, Source;
    Target.LoadDocument(F.Write(PagesPdf({101, 102, 103, 104, 105})));
    Source.LoadDocument(F.Write(PagesPdf({201, 202, 203})));
    EXPECT_EQ(Target.ReplacePages(C.Start, Source, C.SourceStart, C.Num), C.Done);
    const std::string Out = F.Save(Target);
    ExpectQpdfClean(Out);
    EXPECT_EQ(Widths(Out), C.Widths);
  }
}

TEST(DocumentReplaceTest, PagesOfTheSameDocument) {
  NEED_TOOLS();
  TFiles F;
  TkvPDDocument Doc;
  Doc.LoadDocument(F.Write(PagesPdf({101, 102, 103, 104, 105})));
  ASSERT_TRUE(Doc.ReplacePages(1, Doc, 4, 2));
  const std::string Out = F.Save(Doc);
  ExpectQpdfClean(Out);
  EXPECT_EQ(Widths(Out), "104 105 103 104 105");
}

// ---- merging and inserting through the document ----

TEST(DocumentInsertTest, MergeAppendAndInsert) {
  NEED_TOOLS();
  TFiles F;
  TkvPDDocument Target, Source;
  Target.LoadDocument(F.Write(PagesPdf({101, 102})));
  Source.LoadDocument(F.Write(PagesPdf({201, 202, 203})));
  ASSERT_TRUE(Target.MergeDocs(Source));
  EXPECT_EQ(Target.PageCount(), 5);
  ASSERT_TRUE(Target.InsertPages(0, Source, 3, 1));
  ASSERT_TRUE(Target.AppendPages(Source, 1, 2, InsertBookmarks));
  EXPECT_FALSE(Target.InsertPages(0, Source, 0, 1));
  EXPECT_FALSE(Target.InsertPages(0, Source, 2, 3));
  EXPECT_FALSE(Target.InsertPages(9, Source, 1, 1));
  // Every page object the document hands out has its number and boxes.
  for (int32_t I = 1; I <= Target.PageCount(); ++I) {
    ASSERT_NE(Target.GetPage(I), nullptr);
    EXPECT_EQ(Target.GetPage(I)->GetPageNum(), I);
  }
  EXPECT_EQ(Target.GetPage(1)->GetPageWidth(), 203);
  const std::string Out = F.Save(Target);
  ExpectQpdfClean(Out);
  EXPECT_EQ(Widths(Out), "203 101 102 201 202 203 201 202");
  // The source's content stream is copied once however often its pages came.
  const std::string Json =
      ts::Shell(ts::Tool("qpdf") + " --json --json-key=qpdf " + ts::Quote(Out));
  size_t Streams = 0;
  for (size_t P = 0; (P = Json.find("\"stream\":", P)) != std::string::npos; ++P) ++Streams;
  EXPECT_EQ(Streams, 2u);
}

// ---- stitching ----

// The gray value of pixel (X, Y) of the first page rendered at 72 dpi.
struct TRender {
  int W = 0, H = 0;
  std::vector<uint8_t> Px;
  TRender(const std::string& File, const ts::TTempDir& Tmp) {
    const std::string Base = Tmp / "render";
    ts::Shell(ts::Tool("pdftoppm") + " -gray -r 72 -f 1 -l 1 -singlefile " + ts::Quote(File) + " " +
              ts::Quote(Base));
    std::vector<uint8_t> B = ts::ReadFileBytes(Base + ".pgm");
    std::string Head(B.begin(), B.begin() + std::min<size_t>(B.size(), 64));
    std::istringstream In(Head);
    std::string Magic;
    int Max = 0;
    In >> Magic >> W >> H >> Max;
    const size_t Off = static_cast<size_t>(In.tellg()) + 1;
    if (Magic == "P5" && B.size() >= Off + static_cast<size_t>(W) * H)
      Px.assign(B.begin() + Off, B.end());
  }
  int At(int X, int Y) const { return Px.empty() ? -1 : Px[static_cast<size_t>(Y) * W + X]; }
};

TEST(DocumentStitchTest, SideBySideWidensThePageAndDrawsTheSourceToTheRight) {
  NEED_TOOLS();
  TFiles F;
  TkvPDDocument Doc;
  // Both pages draw a black square at their lower left corner.
  Doc.LoadDocument(F.Write(PagesPdf({300, 250})));
  Doc.StitchPagesSideBySide(1, 2);
  const std::string Out = F.Save(Doc);
  ExpectQpdfClean(Out);
  EXPECT_EQ(Widths(Out), "550 250");
  TRender R(Out, F.Tmp);
  ASSERT_EQ(R.W, 550);
  ASSERT_EQ(R.H, 200);
  EXPECT_LT(R.At(50, 150), 64);    // the target's square
  EXPECT_GT(R.At(200, 150), 192);  // nothing between
  EXPECT_LT(R.At(350, 150), 64);   // the source's square, moved by the target's width
  EXPECT_GT(R.At(450, 150), 192);
  EXPECT_GT(R.At(50, 50), 192);
}

// Two pages of the given widths (height 200), each with its own content.
std::string TwoPages(int W1, const std::string& C1, int W2, const std::string& C2) {
  auto Page = [](int W, int Content) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(W) + " 200] /Contents " +
           std::to_string(Content) + " 0 R >>";
  };
  auto Stream = [](const std::string& C) {
    return "<< /Length " + std::to_string(C.size()) + " >>\nstream\n" + C + "\nendstream";
  };
  return BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", Page(W1, 5), Page(W2, 6),
                   Stream(C1), Stream(C2)});
}

TEST(DocumentStitchTest, StitchDrawsTheSourceOverTheTarget) {
  NEED_TOOLS();
  TFiles F;
  TkvPDDocument Doc;
  // A red square on the target, a blue band on the source that overlaps it.
  const std::string Target = "1 0 0 rg 0 0 100 100 re f", Source = "0 0 1 rg 60 60 200 80 re f";
  Doc.LoadDocument(F.Write(TwoPages(150, Target, 300, Source)));
  Doc.Stitch(1, 2);
  const std::string Out = F.Save(Doc);
  ExpectQpdfClean(Out);
  // The narrower target takes the source's media box.
  EXPECT_EQ(Widths(Out), "300 300");
  // What the pages must show, drawn independently: the target's content and then the
  // source's over it on the wider box; the source page itself unchanged.
  const std::string Want = F.Write(TwoPages(300, Target + "\n" + Source, 300, Source));
  ExpectRendersLike(Out, Want, 0.002);
}

// ---- named destinations of copied pages ----

// "name" -> page number, as pdfinfo lists the saved file's destinations.
std::map<std::string, int> Dests(const std::string& File) {
  std::istringstream In(ts::Shell(ts::Tool("pdfinfo") + " -dests " + ts::Quote(File)));
  std::map<std::string, int> R;
  std::string Line;
  while (std::getline(In, Line)) {
    const size_t Q1 = Line.find('"'), Q2 = Line.rfind('"');
    if (Q1 == std::string::npos || Q2 <= Q1) continue;
    R[Line.substr(Q1 + 1, Q2 - Q1 - 1)] = std::atoi(Line.c_str());
  }
  return R;
}

TEST(DocumentDestinationsTest, NameTreeDestinationsFollowTheCopiedPages) {
  NEED_TOOLS();
  TFiles F;
  TkvPDDocument Target, Source;
  Target.LoadDocument(F.Write(PagesPdf(
      {101}, "/Names << /Dests << /Names [(intro) [3 0 R /Fit] (zeta) [3 0 R /Fit]] >> >>")));
  // Page 1 links to "chap1" (a destination) and to "intro" (a GoTo action).
  Source.LoadDocument(F.Write(PagesPdf(
      {201, 202, 203}, "/Names << /Dests 7 0 R >>", {"/Annots [8 0 R 9 0 R]"},
      {"<< /Kids [10 0 R] >>", "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest (chap1) >>",
       "<< /Type /Annot /Subtype /Link /Rect [0 20 10 30] /A << /S /GoTo /D (intro) >> >>",
       "<< /Limits [(chap1) (intro)] /Names [(chap1) [4 0 R /XYZ 0 100 null] "
       "(chap2) [5 0 R /Fit] (intro) << /D [3 0 R /Fit] >>] >>"})));
  ASSERT_TRUE(Target.InsertPages(1, Source, 1, 2));
  // A second insertion from the same source adds only the names not yet
  // carried ("chap2"); "chap1" keeps pointing at the first copy.
  ASSERT_TRUE(Target.InsertPages(3, Source, 2, 2));
  const std::string Out = F.Save(Target);
  ExpectQpdfClean(Out);
  EXPECT_EQ(Widths(Out), "101 201 202 202 203");
  // The target keeps its "intro"; the copy of the source's takes "intro_1";
  // "chap2" came with the second insertion.
  EXPECT_EQ(Dests(Out),
            (std::map<std::string, int>{
                {"intro", 1}, {"zeta", 1}, {"intro_1", 2}, {"chap1", 3}, {"chap2", 5}}));
  // The links of the copied page name what their destinations are called now.
  TkvPDDocument Back;
  Back.LoadDocument(Out);
  auto* Annots = static_cast<TkvPDArray*>(Back.GetPage(2)->GetDict()->LookUp("Annots"));
  ASSERT_TRUE(Annots && Annots->IsArray());
  auto* L1 = static_cast<TkvPDDictionary*>(Annots->Get(0));
  auto* L2 = static_cast<TkvPDDictionary*>(Annots->Get(1));
  EXPECT_EQ(static_cast<TkvPDString*>(L1->LookUp("Dest"))->GetString(), "chap1");
  auto* A = static_cast<TkvPDDictionary*>(L2->LookUp("A"));
  EXPECT_EQ(static_cast<TkvPDString*>(A->LookUp("D"))->GetString(), "intro_1");
}

TEST(DocumentDestinationsTest, DestsDictionaryNamesKeepTheirKind) {
  NEED_TOOLS();
  TFiles F;
  TkvPDDocument Target, Source;
  Target.LoadDocument(F.Write(PagesPdf({101}, "/Dests << /n1 [3 0 R /Fit] >>")));
  Source.LoadDocument(F.Write(
      PagesPdf({201, 202}, "/Dests << /n1 [4 0 R /Fit] /n2 [3 0 R /Fit] >>", {"/Annots [6 0 R]"},
               {"<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest /n1 >>"})));
  ASSERT_TRUE(Target.MergeDocs(Source));
  const std::string Out = F.Save(Target);
  ExpectQpdfClean(Out);
  EXPECT_EQ(Dests(Out), (std::map<std::string, int>{{"n1", 1}, {"n1_1", 3}, {"n2", 2}}));
  TkvPDDocument Back;
  Back.LoadDocument(Out);
  auto* Annots = static_cast<TkvPDArray*>(Back.GetPage(2)->GetDict()->LookUp("Annots"));
  ASSERT_TRUE(Annots && Annots->IsArray());
  TkvPDBaseObject* D = static_cast<TkvPDDictionary*>(Annots->Get(0))->LookUp("Dest");
  ASSERT_TRUE(D && D->IsName());
  EXPECT_EQ(static_cast<TkvPDName*>(D)->GetValue(), "n1_1");
}

// ---- form defaults of copied fields ----

std::string FormSource() {
  return PagesPdf(
      {201},
      "/AcroForm << /Fields [5 0 R] /DR << /Font << /Helv 6 0 R /ZaDb 7 0 R >> >> /DA (/Helv 0 Tf "
      "0 g) >>",
      {"/Annots [5 0 R]"},
      {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 10 90 30] /P 3 0 R >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"});
}

std::string FontName(TkvPDDictionary* Fonts, const char* Key) {
  TkvPDBaseObject* F = Fonts ? Fonts->LookUp(Key) : nullptr;
  if (!F || !F->IsDict()) return "-";
  TkvPDBaseObject* B = static_cast<TkvPDDictionary*>(F)->LookUp("BaseFont");
  return B && B->IsName() ? static_cast<TkvPDName*>(B)->GetValue() : "?";
}

std::string StringOf(TkvPDBaseObject* O) {
  return O && O->IsString() ? static_cast<TkvPDString*>(O)->GetString() : "-";
}

TEST(DocumentFormDefaultsTest, CopiedFieldsBringTheirFontsAndAppearance) {
  NEED_TOOLS();
  struct TCase {
    const char* Name;
    std::string TargetCatalog;
    std::vector<std::string> TargetPages, TargetObjects;
    const char* Helv;                     // BaseFont of /DR /Font /Helv afterwards
    const char* FormDA;                   // the target form's /DA afterwards
    const char* FieldDA;                  // the copied field's own /DA afterwards
    std::vector<std::string> FieldNames;  // as qpdf lists them
  } Cases[] = {
      {"target without a form", "", {}, {}, "Helvetica", "/Helv 0 Tf 0 g", "-", {"name"}},
      {"target with its own form",
       "/AcroForm << /Fields [5 0 R] /DR << /Font << /Helv 6 0 R >> >> /DA (/Cour 10 Tf 0 g) >>",
       {"/Annots [5 0 R]"},
       {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [10 10 90 30] /P 3 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"},
       "Helvetica-Bold",
       "/Cour 10 Tf 0 g",
       "/Helv 0 Tf 0 g",
       {"name", "name_1"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFiles F;
    TkvPDDocument Target, Source;
    Target.LoadDocument(F.Write(PagesPdf({101}, C.TargetCatalog, C.TargetPages, C.TargetObjects)));
    Source.LoadDocument(F.Write(FormSource()));
    ASSERT_TRUE(Target.MergeDocs(Source));
    const std::string Out = F.Save(Target);
    ExpectQpdfClean(Out);
    const std::string Json =
        ts::Shell(ts::Tool("qpdf") + " --json --json-key=acroform " + ts::Quote(Out));
    std::vector<std::string> Names;
    for (size_t P = 0; (P = Json.find("\"fullname\": \"", P)) != std::string::npos; ++P) {
      const size_t S = P + 13;
      Names.push_back(Json.substr(S, Json.find('"', S) - S));
    }
    EXPECT_EQ(Names, C.FieldNames);
    TkvPDDocument Back;
    Back.LoadDocument(Out);
    TkvPDDictionary* Form = Back.GetCatalog()->GetAcroForm();
    ASSERT_NE(Form, nullptr);
    auto* DR = static_cast<TkvPDDictionary*>(Form->LookUp("DR"));
    ASSERT_TRUE(DR && DR->IsDict());
    auto* Fonts = static_cast<TkvPDDictionary*>(DR->LookUp("Font"));
    EXPECT_EQ(FontName(Fonts, "Helv"), C.Helv);
    EXPECT_EQ(FontName(Fonts, "ZaDb"), "ZapfDingbats");
    EXPECT_EQ(StringOf(Form->LookUp("DA")), C.FormDA);
    auto* Annots = static_cast<TkvPDArray*>(Back.GetPage(2)->GetDict()->LookUp("Annots"));
    ASSERT_TRUE(Annots && Annots->IsArray());
    EXPECT_EQ(StringOf(static_cast<TkvPDDictionary*>(Annots->Get(0))->LookUp("DA")), C.FieldDA);
  }
}

}  // namespace
}  // namespace vellumo

namespace vellumo {
namespace {

std::string CorpusFile(const std::string& Name) {
  return std::string(VELLUMO_CORPUS_DIR) + "/qpdf/" + Name;
}

TEST(DocumentDestinationsTest, CorpusMergesKeepEveryDestinationOnItsPage) {
  NEED_TOOLS();
  if (!ts::fs::exists(CorpusFile("outlines-with-old-root-dests.pdf")))
    GTEST_SKIP() << "the qpdf corpus is not available";
  // The same two destinations, once in a name tree and once in a Dests
  // dictionary; the merge keeps both sets, the second under new names, and
  // pdfinfo finds each on the page its copy landed on.
  const std::string A = CorpusFile("outlines-with-old-root-dests.pdf");
  const std::string B = CorpusFile("outlines-with-old-root-dests-dict.pdf");
  TFiles F;
  TkvPDDocument Target, Source;
  Target.LoadDocument(A);
  Source.LoadDocument(B);
  const int CountA = Target.PageCount();
  std::map<std::string, int> Expected = Dests(A);
  ASSERT_FALSE(Expected.empty());
  for (const auto& [Name, Page] : Dests(B))
    Expected[Expected.count(Name) ? Name + "_1" : Name] = Page + CountA;
  ASSERT_TRUE(Target.MergeDocs(Source));
  const std::string Out = F.Save(Target);
  ExpectQpdfClean(Out);
  EXPECT_EQ(Dests(Out), Expected);

  // Extracting one page into a new document brings only its destinations.
  TkvPDDocument Single;
  Single.NewDocument(0, 0, 612, 792);
  ASSERT_TRUE(Single.InsertPages(0, Source, 19, 1));
  Single.DeletePage(2);
  const std::string One = F.Save(Single);
  ExpectQpdfClean(One);
  EXPECT_EQ(Dests(One), (std::map<std::string, int>{{"glarp", 1}}));
}

TEST(DocumentInsertTest, HostileCorpusFileMergesWithoutHarm) {
  NEED_TOOLS();
  const std::string Hostile = CorpusFile("issue-202.pdf");
  if (!ts::fs::exists(Hostile)) GTEST_SKIP() << "the qpdf corpus is not available";
  TFiles F;
  TkvPDDocument Target, Source;
  Target.NewDocument(0, 0, 612, 792);
  Source.LoadDocument(Hostile);
  Target.MergeDocs(Source);
  const std::string Out = F.Save(Target);
  int Status = -1;
  ts::Capture(ts::Tool("qpdf") + " --check " + ts::Quote(Out), &Status);
  EXPECT_NE(Status, 2) << "qpdf cannot read the merged file";
  EXPECT_EQ(std::atoi(ts::Shell(ts::Tool("qpdf") + " --show-npages " + ts::Quote(Out)).c_str()),
            Target.PageCount());
}

}  // namespace
}  // namespace vellumo

#include <set>

#include "pdf/core/document/PDDocInfo.h"
#include "pdf/core/document/PDOutline.h"

namespace vellumo {
namespace {

// The fields qpdf finds from /AcroForm (once per widget). qpdf warns (and
// the shell helper fails) when a widget on a page is not reachable from
// /AcroForm, as a widget copied without its field would be.
std::vector<std::string> QpdfFieldNames(const std::string& File) {
  const std::string Json = ts::Shell(ts::Tool("qpdf") + " --json --json-key=acroform " +
                                     ts::Quote(File) + " 2>/dev/null");
  std::vector<std::string> Names;
  for (size_t P = 0; (P = Json.find("\"fullname\": \"", P)) != std::string::npos; ++P) {
    const size_t S = P + 13;
    Names.push_back(Json.substr(S, Json.find('"', S) - S));
  }
  return Names;
}

TEST(DocumentFormDefaultsTest, CorpusFormsMergeWithUniqueNamesAndTheirResources) {
  NEED_TOOLS();
  const std::string A = CorpusFile("fields-two-pages.pdf");
  const std::string B = CorpusFile("form-document-defaults.pdf");
  if (!ts::fs::exists(A)) GTEST_SKIP() << "the qpdf corpus is not available";
  TFiles F;
  TkvPDDocument Target, Source;
  Target.LoadDocument(A);
  Source.LoadDocument(B);
  const size_t Fields = QpdfFieldNames(A).size() + QpdfFieldNames(B).size();
  // The source's form defaults, read before the merge.
  TkvPDDictionary* SrcForm = Source.GetCatalog()->GetAcroForm();
  ASSERT_NE(SrcForm, nullptr);
  auto* SrcFonts = static_cast<TkvPDDictionary*>(
      static_cast<TkvPDDictionary*>(SrcForm->LookUp("DR"))->LookUp("Font"));
  ASSERT_TRUE(SrcFonts && SrcFonts->IsDict());
  std::set<std::string> FontKeys;
  for (int32_t I = 0; I < SrcFonts->GetLength(); ++I) FontKeys.insert(SrcFonts->GetKey(I));
  const std::string SrcDA = static_cast<TkvPDString*>(SrcForm->LookUp("DA"))->GetString();

  ASSERT_TRUE(Target.MergeDocs(Source));
  const std::string Out = F.Save(Target);
  ExpectQpdfClean(Out);
  // qpdf lists a field once per widget; every field of both keeps a name of
  // its own (the source's that clash are renamed).
  auto Distinct = [](const std::vector<std::string>& V) {
    return std::set<std::string>(V.begin(), V.end());
  };
  const std::vector<std::string> Names = QpdfFieldNames(Out);
  EXPECT_EQ(Names.size(), Fields);
  EXPECT_EQ(Distinct(Names).size(),
            Distinct(QpdfFieldNames(A)).size() + Distinct(QpdfFieldNames(B)).size());
  // What the copied fields' appearances name is in the target's form.
  TkvPDDocument Back;
  Back.LoadDocument(Out);
  TkvPDDictionary* Form = Back.GetCatalog()->GetAcroForm();
  ASSERT_NE(Form, nullptr);
  auto* DR = static_cast<TkvPDDictionary*>(Form->LookUp("DR"));
  ASSERT_TRUE(DR && DR->IsDict());
  auto* Fonts = static_cast<TkvPDDictionary*>(DR->LookUp("Font"));
  ASSERT_TRUE(Fonts && Fonts->IsDict());
  for (const std::string& K : FontKeys) EXPECT_NE(Fonts->LookUp(K), nullptr) << K;
  TkvPDBaseObject* DA = Form->LookUp("DA");
  ASSERT_TRUE(DA && DA->IsString());
  EXPECT_EQ(static_cast<TkvPDString*>(DA)->GetString(), SrcDA);
}

// ---- the document's forwarders ----

TEST(DocumentForwardersTest, PagesOutlineRootAndInformation) {
  NEED_TOOLS();
  TFiles F;
  TkvPDDocument Doc;
  EXPECT_EQ(Doc.GetPage(1), nullptr);  // nothing loaded
  EXPECT_EQ(Doc.GetBookmarkRoot(), nullptr);
  EXPECT_EQ(Doc.GetDocInfo(), nullptr);
  Doc.LoadDocument(F.Write(PagesPdf({101, 102, 103})));
  Doc.RequestPages(1, 3);
  TkvPDPage* New = Doc.CreatePage(2, 0, 0, 400, 300);
  ASSERT_NE(New, nullptr);
  EXPECT_EQ(Doc.GetPage(2), New);
  EXPECT_EQ(New->GetPageWidth(), 400);
  EXPECT_EQ(Doc.GetPageBaseObject(2), New->GetDict());
  TkvPDIndirectRef Ref(New->GetDict()->GetObjNumber(), 0);
  EXPECT_EQ(Doc.GetPageByIndRef(&Ref), New);
  Doc.MovePage(0, 4);  // page 103 first
  Doc.DeletePage(2);   // page 101 (now second) goes
  Doc.DeletePages(9, 10);
  ASSERT_EQ(Doc.PageCount(), 3);
  Doc.GetPage(1)->SetRotate(90);
  // The outline root: made when the file has none; one item on page 2.
  TkvPDBookmark* Root = Doc.GetBookmarkRoot();
  ASSERT_NE(Root, nullptr);
  EXPECT_EQ(Doc.GetBookmarkRoot(), Root);
  TkvPDDestination Dest(Doc.GetPage(2), TkvPageDisplayOptions::FitAll, nullptr);
  ASSERT_NE(Root->AddNewChild(u"Second", &Dest, TkvPDOutlineFlag{}), nullptr);
  ASSERT_NE(Doc.GetDocInfo(), nullptr);
  EXPECT_EQ(Doc.GetDocInfo(), Doc.GetDocInfo());
  Doc.GetDocInfo()->SetTitle(u"4D65726765");  // "Merge"
  const std::string Out = F.Save(Doc);
  ExpectQpdfClean(Out);
  EXPECT_EQ(Widths(Out), "103 400 102");
  const std::string Info = ts::Shell(ts::Tool("pdfinfo") + " " + ts::Quote(Out));
  const size_t T = Info.find("Title:");
  ASSERT_NE(T, std::string::npos) << Info;
  std::istringstream TitleLine(Info.substr(T + 6, Info.find('\n', T) - T - 6));
  std::string Title;
  TitleLine >> Title;
  EXPECT_EQ(Title, "Merge");
  const std::string Outline =
      ts::Shell(ts::Tool("qpdf") + " --json --json-key=outlines " + ts::Quote(Out));
  EXPECT_NE(Outline.find("\"title\": \"Second\""), std::string::npos) << Outline;
  EXPECT_NE(Outline.find("\"destpageposfrom1\": 2"), std::string::npos) << Outline;
  // A reload gives a fresh information object for the new file.
  Doc.LoadDocument(Out);
  EXPECT_EQ(Doc.GetDocInfo()->GetTitle(), u"Merge");
}

}  // namespace
}  // namespace vellumo

namespace vellumo {
namespace {

TEST(DocumentInsertTest, APageTakenTwiceGetsAnnotationsAndFieldsOfItsOwn) {
  NEED_TOOLS();
  TFiles F;
  TkvPDDocument Target, Source;
  Target.NewDocument(0, 0, 612, 792);
  // A widget (field "name", in the form without /Parent as some files write
  // it, listed by a parent field) and a link on the same page.
  Source.LoadDocument(F.Write(PagesPdf(
      {201}, "/AcroForm << /Fields [6 0 R] /DA (/Helv 0 Tf 0 g) >>", {"/Annots [5 0 R 7 0 R]"},
      {"<< /Type /Annot /Subtype /Widget /Rect [10 10 90 30] /P 3 0 R >>",
       "<< /FT /Tx /T (name) /Kids [5 0 R] >>",
       "<< /Type /Annot /Subtype /Link /Rect [0 40 10 50] /Dest [3 0 R /Fit] >>"})));
  for (int I = 0; I < 3; ++I) ASSERT_TRUE(Target.AppendPages(Source, 1, 1));
  const std::string Out = F.Save(Target);
  ExpectQpdfClean(Out);
  // Every widget is reachable from the form (qpdf warns otherwise).
  EXPECT_EQ(QpdfFieldNames(Out), (std::vector<std::string>{"name", "name_1", "name_2"}));
  TkvPDDocument Back;
  Back.LoadDocument(Out);
  std::set<uint32_t> Annots;
  for (int32_t P = 2; P <= 4; ++P) {
    auto* A = static_cast<TkvPDArray*>(Back.GetPage(P)->GetDict()->LookUp("Annots"));
    ASSERT_TRUE(A && A->IsArray());
    for (int32_t I = 0; I < A->GetLength(); ++I) Annots.insert(A->GetRefObj(I)->GetObjNumber());
    // Each link leads to its own page.
    auto* Link = static_cast<TkvPDDictionary*>(A->Get(1));
    auto* Dest = static_cast<TkvPDArray*>(Link->LookUp("Dest"));
    ASSERT_TRUE(Dest && Dest->IsArray());
    EXPECT_EQ(Dest->GetRefObj(0)->GetObjNumber(), Back.GetPage(P)->GetDict()->GetObjNumber());
  }
  EXPECT_EQ(Annots.size(), 6u);
}

}  // namespace
}  // namespace vellumo

namespace vellumo {
namespace {

TEST(DocumentForwardersTest, FirstBookmarkOfADocumentWithoutOutlines) {
  NEED_TOOLS();
  TFiles F;
  TkvPDDocument Doc;
  Doc.LoadDocument(F.Write(PagesPdf({101, 102})));
  TkvPDDestination Dest(Doc.GetPage(2), TkvPageDisplayOptions::FitAll, nullptr);
  TkvPDOutlineFlag Bold;
  Bold.Bold = true;
  TkvPDBookmark* First = Doc.CreateBookmarkRoot(u"First", &Dest, Bold);
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(First->GetTitle(), u"First");
  // Outlines exist now: nothing more is made, the root comes back.
  EXPECT_EQ(Doc.CreateBookmarkRoot(u"Again", &Dest, Bold), Doc.GetBookmarkRoot());
  const std::string Out = F.Save(Doc);
  ExpectQpdfClean(Out);
  const std::string Outline =
      ts::Shell(ts::Tool("qpdf") + " --json --json-key=outlines " + ts::Quote(Out));
  EXPECT_NE(Outline.find("\"title\": \"First\""), std::string::npos) << Outline;
  EXPECT_NE(Outline.find("\"destpageposfrom1\": 2"), std::string::npos) << Outline;
  EXPECT_EQ(Outline.find("Again"), std::string::npos) << Outline;
  TkvPDDocument Back;
  Back.LoadDocument(Out);
  TkvPDBookmark* Root = Back.GetBookmarkRoot();
  ASSERT_NE(Root, nullptr);
  ASSERT_EQ(Root->GetChildCount(), 1);
  EXPECT_TRUE(Root->GetChild(0)->GetFlags().Bold);
}

}  // namespace
}  // namespace vellumo
