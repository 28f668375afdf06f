// Markup, URL, symbol-font and item-text routines on tables of cases.
#include <gtest/gtest.h>

#include "platform/rtl/CodePages.h"
#include "richtext/model/routines/QLMarkup.h"
#include "richtext/model/routines/QLSymbols.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLTextStyles.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// Runs the text routines of the export and import code on fixed inputs: escaping, colours and font
// tags, URLs and paths, symbol fonts, and item texts. Many of them work on raw text, a byte string
// holding UTF-16 with the low byte first. This helper makes such strings from literals. Expected
// values are exact, so a changed space or quote fails a test.
std::string Raw(std::u16string S) { return QLUnicodeStringToRaw(S); }

}  // namespace

TEST(QLMarkupTest, Escaping) {
  std::u16string s = u"a&&b";
  // The replacement contains the searched text, so the scan must go on behind what it inserted or
  // it would not end.
  QLReplaceAllW(s, u"&", u"&amp;");
  EXPECT_EQ(s, u"a&amp;&amp;b");
  // In a run of spaces each one but the last becomes &nbsp;, so four give three and a plain space.
  // The flag also converts a space at the very end. A control character such as tab gives "?".
  struct Case {
    std::string in;
    bool lastNbsp;
    std::string out;
  } cases[] = {{"   ", false, "&nbsp;&nbsp; "},
               {"a ", true, "a&nbsp;"},
               {"a ", false, "a "},
               {"<b>&\t", false, "&lt;b&gt;&amp;?"},
               {"x    y", false, "x&nbsp;&nbsp;&nbsp; y"}};
  for (const Case& c : cases) EXPECT_EQ(QLEscapeHTMLTextA(c.in, false, c.lastNbsp), c.out) << c.in;
  // With the second argument true the text is taken as ready HTML and passes unescaped.
  EXPECT_EQ(QLEscapeHTMLTextA("<", true, true), "<");
  EXPECT_EQ(QLEscapeXMLW(u"a\tb\"<"), u"a?b&quot;&lt;");
  EXPECT_EQ(QLEscapeHTMLW(u"\"a  b\""), u"&quot;a&nbsp; b&quot;");
  // U+FDD0 and U+FFFE are Unicode noncharacters and are replaced like control characters.
  EXPECT_EQ(QLReplaceControlCharsW(u"\uFDD0\uFFFE\u00E9"), u"??\u00E9");
  EXPECT_EQ(QLXMLAttrTextToUTF8(u"\u00E9\"&"), "\xC3\xA9&quot;&amp;");
  // The flag decides whether a plus sign stays or becomes %2B; a space becomes %20 either way.
  EXPECT_EQ(QLURLToXMLAttrUTF8(u"a b+c", false), "a%20b%2Bc");
  EXPECT_EQ(QLURLToXMLAttrUTF8(u"a b+c", true), "a%20b+c");
  // The RTF hint stands in double quotes, so quotes inside it turn into apostrophes.
  EXPECT_EQ(QLFormatHintAttribute(qlsfRTF, u"He said \"hi\""), u"\\o \"He said 'hi'\"");
  EXPECT_EQ(QLFormatHintAttribute(qlsfHTML, u"a<b"), u"title=\"a&lt;b\"");
  EXPECT_EQ(QLFormatHintAttribute(qlsfDocX, u""), u"");
  EXPECT_EQ(QLMakeIdentifier(u"a b-\u00E9"), u"a_b_\u00E9");
  std::string list = "a";
  // Adding an empty string must not leave a trailing separator.
  QLAppendWithSpaceA(list, "");
  QLAppendWithSpaceA(list, "b");
  EXPECT_EQ(list, "a b");
  // A value that already has quotes does not get a second pair.
  EXPECT_EQ(QLHTMLQuoteAttr("\"x\"", {qlsoXHTML}), "\"x\"");
  EXPECT_EQ(QLHTMLQuoteAttr("x", {qlsoXHTML}), "\"x\"");
  EXPECT_EQ(QLXHTMLBoolAttr("checked", {}), "checked");
}

