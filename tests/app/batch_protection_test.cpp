// Password-protected inputs through every batch operation that writes a PDF: the outputs
// keep the input's protection (the same passwords, permissions and cipher, as qpdf shows
// them), or the log says in blue that a merged file was written without it. The inputs are
// made in the test from a plain PDF by qpdf, Ghostscript and LibreOffice.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"
#include "tests/pdf/core/sign/SignTestSupport.h"

using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

struct TInput {
  const char* Name;  // maker and cipher
  std::string File;  // two pages, user password "user", owner password "owner"
};

// What qpdf says of a file's encryption when opened with Password: revision, P, the
// passwords, every permission and the ciphers.
std::string Encryption(const std::string& File, const std::string& Password) {
  return Shell(Tool("qpdf") + " --show-encryption --password=" + Quote(Password) + " " +
               Quote(File) + " 2>&1");
}

std::string Join(const std::set<std::string>& Names) {
  std::string R;
  for (const std::string& N : Names) R += (R.empty() ? "" : ", ") + N;
  return R;
}

bool OpensWith(const std::string& File, const std::string& Password) {
  return RunQuiet(Tool("qpdf") + " --password=" + Quote(Password) + " --check " + Quote(File));
}

class BatchProtection : public TBatchTest {
 protected:
  void SetUp() override {
    for (const char* T : {"qpdf", "gs", "pdftoppm", "pdfsig", "openssl", "soffice"})
      if (!HaveTool(T)) GTEST_SKIP() << T << " not found";
    Prepare();
    Plain = MakeTextPdf(In, "plain.pdf", 2);
    const std::string Q = Tool("qpdf") + " --allow-weak-crypto --encrypt user owner ";
    auto Qpdf = [&](const std::string& Name, const std::string& Args) {
      const std::string F = In / Name;
      Shell(Q + Args + " -- " + Quote(Plain) + " " + Quote(F));
      return F;
    };
    auto Gs = [&](const std::string& Name, const std::string& Args) {
      const std::string F = In / Name;
      Shell(Tool("gs") + " -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOwnerPassword=owner " +
            "-sUserPassword=user " + Args + " -sOutputFile=" + Quote(F) + " " + Quote(Plain));
      return F;
    };
    Inputs = {
        {"qpdf RC4-40", Qpdf("q40.pdf", "40 --print=n --modify=n")},
        {"qpdf RC4-128", Qpdf("q128.pdf", "128 --use-aes=n --print=low --extract=n")},
        {"qpdf AES-128", Qpdf("qaes.pdf", "128 --use-aes=y --modify=none --annotate=n")},
        {"gs RC4-40", Gs("g40.pdf", "-dEncryptionR=2 -dKeyLength=40 -dPermissions=-60")},
        {"gs RC4-128", Gs("g128.pdf", "-dEncryptionR=3 -dKeyLength=128 -dPermissions=-3900")},
        {"LibreOffice", LibreOfficeInput()},
    };
    for (const TInput& I : Inputs) {
      ASSERT_TRUE(OpensWith(I.File, "user")) << I.Name;
      ASSERT_FALSE(OpensWith(I.File, "")) << I.Name;
    }
  }

  // A two-page text document exported by LibreOffice with both passwords and restricted
  // permissions.
  std::string LibreOfficeInput() {
    const fs::path Dir = In / "lo";
    fs::create_directories(Dir);
    const std::string Src = Dir / "lo.fodt";
    const std::string Doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.text\">"
        "<office:automatic-styles><style:style style:name=\"P\" style:family=\"paragraph\">"
        "<style:paragraph-properties fo:break-before=\"page\"/></style:style>"
        "</office:automatic-styles><office:body><office:text>"
        "<text:p>Protected by LibreOffice</text:p>"
        "<text:p text:style-name=\"P\">Second page</text:p>"
        "</office:text></office:body></office:document>\n";
    WriteFileBytes(Src, std::vector<uint8_t>(Doc.begin(), Doc.end()));
    const std::string Filter =
        "pdf:writer_pdf_Export:{\"EncryptFile\":{\"type\":\"boolean\",\"value\":\"true\"},"
        "\"DocumentOpenPassword\":{\"type\":\"string\",\"value\":\"user\"},"
        "\"RestrictPermissions\":{\"type\":\"boolean\",\"value\":\"true\"},"
        "\"PermissionPassword\":{\"type\":\"string\",\"value\":\"owner\"},"
        "\"Printing\":{\"type\":\"long\",\"value\":\"0\"},"
        "\"EnableCopyingOfContent\":{\"type\":\"boolean\",\"value\":\"false\"}}";
    RunQuiet("HOME=" + Quote(Dir / "home") + " " + Tool("soffice") + " --headless --convert-to " +
             Quote(Filter) + " --outdir " + Quote(Dir.string()) + " " + Quote(Src));
    return Dir / "lo.pdf";
  }

