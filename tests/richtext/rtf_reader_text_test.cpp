// The text the reader reports, converted through the code pages of its fonts, against two
// independent readers: LibreOffice's text export and unrtf. The fixtures are written here:
// Flat ODT documents converted to RTF by LibreOffice, Markdown converted by pandoc, and
// hand-written RTF whose 8-bit runs are checked one by one with iconv.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "richtext/RichTextTestSupport.h"
#include "richtext/model/rtf/RTFReader.h"

using namespace vellumo;
using namespace vellumo::rtf;
namespace fs = std::filesystem;
using namespace vellumo::rtf::testing;

namespace {

int System(const std::string& cmd) { return std::system(cmd.c_str()); }

// The reader's text: runs through their fonts' code pages, a line per paragraph, line break
// and cell. Footnote bodies are left out; with NumberNotes their references show as 1, 2...
std::string ReaderText(const std::string& rtf, bool NumberNotes) {
  TQLRTFReader reader;
  std::string out;
  int notes = 0;
  bool inNote = false;
  auto add = [&](const std::string& utf8, TQLRTFPosition p) {
    if (inNote) return;
    if (p != rtf_ts_ContinuePara) out += "\n";
    out += utf8;
    if (reader.EndingCell()) out += "\n";
  };
  reader.OnNewText = [&](TQLRTFReader& r, const std::string& t, TQLRTFPosition p) {
    add(WideToUtf8(MultiByteToWideWithFallback(r.GetCurrentCodePage(), t)), p);
  };
  reader.OnNewUnicodeText = [&](TQLRTFReader&, const std::u16string& t, TQLRTFPosition p) {
    add(WideToUtf8(t), p);
  };
  reader.OnNote = [&](TQLRTFReader&, TQLRTFNoteEventType k, TQLRTFPosition) {
    if (k == rtf_ne_Start) inNote = true;
    if (k == rtf_ne_End) inNote = false;
    if (k == rtf_ne_Character && !inNote && NumberNotes) out += std::to_string(++notes);
  };
  TMemoryStream stream(std::vector<uint8_t>(rtf.begin(), rtf.end()));
  EXPECT_EQ(reader.ReadFromStream(stream), rtf_ec_OK);
  return out;
}

std::u32string ToU32(const std::string& utf8) {
  std::u16string w = Utf8ToWide(utf8);
  std::u32string out;
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size())
      c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
    out.push_back(c);
  }
  return out;
}

