// Helpers of the drawing tests: small source files, saving, pixel samples.
#pragma once

#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::drawtest {

namespace ts = testsupport;

// The strings are pasted into the page object as they are, so they must be valid PDF syntax,
// brackets included.
struct TPageSpec {
  std::string MediaBox = "[0 0 612 792]";
  int Rotate = 0;
  std::string Content;    // the page's own content ("" for none)
  std::string Resources;  // its resource dictionary ("<< >>" when empty)
};

// A file of the pages (object 1 catalog, 2 pages, then page and content per page).
inline std::string MakePdf(const std::vector<TPageSpec>& Pages, const std::string& Name,
                           const std::vector<std::string>& Extra = {}) {
  // The first two places are kept for the catalog and the page tree, and the rest is appended in
  // object order.
  std::vector<std::string> Objs(2);
  std::string Kids;
  // Extra objects come before the pages, so resources can refer to them by fixed numbers from 3
  // on. With one extra, Base is 4: the first page is object 4 with content 5, the second 6 and 7.
  const size_t Base = 3 + Extra.size();
  for (size_t I = 0; I < Pages.size(); ++I) Kids += std::to_string(Base + 2 * I) + " 0 R ";
  Objs[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  Objs[1] = "<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Pages.size()) + " >>";
  for (const std::string& E : Extra) Objs.push_back(E);
  for (size_t I = 0; I < Pages.size(); ++I) {
    const TPageSpec& P = Pages[I];
    // The /Contents number is the page's own plus one, so the content stream has to be pushed
    // directly after its page.
    Objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + P.MediaBox + " /Rotate " +
                   std::to_string(P.Rotate) + " /Resources " +
                   (P.Resources.empty() ? std::string("<< >>") : P.Resources) + " /Contents " +
                   std::to_string(Base + 2 * I + 1) + " 0 R >>");
    // /Length counts the content alone. The line break before endstream is not part of it.
    Objs.push_back("<< /Length " + std::to_string(P.Content.size()) + " >>\nstream\n" + P.Content +
                   "\nendstream");
  }
  const std::string File = ts::ProcessTempPath(Name);
  const std::string Text = ts::BuildPdf(Objs);
  ts::WriteFileBytes(File, std::vector<uint8_t>(Text.begin(), Text.end()));
  return File;
}

inline std::string Save(TkvPDDocument& Doc, const std::string& Name) {
  const std::string F = ts::ProcessTempPath(Name);
  TkvPDSaveFlags Flags;
  Flags.Full = true;
  Doc.SaveDocument(F, Flags);
  return F;
}

inline bool QpdfCheck(const std::string& File) {
  return ts::RunQuiet(ts::Tool("qpdf") + " --check " + ts::Quote(File));
}

struct TRgb {
  int R, G, B;
};

// A point outside the raster gives -1 in each channel instead of reading past the data. Inside,
// rows follow one another without padding, three bytes to a pixel.
inline TRgb Pixel(const ts::TRaster& R, int X, int Y) {
  if (X < 0 || Y < 0 || X >= R.Width || Y >= R.Height) return {-1, -1, -1};
  const size_t I = (size_t(Y) * R.Width + X) * 3;
  return {R.Rgb[I], R.Rgb[I + 1], R.Rgb[I + 2]};
}

// Each channel is compared on its own and the limit is included: a difference of 40 passes, 41
// does not.
inline bool Near(TRgb A, TRgb B, int Slack = 40) {
  return std::abs(A.R - B.R) <= Slack && std::abs(A.G - B.G) <= Slack &&
         std::abs(A.B - B.B) <= Slack;
}

inline size_t CountNear(const ts::TRaster& R, TRgb C, int Slack = 40) {
  size_t N = 0;
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0; X < R.Width; ++X) N += Near(Pixel(R, X, Y), C, Slack);
  return N;
}

}  // namespace vellumo::drawtest
