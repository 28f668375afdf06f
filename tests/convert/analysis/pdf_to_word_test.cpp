// PDF to Word end to end: documents LibreOffice writes as PDF come back as RTF whose text
// LibreOffice reads in the source's order, with the source's pictures at their size (none
// with "No graphics"); the result codes of the routine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "convert/analysis/kvPdfToWord.h"
#include "convert/analysis/kvmPDFContentExtractor.h"
#include "convert/analysis/rtf/kvmRTFDocument.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/pdf/document/kvmPDFDocumentHandler.h"
#include "convert/readers/resource_bounds.h"
#include "platform/fonts/Fonts.h"
#include "support/TestSupport.h"
#include "tests/convert/analysis/WordSimilarity.h"

using namespace vellumo::testsupport;
using namespace vellumo::kvconv;
namespace fs = std::filesystem;

namespace {
std::string Para(const std::string& Style, const std::string& Text) {
  return "<text:" + std::string(Style.rfind("Heading", 0) == 0 ? "h" : "p") +
         " text:style-name=\"" + Style + "\"" +
         (Style.rfind("Heading", 0) == 0 ? " text:outline-level=\"" + Style.substr(8) + "\"" : "") +
         ">" + Text + "</text:" + (Style.rfind("Heading", 0) == 0 ? "h" : "p") + ">";
}

const char* kLorem[] = {
    "The committee met on a grey Tuesday morning to review the progress of the harbour works.",
    "Engineers reported that the northern breakwater was complete and the southern one nearly so.",
    "Funding for the final stage remains uncertain, although two sponsors have shown interest.",
    "A public meeting will be held next month so that residents can see the revised plans.",
    "Questions about traffic during construction were raised by several members of the board."};

// A Flat ODT document of body text.
std::string Fodt(const std::string& Body, const std::string& ExtraStyles = "") {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="Sect2" style:family="section"><style:section-properties><style:columns fo:column-count="2" fo:column-gap="0.8cm"/></style:section-properties></style:style>
 <style:style style:name="Tbl" style:family="table"><style:table-properties style:width="15cm"/></style:style>
 <style:style style:name="Sect3" style:family="section"><style:section-properties><style:columns fo:column-count="3" fo:column-gap="0.6cm"/></style:section-properties></style:style>
 <style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000" fo:padding="0.1cm"/></style:style>
 <style:style style:name="TB" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
 <style:style style:name="TI" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>
 <text:list-style style:name="LB"><text:list-level-style-bullet text:level="1" text:bullet-char="&#x2022;"><style:list-level-properties text:space-before="0.6cm" text:min-label-width="0.6cm"/></text:list-level-style-bullet></text:list-style>
 <text:list-style style:name="LN"><text:list-level-style-number text:level="1" style:num-format="1" style:num-suffix="."><style:list-level-properties text:space-before="0.6cm" text:min-label-width="0.6cm"/></text:list-level-style-number></text:list-style>
)" + ExtraStyles +
         R"(</office:automatic-styles>
<office:body><office:text>
)" + Body +
         R"(
</office:text></office:body></office:document>
)";
}

std::string Base64(const std::vector<uint8_t>& D) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string S;
  for (size_t i = 0; i < D.size(); i += 3) {
    uint32_t V = static_cast<uint32_t>(D[i]) << 16;
    if (i + 1 < D.size()) V |= static_cast<uint32_t>(D[i + 1]) << 8;
    if (i + 2 < D.size()) V |= D[i + 2];
    S += A[V >> 18 & 63];
    S += A[V >> 12 & 63];
    S += i + 1 < D.size() ? A[V >> 6 & 63] : '=';
    S += i + 2 < D.size() ? A[V & 63] : '=';
  }
  return S;
}

// A picture in a frame of the given size, anchored to its paragraph.
std::string Frame(const std::string& Name, const std::string& Size,
                  const std::vector<uint8_t>& Data) {
  return "<text:p text:style-name=\"Standard\"><draw:frame draw:name=\"" + Name +
         "\" text:anchor-type=\"as-char\" " + Size + "><draw:image><office:binary-data>" +
         Base64(Data) + "</office:binary-data></draw:image></draw:frame></text:p>";
}

// The body of a document with a PNG and a JPEG picture between paragraphs (set up once the
// pictures are made).
std::string GPictureBody;

struct TFixture {
  std::string Name, Body, Expected;
  double MinSimilarity;
  // A table: pdftotext reads a printed grid's rows across only in its layout mode (its
  // plain reading order takes close-set columns one after the other).
  bool Table = false;
};

