// Embedded web documents of a DOCX body (w:altChunk of HTML and of MHT web archives), as
// programs that build Word files write them: their paragraphs, headings, emphasis, breaks,
// lists, tables and the pictures the archive carries come into the body where the chunk
// stands. Judged on the model, on the PDF beside LibreOffice's conversion of the same
// file, and on damaged and hostile chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "DocxBuilder.h"
#include "DocxParsed.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/readers/resource_bounds.h"
#include "convert/readers/word_page_words.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/ReaderNotes.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using docxtest::TDocx;
using namespace vellumo::testsupport;

std::vector<std::unique_ptr<TkvBorder>> Pool;

// The text of an item and everything in it: paragraphs end with "|", line breaks and
// tabs read as line feeds and tabs, bold, italic and underlined runs are marked *b* /i/
// _u_, tables [(cell)(cell)] by rows, pictures {W x H} in pixels.
std::string Flat(const TkvDocItem* I) {
  std::string S;
  if (auto* T = dynamic_cast<const TkvTextitem*>(I)) return WideToUtf8(T->Text);
  if (auto* Br = dynamic_cast<const TkvBreak*>(I))
    return Br->BreakType == btLine ? "\n" : Br->BreakType == btTab ? "\t" : "";
  if (auto* Img = dynamic_cast<const TkvWordImage*>(I))
    return "{" + std::to_string(Img->GetWidth()) + "x" + std::to_string(Img->GetHeight()) + "}";
  if (auto* Tb = dynamic_cast<const TkvTable*>(I)) {
    for (auto& Row : Tb->Rows) {
      S += "[";
      for (auto& Cell : Row->Cells) {
        S += "(";
        for (const TkvDocItem* C : Cell->DocItems) S += Flat(C);
        S += ")";
      }
      S += "]";
    }
    return S;
  }
  if (auto* C = dynamic_cast<const TkvCompositeDocItem*>(I))
    for (const TkvDocItem* K : C->Items()) S += Flat(K);
  if (auto* R = dynamic_cast<const TkvRun*>(I)) {
    if (const TkvRunProperties* P = R->GetFinalRunProperties()) {
      if (P->FontStyle.Contains(fsUnderline)) S = "_" + S + "_";
      if (P->FontStyle.Contains(fsItalic)) S = "/" + S + "/";
      if (P->FontStyle.Contains(fsBold)) S = "*" + S + "*";
    }
  }
  if (dynamic_cast<const TkvParagraph*>(I)) S += "|";
  return S;
}

std::string Para(const std::string& Text) {
  return "<w:p><w:r><w:t xml:space=\"preserve\">" + Text + "</w:t></w:r></w:p>";
}

// A PNG of W x H pixels, all of AColor.
std::string Png(int W, int H, TColor AColor) {
  TBitmap B(W, H, pf32bit);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) B.SetPixel(X, Y, AColor);
  TMemoryStream S;
  TPngImage::SaveBitmapToStream(B, S);
  return S.DataString();
}

std::string Base64(const std::string& B) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string R;
  size_t I = 0;
  for (; I + 2 < B.size(); I += 3) {
    const uint32_t V = (uint8_t(B[I]) << 16) | (uint8_t(B[I + 1]) << 8) | uint8_t(B[I + 2]);
    for (int K = 18; K >= 0; K -= 6) R += A[(V >> K) & 63];
    if (R.size() % 77 == 76) R += "\r\n";
  }
  if (I + 1 == B.size()) {
    const uint32_t V = uint8_t(B[I]) << 16;
    R += std::string{A[V >> 18], A[(V >> 12) & 63], '=', '='};
  } else if (I + 2 == B.size()) {
    const uint32_t V = (uint8_t(B[I]) << 16) | (uint8_t(B[I + 1]) << 8);
    R += std::string{A[V >> 18], A[(V >> 12) & 63], A[(V >> 6) & 63], '='};
  }
  return R;
}

