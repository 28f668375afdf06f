// Hostile input: every read ends with a result code, in bounded time and memory, and nothing
// outside the RTF file's folder is opened.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/codecs/PngImage.h"
#include "richtext/RTFEventLog.h"
#include "richtext/RichTextTestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;
using namespace vellumo::rtf::testing;

namespace {

// Totals gathered by the reader's events over one ReadAll, so a test can judge what a read kept as
// well as its code.
struct TResult {
  TQLRTFErrorCode Code;
  size_t TextBytes = 0;
  int Pictures = 0;
  std::vector<std::string> Links;
  // The highest CurrentNestingLevel() seen at a table event, plus one. It stays 0 when no table
  // event comes, so an upper bound on it also holds for a file without tables.
  int MaxNesting = 0;
  int RowEnds = 0;
};

// The handlers add to the local result by reference, so they are good only for the read made
// inside this function. An empty basePath gives linked pictures no folder to be found in.
TResult ReadAll(const std::string& input, const std::string& basePath = std::string()) {
  TQLRTFReader reader;
  reader.BasePath = basePath;
  TResult res{};
  reader.OnNewText = [&](TQLRTFReader&, const std::string& t, TQLRTFPosition) {
    res.TextBytes += t.size();
  };
  reader.OnNewUnicodeText = [&](TQLRTFReader&, const std::u16string& t, TQLRTFPosition) {
    // Here size() counts UTF-16 units, while the handler above counts bytes. For ASCII text both
    // are the number of characters, which is what the tests with exact totals rely on.
    res.TextBytes += t.size();
  };
  reader.OnNewPicture = [&](TQLRTFReader&, TQLRTFPicture*, std::unique_ptr<TGraphic>&,
                            TQLRTFPosition, const std::string& file, bool& inserted) {
    ++res.Pictures;
    if (!file.empty()) res.Links.push_back(file);
    inserted = true;
  };
  reader.OnStyleSheet = [](TQLRTFReader&) {};
  reader.OnNote = [](TQLRTFReader&, TQLRTFNoteEventType, TQLRTFPosition) {};
  reader.OnTable = [&](TQLRTFReader& r, TQLRTFTableEventKind k, bool&) {
    res.RowEnds += k == qlf_tbl_RowEnd;
    res.MaxNesting = std::max(res.MaxNesting, r.CurrentNestingLevel() + 1);
  };
  reader.OnHeaderFooter = [](TQLRTFReader&, TQLRTFHeaderFooterType, bool, bool& s) { s = true; };
  TMemoryStream stream(std::vector<uint8_t>(input.begin(), input.end()));
  res.Code = reader.ReadFromStream(stream);
  return res;
}

// A 2 by 2 PNG picture, as the bytes of a file.
std::string SmallPng() {
  TBitmap bmp(2, 2, pf24bit);
  for (int y = 0; y < 2; ++y) std::memset(bmp.ScanLine(y), 0x40 * (y + 1), 6);
  TMemoryStream out;
  TPngImage::SaveBitmapToStream(bmp, out);
  return out.DataString();
}

std::string Fixture() { return HostileReaderFixture(); }

}  // namespace

TEST(RTFReaderHostileTest, TheFixtureReadsWhole) {
  TResult r = ReadAll(Fixture());
  EXPECT_EQ(r.Code, rtf_ec_OK);
  EXPECT_EQ(r.Pictures, 2);
  EXPECT_GT(r.TextBytes, 20u);
}

TEST(RTFReaderHostileTest, EveryPrefixEndsWithACode) {
  std::string fixture = Fixture();
  // Steps of 3 start with the empty input and try a third of the cut points. Codes are ruled out
  // instead of one being expected, since the right code depends on where the cut falls.
  for (size_t n = 0; n < fixture.size(); n += 3) {
    TResult r = ReadAll(fixture.substr(0, n));
    // A cut file ends with open groups (or inside a word or picture), never with a crash.
    EXPECT_NE(r.Code, rtf_ec_Exception) << n;
    EXPECT_NE(r.Code, rtf_ec_Assertion) << n;
    EXPECT_NE(r.Code, rtf_ec_BadTable) << n;
  }
}

