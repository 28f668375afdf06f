// The size RTF pictures of shapes are drawn at, on both roads an RTF file takes to PDF: the
// Word converter's RTF reader (a capital ".RTF") and the rich-text engine (".rtf"). A shape's
// picture (its "pib" property) fills the shape's box (\shpleft to \shpright, \shptop to
// \shpbottom); where the shape gives none, the picture's goal size (\picwgoal, \pichgoal)
// scaled by its own \picscalex and \picscaley. A picture's scale is its own: a scale of the
// 32-bit range, a shape at the end of the range in a table cell, and a metafile picture after
// them end cleanly, every picture at its size, and a picture scaled by the range in a cell at
// most 120 inches high; a PNG keeps its alpha. The pictures are flat colours, measured on the
// page rendered at 144 dpi (two pixels a point), inside and just outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/rtf/kvmRTFDocument.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "support/PageRender.h"
#include "support/ShapeFieldPictures.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;
using namespace testsupport::shapefield;

class RtfShapePictureSizes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TkvHigherRegistrations Higher;
    Higher.RTFDocument = RegisterRTFReaderDocument;
    RegisterFrameworkDocuments(Higher);
    if (!DocumentFramework().LookupDocument("x.rtf"))
      RegisterRTFReaderDocument(DocumentFramework());
  }
  TTempDir Dir;
};

// An old-style metafile (no placeable header) filling its 100 x 100 window with one colour
// (0x00BBGGRR), without an outline.
std::string FlatMetafile(uint32_t ColorRef) {
  std::string Body;
  auto Word = [](std::string& S, uint32_t V) {
    S += char(V & 0xFF);
    S += char(V >> 8 & 0xFF);
  };
  auto Record = [&](uint16_t Function, std::vector<uint16_t> Params) {
    const uint32_t Size = 3 + uint32_t(Params.size());
    Word(Body, Size & 0xFFFF);
    Word(Body, Size >> 16);
    Word(Body, Function);
    for (uint16_t P : Params) Word(Body, P);
  };
  Record(0x0103, {8});                                                            // SetMapMode
  Record(0x020B, {0, 0});                                                         // SetWindowOrg
  Record(0x020C, {100, 100});                                                     // SetWindowExt
  Record(0x02FA, {5, 0, 0, 0, 0});                                                // a null pen
  Record(0x012D, {0});                                                            // SelectObject
  Record(0x02FC, {0, uint16_t(ColorRef & 0xFFFF), uint16_t(ColorRef >> 16), 0});  // brush
  Record(0x012D, {1});
  Record(0x041B, {101, 101, 0, 0});  // Rectangle: bottom, right, top, left
  Record(0x0000, {});
  std::string Head;
  const uint32_t Words = uint32_t(18 + Body.size()) / 2;
  Word(Head, 1);      // in memory
  Word(Head, 9);      // header words
  Word(Head, 0x300);  // version
  Word(Head, Words & 0xFFFF);
  Word(Head, Words >> 16);
  Word(Head, 2);  // objects
  Word(Head, 8);  // largest record (words)
  Word(Head, 0);
  Word(Head, 0);  // members
  return Head + Body;
}

std::string Doc(const std::string& Body) {
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 One.\\par " + Body +
         "\\par Last.\\par}";
}

struct TCase {
  const char* Name;
  std::string Rtf;
  std::vector<TSizedPicture> Pictures;
};

std::vector<TCase> Cases() {
  const TColor Red(0x0000FF), Green(0x00FF00), Blue(0xFF0000);
  return {
      // The shape's box wins over the picture's goal size and scale; without a box the goal
      // size is scaled.
      {"box-or-goal", SizedDocument(), SizedPictures()},
      // A scale of 2^31 - 1 on a shape's picture, then a metafile in a SHAPE field's shape,
      // then a plain picture: each at its own size.
      {"scale-of-the-range",
       Doc(PictureShape(
               "\\shpleft0\\shptop0\\shpright1440\\shpbottom1080",
               PictWith(Red, false,
                        "\\picscalex2147483647\\picscaley2147483647\\picwgoal600\\pichgoal450"),
               1) +
           "\\par Two.\\par " +
           InShapeField(PictureShape(
               "\\shpleft0\\shptop0\\shpright2880\\shpbottom1440",
               "{\\pict\\wmetafile8\\picw2540\\pich2540 " + HexOf(FlatMetafile(0xFF0000)) + "}")) +
           "\\par Three.\\par " + PictWith(Green, false, "\\picwgoal1200\\pichgoal900")),
       {{flRed, 72, 54}, {flBlue, 144, 72}, {flGreen, 60, 45}}},
      // A SHAPE field's shape at the end of the range, in a table cell: the line places it.
      {"cell-at-the-range",
       Doc("\\trowd\\cellx4000\\cellx8000\\pard\\intbl One\\cell\\pard\\intbl " +
           InShapeField(
               PictureShape("\\shpleft0\\shptop2147483647\\shpright2880\\shpbottom2147483647",
                            PictWith(Red, false, "\\picwgoal1200\\pichgoal900"))) +
           "\\cell\\row\\pard After."),
       {{flRed, 144, 45}}},
  };
}

