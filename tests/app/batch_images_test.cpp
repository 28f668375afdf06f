// The Images to PDF operation run by the real batch code, headless, on pictures made
// here with ImageMagick; the written PDF files are checked with qpdf, pdfinfo and
// pdfimages.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using vellumo::TkvPDFDocument;
using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

bool HaveTools() {
  return HaveTool("convert") && HaveTool("qpdf") && HaveTool("pdfimages") && HaveTool("pdfinfo");
}

#define NEED_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "ImageMagick, qpdf or poppler-utils not found"

struct TImageRow {
  int Page, Width, Height;
  std::string Type, Enc;
};

// The rows of "pdfimages -list": page, type, width, height and encoding.
std::vector<TImageRow> ImageRows(const std::string& File) {
  std::vector<TImageRow> R;
  std::istringstream In(Shell(Tool("pdfimages") + " -list " + Quote(File)));
  std::string Line;
  for (int N = 0; std::getline(In, Line); ++N) {
    if (N < 2) continue;  // the heading and its rule
    std::istringstream L(Line);
    TImageRow Row;
    int Num;
    std::string Color, Comp, Bpc;
    if (L >> Row.Page >> Num >> Row.Type >> Row.Width >> Row.Height >> Color >> Comp >> Bpc >>
        Row.Enc)
      R.push_back(Row);
  }
  return R;
}

// The page sizes in points, from pdfinfo.
std::vector<std::string> PageSizes(const std::string& File) {
  std::vector<std::string> R;
  std::istringstream In(Shell(Tool("pdfinfo") + " -f 1 -l 100 " + Quote(File)));
  std::string Line;
  while (std::getline(In, Line)) {
    const size_t At = Line.find(" size: ");
    if (Line.rfind("Page ", 0) == 0 && At != std::string::npos) {
      std::string S = Line.substr(Line.find_first_not_of(' ', At + 6));
      R.push_back(S.substr(0, S.find(" pts")));
    }
  }
  return R;
}

int Pages(const std::string& File) {
  return std::stoi(Shell(Tool("qpdf") + " --show-npages " + Quote(File)));
}

bool Check(const std::string& File) { return RunQuiet(Tool("qpdf") + " --check " + Quote(File)); }

class BatchImages : public TBatchTest {
 protected:
  void SetUp() override {
    if (!HaveTools()) return;
    Prepare();
    Options.Page = pgImagesToPDF;
    // A 40 x 30 JPEG, a 20 x 10 PNG with a transparent half and a TIFF of two pages
    // (16 x 8 and 12 x 24), made once for the whole test.
    Jpg = In / "photo.JPG";
    Png = In / "logo.png";
    Tif = In / "scan.tiff";
    Shell(Tool("convert") + " -size 40x30 gradient:red-blue -quality 90 " + Quote("jpeg:" + Jpg));
    Shell(Tool("convert") + " -size 20x10 xc:none -fill green -draw 'rectangle 0,0 9,9' " +
          Quote(Png));
    Shell(Tool("convert") + " -size 16x8 xc:yellow -size 12x24 xc:navy -compress lzw " +
          Quote(Tif));
  }

  std::string Jpg, Png, Tif;
};

}  // namespace

