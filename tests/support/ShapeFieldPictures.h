// RTF whose pictures stand in shapes wrapped in SHAPE fields, as some word processors write
// every picture: {\field{\*\fldinst SHAPE}{\fldrslt{\shp{\*\shpinst ...{\sp{\sn pib}{\sv
// {\pict ...}}}}}}}. The pictures are flat colours (red PNG, blue JPEG, green PNG), so that
// a page or a screen shows each as one box of its colour, and where it stands can be measured
// from the rendered pixels alone.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"

namespace vellumo::testsupport::shapefield {

// Size of every picture: its own pixels and the size it is shown at (twips: 1.5 by 1 inch,
// 144 by 96 screen pixels).
constexpr int kPicW = 40, kPicH = 30;
constexpr int kGoalW = 2160, kGoalH = 1440;

inline std::string HexOf(const std::string& Bytes) {
  std::string R;
  R.reserve(Bytes.size() * 2 + Bytes.size() / 32);
  char H[3];
  for (size_t i = 0; i < Bytes.size(); ++i) {
    std::snprintf(H, sizeof H, "%02x", static_cast<unsigned char>(Bytes[i]));
    R += H;
    if (i % 32 == 31) R += "\r\n";
  }
  return R;
}

// A picture of one colour (0xBBGGRR), PNG or JPEG.
inline std::string FlatPicture(TColor Color, bool Jpeg) {
  TBitmap B(kPicW, kPicH, pf24bit);
  for (int y = 0; y < kPicH; ++y)
    for (int x = 0; x < kPicW; ++x) B.SetPixel(x, y, Color);
  TMemoryStream Out;
  if (Jpeg) {
    TJPEGImage J;
    J.SetCompressionQuality(95);
    J.Assign(B);
    J.SaveToStream(Out);
  } else {
    TPngImage::SaveBitmapToStream(B, Out);
  }
  return Out.DataString();
}

// The \pict group of a flat picture.
inline std::string Pict(TColor Color, bool Jpeg) {
  return std::string("{\\pict\\picscalex100\\picscaley100\\piccropl0\\piccropr0\\piccropt0\\piccropb0") +
         "\\picw" + std::to_string(kPicW) + "\\pich" + std::to_string(kPicH) + "\\picwgoal" +
         std::to_string(kGoalW) + "\\pichgoal" + std::to_string(kGoalH) +
         (Jpeg ? "\\jpegblip " : "\\pngblip ") + HexOf(FlatPicture(Color, Jpeg)) + "}";
}

// One picture in a shape in a SHAPE field; Own: the field result holds the same picture once
// more after the shape (a reader that shows both draws it twice).
inline std::string ShapeField(TColor Color, bool Jpeg, bool Own = false) {
  return "{\\field{\\*\\fldinst SHAPE  \\\\* MERGEFORMAT }{\\fldrslt{\\shp{\\*\\shpinst"
         "\\shpleft0\\shptop0\\shpright" + std::to_string(kGoalW) + "\\shpbottom" +
         std::to_string(kGoalH) +
         "\\shpfhdr0\\shpbxcolumn\\shpbxignore\\shpbypara\\shpbyignore\\shpwr3\\shpwrk0"
         "\\shpfblwtxt0\\shpz0\\shplid1025{\\sp{\\sn shapeType}{\\sv 75}}"
         "{\\sp{\\sn wzName}{\\sv Picture}}{\\sp{\\sn pib}{\\sv " + Pict(Color, Jpeg) + "}}"
         "{\\sp{\\sn fLine}{\\sv 0}}}}" + (Own ? Pict(Color, Jpeg) : std::string()) + "}}";
}

// Three pictures, each in a paragraph of its own between lines of text: a red PNG, a blue
// JPEG and a green PNG whose field result also holds the picture itself.
inline std::string Document() {
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 "
         "\\pard First line.\\par\\pard " + ShapeField(TColor(0x0000FF), false) +
         "\\par\\pard Second line.\\par\\pard " + ShapeField(TColor(0xFF0000), true) +
         "\\par\\pard Third line.\\par\\pard " + ShapeField(TColor(0x00FF00), false, true) +
         "\\par\\pard Last line.\\par}";
}

// A \pict group of a flat picture with the given words (goal size, scaling).
inline std::string PictWith(TColor Color, bool Jpeg, const std::string& Words) {
  return "{\\pict" + Words + "\\picw" + std::to_string(kPicW) + "\\pich" + std::to_string(kPicH) +
         (Jpeg ? "\\jpegblip " : "\\pngblip ") + HexOf(FlatPicture(Color, Jpeg)) + "}";
}

// A picture shape with the given geometry words (\shpleft ...) holding Pict as its "pib";
// Wrap is its \shpwr.
inline std::string PictureShape(const std::string& Geometry, const std::string& Pict,
                                int Wrap = 3) {
  return "{\\shp{\\*\\shpinst" + Geometry + "\\shpwr" + std::to_string(Wrap) +
         "{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn pib}{\\sv " + Pict + "}}}}";
}

inline std::string InShapeField(const std::string& Inner) {
  return "{\\field{\\*\\fldinst SHAPE  \\\\* MERGEFORMAT }{\\fldrslt " + Inner + "}}";
}

enum TFlat { flRed, flBlue, flGreen };

// A picture of a document and the size it is shown at, in points.
struct TSizedPicture {
  TFlat Colour;
  double WidthPt, HeightPt;
};

// Three SHAPE fields whose pictures' own sizes differ from what they are shown at: a red PNG
// of 1200 x 900 twips in a shape box of 2880 x 1440 (144 x 72 pt); a blue JPEG in a shape
// without a box, 1200 x 900 twips scaled 150% x 200% (90 x 90 pt); a green PNG of 9600 x 7200
// twips scaled 71% in a box of 3000 x 1000 (150 x 50 pt).
inline std::string SizedDocument() {
  const TColor Red(0x0000FF), Green(0x00FF00), Blue(0xFF0000);
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 One.\\par " +
         InShapeField(PictureShape("\\shpleft0\\shptop0\\shpright2880\\shpbottom1440",
                                   PictWith(Red, false, "\\picwgoal1200\\pichgoal900"))) +
         "\\par Two.\\par " +
         InShapeField(PictureShape(
             "", PictWith(Blue, true, "\\picscalex150\\picscaley200\\picwgoal1200\\pichgoal900"))) +
         "\\par Three.\\par " +
         InShapeField(PictureShape(
             "\\shpleft0\\shptop0\\shpright3000\\shpbottom1000",
             PictWith(Green, false, "\\picscalex71\\picscaley71\\picwgoal9600\\pichgoal7200"))) +
         "\\par Last.\\par}";
}

inline std::vector<TSizedPicture> SizedPictures() {
  return {{flRed, 144, 72}, {flBlue, 90, 90}, {flGreen, 150, 50}};
}

// Where one colour shows in a picture: the box around its pixels, how many there are, and
// how many of the pixels just outside the box (one pixel out, all round) show it too.
struct TColourBox {
  int Left = 0, Top = 0, Right = -1, Bottom = -1;  // inclusive
  long Count = 0, Outside = 0;
  int Width() const { return Right - Left + 1; }
  int Height() const { return Bottom - Top + 1; }
};

inline bool Is(TFlat F, int R, int G, int B) {
  switch (F) {
    case flRed: return R > 180 && G < 90 && B < 90;
    case flBlue: return B > 180 && R < 90 && G < 90;
    default: return G > 180 && R < 90 && B < 90;
  }
}

// Pixel(x, y, r, g, b) reads a pixel of a W x H picture.
template <class TPixel>
TColourBox FindColour(int W, int H, TFlat F, TPixel&& Pixel) {
  TColourBox Box;
  Box.Left = W;
  Box.Top = H;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int R, G, B;
      Pixel(x, y, R, G, B);
      if (!Is(F, R, G, B)) continue;
      ++Box.Count;
      Box.Left = std::min(Box.Left, x);
      Box.Top = std::min(Box.Top, y);
      Box.Right = std::max(Box.Right, x);
      Box.Bottom = std::max(Box.Bottom, y);
    }
  if (Box.Count == 0) return Box;
  auto Probe = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    int R, G, B;
    Pixel(x, y, R, G, B);
    Box.Outside += Is(F, R, G, B);
  };
  for (int x = Box.Left - 1; x <= Box.Right + 1; ++x) {
    Probe(x, Box.Top - 1);
    Probe(x, Box.Bottom + 1);
  }
  for (int y = Box.Top; y <= Box.Bottom; ++y) {
    Probe(Box.Left - 1, y);
    Probe(Box.Right + 1, y);
  }
  return Box;
}

}  // namespace vellumo::testsupport::shapefield