void CheckPictures(const TCase& C, const std::string& Pdf, const std::string& Scratch) {
  ASSERT_EQ(PdfPageCount(Pdf), 1);
  const TRaster Page = RenderPage(Pdf, 1, Scratch, 144);
  ASSERT_FALSE(Page.Empty());
  auto Pixel = [&](int x, int y, int& R, int& G, int& B) {
    const uint8_t* P = &Page.Rgb[(size_t(y) * Page.Width + x) * 3];
    R = P[0];
    G = P[1];
    B = P[2];
  };
  for (const TSizedPicture& P : C.Pictures) {
    SCOPED_TRACE(P.Colour);
    const TColourBox Box = FindColour(Page.Width, Page.Height, P.Colour, Pixel);
    ASSERT_GT(Box.Count, 0) << "the picture is missing";
    // Within a point (two pixels) of its size, one solid box with nothing of it beside.
    EXPECT_NEAR(Box.Width(), 2 * P.WidthPt, 2);
    EXPECT_NEAR(Box.Height(), 2 * P.HeightPt, 2);
    EXPECT_GE(Box.Count, long(Box.Width()) * Box.Height() * 95 / 100);
    EXPECT_EQ(Box.Outside, 0);
  }
}

// A SHAPE field's picture in a table cell, its shape at the end of the range without a
// height and its own scale 2^31 - 1: the picture keeps the shape's width and a height of at
// most 120 inches (cut at the page), and the text around it stays.
std::string ScaledInCell() {
  return Doc(
      "\\trowd\\cellx4000\\cellx8000\\pard\\intbl One\\cell\\pard\\intbl " +
      InShapeField(PictureShape(
          "\\shpleft0\\shptop2147483647\\shpright2880\\shpbottom2147483647",
          PictWith(TColor(0x0000FF), false,
                   "\\picscalex2147483647\\picscaley2147483647\\picwgoal1200\\pichgoal900"))) +
      "\\cell\\row\\pard After.");
}

void CheckScaledInCell(const std::string& Pdf, const std::string& Scratch) {
  const std::string Text = Capture(Tool("pdftotext") + " " + Quote(Pdf) + " -");
  for (const char* W : {"One.", "After.", "Last."})
    EXPECT_NE(Text.find(W), std::string::npos) << W << " in " << Text;
  // Each placement of the 40 x 30 pixel picture: pixels per inch across and down.
  std::istringstream List(Capture(Tool("pdfimages") + " -list " + Quote(Pdf)));
  int Placed = 0, RedPage = 0;
  for (std::string Line; std::getline(List, Line);) {
    std::istringstream L(Line);
    std::vector<std::string> F;
    for (std::string W; L >> W;) F.push_back(W);
    if (F.size() < 14 || !std::isdigit(static_cast<unsigned char>(F[0][0]))) continue;
    ++Placed;
    RedPage = std::stoi(F[0]);
    EXPECT_NEAR(kPicW / std::stod(F[12]) * 72, 144, 1) << Line;
    EXPECT_LE(kPicH / std::stod(F[13]), 120.5) << Line;  // inches down
  }
  ASSERT_EQ(Placed, 1);
  const TRaster Page = RenderPage(Pdf, RedPage, Scratch, 144);
  ASSERT_FALSE(Page.Empty());
  const TColourBox Box =
      FindColour(Page.Width, Page.Height, flRed, [&](int x, int y, int& R, int& G, int& B) {
        const uint8_t* P = &Page.Rgb[(size_t(y) * Page.Width + x) * 3];
        R = P[0];
        G = P[1];
        B = P[2];
      });
  ASSERT_GT(Box.Count, 0) << "the picture is missing";
  EXPECT_NEAR(Box.Width(), 2 * 144, 2);
}

TEST_F(RtfShapePictureSizes, ScaleOfTheRangeInACellStaysBoundedOnBothRoads) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdfimages") || !HaveTool("pdftotext"))
    GTEST_SKIP() << "poppler-utils missing";
  {
    SCOPED_TRACE("Word converter");
    const std::string In = Dir / "scaled.RTF";
    std::ofstream(In, std::ios::binary) << ScaledInCell();
    TkvDocumentConverter Conv;
    ASSERT_TRUE(Conv.ConvertToFile(In, ".pdf", Dir.Path(), "w-scaled", "").has_value());
    CheckScaledInCell(Dir / "w-scaled.pdf", Dir.Path());
  }
  {
    SCOPED_TRACE("rich text");
    const std::string In = Dir / "scaled.rtf";
    std::ofstream(In, std::ios::binary) << ScaledInCell();
    ASSERT_EQ(app::ConvertRtfToPdf(In, Dir / "q-scaled"), "");
    CheckScaledInCell(Dir / "q-scaled.pdf", Dir.Path());
  }
}