std::vector<TFixture> Fixtures() {
  std::vector<TFixture> F;
  {
    std::string Body, Text;
    for (int r = 0; r < 3; ++r) {
      std::string P;
      for (const char* S : kLorem) P += std::string(S) + " ";
      Body += Para("Standard", P);
      Text += P;
    }
    F.push_back({"prose", Body, Text, 0.97});
  }
  {
    std::string Body, Text;
    const char* Heads[] = {"Heading 1", "Heading 2", "Heading 3"};
    for (int h = 0; h < 3; ++h) {
      const std::string Title = std::string("Section ") + char('A' + h) + " overview";
      Body += Para(std::string("Heading_20_") + char('1' + h), Title);
      (void)Heads;
      Text += Title + " ";
      Body += Para("Standard", std::string(kLorem[h]) + " " + kLorem[h + 1]);
      Text += std::string(kLorem[h]) + " " + kLorem[h + 1] + " ";
    }
    F.push_back({"headings", Body, Text, 0.95});
  }
  {
    std::string P, Text;
    for (int r = 0; r < 4; ++r)
      for (const char* S : kLorem) P += std::string(S) + " ";
    F.push_back({"columns",
                 "<text:section text:style-name=\"Sect2\" text:name=\"S\">" + Para("Standard", P) +
                     "</text:section>",
                 P, 0.90});
  }
  {
    // Bold and italic runs in a paragraph, a bulleted and a numbered list; the labels are
    // on the page and come back as text.
    std::string Body = Para("Heading_20_1", "Lists and emphasis");
    std::string Text = "Lists and emphasis ";
    Body += Para("Standard", std::string("Some words are <text:span text:style-name=\"TB\">bold"
                                         "</text:span> and some are <text:span "
                                         "text:style-name=\"TI\">in italics</text:span>."));
    Text += "Some words are bold and some are in italics. ";
    for (const char* Style : {"LB", "LN"}) {
      Body += "<text:list text:style-name=\"" + std::string(Style) + "\">";
      for (int i = 0; i < 3; ++i) {
        Body += "<text:list-item>" + Para("Standard", kLorem[i + (Style[1] == 'N')]) +
                "</text:list-item>";
        Text += (Style[1] == 'B' ? std::string("\u2022 ") : std::to_string(i + 1) + ". ") +
                kLorem[i + (Style[1] == 'N')] + " ";
      }
      Body += "</text:list>";
    }
    F.push_back({"lists", Body, Text, 0.95});
  }
  {
    std::string P, Text;
    for (int r = 0; r < 5; ++r)
      for (const char* S : kLorem) P += std::string(S) + " ";
    F.push_back({"columns3",
                 "<text:section text:style-name=\"Sect3\" text:name=\"S3\">" +
                     Para("Standard", P) + "</text:section>",
                 P, 0.90});
  }
  // Tables of 4 rows and 3 columns and of 5 rows and 3 columns with borders, and one of 4
  // rows without borders whose first column starts at the body's left edge.
  struct TTable {
    const char* Name;
    int Rows;
    bool Borders;
  };
  for (const TTable& T : {TTable{"table", 4, true}, TTable{"table5x3", 5, true},
                          TTable{"borderless", 4, false}}) {
    std::string Body =
        "<table:table table:name=\"T\" table:style-name=\"Tbl\"><table:table-column "
        "table:number-columns-repeated=\"3\"/>";
    std::string Text;
    for (int r = 0; r < T.Rows; ++r) {
      Body += "<table:table-row>";
      for (int c = 0; c < 3; ++c) {
        const std::string Cell = "Cell" + std::to_string(r + 1) + std::to_string(c + 1);
        Body += std::string("<table:table-cell") +
                (T.Borders ? " table:style-name=\"Cell\">" : ">") + Para("Standard", Cell) +
                "</table:table-cell>";
        Text += Cell + " ";
      }
      Body += "</table:table-row>";
    }
    Body += "</table:table>";
    // The rows are 20 points apart (13.8 without borders): the drawn borders, or the
    // baselines the columns share, keep them from reading as one block per column.
    F.push_back({T.Name, Para("Standard", kLorem[0]) + Body + Para("Standard", kLorem[1]),
                 std::string(kLorem[0]) + " " + Text + kLorem[1], 0.90, true});
  }
  if (!GPictureBody.empty())
    F.push_back({"pictures", GPictureBody,
                 std::string(kLorem[0]) + " " + kLorem[1] + " " + kLorem[2], 0.97});
  return F;
}

class PdfToWordTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = ProcessTempPath("pdf2word");
    fs::create_directories(Dir);
    if (!HaveTool("soffice")) return;
    if (HaveTool("convert")) {
      const std::string Png = Dir + "/pic1.png", Jpg = Dir + "/pic2.jpg";
      // No time stamp in the PNG: the same fixture every run, found in the conversion cache.
      RunQuiet("convert -size 240x160 gradient:navy-orange -define png:exclude-chunks=date,time " +
               Quote(Png));
      RunQuiet("convert -size 200x200 gradient:darkgreen-yellow -quality 90 " + Quote(Jpg));
      if (fs::exists(Png) && fs::exists(Jpg))
        GPictureBody = Para("Standard", kLorem[0]) +
                       Frame("P1", "svg:width=\"6cm\" svg:height=\"4cm\"", ReadFileBytes(Png)) +
                       Para("Standard", kLorem[1]) +
                       Frame("P2", "svg:width=\"5cm\" svg:height=\"5cm\"", ReadFileBytes(Jpg)) +
                       Para("Standard", kLorem[2]);
    }
    std::string Files;
    for (const TFixture& F : Fixtures()) {
      std::ofstream(Dir + "/" + F.Name + ".fodt") << Fodt(F.Body);
      Files += " " + Quote(Dir + "/" + F.Name + ".fodt");
    }
    Capture("cd " + Quote(Dir) + " && soffice -env:UserInstallation=file://" + Dir +
            "/profile --headless --convert-to pdf" + Files);
  }
  static std::string Dir;
};
std::string PdfToWordTest::Dir;

