// The Images to PDF run of the batch on damaged pictures and with the page's quality:
// per row of one table the log lines (colour and text) and the files written, each file
// checked with qpdf and drawn by mutool without a warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

bool HaveTools() { return HaveTool("convert") && HaveTool("qpdf") && HaveTool("pdfinfo"); }

int Pages(const std::string& File) {
  return std::stoi(Shell(Tool("qpdf") + " --show-npages " + Quote(File)));
}

class BatchImagesFaults : public TBatchTest {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "ImageMagick, qpdf or poppler-utils not found";
    Prepare();
    Options.Page = pgImagesToPDF;
    Jpg = In / "photo.jpg";
    Png = In / "logo.png";
    Shell(Tool("convert") + " -size 120x80 gradient:red-blue -quality 90 " + Quote(Jpg));
    Shell(Tool("convert") + " -size 120x80 plasma:fractal -seed 3 " + Quote(Png));
  }
  std::string Cut(const std::string& From, const std::string& Name, double Part) {
    std::vector<uint8_t> D = ReadFileBytes(From);
    D.resize(size_t(double(D.size()) * Part));
    WriteFileBytes(In / Name, D);
    return In / Name;
  }
  // Bytes that start like a BMP and are none.
  std::string Junk() {
    WriteFileBytes(In / "junk.bmp", {'B', 'M', 0xFF, 0xFF, 0xFF, 0x7F, 0, 0});
    return In / "junk.bmp";
  }
  // Every file written is sound: qpdf checks it and mutool draws it without a word.
  void ExpectSound(const std::string& File) {
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(File))) << File;
    if (HaveTool("mutool")) {
      EXPECT_EQ(Capture(Tool("mutool") + " draw -q -r 20 -o " + Quote(File + "-%d.png") + " " +
                        Quote(File) + " 2>&1"),
                "")
          << File;
    }
  }
  std::string Jpg, Png;
};

}  // namespace

TEST_F(BatchImagesFaults, ADamagedPictureGetsItsRedLineAndTheOthersAreWritten) {
  Shell(Tool("convert") +
        " -size 60x40 xc:yellow \\( -size 60x40 xc:navy \\) \\( -size 60x40 "
        "gradient:green-white \\) -compress none " +
        Quote(In / "scan.tif"));
  struct TCase {
    std::string Bad;
    bool Separate;
    const char* Red;  // what the red line about the picture says
    std::set<std::string> Files;
    int Pages;  // of the one file for all
  } Cases[] = {
      {Cut(Jpg, "cut.jpg", 0.6),
       false,
       "Error: cannot process. The file ",
       {"new_converted.pdf"},
       2},
      {Cut(Png, "short.png", 0.5),
       false,
       "Error: cannot process. The file ",
       {"new_converted.pdf"},
       2},
      {Cut(In / "scan.tif", "cut.tif", 0.8),
       false,
       "2 pages were written",
       {"new_converted.pdf"},
       4},
      {In / "missing.jpg",
       false,
       "Error: cannot process. Cannot open the file ",
       {"new_converted.pdf"},
       2},
      {Junk(), false, "Error: cannot process. The file ", {"new_converted.pdf"}, 2},
      {Cut(Jpg, "cut.jpg", 0.6),
       true,
       "Error: cannot process. The file ",
       {"new_photo.pdf", "new_logo.pdf"},
       0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Bad + (C.Separate ? " separate" : ""));
    Clear();
    Host.Messages.clear();
    Options.SaveImagesAsSeparateFiles = C.Separate;
    EXPECT_FALSE(Run->Run({Jpg, C.Bad, Png}, Options));
    const std::vector<std::string> Red = Host.InColor(clRed);
    ASSERT_EQ(Red.size(), 2u) << Host.Text();
    EXPECT_NE(Red[0].find(C.Red), std::string::npos) << Red[0];
    EXPECT_NE(Red[0].find(fs::path(C.Bad).filename().string()), std::string::npos) << Red[0];
    EXPECT_EQ(Red[1], "Process finished with errors.");
    EXPECT_EQ(Host.Status, "  Process finished with errors.Check out the log.");
    EXPECT_TRUE(Host.Messages.empty());
    EXPECT_EQ(Host.Text().find("Successfully complete."), std::string::npos);
    EXPECT_EQ(Written(), C.Files);
    for (const std::string& F : C.Files) ExpectSound(Out + "/" + F);
    if (!C.Separate) {
      EXPECT_EQ(Pages(Out + "/new_converted.pdf"), C.Pages);
    }
    EXPECT_FALSE(Run->Busy());
  }
  // Only damaged pictures: their red lines, no file, the run ends with errors.
  Clear();
  Options.SaveImagesAsSeparateFiles = false;
  EXPECT_FALSE(Run->Run({In / "cut.jpg", In / "short.png"}, Options));
  EXPECT_EQ(Host.InColor(clRed).size(), 3u) << Host.Text();
  EXPECT_TRUE(Written().empty());
}

TEST_F(BatchImagesFaults, QualityChangesThePicturesStoredAsJpegAndTheLogSaysJpegDataAreKept) {
  std::vector<uintmax_t> Sizes;
  for (int Q : {1, 30, 100}) {
    SCOPED_TRACE(Q);
    Clear();
    Options.ImagesQuality = Q;
    ASSERT_TRUE(Run->Run({Png, Jpg, Png}, Options)) << Host.Text();
    Sizes.push_back(fs::file_size(Out + "/new_converted.pdf"));
    ExpectSound(Out + "/new_converted.pdf");
    // One blue line, the first time a JPEG goes through as it is.
    const std::vector<std::string> Blue = Host.InColor(clBlue);
    ASSERT_EQ(Blue.size(), 2u) << Host.Text();  // "Starting the process." and the note
    EXPECT_NE(Blue[1].find("photo.jpg"), std::string::npos) << Blue[1];
    EXPECT_EQ(Host.Log.back().Text, "Successfully complete.");
  }
  EXPECT_LT(Sizes[0], Sizes[1]);
  EXPECT_LT(Sizes[1], Sizes[2]);
}
