// Metafile pictures drawn many times in a Word document (a header's on every page, the same
// picture twice in the body at two sizes, one turned): converted to PDF through the
// framework's converter, each picture at each size is converted once into a form of the PDF
// and placed again at every drawing; a picture of plain vector content drawn at many
// sizes is converted once for the sizes near each other, its form scaled at each drawing. The pages must show what the per-drawing road shows
// (the engine without picture forms), pixel for pixel, and every drawing must show its
// picture at its place with its own clip, white just outside it. A turned drawing places
// a form of its own turned (one form for the drawings of a picture turned by any angle).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DocxConvertSuite.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/export/kvmPDFEngine.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/metafile_test_util.h"
#include "platform/metafile/star_clip_picture.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;

std::string Bytes(const TMetafile& M) { return std::string(M.Data().begin(), M.Data().end()); }

std::string ClippedEmf() { return Bytes(test::ClippedHalvesPicture()); }

// A dual EMF+ picture of 200 x 100 pixels, as Word writes one: green, its right half magenta.
std::string DualEmf() {
  TMetafile M;
  M.SetWidth(200);
  M.SetHeight(100);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusDual);
    TGPSolidBrush Green(MakeColor(255, 0, 255, 0)), Magenta(MakeColor(255, 255, 0, 255));
    G.FillRectangle(Green, 0.f, 0.f, 200.f, 100.f);
    G.FillRectangle(Magenta, 100.f, 0.f, 100.f, 100.f);
    G.Close();
  }
  return Bytes(M);
}

std::string ImageRels(const std::vector<std::string>& Ids) {
  std::string R =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const std::string& Id : Ids)
    R += "<Relationship Id=\"" + Id + "\" Type=\"" + kvconv::docxrel::Base +
         "/officeDocument/2006/relationships/image\" Target=\"media/" + Id + ".emf\"/>";
  return R + "</Relationships>";
}

constexpr int kPages = 3;

// A header of the two pictures (72 x 36 points each, side by side from the left margin) on
// every page; on the first page the dual picture at 144 x 72 and at 108 x 54 points, each a
// paragraph of its own with 12 points after it, then the clipped one turned by 30 degrees
// (36 points above and below it: its turned corners stand out of its line).
// The body starts 108 points down, clear of the header.
TDocx Document() {
  TDocx D;
  D.Parts.push_back({"rIdH1", "header", "header1.xml",
                     "<w:hdr " + docxtest::W + "><w:p>" +
                         docxtest::InlinePicture("clip", 72, 36, 1) +
                         docxtest::InlinePicture("dual", 72, 36, 2) + "</w:p></w:hdr>"});
  D.PartRels["word/_rels/header1.xml.rels"] = ImageRels({"clip", "dual"});
  const std::string Spaced = "<w:p><w:pPr><w:spacing w:after=\"240\"/></w:pPr>";
  D.Body = Spaced + docxtest::InlinePicture("dual", 144, 72, 3) + "</w:p>" + Spaced +
           docxtest::InlinePicture("dual", 108, 54, 4) +
           "</w:p><w:p><w:pPr><w:spacing w:before=\"720\" w:after=\"720\"/></w:pPr>" +
           docxtest::InlinePicture("clip", 72, 36, 5, 30) + "</w:p>";
  for (int P = 0; P < kPages; ++P) {
    D.Body += "<w:p>";
    if (P > 0) D.Body += "<w:r><w:br w:type=\"page\"/></w:r>";
    D.Body += "<w:r><w:t>Page " + std::to_string(P + 1) + "</w:t></w:r></w:p>";
  }
  D.Body +=
      "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH1\"/><w:pgSz w:w=\"12240\" "
      "w:h=\"15840\"/><w:pgMar w:top=\"2160\" w:right=\"1440\" w:bottom=\"1440\" "
      "w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>";
  // The pictures, named by the main document's relations too (the body's drawings).
  D.Parts.push_back({"clip", "image", "media/clip.emf", ClippedEmf()});
  D.Parts.push_back({"dual", "image", "media/dual.emf", DualEmf()});
  return D;
}

