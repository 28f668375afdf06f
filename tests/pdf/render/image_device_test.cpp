// The page rasteriser's own rules, checked by pixels of small hand-made pages: dash
// conversion, the metafile road against the direct road, soft-mask composition, form
// bounding boxes, text clipping, JPEG 2000 images with soft masks, pattern tiles, shading
// colours, what is skipped and reported, and damaged content.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "RenderCases.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/render/JPXBitmap.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafilePlayer.h"
#include "platform/rtl/Classes.h"

using namespace vellumo;
using namespace vellumo::rendertest;

namespace {

// Renders a one-page PDF at Dpi and returns the raster (and what was skipped).
TRaster Render(const std::string& Pdf, double Dpi = 72,
               std::vector<std::string>* Skipped = nullptr) {
  const std::string File =
      ProcessTempPath("device-" + std::to_string(std::hash<std::string>()(Pdf)) + ".pdf");
  WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  TBitmap B;
  TkvRenderOptions O;
  O.Skipped = Skipped;
  if (!kvRenderPageToBitmap(Doc, 1, Dpi, Dpi, B, O)) return TRaster();
  return FromBitmap(B);
}

// The colour at (X, Y) in PDF units from the bottom left of a 72-dpi raster of a 200 x 200 page.
uint32_t At(const TRaster& R, int X, int Y) {
  const int Row = R.Height - 1 - Y;
  if (X < 0 || Row < 0 || X >= R.Width || Row >= R.Height) return 0xFFFFFFFF;
  const uint8_t* P = &R.Rgb[(size_t(Row) * R.Width + X) * 3];
  return uint32_t(P[0]) << 16 | uint32_t(P[1]) << 8 | P[2];
}

bool Near(uint32_t A, uint32_t B) {
  const int Slack = 24;
  for (int S = 0; S < 24; S += 8)
    if (std::abs(int((A >> S) & 0xFF) - int((B >> S) & 0xFF)) > Slack) return false;
  return true;
}

// Plays Mf onto Played, painted white first, as the preview pane shows a recorded page.
TPlayResult PlayOnWhite(const TMetafile& Mf, TBitmap& Played) {
  TGPGraphics G(Played);
  TGPSolidBrush White(MakeColor(255, 255, 255));
  G.FillRectangle(White, 0, 0, float(Played.GetWidth()), float(Played.GetHeight()));
  return PlayMetafile(Mf, G, 0.0f, 0.0f);
}

#define EXPECT_COLOUR(R, X, Y, C) \
  EXPECT_PRED2(Near, At(R, X, Y), C) << "at (" << X << ", " << Y << "): " << std::hex << At(R, X, Y)

TEST(ImageDeviceDash, ConvertsToPenWidths) {
  struct TRow {
    std::vector<float> Dash;
    double Phase, Width;
    std::vector<float> Pattern;
    float Offset;
  };
  const TRow Rows[] = {
      {{0, 2}, 0, 4, {0.1f, 0.5f}, 0},  // a zero length becomes 0.1
      {{3}, 0, 1, {3, 3}, 0},           // an odd count repeats
      {{6, 3}, 3, 3, {2, 1}, 1},        // lengths and phase in line widths
      {{4, 2}, 0, 0, {4, 2}, 0},        // width 0 counts as 1
      {{}, 0, 2, {}, 0},                // no dash: solid
      {{0, 0}, 0, 1, {}, 0},            // nothing but zeros: solid
      {{1, 2, 3}, 1.5, 0.5, {2, 4, 6, 2, 4, 6}, 3},
  };
  for (const TRow& R : Rows) {
    std::vector<float> P;
    float Off = -1;
    TkvPDImageDevice::ConvertDash(R.Dash, int32_t(R.Dash.size()), R.Phase, R.Width, P, Off);
    ASSERT_EQ(P.size(), R.Pattern.size());
    for (size_t I = 0; I < P.size(); ++I) EXPECT_NEAR(P[I], R.Pattern[I], 1e-6);
    EXPECT_NEAR(Off, R.Offset, 1e-6);
  }
}

TEST(ImageDeviceMatrix, FlipAndPathCorner) {
  float E[6];
  TkvPDImageDevice::FlipMatrix(TGPMatrix(1, 2, 3, 4, 5, 6)).GetElements(E);
  EXPECT_EQ(E[0], 1);
  EXPECT_EQ(E[1], -2);
  EXPECT_EQ(E[2], -3);
  EXPECT_EQ(E[3], 4);
  EXPECT_EQ(E[4], 5);
  EXPECT_EQ(E[5], -6);
  TGPGraphicsPath P;
  P.AddLine(10, -5, 30, 7);
  P.AddLine(30, 7, -2, 3);
  const TGPPointF C = TkvPDImageDevice::GetPathMinXMaxY(P);
  EXPECT_EQ(C.X, -2);
  EXPECT_EQ(C.Y, 7);
}

// A page drawn straight and the same page recorded as EMF+ and played back agree.
TEST(ImageDeviceMetafile, PlaybackEqualsDirectDrawing) {
  const std::string Pages[] = {
      OnePage("1 0 0 RG 6 w 1 J 20 20 m 180 150 l S 0 0 1 rg 40 100 60 50 re f"
              " q 100 20 80 80 re W n 0 1 0 rg 0 0 200 200 re f Q"
              " BT /F1 24 Tf 2 Tr 0.5 w 20 170 Td (Metafile) Tj ET",
              "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"),
      OnePage(
          "q /Half gs 1 0 0 rg 20 20 100 100 re f Q /Pattern cs /P1 scn 100 100 90 90 re f",
          "<< /ExtGState << /Half << /ca 0.5 >> >> /Pattern << /P1 5 0 R >> >>",
          {Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10",
                  "0 0 1 rg 0 0 5 5 re f")}),
      // A soft mask from an axial shading, a radial shading and an image.
      OnePage(
          "q /M gs 0 0 1 rg 0 0 200 100 re f Q q 0 100 100 100 re W n /R sh Q"
          " q 80 0 0 80 110 110 cm /Im Do Q q /H gs 60 0 0 60 130 20 cm /Im Do Q",
          "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> /H << /ca 0.5 >> >>"
          " /Shading << /R << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 150 0 50 150 50]"
          " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.5 0] /N 1 >> >> >>"
          " /XObject << /Im 6 0 R >> >>",
          {Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>"
                  " /Resources << /Shading << /A << /ShadingType 2 /ColorSpace /DeviceGray"
                  " /Coords [0 0 200 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] "
                  "/N 1 >> >> >> >>",
                  "/A sh"),
           Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                  "/BitsPerComponent 8",
                  std::string("\xff\0\0\0\xff\0\0\0\xff\xff\xff\0", 12))}),
  };
  for (const std::string& Pdf : Pages) {
    const std::string File =
        ProcessTempPath("mf-" + std::to_string(std::hash<std::string>()(Pdf)) + ".pdf");
    WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
    TkvPDDocument Doc;
    Doc.LoadDocument(File);
    for (const bool Dual : {false, true}) {
      TBitmap Direct;
      ASSERT_TRUE(kvRenderPageToBitmap(Doc, 1, 100, 100, Direct));
      TMetafile Mf;
      ASSERT_TRUE(kvRenderPageToMetafile(Doc, 1, 100, 100, Mf, Dual));
      EXPECT_EQ(Mf.GetWidth(), Direct.GetWidth());
      EXPECT_EQ(Mf.GetHeight(), Direct.GetHeight());
      EXPECT_TRUE(Mf.Header().EmfPlus);
      TBitmap Played(Direct.GetWidth(), Direct.GetHeight(), pf32bit);
      EXPECT_EQ(PlayOnWhite(Mf, Played).Skipped, 0u);
      const TRaster A = FromBitmap(Direct), B = FromBitmap(Played);
      EXPECT_GE(Psnr(A, B), 35.0) << (Dual ? "dual" : "EMF+ only");
      EXPECT_LE(DifferingFraction(A, B, 0, 48), 0.002);
    }
  }
}