TEST(RTFReaderHostileTest, RandomByteFlips) {
  std::string fixture = Fixture();
  // The fixed seed makes the same 400 damaged files on each run, so a failing round can be
  // repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 400; ++round) {
    std::string s = fixture;
    int flips = 1 + static_cast<int>(rng() % 8);
    // Positions may repeat and a new byte may equal the old one, so a round changes at most the 1
    // to 8 bytes drawn.
    for (int i = 0; i < flips; ++i) s[rng() % s.size()] = static_cast<char>(rng() % 256);
    TResult r = ReadAll(s);
    EXPECT_NE(r.Code, rtf_ec_Assertion);
    EXPECT_NE(r.Code, rtf_ec_BadTable);
  }
}

TEST(RTFReaderHostileTest, LargeAndDeepInputsAreBounded) {
  auto start = std::chrono::steady_clock::now();
  struct Case {
    const char* name;
    std::string input;
    // The exact code the read must end with. A \bin count beyond the end of the input takes in the
    // closing braces, hence the unmatched brace. Device bitmaps must agree with their numbers: 16
    // rows of 2 bytes need 32 bytes but ffff gives 2, and 64 one-bit pixels need 8 bytes a row but
    // the file says 2. Levels, symbol codes and table numbers out of range are no errors.
    TQLRTFErrorCode code;
  } cases[] = {
      {"a million opening braces", std::string(1000000, '{'), rtf_ec_StackOverflow},
      {"a huge binary run", "{\\rtf1 a\\bin2000000000 xyz}", rtf_ec_UnmatchedBrace},
      {"a huge binary run in a picture", "{\\rtf1{\\pict\\pngblip\\bin2000000000 xyz}}",
       rtf_ec_UnmatchedBrace},
      {"a huge device bitmap",
       "{\\rtf1{\\pict\\wbitmap0\\picw2147483647\\pich2147483647"
       "\\wbmwidthbytes4\\wbmbitspixel1 00000000}}",
       rtf_ec_InvalidPicture},
      {"a device bitmap shorter than it says",
       "{\\rtf1{\\pict\\wbitmap0\\picw16\\pich16\\wbmwidthbytes2\\wbmbitspixel1 ffff}}",
       rtf_ec_InvalidPicture},
      {"row bytes too few for the width",
       "{\\rtf1{\\pict\\wbitmap0\\picw64\\pich1\\wbmwidthbytes2\\wbmbitspixel1 ffff}}",
       rtf_ec_InvalidPicture},
      {"a packed bitmap whose header runs past its data", "{\\rtf1{\\pict\\dibitmap0 ff000000}}",
       rtf_ec_InvalidPicture},
      {"numbering level 99", "{\\rtf1{\\*\\pnseclvl99\\pndec}{\\pn\\pnlvl99\\pndec} x}", rtf_ec_OK},
      {"a SYMBOL field with letters",
       "{\\rtf1{\\field{\\*\\fldinst SYMBOL abc \\\\f \"Symbol\"}{\\fldrslt kept}} after}",
       rtf_ec_OK},
      {"colour and font numbers out of range", "{\\rtf1\\cf99\\f-5\\cs77\\s-1\\ls99 x}", rtf_ec_OK},
  };
  for (const Case& c : cases) {
    TResult r = ReadAll(c.input);
    EXPECT_EQ(r.Code, c.code) << c.name;
  }
  // All of it in well under the time a user would wait for; a real hang would not finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(RTFReaderHostileTest, SymbolFieldWithLettersKeepsTheRest) {
  TResult r = ReadAll("{\\rtf1{\\field{\\*\\fldinst SYMBOL abc}{\\fldrslt kept}} after}");
  EXPECT_EQ(r.Code, rtf_ec_OK);
  // "kept" and " after" make 10 bytes; losing the field's result would leave 6.
  EXPECT_EQ(r.TextBytes, std::string("kept after").size());
}

