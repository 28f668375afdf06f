// Embedded web documents of a DOCX body (w:altChunk of HTML and of MHT web archives), as
// programs that build Word files write them: their paragraphs, headings, emphasis, breaks,
// lists, tables and the pictures the archive carries come into the body where the chunk
// stands. Judged on the model, on the PDF beside LibreOffice's conversion of the same
// file, and on damaged and hostile chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "DocxBuilder.h"
#include "DocxParsed.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/docx/kvDOCXHtmlChunk.h"
#include "convert/readers/docx/kvDOCXWebArchive.h"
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

// The headers of archive parts: names in any case and with blanks around them, folded
// values joined, the last of a header given twice, other headers (however many) passed
// over, and the body after the blank line up to the line end before the next delimiter.
TEST(DocxWebChunks, ArchivePartHeadersAreRead) {
  using webarchive::ReadMime;
  std::string Others;
  for (int I = 0; I < 100; ++I) Others += "X-Other-" + std::to_string(I) + ": v\r\n";
  const std::string Top = "MIME-Version: 1.0\r\nContent-Type: multipart/related;\r\n"
                          "\tboundary=\"B\"\r\n\r\npreamble\r\n";
  const struct {
    const char* What;
    std::string Headers;
    const char *Type, *Charset, *Location, *Id, *Encoding;
  } Cases[] = {
      {"names in any case", "CONTENT-TYPE: Text/HTML; Charset=UTF-8\r\ncontent-LOCATION: a.htm\r\n",
       "text/html", "utf-8", "a.htm", "", ""},
      {"blanks around a name", "  Content-Id \t: <p1@x>\r\nContent-Transfer-Encoding : Base64\n",
       "", "", "", "p1@x", "base64"},
      {"a folded value", "Content-Type: text/html;\r\n charset=\"koi8-r\"\r\nContent-Location: "
       "a\r\n\tb.htm\r\n",
       "text/html", "koi8-r", "a b.htm", "", ""},
      {"a header given twice", "Content-Location: first\r\nContent-Location: second\r\n", "", "",
       "second", "", ""},
      {"a fold of another header", "X-Note: n\r\n Content-Location: folded\r\n", "", "", "", "",
       ""},
      {"many other headers first", Others + "Content-Type: image/png\r\nContent-Id: <late>\r\n",
       "image/png", "", "", "late", ""},
      {"a line without a colon", "junk line\r\nContent-Location: kept\r\n", "", "", "kept", "",
       ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string S = Top + "--B\r\n" + C.Headers + "\r\nbody\r\n--B\r\n\r\nnext\r\n--B--\r\n";
    const auto Parts = ReadMime(S);
    ASSERT_EQ(Parts.size(), 2u);
    EXPECT_EQ(Parts[0].Type, C.Type);
    EXPECT_EQ(Parts[0].Charset, C.Charset);
    EXPECT_EQ(Parts[0].Location, C.Location);
    EXPECT_EQ(Parts[0].Id, C.Id);
    EXPECT_EQ(Parts[0].Encoding, C.Encoding);
    EXPECT_EQ(Parts[0].Body, "body");
    EXPECT_EQ(Parts[1].Body, "next");
    EXPECT_EQ(Parts[1].Location, "");
  }
  // Not multipart: one part, the body after the top headers.
  const auto One = ReadMime("content-type: text/html; charset=windows-1251\n\n<p>x");
  ASSERT_EQ(One.size(), 1u);
  EXPECT_EQ(One[0].Type, "text/html");
  EXPECT_EQ(One[0].Charset, "windows-1251");
  EXPECT_EQ(One[0].Body, "<p>x");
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
      {"100,000 rules over 20,000 elements",
       "<html><head><style>" + Repeat("p b { color: red } div p b { font-size: 9pt }\n", 50000) +
           "</style></head><body>" + Repeat("<p>" + Repeat("<b>x</b> ", 50) + "</p>", 400) + "<p>end"},
      {"10,000 cells spanning 1,000 rows", "<html><body><table>" +
           Repeat("<tr><td rowspan=1000 colspan=70>a<td rowspan=65535>b", 5000) + "</table>end"},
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

// The paragraphs of an item and of everything in it (a table's cells hold paragraphs).
int64_t ParagraphsIn(const TkvDocItem* I) {
  int64_t N = dynamic_cast<const TkvParagraph*>(I) ? 1 : 0;
  if (auto* Tb = dynamic_cast<const TkvTable*>(I))
    for (auto& Row : Tb->Rows)
      for (auto& Cell : Row->Cells)
        for (const TkvDocItem* C : Cell->DocItems) N += ParagraphsIn(C);
  return N;
}

// The reader's bound on what the embedded documents of one body bring, set for a scope.
class TChunkParagraphBound {
 public:
  explicit TChunkParagraphBound(int64_t ABound)
      : FWas(TkvDOCXMainDocumentParser::SetAltChunkParagraphBoundForTesting(ABound)) {}
  ~TChunkParagraphBound() { TkvDOCXMainDocumentParser::SetAltChunkParagraphBoundForTesting(FWas); }
  int64_t Was() const { return FWas; }

 private:
  int64_t FWas;
};

// Chunks whose few bytes become a large model: many chunks naming one part, and parts
// dense in paragraphs or cells. A part is converted once, and what all the chunks bring is
// bounded (50,000 paragraphs): the chunk that reaches the bound is cut there, with one
// line in the log, the body after it read, in bounded time and memory. The cases run under
// a bound of 2,000 paragraphs, with inputs that pass it as the program's inputs pass 50,000
// (bench/docx_chunks_bench.cpp times the full-size cases under the program's bound).
TEST(DocxWebChunks, WhatChunksBecomeIsBounded) {
  auto Repeat = [](const std::string& S, int N) {
    std::string R;
    R.reserve(S.size() * N);
    for (int I = 0; I < N; ++I) R += S;
    return R;
  };
  auto Refs = [&](int N) { return Repeat("<w:altChunk r:id=\"rIdH\"/>", N); };
  const int64_t Bound = 2000;
  const TChunkParagraphBound Scope(Bound);
  // The program's own bound is the one the scope replaced.
  EXPECT_EQ(Scope.Was(), 50000);
  const struct {
    const char* What;
    std::string Body, Name, Content;
    int64_t Paragraphs;  // of the body read, "kept after" included
    const char* Notice;  // a piece of the one line the log gets
  } Cases[] = {
      {"1,000 chunks of one page of 100 paragraphs", Refs(1000), "p.htm", Repeat("<p>x", 100),
       Bound + 1, "past 2000 paragraphs: it is left out"},
      {"a page of 3,000 paragraphs", Refs(1), "p.htm", Repeat("<p>x", 3000), Bound + 1,
       "it is read up to there"},
      {"an RTF part of 3,000 paragraphs", Refs(1), "p.rtf",
       "{\\rtf1\\ansi " + Repeat("x\\par ", 3000) + "}", Bound + 1, "it is read up to there"},
      {"1,000 rows under 60 cells reaching down", Refs(1), "p.htm",
       "<table><tr>" + Repeat("<td rowspan=65534>c", 60) + Repeat("<tr><td>x", 1000) +
           "</table>",
       -1, "it is read up to there"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TDocx D;
    D.Body = C.Body + Para("kept after");
    D.Parts = {{"rIdH", "aFChunk", C.Name, C.Content}};
    std::vector<std::string> Notices;
    SetReaderNotice([&](const std::string& T) { Notices.push_back(T); });
    int64_t Paragraphs = 0;
    std::string Last;
    const testdoc::TCaseCost Cost = testdoc::WithinHostileBounds(C.What, [&] {
      std::vector<std::unique_ptr<TkvBorder>> LocalPool;
      const docxparse::TParsedBody P(D, LocalPool);
      for (auto& I : P.Items) Paragraphs += ParagraphsIn(I.get());
      Last = Flat(P.Items.back().get());
    });
    SetReaderNotice(nullptr);
    std::cout << C.What << ": " << Paragraphs << " paragraphs, " << Cost.Seconds
              << " s, peak +" << Cost.PeakGrowthMegabytes << " MB\n";
    EXPECT_EQ(Last, "kept after|");
    // A row's cells come in whole: the row that reaches the bound may pass it by its 63.
    if (C.Paragraphs >= 0)
      EXPECT_EQ(Paragraphs, C.Paragraphs);
    else {
      EXPECT_GT(Paragraphs, Bound);
      EXPECT_LE(Paragraphs, Bound + 63 + 1);
    }
    ASSERT_EQ(Notices.size(), 1u);
    EXPECT_NE(Notices[0].find(C.Notice), std::string::npos) << Notices[0];
    EXPECT_NE(Notices[0].find(C.Name), std::string::npos) << Notices[0];
  }
}

// The reader's bounds on the items and characters the embedded documents of one body bring,
// set for a scope.
class TChunkItemBounds {
 public:
  TChunkItemBounds(int64_t AItems, int64_t ACharacters)
      : FWas(TkvDOCXMainDocumentParser::SetAltChunkItemBoundsForTesting(AItems, ACharacters)) {}
  ~TChunkItemBounds() {
    TkvDOCXMainDocumentParser::SetAltChunkItemBoundsForTesting(FWas.first, FWas.second);
  }
  std::pair<int64_t, int64_t> Was() const { return FWas; }

 private:
  std::pair<int64_t, int64_t> FWas;
};

// The page breaks of an item and of everything in it.
int64_t PageBreaksIn(const TkvDocItem* I) {
  if (auto* Br = dynamic_cast<const TkvBreak*>(I)) return Br->BreakType == btPage ? 1 : 0;
  int64_t N = 0;
  if (auto* C = dynamic_cast<const TkvCompositeDocItem*>(I))
    for (const TkvDocItem* K : C->Items()) N += PageBreaksIn(K);
  return N;
}

// Chunks whose paragraphs are few but whose breaks, runs or text are many, and many chunks
// naming one such part: what they bring is counted as items (paragraphs, runs, breaks) and
// characters, every chunk counting what its part brings, and bounded. A part within what is
// left is read whole; the chunk that would pass the bound is left out, or (the first reading
// of a part larger than what is left) read up to the bound, with one line in the log; the
// body after them is read. The cases run under bounds of 3,000 items and 20,000 characters
// (bench/docx_chunks_bench.cpp reads full-size cases under the program's bounds).
TEST(DocxWebChunks, ItemsAndCharactersOfAllChunksAreBounded) {
  auto Repeat = [](const std::string& S, int N) {
    std::string R;
    R.reserve(S.size() * N);
    for (int I = 0; I < N; ++I) R += S;
    return R;
  };
  auto Refs = [&](int N) { return Repeat("<w:altChunk r:id=\"rIdH\"/>", N); };
  const TChunkItemBounds Scope(3000, 20000);
  EXPECT_EQ(Scope.Was(), std::make_pair(int64_t(250000), int64_t(8000000)));
  const std::string Rtf = "{\\rtf1\\ansi ";
  const struct {
    const char* What;
    std::string Body, Name, Content;
    std::string Text;      // the whole text of the body read (Flat), "kept after|" included
    int64_t PageBreaks;    // of the body read
    const char* Notice;    // a piece of the one line the log gets
  } Cases[] = {
      // 1,003 items a part (two runs, 1,000 breaks, a paragraph): two chunks fit.
      {"14 chunks of a part of 1,000 line breaks", Refs(14), "p.rtf",
       Rtf + "a" + Repeat("\\line ", 1000) + "b\\par}",
       Repeat("a" + std::string(1000, '\n') + "b|", 2) + "kept after|", 0,
       "past 3000 items (paragraphs, runs, breaks, rows, pictures): it is left out"},
      {"14 chunks of a part of 1,000 page breaks", Refs(14), "p.rtf",
       Rtf + "a" + Repeat("\\page ", 1000) + "b\\par}", Repeat("ab|", 2) + "kept after|", 2000,
       "past 3000 items (paragraphs, runs, breaks, rows, pictures): it is left out"},
      // 8,000 characters a part: two chunks fit.
      {"128 chunks of a paragraph of 8,000 letters", Refs(128), "p.rtf",
       Rtf + std::string(8000, 'x') + "\\par}",
       Repeat(std::string(8000, 'x') + "|", 2) + "kept after|", 0,
       "past 20000 characters of text: it is left out"},
      // One part past both bounds is read up to the first: its 20,000th letter.
      {"a paragraph of 100,000 letters", Refs(4), "p.rtf",
       Rtf + std::string(100000, 'x') + "\\par}", std::string(20000, 'x') + "|kept after|", 0,
       "it is read up to there"},
      // 5,000 runs bold and italic by turns: the first reading stops at the 3,000th item.
      {"4 chunks of a paragraph of 5,000 bold and italic runs", Refs(4), "p.rtf",
       Rtf + Repeat("{\\b x}{\\i y}", 2500) + "\\par}",
       Repeat("*x*/y/", 1500) + "|kept after|", 0, "it is read up to there"},
      // What the counts once missed: the information's text (8,005 characters a part with
      // the title and the body: two chunks fit; its own text is no body text), the cells a
      // row defines (20 rows of 64 \cellx, 1,341 items a part: two fit) and the entries of
      // the colour and font tables (1,002 items a part: two fit).
      {"14 chunks of a part with 8,000 letters of information", Refs(14), "p.rtf",
       "{\\rtf1{\\info{\\title T}" + std::string(8000, 'i') + "\\par}BODY\\par}",
       Repeat("BODY|", 2) + "kept after|", 0, "past 20000 characters of text: it is left out"},
      {"14 chunks of a part of 20 rows of 64 defined cells", Refs(14), "p.rtf",
       Rtf + Repeat("\\trowd" + Repeat("\\cellx100", 64) + "\\intbl x\\cell\\row ", 20) + "}",
       Repeat(Repeat("[(x|)" + Repeat("()", 63) + "]", 20), 2) + "kept after|", 0,
       "past 3000 items (paragraphs, runs, breaks, rows, pictures): it is left out"},
      {"14 chunks of a part of 1,000 colours", Refs(14), "p.rtf",
       "{\\rtf1{\\colortbl;" + Repeat("\\red1\\green2\\blue3;", 1000) + "}x\\par}",
       Repeat("x|", 2) + "kept after|", 0,
       "past 3000 items (paragraphs, runs, breaks, rows, pictures): it is left out"},
      {"14 chunks of a part of 1,000 fonts", Refs(14), "p.rtf",
       "{\\rtf1{\\fonttbl" + Repeat("{\\f1 Arial;}", 1000) + "}x\\par}",
       Repeat("x|", 2) + "kept after|", 0,
       "past 3000 items (paragraphs, runs, breaks, rows, pictures): it is left out"},
      {"a web page of 5,000 line breaks", Refs(3), "p.htm",
       "<html><body><p>" + Repeat("x<br>", 5000) + "</p>", "", 0, "it is read up to there"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TDocx D;
    D.Body = C.Body + Para("kept after");
    D.Parts = {{"rIdH", "aFChunk", C.Name, C.Content}};
    std::vector<std::string> Notices;
    SetReaderNotice([&](const std::string& T) { Notices.push_back(T); });
    std::string All;
    int64_t PageBreaks = 0;
    const testdoc::TCaseCost Cost = testdoc::WithinHostileBounds(C.What, [&] {
      std::vector<std::unique_ptr<TkvBorder>> LocalPool;
      const docxparse::TParsedBody P(D, LocalPool);
      All = AllText(P);
      for (auto& I : P.Items) PageBreaks += PageBreaksIn(I.get());
    });
    SetReaderNotice(nullptr);
    std::cout << C.What << ": " << All.size() << " characters read, " << Cost.Seconds
              << " s, peak +" << Cost.PeakGrowthMegabytes << " MB\n";
    if (!std::string(C.Text).empty())
      EXPECT_EQ(All, C.Text);
    else {
      // The web page's conversion writes its own runs: its line breaks stop at the bound,
      // within the one paragraph read.
      const size_t Breaks = size_t(std::count(All.begin(), All.end(), '\n'));
      EXPECT_GT(Breaks, 1000u);
      EXPECT_LT(Breaks, 3000u);
      ASSERT_GE(All.size(), 11u);
      EXPECT_EQ(All.substr(All.size() - 11), "kept after|");
    }
    EXPECT_EQ(PageBreaks, C.PageBreaks);
    ASSERT_EQ(Notices.size(), 1u);
    EXPECT_NE(Notices[0].find(C.Notice), std::string::npos) << Notices[0];
    EXPECT_NE(Notices[0].find(C.Name), std::string::npos) << Notices[0];
  }
}

// A rule's width far past what a page shows (a signed overflow once turned into twips) is
// read as the widest rule, 100 pixels; a width the style sheet does not read is "medium".
TEST(DocxWebChunks, HugeRuleWidthsAreClamped) {
  const struct {
    const char* Width;
    const char* Want;
  } Cases[] = {{"143165577px", "\\brdrw1500"}, {"2147483647px", "\\brdrw1500"},
               {"7px", "\\brdrw105"},          {"1e12px", "\\brdrw45"},
               {"-5px", "\\brdrw45"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Width);
    const std::string Html = std::string("<table><tr><td style=\"border: ") + C.Width +
                             " solid #000000\">c</table>";
    const std::vector<uint8_t> R = HtmlChunkToRtf(Html, false, {});
    const std::string Rtf(R.begin(), R.end());
    EXPECT_NE(Rtf.find(std::string("\\clbrdrt\\brdrs") + C.Want), std::string::npos) << Rtf;
  }
}

// A page with a style sheet (by element, class, address and ancestors), style attributes,
// FONT elements, cells spanning columns and rows, shaded cells and ruled cells.
const std::string StyledPage =
    "<html><head><style>\n"
    "body { font-family: Arial, sans-serif }\n"
    ".note { color: #C00000; font-style: italic }\n"
    "#big { font-size: 20pt; font-weight: bold }\n"
    "td.hot { background-color: #FFD700 }\n"
    "table.grid td { border: 2px solid #0000FF }\n"
    "div.box span { text-decoration: underline }\n"
    "</style></head><body>\n"
    "<p>Lead line</p>\n"
    "<p class=\"note\">Redword italics</p>\n"
    "<p id=\"big\">Bigword heading</p>\n"
    "<p><font color=\"#008000\" face=\"Courier New\" size=\"5\">Greenword</font> and "
    "<span style=\"background-color: #FFFF00; font-weight: bold\">Markedword</span></p>\n"
    "<p style=\"text-align: right; color: rgb(0, 0, 255)\">Rightword</p>\n"
    "<div class=\"box\"><span>Underword</span> plain</div>\n"
    "<table class=\"grid\" width=\"100%\"><tr><td colspan=\"2\" class=\"hot\">Wideword</td>"
    "<td rowspan=\"2\">Tallword</td></tr>\n"
    "<tr><td>Leftword</td><td>Midword</td></tr>\n"
    "<tr><td>Aword</td><td>Bword</td><td>Cword</td></tr></table>\n"
    "<p>Between tables</p>\n"
    "<table border=\"1\"><tr><td bgcolor=\"#CCFFCC\">Shadedword</td><td>Plainword</td></tr>"
    "</table>\n"
    "</body></html>\n";

TDocx WithChunk(const std::string& AHtml) {
  TDocx D;
  D.Body = "<w:altChunk r:id=\"rIdH\"/>" + Para("kept after") +
           "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" "
           "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" w:footer=\"708\" "
           "w:gutter=\"0\"/></w:sectPr>";
  D.Parts = {{"rIdH", "aFChunk", "afchunk.htm", AHtml}};
  return D;
}

// The runs of the model's paragraphs, each with the properties it ends with.
void Runs(const TkvDocItem* I, std::vector<const TkvRun*>& R) {
  if (auto* Run = dynamic_cast<const TkvRun*>(I)) R.push_back(Run);
  if (auto* Tb = dynamic_cast<const TkvTable*>(I))
    for (auto& Row : Tb->Rows)
      for (auto& Cell : Row->Cells)
        for (const TkvDocItem* C : Cell->DocItems) Runs(C, R);
  if (auto* C = dynamic_cast<const TkvCompositeDocItem*>(I))
    for (const TkvDocItem* K : C->Items()) Runs(K, R);
}

std::string RunText(const TkvRun* R) {
  std::string S;
  for (const TkvDocItem* K : R->Items())
    if (auto* T = dynamic_cast<const TkvTextitem*>(K)) S += WideToUtf8(T->Text);
  return S;
}

std::string Rgb(const TkvRGBColor& C) {
  char B[8];
  std::snprintf(B, sizeof B, "%02X%02X%02X", C.Red, C.Green, C.Blue);
  return B;
}

// A table's rows and cells with their text, "v+" / "v-" for a cell that starts or
// continues a merge down, "#RRGGBB" for a shaded one.
std::string GridOf(const TkvTable& G) {
  std::string Shape;
  for (auto& Row : G.Rows) {
    Shape += "[";
    for (auto& C : Row->Cells) {
      std::string Text;
      for (const TkvDocItem* K : C->DocItems) Text += Flat(K);
      const TkvTableCellProperties& Cp = *C->TableCellProperties;
      Shape += "(" + Text + (Cp.VMergeCells == mcoRestart    ? " v+"
                             : Cp.VMergeCells == mcoContinue ? " v-"
                                                             : "") +
               (Cp.ShadeApplied ? " #" + Rgb(Cp.FillColor) : "") + ")";
    }
    Shape += "]";
  }
  return Shape;
}

// The style sheet, the style attributes and the FONT element reach the runs; the spanning
// cells make a grid of three columns with the tall cell merged down.
TEST(DocxWebChunks, StyleSheetsFontsAndSpansReachTheModel) {
  const docxparse::TParsedBody P(WithChunk(StyledPage), Pool);
  std::vector<const TkvRun*> All;
  for (auto& I : P.Items) Runs(I.get(), All);
  auto RunOf = [&](const std::string& W) -> const TkvRunProperties* {
    for (const TkvRun* R : All)
      if (RunText(R).find(W) != std::string::npos) return R->GetFinalRunProperties();
    ADD_FAILURE() << W << " not found";
    return nullptr;
  };
  const struct {
    const char* Word;
    const char* Face;
    int HalfPoints;  // 0: as the text around
    bool Bold, Italic, Underline;
    const char* Color;      // nullptr: not set
    const char* Highlight;  // nullptr: none
  } Want[] = {
      {"Lead", "Arial", 0, false, false, false, nullptr, nullptr},
      {"Redword", "Arial", 0, false, true, false, "C00000", nullptr},
      {"Bigword", "Arial", 40, true, false, false, nullptr, nullptr},
      {"Greenword", "Courier New", 36, false, false, false, "008000", nullptr},
      {"Markedword", "Arial", 0, true, false, false, nullptr, "FFFF00"},
      {"Rightword", "Arial", 0, false, false, false, "0000FF", nullptr},
      {"Underword", "Arial", 0, false, false, true, nullptr, nullptr},
      {"plain", "Arial", 0, false, false, false, nullptr, nullptr},
  };
  const TkvRunProperties* Lead = RunOf("Lead");
  ASSERT_TRUE(Lead);
  for (const auto& W : Want) {
    SCOPED_TRACE(W.Word);
    const TkvRunProperties* R = RunOf(W.Word);
    ASSERT_TRUE(R);
    EXPECT_EQ(R->GetFontName(), W.Face);
    EXPECT_EQ(R->FontSize, W.HalfPoints ? W.HalfPoints / 2 : Lead->FontSize);
    EXPECT_EQ(R->FontStyle.Contains(fsBold), W.Bold);
    EXPECT_EQ(R->FontStyle.Contains(fsItalic), W.Italic);
    EXPECT_EQ(R->FontStyle.Contains(fsUnderline), W.Underline);
    if (W.Color) {
      ASSERT_TRUE(R->Brush);
      EXPECT_EQ(Rgb(R->Brush->Color), W.Color);
    }
    EXPECT_EQ(R->IsHighLightColor, W.Highlight != nullptr);
    if (W.Highlight) { EXPECT_EQ(Rgb(R->GetHighLightColor()), W.Highlight); }
  }
  // The grid: the wide cell over two columns, the tall one merged into the row below.
  std::vector<const TkvTable*> Tables;
  for (auto& I : P.Items)
    if (auto* T = dynamic_cast<const TkvTable*>(I.get())) Tables.push_back(T);
  ASSERT_EQ(Tables.size(), 2u);
  const TkvTable& G = *Tables[0];
  ASSERT_EQ(G.Rows.size(), 3u);
  const std::string Shape = GridOf(G);
  EXPECT_EQ(Shape,
            "[(Wideword| #FFD700)(Tallword| v+)][(Leftword|)(Midword|)(| v-)]"
            "[(Aword|)(Bword|)(Cword|)]");
  // The wide cell is as wide as the two below it; the tall one's columns line up.
  auto Width = [](const TkvTableRow& Row, size_t I) { return Row.Cells[I]->Width; };
  EXPECT_NEAR(Width(*G.Rows[0], 0), Width(*G.Rows[1], 0) + Width(*G.Rows[1], 1), 2);
  EXPECT_EQ(Width(*G.Rows[0], 1), Width(*G.Rows[1], 2));
  EXPECT_EQ(Width(*G.Rows[2], 2), Width(*G.Rows[1], 2));
  // Every cell of the grid is ruled on its four sides; the shaded cell of the second table
  // keeps its colour.
  for (auto& Row : G.Rows)
    for (auto& C : Row->Cells) EXPECT_EQ(C->TableCellProperties->borders.size(), 4u);
  ASSERT_EQ(Tables[1]->Rows.size(), 1u);
  const TkvTableCellProperties& Shaded = *Tables[1]->Rows[0]->Cells[0]->TableCellProperties;
  EXPECT_TRUE(Shaded.ShadeApplied);
  EXPECT_EQ(Rgb(Shaded.FillColor), "CCFFCC");
}

// Spans as careless pages write them: past the grid's edge, over a place a cell above
// still covers, a row span past the table's end, zero and junk. Every word is kept.
TEST(DocxWebChunks, OddSpansKeepEveryCell) {
  const struct {
    const char* What;
    std::string Html, Want;
  } Cases[] = {
      {"a span past the edge", "<tr><td colspan=500>a<td>b</tr>", "[(a|)(b|)]"},
      {"a row span past the end", "<tr><td rowspan=9>a<td>b</tr><tr><td>c</tr>",
       "[(a| v+)(b|)][(| v-)(c|)]"},
      {"a column span into a covered place",
       "<tr><td>a<td rowspan=2>b</tr><tr><td colspan=3>c<td>d</tr>",
       "[(a|)(b| v+)][(c|)(| v-)(d|)]"},
      {"zero and junk", "<tr><td colspan=0 rowspan=-3>a<td colspan=x>b</tr>", "[(a|)(b|)]"},
      {"a short row under a long one", "<tr><td>a<td>b<td>c</tr><tr><td>d</tr>",
       "[(a|)(b|)(c|)][(d|)]"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const docxparse::TParsedBody P(WithChunk("<html><body><table>" + C.Html + "</table>"), Pool);
    ASSERT_FALSE(P.Items.empty());
    const auto* T = dynamic_cast<const TkvTable*>(P.Items[0].get());
    ASSERT_TRUE(T);
    EXPECT_EQ(GridOf(*T), C.Want);
    EXPECT_EQ(AllText(P).substr(AllText(P).size() - 11), "kept after|");
  }
}

// Two web chunks and an RTF chunk, each with a picture: every picture is kept (the
// pictures of a later chunk were refused for a name an earlier one had taken).
TEST(DocxWebChunks, PicturesOfEveryChunkAreKept) {
  auto Page = [](int W) {
    return "<html><body><p>Chunk picture: <img src=\"data:image/png;base64," +
           Base64(Png(W, 10, clBlue)) + "\"></p></body></html>";
  };
  std::string Hex;
  for (unsigned char C : Png(13, 10, clRed)) {
    char B[3];
    std::snprintf(B, sizeof B, "%02x", C);
    Hex += B;
  }
  TDocx D;
  D.Body = "<w:altChunk r:id=\"rIdA\"/><w:altChunk r:id=\"rIdB\"/><w:altChunk r:id=\"rIdC\"/>" +
           Para("kept after");
  D.Parts = {{"rIdA", "aFChunk", "a.htm", Page(11)},
             {"rIdB", "aFChunk", "b.htm", Page(12)},
             {"rIdC", "aFChunk", "c.rtf", "{\\rtf1\\ansi {\\pict\\pngblip\\picw13\\pich10\\picwgoal195\\pichgoal150 " + Hex + "}\\par}"}};
  const docxparse::TParsedBody P(D, Pool);
  const std::string All = AllText(P);
  for (const char* Want : {"{11x10}", "{12x10}", "{13x10}"})
    EXPECT_NE(All.find(Want), std::string::npos) << Want << " in " << All;
  std::set<std::string> Names;
  std::function<void(const TkvDocItem*)> Walk = [&](const TkvDocItem* I) {
    if (auto* Img = dynamic_cast<const TkvWordImage*>(I)) Names.insert(Img->GetResourceName());
    if (auto* C = dynamic_cast<const TkvCompositeDocItem*>(I))
      for (const TkvDocItem* K : C->Items()) Walk(K);
  };
  for (auto& I : P.Items) Walk(I.get());
  EXPECT_EQ(Names.size(), 3u);
  for (const std::string& N : Names) EXPECT_TRUE(P.Mediator.ResourceCollection->ContainsResource(N)) << N;
}

// A web page with a few large photographs converts whole: 40 MB of different pictures are
// all kept; a picture shown again and again is bounded apart from them.
TEST(DocxWebChunks, LargePhotographsAreKept) {
  // Pictures of 10 MB each: a small PNG with the rest of a camera's file after its end.
  std::string Html = "<html><body>";
  std::string Parts;
  for (int I = 0; I < 4; ++I) {
    const std::string Name = "photo" + std::to_string(I) + ".png";
    Html += "<p>Photo " + std::to_string(I) + " <img src=\"" + Name + "\"></p>";
    Parts += "--B\r\nContent-Location: " + Name + "\r\nContent-Type: image/png\r\n\r\n" +
             Png(40 + I, 30, clGreen) + std::string(10 << 20, char('a' + I)) + "\r\n";
  }
  // A small icon shown 200 times, then a large picture shown 30 times.
  for (int I = 0; I < 200; ++I) Html += "<img src=\"icon.png\">";
  Html += "<p>Again</p>";
  for (int I = 0; I < 30; ++I) Html += "<img src=\"photo0.png\">";
  Parts += "--B\r\nContent-Location: icon.png\r\nContent-Type: image/png\r\n\r\n" +
           Png(8, 8, clRed) + "\r\n";
  const std::string Mht = "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"B\"\r\n\r\n"
                          "--B\r\nContent-Type: text/html\r\n\r\n" + Html + "\r\n" + Parts + "--B--\r\n";
  TDocx D;
  D.Body = "<w:altChunk r:id=\"rIdM\"/>" + Para("kept after");
  D.Parts = {{"rIdM", "aFChunk", "afchunk.mht", Mht}};
  std::vector<std::string> Notices;
  SetReaderNotice([&](const std::string& T) { Notices.push_back(T); });
  std::string All;
  {
    std::vector<std::unique_ptr<TkvBorder>> LocalPool;
    const docxparse::TParsedBody P(D, LocalPool);
    All = AllText(P);
  }
  SetReaderNotice(nullptr);
  for (int I = 0; I < 4; ++I)
    EXPECT_NE(All.find("Photo " + std::to_string(I) + " {" + std::to_string(40 + I) + "x30}|"),
              std::string::npos)
        << I << "\n" << All.substr(0, 300);
  size_t Icons = 0, Again = 0;
  for (size_t F = All.find("{8x8}"); F != std::string::npos; F = All.find("{8x8}", F + 1)) ++Icons;
  const size_t After = All.find("Again|");
  ASSERT_NE(After, std::string::npos);
  for (size_t F = All.find("{40x30}", After); F != std::string::npos; F = All.find("{40x30}", F + 1))
    ++Again;
  EXPECT_EQ(Icons, 200u);
  // 8 MB of copies: the 10 MB picture is not copied again; the reason is told once.
  EXPECT_EQ(Again, 0u);
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_NE(Notices[0].find("30 picture(s)"), std::string::npos) << Notices[0];
}

class DocxWebChunksPdf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TkvHigherRegistrations Higher;
    Higher.WordDocuments = RegisterDOCXDocuments;
    RegisterFrameworkDocuments(Higher);
  }
  // LibreOffice's PDF of the web page Page, written as Dir/page.htm and converted beside it.
  std::string LibreOfficePdfOfPage(const std::string& Page) {
    std::ofstream(Dir / "page.htm", std::ios::binary) << Page;
    RunQuiet("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") +
             " -env:UserInstallation=file://" + Dir.Path() +
             "/profile --headless --convert-to pdf page.htm");
    return Dir / "page.pdf";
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
  const std::string Lo = LibreOfficePdfOfPage(Page);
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


// The styled page converted by us beside LibreOffice's conversion of the page itself, at
// 50 dpi: the same words in order; the coloured words, the marked word and the shaded
// cells in their colours; the large word as large; the right-aligned word at the right;
// the spanning cells in the same arrangement, with their blue rules.
TEST_F(DocxWebChunksPdf, StylesAndSpansBesideLibreOffice) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  // (LibreOffice 7.4 applies no style sheet rules to cells: these cells say theirs again in
  // their style attributes.)
  std::string Styled = StyledPage;
  for (const char* Cell : {"<td colspan=\"2\" class=\"hot\"", "<td rowspan=\"2\"", "<td>Aword"}) {
    const size_t At = Styled.find(Cell);
    ASSERT_NE(At, std::string::npos) << Cell;
    Styled.insert(At + 3, std::string(" style=\"border: 2px solid #0000FF") +
                              (Cell[4] == 'c' ? "; background-color: #FFD700\"" : "\""));
  }
  const std::string In = Dir / "styled.docx";
  std::ofstream(In, std::ios::binary) << WithChunk(Styled).Build();
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "ours", ""));
  const std::string Ours = Dir / "ours.pdf";
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice missing";
  // (LibreOffice 7.4 leaves out a page's first paragraph: one more stands before the lead.)
  std::string Page = Styled;
  Page.replace(Page.find("<p>Lead"), 3, "<p>Opening</p>\n<p>");
  const std::string Lo = LibreOfficePdfOfPage(Page);
  ASSERT_TRUE(std::filesystem::exists(Lo));
  const std::vector<std::string> Words = {"Lead", "Redword", "Bigword", "Greenword", "Markedword",
                                          "Rightword", "Underword", "Wideword", "Tallword",
                                          "Leftword", "Midword", "Aword", "Bword", "Cword",
                                          "Shadedword", "Plainword"};
  struct TSide {
    const char* Who;
    std::string File;
    std::map<std::string, testdoc::TWordBox> Box;
    testsupport::TRaster Page;
  } Sides[2] = {{"ours", Ours, {}, {}}, {"LibreOffice", Lo, {}, {}}};
  for (TSide& S : Sides) {
    SCOPED_TRACE(S.Who);
    const std::string Text = Capture(Tool("pdftotext") + " -raw " + Quote(S.File) + " -");
    size_t At = 0;
    for (const std::string& W : Words) {
      const size_t F = Text.find(W, At);
      EXPECT_NE(F, std::string::npos) << W << " after " << At << "\n" << Text;
      if (F != std::string::npos) At = F + W.size();
    }
    // (LibreOffice's words may stand on a second page after an empty one.)
    size_t PageNo = 1;
    S.Box = testdoc::PdfWordBoxes(S.File);
    if (!S.Box.count("Lead")) S.Box = testdoc::PdfWordBoxes(S.File, int(++PageNo));
    for (const std::string& W : Words) ASSERT_TRUE(S.Box.count(W)) << W;
    const auto Pages = RenderPages(S.File, Dir.Path(), 50);
    ASSERT_GE(Pages.size(), PageNo);
    S.Page = Pages[PageNo - 1];
  }
  // Pixels of a colour inside a word's box (points), widened by Pad points.
  auto Count = [](const TSide& S, const std::string& W, double Pad, auto Match) {
    const testdoc::TWordBox& B = S.Box.at(W);
    const double K = 50 / 72.0;
    int N = 0;
    for (int Y = std::max(0, int((B.Y0 - Pad) * K)); Y <= std::min(S.Page.Height - 1, int((B.Y1 + Pad) * K)); ++Y)
      for (int X = std::max(0, int((B.X0 - Pad) * K)); X <= std::min(S.Page.Width - 1, int((B.X1 + Pad) * K)); ++X) {
        const uint8_t* P = &S.Page.Rgb[(size_t(Y) * S.Page.Width + X) * 3];
        N += Match(int(P[0]), int(P[1]), int(P[2]));
      }
    return N;
  };
  const auto Red = [](int R, int G, int B) { return R > 120 && G < 90 && B < 90; };
  const auto Green = [](int R, int G, int B) { return G > 80 && R < 80 && B < 80; };
  const auto Blue = [](int R, int G, int B) { return B > 150 && R < 100 && G < 100; };
  const auto Yellow = [](int R, int G, int B) { return R > 220 && G > 220 && B < 90; };
  const auto Gold = [](int R, int G, int B) { return R > 220 && G > 180 && G < 235 && B < 60; };
  const auto Mint = [](int R, int G, int B) { return R > 180 && R < 230 && G > 240 && B > 180 && B < 230; };
  for (const TSide& S : Sides) {
    SCOPED_TRACE(S.Who);
    EXPECT_GT(Count(S, "Redword", 0, Red), 5);
    EXPECT_GT(Count(S, "Greenword", 0, Green), 5);
    EXPECT_GT(Count(S, "Rightword", 0, Blue), 5);
    EXPECT_GT(Count(S, "Markedword", 0, Yellow), 20);
    EXPECT_GT(Count(S, "Wideword", 0, Gold), 10);
    EXPECT_GT(Count(S, "Shadedword", 0, Mint), 10);
    EXPECT_EQ(Count(S, "Lead", 0, Red) + Count(S, "Lead", 0, Yellow), 0);
    // The blue rules around the grid's cells: above the wide cell, beside the tall one.
    const testdoc::TWordBox &Wide = S.Box.at("Wideword"), &Tall = S.Box.at("Tallword"),
                            &Left = S.Box.at("Leftword"), &Mid = S.Box.at("Midword"),
                            &Cw = S.Box.at("Cword"), &Aw = S.Box.at("Aword");
    EXPECT_GT(Count(S, "Tallword", 8, Blue), 3);
    EXPECT_GT(Count(S, "Aword", 8, Blue), 3);
    // The arrangement: the wide cell over the two below it, the tall cell beside both rows.
    EXPECT_NEAR(Wide.X0, Left.X0, 3);
    EXPECT_GT(Tall.X0, Mid.X1);
    EXPECT_NEAR(Tall.X0, Cw.X0, 3);
    EXPECT_NEAR(Left.Y0, Mid.Y0, 2);
    EXPECT_GT(Left.Y0, Wide.Y1);
    EXPECT_GT(Aw.Y0, Left.Y1);
    // The tall cell's text stands down in its two rows, not at their top (LibreOffice sets
    // it in their middle; the Word layout at the second row's top).
    EXPECT_GT(Tall.Y0, Wide.Y0 + 2);
    EXPECT_LE(Tall.Y0, Left.Y0 + 1);
  }
  const TSide &Me = Sides[0], &Lo2 = Sides[1];
  auto Height = [](const testdoc::TWordBox& B) { return B.Y1 - B.Y0; };
  for (const TSide& S : Sides) {
    SCOPED_TRACE(S.Who);
    EXPECT_GT(Height(S.Box.at("Bigword")), 1.4 * Height(S.Box.at("Lead")));
    // The right-aligned word ends where the grid's right column ends.
    EXPECT_GT(S.Box.at("Rightword").X0, S.Box.at("Midword").X1);
  }
  EXPECT_NEAR(Height(Me.Box.at("Bigword")), Height(Lo2.Box.at("Bigword")),
              0.2 * Height(Lo2.Box.at("Bigword")));
  EXPECT_NEAR(Height(Me.Box.at("Greenword")), Height(Lo2.Box.at("Greenword")),
              0.2 * Height(Lo2.Box.at("Greenword")));
}

}  // namespace
}  // namespace vellumo::kvconv
