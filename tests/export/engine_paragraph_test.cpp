// The engine's text boxes, text cut to rectangles, wrapped and vertical text, inline
// styles, paragraphs, placeholders, stamps, the page border and saved engine states,
// written by the PDF engine and read back with pdftotext and pdftoppm.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "ExportTestSupport.h"

using namespace vellumo;
using namespace vellumo::kvexport;
using namespace vellumo::kvexport::testing;

namespace {

bool HaveTools() { return HaveTool("pdftotext") && HaveTool("pdftoppm") && HaveTool("qpdf"); }

#define NEED_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "poppler-utils or qpdf not found"

struct TDoc {
  TTempDir Dir;
  std::string File() const { return Dir / "out.pdf"; }
  void Write(const std::function<void(TkvPDFEngine&)>& Draw, double W = 400, double H = 300,
             const std::function<void(TkvPDFEngine&)>& Setup = {}) {
    WritePdf(Dir / "out", Draw, W, H, Setup);
    EXPECT_TRUE(QpdfCheck(File()));
  }
};

}  // namespace

TEST(EngineText, TextBoxWrapsAndAlignsItsLines) {
  NEED_TOOLS();
  const std::u16string Text =
      u"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi";
  struct TCase {
    TkvHAlignment H;
    TkvVAlignment V;
  } Cases[] = {{haLeft, vaTop}, {haRight, vaTop}, {haCenter, vaCenter}, {haJustify, vaBottom}};
  for (const TCase& C : Cases) {
    TDoc D;
    D.Write([&](TkvPDFEngine& E) {
      E.Font.SetSize(12);
      E.Frame.InternalMargin = TkvRect{4, 4, 4, 4};
      // A box 200 x 100 pixels (150 x 75 points) at (40, 40) pixels.
      E.TextBox(TkvRect{40, 40, 240, 140}, Text, C.H, C.V);
    });
    const auto L = LinesOf(Words(D.File()));
    ASSERT_GE(L.size(), 3u) << C.H;
    EXPECT_EQ(Joined(Words(D.File())).rfind("alpha beta gamma", 0), 0u);
    // Inner edges in points: 33 and 177.
    for (size_t I = 0; I < L.size(); ++I) {
      const double Left = L[I].front().XMin, Right = L[I].back().XMax;
      EXPECT_GE(Left, 32.5) << C.H << " line " << I;
      EXPECT_LE(Right, 179) << C.H << " line " << I;
      switch (C.H) {
        case haLeft: {
          EXPECT_NEAR(Left, 33, 0.6);
          break;
        }
        case haRight:
          EXPECT_NEAR(Right, 177, 1.5);
          break;
        case haCenter:
          EXPECT_NEAR((Left + Right) / 2, 105, 1.0);
          break;
        case haJustify:
          EXPECT_NEAR(Left, 33, 0.6);
          if (I + 1 < L.size()) {
            EXPECT_NEAR(Right, 177, 3.5) << "line " << I;
          }
          break;
      }
    }
    // Vertically: the lines sit at the top, the middle or the bottom of the box (30 to 105).
    const double Top = L.front().front().YMin, Bottom = L.back().front().YMax;
    if (C.V == vaTop) {
      EXPECT_NEAR(Top, 33, 3);
    } else if (C.V == vaBottom) {
      EXPECT_NEAR(Bottom, 102, 4);
    } else {
      EXPECT_NEAR((Top + Bottom) / 2, 67.5, 4);
    }
    // The frame: dark pixels on the box's edges, none inside.
    TRendered P = RenderPage(D.File(), 1, 96);
    EXPECT_LT(P.Channel(40, 90, 0), 128);
    EXPECT_LT(P.Channel(240, 90, 0), 128);
    EXPECT_LT(P.Channel(140, 40, 0), 128);
    EXPECT_LT(P.Channel(140, 140, 0), 128);
  }
}

TEST(EngineText, TextBoxDropsLinesBelowItAndIsCutAtTheBand) {
  NEED_TOOLS();
  TDoc D;
  D.Write([](TkvPDFEngine& E) {
    E.Font.SetSize(12);
    // Room for two lines only; the box reaches past the page's right edge.
    E.TextBox(TkvRect{300, 20, 700, 60}, u"one\r\ntwo\r\nthree\r\nfour", haLeft, vaTop);
  }, 400, 300, [](TkvPDFEngine& E) { E.SetPageMargins(0, 0, 20, 0); });
  EXPECT_EQ(Joined(Words(D.File())), "one two");
  TRendered P = RenderPage(D.File(), 1, 96);
  // The frame's right side is the band's right edge.
  EXPECT_LT(P.Channel(380, 40, 0), 128);
  EXPECT_GT(P.Channel(390, 40, 0), 200);
}