TEST(QLMarkupTest, ColoursNumbersAndFonts) {
  EXPECT_EQ(QLColorToOOXML(clRed, true), "FF0000");
  // The window text colour is written as "auto" if the flag allows it, otherwise as the actual
  // colour, black here.
  EXPECT_EQ(QLColorToOOXML(clWindowText, true), "auto");
  EXPECT_EQ(QLColorToOOXML(clWindowText, false), "000000");
  EXPECT_EQ(QLColorToHTMLA(RGB(0x12, 0xAB, 0x03), true), "\"#12ab03\"");
  EXPECT_EQ(QLColorToHTMLA(clNone, true), "");
  EXPECT_EQ(QLColorToCSS(clNone), "transparent");
  // Opacity runs to 100000 for fully opaque, so 50000 gives 0.5. At full opacity the shorter hex
  // form is used.
  EXPECT_EQ(QLColorToCSSRGBA(clRed, 50000), "rgba(255,0,0,0.5)");
  EXPECT_EQ(QLColorToCSSWithOpacity(clRed, 100000), "#ff0000");
  struct Fraction {
    double x;
    const char* text;
  } fractions[] = {{0.5, "0.5"}, {0.05, "0.05"}, {0.25, "0.25"}, {3, "3"}, {1.999, "2"}};
  // Trailing zeros and a bare decimal point are dropped, so 1.999 rounds to "2" and not "2.00".
  for (const Fraction& f : fractions) EXPECT_EQ(QLFormatFraction(f.x), f.text) << f.x;
  struct Size {
    int points, html;
  } sizes[] = {{8, 1}, {9, 2}, {12, 3}, {14, 4}, {18, 5}, {24, 6}, {36, 7}};
  for (const Size& s : sizes) EXPECT_EQ(QLGetHTMLFontSize(s.points), s.html) << s.points;
  EXPECT_EQ(QLCharsetToHTMLCharsetName(204), "Windows-1251");
  EXPECT_EQ(QLCharsetToHTMLCharsetName(1), "");

  TFont f;
  f.SetName("Arial");
  f.SetSize(10);
  f.SetColor(clBlack);
  f.SetStyle(0);
  EXPECT_EQ(QLGetFontCSS(f, false), "font-size: 10pt; color: #000000;");
  f.SetStyle(fsBold | fsUnderline | fsStrikeOut);
  // A symbol font name is replaced by families with Unicode coverage, and the match ignores case.
  // Underline and strikeout share one text-decoration, since a second one would override the
  // first.
  f.SetName("wingdings");
  EXPECT_EQ(QLGetFontCSS(f, true),
            "font-weight: bold; font-size: 10pt; font-family: 'Arial Unicode MS', 'Lucida Sans "
            "Unicode', 'Arial'; text-decoration: underline line-through; color: #000000;");

  TFontInfo base, bold;
  bold.Style = fsBold | fsItalic;
  bold.SubSuperScriptType = qlsssSuperScript;
  EXPECT_EQ(QLGetTextStyleFontTagsOpen(bold, base, true, {}), u"<b><i><sup>");
  EXPECT_EQ(QLGetTextStyleFontTagsClose(bold, base, true), u"</sup></i></b>");
  // The tags express the difference from the base. The base is now underlined and the style is
  // not, so the opening part ends the underline and the closing part starts it again. ARIAL
  // differs from the base name just in case, so no face is written.
  base.Style = fsUnderline;
  bold.FontName = u"ARIAL";
  bold.Color = clRed;
  EXPECT_EQ(QLGetTextStyleFontTagsOpen(bold, base, true, {qlsoXHTML}),
            u"<font color=\"#ff0000\"></u><b><i><sup>");
  EXPECT_EQ(QLGetTextStyleFontTagsClose(bold, base, true), u"</sup></i></b><u></font>");
  // With false the style is written in full, even though it is compared with itself.
  EXPECT_EQ(QLGetTextStyleFontTagsOpen(base, base, false, {qlsoXHTML}),
            u"<font size=\"2\" color=\"#000000\" face=\"Arial\"><u>");

  EXPECT_EQ(QLOOXMLBoolProp("b", false), "<w:b w:val=\"0\"/>");
  EXPECT_EQ(QLOOXMLColorProp("color", clNone), "<w:color w:val=\"auto\"/>");
  // An unknown prefix, here zz, is skipped and the others keep their order.
  EXPECT_EQ(QLGetOOXMLNamespaceURIs({"w", "zz", "r"}),
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"");
}

