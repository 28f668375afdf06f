// Whole documents saved as RTF: a hand-written file is loaded, saved and read again by our
// reader, by unrtf and by LibreOffice, each reading compared with its reading of the
// original; the item cases of the writer; saving to files leaves no partial file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafileGraphic.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/CodePages.h"
#include "platform/zip/ZipReader.h"
#include "richtext/RTFLoadDoc.h"
#include "richtext/RichTextTestSupport.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/writers/QLDocHTMLWriter.h"
#include "richtext/model/writers/QLDocRTFWriter.h"
#include "richtext/model/writers/QLDocXWriter.h"
#include "richtext/model/writers/QLTextWriter.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/writers/WriterTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;
using vellumo::rtf::testing::kWritersFixture;
using vellumo::rtf::testing::LoadPictures;
using vellumo::rtf::testing::NewBox;
using vellumo::rtf::testing::SmallWmf;
using vellumo::rtf::testing::SofficeWithProfile;
using TDoc = vellumo::rtf::testing::TWriterDoc;
namespace ts = vellumo::testsupport;

namespace {

// A gtest ASSERT cannot be used in a function that returns a value, so a failed save is recorded
// with EXPECT and the bytes written so far are still returned. The calling test then goes on with
// them and fails again on their content.
std::string Saved(TCustomQLData& Data) {
  TMemoryStream out;
  EXPECT_TRUE(TQLDocRTFWriter(Data).SaveToStream(out));
  return out.DataString();
}

// The document's text as UTF-8 with single spaces (list labels, tabs and line ends become
// spaces).
std::string PlainText(TCustomQLData& Data) {
  // Both sides of a round-trip comparison go through this function, so what it flattens (the kind
  // and number of blanks between words) cannot make a test fail. Wording, word order and the label
  // text of lists still count.
  TMemoryStream out;
  TQLTextSaveOptions o;
  o.Unicode = true;
  QLSaveTextToStream(Data, out, o);
  // With Unicode set the stream holds raw two-byte characters, which are turned into a UTF-16
  // string before the encoding below.
  const std::u16string text = QLRawToUnicodeString(out.DataString());
  std::string utf8;
  // Each 16-bit unit is encoded by itself into one, two or three bytes. For example U+00E9 is
  // below 0x800: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9, the pair that the tests with accented
  // text expect.
  for (char16_t c : text) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // Done before SingleSpaced so that a tab after a list label and a space in the same place
  // compare equal.
  for (char& c : utf8)
    if (c == '\t') c = ' ';
  return ts::SingleSpaced(utf8);
}

// Each word of the text items with its bold, italic and size, as "word b i size".
std::map<std::string, std::string> WordFormats(TCustomQLData& Data) {
  // Keyed by the word, so a word that occurs more than once keeps the format of its last
  // occurrence. Test texts that want each run checked need distinct words. A word split over two
  // items is entered as two pieces.
  std::map<std::string, std::string> out;
  const TQLStyle& sheet = *Data.GetQLStyle();
  for (int32_t i = 0; i < Data.ItemCount(); ++i) {
    TCustomQLItemInfo* item = Data.GetItem(i);
    // Negative style numbers mark items that are not text, such as tables and list markers; they
    // have no entry in the text styles and would index the list out of range.
    if (item->StyleNo < 0) continue;
    // The style is looked up through GetActualStyle rather than by StyleNo directly. The mask
    // results below are turned into bool first, so each flag prints as 0 or 1 whatever its bit;
    // bold upright text at \fs40 gives "10 40".
    const TCustomQLFontInfo& s = sheet.TextStyles()[Data.GetActualStyle(*item)];
    std::istringstream words(WideToUtf8(Data.GetItemTextW(i)));
    std::string w;
    while (words >> w)
      out[w] = std::to_string(bool(s.Style & fsBold)) + std::to_string(bool(s.Style & fsItalic)) +
               " " + std::to_string(s.SizeDouble);
  }
  return out;
}

// The text output of unrtf begins with lines starting with ### and a dashed rule, which differ
// between two files with the same content. rfind with position 0 is a test for "starts with"; a
// line holding five dashes is dropped wherever it stands, so fixtures should not use such a line
// as text.
std::string WithoutHeader(const std::string& UnrtfText) {
  std::string out;
  std::istringstream in(UnrtfText);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("###", 0) != 0 && line.find("-----") == std::string::npos) out += line + "\n";
  for (char& c : out)
    if (c == '\t') c = ' ';
  return ts::SingleSpaced(out);
}

}  // namespace

// The saved text is checked in three rounds, from the nearest reader to the farthest. Our reader
// always runs; unrtf and LibreOffice are asked when they are installed, so a machine without them
// still passes on the first round alone.
TEST(QLDocRTFWriterTest, FixtureSurvivesOurReaderUnrtfAndLibreOffice) {
  TDoc original;
  ASSERT_EQ(original.LoadRTF(kWritersFixture), rtf_ec_OK);
  // This one save is used for all the readers below, so a difference between their results comes
  // from the reading and not from two different saves.
  const std::string rtf = Saved(original);
  TDoc again;
  ASSERT_EQ(again.Load(rtf), rtf_ec_OK) << rtf;

  // Our reader: the same text, every word in the same weight, slant and size, the same
  // number of paragraphs, the link's target, the footnote and the table's cells.
  EXPECT_EQ(PlainText(again), PlainText(original));
  EXPECT_EQ(WordFormats(again), WordFormats(original));
  // Adds the result of the comparison, 0 or 1, for each item. It looks at the top level of the
  // document; items inside table cells or note bodies are not counted.
  auto countOf = [](TCustomQLData& D, int32_t StyleNo) {
    int32_t n = 0;
    for (int32_t i = 0; i < D.ItemCount(); ++i) n += D.GetItem(i)->StyleNo == StyleNo;
    return n;
  };
  // Numbers of items are compared, not their places. A swapped order would pass here, but not in
  // the comparison of the plain text above.
  for (int32_t kind : {qlsFootnote, qlsTable, qlsTab, qlsListMarker}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(countOf(again, kind), countOf(original, kind));
  }
  // The list is a list again: its markers count 1 and 2 in the same list and level.
  std::vector<std::u16string> labels;
  // Each entry is the label, a space and the level as one digit, so the first marker gives "1. 0".
  // Adding the level to '0' yields a digit for levels 0 to 9.
  for (int32_t i = 0; i < again.ItemCount(); ++i)
    if (auto* m = dynamic_cast<TQLMarkerItemInfo*>(again.GetItem(i)))
      labels.push_back(m->DisplayString + u" " + std::u16string(1, char16_t(u'0' + m->Level)));
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"1. 0", u"2. 0"}));
  bool link = false;
  for (int32_t i = 0; i < again.ItemCount(); ++i)
    link = link || again.GetItem(i)->Tag == u"https://example.com/a";
  EXPECT_TRUE(link);
  EXPECT_NE(rtf.find("{\\v\\tab}"), std::string::npos);  // the hidden tab
  EXPECT_NE(rtf.find("\\clmgf"), std::string::npos);     // the merged cell
  EXPECT_NE(rtf.find("\\clmrg"), std::string::npos);

  // The two files lie side by side in a temporary folder, so one command can convert both and the
  // results differ by their base name alone.
  ts::TTempDir dir;
  const std::string ours = dir / "ours.rtf", theirs = dir / "original.rtf";
  { std::ofstream(ours, std::ios::binary) << rtf; }
  { std::ofstream(theirs, std::ios::binary) << ts::Capture("cat " + ts::Quote(kWritersFixture)); }

  if (ts::HaveTool("unrtf")) {
    // Both files take the same path through unrtf and the header filter, so the comparison does
    // not depend on how unrtf itself lays out a table or a note.
    const std::string a = WithoutHeader(ts::Capture("unrtf --text " + ts::Quote(ours))),
                      b = WithoutHeader(ts::Capture("unrtf --text " + ts::Quote(theirs)));
    // Guards the comparison that follows: if unrtf gave nothing for either file, two empty strings
    // would be equal and the check would prove nothing.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
  }
  if (ts::HaveTool("soffice")) {
    // LibreOffice writes converted files to the current folder when no output folder is named,
    // hence the cd. The filter name holds spaces and brackets and must stay quoted for the shell.
    ts::Capture("cd " + ts::Quote(dir.Path()) + " && " + SofficeWithProfile(dir.Path()) +
                " --headless --convert-to 'txt:Text (encoded):UTF8' ours.rtf original.rtf");
    // A list label is followed by a tab in ours and by a space in LibreOffice's own lists.
    auto text = [&](const std::string& Name) {
      std::string t = ts::Capture("cat " + ts::Quote(dir / Name));
      for (char& c : t)
        if (c == '\t') c = ' ';
      return ts::SingleSpaced(t);
    };
    const std::string a = text("ours.txt"), b = text("original.txt");
    // A known phrase must be there before the texts are compared; a conversion that produced no
    // file would otherwise leave two equal, empty strings.
    EXPECT_NE(a.find("Second item after a break"), std::string::npos) << a;
    EXPECT_EQ(a, b);
    // LibreOffice's documents of the two files hold the same rows, cells, list items, notes,
    // links and bold, italic and 16-point runs.
    ts::Capture("cd " + ts::Quote(dir.Path()) + " && " + SofficeWithProfile(dir.Path()) +
                " --headless --convert-to odt ours.rtf original.rtf");
    // Counts openings of elements and attribute values in the unpacked XML, one line per pattern.
    // The space that ends "<text:note " keeps it from also counting <text:note-body and
    // <text:note-citation, and the one in "<text:a " does the same for longer names.
    auto counts = [&](const std::string& Name) {
      const std::string xml = ts::Capture("unzip -p " + ts::Quote(dir / Name) + " content.xml");
      std::string out;
      for (const char* what :
           {"<table:table-row", "<table:table-cell", "<text:list-item", "<text:note ", "<text:a ",
            "fo:font-weight=\"bold\"", "fo:font-style=\"italic\"", "fo:font-size=\"16pt\""}) {
        int n = 0;
        for (size_t at = xml.find(what); at != std::string::npos; at = xml.find(what, at + 1)) ++n;
        out += std::string(what) + " " + std::to_string(n) + "\n";
      }
      return out;
    };
    const std::string ourCounts = counts("ours.odt");
    // Anchors the comparison to a real value: the line for table rows reads "<table:table-row 2",
    // which shows that the table was found at all before the two lists of counts are compared.
    EXPECT_NE(ourCounts.find("<table:table-row 2"), std::string::npos) << ourCounts;
    EXPECT_EQ(ourCounts, counts("original.odt"));
  }
}

