// The EMF previews of linked and embedded documents draw their strings clipped to a
// rectangle (ETO_CLIPPED), most often the whole picture: every string shows in the PDF, and
// what runs past the rectangle is cut at it, so nothing of the preview leaves the object's
// frame; nor does a line drawn without a rectangle, and one that asks for clipping without
// giving a rectangle is drawn. Variants: the rectangle in logical units under a window and
// viewport mapping, the picture scaled into a smaller frame, the reference point on the
// rectangle's edge (top-aligned at its top, base line where the font's ascent puts the
// glyphs' tops on the edge), a table's cells each clipped to itself.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "DocxConvertSuite.h"
#include "convert/export/kvmPDFEngine.h"
#include "platform/fonts/Fonts.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "support/PageRender.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;

// The picture: 300 x 150 pixels, its edge a blue frame one pixel wide.
constexpr int kW = 300, kH = 150;

// Window and viewport: the logical units of the strings and their rectangles are Scale
// times finer than pixels (1: no mapping).
struct TMapping {
  const char* Name;
  int Scale;
  // The object's frame on the page, in pixels at 96 dpi (the picture scaled to it).
  int FrameW = kW, FrameH = kH;
};

void Text(TMetafileCanvas& C, int X, int Y, uint32_t Align, const TRect& Clip, const std::u16string& S) {
  C.SetTextAlign(Align);
  C.ExtTextOut(X, Y, ETO_CLIPPED, &Clip, S.data(), int32_t(S.size()), nullptr);
}

std::string PreviewEmf(const TMapping& M) {
  TMetafile Mf;
  Mf.SetWidth(kW);
  Mf.SetHeight(kH);
  {
    TMetafileCanvas C(Mf);
    C.Pen().SetColor(clBlue);
    C.Brush().SetStyle(vellumo::bsClear);
    C.Rectangle(0, 0, kW, kH);
    const int K = M.Scale;
    if (K != 1) {
      C.SetMapMode(MM_ANISOTROPIC);
      C.SetWindowExtEx(kW * K, kH * K, nullptr);
      C.SetViewportExtEx(kW, kH, nullptr);
    }
    // Logical units of the pixel coordinates X and Y, and of a rectangle in pixels.
    auto LX = [&](int X) { return X * K; };
    auto LY = [&](int Y) { return Y * K; };
    auto LR = [&](int L, int T, int R, int B) { return TRect{LX(L), LY(T), LX(R), LY(B)}; };
    C.Font().SetName("Liberation Sans");
    C.Font().SetHeight(-14 * K);
    C.Font().SetColor(clBlack);
    C.SetBkMode(TRANSPARENT);
    const TRect Whole = LR(0, 0, kW, kH);
    // The title: top-aligned on the picture's top edge.
    Text(C, LX(8), LY(0), TA_TOP | TA_LEFT, Whole, u"Tarragon Ledger");
    // A heading set on its base line, the font's ascent (in pixels) below the top edge.
    C.Font().SetHeight(-14);
    const int Ascent = TFontInstance::Get(C.Font().Desc())->TextMetric().tmAscent;
    C.Font().SetHeight(-14 * K);
    Text(C, LX(160), LY(Ascent), TA_BASELINE | TA_LEFT, Whole, u"Quince");
    // The first line of the document, far longer than the picture is wide.
    Text(C, LX(8), LY(40), TA_TOP | TA_LEFT, Whole,
         u"Juniper opens the first line and it runs on across the page far past the frame");
    // A line drawn without a rectangle of its own, also past the frame.
    C.SetTextAlign(TA_TOP | TA_LEFT);
    const std::u16string Loose = u"Nutmeg leads a line drawn without a rectangle far past the frame too";
    C.ExtTextOut(LX(8), LY(60), 0, nullptr, Loose.data(), int32_t(Loose.size()), nullptr);
    // A line that asks for clipping but gives no rectangle (the record holds the marker of
    // none): drawn as it is.
    const std::u16string Unbounded = u"Ginger";
    C.ExtTextOut(LX(8), LY(125), ETO_CLIPPED, nullptr, Unbounded.data(), int32_t(Unbounded.size()), nullptr);
    // Two cells of a table, each clipped to its cell, the text on its top edge.
    Text(C, LX(8), LY(90), TA_TOP | TA_LEFT, LR(8, 90, 140, 120), u"Saffron");
    Text(C, LX(144), LY(90), TA_TOP | TA_LEFT, LR(140, 90, 292, 120), u"Cardamom");
  }
  return std::string(Mf.Data().begin(), Mf.Data().end());
}

