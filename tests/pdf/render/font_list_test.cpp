// The installed-font map of the rasteriser is asked for only when a page has a font without
// a program whose face is not one of the standard fourteen: pages of pictures, shapes and
// standard faces never list the installed families (which loads fontconfig's caches).
#include <gtest/gtest.h>

#include "RenderCases.h"

using namespace vellumo;
using namespace vellumo::rendertest;

namespace {

int Asked = 0;

const TkvFontNameMap& CountingList() {
  ++Asked;
  static const TkvFontNameMap Map = {{"OwnFace", "DejaVu Sans"}};
  return Map;
}

// Renders the one-page PDF at 72 dpi with the counting map; the dark pixels in the raster.
int DarkPixels(const std::string& Pdf) {
  const std::string File =
      ProcessTempPath("fontlist-" + std::to_string(std::hash<std::string>()(Pdf)) + ".pdf");
  WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  TBitmap B;
  TkvRenderOptions O;
  O.FontListSource = &CountingList;
  if (!kvRenderPageToBitmap(Doc, 1, 72, 72, B, O)) return -1;
  const TRaster R = FromBitmap(B);
  int Dark = 0;
  for (size_t I = 0; I + 2 < R.Rgb.size(); I += 3) Dark += R.Rgb[I] + R.Rgb[I + 1] + R.Rgb[I + 2] < 300;
  return Dark;
}

TEST(RenderFontList, AskedOnlyForAFaceOutsideTheStandardOnes) {
  const std::string Text = "BT /F1 40 Tf 20 80 Td (Hello) Tj ET";
  struct TCase {
    const char* Name;
    std::string Pdf;
    int Asked;
  } Cases[] = {
      {"shapes", OnePage("0 0 0 rg 20 20 100 100 re f", "<< >>"), 0},
      {"standard face",
       OnePage(Text, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"),
       0},
      {"installed face",
       OnePage(Text, "<< /Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /OwnFace "
                     "/FirstChar 32 /LastChar 126 /Encoding /WinAnsiEncoding >> >> >>"),
       1},
  };
  for (const TCase& C : Cases) {
    Asked = 0;
    EXPECT_GT(DarkPixels(C.Pdf), 50) << C.Name;  // the page is drawn
    EXPECT_EQ(Asked, C.Asked) << C.Name;
  }
}

}  // namespace
