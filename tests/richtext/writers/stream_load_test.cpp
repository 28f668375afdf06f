// Loading streams of unknown format: RTF in 8 bits and in UTF-16, text with line ends and
// tabs, streams that do not start at their first byte, and what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "richtext/model/items/QLItem.h"
#include "richtext/model/writers/QLStreamLoad.h"
#include "tests/richtext/RTFLoadDoc.h"

using namespace vellumo;
using namespace vellumo::rtf;
using vellumo::rtf::testing::TLoadDoc;

namespace {

std::string Wide(const std::u16string& S) {
  std::string out;
  for (char16_t c : S) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// The document's text, a line end before every item that starts a line, tabs as "\t".
std::string Text(TCustomQLData& Data) {
  std::string s;
  for (int32_t i = 0; i < Data.ItemCount(); ++i) {
    // The first item gets no line end even though it starts a line, so one paragraph "Hello" reads
    // as "Hello" and not "\nHello".
    if (i > 0 && !Data.GetItem(i)->GetSameAsPrev()) s += '\n';
    if (Data.GetItem(i)->StyleNo == qlsTab) {
      s += '\t';
    } else if (Data.GetItem(i)->StyleNo >= 0) {
      // Only items with a style number of zero or more carry text here. Negative styles other than
      // the tab add nothing except the line end they may start.
      s += WideToUtf8(Data.GetItemTextW(i));
    }
  }
  return s;
}

}  // namespace

TEST(QLStreamLoadTest, FormatsOnATableOfCases) {
  struct Case {
    const char* what;
    std::string bytes;
    // Offset the stream is moved to before loading. In "junk{\\rtf1 Hi\\par}" offset 4 is the
    // brace, so detection from the first byte would see "junk" and miss the RTF.
    int64_t position;
    TQLYesNoAuto textUnicode;
    bool ok;
    TQLLoadFormat format;
    bool unicode;
    std::string text;
  } cases[] = {
      {"8-bit RTF", "{\\rtf1\\ansi Hello\\par}", 0, qlynaAuto, true, qllfRTF, false, "Hello"},
      {"UTF-16 RTF of ASCII only", Wide(u"{\\rtf1\\ansi Wide\\par}"), 0, qlynaAuto, true, qllfRTF,
       true, "Wide"},
      {"UTF-16 RTF above ASCII falls back to text", Wide(u"{\\rtf1 caf\u00E9}"), 0, qlynaAuto, true,
       qllfText, true, "{\\rtf1 caf\xC3\xA9}"},
      {"text with line ends and tabs", "one\r\ntwo\tthree\nfour", 0, qlynaAuto, true, qllfText,
       false, "one\ntwo\tthree\nfour"},
      {"UTF-16 text with a mark and line ends", Wide(u"\uFEFFa\u0416\r\nb"), 0, qlynaAuto, true,
       qllfText, true, "a\xD0\x96\nb"},
      {"detection starts at the stream's position", "junk{\\rtf1 Hi\\par}", 4, qlynaAuto, true,
       qllfRTF, false, "Hi"},
      {"text after the position only", "\x01\x02\x03plain", 3, qlynaNo, true, qllfText, false,
       "plain"},
      {"control characters are not text",
       std::string("ab\x01\x02"
                   "cd",
                   6),
       0, qlynaNo, false, qllfText, false, ""},
      {"an empty stream loads as empty text", "", 0, qlynaAuto, true, qllfText, false, ""},
      {"zero bytes load as empty text", std::string(4, '\0'), 0, qlynaAuto, true, qllfText, false,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLoadDoc doc;
    // The document starts with text so that every row also proves the old content is dropped. That
    // includes the empty streams and the refused one, where the expected text is empty.
    doc.AddNL(u"old content", 0, 0);
    // The bytes are copied by iterator range, not as a C string, so zero bytes and the high halves
    // of UTF-16 units reach the loader.
    TMemoryStream stream(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    stream.SetPosition(c.position);
    // Both results start with values the row does not expect: the flag is the opposite of the
    // expected one, and no row expects qllfQLF. A loader that left them unset would fail the
    // checks.
    bool unicode = !c.unicode;
    TQLLoadFormat format = qllfQLF;
    const bool ok =
        QLLoadFromStreamEx(doc, stream, c.textUnicode, TQLLoadFormats{qllfText, qllfRTF, qllfQLF},
                           true, unicode, format);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(Text(doc), c.text);
    // A refused stream is checked for its return value and the emptied document only; the format
    // and unicode columns of such a row mean nothing.
    if (!c.ok) continue;
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(unicode, c.unicode);
  }
}

TEST(QLStreamLoadTest, AllowedFormatsAndTheNativeReader) {
  const std::string rtf = "{\\rtf1 R\\par}";
  // RTF not allowed: the same bytes are text.
  {
    TLoadDoc doc;
    TMemoryStream stream(std::vector<uint8_t>(rtf.begin(), rtf.end()));
    bool unicode = false;
    TQLLoadFormat format = qllfQLF;
    EXPECT_TRUE(
        QLLoadFromStreamEx(doc, stream, qlynaNo, TQLLoadFormats{qllfText}, true, unicode, format));
    EXPECT_EQ(format, qllfText);
    EXPECT_EQ(Text(doc), rtf);
  }
  // Text not allowed: refused. Text allowed but not loaded: recognised, nothing added.
  for (bool allowText : {false, true}) {
    TLoadDoc doc;
    const std::string text = "words";
    TMemoryStream stream(std::vector<uint8_t>(text.begin(), text.end()));
    bool unicode = false;
    TQLLoadFormat format = qllfQLF;
    const TQLLoadFormats allowed =
        allowText ? TQLLoadFormats{qllfText, qllfRTF} : TQLLoadFormats{qllfRTF};
    // One expectation covers both passes: false when only RTF is allowed, true when text is
    // allowed too. The argument after the allowed formats is false here, and that alone keeps the
    // recognised "words" out of the document.
    EXPECT_EQ(QLLoadFromStreamEx(doc, stream, qlynaNo, allowed, false, unicode, format), allowText);
    EXPECT_EQ(doc.ItemCount(), 0);
  }
  // The native reader is asked only for streams that are not RTF, at the stream's position.
  {
    int calls = 0;
    // Stands in for a native reader. It accepts on a first byte of 'Q' and counts its calls
    // through the captured reference, so calls must outlive it. As first starts at 0, a read that
    // delivers nothing is declined.
    TQLNativeLoader native = [&](TCustomQLData& Data, TStream& Stream) {
      ++calls;
      char first = 0;
      Stream.Read(&first, 1);
      if (first != 'Q') return false;
      Data.AddNL(u"native", 0, 0);
      return true;
    };
    const std::string bytes = "xxQLF";
    TLoadDoc doc;
    TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // At offset 2 of "xxQLF" the reader sees 'Q'. If it were called with the stream at its start
    // it would see 'x' and decline, and the format check below would fail.
    stream.SetPosition(2);
    bool unicode = true;
    TQLLoadFormat format = qllfText;
    EXPECT_TRUE(QLLoadFromStreamEx(doc, stream, qlynaAuto,
                                   TQLLoadFormats{qllfText, qllfRTF, qllfQLF}, true, unicode,
                                   format, native));
    EXPECT_EQ(format, qllfQLF);
    EXPECT_FALSE(unicode);
    EXPECT_EQ(Text(doc), "native");
    TMemoryStream rtfStream(std::vector<uint8_t>(rtf.begin(), rtf.end()));
    EXPECT_TRUE(QLLoadFromStreamEx(doc, rtfStream, qlynaAuto,
                                   TQLLoadFormats{qllfText, qllfRTF, qllfQLF}, true, unicode,
                                   format, native));
    // The count is still 1 from the first load, which shows that the RTF stream never reached the
    // native reader although one was passed.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(format, qllfRTF);
  }
}
