// The style cascade, the value conversions and the style-sheet parser.
#include <gtest/gtest.h>

#include "HtmlTestSupport.h"
#include "html/parser/StyleSheetParser.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

namespace {
// TColor keeps red in the low byte and blue in the high one, so CSS #ffff00 is 0x00FFFF further
// down. Green is the CSS keyword's half-bright 0,128,0, hence 0x008000.
constexpr TColor Red = 0x0000FF, Blue = 0xFF0000, Green = 0x008000;
}

// Each row loads its own small document, so no rule carries over to the next. The run whose text
// is Run is looked up and its final colour and style bits are compared, which tests parsing,
// matching and cascade order together.
TEST(HtmlCascade, Table) {
  struct TCase {
    const char* Name;
    const char* Html;
    // Text of the run to look at. Rows may share their Html and differ only here, as the child
    // combinator rows do: A is a direct child and turns red, B sits inside a <b> and stays black.
    const char* Run;
    TColor Color;
    // Font style bits, compared as a whole, so a bit too many fails as well as a missing one. That
    // is why the link row has to expect fsUnderline.
    uint8_t Style;
  } Cases[] = {
      {"id beats class", "<style>#i{color:red} .c{color:blue}</style><p id=i class=c>X</p>", "X", Red, 0},
      {"id beats class, reversed", "<style>.c{color:blue} #i{color:red}</style><p class=c id=i>X</p>", "X", Red, 0},
      {"style attribute beats both", "<style>#i{color:red}.c{color:blue}</style><p id=i class=c style='color:green'>X",
       "X", Green, 0},
      {"a later rule for one selector wins", "<style>p{color:red} p{color:blue}</style><p>X", "X", Blue, 0},
      {"FONT COLOR loses to a sheet", "<style>font{color:red}</style><font color=blue>X</font>", "X", Red, 0},
      {"FONT COLOR without a sheet", "<font color=blue>X</font>", "X", Blue, 0},
      {":link colour for links", "<style>:link{color:green}</style><a href=x.htm>X</a>", "X", Green, fsUnderline},
      {"misnested </b>: re-derived without bold", "<p><b>B <i>BI</b> I</i></p>", "I", clBlack, fsItalic},
      {"misnested </b>: before the end", "<p><b>B <i>BI</b> I</i></p>", "BI", clBlack, fsBold | fsItalic},
      {"child combinator matches a direct child",
       "<style>div > span{color:red}</style><div><span>A</span><b><span>B</span></b></div>", "A", Red, 0},
      {"child combinator skips a grandchild",
       "<style>div > span{color:red}</style><div><span>A</span><b><span>B</span></b></div>", "B", clBlack, fsBold},
      {"descendant matches a grandchild", "<style>div span{color:red}</style><div><b><span>B</span></b></div>", "B",
       Red, fsBold},
      {"two class names", "<style>.a{color:red}.b{font-weight:bold}</style><p class='b a'>X", "X", Red, fsBold},
      {"upper-case property names and keywords", "<style>P{COLOR:RED; Font-Style: ITALIC}</style><p>X", "X", Red,
       fsItalic},
  };
  for (const TCase& C : Cases) {
    auto P = LoadHtml(C.Html);
    TStyledRun R = RunOf(*P, C.Run);
    EXPECT_EQ(R.Text, C.Run) << C.Name;
    EXPECT_EQ(R.Color, C.Color) << C.Name;
    EXPECT_EQ(R.Style, C.Style) << C.Name;
  }
}