// Each case goes through load, save and load again. The expected piece pins the exact spelling in
// the file, and the plain text comparison afterwards shows that the same spelling is also
// understood by our reader.
TEST(QLDocRTFWriterTest, ItemCases) {
  struct Case {
    const char* what;
    const char* rtf;
    const char* expected;  // a piece of the saved RTF
  } cases[] = {
      {"a hidden tab", "{\\rtf1 a{\\v\\tab}b\\par}", "{\\v\\tab}"},
      {"a visible tab", "{\\rtf1 a\\tab b\\par}", "\\tab "},
      {"braces and backslashes are escaped", "{\\rtf1 \\{x\\}\\\\\\par}", "\\{x\\}\\\\"},
      {"characters above 127 as \\uN with a stand-in", "{\\rtf1\\ansi caf\\'e9\\par}",
       "caf\\u233 \\'e9"},
      {"characters outside the code page as \\uN", "{\\rtf1\\ansi \\u1046?\\par}", "\\u1046 "},
      {"a line break inside a paragraph", "{\\rtf1 a\\line b\\par}", "\\line "},
      {"bold and size", "{\\rtf1 {\\b\\fs28 big}\\par}", "\\b\\fs28 big"},
      {"an empty document is one empty paragraph", "{\\rtf1 }", "\\plain \\par\r\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    // An ASSERT inside the loop ends the whole test, so the cases after a failed load are not run;
    // a failed EXPECT lets the loop go on, and the trace names its case.
    ASSERT_EQ(doc.Load(c.rtf), rtf_ec_OK);
    const std::string rtf = Saved(doc);
    EXPECT_NE(rtf.find(c.expected), std::string::npos) << rtf;
    TDoc again;
    ASSERT_EQ(again.Load(rtf), rtf_ec_OK);
    EXPECT_EQ(PlainText(again), PlainText(doc));
  }
}

TEST(QLDocRTFWriterTest, HorizontalLine) {
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1 above\\par}"), rtf_ec_OK);
  // The line is given a width of 2 pixels, which the writer turns into twips: at 15 twips a pixel
  // the expected border width is 30.
  doc.AddItem(u"", std::make_unique<TQLBreakItemInfo>(2, qlbsLine, clRed));
  const std::string rtf = Saved(doc);
  // The line's own paragraph with its width in twips and its colour from the table.
  EXPECT_NE(rtf.find("\\brdrb\\brdrs\\brdrw30\\brdrcf"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\red255\\green0\\blue0"), std::string::npos) << rtf;
}

TEST(QLDocRTFWriterTest, FilesAreWrittenWholeOrNotAtAll) {
  ts::TTempDir dir;
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1 saved text\\par}"), rtf_ec_OK);
  const std::string target = dir / "doc.rtf";
  // The first save creates the file. It also serves as the known content that the later save
  // through the link must replace.
  ASSERT_TRUE(TQLDocRTFWriter(doc).SaveToFile(target));
  TDoc back;
  ASSERT_EQ(back.LoadRTF(target), rtf_ec_OK);
  EXPECT_EQ(PlainText(back), "saved text");
  // A folder that is a regular file: false, and nothing made.
  const std::string blocker = dir / "plain";
  { std::ofstream(blocker) << "x"; }
  // A path that goes through a regular file cannot be opened, so the save has to fail by its
  // return value.
  EXPECT_FALSE(TQLDocRTFWriter(doc).SaveToFile(blocker + "/doc.rtf"));
  // The -A switch lists names that begin with a dot as well, so a temporary file left behind by
  // either save would show up. The link is created after this listing and does not belong in it.
  EXPECT_EQ(ts::Capture("ls -A " + ts::Quote(dir.Path())), "doc.rtf\nplain\n");
  // A link to a file stays a link; the file it names gets the new text.
  const std::string link = dir / "link.rtf";
  // The link holds the relative name "doc.rtf", which the system resolves against the folder of
  // the link, not against the folder the test runs in.
  ASSERT_EQ(::symlink("doc.rtf", link.c_str()), 0);
  TDoc second;
  ASSERT_EQ(second.Load("{\\rtf1 newer text\\par}"), rtf_ec_OK);
  ASSERT_TRUE(TQLDocRTFWriter(second).SaveToFile(link));
  struct stat st {};
  // lstat reports on the link itself, where stat would follow it and report a regular file. A save
  // that renamed a new file over the link's name would fail the next check.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  TDoc newer;
  // Read under the target's own name, not through the link, so the new text is known to have
  // reached the file the link points to.
  ASSERT_EQ(newer.LoadRTF(target), rtf_ec_OK);
  EXPECT_EQ(PlainText(newer), "newer text");
}

TEST(QLDocRTFWriterTest, NestedTablesAndALineInANestedCell) {
  // The outer table has one row with two cells, and the second cell holds a table of one row and
  // two cells followed by the word "after". The \nonesttables group is meant for readers that do
  // not know nested tables.
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1 \\trowd\\cellx4000\\cellx8000 \\pard\\intbl outer\\cell "
                     "\\pard\\intbl\\itap2 in1\\nestcell in2\\nestcell{\\*\\nesttableprops"
                     "\\trowd\\cellx2000\\cellx4000\\nestrow}{\\nonesttables\\par}"
                     "\\pard\\intbl after\\cell\\row\\pard end\\par}"),
            rtf_ec_OK);
  // Returns the first table of a document or cell, or null. The cast needs no runtime check
  // because the style number has just been compared. The pointer stays owned by the document
  // searched.
  auto tableIn = [](TCustomQLData& D) -> TQLTableItemInfo* {
    for (int32_t i = 0; i < D.ItemCount(); ++i)
      if (D.GetItem(i)->StyleNo == qlsTable) return static_cast<TQLTableItemInfo*>(D.GetItem(i));
    return nullptr;
  };
  TQLTableItemInfo* outer = tableIn(doc);
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(outer->GetCell(0, 1), nullptr);
  // A cell is itself a document with items, so the same search works one level down.
  TQLTableItemInfo* inner = tableIn(*outer->GetCell(0, 1));
  ASSERT_NE(inner, nullptr);
  // Put straight into the model, since the aim is the line inside the nested cell. A width of 1
  // pixel gives \brdrw15 below, and clNone gives the colour number 0.
  inner->GetCell(0, 0)->AddItem(u"", std::make_unique<TQLBreakItemInfo>(1, qlbsLine, clNone));

  const std::string rtf = Saved(doc);
  // The line's paragraph carries the nesting level before and after it.
  EXPECT_NE(rtf.find("\\pard\\itap2\\plain\\fs6\\brdrb\\brdrs\\brdrw15\\brdrcf0\\par\\pard\\itap2"),
            std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("\\nestcell"), std::string::npos);
  TDoc again;
  ASSERT_EQ(again.Load(rtf), rtf_ec_OK) << rtf;
  EXPECT_EQ(PlainText(again), PlainText(doc));
  // The counts of rows and columns are checked as well as the text, because the plain text alone
  // would be the same if the inner cells had become columns of the outer row.
  TQLTableItemInfo* outer2 = tableIn(again);
  ASSERT_NE(outer2, nullptr);
  EXPECT_EQ(outer2->GetRowCount(), 1);
  EXPECT_EQ(outer2->GetColCount(), 2);
  ASSERT_NE(outer2->GetCell(0, 1), nullptr);
  TQLTableItemInfo* inner2 = tableIn(*outer2->GetCell(0, 1));
  ASSERT_NE(inner2, nullptr);
  EXPECT_EQ(inner2->GetColCount(), 2);
}

TEST(QLDocRTFWriterTest, PicturesWithTheirScale) {
  // A 4 × 2 PNG shown at twice its width; a bitmap of 3 × 2 pixels at its natural size.
  TDoc doc;
  ASSERT_TRUE(LoadPictures(doc));
  // The goal size is the natural size in twips, 4 x 15 = 60 by 2 x 15 = 30, and the doubled width
  // is expressed by \picscalex200 alone. The data begin with 89504E47, the signature of a PNG, so
  // the picture was stored as it is and not turned into a bitmap.
  const std::string rtf = Saved(doc);
  EXPECT_NE(rtf.find("{\\pict\\picscalex200\\picscaley100\\picwgoal60\\pichgoal30\\pngblip"
                     "\\picw4\\pich2 \r\n89504E47"),
            std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("\\dibitmap0\\wbmwidthbytes12\\picw3\\pich2 "), std::string::npos) << rtf;
  TDoc again;
  ASSERT_EQ(again.Load(rtf), rtf_ec_OK);
  // Each picture is described by two sizes: that of its pixels, which must not change, and the
  // width at which it is shown, which carries the scale.
  std::vector<std::string> sizes;
  for (int32_t i = 0; i < again.ItemCount(); ++i)
    if (auto* p = dynamic_cast<TQLGraphicItemInfo*>(again.GetItem(i)))
      sizes.push_back(std::to_string(p->Image->GetWidth()) + "x" +
                      std::to_string(p->Image->GetHeight()) + " shown " +
                      std::to_string(p->GetImageWidth(again.Style)));
  // The expected widths are computed with the style sheet of the document read back, so the test
  // holds whatever unit that sheet uses. The PNG is expected at twice the width of 4 pixels, the
  // bitmap at that of 3.
  const int32_t natural = again.Style.PixelsToUnits(4), bmp = again.Style.PixelsToUnits(3);
  EXPECT_EQ(sizes, (std::vector<std::string>{"4x2 shown " + std::to_string(2 * natural),
                                             "3x2 shown " + std::to_string(bmp)}));
}