// A page of scan bands (each 2,000 samples wide and 16 rows high, drawn 200 pixels wide and
// 1.6 high at 72 dpi), as printer-ready and scanner files cut their pages: recorded, each
// band holds the pixels it covers, not its rows (the dual file holds each band twice, as
// its EMF+ picture and as the GDI stand-in, both compressed: together under what 4 rows a
// band would take), and played back it shows what the direct road draws.
TEST(ImageDeviceMetafile, ScanBandsAreRecordedAtTheSizeTheyAreDrawn) {
  constexpr int kBands = 40, kW = 2000, kH = 16;
  std::string Content, XObjects;
  std::vector<std::string> Extra;
  for (int B = 0; B < kBands; ++B) {
    std::string Samples;
    for (int Y = 0; Y < kH; ++Y)
      for (int X = 0; X < kW; ++X) {
        Samples += char(X * 255 / (kW - 1));
        Samples += char((B * kH + Y) * 255 / (kBands * kH - 1));
        Samples += char(128);
      }
    Extra.push_back(
        Stream("/Type /XObject /Subtype /Image /Width 2000 /Height 16 "
               "/ColorSpace /DeviceRGB /BitsPerComponent 8",
               Samples));
    XObjects += " /B" + std::to_string(B) + " " + std::to_string(5 + B) + " 0 R";
    Content += "q 200 0 0 1.6 0 " + std::to_string(64 - 1.6 * (B + 1)) + " cm /B" +
               std::to_string(B) + " Do Q ";
  }
  const std::string Pdf =
      OnePage(Content, "<< /XObject <<" + XObjects + " >> >>", Extra, "[0 0 200 64]");
  const std::string File = ProcessTempPath("mf-bands.pdf");
  WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  TBitmap Direct;
  ASSERT_TRUE(kvRenderPageToBitmap(Doc, 1, 72, 72, Direct));
  TMemoryStream Out;
  Out.WriteString("lead");  // the metafile is written where the stream stands
  ASSERT_TRUE(kvRenderPageToMetafileStream(Doc, 1, 72, 72, Out, true));
  EXPECT_LT(Out.GetSize(), int64_t(kBands) * 200 * 4 * 3);
  Out.SetPosition(4);
  TMetafile Mf;
  Mf.LoadFromStream(Out);
  EXPECT_EQ(Out.GetPosition(), Out.GetSize());
  ASSERT_EQ(Mf.GetWidth(), Direct.GetWidth());
  TBitmap Played(Direct.GetWidth(), Direct.GetHeight(), pf32bit);
  EXPECT_EQ(PlayOnWhite(Mf, Played).Skipped, 0u);
  EXPECT_GE(Psnr(FromBitmap(Direct), FromBitmap(Played)), 30.0);
}

