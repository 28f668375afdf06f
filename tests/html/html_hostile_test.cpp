// Hostile HTML ends cleanly: unclosed tags at every depth, deep nesting, huge attribute
// values, binary junk, truncated constructs and a 10 MB single line.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <iostream>
#include <filesystem>
#include <set>
#include <sstream>

#include "HtmlTestSupport.h"
#include "convert/readers/resource_bounds.h"
#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "platform/rtl/Random.h"
#include "platform/rtl/ReaderNotes.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;
using namespace vellumo::testsupport;

namespace {

long PeakKilobytes() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return U.ru_maxrss;
}

std::string Repeat(const std::string& S, size_t N) {
  std::string R;
  R.reserve(S.size() * N);
  for (size_t I = 0; I < N; ++I) R += S;
  return R;
}

// Loads, measures and pages a document; returns the text of all pages.
std::string Survive(const std::string& Bytes, size_t MaxPages = 1000) {
  auto P = LoadHtml(Bytes);
  TSize S = P->FullDisplaySize(600);
  EXPECT_GE(S.cy, 0);
  auto Pages = P->MakePagedMetaFiles(PageWidth, PageHeight);
  std::string T;
  if (Pages) {
    EXPECT_LE(Pages->size(), MaxPages);
    for (auto& MF : *Pages) T += PageText(*MF) + "\n";
  }
  return T;
}

}  // namespace

TEST(HtmlHostile, UnclosedTagsAtEveryDepth) {
  std::string Tags[] = {"<div>", "<p>", "<b>", "<i>", "<span style='color:red'>", "<font size=+1>", "<h2>",
                        "<a href=x>", "<blockquote>", "<center>", "<table>", "<td>", "<ul>", "<li>"};
  std::string Html;
  for (int Depth = 0; Depth < 400; ++Depth) Html += Tags[Depth % 14] + "w" + std::to_string(Depth) + " ";
  std::string T = Normalise(Survive(Html));
  EXPECT_NE(T.find("w0"), std::string::npos);
  EXPECT_NE(T.find("w399"), std::string::npos);
}

TEST(HtmlHostile, DeepNestingIsBounded) {
  long Before = PeakKilobytes();
  for (const char* Tag : {"<div>", "<b>", "<span style='margin:1px'>", "<font size=+1>", "<ul>",
                          "<ol type=i>", "<ul><li>", "<ol><li>", "<blockquote>"}) {
    const auto Start = std::chrono::steady_clock::now();
    std::string T = Normalise(Survive(Repeat(Tag, 100000) + "deep text" + Repeat("</div>", 10)));
    EXPECT_NE(T.find("deep text"), std::string::npos) << Tag;
    // A hang guard: items past the nesting cap once made a block each and took minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(60)) << Tag;
  }
  EXPECT_LT(PeakKilobytes() - Before, 1500 * 1024);
}

TEST(HtmlHostile, HugeAttributeValues) {
  std::string T = Normalise(Survive("<p title=\"" + std::string(4 << 20, 'a') + "\" style=\"" +
                                    Repeat("color:red;", 100000) + "\" class=" + std::string(1 << 20, 'c') + ">x y" +
                                    "<font face='" + std::string(1 << 20, 'f') + "'>z</font>"));
  EXPECT_EQ(T, "x yz");
  // Thousands of attributes on one tag.
  EXPECT_EQ(Normalise(Survive("<p " + Repeat("a=1 ", 200000) + ">ok")), "ok");
}

// A value that is never closed runs to the end of the file, in every form of value: read
// in runs, not character by character, and decoded once without positions (a 50 MB value
// once took half a minute under the sanitizers).
TEST(HtmlHostile, UnclosedAttributeValues) {
  const std::string Big(4u << 20, 'a');
  for (const char* Head : {"<p title=\"", "<p style='", "<p class=", "<td width=1", "<img src=\"",
                           "<p title=\"&amp;", "<p id='", "<a href='", "<font face='"}) {
    std::string T;
    const testdoc::TCaseCost Cost =
        testdoc::WithinHostileBounds(Head, [&] { T = Normalise(Survive("x <b>y</b> " + (Head + Big))); });
    std::cout << Head << " and 4 MB unclosed: " << Cost.Seconds << " s, peak +" << Cost.PeakGrowthMegabytes
              << " MB\n";
    EXPECT_EQ(T.substr(0, 3), "x y") << Head;
  }
}