// What LibreOffice makes of RTF files converted to Format ("txt:Text", "html", "pdf"), each
// read back from the file with Extension (empty where LibreOffice wrote none): one
// LibreOffice start for them all.
std::vector<std::string> SofficeOutputs(const std::string& Dir,
                                        const std::vector<std::string>& Rtfs,
                                        const std::string& Format, const std::string& Extension) {
  std::string Files;
  for (const std::string& Rtf : Rtfs) {
    fs::remove(fs::path(Dir) / (fs::path(Rtf).stem().string() + Extension));
    Files += " " + Quote(Rtf);
  }
  Capture("cd " + Quote(Dir) + " && soffice -env:UserInstallation=file://" + Dir +
          "/profile --headless --convert-to " + Format + Files);
  std::vector<std::string> Out;
  for (const std::string& Rtf : Rtfs) {
    std::ifstream In(fs::path(Dir) / (fs::path(Rtf).stem().string() + Extension), std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    Out.push_back(S.str());
  }
  return Out;
}

std::string SofficeOutput(const std::string& Dir, const std::string& Rtf, const std::string& Format,
                          const std::string& Extension) {
  return SofficeOutputs(Dir, {Rtf}, Format, Extension).front();
}

size_t Count(const std::string& Text, const std::string& What) {
  size_t N = 0;
  for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1)) ++N;
  return N;
}

TEST_F(PdfToWordTest, LibreOfficeReadsTheSourceTextBack) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "soffice is not installed";
  const std::vector<TFixture> All = Fixtures();
  // Every fixture's RTF first; LibreOffice then reads them all back in one start as text
  // and in one more as PDF.
  std::vector<std::string> Rtfs;
  for (const TFixture& F : All) {
    const std::string Pdf = Dir + "/" + F.Name + ".pdf";
    ASSERT_TRUE(fs::exists(Pdf)) << F.Name;
    const std::string Rtf = Dir + "/" + F.Name + "_out.rtf";
    ASSERT_EQ(PdfToWord(Pdf, "", "", 0, 1, 0, 1, Rtf), pwSuccess) << F.Name;
    Rtfs.push_back(Rtf);
  }
  const std::vector<std::string> Texts = SofficeOutputs(Dir, Rtfs, "txt:Text", ".txt");
  // The same files printed by LibreOffice, read back by pdftotext.
  const bool Printing = HaveTool("pdftotext");
  if (Printing) {
    std::string Files;
    for (const std::string& Rtf : Rtfs) {
      fs::remove(Dir + "/back/" + fs::path(Rtf).stem().string() + ".pdf");
      Files += " " + Quote(Rtf);
    }
    Capture("cd " + Quote(Dir) + " && mkdir -p back && soffice -env:UserInstallation=file://" +
            Dir + "/profile --headless --convert-to pdf --outdir back" + Files);
  }
  for (size_t I = 0; I < All.size(); ++I) {
    const TFixture& F = All[I];
    const std::string& Rtf = Rtfs[I];
    const double S = Similarity(WordsOf(F.Expected), WordsOf(Texts[I]));
    EXPECT_GE(S, F.MinSimilarity) << F.Name;
    double SP = -1;
    if (Printing) {
      const std::string Printed = Dir + "/back/" + F.Name + "_out.pdf";
      EXPECT_TRUE(fs::exists(Printed)) << F.Name;
      SP = Similarity(WordsOf(F.Expected),
                      WordsOf(Capture(std::string("pdftotext ") + (F.Table ? "-layout " : "") +
                                      Quote(Printed) + " -")));
      EXPECT_GE(SP, F.MinSimilarity) << F.Name << " through pdftotext";
    }
    std::printf("%s: similarity %.3f, through pdftotext %.3f\n", F.Name.c_str(), S, SP);
    if (const char* Keep = std::getenv("PDF2WORD_KEEP")) {
      fs::copy_file(Dir + "/" + F.Name + ".pdf", fs::path(Keep) / (F.Name + ".pdf"),
                    fs::copy_options::overwrite_existing);
      fs::copy_file(Rtf, fs::path(Keep) / (F.Name + ".rtf"), fs::copy_options::overwrite_existing);
    }
    if (HaveTool("unrtf")) {
      int Status = -1;
      Capture("unrtf --text " + Quote(Rtf), &Status);
      EXPECT_EQ(Status, 0) << F.Name;
    }
    if (HaveTool("pandoc")) {
      int Status = -1;
      Capture("pandoc -f rtf -t plain " + Quote(Rtf), &Status);
      EXPECT_EQ(Status, 0) << F.Name;
    }
  }
}

// A table comes back with its rows ("Recognize tables" on), and not at all with it off.
TEST_F(PdfToWordTest, TablesKeepTheirRows) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "soffice is not installed";
  struct TCase {
    const char* Name;
    size_t Rows;
  };
  for (const TCase& C : {TCase{"table", 4}, TCase{"table5x3", 5}, TCase{"borderless", 4}})
    for (int32_t Tables : {1, 0}) {
      const std::string Pdf = Dir + "/" + C.Name + ".pdf";
      ASSERT_TRUE(fs::exists(Pdf)) << C.Name;
      const std::string Rtf = Dir + "/" + C.Name + "_rows" + std::to_string(Tables) + ".rtf";
      ASSERT_EQ(PdfToWord(Pdf, "", "", 0, 1, 0, Tables, Rtf), pwSuccess) << C.Name;
      const std::vector<uint8_t> B = ReadFileBytes(Rtf);
      const std::string Text(B.begin(), B.end());
      size_t Rows = 0;
      for (size_t At = Text.find("\\row"); At != std::string::npos; At = Text.find("\\row", At + 1))
        if (At + 4 >= Text.size() || !std::isalpha(static_cast<unsigned char>(Text[At + 4])))
          ++Rows;
      EXPECT_EQ(Rows, Tables ? C.Rows : 0u) << C.Name << " tables " << Tables;
      // LibreOffice reads the table back with its rows and its three cells a row.
      const std::string Html = SofficeOutput(Dir, Rtf, "html", ".html");
      ASSERT_FALSE(Html.empty()) << C.Name;
      EXPECT_EQ(Count(Html, "<tr"), Tables ? C.Rows : 0u) << C.Name << " tables " << Tables;
      EXPECT_EQ(Count(Html, "<td"), Tables ? 3 * C.Rows : 0u) << C.Name << " tables " << Tables;
    }
}

