// Word to PDF of RTF whose pictures each stand in a shape inside a SHAPE field (the shape's
// picture is its "pib" property), on both roads: the rich-text engine's pages (".rtf") and
// the converter's Word model (".RTF"). Every picture is drawn once, at its size, where the
// text leaves room for it: the PDF holds three images, and the rendered page shows each
// colour as one box of the picture's size with none of it just outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/BatchRun.h"
#include "support/PageRender.h"
#include "support/ShapeFieldPictures.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

namespace {

using namespace vellumo::app;
using namespace vellumo::testsupport;
using namespace vellumo::testsupport::shapefield;
namespace fs = std::filesystem;

class WordToPdfShapePictures : public vellumo::app::testing::TBatchTest {
 protected:
  void SetUp() override {
    if (!HaveTool("pdftoppm") || !HaveTool("pdfimages") || !HaveTool("pdftotext"))
      GTEST_SKIP() << "poppler-utils missing";
    Prepare();
    Options.Page = pgWordToPDF;
    Saved = TBatchRun::RtfThroughRichText;
  }
  void TearDown() override { TBatchRun::RtfThroughRichText = Saved; }
  bool Saved = true;
};

int ImageCount(const std::string& Pdf) {
  std::istringstream In(Capture(Tool("pdfimages") + " -list " + Quote(Pdf)));
  std::string Line;
  int N = 0;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    int Page = 0, Num = 0;
    if (L >> Page >> Num) ++N;
  }
  return N;
}

TEST_F(WordToPdfShapePictures, EveryPictureIsDrawnOnceOnBothRoads) {
  struct TRoad {
    const char* Name;
    bool RichText;
  };
  for (const TRoad& Road : {TRoad{"pictures.rtf", true}, TRoad{"PICTURES.RTF", false}}) {
    SCOPED_TRACE(Road.Name);
    TBatchRun::RtfThroughRichText = Road.RichText;
    const std::string Src = In / Road.Name;
    std::ofstream(Src, std::ios::binary) << Document();
    ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
    const std::string Pdf = Out + "/new_" + fs::path(Road.Name).stem().string() + ".pdf";
    ASSERT_TRUE(fs::exists(Pdf)) << Host.Text();
    EXPECT_EQ(ImageCount(Pdf), 3);
    const std::string Text = SingleSpaced(Capture(Tool("pdftotext") + " " + Quote(Pdf) + " -"));
    EXPECT_EQ(Text, "First line. Second line. Third line. Last line.");

    // At 72 dots per inch a picture shown 1.5 by 1 inch is 108 by 72 pixels.
    const TRaster Page = RenderPage(Pdf, 1, Out, 72);
    ASSERT_FALSE(Page.Empty());
    auto Pixel = [&](int x, int y, int& R, int& G, int& B) {
      const uint8_t* P = &Page.Rgb[(size_t(y) * Page.Width + x) * 3];
      R = P[0];
      G = P[1];
      B = P[2];
    };
    int LastBottom = -1;
    for (TFlat F : {flRed, flBlue, flGreen}) {
      SCOPED_TRACE(F);
      const TColourBox Box = FindColour(Page.Width, Page.Height, F, Pixel);
      ASSERT_GT(Box.Count, 0) << "the picture is missing";
      EXPECT_NEAR(Box.Width(), 108, 3);
      EXPECT_NEAR(Box.Height(), 72, 3);
      // One solid box: drawn once, nothing of it beside the box.
      EXPECT_GE(Box.Count, long(Box.Width()) * Box.Height() * 95 / 100);
      EXPECT_EQ(Box.Outside, 0);
      // In the order of the text, each below the one before.
      EXPECT_GT(Box.Top, LastBottom);
      LastBottom = Box.Bottom;
    }
    EXPECT_NE(Host.Text().find(" Done."), std::string::npos) << Host.Text();
  }
}

}  // namespace
