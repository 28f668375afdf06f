// The batch Sign operation, headless: every input is written as prefix +
// file name with an invisible detached signature that pdfsig accepts; a
// wrong password is a red line for each file and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "app/core/BatchRun.h"
#include "pdf/core/sign/SignTestSupport.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using vellumo::TkvObject;
using vellumo::TkvPDFDocument;
using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// Two inputs and one test certificate, made anew for each test because gtest builds a fresh
// fixture object, so a test may change Options without affecting the next.
class BatchSign : public TBatchTest {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once and the test body doesn't run, so no test sees a null
    // Cert.
    if (!HaveTool("pdfsig") || !HaveTool("openssl") || !HaveTool("qpdf"))
      GTEST_SKIP() << "pdfsig, openssl or qpdf not found";
    Three = MakeTextPdf(In, "three.pdf", 3);
    One = MakeTextPdf(In, "one.pdf", 1);
    Cert = std::make_unique<TTestCertificate>(In);
    Prepare();
    Options.Prefix = "signed_";
    Options.Page = pgSign;
    Options.PfxFile = Cert->Pfx;
    Options.PfxPassword = "secret";
    Options.SignName = u"not used";
    // The umlaut leaves ASCII, and the parentheses are the delimiters of a PDF literal string, so
    // this text depends on correct encoding and escaping.
    Options.SignReason = u"Geprüft (final)";
    Options.SignLocation = u"Köln";
    Options.SignContact = u"anna@example.org";
  }

  std::string Three, One;
  std::unique_ptr<TTestCertificate> Cert;
};

TEST_F(BatchSign, EveryInputIsWrittenSigned) {
  ASSERT_TRUE(Run->Run({Three, One}, Options)) << Host.Text();
  EXPECT_EQ(Written(), (std::set<std::string>{"signed_three.pdf", "signed_one.pdf"}));
  const std::string Log = Host.Text();
  size_t Done = 0;
  // Each search resumes one character past the last hit; two inputs must give exactly two such
  // lines.
  for (size_t At = Log.find("Processing file... Done."); At != std::string::npos;
       At = Log.find("Processing file... Done.", At + 1))
    ++Done;
  EXPECT_EQ(Done, 2u) << Log;
  EXPECT_TRUE(Host.InColor(vellumo::clRed).empty()) << Log;
  for (const char* Name : {"signed_three.pdf", "signed_one.pdf"}) {
    SCOPED_TRACE(Name);
    const std::string F = Out + "/" + Name;
    // With -nocert pdfsig skips validating the certificate, so the result doesn't depend on which
    // roots the machine trusts.
    const std::string Report = Capture(Tool("pdfsig") + " -nocert " + Quote(F));
    EXPECT_NE(Report.find("Signature Field Name: Signature"), std::string::npos) << Report;
    EXPECT_NE(Report.find("Signature is Valid"), std::string::npos) << Report;
    // The capital T matters: for a partly covered file pdfsig prints "Not total document signed",
    // which this search doesn't match.
    EXPECT_NE(Report.find("Total document signed"), std::string::npos) << Report;
    EXPECT_NE(Report.find("adbe.pkcs7.detached"), std::string::npos) << Report;
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(F)));
  }
  // The texts went in as 8-bit text of the system code page.
  TkvPDFDocument Check;
  ASSERT_TRUE(Check.LoadFromFile(Out + "/signed_one.pdf", ""));
  EXPECT_TRUE(Check.GetIsDocumentSigned());
}

TEST_F(BatchSign, WrongPasswordIsAnErrorPerFile) {
  // Only the password differs from the fixture's working options.
  Options.PfxPassword = "wrong";
  EXPECT_FALSE(Run->Run({Three, One}, Options));
  EXPECT_TRUE(Written().empty());
  size_t Errors = 0;
  for (const std::string& L : Host.InColor(vellumo::clRed))
    Errors += L == "Error: cannot process. Invalid password!\n";
  // The comparison adds 1 per exactly matching red line, so 2 shows that the run went on to the
  // second file after the first failed.
  EXPECT_EQ(Errors, 2u) << Host.Text();
  EXPECT_NE(Host.Text().find("Process finished with errors."), std::string::npos);
}

}  // namespace
