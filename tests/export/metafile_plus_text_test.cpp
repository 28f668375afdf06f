// EMF+ text as GDI+ programs record it (strings in a layout rectangle, driver strings of
// characters or glyph indices, turned by the world transform or by their own matrix,
// stacked vertically, mirrored), played into a PDF: real text that pdftotext finds, its
// ink where the platform player draws the glyphs' outlines. Text that cannot be text (a
// slanted transform, a gradient) stays outlines, drawn alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "export/ExportTestSupport.h"
#include "platform/fonts/Fonts.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/metafile_test_util.h"
#include "support/PageRender.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

constexpr int kW = 320, kH = 240;

// The share of one picture's dark pixels that have a dark pixel of the other within
// Reach pixels: how well the ink of the two lies on each other.
double InkCovered(const TRendered& A, const TRendered& B, int Reach) {
  auto Dark = [](const TRendered& R, int X, int Y) {
    if (X < 0 || Y < 0 || X >= R.Width || Y >= R.Height) return false;
    const uint32_t C = R.At(X, Y);
    return ((C >> 16) & 0xFF) + ((C >> 8) & 0xFF) + (C & 0xFF) < 3 * 128;
  };
  int Ink = 0, Met = 0;
  for (int Y = 0; Y < A.Height; ++Y)
    for (int X = 0; X < A.Width; ++X) {
      if (!Dark(A, X, Y)) continue;
      ++Ink;
      bool Found = false;
      for (int DY = -Reach; DY <= Reach && !Found; ++DY)
        for (int DX = -Reach; DX <= Reach && !Found; ++DX) Found = Dark(B, X + DX, Y + DY);
      Met += Found;
    }
  return Ink ? double(Met) / Ink : 0;
}

std::string WithoutBlanks(const std::string& S) {
  std::string R;
  for (char C : S)
    if (!std::isspace(static_cast<unsigned char>(C))) R += C;
  return R;
}

// Places of the characters of AText one after the other from (X, Y), each advancing by its
// glyph's width in the face (as GDI+ programs compute them), stepping by (0, Step) instead
// when Step is given.
std::vector<TGPPointF> Places(const std::u16string& AText, const TGPFont& Font, float X, float Y,
                              float Step = 0) {
  bool SB = false, SI = false;
  TFontFacePtr Face = Font.GetFamily().Face(Font.GetStyle(), SB, SI);
  TFontDesc D;
  D.Name = Font.GetFamily().GetFamilyName();
  D.Height = -int32_t(Face->UnitsPerEm());
  auto I = TFontInstance::ForFace(Face, D, SB, SI);
  const double K = Font.GetSize() / double(Face->UnitsPerEm());
  std::vector<TGPPointF> P;
  for (char16_t C : AText) {
    P.push_back({X, Y});
    if (Step > 0)
      Y += Step;
    else
      X += float(I->GlyphAdvance64(I->GlyphIndex(C)) / 64.0 * K);
  }
  return P;
}

std::vector<uint16_t> GlyphIndices(const std::u16string& AText, const TGPFont& Font) {
  bool SB = false, SI = false;
  TFontFacePtr Face = Font.GetFamily().Face(Font.GetStyle(), SB, SI);
  std::vector<uint16_t> G;
  for (char16_t C : AText) G.push_back(uint16_t(Face->GlyphIndex(C)));
  return G;
}

struct TCase {
  const char* What;
  std::function<void(TGPMetafileGraphics&)> Draw;
  const char* Found;  // the words pdftotext finds (blanks left out); "" when outlines
};