// The pictures of a PDF: width and height on the page in inches, from `pdfimages -list`
// (pixels over resolution), in drawing order; soft masks are not pictures of their own.
std::vector<std::pair<double, double>> PictureSizes(const std::string& Pdf) {
  std::vector<std::pair<double, double>> Out;
  std::istringstream In(Capture("pdfimages -list " + Quote(Pdf)));
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    std::string Page, Num, Type, W, H, Color, Comp, Bpc, Enc, Interp, Obj, Id, XPpi, YPpi;
    L >> Page >> Num >> Type >> W >> H >> Color >> Comp >> Bpc >> Enc >> Interp >> Obj >> Id >>
        XPpi >> YPpi;
    if (Type != "image" || !std::isdigit(static_cast<unsigned char>(Page[0]))) continue;
    Out.emplace_back(std::stod(W) / std::stod(XPpi), std::stod(H) / std::stod(YPpi));
  }
  return Out;
}

TEST_F(PdfToWordTest, PicturesComeBackAtTheirSize) {
  if (!HaveTool("soffice") || !HaveTool("pdfimages") || GPictureBody.empty())
    GTEST_SKIP() << "soffice, pdfimages or convert is missing";
  const std::string Pdf = Dir + "/pictures.pdf";
  const auto Source = PictureSizes(Pdf);
  ASSERT_EQ(Source.size(), 2u);
  const std::string Out = Dir + "/readback";
  fs::create_directories(Out);
  for (int32_t NoGraphics : {0, 1}) {
    const std::string Rtf = Out + "/pictures" + std::to_string(NoGraphics) + ".rtf";
    ASSERT_EQ(PdfToWord(Pdf, "", "", 0, NoGraphics, 0, 1, Rtf), pwSuccess);
    Capture("cd " + Quote(Out) + " && soffice -env:UserInstallation=file://" + Dir +
            "/profile --headless --convert-to pdf " + Quote(Rtf));
    const auto Back = PictureSizes(Out + "/pictures" + std::to_string(NoGraphics) + ".pdf");
    if (NoGraphics) {
      EXPECT_TRUE(Back.empty());
      continue;
    }
    ASSERT_EQ(Back.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_NEAR(Back[k].first, Source[k].first, 0.03 * Source[k].first) << k;
      EXPECT_NEAR(Back[k].second, Source[k].second, 0.03 * Source[k].second) << k;
    }
    if (HaveTool("pandoc")) {
      int Status = -1;
      Capture("pandoc -f rtf -t plain " + Quote(Rtf), &Status);
      EXPECT_EQ(Status, 0);
    }
  }
}

TEST(PdfFontNames, InstalledFamiliesAreNamedAsInstalled) {
  if (!vellumo::IsFontInstalled("Liberation Serif") || !vellumo::IsFontInstalled("DejaVu Sans"))
    GTEST_SKIP() << "the Liberation and DejaVu fonts are not installed";
  const std::pair<const char*, const char*> Cases[] = {
      {"BAAAAA+LiberationSerif", "Liberation Serif"},
      {"CAAAAA+LiberationSerif-Bold", "Liberation Serif"},
      {"LiberationSans-BoldItalic", "Liberation Sans"},
      {"DejaVuSans,Bold", "DejaVu Sans"},
      {"DAAAAA+DejaVuSansMono", "DejaVu Sans Mono"},
      {"NoSuchFace-Italic", "NoSuchFace"},
      {"NoSuchFacePSMT", "NoSuchFace"},
  };
  for (const auto& [Pdf, Family] : Cases) EXPECT_EQ(FontFamilyOf(Pdf), Family) << Pdf;
}

TEST_F(PdfToWordTest, FontTableNamesInstalledFamilies) {
  if (!HaveTool("soffice")) GTEST_SKIP() << "soffice is not installed";
  const std::string Rtf = Dir + "/fonts_out.rtf";
  ASSERT_EQ(PdfToWord(Dir + "/headings.pdf", "", "", 0, 1, 0, 1, Rtf), pwSuccess);
  const std::vector<uint8_t> B = ReadFileBytes(Rtf);
  const std::string Text(B.begin(), B.end());
  const size_t Table = Text.find("{\\fonttbl");
  ASSERT_NE(Table, std::string::npos);
  const std::string Fonts = Text.substr(Table, Text.find("}}", Table) - Table);
  // LibreOffice's default faces come back under the names a word processor finds them by.
  EXPECT_NE(Fonts.find(" Liberation S"), std::string::npos) << Fonts;
  EXPECT_EQ(Fonts.find("LiberationS"), std::string::npos) << Fonts;
  // The paragraph ends carry no face of their own: no face the source does not use.
  EXPECT_EQ(Fonts.find("Arial"), std::string::npos) << Fonts;
}