// A picture given as binary data (\bin) is the same picture as its hex form: read, printed
// and saved alike, with its scale and goal size. A binary length past the end of the file
// ends the read with an error and reads nothing beyond the data.
TEST(QLDocRTFWriterTest, BinaryPictureDataReadsPrintsAndSavesAsItsHexForm) {
  // A 4 x 3 RGB PNG of distinct pixels.
  const std::string hex =
      "89504E470D0A1A0A0000000D49484452000000040000000308020000003B9639910000002B49444154789C"
      "63606060B06160A86060D80264314431D844695444056C89028BD86C09A8D8B260CB960F008E6B0B4149"
      "2FD1BE0000000049454E44AE426082";
  // Two hex digits make one byte, so the string becomes half as long. These are the same bytes the
  // \bin form carries.
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  // The \pict group is left open here. The caller appends the data in one of the two forms, and
  // the closing brace comes after them.
  const std::string head =
      "{\\rtf1\\ansi before {\\pict\\pngblip\\picw4\\pich3\\picwgoal120\\pichgoal90"
      "\\picscalex50\\picscaley200";
  struct TRead {
    std::string Rtf, Printed;
    int32_t W = 0, H = 0;
  };
  // Gives everything a caller can compare: the size in the model, the printed pixels as text and
  // the saved RTF. An ASSERT is not possible because the lambda returns a value.
  auto read = [&](const std::string& Body) {
    TDoc doc;
    EXPECT_EQ(doc.Load(head + Body + "} after}"), rtf_ec_OK);
    TRead r;
    for (int32_t i = 0; i < doc.ItemCount(); ++i)
      if (auto* p = dynamic_cast<TQLGraphicItemInfo*>(doc.GetItem(i))) {
        r.W = p->ImageWidth;
        r.H = p->ImageHeight;
        TBitmap printed;
        // Printing goes through the decoded image, so equal pixels show that the data were not
        // just stored alike but also decoded alike.
        EXPECT_TRUE(p->PrintToBitmap(printed, doc.Style));
        for (int32_t y = 0; y < printed.GetHeight(); ++y)
          for (int32_t x = 0; x < printed.GetWidth(); ++x)
            r.Printed += std::to_string(printed.GetPixel(x, y)) + ",";
      }
    r.Rtf = Saved(doc);
    return r;
  };
  // The leading space ends the control word \picscaley200; without it the first hex digits would
  // be taken as part of its number.
  const TRead fromHex = read(" " + hex);
  // Exactly one space ends the \bin control word and is not part of the data; the stated number of
  // bytes follows. The reader has to go by that count, as the bytes may include braces or
  // backslashes.
  const TRead fromBin = read("\\bin" + std::to_string(bytes.size()) + " " + bytes);
  // Makes sure a picture was found and printed, since two empty results would pass the comparisons
  // below.
  ASSERT_FALSE(fromHex.Printed.empty());
  EXPECT_EQ(fromBin.Printed, fromHex.Printed);
  EXPECT_EQ(fromBin.Rtf, fromHex.Rtf);
  // Half the goal width and twice the goal height (120 and 90 twips), in the sheet's units.
  TDoc units;
  // In numbers: 120 twips at 50 percent are 60, and 90 twips at 200 percent are 180. The extra
  // document is there for the unit conversion of its style sheet.
  EXPECT_EQ(fromBin.W, units.Style.TwipsToUnits(60));
  EXPECT_EQ(fromBin.H, units.Style.TwipsToUnits(180));
  // The save states that size as a scale of the picture's own size, which reads back the same.
  TDoc again;
  ASSERT_EQ(again.Load(fromBin.Rtf), rtf_ec_OK);
  // Counted because the checks inside the loop would never run if the saved file had no picture.
  int32_t pictures = 0;
  for (int32_t i = 0; i < again.ItemCount(); ++i)
    if (auto* p = dynamic_cast<TQLGraphicItemInfo*>(again.GetItem(i))) {
      ++pictures;
      EXPECT_EQ(p->ImageWidth, fromBin.W);
      EXPECT_EQ(p->ImageHeight, fromBin.H);
    }
  EXPECT_EQ(pictures, 1);

  // Hostile lengths: past the end of the file, and the largest a parameter can hold.
  for (const std::string& len : {std::to_string(bytes.size() + 1), std::string("2147483647")}) {
    SCOPED_TRACE(len);
    TDoc doc;
    const std::string rtf = head + "\\bin" + len + " " + bytes;  // the data end the file
    EXPECT_NE(doc.Load(rtf), rtf_ec_OK);
    // Besides the error code, no half-read picture may be left in the document.
    for (int32_t i = 0; i < doc.ItemCount(); ++i)
      EXPECT_EQ(dynamic_cast<TQLGraphicItemInfo*>(doc.GetItem(i)), nullptr);
  }
}

TEST(QLDocRTFWriterTest, ImageListItemsAsBitmapPictures) {
  // Each image-list image becomes a picture of the list's size that reads back with its colour.
  TImageList list(5, 4);
  vellumo::rtf::testing::FillImageList(list);
  TDoc doc;
  ASSERT_TRUE(vellumo::rtf::testing::LoadImageListItems(doc, list));
  // The expected sizes follow from 5 x 4 pixels: 75 by 60 twips at 15 twips a pixel. A bitmap row
  // is padded to a multiple of four bytes, so 5 pixels of 3 bytes take 15 bytes and are stored as
  // 16.
  const std::string rtf = Saved(doc);
  EXPECT_NE(rtf.find("{\\pict\\picwgoal75\\pichgoal60\\dibitmap0\\wbmwidthbytes16\\picw5\\pich4 "),
            std::string::npos)
      << rtf;
  TDoc again;
  ASSERT_EQ(again.Load(rtf), rtf_ec_OK);
  std::vector<TColor> colours;
  for (int32_t i = 0; i < again.ItemCount(); ++i)
    if (auto* p = dynamic_cast<TQLGraphicItemInfo*>(again.GetItem(i))) {
      TBitmap b;
      p->Image->AssignTo(b);
      EXPECT_EQ(b.GetWidth(), 5);
      EXPECT_EQ(b.GetHeight(), 4);
      // The pixel is taken from inside the image, away from its edges, and stands for the colour
      // of the whole picture.
      colours.push_back(b.GetPixel(2, 2));
    }
  EXPECT_EQ(colours, (std::vector<TColor>{TColor(0xFF0000), TColor(0x0000FF)}));
  // In DOCX: two media parts and drawings of the list's size with the alternative text.
  TMemoryStream out;
  ASSERT_TRUE(TQLDocXWriter(doc).SaveDocXToStream(out));
  platform::TZipUnpacker zip;
  zip.Open(out);
  TMemoryStream part, media;
  ASSERT_TRUE(zip.ExtractToStream("word/document.xml", part));
  const std::string xml = part.DataString();
  // DOCX states sizes in English Metric Units, 9525 to a pixel at 96 dots per inch: 5 x 9525 =
  // 47625 and 4 x 9525 = 38100.
  EXPECT_NE(xml.find("<wp:extent cx=\"47625\" cy=\"38100\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("descr=\"blue square\""), std::string::npos) << xml;
  // Finding the second image is enough to show that both were stored separately. The format may be
  // either of the two, so the test does not tie the writer to one.
  EXPECT_TRUE(zip.ExtractToStream("word/media/img2.bmp", media) ||
              zip.ExtractToStream("word/media/img2.png", media));
}

TEST(QLDocRTFWriterTest, BordersInTheAutomaticColourSurviveASave) {
  // A border without a colour word is drawn in the automatic colour; saving it again keeps it.
  const std::string source =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\brdrt\\brdrs\\brdrw15\\brsp40"
      "\\brdrb\\brdrdb\\brdrw15 boxed\\par\\pard plain\\par}";
  // Puts the border of an item's paragraph into one string, so that a difference in style, visible
  // sides or colour shows up in a single comparison with readable output.
  auto borderOf = [](TDoc& D, int32_t ItemNo) {
    const TQLBorder& b = D.Style.ParaStyles()[D.GetItem(ItemNo)->ParaNo].Border();
    return std::to_string(b.Style) + " t" + std::to_string(b.VisibleBorders.Top) + " b" +
           std::to_string(b.VisibleBorders.Bottom) + " colour " + std::to_string(b.Color);
  };
  TDoc doc;
  ASSERT_EQ(doc.Load(source), rtf_ec_OK);
  ASSERT_EQ(doc.ItemCount(), 2);
  const std::string before = borderOf(doc, 0);
  // Without this check a reader that ignored the border would give the same empty description
  // before and after, and the test would pass.
  ASSERT_NE(doc.Style.ParaStyles()[doc.GetItem(0)->ParaNo].Border().Style, qlbNone);
  const std::string rtf = Saved(doc);
  // The top side is followed directly by its spacing and has no colour word. The automatic colour
  // is thus expressed by leaving \brdrcf out, and the next check confirms that number 0 is not
  // written in its place.
  EXPECT_NE(rtf.find("\\brdrt\\brsp"), std::string::npos) << rtf;
  EXPECT_EQ(rtf.find("\\brdrcf0"), std::string::npos) << rtf;
  TDoc again;
  ASSERT_EQ(again.Load(rtf), rtf_ec_OK);
  ASSERT_EQ(again.ItemCount(), 2);
  EXPECT_EQ(borderOf(again, 0), before);
  // The second paragraph was reset with \pard in the source. It must not inherit the border of the
  // first one after the round trip.
  EXPECT_EQ(again.Style.ParaStyles()[again.GetItem(1)->ParaNo].Border().Style, qlbNone);
}

TEST(QLDocRTFWriterTest, ControlsAreWrittenAsTheApplicationGivesThem) {
  // A control whose application gives markup of each format; a control giving nothing adds
  // nothing.
  struct TControl : TQLWindowControl {
    // Overrides the one method the writers ask for markup. Each format gets its own answer, so a
    // writer that asked for the wrong format would put recognisably wrong text in its file.
    TControl() : TQLWindowControl(qlckButton) {}
    std::u16string SaveToFormat(TQLControlSaveFormat Format) const override {
      switch (Format) {
        case qlcsfRTF:
          return u"{\\b control}";
        case qlcsfHTML:
          return u"<button>control</button>";
        case qlcsfDocX:
          return u"<w:r><w:t>control</w:t></w:r>";
        default:
          return u"[control \u00E9]";
      }
    }
  };
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1 before \\par}"), rtf_ec_OK);
  // The first item uses the control above, the second the base class, whose answer is empty. The
  // second comes last, so anything it added would show at the end of the plain text.
  for (bool silent : {false, true}) {
    auto item = std::make_unique<TQLControlItemInfo>(
        silent ? std::make_unique<TQLWindowControl>(qlckEdit) : std::make_unique<TControl>(),
        qlvaBaseline);
    // Keeps the control in the paragraph of "before", where it stands as part of the text line.
    item->SetSameAsPrev(true);
    doc.AddItemAsIsR("", std::move(item));
  }
  const std::string rtf = Saved(doc);
  EXPECT_NE(rtf.find("{\\b control}"), std::string::npos) << rtf;
  TDoc again;
  ASSERT_EQ(again.Load(rtf), rtf_ec_OK);
  // The two plain texts differ on purpose. In the reread document the control has become ordinary
  // bold text, while the original still holds the control, and the text writer gets the answer of
  // the default branch, whose U+00E9 becomes the bytes C3 A9.
  EXPECT_EQ(PlainText(again), "before control");
  EXPECT_EQ(PlainText(doc), "before [control \xC3\xA9]");
  TMemoryStream out;
  ASSERT_TRUE(TQLDocXWriter(doc).SaveDocXToStream(out));
  platform::TZipUnpacker zip;
  zip.Open(out);
  TMemoryStream part;
  ASSERT_TRUE(zip.ExtractToStream("word/document.xml", part));
  EXPECT_NE(part.DataString().find("<w:r><w:t>control</w:t></w:r>"), std::string::npos);
  TMemoryStream html;
  ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTMLToStream(html, u"t"));
  EXPECT_NE(html.DataString().find("<button>control</button>"), std::string::npos);
}

