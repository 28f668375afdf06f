// The style sheet as CSS: text, paragraph and list classes, the bullet kinds, and the list
// tags the HTML writer opens with those classes.
#include <gtest/gtest.h>

#include <filesystem>

#include "richtext/model/writers/QLCSSExport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

std::string SheetCSS(const TQLStyle& Sheet, TQLSaveCSSOptions Options) {
  TMemoryStream s;
  QLStyleSaveCSSToStream(Sheet, s, Options);
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.GetSize()));
}

void SetLevel(TQLListLevel& L, TQLListType Type, TQLStyleLength Left, TQLStyleLength First,
              TQLStyleLength Marker) {
  L.ListType = Type;
  L.LeftIndent = Left;
  L.FirstIndent = First;
  L.MarkerIndent = Marker;
}

}  // namespace

TEST(QLCSSExportTest, SheetRules) {
  TQLStyle sheet;
  sheet.TextStyles()[3].Standard = false;  // "Keywords": no name comment
  sheet.TextStyles()[4].HoverColor = 0x0000FF;
  const std::string css = SheetCSS(sheet, {});
  // Style 0 is the body's; the others differ from it only where they must.
  EXPECT_EQ(css.substr(0, css.find("span.qlts1")),
            "/* ========== Text Styles ========== */\r\n"
            "hr { color: #000000}\r\n"
            "body, table, span.qlts0 /* Normal text */\r\n{\r\n"
            " font-size: 10pt;\r\n font-family: 'Arial', 'Helvetica', sans-serif;\r\n"
            " font-style: normal;\r\n font-weight: normal;\r\n color: #000000;\r\n"
            " text-decoration: none;\r\n}\r\n");
  EXPECT_NE(
      css.find("span.qlts1 /* Heading */\r\n{\r\n font-weight: bold;\r\n color: #0000ff;\r\n}"),
      std::string::npos);
  EXPECT_NE(css.find("\r\nspan.qlts3\r\n{"), std::string::npos);
  // Hyperlink styles: the anchor selector, and the hover rule.
  EXPECT_NE(css.find("a.qlts4, span.qlts4 /* Jump 1 */\r\n"), std::string::npos);
  EXPECT_NE(css.find("a.qlts4:hover { color: #ff0000; }\r\n"), std::string::npos) << css;
  EXPECT_NE(
      css.find("/* ========== Para Styles ========== */\r\np,ul,ol /* Paragraph Style */\r\n"),
      std::string::npos);
  EXPECT_NE(css.find(".qlps1 /* Centered */\r\n{\r\n text-align: center;\r\n}\r\n"),
            std::string::npos);
  EXPECT_EQ(css.find("Lists"), std::string::npos);  // no list styles, no list section

  // Without the default text style's rule the paragraph rules stay the same.
  const std::string no0 = SheetCSS(sheet, {qlcssDefault0Style});
  EXPECT_EQ(no0.find("qlts0"), std::string::npos);
  EXPECT_EQ(no0.substr(no0.find("/* ========== Para")), css.substr(css.find("/* ========== Para")));
}