TEST(RTFReaderHostileTest, TableNestingIsCapped) {
  TResult r = ReadAll("{\\rtf1\\itap100000 x\\par}");
  EXPECT_EQ(r.Code, rtf_ec_OK);
  EXPECT_LE(r.MaxNesting, 65);
}

// Tables nested past the cap join the deepest kept level: their cells' text becomes that
// cell's paragraphs and their rows make no rows, so 10,000 nested tables give 64 rows.
TEST(RTFReaderHostileTest, TablesNestedPastTheCapJoinTheDeepestLevel) {
  for (int Levels : {64, 65, 10000}) {
    std::string S = "{\\rtf1 ";
    // The deepest level comes first because a nested table must be written before the cell around
    // it ends. Two levels give w2, \nestcell and \nestrow, then w1, \cell and \row.
    for (int l = Levels; l >= 1; --l) {
      const std::string L = std::to_string(l);
      S += "\\pard\\intbl\\itap" + L + " w" + L + (l == 1 ? "\\cell " : "\\nestcell ");
      S += l == 1 ? "\\trowd\\cellx5000\\row " : "{\\*\\nesttableprops\\trowd\\cellx5000\\nestrow}";
    }
    TResult r = ReadAll(S + "\\pard after\\par}");
    EXPECT_EQ(r.Code, rtf_ec_OK) << Levels;
    EXPECT_EQ(r.RowEnds, 64) << Levels;
    EXPECT_EQ(r.MaxNesting, 65) << Levels;
    // Every level's word is kept ("w" and its digits, "after").
    size_t Words = 5;
    // Each word is one letter and the digits of its level: for 64 levels, 9 words of 2 bytes and
    // 55 of 3 give 183, and "after" makes it 188.
    for (int l = 1; l <= Levels; ++l) Words += 1 + std::to_string(l).size();
    EXPECT_EQ(r.TextBytes, Words) << Levels;
  }
}

TEST(RTFReaderHostileTest, LinkedPicturesStayInTheFolder) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("rtf_links_" + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "sub" / "x.png", std::ios::binary) << SmallPng();
  std::ofstream(dir / "in.png", std::ios::binary) << SmallPng();
  // The link's own path lies inside the folder and only its target is outside, so a check of the
  // path text alone would let it through.
  fs::create_symlink("/etc/hosts", dir / "escape.png");
  std::string base = dir.string() + "/";
  // The path goes into the RTF as it stands, so a backslash must come already escaped:
  // sub\\\\x.png in the C++ source is sub\\x.png in the RTF and means sub\x.png.
  auto field = [](const std::string& path) {
    return "{\\rtf1{\\field{\\*\\fldinst INCLUDEPICTURE \"" + path +
           "\" \\\\* MERGEFORMAT}{\\fldrslt r}}}";
  };
  struct Case {
    std::string path;
    bool opened;
  } cases[] = {
      {"/etc/passwd", false},
      {"../../x.png", false},
      {"\\\\\\\\host\\\\share\\\\x.png", false},
      {"//host/share/x.png", false},
      {"file:///etc/hosts", false},
      {"C:\\\\pictures\\\\x.png", false},
      {"http://example.com/x.png", false},
      {"sub/../../x.png", false},
      {"escape.png", false},
      {"in.png", true},
      {"sub\\\\x.png", true},
      {"sub/x.png", true},
      {"./sub/../in.png", true},
      {"file://" + base + "in.png", true},
  };
  for (const Case& c : cases) {
    TResult r = ReadAll(field(c.path), base);
    // A refused link is no error: the read still ends with OK and just reports no file.
    EXPECT_EQ(r.Code, rtf_ec_OK) << c.path;
    EXPECT_EQ(r.Links.size(), c.opened ? 1u : 0u) << c.path;
    for (const std::string& l : r.Links)
      EXPECT_EQ(l.rfind(dir.string(), 0), 0u) << c.path << " gave " << l;
  }
  // Without a folder (a stream) nothing is opened at all.
  EXPECT_TRUE(ReadAll(field("in.png")).Links.empty());
  // remove_all deletes a symbolic link itself and does not follow it, so /etc/hosts stays.
  fs::remove_all(dir);
}
