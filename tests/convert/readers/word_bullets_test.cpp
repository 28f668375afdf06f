// Bulleted lists of Word files through Word to PDF: the bullets LibreOffice writes in
// symbol faces (Symbol, Wingdings, its own "starbats") and in Unicode come out as characters
// an installed face draws, in DOC and DOCX alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/readers/kvSymbolBullets.h"
#include "convert/readers/word_page_words.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

// Three bulleted lists: "•", "◦" and "▪" at three levels (LibreOffice writes the first in
// Symbol), an arrow and a check mark (written in Wingdings), and a list without a style
// (written in LibreOffice's own symbol face).
std::string BulletsFodt() {
  auto Level = [](int L, const char* Char) {
    const std::string Indent = std::to_string(0.635 * (L + 1)).substr(0, 5);
    return std::string(R"(<text:list-level-style-bullet text:level=")") + std::to_string(L) +
           R"(" text:bullet-char=")" + Char +
           R"("><style:list-level-properties text:list-level-position-and-space-mode="label-alignment"><style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position=")" +
           Indent + R"(cm" fo:text-indent="-0.635cm" fo:margin-left=")" + Indent +
           R"(cm"/></style:list-level-properties><style:text-properties style:font-name="OpenSymbol"/></text:list-level-style-bullet>)";
  };
  std::string S = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="OpenSymbol" svg:font-family="OpenSymbol"/></office:font-face-decls>
<office:automatic-styles>
<text:list-style style:name="L1">)";
  S += Level(1, "•") + Level(2, "◦") + Level(3, "▪");
  S += R"(</text:list-style><text:list-style style:name="L2">)" + Level(1, "➢") +
       R"(</text:list-style><text:list-style style:name="L3">)" + Level(1, "✔") +
       R"(</text:list-style>
</office:automatic-styles>
<office:body><office:text>
<text:p>Shopping list</text:p>
<text:list text:style-name="L1"><text:list-item><text:p>Apples</text:p><text:list><text:list-item><text:p>Greengages</text:p><text:list><text:list-item><text:p>Damsons</text:p></text:list-item></text:list></text:list-item></text:list></text:list-item><text:list-item><text:p>Pears</text:p></text:list-item></text:list>
<text:list text:style-name="L2"><text:list-item><text:p>Arrowroot</text:p></text:list-item></text:list>
<text:list text:style-name="L3"><text:list-item><text:p>Checked</text:p></text:list-item></text:list>
<text:list><text:list-item><text:p>Plainly</text:p></text:list-item></text:list>
</office:text></office:body></office:document>
)";
  return S;
}

// The fixture as LibreOffice writes it in each format, and LibreOffice's PDF of each:
// extension -> (Word file, LibreOffice's PDF). Empty when LibreOffice is not installed.
struct TFixture {
  std::string Word, Theirs;
};
const std::map<std::string, TFixture>& Fixtures() {
  static const std::map<std::string, TFixture> Made = [] {
    std::map<std::string, TFixture> M;
    if (!HaveTool("soffice")) return M;
    static const TTempDir Dir;
    std::ofstream(Dir / "bullets.fodt") << BulletsFodt();
    const std::string Office = Tool("soffice") + " -env:UserInstallation=file://" + Dir.Path() +
                               "/profile --headless --convert-to ";
    // The two Word files under names of their own, so that one call makes both PDFs.
    Shell("cd " + Quote(Dir.Path()) + " && " + Office + "doc bullets.fodt >/dev/null 2>&1 && " +
          Office + "docx bullets.fodt >/dev/null 2>&1 && mv bullets.doc fromdoc.doc && " +
          "mv bullets.docx fromdocx.docx && " + Office +
          "pdf fromdoc.doc fromdocx.docx >/dev/null 2>&1");
    for (const std::string Ext : {"doc", "docx"}) {
      const std::string Word = Dir / ("from" + Ext + "." + Ext),
                        Theirs = Dir / ("from" + Ext + ".pdf");
      if (std::filesystem::exists(Word) && std::filesystem::exists(Theirs)) M[Ext] = {Word, Theirs};
    }
    return M;
  }();
  return Made;
}

using TBox = testdoc::TWordBox;
std::map<std::string, TBox> WordBoxes(const std::string& Pdf) { return testdoc::PdfWordBoxes(Pdf); }

using testdoc::InkIn;

