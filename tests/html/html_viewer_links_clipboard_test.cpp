// The viewer's document side of following links and copying: visited links drawn in the
// visited colour (kept over reloads, bounded, switched off), the selection copied as an
// HTML fragment of the source with the clipboard's offset header, and form values taken
// out of a document and given back.
#include <gtest/gtest.h>

#include "HtmlTestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

namespace {

int32_t CountColour(TBitmap& B, TColor C) {
  TCanvas Cv(B);
  int32_t N = 0;
  for (int32_t Y = 0; Y < B.GetHeight(); ++Y)
    for (int32_t X = 0; X < B.GetWidth(); ++X) N += Cv.GetPixel(X, Y) == C;
  return N;
}

int32_t Pixels(THtmlPane& P, TColor C) {
  auto B = P.MakeBitmap(0, 600, 600, 300);
  return B ? CountColour(*B, C) : -1;
}

const std::string Links =
    "<style>a:visited { color: #00A000 }</style>"
    "<p style='font-size:40px; font-weight:bold'><a href='other.htm'>Other</a> "
    "<a href='#sec'>to <i>Section</i></a> <a href='far.htm#top'>Far</a></p>"
    "<p><a name='sec'>the section</a></p>";

constexpr TColor Green = TColor(0x00A000), Purple = TColor(0x800080);

}  // namespace

TEST(HtmlVisitedLinks, DrawnInTheVisitedColourOnceFollowed) {
  auto P = std::make_unique<THtmlPane>();
  P->SetDefBackground(clWhite);
  P->LoadFromString(Links, "/docs/page.htm");
  EXPECT_EQ(P->FullUrl("other.htm"), "/docs/other.htm");
  EXPECT_EQ(P->FullUrl("#sec"), "/docs/page.htm#sec");
  EXPECT_EQ(P->FullUrl("far.htm#top"), "/docs/far.htm#top");
  EXPECT_EQ(P->FullUrl("http://example.com/a.htm"), "http://example.com/a.htm");
  EXPECT_EQ(Pixels(*P, Green), 0);

  // Following "other.htm": only that link turns green (compared ignoring case).
  P->AddVisitedLink("/DOCS/Other.htm");
  EXPECT_TRUE(P->LinkVisited("other.htm"));
  EXPECT_FALSE(P->LinkVisited("#sec"));
  const int32_t OneLink = Pixels(*P, Green);
  EXPECT_GT(OneLink, 50);

  // A link whose text has a run of its own (the italic word) turns green as a whole.
  P->AddVisitedLink(P->FullUrl("#sec"));
  EXPECT_TRUE(P->LinkVisited("#sec"));
  EXPECT_GT(Pixels(*P, Green), OneLink + 100);
  EXPECT_EQ(P->VisitedLinks(), (std::vector<std::string>{"/docs/page.htm#sec", "/DOCS/Other.htm"}));

  // Loading the document again marks the links the list names.
  P->LoadFromString(Links, "/docs/page.htm");
  EXPECT_TRUE(P->LinkVisited("other.htm"));
  EXPECT_TRUE(P->LinkVisited("#sec"));
  EXPECT_FALSE(P->LinkVisited("far.htm#top"));

  // The list keeps the newest entries; a repeated entry moves to the front.
  P->SetVisitedMaxCount(2);
  P->AddVisitedLink(P->FullUrl("far.htm#top"));
  P->AddVisitedLink("/docs/other.htm");
  EXPECT_EQ(P->VisitedLinks(), (std::vector<std::string>{"/docs/other.htm", "/docs/far.htm#top"}));

  // No visited list: every link is drawn as a link again.
  P->SetVisitedMaxCount(0);
  EXPECT_TRUE(P->VisitedLinks().empty());
  EXPECT_FALSE(P->LinkVisited("other.htm"));
  EXPECT_EQ(Pixels(*P, Green), 0);
  P->AddVisitedLink("/docs/other.htm");
  EXPECT_FALSE(P->LinkVisited("other.htm"));
}

TEST(HtmlVisitedLinks, DefaultVisitedColourAndLinkColourKept) {
  // Without a visited rule the viewer's visited colour (purple) is used; a link given its
  // own colour keeps it.
  auto P = std::make_unique<THtmlPane>();
  P->SetDefBackground(clWhite);
  P->LoadFromString("<p style='font-size:40px; font-weight:bold'><a href='a.htm'>Plain</a> "
                    "<a href='b.htm' style='color:#C00000'>Red</a></p>",
                    "/d/x.htm");
  EXPECT_EQ(Pixels(*P, Purple), 0);
  const int32_t Red = Pixels(*P, TColor(0x0000C0));
  EXPECT_GT(Red, 50);
  P->AddVisitedLink("/d/a.htm");
  P->AddVisitedLink("/d/b.htm");
  EXPECT_GT(Pixels(*P, Purple), 50);
  EXPECT_EQ(Pixels(*P, TColor(0x0000C0)), Red);
}