TEST_F(BatchImages, AllPicturesOfTheListMakeOneFileInListOrder) {
  NEED_TOOLS();
  // A PDF and a text file in the list are left to their own pages.
  const std::string Pdf = In / "doc.pdf";
  WriteFileBytes(Pdf, {'%', 'P', 'D', 'F'});
  WriteFileBytes(In / "notes.txt", {'x'});
  ASSERT_TRUE(Run->Run({Tif, Pdf, Jpg, In / "notes.txt", Png}, Options)) << Host.Text();
  EXPECT_EQ(Written(), std::set<std::string>{"new_converted.pdf"});
  const std::string F = Out + "/new_converted.pdf";
  EXPECT_TRUE(Check(F));
  ASSERT_EQ(Pages(F), 4);
  // Each page is its picture's size at 96 pixels per inch.
  EXPECT_EQ(PageSizes(F), (std::vector<std::string>{"12 x 6", "9 x 18", "30 x 22.5", "15 x 7.5"}));
  const std::vector<TImageRow> Rows = ImageRows(F);
  ASSERT_GE(Rows.size(), 4u);
  EXPECT_EQ((std::vector<int>{Rows[0].Page, Rows[0].Width, Rows[0].Height}),
            (std::vector<int>{1, 16, 8}));
  EXPECT_EQ((std::vector<int>{Rows[1].Page, Rows[1].Width, Rows[1].Height}),
            (std::vector<int>{2, 12, 24}));
  // The JPEG data are kept as they are.
  EXPECT_EQ((std::vector<int>{Rows[2].Page, Rows[2].Width, Rows[2].Height}),
            (std::vector<int>{3, 40, 30}));
  EXPECT_EQ(Rows[2].Enc, "jpeg");
  // The PNG keeps its transparency as a mask beside its colour.
  int OnLast = 0;
  bool Mask = false;
  for (const TImageRow& R : Rows)
    if (R.Page == 4) {
      ++OnLast;
      Mask = Mask || R.Type != "image";
      EXPECT_EQ(R.Width, 20);
      EXPECT_EQ(R.Height, 10);
    }
  EXPECT_EQ(OnLast, 2);
  EXPECT_TRUE(Mask);
  // The frame of the run, without a line per picture.
  const std::string Log = Host.Text();
  EXPECT_NE(Log.find("Input files: 3\n"), std::string::npos);
  EXPECT_EQ(Log.find("Loading file"), std::string::npos);
  EXPECT_EQ(Log.find("Done."), std::string::npos);
  EXPECT_TRUE(Host.InColor(clRed).empty());
  EXPECT_EQ(Host.Log.back().Text, "Successfully complete.");
  // Only merge, split and extract-pages outputs are recorded.
  EXPECT_TRUE(State.OutputList.empty());
}

TEST_F(BatchImages, SeparateFilesAreNamedAfterThePictures) {
  NEED_TOOLS();
  Options.SaveImagesAsSeparateFiles = true;
  ASSERT_TRUE(Run->Run({Jpg, Png, Tif}, Options)) << Host.Text();
  EXPECT_EQ(Written(), (std::set<std::string>{"new_photo.pdf", "new_logo.pdf", "new_scan.pdf"}));
  const struct {
    const char* Name;
    int Pages;
  } Cases[] = {{"new_photo.pdf", 1}, {"new_logo.pdf", 1}, {"new_scan.pdf", 2}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_TRUE(Check(Out + "/" + C.Name));
    EXPECT_EQ(Pages(Out + "/" + C.Name), C.Pages);
  }
  // Again, with the overwrite question answered No for the first and Yes for the
  // second picture: a numbered name, then the same name.
  Host.YesNo = {false, true};
  ASSERT_TRUE(Run->Run({Jpg, Png}, Options)) << Host.Text();
  EXPECT_EQ(Host.Questions.size(), 2u);
  EXPECT_EQ(Written(), (std::set<std::string>{"new_photo.pdf", "new_photo (2).pdf", "new_logo.pdf",
                                              "new_scan.pdf"}));
  // One file for all, written a second time: the question answered No.
  Options.SaveImagesAsSeparateFiles = false;
  Host.YesNo = {};
  ASSERT_TRUE(Run->Run({Jpg}, Options));
  ASSERT_TRUE(Run->Run({Png}, Options));
  EXPECT_EQ(Pages(Out + "/new_converted (2).pdf"), 1);
  EXPECT_EQ(ImageRows(Out + "/new_converted (2).pdf").at(0).Width, 20);
}

// Damaged pictures: tests/app/batch_images_faults_test.cpp.

