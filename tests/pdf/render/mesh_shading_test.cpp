// Mesh shadings (free-form and lattice triangles, Coons and tensor-product patches): the
// decoder's triangles, the rendered pages against pdftoppm, and damaged mesh data.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RenderCases.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/syntax/PDLexer.h"
#include "pdf/core/syntax/PDParser.h"
#include "pdf/page/device/PDMeshShading.h"

namespace vellumo {
namespace {

using namespace vellumo::rendertest;

std::string Bytes(std::initializer_list<int> V) {
  std::string S;
  for (int B : V) S.push_back(static_cast<char>(B));
  return S;
}

// A free-form mesh (type 4, 8-bit values): two triangles covering the square 20..180 with a
// red, a green, a blue and a white corner.
std::string FreeForm(const std::string& ColorSpace = "/DeviceRGB") {
  const std::string D = Bytes({0, 20, 20,  255, 0, 0,   0, 180, 20,  0,   255, 0,
                               0, 20, 180, 0,   0, 255, 1, 180, 180, 255, 255, 255});
  return Stream("/ShadingType 4 /ColorSpace " + ColorSpace +
                    " /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8"
                    " /Decode [0 255 0 255 0 1 0 1 0 1]",
                D);
}

// A lattice (type 5) of 3 x 2 vertices with a grey function of t.
std::string Lattice() {
  const std::string D =
      Bytes({20, 20, 0, 100, 20, 128, 180, 20, 255, 20, 180, 255, 100, 180, 128, 180, 180, 0});
  return Stream(
      "/ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8"
      " /VerticesPerRow 3 /Decode [0 255 0 255 0 1]"
      " /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>",
      D);
}

const char* const kCoonsDict =
    "/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8"
    " /BitsPerFlag 8 /Decode [0 65535 0 65535 0 1 0 1 0 1]";

// Coons patches (type 6, 16-bit coordinates): one square patch with bulging sides, then a
// second one that shares its right side (flag 2 goes on from p33, p32, p31, p30).
std::string CoonsData() {
  std::string D;
  auto P = [&](int X, int Y) {
    D.push_back(char(X >> 8)), D.push_back(char(X & 255));
    D.push_back(char(Y >> 8)), D.push_back(char(Y & 255));
  };
  auto C = [&](int R, int G, int B) { D += Bytes({R, G, B}); };
  D.push_back(0);
  // p00 p01 p02 p03 (left side, bottom to top), p13 p23 p33 (top), p32 p31 p30 (right,
  // downwards), p20 p10 (bottom, leftwards).
  P(20, 20), P(10, 60), P(10, 100), P(20, 140);
  P(50, 150), P(80, 150), P(100, 140);
  P(100, 100), P(100, 60), P(100, 20);
  P(80, 10), P(50, 10);
  C(255, 0, 0), C(0, 255, 0), C(0, 0, 255), C(255, 255, 0);
  D.push_back(2);
  // The second patch starts on the right side of the first, from its top down (p00 .. p03
  // of the new patch); then its side at v = 1, its far side and its side at v = 0: 8 new
  // points, 2 new colours.
  P(125, 20), P(155, 20), P(180, 20);
  P(170, 60), P(170, 100), P(180, 140);
  P(155, 140), P(125, 140);
  C(255, 0, 255), C(0, 255, 255);
  return D;
}

std::string Coons() { return Stream(kCoonsDict, CoonsData()); }

// A tensor-product patch (type 7) with a flat square geometry and a t function.
std::string Tensor() {
  std::string D;
  auto P = [&](int X, int Y) { D += Bytes({X, Y}); };
  D.push_back(0);
  const int G[4] = {20, 73, 126, 180};
  P(G[0], G[0]), P(G[0], G[1]), P(G[0], G[2]), P(G[0], G[3]);
  P(G[1], G[3]), P(G[2], G[3]), P(G[3], G[3]);
  P(G[3], G[2]), P(G[3], G[1]), P(G[3], G[0]);
  P(G[2], G[0]), P(G[1], G[0]);
  P(G[1], G[1]), P(G[1], G[2]), P(G[2], G[2]), P(G[2], G[1]);
  D += Bytes({0, 85, 170, 255});
  return Stream(
      "/ShadingType 7 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8"
      " /BitsPerFlag 8 /Decode [0 255 0 255 0 1]"
      " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>",
      D);
}

TEST(MeshShadingTest, PagesMatchPdftoppm) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  struct Case {
    const char* Name;
    std::string Content, Resources;
    std::vector<std::string> Extra;
    double Floor;  // PSNR in dB against pdftoppm
  };
  const std::vector<Case> Cases = {
      {"free-form", "/Sh sh", "<< /Shading << /Sh 5 0 R >> >>", {FreeForm()}, 43},
      {"free-form CMYK",
       "/Sh sh",
       "<< /Shading << /Sh 5 0 R >> >>",
       {Stream("/ShadingType 4 /ColorSpace /DeviceCMYK /BitsPerCoordinate 8 /BitsPerComponent 8"
               " /BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1 0 1]",
               Bytes({0, 20,  20, 0, 255, 255, 0, 0, 180, 20, 255,
                      0, 255, 0,  0, 100, 180, 0, 0, 255, 0}))},
       48},
      {"lattice", "/Sh sh", "<< /Shading << /Sh 5 0 R >> >>", {Lattice()}, 48},
      {"Coons", "/Sh sh", "<< /Shading << /Sh 5 0 R >> >>", {Coons()}, 33},
      {"tensor", "/Sh sh", "<< /Shading << /Sh 5 0 R >> >>", {Tensor()}, 45},
      // As a pattern fill: only the triangle is painted, never with the fill colour. (The
      // clip of the path is whole pixels, pdftoppm's is smooth: its edges differ.)
      {"pattern",
       "0 0 0 rg /Pattern cs /P scn 30 30 m 170 30 l 100 170 l f",
       "<< /Pattern << /P << /PatternType 2 /Shading 5 0 R >> >> >>",
       {FreeForm()},
       23},
      // Under a transformation and a clip.
      {"transformed",
       "q 60 60 100 100 re W n 0.5 0 0 0.5 50 40 cm /Sh sh Q",
       "<< /Shading << /Sh 5 0 R >> >>",
       {Coons()},
       45},
  };
  TTempDir Dir;
  for (const Case& C : Cases) {
    const std::string File = Dir / (std::string(C.Name) + ".pdf");
    const std::string Pdf = OnePage(C.Content, C.Resources, C.Extra);
    WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
    const std::vector<TRaster> Ref = RenderPages(File, Dir.Path(), 72);
    ASSERT_EQ(Ref.size(), 1u) << C.Name;
    std::vector<std::string> Skipped;
    TkvPDDocument Doc;
    Doc.LoadDocument(File);
    TBitmap B;
    TkvRenderOptions O;
    O.Skipped = &Skipped;
    ASSERT_TRUE(kvRenderPageToBitmap(Doc, 1, 72, 72, B, O)) << C.Name;
    const TRaster Ours = FromBitmap(B);
    const double P = Psnr(Ref[0], Ours);
    EXPECT_GE(P, C.Floor) << C.Name;
    for (const std::string& S : Skipped) ADD_FAILURE() << C.Name << ": " << S;
    // The middle of the page is painted, and not with the black fill colour.
    const uint8_t* Mid = &Ours.Rgb[(size_t(100) * Ours.Width + 100) * 3];
    EXPECT_FALSE(Mid[0] < 30 && Mid[1] < 30 && Mid[2] < 30) << C.Name;
    EXPECT_FALSE(Mid[0] > 250 && Mid[1] > 250 && Mid[2] > 250) << C.Name;
    if (const char* Keep = std::getenv("VELLUMO_RENDER_DUMP")) {
      WritePpm(std::string(Keep) + "/mesh-" + C.Name + "-ours.ppm", Ours);
      WritePpm(std::string(Keep) + "/mesh-" + C.Name + "-pdftoppm.ppm", Ref[0]);
    }
  }
}

TkvPDObjectPtr ParseObject(const std::string& Text) {
  auto* M = new TMemoryStream(std::vector<uint8_t>(Text.begin(), Text.end()));
  auto* S = new TkvMemoryStream(M, 0, static_cast<int32_t>(Text.size()), true, true);
  static std::vector<TkvStreamRef<TkvStream>> Keep;  // stream objects are windows over M
  Keep.push_back(TkvStreamRef<TkvStream>::Share(S));
  TkvPDParser P(nullptr, std::make_unique<TkvPDLexer>(S, true), true);
  return P.GetObject();
}

TEST(MeshShadingTest, DecoderTrianglesAndSharedEdges) {
  std::vector<TkvMeshTriangle> T;
  std::string Error;
  TkvMeshOptions O;
  O.Values = 3;
  auto Free = ParseObject(FreeForm());
  ASSERT_TRUE(kvDecodeMeshShading(Free.get(), O, T, Error)) << Error;
  ASSERT_EQ(T.size(), 2u);
  // Flag 1 goes on from the previous triangle's (b, c).
  EXPECT_EQ(T[1].V[0].X, 180);
  EXPECT_EQ(T[1].V[0].Y, 20);
  EXPECT_EQ(T[1].V[1].X, 20);
  EXPECT_EQ(T[1].V[1].Y, 180);
  EXPECT_EQ(T[1].V[2].X, 180);
  EXPECT_EQ(T[1].V[2].C[2], 1);

  O.Values = 1;
  auto Lat = ParseObject(Lattice());
  ASSERT_TRUE(kvDecodeMeshShading(Lat.get(), O, T, Error)) << Error;
  EXPECT_EQ(T.size(), 4u);  // two cells of two triangles

  O.Values = 3;
  O.PatchSteps = 4;
  auto Patches = ParseObject(Coons());
  ASSERT_TRUE(kvDecodeMeshShading(Patches.get(), O, T, Error)) << Error;
  ASSERT_EQ(T.size(), 2u * 2 * 4 * 4);
  // The second patch's corner (0, 0) is the first one's p33 with its colour (blue).
  const TkvMeshVertex& First = T[32].V[0];
  EXPECT_NEAR(First.X, 100, 1e-9);
  EXPECT_NEAR(First.Y, 140, 1e-9);
  EXPECT_NEAR(First.C[2], 1, 1e-9);
  EXPECT_NEAR(First.C[0], 0, 1e-9);
}

TEST(MeshShadingTest, DamagedMeshesEndQuietly) {
  std::vector<std::string> Bad = {
      // Cut inside the second patch (the first takes 61 bytes): the first one stays.
      Stream(kCoonsDict, CoonsData().substr(0, 81)),
      // A continuation flag first, bad bit counts, no Decode, a short Decode.
      Stream("/ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8"
             " /BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1]",
             std::string(40, '\x01')),
      Stream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 7 /BitsPerComponent 8"
             " /BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1 0 1]",
             std::string(40, '\0')),
      Stream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8"
             " /BitsPerFlag 3 /Decode [0 255 0 255 0 1 0 1 0 1]",
             std::string(40, '\0')),
      Stream("/ShadingType 5 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8"
             " /VerticesPerRow 1 /Decode [0 255 0 255 0 1 0 1 0 1]",
             std::string(40, '\0')),
      Stream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8"
             " /BitsPerFlag 8",
             std::string(40, '\0')),
      Stream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8"
             " /BitsPerFlag 8 /Decode [0 255 0 255]",
             std::string(40, '\0')),
      // Huge coordinates.
      Stream("/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 32 /BitsPerComponent 8"
             " /BitsPerFlag 8 /Decode [-1e30 1e30 -1e30 1e30 0 1 0 1 0 1]",
             std::string(80, '\x7f')),
  };
  TTempDir Dir;
  for (size_t I = 0; I < Bad.size(); ++I) {
    const std::string File = Dir / ("bad" + std::to_string(I) + ".pdf");
    const std::string Pdf =
        OnePage("0 0 0 rg /Sh sh 0 0 10 10 re f", "<< /Shading << /Sh 5 0 R >> >>", {Bad[I]});
    WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
    const TRaster R = RenderOurs(File, 72);
    ASSERT_FALSE(R.Empty()) << I;
    // The content after the shading is still drawn.
    EXPECT_LT(R.Rgb[(size_t(195) * R.Width + 5) * 3], 40) << I;
    if (I == 0) {
      // The first patch is painted.
      const uint8_t* P = &R.Rgb[(size_t(120) * R.Width + 50) * 3];
      EXPECT_FALSE(P[0] > 250 && P[1] > 250 && P[2] > 250);
    }
  }
}

}  // namespace
}  // namespace vellumo
