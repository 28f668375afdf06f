// The framework's PDF document over its PDF engine: loading through the password prompt,
// encryption kinds and permissions against qpdf, the framework's save (header, Producer,
// one classic table, encryption kept) checked with qpdf and poppler, and PDF pages through
// the converter compared with pdftoppm.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "convert/analysis/kvmPDFContentExtractor.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/pdf/document/kvmPDObjects.h"
#include "platform/codecs/PngImage.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

const std::string kCorpus = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";

std::string Corpus(const std::string& Name) { return kCorpus + Name; }

std::string ReadText(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(F), {});
}

// The value pdfinfo prints for Key ("Producer", "Pages" ...).
std::string PdfInfoField(const std::string& File, const std::string& Key,
                         const std::string& Password = "") {
  std::istringstream In(Shell(Tool("pdfinfo") +
                              (Password.empty() ? "" : " -upw " + Quote(Password)) + " " +
                              Quote(File) + " 2>/dev/null"));
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.rfind(Key + ":", 0) != 0) continue;
    size_t At = Key.size() + 1;
    while (At < Line.size() && Line[At] == ' ') ++At;
    return Line.substr(At);
  }
  return std::string();
}

class PDFInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterFrameworkDocuments();
    kvpdf::RegisterPDFReadingEngine();
  }
  void SetUp() override {
    if (!fs::exists(Corpus("11-pages.pdf")) || !HaveTool("qpdf") || !HaveTool("pdfinfo"))
      GTEST_SKIP() << "corpus or qpdf/poppler missing";
  }
  TTempDir Dir;
};

// ---------------------------------------------------------------- passwords

struct TEncryptCase {
  const char* Name;
  const char* QpdfArgs;  // after the two passwords
};

const TEncryptCase kEncryptions[] = {
    {"rc4-40", "40"},
    {"rc4-128", "128 --use-aes=n"},
    {"aes-128", "128 --use-aes=y"},
};

// Every kind opens through the prompt: the empty password first (refused: the file has a
// user password), then a wrong one, then the user or the owner password.
TEST_F(PDFInputTest, EncryptedFilesOpenThroughThePromptWithUserOrOwnerPassword) {
  for (const TEncryptCase& C : kEncryptions) {
    const std::string File = Dir / (std::string(C.Name) + ".pdf");
    ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --allow-weak-crypto --encrypt u-pw o-pw " + C.QpdfArgs +
                         " -- " + Quote(Corpus("11-pages.pdf")) + " " + Quote(File)))
        << C.Name;
    for (const std::string Right : {"u-pw", "o-pw"}) {
      SCOPED_TRACE(std::string(C.Name) + " with " + Right);
      TkvmPDFDocument Doc;
      std::vector<std::string> Answers = {"wrong", Right};
      Doc.OnNeedPassword = [&](TkvBaseDocumentHandler*, TkvNeedPasswordEventArgs& A) {
        A.Password = Answers[static_cast<size_t>(A.AttemptCount - 1)];
      };
      Doc.LoadFromFile(File, "");
      ASSERT_TRUE(Doc.IsLoaded());
      ASSERT_NE(Doc.PasswordArgs(), nullptr);
      EXPECT_EQ(Doc.PasswordArgs()->AttemptCount, 2);
      EXPECT_EQ(Doc.GetPageCount(), 11);
    }
  }
}

TEST_F(PDFInputTest, APromptThatCancelsLeavesTheDocumentUnloaded) {
  const std::string File = Dir / "locked.pdf";
  ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --allow-weak-crypto --encrypt u-pw o-pw 128 -- " +
                       Quote(Corpus("11-pages.pdf")) + " " + Quote(File)));
  TkvmPDFDocument Doc;
  Doc.OnNeedPassword = [](TkvBaseDocumentHandler*, TkvNeedPasswordEventArgs& A) {
    A.Cancel = A.AttemptCount == 3;
    A.Password = "nope";
  };
  Doc.LoadFromFile(File, "");
  EXPECT_FALSE(Doc.IsLoaded());
  EXPECT_EQ(Doc.PasswordArgs()->AttemptCount, 3);
  EXPECT_EQ(Doc.GetPageCount(), 0);
  EXPECT_EQ(Doc.GetPage(1), nullptr);
  // Without a prompt the handler's error is the answer: nothing is loaded either.
  TkvmPDFDocument Quiet;
  Quiet.LoadFromFile(File, "");
  EXPECT_FALSE(Quiet.IsLoaded());
}

