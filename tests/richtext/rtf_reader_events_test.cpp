// The reader's events on hand-written inputs: one row per edge case of the tokenizer, the
// group stack and the destinations, each with the whole event log it must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/RTFEventLog.h"

using namespace vellumo;
using namespace vellumo::rtf;
using vellumo::rtf::testing::TRTFEventLog;

namespace {

// Runs one input through a new reader and log, so no state passes between rows. The result code
// goes on the end of the log as "=> n", which lets one string comparison cover the events, their
// order and the outcome. A null headers leaves the log's own SupportHeaders setting alone.
std::string ReadEvents(const std::string& input, bool unicode, bool* headers = nullptr) {
  TQLRTFReader reader;
  TRTFEventLog log;
  if (headers) log.SupportHeaders = *headers;
  log.Attach(reader, unicode);
  // Copies exactly the bytes of the string, without a closing zero, so an input such as "a\\pard"
  // really ends on its last letter.
  TMemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
  TQLRTFErrorCode r = reader.ReadFromStream(stream);
  log.Add("=> " + std::to_string(r));
  return log.Log;
}

}  // namespace

TEST(RTFReaderEventsTest, EdgeCasesOfTheTokenizer) {
  struct Case {
    const char* name;
    std::string input;
    bool unicode;
    // Text is gathered and reported late, so an error can swallow it: "{a" gives code 3 with no
    // "t:a", while in "{a\\b" the control word pushes the "a" out before the same code 3.
    const char* expected;
  } cases[] = {
      {"empty stream", "", false, "m => 0"},
      {"two paragraph marks", "a\\par\\par b", false, "m t:a@P m m t:@P m m t:b@P => 0"},
      {"binary bytes are data", "\\bin3 {}\\", false, "m t:{}\\@P => 0"},
      {"\\bin0 reads nothing", "\\bin0 a", false, "m t:a@P => 0"},
      {"line break inside a hex pair", "\\'e\r\n9", false, "m t:\\xE9@P => 0"},
      {"bad hex digit", "x\\'eg", false, "=> 4"},
      {"parameter too large", "\\fs3000000000 x", false, "m t:x@P fs0 => 0"},
      {"minus without digits", "\\fs-x", false, "m t:x@P => 0"},
      {"\\u with a Unicode handler", "\\uc1\\u8364?", true, "m u:20AC@P => 0"},
      {"\\u without a Unicode handler", "\\uc1\\u8364?", false, "m t:?@P => 0"},
      {"\\uc0 drops nothing", "\\uc0\\u8364?", true, "u:20AC@P m t:?@C => 0"},
      {"a brace resets the count", "{{\\u8364}?}", true, "u:20AC@P m end t:?@C m => 0"},
      {"a paragraph mark is a substitute", "x\\u8364\\par y", true, "t:x@P u:20AC@C m t:y@C => 0"},
      {"Unicode alternative of upr", "{a{\\upr{\\ansi text}{\\*\\ud{\\u8364?}}}b}", true,
       "t:a@P u:20AC@C m end t:b@C m => 0"},
      {"unknown starred destination", "{a{\\*\\unknownword text}b}", false, "m end t:ab@P m => 0"},
      {"unknown word without star", "{a{\\unknownword text}b}", false,
       "t:atext@P m end t:b@C m => 0"},
      {"second headerl skipped", "{{\\headerl H1}{\\headerl H2}x}", false,
       "hf:3+ t:H1@P hf:3- m end t:x@C m => 0"},
      {"text after the outermost group", "{a}b", false, "m end t:a@P m => 0"},
      {"final paragraph", "{a\\par}", false, "m t:a@P m m end m => 0"},
      // Mended: the stream may end inside a control word.
      {"\\pard as the last bytes", "a\\pard", false, "m t:a@P => 0"},
      {"digits as the last bytes", "a\\fs20", false, "t:a@P m => 0"},
      {"letters as the last bytes in a group", "{a\\b", false, "t:a@P m => 3"},
      {"backslash as the last byte", "a\\", false, "=> 7"},
      {"closing brace too many", "}", false, "=> 1"},
      {"unmatched brace", "{a", false, "m => 3"},
  };
  // EXPECT lets the remaining rows run after a failure, and the row name tells which one broke.
  // Two rows worth tracing: \bin3 takes "{", "}" and "\\" as text, so neither the group stack nor
  // the trailing backslash check sees them; 3000000000 exceeds a 32-bit signed integer, and the
  // size comes out as 0 without an error.
  for (const Case& c : cases) EXPECT_EQ(ReadEvents(c.input, c.unicode), c.expected) << c.name;
}