// A long TITLE on an element with thousands of elements inside: every element and font run
// inside carries it, sharing the one text (each copied it once: gigabytes from a megabyte).
TEST(HtmlHostile, LongTitleIsSharedByTheElementsInside) {
  const std::string Title(1 << 20, 't');
  std::unique_ptr<THtmlPane> P;
  const testdoc::TCaseCost Cost = testdoc::WithinHostileBounds("title", [&] {
    P = LoadHtml("<body style='margin:0'><div title='" + Title + "'><a href='x.htm'>link</a> " +
                 Repeat("<b>x</b> <i>y</i> ", 5000) + "</div>");
    EXPECT_GT(P->FullDisplaySize(600).cy, 0);
  });
  std::cout << "1 MB title over 10,000 elements: " << Cost.Seconds << " s, peak +" << Cost.PeakGrowthMegabytes
            << " MB\n";
  THtmlPane::TLinkInfo Info;
  ASSERT_TRUE(P->LinkInfoAt(600, 5, 8, Info));
  EXPECT_EQ(Info.Url, "x.htm");
  EXPECT_EQ(Info.Title, Title);
}

TEST(HtmlHostile, BinaryJunk) {
  RandomSeed(1234);
  for (int Round = 0; Round < 3; ++Round) {
    std::string Junk(200000, '\0');
    for (char& C : Junk) C = char(RandomBelow(256));
    // Some markup in the junk, so that the parser sees tags, references and comments too.
    for (size_t I = 0; I < Junk.size(); I += 997) Junk.replace(I, 3, Round == 0 ? "<p>" : Round == 1 ? "&#x" : "<!-");
    Survive(Junk);
  }
}

TEST(HtmlHostile, TruncatedConstructs) {
  for (const char* Html : {"<p title=\"abc", "<p", "<", "&#x", "&#", "&amp", "<!--", "<!DOCTYPE", "<%", "<style>p{",
                           "<style>p{color:", "<style>@media screen {", "<script>x", "<h1>x", "<p style='margin:",
                           "\xEF\xBB\xBF", "\xFF\xFE<\0p\0", "\xFE\xFF\0<", "<meta http-equiv=content-type "
                           "content='charset=euc-jp'>\xA4"}) {
    Survive(Html);
  }
}

TEST(HtmlHostile, TenMegabyteSingleLine) {
  // One line of text with some markup and no line end, laid out at a width that keeps the
  // number of lines small.
  std::string Chunk = Repeat("lorem ipsum dolor sit amet, ", 36) + "<b>bold</b> &amp; <i>more</i> ";
  std::string Html = Repeat(Chunk, (10u << 20) / Chunk.size());
  auto P = LoadHtml(Html);
  TSize S = P->FullDisplaySize(200000);
  EXPECT_GT(S.cy, 0);
  EXPECT_LT(S.cy, 2000000);
}

TEST(HtmlHostile, AParagraphOfManyLinksIsWalkedOnce) {
  // 30,000 links in one paragraph: the tab stops, their texts and frames are found without
  // walking the paragraph's runs and lines again for every link.
  auto P = LoadHtml("<p>" + Repeat("<a href='#x'>link</a> <a href='#y'><b>b</b>old</a> ", 15000));
  const auto Stops = P->LinkStops(600);
  ASSERT_EQ(Stops.size(), 30000u);
  EXPECT_EQ(Stops[1].Text, u"bold");
  EXPECT_EQ(Stops[29999].Text, u"bold");
  for (const auto& S : {Stops[0], Stops[29999]}) {
    ASSERT_EQ(S.Boxes.size(), 1u);
    EXPECT_EQ(S.Boxes[0].Left, S.StartX);
    EXPECT_GT(S.Boxes[0].Width(), 0);
  }
  EXPECT_EQ(P->TabOrder(600).size(), 0u);  // past 400 links no link is a tab stop
}

// Lengths at the ends of the integer range in margins end cleanly (sums of margins,
// paddings and borders stay in range; the sanitizers would stop on an overflow).
TEST(HtmlHostile, ExtremeMarginsStayInRange) {
  for (const char* Sheet :
       {"body { margin: -2147483648em }", "body { margin: 2147483647em }",
        "p { margin-left: -1e12px; margin-right: 1e12% }",
        "div { margin: 0 -2147483648px; padding: 0 2147483647px; border: 2147483647px solid }"}) {
    const std::string T =
        Normalise(Survive(std::string("<style>") + Sheet + "</style><div><p>kept text</p></div>"));
    EXPECT_NE(T.find("kept text"), std::string::npos) << Sheet;
  }
}