// A page of scan bands whose edges meet inside pixel rows (each band 400 samples wide and
// 16 rows high, drawn 1.92 points high from a height that is no whole pixel): drawn
// straight and recorded and played as the preview pane plays it, at 72, 96 and 150 dots
// per inch, every pixel row between the first band's and the last band's is the bands'
// colour. Where each band covered its share of a boundary row, white showed through there
// as a light seam.
TEST(ImageDeviceMetafile, ScanBandsMeetWithoutLightRows) {
  constexpr int kBands = 24;
  std::string Samples;
  for (int I = 0; I < 400 * 16; ++I) Samples += "\x18\x50\xB4";  // (24, 80, 180)
  std::string Content, XObjects;
  std::vector<std::string> Extra;
  for (int B = 0; B < kBands; ++B) {
    Extra.push_back(
        Stream("/Type /XObject /Subtype /Image /Width 400 /Height 16 "
               "/ColorSpace /DeviceRGB /BitsPerComponent 8",
               Samples));
    XObjects += " /B" + std::to_string(B) + " " + std::to_string(5 + B) + " 0 R";
    Content += "q 100 0 0 1.92 10.3 " + std::to_string(60.37 - 1.92 * (B + 1)) + " cm /B" +
               std::to_string(B) + " Do Q ";
  }
  const std::string Pdf =
      OnePage(Content, "<< /XObject <<" + XObjects + " >> >>", Extra, "[0 0 120 72]");
  const std::string File = ProcessTempPath("mf-band-seams.pdf");
  WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  for (const double Dpi : {72.0, 96.0, 150.0}) {
    TBitmap Direct;
    ASSERT_TRUE(kvRenderPageToBitmap(Doc, 1, Dpi, Dpi, Direct));
    TMemoryStream Out;
    ASSERT_TRUE(kvRenderPageToMetafileStream(Doc, 1, Dpi, Dpi, Out, true));
    Out.SetPosition(0);
    TMetafile Mf;
    Mf.LoadFromStream(Out);
    TBitmap Played(Direct.GetWidth(), Direct.GetHeight(), pf32bit);
    PlayOnWhite(Mf, Played);
    for (TBitmap* B : {&Direct, &Played}) {
      SCOPED_TRACE(std::to_string(int(Dpi)) + " dpi, " + (B == &Direct ? "direct" : "played"));
      // The rows the stack touches in the middle column, and every row between its first
      // and last.
      const int X = B->GetWidth() / 2;
      int Lo = B->GetHeight(), Hi = -1;
      for (int Y = 0; Y < B->GetHeight(); ++Y)
        if (B->GetPixel(X, Y) != clWhite) Lo = std::min(Lo, Y), Hi = std::max(Hi, Y);
      ASSERT_GT(Hi - Lo, int(kBands * 1.92 * Dpi / 72) - 3);
      for (int Y = Lo + 1; Y < Hi; ++Y) {
        const TColor C = B->GetPixel(X, Y);
        EXPECT_TRUE(std::abs(GetRValue(C) - 24) <= 2 && std::abs(GetGValue(C) - 80) <= 2 &&
                    std::abs(GetBValue(C) - 180) <= 2)
            << "row " << Y << ": " << std::hex << C;
      }
    }
  }
}

