// RTF files loaded into documents with the program's settings, against independent readers:
// the paragraphs and list labels against LibreOffice's text export and pandoc's plain text,
// and run and paragraph formatting against the automatic styles of LibreOffice's own reading
// of the same file (written back as Flat ODT). The RTF is written here by LibreOffice from
// Flat ODT and by pandoc from Markdown, in one soffice call per step with a private profile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "richtext/RTFLoadDoc.h"
#include "richtext/RichTextTestSupport.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"

using namespace vellumo;
using namespace vellumo::rtf;
using namespace vellumo::rtf::testing;
namespace fs = std::filesystem;

namespace {

using TDoc = TLoadDoc;

// One paragraph rebuilt from the document's flat item list, with the label kept apart from the
// text so that a comparison can use either.
struct TPara {
  std::string Label;  // the list marker's text
  std::string Text;
  // Index into the style sheet's ParaStyles.
  int32_t ParaNo = 0;
  // The style number is an index into TextStyles. Tabs and list markers add no run.
  std::vector<std::pair<std::string, int32_t>> Runs;  // text, text style
};

std::vector<TPara> Paragraphs(TDoc& Doc) {
  std::vector<TPara> out;
  for (int32_t i = 0; i < Doc.ItemCount(); ++i) {
    TCustomQLItemInfo* item = Doc.GetItem(i);
    // The check for an empty list makes back() valid below even if the first item doesn't report a
    // paragraph start.
    if (out.empty() || item->ParaStart(true)) {
      out.emplace_back();
      out.back().ParaNo = item->ParaNo;
    }
    // Markers are tested first so that their text goes to Label and never into Text.
    if (auto* m = dynamic_cast<TQLMarkerItemInfo*>(item)) {
      out.back().Label = WideToUtf8(m->DisplayString);
    } else if (item->StyleNo == qlsTab) {
      // A tab becomes a blank, which Squeeze later merges with its neighbours, so tabs and spaces
      // compare as equal.
      out.back().Text += " ";
    } else if (item->StyleNo >= 0) {
      // Items with a negative style number other than tabs, such as notes, add no text.
      const std::string t = WideToUtf8(Doc.GetItemTextW(i));
      out.back().Text += t;
      out.back().Runs.emplace_back(t, Doc.GetItemStyle(i));
    }
  }
  return out;
}

// Blanks (no-break spaces and a byte-order mark included) become one space; none at the ends.
std::string Squeeze(const std::string& Utf8) {
  // The work is done in UTF-16, where a no-break space or a byte-order mark is a single unit; in
  // UTF-8 each would be a sequence of bytes.
  std::u16string w = Utf8ToWide(Utf8), out;
  for (char16_t c : w) {
    const bool blank =
        c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0 || c == 0xFEFF;
    if (blank) {
      // A blank is dropped while the output is empty or already ends in one, so "  a \t b "
      // becomes "a b".
      if (!out.empty() && out.back() != u' ') out.push_back(u' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == u' ') out.pop_back();
  return WideToUtf8(out);
}

// Splits exported text into squeezed lines without the empty ones, so that blank lines between
// paragraphs, which differ from one exporter to another, don't affect a comparison.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= Text.size()) {
    size_t end = Text.find('\n', start);
    // A last line without a newline ends at the end of the text; start then becomes size + 1 and
    // the loop stops.
    if (end == std::string::npos) end = Text.size();
    std::string line = Squeeze(Text.substr(start, end - start));
    if (!line.empty()) out.push_back(line);
    start = end + 1;
  }
  return out;
}

// Attributes of an XML start tag.
std::map<std::string, std::string> Attributes(const std::string& Tag) {
  std::map<std::string, std::string> out;
  // Matches double-quoted values alone, and leaves entities in them undecoded.
  static const std::regex attr(R"re(([\w:-]+)="([^"]*)")re");
  for (auto it = std::sregex_iterator(Tag.begin(), Tag.end(), attr); it != std::sregex_iterator();
       ++it)
    out[(*it)[1]] = (*it)[2];
  return out;
}

// LibreOffice's automatic styles: name to the attributes of its text and paragraph
// properties together.
std::map<std::string, std::map<std::string, std::string>> AutomaticStyles(const std::string& X) {
  std::map<std::string, std::map<std::string, std::string>> out;
  const size_t begin = X.find("<office:automatic-styles>");
  const size_t end = X.find("</office:automatic-styles>");
  // Without the section the map is empty, and a caller that looks up a style then gets no
  // attributes for it.
  if (begin == std::string::npos || end == std::string::npos) return out;
  size_t p = begin;
  // The bound on p keeps styles that come after the section out of the map.
  while ((p = X.find("<style:style ", p)) != std::string::npos && p < end) {
    const size_t close = X.find("</style:style>", p);
    const size_t tagEnd = X.find('>', p);
    const std::string name = Attributes(X.substr(p, tagEnd - p))["style:name"];
    auto& props = out[name];
    for (const char* kind : {"<style:text-properties ", "<style:paragraph-properties "}) {
      const size_t q = X.find(kind, p);
      // The properties element must start before this style's end tag. Without that check, a style
      // lacking one kind of properties would take them from a later style.
      if (q != std::string::npos && q < close)
        for (auto& [k, v] : Attributes(X.substr(q, X.find('>', q) - q))) props[k] = v;
    }
    // Continues after this style; if its end tag is missing, p moves to the end of the section and
    // the loop finishes.
    p = close == std::string::npos ? end : close;
  }
  return out;
}

// An inch is 1440 twips and a point is 20, so "0.5in", "12.7mm" and "36pt" all give 720. atof
// stops at the unit, and a number without a known unit is returned as it stands.
double Twips(const std::string& Length) {
  const double v = std::atof(Length.c_str());
  if (Length.ends_with("in")) return v * 1440;
  if (Length.ends_with("cm")) return v * 1440 / 2.54;
  if (Length.ends_with("mm")) return v * 144 / 2.54;
  if (Length.ends_with("pt")) return v * 20;
  return v;
}

TColor Colour(const std::string& Hex) {
  // Skips the '#' and swaps red and blue, because TColor keeps red in the low byte: "#c00000"
  // becomes 0x0000C0.
  const unsigned long rgb = std::stoul(Hex.substr(1), nullptr, 16);
  return static_cast<TColor>(((rgb >> 16) & 255) | (rgb & 0xFF00) | ((rgb & 255) << 16));
}

std::string Unescape(std::string S) {
  for (auto [from, to] : {std::pair<const char*, const char*>{"&amp;", "&"},
                          {"&lt;", "<"},
                          {"&gt;", ">"},
                          {"&quot;", "\""},
                          {"&apos;", "'"}}) {
    size_t p;
    while ((p = S.find(from)) != std::string::npos) S.replace(p, std::strlen(from), to);
  }
  return S;
}

// Leaves the office:document element open; each builder below closes it. The svg and xlink
// prefixes are not declared here but on the elements that need them.
const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n";

// Covers bullets, decimal numbers over three nested levels, letters, Roman numerals up to four, a
// list that restarts at 5 and a percent sign as suffix. The expected labels are not written down
// here: the test takes them from LibreOffice's text export, so a new list needs no change to the
// test.
std::string ListsFodt() {
  return std::string(kHead) +
         "<office:automatic-styles>"
         "<text:list-style style:name=\"LDec\"><text:list-level-style-number text:level=\"1\" "
         "style:num-suffix=\".\" style:num-format=\"1\"/><text:list-level-style-number "
         "text:level=\"2\" style:num-suffix=\".\" style:num-format=\"1\" "
         "text:display-levels=\"2\"/><text:list-level-style-number text:level=\"3\" "
         "style:num-format=\"1\" text:display-levels=\"3\"/></text:list-style>"
         "<text:list-style style:name=\"LAlpha\"><text:list-level-style-number text:level=\"1\" "
         "style:num-suffix=\")\" style:num-format=\"a\"/></text:list-style>"
         "<text:list-style style:name=\"LRoman\"><text:list-level-style-number text:level=\"1\" "
         "style:num-suffix=\".\" style:num-format=\"I\"/></text:list-style>"
         "<text:list-style style:name=\"LPct\"><text:list-level-style-number text:level=\"1\" "
         "style:num-suffix=\"%\" style:num-format=\"1\"/></text:list-style>"
         "<text:list-style style:name=\"LBul\"><text:list-level-style-bullet text:level=\"1\" "
         "text:bullet-char=\"\xE2\x80\xA2\"/></text:list-style>"
         "</office:automatic-styles><office:body><office:text>"
         "<text:list text:style-name=\"LBul\"><text:list-item><text:p>Bullet one</text:p>"
         "</text:list-item><text:list-item><text:p>Bullet two</text:p></text:list-item>"
         "</text:list><text:list text:style-name=\"LDec\"><text:list-item><text:p>One</text:p>"
         "</text:list-item><text:list-item><text:p>Two</text:p><text:list><text:list-item>"
         "<text:p>Two one</text:p><text:list><text:list-item><text:p>Deep a</text:p>"
         "</text:list-item><text:list-item><text:p>Deep b</text:p></text:list-item>"
         "<text:list-item><text:p>Deep c</text:p></text:list-item></text:list></text:list-item>"
         "</text:list></text:list-item></text:list>"
         "<text:list text:style-name=\"LAlpha\"><text:list-item><text:p>Alpha</text:p>"
         "</text:list-item><text:list-item><text:p>Beta</text:p></text:list-item></text:list>"
         "<text:list text:style-name=\"LRoman\"><text:list-item><text:p>Rome</text:p>"
         "</text:list-item><text:list-item><text:p>Rome two</text:p></text:list-item>"
         "<text:list-item><text:p>Rome three</text:p></text:list-item><text:list-item>"
         "<text:p>Rome four</text:p></text:list-item></text:list>"
         "<text:list text:style-name=\"LDec\"><text:list-item text:start-value=\"5\">"
         "<text:p>Restart</text:p></text:list-item><text:list-item><text:p>Six</text:p>"
         "</text:list-item></text:list>"
         "<text:list text:style-name=\"LPct\"><text:list-item><text:p>Percent</text:p>"
         "</text:list-item></text:list><text:p>Plain end.</text:p>"
         "</office:text></office:body></office:document>\n";
}

// Five paragraphs and six styled spans, the numbers the formatting test requires at its end.
// Percent, exact and minimum line heights each appear once. The test finds paragraphs and runs by
// their text, so each paragraph's text and each span's text must stay unique in the document.
std::string FormatsFodt() {
  return std::string(kHead) +
         "<office:font-face-decls><style:font-face style:name=\"Liberation Mono\" "
         "svg:font-family=\"'Liberation Mono'\" "
         "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"/>"
         "</office:font-face-decls><office:automatic-styles>"
         "<style:style style:name=\"PC\" style:family=\"paragraph\"><style:paragraph-properties "
         "fo:text-align=\"center\"/></style:style>"
         "<style:style style:name=\"PI\" style:family=\"paragraph\"><style:paragraph-properties "
         "fo:margin-left=\"1in\" fo:margin-right=\"0.5in\" fo:text-indent=\"-0.25in\"/>"
         "</style:style>"
         "<style:style style:name=\"PS\" style:family=\"paragraph\"><style:paragraph-properties "
         "fo:margin-top=\"0.2in\" fo:margin-bottom=\"0.1in\" fo:line-height=\"150%\" "
         "fo:text-align=\"end\"/></style:style>"
         "<style:style style:name=\"PE\" style:family=\"paragraph\"><style:paragraph-properties "
         "fo:line-height=\"0.3in\" fo:text-align=\"justify\"/></style:style>"
         "<style:style style:name=\"PA\" style:family=\"paragraph\"><style:paragraph-properties "
         "style:line-height-at-least=\"0.25in\"/></style:style>"
         "<style:style style:name=\"TB\" style:family=\"text\"><style:text-properties "
         "fo:font-weight=\"bold\"/></style:style>"
         "<style:style style:name=\"TI\" style:family=\"text\"><style:text-properties "
         "fo:font-style=\"italic\"/></style:style>"
         "<style:style style:name=\"TU\" style:family=\"text\"><style:text-properties "
         "style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" "
         "style:text-underline-color=\"font-color\"/></style:style>"
         "<style:style style:name=\"TS\" style:family=\"text\"><style:text-properties "
         "fo:font-size=\"16pt\"/></style:style>"
         "<style:style style:name=\"TR\" style:family=\"text\"><style:text-properties "
         "fo:color=\"#c00000\"/></style:style>"
         "<style:style style:name=\"TF\" style:family=\"text\"><style:text-properties "
         "style:font-name=\"Liberation Mono\"/></style:style>"
         "</office:automatic-styles><office:body><office:text>"
         "<text:p text:style-name=\"PC\">Centred <text:span text:style-name=\"TB\">bold</text:span>"
         " and <text:span text:style-name=\"TI\">italic</text:span> and "
         "<text:span text:style-name=\"TU\">underlined</text:span> text.</text:p>"
         "<text:p text:style-name=\"PI\">Indented with a <text:span text:style-name=\"TS\">big"
         "</text:span> word and a <text:span text:style-name=\"TR\">red</text:span> one.</text:p>"
         "<text:p text:style-name=\"PS\">Spaced and right, in <text:span text:style-name=\"TF\">"
         "mono</text:span>.</text:p>"
         "<text:p text:style-name=\"PE\">Justified with exact line height.</text:p>"
         "<text:p text:style-name=\"PA\">At least a quarter inch.</text:p>"
         "</office:text></office:body></office:document>\n";
}

// Holds two footnotes and an endnote, then links of three sorts (a web address, a relative file
// and a bookmark in the document itself), and last the bookmark that the inner link points to.
std::string FieldsFodt() {
  return std::string(kHead) +
         "<office:body><office:text xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
         "<text:p>First<text:note text:note-class=\"footnote\"><text:note-citation>1"
         "</text:note-citation><text:note-body><text:p>Foot one.</text:p></text:note-body>"
         "</text:note> and second<text:note text:note-class=\"footnote\"><text:note-citation>2"
         "</text:note-citation><text:note-body><text:p>Foot two.</text:p></text:note-body>"
         "</text:note>.</text:p><text:p>An end<text:note text:note-class=\"endnote\">"
         "<text:note-citation>i</text:note-citation><text:note-body><text:p>End one.</text:p>"
         "</text:note-body></text:note>.</text:p>"
         "<text:p>Links: <text:a xlink:type=\"simple\" xlink:href=\"http://example.com/page\">"
         "web</text:a>, <text:a xlink:type=\"simple\" xlink:href=\"other.odt\">file</text:a>, "
         "<text:a xlink:type=\"simple\" xlink:href=\"#Target\">inside</text:a>.</text:p>"
         "<text:p><text:bookmark text:name=\"Target\"/>Target here.</text:p>"
         "</office:text></office:body></office:document>\n";
}

// The conversions are slow, so they run once for the whole suite and the tests share the resulting
// files, which they only read.
class RTFLoadReadersTest : public ::testing::Test {
 protected:
  static fs::path Dir;
  // Stays false if a tool is missing or a conversion fails; the tests then skip rather than fail.
  static bool Ready;

  static void SetUpTestSuite() {
    // Returns before Dir is set, so the teardown has nothing to remove.
    if (!HaveTool("soffice") || !HaveTool("pandoc")) return;
    // The process id keeps test processes that run at the same time out of each other's files.
    Dir = fs::temp_directory_path() / ("rtf_load_" + std::to_string(::getpid()));
    fs::create_directories(Dir / "txt");
    fs::create_directories(Dir / "odt");
    WriteFile(Dir / "lists.fodt", ListsFodt());
    WriteFile(Dir / "formats.fodt", FormatsFodt());
    WriteFile(Dir / "fields.fodt", FieldsFodt());
    // Markdown adds what the other inputs lack: a heading, inline code and a non-ASCII letter, in
    // RTF written by pandoc instead of LibreOffice.
    WriteFile(Dir / "notes.md",
              "# Heading\n\nSome *emphasis*, **strong** and `code`.\n\n"
              "- first item\n- second item with \xC3\xA9\n\n1. one\n2. two\n\nThe end.\n");
    const std::string lo =
        "soffice -env:UserInstallation=file://" + Dir.string() + "/profile --headless ";
    // The steps depend on each other: the RTF files must exist before the text, Flat ODT and HTML
    // versions are made from them. The && chain stops at the first failure and passes its status
    // on. The cd matters because the file names and output folders are relative.
    std::string cmd = "cd '" + Dir.string() + "' && " + lo +
                      "--convert-to rtf lists.fodt formats.fodt fields.fodt >/dev/null 2>&1 && "
                      "pandoc -s -t rtf notes.md -o notes.rtf && " +
                      lo +
                      "--convert-to 'txt:Text (encoded):UTF8' --outdir txt lists.rtf formats.rtf "
                      "notes.rtf >/dev/null 2>&1 && " +
                      lo + "--convert-to fodt --outdir odt formats.rtf >/dev/null 2>&1 && " + lo +
                      "--convert-to html --outdir html fields.rtf >/dev/null 2>&1";
    // A zero status alone doesn't prove that a file was written, so the results of the last two
    // conversions are looked for as well.
    Ready = std::system(cmd.c_str()) == 0 && fs::exists(Dir / "odt" / "formats.fodt") &&
            fs::exists(Dir / "html" / "fields.html");
  }
  static void TearDownTestSuite() {
    if (!Dir.empty()) fs::remove_all(Dir);
  }
};

fs::path RTFLoadReadersTest::Dir;
bool RTFLoadReadersTest::Ready = false;

}  // namespace

TEST_F(RTFLoadReadersTest, ParagraphsAndLabelsMatchLibreOfficeAndPandoc) {
  if (!Ready) GTEST_SKIP() << "soffice or pandoc is missing";
  // The formats are listed one to a line. The name is matched with its line ends so that a longer
  // name containing "rtf" doesn't count; the second test covers it as the very first line, where
  // no newline comes before it.
  const bool pandocReadsRtf =
      Shell("pandoc --list-input-formats").find("\nrtf\n") != std::string::npos ||
      Shell("pandoc --list-input-formats").rfind("rtf\n", 0) == 0;
  if (!pandocReadsRtf) std::cout << "pandoc reads no RTF here: that comparison is skipped\n";
  for (const char* name : {"lists", "formats", "notes"}) {
    SCOPED_TRACE(name);
    TDoc doc;
    ASSERT_EQ(doc.LoadRTF((Dir / (std::string(name) + ".rtf")).string()), rtf_ec_OK);
    // The first list holds label and text for LibreOffice, the second the text alone for pandoc.
    std::vector<std::string> ours, oursText;
    for (const TPara& p : Paragraphs(doc)) {
      // Label and text are joined by one blank, as in "2.1. Two one". Without a label the leading
      // blank is squeezed away.
      const std::string line = Squeeze(p.Label + " " + p.Text);
      // Empty paragraphs are left out because Lines drops empty lines on the other side.
      if (!line.empty()) ours.push_back(line);
      if (!Squeeze(p.Text).empty()) oursText.push_back(Squeeze(p.Text));
    }
    EXPECT_EQ(ours, Lines(ReadFile(Dir / "txt" / (std::string(name) + ".txt"))));
    if (!pandocReadsRtf) continue;
    // pandoc numbers lists in its own way, and reads a list label written as text as a list:
    // labels at the start of a paragraph are left out on both sides.
    static const std::regex label("^(-|\xE2\x80\xA2|[0-9A-Za-z]+[.)])\\s+");
    // The pattern is anchored at the start, so one label at most is removed: "2. two" becomes
    // "two".
    auto unlabelled = [&](const std::vector<std::string>& In) {
      std::vector<std::string> out;
      for (const std::string& line : In) out.push_back(std::regex_replace(line, label, ""));
      return out;
    };
    // Without wrapping, pandoc puts each paragraph on one line, so that one entry from Lines
    // matches one paragraph.
    const std::string plain =
        Shell("pandoc -f rtf -t plain --wrap=none '" + (Dir / name).string() + ".rtf'");
    EXPECT_EQ(unlabelled(oursText), unlabelled(Lines(plain)));
  }
}

TEST_F(RTFLoadReadersTest, FormattingMatchesLibreOfficesReading) {
  if (!Ready) GTEST_SKIP() << "soffice or pandoc is missing";
  TDoc doc;
  ASSERT_EQ(doc.LoadRTF((Dir / "formats.rtf").string()), rtf_ec_OK);
  const std::vector<TPara> paras = Paragraphs(doc);
  const std::string xml = ReadFile(Dir / "odt" / "formats.fodt");
  auto styles = AutomaticStyles(xml);
  const TQLStyle& sheet = doc.Style;
  // Counted so that the test can't pass merely because the patterns found nothing in the XML.
  int checkedRuns = 0, checkedParas = 0;
  // Paragraphs: alignment, indents, spacing and line spacing, within a pixel (15 twips).
  static const std::regex para(R"re(<text:p text:style-name="([^"]+)"[^>]*>([\s\S]*?)</text:p>)re");
  static const std::regex tags("<[^>]*>");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), para); it != std::sregex_iterator();
       ++it) {
    // Tags go before entities are decoded; otherwise a decoded "<" in the text could be taken for
    // the start of a tag.
    const std::string text = Squeeze(Unescape(std::regex_replace((*it)[2].str(), tags, "")));
    auto& props = styles[(*it)[1]];
    const TPara* ours = nullptr;
    // Paragraphs are paired by their text and not by position; if two had the same text, the last
    // would be used.
    for (const TPara& p : paras)
      if (Squeeze(p.Text) == text) ours = &p;
    ASSERT_NE(ours, nullptr) << text;
    SCOPED_TRACE(text);
    const TParaInfo& ps = sheet.ParaStyles()[ours->ParaNo];
    // ODF's start and end are taken as left and right, which holds for left-to-right text. A value
    // not listed makes at() throw, which fails the test.
    const std::map<std::string, TQLAlignment> aligns = {
        {"start", qlaLeft}, {"left", qlaLeft},   {"center", qlaCenter},
        {"end", qlaRight},  {"right", qlaRight}, {"justify", qlaJustify}};
    // The alignment is compared only where LibreOffice states one.
    if (props.count("fo:text-align")) { EXPECT_EQ(ps.Alignment, aligns.at(props["fo:text-align"])); }
    // An attribute that LibreOffice leaves out counts as 0, so an indent or spacing that we
    // invented is caught too. GetAsTwips brings the document's own units to twips before the
    // comparison.
    auto near = [&](const char* attr, int32_t ourUnits) {
      const double lo = props.count(attr) ? Twips(props[attr]) : 0;
      EXPECT_LE(std::abs(sheet.GetAsTwips(ourUnits) - lo), 15) << attr;
    };
    near("fo:margin-left", ps.LeftIndent);
    near("fo:margin-right", ps.RightIndent);
    // The first-line indent is relative to the left indent and may be negative: the -0.25in of
    // style PI is -360 twips.
    near("fo:text-indent", ps.FirstIndent);
    near("fo:margin-top", ps.GetSpaceBefore());
    near("fo:margin-bottom", ps.GetSpaceAfter());
    // A missing attribute reads as an empty string, which leads past the first two branches to the
    // minimum height.
    const std::string lh = props["fo:line-height"];
    if (lh.ends_with("%")) {
      EXPECT_EQ(ps.LineSpacingType, qllsPercent);
      // atoi stops at the percent sign, so "150%" gives 150.
      EXPECT_EQ(ps.LineSpacing, std::atoi(lh.c_str()));
    } else if (!lh.empty()) {
      EXPECT_EQ(ps.LineSpacingType, qllsLineHeightExact);
      // An exact height is a length, compared with the same tolerance as the indents: 0.3in is 432
      // twips.
      EXPECT_LE(std::abs(sheet.GetAsTwips(ps.LineSpacing) - Twips(lh)), 15);
    } else if (props.count("style:line-height-at-least")) {
      EXPECT_EQ(ps.LineSpacingType, qllsLineHeightAtLeast);
      EXPECT_LE(
          std::abs(sheet.GetAsTwips(ps.LineSpacing) - Twips(props["style:line-height-at-least"])),
          15);
    }
    ++checkedParas;
  }
  // Runs: each span's bold, italic, underline, size, colour and font.
  static const std::regex span(R"re(<text:span text:style-name="([^"]+)">([^<]*)</text:span>)re");
  // The pattern accepts spans without inner tags, so the captured text is the whole span.
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), span); it != std::sregex_iterator();
       ++it) {
    // The text is not squeezed here: a run must match the span exactly, blanks included.
    const std::string text = Unescape((*it)[2]);
    auto& props = styles[(*it)[1]];
    // Stays at -1 if no run has this text; the assertion below then stops the test before the
    // value is used as an index.
    int32_t styleNo = -1;
    for (const TPara& p : paras)
      for (const auto& [t, s] : p.Runs)
        if (t == text) styleNo = s;
    ASSERT_GE(styleNo, 0) << text;
    SCOPED_TRACE(text);
    // Inside this loop fs is the font record and hides the filesystem alias of the same name.
    const TFontInfo& fs = sheet.TextStyles()[styleNo];
    // An absent attribute reads as an empty string and so means not bold, which also catches
    // formatting that spilled over from a neighbouring run.
    EXPECT_EQ((fs.Style & fsBold) != 0, props["fo:font-weight"] == "bold");
    EXPECT_EQ((fs.Style & fsItalic) != 0, props["fo:font-style"] == "italic");
    // The count is needed here because an absent attribute, read as an empty string, would differ
    // from "none" and pass for an underline.
    EXPECT_EQ((fs.Style & fsUnderline) != 0, props.count("style:text-underline-style") &&
                                                 props["style:text-underline-style"] != "none");
    if (props.count("fo:font-size")) {
      // SizeDouble is in half-points, which are 10 twips each: 16pt is 320 twips and gives 32.
      EXPECT_EQ(fs.SizeDouble, std::lround(Twips(props["fo:font-size"]) / 10));
    }
    if (props.count("fo:color")) { EXPECT_EQ(fs.Color, Colour(props["fo:color"])); }
    if (props.count("style:font-name")) {
      EXPECT_EQ(WideToUtf8(fs.FontName), props["style:font-name"]);
    }
    ++checkedRuns;
  }
  // The source document has five paragraphs and six spans, so fewer checks would mean that some
  // were not found.
  EXPECT_GE(checkedParas, 5);
  EXPECT_GE(checkedRuns, 6);
}

TEST_F(RTFLoadReadersTest, NotesLinksAndBookmarksMatchLibreOfficesHtml) {
  if (!Ready || !HaveTool("xmllint")) GTEST_SKIP() << "soffice or xmllint is missing";
  TDoc doc;
  ASSERT_EQ(doc.LoadRTF((Dir / "fields.rtf").string()), rtf_ec_OK);
  std::vector<std::string> foot, end, links, marks;
  for (int32_t i = 0; i < doc.ItemCount(); ++i) {
    TCustomQLItemInfo* item = doc.GetItem(i);
    // The class check comes first, so a note is never counted as a link even if it has a tag.
    // StyleNo separates endnotes from footnotes, and Text is the number shown in the body, which
    // is what the HTML has in its sup element.
    if (auto* n = dynamic_cast<TCustomQLNoteItemInfo*>(item)) {
      (n->StyleNo == qlsEndnote ? end : foot).push_back(WideToUtf8(n->Text));
      // The note's own text lives in a document inside the item, which must have been filled.
      EXPECT_FALSE(n->Document->ItemCount() == 0);
    } else if (!item->Tag.empty()) {
      // The tag of an item that isn't a note is taken as its link target, in document order.
      links.push_back(WideToUtf8(item->Tag));
    }
    // Not part of the chain above, because a bookmark can sit on an item of whatever kind.
    if (item->Checkpoint) marks.push_back(WideToUtf8(item->Checkpoint->Name));
  }
  const std::string html = (Dir / "html" / "fields.html").string();
  auto xpath = [&](const std::string& Path) {
    // The path is put in single quotes for the shell, so an expression must use double quotes
    // inside. Lines then gives one entry for each line that xmllint prints.
    return Lines(Shell("xmllint --html --xpath '" + Path + "' '" + html + "' 2>/dev/null"));
  };
  // The lists are compared whole, so number, order and text of the notes must all agree.
  EXPECT_EQ(foot, xpath("//a[@class=\"sdfootnoteanc\"]/sup/text()"));
  EXPECT_EQ(end, xpath("//a[@class=\"sdendnoteanc\"]/sup/text()"));
  // LibreOffice's HTML writes the file link relative to the HTML file; ours is absolute.
  std::vector<std::string> hrefs;
  // Links to notes carry a class and are left out. xmllint prints an attribute as href="#Target",
  // so the text up to the first quote and the closing quote are cut off.
  for (std::string h : xpath("//a[not(@class) and @href]/@href")) {
    h = h.substr(h.find('"') + 1);
    h.pop_back();
    // No colon means no scheme, so this is a file path, while '#' marks a target inside the
    // document. The path is resolved from the html folder, where "../other.odt" becomes other.odt
    // in Dir.
    if (h.find(':') == std::string::npos && h[0] != '#')
      h = "file://" + (Dir / "html" / h).lexically_normal().string();
    hrefs.push_back(h);
  }
  EXPECT_EQ(links, hrefs);
  std::vector<std::string> names;
  // Anchors with a name and no class are the bookmarks; the quotes are cut off as for the links.
  for (std::string n : xpath("//a[not(@class) and @name]/@name")) {
    n = n.substr(n.find('"') + 1);
    n.pop_back();
    names.push_back(n);
  }
  EXPECT_EQ(marks, names);
}