TEST_F(PdfToWordTest, ResultCodes) {
  if (!HaveTool("soffice") || !HaveTool("qpdf")) GTEST_SKIP() << "soffice or qpdf is missing";
  const std::string Pdf = Dir + "/prose.pdf";
  const std::string Locked = Dir + "/locked.pdf";
  ASSERT_TRUE(
      RunQuiet("qpdf --encrypt user owner 128 --use-aes=y -- " + Quote(Pdf) + " " + Quote(Locked)));
  const std::string ReadOnly = Dir + "/readonly.rtf";
  std::ofstream(ReadOnly) << "keep";
  ::chmod(ReadOnly.c_str(), 0444);
  struct TCase {
    std::string Input, Password, Range, Output;
    int32_t Result;
    const char* Text;
  };
  const TCase Cases[] = {
      {Dir + "/missing.pdf", "", "", Dir + "/a.rtf", pwNoInput, "Source pdf file does not exist."},
      {Locked, "", "", Dir + "/b.rtf", pwPassword, "Need a PDF User (Open) Password."},
      {Locked, "wrong", "", Dir + "/c.rtf", pwPassword, "Need a PDF User (Open) Password."},
      {Locked, "user", "", Dir + "/d.rtf", pwSuccess, ""},
      {Pdf, "", "9-3", Dir + "/e.rtf", pwBadRange, "Page Ranges have error."},
      {Pdf, "", "", Dir + "/no/such/folder/f.rtf", pwNoOutputFolder,
       "Destination directory does not exist."},
      {Pdf, "", "", Dir, pwBadOutput, "Output directory is invalid."},
      {Pdf, "", "", ReadOnly, pwReadOnlyOutput,
       "Destination file specifies an existing read-only file."},
  };
  for (const TCase& C : Cases) {
    const int32_t R = PdfToWord(C.Input, C.Password, C.Range, 0, 1, 0, 1, C.Output);
    EXPECT_EQ(R, C.Result) << C.Input << " " << C.Range;
    EXPECT_STREQ(PdfToWordResultText(R), C.Text);
    EXPECT_EQ(fs::exists(C.Output), R == pwSuccess || C.Output == ReadOnly || C.Output == Dir)
        << C.Output;
  }
  const std::vector<uint8_t> Kept = ReadFileBytes(ReadOnly);
  EXPECT_EQ(std::string(Kept.begin(), Kept.end()), "keep");
  EXPECT_STREQ(PdfToWordResultText(5), "unknown");
}

// Hostile pages end cleanly with the text that can be read: a page of 100,000 text runs;
// rotated, overlapping and zero-size text; fonts whose embedded programs are garbage
// (TrueType and Type 1) beside a sound font. Each is converted alone.
TEST(PdfToWordHostile, PagesEndCleanly) {
  const std::string Dir = ProcessTempPath("pdf2word_hostile");
  fs::create_directories(Dir);
  const std::string Helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string Garbage(600, '\x5a');
  auto Stream = [](const std::string& Dict, const std::string& Data) {
    return "<< " + Dict + " /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
           "\nendstream";
  };
  // One page whose content is Content; F1 Helvetica, F2 a TrueType font and F3 a Type 1
  // font, both with garbage programs.
  auto OnePage = [&](const std::string& Content) {
    return BuildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << "
        "/Font << /F1 5 0 R /F2 6 0 R /F3 8 0 R >> >> >>",
        Stream("", Content),
        Helvetica,
        "<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FirstChar 32 /LastChar 126 "
        "/Encoding /WinAnsiEncoding /FontDescriptor 7 0 R >>",
        "<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontBBox [0 -200 1000 900] "
        "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 9 0 R "
        "/FontFile 10 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /BrokenOne /FontDescriptor 7 0 R >>",
        Stream("", Garbage),
        Stream("/Length1 300 /Length2 300 /Length3 0", Garbage),
    });
  };
  struct TCase {
    const char* Name;
    std::string Content;
    const char* Word;  // a word the RTF holds
  };
  std::string Many = "BT /F1 2 Tf\n";
  for (int i = 0; i < 100000; ++i)
    Many += "1 0 0 1 " + std::to_string(20 + (i % 400) * 1.4) + " " +
            std::to_string(800 - (i / 400) * 3) + " Tm (ab) Tj\n";
  Many += "ET\nBT /F1 12 Tf 1 0 0 1 72 20 Tm (Survivor) Tj ET";
  const TCase Cases[] = {
      {"100,000 runs", Many, "Survivor"},
      {"rotated and overlapping",
       "BT /F1 12 Tf 0.7071 0.7071 -0.7071 0.7071 200 400 Tm (Slanted) Tj "
       "0 1 -1 0 100 300 Tm (Upright) Tj 1 0 0 1 72 700 Tm (Survivor) Tj "
       "1 0 0 1 72 700 Tm (Survivor) Tj 1 0 0 1 74 701 Tm (Survivor) Tj ET",
       "Survivor"},
      {"zero-size fonts",
       "BT /F1 0 Tf 1 0 0 1 72 700 Tm (Nothing) Tj /F1 12 Tf 0 Tz (Squeezed) Tj 100 Tz "
       "0 0 0 0 72 650 Tm (Flat) Tj 1 0 0 1 72 600 Tm (Survivor) Tj ET",
       "Survivor"},
      {"broken embedded fonts",
       "BT /F2 12 Tf 1 0 0 1 72 700 Tm (Broken) Tj /F3 12 Tf 1 0 0 1 72 680 Tm (Type) Tj "
       "/F1 12 Tf 1 0 0 1 72 660 Tm (Survivor) Tj ET",
       "Survivor"},
  };
  for (const TCase& C : Cases) {
    const std::string Pdf = Dir + "/hostile.pdf", Rtf = Dir + "/hostile.rtf";
    std::ofstream(Pdf, std::ios::binary) << OnePage(C.Content);
    fs::remove(Rtf);
    ASSERT_EQ(PdfToWord(Pdf, "", "", 0, 1, 0, 1, Rtf), pwSuccess) << C.Name;
    const std::vector<uint8_t> B = ReadFileBytes(Rtf);
    const std::string Text(B.begin(), B.end());
    EXPECT_NE(Text.find(C.Word), std::string::npos) << C.Name;
    EXPECT_EQ(Text.substr(0, 5), "{\\rtf") << C.Name;
    if (HaveTool("unrtf")) {
      int Status = -1;
      Capture("unrtf --text " + Quote(Rtf), &Status);
      EXPECT_EQ(Status, 0) << C.Name;
    }
  }
}

