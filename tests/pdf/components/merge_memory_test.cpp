// Merging through the document component holds the inputs' stream bytes in their files,
// not in memory: memory stays bounded by the document structure, not by the data merged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdf/components/kvPDFDoc.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

// The process's resident bytes now (/proc/self/statm).
size_t ResidentBytes() {
  std::ifstream F("/proc/self/statm");
  size_t Pages = 0, Resident = 0;
  F >> Pages >> Resident;
  return Resident * size_t(sysconf(_SC_PAGESIZE));
}

// A one-page file whose page draws an image of ABytes bytes stored unfiltered.
std::string PageWithImage(size_t ABytes, uint32_t ASeed) {
  std::string Data(ABytes, '\0');
  uint32_t X = ASeed;
  for (char& C : Data) {
    X = X * 1664525u + 1013904223u;
    C = static_cast<char>(X >> 24);
  }
  const size_t Side = 1024, Rows = ABytes / Side;
  return ts::BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
      " /Resources << /XObject << /Im 5 0 R >> >> >>",
      "<< /Length 29 >>\nstream\nq 200 0 0 200 0 0 cm /Im Do Q\nendstream",
      "<< /Type /XObject /Subtype /Image /Width " + std::to_string(Side) + " /Height " +
          std::to_string(Rows) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
          std::to_string(ABytes) + " >>\nstream\n" + Data + "\nendstream",
  });
}

TEST(MergeMemory, MergedStreamsStayInTheirFiles) {
  ts::TTempDir Dir;
  constexpr size_t KImage = 8 << 20;
  std::vector<std::string> Inputs;
  for (uint32_t I = 0; I < 4; ++I) {
    Inputs.push_back(Dir / ("in" + std::to_string(I) + ".pdf"));
    const std::string Pdf = PageWithImage(KImage, I + 1);
    ts::WriteFileBytes(Inputs.back(), std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  }
  TkvPDFDocument D;
  const size_t Before = ResidentBytes();
  D.MergeDocs(Inputs);
  const size_t After = ResidentBytes();
  ASSERT_EQ(D.GetPageCount(), 4);
  // 32 MiB of image data merged: the objects take a few MiB, the data none (read into
  // memory, it took 60 MiB here).
  ASSERT_GT(Before, 0u) << "the resident size cannot be read";
  EXPECT_LT(After - std::min(After, Before), size_t(16) << 20)
      << "the resident size grew from " << Before << " to " << After << " bytes";
  D.SaveToFile(Dir / "merged.pdf", false, false);
  // Every image arrives whole.
  const auto Out = ts::ReadFileBytes(Dir / "merged.pdf");
  EXPECT_GT(Out.size(), 4 * KImage);
  for (uint32_t I = 0; I < 4; ++I) {
    const std::string In = PageWithImage(KImage, I + 1);
    const std::string Probe = In.substr(In.size() - KImage / 2, 4096);
    EXPECT_NE(std::string(Out.begin(), Out.end()).find(Probe), std::string::npos) << I;
  }
}

}  // namespace
}  // namespace vellumo
