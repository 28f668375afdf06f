// PDF to Images and Protect, run by the real batch code, draw what a viewer shows: the
// values of a filled form whose office suite left the drawing of them to the viewer
// (empty appearance placeholders and /NeedAppearances, or no appearance at all), and no
// layer the document turns off.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/render/OptionalContentFile.h"
#include "pdf/render/RenderCases.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"
#include "tests/pdf/page/forms/OfficeFormFile.h"

using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
using namespace vellumo::formtest;
namespace fs = std::filesystem;

namespace {

bool HaveTools() { return HaveTool("qpdf") && HaveTool("pdftoppm"); }

constexpr int kDpi = 144;

// The ink of the part of Page (drawn at kDpi, PageHeight points high) inside the box
// x0 y0 x1 y1 (points, PDF units), less the ink inside Hole when given.
double InkIn(const TRaster& Page, double PageHeight, const double Box[4],
             const double* Hole = nullptr) {
  const double S = kDpi / 72.0;
  const auto Sum = [&](const double B[4]) {
    double Ink = 0;
    const int X0 = std::max(0, int(std::lround(B[0] * S)));
    const int X1 = std::min(Page.Width, int(std::lround(B[2] * S)));
    const int Y0 = std::max(0, int(std::lround((PageHeight - B[3]) * S)));
    const int Y1 = std::min(Page.Height, int(std::lround((PageHeight - B[1]) * S)));
    for (int Y = Y0; Y < Y1; ++Y)
      for (int X = X0; X < X1; ++X) {
        const uint8_t* P = &Page.Rgb[(size_t(Y) * Page.Width + X) * 3];
        Ink += 255 - std::min({P[0], P[1], P[2]});
      }
    return Ink;
  };
  return Sum(Box) - (Hole ? Sum(Hole) : 0);
}

void Grow(const double In[4], double By, double Out[4]) {
  Out[0] = In[0] - By, Out[1] = In[1] - By, Out[2] = In[2] + By, Out[3] = In[3] + By;
}

class BatchFormLayerPictures : public TBatchTest {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "qpdf or poppler-utils not found";
    Prepare();
  }

  // The page picture of Src by PDF to Images (a BMP at kDpi, read back) or by Protect (the
  // protected file drawn by pdftoppm at kDpi).
  TRaster Picture(const std::string& Src, TOperationPage Page) {
    Clear();
    Host.Log.clear();
    Options.Page = Page;
    Options.PiFormat = 1;  // BMP
    Options.PiDPI = kDpi;
    Options.PiOnlyPages = false;
    EXPECT_TRUE(Run->Run({Src}, Options)) << Host.Text();
    EXPECT_NE(Host.Text().find(" Done."), std::string::npos) << Host.Text();
    const std::string Stem = fs::path(Src).stem().string();
    if (Page == pgProtect) {
      const std::string Out = this->Out + "/new_" + Stem + ".pdf";
      EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Out)));
      const std::vector<TRaster> R = RenderPages(Out, In.Path(), kDpi);
      return R.empty() ? TRaster() : R[0];
    }
    const std::string Bmp = this->Out + "/" + Stem + "_Page_1.bmp";
    if (!fs::exists(Bmp)) {
      ADD_FAILURE() << "no picture " << Bmp;
      return {};
    }
    TBitmap B;
    B.LoadFromFile(Bmp);
    return rendertest::FromBitmap(B);
  }
};

}  // namespace

