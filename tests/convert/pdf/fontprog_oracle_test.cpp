// The framework's font engine against fontTools: the named steps it delivers, turned back
// into an outline, equal the RecordingPen outlines (quadratic pieces as their exact cubics,
// y up, in font units) of TrueType, Type 1, CFF and CID-keyed glyphs, and of a composite
// glyph with negative byte offsets and scaled components built by fontTools.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "convert/pdf/fontprog/kvConvFontEngine.h"
#include "pdf/text/fontprog/FontOracle.h"

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::fontoracle;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(F)), {});
}

// The steps of a record list as an outline again (device units), built only from what each
// named step carries.
TkvGlyphDrawingData FromSteps(const TkvRecList& L) {
  TkvGlyphDrawingData D;
  for (const Instructions& S : L.Items()) {
    TkvGlyphDrawingInstruction I;
    const std::string Name = S.Name;
    double* A = I.Arguments;
    if (Name == "moveto") {
      I.Command = otMoveTo;
      A[0] = S.pt2.X, A[1] = S.pt2.Y;
    } else if (Name == "lineto") {
      I.Command = otLineTo;
      A[0] = S.prev.X, A[1] = S.prev.Y, A[2] = S.pt2.X, A[3] = S.pt2.Y;
    } else if (Name == "curveto") {
      I.Command = otCurveTo;
      for (int P = 0; P < 4; ++P) A[2 * P] = S.pt3[P].X, A[2 * P + 1] = S.pt3[P].Y;
    } else if (Name == "closepath" || Name == "close") {
      I.Command = otClosePath;
      A[0] = S.prev.X, A[1] = S.prev.Y, A[2] = S.strt.X, A[3] = S.strt.Y;
    } else if (Name == "transformmatrix") {
      I.Command = otTransform;
      for (int P = 0; P < 3; ++P) A[2 * P] = S.pt3[P].X, A[2 * P + 1] = S.pt3[P].Y;
    } else if (Name == "addshape") {
      I.Command = otAddShape;
    } else {
      ADD_FAILURE() << "unknown step " << Name;
      continue;
    }
    D.Add(I);
  }
  return D;
}

// Builds with fontTools a TrueType font of 1000 units whose glyph "comp" has two
// components of "tri": one moved by (-20, -30) (offsets small enough to be stored as
// signed bytes) and one scaled by 0.5 and moved by (300, -100).
bool BuildCompositeFont(const std::string& Path) {
  const std::string Script = ProcessTempPath("build_composite.py");
  {
    std::ofstream F(Script);
    F << R"PY(
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder(['.notdef', 'tri', 'comp'])
fb.setupCharacterMap({0x41: 'tri', 0x42: 'comp'})
p = TTGlyphPen(None)
p.moveTo((0, 0)); p.lineTo((500, 0)); p.qCurveTo((600, 350), (250, 700)); p.closePath()
tri = p.glyph()
p = TTGlyphPen({'tri': tri})
p.addComponent('tri', (1, 0, 0, 1, -20, -30))
p.addComponent('tri', (0.5, 0, 0, 0.5, 300, -100))
comp = p.glyph()
empty = TTGlyphPen(None).glyph()
fb.setupGlyf({'.notdef': empty, 'tri': tri, 'comp': comp})
fb.setupHorizontalMetrics({'.notdef': (500, 0), 'tri': (600, 0), 'comp': (800, 0)})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({'familyName': 'Comp', 'styleName': 'Regular'})
fb.setupOS2()
fb.setupPost()
fb.save(sys.argv[1])
)PY";
  }
  return RunQuiet(std::string(KPython) + " " + Quote(Script) + " " + Quote(Path));
}

// The bare CFF table of a font's first face, written by fontTools.
std::string CffTable(const std::string& Font, const std::string& Name) {
  const std::string Out = ProcessTempPath(Name);
  Shell(std::string(KPython) + " -c " +
        Quote("from fontTools.ttLib import TTFont\nf = TTFont('" + Font +
              "', fontNumber=0, lazy=True)\nopen('" + Out + "', 'wb').write(f.reader['CFF '])"));
  return Out;
}

struct TFace {
  std::string Label, Kind, Path;    // Kind: the oracle's reader (sfnt, t1, cff)
  std::vector<std::string> Glyphs;  // names; "#N" asks for glyph (CID) N by index
  double Em = 1000;                 // units per em: the size that gives font units
};

TEST(ConvFontOracle, StepsEqualFontToolsOutlines) {
  if (!HaveFontTools()) GTEST_SKIP() << "fontTools missing";
  const std::string Composite = ProcessTempPath("composite.ttf");
  ASSERT_TRUE(BuildCompositeFont(Composite));
  const std::string Noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  const std::string Urw = "/usr/share/fonts/type1/urw-base35/";
  std::vector<TFace> Faces = {
      {"composite with negative byte offsets and a scaled part",
       "sfnt",
       Composite,
       {"tri", "comp"}},
      {"DejaVu Sans",
       "sfnt",
       "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
       {"A", "g", "eacute", "Aring", "ampersand", "uni1EA0"},
       2048},
      {"Liberation Serif",
       "sfnt",
       "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
       {"Q", "aacute", "Ccedilla", "at"},
       2048},
      // Flex, hint replacement and accented glyphs of a Type 1 program.
      {"Nimbus Roman (Type 1)",
       "t1",
       Urw + "NimbusRoman-Regular.t1",
       {"S", "g", "Aacute", "ccedilla", "ampersand", "dollar"}},
      // Local and global subroutines of a CFF program.
      {"Nimbus Sans (CFF)",
       "cff",
       CffTable("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "nimbus.cff"),
       {"A", "g", "S", "ampersand", "Adieresis"}},
  };
  if (fs::exists(Noto))
    Faces.push_back({"Noto Sans CJK (CID-keyed CFF)",
                     "cff",
                     CffTable(Noto, "noto.cff"),
                     {"#1", "#34", "#1200", "#17000", "#34000", "#60000"}});
  for (const TFace& F : Faces) {
    SCOPED_TRACE(F.Label);
    if (!fs::exists(F.Path)) {
      ADD_FAILURE() << "missing " << F.Path;
      continue;
    }
    kvconv::TkvFontEngine E(ReadBytes(F.Path), 20, 0, 0);
    ASSERT_TRUE(E.IsLoaded);
    E.Encoding = EncodingType::None;
    const auto Oracle = RunOracle(F.Kind, F.Path, F.Glyphs);
    ASSERT_EQ(Oracle.size(), F.Glyphs.size());
    for (const auto& [Name, Want] : Oracle) {
      SCOPED_TRACE(Name);
      // By CID for the CID-keyed face (the oracle names its glyphs "cidNNNNN"), by name
      // otherwise.
      const bool ByCid = Name.rfind("cid", 0) == 0;
      const std::u16string Key = ByCid ? std::u16string(1, char16_t(std::stoi(Name.substr(3))))
                                       : std::u16string(Name.begin(), Name.end());
      std::optional<TkvGlyphDrawingData> Got;
      int Calls = 0;
      E.DecomposeOutlineGlyph(
          Key, F.Em, 72,
          [&](const TkvRecList* L) {
            ++Calls;
            if (L && L->Count() > 0) Got = FromSteps(*L);
          },
          ByCid ? TGlyphType::gtGlyphIndex : TGlyphType::gtGlyphName);
      EXPECT_EQ(Calls, 1);
      ExpectSameGlyph(F.Label + " " + Name, Got ? &*Got : nullptr, 1.0, Want);
    }
  }
}

}  // namespace