// The framework's PDF writer with pictures drawn as they were before forms: every drawing
// played into items of its own.
class TPerDrawingEngine : public kvmexport::TkvPDFEngine {
 public:
  TPerDrawingEngine() {
    FCapabilities &= ~kvexport::ckPictureForms;
    Preferences.ShowSetupDialog = false;
  }
};
std::unique_ptr<kvexport::TkvCustomPDFEngine> MakePerDrawingEngine() {
  return std::make_unique<TPerDrawingEngine>();
}

int Count(const std::string& S, const std::regex& R) {
  return int(std::distance(std::sregex_iterator(S.begin(), S.end(), R), std::sregex_iterator()));
}

uint32_t Rgb(const TRaster& R, int X, int Y) {
  const size_t At = (size_t(Y) * R.Width + X) * 3;
  return uint32_t(R.Rgb[At]) << 16 | uint32_t(R.Rgb[At + 1]) << 8 | R.Rgb[At + 2];
}

bool Near(uint32_t A, uint32_t B) {
  for (int S : {0, 8, 16})
    if (std::abs(int((A >> S) & 0xFF) - int((B >> S) & 0xFF)) > 48) return false;
  return true;
}

// The first run of rows from From down where column X has colour C: its top and bottom.
bool RunDown(const TRaster& R, int X, int From, uint32_t C, int& Top, int& Bottom) {
  Top = Bottom = -1;
  for (int Y = From; Y < R.Height; ++Y) {
    if (Near(Rgb(R, X, Y), C)) {
      if (Top < 0) Top = Y;
      Bottom = Y;
    } else if (Top >= 0) {
      break;
    }
  }
  return Top >= 0;
}

using DocxMetafileForms = docxtest::TDocxConvertSuite;

