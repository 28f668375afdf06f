// A page of layers: content marked with optional-content groups that the default
// configuration turns on and off, in every form a page carries them (marked content in the
// page's content, nested marked content, form XObjects with /OC, membership dictionaries
// with each policy and with visibility expressions, annotations with /OC). Everything that
// must stay hidden is red, everything that must show is black, blue or green, each in a
// square of its own (40 points a side) at the places Squares() lists.
#pragma once

#include <string>
#include <vector>

#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::octest {

enum TOCColour { ocHidden, ocBlack, ocBlue, ocGreen };

struct TOCSquare {
  const char* What;
  double X, Y;  // lower left corner, PDF units, on a page 300 x 400
  TOCColour Colour;
};

inline const std::vector<TOCSquare>& Squares() {
  static const std::vector<TOCSquare> S = {
      {"content outside any layer", 20, 40, ocBlack},
      {"box on the OFF layer", 80, 300, ocHidden},
      {"box on the ON layer", 220, 300, ocBlue},
      {"OFF inside ON", 20, 200, ocHidden},
      {"ON again after the inner EMC", 80, 200, ocGreen},
      {"BMC inside OFF", 140, 200, ocHidden},
      {"OFF after the BMC's EMC", 200, 200, ocHidden},
      {"XObject on the OFF layer", 20, 120, ocHidden},
      {"XObject on the ON layer", 80, 120, ocBlue},
      {"OCMD AllOn of ON and OFF", 140, 120, ocHidden},
      {"OCMD AnyOn of ON and OFF", 200, 120, ocBlue},
      {"OCMD visibility Not OFF", 80, 40, ocBlue},
      {"OCMD visibility And ON OFF", 140, 40, ocHidden},
      {"OCMD AllOff of OFF", 200, 40, ocBlue},
      {"annotation on the OFF layer", 20, 300, ocHidden},
      {"annotation on the ON layer", 240, 240, ocBlue},
  };
  return S;
}