// Calls Inherit and Combine directly instead of loading a link, because the pseudo-class can then
// be chosen freely, with no visited page or pointer needed.
TEST(HtmlCascade, LinkColourIsCarriedToHoverAndVisited) {
  auto P = LoadHtml("<style>:link{color:green}</style><p>x");
  // A reference into P's section list, so P has to stay alive while S is used.
  const TStyleList& S = P->SectionList().Styles;
  TProperties Parent;
  Parent.CopyDefault(*S.DefProp());
  for (const char* Pseudo : {"link", "visited", "hover"}) {
    // A fresh set for each pseudo-class; a reused one would still hold the green of the turn
    // before and hide a failure.
    TProperties A;
    A.Inherit("a", Parent);
    A.Combine(S, "a", "", "", Pseudo, "", nullptr, nullptr, 0);
    EXPECT_EQ(A.GetColor(), Green) << Pseudo;
  }
  // A later :visited rule takes over visited and hover only.
  auto Q = LoadHtml("<style>:link{color:green} :visited{color:red}</style><p>x");
  TProperties A;
  A.Inherit("a", Parent);
  // Parent still comes from the first document's defaults. Only the rules are Q's, so the red can
  // come only from its :visited rule, here reached through hover.
  A.Combine(Q->SectionList().Styles, "a", "", "", "hover", "", nullptr, nullptr, 0);
  EXPECT_EQ(A.GetColor(), Red);
}

TEST(HtmlCascade, FontSizesRelativeToTheParent) {
  // Heights are negative pixel sizes at 96 dpi: points * 96 / 72, with the sign turned.
  auto P = LoadHtml("<style>.a{font-size:150%} .b{font-size:larger} .c{font-size:2em}</style>"
                    "<font size=1><span class=a>A</span></font><p class=b>B<p class=c>C");
  EXPECT_EQ(RunOf(*P, "A").Height, -16);  // 8 points at 150 % = 12 points = 16 pixels
  EXPECT_EQ(RunOf(*P, "B").Height, -20);  // 12 points at 1.25 = 15 points = 20 pixels
  // 2em of the default 12 points is 24 points = 32 pixels. The second <p> ends the first one, so
  // the 15 points of .b don't count; from them it would be 40.
  EXPECT_EQ(RunOf(*P, "C").Height, -32);
}

// Lower-case letters become capitals at three quarters of the size, 16 * 3 / 4 = 12 pixels, which
// splits a word into runs. The blank and digits after "orld" stay in the small run.
TEST(HtmlCascade, SmallCapitals) {
  auto P = LoadHtml("<p><span style='font-variant:small-caps'>Hello World 42</span></p>");
  EXPECT_EQ(RunOf(*P, "H").Height, -16);
  EXPECT_EQ(RunOf(*P, "ELLO").Height, -12);
  EXPECT_EQ(RunOf(*P, "W").Height, -16);
  EXPECT_EQ(RunOf(*P, "ORLD 42").Height, -12);
}

TEST(HtmlStyleValues, Colours) {
  struct TCase {
    const char* Text;
    // When true, bare hex digits are refused, as the two FF0000 rows show. Names and rgb() are
    // accepted either way.
    bool NeedHash;
    bool Ok;
    // Looked at only where Ok is true. Channels outside the range are clamped: rgb(300,-5,0) gives
    // 255,0,0. "transparent" is a success with the value NoColor, not a failure.
    TColor Color;
  } Cases[] = {
      {"crimson", false, true, TColor(220 | (20 << 8) | (60 << 16))},
      {"#f00", true, true, Red},
      {"#FF0000", true, true, Red},
      {"FF0000", false, true, Red},
      {"FF0000", true, false, 0},
      {"rgb(100%, 0, 0)", true, true, Red},
      {"rgb(300,-5,0)", true, true, Red},
      {"ButtonFace", true, true, clBtnFace},
      {"highlighttext", true, true, clHighlightText},
      {"threedlightshadow", true, true, cl3DLight},
      {"threedhighlight", true, true, clBtnHighlight},
      {"transparent", true, true, NoColor},
      {"", false, false, 0},
      {"#12345z", true, false, 0},
  };
  for (const TCase& C : Cases) {
    TColor Got = 0;
    EXPECT_EQ(ParseColor(C.Text, C.NeedHash, Got), C.Ok) << C.Text;
    if (C.Ok) { EXPECT_EQ(Got, C.Color) << C.Text; }
  }
}

