// Text written through the engine in many scripts: it must read back exactly, with every
// font embedded as a subset with a ToUnicode map, and the subset programs must be sound
// TrueType files (fontTools reads them with checksums checked, FreeType loads them,
// components of composite glyphs are kept).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "export/ExportTestSupport.h"
#include "export/kvPDFFont3.h"
#include "platform/fonts/Fonts.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

struct TScript {
  const char* Name;
  const char16_t* Text;
};

const TScript Scripts[] = {
    {"Latin", u"Größe naïve café ĳ œuvre"},
    {"Greek", u"Καλημέρα κόσμε"},
    {"Cyrillic", u"Съешь же ещё этих булок"},
    {"Arabic", u"مرحبا بالعالم"},
    {"Hebrew", u"שלום עולם"},
    {"Devanagari", u"नमस्ते दुनिया हिन्दी"},
    {"CJK", u"你好世界 日本語です"},
};

std::string Lines(const std::string& Text) {
  std::string R;
  size_t P = 0;
  while (P <= Text.size()) {
    size_t E = Text.find('\n', P);
    if (E == std::string::npos) E = Text.size();
    std::string L = Text.substr(P, E - P);
    while (!L.empty() && (L.back() == ' ' || L.back() == '\f')) L.pop_back();
    size_t S = L.find_first_not_of(" \f");
    if (S != std::string::npos) R += L.substr(S) + "\n";
    P = E + 1;
  }
  return R;
}

class EngineText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Path = new std::string(ProcessTempPath("scripts"));
    WritePdf(
        *Path,
        [](TkvPDFEngine& E) {
          E.Font.SetName("Arial");
          E.Font.SetSize(14);
          double Y = 20;
          for (const TScript& S : Scripts) {
            E.TextOut(20, Y, S.Text);
            Y += 40;
          }
        },
        600, 320);
  }
  static void TearDownTestSuite() { delete Path; }
  static std::string* Path;
};
std::string* EngineText::Path = nullptr;

TEST_F(EngineText, EveryScriptReadsBackExactly) {
  std::string File = *Path + ".pdf";
  std::string Check;
  ASSERT_TRUE(QpdfCheck(File, &Check)) << Check;
  // pdftotext marks right-to-left lines with embedding controls (U+202B ... U+202C) of
  // its own; they are not in the file's text.
  std::string Text = Lines(Shell(Tool("pdftotext") + " -enc UTF-8 " + Quote(File) + " -"));
  for (const char* Mark :
       {"\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE"})
    for (size_t P = Text.find(Mark); P != std::string::npos; P = Text.find(Mark)) Text.erase(P, 3);
  std::string Expected;
  for (const TScript& S : Scripts) Expected += WideToUtf8(S.Text) + "\n";
  EXPECT_EQ(Text, Expected);
}

TEST_F(EngineText, FontsAreEmbeddedSubsetWithToUnicode) {
  std::string Out = Shell(Tool("pdffonts") + " " + Quote(*Path + ".pdf"));
  int Fonts = 0;
  std::set<std::string> Tags;  // each subset font carries a tag of its own
  size_t P = Out.find("\n---");
  P = Out.find('\n', P + 1);
  while (P != std::string::npos && P + 1 < Out.size()) {
    size_t E = Out.find('\n', P + 1);
    std::string Line = Out.substr(P + 1, E - P - 1);
    P = E;
    if (Line.empty()) continue;
    ++Fonts;
    ASSERT_GE(Line.size(), 7u) << Line;
    EXPECT_TRUE(
        std::all_of(Line.begin(), Line.begin() + 6, [](char C) { return C >= 'A' && C <= 'Z'; }) &&
        Line[6] == '+')
        << Line;
    Tags.insert(Line.substr(0, 6));
    EXPECT_NE(Line.find(" yes yes yes "), std::string::npos)
        << Line;  // embedded, subset, ToUnicode
  }
  EXPECT_GE(Fonts, 4) << Out;
  EXPECT_EQ(Tags.size(), static_cast<size_t>(Fonts)) << Out;
}