// One image drawn three times on a recorded page (the second and third drawings from the
// picture kept after the first was recorded and freed): every drawing is recorded with the
// same picture, in the EMF+ records and in the GDI stand-ins, and the page plays back as
// the direct road draws it.
TEST(ImageDeviceMetafile, AnImageDrawnAgainIsRecordedAgainAlike) {
  std::string Samples;
  for (int Y = 0; Y < 24; ++Y)
    for (int X = 0; X < 40; ++X) {
      Samples += char(X * 6);
      Samples += char(Y * 10);
      Samples += char((X + Y) % 2 ? 200 : 40);
    }
  const std::string Pdf = OnePage(
      "q 80 0 0 48 10 10 cm /Im Do Q q 40 0 0 24 100 20 cm /Im Do Q q 80 0 0 48 10 120 cm /Im Do Q",
      "<< /XObject << /Im 5 0 R >> >>",
      {Stream("/Type /XObject /Subtype /Image /Width 40 /Height 24 /ColorSpace /DeviceRGB "
              "/BitsPerComponent 8",
              Samples)});
  const std::string File = ProcessTempPath("mf-again.pdf");
  WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  TBitmap Direct;
  ASSERT_TRUE(kvRenderPageToBitmap(Doc, 1, 72, 72, Direct));
  TMemoryStream Out;
  ASSERT_TRUE(kvRenderPageToMetafileStream(Doc, 1, 72, 72, Out, true));
  Out.SetPosition(0);
  TMetafile Mf;
  Mf.LoadFromStream(Out);
  // The pictures of the EMF+ image objects and of the stand-ins, in order.
  std::vector<std::vector<uint8_t>> Plus, Gdi;
  auto U32 = [](const uint8_t* P) {
    uint32_t V;
    std::memcpy(&V, P, 4);
    return V;
  };
  for (const TEmfRecord& R : Mf.Records()) {
    if (R.Type == EMR_STRETCHDIBITS && R.Size >= 80) {
      const uint32_t OffBits = U32(R.Data + 56), CbBits = U32(R.Data + 60);
      if (size_t(OffBits) + CbBits <= R.Size) Gdi.emplace_back(R.Data + OffBits, R.Data + OffBits + CbBits);
    }
    if (R.Type != EMR_GDICOMMENT || R.Size < 16 || U32(R.Data + 12) != EMFPLUS_SIGNATURE) continue;
    for (size_t At = 16; At + 12 <= R.Size;) {
      const uint32_t Head = U32(R.Data + At), Size = U32(R.Data + At + 4);
      if (Size < 12 || At + Size > R.Size) break;
      if ((Head & 0xFFFF) == 0x4008 && ((Head >> 24) & 0x7F) == 5 && Size >= 40)  // an image object
        Plus.emplace_back(R.Data + At + 40, R.Data + At + Size);
      At += Size;
    }
  }
  ASSERT_EQ(Plus.size(), 3u);
  ASSERT_EQ(Gdi.size(), 3u);
  EXPECT_EQ(Plus[1], Plus[0]);
  EXPECT_EQ(Plus[2], Plus[0]);
  EXPECT_EQ(Gdi[2], Gdi[0]);
  TBitmap Played(Direct.GetWidth(), Direct.GetHeight(), pf32bit);
  EXPECT_EQ(PlayOnWhite(Mf, Played).Skipped, 0u);
  EXPECT_GE(Psnr(FromBitmap(Direct), FromBitmap(Played)), 35.0);
}

// The metafile road appends one metafile per page to the caller's stream.
TEST(ImageDeviceMetafile, OneMetafilePerPageInTheStream) {
  const std::string Pdf = OnePage("0 0 1 rg 10 10 50 50 re f", "<< >>");
  const std::string File = ProcessTempPath("mf-stream.pdf");
  WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  TMemoryStream Out;
  {
    TkvPDImageDevice Dev(&Out, true, false, false);
    ASSERT_TRUE(kvDisplayPage(Doc, 1, &Dev, 72, 72));
    const int64_t One = Out.GetSize();
    EXPECT_GT(One, 100);
    ASSERT_TRUE(kvDisplayPage(Doc, 1, &Dev, 72, 72));
    EXPECT_EQ(Out.GetSize(), 2 * One);
  }
  Out.SetPosition(0);
  std::vector<uint8_t> Bytes(size_t(Out.GetSize()));
  Out.Read(Bytes.data(), int64_t(Bytes.size()));
  TMetafile Mf;
  Mf.LoadFromBytes(Bytes.data(), Bytes.size() / 2);
  EXPECT_EQ(Mf.GetWidth(), 200);
  EXPECT_EQ(Mf.GetHeight(), 200);
}

// Without the white page fill, what the content does not paint stays transparent.
TEST(ImageDeviceMetafile, TransparentBackgroundLeavesThePageUnpainted) {
  const std::string Pdf = OnePage("1 0 0 rg 0 0 20 20 re f", "<< >>");
  const std::string File = ProcessTempPath("transparent.pdf");
  WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  TkvPDDocument Doc;
  Doc.LoadDocument(File);
  TkvRenderOptions O;
  O.TransparentBackground = true;
  TBitmap B;
  ASSERT_TRUE(kvRenderPageToBitmap(Doc, 1, 72, 72, B, O));
  EXPECT_EQ(B.ScanLine(100)[4 * 100 + 3], 0);   // unpainted: alpha 0
  EXPECT_EQ(B.ScanLine(190)[4 * 10 + 3], 255);  // the red square
  EXPECT_EQ(B.ScanLine(190)[4 * 10 + 2], 255);
  TMetafile Mf;
  ASSERT_TRUE(kvRenderPageToMetafile(Doc, 1, 72, 72, Mf, false, O));
  TBitmap Played(200, 200, pf32bit);
  {
    TGPGraphics G(Played);
    PlayMetafile(Mf, G, 0.0f, 0.0f);
  }
  EXPECT_EQ(Played.ScanLine(100)[4 * 100 + 3], 0);
  EXPECT_EQ(Played.ScanLine(190)[4 * 10 + 3], 255);
}