TEST(HtmlStyleValues, LengthsAndFontSizes) {
  // Absolute units come out in pixels at 96 to the inch: 72pt and 2.54cm are both one inch, and
  // 1pc is 12 points = 16 pixels. The last argument is the em size, so 1.5em is 24.
  EXPECT_EQ(ConvertLength("1in", false, 0, -1, 8, 16), 96);
  EXPECT_EQ(ConvertLength("72pt", false, 0, -1, 8, 16), 96);
  EXPECT_EQ(ConvertLength("2.54cm", false, 0, -1, 8, 16), 96);
  EXPECT_EQ(ConvertLength("1pc", false, 0, -1, 8, 16), 16);
  EXPECT_EQ(ConvertLength("1.5em", false, 0, -1, 8, 16), 24);
  EXPECT_EQ(ConvertLength("50%", false, 300, -1, 8, 16), 150);
  EXPECT_EQ(ConvertLength("12", false, 300, -1, 8, 16), 12);
  // With the flag set a bare number multiplies the base, 12 * 3 = 36; without it, as in the line
  // above, it is plain pixels and the base of 300 is ignored.
  EXPECT_EQ(ConvertLength("12", true, 3, -1, 8, 16), 36);
  // An unknown unit makes the whole value invalid, and the fourth argument comes back instead of
  // the 12.
  EXPECT_EQ(ConvertLength("12furlongs", false, 0, -7, 8, 16), -7);
  EXPECT_DOUBLE_EQ(ConvertFontSize("2em", 12, 12), 24);
  EXPECT_DOUBLE_EQ(ConvertFontSize("150%", 12, 12), 18);
  EXPECT_DOUBLE_EQ(ConvertFontSize("larger", 12, 12), 15);
  EXPECT_DOUBLE_EQ(ConvertFontSize("medium", 12, 12), 14.4);
  // Size keywords scale the third argument, not the second: small is 12 here although the second
  // is 10, and medium above is 1.2 * 12 = 14.4.
  EXPECT_DOUBLE_EQ(ConvertFontSize("small", 10, 12), 12);
  // The result is in points, so 24 pixels are 24 * 72 / 96 = 18.
  EXPECT_DOUBLE_EQ(ConvertFontSize("24px", 12, 12), 18);
}

TEST(HtmlStyleSheet, KeywordsAreLowerCasedButUrlsAndStringsKeepTheirCase) {
  EXPECT_EQ(LowerCssValue("URL(Images/Back.PNG) NO-REPEAT"), "url(Images/Back.PNG) no-repeat");
  EXPECT_EQ(LowerCssValue("'Courier New', SERIF"), "'Courier New', serif");
  TStyleList S;
  S.Initialize("Times New Roman", "Courier New", 12, clBlack, clBlue, clPurple, clBlue, true, 1, 5, 10);
  char16_t Ch = ' ';
  std::u16string Text = u"P { Background: URL(Images/Back.PNG) #FFF; LIST-STYLE: url(\"Dots/Red.GIF\") }";
  size_t I = 0;
  ParseStyleSheet(S, Ch, [&]() -> char16_t { return I < Text.size() ? Text[I++] : 0; }, true, "");
  // The selector was written as P, but rules are filed under the lower-case name.
  auto It = S.Rules.find("p");
  ASSERT_NE(It, S.Rules.end());
  EXPECT_EQ(It->second->GetString(BackgroundImage), "url(Images/Back.PNG)");
  EXPECT_EQ(It->second->GetString(ListStyleImage), "url(\"Dots/Red.GIF\")");
  // std::get throws if the property still held text, so this also checks that the shorthand's #FFF
  // was split from the URL and stored as a number.
  EXPECT_EQ(std::get<int32_t>(It->second->Props[BackgroundColor]), TColor(0xFFFFFF));
}

