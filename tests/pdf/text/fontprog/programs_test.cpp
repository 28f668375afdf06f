// Type 1, CFF, CID-keyed CFF and OpenType CFF programs against fontTools:
// URW base35 faces (.t1 as shipped, converted to PFB, and .otf), a Noto CJK
// face's CID-keyed CFF with FDSelect, and bare CFF and Type 1 programs that
// mutool extracts from PDFs made here. Boxes and outline points agree within
// half a font unit.
#include <gtest/gtest.h>

#include <set>

#include "FontOracle.h"
#include "pdf/text/fontprog/kvCFFHandler.h"
#include "pdf/text/fontprog/kvCIDFontHandler.h"
#include "pdf/text/fontprog/kvFontEngine.h"
#include "pdf/text/fontprog/kvOTFHandler.h"
#include "pdf/text/fontprog/kvType1PFBHandler.h"

using namespace vellumo;
using namespace vellumo::fontoracle;

namespace {

// Loads font programs through TkvFontEngine, casts each to the handler class its format should
// give, and compares its outlines with an outside oracle. Sizes are chosen so that one device unit
// is one font unit, so points compare at scale 1. The comparing loops walk the oracle's answers,
// not the names asked for, which is why a minimum number of answers is asserted before each loop.
// Tests that depend on installed fonts and tools skip themselves when these are missing; the last
// test builds its program in memory and needs none.
const std::string KUrwT1 = "/usr/share/fonts/type1/urw-base35/";
const std::string KUrwOtf = "/usr/share/fonts/opentype/urw-base35/";
const std::string KNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Glyph names of every kind of outline: straight, curved, accented, ligatures.
std::vector<std::string> LatinNames() {
  return {
      "A",      "B",  "O",    "a",        "g",  "ampersand", "Aacute",     "Ccedilla",     "eacute",
      "Scaron", "fi", "zero", "question", "at", "Oslash",    "germandbls", "quotedblleft", "space"};
}

// Every glyph the oracle knows, asked for by name at size = units per em, 72 dpi.
void CompareByName(TkvBaseFontHandler* H, const std::string& Kind, const std::string& Path,
                   const std::vector<std::string>& Names, int AUnitsPerEm) {
  auto Oracle = RunOracle(Kind, Path, Names);
  // A name missing from the answers is simply not compared, so this bound keeps a nearly empty
  // answer from passing. With the 18 Latin names and the 20 that Sample(800, 41) adds, at least 19
  // must come back.
  ASSERT_GE(Oracle.size(), Names.size() / 2) << Path;
  for (const auto& [Name, O] : Oracle) {
    // At 72 dpi a point is one device unit, so a size of AUnitsPerEm scales by exactly 1. Another
    // size here would need another scale than the 1.0 given to ExpectSameGlyph.
    const TkvGlyphDrawingData* D =
        H->GetOutlineForGlyphName(Name, float(AUnitsPerEm), 72, TkvFontEncoding::None);
    ExpectSameGlyph(Path + " " + Name, D, 1.0, O);
  }
}

// Asks for glyphs by number instead of by name, as "#" and the index. Glyph 0 is left out and
// ACount is exclusive: Sample(800, 37) gives #1, #38 and so on up to #778, 22 names. AStep must be
// positive or the loop does not advance.
std::vector<std::string> Sample(int ACount, int AStep) {
  std::vector<std::string> R;
  for (int G = 1; G < ACount; G += AStep) R.push_back("#" + std::to_string(G));
  return R;
}

}  // namespace

TEST(FontPrograms, Type1PlainAndPfbMatchFontTools) {
  if (!HaveFontTools() || !fs::exists(KUrwT1)) GTEST_SKIP() << "fontTools or URW fonts missing";
  for (const char* Face : {"NimbusSans-Regular", "C059-Bold"}) {
    const std::string T1 = KUrwT1 + Face + ".t1";
    const std::string Pfb = ProcessTempPath(std::string(Face) + ".pfb");
    Shell(std::string(KPython) + " -c " +
          Quote("from fontTools.t1Lib import T1Font\nf = T1Font('" + T1 + "')\nf.saveAs('" + Pfb +
                "', 'PFB')"));
    std::vector<std::string> Names = LatinNames();
    for (auto& N : Sample(800, 37)) Names.push_back(N);
    // One oracle run per face serves the program as shipped and as PFB.
    const auto Oracle = RunOracle("t1", T1, Names);
    ASSERT_GE(Oracle.size(), Names.size() / 2) << T1;
    for (const std::string& Path : {T1, Pfb}) {
      TkvFontEngine E;
      // Both forms of the program must arrive at the same handler class. The cast gives null for
      // any other class, so the assertion has to come before the first use of H. Nothing here
      // deletes H, and E stays in scope as long as H is used.
      auto* H = dynamic_cast<TkvType1PFBHandler*>(E.CreateFontFromFile(Path));
      ASSERT_NE(H, nullptr) << Path;
      EXPECT_GT(H->CharStringCount(), 500u);
      EXPECT_EQ(H->Units_per_em(), 1000);
      EXPECT_EQ(H->GetGlyphName('A'), "A");
      for (const auto& [Name, O] : Oracle)
        ExpectSameGlyph(Path + " " + Name,
                        H->GetOutlineForGlyphName(Name, 1000, 72, TkvFontEncoding::None), 1.0, O);
    }
  }
}