TEST(QLDocRTFWriterTest, NoteReferencesInSideNotesReferToTheirNumber) {
  // A side note whose body starts with a reference to it, and a text box with one (which
  // has no number to show).
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1 anchor\\par}"), rtf_ec_OK);
  // The order matters for the numbers below: the side note is added first and gets bookmark
  // _sidenote0, so a reference wrongly written for the text box would be looked for as _sidenote1.
  for (bool textBox : {false, true}) {
    std::unique_ptr<TQLSidenoteItemInfo> box;
    if (textBox)
      box = std::make_unique<TQLTextBoxItemInfo>(&doc);
    else
      box = std::make_unique<TQLSidenoteItemInfo>(&doc);
    // The reference is the first item of the box's own document, and the word after it is joined
    // to the same paragraph.
    box->Document->AddItemAsIsR("", std::make_unique<TQLNoteReferenceItemInfo>());
    auto text = std::make_unique<TQLTextItemInfo>();
    text->SetSameAsPrev(true);
    box->Document->AddItemAsIsR(" body", std::move(text));
    box->SetSameAsPrev(true);
    doc.AddItemAsIsR("", std::move(box));
  }
  const std::string rtf = Saved(doc);
  // The bookmark and the field are two halves of one link: REF finds its number through the
  // bookmark's name, so both have to be written with the same name.
  EXPECT_NE(rtf.find("{\\*\\bkmkstart _sidenote0}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("{\\field{\\*\\fldinst REF _sidenote0}{\\fldrslt "), std::string::npos) << rtf;
  EXPECT_EQ(rtf.find("REF _sidenote1"), std::string::npos) << rtf;
  TMemoryStream out;
  ASSERT_TRUE(TQLDocXWriter(doc).SaveDocXToStream(out));
  platform::TZipUnpacker zip;
  zip.Open(out);
  TMemoryStream part;
  ASSERT_TRUE(zip.ExtractToStream("word/document.xml", part));
  const std::string xml = part.DataString();
  EXPECT_NE(xml.find("<w:fldSimple w:instr=\" REF _sidenote0 \"><w:r>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("REF _sidenote1"), std::string::npos);
  TMemoryStream html;
  ASSERT_TRUE(TQLDocHTMLWriter(doc).SaveHTMLToStream(html, u"t"));
  // The side note's body shows its mark where the reference stands, once.
  const std::string page = html.DataString();
  const size_t body = page.find("<div id=\"qlnote1\">");
  ASSERT_NE(body, std::string::npos) << page;
  // Cuts out the text from the start of the note's div to its first closing tag, so a mark
  // elsewhere on the page, such as the one at the anchor, is not counted.
  const std::string note = page.substr(body, page.find("</div>", body) - body);
  EXPECT_NE(note.find("<p class=\"qlps0\"><a href=\"#qlref1\"><sup>1</sup></a><span"),
            std::string::npos)
      << note;
  // First and last occurrence being the same place means that the mark stands there once. The case
  // of no mark at all, which would also make them equal, is excluded by the check before.
  EXPECT_EQ(note.find("<sup>1</sup>"), note.rfind("<sup>1</sup>")) << note;
}

TEST(QLDocRTFWriterTest, ListsReadBackAsTheSameLists) {
  // A Symbol bullet list, and a two-level list whose second level shows "1.a)".
  const std::string rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}"
      "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23\\levelstartat1"
      "{\\leveltext\\'01\\'b7;}{\\levelnumbers;}\\f1\\fi-360\\li720}\\listid1}"
      "{\\list\\listtemplateid2{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}"
      "{\\levelnumbers\\'01;}\\fi-360\\li720}{\\listlevel\\levelnfc4\\levelstartat1"
      "{\\leveltext\\'04\\'00.\\'01);}{\\levelnumbers\\'01\\'03;}\\fi-360\\li1440}\\listid2}}"
      "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}"
      "{\\listoverride\\listid2\\listoverridecount0\\ls2}}"
      "\\pard\\ls1 dot one\\par\\pard\\ls1 dot two\\par"
      "\\pard\\ls2\\ilvl0 top\\par\\pard\\ls2\\ilvl1 sub a\\par\\pard\\ls2\\ilvl1 sub b\\par"
      "\\pard\\ls2\\ilvl0 top again\\par}";
  // Takes the shown label together with the level and its type, so a list that was flattened to
  // plain text or changed its numbering style is noticed. A marker whose level cannot be found is
  // given type -1 instead of being followed through a null pointer.
  auto markers = [](TDoc& D) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < D.ItemCount(); ++i)
      if (auto* m = dynamic_cast<TQLMarkerItemInfo*>(D.GetItem(i))) {
        const TQLListLevel* level = m->GetLevelInfo(D.Style);
        out.push_back(WideToUtf8(m->DisplayString) + " level " + std::to_string(m->Level) +
                      " type " + std::to_string(level ? int(level->ListType) : -1));
      }
    return out;
  };
  TDoc doc;
  ASSERT_EQ(doc.Load(rtf), rtf_ec_OK);
  const std::vector<std::string> before = markers(doc);
  // Six paragraphs, six markers. Index 3 is the first sub-item, after two bullets and the item
  // "top"; its label is compared by its first four characters, so what follows the bracket is left
  // open.
  ASSERT_EQ(before.size(), 6u);
  EXPECT_EQ(before[3].substr(0, 4), "1.a)");
  const std::string saved = Saved(doc);
  TDoc again;
  ASSERT_EQ(again.Load(saved), rtf_ec_OK) << saved;
  EXPECT_EQ(markers(again), before) << saved;
  EXPECT_EQ(PlainText(again), PlainText(doc));
}

TEST(QLDocRTFWriterTest, LevelTextPatterns) {
  struct Case {
    std::u16string format;
    TQLListType type;
    std::string expected;  // literals in quotes, levels as numbers
  } cases[] = {
      {u"%0:s.", qllstDecimal, "0 \".\""},
      {u"%0:s.%1:s)", qllstLowerAlpha, "0 \".\" 1 \")\""},
      {u"(%s)", qllstUpperRoman, "\"(\" 0 \")\""},
      {u"%1:s-%s", qllstDecimal, "1 \"-\" 2"},
      {u"100%%", qllstDecimal, "\"100%\""},
      {u"%x", qllstDecimal, "\"%x\""},
      {u"\u00B7", qllstBullet, "\"\xC2\xB7\""},
  };
  // A placeholder without an index takes the level after the last one used: in "%1:s-%s" the
  // second is level 2, and in "(%s)" it is level 0. A doubled percent sign becomes a literal one,
  // and an unknown sequence such as "%x" stays as text.
  for (const Case& c : cases) {
    TQLListLevel level;
    level.ListType = c.type;
    level.FormatString = c.format;
    std::string got;
    for (const TQLLevelTextPart& p : QLListLevelTextParts(level)) {
      if (!got.empty()) got += " ";
      // A part is either a level, with a number of 0 or more, or literal text. The quotes keep the
      // literal "0" apart from level 0.
      got += p.Level >= 0 ? std::to_string(p.Level) : "\"" + WideToUtf8(p.Text) + "\"";
    }
    EXPECT_EQ(got, c.expected) << WideToUtf8(c.format);
  }
}

namespace {

// A header or footer document on its main document's style sheet.
class TPartDoc : public TCustomQLData {
 public:
  // Holds a reference, not a copy: styles read into the part are added to the sheet passed in, and
  // that sheet must outlive the part.
  explicit TPartDoc(TQLStyle& Style) : FStyle(Style) {}
  TQLStyle* GetQLStyle() override { return &FStyle; }

 private:
  TQLStyle& FStyle;
};

// A document whose reader fills a header, a footer and a first-page header.
struct THeadedDoc {
  // The parts are registered by address with the main document, so an object of this type must
  // stay where it was built; a copy would still point to the parts of the first one.
  THeadedDoc() : Header(Main.Style), Footer(Main.Style), First(Main.Style) {
    Main.Props.SetHeader(&Header, qlhftNormal);
    Main.Props.SetFooter(&Footer, qlhftNormal);
    Main.Props.SetHeader(&First, qlhftFirstPage);
  }
  // Declared before the parts because members are built in this order: their constructors take the
  // style sheet of Main. On destruction the parts go first, while the sheet still exists.
  TDoc Main;
  TPartDoc Header, Footer, First;
};

}  // namespace

TEST(QLDocRTFWriterTest, HeadersAndFootersOnRequest) {
  THeadedDoc doc;
  ASSERT_EQ(doc.Main.Load("{\\rtf1{\\header Head {\\b text}\\par}{\\footer Foot text\\par}"
                          "{\\headerf First head\\par}Body text\\par}"),
            rtf_ec_OK);
  // Checked before saving, so that a later difference can be put down to the writer and not to
  // this first read.
  ASSERT_EQ(PlainText(doc.Header), "Head text");
  // Not asked for: the body alone.
  EXPECT_EQ(Saved(doc.Main).find("\\header"), std::string::npos);
  TQLDocRTFWriter writer(doc.Main);
  // Off unless set, as the save just above shows: it went through a new writer and wrote no
  // header.
  writer.SaveHeaderFooter = true;
  TMemoryStream out;
  ASSERT_TRUE(writer.SaveToStream(out));
  const std::string rtf = out.DataString();
  // \titlepg switches on a separate first page. Without it a reader would not use the \headerf
  // text, even if it were in the file.
  EXPECT_NE(rtf.find("\\titlepg{\\header "), std::string::npos) << rtf;
  // The document read back needs header and footer parts of its own to receive them; a plain TDoc
  // has none registered.
  THeadedDoc again;
  ASSERT_EQ(again.Main.Load(rtf), rtf_ec_OK) << rtf;
  EXPECT_EQ(PlainText(again.Main), "Body text");
  EXPECT_EQ(PlainText(again.Header), "Head text");
  EXPECT_EQ(PlainText(again.Footer), "Foot text");
  EXPECT_EQ(PlainText(again.First), "First head");
  EXPECT_EQ(WordFormats(again.Header), WordFormats(doc.Header));
}

TEST(QLDocRTFWriterTest, AHeaderOnAnotherStyleSheetIsWrittenAndTheSheetRestored) {
  TDoc main;
  // Declared before the two parts so that it is destroyed after them. The main document keeps its
  // own sheet, and the style numbers in the header mean nothing there until they have been carried
  // over.
  TQLStyle otherSheet;
  TPartDoc header(otherSheet), footer(otherSheet);
  main.Props.SetHeader(&header, qlhftNormal);
  main.Props.SetFooter(&footer, qlhftNormal);
  ASSERT_EQ(main.Load("{\\rtf1{\\header Head {\\b\\fs40 big}\\par}{\\footer\\qc Foot {\\i it}"
                      "\\par}Body\\par}"),
            rtf_ec_OK);
  ASSERT_EQ(PlainText(header), "Head big");
  // A footer holding a list marker cannot be carried over to the main sheet: it is left out.
  auto marker = std::make_unique<TQLMarkerItemInfo>();
  std::string none;
  // Placed directly into the item list, without the bookkeeping of the Add methods. release()
  // gives up ownership, so the pointer is handed to the footer's list.
  footer.Items().InsertObject(0, none, marker.release());
  TQLStyle& sheet = main.Style;
  // The writer may add the header's styles to the main sheet while it saves. These counts show
  // afterwards that nothing it added has stayed behind.
  const int32_t texts = sheet.TextStyles().Count(), paras = sheet.ParaStyles().Count(),
                lists = sheet.ListStyles().Count();
  TQLDocRTFWriter writer(main);
  writer.SaveHeaderFooter = true;
  TMemoryStream out;
  ASSERT_TRUE(writer.SaveToStream(out));
  const std::string rtf = out.DataString();
  // All three lists are compared, since a leftover style would pile up with every save and could
  // end up in the tables of the next file.
  EXPECT_EQ(sheet.TextStyles().Count(), texts);
  EXPECT_EQ(sheet.ParaStyles().Count(), paras);
  EXPECT_EQ(sheet.ListStyles().Count(), lists);
  // The save as a whole still succeeds; the footer that cannot be carried over is left out, and
  // body and header are not affected.
  EXPECT_EQ(rtf.find("\\footer"), std::string::npos) << rtf;
  THeadedDoc again;
  ASSERT_EQ(again.Main.Load(rtf), rtf_ec_OK) << rtf;
  EXPECT_EQ(PlainText(again.Main), "Body");
  EXPECT_EQ(PlainText(again.Header), "Head big");
  EXPECT_EQ(WordFormats(again.Header), WordFormats(header));
  // Read as bold 1, italic 0, size 40. The size is counted in half-points, as in \fs40, so the
  // header's own formatting has come through and not that of some main style with the same number.
  EXPECT_EQ(WordFormats(again.Header)["big"], "10 40");
}

TEST(QLDocRTFWriterTest, HeadersThatUseStyleTemplatesOtherwiseFailTheSave) {
  // Documents that answer a fixed UseStyleTemplates.
  struct TTemplatedDoc : TDoc {
    bool Templates = true;
    bool UseStyleTemplates() override { return Templates; }
  };
  struct TTemplatedPart : TPartDoc {
    using TPartDoc::TPartDoc;
    bool Templates = true;
    bool UseStyleTemplates() override { return Templates; }
  };
  // A save succeeds if neither document uses templates, or if both use them on one shared sheet.
  // In the two failing cases the header's templates have no counterpart in the main document:
  // either it uses none, or they belong to another sheet.
  struct Case {
    const char* what;
    bool mainUses, headerUses, ownSheet, ok;
  } cases[] = {
      {"both use the main sheet's templates", true, true, false, true},
      {"neither uses templates, other sheet", false, false, true, true},
      {"the header does not use them", true, false, false, false},
      {"the header has other templates", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTemplatedDoc main;
    TQLStyle otherSheet;
    TTemplatedPart header(c.ownSheet ? otherSheet : main.Style);
    // Templates are off while the file is loaded and get their values for the case just before the
    // save. All cases thus start from a document loaded in the same way, and the result depends on
    // the save.
    main.Templates = header.Templates = false;
    main.Props.SetHeader(&header, qlhftNormal);
    ASSERT_EQ(main.Load("{\\rtf1{\\header Head {\\b bold}\\par}Body\\par}"), rtf_ec_OK);
    main.Templates = c.mainUses;
    header.Templates = c.headerUses;
    const int32_t texts = main.Style.TextStyles().Count();
    TQLDocRTFWriter writer(main);
    writer.SaveHeaderFooter = true;
    TMemoryStream out;
    EXPECT_EQ(writer.SaveToStream(out), c.ok);
    // Checked for the failing cases too: a save that gives up must leave the style sheet as it
    // found it.
    EXPECT_EQ(main.Style.TextStyles().Count(), texts);
    if (c.ok) {
      EXPECT_NE(out.DataString().find("{\\header "), std::string::npos);
    }
  }
}

TEST(QLDocRTFWriterTest, SideNotesAndTextBoxesAsShapes) {
  struct Case {
    const char* what;
    bool textBox;
    // Changes one property of the box before it is added to the document. The patterns of the case
    // then show what that single change adds to the shape or takes away from it.
    std::function<void(TQLSidenoteItemInfo&)> set;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {"a default side note",
       false,
       [](TQLSidenoteItemInfo&) {},
       {"{\\*\\bkmkstart _sidenote0}{\\field{\\*\\fldinst SEQ ", "{\\*\\bkmkend _sidenote0}",
        "{\\shp{\\*\\shpinst\\shpleft0\\shpright1500\\shptop0\\shpbottom1500\\shpfhdr0"
        "\\shpbxcolumn\\shpbxignore\\shpbypara\\shpbyignore\\shpwr3\\shpfblwtxt0",
        "{\\sp{\\sn fFitShapeToText}{\\sv 1}}", "{\\sp{\\sn posh}{\\sv 0}}",
        "{\\sp{\\sn posv}{\\sv 0}}", "{\\sp{\\sn fLine}{\\sv 1}}{\\sp{\\sn lineStyle}{\\sv 0}}",
        "{\\shptxt ", "box text"},
       {}},
      {"a text box has no number",
       true,
       [](TQLSidenoteItemInfo&) {},
       {"{\\shp{\\*\\shpinst"},
       {"bkmkstart", "SEQ"}},
      {"half the page wide",
       true,
       [](TQLSidenoteItemInfo& B) {
         // The model counts a relative width in thousandths of a percent and \pctHoriz in tenths,
         // so 50000 becomes 500, half the page. No fixed right edge may be written beside it.
         B.BoxProperties().WidthType = qlbwtRelPage;
         B.BoxProperties().Width = 50000;
       },
       {"{\\sp{\\sn sizerelh}{\\sv 1}}{\\sp{\\sn pctHoriz}{\\sv 500}}"},
       {"\\shpright"}},
      {"a percent position at the character writes none",
       true,
       [](TQLSidenoteItemInfo& B) {
         // The anchor is left at its default, the character. A percentage has nothing to refer to
         // there, so the shape names its anchor and writes neither a percentage nor a fixed
         // offset.
         B.BoxPosition().HorizontalPositionKind = qlfpkPercentPosition;
         B.BoxPosition().HorizontalOffset = 25000;
       },
       {"{\\sp{\\sn posrelh}{\\sv 3}}"},
       {"pctHorizPos", "{\\sp{\\sn posh}"}},
      {"a percent position on the page",
       true,
       [](TQLSidenoteItemInfo& B) {
         // The same offset with the page as its anchor: now the percentage is written, 25000
         // thousandths as 250 tenths of a percent.
         B.BoxPosition().HorizontalAnchor = qlhanPage;
         B.BoxPosition().HorizontalPositionKind = qlfpkPercentPosition;
         B.BoxPosition().HorizontalOffset = 25000;
       },
       {"\\shpbxpage", "{\\sp{\\sn posrelh}{\\sv 1}}", "{\\sp{\\sn pctHorizPos}{\\sv 250}}"},
       {}},
      {"below the text",
       true,
       [](TQLSidenoteItemInfo& B) { B.BoxPosition().PositionInText = qlpitBelowText; },
       {"\\shpfblwtxt1", "{\\sp{\\sn fBehindDocument}{\\sv 1}}"},
       {}},
      {"no fill and no line",
       true,
       [](TQLSidenoteItemInfo& B) {
         // Both have to be stated as 0. Simply leaving them out would not do, because a shape in
         // RTF is filled and outlined by default.
         B.BoxProperties().Background().Color = clNone;
         B.BoxProperties().Border().Style = qlbNone;
       },
       {"{\\sp{\\sn fFilled}{\\sv 0}}", "{\\sp{\\sn fLine}{\\sv 0}}"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    ASSERT_EQ(doc.Load("{\\rtf1 anchor\\par}"), rtf_ec_OK);
    std::unique_ptr<TQLSidenoteItemInfo> box = NewBox(&doc, c.textBox, u"box text");
    // The property is set while the test still holds the box; the next line moves it into the
    // document and leaves the pointer empty.
    c.set(*box);
    doc.AddItem(u"", std::move(box));
    const std::string rtf = Saved(doc);
    for (const std::string& p : c.present)
      EXPECT_NE(rtf.find(p), std::string::npos) << p << "\n" << rtf;
    for (const std::string& a : c.absent)
      EXPECT_EQ(rtf.find(a), std::string::npos) << a << "\n" << rtf;
  }
}

TEST(QLDocRTFWriterTest, ShapesReadByLibreOfficeAsTextBoxes) {
  // Reported as skipped rather than passed, so a run without LibreOffice does not look as if the
  // shapes had been read.
  if (!ts::HaveTool("soffice")) GTEST_SKIP() << "no soffice";
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1 anchor text\\par}"), rtf_ec_OK);
  auto box = std::make_unique<TQLTextBoxItemInfo>(&doc);
  box->Document->AddNL(u"inside the box", 0, 0);
  box->SetSameAsPrev(true);
  doc.AddItem(u"", std::move(box));
  ts::TTempDir dir;
  { std::ofstream(dir / "boxes.rtf", std::ios::binary) << Saved(doc); }
  ts::Capture("cd " + ts::Quote(dir.Path()) + " && " + SofficeWithProfile(dir.Path()) +
              " --headless --convert-to odt boxes.rtf");
  const std::string content =
      ts::Capture("unzip -p " + ts::Quote(dir / "boxes.odt") + " content.xml");
  const size_t box_at = content.find("<draw:text-box");
  ASSERT_NE(box_at, std::string::npos) << content;
  // The search begins at the text box, so the phrase cannot be satisfied by text that was dropped
  // into the body ahead of it. The next line checks that the anchor paragraph was kept as well.
  EXPECT_NE(content.find("inside the box", box_at), std::string::npos);
  EXPECT_NE(content.find("anchor text"), std::string::npos);
}

TEST(QLDocRTFWriterTest, NoShapesInsideNoteBodies) {
  TDoc doc;
  ASSERT_EQ(
      doc.Load(
          "{\\rtf1 a note{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} body}.\\par}"),
      rtf_ec_OK);
  TCustomQLData* body = nullptr;
  // Stops at the first footnote. The document returned belongs to the footnote item, so it stays
  // valid only as long as doc does.
  for (int32_t i = 0; i < doc.ItemCount() && !body; ++i)
    if (doc.GetItem(i)->StyleNo == qlsFootnote) body = doc.GetItem(i)->GetSubQLData(nullptr);
  ASSERT_NE(body, nullptr);
  // The box is built with the note body as its parent, not the main document, which makes it a box
  // nested in a note.
  auto box = std::make_unique<TQLSidenoteItemInfo>(body);
  box->Document->AddNL(u"lost", 0, 0);
  box->SetSameAsPrev(true);
  body->AddItem(u"", std::move(box));
  const std::string rtf = Saved(doc);
  // Leaving out the shape must not cost the rest of the note, which is why its word is looked for
  // on the next line.
  EXPECT_EQ(rtf.find("\\shp"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("body"), std::string::npos);
}

TEST(QLDocRTFWriterTest, TableColumnWidths) {
  struct Case {
    const char* what;
    const char* rtf;
    std::vector<int32_t> twips;  // within 15 twips (a pixel)
  } cases[] = {
      {"stated widths",
       "\\trowd\\cellx1000\\cellx5000\\pard\\intbl a\\cell b\\cell\\row",
       {1000, 4000}},
      {"percentages of the table",
       "\\trowd\\clftsWidth2\\clwWidth1250\\cellx1\\clftsWidth2\\clwWidth3750\\cellx2"
       "\\pard\\intbl a\\cell b\\cell\\row",
       {2340, 7020}},
  };
  // The first case takes differences of the right edges: 1000, then 5000 - 1000 = 4000. In the
  // second the \cellx values are mere fillers and the widths are fiftieths of a percent: 1250 is
  // 25 percent of 9360, or 2340, and 3750 is 75 percent, or 7020.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    ASSERT_EQ(doc.Load(std::string("{\\rtf1 ") + c.rtf + "\\pard after\\par}"), rtf_ec_OK);
    const TQLTableItemInfo* table = nullptr;
    for (int32_t i = 0; i < doc.ItemCount() && !table; ++i)
      if (doc.GetItem(i)->StyleNo == qlsTable)
        table = static_cast<const TQLTableItemInfo*>(doc.GetItem(i));
    ASSERT_NE(table, nullptr);
    const std::vector<int32_t> widths = QLTableColumnTwips(*table, doc.Style, 9360);
    ASSERT_EQ(widths.size(), c.twips.size());
    // The tolerance is one pixel of 15 twips, as widths may be rounded to whole pixels on their
    // way through the model.
    for (size_t k = 0; k < widths.size(); ++k) EXPECT_NEAR(widths[k], c.twips[k], 15) << k;
    // The saved row's right edges add the widths up.
    const std::string rtf = Saved(doc);
    // The character after the number is part of the pattern, so that 1000 is not found inside
    // 10005. The first edge is followed by another control word, the last one by the line end.
    EXPECT_NE(rtf.find("\\cellx" + std::to_string(widths[0]) + "\\"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\cellx" + std::to_string(widths[0] + widths[1]) + "\r\n"),
              std::string::npos)
        << rtf;
  }
  // Without stated widths the columns share the table's width.
  TQLStyle sheet;
  TQLTableItemInfo plain(1, 3, nullptr);
  // No cell states a width, so the 9360 twips are divided evenly: 9360 / 3 = 3120 for each column.
  EXPECT_EQ(QLTableColumnTwips(plain, sheet, 9360), (std::vector<int32_t>{3120, 3120, 3120}));
}

TEST(QLDocRTFWriterTest, CellRulesBackgroundsAndHeadingRowsReadBackTheSame) {
  // Each case: a two-row table; what our reader makes of the saved file must equal what it
  // made of the original.
  const std::string colors = "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"heading row with shaded cells",
       "\\trowd\\trhdr\\clcbpat1\\cellx3000\\clcbpat2\\cellx6000 \\pard\\intbl a\\cell b\\cell\\row"
       "\\trowd\\cellx3000\\cellx6000 \\pard\\intbl c\\cell d\\cell\\row"},
      {"rules of 30 twips in a colour, one side missing",
       "\\trowd\\clbrdrt\\brdrs\\brdrw30\\brdrcf1\\clbrdrl\\brdrs\\brdrw30\\brdrcf1"
       "\\clbrdrb\\brdrs\\brdrw30\\brdrcf1\\cellx3000"
       "\\clbrdrt\\brdrs\\brdrw30\\brdrcf1\\clbrdrl\\brdrs\\brdrw30\\brdrcf1"
       "\\clbrdrb\\brdrs\\brdrw30\\brdrcf1\\clbrdrr\\brdrs\\brdrw30\\brdrcf1\\cellx6000 "
       "\\pard\\intbl a\\cell b\\cell\\row"
       "\\trowd\\clbrdrt\\brdrs\\brdrw30\\brdrcf1\\cellx3000\\cellx6000 "
       "\\pard\\intbl c\\cell d\\cell\\row"},
      {"no rules at all",
       "\\trowd\\cellx3000\\cellx6000 \\pard\\intbl a\\cell b\\cell\\row"
       "\\trowd\\cellx3000\\cellx6000 \\pard\\intbl c\\cell d\\cell\\row"},
  };
  auto tableIn = [](TCustomQLData& D) -> TQLTableItemInfo* {
    for (int32_t i = 0; i < D.ItemCount(); ++i)
      if (D.GetItem(i)->StyleNo == qlsTable) return static_cast<TQLTableItemInfo*>(D.GetItem(i));
    return nullptr;
  };
  // Puts everything the test compares into one string: heading rows, the table's own rule width
  // and colour, and for each cell its shade, its four sides in the order left, top, right, bottom,
  // and its border colour. Places without a cell, as a merge leaves them, are passed over.
  auto describe = [](TQLTableItemInfo& T) {
    std::string s = "heading " + std::to_string(T.GetRealHeadingRowCount()) + " cellrule " +
                    std::to_string(T.CellBorderWidth) + " " +
                    std::to_string(T.GetColor(qltcCellBorderColor));
    for (int32_t r = 0; r < T.GetRowCount(); ++r)
      for (int32_t c = 0; c < T.GetColCount(); ++c) {
        const TQLTableCellData* cell = T.GetCell(r, c);
        if (!cell) continue;
        const TQLBooleanRect& b = cell->VisibleBorders;
        s += " [" + std::to_string(T.GetCellColor(r, c, false, false)) + " " +
             std::to_string(b.Left) + std::to_string(b.Top) + std::to_string(b.Right) +
             std::to_string(b.Bottom) + " " + std::to_string(cell->BorderColor) + "]";
      }
    return s;
  };
  for (const auto& [name, table] : cases) {
    SCOPED_TRACE(name);
    TDoc doc;
    ASSERT_EQ(doc.Load("{\\rtf1\\ansi" + colors + table + "\\pard end\\par}"), rtf_ec_OK);
    TQLTableItemInfo* original = tableIn(doc);
    ASSERT_NE(original, nullptr);
    // The comparison below is between two results of our reader and not with fixed values, so it
    // holds even where the reader simplifies the rules of the original.
    const std::string rtf = Saved(doc);
    TDoc again;
    ASSERT_EQ(again.Load(rtf), rtf_ec_OK) << rtf;
    TQLTableItemInfo* back = tableIn(again);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(describe(*back), describe(*original)) << rtf;
  }
  // LibreOffice shows the shaded cells and the red rules (it takes no heading row from RTF,
  // not even from the original).
  if (!ts::HaveTool("soffice")) GTEST_SKIP() << "no soffice";
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1\\ansi" + colors +
                     "\\trowd\\trhdr\\clcbpat2\\clbrdrt\\brdrs\\brdrw30\\brdrcf1\\cellx3000"
                     "\\cellx6000 \\pard\\intbl a\\cell b\\cell\\row\\trowd\\cellx3000\\cellx6000 "
                     "\\pard\\intbl c\\cell d\\cell\\row\\pard end\\par}"),
            rtf_ec_OK);
  ts::TTempDir dir;
  {
    // The inner block closes the stream, which writes out its buffer, before LibreOffice is
    // started on the file.
    std::ofstream f(dir / "cells.rtf", std::ios::binary);
    f << Saved(doc);
  }
  ts::Capture("cd " + ts::Quote(dir.Path()) + " && " + SofficeWithProfile(dir.Path()) +
              " --headless --convert-to odt cells.rtf");
  const std::string content =
      ts::Capture("unzip -p " + ts::Quote(dir / "cells.odt") + " content.xml");
  // \clcbpat2 picks the second colour of the table, green 128, which is hex 80, and \brdrcf1 the
  // first, pure red.
  EXPECT_NE(content.find("fo:background-color=\"#008000\""), std::string::npos) << content;
  EXPECT_NE(content.find("solid #ff0000"), std::string::npos) << content;
}

TEST(QLDocRTFWriterTest, LabelsSequencesAndPageFields) {
  struct Case {
    const char* name;
    // A function and not a finished item, because the item is moved into the document of its case
    // and the table of cases is constant.
    std::function<std::unique_ptr<TCustomQLItemInfo>()> make;
    bool hidden;
    std::string rtf;   // in the saved RTF
    std::string docx;  // in the saved document part
  };
  const std::vector<Case> cases = {
      {"label",
       [] {
         auto l = std::make_unique<TQLLabelItemInfo>();
         l->Text = u"Note:";
         return l;
       },
       false, " Note:}", "<w:t xml:space=\"preserve\">Note:</w:t>"},
      {"decimal sequence",
       [] {
         // The text is set by hand: the writers put it into the field as the result last shown,
         // next to the instruction from which another program can work it out again.
         auto s = std::make_unique<TQLSeqItemInfo>(u"Figure", qlseqDecimal, 0, 0, false);
         s->Text = u"3";
         return s;
       },
       false, "{\\field{\\*\\fldinst {SEQ Figure \\\\* MERGEFORMAT }}{\\fldrslt {",
       "<w:fldSimple w:instr=\" SEQ Figure \\* MERGEFORMAT \"><w:r>"},
      {"roman sequence starting again at 4",
       [] {
         // The quotation mark in the name is there for the escaping: it stays as it is in RTF but
         // has to become &quot; inside an XML attribute. A backslash of the instruction is the
         // other way round, doubled in RTF and single in DOCX. The start value 4 appears as \r 4.
         auto s = std::make_unique<TQLSeqItemInfo>(u"T\"1", qlseqUpperRoman, 0, 4, true);
         s->Text = u"IV";
         return s;
       },
       false, "{\\*\\fldinst {SEQ T\"1 \\\\* ROMAN \\\\r 4 \\\\* MERGEFORMAT }}",
       "w:instr=\" SEQ T&quot;1 \\* ROMAN \\r 4 \\* MERGEFORMAT \""},
      {"page number in lower roman",
       [] {
         auto p = std::make_unique<TQLPageNumberItemInfo>();
         p->NumberType = qlpntLowerRoman;
         return p;
       },
       false, "{\\field\\fldedit{\\*\\fldinst {PAGE  \\\\* roman \\\\* MERGEFORMAT }}{\\fldrslt {",
       "<w:fldSimple w:instr=\" PAGE  \\* roman \\* MERGEFORMAT \">"},
      {"hidden page count", [] { return std::make_unique<TQLPageCountItemInfo>(); }, true,
       "{\\v{\\field\\fldedit{\\*\\fldinst {NUMPAGES  \\\\* MERGEFORMAT }}{\\fldrslt {",
       "<w:vanish/></w:rPr><w:t xml:space=\"preserve\">?</w:t></w:r></w:fldSimple>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDoc doc;
    ASSERT_EQ(doc.Load("{\\rtf1 before \\par}"), rtf_ec_OK);
    std::unique_ptr<TCustomQLItemInfo> item = c.make();
    // The cast relies on the case itself: the one item marked hidden is a page count, which is a
    // non-text item. In RTF it is wrapped in \v, in DOCX its run gets w:vanish.
    if (c.hidden) static_cast<TQLNonTextItemInfo&>(*item).Hidden = true;
    doc.AddItem(u"", std::move(item));
    const std::string rtf = Saved(doc);
    EXPECT_NE(rtf.find(c.rtf), std::string::npos) << rtf;
    TMemoryStream out;
    ASSERT_TRUE(TQLDocXWriter(doc).SaveDocXToStream(out));
    platform::TZipUnpacker zip;
    zip.Open(out);
    TMemoryStream part;
    ASSERT_TRUE(zip.ExtractToStream("word/document.xml", part));
    EXPECT_NE(part.DataString().find(c.docx), std::string::npos) << part.DataString();
    // Our reader reads the shown text back.
    TDoc again;
    ASSERT_EQ(again.Load(rtf), rtf_ec_OK) << rtf;
    // Position 0 is demanded, not just any position, so nothing of the field instruction may come
    // out as text ahead of the paragraph's first word.
    EXPECT_EQ(PlainText(again).find("before"), 0u) << PlainText(again);
  }
}

TEST(QLDocRTFWriterTest, ListsThatStartAgain) {
  // One decimal list with two levels; the third paragraph starts the list again at 5 and the
  // fifth starts the second level again at 3.
  const std::string rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}"
      "{\\*\\listtable{\\list\\listtemplateid2{\\listlevel\\levelnfc0\\levelstartat1"
      "{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}{\\listlevel\\levelnfc4"
      "\\levelstartat1{\\leveltext\\'02\\'01);}{\\levelnumbers\\'01;}\\fi-360\\li1440}\\listid2}}"
      "{\\*\\listoverridetable{\\listoverride\\listid2\\listoverridecount0\\ls1}"
      "{\\listoverride\\listid2\\listoverridecount1{\\lfolevel\\listoverridestartat"
      "\\levelstartat5}\\ls2}"
      "{\\listoverride\\listid2\\listoverridecount2{\\lfolevel}{\\lfolevel\\listoverridestartat"
      "\\levelstartat3}\\ls3}}"
      "\\pard\\ls1 one\\par\\pard\\ls1 two\\par\\pard\\ls2 five\\par\\pard\\ls1 six\\par"
      "\\pard\\ls3\\ilvl1 sub c\\par}";
  // Describes a marker by list, level and restart instead of by its label, so it shows whether the
  // restart itself is kept, and not just a number that happens to look right.
  auto markers = [](TDoc& D) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < D.ItemCount(); ++i)
      if (auto* m = dynamic_cast<TQLMarkerItemInfo*>(D.GetItem(i)))
        out.push_back("list " + std::to_string(m->ListNo) + " level " + std::to_string(m->Level) +
                      (m->Reset ? " from " + std::to_string(m->StartFrom) : std::string()));
    return out;
  };
  TDoc doc;
  ASSERT_EQ(doc.Load(rtf), rtf_ec_OK);
  const std::vector<std::string> before = markers(doc);
  // Three override entries refer to one list, so every marker has list 0. The restart is recorded
  // on the paragraph where it happens; "six" goes back to the first entry and simply counts on.
  ASSERT_EQ(before,
            (std::vector<std::string>{"list 0 level 0", "list 0 level 0", "list 0 level 0 from 5",
                                      "list 0 level 0", "list 0 level 1 from 3"}));
  const std::string saved = Saved(doc);
  TDoc again;
  ASSERT_EQ(again.Load(saved), rtf_ec_OK) << saved;
  EXPECT_EQ(markers(again), before) << saved;

  // DOCX: each restart is a numbering of its own that overrides the level's start.
  TMemoryStream out;
  ASSERT_TRUE(TQLDocXWriter(doc).SaveDocXToStream(out));
  platform::TZipUnpacker zip;
  zip.Open(out);
  TMemoryStream numbering, document;
  ASSERT_TRUE(zip.ExtractToStream("word/numbering.xml", numbering));
  ASSERT_TRUE(zip.ExtractToStream("word/document.xml", document));
  // Number 1 is the list itself, and 2 and 3 are the restarts. All share one abstract definition,
  // and the ilvl of the override tells which level begins again, at 5 or at 3.
  EXPECT_NE(numbering.DataString().find(
                "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\">"
                "<w:startOverride w:val=\"5\"/></w:lvlOverride></w:num><w:num w:numId=\"3\">"
                "<w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"1\"><w:startOverride "
                "w:val=\"3\"/></w:lvlOverride></w:num></w:numbering>"),
            std::string::npos)
      << numbering.DataString();
  std::vector<std::string> ids;
  const std::string body = document.DataString();
  // The pattern is 16 characters long, so p + 16 is the first character of the value, and the
  // value ends at the next quotation mark.
  for (size_t p = body.find("<w:numId w:val=\""); p != std::string::npos;
       p = body.find("<w:numId w:val=\"", p + 1))
    ids.push_back(body.substr(p + 16, body.find('"', p + 16) - p - 16));
  // The paragraph after the first restart uses number 1 again, just as it returned to \ls1 in the
  // source.
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "1", "2", "1", "3"}));
}

