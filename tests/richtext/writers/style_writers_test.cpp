// What text and paragraph styles write as RTF control words, CSS declarations and Office
// Open XML elements, and the RTF font and colour tables they number their references by.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "richtext/model/writers/QLRTFDocTables.h"
#include "richtext/model/writers/QLStyleWriters.h"
#include "tests/richtext/RichTextTestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// The writers only know streams, so this runs one on a fresh memory stream and returns exactly the
// bytes it wrote. The size is taken first and the position is then set back to 0, because writing
// leaves it at the end and a read from there would find nothing. A writer that wrote nothing gives
// "" without a read.
std::string Written(const std::function<void(TStream&)>& Write) {
  TMemoryStream s;
  Write(s);
  std::string out(static_cast<size_t>(s.GetSize()), '\0');
  s.SetPosition(0);
  if (!out.empty()) s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  return out;
}

// Inherited true leaves out what a default font would repeat, while false also writes the size.
// The font number is not among the words that come back, so a caller building a whole document
// writes \f itself.
std::string TextRTF(const TCustomQLFontInfo& T, TQLStyle& Sheet, TQLRTFTables& Tables,
                    bool Inherited) {
  return Written([&](TStream& s) { QLTextStyleSaveRTF(T, s, Tables, Sheet, Inherited); });
}

// B is the style already in force, and only differences from it are written. A null B asks for
// every declaration. Jump marks the text as a link.
std::string TextCSS(const TCustomQLFontInfo& T, const TCustomQLFontInfo* B, bool Jump = false) {
  return Written([&](TStream& s) { QLTextStyleSaveCSS(T, s, B, false, true, Jump); });
}

std::string ParaRTF(const TCustomQLParaInfo& P, TQLStyle& Sheet, TQLRTFTables& Tables) {
  return Written([&](TStream& s) { QLParaStyleSaveRTF(P, s, Tables, 0, "", Sheet); });
}

// B works as in TextCSS: declarations are written against it, and null means there is no style to
// compare with.
std::string ParaCSS(const TCustomQLParaInfo& P, const TCustomQLParaInfo* B, TQLStyle& Sheet) {
  return Written([&](TStream& s) { QLParaStyleSaveCSS(P, s, B, false, false, false, Sheet); });
}

}  // namespace

TEST(QLStyleWritersTest, CSSLengthsFollowTheSheetUnit) {
  TQLStyle sheet;
  // A new sheet measures in pixels, so 12 goes out as px. After ConvertToTwips the same call
  // divides by 20 and writes points: 250 / 20 = 12.5 and -370 / 20 = -18.5, with the sign and the
  // fraction kept.
  EXPECT_EQ(QLGetCSSSize(sheet, 12), "12px");
  sheet.ConvertToTwips();
  EXPECT_EQ(QLGetCSSSize(sheet, 240), "12pt");
  EXPECT_EQ(QLGetCSSSize(sheet, 250), "12.5pt");
  EXPECT_EQ(QLGetCSSSize(sheet, -370), "-18.5pt");
}

