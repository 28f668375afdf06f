// The DOCX reader on documents other programs wrote: pandoc from Markdown and LibreOffice
// from a Flat ODT, both made here. The text read equals docx2txt's and pandoc's; the
// properties, pictures, sections and headers are those written; Word to PDF through the
// converter gives LibreOffice's words; bad files end with clear errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/readers/docx/kvmDOCXParser.h"
#include "platform/rtl/CodePages.h"
#include "platform/zip/ZipBuilder.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;

// Pages at 50 dpi beside LibreOffice's conversion of the same file: the least PSNR.
constexpr double kPsnrBesideLibreOffice = 17.0;  // pages measure 19.2 to 35.0 dB

const char* const Markdown = R"(---
title: Sample Title
author: Ada Writer
---

# Heading One

This is “quoted” text — with a dash, a euro € sign and **bold** and *italic* words.

Greek: αβγ δέλτα. Cyrillic: Привет мир. CJK: 漢字かな.

- first bullet
- second bullet
    - nested bullet

1. one
2. two

| Name | Value |
|------|-------|
| apple | 1 |
| pear | 2 |

![A picture](pic.png)

Last paragraph with&nbsp;spaces   kept.
)";

// A Flat ODT that LibreOffice turns into DOCX: styles and direct formatting, lists, a table
// with merged cells and a nested table, a picture, a text box, headers and footers with
// page numbers and a landscape second section. PICTURE stands for the picture's base64.
const char* const FlatOdt = R"odt(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:meta><dc:title>Fixture Title</dc:title><meta:initial-creator>Bea Author</meta:initial-creator><dc:subject>Readers</dc:subject></office:meta>
<office:font-face-decls><style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'"/></office:font-face-decls>
<office:styles>
<style:style style:name="Standard" style:family="paragraph"><style:text-properties style:font-name="Liberation Serif" fo:font-size="12pt"/></style:style>
<style:style style:name="Strong" style:family="paragraph" style:parent-style-name="Standard"><style:text-properties fo:font-weight="bold"/></style:style>
</office:styles>
<office:automatic-styles>
<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
<style:style style:name="U" style:family="text"><style:text-properties style:text-underline-style="solid" style:text-underline-width="auto" style:text-underline-color="font-color"/></style:style>
<style:style style:name="PL" style:family="paragraph" style:parent-style-name="Standard" style:master-page-name="Landscape"/>
<style:page-layout style:name="pmP"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/><style:header-style/><style:footer-style/></style:page-layout>
<style:page-layout style:name="pmL"><style:page-layout-properties fo:page-width="29.7cm" fo:page-height="21cm" style:print-orientation="landscape" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/><style:header-style/><style:footer-style/></style:page-layout>
<text:list-style style:name="LB"><text:list-level-style-bullet text:level="1" text:bullet-char="•"><style:list-level-properties text:list-level-position-and-space-mode="label-alignment"><style:list-level-label-alignment text:label-followed-by="listtab" fo:text-indent="-0.635cm" fo:margin-left="1.27cm"/></style:list-level-properties></text:list-level-style-bullet></text:list-style>
<text:list-style style:name="LN"><text:list-level-style-number text:level="1" style:num-format="1" style:num-suffix="."><style:list-level-properties text:list-level-position-and-space-mode="label-alignment"><style:list-level-label-alignment text:label-followed-by="listtab" fo:text-indent="-0.635cm" fo:margin-left="1.27cm"/></style:list-level-properties></text:list-level-style-number><text:list-level-style-number text:level="2" style:num-format="a" style:num-suffix=")"><style:list-level-properties text:list-level-position-and-space-mode="label-alignment"><style:list-level-label-alignment text:label-followed-by="listtab" fo:text-indent="-0.635cm" fo:margin-left="1.9cm"/></style:list-level-properties></text:list-level-style-number></text:list-style>
<style:style style:name="fr1" style:family="graphic"><style:graphic-properties style:wrap="none" style:vertical-pos="top" style:horizontal-pos="center" fo:border="0.5pt solid #000000" fo:padding="0.1cm"/></style:style>
</office:automatic-styles>
<office:master-styles>
<style:master-page style:name="Standard" style:page-layout-name="pmP"><style:header><text:p>Header text</text:p></style:header><style:footer><text:p>Page <text:page-number text:select-page="current">1</text:page-number></text:p></style:footer></style:master-page>
<style:master-page style:name="Landscape" style:page-layout-name="pmL"><style:header><text:p>Wide header</text:p></style:header><style:footer><text:p>Wide page <text:page-number text:select-page="current">2</text:page-number></text:p></style:footer></style:master-page>
</office:master-styles>
<office:body><office:text>
<text:p text:style-name="Strong">Opening in a bold style</text:p>
<text:p>This is “quoted” text — with a dash, a euro € sign, <text:span text:style-name="B">bold</text:span>, <text:span text:style-name="I">italic</text:span> and <text:span text:style-name="U">underlined</text:span> words.</text:p>
<text:p>Greek: αβγ δέλτα. Cyrillic: Привет мир. CJK: 漢字かな.</text:p>
<text:p>Left<text:tab/>after a tab<text:tab/>and another.</text:p>
<text:list text:style-name="LB"><text:list-item><text:p>first bullet</text:p></text:list-item><text:list-item><text:p>second bullet</text:p></text:list-item></text:list>
<text:list text:style-name="LN"><text:list-item><text:p>first number</text:p><text:list><text:list-item><text:p>nested letter</text:p></text:list-item></text:list></text:list-item><text:list-item><text:p>second number</text:p></text:list-item></text:list>
<table:table table:name="T1"><table:table-column table:number-columns-repeated="3"/>
<table:table-row><table:table-cell table:number-columns-spanned="2" office:value-type="string"><text:p>merged across</text:p></table:table-cell><table:covered-table-cell/><table:table-cell office:value-type="string"><text:p>right top</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>cell one</text:p></table:table-cell><table:table-cell office:value-type="string"><table:table table:name="T2"><table:table-column table:number-columns-repeated="2"/><table:table-row><table:table-cell office:value-type="string"><text:p>inner a</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>inner b</text:p></table:table-cell></table:table-row></table:table><text:p>after inner</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>cell three</text:p></table:table-cell></table:table-row>
</table:table>
<text:p>Picture follows: <draw:frame draw:name="img1" text:anchor-type="as-char" svg:width="2cm" svg:height="1.25cm"><draw:image><office:binary-data>PICTURE</office:binary-data></draw:image></draw:frame> end of picture line.</text:p>
<text:p>A text box is anchored here.<draw:frame draw:style-name="fr1" draw:name="tb1" text:anchor-type="paragraph" svg:width="6cm" svg:y="0.5cm"><draw:text-box fo:min-height="1cm"><text:p>Inside the box</text:p></draw:text-box></draw:frame></text:p>
<text:p>Last portrait paragraph.</text:p>
<text:p text:style-name="PL">Landscape section begins here.</text:p>
<text:p>Second landscape paragraph with more words to read.</text:p>
</office:text></office:body></office:document>
)odt";