// With Layers false the catalog has no /OCProperties: the same marks then hide nothing.
// With Marks false the content carries no marked content and no /OC at all.
inline std::string LayeredFile(bool Layers = true, bool Marks = true) {
  auto Stream = [](const std::string& Dict, const std::string& C) {
    return "<< " + Dict + " /Length " + std::to_string(C.size()) + " >>\nstream\n" + C +
           "\nendstream";
  };
  auto Mark = [&](const std::string& Tag, const std::string& Inner) {
    return Marks ? "/OC /" + Tag + " BDC " + Inner + " EMC " : Inner + " ";
  };
  const std::string Red = "1 0 0 rg ", Blue = "0 0 1 rg ", Green = "0 1 0 rg ";
  auto Sq = [](double X, double Y) {
    return std::to_string(int(X)) + " " + std::to_string(int(Y)) + " 40 40 re f ";
  };
  std::string C = "0 g " + Sq(20, 40);
  C += Mark("Off", Red +
                       "80 300 120 40 re f BT /F1 12 Tf 80 285 Td (Text on the hidden layer) "
                       "Tj ET");
  C += Mark("On", Blue + Sq(220, 300));
  C += Mark("On", Mark("Off", Red + Sq(20, 200)) + Green + Sq(80, 200));
  C += Mark("Off", (Marks ? "/Span BMC " : "") + Red + Sq(140, 200) + (Marks ? "EMC " : "") + Red +
                       Sq(200, 200));
  C += "q 1 0 0 1 20 120 cm /XOff Do Q q 1 0 0 1 80 120 cm /XOn Do Q ";
  C += Mark("AllOn", Red + Sq(140, 120));
  C += Mark("AnyOn", Blue + Sq(200, 120));
  C += Mark("VeNot", Blue + Sq(80, 40));
  C += Mark("VeAnd", Red + Sq(140, 40));
  C += Mark("AllOff", Blue + Sq(200, 40));
  const std::string OC = Marks ? " /OC 5 0 R" : "", OCOn = Marks ? " /OC 6 0 R" : "";
  // 1 catalog, 2 pages, 3 page, 4 contents, 5 OFF group, 6 ON group, 7-11 membership
  // dictionaries, 12-13 forms, 14 font, 15-16 annotations, 17-18 their appearances.
  std::vector<std::string> O = {
      "<< /Type /Catalog /Pages 2 0 R" +
          std::string(Layers ? " /OCProperties << /OCGs [5 0 R 6 0 R] /D << /Order [5 0 R 6 0 R] "
                               "/ON [6 0 R] /OFF [5 0 R] >> >>"
                             : "") +
          " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R /Resources << "
      "/Properties << /Off 5 0 R /On 6 0 R /AllOn 7 0 R /AnyOn 8 0 R /VeNot 9 0 R /VeAnd 10 0 R "
      "/AllOff 11 0 R >> /XObject << /XOff 12 0 R /XOn 13 0 R >> /Font << /F1 14 0 R >> >> "
      "/Annots [15 0 R 16 0 R] >>",
      Stream("", C),
      "<< /Type /OCG /Name (Hidden layer) >>",
      "<< /Type /OCG /Name (Shown layer) >>",
      "<< /Type /OCMD /OCGs [5 0 R 6 0 R] /P /AllOn >>",
      "<< /Type /OCMD /OCGs [5 0 R 6 0 R] >>",
      "<< /Type /OCMD /OCGs 6 0 R /P /AllOff /VE [/Not 5 0 R] >>",
      "<< /Type /OCMD /OCGs 6 0 R /VE [/And 6 0 R [/Or 5 0 R]] >>",
      "<< /Type /OCMD /OCGs [5 0 R] /P /AllOff >>",
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]" + OC, Red + "0 0 40 40 re f"),
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]" + OCOn, Blue + "0 0 40 40 re f"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Annot /Subtype /Square /Rect [20 300 60 340] /F 4 /C [1 0 0]" + OC +
          " /AP << /N 17 0 R >> >>",
      "<< /Type /Annot /Subtype /Square /Rect [240 240 280 280] /F 4 /C [0 0 1]" + OCOn +
          " /AP << /N 18 0 R >> >>",
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", Red + "0 0 40 40 re f"),
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", Blue + "0 0 40 40 re f"),
  };
  return testsupport::BuildPdf(O);
}

// The colour class of the pixel of Page (drawn at Dpi) at X, Y (PDF units on the 400-point
// high page): red counts as ocHidden. White is set for a white pixel.
inline TOCColour ColourAt(const testsupport::TRaster& Page, int Dpi, double X, double Y,
                          bool& White) {
  const int PX = int(X * Dpi / 72), PY = int((400 - Y) * Dpi / 72);
  const uint8_t* P = &Page.Rgb[(size_t(PY) * Page.Width + PX) * 3];
  White = P[0] > 220 && P[1] > 220 && P[2] > 220;
  if (P[0] > 180 && P[1] < 90 && P[2] < 90) return ocHidden;
  if (P[2] > 180 && P[0] < 90 && P[1] < 90) return ocBlue;
  if (P[1] > 180 && P[0] < 90 && P[2] < 90) return ocGreen;
  return ocBlack;
}

// The pixels of Page that are plainly red.
inline int RedPixels(const testsupport::TRaster& Page) {
  int N = 0;
  for (size_t I = 0; I + 2 < Page.Rgb.size(); I += 3)
    N += Page.Rgb[I] > 180 && Page.Rgb[I + 1] < 90 && Page.Rgb[I + 2] < 90;
  return N;
}

inline void WriteLayeredFile(const std::string& Path, bool Layers = true, bool Marks = true) {
  const std::string S = LayeredFile(Layers, Marks);
  testsupport::WriteFileBytes(Path, std::vector<uint8_t>(S.begin(), S.end()));
}

}  // namespace vellumo::octest