// Pages of thousands of rules end within the hostile bounds with their words: ruled paper
// (rules right across a large page both ways, so that every band between two horizontal
// rules is crossed by every vertical one), 320 small ruled tables one under the other,
// each a table of the RTF, and short rules everywhere that make no table. The rules
// are thin filled rectangles, as most writers draw them.
TEST(PdfToWordHostile, PagesOfThousandsOfRulesEndCleanly) {
  const std::string Dir = ProcessTempPath("pdf2word_rules");
  fs::create_directories(Dir);
  auto Num = [](double V) { return std::to_string(V); };
  auto Across = [&](double X, double Y, double W) {
    return Num(X) + " " + Num(Y) + " " + Num(W) + " 0.5 re f\n";
  };
  auto Down = [&](double X, double Y, double H) {
    return Num(X) + " " + Num(Y) + " 0.5 " + Num(H) + " re f\n";
  };
  auto Word = [&](double X, double Y, const std::string& W) {
    return "BT /F1 8 Tf 1 0 0 1 " + Num(X) + " " + Num(Y) + " Tm (" + W + ") Tj ET\n";
  };
  const double Side = 14400;  // the largest page
  std::string Paper;
  for (int i = 0; i < 2000; ++i) {
    Paper += Across(10, 10 + i * 7.0, Side - 20);
    Paper += Down(10 + i * 7.0, 10, Side - 20);
  }
  Paper += Word(12, Side - 30, "Papered") + Word(7000, 7000, "Survivor");
  std::string Stacked;
  for (int t = 0; t < 320; ++t) {
    const double Top = Side - 20 - t * 44.0;
    for (int r = 0; r <= 3; ++r) Stacked += Across(20, Top - r * 12.0, 300);
    for (int c = 0; c <= 3; ++c) Stacked += Down(20 + c * 100.0, Top - 36, 36);
    Stacked += Word(30, Top - 9, "Cell" + std::to_string(t));
  }
  Stacked += Word(400, 7000, "Survivor");
  std::string Short;
  for (int i = 0; i < 40000; ++i) {
    const double X = 10 + (i % 200) * 70.0, Y = 10 + (i / 200) * 70.0;
    Short += i % 2 ? Across(X, Y, 8) : Down(X, Y, 8);
  }
  Short += Word(7005, 7005, "Survivor");
  struct TCase {
    const char* Name;
    std::string Content;
    std::vector<std::string> Words;  // words the RTF holds
    bool Table;                      // whether the RTF holds a table
  };
  const TCase Cases[] = {
      {"ruled paper", Paper, {"Papered", "Survivor"}, false},
      {"320 small tables", Stacked, {"Cell0", "Cell319", "Survivor"}, true},
      {"short rules", Short, {"Survivor"}, false},
  };
  for (const TCase& C : Cases) {
    const std::string Pdf = Dir + "/rules.pdf", Rtf = Dir + "/rules.rtf";
    std::ofstream(Pdf, std::ios::binary) << BuildPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(C.Content.size()) + " >>\nstream\n" + C.Content +
            "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
    fs::remove(Rtf);
    vellumo::testdoc::WithinHostileBounds(
        C.Name, [&] { ASSERT_EQ(PdfToWord(Pdf, "", "", 0, 1, 0, 1, Rtf), pwSuccess) << C.Name; });
    const std::vector<uint8_t> B = ReadFileBytes(Rtf);
    const std::string Text(B.begin(), B.end());
    for (const std::string& W : C.Words)
      EXPECT_NE(Text.find(W), std::string::npos) << C.Name << ": " << W;
    EXPECT_EQ(Text.find("\\trowd") != std::string::npos, C.Table) << C.Name;
  }
}

}  // namespace