// The font programs of the file: fontTools (the reader behind ttx) decompiles every table
// with the checksums checked, composite glyphs keep their components, and FreeType opens
// each program.
TEST_F(EngineText, SubsetProgramsAreSoundTrueTypeFiles) {
  // Debian's interpreter, where python3-fonttools installs the module.
  const std::string Python = "/usr/bin/python3";
  if (!RunQuiet(Python + " -c 'import fontTools'"))
    GTEST_SKIP() << "python3-fonttools is not installed";
  std::string File = *Path + ".pdf";
  auto B = ReadFileBytes(File);
  std::string F(B.begin(), B.end());
  int Programs = 0;
  for (size_t P = F.find("/FontFile2 "); P != std::string::npos; P = F.find("/FontFile2 ", P + 1)) {
    int No = std::stoi(F.substr(P + 11));
    std::string Font = *Path + "-font" + std::to_string(No) + ".ttf";
    Shell(Tool("qpdf") + " --show-object=" + std::to_string(No) + " --filtered-stream-data " +
          Quote(File) + " > " + Quote(Font));
    std::string Py =
        "import sys\n"
        "from fontTools.ttLib import TTFont\n"
        "f = TTFont(sys.argv[1], checkChecksums=2)\n"
        "g = f['glyf']\n"
        "n = 0\n"
        "for name in f.getGlyphOrder():\n"
        "    gl = g[name]\n"
        "    if gl.isComposite():\n"
        "        for c in gl.components:\n"
        "            assert g[c.glyphName].numberOfContours != 0, c.glyphName\n"
        "        n += 1\n"
        "f.ensureDecompiled()\n"
        "print('composites', n)\n";
    WriteFileBytes(*Path + "-check.py", std::vector<uint8_t>(Py.begin(), Py.end()));
    int Status = 0;
    std::string Result =
        Capture(Python + " " + Quote(*Path + "-check.py") + " " + Quote(Font) + " 2>&1", &Status);
    EXPECT_EQ(Status, 0) << Result;
    auto Data = ReadFileBytes(Font);
    auto Face = TFontFace::OpenMemory(Data);
    EXPECT_GT(Face->GlyphCount(), 0);
    ++Programs;
  }
  EXPECT_GE(Programs, 4);
}

// Words met again are written from what was shaped the first time: the same word in
// another face, size or style must still get its own font and size, and a word met again
// in the same font the same one, in a document and in the next one the engine writes.
TEST(EngineTextRepeats, RepeatedWordsKeepTheirOwnFontAndSize) {
  struct TCase {
    const char* Face;
    int Size;
    TFontStyles Style;
    const char16_t* Text;
  };
  const TCase Cases[] = {
      {"Arial", 12, 0, u"Hamburgefonstiv"},        {"Times New Roman", 12, 0, u"Hamburgefonstiv"},
      {"Arial", 12, fsBold, u"Hamburgefonstiv"},   {"Arial", 24, 0, u"Hamburgefonstiv"},
      {"Arial", 12, fsItalic, u"Hamburgefonstiv"}, {"Arial", 12, 0, u"Hamburgefonstiw"},
      {"Arial", 12, 0, u"Hamburgefonstiv"},        {"Arial", 12, 0, u"\u00C9t\u00E9 Stra\u00DFe"},
      {"Arial", 12, 0, u"\u041C\u0438\u0440"},     {"Arial", 12, 0, u"\u00C9t\u00E9 Stra\u00DFe"},
      {"Arial", 12, 0, u"\u041C\u0438\u0440"},
  };
  const std::string Path = ProcessTempPath("repeats");
  auto Draw = [&](TkvPDFEngine& E) {
    double Y = 10;
    for (const TCase& C : Cases) {
      E.Font.SetName(C.Face);
      E.Font.SetSize(C.Size);
      E.Font.SetStyle(C.Style);
      E.TextOut(10, Y, C.Text);
      Y += 40;
    }
  };
  std::string First = WritePdf(Path, Draw, 400, 480);
  ASSERT_TRUE(QpdfCheck(Path + ".pdf"));

  // The font and size of every text object, in drawing order.
  std::string Q = Uncompressed(Path + ".pdf");
  std::vector<std::pair<std::string, std::string>> Set;
  static const std::regex Tf("(/F[0-9]+) ([0-9.]+) Tf");
  for (auto It = std::sregex_iterator(Q.begin(), Q.end(), Tf); It != std::sregex_iterator(); ++It)
    Set.emplace_back((*It)[1], (*It)[2]);
  ASSERT_EQ(Set.size(), std::size(Cases)) << Q;
  for (size_t I = 0; I < Set.size(); ++I) {
    EXPECT_DOUBLE_EQ(std::stod(Set[I].second), Cases[I].Size) << I;
    for (size_t J = 0; J < I; ++J) {
      // Plain Latin and Cyrillic runs need different encodings, so different fonts.
      bool SameText = std::u16string_view(Cases[I].Text).find(u'\u041C') ==
                      std::u16string_view(Cases[J].Text).find(u'\u041C');
      bool SameFont = std::string(Cases[I].Face) == Cases[J].Face &&
                      Cases[I].Style == Cases[J].Style && SameText;
      EXPECT_EQ(Set[I].first == Set[J].first, SameFont) << I << " " << J;
    }
  }
  std::string Text = Lines(Shell(Tool("pdftotext") + " -enc UTF-8 " + Quote(Path + ".pdf") + " -"));
  std::string Expected;
  for (const TCase& C : Cases) Expected += WideToUtf8(C.Text) + "\n";
  EXPECT_EQ(Text, Expected);

  // The same engine writing the same document again gives the same bytes: nothing shaped
  // for the first document refers to its fonts.
  TkvPDFEngine E;
  E.SetMeasurementUnit(muPixels);
  E.Preferences.OpenAfterCreate = false;
  E.CreationTime = "D:20260101120000+00'00'";
  E.SetPageSize(400, 480);
  E.FileName = Path;
  for (int Round = 0; Round < 2; ++Round) {
    E.BeginDoc();
    Draw(E);
    E.EndDoc();
    auto B = ReadFileBytes(Path + ".pdf");
    EXPECT_EQ(std::string(B.begin(), B.end()), First) << "round " << Round;
  }
}