// User space lands on whole pixels as the reference renderers put it: a rectangle on whole
// points covers exactly its pixels.
TEST(ImageDeviceMapping, RectangleCoversItsPixels) {
  const TRaster R = Render(OnePage("0 0 0 rg 50 50 100 50 re f", "<< >>"));
  auto Row = [&](int Y, int X) { return R.Rgb[(size_t(Y) * R.Width + X) * 3]; };
  EXPECT_EQ(Row(99, 100), 255);
  EXPECT_EQ(Row(100, 100), 0);
  EXPECT_EQ(Row(149, 100), 0);
  EXPECT_EQ(Row(150, 100), 255);
  EXPECT_EQ(Row(120, 49), 255);
  EXPECT_EQ(Row(120, 50), 0);
  EXPECT_EQ(Row(120, 149), 0);
  EXPECT_EQ(Row(120, 150), 255);
}

// Small pages and the colours they must show at points (PDF units from the bottom left of
// the 200 x 200 page), with what the renderer must report as skipped.
TEST(ImageDevicePixels, PagesShowTheirColoursWhereExpected) {
  struct TProbe {
    int X, Y;
    uint32_t Colour;
  };
  struct TCase {
    const char* What;
    std::string Content, Resources;
    std::vector<std::string> Extra;
    std::vector<TProbe> Probes;
    const char* Skipped = nullptr;  // a reason that must be reported
  };
  const std::string EmptyGroup =
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >>", "");
  const std::string Helvetica =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  const TCase Cases[] = {
      {"soft masks: backdrop, alpha and untouched pixels",
       "0 1 0 rg 0 0 200 200 re f\n"
       "q /Black gs 0 0 1 rg 0 0 200 60 re f Q\n"          // black backdrop: nothing shows
       "q /White gs /Op gs 1 0 0 rg 0 70 200 60 re f Q\n"  // white backdrop: all shows, gs keeps it
       "q /Alpha gs 0 0 1 rg 0 140 200 60 re f Q\n",       // alpha 0.5 left, 0 right
       "<< /ExtGState << /Black << /SMask << /S /Luminosity /G 5 0 R >> >>"
       " /White << /SMask << /S /Luminosity /G 5 0 R /BC [1] >> >>"
       " /Alpha << /SMask << /S /Alpha /G 6 0 R >> >> /Op << /CA 1 >> >> >>",
       {EmptyGroup,
        Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>"
               " /Resources << /ExtGState << /H << /ca 0.5 >> >> >>",
               "/H gs 0 g 0 0 100 200 re f")},
       {{50, 30, 0x00FF00u},  // untouched: still green
        {150, 30, 0x00FF00u},
        {50, 100, 0xFF0000u},  // outside the group's box the backdrop counts
        {150, 100, 0xFF0000u},
        {50, 170, 0x008080u},  // half blue over green
        {150, 170, 0x00FF00u}}},
      {"a soft mask of None ends the mask",
       "/M gs 0 0 1 rg 0 0 100 100 re f /N gs 1 0 0 rg 100 0 100 100 re f",
       "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >>"
       " /N << /SMask /None >> >> >>",
       {EmptyGroup},
       {{50, 50, 0xFFFFFFu}, {150, 50, 0xFF0000u}}},
      {"a form's bounding box never widens the clip",
       "q 20 20 60 60 re W n /X Do Q",
       "<< /XObject << /X 5 0 R >> >>",
       {Stream("/Type /XObject /Subtype /Form /BBox [-10 -10 150 150]",
               "1 0 0 rg -50 -50 300 300 re f")},
       {{50, 50, 0xFF0000u},
        {100, 100, 0xFFFFFFu},  // inside the box, outside the page's clip
        {10, 10, 0xFFFFFFu}}},
      // Mode 4 paints like 0 and clips; mode 7 only clips. Helvetica's I: a stem from
      // x = 10 + 9 to 10 + 24 at this size.
      {"text clipping modes clip at the end of the text",
       "q BT /F1 120 Tf 4 Tr 1 0 0 rg 10 40 Td (I) Tj ET 0 0 1 rg 0 0 200 200 re f Q\n"
       "q BT /F1 120 Tf 7 Tr 110 40 Td (I) Tj ET 0 1 0 rg 0 0 200 200 re f Q",
       Helvetica,
       {},
       {{25, 80, 0x0000FFu}, {60, 80, 0xFFFFFFu}, {125, 80, 0x00FF00u}, {170, 80, 0xFFFFFFu}}},
      {"uncoloured tiles follow their colour; zero and missing steps are skipped",
       "/CS cs 1 0 0 /P scn 0 0 100 100 re f 0 0 1 /P scn 100 0 100 100 re f\n"
       "/Pattern cs /Z scn 0 100 100 100 re f /M scn 100 100 100 100 re f",
       "<< /ColorSpace << /CS [/Pattern /DeviceRGB] >>"
       " /Pattern << /P 5 0 R /Z 6 0 R /M 7 0 R >> >>",
       {Stream("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10",
               "0 0 10 10 re f"),
        Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 0 /YStep 10",
               "0 0 10 10 re f"),
        Stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /YStep 10",
               "0 0 10 10 re f")},
       {{50, 50, 0xFF0000u}, {150, 50, 0x0000FFu}, {50, 150, 0xFFFFFFu}, {150, 150, 0xFFFFFFu}},
       "a tiling pattern with a zero or missing step is not painted"},
      // The content names /Im by a lower-case escape and the resource /Im#1 by the
      // literal "#" it writes escaped in the resources.
      {"names with escapes of either case or a literal '#' find their images",
       "q 100 0 0 100 0 0 cm /I#6d Do Q q 100 0 0 100 100 0 cm /Im#1 Do Q",
       "<< /XObject << /Im 5 0 R /Im#231 6 0 R >> >>",
       {Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
               "/BitsPerComponent 8",
               std::string("\xff\0\0", 3)),
        Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
               "/BitsPerComponent 8",
               std::string("\0\0\xff", 3))},
       {{50, 50, 0xFF0000u}, {150, 50, 0x0000FFu}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<std::string> Skipped;
    const TRaster R = Render(OnePage(C.Content, C.Resources, C.Extra), 72, &Skipped);
    ASSERT_FALSE(R.Empty());
    for (const TProbe& P : C.Probes) EXPECT_COLOUR(R, P.X, P.Y, P.Colour);
    if (C.Skipped) {
      EXPECT_NE(std::find(Skipped.begin(), Skipped.end(), C.Skipped), Skipped.end());
    }
  }
}