TEST(QLDocRTFWriterTest, NoteBodiesKeepTheirOwnMarkOnce) {
  auto count = [](const std::string& S, const std::string& What) {
    int n = 0;
    for (size_t p = S.find(What); p != std::string::npos; p = S.find(What, p + 1)) ++n;
    return n;
  };
  // The places of the references in the note bodies, as "note.item".
  auto references = [](TCustomQLData& D) {
    std::vector<std::string> at;
    for (int32_t i = 0, note = 0; i < D.ItemCount(); ++i)
      if (TCustomQLData* body = D.GetItem(i)->GetSubQLData(nullptr)) {
        for (int32_t j = 0; j < body->ItemCount(); ++j)
          if (body->GetItem(j)->StyleNo == qlsNoteReference)
            at.push_back(std::to_string(note) + "." + std::to_string(j));
        ++note;
      }
    return at;
  };
  // A footnote whose mark stands after a word of its body, and an endnote whose body has
  // none.
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1 a{\\super\\chftn}{\\footnote\\pard\\plain one {\\super\\chftn} two}"
                     "b{\\super\\chftn}{\\footnote\\ftnalt\\pard\\plain two}c\\par}"),
            rtf_ec_OK);
  ASSERT_EQ(references(doc), std::vector<std::string>{"0.1"});
  const std::string rtf = Saved(doc);
  // Each note's mark in the text, and the footnote's where its body has it; the endnote's
  // body is written as it is, without one.
  EXPECT_EQ(count(rtf, "\\chftn"), 3) << rtf;
  TDoc again;
  ASSERT_EQ(again.Load(rtf), rtf_ec_OK) << rtf;
  EXPECT_EQ(references(again), std::vector<std::string>{"0.1"}) << rtf;
  // Nothing changes: the plain text is the same.
  EXPECT_EQ(PlainText(again), PlainText(doc));

  TMemoryStream out;
  ASSERT_TRUE(TQLDocXWriter(doc).SaveDocXToStream(out));
  platform::TZipUnpacker zip;
  zip.Open(out);
  TMemoryStream foot, end;
  ASSERT_TRUE(zip.ExtractToStream("word/footnotes.xml", foot));
  ASSERT_TRUE(zip.ExtractToStream("word/endnotes.xml", end));
  // The exact count also protects the order check that follows, which would pass with no reference
  // at all, since a failed find returns the largest possible position.
  EXPECT_EQ(count(foot.DataString(), "<w:footnoteRef/>"), 1) << foot.DataString();
  // The mark stands where the body has it, after its first word.
  EXPECT_LT(foot.DataString().find(">one </w:t>"), foot.DataString().find("<w:footnoteRef/>"))
      << foot.DataString();
  EXPECT_EQ(count(end.DataString(), "<w:endnoteRef/>"), 0) << end.DataString();
  // Shows that the endnote's body was really written, so the count of 0 above does not come from
  // an empty part.
  EXPECT_NE(end.DataString().find(">two</w:t>"), std::string::npos) << end.DataString();
}