// Each text and choice field of the form shows its value: inside the field's box there is
// about as much ink as the finished appearance (the same values drawn by the office suite)
// puts there, and just outside the box none. The check box is drawn either way.
TEST_F(BatchFormLayerPictures, FilledFormFieldsShowTheirValues) {
  const std::string Finished = In / "finished.pdf";
  WriteOfficeForm(Finished, oaFinished);
  const TRaster Ref = RenderPages(Finished, In.Path(), kDpi).at(0);
  struct TCase {
    const char* File;
    TOfficeAppearance Kind;
  };
  for (const TCase& C :
       {TCase{"placeholders.pdf", oaPlaceholder}, TCase{"missing.pdf", oaMissing}}) {
    const std::string Src = In / C.File;
    WriteOfficeForm(Src, C.Kind);
    for (TOperationPage Road : {pgPDFToImages, pgProtect}) {
      SCOPED_TRACE(std::string(C.File) + (Road == pgProtect ? " Protect" : " PDF to Images"));
      const TRaster Page = Picture(Src, Road);
      ASSERT_EQ(Page.Width, 600);
      ASSERT_EQ(Page.Height, 800);
      for (const TOfficeField& F : OfficeTextFields()) {
        SCOPED_TRACE(F.Name);
        // The box less a 2-point margin, where a frame would be: the value's ink alone.
        double Inner[4], Near[4], Far[4];
        Grow(F.Rect, -2, Inner);
        Grow(F.Rect, 3, Near);
        Grow(F.Rect, 9, Far);
        const double Want = InkIn(Ref, 400, Inner), Got = InkIn(Page, 400, Inner);
        ASSERT_GT(Want, 255 * 40);
        EXPECT_GT(Got, Want * 0.5);
        EXPECT_LT(Got, Want * 2.0);
        // Nothing strays out of the box (JPEG noise of Protect's pictures aside).
        EXPECT_LT(InkIn(Page, 400, Far, Near), Want * 0.05);
      }
      const double Check[4] = {41, 61, 51, 71};
      EXPECT_GT(InkIn(Page, 400, Check), 0.5 * InkIn(Ref, 400, Check));
    }
  }
}

// A layer that the document turns off is left out of the pictures: no red anywhere (the
// OFF box, "Text on the hidden layer", the nested, XObject, membership and annotation
// cases), while every square that shows has its colour in its middle and white beside it.
TEST_F(BatchFormLayerPictures, LayersTurnedOffAreNotDrawn) {
  const std::string Src = In / "layers.pdf";
  octest::WriteLayeredFile(Src);
  // pdftoppm, which honours layers, agrees with the squares' colours.
  const TRaster Ref = RenderPages(Src, In.Path(), kDpi).at(0);
  for (TOperationPage Road : {pgPDFToImages, pgProtect}) {
    SCOPED_TRACE(Road == pgProtect ? "Protect" : "PDF to Images");
    const TRaster Page = Picture(Src, Road);
    ASSERT_EQ(Page.Width, 600);
    ASSERT_EQ(Page.Height, 800);
    EXPECT_LT(octest::RedPixels(Page), 20);
    for (const octest::TOCSquare& Q : octest::Squares()) {
      SCOPED_TRACE(Q.What);
      bool White = false, RefWhite = false;
      const octest::TOCColour C = octest::ColourAt(Page, kDpi, Q.X + 20, Q.Y + 20, White);
      const octest::TOCColour R = octest::ColourAt(Ref, kDpi, Q.X + 20, Q.Y + 20, RefWhite);
      if (Q.Colour == octest::ocHidden) {
        EXPECT_TRUE(RefWhite);
        EXPECT_TRUE(White);
      } else {
        EXPECT_EQ(R, Q.Colour);
        EXPECT_FALSE(White);
        EXPECT_EQ(C, Q.Colour);
      }
      // White just outside the square (3 points left of it).
      octest::ColourAt(Page, kDpi, Q.X - 3, Q.Y + 20, White);
      EXPECT_TRUE(White);
    }
  }
}