// The preview of an embedded document in a frame of W x H pixels.
std::string Object(const std::string& PictureId, const std::string& ObjectId, int W, int H) {
  const std::string Style =
      "width:" + std::to_string(W * 0.75) + "pt;height:" + std::to_string(H * 0.75) + "pt";
  return "<w:p><w:r><w:object xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
         "w:dxaOrig=\"4500\" w:dyaOrig=\"2250\"><v:shape id=\"_x0000_i1025\" "
         "type=\"#_x0000_t75\" style=\"" + Style + "\" o:ole=\"\"><v:imagedata "
         "r:id=\"" + PictureId + "\" o:title=\"\"/></v:shape><o:OLEObject Type=\"Embed\" "
         "ProgID=\"Word.Document.12\" ShapeID=\"_x0000_i1025\" DrawAspect=\"Content\" "
         "ObjectID=\"_1400000001\" r:id=\"" + ObjectId + "\"/></w:object></w:r></w:p>";
}

TDocx PreviewDocx(const TMapping& M) {
  TDocx D;
  D.Styles =
      "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" "
      "w:hAnsi=\"Liberation Serif\"/><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault>"
      "</w:docDefaults>";
  D.Parts.push_back({"rIdP", "image", "media/preview.emf", PreviewEmf(M)});
  D.Parts.push_back({"rIdO",
                     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/package",
                     "embeddings/doc1.docx", "PK"});
  D.Body = Object("rIdP", "rIdO", M.FrameW, M.FrameH) +
           "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
           "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
           "w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";
  return D;
}

class DocxObjectPreviewText : public docxtest::TDocxConvertSuite,
                              public ::testing::WithParamInterface<TMapping> {};

TEST_P(DocxObjectPreviewText, EveryClippedStringShowsAndNothingLeavesTheFrame) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  kvmexport::RegisterPDFWritingEngine();
  const std::string In = Dir / "preview.docx";
  std::ofstream(In, std::ios::binary) << PreviewDocx(GetParam()).Build();
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "preview", ""));
  const std::string Pdf = Dir / "preview.pdf";
  const std::vector<std::string> Texts = PageTexts(Pdf);
  ASSERT_EQ(Texts.size(), 1u);
  for (const char* Word : {"Tarragon", "Ledger", "Quince", "Juniper", "Nutmeg", "Ginger", "Saffron", "Cardamom"})
    EXPECT_NE(Texts[0].find(Word), std::string::npos) << Word << " is missing from:\n" << Texts[0];
  // The frame: the blue box. Just right of it, and below it, the page is white; the long
  // line is cut at the frame.
  const TRaster R = RenderPage(Pdf, 1, Dir.Path(), 96);
  ASSERT_FALSE(R.Empty());
  int L = R.Width, T = R.Height, Rt = -1, B = -1;
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0; X < R.Width; ++X) {
      const auto P = docxtest::Pixel(R, X, Y);
      if (P[2] > 180 && P[0] < 100 && P[1] < 100) {
        L = std::min(L, X), T = std::min(T, Y), Rt = std::max(Rt, X), B = std::max(B, Y);
      }
    }
  ASSERT_GT(Rt, L) << "the frame is drawn";
  EXPECT_NEAR(Rt - L, GetParam().FrameW, 4);
  EXPECT_NEAR(B - T, GetParam().FrameH, 4);
  int Ink = 0, Outside = 0;
  for (int Y = T; Y <= B; ++Y) {
    for (int X = L + 2; X < Rt - 1; ++X) {
      const auto P = docxtest::Pixel(R, X, Y);
      Ink += P[0] < 128 && P[1] < 128 && P[2] < 128;
    }
    for (int X = Rt + 2; X < R.Width; ++X) {
      const auto P = docxtest::Pixel(R, X, Y);
      Outside += P[0] < 230 || P[1] < 230 || P[2] < 230;
    }
  }
  EXPECT_GT(Ink, 300) << "the strings are drawn inside the frame";
  EXPECT_EQ(Outside, 0) << "pixels right of the frame are drawn";
  // Above the frame, between the page's top margin and the frame's top: white too.
  int Above = 0;
  for (int Y = std::max(0, T - 6); Y < T - 1; ++Y)
    for (int X = L; X <= Rt; ++X) {
      const auto P = docxtest::Pixel(R, X, Y);
      Above += P[0] < 230 || P[1] < 230 || P[2] < 230;
    }
  EXPECT_EQ(Above, 0) << "pixels above the frame are drawn";
}

INSTANTIATE_TEST_SUITE_P(Mappings, DocxObjectPreviewText,
                         ::testing::Values(TMapping{"Pixels", 1}, TMapping{"WindowViewport", 10},
                                           TMapping{"Shrunk", 1, 200, 100},
                                           TMapping{"ShrunkWindowViewport", 10, 240, 90}),
                         [](const auto& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace vellumo::kvconv