  // Runs the operation page over one input, with the user password given when asked.
  bool RunOn(const std::string& File, int Page) {
    Clear();
    Host.Passwords = {"user"};
    Options.Page = Page;
    return Run->Run({File}, Options);
  }

  std::string Plain;
  std::vector<TInput> Inputs;
};

// Every operation that edits a file, and every part an operation cuts from it, keeps the
// input's protection: qpdf reads the same encryption with either password, the empty password
// is refused, and the pages look as they did (signed outputs also validate).
TEST_F(BatchProtection, OutputsKeepTheInputsProtection) {
  TTestCertificate Cert(In);
  Options.PfxFile = Cert.Pfx;
  Options.PfxPassword = "secret";
  Options.SplitChoice = scEqualParts;
  Options.SplitParts = 2;
  Options.RemovePages = "2";
  Options.Title = u"Kept";
  Options.WatermarkText = u"MARK";
  Options.CropWidth = 400;
  Options.CropHeight = 400;
  struct TOp {
    int Page;
    // The outputs, by the input's base name ("%"), and whether each one's first page looks
    // like the input's page of the same rank.
    std::vector<std::string> Outputs;
    bool SameLook;
  };
  const std::vector<TOp> Ops = {
      {pgRotate, {"new_%.pdf"}, false},          {pgCrop, {"new_%.pdf"}, false},
      {pgRemovePages, {"new_%.pdf"}, true},      {pgWatermark, {"new_%.pdf"}, false},
      {pgMetadata, {"new_%.pdf"}, true},         {pgSign, {"new_%.pdf"}, true},
      {pgSplitPDF, {"new_%_1-1.pdf", "new_%_2-2.pdf"}, true},
      {pgExtractPages, {"new_%_1.pdf", "new_%_2.pdf"}, true},
  };
  for (const TInput& I : Inputs) {
    const std::string Base = fs::path(I.File).stem();
    const std::string ByOwner = Encryption(I.File, "owner"), ByUser = Encryption(I.File, "user");
    const std::vector<TRaster> Look = RenderPages(I.File, In.Path(), 30, "user");
    ASSERT_EQ(Look.size(), 2u) << I.Name;
    for (const TOp& Op : Ops) {
      SCOPED_TRACE(std::string(I.Name) + ", " + OperationPageTitle(Op.Page));
      ASSERT_TRUE(RunOn(I.File, Op.Page)) << Host.Text();
      // Blue holds only "Starting the process.": nothing was written without protection.
      EXPECT_EQ(Host.InColor(vellumo::app::clBlue).size(), 1u) << Host.Text();
      for (size_t K = 0; K < Op.Outputs.size(); ++K) {
        std::string Name = Op.Outputs[K];
        Name.replace(Name.find('%'), 1, Base);
        const std::string F = Out + "/" + Name;
        ASSERT_TRUE(fs::exists(F)) << Join(Written());
        EXPECT_FALSE(OpensWith(F, ""));
        EXPECT_TRUE(OpensWith(F, "user"));
        EXPECT_EQ(Encryption(F, "owner"), ByOwner);
        EXPECT_EQ(Encryption(F, "user"), ByUser);
        const std::vector<TRaster> Pages = RenderPages(F, In.Path(), 30, "user");
        ASSERT_FALSE(Pages.empty());
        // The K-th output starts with the input's K-th page.
        if (Op.SameLook) {
          EXPECT_LT(DifferingFraction(Look[K], Pages[0]), 0.002);
        }
        if (Op.Page == pgSign) {
          EXPECT_NE(Shell(Tool("pdfsig") + " -upw user " + Quote(F) + " 2>&1")
                        .find("Signature Validation: Signature is Valid."),
                    std::string::npos);
        }
      }
    }
  }
}