// Whitespace runs (no-break spaces and a byte-order mark included) become one space.
std::u32string Normalize(const std::string& utf8) {
  std::u32string out;
  for (char32_t c : ToU32(utf8)) {
    bool space = c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0xA0 || c == 0xFEFF;
    if (space) {
      if (!out.empty() && out.back() != U' ') out.push_back(U' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == U' ') out.pop_back();
  return out;
}

std::string FromU32(const std::u32string& s) {
  std::u16string w;
  for (char32_t c : s) {
    if (c >= 0x10000) {
      w.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      w.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      w.push_back(static_cast<char16_t>(c));
    }
  }
  return WideToUtf8(w);
}

// unrtf writes Latin-1 and one "?" for every character it cannot write: "?" matches any one
// character. It writes typographic quotes and dashes as their ASCII stand-ins and leaves list
// bullets out; ours are brought to the same form first.
bool MatchesUnrtf(std::u32string ours, const std::u32string& unrtf) {
  std::u32string plain;
  for (char32_t c : ours) {
    if (c == U'\u201C' || c == U'\u201D') c = U'"';
    if (c == U'\u2018' || c == U'\u2019') c = U'\'';
    if (c == U'\u2013' || c == U'\u2014') c = U'-';
    if (c == U'\u2022') continue;
    if (c == U' ' && !plain.empty() && plain.back() == U' ') continue;
    plain.push_back(c);
  }
  ours = plain;
  if (ours.size() != unrtf.size()) return false;
  for (size_t i = 0; i < ours.size(); ++i)
    if (unrtf[i] != U'?' && unrtf[i] != ours[i]) return false;
  return true;
}

std::string UnrtfText(const fs::path& rtf) {
  FILE* p = popen(("unrtf --text '" + rtf.string() + "' 2>/dev/null").c_str(), "r");
  std::string raw;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) raw.append(buf, n);
  pclose(p);
  // Drop its header (the "###" lines up to the dashed line).
  size_t dash = raw.find("-----------------\n");
  if (dash != std::string::npos) raw = raw.substr(dash + 18);
  std::u16string w;
  for (unsigned char c : raw) w.push_back(c);
  return WideToUtf8(w);
}

std::string Iconv(const std::string& bytes, const char* from) {
  fs::path in = fs::temp_directory_path() / ("iconv_in_" + std::to_string(::getpid()));
  WriteFile(in, bytes);
  FILE* p =
      popen(("iconv -f " + std::string(from) + " -t UTF-8 '" + in.string() + "'").c_str(), "r");
  std::string out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  fs::remove(in);
  return out;
}

const char* kFodtHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
    "office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
    "<office:automatic-styles>"
    "<style:style style:name=\"Red\" style:family=\"text\"><style:text-properties "
    "fo:color=\"#ff0000\"/></style:style>"
    "<style:style style:name=\"Big\" style:family=\"text\"><style:text-properties "
    "fo:font-size=\"16pt\" fo:font-weight=\"bold\"/></style:style>"
    "</office:automatic-styles><office:body><office:text>\n";
const char* kFodtTail = "</office:text></office:body></office:document>\n";

class RTFReaderTextTest : public ::testing::Test {
 protected:
  static fs::path Dir;
  static bool Ready;

  static void SetUpTestSuite() {
    if (!HaveTool("soffice") || !HaveTool("unrtf") || !HaveTool("pandoc") || !HaveTool("iconv"))
      return;
    Dir = fs::temp_directory_path() / ("rtf_text_" + std::to_string(::getpid()));
    fs::create_directories(Dir / "txt");
    std::string scripts =
        "<text:p>Café crème à la française, naïve façade, Ærøskøbing.</text:p>"
        "<text:p>Ελληνικά κείμενα. Русский текст. Zażółć gęślą jaźń.</text:p>"
        "<text:p>עברית טקסט. النص العربي.</text:p>"
        "<text:p>中文文本。日本語のテキスト。한국어.</text:p>"
        "<text:p>Red <text:span text:style-name=\"Red\">colour</text:span> and "
        "<text:span text:style-name=\"Big\">big bold</text:span> text.</text:p>"
        "<text:p>A note<text:note text:note-class=\"footnote\"><text:note-citation>1"
        "</text:note-citation><text:note-body><text:p>Footnote body.</text:p></text:note-body>"
        "</text:note> here and a <text:a xlink:href=\"http://example.com/\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\">link</text:a>.</text:p>"
        "<table:table table:name=\"T1\"><table:table-column table:number-columns-repeated=\"2\"/>"
        "<table:table-row><table:table-cell><text:p>Cell A1</text:p></table:table-cell>"
        "<table:table-cell><text:p>Cell B1</text:p></table:table-cell></table:table-row>"
        "<table:table-row><table:table-cell><text:p>Cell A2</text:p></table:table-cell>"
        "<table:table-cell><text:p>Zelle B2 ü</text:p></table:table-cell></table:table-row>"
        "</table:table><text:p>After the table.</text:p>";
    WriteFile(Dir / "scripts.fodt", kFodtHead + scripts + kFodtTail);
    WriteFile(Dir / "symbols.fodt",
              std::string(kFodtHead) + "<text:p>Symbols: • ★ → ∑ ≤ ∞ end.</text:p>" + kFodtTail);
    WriteFile(Dir / "notes.md",
              "# Heading one\n\nSome *emphasis*, **strong** and `code`.\n\n"
              "- first item\n- second item with é\n\n1. one\n2. two\n\n"
              "> A quote with “curly” quotes — and a dash.\n\nΣύνολο and Итог.\n");
    std::string cmd = "cd '" + Dir.string() + "' && soffice -env:UserInstallation=file://" +
                      Dir.string() +
                      "/profile --headless --convert-to rtf scripts.fodt symbols.fodt "
                      ">/dev/null 2>&1 && pandoc -s -t rtf notes.md -o notes.rtf";
    if (System(cmd) != 0) return;
    WriteFile(Dir / "charsets.rtf", HandWritten());
    cmd = "cd '" + Dir.string() + "' && soffice -env:UserInstallation=file://" + Dir.string() +
          "/profile --headless --convert-to 'txt:Text (encoded):UTF8' --outdir txt scripts.rtf "
          "symbols.rtf notes.rtf charsets.rtf >/dev/null 2>&1";
    Ready = System(cmd) == 0 && fs::exists(Dir / "txt" / "charsets.txt");
  }

  static void TearDownTestSuite() {
    if (!Dir.empty()) fs::remove_all(Dir);
  }

  friend class RTFReaderCodePagesTest_EightBitRunsFollowTheirFontsCodePages_Test;

 public:
  static std::string HandWritten() {
    return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}"
           "{\\f1\\fcharset161 Times New Roman Greek;}{\\f2\\fcharset204 Arial Cyr;}"
           "{\\f3\\fcharset238 Arial CE;}{\\f4\\fcharset128 MS Mincho;}"
           "{\\f5\\fcharset134 SimSun;}{\\f6\\fcharset136 MingLiU;}}"
           "\\pard\\f1 \\'c1\\'e8\\'e7\\'ed\\'e1 \\f2 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 "
           "\\f3 \\'8a\\'9a\\'e8\\'f8 \\f4 \\'93\\'fa\\'96\\'7b \\f5 \\'d6\\'d0\\'ce\\'c4 "
           "\\f6 \\'a4\\'a4\\'a4\\'e5\\f0\\par "
           "caf\\'e9 \\u8364? \\uc2\\u20013\\'3f\\'3f end\\par}";
  }
};

fs::path RTFReaderTextTest::Dir;
bool RTFReaderTextTest::Ready = false;

}  // namespace

