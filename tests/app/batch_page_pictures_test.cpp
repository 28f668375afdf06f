// PDF to Images of files where one page cannot be drawn as asked, run by the real batch
// code, headless: every other page is written, an oversized page is drawn at the highest
// resolution under the picture size cap, a page that cannot be drawn at all is named in the
// log, and the log never says " Done." for a missing page. The pictures are read back with
// djpeg (scaled down for the large one) and tiffinfo.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

bool HaveTools() { return HaveTool("djpeg") && HaveTool("tiffinfo"); }

#define NEED_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "djpeg or tiffinfo not found"

struct TPageSpec {
  const char* Size;     // media box width and height, points
  const char* Content;  // page content
};

// A file of the given pages, written as Name.
std::string MakePages(const TTempDir& Dir, const std::string& Name,
                      const std::vector<TPageSpec>& Pages) {
  std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string Kids;
  for (const TPageSpec& P : Pages) {
    const std::string C = P.Content;
    Kids += std::to_string(Objects.size() + 1) + " 0 R ";
    Objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::string(P.Size) +
                      "] /Contents " + std::to_string(Objects.size() + 2) + " 0 R >>");
    Objects.push_back("<< /Length " + std::to_string(C.size()) + " >>\nstream\n" + C +
                      "\nendstream");
  }
  Objects[1] =
      "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Pages.size()) + " >>";
  return WritePdf(Dir, Name, Objects);
}

// The JPEG decoded by djpeg, scaled down by Scale (1, 2, 4 or 8).
TRaster Djpeg(const std::string& File, int Scale) {
  const std::string Ppm = File + ".ppm";
  Shell(Tool("djpeg") + " -scale 1/" + std::to_string(Scale) + " -pnm -outfile " + Quote(Ppm) +
        " " + Quote(File));
  std::ifstream In(Ppm, std::ios::binary);
  const std::string S((std::istreambuf_iterator<char>(In)), {});
  fs::remove(Ppm);
  return ReadPnm(std::vector<uint8_t>(S.begin(), S.end()));
}

// The horizontal resolution of a JFIF file in dots per inch (0 when it gives none).
int JfifDpi(const std::string& File) {
  std::ifstream In(File, std::ios::binary);
  const std::string S((std::istreambuf_iterator<char>(In)), {});
  const size_t At = S.find(std::string("JFIF\0", 5));
  if (At == std::string::npos || At + 12 > S.size() || S[At + 7] != 1) return 0;
  return (uint8_t(S[At + 8]) << 8) | uint8_t(S[At + 9]);
}

int Grey(const TRaster& R, int X, int Y) { return R.Rgb[(size_t(Y) * R.Width + X) * 3]; }

// The log's warning lines.
std::vector<std::string> Warnings(const TScriptedHost& Host) {
  std::vector<std::string> R;
  for (const std::string& B : Host.InColor(clBlue))
    if (B.rfind("Warning:", 0) == 0) R.push_back(B);
  return R;
}

class BatchPagePictures : public TBatchTest {
 protected:
  void SetUp() override {
    if (HaveTools()) Prepare();
    Options.Page = pgPDFToImages;
    Options.PiOnlyPages = false;
  }
};

// 2,000,000 points square: past the cap even at 1 dpi.
constexpr const char* kHuge = "2000000 2000000";

}  // namespace