// Files written by LibreOffice (from a Flat ODT made here) and by pandoc (from Markdown) are
// loaded, saved again and read by our reader, unrtf and LibreOffice beside the original.
TEST(QLDocRTFWriterTest, LibreOfficeAndPandocFilesSurviveTheRoundTrip) {
  // LibreOffice makes the input file here as well as reading the result, so without it there is
  // nothing to test.
  if (!ts::HaveTool("soffice")) GTEST_SKIP() << "no soffice";
  ts::TTempDir dir;
  {
    std::ofstream(dir / "lo.fodt", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.text\">"
           "<office:automatic-styles>"
           "<style:style style:name=\"B\" style:family=\"text\"><style:text-properties "
           "fo:font-weight=\"bold\" fo:font-size=\"14pt\"/></style:style>"
           "<text:list-style style:name=\"L\"><text:list-level-style-number text:level=\"1\" "
           "style:num-suffix=\".\" style:num-format=\"1\"/></text:list-style>"
           "</office:automatic-styles><office:body><office:text>"
           "<text:p>Plain words and <text:span text:style-name=\"B\">bold large</text:span> "
           "ones, caf\xC3\xA9.</text:p>"
           "<text:list text:style-name=\"L\"><text:list-item><text:p>First entry</text:p>"
           "</text:list-item><text:list-item><text:p>Second entry</text:p></text:list-item>"
           "</text:list>"
           "<text:p>A note<text:note text:note-class=\"footnote\"><text:note-citation>1"
           "</text:note-citation><text:note-body><text:p>Note body.</text:p></text:note-body>"
           "</text:note> and a <text:a xlink:type=\"simple\" xlink:href=\"http://example.com/x\">"
           "link</text:a>.</text:p>"
           "<table:table table:name=\"T\"><table:table-column table:number-columns-repeated=\"2\"/>"
           "<table:table-row><table:table-cell><text:p>a1</text:p></table:table-cell>"
           "<table:table-cell><text:p>b1</text:p></table:table-cell></table:table-row>"
           "<table:table-row><table:table-cell><text:p>a2</text:p></table:table-cell>"
           "<table:table-cell><text:p>b2</text:p></table:table-cell></table:table-row>"
           "</table:table><text:p>After the table.</text:p>"
           "</office:text></office:body></office:document>\n";
  }
  ts::Capture("cd " + ts::Quote(dir.Path()) + " && " + SofficeWithProfile(dir.Path()) +
              " --headless --convert-to rtf lo.fodt");
  // The names without their endings. Each one later gives the original, our saved copy and the
  // converted texts, so another source needs just its RTF file and an entry here.
  std::vector<std::string> names{"lo"};
  if (ts::HaveTool("pandoc")) {
    std::ofstream(dir / "pd.md", std::ios::binary)
        << "# Heading\n\nSome *emphasis* and **strong** words.\n\n- first item\n- second "
           "item\n\n1. one\n2. two\n\nA [link](http://example.com/y) and a note.[^1]\n\n"
           "[^1]: The note.\n";
    // The -s switch asks for a complete document; without it pandoc writes a fragment that lacks
    // the RTF header.
    ts::Capture("cd " + ts::Quote(dir.Path()) + " && pandoc -s -t rtf pd.md -o pd.rtf");
    names.push_back("pd");
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string original = dir / (name + ".rtf");
    TDoc doc;
    ASSERT_EQ(doc.LoadRTF(original), rtf_ec_OK);
    const std::string rtf = Saved(doc);
    { std::ofstream(dir / (name + "-ours.rtf"), std::ios::binary) << rtf; }
    TDoc again;
    ASSERT_EQ(again.Load(rtf), rtf_ec_OK);
    EXPECT_EQ(PlainText(again), PlainText(doc));
    EXPECT_EQ(WordFormats(again), WordFormats(doc));
    auto countOf = [](TCustomQLData& D, int32_t StyleNo) {
      int32_t n = 0;
      for (int32_t i = 0; i < D.ItemCount(); ++i) n += D.GetItem(i)->StyleNo == StyleNo;
      return n;
    };
    // Tabs are not among the kinds compared here; the plain text treats them as blanks, so a tab
    // that became a space would pass.
    for (int32_t kind : {qlsFootnote, qlsTable, qlsListMarker}) {
      SCOPED_TRACE(kind);
      EXPECT_EQ(countOf(again, kind), countOf(doc, kind));
    }
    if (ts::HaveTool("unrtf")) {
      // unrtf shows our note bodies in the text (it skips the originals' starred ones) and
      // shows pandoc's link as its instruction: every other word it reads in the original
      // it reads in ours.
      auto words = [](const std::string& Text) {
        // A set, so neither order nor repetition counts. Words holding "http" are dropped on both
        // sides because link targets are shown differently in the two files.
        std::set<std::string> out;
        std::istringstream in(Text);
        std::string w;
        while (in >> w)
          if (w.find("http") == std::string::npos) out.insert(w);
        return out;
      };
      const std::set<std::string> a = words(WithoutHeader(ts::Capture(
                                      "unrtf --text " + ts::Quote(dir / (name + "-ours.rtf"))))),
                                  b = words(WithoutHeader(
                                      ts::Capture("unrtf --text " + ts::Quote(original))));
      // Requires a few words in our own file. The loop after it runs over the words of the
      // original, and it checks that these are contained in ours, not the reverse.
      EXPECT_GT(a.size(), 5u);
      for (const std::string& w : b) EXPECT_EQ(a.count(w), 1u) << w;
    }
    // Both files are converted in one call into a folder of their own, so the texts do not mix
    // with the sources.
    ts::Capture("cd " + ts::Quote(dir.Path()) + " && mkdir -p txt && " +
                SofficeWithProfile(dir.Path()) +
                " --headless --convert-to 'txt:Text (encoded):UTF8' --outdir txt " + name +
                ".rtf " + name + "-ours.rtf");
    auto text = [&](const std::string& Name) {
      std::string t = ts::Capture("cat " + ts::Quote(dir / ("txt/" + Name)));
      for (char& c : t)
        if (c == '\t') c = ' ';
      return ts::SingleSpaced(t);
    };
    const std::string a = text(name + "-ours.txt");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, text(name + ".txt"));
    // Saved as DOCX: LibreOffice's text of it is its text of the original RTF.
    ASSERT_TRUE(TQLDocXWriter(doc).SaveDocX(dir / (name + "-ours.docx")));
    // Goes to another folder than the RTF conversion: both results are called by the same name and
    // would overwrite each other in txt.
    ts::Capture(
        "cd " + ts::Quote(dir.Path()) + " && mkdir -p docx && " + SofficeWithProfile(dir.Path()) +
        " --headless --convert-to 'txt:Text (encoded):UTF8' --outdir docx " + name + "-ours.docx");
    std::string d = ts::Capture("cat " + ts::Quote(dir / ("docx/" + name + "-ours.txt")));
    for (char& c : d)
      if (c == '\t') c = ' ';
    EXPECT_EQ(ts::SingleSpaced(d), text(name + ".txt"));
  }
}