// The input ends on a paragraph mark, so an empty paragraph follows the "a". By default no text
// event reports it, as the "final paragraph" row above shows; with ProcessFinalPar set, an empty
// "t:@P" arrives after "end".
TEST(RTFReaderEventsTest, ProcessFinalParReportsTheLastEmptyParagraph) {
  TQLRTFReader reader;
  TRTFEventLog log;
  // Drops the "m" entries, so the expected string holds only text and the end of the document.
  log.LogMarkers = false;
  log.Attach(reader, false);
  reader.ProcessFinalPar = true;
  std::string input = "{a\\par}";
  TMemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
  EXPECT_EQ(reader.ReadFromStream(stream), rtf_ec_OK);
  EXPECT_EQ(log.Log, "t:a@P end t:@P");
}

// A colour keeps red in its lowest byte, so \red255 gives 0x0000FF. An entry with no components,
// like the one before the first ";", becomes clWindowText. Red 300 is 0x12C and is expected uncut,
// reaching into the green byte.
TEST(RTFReaderEventsTest, ColourTables) {
  struct Case {
    std::string input;
    // No \colortbl leaves the table empty, but an empty \colortbl group still yields one default
    // entry. A closing brace right after ";" adds nothing more.
    std::vector<TColor> colors;
  } cases[] = {
      {"{\\rtf1 x}", {}},
      {"{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}x}", {clWindowText, 0x0000FF}},
      // Without its final ";" the last colour stays.
      {"{\\rtf1{\\colortbl;\\red255\\green0\\blue0}x}", {clWindowText, 0x0000FF}},
      {"{\\rtf1{\\colortbl;\\red300;}x}", {clWindowText, 0x00012C}},
      {"{\\rtf1{\\colortbl}x}", {clWindowText}},
  };
  for (const Case& c : cases) {
    TQLRTFReader reader;
    TMemoryStream stream(std::vector<uint8_t>(c.input.begin(), c.input.end()));
    // ASSERT leaves the whole test, so the rows after a failed read do not run.
    ASSERT_EQ(reader.ReadFromStream(stream), rtf_ec_OK) << c.input;
    std::vector<TColor> got;
    for (int i = 0; i < reader.ColorTable().Count(); ++i) got.push_back(reader.ColorTable()[i]);
    EXPECT_EQ(got, c.colors) << c.input;
  }
}

// Text or \pard after the last row closes a table with "tbl:end"; if the document stops there,
// "tbl:forced" follows "end" instead. In the nested row \itap2 opens the inner table, and the
// outer \cell then reports an empty paragraph of its own before "cell".
TEST(RTFReaderEventsTest, Tables) {
  struct Case {
    const char* name;
    std::string input;
    const char* expected;
  } cases[] = {
      {"one row", "{\\trowd\\cellx1000\\cellx2000 \\intbl A\\cell B\\cell\\row\\pard after\\par}",
       "tbl:start t:A@P cell tbl:cell t:B@P cell tbl:cell tbl:row tbl:end t:after@P end => 0"},
      {"nested table",
       "{\\trowd\\cellx5000\\intbl A\\par\\itap2 B\\nestcell{\\*\\nesttableprops\\trowd"
       "\\cellx2000\\nestrow}\\itap1\\cell\\row}",
       "tbl:start t:A@P tbl:start t:B@P cell tbl:cell tbl:row tbl:end t:@P cell tbl:cell tbl:row "
       "end tbl:forced => 0"},
      {"text between the last cell and the row is dropped",
       "{\\trowd\\cellx1000\\intbl A\\cell lost\\row}",
       "tbl:start t:A@P cell tbl:cell tbl:row end tbl:forced => 0"},
  };
  for (const Case& c : cases) {
    TQLRTFReader reader;
    TRTFEventLog log;
    log.LogMarkers = false;
    log.Attach(reader, false);
    std::vector<std::vector<int32_t>> rows;
    // Keeps the handler that Attach installed, so this must come after Attach and before the
    // assignment below. Otherwise the table events would be missing from the log.
    auto onTable = reader.OnTable;
    reader.OnTable = [&](TQLRTFReader& r, TQLRTFTableEventKind k, bool& p) {
      // The log's handler runs first and gets the same p by reference, so whatever it sets there
      // reaches the reader.
      onTable(r, k, p);
      // The cell boundaries are copied during the event, while the reader's state still describes
      // the row that is ending.
      if (k == qlf_tbl_RowEnd) {
        std::vector<int32_t> bounds;
        for (auto& cell : r.RTFState().RowProps().CellProps) bounds.push_back(cell.RightBoundaryTw);
        rows.push_back(bounds);
      }
    };
    TMemoryStream stream(std::vector<uint8_t>(c.input.begin(), c.input.end()));
    TQLRTFErrorCode r = reader.ReadFromStream(stream);
    log.Add("=> " + std::to_string(r));
    EXPECT_EQ(log.Log, c.expected) << c.name;
    // Only this row has its boundaries checked, and it is found by name: renaming it in the table
    // would silently drop the check. The std::string makes == compare characters instead of
    // pointers.
    if (std::string(c.name) == "one row") {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0], (std::vector<int32_t>{1000, 2000}));
    }
  }
}