TEST(ImageDeviceImages, JpegTwoThousandWithSoftMaskIsDrawn) {
  TkvJPXBitmap J;
  J.SetPixelFormat(pf24bit);
  J.SetSize(8, 8);
  for (int Y = 0; Y < 8; ++Y)
    for (int X = 0; X < 8; ++X) J.SetPixel(X, Y, RGB(0, 0, 255));
  J.SetLosslessCompression(true);
  TMemoryStream S;
  J.SaveToStream(S);
  std::string Jp2(size_t(S.GetSize()), '\0');
  S.SetPosition(0);
  S.Read(Jp2.data(), S.GetSize());
  std::string Mask;
  for (int Y = 0; Y < 8; ++Y)
    for (int X = 0; X < 8; ++X) Mask += char(X < 4 ? 255 : 0);
  const TRaster R =
      Render(OnePage("q 160 0 0 160 20 20 cm /Im Do Q", "<< /XObject << /Im 5 0 R >> >>",
                     {Stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace "
                             "/DeviceRGB /BitsPerComponent 8"
                             " /Filter /JPXDecode /SMask 6 0 R",
                             Jp2),
                      Stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace "
                             "/DeviceGray /BitsPerComponent 8",
                             Mask)}));
  EXPECT_COLOUR(R, 50, 100, 0x0000FFu);
  EXPECT_COLOUR(R, 150, 100, 0xFFFFFFu);
}

TEST(ImageDeviceShadings, ColourSpaceAndPatternRadialAndSkippedKinds) {
  const std::string Cmyk =
      "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 0] /Extend [true true]"
      " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 [1 0 0 0] /N 1 >> >>";
  const std::string Radial =
      "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [150 50 0 150 50 40]"
      " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 0 0] /N 1 >> >>";
  const std::string FunctionBased =
      "<< /ShadingType 1 /ColorSpace /DeviceGray"
      " /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";
  std::vector<std::string> Skipped;
  const TRaster R =
      Render(OnePage("q 0 0 100 100 re W n /C sh Q /Pattern cs /P scn 100 0 100 100 re f\n"
                     "q 0 100 200 100 re W n /F sh /M sh Q 1 0 0 0 k 0 190 10 10 re f",
                     "<< /Shading << /C 5 0 R /F 7 0 R /M 8 0 R >>"
                     " /Pattern << /P << /PatternType 2 /Shading 6 0 R >> >> >>",
                     {Cmyk, Radial, FunctionBased,
                      Stream("/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8"
                             " /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 200 0 200 0 1]",
                             std::string("\0\0\0\0\0\xff\0\xff\0\xff\x80\0", 12))}),
             72, &Skipped);
  // The shading's CMYK outputs convert as a CMYK fill colour does (not as R, G, B).
  EXPECT_COLOUR(R, 50, 50, At(R, 5, 195));
  EXPECT_PRED2(Near, At(R, 5, 195), 0x00ADEFu);
  EXPECT_COLOUR(R, 150, 50, 0xFF0000u);
  EXPECT_COLOUR(R, 150, 95, 0xFFFFFFu);  // outside the outer circle (no extension)
  EXPECT_COLOUR(R, 100, 150, 0xFFFFFFu);
  EXPECT_NE(
      std::find(Skipped.begin(), Skipped.end(), "a function-based shading (type 1) is not painted"),
      Skipped.end());
  // Mesh shadings are painted now (mesh_shading_test.cpp): nothing about them is skipped.
  for (const std::string& S : Skipped) EXPECT_EQ(S.find("mesh"), std::string::npos) << S;
}

