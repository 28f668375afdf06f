// The page rasteriser against the reference renderers: each case of the table is a small
// page made here, rendered by us at 72 and 150 dpi and by pdftoppm and mutool draw, and the
// pixels compared as a peak signal-to-noise ratio. The thresholds (dB) are per case and stated
// in the table: anti-aliasing, clip edges (ours are whole pixels) and substitute faces keep
// some cases below identity; a broken feature (a missing fill, a wrong colour, a shifted
// glyph) falls far below them. VELLUMO_RENDER_DUMP=folder keeps the three rasters per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include "RenderCases.h"
#include "pdf/core/streams/DCTStream.h"
#include "pdf/core/streams/MemoryStream.h"

using namespace vellumo;
using namespace vellumo::rendertest;

namespace {

const std::string kUrw = "/usr/share/fonts/type1/urw-base35/";
const std::string kUrwOtf = "/usr/share/fonts/opentype/urw-base35/";
const std::string kLiberation = "/usr/share/fonts/truetype/liberation2/";

std::string Helv(const std::string& Tag = "F1", const std::string& Base = "Helvetica") {
  return "/" + Tag + " << /Type /Font /Subtype /Type1 /BaseFont /" + Base +
         " /Encoding /WinAnsiEncoding >>";
}

// A raw 8-bit RGB image of W x H from a pixel function.
template <class F>
std::string RgbImage(int W, int H, F Pixel, const std::string& Extra = "") {
  std::string D;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const uint32_t C = Pixel(X, Y);
      D += char(C >> 16), D += char(C >> 8), D += char(C);
    }
  return Stream("/Type /XObject /Subtype /Image /Width " + std::to_string(W) + " /Height " +
                    std::to_string(H) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 " + Extra,
                D);
}

template <class F>
std::string GrayImage(int W, int H, F Pixel, const std::string& Extra = "") {
  std::string D;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) D += char(Pixel(X, Y));
  return Stream("/Type /XObject /Subtype /Image /Width " + std::to_string(W) + " /Height " +
                    std::to_string(H) + " /ColorSpace /DeviceGray /BitsPerComponent 8 " + Extra,
                D);
}

// An 800 x 600 photo-like PPM: colour ramps, a saw tooth, a red disc and, with Stripes,
// dark stripes 6 samples wide on the right.
std::string PhotoPpm(bool Stripes) {
  std::string Ppm = "P6\n800 600\n255\n";
  for (int Y = 0; Y < 600; ++Y)
    for (int X = 0; X < 800; ++X) {
      const int DX = X - 300, DY = Y - 300;
      const bool Disc = DX * DX + DY * DY < 150 * 150, Stripe = Stripes && X > 560 && (X / 6) % 2;
      Ppm += char(Disc ? 230 : Stripe ? 20 : X * 255 / 799);
      Ppm += char(Disc ? 40 : Stripe ? 20 : Y * 255 / 599);
      Ppm += char(Disc ? 60 : Stripe ? 20 : (X + Y) % 128 * 2);
    }
  return Ppm;
}

// An asymmetric page with an offset media box, turned by /Rotate.
std::string Rotated(int Rotate) {
  return OnePage(
      "1 0 0 rg 50 30 60 20 re f 0 0 1 RG 4 w 50 30 m 240 170 l S\n"
      "BT /F1 16 Tf 60 140 Td (Rotated R) Tj ET\n",
      "<< /Font << " + Helv() + " >> >>", {}, "[40 20 250 180]", Rotate);
}