// A Chinese run with ASCII punctuation or digits in it: the font's own face shows the ASCII
// characters and a CJK face the others (a face with CFF outlines, embedded as a CID-keyed
// CFF subset whose charset maps each identifier to its glyph). Every character must still
// be drawn with a glyph of the embedded font it is written in, and read back whole and in
// order.
TEST(EngineTextMixedFaces, EveryCharacterIsDrawnWithAGlyphOfItsFont) {
  const char16_t* Cases[] = {u"你好世界.", u"2024年3月5日", u"Chinese 你好世界.", u"第1章 (草稿)"};
  int Case = 0;
  for (const char16_t* Text : Cases) {
    SCOPED_TRACE(WideToUtf8(Text));
    const std::string Path = ProcessTempPath("mixed" + std::to_string(Case++));
    WritePdf(Path, [&](TkvPDFEngine& E) {
      E.Font.SetName("Arial");
      E.Font.SetSize(14);
      E.TextOut(20, 20, Text);
    });
    const std::string File = Path + ".pdf";
    ASSERT_TRUE(QpdfCheck(File));
    EXPECT_EQ(Lines(Shell(Tool("pdftotext") + " -enc UTF-8 " + Quote(File) + " -")),
              WideToUtf8(Text) + "\n");
    // Objects and streams as qpdf gives them.
    auto Object = [&](int No) {
      return Shell(Tool("qpdf") + " --show-object=" + std::to_string(No) + " " + Quote(File));
    };
    auto Stream = [&](int No) {
      std::string Out = Path + "-" + std::to_string(No) + ".bin";
      Shell(Tool("qpdf") + " --show-object=" + std::to_string(No) + " --filtered-stream-data " +
            Quote(File) + " > " + Quote(Out));
      return ReadFileBytes(Out);
    };
    auto Ref = [](const std::string& Dict, const std::string& Key) {
      std::smatch M;
      if (!std::regex_search(Dict, M, std::regex(Key + " *\\[? *([0-9]+) 0 R"))) return 0;
      return std::stoi(M[1]);
    };
    auto B = ReadFileBytes(File);
    std::string Raw(B.begin(), B.end());
    int Checked = 0;
    static const std::regex Type0("/Subtype/Type0");
    for (auto It = std::sregex_iterator(Raw.begin(), Raw.end(), Type0);
         It != std::sregex_iterator(); ++It) {
      size_t End = Raw.find(">>", It->position());
      std::string Dict = Raw.substr(It->position(), End - It->position());
      std::string CidFont = Object(Ref(Dict, "/DescendantFonts"));
      std::string Descriptor = Object(Ref(CidFont, "/FontDescriptor"));
      const bool Cff = Ref(Descriptor, "/FontFile3") != 0;
      int ProgramNo = Ref(Descriptor, Cff ? "/FontFile3" : "/FontFile2");
      ASSERT_NE(ProgramNo, 0) << "not embedded: " << CidFont;
      if (Cff) {
        EXPECT_NE(CidFont.find("/CIDFontType0"), std::string::npos) << CidFont;
        EXPECT_EQ(Ref(CidFont, "/CIDToGIDMap"), 0) << "a CFF subset maps its identifiers itself";
      }
      auto Program = Stream(ProgramNo);
      auto Face = TFontFace::OpenMemory(Program);
      auto Inst = TFontInstance::ForFace(Face, TFontDesc::Make("Arial", 12));
      std::vector<uint8_t> Map;
      if (int MapNo = Ref(CidFont, "/CIDToGIDMap")) Map = Stream(MapNo);
      auto Cmap = Stream(Ref(Dict, "/ToUnicode"));
      std::string CmapText(Cmap.begin(), Cmap.end());
      // The mappings follow the code space: single codes (bfchar) or ranges of one code.
      const size_t Sections = CmapText.find("beginbf");
      ASSERT_NE(Sections, std::string::npos) << CmapText;
      CmapText.erase(0, Sections);
      static const std::regex Entry("<([0-9A-F]{4})>(?:<[0-9A-F]{4}>)?<([0-9A-F]+)>");
      for (auto E = std::sregex_iterator(CmapText.begin(), CmapText.end(), Entry);
           E != std::sregex_iterator(); ++E) {
        uint32_t Cid = std::stoul((*E)[1], nullptr, 16);
        std::string Chars = (*E)[2];
        if (Chars == "0020") continue;
        // A CID-keyed CFF program is asked for its glyphs by identifier.
        uint32_t Gid = Cid;
        if (!Map.empty()) {
          ASSERT_LT(size_t(Cid) * 2 + 1, Map.size());
          Gid = uint32_t(Map[Cid * 2]) << 8 | Map[Cid * 2 + 1];
        }
        EXPECT_NE(Gid, 0u) << "U+" << Chars << " drawn as the missing glyph";
        TGlyphOutline O;
        Inst->GlyphOutline(Gid, O);
        EXPECT_FALSE(O.Commands.empty()) << "U+" << Chars << " has no outline in its font";
        ++Checked;
      }
    }
    std::set<char16_t> Wide;
    for (const char16_t* C = Text; *C; ++C)
      if (*C > 0xFF) Wide.insert(*C);
    EXPECT_GE(Checked, int(Wide.size()));
  }
}

