// Hostile pages end cleanly with bounded work: forms that draw themselves or
// each other, fan-out of forms, images whose size promises more than their
// data, truncated and damaged content streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/page/device/PDExportDevice.h"
#include "pdf/text/PDFont.h"
#include "pdf/page/xobject/PDImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

// Runs every form and decodes every image it is given.
class TGreedyDevice : public TkvPDExportDevice {
 public:
  explicit TGreedyDevice(TkvPDDocIntf* Doc) : FDoc(Doc) {
    SetFontFactory(kvTextFontFactory);
    FInterpretType3Chars = true;
  }
  int Forms = 0, Images = 0, Strokes = 0;
  std::vector<std::pair<int, int>> Sizes;
  void DrawFormXObject(TkvPDState* S, TkvPDForm* F) override {
    ++Forms;
    FCurrentDrawingIsSMask = false;
    kvRunFormXObject(this, S, F, FDoc);
  }
  void DrawImage(TkvPDState* S, TkvPDImage* I) override {
    ++Images;
    I->SetState(S);
    TBitmap B;
    I->SaveToBitmap(B);
    Sizes.push_back({B.GetWidth(), B.GetHeight()});
    TMemoryStream M;
    I->SaveToStream(M);
    TkvOutFormat F;
    TMemoryStream J;
    I->SaveToStream(J, true, F);
  }
  void Stroke(TkvPDState*) override { ++Strokes; }

 private:
  TkvPDDocIntf* FDoc;
};

std::string Stream(const std::string& Dict, const std::string& Data) {
  return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
         "\nendstream";
}

struct TResult {
  int Forms = 0, Images = 0, Strokes = 0;
  std::vector<std::pair<int, int>> Sizes;
};

// A page whose content is Content, with XObjects F1 (object 5), F2 (6), Im1 (7).
TResult RunPage(const std::string& Content, const std::string& F1, const std::string& F2,
                      const std::string& Im1) {
  const std::string Pdf = ts::BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources 8 0 R >>",
       Stream("", Content),
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources 8 0 R", F1),
       Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources 8 0 R", F2), Im1,
       "<< /XObject << /F1 5 0 R /F2 6 0 R /Im1 7 0 R >> /Font << /T3 9 0 R >> >>",
       // A Type 3 font whose glyph shows text in the same font.
       "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1] "
       "/FirstChar 65 /Widths [500] /Encoding << /Differences [65 /a] >> /CharProcs << /a 10 0 R "
       ">> /Resources 8 0 R >>",
       Stream("", "500 0 d0 BT /T3 10 Tf (AA) Tj ET 0 0 m 1 1 l S")});
  auto* M = new TMemoryStream(std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  TkvPDDocument Doc;
  Doc.LoadDocument(M, false, true);
  TGreedyDevice Dev(Doc.GetPage(1)->GetParentDoc());
  kvDisplayPage(Doc, 1, &Dev, 72, 72);
  return {Dev.Forms, Dev.Images, Dev.Strokes, Dev.Sizes};
}

const std::string SmallImage =
    Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
           "/BitsPerComponent 8",
           "ABCD");

TEST(HostileContentTest, FormsThatDrawThemselvesEnd) {
  // A form drawing itself: run once (it is on the stack when it asks again).
  auto Self = RunPage("/F1 Do 0 0 m 1 1 l S", "/F1 Do 0 0 m 1 1 l S", "", SmallImage);
  EXPECT_EQ(Self.Strokes, 2);
  // Two forms drawing each other, each twice: the chain stops at the first
  // repetition of a form already running.
  auto Mutual = RunPage("/F1 Do", "/F2 Do /F2 Do", "/F1 Do /F1 Do 0 0 m 1 1 l S", SmallImage);
  EXPECT_EQ(Mutual.Strokes, 2);
  EXPECT_LE(Mutual.Forms, 8);
  // A Type 3 glyph that shows its own font: the inner glyphs are not run
  // again while the procedure is running.
  auto Glyphs = RunPage("BT /T3 10 Tf (AA) Tj ET", "", "", SmallImage);
  EXPECT_EQ(Glyphs.Strokes, 2);
}

TEST(HostileContentTest, FanOutOfFormsIsBounded) {
  // Every level draws the next 20 times (page: F1, F1: F2, F2: Im1): the work
  // is the product of the counts and finishes.
  auto Times = [](const char* Op) {
    std::string S;
    for (int I = 0; I < 20; ++I) S += Op;
    return S;
  };
  auto D = RunPage(Times("/F1 Do "), Times("/F2 Do "), Times("/Im1 Do "), SmallImage);
  EXPECT_EQ(D.Images, 20 * 20 * 20);
}

TEST(HostileContentTest, ImagesLargerThanTheirDataDecodeBounded) {
  struct TCase {
    const char* Dict;
    int W, H;
  } Cases[] = {
      // 300 × 200 pixels promised, four bytes given: the rest reads as white.
      {"/Width 300 /Height 200 /ColorSpace /DeviceRGB /BitsPerComponent 8", 300, 200},
      // Too many pixels to decode at all: an empty picture, no allocation.
      {"/Width 100000 /Height 100000 /ColorSpace /DeviceRGB /BitsPerComponent 8", 0, 0},
      {"/Width -5 /Height 7 /ColorSpace /DeviceGray /BitsPerComponent 8", 0, 0},
      {"/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 7", 4, 4},
      {"/Width 4 /Height 4 /ColorSpace [/Indexed /DeviceRGB 300 <00>] /BitsPerComponent 8", 4, 4},
      {"/Width 4 /Height 4 /BitsPerComponent 1 /ImageMask true /Decode [1 0 0 1]", 4, 4},
      {"/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 7 0 R", 4, 4},
      {"/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", 8, 8},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Dict);
    auto D = RunPage("/Im1 Do", "", "", Stream("/Type /XObject /Subtype /Image " +
                                                   std::string(C.Dict), "\x01\x02\x03\x04"));
    ASSERT_EQ(D.Sizes.size(), 1u);
    // The decoded size is the image's (or nothing), never more.
    EXPECT_LE(D.Sizes[0].first, std::max(C.W, 4));
    EXPECT_LE(D.Sizes[0].second, std::max(C.H, 4));
  }
}

TEST(HostileContentTest, TruncatedAndDamagedContentEndsThePageOnly) {
  const std::string Cases[] = {
      "0 0 m 100 100 l S q 1 0 0 1 5 5 cm BT /F1 12 Tf (unterminated",
      "0 0 m 100 100 l S BI /W 4 /H 4 /BPC 8 /CS /G /F /Fl ID \x78\x9c\x01",
      "0 0 m 100 100 l S /Im1 Do << /A [1 2 (x) ] /B",
      "0 0 m 100 100 l S \x00\xff\xfe garbage ] ] } { >> 1e999999 -- cm",
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C);
    auto D = RunPage(C, "", "", SmallImage);
    EXPECT_EQ(D.Strokes, 1);  // what came before the damage is drawn
  }
  // A Flate content stream cut in the middle decodes what it can.
  const std::string Pdf = ts::BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
       Stream("/Filter /FlateDecode", std::string("\x78\x9c\x2b\x54\x30\x50", 6))});
  auto* M = new TMemoryStream(std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  TkvPDDocument Doc;
  Doc.LoadDocument(M, false, true);
  TGreedyDevice Dev(Doc.GetPage(1)->GetParentDoc());
  EXPECT_TRUE(kvDisplayPage(Doc, 1, &Dev, 72, 72));
}

}  // namespace
}  // namespace vellumo