// Thresholds: what the case reaches today less 2 to 3 dB, so that a new difference fails.
// Why the lower ones are low (measured at 72 / 150 dpi):
// - text (standard14_faces, text_render_modes, embedded fonts): substitute faces and hinting
//   differ from pdftoppm's FreeType settings at the glyph edges (26 to 33 dB);
// - embedded_truetype_type1_cff against mutool (15.3 / 14.3 dB): the page has no /Widths, for
//   which mutool takes the programs' own advances while pdftoppm and we take the missing
//   width, so every glyph after the first sits elsewhere;
// - images_masks against pdftoppm (22.5 / 22.2 dB): pdftoppm smooths the scaled images;
// - tiling_patterns (13.4 / 15.3 dB against pdftoppm): a checker of 5-point cells has an
//   edge every 10.4 pixels at 150 dpi; pdftoppm rounds every tile edge up, we round it to
//   the nearest pixel, so a pixel column or row differs at about every other edge. The
//   placement itself is checked cell by cell in TilingCellsSitWhereThePatternPutsThem (a
//   pattern off by half a cell would fall to about 6 dB);
// - type3_glyphs_and_inline_image against mutool (23.2 / 22.1 dB): mutool paints the Type 3
//   glyph of the render-mode-2 string in the stroke colour where pdftoppm and we use each
//   glyph's own.
// - large_images_drawn_small (18.9 / 22.2 dB against pdftoppm, 30.4 / 23.0 against mutool):
//   hard edges of stripes and checks a few pixels wide, where each renderer places an
//   image's edge pixels its own way (pdftoppm draws one-bit images unsmoothed); decoding at
//   the drawn size keeps these figures within half a decibel of decoding at full size.
// - jpeg_photo_drawn_small (13.1 / 19.0 dB against pdftoppm, 29.0 / 21.2 against mutool):
//   stripes 6 samples wide drawn five times smaller, which each renderer resamples its own
//   way; at 72 dpi the JPEG is read at half its size, with the figures of reading it whole.
// A PDF written by an outside tool: Input goes to a file named IN (with the given extension),
// Command (IN and OUT replaced by the paths) writes OUT. Empty when the tool fails.
std::string ViaTool(const std::string& Extension, const std::string& Input, std::string Command) {
  static TTempDir Dir;
  static int Serial = 0;
  const std::string Base = Dir / ("tool" + std::to_string(Serial++));
  const std::string In = Base + "." + Extension, Out = Base + ".pdf";
  WriteFileBytes(In, std::vector<uint8_t>(Input.begin(), Input.end()));
  for (const auto& [Key, Value] : {std::pair<std::string, std::string>{"OUT", Out}, {"IN", In}})
    for (size_t P; (P = Command.find(Key)) != std::string::npos;)
      Command.replace(P, Key.size(), Quote(Value));
  if (!RunQuiet(Command)) return std::string();
  const std::vector<uint8_t> Pdf = ReadFileBytes(Out);
  return std::string(Pdf.begin(), Pdf.end());
}

struct TCase {
  const char* Name;
  std::function<std::string()> Make;
  double MinPdftoppm;  // dB, at both resolutions
  double MinMutool;
};