TEST_F(DocxMetafileForms, EachPictureIsConvertedOnceAndEveryDrawingShowsIt) {
  if (!HaveTool("pdftoppm") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler-utils or qpdf missing";
  TDocx D = Document();
  std::ofstream(Dir / "pictures.docx", std::ios::binary) << D.Build();
  SetPDFWritingEngine(&MakePerDrawingEngine);
  {
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(Dir / "pictures.docx", ".pdf", Dir.Path(), "per-drawing", ""));
  }
  kvmexport::RegisterPDFWritingEngine();
  {
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(Dir / "pictures.docx", ".pdf", Dir.Path(), "forms", ""));
  }
  const std::string Old = Dir / "per-drawing.pdf", New = Dir / "forms.pdf";
  ASSERT_EQ(PdfPageCount(New), kPages);
  ASSERT_EQ(PdfPageCount(Old), kPages);

  // Five forms (the two header pictures, the dual picture at its two body sizes, the turned
  // drawing's), placed at the eight upright drawings and, turned, at the turned one.
  const std::string Raw = Shell("cat " + Quote(New));
  EXPECT_EQ(Count(Raw, std::regex("/Subtype/Form")), 5);
  const std::string Qdf = Dir / "forms-qdf.pdf";
  RunQuiet(Tool("qpdf") + " --qdf --object-streams=disable " + Quote(New) + " " + Quote(Qdf));
  const std::string Plain = Shell("cat " + Quote(Qdf));
  EXPECT_EQ(Count(Plain, std::regex("/Fm[0-9]+ Do")), 2 * kPages + 3);
  // The turn: cos 30 and sin 30 degrees, clockwise on the page (y up in the PDF).
  EXPECT_EQ(Count(Plain, std::regex(" q 0\\.8660[0-9]* -0\\.5000[0-9]* 0\\.5000[0-9]* 0\\.8660[0-9]* "
                                    "[-0-9.]+ [-0-9.]+ cm")),
            1);
  EXPECT_EQ(Count(Shell("cat " + Quote(Old)), std::regex("/Subtype/Form")), 0);

  constexpr uint32_t Red = 0xFF0000, Blue = 0x0000FF, Green = 0x00FF00, Magenta = 0xFF00FF,
                     White = 0xFFFFFF;
  for (int P = 1; P <= kPages; ++P) {
    SCOPED_TRACE("page " + std::to_string(P));
    // At 72 dpi a pixel is a point; the pictures start at the left margin (72 points).
    TRaster R = RenderPage(New, P, Dir.Path(), 72), Before = RenderPage(Old, P, Dir.Path(), 72);
    ASSERT_FALSE(R.Empty());
    ASSERT_FALSE(Before.Empty());
    if (P == 1) {
      // The turned drawing, on the rows below the body's two upright ones: its picture
      // turned by 30 degrees about its centre, its left half red, its right half blue,
      // white beyond its turned sides (where the upright picture would lie). The road
      // without forms drew this GDI picture upright, so the two are compared beside it.
      TRect Box{R.Width, R.Height, -1, -1};
      for (int Y = 260; Y < 345; ++Y)
        for (int X = 0; X < 200; ++X)
          if (!Near(Rgb(R, X, Y), White)) {
            Box.Left = std::min(Box.Left, X), Box.Top = std::min(Box.Top, Y);
            Box.Right = std::max(Box.Right, X + 1), Box.Bottom = std::max(Box.Bottom, Y + 1);
          }
      ASSERT_GT(Box.Right, Box.Left) << "the turned drawing";
      // A 72 x 36 point frame turned by 30 degrees covers 80.4 x 67.2 points.
      EXPECT_NEAR(Box.Right - Box.Left, 80.4, 2.5);
      EXPECT_NEAR(Box.Bottom - Box.Top, 67.2, 2.5);
      const double CX = (Box.Left + Box.Right) / 2.0, CY = (Box.Top + Box.Bottom) / 2.0;
      const double C = std::cos(M_PI / 6), S = std::sin(M_PI / 6);
      const struct {
        double U, V;  // along the picture's width and height from its centre, points
        uint32_t Color;
      } Turned[] = {{-18, 0, Red},   {-30, 10, Red},  {-30, -10, Red},  {18, 0, Blue},
                    {30, 10, Blue},  {30, -10, Blue}, {0, 24, White},   {0, -24, White},
                    {-42, 0, White}, {42, 0, White},  {-20, 22, White}, {20, -22, White}};
      for (const auto& [U, V, Color] : Turned) {
        const int X = int(std::floor(CX + U * C - V * S)), Y = int(std::floor(CY + U * S + V * C));
        EXPECT_TRUE(Near(Rgb(R, X, Y), Color)) << U << " " << V << " " << std::hex << Rgb(R, X, Y);
      }
      for (TRaster* Page : {&R, &Before})
        for (int Y = Box.Top - 12; Y < Box.Bottom + 12; ++Y)
          for (int X = 0; X < Box.Right + 12; ++X) {
            const size_t At = (size_t(Y) * Page->Width + X) * 3;
            Page->Rgb[At] = Page->Rgb[At + 1] = Page->Rgb[At + 2] = 0xFF;
          }
    }
    EXPECT_LE(DifferingFraction(Before, R, 0, 24), 0.0005);
    // The header: the clipped picture (red left half, blue right half), the dual one
    // (green, magenta), white above, below and beside the row.
    int Top, Bottom;
    ASSERT_TRUE(RunDown(R, 72 + 9, 0, Red, Top, Bottom)) << "the header's clipped picture";
    EXPECT_NEAR(Bottom - Top + 1, 36, 2);
    const int Mid = (Top + Bottom) / 2;
    const struct {
      int X;
      uint32_t C;
    } Row[] = {{72 - 3, White},     {72 + 18, Red},   {72 + 33, Red},    {72 + 39, Blue},
               {72 + 66, Blue},     {144 + 6, Green}, {144 + 33, Green}, {144 + 39, Magenta},
               {144 + 66, Magenta}, {216 + 3, White}};
    for (const auto& [X, C] : Row)
      EXPECT_TRUE(Near(Rgb(R, X, Mid), C)) << X << " " << std::hex << Rgb(R, X, Mid);
    for (int X : {72 + 18, 72 + 54, 144 + 18, 144 + 54}) {
      EXPECT_TRUE(Near(Rgb(R, X, Top - 3), White)) << X;
      EXPECT_TRUE(Near(Rgb(R, X, Bottom + 3), White)) << X;
    }
    if (P != 1) continue;
    // The body's two drawings of the dual picture, 144 x 72 and 108 x 54 points.
    int From = Bottom + 10;
    for (const auto& [W, H] : {std::pair{144, 72}, std::pair{108, 54}}) {
      SCOPED_TRACE("body drawing " + std::to_string(W));
      int T, B;
      ASSERT_TRUE(RunDown(R, 72 + 6, From, Green, T, B));
      EXPECT_NEAR(B - T + 1, H, 2);
      const int M = (T + B) / 2;
      EXPECT_TRUE(Near(Rgb(R, 72 + W / 4, M), Green));
      EXPECT_TRUE(Near(Rgb(R, 72 + W / 2 - 3, M), Green));
      EXPECT_TRUE(Near(Rgb(R, 72 + W / 2 + 3, M), Magenta));
      EXPECT_TRUE(Near(Rgb(R, 72 + W - 3, M), Magenta));
      EXPECT_TRUE(Near(Rgb(R, 72 + W + 3, M), White));
      EXPECT_TRUE(Near(Rgb(R, 72 - 3, M), White));
      EXPECT_TRUE(Near(Rgb(R, 72 + W / 4, T - 3), White));
      EXPECT_TRUE(Near(Rgb(R, 72 + W / 4, B + 3), White));
      From = B + 1;
    }
  }
}