TEST(QLStyleWritersTest, TextStyleRTF) {
  TQLStyle sheet;
  TQLRTFTables tables;
  TFontInfo plain;
  EXPECT_EQ(TextRTF(plain, sheet, tables, true), "");
  // RTF counts font sizes in half-points, so the default 10 points become \fs20.
  EXPECT_EQ(TextRTF(plain, sheet, tables, false), "\\fs20");

  TFontInfo shifted;
  shifted.SetSize(12);
  shifted.VShift = 33;  // 24 * 33 / 100 = 7.92 half-points
  EXPECT_EQ(TextRTF(shifted, sheet, tables, true), "\\up8\\fs24");
  shifted.VShift = -33;
  EXPECT_EQ(TextRTF(shifted, sheet, tables, true), "\\dn8\\fs24");

  // Every word in its order, with colour numbers from the tables.
  TFontInfo all;
  all.Style = fsBold | fsItalic | fsUnderline | fsStrikeOut;
  all.UnderlineType = qlutDashDotDotted;
  all.UnderlineColor = 0x0000FF;
  all.SubSuperScriptType = qlsssSuperScript;
  all.CharScale = 150;
  all.CharSpacing = 2;  // pixels: 30 twips
  all.StyleEx = {qlfsAllCaps};
  all.BiDiMode = qlbdRightToLeft;
  all.Options = {qlteoHidden};
  all.BackColor = 0x00FF00;
  all.Color = 0xFF0000;
  for (TColor c : {all.UnderlineColor, all.BackColor, all.Color}) tables.AddColor(c);
  EXPECT_EQ(TextRTF(all, sheet, tables, false),
            "\\b\\i\\uldashdd\\ulc1\\strike\\super\\charscalex150\\expndtw30\\caps\\rtlch\\v"
            "\\fs20\\chcbpat2\\cf3");
}

TEST(QLStyleWritersTest, ParagraphStyleRTF) {
  TQLStyle sheet;
  // With the sheet in twips, the unit RTF uses for paragraph measures, the lengths set below reach
  // the output without scaling.
  sheet.ConvertToTwips();
  TQLRTFTables tables;
  TParaInfo& p = sheet.ParaStyles().Add();
  p.LineSpacingType = qllsLineHeightExact;
  p.LineSpacing = 300;
  // RTF marks an exact line height by a negative \sl, and \slmult0 says that the value is not a
  // multiple of single spacing.
  EXPECT_EQ(ParaRTF(p, sheet, tables), "\\sl-300\\slmult0\\fi0\\li0\\ql\\ri0\\sb0\\sa0");
  p.LineSpacingType = qllsPercent;
  p.LineSpacing = 150;
  // Percent spacing is written against a single line of 240: 240 * 150 / 100 = 360, and \slmult1
  // marks it as a multiple.
  EXPECT_EQ(ParaRTF(p, sheet, tables), "\\sl360\\slmult1\\fi0\\li0\\ql\\ri0\\sb0\\sa0");

  // A bordered paragraph: the space before loses the visible top side's offset.
  TParaInfo& b = sheet.ParaStyles().Add();
  b.Border().Style = qlbThickInside;
  b.Border().Color = 0x0000FF;
  b.Border().Width = 20;
  // The four values stand for left, top, right and bottom, so only the top and right sides may
  // appear below, each with its own \brsp offset.
  b.Border().VisibleBorders.SetValues(false, true, true, false);
  b.Border().BorderOffsets().Top = 100;
  b.Border().BorderOffsets().Right = 40;
  // The top offset of 100 is more than these 60 twips, and the result stops at \sb0 instead of
  // going negative. The bottom side is hidden, so the space after keeps its full 80.
  b.SetSpaceBefore(60);
  b.SetSpaceAfter(80);
  b.Alignment = qlaJustify;
  // Outline levels count from 1 here and from 0 in RTF, hence \outlinelevel1.
  b.OutlineLevel = 2;
  b.Tabs().Add().SetPosition(720);
  TQLTabInfo& right = b.Tabs().Add();
  // In RTF the alignment and leader words come before the \tx they belong to, so this tab reads
  // \tqr\tlmdot\tx1440. The first tab is left aligned without a leader and needs only its
  // position.
  right.SetPosition(1440);
  right.Align = qltaRight;
  right.Leader = u"\u00B7";
  tables.AddColor(b.Border().Color);
  // For the same border style the thick and thin lines swap names between the top and the right
  // side, because RTF names them by their order across the border and not by inside and outside.
  // The width of 20 goes out as \brdrw40.
  EXPECT_EQ(ParaRTF(b, sheet, tables),
            "\\fi0\\li0\\tx720\\tqr\\tlmdot\\tx1440\\qj\\ri0\\outlinelevel1\\brdrbtw"
            "\\brdrt\\brsp100\\brdrthtnmg\\brdrcf1\\brdrw40"
            "\\brdrr\\brsp40\\brdrtnthmg\\brdrcf1\\brdrw40\\sb0\\sa80");
}