TEST(HtmlStyleSheet, ShorthandsMediaBlocksAndSelectorLists) {
  auto P = LoadHtml(
      "<style>/* c */ h1, p.x { margin: 3px 7px; font: italic bold 20px/30px Arial }"
      "@media print { p { color: red } } @media screen { p { color: blue } } @import url(a.css);"
      "</style><p class=x>X");
  const TStyleList& S = P->SectionList().Styles;
  // Both selectors of the list must receive the full set of declarations. Two margin values mean
  // top and bottom, then left and right.
  for (const char* Key : {"h1", "p.x"}) {
    auto It = S.Rules.find(Key);
    ASSERT_NE(It, S.Rules.end()) << Key;
    EXPECT_EQ(It->second->GetString(MarginTop), "3px") << Key;
    EXPECT_EQ(It->second->GetString(MarginLeft), "7px") << Key;
    EXPECT_EQ(It->second->GetString(FontStyle), "italic") << Key;
    EXPECT_EQ(It->second->GetString(LineHeight), "30px") << Key;
    EXPECT_EQ(It->second->GetString(FontFamily), "arial") << Key;
  }
  // The p.x rule sets no colour, so the one from the screen block's plain p rule shows through.
  EXPECT_EQ(RunOf(*P, "X").Color, Blue);
}

// A hover rule that changes only the background, the weight or the decoration of a link
// shows under the pointer as well as one that changes its colour; one that changes nothing
// leaves the link as it is. The link is named as the viewer's pointer finds it and as the
// keyboard's tab stops list it (both the same link).
TEST(HtmlCascade, HoverLooksBesideTheColour) {
  struct TCase {
    const char* Rule;
    bool Changes;
    TColor Shows;  // a colour the hovered link shows, clNone for none in particular
  };
  // The last rule repeats the link's normal colour, so hovering must report no change and leave
  // the pixels alone.
  const TCase Cases[] = {
      {"a:hover { background: #ffff00 }", true, TColor(0x00FFFF)},
      {"a:hover { font-weight: bold }", true, clNone},
      {"a:hover { text-decoration: none }", true, clNone},
      {"a:hover { color: #ff0000 }", true, TColor(0x0000FF)},
      {"a:hover { color: #0000ff }", false, clNone},
  };
  for (const TCase& C : Cases) {
    auto P = LoadHtml(std::string("<style>a { color: #0000ff } ") + C.Rule +
                      "</style><p><a href='#x'>Hovered link text</a></p>");
    // The same width of 400 is used for the stops, the hit test and the bitmap, so that the boxes
    // fit the layout drawn.
    const auto Stops = P->LinkStops(400);
    ASSERT_EQ(Stops.size(), 1u) << C.Rule;
    ASSERT_TRUE(Stops[0].Link) << C.Rule;
    THtmlPane::TLinkInfo Info;
    ASSERT_FALSE(Stops[0].Boxes.empty());
    ASSERT_TRUE(P->LinkInfoAt(400, Stops[0].Boxes[0].Left + 3, Stops[0].Boxes[0].Top + 3, Info)) << C.Rule;
    EXPECT_EQ(Info.Link, Stops[0].Link) << C.Rule;
    // Reads the top left 200 x 60 pixels row by row, so two calls can be compared pixel for pixel.
    auto Pixels = [&] {
      auto B = P->MakeBitmap(0, 400, 400, 60);
      std::vector<TColor> V;
      for (int Y = 0; Y < 60; ++Y)
        for (int X = 0; X < 200; ++X) V.push_back(B->GetPixel(X, Y));
      return V;
    };
    // Must be taken before SetHoverLink, which changes how P draws from then on.
    const std::vector<TColor> Plain = Pixels();
    EXPECT_EQ(P->SetHoverLink(Stops[0].Link.get()), C.Changes) << C.Rule;
    const std::vector<TColor> Hovered = Pixels();
    EXPECT_EQ(Hovered != Plain, C.Changes) << C.Rule;
    if (C.Shows != clNone) {
      EXPECT_NE(std::find(Hovered.begin(), Hovered.end(), C.Shows), Hovered.end()) << C.Rule;
    }
  }
}