TEST(SymbolBullets, PrivateCodesOfSymbolFacesBecomeTheCharactersTheyShow) {
  struct TCase {
    const char* Face;
    char16_t In, Out;
  } Cases[] = {
      {"Symbol", 0xF0B7, 0x2022},
      {"SYMBOL", 0xF0B7, 0x2022},  // any case of the name
      {"Symbol", 0x00B7, 0x2022},  // the bare code of the face
      {"Symbol", 0xF0A7, 0x2663},
      {"Wingdings", 0xF0A7, 0x25AA},  // same code, other face
      {"Wingdings", 0xF0D8, 0x27A2},
      {"Wingdings", 0xF0FC, 0x2713},
      {"Wingdings", 0xF06C, 0x25CF},
      {"starbats", 0xF095, 0x2022},
      {"OpenSymbol", 0xF095, 0x2022},
      {"Wingdings", 0xF0E1, 0x2022},  // an unknown private code still shows a bullet
      {"Arial", 0xF0B7, 0x2022},
      {"", 0xE00A, 0x2022},
      {"Arial", u'-', u'-'},
      {"Courier New", u'o', u'o'},  // plain text stays
      {"OpenSymbol", 0x25E6, 0x25E6},
      {"Wingdings", 0x27A2, 0x27A2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Face) + " " + std::to_string(unsigned(C.In)));
    EXPECT_EQ(unsigned(MapSymbolBulletChar(C.Face, C.In)), unsigned(C.Out));
  }
  // Only a one-character label is a bullet to map.
  EXPECT_EQ(MapSymbolBullet("Symbol", u"\uF0B7"), u"\u2022");
  EXPECT_EQ(MapSymbolBullet("Symbol", u"%1.\uF0B7"), u"%1.\uF0B7");
}

class WordBulletsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (Fixtures().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler missing";
    ASSERT_TRUE(Fixtures().count(GetParam())) << "LibreOffice wrote no ." << GetParam();
    TkvHigherRegistrations Higher;
    Higher.WordDocuments = RegisterDOCXDocuments;
    Higher.WordBinaryDocuments = RegisterDOCDocuments;
    RegisterFrameworkDocuments(Higher);
    if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
    if (!DocumentFramework().LookupDocument("x.docx")) RegisterDOCXDocuments(DocumentFramework());
  }
  TTempDir Dir;
};

TEST_P(WordBulletsTest, EachItemShowsItsBulletWhereLibreOfficeDrawsOne) {
  const TFixture& F = Fixtures().at(GetParam());
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(F.Word, ".pdf", Dir.Path(), "ours", "").has_value());
  const std::string Ours = Dir / "ours.pdf";
  ASSERT_TRUE(std::filesystem::exists(Ours));

  // Every item's line starts with its bullet, a character that is not a private-use code.
  struct TItem {
    const char* Word;
    const char* Bullets;  // the characters that may show it, one UTF-8 character each
  };
  const TItem Items[] = {{"Apples", "•"}, {"Greengages", "◦○"}, {"Damsons", "▪■"},
                         {"Pears", "•"},  {"Arrowroot", "➢"},   {"Checked", "✓✔"},
                         {"Plainly", "•"}};
  std::istringstream Text(Capture(Tool("pdftotext") + " -raw " + Quote(Ours) + " -"));
  std::map<std::string, std::string> LineOf;
  for (std::string Line; std::getline(Text, Line);)
    for (const TItem& I : Items)
      if (Line.find(I.Word) != std::string::npos) LineOf[I.Word] = Line;
  for (const TItem& I : Items) {
    SCOPED_TRACE(I.Word);
    ASSERT_TRUE(LineOf.count(I.Word)) << "item missing";
    const std::string& Line = LineOf[I.Word];
    const std::string Before = Line.substr(0, Line.find(I.Word));
    std::string Shown;
    for (char Ch : Before)
      if (Ch != ' ' && Ch != '\t') Shown += Ch;
    ASSERT_FALSE(Shown.empty()) << "no bullet before the item: \"" << Line << "\"";
    EXPECT_NE(std::string(I.Bullets).find(Shown), std::string::npos)
        << "shown \"" << Shown << "\" for \"" << I.Bullets << "\"";
  }

  // On the rendered page, ink left of each item's text where LibreOffice's page has its
  // bullet: the label is drawn, not only present in the text.
  const int Dpi = 72;
  const TRaster Mine = RenderPage(Ours, 1, Dir.Path(), Dpi),
                Theirs = RenderPage(F.Theirs, 1, Dir.Path(), Dpi);
  ASSERT_FALSE(Mine.Empty());
  ASSERT_FALSE(Theirs.Empty());
  const std::map<std::string, TBox> MyBoxes = WordBoxes(Ours), TheirBoxes = WordBoxes(F.Theirs);
  for (const TItem& I : Items) {
    SCOPED_TRACE(I.Word);
    ASSERT_TRUE(MyBoxes.count(I.Word) && TheirBoxes.count(I.Word));
    const TBox& T = TheirBoxes.at(I.Word);
    const TBox& M = MyBoxes.at(I.Word);
    // Our item text starts where LibreOffice's does (within a few points), and the bullet's
    // place, the 24 points before the text, holds ink on both pages.
    EXPECT_NEAR(M.X0, T.X0, 6);
    const double TheirInk = InkIn(Theirs, Dpi, T.X0 - 26, T.Y0, T.X0 - 2, T.Y1);
    const double MyInk = InkIn(Mine, Dpi, M.X0 - 26, M.Y0, M.X0 - 2, M.Y1);
    ASSERT_GT(TheirInk, 0) << "LibreOffice draws no bullet";
    EXPECT_GT(MyInk, TheirInk * 0.2) << "ours " << MyInk << ", theirs " << TheirInk;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WordBulletsTest, ::testing::Values("doc", "docx"),
                         [](const auto& I) { return I.param; });

}  // namespace
}  // namespace vellumo::kvconv