const std::vector<TCase>& Cases() {
  static const std::vector<TCase> Table = {
      {"paths_caps_joins_dashes",
       [] {
         return OnePage(
             "1 0 0 RG 8 w 0 J 20 20 m 60 20 l S 1 J 20 40 m 60 40 l S 2 J 20 60 m 60 60 l S\n"
             "0 0 1 RG 0 j 80 20 m 100 60 l 120 20 l S 1 j 130 20 m 150 60 l 170 20 l S\n"
             "2 j 80 80 m 100 120 l 120 80 l S 0 J\n"
             "0 g 0 G 2 w [6 3] 0 d 20 150 m 180 150 l S [2] 1 d 20 165 m 180 165 l S\n"
             "[] 0 d 0 w 20 180 m 180 190 l S 0.5 w 130 90 40 40 re S\n"
             "0 1 0 rg 30 90 40 40 re f 1 0 1 rg 40 100 m 90 130 l 60 80 l h f\n",
             "<< >>");
       },
       23, 23},
      {"clip_winding_and_even_odd",
       [] {
         return OnePage(
             "q 20 20 160 160 re 60 60 80 80 re W* n 0 0 1 rg 0 0 200 200 re f Q\n"
             "q 100 100 m 140 190 l 180 100 l 100 160 l 180 160 l h W n 1 0 0 rg 90 90 100 110 re "
             "f Q\n"
             "0 g 100 20 m 190 20 l 145 80 l h 120 30 m 170 30 l 145 70 l h f*\n",
             "<< >>");
       },
       28, 28},
      {"text_render_modes",
       [] {
         std::string C = "0 0 1 rg 1 0 0 RG 0.8 w\n";
         for (int M = 0; M < 8; ++M)
           C += "BT /F1 20 Tf " + std::to_string(M) + " Tr 10 " + std::to_string(180 - 22 * M) +
                " Td (Mode " + std::to_string(M) + " Ag) Tj ET\n";
         // Modes 4 to 7 clip what follows the text object to the glyphs.
         C += "q BT /F1 40 Tf 7 Tr 110 20 Td (Clip) Tj ET 0 1 0 rg 100 0 100 80 re f Q\n";
         return OnePage(C, "<< /Font << " + Helv() + " >> >>");
       },
       23, 25},
      {"standard14_faces",
       [] {
         std::string C;
         const char* Fonts[] = {"F1", "F2", "F3", "F4", "F5", "F6"};
         for (int I = 0; I < 6; ++I)
           C += "BT /" + std::string(Fonts[I]) + " 16 Tf 10 " + std::to_string(175 - 30 * I) +
                " Td (" +
                (I == 4   ? std::string("abgdp")
                 : I == 5 ? std::string("4567")
                          : std::string("Hamburg 1x")) +
                ") Tj ET\n";
         return OnePage(C,
                        "<< /Font << " + Helv("F1", "Helvetica") + Helv("F2", "Times-Roman") +
                            Helv("F3", "Courier-Bold") + Helv("F4", "Helvetica-Oblique") +
                            "/F5 << /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"
                            "/F6 << /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >> >> >>");
       },
       24, 26},
      {"embedded_truetype_type1_cff",
       [] {
         // Object 5: TrueType program, 6: Type 1 program, 7: bare CFF program, 8: descriptors.
         const std::string Ttf = FileStream(kLiberation + "LiberationSerif-Italic.ttf", "");
         const std::string T1 =
             FileStream(kUrw + "URWBookman-Light.t1", "/Length1 0 /Length2 0 /Length3 0");
         const std::string Cff =
             Stream("/Subtype /Type1C", CffTable(kUrwOtf + "URWGothic-Book.otf"));
         auto Desc = [](const std::string& Name, const std::string& Key, int Obj, int Flags) {
           return "<< /Type /FontDescriptor /FontName /" + Name + " /Flags " +
                  std::to_string(Flags) +
                  " /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 900 /Descent -250"
                  " /CapHeight 700 /StemV 80 /" +
                  Key + " " + std::to_string(Obj) + " 0 R >>";
         };
         return OnePage(
             "BT /T1 18 Tf 10 160 Td (Quixotic jab 42) Tj ET\n"
             "BT /T2 18 Tf 10 110 Td (Quixotic jab 42) Tj ET\n"
             "BT /T3 18 Tf 10 60 Td (Quixotic jab 42) Tj ET\n"
             "BT /T3 30 Tf 1 0 0 rg 2 Tz 10 20 Td 150 Tz (Wide) Tj ET\n",
             "<< /Font << /T1 << /Type /Font /Subtype /TrueType /BaseFont /LiberationSerif-Italic"
             " /FirstChar 32 /LastChar 126 /Encoding /WinAnsiEncoding /FontDescriptor 8 0 R >>"
             " /T2 << /Type /Font /Subtype /Type1 /BaseFont /URWBookman-Light /FontDescriptor 9 0 "
             "R >>"
             " /T3 << /Type /Font /Subtype /Type1 /BaseFont /URWGothic-Book /FontDescriptor 10 0 R "
             ">> >> >>",
             {Ttf, T1, Cff, Desc("LiberationSerif-Italic", "FontFile2", 5, 32),
              Desc("URWBookman-Light", "FontFile", 6, 32),
              Desc("URWGothic-Book", "FontFile3", 7, 32)});
       },
       21, 12},
      {"images_masks",
       [] {
         auto Grad = [](int X, int Y) { return uint32_t((X * 16) << 16 | (Y * 16) << 8 | 0x80); };
         const std::string Plain = RgbImage(16, 16, Grad);
         // Stencil: a checker of 8 x 8 one-bit samples.
         std::string Bits;
         for (int Y = 0; Y < 8; ++Y) Bits += char((Y % 2) ? 0xAA : 0x55);
         const std::string Stencil = Stream(
             "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true /BitsPerComponent "
             "1",
             Bits);
         const std::string Keyed = RgbImage(
             16, 16, [](int X, int) { return X < 8 ? 0xFF0000u : 0x00FF00u; },
             "/Mask [250 255 0 5 0 5]");
         const std::string Soft = GrayImage(16, 16, [](int X, int) { return X * 17; });
         const std::string WithSoft = RgbImage(
             16, 16, [](int, int) { return 0x2040C0u; }, "/SMask 9 0 R");
         return OnePage(
             "q 80 0 0 80 10 110 cm /Im1 Do Q\n"
             "q 1 0 0 rg 80 0 0 80 110 110 cm /Im2 Do Q\n"
             "q 80 0 0 80 10 10 cm /Im3 Do Q\n"
             "0 0 0 rg 110 40 80 20 re f q 80 0 0 80 110 10 cm /Im4 Do Q\n"
             "q 30 0 0 6 150 92 cm /Im1 Do Q\n",
             "<< /XObject << /Im1 5 0 R /Im2 6 0 R /Im3 7 0 R /Im4 8 0 R >> >>",
             {Plain, Stencil, Keyed, WithSoft, Soft});
       },
       20, 22},
      {"transparency_groups_and_soft_masks",
       [] {
         const std::string Group = Stream(
             "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>",
             "1 0 0 rg 20 100 80 80 re f 0 0 1 rg 60 120 80 60 re f");
         const std::string MaskForm = Stream(
             "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS "
             "/DeviceGray >>"
             " /Resources << /Shading << /Sh 7 0 R >> >>",
             "/Sh sh");
         const std::string Shading =
             "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [20 0 180 0] /Extend [true true]"
             " /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";
         return OnePage(
             "0 1 0 rg 0 60 200 20 re f\n"
             "q /Half gs /G1 Do Q\n"
             "q /Masked gs 0 0 1 rg 10 10 180 50 re f Q\n"
             "1 0 0 rg 0 0 10 10 re f\n",
             "<< /XObject << /G1 5 0 R >> /ExtGState << /Half << /ca 0.5 /CA 0.5 >>"
             " /Masked << /SMask << /Type /Mask /S /Luminosity /G 6 0 R >> >> >> >>",
             {Group, MaskForm, Shading});
       },
       32, 40},
      {"axial_and_radial_shadings",
       [] {
         const std::string Fn = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
         const std::string Axial =
             "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 20 80 60]"
             " /Extend [true false] /Function " +
             Fn + " >>";
         const std::string Radial =
             "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [150 50 5 140 60 40]"
             " /Extend [false true] /Function " +
             Fn + " >>";
         const std::string Cmyk =
             "<< /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 180 0]"
             " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 [0 1 0.5 0] /N 1 >> >>";
         return OnePage(
             "q 10 10 90 90 re W n /A sh Q\n"
             "q 110 10 80 90 re W n /R sh Q\n"
             "q 10 110 180 30 re W n /C sh Q\n"
             "/Pattern cs /P1 scn 10 150 80 40 re f /P2 scn 150 170 35 0 360 re f\n"
             "q 110 150 80 40 re W n /P2 scn 100 140 100 60 re f Q\n",
             "<< /Shading << /A 5 0 R /R 6 0 R /C 7 0 R >> /Pattern << /P1 << /PatternType 2 "
             "/Shading 5 0 R"
             " /Matrix [1 0 0 1 0 130] >> /P2 << /PatternType 2 /Shading 6 0 R /Matrix [1 0 0 1 0 "
             "120] >> >> >>",
             {Axial, Radial, Cmyk});
       },
       22, 20},
      {"tiling_patterns",
       [] {
         const std::string Coloured = Stream(
             "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
             "/Resources << >>",
             "1 0 0 rg 0 0 5 5 re f 0 0 1 rg 5 5 5 5 re f");
         const std::string Uncoloured = Stream(
             "/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 6 6] /XStep 12 /YStep 9"
             " /Matrix [1 0 0 1 3 2] /Resources << >>",
             "0 0 m 6 3 l 0 6 l h f");
         return OnePage(
             "/Pattern cs /P1 scn 10 110 180 80 re f\n"
             "/CSu cs 0 0.6 0 /P2 scn 10 10 180 90 re f\n",
             "<< /Pattern << /P1 5 0 R /P2 6 0 R >> /ColorSpace << /CSu [/Pattern /DeviceRGB] >> "
             ">>",
             {Coloured, Uncoloured});
       },
       12, 16},
      {"form_xobjects",
       [] {
         const std::string Form = Stream(
             "/Type /XObject /Subtype /Form /BBox [-20 -20 40 30] /Matrix [2 0.5 -0.5 2 60 60]",
             "0 0 1 rg -30 -30 100 100 re f 1 0 0 rg 0 0 10 10 re f");
         return OnePage("q 20 20 150 150 re W n /X1 Do Q\n", "<< /XObject << /X1 5 0 R >> >>",
                        {Form});
       },
       31, 28},
      {"ghostscript_from_postscript",
       [] {
         // What ps2pdf writes: CFF (Type 1C) subsets of the base fonts, a shading, a clip.
         return ViaTool(
             "ps",
             "%!PS\n<< /PageSize [200 200] >> setpagedevice\n"
             "/Times-Roman findfont 22 scalefont setfont 10 160 moveto (Ghostly text) show\n"
             "/Courier-Bold findfont 14 scalefont setfont 10 135 moveto (fixed 123) show\n"
             "gsave 10 10 180 100 rectclip\n"
             "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [10 0 190 0]"
             " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.4 0.8] /N 1 >> >> "
             "shfill\n"
             "grestore 0 0 1 setrgbcolor 3 setlinewidth 20 20 moveto 180 100 lineto stroke "
             "showpage\n",
             Tool("gs") + " -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o OUT IN");
       },
       24, 25},
      {"img2pdf_jpeg",
       [] {
         // img2pdf keeps the JPEG bytes (DCT), upscaled here.
         std::string Ppm = "P6\n24 16\n255\n";
         for (int Y = 0; Y < 16; ++Y)
           for (int X = 0; X < 24; ++X)
             Ppm += char(X * 10), Ppm += char(Y * 15), Ppm += char(200 - X * 8);
         return ViaTool("ppm", Ppm,
                        Tool("cjpeg") + " -quality 95 IN > IN.jpg && " + Tool("img2pdf") +
                            " --imgsize 144x96 -o OUT IN.jpg");
       },
       30, 30},
      {"jpeg_photo_drawn_small",
       [] {
         // A 4:2:0 JPEG photo of 800 x 600 samples on a page of 160 x 120 points: read at half
         // its size at 72 dpi (each sample the mean of a square), whole at 150 dpi, then
         // averaged down to the drawn size.
         return ViaTool("ppm", PhotoPpm(true),
                        Tool("cjpeg") + " -quality 85 IN > IN.jpg && " + Tool("img2pdf") +
                            " --imgsize 160ptx120pt -o OUT IN.jpg");
       },
       11, 19},
      {"type3_glyphs_and_inline_image",
       [] {
         const std::string Square = Stream("", "1000 0 0 0 1000 1000 d1 100 0 800 800 re f");
         const std::string Tri = Stream("", "1000 0 d0 1 0 0 rg 0 0 m 1000 0 l 500 900 l h f");
         return OnePage(
             "0 0 1 rg BT /T3 30 Tf 10 150 Td (abab) Tj 0.5 0 Td 2 Tr (ba) Tj ET\n"
             "q 60 0 0 40 20 20 cm BI /W 4 /H 2 /CS /RGB /BPC 8 ID\n"
             "\xff\x01\x01\x01\xff\x01\x01\x01\xff\xff\xff\x01\x01\x01\x01\x80\x80\x80\xff\x01\xff"
             "\x01\xff\xff"
             "\nEI Q\n",
             "<< /Font << /T3 << /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000]"
             " /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /sq 5 0 R /tri 6 0 R >>"
             " /Encoding << /Type /Encoding /Differences [97 /sq /tri] >> /FirstChar 97 /LastChar "
             "98"
             " /Widths [1000 1000] >> >> >>",
             {Square, Tri});
       },
       25, 19},
      {"large_images_drawn_small",
       [] {
         // Images of many samples per device pixel: averaged down while they are read. An
         // unfiltered inline image of 600 x 400 samples drawn 60 x 40 points (its samples
         // read straight from the content), then a square drawn after it (the content goes
         // on after the samples); a grey XObject of stripes and a one-bit XObject of checks,
         // drawn small and turned.
         std::string Inline;
         for (int Y = 0; Y < 400; ++Y)
           for (int X = 0; X < 600; ++X)
             Inline += char(X * 255 / 599), Inline += char(Y * 255 / 399),
                 Inline += char((X / 7 + Y / 5) % 2 ? 200 : 40);
         const std::string Stripes =
             GrayImage(512, 512, [](int X, int Y) { return (X / 24 + Y / 64) % 2 ? 230 : 20; });
         std::string Checks;
         for (int Y = 0; Y < 300; ++Y)
           for (int X = 0; X < 300 / 8 + 1; ++X) Checks += char((X / 5 + Y / 40) % 2 ? 0xFF : 0x00);
         return OnePage(
             "q 60 0 0 40 10 150 cm BI /W 600 /H 400 /CS /RGB /BPC 8 ID\n" + Inline +
                 "\nEI Q\n0 0.6 0 rg 80 150 30 30 re f\n"
                 "q 70 0 0 70 10 60 cm /S Do Q\n"
                 "q 50 30 -30 50 140 40 cm /C Do Q\n",
             "<< /XObject << /S 5 0 R /C 6 0 R >> >>",
             {Stripes,
              Stream("/Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace "
                     "/DeviceGray /BitsPerComponent 1",
                     Checks)});
       },
       16, 20},
      {"rotate_90", [] { return Rotated(90); }, 27, 33},
      {"rotate_180", [] { return Rotated(180); }, 27, 33},
      {"rotate_270", [] { return Rotated(270); }, 27, 33},
      {"rotate_0_offset_box", [] { return Rotated(0); }, 27, 33},
  };
  return Table;
}

