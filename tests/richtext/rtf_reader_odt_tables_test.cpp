// The font and colour tables the reader reports, against LibreOffice's ODT export of the same
// RTF: every font a text run uses (its name cleaned of a charset suffix) is a font face of
// the ODT, every colour a run uses is a colour of the ODT, and every colour of the ODT is in
// the reader's colour table. One file is written by LibreOffice from a Flat ODT, one by hand
// with charset-suffixed font names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/rtl/Classes.h"
#include "platform/rtl/CodePages.h"
#include "richtext/RichTextTestSupport.h"
#include "richtext/model/rtf/RTFReader.h"

using namespace vellumo;
using namespace vellumo::rtf;
using namespace vellumo::rtf::testing;
namespace fs = std::filesystem;

namespace {

// Style A sets a font and a colour, B adds a background, and C sets only a colour, on Cyrillic
// text. The three unequal parts of #123456 would show it if red and blue were swapped.
const char* kFodt = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
<style:font-face style:name="Liberation Serif" svg:font-family="'Liberation Serif'"/>
<style:font-face style:name="DejaVu Sans Mono" svg:font-family="'DejaVu Sans Mono'"/>
<style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'"/>
</office:font-face-decls>
<office:automatic-styles>
<style:style style:name="A" style:family="text"><style:text-properties
 style:font-name="DejaVu Sans Mono" fo:color="#ff0000"/></style:style>
<style:style style:name="B" style:family="text"><style:text-properties
 style:font-name="Liberation Sans" fo:color="#00aa00" fo:background-color="#ffff00"/></style:style>
<style:style style:name="C" style:family="text"><style:text-properties fo:color="#123456"/>
</style:style>
</office:automatic-styles>
<office:body><office:text>
<text:p>Plain <text:span text:style-name="A">mono red</text:span> and
<text:span text:style-name="B">sans green on yellow</text:span> and
<text:span text:style-name="C">Русский текст</text:span>.</text:p>
</office:text></office:body></office:document>
)";

// The empty first entry of the colour table is number 0, the automatic colour, so \cf1 is red and
// \cf2 is blue. Font 0 is the only one without a \fcharset.
const char* kHandWritten =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}"
    "{\\f1\\fcharset161 Times New Roman Greek;}{\\f2\\fcharset204 Arial Cyr;}"
    "{\\f3\\fcharset238 Arial CE;}{\\f4\\fcharset2 Symbol;}}"
    "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
    "\\pard\\f1 \\'c1\\'e8 \\f2\\cf1 \\'cf\\'f0 \\f3\\cf2 \\'8a\\'9a \\f4 \\'b7\\f0\\par}";

// Fonts is a list of pairs because cleaned names can repeat: Arial Cyr and Arial CE both become
// Arial and differ only in their charsets, 204 and 238.
struct TTables {
  std::set<std::string> RunFonts;                  // cleaned names of the fonts runs use
  std::set<TColor> RunColors;                      // colours runs use (automatic ones left out)
  std::set<TColor> TableColors;                    // the colour table, automatic entries left out
  std::vector<std::pair<std::string, int>> Fonts;  // name and charset, in table order
};

// What the runs use is taken during the read, from the character state in force at each text
// event; the two tables are copied after the read, when they have been filled.
TTables ReadTables(const std::string& Rtf) {
  TTables t;
  TQLRTFReader r;
  auto run = [&t](TQLRTFReader& R) {
    const TQLRTFCharProperties& c = R.RTFState().CharProps;
    if (c.FontIndex >= 0 && c.FontIndex < R.FontTable().Count())
      t.RunFonts.insert(WideToUtf8(R.FontTable()[c.FontIndex].Name));
    if (c.Color != clWindowText && c.Color != clNone) t.RunColors.insert(c.Color);
    if (c.BackColor != clNone) t.RunColors.insert(c.BackColor);
  };
  r.OnNewText = [&](TQLRTFReader& R, const std::string& s, TQLRTFPosition) {
    // Runs of nothing but blanks and line ends show no letters, so their font and colours are not
    // held against the ODT.
    if (s.find_first_not_of(" \r\n") != std::string::npos) run(R);
  };
  r.OnNewUnicodeText = [&](TQLRTFReader& R, const std::u16string& s, TQLRTFPosition) {
    if (s.find_first_not_of(u" \r\n") != std::u16string::npos) run(R);
  };
  TMemoryStream m;
  m.WriteString(Rtf);
  // Writing leaves the position at the end of the data, so without this step the reader would find
  // nothing to read.
  m.SetPosition(0);
  EXPECT_EQ(r.ReadFromStream(m), rtf_ec_OK);
  for (int i = 0; i < r.ColorTable().Count(); ++i)
    if (r.ColorTable()[i] != clWindowText) t.TableColors.insert(r.ColorTable()[i]);
  for (int i = 0; i < r.FontTable().Count(); ++i)
    t.Fonts.emplace_back(WideToUtf8(r.FontTable()[i].Name), r.FontTable()[i].Charset);
  return t;
}

