// Merged, extracted and re-described documents written to disk and checked with
// qpdf and pdfinfo: the saved file is what other programs see, so the oracle
// reads the file, not our objects. Written pages are rendered by pdftoppm and
// compared with their source pages (qpdf --check never decodes an image).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocInfo.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/page/PDPageImport.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

std::string CorpusDir() { return std::string(VELLUMO_CORPUS_DIR) + "/qpdf"; }

#define NEED_TOOLS()                                     \
  if (!ts::HaveTool("qpdf") || !ts::HaveTool("pdfinfo")) \
  GTEST_SKIP() << "qpdf or pdfinfo is not available"
#define NEED_CORPUS() \
  NEED_TOOLS();       \
  if (!ts::fs::exists(CorpusDir())) GTEST_SKIP() << "the qpdf corpus is not available"

// An opened document with the parts page import works on.
struct Opened {
  TkvPDDocument Doc;
  explicit Opened(const std::string& File, const std::string& Password = "") {
    Doc.SetPassword(Password);
    Doc.LoadDocument(File);
  }
  TkvPDDocParts Parts() { return {Doc.GetBaseDoc(), &Doc, Doc.GetCatalog()}; }
};

void SaveFull(TkvPDDocument& Doc, const std::string& File) {
  TkvPDSaveFlags F;
  F.Full = true;
  Doc.SaveDocument(File, F);
}

std::string PwOption(const std::string& Pw) {
  return Pw.empty() ? std::string() : " --password=" + ts::Quote(Pw);
}

// qpdf --check must pass without warnings (exit 0).
void ExpectQpdfClean(const std::string& File, const std::string& Pw = "") {
  int Status = -1;
  const std::string Out =
      ts::Capture(ts::Tool("qpdf") + PwOption(Pw) + " --check " + ts::Quote(File), &Status);
  EXPECT_EQ(Status, 0) << File << "\n" << Out;
}

int QpdfPages(const std::string& File, const std::string& Pw = "") {
  return std::stoi(
      "0" + ts::Shell(ts::Tool("qpdf") + PwOption(Pw) + " --show-npages " + ts::Quote(File)));
}

// Image XObjects stored in the file (each object once, whoever uses it).
int QpdfImageCount(const std::string& File, const std::string& Pw = "") {
  const std::string Json =
      ts::Shell(ts::Tool("qpdf") + PwOption(Pw) + " --json --json-key=qpdf " + ts::Quote(File));
  int N = 0;
  for (size_t P = 0; (P = Json.find("\"/Subtype\": \"/Image\"", P)) != std::string::npos; ++P) ++N;
  return N;
}

using testsupport::PdfInfoBoxes;

TEST(SavedMergeTest, ThreeCorpusFilesMergedAndSavedPassQpdfAndKeepBoxes) {
  NEED_CORPUS();
  ts::TTempDir Tmp;
  // A file whose one image is used by three pages (page 1 listed three times).
  const std::string Shared = Tmp / "shared.pdf";
  ts::Shell(ts::Tool("qpdf") + " --empty --pages " +
            ts::Quote(CorpusDir() + "/image-streams-small.pdf") + " 1,1,1,2 -- " +
            ts::Quote(Shared));
  struct In {
    std::string File, Pw;
  } Inputs[] = {{Shared, ""},
                {CorpusDir() + "/20-pages.pdf", "user"},
                {CorpusDir() + "/c-object-streams.pdf", ""}};
  Opened Target(Inputs[0].File);
  std::vector<std::unique_ptr<Opened>> Sources;
  TkvPDPageImporter Imp(Target.Parts());
  int Total = QpdfPages(Inputs[0].File);
  int Images = QpdfImageCount(Inputs[0].File);
  std::map<std::string, std::string> Expected = PdfInfoBoxes(Inputs[0].File, "", 0, 1, Total);
  for (int I = 1; I < 3; ++I) {
    Sources.push_back(std::make_unique<Opened>(Inputs[I].File, Inputs[I].Pw));
    ASSERT_TRUE(Imp.MergeDocs(Sources.back()->Parts()));
    const int N = QpdfPages(Inputs[I].File, Inputs[I].Pw);
    auto More = PdfInfoBoxes(Inputs[I].File, Inputs[I].Pw, Total, 1, N);
    Expected.insert(More.begin(), More.end());
    Total += N;
    Images += QpdfImageCount(Inputs[I].File, Inputs[I].Pw);
  }
  Imp.Finish();
  ASSERT_EQ(Total, 4 + 20 + 30);
  const std::string Out = Tmp / "merged.pdf";
  SaveFull(Target.Doc, Out);

  ExpectQpdfClean(Out);
  EXPECT_EQ(QpdfPages(Out), Total);
  EXPECT_EQ(PdfInfoBoxes(Out, "", 0, 1, Total), Expected);
  // Every source image is stored once: the shared one is not duplicated per page.
  EXPECT_EQ(QpdfImageCount(Out), Images);
  EXPECT_EQ(Images, 2);  // image-streams-small has two images; the others none
  // Every page shows what it showed in its source: qpdf's own merge of the same pages is
  // the independent picture (a sample of 12 of the 54 pages, first and last included).
  const std::string ByQpdf = Tmp / "merged-by-qpdf.pdf";
  ts::Shell(ts::Tool("qpdf") + " --empty --pages " + ts::Quote(Shared) + " " +
            ts::Quote(Inputs[1].File) + " --password=user " + ts::Quote(Inputs[2].File) + " -- " +
            ts::Quote(ByQpdf));
  // The same pages, fonts and images: the renders are identical up to anti-aliasing noise.
  ExpectRendersLike(Out, ByQpdf, 0.002);
}