TEST(RTFReaderEventsTest, FontsStylesAndLists) {
  std::string input =
      "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial Cyr;}{\\f1\\froman Times;}"
      "{\\f2\\fcharset161 Times New Roman Greek;}}"
      "{\\stylesheet{\\s0 Normal;}{\\s1\\sbasedon0\\snext0\\b heading 1;}{\\*\\cs10 \\additive "
      "Default Paragraph Font;}}"
      "{\\*\\listtable{\\list\\listid7{\\listlevel\\levelnfc23\\leveltext\\'01\\u8226 ?;}"
      "{\\listlevel\\levelnfc0\\leveltext\\'02\\'01.;}}}"
      "{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}}"
      "\\pard\\s1\\ls1\\ilvl1 x\\par\\pard\\s3\\ls7 y\\par}";
  TQLRTFReader reader;
  std::vector<std::string> paragraphs;
  bool styleSheetSeen = false;
  // The handler must be present for the sheet to be kept; without it the style checks below would
  // find no entries.
  reader.OnStyleSheet = [&](TQLRTFReader&) { styleSheetSeen = true; };
  reader.OnNewText = [&](TQLRTFReader& r, const std::string& t, TQLRTFPosition) {
    auto& pp = r.RTFState().ParaProps;
    // Written as text/style/override/level. Style and override are positions in their tables, not
    // the numbers in the input: \ls1 gives 0 because it is the first override.
    paragraphs.push_back(t + "/" + std::to_string(pp.StyleSheetIndex) + "/" +
                         std::to_string(pp.ListOverrideIndex) + "/" + std::to_string(pp.ListLevel));
  };
  TMemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
  ASSERT_EQ(reader.ReadFromStream(stream), rtf_ec_OK);
  auto& fonts = reader.FontTable();
  ASSERT_EQ(fonts.Count(), 3);
  // "Arial Cyr" with charset 204 loses its script suffix, as "Times New Roman Greek" with 161 does
  // below.
  EXPECT_EQ(fonts[0].Name, u"Arial");
  EXPECT_EQ(fonts[0].Charset, 204);
  EXPECT_EQ(fonts[0].Family, rtf_ff_Swiss);
  EXPECT_EQ(fonts[1].Name, u"Times");
  // \f1 has no \fcharset, and 1 is the value expected then.
  EXPECT_EQ(fonts[1].Charset, 1);
  EXPECT_EQ(fonts[2].Name, u"Times New Roman");
  EXPECT_TRUE(styleSheetSeen);
  auto& ss = reader.StyleSheet();
  ASSERT_EQ(ss.Count(), 3);
  EXPECT_EQ(ss[0].Name, u"Normal");
  EXPECT_EQ(ss[1].Name, u"heading 1");
  EXPECT_EQ(ss[1].BasedOnIndex, 0);
  EXPECT_EQ(ss[1].NextIndex, 0);
  EXPECT_TRUE(ss[1].CharProps.Style & fsBold);
  EXPECT_EQ(ss[2].StyleType, rtf_sst_Char);
  // \cs10 sits at position 2 but keeps 10 as its number, so the two must not be mixed up.
  EXPECT_EQ(ss[2].Number, 10);
  EXPECT_TRUE(ss[2].Additive);
  ASSERT_EQ(reader.ListTable().Count(), 1);
  TQLRTFList& list = reader.ListTable()[0];
  EXPECT_EQ(list.Id, 7);
  // Checked before GetLevel(3) below, which makes levels that the input does not define.
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetLevel(0)->ListType, rtf_pn_Bullet);
  EXPECT_EQ(list.GetLevel(0)->Text, u"\x01\u2022");
  EXPECT_EQ(list.GetLevel(1)->Text, std::u16string(u"\x02\x01."));
  // Levels beyond the defined ones are made on demand up to the ninth, never further.
  ASSERT_NE(list.GetLevel(3), nullptr);
  // Level 3 lies two steps past the last defined level, which makes 720 twips a step.
  EXPECT_EQ(list.GetLevel(3)->LeftIndentTw, list.GetLevel(1)->LeftIndentTw + 1440);
  // Levels count from 0, so 8 is the last valid index.
  EXPECT_EQ(list.GetLevel(9), nullptr);
  EXPECT_EQ(list.GetLevel(-1), nullptr);
  ASSERT_EQ(reader.ListOverrideTable().Count(), 1);
  EXPECT_EQ(reader.ListOverrideTable()[0].ListIndex, 0);
  // \s3 and \ls7 match no entry and give -1; \pard has also put the list level back to 0.
  EXPECT_EQ(paragraphs, (std::vector<std::string>{"x/1/0/1", "y/-1/-1/0"}));
}