// Heights, indents and margins near the 32-bit range: laid out with no arithmetic past 32
// bits (the sanitizers stop on it), and paged into at most MaxPages pages (such a length once
// made half a million empty pages from a few bytes), the cut told once through the reader
// notice, which the batch run writes to its log under the file.
TEST(HtmlHostile, ExtremeLengthsAreBoundedInPages) {
  const std::string Cut = "A document of more than " + std::to_string(THtmlPane::MaxPages) +
                          " pages is cut there; the rest of it is left out.";
  const struct TCase {
    const char* What;
    std::string Html;
    bool Long;  // runs on past the bound
  } Cases[] = {
      {"a block of height:2000000000em under another",
       "<div style='height:2000000000em'></div><div style='height:2000000000em'>x</div>", true},
      {"blocks of height:2000000000px under others, nested",
       "<div style='height:2000000000px'></div><div><div style='height:2000000000px'></div><div>"
       "<div style='height:2000000000px'></div><div style='height:2000000000px'>x</div></div></div>",
       true},
      {"text-indent:50% of an element 2147483647 px wide",
       "<div style='width:2147483647px;text-indent:50%'>x</div>", false},
      {"a DIV 2147483647 px tall", "<div style='height:2147483647px'>x</div>", true},
      {"a heading 2147483647 px tall", "<h1 style='height:2147483647px'>x</h1>", true},
      {"a cell of height 4294967295",
       "<table><tr><td height='4294967295'>x</td></tr></table>", false},
      {"a short document", "<p>x</p>", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<std::string> Notices;
    SetReaderNotice([&](const std::string& T) { Notices.push_back(T); });
    size_t Pages = 0;
    std::string FirstPage;
    const testdoc::TCaseCost Cost = testdoc::WithinHostileBounds(C.What, [&] {
      auto P = LoadHtml("<p>first</p>" + C.Html + "<p>last</p>");
      EXPECT_GE(P->FullDisplaySize(600).cy, 0);
      ASSERT_TRUE(P->MakePagedMetaFiles(PageWidth, PageHeight, [&](std::unique_ptr<TMetafile> MF) {
        if (Pages++ == 0) FirstPage = Normalise(PageText(*MF));
      }));
    });
    SetReaderNotice(nullptr);
    std::cout << C.What << ": " << Pages << " pages, " << Cost.Seconds << " s, peak +"
              << Cost.PeakGrowthMegabytes << " MB\n";
    EXPECT_EQ(FirstPage.substr(0, 5), "first");
    if (C.Long) {
      EXPECT_EQ(Pages, size_t(THtmlPane::MaxPages));
      ASSERT_EQ(Notices.size(), 1u);
      EXPECT_EQ(Notices[0], Cut);
    } else {
      EXPECT_LT(Pages, size_t(THtmlPane::MaxPages));
      EXPECT_TRUE(Notices.empty()) << Notices[0];
    }
  }
}

// A tiny transparent GIF tiled as the page and a cell background with extreme CSS, a
// table with an extreme CELLPADDING and the picture 20,000 pixels wide: the page records
// few pictures (the tiles are laid as larger tiles), and HTML to PDF ends quickly.
TEST(HtmlHostile, TinyTiledPictureWithExtremeStyles) {
  TTempDir Dir;
  const std::string Gif = TinyGif(2, 2, 0x808080, true);
  WriteFileBytes(Dir / "x.gif", std::vector<uint8_t>(Gif.begin(), Gif.end()));
  const std::string Html =
      "<html><body style='background: url(x.gif) repeat 1e12% 1e12%'>"
      "<table cellpadding='-2147483648' cellspacing='2147483647' style='background: url(x.gif) "
      "repeat -1e12% 1e12%'>"
      "<tr><td style='background: url(x.gif)'>cell</td></tr></table>"
      "<p>before <img src='x.gif' width=20000 height=3> after</p></body></html>";
  WriteFileBytes(Dir / "p.html", std::vector<uint8_t>(Html.begin(), Html.end()));
  THtmlPane P;
  P.SetDefBackground(clWhite);
  P.LoadFromFile(Dir / "p.html");
  auto Pages = P.MakePagedMetaFiles(PageWidth, PageHeight);
  ASSERT_TRUE(Pages);
  ASSERT_FALSE(Pages->empty());
  size_t Pictures = 0;
  Pages->front()->EnumRecords([&](const TEmfRecord& R) {
    if (R.Type == EMR_ALPHABLEND || R.Type == EMR_BITBLT || R.Type == EMR_STRETCHDIBITS ||
        R.Type == EMR_TRANSPARENTBLT)
      ++Pictures;
    return true;
  });
  // A 2 x 2 picture over a page would take some 150,000 tiles; larger tiles take a few thousand
  // (small areas keep the picture as it is).
  EXPECT_LT(Pictures, 10000u);
  kvexport::TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muPixels);
  Engine.SetPaperSize(kvexport::A4);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.Preferences.ProcessAfterEachPage = true;
  Engine.FileName = Dir / "p";
  kvexport::TkvHtmlPaneInterface I;
  I.SetEngine(&Engine);
  I.RenderDocument(Dir / "p.html");
  // Every tile's picture was once decoded and identified anew (about a minute): the export
  // now reuses a picture it has seen (the metafile processor's tests show it), and the
  // suite's time limit stands guard over a hang.
  EXPECT_TRUE(std::filesystem::exists(Dir / "p.pdf"));
}

