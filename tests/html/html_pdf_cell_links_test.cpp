// HTML to PDF: a table cell with its own HREF becomes a link annotation over the cell's box
// on the page it is drawn on (read back with qpdf --json); the box is where the reader
// draws the cell (pdftoppm at 96 dpi, a pixel of the page a pixel of the render); a cell
// cut by the page end is a link on both pages; a link to a place in the page ("#name") and
// a cell without HREF make none.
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