// An enhanced metafile read from RTF is saved back as one, its records byte for byte, with
// its extent in hundredths of a millimetre; it reads back as the same metafile.
TEST(QLDocRTFWriterTest, MetafilesStayMetafiles) {
  // The size of 200 x 100 pixels matches the numbers in the RTF below. At 96 dots per inch that is
  // 52.92 x 26.46 millimetres, or 5292 x 2646 hundredths, and 3000 x 1500 twips.
  TMetafile M;
  M.SetWidth(200);
  M.SetHeight(100);
  {
    // The canvas lives in a block of its own, so it has been destroyed and the recording is
    // complete before the metafile's bytes are read.
    TMetafileCanvas C(M);
    C.Brush().SetColor(clRed);
    C.Rectangle(0, 0, 100, 100);
  }
  const std::string Emf(M.Data().begin(), M.Data().end());
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1\\ansi{\\pict\\emfblip\\picw5292\\pich2646\\picwgoal3000"
                     "\\pichgoal1500 " + vellumo::rtf::testing::Hex(Emf) + "}\\par}"),
            rtf_ec_OK);
  const std::string rtf = Saved(doc);
  // The position is used twice: to show that the extent was written unchanged, and as the place
  // from which the data are read.
  const size_t At = rtf.find("\\emfblip\\picw5292\\pich2646 ");
  ASSERT_NE(At, std::string::npos) << rtf;
  EXPECT_EQ(rtf.find("\\dibitmap"), std::string::npos);
  // The hex digits after the control words are the metafile's bytes.
  std::string Digits;
  // The first space after the control words separates them from the data, and the closing brace
  // ends them. Line breaks between the digits are passed over, and letters are made lower case so
  // that the case of the writer's digits does not matter.
  for (size_t i = rtf.find(' ', At) + 1; i < rtf.size() && rtf[i] != '}'; ++i)
    if (std::isxdigit(static_cast<unsigned char>(rtf[i])))
      Digits += static_cast<char>(std::tolower(static_cast<unsigned char>(rtf[i])));
  EXPECT_EQ(Digits, vellumo::rtf::testing::Hex(Emf));
  TDoc again;
  ASSERT_EQ(again.Load(rtf), rtf_ec_OK);
  std::vector<std::string> Found;
  // Collects the raw records of each metafile picture. The comparison with a list of one entry
  // also fails if the picture came back as a bitmap or twice.
  for (int32_t i = 0; i < again.ItemCount(); ++i)
    if (auto* p = dynamic_cast<TQLGraphicItemInfo*>(again.GetItem(i)))
      if (auto* m = dynamic_cast<TMetafileGraphic*>(p->Image.get()))
        Found.emplace_back(m->Metafile.Data().begin(), m->Metafile.Data().end());
  EXPECT_EQ(Found, std::vector<std::string>{Emf});
}