namespace {

// Pages are written as they are analysed: once Assign has returned, the formatter holds no
// page's analysis, and the text the document writes is the same however often it is asked
// for and whether it goes to a file or a string. Three pages in two faces, each page's words
// in page order, one page section each.
TEST(PdfToWordPages, WrittenPageByPage) {
  const std::string Dir = ProcessTempPath("pdf2word_pages");
  fs::create_directories(Dir);
  const char* Words[] = {"Alpha", "Bravo", "Charlie"};
  std::vector<std::string> Objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string Kids;
  // Objects 3 and 4: the two faces; then a page and its content per page.
  Objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  Objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>");
  for (int P = 0; P < 3; ++P) {
    const size_t PageObj = Objects.size() + 1;
    Kids += std::to_string(PageObj) + " 0 R ";
    Objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " +
                      std::to_string(PageObj + 1) +
                      " 0 R /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> >>");
    std::string Content = "BT /F2 16 Tf 1 0 0 1 72 760 Tm (Heading " + std::string(Words[P]) +
                          ") Tj ET\n";
    for (int L = 0; L < 12; ++L)
      Content += "BT /F1 11 Tf 1 0 0 1 72 " + std::to_string(720 - 16 * L) + " Tm (" +
                 Words[P] + " line " + std::to_string(L) +
                 " of the body text on this page goes on to the right margin) Tj ET\n";
    Objects.push_back("<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content +
                      "\nendstream");
  }
  Objects[1] = "<< /Type /Pages /Kids [" + Kids + "] /Count 3 >>";
  const std::string Pdf = Dir + "/pages.pdf", Rtf = Dir + "/pages.rtf";
  std::ofstream(Pdf, std::ios::binary) << BuildPdf(Objects);

  if (!PDFReadingEngine()) kvpdf::RegisterPDFReadingEngine();
  if (!PageTextExtractor()) InstallPageTextExtractor();
  TkvmPDFDocument Source;
  Source.LoadFromFile(Pdf, "");
  ASSERT_TRUE(Source.IsLoaded());
  TkvRTFDocument Doc;
  Doc.Assign(Source, "");
  EXPECT_TRUE(Doc.Formatter().FormattedData().Collection.empty());
  EXPECT_EQ(Doc.Formatter().ResultPool().Count(), 0u);

  const std::string Text = Doc.EncodeDocument();
  EXPECT_EQ(Doc.EncodeDocument(), Text);
  Doc.OnNeedOutputFileName = [&](TkvBaseDocumentHandler*, TkvNeedOutputFileNameEventArgs& A) {
    A.FileName = Rtf;
  };
  ASSERT_TRUE(Doc.Save());
  const std::vector<uint8_t> Saved = ReadFileBytes(Rtf);
  EXPECT_EQ(std::string(Saved.begin(), Saved.end()), Text);

  EXPECT_EQ(Text.substr(0, 5), "{\\rtf");
  EXPECT_EQ(Text.back(), '}');
  size_t Pages = 0;
  for (size_t At = Text.find("\r\n \\sectd{"); At != std::string::npos;
       At = Text.find("\r\n \\sectd{", At + 1))
    ++Pages;
  EXPECT_EQ(Pages, 3u);
  size_t At = 0;
  for (const char* W : Words) {
    const size_t Heading = Text.find("Heading " + std::string(W), At);
    ASSERT_NE(Heading, std::string::npos) << W;
    const size_t Last = Text.find(std::string(W) + " line 11", Heading);
    ASSERT_NE(Last, std::string::npos) << W;
    At = Last;
  }
  // Both faces in the font table.
  const std::string Fonts = Text.substr(0, Text.find("}}", Text.find("{\\fonttbl")));
  EXPECT_NE(Fonts.find("{\\f1"), std::string::npos) << Fonts;
}

}  // namespace

namespace {

// Writes a one-page PDF (A4, Helvetica as /F1) whose page draws Content, as NAME.pdf in a
// folder of its own, and loads it into Source.
void LoadOnePage(TkvmPDFDocument& Source, const std::string& Name, const std::string& Content) {
  const std::string Dir = ProcessTempPath("pdf2word_" + Name);
  fs::create_directories(Dir);
  const std::string Pdf = Dir + "/" + Name + ".pdf";
  std::ofstream(Pdf, std::ios::binary) << BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << "
      "/Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  if (!PDFReadingEngine()) kvpdf::RegisterPDFReadingEngine();
  Source.LoadFromFile(Pdf, "");
  ASSERT_TRUE(Source.IsLoaded());
  ASSERT_NE(Source.Engine(), nullptr);
}

// Each run carries the fill colour and the size of its own characters, also where a run
// goes back to the colour or size of a run before it, and where one text object changes
// them between its strings.
TEST(PdfToWordRuns, ColourAndSizeFollowEachRun) {
  const std::string Content =
      "BT /F1 12 Tf 1 0 0 rg 1 0 0 1 72 700 Tm (Crimson) Tj 0 0 0 rg 1 0 0 1 72 680 Tm (Ink) Tj "
      "1 0 0 rg /F1 18 Tf 1 0 0 1 72 650 Tm (Large) Tj 0 0 1 rg /F1 12 Tf 1 0 0 1 72 620 Tm "
      "(Navy) Tj 0 0 0 rg 1 0 0 1 72 600 Tm (Again) Tj 0.5 g 1 0 0 1 72 580 Tm (Grey) Tj "
      "0 g (Black) Tj ET";
  TkvmPDFDocument Source;
  ASSERT_NO_FATAL_FAILURE(LoadOnePage(Source, "runs", Content));
  const auto Runs = ExtractPageContent(*Source.Engine(), 1, nullptr);
  struct TWant {
    const char16_t* Text;
    uint8_t R, G, B;
    int32_t Size;
  };
  const TWant Want[] = {{u"Crimson", 255, 0, 0, 12}, {u"Ink", 0, 0, 0, 12},
                        {u"Large", 255, 0, 0, 18},   {u"Navy", 0, 0, 255, 12},
                        {u"Again", 0, 0, 0, 12},     {u"Grey", 128, 128, 128, 12},
                        {u"Black", 0, 0, 0, 12}};
  ASSERT_EQ(Runs.size(), std::size(Want));
  for (size_t i = 0; i < Runs.size(); ++i) {
    const TkvTextElement& E = *Runs[i];
    const std::string Name(Want[i].Text, Want[i].Text + std::char_traits<char16_t>::length(Want[i].Text));
    EXPECT_TRUE(E.Text == Want[i].Text) << i;
    EXPECT_EQ(E.Color.Red, Want[i].R) << Name;
    EXPECT_EQ(E.Color.Green, Want[i].G) << Name;
    EXPECT_EQ(E.Color.Blue, Want[i].B) << Name;
    ASSERT_TRUE(E.Font) << Name;
    EXPECT_EQ(E.Font->Size, Want[i].Size) << Name;
  }
}

}  // namespace