// ---- extraction with links between the copied pages ----

using testsupport::BuildPdf;

// Five pages (objects 3..7) with different boxes and rotations; page 2 links to
// page 5 (a destination) and to page 3 (a GoTo action); one image shared by all.
std::string LinkedFive() {
  std::vector<std::string> O = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 /MediaBox [0 0 200 300] "
      "/Resources << /XObject << /Im0 8 0 R >> >> >>"};
  for (int I = 0; I < 5; ++I) {
    std::string P = "<< /Type /Page /Parent 2 0 R /Contents 9 0 R";
    if (I == 1) P += " /Annots [10 0 R 11 0 R] /CropBox [10 10 150 250] /Rotate 90";
    if (I == 4) P += " /MediaBox [0 0 400 500] /Rotate 270";
    O.push_back(P + " >>");
  }
  O.push_back(
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
      "/ColorSpace /DeviceGray /Length 1 >>\nstream\nA\nendstream");
  // The image fills most of the page, so that the rendering check sees it.
  O.push_back("<< /Length 32 >>\nstream\nq 120 0 0 160 20 40 cm /Im0 Do Q\nendstream");
  O.push_back(
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P 4 0 R /Dest [7 0 R /XYZ 0 0 0] >>");
  O.push_back(
      "<< /Type /Annot /Subtype /Link /Rect [0 20 10 30] /A << /S /GoTo /D [5 0 R /Fit] >> >>");
  return BuildPdf(O);
}

// The object number of each page of File, in page order.
std::vector<std::string> QpdfPageObjects(const std::string& File) {
  const std::string Json =
      ts::Shell(ts::Tool("qpdf") + " --json --json-key=pages " + ts::Quote(File));
  std::vector<std::string> R;
  const std::string Key = "\n      \"object\": \"";  // a page's own, not its images'
  for (size_t P = 0; (P = Json.find(Key, P)) != std::string::npos;) {
    P += Key.size();
    const size_t E = Json.find(' ', P);
    if (E == std::string::npos) break;
    R.push_back(Json.substr(P, E - P));
  }
  return R;
}

std::string QpdfShow(const std::string& File, const std::string& Obj) {
  return ts::Shell(ts::Tool("qpdf") + " --show-object=" + Obj + " " + ts::Quote(File));
}

TEST(SavedExtractTest, PagesTwoAndFiveKeepBoxesAndTheirLink) {
  NEED_TOOLS();
  ts::TTempDir Tmp;
  const std::string Src = Tmp / "five.pdf";
  const std::string Text = LinkedFive();
  ts::WriteFileBytes(Src, std::vector<uint8_t>(Text.begin(), Text.end()));
  ExpectQpdfClean(Src);  // the fixture itself is sound

  Opened Source(Src);
  TkvPDDocument Target;
  Target.NewDocument(0, 0, 612, 792);
  {
    TkvPDPageImporter Imp({Target.GetBaseDoc(), &Target, Target.GetCatalog()});
    ASSERT_TRUE(Imp.InsertPages(0, Source.Parts(), 2, 1));
    ASSERT_TRUE(Imp.InsertPages(1, Source.Parts(), 5, 1));
    Imp.Finish();
  }
  Target.DeletePage(3);  // the blank page of the new document
  ASSERT_EQ(Target.PageCount(), 2);
  const std::string Out = Tmp / "extract.pdf";
  SaveFull(Target, Out);

  ExpectQpdfClean(Out);
  ASSERT_EQ(QpdfPages(Out), 2);
  std::map<std::string, std::string> Expected = PdfInfoBoxes(Src, "", -1, 2, 2);
  auto Five = PdfInfoBoxes(Src, "", -3, 5, 5);
  Expected.insert(Five.begin(), Five.end());
  EXPECT_EQ(PdfInfoBoxes(Out, "", 0, 1, 2), Expected);
  EXPECT_EQ(Expected.at("1 rot"), "90");
  EXPECT_EQ(Expected.at("2 MediaBox"), "0.00 0.00 400.00 500.00");

  // The link of the first page leads to the second page of the saved file; the
  // link to page 3 (not copied) is gone with its action. Both pages share one image.
  const std::vector<std::string> Pages = QpdfPageObjects(Out);
  ASSERT_EQ(Pages.size(), 2u);
  const std::string Page1 = QpdfShow(Out, Pages[0]);
  // "/Annots [ a 0 R ]"
  const size_t A = Page1.find("/Annots [");
  ASSERT_NE(A, std::string::npos) << Page1;
  std::istringstream Refs(Page1.substr(A + 9));
  std::string L5, Gen, R, End;
  ASSERT_TRUE(Refs >> L5 >> Gen >> R >> End) << Page1;
  EXPECT_EQ(End, "]") << Page1;
  const std::string Link5 = QpdfShow(Out, L5);
  EXPECT_NE(Link5.find("/Dest [ " + Pages[1] + " 0 R /XYZ 0 0 0 ]"), std::string::npos) << Link5;
  EXPECT_NE(Link5.find("/P " + Pages[0] + " 0 R"), std::string::npos) << Link5;
  EXPECT_EQ(QpdfImageCount(Out), 1);
  // The two pages look as pages 2 and 5 of the source do, crop box and rotation included.
  const std::vector<ts::TRaster> Want = {ts::RenderPage(Src, 2, Tmp.Path()),
                                         ts::RenderPage(Src, 5, Tmp.Path())};
  ExpectRendersLike(Out, Want, 0.002);
}

