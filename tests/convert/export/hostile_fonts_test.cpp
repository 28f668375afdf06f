// Fonts with broken tables, installed for this process only, drawn in a metafile and played
// into the framework's PDF engine: the document is written whole (qpdf accepts it, the text
// drawn in a sound face after the hostile one reads back), under the sanitizers, whatever
// the measuring, shaping and subsetting of the hostile face met.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "convert/export/kvmPDFEngine.h"
#include "export/ExportTestSupport.h"
#include "platform/fonts/Fonts.h"
#include "platform/metafile/MetafileCanvas.h"

namespace vellumo::kvconv::kvmexport {
namespace {

using namespace vellumo::kvexport::testing;
using kvexport::muPixels;

const char* kSource = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

uint32_t U32(const std::vector<uint8_t>& F, size_t At) {
  return uint32_t(F[At]) << 24 | uint32_t(F[At + 1]) << 16 | uint32_t(F[At + 2]) << 8 | F[At + 3];
}
void PutU32(std::vector<uint8_t>& F, size_t At, uint32_t V) {
  for (int I = 0; I < 4; ++I) F[At + I] = uint8_t(V >> (24 - 8 * I));
}

// The directory entry of Tag (its position in the file), or 0.
size_t Entry(const std::vector<uint8_t>& F, const char* Tag) {
  const size_t N = size_t(F[4]) << 8 | F[5];
  for (size_t I = 0; I < N; ++I)
    if (std::memcmp(&F[12 + 16 * I], Tag, 4) == 0) return 12 + 16 * I;
  return 0;
}

// Every occurrence of From (ASCII and UTF-16BE) replaced by To of the same length.
void Rename(std::vector<uint8_t>& F, const std::string& From, const std::string& To) {
  auto Replace = [&](const std::string& A, const std::string& B) {
    auto It = F.begin();
    while ((It = std::search(It, F.end(), A.begin(), A.end())) != F.end())
      It = std::copy(B.begin(), B.end(), It);
  };
  Replace(From, To);
  std::string WA, WB;
  for (char C : From) WA += std::string(1, '\0') + C;
  for (char C : To) WB += std::string(1, '\0') + C;
  Replace(WA, WB);
}

struct TBreak {
  const char* Name;
  const char* Tag;  // the table broken
  enum { Fill, Length, Offset, Field16, Truncate } How;
  uint32_t Value;    // fill byte, new length or offset, field value, or kept percent
  size_t Field = 0;  // offset of the 16-bit field in the table
  bool Indexed;      // fontconfig still lists the face
};

const TBreak kBreaks[] = {
    {"cmap all FF", "cmap", TBreak::Fill, 0xFF, 0, true},
    {"loca beyond glyf", "loca", TBreak::Fill, 0xFF, 0, true},
    {"glyf composites everywhere", "glyf", TBreak::Fill, 0xFF, 0, true},
    {"glyf huge contour counts", "glyf", TBreak::Fill, 0x7F, 0, true},
    {"hmtx two bytes long", "hmtx", TBreak::Length, 2, 0, true},
    {"hhea 65535 metrics", "hhea", TBreak::Field16, 0xFFFF, 34, true},
    {"maxp 65535 glyphs", "maxp", TBreak::Field16, 0xFFFF, 4, false},
    {"head loca format 5", "head", TBreak::Field16, 5, 50, false},
    {"head zero units", "head", TBreak::Field16, 0, 18, false},
    {"GSUB all FF", "GSUB", TBreak::Fill, 0xFF, 0, true},
    {"GPOS all 01", "GPOS", TBreak::Fill, 0x01, 0, true},
    {"kern all FF", "kern", TBreak::Fill, 0xFF, 0, true},
    {"post all FF", "post", TBreak::Fill, 0xFF, 0, true},
    {"glyf beyond the file", "glyf", TBreak::Offset, 0xFFFFFF00u, 0, false},
    {"file cut in glyf", "glyf", TBreak::Truncate, 40, 0, false},
};

std::vector<uint8_t> Broken(const std::vector<uint8_t>& Source, const TBreak& B,
                            const std::string& Family) {
  std::vector<uint8_t> F = Source;
  Rename(F, "Liberation Sans", Family);
  const size_t E = Entry(F, B.Tag);
  if (!E) return F;
  const uint32_t Off = U32(F, E + 8), Len = U32(F, E + 12);
  switch (B.How) {
    case TBreak::Fill:
      std::fill(F.begin() + Off, F.begin() + Off + Len, uint8_t(B.Value));
      break;
    case TBreak::Length:
      PutU32(F, E + 12, B.Value);
      break;
    case TBreak::Offset:
      PutU32(F, E + 8, B.Value);
      break;
    case TBreak::Field16:
      F[Off + B.Field] = uint8_t(B.Value >> 8);
      F[Off + B.Field + 1] = uint8_t(B.Value);
      break;
    case TBreak::Truncate:
      F.resize(Off + size_t(Len) * B.Value / 100);
      break;
  }
  return F;
}

TEST(FrameworkHostileFonts, BrokenTablesEndCleanly) {
  if (!std::filesystem::exists(kSource)) GTEST_SKIP() << "Liberation Sans missing";
  const std::vector<uint8_t> Source = ReadFileBytes(kSource);
  // The faces in a folder of their own, added to the fonts this process sees before its
  // first use of fontconfig.
  static TTempDir Dir;
  std::filesystem::create_directories(Dir / "fonts");
  int N = 0;
  for (const TBreak& B : kBreaks) {
    char Family[32];
    std::snprintf(Family, sizeof Family, "Hostile Sans %02d", N);
    WriteFileBytes(Dir / ("fonts/hostile" + std::to_string(N++) + ".ttf"),
                   Broken(Source, B, Family));
  }
  std::ofstream(Dir / "fonts.conf")
      << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
         "<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n<dir>"
      << Dir.Path() << "/fonts</dir>\n<cachedir>" << Dir.Path() << "/cache</cachedir>\n"
      << "</fontconfig>\n";
  setenv("FONTCONFIG_FILE", (Dir / "fonts.conf").c_str(), 1);
  N = 0;
  for (const TBreak& B : kBreaks) {
    SCOPED_TRACE(B.Name);
    char Family[32];
    std::snprintf(Family, sizeof Family, "Hostile Sans %02d", N);
    const std::string Path = ProcessTempPath("hostile_font" + std::to_string(N++));
    if (B.Indexed) {
      EXPECT_TRUE(IsFontInstalled(Family));
    }
    TMetafile M;
    M.SetWidth(400);
    M.SetHeight(300);
    {
      TMetafileCanvas C(M);
      C.Brush().SetStyle(vellumo::bsClear);
      C.Font().SetName(Family);
      C.Font().SetSize(16);
      C.TextOut(20, 20, u"Hostile face 123 \u03B1\u03B2\u03B3 fi");
      C.Font().SetStyle(fsBold);
      C.TextOut(20, 60, u"Bold hostile");
      C.Font().SetName("Arial");
      C.Font().SetStyle(0);
      C.TextOut(20, 200, u"Sound text after it");
      C.Close();
    }
    TkvPDFEngine E;
    E.SetMeasurementUnit(muPixels);
    E.Preferences.OpenAfterCreate = false;
    E.SetPageSize(400, 300);
    E.FileName = Path;
    E.BeginDoc();
    E.PlayMetafile(0, 0, M);
    E.EndDoc();
    const std::string File = Path + ".pdf";
    std::string Check;
    EXPECT_TRUE(QpdfCheck(File, &Check)) << Check;
    EXPECT_EQ(PageCount(File), 1);
    EXPECT_NE(PdfToText(File).find("Sound text after it"), std::string::npos);
  }
}

}  // namespace
}  // namespace vellumo::kvconv::kvmexport