TEST(TrueTypeSubset, KeepsNumberingAndComponentsAndIsSmaller) {
  // Liberation Sans: "é" is a composite of "e" and an accent in it.
  auto Inst = TFontInstance::Get(TFontDesc::Make("Arial", 12));
  auto Whole = Inst->Face()->FontData(0);
  uint32_t Eacute = Inst->GlyphIndex(U'é'), A = Inst->GlyphIndex(U'A');
  auto Sub = SubsetTrueType(Whole, {Eacute, A});
  ASSERT_FALSE(Sub.empty());
  EXPECT_LT(Sub.size(), Whole.size() / 4);
  auto Face = TFontFace::OpenMemory(Sub);
  EXPECT_EQ(Face->GlyphCount(), Inst->Face()->GlyphCount());
  auto SubInst = TFontInstance::ForFace(Face, TFontDesc::Make("Arial", 12));
  TGlyphOutline O;
  EXPECT_TRUE(SubInst->GlyphOutline(Eacute, O));
  EXPECT_FALSE(O.Commands.empty());
  // An unused glyph is empty.
  TGlyphOutline Z;
  SubInst->GlyphOutline(Inst->GlyphIndex(U'Z'), Z);
  EXPECT_TRUE(Z.Commands.empty());
}

TEST(TrueTypeSubset, DamagedProgramsGiveNoSubsetAndNoCrash) {
  auto Whole = TFontInstance::Get(TFontDesc::Make("Arial", 12))->Face()->FontData(0);
  std::vector<std::vector<uint8_t>> Cases;
  Cases.push_back({});
  Cases.push_back(std::vector<uint8_t>(Whole.begin(), Whole.begin() + 40));
  Cases.push_back(std::vector<uint8_t>(Whole.begin(), Whole.begin() + Whole.size() / 2));
  auto Bad = Whole;
  for (size_t I = 16; I + 16 < 12 + 16 * 20 && I < Bad.size(); I += 16)
    Bad[I + 8] = 0xFF;  // table offsets far away
  Cases.push_back(Bad);
  for (auto& C : Cases) {
    auto Sub = SubsetTrueType(C, {1, 2, 3, 60000});
    if (!Sub.empty()) {
      EXPECT_NO_THROW(TFontFace::OpenMemory(Sub));
    }
  }
}

}  // namespace
}  // namespace vellumo::kvexport