// The values of one kind of attribute in the ODT's content.xml and styles.xml.
std::set<std::string> OdtValues(const fs::path& Dir, const std::string& XPath) {
  // xmllint prints each matching attribute as name="value", which the loop below takes apart. Both
  // files are searched, as fonts and styles can stand in either.
  std::string out = Shell("cd '" + Dir.string() + "' && xmllint --xpath \"" + XPath +
                          "\" content.xml styles.xml");
  std::set<std::string> values;
  for (size_t at = out.find("=\""); at != std::string::npos; at = out.find("=\"", at + 2)) {
    size_t end = out.find('"', at + 2);
    std::string v = out.substr(at + 2, end - at - 2);
    // A font family with blanks in its name is in single quotes inside the attribute: 'Liberation
    // Serif' becomes Liberation Serif, the form in which the reader gives names.
    if (!v.empty() && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
    values.insert(v);
  }
  return values;
}

TColor ParseHtmlColor(const std::string& V) {
  unsigned r = 0, g = 0, b = 0;
  // Each %2x takes up to two hexadecimal digits: #00aa00 gives 0, 170 and 0. Parts that cannot be
  // read stay 0, so the caller passes only seven-character values that start with #.
  std::sscanf(V.c_str(), "#%2x%2x%2x", &r, &g, &b);
  return RGB(uint8_t(r), uint8_t(g), uint8_t(b));
}

}  // namespace

TEST(RTFReaderOdtTablesTest, FontsAndColoursMatchLibreOffice) {
  if (!HaveTool("soffice") || !HaveTool("xmllint") || !HaveTool("unzip"))
    GTEST_SKIP() << "soffice, xmllint or unzip is missing";
  const fs::path dir = fs::temp_directory_path() / ("rtf_odt_" + std::to_string(::getpid()));
  fs::create_directories(dir / "odt");
  WriteFile(dir / "written.fodt", kFodt);
  WriteFile(dir / "hand.rtf", kHandWritten);
  // A profile inside the test's own folder keeps LibreOffice apart from the user's settings and
  // from an instance already running.
  const std::string soffice = "cd '" + dir.string() + "' && soffice -env:UserInstallation=file://" +
                              dir.string() + "/profile --headless ";
  Shell(soffice + "--convert-to rtf written.fodt");
  // This must follow the first conversion, which makes written.rtf. The ODT files are thus exports
  // of the same RTF files that the reader gets below.
  Shell(soffice + "--convert-to odt --outdir odt written.rtf hand.rtf");
  ASSERT_TRUE(fs::exists(dir / "odt" / "written.odt") && fs::exists(dir / "odt" / "hand.odt"))
      << "LibreOffice wrote no ODT";

  for (const char* name : {"written", "hand"}) {
    SCOPED_TRACE(name);
    const fs::path unpacked = dir / name;
    fs::create_directories(unpacked);
    Shell("cd '" + unpacked.string() + "' && unzip -o -q ../odt/" + name +
          ".odt content.xml styles.xml");
    const TTables t = ReadTables(ReadFile(dir / (std::string(name) + ".rtf")));
    const std::set<std::string> faces =
        OdtValues(unpacked, "//*[local-name()='font-face']/@*[local-name()='font-family']");
    // Without this check an empty set would pass the loop below with nothing compared.
    ASSERT_FALSE(t.RunFonts.empty());
    for (const std::string& f : t.RunFonts) EXPECT_TRUE(faces.count(f)) << f;

    std::set<TColor> odtColors;
    for (const std::string& v :
         OdtValues(unpacked, "//@*[local-name()='color' or local-name()='background-color']"))
      if (v.size() == 7 && v[0] == '#') odtColors.insert(ParseHtmlColor(v));
    for (TColor c : t.RunColors) EXPECT_TRUE(odtColors.count(c)) << std::hex << c;
    // In this direction the colour table is asked, not the runs, since a colour can be listed
    // without any run using it. Black, which is 0, is left out.
    for (TColor c : odtColors)
      if (c != 0) { EXPECT_TRUE(t.TableColors.count(c)) << std::hex << c; }
  }

  // The hand-written table: suffixes cleaned where they name the font's character set.
  const TTables hand = ReadTables(kHandWritten);
  // In table order, f0 to f4. Font 0 states no \fcharset and is reported with 1; Times New Roman
  // Greek loses its suffix under 161, while Symbol has none to lose.
  const std::vector<std::pair<std::string, int>> fonts = {{"Times New Roman", 1},
                                                          {"Times New Roman", 161},
                                                          {"Arial", 204},
                                                          {"Arial", 238},
                                                          {"Symbol", 2}};
  EXPECT_EQ(hand.Fonts, fonts);
  EXPECT_EQ(hand.TableColors, (std::set<TColor>{clRed, clBlue}));
  fs::remove_all(dir);
}
