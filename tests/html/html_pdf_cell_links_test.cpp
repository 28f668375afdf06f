// HTML to PDF: a table cell with its own HREF, and every drawn piece of an ordinary text
// link, becomes a link annotation over its box on the page it is drawn on (read back with
// qpdf --json); the box is where the reader draws the cell or the link's text (pdftoppm at
// 96 dpi, a pixel of the page a pixel of the render); a cell or link cut by the page end is
// a link on both pages; a link to a place in the document ("#name") goes to the page that
// place lands on, and one to a name the document lacks makes none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "support/JsonReader.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvexport;
using namespace vellumo::testsupport;

namespace {

constexpr int PageW = 400, PageH = 300, Margin = 10;

std::string Convert(const TTempDir& Dir, const std::string& Name, const std::string& Html) {
  WriteFileBytes(Dir / (Name + ".html"), std::vector<uint8_t>(Html.begin(), Html.end()));
  TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muPixels);
  Engine.SetPageSize(PageW, PageH);
  Engine.SetPageMargins(Margin, Margin, Margin, Margin);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.Preferences.ProcessAfterEachPage = true;  // as the batch writes pages
  Engine.FileName = Dir / Name;
  TkvHtmlPaneInterface Interface;
  Interface.SetEngine(&Engine);
  Interface.RenderDocument(Dir / (Name + ".html"));
  return Dir / (Name + ".pdf");
}

struct TLink {
  int Page;                          // from 1
  double Left, Top, Right, Bottom;   // pixels from the page's top left (96 dpi)
  std::string Uri;
  double BorderWidth;
  int GoToPage = 0;  // from 1, for a go-to action; 0 for none
};

// The link annotations of every page as qpdf reads them.
std::vector<TLink> Links(const std::string& Pdf) {
  const TJson Root = TJsonReader::Parse(Capture(Tool("qpdf") + " --json " + Quote(Pdf)));
  const TJson* Pages = Root.Get("pages");
  const TJson* Qpdf = Root.Get("qpdf");
  std::vector<TLink> Out;
  if (!Pages || !Qpdf || Qpdf->Items.size() < 2) return Out;
  const TJson& Objects = Qpdf->Items[1];
  auto Value = [&](const TJson& V) -> const TJson* {
    if (V.Kind == TJson::String && V.Str.size() > 2 && V.Str.compare(V.Str.size() - 2, 2, " R") == 0) {
      const TJson* O = Objects.Get("obj:" + V.Str);
      return O ? O->Get("value") : nullptr;
    }
    return &V;
  };
  auto Text = [](const TJson* V) {
    if (!V || V->Kind != TJson::String) return std::string();
    return V->Str.compare(0, 2, "u:") == 0 ? V->Str.substr(2) : V->Str;
  };
  std::vector<std::string> PageRefs;
  for (const TJson& P : Pages->Items) PageRefs.push_back(P.Get("object") ? P.Get("object")->Str : "");
  for (size_t P = 0; P < Pages->Items.size(); ++P) {
    const TJson* Ref = Pages->Items[P].Get("object");
    const TJson* Page = Ref ? Value(*Ref) : nullptr;
    const TJson* Box = Page ? Page->Get("/MediaBox") : nullptr;
    const TJson* Annots = Page ? Page->Get("/Annots") : nullptr;
    if (!Box || Box->Items.size() != 4 || !Annots) continue;
    const double HeightPt = Box->Items[3].Num;
    for (const TJson& A : Value(*Annots)->Items) {
      const TJson* V = Value(A);
      if (!V || Text(V->Get("/Subtype")) != "/Link") continue;
      const TJson* R = V->Get("/Rect");
      if (!R || R->Items.size() != 4) continue;
      TLink L;
      L.Page = int(P) + 1;
      const double K = 96.0 / 72.0;
      L.Left = std::min(R->Items[0].Num, R->Items[2].Num) * K;
      L.Right = std::max(R->Items[0].Num, R->Items[2].Num) * K;
      L.Top = (HeightPt - std::max(R->Items[1].Num, R->Items[3].Num)) * K;
      L.Bottom = (HeightPt - std::min(R->Items[1].Num, R->Items[3].Num)) * K;
      const TJson* Act = V->Get("/A") ? Value(*V->Get("/A")) : nullptr;
      L.Uri = Act ? Text(Act->Get("/URI")) : "";
      L.GoToPage = 0;
      if (const TJson* D = Act ? Act->Get("/D") : nullptr; D && !D->Items.empty())
        for (size_t K = 0; K < PageRefs.size(); ++K)
          if (PageRefs[K] == D->Items[0].Str) L.GoToPage = int(K) + 1;
      const TJson* Bs = V->Get("/BS") ? Value(*V->Get("/BS")) : nullptr;
      const TJson* W = Bs ? Bs->Get("/W") : nullptr;
      L.BorderWidth = W ? W->Num : -1;
      Out.push_back(L);
    }
  }
  return Out;
}