// A form written by LibreOffice (an HTML form made a Writer document, exported as PDF): it
// leaves an empty appearance in every text and choice field and sets NeedAppearances. PDF to
// Images draws each value, with about the ink pdftoppm (which builds them too) puts inside
// the field's box.
TEST_F(BatchFormLayerPictures, FormWrittenByLibreOfficeShowsItsValues) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "soffice missing";
  const std::string Html =
      "<html><body><form>"
      "<p>Name <input type=\"text\" name=\"Name\" value=\"Jane Doe\" size=\"30\"></p>"
      "<p>Comments <textarea name=\"Comments\" rows=\"3\" cols=\"30\">First line\nSecond "
      "line</textarea></p>"
      "<p>Country <select name=\"Country\"><option>Germany</option><option "
      "selected>France</option></select></p>"
      "<p>Colour <select name=\"Colour\" size=\"3\"><option>Red</option><option "
      "selected>Green</option><option>Blue</option></select></p>"
      "<p>City <input type=\"text\" name=\"City\" value=\"Paris\"></p>"
      "<p>Amount <input type=\"text\" name=\"Amount\" value=\"1234.5\"></p>"
      "<p>Agree <input type=\"checkbox\" name=\"Agree\" checked></p></form></body></html>";
  WriteFileBytes(In / "form.html", std::vector<uint8_t>(Html.begin(), Html.end()));
  const std::string Soffice = "cd " + Quote(In.Path()) +
                              " && soffice -env:UserInstallation=file://" + In.Path() +
                              "/profile --headless ";
  ASSERT_TRUE(RunQuiet(Soffice + "--infilter='HTML (StarWriter)' --convert-to fodt form.html"));
  ASSERT_TRUE(RunQuiet(Soffice + "--convert-to pdf form.fodt"));
  const std::string Src = In / "form.pdf";
  // The boxes of the text and choice widgets, and the page height.
  std::vector<std::array<double, 4>> Boxes;
  double Height = 0;
  {
    TkvPDFDocument D;
    ASSERT_TRUE(D.LoadFromFile(Src, ""));
    Height = D.GetPageSize(1, muPoints).Height;
    TkvPDDictionary* Page = D.GetPDDocument()->GetPage(1)->GetDict();
    const TkvPDArray* Annots = kvAsArray(Page->LookUp("Annots"));
    ASSERT_TRUE(Annots);
    for (int32_t I = 0; I < Annots->GetLength(); ++I) {
      const TkvPDDictionary* A = kvAsDict(Annots->Get(I));
      const TkvPDBaseObject* FT = A ? A->LookUp("FT") : nullptr;
      const TkvPDArray* R = A ? kvAsArray(A->LookUp("Rect")) : nullptr;
      if (!FT || !R || !(FT->IsName("Tx") || FT->IsName("Ch"))) continue;
      Boxes.push_back(
          {kvNumber(R->Get(0)), kvNumber(R->Get(1)), kvNumber(R->Get(2)), kvNumber(R->Get(3))});
    }
  }
  ASSERT_EQ(Boxes.size(), 6u);
  const TRaster Ref = RenderPages(Src, In.Path(), kDpi).at(0);
  const TRaster Page = Picture(Src, pgPDFToImages);
  ASSERT_EQ(Page.Width, Ref.Width);
  ASSERT_EQ(Page.Height, Ref.Height);
  for (const auto& B : Boxes) {
    SCOPED_TRACE(std::to_string(B[0]) + " " + std::to_string(B[1]));
    double Inner[4];
    Grow(B.data(), -2, Inner);
    const double Want = InkIn(Ref, Height, Inner), Got = InkIn(Page, Height, Inner);
    ASSERT_GT(Want, 255 * 40);
    EXPECT_GT(Got, Want * 0.33);
    EXPECT_LT(Got, Want * 3);
  }
}

// A value outside the 8-bit encoding ("salad π") cannot be drawn whole from the value here:
// a widget whose file holds a finished appearance keeps it (a black square), while one with
// an empty placeholder still shows what it can of the value.
TEST_F(BatchFormLayerPictures, ValuesOutsideTheEightBitEncodingKeepAFinishedAppearance) {
  auto Stream = [](const std::string& C) {
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 200 20] /Length " +
           std::to_string(C.size()) + " >>\nstream\n" + C + "\nendstream";
  };
  auto Field = [](const char* Name, int Y, int AP) {
    return "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + std::string(Name) +
           ") /V <FEFF00730061006C00610064002003C0> /F 4 /Rect [40 " + std::to_string(Y) + " 240 " +
           std::to_string(Y + 20) + "] /DA (0 g /He 12 Tf) /AP << /N " + std::to_string(AP) +
           " 0 R >> >>";
  };
  const std::string Pdf = BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /NeedAppearances true "
       "/DR << /Font << /He 8 0 R >> >> >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots [4 0 R 5 0 R] >>",
       Field("Finished", 300, 6), Field("Placeholder", 200, 7), Stream("0 g 2 2 16 16 re f"),
       Stream("/Tx BMC\nEMC"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  const std::string Src = In / "unicode.pdf";
  WriteFileBytes(Src, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  const TRaster Page = Picture(Src, pgPDFToImages);
  ASSERT_EQ(Page.Height, 800);
  // The finished appearance's square, and nothing of a value drawn beside it.
  const double Square[4] = {44, 304, 56, 316}, Beside[4] = {62, 302, 238, 318};
  EXPECT_GT(InkIn(Page, 400, Square), 0.9 * 255 * 24 * 24);
  EXPECT_LT(InkIn(Page, 400, Beside), 255 * 10);
  // The placeholder: "salad" drawn from the value.
  const double Text[4] = {42, 202, 238, 218};
  EXPECT_GT(InkIn(Page, 400, Text), 255 * 100);
}