TEST(EngineText, TextRectCutsTheLineToTheRectangle) {
  NEED_TOOLS();
  TDoc D;
  D.Write([](TkvPDFEngine& E) {
    E.Font.SetSize(12);
    E.TextRect(TkvRect{100, 0, 200, 60}, 40, 20, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Starting right of the rectangle, or too low in it: not drawn.
    E.TextRect(TkvRect{100, 100, 200, 130}, 210, 100, u"right");
    E.TextRect(TkvRect{100, 100, 200, 130}, 110, 125, u"low");
    E.TextRect(TkvRect{100, 100, 200, 130}, 110, 90, u"high");
  });
  const auto W = Words(D.File());
  ASSERT_EQ(W.size(), 1u) << Joined(W);
  const std::string S = W[0].Text;
  // The characters left of the rectangle are dropped but the one across its edge, which
  // now starts at the edge (75 points); the line ends inside the rectangle (150 points).
  EXPECT_NE(std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ").find(S), std::string::npos);
  EXPECT_NE(S.front(), 'A');
  EXPECT_NE(S.back(), 'Z');
  EXPECT_NEAR(W[0].XMin, 75, 0.6);
  // The last character taken may reach past the right edge.
  EXPECT_LE(W[0].XMax, 160);
  EXPECT_GT(W[0].XMax, 140);
}

TEST(EngineText, WrappedVerticalAndStyledText) {
  NEED_TOOLS();
  TDoc D;
  std::u16string Long;
  for (int I = 0; I < 30; ++I) Long += u"word" + Utf8ToWide(std::to_string(I)) + u" ";
  D.Write([&](TkvPDFEngine& E) {
    E.Font.SetSize(12);
    E.TextOut(200, 10, Long, true);
    E.TextOutV(20, 150, u"VERT", true);
    E.HTMLTextOut(100, 250, u"plain<B>bold</B>after x//y a/<b");
  });
  const auto W = Words(D.File());
  const auto L = LinesOf(W);
  // Every word once, in order; later lines start at the band's left edge.
  std::string All = Joined(W);
  for (int I = 0; I < 30; ++I)
    EXPECT_NE(All.find("word" + std::to_string(I) + " "), std::string::npos) << I;
  ASSERT_GE(L.size(), 3u);
  EXPECT_NEAR(L[0].front().XMin, 150, 0.6);
  EXPECT_NEAR(L[1].front().XMin, 0, 0.6);
  for (const auto& Line : L) EXPECT_LE(Line.back().XMax, 300.5);
  // The vertical text: one character under the other at the same x.
  std::vector<TWord> V;
  for (const TWord& X : W)
    if (X.Text.size() == 1 && std::string("VERT").find(X.Text) != std::string::npos) V.push_back(X);
  ASSERT_EQ(V.size(), 4u) << All;
  for (size_t I = 1; I < 4; ++I) {
    EXPECT_NEAR(V[I].XMin, V[0].XMin, 2);
    EXPECT_GT(V[I].YMin, V[I - 1].YMin + 5);
  }
  // The styled runs follow one another on their line; the slashes escape.
  EXPECT_NE(All.find("plainboldafter x/y a<b"), std::string::npos) << All;
  EXPECT_NE(Shell(Tool("pdffonts") + " " + Quote(D.File())).find("Bold"), std::string::npos);
}

TEST(EngineText, ParagraphsFlowDownTheBand) {
  NEED_TOOLS();
  TDoc D;
  D.Write([](TkvPDFEngine& E) {
    E.Font.SetSize(12);
    E.TextFormatting.Alignment = haJustify;
    E.TextFormatting.BeforeSpace = 10;
    E.BeginPara();
    E.TextOut(u"The first run of the paragraph and ");
    E.Font.SetStyle(fsBold);
    double Left = E.TextOut(u"a bold second run that wraps over the next lines of the band.");
    EXPECT_GT(Left, 0);
    E.Font.SetStyle(0);
    E.EndPara();
    E.TextFormatting.Alignment = haRight;
    E.BeginPara();
    E.TextOut(u"Right.");
    E.EndPara();
  });
  const auto W = Words(D.File());
  EXPECT_EQ(Joined(W),
            "The first run of the paragraph and a bold second run that wraps over the next lines "
            "of the band. Right.");
  const auto L = LinesOf(W);
  ASSERT_GE(L.size(), 3u);
  // Justified lines reach the band's right edge (300 points), the last line does not;
  // the right-aligned paragraph ends there, below the first one.
  EXPECT_NEAR(L[0].back().XMax, 300, 3.5);
  EXPECT_LT(L[L.size() - 2].back().XMax, 290);
  EXPECT_NEAR(L.back().back().XMax, 300, 1);
  EXPECT_GT(L.back().front().YMin, L[L.size() - 2].front().YMin + 8);
}

// A paragraph longer than the band goes on at the top of the next pages: every word once,
// in order, none below the page's bottom margin; the next paragraph follows the last part.
TEST(EngineText, ParagraphOverflowGoesOnOnNewPages) {
  NEED_TOOLS();
  TDoc D;
  std::u16string Long;
  std::string Want;
  for (int I = 1; I <= 400; ++I) {
    const std::string W = "w" + std::to_string(I);
    Long += Utf8ToWide(W + " ");
    Want += (Want.empty() ? "" : " ") + W;
  }
  D.Write([&](TkvPDFEngine& E) {
    E.Font.SetSize(12);
    E.TextFormatting.FirstLineIndent = 20;
    E.BeginPara();
    const size_t Half = Long.find(u' ', 900) + 1;  // the bold run starts with a word
    E.TextOut(Long.substr(0, Half));
    E.Font.SetStyle(fsBold);
    E.TextOut(Long.substr(Half));
    E.EndPara();
    E.BeginPara();
    E.TextOut(u"After.");
    E.EndPara();
  }, 400, 300, [](TkvPDFEngine& E) { E.SetPageMargins(20, 20, 20, 40); });
  const int Pages = std::stoi(Shell(Tool("pdfinfo") + " " + Quote(D.File()) +
                                    " | sed -n 's/^Pages: *//p'"));
  ASSERT_GE(Pages, 3);
  std::vector<TWord> All;
  for (int P = 1; P <= Pages; ++P) {
    const auto W = Words(D.File(), P);
    ASSERT_FALSE(W.empty()) << "page " << P;
    // Nothing below the bottom margin (260 pixels, 195 points); each page starts at the top
    // margin (20 pixels, 15 points).
    for (const TWord& X : W) EXPECT_LE(X.YMax, 195.5) << X.Text << " on page " << P;
    EXPECT_NEAR(W.front().YMin, 15, 3) << "page " << P;
    // Each part starts at the band's top, the continued ones without the first-line indent.
    const auto L = LinesOf(W);
    if (P > 1 && P < Pages && L.size() > 1) {
      EXPECT_NEAR(L[0].front().XMin, L[1].front().XMin, 1);
    }
    All.insert(All.end(), W.begin(), W.end());
  }
  EXPECT_EQ(Joined(All), Want + " After.");
}

// A paragraph whose start lies below the band begins on a new page even without
// AutoPaginate, as far below the new band's top as it lay below the old band's bottom; a
// page begun by the caller starts its paragraphs at the top. In the footer band the lines
// that do not fit are left out rather than drawn off the page.
TEST(EngineText, ParagraphStartsAndFootersKeepToTheirBand) {
  NEED_TOOLS();
  TDoc D;
  D.Write(
      [](TkvPDFEngine& E) {
        E.AutoPaginate = false;
        E.Font.SetSize(12);
        E.TextFormatting.BeforeSpace = 270;  // 40 pixels below the band's bottom
        E.BeginPara();
        E.TextOut(u"Two.");
        E.EndPara();
        E.TextFormatting.BeforeSpace = 0;
        E.NewPage();
        E.BeginPara();
        E.TextOut(u"Three.");
        E.EndPara();
        E.BeginFooter();
        E.BeginPara();
        E.TextOut(u"foot1 foot2 foot3 foot4 foot5 foot6 foot7 foot8 foot9 foot10 foot11 "
                  u"foot12 foot13 foot14 foot15 foot16 foot17 foot18 foot19 foot20 foot21");
        E.EndPara();
        E.EndFooter();
      },
      400, 300, [](TkvPDFEngine& E) {
        E.SetPageMargins(20, 20, 20, 20);
        E.SetHeaderFooterHeights(0, 30);  // the footer band: 250 to 280 pixels
      });
  const int Pages = std::stoi(
      Shell(Tool("pdfinfo") + " " + Quote(D.File()) + " | sed -n 's/^Pages: *//p'"));
  ASSERT_EQ(Pages, 3);
  auto Body = [](const std::vector<TWord>& W) {
    std::vector<TWord> R;
    for (const TWord& X : W)
      if (X.Text.rfind("foot", 0) != 0) R.push_back(X);
    return R;
  };
  EXPECT_EQ(Joined(Body(Words(D.File(), 1))), "");
  const auto Two = Body(Words(D.File(), 2));
  ASSERT_EQ(Joined(Two), "Two.");
  EXPECT_NEAR(Two[0].YMin, (20 + 40) * 0.75, 3);
  const auto Three = Body(Words(D.File(), 3));
  ASSERT_EQ(Joined(Three), "Three.");
  EXPECT_NEAR(Three[0].YMin, 20 * 0.75, 3);
  // The footer holds two lines of 12-point text (about 18 pixels each): the first line
  // fits, the rest is not drawn below the footer.
  for (int P = 1; P <= Pages; ++P) {
    for (const TWord& X : Words(D.File(), P))
      EXPECT_LE(X.YMax, 280 * 0.75 + 0.5) << X.Text << " on page " << P;
  }
  EXPECT_NE(Joined(Words(D.File(), 3)).find("foot1 foot2"), std::string::npos);
}

TEST(EngineText, PlaceholdersAndUserVariables) {
  NEED_TOOLS();
  int Asked = 0;
  std::vector<std::string> Names;
  TDoc D;
  D.Write(
      [&](TkvPDFEngine& E) {
        E.TextOut(10, 10, u"P<%pg#%>/<%PGCNT%> <%Title%>");
        E.TextOut(10, 40, u"<%Name%>,<%name%>,<%%>");
        E.TextOut(10, 70, u"<%ab<%c%>");
        E.TextOut(10, 100, u"<%a<%b%>");
      },
      400, 300,
      [&](TkvPDFEngine& E) {
        E.DocInfo.Title = u"Report";
        E.OnCalcVariables = [&](const std::string& N, std::u16string& V) {
          ++Asked;
          Names.push_back(N);
          V = u"X";
        };
      });
  EXPECT_EQ(Joined(Words(D.File())), "P1/1 Report X,X,<%%> <%abX <%a<%b%>");
  EXPECT_EQ(Names, (std::vector<std::string>{"Name", "c"}));
  TDoc Off;
  Off.Write([](TkvPDFEngine& E) { E.TextOut(10, 10, u"<%Pg#%> <%Title%>"); }, 400, 300,
            [](TkvPDFEngine& E) { E.Preferences.CalculateVariables = false; });
  EXPECT_EQ(Joined(Words(Off.File())), "<%Pg#%> <%Title%>");
}

TEST(EngineBands, StampFooterPageBorderOnEveryPage) {
  NEED_TOOLS();
  TDoc D;
  D.Write([](TkvPDFEngine& E) {
    E.PageBorder.DrawBottom = true;
    E.PageBorder.Width = 2;
    E.BeginStamp();
    E.TextOut(0, 100, u"STAMP <%Pg#%>");
    E.EndStamp();
    E.BeginFooter();
    E.TextOut(0, 0, u"Footer");
    E.EndFooter();
    E.BeginHeader();
    E.TextOut(0, 0, u"Header");
    E.EndHeader();
    E.ClearHeader();
    E.TextOut(0, 0, u"Body1");
    E.NewPage();
    E.TextOut(0, 0, u"Body2");
  }, 400, 300, [](TkvPDFEngine& E) {
    E.SetPageMargins(20, 20, 40, 30);
    E.SetHeaderFooterHeights(0, 30);
  });
  EXPECT_EQ(PageCount(D.File()), 2);
  for (int P = 1; P <= 2; ++P) {
    const std::string T = Joined(Words(D.File(), P));
    EXPECT_NE(T.find("Body" + std::to_string(P)), std::string::npos) << T;
    EXPECT_NE(T.find("STAMP " + std::to_string(P)), std::string::npos) << T;
    EXPECT_NE(T.find("Footer"), std::string::npos) << T;
    EXPECT_EQ(T.find("Header"), std::string::npos) << T;
    // The border: one line at the bottom margin (y 270) from the left to the right margin.
    TRendered R = RenderPage(D.File(), P, 96);
    EXPECT_LT(R.Channel(200, 270, 0), 128);
    EXPECT_LT(R.Channel(25, 270, 0), 128);
    EXPECT_GT(R.Channel(10, 270, 0), 200);
    EXPECT_GT(R.Channel(380, 270, 0), 200);
    EXPECT_GT(R.Channel(200, 20, 0), 200);  // no top side
  }
}

TEST(EngineStates, SaveRestoreAndTheResetAtTheEnd) {
  TTempDir Dir;
  TkvPDFEngine E;
  E.SetMeasurementUnit(muPixels);
  E.Preferences.OpenAfterCreate = false;
  E.FileName = Dir / "out";
  E.Font.SetSize(10);
  EXPECT_EQ(E.SaveEngineState(), -1);  // no document
  E.BeginDoc();
  E.Font.SetSize(20);
  EXPECT_EQ(E.SaveEngineState(), 1);  // 0 is the engine's own
  E.Font.SetSize(30);
  E.RestoreEngineState(-1);
  EXPECT_EQ(E.Font.GetSize(), 20);
  std::vector<std::string> Errors;
  E.OnErrorMessage = [&](const std::string& M) { Errors.push_back(M); };
  E.RestoreEngineState(5);
  EXPECT_EQ(Errors, std::vector<std::string>{"Not a valid Engine State identifier"});
  E.OnErrorMessage = nullptr;
  EXPECT_THROW(E.RestoreEngineState(-2), EInvalidEngineState);
  E.TextOut(0, 0, u"x");
  E.EndDoc();
  // Back to the font of BeginDoc.
  EXPECT_EQ(E.Font.GetSize(), 10);
  // With every state cleared the reset fails, after the file is written.
  E.BeginDoc();
  E.ClearEngineStates();
  EXPECT_THROW(E.EndDoc(), EInvalidEngineState);
  EXPECT_EQ(E.EngineStatus(), esFinished);
  EXPECT_TRUE(std::filesystem::exists(Dir / "out.pdf"));
}

TEST(EngineToc, EntriesNeedADocumentAParentAndAPage) {
  TTempDir Dir;
  TkvPDFEngine E;
  E.SetMeasurementUnit(muPixels);
  E.Preferences.OpenAfterCreate = false;
  E.FileName = Dir / "out";
  EXPECT_TRUE(E.Preferences.ActiveHyperLinks);
  EXPECT_EQ(E.AddTOCItem(u"Early", -1, 0, 1), -1);
  E.BeginDoc();
  EXPECT_EQ(E.AddTOCItem(u"Orphan", 0, 0, 1), -1);
  EXPECT_EQ(E.AddTOCItem(u"Top", -1, 0, 1), 0);
  EXPECT_EQ(E.AddTOCItem(u"Child", 0, 0, 1), 1);
  EXPECT_EQ(E.AddTOCItem(u"Next page", -1, 0, 2), -1);
  E.NewPage();
  EXPECT_EQ(E.AddTOCItem(u"Next page", -1, 0, 2), 2);
  EXPECT_EQ(E.AddTOCItem(u"Link", 2, "https://example.org/"), 3);
  E.EndDoc();
  E.BeginDoc();
  EXPECT_TRUE(E.TOCItems().empty());
  E.EndDoc();
}

// Right-to-left runs come out in display order on a left-to-right line.
TEST(EngineText, ReorderBidiTextPutsRightToLeftRunsInDisplayOrder) {
  TkvPDFEngine E;
  const struct {
    std::u16string In, Out;
  } Cases[] = {
      {u"plain text 12.5", u"plain text 12.5"},
      {u"אבג", u"גבא"},
      // Two right-to-left words read from the right; the left-to-right ones keep their place.
      {u"abc אבג דהו xyz", u"abc והד גבא xyz"},
      // A number after right-to-left text goes to its left, its digits and separators kept.
      {u"אבג 1,234.50", u"1,234.50 גבא"},
      {u"אבג 15%", u"15% גבא"},
      // Brackets inside right-to-left text are mirrored.
      {u"אב (גד) הו", u"וה (דג) בא"},
      // Arabic letters and their presentation forms count as right to left.
      {u"x سلام y", u"x مالس y"},
      {u"\uFEB3\uFEE0", u"\uFEE0\uFEB3"},
      {u"", u""},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(WideToUtf8(E.ReorderBidiText(C.In)), WideToUtf8(C.Out)) << WideToUtf8(C.In);
}