TEST(FontPrograms, OpenTypeCffMatchesFontTools) {
  if (!HaveFontTools() || !fs::exists(KUrwOtf)) GTEST_SKIP() << "fontTools or URW fonts missing";
  for (const char* Face : {"NimbusSans-Regular", "URWBookman-Demi"}) {
    const std::string Path = KUrwOtf + Face + ".otf";
    TkvFontEngine E;
    auto* H = dynamic_cast<TkvOTFHandler*>(E.CreateFontFromFile(Path));
    ASSERT_NE(H, nullptr) << Path;
    ASSERT_NE(H->CFFHandler(), nullptr);
    EXPECT_EQ(H->CFFHandler()->Units_per_em(), 1000);
    EXPECT_EQ(H->GetFontName(), Face);
    // IsCharCodeAvailable reads the sfnt cmap.
    EXPECT_TRUE(H->IsCharCodeAvailable('A', TkvFontEncoding::Microsoft_Unicode_BMPonly));
    std::vector<std::string> Names = LatinNames();
    for (auto& N : Sample(800, 41)) Names.push_back(N);
    CompareByName(H, "sfnt", Path, Names, 1000);
  }
}

TEST(FontPrograms, CidKeyedCffWithFdSelectMatchesFontTools) {
  if (!HaveFontTools() || !fs::exists(KNotoCjk)) GTEST_SKIP() << "fontTools or Noto CJK missing";
  // The CFF table of the collection's first face, as a bare CID-keyed program.
  const std::string Cff = ProcessTempPath("noto-cjk.cff");
  // The tag in f.reader['CFF '] is four characters long, so its trailing space matters. The reader
  // hands over the table's raw bytes, which are written without the sfnt wrapper so that the
  // engine meets CFF data directly.
  Shell(std::string(KPython) + " -c " +
        Quote("from fontTools.ttLib import TTFont\nf = TTFont('" + KNotoCjk +
              "', fontNumber=0, lazy=True)\nopen('" + Cff + "', 'wb').write(f.reader['CFF '])"));
  TkvFontEngine E;
  auto* H = dynamic_cast<TkvCIDFontHandler*>(E.CreateFontFromFile(Cff));
  ASSERT_NE(H, nullptr);
  ASSERT_NE(H->Layout(), nullptr);
  EXPECT_TRUE(H->Layout()->IsCID);
  EXPECT_GT(H->Layout()->FDLocalSubrs.size(), 1u) << "several Font DICTs";
  EXPECT_GT(H->NumGlyphs(), 60000);
  // A sample across the face (glyphs of many Font DICTs), by CID.
  std::vector<std::string> Names = Sample(H->NumGlyphs(), 1499);
  // These fixed glyphs join the even sample. #1 is asked for twice, since Sample starts there too,
  // and 60000 relies on the glyph count checked above.
  for (int G : {1, 2, 100, 1000, 20000, 40000, 60000}) Names.push_back("#" + std::to_string(G));
  auto Oracle = RunOracle("cff", Cff, Names);
  ASSERT_GE(Oracle.size(), Names.size() - 8);
  std::set<int> FontDicts;
  for (const auto& [Name, O] : Oracle) {
    ASSERT_EQ(Name.rfind("cid", 0), 0u) << Name;
    // Glyphs were requested by index but come back named by CID. The digits after "cid" are read
    // as decimal even with leading zeros, so "cid00100" gives 100.
    const int Cid = std::stoi(Name.substr(3));
    const int Gid = H->GlyphOfCID(Cid);
    ASSERT_GE(Gid, 0) << Name;
    // FDSelect is indexed by glyph, not by CID, hence the step through GlyphOfCID; the assertion
    // before it keeps a negative index out of the subscript. The outline call below takes the CID
    // itself.
    FontDicts.insert(H->Layout()->FDSelect[Gid]);
    ExpectSameGlyph(Name, H->GetOutlineForGlyphID(Cid, 1000, 72, TkvFontEncoding::None), 1.0, O);
  }
  EXPECT_GT(FontDicts.size(), 3u) << "the sample reaches several Font DICTs";
  // A CID the charset lacks has no outline.
  EXPECT_EQ(H->GetOutlineForGlyphID(0x7FFFFF, 1000, 72, TkvFontEncoding::None), nullptr);
}

