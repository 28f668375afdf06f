// Page images draw what prints on the page: the appearances of filled form fields and of
// stamp, highlight and free-text annotations come out as pdftoppm draws them; and the
// document's page display honours its media-box, crop and annotation switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pdf/components/AnnotatedPages.h"
#include "pdf/components/kvPDDocRender.h"
#include "pdf/components/kvPDFDoc.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDAnnotKinds.h"
#include "pdf/page/device/PDExportDevice.h"
#include "pdf/page/device/PDState.h"
#include "pdf/render/RenderCases.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafilePlayer.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/pdf/page/forms/FormTestSupport.h"
#include "tests/pdf/page/forms/OfficeFormFile.h"

namespace vellumo {
namespace {

using namespace testsupport;
using rendertest::FromBitmap;
using rendertest::Psnr;

TEST(PageImagesAnnots, FormFieldsAndAnnotationsAreDrawnAsPdftoppmDraws) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  TTempDir Dir;
  const std::string Form = Dir / "form.pdf", Annots = Dir / "annots.pdf";
  formtest::MakeFormFile(Form);
  kvtest::MakeAnnotatedFile(Annots);
  struct Case {
    std::string File;
    double Floor;
  };
  for (const Case& C : {Case{Form, 24}, Case{Annots, 26}}) {
    SCOPED_TRACE(C.File);
    const std::vector<TRaster> Ref = RenderPages(C.File, Dir.Path(), 72);
    ASSERT_FALSE(Ref.empty());
    TkvPDFDocument Doc;
    ASSERT_TRUE(Doc.LoadFromFile(C.File, ""));
    std::unique_ptr<TBitmap> B = Doc.GetBitmap(1, 72, 72, 0);
    ASSERT_TRUE(B);
    const TRaster Ours = FromBitmap(*B);
    const double P = Psnr(Ref[0], Ours);
    EXPECT_GE(P, C.Floor);
    // Without the annotations the page is far from pdftoppm's: they were what made it match.
    const TRaster Blank{Ref[0].Width, Ref[0].Height, std::vector<uint8_t>(Ref[0].Rgb.size(), 255)};
    EXPECT_GT(P, Psnr(Ref[0], Blank) + 6);
    // The picture files written for PDF to Images carry them too.
    TkvImageProperties Props;
    Props.SetxDPI(72);
    Props.SetyDPI(72);
    std::vector<std::unique_ptr<TMemoryStream>> Out;
    Doc.SaveImageAsStream("1", Out, itBitmap, &Props);
    ASSERT_EQ(Out.size(), 1u);
    TBitmap Saved;
    Out[0]->SetPosition(0);
    Saved.LoadFromStream(*Out[0]);
    EXPECT_GE(Psnr(Ref[0], FromBitmap(Saved)), C.Floor);
  }
}

// Records what the page display asks of a device.
class TRecordingDevice : public TkvPDExportDevice {
 public:
  double Width = 0, Height = 0;
  int Clips = 0, Forms = 0;
  bool UseMediaBoxSeen = false, CropSeen = false;
  bool CheckPageSlice(TkvObject*, double, double, int32_t, bool UseMediaBox, bool Crop, double,
                      double, double, double) override {
    UseMediaBoxSeen = UseMediaBox;
    CropSeen = Crop;
    return true;
  }
  void StartPage(int32_t N, TkvPDState* S) override {
    TkvPDExportDevice::StartPage(N, S);
    Width = S->GetPageWidth();
    Height = S->GetPageHeight();
  }
  void Clip(TkvPDState*) override { ++Clips; }
  void DrawFormXObject(TkvPDState*, TkvPDForm*) override { ++Forms; }
};

TEST(PageImagesAnnots, DisplayPageHonoursMediaBoxCropAndAnnotations) {
  // Media box 300 x 200, crop box 100 x 50; one printing annotation with an appearance.
  const std::string Pdf =
      BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /CropBox [50 50 150 100]"
                " /Contents 4 0 R /Annots [5 0 R] >>",
                "<< /Length 22 >>\nstream\n0 0 1 rg 0 0 300 200 re f\nendstream",
                "<< /Type /Annot /Subtype /Square /Rect [60 60 90 90] /F 4 /AP << /N 6 0 R >> >>",
                "<< /Type /XObject /Subtype /Form /BBox [0 0 30 30] /Length 21 >>\nstream\n1 0 0 "
                "rg 0 0 30 30 re f\nendstream"});
  TTempDir Dir;
  const std::string File = Dir / "boxes.pdf";
  WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  struct Case {
    bool UseMediaBox, Crop, RenderAnnots;
    double W, H;
    int Clips, Forms;
  };
  const Case Cases[] = {
      {false, true, true, 100, 50, 1, 1},   // the crop box, clipped, with the annotation
      {true, true, false, 300, 200, 1, 0},  // the media box, clipped to it, no annotation
      {false, false, true, 100, 50, 0, 1},  // no clip
  };
  for (const Case& C : Cases) {
    TRecordingDevice Dev;
    ASSERT_TRUE(Doc.DisplayPage(&Dev, 1, 72, 72, 0, C.UseMediaBox, C.Crop, false, C.RenderAnnots));
    EXPECT_EQ(Dev.UseMediaBoxSeen, C.UseMediaBox);
    EXPECT_EQ(Dev.CropSeen, C.Crop);
    EXPECT_NEAR(std::fabs(Dev.Width), C.W, 1e-9);
    EXPECT_NEAR(std::fabs(Dev.Height), C.H, 1e-9);
    EXPECT_EQ(Dev.Clips, C.Clips);
    EXPECT_EQ(Dev.Forms, C.Forms);
  }
  // Metafiles recorded for printing draw the annotation; those for the screen do not.
  for (bool Printing : {true, false}) {
    TMemoryStream S;
    ASSERT_TRUE(RenderPageToEMF(Doc, S, 1, 72, 72, 0, true, Printing));
    TMetafile M;
    S.SetPosition(0);
    M.LoadFromStream(S);
    TBitmap B(100, 50, pf32bit);
    PlayMetafile(M, B.Canvas(), TRect{0, 0, 100, 50});
    // Page pixel (25, 25) lies inside the annotation's square (page 75, 75).
    const TColor Px = B.GetPixel(25, 25);
    EXPECT_EQ(GetRValue(Px) > 200 && GetBValue(Px) < 60, Printing) << Printing;
  }
}

