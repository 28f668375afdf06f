// Pictures turned by any angle through Word to PDF. A DOCX written in Word's own form (an
// anchored picture whose `a:xfrm` carries `rot`) is converted by us and by LibreOffice;
// both are rendered at 50 dpi and each half of each picture is found where LibreOffice
// draws it and where the turn puts it by computation.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/docx/DocxBuilder.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;
using TRgb = std::array<int, 3>;
using TIs = std::function<bool(TRgb)>;

// A PNG of W x H pixels: the left half ALeft, the right half ARight.
std::string HalvesPng(int W, int H, TColor ALeft, TColor ARight) {
  TBitmap B(W, H, pf24bit);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) B.SetPixel(X, Y, X < W / 2 ? ALeft : ARight);
  TMemoryStream S;
  TPngImage::SaveBitmapToStream(B, S);
  return S.DataString();
}

// An anchored picture as Word writes it: placed from the page's corner (centimetres), its
// unturned extent, turned ARot60k 60,000ths of a degree clockwise.
std::string AnchoredPicture(int AId, const std::string& ARel, double AXcm, double AYcm,
                            double AWcm, double AHcm, int64_t ARot60k) {
  auto Emu = [](double Cm) { return std::to_string(int64_t(std::llround(Cm * 360000))); };
  const std::string Id = std::to_string(AId), Cx = Emu(AWcm), Cy = Emu(AHcm);
  return "<w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"114300\" distR=\"114300\" "
         "simplePos=\"0\" relativeHeight=\"25165926" + Id + "\" behindDoc=\"0\" locked=\"0\" "
         "layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/>"
         "<wp:positionH relativeFrom=\"page\"><wp:posOffset>" + Emu(AXcm) +
         "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"page\"><wp:posOffset>" +
         Emu(AYcm) + "</wp:posOffset></wp:positionV><wp:extent cx=\"" + Cx + "\" cy=\"" + Cy +
         "\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapNone/>"
         "<wp:docPr id=\"" + Id + "\" name=\"Picture " + Id + "\"/><wp:cNvGraphicFramePr>"
         "<a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr><a:graphic>"
         "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
         "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + Id + "\" name=\"p" + Id + ".png\"/>"
         "<pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + ARel + "\"/>"
         "<a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm rot=\"" +
         std::to_string(ARot60k) + "\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + Cx + "\" cy=\"" +
         Cy + "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
         "</pic:pic></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
}

TRgb Pixel(const TRaster& R, int X, int Y) {
  if (X < 0 || Y < 0 || X >= R.Width || Y >= R.Height) return {255, 255, 255};
  const size_t At = (size_t(Y) * size_t(R.Width) + size_t(X)) * 3;
  return {R.Rgb[At], R.Rgb[At + 1], R.Rgb[At + 2]};
}

// The box (left, top, right, bottom) of the pixels that pass Is; all -1 for none.
std::array<int, 4> InkBox(const TRaster& R, const TIs& Is) {
  std::array<int, 4> B = {1 << 30, 1 << 30, -1, -1};
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0; X < R.Width; ++X)
      if (Is(Pixel(R, X, Y))) {
        B[0] = std::min(B[0], X);
        B[1] = std::min(B[1], Y);
        B[2] = std::max(B[2], X);
        B[3] = std::max(B[3], Y);
      }
  if (B[2] < 0) return {-1, -1, -1, -1};
  return B;
}

// The upright box (50 dpi pixels) of one half of a picture placed at (X, Y) with size
// (W, H) in centimetres and turned ADeg clockwise about its centre.
std::array<double, 4> TurnedHalf(double X, double Y, double W, double H, double ADeg, bool ALeft) {
  const double K = 50 / 2.54, CX = (X + W / 2) * K, CY = (Y + H / 2) * K;
  const double R = ADeg * M_PI / 180, C = std::cos(R), S = std::sin(R);
  const double L = (ALeft ? X : X + W / 2) * K, Rt = (ALeft ? X + W / 2 : X + W) * K;
  std::array<double, 4> B = {1e9, 1e9, -1e9, -1e9};
  for (double PX : {L, Rt})
    for (double PY : {Y * K, (Y + H) * K}) {
      const double TX = CX + (PX - CX) * C - (PY - CY) * S, TY = CY + (PX - CX) * S + (PY - CY) * C;
      B = {std::min(B[0], TX), std::min(B[1], TY), std::max(B[2], TX), std::max(B[3], TY)};
    }
  return B;
}

std::string ConvertOurs(const std::string& AIn, const TTempDir& ADir) {
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.docx")) RegisterDOCXDocuments(DocumentFramework());
  TkvDocumentConverter C;
  if (!C.ConvertToFile(AIn, ".pdf", ADir.Path(), "ours", "").has_value()) return {};
  return ADir / "ours.pdf";
}