TEST(QLStyleWritersTest, TextStyleCSS) {
  TFontInfo base;
  TFontInfo same;
  EXPECT_EQ(TextCSS(same, &base), "");
  // Browsers underline links by default, so a link without an underline has to say so even where
  // it equals its base.
  EXPECT_EQ(TextCSS(same, &base, true), " text-decoration: none;");

  TFontInfo half;
  // SizeDouble holds half-points, which lets 21 stand for 10.5 points.
  half.SizeDouble = 21;
  EXPECT_EQ(TextCSS(half, &base), " font-size: 10.5pt;");

  TFontInfo sub;
  // vertical-align moves text without shrinking it, so the writer reduces the size itself: 30
  // points go out as 20.
  sub.SetSize(30);
  sub.SubSuperScriptType = qlsssSubscript;
  EXPECT_EQ(TextCSS(sub, &base), " font-size: 20pt; vertical-align: sub;");

  // Without a base every declaration is written; a coloured dotted underline becomes a
  // bottom border, not a text decoration.
  TFontInfo link;
  link.FontName = u"Courier New";
  link.Style = fsBold | fsUnderline;
  link.UnderlineType = qlutDotted;
  link.UnderlineColor = 0x0000FF;
  // A TColor keeps red in its lowest byte and CSS writes red first, so 0xFF0000 becomes #0000ff
  // and the underline's 0x0000FF becomes #ff0000.
  link.Color = 0xFF0000;
  EXPECT_EQ(TextCSS(link, nullptr),
            " font-size: 10pt; font-family: 'Courier New', 'Courier', monospace; font-style: "
            "normal; font-weight: bold; color: #0000ff; background-color: transparent; "
            "text-decoration: none; border-bottom: dotted 1px #ff0000;");
  // Noto Serif gets no fallback names, unlike Courier New above and Arial below.
  TFontInfo face;
  face.FontName = u"Noto Serif";
  face.StyleEx = {qlfsAllCaps};
  EXPECT_EQ(TextCSS(face, &base), " font-family: 'Noto Serif'; text-transform: uppercase;");
  // The same pair the other way round: what the base switched on has to be cancelled by name, here
  // with text-transform: none, or the text would inherit it.
  EXPECT_EQ(TextCSS(base, &face),
            " font-family: 'Arial', 'Helvetica', sans-serif; "
            "text-transform: none;");
}

TEST(QLStyleWritersTest, ParagraphStyleCSS) {
  TQLStyle sheet;
  TParaInfo& p = sheet.ParaStyles().Add();
  p.LineSpacing = 150;
  // Only a part is searched for, since without a base many other declarations surround it.
  EXPECT_NE(ParaCSS(p, nullptr, sheet).find(" line-height: 1.50;"), std::string::npos);

  // Border and background: padding from the offsets, margins less padding and lines.
  TParaInfo& b = sheet.ParaStyles().Add();
  TParaInfo& base = sheet.ParaStyles()[0];
  b.Border().Style = qlbDouble;
  b.Border().Color = 0x000000;
  // A double border is two lines with a gap between them: 1 + 1 + 1 makes the border-width of 3px.
  b.Border().Width = 1;
  b.Border().InternalWidth = 1;
  b.Border().BorderOffsets().SetAll(2);
  b.Border().VisibleBorders.Left = false;
  b.Background().Color = 0x00FFFF;
  // Border and background each have offsets, and the padding shows the larger for each side: 5
  // against 2 at the top, 2 against 0 elsewhere. The top margin is then 10 - 5 - 3 = 2, while
  // right and bottom would fall below zero and are written as 0px.
  b.Background().BorderOffsets().Top = 5;
  b.LeftIndent = 20;
  b.SetSpaceBefore(10);
  EXPECT_EQ(ParaCSS(b, &base, sheet),
            " border-color: #000000; border-style: double; border-width: 3px; border-left: "
            "none; background: #ffff00; padding: 5px 2px 2px 2px; margin: 2px 0px 0px 15px;");
  // The base's border is cancelled in a style without one.
  EXPECT_EQ(ParaCSS(base, &b, sheet),
            " border: none; background: transparent; padding: 0px 0px 0px 0px; margin: 0px "
            "0px 0px 0px;");
}