TEST(ImageDeviceHostile, DamagedContentEndsQuietly) {
  const std::string Contents[] = {
      "q q q 1 0 0 rg 0 0 50 50 re f",  // saves never restored
      "Q Q Q 0 0 1 rg 0 0 50 50 re f",  // restores without saves
      "/Nope gs /Nope sh /Nope Do /Pattern cs /Nope scn 0 0 10 10 re f BT /Nope 12 Tf (x) Tj ET",
      "1e30 0 0 1e30 0 0 cm 0 0 1 1 re f 0 0 0 0 0 0 cm 0 0 1 1 re f",
      "BT 3 Tr ET 0 0 m 1e20 1e20 l S [0 0] 0 d 0 0 m 50 50 l S",
  };
  for (const std::string& C : Contents) {
    const TRaster R = Render(OnePage(C, "<< >>"));
    EXPECT_EQ(R.Width, 200) << C;
  }
}

}  // namespace

namespace {

// The samples of an unfiltered inline image are read straight from the content while the
// image is drawn: what follows the image is still drawn, whether the drawing read every
// sample or the image was cut short by the end of the content.
TEST(ImageDeviceImages, InlineImageReadFromTheContentAsItIsDrawn) {
  // 400 x 400 grey samples drawn on 100 x 100 points: the top half black, the bottom white.
  const std::string Half(400 * 200, '\0');
  const std::string Image =
      "q 100 0 0 100 50 50 cm BI /W 400 /H 400 /CS /G /BPC 8 ID\n" + Half + std::string(400 * 200, '\xff');
  struct TRow {
    const char* Name;
    std::string Content;
    bool After;  // the blue square after the image is drawn
  } Rows[] = {
      {"whole, then more content", Image + "\nEI Q 0 0 1 rg 160 10 30 30 re f", true},
      {"two in a row", Image + "\nEI Q\n" + Image + "\nEI Q 0 0 1 rg 160 10 30 30 re f", true},
      {"samples cut short by the end of the content",
       "0 0 1 rg 160 10 30 30 re f q 100 0 0 100 50 50 cm BI /W 400 /H 400 /CS /G /BPC 8 ID\n" + Half,
       true},
      {"no EI after the samples", Image + " 0 0 1 rg 160 10 30 30 re f", false},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Name);
    const TRaster Out = Render(OnePage(R.Content, "<< >>"));
    ASSERT_EQ(Out.Width, 200);
    EXPECT_COLOUR(Out, 100, 130, 0x000000u);  // the top half of the image
    EXPECT_COLOUR(Out, 100, 70, 0xFFFFFFu);   // its bottom half (read, or missing: white)
    EXPECT_COLOUR(Out, 30, 100, 0xFFFFFFu);   // beside it
    EXPECT_COLOUR(Out, 175, 25, R.After ? 0x0000FFu : 0xFFFFFFu);
  }
}

}  // namespace