namespace {

// The document's objects as text, streams left compressed.
std::string Objects(const std::string& File) {
  return Shell(Tool("qpdf") + " --qdf --object-streams=disable --compress-streams=y " +
               Quote(File) + " -");
}

// The number of distinct colours of each picture of a file, read by ImageMagick from the
// pictures pdfimages takes out.
std::vector<int> ColourCounts(const std::string& File, const std::string& Dir) {
  Shell(Tool("pdfimages") + " -png " + Quote(File) + " " + Quote(Dir + "/img"));
  std::vector<int> R;
  for (int I = 0;; ++I) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "/img-%03d.png", I);
    if (!fs::exists(Dir + Name)) break;
    R.push_back(std::stoi(Shell(Tool("identify") + " -format %k " + Quote(Dir + Name))));
  }
  return R;
}

}  // namespace

TEST_F(BatchImages, SlideshowAndPageLayoutReachTheViewer) {
  NEED_TOOLS();
  struct TCase {
    bool Slideshow;
    int Layout;
    const char* Mode;
    const char* LayoutName;
  } Cases[] = {
      {false, 0, "/UseNone", "/OneColumn"},      // "1 column"
      {false, 1, "/UseNone", "/SinglePage"},     // "1 page"
      {true, 2, "/FullScreen", "/TwoColumnLeft"},  // "2 columns"
  };
  for (const TCase& C : Cases) {
    fs::remove_all(Out);
    fs::create_directories(Out);
    Options.ImagesSlideshow = C.Slideshow;
    Options.ImagesDuration = 7;
    Options.ImagesPageLayout = C.Layout;
    ASSERT_TRUE(Run->Run({Jpg, Png}, Options)) << Host.Text();
    const std::string F = Out + "/new_converted.pdf";
    EXPECT_TRUE(Check(F));
    const std::string O = Objects(F);
    EXPECT_NE(O.find(std::string("/PageMode ") + C.Mode), std::string::npos) << C.Layout;
    EXPECT_NE(O.find(std::string("/PageLayout ") + C.LayoutName), std::string::npos) << C.Layout;
    // A slideshow shows every page for the duration asked for.
    size_t Durations = 0;
    for (size_t At = O.find("/Dur 7"); At != std::string::npos; At = O.find("/Dur 7", At + 1))
      ++Durations;
    EXPECT_EQ(Durations, C.Slideshow ? 2u : 0u) << C.Layout;
  }
}

TEST_F(BatchImages, ColourDepthReducesThePictures) {
  NEED_TOOLS();
  if (!HaveTool("identify")) GTEST_SKIP() << "ImageMagick's identify not found";
  const std::string Rgb = In / "rainbow.png";
  Shell(Tool("convert") + " -size 64x32 gradient:white-navy -rotate 90 " + Quote(Rgb));
  struct TCase {
    int Depth;  // position in the "Color Depth:" list
    int MaxColours;
    bool JpegKept;
  } Cases[] = {{1, 2, false}, {2, 16, false}, {3, 256, false}, {6, 1 << 24, true}};
  for (const TCase& C : Cases) {
    fs::remove_all(Out);
    fs::create_directories(Out);
    Options.ImagesColorDepth = C.Depth;
    ASSERT_TRUE(Run->Run({Jpg, Rgb}, Options)) << Host.Text();
    const std::string F = Out + "/new_converted.pdf";
    EXPECT_TRUE(Check(F));
    const std::vector<TImageRow> Rows = ImageRows(F);
    ASSERT_EQ(Rows.size(), 2u);
    // JPEG data pass through only at full depth.
    EXPECT_EQ(Rows[0].Enc == "jpeg", C.JpegKept) << C.Depth;
    EXPECT_EQ(Rows[0].Width, 40);
    const std::string Dir = In / ("img" + std::to_string(C.Depth));
    fs::create_directories(Dir);
    std::vector<int> Counts = ColourCounts(F, Dir);
    ASSERT_EQ(Counts.size(), 2u);
    for (int N : Counts) EXPECT_LE(N, C.MaxColours) << C.Depth;
    // The light-to-dark gradient keeps more than one colour.
    EXPECT_GE(Counts[1], 2) << C.Depth;
    if (C.JpegKept) {
      EXPECT_GT(Counts[1], 16);
    }
  }
}