// Quoted-printable as mail programs write it: "=" and bytes past ASCII escaped, lines cut
// at 76 characters with soft breaks.
std::string QuotedPrintable(const std::string& S) {
  std::string R, Line;
  char H[4];
  for (unsigned char C : S) {
    std::string Piece;
    if (C == '\n') {
      R += Line + "\r\n";
      Line.clear();
      continue;
    }
    if (C == '=' || C >= 0x80 || C < 0x20) {
      std::snprintf(H, sizeof H, "=%02X", C);
      Piece = H;
    } else {
      Piece = std::string(1, char(C));
    }
    if (Line.size() + Piece.size() > 75) {
      R += Line + "=\r\n";
      Line.clear();
    }
    Line += Piece;
  }
  return R + Line;
}

const std::string WebPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Hidden title</title>\n"
    "<style>p { color: red } td > b { x: y }</style>\n"
    "<script>var s = \"<b>not text</b>\";</script></head>\n<body>\n"
    "<h1>Quarterly report</h1>\n"
    "<p>Plain <b>bold</b> <i>italic</i> <u>under</u> and <span style=\"font-weight: "
    "bold\">styled</span>.</p>\n"
    "<p>Line one<br>Line two</p>\n"
    "<ul><li>Apples</li><li>Pears<ul><li>Inner</li></ul></li></ul>\n"
    "<ol start=\"3\"><li>Three</li><li>Four</li></ol>\n"
    "<table border=\"1\"><tr><th>Name</th><th>Count</th></tr>\n"
    "<tr><td>Plums</td><td>12</td></tr><tr><td>Figs<td>7</tr></table>\n"
    "<custom-tag>Unknown element text</custom-tag>\n"
    "<p>Caf\xC3\xA9 &amp; &#8364;5 &lt;tag&gt;</p>\n"
    "</body></html>\n";

// An MHT archive as Word and browsers save one: the HTML quoted-printable in UTF-8, a
// picture in base64 named by its address relative to the page.
std::string WebArchive(const std::string& APng) {
  const std::string Html =
      "<html><head><meta http-equiv=Content-Type content=\"text/html; charset=utf-8\"></head>"
      "<body><p class=MsoNormal>Archive para <b>with bold</b> and na\xC3\xAFve text.</p>\n"
      "<p>Picture: <img width=96 height=48 src=\"page_files/image001.png\" alt=red></p>\n"
      "<p>Data picture: <img src=\"data:image/png;base64," +
      Base64(APng) +
      "\"></p>\n"
      "<p>Lost picture: <img src=\"http://example.invalid/x.png\"> after</p>\n"
      "</body></html>\n";
  return "MIME-Version: 1.0\r\nContent-Type: multipart/related; "
         "boundary=\"----=_NextPart_01D0\"\r\n\r\nThis document is a web archive.\r\n\r\n"
         "------=_NextPart_01D0\r\nContent-Location: file:///C:/Temp/page.htm\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n"
         "Content-Type: text/html; charset=\"utf-8\"\r\n\r\n" +
         QuotedPrintable(Html) +
         "\r\n\r\n------=_NextPart_01D0\r\n"
         "Content-Location: file:///C:/Temp/page_files/image001.png\r\n"
         "Content-Transfer-Encoding: base64\r\nContent-Type: image/png\r\n\r\n" +
         Base64(APng) + "\r\n\r\n------=_NextPart_01D0--\r\n";
}

TDocx WithChunks(const std::string& APng) {
  TDocx D;
  D.Body = Para("Before the chunks") + "<w:altChunk r:id=\"rIdH\"/>" +
           Para("Between the chunks") + "<w:altChunk r:id=\"rIdM\"/>" + Para("After the chunks") +
           "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" "
           "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" "
           "w:gutter=\"0\"/></w:sectPr>";
  D.Parts = {{"rIdH", "aFChunk", "afchunk.htm", WebPage},
             {"rIdM", "aFChunk", "afchunk.mht", WebArchive(APng)}};
  return D;
}