// Page 1 is 14400 points square: at 300 dpi a picture of 60000 x 60000 pixels, past the
// cap. It is drawn at 81 dpi (16200 pixels square, the file saying 81 dpi, so that it still
// measures 200 inches) and the log says so; page 3 is too large at any resolution and is
// named; pages 2 and 4 are written at 300 dpi. Each page paints a black square, probed
// inside and just outside.
TEST_F(BatchPagePictures, AnOversizedPageIsDrawnSmallerAndTheOthersAreWritten) {
  NEED_TOOLS();
  const std::string Src = MakePages(In, "sizes.pdf",
                                    {{"14400 14400", "0 g 7200 7200 7200 7200 re f"},
                                     {"300 300", "0 g 100 100 100 100 re f"},
                                     {kHuge, "0 g 0 0 100 100 re f"},
                                     {"70 70", "0 g 20 20 30 30 re f"}});
  Options.PiFormat = 0;  // JPEG
  Options.PiDPI = 300;
  ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
  EXPECT_EQ(Written(),
            (std::set<std::string>{"sizes_Page_1.jpeg", "sizes_Page_2.jpeg", "sizes_Page_4.jpeg"}));
  EXPECT_EQ(Warnings(Host),
            (std::vector<std::string>{
                "Warning: Page 1 of sizes.pdf is too large to draw at 300 dpi: drawn at 81 dpi.\n",
                "Warning: Page 3 of sizes.pdf: the page is too large to draw at any resolution; "
                "no picture of it was written.\n"}))
      << Host.Text();
  EXPECT_EQ(Host.Text().find(" Done."), std::string::npos) << Host.Text();

  // Page 1, decoded at an eighth: 2025 pixels square, the upper right quarter black.
  const TRaster P1 = Djpeg(Out + "/sizes_Page_1.jpeg", 8);
  ASSERT_EQ(P1.Width, 2025);
  ASSERT_EQ(P1.Height, 2025);
  EXPECT_EQ(JfifDpi(Out + "/sizes_Page_1.jpeg"), 81);
  EXPECT_LT(Grey(P1, 1500, 500), 64) << "inside the quarter";
  EXPECT_LT(Grey(P1, 1024, 1000), 64) << "inside, by its lower left corner";
  EXPECT_GT(Grey(P1, 1000, 500), 192) << "left of the quarter";
  EXPECT_GT(Grey(P1, 1500, 1024), 192) << "below the quarter";
  EXPECT_GT(Grey(P1, 500, 1500), 192) << "the opposite quarter";

  // Page 2 at 300 dpi: 1250 pixels square, the square from 417 to 833.
  const TRaster P2 = Djpeg(Out + "/sizes_Page_2.jpeg", 1);
  ASSERT_EQ(P2.Width, 1250);
  ASSERT_EQ(P2.Height, 1250);
  EXPECT_EQ(JfifDpi(Out + "/sizes_Page_2.jpeg"), 300);
  EXPECT_LT(Grey(P2, 625, 625), 64);
  EXPECT_LT(Grey(P2, 425, 825), 64);
  EXPECT_GT(Grey(P2, 405, 625), 192);
  EXPECT_GT(Grey(P2, 845, 625), 192);
  EXPECT_GT(Grey(P2, 625, 405), 192);
  EXPECT_GT(Grey(P2, 625, 845), 192);

  // Page 4 at 300 dpi: 292 pixels square.
  const TRaster P4 = Djpeg(Out + "/sizes_Page_4.jpeg", 1);
  EXPECT_EQ(P4.Width, 292);
  EXPECT_EQ(P4.Height, 292);
  EXPECT_LT(Grey(P4, 146, 146), 64);
  EXPECT_GT(Grey(P4, 70, 146), 192);
}

// In every format a page that cannot be drawn costs no other page its picture: the pages
// around it are written (a multi-page TIFF holds a frame for each), the log names the page,
// and no " Done." follows. A file none of whose pages can be drawn writes nothing and ends
// in an error.
TEST_F(BatchPagePictures, APageThatCannotBeDrawnIsNamedAndTheOthersAreWritten) {
  NEED_TOOLS();
  const std::string Src = MakePages(In, "mixed.pdf",
                                    {{"300 300", "0 g 100 100 100 100 re f"},
                                     {kHuge, "0 g 0 0 100 100 re f"},
                                     {"70 140", "0 g 20 20 30 30 re f"}});
  const std::string Named =
      "Warning: Page 2 of mixed.pdf: the page is too large to draw at any resolution; no "
      "picture of it was written.\n";
  struct TCase {
    int Format;
    std::set<std::string> Files;
  };
  const TCase Cases[] = {
      {1, {"mixed_Page_1.bmp", "mixed_Page_3.bmp"}},
      {3, {"mixed_Page_1.tiff", "mixed_Page_3.tiff"}},
      {4, {"mixed.tiff"}},
  };
  Options.PiDPI = 72;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Format);
    Clear();
    Options.PiFormat = C.Format;
    ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
    EXPECT_EQ(Written(), C.Files);
    EXPECT_EQ(Warnings(Host), std::vector<std::string>{Named}) << Host.Text();
    EXPECT_EQ(Host.Text().find(" Done."), std::string::npos) << Host.Text();
    if (C.Format == 4) {
      // Two frames, pages 1 and 3 at 72 dpi.
      const std::string Info = Shell(Tool("tiffinfo") + " " + Quote(Out + "/mixed.tiff"));
      std::vector<std::string> Sizes;
      std::istringstream Lines(Info);
      std::string Line;
      while (std::getline(Lines, Line)) {
        int W = 0, H = 0;
        if (std::sscanf(Line.c_str(), "  Image Width: %d Image Length: %d", &W, &H) == 2)
          Sizes.push_back(std::to_string(W) + "x" + std::to_string(H));
      }
      EXPECT_EQ(Sizes, (std::vector<std::string>{"300x300", "70x140"})) << Info;
    }
  }

  // Nothing to draw: an error, no picture, no " Done.".
  const std::string None = MakePages(In, "none.pdf", {{kHuge, "0 g 0 0 100 100 re f"}});
  Clear();
  Options.PiFormat = 0;
  EXPECT_FALSE(Run->Run({None}, Options));
  EXPECT_TRUE(Written().empty());
  const std::vector<std::string> Red = Host.InColor(clRed);
  ASSERT_FALSE(Red.empty()) << Host.Text();
  EXPECT_EQ(Red.front(),
            "Error: cannot process. Page 1 of none.pdf: the page is too large to draw at any "
            "resolution. No picture was written.\n");
  EXPECT_EQ(Host.Text().find(" Done."), std::string::npos) << Host.Text();
}