namespace {

// The lower-case hex digits of the picture data after the control words that start at At.
std::string PictureDigits(const std::string& Rtf, size_t At) {
  // At must be the position of control words that were found, so callers check it first. The
  // digits are returned without line breaks, ready to be compared with a plain hex string.
  std::string Digits;
  for (size_t i = Rtf.find(' ', At) + 1; i < Rtf.size() && Rtf[i] != '}'; ++i)
    if (std::isxdigit(static_cast<unsigned char>(Rtf[i])))
      Digits += static_cast<char>(std::tolower(static_cast<unsigned char>(Rtf[i])));
  return Digits;
}

}  // namespace

// An old-style metafile read from RTF is saved back as one (not turned into an enhanced
// metafile), its bytes as they came and its extent in hundredths of a millimetre, beside an
// enhanced metafile that stays enhanced; both read back as the same pictures.
TEST(QLDocRTFWriterTest, OldStyleMetafilesStayOldStyle) {
  // The same drawing in both forms would not be enough to tell them apart, so the old-style
  // picture has bytes of its own, from SmallWmf, while both are given the same extent and goal
  // size.
  TMetafile M;
  M.SetWidth(200);
  M.SetHeight(100);
  {
    TMetafileCanvas C(M);
    C.Brush().SetColor(clBlue);
    C.Rectangle(0, 0, 100, 100);
  }
  const std::string Emf(M.Data().begin(), M.Data().end());
  const std::string Wmf = SmallWmf();
  TDoc doc;
  ASSERT_EQ(doc.Load("{\\rtf1\\ansi{\\pict\\emfblip\\picw5292\\pich2646\\picwgoal3000"
                     "\\pichgoal1500 " + vellumo::rtf::testing::Hex(Emf) +
                     "}\\par {\\pict\\wmetafile8\\picw5292\\pich2646\\picwgoal3000\\pichgoal1500 " +
                     vellumo::rtf::testing::Hex(Wmf) + "}\\par}"),
            rtf_ec_OK);
  const std::string rtf = Saved(doc);
  // The two positions are found through different control words. Each must then lead to its own
  // bytes, so pictures that were swapped or converted would be noticed.
  const size_t AtEmf = rtf.find("\\emfblip\\picw5292\\pich2646 ");
  const size_t AtWmf = rtf.find("\\wmetafile8\\picw5292\\pich2646 ");
  ASSERT_NE(AtEmf, std::string::npos) << rtf;
  ASSERT_NE(AtWmf, std::string::npos) << rtf;
  EXPECT_EQ(rtf.find("\\emfblip", AtEmf + 1), std::string::npos) << "one enhanced metafile only";
  EXPECT_EQ(PictureDigits(rtf, AtEmf), vellumo::rtf::testing::Hex(Emf));
  EXPECT_EQ(PictureDigits(rtf, AtWmf), vellumo::rtf::testing::Hex(Wmf));
  // The goal size of the old-style picture comes from its extent: 53 x 26 millimetres.
  const size_t Pict = rtf.rfind("{\\pict", AtWmf);
  // In numbers: 53 mm x 1440 / 25.4 is 3004.7, rounded to 3005, and 26 mm gives 1474. The goal of
  // 3000 x 1500 from the source is thus not repeated, while \picw and \pich keep the finer 5292 x
  // 2646.
  EXPECT_NE(rtf.substr(Pict, AtWmf - Pict).find("\\picwgoal3005\\pichgoal1474"),
            std::string::npos)
      << rtf.substr(Pict, AtWmf - Pict);
  // Read back: the same two pictures, and saved again, the same text.
  TDoc again;
  ASSERT_EQ(again.Load(rtf), rtf_ec_OK);
  std::vector<std::string> Wmfs, Emfs;
  for (int32_t i = 0; i < again.ItemCount(); ++i)
    if (auto* p = dynamic_cast<TQLGraphicItemInfo*>(again.GetItem(i)))
      if (auto* m = dynamic_cast<TMetafileGraphic*>(p->Image.get())) {
        // The old-style bytes tell the two kinds apart: they are empty for a picture that came in
        // as an enhanced metafile. An old-style picture holds both, its own bytes for saving and a
        // metafile for drawing.
        if (m->WmfBytes.empty())
          Emfs.emplace_back(m->Metafile.Data().begin(), m->Metafile.Data().end());
        else
          Wmfs.emplace_back(m->WmfBytes.begin(), m->WmfBytes.end());
        EXPECT_FALSE(m->Metafile.Empty()) << "the picture draws";
      }
  EXPECT_EQ(Emfs, std::vector<std::string>{Emf});
  EXPECT_EQ(Wmfs, std::vector<std::string>{Wmf});
  // Saving what was read back gives the same text to the last character, so repeated saves do not
  // let sizes drift through rounding.
  EXPECT_EQ(Saved(again), rtf);
}