// A style word names a style; it does not format. The text keeps the formatting written
// on its paragraph and run (RTF has the writer repeat a style's formatting there), and
// without a style-sheet handler the sheet is skipped, so the names resolve to no entry.
TEST(RTFReaderEventsTest, StyleWordsDoNotFormat) {
  // The outer group is left open here, and the last brace of each Body closes it.
  const std::string head =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}{\\f1 Arial;}}"
      "{\\stylesheet{\\s0 Normal;}{\\s1\\sb240\\keepn\\qc\\b\\f1\\fs48 Heading 1;}"
      "{\\*\\cs10\\i Emphasis;}}";
  struct TCase {
    const char* Body;
    bool Handler;
    std::vector<std::string> Runs;
  };
  const TCase cases[] = {
      {"\\pard\\s1 Title\\par}", false, {"Title p-1 c-1 fs24 f0 sb0 q0"}},
      {"\\pard\\s1\\b\\fs30 Title\\par}", false, {"Title p-1 c-1 fs30 b f0 sb0 q0"}},
      {"\\pard{\\cs10 y}\\par}", false, {"y p-1 c-1 fs24 f0 sb0 q0"}},
      {"\\pard\\s1 Title\\par}", true, {"Title p1 c-1 fs24 f0 sb0 q0"}},
      {"\\pard{\\cs10 y}\\par}", true, {"y p-1 c2 fs24 f0 sb0 q0"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Body << " " << c.Handler);
    const std::string input = head + c.Body;
    TQLRTFReader reader;
    std::vector<std::string> runs;
    // An empty handler is enough: its presence alone decides whether the sheet is read.
    if (c.Handler) reader.OnStyleSheet = [](TQLRTFReader&) {};
    reader.OnNewText = [&](TQLRTFReader& r, const std::string& t, TQLRTFPosition) {
      // Empty paragraphs also arrive as text events and would add runs that no case lists.
      if (t.empty()) return;
      const auto& cp = r.RTFState().CharProps;
      const auto& pp = r.RTFState().ParaProps;
      std::string s = t + " p" + std::to_string(pp.StyleSheetIndex) + " c" +
                      std::to_string(cp.StyleSheetIndex) + " fs" + std::to_string(cp.SizeDouble);
      if (cp.Style & fsBold) s += " b";
      if (cp.Style & fsItalic) s += " i";
      s += " f" + std::to_string(cp.FontIndex) + " sb" + std::to_string(pp.SpaceBeforeTw) + " q" +
           std::to_string(int(pp.Alignment));
      runs.push_back(s);
    };
    TMemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
    ASSERT_EQ(reader.ReadFromStream(stream), rtf_ec_OK);
    EXPECT_EQ(runs, c.Runs);
    EXPECT_EQ(reader.StyleSheet().Count(), c.Handler ? 3 : 0);
  }
}