// ---- document information ----

// "FEFF" and four hex digits per UTF-16 code unit, as the information setters take.
std::u16string HexText(const std::u16string& S) {
  static const char Digits[] = "0123456789ABCDEF";
  std::u16string R = u"FEFF";
  for (char16_t C : S)
    for (int Shift = 12; Shift >= 0; Shift -= 4)
      R += static_cast<char16_t>(Digits[(C >> Shift) & 15]);
  return R;
}

std::string PdfInfoField(const std::string& Out, const std::string& Key) {
  std::istringstream In(Out);
  std::string Line;
  while (std::getline(In, Line))
    if (Line.rfind(Key + ":", 0) == 0) {
      size_t P = Line.find_first_not_of(' ', Key.size() + 1);
      return P == std::string::npos ? std::string() : Line.substr(P);
    }
  return "<absent>";
}

TEST(SavedDocInfoTest, NonLatinInformationReadsBackWithPdfinfo) {
  NEED_CORPUS();
  struct Case {
    const char* File;
    const char* Pw;
  } Cases[] = {{"c-object-streams.pdf", ""}, {"20-pages.pdf", "user"}, {"11-pages.pdf", ""}};
  struct Field {
    const char* Key;
    std::u16string Text;
    const char* Utf8;
  };
  const Field Fields[] = {
      {"Title", u"Отчёт за год 年度报告", "Отчёт за год 年度报告"},
      {"Author", u"Иван Петров 山田太郎", "Иван Петров 山田太郎"},
      {"Subject", u"Годовой отчёт — 日本語の件名", "Годовой отчёт — 日本語の件名"},
      {"Keywords", u"отчёт, 报告, 𠀋", "отчёт, 报告, 𠀋"},  // one character beyond 16 bits
  };
  ts::TTempDir Tmp;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.File);
    const std::string Out = Tmp / (std::string("info-") + C.File);
    {
      Opened D(CorpusDir() + "/" + C.File, C.Pw);
      TkvPDDocInfo Info(D.Doc.GetBaseDoc(), D.Doc.GetBaseDoc()->GetDocInfo());
      Info.SetTitle(HexText(Fields[0].Text));
      Info.SetAuthor(HexText(Fields[1].Text));
      Info.SetSubject(HexText(Fields[2].Text));
      Info.SetKeyword(HexText(Fields[3].Text));
      SaveFull(D.Doc, Out);
    }
    ExpectQpdfClean(Out, C.Pw);
    const std::string Info =
        ts::Shell("LC_ALL=C.UTF-8 " + ts::Tool("pdfinfo") + " -enc UTF-8" +
                  (*C.Pw ? std::string(" -upw ") + C.Pw : std::string()) + " " + ts::Quote(Out));
    for (const Field& F : Fields) EXPECT_EQ(PdfInfoField(Info, F.Key), F.Utf8) << F.Key;
    // Reading the saved file back gives the same text.
    Opened Back(Out, C.Pw);
    TkvPDDocInfo Again(Back.Doc.GetBaseDoc(), Back.Doc.GetBaseDoc()->GetDocInfo());
    EXPECT_EQ(Again.GetTitle(), Fields[0].Text);
    EXPECT_EQ(Again.GetKeyword(), Fields[3].Text);
  }
}

}  // namespace
}  // namespace vellumo
