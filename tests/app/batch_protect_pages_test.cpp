// Protect on pages that were lost or drawn in part before: a page too large for the
// picture size cap at 96 dpi (drawn at the highest resolution under it, with a line in the
// log, the other pages kept), and pages whose form fields and annotations must survive.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"
#include "pdf/components/AnnotatedPages.h"
#include "pdf/render/RenderCases.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"
#include "tests/pdf/page/forms/FormTestSupport.h"

using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;
using vellumo::rendertest::Psnr;

namespace {

bool HaveTools() { return HaveTool("qpdf") && HaveTool("pdftoppm") && HaveTool("pdfinfo"); }

class BatchProtectPages : public TBatchTest {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "qpdf or poppler-utils not found";
    Prepare();
    Options.Page = pgProtect;
  }
};

// Three pages; the second is Side points square with a red square in its middle.
std::string ThreePages(double Side) {
  const std::string S = std::to_string(Side), Half = std::to_string(Side / 2 - 50);
  const std::string Small = "0 0 1 rg 20 20 100 100 re f";
  const std::string Big = "1 0 0 rg " + Half + " " + Half + " 100 100 re f";
  auto Stream = [](const std::string& C) {
    return "<< /Length " + std::to_string(C.size()) + " >>\nstream\n" + C + "\nendstream";
  };
  return BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + S + " " + S + "] /Contents 7 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 6 0 R >>", Stream(Small),
       Stream(Big)});
}

TEST_F(BatchProtectPages, PageTooLargeForTheCapIsDrawnSmaller) {
  struct Case {
    const char* Name;
    double Side;  // points
    int Dpi;      // the resolution the page is drawn at (96 when it fits)
  };
  // 200 inches square: 19200 pixels a side at 96 dpi, over the 2^28-pixel cap; 81 dpi gives
  // 16200 (under), 82 dpi 16400 (over). 33 inches fits at 96 dpi.
  const Case Cases[] = {{"huge", 14400, 81}, {"large", 2400, 96}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Clear();
    const std::string Src = In / (std::string(C.Name) + ".pdf");
    const std::string Pdf = ThreePages(C.Side);
    WriteFileBytes(Src, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
    Host.Log.clear();
    ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
    const std::string Log = Host.Text();
    EXPECT_EQ(Log.find("Cannot render"), std::string::npos) << Log;
    EXPECT_NE(Log.find(" Done."), std::string::npos) << Log;
    const std::vector<std::string> Blue = Host.InColor(vellumo::app::clBlue);
    const std::string Line =
        " Page 2 is too large to render at 96 dpi: rendered at " + std::to_string(C.Dpi) + " dpi.";
    const bool Logged = std::find(Blue.begin(), Blue.end(), Line) != Blue.end();
    EXPECT_EQ(Logged, C.Dpi != 96) << Log;
    // Every page is written; the large one as a picture of the reduced size.
    const std::string Out = this->Out + "/new_" + C.Name + ".pdf";
    ASSERT_TRUE(fs::exists(Out)) << Log;
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Out)));
    EXPECT_EQ(Shell(Tool("qpdf") + " --show-npages " + Quote(Out)), "3\n");
    // pdfimages -list rows: page, num, type, width, height, ...
    const std::string Images = Shell(Tool("pdfimages") + " -list " + Quote(Out));
    const std::string Px = std::to_string(std::lround(C.Side * C.Dpi / 72));
    bool Found = false;
    std::istringstream Rows(Images);
    for (std::string Row; std::getline(Rows, Row);) {
      std::istringstream T(Row);
      std::string Page, Num, Type, W, H;
      T >> Page >> Num >> Type >> W >> H;
      Found = Found || (Page == "2" && W == Px && H == Px);
    }
    EXPECT_TRUE(Found) << Images;
  }
}

TEST_F(BatchProtectPages, FormFieldsAndAnnotationsAreKept) {
  const std::string Form = In / "form.pdf";
  formtest::MakeFormFile(Form);
  const std::string Annots = In / "annots.pdf";
  kvtest::MakeAnnotatedFile(Annots);
  for (const std::string& Src : {Form, Annots}) {
    SCOPED_TRACE(Src);
    ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
    const std::string Out = this->Out + "/new_" + fs::path(Src).filename().string();
    ASSERT_TRUE(fs::exists(Out)) << Host.Text();
    // The protected page looks like the source as pdftoppm draws it, fields and
    // annotations included; a page without them would not.
    const std::vector<TRaster> Before = RenderPages(Src, In.Path(), 50);
    const std::vector<TRaster> After = RenderPages(Out, In.Path(), 50);
    ASSERT_FALSE(Before.empty());
    ASSERT_EQ(After.size(), Before.size());
    const TRaster Blank{Before[0].Width, Before[0].Height,
                        std::vector<uint8_t>(Before[0].Rgb.size(), 255)};
    // (JPEG pictures at 96 dpi compared at 50 dpi: a few dB of the margin go to resampling.)
    const double P = Psnr(Before[0], After[0]);
    EXPECT_GE(P, 24);
    EXPECT_GT(P, Psnr(Before[0], Blank) + 2.5);
  }
}

}  // namespace