std::string AllText(const docxparse::TParsedBody& P) {
  std::string All;
  for (auto& I : P.Items) All += Flat(I.get());
  return All;
}

TEST(DocxWebChunks, HtmlAndMhtContentJoinTheBody) {
  std::vector<std::string> Notices;
  SetReaderNotice([&](const std::string& T) { Notices.push_back(T); });
  const docxparse::TParsedBody P(WithChunks(Png(32, 16, clRed)), Pool);
  SetReaderNotice(nullptr);
  const std::string All = AllText(P);
  // Every piece in its place, in document order; nothing of the head or the script.
  const char* const Pieces[] = {
      "Before the chunks|",
      "*Quarterly report*|",
      "Plain *bold* /italic/ _under_ and *styled*.|",
      "Line one\nLine two|",
      "\xE2\x80\xA2\tApples|",
      "\xE2\x80\xA2\tPears|",
      "\xE2\x97\xA6\tInner|",
      "3.\tThree|",
      "4.\tFour|",
      "[(*Name*|)(*Count*|)][(Plums|)(12|)][(Figs|)(7|)]",
      "Unknown element text|",
      "Caf\xC3\xA9 & \xE2\x82\xAC" "5 <tag>|",
      "Between the chunks|",
      "Archive para *with bold* and na\xC3\xAFve text.|",
      "Picture: {96x48}|",
      "Data picture: {32x16}|",
      "Lost picture: after|",
      "After the chunks|",
  };
  size_t At = 0;
  for (const char* Piece : Pieces) {
    const size_t F = All.find(Piece, At);
    EXPECT_NE(F, std::string::npos) << "\"" << Piece << "\" after " << At << " in\n" << All;
    if (F != std::string::npos) At = F + std::strlen(Piece);
  }
  for (const char* Gone : {"Hidden title", "not text", "color", "x: y"})
    EXPECT_EQ(All.find(Gone), std::string::npos) << Gone << " in\n" << All;
  // The picture outside the archive is told, once.
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_NE(Notices[0].find("afchunk.mht"), std::string::npos) << Notices[0];
  EXPECT_NE(Notices[0].find("1 picture(s)"), std::string::npos) << Notices[0];
}