// A page background tiled from a small picture, opaque or with transparent holes over the
// page's colour, is one picture in the PDF however many tiles show it, and the tiles still
// cover the page: a picture with holes once went into the page's recording tile by tile,
// each tile a bitmap of its own (megabytes a page, seconds under the sanitizers).
TEST(HtmlHostile, TiledPageBackgroundIsOnePictureInThePdf) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdfimages")) GTEST_SKIP() << "poppler-utils are not installed";
  // A grey picture, whole or with every other pixel clear: the covered page is grey, or
  // half grey and half the white page (black where the clear pixels were lost).
  struct TCase {
    bool Holes;
    int Grey;  // the mean of the covered page
  };
  for (const TCase& C : {TCase{false, 0x80}, TCase{true, (0x80 + 0xFF) / 2}}) {
    TTempDir Dir;
    const std::string Gif = TinyGif(4, 4, 0x808080, C.Holes);
    WriteFileBytes(Dir / "t.gif", std::vector<uint8_t>(Gif.begin(), Gif.end()));
    const std::string Html = "<body style='background-image: url(t.gif)'><p>x</p></body>";
    WriteFileBytes(Dir / "p.html", std::vector<uint8_t>(Html.begin(), Html.end()));
    kvexport::TkvPDFEngine Engine;
    Engine.SetMeasurementUnit(kvexport::muPixels);
    Engine.SetPaperSize(kvexport::A4);
    Engine.Preferences.OpenAfterCreate = false;
    Engine.FileName = Dir / "p";
    kvexport::TkvHtmlPaneInterface I;
    I.SetEngine(&Engine);
    I.RenderDocument(Dir / "p.html");
    // Every drawing of a picture is a line of the list; the object number names the picture.
    std::istringstream List(Capture(Tool("pdfimages") + " -list " + Quote(Dir / "p.pdf")));
    std::set<std::string> Objects;
    size_t Drawn = 0;
    for (std::string Line; std::getline(List, Line);) {
      std::istringstream Fields(Line);
      std::vector<std::string> F;
      for (std::string W; Fields >> W;) F.push_back(W);
      if (F.size() < 12 || F[0] == "page" || F[0][0] == '-') continue;
      ++Drawn;
      Objects.insert(F[10]);
      // Each drawing is a block of whole tiles, smaller than the page: tiles placed as
      // tiles, not one picture stretched over the page.
      const int W = std::stoi(F[3]), H = std::stoi(F[4]);
      EXPECT_EQ(W % 4, 0) << C.Holes << " " << W;
      EXPECT_EQ(H % 4, 0) << C.Holes << " " << H;
      EXPECT_LE(int64_t(W) * H, 1 << 20) << C.Holes;
    }
    // An A4 page's content area takes several blocks however large they are made.
    EXPECT_GE(Drawn, 4u) << C.Holes;
    EXPECT_EQ(Objects.size(), 1u) << C.Holes;
    ASSERT_TRUE(RunQuiet(Tool("pdftoppm") + " -r 96 -singlefile " + Quote(Dir / "p.pdf") + " " + Quote(Dir / "r")));
    const TRaster Page = ReadPnm(ReadFileBytes(Dir / "r.ppm"));
    ASSERT_FALSE(Page.Empty());
    // Blocks of 32 pixels near the corners and the middle of the page's content.
    for (const auto& [X, Y] : std::vector<std::pair<int, int>>{{120, 160}, {380, 560}, {640, 1000}}) {
      double Sum[3] = {0, 0, 0};
      for (int Dy = 0; Dy < 32; ++Dy)
        for (int Dx = 0; Dx < 32; ++Dx)
          for (int K = 0; K < 3; ++K) Sum[K] += Page.Rgb[(size_t(Y + Dy) * Page.Width + X + Dx) * 3 + K];
      for (int K = 0; K < 3; ++K) EXPECT_NEAR(Sum[K] / 1024, C.Grey, 16) << C.Holes << " at " << X << "," << Y;
    }
  }
}