// The star picture (non-convex clip paths under rotations, region clips) drawn at sizes
// over two half octaves, one drawing a page at the top-left corner of the body; the
// second-last drawing is wider than tall (scaled more across than down from a square),
// the last taller than wide (narrow enough to take a form of its own).
const std::vector<std::pair<int, int>>& StarSizes() {
  static const std::vector<std::pair<int, int>> S = {
      {100, 100}, {108, 108}, {117, 117}, {125, 125}, {134, 134}, {142, 142},
      {151, 151}, {160, 160}, {172, 172}, {190, 190}, {180, 150}, {120, 176}};
  return S;
}

TDocx StarDocument() {
  TDocx D;
  const auto& Sizes = StarSizes();
  for (size_t I = 0; I < Sizes.size(); ++I) {
    D.Body += "<w:p>";
    if (I > 0) D.Body += "<w:r><w:br w:type=\"page\"/></w:r>";
    D.Body += docxtest::InlinePicture("star", Sizes[I].first, Sizes[I].second, int(I) + 1) +
              "</w:p>";
  }
  D.Body +=
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
      "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
      "w:gutter=\"0\"/></w:sectPr>";
  D.Parts.push_back({"star", "image", "media/star.emf", Bytes(test::StarClipPicture())});
  return D;
}

// Pixels of A with no colour between those of B's pixels around the same place (B's
// pixels within one pixel of it, each channel within their range and Slack): A shows
// nothing that B does not show within a pixel of it.
int PixelsAwayFrom(const TRaster& A, const TRaster& B, int Slack) {
  if (A.Width != B.Width || A.Height != B.Height) return A.Width * A.Height;
  int Away = 0;
  for (int Y = 0; Y < A.Height; ++Y)
    for (int X = 0; X < A.Width; ++X) {
      const uint32_t C = Rgb(A, X, Y);
      bool Within = true;
      for (int S : {0, 8, 16}) {
        int Lo = 255, Hi = 0;
        for (int V = std::max(0, Y - 1); V <= std::min(B.Height - 1, Y + 1); ++V)
          for (int U = std::max(0, X - 1); U <= std::min(B.Width - 1, X + 1); ++U) {
            const int Ch = int((Rgb(B, U, V) >> S) & 0xFF);
            Lo = std::min(Lo, Ch);
            Hi = std::max(Hi, Ch);
          }
        const int Ch = int((C >> S) & 0xFF);
        if (Ch < Lo - Slack || Ch > Hi + Slack) Within = false;
      }
      Away += !Within;
    }
  return Away;
}