namespace {

// Extracts the fonts of a PDF with mutool into a fresh folder; their paths.
std::vector<std::string> MutoolFonts(const std::string& Pdf, const std::string& Dir) {
  fs::create_directories(Dir);
  // mutool writes what it extracts into the current directory, so the shell changes to Dir first.
  // A relative Pdf path would then be looked up from Dir.
  Shell("cd " + Quote(Dir) + " && " + Tool("mutool") + " extract " + Quote(Pdf) + " >/dev/null");
  std::vector<std::string> R;
  // Extraction can also write images, so files are picked by their "font-" prefix. Directory order
  // is unspecified, which does not matter to callers that insist on exactly one font.
  for (const auto& E : fs::directory_iterator(Dir))
    if (E.path().filename().string().rfind("font-", 0) == 0) R.push_back(E.path().string());
  return R;
}

}  // namespace

TEST(FontPrograms, ProgramsExtractedFromPdfsMatchFontTools) {
  if (!HaveFontTools() || !HaveTool("mutool") || !HaveTool("gs") || !fs::exists(KUrwT1))
    GTEST_SKIP() << "fontTools, mutool, gs or URW fonts missing";
  TTempDir Tmp;
  // Bare CFF: Ghostscript embeds the face it shows as FontFile3 /Type1C.
  {
    const std::string Ps = Tmp / "text.ps";
    // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
    // before Ghostscript opens it.
    std::ofstream(Ps) << "%!PS\n/NimbusRoman-Bold findfont 24 scalefont setfont 72 700 moveto\n"
                         "(Quick brown fox jumps: 0123456789 &?!) show showpage\n";
    const std::string Pdf = Tmp / "cff.pdf";
    Shell(Tool("gs") + " -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" +
          Quote(Pdf) + " " + Quote(Ps));
    const auto Fonts = MutoolFonts(Pdf, Tmp / "cff");
    ASSERT_EQ(Fonts.size(), 1u);
    TkvFontEngine E;
    auto* H = dynamic_cast<TkvType1CFFHandler*>(E.CreateFontFromFile(Fonts[0]));
    ASSERT_NE(H, nullptr) << Fonts[0];
    ASSERT_GT(H->NumGlyphs(), 20);
    // A step of 1 takes each glyph of the embedded subset except glyph 0.
    CompareByName(H, "cff", Fonts[0], Sample(H->NumGlyphs(), 1), H->Units_per_em());
    // The same glyphs by code of the program's own encoding.
    const TkvGlyphDrawingData* Q = H->GetOutlineForCharCode('Q', 1000, 72, TkvFontEncoding::None);
    ASSERT_NE(Q, nullptr);
    EXPECT_GT(Q->Count(), 0);
    // Compares pointers, not points: looking up by code and by name must end at the same stored
    // outline when size and resolution are equal.
    EXPECT_EQ(Q, H->GetOutlineForGlyphName("Q", 1000, 72, TkvFontEncoding::None));
  }
  // Type 1: a PDF made here embeds the URW program as FontFile.
  {
    const auto Program = ReadFileBytes(KUrwT1 + "URWGothic-Book.t1");
    const std::string Text(Program.begin(), Program.end());
    // Five letters of "eexec" and the one line end after it belong to the clear text, so the
    // offset just past them serves as Length1.
    const size_t Eexec = Text.find("eexec") + 6;
    const size_t Zeros = Text.rfind("cleartomark");
    size_t TrailerAt = Zeros;  // the lines of zeros before cleartomark
    // Walks back from cleartomark over zeros and line ends to where the trailer begins. The lower
    // bound stops the walk at the start of the encrypted part.
    while (TrailerAt > Eexec && (Text[TrailerAt - 1] == '0' || Text[TrailerAt - 1] == '\n' ||
                                 Text[TrailerAt - 1] == '\r'))
      --TrailerAt;
    // The three lengths must add up to the whole stream. With Eexec at 1000, TrailerAt at 9000 and
    // 9600 bytes in all, Length3 is 600, Length2 is 8000 and Length1 is 1000.
    const size_t Length3 = Text.size() - TrailerAt;
    const std::string Pdf = Tmp / "t1.pdf";
    const std::string Content = "BT /F1 24 Tf 72 700 Td (Gothic) Tj ET";
    std::string Doc = BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R "
         ">> >> /Contents 4 0 R >>",
         "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /URWGothic-Book /FontDescriptor 6 0 R >>",
         "<< /Type /FontDescriptor /FontName /URWGothic-Book /Flags 32 /FontBBox [0 -200 1000 900] "
         "/ItalicAngle 0 /Ascent 750 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 7 0 R >>",
         "<< /Length " + std::to_string(Text.size()) + " /Length1 " + std::to_string(Eexec) +
             " /Length2 " + std::to_string(Text.size() - Eexec - Length3) + " /Length3 " +
             std::to_string(Length3) + " >>\nstream\n" + Text + "\nendstream"});
    std::ofstream(Pdf, std::ios::binary) << Doc;
    const auto Fonts = MutoolFonts(Pdf, Tmp / "t1");
    ASSERT_EQ(Fonts.size(), 1u);
    TkvFontEngine E;
    auto* H = dynamic_cast<TkvType1PFBHandler*>(E.CreateFontFromFile(Fonts[0]));
    ASSERT_NE(H, nullptr) << Fonts[0];
    std::vector<std::string> Names = LatinNames();
    for (auto& N : Sample(600, 29)) Names.push_back(N);
    CompareByName(H, "t1", Fonts[0], Names, 1000);
  }
}

