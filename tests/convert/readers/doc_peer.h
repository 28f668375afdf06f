// What the DOC tests that compare our Word to PDF with LibreOffice's share: a Flat ODT
// written here, saved as DOC by LibreOffice and printed by it to PDF; pixel probes of the
// pages both PDFs render to; the boxes of words pdftotext reads from a PDF; a small EMF.
#pragma once

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::testdoc {

// The head of a Flat ODT document with frames and pictures, up to the document's parts.
inline const char* const kDrawingFodtHead = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
)";

struct TPeerDoc {
  std::string Doc, PeerPdf;  // empty when LibreOffice wrote none
};

// Writes Fodt as Dir/Name.fodt, has LibreOffice save it as Dir/Name.doc through Filter
// ("doc" or a named filter, quoted for the shell) and print that DOC file to
// Dir/peer/Name.pdf. Both paths empty when LibreOffice is not installed.
inline TPeerDoc DocBesideLibreOffice(const testsupport::TTempDir& Dir, const std::string& Name,
                                     const std::string& Fodt,
                                     const std::string& Filter = "'doc:MS Word 97'") {
  using namespace testsupport;
  TPeerDoc R;
  if (!HaveTool("soffice")) return R;
  std::ofstream(Dir / (Name + ".fodt")) << Fodt;
  const std::string Office = Tool("soffice") + " -env:UserInstallation=file://" + Dir.Path() +
                             "/profile --headless --convert-to ";
  Shell("cd " + Quote(Dir.Path()) + " && " + Office + Filter + " " + Name +
        ".fodt >/dev/null 2>&1");
  Shell("mkdir -p " + Quote(Dir / "peer") + " && cd " + Quote(Dir / "peer") + " && " + Office +
        "pdf ../" + Name + ".doc >/dev/null 2>&1");
  if (std::filesystem::exists(Dir / (Name + ".doc"))) R.Doc = Dir / (Name + ".doc");
  if (std::filesystem::exists(Dir / ("peer/" + Name + ".pdf")))
    R.PeerPdf = Dir / ("peer/" + Name + ".pdf");
  return R;
}

// The pixel's red, green and blue; white outside the page.
inline std::array<int, 3> Pixel(const testsupport::TRaster& R, int X, int Y) {
  if (X < 0 || Y < 0 || X >= R.Width || Y >= R.Height) return {255, 255, 255};
  const size_t At = (size_t(Y) * size_t(R.Width) + size_t(X)) * 3;
  return {R.Rgb[At], R.Rgb[At + 1], R.Rgb[At + 2]};
}

// Whether P is within Slack of C in every channel.
inline bool Close(std::array<int, 3> P, std::array<int, 3> C, int Slack) {
  return std::abs(P[0] - C[0]) <= Slack && std::abs(P[1] - C[1]) <= Slack &&
         std::abs(P[2] - C[2]) <= Slack;
}

// Whether the pixel at (X, Y) is within Slack of C; never outside the page.
inline bool Near(const testsupport::TRaster& R, int X, int Y, std::array<int, 3> C, int Slack) {
  return X >= 0 && Y >= 0 && X < R.Width && Y < R.Height && Close(Pixel(R, X, Y), C, Slack);
}

// The box (left, top, right, bottom) of the pixels that pass Is, in the rows from Top up to
// Bottom; all -1 for none.
inline std::array<int, 4> InkBox(const testsupport::TRaster& R,
                                 const std::function<bool(std::array<int, 3>)>& Is, int Top = 0,
                                 int Bottom = 1 << 30) {
  std::array<int, 4> B = {1 << 30, 1 << 30, -1, -1};
  for (int Y = std::max(0, Top); Y < std::min(R.Height, Bottom); ++Y)
    for (int X = 0; X < R.Width; ++X)
      if (Is(Pixel(R, X, Y)))
        B = {std::min(B[0], X), std::min(B[1], Y), std::max(B[2], X), std::max(B[3], Y)};
  if (B[2] < 0) B = {-1, -1, -1, -1};
  return B;
}

// The box of the pixels within Slack of the colour C; all -1 for none.
inline std::array<int, 4> ColourBox(const testsupport::TRaster& R, std::array<int, 3> C,
                                    int Slack) {
  return InkBox(R, [&](std::array<int, 3> P) { return Close(P, C, Slack); });
}

// The box of the first word W on the first page of a PDF (xMin, yMin, xMax, yMax in
// points, from pdftotext -bbox); all -1 without the word.
inline std::array<double, 4> WordBox(const std::string& Pdf, const std::string& W) {
  const auto Words = testsupport::PageWords(Pdf);
  const testsupport::TPageWord* B = testsupport::FindWord(Words, W);
  if (!B) return {-1, -1, -1, -1};
  return {B->XMin, B->YMin, B->XMax, B->YMax};
}

// The top-left corner of the first word W on the first page (xMin, yMin in points), or -1s.
inline std::pair<double, double> WordPlace(const std::string& Pdf, const std::string& W) {
  const auto B = WordBox(Pdf, W);
  return {B[0], B[1]};
}

// An EMF of 192 x 96 pixels: red on the left half, blue on the right.
inline std::vector<uint8_t> TwoHalvesEmf() {
  TMetafile M;
  M.SetWidth(192);
  M.SetHeight(96);
  {
    TMetafileCanvas C(M);
    C.Brush().SetColor(clRed);
    C.FillRect(Rect(0, 0, 96, 96));
    C.Brush().SetColor(clBlue);
    C.FillRect(Rect(96, 0, 192, 96));
  }
  return M.Data();
}

}  // namespace vellumo::testdoc