bool IsWhite(uint32_t C) { return (C >> 16 & 0xFF) >= 245 && (C >> 8 & 0xFF) >= 245 && (C & 0xFF) >= 245; }

// The box of the pixels that are not white (the picture's frame: its backdrop is grey).
TRect DrawnBox(const TRaster& R) {
  TRect B{R.Width, R.Height, -1, -1};
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0; X < R.Width; ++X)
      if (!IsWhite(Rgb(R, X, Y))) {
        B.Left = std::min(B.Left, X), B.Top = std::min(B.Top, Y);
        B.Right = std::max(B.Right, X + 1), B.Bottom = std::max(B.Bottom, Y + 1);
      }
  return B;
}

TEST_F(DocxMetafileForms, PictureAtManySizesIsConvertedOncePerHalfOctaveAndScaled) {
  if (!HaveTool("pdftoppm") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler-utils or qpdf missing";
  std::ofstream(Dir / "stars.docx", std::ios::binary) << StarDocument().Build();
  SetPDFWritingEngine(&MakePerDrawingEngine);
  {
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(Dir / "stars.docx", ".pdf", Dir.Path(), "per-drawing", ""));
  }
  kvmexport::RegisterPDFWritingEngine();
  {
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(Dir / "stars.docx", ".pdf", Dir.Path(), "forms", ""));
  }
  const std::string Old = Dir / "per-drawing.pdf", New = Dir / "forms.pdf";
  const auto& Sizes = StarSizes();
  const int Pages = int(Sizes.size());
  ASSERT_EQ(PdfPageCount(New), Pages);
  ASSERT_EQ(PdfPageCount(Old), Pages);
  // At 96 dpi a drawing's pixels are those it was converted at: the squares of 133 to 180
  // pixels a side fall in one half octave, those of 181 to 253 in the next, with the
  // 240 x 200 drawing; the 160 x 235 one mixes them: three forms serve the twelve drawings.
  EXPECT_EQ(Count(Shell("cat " + Quote(New)), std::regex("/Subtype/Form")), 3);

  constexpr uint32_t Grey = 0xE0E0E0;
  for (int P = 1; P <= Pages; ++P) {
    SCOPED_TRACE("page " + std::to_string(P));
    const TRaster R = RenderPage(New, P, Dir.Path(), 96),
                  Before = RenderPage(Old, P, Dir.Path(), 96);
    ASSERT_FALSE(R.Empty());
    ASSERT_FALSE(Before.Empty());
    // Every pixel within a pixel of what the drawing converted at its own size shows, but
    // for a few at the stars' fifty sharp corners (points and notches), where the clip's
    // pixel rows of the two sizes may part by a pixel more.
    EXPECT_LE(PixelsAwayFrom(R, Before, 24), 25);
    EXPECT_LE(PixelsAwayFrom(Before, R, 24), 25);
    // The frame where the drawing puts it (96 dpi: four pixels for three points).
    const TRect Box = DrawnBox(Before);
    const auto [WP, HP] = Sizes[size_t(P) - 1];
    EXPECT_NEAR(Box.Right - Box.Left, WP * 4 / 3.0, 1.5);
    EXPECT_NEAR(Box.Bottom - Box.Top, HP * 4 / 3.0, 1.5);
    const TRect NewBox = DrawnBox(R);
    EXPECT_NEAR(NewBox.Left, Box.Left, 1);
    EXPECT_NEAR(NewBox.Top, Box.Top, 1);
    EXPECT_NEAR(NewBox.Right, Box.Right, 1);
    EXPECT_NEAR(NewBox.Bottom, Box.Bottom, 1);
    const double KX = (Box.Right - Box.Left) / 400.0, KY = (Box.Bottom - Box.Top) / 400.0;
    auto At = [&](const TRaster& Page, double PX, double PY) {
      return Rgb(Page, int(std::floor(Box.Left + PX * KX)), int(std::floor(Box.Top + PY * KY)));
    };
    for (const TRaster* Page : {&R, &Before}) {
      SCOPED_TRACE(Page == &R ? "forms" : "per drawing");
      // Inside each star's points its colour; in its notches the backdrop.
      for (const test::TClipStar& S : test::StarClipStars()) {
        EXPECT_TRUE(Near(At(*Page, S.X, S.Y), S.Color)) << std::hex << S.Color;
        for (int K = 0; K < 5; ++K) {
          const double Tip = (S.Turn + 72 * K) * M_PI / 180, Notch = Tip + 36 * M_PI / 180;
          const uint32_t In = At(*Page, S.X + 0.6 * S.Radius * std::cos(Tip),
                                 S.Y + 0.6 * S.Radius * std::sin(Tip));
          const uint32_t Out = At(*Page, S.X + 0.75 * S.Radius * std::cos(Notch),
                                  S.Y + 0.75 * S.Radius * std::sin(Notch));
          EXPECT_TRUE(Near(In, S.Color)) << "point " << K << " " << std::hex << In;
          EXPECT_TRUE(Near(Out, Grey)) << "notch " << K << " " << std::hex << Out;
        }
      }
      // Just outside the frame: the page.
      const int MX = (Box.Left + Box.Right) / 2, MY = (Box.Top + Box.Bottom) / 2;
      EXPECT_TRUE(IsWhite(Rgb(*Page, Box.Left - 2, MY)));
      EXPECT_TRUE(IsWhite(Rgb(*Page, Box.Right + 1, MY)));
      EXPECT_TRUE(IsWhite(Rgb(*Page, MX, Box.Top - 2)));
      EXPECT_TRUE(IsWhite(Rgb(*Page, MX, Box.Bottom + 1)));
      EXPECT_TRUE(Near(At(*Page, 200, 8), Grey));
    }
  }
}