namespace {

// Text laid at a slant (a watermark across the page) is left out of the runs the analysis
// sees, whether the text matrix or the CTM turns it; text turned by a right angle, and text
// a degree off (a slightly skewed scan), stays.
TEST(PdfToWordRuns, SlantedTextIsLeftOut) {
  struct TCase {
    const char* Word;
    double Degrees;
    bool ByCtm;
    bool Kept;
  };
  const TCase Cases[] = {
      {"Level", 0, false, true},      {"Up", 90, false, true},     {"Over", 180, false, true},
      {"Down", 270, false, true},     {"Skewed", 1, false, true},  {"Diagonal", 45, false, false},
      {"Steep", 60, false, false},    {"Falling", -30, false, false},
      {"Turned", 45, true, false},    {"Quarter", 90, true, true},
  };
  std::string Content;
  double Y = 760;
  for (const TCase& C : Cases) {
    const double A = C.Degrees * 3.14159265358979 / 180, Co = std::cos(A), Si = std::sin(A);
    std::ostringstream Os;
    Os.setf(std::ios::fixed);
    Os.precision(4);
    Os << Co << ' ' << Si << ' ' << -Si << ' ' << Co;
    const std::string M = Os.str();
    if (C.ByCtm)
      Content += std::string("q ") + M + " 300 " + std::to_string(Y) +
                 " cm BT /F1 12 Tf 1 0 0 1 0 0 Tm (" + C.Word + ") Tj ET Q\n";
    else
      Content += std::string("BT /F1 12 Tf ") + M + " 300 " + std::to_string(Y) + " Tm (" +
                 C.Word + ") Tj ET\n";
    Y -= 60;
  }
  TkvmPDFDocument Source;
  ASSERT_NO_FATAL_FAILURE(LoadOnePage(Source, "slant", Content));
  std::vector<std::u16string> Got, Want;
  for (const auto& E : ExtractPageContent(*Source.Engine(), 1, nullptr)) Got.push_back(E->Text);
  for (const TCase& C : Cases)
    if (C.Kept) Want.push_back(std::u16string(C.Word, C.Word + std::strlen(C.Word)));
  EXPECT_EQ(Got, Want);
}

}  // namespace

namespace {

// A word set sideways (turned by a right angle) one operator a character, as vertical
// writing sets Latin words, is one run when each character goes on where the one before
// ended; a character far down the same line, or one turned the other way, opens a new run.
TEST(PdfToWordRuns, TurnedCharactersOneOperatorEachMakeOneRun) {
  // Helvetica widths (1/1000 em) of the characters used, at 12 points.
  auto Advance = [](char C) { return (C == 'Z' ? 611 : C == '-' ? 333 : 667) * 0.012; };
  std::string Content = "BT /F1 12 Tf\n";
  double Y = 700;
  for (char C : std::string("ZK-VE")) {
    Content += "0 -1 1 0 300 " + std::to_string(Y) + " Tm (" + std::string(1, C) + ") Tj\n";
    Y -= Advance(C);
  }
  Y -= 40;  // far below: a word of its own
  for (char C : std::string("ZZ")) {
    Content += "0 -1 1 0 300 " + std::to_string(Y) + " Tm (" + std::string(1, C) + ") Tj\n";
    Y -= Advance(C);
  }
  Content += "0 1 -1 0 300 " + std::to_string(Y) + " Tm (K) Tj\nET";  // turned the other way
  TkvmPDFDocument Source;
  ASSERT_NO_FATAL_FAILURE(LoadOnePage(Source, "turned", Content));
  const auto Runs = ExtractPageContent(*Source.Engine(), 1, nullptr);
  std::vector<std::u16string> Got;
  for (const auto& E : Runs) Got.push_back(E->Text);
  EXPECT_EQ(Got, (std::vector<std::u16string>{u"ZK-VE", u"ZZ", u"K"}));
  ASSERT_FALSE(Runs.empty());
  // The run stands as wide as its characters' boxes, one box under the other.
  const TkvTextElement& E = *Runs.front();
  ASSERT_EQ(E.CharBoundingRect.size(), 5u);
  EXPECT_LE(E.BoundingRect->X, E.CharBoundingRect.front().X);
  for (size_t k = 1; k < 5; ++k)
    EXPECT_GT(E.CharBoundingRect[k].Y, E.CharBoundingRect[k - 1].Y) << k;
}

}  // namespace
