// The shared rendering check must catch what a broken writer does to a page: a copy that
// drops a filter, a page drawn blank, a page shifted by a few points, a page lost. The
// fixtures are made here: a page of text, stripes and a Flate-compressed image, written
// correctly and then broken one way at a time.
#include <gtest/gtest.h>
#include <zlib.h>

#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;
namespace fs = std::filesystem;

std::string Flate(const std::string& In) {
  uLongf Size = compressBound(uLong(In.size()));
  std::string Out(Size, '\0');
  compress(reinterpret_cast<Bytef*>(Out.data()), &Size, reinterpret_cast<const Bytef*>(In.data()),
           uLong(In.size()));
  Out.resize(Size);
  return Out;
}

// A 32 x 32 RGB picture of coloured blocks.
std::string ImagePixels() {
  std::string P;
  for (int Y = 0; Y < 32; ++Y)
    for (int X = 0; X < 32; ++X) {
      P += char(X < 16 ? 230 : 20);
      P += char(Y < 16 ? 40 : 200);
      P += char((X / 8 + Y / 8) % 2 ? 250 : 60);
    }
  return P;
}

std::string PageContent() {
  std::string C =
      "BT /F1 14 Tf 72 720 Td (A page the check must see) Tj 0 -20 Td "
      "(with text, stripes and a picture) Tj ET\n";
  for (int I = 0; I < 12; ++I) C += std::to_string(72 + 12 * I) + " 420 6 200 re\n";
  C += "0 0 0.6 rg f\nq 200 0 0 200 300 300 cm /Im1 Do Q\n";
  return C;
}

struct TBreak {
  bool DropFilter = false;
  bool Blank = false;
  double Shift = 0;
  bool LosePage = false;
};

// The two-page fixture; page 2 is broken as Break says (page 1 always stays right).
std::string MakeFixture(const std::string& Path, const TBreak& Break = {}) {
  const std::string Pixels = Flate(ImagePixels());
  const std::string Good = PageContent();
  std::string Second = Good;
  if (Break.Blank) Second = "";
  if (Break.Shift != 0) Second = "1 0 0 1 " + std::to_string(Break.Shift) + " 0 cm\n" + Good;
  const std::string Res =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
      "/XObject << /Im1 5 0 R >> >>";
  auto Page = [&](int Contents) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + Res +
           " /Contents " + std::to_string(Contents) + " 0 R >>";
  };
  auto Stream = [](const std::string& Dict, const std::string& Data) {
    return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
           "\nendstream";
  };
  const std::string ImageDict =
      "/Type /XObject /Subtype /Image /Width 32 /Height 32 "
      "/ColorSpace /DeviceRGB /BitsPerComponent 8";
  // Page 2 has its own image object so that dropping its filter leaves page 1 alone.
  const std::vector<std::string> Objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      Break.LosePage ? "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
                     : "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>",
      Page(4),
      Stream("", Good),
      Stream(ImageDict + " /Filter /FlateDecode", Pixels),
      Stream(ImageDict + (Break.DropFilter ? "" : " /Filter /FlateDecode"), Pixels),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources "
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
      "/XObject << /Im1 6 0 R >> >> /Contents 8 0 R >>",
      Stream("", Second),
  };
  const std::string Pdf = ts::BuildPdf(Objects);
  ts::WriteFileBytes(Path, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  return Path;
}

// The kept folder named in a failure message, removed after the check looked at it.
std::string KeptFolder(const std::string& Message) {
  const size_t At = Message.rfind("kept in ");
  return At == std::string::npos ? std::string() : Message.substr(At + 8);
}

constexpr double kTolerance = 0.002;  // same renderer, same content: identical pages

TEST(RenderCheck, AFaithfulCopyPasses) {
  const ts::TTempDir Dir;
  const std::string Source = MakeFixture(Dir / "source.pdf");
  const std::string Copy = MakeFixture(Dir / "copy.pdf");
  EXPECT_TRUE(ts::RendersLike(Copy, Source, kTolerance));
  // The test's own picture of page 1: rendered once, then given as the expectation.
  const ts::TRaster Page1 = ts::RenderPage(Source, 1, Dir.Path());
  ASSERT_FALSE(Page1.Empty());
  ts::TRenderCheck OnlyFirst;
  OnlyFirst.Pages = {1};
  EXPECT_TRUE(ts::RendersLike(Copy, std::vector<ts::TRaster>{Page1}, kTolerance, OnlyFirst));
}

