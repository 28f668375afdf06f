// Saves that must write what the document says: an encrypted file whose
// IsEncrypted was switched off is written in the clear, and a key that a
// damaged dictionary holds twice is written once.
#include <gtest/gtest.h>

#include <string>

#include "pdf/core/document/PDDocument.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

std::string TextPage() {
  const std::string Content = "BT /F1 24 Tf 40 100 Td (Clear text after saving) Tj ET";
  // The strings stand in the order of their object numbers, 1 to 5, which the references between
  // them count on. Length is computed, so Content can be changed freely.
  return ts::BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

TEST(SaveFaults, SwitchingEncryptionOffWritesTheFileInTheClear) {
  if (!ts::HaveTool("qpdf") || !ts::HaveTool("pdftotext"))
    GTEST_SKIP() << "qpdf or pdftotext missing";
  ts::TTempDir Tmp;
  const std::string Plain = Tmp / "plain.pdf";
  const std::string Text = TextPage();
  ts::WriteFileBytes(Plain, std::vector<uint8_t>(Text.begin(), Text.end()));
  const std::string Want = ts::Shell(ts::Tool("pdftotext") + " " + ts::Quote(Plain) + " -");
  // If nothing were extracted here, the comparisons at the end could pass on files that show no
  // text.
  ASSERT_NE(Want.find("Clear text"), std::string::npos);

  struct TCase {
    const char* Name;
    const char* Encrypt;  // qpdf's --encrypt arguments after the passwords
    bool Incremental;
  };
  const TCase Cases[] = {
      {"rc4-full", "128 --use-aes=n", false},
      {"aes-full", "128 --use-aes=y", false},
      {"rc4-update", "128 --use-aes=n", true},  // an update cannot drop it: written whole
      {"rc4-40-full", "40", false},
  };
  for (const TCase& C : Cases) {
    const std::string Enc = Tmp / (std::string(C.Name) + "-in.pdf");
    const std::string Out = Tmp / (std::string(C.Name) + ".pdf");
    // qpdf refuses to write RC4 files unless --allow-weak-crypto is given. The user password is
    // not empty, so the encrypted file cannot be read without a password.
    ts::Shell(ts::Tool("qpdf") + " --allow-weak-crypto --encrypt user owner " + C.Encrypt + " -- " +
              ts::Quote(Plain) + " " + ts::Quote(Enc));
    {
      TkvPDDocument D;
      // The password has to be set before the load, which needs it to open the file.
      D.SetPassword("owner");
      D.LoadDocument(Enc);
      // Makes sure the input really was encrypted; otherwise switching encryption off would prove
      // nothing.
      ASSERT_TRUE(D.GetIsEncrypted()) << C.Name;
      D.SetIsEncrypted(false);
      TkvPDSaveFlags F;
      F.Full = !C.Incremental;
      F.Incremental = C.Incremental;
      D.SaveDocument(Out, F);
    }
    EXPECT_NE(ts::Capture(ts::Tool("qpdf") + " --show-encryption " + ts::Quote(Out))
                  .find("File is not encrypted"),
              std::string::npos)
        << C.Name;
    EXPECT_TRUE(ts::RunQuiet(ts::Tool("qpdf") + " --check " + ts::Quote(Out))) << C.Name;
    // No password is passed, so the same text as from the plain file means that the page content
    // was written decrypted.
    EXPECT_EQ(ts::Capture(ts::Tool("pdftotext") + " " + ts::Quote(Out) + " -"), Want) << C.Name;
  }
}

TEST(SaveFaults, AKeyHeldTwiceIsWrittenOnceWithTheValueReadersUse) {
  if (!ts::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  ts::TTempDir Tmp;
  const std::string In = Tmp / "twice.pdf", Out = Tmp / "out.pdf";
  // The two values of a pair differ, so the output shows which was kept: Rotate 0 then 90, a box
  // of 300 by 200 then 400 by 250, Length 3 then 4.
  const std::string Text = ts::BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Rotate 0 /MediaBox [0 0 300 200] /Rotate 90 "
      "/MediaBox [0 0 400 250] /Contents 4 0 R >>",
      "<< /Length 3 /Length 4 >>\nstream\nq Q\nendstream",
  });
  ts::WriteFileBytes(In, std::vector<uint8_t>(Text.begin(), Text.end()));
  {
    TkvPDDocument D;
    D.LoadDocument(In);
    TkvPDSaveFlags F;
    F.Full = true;
    D.SaveDocument(Out, F);
  }
  // qpdf warns about a key held twice; the written file must not have one.
  int Status = -1;
  // qpdf exits with a code other than 0 for warnings too, so a Status of 0 rules them out. The
  // redirect brings their text into Check for the failure message.
  const std::string Check =
      ts::Capture(ts::Tool("qpdf") + " --check " + ts::Quote(Out) + " 2>&1", &Status);
  EXPECT_EQ(Status, 0) << Check;
  const std::string Bytes = [&] {
    auto B = ts::ReadFileBytes(Out);
    return std::string(B.begin(), B.end());
  }();
  for (const char* Key : {"/Rotate", "/MediaBox"}) {
    // With a single page, the key should occur once in the whole file. The search runs over raw
    // bytes, so it depends on the page dictionary being written uncompressed.
    const size_t First = Bytes.find(Key);
    ASSERT_NE(First, std::string::npos) << Key;
    EXPECT_EQ(Bytes.find(Key, First + 1), std::string::npos) << Key << " written twice";
  }
  // The later entries are those kept.
  EXPECT_NE(Bytes.find("/Rotate 90"), std::string::npos);
  // Read as readers read the source.
  const auto Boxes = ts::PdfInfoBoxes(Out, "", 0, 1, 1);
  // Comparing with the source shows that saving did not change what a reader makes of the doubled
  // keys; the fixed values below pin down which entry that is.
  EXPECT_EQ(Boxes, ts::PdfInfoBoxes(In, "", 0, 1, 1));
  EXPECT_EQ(Boxes.at("1 MediaBox"), "0.00 0.00 400.00 250.00");
  EXPECT_EQ(Boxes.at("1 rot"), "90");
}

}  // namespace
}  // namespace vellumo