// Markup as careless pages have it: unclosed elements, stray end tags, a comment never
// closed, a table cut short, other character sets. What can be read is kept.
TEST(DocxWebChunks, CarelessMarkupKeepsItsText) {
  const struct {
    const char* What;
    std::string Html, Want;
  } Cases[] = {
      {"unclosed paragraphs and bold", "<p>one<p>two <b>bold<p>three", "one|two *bold*|three|"},
      {"stray end tags", "</b></table></td>alpha</li></ul> beta", "alpha|beta|"},
      {"a comment never closed", "<p>kept</p><!-- open <p>lost", "kept|"},
      {"a table cut short", "<table><tr><td>a<td>b", "[(a|)(b|)]"},
      {"text between cells", "<table><tr>loose<td>cell</table>", "loose|[(cell|)]"},
      {"a table in a cell", "<table><tr><td>out<table><tr><td>in1<td>in2</table></td></tr></table>",
       "[(out|in1|in2|)]"},
      {"Windows-1252", "<meta charset=\"windows-1252\"><p>na\xEFve \x80</p>",
       "na\xC3\xAFve \xE2\x82\xAC|"},
      {"UTF-16 with its mark", std::string("\xFF\xFE<\0p\0>\0\xE9\0<\0/\0p\0>\0", 18), "\xC3\xA9|"},
      {"preformatted lines", "<pre>\nfirst  line\nsecond\tline</pre>",
       "first  line\nsecond  line|"},
      {"a fragment without html", "<b>only</b> a fragment", "*only* a fragment|"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TDocx D;
    D.Body = "<w:altChunk r:id=\"rIdH\"/>" + Para("kept after");
    D.Parts = {{"rIdH", "aFChunk", "chunk.htm",
                std::string(C.Html).find("<html") == std::string::npos && C.Html[0] != '\xFF'
                    ? "<html><body>" + C.Html
                    : C.Html}};
    const docxparse::TParsedBody P(D, Pool);
    const std::string All = AllText(P);
    EXPECT_EQ(All, C.Want + "kept after|");
  }
}

// Hostile chunks: each in bounded time and memory, ending with the paragraph after it.
TEST(DocxWebChunks, HostileChunksAreBounded) {
  auto Repeat = [](const std::string& S, int N) {
    std::string R;
    R.reserve(S.size() * N);
    for (int I = 0; I < N; ++I) R += S;
    return R;
  };
  const std::string Pic = Png(8, 8, clBlue);
  const std::string BigPart = std::string(1 << 20, 'A');
  const struct {
    const char* What;
    std::string Content;
  } Cases[] = {
      {"100,000 nested bold", "<html><body>" + Repeat("<b>", 100000) + "end"},
      {"100,000 nested tables", "<html><body>" + Repeat("<table><tr><td>", 100000) + "end"},
      {"2,000 nested lists", "<html><body>" + Repeat("<ul><li>", 2000) + "end"},
      {"2,000 cells in a row", "<html><body><table><tr>" + Repeat("<td>c", 2000) + "</table>end"},
      {"20,000 pictures of one big part",
       "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"B\"\r\n\r\n--B\r\n"
       "Content-Type: text/html\r\n\r\n<html><body>" +
           Repeat("<img src=\"p.png\">", 20000) + "end\r\n--B\r\nContent-Location: p.png\r\n\r\n" +
           Pic + BigPart + "\r\n--B--\r\n"},
      {"100,000 parts", "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"B\"\r\n\r\n" +
                            Repeat("--B\r\nContent-Location: x\r\n\r\ny\r\n", 100000) +
                            "--B\r\nContent-Type: text/html\r\n\r\n<p>end\r\n--B--"},
      {"junk after the head", "<html>" + std::string(200000, '\x01') + "<p>end"},
      {"a tag never closed", "<html><body><p>end<img src=\"" + std::string(200000, 'x')},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TDocx D;
    D.Body = "<w:altChunk r:id=\"rIdH\"/>" + Para("kept after");
    D.Parts = {{"rIdH", "aFChunk", "chunk.htm", C.Content}};
    std::string All;
    const testdoc::TCaseCost Cost = testdoc::WithinHostileBounds(C.What, [&] {
      std::vector<std::unique_ptr<TkvBorder>> LocalPool;
      const docxparse::TParsedBody P(D, LocalPool);
      All = AllText(P);
    });
    std::cout << C.What << ": " << Cost.Seconds << " s, peak +" << Cost.PeakGrowthMegabytes
              << " MB\n";
    ASSERT_GE(All.size(), 11u);
    EXPECT_EQ(All.substr(All.size() - 11), "kept after|");
    EXPECT_NE(All.find("end"), std::string::npos) << All.substr(0, 200);
  }
}

class DocxWebChunksPdf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TkvHigherRegistrations Higher;
    Higher.WordDocuments = RegisterDOCXDocuments;
    RegisterFrameworkDocuments(Higher);
  }
  TTempDir Dir;
};