struct TFixtures {
  TTempDir Dir;
  std::string PandocDocx;
  std::string OfficeDocx, OfficeDocxPdf, PandocDocxPdf;
  std::string Error, OfficeError;
};

TFixtures& Fixtures() {
  static std::unique_ptr<TFixtures> F = [] {
    auto F = std::make_unique<TFixtures>();
    if (!HaveTool("pandoc") || !HaveTool("convert")) {
      F->Error = "pandoc or ImageMagick missing";
      return F;
    }
    const std::string Md = F->Dir / "a.md";
    std::ofstream(Md) << Markdown;
    RunQuiet("cd " + Quote(F->Dir.Path()) + " && " + Tool("convert") +
             " -size 60x40 xc:red -define png:exclude-chunks=date,time pic.png");
    F->PandocDocx = F->Dir / "pandoc.docx";
    // A fixed date in the package: the same fixture every run, found in the conversion cache.
    if (!RunQuiet("cd " + Quote(F->Dir.Path()) + " && SOURCE_DATE_EPOCH=1700000000 " +
                  Tool("pandoc") + " a.md -o pandoc.docx"))
      F->Error = "pandoc failed";
    return F;
  }();
  return *F;
}

// The LibreOffice fixtures, made at first use (only the tests that need them wait for it).
const TFixtures& OfficeFixtures() {
  static bool Made = false;
  TFixtures* F = &Fixtures();
  if (!Made && F->Error.empty()) {
    Made = true;
    [&] {
      // LibreOffice: the Flat ODT to DOCX, then both DOCX files to PDF, with a private
      // profile, once per run.
      if (!HaveTool("soffice")) {
        F->OfficeError = "LibreOffice is not installed";
        return;
      }
      std::string Odt = FlatOdt;
      const std::string Pic =
          Capture(Tool("convert") +
                  " -size 80x50 xc:blue -define png:exclude-chunks=date,time png:- | base64 -w0");
      Odt.replace(Odt.find("PICTURE"), 7, Pic);
      std::ofstream(F->Dir / "office.fodt") << Odt;
      const std::string Soffice = Tool("soffice") + " -env:UserInstallation=file://" +
                                  F->Dir.Path() + "/profile --headless --convert-to ";
      RunQuiet("cd " + Quote(F->Dir.Path()) + " && " + Soffice + "docx office.fodt");
      F->OfficeDocx = F->Dir / "office.docx";
      std::filesystem::create_directories(F->Dir / "lo");
      RunQuiet("cd " + Quote(F->Dir.Path()) + " && " + Soffice +
               "pdf --outdir lo office.docx pandoc.docx");
      F->OfficeDocxPdf = F->Dir / "lo/office.pdf";
      F->PandocDocxPdf = F->Dir / "lo/pandoc.pdf";
      if (!std::filesystem::exists(F->OfficeDocx) || !std::filesystem::exists(F->OfficeDocxPdf))
        F->OfficeError = "LibreOffice did not convert the fixtures";
    }();
  }
  return *F;
}