// The box of the pixels near a colour; empty (Right < Left) when there are none.
struct TBox {
  int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
};
TBox InkOf(const TRaster& R, int Red, int Green, int Blue) {
  TBox B;
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0; X < R.Width; ++X) {
      const uint8_t* P = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
      if (std::abs(P[0] - Red) > 30 || std::abs(P[1] - Green) > 30 || std::abs(P[2] - Blue) > 30) continue;
      B.Left = std::min(B.Left, X), B.Top = std::min(B.Top, Y);
      B.Right = std::max(B.Right, X + 1), B.Bottom = std::max(B.Bottom, Y + 1);
    }
  return B;
}

}  // namespace

TEST(HtmlPdfCellLinks, ALinkedCellIsALinkOverItsBox) {
  if (!HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  TTempDir Dir;
  const std::string Html =
      "<html><body style='margin:0'>"
      "<table cellspacing=4 cellpadding=6 border=0><tr>"
      "<td href='https://example.org/a' target=_blank bgcolor=#00ff00 width=120 height=60>Linked</td>"
      "<td bgcolor=#0000ff width=80 height=60>Plain</td>"
      "<td href='#here' bgcolor=#ff0000 width=80 height=60>Local</td>"
      "</tr></table></body></html>";
  const std::string Pdf = Convert(Dir, "cells", Html);
  const std::vector<TLink> L = Links(Pdf);
  ASSERT_EQ(L.size(), 1u);
  EXPECT_EQ(L[0].Page, 1);
  EXPECT_EQ(L[0].Uri, "https://example.org/a");
  EXPECT_EQ(L[0].BorderWidth, 0);  // the area is a link, not a frame
  const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), 96);
  ASSERT_FALSE(Page.Empty());
  const TBox Green = InkOf(Page, 0, 255, 0);
  ASSERT_GT(Green.Right, Green.Left);
  EXPECT_NEAR(L[0].Left, Green.Left, 1.5);
  EXPECT_NEAR(L[0].Top, Green.Top, 1.5);
  EXPECT_NEAR(L[0].Right, Green.Right, 1.5);
  EXPECT_NEAR(L[0].Bottom, Green.Bottom, 1.5);
  // The plain cell beside it is outside the link.
  const TBox Blue = InkOf(Page, 0, 0, 255);
  EXPECT_GE(Blue.Left, L[0].Right);
}

// A linked cell of many lines cut by the page end: its part on each page is a link there,
// inside the page's printable area.
TEST(HtmlPdfCellLinks, ACellCutByThePageEndIsALinkOnBothPages) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  TTempDir Dir;
  std::string Html = "<html><body style='margin:0'><p>Before</p><table><tr><td href='https://example.org/long'>";
  for (int I = 0; I < 40; ++I) Html += "Line " + std::to_string(I) + "<br>";
  Html += "</td></tr></table><p>After</p></body></html>";
  const std::string Pdf = Convert(Dir, "long", Html);
  const std::vector<TLink> L = Links(Pdf);
  ASSERT_GE(L.size(), 2u);
  EXPECT_EQ(L.front().Page, 1);
  EXPECT_GE(L.back().Page, 2);
  for (const TLink& K : L) {
    SCOPED_TRACE(K.Page);
    EXPECT_EQ(K.Uri, "https://example.org/long");
    EXPECT_GE(K.Top, Margin - 1);
    EXPECT_LE(K.Bottom, PageH - Margin + 1);
    EXPECT_GT(K.Bottom - K.Top, 20);
  }
}