// The handler alone: ExPasswordRequired with its message, and the same handler opens the
// file once it is given the password.
TEST_F(PDFInputTest, HandlerRaisesPasswordRequiredAndStaysUsable) {
  const std::string File = Dir / "aes.pdf";
  ASSERT_TRUE(RunQuiet(Tool("qpdf") +
                       " --allow-weak-crypto --encrypt u-pw o-pw 128 --use-aes=y -- " +
                       Quote(Corpus("11-pages.pdf")) + " " + Quote(File)));
  kvpdf::TkvPDFDocumentHandler H;
  H.SetPassword("bad");
  try {
    H.LoadDocument(File);
    FAIL() << "a wrong password opened the file";
  } catch (const ExPasswordRequired& E) {
    EXPECT_EQ(E.Message(), "Encrypted PDF: Password required for loading");
  }
  EXPECT_FALSE(H.IsLoaded());
  EXPECT_EQ(H.GetPageCount(), 0);
  H.SetPassword("u-pw");
  H.LoadDocument(File);
  EXPECT_TRUE(H.IsLoaded());
  EXPECT_TRUE(H.IsEncrypted());
  EXPECT_EQ(H.GetPageCount(), 11);
}

// The permission record against the bits qpdf writes and reports.
TEST_F(PDFInputTest, PermissionRecordMatchesQpdf) {
  struct TCase {
    const char* Args;
    bool Print, PrintHigh, Modify, Copy, Annots, Forms, Assemble, Access;
  };
  const TCase Cases[] = {
      {"", true, true, true, true, true, true, true, true},
      {"--print=none --modify=none --extract=n", false, false, false, false, false, false, false,
       true},
      {"--print=low --annotate=n --assemble=n", true, false, true, true, false, true, false, true},
      {"--form=n --modify-other=n --accessibility=n", true, true, false, true, true, false, true,
       true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Args);
    const std::string File = Dir / "perm.pdf";
    ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --allow-weak-crypto --encrypt '' owner 128 --use-aes=n " +
                         C.Args + " -- " + Quote(Corpus("11-pages.pdf")) + " " + Quote(File)));
    const std::string Shown = Shell(Tool("qpdf") + " --show-encryption " + Quote(File));
    kvpdf::TkvPDFDocumentHandler H;
    H.LoadDocument(File);
    const TkvPDPermissions& P = H.GetPermissions();
    EXPECT_EQ(P.Print, C.Print);
    EXPECT_EQ(P.PrintHighQuality, C.PrintHigh);
    EXPECT_EQ(P.ModifyContents, C.Modify);
    EXPECT_EQ(P.CopyText, C.Copy);
    EXPECT_EQ(P.ModifyTextAnnots, C.Annots);
    EXPECT_EQ(P.FillForms, C.Forms);
    EXPECT_EQ(P.AssmbleDoc, C.Assemble);
    // qpdf's words for the same bits.
    EXPECT_EQ(Shown.find("print low resolution: allowed") != std::string::npos, C.Print) << Shown;
    EXPECT_EQ(Shown.find("print high resolution: allowed") != std::string::npos, C.PrintHigh);
    EXPECT_EQ(Shown.find("extract for any purpose: allowed") != std::string::npos, C.Copy);
    EXPECT_EQ(Shown.find("modify document assembly: allowed") != std::string::npos, C.Assemble);
    EXPECT_EQ(Shown.find("modify forms: allowed") != std::string::npos, C.Forms);
    EXPECT_EQ(Shown.find("modify annotations: allowed") != std::string::npos, C.Annots);
  }
}

// 256-bit AES is refused with a clear message, and the document does not go on asking for
// passwords that cannot help.
TEST_F(PDFInputTest, Aes256IsRefusedClearly) {
  const std::string File = Dir / "aes256.pdf";
  ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --encrypt u-pw o-pw 256 -- " +
                       Quote(Corpus("11-pages.pdf")) + " " + Quote(File)));
  kvpdf::TkvPDFDocumentHandler H;
  H.SetPassword("u-pw");
  try {
    H.LoadDocument(File);
    FAIL() << "a 256-bit AES file opened";
  } catch (const Exception& E) {
    EXPECT_NE(E.Message().find("AES-256"), std::string::npos) << E.Message();
  }
  EXPECT_FALSE(H.IsLoaded());
  TkvmPDFDocument Doc;
  int Asked = 0;
  Doc.OnNeedPassword = [&](TkvBaseDocumentHandler*, TkvNeedPasswordEventArgs& A) {
    A.Password = "u-pw";
    A.Cancel = ++Asked > 5;
  };
  EXPECT_THROW(Doc.LoadFromFile(File, ""), Exception);
  EXPECT_EQ(Asked, 0);
  EXPECT_FALSE(Doc.IsLoaded());
}