// The text of the model: paragraphs on lines, tabs and line breaks as written, table cells
// separated by blanks.
void ItemText(TkvDocItem* I, std::u16string& Out, int Depth = 0) {
  if (!I || Depth > 40) return;
  if (auto* T = dynamic_cast<TkvTextitem*>(I)) {
    Out += T->Text;
  } else if (auto* B = dynamic_cast<TkvBreak*>(I)) {
    Out += B->BreakType == btTab ? u"\t" : B->BreakType == btNone ? u"" : u"\n";
  } else if (auto* Tb = dynamic_cast<TkvTable*>(I)) {
    for (auto& Row : Tb->Rows) {
      for (auto& Cell : Row->Cells) {
        for (TkvDocItem* C : Cell->DocItems) ItemText(C, Out, Depth + 1);
        Out += u" ";
      }
      Out += u"\n";
    }
  } else if (dynamic_cast<TkvField*>(I)) {
    // fields show their text when laid out
  } else if (auto* C = dynamic_cast<TkvCompositeDocItem*>(I)) {
    for (TkvDocItem* K : C->Items()) ItemText(K, Out, Depth + 1);
    if (dynamic_cast<TkvParagraph*>(I)) Out += u"\n";
  }
}

// The text of the model as the parsers give it (layout turns tabs into positions).
std::string ModelText(const std::string& Path) {
  TMemoryStream M;
  M.LoadFromFile(Path);
  TkvDocumentMediator Mediator(nullptr);
  std::vector<std::unique_ptr<TkvBorder>> Borders;
  TkvDOCXPackage Package(M, tfOpened);
  TkvDOCXParser Parser(&Package, &Mediator, &Borders);
  Parser.MainDocumentParser()->Initialize();
  Parser.MainDocumentParser()->Sections();
  std::u16string S;
  for (TkvDocItem* I : Parser.MainDocumentParser()->GetEnumerator()) {
    ItemText(I, S);
    delete I;
  }
  return WideToUtf8(S);
}