TEST(FontPrograms, Type1ClearTextAndEncoding) {
  // A plain program with an explicit encoding whose fill line names .notdef,
  // radix codes, font information and a FontMatrix of 2000 units.
  const std::string Clear =
      "%!PS-AdobeFont-1.0: Tiny 001.000\n"
      "/FontInfo 8 dict dup begin\n/FullName (Times Roman) readonly def\n"
      "/ItalicAngle -12 def\n/UnderlinePosition -100 readonly def\n/UnderlineThickness 50 def\n"
      "end readonly def\n/FontName /Tiny def\n/FontMatrix [0.0005 0 0 0.0005 0 0] readonly def\n"
      "/FontBBox {0 -200 1000 800} readonly def\n/Encoding 256 array\n"
      "0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put\ndup 8#102 /B put dup 67 /C put\n"
      "readonly def\ncurrentfile eexec\n";
  TkvFontEngine E;
  // The text stops right after eexec, so the handler must accept a program without an encrypted
  // part and answer from the clear text alone.
  auto* H = dynamic_cast<TkvType1PFBHandler*>(
      E.CreateFontFromBytes(std::vector<uint8_t>(Clear.begin(), Clear.end())));
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(H->GetGlyphName(65), "A");
  // The code is written in radix form: 8#102 is 1 * 64 + 2 = 66. The entry for 67 follows on the
  // same line, so entries cannot be assumed to stand one to a line.
  EXPECT_EQ(H->GetGlyphName(66), "B");
  EXPECT_EQ(H->GetGlyphName(67), "C");
  // Code 68 has just the fill value .notdef, which reads as an empty name and is not counted in
  // the dictionary below.
  EXPECT_EQ(H->GetGlyphName(68), "");
  EXPECT_EQ(H->GetGlyphIdNameDict().size(), 3u);
  // Units per em follow from the matrix scale: 1 / 0.0005 = 2000.
  EXPECT_EQ(H->Units_per_em(), 2000);
  const auto P = H->GetAllProperties();
  EXPECT_EQ(P.at("FullName"), "Times Roman");
  EXPECT_EQ(P.at("ItalicAngle"), "-12");
  EXPECT_EQ(P.at("UnderlinePosition"), "-100");
  EXPECT_EQ(P.at("UnderlineThickness"), "50");
  // The name keeps its leading slash, while the string value of FullName above loses its
  // parentheses.
  EXPECT_EQ(P.at("FontName"), "/Tiny");
  EXPECT_EQ(H->FontBBox(), (std::vector<std::string>{"0", "-200", "1000", "800"}));
  EXPECT_EQ(H->FontFullNameVa(), "Times Roman");
  EXPECT_EQ(H->FontnameVa(), "/Tiny");
  EXPECT_EQ(H->FontBBoxVa(), "0, -200, 1000, 800");
  // The program has no ascender or descender entry; the values expected are the fourth and second
  // numbers of FontBBox.
  EXPECT_EQ(H->Fontascender(), "800");
  EXPECT_EQ(H->Fontdescender(), "-200");
  // A key the program does not define gives this text, not an empty string or an error.
  EXPECT_EQ(H->FontWeightVa(), "Key not Found");
  EXPECT_EQ(H->FontEncodingTypeVa(), "Key not Found");
}