TEST_F(PDFInputTest, MissingAndUnreadableFilesRaiseTheirErrors) {
  kvpdf::TkvPDFDocumentHandler H;
  try {
    H.LoadDocument(Dir / "absent.pdf");
    FAIL();
  } catch (const ExFileNotFound& E) {
    EXPECT_EQ(E.Message(), "File Not Found");
  }
  const std::string Junk = Dir / "junk.pdf";
  std::ofstream(Junk) << "this is not a PDF file at all";
  EXPECT_THROW(H.LoadDocument(Junk), Exception);
  EXPECT_FALSE(H.IsLoaded());
  // Saving before a load writes nothing and raises nothing; an empty name is refused.
  H.SaveDocument(Dir / "none.pdf");
  EXPECT_FALSE(fs::exists(Dir / "none.pdf"));
  EXPECT_THROW(H.SaveDocument(std::string()), Exception);
}

// ---------------------------------------------------------------- saving

TEST_F(PDFInputTest, SavedFileIsWholeWithTheFrameworksHeaderAndProducer) {
  // A file with a cross-reference stream and object streams, and one with a classic table.
  for (const std::string Name : {"11-pages.pdf", "minimal-linearized.pdf"}) {
    if (!fs::exists(Corpus(Name))) continue;
    SCOPED_TRACE(Name);
    TkvmPDFDocument Doc;
    Doc.LoadFromFile(Corpus(Name), "");
    ASSERT_TRUE(Doc.IsLoaded());
    const std::string Out = Dir / ("saved-" + Name);
    Doc.SaveToFile(Out);
    const std::string Bytes = ReadText(Out);
    EXPECT_EQ(Bytes.rfind("%PDF-1.7", 0), 0u);
    EXPECT_NE(Bytes.find("\nxref"), std::string::npos) << "one classic table";
    EXPECT_EQ(Bytes.find("/Type /XRef"), std::string::npos);
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Out)));
    EXPECT_EQ(PdfInfoField(Out, "Producer"), "Korvane Stavelo");
    EXPECT_EQ(PdfInfoField(Out, "Pages"), PdfInfoField(Corpus(Name), "Pages"));
    TRenderCheck Check;
    Check.Dpi = 30;
    EXPECT_TRUE(RendersLike(Out, Corpus(Name), 0.002, Check));
  }
}

// An encrypted source stays encrypted with its passwords; its information strings read
// right through qpdf (written as UTF-16BE under the file's key).
TEST_F(PDFInputTest, EncryptedSourceSavedStaysEncryptedAndReadsRight) {
  const std::string Titled = Dir / "titled.pdf";
  const std::string Src = Dir / "enc.pdf";
  // Give the file a title and author of its own, in plain and in UTF-16 text.
  {
    kvpdf::TkvPDFDocumentHandler H;
    H.LoadDocument(Corpus("11-pages.pdf"));
    H.GetDocInfo()->SetTitle(u"FEFF00C9007400E9");  // "Été" as hex text
    kvSetEntry(H.GetDocInfo()->GetInfoDict(), "Author",
               std::make_unique<TkvPDString>(std::string("Ann Author"), false));
    H.SaveDocument(Titled);
  }
  ASSERT_TRUE(RunQuiet(Tool("qpdf") +
                       " --allow-weak-crypto --encrypt u-pw o-pw 128 --use-aes=n -- " +
                       Quote(Titled) + " " + Quote(Src)));
  for (const std::string Pw : {"u-pw", "o-pw"}) {
    SCOPED_TRACE(Pw);
    kvpdf::TkvPDFDocumentHandler H;
    H.SetPassword(Pw);
    H.LoadDocument(Src);
    const std::string Out = Dir / "enc-saved.pdf";
    H.SaveDocument(Out);
    EXPECT_EQ(ReadText(Out).rfind("%PDF-1.7", 0), 0u);
    EXPECT_NE(Shell(Tool("qpdf") + " --show-encryption " + Quote(Out)).find("R = 3"),
              std::string::npos)
        << "still encrypted as the source";
    // Both passwords of the source still open it.
    for (const std::string Open : {"u-pw", "o-pw"})
      EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --password=" + Open + " --decrypt " + Quote(Out) + " " +
                           Quote(Dir / "dec.pdf")))
          << Open;
    EXPECT_EQ(PdfInfoField(Out, "Title", "u-pw"), "Été");
    EXPECT_EQ(PdfInfoField(Out, "Author", "u-pw"), "Ann Author");
    EXPECT_EQ(PdfInfoField(Out, "Producer", "u-pw"), "Korvane Stavelo");
    TRenderCheck Check;
    Check.Dpi = 20;
    Check.Password = "u-pw";
    EXPECT_TRUE(RendersLike(Out, Titled, 0.002, Check));
  }
}