// Protect makes a copy of page pictures that nobody can lift the restrictions from: an
// encrypted input's copy opens with the input's passwords and grants nothing; a plain
// input's copy opens without a password and has an owner password that is not empty.
TEST_F(BatchProtection, ProtectWritesARealOwnerPassword) {
  for (const TInput& I : Inputs) {
    SCOPED_TRACE(I.Name);
    ASSERT_TRUE(RunOn(I.File, pgProtect)) << Host.Text();
    const std::string F = Out + "/new_" + fs::path(I.File).filename().string();
    EXPECT_FALSE(OpensWith(F, ""));
    EXPECT_TRUE(OpensWith(F, "user"));
    EXPECT_NE(Encryption(F, "owner").find("Supplied password is owner password"),
              std::string::npos);
    const std::string ByUser = Encryption(F, "user");
    EXPECT_NE(ByUser.find("modify anything: not allowed"), std::string::npos) << ByUser;
    EXPECT_NE(ByUser.find("extract for any purpose: not allowed"), std::string::npos) << ByUser;
    EXPECT_EQ(RenderPages(F, In.Path(), 30, "user").size(), 2u);
  }
  ASSERT_TRUE(RunOn(Plain, pgProtect)) << Host.Text();
  const std::string F = Out + "/new_plain.pdf";
  EXPECT_TRUE(OpensWith(F, ""));
  const std::string ByEmpty = Encryption(F, "");
  EXPECT_NE(ByEmpty.find("Supplied password is user password"), std::string::npos) << ByEmpty;
  EXPECT_NE(ByEmpty.find("modify anything: not allowed"), std::string::npos) << ByEmpty;
}

// A merged file has no one protection to keep: it is written without a password and the
// log names, in blue, each input whose protection it does not carry. Decrypt writes the
// pages without protection, as asked, and says nothing more.
TEST_F(BatchProtection, MergeSaysWhichProtectionItDropped) {
  Clear();
  Host.Passwords = {"user", "user"};
  Options.Page = pgMergePDF;
  ASSERT_TRUE(Run->Run({Inputs[2].File, Plain, Inputs[3].File}, Options)) << Host.Text();
  const std::string M = Out + "/new_merged.pdf";
  EXPECT_TRUE(OpensWith(M, ""));
  EXPECT_EQ(PdfPageCount(M), 6);
  const std::vector<std::string> Blue = Host.InColor(vellumo::app::clBlue);
  ASSERT_EQ(Blue.size(), 3u) << Host.Text();
  EXPECT_NE(Blue[1].find("qaes.pdf"), std::string::npos) << Blue[1];
  EXPECT_NE(Blue[2].find("g40.pdf"), std::string::npos) << Blue[2];

  ASSERT_TRUE(RunOn(Inputs[1].File, pgDecrypt)) << Host.Text();
  const std::string D = Out + "/new_q128.pdf";
  EXPECT_TRUE(OpensWith(D, ""));
  EXPECT_NE(Encryption(D, "").find("File is not encrypted"), std::string::npos);
  EXPECT_EQ(Host.InColor(vellumo::app::clBlue).size(), 1u);
}

}  // namespace

namespace {

// A 40-bit key under revision 3 (the corpus file of one page, user password "623"): the
// writer cannot keep that O value, and the parts cut from the file still open only with the
// file's user password, as the file saved whole does, never without any.
TEST_F(BatchProtection, PartsOfA40BitRevision3FileStayProtected) {
  if (!HaveCorpusAndTools({"qpdf"})) GTEST_SKIP() << "corpus or qpdf missing";
  const std::string F = Corpus("encrypted-40-bit-R3.pdf");
  struct TCase {
    int Page;
    const char* Output;
  };
  Options.SplitChoice = scEqualParts;
  Options.SplitParts = 2;
  Options.RotateAngleIndex = 0;
  for (const TCase& C : {TCase{pgSplitPDF, "new_encrypted-40-bit-R3_1-1.pdf"},
                         TCase{pgExtractPages, "new_encrypted-40-bit-R3_1.pdf"},
                         TCase{pgRotate, "new_encrypted-40-bit-R3.pdf"}}) {
    SCOPED_TRACE(C.Output);
    Clear();
    Host.Passwords = {"623"};
    Options.Page = C.Page;
    ASSERT_TRUE(Run->Run({F}, Options)) << Host.Text();
    const std::string Made = Out + "/" + C.Output;
    ASSERT_TRUE(fs::exists(Made)) << Join(Written());
    EXPECT_FALSE(OpensWith(Made, "")) << Encryption(Made, "");
    EXPECT_TRUE(OpensWith(Made, "623")) << Encryption(Made, "623");
  }
  // Copy protection adds its restrictions to the file's user password, never drops it.
  Clear();
  Host.Passwords = {"623"};
  Options.Page = pgProtect;
  ASSERT_TRUE(Run->Run({F}, Options)) << Host.Text();
  const std::string Made = Out + "/new_encrypted-40-bit-R3.pdf";
  ASSERT_TRUE(fs::exists(Made)) << Join(Written());
  EXPECT_FALSE(OpensWith(Made, "")) << Encryption(Made, "");
  EXPECT_TRUE(OpensWith(Made, "623")) << Encryption(Made, "623");
}

}  // namespace