namespace vellumo::kvexport {
namespace {

// The identifiers a Unicode font gives the glyphs of shaped runs, with the characters each
// stands for given as spans of the line: a glyph keeps its own index while it stands for one
// text; met again for another text (a glyph of a conjunct in another cluster) it gets an
// identifier of its own above the glyph count that maps back to it; a glyph first met with
// no text takes the text of its next use; a span outside the line stands for nothing.
TEST(PdfFontGlyphs, IdentifiersReadBackAsTheirCharacters) {
  auto Inst = TFontInstance::Get(TFontDesc::Make("Arial", 14));
  ASSERT_TRUE(Inst);
  TkvPDFFont F(Inst, "Arial", false, false, 7, feCID, true);
  const uint16_t Count = static_cast<uint16_t>(Inst->Face()->GlyphCount());
  const uint16_t A = static_cast<uint16_t>(Inst->GlyphIndex(U'a'));
  const uint16_t B = static_cast<uint16_t>(Inst->GlyphIndex(U'b'));
  const uint16_t Cc = static_cast<uint16_t>(Inst->GlyphIndex(U'c'));
  const std::u16string Line = u"ab xy";
  using TSpans = std::vector<TkvPDFFont::TGlyphText>;
  struct TCase {
    const char* What;
    std::vector<uint16_t> Glyphs;
    TSpans Spans;
    std::vector<uint16_t> Expected;
  } Cases[] = {
      {"first use", {A, B}, TSpans{{0, 1}, {1, 1}}, {A, B}},
      {"same glyph, same text", {B, A}, TSpans{{1, 1}, {0, 1}}, {B, A}},
      {"glyph a for other text", {A}, TSpans{{3, 2}}, {Count}},
      {"that pair again", {A}, TSpans{{3, 2}}, {Count}},
      {"glyph a for its own text again", {A}, TSpans{{0, 1}}, {A}},
      {"a span past the line is no text", {B}, TSpans{{4, 9}}, {uint16_t(Count + 1)}},
      {"glyph b again for no text", {B}, TSpans{{-1, 1}}, {uint16_t(Count + 1)}},
      {"fewer spans than glyphs", {A, B}, TSpans{{0, 1}}, {A, uint16_t(Count + 1)}},
      {"glyph c first for no text", {Cc}, TSpans{{0, 0}}, {Cc}},
      {"glyph c then takes the text of its use", {Cc}, TSpans{{3, 1}}, {Cc}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(F.AddUsedGlyphs(C.Glyphs, Line, C.Spans), C.Expected);
  }
  // The ToUnicode map reads each identifier as the characters it was written for; the
  // identifier above the glyph count draws glyph a.
  const std::string CMap = F.GetCMap();
  auto Has = [&](uint16_t Cid, const char* Chars) {
    char Hex[8];
    std::snprintf(Hex, sizeof Hex, "%04X", Cid);
    // One bfchar entry per identifier.
    const std::string Entry = std::string("<") + Hex + "><" + Chars + ">";
    return CMap.find(Entry) != std::string::npos;
  };
  EXPECT_TRUE(Has(A, "0061")) << CMap;
  EXPECT_TRUE(Has(B, "0062")) << CMap;
  EXPECT_TRUE(Has(Count, "00780079")) << CMap;
  EXPECT_TRUE(Has(Cc, "0078")) << CMap;
  EXPECT_EQ(CMap.find("bfrange"), std::string::npos) << CMap;
  const std::string Map = F.GetCIDToGIDMap();
  ASSERT_GE(Map.size(), size_t(Count) * 2 + 2);
  EXPECT_EQ(uint16_t(uint8_t(Map[size_t(Count) * 2]) << 8 | uint8_t(Map[size_t(Count) * 2 + 1])), A);
  EXPECT_EQ(uint16_t(uint8_t(Map[size_t(Count + 1) * 2]) << 8 | uint8_t(Map[size_t(Count + 1) * 2 + 1])),
            B);
}

}  // namespace
}  // namespace vellumo::kvexport