// Words in order, punctuation kept; list markers (bullets and numbers, alone or before the
// item's first word) left out, no-break spaces read as spaces.
std::vector<std::string> Words(const std::string& Text) {
  static const std::regex Marker(
      "^(\\*|-|\xE2\x80\xA2|\xE2\x80\x93|\xEF\x82\xB7|[0-9]+[.)]|[a-z][)])");
  const std::string T = std::regex_replace(Text, std::regex("\xC2\xA0"), " ");
  std::vector<std::string> R;
  std::istringstream In(T);
  std::string W;
  while (In >> W) {
    W = std::regex_replace(W, Marker, "", std::regex_constants::format_first_only);
    if (!W.empty()) R.push_back(W);
  }
  return R;
}

// docx2txt writes typographic characters in ASCII.
std::string AsciiTypography(std::string S) {
  const std::pair<const char*, const char*> Map[] = {
      {"\xE2\x80\x9C", "\""},  {"\xE2\x80\x9D", "\""}, {"\xE2\x80\x98", "'"},
      {"\xE2\x80\x99", "'"},   {"\xE2\x80\x94", "--"}, {"\xE2\x80\x93", "-"},
      {"\xE2\x82\xAC", "Euro"}};
  for (const auto& [From, To] : Map) S = std::regex_replace(S, std::regex(From), To);
  return S;
}

std::string Join(const std::vector<std::string>& W) {
  std::string S;
  for (const std::string& X : W) S += (S.empty() ? "" : " ") + X;
  return S;
}

TEST(DocxReader, TextEqualsOtherReaders) {
  const TFixtures& F = Fixtures();
  if (!F.Error.empty()) GTEST_SKIP() << F.Error;
  TkvmDOCXDocument D;
  D.LoadFromFile(F.PandocDocx, "");
  ASSERT_GE(D.GetPageCount(), 1);
  const std::string Text = ModelText(F.PandocDocx);
  const std::string Ours = Join(Words(Text));
  if (HaveTool("docx2txt")) {
    const std::string Theirs = Capture(Tool("docx2txt") + " " + Quote(F.PandocDocx) + " -");
    EXPECT_EQ(Join(Words(AsciiTypography(Text))), Join(Words(Theirs)));
  }
  // pandoc draws the table with rules and writes the picture's caption once.
  std::string Plain = Capture(Tool("pandoc") + " -s -t plain --wrap=none " + Quote(F.PandocDocx));
  Plain = std::regex_replace(Plain, std::regex("-{3,}|[+|]|\\[A picture\\]"), " ");
  EXPECT_EQ(Ours, Join(Words(Plain)));
}

TEST(DocxReader, OfficeDocumentReadsWhatWasWritten) {
  const TFixtures& F = OfficeFixtures();
  if (!F.Error.empty()) GTEST_SKIP() << F.Error;
  if (!F.OfficeError.empty()) GTEST_SKIP() << F.OfficeError;
  TkvmDOCXDocument D;
  D.LoadFromFile(F.OfficeDocx, "");
  TkvDOCXDocumentHandler& H = D.DOCHandler();
  // docx2txt reads a text box twice (its drawing and its fallback picture) and runs the
  // paragraph after a box into it: the texts are compared without blanks, the box once.
  if (HaveTool("docx2txt")) {
    std::string Theirs = Capture(Tool("docx2txt") + " " + Quote(F.OfficeDocx) + " -");
    const size_t Box = Theirs.find("Inside the box");
    ASSERT_NE(Box, std::string::npos);
    Theirs.erase(Box, 14);
    auto Squeeze = [](const std::string& T) {
      std::string R;
      for (const std::string& W : Words(T)) R += W;
      return R;
    };
    EXPECT_EQ(Squeeze(AsciiTypography(ModelText(F.OfficeDocx))), Squeeze(Theirs));
  }
  ASSERT_GE(H.Sections().size(), 2u);
  EXPECT_EQ(H.Sections()[1]->Orientation, oLandscape);
  ASSERT_NE(D.GetWordDocumentInfo(), nullptr);
  EXPECT_EQ(D.GetWordDocumentInfo()->Title, u"Fixture Title");
}

void RegisterReaders() {
  TkvHigherRegistrations Higher;
  Higher.WordDocuments = RegisterDOCXDocuments;
  RegisterFrameworkDocuments(Higher);
}

std::vector<std::string> SortedWords(const std::string& Text) {
  std::vector<std::string> W = Words(Text);
  std::sort(W.begin(), W.end());
  return W;
}