TEST(QLStyleWritersTest, OOXMLProperties) {
  TQLStyle sheet;
  TFontInfo t;
  t.Style = fsUnderline;
  t.UnderlineType = qlutDashDotDotted;
  // The set names the properties to write, so the others stay out whatever their values are.
  EXPECT_EQ(QLTextStyleGetOOXML(t, sheet, {qlfiUnderline}), "<w:u w:val=\"dotDotDash\"/>");
  // The sheet still measures in pixels, and one pixel is 15 twips.
  t.CharSpacing = 1;
  EXPECT_EQ(QLTextStyleGetOOXML(t, sheet, {qlfiCharSpacing}), "<w:spacing w:val=\"15\"/>");
  t.FontName = u"A&B";
  t.Style = fsBold;
  t.SetSize(12);
  t.Color = 0x0000FF;
  // A property that is asked for but switched off is written as off, so that it overrides an
  // inherited value: italic gives w:val="0" and underline gives none. With no underline its colour
  // adds nothing. The & in the font name is escaped, as XML requires.
  EXPECT_EQ(QLTextStyleGetOOXML(t, sheet,
                                {qlfiFontName, qlfiBold, qlfiItalic, qlfiUnderline,
                                 qlfiUnderlineColor, qlfiSize, qlfiColor}),
            "<w:rFonts w:ascii=\"A&amp;B\" w:hAnsi=\"A&amp;B\"/><w:b/><w:i w:val=\"0\"/>"
            "<w:u w:val=\"none\"/><w:sz w:val=\"24\"/><w:color w:val=\"FF0000\"/>");

  sheet.ConvertToTwips();
  TParaInfo& p = sheet.ParaStyles().Add();
  p.Alignment = qlaJustify;
  // A negative first indent has its own attribute in Office Open XML, w:hanging, which takes the
  // positive amount.
  p.FirstIndent = -360;
  p.LeftIndent = 720;
  p.LineSpacing = 150;
  p.Border().Style = qlbThickOutside;
  // Border sizes are in eighths of a point. The 20 twips are doubled as in RTF, and 40 twips are 2
  // points, so w:sz is 16.
  p.Border().Width = 20;
  // A hidden side still gets its element, with the value none.
  p.Border().VisibleBorders.Bottom = false;
  p.Tabs().Add().SetPosition(1000);
  TQLTabInfos parent;
  // The parent's tab at 500 is missing from this style, so it must be written as clear, or it
  // would stay in force beside the new one at 1000.
  parent.Add().SetPosition(500);
  EXPECT_EQ(
      QLParaStyleGetOOXML(p, sheet, 0, &parent,
                          {qlpiAlignment, qlpiFirstIndent, qlpiLeftIndent, qlpiLineSpacingType,
                           qlpiBorder_Style, qlpiBorder_Width, qlpiTabs}),
      "<w:jc w:val=\"both\"/><w:ind w:left=\"720\" w:hanging=\"360\"/>"
      "<w:spacing w:lineRule=\"auto\" w:line=\"360\"/><w:pBdr>"
      "<w:top w:val=\"thinThickSmallGap\" w:sz=\"16\"/>"
      "<w:left w:val=\"thinThickSmallGap\" w:sz=\"16\"/>"
      "<w:bottom w:val=\"none\" w:sz=\"16\"/>"
      "<w:right w:val=\"thickThinSmallGap\" w:sz=\"16\"/></w:pBdr>"
      "<w:tabs><w:tab w:val=\"clear\" w:pos=\"500\"/>"
      "<w:tab w:val=\"left\" w:pos=\"1000\"/></w:tabs>");
}