// Strings of direct dictionaries (an annotation written inside the page's /Annots) are
// encrypted with the numbers of the object that holds them, so they decrypt right.
TEST_F(PDFInputTest, DirectDictionaryStringsOfAnEncryptedSaveReadRight) {
  const std::string Plain = Dir / "direct.pdf", Src = Dir / "direct-enc.pdf";
  const std::string S = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [<< /Type /Annot "
      "/Subtype /Text /Rect [10 10 30 30] /Contents (Direct note) >>] >>",
  });
  WriteFileBytes(Plain, std::vector<uint8_t>(S.begin(), S.end()));
  ASSERT_TRUE(RunQuiet(Tool("qpdf") +
                       " --allow-weak-crypto --encrypt u-pw o-pw 128 "
                       "--use-aes=y -- " +
                       Quote(Plain) + " " + Quote(Src)));
  kvpdf::TkvPDFDocumentHandler H;
  H.SetPassword("u-pw");
  H.LoadDocument(Src);
  const std::string Out = Dir / "direct-saved.pdf";
  H.SaveDocument(Out);
  EXPECT_EQ(ReadText(Out).find("Direct note"), std::string::npos) << "written in clear";
  const std::string Clear =
      Capture(Tool("qpdf") + " --password=u-pw --decrypt --qdf " + Quote(Out) + " -");
  EXPECT_NE(Clear.find("(Direct note)"), std::string::npos);
}

// ---------------------------------------------------------------- pages

// Page sizes in the document's unit, turned by the page's rotation (inherited included).
TEST_F(PDFInputTest, PageSizesFollowUnitAndRotation) {
  const std::string File = Dir / "rot.pdf";
  WriteFileBytes(File, [] {
    const std::string S = BuildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Rotate 90 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 180 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [10 10 310 410] "
        "/Rotate -90 >>",
    });
    return std::vector<uint8_t>(S.begin(), S.end());
  }());
  TkvmPDFDocument Doc;
  Doc.LoadFromFile(File, "");
  ASSERT_EQ(Doc.GetPageCount(), 3);
  struct TWant {
    TkvMeasurementUnit Unit;
    int Page;
    double Width, Height;
  };
  const TWant Wants[] = {
      {muPoints, 1, 792, 612},  {muPixels, 1, 1056, 816}, {muPoints, 2, 612, 792},
      {muPixels, 2, 816, 1056}, {muPoints, 3, 400, 300},  {muInches, 3, 400 / 72.0, 300 / 72.0},
  };
  for (const TWant& W : Wants) {
    Doc.SetMeasurementUnit(W.Unit);
    const kvconv::TkvPageSize S = Doc.GetPage(W.Page)->GetPageSize();
    EXPECT_NEAR(S.Width, W.Width, 1e-6) << "page " << W.Page << " unit " << W.Unit;
    EXPECT_NEAR(S.Height, W.Height, 1e-6) << "page " << W.Page << " unit " << W.Unit;
  }
  EXPECT_EQ(Doc.GetPage(0), nullptr);
  EXPECT_EQ(Doc.GetPage(4), nullptr);
}