TEST_F(RTFReaderTextTest, MatchesLibreOfficeAndUnrtf) {
  if (!Ready) GTEST_SKIP() << "soffice, unrtf, pandoc or iconv is missing";
  for (const char* name : {"scripts", "symbols", "notes", "charsets"}) {
    SCOPED_TRACE(name);
    std::string rtf = ReadFile(Dir / (std::string(name) + ".rtf"));
    std::u32string lo = Normalize(ReadFile(Dir / "txt" / (std::string(name) + ".txt")));
    std::u32string ours = Normalize(ReaderText(rtf, true));
    EXPECT_EQ(FromU32(ours), FromU32(lo));
    // unrtf knows no code pages but Latin-1 (charsets) and writes its own stand-ins for
    // symbols.
    if (std::string(name) == "symbols" || std::string(name) == "charsets") continue;
    std::u32string plain = Normalize(ReaderText(rtf, false));
    std::u32string un = Normalize(UnrtfText(Dir / (std::string(name) + ".rtf")));
    EXPECT_TRUE(MatchesUnrtf(plain, un)) << FromU32(plain) << "\n" << FromU32(un);
  }
}

TEST(RTFReaderCodePagesTest, EightBitRunsFollowTheirFontsCodePages) {
  if (!HaveTool("iconv")) GTEST_SKIP() << "iconv is missing";
  struct Case {
    const char* bytes;
    const char* charset;
  } cases[] = {
      {"\xc1\xe8\xe7\xed\xe1", "CP1253"}, {"\xcf\xf0\xe8\xe2\xe5\xf2", "CP1251"},
      {"\x8a\x9a\xe8\xf8", "CP1250"},     {"\x93\xfa\x96\x7b", "CP932"},
      {"\xd6\xd0\xce\xc4", "GBK"},        {"\xa4\xa4\xa4\xe5", "BIG5"},
  };
  std::string expected;
  for (const Case& c : cases) expected += (expected.empty() ? "" : " ") + Iconv(c.bytes, c.charset);
  std::string ours = ReaderText(RTFReaderTextTest::HandWritten(), false);
  EXPECT_EQ(FromU32(Normalize(ours)),
            FromU32(Normalize(expected + "\ncafé € " + Iconv("\xd6\xd0", "GBK") + " end")));
}