TEST(QLStyleWritersTest, RTFTablesNumberFontsAndColours) {
  TQLRTFTables tables;
  TFontInfo a, b, c;
  b.FontName = u"arial";  // the same font, told apart from nothing but case
  c.FontName = u"Times New Roman";
  c.Charset = 204;
  for (TFontInfo* t : {&a, &b, &c}) tables.AddFontFromStyle(*t);
  EXPECT_EQ(tables.FontCount(), 2);
  EXPECT_EQ(tables.GetFontStyleIndex(b), 0);
  EXPECT_EQ(tables.GetFontStyleIndex(c), 1);
  // The automatic colour takes entry 0, the empty one before the first semicolon of the colour
  // table. The count of 2 below therefore means this entry and one red, however often red was
  // added.
  tables.AddColor(clWindowText);
  tables.AddColor(0x0000FF);
  tables.AddColor(0x0000FF);
  tables.AddColor(clRed);
  EXPECT_EQ(tables.GetColorIndex(clWindowText), 0);
  EXPECT_EQ(tables.GetColorIndex(0x0000FF), 1);
  EXPECT_EQ(tables.ColorCount(), 2);  // clRed is the same RGB
  TMemoryStream s;
  tables.SaveFontTable(s);
  tables.SaveColorTable(s);
  std::string out(static_cast<size_t>(s.GetSize()), '\0');
  s.SetPosition(0);
  s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  EXPECT_EQ(out,
            "{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil\\fcharset204 Times New "
            "Roman;}}\r\n{\\colortbl;\\red255\\green0\\blue0;}\r\n");
}

// A document put together from the tables and the style words reads back in another
// program with its font, colour and formatting.
TEST(QLStyleWritersTest, OutsideReaderSeesTheStyles) {
  if (!rtf::testing::HaveTool("unrtf")) GTEST_SKIP() << "unrtf missing";
  TQLStyle sheet;
  TQLRTFTables tables;
  TFontInfo t;
  t.FontName = u"Courier New";
  t.Style = fsBold | fsItalic;
  t.Color = 0x0000FF;
  // Font and colour are registered first because the header tables are written before the text
  // that refers to them by number.
  tables.AddFontFromStyle(t);
  tables.AddColor(t.Color);
  TParaInfo& p = sheet.ParaStyles().Add();
  p.Alignment = qlaCenter;
  const std::string doc = Written([&](TStream& s) {
    QLStreamWrite(s, std::string("{\\rtf1\\ansi\\deff0"));
    tables.SaveFontTable(s);
    tables.SaveColorTable(s);
    QLStreamWrite(s, std::string("\\pard"));
    QLParaStyleSaveRTF(p, s, tables, 0, "", sheet);
    // \plain resets the character formatting, so the font number has to come after it.
    QLStreamWrite(s, "\\plain\\f" + std::to_string(tables.GetFontStyleIndex(t)));
    QLTextStyleSaveRTF(t, s, tables, sheet, false);
    // The leading space ends the last control word and is not part of the text.
    QLStreamWrite(s, std::string(" Styled words\\par}"));
  });
  const auto file = std::filesystem::temp_directory_path() / "ql_style_writers_test.rtf";
  rtf::testing::WriteFile(file, doc);
  const std::string html = rtf::testing::Shell("unrtf --html " + file.string());
  std::filesystem::remove(file);
  EXPECT_NE(html.find("Styled words"), std::string::npos) << html;
  EXPECT_NE(html.find("<b>"), std::string::npos) << html;
  EXPECT_NE(html.find("<i>"), std::string::npos) << html;
  EXPECT_NE(html.find("Courier New"), std::string::npos) << html;
  EXPECT_NE(html.find("#ff0000"), std::string::npos) << html;
  EXPECT_NE(html.find("center"), std::string::npos) << html;
}