// The ink inside the field's box (PDF units, less a 2-point margin) of a page drawn at 72 dpi
// on a page 400 points high.
double FieldInk(const TRaster& Page, const double Rect[4]) {
  double Ink = 0;
  for (int Y = int(400 - Rect[3] + 2); Y < int(400 - Rect[1] - 2); ++Y)
    for (int X = int(Rect[0] + 2); X < int(Rect[2] - 2); ++X) {
      const uint8_t* P = &Page.Rgb[(size_t(Y) * Page.Width + X) * 3];
      Ink += 255 - std::min({P[0], P[1], P[2]});
    }
  return Ink;
}

// The printing roads (the printer's page pictures, metafiles recorded for printing) draw the
// values of a form whose office suite left empty placeholders for the viewer to fill in,
// about as much ink in each field as the same form with finished appearances.
TEST(PageImagesAnnots, PrintingDrawsFormValuesLeftToTheViewer) {
  TTempDir Dir;
  const std::string Placeholders = Dir / "placeholders.pdf", Finished = Dir / "finished.pdf";
  formtest::WriteOfficeForm(Placeholders, formtest::oaPlaceholder);
  formtest::WriteOfficeForm(Finished, formtest::oaFinished);
  const auto Print = [](const std::string& File, bool Metafile) {
    TkvPDFDocument Doc;
    EXPECT_TRUE(Doc.LoadFromFile(File, ""));
    TBitmap B;
    if (Metafile) {
      TMemoryStream S;
      EXPECT_TRUE(RenderPageToEMF(*Doc.GetPDDocument(), S, 1, 72, 72, 0, true, true));
      TMetafile M;
      S.SetPosition(0);
      M.LoadFromStream(S);
      B.SetPixelFormat(pf32bit);
      B.SetSize(300, 400);
      B.Canvas().Brush().SetColor(clWhite);
      B.Canvas().FillRect(TRect{0, 0, 300, 400});
      PlayMetafile(M, B.Canvas(), TRect{0, 0, 300, 400});
    } else {
      TkvRenderOptions O;
      O.RenderAnnots = true;
      EXPECT_TRUE(kvRenderPageToBitmap(*Doc.GetPDDocument(), 1, 72, 72, B, O));
    }
    return FromBitmap(B);
  };
  for (bool Metafile : {false, true}) {
    SCOPED_TRACE(Metafile ? "metafile for printing" : "printer's page picture");
    const TRaster Want = Print(Finished, Metafile), Got = Print(Placeholders, Metafile);
    ASSERT_EQ(Got.Width, 300);
    ASSERT_EQ(Got.Height, 400);
    for (const formtest::TOfficeField& F : formtest::OfficeTextFields()) {
      SCOPED_TRACE(F.Name);
      const double W = FieldInk(Want, F.Rect), G = FieldInk(Got, F.Rect);
      ASSERT_GT(W, 255 * 20);
      EXPECT_GT(G, W * 0.5);
      EXPECT_LT(G, W * 2);
    }
  }
}

}  // namespace
}  // namespace vellumo
