// Layers on every road that draws a page: the page pictures of PDF to Images and Protect,
// the preview's recorded metafiles and printing leave out what the document's optional
// content turns off; a file without optional content draws as it always did; text
// extraction still reads every layer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RenderCases.h"
#include "pdf/components/kvPDFDoc.h"
#include "pdf/core/util/kvWidestrings.h"
#include "pdf/render/OptionalContentFile.h"
#include "pdf/render/raster/PDRenderPage.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafilePlayer.h"
#include "platform/rtl/CodePages.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

using namespace testsupport;
using octest::ColourAt;
using octest::RedPixels;
using rendertest::FromBitmap;

constexpr int kDpi = 144;  // the 300 x 400 page: 600 x 800 pixels

struct TRoad {
  const char* Name;
  std::function<TRaster(TkvPDFDocument&)> Draw;
};

const std::vector<TRoad>& Roads() {
  static const std::vector<TRoad> R = {
      {"page picture (PDF to Images, Protect)",
       [](TkvPDFDocument& D) {
         std::unique_ptr<TBitmap> B = D.GetBitmap(1, kDpi, kDpi, 0);
         return B ? FromBitmap(*B) : TRaster();
       }},
      {"preview metafile",
       [](TkvPDFDocument& D) {
         std::unique_ptr<TMemoryStream> S = D.GetMetaFile(1, kDpi, kDpi, 0);
         if (!S || S->GetSize() == 0) return TRaster();
         TMetafile M;
         S->SetPosition(0);
         M.LoadFromStream(*S);
         TBitmap B(600, 800, pf32bit);
         PlayMetafile(M, B.Canvas(), TRect{0, 0, 600, 800});
         return FromBitmap(B);
       }},
      {"printing",
       [](TkvPDFDocument& D) {
         TBitmap B;
         TkvRenderOptions O;
         O.RenderAnnots = true;
         return kvRenderPageToBitmap(*D.GetPDDocument(), 1, kDpi, kDpi, B, O) ? FromBitmap(B)
                                                                              : TRaster();
       }},
  };
  return R;
}

// Every road draws the squares that show and leaves out the red ones; a file without
// optional content draws as it always did; text extraction still reads every layer.
TEST(OptionalContent, EveryDrawingRoadLeavesOutTheLayersTurnedOff) {
  TTempDir Dir;
  const std::string File = Dir / "layers.pdf";
  octest::WriteLayeredFile(File);
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(File, ""));
  for (const TRoad& R : Roads()) {
    SCOPED_TRACE(R.Name);
    const TRaster Page = R.Draw(Doc);
    ASSERT_EQ(Page.Width, 600);
    ASSERT_EQ(Page.Height, 800);
    EXPECT_EQ(RedPixels(Page), 0);
    for (const octest::TOCSquare& Q : octest::Squares()) {
      SCOPED_TRACE(Q.What);
      bool White = false;
      const octest::TOCColour C = ColourAt(Page, kDpi, Q.X + 20, Q.Y + 20, White);
      if (Q.Colour == octest::ocHidden) {
        EXPECT_TRUE(White);
      } else {
        EXPECT_FALSE(White);
        EXPECT_EQ(C, Q.Colour);
      }
    }
  }

  // Without /OCProperties the marks hide nothing: the page draws pixel for pixel as the
  // same content without any marks, every red square included.
  const std::string Marked = Dir / "marked.pdf", Plain = Dir / "plain.pdf";
  octest::WriteLayeredFile(Marked, false, true);
  octest::WriteLayeredFile(Plain, false, false);
  TkvPDFDocument A, B;
  ASSERT_TRUE(A.LoadFromFile(Marked, ""));
  ASSERT_TRUE(B.LoadFromFile(Plain, ""));
  for (const TRoad& R : Roads()) {
    SCOPED_TRACE(std::string("no optional content: ") + R.Name);
    const TRaster PA = R.Draw(A), PB = R.Draw(B);
    ASSERT_FALSE(PA.Empty());
    EXPECT_EQ(PA.Rgb, PB.Rgb);
    for (const octest::TOCSquare& Q : octest::Squares()) {
      bool White = false;
      ColourAt(PA, kDpi, Q.X + 20, Q.Y + 20, White);
      EXPECT_FALSE(White) << Q.What;
    }
    EXPECT_GT(RedPixels(PA), 1000);
  }

  // Text extraction is no drawing road: the hidden layer's text is still read.
  std::unique_ptr<TkvWideStringList> L = Doc.ExtractTextFromPage(1, false);
  ASSERT_TRUE(L);
  std::u16string All;
  for (int32_t I = 0; I < L->GetCount(); ++I) All += L->Get(I);
  EXPECT_NE(WideToUtf8(All).find("Text on the hidden layer"), std::string::npos) << WideToUtf8(All);
}

}  // namespace
}  // namespace vellumo

namespace vellumo {
namespace {

// Membership dictionaries that never trust the file: a visibility expression naming one
// array twice at each of 30 levels (2^30 paths), and one that names itself. The page is
// drawn, the content outside them too.
TEST(OptionalContent, HostileVisibilityExpressionsEndQuickly) {
  std::vector<std::string> O = {
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >> "
      ">>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R /Resources << "
      "/Properties << /Deep 6 0 R /Loop 7 0 R >> >> >>",
      "",
      "<< /Type /OCG /Name (Off) >>",
      "<< /Type /OCMD /VE 8 0 R >>",
      "<< /Type /OCMD /VE 38 0 R >>"};
  for (int I = 8; I < 38; ++I)
    O.push_back("[/Or " + std::to_string(I + 1) + " 0 R " + std::to_string(I + 1) + " 0 R]");
  O.push_back("[/Not 38 0 R 5 0 R]");  // object 38 names itself
  const std::string C =
      "/OC /Deep BDC 0 0 1 rg 20 300 40 40 re f EMC /OC /Loop BDC 0 0 1 rg 80 300 40 40 re f "
      "EMC 0 g 20 40 40 40 re f";
  O[3] = "<< /Length " + std::to_string(C.size()) + " >>\nstream\n" + C + "\nendstream";
  TTempDir Dir;
  const std::string File = Dir / "hostile.pdf";
  const std::string Pdf = BuildPdf(O);
  WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(File, ""));
  const TRaster Page = Roads()[0].Draw(Doc);
  ASSERT_EQ(Page.Width, 600);
  bool White = true;
  EXPECT_EQ(ColourAt(Page, kDpi, 40, 60, White), octest::ocBlack);
  EXPECT_FALSE(White);
}

}  // namespace
}  // namespace vellumo