namespace {

// The samples of a 600 x 1000 RGB test image: every pixel tells its own column and row.
constexpr int kBandW = 600, kBandH = 1000;
std::array<uint8_t, 3> BandSample(int X, int Y) {
  return {uint8_t(7 * X + Y), uint8_t(Y), uint8_t((Y >> 8) | (X >> 8) << 4)};
}

// Smooth samples: a sample shown a row off differs from the right one by a level at most.
std::array<uint8_t, 3> SmoothSample(int X, int Y) {
  return {uint8_t(X * 255 / (kBandW - 1)), uint8_t(Y * 255 / (kBandH - 1)),
          uint8_t((X + Y) * 255 / (kBandW + kBandH - 2))};
}

std::string BandImage(std::array<uint8_t, 3> (*Sample)(int, int) = BandSample) {
  std::string S;
  S.reserve(size_t(kBandW) * kBandH * 3);
  for (int Y = 0; Y < kBandH; ++Y)
    for (int X = 0; X < kBandW; ++X)
      for (uint8_t C : Sample(X, Y)) S += char(C);
  return Stream("/Type /XObject /Subtype /Image /Width 600 /Height 1000 /ColorSpace /DeviceRGB "
                "/BitsPerComponent 8",
                S);
}

// A large opaque image is drawn a band of rows at a time as its rows are decoded: each band
// meets the next without a gap, a seam or a shift, whichever way the rows run on the page,
// and the fill alpha reaches every band.
TEST(ImageDeviceImages, LargeImageDrawnInBandsKeepsEveryRow) {
  const std::string Resources = "<< /XObject << /Im 5 0 R >> /ExtGState << /Half << /ca 0.5 >> >> >>";
  struct TRow {
    const char* Name;
    const char* Content;
    int Rotate;
    // The sample shown at raster column C, row R (rows from the top).
    std::function<std::array<uint8_t, 3>(int C, int R)> Expected;
  } Rows[] = {
      {"upright", "q 600 0 0 1000 0 0 cm /Im Do Q", 0, [](int C, int R) { return BandSample(C, R); }},
      {"upside down", "q 600 0 0 -1000 0 1000 cm /Im Do Q", 0,
       [](int C, int R) { return BandSample(C, kBandH - 1 - R); }},
      {"page turned a quarter (rows run down the raster's columns)", "q 600 0 0 1000 0 0 cm /Im Do Q", 90,
       [](int C, int R) { return BandSample(R, kBandH - 1 - C); }},
      {"half transparent over white", "q /Half gs 600 0 0 1000 0 0 cm /Im Do Q", 0,
       [](int C, int R) {
         std::array<uint8_t, 3> S = BandSample(C, R);
         for (uint8_t& V : S) V = uint8_t((V + 255 + 1) / 2);
         return S;
       }},
  };
  for (const TRow& Case : Rows) {
    SCOPED_TRACE(Case.Name);
    const TRaster Out = Render(OnePage(Case.Content, Resources, {BandImage()}, "[0 0 600 1000]", Case.Rotate));
    const bool Turned = Case.Rotate == 90;
    ASSERT_EQ(Out.Width, Turned ? kBandH : kBandW);
    ASSERT_EQ(Out.Height, Turned ? kBandW : kBandH);
    const int Slack = std::string(Case.Name).find("transparent") != std::string::npos ? 2 : 0;
    int Bad = 0;
    for (int R = 0; R < Out.Height; ++R)
      for (int C = 0; C < Out.Width; ++C) {
        const std::array<uint8_t, 3> Want = Case.Expected(C, R);
        const uint8_t* Got = &Out.Rgb[(size_t(R) * Out.Width + C) * 3];
        bool Ok = true;
        for (int K = 0; K < 3; ++K) Ok = Ok && std::abs(int(Got[K]) - int(Want[K])) <= Slack;
        if (!Ok && Bad++ == 0)
          ADD_FAILURE() << "first wrong pixel at column " << C << ", row " << R << ": " << int(Got[0]) << " "
                        << int(Got[1]) << " " << int(Got[2]) << " for " << int(Want[0]) << " " << int(Want[1])
                        << " " << int(Want[2]);
      }
    EXPECT_EQ(Bad, 0);
  }
}

// Drawn smaller than its samples, the banded drawing matches the whole picture's: the same
// image drawn a second time on the page is decoded whole, and the two halves of the raster
// agree (within a level: where a pixel's centre falls exactly between two rows, the drawing
// library may take either, as it may for one picture under two clips). A band missing, a
// gap or a seam between bands, or a band a row or more out of place would differ by more.
TEST(ImageDeviceImages, BandedImageMatchesTheWholePicture) {
  struct TRow {
    const char* Name;
    std::string Content, MediaBox;
    double Dpi;
    int Shift, Columns;  // the second drawing's place in pixels, the columns compared
  } Rows[] = {
      {"averaged down to its drawn size",
       "q 600 0 0 1000 0 0 cm /Im Do Q q 600 0 0 1000 600 0 cm /Im Do Q", "[0 0 1200 1000]", 60, 500, 500},
      {"stretched down the page, filtered between rows",
       "q 299.5 0 0 1500 0 0 cm /Im Do Q q 299.5 0 0 1500 600 0 cm /Im Do Q", "[0 0 1200 1500]", 72, 600, 299},
  };
  for (const TRow& Case : Rows) {
    SCOPED_TRACE(Case.Name);
    const TRaster Out = Render(
        OnePage(Case.Content, "<< /XObject << /Im 5 0 R >> >>", {BandImage(SmoothSample)}, Case.MediaBox),
        Case.Dpi);
    ASSERT_GE(Out.Width, Case.Shift + Case.Columns);
    int Worst = 0;
    for (int R = 0; R < Out.Height; ++R)
      for (int C = 0; C < Case.Columns; ++C)
        for (int K = 0; K < 3; ++K) {
          const size_t L = (size_t(R) * Out.Width + C) * 3 + K, Rt = L + size_t(Case.Shift) * 3;
          Worst = std::max(Worst, std::abs(int(Out.Rgb[L]) - int(Out.Rgb[Rt])));
        }
    EXPECT_LE(Worst, 3);
  }
}

}  // namespace