TEST(HtmlCopyHtml, SelectionAsSourceFragment) {
  const std::string Doc =
      "<!DOCTYPE html><html><head><meta charset='windows-1252'><title>T</title></head><body>\n"
      "<p style='page-break-before: always'>Hello <b>bold</b> caf\xE9 world</p>\n<p>Second</p>\n"
      "</body></html>\n";
  auto P = LoadHtml(Doc);
  EXPECT_EQ(P->SelHtml(), "");  // nothing selected
  ASSERT_TRUE(P->FindEx(u"bold caf\u00E9 world", false, false, 600));
  const std::string H = P->SelHtml();
  const std::string Expect =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n"
      "<html><style> body {font-size: 12pt; font-family: \"Times New Roman\"; }</style><head><title>T</title>"
      "</head><body>\n<p style='age-break-before: always'>Hello <b><!--StartFragment-->bold</b> caf\xC3\xA9 "
      "world<!--EndFragment-->";
  EXPECT_EQ(H, Expect);

  // Across paragraphs to the end of the document: the source to its last visible character.
  P->SetSelection(P->SelStart(), 100000);
  const std::string All = P->SelHtml();
  EXPECT_NE(All.find("<!--StartFragment-->bold</b> caf\xC3\xA9 world</p>\n<p>Second<!--EndFragment-->"),
            std::string::npos)
      << All;

  // The clipboard's header: its offsets point at the text, the fragment's start and end.
  const std::string F = HtmlClipboardFormat(H, "/docs/page.htm");
  auto Number = [&](const std::string& Name) {
    const size_t P = F.find(Name + ":");
    return P == std::string::npos ? size_t(0) : size_t(std::stoul(F.substr(P + Name.size() + 1, 8)));
  };
  EXPECT_EQ(F.compare(0, 13, "Version:1.0\r\n"), 0);
  EXPECT_NE(F.find("\r\nSourceURL:file:///docs/page.htm\r\n"), std::string::npos);
  EXPECT_EQ(F.substr(Number("StartHTML")), H);
  EXPECT_EQ(Number("EndHTML"), F.size());
  EXPECT_EQ(F.compare(Number("StartFragment"), 4, "bold"), 0);
  EXPECT_EQ(F.substr(Number("EndFragment")), "<!--EndFragment-->");
  EXPECT_NE(HtmlClipboardFormat(H, "").find("SourceURL:unsaved:///HtmlPane.htm\r\n"), std::string::npos);
}

TEST(HtmlCopyHtml, DocumentWithoutHeadAndUtf8) {
  // A head is made for the style; UTF-8 text stays as it is.
  auto P = LoadHtml("\xEF\xBB\xBF<p>Gr\xC3\xBC\xC3\x9F" "e aus <i>Wien</i></p>");
  ASSERT_TRUE(P->FindEx(u"Wien", true, false, 600));
  EXPECT_EQ(P->SelHtml(),
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n"
            "<head><style> body {font-size: 12pt; font-family: \"Times New Roman\"; }</style></head>"
            "<p>Gr\xC3\xBC\xC3\x9F" "e aus <i><!--StartFragment-->Wien<!--EndFragment-->");
}

TEST(HtmlFormData, ValuesTakenAndGivenBack) {
  const std::string Form =
      "<form><input name=n value='Ada'><input type=checkbox><select><option>one<option>two</select>"
      "<textarea>first</textarea><input type=submit></form>";
  auto P = LoadHtml(Form);
  std::vector<TFormControl> D = P->GetFormData();
  ASSERT_EQ(D.size(), 5u);
  EXPECT_EQ(D[0].Value, u"Ada");
  // What a user typed, ticked and chose.
  D[0].Value = u"Grace";
  D[1].Checked = true;
  D[2].Selected = 1;
  D[3].Items = {u"typed line"};
  P->SetFormData(D);
  // A new load of the same document starts from its own values; giving the values back
  // restores what was typed.
  auto Q = LoadHtml(Form);
  EXPECT_EQ(Q->GetFormData()[0].Value, u"Ada");
  Q->SetFormData(P->GetFormData());
  const std::vector<TFormControl> R = Q->GetFormData();
  EXPECT_EQ(R[0].Value, u"Grace");
  EXPECT_TRUE(R[1].Checked);
  EXPECT_EQ(R[2].Selected, 1);
  EXPECT_EQ(R[3].Items, std::vector<std::u16string>{u"typed line"});
  // Values of another kind at a place, and values past the end, change nothing.
  std::vector<TFormControl> Wrong(7);
  Wrong[0].Kind = TFormControl::fcCheckBox;
  Wrong[0].Value = u"x";
  Q->SetFormData(Wrong);
  EXPECT_EQ(Q->GetFormData()[0].Value, u"Grace");
  // The values show in the page pictures.
  auto Pages = Q->MakePagedMetaFiles(PageWidth, PageHeight);
  ASSERT_TRUE(Pages);
  EXPECT_NE(PageText(*(*Pages)[0]).find("Grace"), std::string::npos);
}