// PDF pages through the converter: PNG pictures of the page's size at 96 dpi that look
// like pdftoppm's, and a PDF of pages as large as the source's.
TEST_F(PDFInputTest, ConverterTurnsPdfPagesIntoPicturesAndPdf) {
  const std::string Src = Corpus("11-pages.pdf");
  TkvDocumentConverter C;
  auto Png = C.ConvertToFile(Src, ".png", Dir.Path(), "page", "2-3");
  ASSERT_TRUE(Png);
  ASSERT_EQ(Png->size(), 2u);
  for (size_t I = 0; I < 2; ++I) {
    const std::string Ppm = Dir / ("ref-" + std::to_string(I));
    ASSERT_TRUE(RunQuiet(Tool("pdftoppm") + " -r 96 -singlefile -f " + std::to_string(I + 2) +
                         " -l " + std::to_string(I + 2) + " " + Quote(Src) + " " + Quote(Ppm)));
    const TRaster Want = ReadPnm(ReadFileBytes(Ppm + ".ppm"));
    ASSERT_TRUE(RunQuiet(Tool("convert") + " " + Quote((*Png)[I]) + " -alpha off " +
                         Quote(Ppm + "-ours.ppm")));
    const TRaster Got = ReadPnm(ReadFileBytes(Ppm + "-ours.ppm"));
    ASSERT_EQ(Got.Width, Want.Width);
    ASSERT_EQ(Got.Height, Want.Height);
    EXPECT_FALSE(IsBlank(Got));
    EXPECT_LT(DifferingFraction(Want, Got), 0.01) << (*Png)[I];
  }
  auto Pdf = C.ConvertToFile(Src, ".pdf", Dir.Path(), "again", "3,1");
  ASSERT_TRUE(Pdf);
  ASSERT_EQ(Pdf->size(), 1u);
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote((*Pdf)[0])));
  EXPECT_EQ(PdfInfoField((*Pdf)[0], "Pages"), "2");
  EXPECT_EQ(PdfInfoField((*Pdf)[0], "Page size"), PdfInfoField(Src, "Page size"));
}

// PDF pages through the converter to text: each page gives a heading line, then its reading
// lines (words kept apart by their blanks); a page without text gives its heading alone.
// The middle page is our own PDF of a text file, so its lines must come back unchanged; a
// page asked for twice gives its text twice (its cached runs are read, never used up).
TEST_F(PDFInputTest, ConverterTurnsPdfPagesIntoText) {
  InstallPageTextExtractor();
  const std::vector<std::string> Lines = {"Plain words on a line", "Second line, with a comma",
                                          "12 345 and 6.78 (end)"};
  {
    std::ofstream F(Dir / "lines.txt", std::ios::binary);
    for (const std::string& L : Lines) F << L << "\r\n";
    std::ofstream Empty(Dir / "blank.txt", std::ios::binary);
  }
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(Dir / "lines.txt", ".pdf", Dir.Path(), "lines", ""));
  ASSERT_TRUE(C.ConvertToFile(Dir / "blank.txt", ".pdf", Dir.Path(), "blank", ""));
  const std::string Mixed = Dir / "mixed.pdf";
  ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --empty --pages " + Quote(Corpus("11-pages.pdf")) +
                       " 1-3 " + Quote(Dir / "lines.pdf") + " " + Quote(Dir / "blank.pdf") +
                       " -- " + Quote(Mixed)));
  auto Out = C.ConvertToFile(Mixed, ".txt", Dir.Path(), "mixed", "2-5,2");
  ASSERT_TRUE(Out);
  ASSERT_EQ(Out->size(), 1u);
  std::string Text = ReadText((*Out)[0]);
  ASSERT_EQ(Text.rfind("\xEF\xBB\xBF", 0), 0u) << "UTF-8 with its byte-order mark";
  std::vector<std::string> Got;
  for (size_t At = 3; At < Text.size();) {
    const size_t End = Text.find("\r\n", At);
    ASSERT_NE(End, std::string::npos) << "every line ends with CR LF";
    Got.push_back(Text.substr(At, End - At));
    At = End + 2;
  }
  std::vector<std::string> Want = {"Page 2", "Original page 2", "Page 3", "Original page 3",
                                   "Page 4"};
  Want.insert(Want.end(), Lines.begin(), Lines.end());
  Want.insert(Want.end(), {"Page 5", "Page 2", "Original page 2"});
  EXPECT_EQ(Got, Want);
}

// Without a prompt an encrypted input fails the conversion with a password error.
TEST_F(PDFInputTest, ConverterReportsAPasswordErrorForALockedInput) {
  const std::string File = Dir / "locked.pdf";
  ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --allow-weak-crypto --encrypt u-pw o-pw 128 -- " +
                       Quote(Corpus("11-pages.pdf")) + " " + Quote(File)));
  SetPasswordPrompt([](const std::string&, std::string& P) {
    P = "u-pw";
    return true;
  });
  TkvDocumentConverter C;
  auto Out = C.ConvertToFile(File, ".png", Dir.Path(), "p", "1");
  SetPasswordPrompt(nullptr);
  ASSERT_TRUE(Out);
  EXPECT_EQ(Out->size(), 1u);
  TkvDocumentConverter Quiet;
  EXPECT_THROW(Quiet.ConvertToFile(File, ".png", Dir.Path(), "q", "1"), ExPasswordError);
}

}  // namespace