// The file converted by us beside LibreOffice's conversion of the web page itself
// (LibreOffice 7.4 does not import web chunks of a DOCX body): the same words in the same
// order, the heading about as large, list items moved in as far, the table's cells side by
// side; our PDF also holds the archive's text and its picture.
TEST_F(DocxWebChunksPdf, BesideLibreOffice) {
  if (!HaveTool("pdftotext") || !HaveTool("pdfimages")) GTEST_SKIP() << "poppler-utils missing";
  const std::string In = Dir / "chunks.docx";
  std::ofstream(In, std::ios::binary) << WithChunks(Png(32, 16, clRed)).Build();
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "ours", ""));
  const std::string Ours = Dir / "ours.pdf";
  // (The table's cells are judged by their places below: pdftotext reads a table's columns
  // in an order of its own.)
  const std::vector<std::string> PageWords = {"Quarterly", "Plain", "bold", "styled.", "Line",
                                              "two", "Apples", "Pears", "Inner", "Three",
                                              "Four", "Name", "Plums", "Figs"};
  auto InOrder = [&](const std::string& Text, const std::vector<std::string>& Words,
                     const char* Who) {
    size_t At = 0;
    for (const std::string& W : Words) {
      const size_t F = Text.find(W, At);
      EXPECT_NE(F, std::string::npos) << Who << ": " << W << " after " << At << "\n" << Text;
      if (F != std::string::npos) At = F + W.size();
    }
  };
  const std::string MyText = Capture(Tool("pdftotext") + " " + Quote(Ours) + " -");
  InOrder(MyText, {"Before", "Quarterly", "Unknown", "Between", "Archive", "Picture:", "Lost",
                   "After"},
          "ours");
  InOrder(MyText, PageWords, "ours");
  const std::string Images = Capture(Tool("pdfimages") + " -list " + Quote(Ours));
  EXPECT_NE(Images.find("  32    16  "), std::string::npos) << Images;
  const std::map<std::string, testdoc::TWordBox> Mine = testdoc::PdfWordBoxes(Ours);
  for (const char* W : {"Quarterly", "Plain", "Apples", "Plums", "12", "Figs"})
    ASSERT_TRUE(Mine.count(W)) << W;
  auto Height = [](const testdoc::TWordBox& B) { return B.Y1 - B.Y0; };
  EXPECT_GT(Height(Mine.at("Quarterly")), 1.5 * Height(Mine.at("Plain")));
  EXPECT_NEAR(Mine.at("Plums").Y0, Mine.at("12").Y0, 2);
  EXPECT_LT(Mine.at("Plums").X1, Mine.at("12").X0);
  EXPECT_GT(Mine.at("Figs").Y0, Mine.at("Plums").Y1);
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice missing";
  // (LibreOffice 7.4 leaves out a page's first paragraph: a lead line takes its place.)
  std::string Page = WebPage;
  Page.replace(Page.find("<body>"), 6, "<body>\n<p>Lead line</p>");
  std::ofstream(Dir / "page.htm", std::ios::binary) << Page;
  RunQuiet("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") +
           " -env:UserInstallation=file://" + Dir.Path() +
           "/profile --headless --convert-to pdf page.htm");
  const std::string Lo = Dir / "page.pdf";
  ASSERT_TRUE(std::filesystem::exists(Lo));
  InOrder(Capture(Tool("pdftotext") + " " + Quote(Lo) + " -"), PageWords, "LibreOffice");
  // (Its words may stand on a second page after an empty one.)
  std::map<std::string, testdoc::TWordBox> Theirs = testdoc::PdfWordBoxes(Lo);
  if (!Theirs.count("Quarterly")) Theirs = testdoc::PdfWordBoxes(Lo, 2);
  for (const char* W : {"Quarterly", "Plain", "Apples", "Plums", "12"})
    ASSERT_TRUE(Theirs.count(W)) << W;
  EXPECT_NEAR(Height(Mine.at("Quarterly")), Height(Theirs.at("Quarterly")),
              0.25 * Height(Theirs.at("Quarterly")));
  EXPECT_NEAR(Mine.at("Apples").X0 - Mine.at("Plain").X0,
              Theirs.at("Apples").X0 - Theirs.at("Plain").X0, 8);
  EXPECT_NEAR(Theirs.at("Plums").Y0, Theirs.at("12").Y0, 2);
}

}  // namespace
}  // namespace vellumo::kvconv