TEST(RTFReaderEventsTest, OldStyleNumbering) {
  std::string input =
      "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f2\\ftech Symbol;}}"
      "{\\*\\pnseclvl99\\pnucrm\\pnstart1}{\\*\\pnseclvl3\\pndec\\pnstart2}"
      "{\\pn\\pnlvlbody\\pndec\\pnf2\\pnlvl99\\pnb\\pnuld\\pnstrike0{\\pntxta .}} x\\par}";
  TQLRTFReader reader;
  // These start values differ from the expected ones, so the checks fail if no marker is ever
  // seen.
  int level = -1;
  std::string after;
  int32_t font = -2;
  uint8_t style = 0;
  reader.OnNewText = [&](TQLRTFReader& r, const std::string&, TQLRTFPosition) {
    auto* m = r.RTFState().ParaProps.FindMarkerProps();
    if (!m) return;
    level = m->Level;
    after = m->TextAfter;
    font = m->FontIndex;
    style = m->FontStyle;
  };
  TMemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
  EXPECT_EQ(reader.ReadFromStream(stream), rtf_ec_OK);
  // After \pnlvlbody and \pnlvl99 the level is 10, so 99 is not stored as it stands.
  EXPECT_EQ(level, 10);
  EXPECT_EQ(after, ".");
  // \pnf2 names font number 2, which is the second entry of the font table, hence index 1.
  EXPECT_EQ(font, 1);
  // Comparing the whole byte also proves that \pnstrike0 left strikeout off.
  EXPECT_EQ(style, fsBold | fsUnderline);
}

// The numbers within each compared list are all different, so a word that wrote to a neighbouring
// field would show up.
TEST(RTFReaderEventsTest, PropertyWordsSetTheirFields) {
  std::string input =
      "{\\rtf1\\paperw11906\\paperh16838\\margl1000\\margr1100\\margt1200\\margb1300"
      "\\pgnstart3\\viewscale150\\facingp\\margmirror\\landscape"
      "\\sectd\\cols2\\pgnx500\\pgny600\\headery700\\footery800\\titlepg"
      "\\pard\\li100\\ri200\\fi-50\\sb10\\sa20\\pagebb\\charscalex80\\expndtw5\\up4\\fs30 x\\par}";
  TQLRTFReader reader;
  std::vector<int32_t> seen;
  bool flags[2] = {};
  // Character, paragraph and section values are copied while the text is reported, since they
  // belong to the state in force at that point. Document values are read from the reader after the
  // run.
  reader.OnNewText = [&](TQLRTFReader& r, const std::string&, TQLRTFPosition) {
    const TQLRTFReaderState& s = r.RTFState();
    seen = {s.CharProps.CharScaleX,    s.CharProps.CharSpacingTw, s.CharProps.VShiftPt,
            s.CharProps.SizeDouble,    s.ParaProps.LeftIndentTw,  s.ParaProps.RightIndentTw,
            s.ParaProps.FirstIndentTw, s.ParaProps.SpaceBeforeTw, s.ParaProps.SpaceAfterTw,
            s.SectProps.ColumnCount,   s.SectProps.PageNumberXTw, s.SectProps.PageNumberYTw,
            s.SectProps.HeaderYTw,     s.SectProps.FooterYTw};
    flags[0] = s.ParaProps.PageBreakBefore;
    flags[1] = s.SectProps.HasTitlePage;
  };
  TMemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
  EXPECT_EQ(reader.ReadFromStream(stream), rtf_ec_OK);
  EXPECT_EQ(seen,
            (std::vector<int32_t>{80, 5, 4, 30, 100, 200, -50, 10, 20, 2, 500, 600, 700, 800}));
  EXPECT_TRUE(flags[0]);
  EXPECT_TRUE(flags[1]);
  const TQLRTFDocProperties& d = reader.DocProps();
  EXPECT_EQ((std::vector<int32_t>{d.PaperWidthTw, d.PaperHeightTw, d.LeftMarginTw, d.RightMarginTw,
                                  d.TopMarginTw, d.BottomMarginTw, d.PageNumberStart, d.ViewScale}),
            (std::vector<int32_t>{11906, 16838, 1000, 1100, 1200, 1300, 3, 150}));
  EXPECT_TRUE(d.FacingPages && d.MirrorMargins && d.Landscape);
}