TEST(MetafilePlusText, StringsAndDriverStringsBecomeText) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  const TGPFont Arial("Arial", 22, FontStyleRegular, UnitPixel);
  const TGPFont Bold("Times New Roman", 24, FontStyleBold, UnitPixel);
  TGPSolidBrush Black(MakeColor(0, 0, 0));
  auto Driver = [&](TGPMetafileGraphics& G, const std::u16string& T, const TGPFont& F,
                    const std::vector<TGPPointF>& At, int32_t Flags, const TGPMatrix* M) {
    G.DrawDriverString(reinterpret_cast<const uint16_t*>(T.data()), int32_t(T.size()), F, Black,
                       At.data(), Flags, M);
  };
  const TCase Cases[] = {
      {"a string in its rectangle",
       [&](TGPMetafileGraphics& G) {
         G.DrawString(u"Annual summary", Arial, TGPRectF{20, 30, 280, 40}, nullptr, Black);
       },
       "Annualsummary"},
      {"a string of two lines, bold",
       [&](TGPMetafileGraphics& G) {
         G.DrawString(u"First line\nSecond line", Bold, TGPRectF{30, 60, 260, 80}, nullptr,
                      Black);
       },
       "FirstlineSecondline"},
      {"a driver string turned 30 degrees by the world transform",
       [&](TGPMetafileGraphics& G) {
         G.TranslateTransform(40, 180);
         G.RotateTransform(-30);
         Driver(G, u"Turned text", Arial, Places(u"Turned text", Arial, 0, 0), 1, nullptr);
       },
       "Turnedtext"},
      {"a driver string turned a quarter",
       [&](TGPMetafileGraphics& G) {
         G.TranslateTransform(160, 220);
         G.RotateTransform(-90);
         Driver(G, u"Upwards", Arial, Places(u"Upwards", Arial, 0, 0), 1, nullptr);
       },
       "Upwards"},
      {"a driver string turned by its own matrix, first place only",
       [&](TGPMetafileGraphics& G) {
         TGPMatrix M;
         M.Translate(60, 60);
         M.Rotate(45);
         Driver(G, u"Slope down", Bold, Places(u"Slope down", Bold, 0, 0), 1 | 4, &M);
       },
       "Slopedown"},
      {"glyph indices",
       [&](TGPMetafileGraphics& G) {
         const std::u16string T = u"Glyph indices";
         const std::vector<uint16_t> Ids = GlyphIndices(T, Arial);
         const std::vector<TGPPointF> At = Places(T, Arial, 20, 120);
         G.DrawDriverString(Ids.data(), int32_t(Ids.size()), Arial, Black, At.data(), 0, nullptr);
       },
       "Glyphindices"},
      {"vertical, one glyph under the other",
       [&](TGPMetafileGraphics& G) {
         Driver(G, u"STACK", Arial, Places(u"STACK", Arial, 280, 40, 26), 1 | 2, nullptr);
       },
       "STACK"},
      {"stretched twice across",
       [&](TGPMetafileGraphics& G) {
         G.ScaleTransform(2, 1);
         Driver(G, u"Wide", Arial, Places(u"Wide", Arial, 20, 100), 1, nullptr);
       },
       "Wide"},
      {"mirrored", [&](TGPMetafileGraphics& G) {
         G.TranslateTransform(300, 0);
         G.ScaleTransform(-1, 1);
         Driver(G, u"Mirror", Arial, Places(u"Mirror", Arial, 20, 100), 1, nullptr);
       },
       ""},
      {"slanted: outlines",
       [&](TGPMetafileGraphics& G) {
         TGPMatrix M(1, 0, 0.5f, 1, 0, 0);
         G.SetTransform(M);
         Driver(G, u"Slanted", Arial, Places(u"Slanted", Arial, 20, 100), 1, nullptr);
       },
       ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TMetafile M;
    M.SetWidth(kW);
    M.SetHeight(kH);
    {
      TGPMetafileGraphics G(M, EmfTypeEmfPlusOnly);
      C.Draw(G);
      G.Close();
    }
    const std::string Path = ProcessTempPath("plus-text");
    const TRendered Ours = PlayToPdf(M, Path);
    // (In the order the page draws them: pdftotext sorts the letters of a slanting line
    // by their places otherwise.)
    const std::string Found =
        WithoutBlanks(Shell(Tool("pdftotext") + " -enc UTF-8 -raw " + Quote(Path + ".pdf") + " -"));
    if (*C.Found) {
      EXPECT_NE(Found.find(C.Found), std::string::npos) << Found;
    } else if (std::string(C.What).find("outlines") != std::string::npos) {
      EXPECT_EQ(Found, "") << "outlines carry no text";
    }
    // The ink of the text lies on the ink of the player's outlines, and the other way round.
    const TRendered Player = PlayerPicture(M);
    EXPECT_GT(InkCovered(Player, Ours, 2), 0.9);
    EXPECT_GT(InkCovered(Ours, Player, 2), 0.9);
  }
}

// A glyph the face maps to no character (here one past the face's glyphs) stays an
// outline beside the text of the glyphs that map; nothing is lost and nothing invented.
TEST(MetafilePlusText, GlyphsWithoutCharacterStayOutlines) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  const TGPFont Arial("Arial", 22, FontStyleRegular, UnitPixel);
  TGPSolidBrush Black(MakeColor(0, 0, 0));
  std::vector<uint16_t> Ids = GlyphIndices(u"ab", Arial);
  Ids.insert(Ids.begin() + 1, 0xFFF0);
  TMetafile M;
  M.SetWidth(kW);
  M.SetHeight(80);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusOnly);
    const std::vector<TGPPointF> At = {{20, 50}, {40, 50}, {60, 50}};
    G.DrawDriverString(Ids.data(), 3, Arial, Black, At.data(), 0, nullptr);
    G.Close();
  }
  const std::string Path = ProcessTempPath("plus-glyphs");
  PlayToPdf(M, Path);
  EXPECT_EQ(WithoutBlanks(PdfToText(Path + ".pdf")), "ab");
}

}  // namespace
}  // namespace vellumo::kvexport