TEST(QLCSSExportTest, EqualListFormatsShareAClass) {
  TQLStyle sheet;
  TQLListInfo& a = sheet.ListStyles().Add();
  SetLevel(a.Levels().Add(), qllstDecimal, 24, -24, 0);
  TQLListInfo& b = sheet.ListStyles().Add();
  SetLevel(b.Levels().Add(), qllstDecimal, 24, -24, 0);
  SetLevel(b.Levels().Add(), qllstBullet, 48, -24, 24);
  const std::string css = SheetCSS(sheet, {});
  const std::string lists = css.substr(css.find("/* ========== Lists"));
  EXPECT_EQ(lists,
            "/* ========== Lists ========== */\r\n"
            ".list0 {text-indent: -24px; margin-left: 24px; list-style-position: outside; "
            "list-style-type: decimal;}\r\n"
            ".list1 {text-indent: -24px; margin-left: 24px; list-style-position: outside; "
            "list-style-type: disc;}\r\n");

  // The open tag finds the same class; without CSS it names the type.
  TQLHTMLListCSSList bullets;
  QLListInfosSaveCSS(sheet.ListStyles(), nullptr, bullets, {}, "", sheet);
  EXPECT_EQ(bullets.Count(), 2);
  TMemoryStream s;
  TQLListLevel& second = b.Levels()[1];
  QLListLevelHTMLOpenTag(second, QLListPrevLeftIndent(b, 1), s, true, sheet, {qlsoXHTML}, &bullets);
  QLListLevelHTMLOpenTag(second, 0, s, true, sheet, {}, &bullets);  // other indents: inline
  b.Levels()[0].ListType = qllstUpperRoman;
  QLListLevelHTMLOpenTag(b.Levels()[0], 0, s, false, sheet, {}, nullptr);
  QLListLevelHTMLCloseTag(b.Levels()[0], s);
  QLListLevelHTMLCloseTag(second, s);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), s.GetSize()),
            "<ul class=\"list1\">"
            "<ul style=\"text-indent: -24px; margin-left: 48px; list-style-position: outside; "
            "list-style-type: disc;\">"
            "<ol type=\"I\"></ol></ul>");

  // Markers as text: a class per distinct marker font; both levels use the default one,
  // and neither reaches past its marker, so there is one class and no widening.
  const std::string asText = SheetCSS(sheet, {qlcssMarkersAsText});
  EXPECT_EQ(asText.substr(asText.find("/* ========== Lists")),
            "/* ========== Lists ========== */\r\n"
            "span.bullet0 {font-size: 8pt; font-family: 'Arial'; color: #000000;}\r\n");
  b.Levels()[1].FirstIndent = 0;  // the text now starts 24 pixels after the marker
  const std::string widened = SheetCSS(sheet, {qlcssMarkersAsText});
  EXPECT_NE(widened.find("span.bullet1 {font-size: 8pt; font-family: 'Arial'; color: #000000; "
                         "display: inline-block; text-indent: 0px; min-width: 24px;}"),
            std::string::npos)
      << widened;
}

TEST(QLCSSExportTest, BulletKinds) {
  struct Case {
    TQLListType Type;
    std::u16string Text;
    const char* Font;
    TQLCSSBulletKind Kind;
  } cases[] = {
      {qllstBullet, u"\u00B7", "Arial", qlcbkDisc},
      {qllstBullet, u"o", "Courier New", qlcbkCircle},
      {qllstBullet, u"\u00B7", "Symbol", qlcbkDisc},
      {qllstBullet, u"\uF0B7", "symbol", qlcbkDisc},
      {qllstBullet, u"\uF06E", "Wingdings", qlcbkSquare},
      {qllstBullet, u"\uF06C", "Wingdings", qlcbkDisc},
      {qllstBullet, u"\uF0A1", "Wingdings", qlcbkCircle},
      {qllstBullet, u"\u00B7", "Wingdings", qlcbkNone},
      {qllstUnicodeBullet, u"\u25A0", "Arial", qlcbkSquare},
      {qllstBullet, u"--", "Arial", qlcbkNone},
      {qllstDecimal, u"o", "Arial", qlcbkNone},
  };
  for (const Case& c : cases) {
    TQLListLevel level;
    level.ListType = c.Type;
    (c.Type == qllstUnicodeBullet ? level.FormatStringW : level.FormatString) = c.Text;
    level.Font().SetName(c.Font);
    EXPECT_EQ(QLListLevelBulletKind(level), c.Kind) << c.Font << " " << int(c.Text[0]);
  }
}

TEST(QLCSSExportTest, LevelCSSForTextVersionAndFiles) {
  TQLStyle sheet;
  sheet.ConvertToTwips();
  TQLListLevel l;
  SetLevel(l, qllstBullet, 720, -360, 360);
  EXPECT_EQ(QLListLevelIndentCSSForTextVersion(l, sheet),
            "text-indent: -18pt; padding-left: 18pt; margin-left: 18pt;");
  SetLevel(l, qllstBullet, 360, 0, 720);
  EXPECT_EQ(QLListLevelIndentCSSForTextVersion(l, sheet), "text-indent: 18pt; margin-left: 18pt;");

  const auto dir = std::filesystem::temp_directory_path() / "ql_css_export_test";
  std::filesystem::create_directories(dir);
  const auto file = dir / "sheet.css";
  EXPECT_TRUE(QLStyleSaveCSS(sheet, file.string(), {}));
  EXPECT_EQ(std::filesystem::file_size(file), SheetCSS(sheet, {}).size());
  // A path below a regular file cannot be created: false, nothing raised.
  EXPECT_FALSE(QLStyleSaveCSS(sheet, (file / "x.css").string(), {}));
  std::filesystem::remove_all(dir);
}