TEST(QLMarkupTest, UrlsAndPaths) {
  EXPECT_TRUE(QLIsURL(u"HTTP://x"));
  EXPECT_TRUE(QLIsURL(u"www.example.com"));
  EXPECT_FALSE(QLIsURL(u"example.com"));
  // A dot counts only after the @ sign: a.b@c has one before it and fails.
  struct Mail {
    const char16_t* text;
    bool mail;
  } mails[] = {{u"a.b@c", false}, {u"a@b", false}, {u"a@b.c", true}};
  for (const Mail& m : mails) EXPECT_EQ(QLIsEmailAddress(m.text), m.mail);
  // Escapes are joined as UTF-8, so %C3%A9 is one character. An encoded line end stays encoded
  // unless the flag is set, and an incomplete escape is kept as it is.
  struct Decode {
    const char16_t* in;
    bool keep;
    std::u16string out;
  } decodes[] = {{u"a%20b", false, u"a b"},         {u"%C3%A9", false, u"\u00E9"},
                 {u"x%0Dy", false, u"x%0Dy"},       {u"x%0Dy", true, u"x\ry"},
                 {u"a+b", false, u"a b"},           {u"%4", false, u"%4"},
                 {u"%e2%82%ac%", false, u"\u20AC%"}};
  for (const Decode& d : decodes) EXPECT_EQ(QLDecodeURL(d.in, d.keep), d.out);
  EXPECT_EQ(QLEncodeURLChars(u"a b\"%+\u00E9"), u"a%20b%22%25%2B\u00E9");
  EXPECT_EQ(QLFileURLToPath(u"file:///C:/a/b.txt"), u"C:\\a\\b.txt");
  EXPECT_EQ(QLFileURLToPath(u"C:/a"), u"C:/a");
  EXPECT_EQ(QLExtractURLRoot(u"http://host/a/b"), u"http://host");
  // The host ends at the question mark too, so the slash inside the query does not count.
  EXPECT_EQ(QLExtractURLRoot(u"http://host?q/a"), u"http://host");
  // For a network path the server and share together take the place of the drive.
  EXPECT_EQ(QLExtractURLDrive(u"\\\\server\\share\\a.txt"), u"\\\\server\\share");
  EXPECT_EQ(QLExtractURLPath(u"C:\\docs\\a\\index.htm"), u"\\docs\\a\\");
  // Shared leading folders are dropped, and each folder left in the base gives one "../": from
  // /site/a/b/ to /site/c/ that is two. The base's file name does not count. A target on another
  // drive, or with a query, comes back unchanged.
  struct Rel {
    const char16_t *base, *target, *out;
  } rels[] = {{u"C:\\docs\\a\\index.htm", u"C:\\docs\\img\\p.png", u"../img/p.png"},
              {u"C:\\docs\\index.htm", u"C:\\docs\\p.png", u"p.png"},
              {u"C:\\docs\\index.htm", u"D:\\p.png", u"D:\\p.png"},
              {u"/site/a/b/page.htm", u"/site/c/p.png", u"../../c/p.png"},
              {u"C:\\x.htm", u"C:\\y.htm?z", u"C:\\y.htm?z"}};
  for (const Rel& r : rels) EXPECT_EQ(QLMakeRelativePath(r.base, r.target), r.out);
}

TEST(QLMarkupTest, SymbolAndWingdings) {
  // Byte 0x80 has no symbol and vanishes, so three bytes give two characters.
  EXPECT_EQ(QLRawToUnicodeString(QLSymbolBytesToRaw("a\xB7\x80")), u"\u03B1\u2022");
  struct Html {
    uint8_t code;
    const char* html;
  } html[] = {{97, "&alpha;"}, {183, "&#9679;"}, {38, "&"}, {39, "?"}, {130, ""}, {189, "|"}};
  for (const Html& h : html)
    EXPECT_EQ(QLSymbolBytesToHTML(std::string(1, char(h.code)), false, false), h.html)
        << int(h.code);
  EXPECT_EQ(QLWingdingsToUnicode(252), 0x2713);
  EXPECT_EQ(QLWingdingsToUnicode(129), 0x2460);
  EXPECT_EQ(QLWingdingsToUnicode(140), 0x2776);
  // A code without a match falls back to the bullet.
  EXPECT_EQ(QLWingdingsToUnicode(5), 0x2022);
  EXPECT_EQ(QLWingdingsBytesToHTML("\xFC", false, false), "&#10003;");
  EXPECT_EQ(QLSymbolBytesToHTML("a b ", false, true), "&alpha; &beta;&nbsp;");
  // With the second argument true the result is UTF-8 bytes instead of an entity.
  EXPECT_EQ(QLSymbolBytesToHTML("a", true, false), "\xCE\xB1");
  // Symbol characters may sit at U+F000 plus the font's code: U+F061 is code 0x61, the letter a,
  // which shows as alpha.
  EXPECT_EQ(QLRawToUnicodeString(QLSymbolRawToUnicodeRaw(Raw(u"\uF061"))), u"\u03B1");
  EXPECT_EQ(QLSymbolTextToHTML(u"\uF0E5", false, false), "&sum;");
  // Raw text needs two bytes per character, so an odd length throws.
  EXPECT_THROW(QLSymbolRawToHTML("abc", false, false), EQuilletError);
  EXPECT_THROW(QLWingdingsRawToUnicodeRaw("a"), EQuilletError);
}