// The clip combine picture upright on the first page (288 points a side) and turned by
// 30 degrees on the second (216 points a side).
TDocx ClipCombineDocument() {
  TDocx D;
  D.Body = "<w:p>" + docxtest::InlinePicture("combine", 288, 288, 1) +
           "</w:p><w:p><w:r><w:br w:type=\"page\"/></w:r></w:p><w:p><w:pPr><w:spacing "
           "w:before=\"1440\"/></w:pPr>" +
           docxtest::InlinePicture("combine", 216, 216, 2, 30) + "</w:p>";
  D.Body +=
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
      "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
      "w:gutter=\"0\"/></w:sectPr>";
  D.Parts.push_back({"combine", "image", "media/combine.emf", Bytes(test::ClipCombinePicture())});
  return D;
}

// Clips combined by union, exclusive union and difference (one of a vast outline) draw
// what their outlines make: each probe inside and just outside them shows its colour, on
// the upright drawing and, turned, on the turned one, which is placed as a form of its own
// and shows what the same drawing played under its turn shows.
TEST_F(DocxMetafileForms, ClipCombinesShowTheirOutlinesUprightAndTurned) {
  if (!HaveTool("pdftoppm") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler-utils or qpdf missing";
  std::ofstream(Dir / "combine.docx", std::ios::binary) << ClipCombineDocument().Build();
  SetPDFWritingEngine(&MakePerDrawingEngine);
  {
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(Dir / "combine.docx", ".pdf", Dir.Path(), "per-drawing", ""));
  }
  kvmexport::RegisterPDFWritingEngine();
  {
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(Dir / "combine.docx", ".pdf", Dir.Path(), "forms", ""));
  }
  const std::string Old = Dir / "per-drawing.pdf", New = Dir / "forms.pdf";
  ASSERT_EQ(PdfPageCount(New), 2);
  ASSERT_EQ(PdfPageCount(Old), 2);
  // The upright drawing's form and the turned drawing's.
  EXPECT_EQ(Count(Shell("cat " + Quote(New)), std::regex("/Subtype/Form")), 2);

  for (int P = 1; P <= 2; ++P) {
    SCOPED_TRACE("page " + std::to_string(P));
    const TRaster R = RenderPage(New, P, Dir.Path(), 72),
                  Before = RenderPage(Old, P, Dir.Path(), 72);
    ASSERT_FALSE(R.Empty());
    ASSERT_FALSE(Before.Empty());
    EXPECT_LE(PixelsAwayFrom(R, Before, 24), 40);
    EXPECT_LE(PixelsAwayFrom(Before, R, 24), 40);
    const TRect Box = DrawnBox(R);
    const double Side = P == 1 ? 288 : 216, K = Side / 400;
    // The frame's centre, and the picture's pixels about it, turned on the second page.
    const double CX = (Box.Left + Box.Right) / 2.0, CY = (Box.Top + Box.Bottom) / 2.0;
    const double A = P == 1 ? 0 : M_PI / 6, C = std::cos(A), S = std::sin(A);
    const double Spread = Side * (C + S);
    EXPECT_NEAR(Box.Right - Box.Left, Spread, 2.5);
    EXPECT_NEAR(Box.Bottom - Box.Top, Spread, 2.5);
    for (const TRaster* Page : {&R, &Before}) {
      SCOPED_TRACE(Page == &R ? "forms" : "per drawing");
      for (const test::TClipProbe& Q : test::ClipCombineProbes()) {
        const double U = (Q.X - 200) * K, V = (Q.Y - 200) * K;
        const int X = int(std::floor(CX + U * C - V * S)), Y = int(std::floor(CY + U * S + V * C));
        EXPECT_TRUE(Near(Rgb(*Page, X, Y), Q.Color))
            << Q.X << " " << Q.Y << ": " << std::hex << Rgb(*Page, X, Y) << " for " << Q.Color;
      }
    }
  }
}