// Ordinary text links: one annotation per drawn line piece, over the ink of the link's
// text on the page it is drawn on.
TEST(HtmlPdfTextLinks, EachLinePieceOfALinkIsALinkOverItsText) {
  if (!HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  TTempDir Dir;
  // The red link wraps from the first line onto the second; the green one stays on one
  // line after it; the blue words are plain text.
  const std::string Html =
      "<html><head><style>a{text-decoration:none} a.r{color:#ff0000} a.g{color:#00c000}"
      " span{color:#0000ff}</style></head><body style='margin:0;font-size:20px;width:300px'>"
      "<span>Plain words here</span> <a class=r href='https://example.org/wrap'>wrapping link text"
      " that goes on</a> <span>more</span> <a class=g href='https://example.org/one'>one</a>"
      "</body></html>";
  const std::string Pdf = Convert(Dir, "text", Html);
  const std::vector<TLink> L = Links(Pdf);
  ASSERT_EQ(L.size(), 3u);
  const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), 96);
  ASSERT_FALSE(Page.Empty());
  // The red ink of each line piece: above and below the line between the pieces.
  const double Mid = (L[0].Bottom + L[1].Top) / 2;
  for (int K = 0; K < 2; ++K) {
    SCOPED_TRACE(K);
    EXPECT_EQ(L[K].Page, 1);
    EXPECT_EQ(L[K].Uri, "https://example.org/wrap");
    EXPECT_EQ(L[K].BorderWidth, 0);
    TBox Red;
    for (int Y = 0; Y < Page.Height; ++Y) {
      if ((K == 0) != (Y < Mid)) continue;
      for (int X = 0; X < Page.Width; ++X) {
        const uint8_t* P = &Page.Rgb[(size_t(Y) * Page.Width + X) * 3];
        if (P[0] < 200 || P[1] > 90 || P[2] > 90) continue;
        Red.Left = std::min(Red.Left, X), Red.Top = std::min(Red.Top, Y);
        Red.Right = std::max(Red.Right, X + 1), Red.Bottom = std::max(Red.Bottom, Y + 1);
      }
    }
    ASSERT_GT(Red.Right, Red.Left);
    // The text's ink lies inside the area, and the area spans the text (side bearings aside).
    EXPECT_LE(L[K].Left, Red.Left + 1);
    EXPECT_GE(L[K].Right, Red.Right - 1);
    EXPECT_LE(L[K].Top, Red.Top + 1);
    EXPECT_GE(L[K].Bottom, Red.Bottom - 1);
    EXPECT_NEAR(L[K].Left, Red.Left, 4);
    EXPECT_NEAR(L[K].Right, Red.Right, 6);
    EXPECT_LT(L[K].Bottom - L[K].Top, 40);
  }
  EXPECT_GT(L[1].Top, L[0].Top + 15);  // the second piece is on the next line
  // The plain words are outside every area; the green link has its own.
  const TBox Blue = InkOf(Page, 0, 0, 255), Green = InkOf(Page, 0, 192, 0);
  ASSERT_GT(Blue.Right, Blue.Left);
  EXPECT_GE(Blue.Left + 1, L[0].Left > Blue.Left ? Blue.Left + 1 : L[0].Right);
  EXPECT_EQ(L[2].Uri, "https://example.org/one");
  ASSERT_GT(Green.Right, Green.Left);
  EXPECT_NEAR(L[2].Left, Green.Left, 4);
  EXPECT_NEAR(L[2].Right, Green.Right, 6);
  EXPECT_LE(L[2].Top, Green.Top + 1);
  EXPECT_GE(L[2].Bottom, Green.Bottom - 1);
}