namespace {

// Html converted to a PDF of A4 pages in Dir; the words pdftotext reads from it.
std::multiset<std::string> PdfWords(const TTempDir& Dir, const std::string& Name, const std::string& Html) {
  WriteFileBytes(Dir / (Name + ".html"), std::vector<uint8_t>(Html.begin(), Html.end()));
  kvexport::TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muPixels);
  Engine.SetPaperSize(kvexport::A4);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.Preferences.ProcessAfterEachPage = true;
  Engine.FileName = Dir / Name;
  kvexport::TkvHtmlPaneInterface I;
  I.SetEngine(&Engine);
  I.RenderDocument(Dir / (Name + ".html"));
  std::istringstream In(Capture(Tool("pdftotext") + " " + Quote(Dir / (Name + ".pdf")) + " -"));
  std::multiset<std::string> Words;
  for (std::string W; In >> W;) Words.insert(W);
  return Words;
}

}  // namespace

// Tables nested in cells, with and without rows, closed or not, and text written in tables
// outside any cell, to depths on both sides of the nesting cap: every word of the input
// comes out of HTML to PDF once. Past the cap the inner tables' cells are read into the
// table at the cap, each skipped table's cells on a row of their own (in one row, cells
// past 1,000 columns were dropped); text outside the cells stands before its table (it
// was dropped).
TEST(HtmlHostile, NestedTablesKeepEveryWord) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  TTempDir Dir;
  struct TCase {
    const char* Open;
    const char* Close;
  };
  const TCase Constructs[] = {{"<table><td>", ""},
                              {"<table><tr><td>", ""},
                              {"<table border=1><tr><td>", "</td></tr></table>"},
                              {"<table><td>", "</table>"},
                              {"<table><th>", "</th></table>"},
                              {"<table>", ""},
                              {"<table>", "</table>"}};
  int N = 0;
  for (const TCase& C : Constructs)
    for (int Depth : {9, 10, 11, 100, 1000}) {
      std::string Html;
      for (int K = 0; K < Depth; ++K) Html += C.Open + std::string("w") + std::to_string(K) + " ";
      for (int K = 0; K < Depth; ++K) Html += C.Close;
      Html += "after";
      const std::multiset<std::string> Words = PdfWords(Dir, "n" + std::to_string(N++), Html);
      int Missing = 0;
      for (int K = 0; K < Depth; ++K) Missing += Words.count("w" + std::to_string(K)) == 1 ? 0 : 1;
      EXPECT_EQ(Missing, 0) << C.Open << C.Close << " depth " << Depth;
      EXPECT_EQ(Words.count("after"), 1u) << C.Open << C.Close << " depth " << Depth;
      EXPECT_EQ(Words.size(), size_t(Depth) + 1) << C.Open << C.Close << " depth " << Depth;
    }
}

// 100,000 tables each in a cell of the one before, with and without rows: the nesting is
// capped, the text inside is kept, and the work stays linear (the bench row
// html-nested-tables holds the speed goal). A table past the cap that opens in a cell
// holding nothing yet reads into that cell: the levels past the cap add no empty rows
// (each of them once made a row of its own, some 400 pages of them, and the conversion
// took half a minute under the sanitizers).
TEST(HtmlHostile, DeeplyNestedTablesAreBounded) {
  long Before = PeakKilobytes();
  for (const char* Tag : {"<table><tr><td>", "<table><td>", "<table>"}) {
    std::string Html;
    for (int K = 0; K < 100000; ++K) {
      Html += Tag;
      if (K % 10000 == 0) Html += "at" + std::to_string(K) + " ";
    }
    std::string T;
    const testdoc::TCaseCost Cost = testdoc::WithinHostileBounds(Tag, [&] {
      T = Normalise(Survive(Html + "deep text", 2));
    });
    std::cout << Tag << " x 100,000: " << Cost.Seconds << " s, peak +" << Cost.PeakGrowthMegabytes
              << " MB\n";
    for (int K = 0; K < 100000; K += 10000)
      EXPECT_NE(T.find("at" + std::to_string(K) + " "), std::string::npos) << Tag << " " << K;
    EXPECT_NE(T.find("deep text"), std::string::npos) << Tag;
    // The document is as tall at 100,000 levels as a few past the cap.
    auto Height = [&](int Levels) {
      return LoadHtml(Repeat(Tag, size_t(Levels)) + "deep text")->FullDisplaySize(600).cy;
    };
    EXPECT_EQ(Height(100000), Height(12)) << Tag;
    EXPECT_GT(Height(12), Height(1)) << Tag;
  }
  EXPECT_LT(PeakKilobytes() - Before, 1500 * 1024);
}