// Three pictures, each in two colours: turned 30 degrees, 120 degrees (its sides swap: the
// extent is the unturned box) and -45 degrees. Each colour's ink box stands where the turn
// puts it (within 4 pixels of the computed corners, a pixel of it blended at the seam) and where LibreOffice draws it (within
// 4 pixels), and a turned picture leaves its upright box's corners empty (no upright copy).
TEST(WordTurnedPictures, DocxPicturesTurnByAnyAngle) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler is missing";
  TTempDir Dir;
  docxtest::TDocx D;
  D.Parts = {{"rIdP1", "image", "media/p1.png", HalvesPng(120, 60, clRed, clBlue)},
             {"rIdP2", "image", "media/p2.png", HalvesPng(120, 60, TColor(0x00C000), clFuchsia)},
             {"rIdP3", "image", "media/p3.png", HalvesPng(120, 60, TColor(0x0080FF), TColor(0x00C0C0))}};
  struct TPic {
    const char* Name;
    double X, Y, W, H, Deg;
    TIs Left, Right;
  } Pics[] = {
      {"30 degrees", 4, 4, 8, 4, 30,
       [](TRgb P) { return P[0] > 200 && P[1] < 80 && P[2] < 80; },
       [](TRgb P) { return P[2] > 200 && P[0] < 80 && P[1] < 80; }},
      {"120 degrees", 5, 12, 8, 4, 120,
       [](TRgb P) { return P[1] > 150 && P[0] < 80 && P[2] < 80; },
       [](TRgb P) { return P[0] > 200 && P[2] > 200 && P[1] < 80; }},
      {"-45 degrees", 8, 20, 8, 4, -45,
       [](TRgb P) { return P[0] > 200 && P[1] > 90 && P[1] < 170 && P[2] < 60; },
       [](TRgb P) { return P[0] > 150 && P[0] < 225 && P[1] > 150 && P[1] < 225 && P[2] < 80; }},
  };
  std::string Body = "<w:p><w:r><w:t>Pictures turned.</w:t></w:r>";
  int Id = 1;
  for (const TPic& P : Pics) {
    Body += AnchoredPicture(Id, "rIdP" + std::to_string(Id), P.X, P.Y, P.W, P.H,
                            int64_t(std::llround(P.Deg < 0 ? (360 + P.Deg) * 60000 : P.Deg * 60000)));
    ++Id;
  }
  D.Body = Body + "</w:p><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" "
                  "w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" w:header=\"567\" "
                  "w:footer=\"567\" w:gutter=\"0\"/></w:sectPr>";
  const std::string In = Dir / "turned.docx";
  std::ofstream(In, std::ios::binary) << D.Build();
  const std::string Ours = ConvertOurs(In, Dir);
  ASSERT_FALSE(Ours.empty());
  const TRaster Me = RenderPage(Ours, 1, Dir.Path(), 50);
  ASSERT_FALSE(Me.Empty());
  // LibreOffice's PDF of the same file, where it can be made.
  TRaster Peer;
  if (HaveTool("soffice")) {
    Shell("mkdir -p " + Quote(Dir / "peer") + " && cd " + Quote(Dir / "peer") + " && " +
          Tool("soffice") + " -env:UserInstallation=file://" + Dir.Path() +
          "/profile --headless --convert-to pdf ../turned.docx >/dev/null 2>&1");
    if (std::filesystem::exists(Dir / "peer/turned.pdf"))
      Peer = RenderPage(Dir / "peer/turned.pdf", 1, Dir.Path(), 50);
  }
  const std::string Look = Peer.Empty() ? Ours : detail::KeepForALook(Ours, 1, Peer, Me);
  for (const TPic& P : Pics) {
    SCOPED_TRACE(P.Name);
    for (bool Left : {true, false}) {
      SCOPED_TRACE(Left ? "left half" : "right half");
      const TIs& Is = Left ? P.Left : P.Right;
      const auto Mine = InkBox(Me, Is);
      ASSERT_GE(Mine[0], 0) << "not drawn; " << Look;
      const auto Want = TurnedHalf(P.X, P.Y, P.W, P.H, P.Deg, Left);
      for (int K = 0; K < 4; ++K) EXPECT_NEAR(Mine[K], Want[K], 4) << "side " << K << "; " << Look;
      if (!Peer.Empty()) {
        const auto Theirs = InkBox(Peer, Is);
        ASSERT_GE(Theirs[0], 0);
        for (int K = 0; K < 4; ++K)
          EXPECT_NEAR(Mine[K], Theirs[K], 4) << "side " << K << " beside LibreOffice; " << Look;
      }
    }
    // The corners of the upright box around the turned picture hold none of it.
    const auto All = TurnedHalf(P.X, P.Y, P.W, P.H, P.Deg, true),
               Other = TurnedHalf(P.X, P.Y, P.W, P.H, P.Deg, false);
    const int L = int(std::min(All[0], Other[0])), T = int(std::min(All[1], Other[1])),
              R = int(std::max(All[2], Other[2])), B = int(std::max(All[3], Other[3]));
    for (auto [X, Y] : {std::pair{L + 2, T + 2}, {R - 2, T + 2}, {L + 2, B - 2}, {R - 2, B - 2}}) {
      const TRgb Px = Pixel(Me, X, Y);
      EXPECT_FALSE(P.Left(Px) || P.Right(Px)) << "corner " << X << "," << Y << "; " << Look;
    }
  }
}

}  // namespace
}  // namespace vellumo::kvconv