// A link whose lines cross the page end is a link on both pages, each piece inside the
// printable area; links to places in the document go to the page where the place lands.
TEST(HtmlPdfTextLinks, ALinkAcrossThePageEndAndLinksToPlaces) {
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  TTempDir Dir;
  std::string Html = "<html><body style='margin:0'><p><a href='#end'>To the end</a> "
                     "<a href='#nowhere'>To nothing</a></p><p>";
  for (int I = 0; I < 11; ++I) Html += "Line " + std::to_string(I) + "<br>";
  Html += "<a href='https://example.org/across'>";
  for (int I = 0; I < 6; ++I) Html += "Linked " + std::to_string(I) + "<br>";
  Html += "</a></p>";
  for (int I = 0; I < 30; ++I) Html += "<p>Filler " + std::to_string(I) + "</p>";
  Html += "<p id=end><a href='#top'>Back</a> <a name=top></a></p></body></html>";
  const std::string Pdf = Convert(Dir, "across", Html);
  EXPECT_NE(Capture(Tool("qpdf") + " --check " + Quote(Pdf)).find("No syntax or stream encoding errors"),
            std::string::npos);
  const std::vector<TLink> L = Links(Pdf);
  int Pages = 0;
  std::vector<int> AcrossPages;
  for (const TLink& K : L) {
    SCOPED_TRACE(K.Uri);
    Pages = std::max(Pages, K.Page);
    EXPECT_GE(K.Top, Margin - 1);
    EXPECT_LE(K.Bottom, PageH - Margin + 1);
    if (K.Uri == "https://example.org/across") AcrossPages.push_back(K.Page);
  }
  // Six lines, one piece each, some on the first page and the rest on the second.
  ASSERT_EQ(AcrossPages.size(), 6u);
  EXPECT_EQ(AcrossPages.front(), 1);
  EXPECT_EQ(AcrossPages.back(), 2);
  // "#end" (a paragraph's ID) goes to the last page from the first; "#nowhere" makes no
  // link; "#top" (a name after the link, on the same page) goes to that page.
  std::vector<TLink> GoTos;
  for (const TLink& K : L)
    if (K.Uri.empty()) GoTos.push_back(K);
  ASSERT_EQ(GoTos.size(), 2u);
  EXPECT_EQ(GoTos[0].Page, 1);
  EXPECT_GE(GoTos[1].Page, 3);
  EXPECT_EQ(GoTos[0].GoToPage, GoTos[1].Page);
  EXPECT_EQ(GoTos[1].GoToPage, GoTos[1].Page);
}

// The ID of any element names the place of the text that follows its start tag; an ID
// after the last text names the document's end; A NAME and A ID stay where the A stands.
TEST(HtmlPdfTextLinks, ElementIdsNamePlaces) {
  std::string Html = "<html><body id=top style='margin:0'><h2 id=first>First</h2>";
  for (int I = 0; I < 20; ++I) Html += "<p>Line " + std::to_string(I) + "</p>";
  Html += "<table><tr><td><div id=cell><b id=bold>In</b> a cell</div></td></tr></table>"
          "<p>Text <a name=mid></a>after <span id=span>span</span></p><div id=last></div></body></html>";
  html::THtmlPane P;
  P.SetDefBackground(clWhite);
  P.LoadFromString(Html);
  const int32_t Top = P.AnchorY(600, "top"), First = P.AnchorY(600, "first"), Cell = P.AnchorY(600, "cell"),
                Bold = P.AnchorY(600, "bold"), Mid = P.AnchorY(600, "mid"), Span = P.AnchorY(600, "span"),
                Last = P.AnchorY(600, "last");
  EXPECT_EQ(Top, First);  // the body's ID names its first text
  EXPECT_GE(First, 0);
  EXPECT_GT(Cell, First + 300);
  EXPECT_EQ(Bold, Cell);
  EXPECT_GT(Mid, Cell);
  EXPECT_EQ(Span, Mid);  // the same line
  EXPECT_GE(Last, Mid);
  EXPECT_EQ(P.AnchorY(600, "nowhere"), -1);
}