TEST(QLUniTest, ItemTextsAndConversions) {
  // The length is given because the text contains zero bytes.
  const std::string ab("A\0B\0", 4);
  EXPECT_EQ(QLItemTextLength(ab, true), 2);
  EXPECT_EQ(QLCopyItemText(ab, 2, 1, true), std::string("B\0", 2));
  EXPECT_EQ(QLCopyItemText(ab, 2, 100, true), std::string("B\0", 2));  // cut to the text
  // Positions start at 1. Position 0 with a count of 2 covers 0 and 1, and just position 1 exists.
  EXPECT_EQ(QLCopyItemText("abc", 0, 2, false), "a");
  std::string s = "abcd";
  QLDeleteItemText(s, 2, 2, false);
  EXPECT_EQ(s, "ad");
  QLInsertItemText("XY", s, 2, false);
  EXPECT_EQ(s, "aXYd");
  EXPECT_TRUE(QLIsSpaceAt(std::string(" \0", 2), 1, true));
  // The high byte counts as well: 0x20 with a high byte of 1 is U+0120, not a space.
  EXPECT_FALSE(QLIsSpaceAt(std::string(" \x01", 2), 1, true));

  EXPECT_EQ(QLAnsiToRawUnicode(123456, "\xE9"), Raw(u"\u00E9"));  // unknown page: the system's
  EXPECT_EQ(QLAnsiToRawUnicode(1251, ""), "");
  EXPECT_EQ(QLRawUnicodeToAnsi(1252, Raw(u"\u20AC")), "\x80");
  EXPECT_EQ(QLRawUnicodeToAnsi(1252, Raw(u"\u4E00")), "?");
  EXPECT_THROW(QLRawToUnicodeString("abc"), EQuilletError);
  EXPECT_EQ(QLAnsiToUTF8(1251, "\xC0"), "\xD0\x90");
  // Read as raw text, "ab" is the single character U+6261, which code page 1252 lacks.
  EXPECT_FALSE(QLCanConvertRawUnicodeToAnsi(1252, "ab"));

  struct Detect {
    std::string text;
    TQLUnicodeTestResult result;
  } detects[] = {{"ab", qlutAnsi},
                 {"a", qlutNotUnicode},
                 {std::string("\xFF\xFE\x41\0", 4), qlutUnicode},
                 {"", qlutEmpty},
                 {std::string("abc\0", 4), qlutUnicode}};
  // An odd length rules out UTF-16. With an even length, a byte-order mark or a zero byte speaks
  // for it, and "ab" has neither.
  for (const Detect& d : detects) EXPECT_EQ(QLDetectTextEncoding(d.text), d.result) << d.text;
  EXPECT_EQ(QLDetectFileEncoding("/nonexistent/x"), qlutError);

  // Here the first space of a pair stays plain and the second becomes &nbsp;, the reverse of
  // QLEscapeHTMLTextA.
  EXPECT_EQ(QLRawUnicodeToHTMLEntities(Raw(u"a  b\u00E9\u00A0"), false, false),
            "a &nbsp;b&#233;&nbsp;");
  EXPECT_EQ(QLRawUnicodeToHTMLUTF8(Raw(u"a  <\u00E9 "), false, true), "a &nbsp;&lt;\xC3\xA9&nbsp;");

  std::u16string units = u"ab";
  std::u16string sub = u"abc";
  EXPECT_EQ(QLWideStrPos(units.data(), sub.data(), 2, 3), nullptr);

  TFontInfo style;
  std::string shown;
  int32_t o1 = 1, o2 = 5;
  // The soft hyphen, character 3, is left out of the shown text. Offset 5 lies behind it and moves
  // to 4, while offset 1 lies before it and stays.
  QLGetDisplayedItemText(Raw(u"co\u00ADop"), style, true, false, shown, o1, o2, true, false);
  EXPECT_EQ(shown, Raw(u"coop"));
  EXPECT_EQ(o2, 4);
  EXPECT_EQ(o1, 1);
  style.StyleEx = {qlfsAllCaps};
  // With these flags the soft hyphen is kept, the non-breaking hyphen becomes a plain one, and all
  // caps raises the x.
  QLGetDisplayedItemTextSimple(Raw(u"x\u00AD\u2011"), style, true, true, shown, false, false);
  EXPECT_EQ(shown, Raw(u"X\u00AD-"));
}