TEST(RenderCheck, BrokenWritersFailAndNameTheWorstPage) {
  struct TCase {
    const char* Name;
    TBreak Break;
    const char* Says;
  };
  const TCase Cases[] = {
      {"dropped filter", {.DropFilter = true}, "worst page 2 of the 2 compared"},
      {"blank page", {.Blank = true}, "page 2 renders blank"},
      {"shifted 4 points", {.Shift = 4}, "worst page 2 of the 2 compared"},
      {"shifted 3 points left", {.Shift = -3}, "worst page 2 of the 2 compared"},
      {"lost page", {.LosePage = true}, "has 1 pages"},
  };
  const ts::TTempDir Dir;
  const std::string Source = MakeFixture(Dir / "source.pdf");
  for (const TCase& C : Cases) {
    const std::string Broken = MakeFixture(Dir / (std::string(C.Name) + ".pdf"), C.Break);
    const ::testing::AssertionResult R = ts::RendersLike(Broken, Source, kTolerance);
    EXPECT_FALSE(R) << C.Name;
    const std::string Message = R.message();
    EXPECT_NE(Message.find(C.Says), std::string::npos) << C.Name << ": " << Message;
    const std::string Kept = KeptFolder(Message);
    if (C.Break.LosePage) continue;  // nothing rendered, nothing kept
    ASSERT_FALSE(Kept.empty()) << C.Name << ": " << Message;
    EXPECT_TRUE(fs::exists(Kept + "/page2-expected.ppm")) << Kept;
    EXPECT_TRUE(fs::exists(Kept + "/" + std::string(C.Name) + ".pdf")) << Kept;
    if (!C.Break.Blank) {
      EXPECT_TRUE(fs::exists(Kept + "/page2-actual.ppm")) << Kept;
    }
    fs::remove_all(Kept);
  }
}

TEST(RenderCheck, NothingRenderedIsAFailureNotAMatch) {
  const ts::TRaster None;
  EXPECT_EQ(ts::DifferingFraction(None, None), 1.0);
  const ts::TTempDir Dir;
  const std::string Source = MakeFixture(Dir / "source.pdf");
  const std::string Garbage = Dir / "garbage.pdf";
  ts::WriteFileBytes(Garbage, {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'});
  EXPECT_FALSE(ts::RendersLike(Garbage, Source, kTolerance));
  EXPECT_FALSE(ts::RendersLike(Source, Garbage, kTolerance));
  // A page blank on both sides is only allowed where the test says so.
  const std::string Blank = MakeFixture(Dir / "blank.pdf", {.Blank = true});
  const auto R = ts::RendersLike(Blank, Blank, kTolerance);
  EXPECT_FALSE(R);
  EXPECT_NE(std::string(R.message()).find("page 2 renders blank on both sides"), std::string::npos)
      << R.message();
  fs::remove_all(KeptFolder(R.message()));
  ts::TRenderCheck Allowed;
  Allowed.BlankPages = {2};
  EXPECT_TRUE(ts::RendersLike(Blank, Blank, kTolerance, Allowed));
  // A picture list of the wrong length is a page-count failure.
  EXPECT_FALSE(ts::RendersLike(Source, std::vector<ts::TRaster>{}, kTolerance));
}

TEST(RenderCheck, LongFilesAreSampledFromFirstToLastPage) {
  const ts::TRenderCheck Check;
  const std::vector<int> Few = ts::PagesToCompare(5, Check);
  EXPECT_EQ(Few, (std::vector<int>{1, 2, 3, 4, 5}));
  const std::vector<int> Many = ts::PagesToCompare(400, Check);
  ASSERT_EQ(Many.size(), size_t(Check.MaxPages));
  EXPECT_EQ(Many.front(), 1);
  EXPECT_EQ(Many.back(), 400);
  EXPECT_TRUE(std::is_sorted(Many.begin(), Many.end()));
}

}  // namespace
}  // namespace vellumo