// The clips that unions, exclusive unions and differences of outlines make are written as
// paths: each clip of the picture's forms a handful of subpaths with slanted sides (the
// stars' and the turned squares'), not a rectangle for every row of its pixels.
TEST_F(DocxMetafileForms, ClipCombinesAreWrittenAsPaths) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  std::ofstream(Dir / "combine.docx", std::ios::binary) << ClipCombineDocument().Build();
  kvmexport::RegisterPDFWritingEngine();
  {
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(Dir / "combine.docx", ".pdf", Dir.Path(), "forms", ""));
  }
  const std::string Qdf = Dir / "forms-qdf.pdf";
  RunQuiet(Tool("qpdf") + " --qdf --object-streams=disable " + Quote(Dir / "forms.pdf") + " " +
           Quote(Qdf));
  const std::string Plain = Shell("cat " + Quote(Qdf));
  // Every clip path: its subpaths after " q " or after the clip before it, then "W n" (or
  // "W* n" for the alternate rule).
  const std::regex Clip("(?: q | W\\*? n \\r\\n)((?:[-0-9.]+ [-0-9.]+ [ml]\\r\\n|h\\r\\n)+)(?= W\\*? n )");
  int Clips = 0, Slanted = 0;
  size_t MostSubpaths = 0;
  for (auto It = std::sregex_iterator(Plain.begin(), Plain.end(), Clip); It != std::sregex_iterator();
       ++It) {
    ++Clips;
    const std::string Body = (*It)[1];
    MostSubpaths = std::max(MostSubpaths, size_t(Count(Body, std::regex(" m\r\n"))));
    // A side neither upright nor level: two points in a row apart on both axes.
    std::istringstream In(Body);
    double PX = 0, PY = 0, X, Y;
    std::string Op;
    bool Any = false;
    while (In >> X >> Y >> Op) {
      if (Op == "l" && std::abs(X - PX) > 0.01 && std::abs(Y - PY) > 0.01) Any = true;
      PX = X, PY = Y;
      if (In.peek() == '\r') In.ignore(2);
      if (In.peek() == 'h') In.ignore(3);
    }
    Slanted += Any;
  }
  EXPECT_GE(Clips, 4);
  EXPECT_GE(Slanted, 3);
  // The largest clip's pixel rows at the drawing's size would be hundreds of rectangles.
  EXPECT_LE(MostSubpaths, 40u);
}

}  // namespace
}  // namespace vellumo::kvconv