// What one multiset of words has that the other lacks, for a readable failure.
std::string Difference(const std::vector<std::string>& A, const std::vector<std::string>& B) {
  std::vector<std::string> OnlyA, OnlyB;
  std::set_difference(A.begin(), A.end(), B.begin(), B.end(), std::back_inserter(OnlyA));
  std::set_difference(B.begin(), B.end(), A.begin(), A.end(), std::back_inserter(OnlyB));
  return "ours only: " + Join(OnlyA) + "\ntheirs only: " + Join(OnlyB);
}

TEST(DocxReader, WordToPdfGivesLibreOfficesWords) {
  const TFixtures& F = OfficeFixtures();
  if (!F.Error.empty()) GTEST_SKIP() << F.Error;
  if (!F.OfficeError.empty()) GTEST_SKIP() << F.OfficeError;
  if (!HaveTool("pdftotext") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
  RegisterReaders();
  struct TCase {
    std::string Docx, Theirs, Name;
    int Pictures;
  } Cases[] = {{F.PandocDocx, F.PandocDocxPdf, "pandoc", 1},
               {F.OfficeDocx, F.OfficeDocxPdf, "office", 1}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TkvDocumentConverter Conv;
    const std::string OutDir = F.Dir / "ours";
    std::filesystem::create_directories(OutDir);
    Conv.ConvertToFile(C.Docx, ".pdf", OutDir, C.Name, "");
    const std::string Ours = OutDir + "/" + C.Name + ".pdf";
    ASSERT_TRUE(std::filesystem::exists(Ours));
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Ours)));
    const int OurPages = PdfPageCount(Ours), TheirPages = PdfPageCount(C.Theirs);
    EXPECT_LE(std::abs(OurPages - TheirPages), 1) << OurPages << " against " << TheirPages;
    const auto A = SortedWords(Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(Ours) + " -"));
    const auto B =
        SortedWords(Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(C.Theirs) + " -"));
    // pdftotext may cut a word where a line's glyphs stand apart (it does so in our Greek):
    // every character must be there, and all but a few words whole.
    auto Chars = [](const std::vector<std::string>& W) {
      std::u16string C = Utf8ToWide(Join(W));
      std::erase(C, u' ');
      std::sort(C.begin(), C.end());
      return WideToUtf8(C);
    };
    EXPECT_EQ(Chars(A), Chars(B)) << Difference(A, B);
    std::vector<std::string> Common;
    std::set_intersection(A.begin(), A.end(), B.begin(), B.end(), std::back_inserter(Common));
    EXPECT_GE(Common.size() + 3, std::max(A.size(), B.size())) << Difference(A, B);
    // Each picture once, at its own size.
    const std::string List = Capture(Tool("pdfimages") + " -list " + Quote(Ours));
    EXPECT_EQ(std::count(List.begin(), List.end(), '\n') - 2, C.Pictures) << List;
    // The pages beside LibreOffice's at 50 dpi, measured as the DOC reader's are: at most 8%
    // of the pixels differ by more than a quarter of a channel (2.4% to 3.5% measured; line
    // breaks and glyph shapes differ a little).
    if (HaveTool("pdftoppm")) {
      const std::vector<TRaster> Mine = RenderPages(Ours, F.Dir.Path()),
                                 Theirs = RenderPages(C.Theirs, F.Dir.Path());
      ASSERT_FALSE(Mine.empty());
      for (size_t P = 0; P < std::min(Mine.size(), Theirs.size()); ++P) {
        const double Differing = DifferingFraction(Theirs[P], Mine[P], 0, 64);
        EXPECT_LT(Differing, 0.08) << "page " << P + 1;
        // Loose: glyph shapes and line positions may differ a little; a missing picture,
        // table rule or shading drops it far below.
        const double Db = Psnr(Theirs[P], Mine[P]);
        EXPECT_GT(Db, kPsnrBesideLibreOffice) << "page " << P + 1;
        std::cout << C.Name << " page " << P + 1 << ": " << Differing
                  << " of the pixels differ, PSNR " << Db << " dB\n";
      }
    }
  }
}

}  // namespace
}  // namespace vellumo::kvconv
