// A file saved with AES-128 encryption opens in other readers: qpdf checks its
// structure and streams, pdftoppm decrypts and draws its page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// A 200 x 200 page whose left half is black. The content stream repeats the
// fill many times, so that it spans thousands of cipher blocks.
std::string HalfBlackPage() {
  std::string Content;
  for (int I = 0; I < 3000; ++I) Content += "0 0 100 200 re f\n";
  return BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
       "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream"});
}

// The grey value at (X, Y) of a binary PGM file, -1 when it cannot be read.
int GreyAt(const std::vector<uint8_t>& Pgm, int X, int Y) {
  const std::string Head(Pgm.begin(), Pgm.begin() + std::min<size_t>(Pgm.size(), 64));
  int W = 0, H = 0, Max = 0, Used = 0;
  if (std::sscanf(Head.c_str(), "P5 %d %d %d%n", &W, &H, &Max, &Used) != 3 || X >= W || Y >= H)
    return -1;
  const size_t At = size_t(Used) + 1 + size_t(Y) * W + X;
  return At < Pgm.size() ? Pgm[At] : -1;
}

TEST(AesSaved, OpensInQpdfAndPdftoppm) {
  if (!HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  const std::string In = ProcessTempPath("half.pdf"), Out = ProcessTempPath("half-aes.pdf");
  const std::string Text = HalfBlackPage();
  WriteFileBytes(In, std::vector<uint8_t>(Text.begin(), Text.end()));
  {
    TkvPDDocument D;
    D.LoadDocument(In);
    TkvPDPermissions P;
    P.Enable = true;
    P.Level = elAES_128Bit;
    P.OwnerPassword = "own";
    P.UserPassword = "usr";
    P.Print = true;
    std::string Pw;
    D.Authorize(P, Pw);
    TkvPDSaveFlags F;
    F.Full = true;
    D.SaveDocument(Out, F);
  }
  const std::vector<uint8_t> Saved = ReadFileBytes(Out);
  EXPECT_EQ(std::string(Saved.begin(), Saved.end()).find("re f"), std::string::npos)
      << "the content stream was written in clear";
  const std::string Check = Shell(Tool("qpdf") + " --check --password=usr " + Quote(Out));
  EXPECT_NE(Check.find("AESv2"), std::string::npos) << Check;
  EXPECT_NE(Check.find("No syntax or stream encoding errors"), std::string::npos) << Check;
  // 18 dpi: the page is 50 x 50 pixels.
  const std::string Prefix = ProcessTempPath("half");
  Shell(Tool("pdftoppm") + " -upw usr -r 18 -gray -singlefile " + Quote(Out) + " " + Quote(Prefix));
  const std::vector<uint8_t> Pgm = ReadFileBytes(Prefix + ".pgm");
  EXPECT_LT(GreyAt(Pgm, 10, 25), 64);
  EXPECT_GT(GreyAt(Pgm, 40, 25), 192);
}

}  // namespace