class PageRenderTest : public ::testing::TestWithParam<size_t> {};

TEST_P(PageRenderTest, MatchesReferenceRenderers) {
  if (!HaveTool("pdftoppm") || !HaveTool("mutool")) GTEST_SKIP() << "pdftoppm or mutool missing";
  const TCase& C = Cases()[GetParam()];
  TTempDir Dir;
  const std::string File = Dir / (std::string(C.Name) + ".pdf");
  const std::string Pdf = C.Make();
  if (Pdf.empty()) GTEST_SKIP() << "the tool that writes this case is missing";
  WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  const char* Dump = std::getenv("VELLUMO_RENDER_DUMP");
  if (Dump)
    WriteFileBytes(std::string(Dump) + "/" + C.Name + ".pdf",
                   std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  for (int Dpi : {72, 150}) {
    TRaster Poppler, Mupdf, Ours;
    RunParallel({[&] {
                   auto P = RenderPages(File, Dir.Path(), Dpi);
                   if (!P.empty()) Poppler = P[0];
                 },
                 [&] { Mupdf = RenderMutool(File, Dpi, Dir.Path()); }});
    Ours = RenderOurs(File, Dpi);
    ASSERT_FALSE(Poppler.Empty());
    ASSERT_FALSE(Ours.Empty());
    const double P1 = Psnr(Poppler, Ours), P2 = Psnr(Mupdf, Ours);
    if (Dump) {
      const std::string Base = std::string(Dump) + "/" + C.Name + "-" + std::to_string(Dpi);
      WritePpm(Base + "-ours.ppm", Ours);
      WritePpm(Base + "-poppler.ppm", Poppler);
      if (!Mupdf.Empty()) WritePpm(Base + "-mupdf.ppm", Mupdf);
      std::printf("%s %d dpi: pdftoppm %.1f dB, mutool %.1f dB\n", C.Name, Dpi, P1, P2);
    }
    EXPECT_GE(P1, C.MinPdftoppm) << C.Name << " at " << Dpi << " dpi against pdftoppm";
    if (!Mupdf.Empty()) {
      EXPECT_GE(P2, C.MinMutool) << C.Name << " at " << Dpi << " dpi against mutool";
    }
  }
}

// A JPEG drawn at a quarter of its size or less is read at 1/2, 1/4 or 1/8 of it: it looks as
// its full-size samples do, stored unfiltered and drawn the same way beside it. Each drawn
// pixel averages whole squares, so a square shared by two pixels spreads a little across
// their edge: on a photo with hard edges the two differ by under a level on average and by
// more than 8 levels in under 2 % of the values.
TEST(PageRenderImages, JpegReadAtAScaleLooksAsItsFullSizeSamples) {
  if (!HaveTool("cjpeg")) GTEST_SKIP() << "cjpeg missing";
  TTempDir Dir;
  const std::string Ppm = PhotoPpm(false);
  WriteFileBytes(Dir / "photo.ppm", std::vector<uint8_t>(Ppm.begin(), Ppm.end()));
  ASSERT_TRUE(RunQuiet(Tool("cjpeg") + " -quality 85 -outfile " + Quote(Dir / "photo.jpg") + " " +
                       Quote(Dir / "photo.ppm")));
  const std::string Jpeg = BinaryString(ReadFileBytes(Dir / "photo.jpg"));
  // Our own decoder's full-size samples.
  TkvDCTStream Dct(new TkvMemoryStream(new TMemoryStream(std::vector<uint8_t>(Jpeg.begin(), Jpeg.end())),
                                        0, 0, false, true),
                   true, -1);
  Dct.Reset();
  std::string Samples(size_t(800) * 600 * 3, '\0');
  ASSERT_EQ(Dct.Read(Samples.data(), int32_t(Samples.size())), int32_t(Samples.size()));
  const std::string Dict =
      "/Type /XObject /Subtype /Image /Width 800 /Height 600 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8";
  const std::string File = Dir / "pair.pdf";
  const std::string Pdf =
      OnePage("q 160 0 0 120 0 0 cm /J Do Q q 160 0 0 120 160 0 cm /R Do Q\n",
              "<< /XObject << /J 5 0 R /R 6 0 R >> >>",
              {Stream(Dict + " /Filter /DCTDecode", Jpeg), Stream(Dict, Samples)}, "[0 0 320 120]");
  WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  for (int Dpi : {18, 36, 72}) {  // read at 1/8, 1/4 and 1/2 of the size
    SCOPED_TRACE(std::to_string(Dpi) + " dpi");
    const TRaster R = RenderOurs(File, Dpi);
    ASSERT_EQ(R.Width, 320 * Dpi / 72);
    const int Half = R.Width / 2;
    int64_t Total = 0, Over = 0, Count = 0;
    for (int Y = 0; Y < R.Height; ++Y)
      for (int X = 0; X < Half; ++X)
        for (int C = 0; C < 3; ++C, ++Count) {
          const int D = std::abs(int(R.Rgb[(size_t(Y) * R.Width + X) * 3 + C]) -
                                 int(R.Rgb[(size_t(Y) * R.Width + X + Half) * 3 + C]));
          Total += D;
          Over += D > 8;
        }
    EXPECT_LT(double(Total) / Count, 1.0);
    EXPECT_LT(double(Over) / Count, 0.02);
  }
}

// The coloured tiling pattern of the tiling case: cells of 10 points from the page origin,
// red in their lower left quarter, blue in the upper right, white elsewhere. Every quarter's
// centre inside the filled rectangle (10 110 180 80) must show its colour: a pattern placed
// from the wrong origin or with the wrong step shows other colours there.
TEST(PageRenderTiling, TilingCellsSitWhereThePatternPutsThem) {
  const auto It = std::find_if(Cases().begin(), Cases().end(), [](const TCase& C) {
    return std::string(C.Name) == "tiling_patterns";
  });
  ASSERT_NE(It, Cases().end());
  TTempDir Dir;
  const std::string File = Dir / "tiling.pdf";
  const std::string Pdf = It->Make();
  WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  for (int Dpi : {72, 150}) {
    const TRaster R = RenderOurs(File, Dpi);
    ASSERT_FALSE(R.Empty());
    const double S = Dpi / 72.0;
    int Wrong = 0, Seen = 0;
    for (double X = 12.5; X < 190; X += 5)
      for (double Y = 112.5; Y < 190; Y += 5) {
        const int Px = int(X * S), Py = int((200 - Y) * S);
        const uint8_t* P = &R.Rgb[(size_t(Py) * R.Width + Px) * 3];
        const bool Left = std::fmod(X, 10) < 5, Low = std::fmod(Y, 10) < 5;
        const char Want = Left && Low ? 'r' : !Left && !Low ? 'b' : 'w';
        const char Got = P[0] > 200 && P[1] < 60 && P[2] < 60     ? 'r'
                         : P[0] < 60 && P[1] < 60 && P[2] > 200   ? 'b'
                         : P[0] > 200 && P[1] > 200 && P[2] > 200 ? 'w'
                                                                  : '?';
        ++Seen;
        if (Got != Want) ++Wrong;
      }
    EXPECT_EQ(Wrong, 0) << Wrong << " of " << Seen << " cell quarters at " << Dpi << " dpi";
  }
}

// Pages of the corpus that pdftoppm renders (annotations hidden: the page display does not
// draw them): text in embedded and standard fonts, images
// (CCITT, DCT, Flate), forms. Page and threshold (dB against pdftoppm) per file.
struct TCorpusPage {
  const char* File;
  int Page;
  double MinPdftoppm;
};
const TCorpusPage kCorpusPages[] = {
    {"test80a1.pdf", 1, 22},         {"deterministic-id-in.pdf", 1, 28},
    {"image-streams.pdf", 1, 25},    {"minimal-signed-restrictions-removed.pdf", 1, 27},
    {"fax-decode-parms.pdf", 1, 45},
};

class CorpusRenderTest : public ::testing::TestWithParam<size_t> {};

TEST_P(CorpusRenderTest, MatchesPdftoppm) {
  const TCorpusPage& C = kCorpusPages[GetParam()];
  const char* Env = std::getenv("VELLUMO_CORPUS_DIR");
  const std::string File = std::string(Env && *Env ? Env : VELLUMO_CORPUS_DIR) + "/qpdf/" + C.File;
  if (!fs::exists(File)) GTEST_SKIP() << "corpus not found beside the repository: " << File;
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  TTempDir Dir;
  for (int Dpi : {72, 150}) {
    TRaster Poppler;
    const std::string Root = Dir / ("p" + std::to_string(Dpi));
    if (RunQuiet(Tool("pdftoppm") + " -r " + std::to_string(Dpi) + " -f " + std::to_string(C.Page) +
                 " -l " + std::to_string(C.Page) + " -hide-annotations -singlefile " + Quote(File) +
                 " " + Quote(Root)))
      Poppler = ReadPnm(ReadFileBytes(Root + ".ppm"));
    ASSERT_FALSE(Poppler.Empty());
    const TRaster Ours = RenderOurs(File, Dpi, C.Page);
    const double P = Psnr(Poppler, Ours);
    if (const char* Dump = std::getenv("VELLUMO_RENDER_DUMP")) {
      const std::string Base = std::string(Dump) + "/corpus-" + C.File + "-" + std::to_string(Dpi);
      WritePpm(Base + "-ours.ppm", Ours);
      WritePpm(Base + "-poppler.ppm", Poppler);
      std::printf("%s %d dpi: pdftoppm %.1f dB\n", C.File, Dpi, P);
    }
    EXPECT_GE(P, C.MinPdftoppm) << C.File << " at " << Dpi << " dpi";
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRenderTest,
                         ::testing::Range<size_t>(0, sizeof kCorpusPages / sizeof kCorpusPages[0]));

INSTANTIATE_TEST_SUITE_P(Cases, PageRenderTest, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& I) {
                           return std::string(Cases()[I.param].Name);
                         });

}  // namespace