// Files written on a Macintosh: the Macintosh Japanese set (78) and a font without a set in a
// file whose code page is the Macintosh Japanese one read Shift-JIS; the Mac Roman set and
// a font without a set in a Mac Roman file read their own letters. A font without a set
// follows \ansicpg (UTF-8 bytes too); one of the Western set stays Windows-1252. A font's own
// code page (\cpg) rules over both; the Macintosh Cyrillic, Central European, Ukrainian and
// Icelandic pages read their own letters; text before any font follows \ansicpg. Each against
// iconv.
TEST(RTFReaderCodePagesTest, MacintoshSetsAndFontCodePages) {
  if (!HaveTool("iconv")) GTEST_SKIP() << "iconv is missing";
  const struct {
    const char* Head;  // the words after \rtf1, before the font table
    const char* Font;  // the font's description in the table
    const char* Bytes;
    const char* Charset;  // iconv's name of the bytes' encoding
  } Cases[] = {
      {"\\mac\\ansicpg10001", "\\fnil\\fcharset78 Osaka", "\x93\xfa\x96\x7b\x8c\xea", "SHIFT_JIS"},
      {"\\mac\\ansicpg10001", "\\fnil Osaka", "\x93\xfa\x96\x7b", "SHIFT_JIS"},
      {"\\mac\\ansicpg10000", "\\froman\\fcharset77 Times", "Caf\x8e cr\x8fme", "MACINTOSH"},
      {"\\mac\\ansicpg10000", "\\froman Times", "Caf\x8e \xd0", "MACINTOSH"},
      {"\\ansi\\ansicpg65001", "\\fswiss Arial", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xd0\x96",
       "UTF-8"},
      {"\\ansi\\ansicpg1251", "\\fswiss Arial", "\xcf\xf0\xe8", "CP1251"},
      {"\\ansi\\ansicpg1251", "\\fswiss\\fcharset0 Arial", "caf\xe9", "CP1252"},
      // A font's own code page rules over its set and the document's page.
      {"\\ansi\\ansicpg1252", "\\fswiss\\fcharset0\\cpg65001 Arial",
       "\xc3\xa9t\xc3\xa9 \xe2\x82\xac", "UTF-8"},
      {"\\ansi\\ansicpg1252", "\\fnil\\cpg1251 Arial", "\xcf\xf0\xe8", "CP1251"},
      {"\\ansi\\ansicpg1251", "\\froman\\fcharset204\\cpg1253 Times", "\xc1\xe8\xe7", "CP1253"},
      {"\\ansi\\ansicpg1252", "\\fnil\\cpg10001 Osaka", "\x93\xfa\x96\x7b", "SHIFT_JIS"},
      {"\\ansi\\ansicpg1252", "\\fnil\\cpg10007 Geneva", "\x8f\xf0\xe8", "MAC-CYRILLIC"},
      // The Macintosh single-byte pages iconv knows: by the document's page and by the set.
      {"\\mac\\ansicpg10007", "\\fnil Geneva", "\x8f\xf0\xe8\xe2\xe5\xf2", "MAC-CYRILLIC"},
      {"\\mac\\ansicpg10000", "\\fnil\\fcharset89 Geneva", "\x8f\xf0\xe8", "MAC-CYRILLIC"},
      {"\\mac\\ansicpg10029", "\\fnil Geneva", "\x84\x88 \x89\x8b", "MAC-CENTRALEUROPE"},
      {"\\mac\\ansicpg10000", "\\fnil\\fcharset88 Geneva", "\x84\x88 \x89\x8b",
       "MAC-CENTRALEUROPE"},
      {"\\mac\\ansicpg10017", "\\fnil Geneva", "\x8f\xf0\xb6", "MAC-UK"},
      {"\\mac\\ansicpg10079", "\\fnil Geneva", "\xdc\xdd\xde", "MAC-IS"},
      // Text before any font is in the document's page.
      {"\\mac\\ansicpg10001", "", "\x93\xfa\x96\x7b", "SHIFT_JIS"},
      {"\\mac\\ansicpg10007", "", "\x8f\xf0\xe8", "MAC-CYRILLIC"},
  };
  for (const auto& C : Cases) {
    std::string Escaped;
    for (unsigned char b : std::string(C.Bytes)) {
      static const char* Hex = "0123456789abcdef";
      if (b < 0x80 && b != '{' && b != '}' && b != '\\')
        Escaped += char(b);
      else
        Escaped += std::string("\\'") + Hex[b >> 4] + Hex[b & 15];
    }
    const std::string Font = C.Font;
    const std::string Rtf = std::string("{\\rtf1") + C.Head +
                            (Font.empty() ? " " : "{\\fonttbl{\\f0" + Font + ";}}\\f0 ") + Escaped +
                            "\\par}";
    EXPECT_EQ(FromU32(Normalize(ReaderText(Rtf, false))),
              FromU32(Normalize(Iconv(C.Bytes, C.Charset))))
        << Rtf;
  }
}