// A SHAPE field whose picture is a half-transparent red PNG, in a box of 144 x 72 points.
std::string HalfClearPicture() {
  TBitmap B(kPicW, kPicH, pf32bit);
  for (int Y = 0; Y < kPicH; ++Y) {
    uint8_t* Row = B.ScanLine(Y);
    for (int X = 0; X < kPicW; ++X) {
      Row[X * 4] = 0;        // blue
      Row[X * 4 + 1] = 0;    // green
      Row[X * 4 + 2] = 255;  // red
      Row[X * 4 + 3] = 128;  // half clear
    }
  }
  TPngImage Png;
  Png.AssignWithAlpha(B);
  TMemoryStream S;
  Png.SaveToStream(S);
  return Doc(InShapeField(
      PictureShape("\\shpleft0\\shptop0\\shpright2880\\shpbottom1440",
                   "{\\pict\\picw40\\pich30\\pngblip " + HexOf(S.DataString()) + "}")));
}

// The picture keeps its alpha: over the white page it shows as the blend, at its box's size.
// The Word converter's PDF holds the picture with a soft mask (SoftMask); the rich-text road
// blends a picture over what lies behind it before it prints.
void CheckHalfClear(const std::string& Pdf, const std::string& Scratch, bool SoftMask) {
  if (SoftMask) {
    const std::string List = Capture(Tool("pdfimages") + " -list " + Quote(Pdf));
    EXPECT_NE(List.find(" smask "), std::string::npos) << List;
  }
  const TRaster Page = RenderPage(Pdf, 1, Scratch, 144);
  ASSERT_FALSE(Page.Empty());
  int Left = Page.Width, Right = -1, Top = Page.Height, Bottom = -1;
  for (int y = 0; y < Page.Height; ++y)
    for (int x = 0; x < Page.Width; ++x) {
      const uint8_t* P = &Page.Rgb[(size_t(y) * Page.Width + x) * 3];
      if (P[0] > 230 && P[1] > 100 && P[1] < 155 && P[2] > 100 && P[2] < 155) {
        Left = std::min(Left, x);
        Right = std::max(Right, x);
        Top = std::min(Top, y);
        Bottom = std::max(Bottom, y);
      }
    }
  ASSERT_GE(Right, Left) << "the blend is missing";
  EXPECT_NEAR(Right - Left + 1, 2 * 144, 2);
  EXPECT_NEAR(Bottom - Top + 1, 2 * 72, 2);
}

TEST_F(RtfShapePictureSizes, PngKeepsItsAlpha) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdfimages")) GTEST_SKIP() << "poppler-utils missing";
  {
    SCOPED_TRACE("Word converter");
    const std::string In = Dir / "clear.RTF";
    std::ofstream(In, std::ios::binary) << HalfClearPicture();
    TkvDocumentConverter Conv;
    ASSERT_TRUE(Conv.ConvertToFile(In, ".pdf", Dir.Path(), "w-clear", "").has_value());
    CheckHalfClear(Dir / "w-clear.pdf", Dir.Path(), true);
  }
  {
    SCOPED_TRACE("rich text");
    const std::string In = Dir / "clear.rtf";
    std::ofstream(In, std::ios::binary) << HalfClearPicture();
    ASSERT_EQ(app::ConvertRtfToPdf(In, Dir / "q-clear"), "");
    CheckHalfClear(Dir / "q-clear.pdf", Dir.Path(), false);
  }
}

TEST_F(RtfShapePictureSizes, WordConverterRoadDrawsEachPictureAtItsSize) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  for (const TCase& C : Cases()) {
    SCOPED_TRACE(C.Name);
    const std::string In = Dir / (std::string(C.Name) + ".RTF");
    std::ofstream(In, std::ios::binary) << C.Rtf;
    TkvDocumentConverter Conv;
    ASSERT_TRUE(
        Conv.ConvertToFile(In, ".pdf", Dir.Path(), std::string("w-") + C.Name, "").has_value());
    CheckPictures(C, Dir / ("w-" + std::string(C.Name) + ".pdf"), Dir.Path());
  }
}

TEST_F(RtfShapePictureSizes, RichTextRoadDrawsEachPictureAtItsSize) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  for (const TCase& C : Cases()) {
    SCOPED_TRACE(C.Name);
    const std::string In = Dir / (std::string(C.Name) + ".rtf");
    std::ofstream(In, std::ios::binary) << C.Rtf;
    ASSERT_EQ(app::ConvertRtfToPdf(In, Dir / ("q-" + std::string(C.Name))), "");
    CheckPictures(C, Dir / ("q-" + std::string(C.Name) + ".pdf"), Dir.Path());
  }
}

}  // namespace
}  // namespace vellumo::kvconv
